// Sold out, drink options and portions on the simulated screen, by touch
// alone: a level-6 login, the sold-out page and its sensors tab, SO1 mapped
// to a third brand, SO1's input switched on and the headers turning red,
// and after Save and Exit the brands sold out on the customer screen; the
// drink options grid; the small size set to 100 ml and saved, and a small
// pour sending that portion to the controller-board simulator.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "mainproc.h"
#include "simrun.h"

namespace {

constexpr unsigned SHOWN_BOUND_MS = 40000;
constexpr unsigned LOGIN_BOUND_MS = 20000;
constexpr unsigned TOOL_BOUND_MS = 20000;
constexpr unsigned LINK_BOUND_MS = 60000;
constexpr unsigned POUR_BOUND_MS = 30000;
// Between two taps in a row: each is its own gesture, not a second touch of the first.
constexpr useconds_t TAP_REST_US = 300000;

// A portrait point, y downwards, as simtouch and the captures take it.
struct viewpt {
    int32_t x, y;
};
// The menu's rows and exits, the trail's first button.
constexpr viewpt ROW_SOLDOUT = {220, 199};
constexpr viewpt ROW_PORTIONS = {220, 289};
constexpr viewpt ROW_MATRIX = {548, 289};
constexpr viewpt SAVE = {622, 915};
constexpr viewpt TRAIL_MENU = {127, 989};
constexpr viewpt MENU_BACKDROP_AT = {384, 730};
// The sold-out page's tabs (their faces beside the labels; the sensors
// tab is tapped on its label): Override stays selected.
constexpr viewpt TAB_OVERRIDE = {8, 440};
constexpr viewpt TAB_SENSORS_FACE = {8, 590};
constexpr viewpt TAB_SENSORS = {25, 586};
// The sensors page: the SO1 header's ground, and the cells of SO1 with
// the first brand (set in the sample's settings) and the third.
constexpr viewpt SO1_HEADER = {252, 75};
constexpr viewpt CELL_SO1_B1 = {233, 349};
constexpr viewpt CELL_SO1_B3 = {233, 451};
// A corner of Clear All, where the sold-out page has a tile.
constexpr viewpt CLEAR_ALL = {62, 80};
constexpr viewpt B3_HEADER = {110, 472};
// The drink-options grid: the first brand's cell of the first flavour, its
// corner, and the second brand's cell of it.
constexpr viewpt CELL_B1_F1 = {244, 207};
constexpr viewpt CELL_B1_F1_CORNER = {210, 173};
constexpr viewpt CELL_B2_F1 = {244, 280};
// Beside the grid: the backdrop, where the menu has a row.
constexpr viewpt BESIDE_GRID = {450, 110};
// The portions page: small's and medium's panels, and the keypad.
constexpr viewpt PANEL_SMALL = {40, 80};
constexpr viewpt PANEL_MEDIUM = {40, 260};
constexpr viewpt KEY_CLEAR = {662, 630};
constexpr viewpt KEY_1 = {339, 793};
constexpr viewpt KEY_0 = {392, 901};
constexpr viewpt KEY_ENTER = {662, 845};
// The customer screen, y upwards as the probes take it: the first and the
// third brand of the upper line, the small size, the banner.
constexpr int32_t BRAND_Y = 800;
constexpr int32_t COLA_X = 144;
constexpr int32_t ORANGE_X = 624;
constexpr int32_t SIZE_X = 104;
constexpr int32_t SIZE_Y = 230;
constexpr int32_t BANNER_X = 384;
constexpr int32_t BANNER_Y = 970;
const char* const BANNER_PICTURE = "root/usr/kelvro/custom/banner.png";
const char* const ORANGE_PICTURE = "run/brands/simorange.png";
const char* const ORANGE_OUT_PICTURE = "run/brands/simorange_o.png";
const char* const COLA_PICTURE = "run/brands/simcola.png";
const char* const COLA_OUT_PICTURE = "run/brands/simcola_o.png";
const char* const SIZE_PICTURE = "root/usr/kelvro/images/Default/size_s.png";
// A limited pour's target at the controller: seconds at the modules' flow.
const char* const POUR_TARGET = "target ";
constexpr float DEFAULT_SMALL_ML = 248;
constexpr float SMALL_ML = 100;

constexpr uint32_t MENU_BACKDROP = 0xB0B0B0u;
constexpr uint32_t FACE = 0xD4D4D4u;
constexpr uint32_t FACE_SELECTED = 0xFFFFC0u;
constexpr uint32_t TAG_DARK = 0x606060u;
constexpr uint32_t TAG_RED_GROUND = 0xFFFFFFu;

class runsoldout : public simrun
{
protected:
    void SetUp() override
    {
        // As the other touch tests: the sanitizer build's program is too
        // slow under the parallel load for the taps' timing; the pages' own
        // tests run the same steps in process there.
        if (TEST_ADDRESS_SANITIZER)
            GTEST_SKIP() << "too slow a program for the gestures' timing";
    }
    void Tap(const viewpt& pt)
    {
        Touch({"tap", std::to_string(pt.x), std::to_string(pt.y)});
        usleep(TAP_REST_US);
    }
    void Input(const char* szInput, const char* szState)
    {
        ASSERT_EQ(RunToExit({ToolPath("simkey"), m_dir.File("root/var/system.xml"), szInput, szState}, TOOL_BOUND_MS),
                  0);
    }
    bool LogHas(const char* szName, const std::string& sText, unsigned uMs)
    {
        return WaitFor([&] { return Log(szName).find(sText) != std::string::npos; }, uMs);
    }
    // Waits until a capture passes the check.
    bool Until(rgbpicture& screen, const char* szName, const std::function<bool(const rgbpicture&)>& fnCheck)
    {
        return WaitFor([&] { return Capture(screen, szName) && fnCheck(screen); }, SHOWN_BOUND_MS);
    }
    static bool At(const rgbpicture& screen, const viewpt& pt, uint32_t c)
    {
        return NearColour(screen.At(pt.x, pt.y), c);
    }
    bool MainScreen(rgbpicture& screen, const char* szName)
    {
        return Until(screen, szName, [&](const rgbpicture& s) { return Shows(s, BANNER_X, BANNER_Y, BANNER_PICTURE); });
    }
    void LogIn(rgbpicture& menu)
    {
        // The gesture is drawn only once the customer screen is up.
        ASSERT_TRUE(MainScreen(menu, "before-login.png")) << Log("kelvromain");
        Touch({"login", "level6"});
        ASSERT_TRUE(Until(menu, "menu.png", [](const rgbpicture& s) { return At(s, MENU_BACKDROP_AT, MENU_BACKDROP); }))
            << Log("kelvromain");
    }
    // The first brand chosen (unless it is), the small size tapped; the
    // seconds of pour n at the controller simulator, 0 when none came.
    float PourSmall(size_t uPour)
    {
        int32_t iUp = 0;
        const uint32_t uSize = PictureProbe(SIZE_PICTURE, &iUp);
        auto Ready = [&](const rgbpicture& s) { return NearColour(ScreenProbe(s, SIZE_X, SIZE_Y, iUp), uSize); };
        rgbpicture screen;
        if (!(Capture(screen, "before-pour.png") && Ready(screen))) {
            Tap(viewpt{COLA_X, SIMRUN_PORTRAIT_HEIGHT - 1 - BRAND_Y});
            if (!Until(screen, "chosen.png", Ready))
                return 0;
        }
        Tap(viewpt{SIZE_X, SIMRUN_PORTRAIT_HEIGHT - 1 - SIZE_Y});
        if (!WaitFor([&] { return LinesWith(Log("ctlsim"), "ENDED slot 0").size() >= uPour; }, POUR_BOUND_MS))
            return 0;
        const std::vector<std::string> vPours = LinesWith(Log("ctlsim"), "POUR slot 0");
        if (vPours.size() != uPour)
            return 0;
        const size_t uAt = vPours.back().find(POUR_TARGET);
        return uAt == std::string::npos ? 0 : std::stof(vPours.back().substr(uAt + strlen(POUR_TARGET)));
    }
    void SaveAndExit()
    {
        rgbpicture menu;
        Tap(TRAIL_MENU);
        ASSERT_TRUE(
            Until(menu, "back.png", [](const rgbpicture& s) { return At(s, MENU_BACKDROP_AT, MENU_BACKDROP); }));
        Tap(SAVE);
        ASSERT_TRUE(LogHas("fakedatalog", "<type>logout</type><details>save", LOGIN_BOUND_MS)) << Log("fakedatalog");
    }
};

} // namespace

