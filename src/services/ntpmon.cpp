#include "services/ntpmon.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/hostenv.h"
#include "runtime/thread.h"

namespace ntpmon {

namespace {

constexpr uint32_t REOPEN_MS = 4999;  // "more than": 5 s
constexpr uint32_t REQUERY_MS = 4999; // after a failed or unanswered query
constexpr uint32_t REPLY_WAIT_MS = 1000;
constexpr uint32_t ANSWER_KEEP_MS = 120000;
constexpr uint32_t SYNCED_PERIOD_MS = 60000;
constexpr uint32_t UNSYNCED_PERIOD_MS = 9999;

// Seconds from the NTP era (1900) to the Unix epoch.
constexpr uint64_t NTP_UNIX_OFFSET = 2208988800u;

struct monstate {
    uint8_t uAnswering = 0;
    uint8_t uSynced = 0;
    int fd = -1;
    uint8_t acTransmit[NTP_STAMP_LEN] = {}; // of the query in flight
    bool bAwaiting = false;                 // no reply to it taken yet
    uint32_t uQueries = 0;
    uint32_t uState = NTP_OPEN;
    uint32_t uPhaseMs = 0;
    uint32_t uLastReplyMs = 0;
};

monstate s_mon;

int OpenSocket()
{
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(hostenv::NtpPort());
    if (inet_pton(AF_INET, hostenv::NtpAddress(), &addr.sin_addr) != 1) {
        return -1;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The transmit time stamp of a new query: the clock's time in NTP form, as
// clients send it; the low bits count the queries, so no two are alike.
uint64_t NextTransmit()
{
    struct timespec ts = {};
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t u64Seconds = static_cast<uint64_t>(ts.tv_sec) + NTP_UNIX_OFFSET;
    uint64_t u64Fraction = (static_cast<uint64_t>(ts.tv_nsec) << 32) / 1000000000u;
    ++s_mon.uQueries;
    return (u64Seconds << 32 | (u64Fraction & ~uint64_t(0xFFFF))) ^ (s_mon.uQueries & 0xFFFF);
}

// Reads up to NTP_RX_PER_PASS waiting datagrams, each handed to
// fnDatagram; false when nothing more is waiting.
template <typename F> bool ReadWaiting(F fnDatagram)
{
    for (unsigned uRead = 0; uRead < NTP_RX_PER_PASS;) {
        uint8_t acReply[512];
        ssize_t iGot = recv(s_mon.fd, acReply, sizeof(acReply), 0);
        if (iGot < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN, or an error such as a refused port: nothing more now.
        if (iGot < 0) {
            return false;
        }
        fnDatagram(acReply, static_cast<size_t>(iGot));
        ++uRead;
    }
    return true;
}

// Takes the waiting datagrams; true when a reply to the query came.
bool Collect()
{
    bool bReply = false;
    ReadWaiting([&](const uint8_t* pReply, size_t uLen) {
        // Only the first reply counts: a copy with the same origin behind it
        // is stale, whatever it says.
        if (s_mon.bAwaiting && IsReplyTo(pReply, uLen, s_mon.acTransmit)) {
            s_mon.bAwaiting = false;
            memset(s_mon.acTransmit, 0, sizeof(s_mon.acTransmit));
            bReply = true;
            s_mon.uAnswering = 1;
            s_mon.uLastReplyMs = NowMs();
            s_mon.uSynced = ReplyIsSynchronised(pReply) ? 1 : 0;
        }
    });
    return bReply;
}

} // namespace

void BuildQuery(uint8_t* pOut, uint64_t u64Transmit)
{
    memset(pOut, 0, NTP_PACKET_LEN);
    pOut[0] = 0x1B; // leap 0, version 3, client
    pOut[1] = 0;    // stratum
    pOut[2] = 3;    // poll
    pOut[3] = 0xFA; // precision
    pOut[5] = 0x01; // root delay 1.0
    pOut[9] = 0x01; // root dispersion 1.0
    for (unsigned uIdx = 0; uIdx < NTP_STAMP_LEN; ++uIdx) {
        pOut[NTP_TRANSMIT_AT + uIdx] = static_cast<uint8_t>(u64Transmit >> (8 * (NTP_STAMP_LEN - 1 - uIdx)));
    }
}

bool IsReplyTo(const uint8_t* pReply, size_t uLen, const uint8_t* pTransmit)
{
    return uLen >= NTP_PACKET_LEN && (pReply[0] & 7) == NTP_MODE_SERVER &&
           memcmp(pReply + NTP_ORIGIN_AT, pTransmit, NTP_STAMP_LEN) == 0;
}

bool ReplyIsSynchronised(const uint8_t* pReply)
{
    uint32_t uLeap = pReply[0] >> 6;
    uint32_t uDispersion = static_cast<uint32_t>(pReply[8]) << 24 | static_cast<uint32_t>(pReply[9]) << 16 |
                           static_cast<uint32_t>(pReply[10]) << 8 | pReply[11];
    return uLeap != 3 && uDispersion <= NTP_MAX_DISPERSION;
}

void Init()
{
    Close();
    s_mon = monstate();
}

void Close()
{
    if (s_mon.fd >= 0) {
        close(s_mon.fd);
        s_mon.fd = -1;
    }
}

void Tick()
{
    switch (s_mon.uState) {
    case NTP_OPEN:
        s_mon.fd = OpenSocket();
        if (s_mon.fd >= 0) {
            s_mon.uLastReplyMs = NowMs();
            s_mon.uState = NTP_QUERY;
        } else {
            s_mon.uPhaseMs = NowMs();
            s_mon.uState = NTP_WAIT_OPEN;
        }
        break;
    case NTP_WAIT_OPEN:
        if (ElapsedMs(s_mon.uPhaseMs) > REOPEN_MS) {
            s_mon.uState = NTP_OPEN;
        }
        break;
    case NTP_QUERY: {
        // What came since the last query (late answers, strays) is no
        // answer to this one: it goes first. A flood left over is told
        // apart by the time stamp.
        ReadWaiting([](const uint8_t*, size_t) {});
        uint8_t acQuery[NTP_PACKET_LEN];
        BuildQuery(acQuery, NextTransmit());
        memcpy(s_mon.acTransmit, acQuery + NTP_TRANSMIT_AT, NTP_STAMP_LEN);
        s_mon.bAwaiting = true;
        ssize_t iSent = send(s_mon.fd, acQuery, sizeof(acQuery), MSG_NOSIGNAL);
        s_mon.uPhaseMs = NowMs();
        s_mon.uState = iSent <= 0 ? NTP_WAIT_QUERY : NTP_COLLECT;
        break;
    }
    case NTP_WAIT_QUERY:
        if (ElapsedMs(s_mon.uPhaseMs) > REQUERY_MS) {
            s_mon.uState = NTP_QUERY;
        }
        break;
    case NTP_COLLECT:
        if (Collect()) {
            s_mon.uPhaseMs = NowMs();
            s_mon.uState = s_mon.uSynced ? NTP_SYNCED : NTP_UNSYNCED;
        } else if (ElapsedMs(s_mon.uLastReplyMs) > ANSWER_KEEP_MS) {
            s_mon.uAnswering = 0;
            s_mon.uSynced = 0;
            s_mon.uPhaseMs = NowMs();
            s_mon.uState = NTP_WAIT_QUERY;
        } else if (ElapsedMs(s_mon.uPhaseMs) > REPLY_WAIT_MS) {
            s_mon.uPhaseMs = NowMs();
            s_mon.uState = NTP_WAIT_QUERY;
        }
        break;
    case NTP_SYNCED:
        if (ElapsedMs(s_mon.uPhaseMs) >= SYNCED_PERIOD_MS) {
            s_mon.uState = NTP_QUERY;
        }
        break;
    case NTP_UNSYNCED:
        if (ElapsedMs(s_mon.uPhaseMs) > UNSYNCED_PERIOD_MS) {
            s_mon.uState = NTP_QUERY;
        }
        break;
    default: s_mon.uState = NTP_OPEN; break;
    }
}

uint8_t IsServerAnswering()
{
    return s_mon.uAnswering;
}
uint8_t IsSynchronised()
{
    return s_mon.uSynced;
}
uint32_t GetState()
{
    return s_mon.uState;
}

} // namespace ntpmon
