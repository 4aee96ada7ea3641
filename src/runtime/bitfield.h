// A growable set of small non-negative integers, kept as bits in 32-bit
// words: bit i is bit (i & 31) of word i >> 5. Bits beyond the last word are 0.
#pragma once

#include <cstdint>

class bitfield
{
public:
    bitfield() = default;
    bitfield(const bitfield& Other);
    bitfield(bitfield&& Other) noexcept;
    ~bitfield();
    bitfield& operator=(const bitfield& Other);
    bitfield& operator=(bitfield&& Other) noexcept;

    bool IsSet(uint32_t uIdx) const
    {
        uint32_t uWord = uIdx >> 5;
        return uWord < m_uWordCnt && (m_puWords[uWord] & (1u << (uIdx & 31))) != 0;
    }
    void Set(uint32_t uIdx)
    {
        Reserve(uIdx >> 5);
        m_puWords[uIdx >> 5] |= 1u << (uIdx & 31);
    }
    void Clear(uint32_t uIdx)
    {
        Reserve(uIdx >> 5);
        m_puWords[uIdx >> 5] &= ~(1u << (uIdx & 31));
    }
    void Set(uint32_t uIdx, bool bOn)
    {
        if (bOn) {
            Set(uIdx);
        } else {
            Clear(uIdx);
        }
    }

    // Makes sure word w exists: the word count doubles (from 2 or 4) until
    // it is above w; new words are 0.
    void Reserve(uint32_t uWord);
    // Zeroes every word; the words stay allocated.
    void ClearAll();
    uint32_t Count() const;
    bool FindFirst(uint32_t& uIdx) const;
    bool FindLast(uint32_t& uIdx) const;

    uint32_t GetWordCount() const { return m_uWordCnt; }

private:
    uint32_t* m_puWords = nullptr;
    uint32_t m_uWordCnt = 0;
};
