#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/hostenv.h"
#include "runtime/thread.h"
#include "services/localconn.h"
#include "services/wakeset.h"
#include "testutil.h"
#include "wakeprobe.h"

namespace {

typedef std::chrono::steady_clock testclock;

class pipepair
{
public:
    pipepair() { EXPECT_EQ(pipe(m_afd), 0); }
    ~pipepair()
    {
        close(m_afd[0]);
        close(m_afd[1]);
    }
    int Read() const { return m_afd[0]; }
    void Put() const { ASSERT_EQ(write(m_afd[1], "x", 1), 1); }
    bool Take() const
    {
        char c;
        return read(m_afd[0], &c, 1) == 1;
    }

private:
    int m_afd[2] = {-1, -1};
};

class wakesettest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wakeset::Open());
        wakeset::TakeWaitUs(0);
    }
    void TearDown() override { wakeset::Close(); }
};

long long WaitMs(long lWaitUs, int iExtraFd = -1)
{
    const auto t0 = testclock::now();
    wakeset::Wait(lWaitUs, iExtraFd);
    return std::chrono::duration_cast<std::chrono::milliseconds>(testclock::now() - t0).count();
}

// A clock that stands at a given microsecond.
uint32_t s_uClockUs = 0;
void StandingClock(uint32_t& uSec, uint32_t& uUsec)
{
    uSec = s_uClockUs / 1000000;
    uUsec = s_uClockUs % 1000000;
}

class standingclock
{
public:
    standingclock() : m_pfnSaved(g_pfnClock.exchange(StandingClock)) {}
    ~standingclock() { g_pfnClock.store(m_pfnSaved); }
    standingclock(const standingclock&) = delete;
    standingclock& operator=(const standingclock&) = delete;

private:
    clockfunc m_pfnSaved;
};

} // namespace

TEST_F(wakesettest, TheWaitFollowsWhatThePassAsked)
{
    standingclock clock;
    struct waitcase {
        const char* szName;
        void (*pfnSay)(); // Busy, Step or nothing
        int iDueMs;       // -1: none
        long lElapsedUs;
        long lWaitUs;
    };
    const long IDLE_US = long(wakeset::WAKESET_IDLE_MAX_MS) * 1000;
    const waitcase CASES[] = {
        {"nothing due", nullptr, -1, 200, IDLE_US - 200},
        {"busy", nullptr, 0, 300, 700},
        {"busy flag", wakeset::Busy, 40, 300, 700},
        {"exchange step", wakeset::Step, 40, 300, 700},
        {"due", nullptr, 37, 1000, 36000},
        {"due beyond the idle limit", nullptr, 5000, 0, IDLE_US},
        {"a long pass", wakeset::Busy, -1, 1500, 0},
    };
    for (const waitcase& tc : CASES) {
        SCOPED_TRACE(tc.szName);
        if (tc.pfnSay != nullptr)
            tc.pfnSay();
        // Each pass starts on a millisecond and the clock runs on with it.
        s_uClockUs = 5000000;
        if (tc.iDueMs >= 0)
            wakeset::DueIn(uint32_t(tc.iDueMs));
        s_uClockUs += uint32_t(tc.lElapsedUs);
        // Only work under way counts as busy for the screen.
        EXPECT_EQ(wakeset::IsBusy(), tc.pfnSay == wakeset::Busy);
        EXPECT_EQ(wakeset::TakeWaitUs(tc.lElapsedUs), tc.lWaitUs);
        // Taken: the next pass starts with nothing due.
        EXPECT_FALSE(wakeset::IsBusy());
        EXPECT_EQ(wakeset::TakeWaitUs(0), IDLE_US);
    }
}

TEST_F(wakesettest, TheLoopWakesWhenTheClockReachesTheDueMillisecond)
{
    standingclock clock;
    struct duecase {
        const char* szName;
        uint32_t uStartUs; // the pass starts
        uint32_t uAskUs;   // a module reads the clock and says DueIn(10)
        uint32_t uEndUs;   // the pass ends
        long lWaitUs;      // until the clock reads the due millisecond
    };
    const duecase CASES[] = {
        {"within one millisecond", 5000400, 5000500, 5000900, 9100},
        {"the clock ticks before the module asks", 5000900, 5001100, 5001200, 9800},
        {"the clock ticks after it asks", 5000900, 5000950, 5001200, 8800},
    };
    for (const duecase& tc : CASES) {
        SCOPED_TRACE(tc.szName);
        s_uClockUs = tc.uAskUs;
        wakeset::DueIn(10);
        s_uClockUs = tc.uEndUs;
        EXPECT_EQ(wakeset::TakeWaitUs(long(tc.uEndUs - tc.uStartUs)), tc.lWaitUs);
    }
    // The earliest of several, however the clock moved between them.
    s_uClockUs = 7000000;
    wakeset::DueIn(30);
    s_uClockUs = 7002000;
    wakeset::DueIn(29);
    wakeset::DueIn(40);
    EXPECT_EQ(wakeset::TakeWaitUs(2000), 28000);
}

