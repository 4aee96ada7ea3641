// The maintenance page on the service-page rig, against the real controller
// model and the board simulator in this process: the tile buttons for each
// task, purges on the four slots, the held dispense, the way into
// calibration and the solenoid statuses.
#include <gtest/gtest.h>

#include "cmnctl/palette.h"
#include "config/cfgsetting.h"
#include "dispense/dispense.h"
#include "linkbench.h"
#include "pages/pages.h"
#include "pourrig.h"
#include "service/menutemplate.h"
#include "service/servicepg.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// A pour is seen from two sides: GetSlotValve tells what the page believes and the simulator tells
// what the controller does. They agree only after the link has run, so tests wait with StepUntil
// between an action and its check.
class MaintenancePage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_SERVICE}; }

    void SetUp() override
    {
        svcrig::SetUp();
        // A fatal failure in SetUp skips the test body, so no test runs without a link or a valve
        // model.
        ASSERT_TRUE(m_bench.IsOpen());
        ASSERT_TRUE(m_rig.IsLoaded());
        dispense::Init();
        // The link settles before the page opens, so that start-up traffic is not mixed with what
        // a test causes.
        ASSERT_TRUE(m_bench.Settle());
    }

    // The page is a control inside the slot, so it is fetched from there; the cast relies on
    // RealSlots making the slot real.
    servicepg& Page() { return *static_cast<servicepg*>(Slot(PAGE_SERVICE)->GetControl(PAGES_SCREEN)); }

    void Open()
    {
        ShowPage(PAGE_MENU);
        g_menuTemplate.Push(PAGE_SERVICE);
        // One step lets the page draw with a running link before a test taps on it.
        Step();
    }

    // Frames with the controller link running between them.
    void Step(uint32_t uCount = 1)
    {
        for (uint32_t u = 0; u < uCount; ++u) {
            // The link runs for the length of a frame before the frame itself, so the page already
            // sees what the controller answered in that time.
            m_bench.Run(FRAME_MS);
            Frame();
        }
    }

    // Tests the condition before each step, so one that already holds costs no frames. It is
    // tested once more after the last step, and false means the limit ran out.
    bool StepUntil(const std::function<bool()>& fn, uint32_t uMaxFrames = 300)
    {
        for (uint32_t u = 0; u < uMaxFrames; ++u) {
            if (fn())
                return true;
            Step();
        }
        return fn();
    }

    void Task(uint32_t uTask) { TapCentre(*Page().GetTasks().GetOption(uTask)); }
    // Goes past the button and its state, so it also reaches a disabled tile and shows that the
    // page itself refuses. The number is the place on the screen, which equals the valve only
    // while the page is not scrolled.
    void Click(uint32_t uTile) { Page().OnMessage(nullptr, CTLN_CLICK, uTile, 0); }
    uint32_t State(uint32_t uTile) { return Page().GetTile(uTile).pButton->GetState(); }
    std::string Status(uint32_t uTile) { return Str(Page().GetTile(uTile).pStatus->GetText()); }
    // Counts all dispense messages since the simulator started, so a test compares with an earlier
    // value or with a known total.
    unsigned Dispenses() { return m_bench.Sim().Received(CTLMSG_DISPENSE); }
    bool SimPours(uint8_t nSlot) { return m_bench.Sim().Slot(nSlot).bActive; }

    linkbench m_bench;
    pourrig m_rig;
};

// Short names keep the rows of states in the table below readable.
constexpr uint32_t N = cmnctl::MENUBTN_NORMAL;
constexpr uint32_t S = cmnctl::MENUBTN_SELECTED;
constexpr uint32_t D = cmnctl::MENUBTN_DISABLED;

