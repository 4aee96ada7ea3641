// The hidden service gestures of the main screen: the loop and flick, the
// corner hold, the edge drag with the armed corner taps, as point lists
// with times through the page's tree, and some through the real gesture
// manager.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "controls/security.h"
#include "dispense/dispense.h"
#include "mainrunrig.h"
#include "pages/xmlmainpggesture.h"

namespace {

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();
// A circle of this radius round the reference point stays inside the ring that GestureQuadrant
// accepts.
constexpr float LOOP_RADIUS = 177.0f;
constexpr float PI_F = 3.14159265f;
// Where the loops start: empty space on the rig's screen.
constexpr float LOOP_X = 300.0f;
constexpr float LOOP_Y = 500.0f;
// The centres of the corner cells.
constexpr float RIGHT_X = 6 * 146 + 73;
// Cells are 146 wide and 154 high, so RIGHT_X is 949 in column 6, BOTTOM_Y is 693 in row 4, and
// the left and top centres are 73 and 77.
constexpr float LEFT_X = 73;
constexpr float TOP_Y = 77;
constexpr float BOTTOM_Y = 4 * 154 + 77;
constexpr uint32_t ID_COLA = 100;

struct point {
    float fX;
    float fY;
};

// A loop round the press's reference point from the press (45 degrees)
// through uSteps points, turning by fTurn degrees (negative: clockwise,
// quadrants 3, 2, 1), at fRadius from the reference point.
std::vector<point> LoopPoints(float fTurn, float fRadius = LOOP_RADIUS, unsigned uSteps = 36)
{
    // The reference point lies right of and above the press by the same offset, so the press is at
    // 45 degrees, below left of it, in the angles used here.
    const float fRefX = LOOP_X + GESTURE_LOOP_OFFSET;
    const float fRefY = LOOP_Y - GESTURE_LOOP_OFFSET;
    std::vector<point> v;
    for (unsigned i = 1; i <= uSteps; i++) {
        // An angle of 0 is left of the reference point and grows towards the bottom of the screen.
        // A turn of -270 in 36 steps moves 7.5 degrees a step, from 37.5 down to -225, which is
        // below right; i starts at 1 because the caller sends the press itself.
        const float a = (45.0f + fTurn * float(i) / float(uSteps)) * PI_F / 180.0f;
        v.push_back(point{fRefX - fRadius * std::cos(a), fRefY + fRadius * std::sin(a)});
    }
    return v;
}

class MainGesture : public mainrunrig
{
protected:
    void SetUp() override
    {
        mainrunrig::SetUp();
        Show("");
    }
    // Press, drags along the points (a frame apart), then the release with a velocity.
    uint32_t Stroke(float fX, float fY, const std::vector<point>& vPath, float fVelX, uint32_t uRestMs = 0)
    {
        // The clock moves one frame before the hold and one before each drag, then uRestMs. The
        // rest falls after the last drag, with the finger still down, so it counts as time spent
        // at the last point.
        Press(fX, fY);
        bench.Clock().Advance(uifinger::FRAME_MS);
        Gesture(GESTURE_HOLD, fX, fY);
        for (const point& p : vPath) {
            bench.Clock().Advance(uifinger::FRAME_MS);
            Gesture(GESTURE_DRAG, p.fX, p.fY);
        }
        bench.Clock().Advance(uRestMs);
        // The release carries the velocity in place of a position. The loop tests read its result
        // as 0 for a flick the page used and 1 for one it did not.
        return Gesture(GESTURE_RELEASE, fVelX, 0.0f);
    }
    // Press in the bottom-right cell, hold, drag up the right column to row 0.
    void EdgeDrag(uint32_t uRestMs, float fX = RIGHT_X)
    {
        // Steps of 40 are shorter than a cell is high, so the drag touches rows 4 to 0 in turn.
        // From 693 the loop ends at 93, already in row 0, and the last point settles on the centre
        // at 77, where the finger rests.
        std::vector<point> vPath;
        for (float y = BOTTOM_Y; y >= TOP_Y; y -= 40.0f)
            vPath.push_back(point{fX, y});
        vPath.push_back(point{fX, TOP_Y});
        Stroke(fX, BOTTOM_Y, vPath, 0.0f, uRestMs);
    }
    void Tap(float fX, float fY)
    {
        Press(fX, fY);
        Gesture(GESTURE_TAP, fX, fY);
        Gesture(GESTURE_RELEASE, 0.0f, 0.0f);
        bench.Clock().Advance(300);
    }
    void Arm()
    {
        EdgeDrag(1600);
        // A failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(pPage->IsTapArmed());
    }
};

} // namespace

