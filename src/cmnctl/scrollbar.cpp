/*
 * Turns arrow clicks, track taps and thumb drags into one scroll position and reports it to the
 * parent. SetRange fixes how far that position may run, SetLine where the bar lies and which end
 * counts as its start; both call ComputeThumb, which derives the thumb's length and scale. Drawing
 * and gesture handling rely on those stored results, so a change of range or rectangle must
 * recompute them. Arrows, taps and SetPos go through MoveTo, while a drag sets the position
 * directly and lets the release finish the update.
 */
#include "cmnctl/scrollbar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cmnctl/ctlstyle.h"
#include "cmnctl/genimage.h"
#include "cmnctl/palette.h"
#include "gfx/gfxdc_vivante.h"
#include "winman/gestureman.h"

namespace cmnctl {

namespace {

constexpr uint32_t INITIAL_TOTAL = 110;
constexpr uint32_t INITIAL_VISIBLE = 10;
// Two cells of 50 use up this length, so a fresh bar in the application's style has a range but no
// thumb until it is placed.
constexpr int32_t INITIAL_LENGTH = 100;
// Generated arrows of the ends: left, right, up, down.
constexpr uint32_t ARROW_LEFT = 4;
constexpr uint32_t ARROW_RIGHT = 5;
constexpr uint32_t ARROW_UP = 0;
constexpr uint32_t ARROW_DOWN = 2;

static_assert(sizeof(float) == sizeof(uint32_t), "the grab offset travels in one handler word");

// Keeps the finger's distance from the thumb's start in the press event; LoadGrab reads it back on
// a drag, which needs the handler word to last through the gesture.
void StoreGrab(gestureevent* pEvent, float fGrab)
{
    std::memcpy(&pEvent->auHandler[0], &fGrab, sizeof(fGrab));
}

float LoadGrab(const gestureevent* pEvent)
{
    float fGrab;
    std::memcpy(&fGrab, &pEvent->auHandler[0], sizeof(fGrab));
    return fGrab;
}

} // namespace

scrollbar::scrollbar(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId)
    : control(pParent, true), m_pScreen(pScreen), m_uDirection(uDirection), m_uId(uId),
      m_dec(pScreen, uDirection, this, SCROLLBAR_DEC_ID), m_inc(pScreen, uDirection, this, SCROLLBAR_INC_ID),
      m_byNoThumb(1), m_byFixed(0), m_byReversed(0), m_byDragging(0), m_byNothing(0), m_uTotal(INITIAL_TOTAL),
      m_uVisible(INITIAL_VISIBLE), m_uPage(INITIAL_VISIBLE), m_uLine(1), m_uPos(0), m_fScale(1.0f),
      m_uThumbLen(static_cast<uint32_t>(StyleOf(pScreen).iCellWidth)), m_fOverlap(0.0f), m_iTrack(0)
{
    const rect rCell = {0, 0, StyleOf(pScreen).iCellWidth, StyleOf(pScreen).iCellHeight};
    m_dec.SetRect(rCell);
    m_inc.SetRect(rCell);
    const rect rInitial = {0, 0, INITIAL_LENGTH, 0};
    point a, b;
    RectAnchorPoint(a, uDirection, rInitial, ANCHOR_TL);
    RectAnchorPoint(b, uDirection, rInitial, ANCHOR_BR);
    SetLine(a, b, false);
    m_dec.SetState(MENUBTN_DISABLED);
    m_inc.SetState(MENUBTN_NORMAL);
    ComputeThumb();
}

scrollbar::~scrollbar() = default;

int32_t scrollbar::Cell() const
{
    return IsVertical() ? StyleOf(m_pScreen).iCellHeight : StyleOf(m_pScreen).iCellWidth;
}

void scrollbar::Notify(uint32_t uCode, uint32_t uB)
{
    control::Broadcast(GetParent(), BCAST_BUBBLE, this, uCode, m_uId, uB);
}

// The step is the visible count less the share kept in view, but at least 1: 200 visible with an
// overlap of 0.1 gives 180.
void scrollbar::ComputePageStep()
{
    const int64_t llVisible = m_uVisible;
    // In float, as the share is kept: 10 x 0.9f is 9.
    const float fKept = static_cast<float>(m_uVisible) * m_fOverlap;
    const int64_t llKept = static_cast<int64_t>(fKept);
    m_uPage = static_cast<uint32_t>(std::max<int64_t>(llVisible - llKept, 1));
}

// Clamps the position without a notice, so a parent that tracks the position has to adjust its own
// copy.
void scrollbar::SetRange(uint32_t uTotal, uint32_t uVisible, bool bFixedThumb)
{
    m_uTotal = uTotal;
    m_uVisible = uVisible;
    ComputePageStep();
    // MaxPos subtracts unsigned values and is valid only while this flag is 0, when the total
    // exceeds the visible count.
    m_byNothing = uVisible >= uTotal ? 1 : 0;
    m_byFixed = bFixedThumb ? 1 : 0;
    if (!m_byNothing) {
        m_uPos = std::min(m_uPos, MaxPos());
        UpdateArrows();
    } else {
        m_uPos = 0;
        m_dec.SetState(MENUBTN_DISABLED);
        m_inc.SetState(MENUBTN_DISABLED);
    }
    ComputeThumb();
    Invalidate();
}

void scrollbar::UpdateArrows()
{
    m_dec.SetState(m_uPos == 0 ? MENUBTN_DISABLED : MENUBTN_NORMAL);
    m_inc.SetState(m_uPos >= MaxPos() ? MENUBTN_DISABLED : MENUBTN_NORMAL);
}

void scrollbar::MoveTo(uint32_t uPos)
{
    // Stored before the notice, because the scroller reads GetPos while handling it.
    m_uPos = uPos;
    Notify(CTLN_SCROLL_POS, m_uPos);
    UpdateArrows();
    Invalidate();
}

// Sends a notice even if the position stays the same; the scroller guards against that echo.
void scrollbar::SetPos(uint32_t uPos)
{
    if (m_byNothing) {
        return;
    }
    MoveTo(std::min(uPos, MaxPos()));
}

// Only the buttons follow at once; the bar's rectangle keeps its place until the next SetLine or
// SetRect.
void scrollbar::SetDirection(uint32_t uDirection)
{
    if (uDirection == m_uDirection) {
        return;
    }
    m_uDirection = uDirection;
    m_dec.SetAlign(uDirection);
    m_inc.SetAlign(uDirection);
}

void scrollbar::SetOverlap(float fOverlap)
{
    if (fOverlap >= SCROLLBAR_OVERLAP_MAX) {
        fOverlap = SCROLLBAR_OVERLAP_MAX;
    } else if (!(fOverlap > 0.0f)) {
        fOverlap = 0.0f; // also what a NaN becomes
    }
    m_fOverlap = fOverlap;
    ComputePageStep();
}

// A step of 0 becomes 1, so an arrow click can still move the bar.
void scrollbar::SetLineStep(uint32_t uStep)
{
    m_uLine = uStep ? uStep : 1;
}

// The track is the length less two cells and two spacings: 752 with cells of 50 and spacing 1
// leaves 650. The early return keeps the old thumb length and scale, so m_byNoThumb has to be
// checked before using them.
void scrollbar::ComputeThumb()
{
    m_byNoThumb = 1;
    const int32_t iCell = Cell();
    const int32_t iLength = IsVertical() ? GetRect().h : GetRect().w;
    m_iTrack = iLength - 2 * iCell - 2 * StyleOf(m_pScreen).iSpacing;
    if (m_uTotal <= m_uVisible || m_iTrack < iCell || iCell <= 0) {
        return;
    }
    m_byNoThumb = 0;
    // The smallest visible share a proportional thumb of at least one cell shows.
    const int64_t llNeed = (static_cast<int64_t>(m_uTotal) * iCell + m_iTrack - 1) / m_iTrack;
    // For a total of 1000 and a track of 650 llNeed is 77. With 200 visible the scale is 650 /
    // 1000 = 0.65 and the thumb is 130 long.
    if (!m_byFixed && static_cast<int64_t>(m_uVisible) >= llNeed) {
        m_fScale = static_cast<float>(m_iTrack) / static_cast<float>(m_uTotal);
        m_uThumbLen = static_cast<uint32_t>(std::ceil(m_fScale * static_cast<float>(m_uVisible)));
    } else {
        // With only 50 visible the share would be shorter than a cell, so the thumb stays at 50
        // and the scale spreads the other 600 pixels over 950 positions.
        m_uThumbLen = static_cast<uint32_t>(iCell);
        m_fScale = static_cast<float>(m_iTrack - iCell) / static_cast<float>(m_uTotal - m_uVisible);
    }
}

int32_t scrollbar::GetThumbStart() const
{
    if (m_byNoThumb) {
        return 0;
    }
    const int32_t iLimit = m_iTrack - static_cast<int32_t>(m_uThumbLen);
    const double dStart = std::trunc(static_cast<double>(m_fScale) * m_uPos);
    // The last position takes the limit directly, as rounding can fall short: 0.65f x 800
    // truncates to 519, while 650 - 130 is 520.
    if (dStart > iLimit || m_uPos >= MaxPos()) {
        return iLimit;
    }
    return static_cast<int32_t>(dStart);
}

// The bar reads from a to b, so the decrement button goes to a's end. Both end points are pixels
// of the bar, hence the + 1 in its length.
void scrollbar::SetLine(const point& a, const point& b, bool bOtherSide)
{
    const int32_t iCellW = StyleOf(m_pScreen).iCellWidth;
    const int32_t iCellH = StyleOf(m_pScreen).iCellHeight;
    const int32_t iDx = std::abs(b.x - a.x);
    const int32_t iDy = std::abs(b.y - a.y);
    rect r;
    if (iDx >= iDy) {
        // bOtherSide flips the side the direction gives. Upwards, a line at y 200 with a cell of
        // 50 starts the bar at 151, so the line is its last row.
        const bool bUp = ((m_uDirection & DIR_Y_REVERSED) != 0) != bOtherSide;
        r = {std::min(a.x, b.x), bUp ? a.y - iCellH + 1 : a.y, iDx + 1, iCellH};
        m_byReversed = b.x >= a.x ? 0 : 1;
        menubtn& left = m_byReversed ? m_inc : m_dec;
        menubtn& right = m_byReversed ? m_dec : m_inc;
        left.SetPos(0, 0);
        right.SetPos(r.w - iCellW, 0);
        SetArrow(left, ARROW_LEFT);
        SetArrow(right, ARROW_RIGHT);
    } else {
        const bool bLeft = ((m_uDirection & DIR_X_REVERSED) != 0) != bOtherSide;
        r = {bLeft ? a.x - iCellW + 1 : a.x, std::min(a.y, b.y), iCellW, iDy + 1};
        m_byReversed = b.y >= a.y ? 0 : 1;
        menubtn& top = m_byReversed ? m_inc : m_dec;
        menubtn& bottom = m_byReversed ? m_dec : m_inc;
        top.SetPos(0, 0);
        bottom.SetPos(0, r.h - iCellH);
        SetArrow(top, ARROW_UP);
        SetArrow(bottom, ARROW_DOWN);
    }
    // The rectangle has to be set first: ComputeThumb takes orientation and length from it.
    control::SetRect(r);
    ComputeThumb();
    Invalidate();
}

void scrollbar::SetArrow(menubtn& btn, uint32_t uImage)
{
    btn.SetIconSurface(GetGeneratedImage(GENIMG_SET_ARROWS, uImage, &StyleOf(m_pScreen)));
}

// Only the longer side of r counts; SetLine replaces the other with one cell.
void scrollbar::SetRect(const rect& r)
{
    point a, b;
    RectAnchorPoint(a, m_uDirection, r, ANCHOR_TL);
    RectAnchorPoint(b, m_uDirection, r, ANCHOR_BR);
    SetLine(a, b, false);
}

void scrollbar::Draw(gfxdc* pDC, const rect* /*prScreen*/, controlrenderer* /*pRenderer*/)
{
    const rect& rBar = GetRect();
    const bool bVertical = IsVertical();
    const int32_t iCell = Cell();
    rect rTrack = bVertical ? rect{0, iCell, rBar.w, rBar.h - 2 * iCell} : rect{iCell, 0, rBar.w - 2 * iCell, rBar.h};
    pDC->SetFillColor(PALETTE_SCROLL_TRACK, BLENDMODE_OVER);
    pDC->FillRect(rTrack);
    if (m_byNoThumb) {
        return;
    }
    const int32_t iLen = static_cast<int32_t>(m_uThumbLen);
    // A reversed bar counts from the far end: at position 0 a thumb of 130 in a track of 650 is
    // drawn at 520.
    const int32_t iStart = m_byReversed ? m_iTrack - GetThumbStart() - iLen : GetThumbStart();
    const int32_t iAt = iCell + StyleOf(m_pScreen).iSpacing + iStart;
    rect rThumb = bVertical ? rect{0, iAt, rBar.w, iLen} : rect{iAt, 0, iLen, rBar.h};
    pDC->SetFillColor(PALETTE_SCROLL_THUMB, BLENDMODE_OVER);
    pDC->FillRect(rThumb);
}

int32_t scrollbar::TrackCoordinate(const gestureevent& ev) const
{
    // A point no rectangle holds counts as the bar's corner.
    int32_t x = 0;
    int32_t y = 0;
    control::GestureToLocal(this, &ev, &x, &y);
    const int32_t iT = (IsVertical() ? y : x) - (Cell() + StyleOf(m_pScreen).iSpacing);
    // Mirrors the pixel as Draw mirrors the thumb, so callers need no reversed case: in a track of
    // 650, pixel 0 becomes 649.
    return m_byReversed ? m_iTrack - 1 - iT : iT;
}

void scrollbar::TapTrack(int32_t iT)
{
    if (m_byNothing) {
        return;
    }
    const int32_t iStart = GetThumbStart();
    if (iT < iStart) {
        // Compared before subtracting, since the unsigned difference would wrap below 0.
        if (m_uPos < m_uPage) {
            if (m_uPos != 0) {
                MoveTo(0);
            }
        } else {
            MoveTo(m_uPos - m_uPage);
        }
    } else if (iT >= iStart + static_cast<int32_t>(m_uThumbLen)) {
        const uint32_t uLeft = m_uTotal - m_uPos;
        // Fewer than two pages remain: with total 1000, 200 visible and a page of 180, position
        // 700 goes to the end at 800. The product is 64 bits wide so that a large page cannot
        // overflow.
        if (uLeft < 2 * static_cast<uint64_t>(m_uPage)) {
            if (uLeft > m_uPage) {
                MoveTo(std::min(MaxPos(), m_uTotal - m_uPage));
            }
        } else {
            MoveTo(static_cast<uint32_t>(std::min<uint64_t>(MaxPos(), uint64_t(m_uPos) + m_uPage)));
        }
    }
}

uint32_t scrollbar::HandleGesture(gestureevent* pEvent)
{
    if (m_byNoThumb) {
        return 0;
    }
    const int32_t iT = TrackCoordinate(*pEvent);
    switch (pEvent->uType) {
    case GESTURE_PRESS: {
        m_byDragging = 0;
        // The arrows and the spacing beside them lie outside this range.
        if (iT < 0 || iT >= m_iTrack) {
            return 0;
        }
        const int32_t iStart = GetThumbStart();
        if (iT >= iStart && iT < iStart + static_cast<int32_t>(m_uThumbLen)) {
            pEvent->uFlags |= GESTURE_WANT_HOLD;
            StoreGrab(pEvent, static_cast<float>(iT - iStart));
            m_byDragging = 1;
        } else {
            pEvent->uFlags |= GESTURE_WANT_TAP;
        }
        return 1;
    }
    case GESTURE_HOLD:
        Notify(CTLN_SCROLL_GRAB, 0);
        m_byDragging = 1;
        return 1;
    case GESTURE_DRAG: {
        // A thumb that fills the track cannot move: no division by its zero scale.
        if (m_byNothing || !(m_fScale > 0.0f)) {
            return 1;
        }
        // Rounding up undoes the truncation in GetThumbStart: a start of 100 at scale 0.65 gives
        // position 154, whose start is 100 again, so the thumb stays under the finger.
        const double dPos = std::ceil((iT - static_cast<double>(LoadGrab(pEvent))) / m_fScale);
        // Clamped while still a double, since converting a negative value to unsigned is
        // undefined.
        const uint32_t uPos = static_cast<uint32_t>(std::clamp(dPos, 0.0, static_cast<double>(MaxPos())));
        if (uPos != m_uPos) {
            // Set without MoveTo, so the arrow states wait for the release.
            m_uPos = uPos;
            Notify(CTLN_SCROLL_DRAG, m_uPos);
            Invalidate();
        }
        return 1;
    }
    case GESTURE_RELEASE:
        // The release notice goes first; MoveTo then sends the final position and updates the
        // arrows, even if the thumb never moved.
        if (m_byDragging) {
            m_byDragging = 0;
            Notify(CTLN_SCROLL_RELEASE, 0);
            if (!m_byNothing) {
                MoveTo(std::min(m_uPos, MaxPos()));
            }
        }
        return 1;
    case GESTURE_TAP: TapTrack(iT); return 1;
    default: return 1;
    }
}

uint32_t scrollbar::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t /*uB*/)
{
    if (uCode != CTLN_CLICK) {
        return 0;
    }
    if (m_byNothing || (pSender != &m_dec && pSender != &m_inc)) {
        return 1;
    }
    uint32_t uPos = m_uPos;
    if (uA == SCROLLBAR_DEC_ID) {
        // Tested first so the difference cannot wrap: position 30 with a step of 50 goes to 0.
        uPos = uPos <= m_uLine ? 0 : std::min(uPos - m_uLine, MaxPos());
    } else if (uA == SCROLLBAR_INC_ID) {
        uPos = static_cast<uint32_t>(std::min<uint64_t>(MaxPos(), uint64_t(uPos) + m_uLine));
    }
    MoveTo(uPos);
    return 1;
}

} // namespace cmnctl