TEST_F(MaintenancePage, ButtonStatesByTaskPouringAndFreeSlots)
{
    // Two special valves: one without a function, which first shows after scrolling, and a brand
    // valve without syrup, which can be purged but not dispensed.
    ASSERT_TRUE(vCfgSetting.GetValve(RIG_FLAVOR0 + 6).SetConfig(cfgvalve::NONE, cfgvalve::TECH_NONE));
    vCfgSetting.GetValve(RIG_LEMON).SetSyrup(-1);
    Open();
    struct statecase {
        uint32_t uTask;
        uint32_t uPurging;             // tiles 6.. purging before the check
        std::vector<uint32_t> vStates; // tiles 0..12
    };
    // One purge marks its own tile and leaves the others free. Four purges take all four slots, so
    // the remaining tiles are disabled. For dispensing, only the valve without syrup at tile 5 is
    // disabled.
    const statecase CASES[] = {
        {SERVICETASK_PURGE, 0, {N, N, N, N, N, N, N, N, N, N, N, N}},
        {SERVICETASK_PURGE, 1, {N, N, N, N, N, N, S, N, N, N, N, N}},
        {SERVICETASK_PURGE, 4, {D, D, D, D, D, D, S, S, S, S, D, D}},
        {SERVICETASK_DISPENSE, 0, {N, N, N, N, N, D, N, N, N, N, N, N}},
        {SERVICETASK_CALIBRATE, 0, {N, N, N, N, N, N, N, N, N, N, N, N}},
    };
    for (const statecase& c : CASES) {
        SCOPED_TRACE(c.uTask * 10 + c.uPurging);
        // Slot 0 must be free on both sides, because choosing a task during a pour would stop the
        // pour and keep the old task.
        ASSERT_TRUE(StepUntil([&] { return Page().GetSlotValve(0) < 0 && !SimPours(0); }));
        Task(c.uTask);
        ASSERT_EQ(Page().GetTask(), c.uTask);
        for (uint32_t u = 0; u < c.uPurging; ++u)
            Click(RIG_FLAVOR0 + u);
        std::vector<uint32_t> v;
        for (uint32_t u = 0; u < VALVETILE_CNT; ++u)
            v.push_back(State(u));
        EXPECT_EQ(v, c.vStates);
        // The second click on the same tiles stops the purges, so the next case starts with free
        // slots.
        for (uint32_t u = 0; u < c.uPurging; ++u)
            Click(RIG_FLAVOR0 + u);
        ASSERT_TRUE(StepUntil([&] { return Page().GetSlotValve(0) < 0 && Page().GetSlotValve(3) < 0; }));
    }
    // The valve without a function, on the next column.
    Page().GetScroll().SetPos(1u);
    // One scroll position moves the tiles on by four valves, so tile 8 now shows valve 12, which
    // is RIG_FLAVOR0 + 6.
    EXPECT_EQ(State(8), D);
}

TEST_F(MaintenancePage, PurgesTakeTheFourSlotsAndASecondTapStops)
{
    Open();
    for (uint32_t u = 0; u < 4; ++u)
        Click(RIG_FLAVOR0 + u);
    // The clicks start the purges, but the messages reach the simulator only while the link runs.
    ASSERT_TRUE(StepUntil([&] { return Dispenses() == 4; }));
    for (uint8_t s = 0; s < 4; ++s) {
        EXPECT_EQ(Page().GetSlotValve(s), int32_t(RIG_FLAVOR0 + s));
        EXPECT_TRUE(SimPours(s)) << int(s);
        // A purge names its valve in the first module entry, while a held dispense puts the
        // brand's valve in the second.
        EXPECT_EQ(m_bench.Sim().Slot(s).abModules[0], RIG_FLAVOR0 + s);
        EXPECT_EQ(m_bench.Sim().Slot(s).abModules[1], 0xFF);
        EXPECT_EQ(m_bench.Sim().Slot(s).fTarget, 0.0f);
    }
    // A fifth finds no slot: nothing changes.
    Click(RIG_COLA);
    // Gives a wrongly sent fifth dispense time to arrive before the count is checked.
    Step(5);
    EXPECT_EQ(Dispenses(), 4u);
    EXPECT_EQ(State(RIG_COLA), D);
    // The solenoid test is locked as well while purges are running.
    EXPECT_EQ(Page().GetTestButton().GetState(), D);
    // The second tap stops that purge alone.
    Click(RIG_FLAVOR0 + 1);
    ASSERT_TRUE(StepUntil([&] { return Page().GetSlotValve(1) < 0; }));
    EXPECT_FALSE(SimPours(1));
    EXPECT_TRUE(SimPours(0));
    // One free slot is enough to enable the other tiles again.
    EXPECT_EQ(State(RIG_COLA), N);
    // Leaving through the trail stops the rest.
    Page().OnMessage(nullptr, CTLN_TRAIL_LEVEL, 0, 0);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    // The page is no longer shown, so just the link runs on, long enough for the stops to reach
    // the controller.
    m_bench.Run(500);
    for (uint8_t s = 0; s < 4; ++s)
        EXPECT_FALSE(SimPours(s)) << int(s);
}

