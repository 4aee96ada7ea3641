/*
 * Turns touches into a selected division: inside the inner radius a release steps onward, outside
 * it the finger's angle picks. A press stores the current division, moves change it at once
 * together with the image, and the release sends one click up the parent chain if the two differ.
 * Records are sorted by end angle for the angle search, so a division must be looked up by its id,
 * not by its position.
 */
#include "controls/knob.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "runtime/assertfail.h"
#include "winman/gestureman.h"

namespace {
constexpr float KNOB_TWO_PI = 6.28318530717958647692f;
constexpr uint32_t KNOB_IMAGE_ANCHOR = 4; // the image's centre on the knob's

float Wrap(float fAngle)
{
    float f = std::fmod(fAngle, KNOB_TWO_PI);
    if (f < 0.0f) {
        f += KNOB_TWO_PI;
    }
    // Adding 2 pi to a tiny negative remainder can round to 2 pi itself, which would break the
    // half-open range.
    return f >= KNOB_TWO_PI ? 0.0f : f;
}
} // namespace

knob::knob(control* pParent, uint32_t uId, uint32_t uDivCnt)
    : control(pParent, true), m_image(this, true), m_avpDivs(new (std::nothrow) knobdiv[uDivCnt]()), m_fScale(1.0f),
      m_uInner(0), m_uOuter(KNOB_DEFAULT_OUTER), m_uDivCnt(uDivCnt), m_uCurrent(0), m_uId(uId), m_uDivAtPress(0),
      m_byPressCentre(0), m_iCentreX(0), m_iCentreY(0)
{
    ASSERT(m_avpDivs);
    for (uint32_t u = 0; u < uDivCnt; ++u) {
        m_avpDivs[u].uId = u;
    }
    if (uDivCnt > 0) {
        m_avpDivs[0].byEnabled = 1;
    }
}

knob::~knob() = default;

knobdiv* knob::Find(uint32_t uDivision) const
{
    for (uint32_t u = 0; u < m_uDivCnt; ++u) {
        if (m_avpDivs[u].uId == uDivision) {
            return &m_avpDivs[u];
        }
    }
    return nullptr;
}

bool knob::IsLocked(uint32_t uDivision) const
{
    const knobdiv* p = Find(uDivision);
    return p != nullptr && p->byLocked != 0;
}

void knob::SetDivisionImage(uint32_t uDivision, uint32_t uSet, uint32_t uIdx)
{
    ASSERT(uDivision<m_uDivCnt);
    knobdiv* p = Find(uDivision);
    p->uImgSet = uSet;
    p->uImgIdx = uIdx;
    p->byHasImage = 1;
    if (uDivision == m_uCurrent) {
        ShowImage();
    }
}

void knob::SetDivision(uint32_t uDivision, bool bLocked, float fEndAngle)
{
    ASSERT(uDivision<m_uDivCnt);
    knobdiv* p = Find(uDivision);
    p->byEnabled = 1;
    p->byLocked = bLocked ? 1 : 0;
    p->fEndAngle = Wrap(fEndAngle);
    // Sorting moves whole records, so p may now point at another division. Records not yet set up
    // have end angle 0, which no wrapped angle is below, so the angle search passes over them.
    std::stable_sort(m_avpDivs.get(), m_avpDivs.get() + m_uDivCnt,
                     [](const knobdiv& a, const knobdiv& b) { return a.fEndAngle < b.fEndAngle; });
}

void knob::ShowImage()
{
    const knobdiv* p = Find(m_uCurrent);
    if (p != nullptr && p->byHasImage) {
        m_image.SetImage(p->uImgSet, p->uImgIdx);
    } else {
        m_image.SetSurface(nullptr);
    }
}

void knob::Select(uint32_t uDivision)
{
    if (uDivision != m_uCurrent) {
        m_uCurrent = uDivision;
        ShowImage();
    }
}

// Accepts a locked division, unlike a touch, and sends no notice; unknown or disabled ones are
// ignored.
void knob::SetCurrent(uint32_t uDivision)
{
    const knobdiv* p = Find(uDivision);
    if (p != nullptr && p->byEnabled) {
        Select(uDivision);
    }
}

void knob::SetScale(float fScale)
{
    ASSERT(fScale>0.0f);
    m_fScale = fScale;
    SetPos(m_iCentreX, m_iCentreY);
}

