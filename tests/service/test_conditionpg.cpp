// The conditioning page against the controller link and the board
// simulator on the fake clock: how the volumetric modules are packed into
// passes, the openings of a pass, the remaining time and the bar, a stop
// during a pass, and the way on to the calibration page.
#include <gtest/gtest.h>

#include <set>

#include "calrig.h"
#include "service/conditionpg.h"

namespace {

// Near the clock's wrap, so that a run crosses it.
constexpr uint32_t NEAR_WRAP_MS = 0xFFFFFFFFu - 30000;
// An upper bound on the frames waited for, not a length: the waits end as soon as their condition
// holds.
constexpr uint32_t RUN_FRAMES = 20000;

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// A machine of volumetric valves: 'w' water, 'b' brand.
std::string LvvModel(const std::string& sKinds)
{
    std::string s = "<?xml version=\"1.0\"?><machine><attributes><name>Lvv</name><valvectlcount>1</valvectlcount>"
                    "</attributes><valves>";
    for (size_t u = 0; u < sKinds.size(); ++u) {
        const std::string sName = "V" + std::to_string(u + 1);
        const std::string sWire = "<logical>" + std::to_string(2 * u) + "</logical>";
        if (sKinds[u] == 'w')
            s += "<valve><physical>" + sName + "</physical>" + sWire +
                 "<type>water</type><tech>LVV</tech><water>ncarb</water><calibration>358</calibration></valve>";
        else
            s += "<valve><physical>" + sName + "</physical>" + sWire + "<logical2>" + std::to_string(2 * u + 1) +
                 "</logical2><type>brand</type><tech>LVV</tech><calibration>0.074</calibration></valve>";
    }
    return s + "</valves></machine>";
}

class ConditionPage : public calrig
{
protected:
    conditionpg& Page() { return *static_cast<conditionpg*>(Slot(PAGE_CONDITION)->GetControl(PAGES_SCREEN)); }

    // Replaces the rig's machine. Both files are written before either is loaded, and the settings
    // load only if the model did. The count check catches a model in which some valve was not
    // accepted.
    bool LoadMachine(const std::string& sKinds)
    {
        m_pRig->Dir().Write("etc/kelvro/conf.xml", LvvModel(sKinds));
        // An empty valve list, so no saved valve settings carry over into the new machine.
        m_pRig->Dir().Write("var/kelvro/settings.xml", "<?xml version=\"1.0\"?><settings><valves/></settings>");
        return vCfgModel.Load() && vCfgSetting.Load() && vCfgModel.GetValveCount() == sKinds.size();
    }

