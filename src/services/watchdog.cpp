/*
 * Turns the current user index into bytes on the watchdog descriptor: WatchdogService fetches the
 * index, and WatchdogUpdate writes when the wanted state changes or the keep-alive interval has
 * passed. Until WatchdogInit supplies a descriptor, updates write nothing and leave the state
 * alone.
 */
#include "services/watchdog.h"

#include <climits>
#include <unistd.h>

#include "runtime/thread.h"

namespace {

// Nobody logged in: what the index is without a source.
constexpr uint32_t USER_NOBODY = 1;

struct watchdogstate {
    int32_t iFd = WATCHDOG_NONE;
    uint8_t uKeepAlive = 0;
    uint32_t uLastMs = 0;
};

watchdogstate s_wd;
watchdoguserfunc s_pfnUserSource = nullptr;

void WriteByte(char c)
{
    ssize_t iIgnored = write(s_wd.iFd, &c, 1);
    (void)iIgnored;
}

uint32_t CurrentUserIndex()
{
    return s_pfnUserSource ? s_pfnUserSource() : USER_NOBODY;
}

} // namespace

int WatchdogParseArg(int iArgc, const char* const* ppArgv)
{
    if (iArgc < 2) {
        return WATCHDOG_NONE;
    }
    // Leading digits only; a run of digits past the 32-bit range saturates
    // rather than wrapping onto some other open descriptor.
    int64_t i64Fd = 0;
    for (const char* p = ppArgv[1]; *p >= '0' && *p <= '9'; ++p) {
        i64Fd = i64Fd * 10 + (*p - '0');
        // Tested after each digit, so the 64-bit sum cannot overflow: 2147483648 saturates at its
        // tenth digit.
        if (i64Fd > INT32_MAX) {
            return INT32_MAX;
        }
    }
    return static_cast<int>(i64Fd);
}

void WatchdogInit(int iFd)
{
    s_wd.iFd = iFd;
    // From 0, a first update with index 1 writes 'k' at once, while one with index 2 writes
    // nothing.
    s_wd.uKeepAlive = 0;
}

void WatchdogSetUserSource(watchdoguserfunc pfnSource)
{
    s_pfnUserSource = pfnSource;
}

void WatchdogService()
{
    WatchdogUpdate(CurrentUserIndex());
}

void WatchdogUpdate(uint32_t uUserIdx)
{
    uint8_t uWanted = uUserIdx < WATCHDOG_USER_LIMIT ? 1 : 0;
    if (s_wd.iFd < 0) {
        return;
    }
    if (uWanted != s_wd.uKeepAlive) {
        s_wd.uKeepAlive = uWanted;
        if (uWanted) {
            WriteByte('k');
            s_wd.uLastMs = NowMs();
        } else {
            WriteByte('V');
        }
        return;
    }
    if (s_wd.uKeepAlive && ElapsedMs(s_wd.uLastMs) >= WATCHDOG_KEEPALIVE_MS) {
        WriteByte('k');
        // Counted from this write, so a pass 350 ms after the last one sends one byte, not three.
        s_wd.uLastMs = NowMs();
    }
}

void WatchdogStop()
{
    if (s_wd.iFd >= 0) {
        WriteByte('V');
    }
}

bool WatchdogIsKeepAlive()
{
    return s_wd.uKeepAlive != 0;
}
