/*
 * Checks a scrollbar's arithmetic, its notices to the parent, its gesture handling and its pixels.
 * The first four tests work on a bar with no screen, calling it or handing it gestures directly,
 * and read the results from its getters and from the notices its parent records. The last two put
 * a bar on a rendered screen, one driven by a simulated finger and one compared by pixel areas.
 * Most cases share a range of 110 with 10 visible on a 200-pixel track, so positions run from 0 to
 * 100 and the 50-pixel thumb moves 1.5 pixels per position.
 */
#include "cmnctl/palette.h"
#include "cmnctl/scrollbar.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

constexpr argb BACKGROUND = 0xFF000040u;
// Cells of 50 and a spacing of 1: a bar 302 long has a 200-pixel track
// starting 51 pixels in.
constexpr int32_t TRACK_AT = 51;

// The parent is declared before the bar, so the bar is destroyed first, while its parent still
// exists.
class ScrollBar : public uitest
{
protected:
    // A horizontal bar of the given length at (0, 0) of a recording parent.
    scrollbar& MakeBar(int32_t iLength = 302)
    {
        // Replaces the previous bar, so a reference from an earlier MakeBar call must not be used
        // afterwards. The 5 is the id that the notices carry back in uA.
        m_pBar.reset(new scrollbar(nullptr, 0, &m_parent, 5));
        m_pBar->SetRect({0, 0, iLength, 50});
        return *m_pBar;
    }
    // Takes a distance from the start of the track, not from the bar's edge; a negative one lands
    // before the track, so -5 is x = 46.
    uint32_t Tap(int32_t iTrackX) { return SendGesture(m_pBar.get(), GESTURE_TAP, float(TRACK_AT + iTrackX), 20.0f); }

    noticestack m_parent{nullptr, {0, 0, 1000, 400}};
    std::unique_ptr<scrollbar> m_pBar;
};

} // namespace

TEST_F(ScrollBar, ThumbGeometry)
{
    struct thumbcase {
        int32_t iLength;
        uint32_t uTotal;
        uint32_t uVisible;
        bool bFixed;
        bool bThumb;
        uint32_t uThumbLen;
        float fScale;
    };
    // The scale is free track over free range. With 60 visible, the proportional thumb is 200 * 60
    // / 110, rounded up to 110, and the scale stays at 200 / 110; a fixed one-cell thumb gives
    // (200 - 50) / (110 - 60) = 3. At length 151 the track is 49 pixels, one too few for a thumb.
    const thumbcase aCases[] = {
        // A proportional thumb would be 19 pixels: one cell instead.
        {302, 110, 10, false, true, 50, 1.5f},
        {302, 110, 60, false, true, 110, 200.0f / 110.0f},
        {302, 110, 60, true, true, 50, 3.0f},
        {302, 100, 100, false, false, 0, 0.0f},
        {151, 110, 10, false, false, 0, 0.0f},
        // The one-cell thumb fills the track.
        {152, 110, 10, true, true, 50, 0.0f},
    };
    for (const thumbcase& c : aCases) {
        scrollbar& bar = MakeBar(c.iLength);
        bar.SetRange(c.uTotal, c.uVisible, c.bFixed);
        EXPECT_EQ(bar.HasThumb(), c.bThumb) << "length " << c.iLength << " visible " << c.uVisible;
        if (c.bThumb) {
            EXPECT_EQ(bar.GetThumbLength(), c.uThumbLen) << "length " << c.iLength << " visible " << c.uVisible;
            EXPECT_FLOAT_EQ(bar.GetScale(), c.fScale) << "length " << c.iLength << " visible " << c.uVisible;
        }
    }

    scrollbar& bar = MakeBar();
    bar.SetRange(110, 10);
    struct startcase {
        uint32_t uPos;
        int32_t iStart;
    };
    // The start is the position times 1.5 with the fraction dropped: 99 gives 148.5, so 148.
    for (const startcase& c : {startcase{0, 0}, startcase{50, 75}, startcase{99, 148}, startcase{100, 150}}) {
        bar.SetPos(c.uPos);
        EXPECT_EQ(bar.GetThumbStart(), c.iStart) << "position " << c.uPos;
    }
}

