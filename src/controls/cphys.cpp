/*
 * Advances and classifies a decelerating motion without keeping any state: the caller owns
 * position and velocity and passes them in again for the next step. CPhysStep applies the hard
 * limits, integrates, applies the limits again and settles only at zero velocity. CPhysPredict
 * uses the same stopping distance but moves nothing. Settings should pass CPhysValidate first,
 * since both divide by the deceleration.
 */
#include "controls/cphys.h"

#include <cmath>

#include "runtime/assertfail.h"

namespace {

bool Has(const CPhys& s, uint32_t uFlag)
{
    return (s.uFlags & uFlag) != 0;
}

bool WithinSettle(const CPhys& s, float fDist)
{
    return Has(s, CPHYS_NO_SETTLE_DIST) || std::fabs(fDist) <= s.fSettleDist;
}

// Stops at hard limits that the position crossed. True when one was hit.
bool ApplyHardLimits(const CPhys& s, float* pfPos, float* pfVel)
{
    // The comparison is strict, so a position exactly on the limit is not a crossing. After a
    // bounce the next step can therefore move away with the reversed velocity.
    if (Has(s, CPHYS_LOWER) && *pfPos < s.fLowerHard) {
        *pfPos = s.fLowerHard;
        *pfVel = (Has(s, CPHYS_LOWER_BOUNCE) && *pfVel < 0.0f) ? -*pfVel : 0.0f;
        return true;
    }
    if (Has(s, CPHYS_UPPER) && *pfPos > s.fUpperHard) {
        *pfPos = s.fUpperHard;
        *pfVel = (Has(s, CPHYS_UPPER_BOUNCE) && *pfVel > 0.0f) ? -*pfVel : 0.0f;
        return true;
    }
    return false;
}

float Settle(const CPhys& s, float fPos)
{
    // The first match wins: lower rest point, upper rest point, then grid. With
    // CPHYS_NO_SETTLE_DIST the first one flagged matches from anywhere.
    if (Has(s, CPHYS_LOWER_SETTLE) && WithinSettle(s, fPos - s.fLowerRest)) {
        fPos = s.fLowerRest;
    } else if (Has(s, CPHYS_UPPER_SETTLE) && WithinSettle(s, fPos - s.fUpperRest)) {
        fPos = s.fUpperRest;
    } else if (Has(s, CPHYS_GRID)) {
        // With origin 0 and step 50, position 130 rounds to 3 steps and snaps to 150, provided the
        // settle distance is at least 20.
        float fGrid = s.fGridOrigin + std::round((fPos - s.fGridOrigin) / s.fGridStep) * s.fGridStep;
        if (WithinSettle(s, fPos - fGrid)) {
            fPos = fGrid;
        }
    }
    if (Has(s, CPHYS_LOWER_EXACT) && std::fabs(fPos - s.fLowerRest) < CPHYS_REST_EPSILON) {
        fPos = s.fLowerRest;
    } else if (Has(s, CPHYS_UPPER_EXACT) && std::fabs(fPos - s.fUpperRest) < CPHYS_REST_EPSILON) {
        fPos = s.fUpperRest;
    }
    return fPos;
}

} // namespace

