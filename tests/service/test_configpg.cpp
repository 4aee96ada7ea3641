// The valve configuration page on the service-page rig with the pour rig's
// dispenser: the tiles as each kind of valve shows, the scroll bar, the
// tasks and their buttons, the ice mode, and the water-button pucks dragged
// by a real finger with their deferred write.
#include <gtest/gtest.h>

#include "cmnctl/palette.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "images/images.h"
#include "pages/pages.h"
#include "pourrig.h"
#include "runtime/strutil.h"
#include "service/configpg.h"
#include "service/menutemplate.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

// Valve indexes in the order of the rig's dispenser; the tests use them both as valve numbers and,
// while the page is unscrolled, as tile numbers. The second flavour valve is written as V_F1 + 1.
enum : uint32_t { V_SODA = 0, V_STILL = 1, V_LVV_WATER = 2, V_COLA = 3, V_LVV_COLA = 4, V_LEMON = 5, V_F1 = 6 };

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

class ValveConfigPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_CONFIG}; }

    // m_rig is a member, so it was constructed before this runs. If it did not load, the ASSERT
    // keeps the test body from running on a missing machine.
    void SetUp() override
    {
        svcrig::SetUp();
        ASSERT_TRUE(m_rig.IsLoaded());
    }

    configpg& Page() { return *static_cast<configpg*>(Slot(PAGE_CONFIG)->GetControl(PAGES_SCREEN)); }

    // Settings that a test wants to see on the tiles have to be made before this, or be followed
    // by a call to OnShow.
    void Open()
    {
        ShowPage(PAGE_MENU);
        g_menuTemplate.Push(PAGE_CONFIG);
        Frame();
    }

    void Task(uint32_t uTask)
    {
        TapCentre(*Page().GetTasks().GetOption(uTask));
        ASSERT_EQ(Page().GetTasks().GetSelected(), uTask);
    }

    // A puck picked up, moved so that its corner lies at (x, y), and let go.
    void DragPuck(uint32_t uButton, int32_t x, int32_t y)
    {
        const rect r = Page().GetPuck(uButton).pDrag->GetRect();
        Down(r.x + 28, r.y + 28);
        Frame();
        Down(x + 28, y + 28);
        Up();
    }

    pourrig m_rig;
};

// The puck's corner on tile t of the Water Btns layout.
int32_t SnapX(uint32_t t)
{
    return 774 - 215 * int32_t(t / 4);
}
int32_t SnapY(uint32_t t)
{
    return 64 + 160 * int32_t(t % 4);
}

