/*
 * Starts detached worker threads whose results stay readable through handles, wraps heap mutexes,
 * and supplies a millisecond clock with a replaceable source. ThreadStart allocates a threadblock
 * with two references, one for the running thread and one for the caller's handle; Trampoline runs
 * the function, stores the result, sets the done flag and lets go. Waiters poll that flag instead
 * of calling pthread_join. Clock readings go through g_pfnClock, where ClockSelect replaces itself
 * with the monotonic or wall source on first use.
 */
#include "runtime/thread.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <new>
#include <sys/time.h>
#include <unistd.h>

#include "runtime/assertfail.h"

struct threadblock {
    void* pArg = nullptr;
    threadcleanup pfnCleanup = nullptr;
    threadfunc pfnThread = nullptr;
    // Written by the worker, read by others without a lock: the result is
    // stored before the done flag is released.
    std::atomic<int32_t> iResult{-1};
    std::atomic<uint8_t> uDone{0};
    pthread_mutex_t mtxBlock;
    uint32_t uRefs = 0;
};

namespace {

// The caller must already hold a reference, or the block could be freed before the lock is taken.
void BlockAddRef(threadblock* pBlock)
{
    pthread_mutex_lock(&pBlock->mtxBlock);
    ++pBlock->uRefs;
    pthread_mutex_unlock(&pBlock->mtxBlock);
}

// The last one out runs the cleanup and frees the block.
void BlockRelease(threadblock* pBlock)
{
    pthread_mutex_lock(&pBlock->mtxBlock);
    // Copied under the lock: once that is released, another holder may free the block.
    uint32_t uLeft = --pBlock->uRefs;
    pthread_mutex_unlock(&pBlock->mtxBlock);
    if (uLeft == 0) {
        // A null argument skips the cleanup. It runs on whichever thread lets go last, the worker
        // or a handle's owner.
        if (pBlock->pfnCleanup && pBlock->pArg) {
            pBlock->pfnCleanup(pBlock->pArg);
        }
        pthread_mutex_destroy(&pBlock->mtxBlock);
        delete pBlock;
    }
}

void* Trampoline(void* pv)
{
    threadblock* pBlock = static_cast<threadblock*>(pv);
    // Nobody joins the thread, so it detaches itself to have its resources reclaimed at exit.
    pthread_detach(pthread_self());
    pBlock->iResult.store(pBlock->pfnThread(pBlock->pArg), std::memory_order_relaxed);
    pBlock->uDone.store(1, std::memory_order_release);
    // Comes after the done flag, so a thread can count as done before its cleanup has run.
    BlockRelease(pBlock);
    return nullptr;
}

void SpinUntilDone(const threadblock* pBlock)
{
    while (pBlock->uDone.load(std::memory_order_acquire) == 0) {
    }
}

} // namespace

threadhandle::threadhandle(const threadhandle& hOther) : m_pBlock(hOther.m_pBlock)
{
    if (m_pBlock) {
        BlockAddRef(m_pBlock);
    }
}

threadhandle& threadhandle::operator=(const threadhandle& hOther)
{
    // Without this test a self-assignment would clear the block pointer before it is copied.
    if (this != &hOther) {
        ThreadRelease(*this);
        m_pBlock = hOther.m_pBlock;
        if (m_pBlock) {
            BlockAddRef(m_pBlock);
        }
    }
    return *this;
}

threadhandle::~threadhandle()
{
    ThreadRelease(*this);
}

bool ThreadStart(threadhandle& hThread, threadfunc pfnThread, void* pArg, threadcleanup pfnCleanup)
{
    // Lets go of an earlier thread without stopping or awaiting it; if starting fails, the handle
    // stays empty.
    ThreadRelease(hThread);
    threadblock* pBlock = new (std::nothrow) threadblock;
    if (!pBlock) {
        return false;
    }
    pthread_mutex_init(&pBlock->mtxBlock, nullptr);
    pBlock->pfnThread = pfnThread;
    pBlock->pArg = pArg;
    pBlock->pfnCleanup = pfnCleanup;
    pBlock->uRefs = 2; // the handle and the running thread

    // Signals are taken by the main thread only: start the worker with all blocked.
    sigset_t setAll;
    sigset_t setOld;
    sigfillset(&setAll);
    // A new thread inherits its creator's signal mask, so blocking before pthread_create leaves no
    // gap; the caller's mask is restored afterwards, also on failure.
    pthread_sigmask(SIG_SETMASK, &setAll, &setOld);
    pthread_t thr;
    int iErr = pthread_create(&thr, nullptr, Trampoline, pBlock);
    pthread_sigmask(SIG_SETMASK, &setOld, nullptr);
    if (iErr != 0) {
        pthread_mutex_destroy(&pBlock->mtxBlock);
        delete pBlock; // never started: the cleanup is not called
        return false;
    }
    // The worker may have finished by now; the reference counted in advance for the handle keeps
    // the block alive.
    hThread.m_pBlock = pBlock;
    return true;
}

