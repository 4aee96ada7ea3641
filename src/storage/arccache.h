// The cache of open resource archives, shared by the main thread and the
// image loader's worker. One mutex guards it, taken only by try-lock: a
// thread that finds it taken opens the archive privately for that one read
// instead of waiting, so the main loop never blocks on the worker.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/thread.h"
#include "runtime/wstr.h"
#include "storage/resarc.h"

const uint32_t ARCCACHE_SLOT_COUNT = 6;
// Largest entry the cache reads (3 MB).
const uint32_t ARCCACHE_MAX_ENTRY = 0x300000;

struct arccacheslot {
    uint32_t uLastUse = 0;
    uint8_t bInUse = 0;
    // set only on the records made when the mutex is busy
    uint8_t bPrivate = 0;
    astr sPath;
    FILE* pFile = nullptr;
    resarc* pReader = nullptr;
};

class arccache
{
public:
    // Creates the mutex; the global cache does this during static construction.
    arccache();
    ~arccache();
    arccache(const arccache&) = delete;
    arccache& operator=(const arccache&) = delete;

    void Init();
    void CloseAll();

    bool GetEntryCount(const char* szPath, uint32_t& uCount);
    // A new[]-allocated buffer (the caller delete[]s it) with indexed entry n.
    bool ReadEntry(const char* szPath, uint32_t uEntry, unsigned char*& pBuf, uint32_t& uSize);

    // The two steps of every read: an open slot (the mutex then held) or a
    // private record, or null; Release unlocks or frees the private record.
    arccacheslot* Acquire(const char* szPath);
    void Release(arccacheslot* pSlot);

    // For checks of the eviction order.
    const arccacheslot& GetSlot(uint32_t uIdx) const;
    uint32_t GetUseCounter() const { return m_uUseCounter; }
    void SetUseCounter(uint32_t uCounter) { m_uUseCounter = uCounter; }

private:
    static void CloseSlot(arccacheslot& slot);
    static bool OpenInto(arccacheslot& slot, const char* szPath);

    mutexhandle m_hMutex;
    arccacheslot m_aSlots[ARCCACHE_SLOT_COUNT];
    uint32_t m_uUseCounter = 0;
};

extern arccache g_arcCache;
