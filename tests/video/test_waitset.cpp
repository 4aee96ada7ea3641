/*
 * Checks the object that gathers what one pass of an event loop waits for: descriptors to read,
 * signals to let through and the shortest timeout asked for. The tests fill it, call Wait and
 * measure how long it slept, using pipes, a writer thread and a real signal as wakeups. They also
 * hold it to being empty after each Wait, so a caller must add everything again for the next pass.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "video/waitset.h"

namespace {

using steadyclock = std::chrono::steady_clock;

// Cuts to whole milliseconds, so a result can be up to one lower than the true time.
long long MsSince(steadyclock::time_point tStart)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(steadyclock::now() - tStart).count();
}

struct pipepair {
    int aiFd[2] = {-1, -1};
    // A constructor cannot use ASSERT, so a failed pipe is only recorded and both descriptors stay
    // -1.
    pipepair() { EXPECT_EQ(0, pipe(aiFd)); }
    ~pipepair()
    {
        close(aiFd[0]);
        close(aiFd[1]);
    }
};

// The state of a new set, and also the one after Init or Wait. Descriptors show only in the limit
// here, so the tests ask IsReadSet themselves.
void ExpectEmpty(const waitset& ws)
{
    EXPECT_EQ(waitset::TIMEOUT_NONE, ws.GetTimeout());
    EXPECT_EQ(0, ws.GetLimit());
    for (int iSig : {SIGCHLD, SIGUSR1, SIGINT, SIGTERM}) {
        EXPECT_FALSE(ws.IsSignalAllowed(iSig)) << iSig;
    }
}

} // namespace

TEST(WaitSet, TimeoutInMicrosecondsBecomesSecondsAndNanoseconds)
{
    struct row {
        uint32_t uUs;
        time_t tSec;
        long lNsec;
    };
    // 1500001 splits into 1 s and 500001 us, which is 500001000 ns. The last row is the largest
    // input; multiplying it by 1000 before the split would overflow 32 bits.
    const row aRows[] = {
        {0, 0, 0},
        {1, 0, 1000},
        {1000, 0, 1000000},
        {999999, 0, 999999000},
        {1000000, 1, 0},
        {1500001, 1, 500001000},
        {0xFFFFFFFFu, 4294, 967295000},
    };
    for (const row& r : aRows) {
        timespec ts = waitset::ToTimespec(r.uUs);
        EXPECT_EQ(r.tSec, ts.tv_sec) << r.uUs;
        EXPECT_EQ(r.lNsec, ts.tv_nsec) << r.uUs;
    }
}

TEST(WaitSet, CollectsDescriptorsSignalsAndTheShortestTimeout)
{
    waitset ws;
    ExpectEmpty(ws);
    ws.AddRead(7);
    ws.AddRead(3);
    // One above the highest descriptor, 7 + 1; adding the smaller 3 afterwards must not lower it.
    EXPECT_EQ(8, ws.GetLimit());
    EXPECT_TRUE(ws.IsReadSet(7));
    EXPECT_TRUE(ws.IsReadSet(3));
    EXPECT_FALSE(ws.IsReadSet(4));
    ws.AllowSignal(SIGCHLD);
    EXPECT_TRUE(ws.IsSignalAllowed(SIGCHLD));
    EXPECT_FALSE(ws.IsSignalAllowed(SIGUSR1));
    ws.LowerTimeout(5000);
    ws.LowerTimeout(9000);
    EXPECT_EQ(5000u, ws.GetTimeout());
    ws.LowerTimeout(1000);
    EXPECT_EQ(1000u, ws.GetTimeout());
    ws.Init();
    ExpectEmpty(ws);
    EXPECT_FALSE(ws.IsReadSet(7));
}

TEST(WaitSet, TimeoutLoweredToZeroDoesNotSleepAndResets)
{
    pipepair p;
    waitset ws;
    ws.AddRead(p.aiFd[0]); // nothing to read: a wait would block
    // Zero is a real timeout that only polls; it must not be confused with TIMEOUT_NONE.
    ws.LowerTimeout(0);
    auto tStart = steadyclock::now();
    ws.Wait();
    EXPECT_LT(MsSince(tStart), 1000); // a blocking wait would never return
    ExpectEmpty(ws);
    EXPECT_FALSE(ws.IsReadSet(p.aiFd[0]));
}

TEST(WaitSet, SleepsForTheTimeoutInMicroseconds)
{
    waitset ws;
    ws.LowerTimeout(30000);
    auto tStart = steadyclock::now();
    ws.Wait();
    long long llMs = MsSince(tStart);
    // 30000 us are 30 ms; one less allows for the rounding down in MsSince.
    EXPECT_GE(llMs, 29);
    EXPECT_LT(llMs, 2000);
    ExpectEmpty(ws);
}

TEST(WaitSet, WithoutATimeoutItSleepsUntilADescriptorIsReadable)
{
    constexpr int WRITE_AFTER_MS = 40;
    pipepair p;
    waitset ws;
    ws.AddRead(p.aiFd[0]);
    // Taken before the thread starts, so its whole delay of 40 ms lies inside the measured time.
    auto tStart = steadyclock::now();
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(WRITE_AFTER_MS));
        EXPECT_EQ(1, write(p.aiFd[1], "x", 1));
    });
    ws.Wait();
    long long llMs = MsSince(tStart);
    // The thread uses the pipe by reference, so it must end before the pipe is closed.
    writer.join();
    EXPECT_GE(llMs, WRITE_AFTER_MS - 5);
    EXPECT_LT(llMs, 5000);
}

namespace {

// Atomic because a signal handler changes it.
std::atomic<int> g_iUsr1Count{0};

void OnUsr1(int)
{
    g_iUsr1Count.fetch_add(1);
}

bool IsPending(int iSignal)
{
    sigset_t setPending;
    sigpending(&setPending);
    return sigismember(&setPending, iSignal) == 1;
}

} // namespace

TEST(WaitSet, SignalNotAllowedStaysPendingUntilAPassAllowsIt)
{
    struct sigaction saNew = {};
    struct sigaction saOld = {};
    saNew.sa_handler = OnUsr1;
    sigemptyset(&saNew.sa_mask);
    ASSERT_EQ(0, sigaction(SIGUSR1, &saNew, &saOld));
    // Outside the wait the loop keeps its signals blocked.
    sigset_t setUsr1;
    sigset_t setOldMask;
    sigemptyset(&setUsr1);
    sigaddset(&setUsr1, SIGUSR1);
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &setUsr1, &setOldMask));
    g_iUsr1Count.store(0);
    // Aimed at this thread, which blocks the signal, so it stays pending here and no other thread
    // can take it.
    ASSERT_EQ(0, pthread_kill(pthread_self(), SIGUSR1));
    ASSERT_TRUE(IsPending(SIGUSR1));

    waitset ws;
    ws.AllowSignal(SIGCHLD);
    ws.LowerTimeout(20000);
    // Ends by its timeout of 20 ms, as the waiting signal is not among those allowed.
    ws.Wait();
    EXPECT_EQ(0, g_iUsr1Count.load());
    EXPECT_TRUE(IsPending(SIGUSR1));

    ws.AllowSignal(SIGUSR1);
    // The first Wait emptied the set. With 10 s allowed, a return within 2 s shows that the signal
    // ended the wait.
    ws.LowerTimeout(10 * waitset::USEC_PER_SEC);
    auto tStart = steadyclock::now();
    ws.Wait();
    EXPECT_LT(MsSince(tStart), 2000);
    EXPECT_EQ(1, g_iUsr1Count.load());
    EXPECT_FALSE(IsPending(SIGUSR1));

    // The mask goes back while OnUsr1 is still installed, because the default action of SIGUSR1
    // would end the process.
    pthread_sigmask(SIG_SETMASK, &setOldMask, nullptr);
    sigaction(SIGUSR1, &saOld, nullptr);
}

// An fd_set holds descriptors from 0 to FD_SETSIZE - 1, so these are the first values outside on
// either side. Each call runs in a child process that is expected to die.
TEST(WaitSetDeathTest, DescriptorOutsideTheSetIsRefused)
{
    waitset ws;
    EXPECT_DEATH(ws.AddRead(FD_SETSIZE), "Assertion failure");
    EXPECT_DEATH(ws.AddRead(-1), "Assertion failure");
}
