// The program itself with the stand-in board elements, driven by the main
// program's own video client.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "runtime/hostenv.h"
#include "services/sysmanmsg.h"
#include "services/videoclient.h"
#include "testutil.h"
#include "videotestenv.h"
#include "videotestutil.h"

using sysman::sysmanmsg;

namespace {

constexpr uint8_t MODE_PLAY = 1;
// Players under the emulator start and probe their files several times slower.
constexpr uint32_t SLOW = TEST_EMULATED ? 4 : 1;
constexpr uint8_t MODE_PAUSE = 2;

struct clientseen {
    int iConnects = 0;
    int iPlaylistAcks = 0;
};
// At file scope because the handlers below are lambdas without captures and can reach only static
// data. SetUp resets it for each test.
clientseen s_seen;

// The handlers run from the client's Poll, so the counts move only while a test is polling. A
// playlist message counts as acknowledged when its code is SYSMAN_DONE; other messages are
// ignored.
const videoclient::videohandlers HANDLERS = {
    [] { ++s_seen.iConnects; },
    [] {},
    [](const sysmanmsg& msg) {
        if (msg.m_uClass == videoclient::VIDEO_PLAYLIST && msg.m_uCode == sysman::SYSMAN_DONE) {
            ++s_seen.iPlaylistAcks;
        }
    },
};

class videoe2e : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The suffix has to be in the environment before Reload reads it, and both come before
        // Init and before a test starts the service, so that client and service use the same one.
        // A unique suffix keeps tests that run side by side apart.
        setenv("KELVRO_SOCKET_SUFFIX", UniqueSuffix().c_str(), 1);
        hostenv::Reload();
        s_seen = clientseen();
        videoclient::SetHandlers(&HANDLERS);
        videoclient::Init();
        m_sSink = m_dir.File("sink.txt");
    }
    void TearDown() override
    {
        videoclient::Close();
        videoclient::SetHandlers(nullptr);
        unsetenv("KELVRO_SOCKET_SUFFIX");
        hostenv::Reload();
    }
    // Polls the client as the main loop does until fnDone.
    template <typename F> bool PollUntil(F fnDone, unsigned uTimeoutMs)
    {
        // Poll runs before each check, because the connection state and the acknowledgement count
        // that the checks look at change while messages are handled. A plain wait would not see
        // them move.
        return WaitFor(
            [&] {
                videoclient::Poll();
                return fnDone();
            },
            ScaledMs(uTimeoutMs));
    }
    std::string Video(const std::string& sName, const std::string& sFixture)
    {
        // The copy gets its own name even when two videos share a fixture, so that the paths in
        // the service's log tell them apart.
        return m_dir.Write("ss/" + sName, ReadFileBytes(VideoFixture(sFixture)));
    }
    bool SendPlaylist(const std::string& sPath, bool bStopNow)
    {
        wstr sWide = wstr::FromUtf8(sPath.c_str());
        uint8_t uStop = bStopNow ? 1 : 0;
        sysmanmsg msg(videoclient::VIDEO_PLAYLIST, sysman::SYSMAN_REQUEST);
        msg.AddText(sWide.Str());
        msg.AddField(&uStop, 1);
        // Taken before the send, so that the wait needs one more acknowledgement than had arrived
        // by then. Without it, the second playlist of a test would pass on the answer to the
        // first.
        int iAcks = s_seen.iPlaylistAcks;
        return videoclient::Send(msg) && PollUntil([&] { return s_seen.iPlaylistAcks > iAcks; }, 3000);
    }
    bool SendMode(uint8_t uMode)
    {
        sysmanmsg mode(videoclient::VIDEO_MODE, sysman::SYSMAN_REQUEST);
        mode.AddField(&uMode, 1);
        // Does not wait for an answer: true means the message was sent, not that the service has
        // changed its mode.
        return videoclient::Send(mode);
    }
    // The paths the service started, in order.
    std::vector<std::string> Started()
    {
        std::vector<std::string> vs;
        const std::string sTag = "Starting video ";
        std::string sErr = m_service.Stderr();
        // Each search resumes at the line feed that ended the last path. If the log's last line
        // has no line feed yet, uEnd is npos: substr then takes the rest of the text, and the
        // search from npos finds nothing and ends the loop.
        for (size_t uPos = 0; (uPos = sErr.find(sTag, uPos)) != std::string::npos;) {
            size_t uEnd = sErr.find('\n', uPos);
            vs.push_back(sErr.substr(uPos + sTag.size(), uEnd - uPos - sTag.size()));
            uPos = uEnd;
        }
        return vs;
    }

    // The service started with the list, playing.
    void StartWithList(const std::string& sList)
    {
        ASSERT_TRUE(m_service.Exec(KELVROVIDEO_PATH, {std::string(SINK_REPORT_ENV) + "=" + m_sSink}));
        ASSERT_TRUE(PollUntil([] { return videoclient::IsConnected(); }, 3000));
        // The mode goes out before the list, so the service is already set to play when the
        // entries arrive.
        ASSERT_TRUE(SendMode(MODE_PLAY));
        ASSERT_TRUE(SendPlaylist(sList, false));
    }

    // Declared before m_service and so destroyed after it: the folder with the videos and the sink
    // report outlasts the object that holds the service.
    tempdir m_dir;
    std::string m_sSink;
    servicechild m_service;
};

