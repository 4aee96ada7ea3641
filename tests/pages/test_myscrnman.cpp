/*
 * Checks the two screen managers: which root their cursor, backdrop, frame and panel stack hang
 * under, and how panels take space from the work rectangle. The tests swap roots and panels, then
 * read parents, visibility and rectangles back. A panel belongs to the test that made it, so each
 * test that sets panels detaches them again before they leave scope.
 */
#include <gtest/gtest.h>

#include "cmnctl/direction.h"
#include "cmnctl/numpad.h"
#include "controls/cursor.h"
#include "controls/vframe.h"
#include "pagerig.h"
#include "pages/myscrnman.h"
#include "uirig.h"
#include "winman/simplecontrols.h"

namespace {

constexpr int32_t PANEL_THICKNESS = 60;

// A strip of a fixed thickness.
class strippanel : public cmnctl::panel
{
public:
    explicit strippanel(uint32_t uId) : cmnctl::panel(uId) {}
    // The same answer for any input, so the work rectangles below can be worked out by hand.
    int32_t Measure(uint32_t, int32_t, bool) override { return PANEL_THICKNESS; }
};

class ScreenMan : public pagerig
{};

TEST_F(ScreenMan, TwoManagersAndTheKeypadOnTheFirst)
{
    myscrnman* p0 = GetScreenManager(0);
    myscrnman* p1 = GetScreenManager(1);
    ASSERT_NE(p0, nullptr);
    ASSERT_NE(p1, nullptr);
    EXPECT_NE(p0, p1);
    // An index past the last manager gives the second manager, not null.
    EXPECT_EQ(GetScreenManager(7), p1);
    EXPECT_EQ(GetScreenManager(0xFFFFFFFFu), p1);
    EXPECT_EQ(p0->GetDirection(), cmnctl::DIR_SERVICE);
    EXPECT_EQ(p1->GetDirection(), cmnctl::DIR_SERVICE);
    EXPECT_EQ(g_NumPad.GetScreenMan(), p0);
    EXPECT_EQ(pages::GetDialogScreenManager(), p0);
    // The decorations start hidden and at their places.
    EXPECT_FALSE(p0->GetBackdrop().IsVisible());
    EXPECT_EQ(p0->GetBackdrop().GetColor(), 0xFFB0B0B0u);
    EXPECT_EQ(p0->GetBackdrop().GetMode(), uint16_t(BLENDMODE_COPY));
    EXPECT_EQ(p0->GetBackdrop().GetZ(), -1);
    EXPECT_FALSE(p0->GetFrame().IsVisible());
}

TEST_F(ScreenMan, DecorationsAndPanelsFollowTheRoot)
{
    myscrnman* pMan = GetScreenManager(1);
    strippanel top(1);
    strippanel bottom(2);
    pMan->SetPanels(&top, &bottom);
    controlstack first(nullptr, false, {0, 0, 1024, 768});
    controlstack second(nullptr, false, {0, 0, 1024, 768});
    // The list ends with a null root, so the manager no longer refers to the two local stacks when
    // they are destroyed. The cast gives the list's elements one type, which the range loop needs.
    for (controlstack* pRoot : {&first, &second, static_cast<controlstack*>(nullptr)}) {
        pMan->SetRoot(pRoot);
        EXPECT_EQ(pMan->GetPanelStack().GetParent(), pRoot);
        // The panels hang under the panel stack, not the root, so they move with it and keep their
        // parent even when the root is null.
        EXPECT_EQ(top.GetParent(), &pMan->GetPanelStack());
        EXPECT_EQ(bottom.GetParent(), &pMan->GetPanelStack());
        EXPECT_EQ(pMan->GetCursor().GetParent(), pRoot);
        EXPECT_EQ(pMan->GetBackdrop().GetParent(), pRoot);
        EXPECT_EQ(pMan->GetFrame().GetParent(), pRoot);
    }
    pMan->ClearPanels();
    EXPECT_EQ(top.GetScreenMan(), nullptr);
    EXPECT_EQ(pMan->GetTopPanel(), nullptr);
}

// The page manager roots the current page in screen manager 0.
TEST_F(ScreenMan, ThePageManagerRootsTheCurrentPage)
{
    pages::Start();
    pages::ShowPage(PAGE_TIME);
    controlstack* pRoot = Slot(PAGE_TIME)->GetControl(PAGES_SCREEN);
    EXPECT_EQ(GetScreenManager(0)->GetPanelStack().GetParent(), pRoot);
    EXPECT_EQ(GetScreenManager(0)->GetCursor().GetParent(), pRoot);
    EXPECT_EQ(GetScreenManager(0)->GetFrame().GetParent(), pRoot);
}

TEST_F(ScreenMan, HidingTheFrameGivesTheWorkRectangleBackWithOneNotice)
{
    myscrnman* pMan = GetScreenManager(0);
    const rect rScreen = {0, 0, 1024, 768};
    // Starting makes the main page current, so there is a page to hear the work rectangle notice.
    pages::Start();
    strippanel top(1);
    strippanel bottom(2);
    pMan->SetPanels(&top, &bottom);
    EXPECT_NE(pMan->GetWorkRect(), rScreen);
    // Drops what was recorded while the panels were set, so that only the notices of ShowFrame
    // count.
    Clear();
    pMan->ShowFrame(true);
    EXPECT_TRUE(pMan->GetBackdrop().IsVisible());
    EXPECT_TRUE(pMan->GetFrame().IsVisible());
    // The panels had taken their space before this, so showing the frame leaves the rectangle
    // alone and sends nothing.
    EXPECT_TRUE(Receivers(CTLN_WORK_RECT).empty());

    pMan->ShowFrame(false);
    EXPECT_FALSE(top.IsVisible());
    EXPECT_FALSE(bottom.IsVisible());
    EXPECT_FALSE(pMan->GetBackdrop().IsVisible());
    EXPECT_FALSE(pMan->GetFrame().IsVisible());
    EXPECT_EQ(pMan->GetWorkRect(), rScreen);
    // A list of exactly one entry: two strips are given back, yet the page hears of it once.
    EXPECT_EQ(Receivers(CTLN_WORK_RECT), std::vector<uint32_t>{PAGE_MAIN});
    pMan->ClearPanels();
}

TEST_F(ScreenMan, SetPanelsTwiceReplacesThemAndANullLeavesItsPlaceEmpty)
{
    myscrnman* pMan = GetScreenManager(1);
    strippanel a(1);
    strippanel b(2);
    strippanel c(3);
    pMan->SetPanels(&a, &b);
    EXPECT_EQ(a.GetScreenMan(), pMan);
    // The new pair replaces the old one as a whole: b is detached although no panel takes its
    // place.
    pMan->SetPanels(&c, nullptr);
    EXPECT_EQ(a.GetScreenMan(), nullptr);
    EXPECT_EQ(b.GetScreenMan(), nullptr);
    EXPECT_EQ(c.GetScreenMan(), pMan);
    EXPECT_EQ(pMan->GetTopPanel(), &c);
    EXPECT_EQ(pMan->GetBottomPanel(), nullptr);
    // Only the top strip is taken from the screen, on the direction's top side.
    rect rWork = pMan->GetWorkRect();
    // With the service direction the top side is an upright edge of the screen, so the strip costs
    // width and no height: 1024 - 60 = 964.
    EXPECT_EQ(rWork.w, 1024 - PANEL_THICKNESS);
    EXPECT_EQ(rWork.h, 768);
    pMan->SetPanels(nullptr, nullptr);
    EXPECT_EQ(c.GetScreenMan(), nullptr);
    EXPECT_EQ(pMan->GetWorkRect(), (rect{0, 0, 1024, 768}));
}

} // namespace
