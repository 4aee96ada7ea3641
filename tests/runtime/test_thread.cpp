/*
 * Tests the runtime's threads, mutexes, clock and assertion failure. The thread tests start small
 * workers and count cleanups in a shared atomic counter, which each test using it sets to zero
 * first; a cleanup may run on the worker after the test has released its handle, so the tests wait
 * for the count with a limit. The clock tests use a fake clock or replace the global clock pointer
 * and put the saved one back. Whatever ends the process or caps its memory runs in a death-test
 * child, so the test program itself goes on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "fakeclock.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "runtime/thread.h"
#include "testutil.h"

namespace {

std::atomic<int> s_iCleanups{0};

void CountCleanup(void*)
{
    ++s_iCleanups;
}

// The pointer's own value becomes the result and nothing is read through it, so the variable it
// points to may be gone while the worker still runs.
int32_t ReturnArg(void* pArg)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(pArg));
}

// Spins until the test sets the flag, so the test decides how long the worker counts as running.
int32_t WaitForGo(void* pArg)
{
    std::atomic<bool>* pbGo = static_cast<std::atomic<bool>*>(pArg);
    while (!pbGo->load()) {
        std::this_thread::yield();
    }
    return 7;
}

int32_t ReportBlockedSignals(void*)
{
    sigset_t set;
    // With no new set given, the call changes nothing and only reports the mask of the calling
    // thread.
    pthread_sigmask(SIG_BLOCK, nullptr, &set);
    return sigismember(&set, SIGINT) && sigismember(&set, SIGTERM) ? 1 : 0;
}

} // namespace

TEST(thread, NoneHandle)
{
    // Each call must accept a handle without a thread: it counts as done, its result is -1, and
    // joining or releasing it has no effect.
    threadhandle hNone;
    EXPECT_TRUE(hNone.IsNone());
    EXPECT_TRUE(ThreadIsDone(hNone));
    EXPECT_EQ(ThreadWaitResult(hNone), -1);
    ThreadJoin(hNone);
    ThreadRelease(hNone);
}

TEST(thread, ResultAndDoneFlag)
{
    std::atomic<bool> bGo{false};
    threadhandle hThread;
    ASSERT_TRUE(ThreadStart(hThread, WaitForGo, &bGo, nullptr));
    // This cannot fail by timing, as the worker does not return before bGo is set.
    EXPECT_FALSE(ThreadIsDone(hThread));
    bGo = true;
    // Waiting here also keeps bGo alive for as long as the worker reads it.
    EXPECT_EQ(ThreadWaitResult(hThread), 7);
    EXPECT_TRUE(ThreadIsDone(hThread));
    ThreadRelease(hThread);
    EXPECT_TRUE(hThread.IsNone());
}

TEST(thread, WorkersStartWithSignalsBlocked)
{
    threadhandle hThread;
    ASSERT_TRUE(ThreadStart(hThread, ReportBlockedSignals, nullptr, nullptr));
    EXPECT_EQ(ThreadWaitResult(hThread), 1);
    sigset_t set;
    pthread_sigmask(SIG_BLOCK, nullptr, &set);
    EXPECT_FALSE(sigismember(&set, SIGINT)); // the caller's mask is restored
}

// Handles copied and released on several threads while the worker finishes:
// the cleanup runs exactly once, whoever is last.
TEST(thread, CleanupRunsExactlyOnceUnderRaces)
{
    const int RUN_COUNT = 200;
    s_iCleanups = 0;
    for (int iRun = 0; iRun < RUN_COUNT; ++iRun) {
        threadhandle hThread;
        int iDummy = 0;
        ASSERT_TRUE(ThreadStart(hThread, ReturnArg, &iDummy, CountCleanup));
        std::vector<std::thread> vThreads;
        for (int i = 0; i < 3; ++i) {
            // The copy is made before the helper thread starts, so its reference already exists
            // when hThread may be released below.
            threadhandle hCopy(hThread);
            // The lambda is mutable because ThreadRelease changes the captured handle. hMore still
            // holds a reference after that release and drops it when the lambda ends.
            vThreads.emplace_back([hCopy]() mutable {
                threadhandle hMore;
                hMore = hCopy;
                ThreadRelease(hCopy);
            });
        }
        // On odd runs this release competes with the helpers, and the one after the joins then
        // acts on a none handle. On even runs the test's own handle outlasts the helpers.
        if (iRun % 2) {
            ThreadRelease(hThread);
        }
        for (std::thread& thr : vThreads) {
            thr.join();
        }
        ThreadRelease(hThread);
    }
    // The last reference may be the worker's own, released just after it returns.
    for (int i = 0; i < 5000 && s_iCleanups.load() < RUN_COUNT; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(s_iCleanups.load(), RUN_COUNT);
}

namespace {

// Runs in a child: with no address space left for a thread stack the start
// fails; the handle (which held a running thread) is none and no cleanup ran.
int StartWithoutAddressSpace()
{
    s_iCleanups = 0;
    int iArg = 0;
    // Kept running, so that its stack cannot be reused for the next start.
    static std::atomic<bool> s_bGo{false};
    threadhandle hThread;
    if (!ThreadStart(hThread, WaitForGo, &s_bGo, nullptr)) {
        // Each step has its own exit code, so a failing run tells which expectation was broken.
        return 10;
    }
    if (!CapAddressSpace(1024 * 1024)) { // far below a thread stack
        return 11;
    }
    // The handle still refers to the running worker here. A failed start must drop that reference
    // as well and not leave the old thread in the handle.
    if (ThreadStart(hThread, ReturnArg, &iArg, CountCleanup)) {
        return 12;
    }
    if (!hThread.IsNone()) {
        return 13;
    }
    return s_iCleanups.load() == 0 ? 0 : 14;
}

} // namespace

TEST(threadDeathTest, FailedStartLeavesTheHandleNoneWithoutCleanup)
{
    if (TEST_ADDRESS_SANITIZER) {
        GTEST_SKIP() << "the sanitizer cannot run with a capped address space";
    }
    if (TEST_EMULATED) {
        GTEST_SKIP() << "qemu-user applies an address-space cap to the emulator, not to the program";
    }
    // _exit ends the child without waiting for the first worker, whose flag is never set.
    EXPECT_EXIT(_exit(StartWithoutAddressSpace()), testing::ExitedWithCode(0), "");
}

TEST(thread, AssignmentSharesAndReleases)
{
    s_iCleanups = 0;
    int iArg = 0;
    {
        threadhandle hA;
        ASSERT_TRUE(ThreadStart(hA, ReturnArg, &iArg, CountCleanup));
        // After the join the function has returned, but the worker may still hold its own
        // reference for a moment, which is why the count is waited for below.
        ThreadJoin(hA);
        threadhandle hB;
        hB = hA;
        // Self-assignment must leave the references balanced: one dropped too many could run the
        // cleanup early, and one too few would keep it from running.
        hB = hB;
        // From here hB is the only handle of the test that keeps the thread's state alive.
        hA = threadhandle();
        EXPECT_FALSE(hB.IsNone());
        EXPECT_TRUE(ThreadIsDone(hB));
    }
    for (int i = 0; i < 1000 && s_iCleanups.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(s_iCleanups.load(), 1);
}

TEST(mutex, TryLockFromAnotherThread)
{
    mutexhandle hMutex;
    EXPECT_TRUE(hMutex.IsNone());
    ASSERT_TRUE(MutexCreate(hMutex));
    EXPECT_TRUE(MutexTryLock(hMutex));
    // It starts with the opposite of the expected result, so a missing assignment would be
    // noticed.
    bool bOther = true;
    std::thread([&] { bOther = MutexTryLock(hMutex); }).join();
    EXPECT_FALSE(bOther);
    MutexUnlock(hMutex);
    std::thread([&] {
        bOther = MutexTryLock(hMutex);
        if (bOther) {
            // A mutex has to be unlocked by the thread that locked it, so this cannot wait until
            // after the join.
            MutexUnlock(hMutex);
        }
    }).join();
    EXPECT_TRUE(bOther);
    MutexLock(hMutex);
    MutexUnlock(hMutex);
    MutexDestroy(hMutex);
    EXPECT_TRUE(hMutex.IsNone());
    // The handle is none by now, and destroying it again must do nothing.
    MutexDestroy(hMutex);
}

TEST(clock, ElapsedAcrossTheWrap)
{
    fakeclock clk;
    struct testcase {
        uint32_t uStart;
        uint32_t uAdvance;
    };
    // Unsigned subtraction stays right across the wrap: 0xFFFFFFF0 + 0x20 reads as 0x10, and 0x10
    // - 0xFFFFFFF0 is 0x20 again in 32 bits. 0xFFFFFC18 lies 1000 before the wrap, so that case
    // ends exactly on 0.
    const testcase aCases[] = {
        {0xFFFFFFF0u, 0x20},
        {0xFFFFFFFFu, 1},
        {0xFFFFFC18u, 1000},
        {0, 5},
    };
    for (const testcase& tc : aCases) {
        // The fake clock counts in milliseconds; NowMs wraps in 32 bits.
        clk.Set(tc.uStart);
        uint32_t uThen = NowMs();
        clk.Advance(tc.uAdvance);
        EXPECT_EQ(ElapsedMs(uThen), tc.uAdvance) << tc.uStart;
    }
}

namespace {

uint32_t s_uSec = 0;
uint32_t s_uUsec = 0;
void FixedClock(uint32_t& uSec, uint32_t& uUsec)
{
    uSec = s_uSec;
    uUsec = s_uUsec;
}

} // namespace

TEST(clock, NowMsFromSecondsAndMicroseconds)
{
    clockfunc pfnSaved = g_pfnClock;
    g_pfnClock = FixedClock;
    s_uSec = 4294967; // 4294967000 ms
    // The remaining 999 microseconds are cut off; rounding up to 296 ms would already wrap to 0.
    s_uUsec = 295999; // + 295 ms = 0xFFFFFFFF
    EXPECT_EQ(NowMs(), 0xFFFFFFFFu);
    s_uSec = 4294968; // wraps to 704
    s_uUsec = 0;
    EXPECT_EQ(NowMs(), 704u);
    g_pfnClock = pfnSaved;
}

TEST(clock, RealClockIsMonotonicAndSelectedOnce)
{
    uint32_t uFirst = NowMs();
    // One read is enough to replace the selecting function with a real clock.
    EXPECT_NE(g_pfnClock.load(), ClockSelect);
    EXPECT_EQ(g_pfnClock.load(), ClockMonotonic);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t uElapsed = ElapsedMs(uFirst);
    EXPECT_GE(uElapsed, 19u);
    // The limit is wide enough for a busy machine, yet a result in microseconds, at least 20000,
    // would exceed it.
    EXPECT_LT(uElapsed, 5000u);
}

TEST(clock, FirstReadsFromManyThreadsAtOnce)
{
    // Threads of the program read the clock before the main loop may have:
    // the pointer they all read and the first one writes must be atomic.
    static_assert(std::is_same<decltype(g_pfnClock), std::atomic<clockfunc>>::value, "shared between threads");
    static_assert(std::atomic<clockfunc>::is_always_lock_free, "read from any thread without a lock");
    clockfunc pfnSaved = g_pfnClock;
    // Pointing back to the selecting function makes the reads below first reads again.
    g_pfnClock = ClockSelect;
    constexpr int THREAD_CNT = 8;
    std::atomic<bool> bGo{false};
    std::atomic<int> iSane{0};
    std::vector<std::thread> vThreads;
    for (int i = 0; i < THREAD_CNT; ++i) {
        vThreads.emplace_back([&] {
            // All threads wait at this gate, so that their first reads fall as close together as
            // possible.
            while (!bGo) {
                std::this_thread::yield();
            }
            uint32_t uNow = NowMs();
            // Two readings from different clocks would hardly lie this close together, so this
            // shows that each thread kept to one clock during the selection.
            if (ElapsedMs(uNow) < 5000) {
                ++iSane;
            }
        });
    }
    bGo = true;
    for (std::thread& t : vThreads) {
        t.join();
    }
    EXPECT_EQ(iSane, THREAD_CNT);
    EXPECT_EQ(g_pfnClock.load(), ClockMonotonic);
    g_pfnClock = pfnSaved;
}

TEST(clock, WithoutMonotonicClockFallsBackWithOneNotice)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(ClockChoose(-1), ClockWall);
    EXPECT_EQ(ClockChoose(0), ClockWall);
    EXPECT_EQ(ClockChoose(200809), ClockMonotonic);
    std::string sErr = testing::internal::GetCapturedStderr();
    // The notice appears twice because ClockChoose was called twice without a monotonic clock; the
    // third call adds nothing.
    EXPECT_EQ(sErr, "Monotonic clock not supported\nMonotonic clock not supported\n");
}

namespace {

// Writes to stderr because that is the output a death test compares with its pattern.
void ReportPriority(int iPriority, const char*)
{
    fprintf(stderr, "[priority %d]\n", iPriority);
}

} // namespace

TEST(AssertFailureDeathTest, LogsAndExits)
{
    // The source is named without its extension.
    struct assertcase {
        const char* szFile;
        const char* szLogged;
    };
    // The second text becomes part of a regular expression, hence the escaped dot. Only an
    // extension in the last part of the path is removed, so the dot in "dir.d" stays.
    const assertcase aCases[] = {
        {"linux/gpio", "linux/gpio:42 "},
        {"linux/gpio.cpp", "linux/gpio:42 "},
        {"library/library.h", "library/library:42 "},
        {"dir.d/price", "dir\\.d/price:42 "},
    };
    for (const assertcase& Case : aCases) {
        EXPECT_EXIT(AssertFailure("uIdx < 4", Case.szFile, 42), testing::ExitedWithCode(255),
                    std::string(": ") + Case.szLogged + "Assertion failure uIdx < 4")
            << Case.szFile;
    }
    // The hook is set inside the child and so does not stay behind in the test program. The
    // pattern also fixes the order: the message is written first, then the hook is called.
    EXPECT_EXIT(
        {
            LogSetHook(ReportPriority);
            AssertFailure("x", "price", 57);
        },
        testing::ExitedWithCode(255), "price:57 Assertion failure x\n\\[priority 3\\]");
    // The line number is matched as any digits, so moving this line does not break the test; the
    // plus signs are escaped for the same reason as the dot above.
    EXPECT_EXIT(ASSERT(1 + 1 == 3), testing::ExitedWithCode(255), "test_thread:[0-9]+ Assertion failure 1 \\+ 1 == 3");
}

namespace {

void SayExitHandlersRan()
{
    fputs("exit handlers ran\n", stderr);
}

void* AssertInWorker(void*)
{
    ASSERT(2 + 2 == 5);
    return nullptr;
}

} // namespace

TEST(AssertFailureDeathTest, AWorkerThreadEndsTheProgramWithoutExitHandlers)
{
    using testing::HasSubstr;
    using testing::Not;
    // If the assertion ended only its own thread, the join would return and the child would exit
    // with 0 instead of 255. If it ended the program through exit, the registered handler would
    // print its line, which the second matcher rules out.
    EXPECT_EXIT(
        {
            atexit(SayExitHandlersRan);
            pthread_t thread;
            pthread_create(&thread, nullptr, AssertInWorker, nullptr);
            pthread_join(thread, nullptr);
            _exit(0);
        },
        testing::ExitedWithCode(255),
        testing::AllOf(HasSubstr("Assertion failure 2 + 2 == 5"), Not(HasSubstr("exit handlers ran"))));
}