TEST_F(videoe2e, AFifoEntryIsRefusedAndTheNextEntryPlays)
{
    std::string sVideo = Video("real.mp4", "h264.mp4");
    std::string sFifo = m_dir.File("ss/pipe.mp4");
    ASSERT_EQ(mkfifo(sFifo.c_str(), 0600), 0);
    std::string sList = m_dir.Write("ss/list.txt", "pipe.mp4\nreal.mp4\n");
    StartWithList(sList);
    // The start of an entry is logged before its player opens it, so the refused FIFO appears in
    // the list as well and the real video is the second start.
    ASSERT_TRUE(PollUntil([&] { return Started().size() >= 2; }, 3000 * SLOW)) << m_service.Stderr();
    EXPECT_EQ(Started()[0], sFifo);
    EXPECT_EQ(Started()[1], sVideo);
    EXPECT_TRUE(PollUntil([&] { return ReadSinkReport(m_sSink)["frames"] > 0; }, 5000 * SLOW)) << m_service.Stderr();
    // Lets a player that waits in the open go, should one.
    int fdWriter = open(sFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // A non-blocking open for writing fails on a FIFO that nobody is reading, so a negative result
    // means that no player was waiting there.
    if (fdWriter >= 0) {
        close(fdWriter);
    }
}

TEST_F(videoe2e, AnOverLongLineIsSkippedWithOneShortLogLine)
{
    // The line is 4194304 bytes long and the whole log must stay under 65536, so the size check
    // fails if the line is copied into the log even once.
    constexpr size_t LONG_LINE_BYTES = 4u << 20;
    constexpr size_t LOG_BOUND_BYTES = 64u << 10;
    std::string sOne = Video("one.mp4", "h264.mp4");
    std::string sTwo = Video("two.mp4", "h264.mp4");
    std::string sLong(LONG_LINE_BYTES, 'x');
    std::string sList = m_dir.Write("ss/list.txt", "one.mp4\n" + sLong + ".mp4\ntwo.mp4\n");
    StartWithList(sList);
    // The third start needs the list to wrap round, which shows that the long line neither became
    // an entry nor ended the list. Failure output is cut to 2000 characters, as the log could hold
    // the long line.
    ASSERT_TRUE(PollUntil([&] { return Started().size() >= 3; }, 20000 * SLOW)) << m_service.Stderr().substr(0, 2000);
    std::vector<std::string> vsStarted = Started();
    EXPECT_EQ(vsStarted[0], sOne);
    EXPECT_EQ(vsStarted[1], sTwo);
    EXPECT_EQ(vsStarted[2], sOne);
    std::string sErr = m_service.Stderr();
    EXPECT_LT(sErr.size(), LOG_BOUND_BYTES);
    size_t uFirst = sErr.find("over-long");
    EXPECT_NE(uFirst, std::string::npos) << sErr.substr(0, 2000);
    EXPECT_EQ(sErr.find("over-long", uFirst + 1), std::string::npos);
}

TEST_F(videoe2e, PlaysRoundRobinMovesOnFromAKilledPlayerThenLoopsASingleVideo)
{
    std::string sOne = Video("one.mp4", "h264.mp4");
    std::string sTwo = Video("two.mp4", "h264-aac.mp4");
    std::string sLoop = Video("loop.mp4", "h264.mp4");
    std::string sList = m_dir.Write("ss/list.txt", ":daypart 0:00 23:59\none.mp4\ntwo.mp4\n");
    std::string sSingle = m_dir.Write("ss/list2.txt", "loop.mp4\n");
    ASSERT_TRUE(m_service.Exec(KELVROVIDEO_PATH, {std::string(SINK_REPORT_ENV) + "=" + m_sSink}));
    ASSERT_TRUE(PollUntil([] { return videoclient::IsConnected(); }, 3000));

    sysmanmsg window(videoclient::VIDEO_WINDOW, sysman::SYSMAN_REQUEST);
    // Width, height, left and top. The sink check further down expects blocks of eight: 100 grows
    // to 104 and left moves back by half the growth, 3 - 2 = 1; 60 grows to 64 and top becomes 4 -
    // 2 = 2.
    uint32_t auValue[4] = {100, 60, 3, 4}; // little-endian on this host
    for (uint32_t& u : auValue) {
        window.AddField(&u, 4);
    }
    ASSERT_TRUE(videoclient::Send(window));
    ASSERT_TRUE(SendMode(MODE_PLAY));
    ASSERT_TRUE(SendPlaylist(sList, false));

    // Round robin: one, two, one again, each in its own player.
    ASSERT_TRUE(PollUntil([&] { return Started().size() >= 3; }, 20000)) << m_service.Stderr();
    std::vector<std::string> vsStarted = Started();
    EXPECT_EQ(vsStarted[0], sOne);
    EXPECT_EQ(vsStarted[1], sTwo);
    EXPECT_EQ(vsStarted[2], sOne);
    std::map<std::string, long> mSink = ReadSinkReport(m_sSink);
    EXPECT_EQ(mSink["disp-width"], 104);
    EXPECT_EQ(mSink["disp-height"], 64);
    EXPECT_EQ(mSink["axis-left"], 1);
    EXPECT_EQ(mSink["axis-top"], 2);

    // Paused, a video holds; killing its player from outside moves on to
    // the next entry at once.
    ASSERT_TRUE(SendMode(MODE_PAUSE));
    // The pause may arrive while one video is giving way to the next, so the test waits until two
    // looks 1.5 seconds apart find the same number of starts. With 3 starts the first look
    // compares 3 with 0 and sleeps; the second compares 3 with 3 and is done.
    size_t uHeld = 0;
    ASSERT_TRUE(PollUntil(
        [&] {
            size_t uNow = Started().size();
            bool bSteady = uNow == uHeld;
            uHeld = uNow;
            if (!bSteady) {
                usleep(1500 * 1000); // longer than a video
            }
            return bSteady;
        },
        20000));
    std::vector<pid_t> vPlayers = ChildrenOf(m_service.Pid());
    ASSERT_EQ(vPlayers.size(), 1u);
    kill(vPlayers[0], SIGKILL);
    ASSERT_TRUE(PollUntil([&] { return Started().size() > uHeld; }, 2000 * SLOW)) << m_service.Stderr();
    vsStarted = Started();
    // uHeld is a count, so it is also the index of the first new start, and uHeld - 1 is the video
    // whose player was killed. With 3 held, entry 2 was one.mp4 and entry 3 must be two.mp4.
    EXPECT_EQ(vsStarted[uHeld], vsStarted[uHeld - 1] == sOne ? sTwo : sOne);
    // A stop signal to the player itself ends it too (the service holds
    // those signals outside its wait, and the player inherits that).
    ASSERT_TRUE(PollUntil([&] { return ChildrenOf(m_service.Pid()).size() == 1; }, 2000 * SLOW));
    size_t uBefore = Started().size();
    usleep(300 * 1000); // let it settle paused
    // Read again, because the process killed above has been replaced by a new one with another id.
    vPlayers = ChildrenOf(m_service.Pid());
    ASSERT_EQ(vPlayers.size(), 1u);
    kill(vPlayers[0], SIGTERM);
    ASSERT_TRUE(PollUntil([&] { return Started().size() > uBefore; }, 3000 * SLOW)) << m_service.Stderr();
    ASSERT_TRUE(SendMode(MODE_PLAY));

    // A single video loops in the one player: more frames than the file
    // holds (25), and no new start.
    ASSERT_TRUE(SendPlaylist(sSingle, true));
    ASSERT_TRUE(PollUntil([&] { return Started().back() == sLoop; }, 5000 * SLOW)) << m_service.Stderr();
    // Taken once the looping video has started. At 25 frames a pass, more than 60 frames need at
    // least three passes, and the unchanged count then shows that they came from one player.
    size_t uStarts = Started().size();
    EXPECT_TRUE(PollUntil([&] { return ReadSinkReport(m_sSink)["frames"] > 60; }, 15000))
        << ReadSinkReport(m_sSink)["frames"] << "\n"
        << m_service.Stderr();
    EXPECT_EQ(Started().size(), uStarts);

    // A stop during the video: a clean exit, and the player goes with it.
    vPlayers = ChildrenOf(m_service.Pid());
    ASSERT_EQ(vPlayers.size(), 1u);
    m_service.Signal(SIGTERM);
    int iStatus = m_service.Wait(ScaledMs(5000));
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus;
    // Signal 0 sends nothing and just asks whether the process exists. The id was noted before the
    // stop, as the service can no longer be asked for its children afterwards.
    EXPECT_NE(kill(vPlayers[0], 0), 0);
}

} // namespace
