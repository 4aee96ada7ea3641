/*
 * Tests the Linux touch reader by writing input_event records into a FIFO that takes the place of
 * the event device. The fixture opens the writer, points touch slot 0 at the FIFO and polls; from
 * then on a test sends records, polls, and compares the press state and the calibrated position.
 * Slot 0 outlives a single test, so the fixture closes it and resets its screen size afterwards.
 * The matrix and byte-feeding tests work on a local linuxtouch instead and need neither FIFO nor
 * poll.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "linux/linuxtouch.h"
#include "services/wakeset.h"
#include "testutil.h"
#include "wakeprobe.h"

namespace {

// The part of an input_event that the tests choose; Records adds the time stamp, left at zero.
struct rawevent {
    uint16_t uType;
    uint16_t uCode;
    int32_t iValue;
};

// Ends a group of changes. The reader publishes position and press together when this arrives, so
// a group sent without it stays invisible.
const rawevent SYN = {EV_SYN, SYN_REPORT, 0};

rawevent AbsX(int32_t iValue)
{
    return {EV_ABS, ABS_X, iValue};
}
rawevent AbsY(int32_t iValue)
{
    return {EV_ABS, ABS_Y, iValue};
}
rawevent Press(bool bDown)
{
    return {EV_KEY, BTN_TOUCH, bDown ? 1 : 0};
}

// A FIFO standing for the event device, with a writer that stays open.
class touchfifo
{
public:
    touchfifo() : m_sPath(m_dir.File("event0")) { mkfifo(m_sPath.c_str(), 0600); }
    ~touchfifo() { CloseWriter(); }

    const std::string& Path() const { return m_sPath; }
    // Read-write, so it opens without a reader and the poll's reader never
    // sees a FIFO without a writer (which reads as end of file).
    bool OpenWriter()
    {
        // Non-blocking, so a write to a full FIFO fails at once instead of hanging the test.
        m_fdWrite = open(m_sPath.c_str(), O_RDWR | O_NONBLOCK);
        return m_fdWrite >= 0;
    }
    void CloseWriter()
    {
        if (m_fdWrite >= 0) {
            close(m_fdWrite);
            // Marks the writer as closed, so the destructor does not close the same descriptor
            // again after a test has already done so.
            m_fdWrite = -1;
        }
    }
    void Send(const std::vector<rawevent>& vEvents) { SendBytes(Records(vEvents)); }
    void SendBytes(const std::string& sBytes)
    {
        // A short write would cut a record, so it counts as a failure. ASSERT_EQ leaves just this
        // function; the calling test runs on.
        ASSERT_EQ(write(m_fdWrite, sBytes.data(), sBytes.size()), static_cast<ssize_t>(sBytes.size()));
    }
    static std::string Records(const std::vector<rawevent>& vEvents)
    {
        std::vector<struct input_event> vRecords;
        for (const rawevent& ev : vEvents) {
            struct input_event rec = {};
            rec.type = ev.uType;
            rec.code = ev.uCode;
            rec.value = ev.iValue;
            vRecords.push_back(rec);
        }
        // The length is passed explicitly because the records are full of zero bytes, which would
        // end a C string.
        return std::string(reinterpret_cast<const char*>(vRecords.data()),
                           vRecords.size() * sizeof(struct input_event));
    }

private:
    // Must stay declared before m_sPath: members are initialised in declaration order, and the
    // path is built from this folder.
    tempdir m_dir;
    std::string m_sPath;
    int m_fdWrite = -1;
};

class Touch : public ::testing::Test
{
protected:
    // TouchClose clears the touch but leaves the device open until the next poll, hence the poll
    // after it. This runs before m_fifo is destroyed, so the reader is gone before the FIFO is.
    // The fixed screen size keeps one test's resolution from leaking into the next.
    void TearDown() override
    {
        TouchClose(0);
        TouchPoll();
        TouchSetScreenSize(0, 100, 100);
    }
    // Opens the FIFO through the poll and connects the writer.
    void Connect(int32_t iRot, int32_t iXMin, int32_t iXMax, int32_t iYMin, int32_t iYMax)
    {
        // The writer comes first: a reader polling a FIFO without one would see end of file and
        // report an error.
        ASSERT_TRUE(m_fifo.OpenWriter());
        TouchOpen(0, wstr::FromUtf8(m_fifo.Path().c_str()), iRot, iXMin, iXMax, iYMin, iYMax);
        TouchPoll();
        ASSERT_TRUE(GetTouchSource(0)->IsOpen());
    }
    // Polls once, then reads the published state. The coordinates are filled in even when the
    // result is false: after a release they still hold the last position.
    bool State(int32_t& iX, int32_t& iY)
    {
        TouchPoll();
        return GetTouchSource(0)->GetState(iX, iY);
    }

    touchfifo m_fifo;
};

} // namespace

TEST(TouchRecord, NativeEventSize)
{
    // 16 bytes on the 32-bit board, 24 on a 64-bit host: never a fixed count.
    EXPECT_EQ(sizeof(struct input_event), sizeof(struct timeval) + 8);
}

// A screen coordinate is (a * rawX + b * rawY + c) / 4096, with three coefficients for x and then
// three for y. In the first row raw 2047 gives (1024 * 2047 + 1024) / 4096 = 512. An empty raw
// range or a zero resolution gives six zeros.
TEST(TouchMatrix, Calibrations)
{
    struct matrixcase {
        int32_t iRot, iXMin, iXMax, iYMin, iYMax, iXRes, iYRes;
        int32_t aiMatrix[6];
    };
    const matrixcase CASES[] = {
        {0, 0, 4095, 0, 4095, 1024, 768, {1024, 0, 1024, 0, 768, 768}},
        // quarter turn: raw X drives the screen y
        {90, 0, 4095, 0, 4095, 1024, 768, {0, -1024, 512 * 4096 + 2047 * 1024, 768, 0, 384 * 4096 - 2047 * 768}},
        {0, 100, 100, 0, 4095, 1024, 768, {0, 0, 0, 0, 0, 0}},
        {0, 0, 4095, 7, 7, 1024, 768, {0, 0, 0, 0, 0, 0}},
        {0, 0, 4095, 0, 4095, 0, 768, {0, 0, 0, 0, 0, 0}},
    };
    // One object serves all the rows, so the zero rows also show that coefficients of the row
    // before are overwritten.
    linuxtouch touch;
    for (const matrixcase& test : CASES) {
        SCOPED_TRACE(test.iRot);
        touch.SetScreenSize(test.iXRes, test.iYRes);
        touch.Open(L"", test.iRot, test.iXMin, test.iXMax, test.iYMin, test.iYMax);
        int32_t aiMatrix[6];
        touch.GetMatrix(aiMatrix);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(aiMatrix[i], test.aiMatrix[i]) << "coefficient " << i;
        }
    }
}

TEST_F(Touch, PressMoveReleaseWithCalibration)
{
    TouchSetScreenSize(0, 1024, 768);
    Connect(0, 0, 4095, 0, 4095);

    struct step {
        std::vector<rawevent> vEvents;
        bool bTouched;
        int32_t iX, iY;
    };
    // The steps build on each other: an axis that is not sent keeps its raw value, as y does in
    // the second step, where x alone moves from 512 to 1024.
    const step STEPS[] = {
        {{AbsX(2047), AbsY(2047), Press(true), SYN}, true, 512, 384},
        {{AbsX(4095), SYN}, true, 1024, 384},
        {{AbsY(4095), SYN}, true, 1024, 768},
        {{AbsX(0), AbsY(0), SYN}, true, 0, 0},
        // a change without a synchronisation is not published
        {{AbsX(2047), AbsY(2047)}, true, 0, 0},
        {{SYN}, true, 512, 384},
        {{Press(false), SYN}, false, 512, 384},
        // the left button counts as touch; other keys and axes are ignored
        {{{EV_KEY, BTN_LEFT, 1}, {EV_ABS, ABS_PRESSURE, 99}, {EV_KEY, KEY_A, 0}, SYN}, true, 512, 384},
        {{{EV_KEY, BTN_LEFT, 0}, SYN}, false, 512, 384},
    };
    for (size_t u = 0; u < sizeof(STEPS) / sizeof(STEPS[0]); ++u) {
        SCOPED_TRACE("step " + std::to_string(u));
        m_fifo.Send(STEPS[u].vEvents);
        // No step expects -1, so a coordinate that GetState leaves unwritten shows up.
        int32_t iX = -1;
        int32_t iY = -1;
        EXPECT_EQ(State(iX, iY), STEPS[u].bTouched);
        EXPECT_EQ(iX, STEPS[u].iX);
        EXPECT_EQ(iY, STEPS[u].iY);
    }
}

TEST_F(Touch, QuarterTurnSwapsAxes)
{
    TouchSetScreenSize(0, 1024, 768);
    Connect(90, 0, 4095, 0, 4095);
    int32_t iX = 0;
    int32_t iY = 0;
    m_fifo.Send({AbsX(2047), AbsY(2047), Press(true), SYN});
    EXPECT_TRUE(State(iX, iY));
    int32_t iCenterX = iX;
    int32_t iCenterY = iY;
    EXPECT_EQ(iCenterX, 512);
    EXPECT_EQ(iCenterY, 384);
    // Only raw X changes, by 2048, which moves the screen y by 2048 * 768 / 4096 = 384, from 384
    // to 768, while x stays.
    m_fifo.Send({AbsX(4095), SYN});
    EXPECT_TRUE(State(iX, iY));
    EXPECT_EQ(iX, iCenterX);
    EXPECT_GT(iY, iCenterY + 300);
}

// With raw X running from 500 to 500 there is nothing to scale by, so the whole matrix is zero and
// y becomes 0 too, though its own range is valid. The press is still reported.
TEST_F(Touch, DegenerateRangeMapsToOrigin)
{
    TouchSetScreenSize(0, 1024, 768);
    Connect(0, 500, 500, 0, 4095);
    m_fifo.Send({AbsX(1000), AbsY(3000), Press(true), SYN});
    int32_t iX = -1;
    int32_t iY = -1;
    EXPECT_TRUE(State(iX, iY));
    EXPECT_EQ(iX, 0);
    EXPECT_EQ(iY, 0);
}

TEST_F(Touch, UnplugAndReplug)
{
    TouchSetScreenSize(0, 1024, 768);
    Connect(0, 0, 4095, 0, 4095);
    // Writer gone and the node removed: the read ends, one message, closed.
    m_fifo.CloseWriter();
    // Without the node the second poll finds nothing to reopen, so the device stays closed and no
    // further message appears.
    unlink(m_fifo.Path().c_str());
    testing::internal::CaptureStdout();
    TouchPoll();
    TouchPoll();
    std::string sOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sOut, "Error reading touchscreen\n");
    EXPECT_FALSE(GetTouchSource(0)->IsOpen());
    // Back under the same path: reopened by the next poll.
    mkfifo(m_fifo.Path().c_str(), 0600);
    ASSERT_TRUE(m_fifo.OpenWriter());
    TouchPoll();
    EXPECT_TRUE(GetTouchSource(0)->IsOpen());
    m_fifo.Send({AbsX(2047), AbsY(2047), Press(true), SYN});
    int32_t iX = 0;
    int32_t iY = 0;
    EXPECT_TRUE(State(iX, iY));
    EXPECT_EQ(iX, 512);
}

TEST_F(Touch, RecordsSplitAcrossReads)
{
    TouchSetScreenSize(0, 1024, 768);
    Connect(0, 0, 4095, 0, 4095);
    int32_t iX = 0;
    int32_t iY = 0;
    // Many moves (more than one read takes) and a tail cut inside a record.
    std::vector<rawevent> vEvents;
    for (int32_t i = 0; i < 300; ++i) {
        vEvents.push_back(AbsX(i));
        vEvents.push_back(SYN);
    }
    vEvents.push_back(AbsX(2047));
    vEvents.push_back(AbsY(4095));
    vEvents.push_back(Press(true));
    vEvents.push_back(SYN);
    std::string sBytes = touchfifo::Records(vEvents);
    // Holds back the last 5 bytes of the press record and the whole closing SYN. With 24-byte
    // records, 604 of them make 14496 bytes and the cut falls at 14467, so the reader has to keep
    // 19 bytes until the next poll.
    size_t uCut = sBytes.size() - sizeof(struct input_event) - 5;
    m_fifo.SendBytes(sBytes.substr(0, uCut));
    EXPECT_FALSE(State(iX, iY)); // the press is read, its synchronisation is not whole yet
    m_fifo.SendBytes(sBytes.substr(uCut));
    EXPECT_TRUE(State(iX, iY));
    EXPECT_EQ(iX, 512);
    EXPECT_EQ(iY, 768);
}

TEST(TouchBytes, RecordsFromMemoryWhereverTheyAreCut)
{
    const std::string sBytes = touchfifo::Records({AbsX(2047), AbsY(4095), Press(true), SYN});
    const size_t REC = sizeof(struct input_event);
    // Covers an empty first part, cuts inside a record, a cut exactly between two records, and a
    // last part of one byte.
    const size_t aCuts[] = {0, 1, REC - 1, REC, REC + 3, sBytes.size() - 1};
    for (size_t uCut : aCuts) {
        // A new object for each cut, so neither a touch nor leftover bytes carry over from the
        // previous one.
        linuxtouch touch;
        touch.SetScreenSize(1024, 768);
        touch.Open(wstr(L""), 0, 0, 4095, 0, 4095);
        const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(sBytes.data());
        touch.TakeBytes(pBytes, uCut);
        touch.TakeBytes(pBytes + uCut, sBytes.size() - uCut);
        int32_t iX = 0;
        int32_t iY = 0;
        EXPECT_TRUE(touch.GetState(iX, iY)) << uCut;
        EXPECT_EQ(iX, 512) << uCut;
        EXPECT_EQ(iY, 768) << uCut;
    }
}

TEST_F(Touch, AFloodIsReadInBoundedPolls)
{
    TouchSetScreenSize(0, 1024, 768);
    Connect(0, 0, 4095, 0, 4095);
    // 1000 moves and then a press: more than one poll may read.
    std::vector<rawevent> vEvents;
    for (int32_t i = 0; i < 1000; ++i) {
        vEvents.push_back(AbsX(i));
        vEvents.push_back(SYN);
    }
    vEvents.push_back(Press(true));
    vEvents.push_back(SYN);
    // 2002 records of 24 bytes are 48048 bytes, which have to fit into the FIFO in one write, as
    // nothing reads meanwhile. A larger flood could exceed the usual 64 KiB.
    m_fifo.Send(vEvents);
    int32_t iX = 0;
    int32_t iY = 0;
    EXPECT_FALSE(State(iX, iY)); // the first poll stops well before the press
    unsigned uPolls = 1;
    bool bDown = false;
    // The limit of 100 ends the loop if the press never arrives.
    while (!bDown && uPolls < 100) {
        ++uPolls;
        bDown = State(iX, iY);
    }
    EXPECT_TRUE(bDown);
    // The State call before the loop counts as the first poll. Three polls for 2002 records mean
    // that a poll has to take about 668 of them on average.
    EXPECT_LE(uPolls, 3u);
}

// The touch vanishes at once, the device with the next poll. Positions are not compared, so no
// screen size is set.
TEST_F(Touch, CloseClearsStateAndDevice)
{
    Connect(0, 0, 4095, 0, 4095);
    m_fifo.Send({AbsX(10), AbsY(10), Press(true), SYN});
    int32_t iX = 0;
    int32_t iY = 0;
    EXPECT_TRUE(State(iX, iY));
    TouchClose(0);
    EXPECT_FALSE(GetTouchSource(0)->GetState(iX, iY));
    EXPECT_TRUE(GetTouchSource(0)->IsOpen()); // the next poll closes it
    TouchPoll();
    EXPECT_FALSE(GetTouchSource(0)->IsOpen());
}

TEST_F(Touch, AFailingDeviceDropsTheTouch)
{
    Connect(0, 0, 4095, 0, 4095);
    m_fifo.Send({AbsX(10), AbsY(10), Press(true), SYN});
    int32_t iX = 0;
    int32_t iY = 0;
    EXPECT_TRUE(State(iX, iY));
    // The finger is down when the device goes: it must not stay down.
    m_fifo.CloseWriter();
    testing::internal::CaptureStdout();
    // The poll that meets the end of file must itself drop the press, with no SYN or release
    // record to tell it.
    EXPECT_FALSE(State(iX, iY));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error reading touchscreen\n");
}

TEST_F(Touch, ADeviceThatOpensButCannotBeReadIsReportedOncePerStreak)
{
    tempdir dir;
    // A folder opens for reading, but every read fails.
    TouchOpen(0, wstr::FromUtf8(dir.Path().c_str()), 0, 0, 4095, 0, 4095);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i) {
        TouchPoll();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error reading touchscreen\n");
    // A device that reads ends the streak; its next failure is reported again,
    // once however often it is reopened and fails.
    Connect(0, 0, 4095, 0, 4095);
    m_fifo.CloseWriter();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i) {
        TouchPoll();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error reading touchscreen\n");
}

// Runs without the fixture, so it has to close slot 0 itself; otherwise later tests would find it
// still pointing at the missing path.
TEST(TouchDevice, MissingDeviceIsRetriedQuietly)
{
    tempdir dir;
    testing::internal::CaptureStdout();
    TouchOpen(0, wstr::FromUtf8(dir.File("none").c_str()), 0, 0, 4095, 0, 4095);
    TouchPoll();
    TouchPoll();
    EXPECT_FALSE(GetTouchSource(0)->IsOpen());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    TouchClose(0);
}

TEST(TouchDeath, OneScreenOnly)
{
    // SCREEN_CNT is the first index out of range. The call runs in a child process, so its exit
    // does not end the test run.
    EXPECT_EXIT(GetTouchSource(SCREEN_CNT), testing::ExitedWithCode(255), "Assertion failure uIdx<SCREEN_CNT");
}

TEST_F(Touch, ATouchWhileIdleIsReadAtOnce)
{
    Connect(0, 0, 4095, 0, 4095);
    ASSERT_TRUE(wakeset::Open());
    bool bDown = false;
    int32_t iX = 0, iY = 0;
    const long long llUs = BestIdleWakeLatencyUs(
        5, -1,
        [&] {
            // The press flips on each call, so the condition below cannot already be met by the
            // state of the round before.
            bDown = !bDown;
            m_fifo.Send({Press(bDown), AbsX(2048), AbsY(2048), SYN});
        },
        [&] { return State(iX, iY) == bDown; });
    // Valgrind and emulation slow the run too much for a time limit to mean anything; the touches
    // are still sent and read there.
    if (!TestUnderValgrind() && !TEST_EMULATED) {
        EXPECT_LT(llUs, WAKE_LATENCY_US);
    }
    wakeset::Close();
}
