/*
 * Runs the ctlsim program as a child process and drives the real link code against it over a
 * pseudo-terminal, in real time. The path of the terminal comes from the first line the child
 * prints. StartLink opens it and puts comm and ctl into their first state, and LoopUntil then
 * steps both until a condition holds. The link's state is global, so StartLink must come before
 * the first LoopUntil of a test. The last test needs no link: it looks at exit codes alone.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <poll.h>
#include <sys/wait.h>

#include "dispctllib/comm.h"
#include "dispctllib/ctl.h"
#include "dispctllib/statesm.h"
#include "linkbench.h"
#include "linux/linuxserial.h"
#include "testutil.h"

namespace {

// The main loop's shape: both link steps, then a wait on the port of up to 1 ms.
bool LoopUntil(const std::function<bool()>& fnDone, unsigned uMaxMs)
{
    return WaitFor(
        [&] {
            comm::DataSM();
            ctl::StateSM();
            struct pollfd pfd = {SerialGetFd(), POLLIN, 0};
            // The result is not looked at: a byte and a timeout both just end the wait.
            poll(&pfd, 1, 1);
            return fnDone();
        },
        uMaxMs);
}

// The link on the simulator's slave at 115200 baud, from its first state.
bool StartLink(const std::string& sPath)
{
    if (!SerialOpen(7, sPath.c_str(), 0)) {
        return false;
    }
    serialio io;
    // The interface is fetched after the port is open and must be filled in before comm::Init gets
    // it.
    SerialGetInterface(0, io);
    comm::Init(io);
    ctl::Init();
    return true;
}

TEST(ctlsimprocess, StartUpAndAWholeDispense)
{
    tempdir dir;
    childproc sim;
    // The value for --boards is a bit mask: 3 is bits 0 and 1, so board 2 is absent below.
    ASSERT_TRUE(sim.Start({ToolPath("ctlsim"), "--boards", "3", "--rate", "40", "--soldout", "9", "--fault",
                           "refuse:1:6", "--path-file", dir.File("pty")}));
    std::string sPath;
    ASSERT_TRUE(sim.ReadLine(sPath, 5000));
    ASSERT_TRUE(WaitFor([&] { return FileExists(dir.File("pty")); }, 5000));
    EXPECT_EQ(ReadFileBytes(dir.File("pty")), sPath + "\n");

    ASSERT_TRUE(StartLink(sPath));
    ASSERT_TRUE(LoopUntil(CtlSettled, 20000));
    EXPECT_TRUE(ctl::IsBoardPresent(0));
    EXPECT_TRUE(ctl::IsBoardPresent(1));
    EXPECT_FALSE(ctl::IsBoardPresent(2));
    EXPECT_EQ(ctl::GetStatus(), 0u);
    EXPECT_TRUE(LoopUntil([] { return ctl::GetModuleStatus(9) == 1; }, 2000));

    const int32_t aiList[CTL_MODLIST_CNT] = {2, 3, -1, -1, -1, -1, -1};
    // The first start is refused with the code asked for on the command line.
    ctl::StartDispense(0, aiList, 0x20, 8.0f, 1.0f);
    // Reads the model, because GetSlotState would clear the negative result: it returns -3 once,
    // then 0.
    ASSERT_TRUE(LoopUntil([] { return ctl::Model().aSlot[0].iState < 0; }, 5000));
    EXPECT_EQ(ctl::GetSlotState(0), -3);
    EXPECT_EQ(ctl::GetSlotState(0), 0);
    ctl::StartDispense(0, aiList, 0x20, 8.0f, 1.0f);
    ASSERT_TRUE(LoopUntil([] { return ctl::GetSlotState(0) == 4; }, 5000));
    ASSERT_TRUE(LoopUntil([] { return ctl::GetSlotState(0) == 0; }, 10000));
    EXPECT_FLOAT_EQ(ctl::GetDispensed(0), 8.0f);

    // The boards reset themselves: everything is sent again.
    sim.Signal(SIGUSR1);
    // The old configuration still counts as settled, so wait until all 64 module bits are due
    // before waiting for CtlSettled.
    ASSERT_TRUE(LoopUntil([] { return ctl::Model().uModuleSend == ~uint64_t(0); }, 5000));
    ASSERT_TRUE(LoopUntil(CtlSettled, 20000));

    sim.Signal(SIGTERM);
    int iStatus = sim.Wait(5000);
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
}

// A noisy line and a hello answered without payload: the link still starts.
TEST(ctlsimprocess, StartsOnANoisyLineWithAnEmptyHello)
{
    childproc sim;
    ASSERT_TRUE(sim.Start({ToolPath("ctlsim"), "--empty-hello", "--trickle", "20"}));
    std::string sPath;
    ASSERT_TRUE(sim.ReadLine(sPath, 5000));
    ASSERT_TRUE(StartLink(sPath));
    ASSERT_TRUE(LoopUntil(CtlSettled, 20000));
    EXPECT_EQ(ctl::GetStatus(), 0u);
    sim.Signal(SIGTERM);
    // A raw wait status of 0 means a normal exit with code 0.
    EXPECT_EQ(sim.Wait(5000), 0);
}

TEST(ctlsimprocess, RefusesBadOptions)
{
    // Unknown names, missing values and values out of range must all end the program with code 2.
    const std::vector<std::vector<std::string>> avArgs = {
        {"--fault", "sleepy"}, {"--fault", "silent:x"}, {"--boards"},       {"--rate", "-1"},
        {"--colour", "red"},   {"--trickle", "0"},      {"--trickle", "x"}, {"--stray-starts", "0"},
    };
    for (const std::vector<std::string>& vArgs : avArgs) {
        childproc sim;
        std::vector<std::string> vArgv = {ToolPath("ctlsim")};
        vArgv.insert(vArgv.end(), vArgs.begin(), vArgs.end());
        ASSERT_TRUE(sim.Start(vArgv));
        int iStatus = sim.Wait(5000);
        ASSERT_TRUE(WIFEXITED(iStatus)) << vArgs[0];
        EXPECT_EQ(WEXITSTATUS(iStatus), 2) << vArgs[0];
    }
}

} // namespace
