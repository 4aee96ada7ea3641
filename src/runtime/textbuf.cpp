#include "runtime/textbuf.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/wstr.h"

namespace {

constexpr uint32_t FIRST_CAPACITY = 1024;
// The largest capacity the doubling reaches in 32 bits.
constexpr uint64_t MAX_CAPACITY = 0x80000000u;
constexpr wchar_t REPLACEMENT = 0xFFFD;
// Zero bytes behind the last data, so a decoder may look ahead at the end.
constexpr uint32_t PAD_CNT = 4;
// A refill happens while fewer than this many bytes are left.
constexpr uint32_t REFILL_BELOW = 4;

bool StartsWith(const unsigned char* pData, uint32_t uLen, const char* szMark)
{
    uint32_t uMarkLen = static_cast<uint32_t>(strlen(szMark));
    return uLen >= uMarkLen && memcmp(pData, szMark, uMarkLen) == 0;
}

// Every byte of 0x80 or above starts a 2 to 4 byte sequence with the right
// continuation bytes; sequences starting in the last three bytes are not checked.
bool LooksLikeUtf8(const unsigned char* pData, uint32_t uLen)
{
    uint32_t uPos = 0;
    while (uPos + 3 < uLen) {
        unsigned char cLead = pData[uPos++];
        uint32_t uFollow;
        if (cLead < 0x80) {
            continue;
        } else if (cLead >= 0xC2 && cLead <= 0xDF) {
            uFollow = 1;
        } else if (cLead >= 0xE0 && cLead <= 0xEF) {
            uFollow = 2;
        } else if (cLead >= 0xF0 && cLead <= 0xF4) {
            uFollow = 3;
        } else {
            return false;
        }
        for (uint32_t u = 0; u < uFollow; ++u, ++uPos) {
            if ((pData[uPos] & 0xC0) != 0x80) {
                return false;
            }
        }
    }
    return true;
}

// Picks the decoding of a file without a mark from the share of non-zero
// bytes at even and odd offsets of its first block.
int DetectWithoutMark(const unsigned char* pData, uint32_t uLen)
{
    uint32_t uPairBytes = uLen & ~1u;
    if (uPairBytes == 0) {
        // One byte: nothing to measure. Latin-1 reads any byte, and an
        // ASCII byte reads the same as in UTF-8.
        return textbuf::ENC_LATIN1;
    }
    uint32_t uEven = 0;
    uint32_t uOdd = 0;
    for (uint32_t u = 0; u < uPairBytes; u += 2) {
        uEven += pData[u] != 0;
        uOdd += pData[u + 1] != 0;
    }
    uint32_t uEvenPct = uEven * 200 / uPairBytes;
    uint32_t uOddPct = uOdd * 200 / uPairBytes;
    if (uEvenPct > 90 && uOddPct > 90) {
        return LooksLikeUtf8(pData, uLen) ? textbuf::ENC_UTF8 : textbuf::ENC_LATIN1;
    }
    if (uEvenPct > 90 || uEvenPct > uOddPct) {
        return textbuf::ENC_UTF16LE;
    }
    return textbuf::ENC_UTF16BE;
}

wchar_t DecodeUtf16(const unsigned char*& pPos, bool bBigEndian)
{
    auto fnUnit = [bBigEndian](const unsigned char* p) -> uint32_t {
        return bBigEndian ? (uint32_t(p[0]) << 8 | p[1]) : (uint32_t(p[1]) << 8 | p[0]);
    };
    uint32_t uUnit = fnUnit(pPos);
    pPos += 2;
    if (uUnit < 0xD800 || uUnit > 0xDFFF) {
        return static_cast<wchar_t>(uUnit);
    }
    if (uUnit >= 0xDC00) {
        return REPLACEMENT;
    }
    uint32_t uLow = fnUnit(pPos);
    if (uLow < 0xDC00 || uLow > 0xDFFF) {
        return REPLACEMENT; // the next unit starts the next character
    }
    pPos += 2;
    return static_cast<wchar_t>(0x10000 + (uUnit - 0xD800) * 1024 + (uLow - 0xDC00));
}

// Closes the file however ReadFile leaves.
struct fileclose {
    FILE* m_pFile;
    ~fileclose() { fclose(m_pFile); }
};

} // namespace

void textbuf::Init()
{
    m_pText = nullptr;
    m_uCapacity = 0;
    m_uLength = 0;
}

void textbuf::Free()
{
    delete[] m_pText;
    // No capacity without an array: a later append must allocate again.
    Init();
}

void textbuf::Clear()
{
    Free();
}

