/*
 * Renders small controls on a uiscreen and checks the pixels they leave, then sends gestures to a
 * click area and checks what comes out. The drawing tests hang controls under the screen's root,
 * set their rectangles and colours, and call Render before reading the surface. The click tests
 * either drive a scripted finger across a screen, with a recorder under the click area, or hand
 * gestures straight to a click area that has no parent.
 */
#include <vector>

#include "controls/borderrect.h"
#include "controls/clicknet.h"
#include "controls/fillrgn.h"
#include "uirig.h"

namespace {

constexpr argb BACKGROUND = 0xFF000080u;
constexpr argb FILL = 0xFF10C010u;
constexpr argb BORDER = 0xFFC01010u;

class SmallCtl : public uitest
{};

// A control beneath that takes presses and records what reaches it.
class gesturerec : public control
{
public:
    explicit gesturerec(control* pParent, const rect& r) : control(pParent, false) { SetRect(r); }
    uint32_t HandleGesture(gestureevent* pEvent) override
    {
        // The type is stored before any answer is given, so the list keeps the order in which
        // gestures arrived, and its front is the first one.
        m_vTypes.push_back(pEvent->uType);
        if (pEvent->uType == GESTURE_PRESS)
            pEvent->uFlags |= GESTURE_WANT_TAP;
        return 1;
    }
    std::vector<uint32_t> m_vTypes;
};

} // namespace

TEST_F(SmallCtl, BorderRectDrawsOutlineAndInside)
{
    uiscreen screen(40, 40, BACKGROUND);
    borderrect big(&screen.Root());
    big.SetRect({2, 2, 6, 5});
    big.SetFill(FILL);
    big.SetBorder(BORDER);
    borderrect one(&screen.Root());
    one.SetRect({20, 20, 1, 1});
    one.SetFill(FILL);
    one.SetBorder(BORDER);
    // No border colour is set here, as a control without width should paint neither outline nor
    // fill.
    borderrect none(&screen.Root());
    none.SetRect({30, 30, 0, 5});
    none.SetFill(FILL);
    screen.Render();
    const gfxdc& dc = screen.Surface().DC();
    // Rectangles are x, y, width, height: {2, 2, 6, 5} covers x 2 to 7 and y 2 to 6. The right
    // edge is therefore column 2 + 6 - 1 = 7, the bottom edge row 6, and the inside 4 x 3 starting
    // at (3, 3).
    EXPECT_TRUE(AreaIs(dc, {2, 2, 6, 1}, BORDER));
    EXPECT_TRUE(AreaIs(dc, {2, 6, 6, 1}, BORDER));
    EXPECT_TRUE(AreaIs(dc, {2, 2, 1, 5}, BORDER));
    EXPECT_TRUE(AreaIs(dc, {7, 2, 1, 5}, BORDER));
    EXPECT_TRUE(AreaIs(dc, {3, 3, 4, 3}, FILL));
    EXPECT_TRUE(PixelIs(dc, 8, 2, BACKGROUND));
    // 1 x 1: only the outline, no fill anywhere.
    EXPECT_TRUE(PixelIs(dc, 20, 20, BORDER));
    // The area runs from 18 to 39 both ways, which keeps clear of the large box, whose fill ends
    // at x 6.
    EXPECT_EQ(CountPixels(dc, {18, 18, 22, 22}, FILL), 0);
    // 0 wide: nothing at all.
    EXPECT_TRUE(AreaIs(dc, {28, 28, 12, 12}, BACKGROUND));
}

TEST_F(SmallCtl, BorderRectCopiesItsColours)
{
    // Copy, not blend: a half-transparent fill replaces the screen's pixels.
    uiscreen screen(10, 10, BACKGROUND);
    borderrect box(&screen.Root());
    box.SetRect({0, 0, 4, 4});
    box.SetFill(0x80400000u);
    screen.Render();
    EXPECT_TRUE(PixelIs(screen.Surface().DC(), 1, 1, 0x80400000u));
    // No border was set, so the outline pixel shows the default, opaque black.
    EXPECT_TRUE(PixelIs(screen.Surface().DC(), 0, 0, 0xFF000000u));
}

TEST_F(SmallCtl, FillRegionLeavesItsHoles)
{
    uiscreen screen(60, 60, BACKGROUND);
    fillrgn fill(&screen.Root());
    fill.SetRect({0, 0, 60, 60});
    rectrgn rgn;
    rgn.AddRect({10, 10, 30, 30});
    // The hole has to be cut after the area is added; subtracting from a still empty region would
    // remove nothing.
    rgn.SubtractRect({20, 20, 5, 5});
    fill.SetRegion(rgn);
    fill.SetColour(FILL, BLENDMODE_COPY);
    screen.Render();
    const gfxdc& dc = screen.Surface().DC();
    EXPECT_EQ(DrawnBounds(dc, BACKGROUND), (rect{10, 10, 30, 30}));
    // 900 pixels less the 25 of the hole leaves 875. The bounds above stay 30 x 30 because the
    // hole touches no edge.
    EXPECT_EQ(CountPixels(dc, {0, 0, 60, 60}, FILL), 30 * 30 - 5 * 5);
    EXPECT_TRUE(AreaIs(dc, {20, 20, 5, 5}, BACKGROUND));

    // The region is copied: changing the caller's one later changes nothing.
    rgn.Clear();
    EXPECT_FALSE(fill.GetRegion().IsEmpty());
}

