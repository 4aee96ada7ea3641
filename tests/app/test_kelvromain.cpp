#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../gfx/surfacepng.h"
#include "mainproc.h"
#include "runtime/hostenv.h"
#include "services/localconn.h"
#include "services/videoclient.h"
#include "testutil.h"

namespace {

// Generous: the sanitizer build and a busy machine slow start-up down.
constexpr unsigned START_TIMEOUT_MS = 20000;
constexpr unsigned EXIT_TIMEOUT_MS = 10000;
// An idle run uses less than 1 / this of a core (a few per cent at most).
constexpr long long IDLE_SHARE_LIMIT = 20;

// Every undo of a full run, in the order they run.
const std::vector<std::string> FULL_UNDO = {
    "UI: Undo ntpmon::Close",     "UI: Undo videoclient::Close",
    "UI: Undo secureuser::Close", "UI: Undo refresh::Term",
    "UI: Undo TouchShutdown",     "UI: Undo FreeConfiguration",
    "UI: Undo ssman::Cleanup",    "UI: Undo DestroyMessageBox",
    "UI: Undo pages::Shutdown",   "UI: Undo servicepages::Remove",
    "UI: Undo images::Shutdown",  "UI: Undo arccache::CloseAll",
    "UI: Undo SerialClose",       "UI: Undo lighting::Stop",
    "UI: Undo pwm::Close",        "UI: Undo GpioStop",
    "UI: Undo UsbUnmount",        "UI: Undo DestroyScreenManagers",
    "UI: Undo datalog::Shutdown",
};

// The smallest machine model: one water valve. Without settings.xml the
// settings start from their defaults.
const char* const MACHINE_MODEL = R"(<?xml version="1.0" encoding="UTF-8"?>
<machine>
  <attributes><name>Test counter</name><valvectlcount>1</valvectlcount></attributes>
  <mounts><mount id="w"><accept><type>water</type><tech>FCV</tech></accept></mount></mounts>
  <valves><valve><physical>W1</physical><logical>1</logical><mount>w</mount><type>water</type><tech>FCV</tech></valve></valves>
</machine>
)";

size_t Occurrences(const std::string& sText, const std::string& sPart)
{
    size_t uCount = 0;
    for (size_t uPos = sText.find(sPart); uPos != std::string::npos; uPos = sText.find(sPart, uPos + 1)) {
        ++uCount;
    }
    return uCount;
}

// Processor milliseconds the running program uses over uMs.
long long CpuMsOver(const mainproc& proc, unsigned uMs)
{
    long long llBefore = proc.CpuMs();
    usleep(uMs * 1000);
    return proc.CpuMs() - llBefore;
}

int RunTool(const std::vector<std::string>& vsArgv)
{
    return RunToExit(vsArgv, 20000);
}

// Exit code of a normal exit, -1000 otherwise (signals, time-outs).
int ExitCode(int iStatus)
{
    return iStatus >= 0 && WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1000;
}

