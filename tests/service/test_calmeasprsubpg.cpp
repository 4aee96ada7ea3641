// The measured-pour sub-page on the calibration page against the controller
// link and the board simulator: test pours with scripted counts, the typed
// volume, the new value with its legend icon, Set storing it, the unit
// system's entry, and the strategies' doses and stops.
#include <gtest/gtest.h>

#include "calrig.h"
#include "dispctllib/wire.h"
#include "images/images.h"
#include "service/calpg.h"

namespace {

constexpr uint32_t IMG_SHORT = 10;
constexpr uint32_t IMG_NORMAL = 11;
constexpr uint32_t IMG_UNEXPECTED = 12;
// Two default doses of the simulator, with room.
constexpr uint32_t POUR_FRAMES = 600;

// The std::string copies the bytes before the temporary ustr that owns them is destroyed.
std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// Drives the sub-page as a user would, by taps and keys, while the simulator plays the controller.
// The ASSERT macros in the helpers only leave the helper; the test itself runs on after a failure.
class MeasuredPour : public calrig
{
protected:
    calpg& Page() { return *static_cast<calpg*>(Slot(PAGE_CAL)); }
    calmeasprsubpg& Sub() { return Page().GetMeasured(); }

    // A test pour to its end; the keypad then waits for the volume.
    void PourToEnd()
    {
        TapCentre(Sub().GetStart());
        ASSERT_TRUE(Sub().IsRunning());
        ASSERT_TRUE(PassUntil([&] { return !Sub().IsRunning(); }, POUR_FRAMES));
        // One more frame after the pour has ended, so the page has settled before its fields are
        // read.
        Pass();
    }

