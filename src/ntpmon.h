// Clock-sync monitor: asks the board's own NTP server whether the system
// clock is synchronised. It never sets the clock. A non-blocking state
// machine stepped once per main-loop pass.
#pragma once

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

// The 48-byte client query.
void BuildQuery(uint8_t* pOut);
// Whether a reply reports a synchronised clock (pReply has 48 bytes or more).
bool ReplyIsSynchronised(const uint8_t* pReply);
// For diagnostics and tests.
uint32_t GetState();

} // namespace ntpmon
