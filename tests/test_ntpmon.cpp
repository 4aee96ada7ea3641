/*
 * Drives the NTP monitor one Tick at a time through its states and checks what it sends, when it
 * retries and what it reports. The fixture points it at a local peer through KELVRO_NTP: either a
 * socket that stays silent or the fakentp child process, whose options shape its replies. Packets
 * travel in real time while the monitor's delays run on the fake clock, so the tests poll for
 * traffic with the clock still, then advance it to either side of a deadline. The environment must
 * be set and reloaded before Init.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "fakeclock.h"
#include "hostenv.h"
#include "ntpmon.h"
#include "testutil.h"

namespace {

// A UDP socket of the test on 127.0.0.1 with a free port.
int BindUdp(uint16_t& uPort)
{
    // Non-blocking, so that TakeQueries can drain the socket and stop when it is empty. The port
    // stays 0 in the zeroed address, which lets the system pick one; getsockname then reads it
    // back.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t uLen = sizeof(addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &uLen) != 0) {
        return -1;
    }
    uPort = ntohs(addr.sin_port);
    return fd;
}

class ntpmontest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The monitor goes first, then its peer's socket; clearing the variable and reloading
        // keeps this test's address from reaching the next one.
        ntpmon::Close();
        if (m_fdServer >= 0) {
            close(m_fdServer);
        }
        unsetenv("KELVRO_NTP");
        hostenv::Reload();
    }

    void UsePort(uint16_t uPort)
    {
        setenv("KELVRO_NTP", ("127.0.0.1:" + std::to_string(uPort)).c_str(), 1);
        hostenv::Reload();
        ntpmon::Init();
    }
    // The test's own server that never answers.
    void SilentServer()
    {
        uint16_t uPort = 0;
        m_fdServer = BindUdp(uPort);
        ASSERT_GE(m_fdServer, 0);
        UsePort(uPort);
    }
    // Queries that reached the test's server.
    int TakeQueries()
    {
        int iCount = 0;
        uint8_t acBuf[512];
        // Counting also consumes the datagrams, so each call sees just those that came since the
        // last one.
        while (recv(m_fdServer, acBuf, sizeof(acBuf), 0) > 0) {
            ++iCount;
        }
        return iCount;
    }
    bool StartFake(std::vector<std::string> vsArgs)
    {
        vsArgs.insert(vsArgs.begin(), {ToolPath("fakentp"), "--any-port"});
        std::string sLine;
        m_pFake.reset(new childproc); // a fresh peer (and pipe) every time
        if (!m_pFake->Start(vsArgs, {"KELVRO_NTP=127.0.0.1:123"}) || !m_pFake->ReadLine(sLine, 5000)) {
            return false;
        }
        std::istringstream iss(sLine);
        std::string sReady, sAddr;
        unsigned uPort = 0;
        iss >> sReady >> sAddr >> uPort;
        if (sReady != "READY" || uPort == 0) {
            return false;
        }
        UsePort(static_cast<uint16_t>(uPort));
        return true;
    }
    // Ticks in real time (the fake clock stands still) until fnDone holds.
    template <typename F> static bool TickUntil(F fnDone, unsigned uTimeoutMs = 3000)
    {
        // No monitor timeout can expire in here, because those need the fake clock to move;
        // uTimeoutMs is real time.
        return WaitFor([&] {
            ntpmon::Tick();
            return fnDone();
        }, uTimeoutMs);
    }
    static bool InState(uint32_t uState) { return ntpmon::GetState() == uState; }
    // One query and its reply.
    bool Exchange()
    {
        // The first wait ends once the query is out, the second once a reply has been taken. With
        // the clock still, the one-second timeout cannot be what ends the second.
        return TickUntil([] { return ntpmon::GetState() == ntpmon::NTP_COLLECT; }) &&
               TickUntil([] { return ntpmon::GetState() != ntpmon::NTP_COLLECT; });
    }

    fakeclock m_clock;
    int m_fdServer = -1;
    std::unique_ptr<childproc> m_pFake;
};

} // namespace

TEST(ntpmonquery, IsTheVersion3ClientRequest)
{
    uint8_t acQuery[ntpmon::NTP_PACKET_LEN];
    // Filled with a nonzero pattern so that a byte BuildQuery fails to write shows up in the
    // comparison.
    memset(acQuery, 0xCC, sizeof(acQuery));
    ntpmon::BuildQuery(acQuery);
    // 0x1B is binary 00 011 011: leap 0, version 3, mode 3 (client). The 36 bytes not listed are
    // zero.
    const uint8_t acExpected[48] = {0x1B, 0, 3, 0xFA, 0, 1, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(0, memcmp(acQuery, acExpected, sizeof(acExpected)));
}

TEST(ntpmonquery, SynchronisedNeedsLeapBelow3AndDispersionUpTo60s)
{
    // The leap indicator is the top two bits of byte 0: 0x1C, 0x5C, 0x9C and 0xDC carry 0, 1, 2
    // and 3. The dispersion is 16.16 fixed point, so 0x003C0000 is exactly 60 s and one unit more
    // fails. 0xFFFFFFFF would pass if it were compared as a signed -1.
    struct replycase {
        uint8_t uByte0;
        uint32_t uDispersion;
        bool bSynced;
    } aCases[] = {
        {0x1C, 0x00000100, true},  {0x1C, 0x003C0000, true}, {0x1C, 0x003C0001, false},
        {0xDC, 0x00000100, false}, {0x5C, 0x00000100, true}, {0x9C, 0x00000100, true},
        {0x1C, 0xFFFFFFFF, false},
    };
    for (const replycase& rc : aCases) {
        uint8_t acReply[48] = {};
        acReply[0] = rc.uByte0;
        // Network byte order: 0x003C0001 becomes 00 3C 00 01 in bytes 8 to 11.
        acReply[8] = static_cast<uint8_t>(rc.uDispersion >> 24);
        acReply[9] = static_cast<uint8_t>(rc.uDispersion >> 16);
        acReply[10] = static_cast<uint8_t>(rc.uDispersion >> 8);
        acReply[11] = static_cast<uint8_t>(rc.uDispersion);
        EXPECT_EQ(ntpmon::ReplyIsSynchronised(acReply), rc.bSynced) << std::hex << int(rc.uByte0) << " " << rc.uDispersion;
    }
}

TEST_F(ntpmontest, AnUnansweredQueryIsRepeatedAfterOneAndFiveSeconds)
{
    SilentServer();
    ntpmon::Tick();
    EXPECT_TRUE(InState(ntpmon::NTP_QUERY));
    for (int iRound = 0; iRound < 3; ++iRound) {
        ntpmon::Tick();
        ASSERT_TRUE(InState(ntpmon::NTP_COLLECT)) << iRound;
        ASSERT_TRUE(WaitFor([&] { return TakeQueries() == 1; }, 3000)) << iRound;
        // The reply timeout must be exceeded, not just reached: at 1000 ms the monitor still
        // collects, at 1001 ms it gives up.
        m_clock.Advance(1000);
        ntpmon::Tick();
        EXPECT_TRUE(InState(ntpmon::NTP_COLLECT));
        m_clock.Advance(1);
        ntpmon::Tick();
        EXPECT_TRUE(InState(ntpmon::NTP_WAIT_QUERY));
        // The pause counts from the tick that gave up and ends at exactly 5000 ms, so a whole
        // round takes 6001 ms.
        m_clock.Advance(4999);
        ntpmon::Tick();
        EXPECT_TRUE(InState(ntpmon::NTP_WAIT_QUERY));
        EXPECT_EQ(TakeQueries(), 0);
        m_clock.Advance(1);
        ntpmon::Tick();
        EXPECT_TRUE(InState(ntpmon::NTP_QUERY));
        EXPECT_EQ(ntpmon::IsServerAnswering(), 0);
        EXPECT_EQ(ntpmon::IsSynchronised(), 0);
    }
}

TEST_F(ntpmontest, WithNoServerAtAllTheMachineKeepsRetrying)
{
    uint16_t uPort = 0;
    int fd = BindUdp(uPort);
    ASSERT_GE(fd, 0);
    close(fd); // nothing listens there now: sends may be refused
    UsePort(uPort);
    for (int iCycle = 0; iCycle < 4; ++iCycle) {
        for (int i = 0; i < 5; ++i) {
            ntpmon::Tick();
        }
        // Covers a full reply timeout and pause, 1001 + 5000 ms, so each cycle can start a new
        // query.
        m_clock.Advance(6001);
    }
    ntpmon::Tick();
    // Any of these steps will do, since a refused send and an unanswered one need not leave the
    // monitor at the same place.
    EXPECT_TRUE(InState(ntpmon::NTP_QUERY) || InState(ntpmon::NTP_COLLECT) || InState(ntpmon::NTP_WAIT_QUERY));
    EXPECT_EQ(ntpmon::IsServerAnswering(), 0);
    EXPECT_EQ(ntpmon::IsSynchronised(), 0);
}

TEST_F(ntpmontest, ABadServerAddressWaitsFiveSecondsBeforeOpeningAgain)
{
    setenv("KELVRO_NTP", "not.an.address:123", 1);
    hostenv::Reload();
    ntpmon::Init();
    ntpmon::Tick();
    EXPECT_TRUE(InState(ntpmon::NTP_WAIT_OPEN));
    m_clock.Advance(4999);
    ntpmon::Tick();
    EXPECT_TRUE(InState(ntpmon::NTP_WAIT_OPEN));
    // At exactly 5000 ms this tick only returns to the open state; the next attempt is left to a
    // later tick.
    m_clock.Advance(1);
    ntpmon::Tick();
    EXPECT_TRUE(InState(ntpmon::NTP_OPEN));
}

TEST_F(ntpmontest, TheServerSeesTheQuery)
{
    ASSERT_TRUE(StartFake({}));
    ASSERT_TRUE(Exchange());
    std::string sLine;
    ASSERT_TRUE(m_pFake->ReadLine(sLine, 3000));
    // The 24 hex digits are the first 12 bytes of the request and the 72 zeros the other 36, which
    // makes the 48 reported before them.
    EXPECT_EQ(sLine, "QUERY 1 48 1b0003fa0001000000010000" + std::string(72, '0'));
}

TEST_F(ntpmontest, TheReplyDecidesTheAnswersAndWhenToAskAgain)
{
    struct replycase {
        std::vector<std::string> vsArgs;
        uint32_t uState;
        uint8_t uSynced;
        uint32_t uNextQueryMs;
    } aCases[] = {
        {{"--leap", "3"}, ntpmon::NTP_UNSYNCED, 0, 10000},
        {{"--dispersion", "0x3C0000"}, ntpmon::NTP_SYNCED, 1, 60000},
        {{"--dispersion", "0x3C0001"}, ntpmon::NTP_UNSYNCED, 0, 10000},
    };
    for (const replycase& rc : aCases) {
        SCOPED_TRACE(rc.vsArgs[0] + " " + rc.vsArgs[1]);
        // Ends the previous case's monitor before StartFake replaces its peer; on the first pass
        // none has been started by this test.
        ntpmon::Close();
        ASSERT_TRUE(StartFake(rc.vsArgs));
        ASSERT_TRUE(Exchange());
        EXPECT_TRUE(InState(rc.uState));
        EXPECT_EQ(ntpmon::IsServerAnswering(), 1);
        EXPECT_EQ(ntpmon::IsSynchronised(), rc.uSynced);
        // The clock stood still during the exchange, so the interval counts from the reply: a
        // synchronised answer holds at 59999 ms and is asked again at 60000.
        m_clock.Advance(rc.uNextQueryMs - 1);
        ntpmon::Tick();
        EXPECT_TRUE(InState(rc.uState));
        m_clock.Advance(1);
        ntpmon::Tick();
        EXPECT_TRUE(InState(ntpmon::NTP_QUERY));
    }
}

TEST_F(ntpmontest, ShortRepliesDoNotCount)
{
    ASSERT_TRUE(StartFake({"--garbage"}));
    ASSERT_TRUE(TickUntil([] { return InState(ntpmon::NTP_COLLECT); }));
    std::string sLine;
    ASSERT_TRUE(m_pFake->ReadLine(sLine, 3000)); // QUERY
    ASSERT_TRUE(m_pFake->ReadLine(sLine, 3000)); // REPLY
    // The peer has already reported its reply, so these ticks give the monitor its chance to read
    // it. The clock does not move, so staying in collect means the reply was ignored, not that
    // time ran out.
    for (int i = 0; i < 50; ++i) {
        ntpmon::Tick();
    }
    EXPECT_TRUE(InState(ntpmon::NTP_COLLECT));
    EXPECT_EQ(ntpmon::IsServerAnswering(), 0);
}

TEST_F(ntpmontest, AnswersAreKeptFor120SecondsAfterTheLastReply)
{
    ASSERT_TRUE(StartFake({"--stop-after", "1"}));
    ASSERT_TRUE(Exchange());
    ASSERT_EQ(ntpmon::IsSynchronised(), 1);
    const uint32_t uLastReply = m_clock.Now();
    // Several ticks per 250 ms step let the monitor pass through more than one state, as it
    // queries again in vain meanwhile. The last step lands on 120250 ms, past the guaranteed time,
    // so the inner check skips it.
    while (m_clock.Now() - uLastReply <= 120000) {
        m_clock.Advance(250);
        for (int i = 0; i < 3; ++i) {
            ntpmon::Tick();
        }
        if (m_clock.Now() - uLastReply <= 120000) {
            ASSERT_EQ(ntpmon::IsServerAnswering(), 1) << m_clock.Now() - uLastReply;
            ASSERT_EQ(ntpmon::IsSynchronised(), 1);
        }
    }
    // Cleared at the next unanswered query, within one retry cycle.
    while (ntpmon::IsServerAnswering() && m_clock.Now() - uLastReply < 130000) {
        m_clock.Advance(250);
        ntpmon::Tick();
        ntpmon::Tick();
    }
    EXPECT_EQ(ntpmon::IsServerAnswering(), 0);
    EXPECT_EQ(ntpmon::IsSynchronised(), 0);
}
