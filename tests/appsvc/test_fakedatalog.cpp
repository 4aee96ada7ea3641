// The client against tools/fakedatalog as a child process: what a broken or
// hostile service sends, a flood, the service restarting, a service of
// another user.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "appsvc/datalog.h"
#include "appsvc/datalogconn.h"
#include "dispense/so.h"
#include "dlogpeer.h"
#include "pourrig.h"
#include "testutil.h"

namespace {

constexpr unsigned LINE_TIMEOUT_MS = 10000;
constexpr unsigned FLOOD_MS = 5000;

// Processor time of the calling thread: what a pass costs, whatever else
// the machine runs meanwhile.
long long ThreadCpuUs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Resident memory of this process in kilobytes.
long ResidentKb()
{
    std::ifstream in("/proc/self/status");
    for (std::string sLine; std::getline(in, sLine);) {
        if (sLine.rfind("VmRSS:", 0) == 0) {
            return std::stol(sLine.substr(6));
        }
    }
    return -1;
}

class FakeDataLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_rig.IsLoaded());
        so::Init();
        so::Recompute();
    }

    bool StartService(std::vector<std::string> vsArgs = {})
    {
        vsArgs.insert(vsArgs.begin(), ToolPath("fakedatalog"));
        m_service.reset(new childproc());
        m_service->EnableStdin();
        std::string sLine;
        return m_service->Start(vsArgs, {"KELVRO_SOCKET_SUFFIX=" + m_env.Suffix()}) &&
               m_service->ReadLine(sLine, LINE_TIMEOUT_MS) && sLine.rfind("READY", 0) == 0;
    }
    static void Pass()
    {
        DataLogPoll();
        datalog::Poll();
    }
    // The next line of the service starting with sPrefix; passes run meanwhile.
    std::string LineStarting(const std::string& sPrefix)
    {
        std::string sLine;
        bool bFound = WaitFor(
            [&] {
                Pass();
                while (m_service->ReadLine(sLine, 1)) {
                    if (sLine.rfind(sPrefix, 0) == 0) {
                        return true;
                    }
                    m_vsSkipped.push_back(sLine);
                }
                return false;
            },
            LINE_TIMEOUT_MS);
        return bFound ? sLine : "";
    }
    // The service's lines that tell what it received, up to and including
    // the first that starts with sLast.
    std::vector<std::string> ReceivedUntil(const std::string& sLast)
    {
        m_vsSkipped.clear();
        std::string sLine = LineStarting(sLast);
        std::vector<std::string> vs;
        for (const std::string& s : m_vsSkipped) {
            if (s.rfind("RECV", 0) == 0) {
                vs.push_back(s.substr(0, s.find(' ', 5)));
            }
        }
        vs.push_back(sLine.substr(0, sLine.find(' ', 5)));
        return vs;
    }

    pourrig m_rig;
    dlogfixture m_env;
    std::unique_ptr<childproc> m_service;
    std::vector<std::string> m_vsSkipped;
};

} // namespace

TEST_F(FakeDataLog, BrokenDocumentsAreAnsweredNakAndNothingBreaks)
{
    logcapture log(true);
    ASSERT_TRUE(StartService());
    ASSERT_EQ(LineStarting("CONNECT"), "CONNECT");
    ASSERT_NE(LineStarting("RECV dispstatus"), "");
    m_service->WriteStdin("garbage 100\nbadutf8\nempty 3\nendless 400000\ndoc <tail/>\ndoc <fine>1</fine>\n");
    // Garbage, invalid UTF-8, three empty ones, the endless one ended by the
    // next, then a good one.
    std::vector<std::string> vsWanted(6, "RECV nak");
    vsWanted.push_back("RECV ack");
    EXPECT_EQ(ReceivedUntil("RECV ack"), vsWanted);
    EXPECT_TRUE(datalog::IsConnected());
    EXPECT_LT(log.Lines().size(), 5u);
}

