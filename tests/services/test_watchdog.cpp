#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "fakeclock.h"
#include "services/watchdog.h"

namespace {

// The other end of the descriptor, read without waiting.
class watchdogpipe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe2(m_aiPipe, O_CLOEXEC | O_NONBLOCK), 0);
        WatchdogInit(m_aiPipe[1]);
    }
    void TearDown() override
    {
        WatchdogInit(WATCHDOG_NONE);
        close(m_aiPipe[0]);
        close(m_aiPipe[1]);
    }
    std::string Take()
    {
        std::string sOut;
        char acBuf[64];
        ssize_t iRead;
        while ((iRead = read(m_aiPipe[0], acBuf, sizeof(acBuf))) > 0) {
            sOut.append(acBuf, static_cast<size_t>(iRead));
        }
        return sOut;
    }

    // 99 ms after the last keep-alive are not enough; the 100th is.
    void ExpectKeepAliveAfter100Ms()
    {
        m_clock.Advance(99);
        WatchdogUpdate(1);
        EXPECT_EQ(Take(), "");
        m_clock.Advance(1);
        WatchdogUpdate(1);
        EXPECT_EQ(Take(), "k");
    }

    fakeclock m_clock;
    int m_aiPipe[2] = {-1, -1};
};

TEST(watchdogarg, DescriptorFromTheFirstArgument)
{
    struct argcase {
        int iArgc;
        const char* szArg;
        int iFd;
    };
    const argcase CASES[] = {
        {1, nullptr, WATCHDOG_NONE},
        {2, "7", 7},
        {3, "12", 12},
        {2, "5x", 5},
        {2, "abc", 0},
        {2, "", 0},
        {2, "-3", 0},
        {2, "0009", 9},
        {2, "2147483647", 2147483647},
        {2, "99999999999", 2147483647},
    };
    for (const argcase& c : CASES) {
        const char* const apArgv[] = {"kelvromain", c.szArg, "extra", nullptr};
        EXPECT_EQ(WatchdogParseArg(c.iArgc, apArgv), c.iFd) << (c.szArg ? c.szArg : "(none)");
    }
}

TEST_F(watchdogpipe, KeepAliveEvery100MsWhileNobodyIsLoggedIn)
{
    WatchdogUpdate(1);
    EXPECT_EQ(Take(), "k");
    ExpectKeepAliveAfter100Ms();
    // A slow pass gives one keep-alive, not a burst to catch up.
    m_clock.Advance(350);
    WatchdogUpdate(0);
    WatchdogUpdate(0);
    EXPECT_EQ(Take(), "k");
    EXPECT_TRUE(WatchdogIsKeepAlive());
}

TEST_F(watchdogpipe, LoginStopsTheKeepAliveLogoutResumesItAtOnce)
{
    WatchdogUpdate(1);
    EXPECT_EQ(Take(), "k");
    m_clock.Advance(20);
    WatchdogUpdate(2);
    EXPECT_EQ(Take(), "V");
    for (int i = 0; i < 5; ++i) {
        m_clock.Advance(100);
        WatchdogUpdate(3);
    }
    EXPECT_EQ(Take(), "");
    EXPECT_FALSE(WatchdogIsKeepAlive());
    m_clock.Advance(7);
    WatchdogUpdate(1);
    EXPECT_EQ(Take(), "k");
    m_clock.Advance(100);
    WatchdogUpdate(1);
    EXPECT_EQ(Take(), "k");
    WatchdogStop();
    EXPECT_EQ(Take(), "V");
}

TEST_F(watchdogpipe, LoggedInAtTheFirstPassWritesNothing)
{
    WatchdogUpdate(2);
    m_clock.Advance(500);
    WatchdogUpdate(2);
    EXPECT_EQ(Take(), "");
    WatchdogUpdate(1);
    EXPECT_EQ(Take(), "k");
}

TEST_F(watchdogpipe, NoDescriptorWritesNothing)
{
    WatchdogInit(WATCHDOG_NONE);
    WatchdogUpdate(1);
    m_clock.Advance(200);
    WatchdogService();
    WatchdogUpdate(2);
    WatchdogStop();
    EXPECT_EQ(Take(), "");
    EXPECT_FALSE(WatchdogIsKeepAlive());
}

TEST_F(watchdogpipe, ServiceKeepsAliveWithNobodyLoggedIn)
{
    WatchdogService();
    EXPECT_EQ(Take(), "k");
    EXPECT_TRUE(WatchdogIsKeepAlive());
}

uint32_t s_uSourceIndex = 1;
uint32_t SourceIndex()
{
    return s_uSourceIndex;
}

// The installed source decides: "V" once at a service login, "k" again
// after the logout; removed, nobody counts as logged in.
TEST_F(watchdogpipe, ServiceReadsTheInstalledUserSource)
{
    WatchdogSetUserSource(SourceIndex);
    s_uSourceIndex = 1;
    WatchdogService();
    EXPECT_EQ(Take(), "k");
    s_uSourceIndex = 8;
    for (int i = 0; i < 3; ++i) {
        m_clock.Advance(100);
        WatchdogService();
    }
    EXPECT_EQ(Take(), "V");
    s_uSourceIndex = 0;
    WatchdogService();
    EXPECT_EQ(Take(), "k");
    s_uSourceIndex = 2;
    WatchdogService();
    EXPECT_EQ(Take(), "V");
    WatchdogSetUserSource(nullptr);
    WatchdogService();
    EXPECT_EQ(Take(), "k");
}

TEST_F(watchdogpipe, AClosedReaderIsIgnored)
{
    close(m_aiPipe[0]);
    m_aiPipe[0] = -1;
    // SIGPIPE is ignored by the program; here the write must just fail quietly.
    struct sigaction saOld;
    struct sigaction saIgnore = {};
    saIgnore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &saIgnore, &saOld);
    WatchdogUpdate(1);
    WatchdogStop();
    sigaction(SIGPIPE, &saOld, nullptr);
}

// A write that fails (the reader is behind) neither blocks the pass nor
// shifts the schedule: the next keep-alive comes 100 ms after the lost one.
TEST_F(watchdogpipe, AFullPipeLosesOnlyThatByte)
{
    const std::string sFill(65536, 'x');
    while (write(m_aiPipe[1], sFill.data(), sFill.size()) > 0) {
    }
    WatchdogUpdate(1);
    EXPECT_EQ(Take().find('k'), std::string::npos);
    ExpectKeepAliveAfter100Ms();
}

} // namespace
