// The colour picker on the service-page rig: the start colour and its
// markers, picks on the field and the bar (drags past their edges), the
// drawing of both with and without the light preview, the number fields'
// focus path, the callback once on the trail and the preview on the
// ribbon's outputs.
#include <gtest/gtest.h>

#include <vector>

#include "appsvc/secureuser.h"
#include "cmnctl/palette.h"
#include "dispense/lighting.h"
#include "pages/myscrnman.h"
#include "service/colorpg.h"
#include "service/menutemplate.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

// Pure red at full value puts saturation and value at 255 and hue at 0, so a change in either
// direction is easy to see in the tests below.
constexpr uint32_t START_RED = 0xFF0000;
// The field's inside is 512 x 512 from (111, 90); the bar's 512 wide from 111.
constexpr int32_t FIELD_X = 111;
constexpr int32_t FIELD_Y = 90;
constexpr int32_t FIELD_SIZE = 512;
constexpr int32_t BAR_Y = 628;
// Frames run with the finger held still before the first move of a drag.
constexpr uint32_t HOLD_FRAMES = 30;

struct chosen {
    uint32_t uColour;
    uint32_t uContext;
};
// It has file scope because OnChosen is a plain function and has no way to reach the fixture.
std::vector<chosen> s_vChosen;

// Appends rather than overwrites, so a callback that came twice would show as a size of 2.
void OnChosen(rgbcolor color, uint32_t uContext)
{
    s_vChosen.push_back(chosen{color.GetValue(), uContext});
}

class ColorPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_COLOR}; }

    // The list outlives a single test, so it is emptied here before each one.
    void SetUp() override
    {
        svcrig::SetUp();
        s_vChosen.clear();
    }

    colorpg& Page() { return *static_cast<colorpg*>(Slot(PAGE_COLOR)); }

    // The request is set before the page is pushed, since the page takes its start colour,
    // callback and preview flag from it. Context 7 is the number the callback test expects back.
    // The ASSERTs end only this helper; a test that calls it runs on after a failure.
    void Open(uint32_t uStart, bool bPreview)
    {
        colorpg::SetRequest(rgbcolor(uStart), OnChosen, 7, bPreview);
        ASSERT_TRUE(LogIn(SECUREUSER_LEVEL3));
        ShowPage(PAGE_MENU);
        // As the menu shows it.
        Screen0().ShowFrame(true);
        g_menuTemplate.Push(PAGE_COLOR);
        Frame(2);
        ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_COLOR));
    }

    void LeaveByTrail()
    {
        TapCentre(*g_menuTemplate.GetBottomPanel()->GetButton(0));
        Frame();
    }

    // A hold at (x, y), a drag to each further point, the release.
    void HoldAndDrag(int32_t x, int32_t y, const std::vector<std::pair<int32_t, int32_t>>& vTo)
    {
        Down(x, y);
        Frame(HOLD_FRAMES);
        // The finger moves by repeated Down calls with no Up between them, so the whole path stays
        // one touch and the control that took the hold keeps it, even beyond its edges.
        for (const auto& [tx, ty] : vTo)
            Down(tx, ty);
        Up();
    }

    // What the user types after clearing the field.
    void Type(const wchar_t* pszKeys)
    {
        // Without the clear the typed digits would be added to the number already in the field.
        Screen0().SendKeyCommand(cmnctl::KEYCMD_CLEAR);
        TypeKeys(pszKeys);
    }

    // Packs the three bars the way GetValue packs a colour, red highest: positions 200, 16 and 255
    // give 0xC810FF. This needs each position to stay within 0 to 255, or it would spill into its
    // neighbour.
    uint32_t Channels()
    {
        return (uint32_t(Page().GetBar(0).GetPos()) << 16) | (uint32_t(Page().GetBar(1).GetPos()) << 8) |
               uint32_t(Page().GetBar(2).GetPos());
    }
};

TEST_F(ColorPage, StartColourSetsEveryControlAndTheMarkers)
{
    Open(START_RED, false);
    EXPECT_EQ(Page().GetColour().GetValue(), START_RED);
    EXPECT_EQ(Page().GetHue(), 0);
    EXPECT_EQ(Page().GetSat(), 255);
    EXPECT_EQ(Page().GetVal(), 255);
    // The marker's corner lies 28 left of and 28 above the picked point, and one step of
    // saturation or hue is two pixels. Saturation 255 gives 83 + 2 x 255 = 593, and hue 0 gives 2
    // x 31 = 62.
    EXPECT_EQ(Page().GetFieldMarker().GetRect().x, 593);
    EXPECT_EQ(Page().GetFieldMarker().GetRect().y, 62);
    // The value marker uses the same scale along the bar: value 255 gives 83 + 2 x 255 = 593, and
    // value 0 gives 83.
    EXPECT_EQ(Page().GetValueMarker().GetRect().x, 593);
    EXPECT_EQ(Page().GetValueMarker().GetRect().y, 625);
    EXPECT_EQ(Channels(), START_RED);
    EXPECT_EQ(Page().GetEdit(0).GetValue(), 255.0f);
    EXPECT_EQ(Page().GetEdit(1).GetValue(), 0.0f);
    // The fills carry an opaque alpha byte, while GetValue returns the three channels alone.
    EXPECT_EQ(Page().GetOld().GetFill(), 0xFFFF0000u);
    EXPECT_EQ(Page().GetNew().GetFill(), 0xFFFF0000u);
    EXPECT_EQ(std::string(ustr(g_menuTemplate.GetTopPanel()->GetTitle().GetText()).Str()), "Choose Color");
}