TEST_F(ScrollBar, ArrowsAndTrackTapsStep)
{
    scrollbar& bar = MakeBar();
    bar.SetRange(110, 10);
    bar.SetLineStep(50);
    bar.SetPos(95);
    m_parent.m_book.Clear();
    // Stands in for a click on the arrow, bubbling from the button to the bar. A step of 50 from
    // 95 would reach 145 and stops at 100, the last position, which also disables that arrow.
    control::Broadcast(&bar, BCAST_BUBBLE, &bar.IncButton(), CTLN_CLICK, SCROLLBAR_INC_ID, 0);
    EXPECT_EQ(bar.GetPos(), 100u);
    EXPECT_EQ(bar.IncButton().GetState(), MENUBTN_DISABLED);
    EXPECT_EQ(bar.DecButton().GetState(), MENUBTN_NORMAL);
    ASSERT_NE(m_parent.m_book.Last(CTLN_SCROLL_POS), nullptr);
    EXPECT_EQ(m_parent.m_book.Last(CTLN_SCROLL_POS)->uB, 100u);
    EXPECT_EQ(m_parent.m_book.Last(CTLN_SCROLL_POS)->uA, 5u);
    bar.SetPos(30);
    control::Broadcast(&bar, BCAST_BUBBLE, &bar.DecButton(), CTLN_CLICK, SCROLLBAR_DEC_ID, 0);
    EXPECT_EQ(bar.GetPos(), 0u);
    EXPECT_EQ(bar.DecButton().GetState(), MENUBTN_DISABLED);

    // A page is 10 (overlap 0): taps before and after the thumb.
    struct tapcase {
        uint32_t uFrom;
        bool bAfter;
        uint32_t uTo;
        bool bNotice;
    };
    // Stepping from 5 or 95 is cut short at the end of the range. From 0 there is nowhere to go,
    // so the tap is still handled but sends no notice.
    const tapcase aTaps[] = {
        {5, false, 0, true},  {0, false, 0, false},  {50, false, 40, true},
        {50, true, 60, true}, {95, true, 100, true}, {89, true, 99, true},
    };
    for (const tapcase& c : aTaps) {
        bar.SetPos(c.uFrom);
        // Read after SetPos because the tap is aimed relative to the thumb: 5 pixels before its
        // start, or 55 after it, which is 5 past the end of the 50-pixel thumb.
        const int32_t iStart = bar.GetThumbStart();
        m_parent.m_book.Clear();
        EXPECT_EQ(Tap(c.bAfter ? iStart + 55 : iStart - 5), 1u);
        EXPECT_EQ(bar.GetPos(), c.uTo) << "from " << c.uFrom;
        EXPECT_EQ(m_parent.m_book.Count(CTLN_SCROLL_POS), c.bNotice ? 1 : 0) << "from " << c.uFrom;
    }
    // A tap on the thumb does nothing; outside the track a press is refused.
    bar.SetPos(50);
    m_parent.m_book.Clear();
    Tap(bar.GetThumbStart() + 10);
    EXPECT_EQ(bar.GetPos(), 50u);
    EXPECT_TRUE(m_parent.m_book.vNotices.empty());
    EXPECT_EQ(SendGesture(&bar, GESTURE_PRESS, 20.0f, 20.0f), 0u);
}

