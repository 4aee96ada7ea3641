/*
 * Checks what the lighting code writes to its PWM channels and the LCD enable GPIO, with ordinary
 * files in a scratch directory in place of the device nodes. Start writes a board description that
 * points at those files, opens GPIO, PWM and lighting in that order, and stores the levels written
 * on the way up. A test then changes state, advances the fake clock, ticks, and compares the text
 * that has arrived since its last look. Looking consumes the text, so an empty field means that
 * nothing was written, which differs from a written 0.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/cfgsetting.h"
#include "dispense/lighting.h"
#include "fakeclock.h"
#include "linux/gpio.h"
#include "linux/pwm.h"
#include "pourrig.h"
#include "testutil.h"

namespace {

// Indexed by the PWM_ channel constants, so the order must match them: Start creates file i under
// name i, and the tests read it back by constant.
const char* const PWM_NAMES[PWMCOUNT] = {"backlight", "nozzle", "ribbon", "red", "green", "blue", "auxtsbacklight"};

// The eight idle and dispense levels of the single channels all differ, so a value sent to the
// wrong channel shows up in the comparison. Speed 100 makes a spectrum round last 1000 ms.
const char* const LIGHT_SETTINGS =
    "<lighting><screen><idle>80</idle><dispense>90</dispense></screen>"
    "<nozzle><idle>10</idle><dispense>100</dispense></nozzle>"
    "<ribbon><idle>30</idle><dispense>60</dispense></ribbon>"
    "<accscreen><idle>40</idle><dispense>50</dispense></accscreen>"
    "<rgbribbon><idle><brightness>100</brightness><speed>100</speed><type>spectrum</type></idle></rgbribbon>"
    "</lighting>";

// What went to one output file since the last look (each action writes a
// channel at most once between looks).
class outfile
{
public:
    explicit outfile(std::string sPath = "") : m_sPath(std::move(sPath)) {}
    // Reads the whole file and returns the part past m_uSeen, so it relies on writes being added
    // at the end. Two writes between looks would run together: 80 and then 90 would come back as
    // "8090".
    std::string Take()
    {
        std::string sAll = ReadFileBytes(m_sPath);
        std::string sNew = sAll.size() > m_uSeen ? sAll.substr(m_uSeen) : "";
        // Counts the terminator too, although it is cut from the result; otherwise the next look
        // would start with it.
        m_uSeen = sAll.size();
        // GPIO values carry a terminator.
        if (!sNew.empty() && sNew.back() == '\0') {
            sNew.pop_back();
        }
        return sNew;
    }

private:
    std::string m_sPath;
    size_t m_uSeen = 0;
};

class Lighting : public ::testing::Test
{
protected:
    // sFeatures: the platform's feature elements.
    void Start(const std::string& sFeatures)
    {
        // A failed assertion leaves Start early with m_bStarted still false, so TearDown does not
        // stop what was never opened.
        ASSERT_TRUE(rig.IsLoaded());
        std::string sBody = "<platform><name>P</name><featureset>" + sFeatures + "</featureset></platform><pwmlist>";
        for (int i = 0; i < PWMCOUNT; ++i) {
            std::string sFile = rig.Dir().Write(std::string("pwm/") + PWM_NAMES[i], "");
            m_aOut[i] = outfile(sFile);
            // RGB channels take 0..255 as written, the rest percent.
            std::string sRange = (i >= PWM_RED && i <= PWM_BLUE) ? "<max>255</max>" : "";
            sBody += std::string("<pwm><name>") + PWM_NAMES[i] + "</name><brightness>" + sFile + "</brightness>" +
                     sRange + "</pwm>";
        }
        rig.Dir().Write("sys/export", "");
        rig.Dir().Write("sys/unexport", "");
        rig.Dir().Write("gpio/LCDEn/direction", "");
        std::string sValue = rig.Dir().Write("gpio/LCDEn/value", "");
        m_lcd = outfile(sValue);
        m_dir = outfile(rig.Dir().File("gpio/LCDEn/direction"));
        sBody += "</pwmlist><gpiolist><gpio><name>LCDEn</name><exportid>40</exportid><export>" +
                 rig.Dir().File("sys/export") + "</export><unexport>" + rig.Dir().File("sys/unexport") +
                 "</unexport><direction>" + rig.Dir().File("gpio/LCDEn/direction") + "</direction><value>" + sValue +
                 "</value></gpio></gpiolist>";
        rig.LoadBoard(sBody);
        testing::internal::CaptureStdout();
        GpioStart();
        testing::internal::GetCapturedStdout();
        // Drops what GpioStart wrote, so that a later look at the direction and value files begins
        // with pwm::Open and lighting::Init.
        m_dir.Take();
        m_lcd.Take();
        pwm::Open();
        lighting::Init();
        m_bStarted = true;
        // Taking the start levels here also empties the outputs, so a test's first look shows just
        // what the test itself caused.
        m_sInitFixed = Fixed();
        m_sInitRgb = Rgb();
    }
    void TearDown() override
    {
        // lighting::Stop comes first because it still writes final levels to the PWM channels and
        // the LCD line, which must be open for that.
        if (m_bStarted) {
            lighting::Stop();
            pwm::Close();
            testing::internal::CaptureStdout();
            GpioStop();
            testing::internal::GetCapturedStdout();
        }
    }
    std::string Take(int iChannel) { return m_aOut[iChannel].Take(); }
    std::string Rgb() { return Take(PWM_RED) + "," + Take(PWM_GREEN) + "," + Take(PWM_BLUE); }
    // Backlight, accessory backlight, nozzle, LCD enable, single-colour ribbon.
    std::string Fixed()
    {
        // The looks may run in any order within this expression; that does no harm, as each reads
        // its own file and keeps its own position. The last field is empty unless the ribbon
        // channel was written, hence the trailing comma in many expected strings.
        return Take(PWM_BACKLIGHT) + "," + Take(PWM_AUXBACKLIGHT) + "," + Take(PWM_NOZZLE) + "," + m_lcd.Take() + "," +
               Take(PWM_RIBBON);
    }
    // Returns a reference into the global settings, so a test can change the program while it runs
    // and see the effect at the next Tick.
    cfglight& Program() { return vCfgSetting.GetRibbonIdleLight(LIGHT_RIBBON, UI_IDLE); }

    // Members are built in this order and destroyed in reverse, so the clock exists before the rig
    // and outlives it.
    fakeclock clock{5000};
    pourrig rig{LIGHT_SETTINGS};
    outfile m_aOut[PWMCOUNT];
    outfile m_lcd;
    outfile m_dir;
    bool m_bStarted = false;
    std::string m_sInitFixed;
    std::string m_sInitRgb;
};

TEST_F(Lighting, StartStatesAndStop)
{
    Start("<feature>RGBRibbon</feature>");
    EXPECT_EQ(m_dir.Take(), "out");
    EXPECT_EQ(m_sInitFixed, "100,0,0,1,");
    EXPECT_EQ(m_sInitRgb, "0,0,0");
    struct statecase {
        uint32_t uState;
        const char* szFixed;
        const char* szRgb; // right after the change, before a tick
    };
    const statecase CASES[] = {
        {LIGHTSTATE_IDLE, "80,40,10,1,", ",,"},
        {LIGHTSTATE_DISPENSE, "90,50,100,1,", ",,"},
        {LIGHTSTATE_OFF, "0,0,0,0,", "0,0,0"},
        {LIGHTSTATE_SCREEN, "100,0,0,1,", "0,0,0"},
    };
    for (const statecase& test : CASES) {
        SCOPED_TRACE(test.uState);
        // No Tick runs in this loop, so idle and dispense leave the RGB channels unwritten. Off
        // and screen write zeros at once, even though the channels are already at zero.
        lighting::SetState(test.uState);
        EXPECT_EQ(Fixed(), test.szFixed);
        EXPECT_EQ(Rgb(), test.szRgb);
        // Relies on idle and dispense having the lowest state values.
        EXPECT_EQ(lighting::IsAnimating(), test.uState <= LIGHTSTATE_DISPENSE);
    }
    lighting::Stop();
    // Keeps TearDown from stopping everything a second time.
    m_bStarted = false;
    EXPECT_EQ(Fixed(), "100,100,0,1,");
    EXPECT_EQ(Rgb(), "0,0,0");
    pwm::Close();
    testing::internal::CaptureStdout();
    GpioStop();
    testing::internal::GetCapturedStdout();
}

TEST_F(Lighting, SingleColourRibbonFollowsItsLevels)
{
    Start("<feature>MonoRibbon</feature>");
    EXPECT_EQ(m_sInitFixed, "100,0,0,1,0");
    EXPECT_EQ(m_sInitRgb, ",,");
    lighting::SetState(LIGHTSTATE_IDLE);
    EXPECT_EQ(Fixed(), "80,40,10,1,30");
    lighting::SetState(LIGHTSTATE_DISPENSE);
    EXPECT_EQ(Fixed(), "90,50,100,1,60");
    // The largest byte 128 of 255 is 50 %.
    lighting::StartPreview(rgbcolor(0x208010));
    EXPECT_EQ(Take(PWM_RIBBON), "50");
    lighting::StopPreview();
    // The level expected after the preview is the idle 30, not the 60 of the dispense state set
    // before it.
    EXPECT_EQ(Take(PWM_RIBBON), "30");
    for (int i = 0; i < 50; ++i) {
        clock.Advance(7);
        lighting::Tick();
    }
    EXPECT_EQ(Rgb(), ",,");
    EXPECT_EQ(Take(PWM_RIBBON), "");
    lighting::SetState(LIGHTSTATE_OFF);
    EXPECT_EQ(Fixed(), "0,0,0,0,0");
}

TEST_F(Lighting, BothFeaturesDriveTheRgbRibbon)
{
    Start("<feature>MonoRibbon</feature><feature>RGBRibbon</feature>");
    EXPECT_EQ(m_sInitFixed, "100,0,0,1,");
    EXPECT_EQ(m_sInitRgb, "0,0,0");
    lighting::SetState(LIGHTSTATE_IDLE);
    EXPECT_EQ(Fixed(), "80,40,10,1,");
    // With both features present the animation goes to the RGB channels, and the ribbon field
    // above stays empty instead of showing the idle 30.
    lighting::Tick();
    EXPECT_EQ(Rgb(), "100,0,0");
}

TEST_F(Lighting, NoRibbonNeverAnimates)
{
    Start("");
    EXPECT_EQ(m_sInitFixed, "100,0,0,1,");
    EXPECT_EQ(m_sInitRgb, ",,");
    lighting::SetState(LIGHTSTATE_IDLE);
    EXPECT_EQ(Fixed(), "80,40,10,1,");
    // 20 passes of 50 ms make a full second, a whole round at speed 100, so an animation running
    // by mistake would have to show.
    for (int i = 0; i < 20; ++i) {
        clock.Advance(50);
        lighting::Tick();
    }
    lighting::StartPreview(rgbcolor(0xFFFFFF));
    lighting::StopPreview();
    EXPECT_EQ(Rgb(), ",,");
    EXPECT_EQ(Take(PWM_RIBBON), "");
}

TEST_F(Lighting, AnimationPeriods)
{
    // The period is far from linear in speed: half speed takes about 10.7 s a round, and speed 0
    // about five minutes. The other tests choose their clock steps from these values.
    EXPECT_FLOAT_EQ(lighting::PeriodMs(100), 1000.0f);
    EXPECT_NEAR(lighting::PeriodMs(50), 10657.0f, 0.5f);
    EXPECT_NEAR(lighting::PeriodMs(0), 300367.0f, 0.5f);
}

TEST_F(Lighting, SpectrumCyclesOncePerSecondAtFullSpeed)
{
    Start("<feature>RGBRibbon</feature>");
    lighting::SetState(LIGHTSTATE_IDLE);
    struct stepcase {
        uint32_t uAdvanceMs;
        const char* szRgb;
    };
    // Hue wheel of 1529 steps, brightness 100 of 255.
    const stepcase CASES[] = {
        {0, "100,0,0"},     // red only at phase 0
        {250, "50,100,0"},  // hue 382
        {250, "0,100,99"},  // hue 764
        {250, "49,0,100"},  // hue 1146
        {250, "100,0,0"},   // round again
        {3500, "0,100,99"}, // a long pass moves on by its time
    };
    for (const stepcase& test : CASES) {
        SCOPED_TRACE(test.uAdvanceMs);
        clock.Advance(test.uAdvanceMs);
        // Hue is the phase times 1529, cut to a whole number. At 250 ms that is 382, which is 127
        // into the second sixth: red has fallen to 128, and 128 * 100 / 255 gives 50.
        lighting::Tick();
        EXPECT_EQ(Rgb(), test.szRgb);
    }
    // Brightness scales by 255, not by 100.
    Program().SetBrightness(51);
    // Half a round on from phase 0.5 the wheel is back at pure red, so the result shows the new
    // brightness alone: 255 * 51 / 255 = 51.
    clock.Advance(500);
    lighting::Tick();
    EXPECT_EQ(Rgb(), "51,0,0");
}

TEST_F(Lighting, SlowestSpectrum)
{
    Start("<feature>RGBRibbon</feature>");
    Program().SetSpeed(0);
    lighting::SetState(LIGHTSTATE_IDLE);
    clock.Advance(150183);
    lighting::Tick();
    EXPECT_NEAR(lighting::GetPhase(), 0.5f, 0.0001f);
    // Together the two steps make 300367 ms, one full period, so the phase must have wrapped; a
    // value just short of 1 would fail.
    clock.Advance(150184);
    lighting::Tick();
    EXPECT_LT(lighting::GetPhase(), 0.0001f);
}

TEST_F(Lighting, SequenceFadesThroughItsColours)
{
    Start("<feature>RGBRibbon</feature>");
    cfglight& program = Program();
    program.SetType(cfglight::TYPE_SEQUENCE);
    program.SetActive(3);
    program.SetColor(0, rgbcolor(0xC80000));
    program.SetColor(1, rgbcolor(0x0000FF));
    program.SetBrightness(10); // no effect on sequences
    lighting::SetState(LIGHTSTATE_IDLE);
    struct stepcase {
        uint32_t uAdvanceMs;
        const char* szRgb;
    };
    // Three colours a second: colour 0, colour 1, then black past the list.
    const stepcase CASES[] = {
        {0, "200,0,0"},
        {200, "69,0,166"}, // 0.6 of the way, eased by the cosine
        {300, "0,0,127"},  // half way from colour 1 to black
        {300, "69,0,0"},   // 0.4 of the way from black back to colour 0
    };
    for (const stepcase& test : CASES) {
        SCOPED_TRACE(test.uAdvanceMs);
        clock.Advance(test.uAdvanceMs);
        // At 200 ms the position is 0.2 * 3 = 0.6, between colours 0 and 1. The easing (1 -
        // cos(0.6 pi)) / 2 gives about 0.65, so red is 200 * 0.35 = 69 and blue 255 * 0.65 = 166,
        // fractions dropped.
        lighting::Tick();
        EXPECT_EQ(Rgb(), test.szRgb);
    }
    // One colour: shown steadily at its own level, written once.
    program.SetActive(1);
    for (uint32_t uMs : {0u, 123u, 456u}) {
        clock.Advance(uMs);
        lighting::Tick();
        EXPECT_EQ(Rgb(), uMs == 0 ? "200,0,0" : ",,");
    }
}

TEST_F(Lighting, AnUnchangedRibbonLevelIsNotWrittenAgain)
{
    Start("<feature>RGBRibbon</feature>");
    Program().SetSpeed(0);
    lighting::SetState(LIGHTSTATE_IDLE);
    lighting::Tick();
    EXPECT_EQ(Rgb(), "100,0,0");
    // Five minutes a round: passes a millisecond apart keep the same levels.
    for (int i = 0; i < 20; ++i) {
        // All 20 ms together move the hue by about 0.1 of a step, so it stays at 0.
        clock.Advance(1);
        lighting::Tick();
        EXPECT_EQ(Rgb(), ",,") << i;
    }
    // A preview of the shown colour changes nothing either.
    lighting::StartPreview(rgbcolor(0x640000));
    // 0x64 is 100, the red level already on the channel.
    EXPECT_EQ(Rgb(), ",,");
    lighting::StopPreview();
    // Dark in between, the same levels are written again.
    lighting::SetState(LIGHTSTATE_OFF);
    EXPECT_EQ(Rgb(), "0,0,0");
    lighting::SetState(LIGHTSTATE_IDLE);
    lighting::Tick();
    EXPECT_EQ(Rgb(), "100,0,0");
    lighting::Tick();
    EXPECT_EQ(Rgb(), ",,");
}

TEST_F(Lighting, OffKeepsThePhaseAndPreviewHoldsTheRibbon)
{
    Start("<feature>RGBRibbon</feature>");
    lighting::SetState(LIGHTSTATE_IDLE);
    clock.Advance(250);
    lighting::Tick();
    EXPECT_EQ(Rgb(), "50,100,0");
    // Between idle and dispense the animation runs on.
    lighting::SetState(LIGHTSTATE_DISPENSE);
    clock.Advance(250);
    lighting::Tick();
    EXPECT_EQ(Rgb(), "0,100,99");
    lighting::SetState(LIGHTSTATE_OFF);
    EXPECT_EQ(Rgb(), "0,0,0");
    clock.Advance(100);
    lighting::Tick();
    EXPECT_EQ(Rgb(), ",,");
    // Back where it stopped, not counting the time off.
    clock.Advance(5000);
    // Had the 5100 ms off been counted, the phase would have moved from 0.5 to 0.6 and given
    // another colour.
    lighting::SetState(LIGHTSTATE_IDLE);
    lighting::Tick();
    EXPECT_EQ(Rgb(), "0,100,99");

    lighting::StartPreview(rgbcolor(0x102030));
    // Preview bytes reach the channels unscaled: 0x10, 0x20 and 0x30 are 16, 32 and 48, whatever
    // the program's brightness of 100.
    EXPECT_EQ(Rgb(), "16,32,48");
    clock.Advance(100);
    lighting::Tick();
    EXPECT_EQ(Rgb(), ",,");
    lighting::StopPreview();
    clock.Advance(250);
    lighting::Tick();
    // The time under the preview counts: 350 ms on, hue 1299.
    EXPECT_EQ(Rgb(), "100,0,90");
}

} // namespace
