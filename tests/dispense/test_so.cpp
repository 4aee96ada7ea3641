#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/cfgsetting.h"
#include "dispense/so.h"
#include "linux/gpio.h"
#include "pourrig.h"
#include "services/appsink.h"
#include "testutil.h"

namespace {

// The worker reads every 50 ms; the machine may be busy.
constexpr unsigned SEEN_WITHIN_MS = 2000;

// SO1 targets the soda water, SO3 the lemon brand and the CO2 supply, SO5
// flavour 1; SO7 is assigned nothing.
const char* const SO_SETTINGS = "<so><so1><valve>W1</valve></so1><so3><valve>B3</valve><co2/></so3>"
                                "<so5><valve>F1</valve><valve>nosuchvalve</valve></so5></so>";

class SoldOut : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.IsLoaded());
        rig.LoadBoard(rig.GpioLines());
        ASSERT_TRUE(GpioStart());
        so::Init();
        pourrig::ClearSeen();
    }
    void TearDown() override
    {
        testing::internal::CaptureStdout();
        GpioStop();
        testing::internal::GetCapturedStdout();
    }

    void SetSensor(uint32_t uInput, bool bSoldOut) { rig.SetSensor(uInput, bSoldOut); }
    // Polls as the main loop does until the input shows the state.
    bool PollUntil(uint32_t uInput, bool bSoldOut)
    {
        return WaitFor(
            [&] {
                so::Poll();
                return so::GetInput(uInput) == bSoldOut;
            },
            SEEN_WITHIN_MS);
    }
    static size_t ChangeEvents() { return pourrig::Events(PAGEEVENT_SOLDOUT_CHANGED).size(); }

    pourrig rig{SO_SETTINGS};
};

TEST_F(SoldOut, FirstPollWithEverySupplyThereIsSilent)
{
    for (int i = 0; i < 10; ++i) {
        so::Poll();
    }
    EXPECT_EQ(ChangeEvents(), 0u);
    for (uint32_t u = 0; u < SO_COUNT; ++u) {
        EXPECT_FALSE(so::GetInput(u));
    }
    EXPECT_FALSE(so::IsSpecialSoldOut());

    // Started with a supply already out: the first poll announces it.
    SetSensor(2, true);
    ASSERT_TRUE(WaitFor([] { return !GpioGetOutput(3); }, SEEN_WITHIN_MS));
    so::Init();
    so::Poll();
    EXPECT_EQ(ChangeEvents(), 1u);
    EXPECT_TRUE(so::IsSpecialSoldOut());
}

TEST_F(SoldOut, InputWithValveAndCO2)
{
    SetSensor(2, true);
    ASSERT_TRUE(PollUntil(2, true));
    for (int i = 0; i < 5; ++i) {
        so::Poll();
    }
    std::vector<rigevent> vEvents = pourrig::Events(PAGEEVENT_SOLDOUT_CHANGED);
    ASSERT_EQ(vEvents.size(), 1u);
    EXPECT_EQ(vEvents[0].uPage, pages::PAGE_ALL);
    EXPECT_EQ(vEvents[0].iA, 0);
    EXPECT_EQ(vEvents[0].iB, 0);
    EXPECT_TRUE(so::IsTargetSoldOut(RIG_LEMON));
    EXPECT_TRUE(so::IsSpecialSoldOut());
    EXPECT_TRUE(so::IsItemSoldOut(RIG_LEMON));
    EXPECT_TRUE(so::IsItemSoldOut(-1));
    EXPECT_TRUE(so::IsBrandButtonSoldOut(RIG_BTN_LEMON));
    EXPECT_FALSE(so::IsBrandButtonSoldOut(RIG_BTN_COLA));
    EXPECT_FALSE(so::IsTargetSoldOut(RIG_COLA));
    EXPECT_FALSE(so::IsItemSoldOut(RIG_SODA));

    SetSensor(2, false);
    ASSERT_TRUE(PollUntil(2, false));
    EXPECT_EQ(ChangeEvents(), 2u);
    EXPECT_FALSE(so::IsTargetSoldOut(RIG_LEMON));
    EXPECT_FALSE(so::IsSpecialSoldOut());
    EXPECT_FALSE(so::IsBrandButtonSoldOut(RIG_BTN_LEMON));
}