TEST_F(wakesettest, WatchedDescriptorsAreASetOfBoundedSize)
{
    EXPECT_FALSE(wakeset::Watch(-1));
    // Other tests' connections may hold places: fill what is left.
    std::vector<int> vFds;
    int fdOver = -1;
    for (uint32_t u = 0; u <= wakeset::WAKESET_FD_MAX && fdOver < 0; ++u) {
        int fd = dup(STDERR_FILENO);
        if (!wakeset::Watch(fd)) {
            fdOver = fd;
            break;
        }
        EXPECT_TRUE(wakeset::Watch(fd)); // once
        vFds.push_back(fd);
    }
    ASSERT_GE(fdOver, 0);
    ASSERT_FALSE(vFds.empty());
    EXPECT_LE(vFds.size(), size_t(wakeset::WAKESET_FD_MAX));
    wakeset::Unwatch(vFds.front());
    EXPECT_FALSE(wakeset::IsWatched(vFds.front()));
    EXPECT_TRUE(wakeset::Watch(fdOver));
    vFds.push_back(fdOver);
    for (int fd : vFds) {
        wakeset::Unwatch(fd);
        close(fd);
    }
    EXPECT_FALSE(wakeset::IsWatched(fdOver));
}

TEST_F(wakesettest, AWatchedDescriptorOrAWorkerEndsTheIdleWait)
{
    pipepair watched;
    ASSERT_TRUE(wakeset::Watch(watched.Read()));
    long long llUs = BestIdleWakeLatencyUs(
        5, -1, [&] { watched.Put(); }, [&] { return watched.Take(); });
    if (!TestUnderValgrind() && !TEST_EMULATED) {
        EXPECT_LT(llUs, WAKE_LATENCY_US);
    }
    wakeset::Unwatch(watched.Read());

    EXPECT_FALSE(wakeset::WasWoken());
    llUs = BestIdleWakeLatencyUs(5, -1, wakeset::Signal, [] { return true; });
    if (!TestUnderValgrind() && !TEST_EMULATED) {
        EXPECT_LT(llUs, WAKE_LATENCY_US);
    }
    // Told to the pass after the wait, and only to it.
    EXPECT_TRUE(wakeset::WasWoken());
    wakeset::TakeWaitUs(0);
    EXPECT_FALSE(wakeset::WasWoken());
    // The wake-up was taken: the next wait runs out.
    EXPECT_GE(WaitMs(20000), 15);
}

TEST_F(wakesettest, AnUnwatchedDescriptorDoesNotWake)
{
    pipepair other;
    other.Put();
    EXPECT_GE(WaitMs(20000), 15);
    // The same descriptor as the serial port, asked for one wait.
    EXPECT_LT(WaitMs(10000000, other.Read()), 1000);
}

TEST_F(wakesettest, AConnectedLocalSocketIsWatchedUntilItCloses)
{
    const std::string sName = "Kelvro_WakeTest" + UniqueSuffix();
    int fdListen = sysman::LocalListen(sName.c_str());
    ASSERT_GE(fdListen, 0);
    sysman::localconn conn;
    ASSERT_TRUE(conn.TryConnect(sName.c_str()));
    int fdPeer = -1;
    ASSERT_TRUE(WaitFor([&] { return (fdPeer = sysman::LocalAccept(fdListen)) >= 0; }, 3000));
    ASSERT_EQ(send(fdPeer, "\x01", 1, 0), 1);
    EXPECT_LT(WaitMs(10000000), 1000);
    conn.Close();
    // A closed connection no longer wakes the loop.
    EXPECT_GE(WaitMs(20000), 15);
    close(fdPeer);
    close(fdListen);
}

TEST_F(wakesettest, APollSkipsItsReadOnlyWhenTheWaitFoundNothing)
{
    pipepair quiet, busy, unwatched;
    ASSERT_TRUE(wakeset::Watch(quiet.Read()));
    ASSERT_TRUE(wakeset::Watch(busy.Read()));
    // Before any wait every descriptor may have something.
    EXPECT_TRUE(wakeset::MayRead(quiet.Read()));
    busy.Put();
    wakeset::TakeWaitUs(0);
    EXPECT_TRUE(wakeset::Wait(1000000, -1));
    EXPECT_FALSE(wakeset::MayRead(quiet.Read()));
    EXPECT_TRUE(wakeset::MayRead(busy.Read()));
    EXPECT_TRUE(wakeset::MayRead(unwatched.Read()));
    // The next pass forgets it until its own wait.
    wakeset::TakeWaitUs(0);
    EXPECT_TRUE(wakeset::MayRead(quiet.Read()));
    wakeset::Unwatch(quiet.Read());
    wakeset::Unwatch(busy.Read());
}
