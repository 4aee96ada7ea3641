// The lighting page on the service-page rig: the sliders' texts, the rows
// by ribbon kind and program, the program radio and the sliders reaching
// the settings and the lights' outputs, and a colour chosen on the picker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appsvc/secureuser.h"
#include "config/cfglight.h"
#include "config/cfgsetting.h"
#include "dispense/lighting.h"
#include "pages/myscrnman.h"
#include "service/colorpg.h"
#include "service/lightingpg.h"
#include "service/menutemplate.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

// The ribbon's heading is row 6 of the list.
constexpr uint32_t RIBBON_HEADING = 6;
// How long a test keeps a thumb pressed without moving it before looking at the lights.
constexpr uint32_t HOLD_FRAMES = 30;

// Gives the settings' own idle program for the ribbon, not a copy: tests set it up before the page
// opens and read back through it what the page stored.
cfglight& Program()
{
    return vCfgSetting.GetRibbonIdleLight(LIGHT_RIBBON, UI_IDLE);
}

// The page and the picker it opens are both needed, because a colour travels from a button to the
// picker and back through the trail.
class LightingPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_LIGHTING, PAGE_COLOR}; }

    lightingpg& Page() { return *static_cast<lightingpg*>(Slot(PAGE_LIGHTING)); }
    colorpg& Picker() { return *static_cast<colorpg*>(Slot(PAGE_COLOR)); }

    // The features decide which kind of ribbon the lights have. Settings that a test wants to see
    // on the page must be in place before this call, since it starts the lights and shows the
    // page.
    void Open(const std::vector<std::string>& vsFeatures)
    {
        StartLights(vsFeatures);
        ASSERT_TRUE(LogIn(SECUREUSER_LEVEL3));
        ShowPage(PAGE_MENU);
        Screen0().ShowFrame(true);
        g_menuTemplate.Push(PAGE_LIGHTING);
        Frame(2);
        ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_LIGHTING));
    }

    // The button at depth - 1 leads one level back. From the lighting page at depth 1 that is
    // button 0, the menu; from the picker at depth 2 it is button 1, the lighting page.
    void LeaveByTrail()
    {
        TapCentre(*g_menuTemplate.GetBottomPanel()->GetButton(g_menuTemplate.GetDepth() - 1));
        Frame();
    }

    // The screen point of the middle of a slider's thumb.
    cmnctl::point Thumb(lightingadj& slider)
    {
        cmnctl::scrollbar& bar = slider.GetBar();
        rect r = bar.GetRect();
        // The bar's rectangle is relative to its parent, while touches are given in screen
        // coordinates.
        control::LocalToScreenRect(&r, bar.GetParent(), &r);
        const int32_t iArrow = r.w;
        // The arrow at the top of the bar is as high as the bar is wide, and the thumb's start is
        // counted from below it. For a bar 40 wide with a thumb at 100 and 20 long, y is 40 + 100
        // + 10 = 150 below the bar's top.
        return cmnctl::point{r.x + r.w / 2, r.y + iArrow + bar.GetThumbStart() + int32_t(bar.GetThumbLength()) / 2};
    }
};

// The text keeps four characters at every level, padded on the left, so 5 gives two spaces before
// "5%".
TEST(LightingSlider, LevelTextFillsTheTemplateFromTheRight)
{
    const std::pair<uint32_t, const char*> CASES[] = {{0, "  0%"}, {5, "  5%"}, {50, " 50%"}, {100, "100%"}};
    for (const auto& [uLevel, szText] : CASES)
        EXPECT_EQ(std::string(ustr(lightingadj::LevelText(uLevel)).Str()), szText) << uLevel;
}

// The first members set up a case, from the features to the program; the rest say what the page
// must show for it.
struct rowcase {
    const char* szName;
    std::vector<std::string> vsFeatures;
    uint32_t uType;
    uint32_t uActive;
    // What shows: the radio (and its choice), speed, brightness, colour buttons.
    bool bProgram;
    uint32_t uChoice;
    bool bSpeed;
    bool bBrightness;
    uint32_t uButtons;
};

