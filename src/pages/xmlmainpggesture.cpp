/*
 * Recognises the hidden gestures on the main page and opens the passcode pad for them. A press
 * starts uCircle for the loop and, in the bottom-right cell, uCorner for the right edge; moves
 * feed the loop tracker, drags feed both, and OnTrackedRelease decides at the end. A finished edge
 * drag sets bTapArmed, after which OnGesture hands events to TrackArmedTap and uCorner gathers
 * corner bits instead. In both trackers state 0 is a dead end until the next press.
 */
#include "pages/xmlmainpggesture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/security.h"
#include "dispense/dispense.h"
#include "pages/xmlmainpg.h"
#include "runtime/logger.h"
#include "runtime/thread.h"
#include "winman/gestureman.h"

namespace {

// Pi and two pi rounded down to single precision.
constexpr float PI_DOWN = 0x1.921fb4p+1f;
constexpr float TWO_PI_DOWN = 0x1.921fb4p+2f;
// The first float past every 32-bit value.
constexpr float CELL_LIMIT = 4294967296.0f;

// Next loop state by state (0 to 7) and quadrant.
constexpr uint32_t LOOP_STEPS[GESTURE_LOOP_DONE + 1][GESTURE_QUADRANT_CNT] = {
    {0, 0, 0, 0}, {1, 2, 0, 5}, {0, 2, 3, 0}, {0, 0, 3, 4}, {0, 0, 0, 4}, {0, 0, 6, 5}, {0, 7, 6, 0}, {0, 7, 0, 0},
};

// Next edge state by state (1 to 5) and row (0 to 4).
constexpr uint32_t EDGE_ROW_CNT = 5;
// Each state accepts its own row or the next one up: state 1 stays 1 in row 4 and becomes 2 in row
// 3. Going back down or skipping a row gives 0.
constexpr uint32_t EDGE_STEPS[GESTURE_EDGE_TOP][EDGE_ROW_CNT] = {
    {0, 0, 0, 2, 1}, {0, 0, 3, 2, 0}, {0, 4, 3, 0, 0}, {5, 4, 0, 0, 0}, {5, 0, 0, 0, 0},
};

bool CellCoordinate(float f, uint32_t uSize, uint32_t& uOut)
{
    // An x of 900 gives column 900 / 146 = 6. On failure uOut keeps its old value, so the result
    // has to be tested.
    if (!std::isfinite(f) || f < 0.0f || f >= CELL_LIMIT)
        return false;
    uOut = static_cast<uint32_t>(f) / uSize;
    return true;
}

// The reference point rides in the gesture's two carried words.
void StoreReference(gestureevent* pEvent, float fX, float fY)
{
    // The bits are copied, not converted, and LoadReference must read the words in the same order.
    std::memcpy(&pEvent->auHandler[0], &fX, sizeof(fX));
    std::memcpy(&pEvent->auHandler[1], &fY, sizeof(fY));
}

void LoadReference(const gestureevent* pEvent, float& fX, float& fY)
{
    std::memcpy(&fX, &pEvent->auHandler[0], sizeof(fX));
    std::memcpy(&fY, &pEvent->auHandler[1], sizeof(fY));
}

} // namespace

bool GestureCell(float fX, float fY, gesturecell& cell)
{
    return CellCoordinate(fX, GESTURE_CELL_W, cell.uCol) && CellCoordinate(fY, GESTURE_CELL_H, cell.uRow);
}

// The clockwise run is state 1 in quadrant 0, 5 in 3, 6 in 2 and 7 in 1. Staying in a quadrant
// keeps the state; turning back or skipping one gives 0. State 7 is lost too once the finger
// leaves quadrant 1, so the release has to come there.
uint32_t GestureLoopStep(uint32_t uState, uint32_t uQuadrant)
{
    if (uState > GESTURE_LOOP_DONE || uQuadrant >= GESTURE_QUADRANT_CNT)
        return 0;
    return LOOP_STEPS[uState][uQuadrant];
}

