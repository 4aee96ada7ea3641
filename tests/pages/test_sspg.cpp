/*
 * Drives the screensaver page through pages and frames on a fake clock. The tests check where
 * slides are placed and for how long, that the rest of the page is a transparent hole for the
 * video, how a key or touch lowers the overlay, and when sleep follows. The last test attaches a
 * video peer and reads the window and mode requests. The fixture writes flat one-colour slides, so
 * that slide pixels are easy to tell from the hole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "idlerig.h"
#include "linux/keystroke.h"
#include "pages/pages.h"
#include "pages/sspg.h"
#include "pages/videostate.h"
#include "services/videoclient.h"
#include "videopeer.h"

namespace {

constexpr argb SLIDE_COLOUR = 0xFF2040A0u;
constexpr argb BACKGROUND = 0xFFFFFFFFu;

class sspgtest : public idlerig
{
protected:
    sspg& Page() { return *static_cast<sspg*>(pages::GetScreensaverPage()->GetControl(PAGES_SCREEN)); }
    void Slide(const std::string& sName, uint16_t uW, uint16_t uH)
    {
        m_env.Write(std::string(IMG_DIR_SS) + "/" + sName, FlatTga(uW, uH, SLIDE_COLOUR));
    }
};

// The same rig with automatic sleep switched on after 10000 ms.
class sspgsleeptest : public sspgtest
{
protected:
    std::string Settings() const override
    {
        return "<modes><autosleep/></modes><timing><autosleep>10000</autosleep></timing>";
    }
};

} // namespace

// The image library takes at most the screen's pixels, so the slides wider
// or taller than the screen are so in one direction. The folder's order is
// the file system's.
TEST_F(sspgtest, SlidesAreCentredAtTheirOwnSizeForFifteenSeconds)
{
    Slide("a.tga", 1200, 600);
    Slide("b.tga", 1025, 10);
    Slide("c.tga", 600, 900);
    // Each offset is half the difference to 1024 by 768: (1024 - 1200) / 2 = -88 and (768 - 900) /
    // 2 = -66. For width 1025 the half pixel is cut off towards zero, which gives 0.
    const std::vector<rect> CENTRED = {{-88, 84, 1200, 600}, {0, 379, 1025, 10}, {212, -66, 600, 900}};
    pages::ShowScreensaver(true);
    ASSERT_EQ(Shown(), "screensaver");
    Frame();
    std::vector<rect> vSeen;
    for (int i = 0; i < 3; ++i) {
        rect rSlide = Page().GetSlide().GetRect();
        vSeen.push_back(rSlide);
        // One millisecond short of the slide's time the picture must not have changed; the next
        // millisecond brings the next slide.
        m_clock.Advance(sspg::SLIDE_MS - 1);
        Frame(0);
        EXPECT_EQ(Page().GetSlide().GetRect(), rSlide);
        Frame(1);
        EXPECT_NE(Page().GetSlide().GetRect(), rSlide);
    }
    std::sort(vSeen.begin(), vSeen.end(), [](const rect& a, const rect& b) { return a.x < b.x; });
    EXPECT_EQ(vSeen, (std::vector<rect>{CENTRED[0], CENTRED[1], CENTRED[2]}));

    // Lowering and raising the overlay keeps the slide's time.
    rect rSlide = Page().GetSlide().GetRect();
    pages::ShowScreensaver(false);
    m_clock.Advance(sspg::SLIDE_MS / 2);
    pages::ShowScreensaver(true);
    Frame(0);
    EXPECT_EQ(Page().GetSlide().GetRect(), rSlide);
    // The half spent with the overlay lowered counts, so the second half completes the slide's
    // time.
    Frame(sspg::SLIDE_MS / 2);
    EXPECT_NE(Page().GetSlide().GetRect(), rSlide);
}

TEST_F(sspgtest, TheHoleIsTransparentWhereNoSlideCovers)
{
    Slide("small.tga", 100, 50);
    pages::ShowScreensaver(true);
    Frame();
    EXPECT_EQ(Page().GetSlide().GetRect(), (rect{462, 359, 100, 50}));
    uiscreen screen(1024, 768, BACKGROUND);
    // Borrows the page as the root of a second screen with a white background. Pixels of value 0
    // then prove that the page cleared them itself. The screen's own root is put back before the
    // screen is destroyed.
    screen.Set().SetRoot(&Page());
    screen.Render();
    const gfxdc_sw& dc = screen.Surface().DC();
    EXPECT_TRUE(PixelIs(dc, 500, 380, SLIDE_COLOUR));
    for (const rect& r : {rect{0, 0, 1024, 359}, rect{0, 409, 1024, 359}, rect{0, 359, 462, 50}}) {
        EXPECT_TRUE(AreaIs(dc, r, 0)) << r;
    }
    screen.Set().SetRoot(&screen.Root());
}

TEST_F(sspgtest, WithoutSlidesOnlyTheHoleRemains)
{
    pages::ShowScreensaver(true);
    Frame();
    uiscreen screen(1024, 768, BACKGROUND);
    screen.Set().SetRoot(&Page());
    screen.Render();
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), rect{0, 0, 1024, 300}, 0));
    screen.Set().SetRoot(&screen.Root());
}

TEST_F(sspgtest, AKeyHeldWhenTheOverlayRisesLowersItOnTheFirstTick)
{
    HoldKey(true);
    Frames(100);
    pages::ShowScreensaver(true);
    ASSERT_EQ(Shown(), "screensaver");
    Frame();
    EXPECT_EQ(Shown(), "main");
    // The key is used up by the waking, so the main page does not receive it.
    EXPECT_EQ(keystroke::GetKey(), 0u);
    HoldKey(false);
}

TEST_F(sspgsleeptest, ASleepDelayShorterThanTheIdleTimeSleepsAtOnce)
{
    // The idle time of 60 s already exceeds the 10 s delay, so the first frame goes to sleep.
    m_clock.Advance(60000);
    pages::ShowScreensaver(true);
    Frame();
    EXPECT_EQ(Shown(), "sleep");
}

TEST_F(sspgsleeptest, SleepFollowsTheScreensaverAfterTheDelay)
{
    pages::ResetIdle();
    pages::ShowScreensaver(true);
    Frames(9984);
    EXPECT_EQ(Shown(), "screensaver");
    // 9984 ms lie just below the delay of 10000, and 9984 + 32 = 10016 just above it.
    Frames(32);
    EXPECT_EQ(Shown(), "sleep");
}

TEST_F(sspgtest, TheWakingTouchReachesNothingBelow)
{
    pages::ShowScreensaver(true);
    Frame();
    Down(500, 400);
    EXPECT_EQ(Shown(), "main");
    Frames(600); // held: a hold, then drags
    m_touch.m_iX = 700;
    Frames(100);
    Up();
    Frames(100);
    EXPECT_EQ(MainGestures(), 0u);
    // The next touch is the main page's.
    Tap(500, 400);
    EXPECT_GT(MainGestures(), 0u);
}

TEST_F(sspgtest, RaisingPlaysInTheFullWindowAndATouchPauses)
{
    videopeer peer;
    videoclient::Init();
    ASSERT_TRUE(peer.Connect());
    // Takes the requests of the first connection, so that the lists below begin with the
    // screensaver's own.
    peer.Passes(4);
    pages::ShowScreensaver(true);
    Frame();
    EXPECT_EQ(peer.Passes(3), std::vector<std::string>({"window 10000x10000+0+0 r1", "mode 1", ""}));
    Tap(10, 10);
    EXPECT_EQ(peer.Passes(2), std::vector<std::string>({"mode 2", ""}));
    // Raised again: no second window, play again.
    pages::ShowScreensaver(true);
    Frame();
    EXPECT_EQ(peer.Passes(2), std::vector<std::string>({"mode 1", ""}));
    videoclient::Close();
    video::OnDisconnect();
}
