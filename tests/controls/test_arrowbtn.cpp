/*
 * Exercises an arrow-shaped button that computes its own height and pushes a dependent control
 * along below it. A change of text, rectangle or position lays the button out again and then moves
 * its dependant, which does the same for its own, so a change runs down the chain. The remaining
 * tests cover how clicks are delivered and what is drawn in each state, using a simulated finger
 * and a rendered surface.
 */
#include <vector>

#include "controls/arrowbtn.h"
#include "uirig.h"

namespace {

constexpr argb BACKGROUND = 0xFF000080u;

class ArrowBtn : public uitest
{};

struct clickrec {
    arrowbtn* pBtn;
    uint32_t uCode;
    uint32_t uId;
    void* pExtra;
};
// Shared by the tests because the callback is a plain function; clear it before counting clicks.
std::vector<clickrec> g_vClicks;

void RecordClick(arrowbtn* pBtn, uint32_t uCode, uint32_t uId, void* pExtra)
{
    g_vClicks.push_back({pBtn, uCode, uId, pExtra});
}

} // namespace

TEST_F(ArrowBtn, HeightFollowsTheTextAndMovesTheDependant)
{
    arrowbtn btn(nullptr, 3, nullptr);
    // The height is the arrow depth plus the text height plus 10: without text, 25 + 0 + 10 = 35.
    EXPECT_EQ(btn.GetRect(), (rect{0, 0, 49, 35}));
    EXPECT_EQ(btn.GetArrowDepth(), 25);
    noticectl below(nullptr, {0, 0, 49, 20});
    EXPECT_TRUE(btn.SetDependant(&below));
    // Stored without moving it.
    EXPECT_EQ(below.GetRect().y, 0);

    btn.SetText(wstr(L"Pumps"));
    const int32_t iText = btn.GetTextHeight();
    EXPECT_GT(iText, 30);
    EXPECT_EQ(btn.GetRect(), (rect{0, 0, 49, iText + 35}));
    // The dependant starts one pixel beyond the button's bottom edge: 0 + (iText + 35) + 1.
    EXPECT_EQ(below.GetRect().y, iText + 36);
    EXPECT_EQ(below.GetRect().x, 0);

    // The depth follows the width: (w + 1) / 2.
    btn.SetRect({5, 7, 60, 1});
    EXPECT_EQ(btn.GetArrowDepth(), 30);
    EXPECT_EQ(btn.GetRect(), (rect{5, 7, 60, iText + 40}));
    EXPECT_EQ(below.GetRect().y, 7 + iText + 41);
    btn.SetPos(2, 3);
    EXPECT_EQ(below.GetRect().x, 2);
    EXPECT_EQ(below.GetRect().y, 3 + iText + 41);
}

// Changing the middle button must leave the one above it alone, while changing the head must reach
// the last one through the middle. Empty buttons are 35 high, so with the one-pixel gap the tops
// lie at 0, 36 and 72.
TEST_F(ArrowBtn, AChainOfThreeRestacksFromTheChangedButtonDown)
{
    arrowbtn a(nullptr, 1, nullptr), b(nullptr, 2, nullptr), c(nullptr, 3, nullptr);
    ASSERT_TRUE(a.SetDependant(&b));
    ASSERT_TRUE(b.SetDependant(&c));
    // Linking alone moves nothing, so the head is positioned once to stack the chain.
    a.SetPos(0, 0);
    EXPECT_EQ(b.GetRect().y, 36);
    EXPECT_EQ(c.GetRect().y, 72);

    b.SetText(wstr(L"Settings"));
    const int32_t iB = b.GetRect().h;
    EXPECT_GT(iB, 35);
    EXPECT_EQ(a.GetRect().y, 0);
    EXPECT_EQ(b.GetRect().y, 36);
    EXPECT_EQ(c.GetRect().y, 36 + iB + 1);

    a.SetText(wstr(L"Home"));
    const int32_t iA = a.GetRect().h;
    EXPECT_EQ(b.GetRect().y, iA + 1);
    EXPECT_EQ(c.GetRect().y, iA + 1 + iB + 1);
}

TEST_F(ArrowBtn, DependantCyclesAreRefused)
{
    arrowbtn a(nullptr, 1, nullptr), b(nullptr, 2, nullptr), c(nullptr, 3, nullptr);
    ASSERT_TRUE(a.SetDependant(&b));
    // A refused link returns false and leaves the dependant unset. Since a layout change follows
    // the links, a loop would keep it from ending.
    EXPECT_FALSE(b.SetDependant(&a));
    EXPECT_EQ(b.GetDependant(), nullptr);
    ASSERT_TRUE(b.SetDependant(&c));
    // This loop closes through two links, so comparing just the direct neighbour would miss it.
    EXPECT_FALSE(c.SetDependant(&a));
    EXPECT_EQ(c.GetDependant(), nullptr);
    // Moving the head still ends.
    a.SetPos(0, 10);
    EXPECT_EQ(c.GetRect().y, 10 + 72);
    // Null detaches the dependant and counts as success. Linking a button to itself is treated as
    // a programming error and asserts instead of returning false.
    EXPECT_TRUE(a.SetDependant(nullptr));
    EXPECT_ASSERTION(a.SetDependant(&a), "pDependant!=this");
}

