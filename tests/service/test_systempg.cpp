// The system options page on the service-page rig: which rows show for
// the main screen's restrictions, its custom background and the language,
// each radio reaching its setting, and the trail reloading the main
// screen's named images before it goes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "appsvc/secureuser.h"
#include "config/cfglocale.h"
#include "config/cfgsetting.h"
#include "pages/myscrnman.h"
#include "service/menutemplate.h"
#include "service/systempg.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

class SystemPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_SYSTEM}; }

    systempg& Page() { return *static_cast<systempg*>(Slot(PAGE_SYSTEM)); }

    void Open()
    {
        // The login is skipped when a user of at least level 6 is already there. The null check
        // comes first, so the index is asked for only when there is a user.
        if (!secureuser::GetCurrent() || secureuser::GetCurrentIndex() < SECUREUSER_LEVEL6) {
            ASSERT_TRUE(LogIn(SECUREUSER_LEVEL6));
        }
        ShowPage(PAGE_MENU);
        Screen0().ShowFrame(true);
        g_menuTemplate.Push(PAGE_SYSTEM);
        Frame(2);
        ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_SYSTEM));
    }

    // One locale in French, whose texts do not offer the 12-hour clock.
    void UseFrench()
    {
        // The flag image, named after the locale's id, and the locale file are both written before
        // Load runs. The file's single locale is then selected as number 1.
        m_env.Write(std::string(IMG_DIR_FLAGS) + "/fr.tga", FlatTga(30, 20, 0xFFFFFFFF));
        Dir().Write("usr/kelvro/locale.xml",
                    "<?xml version=\"1.0\"?>\n<locales><locale><id>fr</id><lang>fr</lang></locale></locales>\n");
        ASSERT_TRUE(g_cfgLocale.Load());
        vCfgSetting.SetLocale(1, false);
    }

    void Choose(cmnctl::radio& radio, uint32_t uOption)
    {
        TapCentre(*radio.GetOption(uOption));
        Frame();
    }
};

// The first fields set up the case; bCrew and bClock are the expected visibility of those rows.
// bBackground is both, since the background row shows exactly when a custom background is
// available.
struct rowcase {
    const char* szName;
    uint32_t uRestriction;
    bool bBackground;
    bool bFrench;
    bool bCrew;
    bool bClock;
};

const rowcase ROW_CASES[] = {
    {"all", RESTRICT_NONE, true, false, true, true},
    {"self only", RESTRICT_SELF, true, false, false, true},
    {"crew only", RESTRICT_CREW, false, false, false, true},
    {"no 12-hour clock", RESTRICT_NONE, false, true, true, false},
};

TEST_F(SystemPage, RowsFollowTheRestrictionsTheBackgroundAndTheLanguage)
{
    for (const rowcase& c : ROW_CASES) {
        // Everything is set before Open, because the page picks its rows when it is shown.
        vCfgSetting.SetInterfaceRestriction(c.uRestriction);
        vCfgSetting.SetCustomBackgroundAvailable(c.bBackground);
        if (c.bFrench)
            UseFrench();
        Open();
        EXPECT_FALSE(Page().GetUI().IsVisible()) << c.szName;
        EXPECT_EQ(Page().GetCrew().IsVisible(), c.bCrew) << c.szName;
        EXPECT_EQ(Page().GetBackground().IsVisible(), c.bBackground) << c.szName;
        EXPECT_EQ(Page().GetClock().IsVisible(), c.bClock) << c.szName;
        EXPECT_TRUE(Page().GetNutrition().IsVisible()) << c.szName;
        EXPECT_TRUE(Page().GetNutNote().IsVisible()) << c.szName;
        EXPECT_TRUE(Page().GetUnit().IsVisible()) << c.szName;
        // A hidden background row is also moved off the screen, to y = -500.
        if (!c.bBackground) {
            EXPECT_EQ(Page().GetBackground().GetRect().x, 0) << c.szName;
            EXPECT_EQ(Page().GetBackground().GetRect().y, -500) << c.szName;
        }
        // Rebuilds the whole rig so that neither the restriction nor the French locale carries
        // over to the next case. The SetUp after the last case is matched by the TearDown that
        // gtest runs itself.
        TearDown();
        SetUp();
    }
}