TEST_F(MaintenancePage, TaskChangeWhilePouringStopsThePoursFirst)
{
    Open();
    // No task is chosen first: the page opens with purging selected.
    Click(RIG_SODA);
    ASSERT_TRUE(StepUntil([&] { return SimPours(0); }));
    // The first tap only stops the pour, and the selection stays on purging. The change has to be
    // asked for again once the slot is free.
    TapCentre(*Page().GetTasks().GetOption(SERVICETASK_DISPENSE));
    EXPECT_EQ(Page().GetTasks().GetSelected(), uint32_t(SERVICETASK_PURGE));
    EXPECT_EQ(Page().GetTask(), uint32_t(SERVICETASK_PURGE));
    ASSERT_TRUE(StepUntil([&] { return Page().GetSlotValve(0) < 0; }));
    EXPECT_FALSE(SimPours(0));
    TapCentre(*Page().GetTasks().GetOption(SERVICETASK_DISPENSE));
    EXPECT_EQ(Page().GetTask(), uint32_t(SERVICETASK_DISPENSE));
    EXPECT_EQ(Str(Page().GetTile(0).pButton->GetText()), "Dispense");
}

TEST_F(MaintenancePage, HeldDispensePoursUntilTheRelease)
{
    vCfgSetting.GetValve(RIG_LEMON).SetSyrup(-1);
    Open();
    Task(SERVICETASK_DISPENSE);
    // Refused while the valve has no brand: tried again each frame.
    Page().OnMessage(nullptr, CTLN_HOLD, RIG_LEMON, 0);
    // The hold is not dropped after the refusal. As soon as the valve has a syrup, a single frame
    // starts the pour without another message.
    Step(3);
    EXPECT_EQ(Page().GetSlotValve(0), -1);
    vCfgSetting.GetValve(RIG_LEMON).SetSyrup(vCfgSetting.GetValve(RIG_COLA).GetSyrup());
    Step();
    EXPECT_EQ(Page().GetSlotValve(0), int32_t(RIG_LEMON));
    ASSERT_TRUE(StepUntil([&] { return SimPours(0); }));
    EXPECT_EQ(m_bench.Sim().Slot(0).abModules[1], RIG_LEMON);
    EXPECT_EQ(State(RIG_LEMON), S);
    Page().OnMessage(nullptr, CTLN_HOLD_END, RIG_LEMON, 0);
    // Checked before the link runs: the stop is noted in the model by the release itself.
    EXPECT_NE(ctl::Model().aSlot[0].nStop, 0);
    ASSERT_TRUE(StepUntil([&] { return Page().GetSlotValve(0) < 0; }));
    EXPECT_FALSE(SimPours(0));
    // Three more frames show that the hold is over and is not tried again now that the slot is
    // free.
    Step(3);
    EXPECT_EQ(Page().GetSlotValve(0), -1);
}

