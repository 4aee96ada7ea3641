// The run command's dispenser left alone, with its shortest idle delays:
// the screensaver rises with its slides over the video service's video, a
// touch brings the customer screen back and pauses the video; the sleep
// turns the lights off and a touch wakes the dispenser. The data-logging
// service hears each mode. Started locked, it shows the black locked page
// until the lock passcode is typed on its pad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simrun.h"

namespace {

// The open pad lights a good part of the screen.
constexpr uint32_t PAD_MIN_PERMILLE = 50;
constexpr unsigned SHOWN_BOUND_MS = 20000;
// The short delays are 10 s to the screensaver and 20 s to the sleep,
// counted from the last touch.
constexpr unsigned SCREENSAVER_BOUND_MS = 25000;
constexpr unsigned SLEEP_BOUND_MS = 35000;

constexpr int32_t BANNER_X = 384;
constexpr int32_t BANNER_Y = 970;

// Slides are centred on the screen; the corners stay open to the video.
constexpr int32_t SLIDE_X = 384;
constexpr int32_t SLIDE_Y = 511;
const char* const SLIDES[] = {"root/var/kelvro/ss/slide_sun.png", "root/var/kelvro/ss/slide_sea.png",
                              "root/var/kelvro/ss/slide_ice.png"};
constexpr uint32_t HOLE_X = 20;
constexpr uint32_t HOLE_ROW = 20;
constexpr uint32_t SLIDE_ROW = 512;

// The video the screensaver asks for covers the whole screen.
const char* const FULL_WINDOW = "disp-width=10000\ndisp-height=10000\n";
const char* const PAUSED = "PLAYING to PAUSED";
const char* const LIGHTS[] = {"backlight", "nozzle", "auxtsbacklight"};
const char* const LIGHT_OFF = "0";
const char* const LIGHT_ON = "100";

class runidle : public simrun
{
protected:
    // A touch well away from every button of the customer screen.
    void TapEmpty() { Touch({"tap", "740", "300"}); }
    bool ShowsMainScreen(const char* szName)
    {
        rgbpicture screen;
        return MainScreen(screen, szName);
    }
    bool ShowsSlide(const rgbpicture& screen)
    {
        for (const char* szSlide : SLIDES)
            if (Shows(screen, SLIDE_X, SLIDE_Y, szSlide))
                return true;
        return false;
    }
    std::string Light(const char* szName) const
    {
        return ReadFileBytes(m_dir.File(std::string("root/sys/class/pwm/") + szName));
    }
    // The stand-in PWM files keep every value written, one after the other;
    // here the lights are only ever fully on or off, so the writes read
    // back without doubt. Empty when the file holds something else.
    static std::string LastValue(const std::string& sWrites)
    {
        std::string sLast;
        for (size_t u = 0; u < sWrites.size(); u += sLast.size()) {
            sLast = sWrites.compare(u, 3, LIGHT_ON) == 0    ? LIGHT_ON
                    : sWrites.compare(u, 1, LIGHT_OFF) == 0 ? LIGHT_OFF
                                                            : "";
            if (sLast.empty())
                return "";
        }
        return sLast;
    }
    bool LightsAre(const char* szValue, unsigned uMs) const
    {
        return WaitFor(
            [&] {
                for (const char* szName : LIGHTS)
                    if (LastValue(Light(szName)) != szValue)
                        return false;
                return true;
            },
            uMs);
    }
    // The data-logging service heard the dispenser's mode.
    bool ModeReported(const char* szName)
    {
        const std::string sWant = std::string("<modename>") + szName + "</modename>";
        return WaitFor([&] { return Log("fakedatalog").find(sWant) != std::string::npos; }, SHOWN_BOUND_MS);
    }
    // Share of the capture that is not black, in thousandths.
    static uint32_t LitPermille(const rgbpicture& screen)
    {
        uint32_t uLit = 0;
        for (uint32_t y = 0; y < screen.uHeight; ++y)
            for (uint32_t x = 0; x < screen.uWidth; ++x)
                uLit += screen.At(x, y) != 0;
        return uint32_t(uint64_t(uLit) * 1000 / (uint64_t(screen.uWidth) * screen.uHeight));
    }
    size_t Count(const std::string& sText, const std::string& sWhat) const
    {
        size_t n = 0;
        for (size_t u = sText.find(sWhat); u != std::string::npos; u = sText.find(sWhat, u + 1))
            ++n;
        return n;
    }
};

} // namespace