// A sequence with one active colour has nothing to change between, so it shows no speed; two
// colours bring the speed back. The single-colour ribbon ignores its program and shows brightness
// alone.
const rowcase ROW_CASES[] = {
    {"spectrum", {"RGBRibbon"}, cfglight::TYPE_SPECTRUM, 1, true, LIGHTPROGRAM_SPECTRUM, true, true, 0},
    {"one colour", {"RGBRibbon"}, cfglight::TYPE_SEQUENCE, 1, true, LIGHTPROGRAM_ONE_COLOR, false, false, 1},
    {"two colours", {"RGBRibbon"}, cfglight::TYPE_SEQUENCE, 2, true, LIGHTPROGRAM_TWO_COLORS, true, false, 2},
    {"single colour", {"MonoRibbon"}, cfglight::TYPE_SEQUENCE, 2, false, 0, false, true, 0},
    {"none", {}, cfglight::TYPE_SPECTRUM, 1, false, 0, false, false, 0},
};

TEST_F(LightingPage, RowsFollowTheRibbonKindAndItsProgram)
{
    for (const rowcase& c : ROW_CASES) {
        // The program is set before Open(), because the page picks its rows from it on being
        // shown.
        Program().SetType(c.uType);
        Program().SetActive(c.uActive);
        Open(c.vsFeatures);
        EXPECT_EQ(Page().GetProgram().IsVisible(), c.bProgram) << c.szName;
        // A hidden radio's choice means nothing, so it is compared only where the radio shows.
        if (c.bProgram) {
            EXPECT_EQ(Page().GetProgram().GetSelected(), c.uChoice) << c.szName;
        }
        EXPECT_EQ(Page().GetSlider(LIGHTROW_SPEED).IsVisible(), c.bSpeed) << c.szName;
        EXPECT_EQ(Page().GetSlider(LIGHTROW_BRIGHTNESS).IsVisible(), c.bBrightness) << c.szName;
        for (uint32_t u = 0; u < LIGHTING_COLOR_CNT; ++u) {
            // Buttons fill from the first: with a count of 1, button 0 shows and button 1 does
            // not.
            EXPECT_EQ(Page().GetColorButton(u).IsVisible(), u < c.uButtons) << c.szName << " " << u;
            EXPECT_EQ(Page().GetSwatch(u).IsVisible(), u < c.uButtons) << c.szName << " " << u;
        }
        const bool bRibbon = !c.vsFeatures.empty();
        EXPECT_EQ(Page().GetList().GetLabel(RIBBON_HEADING)->IsVisible(), bRibbon) << c.szName;
        // The screen and nozzle rows always show, the accessibility row never.
        for (uint32_t uRow : {LIGHTROW_SCREEN, LIGHTROW_NOZZLE_IDLE, LIGHTROW_NOZZLE_DISPENSE})
            EXPECT_TRUE(Page().GetSlider(uRow).IsVisible()) << c.szName << " " << uRow;
        EXPECT_TRUE(Page().GetPatch(4).IsVisible());
        LeaveByTrail();
        // The features are given when the lights start, so each case needs a new rig. SetUp() must
        // come last in the round, since the framework runs one more TearDown() after the test.
        TearDown();
        SetUp();
    }
}

