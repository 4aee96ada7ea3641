/*
 * Carries documents to and from a local stream socket without blocking. DataLogPoll either tries
 * to connect or reads first and then writes; received bytes go through the framer to a sink, which
 * queues an ack or a nak. DataLogSend takes one outgoing document at a time and refuses others
 * until its bytes are out. Replies and documents share one write position, so an item once begun
 * is finished before another is picked. Datalog is told when a connection starts or is lost, and a
 * loss discards all unsent output.
 */
#include "appsvc/datalogconn.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "appsvc/datalog.h"
#include "appsvc/dlogframer.h"
#include "appsvc/dloginfo.h"
#include "runtime/hostenv.h"
#include "runtime/logger.h"
#include "runtime/thread.h"
#include "services/localconn.h"
#include "services/wakeset.h"
#include "storage/xmldump.h"

namespace {

const char* const SOCKET_NAME = "Kelvro_DataLog";

// Positions of the reply ring, modulo its size; one slot stays free.
constexpr uint32_t RING_SIZE = DATALOGCONN_REPLY_CNT + 1;

enum : uint8_t { REPLY_ACK = 1, REPLY_NAK = 2 };
// What the output is writing: the queued replies go out together, as one
// run of seven-byte replies (one write for a flood's worth of them).
enum : uint8_t { ITEM_NONE = 0, ITEM_REPLIES = 1, ITEM_DOCUMENT = 3 };
enum : uint32_t { STATE_DISCONNECTED = 0, STATE_CONNECTED = 1 };

// The replies with their NUL.
const char ACK_TEXT[] = "<ack/>";
const char NAK_TEXT[] = "<nak/>";
constexpr uint32_t REPLY_LEN = sizeof(ACK_TEXT);
static_assert(sizeof(ACK_TEXT) == 7 && sizeof(NAK_TEXT) == 7, "a reply is seven bytes");

struct transport {
    uint32_t uState = STATE_DISCONNECTED;
    int fd = -1;
    std::unique_ptr<dlogframer> pFramer;
    xmldump pending;
    uint8_t auRing[RING_SIZE] = {};
    uint32_t uRingRead = 0;
    uint32_t uRingWrite = 0;
    uint8_t acReplies[DATALOGCONN_REPLY_CNT * REPLY_LEN] = {};
    uint8_t uItem = ITEM_NONE;
    // Points into acReplies or into pending, so neither may be refilled or released while uRemain
    // is above 0, unless the pointer is cleared along with it, as DropOutput does.
    const uint8_t* pWrite = nullptr;
    uint32_t uRemain = 0;
    bool bRefusedLogged = false;
    bool bRefusedWait = false;
    uint32_t uRefusedMs = 0;
};

transport s_tp;
datalogrxhook s_pfnReceiveHook = nullptr;

void AddReply(uint8_t uReply)
{
    uint32_t uNext = (s_tp.uRingWrite + 1) % RING_SIZE;
    // When full, the new reply is dropped and the older ones stay. The ring thus holds at most
    // DATALOGCONN_REPLY_CNT replies, which is exactly what acReplies has room for.
    if (uNext == s_tp.uRingRead) {
        return;
    }
    s_tp.auRing[s_tp.uRingWrite] = uReply;
    s_tp.uRingWrite = uNext;
}

class replysink : public dlogframer::sink
{
public:
    void OnDocument(dlogframer::docclass eClass, std::unique_ptr<xpathdoc> pDoc) override
    {
        switch (eClass) {
        case dlogframer::DOC_MALFORMED: AddReply(REPLY_NAK); break;
        // Answering a reply could set both ends acknowledging each other without end.
        case dlogframer::DOC_REPLY: break;
        case dlogframer::DOC_MESSAGE:
            // The hook has to come first, because the next call moves the document away.
            if (s_pfnReceiveHook) {
                s_pfnReceiveHook(*pDoc);
            }
            datalog::OnMessage(std::move(pDoc));
            AddReply(REPLY_ACK);
            break;
        }
    }
};

void CloseSocket()
{
    if (s_tp.fd >= 0) {
        wakeset::Unwatch(s_tp.fd);
        close(s_tp.fd);
        s_tp.fd = -1;
    }
}

void DropOutput()
{
    s_tp.uRingRead = s_tp.uRingWrite = 0;
    s_tp.pending.Release();
    s_tp.uItem = ITEM_NONE;
    s_tp.pWrite = nullptr;
    s_tp.uRemain = 0;
}

void Disconnect()
{
    CloseSocket();
    DropOutput();
    if (s_tp.pFramer) {
        // A document cut off by the disconnection must not be joined to the first bytes of the
        // next connection.
        s_tp.pFramer->Reset();
    }
    datalog::OnDisconnect();
    s_tp.uState = STATE_DISCONNECTED;
}

// A peer of another user is refused, logged once until a connection
// succeeds, and tried again only after a while.
void Refuse()
{
    CloseSocket();
    if (!s_tp.bRefusedLogged) {
        Log(LOG_ERR, "Data log: refused the service: neither root nor our user");
        s_tp.bRefusedLogged = true;
    }
    s_tp.bRefusedWait = true;
    s_tp.uRefusedMs = NowMs();
}

void Connect()
{
    if (s_tp.bRefusedWait && ElapsedMs(s_tp.uRefusedMs) < DATALOGCONN_REFUSED_RETRY_MS) {
        return;
    }
    s_tp.bRefusedWait = false;
    sockaddr_un addr;
    socklen_t uAddrLen;
    if (!sysman::LocalAddress(hostenv::SocketName(SOCKET_NAME).Str(), addr, uAddrLen)) {
        return;
    }
    s_tp.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s_tp.fd < 0) {
        return;
    }
    // The state stays disconnected on failure, so the next poll simply tries again.
    if (connect(s_tp.fd, reinterpret_cast<sockaddr*>(&addr), uAddrLen) != 0) {
        CloseSocket();
        return;
    }
    if (!sysman::PeerIsTrusted(s_tp.fd)) {
        Refuse();
        return;
    }
    s_tp.bRefusedLogged = false;
    // Reached only after the peer check, so a refused peer is neither watched nor reported to
    // datalog.
    wakeset::Watch(s_tp.fd);
    datalog::OnConnect();
    s_tp.uState = STATE_CONNECTED;
}