// A board in a temp folder: a simulated frame buffer, the controller
// boards on a pty, the system-manager and NTP services, and a board
// description naming them.
class simboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir.MakeDir("var");
        m_dir.MakeDir("dev");
        m_dir.Write("etc/kelvro/conf.xml", MACHINE_MODEL);
        m_sSuffix = UniqueSuffix();
        ASSERT_EQ(RunTool({ToolPath("fbmkdev"), m_dir.File("dev/fb0")}), 0);
        ASSERT_TRUE(m_ctlsim.Start({ToolPath("ctlsim"), "--boards", "1"}));
        ASSERT_TRUE(m_ctlsim.ReadLine(m_sPty, 5000));
        ASSERT_TRUE(m_sysman.Start({ToolPath("fakesysman")}, {"KELVRO_SOCKET_SUFFIX=" + m_sSuffix}));
        ASSERT_TRUE(m_ntp.Start({ToolPath("fakentp"), "--any-port"}));
        std::string sReady;
        ASSERT_TRUE(m_ntp.ReadLine(sReady, 5000));
        // "READY address port"
        size_t uSpace = sReady.rfind(' ');
        ASSERT_NE(uSpace, std::string::npos);
        m_sNtp = "127.0.0.1:" + sReady.substr(uSpace + 1);
    }

    void TearDown() override
    {
        m_ctlsim.Signal(SIGTERM);
        m_ctlsim.Wait(5000);
    }

    // sLines: records after the settings (the key lines).
    void WriteBoard(const std::string& sFb, const std::string& sSerial, const std::string& sLines = "")
    {
        std::string sSettings;
        if (!sFb.empty()) {
            sSettings += "<fb>" + sFb + "</fb>";
        }
        if (!sSerial.empty()) {
            sSettings += "<dispctl>" + sSerial + "</dispctl>";
        }
        m_dir.Write("var/system.xml", "<?xml version=\"1.0\"?>\n<system><name>simboard</name><settings>" + sSettings +
                                          "</settings>" + sLines + "</system>\n");
    }

    // The six keys as value files reading 1 (up), as the simulator makes them.
    std::string KeyLines() const
    {
        std::string sLines = "<gpiolist>";
        for (int iButton = 1; iButton <= 6; ++iButton) {
            std::string sName = "Button" + std::to_string(iButton);
            sLines += "<gpio><name>" + sName + "</name><value>" + m_dir.Write("sys/" + sName + "/value", "1\n") +
                      "</value></gpio>";
        }
        return sLines + "</gpiolist>";
    }

    void WriteWholeBoard() { WriteBoard(m_dir.File("dev/fb0"), m_sPty); }

    bool StartMain(mainproc& proc, bool bWatchdog = true)
    {
        return proc.Start(m_dir.Path(), {},
                          {"KELVRO_ROOT=" + m_dir.Path(), "KELVRO_SOCKET_SUFFIX=" + m_sSuffix, "KELVRO_NTP=" + m_sNtp},
                          bWatchdog);
    }
    bool StartMain(bool bWatchdog = true) { return StartMain(m_main, bWatchdog); }

    tempdir m_dir;
    std::string m_sSuffix;
    std::string m_sPty;
    std::string m_sNtp;
    childproc m_ctlsim;
    childproc m_sysman;
    childproc m_ntp;
    mainproc m_main;
};

TEST_F(simboard, BannerReadyAndKeepAlivesEvery100Ms)
{
    WriteWholeBoard();
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(m_main.WaitForLog("UI: Ready\n", START_TIMEOUT_MS)) << m_main.Log();
    std::string sLog = m_main.Log();
    EXPECT_NE(sLog.find("UI: Startup: KvR 1.38.004 \n"), std::string::npos);
    EXPECT_LT(sLog.find("Startup: KvR"), sLog.find("UI: Ready"));

    m_main.ReadWatchdog(1500);
    std::vector<watchdogbyte> vBytes = m_main.WatchdogBytes();
    ASSERT_GE(vBytes.size(), 5u) << m_main.WatchdogText();
    EXPECT_EQ(m_main.WatchdogText(), std::string(vBytes.size(), 'k'));
    // About ten a second: never more (each waits 100 ms for the one before),
    // and not many fewer while the loop runs freely.
    unsigned uFirst = vBytes.front().uMs;
    unsigned uLast = vBytes.back().uMs;
    double dMeanGap = double(uLast - uFirst) / double(vBytes.size() - 1);
    EXPECT_GE(dMeanGap, 95.0);
    EXPECT_LE(dMeanGap, 250.0);

    m_main.Signal(SIGTERM);
    EXPECT_TRUE(m_main.ReadWatchdogToEnd(EXIT_TIMEOUT_MS));
    ASSERT_FALSE(m_main.WatchdogText().empty());
    EXPECT_EQ(m_main.WatchdogText().back(), 'V');
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 0) << m_main.Log();
}

// Locked (the marker from an earlier run) the dispenser keeps the watchdog
// fed all the same; without its product file it says so and runs on.
TEST_F(simboard, LockedTheKeepAliveRunsAndAMissingProductFileIsLogged)
{
    WriteWholeBoard();
    m_dir.Write("var/kelvro/locked", "");
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(m_main.WaitForLog("UI: Ready\n", START_TIMEOUT_MS)) << m_main.Log();
    EXPECT_NE(m_main.Log().find("UI: Could not read security defaults"), std::string::npos) << m_main.Log();
    m_main.ReadWatchdog(800);
    ASSERT_GE(m_main.WatchdogBytes().size(), 3u) << m_main.WatchdogText();
    EXPECT_EQ(m_main.WatchdogText(), std::string(m_main.WatchdogBytes().size(), 'k'));
    m_main.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 0) << m_main.Log();
    EXPECT_TRUE(FileExists(m_dir.File("var/kelvro/locked")));
}