bool GestureQuadrant(float fDx, float fDy, uint32_t& uQuadrant)
{
    // Comparing squares saves the root: the ring runs from 50 to 250 pixels around the reference
    // point.
    const float fDistSq = fDx * fDx + fDy * fDy;
    // Written so that a NaN distance fails too.
    if (!(fDistSq >= GESTURE_LOOP_MIN_SQ && fDistSq <= GESTURE_LOOP_MAX_SQ))
        return false;
    // With y growing downwards and x negated, angle 0 points left and a quarter turn points down.
    // Quadrant 0 is thus lower left, 1 lower right, 2 upper right and 3 upper left.
    float fAngle = std::atan2(fDy, -fDx);
    if (fAngle < 0.0f)
        fAngle += TWO_PI_DOWN;
    // A full turn can come out of the rounding: quadrant 4 is 3.
    uQuadrant = std::min(static_cast<uint32_t>(2.0f * fAngle / PI_DOWN), GESTURE_QUADRANT_CNT - 1);
    return true;
}

uint32_t GestureEdgeStep(uint32_t uState, uint32_t uRow)
{
    // State 0 passes through unchanged, so a broken drag cannot resume.
    if (uState < GESTURE_EDGE_START || uState > GESTURE_EDGE_TOP)
        return uState;
    return uRow < EDGE_ROW_CNT ? EDGE_STEPS[uState - GESTURE_EDGE_START][uRow] : 0;
}

// The bits follow the table: bottom right 1, top right 2, top left 4, bottom left 8.
uint32_t GestureCornerBit(const gesturecell& cell)
{
    static const gesturecell CORNERS[] = {GESTURE_CELL_BOTTOMRIGHT, GESTURE_CELL_TOPRIGHT, GESTURE_CELL_TOPLEFT,
                                          GESTURE_CELL_BOTTOMLEFT};
    for (uint32_t i = 0; i < sizeof(CORNERS) / sizeof(CORNERS[0]); i++)
        if (cell == CORNERS[i])
            return 1u << i;
    return 0;
}

// ---- the page's gesture slot ----

uint32_t xmlmainpg::OnGesture(uint32_t uStack, uint32_t uHandled, gestureevent* pEvent)
{
    if (bTapArmed)
        return TrackArmedTap(pEvent);
    if (bCursor) {
        // The first touch after key use only hides the cursor.
        bCursor = 0;
        UpdateCursor();
        if (pEvent->uType == GESTURE_PRESS) {
            pEvent->pTarget = ctlRoot.get();
            return 1;
        }
    }
    if (uStack != MAINPG_STACK_MAIN)
        return uHandled;
    // Must come before ClearSelection, or a touch that a button has already handled would undo the
    // selection.
    if (uHandled)
        return 1;
    if (!dispense::IsIdle())
        return 0;
    // A touch on an empty part of the button area undoes the selection.
    ClearSelection();
    return TrackGesture(pEvent);
}

// While armed every press is the page's, so customer buttons do nothing.
uint32_t xmlmainpg::TrackArmedTap(gestureevent* pEvent)
{
    if (pEvent->uType == GESTURE_PRESS) {
        pEvent->pTarget = layMain.get();
        pEvent->uFlags |= GESTURE_WANT_TAP | GESTURE_WANT_HOLD;
        return 1;
    }
    if (pEvent->uType != GESTURE_TAP && pEvent->uType != GESTURE_HOLD)
        return 1;
    // The starting value is also the top-left corner, so cell may be used only when GestureCell
    // succeeds.
    gesturecell cell = {0, 0};
    const uint32_t uBit = GestureCell(pEvent->fX, pEvent->fY, cell) ? GestureCornerBit(cell) : 0;
    // Corners may come in any order and may repeat; a tap in any other cell starts again from 0.
    uCorner = uBit != 0 ? uCorner | uBit : 0;
    if (uCorner == GESTURE_CORNERS_ALL) {
        padSec->Open(SECMODE_NORM);
        uCorner = 0;
        bTapArmed = 0;
    }
    LogPrintF(stdout, LOG_DEBUG, "gest %u\n", uCorner);
    return 1;
}

