/*
 * Exercises three widgets: the frame rate display, the rotary knob and the area selector. Time
 * comes from the fixture's fake clock, and gestures are either sent straight to a control or made
 * by a simulated finger on a screen. A noticestack parent records the notices a control sends, so
 * a test can check both the selection and how often a change was reported. Tests that need
 * pictures add TGA files first and load them together before they set up the control.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "controls/areactl.h"
#include "controls/framerate.h"
#include "controls/knob.h"
#include "gfx/bmpfonts.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "runtime/wstr.h"
#include "testutil.h"
#include "uirig.h"

namespace {

constexpr argb BACK = 0xFF000000u;
constexpr argb RED = 0xFFFF0000u;
constexpr argb BLUE = 0xFF0000FFu;
constexpr argb GREEN = 0xFF00FF00u;
constexpr float PI = 3.14159265f;

// A top-down 32-bit TGA whose pixels come from a function of (x, y).
std::vector<uint8_t> PixelTga(uint16_t uW, uint16_t uH, const std::function<uint32_t(int, int)>& fnPixel)
{
    tgaheader h;
    h.uWidth = uW;
    h.uHeight = uH;
    h.uDepth = 32;
    // In the TGA descriptor byte, 0x20 puts the first row at the top and the low bits give 8 alpha
    // bits. The loop below relies on this when it writes row 0 first.
    h.uDesc = 0x28;
    tgabuild b(h);
    for (int y = 0; y < uH; ++y) {
        for (int x = 0; x < uW; ++x) {
            b.Put32(fnPixel(x, y));
        }
    }
    return b.Bytes();
}

// Custom images 0..n-1 loaded from the given TGA files.
class WidgetImages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        images::CreateSets(1);
        stdoutcapture out;
        images::EndBatch();
    }
    // Only writes and registers the file; the picture can be used after Load(), which reads
    // everything added so far in one go.
    void Add(uint32_t uIdx, const std::vector<uint8_t>& vTga)
    {
        std::string sName = "w" + std::to_string(uIdx) + ".tga";
        m_env.Write(std::string(IMG_DIR_CUSTOM) + "/" + sName, vTga);
        images::AddNamed(IMGCAT_CUSTOM, uIdx, wstr(sName.c_str()).Str());
    }
    void Load()
    {
        stdoutcapture out;
        images::Reload(IMGCAT_CUSTOM);
    }
    imgtestenv m_env;
};

// ---- framerate ----

class FrameRate : public uitest
{};

TEST_F(FrameRate, SettlesAtTheTickRateAndPrintsEveryTenSeconds)
{
    framerate fr(nullptr, true);
    EXPECT_EQ(fr.GetRect(), (rect{0, 0, 50, 20}));
    EXPECT_EQ(fr.GetZ(), framerate::FRAMERATE_Z);
    EXPECT_FLOAT_EQ(fr.GetRate(), -1.0f);
    m_clock.Advance(40);
    fr.Tick();
    EXPECT_FLOAT_EQ(fr.GetRate(), 25.0f); // the first tick takes the instant rate
    m_clock.Advance(10);
    fr.Tick();
    EXPECT_FLOAT_EQ(fr.GetRate(), 32.5f); // 0.1 x 100 + 0.9 x 25
    stdoutcapture out;
    // The clock stands at 50 ms before the loop and 10030 ms after it. The 995th pass reaches
    // 10000 ms and prints; the last three must not print again.
    for (int i = 0; i < 998; ++i) {
        m_clock.Advance(10);
        fr.Tick();
    }
    // 10000 ms after construction: one line.
    EXPECT_EQ(out.Take(), "FR=100.0\r\n");
    EXPECT_NEAR(fr.GetRate(), 100.0f, 0.05f);
    m_clock.Advance(0);
    fr.Tick();
    // With the rate near 100, the new value is about 0.1 x 1000 + 0.9 x 100 = 190.
    EXPECT_GT(fr.GetRate(), 100.0f); // no time passed counts as 1000 frames a second
}

TEST_F(FrameRate, DrawsTheRateRightJustifiedInYellow)
{
    uiscreen screen(80, 30, BACK);
    framerate fr(&screen.Root(), true);
    m_clock.Advance(20);
    screen.Render(1); // ticks it once: 50 frames a second
    EXPECT_FLOAT_EQ(fr.GetRate(), 50.0f);
    rect rDrawn = DrawnBounds(screen.Surface().DC(), BACK);
    rect rText = TextBox(L"50.0", bmpfont43, BMPFONT_DRAW_R, 49, 0);
    // Inside the text's box, which ends at x 49.
    EXPECT_EQ(rText.x + rText.w, 49);
    EXPECT_GE(rDrawn.x, rText.x);
    EXPECT_LE(rDrawn.x + rDrawn.w, rText.x + rText.w);
    // Ink this close to the right end shows that the text is pushed to the right, not merely
    // inside the box.
    EXPECT_GT(rDrawn.x + rDrawn.w, 45);
    EXPECT_GT(CountPixels(screen.Surface().DC(), {0, 0, 50, 20}, 0xFFFFFF00u), 0);
}

// ---- knob ----

class Knob : public uitest
{
protected:
    // Four divisions: 0 to pi/2, to pi, to 3 pi/2 (locked), to nearly 2 pi.
    void Divide(knob& k)
    {
        // The end stays just short of 2 pi because end angles are stored modulo 2 pi: a full turn
        // would wrap to about 0 and sort to the front. The order of these calls does not matter,
        // as the knob sorts its divisions.
        k.SetDivision(3, false, 2 * PI - 0.01f);
        k.SetDivision(2, true, 1.5f * PI);
        k.SetDivision(1, false, PI);
        k.SetDivision(0, false, 0.5f * PI);
    }
    // A screen point at the angle and distance from (300, 300).
    static uint32_t Send(knob& k, uint32_t uType, float fAngle, float fDist)
    {
        return SendGesture(&k, uType, 300.0f + fDist * std::cos(fAngle), 300.0f + fDist * std::sin(fAngle));
    }
};

TEST_F(Knob, PositionSizeFollowsTheOuterRadiusAtTheScale)
{
    knob k(nullptr, 1, 2);
    k.SetPos(300, 200);
    // The outer radius starts at 100, so the side is 2 x 100 + 1 = 201 and the position is the
    // middle pixel.
    EXPECT_EQ(k.GetRect(), (rect{200, 100, 201, 201}));
    k.SetScale(0.333f); // ceil(33.3) = 34
    // The radius is rounded up to 34 before the size is taken: 2 x 34 + 1 = 69, starting at 300 -
    // 34 = 266.
    EXPECT_EQ(k.GetRect(), (rect{266, 166, 69, 69}));
    EXPECT_ASSERTION(k.SetScale(0.0f), "fScale>0.0f");
    EXPECT_ASSERTION(k.SetDivision(2, false, 1.0f), "uDivision<m_uDivCnt");
}

TEST_F(Knob, DivisionsAreKeptInAngleOrderAndOnlyEnabledOnesAreChosen)
{
    noticestack parent(nullptr);
    knob k(&parent, 7, 4);
    k.SetPos(300, 300);
    k.SetDivision(2, false, 2 * PI + 1.0f); // stored modulo 2 pi
    k.SetDivision(1, false, 0.5f);
    // Sorted by end angle; 0 (enabled from the start) and 3 (never set) at angle 0.
    EXPECT_EQ(k.GetDivRecord(0).uId, 0u);
    EXPECT_EQ(k.GetDivRecord(1).uId, 3u);
    EXPECT_EQ(k.GetDivRecord(1).byEnabled, 0);
    EXPECT_EQ(k.GetDivRecord(2).uId, 1u);
    EXPECT_EQ(k.GetDivRecord(3).uId, 2u);
    EXPECT_NEAR(k.GetDivRecord(3).fEndAngle, 1.0f, 1e-5f);

    // The press is accepted but selects nothing yet; the first move does. The angle 0.7 lies
    // between the ends 0.5 of division 1 and 1.0 of division 2, so it belongs to division 2.
    ASSERT_EQ(Send(k, GESTURE_PRESS, 0.7f, 50.0f), 1u);
    EXPECT_EQ(k.GetCurrent(), 0u);
    Send(k, GESTURE_MOVE, 0.7f, 50.0f);
    EXPECT_EQ(k.GetCurrent(), 2u);
    Send(k, GESTURE_MOVE, 3.0f, 50.0f); // past every enabled division: kept
    EXPECT_EQ(k.GetCurrent(), 2u);
    k.SetCurrent(3); // not enabled
    EXPECT_EQ(k.GetCurrent(), 2u);
}

TEST_F(Knob, TurningSelectsUnlockedDivisionsAndReportsTheChange)
{
    noticestack parent(nullptr);
    knob k(&parent, 7, 4);
    k.SetPos(300, 300);
    Divide(k);
    // The rows run in order on one knob, so each starts from the selection the row before left. By
    // angle, 2.0 falls in division 1 (pi/2 to pi), 4.0 in the locked division 2 and 5.5 in
    // division 3.
    struct step {
        uint32_t uType;
        float fAngle;
        float fDist;
        uint32_t uHandled;
        uint32_t uCurrent;
    } aSteps[] = {
        {GESTURE_PRESS, 0.2f, 150.0f, 0, 0}, // outside the outer radius
        {GESTURE_PRESS, 4.0f, 50.0f, 0, 0},  // on the locked division
        {GESTURE_PRESS, 2.0f, 50.0f, 1, 0},  {GESTURE_MOVE, 2.0f, 50.0f, 1, 1},
        {GESTURE_DRAG, 4.0f, 60.0f, 1, 1}, // over the locked one: kept
        {GESTURE_DRAG, 5.5f, 60.0f, 1, 3},   {GESTURE_RELEASE, 0.0f, 0.0f, 1, 3},
    };
    for (const step& s : aSteps) {
        EXPECT_EQ(Send(k, s.uType, s.fAngle, s.fDist), s.uHandled) << s.uType << " at " << s.fAngle;
        EXPECT_EQ(k.GetCurrent(), s.uCurrent) << s.uType << " at " << s.fAngle;
    }
    // The whole turn gives a single notice, although the selection passed through division 1 on
    // the way.
    ASSERT_EQ(parent.m_book.Count(CTLN_CLICK), 1);
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->uA, 7u);
    // The low 16 bits carry the new division and the high 16 bits the one selected when the touch
    // began, here 0 and not the intermediate 1.
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->uB, 3u + 65536u * 0u);

    // A touch that ends where it began reports nothing.
    parent.m_book.Clear();
    Send(k, GESTURE_PRESS, 5.0f, 50.0f);
    Send(k, GESTURE_TAP, 5.0f, 50.0f);
    Send(k, GESTURE_RELEASE, 0.0f, 0.0f);
    EXPECT_EQ(parent.m_book.Count(CTLN_CLICK), 0);
}

TEST_F(Knob, TapOnTheCentreStepsToTheNextSelectableDivision)
{
    uiscreen screen(600, 600, BACK);
    noticestack parent(&screen.Root(), {0, 0, 600, 600});
    knob k(&parent, 7, 4);
    // With an inner radius of 20, both taps below, 5 and 4 pixels from the centre, land on the
    // middle part.
    k.SetRadii(20, 100);
    k.SetPos(300, 300);
    Divide(k);
    k.SetCurrent(1);
    uifinger finger(screen, m_clock);
    finger.Tap(305, 300);
    // 1 -> 2 is locked -> 3.
    EXPECT_EQ(k.GetCurrent(), 3u);
    ASSERT_EQ(parent.m_book.Count(CTLN_CLICK), 1);
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->uB, 3u + 65536u * 1u);
    finger.Tap(300, 296);
    EXPECT_EQ(k.GetCurrent(), 0u); // round the circle
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->uB, 0u + 65536u * 3u);
}

// ---- images: knob and area selector ----

class WidgetsDrawn : public WidgetImages
{};

TEST_F(WidgetsDrawn, KnobShowsTheCurrentDivisionsImageAtItsCentre)
{
    Add(0, FlatTga(6, 4, GREEN));
    Add(1, FlatTga(2, 2, BLUE));
    Load();
    uiscreen screen(260, 260, BACK);
    knob k(&screen.Root(), 1, 2);
    k.SetPos(130, 130);
    k.SetDivision(1, false, 1.0f);
    k.SetDivisionImage(0, IMGCAT_CUSTOM, 0);
    k.SetDivisionImage(1, IMGCAT_CUSTOM, 1);
    screen.Render(1);
    // Division 0 is current from the start, so its 6 x 4 image appears at 130 - 3 = 127 and 130 -
    // 2 = 128, and nothing of the other image is drawn.
    EXPECT_EQ(DrawnBounds(screen.Surface().DC(), BACK), (rect{127, 128, 6, 4}));
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), {127, 128, 6, 4}, GREEN));
}

class AreaCtl : public WidgetImages
{
protected:
    // The base set-up has to run first, since it creates the image sets that Add() registers into.
    void SetUp() override
    {
        WidgetImages::SetUp();
        Add(0, FlatTga(10, 6, RED));
        Add(1, FlatTga(8, 8, BLUE));
        // Area 0 is hit on the left half; area 1 on the right half at the
        // threshold alpha, except the two bottom rows just below it.
        Add(2, PixelTga(10, 10, [](int x, int) { return x < 5 ? 0xFFFFFFFFu : 0u; }));
        Add(3, PixelTga(10, 10, [](int x, int y) { return x < 5 ? 0u : (y >= 8 ? 0xDF000000u : 0xE0000000u); }));
        Load();
    }
    // Each area takes the picture to draw first, then the hit image that decides which touches
    // belong to it.
    void Fill(areactl& a)
    {
        a.SetArea(0, IMGCAT_CUSTOM, 0, IMGCAT_CUSTOM, 2);
        a.SetArea(1, IMGCAT_CUSTOM, 1, IMGCAT_CUSTOM, 3);
    }
};

TEST_F(AreaCtl, SizeIsTheOddUnionOfAllImagesAroundTheCentre)
{
    areactl a(nullptr, 5, 2);
    Fill(a);
    a.SetPos(100, 50);
    // The largest extent is the 10 x 10 of the hit images. Half of it is 5 on each side of the
    // centre pixel, which gives 11 pixels from 95 and 45; at scale 2 the half is 10 and the side
    // 21.
    EXPECT_EQ(a.GetRect(), (rect{95, 45, 11, 11}));
    a.SetScale(2.0f);
    EXPECT_EQ(a.GetRect(), (rect{90, 40, 21, 21}));
    EXPECT_ASSERTION(a.SetArea(2, 0, 0, 0, 0), "uArea<m_uAreaCnt");
    EXPECT_ASSERTION(a.SetCurrent(2), "uArea<m_uAreaCnt");
}

TEST_F(AreaCtl, DrawsTheCurrentPictureCentred)
{
    uiscreen screen(200, 100, BACK);
    areactl a(&screen.Root(), 5, 2);
    Fill(a);
    a.SetPos(100, 50);
    screen.Render(1);
    // The drawn picture is centred by its own size, not the control's: 100 - 5 = 95 and 50 - 3 =
    // 47.
    EXPECT_EQ(DrawnBounds(screen.Surface().DC(), BACK), (rect{95, 47, 10, 6}));
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), {95, 47, 10, 6}, RED));
    a.SetCurrent(1);
    EXPECT_TRUE(a.IsDirty());
    screen.Render(1);
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), {96, 46, 8, 8}, BLUE));
    EXPECT_TRUE(PixelIs(screen.Surface().DC(), 95, 46, BACK));
}

TEST_F(AreaCtl, HitImagesChooseTheAreaAndAChangeIsReported)
{
    // The parent away from the screen origin: points go through it.
    noticestack top(nullptr, {0, 0, 1000, 1000});
    noticestack parent(&top, {40, 30, 300, 300});
    areactl a(&parent, 5, 2);
    Fill(a);
    a.SetPos(100, 50);                                            // centre at screen (140, 80)
    // The hit images cover screen x 135 to 144 and y 75 to 84, so this point is column 8, row 9,
    // one of the two rows just below the threshold.
    EXPECT_EQ(SendGesture(&a, GESTURE_PRESS, 143.0f, 84.0f), 0u); // alpha 0xDF: no hit
    EXPECT_EQ(SendGesture(&a, GESTURE_PRESS, 160.0f, 80.0f), 0u); // outside every image
    // The event is built by hand because the control writes its wishes for tap and hold into the
    // flags, which are read afterwards.
    gestureevent ev = MakeGesture(GESTURE_PRESS, 137.0f, 80.0f, 0, &a);
    ASSERT_EQ(a.HandleGesture(&ev), 1u);
    EXPECT_EQ(ev.uFlags, GESTURE_WANT_TAP | GESTURE_WANT_HOLD);
    EXPECT_EQ(a.GetCurrent(), 0u);
    SendGesture(&a, GESTURE_MOVE, 143.0f, 80.0f); // alpha 0xE0: area 1
    EXPECT_EQ(a.GetCurrent(), 1u);
    // One pixel below the last row of the hit images.
    SendGesture(&a, GESTURE_MOVE, 143.0f, 85.0f); // no hit: kept
    EXPECT_EQ(a.GetCurrent(), 1u);
    SendGesture(&a, GESTURE_RELEASE, 0.0f, 0.0f);
    ASSERT_EQ(parent.m_book.Count(CTLN_CLICK), 1);
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->uA, 5u);
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->uB, 1u + 65536u * 0u);

    parent.m_book.Clear();
    // Area 1 is already selected, so this touch changes nothing and its release must stay silent.
    SendGesture(&a, GESTURE_PRESS, 143.0f, 80.0f);
    SendGesture(&a, GESTURE_TAP, 143.0f, 80.0f);
    SendGesture(&a, GESTURE_RELEASE, 0.0f, 0.0f);
    EXPECT_EQ(parent.m_book.Count(CTLN_CLICK), 0);
}

} // namespace