TEST_F(runsoldout, ASensorMappedAndSwitchedOnSellsTheBrandOut)
{
    Start(true);
    if (HasFatalFailure() || IsSkipped())
        return;
    rgbpicture idle;
    ASSERT_TRUE(MainScreen(idle, "idle.png")) << Log("kelvromain");
    ASSERT_TRUE(Shows(idle, ORANGE_X, BRAND_Y, ORANGE_PICTURE));
    rgbpicture menu;
    LogIn(menu);
    if (HasFatalFailure())
        return;

    Tap(ROW_SOLDOUT);
    rgbpicture soldout;
    ASSERT_TRUE(Until(soldout, "soldout.png", [](const rgbpicture& s) { return At(s, TAB_OVERRIDE, FACE_SELECTED); }));
    EXPECT_TRUE(At(soldout, TAB_SENSORS_FACE, FACE));
    Tap(TAB_SENSORS);
    rgbpicture sensors;
    ASSERT_TRUE(Until(sensors, "sensors.png",
                      [](const rgbpicture& s) { return At(s, CLEAR_ALL, FACE) && At(s, SO1_HEADER, TAG_DARK); }));
    const uint32_t uSet = sensors.At(CELL_SO1_B1.x, CELL_SO1_B1.y);
    const uint32_t uClear = sensors.At(CELL_SO1_B3.x, CELL_SO1_B3.y);
    ASSERT_FALSE(NearColour(uSet, uClear));

    // SO1 also marks the third brand, then its supply runs out.
    Tap(CELL_SO1_B3);
    ASSERT_TRUE(Until(sensors, "mapped.png", [&](const rgbpicture& s) { return At(s, CELL_SO1_B3, uSet); }));
    EXPECT_TRUE(At(sensors, B3_HEADER, TAG_DARK));
    Input("SO1", "on");
    ASSERT_TRUE(Until(sensors, "on.png", [](const rgbpicture& s) { return At(s, SO1_HEADER, TAG_RED_GROUND); }))
        << Log("kelvromain");
    EXPECT_TRUE(At(sensors, B3_HEADER, TAG_RED_GROUND));

    SaveAndExit();
    if (HasFatalFailure())
        return;
    rgbpicture out;
    ASSERT_TRUE(Until(out, "soldout-main.png", [&](const rgbpicture& s) {
        return Shows(s, ORANGE_X, BRAND_Y, ORANGE_OUT_PICTURE);
    })) << Log("kelvromain");
    EXPECT_TRUE(Shows(out, COLA_X, BRAND_Y, COLA_OUT_PICTURE));
    EXPECT_NE(ReadFileBytes(m_dir.File("root/var/kelvro/settings.xml")).find("<valve>B3</valve>"), std::string::npos);

    // The supply back: the brands pour again.
    Input("SO1", "off");
    ASSERT_TRUE(
        Until(out, "back-main.png", [&](const rgbpicture& s) { return Shows(s, ORANGE_X, BRAND_Y, ORANGE_PICTURE); }));
}