TEST_F(LightingPage, SlidersShowAndStoreTheirLevels)
{
    // Different levels for nozzle and ribbon show that each slider reads its own setting.
    vCfgSetting.SetLightLevel(LIGHT_NOZZLE, UI_IDLE, 5);
    vCfgSetting.SetLightLevel(LIGHT_RIBBON, UI_IDLE, 50);
    Open({"MonoRibbon"});
    EXPECT_EQ(std::string(ustr(Page().GetSlider(LIGHTROW_NOZZLE_IDLE).GetLabel().GetText()).Str()), "  5%");
    EXPECT_EQ(Page().GetSlider(LIGHTROW_BRIGHTNESS).GetBar().GetPos(), 50u);
    // The grey strip under the screen slider.
    const argb GREYS[] = {0xFF000000u, 0xFF3F3F3Fu, 0xFF7F7F7Fu, 0xFFBFBFBFu, 0xFFFFFFFFu};
    Frame(3);
    // The greys are quarters of 255 rounded down: 63 (3F), 127 (7F) and 191 (BF) between black and
    // white. Each patch is sampled at its middle, in screen coordinates.
    for (uint32_t u = 0; u < LIGHTING_PATCH_CNT; ++u) {
        rect r = Page().GetPatch(u).GetRect();
        control::LocalToScreenRect(&r, Page().GetPatch(u).GetParent(), &r);
        EXPECT_TRUE(PixelIs(Surface(), r.x + r.w / 2, r.y + r.h / 2, GREYS[u])) << u;
    }

    // Taking the output also empties it, so the next take holds only what the slider wrote.
    TakePwm(PWM_RIBBON);
    Page().GetSlider(LIGHTROW_BRIGHTNESS).SetLevel(70);
    EXPECT_EQ(vCfgSetting.GetLightLevel(LIGHT_RIBBON, UI_IDLE), 70u);
    EXPECT_EQ(TakePwm(PWM_RIBBON), "70");
    EXPECT_NE(SettingsDump().find("<idle>70</idle>"), std::string::npos);
    TakePwm(PWM_BACKLIGHT);
    Page().GetSlider(LIGHTROW_SCREEN).SetLevel(100);
    // The screen slider's level is kept under the dispensing state, unlike the ribbon's, which is
    // kept under idle.
    EXPECT_EQ(vCfgSetting.GetLightLevel(LIGHT_SCREEN, UI_DISPENSE), 100u);
    EXPECT_EQ(TakePwm(PWM_BACKLIGHT), "100");

    // A layout sets every slider again, which rewrites the levels and applies
    // the idle lights once for each of the screen, nozzle and ribbon rows.
    TakePwm(PWM_NOZZLE);
    Page().Refresh();
    // Three writes of the nozzle's idle level 5, one after the other without a separator.
    EXPECT_EQ(TakePwm(PWM_NOZZLE), "555");

    // Left, the sliders change nothing.
    LeaveByTrail();
    Page().GetSlider(LIGHTROW_BRIGHTNESS).SetLevel(20);
    // The slider object outlives the visit and still takes a level, but 20 must not replace the
    // stored 70.
    EXPECT_EQ(vCfgSetting.GetLightLevel(LIGHT_RIBBON, UI_IDLE), 70u);
}

// The nozzle normally shows its idle level, so a user could not judge the dispensing level while
// setting it; holding the thumb switches the lights over.
TEST_F(LightingPage, HeldDispensingSliderShowsTheDispensingLevelsUntilReleased)
{
    vCfgSetting.SetLightLevel(LIGHT_NOZZLE, UI_IDLE, 10);
    vCfgSetting.SetLightLevel(LIGHT_NOZZLE, UI_DISPENSE, 60);
    Open({"RGBRibbon"});
    Frame();
    lightingadj& slider = Page().GetSlider(LIGHTROW_NOZZLE_DISPENSE);
    // The point is worked out before the press, while the thumb still stands at the stored level
    // 60.
    const cmnctl::point pt = Thumb(slider);
    TakePwm(PWM_NOZZLE);
    Down(pt.x, pt.y);
    Frame(HOLD_FRAMES);
    // Exactly one "60" over all the held frames: the level is written on the change, not on each
    // frame.
    EXPECT_EQ(TakePwm(PWM_NOZZLE), "60");
    Down(pt.x, pt.y + 60);
    // How far 60 pixels move the level depends on the bar's length, so the new level is read back
    // instead of being fixed here. Moving down raises it.
    const uint32_t uDragged = vCfgSetting.GetLightLevel(LIGHT_NOZZLE, UI_DISPENSE);
    EXPECT_GT(uDragged, 60u);
    EXPECT_EQ(TakePwm(PWM_NOZZLE), std::to_string(uDragged));
    Up();
    Frame();
    // Letting go brings the idle level back to the output, and the drag has left that setting
    // alone.
    EXPECT_EQ(TakePwm(PWM_NOZZLE), "10");
    EXPECT_EQ(vCfgSetting.GetLightLevel(LIGHT_NOZZLE, UI_IDLE), 10u);
}