void knob::SetRadii(uint32_t uInner, uint32_t uOuter)
{
    m_uInner = uInner;
    m_uOuter = uOuter;
    SetPos(m_iCentreX, m_iCentreY);
}

void knob::SetPos(int32_t x, int32_t y)
{
    m_iCentreX = x;
    m_iCentreY = y;
    // The odd width keeps the centre exact: radius 100 at scale 1 gives a rectangle 201 wide, and
    // the halving in SetRect returns 100, the same centre.
    int32_t r = int32_t(std::ceil(float(m_uOuter) * m_fScale) + 0.5f);
    SetRect({x - r, y - r, 2 * r + 1, 2 * r + 1});
}

void knob::SetRect(const rect& r)
{
    control::SetRect(r);
    m_iCentreX = r.x + r.w / 2;
    m_iCentreY = r.y + r.h / 2;
    m_image.SetAnchored(KNOB_IMAGE_ANCHOR, r.w / 2, r.h / 2, m_fScale);
}

// With enabled end angles 1, 2 and 3, an angle of 1.5 finds the second division and 3.5 finds
// none.
uint32_t knob::DivisionAt(float fAngle) const
{
    for (uint32_t u = 0; u < m_uDivCnt; ++u) {
        if (m_avpDivs[u].byEnabled && m_avpDivs[u].fEndAngle > fAngle) {
            return m_avpDivs[u].uId;
        }
    }
    return m_uDivCnt;
}

uint32_t knob::NextSelectable(uint32_t uFrom) const
{
    uint32_t uPos = 0;
    while (uPos < m_uDivCnt && m_avpDivs[uPos].uId != uFrom) {
        ++uPos;
    }
    // The last step comes back to the start, so a sole selectable division yields itself; with no
    // divisions the loop does not run and a modulo by zero is avoided.
    for (uint32_t uStep = 1; uStep <= m_uDivCnt; ++uStep) {
        const knobdiv& d = m_avpDivs[(uPos + uStep) % m_uDivCnt];
        if (d.byEnabled && !d.byLocked) {
            return d.uId;
        }
    }
    return uFrom;
}

uint32_t knob::HandleGesture(gestureevent* pEvent)
{
    // Handled before the coordinates are converted, so a touch is finished wherever it ends.
    if (pEvent->uType == GESTURE_RELEASE) {
        if (m_byPressCentre) {
            Select(NextSelectable(m_uCurrent));
            m_byPressCentre = 0;
        }
        // Going from division 1 to 3 reports 65536 + 3 = 65539.
        if (m_uCurrent != m_uDivAtPress) {
            control::Broadcast(GetParent(), BCAST_BUBBLE, this, CTLN_CLICK, m_uId,
                               m_uCurrent + KNOB_PREV_FACTOR * m_uDivAtPress);
        }
        return 1;
    }
    int32_t x = 0;
    int32_t y = 0;
    if (!control::GestureToLocal(GetParent(), pEvent, &x, &y)) {
        return pEvent->uType == GESTURE_PRESS ? 0 : 1;
    }
    float fDx = float(x - m_iCentreX);
    float fDy = float(y - m_iCentreY);
    float fDist = std::sqrt(fDx * fDx + fDy * fDy);
    bool bCentre = fDist < float(m_uInner) * m_fScale;
    // atan2 gives -pi to pi; Wrap turns -pi/2 into 3 pi/2 to match the stored end angles.
    uint32_t uAt = DivisionAt(Wrap(std::atan2(fDy, fDx)));
    switch (pEvent->uType) {
    case GESTURE_PRESS:
        if (fDist > float(m_uOuter) * m_fScale) {
            return 0;
        }
        m_uDivAtPress = m_uCurrent;
        m_byPressCentre = bCentre ? 1 : 0;
        if (!bCentre && IsLocked(uAt)) {
            return 0;
        }
        pEvent->uFlags |= GESTURE_WANT_TAP | GESTURE_WANT_HOLD;
        return 1;
    case GESTURE_MOVE:
    case GESTURE_DRAG:
    case GESTURE_TAP:
    case GESTURE_HOLD:
        if (!bCentre) {
            // Once off the centre, the touch no longer counts as a centre tap, even if it comes
            // back before the release.
            m_byPressCentre = 0;
            if (uAt < m_uDivCnt && !IsLocked(uAt)) {
                Select(uAt);
            }
        }
        return 1;
    default: return 1;
    }
}