// Both quit signals end the run at once, with every undo and the last line.
TEST_F(simboard, QuitSignalsShutDownCleanly)
{
    for (int iSig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(iSig);
        WriteWholeBoard();
        mainproc proc;
        ASSERT_TRUE(StartMain(proc));
        ASSERT_TRUE(proc.WaitForLog("UI: Ready\n", START_TIMEOUT_MS)) << proc.Log();
        unsigned uSignalAt = proc.Elapsed();
        proc.Signal(iSig);
        int iStatus = proc.Wait(EXIT_TIMEOUT_MS);
        unsigned uExitAt = proc.Elapsed();
        ASSERT_EQ(ExitCode(iStatus), 0) << proc.Log();
        std::string sLog = proc.Log();
        EXPECT_EQ(LinesWith(sLog, "UI: Undo "), FULL_UNDO);
        EXPECT_LT(sLog.rfind("UI: Undo DestroyScreenManagers"), sLog.find("UI: Clean shutdown\n"));
        // Not a time-out of any kind: the wait ends with the signal.
        EXPECT_LT(uExitAt - uSignalAt, 3000u);
        EXPECT_TRUE(proc.ReadWatchdogToEnd(EXIT_TIMEOUT_MS));
        ASSERT_FALSE(proc.WatchdogText().empty());
        EXPECT_EQ(proc.WatchdogText().back(), 'V');
    }
}

// Each pass waits out its millisecond: idle, the program uses a small part
// of one core, well under half of it.
TEST_F(simboard, AnIdleRunWaitsOutEachPass)
{
#ifdef KELVRO_TESTS_EMULATED
    GTEST_SKIP() << "under the emulator each pass itself costs a good part of the millisecond";
#endif
    WriteWholeBoard();
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(WaitFor([&] { return m_main.Output().find("System ready") != std::string::npos; }, START_TIMEOUT_MS))
        << m_main.Output();
    const long long llCpuBefore = m_main.CpuMs();
    const unsigned uBefore = m_main.Elapsed();
    ASSERT_GE(llCpuBefore, 0);
    m_main.ReadWatchdog(2000);
    const long long llCpu = m_main.CpuMs() - llCpuBefore;
    const unsigned uWall = m_main.Elapsed() - uBefore;
    EXPECT_LT(llCpu * 2, static_cast<long long>(uWall)) << llCpu << " ms of processor time in " << uWall << " ms";
    // Idle, the loop sleeps from one due tick to the next (frames, the
    // controller poll, the watchdog) instead of passing every millisecond.
    if (!TEST_ADDRESS_SANITIZER && !TestUnderValgrind()) {
        EXPECT_LT(llCpu * IDLE_SHARE_LIMIT, static_cast<long long>(uWall))
            << llCpu << " ms of processor time in " << uWall << " ms";
    }
    m_main.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 0);
}

TEST_F(simboard, ControllerStartUpReachesSystemReady)
{
    WriteWholeBoard();
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(WaitFor([&] { return m_main.Output().find("System ready") != std::string::npos; }, START_TIMEOUT_MS))
        << m_main.Output();
    EXPECT_NE(m_main.Log().find("UI: Ready\n"), std::string::npos);
    m_main.Signal(SIGINT);
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 0);
}

// The simulator's key tool writes the line of the key map: key 1 is
// Button1, key 3 Button6.
TEST_F(simboard, KeysPressedThroughTheirGpioFiles)
{
    WriteBoard(m_dir.File("dev/fb0"), m_sPty, KeyLines());
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(m_main.WaitForLog("UI: Ready\n", START_TIMEOUT_MS)) << m_main.Log();
    for (const char* szKey : {"1", "3"}) {
        SCOPED_TRACE(szKey);
        std::string sDown = std::string("key down ") + szKey + "\n";
        std::string sUp = std::string("key up ") + szKey + "\n";
        // A new press counts only after every key was up for 25 ms: the machine is then in state 2.
        EXPECT_TRUE(WaitFor(
            [&] {
                std::string sOut = m_main.Output();
                size_t uLast = sOut.rfind("Keystroke ");
                return uLast != std::string::npos && sOut.compare(uLast, 15, "Keystroke 1=>2\n") == 0;
            },
            START_TIMEOUT_MS));
        EXPECT_EQ(RunTool({ToolPath("simkey"), m_dir.File("var/system.xml"), szKey, "tap", "300"}), 0);
        // The first key only brings up the main screen's key cursor: it is
        // taken back (keystroke::Reset) before its release is reported.
        const std::string& sLast = szKey[0] == '1' ? sDown : sUp;
        EXPECT_TRUE(WaitFor([&] { return m_main.Output().find(sLast) != std::string::npos; }, START_TIMEOUT_MS))
            << m_main.Output();
        std::string sOut = m_main.Output();
        EXPECT_EQ(Occurrences(sOut, sDown), 1u);
        EXPECT_LE(sOut.find(sDown), sOut.find(sLast));
    }
    m_main.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 0) << m_main.Log();
}