// The three choices map onto two stored values: spectrum is a type of its own, while one and two
// colours are both a sequence that differs in its active count.
TEST_F(LightingPage, ProgramRadioSetsTheProgramAndRelaysTheRows)
{
    Program().SetType(cfglight::TYPE_SPECTRUM);
    Open({"RGBRibbon"});
    Frame();
    TapCentre(*Page().GetProgram().GetOption(LIGHTPROGRAM_TWO_COLORS));
    EXPECT_EQ(Program().GetType(), uint32_t(cfglight::TYPE_SEQUENCE));
    EXPECT_EQ(Program().GetActive(), 2u);
    EXPECT_NE(SettingsDump().find("<type>sequence</type>"), std::string::npos);
    EXPECT_TRUE(Page().GetColorButton(1).IsVisible());
    EXPECT_FALSE(Page().GetSlider(LIGHTROW_BRIGHTNESS).IsVisible());
    // From two colours to one only the active count changes, which takes the second button away.
    TapCentre(*Page().GetProgram().GetOption(LIGHTPROGRAM_ONE_COLOR));
    EXPECT_EQ(Program().GetActive(), 1u);
    EXPECT_FALSE(Page().GetColorButton(1).IsVisible());
    TapCentre(*Page().GetProgram().GetOption(LIGHTPROGRAM_SPECTRUM));
    EXPECT_EQ(Program().GetType(), uint32_t(cfglight::TYPE_SPECTRUM));
    EXPECT_TRUE(Page().GetSlider(LIGHTROW_SPEED).IsVisible());
}

// The ribbon's colours are numbered 0 and 1.
TEST_F(LightingPage, ColourChosenOnThePickerIsStoredForItsButton)
{
    Program().SetType(cfglight::TYPE_SEQUENCE);
    Program().SetActive(2);
    // The two colours differ, so a mix-up of the buttons would show in the picker's start value
    // and in what is stored.
    Program().SetColor(0, rgbcolor(0x0000FF));
    Program().SetColor(1, rgbcolor(0x00FF00));
    Open({"RGBRibbon"});
    // A swatch is filled with the colour's Level() value, not with the raw colour, so both checks
    // go through that function.
    EXPECT_EQ(Page().GetSwatch(1).GetFill(), rgbcolor::Level(rgbcolor(0x00FF00)));
    TapCentre(Page().GetColorButton(1));
    Frame(2);
    ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_COLOR));
    EXPECT_EQ(Picker().GetColour().GetValue(), 0x00FF00u);
    // The preview is on: the ribbon shows the picker's colour.
    TakePwm(PWM_RED);
    // Bar 0 is the red part. 0x80 is 128 on the output and turns 0x00FF00 into 0x80FF00.
    Picker().GetBar(0).SetPos(uint32_t(0x80));
    EXPECT_EQ(TakePwm(PWM_RED), "128");
    LeaveByTrail();
    ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_LIGHTING));
    // Going back by the trail keeps the picked colour, and only for the button that opened the
    // picker; colour 0 stays as it was.
    EXPECT_EQ(Program().GetColor(1).GetValue(), 0x80FF00u);
    EXPECT_EQ(Program().GetColor(0).GetValue(), 0x0000FFu);
    EXPECT_NE(SettingsDump().find("#80FF00"), std::string::npos);
    Frame();
    EXPECT_EQ(Page().GetSwatch(1).GetFill(), rgbcolor::Level(rgbcolor(0x80FF00)));
}

} // namespace