TEST_F(runsoldout, DrinkOptionsAndASmallPortionOfOneHundredMillilitres)
{
    Start(true);
    if (HasFatalFailure() || IsSkipped())
        return;
    rgbpicture idle;
    ASSERT_TRUE(LogHas("kelvromain", "Sending delays", LINK_BOUND_MS)) << Log("kelvromain");
    ASSERT_TRUE(MainScreen(idle, "idle.png")) << Log("kelvromain");
    // The first brand and the small size as the sample pours them.
    const float fDefaultTime = PourSmall(1);
    ASSERT_GT(fDefaultTime, 0.0f);
    // The hidden loop needs the screen at rest: the brand looks as at the
    // start again once its choice has timed out.
    int32_t iUp = 0;
    PictureProbe(COLA_PICTURE, &iUp);
    const uint32_t uColaIdle = ScreenProbe(idle, COLA_X, BRAND_Y, iUp);
    rgbpicture rest;
    ASSERT_TRUE(Until(rest, "rest.png", [&](const rgbpicture& s) {
        return NearColour(ScreenProbe(s, COLA_X, BRAND_Y, iUp), uColaIdle) && !Shows(s, SIZE_X, SIZE_Y, SIZE_PICTURE);
    }));
    rgbpicture menu;
    LogIn(menu);
    if (HasFatalFailure())
        return;

    // The first brand takes the first flavour, the second brand does not.
    Tap(ROW_MATRIX);
    rgbpicture matrix;
    ASSERT_TRUE(Until(matrix, "matrix.png", [](const rgbpicture& s) {
        return At(s, BESIDE_GRID, MENU_BACKDROP) && At(s, CELL_B1_F1_CORNER, FACE);
    }));
    EXPECT_FALSE(At(matrix, CELL_B1_F1, FACE));
    EXPECT_TRUE(At(matrix, CELL_B2_F1, FACE));
    Tap(TRAIL_MENU);
    ASSERT_TRUE(Until(menu, "menu2.png", [](const rgbpicture& s) { return At(s, MENU_BACKDROP_AT, MENU_BACKDROP); }));

    Tap(ROW_PORTIONS);
    rgbpicture portions;
    ASSERT_TRUE(Until(portions, "portions.png", [](const rgbpicture& s) { return At(s, PANEL_SMALL, FACE_SELECTED); }));
    EXPECT_TRUE(At(portions, PANEL_MEDIUM, FACE));
    for (const viewpt& key : {KEY_CLEAR, KEY_1, KEY_0, KEY_0, KEY_ENTER})
        Tap(key);
    SaveAndExit();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor(
        [&] {
            return ReadFileBytes(m_dir.File("root/var/kelvro/settings.xml")).find("<pour>100</pour>") !=
                   std::string::npos;
        },
        SHOWN_BOUND_MS))
        << ReadFileBytes(m_dir.File("root/var/kelvro/settings.xml"));
    rgbpicture back;
    ASSERT_TRUE(MainScreen(back, "saved.png"));

    // The same pour as before: its time shrinks with the amount.
    const float fTime = PourSmall(2);
    EXPECT_NEAR(fTime, fDefaultTime * SMALL_ML / DEFAULT_SMALL_ML, 0.1f) << fDefaultTime << " s for the default";
}
