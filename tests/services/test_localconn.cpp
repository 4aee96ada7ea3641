/*
 * Drives the local socket connection from its far end and checks what arrives, what is logged and
 * who the peer is. The fixture listens under a unique name, connects m_conn to it and keeps the
 * accepted descriptor, through which tests send raw datagrams. Drain then hands the well-formed
 * ones to Count. The remaining tests need no connection of that kind: they check peer credentials
 * and the layout of the address.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "services/localconn.h"
#include "testutil.h"

using sysman::sysmanmsg;

typedef std::vector<uint8_t> bytes;

namespace {

class localconntest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_fdListen = sysman::LocalListen(m_sName.c_str());
        ASSERT_GE(m_fdListen, 0);
        ASSERT_TRUE(m_conn.TryConnect(m_sName.c_str()));
        // The accept is retried for up to two seconds. The lambda stores each result in m_fdPeer,
        // so the descriptor is in place once the wait succeeds.
        ASSERT_TRUE(WaitFor([&] { return (m_fdPeer = sysman::LocalAccept(m_fdListen)) >= 0; }, 2000));
        // The counter is static and would otherwise carry over from the test before.
        s_uMessages = 0;
    }
    void TearDown() override
    {
        m_conn.Close();
        // A test that closes the peer itself sets -1, which keeps the descriptor from being closed
        // twice.
        if (m_fdPeer >= 0) {
            close(m_fdPeer);
        }
        if (m_fdListen >= 0) {
            close(m_fdListen);
        }
    }
    // One call is one datagram. The test sends and drains on the same thread, so a full buffer
    // must fail here rather than block.
    bool SendRaw(const bytes& vu)
    {
        return send(m_fdPeer, vu.data(), vu.size(), MSG_EOR | MSG_DONTWAIT) == static_cast<ssize_t>(vu.size());
    }
    bool SendGood() { return SendRaw({0xB1, 0xFB, 8, 0, 0x30, 2, 0, 0}); }
    bool SendBad() { return SendRaw({0x00, 0x01, 0x02}); }
    static void Count(const sysmanmsg&) { ++s_uMessages; }

    std::string m_sName = "Kelvro_Conntest" + UniqueSuffix();
    int m_fdListen = -1;
    int m_fdPeer = -1;
    sysman::localconn m_conn;
    static unsigned s_uMessages;
};

unsigned localconntest::s_uMessages = 0;

} // namespace

TEST_F(localconntest, OneDrainReadsABoundedNumberOfDatagrams)
{
    // Three full passes and a rest of five. Every seventh datagram is malformed, so at least four
    // of those five are good and a fourth pass is needed to reach uGood.
    const unsigned uSent = 3 * sysman::LOCALCONN_DRAIN_CNT + 5;
    unsigned uGood = 0;
    for (unsigned u = 0; u < uSent; ++u) {
        bool bGood = u % 7 != 3;
        uGood += bGood;
        ASSERT_TRUE(bGood ? SendGood() : SendBad()) << u;
    }
    unsigned uPasses = 0;
    unsigned uBefore = 0;
    while (s_uMessages < uGood && uPasses < 100) {
        ASSERT_TRUE(m_conn.Drain(Count));
        ++uPasses;
        // Malformed datagrams count against the bound too.
        EXPECT_LE(s_uMessages - uBefore, sysman::LOCALCONN_DRAIN_CNT) << uPasses;
        uBefore = s_uMessages;
    }
    EXPECT_EQ(uPasses, 4u);
    EXPECT_EQ(s_uMessages, uGood);
}

// The first datagram of a run is logged at once, the total when the run ends. Forty give two
// lines, a single one gives only the first, and the last 25 are ended by the peer's closing.
TEST_F(localconntest, ARunOfMalformedDatagramsIsLoggedOnceWithItsCount)
{
    logcapture log;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(SendBad());
    }
    ASSERT_TRUE(SendGood());
    ASSERT_TRUE(SendBad());
    ASSERT_TRUE(SendGood());
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(SendBad());
    }
    close(m_fdPeer);
    m_fdPeer = -1;
    // Drain returns false once the closed peer's datagrams are used up.
    ASSERT_TRUE(WaitFor([&] { return !m_conn.Drain(Count); }, 2000));
    EXPECT_EQ(s_uMessages, 2u);
    std::vector<std::string> vLines;
    for (const std::string& sLine : log.Lines()) {
        if (sLine.find("malformed") != std::string::npos) {
            vLines.push_back(sLine);
        }
    }
    const std::string sFrom = " from " + m_sName;
    const std::vector<std::string> vExpected = {
        "Dropped a malformed message" + sFrom,
        "Dropped 40 malformed messages in a row" + sFrom,
        "Dropped a malformed message" + sFrom,
        "Dropped a malformed message" + sFrom,
        "Dropped 25 malformed messages in a row" + sFrom,
    };
    EXPECT_EQ(vLines, vExpected);
}
TEST(localconn, PeerCredentialsNameTheProcessAndUser)
{
    // This process holds both ends, so the peer's credentials are its own.
    int aiPair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, aiPair), 0);
    int32_t iPid = 0;
    uint32_t uUid = 12345;
    EXPECT_TRUE(sysman::PeerCredentials(aiPair[0], iPid, uUid));
    EXPECT_EQ(iPid, static_cast<int32_t>(getpid()));
    EXPECT_EQ(uUid, static_cast<uint32_t>(getuid()));
    EXPECT_TRUE(sysman::PeerIsTrusted(aiPair[0]));
    close(aiPair[0]);
    close(aiPair[1]);
    // Not a socket: no credentials.
    int aiPipe[2];
    ASSERT_EQ(pipe(aiPipe), 0);
    EXPECT_FALSE(sysman::PeerCredentials(aiPipe[0], iPid, uUid));
    close(aiPipe[0]);
    close(aiPipe[1]);
    EXPECT_TRUE(sysman::UidIsTrusted(0));
    EXPECT_TRUE(sysman::UidIsTrusted(static_cast<uint32_t>(getuid())));
    // Picks an id that is neither 0 nor this process's own, even when the test runs as 65534.
    EXPECT_FALSE(sysman::UidIsTrusted(getuid() == 65534 ? 65533 : 65534));
}

TEST(localconn, LocalAddressIsAbstractWithoutTerminator)
{
    sockaddr_un addr;
    socklen_t uLen = 0;
    ASSERT_TRUE(sysman::LocalAddress("Kelvro_Video", addr, uLen));
    EXPECT_EQ(uLen, 15u); // family, a 0 byte and the 12 characters
    EXPECT_EQ(addr.sun_path[0], 0);
    EXPECT_EQ(std::string(addr.sun_path + 1, 12), "Kelvro_Video");
    // A name as long as sun_path cannot fit, because the leading 0 byte takes one place.
    EXPECT_FALSE(sysman::LocalAddress(std::string(sizeof(addr.sun_path), 'x').c_str(), addr, uLen));
}
