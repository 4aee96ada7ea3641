/*
 * Manages the word array that a bitfield owns alone: copies get their own array, moves hand it
 * over, and Reserve enlarges it. An empty set has a null pointer and a count of 0, which the loops
 * and delete[] both accept. A failed allocation ends in ASSERT, which does not return.
 */
#include "runtime/bitfield.h"

#include <new>
#include <utility>

#include "runtime/assertfail.h"

bitfield::bitfield(const bitfield& Other)
{
    *this = Other;
}

bitfield::bitfield(bitfield&& Other) noexcept
    : m_puWords(std::exchange(Other.m_puWords, nullptr)), m_uWordCnt(std::exchange(Other.m_uWordCnt, 0))
{}

bitfield::~bitfield()
{
    delete[] m_puWords;
}

bitfield& bitfield::operator=(const bitfield& Other)
{
    if (this == &Other) {
        return *this;
    }
    // The new array is filled before the old one is freed. The count becomes the source's, so
    // assignment can also shrink the set.
    uint32_t* dwpNew = nullptr;
    if (Other.m_uWordCnt) {
        dwpNew = new (std::nothrow) uint32_t[Other.m_uWordCnt];
        ASSERT(dwpNew);
        for (uint32_t u = 0; u < Other.m_uWordCnt; ++u) {
            dwpNew[u] = Other.m_puWords[u];
        }
    }
    delete[] m_puWords;
    m_puWords = dwpNew;
    m_uWordCnt = Other.m_uWordCnt;
    return *this;
}

bitfield& bitfield::operator=(bitfield&& Other) noexcept
{
    if (this != &Other) {
        delete[] m_puWords;
        // The source is left empty but usable; its next Reserve allocates afresh.
        m_puWords = std::exchange(Other.m_puWords, nullptr);
        m_uWordCnt = std::exchange(Other.m_uWordCnt, 0);
    }
    return *this;
}

void bitfield::Reserve(uint32_t uWord)
{
    if (m_uWordCnt > uWord) {
        return;
    }
    // Counted in 64 bits because doubling past 2^31 would wrap to 0 in 32 bits and never end. From
    // empty, word 1 gives 2 words, word 2 gives 4 and word 9 gives 16.
    uint64_t u64Cnt = m_uWordCnt;
    if (u64Cnt == 0) {
        u64Cnt = uWord <= 1 ? 2 : 4;
    }
    while (u64Cnt <= uWord) {
        u64Cnt *= 2;
    }
    // A count beyond 32 bits cannot be had, like any other failed allocation.
    uint32_t* dwpNew = u64Cnt <= UINT32_MAX ? new (std::nothrow) uint32_t[u64Cnt] : nullptr;
    ASSERT(dwpNew);
    uint32_t u = 0;
    for (; u < m_uWordCnt; ++u) {
        dwpNew[u] = m_puWords[u];
    }
    for (; u < u64Cnt; ++u) {
        dwpNew[u] = 0;
    }
    delete[] m_puWords;
    m_puWords = dwpNew;
    m_uWordCnt = static_cast<uint32_t>(u64Cnt);
}

void bitfield::ClearAll()
{
    for (uint32_t u = 0; u < m_uWordCnt; ++u) {
        m_puWords[u] = 0;
    }
}

uint32_t bitfield::Count() const
{
    uint32_t uCount = 0;
    for (uint32_t u = 0; u < m_uWordCnt; ++u) {
        uCount += static_cast<uint32_t>(__builtin_popcount(m_puWords[u]));
    }
    return uCount;
}

bool bitfield::FindFirst(uint32_t& uIdx) const
{
    for (uint32_t u = 0; u < m_uWordCnt; ++u) {
        // __builtin_ctz is undefined for 0, hence the test. Word 1 holding 0x50 gives 32 + 4 = 36;
        // with no bit set uIdx stays unchanged.
        if (m_puWords[u]) {
            uIdx = u * 32 + static_cast<uint32_t>(__builtin_ctz(m_puWords[u]));
            return true;
        }
    }
    return false;
}

bool bitfield::FindLast(uint32_t& uIdx) const
{
    // Comparing before decrementing lets the unsigned index reach word 0 and stop.
    for (uint32_t u = m_uWordCnt; u-- > 0;) {
        if (m_puWords[u]) {
            uIdx = u * 32 + 31 - static_cast<uint32_t>(__builtin_clz(m_puWords[u]));
            return true;
        }
    }
    return false;
}