TEST(GestureGeometry, CellsOfPositions)
{
    struct cellcase {
        float fX;
        float fY;
        bool bCell;
        gesturecell cell;
    };
    // The values around 146, 154 and 1022 sit on the cell borders, where a border belongs to the
    // next cell. -0.5 must not be cut to cell 0, and 5e9 is past what 32 bits hold, so both have
    // to be refused before any conversion.
    const cellcase CASES[] = {
        {0.0f, 0.0f, true, {0, 0}},      {145.9f, 153.9f, true, {0, 0}}, {146.0f, 154.0f, true, {1, 1}},
        {1021.9f, 767.0f, true, {6, 4}}, {1022.0f, 0.0f, true, {7, 0}},  {-0.5f, 10.0f, false, {}},
        {10.0f, -1.0f, false, {}},       {NAN_F, 10.0f, false, {}},      {10.0f, INF_F, false, {}},
        {5e9f, 10.0f, false, {}},
    };
    for (const cellcase& c : CASES) {
        gesturecell cell = {99, 99};
        EXPECT_EQ(GestureCell(c.fX, c.fY, cell), c.bCell) << c.fX << "," << c.fY;
        if (c.bCell) {
            EXPECT_TRUE(cell == c.cell) << c.fX << "," << c.fY;
        }
    }
}

TEST(GestureGeometry, QuadrantsStayInTheRingAndBelowFour)
{
    uint32_t q = 99;
    EXPECT_TRUE(GestureQuadrant(-125.0f, 125.0f, q));
    EXPECT_EQ(q, 0u);
    EXPECT_TRUE(GestureQuadrant(100.0f, 100.0f, q));
    EXPECT_EQ(q, 1u);
    EXPECT_TRUE(GestureQuadrant(100.0f, -100.0f, q));
    EXPECT_EQ(q, 2u);
    EXPECT_TRUE(GestureQuadrant(-100.0f, -100.0f, q));
    EXPECT_EQ(q, 3u);
    // Just below the axis: the angle rounds to a full turn.
    EXPECT_TRUE(GestureQuadrant(-200.0f, -1e-6f, q));
    // A full turn divided by a quarter gives 4, one past the last quadrant, so the result has to
    // be held at 3.
    EXPECT_EQ(q, 3u);
    // The distance is 42 here and 283 in the next line, inside and outside the ring; the accepted
    // points above lie between 141 and 200.
    EXPECT_FALSE(GestureQuadrant(30.0f, 30.0f, q));
    EXPECT_FALSE(GestureQuadrant(200.0f, 200.0f, q));
    EXPECT_FALSE(GestureQuadrant(NAN_F, 100.0f, q));
    EXPECT_FALSE(GestureQuadrant(INF_F, 0.0f, q));
}

TEST_F(MainGesture, ClockwiseLoopAndFlickOpensTheNormalPad)
{
    EXPECT_EQ(Stroke(LOOP_X, LOOP_Y, LoopPoints(-270.0f), -500.0f), 0u);
    EXPECT_EQ(pPage->GetLoopState(), GESTURE_LOOP_DONE);
    EXPECT_TRUE(PadOpen());
    EXPECT_EQ(pPage->GetPad().GetModes(), uint32_t(SECMODE_NORM));
}

TEST_F(MainGesture, TheOtherWayRoundOpensNothing)
{
    EXPECT_EQ(Stroke(LOOP_X, LOOP_Y, LoopPoints(270.0f), -500.0f), 1u);
    EXPECT_EQ(pPage->GetLoopState(), GESTURE_LOOP_BACKWARDS);
    EXPECT_FALSE(PadOpen());
}

TEST_F(MainGesture, ALoopLeavingTheRingStartsOver)
{
    for (float fRadius : {40.0f, 260.0f}) {
        // The path turns from 45 to -45 degrees, jumps to one point at 25 degrees off the ring,
        // and goes on at -52.5, the thirteenth point of a full loop. What is left passes quadrants
        // 3, 2 and 1 without the start in quadrant 0, so the flick finds no finished loop.
        std::vector<point> v = LoopPoints(-90.0f);
        const std::vector<point> vOut = LoopPoints(-20.0f, fRadius, 2);
        v.push_back(vOut.back());
        const std::vector<point> vRest = LoopPoints(-270.0f);
        v.insert(v.end(), vRest.begin() + 12, vRest.end());
        Stroke(LOOP_X, LOOP_Y, v, -500.0f);
        EXPECT_EQ(pPage->GetLoopState(), 0u) << fRadius;
        EXPECT_FALSE(PadOpen()) << fRadius;
    }
}

TEST_F(MainGesture, TheFlickMustBeFasterThanTwoPixelsASecond)
{
    EXPECT_EQ(Stroke(LOOP_X, LOOP_Y, LoopPoints(-270.0f), -1.0f), 1u);
    EXPECT_FALSE(PadOpen());
    EXPECT_EQ(Stroke(LOOP_X, LOOP_Y, LoopPoints(-270.0f), -2.5f), 0u);
    EXPECT_TRUE(PadOpen());
}

