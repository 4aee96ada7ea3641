/*
 * Lists the update packages on the stick as buttons and hands the chosen name to the update page.
 * Fill reads the folder each time the page is shown, Item places the resulting buttons when the
 * tree is laid out, and a click is turned back into a file through the button's id.
 */
#include "service/swupdatelistpg.h"

#include <algorithm>

#include "pages/myscrnman.h"
#include "runtime/strutil.h"
#include "service/menutemplate.h"
#include "service/swupdatepg.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 162;
constexpr uint32_t ITEM_FILES = 1;
constexpr uint32_t ICON_MODE_NONE = 0;
const cmnctl::hieritem ROWS[] = {{1, ITEM_FILES, 159}};
const wchar_t* const UPDATE_EXT = L"update";

} // namespace

updatefileitt::updatefileitt() : pDir(filesysdiritt::Open(GetSysPath(SYSPATH_VAR, nullptr, nullptr, true))) {}

// Each call goes on where the last one stopped, so a loop with one iterator visits every package
// once. At the end sName keeps its former value.
bool FindUpdateFile(updatefileitt& itt, wstr& sName)
{
    if (!itt.pDir)
        return false;
    bool bIsDir = false;
    while (itt.pDir->Next(itt.sName, bIsDir)) {
        if (!bIsDir && strutil::FileExtLower(itt.sName.Str()) == UPDATE_EXT) {
            sName = itt.sName;
            return true;
        }
    }
    return false;
}

swupdatelistpg::swupdatelistpg(myscrnman* pScreen, page* pSwUpdate)
    : treelayout(pScreen, TEXT_TITLE, 1, ROWS), m_pSwUpdate(pSwUpdate)
{}

swupdatelistpg::~swupdatelistpg() = default;

swupdatepg* swupdatelistpg::UpdatePage() const
{
    return m_pSwUpdate ? dynamic_cast<swupdatepg*>(m_pSwUpdate->GetControl(PAGES_SCREEN)) : nullptr;
}

void swupdatelistpg::Fill()
{
    std::vector<wstr> vsNames;
    updatefileitt itt;
    wstr sName;
    while (FindUpdateFile(itt, sName))
        vsNames.push_back(sName);
    // Sorted before any button is made, because a button's id is SWUPDATELIST_FIRST_ID plus its
    // place: the third name gets 102.
    std::sort(vsNames.begin(), vsNames.end());
    m_vpButtons.clear();
    const uint32_t uDir = GetScreen()->GetDirection();
    for (size_t u = 0; u < vsNames.size(); ++u) {
        auto pBtn = std::make_unique<cmnctl::menubtn>(GetScreen(), uDir, &GetGroup(), SWUPDATELIST_FIRST_ID + u);
        pBtn->SetText(vsNames[u]);
        pBtn->SetIconMode(ICON_MODE_NONE);
        m_vpButtons.push_back(std::move(pBtn));
    }
}

uint32_t swupdatelistpg::OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uSource == PAGESRC_MANAGER && uCode == CTLN_PAGE_SHOWN) {
        // Without a stick the page closes at once, before the folder is read or the base class
        // sees the event.
        if (!IsUsbMounted()) {
            g_menuTemplate.Back();
            return 1;
        }
        Fill();
    } else if (uSource == PAGESRC_STACK && uCode == CTLN_CLICK) {
        OnFileChosen(uA);
    }
    return treelayout::OnEvent(uSource, pSender, uCode, uA, uB);
}

uint32_t swupdatelistpg::OnFileChosen(uint32_t uId)
{
    // The lower bound is tested first, as the unsigned subtraction would wrap for smaller ids.
    if (uId < SWUPDATELIST_FIRST_ID || uId - SWUPDATELIST_FIRST_ID >= m_vpButtons.size())
        return 0;
    // The update page takes over this page's trail level.
    if (swupdatepg* pUpdate = UpdatePage())
        pUpdate->SetFile(m_vpButtons[uId - SWUPDATELIST_FIRST_ID]->GetText());
    pages::ShowPage(PAGE_SWUPDATE);
    return 1;
}

void swupdatelistpg::OnIdle(uint32_t uStack)
{
    if (!IsUsbMounted())
        g_menuTemplate.Back();
    treelayout::OnIdle(uStack);
}

// Stacks the buttons and returns the length they take, with the spacing after the last one
// included: three buttons of height 40 with spacing 10 give 150. An empty list gives 0, which is
// still a row, unlike HIER_NO_ROW.
int32_t swupdatelistpg::Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail)
{
    if (uItem != ITEM_FILES)
        return cmnctl::HIER_NO_ROW;
    const cmnctl::screenstyle& style = GetScreen()->GetStyle();
    const int32_t iHeight = style.iCellHeight;
    const int32_t iStep = iHeight + style.iSpacing;
    cmnctl::point pt{x, y};
    for (auto& pBtn : m_vpButtons) {
        cmnctl::SetRectAtAnchor(uDirection, pBtn.get(), pt, iAvail, iHeight, cmnctl::ANCHOR_TL);
        pBtn->SetVisible(true);
        cmnctl::OffsetPoint(pt, pt, uDirection, 0, iStep);
    }
    return int32_t(m_vpButtons.size()) * iStep;
}