    // Runs until the calibration page comes, noting each pass's modules.
    std::vector<std::set<int32_t>> RunToCalibration()
    {
        // Samples the page on each step and records a pass at its first opening, when the
        // simulator's dispense count has just changed and leaves remainder 1 on division by
        // COND_OPENINGS. The counter is never reset, so this works only if the earlier runs on the
        // same rig ended on whole passes.
        std::vector<std::set<int32_t>> vPasses;
        unsigned uStarts = 0;
        PassUntil(
            [&] {
                if (Page().GetState() == conditionpg::STATE_OPEN && Sim().Received(CTLMSG_DISPENSE) != uStarts &&
                    Sim().Received(CTLMSG_DISPENSE) % COND_OPENINGS == 1) {
                    std::set<int32_t> set;
                    // Negative entries are unused places in the module list. A set is kept, so the
                    // order of the modules within a pass does not matter.
                    for (uint32_t u = 0; u < CTL_MODLIST_CNT; ++u)
                        if (Page().GetModules()[u] >= 0)
                            set.insert(Page().GetModules()[u]);
                    vPasses.push_back(set);
                }
                // Updated on each step, recorded or not; otherwise one opening would be noted
                // again on every frame it lasts.
                uStarts = Sim().Received(CTLMSG_DISPENSE);
                return CurrentSlot() == PAGE_CAL;
            },
            RUN_FRAMES);
        return vPasses;
    }
};

// In both masks bit n stands for module n: uLastMask holds the page's own valve with the water it
// needs, uPassMask the other modules.
struct packcase {
    const char* szKinds;
    int32_t iValve;
    uint32_t uPassMask;
    uint32_t uLastMask;
    std::vector<std::set<int32_t>> vPasses;
};

TEST_F(ConditionPage, AllModulesArePackedInPassesOfFourThePagesValveLast)
{
    // For "bbwbbb" with valve 5 the last group is 0x24, brand 5 and water 2, and the others are
    // 0x1B, modules 0, 1, 3 and 4. Four and two do not fit in one pass of four, so there are two.
    // In "wbbbb" three others and two last make five, again two passes. In "bwbb" two and two fill
    // a single pass.
    const packcase CASES[] = {
        {"bbwbbb", 5, 0x1B, 0x24, {{0, 1, 3, 4}, {2, 5}}},
        {"wbbbb", 4, 0x0E, 0x11, {{1, 2, 3}, {0, 4}}},
        {"bwbb", 0, 0x0C, 0x03, {{2, 3, 0, 1}}},
    };
    for (const packcase& test : CASES) {
        SCOPED_TRACE(test.szKinds);
        ASSERT_TRUE(LoadMachine(test.szKinds));
        Open(PAGE_CONDITION, test.iValve);
        ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_CONDITION));
        const uint32_t uStart = m_clock.Now();
        TapCentre(Page().GetConditionAll());
        // Only the union of the masks is compared here; how the modules are split shows in the
        // passes recorded below.
        EXPECT_EQ(Page().GetPassMask() | Page().GetLastMask(), test.uPassMask | test.uLastMask);
        EXPECT_EQ(Page().GetTotalMs(), test.vPasses.size() * COND_PASS_MS);
        EXPECT_EQ(Page().GetConditionAll().GetState(), uint32_t(cmnctl::MENUBTN_SELECTED));
        EXPECT_EQ(Page().GetCondition().GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
        EXPECT_EQ(Str(Page().GetSkipStop().GetText()), "Stop Conditioning");
        // The simulator's count runs on through the cases, so each case measures from its own
        // start.
        const unsigned uDispenses = Sim().Received(CTLMSG_DISPENSE);
        EXPECT_EQ(RunToCalibration(), test.vPasses);
        EXPECT_EQ(Sim().Received(CTLMSG_DISPENSE) - uDispenses, test.vPasses.size() * COND_OPENINGS);
        const uint32_t uTook = m_clock.Now() - uStart;
        EXPECT_GE(uTook, test.vPasses.size() * COND_PASS_MS);
        // The 2000 ms leave room for the steps around the passes, while the lower bound allows no
        // pass to be cut short.
        EXPECT_LT(uTook, test.vPasses.size() * COND_PASS_MS + 2000);
        EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_CAL));
        EXPECT_EQ(g_menuTemplate.GetDepth(), 2u);
    }
}

TEST(ConditionBar, LengthFromTheRemainingTime)
{
    // The length is 500 x (total - remaining) / total, rounded: 95000 of 192000 left gives 500 x
    // 97000 / 192000 = 252.6, so 253. It does not fall below 1, even when the remaining time
    // exceeds the total, and a total of 0 gives the full 500 instead of a division by zero.
    const struct {
        uint32_t uRemaining;
        uint32_t uTotal;
        int32_t iLength;
    } CASES[] = {
        {96000, 96000, 1}, {48000, 96000, 250}, {0, 96000, 500}, {200000, 96000, 1}, {95000, 192000, 253}, {0, 0, 500},
    };
    for (const auto& test : CASES)
        EXPECT_EQ(conditionpg::BarLength(test.uRemaining, test.uTotal), test.iLength) << test.uRemaining;
}

class ConditionOne : public ConditionPage
{
protected:
    // The clock starts 30 s before its wrap, so the 96 s pass crosses it about a third of the way
    // through.
    uint32_t ClockStartMs() const override { return NEAR_WRAP_MS; }
};

