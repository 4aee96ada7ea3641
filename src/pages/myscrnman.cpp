/*
 * Extends the toolkit's screen manager with decorations it owns and two overlay panels it only
 * borrows, and keeps the application's two instances. SetRoot moves the decorations along with the
 * manager from page to page, while ShowFrame switches backdrop, frame and panels together. The
 * instances exist between CreateScreenManagers and DestroyScreenManagers.
 */
#include "pages/myscrnman.h"

#include "cmnctl/direction.h"
#include "cmnctl/numpad.h"
#include "cmnctl/palette.h"
#include "controls/cursor.h"
#include "controls/vframe.h"
#include "winman/simplecontrols.h"

namespace {

// The keypad docks on the same side as the bottom overlay panel, so the two get different orders.
constexpr uint32_t KEYPAD_ORDER = 1;
constexpr uint32_t OVERLAY_ORDER = 0;

std::unique_ptr<myscrnman> g_apManager[SCREENMAN_COUNT];

} // namespace

myscrnman::myscrnman(const cmnctl::screenstyle& style, uint32_t uDirection)
    : cmnctl::screenman(style, uDirection), m_pCursor(new cursor(nullptr)), m_pBackdrop(new controlfill(nullptr)),
      m_pFrame(new vframe(nullptr)), m_pTop(nullptr), m_pBottom(nullptr)
{
    m_pBackdrop->SetColor(PALETTE_BACKDROP, BLENDMODE_COPY);
    m_pBackdrop->SetZ(SCREENMAN_BACKDROP_Z);
    m_pBackdrop->SetVisible(false);
    m_pFrame->SetVisible(false);
}

// Defined here because unique_ptr needs the complete types of the cursor, backdrop and frame to
// delete them.
myscrnman::~myscrnman() = default;

void myscrnman::SetRoot(controlstack* pRoot)
{
    cmnctl::screenman::SetRoot(pRoot);
    m_pCursor->SetParent(pRoot);
    m_pBackdrop->SetParent(pRoot);
    m_pFrame->SetParent(pRoot);
}

void myscrnman::ShowFrame(bool bShow)
{
    m_pBackdrop->SetVisible(bShow);
    m_pFrame->SetVisible(bShow);
    // Both panels in one layout, so the page hears one work-rectangle change.
    bool bChanged = false;
    for (cmnctl::panel* pPanel : {m_pTop, m_pBottom}) {
        if (pPanel != nullptr && pPanel->IsVisible() != bShow) {
            // The qualified call bypasses a panel's own SetVisible, leaving the single relayout
            // request to the end of this method.
            pPanel->controlstack::SetVisible(bShow);
            bChanged = true;
        }
    }
    if (bChanged)
        RequestRelayout();
}

void myscrnman::SetPanels(cmnctl::panel* pTop, cmnctl::panel* pBottom)
{
    ClearPanels();
    m_pTop = pTop;
    m_pBottom = pBottom;
    if (m_pTop != nullptr)
        AddPanel(m_pTop, cmnctl::PANELSIDE_SECONDARY_START, OVERLAY_ORDER);
    if (m_pBottom != nullptr)
        AddPanel(m_pBottom, cmnctl::PANELSIDE_SECONDARY_END, OVERLAY_ORDER);
}

void myscrnman::ClearPanels()
{
    if (m_pTop != nullptr)
        RemovePanel(m_pTop);
    if (m_pBottom != nullptr)
        RemovePanel(m_pBottom);
    // With both pointers null, a repeated call removes nothing and ShowFrame skips the panels.
    m_pTop = nullptr;
    m_pBottom = nullptr;
}

void CreateScreenManagers()
{
    g_apManager[1].reset(new myscrnman(cmnctl::g_AppScreenStyle, cmnctl::DIR_SERVICE));
    g_apManager[0].reset(new myscrnman(cmnctl::g_AppScreenStyle, cmnctl::DIR_SERVICE));
    g_apManager[0]->AddKeypad(&g_NumPad, cmnctl::PANELSIDE_SECONDARY_END, KEYPAD_ORDER);
}

void DestroyScreenManagers()
{
    g_apManager[1].reset();
    g_apManager[0].reset();
}

myscrnman* GetScreenManager(uint32_t uIndex)
{
    return g_apManager[uIndex == 0 ? 0 : 1].get();
}