TEST_F(MainGesture, FiveSecondsInTheCornerOpenTheSimplePad)
{
    const std::vector<point> vStill = {{RIGHT_X, BOTTOM_Y}};
    // Stroke itself spends two frames, one before the hold and one before the single point, so
    // taking them off makes the whole press exactly 4900 and then 5100 ms.
    Stroke(RIGHT_X, BOTTOM_Y, vStill, 0.0f, 4900 - 2 * uifinger::FRAME_MS);
    EXPECT_FALSE(PadOpen());
    Stroke(RIGHT_X, BOTTOM_Y, vStill, 0.0f, 5100 - 2 * uifinger::FRAME_MS);
    EXPECT_TRUE(PadOpen());
    EXPECT_EQ(pPage->GetPad().GetModes(), uint32_t(SECMODE_SIMPLE | SECMODE_SLEEP));
}

TEST_F(MainGesture, TheCornerHoldThroughTheGestureManager)
{
    uifinger finger(screen, bench.Clock());
    finger.Hold(int32_t(RIGHT_X), int32_t(BOTTOM_Y), 5100);
    EXPECT_TRUE(PadOpen());
    pPage->GetPad().Close();
    // Column 7 begins at x 1022.
    finger.Hold(1022, int32_t(BOTTOM_Y), 5100);
    EXPECT_FALSE(PadOpen());
    EXPECT_EQ(pPage->GetCorner(), 0u);
}

TEST_F(MainGesture, TheLoopThroughTheGestureManager)
{
    uifinger finger(screen, bench.Clock());
    finger.Down(int32_t(LOOP_X), int32_t(LOOP_Y));
    for (const point& p : LoopPoints(-270.0f))
        finger.MoveTo(int32_t(p.fX), int32_t(p.fY));
    // The flick stays right of the reference point, in quadrant 1.
    const float fRefX = LOOP_X + GESTURE_LOOP_OFFSET;
    const int32_t iFlickY = int32_t(LOOP_Y - GESTURE_LOOP_OFFSET + 125.0f);
    // The three flick points lie 160, 143 and 131 from the reference point, all in the ring, so
    // the finished loop keeps its state while the finger moves left.
    for (float x : {fRefX + 100.0f, fRefX + 70.0f, fRefX + 40.0f})
        finger.MoveTo(int32_t(x), iFlickY);
    EXPECT_EQ(pPage->GetLoopState(), GESTURE_LOOP_DONE);
    finger.Up();
    EXPECT_TRUE(PadOpen());
}

TEST_F(MainGesture, TheEdgeDragArmsTheCornerTaps)
{
    EdgeDrag(1400);
    EXPECT_FALSE(pPage->IsTapArmed());
    EdgeDrag(1600);
    EXPECT_TRUE(pPage->IsTapArmed());
    EXPECT_FALSE(PadOpen());
    pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_USB_ATTACHED, 0, 0);
    pPage->GetPad().Close();
    EXPECT_FALSE(pPage->IsTapArmed());
    // Column 7 (x from 1022) is not the edge.
    EdgeDrag(1600, 1022.0f);
    EXPECT_FALSE(pPage->IsTapArmed());
}

TEST_F(MainGesture, FourCornersWithinTenSecondsOpenTheNormalPad)
{
    Arm();
    const point CORNERS[] = {{RIGHT_X, BOTTOM_Y}, {RIGHT_X, TOP_Y}, {LEFT_X, TOP_Y}, {LEFT_X, BOTTOM_Y}};
    // Each of the first three corners adds a bit: 1, then 3, then 7. The fourth completes the
    // round, so the progress is back at 0 together with the disarming.
    const uint32_t BITS[] = {1, 3, 7, 0};
    for (size_t i = 0; i < 4; i++) {
        Tap(CORNERS[i].fX, CORNERS[i].fY);
        EXPECT_EQ(pPage->GetCorner(), BITS[i]) << i;
    }
    EXPECT_TRUE(PadOpen());
    EXPECT_EQ(pPage->GetPad().GetModes(), uint32_t(SECMODE_NORM));
    EXPECT_FALSE(pPage->IsTapArmed());
}

TEST_F(MainGesture, AWrongCellBetweenStartsTheCornersAgain)
{
    Arm();
    Tap(RIGHT_X, BOTTOM_Y);
    Tap(RIGHT_X, TOP_Y);
    // The tap at 511, 385 is in cell 3, 2, no corner at all. It costs the two corners already made
    // but not the arming, so the two left corners alone are not enough.
    Tap(3 * 146 + 73, 2 * 154 + 77);
    EXPECT_EQ(pPage->GetCorner(), 0u);
    Tap(LEFT_X, TOP_Y);
    Tap(LEFT_X, BOTTOM_Y);
    EXPECT_FALSE(PadOpen());
    EXPECT_TRUE(pPage->IsTapArmed());
    // A tap at a position that is no cell counts as a wrong cell.
    Gesture(GESTURE_TAP, NAN_F, -3.0f);
    EXPECT_EQ(pPage->GetCorner(), 0u);
}

