/*
 * Runs the GPIO code against ordinary files in a temporary board directory. LoadLines writes the
 * files and a description that names them, GpioStart opens the lines and starts the worker, and
 * tests then change value files and wait for the worker to notice, or call setters and compare the
 * bytes written. Start must follow LoadLines, and TearDown stops the worker after each test in the
 * fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "boardroot.h"
#include "linux/gpio.h"
#include "runtime/thread.h"
#include "testutil.h"

namespace {

const char* const LINE_NAMES[GPIO_LINE_CNT] = {
    "LCDEn", "SO1",  "SO2",     "SO3",     "SO4",     "SO5",     "SO6",     "SO7",     "SO8",
    "SO9",   "SO10", "Button1", "Button2", "Button3", "Button4", "Button5", "Button6",
};

// Generous: the worker reads every 50 ms, the machine may be busy or the
// test running under Valgrind.
constexpr unsigned SEEN_WITHIN_MS = 5000;

// Shared between the test thread and the worker, hence atomic. They are globals because the hook
// is a plain function pointer, which cannot carry captured state.
std::atomic<bool> s_bWorkerHeld{false};
std::atomic<bool> s_bWorkerEntered{false};

// Keeps the worker from its first read until released (or a long time passes).
void HoldWorker()
{
    // Set before the wait, so that a test can tell that the worker has arrived and is being held.
    s_bWorkerEntered = true;
    // The limit ends the hold even if a failing test does not release it, so joining the worker
    // cannot block forever.
    WaitFor([] { return !s_bWorkerHeld.load(); }, 30000);
}

// Owns the board and makes sure that no worker outlives a test. m_board is destroyed after
// TearDown, so the files are still there while the worker is being stopped.
class Gpio : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Released before GpioStop, which joins the worker; a held worker would delay the join
        // until the hold times out.
        s_bWorkerHeld = false;
        g_pfnGpioWorkerEnter = nullptr;
        // Swallows the line that GpioStop prints. GpioStop also runs here after tests that have
        // already called it, so a second stop has to be harmless.
        testing::internal::CaptureStdout();
        GpioStop();
        testing::internal::GetCapturedStdout();
    }

    // Relative to the board directory, as Dir().Write expects; LinePath gives the full path for
    // the description and for reading back.
    std::string LineDir(int iLine) const { return "gpio/" + std::string(LINE_NAMES[iLine]) + "/"; }
    std::string LinePath(int iLine, const char* szFile) const { return m_board.Dir().File(LineDir(iLine) + szFile); }

    // Lines in the description get their files (value starting as sLevel);
    // vbMissing lines are left out of the description altogether.
    void LoadLines(const std::vector<int>& viLines, const std::string& sLevel = "0")
    {
        std::string sBody = "<gpiolist>";
        // All lines share one export and one unexport file, so what remains in it comes from the
        // last line written.
        m_board.Dir().Write("sys/export", "");
        m_board.Dir().Write("sys/unexport", "");
        for (int iLine : viLines) {
            m_board.Dir().Write(LineDir(iLine) + "direction", "");
            m_board.Dir().Write(LineDir(iLine) + "value", sLevel);
            sBody += "<gpio><name>" + std::string(LINE_NAMES[iLine]) + "</name><exportid>" +
                     std::to_string(100 + iLine) + "</exportid><export>" + m_board.Dir().File("sys/export") +
                     "</export><unexport>" + m_board.Dir().File("sys/unexport") + "</unexport><direction>" +
                     LinePath(iLine, "direction") + "</direction><value>" + LinePath(iLine, "value") +
                     "</value></gpio>";
        }
        m_board.Load(sBody + "</gpiolist>");
    }
    // Changes the level the worker finds at its next read; the caller has to wait for it to show.
    void SetInput(int iLine, const char* szLevel) { m_board.Dir().Write(LineDir(iLine) + "value", szLevel); }

    boardroot m_board;
};

std::vector<int> AllLines()
{
    std::vector<int> viLines;
    for (int i = 0; i < GPIO_LINE_CNT; ++i) {
        viLines.push_back(i);
    }
    return viLines;
}

} // namespace

TEST_F(Gpio, InputChangesSeenByTheWorker)
{
    LoadLines(AllLines());
    ASSERT_TRUE(GpioStart());
    EXPECT_EQ(GpioLevels(), 0u);
    // Every line in turn, outputs and keys alike.
    for (int iLine = 0; iLine < GPIO_LINE_CNT; ++iLine) {
        SCOPED_TRACE(LINE_NAMES[iLine]);
        SetInput(iLine, "1");
        // Compares the whole word, so a stray change in another line's bit fails too.
        EXPECT_TRUE(WaitFor([&] { return GpioLevels() == (1u << iLine); }, SEEN_WITHIN_MS));
        if (iLine < GPIO_OUTPUT_CNT) {
            EXPECT_TRUE(GpioGetOutput(iLine));
        } else {
            EXPECT_TRUE(GpioGetButton(iLine - GPIO_OUTPUT_CNT));
        }
        // The newline checks that text after the digit does not disturb the level.
        SetInput(iLine, "0\n");
        EXPECT_TRUE(WaitFor([&] { return GpioLevels() == 0u; }, SEEN_WITHIN_MS));
    }
}

TEST_F(Gpio, LevelsReadBeforeTheWorkerRuns)
{
    LoadLines({1, 2, 11}, "1");
    // The flags and the hook must be set before GpioStart, as the worker may run at once.
    // s_bWorkerEntered is cleared because it is global and could still be set from an earlier run.
    s_bWorkerHeld = true;
    s_bWorkerEntered = false;
    g_pfnGpioWorkerEnter = HoldWorker;
    ASSERT_TRUE(GpioStart());
    // Whether or not the worker has started, it has read nothing yet: the
    // levels come from the read in GpioStart alone.
    EXPECT_EQ(GpioLevels(), (1u << 1) | (1u << 2) | (1u << 11));
    EXPECT_TRUE(WaitFor([] { return s_bWorkerEntered.load(); }, SEEN_WITHIN_MS));
    // The worker has entered but is still held, so the levels must be unchanged.
    EXPECT_EQ(GpioLevels(), (1u << 1) | (1u << 2) | (1u << 11));
}

TEST_F(Gpio, EmptyReadLeavesTheBit)
{
    LoadLines({3}, "1");
    ASSERT_TRUE(GpioStart());
    EXPECT_TRUE(GpioGetOutput(3));
    // An empty file gives no level, so the last one, high, has to stand.
    SetInput(3, "");
    uint32_t uStart = NowMs();
    while (ElapsedMs(uStart) < 3 * GPIO_WORKER_PERIOD_MS) {
        // Asked continuously over three worker periods, so that a brief drop is caught as well as
        // a lasting one.
        EXPECT_TRUE(GpioGetOutput(3));
    }
    // A byte that is present but not a 1 does clear the bit. It also proves that the worker was
    // still reading during the wait above.
    SetInput(3, "x");
    EXPECT_TRUE(WaitFor([] { return !GpioGetOutput(3); }, SEEN_WITHIN_MS));
}

// Buttons are active low: with all lines at 1 no key is pressed, and a line at 0 sets its bit in
// the mask.
TEST_F(Gpio, ButtonMaskFollowsTheKeyMap)
{
    LoadLines(AllLines(), "1");
    ASSERT_TRUE(GpioStart());
    EXPECT_EQ(GpioButtonMask(), 0u);
    // Key bit k is line "Button" + map[k] + 1 with map {0, 3, 5, 2, 4, 1}.
    const int KEY_BUTTONS[GPIO_BUTTON_CNT] = {1, 4, 6, 3, 5, 2};
    for (int k = 0; k < GPIO_BUTTON_CNT; ++k) {
        SCOPED_TRACE(k);
        // For k = 1 the button is number 4, so the line is 11 + 4 - 1 = 14, which is Button4.
        int iLine = GPIO_OUTPUT_CNT + KEY_BUTTONS[k] - 1;
        SetInput(iLine, "0");
        EXPECT_TRUE(WaitFor([&] { return GpioButtonMask() == (1u << k); }, SEEN_WITHIN_MS));
        SetInput(iLine, "1");
        EXPECT_TRUE(WaitFor([&] { return GpioButtonMask() == 0u; }, SEEN_WITHIN_MS));
    }
}

TEST_F(Gpio, MissingLinesReadLowAndAreNotDriven)
{
    LoadLines({1});
    ASSERT_TRUE(GpioStart());
    // No line: a sold-out input reports sold out (0), a key reads as pressed.
    EXPECT_FALSE(GpioGetOutput(2));
    EXPECT_FALSE(GpioGetButton(0));
    // All six key bits are set, as each absent key line reads low and low means pressed.
    EXPECT_EQ(GpioButtonMask(), 0x3Fu);
    GpioSetOutput(0, true);
    GpioSetOutputDir(0, true);
    EXPECT_FALSE(FileExists(LinePath(0, "value")));
}

TEST_F(Gpio, WritesExactBytes)
{
    LoadLines(AllLines());
    ASSERT_TRUE(GpioStart());
    EXPECT_EQ(ReadFileBytes(m_board.Dir().File("sys/export")).substr(0, 3), "116"); // last export written
    // One setter call and the exact contents its file must have afterwards. Lambdas without
    // captures convert to the plain function pointer.
    struct writecase {
        const char* szWhat;
        void (*pfnWrite)();
        int iLine;
        const char* szFile;
        std::string sBytes;
    };
    // The lengths are given explicitly because the setters also write the terminating zero byte,
    // at which a string built from the literal alone would stop. That byte also makes "output off"
    // visible on a line that already held 0.
    const writecase CASES[] = {
        {"output on", [] { GpioSetOutput(0, true); }, 0, "value", std::string("1\0", 2)},
        {"output off", [] { GpioSetOutput(10, false); }, 10, "value", std::string("0\0", 2)},
        {"button on", [] { GpioSetButtonOutput(5, true); }, 16, "value", std::string("1\0", 2)},
        {"dir out", [] { GpioSetOutputDir(4, true); }, 4, "direction", std::string("out\0", 4)},
        {"dir in", [] { GpioSetOutputDir(5, false); }, 5, "direction", std::string("in\0", 3)},
        {"button dir in", [] { GpioSetButtonDir(2, false); }, 13, "direction", std::string("in\0", 3)},
        {"button dir out", [] { GpioSetButtonDir(0, true); }, 11, "direction", std::string("out\0", 4)},
    };
    for (const writecase& test : CASES) {
        SCOPED_TRACE(test.szWhat);
        test.pfnWrite();
        EXPECT_EQ(ReadFileBytes(LinePath(test.iLine, test.szFile)), test.sBytes);
    }
    // Out-of-range indexes are ignored.
    GpioSetOutput(11, true);
    GpioSetButtonOutput(6, true);
    GpioSetOutputDir(11, true);
    GpioSetButtonDir(6, true);
    EXPECT_FALSE(GpioGetOutput(11));
    EXPECT_FALSE(GpioGetButton(6));
    EXPECT_EQ(ReadFileBytes(LinePath(11, "value")), "0");
}

TEST_F(Gpio, ButtonsAsInputs)
{
    LoadLines(AllLines());
    ASSERT_TRUE(GpioStart());
    GpioButtonsAsInputs();
    for (int iLine = GPIO_OUTPUT_CNT; iLine < GPIO_LINE_CNT; ++iLine) {
        EXPECT_EQ(ReadFileBytes(LinePath(iLine, "direction")), std::string("in\0", 3)) << LINE_NAMES[iLine];
    }
}

TEST_F(Gpio, StopJoinsClosesAndUnexports)
{
    LoadLines({0, 11});
    ASSERT_TRUE(GpioStart());
    // Capturing starts before GpioStop so that its message can be compared in full.
    testing::internal::CaptureStdout();
    GpioStop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Waiting on gpio worker thread\n");
    // Written at offset 0 by each line in turn: the last one remains.
    EXPECT_EQ(ReadFileBytes(m_board.Dir().File("sys/unexport")), "111");
    // Closed: a level change is no longer seen.
    SetInput(0, "1");
    // The wait has to run out for the test to pass: three worker periods in which a running worker
    // would have seen the 1.
    EXPECT_FALSE(WaitFor([] { return GpioGetOutput(0); }, 3 * GPIO_WORKER_PERIOD_MS));
}

// A line whose files cannot be opened does not make GpioStart fail. It is logged, ignores writes
// and reads low, and stopping logs the failed unexport.
TEST_F(Gpio, UnopenableFilesAreLoggedNotFatal)
{
    std::string sBody = "<gpiolist><gpio><name>SO1</name><exportid>7</exportid><export>/nonexistent/export</export>"
                        "<unexport>/nonexistent/unexport</unexport><direction>/nonexistent/direction</direction>"
                        "<value>/nonexistent/value</value></gpio></gpiolist>";
    // In place before the board is loaded, so that messages from loading and starting are both
    // caught.
    logcapture log;
    m_board.Load(sBody);
    ASSERT_TRUE(GpioStart());
    EXPECT_TRUE(log.Contains("exporting gpio"));
    EXPECT_TRUE(log.Contains("opening gpio /nonexistent/value"));
    GpioSetOutput(1, true);
    EXPECT_FALSE(GpioGetOutput(1));
    testing::internal::CaptureStdout();
    GpioStop();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(log.Contains("unexporting GPIO"));
}

// Indexes too large are ignored, but a negative one ends the process with status 255. Each call
// runs in a child process, so the test itself goes on. No board is loaded, as the check comes
// first.
TEST(GpioDeath, NegativeIndexIsAnInvariant)
{
    EXPECT_EXIT(GpioSetOutput(-1, true), testing::ExitedWithCode(255), "Assertion failure iIdx>=0");
    EXPECT_EXIT(GpioGetButton(-1), testing::ExitedWithCode(255), "Assertion failure iIdx>=0");
    EXPECT_EXIT(GpioSetButtonDir(-1, false), testing::ExitedWithCode(255), "Assertion failure iIdx>=0");
}