// b = saturation | hue << 8, from the column and row offsets x 256 / 512.
TEST_F(ColorPage, PicksOnTheFieldAndTheBarClampAtTheEdges)
{
    Open(START_RED, false);
    struct pickcase {
        std::pair<int32_t, int32_t> ptTo;
        uint8_t uHue;
        uint8_t uSat;
    };
    // In the first case column 100 gives saturation 100 x 256 / 512 = 50 and row 200 gives hue
    // 100. Points left of or above the field count as offset 0, and points beyond the right or
    // bottom edge as offset 511, which gives 511 x 256 / 512 = 255 rounded down.
    const pickcase CASES[] = {
        {{FIELD_X + 100, FIELD_Y + 200}, 100, 50},
        {{FIELD_X - 60, FIELD_Y - 80}, 0, 0},
        {{FIELD_X + FIELD_SIZE + 90, FIELD_Y + FIELD_SIZE + 30}, 255, 255},
        {{FIELD_X + FIELD_SIZE - 1, FIELD_Y}, 0, 255},
    };
    for (const pickcase& c : CASES) {
        // Each drag begins inside the field, so the field owns the touch by the time the finger
        // leaves it.
        HoldAndDrag(FIELD_X + 10, FIELD_Y + 10, {c.ptTo});
        EXPECT_EQ(Page().GetHue(), c.uHue) << c.ptTo.first << "," << c.ptTo.second;
        EXPECT_EQ(Page().GetSat(), c.uSat) << c.ptTo.first << "," << c.ptTo.second;
        // A pick on the field changes hue and saturation only; the value stays at the 255 of the
        // start colour.
        EXPECT_EQ(Page().GetColour(), rgbcolor::FromHSV(c.uHue, c.uSat, 255));
        EXPECT_EQ(Page().GetFieldMarker().GetRect().x, 83 + 2 * c.uSat);
        EXPECT_EQ(Page().GetFieldMarker().GetRect().y, 2 * (c.uHue + 31));
    }

    // Value 0 keeps the chosen hue and saturation; a bar recomputes them.
    HoldAndDrag(FIELD_X + 10, FIELD_Y + 200, {{FIELD_X + 100, FIELD_Y + 200}});
    // The end point is 50 left of the bar, so the value is held at 0.
    HoldAndDrag(FIELD_X + 300, BAR_Y + 25, {{FIELD_X - 50, BAR_Y + 25}});
    EXPECT_EQ(Page().GetVal(), 0);
    // Black has no hue or saturation to derive, so the 100 and 50 expected below must come from
    // what the page remembered, not from the colour.
    EXPECT_EQ(Page().GetColour().GetValue(), 0u);
    EXPECT_EQ(Page().GetHue(), 100);
    EXPECT_EQ(Page().GetSat(), 50);
    EXPECT_EQ(Page().GetValueMarker().GetRect().x, 83);
    Page().GetBar(0).SetPos(uint32_t(200));
    // All channels were 0, so red alone at 200 (0xC8) gives hue 0, full saturation and value 200,
    // replacing the remembered 100 and 50.
    EXPECT_EQ(Page().GetColour().GetValue(), 0xC80000u);
    EXPECT_EQ(Page().GetHue(), 0);
    EXPECT_EQ(Page().GetSat(), 255);
    EXPECT_EQ(Page().GetVal(), 200);

    HoldAndDrag(FIELD_X + 5, BAR_Y + 25, {{FIELD_X + FIELD_SIZE + 70, BAR_Y + 40}});
    EXPECT_EQ(Page().GetVal(), 255);

    // Asking for the hold alone, a tap picks where the finger went down.
    Tap(FIELD_X + 256, FIELD_Y + 64);
    // Row 64 gives hue 64 x 256 / 512 = 32, and column 256 gives saturation 128.
    EXPECT_EQ(Page().GetHue(), 32);
    EXPECT_EQ(Page().GetSat(), 128);
}