TEST_F(MainGesture, TheArmingEndsAfterTenSeconds)
{
    Arm();
    Tap(RIGHT_X, BOTTOM_Y);
    // The window counts from the arming; the loop's passes tick the clock too.
    bench.Clock().Advance(9999 - 300 - 10);
    Run(1);
    EXPECT_TRUE(pPage->IsTapArmed());
    Run(20);
    EXPECT_FALSE(pPage->IsTapArmed());
}

TEST_F(MainGesture, WhileArmedEveryPressIsTheScreens)
{
    Arm();
    // Even one a button took first: its taps then go to the screen.
    gestureevent ev = MakeGesture(GESTURE_PRESS, 500.0f, 300.0f, GESTURE_WANT_TAP);
    EXPECT_EQ(pPage->OnGesture(xmlmainpg::MAINPG_STACK_OVER, 1, &ev), 1u);
    EXPECT_EQ(ev.pTarget, &pPage->GetMainLayout());
    EXPECT_EQ(ev.uFlags, GESTURE_WANT_TAP | GESTURE_WANT_HOLD);
}

TEST_F(MainGesture, AttachedStorageClearsTheArming)
{
    Arm();
    Tap(RIGHT_X, BOTTOM_Y);
    pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_USB_ATTACHED, 0, 0);
    EXPECT_FALSE(pPage->IsTapArmed());
    EXPECT_EQ(pPage->GetCorner(), 0u);
    EXPECT_TRUE(PadOpen());
}

TEST_F(MainGesture, PositionsPastTheEdgeOrNotANumberResetTheTrackers)
{
    struct badcase {
        float fX;
        float fY;
    };
    const badcase CASES[] = {{-3.0f, BOTTOM_Y}, {RIGHT_X, -0.5f}, {NAN_F, BOTTOM_Y}, {RIGHT_X, INF_F}, {-1e30f, NAN_F}};
    for (const badcase& c : CASES) {
        Press(RIGHT_X, BOTTOM_Y);
        EXPECT_EQ(pPage->GetCorner(), GESTURE_EDGE_START);
        Gesture(GESTURE_DRAG, c.fX, c.fY);
        EXPECT_EQ(pPage->GetCorner(), 0u) << c.fX << "," << c.fY;
        // -3 and -0.5 are off the cells but still finite, so only the corner progress is checked
        // for them; the loop is checked for values that give no usable distance.
        if (std::isnan(c.fX) || std::isnan(c.fY) || std::isinf(c.fY)) {
            EXPECT_EQ(pPage->GetLoopState(), 0u) << c.fX << "," << c.fY;
        }
        // Longer than the five seconds of the corner hold, so a tracker that survived the bad
        // position would open the pad at the release.
        bench.Clock().Advance(5100);
        Gesture(GESTURE_RELEASE, NAN_F, NAN_F);
        EXPECT_FALSE(PadOpen());
    }
    // A press the window manager would not deliver, handed over anyway.
    gestureevent ev = MakeGesture(GESTURE_PRESS, NAN_F, -7.0f);
    EXPECT_EQ(pPage->OnGesture(xmlmainpg::MAINPG_STACK_MAIN, 0, &ev), 1u);
    EXPECT_EQ(pPage->GetCorner(), 0u);
    EXPECT_EQ(pPage->GetLoopState(), 0u);
}

TEST_F(MainGesture, NothingReachesATrackerWhileAPourRuns)
{
    Show("<brandact>self</brandact>");
    // In self-serve the hold followed by a click starts the pour, which here lasts until
    // CTLN_HOLD_END.
    Notice(CTLN_HOLD, ID_COLA);
    Notice(CTLN_CLICK, ID_COLA);
    ASSERT_TRUE(RunUntil([&] { return SlotRuns(); }, 2000));
    ASSERT_FALSE(dispense::IsIdle());
    EXPECT_EQ(Press(RIGHT_X, BOTTOM_Y), 0u);
    EXPECT_EQ(pPage->GetCorner(), 0u);
    EXPECT_EQ(Stroke(LOOP_X, LOOP_Y, LoopPoints(-270.0f), -500.0f), 0u);
    EXPECT_NE(pPage->GetLoopState(), GESTURE_LOOP_DONE);
    EXPECT_FALSE(PadOpen());
    Notice(CTLN_HOLD_END, ID_COLA);
    EXPECT_TRUE(RunUntil([&] { return dispense::IsIdle() && !SlotRuns(); }, 5000));
}
