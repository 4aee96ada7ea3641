// The timed-pour sub-page on the calibration page against the controller
// link and the board simulator: the ratio, flow and message modes, pours
// limited by time or volume and held by hand, and a flow of 0 that would
// give no pour time.
#include <gtest/gtest.h>

#include "calrig.h"
#include "dispctllib/wire.h"
#include "service/calpg.h"

namespace {

// Offsets in the dispense and calibration dispense requests.
constexpr size_t WIRE_DISPENSE_AMOUNT = 16;
constexpr size_t WIRE_CAL_A = 2;

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

class TimedPour : public calrig
{
protected:
    calpg& Page() { return *static_cast<calpg*>(Slot(PAGE_CAL)); }
    caltimeprsubpg& Sub() { return Page().GetTimed(); }

    void ChooseVolume()
    {
        TapCentre(*Sub().GetTimerUnit().GetOption(caltimeprsubpg::UNIT_VOLUME));
        Pass();
        ASSERT_EQ(Sub().GetTimerUnit().GetSelected(), uint32_t(caltimeprsubpg::UNIT_VOLUME));
    }

    float Sent(uint8_t nType, size_t uOffset) { return wire::GetF32(&Sim().LastRequest(nType)[uOffset]); }
};

TEST_F(TimedPour, RatioModeShowsTheRequiredFlowAndTimesTheDrinkByVolume)
{
    ASSERT_TRUE(Valve(RIG_SODA).SetCalibration(0, 60.0f));
    Open(PAGE_CAL, RIG_COLA);
    ASSERT_EQ(Page().GetMode(), calpg::MODE_TIMED);
    EXPECT_FALSE(Page().Saves());
    EXPECT_EQ(Str(Sub().GetLine(0).GetText()), "Carbonated Water: 60.00 ml/s");
    EXPECT_EQ(Str(Sub().GetLine(1).GetText()), "Ratio: 5.00:1");
    EXPECT_EQ(Str(Sub().GetLine(2).GetText()), "Required flow rate: 12.00 ml/s");
    EXPECT_FALSE(Sub().GetFlowEntry().IsVisible());
    EXPECT_FLOAT_EQ(Sub().GetFlowRate(), 12.0f);
    ChooseVolume();
    Sub().GetAmount().SetValue(100.0f);
    Press(Sub().GetDispense());
    // 100 ml of water and syrup at 60 + 12 ml/s.
    ASSERT_EQ(Sim().Received(CTLMSG_DISPENSE), 1u);
    EXPECT_NEAR(Sent(CTLMSG_DISPENSE, WIRE_DISPENSE_AMOUNT), 100.0f / 72.0f, 1e-4f);
    EXPECT_EQ(Sub().GetDispense().GetState(), uint32_t(cmnctl::MENUBTN_SELECTED));
    EXPECT_EQ(Sub().GetPurge().GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
    ASSERT_TRUE(PassUntil([&] { return Sub().GetState() == caltimeprsubpg::STATE_READY; }, 500));
    EXPECT_EQ(Sub().GetPurge().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
    // Purge: the syrup alone at its own flow.
    Press(Sub().GetPurge());
    ASSERT_EQ(Sim().Received(CTLMSG_CALDISPENSE), 1u);
    EXPECT_NEAR(Sent(CTLMSG_CALDISPENSE, WIRE_CAL_A), 100.0f / 12.0f, 1e-4f);
    EXPECT_EQ(Sim().LastRequest(CTLMSG_CALDISPENSE)[0], uint8_t(RIG_COLA));
    // Nothing of it is stored.
    LeaveByTrail();
    EXPECT_FLOAT_EQ(Valve(RIG_COLA).GetCalibration(0), 36.97f);
}

TEST_F(TimedPour, UsFlowModeShowsOuncesAndCommitsTheTypedRate)
{
    vCfgSetting.SetVolumeUnit(UNIT_US);
    Open(PAGE_CAL, RIG_STILL);
    ASSERT_TRUE(Page().Saves());
    EXPECT_EQ(Str(Sub().GetLine(0).GetText()), "Please specify water flow rate");
    EXPECT_EQ(Str(Sub().GetFlowEntry().GetText()), "1.014");
    EXPECT_EQ(Str(Sub().GetFlowUnit().GetText()), "oz/s");
    EXPECT_NEAR(Sub().GetFlowEntry().GetMin(), 0.1f * 0.033814024f, 1e-6f);
    EXPECT_NEAR(Sub().GetFlowEntry().GetMax(), 99.99f * 0.033814024f, 1e-6f);
    TapCentre(Sub().GetFlowEntry());
    ASSERT_EQ(Screen0().GetActiveEdit(), &Sub().GetFlowEntry());
    Screen0().SendKeyCommand(cmnctl::KEYCMD_CLEAR);
    TypeKeys(L"1.000");
    PressEnter();
    Pass();
    EXPECT_FLOAT_EQ(Sub().GetFlowRate(), 29.57353f);
    // The parent heard it and stored it; the keypad moved on to the timer.
    EXPECT_FLOAT_EQ(Valve(RIG_STILL).GetCalibration(0), 29.57353f);
    EXPECT_EQ(Screen0().GetActiveEdit(), &Sub().GetAmount());
    EXPECT_EQ(Sub().GetTimerUnit().GetButtonText(1), wstr(L"oz"));
}

TEST_F(TimedPour, TimerOffHoldsThePurgeUntilTheRelease)
{
    Open(PAGE_CAL, RIG_STILL);
    TapCentre(*Sub().GetTimer().GetOption(caltimeprsubpg::TIMER_OFF));
    Pass();
    EXPECT_FALSE(Sub().GetAmount().IsVisible());
    EXPECT_FALSE(Sub().GetTimerUnit().IsVisible());
    EXPECT_EQ(Sub().GetStop().GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
    EXPECT_EQ(Str(Sub().GetPurge().GetText()), "Purge");
    rect r = Sub().GetPurge().GetRect();
    control::LocalToScreenRect(&r, &Sub(), &r);
    Down(r.x + r.w / 2, r.y + r.h / 2);
    ASSERT_TRUE(PassUntil([&] { return Sim().Slot(POUR_SLOT).bActive; }, 200));
    // The valve alone, at its place in the module list, until stopped.
    const std::vector<uint8_t>& vStart = Sim().LastRequest(CTLMSG_DISPENSE);
    EXPECT_EQ(vStart[POURMOD_WATER], uint8_t(RIG_STILL));
    EXPECT_EQ(vStart[POURMOD_BRAND], 0xFF);
    EXPECT_FLOAT_EQ(Sent(CTLMSG_DISPENSE, WIRE_DISPENSE_AMOUNT), 0.0f);
    EXPECT_EQ(Sub().GetState(), caltimeprsubpg::STATE_HELD);
    Pass(20);
    EXPECT_TRUE(Sim().Slot(POUR_SLOT).bActive);
    Up();
    ASSERT_TRUE(PassUntil([&] { return !Sim().Slot(POUR_SLOT).bActive; }, 200));
    ASSERT_TRUE(PassUntil([&] { return Sub().GetState() == caltimeprsubpg::STATE_READY; }, 200));
}

TEST_F(TimedPour, MessageModeOffersOnlyTheTextPurgeAndTheTimer)
{
    Valve(RIG_COLA).SetSyrup(-1);
    Open(PAGE_CAL, RIG_COLA);
    EXPECT_EQ(Str(Sub().GetLine(0).GetText()), "Please select a brand before calibrating");
    EXPECT_FALSE(Sub().GetLine(1).IsVisible());
    EXPECT_FALSE(Sub().GetLine(2).IsVisible());
    EXPECT_FALSE(Sub().GetFlowEntry().IsVisible());
    EXPECT_EQ(Sub().GetDispense().GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
    EXPECT_EQ(Sub().GetPurge().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
    EXPECT_EQ(Sub().GetTimerUnit().GetOptionCount(), 1u);
    EXPECT_TRUE(Sub().GetAmount().IsVisible());
    Press(Sub().GetPurge());
    EXPECT_NEAR(Sent(CTLMSG_CALDISPENSE, WIRE_CAL_A), 4.0f, 1e-6f);
}

// A water valve's stored calibration of 0 reaches the page: no flow to
// divide a volume by.
TEST_F(TimedPour, AFlowOfZeroRefusesTheVolumeLimitedPours)
{
    Open(PAGE_CAL, RIG_COLA);
    Sub().SetRatioMode(RIG_COLA, cfgvalve::FCV, cfgvalve::CARB, 0.0f, 5.0f);
    Pass();
    ChooseVolume();
    Sub().GetAmount().SetValue(100.0f);
    Press(Sub().GetDispense());
    Press(Sub().GetPurge());
    EXPECT_EQ(Sim().Received(CTLMSG_CALDISPENSE), 0u);
    EXPECT_EQ(Sim().Received(CTLMSG_DISPENSE), 0u);
    EXPECT_EQ(Sub().GetState(), caltimeprsubpg::STATE_READY);
    // Seconds still pour.
    TapCentre(*Sub().GetTimerUnit().GetOption(caltimeprsubpg::UNIT_SECONDS));
    Sub().GetAmount().SetValue(2.0f);
    Press(Sub().GetPurge());
    EXPECT_EQ(Sim().Received(CTLMSG_CALDISPENSE), 1u);
}

} // namespace