TEST_F(ColorPage, FieldAndBarDrawHueSaturationAndTheValueRamp)
{
    Open(START_RED, false);
    Frame(3);
    const gfxdc_sw& dc = Surface();
    const int32_t iRight = FIELD_X + FIELD_SIZE - 1;
    const int32_t iBottom = FIELD_Y + FIELD_SIZE - 1;
    // The top left corner has saturation 0 and full value, which is white whatever the hue.
    EXPECT_TRUE(PixelIs(dc, FIELD_X, FIELD_Y, 0xFFFFFFFFu));
    // The last column is drawn just short of full saturation, 255 x 511 / 512 cut to 254, which
    // leaves green and blue at 1.
    EXPECT_TRUE(PixelIs(dc, iRight, FIELD_Y, 0xFFFF0101u));
    // At the last row the hue has almost come full circle, so the colour is close to red again.
    EXPECT_TRUE(PixelIs(dc, iRight, iBottom, 0xFFFF0000u, 16));
    // Green a third down, cyan half way, at full saturation.
    EXPECT_TRUE(PixelIs(dc, iRight, FIELD_Y + FIELD_SIZE / 3, 0xFF00FF00u, 8));
    EXPECT_TRUE(PixelIs(dc, iRight, FIELD_Y + FIELD_SIZE / 2, 0xFF00FFFFu, 8));
    EXPECT_TRUE(PixelIs(dc, FIELD_X, BAR_Y + 25, 0xFF000000u));
    // The ramp is 255 x offset / 512 rounded down: the middle gives 127 (0x7F) and the last column
    // 254 (0xFE).
    EXPECT_TRUE(PixelIs(dc, FIELD_X + FIELD_SIZE / 2, BAR_Y + 10, 0xFF7F7F7Fu));
    EXPECT_TRUE(PixelIs(dc, iRight, BAR_Y + 49, 0xFFFEFEFEu));
}

TEST_F(ColorPage, SwatchesAndTheFieldFollowTheLightPreview)
{
    const rgbcolor dim(0x402000);
    for (bool bPreview : {false, true}) {
        Open(dim.GetValue(), bPreview);
        Frame(3);
        // With the preview on, the screen shows the colour as rgbcolor::Level converts it; without
        // it, the plain colour made opaque.
        const argb cShown = bPreview ? rgbcolor::Level(dim) : (0xFF000000u | dim.GetValue());
        EXPECT_EQ(Page().GetOld().GetFill(), cShown) << bPreview;
        EXPECT_EQ(Page().GetNew().GetFill(), cShown) << bPreview;
        EXPECT_TRUE(PixelIs(Surface(), 723 + 50, 70 + 50, cShown)) << bPreview;
        // A quarter of the way along, the ramp stands at 255 x 128 / 512 = 63, or 0x3F.
        const argb cGrey = bPreview ? rgbcolor::Level(rgbcolor(0x3F3F3F)) : 0xFF3F3F3Fu;
        EXPECT_TRUE(PixelIs(Surface(), FIELD_X + FIELD_SIZE / 4, BAR_Y + 25, cGrey)) << bPreview;
        // The page is left before the next round, because Open starts again from the menu with a
        // new request.
        LeaveByTrail();
    }
}

TEST_F(ColorPage, EnterMovesThroughTheFieldsAndTheLastEndsEditing)
{
    Open(START_RED, false);
    TapCentre(Page().GetEdit(0));
    EXPECT_EQ(Screen0().GetActiveEdit(), &Page().GetEdit(0));
    EXPECT_TRUE(Page().IsEditing());
    // While a number is being edited the field and the markers are hidden; they return once no
    // edit is active.
    EXPECT_FALSE(Page().GetField().IsVisible());
    EXPECT_FALSE(Page().GetValueMarker().IsVisible());
    Type(L"200");
    PressEnter();
    EXPECT_EQ(Page().GetColour().GetValue(), 0xC80000u);
    EXPECT_EQ(Page().GetBar(0).GetPos(), 200u);
    EXPECT_EQ(Screen0().GetActiveEdit(), &Page().GetEdit(1));
    EXPECT_TRUE(Page().IsEditing());
    Type(L"16");
    PressEnter();
    EXPECT_EQ(Screen0().GetActiveEdit(), &Page().GetEdit(2));
    // A number above the channel's range is cut to 255, so blue ends as 0xFF in the colour checked
    // below.
    Type(L"999");
    PressEnter();
    EXPECT_EQ(Page().GetColour().GetValue(), 0xC810FFu);
    // Blue is the last field, so Enter has nowhere to move on to and ends the editing.
    EXPECT_EQ(Screen0().GetActiveEdit(), nullptr);
    EXPECT_FALSE(Page().IsEditing());
    EXPECT_TRUE(Page().GetField().IsVisible());
    EXPECT_TRUE(Page().GetValueBar().IsVisible());
    EXPECT_TRUE(Page().GetFieldMarker().IsVisible());
}

