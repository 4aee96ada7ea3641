/*
 * Tests the PWM outputs by describing channels in a board configuration, setting them, and reading
 * back the number written to each brightness file. A channel is found by its name, and its range
 * comes from min and max, optionally narrowed by the fractions minsp and maxsp. The order is the
 * same throughout: load the configuration, open, set, close, then compare the files.
 */
#include <gtest/gtest.h>

#include <string>

#include "boardroot.h"
#include "linux/linuxsyscfg.h"
#include "linux/pwm.h"
#include "testutil.h"

namespace {

// DUTY passes a percentage from 0 to 100, LEVEL a value where 255 stands for the full range.
enum callkind { DUTY, LEVEL };

struct pwmcase {
    const char* szRange; // child elements of the "ribbon" record besides name and brightness
    callkind eCall;
    unsigned uArg;
    const char* szWritten;
};

// The output is min + (max - min) * value / 100, or / 255 for a level, rounded down: 50 % of 0 to
// 255 is 127, and level 128 of 0 to 1000 is 128 * 1000 / 255 = 501. The fractions first pick new
// ends within the range: 0.25 and 0.75 of 0 to 200 give 50 to 150, so 50 % is 100. They take
// effect only when both are present and numeric.
const pwmcase CASES[] = {
    {"<min>0</min><max>255</max>", DUTY, 50, "127"},
    {"<min>0</min><max>255</max>", DUTY, 100, "255"},
    {"<min>0</min><max>255</max>", DUTY, 0, "0"},
    {"", DUTY, 37, "37"}, // no range: 0 to 100
    {"<min>20</min><max>21</max>", DUTY, 99, "20"},
    {"<min>20</min><max>21</max>", DUTY, 100, "21"},
    {"<min>0</min><max>1000</max>", LEVEL, 255, "1000"},
    {"<min>0</min><max>1000</max>", LEVEL, 128, "501"},
    {"<min>0</min><max>1000</max>", LEVEL, 0, "0"},
    // both halves 60: min drops to 59
    {"<min>10</min><max>110</max><minsp>0.5</minsp><maxsp>0.5</maxsp>", DUTY, 0, "59"},
    {"<min>10</min><max>110</max><minsp>0.5</minsp><maxsp>0.5</maxsp>", DUTY, 100, "60"},
    // max not above min becomes min + 1
    {"<min>5</min><max>5</max>", DUTY, 100, "6"},
    {"<min>5</min><max>5</max>", DUTY, 99, "5"},
    {"<min>9</min><max>3</max>", DUTY, 100, "10"},
    {"<min>0</min><max>200</max><minsp>0.25</minsp><maxsp>0.75</maxsp>", DUTY, 50, "100"},
    {"<min>0</min><max>200</max><minsp>0.25</minsp><maxsp>0.75</maxsp>", DUTY, 100, "150"},
    // out-of-range fractions are clamped to 0..1
    {"<min>0</min><max>200</max><minsp>-1</minsp><maxsp>7</maxsp>", DUTY, 100, "200"},
    // a fraction that is not a number leaves the range alone
    {"<min>0</min><max>200</max><minsp>half</minsp><maxsp>0.5</maxsp>", DUTY, 100, "200"},
    {"<min>0</min><max>200</max><minsp>0.5</minsp>", DUTY, 100, "200"},
    // equal fractions at the bottom: max goes up instead
    {"<min>10</min><max>110</max><minsp>0</minsp><maxsp>0</maxsp>", DUTY, 100, "11"},
    {"<max>4000000000</max>", DUTY, 100, "4000000000"},
    // fractions upside down: 900 at 0 %, 100 at 100 %, never a wrapped number
    {"<min>0</min><max>1000</max><minsp>0.9</minsp><maxsp>0.1</maxsp>", DUTY, 0, "900"},
    {"<min>0</min><max>1000</max><minsp>0.9</minsp><maxsp>0.1</maxsp>", DUTY, 100, "100"},
    {"<min>0</min><max>1000</max><minsp>0.9</minsp><maxsp>0.1</maxsp>", LEVEL, 255, "100"},
    // an unchecked level far out of range: the product needs more than 64 bits
    {"<min>0</min><max>4294967295</max>", LEVEL, 4294967295u, "72340172804390655"},
};

} // namespace

