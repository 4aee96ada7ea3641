// The transport of the local-service messages: AF_UNIX sequenced-packet
// sockets on abstract names, one message a datagram, peers checked by their
// credentials.
#pragma once

#include <cstdint>
#include <sys/socket.h>
#include <sys/un.h>

#include "runtime/wstr.h"
#include "services/sysmanmsg.h"

namespace sysman {

// Connects a non-blocking, close-on-exec socket to the abstract name. A
// peer that is neither root nor our own user is refused (bRefused set).
// -1 on failure.
int LocalConnect(const char* szName, bool& bRefused);
// The abstract address of the name: a 0 byte, then the name without a
// terminator. False when the name does not fit.
bool LocalAddress(const char* szName, sockaddr_un& addr, socklen_t& uAddrLen);
// A non-blocking listening socket bound to the abstract name, or -1.
int LocalListen(const char* szName);
// Accepts one waiting client (non-blocking, close-on-exec) whose credentials
// pass the same check; -1 when none is waiting or it was refused.
int LocalAccept(int fdListen);
// True when the peer of a connected socket is root or our own user.
bool PeerIsTrusted(int fd);
// The peer's process and user id (SO_PEERCRED); false when the socket
// cannot give them.
bool PeerCredentials(int fd, int32_t& iPid, uint32_t& uUid);
// Root or our own user.
bool UidIsTrusted(uint32_t uUid);
// Encodes and sends the message as one record; true only when all of it went.
bool LocalSend(int fd, const sysmanmsg& msg);

enum rxresult {
    RX_MESSAGE, // msg holds a decoded message
    RX_DROPPED, // a datagram that did not decode
    RX_NONE,    // nothing waiting (EAGAIN, EINTR)
    RX_CLOSED,  // the peer closed, or an error ended the connection
};
// Receives one datagram into buf and decodes it into msg.
rxresult LocalReceive(int fd, sysmanrxbuf& buf, sysmanmsg& msg);

// Datagrams one Drain reads at most: a flooding peer cannot hold the main
// loop, the rest waits for the next pass.
constexpr unsigned LOCALCONN_DRAIN_CNT = 16;

// The client end of one local-service connection.
class localconn
{
public:
    localconn() = default;
    ~localconn() { Close(); }
    localconn(const localconn&) = delete;
    localconn& operator=(const localconn&) = delete;

    bool IsConnected() const { return m_fd >= 0; }
    // One connection attempt to the abstract name; true when it connected.
    // A refused peer is logged once until a connection succeeds.
    bool TryConnect(const char* szName);
    void Close();
    // RX_CLOSED closes the socket. Decoded messages point into our buffer
    // and stay valid until the next Receive. A run of malformed datagrams
    // is logged at its first and, with its count, when it ends (a message
    // that decodes, or the connection closing).
    rxresult Receive(sysmanmsg& msg);
    // Receives up to LOCALCONN_DRAIN_CNT waiting datagrams and hands each
    // that decodes to pfnMessage; false when the connection ended (the
    // socket is closed).
    bool Drain(void (*pfnMessage)(const sysmanmsg& msg));
    bool Send(const sysmanmsg& msg) const { return m_fd >= 0 && LocalSend(m_fd, msg); }

private:
    int m_fd = -1;
    void EndDroppedRun();

    bool m_bRefusedLogged = false;
    uint32_t m_uDroppedRun = 0; // malformed datagrams in a row
    astr m_sName;               // for log lines
    sysmanrxbuf m_buf;
};

} // namespace sysman