TEST(simkey, PressesReleasesAndRefuses)
{
    tempdir dir;
    std::string sValue = dir.Write("Button1/value", "1\n");
    std::string sBoard = dir.Write("system.xml", "<system><gpiolist><gpio><name>Button1</name><value>" + sValue +
                                                     "</value></gpio></gpiolist></system>");
    struct keycase {
        std::vector<std::string> vsArgs;
        int iExit;
        const char* szLevel;
    };
    const keycase CASES[] = {
        {{"1", "press"}, 0, "0\n"},    {{"1", "release"}, 0, "1\n"},    {{"1", "tap", "20"}, 0, "1\n"},
        {{"0", "press"}, 2, "1\n"},    {{"7", "press"}, 2, "1\n"},      {{"1", "hold"}, 2, "1\n"},
        {{"1", "tap", "0"}, 2, "1\n"}, {{"1", "press", "5"}, 2, "1\n"}, {{"2", "press"}, 1, "1\n"},
    };
    for (const keycase& c : CASES) {
        SCOPED_TRACE(c.vsArgs[0] + " " + c.vsArgs[1]);
        std::vector<std::string> vsArgv = {ToolPath("simkey"), sBoard};
        vsArgv.insert(vsArgv.end(), c.vsArgs.begin(), c.vsArgs.end());
        EXPECT_EQ(RunTool(vsArgv), c.iExit);
        EXPECT_EQ(ReadFileBytes(sValue), c.szLevel);
    }
}

// A sold-out input's line: low while the input is on.
TEST(simkey, SwitchesSoldOutInputs)
{
    tempdir dir;
    const std::string sFirst = dir.Write("SO1/value", "1\n");
    const std::string sLast = dir.Write("SO10/value", "1\n");
    std::string sBoard = dir.Write("system.xml", "<system><gpiolist><gpio><name>SO1</name><value>" + sFirst +
                                                     "</value></gpio><gpio><name>SO10</name><value>" + sLast +
                                                     "</value></gpio></gpiolist></system>");
    struct inputcase {
        const char* szInput;
        const char* szState;
        int iExit;
        const char* szFirst;
        const char* szLast;
    };
    const inputcase CASES[] = {
        {"SO1", "on", 0, "0\n", "1\n"},   {"SO10", "on", 0, "0\n", "0\n"}, {"SO1", "off", 0, "1\n", "0\n"},
        {"SO10", "off", 0, "1\n", "1\n"}, {"SO0", "on", 2, "1\n", "1\n"},  {"SO11", "on", 2, "1\n", "1\n"},
        {"SO1", "tap", 2, "1\n", "1\n"},  {"SOx", "on", 2, "1\n", "1\n"},  {"SO2", "on", 1, "1\n", "1\n"},
    };
    for (const inputcase& c : CASES) {
        SCOPED_TRACE(std::string(c.szInput) + " " + c.szState);
        EXPECT_EQ(RunTool({ToolPath("simkey"), sBoard, c.szInput, c.szState}), c.iExit);
        EXPECT_EQ(ReadFileBytes(sFirst), c.szFirst);
        EXPECT_EQ(ReadFileBytes(sLast), c.szLast);
    }
}

// A start that stops at the serial port leaves the splash on the screen:
// red all round, the white picture only inside its rectangle.
TEST_F(simboard, SplashShownBeforeTheSerialPortOpens)
{
    constexpr uint32_t SPLASH_RED = 0xE31833;
    constexpr uint32_t WHITE = 0xFFFFFF;
    // The picture's rectangle as a customer sees it: screen (x, y) is seen at (y, 1023 - x).
    constexpr uint32_t VIEW_LEFT = 47, VIEW_RIGHT = 47 + 674, VIEW_TOP = 1023 - (418 + 186), VIEW_BOTTOM = 1024 - 418;
    std::string sPng = m_dir.File("shown.png");
    WriteBoard(m_dir.File("dev/fb0"), m_dir.File("dev/ttyNone"));
    ASSERT_TRUE(StartMain());
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 1);
    ASSERT_EQ(RunTool({ToolPath("fbcapture"), m_dir.File("dev/fb0"), sPng}), 0);
    rgbpicture img;
    ASSERT_TRUE(ReadRgbPng(sPng, img));
    ASSERT_EQ(img.uWidth, 768u);
    ASSERT_EQ(img.uHeight, 1024u);
    uint32_t uWhite = 0;
    for (uint32_t y = 0; y < img.uHeight; ++y) {
        for (uint32_t x = 0; x < img.uWidth; ++x) {
            bool bInPicture = x >= VIEW_LEFT && x < VIEW_RIGHT && y >= VIEW_TOP && y < VIEW_BOTTOM;
            if (!bInPicture) {
                ASSERT_EQ(img.At(x, y), SPLASH_RED) << x << "," << y;
            }
            uWhite += img.At(x, y) == WHITE;
        }
    }
    EXPECT_GT(uWhite, 1000u);
}

