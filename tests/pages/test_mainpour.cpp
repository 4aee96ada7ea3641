/*
 * Sends the main page the notices its buttons would send and checks the state number, the
 * selection, the looks of the buttons and the pours that result. Show writes a page description,
 * builds the page from it and shows it; Click, Hold and Release then act on the page at once,
 * while RunUntil moves the fake clock and lets the page, the pour manager and the simulated board
 * work in turn. Events for the page wait in mainposts until Deliver hands them over. The tests
 * range from single clicks to long random walks over several settings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "config/cfgsetting.h"
#include "controls/flexibtn.h"
#include "controls/security.h"
#include "dispctllib/ctl.h"
#include "dispctllib/wire.h"
#include "dispense/dispense.h"
#include "dispense/so.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "linkbench.h"
#include "linux/gpio.h"
#include "mainpgrig.h"
#include "mainrunrig.h"
#include "pages/myscrnman.h"
#include "pages/xmlmainpg.h"
#include "pourrig.h"
#include "securerig.h"
#include "testutil.h"

namespace {

// Brand and water ids with the waters separate: waters 200, 201, brands 100 to 103.
constexpr uint32_t ID_COLA = 100;
constexpr uint32_t ID_LVV_COLA = 101;
constexpr uint32_t ID_LEMON = 102;
constexpr uint32_t ID_SODA = 200;
constexpr uint32_t ID_FLAV0 = 300;
constexpr uint32_t ID_NOFLAV = 308;
constexpr uint32_t ID_SIZE1 = 400;
constexpr uint32_t ID_COMBO = 404;
constexpr uint32_t ID_POUR = 406;
constexpr uint32_t ID_CANCEL = 407;
constexpr uint32_t ID_STILL_SEL = 500;
constexpr uint32_t ID_CARB_SEL = 502;
// Selection values: waters 1 and 2, then the brands.
constexpr uint32_t SEL_COLA = 3;
// 0 means nothing selected. A brand's value is its id less 97, so 100 is 3, 101 is 4 and the
// lemon, 102, is SEL_COLA + 2.
constexpr uint32_t SEL_LVV_COLA = 4;

} // namespace

// The main page over the pour rig's dispenser, the real pour manager and
// the controller link against the board simulator, all on the fake clock.
class MainPour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        images::CreateSets(1);
        {
            stdoutcapture out;
            images::EndBatch();
        }
        ASSERT_TRUE(bench.IsOpen());
        ASSERT_TRUE(rig.IsLoaded());
        so::Init();
        so::Recompute();
        dispense::Init();
        ASSERT_TRUE(bench.Settle());
        bench.Sim().SetFlowRate(20.0f);
        // Events left from an earlier test are dropped before the hooks begin to collect new ones
        // for this page.
        mainposts::Clear();
        appsink::SetPageHooks(&mainposts::HOOKS);
        vCfgSetting.SetCrewMode(true);
        // Both timeouts are off so that running the clock ends neither a selection nor a pour;
        // tests of the timeouts switch them on.
        vCfgSetting.SetBrandTimeoutOn(false);
        vCfgSetting.SetDispenseTimeoutOn(false);
        // Every brand takes every flavour, except the lemon the second one.
        for (int32_t iBrand : {RIG_COLA, RIG_LVV_COLA, RIG_LEMON})
            for (uint32_t f = 0; f < RIG_FLAVOR_CNT; f++)
                vCfgSetting.GetValve(static_cast<uint32_t>(iBrand))
                    .SetFlavorAllowed(RIG_FLAVOR0 + f, !(iBrand == RIG_LEMON && f == 1));
        CreateScreenManagers();
    }
    void TearDown() override
    {
        // The page was built with a screen manager, so it has to go before the managers are
        // destroyed.
        pPage.reset();
        DestroyScreenManagers();
        appsink::SetPageHooks(nullptr);
        stdoutcapture out;
        GpioStop();
    }

    // The page loaded from a description with these settings and shown.
    xmlmainpg& Show(const std::string& sSettings)
    {
        rig.Dir().Write("usr/kelvro/custom/ui.xml", MainUiXml(sSettings, 8, NineFlavors()));
        // The new page replaces the one before, so a reference from an earlier Show is dead after
        // this line; tests that call Show twice go on through pPage.
        pPage = std::make_unique<xmlmainpg>(GetScreenManager(0), MAINPG_GFX_BASE, MAINPG_FILE);
        stdoutcapture out;
        pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_PAGE_SHOWN, 0, 0);
        Deliver();
        return *pPage;
    }
    void Deliver() { mainposts::Deliver(pPage.get()); }
    // The main loop's order a millisecond: page step, pour manager, link.
    bool RunUntil(const std::function<bool()>& fnDone, unsigned uMaxMs)
    {
        // fnDone is asked before the step, so a condition already true costs no step. The step
        // itself never ends the run, and the result tells whether fnDone came true within uMaxMs.
        return bench.RunUntil(
            [&] {
                if (fnDone())
                    return true;
                pPage->OnIdle(xmlmainpg::MAINPG_STACK_MAIN);
                dispense::Tick();
                Deliver();
                return false;
            },
            uMaxMs);
    }
    void Run(unsigned uMs)
    {
        RunUntil([] { return false; }, uMs);
    }
    void Notice(uint32_t uCode, uint32_t uId) { pPage->OnEvent(xmlmainpg::MAINPG_STACK_MAIN, nullptr, uCode, uId, 0); }
    void Click(uint32_t uId) { Notice(CTLN_CLICK, uId); }
    // A button reports a hold with a click after it.
    void Hold(uint32_t uId)
    {
        Notice(CTLN_HOLD, uId);
        Notice(CTLN_CLICK, uId);
    }
    void Release(uint32_t uId) { Notice(CTLN_HOLD_END, uId); }
    bool SlotRuns() const { return const_cast<linkbench&>(bench).Sim().Slot(0).bActive; }
    // Counted since the bench was built for this test, so a test with two pours expects 2 and not
    // 1 after the second.
    unsigned Dispenses() { return bench.Sim().Received(CTLMSG_DISPENSE); }
    bool RunToPourEnd(unsigned uMaxMs = 20000)
    {
        // The pour manager can be idle while the board's slot still runs, hence the second wait.
        // Right after a self-serve hold the pour is only requested and the manager is still idle,
        // so a test must first wait for SlotRuns or this returns too early.
        return RunUntil([] { return dispense::IsIdle(); }, uMaxMs) && RunUntil([&] { return !SlotRuns(); }, 2000);
    }
    uint32_t Look(uint32_t uId) const
    {
        const flexibtn* pBtn = pPage->GetMainLayout().FindButton(uId);
        return pBtn ? pBtn->GetState() : 0xFFu;
    }
    void SoldOut(int32_t iValve, bool bOut)
    {
        // Not sold out means back to SO_AUTO, not forced in stock: the automatic state decides
        // again. Recompute works out the new state and Deliver brings it to the page without
        // moving the clock.
        vCfgSetting.GetValve(static_cast<uint32_t>(iValve))
            .SetSoldOutManager(bOut ? cfgvalve::SO_OUT : cfgvalve::SO_AUTO);
        so::Recompute();
        Deliver();
    }

    imgtestenv env;
    linkbench bench;
    pourrig rig;
    std::unique_ptr<xmlmainpg> pPage;
};

TEST_F(MainPour, BrandThenSizePoursThePortionAndKeepsTheBrand)
{
    xmlmainpg& pg = Show("");
    EXPECT_EQ(Look(ID_SIZE1), FLEXI_NOTREADY);
    Click(ID_COLA);
    // State 19 is one brand selected without flavours, 25 is its portion being poured. The end of
    // the portion leads back to 19 with the brand still chosen.
    EXPECT_EQ(pg.GetUiState(), 19u);
    EXPECT_EQ(pg.GetSel(), SEL_COLA);
    EXPECT_EQ(Look(ID_COLA), FLEXI_ACTIVE);
    EXPECT_EQ(Look(ID_LEMON), FLEXI_INACTIVE);
    EXPECT_EQ(Look(ID_SIZE1), FLEXI_READY);
    pourrig::ClearSeen();
    Click(ID_SIZE1);
    EXPECT_EQ(pg.GetUiState(), 25u);
    EXPECT_EQ(pg.GetPourKind(), 1u);
    EXPECT_EQ(Look(ID_SIZE1), FLEXI_ACTIVE);
    ASSERT_TRUE(RunUntil([&] { return SlotRuns(); }, 2000));
    ASSERT_TRUE(RunToPourEnd());
    // A few passes bring the end event to the page and let it act.
    Run(5);
    EXPECT_EQ(pg.GetUiState(), 19u);
    EXPECT_EQ(pg.GetSel(), SEL_COLA);
    EXPECT_EQ(pg.GetPourKind(), 0u);
    EXPECT_EQ(Look(ID_COLA), FLEXI_ACTIVE);
    EXPECT_EQ(Look(ID_SIZE1), FLEXI_READY);
    ASSERT_EQ(pourrig::Records().size(), 1u);
    EXPECT_EQ(pourrig::Records()[0].uSize, 1u);
    // aiModule holds the brand's valve at index 1; index 0 is the water, as the water selection
    // test shows.
    EXPECT_EQ(pourrig::Records()[0].aiModule[1], RIG_COLA);
}

TEST_F(MainPour, HeldBrandPoursUntilTheRelease)
{
    xmlmainpg& pg = Show("<brandact>self</brandact>");
    ASSERT_EQ(pg.GetFeatures(), 0x09u);
    Hold(ID_COLA);
    EXPECT_EQ(pg.GetUiState(), 22u);
    // The hold only leaves a request; the page's next step on the main stack takes it up and
    // starts the pour.
    EXPECT_TRUE(pg.IsPourRequested());
    ASSERT_TRUE(RunUntil([&] { return SlotRuns(); }, 2000));
    EXPECT_FALSE(pg.IsPourRequested());
    Run(1500);
    EXPECT_TRUE(SlotRuns());
    Release(ID_COLA);
    EXPECT_EQ(pg.GetUiState(), 1u);
    EXPECT_EQ(pg.GetSel(), 0u);
    ASSERT_TRUE(RunToPourEnd());
    Run(5);
    // The end event of a held pour leaves the state to the release.
    EXPECT_EQ(pg.GetUiState(), 1u);
    EXPECT_EQ(Dispenses(), 1u);
}

TEST_F(MainPour, HeldPourWithoutReleaseEndsAtTheFreePourLimit)
{
    vCfgSetting.SetDispenseTimeoutOn(true);
    vCfgSetting.SetDispenseTimeout(10000);
    xmlmainpg& pg = Show("<brandact>self</brandact>");
    Hold(ID_COLA);
    ASSERT_TRUE(RunUntil([&] { return SlotRuns(); }, 2000));
    ASSERT_TRUE(RunToPourEnd(13000));
    // Two more seconds with the finger still down show that the pour is not started again. The
    // limit ends only the pour: the page stays in state 22 until the release.
    Run(2000);
    EXPECT_FALSE(SlotRuns());
    EXPECT_EQ(Dispenses(), 1u);
    EXPECT_EQ(pg.GetUiState(), 22u);
    Release(ID_COLA);
    EXPECT_EQ(pg.GetUiState(), 1u);
}

TEST_F(MainPour, APurgeStartsOncePerHold)
{
    xmlmainpg& pg = Show("<canpurge/>");
    ASSERT_EQ(pg.GetFeatures(), 0x31u);
    Hold(ID_LVV_COLA);
    EXPECT_EQ(pg.GetUiState(), 2u);
    EXPECT_EQ(pg.GetSel(), SEL_LVV_COLA);
    // The purge needs about 5 s of holding: none after 4900 ms, and one within the next second.
    Run(4900);
    EXPECT_EQ(Dispenses(), 0u);
    ASSERT_TRUE(RunUntil([&] { return SlotRuns(); }, 1000));
    // The pour manager ends the purge by itself; the finger stays down.
    SoldOut(RIG_LVV_COLA, true);
    ASSERT_TRUE(RunToPourEnd(5000));
    SoldOut(RIG_LVV_COLA, false);
    // Longer than the wait of 5 s, so a second purge in the same hold would show as a second
    // dispense.
    Run(8000);
    EXPECT_EQ(Dispenses(), 1u);
    EXPECT_FALSE(SlotRuns());
    EXPECT_EQ(pg.GetUiState(), 2u);
    Release(ID_LVV_COLA);
    EXPECT_EQ(pg.GetUiState(), 1u);
    EXPECT_EQ(pg.GetSel(), 0u);
    // The next hold purges again.
    Hold(ID_LVV_COLA);
    Run(5100);
    EXPECT_EQ(Dispenses(), 2u);
    Release(ID_LVV_COLA);
    ASSERT_TRUE(RunToPourEnd());
}

TEST_F(MainPour, SizesDuringTheirPortionAndCancel)
{
    xmlmainpg& pg = Show("<pourcancel>pour_cancel</pourcancel>");
    Click(ID_COLA);
    Click(ID_SIZE1 + 1);
    EXPECT_EQ(pg.GetUiState(), 25u);
    EXPECT_EQ(pg.GetPourKind(), 2u);
    ASSERT_TRUE(RunUntil([&] { return SlotRuns(); }, 2000));
    // Another size during the pour does nothing.
    Click(ID_SIZE1 + 2);
    EXPECT_EQ(pg.GetPourKind(), 2u);
    EXPECT_EQ(Look(ID_SIZE1 + 2), FLEXI_INACTIVE);
    // The same size again stops it.
    Click(ID_SIZE1 + 1);
    EXPECT_EQ(pg.GetUiState(), 19u);
    EXPECT_EQ(pg.GetPourKind(), 0u);
    ASSERT_TRUE(RunToPourEnd());
    Click(ID_SIZE1);
    ASSERT_TRUE(RunUntil([&] { return SlotRuns(); }, 2000));
    EXPECT_EQ(Look(ID_CANCEL), FLEXI_READY);
    Click(ID_CANCEL);
    EXPECT_EQ(pg.GetUiState(), 19u);
    ASSERT_TRUE(RunToPourEnd());
    Run(5);
    EXPECT_EQ(pg.GetUiState(), 19u);
    EXPECT_EQ(Dispenses(), 2u);
}

TEST_F(MainPour, RefusedPortionChangesNothing)
{
    xmlmainpg& pg = Show("");
    Click(ID_COLA);
    // Set by hand and not with SoldOut, whose Deliver would tell the page: here the configuration
    // says sold out while the page still offers the brand, and the start itself has to refuse.
    vCfgSetting.GetValve(RIG_COLA).SetSoldOutManager(cfgvalve::SO_OUT);
    so::Recompute();
    // The start is refused before the sold-out event reaches the page.
    Click(ID_SIZE1);
    EXPECT_EQ(pg.GetUiState(), 19u);
    EXPECT_EQ(pg.GetPourKind(), 0u);
    Run(100);
    EXPECT_EQ(Dispenses(), 0u);
    SoldOut(RIG_COLA, false);
}

TEST_F(MainPour, SoldOutBrandIsDroppedFromTheSelection)
{
    xmlmainpg& pg = Show("");
    Click(ID_COLA);
    SoldOut(RIG_COLA, true);
    EXPECT_EQ(pg.GetUiState(), 1u);
    EXPECT_EQ(pg.GetSel(), 0u);
    EXPECT_EQ(Look(ID_COLA), FLEXI_SOLDOUT);
    // A click on it is ignored.
    Click(ID_COLA);
    EXPECT_EQ(pg.GetUiState(), 1u);
    SoldOut(RIG_COLA, false);
    EXPECT_EQ(Look(ID_COLA), FLEXI_READY);
}

TEST_F(MainPour, EventShownClearsAPourAndItsSize)
{
    xmlmainpg& pg = Show("");
    Click(ID_COLA);
    Click(ID_SIZE1);
    ASSERT_TRUE(RunUntil([&] { return SlotRuns(); }, 2000));
    pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_PAGE_SHOWN, 0, 0);
    // The showing resets state, size and looks at once, while the pour may still need time to end.
    EXPECT_EQ(pg.GetUiState(), 1u);
    EXPECT_EQ(pg.GetPourKind(), 0u);
    EXPECT_EQ(Look(ID_SIZE1), FLEXI_NOTREADY);
    ASSERT_TRUE(RunToPourEnd());
}

TEST_F(MainPour, PageEventsActOnlyFromTheManager)
{
    xmlmainpg& pg = Show("");
    Click(ID_COLA);
    Click(ID_SIZE1);
    ASSERT_TRUE(RunUntil([&] { return SlotRuns(); }, 2000));
    // The same two events come from each source from 1 to MAINPG_STACK_OVER. A pour end accepted
    // from one of them would take the page to 19 while the portion still runs.
    for (uint32_t uSource = 1; uSource <= xmlmainpg::MAINPG_STACK_OVER; uSource++) {
        EXPECT_EQ(pPage->OnEvent(uSource, nullptr, CTLN_PAGE_SHOWN, 0, 0), 0u);
        pPage->OnEvent(uSource, nullptr, CTLN_POUR_END, 0, 0);
    }
    EXPECT_EQ(pg.GetUiState(), 25u);
    ASSERT_TRUE(RunToPourEnd());
    Run(5);
    EXPECT_EQ(pg.GetUiState(), 19u);
}

TEST_F(MainPour, IdsOutsideTheRangesDoNothing)
{
    xmlmainpg& pg = Show("");
    // Most of the ids lie next to valid ranges: 99 and 104 beside the four brands, 199 and 202
    // beside the two waters, 309 past the no-flavour button, 408 past cancel and 503 past the
    // water selections.
    for (uint32_t uId : {0u, 99u, 104u, 150u, 199u, 202u, 307u, 309u, 408u, 503u, 999u}) {
        Hold(uId);
        Release(uId);
        EXPECT_EQ(pg.GetUiState(), 1u) << uId;
        EXPECT_EQ(pg.GetSel(), 0u) << uId;
    }
    EXPECT_EQ(Dispenses(), 0u);
}

TEST_F(MainPour, FlavoursWithABrandAndTheNoFlavourButton)
{
    xmlmainpg& pg = Show("");
    Click(ID_FLAV0);
    // Brand first: no flavour alone.
    EXPECT_EQ(pg.GetUiState(), 1u);
    Click(ID_COLA);
    Click(ID_FLAV0);
    Click(ID_FLAV0 + 1);
    EXPECT_EQ(pg.GetUiState(), 21u);
    // One bit for each flavour: the first and second slots give 1 + 2 = 3. The states go from 19
    // to 20 with one flavour and 21 with two.
    EXPECT_EQ(pg.GetFlavMask(), 3u);
    // With two flavours the no-flavour button steps back through one.
    Click(ID_NOFLAV);
    EXPECT_EQ(pg.GetUiState(), 19u);
    EXPECT_EQ(pg.GetFlavMask(), 0u);
    // Deselecting the brand drops its flavours.
    Click(ID_FLAV0 + 2);
    Click(ID_COLA);
    EXPECT_EQ(pg.GetUiState(), 1u);
    EXPECT_EQ(pg.GetFlavMask(), 0u);
}

TEST_F(MainPour, OneFlavourAtATimeReplacesTheFirst)
{
    xmlmainpg& pg = Show("<maxflavsel>1</maxflavsel>");
    Click(ID_COLA);
    Click(ID_FLAV0);
    Click(ID_FLAV0 + 1);
    EXPECT_EQ(pg.GetUiState(), 20u);
    EXPECT_EQ(pg.GetFlavMask(), 2u);
    Click(ID_FLAV0 + 1);
    EXPECT_EQ(pg.GetUiState(), 19u);
    EXPECT_EQ(pg.GetFlavMask(), 0u);
}

TEST_F(MainPour, HoldThenClickWithBrandsByControlsSelects)
{
    // Without self-serve the hold starts no pour and the click after it selects, so the release
    // must not undo the brand.
    xmlmainpg& pg = Show("");
    Hold(ID_COLA);
    EXPECT_EQ(pg.GetUiState(), 19u);
    EXPECT_FALSE(pg.IsPourRequested());
    Release(ID_COLA);
    EXPECT_EQ(pg.GetUiState(), 19u);
}

TEST_F(MainPour, SoldOutBrandOnAPurgeCellAndOnAPourCell)
{
    SoldOut(RIG_COLA, true);
    xmlmainpg& pg = Show("<canpurge/>");
    Hold(ID_COLA);
    // The purge state is entered even for a sold-out brand; in the second half the same hold with
    // self-serve leaves the page in state 1.
    EXPECT_EQ(pg.GetUiState(), 2u);
    Release(ID_COLA);
    EXPECT_EQ(pg.GetUiState(), 1u);
    Show("<brandact>self</brandact>");
    Hold(ID_COLA);
    EXPECT_EQ(pPage->GetUiState(), 1u);
    EXPECT_FALSE(pPage->IsPourRequested());
    SoldOut(RIG_COLA, false);
}

TEST_F(MainPour, LockedDispenserShowsTheLockedPage)
{
    securerig sec(rig.Dir());
    sec.Start();
    ASSERT_TRUE(secureuser::Lock(TEST_DEFAULT_CODES[SECUREUSER_LOCK], false));
    // Built without Show because the result of the showing matters: 1 while locked, 0 once the
    // page loads normally. The reload flag stays set so that the next showing after the unlock
    // loads the description.
    rig.Dir().Write("usr/kelvro/custom/ui.xml", MainUiXml("", 8, NineFlavors()));
    pPage = std::make_unique<xmlmainpg>(GetScreenManager(0), MAINPG_GFX_BASE, MAINPG_FILE);
    EXPECT_EQ(pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_PAGE_SHOWN, 0, 0), 1u);
    // Nothing is loaded while locked.
    EXPECT_TRUE(pPage->NeedsReload());
    EXPECT_EQ(pPage->GetUiState(), 1u);
    ASSERT_TRUE(secureuser::Unlock(TEST_DEFAULT_CODES[SECUREUSER_LOCK], false));
    EXPECT_EQ(pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_PAGE_SHOWN, 0, 0), 0u);
    EXPECT_FALSE(pPage->NeedsReload());
}

TEST_F(MainPour, BrandTimeoutDuringAPourRefreshesNothing)
{
    vCfgSetting.SetBrandTimeoutOn(true);
    vCfgSetting.SetBrandTimeout(1000);
    // A hundredth of the usual 20, so that the portion outlasts the brand timeout of 1000 ms.
    bench.Sim().SetFlowRate(0.2f);
    xmlmainpg& pg = Show("");
    Click(ID_COLA);
    Click(ID_SIZE1);
    pages::ResetIdle();
    // The pour must begin within 900 ms, before the timeout could drop the brand; the 1200 ms
    // after it then pass the timeout during the pour.
    ASSERT_TRUE(RunUntil([&] { return SlotRuns(); }, 900));
    Run(1200);
    ASSERT_FALSE(dispense::IsIdle());
    // A look set behind the page's back survives the frames of the pour.
    pg.GetMainLayout().FindButton(ID_LEMON)->SetState(FLEXI_HIDDEN, false);
    Run(50);
    // A refresh would have written the lemon's proper look over the hidden one.
    EXPECT_EQ(Look(ID_LEMON), FLEXI_HIDDEN);
    EXPECT_EQ(pg.GetUiState(), 25u);
    ASSERT_TRUE(RunToPourEnd(120000));
    Run(5);
    EXPECT_EQ(pg.GetUiState(), 19u);
    // The end of the pour counts as activity; a timeout later the brand goes.
    Run(1100);
    EXPECT_EQ(pg.GetUiState(), 1u);
    EXPECT_EQ(Look(ID_LEMON), FLEXI_READY);
}

// The cola takes a water selection: still (500) or carbonated (502) water.
class MainPourWs : public MainPour
{
protected:
    void SetUp() override
    {
        MainPour::SetUp();
        vCfgSetting.GetValve(RIG_COLA).SetXCarb(true);
    }
    void TearDown() override
    {
        // The valve settings are shared by the tests, so the cola is put back before the base
        // fixture is torn down.
        vCfgSetting.GetValve(RIG_COLA).SetXCarb(false);
        MainPour::TearDown();
    }
};

TEST_F(MainPourWs, WaterSelectionGoesIntoThePour)
{
    xmlmainpg& pg = Show("<watersel>any</watersel>");
    ASSERT_EQ(pg.GetFeatures(), 0x51u);
    ASSERT_NE(pg.GetMainLayout().FindButton(ID_STILL_SEL), nullptr);
    ASSERT_NE(pg.GetMainLayout().FindButton(ID_CARB_SEL), nullptr);
    EXPECT_EQ(pg.GetSelKind(SEL_COLA), MAINKIND_WSBRAND);
    EXPECT_EQ(pg.GetSelKind(SEL_COLA + 2), MAINKIND_BRAND);
    Click(ID_COLA);
    // State 31 is a brand without a water selection, 46 has both, 52 pours them and 43 is a water
    // selection alone.
    EXPECT_EQ(pg.GetUiState(), 31u);
    Click(ID_STILL_SEL);
    EXPECT_EQ(pg.GetUiState(), 46u);
    // Counted from 1 with 0 for none: button 500 gives 1 and 502 gives 3.
    EXPECT_EQ(pg.GetWatSel(), 1u);
    EXPECT_TRUE(pg.IsWatSelChosen());
    EXPECT_EQ(Look(ID_STILL_SEL), FLEXI_ACTIVE);
    // Clicked again it is cleared and made again: it stays.
    Click(ID_STILL_SEL);
    EXPECT_EQ(pg.GetUiState(), 46u);
    EXPECT_EQ(pg.GetWatSel(), 1u);
    // Another one replaces it through the clear.
    Click(ID_CARB_SEL);
    EXPECT_EQ(pg.GetWatSel(), 3u);
    Click(ID_STILL_SEL);
    pourrig::ClearSeen();
    Click(ID_SIZE1);
    EXPECT_EQ(pg.GetUiState(), 52u);
    ASSERT_TRUE(RunToPourEnd());
    Run(5);
    EXPECT_EQ(pg.GetUiState(), 46u);
    ASSERT_EQ(pourrig::Records().size(), 1u);
    EXPECT_EQ(pourrig::Records()[0].aiModule[0], vCfgSetting.GetBrandWaterValve(RIG_COLA, cfgvalve::NCARB));
    // Deselecting the brand keeps the customer's water.
    Click(ID_COLA);
    EXPECT_EQ(pg.GetUiState(), 43u);
    EXPECT_EQ(pg.GetWatSel(), 1u);
}

TEST_F(MainPourWs, DefaultWaterUnlessItIsSoldOut)
{
    // A second brand that takes the water selections.
    vCfgSetting.GetValve(RIG_LEMON).SetXCarb(true);
    xmlmainpg& pg = Show("<watersel>any</watersel><waterdefault>select</waterdefault>");
    ASSERT_EQ(pg.GetFeatures(), 0x351u);
    const uint32_t uOwn = vCfgSetting.GetValve(RIG_COLA).GetWaterType();
    const int32_t iOwnWater = vCfgSetting.GetBrandWaterValve(RIG_COLA, uOwn);
    ASSERT_GE(iOwnWater, 0);
    // MainWatSelOfType counts from 0 and GetWatSel from 1, hence the added one.
    const uint32_t uOwnSel = MainWatSelOfType(uOwn) + 1;
    Click(ID_COLA);
    EXPECT_EQ(pg.GetUiState(), 46u);
    EXPECT_EQ(pg.GetWatSel(), uOwnSel);
    EXPECT_FALSE(pg.IsWatSelChosen());
    // A brand sold out is dropped; the water the screen chose stays with
    // the water-selection state the table leads to.
    SoldOut(RIG_COLA, true);
    EXPECT_EQ(pg.GetSel(), 0u);
    EXPECT_EQ(pg.GetUiState(), 43u);
    EXPECT_EQ(pg.GetWatSel(), uOwnSel);
    EXPECT_FALSE(pg.IsWatSelChosen());
    SoldOut(RIG_COLA, false);
    Show("<watersel>any</watersel><waterdefault>select</waterdefault>");
    SoldOut(iOwnWater, true);
    Click(ID_COLA);
    // With the brand's own water out, none is preselected: state 31 and selection 0, as without
    // the default.
    EXPECT_EQ(pPage->GetUiState(), 31u);
    EXPECT_EQ(pPage->GetWatSel(), 0u);
    SoldOut(iOwnWater, false);
    vCfgSetting.GetValve(RIG_LEMON).SetXCarb(false);
}

TEST_F(MainPourWs, WaterSelectionLooks)
{
    xmlmainpg& pg = Show("<watersel>any</watersel>");
    EXPECT_EQ(Look(ID_STILL_SEL), FLEXI_READY);
    const int32_t iStill = vCfgSetting.GetBrandWaterValve(RIG_COLA, cfgvalve::NCARB);
    ASSERT_GE(iStill, 0);
    SoldOut(iStill, true);
    // The only brand that takes it has its water sold out.
    EXPECT_TRUE(pg.IsWatSelUnavailable(0));
    EXPECT_EQ(Look(ID_STILL_SEL), FLEXI_SOLDOUT);
    Click(ID_STILL_SEL);
    EXPECT_EQ(pg.GetWatSel(), 0u);
    SoldOut(iStill, false);
    Click(ID_CARB_SEL);
    EXPECT_EQ(Look(ID_STILL_SEL), FLEXI_INACTIVE);
    // Nothing but water selections and brands is offered with one made.
    EXPECT_EQ(Look(ID_SIZE1), FLEXI_NOTREADY);
}

namespace {

// A step before a look is read: a click, a hold (with its click), or a valve sold out.
struct lookstep {
    // 'c' clicks and 'h' holds the button uArg; 'o' sells out the valve uArg, so the meaning of
    // the number depends on cOp.
    char cOp;
    uint32_t uArg;
};
struct lookcase {
    const char* szSettings;
    std::vector<lookstep> vSteps;
    uint32_t uId;
    uint32_t uWant;
    const char* szWhat;
};

} // namespace

TEST_F(MainPour, ButtonLooksByKind)
{
    const char* const PC = "<pourcancel>pour_cancel</pourcancel>";
    // Each case gives the settings, the steps, the button and the look it must have. Those with
    // the lemon and ID_FLAV0 + 1 rest on SetUp, which bars that one pairing.
    const lookcase CASES[] = {
        {"", {}, ID_COLA, FLEXI_READY, "a brand on the idle screen"},
        {"", {{'c', ID_COLA}}, ID_COLA, FLEXI_ACTIVE, "the selected brand"},
        {"", {{'c', ID_COLA}}, ID_LEMON, FLEXI_INACTIVE, "another brand while one is selected"},
        {"", {{'o', RIG_COLA}}, ID_COLA, FLEXI_SOLDOUT, "a sold-out brand"},
        {"", {{'c', ID_LEMON}, {'o', RIG_COLA}}, ID_COLA, FLEXI_SOLDOUTINACTIVE, "sold out beside a selection"},
        {"", {{'c', ID_COLA}, {'c', ID_SIZE1}}, ID_LEMON, FLEXI_NOTREADY, "no switch during a portion"},
        {"", {}, ID_SODA, FLEXI_READY, "a water button"},
        {"", {}, ID_FLAV0, FLEXI_NOTREADY, "a flavour before the brand"},
        {"", {{'c', ID_COLA}}, ID_FLAV0, FLEXI_READY, "a flavour with a brand"},
        {"", {{'c', ID_COLA}, {'c', ID_FLAV0}}, ID_FLAV0, FLEXI_ACTIVE, "a chosen flavour"},
        {"", {{'c', ID_COLA}, {'o', RIG_FLAVOR0}}, ID_FLAV0, FLEXI_SOLDOUT, "a sold-out flavour"},
        {"", {{'c', ID_LEMON}}, ID_FLAV0 + 1, FLEXI_NOTREADY, "a flavour the brand does not take"},
        {"<flavororder>any</flavororder>",
         {{'c', ID_COLA}, {'c', ID_FLAV0 + 1}},
         ID_LEMON,
         FLEXI_NOTREADY,
         "a brand without the chosen flavour, which a switch keeps"},
        {"",
         {{'c', ID_COLA}, {'c', ID_FLAV0 + 1}},
         ID_LEMON,
         FLEXI_INACTIVE,
         "the same where a switch drops the flavours"},
        {"",
         {{'c', ID_COLA}, {'c', ID_FLAV0}, {'c', ID_FLAV0 + 1}},
         ID_FLAV0 + 2,
         FLEXI_INACTIVE,
         "a flavour past the most"},
        {"", {}, ID_NOFLAV, FLEXI_NOTREADY, "no-flavour without flavour inputs"},
        {"", {{'c', ID_COLA}}, ID_NOFLAV, FLEXI_ACTIVE, "no-flavour while none is chosen"},
        {"", {{'c', ID_COLA}, {'c', ID_FLAV0}}, ID_NOFLAV, FLEXI_READY, "no-flavour with a flavour"},
        {"<flavors>shot</flavors>", {}, ID_NOFLAV, FLEXI_HIDDEN, "no-flavour without blends"},
        {"", {}, ID_SIZE1, FLEXI_NOTREADY, "a size with nothing to pour"},
        {"", {{'c', ID_COLA}}, ID_SIZE1, FLEXI_READY, "a size with a brand"},
        {"", {{'c', ID_COLA}, {'c', ID_SIZE1}}, ID_SIZE1, FLEXI_ACTIVE, "the size that pours"},
        {"", {{'c', ID_COLA}, {'c', ID_SIZE1}}, ID_SIZE1 + 1, FLEXI_INACTIVE, "another size while it pours"},
        {"", {}, ID_COMBO, FLEXI_NOTREADY, "pour-and-cancel with nothing to pour"},
        {"", {{'c', ID_COLA}}, ID_COMBO, FLEXI_READY, "pour-and-cancel with a brand"},
        {"", {{'c', ID_COLA}, {'h', ID_COMBO}}, ID_COMBO, FLEXI_ACTIVE, "pour-and-cancel held"},
        {"", {{'c', ID_COLA}, {'c', ID_SIZE1}}, ID_COMBO, FLEXI_READY, "pour-and-cancel cancels a portion"},
        {PC, {{'c', ID_COLA}}, ID_POUR, FLEXI_READY, "the pour button with a brand"},
        {PC, {{'c', ID_COLA}}, ID_CANCEL, FLEXI_NOTREADY, "cancel with nothing pouring"},
        {PC, {{'c', ID_COLA}, {'c', ID_SIZE1}}, ID_CANCEL, FLEXI_READY, "cancel during a portion"},
        {PC, {{'c', ID_COLA}, {'c', ID_SIZE1}}, ID_POUR, FLEXI_NOTREADY, "the pour button during a portion"},
    };
    for (const lookcase& c : CASES) {
        Show(c.szSettings);
        for (const lookstep& s : c.vSteps) {
            if (s.cOp == 'c')
                Click(s.uArg);
            else if (s.cOp == 'h')
                Hold(s.uArg);
            else
                SoldOut(static_cast<int32_t>(s.uArg), true);
        }
        EXPECT_EQ(Look(c.uId), c.uWant) << c.szWhat;
        // Sold-out valves outlive the page, so they are undone before the next case. The showing
        // after that clears a portion, or a pour button that was held and not released.
        for (const lookstep& s : c.vSteps)
            if (s.cOp == 'o')
                SoldOut(static_cast<int32_t>(s.uArg), false);
        pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_PAGE_SHOWN, 0, 0);
        ASSERT_TRUE(RunToPourEnd());
    }
}

namespace {

// The last three ids, 150, 309 and 503, belong to no button, so the walk also sends notices the
// page has to ignore.
const uint32_t WALK_IDS[] = {100, 101, 102, 103, 200, 201, 300, 301, 302, 303, 306, 308, 400,
                             401, 402, 403, 404, 405, 406, 407, 500, 501, 502, 150, 309, 503};
const int32_t WALK_VALVES[] = {RIG_SODA, RIG_STILL, RIG_COLA, RIG_LVV_COLA, RIG_LEMON, RIG_FLAVOR0, RIG_FLAVOR0 + 1};

} // namespace

// Random clicks, holds and releases, sold-out changes, end events and
// clock steps: the selection always agrees with the state's flags, and
// once the finger is up and the pours have ended nothing runs.
class MainPourWalk : public MainPourWs
{
protected:
    void Check(const char* szAfter)
    {
        const xmlmainpg& pg = *pPage;
        const uint32_t uState = pg.GetUiState();
        ASSERT_TRUE(mainstates::IsValid(uState)) << szAfter << " " << uState;
        // During a purge only the validity of the state is checked, not its flags.
        if (uState == MAINST_PURGE)
            return;
        // The flags come from the state table, the other side from the page's own selection. No
        // flavour leaves both flavour flags off, one sets MAINSF_ONEFLAV, two or more set
        // MAINSF_FLAVS.
        const uint32_t f = pg.Cell(uState, MAINCOL_FLAGS);
        const uint32_t uFlavs = static_cast<uint32_t>(__builtin_popcount(pg.GetFlavMask()));
        ASSERT_EQ(f & MAINSF_ITEM, MAIN_SEL_KINDS[pg.GetSelKind(pg.GetSel())].uFlag) << szAfter << " " << uState;
        ASSERT_EQ(uFlavs == 1, (f & MAINSF_ONEFLAV) != 0) << szAfter << " " << uState;
        ASSERT_EQ(uFlavs >= 2, (f & MAINSF_FLAVS) != 0) << szAfter << " " << uState;
        ASSERT_EQ(pg.GetWatSel() != 0, (f & MAINSF_WATSEL) != 0) << szAfter << " " << uState;
    }
    void AllUp(uint32_t& uHeld)
    {
        // uHeld is 0 when no finger is down, which works because no id of the walk is 0.
        if (uHeld != 0)
            Release(uHeld);
        uHeld = 0;
        Run(5);
        ASSERT_TRUE(RunToPourEnd(60000));
        // Half a second more catches a pour that starts late, and each slot is looked at, not just
        // slot 0 as in SlotRuns.
        Run(500);
        for (uint8_t nSlot = 0; nSlot < CTL_NUM_SLOTS; nSlot++)
            ASSERT_FALSE(bench.Sim().Slot(nSlot).bActive) << "slot " << unsigned(nSlot);
    }
    void Walk(const char* szSettings, uint32_t uSeed, unsigned uSteps)
    {
        SCOPED_TRACE(szSettings);
        Show(szSettings);
        // A fixed seed and the generator's own numbers repeat the same walk on each run; the plain
        // remainder avoids the library's distributions, whose results may differ between
        // implementations.
        std::mt19937 rng(uSeed);
        auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
        bool abOut[std::size(WALK_VALVES)] = {};
        uint32_t uHeld = 0;
        for (unsigned u = 0; u < uSteps; u++) {
            // Of 100 rolls, 40 click, 15 hold, 15 release, 7 toggle a valve, 3 send a pour end, 18
            // run the clock and 2 let everything finish. With a button already held, the 15 hold
            // rolls fall through and release too, making 30.
            const unsigned uRoll = pick(100);
            const uint32_t uId = WALK_IDS[pick(std::size(WALK_IDS))];
            const char* szWhat = "click";
            if (uRoll < 40) {
                Click(uId);
            } else if (uRoll < 55 && uHeld == 0) {
                szWhat = "hold";
                Hold(uId);
                uHeld = uId;
            } else if (uRoll < 70) {
                szWhat = "release";
                // Now and then a release that no hold began.
                const uint32_t uUp = uHeld != 0 && pick(8) != 0 ? uHeld : uId;
                Release(uUp);
                // Seven times in eight the held button comes up; otherwise a random id is
                // released, and uHeld is kept unless that id happens to be the held one.
                uHeld = uHeld == uUp ? 0 : uHeld;
            } else if (uRoll < 77) {
                szWhat = "sold out";
                const unsigned v = pick(std::size(WALK_VALVES));
                abOut[v] = !abOut[v];
                SoldOut(WALK_VALVES[v], abOut[v]);
            } else if (uRoll < 80) {
                szWhat = "pour end";
                pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_POUR_END, 0, 0);
            } else if (uRoll < 98) {
                szWhat = "time";
                // Rolls 80 to 94 run up to 200 ms, 95 to 97 up to 7 s, which can outlast the 5 s
                // before a purge.
                Run(1 + pick(uRoll < 95 ? 200 : 7000));
            } else {
                szWhat = "all up";
                AllUp(uHeld);
            }
            Check(szWhat);
            // A failed assertion in Check or AllUp only leaves that function, so the walk has to
            // stop itself.
            if (HasFatalFailure())
                return;
        }
        AllUp(uHeld);
        // The next variant starts with the same configuration, so valves still out are put back.
        for (unsigned v = 0; v < std::size(WALK_VALVES); v++)
            if (abOut[v])
                SoldOut(WALK_VALVES[v], false);
    }
};

TEST_F(MainPourWalk, RandomWalksKeepTheSelectionConsistentAndEveryPourEnds)
{
    // The limit makes a held pour end after 10 s even if the walk does not release it.
    vCfgSetting.SetDispenseTimeoutOn(true);
    vCfgSetting.SetDispenseTimeout(10000);
    const char* const VARIANTS[] = {
        "",
        "<brandact>self</brandact>",
        "<canpurge/><flavororder>any</flavororder><flavors>any</flavors><shotact>self</shotact>",
        "<flavors>any</flavors><flavororder>any</flavororder>",
        "<watersel>any</watersel><waterdefault>select</waterdefault><flavororder>brandwatfirst</flavororder>",
        "<watersel>brandwater</watersel><maxflavsel>1</maxflavsel>",
        "<watersel>pour</watersel><pourcancel>cancel_pour</pourcancel>",
    };
    // The variants get the seeds 1 to 7 in order, so adding one in the middle changes the walks
    // after it.
    uint32_t uSeed = 1;
    for (const char* szSettings : VARIANTS) {
        Walk(szSettings, uSeed++, 1500);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(MainPour, InvalidStateIsRepairedBeforeAnyLookUp)
{
    xmlmainpg& pg = Show("");
    Click(ID_COLA);
    for (uint32_t uBad : {0u, 61u, 0xFFFFFFFFu}) {
        pg.SetUiStateForTest(uBad);
        stdoutcapture out;
        Click(ID_LEMON);
        EXPECT_NE(out.Take().find("Invalid UI state " + std::to_string(uBad)), std::string::npos);
        // Repaired first, then the click acts on the idle screen.
        EXPECT_EQ(pg.GetUiState(), 19u);
        EXPECT_EQ(pg.GetSel(), SEL_COLA + 2);
        // The second click takes the lemon off again, so the next round begins with nothing
        // selected.
        Click(ID_LEMON);
    }
}

TEST_F(MainPour, PeriodicStepOnlyFromTheMainStack)
{
    xmlmainpg& pg = Show("<brandact>self</brandact>");
    Hold(ID_COLA);
    // The request must outlast steps from other stacks; only MAINPG_STACK_MAIN takes it up and
    // starts the pour.
    for (uint32_t uStack : {0u, 2u, 3u})
        pg.OnIdle(uStack);
    EXPECT_TRUE(pg.IsPourRequested());
    pg.OnIdle(xmlmainpg::MAINPG_STACK_MAIN);
    EXPECT_FALSE(pg.IsPourRequested());
    Release(ID_COLA);
    ASSERT_TRUE(RunToPourEnd());
}

namespace {

// The passcode pad in the page's tree.
const security* FindPad(const control* pCtl)
{
    // Looks at the control itself, then depth first through its children, and returns the first
    // pad. A null pCtl gives null, since a dynamic_cast of a null pointer stays null and the loop
    // then does not run.
    if (const security* pPad = dynamic_cast<const security*>(pCtl))
        return pPad;
    const controlstack* pStack = dynamic_cast<const controlstack*>(pCtl);
    for (int32_t i = 0; pStack && i < pStack->GetCount(); i++)
        if (const security* pPad = FindPad(pStack->GetChild(i)))
            return pPad;
    return nullptr;
}

} // namespace

TEST_F(MainPour, StickAttachedOpensThePadOnlyWhileNothingPours)
{
    xmlmainpg& pg = Show("");
    const security* pPad = FindPad(pg.GetControl(PAGES_SCREEN));
    ASSERT_NE(pPad, nullptr);
    EXPECT_FALSE(pPad->IsVisible());
    Click(ID_COLA);
    Click(ID_SIZE1);
    // The portion has begun, so the attached stick is ignored; it is not remembered either, as no
    // pad appears once the pour has ended.
    pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_USB_ATTACHED, 0, 0);
    EXPECT_FALSE(pPad->IsVisible());
    ASSERT_TRUE(RunToPourEnd());
    // Through a stack it is not the manager's.
    pPage->OnEvent(xmlmainpg::MAINPG_STACK_OVER, nullptr, CTLN_USB_ATTACHED, 0, 0);
    EXPECT_FALSE(pPad->IsVisible());
    pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_USB_ATTACHED, 0, 0);
    EXPECT_TRUE(pPad->IsVisible());
    // The next showing closes it.
    pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_PAGE_SHOWN, 0, 0);
    EXPECT_FALSE(pPad->IsVisible());
}