TEST_F(ValveConfigPage, TilesByFunctionTechSyrupAndWater)
{
    vCfgSetting.GetValve(V_STILL).SetWaterType(cfgvalve::MIDCARB);
    vCfgSetting.GetValve(V_COLA).SetWaterType(cfgvalve::PREMIX);
    // A syrup of -1 means that none is chosen. The tile then reads "Unused", but Configure stays
    // enabled so that one can be picked.
    vCfgSetting.GetValve(V_LEMON).SetSyrup(-1);
    vCfgSetting.GetValve(V_F1).SetSyrup(-1);
    // Without the volumetric water the LVV and LCV brands have none.
    ASSERT_TRUE(vCfgSetting.GetValve(V_LVV_WATER).SetConfig(cfgvalve::NONE, cfgvalve::TECH_NONE));
    const int32_t iCola = vBrandDb.FindById(wstr(L"cola"));
    const int32_t iF2 = vFlavorDb.FindById(wstr(L"f2"));
    // A name that was not found gives a negative index, which the table below would turn into a
    // huge unsigned picture number.
    ASSERT_GE(iCola, 0);
    ASSERT_GE(iF2, 0);
    // Read from the settings, so the test does not depend on the flavour's actual ratio.
    const std::string sF2Ratio = Str(strutil::RatioToWStr(vCfgSetting.GetValve(V_F1 + 1).GetRatio()));
    struct tilecase {
        uint32_t uValve;
        argb cStrip;
        std::string sName;
        std::string sRatio;
        std::string sWater;
        uint32_t uImgCat;
        uint32_t uImgIdx;
        uint32_t uConfigure;
    };
    // Configure is enabled for brands and flavours, with or without a syrup, and disabled for
    // water, for a valve with no function and for a brand whose water is missing. A brand on
    // premix shows its water type but no ratio.
    const tilecase CASES[] = {
        {V_SODA, PALETTE_VALVE_WATER, "Carbonated Water", "", "", IMGCAT_FIXED, 20, cmnctl::MENUBTN_DISABLED},
        {V_STILL, PALETTE_VALVE_WATER, "Midcarb Water", "", "", IMGCAT_FIXED, 22, cmnctl::MENUBTN_DISABLED},
        {V_LVV_WATER, PALETTE_VALVE_NONE, "N/A", "", "", IMGCAT_FIXED, 9, cmnctl::MENUBTN_DISABLED},
        {V_COLA, PALETTE_VALVE_BRAND, Str(vBrandDb.GetName(iCola)), "", "PreMix", IMGCAT_BRAND_MENU, uint32_t(iCola),
         cmnctl::MENUBTN_NORMAL},
        {V_LVV_COLA, PALETTE_VALVE_BRAND, "No Compatible Water", "", "", IMGCAT_FIXED, 9, cmnctl::MENUBTN_DISABLED},
        {V_LEMON, PALETTE_VALVE_BRAND, "Unused", "", "", IMGCAT_FIXED, 9, cmnctl::MENUBTN_NORMAL},
        {V_F1, PALETTE_VALVE_FLAVOR, "Unused", "", "", IMGCAT_FIXED, 9, cmnctl::MENUBTN_NORMAL},
        {V_F1 + 1, PALETTE_VALVE_FLAVOR, Str(vFlavorDb.GetName(iF2)), sF2Ratio, "", IMGCAT_FLAVOR_MENU, uint32_t(iF2),
         cmnctl::MENUBTN_NORMAL},
    };
    Open();
    for (const tilecase& c : CASES) {
        SCOPED_TRACE(c.uValve);
        const valvetile& tile = Page().GetTile(c.uValve);
        EXPECT_EQ(Str(tile.pStrip->GetText()), Str(vCfgModel.GetValve(c.uValve).sPhysical));
        EXPECT_TRUE(tile.pStrip->HasBackground());
        EXPECT_EQ(Str(tile.pName->GetText()), c.sName);
        EXPECT_EQ(Str(tile.pRatio->GetText()), c.sRatio);
        EXPECT_EQ(Str(tile.pWater->GetText()), c.sWater);
        // Compares addresses: the tile has to show the very image held in the table, not an equal
        // one.
        EXPECT_EQ(tile.pPicture->GetImage(), &images::GetImage(c.uImgCat, c.uImgIdx));
        EXPECT_EQ(tile.pButton->GetState(), c.uConfigure);
        EXPECT_EQ(Str(tile.pButton->GetText()), "Configure");
    }
    // The strip colours, drawn.
    Frame();
    for (const tilecase& c : CASES) {
        const rect r = Page().GetTile(c.uValve).pStrip->GetRect();
        // The point lies near the strip's lower left corner, away from the text, so the plain
        // background colour is read.
        EXPECT_EQ(Surface().GetPixel(r.x + 1, r.y + r.h - 2), c.cStrip) << c.uValve;
    }
    // Brand with its ratio and water.
    Frame();
    vCfgSetting.GetValve(V_COLA).SetWaterType(cfgvalve::CARB);
    // The page reads the settings when it is shown; changing them underneath it does not refresh
    // the tiles.
    Page().OnShow();
    EXPECT_EQ(Str(Page().GetTile(V_COLA).pRatio->GetText()),
              Str(strutil::RatioToWStr(vCfgSetting.GetValve(V_COLA).GetRatio())));
    EXPECT_EQ(Str(Page().GetTile(V_COLA).pWater->GetText()), "Carb");
}

