// The watchdog descriptor handed over by the starting process: "k" about
// every 100 ms while nobody of level 1 or higher is logged in, a single "V"
// when such a user logs in and at shut-down. One byte a write; write errors
// are ignored, since what the other end does is not ours to know.
#pragma once

#include <cstdint>

constexpr int WATCHDOG_NONE = -1;
constexpr uint32_t WATCHDOG_KEEPALIVE_MS = 100;
// Below this user index (0 locked, 1 nobody) the keep-alive runs.
constexpr uint32_t WATCHDOG_USER_LIMIT = 2;

// The descriptor from the first program argument: its leading decimal
// digits (none give 0); without an argument there is none.
int WatchdogParseArg(int iArgc, const char* const* ppArgv);

void WatchdogInit(int iFd);
// Where the current user index comes from: the security module installs its
// reader when it loads and removes it when it closes. Without one nobody
// counts as logged in.
typedef uint32_t (*watchdoguserfunc)();
void WatchdogSetUserSource(watchdoguserfunc pfnSource);
// After every main-loop pass: reads the current user index.
void WatchdogService();
void WatchdogUpdate(uint32_t uUserIdx);
void WatchdogStop();

bool WatchdogIsKeepAlive();