TEST_F(SoldOut, ManagementModesOverride)
{
    vCfgSetting.GetValve(RIG_COLA).SetSoldOutManager(cfgvalve::SO_OUT);
    vCfgSetting.GetValve(RIG_LEMON).SetSoldOutManager(cfgvalve::SO_READY);
    SetSensor(2, true);
    ASSERT_TRUE(PollUntil(2, true));
    // Out with no input active; ready although its input is.
    EXPECT_TRUE(so::IsTargetSoldOut(RIG_COLA));
    EXPECT_TRUE(so::IsBrandButtonSoldOut(RIG_BTN_COLA));
    EXPECT_FALSE(so::IsTargetSoldOut(RIG_LEMON));
    EXPECT_FALSE(so::IsBrandButtonSoldOut(RIG_BTN_LEMON));
    // The inputs' own view is unchanged by the modes.
    EXPECT_TRUE(so::IsItemSoldOut(RIG_LEMON));
    EXPECT_FALSE(so::IsItemSoldOut(RIG_COLA));
    EXPECT_TRUE(so::IsSpecialSoldOut());
}

TEST_F(SoldOut, BrandOutWhenItsWaterIs)
{
    SetSensor(0, true);
    ASSERT_TRUE(PollUntil(0, true));
    EXPECT_TRUE(so::IsTargetSoldOut(RIG_SODA));
    EXPECT_TRUE(so::IsWaterButtonSoldOut(RIG_WBTN_SODA));
    EXPECT_FALSE(so::IsWaterButtonSoldOut(RIG_WBTN_LVV));
    // The cola valve has its syrup; its carbonated water has run out.
    EXPECT_FALSE(so::IsTargetSoldOut(RIG_COLA));
    EXPECT_TRUE(so::IsBrandButtonSoldOut(RIG_BTN_COLA));
    // Lemon pours with still water.
    EXPECT_FALSE(so::IsBrandButtonSoldOut(RIG_BTN_LEMON));
    EXPECT_FALSE(so::IsBrandButtonSoldOut(RIG_BTN_LVV_COLA));
}

TEST_F(SoldOut, FlavourSlots)
{
    SetSensor(4, true);
    ASSERT_TRUE(PollUntil(4, true));
    EXPECT_TRUE(so::IsFlavorSlotSoldOut(0));
    EXPECT_FALSE(so::IsFlavorSlotSoldOut(1));
    EXPECT_TRUE(so::IsTargetSoldOut(RIG_FLAVOR0));
}

TEST_F(SoldOut, UnassignedInputStillAnnounces)
{
    SetSensor(6, true);
    ASSERT_TRUE(PollUntil(6, true));
    EXPECT_EQ(ChangeEvents(), 1u);
    for (int32_t i = 0; i < RIG_VALVE_CNT; ++i) {
        EXPECT_FALSE(so::IsTargetSoldOut(i)) << i;
    }
    EXPECT_FALSE(so::IsSpecialSoldOut());
}

TEST_F(SoldOut, ConfiguredTargets)
{
    struct configcase {
        int32_t iTarget;
        bool bConfigured;
    };
    const configcase CASES[] = {
        {-1, true},        {RIG_SODA, true},         {RIG_LEMON, true}, {RIG_FLAVOR0, true},
        {RIG_COLA, false}, {RIG_FLAVOR0 + 1, false}, {-2, false},       {40, false},
    };
    // Configured follows the assignment, whether or not an input is active.
    so::Recompute();
    for (const configcase& test : CASES) {
        SCOPED_TRACE(test.iTarget);
        EXPECT_EQ(so::IsItemConfigured(test.iTarget), test.bConfigured);
        EXPECT_FALSE(so::IsItemSoldOut(test.iTarget));
    }
    // The service pages change the assignment and recompute.
    vCfgSetting.SetSOTarget(6, RIG_COLA, true);
    so::Recompute();
    EXPECT_TRUE(so::IsItemConfigured(RIG_COLA));
    EXPECT_EQ(ChangeEvents(), 2u);
}

} // namespace