TEST_F(SystemPage, NoteSitsJustBeforeTheNutritionRadio)
{
    Open();
    const rect rNote = Page().GetNutNote().GetRect();
    const rect rNut = Page().GetNutrition().GetRect();
    // Service screens run rows right to left in the buffer: the radio's
    // first column is two past the note's last.
    EXPECT_EQ(rNote.w, 23);
    // The left side is the radio's last column. With the note at x = 100 the radio would end at
    // 98, which leaves column 99 free between them.
    EXPECT_EQ(rNut.x + rNut.w - 1, rNote.x - 2);
}

// A radio, named by the page's getter for it, the option to tap, and whether the element must then
// be in the settings dump.
struct choicecase {
    const char* szName;
    cmnctl::radio& (systempg::*pfnRadio)();
    uint32_t uOption;
    const char* szElement;
    bool bPresent;
};

// The cases run in order on one open page. Each "absent" case follows the one that wrote the same
// element, so it proves that the element is removed and not that it was never there.
const choicecase CHOICE_CASES[] = {
    {"nutrition off", &systempg::GetNutrition, 0, "<nonutrition/>", true},
    {"nutrition on", &systempg::GetNutrition, 1, "<nonutrition/>", false},
    {"self-serve", &systempg::GetCrew, 0, "<interface>self</interface>", true},
    {"crew", &systempg::GetCrew, 1, "<interface>crew</interface>", true},
    {"US units", &systempg::GetUnit, 1, "<volume>US</volume>", true},
    {"metric", &systempg::GetUnit, 0, "<volume>metric</volume>", true},
    {"12-hour", &systempg::GetClock, 1, "<use12hour/>", true},
    {"24-hour", &systempg::GetClock, 0, "<use12hour/>", false},
    {"custom background", &systempg::GetBackground, 1, "<custbg/>", true},
    {"no custom background", &systempg::GetBackground, 0, "<custbg/>", false},
};

TEST_F(SystemPage, EachRadioReachesItsSetting)
{
    // Without this the background row would be hidden and its options could not be tapped.
    vCfgSetting.SetCustomBackgroundAvailable(true);
    Open();
    for (const choicecase& c : CHOICE_CASES) {
        // The inner parentheses are needed because a call binds more tightly than the member
        // pointer operator.
        Choose((Page().*c.pfnRadio)(), c.uOption);
        const std::string sDump = SettingsDump();
        EXPECT_EQ(sDump.find(c.szElement) != std::string::npos, c.bPresent) << c.szName << "\n" << sDump;
        EXPECT_EQ((Page().*c.pfnRadio)().GetSelected(), c.uOption) << c.szName;
    }
    // The same choice again stores the same value.
    Choose(Page().GetUnit(), 0);
    EXPECT_EQ(vCfgSetting.GetVolumeUnit(), 0u);
}

TEST_F(SystemPage, ShowingLoadsTheSettingsIntoTheRadios)
{
    // The values are a mix of 0 and 1 and are set before Open, so the radios can only have them
    // from the loading when the page is shown.
    vCfgSetting.SetCustomBackgroundAvailable(true);
    vCfgSetting.SetNutritionOn(false);
    vCfgSetting.SetVolumeUnit(1);
    vCfgSetting.SetUse12Hour(true);
    vCfgSetting.SetCustomBackground(true);
    vCfgSetting.SetCrewMode(false);
    Open();
    EXPECT_EQ(Page().GetNutrition().GetSelected(), 0u);
    EXPECT_EQ(Page().GetUnit().GetSelected(), 1u);
    EXPECT_EQ(Page().GetClock().GetSelected(), 1u);
    EXPECT_EQ(Page().GetBackground().GetSelected(), 1u);
    EXPECT_EQ(Page().GetCrew().GetSelected(), 0u);
}

TEST_F(SystemPage, TrailReloadsTheNamedImagesBeforeGoingBack)
{
    Open();
    // Open has already shown the menu once; clearing the trace leaves only what the trail button
    // causes.
    Trace().clear();
    TapCentre(*g_menuTemplate.GetBottomPanel()->GetButton(0));
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    const std::vector<std::string>& v = Trace();
    const auto itReload = std::find(v.begin(), v.end(), "page 1 event 1 8");
    const auto itShown = std::find(v.begin(), v.end(), "page 1 event 20 0");
    // Both entries have to be found before their order is compared: a missing shown event would be
    // end(), and any reload would count as earlier.
    ASSERT_NE(itReload, v.end());
    ASSERT_NE(itShown, v.end());
    EXPECT_LT(itReload, itShown);
}

} // namespace
