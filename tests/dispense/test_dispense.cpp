/*
 * Drives the pour manager against a simulated valve controller on a bench whose clock is fake. A
 * test starts a pour, lets the bench run while ticking the manager, and then compares the request
 * bytes the simulator received, the link's slot model, and the dispense records and page events
 * the rig collected. Those counts and lists build up over a test, so a loop over cases clears the
 * seen records or takes a baseline count first, and lets the bench settle before the next start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "config/cfgsetting.h"
#include "dispctllib/ctl.h"
#include "dispctllib/wire.h"
#include "dispense/dispense.h"
#include "dispense/so.h"
#include "linkbench.h"
#include "linux/gpio.h"
#include "pourrig.h"
#include "services/appsink.h"
#include "testutil.h"

namespace {

// Offsets in the dispense request.
constexpr size_t WIRE_FLAGS = 8;
constexpr size_t WIRE_RATIO = 12;
constexpr size_t WIRE_AMOUNT = 16;
// The amount is a four-byte float at offset 16, so it ends exactly at 20. Tests check this length
// before they index into the bytes.
constexpr size_t WIRE_LEN = 20;

// A syrup or flavour flows at its water's rate divided by its mixing ratio: cola gets 40 / 5 = 8
// ml/s beside soda at 40, lemon 30 / 6 = 5, a flavour 30 / 10 = 3.
const float COLA_RATE = 40.0f / 5.0f;
const float LEMON_RATE = 30.0f / 6.0f;
const float FLAVOR_RATE = 30.0f / 10.0f;

class Dispense : public ::testing::Test
{
protected:
    // Sold-out state is set up before the pour manager, and the link must have settled before a
    // test may start a pour. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(bench.IsOpen());
        ASSERT_TRUE(rig.IsLoaded());
        so::Init();
        so::Recompute();
        dispense::Init();
        ASSERT_TRUE(bench.Settle());
        // Timed valves: the controller counts seconds.
        bench.Sim().SetFlowRate(1.0f);
        // Comes last, so that nothing recorded during start-up counts towards the exactly-one
        // checks in ExpectOneEnd.
        pourrig::ClearSeen();
    }
    void TearDown() override
    {
        // GpioStop runs after each test, although only the sensor test starts the GPIO worker. Its
        // console output is captured and dropped to keep the test log readable.
        testing::internal::CaptureStdout();
        GpioStop();
        testing::internal::GetCapturedStdout();
    }

    // The main loop's order: pour manager, then the controller link.
    bool RunUntil(const std::function<bool()>& fnDone, unsigned uMaxMs)
    {
        // The condition is tested before the tick, so once it holds the manager gets no further
        // step and the state can be examined as found. The result is false on timeout, which tests
        // use the other way round: ASSERT_FALSE on an idle condition proves that the pour was
        // still going after that many milliseconds.
        return bench.RunUntil(
            [&] {
                if (fnDone()) {
                    return true;
                }
                dispense::Tick();
                return false;
            },
            uMaxMs);
    }
    bool RunToIdle(unsigned uMaxMs = 5000)
    {
        return RunUntil([] { return dispense::IsIdle(); }, uMaxMs);
    }
    bool RunToState(uint32_t uState, unsigned uMaxMs = 5000)
    {
        return RunUntil([=] { return dispense::GetState().uState == uState; }, uMaxMs);
    }
    // A start just handed to the link shows state 2 (see SinglePourStopsOnlyOnceRunning). Only
    // values above 3 count as the controller having confirmed the pour.
    static bool SlotRunning() { return ctl::Model().aSlot[0].iState > 3; }
    unsigned Dispenses() const { return sim().Received(CTLMSG_DISPENSE); }
    // The cast lets const helpers such as Dispenses reach the simulator; it is handed out as a
    // const reference, so faults and flow rates are set through bench.Sim() instead.
    const ctlsim& sim() const { return const_cast<linkbench&>(bench).Sim(); }
    std::vector<uint8_t> LastDispense() { return bench.Sim().LastRequest(CTLMSG_DISPENSE); }

    // Exactly one record and one end event, with the event's reason.
    void ExpectOneEnd(int32_t iReason)
    {
        // Fails on a missing record as well as on a duplicate, so a caller that pours several
        // times must call pourrig::ClearSeen between pours.
        EXPECT_EQ(pourrig::Records().size(), 1u);
        std::vector<rigevent> vEnds = pourrig::Events(PAGEEVENT_POUR_ENDED);
        // Must be fatal, because the lines below index the first event. It leaves only this
        // helper, not the calling test.
        ASSERT_EQ(vEnds.size(), 1u);
        EXPECT_EQ(vEnds[0].uPage, pages::PAGE_ALL);
        EXPECT_EQ(vEnds[0].iA, iReason);
        EXPECT_EQ(vEnds[0].iB, 0);
    }

    void MarkSoldOut(int32_t iValve)
    {
        vCfgSetting.GetValve(static_cast<uint32_t>(iValve)).SetSoldOutManager(cfgvalve::SO_OUT);
        // The sold-out state is derived from the settings, so it is recomputed after the change.
        // The setting stays in place for later pours of the same test; EndReasons puts it back to
        // SO_AUTO for each case.
        so::Recompute();
    }

    // Declared before the rig, so it is constructed first and destroyed last.
    linkbench bench;
    pourrig rig;
};

TEST_F(Dispense, FlowRatesOfTimedValves)
{
    struct ratecase {
        int32_t iValve;
        float fRate;
    };
    // The last two rows sit just outside the valid indexes on either side and must give a rate of
    // 0 rather than read past the valve table.
    const ratecase CASES[] = {
        {RIG_SODA, 40.0f},
        {RIG_STILL, 30.0f},
        {RIG_LVV_WATER, 0.0f}, // measured, not timed
        {RIG_COLA, COLA_RATE},
        {RIG_LVV_COLA, 0.074f * POUR_LVV_BRAND_FLOW},
        {RIG_LEMON, LEMON_RATE},
        {RIG_FLAVOR0, FLAVOR_RATE},
        {-1, 0.0f},
        {RIG_VALVE_CNT, 0.0f},
    };
    for (const ratecase& test : CASES) {
        SCOPED_TRACE(test.iValve);
        EXPECT_FLOAT_EQ(dispense::GetFlowRate(test.iValve), test.fRate);
    }
}

// A null portion makes a held pour, which has no amount and runs until released. Here the release
// comes before the controller has even confirmed the start, so the stop has to be kept back until
// the slot runs.
TEST_F(Dispense, HeldPourReleasedAtOnce)
{
    ASSERT_TRUE(dispense::StartBrand(RIG_BTN_COLA, 0, nullptr, 0, false, 0));
    EXPECT_EQ(dispense::GetState().uState, static_cast<uint32_t>(POUR_HELD));
    dispense::ClearRequest();
    // Not stopped before the controller says it runs; stopped in that very tick.
    ASSERT_TRUE(bench.RunUntil(
        [] {
            // Sampled before the tick, because the tick is what raises nStop. The checks on both
            // sides of it need the tick between them, which is why this loop uses the bench
            // directly and not the fixture's RunUntil.
            bool bRunning = SlotRunning();
            EXPECT_EQ(ctl::Model().aSlot[0].nStop, 0);
            dispense::Tick();
            if (bRunning) {
                EXPECT_EQ(ctl::Model().aSlot[0].nStop, 1);
            }
            return bRunning;
        },
        2000));
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(Dispenses(), 1u);
    EXPECT_EQ(bench.Sim().Received(CTLMSG_STOP), 1u);
    std::vector<uint8_t> vWire = LastDispense();
    ASSERT_EQ(vWire.size(), WIRE_LEN);
    EXPECT_EQ(vWire[0], RIG_SODA);
    EXPECT_EQ(vWire[1], RIG_COLA);
    // Byte 7 has one bit for each place in use: bit 0 for the water in byte 0, bit 1 for the brand
    // in byte 1, and bits 2 upwards for the flavours from byte 2 on.
    EXPECT_EQ(vWire[7], 0x03);
    EXPECT_FLOAT_EQ(wire::GetF32(&vWire[WIRE_RATIO]), 5.0f);
    // An amount of 0 goes out for a pour without a limit.
    EXPECT_FLOAT_EQ(wire::GetF32(&vWire[WIRE_AMOUNT]), 0.0f);
    ExpectOneEnd(POUREND_DONE);

    // Times and volumes come from the controller's amount (seconds).
    const rigdispense& rec = pourrig::Records()[0];
    float fSeconds = ctl::GetDispensed(0);
    // The cast cuts off fractions of a millisecond. For example, 0.25 s gives 250 ms, 0.25 * 40 =
    // 10 ml of soda and 0.25 * 8 = 2 ml of cola.
    uint32_t uMs = static_cast<uint32_t>(fSeconds * 1000.0f);
    EXPECT_TRUE(rec.sType == L"normal");
    EXPECT_EQ(rec.uSize, 0u);
    EXPECT_EQ(rec.uPourTime, uMs);
    EXPECT_EQ(rec.aiModule[0], RIG_SODA);
    EXPECT_EQ(rec.aiModule[1], RIG_COLA);
    EXPECT_EQ(rec.auTime[0], uMs);
    EXPECT_EQ(rec.auTime[1], uMs);
    EXPECT_FLOAT_EQ(rec.afVolume[0], fSeconds * 40.0f);
    EXPECT_FLOAT_EQ(rec.afVolume[1], fSeconds * COLA_RATE);
    // Places 0 and 1 hold water and brand; unused places carry valve -1 and no time.
    for (uint32_t u = 2; u < DATALOG_MODULE_CNT; ++u) {
        EXPECT_EQ(rec.aiModule[u], -1);
        EXPECT_EQ(rec.auTime[u], 0u);
    }
    // With timed valves nothing is measured, so the flag is 1 in every place, the unused ones
    // included.
    for (uint8_t b : rec.abVolumeFromTime) {
        EXPECT_EQ(b, 1);
    }
    EXPECT_EQ(rec.uFlags, 0u);
}

TEST_F(Dispense, BrandStartsPickTheirWater)
{
    struct watercase {
        const char* szWhat;
        uint32_t uButton;
        bool bOverride;
        uint32_t uWater;
        int32_t iWaterValve;
        int32_t iBrandValve;
        uint32_t uFlags;
        float fRatio;
    };
    // Without the override the brand's own water is used. With it, uWater chooses the water type,
    // and PREMIX leaves the water place empty with a ratio of 0.
    const watercase CASES[] = {
        {"its own carbonated water", RIG_BTN_COLA, false, 0, RIG_SODA, RIG_COLA, 0, 5.0f},
        {"still water chosen", RIG_BTN_COLA, true, cfgvalve::NCARB, RIG_STILL, RIG_COLA, 0, 5.0f},
        {"its own still water", RIG_BTN_LEMON, false, 0, RIG_STILL, RIG_LEMON, 0, 6.0f},
        {"measured water", RIG_BTN_LVV_COLA, false, 0, RIG_LVV_WATER, RIG_LVV_COLA,
         POURFLAG_SPLIT | POURFLAG_VOLUMETRIC, 4.0f},
        {"premixed, no water", RIG_BTN_LCV_COLA, true, cfgvalve::PREMIX, -1, RIG_LCV_COLA, 0, 0.0f},
    };
    for (const watercase& test : CASES) {
        SCOPED_TRACE(test.szWhat);
        pourrig::ClearSeen();
        unsigned uBefore = Dispenses();
        ASSERT_TRUE(dispense::StartBrand(test.uButton, 0, nullptr, 0, test.bOverride, test.uWater));
        ASSERT_TRUE(RunUntil([&] { return Dispenses() == uBefore + 1; }, 500));
        std::vector<uint8_t> vWire = LastDispense();
        ASSERT_EQ(vWire.size(), WIRE_LEN);
        // An empty place travels as -1 in one byte, which reads as 255 unless it is cast back to a
        // signed type.
        EXPECT_EQ(static_cast<int8_t>(vWire[0]), test.iWaterValve);
        EXPECT_EQ(vWire[1], test.iBrandValve);
        // Only bits 2 to 4 are compared; other flag bits are left out of the check.
        EXPECT_EQ(wire::GetU16(&vWire[WIRE_FLAGS]) & 0x1C, test.uFlags);
        EXPECT_FLOAT_EQ(wire::GetF32(&vWire[WIRE_RATIO]), test.fRatio);
        dispense::ClearRequest();
        ASSERT_TRUE(RunToIdle());
        ExpectOneEnd(POUREND_DONE);
        ASSERT_TRUE(bench.Settle());
    }
}

TEST_F(Dispense, PortionOnVolumetricWaterGoesOutInOunces)
{
    // At this rate the portion of about 10.1 ounces takes roughly half a second.
    bench.Sim().SetFlowRate(20.0f); // ounces a second
    const pourportion portion = {300.0f, 0.0f, 0.0f};
    ASSERT_TRUE(dispense::StartWater(RIG_WBTN_LVV, 0, &portion, 0));
    EXPECT_EQ(dispense::GetState().uState, static_cast<uint32_t>(POUR_SINGLE));
    ASSERT_TRUE(RunToIdle());
    std::vector<uint8_t> vWire = LastDispense();
    ASSERT_EQ(vWire.size(), WIRE_LEN);
    EXPECT_EQ(vWire[0], RIG_LVV_WATER);
    EXPECT_EQ(vWire[7], 0x01);
    EXPECT_EQ(wire::GetU16(&vWire[WIRE_FLAGS]) & 0x1C, POURFLAG_LIMITED | POURFLAG_VOLUMETRIC);
    float fOz = wire::GetF32(&vWire[WIRE_AMOUNT]);
    // The portion is given in millilitres but a measured valve counts ounces: 300 / 29.57 is about
    // 10.144. The record below converts it back to 300 ml.
    EXPECT_NEAR(fOz, 10.144207f, 1e-6f);
    ExpectOneEnd(POUREND_DONE);
    const rigdispense& rec = pourrig::Records()[0];
    EXPECT_EQ(rec.uSize, 1u); // a portion without a size counts as size 1
    EXPECT_NEAR(rec.afVolume[0], 300.0f, 0.01f);
    EXPECT_EQ(rec.abVolumeFromTime[0], 0); // measured
    EXPECT_EQ(rec.abVolumeFromTime[1], 1);
    // The controller's amount is in ounces here, so it cannot serve as a time the way it does for
    // timed valves. The test only requires a time above zero that the water place shares.
    EXPECT_GT(rec.uPourTime, 0u);
    EXPECT_EQ(rec.auTime[0], rec.uPourTime);
}

TEST_F(Dispense, MeasuredWaterSplitsByTheRatio)
{
    // More than a second of pouring at this rate gives about 2 ounces, or 59 ml, which clears the
    // 50 ml check below.
    bench.Sim().SetFlowRate(2.0f); // ounces a second
    // The LVV brand on its LVV water, with flavour 0.
    ASSERT_TRUE(dispense::StartBrand(RIG_BTN_LVV_COLA, 0x1, nullptr, 4, false, 0));
    EXPECT_EQ(dispense::GetState().uFlags, POURFLAG_SPLIT | POURFLAG_VOLUMETRIC);
    ASSERT_TRUE(RunUntil(SlotRunning, 2000));
    ASSERT_FALSE(RunUntil([] { return dispense::IsIdle(); }, 1000));
    dispense::ClearRequest();
    ASSERT_TRUE(RunToIdle());
    ExpectOneEnd(POUREND_DONE);
    const rigdispense& rec = pourrig::Records()[0];
    float fMl = ctl::GetDispensed(0) * POUR_OZ_TO_ML;
    EXPECT_GT(fMl, 50.0f);
    EXPECT_EQ(rec.uSize, 4u);
    EXPECT_EQ(rec.aiModule[0], RIG_LVV_WATER);
    EXPECT_EQ(rec.aiModule[1], RIG_LVV_COLA);
    EXPECT_EQ(rec.aiModule[2], RIG_FLAVOR0);
    // The meter sees water and brand together. At a ratio of 4 to 1 the water gets four fifths and
    // the brand one fifth, so 60 ml would split into 48 and 12. The flavour is not taken out of
    // this total.
    EXPECT_FLOAT_EQ(rec.afVolume[0], fMl * 4.0f / 5.0f);
    EXPECT_FLOAT_EQ(rec.afVolume[1], fMl / 5.0f);
    // Water, brand and flavour were open for the whole pour; the flavour's
    // volume is estimated from that time.
    EXPECT_GT(rec.uPourTime, 1000u);
    for (uint32_t u = 0; u < 3; ++u) {
        EXPECT_EQ(rec.auTime[u], rec.uPourTime);
    }
    // One second of pouring would add 3 ml of flavour, on top of the measured total.
    EXPECT_FLOAT_EQ(rec.afVolume[2], static_cast<float>(rec.uPourTime) / 1000.0f * FLAVOR_RATE);
    EXPECT_EQ(rec.abVolumeFromTime[0], 0);
    EXPECT_EQ(rec.abVolumeFromTime[1], 0);
    EXPECT_EQ(rec.abVolumeFromTime[2], 1);
}

TEST_F(Dispense, PortionStatesAndAmounts)
{
    struct portioncase {
        pourportion portion;
        uint32_t uState;
    };
    // The fields are the first amount in ml, the settle time in seconds and the top-off amount in
    // ml. Only a positive settle time together with a top-off gives POUR_FIRST; a zero, negative
    // or NaN settle time falls back to a single pour.
    const portioncase CASES[] = {
        {{96.0f, 0.0f, 20.0f}, POUR_SINGLE}, // no settle: a single pour
        {{96.0f, 2.0f, 0.0f}, POUR_SINGLE},  // nothing to top off
        {{96.0f, -1.0f, 20.0f}, POUR_SINGLE}, {{96.0f, NAN, 20.0f}, POUR_SINGLE}, {{96.0f, 2.0f, 20.0f}, POUR_FIRST},
    };
    for (const portioncase& test : CASES) {
        SCOPED_TRACE(test.portion.fSettle);
        pourrig::ClearSeen();
        ASSERT_TRUE(dispense::StartBrand(RIG_BTN_COLA, 0, &test.portion, 2, false, 0));
        EXPECT_EQ(dispense::GetState().uState, test.uState);
        // 96 ml at 40 + 8 ml/s is two seconds.
        std::vector<uint8_t> vWire;
        // Runs the bench without ticking the manager; the link sends the request that was queued
        // at the start by itself.
        ASSERT_TRUE(
            bench.RunUntil([&] { return Dispenses() > 0 && (vWire = LastDispense()).size() == WIRE_LEN; }, 500));
        EXPECT_FLOAT_EQ(wire::GetF32(&vWire[WIRE_AMOUNT]), 2.0f);
        EXPECT_EQ(wire::GetU16(&vWire[WIRE_FLAGS]) & 0x1C, POURFLAG_LIMITED);
        dispense::ClearRequest();
        ASSERT_TRUE(RunToIdle());
        ExpectOneEnd(POUREND_DONE);
        EXPECT_EQ(pourrig::Records()[0].uSize, 2u);
        ASSERT_TRUE(bench.Settle());
    }
}

// A refused start must return false, leave the manager idle, hand nothing to the link and produce
// neither a record nor an end event.
TEST_F(Dispense, RefusedStartsSendNothing)
{
    const pourportion ZERO = {0.0f, 0.0f, 0.0f};
    const pourportion NEGATIVE = {-5.0f, 0.0f, 0.0f};
    // NaN needs its own case because it compares false with everything, so a plain "not above
    // zero" test written as <= 0 would let it through.
    const pourportion NOTANUMBER = {NAN, 0.0f, 0.0f};
    const pourportion GOOD = {100.0f, 0.0f, 0.0f};
    struct refusecase {
        const char* szWhat;
        std::function<bool()> fnStart;
    };
    const refusecase CASES[] = {
        {"zero portion", [&] { return dispense::StartBrand(RIG_BTN_COLA, 0, &ZERO, 0, false, 0); }},
        {"negative portion", [&] { return dispense::StartBrand(RIG_BTN_COLA, 0, &NEGATIVE, 0, false, 0); }},
        {"portion not a number", [&] { return dispense::StartWater(RIG_WBTN_SODA, 0, &NOTANUMBER, 0); }},
        {"no brand button", [] { return dispense::StartBrand(7, 0, nullptr, 0, false, 0); }},
        {"no water button", [] { return dispense::StartWater(2, 0, nullptr, 0); }},
        {"water type with no valve",
         [] { return dispense::StartBrand(RIG_BTN_COLA, 0, nullptr, 0, true, cfgvalve::MIDCARB); }},
        {"water type out of range", [] { return dispense::StartBrand(RIG_BTN_COLA, 0, nullptr, 0, true, 9); }},
        // premixed from a valve without a flow: the amount would be infinite
        {"portion without flow",
         [&] { return dispense::StartBrand(RIG_BTN_LCV_COLA, 0, &GOOD, 0, true, cfgvalve::PREMIX); }},
        {"no purge valve", [] { return dispense::PurgeBrand(5); }},
        {"no flavour slot", [] { return dispense::StartFlavor(1u << 7); }},
        {"empty flavour mask", [] { return dispense::StartFlavor(0); }},
    };
    for (const refusecase& test : CASES) {
        SCOPED_TRACE(test.szWhat);
        EXPECT_FALSE(test.fnStart());
        EXPECT_TRUE(dispense::IsIdle());
    }
    // Gives the link time to send, so a start that was refused but queued all the same would show
    // up in the count.
    bench.Run(300);
    EXPECT_EQ(Dispenses(), 0u);
    EXPECT_EQ(ctl::Model().aSlot[0].nKind, CTLOP_NONE);

    // A sold-out module refuses, a flavour among them too.
    MarkSoldOut(RIG_FLAVOR0 + 1);
    // Mask 0x2 is flavour slot 1, the one just marked. In the next call 0x3 also includes slot 0,
    // which is still available: one sold-out flavour is enough to refuse the whole pour.
    EXPECT_FALSE(dispense::StartBrand(RIG_BTN_COLA, 0x2, nullptr, 0, false, 0));
    EXPECT_FALSE(dispense::StartWater(RIG_WBTN_SODA, 0x3, &GOOD, 0));
    MarkSoldOut(RIG_SODA);
    // Cola itself is still available; it is refused because its own water is the soda that was
    // just marked.
    EXPECT_FALSE(dispense::StartBrand(RIG_BTN_COLA, 0, nullptr, 0, false, 0));
    bench.Run(300);
    EXPECT_EQ(Dispenses(), 0u);
    EXPECT_TRUE(pourrig::Records().empty());
    EXPECT_TRUE(pourrig::Events(PAGEEVENT_POUR_ENDED).empty());

    // Busy: a second start while one pours.
    ASSERT_TRUE(dispense::StartBrand(RIG_BTN_LEMON, 0, nullptr, 0, false, 0));
    // Lemon is used here because it pours with still water, which the sold-out marks above do not
    // touch. The refused calls must leave the running pour alone, hence the single dispense and
    // single end below.
    EXPECT_FALSE(dispense::StartBrand(RIG_BTN_LEMON, 0, nullptr, 0, false, 0));
    EXPECT_FALSE(dispense::PurgeBrand(RIG_BTN_LEMON));
    EXPECT_FALSE(dispense::StartFlavor(1));
    dispense::ClearRequest();
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(Dispenses(), 1u);
    ExpectOneEnd(POUREND_DONE);
}

TEST_F(Dispense, ReleaseDuringSettleEndsWithoutTopOff)
{
    // Cola and soda together give 48 ml/s, so the first pour lasts one second, followed by a
    // settle time of 3 s and a planned top-off of 24 ml.
    const pourportion portion = {48.0f, 3.0f, 24.0f};
    ASSERT_TRUE(dispense::StartBrand(RIG_BTN_COLA, 0, &portion, 3, false, 0));
    ASSERT_TRUE(RunToState(POUR_SETTLE));
    EXPECT_TRUE(pourrig::Records().empty());
    bench.Run(500);
    dispense::ClearRequest();
    // Letting go must end the pour at once, without waiting out the remaining 2.5 s of settling.
    ASSERT_TRUE(RunToIdle(10));
    bench.Run(4000);
    // By now the settle time is long over, so these ticks give the manager its chance to begin a
    // top-off it had failed to drop.
    for (int i = 0; i < 100; ++i) {
        dispense::Tick();
    }
    EXPECT_EQ(Dispenses(), 1u);
    ExpectOneEnd(POUREND_DONE);
    const rigdispense& rec = pourrig::Records()[0];
    // One second of the first pour, counted once.
    EXPECT_EQ(rec.uPourTime, 1000u);
    EXPECT_FLOAT_EQ(rec.afVolume[0], 40.0f);
    EXPECT_FLOAT_EQ(rec.afVolume[1], COLA_RATE);
}

TEST_F(Dispense, SettleThenTopOff)
{
    const pourportion portion = {48.0f, 2.0f, 24.0f};
    ASSERT_TRUE(dispense::StartBrand(RIG_BTN_COLA, 0, &portion, 1, false, 0));
    ASSERT_TRUE(RunToState(POUR_SETTLE));
    uint32_t uSettleFrom = bench.Clock().Now();
    // The top-off runs in the same state as a portion that has no settle time.
    ASSERT_TRUE(RunToState(POUR_SINGLE));
    uint32_t uSettled = bench.Clock().Now() - uSettleFrom;
    EXPECT_GE(uSettled, 2000u);
    // Leaves two milliseconds for the steps in which the change is noticed.
    EXPECT_LE(uSettled, 2002u);
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(Dispenses(), 2u);
    std::vector<uint8_t> vWire = LastDispense();
    // The last request is the top-off: 24 ml at 48 ml/s is half a second.
    EXPECT_FLOAT_EQ(wire::GetF32(&vWire[WIRE_AMOUNT]), 0.5f);
    ExpectOneEnd(POUREND_DONE);
    const rigdispense& rec = pourrig::Records()[0];
    // Both pours go into one record, 1000 + 500 ms and 48 + 24 ml. The two seconds of settling are
    // not counted as pour time.
    EXPECT_EQ(rec.uPourTime, 1500u);
    EXPECT_FLOAT_EQ(rec.afVolume[0] + rec.afVolume[1], 72.0f);
}

TEST_F(Dispense, EndReasons)
{
    struct reasoncase {
        const char* szWhat;
        bool bFlowStops;
        bool bSoldOut;
        int32_t iReason;
    };
    const reasoncase CASES[] = {
        {"flow failure", true, false, POUREND_FLOWFAIL},
        {"sold out", false, true, POUREND_SOLDOUT},
        {"sold out wins over flow failure", true, true, POUREND_SOLDOUT},
    };
    for (const reasoncase& test : CASES) {
        SCOPED_TRACE(test.szWhat);
        pourrig::ClearSeen();
        // Undoes MarkSoldOut from the case before; otherwise the next start would be refused.
        vCfgSetting.GetValve(RIG_LVV_WATER).SetSoldOutManager(cfgvalve::SO_AUTO);
        so::Recompute();
        bench.Sim().SetFlowRate(5.0f);
        bench.Sim().SetFlowStopped(false);
        // A held pour of the measured water, which the link watches for flow.
        ASSERT_TRUE(dispense::StartWater(RIG_WBTN_LVV, 0, nullptr, 0));
        ASSERT_TRUE(RunUntil(SlotRunning, 2000));
        ASSERT_FALSE(RunUntil([] { return dispense::IsIdle(); }, 1500));
        if (test.bFlowStops) {
            // The wait below does not tick the manager, so it cannot end the pour for flow failure
            // before the sold-out mark is set. That makes the combined case a real choice between
            // two reasons.
            bench.Sim().SetFlowStopped(true);
            // The pour manager looks again only once both have happened.
            ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotFlag(0) == 1; }, 3000));
        }
        if (test.bSoldOut) {
            MarkSoldOut(RIG_LVV_WATER);
        }
        ASSERT_TRUE(RunToIdle());
        ExpectOneEnd(test.iReason);
        ASSERT_TRUE(bench.Settle());
    }
}

// The boards fall silent for 6 s with the valve open: the link gives up,
// restarts from scratch, and the valve the boards still run is stopped,
// whether the customer let go meanwhile or not.
TEST_F(Dispense, PourLostWithTheLinkIsStopped)
{
    struct lostcase {
        const char* szWhat;
        bool bRelease;
    };
    const lostcase CASES[] = {{"held through", false}, {"released in the silence", true}};
    for (const lostcase& test : CASES) {
        SCOPED_TRACE(test.szWhat);
        pourrig::ClearSeen();
        ASSERT_TRUE(dispense::StartBrand(RIG_BTN_COLA, 0, nullptr, 0, false, 0));
        ASSERT_TRUE(RunUntil(SlotRunning, 2000));
        // Stops from earlier cases are still counted, so the check below is made relative to this
        // number.
        unsigned uStops = sim().Received(CTLMSG_STOP);
        bench.Sim().InjectFault(SIMFAULT_SILENT, CTLSIM_ALWAYS);
        // Two stretches of 3 s make up the silence, with the release between them. In neither may
        // the manager declare the pour over.
        ASSERT_FALSE(RunUntil([] { return dispense::IsIdle(); }, 3000));
        if (test.bRelease) {
            dispense::ClearRequest();
        }
        ASSERT_FALSE(RunUntil([] { return dispense::IsIdle(); }, 3000));
        // The simulated valve is still open although the link can no longer reach it, which is the
        // situation the later stop has to resolve.
        ASSERT_TRUE(sim().Slot(0).bActive);
        bench.Sim().ClearFaults();
        ASSERT_TRUE(RunToIdle(8000));
        // The reason is the lost link in both cases, even when the customer had already let go.
        ExpectOneEnd(POUREND_LINKLOST);
        // The manager may be idle before the valve has closed, so ticking goes on until the
        // simulator shows the slot inactive.
        ASSERT_TRUE(RunUntil([&] { return !sim().Slot(0).bActive; }, 5000));
        EXPECT_EQ(sim().Received(CTLMSG_STOP), uStops + 1);
        ASSERT_TRUE(bench.Settle(8000));
        // In the held case nobody has let go yet; this keeps the request from reaching into the
        // next case.
        dispense::ClearRequest();
    }
}

// A start that waits for the link is dropped when the customer lets go,
// whether it was asked for while the link was down or went out unanswered:
// the pour ends at once and nothing more is sent when the link returns.
TEST_F(Dispense, ReleasedStartWaitingForTheLinkIsDropped)
{
    struct waitcase {
        const char* szWhat;
        bool bLinkDownFirst;
    };
    const waitcase CASES[] = {{"asked while the link is down", true}, {"sent and unanswered", false}};
    for (const waitcase& test : CASES) {
        SCOPED_TRACE(test.szWhat);
        pourrig::ClearSeen();
        unsigned uDispenses = Dispenses();
        bench.Sim().InjectFault(SIMFAULT_SILENT, CTLSIM_ALWAYS);
        // States from ST_RESUME upwards are taken as the link recovering.
        auto fnRecovering = [] { return ctl::Model().nState >= ctl::ST_RESUME; };
        if (test.bLinkDownFirst) {
            ASSERT_TRUE(bench.RunUntil(fnRecovering, 3000));
        }
        ASSERT_TRUE(dispense::StartBrand(RIG_BTN_COLA, 0, nullptr, 0, false, 0));
        ASSERT_TRUE(RunUntil(fnRecovering, 3000));
        dispense::ClearRequest();
        // The simulator is still silent here, so the pour has to end without any answer from the
        // controller.
        ASSERT_TRUE(RunToIdle(100));
        // A released start ends as done, not as a lost link.
        ExpectOneEnd(POUREND_DONE);
        bench.Sim().ClearFaults();
        ASSERT_TRUE(bench.Settle(8000));
        // The condition never holds; this simply ticks for 500 ms so that a start left in the
        // queue would go out and be counted.
        RunUntil([] { return false; }, 500);
        // A silent simulator still counts what it receives, so the unanswered start adds one,
        // while the one asked for during the outage adds none.
        EXPECT_EQ(Dispenses(), uDispenses + (test.bLinkDownFirst ? 0u : 1u));
        EXPECT_FALSE(sim().Slot(0).bActive);
    }
}

TEST_F(Dispense, SensorStopsAHeldPour)
{
    // SO2 watches the cola syrup.
    vCfgSetting.SetSOTarget(1, RIG_COLA, true);
    rig.LoadBoard(rig.GpioLines());
    // The worker needs the board's lines loaded first, and the poll that follows picks up the
    // sensors before the pour starts.
    ASSERT_TRUE(GpioStart());
    so::Poll();
    ASSERT_TRUE(dispense::StartBrand(RIG_BTN_COLA, 0, nullptr, 0, false, 0));
    ASSERT_TRUE(RunUntil(SlotRunning, 2000));
    ASSERT_FALSE(RunUntil([] { return dispense::IsIdle(); }, 500));
    // Sensor indexes start at 0, so 1 is SO2, the same index given to SetSOTarget above.
    rig.SetSensor(1, true);
    // The worker reads the line in real time; the pour waits in fake time.
    EXPECT_TRUE(WaitFor([] { return !GpioGetOutput(2); }, 2000));
    // The fixture's RunUntil does not poll the sensors. Polling before the tick lets the manager
    // act on a change in the same round.
    bench.RunUntil(
        [] {
            so::Poll();
            dispense::Tick();
            return dispense::IsIdle();
        },
        2000);
    EXPECT_TRUE(dispense::IsIdle());
    EXPECT_TRUE(so::IsBrandButtonSoldOut(RIG_BTN_COLA));
    ExpectOneEnd(POUREND_SOLDOUT);
    EXPECT_EQ(pourrig::Events(PAGEEVENT_SOLDOUT_CHANGED).size(), 1u);
    // Refused now, and nothing goes out.
    EXPECT_FALSE(dispense::StartBrand(RIG_BTN_COLA, 0, nullptr, 0, false, 0));
    bench.Run(200);
    EXPECT_EQ(Dispenses(), 1u);
}

TEST_F(Dispense, SinglePourStopsOnlyOnceRunning)
{
    // At 48 ml/s this would take 10 s, so a pour under one second can only have been ended by the
    // sold-out stop and not by reaching its amount.
    const pourportion portion = {480.0f, 0.0f, 0.0f};
    ASSERT_TRUE(dispense::StartBrand(RIG_BTN_COLA, 0, &portion, 0, false, 0));
    ASSERT_EQ(ctl::Model().aSlot[0].iState, 2);
    MarkSoldOut(RIG_COLA);
    // Sold out seen while the start is on its way: no stop yet.
    dispense::Tick();
    // The manager remembers the sold-out at once but holds the stop back until the slot runs, as
    // it does with an early release.
    EXPECT_EQ(dispense::GetState().bSoldOut, 1);
    EXPECT_EQ(ctl::Model().aSlot[0].nStop, 0);
    ASSERT_TRUE(RunUntil([] { return ctl::Model().aSlot[0].nStop == 1; }, 2000));
    EXPECT_TRUE(SlotRunning());
    ASSERT_TRUE(RunToIdle());
    ExpectOneEnd(POUREND_SOLDOUT);
    EXPECT_LT(pourrig::Records()[0].uPourTime, 1000u);
}

TEST_F(Dispense, FreePourLimit)
{
    ASSERT_TRUE(vCfgSetting.IsDispenseTimeoutOn());
    ASSERT_EQ(vCfgSetting.GetDispenseTimeout(), 30000u);
    uint32_t uStart = bench.Clock().Now();
    ASSERT_TRUE(dispense::StartWater(RIG_WBTN_SODA, 0, nullptr, 0));
    ASSERT_TRUE(RunUntil([] { return ctl::Model().aSlot[0].nStop == 1; }, 31000));
    uint32_t uStopped = bench.Clock().Now() - uStart;
    // The limit is measured from the start call, not from the moment the valve opens, with one
    // millisecond of slack for the tick that notices it.
    EXPECT_GE(uStopped, 30000u);
    EXPECT_LE(uStopped, 30001u);
    ASSERT_TRUE(RunToIdle());
    ExpectOneEnd(POUREND_DONE);

    // Without the limit the pour goes on until released.
    vCfgSetting.SetDispenseTimeoutOn(false);
    pourrig::ClearSeen();
    ASSERT_TRUE(dispense::StartWater(RIG_WBTN_SODA, 0, nullptr, 0));
    // The wait is longer than the old limit, so a timeout still in force would show as a stop.
    ASSERT_FALSE(RunUntil([] { return ctl::Model().aSlot[0].nStop == 1; }, 31000));
    dispense::ClearRequest();
    ASSERT_TRUE(RunToIdle());
    ExpectOneEnd(POUREND_DONE);
    EXPECT_GT(pourrig::Records()[0].uPourTime, 30000u);
}

TEST_F(Dispense, PurgesAreLoggedWithoutSize)
{
    struct purgecase {
        const char* szWhat;
        std::function<bool()> fnStart;
        uint32_t uPlace;
        int32_t iValve;
    };
    // Mask 0x0C names flavour slots 2 and 3, but only the lowest one is purged: byte 7 is 1 << 2 =
    // 4 and byte 2 holds flavour 2. A brand purge opens the brand place alone, without water.
    const purgecase CASES[] = {
        {"flavour only", [] { return dispense::StartFlavor(0x0C); }, 2, RIG_FLAVOR0 + 2},
        {"brand purge", [] { return dispense::PurgeBrand(RIG_BTN_LEMON); }, 1, RIG_LEMON},
    };
    for (const purgecase& test : CASES) {
        SCOPED_TRACE(test.szWhat);
        pourrig::ClearSeen();
        ASSERT_TRUE(test.fnStart());
        ASSERT_TRUE(RunUntil(SlotRunning, 2000));
        bench.Run(250);
        dispense::ClearRequest();
        ASSERT_TRUE(RunToIdle());
        std::vector<uint8_t> vWire = LastDispense();
        ASSERT_EQ(vWire.size(), WIRE_LEN);
        EXPECT_EQ(vWire[7], 1u << test.uPlace);
        EXPECT_EQ(vWire[test.uPlace], test.iValve);
        EXPECT_FLOAT_EQ(wire::GetF32(&vWire[WIRE_RATIO]), 0.0f);
        EXPECT_FLOAT_EQ(wire::GetF32(&vWire[WIRE_AMOUNT]), 0.0f);
        ExpectOneEnd(POUREND_DONE);
        const rigdispense& rec = pourrig::Records()[0];
        EXPECT_TRUE(rec.sType == L"purge");
        EXPECT_EQ(rec.uSize, 0u);
        EXPECT_EQ(rec.aiModule[test.uPlace], test.iValve);
        // The slot was already running before the 250 ms wait, so the logged time must be longer
        // than that.
        EXPECT_GT(rec.auTime[test.uPlace], 250u);
        ASSERT_TRUE(bench.Settle());
    }
}

// Mask 0x7E asks for the six slots 1 to 6. Five of them fit, filled from the lowest slot up.
TEST_F(Dispense, OnlyFiveFlavoursPour)
{
    ASSERT_TRUE(dispense::StartBrand(RIG_BTN_COLA, 0x7E, nullptr, 0, false, 0));
    ASSERT_TRUE(RunUntil(SlotRunning, 2000));
    dispense::ClearRequest();
    ASSERT_TRUE(RunToIdle());
    std::vector<uint8_t> vWire = LastDispense();
    ASSERT_EQ(vWire.size(), WIRE_LEN);
    // Two places for water and brand plus five flavours set the seven lowest bits.
    EXPECT_EQ(vWire[7], 0x7F);
    for (uint32_t u = 0; u < POUR_ADDITIVE_CNT; ++u) {
        // slots 1 to 5; slot 6 is left out
        EXPECT_EQ(vWire[2 + u], RIG_FLAVOR0 + 1 + static_cast<int32_t>(u));
    }
    ExpectOneEnd(POUREND_DONE);
    const rigdispense& rec = pourrig::Records()[0];
    float fSeconds = ctl::GetDispensed(0);
    EXPECT_FLOAT_EQ(rec.afVolume[6], fSeconds * FLAVOR_RATE);
}

// Valve tests go to the link without the pour manager: it stays idle throughout, the test stops
// the slot itself through ctl::StopDispense, and no record or end event appears.
TEST_F(Dispense, ValveTests)
{
    struct testcase {
        int32_t iValve;
        bool bLimited;
        bool bResult;
        int32_t aiList[3];
        uint16_t uFlags;
        float fRatio;
    };
    // The list holds the water, brand and flavour places. A syrup or flavour is tested together
    // with a water, and a water valve alone with a ratio of 1. Flag 0x04 follows bLimited, and
    // 0x08 appears in the cases that use the measured water.
    const testcase CASES[] = {
        {RIG_COLA, true, true, {RIG_SODA, RIG_COLA, -1}, 0x04, 5.0f},
        {RIG_LVV_COLA, true, true, {RIG_LVV_WATER, RIG_LVV_COLA, -1}, 0x0C, 4.0f},
        {RIG_LVV_COLA, false, true, {RIG_LVV_WATER, RIG_LVV_COLA, -1}, 0x08, 4.0f},
        {RIG_LCV_COLA, true, true, {RIG_LVV_WATER, RIG_LCV_COLA, -1}, 0x0C, 5.0f},
        {RIG_FLAVOR0, false, true, {RIG_STILL, -1, RIG_FLAVOR0}, 0x00, 10.0f},
        {RIG_SODA, true, true, {RIG_SODA, -1, -1}, 0x04, 1.0f},
        {-1, true, false, {}, 0, 0},
        {RIG_VALVE_CNT, true, false, {}, 0, 0},
    };
    for (const testcase& test : CASES) {
        SCOPED_TRACE(test.iValve);
        bench.Sim().ClearLog();
        // Read after the log is cleared, so the baseline holds whatever clearing does to the
        // counts.
        unsigned uBefore = Dispenses();
        // With true as the second argument the call only answers whether the valve can be tested;
        // the 50 ms run confirms that nothing is sent.
        EXPECT_EQ(dispense::StartValveTest(test.iValve, true, test.bLimited, 1.5f), test.bResult);
        bench.Run(50);
        EXPECT_EQ(Dispenses(), uBefore);
        if (!test.bResult) {
            EXPECT_FALSE(dispense::StartValveTest(test.iValve, false, test.bLimited, 1.5f));
            continue;
        }
        ASSERT_TRUE(dispense::StartValveTest(test.iValve, false, test.bLimited, 1.5f));
        EXPECT_TRUE(dispense::IsIdle());
        ASSERT_TRUE(bench.RunUntil([&] { return Dispenses() == uBefore + 1; }, 500));
        std::vector<uint8_t> vWire = LastDispense();
        ASSERT_EQ(vWire.size(), WIRE_LEN);
        for (uint32_t u = 0; u < 3; ++u) {
            EXPECT_EQ(static_cast<int8_t>(vWire[u]), test.aiList[u]);
        }
        EXPECT_EQ(wire::GetU16(&vWire[WIRE_FLAGS]) & 0x1C, test.uFlags);
        EXPECT_FLOAT_EQ(wire::GetF32(&vWire[WIRE_RATIO]), test.fRatio);
        ctl::StopDispense(0);
        ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 0; }, 3000));
        ASSERT_TRUE(bench.Settle());
    }
    EXPECT_TRUE(pourrig::Records().empty());
    EXPECT_TRUE(pourrig::Events(PAGEEVENT_POUR_ENDED).empty());
}

} // namespace
