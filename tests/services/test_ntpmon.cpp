/*
 * Tests the time-server monitor, from the bytes of its query to how long its answers last. The
 * ntpmonquery tests check packets alone. The ntpmontest ones step the state machine by calling
 * Tick, against either a silent socket of their own or a fake server process. Two times run side
 * by side: the monitor's waits follow a fake clock that moves only by Advance, while datagrams
 * travel in real time. A server address reaches the monitor through KELVRO_NTP, which must be set
 * and reloaded before Init.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "fakeclock.h"
#include "runtime/hostenv.h"
#include "services/ntpmon.h"
#include "testutil.h"

namespace {

// A UDP socket of the test on 127.0.0.1 with a free port.
int BindUdp(uint16_t& uPort)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t uLen = sizeof(addr);
    // The port was left at 0, so the system picks a free one, and getsockname reads back which.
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
    // The monitor is closed first, then the environment is restored, so that the next test does
    // not inherit this one's server address.
    void TearDown() override
    {
        ntpmon::Close();
        if (m_fdServer >= 0) {
            close(m_fdServer);
        }
        unsetenv("KELVRO_NTP");
        hostenv::Reload();
    }

    // The order matters: Reload picks up the changed variable, and Init starts the monitor with
    // it.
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
        // The socket does not block, so recv fails as soon as the queue is empty and the loop
        // ends. The queries are used up: a second call counts only what came since.
        while (recv(m_fdServer, acBuf, sizeof(acBuf), 0) > 0) {
            ++iCount;
        }
        return iCount;
    }
    // Starts the fake server and points the monitor at it. The server reports its real port in a
    // first line, READY, address and port; anything else, or no line within five seconds, is a
    // failure.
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
        // For conditions that wait on a datagram. However long this takes, no timeout of the
        // monitor can run out meanwhile.
        return WaitFor(
            [&] {
                ntpmon::Tick();
                return fnDone();
            },
            uTimeoutMs);
    }
    static bool InState(uint32_t uState) { return ntpmon::GetState() == uState; }
    // One query and its reply.
    bool Exchange()
    {
        // The two waits belong together. Before the query is sent the state already differs from
        // NTP_COLLECT, so the second wait alone would succeed at once without any reply.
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
    // Filled with a pattern first, so that a byte BuildQuery failed to write, even one that should
    // be 0, would show.
    memset(acQuery, 0xCC, sizeof(acQuery));
    ntpmon::BuildQuery(acQuery, 0xE9A1B2C3D4E5F607ull);
    // The transmit time stamp (bytes 40-47) is what the reply must carry back.
    const uint8_t acExpected[48] = {0x1B, 0, 3, 0xFA, 0, 1, 0, 0, 0,    1,    0,    0,    0,    0,    0,    0,
                                    0,    0, 0, 0,    0, 0, 0, 0, 0,    0,    0,    0,    0,    0,    0,    0,
                                    0,    0, 0, 0,    0, 0, 0, 0, 0xE9, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07};
    EXPECT_EQ(0, memcmp(acQuery, acExpected, sizeof(acExpected)));
}

TEST(ntpmonquery, OnlyAServerReplyCarryingTheQueryTimeStampAnswersIt)
{
    uint8_t acQuery[ntpmon::NTP_PACKET_LEN];
    ntpmon::BuildQuery(acQuery, 0xE9A1B2C3D4E5F607ull);
    const uint8_t* pTransmit = acQuery + ntpmon::NTP_TRANSMIT_AT;
    std::vector<uint8_t> vuReply(48, 0);
    vuReply[0] = 0x1C; // version 3, server
    memcpy(&vuReply[ntpmon::NTP_ORIGIN_AT], pTransmit, 8);
    struct replycase {
        const char* szWhat;
        std::vector<uint8_t> vuBytes;
        bool bAnswers;
    };
    std::vector<uint8_t> vuOld = vuReply;
    // Byte 31 is the last of the origin time stamp; one flipped bit there must be enough to refuse
    // the reply.
    vuOld[31] ^= 0x01;
    std::vector<uint8_t> vuLonger = vuReply;
    vuLonger.resize(68, 0x55); // with an authenticator
    std::vector<uint8_t> vuBroadcast = vuReply;
    // The low three bits are the mode: 0x1D is 5, broadcast, and 0x19 below is 1, symmetric. Only
    // 4, a server, may answer. Both copies keep the right origin stamp, so the mode alone refuses
    // them.
    vuBroadcast[0] = 0x1D;
    std::vector<uint8_t> vuSymmetric = vuReply;
    vuSymmetric[0] = 0x19;
    const replycase aCases[] = {
        {"the reply", vuReply, true},
        {"the reply with more behind it", vuLonger, true},
        {"the query echoed", std::vector<uint8_t>(acQuery, acQuery + 48), false},
        {"48 zero bytes", std::vector<uint8_t>(48, 0), false},
        {"a reply to another query", vuOld, false},
        {"broadcast mode", vuBroadcast, false},
        {"symmetric mode", vuSymmetric, false},
        {"cut short", std::vector<uint8_t>(vuReply.begin(), vuReply.begin() + 47), false},
    };
    for (const replycase& rc : aCases) {
        EXPECT_EQ(ntpmon::IsReplyTo(rc.vuBytes.data(), rc.vuBytes.size(), pTransmit), rc.bAnswers) << rc.szWhat;
    }
}

// The top two bits of byte 0 are the leap indicator: 0xDC has 3 and fails, while 0x5C and 0x9C,
// with 1 and 2, pass. The dispersion is in seconds with 16 fraction bits, so 0x003C0000 is exactly
// 60 s and still passes, and 0x003C0001 is just above. 0xFFFFFFFF must count as a huge value, not
// as a negative one.
TEST(ntpmonquery, SynchronisedNeedsLeapBelow3AndDispersionUpTo60s)
{
    struct replycase {
        uint8_t uByte0;
        uint32_t uDispersion;
        bool bSynced;
    } aCases[] = {
        {0x1C, 0x00000100, true}, {0x1C, 0x003C0000, true}, {0x1C, 0x003C0001, false}, {0xDC, 0x00000100, false},
        {0x5C, 0x00000100, true}, {0x9C, 0x00000100, true}, {0x1C, 0xFFFFFFFF, false},
    };
    for (const replycase& rc : aCases) {
        uint8_t acReply[48] = {};
        acReply[0] = rc.uByte0;
        // Stored high byte first, the byte order of the packet.
        acReply[8] = static_cast<uint8_t>(rc.uDispersion >> 24);
        acReply[9] = static_cast<uint8_t>(rc.uDispersion >> 16);
        acReply[10] = static_cast<uint8_t>(rc.uDispersion >> 8);
        acReply[11] = static_cast<uint8_t>(rc.uDispersion);
        EXPECT_EQ(ntpmon::ReplyIsSynchronised(acReply), rc.bSynced)
            << std::hex << int(rc.uByte0) << " " << rc.uDispersion;
    }
}

// Two limits are pinned to the millisecond. The wait for a reply still holds at 1000 ms and ends
// at 1001; the pause after it holds at 4999 and ends at 5000. Three rounds show that the cycle
// repeats without reopening.
TEST_F(ntpmontest, AnUnansweredQueryIsRepeatedAfterOneAndFiveSeconds)
{
    SilentServer();
    ntpmon::Tick();
    EXPECT_TRUE(InState(ntpmon::NTP_QUERY));
    for (int iRound = 0; iRound < 3; ++iRound) {
        ntpmon::Tick();
        ASSERT_TRUE(InState(ntpmon::NTP_COLLECT)) << iRound;
        // The datagram needs real time to arrive, so this polls. Taking it here lets the later
        // check for 0 show that nothing was sent during the pause.
        ASSERT_TRUE(WaitFor([&] { return TakeQueries() == 1; }, 3000)) << iRound;
        m_clock.Advance(1000);
        ntpmon::Tick();
        EXPECT_TRUE(InState(ntpmon::NTP_COLLECT));
        m_clock.Advance(1);
        ntpmon::Tick();
        EXPECT_TRUE(InState(ntpmon::NTP_WAIT_QUERY));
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
        // Longer than either the reply wait or the pause, so whichever state the machine is in,
        // its wait is over.
        m_clock.Advance(6001);
    }
    ntpmon::Tick();
    // A refused send and a lost one may take different paths, so any state of the query cycle will
    // do. What counts is that it is not stuck elsewhere and claims no answer.
    EXPECT_TRUE(InState(ntpmon::NTP_QUERY) || InState(ntpmon::NTP_COLLECT) || InState(ntpmon::NTP_WAIT_QUERY));
    EXPECT_EQ(ntpmon::IsServerAnswering(), 0);
    EXPECT_EQ(ntpmon::IsSynchronised(), 0);
}

// Without a usable address there is no socket to query with, so after the five seconds the machine
// goes back to opening, not to NTP_QUERY.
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
    // The transmit time stamp is the only field that changes from query to query.
    ASSERT_EQ(sLine.size(), std::string("QUERY 1 48 ").size() + 96);
    // The first 80 digits are the 40 fixed bytes: 24 digits written out and 56 zeros. The last 16
    // digits are the transmit stamp, which must not be zero.
    EXPECT_EQ(sLine.substr(0, 11 + 80), "QUERY 1 48 1b0003fa0001000000010000" + std::string(56, '0'));
    EXPECT_NE(sLine.substr(11 + 80), std::string(16, '0'));
    // The time after which a synchronised monitor asks again.
    m_clock.Advance(60000);
    ASSERT_TRUE(Exchange());
    std::string sLine2;
    // Skips what else the server prints, such as its REPLY line, until the second query.
    while (m_pFake->ReadLine(sLine2, 3000) && sLine2.compare(0, 8, "QUERY 2 ") != 0) {
    }
    ASSERT_EQ(sLine2.size(), sLine.size());
    EXPECT_NE(sLine2.substr(11 + 80), sLine.substr(11 + 80));
}

// Any valid reply counts as an answering server, but only a synchronised one sets the second
// answer. The state also sets the pace: the next query is due after 60 s when synchronised and
// after 10 s when not, each checked one millisecond before and at the limit.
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
        // Ends the last case's monitor before its server is replaced; StartFake then initialises
        // it for the new port.
        ntpmon::Close();
        ASSERT_TRUE(StartFake(rc.vsArgs));
        ASSERT_TRUE(Exchange());
        EXPECT_TRUE(InState(rc.uState));
        EXPECT_EQ(ntpmon::IsServerAnswering(), 1);
        EXPECT_EQ(ntpmon::IsSynchronised(), rc.uSynced);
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
    // The server has reported its reply, and the fake clock stands still, so the one-second
    // timeout cannot be what keeps or changes the state. Remaining in NTP_COLLECT means that the
    // short datagram was not taken for an answer.
    for (int i = 0; i < 50; ++i) {
        ntpmon::Tick();
    }
    EXPECT_TRUE(InState(ntpmon::NTP_COLLECT));
    EXPECT_EQ(ntpmon::IsServerAnswering(), 0);
}

// Datagrams of 48 bytes that answer nothing: the query coming back, and zeros.
TEST_F(ntpmontest, EchoesAndZerosDoNotCount)
{
    for (const char* szKind : {"--echo", "--zero"}) {
        SCOPED_TRACE(szKind);
        ntpmon::Close();
        ASSERT_TRUE(StartFake({szKind}));
        ASSERT_TRUE(TickUntil([] { return InState(ntpmon::NTP_COLLECT); }));
        std::string sLine;
        ASSERT_TRUE(m_pFake->ReadLine(sLine, 3000)); // QUERY
        ASSERT_TRUE(m_pFake->ReadLine(sLine, 3000)); // REPLY
        // Makes sure the server did send something; otherwise the ticks below would prove nothing.
        ASSERT_EQ(sLine, "REPLY 1");
        for (int i = 0; i < 50; ++i) {
            ntpmon::Tick();
        }
        EXPECT_TRUE(InState(ntpmon::NTP_COLLECT));
        EXPECT_EQ(ntpmon::IsServerAnswering(), 0);
        EXPECT_EQ(ntpmon::IsSynchronised(), 0);
    }
}

// A synchronised answer to the last query that came late waits in the
// socket; the next query is answered "not synchronised", and that holds.
TEST_F(ntpmontest, ADatagramQueuedBeforeTheQueryIsNoAnswer)
{
    // The delay holds back the real reply to the second query, so the old datagram is the first
    // thing the monitor can find in its socket.
    ASSERT_TRUE(StartFake({"--leap", "3", "--delay", "200", "--stale", "100"}));
    ASSERT_TRUE(Exchange());
    ASSERT_TRUE(InState(ntpmon::NTP_UNSYNCED));
    std::string sLine;
    // Waits for the server's word that the late datagram is out, so that it is queued before the
    // next query is sent.
    do {
        ASSERT_TRUE(m_pFake->ReadLine(sLine, 3000));
    } while (sLine != "STALE 1");
    usleep(20000); // on its way through the loopback
    m_clock.Advance(10000);
    ntpmon::Tick();
    ASSERT_TRUE(InState(ntpmon::NTP_QUERY));
    // Were the old datagram accepted, this exchange would end in NTP_SYNCED. It carries the first
    // query's stamp, which no longer matches.
    ASSERT_TRUE(Exchange());
    EXPECT_TRUE(InState(ntpmon::NTP_UNSYNCED));
    EXPECT_EQ(ntpmon::IsServerAnswering(), 1);
    EXPECT_EQ(ntpmon::IsSynchronised(), 0);
}

// A synchronised copy right behind the reply, with the same origin stamp:
// the first reply decides, in every sample.
TEST_F(ntpmontest, ADuplicateBehindTheReplyIsNoAnswer)
{
    ASSERT_TRUE(StartFake({"--leap", "3", "--stale", "0"}));
    // Repeated so that a copy left over from one sample also gets the chance to disturb the next.
    for (int iSample = 1; iSample <= 3; ++iSample) {
        SCOPED_TRACE(iSample);
        // TickUntil stops at the tick that sent the query, so nothing has been read from the
        // socket yet.
        ASSERT_TRUE(TickUntil([] { return InState(ntpmon::NTP_COLLECT); }));
        // Both datagrams wait in the socket before the monitor looks.
        std::string sLine;
        do {
            ASSERT_TRUE(m_pFake->ReadLine(sLine, 3000));
        } while (sLine != "STALE " + std::to_string(iSample));
        usleep(20000); // on its way through the loopback
        // A single tick has to decide, with both datagrams waiting. If the later one won, the
        // state would be NTP_SYNCED.
        ntpmon::Tick();
        EXPECT_TRUE(InState(ntpmon::NTP_UNSYNCED));
        EXPECT_EQ(ntpmon::IsServerAnswering(), 1);
        EXPECT_EQ(ntpmon::IsSynchronised(), 0);
        m_clock.Advance(10000);
        ntpmon::Tick();
        ASSERT_TRUE(InState(ntpmon::NTP_QUERY));
    }
}

// The server replies once and then falls silent, so every later query goes unanswered. The answers
// must survive those failures up to and including 120000 ms.
TEST_F(ntpmontest, AnswersAreKeptFor120SecondsAfterTheLastReply)
{
    ASSERT_TRUE(StartFake({"--stop-after", "1"}));
    ASSERT_TRUE(Exchange());
    ASSERT_EQ(ntpmon::IsSynchronised(), 1);
    const uint32_t uLastReply = m_clock.Now();
    while (m_clock.Now() - uLastReply <= 120000) {
        // Small steps with several ticks each let the machine go through its query and retry
        // states as it would in service, instead of jumping over them.
        m_clock.Advance(250);
        for (int i = 0; i < 3; ++i) {
            ntpmon::Tick();
        }
        // The last step goes from 120000 to 120250 ms, past the promised time, so it is not
        // checked.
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
    // The loop above also gives up at 130000 ms, so it is these two checks that tell whether the
    // answers were cleared.
    EXPECT_EQ(ntpmon::IsServerAnswering(), 0);
    EXPECT_EQ(ntpmon::IsSynchronised(), 0);
}
