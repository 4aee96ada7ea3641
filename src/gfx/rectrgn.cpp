/*
 * Does rectangle arithmetic and keeps a region as an array of rectangles that share no pixel. A
 * rectangle is dropped by moving another into its slot, so indices and order change with edits.
 * Adding and subtracting put new pieces behind the settled ones and let Normalise merge them;
 * intersecting can change every rectangle, so it normalises from 0. Empty rectangles may stay in
 * the list, and the queries pass over them. rectrgnitt reads the live array through a pointer to
 * the region.
 */
#include "gfx/rectrgn.h"

#include <new>

#include "runtime/assertfail.h"

// Edges are computed in 64 bits: x + w of a valid rectangle can pass 2^31.
static int64_t RightOf(const rect& r)
{
    return static_cast<int64_t>(r.x) + r.w;
}
static int64_t BottomOf(const rect& r)
{
    return static_cast<int64_t>(r.y) + r.h;
}
static int64_t Min64(int64_t a, int64_t b)
{
    return a < b ? a : b;
}
static int64_t Max64(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

// The edges may lie beyond 32 bits, but left, top and both differences must fit.
static rect RectFromEdges(int64_t iLeft, int64_t iTop, int64_t iRight, int64_t iBottom)
{
    return rect{static_cast<int32_t>(iLeft), static_cast<int32_t>(iTop), static_cast<int32_t>(iRight - iLeft),
                static_cast<int32_t>(iBottom - iTop)};
}

// True when the two share at least one pixel (touching edges do not count).
static bool RectsOverlap(const rect& a, const rect& b)
{
    // Neither may be empty: width 0 at x 5 would pass against columns 0 to 9, so callers rule that
    // out first.
    return a.x < RightOf(b) && b.x < RightOf(a) && a.y < BottomOf(b) && b.y < BottomOf(a);
}

bool IntersectRect(rect& a, const rect& b)
{
    if (RectIsEmpty(a) || RectIsEmpty(b)) {
        a.w = 0;
        return false;
    }
    const int64_t iLeft = Max64(a.x, b.x);
    const int64_t iTop = Max64(a.y, b.y);
    const int64_t iRight = Min64(RightOf(a), RightOf(b));
    const int64_t iBottom = Min64(BottomOf(a), BottomOf(b));
    if (iRight <= iLeft || iBottom <= iTop) {
        a.w = 0;
        a.h = 0;
        return false;
    }
    a = RectFromEdges(iLeft, iTop, iRight, iBottom);
    return true;
}

// The result is the bounding box, with pixels neither covered: single pixels at (0,0) and (9,9)
// give 10 by 10.
bool UnionRect(rect& a, const rect& b)
{
    if (RectIsEmpty(b))
        return false;
    if (RectIsEmpty(a)) {
        a = b;
        return true;
    }
    const rect rOld = a;
    a = RectFromEdges(Min64(a.x, b.x), Min64(a.y, b.y), Max64(RightOf(a), RightOf(b)), Max64(BottomOf(a), BottomOf(b)));
    return a.x != rOld.x || a.y != rOld.y || a.w != rOld.w || a.h != rOld.h;
}

bool PtInRect(const rect& r, int32_t x, int32_t y)
{
    // A width or height of 0 or below leaves no point that passes, so empty rectangles need no
    // test of their own.
    return x >= r.x && y >= r.y && static_cast<int64_t>(x) < RightOf(r) && static_cast<int64_t>(y) < BottomOf(r);
}

rectrgn::rectrgn() : m_uCapacity(RGN_MIN_CAPACITY), m_uCount(0)
{
    rect* rpRects = new (std::nothrow) rect[m_uCapacity];
    ASSERT(rpRects);
    m_prRects.reset(rpRects);
}

// Keeps a slot to spare, so the first Append to a copy fits: 10 rectangles get 11 slots.
rectrgn::rectrgn(const rectrgn& other)
    : m_uCapacity(other.m_uCount + 1 > RGN_MIN_CAPACITY ? other.m_uCount + 1 : RGN_MIN_CAPACITY),
      m_uCount(other.m_uCount)
{
    rect* rpRects = new (std::nothrow) rect[m_uCapacity];
    ASSERT(rpRects);
    m_prRects.reset(rpRects);
    for (uint32_t u = 0; u < m_uCount; ++u)
        m_prRects[u] = other.m_prRects[u];
}

rectrgn& rectrgn::operator=(const rectrgn& other)
{
    if (this == &other)
        return *this;
    if (other.m_uCount > m_uCapacity) {
        rect* rpRects = new (std::nothrow) rect[other.m_uCount + 1];
        ASSERT(rpRects);
        m_prRects.reset(rpRects);
        m_uCapacity = other.m_uCount + 1;
    }
    m_uCount = other.m_uCount;
    for (uint32_t u = 0; u < m_uCount; ++u)
        m_prRects[u] = other.m_prRects[u];
    return *this;
}

rectrgn::~rectrgn() = default;

// Frees the old array, so references into the list die here; code that appends while reading the
// list copies the rectangle first.
void rectrgn::Grow()
{
    const uint32_t uNew = m_uCapacity * 2;
    rect* rpTemp = new (std::nothrow) rect[uNew];
    ASSERT(rpTemp);
    for (uint32_t u = 0; u < m_uCount; ++u)
        rpTemp[u] = m_prRects[u];
    m_prRects.reset(rpTemp);
    m_uCapacity = uNew;
}

void rectrgn::Append(const rect& r)
{
    if (m_uCount == m_uCapacity)
        Grow();
    m_prRects[m_uCount++] = r;
}

void rectrgn::Clear()
{
    m_uCount = 0;
}

void rectrgn::SetRect(const rect& r)
{
    // Slot 0 exists without a check, as the capacity starts at 10 or more and never shrinks.
    m_prRects[0] = r;
    m_uCount = 1;
}

void rectrgn::AddRect(const rect& r)
{
    if (RectIsEmpty(r))
        return;
    Append(r);
    Normalise(m_uCount - 1);
}

void rectrgn::AddRegion(const rectrgn& other)
{
    if (this == &other)
        return; // the union with itself is itself
    for (uint32_t u = 0; u < other.m_uCount; ++u)
        AddRect(other.m_prRects[u]);
}

// B joins A when their columns overlap or touch and their rows overlap, or
// when both have the same columns and one sits right on top of the other.
static bool RectsJoin(const rect& a, const rect& b)
{
    // Touching sides count: columns 0 to 9 meet a rectangle that starts at x 10.
    const bool bColumnsMeet = b.x <= RightOf(a) && a.x <= RightOf(b);
    const bool bRowsOverlap = b.y < BottomOf(a) && a.y < BottomOf(b);
    if (bColumnsMeet && bRowsOverlap)
        return true;
    return a.x == b.x && a.w == b.w && (BottomOf(b) == a.y || b.y == BottomOf(a));
}

// The rectangles before uFrom are disjoint; those from uFrom on are new.
// Each new rectangle that joins an earlier one is replaced, together with
// it, by the band they share across both column ranges and the parts above
// and below it; the band is then examined again.
void rectrgn::Normalise(uint32_t uFrom)
{
    uint32_t i = uFrom;
    while (i < m_uCount) {
        // A pass adds at most one rectangle, so one free slot is enough.
        if (m_uCount == m_uCapacity)
            Grow();
        const rect b = m_prRects[i];
        if (i == 0 || RectIsEmpty(b)) {
            ++i;
            continue;
        }
        uint32_t j = 0;
        while (j < i && (RectIsEmpty(m_prRects[j]) || !RectsJoin(m_prRects[j], b)))
            ++j;
        if (j == i) {
            ++i;
            continue;
        }
        const rect a = m_prRects[j];
        // For 10 by 10 squares at (0,0) and (5,5) the band is columns 0 to 14 of rows 5 to 9, rTop
        // is 10 by 5 at (0,0) and rBelow 10 by 5 at (5,10). Stacked rectangles give a band of
        // height 0, which then grows over both.
        const int64_t iBandTop = Max64(a.y, b.y);
        const int64_t iBandBottom = Min64(BottomOf(a), BottomOf(b));
        rect rBand = RectFromEdges(Min64(a.x, b.x), iBandTop, Max64(RightOf(a), RightOf(b)), iBandBottom);
        const rect& rUpper = a.y < b.y ? a : b;
        rect rTop = RectFromEdges(rUpper.x, rUpper.y, RightOf(rUpper), iBandTop);
        const rect& rLower = BottomOf(a) > BottomOf(b) ? a : b;
        const rect rBelow = RectFromEdges(rLower.x, iBandBottom, RightOf(rLower), BottomOf(rLower));

        // The band grows over a part above or below with its columns.
        int64_t iTop = iBandTop, iBottom = iBandBottom;
        if (rTop.x == rBand.x && rTop.w == rBand.w) {
            iTop = rTop.y;
            rTop.h = 0;
        }
        const bool bBelowJoins = rBelow.x == rBand.x && rBelow.w == rBand.w;
        if (bBelowJoins)
            iBottom = BottomOf(rBelow);
        rBand = RectFromEdges(rBand.x, iTop, RightOf(rBand), iBottom);
        // The last settled rectangle takes a's slot and the band takes the place this frees, so
        // stepping i back examines the band next. rTop and rBelow go among the unsettled ones, as
        // b's parts may join others.
        m_prRects[j] = m_prRects[i - 1];
        m_prRects[i - 1] = rBand;
        m_prRects[i] = rTop;
        if (!bBelowJoins && !RectIsEmpty(rBelow))
            m_prRects[m_uCount++] = rBelow;
        if (RectIsEmpty(rTop))
            m_prRects[i] = m_prRects[--m_uCount];
        --i;
    }
}

void rectrgn::SubtractRect(const rect& s)
{
    if (RectIsEmpty(s))
        return;
    uint32_t uOriginals = m_uCount;
    uint32_t i = 0;
    while (i < uOriginals) {
        const rect r = m_prRects[i];
        if (RectIsEmpty(r) || !RectsOverlap(r, s)) {
            ++i;
            continue;
        }
        // Up to four pieces remain: full-width strips above and below, and left and right parts in
        // the shared rows. Cutting 4 by 4 at (3,3) from 10 by 10 at (0,0) leaves two strips of 10
        // by 3 and two sides of 3 by 4.
        const int64_t iTop = Max64(r.y, s.y);
        const int64_t iBottom = Min64(BottomOf(r), BottomOf(s));
        if (s.y > r.y)
            Append(RectFromEdges(r.x, r.y, RightOf(r), s.y));
        if (BottomOf(s) < BottomOf(r))
            Append(RectFromEdges(r.x, BottomOf(s), RightOf(r), BottomOf(r)));
        if (s.x > r.x)
            Append(RectFromEdges(r.x, iTop, s.x, iBottom));
        if (RightOf(s) < RightOf(r))
            Append(RectFromEdges(RightOf(s), iTop, RightOf(r), iBottom));
        // Fill the hole with the last unexamined original, and its slot with
        // the last piece.
        m_prRects[i] = m_prRects[uOriginals - 1];
        // With originals A B C and A cut into P and Q, the list A B C P Q becomes C B Q P with two
        // originals left; i stays, so C is examined next.
        m_prRects[uOriginals - 1] = m_prRects[m_uCount - 1];
        --uOriginals;
        --m_uCount;
    }
    // The remaining originals are still disjoint, so only the pieces need examining.
    Normalise(uOriginals);
}

void rectrgn::SubtractRegion(const rectrgn& other)
{
    if (this == &other) {
        Clear();
        return;
    }
    for (uint32_t u = 0; u < other.m_uCount; ++u)
        SubtractRect(other.m_prRects[u]);
}

void rectrgn::IntersectRect(const rect& r)
{
    uint32_t i = 0;
    while (i < m_uCount) {
        // On a drop i stays, because the rectangle moved in has not been cut yet.
        if (::IntersectRect(m_prRects[i], r))
            ++i;
        else
            m_prRects[i] = m_prRects[--m_uCount];
    }
    // Cutting can make neighbours mergeable: stacked rectangles 10 and 20 wide, both from x 0,
    // have equal columns once clipped to 0 to 9.
    if (m_uCount > 0)
        Normalise(0);
}

void rectrgn::Intersect(const rectrgn& other)
{
    if (m_uCount == 0 || this == &other)
        return;
    if (other.m_uCount == 0) {
        Clear();
        return;
    }
    if (other.m_uCount == 1) {
        IntersectRect(other.m_prRects[0]);
        return;
    }
    // Going down keeps the unexamined originals below uIdx and the finished parts above it, so the
    // last element moved into the slot is never an original still to be cut.
    for (uint32_t uIdx = m_uCount; uIdx-- > 0;) {
        const rect r = m_prRects[uIdx];
        m_prRects[uIdx] = m_prRects[--m_uCount];
        for (uint32_t u = 0; u < other.m_uCount; ++u) {
            rect rPart = r;
            if (::IntersectRect(rPart, other.m_prRects[u]))
                Append(rPart);
        }
    }
    Normalise(0);
}

bool rectrgn::ContainsPoint(int32_t x, int32_t y) const
{
    for (uint32_t u = 0; u < m_uCount; ++u)
        if (PtInRect(m_prRects[u], x, y))
            return true;
    return false;
}

bool rectrgn::IntersectsRect(const rect& r) const
{
    if (RectIsEmpty(r))
        return false;
    for (uint32_t u = 0; u < m_uCount; ++u)
        if (!RectIsEmpty(m_prRects[u]) && RectsOverlap(m_prRects[u], r))
            return true;
    return false;
}

void rectrgn::GetBounds(rect& rOut) const
{
    bool bAny = false;
    int64_t iLeft = 0, iTop = 0, iRight = 0, iBottom = 0;
    for (uint32_t u = 0; u < m_uCount; ++u) {
        const rect& r = m_prRects[u];
        if (RectIsEmpty(r))
            continue;
        // The first rectangle sets the edges; starting from the zeros would pull the bounds to the
        // origin.
        if (!bAny) {
            iLeft = r.x;
            iTop = r.y;
            iRight = RightOf(r);
            iBottom = BottomOf(r);
            bAny = true;
            continue;
        }
        iLeft = Min64(iLeft, r.x);
        iTop = Min64(iTop, r.y);
        iRight = Max64(iRight, RightOf(r));
        iBottom = Max64(iBottom, BottomOf(r));
    }
    if (!bAny) {
        rOut.w = 0;
        return;
    }
    rOut = RectFromEdges(iLeft, iTop, iRight, iBottom);
}

bool rectrgn::IsEmpty() const
{
    // The count alone does not tell, since SetRect can store an empty rectangle.
    for (uint32_t u = 0; u < m_uCount; ++u)
        if (!RectIsEmpty(m_prRects[u]))
            return false;
    return true;
}

void rectrgnitt::Init(const rectrgn& rgn)
{
    // Keeps a pointer, not a copy, so the region must outlive the walk.
    m_pRgn = &rgn;
    m_iIdx = -1;
}

bool rectrgnitt::Next(rect& rOut)
{
    // The index stops at the last rectangle, so calls after the end keep returning false and leave
    // rOut alone. Empty rectangles are handed out too.
    if (!m_pRgn || m_iIdx + 1 >= static_cast<int64_t>(m_pRgn->GetCount()))
        return false;
    rOut = m_pRgn->GetRect(static_cast<uint32_t>(++m_iIdx));
    return true;
}
