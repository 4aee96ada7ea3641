// The program's strings: one pointer to a shared, reference-counted text
// block, copy on write. wstr holds UTF-32 characters, ustr UTF-8 bytes and
// astr Latin-1 bytes. Share counts are plain integers: a string and all its
// copies belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

template <typename T, typename C> class rcstring
{
public:
    typedef T unit;
    // A copy of a block whose count is at the limit gets a private duplicate.
    static constexpr C SHARE_LIMIT = static_cast<C>(~static_cast<C>(0));

    rcstring() : m_pBlock(EmptyBlock()) {}
    rcstring(const rcstring& sOther) : m_pBlock(Share(sOther.m_pBlock)) {}
    rcstring(const T* pText) : m_pBlock(MakeBlock(pText, Length(pText))) {}
    rcstring(const T* pText, uint32_t uMax) : m_pBlock(MakeBlock(pText, BoundedLength(pText, uMax))) {}
    ~rcstring() { Release(m_pBlock); }

    rcstring& operator=(const rcstring& sOther)
    {
        unsigned char* pNew = Share(sOther.m_pBlock);
        Release(m_pBlock);
        m_pBlock = pNew;
        return *this;
    }
    rcstring& operator=(const T* pText)
    {
        unsigned char* pNew = MakeBlock(pText, Length(pText));
        Release(m_pBlock);
        m_pBlock = pNew;
        return *this;
    }

    rcstring& operator+=(const T* pText)
    {
        uint32_t uAdd = Length(pText);
        if (uAdd == 0) {
            return *this;
        }
        uint32_t uOld = GetLength();
        // A block's room is its text length, so every append reallocates.
        unsigned char* pNew = Allocate(static_cast<uint64_t>(uOld) + uAdd);
        T* pDst = TextOf(pNew);
        CopyUnits(pDst, TextOf(m_pBlock), uOld);
        CopyUnits(pDst + uOld, pText, uAdd); // pText may point into our own text
        pDst[uOld + uAdd] = 0;
        Release(m_pBlock);
        m_pBlock = pNew;
        return *this;
    }
    rcstring& operator+=(const rcstring& sOther)
    {
        rcstring sKeep(sOther); // keeps the text alive when sOther is *this
        return *this += sKeep.Str();
    }

    const T* Str() const { return TextOf(m_pBlock); }
    uint32_t GetLength() const { return Length(TextOf(m_pBlock)); }
    bool IsEmpty() const { return TextOf(m_pBlock)[0] == 0; }
    // The block is the shared empty one (every empty string should be).
    bool IsEmptyBlock() const { return m_pBlock == EmptyBlock(); }

    // Private, writable text with room for at least n units (1 when n is 0).
    T* GetBuffer(uint32_t uRoom)
    {
        uint32_t uWant = uRoom ? uRoom : 1;
        uint32_t uLen = GetLength();
        if (m_pBlock != EmptyBlock() && CountOf(m_pBlock) < 2 && uLen >= uWant) {
            return TextOf(m_pBlock);
        }
        unsigned char* pNew = Allocate(uWant);
        uint32_t uKeep = uLen < uWant ? uLen : uWant;
        CopyUnits(TextOf(pNew), TextOf(m_pBlock), uKeep);
        TextOf(pNew)[uKeep] = 0;
        Release(m_pBlock);
        m_pBlock = pNew;
        return TextOf(m_pBlock);
    }
    // Ends an in-place edit at n units; 0 returns to the empty block.
    void ReleaseBuffer(uint32_t uLen)
    {
        if (uLen == 0) {
            Release(m_pBlock);
            m_pBlock = EmptyBlock();
        } else if (m_pBlock != EmptyBlock()) {
            TextOf(m_pBlock)[uLen] = 0;
        }
    }
    // Ends an in-place edit whose result may be empty.
    void FreeUnused()
    {
        if (TextOf(m_pBlock)[0] == 0) {
            Release(m_pBlock);
            m_pBlock = EmptyBlock();
        }
    }
    // Lets go of the block; the string becomes empty.
    void ReleaseBlock()
    {
        Release(m_pBlock);
        m_pBlock = EmptyBlock();
    }

    static uint32_t Length(const T* pText)
    {
        uint32_t uLen = 0;
        if (pText) {
            while (pText[uLen] != 0) {
                ++uLen;
            }
        }
        return uLen;
    }

protected:
    // Text follows the count, aligned for the unit type.
    static constexpr size_t TEXT_OFFSET = (sizeof(C) + alignof(T) - 1) / alignof(T) * alignof(T);

    struct adopt {};
    rcstring(unsigned char* pBlock, adopt) : m_pBlock(pBlock) {}

    static unsigned char* EmptyBlock()
    {
        alignas(16) static unsigned char s_acEmpty[16] = {};
        return s_acEmpty;
    }
    static C& CountOf(unsigned char* pBlock) { return *reinterpret_cast<C*>(pBlock); }
    static T* TextOf(unsigned char* pBlock) { return reinterpret_cast<T*>(pBlock + TEXT_OFFSET); }

    // A block with count 1 for n units and the terminator; throws std::bad_alloc.
    static unsigned char* Allocate(uint64_t u64Units);
    static unsigned char* MakeBlock(const T* pText, uint32_t uLen)
    {
        if (uLen == 0) {
            return EmptyBlock();
        }
        unsigned char* pBlock = Allocate(uLen);
        CopyUnits(TextOf(pBlock), pText, uLen);
        TextOf(pBlock)[uLen] = 0;
        return pBlock;
    }
    static unsigned char* Share(unsigned char* pBlock)
    {
        if (pBlock == EmptyBlock()) {
            return pBlock;
        }
        if (CountOf(pBlock) == SHARE_LIMIT) {
            return MakeBlock(TextOf(pBlock), Length(TextOf(pBlock)));
        }
        ++CountOf(pBlock);
        return pBlock;
    }
    static void Release(unsigned char* pBlock)
    {
        if (pBlock == EmptyBlock()) {
            return;
        }
        if (--CountOf(pBlock) == 0) {
            ::operator delete(pBlock);
        }
    }
    static uint32_t BoundedLength(const T* pText, uint32_t uMax)
    {
        uint32_t uLen = 0;
        if (pText) {
            while (uLen < uMax && pText[uLen] != 0) {
                ++uLen;
            }
        }
        return uLen;
    }
    static void CopyUnits(T* pDst, const T* pSrc, uint32_t uCount)
    {
        // memmove semantics: an append may read from the block being copied
        for (uint32_t u = 0; u < uCount; ++u) {
            pDst[u] = pSrc[u];
        }
    }

    unsigned char* m_pBlock;
};

