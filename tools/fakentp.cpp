// A stand-in for the board's NTP server: a UDP socket bound to the address
// of KELVRO_NTP (port 0 picks a free one, reported on the READY line) that
// answers each query with a server reply.
//
// Options:
//   --leap N          leap indicator of the replies (0)
//   --dispersion HEX  root dispersion, 16.16 seconds (0x00000100)
//   --stratum N       (2)
//   --silent          read queries, answer none
//   --delay MS        answer MS ms late
//   --garbage         answer with a 20-byte datagram instead
//   --echo            answer with the query itself
//   --zero            answer with 48 zero bytes
//   --stale MS        MS ms after each reply, a synchronised reply to the
//                     same query follows (found queued at the next query)
//   --stop-after N    answer the first N queries only
//   --vanish-after N  exit after N queries
//   --any-port        bind a free port instead of the one of KELVRO_NTP
// Standard output: "READY address port", then "QUERY n len hex" for each
// query and "REPLY n" for each reply ("STALE n" for the late ones).
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "runtime/hostenv.h"

namespace {

struct options {
    uint32_t uLeap = 0;
    uint32_t uDispersion = 0x100;
    uint32_t uStratum = 2;
    bool bSilent = false;
    uint32_t uDelayMs = 0;
    bool bGarbage = false;
    bool bEcho = false;
    bool bZero = false;
    long lStaleMs = -1;
    long lStopAfter = -1;
    long lVanishAfter = -1;
    bool bAnyPort = false;
};

struct pending {
    uint64_t u64DueMs;
    sockaddr_in addrTo;
    std::vector<uint8_t> vuBytes;
    bool bStale;
};

uint64_t NowRealMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void Put32(uint8_t* p, uint32_t u)
{
    p[0] = static_cast<uint8_t>(u >> 24);
    p[1] = static_cast<uint8_t>(u >> 16);
    p[2] = static_cast<uint8_t>(u >> 8);
    p[3] = static_cast<uint8_t>(u);
}

// A server reply with the given leap indicator and dispersion.
std::vector<uint8_t> ServerReply(const options& opt, uint32_t uLeap, uint32_t uDispersion, const uint8_t* pQuery,
                                 size_t uQuery)
{
    std::vector<uint8_t> vu(48, 0);
    vu[0] = static_cast<uint8_t>((uLeap & 3) << 6 | 3 << 3 | 4); // version 3, server
    vu[1] = static_cast<uint8_t>(opt.uStratum);
    vu[2] = 6;
    vu[3] = 0xEC;
    Put32(&vu[4], 0x00000200);
    Put32(&vu[8], uDispersion);
    memcpy(&vu[12], "LOCL", 4);
    // Originate timestamp echoes the client's transmit timestamp.
    if (uQuery >= 48) {
        memcpy(&vu[24], pQuery + 40, 8);
    }
    return vu;
}

std::vector<uint8_t> Reply(const options& opt, const uint8_t* pQuery, size_t uQuery)
{
    if (opt.bGarbage) {
        return std::vector<uint8_t>(20, 0xA5);
    }
    if (opt.bEcho) {
        return std::vector<uint8_t>(pQuery, pQuery + uQuery);
    }
    if (opt.bZero) {
        return std::vector<uint8_t>(48, 0);
    }
    return ServerReply(opt, opt.uLeap, opt.uDispersion, pQuery, uQuery);
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    options opt;
    for (int i = 1; i < iArgc; ++i) {
        std::string sOpt = ppArgv[i];
        bool bHasValue = i + 1 < iArgc;
        if (sOpt == "--silent") {
            opt.bSilent = true;
        } else if (sOpt == "--garbage") {
            opt.bGarbage = true;
        } else if (sOpt == "--echo") {
            opt.bEcho = true;
        } else if (sOpt == "--zero") {
            opt.bZero = true;
        } else if (sOpt == "--stale" && bHasValue) {
            opt.lStaleMs = strtol(ppArgv[++i], nullptr, 10);
        } else if (sOpt == "--any-port") {
            opt.bAnyPort = true;
        } else if (sOpt == "--leap" && bHasValue) {
            opt.uLeap = static_cast<uint32_t>(strtoul(ppArgv[++i], nullptr, 0));
        } else if (sOpt == "--dispersion" && bHasValue) {
            opt.uDispersion = static_cast<uint32_t>(strtoul(ppArgv[++i], nullptr, 0));
        } else if (sOpt == "--stratum" && bHasValue) {
            opt.uStratum = static_cast<uint32_t>(strtoul(ppArgv[++i], nullptr, 0));
        } else if (sOpt == "--delay" && bHasValue) {
            opt.uDelayMs = static_cast<uint32_t>(strtoul(ppArgv[++i], nullptr, 10));
        } else if (sOpt == "--stop-after" && bHasValue) {
            opt.lStopAfter = strtol(ppArgv[++i], nullptr, 10);
        } else if (sOpt == "--vanish-after" && bHasValue) {
            opt.lVanishAfter = strtol(ppArgv[++i], nullptr, 10);
        } else {
            fprintf(stderr, "fakentp: unknown option %s\n", sOpt.c_str());
            return 2;
        }
    }

    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(opt.bAnyPort ? 0 : hostenv::NtpPort());
    if (inet_pton(AF_INET, hostenv::NtpAddress(), &addr.sin_addr) != 1) {
        fprintf(stderr, "fakentp: bad address %s\n", hostenv::NtpAddress());
        return 2;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        fprintf(stderr, "fakentp: cannot bind: %s\n", strerror(errno));
        return 1;
    }
    socklen_t uLen = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &uLen);
    printf("READY %s %u\n", hostenv::NtpAddress(), ntohs(addr.sin_port));

