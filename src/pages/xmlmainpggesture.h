// The main screen's hidden service gestures: a loop around a point with a
// flick to the left opens the passcode pad, a five-second hold in the
// bottom-right cell opens the simple pad, and a drag up the right column
// arms taps on the four corner cells, which open the pad too. Positions
// are frame-buffer pixels, cut into cells of 146 x 154. The trackers are
// xmlmainpg's (OnGesture, TrackGesture, TrackCircle); this module holds
// their geometry and their two state tables.
#pragma once

#include <cstdint>

// One cell of the screen.
struct gesturecell {
    uint32_t uCol;
    uint32_t uRow;
    bool operator==(const gesturecell& o) const { return uCol == o.uCol && uRow == o.uRow; }
};

constexpr uint32_t GESTURE_CELL_W = 146;
constexpr uint32_t GESTURE_CELL_H = 154;
// The corners of the tap sequence, and the column of the edge drag.
constexpr gesturecell GESTURE_CELL_BOTTOMRIGHT = {6, 4};
constexpr gesturecell GESTURE_CELL_TOPRIGHT = {6, 0};
constexpr gesturecell GESTURE_CELL_TOPLEFT = {0, 0};
constexpr gesturecell GESTURE_CELL_BOTTOMLEFT = {0, 4};
constexpr uint32_t GESTURE_EDGE_COL = 6;

// The loop's reference point lies this far right of and above the press.
constexpr float GESTURE_LOOP_OFFSET = 125.0f;
// Squared radii between which the finger counts as going round.
constexpr float GESTURE_LOOP_MIN_SQ = 2500.0f;
constexpr float GESTURE_LOOP_MAX_SQ = 62500.0f;
constexpr uint32_t GESTURE_LOOP_START = 1;
// Clockwise through quadrants 3, 2 and 1; the other way ends in 4.
constexpr uint32_t GESTURE_LOOP_DONE = 7;
constexpr uint32_t GESTURE_LOOP_BACKWARDS = 4;
constexpr uint32_t GESTURE_QUADRANT_CNT = 4;
// The release of a finished loop must move left faster than this (pixels a second).
constexpr float GESTURE_FLICK_VELOCITY = -2.0f;

// Edge tracker: 1 after the press in the bottom-right cell, 5 on reaching row 0.
constexpr uint32_t GESTURE_EDGE_START = 1;
constexpr uint32_t GESTURE_EDGE_TOP = 5;
constexpr uint32_t GESTURE_HOLD_MS = 4999;
constexpr uint32_t GESTURE_EDGE_REST_MS = 1499;
// The corner bits of the armed taps; all four open the pad.
constexpr uint32_t GESTURE_CORNERS_ALL = 15;

// The cell of a position; false for a position that is not finite, is
// negative or lies past any screen (its conversion would be undefined).
bool GestureCell(float fX, float fY, gesturecell& cell);
// The loop tracker's next state after a position in quadrant uQuadrant.
uint32_t GestureLoopStep(uint32_t uState, uint32_t uQuadrant);
// The quadrant 0 to 3 of a point relative to the reference point, or false
// when it lies outside the ring (or is not finite).
bool GestureQuadrant(float fDx, float fDy, uint32_t& uQuadrant);
// The edge tracker's next state after a drag in row uRow of the edge column.
uint32_t GestureEdgeStep(uint32_t uState, uint32_t uRow);
// The corner bit of an armed tap's cell; 0 for any other cell.
uint32_t GestureCornerBit(const gesturecell& cell);
