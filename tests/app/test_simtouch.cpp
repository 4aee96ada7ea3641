#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/linuxtouch.h"
#include "runtime/wstr.h"
#include "testutil.h"

namespace {

// The touch layer of the program, calibrated as the simulator's board
// description does it, reading the FIFO the tool writes.
class simtouchtest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sFifo = m_dir.File("event0");
        ASSERT_EQ(mkfifo(m_sFifo.c_str(), 0600), 0);
        // Held open the way the simulator holds it, so the reader never sees an end.
        m_fdHold = open(m_sFifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(m_fdHold, 0);
        TouchSetScreenSize(0, 1024, 768);
        TouchOpen(0, wstr::FromUtf8(m_sFifo.c_str()), 0, 0, 1024, 0, 768);
        TouchPoll();
    }
    void TearDown() override
    {
        TouchClose(0);
        TouchPoll();
        close(m_fdHold);
    }

    // Runs the tool to its end, polling the touch layer all along; gives
    // every position seen while touched.
    std::vector<std::pair<int32_t, int32_t>> Run(const std::vector<std::string>& vsArgs, bool& bReleased)
    {
        // The tool may be built for another word size than this reader.
        std::vector<std::string> vsArgv = {ToolPath("simtouch"), "--long-bits", std::to_string(8 * sizeof(long)),
                                           m_sFifo};
        vsArgv.insert(vsArgv.end(), vsArgs.begin(), vsArgs.end());
        std::vector<std::pair<int32_t, int32_t>> vSeen;
        childproc tool;
        EXPECT_TRUE(tool.Start(vsArgv));
        int iStatus = -1;
        WaitFor(
            [&] {
                TouchPoll();
                int32_t iX = 0;
                int32_t iY = 0;
                if (GetTouchSource(0)->GetState(iX, iY) && (vSeen.empty() || vSeen.back() != std::make_pair(iX, iY))) {
                    vSeen.emplace_back(iX, iY);
                }
                return waitpid(tool.Pid(), &iStatus, WNOHANG) == tool.Pid();
            },
            10000);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
        TouchPoll();
        int32_t iX = 0;
        int32_t iY = 0;
        bReleased = !GetTouchSource(0)->GetState(iX, iY);
        return vSeen;
    }

    tempdir m_dir;
    std::string m_sFifo;
    int m_fdHold = -1;
};

TEST_F(simtouchtest, CustomerViewPointsLandOnTheTurnedScreen)
{
    struct pointcase {
        const char* szX;
        const char* szY;
        int32_t iScreenX;
        int32_t iScreenY;
    };
    const pointcase CASES[] = {
        {"0", "0", 1023, 0},
        {"767", "1023", 0, 767},
        {"100", "200", 823, 100},
        {"767", "0", 1023, 767},
    };
    for (const pointcase& c : CASES) {
        SCOPED_TRACE(std::string(c.szX) + "," + c.szY);
        bool bReleased = false;
        std::vector<std::pair<int32_t, int32_t>> vSeen = Run({"hold", c.szX, c.szY, "100"}, bReleased);
        ASSERT_EQ(vSeen.size(), 1u);
        EXPECT_EQ(vSeen[0], std::make_pair(c.iScreenX, c.iScreenY));
        EXPECT_TRUE(bReleased);
    }
}

TEST_F(simtouchtest, TapAndDrag)
{
    bool bReleased = false;
    std::vector<std::pair<int32_t, int32_t>> vSeen = Run({"tap", "384", "512"}, bReleased);
    ASSERT_EQ(vSeen.size(), 1u);
    EXPECT_EQ(vSeen[0], std::make_pair(511, 384));
    EXPECT_TRUE(bReleased);

    // Down the customer's screen: along the frame buffer's x, right to left.
    vSeen = Run({"drag", "300", "100", "300", "700", "200"}, bReleased);
    ASSERT_GE(vSeen.size(), 3u);
    EXPECT_EQ(vSeen.front(), std::make_pair(923, 300));
    EXPECT_EQ(vSeen.back(), std::make_pair(323, 300));
    for (size_t u = 1; u < vSeen.size(); ++u) {
        EXPECT_LT(vSeen[u].first, vSeen[u - 1].first);
        EXPECT_EQ(vSeen[u].second, 300);
    }
    EXPECT_TRUE(bReleased);
}

TEST_F(simtouchtest, BadArgumentsAndNoReaderAreRefused)
{
    struct argcase {
        std::vector<std::string> vsArgs;
        int iCode;
    };
    // "F" stands for the FIFO.
    const argcase CASES[] = {
        {{"F", "tap", "768", "0"}, 2},
        {{"F", "tap", "0", "1024"}, 2},
        {{"F", "tap", "-1", "0"}, 2},
        {{"F", "hold", "1", "1"}, 2},
        {{"F", "drag", "1", "1", "2"}, 2},
        {{"F", "swipe", "1", "1"}, 2},
        {{"F", "tap", "1x", "1"}, 2},
        {{"F", "hold", "1", "1", "61000"}, 2},
        {{"--long-bits", "16", "F", "tap", "1", "1"}, 2},
    };
    for (const argcase& c : CASES) {
        std::vector<std::string> vsArgv = {ToolPath("simtouch")};
        for (const std::string& sArg : c.vsArgs) {
            vsArgv.push_back(sArg == "F" ? m_sFifo : sArg);
        }
        childproc tool;
        ASSERT_TRUE(tool.Start(vsArgv));
        int iStatus = tool.Wait(5000);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == c.iCode) << c.vsArgs[1];
    }
    // A FIFO nobody reads: the tool says so instead of hanging.
    std::string sLonely = m_dir.File("lonely");
    ASSERT_EQ(mkfifo(sLonely.c_str(), 0600), 0);
    childproc tool;
    ASSERT_TRUE(tool.Start({ToolPath("simtouch"), sLonely, "tap", "1", "1"}));
    int iStatus = tool.Wait(5000);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 1);
}

} // namespace