    long lQueries = 0;
    long lReplies = 0;
    std::deque<pending> dqOut;
    for (;;) {
        int iWait = 50;
        if (!dqOut.empty()) {
            uint64_t u64Now = NowRealMs();
            iWait = dqOut.front().u64DueMs <= u64Now ? 0 : static_cast<int>(dqOut.front().u64DueMs - u64Now);
            iWait = iWait > 50 ? 50 : iWait;
        }
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, iWait) < 0 && errno != EINTR) {
            return 1;
        }
        for (;;) {
            uint8_t acQuery[512];
            sockaddr_in addrFrom;
            socklen_t uFrom = sizeof(addrFrom);
            ssize_t iGot = recvfrom(fd, acQuery, sizeof(acQuery), 0, reinterpret_cast<sockaddr*>(&addrFrom), &uFrom);
            if (iGot < 0) {
                break;
            }
            ++lQueries;
            printf("QUERY %ld %zd ", lQueries, iGot);
            for (ssize_t i = 0; i < iGot; ++i) {
                printf("%02x", acQuery[i]);
            }
            printf("\n");
            if (!opt.bSilent && (opt.lStopAfter < 0 || lQueries <= opt.lStopAfter)) {
                uint64_t u64Due = NowRealMs() + opt.uDelayMs;
                dqOut.push_back(pending{u64Due, addrFrom, Reply(opt, acQuery, static_cast<size_t>(iGot)), false});
                if (opt.lStaleMs >= 0) {
                    dqOut.push_back(pending{u64Due + static_cast<uint64_t>(opt.lStaleMs), addrFrom,
                                            ServerReply(opt, 0, 0x100, acQuery, static_cast<size_t>(iGot)), true});
                }
            }
            if (lQueries == opt.lVanishAfter) {
                printf("VANISH\n");
                return 0;
            }
        }
        uint64_t u64Now = NowRealMs();
        while (!dqOut.empty() && dqOut.front().u64DueMs <= u64Now) {
            const pending& out = dqOut.front();
            sendto(fd, out.vuBytes.data(), out.vuBytes.size(), 0, reinterpret_cast<const sockaddr*>(&out.addrTo),
                   sizeof(out.addrTo));
            if (out.bStale) {
                printf("STALE %ld\n", lReplies);
            } else {
                printf("REPLY %ld\n", ++lReplies);
            }
            dqOut.pop_front();
        }
    }
}
