// Calibration on the simulated screen, by touch alone: a level 6 user goes
// from the menu to the maintenance page's Calibrate task, types a flow
// rate for the FCV still water valve and leaves by the trail, and Save and
// Exit writes it; then the LVV water valve through the conditioning page's
// Skip, a test pour the controller simulator answers with counts, the
// volume typed and Set, which sends the valve's module again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "mainproc.h"
#include "simrun.h"

namespace {

constexpr unsigned SHOWN_BOUND_MS = 40000;
constexpr unsigned RETRY_BOUND_MS = 3000;
constexpr int TAP_TRIES = 3;
constexpr useconds_t TAP_PAUSE_US = 300000;
// The water meter's pulses for every calibration pour.
const char* const CTLSIM_OPTIONS = "--counts 0:1200";

// Portrait points, y downwards.
struct tap {
    const char* szX;
    const char* szY;
};
const tap MAINTENANCE_ROW = {"547", "380"};
const tap CALIBRATE_TASK = {"25", "610"};
const tap STILL_WATER_TILE = {"305", "300"};
const tap LVV_WATER_TILE = {"465", "300"};
const tap FLOW_ENTRY = {"130", "150"};
const tap TRAIL_MAINTENANCE = {"235", "989"};
const tap TRAIL_MENU = {"120", "989"};
const tap SAVE_AND_EXIT = {"622", "915"};
const tap SKIP = {"384", "620"};
const tap START_TEST_POUR = {"210", "195"};
const tap SET_CALIBRATION = {"633", "420"};
// The keypad's keys.
const tap KEY_CLEAR = {"662", "630"};
const tap KEY_ENTER = {"662", "846"};
const tap KEY_POINT = {"554", "901"};
const tap KEY_DIGITS[10] = {{"392", "901"}, {"338", "793"}, {"446", "793"}, {"554", "793"}, {"338", "685"},
                            {"446", "685"}, {"554", "685"}, {"338", "577"}, {"446", "577"}, {"554", "577"}};

// Probes: a button's face, the service backdrop, an edit field being typed in.
constexpr uint32_t FACE = 0xD4D4D4u;
constexpr uint32_t BACKDROP = 0xB0B0B0u;
constexpr uint32_t EDITING = 0xFFFFFFu;
constexpr uint32_t SELECTED = 0xFFFFC0u;
constexpr uint32_t WATER_TILE = 0x00A0A0u;
struct probe {
    uint32_t x;
    uint32_t y;
    uint32_t uColour;
};
// The timed sub-page of a water valve: Purge and Stop, no Dispense between.
// The maintenance page's first tile, a water valve's header.
const probe MAINTENANCE_PAGE[] = {{200, 82, WATER_TILE}};
const probe CALIBRATE_CHOSEN[] = {{25, 610, SELECTED}};
const probe TIMED_PAGE[] = {{120, 470, FACE}, {393, 445, BACKDROP}, {640, 470, FACE}};
const probe FLOW_TYPED[] = {{95, 140, EDITING}};
const probe CONDITIONING[] = {{260, 350, FACE}, {260, 485, FACE}, {260, 620, FACE}};
// The measured sub-page: Start Test Pour, and Set only once a volume is in.
const probe MEASURED_PAGE[] = {{100, 195, FACE}, {600, 420, BACKDROP}};
const probe VOLUME_SET[] = {{600, 420, FACE}};

class runcal : public simrun
{
protected:
    void SetUp() override
    {
        // The touch tool's taps last 80 ms; a sanitizer build's program
        // sees too few frames of them under load. The pages' own tests run
        // the same steps in process there.
        if (TEST_ADDRESS_SANITIZER)
            GTEST_SKIP() << "too slow a program for the taps' timing";
        setenv("KELVRO_CTLSIM_OPTIONS", CTLSIM_OPTIONS, 1);
    }
    void TearDown() override
    {
        simrun::TearDown();
        unsetenv("KELVRO_CTLSIM_OPTIONS");
    }
    // The program sees each tap as its own gesture only with a pause between.
    void Tap(const tap& at)
    {
        Touch({"tap", at.szX, at.szY});
        usleep(TAP_PAUSE_US);
    }
    void Type(const std::string& sKeys)
    {
        Tap(KEY_CLEAR);
        for (char c : sKeys)
            Tap(c == '.' ? KEY_POINT : KEY_DIGITS[c - '0']);
    }
    // The screen shows every probe within the bound; the capture is kept.
    template <size_t N> bool Shows(const probe (&aProbes)[N], const char* szName, unsigned uBoundMs = SHOWN_BOUND_MS)
    {
        rgbpicture screen;
        return WaitFor(
            [&] {
                if (!Capture(screen, szName))
                    return false;
                for (const probe& p : aProbes)
                    if (!NearColour(screen.At(p.x, p.y), p.uColour))
                        return false;
                return true;
            },
            uBoundMs);
    }
    bool LogHas(const char* szLog, const std::string& sText)
    {
        return WaitFor([&] { return !LinesWith(Log(szLog), sText).empty(); }, SHOWN_BOUND_MS);
    }
    bool SettingsHold(const std::string& sText)
    {
        return WaitFor(
            [&] { return ReadFileBytes(m_dir.File("root/var/kelvro/settings.xml")).find(sText) != std::string::npos; },
            SHOWN_BOUND_MS);
    }
    void OpenCalibrate(const tap& tile)
    {
        Touch({"login", "level6"});
        ++m_uLogins;
        ASSERT_TRUE(
            WaitFor([&] { return LinesWith(Log("fakedatalog"), "as Level 6").size() >= m_uLogins; }, SHOWN_BOUND_MS))
            << Log("fakedatalog");
        Tap(MAINTENANCE_ROW);
        ASSERT_TRUE(Shows(MAINTENANCE_PAGE, "maintenance.png")) << Log("kelvromain");
        // A tap in the page's first frames may come before it takes touches.
        bool bChosen = false;
        for (int i = 0; i < TAP_TRIES && !bChosen; ++i) {
            Tap(CALIBRATE_TASK);
            bChosen = Shows(CALIBRATE_CHOSEN, "calibratetask.png", RETRY_BOUND_MS);
        }
        ASSERT_TRUE(bChosen);
        Tap(tile);
    }