uint32_t xmlmainpg::TrackGesture(gestureevent* pEvent)
{
    gesturecell cell = {0, 0};
    const bool bCell = GestureCell(pEvent->fX, pEvent->fY, cell);
    switch (pEvent->uType) {
    case GESTURE_PRESS:
        pEvent->pTarget = layMain.get();
        pEvent->uFlags |= GESTURE_WANT_HOLD;
        // Stored before TrackCircle runs, since that reads it back from the event. The press then
        // lies at (-125, 125) from the reference, squared distance 31250, in quadrant 0, and
        // uCircle stays 1.
        StoreReference(pEvent, pEvent->fX + GESTURE_LOOP_OFFSET, pEvent->fY - GESTURE_LOOP_OFFSET);
        uCircle = GESTURE_LOOP_START;
        TrackCircle(pEvent, uCircle);
        uCorner = 0;
        if (bCell && cell == GESTURE_CELL_BOTTOMRIGHT) {
            uCorner = GESTURE_EDGE_START;
            tmCorner = NowMs();
        }
        return 1;
    case GESTURE_MOVE: TrackCircle(pEvent, uCircle); return 1;
    case GESTURE_DRAG: {
        TrackCircle(pEvent, uCircle);
        const uint32_t uOld = uCorner;
        uCorner = bCell && cell.uCol == GESTURE_EDGE_COL ? GestureEdgeStep(uCorner, cell.uRow) : 0;
        // Stamped only on arrival in the top row, so further drags there do not restart the rest
        // time.
        if (uOld != GESTURE_EDGE_TOP && uCorner == GESTURE_EDGE_TOP)
            tmCorner = NowMs();
        return 1;
    }
    // Here fX is taken as the horizontal velocity, not a position, so the trackers are not fed
    // with it.
    case GESTURE_RELEASE: return OnTrackedRelease(pEvent->fX);
    default: return 1;
    }
}

uint32_t xmlmainpg::OnTrackedRelease(float fVelX)
{
    LogPrintF(stdout, LOG_DEBUG, "%u,%f\n", uCircle, static_cast<double>(fVelX));
    if (uCircle == GESTURE_LOOP_DONE && fVelX < GESTURE_FLICK_VELOCITY) {
        padSec->Open(SECMODE_NORM);
        return 0;
    }
    // uCorner is still 1 only if no drag left the bottom-right cell, so tmCorner holds the time of
    // the press.
    if (uCorner == GESTURE_EDGE_START && ElapsedMs(tmCorner) > GESTURE_HOLD_MS) {
        padSec->Open(SECMODE_SIMPLE | SECMODE_SLEEP);
        return 0;
    }
    if (uCorner == GESTURE_EDGE_TOP && ElapsedMs(tmCorner) > GESTURE_EDGE_REST_MS) {
        // From here uCorner is a set of corner bits; left at 5 it would count as two corners
        // already tapped.
        uCorner = 0;
        bTapArmed = 1;
        tmCorner = NowMs();
        return 0;
    }
    return 1;
}

// A position outside the ring gives 0 at once, which spoils the loop until the next press.
void xmlmainpg::TrackCircle(const gestureevent* pEvent, uint32_t& uState)
{
    float fRefX = 0.0f;
    float fRefY = 0.0f;
    LoadReference(pEvent, fRefX, fRefY);
    uint32_t uQuadrant = 0;
    uState =
        GestureQuadrant(pEvent->fX - fRefX, pEvent->fY - fRefY, uQuadrant) ? GestureLoopStep(uState, uQuadrant) : 0;
}
