#include "services/sysmanmsg.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "runtime/assertfail.h"
#include "runtime/logger.h"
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

uint32_t Round4(uint32_t u) { return (u + 3) & ~3u; }

size_t TextLen(const wchar_t* pText) { return pText ? wcslen(pText) : 0; }

// Writes one parameter item (count, 0, characters).
uint32_t PutItem(uint8_t* pOut, const wchar_t* pText, uint32_t uChars)
{
    Put16(pOut, uChars);
    Put16(pOut + 2, 0);
    for (uint32_t u = 0; u < uChars; ++u) {
        Put32(pOut + 4 + 4 * u, static_cast<uint32_t>(pText[u]));
    }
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
        uOff += 4 + uPadded;
    }
    for (uint32_t uPrm = 0; uPrm < msg.m_uParamCnt; ++uPrm) {
        const sysmanparam& prm = msg.m_aParam[uPrm];
        size_t uKey = TextLen(prm.pKey);
        size_t uValue = TextLen(prm.pValue);
        if (static_cast<uint64_t>(uOff) + 8 + 4 * (static_cast<uint64_t>(uKey) + uValue) > SYSMANMSG_MAX) {
            return -1;
        }
        uOff += PutItem(pOut + uOff, prm.pKey, static_cast<uint32_t>(uKey));
        uOff += PutItem(pOut + uOff, prm.pValue, static_cast<uint32_t>(uValue));
    }
    Put16(pOut + 2, uOff);
    return static_cast<int32_t>(uOff);
}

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
    msg.m_uFieldCnt = static_cast<uint8_t>(uFields < SYSMANMSG_FIELD_CNT ? uFields : SYSMANMSG_FIELD_CNT);
    msg.m_uParamCnt = static_cast<uint8_t>(uParams < SYSMANMSG_PARAM_CNT ? uParams : SYSMANMSG_PARAM_CNT);

    // Offsets stay below uTotal + 4 + 0x3FFFC: no 32-bit overflow.
    uint32_t uOff = SYSMANMSG_HEADER;
    for (uint32_t uFld = 0; uFld < uFields; ++uFld) {
        if (uOff + 4 > uTotal) {
            return false;
        }
        uint32_t uLen = Get16(pIn + uOff);
        if (uOff + 4 + uLen > uTotal) {
            return false;
        }
        if (uFld < SYSMANMSG_FIELD_CNT) {
            msg.m_aField[uFld].uLen = static_cast<uint16_t>(uLen);
            msg.m_aField[uFld].pData = pIn + uOff + 4;
        }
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
        ustr sKey(prm.pKey ? prm.pKey : s_szEmpty);
        ustr sValue(prm.pValue ? prm.pValue : s_szEmpty);
        fprintf(stderr, "Prm %u \"%s\"=\"%s\"\n", uPrm, sKey.Str(), sValue.Str());
    }
    fputs("-----\n", stderr);
}

// ---- Transport ----

namespace {

// Abstract address: a 0 byte, then the name without terminator.
bool MakeAddress(const char* szName, sockaddr_un& addr, socklen_t& uAddrLen)
{
    size_t uName = strlen(szName);
    if (uName + 1 > sizeof(addr.sun_path)) {
        static bool s_bLogged = false; // a setting, not a passing fault: once
        if (!s_bLogged) {
            Log(LOG_ERR, "Socket name too long: %s", szName);
            s_bLogged = true;
        }
        return false;
    }
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path + 1, szName, uName);
    uAddrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + uName);
    return true;
}

// A non-blocking, close-on-exec socket and the address of the name, or -1.
int OpenFor(const char* szName, sockaddr_un& addr, socklen_t& uAddrLen)
{
    if (!MakeAddress(szName, addr, uAddrLen)) {
        return -1;
    }
    return socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

} // namespace

bool LocalAddress(const char* szName, sockaddr_un& addr, socklen_t& uAddrLen)
{
    return MakeAddress(szName, addr, uAddrLen);
}

bool PeerCredentials(int fd, int32_t& iPid, uint32_t& uUid)
{
    struct ucred cred;
    socklen_t uLen = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &uLen) != 0 || uLen != sizeof(cred)) {
        return false;
    }
    iPid = static_cast<int32_t>(cred.pid);
    uUid = static_cast<uint32_t>(cred.uid);
    return true;
}

