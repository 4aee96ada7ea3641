// The portions page on the service-page rig: what a typed value is stored
// as and shown as in each unit, the thresholds that disable the later
// steps, moving from panel to panel with Enter, Disable and taps, the
// "Disable" key on the real keypad, and the panels' faces.
#include <gtest/gtest.h>

#include <string>

#include "appsvc/secureuser.h"
#include "cmnctl/numpad.h"
#include "cmnctl/palette.h"
#include "config/cfgsetting.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "pngbuild.h"
#include "service/menutemplate.h"
#include "service/portionspg.h"
#include "svcrig.h"

namespace {

// Index of the first extra key among the numeric keypad's keys, used to reach the "Disable" key as
// a finger would.
constexpr uint32_t EXTRA_KEY_0 = 15;
// The size pictures follow one another from here in size order, so medium, size 1, is image 29.
constexpr uint32_t SIZE_IMAGE_FIRST = 28;
constexpr argb MEDIUM_PICTURE = 0xFF2060A0u;

// Every size pours 100 ml, settles 2 s and tops off 10 ml.
std::string SettingsXml(const char* szUnit)
{
    std::string s =
        "<?xml version=\"1.0\"?><settings><units><volume>" + std::string(szUnit) + "</volume></units><portions>";
    // The order s, m, l, x matches sizes 0 to 3, the index used for panels and settings
    // throughout.
    for (const char* sz : {"s", "m", "l", "x"})
        s += std::string("<") + sz + "><pour>100</pour><settle>2</settle><topoff>10</topoff></" + sz + ">";
    return s + "</portions></settings>";
}

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// The real portions page runs behind a real menu page. Open puts known settings, a login and the
// page in place, and Enter drives one field as a user would. Tests then read the result from three
// places: the settings, the fields and the screen's active edit and extra keys.
class PortionsPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_MENU, PAGE_PORTIONS}; }
    // Medium's picture, there before the library first looks.
    void SetUp() override
    {
        m_env.Write(std::string(IMG_DIR_IMAGES) + "/Default/size_m.png",
                    WritePng(120, 120, std::vector<uint32_t>(120 * 120, MEDIUM_PICTURE)));
        svcrig::SetUp();
        images::Reload(IMGCAT_FIXED);
    }

    portionspg& Page() { return *static_cast<portionspg*>(Slot(PAGE_PORTIONS)->GetControl(PAGES_SCREEN)); }
    portionpgsub& Panel(uint32_t uSize) { return Page().GetPanel(uSize); }
    control* Active() { return Screen0().GetActiveEdit(); }

    void Open(const char* szUnit = "metric")
    {
        // Every call writes and loads the settings afresh, so a test can open the page repeatedly
        // and start each time from 100, 2 and 10.
        WriteSettings(SettingsXml(szUnit));
        ASSERT_TRUE(vCfgSetting.Load());
        ASSERT_TRUE(LogIn(SECUREUSER_LEVEL3));
        ShowPage(PAGE_MENU);
        // The page is pushed from the menu, not just shown, so the trail has a level to go back
        // to.
        g_menuTemplate.Push(PAGE_PORTIONS);
        Frame(2);
        ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_PORTIONS));
    }
    // The field becomes the active edit and takes the keys.
    void Enter(uint32_t uSize, uint32_t uStep, const wchar_t* pszKeys)
    {
        Screen0().SetActiveEdit(&Panel(uSize).GetField(uStep));
        // Clearing first makes the keys replace the old value instead of adding to it. The Enter
        // that follows commits the text and may move the active edit on to another field.
        Screen0().SendKeyCommand(cmnctl::KEYCMD_CLEAR);
        TypeKeys(pszKeys);
        PressEnter();
    }
    // Valid while a number field is the active edit, when the chosen keypad is the numeric one.
    numpad& Pad() { return *static_cast<numpad*>(Screen0().GetChosenKeypad()); }
    static std::vector<bool> Selected(portionspg& page)
    {
        std::vector<bool> v;
        for (uint32_t u = 0; u < CFG_SIZE_CNT; ++u)
            v.push_back(page.GetPanel(u).IsSelected());
        return v;
    }
};