    size_t m_uLogins = 0;
};

} // namespace

TEST_F(runcal, TypedFlowRateAndMeasuredPourReachTheSettingsAndTheController)
{
    Start(false);
    if (HasFatalFailure() || IsSkipped())
        return;
    // The still water valve: a typed rate, stored on leaving by the trail.
    OpenCalibrate(STILL_WATER_TILE);
    ASSERT_TRUE(Shows(TIMED_PAGE, "calw2.png")) << Log("kelvromain");
    Tap(FLOW_ENTRY);
    Type("32.5");
    ASSERT_TRUE(Shows(FLOW_TYPED, "calw2typed.png"));
    Tap(TRAIL_MAINTENANCE);
    // Its module went to the controller again at once.
    EXPECT_TRUE(LogHas("ctlsim", "MODULE 1 ")) << Log("ctlsim");
    Tap(TRAIL_MENU);
    Tap(SAVE_AND_EXIT);
    EXPECT_TRUE(SettingsHold("<value>32.5</value>"));

    // The volumetric water valve: Skip, a measured pour, its volume and Set.
    OpenCalibrate(LVV_WATER_TILE);
    ASSERT_TRUE(Shows(CONDITIONING, "condw3.png")) << Log("kelvromain");
    Tap(SKIP);
    ASSERT_TRUE(Shows(MEASURED_PAGE, "calw3.png")) << Log("kelvromain");
    Tap(START_TEST_POUR);
    ASSERT_TRUE(LogHas("ctlsim", "ENDED slot 0 at 1200.0")) << Log("ctlsim");
    // The keypad is open for the volume: 1200 counts in 100 ml is 354.9 CPO.
    Type("100");
    Tap(KEY_ENTER);
    ASSERT_TRUE(Shows(VOLUME_SET, "calw3volume.png"));
    Tap(SET_CALIBRATION);
    EXPECT_TRUE(LogHas("ctlsim", "MODULE 2 ")) << Log("ctlsim");
    Tap(TRAIL_MENU);
    Tap(SAVE_AND_EXIT);
    EXPECT_TRUE(SettingsHold("<value>354.8")) << ReadFileBytes(m_dir.File("root/var/kelvro/settings.xml"));
}