TEST_F(ArrowBtn, TapsClickHiddenAndDisabledButtonsDoNot)
{
    uiscreen screen(200, 200, BACKGROUND);
    noticestack parent(&screen.Root(), {0, 0, 200, 200});
    // Without a callback the click goes to the parent as a notice, with the button's id in uA and
    // 0 in uB.
    arrowbtn def(&parent, 7, nullptr);
    int iExtra = 0;
    arrowbtn own(&parent, 8, RecordClick, &iExtra);
    own.SetPos(100, 0);
    uifinger finger(screen, m_clock);
    finger.Tap(20, 20);
    ASSERT_EQ(parent.m_book.Count(CTLN_CLICK), 1);
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->pSender, &def);
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->uA, 7u);
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->uB, 0u);

    g_vClicks.clear();
    finger.Tap(120, 20);
    ASSERT_EQ(g_vClicks.size(), 1u);
    EXPECT_EQ(g_vClicks[0].pBtn, &own);
    EXPECT_EQ(g_vClicks[0].uCode, uint32_t(CTLN_CLICK));
    EXPECT_EQ(g_vClicks[0].uId, 8u);
    EXPECT_EQ(g_vClicks[0].pExtra, &iExtra);
    // Still 1 from the first tap: a button with its own callback does not notify the parent as
    // well.
    EXPECT_EQ(parent.m_book.Count(CTLN_CLICK), 1);

    own.SetState(ARROWBTN_DISABLED);
    finger.Tap(120, 20);
    EXPECT_EQ(g_vClicks.size(), 1u);
    def.SetState(ARROWBTN_HIDDEN);
    // A hidden button declines the press with 0, whereas the disabled one still takes gestures
    // with 1 and merely does not click.
    EXPECT_EQ(SendGesture(&def, GESTURE_PRESS, 5, 5), 0u);
    EXPECT_EQ(SendGesture(&own, GESTURE_MOVE, 5, 5), 1u);
}

TEST_F(ArrowBtn, DrawsArrowHeadBodyAndTextByState)
{
    struct statecase {
        uint32_t uState;
        argb cFill;
        bool bDrawn;
    };
    const statecase aCases[] = {
        {ARROWBTN_NORMAL, 0xFFD4D4D4u, true},
        {ARROWBTN_SELECTED, 0xFFFFFFC0u, true},
        {ARROWBTN_DISABLED, 0xFFD4D4D4u, true},
        {ARROWBTN_HIDDEN, 0, false},
        {9, 0, false},
    };
    for (const statecase& c : aCases) {
        uiscreen screen(60, 100, BACKGROUND);
        arrowbtn btn(&screen.Root(), 1, nullptr);
        btn.SetState(c.uState);
        screen.Render();
        const gfxdc& dc = screen.Surface().DC();
        if (!c.bDrawn) {
            EXPECT_EQ(DrawnBounds(dc, BACKGROUND), (rect{0, 0, 0, 0})) << c.uState;
            continue;
        }
        // Apex at the top centre, the corners beside the head left alone.
        EXPECT_TRUE(PixelIs(dc, 24, 1, c.cFill)) << c.uState;
        EXPECT_TRUE(PixelIs(dc, 24, 10, c.cFill));
        EXPECT_TRUE(PixelIs(dc, 10, 5, BACKGROUND));
        EXPECT_TRUE(PixelIs(dc, 40, 5, BACKGROUND));
        // The body fills the 10 rows below the 25-row head. The next two probes sit on the first
        // column to the right and the first row below, so a fill one pixel too large fails.
        EXPECT_TRUE(AreaIs(dc, {0, 25, 49, 10}, c.cFill));
        EXPECT_TRUE(PixelIs(dc, 49, 30, BACKGROUND));
        EXPECT_TRUE(PixelIs(dc, 24, 35, BACKGROUND));
    }
    // The text in the body: black, grey when disabled.
    for (uint32_t uState : {uint32_t(ARROWBTN_NORMAL), uint32_t(ARROWBTN_DISABLED)}) {
        uiscreen screen(60, 200, BACKGROUND);
        arrowbtn btn(&screen.Root(), 1, nullptr);
        btn.SetText(wstr(L"Ab"));
        btn.SetState(uState);
        screen.Render();
        const gfxdc& dc = screen.Surface().DC();
        const argb cInk = uState == ARROWBTN_NORMAL ? 0xFF000000u : 0xFF808080u;
        const rect& r = btn.GetRect();
        // Text belongs below row 25. The second count makes sure that no ink reaches into the
        // arrow head.
        EXPECT_GT(CountPixels(dc, {0, 25, r.w, r.h - 25}, cInk), 0) << uState;
        EXPECT_EQ(CountPixels(dc, {0, 0, r.w, 25}, cInk), 0);
    }
}
