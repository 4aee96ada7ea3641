// The sold-out page on the service-page rig: the tiles for each kind of
// valve, the sensors tab by the tech permission, scrolling over many
// valves, and a mode choice reaching the valve and the customer's sold-out
// state at the next recomputation.
#include <gtest/gtest.h>

#include <string>

#include "appsvc/secureuser.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "dispense/so.h"
#include "drinkrig.h"
#include "images/images.h"
#include "linux/gpio.h"
#include "linux/linuxsyscfg.h"
#include "pages/pages.h"
#include "pourrig.h"
#include "service/menutemplate.h"
#include "service/soldoutpg.h"
#include "svcrig.h"

namespace {

// The GPIO worker reads every 50 ms; the machine may be busy.
constexpr unsigned SEEN_WITHIN_MS = 2000;
// Two waters, two brands, a flavour and a spare: one line and a half.
const drinkset SMALL = {2, 1, 1};

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// A choice passes through three stations that the tests check apart: the drop-down, the stored
// mode of the valve, and the sold-out state of the customer's button.
class SoldOutPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_MENU, PAGE_SOLDOUT}; }

    void TearDown() override
    {
        // The GPIO worker is stopped only if the test started it, and before the rig is taken
        // down, because it works on files in the rig's directory. What it prints on stopping is
        // captured to keep the test output short.
        if (m_bGpio) {
            testing::internal::CaptureStdout();
            GpioStop();
            testing::internal::GetCapturedStdout();
        }
        svcrig::TearDown();
    }

    soldoutpg& Page() { return *static_cast<soldoutpg*>(Slot(PAGE_SOLDOUT)->GetControl(PAGES_SCREEN)); }

    void Open(const drinkset& set, uint32_t uUser = SECUREUSER_LEVEL6, const std::string& sExtra = "")
    {
        // The valves are loaded first because the sold-out state is built from them, and the user
        // logs in before the page is shown because the page sets its tabs for that user. sExtra is
        // added to the generated model, for instance to assign a sensor.
        ASSERT_TRUE(LoadDrinks(Dir(), set, sExtra));
        so::Init();
        so::Recompute();
        ASSERT_TRUE(LogIn(uUser));
        ShowPage(PAGE_MENU);
        g_menuTemplate.Push(PAGE_SOLDOUT);
        Frame(2);
        ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_SOLDOUT));
    }
    // Opens the tile's drop-down and taps the option.
    void Choose(uint32_t uTile, uint32_t uMode)
    {
        cmnctl::dropradio& drop = *Page().GetTile(uTile).pMode;
        TapCentre(*drop.GetButton());
        Frame();
        // If the list did not open, the next tap would hit whatever lies there, so the helper
        // stops here.
        ASSERT_TRUE(drop.IsOpen());
        TapCentre(*drop.GetGroup()->GetOption(uMode));
        Frame();
        ASSERT_FALSE(drop.IsOpen());
    }

    // Set once the worker has started, so that TearDown knows whether to stop it.
    bool m_bGpio = false;
};

