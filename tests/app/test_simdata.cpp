// The stick's pages on the simulated screen, by touch alone: the stick put
// in, Brands imported (the green result), the Software row's one package
// opening the update page and the fake system manager's progress filling
// the bar to the end, the schedule page's preview playing in its box, and
// after Save and Exit the imported brand on the customer screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mainproc.h"
#include "simrun.h"

namespace {

constexpr unsigned SHOWN_BOUND_MS = 40000;
constexpr unsigned TOOL_BOUND_MS = 30000;
const char* const STICK_SCRIPT = KELVRO_STICK_SCRIPT;
// Portrait points, y downwards: the menu's rows, its save exit and the
// trail's first button; the data page's Brands and Software rows; the
// update page's start button.
const char* const DATA_ROW[] = {"548", "470"};
const char* const SCHEDULE_ROW[] = {"220", "470"};
const char* const SAVE_EXIT[] = {"622", "915"};
const char* const TRAIL_MENU[] = {"120", "989"};
const char* const BRANDS_ROW[] = {"220", "535"};
const char* const SOFTWARE_ROW[] = {"220", "715"};
const char* const START_UPDATE[] = {"384", "580"};
constexpr uint32_t MENU_BACKDROP = 0xB0B0B0u;
constexpr uint32_t BACKDROP_X = 384;
constexpr uint32_t BACKDROP_Y = 730;
// A corner of the Brands row's result label, clear of its text.
constexpr uint32_t BRANDS_RESULT_X = 76;
constexpr uint32_t BRANDS_RESULT_Y = 500;
constexpr uint32_t RESULT_OK = 0x00FF00u;
// The far end of the progress bar, white once it is full.
constexpr uint32_t BAR_END_X = 630;
constexpr uint32_t BAR_END_Y = 605;
constexpr uint32_t BAR_FULL = 0xFFFFFFu;
// The first brand button's label band on the customer screen.
constexpr uint32_t LABEL_X0 = 60;
constexpr uint32_t LABEL_X1 = 230;
constexpr uint32_t LABEL_Y0 = 212;
constexpr uint32_t LABEL_Y1 = 240;
constexpr uint32_t LABEL_CHANGED_MIN = 40;
// Inside the preview box, above where its slide can reach.
constexpr uint32_t HOLE_X = 383;
constexpr uint32_t HOLE_Y = 522;
constexpr int32_t BANNER_X = 384;
constexpr int32_t BANNER_Y = 970;
const char* const BANNER_PICTURE = "root/usr/kelvro/custom/banner.png";

class runstick : public simrun
{
protected:
    void SetUp() override
    {
        // The taps last 80 ms: too short for the sanitizer build's slow passes.
        if (TEST_ADDRESS_SANITIZER)
            GTEST_SKIP() << "too slow a program for the touches' timing";
    }
    void Tap(const char* const apt[2]) { Touch({"tap", apt[0], apt[1]}); }
    void Stick(const char* szHow)
    {
        ASSERT_EQ(RunToExit({"/bin/bash", STICK_SCRIPT, szHow}, TOOL_BOUND_MS,
                            {"KELVRO_SIM_DIR=" + m_dir.Path(), "KELVRO_BUILD_DIR=" + std::string(KELVRO_BUILD_ROOT)}),
                  0);
    }
    bool Until(rgbpicture& screen, const char* szName, uint32_t x, uint32_t y, uint32_t c)
    {
        return WaitFor([&] { return Capture(screen, szName) && NearColour(screen.At(x, y), c); }, SHOWN_BOUND_MS);
    }
    bool MainScreen(rgbpicture& screen, const char* szName)
    {
        return WaitFor([&] { return Capture(screen, szName) && Shows(screen, BANNER_X, BANNER_Y, BANNER_PICTURE); },
                       SHOWN_BOUND_MS);
    }
    // A value of the stand-in sink's report, -1 while there is none.
    long SinkValue(const std::string& sKey) const
    {
        const std::string s = ReadFileBytes(m_dir.File("log/videosink.txt"));
        const size_t uAt = s.find(sKey + "=");
        return uAt == std::string::npos ? -1 : strtol(s.c_str() + uAt + sKey.size() + 1, nullptr, 10);
    }
};

uint32_t Differing(const rgbpicture& a, const rgbpicture& b)
{
    uint32_t uCount = 0;
    for (uint32_t y = LABEL_Y0; y < LABEL_Y1; ++y)
        for (uint32_t x = LABEL_X0; x < LABEL_X1; ++x)
            uCount += NearColour(a.At(x, y), b.At(x, y)) ? 0 : 1;
    return uCount;
}

} // namespace

