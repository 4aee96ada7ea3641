// The calibration page over the pour rig's machine: which sub-page each
// valve gets and whether its value is stored, the flow-meter switch, and
// what is stored when the page is left by the trail.
#include <gtest/gtest.h>

#include <functional>

#include "calrig.h"
#include "service/calpg.h"

namespace {

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

class CalPage : public calrig
{
protected:
    calpg& Page() { return *static_cast<calpg*>(Slot(PAGE_CAL)); }
    caltimeprsubpg& Timed() { return Page().GetTimed(); }
    calmeasprsubpg& Measured() { return Page().GetMeasured(); }

    void Choose(uint32_t uOption)
    {
        TapCentre(*Page().GetSwitch().GetOption(uOption));
        Pass();
    }
};

struct showcase {
    const char* szName;
    int32_t iValve;
    std::function<void()> fnPrepare;
    int32_t iMode; // MODE_NONE: the page went back
    bool bSaves;
    const char* szText; // the timed sub-page's first line, or the measured value
    bool bSwitch;
};

TEST_F(CalPage, EachValveGetsItsSubPageAndModeByTechnologyAndFunction)
{
    auto Brand = [this](uint32_t uWater) { return [this, uWater] { Valve(RIG_COLA).SetWaterType(uWater); }; };
    const showcase CASES[] = {
        {"FCV water with a flow meter", RIG_STILL, nullptr, calpg::MODE_TIMED, true, "Please specify water flow rate",
         true},
        {"FCV water", RIG_SODA, nullptr, calpg::MODE_TIMED, true, "Please specify water flow rate", false},
        {"FCV brand on water", RIG_COLA, nullptr, calpg::MODE_TIMED, false, "Carbonated Water: 40.00 ml/s", false},
        {"FCV premix brand", RIG_COLA, Brand(cfgvalve::PREMIX), calpg::MODE_TIMED, true,
         "Please specify premix flow rate", false},
        {"FCV brand without brand", RIG_COLA, [this] { Valve(RIG_COLA).SetSyrup(-1); }, calpg::MODE_TIMED, false,
         "Please select a brand before calibrating", false},
        {"FCV flavour", RIG_FLAVOR0, nullptr, calpg::MODE_TIMED, false, "Still Water: 30.00 ml/s", false},
        {"FCV flavour without flavour", RIG_FLAVOR0, [this] { Valve(RIG_FLAVOR0).SetSyrup(-1); }, calpg::MODE_TIMED,
         false, "Please select a flavor before calibrating", false},
        {"LVV water", RIG_LVV_WATER, nullptr, calpg::MODE_MEASURED, true, "358.0 CPO", false},
        {"LVV brand", RIG_LVV_COLA, nullptr, calpg::MODE_MEASURED, true, "0.0740 OPP", false},
        {"LCV brand", RIG_LCV_COLA, nullptr, calpg::MODE_NONE, false, "", false},
        {"no valve", -1, nullptr, calpg::MODE_NONE, false, "", false},
        {"past the model", RIG_VALVE_CNT, nullptr, calpg::MODE_NONE, false, "", false},
    };
    for (const showcase& test : CASES) {
        SCOPED_TRACE(test.szName);
        ASSERT_TRUE(vCfgSetting.Load());
        if (test.fnPrepare)
            test.fnPrepare();
        Open(PAGE_CAL, test.iValve);
        if (test.iMode == calpg::MODE_NONE) {
            EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SERVICE));
            continue;
        }
        ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_CAL));
        EXPECT_EQ(Page().GetMode(), test.iMode);
        EXPECT_EQ(Page().Saves(), test.bSaves);
        EXPECT_EQ(Timed().IsVisible(), test.iMode == calpg::MODE_TIMED);
        EXPECT_EQ(Measured().IsVisible(), test.iMode != calpg::MODE_TIMED);
        EXPECT_EQ(Page().GetSwitch().IsVisible(), test.bSwitch);
        const cmnctl::txtlabel& text =
            test.iMode == calpg::MODE_TIMED ? Timed().GetLine(0) : Measured().GetCurrentLabel();
        EXPECT_EQ(Str(text.GetText()), test.szText);
        EXPECT_EQ(Str(g_menuTemplate.GetTopPanel()->GetTitle().GetText()),
                  "Calibrate " + Str(vCfgModel.GetValve(uint32_t(test.iValve)).sPhysical));
        LeaveByTrail();
    }
}

