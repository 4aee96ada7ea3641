// Worker threads with a shared, reference-counted handle; heap mutexes with
// try-lock; the wrapping 32-bit millisecond clock every timer is built on.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

typedef int32_t (*threadfunc)(void* pArg);
typedef void (*threadcleanup)(void* pArg);

struct threadblock;

// Refers to one started thread (or none). Copies share the block; the last
// of the thread and its handles to let go runs the cleanup function.
class threadhandle
{
public:
    threadhandle() = default;
    threadhandle(const threadhandle& hOther);
    threadhandle& operator=(const threadhandle& hOther);
    ~threadhandle();

    bool IsNone() const { return m_pBlock == nullptr; }

private:
    friend bool ThreadStart(threadhandle&, threadfunc, void*, threadcleanup);
    friend bool ThreadIsDone(const threadhandle&);
    friend void ThreadJoin(const threadhandle&);
    friend int32_t ThreadWaitResult(const threadhandle&);
    friend void ThreadRelease(threadhandle&);

    threadblock* m_pBlock = nullptr;
};

// The new thread starts with every signal blocked and detaches itself.
bool ThreadStart(threadhandle& hThread, threadfunc pfnThread, void* pArg, threadcleanup pfnCleanup);
bool ThreadIsDone(const threadhandle& hThread);
// Spin on the done flag; only for a worker known to be about to finish.
void ThreadJoin(const threadhandle& hThread);
int32_t ThreadWaitResult(const threadhandle& hThread);
void ThreadRelease(threadhandle& hThread);

class mutexhandle
{
public:
    mutexhandle() = default;
    mutexhandle(const mutexhandle&) = delete;
    mutexhandle& operator=(const mutexhandle&) = delete;

    bool IsNone() const { return m_pMutex == nullptr; }

private:
    friend bool MutexCreate(mutexhandle&);
    friend void MutexDestroy(mutexhandle&);
    friend bool MutexTryLock(mutexhandle&);
    friend void MutexLock(mutexhandle&);
    friend void MutexUnlock(mutexhandle&);

    pthread_mutex_t* m_pMutex = nullptr;
};

bool MutexCreate(mutexhandle& hMutex);
void MutexDestroy(mutexhandle& hMutex);
bool MutexTryLock(mutexhandle& hMutex);
void MutexLock(mutexhandle& hMutex);
void MutexUnlock(mutexhandle& hMutex);
void MutexInitInPlace(pthread_mutex_t& mtx);
void MutexDestroyInPlace(pthread_mutex_t& mtx);

// The clock source: fills seconds and microseconds. Starts at ClockSelect,
// which picks the real source on the first call (from whichever thread
// calls first, hence atomic); tests point it at a fake.
typedef void (*clockfunc)(uint32_t& uSec, uint32_t& uUsec);
extern std::atomic<clockfunc> g_pfnClock;

void ClockSelect(uint32_t& uSec, uint32_t& uUsec);
void ClockMonotonic(uint32_t& uSec, uint32_t& uUsec);
void ClockWall(uint32_t& uSec, uint32_t& uUsec);
// The choice ClockSelect makes, given sysconf(_SC_MONOTONIC_CLOCK).
clockfunc ClockChoose(long lMonotonicOption);

uint32_t NowMs();
// NowMs and how many microseconds into that millisecond the clock is.
uint32_t NowMsInto(uint32_t& uIntoUs);
uint32_t ElapsedMs(uint32_t uSince);