TEST_F(SoldOutPage, TilesShowEachKindOfValve)
{
    // The valves of SMALL are 0 and 1 for the waters, 2 and 3 for the brands, 4 for the flavour
    // and 5 for the spare, and the tiles follow them one to one.
    Open(SMALL);
    EXPECT_EQ(Str(g_menuTemplate.GetTopPanel()->GetTitle().GetText()), "Sold Out");
    // The syrup number serves twice: it finds the name in the database and is the index of the
    // picture.
    const int32_t iB1 = vCfgSetting.GetValve(DrinkBrandValve(0)).GetSyrup();
    const int32_t iF1 = vCfgSetting.GetValve(DrinkFlavorValve(SMALL, 0)).GetSyrup();
    struct tilecase {
        uint32_t uTile;
        std::string sName;
        uint32_t uSet, uIdx;
    } const CASES[] = {
        {0, "Carbonated Water", IMGCAT_FIXED, 20},
        {1, "Still Water", IMGCAT_FIXED, 21},
        {2, Str(vBrandDb.GetName(iB1)), IMGCAT_BRAND_MENU, uint32_t(iB1)},
        {4, Str(vFlavorDb.GetName(iF1)), IMGCAT_FLAVOR_MENU, uint32_t(iF1)},
        {5, "Unused", IMGCAT_FIXED, 9},
    };
    for (const tilecase& c : CASES) {
        const soldouttile& tile = Page().GetTile(c.uTile);
        EXPECT_EQ(Str(tile.pName->GetText()), c.sName) << c.uTile;
        EXPECT_EQ(tile.pPicture->GetImageSet(), c.uSet) << c.uTile;
        EXPECT_EQ(tile.pPicture->GetImageIndex(), c.uIdx) << c.uTile;
        EXPECT_TRUE(tile.pMode->IsVisible() && tile.pBack->IsVisible() && tile.pPicture->IsVisible()) << c.uTile;
        EXPECT_EQ(tile.pMode->GetSelected(), uint32_t(cfgvalve::SO_AUTO)) << c.uTile;
    }
    // Six valves fill tiles 0 to 5; the rest stay hidden, and no scroll bar is needed.
    for (uint32_t uTile = 6; uTile < SOLDOUT_TILE_CNT; ++uTile) {
        EXPECT_FALSE(Page().GetTile(uTile).pMode->IsVisible()) << uTile;
        EXPECT_FALSE(Page().GetTile(uTile).pName->IsVisible()) << uTile;
    }
    EXPECT_FALSE(Page().GetBar().IsVisible());
    // The other water kinds by their water type.
    cfgvalve& still = vCfgSetting.GetValve(1);
    // Midcarb comes first because the tile already says "Still Water"; both rounds then have to
    // change the name.
    for (const auto& [uType, szName, uImage] : {std::tuple{uint32_t(cfgvalve::MIDCARB), "Midcarb Water", 22u},
                                                {uint32_t(cfgvalve::NCARB), "Still Water", 21u}}) {
        // The page reads the water type when it is shown, so it is shown again after each change.
        still.SetWaterType(uType);
        ShowPage(PAGE_SOLDOUT);
        EXPECT_EQ(Str(Page().GetTile(1).pName->GetText()), szName);
        EXPECT_EQ(Page().GetTile(1).pPicture->GetImageIndex(), uImage);
    }
}

TEST_F(SoldOutPage, TilesTakeTheStoredModes)
{
    Open(SMALL);
    // The modes are written past the page, which has to pick them up on being shown. Brand valve 1
    // is valve 3 and so appears at tile 3.
    vCfgSetting.GetValve(DrinkBrandValve(1)).SetSoldOutManager(cfgvalve::SO_READY);
    vCfgSetting.GetValve(1).SetSoldOutManager(cfgvalve::SO_OUT);
    ShowPage(PAGE_SOLDOUT);
    EXPECT_EQ(Page().GetTile(3).pMode->GetSelected(), uint32_t(cfgvalve::SO_READY));
    EXPECT_EQ(Page().GetTile(1).pMode->GetSelected(), uint32_t(cfgvalve::SO_OUT));
    EXPECT_EQ(Str(Page().GetTile(1).pMode->GetButton()->GetText()), "Out");
}

TEST_F(SoldOutPage, SensorsTabNeedsTheTechPermission)
{
    Open(SMALL, SECUREUSER_LEVEL1);
    // Makes sure that the default rights still fit the test before the tab is judged by them.
    ASSERT_FALSE(secureuser::GetCurrent()->HasPermission(SECPERM_TECH));
    EXPECT_EQ(Page().GetSensorsTab().GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
    EXPECT_EQ(Page().GetOverrideTab().GetState(), uint32_t(cmnctl::MENUBTN_SELECTED));
    TapCentre(Page().GetSensorsTab());
    // The tap checks the disabled tab, and the message sent directly checks that the page itself
    // refuses too.
    Page().OnMessage(nullptr, CTLN_CLICK, SOLDOUTPG_SENSORS_ID, 0);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SOLDOUT));

    secureuser::Logout();
    ASSERT_TRUE(LogIn(SECUREUSER_LEVEL6));
    ShowPage(PAGE_SOLDOUT);
    EXPECT_EQ(Page().GetSensorsTab().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
    TapCentre(Page().GetSensorsTab());
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SOMATRIX));
    // The sensors page takes the place of this one instead of lying on top of it, so the depth
    // stays at one.
    EXPECT_EQ(g_menuTemplate.GetDepth(), 1u);
}