// Left through the trail while a tile is still held: the pour stops and the
// next visit starts none.
TEST_F(MaintenancePage, HeldDispenseEndsWithTheTrail)
{
    Open();
    Task(SERVICETASK_DISPENSE);
    Page().OnMessage(nullptr, CTLN_HOLD, RIG_COLA, 0);
    ASSERT_TRUE(StepUntil([&] { return SimPours(0); }));
    Page().OnMessage(nullptr, CTLN_TRAIL_LEVEL, 0, 0);
    m_bench.Run(500);
    EXPECT_FALSE(SimPours(0));
    // Taken after the stop, so a pour started by the next visit would raise the count.
    const unsigned uDispenses = Dispenses();
    Open();
    // A hold left over would be retried each frame, so twenty frames would bring it to light.
    Step(20);
    EXPECT_EQ(Dispenses(), uDispenses);
    EXPECT_EQ(Page().GetSlotValve(0), -1);
}

TEST_F(MaintenancePage, CalibrateOpensThePageOfTheTechnology)
{
    struct calcase {
        uint32_t uValve;
        uint32_t uPage;
    };
    // The technology of the valve decides on the page: the plain brand, the LVV brand and the LCV
    // brand each open a different one.
    const calcase CASES[] = {
        {RIG_COLA, PAGE_CAL},
        {RIG_LVV_COLA, PAGE_CONDITION},
        {RIG_LCV_COLA, PAGE_CALLCV},
    };
    for (const calcase& c : CASES) {
        Open();
        Task(SERVICETASK_CALIBRATE);
        // The unscrolled page holds valves 0 to 11. Valve 13 gives 13 / 4 = 3, so the page scrolls
        // by one and the valve is found at tile 13 - 4 = 9.
        Page().GetScroll().SetPos(c.uValve / 4 > 2 ? 1u : 0u);
        Click(c.uValve - 4 * Page().GetScroll().GetPos());
        EXPECT_EQ(CurrentSlot(), c.uPage) << c.uValve;
        // The shared value is the number of the valve, not of the tile, so it must be right after
        // scrolling too.
        EXPECT_EQ(pages::GetShared(), int32_t(c.uValve));
        g_menuTemplate.PopTo(0);
        Page().GetScroll().SetPos(0u);
    }
    // Without the volumetric water the LVV brand is not calibrated.
    ASSERT_TRUE(vCfgSetting.GetValve(RIG_LVV_WATER).SetConfig(cfgvalve::NONE, cfgvalve::TECH_NONE));
    Open();
    Task(SERVICETASK_CALIBRATE);
    EXPECT_EQ(State(RIG_LVV_COLA), D);
    // The direct click gets past the disabled button, so this shows that the page refuses the
    // calibration as well.
    Click(RIG_LVV_COLA);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SERVICE));
}

TEST_F(MaintenancePage, ScrollBarFromThirteenValves)
{
    // Twelve valves fill the tiles exactly; the thirteenth makes scrolling necessary.
    ASSERT_TRUE(m_rig.UseRigValves(12));
    Open();
    EXPECT_FALSE(Page().GetScroll().IsVisible());
    // The page is left before the valve model is exchanged, and reads the new one when it opens
    // again.
    g_menuTemplate.PopTo(0);
    ASSERT_TRUE(m_rig.UseRigValves(13));
    Open();
    EXPECT_TRUE(Page().GetScroll().IsVisible());
    Page().GetScroll().SetPos(1u);
    EXPECT_EQ(Str(Page().GetTile(0).pStrip->GetText()), "B2");
    // Scrolled by four, 13 - 4 = 9 valves remain, so tiles 0 to 8 are shown and those from 9 on
    // are hidden.
    for (uint32_t u = 0; u < VALVETILE_CNT; ++u)
        EXPECT_EQ(State(u) == cmnctl::MENUBTN_HIDDEN, u >= 9) << u;
}

