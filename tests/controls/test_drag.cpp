/*
 * Tests a control that is dragged between numbered boxes and tells its parent about it. A press is
 * accepted first, a hold then starts the drag, drag events move the control, and the release drops
 * it and applies the mode's snapping rule. The parent sees start, move, drop and snapped notices
 * in that order. Gestures carry screen coordinates while boxes and the control's rectangle are
 * relative to the parent, so the parents are placed away from the origin to expose a mix-up. The
 * last test repeats the path with a simulated finger.
 */
#include <gtest/gtest.h>

#include <vector>

#include "controls/drag.h"
#include "uirig.h"

namespace {

// Boxes in the parent's coordinates: 0 top left, 1 top right, 2 below 0.
void AddBoxes(drag& d)
{
    // The rectangle is the area that catches a drop; the two numbers after it are where the
    // control's corner goes when it snaps there.
    d.SetBox(0, {0, 0, 50, 50}, 10, 10);
    d.SetBox(1, {100, 0, 50, 50}, 110, 10);
    d.SetBox(2, {0, 100, 50, 50}, 10, 110);
}

class Drag : public uitest
{};

// Press, hold and drag with one event, as the gesture manager carries it.
struct dragscript {
    explicit dragscript(drag& d) : m_d(d) {}
    uint32_t Press(float x, float y)
    {
        m_ev = MakeGesture(GESTURE_PRESS, x, y, 0, &m_d);
        return m_d.HandleGesture(&m_ev);
    }
    // Changes just the type and position, so whatever the control wrote into the event during the
    // press is still there for later steps.
    uint32_t Step(uint32_t uType, float x, float y)
    {
        m_ev.uType = uType;
        m_ev.fX = x;
        m_ev.fY = y;
        return m_d.HandleGesture(&m_ev);
    }
    drag& m_d;
    gestureevent m_ev{};
};

// Collects the box numbers of one kind of notice in the order of arrival. The cast turns the
// unsigned argument back into -1 where no box was hit.
std::vector<int32_t> Args(const noticebook& book, uint32_t uCode)
{
    std::vector<int32_t> v;
    for (const noticerec& n : book.vNotices) {
        if (n.uCode == uCode) {
            v.push_back(int32_t(n.uB));
        }
    }
    return v;
}

} // namespace

TEST_F(Drag, BoxesSelectionAndHitTest)
{
    noticestack top(nullptr, {0, 0, 1000, 1000});
    noticestack parent(&top, {200, 100, 400, 400});
    drag d(&parent, 9);
    EXPECT_EQ(d.GetRect(), (rect{0, 0, 0, 0}));
    EXPECT_EQ(d.GetSelected(), -1);
    AddBoxes(d);
    d.SetBox(5, {300, 300, 10, 10}, 0, 0);       // leaves empty slots 3 and 4
    // The parent's origin at (200, 100) is subtracted, giving (120, 20), which is inside box 1.
    EXPECT_EQ(d.HitBox(200 + 120, 100 + 20), 1); // screen point
    EXPECT_EQ(d.HitBoxLocal(120, 20), 1);
    EXPECT_EQ(d.HitBoxLocal(75, 75), -1);
    EXPECT_EQ(d.HitBoxLocal(305, 305), 5);
    // With true the control also moves to the box's snap position, here (10, 110).
    d.Select(2, true);
    EXPECT_EQ(d.GetSelected(), 2);
    EXPECT_EQ(d.GetRect().x, 10);
    EXPECT_EQ(d.GetRect().y, 110);
    d.ClearBox(1);
    d.Select(1, true); // a cleared slot: no selection, no move
    // Selecting a cleared slot drops the earlier selection but leaves the control where it was.
    EXPECT_EQ(d.GetSelected(), -1);
    EXPECT_EQ(d.GetRect().y, 110);
    d.Select(3, false);
    EXPECT_EQ(d.GetSelected(), -1);
    // An index past the last slot acts like an empty one: it deselects and does not fail.
    d.Select(40, false);
    EXPECT_EQ(d.GetSelected(), -1);
}

