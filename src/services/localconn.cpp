/*
 * Opens, accepts and reads local sequenced-packet connections, and keeps a peer only if the
 * credentials the kernel reports for it pass. The free functions each do one socket step and hand
 * a bare descriptor to the caller, who must close it. localconn owns one such descriptor for a
 * client, with its receive buffer, its wakeset watch and its log state. TryConnect comes first,
 * then Drain or Receive on later passes; both end a lost connection through Close, which keeps
 * descriptor and watch in step.
 */
#include "services/localconn.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "runtime/logger.h"
#include "runtime/wstr.h"
#include "services/wakeset.h"

namespace sysman {

namespace {

// Abstract address: a 0 byte, then the name without terminator.
bool MakeAddress(const char* szName, sockaddr_un& addr, socklen_t& uAddrLen)
{
    size_t uName = strlen(szName);
    // The leading 0 byte takes one place: in Linux's 108-byte sun_path a name of 107 bytes fits,
    // one of 108 does not.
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
    // The length ends an abstract name, and zeros counted in would make it another address. A
    // 6-byte name gives the offset of sun_path plus 7.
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
    // A local connect does not stay in progress: it succeeds or fails at once, and a full backlog
    // (EAGAIN) is a failed attempt like an absent service.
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
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE. Only EINTR is
        // retried: a full socket buffer returns false and the message is not queued.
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
    // Must come before the name changes, so that a run of drops still open is logged under the old
    // name.
    Close();
    m_sName = szName;
    bool bRefused;
    m_fd = LocalConnect(szName, bRefused);
    // A plain failure leaves the flag alone, so a refused peer that goes away and comes back is
    // not logged again.
    if (bRefused && !m_bRefusedLogged) {
        Log(LOG_ERR, "Refused the service at %s: neither root nor our user", szName);
        m_bRefusedLogged = true; // once, not on every pass
    }
    if (m_fd < 0) {
        return false;
    }
    m_bRefusedLogged = false;
    wakeset::Watch(m_fd);
    return true;
}

void localconn::EndDroppedRun()
{
    // The first drop was logged as it came, so a run of 1 adds nothing; a run of 5 gives that line
    // and one with the count.
    if (m_uDroppedRun > 1) {
        Log(LOG_WARNING, "Dropped %u malformed messages in a row from %s", m_uDroppedRun, m_sName.Str());
    }
    m_uDroppedRun = 0;
}

void localconn::Close()
{
    EndDroppedRun();
    if (m_fd >= 0) {
        // Before close, since the system may give the freed number to another descriptor at once.
        wakeset::Unwatch(m_fd);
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
        // Stops at the top: a wrap to 0 would pass for a new run.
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
    if (!wakeset::MayRead(m_fd)) {
        return true;
    }
    for (unsigned uRead = 0; uRead < LOCALCONN_DRAIN_CNT; ++uRead) {
        sysmanmsg msg;
        switch (Receive(msg)) {
        case RX_MESSAGE: pfnMessage(msg); break;
        // Still uses up one of the reads, so a flood of malformed datagrams ends the pass too.
        case RX_DROPPED: break;
        case RX_NONE: return true;
        case RX_CLOSED: return false;
        }
        // The handler may have closed the connection itself.
        if (!IsConnected()) {
            return true;
        }
    }
    return true;
}

} // namespace sysman
