/*
 * Keeps the trail depth, the trail buttons and the shown page in step. Create must dock the panels
 * first; until then Push merely shows the page and the other navigation calls do nothing. Each
 * level stores its page and caption in the bottom panel, so going back needs only a level number.
 * Levels below the current depth are the visible trail, while the current one appears as the
 * title.
 */
#include "service/menutemplate.h"

#include "cmnctl/direction.h"
#include "gfx/bmpfonts.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "services/pageid.h"

namespace {

constexpr uint32_t TOP_PANEL_ID = 0;
constexpr uint32_t BOTTOM_PANEL_ID = 1;
constexpr int32_t TITLE_MARGIN = 20;
constexpr uint32_t TITLE_HALIGN_CENTRE = 1;
constexpr uint32_t TITLE_VANCHOR = 16;
constexpr uint32_t TEXT_CANCEL = 222;
// Where trail button 0 and Cancel sit in the trail panel.
constexpr cmnctl::point TRAIL_CORNER = {11, 81};
// The status icons: back from the panel's far end, two columns.
constexpr int32_t STATUS_ANCHOR = cmnctl::ANCHOR_MR;
constexpr uint32_t STATUS_ICON_ANCHOR = cmnctl::ANCHOR_BC;
constexpr int32_t STATUS_BACK = 80;
constexpr uint32_t STATUS_COLUMNS = 2;
constexpr int32_t STATUS_Z = 2;

// The direction bits a title at the end of the primary axis turns by.
constexpr uint32_t TURN_AT_END_FLAT = 5;
constexpr uint32_t TURN_AT_END_VERTICAL = 6;

// The title reads along the side it is docked at.
uint32_t TitleDirection(uint32_t uDirection, uint32_t uSide)
{
    if (uSide == cmnctl::PANELSIDE_PRIMARY_START)
        return uDirection ^ cmnctl::DIR_VERTICAL;
    // At the end side two bits flip, and which two depends on the screen: 5 flips bits 0 and 2, 6
    // flips bits 1 and 2.
    if (uSide == cmnctl::PANELSIDE_PRIMARY_END)
        return uDirection ^ ((uDirection & cmnctl::DIR_VERTICAL) ? TURN_AT_END_VERTICAL : TURN_AT_END_FLAT);
    return uDirection;
}

} // namespace

menutemplate g_menuTemplate;

// ---- title panel ----

menutemplatetoppanel::menutemplatetoppanel(cmnctl::screenman* pScreen)
    : cmnctl::panel(TOP_PANEL_ID), m_uDirection(pScreen->GetDirection()),
      m_pTitle(new cmnctl::txtlabel(pScreen, m_uDirection, this))
{
    m_pTitle->SetFont(&bmpfont95);
    m_pTitle->SetWrap(false);
    m_pTitle->SetMarginAcross(TITLE_MARGIN);
    m_pTitle->SetAlign(TITLE_HALIGN_CENTRE, TITLE_VANCHOR);
}

menutemplatetoppanel::~menutemplatetoppanel() = default;

// A probe only asks for the thickness and must leave the title alone. The direction is worked out
// again on each real layout, since it depends on the docking side.
int32_t menutemplatetoppanel::Measure(uint32_t uSide, int32_t iLength, bool bProbe)
{
    if (!bProbe) {
        m_pTitle->SetDirection(TitleDirection(m_uDirection, uSide));
        rect r;
        cmnctl::SizeRect(r, m_uDirection, iLength, MENUTEMPLATE_THICKNESS);
        m_pTitle->SetRect(r);
    }
    return MENUTEMPLATE_THICKNESS;
}

// ---- trail panel ----

menutemplatebotpanel::menutemplatebotpanel(cmnctl::screenman* pScreen)
    : cmnctl::panel(BOTTOM_PANEL_ID), m_uDirection(pScreen->GetDirection())
{
    m_vTrail.reserve(TRAIL_INITIAL_CAPACITY);
    // Level 0 exists from the start, so AddButton has a last button to chain from and popping to
    // level 0 leads to the main menu.
    m_vTrail.push_back(trailstep{std::make_unique<arrowbtn>(this, 0, nullptr), PAGE_MENU});
    m_vTrail[0].pButton->SetState(ARROWBTN_HIDDEN);
    m_pCancel.reset(new cmnctl::menubtn(pScreen, m_uDirection, this, CANCEL_ID));
    m_pCancel->SetTextId(TEXT_CANCEL);
    m_pCancel->SetState(cmnctl::MENUBTN_HIDDEN);
    m_pStatus.reset(new msgcenter(this, STATUS_ICON_ANCHOR, true, STATUS_COLUMNS));
    m_pStatus->SetZ(STATUS_Z);
}

