/*
 * Lets a scaled image act as a button whose touch area follows the image's pixels. HandleGesture
 * accepts a press only on a pixel that passes the threshold, and the hold mode then picks which
 * gestures are requested and which notices go up the parent chain. A tap and a hold both send
 * CTLN_CLICK, told apart by the last argument, 0 or 1.
 */
#include "controls/scalebtn.h"

#include "gfx/gfxdc_vivante.h"
#include "winman/gestureman.h"

scalebtn::scalebtn(control* pParent, uint32_t uHoldMode, uint32_t uId, bool bDraws)
    : scaleimg(pParent, bDraws), m_uId(uId), m_uHoldMode(uHoldMode)
{}

scalebtn::~scalebtn() = default;

bool scalebtn::TakesPressAt(int32_t x, int32_t y) const
{
    const gfxdc* pImage = GetImage();
    if (pImage == nullptr)
        return false;
    control::ScreenToLocal(this, &x, &y);
    const int64_t llW = GetRect().w;
    const int64_t llH = GetRect().h;
    // A zero-sized control maps nowhere; a point off the control is off the image.
    if (llW <= 0 || llH <= 0 || x < 0 || y < 0 || x >= llW || y >= llH)
        return false;
    const rect& rImg = pImage->GetBounds();
    // Scales to the nearest image pixel in 64 bits, so the product cannot overflow. On a control
    // 100 wide with an image 50 wide, 98 maps to 49 but 99 to 50, one past the edge, hence the
    // next check.
    const int64_t llPx = (int64_t(x) * rImg.w + llW / 2) / llW;
    const int64_t llPy = (int64_t(y) * rImg.h + llH / 2) / llH;
    // Outside the image counts as transparent.
    if (llPx >= rImg.w || llPy >= rImg.h)
        return false;
    return pImage->GetPixel(rImg.x + int32_t(llPx), rImg.y + int32_t(llPy)) >= SCALEBTN_OPAQUE_MIN;
}

bool scalebtn::InParentRect(const gestureevent& ev) const
{
    int32_t x = 0;
    int32_t y = 0;
    // A point that cannot be converted counts as outside.
    return control::GestureToLocal(GetParent(), &ev, &x, &y) && PtInRect(GetRect(), x, y);
}

void scalebtn::Notify(uint32_t uCode, uint32_t uB)
{
    control::Broadcast(GetParent(), BCAST_BUBBLE, this, uCode, m_uId, uB);
}

uint32_t scalebtn::HandleGesture(gestureevent* pEvent)
{
    if (!IsVisible() || GetImage() == nullptr)
        return 0;
    switch (pEvent->uType) {
    case GESTURE_PRESS:
        if (!TakesPressAt(int32_t(pEvent->fX), int32_t(pEvent->fY)))
            return 0;
        // Other hold modes request neither tap nor hold.
        if (m_uHoldMode == SCALEBTN_HOLD_ONLY)
            pEvent->uFlags |= GESTURE_WANT_HOLD;
        else if (m_uHoldMode == SCALEBTN_TAP_HOLD || m_uHoldMode == SCALEBTN_TAP_HOLD_NOTIFY)
            pEvent->uFlags |= GESTURE_WANT_TAP | GESTURE_WANT_HOLD;
        return 1;
    case GESTURE_MOVE:
        // The gesture manager judges the distance of a tap itself.
        return 1;
    case GESTURE_DRAG: return InParentRect(*pEvent) ? 1 : 0;
    case GESTURE_RELEASE:
        // SCALEBTN_TAP_HOLD sends no CTLN_HOLD, so it sends no end for it either.
        if ((pEvent->uFlags & GESTURE_WANT_HOLD) && m_uHoldMode != SCALEBTN_TAP_HOLD)
            Notify(CTLN_HOLD_END, 0);
        return 1;
    case GESTURE_TAP: Notify(CTLN_CLICK, 0); return 0;
    case GESTURE_HOLD: {
        // A handler of the first notice may delete this button.
        control* pParent = GetParent();
        const uint32_t uId = m_uId;
        if (m_uHoldMode != SCALEBTN_TAP_HOLD)
            control::Broadcast(pParent, BCAST_BUBBLE, this, CTLN_HOLD, uId, 0);
        control::Broadcast(pParent, BCAST_BUBBLE, this, CTLN_CLICK, uId, 1);
        return 1;
    }
    default: return 0;
    }
}