    void TypeVolume(const wchar_t* pszVolume)
    {
        // Keys go to whichever field is active, so the volume field must be in edit before typing
        // starts.
        ASSERT_EQ(Screen0().GetActiveEdit(), &Sub().GetVolume());
        TypeKeys(pszVolume);
        PressEnter();
        Pass();
    }
};

struct pourcase {
    const char* szName;
    int32_t iValve;
    float fCounts;
    const wchar_t* pszVolume;
    const char* szNew;
    uint32_t uIcon;
    float fStored;
};

// Stroke valves store ounces per stroke over 80 strokes: 175 ml is 5.917 oz, and 5.917 / 80 =
// 0.0740. The water meter stores the inverse, counts per ounce: 1200 / 3.381 = 354.9. The stroke
// cases do not use the count in their expected value.
const pourcase POUR_CASES[] = {
    {"full stroke", RIG_LVV_COLA, -1, L"175", "0.0740 OPP", IMG_NORMAL, 175 * 0.033814024f / 80},
    {"unexpected stroke", RIG_LVV_COLA, -1, L"36", "0.0152 OPP", IMG_UNEXPECTED, 36 * 0.033814024f / 80},
    {"water meter", RIG_LVV_WATER, 1200, L"100", "354.9 CPO", IMG_NORMAL, 1200 / (100 * 0.033814024f)},
};

TEST_F(MeasuredPour, TheMeasuredVolumeGivesTheValueItsIconAndIsStoredOnSet)
{
    // All cases run on one rig, so each leaves the page at its end and measures the module
    // messages against its own starting count.
    for (const pourcase& test : POUR_CASES) {
        SCOPED_TRACE(test.szName);
        Sim().SetCounts(0, test.fCounts);
        Open(PAGE_CAL, test.iValve);
        ASSERT_EQ(Page().GetMode(), calpg::MODE_MEASURED);
        ASSERT_TRUE(Sub().IsVisible());
        EXPECT_EQ(Sub().GetSet().GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
        const unsigned uModules = Sim().Received(CTLMSG_MODULE);
        PourToEnd();
        EXPECT_FALSE(Sub().GetError().IsVisible());
        EXPECT_TRUE(Sub().GetVolume().IsVisible());
        EXPECT_EQ(Str(Sub().GetVolumeUnit().GetText()), "ml");
        TypeVolume(test.pszVolume);
        EXPECT_EQ(Str(Sub().GetNewLabel().GetText()), test.szNew);
        EXPECT_TRUE(Sub().GetNewIcon().IsVisible());
        EXPECT_EQ(Sub().GetNewIcon().GetImageIndex(), test.uIcon);
        ASSERT_EQ(Sub().GetSet().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
        TapCentre(Sub().GetSet());
        Pass();
        EXPECT_EQ(Str(Sub().GetCurrentLabel().GetText()), test.szNew);
        EXPECT_EQ(Sub().GetCurrentIcon().GetImageIndex(), test.uIcon);
        EXPECT_EQ(Sub().GetSet().GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
        // The tolerance scales with the value, since these run from about 0.015 to 355. It is also
        // tight enough to tell the full result from the rounded label: 0.0740 is off by about
        // 3e-5, while only 7e-7 is allowed.
        EXPECT_NEAR(Valve(test.iValve).GetCalibration(0), test.fStored, test.fStored * 1e-5f);
        // The module went to the controller again.
        EXPECT_TRUE(PassUntil([&] { return Sim().Received(CTLMSG_MODULE) > uModules; }, 100));
        LeaveByTrail();
    }
}

TEST_F(MeasuredPour, WaterMeterLegendShowsItsNormalRow)
{
    Open(PAGE_CAL, RIG_LVV_WATER);
    EXPECT_EQ(Str(Sub().GetLegendRow(0).GetText()), "Normal value (~358.0)");
    EXPECT_EQ(Str(Sub().GetLegendRow(1).GetText()), "Unexpected value");
    EXPECT_FALSE(Sub().GetLegendRow(2).IsVisible());
    EXPECT_EQ(Sub().GetLegendIcon(0).GetImageIndex(), IMG_NORMAL);
    EXPECT_EQ(Str(Sub().GetCurrentLabel().GetText()), "358.0 CPO");
    // The same page now opens for a stroke valve, so the third row, hidden for the water meter,
    // must come back and the second must change its text and icon.
    Open(PAGE_CAL, RIG_LVV_COLA);
    EXPECT_EQ(Str(Sub().GetLegendRow(1).GetText()), "Short-stroke module value (~0.0370)");
    EXPECT_EQ(Sub().GetLegendIcon(1).GetImageIndex(), IMG_SHORT);
    EXPECT_TRUE(Sub().GetLegendRow(2).IsVisible());
}

struct legendcase {
    float fValue;
    uint32_t uText;
};

TEST_F(MeasuredPour, LegendRangesHoldTheirBorders)
{
    // The normal range is 358.0 plus or minus 10 percent, 322.2 to 393.8, with both borders
    // included. One tenth beyond either border already gets the other text, as does 0.
    const legendcase CASES[] = {{322.2f, 100}, {393.8f, 100}, {358.0f, 100}, {322.1f, 99}, {393.9f, 99}, {0, 99}};
    for (const legendcase& test : CASES) {
        const calrange* pRange = CalFindRange(CALDESC_WATERMETER, test.fValue);
        ASSERT_NE(pRange, nullptr) << test.fValue;
        EXPECT_EQ(pRange->uTextId, test.uText) << test.fValue;
    }
    // A flow meter has no ranges at all, so callers must be ready for a null result.
    EXPECT_EQ(CalFindRange(CALDESC_FLOWMETER, 1.0f), nullptr);
    EXPECT_EQ(CalFindRange(CALDESC_STROKE, 0.037f)->uImageIdx, IMG_SHORT);
}

TEST_F(MeasuredPour, FlowMeterWithoutCountsAsksNoVolume)
{
    // Nine counts are not zero, yet the page must still report that no flow was detected.
    Sim().SetCounts(POUR_FM_SLOT, 9);
    Open(PAGE_CAL, RIG_STILL);
    // The switch is there because the rig added a flow meter to the still water valve in the
    // configuration.
    ASSERT_TRUE(Page().GetSwitch().IsVisible());
    TapCentre(*Page().GetSwitch().GetOption(calpg::OPTION_FLOW_METER));
    Pass();
    ASSERT_EQ(Page().GetMode(), calpg::MODE_FLOW_METER);
    PourToEnd();
    // The monitor watched the flow meter on its slot beside the pour.
    EXPECT_EQ(Sim().LastRequest(CTLMSG_FMMONITOR)[0], uint8_t(CALRIG_FLOW_METER));
    EXPECT_TRUE(Sub().GetError().IsVisible());
    EXPECT_EQ(Str(Sub().GetError().GetText()), "No flow detected.");
    EXPECT_FALSE(Sub().GetVolume().IsVisible());
    EXPECT_EQ(Screen0().GetActiveEdit(), nullptr);
    // Start is available again, so the pour can be repeated after the error.
    EXPECT_EQ(Sub().GetStart().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
}

TEST_F(MeasuredPour, OunceEntryAndAZeroVolume)
{
    // Set before the page opens, so the volume field comes up with its ounce limits and two
    // decimals.
    vCfgSetting.SetVolumeUnit(UNIT_US);
    Open(PAGE_CAL, RIG_LVV_COLA);
    EXPECT_FLOAT_EQ(Sub().GetVolume().GetMin(), 0.0f);
    EXPECT_FLOAT_EQ(Sub().GetVolume().GetMax(), 999.99f);
    EXPECT_EQ(Sub().GetVolume().GetDecimals(), 2u);
    PourToEnd();
    EXPECT_EQ(Str(Sub().GetVolumeUnit().GetText()), "oz");
    // Zero is within the field's limits but yields no calibration value, so there is nothing for
    // Set to store.
    TypeVolume(L"0");
    EXPECT_EQ(Sub().GetSet().GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
    EXPECT_FALSE(Sub().GetNewLabel().IsVisible());
    // One ounce is 29.57353 ml: 1 / 80 ounces a stroke.
    Sub().GetVolume().BeginEdit();
    TypeVolume(L"1");
    EXPECT_EQ(Str(Sub().GetNewLabel().GetText()), "0.0125 OPP");
}

TEST_F(MeasuredPour, StrokePourIsTwoDosesTheSecondOnTheFirstIdlePoll)
{
    // Drives the global pourer directly with no page open. RunUntil steps only the link, so the
    // pourer advances only when this test calls Poll.
    calpgclasses::vvsmpourer& pourer = calpgclasses::g_strokePourer;
    pourer.m_iModule = RIG_LVV_COLA;
    pourer.Start();
    // Waiting for state 4 first proves that the dose began. Waiting for 0 alone could also be met
    // by a slot that never started.
    ASSERT_TRUE(m_pBench->RunUntil([] { return ctl::GetSlotState(POUR_SLOT) == 4; }, 1000));
    ASSERT_TRUE(m_pBench->RunUntil([] { return ctl::GetSlotState(POUR_SLOT) == 0; }, 5000));
    EXPECT_EQ(Sim().Received(CTLMSG_CALDISPENSE), 1u);
    EXPECT_TRUE(pourer.Poll());
    // Stored at once; the link sends it.
    EXPECT_EQ(ctl::GetSlotState(POUR_SLOT), 2);
    // The first Poll on the idle slot began the second dose; from here Poll returns true until
    // that dose is over as well.
    ASSERT_TRUE(m_pBench->RunUntil([&] { return !pourer.Poll(); }, 5000));
    EXPECT_EQ(Sim().Received(CTLMSG_CALDISPENSE), 2u);
    const std::vector<uint8_t>& vLast = Sim().LastRequest(CTLMSG_CALDISPENSE);
    EXPECT_EQ(vLast[0], uint8_t(RIG_LVV_COLA));
    EXPECT_FLOAT_EQ(wire::GetF32(&vLast[2]), 0.0f);
}

TEST_F(MeasuredPour, CancelStopsThePourAndNothingIsPolledAfter)
{
    Open(PAGE_CAL, RIG_LVV_COLA);
    TapCentre(Sub().GetStart());
    // The pour must have reached the controller before the page is left, or there would be no
    // running slot to stop.
    ASSERT_TRUE(PassUntil([&] { return Sim().Slot(POUR_SLOT).bActive; }, 100));
    LeaveByTrail();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SERVICE));
    ASSERT_TRUE(PassUntil([&] { return !Sim().Slot(POUR_SLOT).bActive; }, 100));
    // Runs 150 more frames on the idle slot. A strategy that was still polled would take the idle
    // slot as the end of its first dose and send a second, so a count that stays at 1 shows that
    // polling has ended.
    Pass(POUR_FRAMES / 4);
    EXPECT_EQ(Sim().Received(CTLMSG_CALDISPENSE), 1u);
    // At least one, because the number of stop messages sent is not fixed here.
    EXPECT_GE(Sim().Received(CTLMSG_STOP), 1u);
    // Start without a bound strategy does nothing.
    Sub().OnMessage(nullptr, CTLN_CLICK, calmeasprsubpg::ID_START, 0);
    EXPECT_FALSE(Sub().IsRunning());
}

} // namespace
