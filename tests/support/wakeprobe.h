// How fast the main loop's idle wait (services/wakeset) hands on something
// that arrives while nothing is due: a thread makes it arrive while the
// test waits as the loop does, then polls as the next pass would.
#pragma once

#include <functional>

// Fastest wake the idle loop must give, natively.
constexpr long long WAKE_LATENCY_US = 1000;
// Any single wake, under load or slow builds: far below the idle wait.
constexpr long long WAKE_LATENCY_LOOSE_US = 30000;

// Microseconds from pfnArrive to pfnHandled first returning true, the
// waits ended only by the arrival (iExtraFd as the serial port is, or -1);
// -1 when it was not handled within the bound.
long long IdleWakeLatencyUs(int iExtraFd, const std::function<void()>& pfnArrive,
                            const std::function<bool()>& pfnHandled);

// The best of several tries, each also checked against the loose bound.
long long BestIdleWakeLatencyUs(int iTries, int iExtraFd, const std::function<void()>& pfnArrive,
                                const std::function<bool()>& pfnHandled);