template <typename T, typename C> unsigned char* rcstring<T, C>::Allocate(uint64_t u64Units)
{
    if (u64Units >= UINT32_MAX / sizeof(T)) {
        throw std::bad_alloc();
    }
    unsigned char* pBlock = static_cast<unsigned char*>(::operator new(TEXT_OFFSET + (u64Units + 1) * sizeof(T)));
    CountOf(pBlock) = 1;
    TextOf(pBlock)[0] = 0;
    return pBlock;
}

// Decodes one UTF-8 character at pPos and advances it. A bad lead byte is
// consumed alone; a sequence cut short leaves the offending byte for the next
// call; surrogates, overlong forms and values above 0x10FFFF consume the
// whole sequence. Invalid input gives 0xFFFD. A 0 byte gives 0 (advancing).
uint32_t Utf8DecodeOne(const unsigned char*& pPos);

// A Unicode character: at most 0x10FFFF and not a surrogate.
bool IsScalarValue(uint32_t uValue);

// UTF-8 encoding of a UTF-32 text; writes the bytes and a terminator when
// pOut is given. Returns the byte count without the terminator. Values that
// are not characters (surrogates, above 0x10FFFF, negative) become 0xFFFD.
uint32_t EncodeUtf8(const wchar_t* pText, char* pOut);