TEST_F(runstick, StickImportsUpdateAndPreviewThroughTheService)
{
    Start(false);
    if (HasFatalFailure() || IsSkipped())
        return;
    rgbpicture before;
    ASSERT_TRUE(MainScreen(before, "before.png")) << Log("kelvromain");
    Touch({"login", "level6"});
    rgbpicture menu;
    ASSERT_TRUE(Until(menu, "menu.png", BACKDROP_X, BACKDROP_Y, MENU_BACKDROP)) << Log("kelvromain");
    Stick("in");
    Tap(DATA_ROW);

    // Brands: the wait message, then the green result.
    rgbpicture data;
    ASSERT_TRUE(WaitFor([&] { return Capture(data, "data.png") && !NearColour(data.At(BACKDROP_X, 1000), 0); },
                        SHOWN_BOUND_MS));
    Tap(BRANDS_ROW);
    ASSERT_TRUE(Until(data, "brands.png", BRANDS_RESULT_X, BRANDS_RESULT_Y, RESULT_OK)) << Log("kelvromain");
    EXPECT_EQ(ReadFileBytes(m_dir.File("root/var/kelvro/brands/simcola.brand")),
              ReadFileBytes(m_dir.File("root/usb/brands/simcola.brand")));

    // The one package: the update page, the start, the bar to the end.
    Tap(SOFTWARE_ROW);
    ASSERT_TRUE(WaitFor([&] { return LinesWith(Log("fakesysman"), "RECV 33").size() == 1; }, SHOWN_BOUND_MS))
        << Log("fakesysman");
    rgbpicture update;
    ASSERT_TRUE(WaitFor(
        [&] {
            Tap(START_UPDATE);
            return WaitFor([&] { return LinesWith(Log("fakesysman"), "RECV 34").size() == 1; }, 1000);
        },
        SHOWN_BOUND_MS))
        << Log("fakesysman");
    ASSERT_TRUE(Until(update, "complete.png", BAR_END_X, BAR_END_Y, BAR_FULL)) << Log("fakesysman");

    // The schedule page: the preview window at the sink, smaller than the screen, playing.
    Tap(TRAIL_MENU);
    ASSERT_TRUE(Until(menu, "menu2.png", BACKDROP_X, BACKDROP_Y, MENU_BACKDROP));
    Tap(SCHEDULE_ROW);
    ASSERT_TRUE(WaitFor(
        [&] {
            const long lW = SinkValue("disp-width");
            const long lH = SinkValue("disp-height");
            return lW > 100 && lW < 768 && lH > 100 && lH < 768;
        },
        SHOWN_BOUND_MS))
        << ReadFileBytes(m_dir.File("log/videosink.txt"));
    const long lFrames = SinkValue("frames");
    EXPECT_TRUE(WaitFor([&] { return SinkValue("frames") > lFrames; }, SHOWN_BOUND_MS));
    rgbpicture schedule;
    ASSERT_TRUE(Capture(schedule, "schedule.png"));
    // The box lets the video through where no slide covers it.
    alphapicture alpha;
    ASSERT_TRUE(CaptureAlpha(alpha));
    EXPECT_EQ(alpha.At(HOLE_X, HOLE_Y), 0u);
    EXPECT_EQ(alpha.At(BACKDROP_X, BACKDROP_Y - 300), 255u);

    // Saved and left: the customer screen shows the stick's brand.
    Tap(TRAIL_MENU);
    ASSERT_TRUE(Until(menu, "menu3.png", BACKDROP_X, BACKDROP_Y, MENU_BACKDROP));
    Tap(SAVE_EXIT);
    rgbpicture after;
    ASSERT_TRUE(WaitFor([&] { return MainScreen(after, "after.png") && Differing(before, after) >= LABEL_CHANGED_MIN; },
                        SHOWN_BOUND_MS))
        << Differing(before, after);
    Stick("out");
}
