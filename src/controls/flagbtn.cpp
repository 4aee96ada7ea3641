/*
 * Builds a glow and a shadow surface from one image and shows them through two child sprites
 * behind the image that Draw paints. SetImage and a reload of the image set run Rebuild, which
 * makes both surfaces and ends in Place; SetCentre only runs Place. SetState picks the sprite to
 * show, and HandleGesture turns touches into callback notices. A hold is tracked in m_byHeld so
 * that its end is reported once, by the release or by a state change.
 */
#include "controls/flagbtn.h"

#include <new>

#include "cmnctl/palette.h"
#include "images/images.h"
#include "runtime/assertfail.h"
#include "winman/gestureman.h"

namespace {
constexpr int32_t GLOW_SPAN = 2 * flagbtn::FLAGBTN_GLOW; // 6: offsets 0 to 6

void Clear(gfxdc& dc)
{
    // Copy mode replaces the old pixels; blending a transparent colour over them would leave them
    // as they were.
    dc.SetFillColor(ARGB_ZERO, BLENDMODE_COPY);
    rect r = dc.GetBounds();
    dc.FillRect(r);
}

void BlitWhole(gfxdc& dst, blitop uOp, const gfxdc& src, int32_t x, int32_t y, uint32_t uAlpha)
{
    rect rSrc = src.GetBounds();
    rect rDst = {x, y, rSrc.w, rSrc.h};
    dst.Blit(uOp, src, rSrc, rDst, uAlpha);
}

void Tint(gfxdc& dc, argb c)
{
    // Atop keeps the alpha already in the surface, so the colour takes the shape of the image and
    // its surroundings stay transparent.
    dc.SetFillColor(c, BLENDMODE_ATOP);
    rect r = dc.GetBounds();
    dc.FillRect(r);
}
} // namespace

// A null callback is replaced by Notify, so Call needs no test. The button starts hidden and
// without an image.
flagbtn::flagbtn(control* pParent, uint32_t uHoldMode, uint32_t uId, flagbtncallback pfnCallback)
    : control(pParent, true), m_byHeld(0), m_pImage(nullptr), m_uImgSet(0), m_uImgIdx(0),
      m_pfnCallback(pfnCallback != nullptr ? pfnCallback : &flagbtn::Notify), m_iCentreX(0), m_iCentreY(0),
      m_uState(FLAGBTN_HIDDEN), m_uId(uId), m_uHoldMode(uHoldMode)
{
    const int32_t aiZ[FLAGBTN_SPRITE_CNT] = {FLAGBTN_GLOW_Z, FLAGBTN_SHADOW_Z};
    for (int32_t i = 0; i < FLAGBTN_SPRITE_CNT; ++i) {
        m_vpSprites[i].reset(new (std::nothrow) controlsprite(this));
        ASSERT(m_vpSprites[i]);
        m_vpSprites[i]->SetZ(aiZ[i]);
        m_vpSprites[i]->SetVisible(false);
    }
}

// The sprites go first (members in reverse order), then the surfaces.
flagbtn::~flagbtn() = default;

void flagbtn::Notify(flagbtn* pBtn, uint32_t uCode, uint32_t uId)
{
    control::Broadcast(pBtn->GetParent(), BCAST_BUBBLE, pBtn, uCode, uId, 0);
}

void flagbtn::SetImage(uint32_t uSet, uint32_t uIdx)
{
    m_uImgSet = uSet;
    m_uImgIdx = uIdx;
    Rebuild();
}

void flagbtn::SetCentre(int32_t x, int32_t y)
{
    m_iCentreX = x;
    m_iCentreY = y;
    Place();
}

void flagbtn::Rebuild()
{
    // The pointer is kept for Place and Draw, so the image has to stay in place until the next
    // Rebuild.
    m_pImage = &images::GetImage(m_uImgSet, m_uImgIdx);
    const gfxdc& img = *m_pImage;
    int32_t w = img.GetWidth();
    int32_t h = img.GetHeight();

    // The outline dilated by the glow reach, turned dark green.
    gfxdc scratch(w + GLOW_SPAN, h + GLOW_SPAN);
    Clear(scratch);
    for (int32_t dy = 0; dy <= GLOW_SPAN; ++dy) {
        for (int32_t dx = 0; dx <= GLOW_SPAN; ++dx) {
            // Stamping the image at 7 by 7 offsets without the 4 corners, 45 times in all, widens
            // it by 3 pixels on each side with rounded corners.
            bool bCorner = (dx == 0 || dx == GLOW_SPAN) && (dy == 0 || dy == GLOW_SPAN);
            if (!bCorner) {
                BlitWhole(scratch, BLENDMODE_OVER, img, dx, dy, ALPHA_OPAQUE);
            }
        }
    }
    Tint(scratch, PALETTE_FLAG_GLOW);
    m_glow.Resize(w + GLOW_SPAN, h + GLOW_SPAN);
    Clear(m_glow);
    BlitWhole(m_glow, BLENDMODE_OVER, scratch, 0, 0, ALPHA_OPAQUE);
    m_vpSprites[0]->SetImage(&m_glow);

    // A black silhouette, faint.
    scratch.Resize(w, h);
    // The copy covers the whole resized surface, so no Clear is needed before it.
    BlitWhole(scratch, BLENDMODE_COPY, img, 0, 0, ALPHA_OPAQUE);
    Tint(scratch, PALETTE_FLAG_SHADOW);
    m_shadow.Resize(w, h);
    Clear(m_shadow);
    BlitWhole(m_shadow, BLENDMODE_OVER, scratch, 0, 0, FLAGBTN_SHADOW_ALPHA);
    m_vpSprites[1]->SetImage(&m_shadow);
    m_vpSprites[0]->Invalidate();
    m_vpSprites[1]->Invalidate();
    Invalidate();
    // The new image may differ in size, so the button and both sprites are laid out again around
    // the same centre.
    Place();
}

