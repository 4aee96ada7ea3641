// The local-service message: the envelope both local services (system
// manager, video) speak, one message per sequenced-packet datagram.
//   0xB1 0xFB, u16 total length, class, code, field count, parameter count,
//   then the fields (u16 length, u16 0, data padded to 4) and the parameters
//   (key item, value item: u16 character count, u16 0, UTF-32 characters).
// Every number is little-endian.
#pragma once

#include <cstdint>
#include <sys/socket.h>
#include <sys/un.h>

#include "runtime/wstr.h"

// Texts travel as the host's wchar_t bytes and are decoded in place.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && sizeof(wchar_t) == 4,
              "the message format needs little-endian UTF-32 wchar_t");

namespace sysman {

enum sysmancode : uint8_t {
    SYSMAN_REQUEST = 1,
    SYSMAN_DONE = 2,     // carried out, or a notification
    SYSMAN_UNKNOWN = 3,  // the receiver does not know the class
    SYSMAN_BADPARAM = 5,
};

constexpr uint32_t SYSMANMSG_MAX = 4096;
constexpr uint32_t SYSMANMSG_HEADER = 8;
constexpr uint32_t SYSMANMSG_FIELD_CNT = 16;
constexpr uint32_t SYSMANMSG_PARAM_CNT = 100;
// Bytes the decoder may write behind the received count: the terminating
// word goes where the next item would start, which padding can put up to 3
// bytes past the end of the message.
constexpr uint32_t SYSMANMSG_ROOM = 8;

struct sysmanfield {
    uint16_t uLen;
    const uint8_t* pData;
};

struct sysmanparam {
    const wchar_t* pKey;
    const wchar_t* pValue;
};

// A receive buffer with the room decoding needs, aligned for the UTF-32
// texts the decoded message points at.
struct alignas(8) sysmanrxbuf {
    uint8_t m_acData[SYSMANMSG_MAX + SYSMANMSG_ROOM];
};

// Decoded or to-be-encoded message. It owns nothing: decoded pointers point
// into the receive buffer, encoded ones must stay valid during Encode.
class sysmanmsg
{
public:
    uint8_t m_uClass = 0;
    uint8_t m_uCode = 0;
    uint8_t m_uFieldCnt = 0;
    uint8_t m_uParamCnt = 0;
    sysmanfield m_aField[SYSMANMSG_FIELD_CNT] = {};
    sysmanparam m_aParam[SYSMANMSG_PARAM_CNT] = {};

    sysmanmsg() = default;
    sysmanmsg(uint8_t uClass, uint8_t uCode) : m_uClass(uClass), m_uCode(uCode) {}

    // Builders for encoding; false (nothing added) when the table is full.
    // The data is not copied.
    bool AddField(const void* pData, uint16_t uLen);
    bool AddText(const wchar_t* pText); // UTF-32 without terminator
    bool AddParam(const wchar_t* pKey, const wchar_t* pValue);

    // Readers for decoded fields: a missing or short field gives 0, a
    // missing text the empty text.
    uint8_t GetU8(uint32_t uIdx) const;
    uint16_t GetU16(uint32_t uIdx) const;
    uint32_t GetU32(uint32_t uIdx) const;
    uint64_t GetU64(uint32_t uIdx) const;
    const wchar_t* GetText(uint32_t uIdx) const;
    uint16_t GetFieldLen(uint32_t uIdx) const { return uIdx < m_uFieldCnt ? m_aField[uIdx].uLen : 0; }

    // The wire form into pOut (SYSMANMSG_MAX bytes); its length, or -1 when
    // the message does not fit or has too many fields or parameters.
    static int32_t Encode(uint8_t* pOut, const sysmanmsg& msg);
    // Validates and decodes in place. pIn must be 4-byte aligned, writable,
    // and have SYSMANMSG_ROOM bytes behind uCount (see sysmanrxbuf). Item
    // headers are zeroed so that every text ends with a 0 character.
    static bool Decode(uint8_t* pIn, uint32_t uCount, sysmanmsg& msg);
    // Prints the message on standard error.
    static void Dump(const sysmanmsg& msg);
};

// ---- Transport: AF_UNIX sequenced-packet sockets with abstract names ----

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
    RX_MESSAGE,  // msg holds a decoded message
    RX_DROPPED,  // a datagram that did not decode
    RX_NONE,     // nothing waiting (EAGAIN, EINTR)
    RX_CLOSED,   // the peer closed, or an error ended the connection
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
    astr m_sName; // for log lines
    sysmanrxbuf m_buf;
};

} // namespace sysman
