// The valve-type page on the service-page rig: the options a model's
// accepted configurations give each valve, the warning for a brand type
// without water, and the commit on the trail, which alone stores.
#include <gtest/gtest.h>

#include "config/cfgsetting.h"
#include "pages/pages.h"
#include "pourrig.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"
#include "service/vtypepg.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

// Indices into the model's valve list, in the order Valves() joins them. They are not the second
// argument of ModelValve: B3 has index 3 but is built with 4.
enum : int32_t { V_WATER = 0, V_ANY = 1, V_FLAVOR = 2, V_BRAND = 3 };

// Each accept entry allows one configuration. A brand entry without a tech stands for FCV: the
// mount "fcv" has only such an entry, and committing there stores FCV.
const char* const MOUNTS = "<mounts>"
                           "<mount id=\"any\"><accept><type>soda</type></accept><accept><type>brand</type></accept>"
                           "<accept><type>brand</type><tech>LVV</tech></accept>"
                           "<accept><type>brand</type><tech>LCV</tech></accept>"
                           "<accept><type>flavor</type></accept></mount>"
                           "<mount id=\"brands\"><accept><type>brand</type></accept>"
                           "<accept><type>brand</type><tech>LCV</tech></accept></mount>"
                           "<mount id=\"fcv\"><accept><type>brand</type></accept></mount>"
                           "</mounts>";

// Builds the four valves in index order. Only B3's mount can be chosen, so a test can take LCV
// away from it by passing "fcv" in place of "brands". W1 and F1 name no mount, and their options
// follow from their type alone.
std::string Valves(const std::string& sBrandsMount)
{
    return pourrig::ModelValve("W1", 0, "<type>soda</type>") +
           pourrig::ModelValve("B1", 1, "<mount>any</mount><type>brand</type>", 2) +
           pourrig::ModelValve("F1", 3, "<type>flavor</type>") +
           pourrig::ModelValve("B3", 4, "<mount>" + sBrandsMount + "</mount><type>brand</type>");
}

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

class ValveTypePage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_VTYPE}; }

    // The valve count is checked because the tests address valves by fixed index.
    void SetUp() override
    {
        svcrig::SetUp();
        ASSERT_TRUE(m_rig.IsLoaded());
        ASSERT_TRUE(m_rig.UseModel(Valves("brands"), MOUNTS));
        ASSERT_EQ(vCfgModel.GetValveCount(), 4u);
    }

    // The page is a control inside the slot's content, not the slot's content itself, hence the
    // extra lookup before the cast.
    vtypepg& Page() { return *static_cast<vtypepg*>(Slot(PAGE_VTYPE)->GetControl(PAGES_SCREEN)); }

    // The valve index travels in the shared value, which the page reads when it is entered, so it
    // has to be set before Push.
    void Open(int32_t iValve)
    {
        ShowPage(PAGE_MENU);
        pages::SetShared(iValve);
        g_menuTemplate.Push(PAGE_VTYPE);
        Frame();
    }

    // Sends the trail message straight to the page instead of tapping a button. This is the step
    // that stores the choice, and it also takes the page off the trail.
    void Leave() { Page().OnMessage(nullptr, CTLN_TRAIL_LEVEL, 0, 0); }

    // The function behind each option, in display order: 0 unused, 1 water, 2 brand, 3 flavour.
    std::vector<int32_t> Functions()
    {
        std::vector<int32_t> v;
        for (uint32_t u = 0; u < Page().GetFunctions().GetOptionCount(); ++u)
            v.push_back(Page().GetOptionFunction(u));
        return v;
    }

    // The tech behind each option: 1 FCV, 2 LVV, 3 LCV. A hidden list gives an empty result,
    // whatever options it may still hold, so tests can compare "not shown" as an empty vector.
    std::vector<int32_t> Types()
    {
        std::vector<int32_t> v;
        if (!Page().GetTypes().IsVisible())
            return v;
        for (uint32_t u = 0; u < Page().GetTypes().GetOptionCount(); ++u)
            v.push_back(Page().GetOptionTech(u));
        return v;
    }

    pourrig m_rig;
};