TEST_F(MaintenancePage, SolenoidStatuses)
{
    // The LVV brand drives two solenoids: 4, and 20 on a second board; the
    // flavour's lies past the modules the controller reports on.
    std::string sValves;
    // The order of these lines is the order of the tiles, so the solenoids 0, 2, 3, 4 with 20, 6
    // and 70 stand behind tiles 0 to 5.
    sValves += pourrig::ModelValve("W1", 0, "<type>soda</type>");
    sValves += pourrig::ModelValve("W3", 2, "<type>water</type><tech>LVV</tech><water>ncarb</water>");
    sValves += pourrig::ModelValve("B1", 3, "<type>brand</type>");
    sValves += pourrig::ModelValve("B2", 4, "<type>brand</type><tech>LVV</tech>", 20);
    sValves += pourrig::ModelValve("B3", 6, "<type>brand</type>");
    sValves += pourrig::ModelValve("F1", 70, "<type>flavor</type>");
    ASSERT_TRUE(m_rig.UseModel(sValves, ""));
    ASSERT_TRUE(m_bench.Settle());
    Open();
    ctlmodel& model = ctl::Model();
    struct statuscase {
        uint16_t nBoards;
        std::vector<std::pair<uint32_t, uint8_t>> vStatus; // solenoid, bits
        std::vector<std::string> vTexts;
    };
    // In the status, bit 1 reads as "Open", bit 2 as "Short" and both as "Both". A fault on
    // solenoid 20 alone is enough to mark tile 3. With 16 solenoids to a board, 20 / 16 = 1 and 70
    // / 16 = 4, so 0x11 lacks the board of solenoid 20 and 0x03 that of solenoid 70.
    const statuscase CASES[] = {
        {0x13, {}, {"OK", "OK", "OK", "OK", "OK", "OK"}},
        {0x13, {{0, 1}, {3, 2}, {6, 3}}, {"Open", "OK", "Short", "OK", "Both", "OK"}},
        {0x13, {{20, 1}}, {"OK", "OK", "OK", "Open", "OK", "OK"}},
        {0x11, {}, {"OK", "OK", "OK", "N/C", "OK", "OK"}},
        {0x03, {}, {"OK", "OK", "OK", "OK", "OK", "N/C"}},
        {0x00, {}, {"N/C", "N/C", "N/C", "N/C", "N/C", "N/C"}},
    };
    for (const statuscase& c : CASES) {
        model.nBoardPresent = c.nBoards;
        // Clears the bits of the previous case, as the model keeps them.
        std::fill(std::begin(model.abModStatus), std::end(model.abModStatus), uint8_t(0));
        // Open circuits are kept from byte 0 and shorts from byte 32, one bit per solenoid.
        // Solenoid 20 is bit 4 of byte 2, or of byte 34 for a short.
        for (const auto& [uSolenoid, nBits] : c.vStatus) {
            if (nBits & 1)
                model.abModStatus[uSolenoid / 8] |= uint8_t(1u << (uSolenoid % 8));
            if (nBits & 2)
                model.abModStatus[32 + uSolenoid / 8] |= uint8_t(1u << (uSolenoid % 8));
        }
        // A frame without running the link, so the page reads the values put into the model by
        // hand.
        Frame();
        std::vector<std::string> v;
        for (uint32_t u = 0; u < c.vTexts.size(); ++u)
            v.push_back(Status(u));
        EXPECT_EQ(v, c.vTexts) << c.nBoards;
    }
    // The last case removed all boards; they are put back for the picture and for the probe.
    model.nBoardPresent = 0x13;
    Frame(2);
    // A picture is saved only if the environment variable names a file, so a normal run writes
    // none.
    if (const char* sz = getenv("KELVRO_SERVICE_PNG"))
        SavePng(sz);
    EXPECT_FALSE(Page().GetTile(0).pStatus->HasBackground());

    // The probe: "Testing" until the controller is done.
    TapCentre(Page().GetTestButton());
    EXPECT_EQ(Page().GetTestButton().GetState(), S);
    EXPECT_EQ(Status(0), "Testing");
    // Here the link has to run again, since the controller ends the probe.
    ASSERT_TRUE(StepUntil([&] { return Status(0) != "Testing"; }));
    EXPECT_EQ(Page().GetTestButton().GetState(), N);
}

} // namespace
