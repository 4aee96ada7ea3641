/*
 * Turns messages into their wire form and back. The Add methods collect pointers that Encode
 * copies out with headers and padding, counting the total as it goes. Decode checks every length
 * against the received size and leaves pointers into the receive buffer, overwriting the item
 * headers with zeros so that texts end properly. Since this destroys the lengths, a buffer can be
 * decoded only once and must outlive the message read from it.
 */
#include "services/sysmanmsg.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "runtime/assertfail.h"
#include "runtime/wstr.h"

namespace sysman {

namespace {

void Put16(uint8_t* p, uint32_t uValue)
{
    p[0] = static_cast<uint8_t>(uValue);
    p[1] = static_cast<uint8_t>(uValue >> 8);
}

uint32_t Get16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

void Put32(uint8_t* p, uint32_t uValue)
{
    for (uint32_t u = 0; u < 4; ++u) {
        p[u] = static_cast<uint8_t>(uValue >> (8 * u));
    }
}

uint64_t GetLE(const uint8_t* p, uint32_t uBytes)
{
    uint64_t u64 = 0;
    for (uint32_t u = 0; u < uBytes; ++u) {
        u64 |= static_cast<uint64_t>(p[u]) << (8 * u);
    }
    return u64;
}

// Rounds up to a multiple of 4: 5 becomes 8, while 8 stays 8.
uint32_t Round4(uint32_t u)
{
    return (u + 3) & ~3u;
}

size_t TextLen(const wchar_t* pText)
{
    return pText ? wcslen(pText) : 0;
}

// Writes one parameter item (count, 0, characters).
uint32_t PutItem(uint8_t* pOut, const wchar_t* pText, uint32_t uChars)
{
    Put16(pOut, uChars);
    Put16(pOut + 2, 0);
    for (uint32_t u = 0; u < uChars; ++u) {
        Put32(pOut + 4 + 4 * u, static_cast<uint32_t>(pText[u]));
    }
    // Two characters take 4 + 8 = 12 bytes. The size is a multiple of 4 for any text, so items
    // need no padding.
    return 4 + 4 * uChars;
}

const wchar_t s_szEmpty[1] = {0};

} // namespace

bool sysmanmsg::AddField(const void* pData, uint16_t uLen)
{
    if (m_uFieldCnt >= SYSMANMSG_FIELD_CNT) {
        return false;
    }
    m_aField[m_uFieldCnt].uLen = uLen;
    m_aField[m_uFieldCnt].pData = static_cast<const uint8_t*>(pData);
    ++m_uFieldCnt;
    return true;
}

bool sysmanmsg::AddText(const wchar_t* pText)
{
    // The length field has 16 bits: 16383 characters give 65532 bytes and pass, 16384 give 65536
    // and are refused. Encode applies the much lower limit of the whole message. A null text
    // becomes an empty field.
    size_t uBytes = TextLen(pText) * 4;
    if (uBytes > UINT16_MAX) {
        return false;
    }
    return AddField(pText, static_cast<uint16_t>(uBytes));
}

bool sysmanmsg::AddParam(const wchar_t* pKey, const wchar_t* pValue)
{
    if (m_uParamCnt >= SYSMANMSG_PARAM_CNT) {
        return false;
    }
    m_aParam[m_uParamCnt].pKey = pKey;
    m_aParam[m_uParamCnt].pValue = pValue;
    ++m_uParamCnt;
    return true;
}

// GetFieldLen gives 0 for an index past the last field, so the one length test also guards the
// array access. The wider readers work the same way and ignore bytes beyond their width.
uint8_t sysmanmsg::GetU8(uint32_t uIdx) const
{
    return GetFieldLen(uIdx) >= 1 ? m_aField[uIdx].pData[0] : 0;
}

uint16_t sysmanmsg::GetU16(uint32_t uIdx) const
{
    return GetFieldLen(uIdx) >= 2 ? static_cast<uint16_t>(GetLE(m_aField[uIdx].pData, 2)) : 0;
}

uint32_t sysmanmsg::GetU32(uint32_t uIdx) const
{
    return GetFieldLen(uIdx) >= 4 ? static_cast<uint32_t>(GetLE(m_aField[uIdx].pData, 4)) : 0;
}

uint64_t sysmanmsg::GetU64(uint32_t uIdx) const
{
    return GetFieldLen(uIdx) >= 8 ? GetLE(m_aField[uIdx].pData, 8) : 0;
}

const wchar_t* sysmanmsg::GetText(uint32_t uIdx) const
{
    if (uIdx >= m_uFieldCnt || !m_aField[uIdx].pData) {
        return s_szEmpty;
    }
    // Decoding terminated the data in place.
    return reinterpret_cast<const wchar_t*>(m_aField[uIdx].pData);
}

// Writes items one after another from offset 8, checking the room before each. On -1 pOut may
// already hold part of the message and must not be sent.
int32_t sysmanmsg::Encode(uint8_t* pOut, const sysmanmsg& msg)
{
    if (msg.m_uFieldCnt > SYSMANMSG_FIELD_CNT || msg.m_uParamCnt > SYSMANMSG_PARAM_CNT) {
        return -1;
    }
    pOut[0] = 0xB1;
    pOut[1] = 0xFB;
    pOut[4] = msg.m_uClass;
    pOut[5] = msg.m_uCode;
    pOut[6] = msg.m_uFieldCnt;
    pOut[7] = msg.m_uParamCnt;
    uint32_t uOff = SYSMANMSG_HEADER;
    for (uint32_t uFld = 0; uFld < msg.m_uFieldCnt; ++uFld) {
        const sysmanfield& fld = msg.m_aField[uFld];
        // A null pointer is accepted for an empty field, which is what AddText produces from a
        // null text.
        if (uOff + 4 + fld.uLen > SYSMANMSG_MAX || (fld.uLen && !fld.pData)) {
            return -1;
        }
        Put16(pOut + uOff, fld.uLen);
        Put16(pOut + uOff + 2, 0);
        if (fld.uLen) {
            memcpy(pOut + uOff + 4, fld.pData, fld.uLen);
        }
        // uOff is a multiple of 4 and so is the limit: the padding fits too.
        uint32_t uPadded = Round4(fld.uLen);
        memset(pOut + uOff + 4 + fld.uLen, 0, uPadded - fld.uLen);
        // A 5-byte field at offset 8 takes 4 bytes of header, 5 of data and 3 of padding, so the
        // next item starts at 20.
        uOff += 4 + uPadded;
    }
    for (uint32_t uPrm = 0; uPrm < msg.m_uParamCnt; ++uPrm) {
        const sysmanparam& prm = msg.m_aParam[uPrm];
        size_t uKey = TextLen(prm.pKey);
        size_t uValue = TextLen(prm.pValue);
        // The 8 covers the headers of key and value. Both are checked together, in 64 bits so that
        // a huge text cannot wrap the sum.
        if (static_cast<uint64_t>(uOff) + 8 + 4 * (static_cast<uint64_t>(uKey) + uValue) > SYSMANMSG_MAX) {
            return -1;
        }
        uOff += PutItem(pOut + uOff, prm.pKey, static_cast<uint32_t>(uKey));
        uOff += PutItem(pOut + uOff, prm.pValue, static_cast<uint32_t>(uValue));
    }
    // Written last, because the total is known only once all items are placed.
    Put16(pOut + 2, uOff);
    return static_cast<int32_t>(uOff);
}

// On false both msg and the buffer may be partly changed, so neither is to be used. Bytes behind
// the stated total are not read as items.
bool sysmanmsg::Decode(uint8_t* pIn, uint32_t uCount, sysmanmsg& msg)
{
    ASSERT(reinterpret_cast<uintptr_t>(pIn) % 4 == 0);
    if (uCount < SYSMANMSG_HEADER || pIn[0] != 0xB1 || pIn[1] != 0xFB) {
        return false;
    }
    uint32_t uTotal = Get16(pIn + 2);
    // The receivers read at most SYSMANMSG_MAX; the room behind is sized for that.
    if (uTotal < SYSMANMSG_HEADER || uTotal > uCount || uTotal > SYSMANMSG_MAX) {
        return false;
    }
    uint32_t uFields = pIn[6];
    uint32_t uParams = pIn[7];
    msg.m_uClass = pIn[4];
    msg.m_uCode = pIn[5];
    // Surplus items are not stored, but the loops below still run over the received counts: the
    // parameters are found only by walking past every field.
    msg.m_uFieldCnt = static_cast<uint8_t>(uFields < SYSMANMSG_FIELD_CNT ? uFields : SYSMANMSG_FIELD_CNT);
    msg.m_uParamCnt = static_cast<uint8_t>(uParams < SYSMANMSG_PARAM_CNT ? uParams : SYSMANMSG_PARAM_CNT);

    // Offsets stay below uTotal + 4 + 0x3FFFC: no 32-bit overflow.
    uint32_t uOff = SYSMANMSG_HEADER;
    for (uint32_t uFld = 0; uFld < uFields; ++uFld) {
        if (uOff + 4 > uTotal) {
            return false;
        }
        uint32_t uLen = Get16(pIn + uOff);
        // Only the data must lie inside the message, not its padding. With a total of 17, a 5-byte
        // field at offset 8 ends exactly at 17 and moves uOff on to 20.
        if (uOff + 4 + uLen > uTotal) {
            return false;
        }
        if (uFld < SYSMANMSG_FIELD_CNT) {
            msg.m_aField[uFld].uLen = static_cast<uint16_t>(uLen);
            msg.m_aField[uFld].pData = pIn + uOff + 4;
        }
        // The length has been read by now, so its header can serve as the terminator of the text
        // before it.
        memset(pIn + uOff, 0, 4);
        // Padding should be 0 already; clearing it keeps a text in a field
        // of odd length from picking up stale bytes behind the message.
        memset(pIn + uOff + 4 + uLen, 0, Round4(uLen) - uLen);
        uOff += 4 + Round4(uLen);
    }
    for (uint32_t uPrm = 0; uPrm < uParams; ++uPrm) {
        if (uOff + 4 > uTotal) {
            return false;
        }
        uint32_t uKey = Get16(pIn + uOff);
        // The value's position follows from the key's length, so the offset is checked before the
        // value's own length is read.
        uint32_t uValOff = uOff + 4 + 4 * uKey;
        if (uValOff + 4 > uTotal) {
            return false;
        }
        uint32_t uValue = Get16(pIn + uValOff);
        uint32_t uEnd = uValOff + 4 + 4 * uValue;
        if (uEnd > uTotal) {
            return false;
        }
        if (uPrm < SYSMANMSG_PARAM_CNT) {
            msg.m_aParam[uPrm].pKey = reinterpret_cast<const wchar_t*>(pIn + uOff + 4);
            msg.m_aParam[uPrm].pValue = reinterpret_cast<const wchar_t*>(pIn + uValOff + 4);
        }
        memset(pIn + uOff, 0, 4);
        memset(pIn + uValOff, 0, 4);
        uOff = uEnd;
    }
    // Terminates the last item; at most uTotal + 3 + 4 <= uCount + SYSMANMSG_ROOM.
    memset(pIn + uOff, 0, 4);
    return true;
}

void sysmanmsg::Dump(const sysmanmsg& msg)
{
    fprintf(stderr, "-----Message(%u,%u)\n", msg.m_uClass, msg.m_uCode);
    for (uint32_t uFld = 0; uFld < msg.m_uFieldCnt; ++uFld) {
        const sysmanfield& fld = msg.m_aField[uFld];
        fprintf(stderr, "Fld %u,%u=", uFld, fld.uLen);
        for (uint32_t u = 0; u < fld.uLen; ++u) {
            fprintf(stderr, "%02X", fld.pData[u]);
        }
        fputc('\n', stderr);
    }
    for (uint32_t uPrm = 0; uPrm < msg.m_uParamCnt; ++uPrm) {
        const sysmanparam& prm = msg.m_aParam[uPrm];
        // Messages built for sending may hold null keys or values, which print as empty texts.
        ustr sKey(prm.pKey ? prm.pKey : s_szEmpty);
        ustr sValue(prm.pValue ? prm.pValue : s_szEmpty);
        fprintf(stderr, "Prm %u \"%s\"=\"%s\"\n", uPrm, sKey.Str(), sValue.Str());
    }
    fputs("-----\n", stderr);
}

} // namespace sysman
