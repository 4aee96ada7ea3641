// The lighting, colour picker, data-logging and versions pages on the
// simulated screen, by touch alone: a nozzle slider dragged moves its PWM
// file, "Two Colors" and a colour button open the picker, whose picks the
// ribbon's PWM files follow, the trail brings the colour back and Save
// keeps it; the data-logging page shows the fake service's status and
// the versions page this program and both simulated boards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mainproc.h"
#include "simrun.h"

namespace {

constexpr unsigned SHOWN_BOUND_MS = 40000;
constexpr unsigned FILE_BOUND_MS = 10000;

// Portrait points, y downwards.
const char* const LIGHTING_X = "220";
const char* const LIGHTING_Y = "110";
const char* const DATALOG_X = "220";
const char* const VERSIONS_X = "548";
const char* const ROW6_Y = "560";
const char* const TRAIL0_X = "120";
const char* const TRAIL1_X = "215";
const char* const TRAIL_Y = "989";
const char* const SAVE_X = "622";
const char* const EXIT_Y = "915";
const char* const TWO_COLORS_X = "467";
const char* const PROGRAM_Y = "621";
const char* const COLOR2_X = "335";
const char* const COLOR_Y = "860";
// The nozzle's idle slider, its thumb at 100 % and a point well left of it.
const char* const NOZZLE_Y = "400";
const char* const NOZZLE_FROM_X = "564";
const char* const NOZZLE_TO_X = "300";
// A pick on the field (a saturated yellow-green) and on the value bar's
// bright end.
const char* const FIELD_X = "200";
const char* const FIELD_Y = "450";
const char* const VALUE_X = "653";
const char* const VALUE_Y = "420";

constexpr uint32_t BLACK = 0x000000u;
constexpr uint32_t WHITE = 0xFFFFFFu;
constexpr uint32_t FACE = 0xD4D4D4u;
constexpr uint32_t DARK_ROW = 0x606060u;
constexpr uint32_t DARK_MASK = 0x808080u;
// A point of the menu's backdrop between its columns, and its colour.
constexpr uint32_t BACKDROP_X = 384;
constexpr uint32_t BACKDROP_Y = 730;
constexpr uint32_t BACKDROP = 0xB0B0B0u;

class runlighting : public simrun
{
protected:
    void SetUp() override
    {
        // The taps last 80 ms and the drags move every 10 ms: too short for
        // the program under the sanitizers and the parallel load. The pages'
        // own tests run the same steps in process there.
        if (TEST_ADDRESS_SANITIZER)
            GTEST_SKIP() << "too slow a program for the gestures' timing";
    }
    // The menu: its backdrop between the columns and a button's face.
    bool Menu(rgbpicture& screen)
    {
        return WaitFor(
            [&] {
                return Capture(screen, "menu.png") && NearColour(screen.At(BACKDROP_X, BACKDROP_Y), BACKDROP) &&
                       NearColour(screen.At(548, 560), FACE);
            },
            SHOWN_BOUND_MS);
    }
    // Waits for a capture in which the point has the colour.
    bool ShownAt(rgbpicture& screen, const char* szName, uint32_t x, uint32_t y, uint32_t uColour)
    {
        return WaitFor([&] { return Capture(screen, szName) && NearColour(screen.At(x, y), uColour); }, SHOWN_BOUND_MS);
    }
    std::string Pwm(const char* szName) const
    {
        return ReadFileBytes(m_dir.File(std::string("root/sys/class/pwm/") + szName));
    }
    // What an output was sent after the first uSeen bytes, once it changes.
    std::string PwmAfter(const char* szName, size_t uSeen)
    {
        std::string sNew;
        WaitFor(
            [&] {
                const std::string s = Pwm(szName);
                sNew = s.size() > uSeen ? s.substr(uSeen) : std::string();
                return !sNew.empty();
            },
            FILE_BOUND_MS);
        return sNew;
    }
    // Pixels of the area darker than mid-grey in every channel: the cores of
    // dark text on the light backdrop.
    static uint32_t CountDark(const rgbpicture& screen, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
    {
        uint32_t n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                n += (screen.At(x, y) & DARK_MASK) == 0 ? 1 : 0;
        return n;
    }
    // Pixels of the area near the colour.
    static uint32_t CountNear(const rgbpicture& screen, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                              uint32_t uColour)
    {
        uint32_t n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                n += NearColour(screen.At(x, y), uColour) ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_F(runlighting, LightsAndColoursByTouchThenTheStatusAndVersionPages)
{
    Start(false);
    if (HasFatalFailure() || IsSkipped())
        return;
    rgbpicture screen;
    // The gesture is drawn only once the customer screen is up.
    ASSERT_TRUE(MainScreen(screen, "before-login.png")) << Log("kelvromain");
    Touch({"login", "level6"});
    ASSERT_TRUE(Menu(screen)) << Log("kelvromain");
    Touch({"tap", LIGHTING_X, LIGHTING_Y});
    // The grey strip under the screen slider: black at its start, white at its end.
    ASSERT_TRUE(ShownAt(screen, "lighting.png", 652, 224, WHITE)) << Log("kelvromain");
    EXPECT_TRUE(NearColour(screen.At(152, 224), BLACK));

    // The nozzle's idle level follows the drag.
    const size_t uNozzle = Pwm("nozzle").size();
    Touch({"drag", NOZZLE_FROM_X, NOZZLE_Y, NOZZLE_TO_X, NOZZLE_Y});
    const std::string sNozzle = PwmAfter("nozzle", uNozzle);
    EXPECT_NE(sNozzle, "");
    EXPECT_NE(sNozzle.find_first_not_of("100"), std::string::npos) << sNozzle;

    // Two colours: both buttons, black until chosen.
    Touch({"tap", TWO_COLORS_X, PROGRAM_Y});
    ASSERT_TRUE(ShownAt(screen, "twocolors.png", 335, 825, FACE));
    EXPECT_TRUE(NearColour(screen.At(335, 860), BLACK));
    EXPECT_TRUE(NearColour(screen.At(165, 860), BLACK));

    // The picker, in the colours the ribbon shows with the preview on: white
    // at saturation 0, red at full saturation and hue 0, the bar's middle
    // and its bright end (its dark end lies under the marker of a black
    // start).
    Touch({"tap", COLOR2_X, COLOR_Y});
    ASSERT_TRUE(ShownAt(screen, "picker.png", 300, 911, WHITE));
    EXPECT_TRUE(NearColour(screen.At(91, 402), 0xFF0D0Du)) << std::hex << screen.At(91, 402);
    EXPECT_TRUE(NearColour(screen.At(653, 656), 0xBBBBBBu)) << std::hex << screen.At(653, 656);
    EXPECT_TRUE(NearColour(screen.At(653, 402), 0xFEFEFEu)) << std::hex << screen.At(653, 402);
    const size_t uRed = Pwm("red").size();
    const size_t uGreen = Pwm("green").size();
    Touch({"tap", FIELD_X, FIELD_Y});
    Touch({"tap", VALUE_X, VALUE_Y});
    // The ribbon shows the colour at once: much green, some red, little blue.
    EXPECT_NE(PwmAfter("red", uRed), "");
    EXPECT_NE(PwmAfter("green", uGreen), "");
    rgbpicture picked;
    ASSERT_TRUE(WaitFor([&] { return Capture(picked, "picked.png") && !NearColour(picked.At(120, 250), BLACK); },
                        SHOWN_BOUND_MS));
    const uint32_t uSwatch = picked.At(120, 250);
    EXPECT_GT((uSwatch >> 8) & 0xFF, 0xC0u) << std::hex << uSwatch;

    // Back by the trail: the second button shows the colour; Save keeps it.
    Touch({"tap", TRAIL1_X, TRAIL_Y});
    ASSERT_TRUE(ShownAt(screen, "chosen.png", 335, 860, uSwatch)) << std::hex << screen.At(335, 860);
    EXPECT_TRUE(NearColour(screen.At(165, 860), BLACK));
    Touch({"tap", TRAIL0_X, TRAIL_Y});
    ASSERT_TRUE(Menu(screen));
    Touch({"tap", SAVE_X, EXIT_Y});
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string s = ReadFileBytes(m_dir.File("root/var/kelvro/settings.xml"));
            return s.find("<type>sequence</type>") != std::string::npos &&
                   s.find("<active>2</active>") != std::string::npos;
        },
        FILE_BOUND_MS))
        << ReadFileBytes(m_dir.File("root/var/kelvro/settings.xml"));

