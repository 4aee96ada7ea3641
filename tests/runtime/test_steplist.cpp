/*
 * Runs steplist over a fixed table of five start/undo pairs and compares the order in which they
 * ran with an expected trace. The step functions append to one shared trace and read two shared
 * indices that choose which step fails or throws; the fixture resets all three before each test.
 * Each test calls Start on a fresh steplist, then checks the trace and the count from Taken.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/steplist.h"
#include "testutil.h"

namespace {

// What the steps did, in order: "+N" started, "-N" undone.
std::vector<std::string> s_vsTrace;
// -1 matches no step, as the table holds only steps 0 to 4.
int s_iFailAt = -1;
int s_iThrowAt = -1;

template <int N> bool StartN()
{
    // Both checks come before the trace entry, so a step that throws or fails leaves no "+N", and
    // the tests expect no undo of it either.
    if (N == s_iThrowAt) {
        throw std::runtime_error("start");
    }
    if (N == s_iFailAt) {
        return false;
    }
    s_vsTrace.push_back("+" + std::to_string(N));
    return true;
}

template <int N> void UndoN()
{
    s_vsTrace.push_back("-" + std::to_string(N));
}

// Step 1 and step 3 have nothing to undo.
const appstep STEPS[] = {
    {"undo0", StartN<0>, UndoN<0>}, {"", StartN<1>, nullptr},       {"undo2", StartN<2>, UndoN<2>},
    {"", StartN<3>, nullptr},       {"undo4", StartN<4>, UndoN<4>},
};

class steplisttest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_vsTrace.clear();
        s_iFailAt = -1;
        s_iThrowAt = -1;
    }
};

TEST_F(steplisttest, AFailedStepUndoesThoseTakenLastFirst)
{
    struct failcase {
        int iFailAt;
        std::vector<std::string> vsTrace;
    };
    const failcase CASES[] = {
        {0, {}},
        {1, {"+0", "-0"}},
        {3, {"+0", "+1", "+2", "-2", "-0"}},
        {4, {"+0", "+1", "+2", "+3", "-2", "-0"}},
    };
    for (const failcase& c : CASES) {
        // SetUp runs once per test, not per case, so the trace is emptied on each pass.
        s_vsTrace.clear();
        s_iFailAt = c.iFailAt;
        steplist steps(STEPS, std::size(STEPS));
        EXPECT_FALSE(steps.Start());
        EXPECT_EQ(s_vsTrace, c.vsTrace) << "failing step " << c.iFailAt;
        EXPECT_EQ(steps.Taken(), 0u);
    }
}

TEST_F(steplisttest, AllTakenThenUndoneOnceInReverseWithTheirNamesLogged)
{
    logcapture log;
    steplist steps(STEPS, std::size(STEPS));
    ASSERT_TRUE(steps.Start());
    EXPECT_EQ(steps.Taken(), std::size(STEPS));
    EXPECT_TRUE(log.Lines().empty());
    steps.Undo();
    // The repeated call must add nothing to the trace or the log.
    steps.Undo();
    const std::vector<std::string> vsExpected = {"+0", "+1", "+2", "+3", "+4", "-4", "-2", "-0"};
    EXPECT_EQ(s_vsTrace, vsExpected);
    // Steps without an undo function leave no line in the log.
    const std::vector<std::string> vsLog = {"Undo undo4", "Undo undo2", "Undo undo0"};
    EXPECT_EQ(log.Lines(), vsLog);
}

TEST_F(steplisttest, AnExceptionUndoesTheStepsTakenAndPropagates)
{
    s_iThrowAt = 3;
    steplist steps(STEPS, std::size(STEPS));
    EXPECT_THROW(steps.Start(), std::runtime_error);
    const std::vector<std::string> vsExpected = {"+0", "+1", "+2", "-2", "-0"};
    EXPECT_EQ(s_vsTrace, vsExpected);
    EXPECT_EQ(steps.Taken(), 0u);
}

} // namespace