TEST_F(ValveTypePage, OptionsFollowTheAcceptedConfigurations)
{
    // uFunction is a position among the options, not a function value. For the flavour valve the
    // options are {0, 3}, so position 1 means function 3.
    struct optioncase {
        int32_t iValve;
        std::vector<int32_t> vFunctions;
        uint32_t uFunction;
        std::vector<int32_t> vTypes;
        bool bWater;
    };
    const optioncase CASES[] = {
        {V_WATER, {0, 1}, 1, {1}, true},
        {V_ANY, {0, 1, 2, 3}, 2, {1, 2, 3}, false},
        {V_FLAVOR, {0, 3}, 1, {1}, false},
        {V_BRAND, {0, 2}, 1, {1, 3}, false},
    };
    for (const optioncase& c : CASES) {
        SCOPED_TRACE(c.iValve);
        Open(c.iValve);
        EXPECT_EQ(Functions(), c.vFunctions);
        EXPECT_EQ(Page().GetFunctions().GetSelected(), c.uFunction);
        const int32_t iCount = int32_t(c.vFunctions.size());
        // The list ends at 934 and grows towards smaller x by 51 for each option: four options
        // start at 730, two at 832.
        EXPECT_EQ(Page().GetFunctions().GetRect().x, 934 - 51 * iCount);
        EXPECT_EQ(Page().GetFunctions().GetRect().y, 70);
        EXPECT_EQ(Types(), c.vTypes);
        EXPECT_EQ(Page().GetTypes().GetSelected(), 0u);
        EXPECT_EQ(Page().GetTypes().GetRect().x, 934 - 51 * int32_t(c.vTypes.size()));
        EXPECT_EQ(Page().GetWaters().IsVisible(), c.bWater);
        EXPECT_EQ(Page().GetWaterHeading().IsVisible(), c.bWater);
        EXPECT_FALSE(Page().GetWarning().IsVisible());
        EXPECT_EQ(Str(g_menuTemplate.GetTopPanel()->GetTitle().GetText()),
                  Str(vCfgModel.GetValve(uint32_t(c.iValve)).sPhysical) + " Valve Type");
        // Nothing was tapped, so this stores what was there and clears the trail for the next
        // case.
        Leave();
    }
}

// Option 0 is "unused". Its choice hides the type list and parks it at PARK_X, yet the stored
// valve stays a brand until the trail.
TEST_F(ValveTypePage, UnusedHidesTheTypesAndIsStoredAsNone)
{
    Open(V_ANY);
    TapCentre(*Page().GetFunctions().GetOption(0));
    EXPECT_TRUE(Types().empty());
    EXPECT_FALSE(Page().GetTypeHeading().IsVisible());
    EXPECT_EQ(Page().GetTypes().GetRect().x, svcbuild::PARK_X);
    EXPECT_FALSE(Page().GetWaters().IsVisible());
    EXPECT_EQ(vCfgSetting.GetValve(V_ANY).GetFunction(), uint32_t(cfgvalve::BRAND));
    // Cleared here so that the event found below can only come from the commit.
    Calls().clear();
    Leave();
    const cfgvalve& valve = vCfgSetting.GetValve(V_ANY);
    EXPECT_EQ(valve.GetFunction(), uint32_t(cfgvalve::NONE));
    EXPECT_EQ(valve.GetTech(), uint32_t(cfgvalve::TECH_NONE));
    EXPECT_NE(SettingsDump().find("<type>none</type>"), std::string::npos) << SettingsDump();
    EXPECT_FALSE(CallsOf(PAGEEVENT_VALVES_CHANGED).empty());
    EXPECT_EQ(g_menuTemplate.GetDepth(), 0u);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
}

// The warning is advice only: it follows the selected type at once, on and off, but does not keep
// the type from being stored.
TEST_F(ValveTypePage, BrandTypeWithoutWaterWarnsAndIsStillStored)
{
    Open(V_ANY);
    TapCentre(*Page().GetTypes().GetOption(1)); // LVV: no LVV water
    EXPECT_TRUE(Page().GetWarning().IsVisible());
    EXPECT_EQ(Str(Page().GetWarning().GetText()), "No compatible water modules found!");
    TapCentre(*Page().GetTypes().GetOption(0));
    EXPECT_FALSE(Page().GetWarning().IsVisible());
    TapCentre(*Page().GetTypes().GetOption(1));
    Leave();
    EXPECT_EQ(vCfgSetting.GetValve(V_ANY).GetFunction(), uint32_t(cfgvalve::BRAND));
    EXPECT_EQ(vCfgSetting.GetValve(V_ANY).GetTech(), uint32_t(cfgvalve::LVV));
    // Shown again, the stored type warns at once.
    Open(V_ANY);
    EXPECT_EQ(Page().GetTypes().GetSelected(), 1u);
    EXPECT_TRUE(Page().GetWarning().IsVisible());
}