TEST_F(ValveConfigPage, ScrollBarFromThirteenValves)
{
    ASSERT_TRUE(m_rig.UseRigValves(12));
    Open();
    EXPECT_FALSE(Page().GetScroll().IsVisible());
    for (uint32_t u = 0; u < VALVETILE_CNT; ++u)
        EXPECT_TRUE(Page().GetTile(u).pBack->IsVisible()) << u;

    ASSERT_TRUE(m_rig.UseRigValves(13));
    Page().OnShow();
    EXPECT_TRUE(Page().GetScroll().IsVisible());
    // One line is four valves. Scrolled by one, tile 0 shows valve 4, and 13 - 4 = 9 tiles are
    // filled while the rest are hidden along with their buttons.
    Page().GetScroll().SetPos(1u);
    EXPECT_EQ(Page().GetFirstLine(), 1u);
    for (uint32_t u = 0; u < VALVETILE_CNT; ++u) {
        EXPECT_EQ(Page().GetTile(u).pBack->IsVisible(), u < 9) << u;
        EXPECT_EQ(Page().GetTile(u).pButton->GetState() == cmnctl::MENUBTN_HIDDEN, u >= 9) << u;
    }
    EXPECT_EQ(Str(Page().GetTile(0).pStrip->GetText()), Str(vCfgModel.GetValve(4).sPhysical));
    Page().GetScroll().SetPos(5u);
    // Position 5 is past the end: 13 valves need only one line more than the page shows, so the
    // first line stays at 1.
    EXPECT_EQ(Page().GetFirstLine(), 1u);
}

TEST_F(ValveConfigPage, TaskButtonsAndWhereThemLead)
{
    Open();
    // Configure: a water valve does nothing, a brand opens its page.
    TapCentre(*Page().GetTile(V_SODA).pButton);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_CONFIG));
    TapCentre(*Page().GetTile(V_LEMON).pButton);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_VCONF));
    // The valve's index is handed to the next page through the shared value.
    EXPECT_EQ(pages::GetShared(), int32_t(V_LEMON));
    // Goes back to this page, which stands one level above the menu.
    g_menuTemplate.PopTo(1);
    Frame();

    Task(CONFIGTASK_TYPE);
    // Unlike Configure, this task is open to all kinds of valve, water included, because the type
    // itself can be changed.
    for (uint32_t u = 0; u < VALVETILE_CNT; ++u) {
        EXPECT_EQ(Page().GetTile(u).pButton->GetState(), uint32_t(cmnctl::MENUBTN_NORMAL)) << u;
        EXPECT_EQ(Str(Page().GetTile(u).pButton->GetText()), "Valve Type");
    }
    TapCentre(*Page().GetTile(V_SODA).pButton);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_VTYPE));
    EXPECT_EQ(pages::GetShared(), int32_t(V_SODA));
    g_menuTemplate.PopTo(1);
    Frame();

    Task(CONFIGTASK_WATER);
    for (uint32_t u = 0; u < VALVETILE_CNT; ++u) {
        EXPECT_EQ(Page().GetTile(u).pButton->GetState(), uint32_t(cmnctl::MENUBTN_DISABLED)) << u;
        // In the water task the buttons are moved off the screen as well as disabled, which leaves
        // the tiles free as targets for the pucks.
        EXPECT_EQ(Page().GetTile(u).pButton->GetRect().x, -100) << u;
    }
    // Tile 4 begins the second column, one step of 215 to the left of the first, and the water
    // layout shifts the tiles 50 to the right.
    EXPECT_EQ(Page().GetTile(4).pBack->GetRect().x, 699 - 215 + 50);
    EXPECT_EQ(Page().GetScroll().GetRect(), (rect{319, 718, 635, 50}));
    EXPECT_TRUE(Page().GetDragHint().IsVisible());
    // Called directly, since the button lies off the screen and cannot be tapped. Even then no
    // page may open in this task.
    Page().OnValveButton(V_LEMON);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_CONFIG));

    // The task and the scroll position outlive a visit elsewhere.
    Page().GetScroll().SetPos(1u);
    g_menuTemplate.PopTo(0);
    g_menuTemplate.Push(PAGE_CONFIG);
    EXPECT_EQ(Page().GetTasks().GetSelected(), uint32_t(CONFIGTASK_WATER));
    EXPECT_EQ(Page().GetFirstLine(), 1u);
    EXPECT_TRUE(Page().GetDragHint().IsVisible());
}