TEST_F(ScrollBar, OverlapAndNothingToScroll)
{
    scrollbar& bar = MakeBar();
    bar.SetRange(110, 10);
    // The overlap is held between 0 and 0.9, so a page of 10 still moves by 1 at the upper limit.
    // An overlap of 0.1 leaves a step of 9.
    bar.SetOverlap(1.5f);
    EXPECT_FLOAT_EQ(bar.GetOverlap(), 0.9f);
    EXPECT_EQ(bar.GetPageStep(), 1u);
    bar.SetOverlap(-1.0f);
    EXPECT_FLOAT_EQ(bar.GetOverlap(), 0.0f);
    bar.SetOverlap(0.1f);
    EXPECT_EQ(bar.GetPageStep(), 9u);

    bar.SetPos(40);
    // With everything visible the last position is 0, so the old position of 40 is pulled back and
    // both arrows go off.
    bar.SetRange(100, 100, false);
    EXPECT_EQ(bar.GetPos(), 0u);
    EXPECT_FALSE(bar.HasThumb());
    EXPECT_EQ(bar.DecButton().GetState(), MENUBTN_DISABLED);
    EXPECT_EQ(bar.IncButton().GetState(), MENUBTN_DISABLED);
    m_parent.m_book.Clear();
    bar.SetPos(5);
    EXPECT_EQ(bar.GetPos(), 0u);
    EXPECT_TRUE(m_parent.m_book.vNotices.empty());
}

TEST_F(ScrollBar, DraggingTheThumbStopsAtTheEnd)
{
    scrollbar& bar = MakeBar();
    bar.SetRange(110, 10);
    gestureevent ev = MakeGesture(GESTURE_PRESS, float(TRACK_AT + 10), 20.0f, 0, &bar);
    ASSERT_EQ(bar.HandleGesture(&ev), 1u);
    EXPECT_EQ(ev.uFlags, GESTURE_WANT_HOLD);
    // Reuses the one event, so the y coordinate and whatever the bar left in the other fields
    // carry on from step to step.
    const auto Step = [&](uint32_t uType, float fX) {
        ev.uType = uType;
        ev.fX = fX;
        return bar.HandleGesture(&ev);
    };
    EXPECT_EQ(Step(GESTURE_HOLD, float(TRACK_AT + 10)), 1u);
    // 75 pixels on at 1.5 pixels a step.
    EXPECT_EQ(Step(GESTURE_DRAG, float(TRACK_AT + 85)), 1u);
    EXPECT_EQ(bar.GetPos(), 50u);
    EXPECT_EQ(Step(GESTURE_DRAG, 900.0f), 1u);
    // Already at 100, so this drag is handled without a notice: five drags give four
    // CTLN_SCROLL_DRAG codes below.
    EXPECT_EQ(Step(GESTURE_DRAG, 950.0f), 1u);
    EXPECT_EQ(bar.GetPos(), 100u);
    // Far before the track: 0, never a negative position.
    EXPECT_EQ(Step(GESTURE_DRAG, -500.0f), 1u);
    EXPECT_EQ(bar.GetPos(), 0u);
    EXPECT_EQ(Step(GESTURE_DRAG, 900.0f), 1u);
    // The release's own x of 0 does not move the thumb; the position from the last drag stands and
    // is reported once in CTLN_SCROLL_POS.
    EXPECT_EQ(Step(GESTURE_RELEASE, 0.0f), 1u);
    EXPECT_EQ(m_parent.m_book.Codes(),
              (std::vector<uint32_t>{CTLN_SCROLL_GRAB, CTLN_SCROLL_DRAG, CTLN_SCROLL_DRAG, CTLN_SCROLL_DRAG,
                                     CTLN_SCROLL_DRAG, CTLN_SCROLL_RELEASE, CTLN_SCROLL_POS}));
    EXPECT_EQ(m_parent.m_book.Last(CTLN_SCROLL_POS)->uB, 100u);
    EXPECT_EQ(bar.IncButton().GetState(), MENUBTN_DISABLED);

    // A thumb filling its track has a zero scale: dragging leaves the position.
    scrollbar& tight = MakeBar(152);
    tight.SetRange(110, 10, true);
    // Built afresh because MakeBar has destroyed the bar the old event was made for.
    ev = MakeGesture(GESTURE_PRESS, float(TRACK_AT + 10), 20.0f, 0, &tight);
    ASSERT_EQ(tight.HandleGesture(&ev), 1u);
    ev.uType = GESTURE_DRAG;
    ev.fX = 140.0f;
    EXPECT_EQ(tight.HandleGesture(&ev), 1u);
    EXPECT_EQ(tight.GetPos(), 0u);
}

