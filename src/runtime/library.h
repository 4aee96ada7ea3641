// Container templates used throughout the program.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "runtime/assertfail.h"

// Growable array of owned pointers. Room starts at 10 and doubles until it
// exceeds the index asked for; indexing at or beyond the end extends the
// array with nulls. The array deletes what it holds.
template <typename T> class vppArray
{
public:
    vppArray() = default;
    ~vppArray()
    {
        DeleteAll();
        delete[] m_ppItem;
    }
    vppArray(const vppArray&) = delete;
    vppArray& operator=(const vppArray&) = delete;

    // Slot i, extending the array when i is beyond the end.
    T*& operator[](uint32_t uIdx)
    {
        if (uIdx >= m_uRoom) {
            Grow(uIdx);
        }
        if (uIdx >= m_uCount) {
            m_uCount = uIdx + 1;
        }
        return m_ppItem[uIdx];
    }

    // Entry i, or null beyond the end; never extends.
    T* Get(uint32_t uIdx) const { return uIdx < m_uCount ? m_ppItem[uIdx] : nullptr; }

    // One more than the highest slot ever indexed.
    uint32_t GetCount() const { return m_uCount; }

    void Append(T* pItem) { (*this)[m_uCount] = pItem; }

    // Gives up ownership of slot i without deleting it.
    T* Detach(uint32_t uIdx)
    {
        if (uIdx >= m_uCount) {
            return nullptr;
        }
        T* pItem = m_ppItem[uIdx];
        m_ppItem[uIdx] = nullptr;
        return pItem;
    }

    // Deletes every entry; the array is empty afterwards (room is kept).
    void DeleteAll()
    {
        for (uint32_t uIdx = 0; uIdx < m_uCount; ++uIdx) {
            delete m_ppItem[uIdx];
            m_ppItem[uIdx] = nullptr;
        }
        m_uCount = 0;
    }

private:
    void Grow(uint32_t uIdx)
    {
        uint64_t u64Room = m_uRoom ? m_uRoom : 10;
        while (u64Room <= uIdx) {
            u64Room *= 2;
        }
        T** ppNew = u64Room <= UINT32_MAX ? new (std::nothrow) T*[u64Room] : nullptr;
        if (!ppNew) {
            AssertFailure("vppArray", "library", __LINE__);
        }
        for (uint64_t u = 0; u < u64Room; ++u) {
            ppNew[u] = u < m_uCount ? m_ppItem[u] : nullptr;
        }
        delete[] m_ppItem;
        m_ppItem = ppNew;
        m_uRoom = static_cast<uint32_t>(u64Room);
    }

    T** m_ppItem = nullptr;
    uint32_t m_uRoom = 0;
    uint32_t m_uCount = 0;
};