// Separates the box hit at the drop from the box selected afterwards, which differ when a miss
// falls back on another box. Mode 0 selects the hit box without snapping, mode 1 snaps on a hit,
// mode 2 also returns to the earlier box on a miss, and mode 3 goes to box 0 on a miss. If the
// fallback does not exist, the control stays put with nothing selected.
TEST_F(Drag, ModeTableOnRelease)
{
    struct modecase {
        const char* szWhat;
        uint32_t uMode;
        int32_t iPrevious; // selected before the drag
        bool bNoBox0;
        int32_t iDropX; // where the control's corner is dropped (parent)
        int32_t iDropY;
        int32_t iHit;      // in DRAGN_DROP
        int32_t iSelected; // in DRAGN_SNAPPED
        int32_t iEndX;
        int32_t iEndY;
    } aCases[] = {
        {"mode 0 in box 1", 0, 2, false, 120, 20, 1, 1, 120, 20},
        {"mode 0 outside", 0, 2, false, 70, 70, -1, -1, 70, 70},
        {"mode 1 in box 1", 1, 2, false, 120, 20, 1, 1, 110, 10},
        {"mode 1 outside", 1, 2, false, 70, 70, -1, -1, 70, 70},
        {"mode 2 in box 1", 2, 2, false, 120, 20, 1, 1, 110, 10},
        {"mode 2 outside: back to the previous box", 2, 2, false, 70, 70, -1, 2, 10, 110},
        {"mode 2 outside, nothing before", 2, -1, false, 70, 70, -1, -1, 70, 70},
        {"mode 3 in box 2", 3, 1, false, 20, 120, 2, 2, 10, 110},
        {"mode 3 outside: box 0", 3, 1, false, 70, 70, -1, 0, 10, 10},
        {"mode 3 outside, no box 0", 3, 1, true, 70, 70, -1, -1, 70, 70},
    };
    for (const modecase& c : aCases) {
        noticestack top(nullptr, {0, 0, 1000, 1000});
        noticestack parent(&top, {200, 100, 400, 400});
        drag d(&parent, 9);
        d.SetRect({10, 10, 30, 30});
        AddBoxes(d);
        if (c.bNoBox0) {
            d.ClearBox(0);
        }
        // A previous box of -1 leaves nothing selected, so mode 2 has nowhere to return to.
        d.Select(c.iPrevious, false);
        d.SetMode(c.uMode);
        dragscript s(d);
        // Grab 5, 5 inside the control; screen = parent + (200, 100).
        ASSERT_EQ(s.Press(215.0f, 115.0f), 1u) << c.szWhat;
        EXPECT_EQ(s.m_ev.uFlags, GESTURE_WANT_HOLD);
        EXPECT_EQ(s.m_ev.pTarget, &d);
        EXPECT_EQ(s.Step(GESTURE_HOLD, 215.0f, 115.0f), 1u);
        // The grab offset of 5 is kept during the drag: for a corner at 120 the finger is at 200 +
        // 120 + 5 = 325.
        EXPECT_EQ(s.Step(GESTURE_DRAG, float(200 + c.iDropX + 5), float(100 + c.iDropY + 5)), 1u);
        EXPECT_EQ(d.GetRect().x, c.iDropX) << c.szWhat;
        EXPECT_EQ(d.GetRect().y, c.iDropY) << c.szWhat;
        // The release position is deliberately far off. The drop has to use the place reached by
        // the last drag event.
        EXPECT_EQ(s.Step(GESTURE_RELEASE, 0.0f, 0.0f), 0u);
        EXPECT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{DRAGN_START, DRAGN_MOVE, DRAGN_DROP, DRAGN_SNAPPED}))
            << c.szWhat;
        // The start notice names the box where the control lies, not the selected one: 0 here
        // although box 1 or 2 was selected, and -1 once box 0 is cleared.
        EXPECT_EQ(Args(parent.m_book, DRAGN_START), std::vector<int32_t>{c.bNoBox0 ? -1 : 0}) << c.szWhat;
        EXPECT_EQ(Args(parent.m_book, DRAGN_DROP), std::vector<int32_t>{c.iHit}) << c.szWhat;
        EXPECT_EQ(Args(parent.m_book, DRAGN_SNAPPED), std::vector<int32_t>{c.iSelected}) << c.szWhat;
        EXPECT_EQ(d.GetSelected(), c.iSelected) << c.szWhat;
        EXPECT_EQ(d.GetRect().x, c.iEndX) << c.szWhat;
        EXPECT_EQ(d.GetRect().y, c.iEndY) << c.szWhat;
        EXPECT_EQ(parent.m_book.vNotices[0].uA, 9u);
        EXPECT_EQ(parent.m_book.vNotices[0].pSender, &d);
    }
}