// With LCV stored, position 2 is selected. A detour over flavour, which has a single type, must
// not lose that: coming back to the stored function picks the stored type again, not the first
// one.
TEST_F(ValveTypePage, FunctionBackToTheCurrentOneSelectsTheCurrentType)
{
    ASSERT_TRUE(vCfgSetting.GetValve(V_ANY).SetConfig(cfgvalve::BRAND, cfgvalve::LCV));
    Open(V_ANY);
    EXPECT_EQ(Page().GetTypes().GetSelected(), 2u);
    TapCentre(*Page().GetFunctions().GetOption(3)); // flavour
    EXPECT_EQ(Types(), (std::vector<int32_t>{1}));
    TapCentre(*Page().GetFunctions().GetOption(2)); // brand again
    EXPECT_EQ(Types(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Page().GetTypes().GetSelected(), 2u);
}

// A brand valve can carry a premix water type, which the water list does not select. Turned to
// water, the valve falls back to the first entry, "Still".
TEST_F(ValveTypePage, PremixBrandTurnedWaterShowsStill)
{
    vCfgSetting.GetValve(V_ANY).SetWaterType(cfgvalve::PREMIX);
    Open(V_ANY);
    TapCentre(*Page().GetFunctions().GetOption(1)); // water
    ASSERT_TRUE(Page().GetWaters().IsVisible());
    // The same layout rule with three waters: 934 - 51 * 3 = 781.
    EXPECT_EQ(Page().GetWaters().GetRect().x, 781);
    EXPECT_EQ(Page().GetWaters().GetRect().y, 390);
    EXPECT_EQ(Page().GetWaters().GetSelected(), 0u);
    EXPECT_EQ(Str(Page().GetWaters().GetButtonText(0)), "Still");
    TapCentre(*Page().GetWaters().GetOption(2)); // midcarb
    Leave();
    EXPECT_EQ(vCfgSetting.GetValve(V_ANY).GetFunction(), uint32_t(cfgvalve::WATER));
    EXPECT_EQ(vCfgSetting.GetValve(V_ANY).GetWaterType(), uint32_t(cfgvalve::MIDCARB));
}

TEST_F(ValveTypePage, NothingIsStoredBeforeTheTrail)
{
    Open(V_ANY);
    // The whole settings are compared, so a change to any valve would show, not just to this one.
    const std::string sBefore = SettingsDump();
    TapCentre(*Page().GetFunctions().GetOption(3));
    TapCentre(*Page().GetFunctions().GetOption(1));
    TapCentre(*Page().GetWaters().GetOption(2));
    EXPECT_EQ(SettingsDump(), sBefore);
    EXPECT_EQ(vCfgSetting.GetValve(V_ANY).GetFunction(), uint32_t(cfgvalve::BRAND));
    Calls().clear();
    Leave();
    EXPECT_EQ(vCfgSetting.GetValve(V_ANY).GetFunction(), uint32_t(cfgvalve::WATER));
    std::vector<svccall> vReloads = CallsOf(PAGEEVENT_IMAGES_RELOADED);
    ASSERT_FALSE(vReloads.empty());
    // The last reload must carry both bits of 0x6000; its other bits are left open.
    EXPECT_EQ(vReloads.back().uA & 0x6000u, 0x6000u);
}

// The stored LCV is not among the new mount's options, so the selection falls to the first.
// Leaving then stores FCV although nothing was tapped.
TEST_F(ValveTypePage, StoredTypeNoLongerOfferedCommitsTheFirst)
{
    ASSERT_TRUE(vCfgSetting.GetValve(V_BRAND).SetConfig(cfgvalve::BRAND, cfgvalve::LCV));
    // The model changes under the stored settings.
    ASSERT_TRUE(m_rig.UseModel(Valves("fcv"), MOUNTS, false));
    Open(V_BRAND);
    EXPECT_EQ(Types(), (std::vector<int32_t>{1}));
    EXPECT_EQ(Page().GetTypes().GetSelected(), 0u);
    Leave();
    EXPECT_EQ(vCfgSetting.GetValve(V_BRAND).GetTech(), uint32_t(cfgvalve::FCV));
}

// With -1 as the valve the page steps back during Push itself: no frame is run, and the depth is
// 1, the config page, instead of 2.
TEST_F(ValveTypePage, NoValveGoesBack)
{
    ShowPage(PAGE_MENU);
    g_menuTemplate.Push(PAGE_CONFIG);
    pages::SetShared(-1);
    g_menuTemplate.Push(PAGE_VTYPE);
    EXPECT_EQ(g_menuTemplate.GetDepth(), 1u);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_CONFIG));
}

} // namespace
