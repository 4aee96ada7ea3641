// Clock-sync monitor: asks the board's own NTP server whether the system
// clock is synchronised. It never sets the clock. A non-blocking state
// machine stepped once per main-loop pass.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ntpmon {

enum {
    NTP_OPEN = 0,
    NTP_WAIT_OPEN = 1,
    NTP_QUERY = 2,
    NTP_WAIT_QUERY = 3,
    NTP_COLLECT = 4,
    NTP_SYNCED = 5,
    NTP_UNSYNCED = 6,
};

constexpr uint32_t NTP_PACKET_LEN = 48;
// Root dispersion (16.16 seconds) up to which the clock counts as synchronised.
constexpr uint32_t NTP_MAX_DISPERSION = 0x3C0000;

void Init();
void Tick();
void Close();
uint8_t IsServerAnswering();
uint8_t IsSynchronised();

constexpr uint32_t NTP_TRANSMIT_AT = 40; // the query's transmit time stamp
constexpr uint32_t NTP_ORIGIN_AT = 24;   // the reply's copy of it
constexpr uint32_t NTP_STAMP_LEN = 8;
constexpr uint8_t NTP_MODE_SERVER = 4;
// Datagrams read at most per pass.
constexpr unsigned NTP_RX_PER_PASS = 16;

// The 48-byte client query carrying u64Transmit as its transmit time stamp
// (big-endian), which the server's reply must carry back.
void BuildQuery(uint8_t* pOut, uint64_t u64Transmit);
// Whether a datagram answers the query: 48 bytes or more, server mode, and
// the query's transmit time stamp (pTransmit, 8 bytes) as its origin. An
// echo of the query, zeros, or an answer to an earlier query do not.
bool IsReplyTo(const uint8_t* pReply, size_t uLen, const uint8_t* pTransmit);
// Whether a reply reports a synchronised clock (pReply has 48 bytes or more).
bool ReplyIsSynchronised(const uint8_t* pReply);
// For diagnostics and tests.
uint32_t GetState();

} // namespace ntpmon
