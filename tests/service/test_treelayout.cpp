// The tree-list base page with a small subclass: rows that answer nothing
// take no room, a heading without shown rows goes, the page's events and
// the guard against a view that keeps changing.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "pages/myscrnman.h"
#include "service/menutemplate.h"
#include "service/treelayout.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

// Ids that testlist::Item answers. The headings in the tables have ids 1 and 2, which it does not
// know, so they get no control.
enum : uint32_t { ITEM_A = 10, ITEM_B = 11, ITEM_C = 20 };
constexpr uint32_t TEXT_TITLE = 179;

// Two headings; B may be left out of the table; C alone under the second.
const cmnctl::hieritem ROWS_WITH_B[] = {
    {0, 1, 179}, {1, ITEM_A, 145}, {1, ITEM_B, 2}, {0, 2, 3}, {1, ITEM_C, 137},
};
// Without B the label indexes shift: label 2 is the second heading and label 3 is C, whereas in
// the table above label 2 is B.
const cmnctl::hieritem ROWS_WITHOUT_B[] = {
    {0, 1, 179},
    {1, ITEM_A, 145},
    {0, 2, 3},
    {1, ITEM_C, 137},
};

constexpr uint32_t ROW_CNT = uint32_t(std::size(ROWS_WITH_B));

// A page with one button for each item, whose rows can be switched on and off. It counts the calls
// of Item, from which the tests tell how many layouts have run, and it can send view notices from
// inside a layout.
class testlist : public treelayout
{
public:
    testlist(myscrnman* pScreen, const cmnctl::hieritem* pRows, uint32_t uCount)
        : treelayout(pScreen, TEXT_TITLE, uCount, pRows)
    {
        for (auto& pBtn : m_apButtons)
            pBtn.reset(new cmnctl::menubtn(pScreen, pScreen->GetDirection(), &GetGroup(), 0));
    }

    int32_t Item(uint32_t uDir, uint32_t uItem, int32_t x, int32_t y, int32_t) override
    {
        // Counted before the heading check, so one layout of the table with B adds five, ROW_CNT,
        // and not three.
        ++m_uItemCalls;
        if (uItem != ITEM_A && uItem != ITEM_B && uItem != ITEM_C)
            return cmnctl::HIER_NO_ROW;
        cmnctl::menubtn& btn = Button(uItem);
        // The list's view changing under the layout, as a scroll bar that
        // comes or goes makes it.
        if (uItem == ITEM_A && m_uViewNotices > 0) {
            // Lowered before the event is sent, so each notice is used once even if the event were
            // to lead back here.
            --m_uViewNotices;
            OnEvent(PAGESRC_STACK, nullptr, CTLN_VIEW_CHANGED, TREELAYOUT_LIST_ID, 0);
        }
        bool bShown = uItem == ITEM_A || (uItem == ITEM_B && m_bShowB) || (uItem == ITEM_C && m_bShowC);
        return cmnctl::AnswerRow(uDir, &btn, cmnctl::point{x, y}, bShown);
    }

    // Any id other than A and B gets C's button, so Item has to turn away unknown ids first.
    cmnctl::menubtn& Button(uint32_t uItem) { return *m_apButtons[uItem == ITEM_A ? 0 : uItem == ITEM_B ? 1 : 2]; }

    std::unique_ptr<cmnctl::menubtn> m_apButtons[3];
    uint32_t m_uItemCalls = 0;
    bool m_bShowB = false;
    bool m_bShowC = true;
    uint32_t m_uViewNotices = 0;
};

class TreeLayout : public svcrig
{
protected:
    // The page stands on the screen but in no slot; the tests call it directly or deliver its
    // events themselves.
    std::unique_ptr<testlist> Make(bool bWithB)
    {
        return bWithB ? std::make_unique<testlist>(&Screen0(), ROWS_WITH_B, uint32_t(std::size(ROWS_WITH_B)))
                      : std::make_unique<testlist>(&Screen0(), ROWS_WITHOUT_B, uint32_t(std::size(ROWS_WITHOUT_B)));
    }
};