bool ThreadIsDone(const threadhandle& hThread)
{
    return !hThread.m_pBlock || hThread.m_pBlock->uDone.load(std::memory_order_acquire) != 0;
}

void ThreadJoin(const threadhandle& hThread)
{
    if (hThread.m_pBlock) {
        SpinUntilDone(hThread.m_pBlock);
    }
}

int32_t ThreadWaitResult(const threadhandle& hThread)
{
    if (!hThread.m_pBlock) {
        return -1;
    }
    SpinUntilDone(hThread.m_pBlock);
    // Relaxed is enough: the acquire load that saw the done flag makes the earlier result visible.
    return hThread.m_pBlock->iResult.load(std::memory_order_relaxed);
}

void ThreadRelease(threadhandle& hThread)
{
    threadblock* pBlock = hThread.m_pBlock;
    hThread.m_pBlock = nullptr;
    if (pBlock) {
        BlockRelease(pBlock);
    }
}

// ---- mutexes ----

bool MutexCreate(mutexhandle& hMutex)
{
    MutexDestroy(hMutex);
    pthread_mutex_t* pMutex = new (std::nothrow) pthread_mutex_t;
    if (!pMutex) {
        return false;
    }
    pthread_mutex_init(pMutex, nullptr);
    hMutex.m_pMutex = pMutex;
    return true;
}

void MutexDestroy(mutexhandle& hMutex)
{
    if (hMutex.m_pMutex) {
        pthread_mutex_destroy(hMutex.m_pMutex);
        delete hMutex.m_pMutex;
        hMutex.m_pMutex = nullptr;
    }
}

// Does not wait; false also when the calling thread itself holds the mutex.
bool MutexTryLock(mutexhandle& hMutex)
{
    ASSERT(hMutex.m_pMutex);
    return pthread_mutex_trylock(hMutex.m_pMutex) == 0;
}

void MutexLock(mutexhandle& hMutex)
{
    ASSERT(hMutex.m_pMutex);
    pthread_mutex_lock(hMutex.m_pMutex);
}

void MutexUnlock(mutexhandle& hMutex)
{
    ASSERT(hMutex.m_pMutex);
    pthread_mutex_unlock(hMutex.m_pMutex);
}

void MutexInitInPlace(pthread_mutex_t& mtx)
{
    pthread_mutex_init(&mtx, nullptr);
}
void MutexDestroyInPlace(pthread_mutex_t& mtx)
{
    pthread_mutex_destroy(&mtx);
}

// ---- clock ----

std::atomic<clockfunc> g_pfnClock{ClockSelect};

void ClockMonotonic(uint32_t& uSec, uint32_t& uUsec)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uSec = static_cast<uint32_t>(ts.tv_sec);
    uUsec = static_cast<uint32_t>(ts.tv_nsec / 1000);
}

void ClockWall(uint32_t& uSec, uint32_t& uUsec)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    uSec = static_cast<uint32_t>(tv.tv_sec);
    uUsec = static_cast<uint32_t>(tv.tv_usec);
}

clockfunc ClockChoose(long lMonotonicOption)
{
    if (lMonotonicOption < 1) {
        static const char s_acNotice[] = "Monotonic clock not supported\n";
        ssize_t iWritten = write(STDERR_FILENO, s_acNotice, sizeof(s_acNotice) - 1);
        (void)iWritten;
        return ClockWall;
    }
    return ClockMonotonic;
}

void ClockSelect(uint32_t& uSec, uint32_t& uUsec)
{
    clockfunc pfnChosen = ClockChoose(sysconf(_SC_MONOTONIC_CLOCK));
    // A fake set meanwhile stays; threads racing here all choose the same.
    clockfunc pfnExpected = ClockSelect;
    g_pfnClock.compare_exchange_strong(pfnExpected, pfnChosen, std::memory_order_relaxed);
    pfnChosen(uSec, uUsec);
}

uint32_t NowMsInto(uint32_t& uIntoUs)
{
    uint32_t uSec = 0;
    uint32_t uUsec = 0;
    // Only the pointer is shared: the functions it names keep no state here.
    g_pfnClock.load(std::memory_order_relaxed)(uSec, uUsec);
    // With 12 s and 345678 us, uIntoUs becomes 678 and the result 345 + 12000 = 12345.
    uIntoUs = uUsec % 1000;
    return uUsec / 1000 + 1000 * uSec; // wraps in 32 bits by design
}

uint32_t NowMs()
{
    uint32_t uIntoUs = 0;
    return NowMsInto(uIntoUs);
}

uint32_t ElapsedMs(uint32_t uSince)
{
    // Unsigned subtraction survives a wrap: from 0xFFFFFFF0 to 0x00000010 gives 32 ms. Spans of
    // 2^32 ms (about 49.7 days) or more lose whole multiples of that.
    return NowMs() - uSince;
}