// One valve across the clock's wrap: 96 s counted down, the bar growing.
TEST_F(ConditionOne, OneValveCountsDownAcrossTheClocksWrap)
{
    Open(PAGE_CONDITION, RIG_LVV_COLA);
    EXPECT_EQ(Str(Page().GetCondition().GetText()), "Condition B2");
    EXPECT_FALSE(Page().GetBar().IsVisible());
    TapCentre(Page().GetCondition());
    ASSERT_TRUE(PassUntil([&] { return Page().GetState() == conditionpg::STATE_OPEN; }, 10));
    Pass();
    // The seconds are rounded down: just under 96 s left reads 1:35.
    EXPECT_EQ(Str(Page().GetRemaining().GetText()), "1:35");
    EXPECT_LE(Page().GetBar().GetRect().h, 2);
    EXPECT_TRUE(Page().GetBar().IsVisible());
    // Half way: 48 s to go.
    const uint32_t uStamp = m_clock.Now();
    // The unsigned difference stays right across the wrap: from 0xFFFFFFF0 to 0x10 it is 0x20.
    ASSERT_TRUE(PassUntil([&] { return m_clock.Now() - uStamp >= COND_PASS_MS / 2; }, RUN_FRAMES));
    // Only the tens digit is compared, so 0:48 and 0:47 both pass.
    EXPECT_EQ(Str(Page().GetRemaining().GetText()).substr(0, 3), "0:4");
    EXPECT_NEAR(Page().GetBar().GetRect().h, COND_BAR_MAX / 2, 5);
    // The only pass had its first opening before this call, so nothing is left to record; the call
    // just runs the page to its end.
    EXPECT_EQ(RunToCalibration().size(), 0u);
    EXPECT_EQ(Sim().Received(CTLMSG_DISPENSE), COND_OPENINGS);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_CAL));
}

TEST_F(ConditionPage, StopDuringAPassReturnsToIdleOnceTheSlotIsIdle)
{
    Open(PAGE_CONDITION, RIG_LVV_COLA);
    TapCentre(Page().GetCondition());
    ASSERT_TRUE(PassUntil([&] { return Sim().Slot(POUR_SLOT).bActive; }, 100));
    TapCentre(Page().GetSkipStop());
    // The tap only asks for the stop. The page waits in this state while the slot is still pouring
    // and turns idle afterwards, as the next lines check.
    EXPECT_EQ(Page().GetState(), conditionpg::STATE_STOPPING);
    ASSERT_TRUE(PassUntil([&] { return Page().GetState() == conditionpg::STATE_IDLE; }, 100));
    EXPECT_FALSE(Sim().Slot(POUR_SLOT).bActive);
    EXPECT_EQ(Str(Page().GetSkipStop().GetText()), "Skip Conditioning");
    EXPECT_EQ(Page().GetCondition().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
    EXPECT_FALSE(Page().GetRemaining().IsVisible());
    // Enough further steps for a second opening to show if the stopped run were still going.
    Pass(100);
    EXPECT_EQ(Sim().Received(CTLMSG_DISPENSE), 1u);
    // Skip from idle goes on to the calibration of the same valve.
    TapCentre(Page().GetSkipStop());
    Pass();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_CAL));
    EXPECT_EQ(pages::GetShared(), RIG_LVV_COLA);
}

TEST_F(ConditionPage, LeavingByTheTrailStopsTheSlot)
{
    Open(PAGE_CONDITION, RIG_LVV_WATER);
    TapCentre(Page().GetConditionAll());
    ASSERT_TRUE(PassUntil([&] { return Sim().Slot(POUR_SLOT).bActive; }, 100));
    LeaveByTrail();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SERVICE));
    // The page is no longer shown here, so the stop must have been sent on leaving and not depend
    // on the page's later frames.
    EXPECT_TRUE(PassUntil([&] { return !Sim().Slot(POUR_SLOT).bActive; }, 100));
}

} // namespace
