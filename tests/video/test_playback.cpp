/*
 * Drives the playback service through its loop, with child processes in the role of the video
 * player. A child started by the service connects back over a local socket, so the test sees which
 * commands it received and decides which status bytes it reports. The service moves on only while
 * the test runs passes: the helpers that wait for a puppet, a command or a status therefore keep
 * stepping the service as they wait. A typical test loads a list, takes the next puppet, makes a
 * request or injects a status, and then checks the view, the command and the following start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "fakeclock.h"
#include "runtime/hostenv.h"
#include "services/localconn.h"
#include "services/sysmanmsg.h"
#include "testutil.h"
#include "video/playback.h"
#include "videotestutil.h"

namespace {

// ---- puppet players: each child connects back to the test, forwards the
// commands it gets and writes the status bytes the test tells it to ----

std::string s_sPuppetName;

// Runs in the player process. Its first message is H plus the start line, from which the test
// learns the path, window and single-video flag. After that a pass forwards at most one command,
// as C plus the byte, and obeys at most one message from the test, so queued messages take effect
// in the order they were sent. The return value ends the player.
int PuppetPlayer(int fdCommand, int fdStatus, const char* szPath, const videowindow& window, bool bSingleVideo)
{
    bool bRefused;
    int fd = sysman::LocalConnect(s_sPuppetName.c_str(), bRefused);
    if (fd < 0) {
        return 2;
    }
    std::string sHello = "H" + StartLine(szPath, window, bSingleVideo);
    send(fd, sHello.data(), sHello.size(), MSG_EOR | MSG_NOSIGNAL);
    for (;;) {
        struct pollfd apfd[2] = {{fdCommand, POLLIN, 0}, {fd, POLLIN, 0}};
        poll(apfd, fdStatus >= 0 ? 2 : 2, 1000);
        char cCmd;
        // A negative result is neither a command nor the end of the pipe, so the pass goes on to
        // the test's socket.
        ssize_t iGot = read(fdCommand, &cCmd, 1);
        if (iGot == 1) {
            char acMsg[2] = {'C', cCmd};
            send(fd, acMsg, 2, MSG_EOR | MSG_NOSIGNAL);
        } else if (iGot == 0) {
            return 1; // the service went away
        }
        char acIn[8];
        // MSG_DONTWAIT keeps a quiet test from holding up the next command.
        ssize_t iIn = recv(fd, acIn, sizeof(acIn), MSG_DONTWAIT);
        if (iIn == 0) {
            return 1; // the test went away
        }
        if (iIn >= 2 && acIn[0] == 'S') {
            ssize_t iIgnored = write(fdStatus, &acIn[1], 1);
            (void)iIgnored;
        } else if (iIn >= 2 && acIn[0] == 'X') {
            // The digit becomes the return value: X0 returns 0.
            return acIn[1] - '0';
        } else if (iIn >= 1 && acIn[0] == 'Z') {
            close(fdStatus);
            fdStatus = -1;
        }
    }
}

// The test's end of one player connection. It owns the descriptor; closing it makes recv in the
// child return 0, and the child ends with 1. A puppet that goes out of scope therefore also ends
// its player.
class puppet
{
public:
    explicit puppet(int fd) : m_fd(fd) {}
    ~puppet() { close(m_fd); }
    std::string m_sStart;

    // The next datagram within the time; "" on time-out.
    std::string Next(unsigned uTimeoutMs)
    {
        struct pollfd pfd = {m_fd, POLLIN, 0};
        // A time-out of 0 only looks whether a message is there, which lets the fixture run
        // service passes between looks.
        if (poll(&pfd, 1, static_cast<int>(uTimeoutMs)) <= 0) {
            return "";
        }
        char acBuf[4096];
        ssize_t iGot = recv(m_fd, acBuf, sizeof(acBuf), 0);
        // A closed connection gives "" too, so a caller cannot tell it from a time-out.
        return iGot > 0 ? std::string(acBuf, static_cast<size_t>(iGot)) : std::string();
    }
    void Tell(const std::string& sMsg) { send(m_fd, sMsg.data(), sMsg.size(), MSG_EOR | MSG_NOSIGNAL); }
    void Status(char cByte) { Tell(std::string("S") + cByte); }
    void Exit() { Tell("X0"); }

private:
    int m_fd;
};

// Holds what the service and the test share: the wait set the service fills and the test waits in,
// the listening socket for the puppets and a folder for the lists. Time passes for the service
// only through Pass, directly or by way of the other helpers.
class playbacktest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name must be set before a player starts, because the child reads its inherited copy
        // of it.
        s_sPuppetName = "KelvroPuppet" + UniqueSuffix();
        m_fdListen = sysman::LocalListen(s_sPuppetName.c_str());
        ASSERT_GE(m_fdListen, 0);
        ServiceInit(m_ws, PuppetPlayer);
    }
    void TearDown() override
    {
        // A test may end with its player still running; it is killed here so that it does not
        // reach into the next test.
        PlaybackPlayer().Kill();
        ServiceCleanup();
        close(m_fdListen);
        SetPlayerRecord("");
    }

    // One pass of the service loop; the wait is capped so that tests move
    // on. Returns the timeout the pass asked for.
    uint32_t Pass(uint32_t uCapUs = 2000)
    {
        PlaybackStep();
        // Read before the cap is applied, so the caller gets the service's own timeout and not the
        // test's.
        uint32_t uAsked = m_ws.GetTimeout();
        m_ws.LowerTimeout(uCapUs);
        m_ws.Wait();
        return uAsked;
    }
    bool PassUntil(const std::function<bool()>& fnDone, unsigned uTimeoutMs, uint32_t uCapUs = 2000)
    {
        // If the condition already holds, no pass is run at all. After the last pass it is tested
        // once more before the deadline, so a result that comes late in the time still counts. The
        // deadline is looked at between passes, so one long wait can overrun it by about uCapUs.
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(uTimeoutMs);
        while (!fnDone()) {
            if (std::chrono::steady_clock::now() > tEnd) {
                return false;
            }
            Pass(uCapUs);
        }
        return true;
    }
    // Passes until the next player connects back; null on time-out.
    std::unique_ptr<puppet> NextPuppet(unsigned uTimeoutMs = 3000)
    {
        int fd = -1;
        // The lambda stores the descriptor as it tests it; a negative value means that nobody has
        // connected yet.
        PassUntil([&] { return (fd = sysman::LocalAccept(m_fdListen)) >= 0; }, uTimeoutMs);
        if (fd < 0) {
            return nullptr;
        }
        std::unique_ptr<puppet> pPuppet(new puppet(fd));
        std::string sHello;
        // The hello is a second wait with its own time-out, so the whole call can take up to twice
        // uTimeoutMs.
        PassUntil([&] { return !(sHello = pPuppet->Next(0)).empty(); }, uTimeoutMs);
        if (sHello.empty() || sHello[0] != 'H') {
            return nullptr;
        }
        pPuppet->m_sStart = sHello.substr(1);
        return pPuppet;
    }
    // Passes until the puppet forwards a command; 0 when none comes.
    char NextCommand(puppet& pup, unsigned uTimeoutMs = 2000)
    {
        std::string sMsg;
        PassUntil([&] { return !(sMsg = pup.Next(0)).empty(); }, uTimeoutMs);
        // Only C plus one byte counts as a command. A time-out or another kind of message gives 0,
        // which is how tests check that nothing was sent.
        return sMsg.size() == 2 && sMsg[0] == 'C' ? sMsg[1] : 0;
    }
    // Reports a status and runs passes until the service has taken it in. If the player already
    // has uStatus this returns before the byte is read, so a repeated status has to be sent with
    // Status instead. A failed ASSERT leaves only this helper, not the calling test.
    void Inject(puppet& pup, char cByte, uint32_t uStatus)
    {
        pup.Status(cByte);
        ASSERT_TRUE(PassUntil([&] { return PlaybackPlayer().GetStatus() == uStatus; }, 2000));
    }
    std::string List(const std::vector<std::string>& vsEntries)
    {
        // The time range spans the day, so that the entries are due at whatever hour the test
        // runs.
        std::string sText = ":daypart 0:00 23:59\n";
        for (const std::string& s : vsEntries) {
            sText += s + "\n";
        }
        // The running number gives each list of a test its own file: list0.txt, list1.txt.
        return m_dir.Write("ss/list" + std::to_string(m_iLists++) + ".txt", sText);
    }
    // Lists name their entries relative to their own folder, and the player is given the full
    // path; this builds the path expected in a start line.
    std::string Entry(const std::string& sName) { return m_dir.Path() + "/ss/" + sName; }
    // A two-entry list playing its first entry, which reported playing.
    std::unique_ptr<puppet> PlayingFirstOfTwo()
    {
        // Both calls come before the first pass, so play replaces the starting mode of pause and
        // the first command is play.
        PlaylistLoad(List({"a.mp4", "b.mp4"}).c_str(), false);
        SetPlaybackMode(PLAYMODE_PLAY);
        std::unique_ptr<puppet> pPup = NextPuppet();
        if (pPup) {
            EXPECT_EQ(NextCommand(*pPup), PLAYERCMD_PLAY);
            Inject(*pPup, PLAYERREP_PLAYING, PLAYER_PLAYING);
        }
        return pPup;
    }

    waitset m_ws;
    tempdir m_dir;
    int m_fdListen = -1;
    int m_iLists = 0;
};

TEST_F(playbacktest, NothingIsPlayableUntilAPlaylistComes)
{
    stderrcapture err;
    Pass();
    EXPECT_EQ(PlaybackView().uState, PLAYSTATE_NOTHING_PLAYABLE);
    EXPECT_TRUE(PlaybackView().bNothingPlayable);
    EXPECT_EQ(err.Text(), "Could not load any videos \n");
    Pass();
    EXPECT_EQ(PlaybackView().uState, PLAYSTATE_NOTHING_PLAYABLE);

    SetVideoWindow(320, 240, 10, 20, 3);
    // The window is set before the list is loaded, since the start line the player gets already
    // carries it.
    ASSERT_TRUE(PlaylistLoad(List({"a.mp4", "b.mp4"}).c_str(), false));
    std::unique_ptr<puppet> pPup = NextPuppet();
    ASSERT_TRUE(pPup);
    EXPECT_EQ(pPup->m_sStart, StartLine(Entry("a.mp4"), videowindow{320, 240, 10, 20, 3}, false));
    EXPECT_EQ(PlaybackView().uState, PLAYSTATE_PLAYING);
    // The index names the entry to play next: while a.mp4, entry 0, is playing it is already 1.
    EXPECT_EQ(PlaybackView().uIndex, 1u);
    // The mode at start is pause, applied to the new player.
    EXPECT_EQ(NextCommand(*pPup), PLAYERCMD_PAUSE);
}

TEST_F(playbacktest, AnUnreadablePlaylistLeavesItEmpty)
{
    stderrcapture err;
    // The two failures print different notes: a missing file gives the first line of the expected
    // text, an empty path the second.
    EXPECT_FALSE(PlaylistLoad(m_dir.File("missing.txt").c_str(), true));
    EXPECT_FALSE(PlaylistLoad("", false));
    EXPECT_EQ(PlaybackView().uCount, 0u);
    EXPECT_EQ(err.Text(), "Couldn't open playlist\nNo file.\n");
}

// One event sent to a service that is playing the first of two entries, and what must follow from
// it. A case uses either the request or the injected status; the unused one is null or 0.
struct playingcase {
    const char* szName;
    std::function<void()> fnRequest; // or null
    char cInject;                    // status byte the player sends, or 0
    uint32_t uInjectStatus;
    char cCommand; // command expected, 0 for none
    uint32_t uState;
    uint32_t uMode;
};

// Names the case (the bytes of a struct with padding are not all set).
void PrintTo(const playingcase& c, std::ostream* pOut)
{
    *pOut << c.szName;
}

class playbackplaying : public playbacktest, public ::testing::WithParamInterface<playingcase>
{};

TEST_P(playbackplaying, EventWhilePlaying)
{
    const playingcase& c = GetParam();
    std::unique_ptr<puppet> pPup = PlayingFirstOfTwo();
    ASSERT_TRUE(pPup);
    if (c.fnRequest) {
        c.fnRequest();
        // A request is acted on in the next pass, so one is run before the view is checked. Inject
        // runs its own passes.
        Pass();
    }
    if (c.cInject) {
        Inject(*pPup, c.cInject, c.uInjectStatus);
    }
    EXPECT_EQ(PlaybackView().uState, c.uState);
    EXPECT_EQ(PlaybackView().uMode, c.uMode);
    // An expected command gets up to 2 seconds, but proving that none comes costs the full wait,
    // hence only 100 ms there.
    EXPECT_EQ(NextCommand(*pPup, c.cCommand ? 2000 : 100), c.cCommand);
}

// Next ends the current player but leaves the mode at play, while stop keeps its own mode. Near
// end sends nothing here because the list has two entries; with one entry it would bring a rewind.
// A player that reports it is finishing needs no quit, and the service goes straight on to the
// next start.
INSTANTIATE_TEST_SUITE_P(
    events, playbackplaying,
    ::testing::Values(
        playingcase{"Pause", [] { SetPlaybackMode(PLAYMODE_PAUSE); }, 0, 0, PLAYERCMD_PAUSE, PLAYSTATE_PLAYING,
                    PLAYMODE_PAUSE},
        playingcase{"PlayAgain", [] { SetPlaybackMode(PLAYMODE_PLAY); }, 0, 0, PLAYERCMD_PLAY, PLAYSTATE_PLAYING,
                    PLAYMODE_PLAY},
        playingcase{"Stop", [] { SetPlaybackMode(PLAYMODE_STOP); }, 0, 0, PLAYERCMD_QUIT, PLAYSTATE_STOPPING,
                    PLAYMODE_STOP},
        playingcase{"Next", [] { SetPlaybackMode(PLAYMODE_NEXT); }, 0, 0, PLAYERCMD_QUIT, PLAYSTATE_STOPPING,
                    PLAYMODE_PLAY},
        playingcase{"Ended", nullptr, PLAYERREP_ENDED, PLAYER_ENDED, PLAYERCMD_QUIT, PLAYSTATE_STOPPING, PLAYMODE_PLAY},
        playingcase{"NearEndOfTwo", nullptr, PLAYERREP_NEAR_END, PLAYER_NEAR_END, 0, PLAYSTATE_PLAYING, PLAYMODE_PLAY},
        playingcase{"Paused", nullptr, PLAYERREP_PAUSED, PLAYER_PAUSED, 0, PLAYSTATE_PLAYING, PLAYMODE_PLAY},
        playingcase{"Gone", nullptr, PLAYERREP_FINISHING, PLAYER_GONE, 0, PLAYSTATE_START_NEXT, PLAYMODE_PLAY}),
    [](const ::testing::TestParamInfo<playingcase>& info) { return std::string(info.param.szName); });

TEST_F(playbacktest, NextWhilePausedPlaysTheFollowingEntryPaused)
{
    PlaylistLoad(List({"a.mp4", "b.mp4"}).c_str(), false);
    std::unique_ptr<puppet> pFirst = NextPuppet();
    ASSERT_TRUE(pFirst);
    EXPECT_EQ(NextCommand(*pFirst), PLAYERCMD_PAUSE);
    SetPlaybackMode(PLAYMODE_NEXT);
    // The skip has a mode of its own, so that pause can come back once the quit has been sent.
    EXPECT_EQ(PlaybackView().uMode, PLAYMODE_SKIP_PAUSE);
    EXPECT_EQ(NextCommand(*pFirst), PLAYERCMD_QUIT);
    EXPECT_EQ(PlaybackView().uMode, PLAYMODE_PAUSE);
    // The puppet takes these one per pass in this order, so the finishing byte is written before
    // the process ends.
    pFirst->Status(PLAYERREP_FINISHING);
    pFirst->Exit();
    std::unique_ptr<puppet> pSecond = NextPuppet();
    ASSERT_TRUE(pSecond);
    EXPECT_EQ(pSecond->m_sStart, StartLine(Entry("b.mp4"), VIDEOWINDOW_DEFAULT, false));
    EXPECT_EQ(NextCommand(*pSecond), PLAYERCMD_PAUSE);
}

TEST_F(playbacktest, NextWhileStoppedOnlyAdvances)
{
    SetPlaybackMode(PLAYMODE_STOP);
    PlaylistLoad(List({"a.mp4", "b.mp4", "c.mp4"}).c_str(), false);
    // With three entries the index goes 0, 1, 2, 0, 1, so the later play starts with b.mp4.
    SetPlaybackMode(PLAYMODE_NEXT);
    SetPlaybackMode(PLAYMODE_NEXT);
    SetPlaybackMode(PLAYMODE_NEXT);
    SetPlaybackMode(PLAYMODE_NEXT); // wraps round
    // Gives the service ample chance to start a player, which it must not do while stopped.
    for (int iPass = 0; iPass < 20; ++iPass) {
        Pass();
    }
    EXPECT_EQ(PlaybackView().uIndex, 1u);
    EXPECT_EQ(PlaybackView().uState, PLAYSTATE_START_NEXT);
    EXPECT_FALSE(PlaybackPlayer().HasProcess());
    SetPlaybackMode(PLAYMODE_PLAY);
    std::unique_ptr<puppet> pPup = NextPuppet();
    ASSERT_TRUE(pPup);
    EXPECT_EQ(pPup->m_sStart, StartLine(Entry("b.mp4"), VIDEOWINDOW_DEFAULT, false));
}

TEST_F(playbacktest, StopQuitsAndStartsNothingUntilTheModeChanges)
{
    std::unique_ptr<puppet> pPup = PlayingFirstOfTwo();
    ASSERT_TRUE(pPup);
    SetPlaybackMode(PLAYMODE_STOP);
    EXPECT_EQ(NextCommand(*pPup), PLAYERCMD_QUIT);
    pPup->Status(PLAYERREP_FINISHING);
    pPup->Exit();
    ASSERT_TRUE(PassUntil([] { return !PlaybackPlayer().HasProcess(); }, 2000));
    int fd = -1;
    // Here the time-out is the wanted result: for 200 ms no new player may connect.
    EXPECT_FALSE(PassUntil([&] { return (fd = sysman::LocalAccept(m_fdListen)) >= 0; }, 200));
    EXPECT_EQ(PlaybackView().uState, PLAYSTATE_START_NEXT);
    // Pause is enough to start the next entry; it does not have to be play.
    SetPlaybackMode(PLAYMODE_PAUSE);
    std::unique_ptr<puppet> pNext = NextPuppet();
    ASSERT_TRUE(pNext);
    EXPECT_EQ(pNext->m_sStart, StartLine(Entry("b.mp4"), VIDEOWINDOW_DEFAULT, false));
}

TEST_F(playbacktest, ASingleVideoIsRewoundOncePerNearEnd)
{
    // The rewind gap is measured on this clock, so the test can step over it without waiting for
    // real.
    fakeclock clock;
    PlaylistLoad(List({"only.mp4"}).c_str(), false);
    SetPlaybackMode(PLAYMODE_PLAY);
    std::unique_ptr<puppet> pPup = NextPuppet();
    ASSERT_TRUE(pPup);
    EXPECT_EQ(pPup->m_sStart, StartLine(Entry("only.mp4"), VIDEOWINDOW_DEFAULT, true));
    EXPECT_EQ(NextCommand(*pPup), PLAYERCMD_PLAY);
    Inject(*pPup, PLAYERREP_PLAYING, PLAYER_PLAYING);
    // The player reports near end on each of its passes until the rewind
    // takes; every pass here also sees the status stay at near end.
    for (int iReport = 0; iReport < 5; ++iReport) {
        // Sent with Status, not Inject, because the repeats do not change the status. Five reports
        // within the gap must give one rewind.
        pPup->Status(PLAYERREP_NEAR_END);
    }
    EXPECT_EQ(NextCommand(*pPup), PLAYERCMD_REWIND);
    EXPECT_EQ(NextCommand(*pPup, 100), 0);
    EXPECT_EQ(PlaybackPlayer().GetStatus(), PLAYER_NEAR_END);
    EXPECT_EQ(PlaybackView().uState, PLAYSTATE_PLAYING);
    // The next time round.
    clock.Advance(PLAYBACK_REWIND_GAP_MS);
    pPup->Status(PLAYERREP_NEAR_END);
    EXPECT_EQ(NextCommand(*pPup), PLAYERCMD_REWIND);
    EXPECT_FALSE(PlaybackPlayer().GetPid() == 0);
}

// Two ways to a quit command; both must end at the same kill deadline.
struct quitpath {
    const char* szName;
    bool bByPlaylist; // a stop-now playlist load, else a stop request
};

// Names the case (the bytes of a struct with padding are not all set).
void PrintTo(const quitpath& c, std::ostream* pOut)
{
    *pOut << c.szName;
}

class playbackdeadline : public playbacktest, public ::testing::WithParamInterface<quitpath>
{};

TEST_P(playbackdeadline, APlayerIgnoringQuitIsKilledOnTime)
{
    std::unique_ptr<puppet> pPup = PlayingFirstOfTwo();
    ASSERT_TRUE(pPup);
    // Written before the time is taken, so that the file work is not counted in the measured span.
    std::string sNewList = List({"new.mp4"});
    auto tQuit = std::chrono::steady_clock::now();
    if (GetParam().bByPlaylist) {
        ASSERT_TRUE(PlaylistLoad(sNewList.c_str(), true));
    } else {
        SetPlaybackMode(PLAYMODE_STOP);
    }
    // No cap of our own worth the name: the service's own timeouts must
    // bring the kill.
    const uint32_t uLongCap = 4000000;
    // The puppet forwards the quit but is not told to exit, so it runs on until it is killed.
    EXPECT_EQ(NextCommand(*pPup), PLAYERCMD_QUIT);
    ASSERT_TRUE(PassUntil([] { return !PlaybackPlayer().HasProcess(); }, 5000, uLongCap));
    auto uMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tQuit).count();
    EXPECT_GE(uMs, 1900);
    EXPECT_LE(uMs, 3000);
    // After a stop nothing may start, so only the playlist path has a next player to look at.
    if (GetParam().bByPlaylist) {
        std::unique_ptr<puppet> pNext = NextPuppet();
        ASSERT_TRUE(pNext);
        EXPECT_EQ(pNext->m_sStart, StartLine(Entry("new.mp4"), VIDEOWINDOW_DEFAULT, true));
    }
}

INSTANTIATE_TEST_SUITE_P(paths, playbackdeadline,
                         ::testing::Values(quitpath{"StopRequest", false}, quitpath{"StopNowPlaylist", true}),
                         [](const ::testing::TestParamInfo<quitpath>& info) { return std::string(info.param.szName); });

TEST_F(playbacktest, AKilledPlayerMovesOnToTheNextEntry)
{
    std::unique_ptr<puppet> pPup = PlayingFirstOfTwo();
    ASSERT_TRUE(pPup);
    // The player dies without a finishing byte, so the service has to notice the end by itself and
    // still keep the play mode.
    kill(PlaybackPlayer().GetPid(), SIGKILL);
    std::unique_ptr<puppet> pNext = NextPuppet();
    ASSERT_TRUE(pNext);
    EXPECT_EQ(pNext->m_sStart, StartLine(Entry("b.mp4"), VIDEOWINDOW_DEFAULT, false));
    EXPECT_EQ(NextCommand(*pNext), PLAYERCMD_PLAY);
}

TEST_F(playbacktest, APlaylistWithoutStopNowFollowsTheCurrentVideo)
{
    std::unique_ptr<puppet> pPup = PlayingFirstOfTwo();
    ASSERT_TRUE(pPup);
    ASSERT_TRUE(PlaylistLoad(List({"x.mp4", "y.mp4"}).c_str(), false));
    // For 100 ms the running video must be left alone, although its list has been replaced.
    EXPECT_EQ(NextCommand(*pPup, 100), 0);
    Inject(*pPup, PLAYERREP_ENDED, PLAYER_ENDED);
    EXPECT_EQ(NextCommand(*pPup), PLAYERCMD_QUIT);
    // No Exit follows: the finishing byte alone must let the next entry start while this puppet is
    // still running.
    pPup->Status(PLAYERREP_FINISHING);
    std::unique_ptr<puppet> pNext = NextPuppet();
    ASSERT_TRUE(pNext);
    EXPECT_EQ(pNext->m_sStart, StartLine(Entry("x.mp4"), VIDEOWINDOW_DEFAULT, false));
}

TEST_F(playbacktest, ARoundOfFailingEntriesWaitsBeforeTheNext)
{
    stderrcapture err;
    recordfile record;
    SetPlayerRecord(record.Path());
    // Swaps the puppet body for one that fails; the starts are then counted in the record file
    // instead of over the socket.
    ServiceInit(m_ws, FailingPlayer);
    SetPlaybackMode(PLAYMODE_PLAY);
    PlaylistLoad(List({"gone1.mp4", "gone2.mp4", "gone3.mp4"}).c_str(), false);
    // The service's own waits: it must neither spin nor stall.
    // Under Valgrind a forked player takes long to fail: a longer window,
    // still far below the hundreds of starts a spinning loop would make.
    const bool bSlow = TestUnderValgrind();
    // The condition never holds, so this runs the service for the whole window.
    PassUntil([] { return false; }, bSlow ? 6000 : 2500, 4000000);
    size_t uStarts = record.LinesWith("start").size();
    // A round is three starts, and rounds are about a second apart. In 2.5 seconds they begin near
    // 0, 1 and 2 seconds, at most 9 starts; in 6 seconds at most seven rounds, 21 starts. Fewer
    // than two rounds would mean a stall.
    EXPECT_GE(uStarts, 6u);
    EXPECT_LE(uStarts, bSlow ? 21u : 9u);
    std::string sErr = err.Text();
    const std::string sNote = "No video of the playlist could be played; trying again every second\n";
    EXPECT_NE(sErr.find(sNote), std::string::npos);
    EXPECT_EQ(sErr.find(sNote), sErr.rfind(sNote)); // once
    // A new list is tried at once, even when a player of the old list is
    // still ending: its end does not count against the new list.
    ASSERT_TRUE(PassUntil([] { return PlaybackView().uState == PLAYSTATE_PLAYING; }, 2000, 4000000));
    PlaylistLoad(List({"gone4.mp4"}).c_str(), false);
    const std::string sNew = StartLine(Entry("gone4.mp4"), VIDEOWINDOW_DEFAULT, true);
    // 500 ms is shorter than the one-second wait between rounds, so a new list held back by that
    // wait would fail here.
    EXPECT_TRUE(PassUntil(
        [&] {
            std::vector<std::string> vs = record.LinesWith("start");
            return std::find(vs.begin(), vs.end(), sNew) != vs.end();
        },
        500, 4000000));
}

} // namespace
