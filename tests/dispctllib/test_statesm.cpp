/*
 * Drives the ctl and comm state machines against a simulated controller on a bench with a fake
 * clock, and checks which requests go out, in which order and at which times. A typical test
 * settles the link, injects a fault or makes ctl calls, runs the bench until a condition holds,
 * then compares the simulator's log with the model. The ctl model is global and the cases of a
 * table share one bench, so a case has to leave the link usable for the next. Recovery tests
 * record the states passed through in a statetrace. One test leaves ctl out and writes raw frames
 * to the simulator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

#include "dispctllib/comm.h"
#include "dispctllib/ctl.h"
#include "dispctllib/statesm.h"
#include "linkbench.h"
#include "testutil.h"

namespace {

// One module, number 5; the entries of -1 are unused places.
const int32_t s_aiOne[CTL_MODLIST_CNT] = {5, -1, -1, -1, -1, -1, -1};

size_t Count(const std::string& sText, const std::string& sPart)
{
    size_t uCount = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t uPos = sText.find(sPart); uPos != std::string::npos; uPos = sText.find(sPart, uPos + 1)) {
        ++uCount;
    }
    return uCount;
}

// The requests other than status polls, in order.
std::vector<uint8_t> Requests(const ctlsim& sim)
{
    std::vector<uint8_t> v;
    for (uint8_t n : sim.Log()) {
        if (n != CTLMSG_STATUS) {
            v.push_back(n);
        }
    }
    return v;
}

ctlmodule Volwm(uint8_t nSol, float fCal)
{
    // Everything not set here is zero, so the calibration passed in is the only one that is not
    // zero. FlowCheck passes 0 to get a module without a usable calibration.
    ctlmodule mod = {};
    mod.nType = MODTYPE::VOLWM;
    mod.nSolA = nSol;
    mod.afCal[0] = fCal;
    return mod;
}

// The states the machine went through, each with the fake time it was first seen.
struct statetrace {
    std::vector<uint16_t> vStates;
    std::vector<uint32_t> vMs;
    bool bStatusWhileRecovering = true; // GetStatus said 3 in every recovery state

    // Meant to run on every pass. A state is stored when it differs from the last one stored, so a
    // state that is left and entered again appears twice, and one that comes and goes within a
    // single pass is not seen.
    void Note(uint32_t uNow)
    {
        uint16_t nState = ctl::Model().nState;
        // States from 50 up belong to recovery. The flag is cleared on the first wrong status and
        // not set again, so one bad pass is enough to fail the check.
        if (nState >= 50 && ctl::GetStatus() != 3) {
            bStatusWhileRecovering = false;
        }
        if (vStates.empty() || vStates.back() != nState) {
            vStates.push_back(nState);
            vMs.push_back(uNow);
        }
    }
    // Gives the index of the first recovery state, or the size of the list if there was none.
    // Recovered and RecoveryPath rely on that end value.
    size_t FirstRecovery() const
    {
        for (size_t u = 0; u < vStates.size(); ++u) {
            if (vStates[u] >= 50) {
                return u;
            }
        }
        return vStates.size();
    }
    bool Recovered() const { return FirstRecovery() < vStates.size(); }
    // From the first recovery state to the first state after it that is none.
    std::vector<uint16_t> RecoveryPath() const
    {
        std::vector<uint16_t> v;
        for (size_t u = FirstRecovery(); u < vStates.size(); ++u) {
            v.push_back(vStates[u]);
            // The state that ends the recovery is part of the path, as in 60, 61, 62, 10. A later
            // recovery in the same trace is left out.
            if (vStates[u] < 50) {
                break;
            }
        }
        return v;
    }
    // How long each pause (states 51 and 61) lasted until the hello went out.
    std::vector<uint32_t> Pauses() const
    {
        std::vector<uint32_t> v;
        // A pause ends when the next state is seen, so a pause that is last in the trace has no
        // length and is skipped. Writing u + 1 on the left also keeps an empty trace from wrapping
        // below zero.
        for (size_t u = 0; u + 1 < vStates.size(); ++u) {
            if (vStates[u] == 51 || vStates[u] == 61) {
                v.push_back(vMs[u + 1] - vMs[u]);
            }
        }
        return v;
    }
};

// The fixture object, and with it the bench and the simulator, is new for each test, while the ctl
// model behind ctl::Model() is global.
class statesm : public testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a bench that did
    // not open.
    void SetUp() override { ASSERT_TRUE(bench.IsOpen()); }
    // Runs until fnDone holds, noting every state on the way.
    bool Trace(statetrace& trace, const std::function<bool()>& fnDone, unsigned uMaxMs)
    {
        return bench.RunUntil(
            [&] {
                // Noted before fnDone is asked, so that a condition using the trace sees the
                // current state and the final state is in the trace as well.
                trace.Note(bench.Clock().Now());
                return fnDone();
            },
            uMaxMs);
    }

    linkbench bench;
    // Bound to a part of bench, so it has to be declared after it: members are initialised in the
    // order of their declaration.
    ctlsim& sim = bench.Sim();
};

TEST_F(statesm, StartUpReadsTheBoardsAndConfiguresThem)
{
    // Bit masks of the boards present and of those in conflict: 0x0005 is boards 0 and 2, 0x0004
    // is board 2 alone.
    sim.SetBoards(0x0005, 0x0004);
    sim.SetCapabilities(0x12345678, 0x9ABCDEF0);
    // Printed below as v3.07.042, with the second serial word in front of the first:
    // 5566778811223344.
    sim.SetBoardInfo(2, ctlboard{3, 7, 42, 0x11223344, 0x55667788});
    stdoutcapture out;
    // Status 3 is also what a recovery shows: the link is not up yet.
    EXPECT_EQ(ctl::GetStatus(), 3u);
    ASSERT_TRUE(bench.Settle());
    std::string sOut = out.Take();

    // Only the first four requests are compared in order; after them the counts are checked
    // instead.
    std::vector<uint8_t> vStart(sim.Log().begin(), sim.Log().begin() + 4);
    EXPECT_EQ(vStart, (std::vector<uint8_t>{CTLMSG_HELLO, CTLMSG_OPEN, CTLMSG_STATUS, CTLMSG_SYSINFO}));
    // Information is requested 16 times, though just two boards are present.
    EXPECT_EQ(sim.Received(CTLMSG_BOARDINFO), 16u);
    EXPECT_EQ(sim.Received(CTLMSG_HELLO), 1u);
    EXPECT_EQ(sim.Received(CTLMSG_REPEAT), 0u);
    EXPECT_TRUE(ctl::IsBoardPresent(0));
    EXPECT_FALSE(ctl::IsBoardPresent(1));
    EXPECT_TRUE(ctl::IsBoardPresent(2));
    EXPECT_TRUE(ctl::IsBoardConflicted(2));
    EXPECT_FALSE(ctl::IsBoardConflicted(0));
    ctlboard board = ctl::GetBoardInfo(2);
    EXPECT_EQ(board.nMajor, 3);
    EXPECT_EQ(board.nBuild, 42);
    EXPECT_EQ(board.nSerialHi, 0x55667788u);
    EXPECT_TRUE(ctl::HasCapabilities(0x12345678, 0x9ABCDEF0));
    // Bit 0 is clear in both words, 0x12345678 and 0x9ABCDEF0, so this request for it has to fail.
    EXPECT_FALSE(ctl::HasCapabilities(0x1, 0x1));
    EXPECT_EQ(ctl::GetStatus(), 0u);

    EXPECT_NE(sOut.find("Success!\r"), std::string::npos);
    EXPECT_NE(sOut.find("System ready\r"), std::string::npos);
    // The second capability word is printed first.
    EXPECT_NE(sOut.find("System 9ABCDEF012345678 \r\n"), std::string::npos);
    EXPECT_NE(sOut.find("Board 2: v3.07.042 5566778811223344 Conflicted!\r\n"), std::string::npos);
    // An absent board gets no line at all.
    EXPECT_EQ(sOut.find("Board 1:"), std::string::npos);
    EXPECT_NE(sOut.find("Information read\r"), std::string::npos);

    // Every module and the delays reached the boards as the model holds them.
    for (uint8_t n = 0; n < CTL_NUM_MODULES; ++n) {
        uint8_t ab[16];
        // The expected bytes come from the same builder the link has at hand, so this checks that
        // the modules arrive unchanged, not that the encoding is right. The malformed request test
        // below uses fixed bytes.
        uint8_t nLen = ctl::BuildModuleMsg(n, ctl::GetModule(n), ab);
        EXPECT_EQ(sim.ModuleConfig(n), std::vector<uint8_t>(ab, ab + nLen)) << unsigned(n);
    }
    ASSERT_TRUE(sim.HasDelays());
    // No call in this test sets a delay, so these are values the model starts with.
    EXPECT_EQ(sim.Delay(2), 50);
    EXPECT_EQ(sim.Delay(4), 75);
    EXPECT_EQ(sim.Received(CTLMSG_MODSTATUS), 1u);
}

TEST_F(statesm, HelloAnsweredOnTheThirdTry)
{
    // A hello and its three repeat requests go unanswered, twice.
    sim.InjectFault(SIMFAULT_SILENT, 8);
    stdoutcapture out;
    statetrace trace;
    // State 5 lies behind the hello, the open and the first status, so the trace holds all hello
    // attempts.
    ASSERT_TRUE(Trace(
        trace, [] { return ctl::Model().nState >= 5; }, 6000));
    std::string sOut = out.Take();
    // A hello lost at start-up is tried again without entering a recovery state, unlike a loss
    // later on.
    EXPECT_FALSE(trace.Recovered());
    // A failed hello is followed by the next one at once: only the repeat
    // requests' 4 x 250 ms lie between them.
    std::vector<uint32_t> vHelloMs;
    for (size_t u = 0; u < trace.vStates.size(); ++u) {
        // State 1 is entered once per hello, so its times are the times of the attempts.
        if (trace.vStates[u] == 1) {
            vHelloMs.push_back(trace.vMs[u]);
        }
    }
    ASSERT_EQ(vHelloMs.size(), 3u);
    for (size_t u = 1; u < vHelloMs.size(); ++u) {
        EXPECT_GE(vHelloMs[u] - vHelloMs[u - 1], 1000u);
        // The 10 ms on top of the 1000 ms leave room for the steps between two attempts.
        EXPECT_LE(vHelloMs[u] - vHelloMs[u - 1], 1010u);
    }
    EXPECT_EQ(sim.Received(CTLMSG_HELLO), 3u);
    // Two failed attempts with three repeats each. The third hello is answered and needs none.
    EXPECT_EQ(sim.Received(CTLMSG_REPEAT), 6u);
    EXPECT_EQ(Count(sOut, "Success!\r"), 1u);
    EXPECT_EQ(Count(sOut, "Fail\r"), 2u);
}

TEST_F(statesm, WrongBoardIsPolledUntilReady)
{
    sim.SetStatusOverride(CTLSTAT_WRONG_BOARD, CTLSTAT_READY);
    stdoutcapture out;
    bench.Run(1000);
    std::string sOut = out.Take();
    // The machine goes back and forth between these two states while it polls, and the run may end
    // in either.
    EXPECT_EQ(ctl::Model().nState == 3 || ctl::Model().nState == 4, true);
    EXPECT_EQ(ctl::GetStatus(), 5u);
    size_t uWrong = Count(sOut, "Wrong board\r");
    // One poll per 100 ms makes about ten in the 1000 ms, less what the hello and the open take at
    // the beginning.
    EXPECT_GE(uWrong, 8u);
    EXPECT_LE(uWrong, 10u);
    // The start-up must not go on to the system information while the status says wrong board.
    EXPECT_EQ(sim.Received(CTLMSG_SYSINFO), 0u);
    sim.SetStatusOverride(0, 0);
    ASSERT_TRUE(bench.Settle());
    EXPECT_EQ(ctl::GetStatus(), 0u);
}

TEST_F(statesm, SystemInformationFaultBytes)
{
    struct faultcase {
        std::vector<uint8_t> vFaults;
        unsigned uKept;
    };
    // The last case follows a longer record: nothing of that is left behind.
    const faultcase aCase[] = {{{}, 0}, {{7}, 1}, {std::vector<uint8_t>(50, 0xE1), 32}, {{7, 8}, 2}};
    for (const faultcase& c : aCase) {
        sim.SetFaultBytes(0x42, c.vFaults);
        // Sends the machine back to its first state, so the system information is read anew with
        // this case's bytes.
        ctl::Init();
        // State 6 follows the system information reply; the model is checked there, before the
        // rest of the start-up runs.
        ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().nState == 6; }, 3000));
        EXPECT_EQ(ctl::Model().nFaultCnt, c.uKept);
        EXPECT_EQ(ctl::Model().nFaultExtra, 0x42);
        for (unsigned u = 0; u < CTL_FAULT_CNT; ++u) {
            EXPECT_EQ(ctl::Model().anFault[u], u < c.uKept ? c.vFaults[u] : 0) << u;
        }
        // Lets the start-up finish, so the next case begins without a request under way.
        ASSERT_TRUE(bench.Settle());
    }
}

TEST_F(statesm, WholeDispenseWithAmountReports)
{
    ASSERT_TRUE(bench.Settle());
    // Units per second: the 10.0 asked for below take half a second, long enough for reports on
    // the way.
    sim.SetFlowRate(20.0f);
    struct seen {
        std::vector<int32_t> vStates;
        unsigned uCalls = 0;
    } record;
    // A lambda that captures nothing can serve as a plain function pointer, so the counter reaches
    // it through the context pointer.
    ctl::SetCallback(0, 0, &record, [](void* pContext, uint8_t nBits) {
        seen* pSeen = static_cast<seen*>(pContext);
        ++pSeen->uCalls;
        EXPECT_EQ(nBits & ~0x01, 0);
    });
    ctl::StartDispense(0, s_aiOne, 0x20, 10.0f, 1.0f);
    // State 2 is set by the call itself, before any request has gone out. It becomes 4 once the
    // boards have accepted the start.
    EXPECT_EQ(ctl::GetSlotState(0), 2);
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 4; }, 500));
    // An amount between 2 and 10 can only come from a report during the pour, not from the final
    // amount.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetDispensed(0) > 2.0f; }, 500));
    EXPECT_TRUE(sim.Slot(0).bActive);
    std::vector<uint8_t> vWire = sim.LastRequest(CTLMSG_DISPENSE);
    ASSERT_EQ(vWire.size(), 20u);
    EXPECT_EQ(vWire[0], 5);
    EXPECT_EQ(vWire[7], 0x01);
    // Byte 8 holds the wire flags. Bit 0x20 is set here by the amount report flag; FlowCheck
    // expects the same bit for a flow check.
    EXPECT_EQ(vWire[8], 0x20);
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 0; }, 2000));
    EXPECT_FLOAT_EQ(ctl::GetDispensed(0), 10.0f);
    EXPECT_FALSE(sim.Slot(0).bActive);
    EXPECT_GE(sim.Received(CTLMSG_AMOUNT), 1u);
    EXPECT_GE(record.uCalls, 3u);
    // A pour that ends normally raises no flow flag.
    EXPECT_EQ(ctl::GetSlotFlag(0), 0);
}

TEST_F(statesm, DispenseOverBetweenTwoPolls)
{
    ASSERT_TRUE(bench.Settle());
    // Done within a millisecond: no status reply ever shows the slot busy.
    sim.SetFlowRate(1000.0f);
    // At 1000 units per second 0.5 takes half a millisecond, while the status is polled every 100
    // ms.
    ctl::StartDispense(0, s_aiOne, 0, 0.5f, 1.0f);
    // The slot still has to show 4 once and then end, although the boards were done before the
    // next poll.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().aSlot[0].iState == 4; }, 500));
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 0; }, 500));
    EXPECT_FLOAT_EQ(ctl::GetDispensed(0), 0.5f);
}

TEST_F(statesm, ShortFinalAmountIsAskedAgain)
{
    ASSERT_TRUE(bench.Settle());
    ctl::StartDispense(0, s_aiOne, 0, 2.0f, 1.0f);
    // State 1 means the pour is over and its final amount has yet to be read.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().aSlot[0].iState == 1; }, 2000));
    // Counted before the final amount is asked for, so the request that gets the short reply and
    // the one after it make the 2 below.
    unsigned uAmounts = sim.Received(CTLMSG_AMOUNT);
    sim.InjectFault(SIMFAULT_SHORT, 1);
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 0; }, 1000));
    EXPECT_EQ(sim.Received(CTLMSG_AMOUNT), uAmounts + 2);
    EXPECT_FLOAT_EQ(ctl::GetDispensed(0), 2.0f);
}

TEST_F(statesm, IdleLoopPriorities)
{
    ASSERT_TRUE(bench.Settle());
    // An amount of 0 pours until it is stopped, which keeps slot 0 busy for the stop below.
    ctl::StartDispense(0, s_aiOne, 0, 0.0f, 1.0f);
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 4; }, 500));
    // Makes the calls below land at a fixed point of the loop, so the order seen is the loop's own
    // and not chance.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().nState == 12; }, 500));
    sim.ClearLog();
    // Everything at once, between two steps.
    ctl::StartDispense(1, s_aiOne, 0, 0.0f, 1.0f);
    ctl::RequestFaultProbe();
    ctl::SetDelay(1, 9);
    ctlmodule mod = ctl::GetModule(40);
    ctl::SetModule(40, &mod);
    ctl::StopDispense(0);
    const uint32_t anParam[CTL_PARAM_CNT] = {};
    ctl::SetSlotParams(1, 0, anParam);
    // Set directly in the model, so that a module status read competes with the other work.
    ctl::Model().bModStatusDue = true;
    stdoutcapture out;
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(1) == 4; }, 3000));
    std::string sOut = out.Take();
    // The module status read goes before the final amount that the stop made due.
    EXPECT_EQ(Requests(sim),
              (std::vector<uint8_t>{CTLMSG_STOP, CTLMSG_MODSTATUS, CTLMSG_AMOUNT, CTLMSG_MODULE, CTLMSG_DELAYS,
                                    CTLMSG_PROBEFAULTS, CTLMSG_MODSTATUS, CTLMSG_MODPARAMS, CTLMSG_DISPENSE}));
    EXPECT_TRUE(ctl::IsProbeDone());
    EXPECT_EQ(sim.Delay(1), 9);
    // The two module status reads print nothing, so they have no line here.
    EXPECT_EQ(sOut, "Stopping dispense 0\r\nChecking amount for 0\r\nSending module 40\r\nSending delays\r"
                    "Probing faults\rSending mod params for dispense 1\r\nResponse 0\r\n"
                    "Starting dispense 1\r\nResponse 0\r\n");
}

TEST_F(statesm, ParametersCalibrationAndMonitorStarts)
{
    ASSERT_TRUE(bench.Settle());
    sim.ClearLog();
    const uint32_t anParam[CTL_PARAM_CNT] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    // The mask 0x42 has bits 1 and 6, so of the seven values just anParam[1] = 0x22 and anParam[6]
    // = 0x77 go out, each as four bytes with the lowest first.
    ctl::SetSlotParams(2, 0x42, anParam);
    ctl::StartCalDispense(2, 9, 0x0101, 1.0f, 2.5f);
    const uint8_t abGates[CTL_GATE_CNT] = {7, 6, 5, 4, 3};
    ctl::StartFMMonitor(11, 3, 0x20, 0x15, 1, abGates);
    stdoutcapture out;
    // Both slots have to show 4 in the same pass. Neither pour ends by itself within this wait.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(2) == 4 && ctl::GetSlotState(3) == 4; }, 2000));
    EXPECT_EQ(out.Take(), "Sending mod params for dispense 2\r\nResponse 0\r\n"
                          "Starting calibration dispense 2\r\nResponse 0\r\n"
                          "Starting FM monitor 3\r\nResponse 0\r\n");
    EXPECT_EQ(Requests(sim), (std::vector<uint8_t>{CTLMSG_MODPARAMS, CTLMSG_CALDISPENSE, CTLMSG_FMMONITOR}));
    EXPECT_EQ(sim.LastRequest(CTLMSG_MODPARAMS), (std::vector<uint8_t>{2, 0x42, 0, 0, 0x22, 0, 0, 0, 0x77, 0, 0, 0}));
    // Both floats are sent with the lowest byte first: 1.0 is 0x3F800000 and 2.5 is 0x40200000.
    EXPECT_EQ(sim.LastRequest(CTLMSG_CALDISPENSE),
              (std::vector<uint8_t>{9, 0x02, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0x40}));
    // Byte 1 joins slot 3 and flag 0x20 to 0x23. Byte 5 has the gate count 1 in its high half and
    // the low half of the argument 0x15, which is 5, below it. With a count of 1, one gate byte
    // follows.
    EXPECT_EQ(sim.LastRequest(CTLMSG_FMMONITOR), (std::vector<uint8_t>{11, 0x23, 0x00, 0, 0, 0x15, 7}));
    EXPECT_EQ(ctl::Model().aSlot[2].nParamPending, 0);
    // The monitor's amounts come with the status replies.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetDispensed(3) > 1.0f; }, 1000));
}

TEST_F(statesm, StopWaitsForThePendingStart)
{
    ASSERT_TRUE(bench.Settle());
    sim.ClearLog();
    // The stop is called while the start is still waiting to be sent. The start is not cancelled:
    // it goes out, then the stop, then the final amount is read.
    ctl::StartDispense(2, s_aiOne, 0, 0.0f, 1.0f);
    ctl::StopDispense(2);
    // The slot is at 2 from the start call on, so 0 cannot be seen before the whole sequence is
    // over.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(2) == 0; }, 2000));
    EXPECT_EQ(Requests(sim), (std::vector<uint8_t>{CTLMSG_DISPENSE, CTLMSG_STOP, CTLMSG_AMOUNT}));
}

TEST_F(statesm, StopForAnIdleSlotIsDropped)
{
    ASSERT_TRUE(bench.Settle());
    sim.ClearLog();
    stdoutcapture out;
    ctl::StopDispense(3);
    // Long enough for about three status polls, so the loop has had its chances to send a stop.
    bench.Run(300);
    EXPECT_EQ(out.Take().find("Stopping dispense"), std::string::npos);
    EXPECT_TRUE(Requests(sim).empty());
    // The request is cleared as well; left standing, it would hit the next pour of this slot.
    EXPECT_EQ(ctl::Model().aSlot[3].nStop, 0);
}

TEST_F(statesm, StartReplies)
{
    ASSERT_TRUE(bench.Settle());
    struct replycase {
        uint8_t nCode;
        std::vector<int32_t> vStates; // what GetSlotState returns once the reply is in
    };
    // Codes 4, 6 and 9 give -2, -3 and -1, and reading a negative state sets it back to 0. Code 5
    // is different: the slot reads 5 once and then 4, as if running.
    const replycase aCase[] = {{4, {-2, 0}}, {6, {-3, 0}}, {9, {-1, 0}}, {5, {5, 4}}};
    for (const replycase& c : aCase) {
        sim.InjectFault(SIMFAULT_REFUSE, 1, c.nCode);
        ctl::StartDispense(1, s_aiOne, 0, 0.0f, 1.0f);
        // The slot's kind goes back to none when its start has been answered. Waiting on
        // GetSlotState instead would use up the result that is checked below.
        ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().aSlot[1].nKind == CTLOP_NONE; }, 1000));
        bench.Run(5);
        for (int32_t iState : c.vStates) {
            EXPECT_EQ(ctl::GetSlotState(1), iState) << unsigned(c.nCode);
        }
        EXPECT_FALSE(sim.Slot(1).bActive);
        // After code 5 the slot stays at 4 with no pour on the boards to end it, so the state is
        // put back by hand.
        ctl::Model().aSlot[1].iState = 0;
    }
}

TEST_F(statesm, TryAgainSendsTheSameStart)
{
    ASSERT_TRUE(bench.Settle());
    // One refusal with code 1, which asks for another try instead of ending the start.
    sim.InjectFault(SIMFAULT_REFUSE, 1, 1);
    ctl::StartDispense(0, s_aiOne, 0x20, 5.0f, 1.0f);
    ASSERT_TRUE(bench.RunUntil([&] { return sim.Received(CTLMSG_DISPENSE) == 1; }, 1000));
    // Copied before the second try replaces it as the last request.
    std::vector<uint8_t> vFirst = sim.LastRequest(CTLMSG_DISPENSE);
    statetrace trace;
    ASSERT_TRUE(Trace(
        trace, [] { return ctl::Model().aSlot[0].iState == 4; }, 1000));
    EXPECT_EQ(sim.Received(CTLMSG_DISPENSE), 2u);
    EXPECT_EQ(sim.LastRequest(CTLMSG_DISPENSE), vFirst);
    // The retry belongs to the normal loop and must not look like a lost link.
    EXPECT_FALSE(trace.Recovered());
    // The amount report that the refusal turned off is wanted again.
    EXPECT_EQ(ctl::Model().aSlot[0].nAmountReport, 1);
}

TEST_F(statesm, FlowCheck)
{
    struct flowcase {
        const char* szName;
        float fCal;
        uint32_t nFlags;
        float fRatio;
        bool bStatusAmounts;
        bool bStopFlow;
        uint8_t nFlag;
        uint8_t nWireFlow; // 0x20 in the wire flags
    };
    // Flag 0x10 asks for the flow check and 0x08 brings in the ratio, so 0x18 uses both. A
    // calibration or ratio of zero switches the check off: bit 0x20 stays out of the wire flags
    // and a stopped flow raises nothing.
    const flowcase aCase[] = {
        {"flowing", 1.0f, 0x10, 1.0f, true, false, 0, 0x20},
        {"stopped", 1.0f, 0x10, 1.0f, true, true, 1, 0x20},
        {"stopped, amounts asked for", 1.0f, 0x10, 1.0f, false, true, 1, 0x20},
        {"stopped, ratio scaled", 1.0f, 0x18, 3.0f, true, true, 1, 0x20},
        {"flow check not asked", 1.0f, 0x00, 1.0f, true, true, 0, 0},
        {"zero calibration", 0.0f, 0x10, 1.0f, true, true, 0, 0},
        {"zero ratio", 1.0f, 0x18, 0.0f, true, true, 0, 0},
    };
    ASSERT_TRUE(bench.Settle());
    for (const flowcase& c : aCase) {
        ctlmodule mod = Volwm(5, c.fCal);
        ctl::SetModule(5, &mod);
        sim.SetStatusAmounts(c.bStatusAmounts);
        sim.SetFlowStopped(false);
        // The changed module has to reach the boards before the pour starts.
        ASSERT_TRUE(bench.Settle()) << c.szName;
        ctl::StartDispense(0, s_aiOne, c.nFlags, 0.0f, c.fRatio);
        ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 4; }, 500)) << c.szName;
        EXPECT_EQ(sim.LastRequest(CTLMSG_DISPENSE)[8] & 0x20, c.nWireFlow) << c.szName;
        // With the flow running, 1.5 seconds must pass without a flag. The stop comes after that,
        // so the flag is tied to the stop and not to the start of the pour.
        bench.Run(1500);
        EXPECT_EQ(ctl::GetSlotFlag(0), 0) << c.szName;
        sim.SetFlowStopped(c.bStopFlow);
        // Holds the count before the 2.5 seconds, and after them the difference.
        unsigned uAsked = sim.Received(CTLMSG_AMOUNT);
        bench.Run(2500);
        EXPECT_EQ(ctl::GetSlotFlag(0), c.nFlag) << c.szName;
        // Without amounts in the status replies they are asked for once a second.
        uAsked = sim.Received(CTLMSG_AMOUNT) - uAsked;
        if (c.bStatusAmounts || !c.nWireFlow) {
            EXPECT_EQ(uAsked, 0u) << c.szName;
        } else {
            // Once a second in 2.5 seconds is two or three requests, depending on where the first
            // one falls.
            EXPECT_GE(uAsked, 2u) << c.szName;
            EXPECT_LE(uAsked, 3u) << c.szName;
        }
        // The amount is 0, so the pour has to be stopped before the next case can use slot 0.
        ctl::StopDispense(0);
        ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 0; }, 1000)) << c.szName;
    }
}

TEST_F(statesm, ArmedMonitorStartsBeforeTheDispense)
{
    ASSERT_TRUE(bench.Settle());
    sim.ClearLog();
    const uint8_t abGates[CTL_GATE_CNT] = {1, 2, 3, 4, 5};
    ctl::ArmFMMonitor(0, 12, 3, 0, 2, 3, abGates);
    // Arming by itself sends nothing; the monitor waits for the start of slot 0.
    bench.Run(300);
    EXPECT_EQ(sim.Received(CTLMSG_FMMONITOR), 0u);
    ctl::StartDispense(0, s_aiOne, 0, 0.0f, 1.0f);
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 4; }, 1000));
    EXPECT_EQ(Requests(sim), (std::vector<uint8_t>{CTLMSG_FMMONITOR, CTLMSG_DISPENSE}));
    EXPECT_TRUE(sim.Slot(3).bActive);
    // 0x32 is the gate count 3 in the high half and the value 2 in the low half. Three gate bytes
    // follow out of the five passed in.
    EXPECT_EQ(sim.LastRequest(CTLMSG_FMMONITOR), (std::vector<uint8_t>{12, 3, 0, 0, 0, 0x32, 1, 2, 3}));
    // The dispense ending stops the monitor with it.
    ctl::StopDispense(0);
    ASSERT_TRUE(bench.RunUntil([&] { return !sim.Slot(3).bActive; }, 2000));
}

// The boards count a calibration pour and the flow meter watching it; the
// link reads each slot's count once it ended.
TEST_F(statesm, CalibrationPourAndArmedMonitorReportTheirCounts)
{
    ASSERT_TRUE(bench.Settle());
    sim.SetCounts(0, 1200.0f);
    sim.SetCounts(3, 9.0f);
    const uint8_t abGate[1] = {1};
    ctl::ArmFMMonitor(0, 12, 3, 0, 1, 1, abGate);
    ctl::StartCalDispense(0, 5, 0, 0.0f, 0.0f);
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 4; }, 1000));
    // Taken when the link sees the pour running, which is a little after the boards began it. The
    // 100 ms taken off the dose time below allow for that.
    const uint32_t uStart = bench.Clock().Now();
    // The monitor has no stop of its own here: it ends with the pour it was armed for.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 0 && ctl::GetSlotState(3) == 0; }, 5000));
    // The default dose, as no time was given.
    EXPECT_GE(bench.Clock().Now() - uStart, CTLSIM_DEFAULT_DOSE_MS - 100);
    EXPECT_FLOAT_EQ(ctl::GetDispensed(0), 1200.0f);
    EXPECT_FLOAT_EQ(ctl::GetDispensed(3), 9.0f);
    // A timed one runs its seconds.
    ctl::StartCalDispense(0, 5, 0, 0.5f, 0.0f);
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 4; }, 1000));
    const uint32_t uTimed = bench.Clock().Now();
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 0; }, 5000));
    // Half a second of pour, plus the time until a poll shows the end and the count is read.
    EXPECT_LT(bench.Clock().Now() - uTimed, 1000u);
}

TEST_F(statesm, FreedModulesAreAcceptedAndUnknownTypesStayInvalid)
{
    ASSERT_TRUE(bench.Settle());
    // Module 10 takes solenoid 7 from module 7, which goes to the boards as NONE.
    ctlmodule fcv = ctl::GetModule(10);
    // Solenoid 7 now belongs to module 10. A solenoid has one owner, so module 7 loses its type
    // and has to be sent again too.
    fcv.nSolA = 7;
    ctl::SetModule(10, &fcv);
    ASSERT_TRUE(bench.Settle());
    EXPECT_EQ(sim.ModuleConfig(7), (std::vector<uint8_t>{MODTYPE::NONE, 7, 0x00}));
    EXPECT_EQ(ctl::GetModule(7).nStatus, 0u);
    EXPECT_EQ(ctl::GetModule(10).nStatus, 0u);
    EXPECT_EQ(ctl::GetStatus(), 0u);

    ctlmodule unknown = {};
    // The type number is sent as it is, with no further data. The machine still settles, but the
    // module stays at status 255 and the overall status becomes 1.
    unknown.nType = 6;
    unknown.nSolA = 30;
    ctl::SetModule(30, &unknown);
    ASSERT_TRUE(bench.Settle());
    EXPECT_EQ(sim.ModuleConfig(30), (std::vector<uint8_t>{6, 30, 0x00}));
    EXPECT_EQ(ctl::GetModule(30).nStatus, 255u);
    EXPECT_EQ(ctl::GetStatus(), 1u);
}

TEST(ctlsimrequests, MalformedRequestsAreRefused)
{
    struct requestcase {
        const char* szName;
        uint8_t nType;
        std::vector<uint8_t> vPayload;
        std::vector<uint8_t> vReply;
    };
    // The one byte of the reply is 0 for accepted and 2 for refused. Parameter mask 0x05 names two
    // values, so four bytes and two times four more are needed; mask 0x80 names an eighth value,
    // but there are seven. A monitor's 0x33 announces three gate bytes, and 0x63 six, one more
    // than the five there can be.
    const requestcase aCase[] = {
        {"module NONE", CTLMSG_MODULE, {0, 7, 0x00}, {0}},
        {"module FCV", CTLMSG_MODULE, {1, 7, 0x01, 7}, {0}},
        {"module FCV too long", CTLMSG_MODULE, {1, 7, 0x01, 7, 0}, {2}},
        {"module VOLSM with the VOLWM code", CTLMSG_MODULE, {3, 7, 0x11, 7, 8, 0, 0, 0x80, 0x3F}, {2}},
        {"module 64", CTLMSG_MODULE, {1, 64, 0x01, 7}, {2}},
        {"unknown module type", CTLMSG_MODULE, {5, 7, 0x00}, {2}},
        {"delays short", CTLMSG_DELAYS, std::vector<uint8_t>(22, 0), {2}},
        {"delays", CTLMSG_DELAYS, std::vector<uint8_t>(24, 0), {0}},
        {"parameters", CTLMSG_MODPARAMS, {1, 0x05, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, {0}},
        {"parameters one short", CTLMSG_MODPARAMS, {1, 0x05, 0, 0, 1, 0, 0, 0}, {2}},
        {"parameters bit 7", CTLMSG_MODPARAMS, {1, 0x80, 0, 0, 1, 0, 0, 0}, {2}},
        {"dispense short", CTLMSG_DISPENSE, std::vector<uint8_t>(19, 0), {2}},
        {"calibration dispense long", CTLMSG_CALDISPENSE, std::vector<uint8_t>(11, 0), {2}},
        {"monitor with a missing gate byte", CTLMSG_FMMONITOR, {4, 1, 0, 0, 0, 0x33, 9, 9}, {2}},
        {"monitor with six gates", CTLMSG_FMMONITOR, {4, 1, 0, 0, 0, 0x63, 1, 2, 3, 4, 5, 6}, {2}},
        {"monitor", CTLMSG_FMMONITOR, {4, 1, 0, 0, 0, 0x33, 9, 9, 9}, {0}},
    };
    ctlsim sim;
    ASSERT_TRUE(sim.Open());
    // The simulator is stepped by this same thread, so a read that blocked would wait forever for
    // a reply nobody produces. O_NOCTTY keeps the terminal from becoming the controlling one of
    // the test.
    int fdPort = open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fdPort, 0);
    // One parser serves all cases, so it has to be ready for the next frame after each reply.
    comm::commrx rx(false);
    uint8_t nSeq = 0;
    for (const requestcase& c : aCase) {
        uint8_t abFrame[COMM_MAX_FRAME];
        // Raised for each request, so the echoed number shows that the reply belongs to this case
        // and not to the one before.
        ++nSeq;
        uint16_t uLen =
            comm::BuildFrame(c.nType, nSeq, c.vPayload.data(), static_cast<uint8_t>(c.vPayload.size()), abFrame);
        ASSERT_EQ(write(fdPort, abFrame, uLen), uLen);
        comm::commframe frame = {};
        bool bGot = WaitFor(
            [&] {
                sim.Step();
                uint8_t nByte;
                while (read(fdPort, &nByte, 1) == 1) {
                    // The time given is 0 here and in Parse, so no time passes for the parser
                    // between the bytes.
                    rx.Store(nByte, 0);
                }
                // Parse moves on by one step per call and may need several before a frame is
                // complete. The limit keeps a pass from looping without end.
                for (int i = 0; i < 8; ++i) {
                    if (rx.Parse(0, frame) == comm::commrx::STEP_FRAME) {
                        return true;
                    }
                }
                return false;
            },
            2000);
        ASSERT_TRUE(bGot) << c.szName;
        EXPECT_EQ(frame.nType, c.nType) << c.szName;
        EXPECT_EQ(frame.nSeq, nSeq) << c.szName;
        EXPECT_EQ(std::vector<uint8_t>(frame.abPayload, frame.abPayload + frame.nLen), c.vReply) << c.szName;
    }
    close(fdPort);
}

TEST_F(statesm, SoldOutModuleIsRead)
{
    ASSERT_TRUE(bench.Settle());
    sim.SetSoldOut(3, true);
    // Nobody asks for this read: the loop has to find out by itself that the module status
    // changed.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetModuleStatus(3) == 1; }, 1000));
    EXPECT_EQ(ctl::GetModuleStatus(4), 0);
}

TEST_F(statesm, CorruptedRepliesAreRecovered)
{
    ASSERT_TRUE(bench.Settle());
    const ctlsimfault aFault[] = {SIMFAULT_BADCRC, SIMFAULT_BADHEADER, SIMFAULT_NOISE, SIMFAULT_WRONGSEQ};
    for (ctlsimfault eFault : aFault) {
        // Two bad replies in a row are fewer than the three repeats of a request, so even a single
        // exchange can get over them.
        sim.InjectFault(eFault, 2);
        ctl::StartDispense(0, s_aiOne, 0x20, 4.0f, 1.0f);
        bool bLeftIdle = false;
        ASSERT_TRUE(bench.RunUntil(
            [&] {
                // Kept once set, so a short departure from the idle loop is caught even if it is
                // over when the pour ends.
                bLeftIdle = bLeftIdle || !CtlIdle();
                // The slot is at 2 from the start call on, so an amount of 4.0 left by the case
                // before cannot end the wait.
                return ctl::GetSlotState(0) == 0 && ctl::GetDispensed(0) == 4.0f;
            },
            4000))
            << unsigned(eFault);
        EXPECT_FALSE(bLeftIdle) << unsigned(eFault);
    }
    EXPECT_GT(sim.Received(CTLMSG_REPEAT), 0u);
}

TEST_F(statesm, ControllerResetIsConfiguredAgain)
{
    ASSERT_TRUE(bench.Settle());
    ctl::StartDispense(0, s_aiOne, 0, 0.0f, 1.0f);
    ASSERT_TRUE(bench.RunUntil([] { return ctl::GetSlotState(0) == 4; }, 500));
    stdoutcapture out;
    sim.Reset();
    // One bit per module: all ones means that all 64 are due again. The running pour is dropped in
    // the same go and slot 0 reads 0.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().uModuleSend == ~uint64_t(0); }, 500));
    EXPECT_EQ(ctl::GetSlotState(0), 0);
    ASSERT_TRUE(bench.Settle());
    EXPECT_NE(out.Take().find("System was reset\r"), std::string::npos);
    // Modules are numbered 0 to 63, so this is the last one.
    EXPECT_FALSE(sim.ModuleConfig(63).empty());
    EXPECT_TRUE(sim.HasDelays());
    EXPECT_EQ(ctl::GetStatus(), 0u);
}

TEST_F(statesm, SilentControllerRecovers)
{
    ASSERT_TRUE(bench.Settle());
    sim.InjectFault(SIMFAULT_SILENT, CTLSIM_ALWAYS);
    // A loss in the idle loop first takes the states from 60 up, which try to go on with the model
    // as it is.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().nState >= 60; }, 2000));
    EXPECT_EQ(ctl::GetStatus(), 3u);
    // Hello after a second, again, then the full restart path.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().nState >= 50 && ctl::Model().nState < 60; }, 6000));
    bench.Run(3000);
    // With no reply at all the machine keeps trying and must not fall back to idle.
    EXPECT_FALSE(CtlIdle());
    sim.ClearFaults();
    // The silence may end in the middle of a pause or of a hello's repeats, so settling gets more
    // time than usual.
    ASSERT_TRUE(bench.Settle(8000));
    EXPECT_EQ(ctl::GetStatus(), 0u);
}

// The boards fall silent while the line picks up a stray byte every 50 ms:
// the requests still time out, and the recovery runs and shows.
TEST_F(statesm, StrayBytesOnASilentLineLeadToRecovery)
{
    ASSERT_TRUE(bench.Settle());
    sim.InjectFault(SIMFAULT_SILENT, CTLSIM_ALWAYS);
    sim.SetTrickle(50);
    uint32_t uStart = bench.Clock().Now();
    ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().nState >= ctl::ST_RESTART; }, 3000));
    // Up to 100 ms until the next poll and four reply times of 250 ms make about 1100 ms. Stray
    // bytes may delay a timeout a little, but not restart it again and again.
    EXPECT_LE(bench.Clock().Now() - uStart, 1500u);
    EXPECT_EQ(ctl::GetStatus(), 3u);
    // The hellos of the recovery go out and time out the same way.
    unsigned uHellos = sim.Received(CTLMSG_HELLO);
    // Covers the one second pause and the hello after it, wherever in the recovery the count was
    // taken.
    bench.Run(2500);
    EXPECT_GT(sim.Received(CTLMSG_HELLO), uHellos);
    EXPECT_EQ(ctl::GetStatus(), 3u);
    sim.SetTrickle(0);
    sim.ClearFaults();
    ASSERT_TRUE(bench.Settle(8000));
    EXPECT_EQ(ctl::GetStatus(), 0u);
}

// Stray bytes on a silent line, lone start bytes among them or nothing
// else, hold no reply in progress: the status poll is repeated at the
// normal times and fails after its third repeat, long before its deadline.
TEST_F(statesm, StrayStartBytesDoNotHoldTheRepeats)
{
    ASSERT_TRUE(bench.Settle());
    for (bool bStartsOnly : {false, true}) {
        SCOPED_TRACE(bStartsOnly ? "start bytes" : "mixed bytes");
        // Starts with no exchange under way, so the first entry in the cleared log is the status
        // poll itself.
        ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().nState == ctl::ST_IDLE && comm::IsIdle(); }, 500));
        sim.InjectFault(SIMFAULT_SILENT, CTLSIM_ALWAYS);
        sim.SetTrickle(50, bStartsOnly);
        sim.ClearLog();
        std::vector<uint32_t> vSent;
        uint32_t uStart = bench.Clock().Now();
        ASSERT_TRUE(bench.RunUntil(
            [&] {
                // Gives every new log entry the time of the pass in which it was seen, so vSent
                // and the log have the same indices.
                for (size_t u = vSent.size(); u < sim.Log().size(); ++u) {
                    vSent.push_back(bench.Clock().Now());
                }
                return ctl::Model().nState >= ctl::ST_RESUME;
            },
            3000));
        // The request and its three repeats, each after the reply time and
        // at most one inter-byte time more.
        const std::vector<uint8_t> vLadder = {CTLMSG_STATUS, COMM_TYPE_REPEAT, COMM_TYPE_REPEAT, COMM_TYPE_REPEAT};
        ASSERT_EQ(sim.Log(), vLadder);
        for (size_t u = 1; u < vSent.size(); ++u) {
            EXPECT_GE(vSent[u] - vSent[u - 1], COMM_REPLY_MS);
            EXPECT_LT(vSent[u] - vSent[u - 1], COMM_REPLY_MS + COMM_INTERBYTE_MS);
        }
        // Four reply times end the exchange; running into the deadline of the whole exchange would
        // take far longer.
        EXPECT_LT(bench.Clock().Now() - uStart, COMM_EXCHANGE_MS / 2);
        sim.SetTrickle(0);
        sim.ClearFaults();
        ASSERT_TRUE(bench.Settle(8000));
    }
}

// A pour dropped by a reset of the boards reaches the slot's callback with
// the slot back at 0.
TEST_F(statesm, PourDroppedByAControllerResetIsReported)
{
    ASSERT_TRUE(bench.Settle());
    struct seen {
        std::vector<int32_t> vStates;
    } record;
    ctl::SetCallback(0, 0, &record, [](void* pContext, uint8_t nBits) {
        // Bit 0 reports a change without saying which, so the callback looks up the slot's state
        // at the moment it is called.
        if (nBits & 0x01) {
            static_cast<seen*>(pContext)->vStates.push_back(ctl::Model().aSlot[0].iState);
        }
    });
    ctl::StartDispense(0, s_aiOne, CTLFLAG_AMOUNT_REPORT, 0.0f, 1.0f);
    ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().aSlot[0].iState == 4; }, 500));
    // Waits until the callback has reported the running pour. The 0 checked at the end must then
    // come from a later call, the one after the reset.
    ASSERT_TRUE(bench.RunUntil([&] { return !record.vStates.empty() && record.vStates.back() == 4; }, 500));
    sim.Reset();
    ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().uModuleSend == ~uint64_t(0); }, 500));
    ASSERT_TRUE(bench.Settle());
    ASSERT_FALSE(record.vStates.empty());
    EXPECT_EQ(record.vStates.back(), 0);
    EXPECT_EQ(ctl::Model().aSlot[0].iState, 0);
}

// Hello may be answered without a payload. After a reset seen in the idle
// loop its reply is read as a status word: too short, so the full restart
// runs, and the boards are configured again.
TEST_F(statesm, EmptyHelloReplyAfterAResetRestarts)
{
    ASSERT_TRUE(bench.Settle());
    sim.SetEmptyHello(true);
    // Start-up has already sent every module once, so the check below uses the difference.
    unsigned uModules = sim.Received(CTLMSG_MODULE);
    stdoutcapture out;
    sim.Reset();
    statetrace trace;
    // The link still looks settled until the reset is noticed, so the trace must show a recovery
    // first.
    ASSERT_TRUE(Trace(
        trace, [&] { return trace.Recovered() && CtlSettled(); }, 8000));
    // This goes straight to the full restart: the states that resume with the model kept do not
    // appear.
    const std::vector<uint16_t> vPath = {ctl::ST_RESTART, ctl::ST_RESTART_WAIT, ctl::ST_RESTART_HELLO, ctl::ST_HELLO};
    EXPECT_EQ(trace.RecoveryPath(), vPath);
    size_t uFirst = trace.FirstRecovery();
    // Guards the index below, which would wrap around if the recovery were the first state seen.
    ASSERT_GE(uFirst, 1u);
    // This is the state that takes the hello's reply as a status word, so the restart came from
    // there and not from a timeout.
    EXPECT_EQ(trace.vStates[uFirst - 1], ctl::ST_READY_REPLY);
    std::string sOut = out.Take();
    EXPECT_NE(sOut.find("System was reset\r"), std::string::npos);
    EXPECT_NE(sOut.find("Success!\r"), std::string::npos);
    EXPECT_NE(sOut.find("System ready\r"), std::string::npos);
    EXPECT_EQ(sim.Received(CTLMSG_MODULE) - uModules, CTL_NUM_MODULES);
    EXPECT_EQ(ctl::GetStatus(), 0u);
}

// The same empty reply at start-up is all the hello needs.
TEST_F(statesm, EmptyHelloReplyAtStartUpIsEnough)
{
    sim.SetEmptyHello(true);
    ctl::Init();
    statetrace trace;
    ASSERT_TRUE(Trace(trace, CtlSettled, 5000));
    EXPECT_FALSE(trace.Recovered());
    EXPECT_EQ(ctl::GetStatus(), 0u);
}

TEST_F(statesm, PortThatTakesNothingRecovers)
{
    ASSERT_TRUE(bench.Settle());
    logcapture log;
    bench.FailWrites(true);
    // Four seconds hold several failed requests and hellos, yet the failure may be logged just
    // once.
    bench.Run(4000);
    EXPECT_GE(ctl::Model().nState, 50);
    EXPECT_EQ(ctl::GetStatus(), 3u);
    size_t uLogged = 0;
    for (const std::string& sLine : log.Lines()) {
        // The comparison counts as 1 or 0, so this adds up the matching lines.
        uLogged += sLine.find("comm: serial write failed") != std::string::npos;
    }
    EXPECT_EQ(uLogged, 1u);
    bench.FailWrites(false);
    ASSERT_TRUE(bench.Settle(8000));
    EXPECT_EQ(ctl::GetStatus(), 0u);
}

TEST_F(statesm, BriefSilenceResumesWithTheModelKept)
{
    ASSERT_TRUE(bench.Settle());
    // The status and its three repeats are lost, the hello a second later is answered.
    sim.InjectFault(SIMFAULT_SILENT, 4);
    unsigned uModules = sim.Received(CTLMSG_MODULE);
    // State 62 is where the hello of the short recovery is answered, so the link did leave the
    // idle loop.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().nState == 62; }, 3000));
    ASSERT_TRUE(bench.RunUntil([] { return CtlIdle(); }, 1000));
    // Gives a module sent by mistake the time to show up in the count.
    bench.Run(500);
    EXPECT_EQ(sim.Received(CTLMSG_MODULE), uModules);
    EXPECT_EQ(ctl::GetStatus(), 0u);
}

TEST_F(statesm, RecoveryPaths)
{
    struct recoverycase {
        const char* szName;
        bool bStartUp;  // lost at start-up (the system information), else in the idle loop
        unsigned uLost; // requests and repeat requests that go unanswered
        std::vector<uint16_t> vPath;
        bool bModelReset;
    };
    // Losses come in fours: a request and its three repeats. With 12 lost in the idle loop, these
    // are the status and the hellos of 62 and 63, so the restart begins at 50 and its hello in 52
    // is answered. With 16 that hello is lost too, and 53 sends the next.
    const recoverycase aCase[] = {
        {"idle, hello answered", false, 4, {60, 61, 62, 10}, false},
        {"idle, second hello answered", false, 8, {60, 61, 62, 63, 10}, false},
        {"idle, both hellos lost", false, 12, {60, 61, 62, 63, 50, 51, 52, 0}, true},
        {"idle, then the restart's first hello lost", false, 16, {60, 61, 62, 63, 50, 51, 52, 53, 0}, true},
        {"start-up, hello answered", true, 4, {50, 51, 52, 0}, true},
        {"start-up, second hello answered", true, 8, {50, 51, 52, 53, 0}, true},
        {"start-up, both hellos lost", true, 12, {50, 51, 52, 53, 50, 51, 52, 0}, true},
    };
    for (const recoverycase& c : aCase) {
        if (c.bStartUp) {
            ctl::Init();
            // State 5 is reached before the system information has been answered, so the injected
            // silence hits that request.
            ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().nState == 5; }, 3000)) << c.szName;
        } else {
            ASSERT_TRUE(bench.Settle()) << c.szName;
        }
        unsigned uModules = sim.Received(CTLMSG_MODULE);
        // The exact number matters: the first request after these is answered and decides where
        // the path ends.
        sim.InjectFault(SIMFAULT_SILENT, c.uLost);
        statetrace trace;
        // In the idle cases the link is settled on the first pass, so the recovery has to be seen
        // before settling counts.
        ASSERT_TRUE(Trace(
            trace, [&] { return trace.Recovered() && CtlSettled(); }, 15000))
            << c.szName;
        EXPECT_EQ(trace.RecoveryPath(), c.vPath) << c.szName;
        EXPECT_TRUE(trace.bStatusWhileRecovering) << c.szName;
        // Every hello of the recovery goes out a second after the failure.
        for (uint32_t uPause : trace.Pauses()) {
            // States 51 and 61 are measured. The second hello of 53 or 63 follows the first
            // without such a pause.
            EXPECT_GE(uPause, 1000u) << c.szName;
            EXPECT_LE(uPause, 1002u) << c.szName;
        }
        // A model reset sends every module again; a kept model sends none.
        EXPECT_EQ(sim.Received(CTLMSG_MODULE) - uModules, c.bModelReset ? CTL_NUM_MODULES : 0u) << c.szName;
    }
}

TEST_F(statesm, FailedRequestIsSentAgainAfterRecovery)
{
    struct failcase {
        const char* szName;
        uint8_t nType;
        uint16_t nWaitState; // the state that takes its reply
        std::function<void()> fnSetUp;
        std::function<bool()> fnDone;
    };
    const uint32_t anParam[CTL_PARAM_CNT] = {1, 2, 3, 4, 5, 6, 7};
    // Each case pairs a request with the state that waits for its reply. Most end conditions look
    // at the simulator as well, so a model that merely believes the request was done does not
    // pass.
    const failcase aCase[] = {
        {"final amount", CTLMSG_AMOUNT, 13, [] { ctl::StartDispense(0, s_aiOne, 0, 1.0f, 1.0f); },
         [] { return ctl::Model().aSlot[0].iState == 0 && ctl::GetDispensed(0) == 1.0f; }},
        {"module", CTLMSG_MODULE, 14,
         [] {
             ctlmodule mod = Volwm(40, 2.0f);
             ctl::SetModule(40, &mod);
         },
         [&] { return ctl::GetModule(40).nStatus == 0 && sim.ModuleConfig(40)[0] == MODTYPE::VOLWM; }},
        {"delays", CTLMSG_DELAYS, 15, [] { ctl::SetDelay(1, 9); }, [&] { return sim.Delay(1) == 9; }},
        {"parameters", CTLMSG_MODPARAMS, 26, [&] { ctl::SetSlotParams(1, 0x01, anParam); },
         [] { return ctl::Model().aSlot[1].nParamPending == 0; }},
        {"dispense", CTLMSG_DISPENSE, 20, [] { ctl::StartDispense(1, s_aiOne, 0, 0.0f, 1.0f); },
         [&] { return ctl::Model().aSlot[1].iState == 4 && sim.Slot(1).bActive; }},
        {"stop", CTLMSG_STOP, 23,
         [&] {
             ctl::StartDispense(2, s_aiOne, 0, 0.0f, 1.0f);
             // A failed ASSERT in here leaves this lambda but not the test, and it requires the
             // lambda to return nothing.
             ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().aSlot[2].iState == 4; }, 500));
             ctl::StopDispense(2);
         },
         [&] { return ctl::Model().aSlot[2].iState == 0 && !sim.Slot(2).bActive; }},
    };
    for (const failcase& c : aCase) {
        ASSERT_TRUE(bench.Settle()) << c.szName;
        c.fnSetUp();
        // The request is out; the boards never see it nor its repeats.
        ASSERT_TRUE(bench.RunUntil([&] { return ctl::Model().nState == c.nWaitState; }, 1000)) << c.szName;
        sim.InjectFault(SIMFAULT_SILENT, 4);
        // The simulator has not read the request yet, so the 2 added below are the lost one and
        // the one sent after the recovery.
        unsigned uSent = sim.Received(c.nType);
        unsigned uModules = sim.Received(CTLMSG_MODULE);
        statetrace trace;
        ASSERT_TRUE(Trace(
            trace, [&] { return trace.Recovered() && CtlSettled() && c.fnDone(); }, 5000))
            << c.szName;
        EXPECT_EQ(trace.RecoveryPath(), (std::vector<uint16_t>{60, 61, 62, 10})) << c.szName;
        EXPECT_EQ(sim.Received(c.nType), uSent + 2) << c.szName;
        // The model is kept, so no module is sent but the one under test, which is counted twice
        // for the same reason as above.
        EXPECT_EQ(sim.Received(CTLMSG_MODULE) - uModules, c.nType == CTLMSG_MODULE ? 2u : 0u) << c.szName;
    }
}

TEST_F(statesm, StatusIsPolledEvery100msWhileIdleAndWhileProbing)
{
    ASSERT_TRUE(bench.Settle());
    sim.ClearLog();
    bench.Run(1000);
    EXPECT_TRUE(Requests(sim).empty());
    // Ten polls fit into the second; one more or less depends on where the run begins between two
    // polls.
    EXPECT_GE(sim.Log().size(), 9u);
    EXPECT_LE(sim.Log().size(), 11u);

    sim.SetProbeMs(1000);
    ctl::RequestFaultProbe();
    // In state 18 the probe has been accepted and is running.
    ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().nState == 18; }, 500));
    // What the probe finds is in the module status block once it is done.
    sim.SetSoldOut(3, true);
    sim.ClearLog();
    uint32_t uStart = bench.Clock().Now();
    ASSERT_TRUE(bench.RunUntil(ctl::IsProbeDone, 2000));
    // The clock is read shortly after the probe began, which the 10 ms allow for.
    EXPECT_GE(bench.Clock().Now() - uStart, 990u);
    EXPECT_EQ(ctl::GetModuleStatus(3), 1);
    // Polled while the probe runs, then the module status is read.
    std::vector<uint8_t> vLog = sim.Log();
    ASSERT_FALSE(vLog.empty());
    EXPECT_EQ(vLog.back(), CTLMSG_MODSTATUS);
    EXPECT_EQ(Requests(sim), (std::vector<uint8_t>{CTLMSG_MODSTATUS}));
    // The closing module status read is taken off, which leaves the polls.
    EXPECT_GE(vLog.size() - 1, 10u);
    EXPECT_LE(vLog.size() - 1, 12u);
}

TEST_F(statesm, FaultProbeWaitsUntilNoSlotIsBusy)
{
    ASSERT_TRUE(bench.Settle());
    ctl::StartDispense(0, s_aiOne, 0, 0.0f, 1.0f);
    ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().aSlot[0].iState == 4; }, 500));
    ctl::RequestFaultProbe();
    // Several polls go by with the slot busy; the probe stays requested and is not dropped.
    bench.Run(500);
    EXPECT_EQ(sim.Received(CTLMSG_PROBEFAULTS), 0u);
    EXPECT_FALSE(ctl::IsProbeDone());
    ctl::StopDispense(0);
    // Stopping the pour is enough: the waiting request goes out without being made again.
    ASSERT_TRUE(bench.RunUntil(ctl::IsProbeDone, 1000));
    EXPECT_EQ(sim.Received(CTLMSG_PROBEFAULTS), 1u);
    EXPECT_EQ(ctl::GetSlotState(0), 0);
}

TEST_F(statesm, RefusedStartsWithAnArmedMonitor)
{
    struct refusecase {
        const char* szName;
        bool bRefuseDispense; // else the monitor's start is refused
        std::vector<uint8_t> vRequests;
        int32_t iMonitorState;
        int32_t iDispenseState;
    };
    const refusecase aCase[] = {
        // The monitor leaves the dispense's link mask, the dispense still starts.
        {"monitor refused", false, {CTLMSG_FMMONITOR, CTLMSG_DISPENSE}, -2, 4},
        // The running monitor is stopped with the refused dispense.
        {"dispense refused", true, {CTLMSG_FMMONITOR, CTLMSG_DISPENSE, CTLMSG_STOP, CTLMSG_AMOUNT}, 0, -2},
    };
    const uint8_t abGates[CTL_GATE_CNT] = {1, 2, 3, 4, 5};
    for (const refusecase& c : aCase) {
        ASSERT_TRUE(bench.Settle()) << c.szName;
        sim.ClearLog();
        ctl::ArmFMMonitor(0, 12, 3, 0, 2, 3, abGates);
        if (!c.bRefuseDispense) {
            // The fault hits the next start the simulator takes, whichever kind that is, and here
            // that is the monitor's.
            sim.InjectFault(SIMFAULT_REFUSE, 1, 4);
        }
        ctl::StartDispense(0, s_aiOne, 0, 0.0f, 1.0f);
        if (c.bRefuseDispense) {
            // By state 29 the monitor's start is past, so the refusal injected now meets the
            // dispense instead.
            ASSERT_TRUE(bench.RunUntil([] { return ctl::Model().nState == 29; }, 1000)) << c.szName;
            sim.InjectFault(SIMFAULT_REFUSE, 1, 4);
        }
        ASSERT_TRUE(bench.RunUntil(
            [&] {
                // Reads the model, because GetSlotState would set a negative state back to 0. Code
                // 4 gives the -2 expected here.
                return ctl::Model().aSlot[3].iState == c.iMonitorState &&
                       ctl::Model().aSlot[0].iState == c.iDispenseState && !sim.Slot(3).bActive && CtlSettled();
            },
            2000))
            << c.szName;
        EXPECT_EQ(Requests(sim), c.vRequests) << c.szName;
        // Whichever start was refused, the link between the two slots must be gone, or a later
        // stop would act on a monitor that no longer runs.
        EXPECT_EQ(ctl::Model().aSlot[0].nLinkMask, 0) << c.szName;
        EXPECT_EQ(ctl::Model().aSlot[3].nKind, CTLOP_NONE) << c.szName;
        EXPECT_EQ(sim.Slot(0).bActive, !c.bRefuseDispense) << c.szName;
        // Needed where the dispense is running; after a refusal the slot is already at rest.
        ctl::StopDispense(0);
        ASSERT_TRUE(bench.RunUntil(
            [&] {
                // The last status received must show no busy slot either, as it can lag behind the
                // simulator by a poll.
                return !sim.Slot(0).bActive && !(ctl::Model().nStatus & CTLSTAT_BUSY_MASK) &&
                       ctl::Model().aSlot[0].iState <= 0 && CtlSettled();
            },
            1000))
            << c.szName;
        // A refused start leaves a negative state until someone reads it through GetSlotState, so
        // both slots are cleared by hand for the next case.
        ctl::Model().aSlot[0].iState = 0;
        ctl::Model().aSlot[3].iState = 0;
    }
}

} // namespace
