/*
 * Drives videoclient through its Poll() passes while the test plays the service on a real local
 * socket, and checks connecting, sending, receiving, losing the service and the pauses between
 * retries. What the client reports comes in through s_handlers, which count into the shared
 * s_seen; SetUp() clears it before each test. A test calls Listen() first and then Connect(),
 * which polls the client until it is connected and accepts the service side as m_fdPeer. The retry
 * test runs on a fake clock and calls Poll() directly instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "fakeclock.h"
#include "runtime/hostenv.h"
#include "services/localconn.h"
#include "services/videoclient.h"
#include "services/wakeset.h"
#include "testutil.h"

using sysman::sysmanmsg;

namespace {

struct videoseen {
    int iConnects = 0;
    int iDisconnects = 0;
    int iMessages = 0;
    uint8_t uLastClass = 0;
    uint8_t uLastCode = 0;
};
videoseen s_seen;

// The lambdas capture nothing, so s_seen has to be at namespace scope for them to reach it.
const videoclient::videohandlers s_handlers = {
    [] { ++s_seen.iConnects; },
    [] { ++s_seen.iDisconnects; },
    [](const sysmanmsg& msg) {
        ++s_seen.iMessages;
        s_seen.uLastClass = msg.m_uClass;
        s_seen.uLastCode = msg.m_uCode;
    },
};

// The test itself plays the video service on the real abstract socket.
class videoclienttest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The suffix must be in the environment before Reload(), because Listen() gets its socket
        // name from hostenv.
        setenv("KELVRO_SOCKET_SUFFIX", m_sSuffix.c_str(), 1);
        hostenv::Reload();
        s_seen = videoseen();
        videoclient::SetHandlers(&s_handlers);
        videoclient::Init();
    }
    void TearDown() override
    {
        videoclient::Close();
        videoclient::SetHandlers(nullptr);
        CloseServer();
        unsetenv("KELVRO_SOCKET_SUFFIX");
        hostenv::Reload();
    }

    void Listen()
    {
        m_fdListen = sysman::LocalListen(hostenv::SocketName("Kelvro_Video").Str());
        ASSERT_GE(m_fdListen, 0);
    }
    void CloseServer()
    {
        if (m_fdPeer >= 0) {
            close(m_fdPeer);
            m_fdPeer = -1;
        }
        if (m_fdListen >= 0) {
            close(m_fdListen);
            m_fdListen = -1;
        }
    }
    // Polls until connected and accepts on the service side.
    void Connect()
    {
        // The client can be connected before anyone accepts, since the pending connection waits in
        // the listener's queue. An ASSERT in a helper leaves only the helper, not the test that
        // called it.
        ASSERT_TRUE(WaitFor(
            [] {
                videoclient::Poll();
                return videoclient::IsConnected();
            },
            3000));
        ASSERT_TRUE(WaitFor([&] { return (m_fdPeer = sysman::LocalAccept(m_fdListen)) >= 0; }, 3000));
    }
    void SendRaw(const std::vector<uint8_t>& vu)
    {
        // MSG_EOR ends the record, so each call delivers one datagram to the client.
        ASSERT_EQ(send(m_fdPeer, vu.data(), vu.size(), MSG_EOR), static_cast<ssize_t>(vu.size()));
    }

    std::string m_sSuffix = UniqueSuffix();
    int m_fdListen = -1;
    int m_fdPeer = -1;
};

} // namespace

TEST_F(videoclienttest, WithoutTheServiceEveryPassOnlyTriesToConnect)
{
    for (int i = 0; i < 20; ++i) {
        videoclient::Poll();
    }
    EXPECT_FALSE(videoclient::IsConnected());
    EXPECT_FALSE(videoclient::Send(sysmanmsg(videoclient::VIDEO_NEXT, sysman::SYSMAN_REQUEST)));
    EXPECT_EQ(s_seen.iConnects, 0);
    EXPECT_EQ(s_seen.iDisconnects, 0);
}

TEST_F(videoclienttest, SendsOneRecordPerRequest)
{
    Listen();
    Connect();
    EXPECT_EQ(s_seen.iConnects, 1);

    const uint32_t auWindow[4] = {1024, 768, 0, 0};
    const uint8_t uRotation = 0;
    sysmanmsg msg(videoclient::VIDEO_WINDOW, sysman::SYSMAN_REQUEST);
    for (const uint32_t& u : auWindow) {
        msg.AddField(&u, 4);
    }
    msg.AddField(&uRotation, 1);
    ASSERT_TRUE(videoclient::Send(msg));
    ASSERT_TRUE(videoclient::Send(sysmanmsg(videoclient::VIDEO_NEXT, sysman::SYSMAN_REQUEST)));

    uint8_t acBuf[8192];
    ssize_t iGot = 0;
    ASSERT_TRUE(WaitFor([&] { return (iGot = recv(m_fdPeer, acBuf, sizeof(acBuf), 0)) > 0; }, 3000));
    // An empty message takes 8 bytes, as VIDEO_NEXT shows below; the five fields add 40, although
    // their values hold only 4 * 4 + 1 = 17 bytes.
    EXPECT_EQ(iGot, 48);
    EXPECT_EQ(acBuf[4], videoclient::VIDEO_WINDOW);
    ASSERT_TRUE(WaitFor([&] { return (iGot = recv(m_fdPeer, acBuf, sizeof(acBuf), 0)) > 0; }, 3000));
    EXPECT_EQ(iGot, 8);
    EXPECT_EQ(acBuf[4], videoclient::VIDEO_NEXT);

    // Too large for one message: refused, nothing sent.
    static uint8_t s_acBig[4096];
    sysmanmsg msgBig(videoclient::VIDEO_PLAYLIST, sysman::SYSMAN_REQUEST);
    // 4090 value bytes and the 8 of an empty message already make 4098, before anything the field
    // itself adds.
    msgBig.AddField(s_acBig, 4090);
    EXPECT_FALSE(videoclient::Send(msgBig));
    // Both earlier records have been read, so a byte arriving here could only come from the
    // refused message. MSG_DONTWAIT keeps recv() from blocking when there is none.
    EXPECT_LT(recv(m_fdPeer, acBuf, sizeof(acBuf), MSG_DONTWAIT), 0);
}

TEST_F(videoclienttest, MalformedDatagramsAreDroppedAndTheConnectionStays)
{
    Listen();
    Connect();
    SendRaw({0xB1, 0xFB, 0x00, 0x10, 0x30, 2, 0, 0}); // length 4096, 8 received
    SendRaw({0x00, 0x01, 0x02});
    SendRaw({0xB1, 0xFB, 8, 0, 0x30, 2, 0, 0}); // the playlist acknowledgement
    // The valid record was sent last, so once it is counted the two before it have been taken; a
    // count of 1 then proves that they were dropped.
    ASSERT_TRUE(WaitFor(
        [] {
            videoclient::Poll();
            return s_seen.iMessages > 0;
        },
        3000));
    EXPECT_EQ(s_seen.iMessages, 1);
    EXPECT_EQ(s_seen.uLastClass, videoclient::VIDEO_PLAYLIST);
    EXPECT_EQ(s_seen.uLastCode, sysman::SYSMAN_DONE);
    EXPECT_TRUE(videoclient::IsConnected());
    EXPECT_EQ(s_seen.iDisconnects, 0);
}

TEST_F(videoclienttest, ClosingTheServiceEndIsReportedOnceThenItReconnects)
{
    Listen();
    Connect();
    close(m_fdPeer);
    // Forgetting the number keeps CloseServer() from closing it a second time, when it might
    // already belong to another file.
    m_fdPeer = -1;
    videoclient::Poll();
    EXPECT_EQ(s_seen.iDisconnects, 1);
    EXPECT_FALSE(videoclient::IsConnected());
    EXPECT_FALSE(videoclient::Send(sysmanmsg(videoclient::VIDEO_NEXT, sysman::SYSMAN_REQUEST)));
    // The listener is still open, so the pass after the report connects at once. This connection
    // is never accepted and stays in the listener's queue.
    videoclient::Poll();
    EXPECT_TRUE(videoclient::IsConnected());
    EXPECT_EQ(s_seen.iConnects, 2);
    EXPECT_EQ(s_seen.iDisconnects, 1);

    // The service gone altogether: no further connection, one report.
    CloseServer();
    // Closing the listener also ended the connection waiting in its queue. The first pass reports
    // that, and the remaining ones must stay silent.
    for (int i = 0; i < 10; ++i) {
        videoclient::Poll();
    }
    EXPECT_EQ(s_seen.iDisconnects, 2);
    EXPECT_EQ(s_seen.iConnects, 2);
}

TEST_F(videoclienttest, AnAbsentServiceIsTriedAgainLessAndLessOften)
{
    fakeclock clock;
    wakeset::TakeWaitUs(0);
    videoclient::Poll(); // the first try fails
    // The gap doubles from 100 ms and is held at 2000, where 1600 * 2 would give 3200.
    const uint32_t LADDER_MS[] = {100, 200, 400, 800, 1600, 2000, 2000};
    for (uint32_t uGapMs : LADDER_MS) {
        SCOPED_TRACE(uGapMs);
        // The loop is told when the next try is due.
        EXPECT_EQ(wakeset::TakeWaitUs(0), long(std::min(uGapMs, wakeset::WAKESET_IDLE_MAX_MS)) * 1000);
        // One millisecond early a listener is up, so a client that tried too soon would connect
        // and be noticed.
        clock.Advance(uGapMs - 1);
        Listen();
        videoclient::Poll();
        EXPECT_FALSE(videoclient::IsConnected());
        // The listener goes before the last millisecond passes, so that the due try fails and the
        // gap grows.
        CloseServer();
        clock.Advance(1);
        // Drops the due time that the early pass asked for, so the next round sees only the one
        // set by the failed try.
        wakeset::TakeWaitUs(0);
        videoclient::Poll(); // tries, and fails
    }
    wakeset::TakeWaitUs(0);
    // A connection starts the ladder again.
    Listen();
    clock.Advance(2000);
    videoclient::Poll();
    ASSERT_TRUE(videoclient::IsConnected());
    CloseServer();
    videoclient::Poll(); // the end is seen
    EXPECT_FALSE(videoclient::IsConnected());
    // The failure here sets the first gap of 100 ms again, not 2000: nothing happens at 99 ms and
    // the client connects at 100.
    videoclient::Poll(); // at once, and fails
    clock.Advance(99);
    Listen();
    videoclient::Poll();
    EXPECT_FALSE(videoclient::IsConnected());
    clock.Advance(1);
    videoclient::Poll();
    EXPECT_TRUE(videoclient::IsConnected());
}