TEST_F(TreeLayout, HiddenRowLeavesNoGap)
{
    std::unique_ptr<testlist> pWith = Make(true);
    std::unique_ptr<testlist> pWithout = Make(false);
    pWith->Refresh();
    pWithout->Refresh();
    EXPECT_FALSE(pWith->Button(ITEM_B).IsVisible());
    EXPECT_FALSE(pWith->GetList().GetLabel(2)->IsVisible());
    // Comparing with a page whose table never had B shows that the hidden row costs no height,
    // without fixing the row heights here.
    EXPECT_EQ(pWith->Button(ITEM_C).GetRect(), pWithout->Button(ITEM_C).GetRect());
    EXPECT_EQ(pWith->GetList().GetLength(), pWithout->GetList().GetLength());

    pWith->m_bShowB = true;
    pWith->Refresh();
    EXPECT_TRUE(pWith->Button(ITEM_B).IsVisible());
    EXPECT_NE(pWith->Button(ITEM_C).GetRect(), pWithout->Button(ITEM_C).GetRect());
}

TEST_F(TreeLayout, HeadingWhoseRowsAreAllHiddenGoes)
{
    std::unique_ptr<testlist> pPage = Make(false);
    pPage->Refresh();
    EXPECT_TRUE(pPage->GetList().GetLabel(2)->IsVisible());
    const int32_t iLength = pPage->GetList().GetLength();
    // C is the only row under the second heading, so hiding it must take the heading along and
    // make the list shorter, while the first heading keeps A.
    pPage->m_bShowC = false;
    pPage->Refresh();
    EXPECT_FALSE(pPage->GetList().GetLabel(2)->IsVisible());
    EXPECT_FALSE(pPage->GetList().GetLabel(3)->IsVisible());
    EXPECT_LT(pPage->GetList().GetLength(), iLength);
    EXPECT_TRUE(pPage->GetList().GetLabel(0)->IsVisible());
}

// Between the title and the trail, clear of the screen's top edge.
TEST_F(TreeLayout, ListFillsTheWorkAreaOfTheServiceScreen)
{
    std::unique_ptr<testlist> pPage = Make(true);
    EXPECT_EQ(pPage->GetList().GetRect(), (rect{70, 55, 884, 713}));
    EXPECT_EQ(pPage->GetControl(PAGES_SCREEN), &pPage->GetStack());
    EXPECT_EQ(pPage->GetControl(1), nullptr);
}

TEST_F(TreeLayout, BaseWithoutItemsShowsAnEmptyList)
{
    // The base class's own Item gives no row for anything, so every heading is left without rows
    // and the length falls to zero.
    treelayout base(&Screen0(), TEXT_TITLE, uint32_t(std::size(ROWS_WITH_B)), ROWS_WITH_B);
    base.Refresh();
    for (uint32_t u = 0; u < std::size(ROWS_WITH_B); ++u)
        EXPECT_FALSE(base.GetList().GetLabel(u)->IsVisible()) << u;
    EXPECT_EQ(base.GetList().GetLength(), 0);
}

TEST_F(TreeLayout, ShownActsOnceOnTheManagersDeliveryAndScrollsToTheTop)
{
    std::unique_ptr<testlist> pPage = Make(true);
    // Twice, because the scroll position and the layout must start afresh on each visit and not
    // just on the first.
    for (int i = 0; i < 2; ++i) {
        pPage->GetList().SetScrollPos(40);
        pPage->m_uItemCalls = 0;
        // Delivered the way the page manager does it. The same event from the stack, further down,
        // is not acted on and returns 0.
        pages::SendEvent(pPage.get(), false, nullptr, CTLN_PAGE_SHOWN, 0, 0);
        EXPECT_EQ(pPage->GetList().GetScrollPos(), 0);
        // One layout: every row is asked once.
        EXPECT_EQ(pPage->m_uItemCalls, ROW_CNT);
        EXPECT_EQ(std::string(ustr(g_menuTemplate.GetTopPanel()->GetTitle().GetText()).Str()), "System");
    }
    EXPECT_EQ(pPage->OnEvent(PAGESRC_STACK, nullptr, CTLN_PAGE_SHOWN, 0, 0), 0u);
    EXPECT_EQ(pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_SERVICE_LEFT, 0, 0), 0u);
}

