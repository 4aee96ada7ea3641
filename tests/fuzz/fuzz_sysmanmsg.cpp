// Decodes arbitrary datagrams as a receiver does, reads everything the
// decoded message points at, and checks that encoding it again gives a
// message that decodes to the same content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "services/sysmanmsg.h"

using sysman::sysmanmsg;

namespace {

void Check(bool bHolds)
{
    if (!bHolds) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // Exactly the room a receiver has behind the datagram, on the heap so
    // that a write past it is caught.
    uint32_t uCount = static_cast<uint32_t>(uSize < sysman::SYSMANMSG_MAX ? uSize : sysman::SYSMANMSG_MAX);
    // operator new[] aligns for any type, so the UTF-32 texts are aligned.
    uint8_t* pBuf = new uint8_t[uCount + sysman::SYSMANMSG_ROOM];
    if (uCount) {
        memcpy(pBuf, pData, uCount);
    }
    sysmanmsg msg;
    if (sysmanmsg::Decode(pBuf, uCount, msg)) {
        Check(msg.m_uFieldCnt <= sysman::SYSMANMSG_FIELD_CNT && msg.m_uParamCnt <= sysman::SYSMANMSG_PARAM_CNT);
        size_t uSum = 0;
        for (uint32_t u = 0; u < msg.m_uFieldCnt; ++u) {
            for (uint32_t uByte = 0; uByte < msg.m_aField[u].uLen; ++uByte) {
                uSum += msg.m_aField[u].pData[uByte];
            }
            uSum += wcslen(msg.GetText(u)); // every field is terminated
        }
        for (uint32_t u = 0; u < msg.m_uParamCnt; ++u) {
            uSum += wcslen(msg.m_aParam[u].pKey) + wcslen(msg.m_aParam[u].pValue);
        }
        (void)uSum;

        // Texts may hold an early 0 character; compare what Encode sees.
        static sysman::sysmanrxbuf s_buf;
        int32_t iLen = sysmanmsg::Encode(s_buf.m_acData, msg);
        Check(iLen >= 8 && iLen <= static_cast<int32_t>(sysman::SYSMANMSG_MAX));
        sysmanmsg msgBack;
        Check(sysmanmsg::Decode(s_buf.m_acData, static_cast<uint32_t>(iLen), msgBack));
        Check(msgBack.m_uClass == msg.m_uClass && msgBack.m_uCode == msg.m_uCode);
        Check(msgBack.m_uFieldCnt == msg.m_uFieldCnt && msgBack.m_uParamCnt == msg.m_uParamCnt);
        for (uint32_t u = 0; u < msg.m_uFieldCnt; ++u) {
            Check(msgBack.m_aField[u].uLen == msg.m_aField[u].uLen);
            Check(memcmp(msgBack.m_aField[u].pData, msg.m_aField[u].pData, msg.m_aField[u].uLen) == 0);
        }
        for (uint32_t u = 0; u < msg.m_uParamCnt; ++u) {
            Check(wcscmp(msgBack.m_aParam[u].pKey, msg.m_aParam[u].pKey) == 0);
            Check(wcscmp(msgBack.m_aParam[u].pValue, msg.m_aParam[u].pValue) == 0);
        }
    }
    delete[] pBuf;
    return 0;
}
