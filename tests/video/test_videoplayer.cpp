/*
 * Runs the videoplayer inside the test process on small fixture files and watches it from three
 * sides: the state it reports, the log file it writes to and the report left by the sink. The
 * fixture creates these for each test. Most tests open a video, ask for play, poll for a state,
 * then quit and wait until the player is done before they read final counts. Open returns while
 * the pipeline is still being built on another thread, so failures inside the file show up later
 * as an ended state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gst/gst.h>

#include "testutil.h"
#include "video/videoplayer.h"
#include "videotestenv.h"

namespace {

constexpr unsigned PLAY_BOUND_MS = 5000;
constexpr long MIN_FRAMES = 20; // of the 25 in the one-second fixture
// Less than the fixture's full second, because the clock starts at the first poll that sees the
// playing state, which can be a little after playback began.
constexpr unsigned MIN_PLAY_MS = 800;
constexpr const char* H264_LINKED = " Link succeeded (type 'video/x-h264')";

size_t CountOf(const std::string& sText, const std::string& sPart)
{
    size_t uCount = 0;
    // Moves on by one character, so overlapping matches count too. The tests use the number to
    // show that a message came exactly once per video.
    for (size_t uPos = sText.find(sPart); uPos != std::string::npos; uPos = sText.find(sPart, uPos + 1)) {
        ++uCount;
    }
    return uCount;
}

// Both sides are multiples of eight and there is no rotation, so the sink gets this window
// unchanged.
const videowindow WINDOW_SMALL = {64, 64, 0, 0, 0};

class VideoPlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_sReport = m_dir.File("sink.txt");
        // Set before the player exists, so that a sink created later finds the report's path in
        // the environment.
        setenv(SINK_REPORT_ENV, m_sReport.c_str(), 1);
        m_sLog = m_dir.File("player.log");
        m_pLog = fopen(m_sLog.c_str(), "w");
        ASSERT_NE(nullptr, m_pLog);
        m_pPlayer = std::make_unique<videoplayer>(m_pLog);
        m_pPlayer->SetCheckTimeoutMs(ScaledMs(videoplayer::CHECK_TIMEOUT_MS));
    }

    void TearDown() override
    {
        // The order matters: the player writes to m_pLog from its own thread, so it has to be done
        // and destroyed before the log is closed. Quit is also called on a player that has no
        // video, which counts as done.
        m_pPlayer->Quit();
        EXPECT_TRUE(WaitDone());
        m_pPlayer.reset();
        fclose(m_pLog);
        unsetenv(SINK_REPORT_ENV);
    }

    bool WaitDone()
    {
        return WaitFor([&] { return m_pPlayer->IsDone(); }, ScaledMs(PLAY_BOUND_MS));
    }

    // Waits for a state, noting whether playing was seen on the way; an
    // ended video ends the wait at once.
    testing::AssertionResult WaitState(uint32_t uState, unsigned uMs = PLAY_BOUND_MS)
    {
        // Polls rather than waits for an event, so a state that comes and goes between two polls
        // is missed. The returned result carries the last state and the log, which lets the
        // calling check print both.
        uint32_t uNow = VIDEOSTATE_NULL;
        WaitFor(
            [&] {
                uNow = m_pPlayer->GetState();
                // The flag stays set once playing was seen, and the time is that of the first
                // sighting. A test that plays several videos has to clear the flag before each
                // one, or the old time stays.
                if (uNow == VIDEOSTATE_PLAYING && !m_bSawPlaying) {
                    m_bSawPlaying = true;
                    m_tPlaying = std::chrono::steady_clock::now();
                }
                // Ended is final for a video, so waiting longer for another state would just use
                // up the timeout. When ended is the wanted state, this is the success case as
                // well.
                return uNow == uState || uNow == VIDEOSTATE_ENDED;
            },
            ScaledMs(uMs));
        if (uNow == uState) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "state " << uNow << " instead of " << uState << ", log:\n" << Log();
    }

    std::string Log()
    {
        // The file is read back through its path, which does not see what is still in the stream's
        // buffer.
        fflush(m_pLog);
        return ReadFileBytes(m_sLog);
    }

    // Between videos, while no pipeline thread writes.
    void ClearLog()
    {
        // Flushing first keeps old buffered text from landing in the emptied file. The rewind is
        // needed too: truncating leaves the stream's position where it was, and the next write
        // would leave a gap of zero bytes before it.
        fflush(m_pLog);
        ASSERT_EQ(0, ftruncate(fileno(m_pLog), 0));
        rewind(m_pLog);
    }

    // Reads the report afresh on each call. A report without the entry gives 0, because looking up
    // a missing key in a map creates it with zero.
    long Frames() { return ReadSinkReport(m_sReport)["frames"]; }

    tempdir m_dir;
    std::string m_sReport;
    std::string m_sLog;
    FILE* m_pLog = nullptr;
    std::unique_ptr<videoplayer> m_pPlayer;
    bool m_bSawPlaying = false;
    std::chrono::steady_clock::time_point m_tPlaying;
};

} // namespace

TEST_F(VideoPlayerTest, WithoutAVideoThereIsNothingToDo)
{
    EXPECT_EQ(VIDEOSTATE_NULL, m_pPlayer->GetState());
    EXPECT_TRUE(m_pPlayer->IsDone());
    EXPECT_FALSE(m_pPlayer->IsNearEnd());
    m_pPlayer->Play();
    m_pPlayer->Pause();
    m_pPlayer->Rewind();
    EXPECT_EQ(VIDEOSTATE_NULL, m_pPlayer->GetState());
}

TEST_F(VideoPlayerTest, MissingOrEmptyPathFailsAtOnce)
{
    // An empty or null path is refused without a log line, while a path that cannot be opened logs
    // one. The exact comparisons below depend on this order.
    EXPECT_FALSE(m_pPlayer->Open("", WINDOW_SMALL, false));
    EXPECT_FALSE(m_pPlayer->Open(nullptr, WINDOW_SMALL, false));
    EXPECT_EQ("", Log());
    EXPECT_FALSE(m_pPlayer->Open(m_dir.File("absent.mp4").c_str(), WINDOW_SMALL, false));
    EXPECT_EQ("Couldn't open the video\n", Log());
    // Only a plain file: a folder is refused before the media framework
    // sees it, and a FIFO without a writer does not hold the open.
    std::string sFifo = m_dir.File("pipe.mp4");
    ASSERT_EQ(0, mkfifo(sFifo.c_str(), 0600));
    for (const std::string& sPath : {VideoFixture(""), sFifo}) {
        ClearLog();
        EXPECT_FALSE(m_pPlayer->Open(sPath.c_str(), WINDOW_SMALL, false)) << sPath;
        EXPECT_EQ("Couldn't open the video\n", Log()) << sPath;
    }
    EXPECT_TRUE(m_pPlayer->IsDone());
    // A refused Open leaves the state as it was, at null. A file that opens but cannot be played
    // goes to ended instead.
    EXPECT_EQ(VIDEOSTATE_NULL, m_pPlayer->GetState());
}

TEST_F(VideoPlayerTest, PlaysH264FilesToTheEnd)
{
    struct row {
        const char* szFixture;
        const char* szCopyAs; // played under this name from the temp folder
        bool bAudio;
    };
    // The last row copies the video to a name with a space, percent, hash, question mark and a
    // non-ASCII letter. Several of these have a meaning in a URI, so the row fails if the path is
    // treated as one without escaping.
    const row aRows[] = {
        {"h264.mp4", nullptr, false},
        {"h264-aac.mp4", nullptr, true},
        {"h264.mp4", "clip 100%#1?\xc3\xbc.mp4", false},
    };
    for (const row& r : aRows) {
        SCOPED_TRACE(r.szCopyAs ? r.szCopyAs : r.szFixture);
        std::string sPath = VideoFixture(r.szFixture);
        if (r.szCopyAs) {
            sPath = m_dir.Write(r.szCopyAs, ReadFileBytes(sPath));
        }
        m_bSawPlaying = false;
        ClearLog();
        ASSERT_TRUE(m_pPlayer->Open(sPath.c_str(), WINDOW_SMALL, false));
        m_pPlayer->Play(); // before the thread has built the pipeline
        EXPECT_TRUE(WaitState(VIDEOSTATE_ENDED));
        EXPECT_TRUE(m_bSawPlaying);
        // The sink shows each frame at its time: the second takes a second.
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_tPlaying)
                      .count(),
                  MIN_PLAY_MS);
        // The service quits an ended video.
        m_pPlayer->Quit();
        ASSERT_TRUE(WaitDone());
        // Read after the player is done, when the sink has no more frames to count.
        EXPECT_GE(Frames(), MIN_FRAMES);
        std::string sLog = Log();
        EXPECT_EQ(1u, CountOf(sLog, H264_LINKED)) << sLog;
        EXPECT_EQ(1u, CountOf(sLog, "End of Stream \n")) << sLog;
        EXPECT_NE(std::string::npos, sLog.find("from PAUSED to PLAYING")) << sLog;
        // The audio track is left unlinked, without a message of its own.
        EXPECT_EQ(r.bAudio, sLog.find("Received new pad 'audio_0'") != std::string::npos) << sLog;
        EXPECT_EQ(std::string::npos, sLog.find("link failed")) << sLog;
    }
}

TEST_F(VideoPlayerTest, SinkGetsTheWindowInBlocksOfEight)
{
    struct row {
        videowindow window;
        long lWidth, lHeight, lLeft, lTop, lRotate;
    };
    // Each size is rounded up to a multiple of eight and the corner moves back by half the growth,
    // rounded down. 1021 grows by 3 to 1024, so left goes from 3 to 2; 57 grows by 7 to 64, so top
    // goes from 20 to 17. Rotations 1, 2 and 3 are quarter turns, and 7 counts as none.
    const row aRows[] = {
        {{100, 100, 0, 0, 1}, 104, 104, -2, -2, 90},
        {{1021, 768, 3, 0, 0}, 1024, 768, 2, 0, 0},
        // The screensaver's full-screen window is already aligned.
        {{10000, 10000, 0, 0, 1}, 10000, 10000, 0, 0, 90},
        {{64, 57, 10, 20, 2}, 64, 64, 10, 17, 180},
        {{1, 8, 0, 0, 3}, 8, 8, -3, 0, 270},
        {{8, 8, -5, -5, 7}, 8, 8, -5, -5, 0},
    };
    for (const row& r : aRows) {
        SCOPED_TRACE(testing::Message() << r.window.iWidth << "x" << r.window.iHeight << " rot " << r.window.iRotation);
        // Removes the report of the row before, whose values could otherwise be taken for this
        // one's.
        unlink(m_sReport.c_str());
        ASSERT_TRUE(m_pPlayer->Open(VideoFixture("h264.mp4").c_str(), r.window, false));
        // The sink has its window by the time the pipeline is paused, so no frame needs to be
        // played.
        ASSERT_TRUE(WaitState(VIDEOSTATE_PAUSED));
        std::map<std::string, long> mSink = ReadSinkReport(m_sReport);
        EXPECT_EQ(r.lWidth, mSink["disp-width"]);
        EXPECT_EQ(r.lHeight, mSink["disp-height"]);
        EXPECT_EQ(r.lLeft, mSink["axis-left"]);
        EXPECT_EQ(r.lTop, mSink["axis-top"]);
        EXPECT_EQ(r.lRotate, mSink["rotate"]);
        m_pPlayer->Quit();
        ASSERT_TRUE(WaitDone());
    }
}

TEST(VideoSinkWindow, SizesAtTheEndOfTheRangeDoNotOverflow)
{
    struct row {
        videowindow window;
        videosinkwindow expect;
    };
    // INT32_MAX cannot be rounded up to a multiple of eight and stays as it is. 7 grows by 1, half
    // of which is 0, so the corner stays at INT32_MIN. -3 rounds up to 0, a growth of 3, so left
    // becomes -1; rotation -1 counts as none.
    const row aRows[] = {
        {{INT32_MAX, 16, 0, 0, 0}, {INT32_MAX, 16, 0, 0, 0}},
        {{7, 7, INT32_MIN, INT32_MIN, 0}, {8, 8, INT32_MIN, INT32_MIN, 0}},
        {{-3, 0, 0, 0, -1}, {0, 0, -1, 0, 0}},
    };
    for (const row& r : aRows) {
        videosinkwindow sink = VideoSinkWindow(r.window);
        EXPECT_EQ(r.expect.iDispWidth, sink.iDispWidth);
        EXPECT_EQ(r.expect.iDispHeight, sink.iDispHeight);
        EXPECT_EQ(r.expect.iAxisLeft, sink.iAxisLeft);
        EXPECT_EQ(r.expect.iAxisTop, sink.iAxisTop);
        EXPECT_EQ(r.expect.iRotate, sink.iRotate);
    }
}

TEST_F(VideoPlayerTest, PausesAndResumes)
{
    ASSERT_TRUE(m_pPlayer->Open(VideoFixture("h264.mp4").c_str(), WINDOW_SMALL, false));
    ASSERT_TRUE(WaitState(VIDEOSTATE_PAUSED)); // no play asked: it waits paused
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(VIDEOSTATE_PAUSED, m_pPlayer->GetState());
    // The picture prepared for the paused state is not counted as shown, so the count starts at
    // zero.
    EXPECT_EQ(0, Frames());
    EXPECT_FALSE(m_pPlayer->IsNearEnd());

    m_pPlayer->Play();
    ASSERT_TRUE(WaitState(VIDEOSTATE_PLAYING));
    // Waits for a few frames, so that the pause falls inside running playback and not at its
    // start.
    ASSERT_TRUE(WaitFor([&] { return Frames() >= 3; }, ScaledMs(PLAY_BOUND_MS)));
    m_pPlayer->Pause();
    ASSERT_TRUE(WaitState(VIDEOSTATE_PAUSED));
    long lAtPause = Frames();
    // At 25 frames a second about seven more would appear in this time if the pause did not hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(lAtPause, Frames());
    // Proves that the pause came before the end; a finished video would also show a steady count.
    EXPECT_LT(lAtPause, MIN_FRAMES);

    m_pPlayer->Play();
    EXPECT_TRUE(WaitState(VIDEOSTATE_ENDED));
    m_pPlayer->Quit();
    ASSERT_TRUE(WaitDone());
    EXPECT_GE(Frames(), MIN_FRAMES);
}

TEST_F(VideoPlayerTest, SingleVideoLoopsThroughRewindsAndEndsWithoutOne)
{
    // The final count of 40 fits two rewinds: each rewound pass shows at least about 12 of its 25
    // frames, and the last pass shows them all, about 50 together.
    constexpr int LOOPS = 2;
    ASSERT_TRUE(m_pPlayer->Open(VideoFixture("h264.mp4").c_str(), WINDOW_SMALL, true));
    m_pPlayer->Play();
    ASSERT_TRUE(WaitState(VIDEOSTATE_PLAYING));
    int iRewinds = 0;
    bool bWasNear = false;
    // The service's part: rewind each time less than half a second is left.
    bool bLooped = WaitFor(
        [&] {
            bool bNear = m_pPlayer->IsNearEnd();
            // Acts on the change from far to near, as the end stays near for several polls. Seen
            // as false, true, true, false, true, it rewinds twice and not three times.
            if (bNear && !bWasNear) {
                m_pPlayer->Rewind();
                ++iRewinds;
            }
            bWasNear = bNear;
            // Ended also stops the wait, so bLooped alone does not prove the loops; the count of
            // rewinds below does.
            return iRewinds == LOOPS || m_pPlayer->GetState() == VIDEOSTATE_ENDED;
        },
        ScaledMs(LOOPS * PLAY_BOUND_MS));
    ASSERT_TRUE(bLooped);
    EXPECT_EQ(LOOPS, iRewinds);
    // A rewind may briefly pause the pipeline while it prerolls again.
    EXPECT_NE(VIDEOSTATE_ENDED, m_pPlayer->GetState());
    // Then no rewind comes (the playlist changed): the segment's end ends it.
    EXPECT_TRUE(WaitState(VIDEOSTATE_ENDED));
    std::string sLog = Log();
    // A video opened for looping plays as a segment, and its end is logged as such. The end of the
    // stream is the message of a video opened without looping.
    EXPECT_NE(std::string::npos, sLog.find("End of Segment \n")) << sLog;
    EXPECT_EQ(std::string::npos, sLog.find("End of Stream")) << sLog;
    m_pPlayer->Quit();
    ASSERT_TRUE(WaitDone());
    // More than one pass was shown (each rewound one cut short by its last
    // half second).
    EXPECT_GE(Frames(), 2 * MIN_FRAMES);
}

TEST_F(VideoPlayerTest, RefusesFilesWithoutAnH264Stream)
{
    struct row {
        const char* szFixture;
        const char* szLogged;
    };
    const row aRows[] = {
        {"mpeg4.mp4", "is not H.264"},
        {"truncated.mp4", "could not be read"},
        {"notmedia.mp4", "could not be read"},
    };
    for (const row& r : aRows) {
        SCOPED_TRACE(r.szFixture);
        unlink(m_sReport.c_str());
        m_bSawPlaying = false;
        ClearLog();
        // The type of the file is printed to standard output, while the reason for the refusal
        // goes to the player's log, so both are captured.
        stdoutcapture out;
        // Open succeeds because these are plain files; what is inside them is checked afterwards
        // on the player's thread.
        ASSERT_TRUE(m_pPlayer->Open(VideoFixture(r.szFixture).c_str(), WINDOW_SMALL, false));
        m_pPlayer->Play();
        EXPECT_TRUE(WaitState(VIDEOSTATE_ENDED));
        // No Quit comes first: a refused video has to finish by itself.
        ASSERT_TRUE(WaitDone());
        EXPECT_FALSE(m_bSawPlaying);
        EXPECT_FALSE(FileExists(m_sReport)); // the sink never started
        EXPECT_NE(std::string::npos, Log().find(r.szLogged)) << Log();
        std::string sOut = out.Take();
        if (std::string(r.szFixture) == "mpeg4.mp4") {
            EXPECT_NE(std::string::npos, sOut.find("file caps are video/mpeg")) << sOut;
        }
    }
}

TEST_F(VideoPlayerTest, QuitRightAfterOpenIsNotLost)
{
    // At once, while the file is checked, and about when the loop starts.
    const unsigned auDelayMs[] = {0, 1, 5, 20, 60, 150};
    for (unsigned uDelay : auDelayMs) {
        SCOPED_TRACE(uDelay);
        ASSERT_TRUE(m_pPlayer->Open(VideoFixture("h264.mp4").c_str(), WINDOW_SMALL, false));
        m_pPlayer->Play();
        std::this_thread::sleep_for(std::chrono::milliseconds(uDelay));
        m_pPlayer->Quit();
        EXPECT_TRUE(WaitDone());
        // The state stays ended after the player is done; it does not go back to null as if no
        // video had been opened.
        EXPECT_EQ(VIDEOSTATE_ENDED, m_pPlayer->GetState());
    }
}

TEST_F(VideoPlayerTest, OpeningAnotherVideoEndsThePlayingOne)
{
    ASSERT_TRUE(m_pPlayer->Open(VideoFixture("h264-aac.mp4").c_str(), WINDOW_SMALL, false));
    m_pPlayer->Play();
    ASSERT_TRUE(WaitState(VIDEOSTATE_PLAYING));
    // No Quit before this call: Open itself has to stop the running video and then start afresh.
    // The earlier Play does not carry over, so the new video needs its own.
    ASSERT_TRUE(m_pPlayer->Open(VideoFixture("h264.mp4").c_str(), WINDOW_SMALL, false));
    EXPECT_NE(VIDEOSTATE_PLAYING, m_pPlayer->GetState()); // the new one's state
    m_pPlayer->Play();
    EXPECT_TRUE(WaitState(VIDEOSTATE_ENDED));
    m_pPlayer->Quit();
    ASSERT_TRUE(WaitDone());
    std::string sLog = Log();
    // Both videos were linked, but the log holds one end of stream, that of the second.
    EXPECT_EQ(2u, CountOf(sLog, H264_LINKED)) << sLog;
    // The first was stopped before its end.
    EXPECT_EQ(1u, CountOf(sLog, "End of Stream \n")) << sLog;
    EXPECT_GE(Frames(), MIN_FRAMES);
}

TEST_F(VideoPlayerTest, MissingBoardElementEndsTheVideo)
{
    // The decoder's factory leaves the registry for the length of the test.
    GstRegistry* pRegistry = gst_registry_get();
    // The lookup returns a reference of its own, which keeps the factory alive while it is out of
    // the registry and lets it be added again at the end.
    GstPluginFeature* pDecoder = gst_registry_lookup_feature(pRegistry, "vpudec");
    ASSERT_NE(nullptr, pDecoder);
    gst_registry_remove_feature(pRegistry, pDecoder);

    m_bSawPlaying = false;
    // Still true, because the elements are created later on the player's thread, where the missing
    // one ends the video.
    ASSERT_TRUE(m_pPlayer->Open(VideoFixture("h264.mp4").c_str(), WINDOW_SMALL, false));
    m_pPlayer->Play();
    EXPECT_TRUE(WaitState(VIDEOSTATE_ENDED));
    EXPECT_TRUE(WaitDone());
    EXPECT_FALSE(m_bSawPlaying);
    EXPECT_EQ("Pipeline elements could not be created.\n", Log());

    // The registry belongs to the whole process, so later tests need the decoder back. It returns
    // after the player is done, and the registry takes its own reference before this one is
    // released.
    gst_registry_add_feature(pRegistry, pDecoder);
    gst_object_unref(pDecoder);
}
