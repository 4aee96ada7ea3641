// Layout in the terms of a direction: a direction says which screen axis
// text and rows run along (the primary axis) and which screen axes run
// backwards, so that one layout serves an upright screen and the same screen
// turned. Anchor codes name nine points of a rectangle in those terms, side
// codes its four sides. Every common control, the screen manager and the
// pages place points, rectangles and controls through these functions.
#pragma once

#include <cstdint>

#include "gfx/rectrgn.h"

class control;

namespace cmnctl {

// Direction flags.
constexpr uint32_t DIR_X_REVERSED = 0x1; // screen x runs right to left
constexpr uint32_t DIR_Y_REVERSED = 0x2; // screen y runs bottom to top
constexpr uint32_t DIR_VERTICAL = 0x4;   // primary axis is screen y
constexpr uint32_t DIR_COUNT = 8;
// The service screens' direction: vertical with x reversed.
constexpr uint32_t DIR_SERVICE = DIR_VERTICAL | DIR_X_REVERSED;

// Positions along an axis.
constexpr int32_t POS_START = 0;
constexpr int32_t POS_MIDDLE = 1;
constexpr int32_t POS_END = 2;

// Anchor codes: column = code % 3 on the primary axis, row = code / 3 on the
// secondary axis.
enum anchor : int32_t {
    ANCHOR_TL = 0,
    ANCHOR_TC = 1,
    ANCHOR_TR = 2,
    ANCHOR_ML = 3,
    ANCHOR_C = 4,
    ANCHOR_MR = 5,
    ANCHOR_BL = 6,
    ANCHOR_BC = 7,
    ANCHOR_BR = 8,
    ANCHOR_COUNT = 9,
};

// Side codes: bit 1 picks the primary axis, bit 0 its end.
constexpr int32_t SIDE_AXIS_PRIMARY = 0x2;
constexpr int32_t SIDE_AT_END = 0x1;
constexpr int32_t SIDE_COUNT = 4;

struct point {
    int32_t x;
    int32_t y;
};

// Direction of a text rotation code (textflags bits 2-3).
uint32_t RotationToDirection(uint32_t uRotation);

void OffsetPoint(point& ptOut, const point& ptIn, uint32_t uFlags, int32_t iA, int32_t iB);
int32_t DistPrimary(const point& p, uint32_t uFlags, const point& q);
int32_t DistSecondary(const point& p, uint32_t uFlags, const point& q);
void RectAnchorPoint(point& ptOut, uint32_t uFlags, const rect& r, int32_t iAnchor);
void SizeRect(rect& rOut, uint32_t uFlags, int32_t iPrimary, int32_t iSecondary);
void PlaceSize(rect& rOut, uint32_t uFlags, const point& pt, int32_t iAnchor, int32_t iPrimary, int32_t iSecondary);
void PlaceRect(rect& rOut, uint32_t uFlags, const point& pt, int32_t iAnchor, const rect& rSize);
void AlignInRect(rect& rOut, uint32_t uFlags, const rect& rOuter, int32_t iAnchor, int32_t iPrimary,
                 int32_t iSecondary);
void RectFromPoints(rect& rOut, const point& p, const point& q);
void GrowPrimary(rect& rOut, uint32_t uFlags, const rect& r, int32_t iPos, int32_t iN);
void GrowSecondary(rect& rOut, uint32_t uFlags, const rect& r, int32_t iPos, int32_t iN);
void GrowSide(rect& rOut, uint32_t uFlags, const rect& r, int32_t iSide, int32_t iN);
void GrowSideSigned(rect& rOut, uint32_t uFlags, const rect& r, int32_t iSide, int32_t iN);

// Controls are moved and sized through their virtual SetPos and SetRect.
void PlaceControl(uint32_t uFlags, control* pCtl, const point& pt, int32_t iAnchor);
void PlaceInParent(uint32_t uFlags, control* pCtl, int32_t iA, int32_t iB, int32_t iAnchor);
void PlaceRelative(uint32_t uFlags, control* pCtl, int32_t iA, int32_t iB, int32_t iAnchor, const control* pRef,
                   int32_t iRefAnchor);
void AlignControlToRect(uint32_t uFlags, control* pCtl, const rect& r, int32_t iAnchor);
void SetRectAtAnchor(uint32_t uFlags, control* pCtl, const point& pt, int32_t iPrimary, int32_t iSecondary,
                     int32_t iAnchor);
void SetRectInParent(uint32_t uFlags, control* pCtl, int32_t iA, int32_t iB, int32_t iPrimary, int32_t iSecondary,
                     int32_t iAnchor);
void SetEditRectAtAnchor(uint32_t uFlags, control* pCtl, int32_t iA, int32_t iB, int32_t iPrimary, int32_t iSecondary,
                         int32_t iAnchor, const control* pRef, int32_t iRefAnchor);

} // namespace cmnctl