TEST_F(TreeLayout, ViewNoticeOfAnotherScrollerIsHandledAndChangesNothing)
{
    std::unique_ptr<testlist> pPage = Make(true);
    pPage->Refresh();
    pPage->m_uItemCalls = 0;
    // An id that is not the list's. The notice still counts as handled, but no row is asked; with
    // the list's own id a full layout follows.
    EXPECT_EQ(pPage->OnEvent(PAGESRC_STACK, nullptr, CTLN_VIEW_CHANGED, 0x1234, 0), 1u);
    EXPECT_EQ(pPage->m_uItemCalls, 0u);
    EXPECT_EQ(pPage->OnEvent(PAGESRC_STACK, nullptr, CTLN_VIEW_CHANGED, TREELAYOUT_LIST_ID, 0), 1u);
    EXPECT_EQ(pPage->m_uItemCalls, ROW_CNT);
}

TEST_F(TreeLayout, TrailLevelReturnsThroughTheFrame)
{
    ShowPage(PAGE_MENU);
    // Gives the trail a level to return from. The page under test is not the one in the slot, so
    // the return can come only from the shared menu frame.
    g_menuTemplate.Push(PAGE_SYSTEM);
    std::unique_ptr<testlist> pPage = Make(true);
    EXPECT_EQ(pPage->OnEvent(PAGESRC_STACK, nullptr, CTLN_TRAIL_LEVEL, 0, 0), 1u);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    EXPECT_EQ(g_menuTemplate.GetDepth(), 0u);
}

// A view notice during a layout asks for one more after it, never inside.
TEST_F(TreeLayout, ViewChangeDuringALayoutLaysOutOnceMore)
{
    std::unique_ptr<testlist> pPage = Make(true);
    pPage->m_uViewNotices = 1;
    const uint32_t uOverruns = treelayout::GetRelayoutOverruns();
    pPage->Refresh();
    // Five calls for the pass that got the notice and five for the one after it; by then no notice
    // is left, so the layout ends without an overrun.
    EXPECT_EQ(pPage->m_uItemCalls, 2 * ROW_CNT);
    EXPECT_EQ(treelayout::GetRelayoutOverruns(), uOverruns);
}

TEST_F(TreeLayout, ViewThatKeepsChangingEndsTheLayoutAfterBoundedPasses)
{
    std::unique_ptr<testlist> pPage = Make(true);
    // Each pass uses up one notice, so this supply outlasts the limit and only the bound on passes
    // can end the layout.
    pPage->m_uViewNotices = 1000;
    const uint32_t uOverruns = treelayout::GetRelayoutOverruns();
    logcapture log;
    pPage->Refresh();
    EXPECT_EQ(pPage->m_uItemCalls, ROW_CNT * treelayout::RELAYOUT_MAX_PASSES);
    EXPECT_EQ(treelayout::GetRelayoutOverruns(), uOverruns + 1);
    EXPECT_TRUE(log.Contains("layout cut short"));
    // Logged once a run.
    pPage->Refresh();
    EXPECT_EQ(treelayout::GetRelayoutOverruns(), uOverruns + 2);
    // The overrun counter rises on both calls, but the line is logged for the first alone, so a
    // page in this state does not fill the log.
    EXPECT_EQ(std::count_if(log.Lines().begin(), log.Lines().end(),
                            [](const std::string& s) { return s.find("layout cut short") != std::string::npos; }),
              1);
}

} // namespace
