/*
 * Tests one-dimensional motion that decelerates, stops or bounces at hard limits and, once at
 * rest, can be pulled onto rest points or a grid. Validation reports the first broken rule as a
 * code, stepping advances position and velocity by a time in milliseconds, and prediction
 * classifies where a movement will end. Each test starts from one valid record and alters just
 * what it needs.
 */
#include <gtest/gtest.h>

#include "controls/cphys.h"
#include "uirig.h"

namespace {

// Both sides: rest points 0 and 100, hard limits -10 and 110.
CPhys Valid()
{
    CPhys s{};
    // The grid step and settle distance are filled in although their flags are off, so a test can
    // switch on an option by adding its flag.
    s.uFlags = CPHYS_LOWER | CPHYS_UPPER;
    s.fLowerRest = 0.0f;
    s.fLowerHard = -10.0f;
    s.fUpperRest = 100.0f;
    s.fUpperHard = 110.0f;
    s.fGridStep = 10.0f;
    s.fSettleDist = 5.0f;
    s.fDecel = 100.0f;
    return s;
}

struct validatecase {
    const char* szWhat;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*pfnEdit)(CPhys&);
    uint32_t uCode;
};

} // namespace

TEST(CPhys, ValidateCodesInTheirOrder)
{
    const validatecase aCases[] = {
        {"valid", [](CPhys&) {}, 0},
        {"bounce without the lower side", [](CPhys& s) { s.uFlags = CPHYS_LOWER_BOUNCE; }, 1},
        {"upper option without the upper side", [](CPhys& s) { s.uFlags = CPHYS_LOWER | CPHYS_UPPER_EXACT; }, 1},
        {"equal rest points", [](CPhys& s) { s.fUpperRest = 0.0f; }, 1},
        {"lower hard above lower rest", [](CPhys& s) { s.fLowerHard = 1.0f; }, 3},
        {"lower hard above rest beats reversed rests",
         [](CPhys& s) {
             // Breaks two rules at once: 250 is above 200 (code 3) and 200 is above the upper rest
             // of 100 (code 4). The lower code must win.
             s.fLowerHard = 250.0f;
             s.fLowerRest = 200.0f;
         },
         3},
        {"lower rest above upper rest",
         [](CPhys& s) {
             s.fLowerRest = 105.0f;
             // 100 stays below the rest of 105, so code 3 does not apply and code 4 can show.
             s.fLowerHard = 100.0f;
         },
         4},
        {"reversed rests only matter with both sides",
         [](CPhys& s) {
             s.uFlags = CPHYS_LOWER;
             s.fLowerRest = 200.0f;
         },
         0},
        {"upper hard below upper rest", [](CPhys& s) { s.fUpperHard = 99.0f; }, 5},
        {"grid step 0",
         [](CPhys& s) {
             s.uFlags |= CPHYS_GRID;
             s.fGridStep = 0.0f;
         },
         7},
        {"grid without settle distance",
         [](CPhys& s) {
             s.uFlags |= CPHYS_GRID;
             s.fSettleDist = 0.0f;
         },
         8},
        {"settle target without settle distance",
         [](CPhys& s) {
             s.uFlags |= CPHYS_UPPER_SETTLE;
             s.fSettleDist = -1.0f;
         },
         8},
        {"no settle distance needed with its flag",
         [](CPhys& s) {
             s.uFlags |= CPHYS_LOWER_SETTLE | CPHYS_NO_SETTLE_DIST;
             s.fSettleDist = 0.0f;
         },
         0},
        {"deceleration 0", [](CPhys& s) { s.fDecel = 0.0f; }, 9},
        {"no sides, deceleration negative",
         [](CPhys& s) {
             // The deceleration is checked even when neither side is enabled.
             s.uFlags = 0;
             s.fDecel = -1.0f;
         },
         9},
    };
    for (const validatecase& c : aCases) {
        CPhys s = Valid();
        c.pfnEdit(s);
        EXPECT_EQ(CPhysValidate(s), c.uCode) << c.szWhat;
    }
}

TEST(CPhys, StepSlowsDownAndStopsWhereTheDecelerationSays)
{
    CPhys s = Valid();
    float fPos = 20.0f, fVel = 50.0f;
    // In 0.1 s the speed drops by 100 * 0.1 to 40. The distance uses the mean speed: 45 * 0.1 =
    // 4.5.
    CPhysStep(s, &fPos, &fVel, 100);
    EXPECT_FLOAT_EQ(fVel, 40.0f);
    EXPECT_FLOAT_EQ(fPos, 24.5f);
    // 40 / 100 s more: stops after 8 further units.
    CPhysStep(s, &fPos, &fVel, 1000);
    EXPECT_FLOAT_EQ(fVel, 0.0f);
    EXPECT_FLOAT_EQ(fPos, 32.5f);
    // The same start is predicted to end at 20 + 2500 / 200 = 32.5, between the rest points and
    // with no target enabled.
    EXPECT_EQ(CPhysPredict(s, 20.0f, 50.0f), uint32_t(CPHYS_STOP_FREE));
}

