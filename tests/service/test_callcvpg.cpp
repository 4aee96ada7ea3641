// The LCV calibration page against the controller link and the board
// simulator: the factors committed one after another with Enter and sent
// in the valve's module, the purge with its flow in ounces, the dispense
// with its water valve, and the valves it turns away.
#include <gtest/gtest.h>

#include "calrig.h"
#include "dispctllib/wire.h"
#include "service/callcvpg.h"

namespace {

// Offsets in the LCV module message, the calibration and the plain dispense requests.
constexpr size_t WIRE_MODULE_CAL = 4;
constexpr size_t WIRE_CAL_A = 2;
constexpr size_t WIRE_CAL_B = 6;
constexpr size_t WIRE_DISPENSE_FLAGS = 8;
constexpr size_t WIRE_DISPENSE_AMOUNT = 16;
constexpr uint16_t FLAGS_LIMITED_VOLUMETRIC = 12;

class LcvPage : public calrig
{
protected:
    callcvpg& Page() { return *static_cast<callcvpg*>(Slot(PAGE_CALLCV)->GetControl(PAGES_SCREEN)); }

    void Type(cmnctl::numedit& field, const wchar_t* pszValue)
    {
        ASSERT_EQ(Screen0().GetActiveEdit(), &field);
        Screen0().SendKeyCommand(cmnctl::KEYCMD_CLEAR);
        TypeKeys(pszValue);
        PressEnter();
        Pass();
    }

    float ModuleFactor(uint32_t uIdx)
    {
        const std::vector<uint8_t>& v = Sim().ModuleConfig(uint8_t(RIG_LCV_COLA));
        return v.size() >= 16 ? wire::GetF32(&v[WIRE_MODULE_CAL + 4 * uIdx]) : -1.0f;
    }
};

TEST_F(LcvPage, EnterCommitsEachFactorAndMovesOnToTheTimer)
{
    Open(PAGE_CALLCV, RIG_LCV_COLA);
    ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_CALLCV));
    EXPECT_NEAR(Page().GetFactor(0).GetMin(), -999.9999f, 1e-3f);
    EXPECT_NEAR(Page().GetFactor(2).GetMax(), 999.9999f, 1e-3f);
    EXPECT_EQ(Page().GetFactor(1).GetDecimals(), 9u);
    TapCentre(Page().GetFactor(0));
    const struct {
        const wchar_t* pszTyped;
        float fValue;
    } FACTORS[] = {{L"1.5", 1.5f}, {L"-2.25", -2.25f}, {L"0.125", 0.125f}};
    for (uint32_t u = 0; u < CFG_CAL_CNT; ++u) {
        const unsigned uModules = Sim().Received(CTLMSG_MODULE);
        Type(Page().GetFactor(u), FACTORS[u].pszTyped);
        EXPECT_NEAR(Valve(RIG_LCV_COLA).GetCalibration(u), FACTORS[u].fValue, 1e-6f) << u;
        ASSERT_TRUE(PassUntil([&] { return Sim().Received(CTLMSG_MODULE) > uModules; }, 100)) << u;
        EXPECT_NEAR(ModuleFactor(u), FACTORS[u].fValue, 1e-6f) << u;
    }
    EXPECT_EQ(Screen0().GetActiveEdit(), &Page().GetTimer());
    Type(Page().GetTimer(), L"2.5");
    EXPECT_EQ(Screen0().GetActiveEdit(), nullptr);
    EXPECT_NE(SettingsDump().find("-2.25"), std::string::npos);
}

TEST_F(LcvPage, PurgeSendsTheFlowInOuncesAndDispensePoursWithTheWater)
{
    Open(PAGE_CALLCV, RIG_LCV_COLA);
    EXPECT_EQ(Page().GetWaterValve(), RIG_LVV_WATER);
    ASSERT_EQ(Page().GetDispense().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
    Press(Page().GetPurge());
    ASSERT_EQ(Sim().Received(CTLMSG_CALDISPENSE), 1u);
    const std::vector<uint8_t>& vCal = Sim().LastRequest(CTLMSG_CALDISPENSE);
    EXPECT_EQ(vCal[0], uint8_t(RIG_LCV_COLA));
    EXPECT_FLOAT_EQ(wire::GetF32(&vCal[WIRE_CAL_A]), 4.0f);
    EXPECT_NEAR(wire::GetF32(&vCal[WIRE_CAL_B]), 0.2499f, 1e-4f);
    EXPECT_EQ(Page().GetPurge().GetState(), uint32_t(cmnctl::MENUBTN_SELECTED));
    EXPECT_EQ(Page().GetDispense().GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
    // Stop ends it early; the buttons come back once the slot is idle.
    Press(Page().GetStop());
    ASSERT_TRUE(PassUntil([&] { return Page().GetState() == callcvpg::STATE_READY; }, 200));
    EXPECT_FALSE(Sim().Slot(POUR_SLOT).bActive);
    Press(Page().GetDispense());
    ASSERT_EQ(Sim().Received(CTLMSG_DISPENSE), 1u);
    const std::vector<uint8_t>& vDrink = Sim().LastRequest(CTLMSG_DISPENSE);
    EXPECT_EQ(vDrink[POURMOD_WATER], uint8_t(RIG_LVV_WATER));
    EXPECT_EQ(vDrink[POURMOD_BRAND], uint8_t(RIG_LCV_COLA));
    EXPECT_EQ(wire::GetU16(&vDrink[WIRE_DISPENSE_FLAGS]) & ~CTLFLAG_SLOT_MASK, FLAGS_LIMITED_VOLUMETRIC);
    EXPECT_FLOAT_EQ(wire::GetF32(&vDrink[WIRE_DISPENSE_AMOUNT]), 4.0f);
    // Leaving stops it.
    LeaveByTrail();
    EXPECT_TRUE(PassUntil([&] { return !Sim().Slot(POUR_SLOT).bActive; }, 100));
}

// The mount takes no water LCV valve; a premix brand pours without water too.
TEST_F(LcvPage, ValveWithoutWaterHasNoDispense)
{
    Valve(RIG_LCV_COLA).SetWaterType(cfgvalve::PREMIX);
    Open(PAGE_CALLCV, RIG_LCV_COLA);
    EXPECT_EQ(Page().GetWaterValve(), -1);
    EXPECT_EQ(Page().GetDispense().GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
    Press(Page().GetPurge());
    EXPECT_EQ(Sim().Received(CTLMSG_CALDISPENSE), 1u);
    EXPECT_EQ(Page().GetDispense().GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
}

TEST_F(LcvPage, NoValveGoesBack)
{
    Open(PAGE_CALLCV, -1);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SERVICE));
}

} // namespace