menutemplatebotpanel::~menutemplatebotpanel() = default;

// Push takes null as the sign that this level still needs a button.
arrowbtn* menutemplatebotpanel::GetButton(uint32_t uLevel) const
{
    return uLevel < m_vTrail.size() ? m_vTrail[uLevel].pButton.get() : nullptr;
}

arrowbtn* menutemplatebotpanel::AddButton()
{
    const uint32_t uLevel = GetButtonCount();
    // Points to the button itself, not to its trail entry, because the push_back below may move
    // the entries in memory.
    arrowbtn* pPrev = m_vTrail.back().pButton.get();
    m_vTrail.push_back(trailstep{std::make_unique<arrowbtn>(this, uLevel, nullptr), PAGE_MENU});
    arrowbtn* pNew = m_vTrail.back().pButton.get();
    // Only button 0 gets a position of its own; later ones follow through this chain.
    pPrev->SetDependant(pNew);
    PlaceTrail();
    pNew->SetState(ARROWBTN_HIDDEN);
    return pNew;
}

void menutemplatebotpanel::PlaceTrail()
{
    m_vTrail[0].pButton->SetPos(TRAIL_CORNER.x, TRAIL_CORNER.y);
    // Cancel shares the corner with button 0, so the two must not be visible together; the frame
    // hides one whenever it shows the other.
    m_pCancel->SetPos(TRAIL_CORNER.x, TRAIL_CORNER.y);
}

int32_t menutemplatebotpanel::Measure(uint32_t, int32_t iLength, bool bProbe)
{
    if (!bProbe) {
        PlaceTrail();
        rect r;
        cmnctl::SizeRect(r, m_uDirection, iLength, MENUTEMPLATE_THICKNESS);
        cmnctl::point pt;
        cmnctl::RectAnchorPoint(pt, m_uDirection, r, STATUS_ANCHOR);
        // The negative offset moves the icons 80 back from the anchor at the panel's end.
        cmnctl::OffsetPoint(pt, pt, m_uDirection, -STATUS_BACK, 0);
        m_pStatus->SetPos(pt.x, pt.y);
    }
    return MENUTEMPLATE_THICKNESS;
}

// A trail button's id is its level, so levels must stay below CANCEL_ID (400). A click counts as
// handled here whether or not a page answers it.
uint32_t menutemplatebotpanel::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uCode != CTLN_CLICK)
        return panel::OnMessage(pSender, uCode, uA, uB);
    // The page that answers may move this panel into another page's tree:
    // the walk up stops where it was handled.
    if (uA == CANCEL_ID)
        control::Broadcast(this, BCAST_BUBBLE, this, CTLN_TRAIL_CANCEL, 0, 0);
    else
        control::Broadcast(this, BCAST_BUBBLE, this, CTLN_TRAIL_LEVEL, uA, 0);
    return 1;
}

// ---- the frame ----

menutemplate::menutemplate() : m_pScreen(nullptr), m_uDepth(0) {}

menutemplate::~menutemplate() = default;

void menutemplate::Create(myscrnman* pScreen)
{
    // Only while the panels are still docked is the old manager alive.
    if (m_pScreen != nullptr && m_pTop && m_pTop->GetScreenMan() == m_pScreen)
        m_pScreen->ClearPanels();
    // The panels are freed only after the old manager has let go of them, so it is not left with
    // dangling pointers.
    m_pTop.reset();
    m_pBottom.reset();
    m_pScreen = pScreen;
    m_uDepth = 0;
    if (pScreen == nullptr)
        return;
    m_pTop.reset(new menutemplatetoppanel(pScreen));
    m_pTop->controlstack::SetVisible(false);
    m_pBottom.reset(new menutemplatebotpanel(pScreen));
    m_pBottom->controlstack::SetVisible(false);
    pScreen->SetPanels(m_pTop.get(), m_pBottom.get());
}

