// Datagrams from the NTP server's address: telling a reply to the query
// apart and reading it stay inside the datagram, and only a server reply
// carrying the query's time stamp counts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "services/ntpmon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < ntpmon::NTP_STAMP_LEN) {
        return 0;
    }
    uint64_t u64Transmit = 0;
    memcpy(&u64Transmit, pData, sizeof(u64Transmit));
    uint8_t acQuery[ntpmon::NTP_PACKET_LEN];
    ntpmon::BuildQuery(acQuery, u64Transmit);
    // An exact-size copy, so that any read past the datagram is seen.
    std::vector<uint8_t> vuReply(pData + ntpmon::NTP_STAMP_LEN, pData + uSize);
    const uint8_t* pReply = vuReply.empty() ? nullptr : vuReply.data();
    if (ntpmon::IsReplyTo(pReply, vuReply.size(), acQuery + ntpmon::NTP_TRANSMIT_AT)) {
        if (vuReply.size() < ntpmon::NTP_PACKET_LEN || (vuReply[0] & 7) != ntpmon::NTP_MODE_SERVER ||
            memcmp(&vuReply[ntpmon::NTP_ORIGIN_AT], acQuery + ntpmon::NTP_TRANSMIT_AT, ntpmon::NTP_STAMP_LEN) != 0) {
            abort();
        }
        ntpmon::ReplyIsSynchronised(pReply);
    }
    // The query itself never answers itself.
    if (ntpmon::IsReplyTo(acQuery, sizeof(acQuery), acQuery + ntpmon::NTP_TRANSMIT_AT)) {
        abort();
    }
    return 0;
}