    // The data-logging page: the service's version and status lines on the
    // menu's backdrop, and the diagnostic flag in the dispenser's status
    // while it is open.
    ASSERT_TRUE(WaitFor(
        [&] { return Capture(screen, "saved.png") && !NearColour(screen.At(BACKDROP_X, BACKDROP_Y), BACKDROP); },
        SHOWN_BOUND_MS));
    Touch({"login", "level6"});
    ASSERT_TRUE(Menu(screen)) << Log("kelvromain");
    Touch({"tap", DATALOG_X, ROW6_Y});
    ASSERT_TRUE(WaitFor(
        [&] {
            return Capture(screen, "datalog.png") && NearColour(screen.At(BACKDROP_X, 600), BACKDROP) &&
                   CountDark(screen, 90, 100, 330, 200) > 200;
        },
        SHOWN_BOUND_MS))
        << Log("kelvromain");
    EXPECT_TRUE(
        WaitFor([&] { return Log("fakedatalog").find("<dlogdiagnostic>1</dlogdiagnostic>") != std::string::npos; },
                FILE_BOUND_MS));

    // The versions page: a dark row a line, the program's version written
    // where the plug-and-play database has none, and both boards.
    Touch({"tap", TRAIL0_X, TRAIL_Y});
    ASSERT_TRUE(Menu(screen));
    Touch({"tap", VERSIONS_X, ROW6_Y});
    ASSERT_TRUE(ShownAt(screen, "versions.png", 450, 513, DARK_ROW)) << Log("kelvromain");
    EXPECT_TRUE(NearColour(screen.At(450, 462), DARK_ROW));
    EXPECT_GT(CountNear(screen, 570, 285, 712, 313, WHITE), 20u);
    EXPECT_EQ(CountNear(screen, 570, 183, 712, 211, WHITE), 0u);
    EXPECT_GT(CountNear(screen, 570, 448, 712, 476, WHITE), 20u);
    EXPECT_GT(CountNear(screen, 570, 499, 712, 527, WHITE), 20u);
}