TEST_F(ScrollBar, ScriptedDragThroughTheGestureManager)
{
    uiscreen screen(400, 100, BACKGROUND);
    noticestack parent(&screen.Root(), {0, 0, 400, 100});
    scrollbar bar(nullptr, 0, &parent, 3);
    bar.SetRect({0, 0, 302, 50});
    bar.SetRange(110, 10);
    screen.Render();
    uifinger finger(screen, m_clock);
    finger.Down(TRACK_AT + 10, 20);
    // Gives the press time to become a hold before the finger moves.
    finger.Wait(1500);
    finger.MoveTo(TRACK_AT + 40, 20);
    finger.MoveTo(TRACK_AT + 85, 20);
    finger.Up();
    const std::vector<uint32_t> vCodes = parent.m_book.Codes();
    // Grab, at least one drag, release and position. The number of drags is left open, so only the
    // ends of the list are compared; this check also keeps the indexing below in bounds.
    ASSERT_GE(vCodes.size(), 4u);
    EXPECT_EQ(vCodes.front(), CTLN_SCROLL_GRAB);
    EXPECT_EQ(vCodes[vCodes.size() - 2], CTLN_SCROLL_RELEASE);
    EXPECT_EQ(vCodes.back(), CTLN_SCROLL_POS);
    EXPECT_EQ(bar.GetPos(), 50u);

    // The arrows take their own taps: one line step each.
    parent.m_book.Clear();
    finger.Tap(290, 20);
    EXPECT_EQ(bar.GetPos(), 51u);
    finger.Tap(10, 20);
    finger.Tap(10, 20);
    EXPECT_EQ(bar.GetPos(), 49u);
    EXPECT_EQ(parent.m_book.Count(CTLN_SCROLL_POS), 3);
    // The bar uses up its buttons' clicks; the parent sees only the resulting positions.
    EXPECT_EQ(parent.m_book.Count(CTLN_CLICK), 0);
}

TEST_F(ScrollBar, TrackAndThumbPixels)
{
    uiscreen screen(400, 100, BACKGROUND);
    noticestack parent(&screen.Root(), {0, 0, 400, 100});
    scrollbar bar(nullptr, 0, &parent, 3);
    bar.SetRect({0, 0, 302, 50});
    bar.SetRange(110, 10);
    bar.SetPos(50);
    screen.Render();
    const gfxdc& dc = screen.Surface().DC();
    // Track from 50 to 251, thumb 75 pixels into it (after the spacing).
    EXPECT_TRUE(AreaIs(dc, {50, 0, 76, 50}, PALETTE_SCROLL_TRACK));
    EXPECT_TRUE(AreaIs(dc, {126, 0, 50, 50}, PALETTE_SCROLL_THUMB));
    EXPECT_TRUE(AreaIs(dc, {176, 0, 76, 50}, PALETTE_SCROLL_TRACK));
    EXPECT_TRUE(PixelIs(dc, 302, 10, BACKGROUND));

    // The same bar laid from right to left runs backwards.
    bar.SetLine({301, 0}, {0, 0}, false);
    EXPECT_TRUE(bar.IsReversed());
    bar.SetPos(0);
    screen.Render();
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), {201, 0, 50, 50}, PALETTE_SCROLL_THUMB));
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), {50, 0, 151, 50}, PALETTE_SCROLL_TRACK));
    EXPECT_EQ(bar.IncButton().GetRect().x, 0);
    EXPECT_EQ(bar.DecButton().GetRect().x, 252);
}