TEST_F(simboard, NoFrameBufferEndsBeforeTheBanner)
{
    WriteBoard(m_dir.File("dev/nofb"), m_sPty);
    ASSERT_TRUE(StartMain());
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 255);
    std::string sLog = m_main.Log();
    EXPECT_NE(sLog.find("UI: Error opening framebuffers\n"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("Startup:"), std::string::npos);
    EXPECT_TRUE(LinesWith(sLog, "UI: Undo").empty());
    // Nothing of the set-up is undone, so not even the closing "V".
    EXPECT_TRUE(m_main.ReadWatchdogToEnd(EXIT_TIMEOUT_MS));
    EXPECT_EQ(m_main.WatchdogText(), "");
}

TEST_F(simboard, NoSerialPortEndsAfterTheBannerWithItsUndo)
{
    struct serialcase {
        const char* szName;
        std::string sPath;
    };
    const serialcase CASES[] = {
        {"missing device", m_dir.File("dev/ttyNone")},
        {"no dispctl setting", ""},
    };
    for (const serialcase& c : CASES) {
        SCOPED_TRACE(c.szName);
        WriteBoard(m_dir.File("dev/fb0"), c.sPath);
        mainproc proc;
        ASSERT_TRUE(StartMain(proc));
        EXPECT_EQ(ExitCode(proc.Wait(EXIT_TIMEOUT_MS)), 1);
        std::string sLog = proc.Log();
        size_t uBanner = sLog.find("UI: Startup: KvR 1.38.004 \n");
        size_t uError = sLog.find("UI: Error opening serial " + c.sPath + "\n");
        ASSERT_NE(uBanner, std::string::npos) << sLog;
        ASSERT_NE(uError, std::string::npos) << sLog;
        EXPECT_LT(uBanner, uError);
        const std::vector<std::string> vsUndo = {
            "UI: Undo lighting::Stop",        "UI: Undo pwm::Close",       "UI: Undo GpioStop", "UI: Undo UsbUnmount",
            "UI: Undo DestroyScreenManagers", "UI: Undo datalog::Shutdown"};
        EXPECT_EQ(LinesWith(sLog, "UI: Undo "), vsUndo);
        EXPECT_LT(uError, sLog.find("UI: Undo lighting::Stop"));
        EXPECT_EQ(sLog.find("Ready"), std::string::npos);
        EXPECT_EQ(sLog.find("Clean shutdown"), std::string::npos);
        // The main loop never ran: no keep-alive, only the closing "V".
        EXPECT_TRUE(proc.ReadWatchdogToEnd(EXIT_TIMEOUT_MS));
        EXPECT_EQ(proc.WatchdogText(), "V");
    }
}

TEST_F(simboard, NoMachineModelEndsWithItsUndo)
{
    unlink(m_dir.File("etc/kelvro/conf.xml").c_str());
    WriteWholeBoard();
    ASSERT_TRUE(StartMain());
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 1);
    std::string sLog = m_main.Log();
    size_t uError = sLog.find("UI: Error reading model configuration\n");
    ASSERT_NE(uError, std::string::npos) << sLog;
    // The undos of the steps up to the failed one: the tail of a full run's,
    // from the screensaver's on.
    const std::vector<std::string> vsUndo(std::find(FULL_UNDO.begin(), FULL_UNDO.end(), "UI: Undo ssman::Cleanup"),
                                          FULL_UNDO.end());
    EXPECT_EQ(LinesWith(sLog, "UI: Undo "), vsUndo);
    EXPECT_LT(uError, sLog.find("UI: Undo ssman::Cleanup"));
    EXPECT_EQ(sLog.find("Ready"), std::string::npos);
    EXPECT_EQ(sLog.find("Clean shutdown"), std::string::npos);
    EXPECT_TRUE(m_main.ReadWatchdogToEnd(EXIT_TIMEOUT_MS));
    EXPECT_EQ(m_main.WatchdogText(), "V");
}

