#include "storage/arccache.h"

#include "runtime/assertfail.h"
#include "storage/filesys.h"

arccache g_arcCache;

namespace {

// Runs an undo step when its scope is left, unless dismissed first: an
// allocation that throws while the mutex is held or a private record is
// half made must neither leave the cache locked nor leak the record.
template <typename F> class undoguard
{
public:
    explicit undoguard(F fnUndo) : m_fnUndo(fnUndo) {}
    ~undoguard()
    {
        if (m_bArmed) {
            m_fnUndo();
        }
    }
    undoguard(const undoguard&) = delete;
    undoguard& operator=(const undoguard&) = delete;
    void Dismiss() { m_bArmed = false; }

private:
    F m_fnUndo;
    bool m_bArmed = true;
};

} // namespace

arccache::arccache()
{
    MutexCreate(m_hMutex);
}

arccache::~arccache()
{
    for (arccacheslot& slot : m_aSlots) {
        CloseSlot(slot);
    }
    MutexDestroy(m_hMutex);
}

void arccache::CloseSlot(arccacheslot& slot)
{
    delete slot.pReader;
    slot.pReader = nullptr;
    if (slot.pFile) {
        fclose(slot.pFile);
        slot.pFile = nullptr;
    }
    slot.sPath = astr();
    slot.bInUse = 0;
}

bool arccache::OpenInto(arccacheslot& slot, const char* szPath)
{
    slot.pFile = OpenRegularFile(szPath);
    if (!slot.pFile) {
        return false;
    }
    slot.pReader = resarc::Open(slot.pFile);
    if (!slot.pReader) {
        fclose(slot.pFile);
        slot.pFile = nullptr;
        return false;
    }
    return true;
}

void arccache::Init()
{
    for (arccacheslot& slot : m_aSlots) {
        CloseSlot(slot); // a second Init must not leak open archives
        slot = arccacheslot();
    }
    m_uUseCounter = 0;
}

void arccache::CloseAll()
{
    if (!m_hMutex.IsNone()) {
        MutexLock(m_hMutex);
    }
    for (arccacheslot& slot : m_aSlots) {
        CloseSlot(slot);
    }
    if (!m_hMutex.IsNone()) {
        MutexUnlock(m_hMutex);
    }
}

const arccacheslot& arccache::GetSlot(uint32_t uIdx) const
{
    ASSERT(uIdx < ARCCACHE_SLOT_COUNT);
    return m_aSlots[uIdx];
}

arccacheslot* arccache::Acquire(const char* szPath)
{
    if (!szPath) {
        return nullptr;
    }
    if (m_hMutex.IsNone() || !MutexTryLock(m_hMutex)) {
        // Busy: a private open for this one access, never a wait.
        arccacheslot* pPrivate = new arccacheslot;
        undoguard freePrivate([pPrivate] {
            CloseSlot(*pPrivate);
            delete pPrivate;
        });
        if (!OpenInto(*pPrivate, szPath)) {
            return nullptr;
        }
        pPrivate->bPrivate = 1;
        pPrivate->bInUse = 1;
        pPrivate->sPath = szPath;
        freePrivate.Dismiss();
        return pPrivate;
    }

    arccacheslot* pChosen = nullptr;
    undoguard unlock([this, &pChosen] {
        if (pChosen) {
            CloseSlot(*pChosen); // half opened
        }
        MutexUnlock(m_hMutex);
    });
    for (arccacheslot& slot : m_aSlots) {
        if (slot.bInUse && slot.sPath == szPath) {
            slot.uLastUse = m_uUseCounter++;
            unlock.Dismiss();
            return &slot;
        }
    }
    // The first free slot, else the least recently used one; the age is
    // taken modulo 2^32 so it stays right across a wrap of the counter.
    arccacheslot* pOldest = nullptr;
    uint32_t uOldest = 0;
    for (arccacheslot& slot : m_aSlots) {
        if (!slot.bInUse) {
            pOldest = &slot;
            break;
        }
        uint32_t uAge = m_uUseCounter - slot.uLastUse;
        if (!pOldest || uAge > uOldest) {
            pOldest = &slot;
            uOldest = uAge;
        }
    }
    pChosen = pOldest;
    CloseSlot(*pChosen);
    if (!OpenInto(*pChosen, szPath)) {
        return nullptr;
    }
    pChosen->sPath = szPath;
    pChosen->bInUse = 1;
    pChosen->uLastUse = m_uUseCounter++;
    unlock.Dismiss();
    return pChosen;
}

void arccache::Release(arccacheslot* pSlot)
{
    if (!pSlot) {
        return;
    }
    if (pSlot->bPrivate) {
        CloseSlot(*pSlot);
        delete pSlot;
    } else {
        MutexUnlock(m_hMutex);
    }
}

bool arccache::GetEntryCount(const char* szPath, uint32_t& uCount)
{
    arccacheslot* pSlot = Acquire(szPath);
    if (!pSlot) {
        return false;
    }
    uCount = pSlot->pReader->GetCount(RESARC_INDEXED);
    Release(pSlot);
    return true;
}

bool arccache::ReadEntry(const char* szPath, uint32_t uEntry, unsigned char*& pBuf, uint32_t& uSize)
{
    pBuf = nullptr;
    uSize = 0;
    arccacheslot* pSlot = Acquire(szPath);
    if (!pSlot) {
        return false;
    }
    undoguard release([this, pSlot] { Release(pSlot); }); // also when the buffer cannot be had
    return pSlot->pReader->ReadEntry(RESARC_INDEXED, uEntry, pBuf, uSize, ARCCACHE_MAX_ENTRY);
}