TEST_F(SoldOutPage, ManyValvesScrollByLinesOfFour)
{
    // Two waters, eight brands and four flavours make 14 valves.
    Open({8, 4});
    ASSERT_EQ(vCfgModel.GetValveCount(), 14u);
    EXPECT_TRUE(Page().GetBar().IsVisible());
    Page().GetBar().SetPos(1u);
    EXPECT_EQ(Page().GetFirstLine(), 1u);
    // Valve 4 (B3) leads; valve 13 (F4) is the last shown.
    EXPECT_EQ(Str(Page().GetTile(0).pName->GetText()), Str(vBrandDb.GetName(vCfgSetting.GetValve(4).GetSyrup())));
    // After one line of four, 14 - 4 = 10 valves are left, so tile 9 is the last in use.
    EXPECT_TRUE(Page().GetTile(9).pMode->IsVisible());
    EXPECT_FALSE(Page().GetTile(10).pMode->IsVisible());
    // Tile 9 plus the four valves scrolled away is valve 13; without that shift the mode would go
    // to valve 9.
    Choose(9, cfgvalve::SO_OUT);
    EXPECT_EQ(vCfgSetting.GetValve(13).GetSoldOutManager(), uint32_t(cfgvalve::SO_OUT));
    // The arrows' clicks are the bar's own, never a tile's.
    TapCentre(Page().GetBar().DecButton());
    EXPECT_EQ(Page().GetFirstLine(), 0u);
    EXPECT_EQ(vCfgSetting.GetValve(1).GetSoldOutManager(), uint32_t(cfgvalve::SO_AUTO));
    EXPECT_EQ(vCfgSetting.GetValve(2).GetSoldOutManager(), uint32_t(cfgvalve::SO_AUTO));
}

TEST_F(SoldOutPage, AChoiceCountsFromTheNextRecomputation)
{
    // SO1 watches brand 1's valve.
    Open(SMALL, SECUREUSER_LEVEL6, "<so><so1><valve>B1</valve></so1></so>");
    // The worker takes its lines from the system settings, so they are written and loaded before
    // it starts.
    Dir().Write("var/system.xml", "<?xml version=\"1.0\"?>\n<system>" + GpioLinesIn(Dir()) + "</system>\n");
    SysCfgLoad();
    ASSERT_TRUE(GpioStart());
    m_bGpio = true;

    Choose(3, cfgvalve::SO_OUT); // brand 2, no sensor
    // The valve and the settings text have the new mode at once, while the customer's button keeps
    // its old state until Recompute.
    EXPECT_EQ(vCfgSetting.GetValve(DrinkBrandValve(1)).GetSoldOutManager(), uint32_t(cfgvalve::SO_OUT));
    EXPECT_NE(SettingsCompact().find("<physical>B2</physical><brand>b2</brand><water>carb</water>"
                                     "<managerso>out</managerso>"),
              std::string::npos);
    EXPECT_FALSE(so::IsBrandButtonSoldOut(1));
    so::Recompute();
    EXPECT_TRUE(so::IsBrandButtonSoldOut(1));

    // Brand 1's sensor reports its supply out: Ready keeps it available.
    SetSensorIn(Dir(), 0, true);
    // The worker reads the line on its own schedule, so the test polls until the input shows up or
    // the time is over.
    ASSERT_TRUE(WaitFor(
        [] {
            so::Poll();
            return so::GetInput(0);
        },
        SEEN_WITHIN_MS));
    // No Recompute was called: a sensor change reaches the button through Poll, unlike a change of
    // mode.
    EXPECT_TRUE(so::IsBrandButtonSoldOut(0));
    Choose(2, cfgvalve::SO_READY);
    EXPECT_TRUE(so::IsBrandButtonSoldOut(0));
    so::Recompute();
    EXPECT_FALSE(so::IsBrandButtonSoldOut(0));
    // The sensor still reports its supply out, so going back to automatic makes the brand sold out
    // again.
    Choose(2, cfgvalve::SO_AUTO);
    so::Recompute();
    EXPECT_TRUE(so::IsBrandButtonSoldOut(0));
}

TEST_F(SoldOutPage, TrailGoesBackToTheMenu)
{
    Open(SMALL);
    // The result 1 tells that the page has handled the message.
    EXPECT_EQ(Page().OnMessage(nullptr, CTLN_TRAIL_LEVEL, 0, 0), 1u);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
}

} // namespace
