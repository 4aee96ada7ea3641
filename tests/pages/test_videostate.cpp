/*
 * Checks how the video module turns wishes for a window, a playlist, a mode and the next video
 * into requests to the video service. Setters record a wish, and each pass of the client sends at
 * most one pending request, in the order window, playlist, mode, next. A new connection starts
 * with a stop and then sends the recorded wishes again. The peer plays the service, either as raw
 * bytes or as readable text. The module's state is global and outlives a test, so the fixture
 * resets it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/videostate.h"
#include "services/videoclient.h"
#include "testutil.h"
#include "videopeer.h"

namespace {

const rect FULL_WINDOW = {0, 0, 10000, 10000};
constexpr uint32_t FLAGS_SERVICE = 5;

typedef std::vector<std::string> sent;

class videostatetest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Replaces a list left by an earlier test with the empty one, which the next connection
        // then sends.
        video::PlayPlaylist(wstr(), false);
        videoclient::Init();
        video::InitState();
    }
    void TearDown() override
    {
        videoclient::Close();
        video::OnDisconnect();
        videoclient::SetHandlers(nullptr);
    }
    // Connected, with the first connection's requests taken.
    void ConnectQuiet()
    {
        ASSERT_TRUE(m_peer.Connect());
        // Four passes cover stop, window, playlist and mode, so tests start with nothing pending.
        m_peer.Passes(4);
    }

    videopeer m_peer;
};

} // namespace

TEST(videomaps, ModeBytesAndRotationCodes)
{
    // Values outside the three states, such as 3 and 0xFF, are sent as stop.
    const uint8_t MODES[][2] = {
        {video::VIDEOSTATE_STOP, 0}, {video::VIDEOSTATE_PAUSE, 2}, {video::VIDEOSTATE_PLAY, 1}, {3, 0}, {0xFF, 0}};
    for (const auto& m : MODES) {
        EXPECT_EQ(video::ModeByte(m[0]), m[1]) << int(m[0]);
    }
    // The index is the flags value and the entry its rotation code; flags 5 give code 1. From 8 on
    // the code is 0, as the largest value below confirms.
    const uint8_t ROTATIONS[] = {0, 0, 2, 2, 3, 1, 3, 1, 0, 0};
    for (uint32_t u = 0; u < std::size(ROTATIONS); ++u) {
        EXPECT_EQ(video::RotationCode(u), ROTATIONS[u]) << u;
    }
    EXPECT_EQ(video::RotationCode(0xFFFFFFFFu), 0);
}

TEST_F(videostatetest, EachRequestAsGoldenBytes)
{
    ASSERT_TRUE(m_peer.Connect());
    typedef std::vector<uint8_t> bytes;
    // The first connection: stop, the start window, the (empty) list, stop.
    const bytes MODE_STOP = {0xB1, 0xFB, 16, 0, 0x31, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // Connecting sends nothing by itself; the first request needs a pass.
    EXPECT_EQ(m_peer.TakeRaw(), bytes());
    videopeer::Pass();
    EXPECT_EQ(m_peer.TakeRaw(), MODE_STOP);
    videopeer::Pass();
    EXPECT_EQ(m_peer.TakeRaw(),
              bytes({0xB1, 0xFB, 48, 0, 0x20, 1, 5, 0, 4, 0, 0, 0, 100, 0, 0, 0, 4, 0, 0, 0, 100, 0, 0, 0,
                     4,    0,    0,  0, 0,    0, 0, 0, 4, 0, 0, 0, 0,   0, 0, 0, 1, 0, 0, 0, 0,   0, 0, 0}));
    videopeer::Pass();
    // An empty path is a zero-length first field.
    EXPECT_EQ(m_peer.TakeRaw(), bytes({0xB1, 0xFB, 20, 0, 0x30, 1, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    videopeer::Pass();
    EXPECT_EQ(m_peer.TakeRaw(), MODE_STOP);

    video::SetWindow(FULL_WINDOW, FLAGS_SERVICE);
    videopeer::Pass();
    // 10000 is 0x2710 and goes out low byte first, as 0x10, 0x27.
    EXPECT_EQ(m_peer.TakeRaw(),
              bytes({0xB1, 0xFB, 48, 0, 0x20, 1, 5, 0, 4, 0, 0, 0, 0x10, 0x27, 0, 0, 4, 0, 0, 0, 0x10, 0x27, 0, 0,
                     4,    0,    0,  0, 0,    0, 0, 0, 4, 0, 0, 0, 0,    0,    0, 0, 1, 0, 0, 0, 1,    0,    0, 0}));
    video::PlayPlaylist(wstr(L"/s/é"), true);
    videopeer::Pass();
    // The path has four characters of four bytes each, since wchar_t has 32 bits on Linux, so its
    // field length is 16 although the é would take two bytes in UTF-8.
    EXPECT_EQ(m_peer.TakeRaw(), bytes({0xB1, 0xFB, 36,  0, 0x30, 1, 2,    0, 16, 0, 0, 0, '/', 0, 0, 0, 's', 0,
                                       0,    0,    '/', 0, 0,    0, 0xE9, 0, 0,  0, 1, 0, 0,   0, 1, 0, 0,   0}));
    video::SetState(video::VIDEOSTATE_PLAY);
    videopeer::Pass();
    EXPECT_EQ(m_peer.TakeRaw(), bytes({0xB1, 0xFB, 16, 0, 0x31, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    video::SetState(video::VIDEOSTATE_PAUSE);
    videopeer::Pass();
    EXPECT_EQ(m_peer.TakeRaw(), bytes({0xB1, 0xFB, 16, 0, 0x31, 1, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
    video::RequestNext();
    videopeer::Pass();
    EXPECT_EQ(m_peer.TakeRaw(), bytes({0xB1, 0xFB, 8, 0, 0x32, 1, 0, 0}));
    videopeer::Pass();
    EXPECT_EQ(m_peer.TakeRaw(), bytes());
}

TEST_F(videostatetest, TheScreensaverRunOneRequestAPass)
{
    const std::string LIST = "/var/kelvro/ss/list.txt";
    const std::string LIST2 = "/var/kelvro/ss/list2.txt";
    const rect PREVIEW = {100, 200, 300, 400};
    // Before the client is prepared the schedule already chose a list.
    video::SetWindow({0, 0, 100, 100}, 0);
    video::PlayPlaylist(wstr::FromUtf8(LIST.c_str()), false);
    video::InitState();
    ASSERT_TRUE(m_peer.Connect());
    EXPECT_EQ(m_peer.Passes(5), sent({"mode 0", "window 100x100+0+0 r0", "playlist " + LIST + " 0", "mode 0", ""}));

    video::PlayPlaylist(wstr::FromUtf8(LIST2.c_str()), false);
    video::SetWindow(FULL_WINDOW, FLAGS_SERVICE);
    video::SetState(video::VIDEOSTATE_PLAY);
    // The playlist was set before the window, yet the window goes first: the sending order is
    // fixed and does not follow the calls.
    EXPECT_EQ(m_peer.Passes(4), sent({"window 10000x10000+0+0 r1", "playlist " + LIST2 + " 0", "mode 1", ""}));
    video::SetState(video::VIDEOSTATE_PAUSE);
    EXPECT_EQ(m_peer.Passes(2), sent({"mode 2", ""}));
    // The same window again leaves nothing to send, so resuming takes just the mode request.
    video::SetWindow(FULL_WINDOW, FLAGS_SERVICE);
    video::SetState(video::VIDEOSTATE_PLAY);
    EXPECT_EQ(m_peer.Passes(2), sent({"mode 1", ""}));
    video::SetState(video::VIDEOSTATE_STOP);
    EXPECT_EQ(m_peer.Passes(2), sent({"mode 0", ""}));

    // A preview and its end.
    video::SetWindow(PREVIEW, 0);
    video::PlayPlaylist(wstr::FromUtf8(LIST.c_str()), true);
    video::SetState(video::VIDEOSTATE_PLAY);
    EXPECT_EQ(m_peer.Passes(3), sent({"window 300x400+100+200 r0", "playlist " + LIST + " 1", "mode 1"}));
    video::RequestNext();
    EXPECT_EQ(m_peer.Passes(2), sent({"next", ""}));
    video::SetWindow(FULL_WINDOW, FLAGS_SERVICE);
    video::PlayPlaylist(wstr::FromUtf8(LIST2.c_str()), true);
    video::SetState(video::VIDEOSTATE_STOP);
    EXPECT_EQ(m_peer.Passes(4), sent({"window 10000x10000+0+0 r1", "playlist " + LIST2 + " 1", "mode 0", ""}));

    // SendOff writes straight away, without waiting for a pass, and does so even though the mode
    // is already stop.
    video::SendOff();
    EXPECT_EQ(m_peer.Take(), "mode 0");
}

// The final 1 in a playlist request means stop the running video now. It stays set for a resend
// until the service acknowledges that request, and an acknowledgement of an older one must not
// clear it.
TEST_F(videostatetest, AnOldAcknowledgementKeepsTheNewerStopNow)
{
    ConnectQuiet();
    video::PlayPlaylist(wstr(L"/a"), true);
    EXPECT_EQ(m_peer.Passes(1), sent({"playlist /a 1"}));
    video::PlayPlaylist(wstr(L"/b"), true);
    // The acknowledgement of /a comes in the pass that sends /b.
    m_peer.Reply(videoclient::VIDEO_PLAYLIST, sysman::SYSMAN_DONE);
    EXPECT_EQ(m_peer.Passes(1), sent({"playlist /b 1"}));
    // This one answers /b and clears its flag, so the reconnection below sends /b with 0.
    m_peer.Reply(videoclient::VIDEO_PLAYLIST, sysman::SYSMAN_DONE);
    m_peer.Passes(1);

    // Acknowledged: a reconnection resends /b without stopping the video.
    m_peer.Hangup();
    videopeer::Pass();
    ASSERT_TRUE(m_peer.Connect());
    EXPECT_EQ(m_peer.Passes(4), sent({"window 100x100+0+0 r0", "playlist /b 0", "mode 0", ""}));
}

TEST_F(videostatetest, OtherRepliesAreIgnored)
{
    ConnectQuiet();
    video::PlayPlaylist(wstr(L"/a"), true);
    m_peer.Passes(1);
    // None of these acknowledges the playlist: two refuse it and one answers a different request.
    // The resend below therefore still carries 1.
    const uint8_t REPLIES[][2] = {{videoclient::VIDEO_PLAYLIST, sysman::SYSMAN_BADPARAM},
                                  {videoclient::VIDEO_PLAYLIST, sysman::SYSMAN_UNKNOWN},
                                  {videoclient::VIDEO_MODE, sysman::SYSMAN_DONE}};
    for (const auto& r : REPLIES) {
        m_peer.Reply(r[0], r[1]);
    }
    m_peer.Passes(1);
    m_peer.Hangup();
    videopeer::Pass();
    ASSERT_TRUE(m_peer.Connect());
    EXPECT_EQ(m_peer.Passes(3), sent({"window 100x100+0+0 r0", "playlist /a 1", "mode 0"}));
}

TEST_F(videostatetest, WishesWhileDisconnectedWaitAndOnlyTheLatestGoes)
{
    // Sending without a connection must neither fail nor use up the wishes.
    for (int i = 0; i < 5; ++i) {
        video::SendPending();
    }
    video::SetState(video::VIDEOSTATE_PLAY);
    video::SetState(video::VIDEOSTATE_PAUSE);
    video::PlayPlaylist(wstr(L"/old"), false);
    video::PlayPlaylist(wstr(L"/new"), false);
    ASSERT_TRUE(m_peer.Connect());
    // /old and the play state never reach the service, because later wishes replaced them. The
    // leading stop belongs to the connection, not to a wish.
    EXPECT_EQ(m_peer.Passes(5), sent({"mode 0", "window 100x100+0+0 r0", "playlist /new 0", "mode 2", ""}));
}

TEST_F(videostatetest, UnchangedWishesSendNothing)
{
    ConnectQuiet();
    video::SetWindow({0, 0, 100, 100}, 0);
    video::SetState(video::VIDEOSTATE_STOP);
    EXPECT_EQ(m_peer.Passes(1), sent({""}));
    // Two changes that cancel out between passes leave one request.
    video::SetState(video::VIDEOSTATE_PLAY);
    EXPECT_EQ(m_peer.Passes(1), sent({"mode 1"}));
    video::SetState(video::VIDEOSTATE_STOP);
    video::SetState(video::VIDEOSTATE_PLAY);
    // The service already plays, but the wish changed on the way, so the mode is sent once more
    // instead of being compared with the last one sent.
    EXPECT_EQ(m_peer.Passes(2), sent({"mode 1", ""}));
    // The rotation alone is a change.
    video::SetWindow({0, 0, 100, 100}, 2);
    EXPECT_EQ(m_peer.Passes(2), sent({"window 100x100+0+0 r2", ""}));
}

TEST_F(videostatetest, APlaylistDropsAnEarlierNext)
{
    ConnectQuiet();
    video::RequestNext();
    video::PlayPlaylist(wstr(L"/a"), false);
    // The next was meant for the list before, so the new playlist discards it.
    EXPECT_EQ(m_peer.Passes(2), sent({"playlist /a 0", ""}));
    video::PlayPlaylist(wstr(L"/a"), false);
    video::RequestNext();
    // Unlike an unchanged window or mode, the same path is sent again. A next asked for after the
    // playlist is kept and follows it.
    EXPECT_EQ(m_peer.Passes(3), sent({"playlist /a 0", "next", ""}));
}

TEST_F(videostatetest, APathTooLongForOneMessageIsRefused)
{
    ConnectQuiet();
    video::PlayPlaylist(wstr(L"/kept"), false);
    m_peer.Passes(1);
    logcapture log(true);
    std::wstring sLong(1100, L'x');
    video::PlayPlaylist(wstr(sLong.c_str()), true);
    EXPECT_TRUE(log.Contains("playlist path too long"));
    // The refused path leaves nothing pending, and /kept stays the recorded wish.
    EXPECT_EQ(m_peer.Passes(1), sent({""}));
    // The longest path that fits still goes.
    std::wstring sFits(1019, L'y');
    // The request takes 20 bytes besides the path, as the golden bytes of the empty path show, so
    // 1019 characters give 1019 * 4 + 20 = 4096 bytes. One more would make 4100.
    video::PlayPlaylist(wstr(sFits.c_str()), false);
    m_peer.Passes(1);
    m_peer.Hangup();
    videopeer::Pass();
    ASSERT_TRUE(m_peer.Connect());
    // A reconnection sends the window first here, so the playlist is the second entry.
    EXPECT_EQ(m_peer.Passes(2)[1], "playlist " + std::string(sFits.begin(), sFits.end()) + " 0");
}
