/*
 * Turns layout requests in direction terms into screen coordinates. The flags are resolved into a
 * primary and a secondary axis, ScreenPos mirrors a position code on a reversed axis, and Coord,
 * Start and Len pick x and w or y and h, so one formula serves every direction. Points come from
 * RectAnchorPoint and OffsetPoint, rectangles from the Place, Align and Grow functions, and the
 * control functions chain these and finish in SetPos or SetRect. No state is kept between calls.
 * End anchors name the last pixel inside an extent, not the one after it.
 */
#include "cmnctl/direction.h"

#include "gfx/bmpfont.h"
#include "winman/control.h"

namespace cmnctl {

namespace {

// One screen axis as a direction sees it: which one, and whether it runs
// backwards.
struct axis {
    bool bY;
    bool bReversed;
};

axis PrimaryAxis(uint32_t uFlags)
{
    bool bY = (uFlags & DIR_VERTICAL) != 0;
    // The reversed flag follows the screen axis, not the role. DIR_SERVICE (5) gives primary y
    // running forward and secondary x running backwards.
    return axis{bY, (uFlags & (bY ? DIR_Y_REVERSED : DIR_X_REVERSED)) != 0};
}

axis SecondaryAxis(uint32_t uFlags)
{
    bool bY = (uFlags & DIR_VERTICAL) == 0;
    return axis{bY, (uFlags & (bY ? DIR_Y_REVERSED : DIR_X_REVERSED)) != 0};
}

// The side's axis and its position on the screen axis (0 or 2).
axis SideAxis(uint32_t uFlags, int32_t iSide)
{
    return (iSide & SIDE_AXIS_PRIMARY) != 0 ? PrimaryAxis(uFlags) : SecondaryAxis(uFlags);
}

int32_t ScreenPos(const axis& ax, int32_t iPos)
{
    // Start and end swap on a reversed axis (2 - 0 = 2) and the middle stays (2 - 1 = 1).
    return ax.bReversed ? POS_END - iPos : iPos;
}

int32_t SidePos(uint32_t uFlags, int32_t iSide)
{
    return ScreenPos(SideAxis(uFlags, iSide), (iSide & SIDE_AT_END) != 0 ? POS_END : POS_START);
}

int32_t& Coord(point& p, bool bY)
{
    return bY ? p.y : p.x;
}
int32_t Coord(const point& p, bool bY)
{
    return bY ? p.y : p.x;
}
int32_t& Start(rect& r, bool bY)
{
    return bY ? r.y : r.x;
}
int32_t Start(const rect& r, bool bY)
{
    return bY ? r.y : r.x;
}
int32_t& Len(rect& r, bool bY)
{
    return bY ? r.h : r.w;
}
int32_t Len(const rect& r, bool bY)
{
    return bY ? r.h : r.w;
}

// Coordinate of a screen position on an extent.
int32_t AnchorCoord(int32_t iStart, int32_t iLen, int32_t iScreenPos)
{
    // For start 10 and length 20 the three positions give 10, 20 and 29.
    switch (iScreenPos) {
    case POS_START: return iStart;
    case POS_MIDDLE: return iStart + iLen / 2;
    default: return iStart + iLen - 1;
    }
}

// Start of an extent whose screen position lies on a coordinate.
int32_t StartAt(int32_t iCoord, int32_t iLen, int32_t iScreenPos)
{
    // The inverse of AnchorCoord, with the same rounding of the middle: coordinate 29, length 20
    // and the end position give back start 10.
    switch (iScreenPos) {
    case POS_START: return iCoord;
    case POS_MIDDLE: return iCoord - iLen / 2;
    default: return iCoord - (iLen - 1);
    }
}

// Start of an extent aligned at a screen position inside an outer one.
int32_t StartInside(int32_t iOuterStart, int32_t iOuterLen, int32_t iLen, int32_t iScreenPos)
{
    switch (iScreenPos) {
    case POS_START: return iOuterStart;
    // Both halves are rounded down separately: length 4 inside length 7 at 0 starts at 3 - 2 = 1.
    case POS_MIDDLE: return iOuterStart + iOuterLen / 2 - iLen / 2;
    default: return iOuterStart + iOuterLen - iLen;
    }
}

int32_t Column(int32_t iAnchor)
{
    return iAnchor % 3;
}
int32_t Row(int32_t iAnchor)
{
    return iAnchor / 3;
}

// Lengthens r by iN along one axis, with iScreenPos naming the side that moves; a negative iN
// shrinks it. At the end only the length changes. At the middle, growing by 5 moves the start back
// 2 and the end forward 3.
void Grow(rect& rOut, const rect& r, const axis& ax, int32_t iScreenPos, int32_t iN)
{
    rOut = r;
    Len(rOut, ax.bY) += iN;
    if (iScreenPos == POS_START)
        Start(rOut, ax.bY) -= iN;
    else if (iScreenPos == POS_MIDDLE)
        Start(rOut, ax.bY) -= iN / 2;
}

// A screen-size rectangle at (0, 0) for the lengths and the given point as
// its anchor.
void PlaceScreenSize(rect& rOut, uint32_t uFlags, const point& pt, int32_t iAnchor, int32_t iW, int32_t iH)
{
    // Works per axis: the anchor's column places the primary start and its row the secondary
    // start. The size is already in screen terms, so it is not swapped here.
    axis pri = PrimaryAxis(uFlags);
    axis sec = SecondaryAxis(uFlags);
    rOut = rect{0, 0, iW, iH};
    Start(rOut, pri.bY) = StartAt(Coord(pt, pri.bY), Len(rOut, pri.bY), ScreenPos(pri, Column(iAnchor)));
    Start(rOut, sec.bY) = StartAt(Coord(pt, sec.bY), Len(rOut, sec.bY), ScreenPos(sec, Row(iAnchor)));
}

// The parent's anchor point in its own coordinates, moved by the offsets.
bool ParentAnchor(point& ptOut, uint32_t uFlags, const control* pCtl, int32_t iA, int32_t iB, int32_t iAnchor)
{
    const control* pParent = pCtl->GetParent();
    if (pParent == nullptr)
        return false;
    // The origin is (0, 0) rather than the parent's own position, because a child's coordinates
    // are relative to its parent. Without a parent ptOut stays unwritten and the callers do
    // nothing.
    rect rParent = {0, 0, pParent->GetRect().w, pParent->GetRect().h};
    point pt;
    RectAnchorPoint(pt, uFlags, rParent, iAnchor);
    OffsetPoint(ptOut, pt, uFlags, iA, iB);
    return true;
}

} // namespace

// Only the rotation bits of the argument count, so a full set of text flags can be passed.
// Clockwise text runs down the screen with its rows going right to left, hence vertical with x
// reversed.
uint32_t RotationToDirection(uint32_t uRotation)
{
    switch (uRotation & BMPFONT_ROT_MASK) {
    case BMPFONT_ROT_CW: return DIR_VERTICAL | DIR_X_REVERSED;
    case BMPFONT_ROT_180: return DIR_X_REVERSED | DIR_Y_REVERSED;
    case BMPFONT_ROT_CCW: return DIR_VERTICAL | DIR_Y_REVERSED;
    default: return 0;
    }
}

void OffsetPoint(point& ptOut, const point& ptIn, uint32_t uFlags, int32_t iA, int32_t iB)
{
    axis pri = PrimaryAxis(uFlags);
    axis sec = SecondaryAxis(uFlags);
    // Works on a copy, so ptOut and ptIn may be the same point, as the callers below use it. Under
    // DIR_SERVICE offsets of 10 and 5 add 10 to y and take 5 from x.
    point pt = ptIn;
    Coord(pt, pri.bY) += pri.bReversed ? -iA : iA;
    Coord(pt, sec.bY) += sec.bReversed ? -iB : iB;
    ptOut = pt;
}

// Signed distance from q to p, positive when p lies further along the direction. On a reversed
// axis p.x = 20 and q.x = 50 give 30.
int32_t DistPrimary(const point& p, uint32_t uFlags, const point& q)
{
    axis ax = PrimaryAxis(uFlags);
    int32_t iD = Coord(p, ax.bY) - Coord(q, ax.bY);
    return ax.bReversed ? -iD : iD;
}

int32_t DistSecondary(const point& p, uint32_t uFlags, const point& q)
{
    axis ax = SecondaryAxis(uFlags);
    int32_t iD = Coord(p, ax.bY) - Coord(q, ax.bY);
    return ax.bReversed ? -iD : iD;
}

// The result is a pixel inside a non-empty rectangle. Under DIR_SERVICE, ANCHOR_TL of {0, 0, 100,
// 50} is (99, 0), because rows start at the right edge.
void RectAnchorPoint(point& ptOut, uint32_t uFlags, const rect& r, int32_t iAnchor)
{
    axis pri = PrimaryAxis(uFlags);
    axis sec = SecondaryAxis(uFlags);
    point pt = {0, 0};
    Coord(pt, pri.bY) = AnchorCoord(Start(r, pri.bY), Len(r, pri.bY), ScreenPos(pri, Column(iAnchor)));
    Coord(pt, sec.bY) = AnchorCoord(Start(r, sec.bY), Len(r, sec.bY), ScreenPos(sec, Row(iAnchor)));
    ptOut = pt;
}

void SizeRect(rect& rOut, uint32_t uFlags, int32_t iPrimary, int32_t iSecondary)
{
    // The primary length becomes the height when the direction is vertical: 120 by 40 gives w = 40
    // and h = 120.
    if ((uFlags & DIR_VERTICAL) != 0)
        rOut = rect{0, 0, iSecondary, iPrimary};
    else
        rOut = rect{0, 0, iPrimary, iSecondary};
}

void PlaceSize(rect& rOut, uint32_t uFlags, const point& pt, int32_t iAnchor, int32_t iPrimary, int32_t iSecondary)
{
    rect rSize;
    SizeRect(rSize, uFlags, iPrimary, iSecondary);
    PlaceScreenSize(rOut, uFlags, pt, iAnchor, rSize.w, rSize.h);
}

void PlaceRect(rect& rOut, uint32_t uFlags, const point& pt, int32_t iAnchor, const rect& rSize)
{
    // Takes only the width and height of rSize; its position is ignored.
    PlaceScreenSize(rOut, uFlags, pt, iAnchor, rSize.w, rSize.h);
}

void AlignInRect(rect& rOut, uint32_t uFlags, const rect& rOuter, int32_t iAnchor, int32_t iPrimary, int32_t iSecondary)
{
    axis pri = PrimaryAxis(uFlags);
    axis sec = SecondaryAxis(uFlags);
    rect r;
    SizeRect(r, uFlags, iPrimary, iSecondary);
    // Aligns edge to edge on each axis; an inner size larger than the outer one sticks out instead
    // of being cut.
    Start(r, pri.bY) =
        StartInside(Start(rOuter, pri.bY), Len(rOuter, pri.bY), Len(r, pri.bY), ScreenPos(pri, Column(iAnchor)));
    Start(r, sec.bY) =
        StartInside(Start(rOuter, sec.bY), Len(rOuter, sec.bY), Len(r, sec.bY), ScreenPos(sec, Row(iAnchor)));
    rOut = r;
}

void RectFromPoints(rect& rOut, const point& p, const point& q)
{
    int32_t iX0 = p.x < q.x ? p.x : q.x;
    int32_t iX1 = p.x < q.x ? q.x : p.x;
    int32_t iY0 = p.y < q.y ? p.y : q.y;
    int32_t iY1 = p.y < q.y ? q.y : p.y;
    // Both points belong to the rectangle, hence the + 1: x from 3 to 7 gives a width of 5, and
    // two equal points give one pixel.
    rOut = rect{iX0, iY0, iX1 - iX0 + 1, iY1 - iY0 + 1};
}

void GrowPrimary(rect& rOut, uint32_t uFlags, const rect& r, int32_t iPos, int32_t iN)
{
    axis ax = PrimaryAxis(uFlags);
    // iPos is in direction terms and is mirrored before Grow sees it, so POS_END on a reversed
    // axis moves the screen start.
    Grow(rOut, r, ax, ScreenPos(ax, iPos), iN);
}

void GrowSecondary(rect& rOut, uint32_t uFlags, const rect& r, int32_t iPos, int32_t iN)
{
    axis ax = SecondaryAxis(uFlags);
    Grow(rOut, r, ax, ScreenPos(ax, iPos), iN);
}

void GrowSide(rect& rOut, uint32_t uFlags, const rect& r, int32_t iSide, int32_t iN)
{
    Grow(rOut, r, SideAxis(uFlags, iSide), SidePos(uFlags, iSide), iN);
}

// Returns only a strip along the side, |iN| thick, not the whole rectangle. A positive iN lies
// inside the edge and a negative one outside: for x = 10 and w = 20 at the screen end, 4 starts at
// 26 and -4 starts at 30.
void GrowSideSigned(rect& rOut, uint32_t uFlags, const rect& r, int32_t iSide, int32_t iN)
{
    axis ax = SideAxis(uFlags, iSide);
    bool bAtStart = SidePos(uFlags, iSide) == POS_START;
    int32_t iThick = iN < 0 ? -iN : iN;
    int32_t iStart = Start(r, ax.bY);
    int32_t iLen = Len(r, ax.bY);
    rect rStrip = r;
    if (iN >= 0)
        Start(rStrip, ax.bY) = bAtStart ? iStart : iStart + iLen - iThick;
    else
        Start(rStrip, ax.bY) = bAtStart ? iStart - iThick : iStart + iLen;
    Len(rStrip, ax.bY) = iThick;
    rOut = rStrip;
}

void PlaceControl(uint32_t uFlags, control* pCtl, const point& pt, int32_t iAnchor)
{
    rect r;
    // Only the position changes; the control's current size decides where its start lands.
    PlaceRect(r, uFlags, pt, iAnchor, pCtl->GetRect());
    pCtl->SetPos(r.x, r.y);
}

void PlaceInParent(uint32_t uFlags, control* pCtl, int32_t iA, int32_t iB, int32_t iAnchor)
{
    point pt;
    // The same anchor serves the parent and the control, so zero offsets bring the two anchor
    // points together.
    if (ParentAnchor(pt, uFlags, pCtl, iA, iB, iAnchor))
        PlaceControl(uFlags, pCtl, pt, iAnchor);
}

void PlaceRelative(uint32_t uFlags, control* pCtl, int32_t iA, int32_t iB, int32_t iAnchor, const control* pRef,
                   int32_t iRefAnchor)
{
    point pt;
    // The reference's rectangle is in its own parent's coordinates, so the result fits a control
    // with that same parent.
    RectAnchorPoint(pt, uFlags, pRef->GetRect(), iRefAnchor);
    OffsetPoint(pt, pt, uFlags, iA, iB);
    PlaceControl(uFlags, pCtl, pt, iAnchor);
}

void AlignControlToRect(uint32_t uFlags, control* pCtl, const rect& r, int32_t iAnchor)
{
    point pt;
    RectAnchorPoint(pt, uFlags, r, iAnchor);
    PlaceControl(uFlags, pCtl, pt, iAnchor);
}

void SetRectAtAnchor(uint32_t uFlags, control* pCtl, const point& pt, int32_t iPrimary, int32_t iSecondary,
                     int32_t iAnchor)
{
    rect r;
    PlaceSize(r, uFlags, pt, iAnchor, iPrimary, iSecondary);
    pCtl->SetRect(r);
}

void SetRectInParent(uint32_t uFlags, control* pCtl, int32_t iA, int32_t iB, int32_t iPrimary, int32_t iSecondary,
                     int32_t iAnchor)
{
    point pt;
    // The lengths are in direction terms, so a vertical direction swaps them on the way to
    // SetRect.
    if (ParentAnchor(pt, uFlags, pCtl, iA, iB, iAnchor))
        SetRectAtAnchor(uFlags, pCtl, pt, iPrimary, iSecondary, iAnchor);
}

void SetEditRectAtAnchor(uint32_t uFlags, control* pCtl, int32_t iA, int32_t iB, int32_t iPrimary, int32_t iSecondary,
                         int32_t iAnchor, const control* pRef, int32_t iRefAnchor)
{
    point pt;
    RectAnchorPoint(pt, uFlags, pRef->GetRect(), iRefAnchor);
    OffsetPoint(pt, pt, uFlags, iA, iB);
    // iAnchor is the point of the control that lands on the reference's iRefAnchor after the
    // offsets.
    SetRectAtAnchor(uFlags, pCtl, pt, iPrimary, iSecondary, iAnchor);
}

} // namespace cmnctl
