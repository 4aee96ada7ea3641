/*
 * Builds a scrolled list from a row table and keeps it laid out while its own scroll bar changes
 * the space it has. The list asks for rows through ItemThunk, which hands the question to the
 * subclass's virtual Item. Showing the page and a changed view both end in Refresh, where two
 * flags turn a request raised during a layout into a further pass instead of a nested one.
 */
#include "service/treelayout.h"

#include "cmnctl/direction.h"
#include "pages/myscrnman.h"
#include "runtime/logger.h"
#include "service/menutemplate.h"
#include "winman/notice.h"

namespace {

constexpr int32_t LIST_START_SIZE = 200;
// Room the service frame's panels take, and the margins of a flat screen.
constexpr int32_t TRIM_PRIMARY_VERTICAL = 55;
constexpr int32_t TRIM_SECONDARY_VERTICAL = 140;
constexpr int32_t TRIM_PRIMARY_FLAT = 150;
constexpr int32_t TRIM_SECONDARY_FLAT = 55;

uint32_t s_uOverruns = 0;

rect ListRect(uint32_t uDirection, const rect& rPage)
{
    rect r;
    if (uDirection & cmnctl::DIR_VERTICAL) {
        cmnctl::GrowPrimary(r, uDirection, rPage, cmnctl::POS_START, -TRIM_PRIMARY_VERTICAL);
        cmnctl::GrowSecondary(r, uDirection, r, cmnctl::POS_MIDDLE, -TRIM_SECONDARY_VERTICAL);
    } else {
        cmnctl::GrowPrimary(r, uDirection, rPage, cmnctl::POS_START, -TRIM_PRIMARY_FLAT);
        cmnctl::GrowSecondary(r, uDirection, r, cmnctl::POS_START, -TRIM_SECONDARY_FLAT);
    }
    return r;
}

} // namespace

// While this constructor runs, a callback into Item reaches the base version, which reports no
// row, because the subclass part does not exist yet.
treelayout::treelayout(myscrnman* pScreen, uint32_t uTitleId, uint32_t uRowCount, const cmnctl::hieritem* pRows)
    : m_pScreen(pScreen), m_uTitleId(uTitleId), m_byInLayout(0), m_byAgain(0)
{
    const uint32_t uDir = pScreen->GetDirection();
    const rect rPage = pScreen->GetScreenRect();
    m_pStack.reset(new pagestack(this, PAGESRC_STACK, rPage));
    m_pGroup.reset(new controlgroup(m_pStack.get()));
    m_pList.reset(new cmnctl::hierlayout(pScreen, uDir, m_pStack.get(), TREELAYOUT_LIST_ID,
                                         rect{0, 0, LIST_START_SIZE, LIST_START_SIZE}, ItemThunk, this, pRows,
                                         uRowCount, pScreen->GetStyle().pHeadings, pScreen->GetStyle().uHeadingCnt));
    // The group starts on the stack because the anchor exists only once the list does; under the
    // anchor it moves with the scrolled rows.
    m_pGroup->SetParent(m_pList->GetAnchor());

    m_pList->SetRect(ListRect(uDir, rPage));
}

treelayout::~treelayout()
{
    // Children go before the stack they were built on, the reverse of the constructor's order.
    m_pList.reset();
    m_pGroup.reset();
    m_pStack.reset();
}

controlstack* treelayout::GetControl(uint32_t uScreen)
{
    return uScreen == PAGES_SCREEN ? m_pStack.get() : nullptr;
}

int32_t treelayout::Item(uint32_t, uint32_t, int32_t, int32_t, int32_t)
{
    return cmnctl::HIER_NO_ROW;
}

int32_t treelayout::ItemThunk(void* pContext, uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail)
{
    return static_cast<treelayout*>(pContext)->Item(uDirection, uItem, x, y, iAvail);
}

// A layout that makes the scroll bar come or go changes the list's view,
// whose notice asks for one more; it runs after this one, a bounded number
// of times, never inside it.
void treelayout::Refresh()
{
    if (m_byInLayout) {
        m_byAgain = 1;
        return;
    }
    m_byInLayout = 1;
    uint32_t uPasses = 0;
    do {
        // Cleared before each pass, so that only a request raised by this Relayout leads to
        // another. With the limit of 4, a view that changes every time is laid out four times, and
        // the loop ends with the flag still set.
        m_byAgain = 0;
        m_pList->Relayout();
    } while (m_byAgain && ++uPasses < RELAYOUT_MAX_PASSES);
    if (m_byAgain) {
        // Each overrun is counted but only the first is logged, so a list that never settles does
        // not flood the log.
        if (s_uOverruns++ == 0)
            Log(LOG_WARNING, "Settings list kept changing its view; layout cut short\n");
        m_byAgain = 0;
    }
    m_byInLayout = 0;
}

uint32_t treelayout::GetRelayoutOverruns()
{
    return s_uOverruns;
}

uint32_t treelayout::OnEvent(uint32_t uSource, control*, uint32_t uCode, uint32_t uA, uint32_t)
{
    if (uSource == PAGESRC_MANAGER)
        return uCode == CTLN_PAGE_SHOWN ? OnShown() : 0;
    if (uSource != PAGESRC_STACK)
        return 0;
    switch (uCode) {
    case CTLN_TRAIL_LEVEL: g_menuTemplate.PopTo(uA); return 1;
    case CTLN_VIEW_CHANGED: return OnViewChanged(uA);
    default: return 0;
    }
}

uint32_t treelayout::OnShown()
{
    g_menuTemplate.SetTitle(m_uTitleId);
    m_pList->SetScrollPos(0);
    Refresh();
    return 1;
}

uint32_t treelayout::OnViewChanged(uint32_t uId)
{
    if (uId == TREELAYOUT_LIST_ID)
        Refresh();
    return 1;
}
