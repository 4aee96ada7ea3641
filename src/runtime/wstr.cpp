/*
 * Converts between UTF-8, Latin-1 and UTF-32 texts and compares the string types that hold them.
 * Utf8DecodeOne and EncodeUtf8 do the UTF-8 work; conversions to a string type first measure the
 * output, then get a buffer of that size and fill it, so both passes must agree on the count. Bad
 * input is replaced, not reported. These conversions read a null pointer as empty text, and an
 * empty result keeps the shared empty block because no buffer is requested for it.
 */
#include "runtime/wstr.h"

namespace {

const uint32_t REPLACEMENT = 0xFFFD;

// Two passes over the input: count, then fill a block of exactly that size.
template <typename S, typename F> S DecodeInto(const char* pUtf8, F fnMap)
{
    S sResult;
    if (!pUtf8) {
        return sResult;
    }
    uint32_t uCount = 0;
    // A 0 result comes from the terminator alone, since an overlong zero decodes to 0xFFFD; both
    // passes therefore cover the same characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pUtf8); Utf8DecodeOne(p) != 0;) {
        ++uCount;
    }
    if (uCount == 0) {
        return sResult;
    }
    typename S::unit* pOut = sResult.GetBuffer(uCount);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pUtf8);
    for (uint32_t u = 0; u < uCount; ++u) {
        pOut[u] = fnMap(Utf8DecodeOne(p));
    }
    sResult.ReleaseBuffer(uCount);
    return sResult;
}

} // namespace

uint32_t Utf8DecodeOne(const unsigned char*& pPos)
{
    uint32_t uLead = *pPos++;
    if (uLead < 0x80) {
        return uLead;
    }
    uint32_t uFollow;
    uint32_t uValue;
    // 0xC0 and 0xC1 could only start overlong forms of values below 0x80; refusing them here means
    // two-byte sequences need no later overlong check.
    if (uLead >= 0xC2 && uLead <= 0xDF) {
        uFollow = 1;
        uValue = uLead & 0x1F;
    } else if (uLead >= 0xE0 && uLead <= 0xEF) {
        uFollow = 2;
        uValue = uLead & 0x0F;
    } else if (uLead >= 0xF0 && uLead <= 0xF4) {
        uFollow = 3;
        uValue = uLead & 0x07;
    } else {
        return REPLACEMENT;
    }
    for (uint32_t u = 0; u < uFollow; ++u) {
        // The terminator fails this test too, so a sequence cut short by the end of the text is
        // not read past it.
        if ((*pPos & 0xC0) != 0x80) {
            return REPLACEMENT; // the offending byte starts the next character
        }
        // Each byte adds six bits: 0xE2 0x82 0xAC goes 0x2, 0x82, 0x20AC.
        uValue = (uValue << 6) | (*pPos++ & 0x3F);
    }
    // Refused here, for example: 0xED 0xA0 0x80 gives the surrogate 0xD800, 0xE0 0x80 0x80 an
    // overlong 0, and 0xF4 0x90 0x80 0x80 gives 0x110000.
    if ((uValue >= 0xD800 && uValue <= 0xDFFF) || (uFollow == 2 && uValue < 0x800) ||
        (uFollow == 3 && uValue < 0x10000) || uValue > 0x10FFFF) {
        return REPLACEMENT;
    }
    return uValue;
}

bool IsScalarValue(uint32_t uValue)
{
    return uValue <= 0x10FFFF && (uValue < 0xD800 || uValue > 0xDFFF);
}