// The text also goes to the current level's trail button, still hidden, so the caption is ready
// when Push reveals that button. A page must therefore set its title after the depth has changed
// to its own level.
void menutemplate::SetTitle(uint32_t uTextId)
{
    if (!m_pTop || !m_pBottom)
        return;
    m_pTop->GetTitle().SetTextId(uTextId);
    m_pBottom->GetButton(m_uDepth)->SetTextId(uTextId);
}

void menutemplate::SetTitleArg(uint32_t uIdx, const wstr& sText)
{
    if (!m_pTop || !m_pBottom)
        return;
    m_pTop->GetTitle().SetParam(uIdx, sText);
    m_pBottom->GetButton(m_uDepth)->SetParam(uIdx, sText);
}

// From depth 0, a push shows button 0, raises the depth to 1 and stores the page at level 1.
void menutemplate::Push(uint32_t uPage)
{
    if (!m_pBottom) {
        pages::ShowPage(uPage);
        return;
    }
    // The level being left is included, hence the + 1: its button now becomes the way back.
    SetTrailStates(m_uDepth + 1, ARROWBTN_NORMAL);
    ++m_uDepth;
    // Buttons survive PopTo, so one is made only on the first visit to a depth.
    if (m_pBottom->GetButton(m_uDepth) == nullptr)
        m_pBottom->AddButton();
    m_pBottom->GetCancel().SetState(cmnctl::MENUBTN_HIDDEN);
    // SetPage does not check its index, so the level's button must exist by now.
    m_pBottom->SetPage(m_uDepth, uPage);
    EndEditing();
    m_pScreen->SetKeyMode(0);
    // Comes last, so the new page finds the new depth when it sets its title.
    pages::ShowPage(uPage);
}

// From depth 3, PopTo(1) hides buttons 2 and 1, leaves button 0 visible and shows the page stored
// at level 1.
void menutemplate::PopTo(uint32_t uLevel)
{
    if (uLevel >= m_uDepth || !m_pBottom)
        return;
    EndEditing();
    while (m_uDepth > uLevel) {
        --m_uDepth;
        m_pBottom->GetButton(m_uDepth)->SetState(ARROWBTN_HIDDEN);
    }
    // HideTrail or ShowCancelOnly may have hidden these lower levels, so they are shown again.
    SetTrailStates(m_uDepth, ARROWBTN_NORMAL);
    m_pBottom->GetCancel().SetState(cmnctl::MENUBTN_HIDDEN);
    pages::ShowPage(m_pBottom->GetPage(m_uDepth));
}

void menutemplate::Back()
{
    if (m_uDepth > 0)
        PopTo(m_uDepth - 1);
}

// The depth stays as it is, so Back still works while the trail is hidden.
void menutemplate::HideTrail()
{
    if (!m_pBottom)
        return;
    SetTrailStates(m_uDepth, ARROWBTN_HIDDEN);
    m_pBottom->GetCancel().SetState(cmnctl::MENUBTN_HIDDEN);
}

// With the trail buttons hidden, Cancel is the panel's one way out, and the page must answer
// CTLN_TRAIL_CANCEL itself.
void menutemplate::ShowCancelOnly()
{
    if (!m_pBottom)
        return;
    SetTrailStates(m_uDepth, ARROWBTN_HIDDEN);
    m_pBottom->GetCancel().SetState(cmnctl::MENUBTN_NORMAL);
}

// Levels below uUpTo.
void menutemplate::SetTrailStates(uint32_t uUpTo, uint32_t uState)
{
    // Callers check m_pBottom first, and every level up to the depth already has its button, so
    // neither is tested here.
    for (uint32_t u = 0; u < uUpTo; ++u)
        m_pBottom->GetButton(u)->SetState(uState);
}

// Run before a page change so that no edit field of the old page stays active. The callers have
// checked m_pBottom, which exists only together with m_pScreen.
void menutemplate::EndEditing()
{
    m_pScreen->SetActiveEditUnmarked(nullptr);
}
