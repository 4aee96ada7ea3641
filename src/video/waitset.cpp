/*
 * Gathers the arguments of one pselect call while the loop makes its pass. Wait uses them up and
 * resets the set, so each source has to be added again before the next wait. Of several time
 * limits the shortest one counts.
 */
#include "video/waitset.h"

#include "runtime/assertfail.h"

void waitset::Init()
{
    sigfillset(&m_setWaitMask);
    m_iLimit = 0;
    FD_ZERO(&m_setRead);
    FD_ZERO(&m_setWrite);
    FD_ZERO(&m_setExcept);
    m_uTimeout = TIMEOUT_NONE;
}

void waitset::AddRead(int iFd)
{
    // FD_SET beyond the set's size writes past it.
    ASSERT(iFd >= 0 && iFd < FD_SETSIZE);
    FD_SET(iFd, &m_setRead);
    FD_SET(iFd, &m_setExcept);
    // pselect takes the highest descriptor plus one: descriptor 5 needs a limit of 6.
    if (iFd >= m_iLimit) {
        m_iLimit = iFd + 1;
    }
}

void waitset::AllowSignal(int iSignal)
{
    sigdelset(&m_setWaitMask, iSignal);
}

void waitset::LowerTimeout(uint32_t uMicroseconds)
{
    if (uMicroseconds < m_uTimeout) {
        m_uTimeout = uMicroseconds;
    }
}

void waitset::Wait()
{
    if (m_uTimeout != 0) {
        timespec tsLimit = ToTimespec(m_uTimeout);
        // Woken by a descriptor, a signal or the time limit alike: the next
        // pass polls every source again.
        (void)pselect(m_iLimit, &m_setRead, &m_setWrite, &m_setExcept, &tsLimit, &m_setWaitMask);
    }
    Init();
}

bool waitset::IsReadSet(int iFd) const
{
    return iFd >= 0 && iFd < FD_SETSIZE && FD_ISSET(iFd, &m_setRead);
}

bool waitset::IsSignalAllowed(int iSignal) const
{
    return sigismember(&m_setWaitMask, iSignal) == 0;
}

timespec waitset::ToTimespec(uint32_t uMicroseconds)
{
    timespec ts;
    // 1500000 microseconds become 1 s and 500000000 ns; the remainder keeps tv_nsec below one
    // second, as pselect requires.
    ts.tv_sec = static_cast<time_t>(uMicroseconds / USEC_PER_SEC);
    ts.tv_nsec = static_cast<long>((uMicroseconds % USEC_PER_SEC) * NSEC_PER_USEC);
    return ts;
}