TEST(CPhys, HardLimitsStopOrBounce)
{
    CPhys s = Valid();
    // Starts beyond the limit and moves inwards, but 10 ms cover just 0.3 units. It is still
    // outside, so it is put on the limit and stopped.
    float fPos = 120.0f, fVel = -30.0f;
    CPhysStep(s, &fPos, &fVel, 10);
    EXPECT_FLOAT_EQ(fPos, 110.0f);
    EXPECT_FLOAT_EQ(fVel, 0.0f);

    fPos = -5.0f;
    fVel = -100.0f;
    // Unlimited, it would reach -5 - 9.5 = -14.5, so it is held at -10.
    CPhysStep(s, &fPos, &fVel, 100);
    EXPECT_FLOAT_EQ(fPos, -10.0f);
    EXPECT_FLOAT_EQ(fVel, 0.0f);

    s.uFlags |= CPHYS_LOWER_BOUNCE;
    fPos = -5.0f;
    fVel = -100.0f;
    CPhysStep(s, &fPos, &fVel, 100);
    EXPECT_FLOAT_EQ(fPos, -10.0f);
    // The bounce reverses the speed left after deceleration, 100 - 10 = 90, with no further loss.
    EXPECT_FLOAT_EQ(fVel, 90.0f);
}

TEST(CPhys, AtRestItSettlesOntoTargetsAndTheGrid)
{
    struct settlecase {
        uint32_t uExtra;
        float fStart;
        float fEnd;
    } aCases[] = {
        {CPHYS_LOWER_SETTLE, 4.0f, 0.0f},
        {CPHYS_LOWER_SETTLE, 6.0f, 6.0f},                         // outside the settle distance
        {CPHYS_LOWER_SETTLE | CPHYS_NO_SETTLE_DIST, 60.0f, 0.0f}, // any distance
        {CPHYS_UPPER_SETTLE, 97.0f, 100.0f},
        {CPHYS_GRID, 43.0f, 40.0f},
        {CPHYS_GRID, 47.5f, 50.0f},
        {CPHYS_LOWER_EXACT, 0.0000005f, 0.0f},
        {0, 0.0000005f, 0.0000005f},
    };
    for (const settlecase& c : aCases) {
        CPhys s = Valid();
        s.uFlags |= c.uExtra;
        float fPos = c.fStart, fVel = 0.0f;
        // A single 16 ms step has to reach the target, even from 60 to 0: settling is a jump, not
        // a glide.
        CPhysStep(s, &fPos, &fVel, 16);
        // This comparison tolerates a few units in the last place, not a fixed distance, so
        // 0.0000005 and 0 still count as different.
        EXPECT_FLOAT_EQ(fPos, c.fEnd) << std::hex << c.uExtra << " from " << c.fStart;
    }
}

TEST(CPhys, PredictClassifiesTheStoppingPoint)
{
    CPhys s = Valid();
    // p + v |v| / 200
    EXPECT_EQ(CPhysPredict(s, 10.0f, 20.0f), uint32_t(CPHYS_STOP_FREE));    // 12
    EXPECT_EQ(CPhysPredict(s, 99.0f, 20.0f), uint32_t(CPHYS_STOP_TO_REST)); // 101, beyond the upper rest
    EXPECT_EQ(CPhysPredict(s, 2.0f, -20.0f), uint32_t(CPHYS_STOP_AT_REST)); // 2 - 2 = 0
    // With this flag a stop at 4 is within the settle distance of 5 from the lower rest, so it
    // will be pulled to 0 instead of staying free.
    s.uFlags |= CPHYS_LOWER_SETTLE;
    EXPECT_EQ(CPhysPredict(s, 2.0f, 20.0f), uint32_t(CPHYS_STOP_TO_REST)); // 4 within the catch
}

TEST(CPhys, StepOfAnInvalidRecordIsAnAssertion)
{
    CPhys s = Valid();
    // Validation gives code 9 for this, and the step asserts on a nonzero code before any motion
    // is expected.
    s.fDecel = 0.0f;
    float fPos = 0.0f, fVel = 0.0f;
    EXPECT_ASSERTION(CPhysStep(s, &fPos, &fVel, 10), "!CPhysValidate(s)");
}
