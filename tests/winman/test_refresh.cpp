/*
 * Drives the refresh loop with a clock moved by hand and checks when it begins frames, flips
 * buffers, polls touches and lets the main loop sleep. Most tests use a screen in memory that
 * counts frames begun and flips separately, because a frame in which nothing changed begins
 * without a flip. A pass is a clock step, Tick, EndPass and the taking of the wait that the pass
 * asked for. The refresh state is global, so the fixture initialises it and detaches root, filter
 * and screen again before Term. One test goes the whole way instead, from input records in a FIFO
 * to pixels captured from a simulated framebuffer.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>

#include "../gfx/surfacepng.h"
#include "fakeclock.h"
#include "fbsim.h"
#include "linux/linuxgfx.h"
#include "linux/linuxtouch.h"
#include "recctl.h"
#include "services/wakeset.h"
#include "testutil.h"
#include "winman/refresh.h"

namespace {

constexpr int32_t W = 64;
constexpr int32_t H = 48;

// Three buffers in memory; a flip completes at once or when the test says so.
class fakescreen : public gfxfb
{
public:
    // uDraw is the buffer drawn first. The renderer draws with an index of its own, and a
    // difference between the two ends in an assertion once the loop runs.
    explicit fakescreen(uint32_t uDraw) : m_uDraw(uDraw)
    {
        // The buffers get their full size before Point() hands out a raw pointer into one of them,
        // and they are not resized afterwards, so the pointer stays good.
        for (std::vector<argb>& v : m_avBuf)
            v.assign(size_t(W) * H, 0);
        Point();
    }
    void SyncBuffers() override {}
    // Counts frames that begin, drawn or not, which makes it the measure of pacing once the screen
    // is quiet and the flips have stopped.
    void BeginFrame() override { ++m_iBegins; }
    void Flip() override
    {
        ++m_iFlips;
        // With m_bFlipsAtOnce false the flip stays pending until the test sets m_bDone itself. The
        // draw index moves on at once in both cases, wrapping from the last buffer to 0.
        m_bDone = m_bFlipsAtOnce;
        m_uDraw = (m_uDraw + 1) % LINUXGFX_BUF_CNT;
        Point();
    }
    bool IsFlipDone() override { return m_bDone; }
    uint32_t GetDrawIndex() const override { return m_uDraw; }

    // Read only inside Flip(), so changing it does not complete a flip that is already pending.
    bool m_bFlipsAtOnce = true;
    bool m_bDone = true;
    int m_iFlips = 0;
    int m_iBegins = 0;

private:
    void Point() { AttachBuffer(m_avBuf[m_uDraw].data(), W, H, W); }

    uint32_t m_uDraw;
    std::vector<argb> m_avBuf[LINUXGFX_BUF_CNT];
};

// Reports one fixed point, (10, 10), which lies inside the fixture's 30 x 30 button, and counts
// how often it is asked. The point is filled in even while the finger is up; only the return value
// tells the two apart.
class countingtouch : public gesttouchsrc
{
public:
    bool GetState(int32_t& iX, int32_t& iY) override
    {
        ++m_iPolls;
        iX = 10;
        iY = 10;
        return m_bDown;
    }
    bool IsOpen() override { return true; }
    bool m_bDown = false;
    int m_iPolls = 0;
};

// Holds one root with one button that logs its events. The member order matters: the log and the
// root are built before the button that is given pointers to them, and they are destroyed after
// it.
class refreshtest : public ::testing::Test
{
protected:
    refreshtest() : m_root(nullptr, false, rect{0, 0, W, H}), m_button(&m_root, "btn", &m_log, rect{0, 0, 30, 30})
    {
        refresh::Init();
    }
    ~refreshtest() override
    {
        // The destructor body runs before the members are destroyed, so m_root still exists while
        // it is being detached.
        refresh::SetRoot(0, nullptr);
        refresh::SetGestureFilter(0, nullptr, nullptr);
        refresh::SetScreen(0, nullptr, nullptr);
        refresh::Term();
    }
    // A screen whose draw buffer is the one the renderer draws next.
    std::unique_ptr<fakescreen> Screen()
    {
        return std::unique_ptr<fakescreen>(new fakescreen(uint32_t(refresh::GetRenderer(0).GetNextIndex())));
    }
    // Passes of the main loop, one a millisecond.
    void RunMs(uint32_t uMs)
    {
        for (uint32_t u = 0; u < uMs; ++u) {
            m_clock.Advance(1);
            refresh::Tick();
            refresh::EndPass();
            // Takes the wait requested by this pass and drops it, so that a test which reads the
            // wait later sees only what was requested since.
            wakeset::TakeWaitUs(0);
        }
    }
    // Runs passes until a frame begins (at most uLimitMs); its time.
    uint32_t RunToFrame(fakescreen& screen, uint32_t uLimitMs)
    {
        const int iBegins = screen.m_iBegins;
        // Watches frames begun rather than flips, since a quiet frame does not flip. Steps are one
        // pass long, so the returned time is exactly that of the pass in which the frame began.
        for (uint32_t u = 0; u < uLimitMs && screen.m_iBegins == iBegins; ++u)
            RunMs(1);
        EXPECT_NE(screen.m_iBegins, iBegins);
        return m_clock.Now();
    }

    fakeclock m_clock;
    eventlog m_log;
    controlstack m_root;
    recctl m_button;
};

} // namespace

TEST_F(refreshtest, FramesFollowTheFrameRate)
{
    struct pacecase {
        uint32_t uRate;
        uint32_t uIntervalMs;
    };
    // The interval is in whole milliseconds: 60 frames a second would be 16.7 ms and gives 17, and
    // 2000 a second still gives 1 ms.
    const pacecase CASES[] = {{100, 10}, {60, 17}, {1, 1000}, {2000, 1}};
    for (const pacecase& tc : CASES) {
        SCOPED_TRACE(tc.uRate);
        // Each case starts the refresh state afresh, and Screen() is called after that because it
        // asks the renderer for its next buffer index.
        refresh::Init();
        std::unique_ptr<fakescreen> pScreen = Screen();
        refresh::SetScreen(0, pScreen.get(), nullptr);
        refresh::SetFrameRate(tc.uRate);
        refresh::SetRoot(0, &m_root);
        std::vector<uint32_t> vFrameMs;
        // Three intervals of passes must hold exactly three frames. At 60 a second these are 51
        // passes with the flips 17 ms apart.
        for (uint32_t u = 0; u < 3 * tc.uIntervalMs; ++u) {
            int iBefore = pScreen->m_iFlips;
            m_clock.Advance(1);
            refresh::Tick();
            if (pScreen->m_iFlips != iBefore)
                vFrameMs.push_back(m_clock.Now());
        }
        ASSERT_EQ(vFrameMs.size(), 3u);
        EXPECT_EQ(vFrameMs[1] - vFrameMs[0], tc.uIntervalMs);
        EXPECT_EQ(vFrameMs[2] - vFrameMs[1], tc.uIntervalMs);
        // As many frames begun as flipped: the new root is still being painted into the buffers,
        // so none of these frames is a quiet one.
        EXPECT_EQ(pScreen->m_iBegins, 3);
        refresh::SetScreen(0, nullptr, nullptr);
    }
}

TEST_F(refreshtest, PendingFlipHoldsGesturesAndDrawing)
{
    std::unique_ptr<fakescreen> pScreen = Screen();
    countingtouch touch;
    refresh::SetScreen(0, pScreen.get(), &touch);
    refresh::SetFrameRate(100);
    refresh::SetRoot(0, &m_root);
    pScreen->m_bFlipsAtOnce = false;
    // Ten passes make one interval at 100 frames a second and bring the first flip, which now
    // stays pending.
    RunMs(10);
    ASSERT_EQ(pScreen->m_iFlips, 1);
    int iPolls = touch.m_iPolls;
    m_button.m_uPressFlags = GESTURE_WANT_TAP;
    touch.m_bDown = true;
    // Ten frame intervals go by with the finger down. Neither a poll nor a second flip may happen
    // while the first flip is unfinished.
    RunMs(100);
    EXPECT_EQ(pScreen->m_iFlips, 1);
    EXPECT_EQ(touch.m_iPolls, iPolls);
    EXPECT_TRUE(m_log.empty());
    // Shown: the next pass goes on, touches first.
    pScreen->m_bDone = true;
    // One pass is enough because the frame is long overdue. The log shows that the touch was
    // polled in that same pass.
    RunMs(1);
    EXPECT_EQ(pScreen->m_iFlips, 2);
    EXPECT_EQ(m_log, (eventlog{"btn: press 10,10"}));
}

TEST_F(refreshtest, WithoutAScreenGesturesArePolledAtTheFrameRate)
{
    countingtouch touch;
    refresh::SetScreen(0, nullptr, &touch);
    refresh::SetFrameRate(100);
    refresh::SetRoot(0, &m_root);
    // 100 passes at one poll every 10 ms give ten polls, although there is no screen to draw on.
    RunMs(100);
    EXPECT_EQ(touch.m_iPolls, 10);
    touch.m_bDown = true;
    RunMs(10);
    EXPECT_EQ(m_log, (eventlog{"btn: press 10,10"}));
    // The root reaches the renderer even without a screen.
    EXPECT_EQ(refresh::GetRenderer(0).GetRoot(), &m_root);
}

TEST_F(refreshtest, RateZeroKeepsTheRateAndNoTouchSourceMeansNoGestures)
{
    EXPECT_EQ(refresh::GetFrameRate(), refresh::DEFAULT_FRAME_RATE);
    refresh::SetFrameRate(100);
    // Zero is ignored rather than stored, so the 100 set just before stays in force.
    refresh::SetFrameRate(0);
    EXPECT_EQ(refresh::GetFrameRate(), 100u);
    countingtouch touch;
    refresh::SetScreen(0, nullptr, &touch);
    // The gesture manager exists only while a touch source is set: a null source removes it, and
    // so does Term() below with the source still attached.
    EXPECT_NE(refresh::GetGestureManager(0), nullptr);
    refresh::SetScreen(0, nullptr, nullptr);
    EXPECT_EQ(refresh::GetGestureManager(0), nullptr);
    RunMs(50);
    EXPECT_EQ(touch.m_iPolls, 0);
    refresh::SetScreen(0, nullptr, &touch);
    refresh::Term();
    EXPECT_EQ(refresh::GetGestureManager(0), nullptr);
}

namespace {

// A global, because SwallowAll is registered with a null context and has nowhere else to count.
int g_iFilterCalls = 0;
// Starts at a value other than 0, so that finding 0 later proves that PassOn was handed the index.
uint32_t g_uFilterIndex = 99;

// Returns without calling the default delivery, which ends the event here: the controls do not see
// it.
uint32_t SwallowAll(void*, gestureevent*, refresh::defaultdelivery, uint32_t)
{
    ++g_iFilterCalls;
    return 0;
}

// Counts through the context pointer, then calls the default delivery it was given and returns
// that result, so the controls behave as if no filter were set.
uint32_t PassOn(void* pContext, gestureevent* pEvent, refresh::defaultdelivery pfnDefault, uint32_t uIdx)
{
    ++*static_cast<int*>(pContext);
    g_uFilterIndex = uIdx;
    return pfnDefault(uIdx, pEvent);
}

} // namespace

TEST_F(refreshtest, GestureFilterDecidesWhatReachesTheControls)
{
    countingtouch touch;
    refresh::SetScreen(0, nullptr, &touch);
    refresh::SetFrameRate(100);
    refresh::SetRoot(0, &m_root);
    refresh::SetGestureFilter(0, SwallowAll, nullptr);
    RunMs(20);
    touch.m_bDown = true;
    // Three polls with the finger down and then three with it up: a whole touch passes through the
    // filter and leaves no trace in the log.
    RunMs(30);
    touch.m_bDown = false;
    RunMs(30);
    EXPECT_GT(g_iFilterCalls, 0);
    EXPECT_TRUE(m_log.empty());

    int iCalls = 0;
    refresh::SetGestureFilter(0, PassOn, &iCalls);
    touch.m_bDown = true;
    // Two polls at 10 ms each, the first seen as a press and the second as a move, hence two
    // filter calls.
    RunMs(20);
    EXPECT_EQ(m_log, (eventlog{"btn: press 10,10", "btn: move 10,10"}));
    EXPECT_EQ(iCalls, 2);
    EXPECT_EQ(g_uFilterIndex, 0u);
    // Back to direct delivery.
    refresh::SetGestureFilter(0, nullptr, nullptr);
    // One more poll adds a third log line while the filter's count stays at 2, which shows that
    // the event went round the removed filter.
    RunMs(10);
    EXPECT_EQ(iCalls, 2);
    EXPECT_EQ(m_log.size(), 3u);
}

TEST_F(refreshtest, EveryFrameDrawsIntoTheScreensDrawBuffer)
{
    // Any draw buffer: the renderer follows the screen it is given.
    std::unique_ptr<fakescreen> pScreen(new fakescreen(uint32_t(refresh::GetRenderer(0).GetNextIndex() + 2) % 3));
    // The screen starts two buffers on from the renderer's own next index, for example at 2 when
    // the renderer stands at 0, so the two agree only if SetScreen brings the renderer into line.
    refresh::SetScreen(0, pScreen.get(), nullptr);
    refresh::SetFrameRate(100);
    refresh::SetRoot(0, &m_root);
    // Six rounds of one frame each take three buffers through two full turns.
    for (int i = 0; i < 6; ++i) {
        // Read before the pass, because the flip at the end of the frame already moves the index
        // on to the next buffer.
        uint32_t uDraw = pScreen->GetDrawIndex();
        // A new colour in every round gives the renderer a reason to draw the button.
        m_button.SetColour(0xFF000000u + uint32_t(i));
        m_button.ResetDraws();
        RunMs(10);
        EXPECT_EQ(m_button.Draws().iDraws, 1);
        EXPECT_EQ(m_button.Draws().iBuffer, int32_t(uDraw));
    }
}

TEST_F(refreshtest, RendererOutOfStepWithTheScreenIsCaught)
{
    // The statement runs in a child process, so the extra flip and the screen set there leave this
    // process's refresh state untouched.
    EXPECT_DEATH(
        {
            fakescreen screen(0);
            refresh::SetScreen(0, &screen, nullptr);
            refresh::SetRoot(0, &m_root);
            RunMs(20);
            // A flip behind the refresh loop's back.
            screen.Flip();
            RunMs(20);
        },
        "iRendererBuffer==iScreenBuffer");
    // Index 1 is already refused, so 0, used throughout these tests, is the only valid screen
    // index.
    EXPECT_DEATH(refresh::SetRoot(1, &m_root), "uIdx<WINMAN_SCREEN_CNT");
    EXPECT_DEATH(refresh::GetRoot(WINMAN_SCREEN_CNT), "uIdx<WINMAN_SCREEN_CNT");
}

// ---- the whole way on the simulated screen ----

namespace {

constexpr int32_t SCREEN_W = 1024;
constexpr int32_t SCREEN_H = 768;
constexpr argb BACKGROUND = 0xFF000040u;
constexpr argb IDLE = 0xFF808080u;
constexpr argb TAPPED = 0xFF00C000u;
// Covers x 100 to 299 and y 120 to 269; the pixel checks after the tap use these edges.
const rect BUTTON = {100, 120, 200, 150};

// Turns green when tapped and tells its owner.
class tapbutton : public recctl
{
public:
    using recctl::recctl;
    uint32_t HandleGesture(gestureevent* pEvent) override
    {
        // The base class goes first so that its "tap" line is logged ahead of the notices which
        // the broadcast below adds. The test relies on that order.
        recctl::HandleGesture(pEvent);
        if (pEvent->uType == GESTURE_TAP) {
            SetColour(TAPPED);
            // The notice bubbles upwards: the log shows it at the button first and then at the
            // root.
            control::Broadcast(this, BCAST_BUBBLE, this, CTLN_CLICK, 1, 0);
        }
        return 1;
    }
};

// The captured picture is turned a quarter against the screen, 768 wide and 1024 high. Screen
// (150, 180) is therefore read at column 180, row 1023 - 150 = 873.
struct portrait : rgbpicture {
    // Screen (x, y) as the customer sees it.
    uint32_t AtScreen(int32_t x, int32_t y) const { return At(uint32_t(y), uint32_t(SCREEN_W - 1 - x)); }
};

// Runs the capture tool as a separate process that is given only the device path, so the picture
// shows what the device holds and not what this process believes. The callers take 0 as success.
int Capture(const std::string& sDev, const std::string& sPng)
{
    return RunToExit({ToolPath("fbcapture"), sDev, sPng}, 20000);
}

// Each triple is type, code and value; the time stamp stays zero. All records go out in a single
// write. The assertion leaves only this helper when it fails, and the calling test carries on.
void SendTouch(int iFd, const std::vector<std::array<int32_t, 3>>& vEvents)
{
    std::vector<struct input_event> vRecords;
    for (const std::array<int32_t, 3>& e : vEvents) {
        struct input_event rec = {};
        rec.type = uint16_t(e[0]);
        rec.code = uint16_t(e[1]);
        rec.value = e[2];
        vRecords.push_back(rec);
    }
    size_t uBytes = vRecords.size() * sizeof(struct input_event);
    ASSERT_EQ(write(iFd, vRecords.data(), uBytes), ssize_t(uBytes));
}

} // namespace

TEST(RefreshOnScreen, ScriptedTapRedrawsTheButtonOnTheSimulatedScreen)
{
    tempdir dir;
    stdoutcapture out; // the screen prints its buffer addresses
    std::string sDev = dir.File("fb0");
    ASSERT_TRUE(fbsim::Create(sDev.c_str(), fbsim::params()));
    ASSERT_TRUE(GfxEngineOpen());
    linuxgfx screen(false);
    ASSERT_TRUE(screen.Open(wstr::FromUtf8(sDev.c_str())));
    screen.PanIfPosted();

    // The touch device is a FIFO fed with native input records.
    std::string sTouch = dir.File("event0");
    ASSERT_EQ(mkfifo(sTouch.c_str(), 0600), 0);
    // On Linux, opening a FIFO for reading and writing succeeds with no reader present, where a
    // write-only non-blocking open would fail. It also keeps a writer attached, so the reader does
    // not meet end of file.
    int iWriter = open(sTouch.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(iWriter, 0);
    TouchSetScreenSize(0, SCREEN_W, SCREEN_H);
    TouchOpen(0, wstr::FromUtf8(sTouch.c_str()), 0, 0, 4095, 0, 4095);

    eventlog log;
    {
        // This scope ends the lives of the controls and the clock before the touch device and the
        // screen are closed below.
        fakeclock clock;
        recstack root(nullptr, "root", &log, false, rect{0, 0, SCREEN_W, SCREEN_H});
        recctl back(&root, "back", nullptr, rect{0, 0, SCREEN_W, SCREEN_H});
        // The lowest z keeps the background under the button. It is created with a null log, so
        // its events do not mix with the lines checked below.
        back.SetZ(std::numeric_limits<int32_t>::min());
        back.SetColour(BACKGROUND);
        tapbutton button(&root, "button", &log, BUTTON);
        button.SetColour(IDLE);
        root.m_uMessageResult = 1;

        refresh::Init();
        refresh::SetScreen(0, &screen, GetTouchSource(0));
        refresh::SetFrameRate(100);
        refresh::SetRoot(0, &root);
        // One main-loop pass a millisecond; the pan thread's work right after.
        auto Run = [&](uint32_t uMs) {
            for (uint32_t u = 0; u < uMs; ++u) {
                clock.Advance(1);
                TouchPoll();
                refresh::Tick();
                screen.PanIfPosted();
            }
        };
        // Six frame intervals let the new root reach the buffers before the first capture.
        Run(60);
        std::string sFrameDir = dir.Path();
#ifdef KELVRO_WINMAN_FRAMES
        // The result is ignored, so a directory that already exists does no harm. Without the
        // macro the pictures go into the temporary directory.
        mkdir(KELVRO_WINMAN_FRAMES, 0755);
        sFrameDir = KELVRO_WINMAN_FRAMES;
#endif
        std::string sBefore = sFrameDir + "/before-tap.png";
        ASSERT_EQ(Capture(sDev, sBefore), 0);

        // Raw 4x - 1 and 16y/3 - 1 land on screen (150, 180) with this calibration.
        SendTouch(iWriter, {{EV_ABS, ABS_X, 4 * 150 - 1},
                            {EV_ABS, ABS_Y, 16 * 180 / 3 - 1},
                            {EV_KEY, BTN_TOUCH, 1},
                            {EV_SYN, SYN_REPORT, 0}});
        Run(40);
        // The release carries no position; the tap is still reported at 150,180, the last point
        // sent.
        SendTouch(iWriter, {{EV_KEY, BTN_TOUCH, 0}, {EV_SYN, SYN_REPORT, 0}});
        Run(60);
        std::string sAfter = sFrameDir + "/after-tap.png";
        ASSERT_EQ(Capture(sDev, sAfter), 0);

        portrait before, after;
        ASSERT_TRUE(ReadRgbPng(sBefore, before));
        ASSERT_TRUE(ReadRgbPng(sAfter, after));
        EXPECT_EQ(before.uWidth, uint32_t(SCREEN_H));
        EXPECT_EQ(before.uHeight, uint32_t(SCREEN_W));
        // The picture holds only RGB, so the alpha byte is masked off the expected colour.
        EXPECT_EQ(before.AtScreen(150, 180), IDLE & 0xFFFFFFu);
        EXPECT_EQ(before.AtScreen(5, 5), BACKGROUND & 0xFFFFFFu);
        EXPECT_EQ(after.AtScreen(150, 180), TAPPED & 0xFFFFFFu);
        // The last pixel inside the button, (299, 269). The next check takes (300, 120), the first
        // column outside it.
        EXPECT_EQ(after.AtScreen(BUTTON.x + BUTTON.w - 1, BUTTON.y + BUTTON.h - 1), TAPPED & 0xFFFFFFu);
        EXPECT_EQ(after.AtScreen(BUTTON.x + BUTTON.w, BUTTON.y), BACKGROUND & 0xFFFFFFu);
        EXPECT_EQ(after.AtScreen(1000, 700), BACKGROUND & 0xFFFFFFu);
        // Every buffer got the tapped button, not just the one shown.
        for (uint32_t u = 0; u < LINUXGFX_BUF_CNT; ++u)
            EXPECT_EQ(screen.GetBuffer(u)[180 * SCREEN_W + 150], TAPPED) << u;

        // The number of lines between press and tap is not fixed, so the first line is checked
        // from the front and the last four from the back. These five are the least the log may
        // hold.
        ASSERT_GE(log.size(), 5u);
        EXPECT_EQ(log.front(), "button: press 150,180");
        EXPECT_EQ(log[log.size() - 4], "button: tap 150,180");
        EXPECT_EQ(log[log.size() - 3], NoticeLine("button", CTLN_CLICK));
        EXPECT_EQ(log[log.size() - 2], NoticeLine("root", CTLN_CLICK));
        // Only the 16 characters up to the position are compared, which leaves the release point
        // open.
        EXPECT_EQ(log.back().substr(0, 16), "button: release ");

        // Root and screen are detached while the objects they point to still exist.
        refresh::SetRoot(0, nullptr);
        refresh::SetScreen(0, nullptr, nullptr);
        refresh::Term();
    }
    TouchClose(0);
    TouchPoll();
    TouchSetScreenSize(0, 100, 100);
    close(iWriter);
    screen.Close();
    GfxEngineClose();
}

TEST_F(refreshtest, OnlyFramesThatDrawAreFlippedAndTheNextFrameIsDue)
{
    std::unique_ptr<fakescreen> pScreen = Screen();
    refresh::SetScreen(0, pScreen.get(), nullptr);
    refresh::SetFrameRate(100);
    refresh::SetRoot(0, &m_root);
    // A new root is painted into every buffer; each frame that drew is
    // followed by flips of the other buffers (a change undone at once still
    // reaches the screen); then the screen rests.
    const int FLIPS_PER_CHANGE = 2 * int(LINUXGFX_BUF_CNT) - 1;
    // Twenty frame intervals pass, yet with three buffers only 2 * 3 - 1 = 5 flips may happen.
    RunMs(200);
    EXPECT_EQ(pScreen->m_iFlips, FLIPS_PER_CHANGE);
    // Had there been a flip without a matching step of the renderer, the two indices would have
    // drifted apart by now.
    EXPECT_EQ(pScreen->GetDrawIndex(), uint32_t(refresh::GetRenderer(0).GetNextIndex()));
    // One changed colour costs the same number of flips as a new root.
    m_button.SetColour(0xFF102030u);
    RunMs(200);
    EXPECT_EQ(pScreen->m_iFlips, 2 * FLIPS_PER_CHANGE);
    EXPECT_EQ(pScreen->GetDrawIndex(), uint32_t(refresh::GetRenderer(0).GetNextIndex()));
}

TEST_F(refreshtest, AQuietScreenBacksOffItsFramesAndTheLoopSleepsUntilTheNext)
{
    std::unique_ptr<fakescreen> pScreen = Screen();
    refresh::SetScreen(0, pScreen.get(), nullptr);
    refresh::SetFrameRate(100);
    refresh::SetRoot(0, &m_root);
    // The new root is drawn and flipped into every buffer at the frame rate;
    // then a few quiet frames still follow it.
    uint32_t uLast = RunToFrame(*pScreen, 20);
    std::vector<uint32_t> vGaps;
    for (int i = 0; i < 12; ++i) {
        // The limit is twice the idle interval, so a backed-off frame is still found within it.
        uint32_t uNow = RunToFrame(*pScreen, 2 * refresh::IDLE_FRAME_MS);
        vGaps.push_back(uNow - uLast);
        uLast = uNow;
    }
    // Counts gaps, not frames. The frame that set uLast is the first of the 2n - 1 that flip,
    // which leaves 2n - 2 gaps, or 4 with three buffers; the quiet frames before the back-off
    // follow at the same 10 ms.
    const uint32_t uSteady = 2 * LINUXGFX_BUF_CNT - 2 + refresh::QUIET_FRAMES_BEFORE_IDLE;
    for (uint32_t u = 0; u < vGaps.size(); ++u)
        EXPECT_EQ(vGaps[u], u < uSteady ? 10u : refresh::IDLE_FRAME_MS) << u;
    // Between frames the loop may sleep as long as it ever does.
    m_clock.Advance(3);
    // RunMs has already taken the earlier waits, so the value read next comes from this Tick
    // alone. It is the longest sleep, in microseconds: a backed-off frame asks for no wake-up of
    // its own.
    refresh::Tick();
    EXPECT_EQ(wakeset::TakeWaitUs(0), long(wakeset::WAKESET_IDLE_MAX_MS) * 1000);
    // Nothing due or drawn in between: no flip while backed off.
    const int iFlips = pScreen->m_iFlips;
    // Frames still begin at the idle interval during this time, but with nothing changed they do
    // not flip.
    RunMs(5 * refresh::IDLE_FRAME_MS);
    EXPECT_EQ(pScreen->m_iFlips, iFlips);
}

TEST_F(refreshtest, BackedOffAFrameRidesAPassThatRunsAnyway)
{
    std::unique_ptr<fakescreen> pScreen = Screen();
    refresh::SetScreen(0, pScreen.get(), nullptr);
    refresh::SetFrameRate(100);
    refresh::SetRoot(0, &m_root);
    // Long enough for the frames after the new root to run out and the back-off to begin; the next
    // line then lines uLast up with a frame.
    RunMs(500);
    uint32_t uLast = RunToFrame(*pScreen, 2 * refresh::IDLE_FRAME_MS);
    wakeset::TakeWaitUs(0);
    const int iFlips = pScreen->m_iFlips;
    // Passes woken by other modules, ms after the last frame, and whether
    // a frame comes with the pass; none asks the loop to wake for a frame.
    struct passcase {
        uint32_t uAfterMs;
        bool bFrame;
    };
    // The times count from the last frame, not from the previous row. The second row is thus only
    // 1 ms after the first, and the row with 1 ms starts from the frame that came 7 ms late.
    const passcase CASES[] = {
        {refresh::IDLE_FRAME_MS - 1, false},
        {refresh::IDLE_FRAME_MS, true},
        {refresh::IDLE_FRAME_MS + 7, true},
        {1, false},
        // The loop's own longest sleep.
        {wakeset::WAKESET_IDLE_MAX_MS, true},
    };
    for (const passcase& tc : CASES) {
        SCOPED_TRACE(tc.uAfterMs);
        const int iBegins = pScreen->m_iBegins;
        m_clock.Set(uLast + tc.uAfterMs);
        refresh::Tick();
        refresh::EndPass();
        EXPECT_EQ(pScreen->m_iBegins, iBegins + (tc.bFrame ? 1 : 0));
        EXPECT_EQ(wakeset::TakeWaitUs(0), long(wakeset::WAKESET_IDLE_MAX_MS) * 1000);
        // Only a pass that brought a frame moves the reference; after a pass without one, the next
        // row still counts from the same frame.
        if (tc.bFrame)
            uLast = m_clock.Now();
    }
    EXPECT_EQ(pScreen->m_iFlips, iFlips) << "nothing drawn, nothing flipped";
}

TEST_F(refreshtest, ActivityBringsBackTheFrameRateAtTheNextPass)
{
    // The worker case signals and waits, which needs the wake set to be open.
    ASSERT_TRUE(wakeset::Open());
    std::unique_ptr<fakescreen> pScreen = Screen();
    refresh::SetScreen(0, pScreen.get(), nullptr);
    refresh::SetFrameRate(100);
    refresh::SetRoot(0, &m_root);
    struct activitycase {
        const char* szName;
        std::function<void()> pfnBefore; // before the pass's frame tick
        bool bLaterInThePass;            // or by a later module of the pass
    };
    // The flag says on which side of Tick the activity falls. Before it, the frame comes in the
    // same pass; after it, in the next one.
    const activitycase CASES[] = {
        {"busy module", [] { wakeset::Busy(); }, false},
        {"busy module after the frame", [] { wakeset::Busy(); }, true},
        {"worker wake-up",
         [] {
             // The signal is posted first, so the wait on the same thread has a wake-up to take.
             wakeset::Signal();
             wakeset::Wait(0, -1);
         },
         false},
        {"changed tree", [this] { m_button.SetColour(m_button.Colour() ^ 0x00FFFFFFu); }, false},
        {"control moved", [this] { m_button.SetPos(1, 1); }, true},
    };
    for (const activitycase& tc : CASES) {
        SCOPED_TRACE(tc.szName);
        RunMs(500);
        const uint32_t uFrame = RunToFrame(*pScreen, 2 * refresh::IDLE_FRAME_MS);
        // 10 ms after a frame another would be due at the full rate, but none comes while backed
        // off. The activity is then placed at 11 ms.
        RunMs(10);
        const int iBegins = pScreen->m_iBegins;
        m_clock.Advance(1);
        if (tc.bLaterInThePass) {
            refresh::Tick();
            EXPECT_EQ(pScreen->m_iBegins, iBegins);
            tc.pfnBefore();
            // EndPass picks up what happened after Tick. Without it the loop would sleep its
            // longest although a frame is now due.
            refresh::EndPass();
            // The loop wakes for the frame that is due at once.
            EXPECT_EQ(wakeset::TakeWaitUs(0), 1000);
            m_clock.Advance(1);
            refresh::Tick();
        } else {
            tc.pfnBefore();
            refresh::Tick();
        }
        EXPECT_EQ(pScreen->m_iBegins, iBegins + 1);
        const uint32_t uBack = m_clock.Now();
        // Activity before Tick gets its frame at 10 + 1 = 11 ms. Activity after Tick waits out the
        // 1 ms wake-up and gets it at 12.
        EXPECT_EQ(uBack - uFrame, tc.bLaterInThePass ? 12u : 11u);
        wakeset::TakeWaitUs(0);
        // The frames after it follow the rate until quiet again.
        EXPECT_EQ(RunToFrame(*pScreen, 2 * refresh::IDLE_FRAME_MS) - uBack, 10u);
    }
    wakeset::Close();
}