TEST_F(Drag, TapAndPlainMovesNeitherMoveNorReport)
{
    noticestack parent(nullptr, {200, 100, 400, 400});
    drag d(&parent, 9);
    d.SetRect({10, 10, 30, 30});
    AddBoxes(d);
    dragscript s(d);
    ASSERT_EQ(s.Press(215.0f, 115.0f), 1u);
    // No hold came before this, so the movement is accepted but does not drag the control or
    // notify the parent.
    EXPECT_EQ(s.Step(GESTURE_MOVE, 300.0f, 300.0f), 1u);
    EXPECT_EQ(s.Step(GESTURE_TAP, 215.0f, 115.0f), 1u);
    EXPECT_EQ(d.GetRect(), (rect{10, 10, 30, 30}));
    EXPECT_TRUE(parent.m_book.vNotices.empty());
}

TEST_F(Drag, PressOutsideOrHiddenIsNotTakenAndAnOddModeIsAnAssertion)
{
    noticestack parent(nullptr, {200, 100, 400, 400});
    drag d(&parent, 9);
    d.SetRect({10, 10, 30, 30});
    dragscript s(d);
    EXPECT_EQ(s.Press(205.0f, 105.0f), 0u); // parent coordinates 5, 5: outside
    d.SetVisible(false);
    EXPECT_EQ(s.Press(215.0f, 115.0f), 0u);
    d.SetVisible(true);
    // An unknown mode is stored without complaint and the press still works; the assertion comes
    // at the release, where the mode is applied.
    d.SetMode(4);
    ASSERT_EQ(s.Press(215.0f, 115.0f), 1u);
    EXPECT_ASSERTION(s.Step(GESTURE_RELEASE, 0.0f, 0.0f), "0");
}

TEST_F(Drag, RealFingerWithTheParentAwayFromTheScreenOrigin)
{
    uiscreen screen(400, 400, 0xFF000000u);
    noticestack parent(&screen.Root(), {50, 40, 300, 300});
    drag d(&parent, 3);
    d.SetRect({10, 10, 30, 30});
    AddBoxes(d);
    d.SetMode(DRAG_MODE_RETURN);
    d.Select(0, true);
    uifinger finger(screen, m_clock);

    finger.Down(65, 55); // 5, 5 inside the control
    // Touching down alone does not start a drag, so the parent has heard nothing yet.
    EXPECT_TRUE(parent.m_book.vNotices.empty());
    finger.Wait(uifinger::FRAME_MS); // no tap wanted: the next sample is the hold
    ASSERT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{DRAGN_START}));
    EXPECT_EQ(Args(parent.m_book, DRAGN_START), std::vector<int32_t>{0});
    // In the parent this is (125, 25); less the grab offset of 5 the corner lands at (120, 20).
    finger.MoveTo(50 + 125, 40 + 25);
    EXPECT_EQ(d.GetRect().x, 120);
    EXPECT_EQ(d.GetRect().y, 20);
    // Only the last move notice is checked, so the number of moves the finger produces on its way
    // does not matter.
    EXPECT_EQ(Args(parent.m_book, DRAGN_MOVE).back(), 1);
    finger.Up();
    EXPECT_EQ(Args(parent.m_book, DRAGN_DROP), std::vector<int32_t>{1});
    EXPECT_EQ(Args(parent.m_book, DRAGN_SNAPPED), std::vector<int32_t>{1});
    // The drop hit box 1, so the control snaps from (120, 20) to that box's position instead of
    // returning to box 0.
    EXPECT_EQ(d.GetRect().x, 110);
    EXPECT_EQ(d.GetRect().y, 10);
}
