/*
 * Feeds key masks to the keystroke state machine one millisecond at a time under a fake clock and
 * compares what it reports. A tracecase lists the steps; Run plays them and writes key down and up
 * lines, GetKey results and activity times into one string. Init must come before the first Tick,
 * and the mask source set in SetUp reads s_uMask, which Run changes before each Tick.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakeclock.h"
#include "linux/keystroke.h"
#include "testutil.h"

namespace {

// Global because the mask source is a plain function without arguments.
uint32_t s_uMask = 0;

uint32_t TestMask()
{
    return s_uMask;
}

// Key bits: key k is bit k - 1.
constexpr uint32_t KEY1 = 1u << 0;
constexpr uint32_t KEY2 = 1u << 1;
constexpr uint32_t KEY3 = 1u << 2;
constexpr uint32_t KEY5 = 1u << 4;

// HOLD_UNPOLLED ticks like HOLD but does not call GetKey, to show what happens when nobody fetches
// the key.
enum stepkind { HOLD, HOLD_UNPOLLED, RESET, ACTIVITY };

// HOLD: the mask for uMs passes of 1 ms, GetKey asked after every Tick;
// RESET and ACTIVITY act once at the present time.
struct tracestep {
    // uMs is 0 for RESET and ACTIVITY; they take no time, and TraceLength adds the field up
    // without looking at the kind.
    stepkind eKind;
    uint32_t uMs;
    uint32_t uMask;
};

struct tracecase {
    const char* szName;
    std::vector<tracestep> vSteps;
    std::string sExpected;
};

// "t get k" for t = uFirst, uFirst + uStep, ... up to uLast.
std::string Every(uint32_t uFirst, uint32_t uStep, uint32_t uLast, uint32_t uKey)
{
    // Every(5155, 100, 5355, 2) gives "|5155 get 2|5255 get 2|5355 get 2".
    std::string s;
    for (uint32_t t = uFirst; t <= uLast; t += uStep) {
        s += "|" + std::to_string(t) + " get " + std::to_string(uKey);
    }
    return s;
}

uint32_t TraceLength(const tracecase& tc)
{
    uint32_t uLen = 0;
    for (const tracestep& step : tc.vSteps) {
        uLen += step.uMs;
    }
    return uLen;
}

class Keystroke : public ::testing::Test
{
protected:
    void SetUp() override { keystroke::SetMaskSource(TestMask); }
    // Takes the test's function out again and clears the mask, so that no key stays pressed for
    // the next test.
    void TearDown() override
    {
        keystroke::SetMaskSource(nullptr);
        s_uMask = 0;
    }

    // Runs a trace from uStart (Init at t = 0) and gives what was seen, each
    // entry "t what" with t counted from uStart: the key down and key up
    // lines, GetKey results and GetLastActivity readings.
    std::string Run(const tracecase& tc, uint32_t uStart)
    {
        // The clock must exist before Init, so that the machine takes its starting time from
        // uStart.
        fakeclock clock(uStart);
        logcapture log(true);
        std::string sSeen;
        size_t uLines = 0;
        uint32_t t = 0;
        auto note = [&](const std::string& sWhat) { sSeen += "|" + std::to_string(t) + " " + sWhat; };
        s_uMask = 0;
        keystroke::Init();
        for (const tracestep& step : tc.vSteps) {
            // The last Tick ran at t - 1, so steps that take no time need the clock moved to t
            // first.
            clock.Set(uStart + t);
            if (step.eKind == RESET) {
                keystroke::Reset();
                continue;
            }
            if (step.eKind == ACTIVITY) {
                // Unsigned subtraction gives the right offset even when the clock has wrapped
                // since uStart.
                note("act " + std::to_string(keystroke::GetLastActivity() - uStart));
                continue;
            }
            for (uint32_t i = 0; i < step.uMs; ++i, ++t) {
                clock.Set(uStart + t);
                s_uMask = step.uMask;
                keystroke::Tick();
                // uLines carries on across steps, so each log line is looked at once. State lines
                // start with a capital "Keystroke" and do not match "key ". Reading the log before
                // GetKey puts "down" ahead of "get" at the same time.
                for (; uLines < log.Lines().size(); ++uLines) {
                    if (log.Lines()[uLines].rfind("key ", 0) == 0) {
                        note(log.Lines()[uLines].substr(4));
                    }
                }
                uint32_t uKey = step.eKind == HOLD ? keystroke::GetKey() : 0;
                if (uKey != 0) {
                    note("get " + std::to_string(uKey));
                }
            }
        }
        // Copied here because log goes away when Run returns.
        m_vsLines = log.Lines();
        return sSeen;
    }

    // Every line the last Run logged.
    std::vector<std::string> m_vsLines;
};

// Lets the machine leave its starting state and settle with no key down, so that a press at t = 30
// is a fresh one.
const tracestep IDLE = {HOLD, 30, 0};
const tracestep ACT = {ACTIVITY, 0, 0};
const tracestep RESET_NOW = {RESET, 0, 0};

} // namespace

// A change must last 25 ms to count: a press at 30 is reported at 55, and a release at 60 gives
// "up" at 85. With keys 3 and 5 down together, 3 is taken; 5 stays silent after 3 is released and
// counts only when pressed again after all keys were up.
TEST_F(Keystroke, Traces)
{
    // Repeat times are measured from the accepted press at 55: 500 ms later is 555, then every 250
    // ms up to 5055, which is 5000 ms after it, then every 100 ms. In the activity trace, the key
    // accepted at 55 makes the reading at 100 the present time, while the reading at 300 stays at
    // the release accepted at 255.
    const std::vector<tracecase> vCases = {
        {"20 ms press never reported", {IDLE, {HOLD, 20, KEY1}, {HOLD, 100, 0}}, ""},
        {"30 ms press", {IDLE, {HOLD, 30, KEY1}, {HOLD, 100, 0}}, "|55 down 1|55 get 1|85 up 1"},
        {"release bounce keeps the press start",
         {IDLE, {HOLD, 100, KEY1}, {HOLD, 10, 0}, {HOLD, 460, KEY1}, {HOLD, 100, 0}},
         "|55 down 1|55 get 1|555 get 1|625 up 1"},
        {"long class reached while the release debounces",
         {IDLE, {HOLD, 510, KEY1}, {HOLD, 100, 0}},
         "|55 down 1|55 get 1|555 get 1|581 up 1"},
        {"repeats from 500 ms every 250, from 5000 ms every 100",
         {IDLE, {HOLD, 5400, KEY2}, {HOLD, 100, 0}},
         "|55 down 2|55 get 2" + Every(555, 250, 5055, 2) + Every(5155, 100, 5355, 2) + "|5455 up 2"},
        {"repeats count from the last call that gave one",
         {IDLE, {HOLD_UNPOLLED, 1000, KEY1}, {HOLD, 100, KEY1}, {HOLD, 100, 0}},
         "|55 down 1|1030 get 1|1031 get 1|1155 up 1"},
        {"keys 3 and 5 together",
         {IDLE, {HOLD, 100, KEY3 | KEY5}, {HOLD, 200, KEY5}, {HOLD, 100, 0}, {HOLD, 50, KEY5}, {HOLD, 50, 0}},
         "|55 down 3|55 get 3|155 up 3|455 down 5|455 get 5|505 up 5"},
        {"a second key during the all-up debounce waits again",
         {IDLE, {HOLD, 30, KEY1}, {HOLD, 40, 0}, {HOLD, 10, KEY2}, {HOLD, 40, 0}, {HOLD, 30, KEY2}, {HOLD, 50, 0}},
         "|55 down 1|55 get 1|85 up 1|175 down 2|175 get 2|205 up 2"},
        {"reset while held",
         {IDLE, {HOLD, 270, KEY1}, RESET_NOW, {HOLD, 430, KEY1}, ACT, {HOLD, 70, 0}, {HOLD, 30, KEY1}, {HOLD, 50, 0}},
         "|55 down 1|55 get 1|730 act 300|825 down 1|825 get 1|855 up 1"},
        {"last activity",
         {{HOLD, 10, 0},
          ACT,
          {HOLD, 20, 0},
          {HOLD, 10, KEY1},
          ACT,
          {HOLD, 60, KEY1},
          ACT,
          {HOLD, 130, KEY1},
          {HOLD, 70, 0},
          ACT},
         "|10 act 0|40 act 0|55 down 1|55 get 1|100 act 100|255 up 1|300 act 255"},
    };
    // The "30 ms press" trace lasts 160 ms, so its second run starts 80 ms before the clock wraps
    // to 0, between the release at 60 and the "up" at 85. Results must match, as times are noted
    // relative to the start.
    for (const tracecase& tc : vCases) {
        SCOPED_TRACE(tc.szName);
        EXPECT_EQ(Run(tc, 1000), tc.sExpected);
        // The same trace with the 32-bit millisecond clock wrapping halfway.
        EXPECT_EQ(Run(tc, 0u - TraceLength(tc) / 2), tc.sExpected);
    }
}

// Checks each logged line and its order, including the state lines that Run leaves out of its
// string. After "key up" the machine goes from 5 back through 0 and 1 to 2, where it waits for the
// next press.
TEST_F(Keystroke, StatesPrintedAsTheyChange)
{
    tracecase tc = {"30 ms press", {IDLE, {HOLD, 30, KEY1}, {HOLD, 100, 0}}, ""};
    Run(tc, 1000);
    const std::vector<std::string> vsExpected = {
        "Keystroke 65535=>0", "Keystroke 0=>1", "Keystroke 1=>2", "Keystroke 2=>3", "key down 1",     "Keystroke 3=>4",
        "Keystroke 4=>5",     "key up 1",       "Keystroke 5=>0", "Keystroke 0=>1", "Keystroke 1=>2",
    };
    EXPECT_EQ(m_vsLines, vsExpected);
}

TEST_F(Keystroke, KeyDownWhileAccepted)
{
    fakeclock clock;
    logcapture log(true);
    keystroke::Init();
    for (uint32_t t = 0; t < 60; ++t) {
        // Thirty idle passes, then thirty with the key down, enough for it to be accepted before
        // the loop ends.
        s_uMask = t < 30 ? 0 : KEY3;
        keystroke::Tick();
        clock.Advance(1);
    }
    // Takes the key number and not the bit: key 3 is bit 2.
    EXPECT_TRUE(keystroke::IsKeyDown(3));
    EXPECT_FALSE(keystroke::IsKeyDown(1));
    keystroke::Reset();
    EXPECT_FALSE(keystroke::IsKeyDown(3));
    // The key was accepted but not fetched; Reset drops it, so there is nothing left to give.
    EXPECT_EQ(keystroke::GetKey(), 0u);
}

TEST_F(Keystroke, ImpossibleStateEndsTheProcess)
{
    keystroke::Init();
    // Writes the state record directly to a value that no state has, which Tick must refuse by
    // ending the process.
    keystroke::g_keyRecord.uState = keystroke::KEYSTATE_COUNT;
    EXPECT_DEATH(keystroke::Tick(), "linux/keystroke:[0-9]+ Assertion failure 0");
    // The death happens in a child process, so the bad state is still in this one and has to be
    // reset for the tests that follow.
    keystroke::Init();
}
