#include "services/wakeset.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "runtime/thread.h"

namespace wakeset {

namespace {

constexpr long US_PER_MS = 1000;
constexpr int NS_PER_US = 1000;

struct wakestate {
    int aiFds[WAKESET_FD_MAX] = {};
    uint32_t uFdCount = 0;
    bool bBusy = false;
    bool bStep = false;
    bool bWoken = false;
    // The earliest due time asked for in this pass, on the millisecond clock.
    bool bDue = false;
    uint32_t uDueAtMs = 0;
    // What the last wait found, until the next pass ends.
    bool bReadyKnown = false;
    pollfd aLastPoll[WAKESET_FD_MAX + 2] = {};
    uint32_t uLastPollCount = 0;
};

wakestate s_wake;

// Read by the workers that signal.
std::atomic<int> s_fdWake{-1};

// From the end of the pass to the start of the millisecond in which the
// earliest due module finds its time up: a module that read the clock
// after it ticked during the pass is not woken before then.
long DueWaitUs()
{
    uint32_t uIntoUs = 0;
    const uint32_t uNowMs = NowMsInto(uIntoUs);
    const int32_t iLeftMs = static_cast<int32_t>(s_wake.uDueAtMs - uNowMs);
    return iLeftMs <= 0 ? 0 : static_cast<long>(iLeftMs) * US_PER_MS - static_cast<long>(uIntoUs);
}

} // namespace

bool Open()
{
    if (s_fdWake.load() >= 0)
        return true;
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return false;
    s_fdWake.store(fd);
    return true;
}

void Close()
{
    int fd = s_fdWake.exchange(-1);
    if (fd >= 0)
        close(fd);
    s_wake.bBusy = false;
    s_wake.bStep = false;
    s_wake.bDue = false;
    s_wake.bReadyKnown = false;
    s_wake.bWoken = false;
}

bool Watch(int iFd)
{
    if (iFd < 0)
        return false;
    if (IsWatched(iFd))
        return true;
    if (s_wake.uFdCount >= WAKESET_FD_MAX)
        return false;
    s_wake.aiFds[s_wake.uFdCount++] = iFd;
    return true;
}

void Unwatch(int iFd)
{
    for (uint32_t u = 0; u < s_wake.uFdCount; ++u) {
        if (s_wake.aiFds[u] == iFd) {
            s_wake.aiFds[u] = s_wake.aiFds[--s_wake.uFdCount];
            return;
        }
    }
}

bool IsWatched(int iFd)
{
    for (uint32_t u = 0; u < s_wake.uFdCount; ++u) {
        if (s_wake.aiFds[u] == iFd)
            return true;
    }
    return false;
}

void Signal()
{
    int fd = s_fdWake.load();
    if (fd < 0)
        return;
    const uint64_t u64One = 1;
    // A full counter still wakes the reader.
    if (write(fd, &u64One, sizeof(u64One)) < 0) {
    }
}

void Busy()
{
    s_wake.bBusy = true;
}

void Step()
{
    s_wake.bStep = true;
}

bool IsBusy()
{
    return s_wake.bBusy;
}

bool WasWoken()
{
    return s_wake.bWoken;
}

void DueIn(uint32_t uMs)
{
    if (uMs > WAKESET_IDLE_MAX_MS)
        uMs = WAKESET_IDLE_MAX_MS;
    const uint32_t uAtMs = NowMs() + uMs;
    if (!s_wake.bDue || static_cast<int32_t>(uAtMs - s_wake.uDueAtMs) < 0) {
        s_wake.uDueAtMs = uAtMs;
        s_wake.bDue = true;
    }
}

long TakeWaitUs(long lElapsedUs)
{
    const bool bPaced = s_wake.bBusy || s_wake.bStep;
    // At least the rest of the pass's millisecond, counted from its start.
    const long lPassUs = lElapsedUs < WAKESET_PASS_US ? WAKESET_PASS_US - lElapsedUs : 0;
    long lWaitUs = lPassUs;
    if (!bPaced) {
        const long lIdleUs = static_cast<long>(WAKESET_IDLE_MAX_MS) * US_PER_MS;
        lWaitUs = lElapsedUs < lIdleUs ? lIdleUs - lElapsedUs : 0;
        if (s_wake.bDue) {
            const long lDueUs = DueWaitUs();
            lWaitUs = lDueUs < lWaitUs ? lDueUs : lWaitUs;
        }
        lWaitUs = lWaitUs > lPassUs ? lWaitUs : lPassUs;
    }
    s_wake.bBusy = false;
    s_wake.bStep = false;
    s_wake.bDue = false;
    s_wake.bReadyKnown = false;
    s_wake.bWoken = false;
    return lWaitUs;
}

bool Wait(long lWaitUs, int iExtraFd)
{
    pollfd* aPoll = s_wake.aLastPoll;
    nfds_t uCount = 0;
    const int fdWake = s_fdWake.load();
    if (fdWake >= 0)
        aPoll[uCount++] = pollfd{fdWake, POLLIN, 0};
    if (iExtraFd >= 0 && !IsWatched(iExtraFd))
        aPoll[uCount++] = pollfd{iExtraFd, POLLIN, 0};
    for (uint32_t u = 0; u < s_wake.uFdCount; ++u)
        aPoll[uCount++] = pollfd{s_wake.aiFds[u], POLLIN, 0};
    const timespec tsWait = {lWaitUs / (US_PER_MS * US_PER_MS), (lWaitUs % (US_PER_MS * US_PER_MS)) * NS_PER_US};
    // No restart after a signal: the quit flag is seen at the top of the next pass.
    const int iReady = ppoll(aPoll, uCount, &tsWait, nullptr);
    // Interrupted, the wait tells nothing about the descriptors.
    s_wake.uLastPollCount = static_cast<uint32_t>(uCount);
    s_wake.bReadyKnown = iReady >= 0;
    if (iReady <= 0)
        return false;
    if (fdWake >= 0 && (aPoll[0].revents & POLLIN) != 0) {
        s_wake.bWoken = true;
        uint64_t u64Count = 0;
        if (read(fdWake, &u64Count, sizeof(u64Count)) < 0) {
        }
    }
    return true;
}

bool MayRead(int iFd)
{
    if (!s_wake.bReadyKnown)
        return true;
    for (uint32_t u = 0; u < s_wake.uLastPollCount; ++u) {
        if (s_wake.aLastPoll[u].fd == iFd)
            return s_wake.aLastPoll[u].revents != 0;
    }
    return true;
}

} // namespace wakeset
