// The valve pages on the simulated screen, by touch alone: the valve-type
// page of a valve, another brand for a brand valve from the single-valve
// page's grid, which after Save and Exit the customer screen shows, and a
// purge from the maintenance page that the controller boards start and stop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mainproc.h"
#include "simrun.h"

namespace {

constexpr unsigned SHOWN_BOUND_MS = 40000;
constexpr unsigned LINK_BOUND_MS = 60000;
constexpr unsigned POUR_BOUND_MS = 20000;
// A tap the loaded program missed (down and up between two of its passes)
// is given again; each try waits this long for what it shows.
constexpr unsigned TAP_TRY_MS = 8000;
constexpr unsigned TAP_TRIES = 4;

// A point as the customer sees the screen, y downwards (simtouch's).
struct spot {
    int32_t x;
    int32_t y;
};
const spot MENU_CONFIG = {548, 200};
const spot MENU_MAINTENANCE = {548, 380};
const spot MENU_SAVE = {622, 915};
const spot TRAIL_MENU = {120, 989};
const spot TRAIL_CONFIG = {262, 989};
const spot TASK_CONFIGURE = {25, 310};
const spot TASK_VALVE_TYPE = {25, 460};
// Task buttons of the first valve, the first brand valve and the ninth valve.
const spot TILE_W1_BUTTON = {145, 300};
const spot TILE_B1_BUTTON = {625, 300};
const spot TILE_B6_BUTTON = {145, 830};
// Probes: the first tile's strip, the task options' and a function option's corners, the grid's
// backdrop, the grid's entry of the lemon brand and the valve's own picture.
const spot TILE_W1_STRIP = {200, 82};
const spot FUNCTION_BRAND = {75, 187};
const spot FUNCTION_UNUSED = {75, 96};
const spot TASK_CONFIGURE_FACE = {5, 240};
const spot TASK_VALVE_TYPE_FACE = {5, 392};
const spot TILE_W1_BUTTON_FACE = {75, 280};
const spot GRID_BACKDROP = {400, 800};
const spot GRID_LEMON = {143, 479};
const spot OWN_PICTURE = {72, 120};
constexpr int32_t MENU_PICTURE_UP = 20;
// The customer screen's first brand and its banner, y upwards as simrun's.
constexpr int32_t BRAND_X = 144;
constexpr int32_t BRAND_Y = 800;
constexpr int32_t BANNER_X = 384;
constexpr int32_t BANNER_Y = 970;
const char* const BANNER_PICTURE = "root/usr/kelvro/custom/banner.png";
const char* const LEMON_PICTURE = "run/brands/simlemon.png";
const char* const COLA_PICTURE = "run/brands/simcola.png";
constexpr uint32_t MENU_BACKDROP = 0xB0B0B0u;
constexpr uint32_t VALVE_WATER = 0x00A0A0u;
constexpr uint32_t OPTION_SELECTED = 0xFFFFC0u;
constexpr uint32_t OPTION_FACE = 0xD4D4D4u;
constexpr int32_t BACKDROP_X = 384;
constexpr int32_t BACKDROP_Y = 730;
// The controller boards' log of the first water valve's purge.
const char* const PURGE_STARTED = "POUR slot 0 modules 0 255 255 255 255 255 255 flags 0x0 target 0.0";
const char* const PURGE_STOPPED = "STOPPED slot 0";

class runvalves : public simrun
{
protected:
    void SetUp() override
    {
        // The taps last 80 ms: a program that takes a quarter of a second a
        // pass under the sanitizers misses them. The pages' own tests run
        // there in process.
        if (TEST_ADDRESS_SANITIZER)
            GTEST_SKIP() << "too slow a program for the taps' timing";
    }
    void Tap(const spot& at) { Touch({"tap", std::to_string(at.x), std::to_string(at.y)}); }
    static uint32_t At(const rgbpicture& screen, const spot& at) { return screen.At(at.x, at.y); }
    // simrun's probes count y upwards.
    static int32_t Up(int32_t y) { return SIMRUN_PORTRAIT_HEIGHT - 1 - y; }
    bool ShowsMenuPicture(const rgbpicture& screen, const spot& at, const char* szPicture)
    {
        return NearColour(ScreenProbe(screen, at.x, Up(at.y), MENU_PICTURE_UP), PictureProbe(szPicture));
    }
    bool WaitScreen(rgbpicture& screen, const char* szName, const std::function<bool()>& fnShown)
    {
        return WaitFor([&] { return Capture(screen, szName) && fnShown(); }, SHOWN_BOUND_MS);
    }
    // Taps until the screen shows what the tap leads to.
    bool TapUntil(const spot& at, rgbpicture& screen, const char* szName, const std::function<bool()>& fnShown)
    {
        for (unsigned u = 0; u < TAP_TRIES; ++u) {
            Tap(at);
            if (WaitFor([&] { return Capture(screen, szName) && fnShown(); }, TAP_TRY_MS))
                return true;
        }
        return false;
    }
    bool IsMenu(const rgbpicture& screen) { return NearColour(screen.At(BACKDROP_X, BACKDROP_Y), MENU_BACKDROP); }
    bool IsTiles(const rgbpicture& screen) { return NearColour(At(screen, TILE_W1_STRIP), VALVE_WATER); }
    bool WaitMenu(rgbpicture& screen, const char* szName)
    {
        return WaitScreen(screen, szName, [&] { return NearColour(screen.At(BACKDROP_X, BACKDROP_Y), MENU_BACKDROP); });
    }
    bool WaitTiles(rgbpicture& screen, const char* szName)
    {
        return WaitScreen(screen, szName, [&] { return IsTiles(screen); });
    }
    bool WaitMainScreen(rgbpicture& screen, const char* szName)
    {
        return WaitScreen(screen, szName, [&] { return Shows(screen, BANNER_X, BANNER_Y, BANNER_PICTURE); });
    }
    bool LogHas(const char* szName, const std::string& sText, unsigned uMs)
    {
        return WaitFor([&] { return Log(szName).find(sText) != std::string::npos; }, uMs);
    }
    size_t Count(const char* szName, const std::string& sText) { return LinesWith(Log(szName), sText).size(); }
};

} // namespace