void flagbtn::Place()
{
    // Before the first SetImage there is no size to work with; the centre is stored and Rebuild
    // applies it later.
    if (m_pImage == nullptr) {
        return;
    }
    int32_t w = m_pImage->GetWidth();
    int32_t h = m_pImage->GetHeight();
    // A 40 by 30 image centred on (100, 80) gives a button at (70, 55) of 60 by 50, leaving the
    // margin free for glow and shadow.
    SetRect({m_iCentreX - w / 2 - FLAGBTN_MARGIN, m_iCentreY - h / 2 - FLAGBTN_MARGIN, w + 2 * FLAGBTN_MARGIN,
             h + 2 * FLAGBTN_MARGIN});
    // The glow surface starts 3 pixels before the image, at 7 inside the button, so the outline it
    // surrounds lines up with the image.
    m_vpSprites[0]->SetRect(
        {FLAGBTN_MARGIN - FLAGBTN_GLOW, FLAGBTN_MARGIN - FLAGBTN_GLOW, w + GLOW_SPAN, h + GLOW_SPAN});
    // Two pixels left and two down of the image.
    m_vpSprites[1]->SetRect({FLAGBTN_MARGIN - 2, FLAGBTN_MARGIN + 2, w, h});
}

void flagbtn::SetState(uint32_t uState)
{
    if (uState == m_uState) {
        return;
    }
    // Dimming or hiding ends a running hold. The callback runs before m_uState changes, so it
    // still reads the old state, but IsHeld is already false.
    if ((uState == FLAGBTN_DIMMED || uState == FLAGBTN_HIDDEN) && m_byHeld) {
        m_byHeld = 0;
        Call(CTLN_HOLD_END);
    }
    // Each sprite belongs to one state, so dimmed and hidden show neither.
    m_vpSprites[0]->SetVisible(uState == FLAGBTN_FLAGGED);
    m_vpSprites[1]->SetVisible(uState == FLAGBTN_NORMAL);
    Invalidate();
    m_uState = uState;
}

uint32_t flagbtn::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t)
{
    if (uCode != CTLN_IMAGES_RELOADED) {
        return 0;
    }
    // uA is a mask of the reloaded image sets; with no image chosen the set is 0 and nothing
    // matches.
    if ((uA & m_uImgSet) != 0) {
        Rebuild();
    }
    return 1;
}

void flagbtn::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    if (m_uState == FLAGBTN_HIDDEN || m_pImage == nullptr) {
        return;
    }
    uint32_t uAlpha = m_uState == FLAGBTN_DIMMED ? FLAGBTN_DIM_ALPHA : ALPHA_OPAQUE;
    BlitWhole(*pDC, BLENDMODE_OVER_OPAQUE, *m_pImage, FLAGBTN_MARGIN, FLAGBTN_MARGIN, uAlpha);
}

uint32_t flagbtn::HandleGesture(gestureevent* pEvent)
{
    if (m_uState == FLAGBTN_HIDDEN) {
        return 0;
    }
    switch (pEvent->uType) {
    case GESTURE_PRESS:
        // Hold-only asks for no tap; the other two modes ask for both. The flags are added to
        // those already in the event.
        if (m_uHoldMode == FLAGBTN_HOLD_ONLY) {
            pEvent->uFlags |= GESTURE_WANT_HOLD;
        } else if (m_uHoldMode == FLAGBTN_TAP_AND_HOLD || m_uHoldMode == FLAGBTN_HOLD_NOTICES) {
            pEvent->uFlags |= GESTURE_WANT_TAP | GESTURE_WANT_HOLD;
        }
        return 1;
    case GESTURE_DRAG: {
        int32_t x = 0;
        int32_t y = 0;
        // The drag is kept only while the finger is inside the button, compared in the parent's
        // coordinates.
        return control::GestureToLocal(GetParent(), pEvent, &x, &y) && PtInRect(GetRect(), x, y) ? 1 : 0;
    }
    case GESTURE_RELEASE:
        // Only a hold still running ends: one that a state change ended
        // has already been reported.
        if ((pEvent->uFlags & GESTURE_WANT_HOLD) && m_uHoldMode != FLAGBTN_TAP_AND_HOLD && m_byHeld) {
            m_byHeld = 0;
            Call(CTLN_HOLD_END);
        }
        return 1;
    case GESTURE_TAP: Call(CTLN_CLICK); return 0;
    case GESTURE_HOLD:
        // In tap-and-hold mode a hold is just another click. In the other modes it sends
        // CTLN_HOLD, then CTLN_CLICK, and CTLN_HOLD_END at the release.
        if (m_uHoldMode != FLAGBTN_TAP_AND_HOLD) {
            m_byHeld = 1;
            Call(CTLN_HOLD);
        }
        Call(CTLN_CLICK);
        return 1;
    default: return 1;
    }
}