uint32_t EncodeUtf8(const wchar_t* pText, char* pOut)
{
    uint32_t uBytes = 0;
    // Counts even without an output, so the measuring call and the writing call return the same
    // size.
    auto fnPut = [&](uint32_t uByte) {
        if (pOut) {
            pOut[uBytes] = static_cast<char>(uByte);
        }
        ++uBytes;
    };
    for (const wchar_t* p = pText; p && *p; ++p) {
        uint32_t c = static_cast<uint32_t>(*p);
        if (!IsScalarValue(c)) {
            c = REPLACEMENT;
        }
        if (c < 0x80) {
            fnPut(c);
        } else if (c < 0x800) {
            fnPut(0xC0 | (c >> 6));
            fnPut(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            fnPut(0xE0 | (c >> 12));
            fnPut(0x80 | ((c >> 6) & 0x3F));
            fnPut(0x80 | (c & 0x3F));
        } else {
            fnPut(0xF0 | (c >> 18));
            fnPut(0x80 | ((c >> 12) & 0x3F));
            fnPut(0x80 | ((c >> 6) & 0x3F));
            fnPut(0x80 | (c & 0x3F));
        }
    }
    if (pOut) {
        pOut[uBytes] = 0;
    }
    return uBytes;
}

// ---- wstr ----

wstr::wstr(const char* pLatin1)
{
    uint32_t uLen = rcstring<char, uint8_t>::Length(pLatin1);
    if (uLen == 0) {
        return;
    }
    wchar_t* pOut = GetBuffer(uLen);
    for (uint32_t u = 0; u < uLen; ++u) {
        // Goes through unsigned char, or bytes from 0x80 up would be sign-extended where char is
        // signed: 0xE9 must become 233.
        pOut[u] = static_cast<unsigned char>(pLatin1[u]);
    }
    ReleaseBuffer(uLen);
}

wstr wstr::FromUtf8(const char* pUtf8)
{
    return DecodeInto<wstr>(pUtf8, [](uint32_t c) { return static_cast<wchar_t>(c); });
}

bool wstr::operator==(const wstr& sOther) const
{
    return m_pBlock == sOther.m_pBlock || *this == sOther.Str();
}

bool wstr::operator==(const wchar_t* pText) const
{
    const wchar_t* pMine = Str();
    if (!pText) {
        return *pMine == 0;
    }
    // Stops at the first difference or at the common end; the final comparison also tells a prefix
    // from an equal text.
    while (*pMine && *pMine == *pText) {
        ++pMine;
        ++pText;
    }
    return *pMine == *pText;
}

bool wstr::operator==(const char* pLatin1) const
{
    const wchar_t* pMine = Str();
    if (!pLatin1) {
        return *pMine == 0;
    }
    const unsigned char* pOther = reinterpret_cast<const unsigned char*>(pLatin1);
    while (*pMine && static_cast<uint32_t>(*pMine) == *pOther) {
        ++pMine;
        ++pOther;
    }
    return *pMine == 0 && *pOther == 0;
}

bool wstr::operator<(const wstr& sOther) const
{
    if (m_pBlock == sOther.m_pBlock) {
        return false;
    }
    const wchar_t* pA = Str();
    const wchar_t* pB = sOther.Str();
    while (*pA && *pA == *pB) {
        ++pA;
        ++pB;
    }
    // At the end of a prefix its 0 compares below any other character. The casts order negative
    // wchar_t values after all valid characters.
    return static_cast<uint32_t>(*pA) < static_cast<uint32_t>(*pB);
}

char* wstr::ToUtf8Alloc() const
{
    // The extra byte is for the terminator, so even an empty string yields an allocation to
    // delete[].
    char* pOut = new char[EncodeUtf8(Str(), nullptr) + 1];
    EncodeUtf8(Str(), pOut);
    return pOut;
}

// ---- ustr ----

ustr::ustr(const wstr& sText) : ustr(sText.Str()) {}

ustr::ustr(const wchar_t* pText)
{
    uint32_t uBytes = EncodeUtf8(pText, nullptr);
    if (uBytes == 0) {
        return;
    }
    char* pOut = GetBuffer(uBytes);
    // Writes its own terminator, so no ReleaseBuffer call follows.
    EncodeUtf8(pText, pOut);
}

ustr ustr::FromLatin1(const char* pLatin1)
{
    ustr sResult;
    uint32_t uBytes = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pLatin1); p && *p; ++p) {
        uBytes += *p < 0x80 ? 1 : 2;
    }
    if (uBytes == 0) {
        return sResult;
    }
    char* pOut = sResult.GetBuffer(uBytes);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pLatin1); *p; ++p) {
        // Latin-1 needs at most two bytes: 0xE9 becomes 0xC3 0xA9.
        if (*p < 0x80) {
            *pOut++ = static_cast<char>(*p);
        } else {
            *pOut++ = static_cast<char>(0xC0 | (*p >> 6));
            *pOut++ = static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    *pOut = 0;
    return sResult;
}

namespace {

// pA must not be null; a null pB matches only an empty pA.
bool BytesEqual(const char* pA, const char* pB)
{
    if (!pB) {
        return *pA == 0;
    }
    while (*pA && *pA == *pB) {
        ++pA;
        ++pB;
    }
    return *pA == *pB;
}

} // namespace

bool ustr::operator==(const char* pText) const
{
    return BytesEqual(Str(), pText);
}
bool ustr::operator==(const ustr& sOther) const
{
    return m_pBlock == sOther.m_pBlock || BytesEqual(Str(), sOther.Str());
}

// ---- astr ----

astr::astr(const wstr& sText) : astr(sText.Str()) {}

astr::astr(const wchar_t* pText)
{
    uint32_t uLen = wstr::Length(pText);
    if (uLen == 0) {
        return;
    }
    char* pOut = GetBuffer(uLen);
    for (uint32_t u = 0; u < uLen; ++u) {
        uint32_t c = static_cast<uint32_t>(pText[u]);
        // One byte per character, so the length carries over: 0x20AC becomes a single "?".
        pOut[u] = static_cast<char>(c < 256 ? c : '?');
    }
    ReleaseBuffer(uLen);
}

astr astr::FromUtf8(const char* pUtf8)
{
    return DecodeInto<astr>(pUtf8, [](uint32_t c) { return static_cast<char>(c < 256 ? c : '?'); });
}

bool astr::operator==(const char* pText) const
{
    return BytesEqual(Str(), pText);
}
bool astr::operator==(const astr& sOther) const
{
    return m_pBlock == sOther.m_pBlock || BytesEqual(Str(), sOther.Str());
}
