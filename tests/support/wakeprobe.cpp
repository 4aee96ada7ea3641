/*
 * Times how long the idle wait takes to hand on an arrival. A worker thread sleeps, stamps the
 * clock and makes the arrival, while the calling thread waits and polls until it is handled or the
 * bound has passed. The stamp crosses over in an atomic and is read after the join. The repeating
 * wrapper keeps the smallest time.
 */
#include "wakeprobe.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "services/wakeset.h"

namespace {

typedef std::chrono::steady_clock probeclock;

constexpr auto ARRIVE_AFTER = std::chrono::milliseconds(20);
constexpr auto HANDLE_BOUND = std::chrono::seconds(2);

} // namespace

long long IdleWakeLatencyUs(int iExtraFd, const std::function<void()>& pfnArrive,
                            const std::function<bool()>& pfnHandled)
{
    const long long llIdleUs = static_cast<long long>(wakeset::WAKESET_IDLE_MAX_MS) * 1000;
    std::atomic<probeclock::rep> tArrive{0};
    std::thread worker([&] {
        std::this_thread::sleep_for(ARRIVE_AFTER);
        // Stamped before pfnArrive runs, so the time that call takes counts as latency.
        tArrive.store(probeclock::now().time_since_epoch().count());
        pfnArrive();
    });
    const auto tStart = probeclock::now();
    bool bHandled = false;
    while (!bHandled && probeclock::now() - tStart < HANDLE_BOUND) {
        wakeset::TakeWaitUs(0);
        wakeset::Wait(llIdleUs, iExtraFd);
        bHandled = pfnHandled();
    }
    const auto tDone = probeclock::now();
    // Joined on failure too, since destroying a joinable thread ends the program.
    worker.join();
    if (!bHandled)
        return -1;
    const probeclock::time_point tAt{probeclock::duration(tArrive.load())};
    return std::chrono::duration_cast<std::chrono::microseconds>(tDone - tAt).count();
}

long long BestIdleWakeLatencyUs(int iTries, int iExtraFd, const std::function<void()>& pfnArrive,
                                const std::function<bool()>& pfnHandled)
{
    long long llBest = -1;
    for (int i = 0; i < iTries; ++i) {
        const long long llUs = IdleWakeLatencyUs(iExtraFd, pfnArrive, pfnHandled);
        EXPECT_GE(llUs, 0) << "not handled";
        EXPECT_LT(llUs, WAKE_LATENCY_LOOSE_US);
        // Failed tries do not compete: 900, -1, 700 gives 700.
        if (llUs >= 0 && (llBest < 0 || llUs < llBest))
            llBest = llUs;
    }
    return llBest;
}