TEST_F(runidle, ScreensaverShowsSlidesOverTheVideoUntilATouch)
{
    Start(false, "", {"--short-idle"});
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_TRUE(ShowsMainScreen("idle.png")) << Log("kelvromain");

    rgbpicture screen;
    ASSERT_TRUE(WaitFor([&] { return Capture(screen, "screensaver.png") && ShowsSlide(screen); }, SCREENSAVER_BOUND_MS))
        << Log("kelvromain");
    EXPECT_TRUE(ModeReported("screensaver")) << Log("fakedatalog");
    alphapicture alpha;
    ASSERT_TRUE(CaptureAlpha(alpha));
    EXPECT_EQ(alpha.At(HOLE_X, HOLE_ROW), 0) << "the video shows through beside the slide";
    EXPECT_EQ(alpha.At(alpha.uWidth - 1 - HOLE_X, alpha.uHeight - 1 - HOLE_ROW), 0);
    EXPECT_EQ(alpha.At(uint32_t(SLIDE_X), SLIDE_ROW), 255);
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string sReport = ReadFileBytes(m_dir.File("log/videosink.txt"));
            return sReport.find(FULL_WINDOW) != std::string::npos && sReport.find("frames=0\n") == std::string::npos &&
                   sReport.find("frames=") != std::string::npos;
        },
        SHOWN_BOUND_MS))
        << ReadFileBytes(m_dir.File("log/videosink.txt"));

    const size_t uPaused = Count(Log("kelvrovideo"), PAUSED);
    TapEmpty();
    EXPECT_TRUE(ShowsMainScreen("woken.png")) << Log("kelvromain");
    EXPECT_TRUE(WaitFor([&] { return Count(Log("kelvrovideo"), PAUSED) > uPaused; }, SHOWN_BOUND_MS))
        << Log("kelvrovideo");
}

TEST_F(runidle, SleepTurnsTheLightsOffAndATouchWakesTheDispenser)
{
    Start(false, "", {"--short-idle"});
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_TRUE(ShowsMainScreen("idle.png")) << Log("kelvromain");
    ASSERT_TRUE(LightsAre(LIGHT_ON, SHOWN_BOUND_MS)) << Light("backlight");

    ASSERT_TRUE(LightsAre(LIGHT_OFF, SLEEP_BOUND_MS)) << Light("backlight") << "\n" << Log("kelvromain");
    rgbpicture screen;
    ASSERT_TRUE(Capture(screen, "asleep.png"));
    EXPECT_EQ(screen.At(uint32_t(BANNER_X), uint32_t(SIMRUN_PORTRAIT_HEIGHT - 1 - BANNER_Y)), 0u);
    EXPECT_TRUE(ModeReported("sleep")) << Log("fakedatalog");
    TapEmpty();
    EXPECT_TRUE(LightsAre(LIGHT_ON, SHOWN_BOUND_MS)) << Light("backlight");
    EXPECT_TRUE(ShowsMainScreen("woken.png")) << Log("kelvromain");
}

TEST_F(runidle, StartedLockedThePadTakesTheLockPasscode)
{
    // The pad's taps come 80 ms long: a sanitizer build's program under the
    // parallel load takes about a quarter of a second a pass and misses
    // some. The locked page's own tests type the passcode in process there.
    if (TEST_ADDRESS_SANITIZER)
        GTEST_SKIP() << "too slow a program for the pad's taps";
    Start(false, "", {"--locked"});
    if (HasFatalFailure() || IsSkipped())
        return;
    rgbpicture screen;
    // The splash gives way to the locked page, black from edge to edge.
    ASSERT_TRUE(WaitFor([&] { return Capture(screen, "locked.png") && LitPermille(screen) == 0; }, SHOWN_BOUND_MS))
        << Log("kelvromain");
    EXPECT_TRUE(ModeReported("locked")) << Log("fakedatalog");

    TapEmpty();
    EXPECT_TRUE(
        WaitFor([&] { return Capture(screen, "pad.png") && LitPermille(screen) > PAD_MIN_PERMILLE; }, SHOWN_BOUND_MS))
        << Log("kelvromain");
    Touch({"login", "lock", "open"});
    EXPECT_TRUE(ShowsMainScreen("unlocked.png")) << Log("kelvromain");
    EXPECT_FALSE(FileExists(m_dir.File("root/var/kelvro/locked")));
}