// The controller boards' line hangs up (the peer's end of the pty closed):
// the main loop keeps its pace instead of spinning on the dead descriptor,
// says so once, and takes a new peer that appears at the same path.
TEST_F(simboard, HungUpSerialLineIsOpenedAgain)
{
    std::string sLink = m_dir.File("dev/ttyctl");
    ASSERT_EQ(symlink(m_sPty.c_str(), sLink.c_str()), 0);
    WriteBoard(m_dir.File("dev/fb0"), sLink);
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(WaitFor([&] { return Occurrences(m_main.Output(), "System ready") == 1; }, START_TIMEOUT_MS))
        << m_main.Output();
    long long llHealthy = CpuMsOver(m_main, 2000);

    m_ctlsim.Signal(SIGTERM);
    ASSERT_EQ(m_ctlsim.Wait(5000), 0);
    // The path goes with the peer, as a pulled adapter's device node does:
    // the pty's number may soon belong to another test's peer.
    ASSERT_EQ(unlink(sLink.c_str()), 0);
    ASSERT_TRUE(m_main.WaitForLog("UI: comm: serial line hung up", 5000)) << m_main.Log();
    long long llHungUp = CpuMsOver(m_main, 2000);
    // A spinning loop burns the whole core (2 s); a waiting one about what
    // it used while the link was healthy.
    EXPECT_LT(llHungUp, 2 * llHealthy + 500) << "healthy " << llHealthy;
    EXPECT_EQ(Occurrences(m_main.Log(), "hung up"), 1u) << m_main.Log();

    // Long enough down for the full restart, which reports the boards
    // again; the loop keeps the watchdog fed meanwhile.
    size_t uKeepAlives = m_main.WatchdogBytes().size();
    m_main.ReadWatchdog(2500);
    EXPECT_GE(m_main.WatchdogBytes().size() - uKeepAlives, 10u);
    childproc peer;
    ASSERT_TRUE(peer.Start({ToolPath("ctlsim"), "--boards", "1"}));
    std::string sPty;
    ASSERT_TRUE(peer.ReadLine(sPty, 5000));
    std::string sNew = sLink + ".new";
    ASSERT_EQ(symlink(sPty.c_str(), sNew.c_str()), 0);
    ASSERT_EQ(rename(sNew.c_str(), sLink.c_str()), 0);
    ASSERT_TRUE(m_main.WaitForLog("UI: comm: serial line open again", 5000)) << m_main.Log();
    // The recovery's pause, its hello and the start-up; the boards' lines
    // reach the output when the program ends.
    m_main.ReadWatchdog(8000);
    m_main.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 0);
    EXPECT_EQ(Occurrences(m_main.Output(), "System ready"), 2u) << m_main.Output();
    peer.Signal(SIGTERM);
    peer.Wait(5000);
}

// The files the run command puts into its root folder are ones the program takes.
TEST_F(simboard, TheSimulatorsConfigurationLoads)
{
    for (const char* szRel : {"etc/kelvro/conf.xml", "var/kelvro/settings.xml", "var/kelvro/flavors/simflavors.xml"}) {
        std::string sText = ReadFileBytes(std::string(KELVRO_SIM_FILES) + "/" + szRel);
        ASSERT_FALSE(sText.empty()) << szRel;
        m_dir.Write(szRel, sText);
    }
    WriteWholeBoard();
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(m_main.WaitForLog("UI: Ready\n", START_TIMEOUT_MS)) << m_main.Log();
    m_main.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 0);
    std::string sLog = m_main.Log();
    EXPECT_NE(sLog.find("UI: Model is \"Simulated counter 8\""), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("settings.xml"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("simflavors"), std::string::npos) << sLog;
}

// The fake data-logging service with the simulator's documents, as a child
// on this test's socket suffix, once it listens.
bool StartDataLogService(childproc& service, const std::string& sSuffix)
{
    const std::string sFiles = KELVRO_SIM_DATALOG;
    std::string sLine;
    return service.Start(
               {ToolPath("fakedatalog"), "--info", sFiles + "/dloginfo.xml", "--status", sFiles + "/dlogstatus.xml"},
               {"KELVRO_SOCKET_SUFFIX=" + sSuffix}) &&
           service.ReadLine(sLine, START_TIMEOUT_MS);
}

// The next document the service received, by its root element.
bool NextReceived(childproc& service, std::string& sLine)
{
    return WaitFor(
        [&] { return service.ReadLine(sLine, 10) && sLine.rfind("RECV", 0) == 0 && sLine.find("RECV ack") != 0; },
        START_TIMEOUT_MS);
}