TEST_F(CalPage, TypedRateIsStoredOnLeavingAndALateReportIsNot)
{
    Open(PAGE_CAL, RIG_STILL);
    const float fFlowMeter = Valve(RIG_STILL).GetFMCalibration();
    TapCentre(Timed().GetFlowEntry());
    Screen0().SendKeyCommand(cmnctl::KEYCMD_CLEAR);
    TypeKeys(L"25.5");
    const unsigned uModules = Sim().Received(CTLMSG_MODULE);
    LeaveByTrail();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SERVICE));
    EXPECT_FLOAT_EQ(Valve(RIG_STILL).GetCalibration(0), 25.5f);
    EXPECT_NE(SettingsDump().find("25.5"), std::string::npos);
    EXPECT_TRUE(PassUntil([&] { return Sim().Received(CTLMSG_MODULE) > uModules; }, 100));
    // After leaving neither sub-page's report is stored.
    Timed().GetFlowEntry().SetValue(12.0f);
    Timed().Stop();
    EXPECT_FLOAT_EQ(Timed().GetFlowRate(), 12.0f);
    Measured().OnMessage(nullptr, CTLN_CLICK, calmeasprsubpg::ID_SET, 0);
    EXPECT_FLOAT_EQ(Valve(RIG_STILL).GetCalibration(0), 25.5f);
    EXPECT_FLOAT_EQ(Valve(RIG_STILL).GetFMCalibration(), fFlowMeter);
}

// Back on "Valve" the flow meter's pour goes on hidden; its result waits.
TEST_F(CalPage, FlowMeterPourGoesOnHiddenAndItsValueIsStored)
{
    Sim().SetCounts(POUR_FM_SLOT, 500);
    Open(PAGE_CAL, RIG_STILL);
    Choose(calpg::OPTION_FLOW_METER);
    ASSERT_TRUE(Measured().IsVisible());
    EXPECT_FALSE(Timed().IsVisible());
    EXPECT_NE(Str(Measured().GetCurrentLabel().GetText()).find(" C/ml"), std::string::npos);
    TapCentre(Measured().GetStart());
    ASSERT_TRUE(Measured().IsRunning());
    Choose(calpg::OPTION_VALVE);
    EXPECT_EQ(Page().GetMode(), calpg::MODE_TIMED);
    EXPECT_FALSE(Measured().IsVisible());
    ASSERT_TRUE(PassUntil([&] { return !Measured().IsRunning(); }, 1000));
    Choose(calpg::OPTION_FLOW_METER);
    ASSERT_TRUE(Measured().GetVolume().IsVisible());
    Screen0().SetActiveEdit(&Measured().GetVolume());
    Screen0().SendKeyCommand(cmnctl::KEYCMD_CLEAR);
    TypeKeys(L"100");
    PressEnter();
    Pass();
    EXPECT_EQ(Str(Measured().GetNewLabel().GetText()), "5.00 C/ml");
    TapCentre(Measured().GetSet());
    Pass();
    EXPECT_FLOAT_EQ(Valve(RIG_STILL).GetFMCalibration(), 5.0f);
    EXPECT_FLOAT_EQ(Valve(RIG_STILL).GetCalibration(0), 30.0f);
}

TEST_F(CalPage, EveryPourStopsWhenThePageIsLeft)
{
    Open(PAGE_CAL, RIG_STILL);
    Press(Timed().GetPurge());
    ASSERT_TRUE(PassUntil([&] { return Sim().Slot(POUR_SLOT).bActive; }, 100));
    LeaveByTrail();
    EXPECT_TRUE(PassUntil([&] { return !Sim().Slot(POUR_SLOT).bActive; }, 100));
    Open(PAGE_CAL, RIG_STILL);
    Choose(calpg::OPTION_FLOW_METER);
    TapCentre(Measured().GetStart());
    ASSERT_TRUE(PassUntil([&] { return Sim().Slot(POUR_FM_SLOT).bActive; }, 100));
    LeaveByTrail();
    EXPECT_TRUE(PassUntil([&] { return !Sim().Slot(POUR_SLOT).bActive && !Sim().Slot(POUR_FM_SLOT).bActive; }, 100));
    // A flow-meter pour going on behind "Valve" stops as well.
    Open(PAGE_CAL, RIG_STILL);
    Choose(calpg::OPTION_FLOW_METER);
    TapCentre(Measured().GetStart());
    ASSERT_TRUE(PassUntil([&] { return Sim().Slot(POUR_FM_SLOT).bActive; }, 100));
    Choose(calpg::OPTION_VALVE);
    LeaveByTrail();
    EXPECT_FALSE(Measured().IsRunning());
    EXPECT_TRUE(PassUntil([&] { return !Sim().Slot(POUR_SLOT).bActive && !Sim().Slot(POUR_FM_SLOT).bActive; }, 100));
}

// Without the controller's flow-meter capability there is only the valve.
class CalPageNoFlowMeter : public CalPage
{
protected:
    uint32_t Capabilities() const override { return CTLCAP1_FLOW_CHECK; }
};

TEST_F(CalPageNoFlowMeter, SwitchNeedsTheCapability)
{
    Open(PAGE_CAL, RIG_STILL);
    EXPECT_FALSE(Page().GetSwitch().IsVisible());
    EXPECT_EQ(Page().GetMode(), calpg::MODE_TIMED);
    EXPECT_TRUE(Timed().IsVisible());
}

} // namespace