TEST_F(SmallCtl, FillRegionBlendsAndAnEmptyOnePaintsNothing)
{
    uiscreen screen(30, 30, BACKGROUND);
    fillrgn empty(&screen.Root());
    empty.SetRect({0, 0, 30, 30});
    empty.SetColour(FILL, BLENDMODE_COPY);
    screen.Render();
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), {0, 0, 30, 30}, BACKGROUND));

    // Source-over with a transparent colour leaves the screen as it is.
    rectrgn rgn;
    rgn.SetRect({0, 0, 30, 30});
    empty.SetRegion(rgn);
    empty.SetColour(0x00000000u, BLENDMODE_OVER);
    screen.Render();
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), {0, 0, 30, 30}, BACKGROUND));
    // The colour's alpha is 0xFF, so source-over gives exactly FILL and the result can be compared
    // without rounding.
    empty.SetColour(FILL, BLENDMODE_OVER);
    screen.Render();
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), {0, 0, 30, 30}, FILL));
}

TEST_F(SmallCtl, ClickNetModesWithAScriptedFinger)
{
    enum action { TAP, HOLD };
    struct netcase {
        uint32_t uMode;
        action eAction;
        int32_t iClicks;
        bool bBeneathPressed; // the control beneath saw the press
    };
    // Press mode clicks for both actions and lets the press through. The two tap modes keep the
    // press to themselves and differ on a hold, which clicks in one of them. Modes 0 and 7 are no
    // known mode: no click, and the press goes through.
    const netcase aCases[] = {
        {CLICKNET_PRESS, TAP, 1, true},
        {CLICKNET_PRESS, HOLD, 1, true},
        {CLICKNET_TAP, TAP, 1, false},
        {CLICKNET_TAP, HOLD, 0, false},
        {CLICKNET_TAP_OR_HOLD, TAP, 1, false},
        {CLICKNET_TAP_OR_HOLD, HOLD, 1, false},
        {0, TAP, 0, true},
        {7, HOLD, 0, true},
    };
    for (const netcase& c : aCases) {
        // A new screen, parent and recorder for each case, so that clicks and gestures from one
        // row cannot count in the next.
        uiscreen screen(100, 100, BACKGROUND);
        noticestack parent(&screen.Root(), {0, 0, 100, 100});
        gesturerec beneath(&parent, {0, 0, 100, 100});
        clicknet net(&parent, 42);
        net.SetRect({10, 10, 50, 50});
        // Both controls cover the finger's point (20, 20), so the net must lie above for its mode
        // to decide whether the press gets through.
        net.SetZ(1);
        net.SetMode(c.uMode);
        uifinger finger(screen, m_clock);
        if (c.eAction == TAP)
            finger.Tap(20, 20);
        else
            finger.Hold(20, 20, 1500);
        EXPECT_EQ(parent.m_book.Count(CTLN_CLICK), c.iClicks) << "mode " << c.uMode << " action " << c.eAction;
        if (c.iClicks > 0) {
            const noticerec* pRec = parent.m_book.Last(CTLN_CLICK);
            EXPECT_EQ(pRec->pSender, &net);
            // The notice carries the id given to the constructor in uA.
            EXPECT_EQ(pRec->uA, 42u);
            EXPECT_EQ(pRec->uB, 0u);
        }
        // The empty check must come first, since front() on an empty vector is undefined.
        const bool bPressed = !beneath.m_vTypes.empty() && beneath.m_vTypes.front() == GESTURE_PRESS;
        EXPECT_EQ(bPressed, c.bBeneathPressed) << "mode " << c.uMode;
    }
}

TEST_F(SmallCtl, ClickNetAnswersOtherGesturesByMode)
{
    clicknet net(nullptr, 1);
    net.SetRect({0, 0, 10, 10});
    net.SetMode(CLICKNET_PRESS);
    EXPECT_EQ(SendGesture(&net, GESTURE_MOVE, 1, 1), 0u);
    net.SetMode(CLICKNET_TAP);
    EXPECT_EQ(SendGesture(&net, GESTURE_MOVE, 1, 1), 1u);
    EXPECT_EQ(SendGesture(&net, GESTURE_HOLD, 1, 1), 1u);
    // Built by hand because the flags written into the event are checked afterwards.
    gestureevent ev = MakeGesture(GESTURE_PRESS, 1, 1);
    EXPECT_EQ(net.HandleGesture(&ev), 1u);
    EXPECT_EQ(ev.uFlags, GESTURE_WANT_TAP);
    net.SetMode(CLICKNET_TAP_OR_HOLD);
    // Rebuilt so that the tap flag from the previous mode cannot remain and hide a missing one.
    ev = MakeGesture(GESTURE_PRESS, 1, 1);
    EXPECT_EQ(net.HandleGesture(&ev), 1u);
    EXPECT_EQ(ev.uFlags, GESTURE_WANT_TAP | GESTURE_WANT_HOLD);
    EXPECT_EQ(SendGesture(&net, GESTURE_RELEASE, 0, 0), 1u);
    EXPECT_FALSE(net.DrawsItself());
}