// False when the connection ended.
bool ReadStep()
{
    // A hang-up makes the socket readable too.
    if (!wakeset::MayRead(s_tp.fd)) {
        return true;
    }
    replysink sink;
    // Bounded, so that a service sending without pause cannot keep the main loop in here.
    for (uint32_t uRead = 0; uRead < DATALOGCONN_READS_PER_PASS; ++uRead) {
        uint8_t acBuf[DATALOGCONN_READ_MAX];
        ssize_t iGot = recv(s_tp.fd, acBuf, sizeof(acBuf), 0);
        if (iGot == 0 || (iGot < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            Disconnect();
            return false;
        }
        // Interrupted or nothing left to read: the connection stands, and the caller goes on to
        // write.
        if (iGot < 0) {
            return true;
        }
        s_tp.pFramer->Feed(acBuf, static_cast<size_t>(iGot), sink);
    }
    return true;
}

// Writes the current item on; false when the socket takes no more now.
bool WriteItem()
{
    while (s_tp.uRemain > 0) {
        ssize_t iSent = send(s_tp.fd, s_tp.pWrite, s_tp.uRemain, MSG_NOSIGNAL);
        // The position and remainder stay as they are, so the next pass resumes there: if 600 of
        // 1000 bytes went out, it continues with the last 400. Ending the connection is left to
        // ReadStep.
        if (iSent <= 0) {
            return false;
        }
        s_tp.pWrite += iSent;
        s_tp.uRemain -= static_cast<uint32_t>(iSent);
    }
    return true;
}

void StartItem(uint8_t uItem, const void* pBytes, uint32_t uLen)
{
    s_tp.uItem = uItem;
    s_tp.pWrite = static_cast<const uint8_t*>(pBytes);
    s_tp.uRemain = uLen;
}

// Takes every queued reply, oldest first, into one item.
void StartReplies()
{
    uint32_t uLen = 0;
    while (s_tp.uRingRead != s_tp.uRingWrite) {
        uint8_t uReply = s_tp.auRing[s_tp.uRingRead];
        s_tp.uRingRead = (s_tp.uRingRead + 1) % RING_SIZE;
        memcpy(s_tp.acReplies + uLen, uReply == REPLY_ACK ? ACK_TEXT : NAK_TEXT, REPLY_LEN);
        // Each reply is copied with its NUL, so two acks and a nak make one run of 21 bytes.
        uLen += REPLY_LEN;
    }
    StartItem(ITEM_REPLIES, s_tp.acReplies, uLen);
}

// Picks the next item only when the current one is completely out. Replies go ahead of a waiting
// document but never into the middle of one, and acReplies is free to be filled again by then.
void WriteStep()
{
    while (WriteItem()) {
        if (s_tp.uItem == ITEM_DOCUMENT) {
            // From here on DataLogSend accepts another document.
            s_tp.pending.Release();
        }
        if (s_tp.uRingRead != s_tp.uRingWrite) {
            StartReplies();
        } else if (s_tp.pending.IsHeld()) {
            StartItem(ITEM_DOCUMENT, s_tp.pending.Bytes(), s_tp.pending.SizeWithNul());
        } else {
            StartItem(ITEM_NONE, nullptr, 0);
            return;
        }
    }
}

} // namespace

void DataLogInit()
{
    s_tp.uState = STATE_DISCONNECTED;
    s_tp.fd = -1;
    s_tp.pFramer.reset(new dlogframer());
    DropOutput();
    s_tp.bRefusedLogged = false;
    s_tp.bRefusedWait = false;
}

void DataLogClose()
{
    CloseSocket();
    DropOutput();
    if (s_tp.pFramer) {
        if (s_tp.pFramer->GetMalformedCount() > 0 || s_tp.pFramer->GetOversizeCount() > 0) {
            Log(LOG_NOTICE, "Data log: %u malformed documents from the service (%u oversized, %u parser errors)",
                s_tp.pFramer->GetMalformedCount(), s_tp.pFramer->GetOversizeCount(),
                s_tp.pFramer->GetParserErrorCount());
        }
        s_tp.pFramer.reset();
    }
    s_tp.uState = STATE_DISCONNECTED;
}

void DataLogPoll()
{
    // No framer means not initialised or already closed.
    if (!s_tp.pFramer) {
        return;
    }
    if (s_tp.uState == STATE_DISCONNECTED) {
        Connect();
        return;
    }
    if (ReadStep()) {
        WriteStep();
    }
}

// True means the document was taken for writing, not that it arrived. False asks the caller to
// keep it and offer it again later.
bool DataLogSend(const xpathdoc& doc)
{
    if (s_tp.fd < 0 || s_tp.pending.IsHeld()) {
        return false;
    }
    return s_tp.pending.Dump(doc);
}

void DataLogSetReceiveHook(datalogrxhook pfnHook)
{
    s_pfnReceiveHook = pfnHook;
}
