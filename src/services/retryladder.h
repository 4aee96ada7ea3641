// Attempts to reach a peer that may be absent, spaced out: the first retry
// after a failure comes after the ladder's first step, each later one after
// twice the wait before it, up to its top step; a success starts it again
// with an attempt at once. Main thread: a wait not yet over tells the main
// loop when the next attempt is due (services/wakeset).
#pragma once

#include <cstdint>

class retryladder
{
public:
    retryladder(uint32_t uFirstMs, uint32_t uTopMs);

    // True when an attempt is due now.
    bool IsDue() const;
    void Failed();
    // A success, or a fresh start: the next attempt is at once.
    void Reset();

private:
    uint32_t m_uFirstMs;
    uint32_t m_uTopMs;
    bool m_bWaiting = false;
    uint32_t m_uSinceMs = 0;
    uint32_t m_uDelayMs;
};
