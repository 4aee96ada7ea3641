/*
 * Keeps a set of archives open between reads, so that a repeated access to the same path skips the
 * open. GetEntryCount and ReadEntry follow one path: Acquire finds or opens a slot, the slot's
 * reader does the work, and Release ends the access. A cached slot is handed out with m_hMutex
 * still locked, and Release unlocks it. When the lock cannot be had at once, Acquire builds a
 * private slot on the heap, which Release destroys. Each successful Acquire therefore needs
 * exactly one Release.
 */
#include "arccache.h"

#include "assertfail.h"

arccache g_arcCache;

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
    // The reader goes first because it was opened on the slot's file.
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
    slot.pFile = fopen(szPath, "rb");
    if (!slot.pFile) {
        return false;
    }
    slot.pReader = resarc::Open(slot.pFile);
    if (!slot.pReader) {
        // Leaves the slot with neither file nor reader; bInUse and sPath are the caller's to set
        // after a success.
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
        // Waits for the lock, unlike Acquire, so a cached slot still handed out is not closed
        // under its user.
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
        if (!OpenInto(*pPrivate, szPath)) {
            delete pPrivate;
            return nullptr;
        }
        pPrivate->bPrivate = 1;
        pPrivate->bInUse = 1;
        pPrivate->sPath = szPath;
        return pPrivate;
    }

    for (arccacheslot& slot : m_aSlots) {
        if (slot.bInUse && slot.sPath == szPath) {
            // A hit returns with the mutex held, which keeps the slot from being evicted until
            // Release.
            slot.uLastUse = m_uUseCounter++;
            return &slot;
        }
    }
    // The first free slot, else the least recently used one; the age is
    // taken modulo 2^32 so it stays right across a wrap of the counter.
    arccacheslot* pChosen = nullptr;
    uint32_t uOldest = 0;
    for (arccacheslot& slot : m_aSlots) {
        if (!slot.bInUse) {
            pChosen = &slot;
            break;
        }
        // With the counter at 2 and a last use of 0xFFFFFFFE the age is 4.
        uint32_t uAge = m_uUseCounter - slot.uLastUse;
        if (!pChosen || uAge > uOldest) {
            pChosen = &slot;
            uOldest = uAge;
        }
    }
    // The old archive is gone even if the new one fails to open; the slot is then simply free.
    CloseSlot(*pChosen);
    if (!OpenInto(*pChosen, szPath)) {
        MutexUnlock(m_hMutex);
        return nullptr;
    }
    pChosen->sPath = szPath;
    pChosen->bInUse = 1;
    pChosen->uLastUse = m_uUseCounter++;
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
    // Set before Acquire, so a failed open reports a null buffer and size 0.
    pBuf = nullptr;
    uSize = 0;
    arccacheslot* pSlot = Acquire(szPath);
    if (!pSlot) {
        return false;
    }
    bool bOk = pSlot->pReader->ReadEntry(RESARC_INDEXED, uEntry, pBuf, uSize, ARCCACHE_MAX_ENTRY);
    Release(pSlot);
    return bOk;
}