TEST(Pwm, ValuesAndLimits)
{
    for (const pwmcase& test : CASES) {
        SCOPED_TRACE(std::string(test.szRange) + (test.eCall == DUTY ? " duty " : " level ") +
                     std::to_string(test.uArg));
        // A new board for each row, so no configuration or file content is left from the row
        // before.
        boardroot board;
        std::string sFile = board.Dir().Write("pwm/ribbon", "");
        board.Load("<pwmlist><pwm><name>ribbon</name><brightness>" + sFile + "</brightness>" + test.szRange +
                   "</pwm></pwmlist>");
        pwm::Open();
        if (test.eCall == DUTY) {
            pwm::SetDuty(PWM_RIBBON, test.uArg);
        } else {
            pwm::SetLevel(PWM_RIBBON, test.uArg);
        }
        pwm::Close();
        // Compares the whole content, so a line end or a second number after the value would fail.
        EXPECT_EQ(ReadFileBytes(sFile), test.szWritten);
    }
}

TEST(Pwm, ChannelsByName)
{
    // The order is that of the channel indexes, since the loops below use one index for both. A
    // new channel needs its name here, or the missing entry is a null pointer.
    const char* const NAMES[PWMCOUNT] = {"backlight", "nozzle", "ribbon", "red", "green", "blue", "auxtsbacklight"};
    boardroot board;
    std::string sBody = "<pwmlist>";
    for (const char* szName : NAMES) {
        sBody += "<pwm><name>" + std::string(szName) + "</name><brightness>" +
                 board.Dir().Write(std::string("pwm/") + szName, "") + "</brightness><max>1000</max></pwm>";
    }
    board.Load(sBody + "</pwmlist>");
    pwm::Open();
    for (int i = 0; i < PWMCOUNT; ++i) {
        // Every channel gets its own percentage, so swapped channels show up. Index 2 gets 12 %,
        // which is 120 of 1000.
        pwm::SetDuty(i, static_cast<unsigned>(10 + i));
    }
    pwm::Close();
    for (int i = 0; i < PWMCOUNT; ++i) {
        EXPECT_EQ(ReadFileBytes(board.Dir().File(std::string("pwm/") + NAMES[i])), std::to_string((10 + i) * 10))
            << NAMES[i];
    }
}

TEST(Pwm, MissingChannelAndUnopenableFile)
{
    boardroot board;
    logcapture log;
    board.Load("<pwmlist><pwm><name>nozzle</name><brightness>/nonexistent/pwm</brightness></pwm></pwmlist>");
    pwm::Open();
    // The log gives the channel index. The nozzle is configured with a path that cannot be opened
    // and is reported; the backlight has no record at all and is not.
    EXPECT_TRUE(log.Contains("Error opening PWM chan 1"));
    EXPECT_FALSE(log.Contains("Error opening PWM chan 0"));
    // Neither has a file: both are skipped silently.
    pwm::SetDuty(PWM_BACKLIGHT, 50);
    pwm::SetDuty(PWM_NOZZLE, 50);
    pwm::Close();
    pwmrecord record;
    // A channel without a record yields an empty path and the default range of 0 to 100, the same
    // range a record without min and max gets.
    SysCfgGetPwm(L"backlight", record);
    EXPECT_TRUE(record.sPath.IsEmpty());
    EXPECT_EQ(record.uMin, 0u);
    EXPECT_EQ(record.uMax, 100u);
}

// The percentage and both ends of the index are checked, and 100 is still valid. None of these
// calls follows an Open, so the checks do not depend on one.
TEST(PwmDeath, BoundsAreInvariants)
{
    EXPECT_EXIT(pwm::SetDuty(0, 101), testing::ExitedWithCode(255), "Assertion failure nPercent<=100");
    EXPECT_EXIT(pwm::SetDuty(PWMCOUNT, 1), testing::ExitedWithCode(255), "Assertion failure iIdx<PWMCOUNT");
    EXPECT_EXIT(pwm::SetLevel(PWMCOUNT, 1), testing::ExitedWithCode(255), "Assertion failure iIdx<PWMCOUNT");
    EXPECT_EXIT(pwm::SetLevel(-1, 1), testing::ExitedWithCode(255), "Assertion failure iIdx>=0");
}