// The data-logging service as the simulator runs it: the configuration and
// then the status reach it after start, and again after it restarts.
TEST_F(simboard, TheDataLogReportsToTheServiceAgainAfterItRestarts)
{
    for (const char* szRel : {"etc/kelvro/conf.xml", "var/kelvro/settings.xml", "var/kelvro/flavors/simflavors.xml"}) {
        m_dir.Write(szRel, ReadFileBytes(std::string(KELVRO_SIM_FILES) + "/" + szRel));
    }
    WriteWholeBoard();
    for (int iRun = 0; iRun < 2; ++iRun) {
        SCOPED_TRACE(iRun == 0 ? "after start" : "after the service restarted");
        childproc service;
        ASSERT_TRUE(StartDataLogService(service, m_sSuffix));
        if (iRun == 0) {
            ASSERT_TRUE(StartMain());
        }
        std::string sLine;
        ASSERT_TRUE(NextReceived(service, sLine)) << m_main.Log();
        EXPECT_EQ(sLine.rfind("RECV dispconf <dispconf><software><ui><id>KvR</id><version>v1.38.004</version>", 0), 0u)
            << sLine;
        EXPECT_NE(sLine.find("<model>Simulated counter 8</model>"), std::string::npos) << sLine;
        ASSERT_TRUE(NextReceived(service, sLine)) << m_main.Log();
        EXPECT_EQ(sLine.rfind("RECV dispstatus <dispstatus>", 0), 0u) << sLine;
        service.Signal(SIGKILL);
        service.Wait(EXIT_TIMEOUT_MS);
    }
    m_main.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 0);
}

// The lock marker of an earlier run keeps the dispenser locked: the service
// reads it in the status, and the watchdog is fed either way, since nobody
// of a service level is logged in.
TEST_F(simboard, TheStatusReportsTheLockFromTheMarker)
{
    for (bool bLocked : {false, true}) {
        SCOPED_TRACE(bLocked ? "locked" : "unlocked");
        WriteWholeBoard();
        if (bLocked) {
            m_dir.Write("var/kelvro/locked", "");
        }
        childproc service;
        ASSERT_TRUE(StartDataLogService(service, m_sSuffix));
        mainproc proc;
        ASSERT_TRUE(StartMain(proc));
        std::string sLine;
        do {
            ASSERT_TRUE(NextReceived(service, sLine)) << proc.Log();
        } while (sLine.rfind("RECV dispstatus ", 0) != 0);
        const std::string sLockout =
            std::string("<lockout><software>") + (bLocked ? "locked" : "unlocked") + "</software></lockout>";
        EXPECT_NE(sLine.find(sLockout), std::string::npos) << sLine;
        // "k" about every 100 ms.
        proc.ReadWatchdog(1000);
        EXPECT_EQ(proc.WatchdogText(), std::string(proc.WatchdogBytes().size(), 'k'));
        EXPECT_GE(proc.WatchdogBytes().size(), 6u) << proc.WatchdogText();
        EXPECT_LE(proc.WatchdogBytes().size(), 14u) << proc.WatchdogText();
        proc.Signal(SIGTERM);
        EXPECT_EQ(ExitCode(proc.Wait(EXIT_TIMEOUT_MS)), 0) << proc.Log();
        service.Signal(SIGKILL);
        service.Wait(EXIT_TIMEOUT_MS);
        unlink(m_dir.File("var/kelvro/locked").c_str());
    }
}

// Without a screen description the main page's message is the first frame,
// drawn over the whole splash, and later frames leave it as it is.
TEST_F(simboard, TheFirstFrameReplacesTheSplash)
{
    constexpr uint32_t MESSAGE_BACK = 0x9E0039;
    WriteWholeBoard();
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(m_main.WaitForLog("UI: Ready\n", START_TIMEOUT_MS)) << m_main.Log();
    std::string sFirst = m_dir.File("first.png");
    std::string sLater = m_dir.File("later.png");
    // The first frame comes within a few at 100 a second (much later under
    // an emulator): until then the splash is shown.
    rgbpicture img;
    bool bDrawn = WaitFor(
        [&] {
            m_main.ReadWatchdog(50);
            return RunTool({ToolPath("fbcapture"), m_dir.File("dev/fb0"), sFirst}) == 0 && ReadRgbPng(sFirst, img) &&
                   img.uWidth == 768u && img.uHeight == 1024u && img.At(0, 0) == MESSAGE_BACK;
        },
        START_TIMEOUT_MS);
    ASSERT_TRUE(bDrawn) << m_main.Log();
    for (uint32_t y : {0u, img.uHeight - 1}) {
        for (uint32_t x : {0u, img.uWidth - 1}) {
            EXPECT_EQ(img.At(x, y), MESSAGE_BACK) << x << "," << y;
        }
    }
    // A few frames later nothing has changed.
    m_main.ReadWatchdog(500);
    ASSERT_EQ(RunTool({ToolPath("fbcapture"), m_dir.File("dev/fb0"), sLater}), 0);
    EXPECT_TRUE(ReadFileBytes(sFirst) == ReadFileBytes(sLater));
    m_main.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 0) << m_main.Log();
    EXPECT_NE(m_main.Output().find("Could not open ui.xml"), std::string::npos) << m_main.Output();
    EXPECT_EQ(m_main.Log().find("Assertion failure"), std::string::npos) << m_main.Log();
}