class wstr : public rcstring<wchar_t, uint32_t>
{
public:
    typedef rcstring<wchar_t, uint32_t> base;
    using base::base;
    wstr() = default;
    wstr(const wstr&) = default;
    // Each byte (Latin-1) becomes one character.
    explicit wstr(const char* pLatin1);

    wstr& operator=(const wstr& sOther) = default;
    wstr& operator=(const wchar_t* pText)
    {
        base::operator=(pText);
        return *this;
    }
    wstr& operator+=(const wchar_t* pText)
    {
        base::operator+=(pText);
        return *this;
    }
    wstr& operator+=(const wstr& sOther)
    {
        base::operator+=(sOther);
        return *this;
    }
    wstr operator+(const wchar_t* pText) const
    {
        wstr sResult(*this);
        sResult += pText;
        return sResult;
    }
    wstr operator+(const wstr& sOther) const
    {
        wstr sResult(*this);
        sResult += sOther;
        return sResult;
    }

    static wstr FromUtf8(const char* pUtf8);

    bool operator==(const wstr& sOther) const;
    bool operator!=(const wstr& sOther) const { return !(*this == sOther); }
    bool operator==(const wchar_t* pText) const;
    bool operator!=(const wchar_t* pText) const { return !(*this == pText); }
    // Compares with a Latin-1 byte text.
    bool operator==(const char* pLatin1) const;
    bool operator!=(const char* pLatin1) const { return !(*this == pLatin1); }
    // Unsigned 32-bit character order; a proper prefix is less.
    bool operator<(const wstr& sOther) const;

    // A new[]-allocated UTF-8 copy; the caller delete[]s it.
    char* ToUtf8Alloc() const;
};

class ustr : public rcstring<char, uint8_t>
{
public:
    typedef rcstring<char, uint8_t> base;
    using base::base;
    ustr() = default;
    ustr(const ustr&) = default;
    explicit ustr(const wstr& sText);
    explicit ustr(const wchar_t* pText);

    ustr& operator=(const ustr& sOther) = default;
    ustr& operator=(const char* pText)
    {
        base::operator=(pText);
        return *this;
    }
    ustr& operator+=(const char* pText)
    {
        base::operator+=(pText);
        return *this;
    }
    ustr& operator+=(const ustr& sOther)
    {
        base::operator+=(sOther);
        return *this;
    }
    ustr operator+(const char* pText) const
    {
        ustr sResult(*this);
        sResult += pText;
        return sResult;
    }

    static ustr FromLatin1(const char* pLatin1);

    bool operator==(const char* pText) const;
    bool operator!=(const char* pText) const { return !(*this == pText); }
    bool operator==(const ustr& sOther) const;
};

class astr : public rcstring<char, uint8_t>
{
public:
    typedef rcstring<char, uint8_t> base;
    using base::base;
    astr() = default;
    astr(const astr&) = default;
    // Characters below 256 become that byte, every other "?".
    explicit astr(const wstr& sText);
    explicit astr(const wchar_t* pText);

    astr& operator=(const astr& sOther) = default;
    astr& operator=(const char* pText)
    {
        base::operator=(pText);
        return *this;
    }
    astr& operator+=(const char* pText)
    {
        base::operator+=(pText);
        return *this;
    }
    astr& operator+=(const astr& sOther)
    {
        base::operator+=(sOther);
        return *this;
    }
    astr operator+(const char* pText) const
    {
        astr sResult(*this);
        sResult += pText;
        return sResult;
    }

    // Invalid sequences and characters above 0xFF become "?".
    static astr FromUtf8(const char* pUtf8);

    bool operator==(const char* pText) const;
    bool operator!=(const char* pText) const { return !(*this == pText); }
    bool operator==(const astr& sOther) const;
};