TEST_F(PortionsPage, ShownWithTheFirstEnabledSizeSelected)
{
    Open();
    EXPECT_EQ(Str(g_menuTemplate.GetTopPanel()->GetTitle().GetText()), "Portions");
    EXPECT_EQ(Selected(Page()), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(Active(), &Panel(0).GetField(PORTION_POUR));
    EXPECT_EQ(Str(Panel(1).GetField(PORTION_POUR).GetText()), "100.0");
    EXPECT_EQ(Str(Panel(1).GetField(PORTION_SETTLE).GetText()), "2.0");
    vCfgSetting.SetSizeEnabled(0, false);
    vCfgSetting.SetSizeEnabled(1, false);
    // The selection is worked out when the page is shown. With sizes 0 and 1 off, it falls on size
    // 2.
    ShowPage(PAGE_PORTIONS);
    EXPECT_EQ(Selected(Page()), (std::vector<bool>{false, false, true, false}));
    EXPECT_TRUE(Panel(0).IsDisabled());
    EXPECT_EQ(Panel(0).GetField(PORTION_POUR).GetState(), uint32_t(cmnctl::EDIT_DISABLED));
}

// One typed value and its outcome. fStored is in millilitres for pour and top-off whatever the
// unit, and in seconds for settle. The two flags tell whether the settle and top-off fields are
// still enabled afterwards.
struct stepcase {
    const char* szUnit;
    uint32_t uStep;
    const wchar_t* pszTyped;
    float fStored;
    const char* szShown;
    bool bSettleOn, bTopOffOn;
};

TEST_F(PortionsPage, TypedValuesAreStoredInMillilitresAndShownAsStored)
{
    // Volumes below 0.5 ml become 0. A pour of 0 disables both later steps, a settle of 0 only the
    // top-off, and a top-off of 0 nothing. In US units 0.01 is about 0.3 ml and becomes 0, while
    // 0.02 is 0.59 ml and stays. Large values are capped: 400 would be about 11829 ml, so 9999 is
    // stored and shown as 9999 * 0.033814 = 338.11. A settle of 45 is stored as 30.
    const stepcase CASES[] = {
        {"metric", PORTION_POUR, L"0.4", 0, "0.0", false, false},
        {"metric", PORTION_POUR, L"0.5", 0.5f, "0.5", true, true},
        {"metric", PORTION_POUR, L"250", 250, "250.0", true, true},
        {"metric", PORTION_TOPOFF, L"0.4", 0, "0.0", true, true},
        {"metric", PORTION_SETTLE, L"0.04", 0, "0.0", true, false},
        {"metric", PORTION_SETTLE, L"45", 30, "30.0", true, true},
        {"US", PORTION_POUR, L"1", 29.57353f, "1.00", true, true},
        {"US", PORTION_POUR, L"400", 9999, "338.11", true, true},
        {"US", PORTION_TOPOFF, L"0.01", 0, "0.00", true, true},
        {"US", PORTION_TOPOFF, L"0.02", 0.5914706f, "0.02", true, true},
    };
    for (const stepcase& c : CASES) {
        Open(c.szUnit);
        Enter(1, c.uStep, c.pszTyped);
        const std::string sWhat = std::string(c.szUnit) + " step " + std::to_string(c.uStep) + " " + Str(c.pszTyped);
        EXPECT_FLOAT_EQ(vCfgSetting.GetPortion(1)[c.uStep], c.fStored) << sWhat;
        EXPECT_EQ(Str(Panel(1).GetField(c.uStep).GetText()), c.szShown) << sWhat;
        // Any state other than disabled counts as on, since Enter may have made one of these
        // fields the active edit.
        EXPECT_EQ(Panel(1).GetField(PORTION_SETTLE).GetState() != cmnctl::EDIT_DISABLED, c.bSettleOn) << sWhat;
        EXPECT_EQ(Panel(1).GetField(PORTION_TOPOFF).GetState() != cmnctl::EDIT_DISABLED, c.bTopOffOn) << sWhat;
    }
}

TEST_F(PortionsPage, FieldRangesFollowTheUnit)
{
    Open("US");
    // Held by reference, so the checks after the change of unit look at the same field with its
    // new range.
    const cmnctl::numedit& pour = Panel(0).GetField(PORTION_POUR);
    EXPECT_FLOAT_EQ(pour.GetMax(), 9999 * 0.033814024f);
    EXPECT_EQ(pour.GetDecimals(), 2u);
    EXPECT_EQ(Panel(0).GetUnit(PORTION_TOPOFF).uShortText, 185u);
    // Settle is a time, so its range and decimals do not depend on the volume unit.
    EXPECT_EQ(Panel(0).GetField(PORTION_SETTLE).GetMax(), 60.0f);
    EXPECT_EQ(Panel(0).GetField(PORTION_SETTLE).GetDecimals(), 1u);
    // 100 ml * 0.033814 = 3.38, with the two decimals of the US unit.
    EXPECT_EQ(Str(Panel(0).GetField(PORTION_POUR).GetText()), "3.38");
    vCfgSetting.SetVolumeUnit(UNIT_METRIC);
    // The fields take up the new unit when the page is shown again.
    ShowPage(PAGE_PORTIONS);
    EXPECT_EQ(pour.GetMax(), 9999.0f);
    EXPECT_EQ(pour.GetDecimals(), 1u);
    EXPECT_EQ(Panel(0).GetUnit(PORTION_POUR).uShortText, 28u);
}

TEST_F(PortionsPage, EnterWalksTheStepsThenTheNextSize)
{
    Open();
    ASSERT_EQ(Active(), &Panel(0).GetField(PORTION_POUR));
    // Nothing is typed here: Enter on an unchanged field still moves on.
    PressEnter();
    EXPECT_EQ(Active(), &Panel(0).GetField(PORTION_SETTLE));
    PressEnter();
    EXPECT_EQ(Active(), &Panel(0).GetField(PORTION_TOPOFF));
    PressEnter();
    EXPECT_EQ(Active(), &Panel(1).GetField(PORTION_POUR));
    EXPECT_EQ(Selected(Page()), (std::vector<bool>{false, true, false, false}));
    // A pour of none ends the size at once.
    Enter(1, PORTION_POUR, L"0");
    // With a pour of 0 the settle and top-off fields are disabled, so Enter finds no further step
    // in size 1 and goes to size 2.
    EXPECT_EQ(Active(), &Panel(2).GetField(PORTION_POUR));
    // The last size goes round to the first.
    Screen0().SetActiveEdit(&Panel(3).GetField(PORTION_TOPOFF));
    TapCentre(Panel(3));
    // Top-off is the last step of the last size. Size 0 is still enabled, so the walk starts again
    // there.
    Enter(3, PORTION_TOPOFF, L"5");
    EXPECT_EQ(Selected(Page()), (std::vector<bool>{true, false, false, false}));
}

TEST_F(PortionsPage, DisableKeyMovesOnAndBelongsToTheSelectedPanel)
{
    Open();
    Frame();
    cmnctl::menubtn& key = *Pad().GetKey(EXTRA_KEY_0);
    EXPECT_NE(key.GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
    EXPECT_EQ(Str(key.GetText()), "Disable");
    ASSERT_EQ(Screen0().GetExtraKeyCount(), 1u);
    // The target is the panel the key acts on. It has to follow the selection, or the key would
    // disable the wrong size.
    EXPECT_EQ(Screen0().GetExtraKey(0)->pTarget, &Panel(0));
    // Small's key on the real keypad.
    TapCentre(key);
    EXPECT_FALSE(vCfgSetting.IsSizeEnabled(0));
    EXPECT_TRUE(Panel(0).IsDisabled());
    // Disabling a size also selects the next enabled one, so repeated presses go through the sizes
    // in order.
    EXPECT_EQ(Selected(Page()), (std::vector<bool>{false, true, false, false}));
    ASSERT_EQ(Screen0().GetExtraKeyCount(), 1u);
    EXPECT_EQ(Screen0().GetExtraKey(0)->pTarget, &Panel(1));
    // Medium's: large is next.
    Screen0().PressExtraKey(0);
    EXPECT_EQ(Selected(Page()), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(Active(), &Panel(2).GetField(PORTION_POUR));
    Screen0().PressExtraKey(0);
    Screen0().PressExtraKey(0);
    // The last two presses disable sizes 2 and 3. With no enabled size left nothing is selected,
    // and the key goes away because it would have no target.
    EXPECT_EQ(Selected(Page()), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(Screen0().GetExtraKeyCount(), 0u);
    for (uint32_t u = 0; u < CFG_SIZE_CNT; ++u)
        EXPECT_FALSE(vCfgSetting.IsSizeEnabled(u)) << u;
    // Showing the page again must not select or enable a size when all are off.
    ShowPage(PAGE_PORTIONS);
    EXPECT_EQ(Selected(Page()), (std::vector<bool>{false, false, false, false}));
}

TEST_F(PortionsPage, TapOnADisabledSizeEnablesAndSelectsIt)
{
    Open();
    vCfgSetting.SetSizeEnabled(2, false);
    // A settle of 0 shows that enabling the size applies the thresholds again: the pour is still
    // 100, so settle comes on, but top-off stays disabled.
    vCfgSetting.SetPortionStep(2, PORTION_SETTLE, 0);
    ShowPage(PAGE_PORTIONS);
    ASSERT_TRUE(Panel(2).IsDisabled());
    // On a disabled field: the panel takes the touch.
    TapCentre(Panel(2).GetField(PORTION_POUR));
    EXPECT_TRUE(vCfgSetting.IsSizeEnabled(2));
    EXPECT_FALSE(Panel(2).IsDisabled());
    EXPECT_EQ(Selected(Page()), (std::vector<bool>{false, false, true, false}));
    EXPECT_NE(Panel(2).GetField(PORTION_POUR).GetState(), uint32_t(cmnctl::EDIT_DISABLED));
    EXPECT_NE(Panel(2).GetField(PORTION_SETTLE).GetState(), uint32_t(cmnctl::EDIT_DISABLED));
    EXPECT_EQ(Panel(2).GetField(PORTION_TOPOFF).GetState(), uint32_t(cmnctl::EDIT_DISABLED));
    // A tap on an enabled field selects its panel.
    TapCentre(Panel(1).GetField(PORTION_SETTLE));
    EXPECT_EQ(Selected(Page()), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(Active(), &Panel(1).GetField(PORTION_SETTLE));
}

// Torn down while a field holds typed text: the text is stored first.
TEST_F(PortionsPage, APageGoingAwayCommitsTheFieldBeingEdited)
{
    Open();
    // A second page on the same screen can be destroyed while the one in the slot stays shown.
    std::unique_ptr<portionspg> pOther(new portionspg(&Screen0()));
    Screen0().SetActiveEdit(&pOther->GetPanel(1).GetField(PORTION_POUR));
    Screen0().SendKeyCommand(cmnctl::KEYCMD_CLEAR);
    TypeKeys(L"77");
    // The typed 77 has had no Enter, so only the teardown can store it.
    pOther.reset();
    EXPECT_EQ(vCfgSetting.GetPortion(1)[PORTION_POUR], 77.0f);
    // The screen must drop its pointer to the field, which no longer exists.
    EXPECT_EQ(Active(), nullptr);
    // The page still shown keeps its own "Disable" key; only what belonged to the destroyed page
    // may go.
    EXPECT_EQ(Screen0().GetExtraKeyCount(), 1u);
}

TEST_F(PortionsPage, TrailDeselectsEveryPanel)
{
    Open();
    // Sent straight to the page as a click on level 0. The answer 1 reports the notice as handled,
    // which stops it from going further after the page has changed.
    EXPECT_EQ(Page().OnMessage(nullptr, CTLN_TRAIL_LEVEL, 0, 0), 1u);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    // The slot keeps the page object after navigation, so its panels can still be read.
    EXPECT_EQ(Selected(Page()), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(Screen0().GetExtraKeyCount(), 0u);
    // Nothing was written but the settings in memory.
    EXPECT_EQ(ReadFileBytes(Dir().File("var/kelvro/settings.xml")), SettingsXml("metric"));
}

TEST_F(PortionsPage, FacesShowSelectionAndADisabledSize)
{
    const argb cPicture = MEDIUM_PICTURE;
    // Stops the test if the picture was not loaded, since the pixel checks below depend on it.
    ASSERT_EQ(images::GetImage(IMGCAT_FIXED, SIZE_IMAGE_FIRST + 1).GetWidth(), 120);
    Open();
    vCfgSetting.SetSizeEnabled(1, false);
    ShowPage(PAGE_PORTIONS);
    Frame(3);
    const rect rSmall = Panel(0).GetRect();
    const rect rMedium = Panel(1).GetRect();
    // The sizes run from right to left, then down. Medium's x is 779 - 174 - 1 = 604 and the
    // second row's y is 29 + 354 + 1 = 384, which leaves one pixel between panels.
    EXPECT_EQ(rSmall, (rect{779, 29, 174, 354}));
    EXPECT_EQ(rMedium, (rect{604, 29, 174, 354}));
    EXPECT_EQ(Panel(3).GetRect(), (rect{604, 384, 174, 354}));
    // Two pixels in from the corner lies plain face, clear of the border and the picture.
    EXPECT_TRUE(PixelIs(Surface(), rSmall.x + 2, rSmall.y + 2, PALETTE_FACE_SELECTED));
    EXPECT_TRUE(PixelIs(Surface(), Panel(2).GetRect().x + 2, Panel(2).GetRect().y + 2, PALETTE_FACE));
    // Medium's picture at a quarter over the face, under a red cross.
    const argb cFaded = 0xFFA7B7C7u;
    EXPECT_TRUE(PixelIs(Surface(), rMedium.x + 87, rMedium.y + 40, cFaded, 2));
    // Column 87 is the middle of the 174 pixel wide panel, and the arms of the cross meet at (87,
    // 87).
    EXPECT_TRUE(PixelIs(Surface(), rMedium.x + 87, rMedium.y + 87, PALETTE_DISABLED_CROSS));
    // Forty rows above the centre the two diagonals pass through x = 87 - 40 = 47 and 87 + 40 =
    // 127. One pixel to either side must be red as well, so each arm is at least three pixels
    // wide.
    for (const auto& [x, y] : {std::pair{46, 47}, {47, 47}, {48, 47}, {127, 47}, {126, 47}, {128, 47}})
        EXPECT_TRUE(PixelIs(Surface(), rMedium.x + x, rMedium.y + y, PALETTE_DISABLED_CROSS)) << x << "," << y;
    // Three pixels from the middle of the arm the faded picture shows again, which limits the
    // arm's width.
    EXPECT_TRUE(PixelIs(Surface(), rMedium.x + 50, rMedium.y + 47, cFaded, 2));
    // An enabled size's picture at full strength, no cross.
    vCfgSetting.SetSizeEnabled(1, true);
    ShowPage(PAGE_PORTIONS);
    Frame(3);
    // The centre was red while the size was disabled, so this one pixel shows both that the cross
    // is gone and that the picture is no longer faded.
    EXPECT_TRUE(PixelIs(Surface(), rMedium.x + 87, rMedium.y + 87, cPicture));
}

} // namespace