// Red's commit inside SetActiveEdit moves the bars, whose notices must not
// end the edit that is starting.
TEST_F(ColorPage, TapOnGreenWhileRedIsEditedKeepsGreenActive)
{
    Open(START_RED, false);
    TapCentre(Page().GetEdit(0));
    // No Enter follows: the tap on green has to commit the 17 (0x11) by itself.
    Type(L"17");
    TapCentre(Page().GetEdit(1));
    EXPECT_EQ(Page().GetColour().GetValue(), 0x110000u);
    EXPECT_EQ(Screen0().GetActiveEdit(), &Page().GetEdit(1));
    EXPECT_TRUE(Page().IsEditing());
    EXPECT_FALSE(Page().GetField().IsVisible());
    Frame();
    ASSERT_NE(Screen0().GetChosenKeypad(), nullptr);
    EXPECT_TRUE(Screen0().GetChosenKeypad()->IsVisible());
    // A bar moved by the user ends the editing.
    Page().GetBar(2).SetPos(uint32_t(9));
    EXPECT_EQ(Screen0().GetActiveEdit(), nullptr);
    EXPECT_FALSE(Page().IsEditing());
    EXPECT_EQ(Page().GetColour().GetValue(), 0x110009u);
}

TEST_F(ColorPage, ResetRestoresTheStartColourEverywhere)
{
    // Three different channel values, so that two swapped channels would show.
    Open(0x123456, false);
    HoldAndDrag(FIELD_X + 10, FIELD_Y + 10, {{FIELD_X + 400, FIELD_Y + 300}});
    // Makes sure the drag changed the colour; otherwise the checks after the reset would prove
    // nothing.
    ASSERT_NE(Page().GetColour().GetValue(), 0x123456u);
    TapCentre(Page().GetReset());
    EXPECT_EQ(Page().GetColour().GetValue(), 0x123456u);
    EXPECT_EQ(Channels(), 0x123456u);
    EXPECT_EQ(Page().GetEdit(2).GetValue(), float(0x56));
    EXPECT_EQ(Page().GetHue(), rgbcolor::Hue(rgbcolor(0x123456)));
}

TEST_F(ColorPage, TheTrailCallsBackOnceWithTheColour)
{
    Open(START_RED, false);
    Page().GetBar(1).SetPos(uint32_t(0x80));
    LeaveByTrail();
    // An ASSERT, because the next lines index the first entry.
    ASSERT_EQ(s_vChosen.size(), 1u);
    EXPECT_EQ(s_vChosen[0].uColour, 0xFF8000u);
    EXPECT_EQ(s_vChosen[0].uContext, 7u);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    // Shown again without a new request, and left again: nothing.
    g_menuTemplate.Push(PAGE_COLOR);
    Frame();
    // The page opens with the requested start colour, not with the 0xFF8000 it was left with.
    EXPECT_EQ(Page().GetColour().GetValue(), START_RED);
    LeaveByTrail();
    // The first leave used up the callback, so a second one adds no entry.
    EXPECT_EQ(s_vChosen.size(), 1u);
}

TEST_F(ColorPage, PreviewLightsTheRibbonUntilTheTrail)
{
    StartLights({"RGBRibbon"});
    lighting::SetState(LIGHTSTATE_IDLE);
    for (int i : {PWM_RED, PWM_GREEN, PWM_BLUE})
        TakePwm(i);
    Open(START_RED, true);
    EXPECT_EQ(TakePwm(PWM_RED) + "," + TakePwm(PWM_GREEN) + "," + TakePwm(PWM_BLUE), "255,0,0");
    Page().GetBar(2).SetPos(uint32_t(40));
    // Red and green are read again although only blue changed: a new colour writes all three
    // channels.
    EXPECT_EQ(TakePwm(PWM_RED) + "," + TakePwm(PWM_GREEN) + "," + TakePwm(PWM_BLUE), "255,0,40");
    // The idle program stands still under the preview and runs after it.
    auto RibbonWrites = [this] {
        m_clock.Advance(500);
        lighting::Tick();
        return TakePwm(PWM_RED) + TakePwm(PWM_GREEN) + TakePwm(PWM_BLUE);
    };
    EXPECT_EQ(RibbonWrites(), "");
    LeaveByTrail();
    EXPECT_NE(RibbonWrites(), "");

    // Without the preview the ribbon is left alone.
    Open(START_RED, false);
    Page().GetBar(2).SetPos(uint32_t(90));
    // RibbonWrites emptied the outputs just before, so anything read here would have been written
    // since the page was opened again.
    EXPECT_EQ(TakePwm(PWM_RED) + TakePwm(PWM_GREEN) + TakePwm(PWM_BLUE), "");
}

} // namespace