TEST_F(ValveConfigPage, IceModeResetsEveryRatio)
{
    // A ratio set by hand, so that a reset is visible.
    vCfgSetting.GetValve(V_COLA).SetRatio(7);
    Open();
    Page().OnMessage(nullptr, CTLN_CLICK, CONFIG_ICE_ID, 0); // already no ice
    EXPECT_FLOAT_EQ(vCfgSetting.GetValve(V_COLA).GetRatio(), 7);
    // The last argument is the chosen mode. Choosing the mode already in force, as above, leaves
    // the ratios alone; a change overwrites them, hand-set ones included, with the syrup's ratio
    // for the new mode.
    Page().OnMessage(nullptr, CTLN_CLICK, CONFIG_ICE_ID, 1);
    EXPECT_TRUE(vCfgSetting.GetIceMode());
    const int32_t iCola = vCfgSetting.GetValve(V_COLA).GetSyrup();
    EXPECT_FLOAT_EQ(vCfgSetting.GetValve(V_COLA).GetRatio(), vBrandDb.GetRatio(iCola, 1));
    // The tile shows the new ratio without a call to OnShow, so the page refreshes itself after
    // the change.
    EXPECT_EQ(Str(Page().GetTile(V_COLA).pRatio->GetText()), Str(strutil::RatioToWStr(vBrandDb.GetRatio(iCola, 1))));
    EXPECT_FLOAT_EQ(vCfgSetting.GetValve(V_F1).GetRatio(),
                    vFlavorDb.GetRatio(vCfgSetting.GetValve(V_F1).GetSyrup(), 1));
}

TEST_F(ValveConfigPage, PuckDropsAndTheirWrite)
{
    // The cases below rely on this starting assignment, in which the soda puck's and the water
    // puck's tiles are different.
    ASSERT_EQ(vCfgSetting.GetWaterBtnConfig(WATERBTN_SODA), int32_t(V_SODA));
    ASSERT_EQ(vCfgSetting.GetWaterBtnConfig(WATERBTN_WATER), int32_t(V_LVV_WATER));
    struct dropcase {
        const char* szWhat;
        int32_t x;
        int32_t y;
        // The valve index expected after the write, or -1 when the button is left without a valve.
        int32_t iSoda; // after the write
        std::string sLabel;
    };
    // Only a water tile not taken by the other puck accepts the drop. On a brand, on the other
    // puck's tile or outside the tiles the puck returns home to x 182, and the button loses its
    // valve.
    const dropcase CASES[] = {
        {"on the still water", SnapX(V_STILL), SnapY(V_STILL), V_STILL, "W2"},
        {"on the water puck's tile", SnapX(V_LVV_WATER), SnapY(V_LVV_WATER), -1, ""},
        {"back on the soda", SnapX(V_SODA), SnapY(V_SODA), V_SODA, "W1"},
        {"on a brand", SnapX(V_COLA), SnapY(V_COLA), -1, ""},
        {"outside every tile", 60, 400, -1, ""},
        {"home", 182, 330, -1, ""},
    };
    Open();
    Task(CONFIGTASK_WATER);
    for (const dropcase& c : CASES) {
        SCOPED_TRACE(c.szWhat);
        // Undoes the previous case, and OnShow then puts the puck back on the soda tile.
        vCfgSetting.SetWaterBtnConfig(WATERBTN_SODA, V_SODA);
        Page().OnShow();
        // Cleared so that only the events of this drop are counted.
        Calls().clear();
        DragPuck(WATERBTN_SODA, c.x, c.y);
        const configpuck& soda = Page().GetPuck(WATERBTN_SODA);
        EXPECT_EQ(Str(soda.pLabel->GetText()), c.sLabel);
        if (c.iSoda < 0)
            EXPECT_EQ(soda.pDrag->GetRect().x, 182);
        else
            EXPECT_EQ(soda.pDrag->GetRect().x, SnapX(uint32_t(c.iSoda)));
        // The drop's own frame counts the first tick; the second writes.
        EXPECT_TRUE(Page().IsWritePending());
        // The drop is still waiting, so nobody has been told of a change yet.
        EXPECT_TRUE(CallsOf(PAGEEVENT_VALVES_CHANGED).empty());
        Frame();
        EXPECT_FALSE(Page().IsWritePending());
        EXPECT_EQ(vCfgSetting.GetWaterBtnConfig(WATERBTN_SODA), c.iSoda);
        EXPECT_EQ(vCfgSetting.GetWaterBtnConfig(WATERBTN_WATER), int32_t(V_LVV_WATER));
        // The change event is sent only if the assignment really changed: dropping the puck back
        // on its own tile writes the same valve and sends nothing.
        EXPECT_EQ(CallsOf(PAGEEVENT_VALVES_CHANGED).empty(), c.iSoda == int32_t(V_SODA));
    }
}

