/*
 * Keeps one current wait and the time of the last failure; the waiting flag outlasts the wait
 * itself, until Reset.
 */
#include "services/retryladder.h"

#include "runtime/thread.h"
#include "services/wakeset.h"

retryladder::retryladder(uint32_t uFirstMs, uint32_t uTopMs)
    : m_uFirstMs(uFirstMs), m_uTopMs(uTopMs), m_uDelayMs(uFirstMs)
{}

bool retryladder::IsDue() const
{
    if (!m_bWaiting) {
        return true;
    }
    const uint32_t uElapsed = ElapsedMs(m_uSinceMs);
    if (uElapsed >= m_uDelayMs) {
        return true;
    }
    wakeset::DueIn(m_uDelayMs - uElapsed);
    return false;
}

void retryladder::Failed()
{
    if (m_bWaiting) {
        // The first failure keeps the first step: with 1000 and 5000 the waits are 1000, 2000,
        // 4000, then 5000.
        m_uDelayMs = m_uDelayMs * 2 < m_uTopMs ? m_uDelayMs * 2 : m_uTopMs;
    }
    m_bWaiting = true;
    m_uSinceMs = NowMs();
    wakeset::DueIn(m_uDelayMs);
}

void retryladder::Reset()
{
    m_bWaiting = false;
    m_uDelayMs = m_uFirstMs;
}