// The pipe is open in the program, but nothing names it.
TEST_F(simboard, WithoutArgumentsNothingIsWritten)
{
    WriteWholeBoard();
    ASSERT_TRUE(StartMain(false));
    ASSERT_TRUE(m_main.WaitForLog("UI: Ready\n", START_TIMEOUT_MS)) << m_main.Log();
    m_main.ReadWatchdog(300);
    m_main.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 0);
    EXPECT_TRUE(m_main.ReadWatchdogToEnd(EXIT_TIMEOUT_MS));
    EXPECT_EQ(m_main.WatchdogText(), "");
}

} // namespace

namespace {

// One datagram from the program's video client, waited for at most uMs;
// "" when none came or the connection ended.
std::string VideoRequest(int fd, unsigned uMs)
{
    sysman::sysmanrxbuf buf;
    ssize_t iGot = -1;
    if (!WaitFor([&] { return (iGot = recv(fd, buf.m_acData, sysman::SYSMANMSG_MAX, MSG_DONTWAIT)) >= 0; }, uMs) ||
        iGot == 0) {
        return "";
    }
    sysman::sysmanmsg msg;
    if (!sysman::sysmanmsg::Decode(buf.m_acData, static_cast<uint32_t>(iGot), msg)) {
        return "undecodable";
    }
    switch (msg.m_uClass) {
    case videoclient::VIDEO_MODE: return "mode " + std::to_string(msg.GetU8(0));
    case videoclient::VIDEO_WINDOW:
        return "window " + std::to_string(msg.GetU32(0)) + "x" + std::to_string(msg.GetU32(1)) + " r" +
               std::to_string(msg.GetU8(4));
    case videoclient::VIDEO_PLAYLIST:
        return "playlist " + std::string(ustr(msg.GetText(0)).Str()) + " " + std::to_string(msg.GetU8(1));
    default: return "class " + std::to_string(msg.m_uClass);
    }
}

} // namespace

// The test plays the video service: after the first connection it gets a
// stop, the start window, the default list and the state, one at a time,
// and a stop at shut-down.
TEST_F(simboard, TheVideoServiceGetsTheFirstRequestsAndAStopAtTheEnd)
{
    setenv("KELVRO_SOCKET_SUFFIX", m_sSuffix.c_str(), 1);
    hostenv::Reload();
    int fdListen = sysman::LocalListen(hostenv::SocketName("Kelvro_Video").Str());
    unsetenv("KELVRO_SOCKET_SUFFIX");
    hostenv::Reload();
    ASSERT_GE(fdListen, 0);
    WriteWholeBoard();
    ASSERT_TRUE(StartMain());
    int fdPeer = -1;
    EXPECT_TRUE(WaitFor([&] { return (fdPeer = sysman::LocalAccept(fdListen)) >= 0; }, START_TIMEOUT_MS))
        << m_main.Log();
    const std::vector<std::string> vsFirst = {"mode 0", "window 100x100 r0",
                                              "playlist " + m_dir.File("var/kelvro/ss/list.txt") + " 0", "mode 0"};
    std::vector<std::string> vsGot;
    for (size_t u = 0; u < vsFirst.size() && fdPeer >= 0; ++u) {
        vsGot.push_back(VideoRequest(fdPeer, START_TIMEOUT_MS));
    }
    EXPECT_EQ(vsGot, vsFirst);
    EXPECT_NE(m_main.Output().find("SSMan: playlist \"list.txt\""), std::string::npos);
    m_main.Signal(SIGTERM);
    EXPECT_EQ(VideoRequest(fdPeer, EXIT_TIMEOUT_MS), "mode 0");
    EXPECT_EQ(ExitCode(m_main.Wait(EXIT_TIMEOUT_MS)), 0) << m_main.Log();
    if (fdPeer >= 0) {
        close(fdPeer);
    }
    close(fdListen);
}