bool UidIsTrusted(uint32_t uUid)
{
    return uUid == 0 || uUid == static_cast<uint32_t>(getuid());
}

bool PeerIsTrusted(int fd)
{
    int32_t iPid;
    uint32_t uUid;
    return PeerCredentials(fd, iPid, uUid) && UidIsTrusted(uUid);
}

int LocalConnect(const char* szName, bool& bRefused)
{
    bRefused = false;
    sockaddr_un addr;
    socklen_t uAddrLen;
    int fd = OpenFor(szName, addr, uAddrLen);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), uAddrLen) != 0) {
        close(fd);
        return -1;
    }
    if (!PeerIsTrusted(fd)) {
        bRefused = true;
        close(fd);
        return -1;
    }
    return fd;
}

int LocalListen(const char* szName)
{
    sockaddr_un addr;
    socklen_t uAddrLen;
    int fd = OpenFor(szName, addr, uAddrLen);
    if (fd < 0) {
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), uAddrLen) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int LocalAccept(int fdListen)
{
    int fd = accept4(fdListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (!PeerIsTrusted(fd)) {
        Log(LOG_WARNING, "Refused a local client of another user");
        close(fd);
        return -1;
    }
    return fd;
}

bool LocalSend(int fd, const sysmanmsg& msg)
{
    if (fd < 0) {
        return false;
    }
    uint8_t acOut[SYSMANMSG_MAX];
    int32_t iLen = sysmanmsg::Encode(acOut, msg);
    if (iLen < 0) {
        return false;
    }
    ssize_t iSent;
    do {
        iSent = send(fd, acOut, static_cast<size_t>(iLen), MSG_EOR | MSG_NOSIGNAL);
    } while (iSent < 0 && errno == EINTR);
    return iSent == iLen;
}

rxresult LocalReceive(int fd, sysmanrxbuf& buf, sysmanmsg& msg)
{
    ssize_t iGot = recv(fd, buf.m_acData, SYSMANMSG_MAX, 0);
    if (iGot == 0) {
        return RX_CLOSED;
    }
    if (iGot < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? RX_NONE : RX_CLOSED;
    }
    if (!sysmanmsg::Decode(buf.m_acData, static_cast<uint32_t>(iGot), msg)) {
        return RX_DROPPED;
    }
    return RX_MESSAGE;
}

bool localconn::TryConnect(const char* szName)
{
    Close();
    m_sName = szName;
    bool bRefused;
    m_fd = LocalConnect(szName, bRefused);
    if (bRefused && !m_bRefusedLogged) {
        Log(LOG_ERR, "Refused the service at %s: neither root nor our user", szName);
        m_bRefusedLogged = true; // once, not on every pass
    }
    if (m_fd < 0) {
        return false;
    }
    m_bRefusedLogged = false;
    return true;
}

void localconn::EndDroppedRun()
{
    if (m_uDroppedRun > 1) {
        Log(LOG_WARNING, "Dropped %u malformed messages in a row from %s", m_uDroppedRun, m_sName.Str());
    }
    m_uDroppedRun = 0;
}

void localconn::Close()
{
    EndDroppedRun();
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

rxresult localconn::Receive(sysmanmsg& msg)
{
    if (m_fd < 0) {
        return RX_CLOSED;
    }
    rxresult rx = LocalReceive(m_fd, m_buf, msg);
    if (rx == RX_CLOSED) {
        Close();
    } else if (rx == RX_DROPPED) {
        if (m_uDroppedRun == 0) {
            Log(LOG_WARNING, "Dropped a malformed message from %s", m_sName.Str());
        }
        if (m_uDroppedRun < UINT32_MAX) {
            ++m_uDroppedRun;
        }
    } else if (rx == RX_MESSAGE) {
        EndDroppedRun();
    }
    return rx;
}

bool localconn::Drain(void (*pfnMessage)(const sysmanmsg& msg))
{
    for (unsigned uRead = 0; uRead < LOCALCONN_DRAIN_CNT; ++uRead) {
        sysmanmsg msg;
        switch (Receive(msg)) {
        case RX_MESSAGE:
            pfnMessage(msg);
            break;
        case RX_DROPPED:
            break;
        case RX_NONE:
            return true;
        case RX_CLOSED:
            return false;
        }
        // The handler may have closed the connection itself.
        if (!IsConnected()) {
            return true;
        }
    }
    return true;
}

} // namespace sysman