uint32_t CPhysValidate(const CPhys& s)
{
    bool bLower = Has(s, CPHYS_LOWER);
    bool bUpper = Has(s, CPHYS_UPPER);
    if ((!bLower && Has(s, CPHYS_LOWER_OPTIONS)) || (!bUpper && Has(s, CPHYS_UPPER_OPTIONS))) {
        return CPHYS_ERR_FLAGS;
    }
    if (bLower && s.fLowerHard > s.fLowerRest) {
        return CPHYS_ERR_LOWER_HARD;
    }
    // Strictly reversed rest points have their own code; equal ones fall
    // under the flag code, so that each code keeps one meaning.
    if (bLower && bUpper && s.fLowerRest > s.fUpperRest) {
        return CPHYS_ERR_REST_ORDER;
    }
    if (bLower && bUpper && !(s.fLowerRest < s.fUpperRest)) {
        return CPHYS_ERR_FLAGS;
    }
    if (bUpper && s.fUpperHard < s.fUpperRest) {
        return CPHYS_ERR_UPPER_HARD;
    }
    // Written as "not greater than zero" so that a NaN is refused too; the settle distance and
    // deceleration tests do the same.
    if (Has(s, CPHYS_GRID) && !(s.fGridStep > 0.0f)) {
        return CPHYS_ERR_GRID;
    }
    if (Has(s, CPHYS_LOWER_SETTLE | CPHYS_UPPER_SETTLE | CPHYS_GRID) && !Has(s, CPHYS_NO_SETTLE_DIST) &&
        !(s.fSettleDist > 0.0f)) {
        return CPHYS_ERR_SETTLE;
    }
    if (!(s.fDecel > 0.0f)) {
        return CPHYS_ERR_DECEL;
    }
    return CPHYS_OK;
}

void CPhysStep(const CPhys& s, float* pfPos, float* pfVel, uint32_t uMs)
{
    ASSERT(!CPhysValidate(s));
    float fVel = *pfVel;
    float fPos = *pfPos;
    // Bounce is overridden in this case, and the step ends without settling; a further step at
    // zero velocity does that.
    if (ApplyHardLimits(s, &fPos, &fVel)) {
        // Already beyond a limit when the step began: stopped there.
        *pfPos = fPos;
        *pfVel = 0.0f;
        return;
    }
    float fDt = float(uMs) / 1000.0f;
    float fSpeed = std::fabs(fVel);
    float fSign = fVel < 0.0f ? -1.0f : 1.0f;
    // The motion ends within this step, so it moves by the stopping distance and not by the full
    // time, which would run it backwards. Speed 100 with deceleration 200 stops after 25 units.
    if (fSpeed <= s.fDecel * fDt) {
        fPos += fVel * fSpeed / (2.0f * s.fDecel);
        fVel = 0.0f;
    } else {
        // Over 100 ms, speed 100 with deceleration 200 covers 10 - 1 = 9 units and drops to 80.
        fPos += fVel * fDt - fSign * s.fDecel * fDt * fDt / 2.0f;
        fVel -= fSign * s.fDecel * fDt;
    }
    // A crossing drops the distance beyond the limit, and the rest of the step's time is not
    // played out after a bounce.
    ApplyHardLimits(s, &fPos, &fVel);
    if (fVel == 0.0f) {
        fPos = Settle(s, fPos);
    }
    *pfPos = fPos;
    *pfVel = fVel;
}

uint32_t CPhysPredict(const CPhys& s, float fPos, float fVel)
{
    // Multiplying by the absolute value keeps the direction: velocity -100 with deceleration 200
    // gives -25.
    float fStop = fPos + fVel * std::fabs(fVel) / (2.0f * s.fDecel);
    bool bLower = Has(s, CPHYS_LOWER);
    bool bUpper = Has(s, CPHYS_UPPER);
    // Tested first, because a stop on a settle target would also match the wider test below.
    if ((bLower && std::fabs(fStop - s.fLowerRest) < CPHYS_REST_EPSILON) ||
        (bUpper && std::fabs(fStop - s.fUpperRest) < CPHYS_REST_EPSILON)) {
        return CPHYS_STOP_AT_REST;
    }
    // Beyond a rest point, toward its hard limit, or a settle target's catch.
    if ((bLower && fStop < s.fLowerRest) || (bUpper && fStop > s.fUpperRest) ||
        (Has(s, CPHYS_LOWER_SETTLE) && WithinSettle(s, fStop - s.fLowerRest)) ||
        (Has(s, CPHYS_UPPER_SETTLE) && WithinSettle(s, fStop - s.fUpperRest))) {
        return CPHYS_STOP_TO_REST;
    }
    return CPHYS_STOP_FREE;
}
