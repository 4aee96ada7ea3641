// The wait set of a single-threaded loop: during a pass, every part adds
// what should wake the next wait (descriptors to read, signals to let in,
// the longest time to sleep); the loop then waits once and the set starts
// empty again.
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>
#include <sys/select.h>

class waitset
{
public:
    // No limit of its own: the wait lasts until a descriptor or a signal.
    static constexpr uint32_t TIMEOUT_NONE = 0xFFFFFFFFu;
    static constexpr uint32_t USEC_PER_SEC = 1000000u;
    static constexpr uint32_t NSEC_PER_USEC = 1000u;

    waitset() { Init(); }

    // All signals masked, no descriptors, timeout TIMEOUT_NONE.
    void Init();
    // Watches fd for reading (and exceptions); fd must be below FD_SETSIZE.
    void AddRead(int iFd);
    // Lets the signal be delivered during the wait.
    void AllowSignal(int iSignal);
    // The wait lasts at most uMicroseconds.
    void LowerTimeout(uint32_t uMicroseconds);
    // Sleeps in one pselect unless the timeout is 0, then resets the set.
    void Wait();

    uint32_t GetTimeout() const { return m_uTimeout; }
    int GetLimit() const { return m_iLimit; }
    bool IsReadSet(int iFd) const;
    bool IsSignalAllowed(int iSignal) const;

    // The pselect time limit for a timeout in microseconds.
    static timespec ToTimespec(uint32_t uMicroseconds);

private:
    sigset_t m_setWaitMask;
    int m_iLimit = 0;
    fd_set m_setRead;
    fd_set m_setWrite;
    fd_set m_setExcept;
    uint32_t m_uTimeout = TIMEOUT_NONE;
};
