/*
 * Shows the current area's picture and lets a finger choose another by testing it against the hit
 * images. Drawing and hit testing both work outward from the control's centre, so SetPos, Resize
 * and HitArea must agree on where that is. A touch remembers the area current at the press, moves
 * change the selection live through SetCurrent, and the release notifies the parent only if the
 * two differ. HitArea uses the area count as its "none" value.
 */
#include "controls/areactl.h"

#include <algorithm>
#include <cmath>

#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "runtime/assertfail.h"
#include "winman/gestureman.h"

namespace {
constexpr blitop AREA_BLIT = GFXSTRETCH | BLENDMODE_OVER;

int32_t RoundUpOdd(int32_t i)
{
    // An odd size has a true middle pixel, so halving it with integer division leaves equal sides:
    // 40 becomes 41, with 20 pixels either way.
    return (i % 2 == 0) ? i + 1 : i;
}
} // namespace

areactl::areactl(control* pParent, uint32_t uId, uint32_t uAreaCnt)
    : control(pParent, true), m_aAreas(new areainfo[uAreaCnt]()), m_fScale(1.0f), m_uAreaCnt(uAreaCnt), m_uCurrent(0),
      m_uId(uId), m_uAreaAtPress(0), m_iCentreX(0), m_iCentreY(0)
{}

areactl::~areactl() = default;

int32_t areactl::Scaled(int32_t iSize) const
{
    return int32_t(std::ceil(float(iSize) * m_fScale));
}

void areactl::Resize()
{
    // The control takes the largest scaled picture or hit image of all areas, so changing the
    // selection never needs a new layout.
    int32_t iW = 0;
    int32_t iH = 0;
    for (uint32_t u = 0; u < m_uAreaCnt; ++u) {
        const gfxdc& pic = images::GetImage(m_aAreas[u].uPicSet, m_aAreas[u].uPicIdx);
        const gfxdc& hit = images::GetImage(m_aAreas[u].uHitSet, m_aAreas[u].uHitIdx);
        iW = std::max({iW, Scaled(pic.GetWidth()), Scaled(hit.GetWidth())});
        iH = std::max({iH, Scaled(pic.GetHeight()), Scaled(hit.GetHeight())});
    }
    iW = RoundUpOdd(iW);
    iH = RoundUpOdd(iH);
    control::SetRect({m_iCentreX - iW / 2, m_iCentreY - iH / 2, iW, iH});
}

void areactl::SetArea(uint32_t uArea, uint32_t uPicSet, uint32_t uPicIdx, uint32_t uHitSet, uint32_t uHitIdx)
{
    ASSERT(uArea<m_uAreaCnt);
    m_aAreas[uArea] = {uPicSet, uPicIdx, uHitSet, uHitIdx};
    Resize();
    if (uArea == m_uCurrent) {
        Invalidate();
    }
}

void areactl::SetCurrent(uint32_t uArea)
{
    ASSERT(uArea<m_uAreaCnt);
    if (uArea != m_uCurrent) {
        m_uCurrent = uArea;
        Invalidate();
    }
}

void areactl::SetScale(float fScale)
{
    if (fScale != m_fScale) {
        m_fScale = fScale;
        Resize();
        Invalidate();
    }
}

void areactl::SetPos(int32_t x, int32_t y)
{
    // Kept apart from the rectangle so that a later Resize can grow or shrink round the same
    // point.
    m_iCentreX = x;
    m_iCentreY = y;
    const rect& r = GetRect();
    control::SetPos(x - r.w / 2, y - r.h / 2);
}

void areactl::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    if (m_uAreaCnt == 0) {
        return;
    }
    const areainfo& a = m_aAreas[m_uCurrent];
    const gfxdc& pic = images::GetImage(a.uPicSet, a.uPicIdx);
    const rect& r = GetRect();
    int32_t iW = Scaled(pic.GetWidth());
    int32_t iH = Scaled(pic.GetHeight());
    rect rSrc = pic.GetBounds();
    rect rDst = {(r.w - iW) / 2, (r.h - iH) / 2, iW, iH};
    pDC->Blit(AREA_BLIT, pic, rSrc, rDst, ALPHA_OPAQUE);
}

uint32_t areactl::HitArea(const gestureevent& ev) const
{
    int32_t x = 0;
    int32_t y = 0;
    if (!control::GestureToLocal(GetParent(), &ev, &x, &y)) {
        return m_uAreaCnt;
    }
    const rect& r = GetRect();
    float fDx = float(x - (r.x + r.w / 2));
    float fDy = float(y - (r.y + r.h / 2));
    for (uint32_t u = 0; u < m_uAreaCnt; ++u) {
        const gfxdc& hit = images::GetImage(m_aAreas[u].uHitSet, m_aAreas[u].uHitIdx);
        const rect& rb = hit.GetBounds();
        // Undoes the scale about the centre: at scale 2, a finger 10 pixels right on a hit image
        // 41 wide gives 5 + 20.5, pixel 25. Flooring sends slightly negative results to -1, which
        // the range check rejects; truncation would make them pixel 0.
        int32_t iPx = int32_t(std::floor(fDx / m_fScale + float(rb.w) / 2.0f));
        int32_t iPy = int32_t(std::floor(fDy / m_fScale + float(rb.h) / 2.0f));
        if (iPx < 0 || iPy < 0 || iPx >= rb.w || iPy >= rb.h) {
            continue;
        }
        // Alpha is the top byte, so comparing the whole pixel tests opacity whatever its colour.
        // Where hit images overlap, the lowest area index wins.
        if (hit.GetPixel(rb.x + iPx, rb.y + iPy) >= AREA_HIT_MIN) {
            return u;
        }
    }
    return m_uAreaCnt;
}

uint32_t areactl::HandleGesture(gestureevent* pEvent)
{
    uint32_t uHit = HitArea(*pEvent);
    switch (pEvent->uType) {
    case GESTURE_PRESS:
        if (uHit == m_uAreaCnt) {
            return 0;
        }
        m_uAreaAtPress = m_uCurrent;
        pEvent->uFlags |= GESTURE_WANT_TAP | GESTURE_WANT_HOLD;
        return 1;
    case GESTURE_MOVE:
    case GESTURE_DRAG:
    case GESTURE_TAP:
    case GESTURE_HOLD:
        // Sliding off all areas keeps the last one selected.
        if (uHit != m_uAreaCnt) {
            SetCurrent(uHit);
        }
        return 1;
    case GESTURE_RELEASE:
        if (m_uCurrent != m_uAreaAtPress) {
            // Going from area 1 to area 3 sends 3 + 65536 * 1 = 65539. Area numbers must stay
            // below 65536 for the receiver to split them.
            control::Broadcast(GetParent(), BCAST_BUBBLE, this, CTLN_CLICK, m_uId,
                               m_uCurrent + AREA_PREV_FACTOR * m_uAreaAtPress);
        }
        return 1;
    default: return 1;
    }
}
