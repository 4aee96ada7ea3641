#include <gtest/gtest.h>

#include "cmnctl/palette.h"
#include "controls/cursor.h"
#include "controls/errcursor.h"
#include "touchfeed.h"
#include "uirig.h"
#include "winman/simplecontrols.h"

namespace {

constexpr argb BACK = 0xFF202020u;
// Continuous press ticks before the cross shows, and release ticks after.
constexpr int32_t SHOW_TICKS = 4017;
constexpr int32_t HIDE_TICKS = 2093;

class Cursors : public uitest
{};

void Ticks(control& c, int32_t iCount)
{
    for (int32_t i = 0; i < iCount; i++)
        c.Tick();
}

} // namespace

TEST_F(Cursors, CursorFollowsTheTouchAndRepaintsOnlyOnDownAndUp)
{
    touchfeed touch;
    uiscreen screen(200, 200, BACK);
    cursor cur(&screen.Root());
    EXPECT_EQ(cur.GetRect(), (rect{0, 0, CURSOR_SIZE, CURSOR_SIZE}));
    EXPECT_EQ(cur.GetZ(), CURSOR_Z);
    screen.Render(1);
    EXPECT_FALSE(cur.IsDirty());

    touch.Press(100, 60);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(touch.State(x, y));
    cur.Tick();
    EXPECT_TRUE(cur.IsPressed());
    EXPECT_TRUE(cur.IsDirty());
    EXPECT_EQ(cur.GetRect(), (rect{x - CURSOR_HALF, y - CURSOR_HALF, CURSOR_SIZE, CURSOR_SIZE}));
    screen.Render(1);
    // The frame repainted the area around the touch point.
    EXPECT_EQ(cur.GetDrawn(0).rScreen, cur.GetRect());
    // It never puts a pixel on the screen.
    EXPECT_EQ(DrawnBounds(screen.Surface().DC(), BACK), (rect{0, 0, 0, 0}));
    cur.Tick();
    EXPECT_FALSE(cur.IsDirty());

    touch.Release();
    cur.Tick();
    EXPECT_FALSE(cur.IsPressed());
    EXPECT_TRUE(cur.IsDirty());
    // The finger is up: the last known point is kept.
    EXPECT_EQ(cur.GetRect(), (rect{x - CURSOR_HALF, y - CURSOR_HALF, CURSOR_SIZE, CURSOR_SIZE}));
}

TEST_F(Cursors, ErrCursorThatNeverSeesAPressNeverDraws)
{
    touchfeed touch;
    uiscreen screen(100, 100, BACK);
    errcursor err(&screen.Root());
    Ticks(err, SHOW_TICKS * 2);
    EXPECT_FALSE(err.IsShown());
    EXPECT_EQ(err.GetLevel(), 0u);
    err.Invalidate();
    screen.Render(1);
    EXPECT_EQ(DrawnBounds(screen.Surface().DC(), BACK), (rect{0, 0, 0, 0}));
}

TEST_F(Cursors, ErrCursorShowsAfterALongPressAndHidesAfterALongRelease)
{
    touchfeed touch;
    uiscreen screen(200, 200, BACK);
    controlfill back(&screen.Root());
    back.SetColor(BACK, BLENDMODE_COPY);
    errcursor err(&screen.Root());
    touch.Press(50, 70);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(touch.State(x, y));
    // Each frame ticks the tree once.
    Ticks(err, SHOW_TICKS - 2);
    screen.Render(1);
    EXPECT_FALSE(err.IsShown());
    EXPECT_EQ(DrawnBounds(screen.Surface().DC(), BACK), (rect{0, 0, 0, 0}));

    screen.Render(1);
    EXPECT_TRUE(err.IsShown());
    const gfxdc_sw& dc = screen.Surface().DC();
    const int32_t x0 = x - CURSOR_HALF, y0 = y - CURSOR_HALF;
    EXPECT_EQ(DrawnBounds(dc, BACK), (rect{x0, y0, CURSOR_SIZE, CURSOR_SIZE}));
    // The four strokes: across, down and both diagonals.
    for (int32_t k = 0; k < CURSOR_SIZE; k++) {
        ASSERT_TRUE(PixelIs(dc, x0 + k, y0 + CURSOR_HALF, PALETTE_ERRCURSOR_PRESSED));
        ASSERT_TRUE(PixelIs(dc, x0 + CURSOR_HALF, y0 + k, PALETTE_ERRCURSOR_PRESSED));
        ASSERT_TRUE(PixelIs(dc, x0 + k, y0 + k, PALETTE_ERRCURSOR_PRESSED));
        ASSERT_TRUE(PixelIs(dc, x0 + CURSOR_SIZE - 1 - k, y0 + k, PALETTE_ERRCURSOR_PRESSED));
    }
    EXPECT_TRUE(PixelIs(dc, x0 + 5, y0 + 1, BACK));

    // Released: green at once, at the last known point.
    touch.Release();
    screen.Render(1);
    EXPECT_TRUE(err.IsShown());
    EXPECT_TRUE(PixelIs(screen.Surface().DC(), x0 + CURSOR_HALF, y0 + CURSOR_HALF, PALETTE_ERRCURSOR_RELEASED));
    Ticks(err, HIDE_TICKS - 2);
    EXPECT_TRUE(err.IsShown());
    err.Tick();
    EXPECT_FALSE(err.IsShown());
    EXPECT_TRUE(err.IsDirty());
    screen.Render(1);
    EXPECT_EQ(DrawnBounds(screen.Surface().DC(), BACK), (rect{0, 0, 0, 0}));
}

TEST_F(Cursors, ShortPressesKeepTheLevelUp)
{
    touchfeed touch;
    errcursor err(nullptr);
    touch.Press(10, 10);
    Ticks(err, SHOW_TICKS);
    ASSERT_TRUE(err.IsShown());
    // Taps three ticks in every five: the cross stays long after a
    // continuous release would have hidden it.
    for (int32_t i = 0; i < 4 * HIDE_TICKS; i++) {
        if (i % 5 == 0)
            touch.Press(10, 10);
        else if (i % 5 == 3)
            touch.Release();
        err.Tick();
    }
    EXPECT_TRUE(err.IsShown());
}