TEST_F(FakeDataLog, AFloodKeepsPassesShortAndMemoryAndLogBounded)
{
    logcapture log(true);
    ASSERT_TRUE(StartService());
    ASSERT_NE(LineStarting("RECV dispstatus"), "");
    long lRssBefore = ResidentKb();
    m_service->WriteStdin("flood " + std::to_string(FLOOD_MS) + "\n");
    using clock = std::chrono::steady_clock;
    long long llLongestUs = 0;
    auto tEnd = clock::now() + std::chrono::milliseconds(FLOOD_MS + 500);
    std::string sLine;
    bool bEnded = false;
    unsigned uPasses = 0;
    while (clock::now() < tEnd || !bEnded) {
        long long llStart = ThreadCpuUs();
        Pass();
        long long llPass = ThreadCpuUs() - llStart;
        llLongestUs = llPass > llLongestUs ? llPass : llLongestUs;
        if (++uPasses % 64 == 0) {
            while (m_service->ReadLine(sLine, 1)) {
                bEnded = bEnded || sLine.rfind("FLOOD", 0) == 0;
            }
        }
        if (clock::now() > tEnd + std::chrono::seconds(10)) {
            break;
        }
    }
    EXPECT_TRUE(bEnded);
    EXPECT_TRUE(datalog::IsConnected());
    // A pass does about 1 ms of work; its processor time still grows on a
    // machine loaded with a parallel test run, so the bound leaves room.
    // Instrumented and emulated builds run tens of times slower; under
    // Valgrind a pass that first takes a code path pays for translating it.
    long long llBoundUs = TEST_ADDRESS_SANITIZER ? 200000 : (TEST_EMULATED ? 100000 : 10000);
    if (!TestUnderValgrind()) {
        EXPECT_LE(llLongestUs, llBoundUs);
    }
    // The address sanitizer and Valgrind both hold freed memory back a while
    // (Valgrind's own leak check covers that build).
    if (!TEST_ADDRESS_SANITIZER && !TestUnderValgrind()) {
        EXPECT_LT(ResidentKb() - lRssBefore, 16 * 1024);
    }
    EXPECT_LT(log.Lines().size(), 5u);
}

TEST_F(FakeDataLog, ARestartedServiceGetsTheConfigurationFirstAgain)
{
    appsink::LogConfig();
    datalog::LogEvent(wstr(L"test"), wstr(L"queued"), wstr());
    ASSERT_TRUE(StartService());
    EXPECT_EQ(ReceivedUntil("RECV dispstatus"),
              (std::vector<std::string>{"RECV dispconf", "RECV event", "RECV dispstatus"}));
    m_service->Signal(SIGKILL);
    m_service->Wait(LINE_TIMEOUT_MS);
    ASSERT_TRUE(WaitFor(
        [] {
            Pass();
            return !datalog::IsConnected();
        },
        LINE_TIMEOUT_MS));
    ASSERT_TRUE(StartService());
    EXPECT_EQ(ReceivedUntil("RECV dispstatus"), (std::vector<std::string>{"RECV dispconf", "RECV dispstatus"}));
}

TEST_F(FakeDataLog, AServiceOfAnotherUserIsRefused)
{
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to start the service as another user";
    }
    logcapture log(true);
    appsink::LogConfig();
    ASSERT_TRUE(StartService({"--uid", "65534"}));
    ASSERT_EQ(LineStarting("CONNECT"), "CONNECT");
    // Passes for longer than the wait before the next attempt.
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * DATALOGCONN_REFUSED_RETRY_MS + 500);
    std::vector<std::string> vsLines;
    std::string sLine;
    while (std::chrono::steady_clock::now() < tEnd) {
        Pass();
        EXPECT_FALSE(datalog::IsConnected());
        if (m_service->ReadLine(sLine, 1)) {
            vsLines.push_back(sLine);
        }
    }
    size_t uConnects = 0;
    for (const std::string& s : vsLines) {
        EXPECT_EQ(s.rfind("RECV", 0), std::string::npos) << s;
        uConnects += s == "CONNECT";
    }
    // Tried again later, not on every pass.
    EXPECT_GE(uConnects, 1u);
    EXPECT_LE(uConnects, 3u);
    size_t uRefusals = 0;
    for (const std::string& s : log.Lines()) {
        uRefusals += s.find("refused the service") != std::string::npos;
    }
    EXPECT_EQ(uRefusals, 1u);
}

TEST(FakeDataLogTool, HelpListsTheOptionsAndCommands)
{
    childproc tool;
    ASSERT_TRUE(tool.Start({ToolPath("fakedatalog"), "--help"}));
    std::string sAll, sLine;
    while (tool.ReadLine(sLine, LINE_TIMEOUT_MS)) {
        sAll += sLine + "\n";
    }
    EXPECT_EQ(tool.Wait(LINE_TIMEOUT_MS), 0);
    for (const char* szWord :
         {"--nak", "--silent", "--stop-reading", "--close-after", "--vanish-after", "--info", "--status",
          "split FILE N", "garbage N", "badutf8", "empty N", "endless N", "flood MS"}) {
        EXPECT_NE(sAll.find(szWord), std::string::npos) << szWord;
    }
}