TEST_F(ValveConfigPage, NewerDropReplacesOneNotYetWritten)
{
    Open();
    Task(CONFIGTASK_WATER);
    // The message carries the tile number plus one, so that 0 can mean no tile.
    Page().OnMessage(nullptr, DRAGN_SNAPPED, CONFIG_PUCK_ID + WATERBTN_SODA, V_STILL + 1);
    Page().OnMessage(nullptr, DRAGN_SNAPPED, CONFIG_PUCK_ID + WATERBTN_WATER, 0);
    Frame(2);
    // The page holds a single waiting drop. The water puck's drop came before the soda puck's was
    // written and took its place, so the soda button keeps its old valve.
    EXPECT_EQ(vCfgSetting.GetWaterBtnConfig(WATERBTN_SODA), int32_t(V_SODA));
    EXPECT_EQ(vCfgSetting.GetWaterBtnConfig(WATERBTN_WATER), -1);
}

TEST_F(ValveConfigPage, PuckOfAValveScrolledOutOfView)
{
    Open();
    EXPECT_EQ(Page().GetPuck(WATERBTN_WATER).pMarker->GetRect().x, 774);
    EXPECT_EQ(Page().GetPuck(WATERBTN_WATER).pMarker->GetRect().y, 64 + 320);
    Task(CONFIGTASK_WATER);
    // Scrolling by one line takes valves 0 to 3 out of view, and with them the valves of both
    // pucks.
    Page().GetScroll().SetPos(1u);
    const configpuck& water = Page().GetPuck(WATERBTN_WATER);
    // The puck of a hidden valve is parked off the screen with no tile selected, but its label
    // keeps the valve's name, because the assignment itself has not changed.
    EXPECT_EQ(water.pDrag->GetRect().x, -100);
    EXPECT_EQ(water.pDrag->GetSelected(), -1);
    EXPECT_EQ(Str(water.pLabel->GetText()), "W3");
    EXPECT_EQ(Page().GetPuck(WATERBTN_SODA).pDrag->GetRect().x, -100);
    // Back in view, back on its tile.
    Page().GetScroll().SetPos(0u);
    EXPECT_EQ(water.pDrag->GetRect().x, SnapX(V_LVV_WATER));
    // The selection counts from 1, as in the drop message, so valve 2 is selection 3.
    EXPECT_EQ(water.pDrag->GetSelected(), int32_t(V_LVV_WATER) + 1);
}

TEST_F(ValveConfigPage, DrawnTiles)
{
    Open();
    Frame(2);
    // Saves a picture of the page for viewing when the environment variable names a file; the
    // check below does not depend on it.
    if (const char* sz = getenv("KELVRO_CONFIG_PNG"))
        SavePng(sz);
    const rect r = Page().GetTile(V_COLA).pBack->GetRect();
    EXPECT_EQ(Surface().GetPixel(r.x + 30, r.y + 2), PALETTE_DARK);
}

} // namespace