TEST_F(runvalves, ValveTypeAnotherBrandSavedAndAPurgeStartedAndStopped)
{
    Start(false);
    if (HasFatalFailure() || IsSkipped())
        return;
    rgbpicture idle;
    ASSERT_TRUE(LogHas("kelvromain", "Sending delays", LINK_BOUND_MS)) << Log("kelvromain");
    ASSERT_TRUE(WaitMainScreen(idle, "idle.png")) << Log("kelvromain");
    ASSERT_TRUE(Shows(idle, BRAND_X, BRAND_Y, COLA_PICTURE));

    Touch({"login", "level6"});
    rgbpicture menu;
    ASSERT_TRUE(WaitMenu(menu, "menu.png")) << Log("kelvromain");
    rgbpicture tiles;
    ASSERT_TRUE(TapUntil(MENU_CONFIG, tiles, "config.png", [&] { return IsTiles(tiles); }));

    // The valve-type page of a brand valve: Brand chosen, Unused offered.
    rgbpicture task;
    ASSERT_TRUE(TapUntil(TASK_VALVE_TYPE, task, "task.png",
                         [&] { return NearColour(At(task, TASK_VALVE_TYPE_FACE), OPTION_SELECTED); }));
    rgbpicture vtype;
    ASSERT_TRUE(TapUntil(TILE_B6_BUTTON, vtype, "vtype.png",
                         [&] { return NearColour(At(vtype, FUNCTION_BRAND), OPTION_SELECTED); }));
    EXPECT_TRUE(NearColour(At(vtype, FUNCTION_UNUSED), OPTION_FACE));
    ASSERT_TRUE(TapUntil(TRAIL_CONFIG, tiles, "config2.png", [&] { return IsTiles(tiles); }));

    // The first brand valve gets the lemon from the grid, whose pictures
    // come one by one.
    ASSERT_TRUE(TapUntil(TASK_CONFIGURE, task, "task2.png",
                         [&] { return NearColour(At(task, TASK_CONFIGURE_FACE), OPTION_SELECTED); }));
    rgbpicture grid;
    ASSERT_TRUE(TapUntil(TILE_B1_BUTTON, grid, "vconf-shown.png",
                         [&] { return NearColour(At(grid, GRID_BACKDROP), OPTION_SELECTED); }));
    ASSERT_TRUE(WaitScreen(grid, "vconf.png", [&] {
        return ShowsMenuPicture(grid, GRID_LEMON, LEMON_PICTURE) && ShowsMenuPicture(grid, OWN_PICTURE, COLA_PICTURE);
    }));
    rgbpicture chosen;
    ASSERT_TRUE(TapUntil(GRID_LEMON, chosen, "vconf-lemon.png",
                         [&] { return ShowsMenuPicture(chosen, OWN_PICTURE, LEMON_PICTURE); }));
    ASSERT_TRUE(TapUntil(TRAIL_MENU, menu, "menu2.png", [&] { return IsMenu(menu); }));
    rgbpicture saved;
    ASSERT_TRUE(
        TapUntil(MENU_SAVE, saved, "saved.png", [&] { return Shows(saved, BANNER_X, BANNER_Y, BANNER_PICTURE); }));
    EXPECT_TRUE(Shows(saved, BRAND_X, BRAND_Y, LEMON_PICTURE));
    const std::string sSettings = ReadFileBytes(m_dir.File("root/var/kelvro/settings.xml"));
    const size_t uB1 = sSettings.find("<physical>B1</physical>");
    ASSERT_NE(uB1, std::string::npos);
    EXPECT_LT(sSettings.find("<brand>simlemon</brand>", uB1), sSettings.find("</valve>", uB1)) << sSettings;

    // A purge: the first tap starts an unlimited pour of the valve alone on
    // slot 0, the second stops it.
    Touch({"login", "level6"});
    ASSERT_TRUE(WaitMenu(menu, "menu3.png"));
    ASSERT_TRUE(TapUntil(MENU_MAINTENANCE, tiles, "maintenance.png", [&] { return IsTiles(tiles); }));
    const size_t uStops = Count("ctlsim", PURGE_STOPPED);
    for (unsigned u = 0; u < TAP_TRIES && Log("ctlsim").find(PURGE_STARTED) == std::string::npos; ++u) {
        Tap(TILE_W1_BUTTON);
        LogHas("ctlsim", PURGE_STARTED, TAP_TRY_MS);
    }
    ASSERT_TRUE(LogHas("ctlsim", PURGE_STARTED, POUR_BOUND_MS)) << Log("ctlsim");
    // The purging valve's button shows selected.
    rgbpicture purging;
    EXPECT_TRUE(WaitScreen(purging, "purging.png",
                           [&] { return NearColour(At(purging, TILE_W1_BUTTON_FACE), OPTION_SELECTED); }));
    for (unsigned u = 0; u < TAP_TRIES && Count("ctlsim", PURGE_STOPPED) == uStops; ++u) {
        Tap(TILE_W1_BUTTON);
        WaitFor([&] { return Count("ctlsim", PURGE_STOPPED) > uStops; }, TAP_TRY_MS);
    }
    EXPECT_EQ(Count("ctlsim", PURGE_STOPPED), uStops + 1) << Log("ctlsim");
    EXPECT_EQ(Count("ctlsim", PURGE_STARTED), 1u) << Log("ctlsim");
}