bool textbuf::Grow(uint64_t u64Needed)
{
    if (u64Needed < m_uCapacity) {
        return true;
    }
    uint64_t u64Cap = m_uCapacity ? m_uCapacity : FIRST_CAPACITY;
    while (u64Cap <= u64Needed) {
        u64Cap *= 2;
    }
    if (u64Cap > MAX_CAPACITY) {
        return false;
    }
    wchar_t* pNew = new (std::nothrow) wchar_t[u64Cap];
    if (!pNew) {
        return false;
    }
    if (m_pText) {
        memcpy(pNew, m_pText, m_uLength * sizeof(wchar_t));
    }
    pNew[m_uLength] = 0;
    delete[] m_pText;
    m_pText = pNew;
    m_uCapacity = static_cast<uint32_t>(u64Cap);
    return true;
}

bool textbuf::Reserve(uint32_t uCount)
{
    return Grow(uCount);
}

bool textbuf::Append(const wchar_t* pText)
{
    uint32_t uAdd = wstr::Length(pText);
    if (uAdd == 0) {
        return true;
    }
    if (!Grow(static_cast<uint64_t>(m_uLength) + uAdd)) {
        return false;
    }
    memcpy(m_pText + m_uLength, pText, uAdd * sizeof(wchar_t));
    m_uLength += uAdd;
    m_pText[m_uLength] = 0;
    return true;
}

bool textbuf::AppendChar(wchar_t cChar)
{
    if (cChar == 0) {
        return true;
    }
    if (!Grow(static_cast<uint64_t>(m_uLength) + 1)) {
        return false;
    }
    m_pText[m_uLength++] = cChar;
    m_pText[m_uLength] = 0;
    return true;
}

wchar_t textbuf::DecodeLatin1(const unsigned char*& pPos)
{
    return *pPos++;
}

wchar_t textbuf::DecodeUtf8(const unsigned char*& pPos)
{
    return static_cast<wchar_t>(Utf8DecodeOne(pPos));
}

wchar_t textbuf::DecodeUtf16BE(const unsigned char*& pPos)
{
    return DecodeUtf16(pPos, true);
}

wchar_t textbuf::DecodeUtf16LE(const unsigned char*& pPos)
{
    return DecodeUtf16(pPos, false);
}

bool textbuf::ReadFile(const char* szPath, int iMode)
{
    FILE* pFile = fopen(szPath, "rbe");
    if (!pFile) {
        return false;
    }
    fileclose Close{pFile};

    // Up to three bytes kept from the last block, a new block and the padding.
    unsigned char acData[REFILL_BELOW - 1 + READ_BLOCK_CNT + PAD_CNT];
    uint32_t uEnd = static_cast<uint32_t>(fread(acData, 1, READ_BLOCK_CNT, pFile));
    if (uEnd == 0) {
        return !ferror(pFile);
    }
    // Zeros follow the data after every read: a decoder looking ahead past a
    // short read must not see bytes left from an earlier block.
    memset(acData + uEnd, 0, PAD_CNT);

    if (iMode == ENC_DETECT) {
        if (StartsWith(acData, uEnd, "\xEF\xBB\xBF")) {
            iMode = ENC_UTF8;
        } else if (StartsWith(acData, uEnd, "\xFE\xFF")) {
            iMode = ENC_UTF16BE;
        } else if (StartsWith(acData, uEnd, "\xFF\xFE")) {
            iMode = ENC_UTF16LE;
        } else {
            iMode = DetectWithoutMark(acData, uEnd);
        }
    }
    wchar_t (*pfnDecode)(const unsigned char*&) = DecodeLatin1;
    const char* szMark = "";
    switch (iMode) {
    case ENC_UTF8:
        pfnDecode = DecodeUtf8;
        szMark = "\xEF\xBB\xBF";
        break;
    case ENC_UTF16BE:
        pfnDecode = DecodeUtf16BE;
        szMark = "\xFE\xFF";
        break;
    case ENC_UTF16LE:
        pfnDecode = DecodeUtf16LE;
        szMark = "\xFF\xFE";
        break;
    default: break;
    }
    uint32_t uPos = StartsWith(acData, uEnd, szMark) ? static_cast<uint32_t>(strlen(szMark)) : 0;

    bool bEof = false;
    for (;;) {
        if (!bEof && uEnd - uPos < REFILL_BELOW) {
            uint32_t uLeft = uEnd - uPos;
            memmove(acData, acData + uPos, uLeft);
            uPos = 0;
            uint32_t uGot = static_cast<uint32_t>(fread(acData + uLeft, 1, READ_BLOCK_CNT, pFile));
            uEnd = uLeft + uGot;
            memset(acData + uEnd, 0, PAD_CNT);
            if (uGot == 0) {
                if (ferror(pFile)) {
                    return false;
                }
                bEof = true;
            }
        }
        if (uPos >= uEnd) {
            break;
        }
        const unsigned char* pPos = acData + uPos;
        wchar_t cChar = pfnDecode(pPos);
        uPos = static_cast<uint32_t>(pPos - acData);
        if (!AppendChar(cChar)) {
            return false;
        }
    }
    return true;
}
