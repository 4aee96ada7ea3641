/*
 * Draws a button as a filled rectangle with either a recoloured icon or wrapped text, and turns
 * gestures on it into notifications that bubble up from its parent. State and tint decide the text
 * and background colours in UpdateColours, and Draw only reads them, so a change of either has to
 * recompute before the repaint. An icon comes from a borrowed surface or from the image library
 * and is copied into a surface the button owns. That copy is coloured once when taken and again
 * when the state changes, not on each draw.
 */
#include "cmnctl/menubtn.h"

#include "cmnctl/ctlstyle.h"
#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "winman/gestureman.h"

namespace cmnctl {

namespace {

constexpr uint32_t BUTTON_CELLS = 3;
constexpr uint32_t FULL_TINT = 255;
constexpr uint32_t ICON_BLIT = BLENDMODE_OVER_OPAQUE;

// Every channel, alpha too, scaled by the tint and truncated: the full tint
// keeps the colour.
argb Tinted(argb c, uint32_t uTint)
{
    // With a tint of 128 a channel of 200 becomes 200 * 128 / 255 = 100. Alpha shrinks by the same
    // factor, so a lower tint also lets more of what lies beneath show through in Draw.
    argb cOut = 0;
    for (uint32_t uShift = 0; uShift < 32; uShift += 8)
        cOut |= (((c >> uShift) & 0xFFu) * uTint / FULL_TINT) << uShift;
    return cOut;
}

} // namespace

menubtn::menubtn(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId)
    : txtctl(pParent, StyleOf(pScreen).aText[TEXTSTYLE_DEFAULT].pFont), m_auImage{0, 0}, m_pExtIcon(nullptr),
      m_uState(MENUBTN_NORMAL), m_uDirection(uDirection), m_uPlacement(MENUBTN_PLACE_CENTRE),
      m_iInset(StyleOf(pScreen).aText[TEXTSTYLE_DEFAULT].iInset), m_uId(uId), m_byHold(0), m_byTint(FULL_TINT),
      m_cText(PALETTE_TEXT), m_cBack(0)
{
    UpdateColours();
    const int32_t iCellW = StyleOf(pScreen).iCellWidth;
    const int32_t iCellH = StyleOf(pScreen).iCellHeight;
    const int32_t iCells = static_cast<int32_t>(BUTTON_CELLS);
    // The default size is three cells along the direction's axis and one across it: cells of 40 by
    // 20 give 120 by 20 horizontally and 40 by 60 vertically.
    if (uDirection & DIR_VERTICAL) {
        control::SetRect({0, 0, iCellW, iCells * iCellH});
    } else {
        control::SetRect({0, 0, iCells * iCellW, iCellH});
    }
}

// Destroys the icon copy through m_pIcon, which needs the complete gfxdc type here. The surface
// behind m_pExtIcon is not owned and is left alone.
menubtn::~menubtn() = default;

// The tint acts on the background alone; the text colour follows from the state. Leaving the
// hidden state computes both again, so a tint set while hidden takes effect then.
void menubtn::UpdateColours()
{
    switch (m_uState) {
    case MENUBTN_NORMAL:
        m_cText = PALETTE_TEXT;
        m_cBack = Tinted(PALETTE_FACE, m_byTint);
        break;
    case MENUBTN_SELECTED:
        m_cText = PALETTE_TEXT;
        m_cBack = Tinted(PALETTE_FACE_SELECTED, m_byTint);
        break;
    case MENUBTN_DISABLED:
        m_cText = PALETTE_TEXT_DISABLED;
        m_cBack = Tinted(PALETTE_FACE, m_byTint);
        break;
    default: break; // hidden keeps its colours
    }
}

void menubtn::SetState(uint32_t uState)
{
    if (uState == m_uState) {
        return;
    }
    // The order matters: UpdateColours reads m_uState, and TintIcon fills with the m_cText it
    // sets.
    m_uState = uState;
    UpdateColours();
    if (m_pIcon) {
        TintIcon();
    }
    SetVisible(uState != MENUBTN_HIDDEN);
    Invalidate();
}

void menubtn::SetTint(uint8_t byTint)
{
    if (byTint == m_byTint) {
        return;
    }
    m_byTint = byTint;
    // The icon copy needs no new colouring here, as the tint leaves m_cText unchanged.
    UpdateColours();
    Invalidate();
}

void menubtn::SetAlign(uint32_t uDirection)
{
    if (uDirection != m_uDirection) {
        m_uDirection = uDirection;
        Invalidate();
    }
}

void menubtn::SetAlignFromDirection(uint32_t uRotation)
{
    SetAlign(RotationToDirection(uRotation));
}

void menubtn::SetIconMode(uint32_t uPlacement)
{
    if (uPlacement != m_uPlacement) {
        m_uPlacement = uPlacement;
        Invalidate();
    }
}

void menubtn::SetFlag(bool bHold)
{
    m_byHold = bHold ? 1 : 0;
}

// The own surface becomes a copy of the source in the text colour, keeping
// the source's alpha: a silhouette of the icon.
void menubtn::TakeIcon(const gfxdc& source)
{
    const int32_t iW = source.GetWidth();
    const int32_t iH = source.GetHeight();
    if (!m_pIcon) {
        m_pIcon.reset(new gfxdc(iW, iH));
    } else if (m_pIcon->GetWidth() != iW || m_pIcon->GetHeight() != iH) {
        m_pIcon->Resize(iW, iH);
    }
    m_pIcon->ResetState();
    rect rSrc = {0, 0, iW, iH};
    rect rDst = rSrc;
    m_pIcon->Blit(GFXMOV, source, rSrc, rDst, ALPHA_OPAQUE);
    TintIcon();
}

void menubtn::TintIcon()
{
    m_pIcon->ResetState();
    // BLENDMODE_IN weights the fill by the alpha already on the surface, so transparent pixels
    // stay transparent. The icon's own colours are not needed, which lets SetState recolour the
    // copy without going back to the source.
    m_pIcon->SetFillColor(m_cText, BLENDMODE_IN);
    rect rAll = {0, 0, m_pIcon->GetWidth(), m_pIcon->GetHeight()};
    m_pIcon->FillRect(rAll);
    m_pIcon->ResetState();
    Invalidate();
}

void menubtn::RefreshIcon()
{
    // Without an owned surface the button has no icon, and a refresh must not give it one.
    if (!m_pIcon) {
        return;
    }
    TakeIcon(m_pExtIcon ? *m_pExtIcon : images::GetImage(m_auImage[0], m_auImage[1]));
}

void menubtn::SetIconSurface(gfxdc* pSurface)
{
    if (pSurface == m_pExtIcon) {
        return;
    }
    // The pointer is borrowed and read again by RefreshIcon, so the surface has to outlive such
    // calls. Drawing uses the copy, so later changes to the surface show only after a refresh.
    m_pExtIcon = pSurface;
    // Category 0 shares no bit with a reload mask, so OnMessage does not refresh a borrowed icon.
    m_auImage[0] = 0;
    m_auImage[1] = 0;
    TakeIcon(pSurface ? *pSurface : images::GetImage(0, 0));
}

void menubtn::SetIcon(const uint32_t auImage[2])
{
    // The external pointer is part of the test because SetIconSurface zeroes both numbers: {0, 0}
    // must still remove a borrowed icon.
    if (!m_pExtIcon && auImage[0] == m_auImage[0] && auImage[1] == m_auImage[1]) {
        return;
    }
    m_pExtIcon = nullptr;
    m_auImage[0] = auImage[0];
    m_auImage[1] = auImage[1];
    if (auImage[0] == 0) {
        m_pIcon.reset();
        Invalidate();
        return;
    }
    if (!m_pIcon) {
        // RefreshIcon does nothing without a surface, so an empty one is made first; TakeIcon then
        // gives it the image's size.
        m_pIcon.reset(new gfxdc(0, 0));
    }
    RefreshIcon();
}

void menubtn::Draw(gfxdc* pDC, const rect* /*prScreen*/, controlrenderer* /*pRenderer*/)
{
    const int32_t iW = GetRect().w;
    const int32_t iH = GetRect().h;
    // One pixel stays free on each side: a 90 by 30 button leaves {1, 1, 88, 28}. Start and end
    // placements also take m_iInset into account.
    rect rText = {1, 1, iW - 2, iH - 2};
    if (m_uPlacement != MENUBTN_PLACE_CENTRE) {
        rect rInner;
        GrowPrimary(rInner, m_uDirection, rText, static_cast<int32_t>(m_uPlacement), -m_iInset);
        rText = rInner;
    }
    rect rAll = {0, 0, iW, iH};
    pDC->SetFillColor(m_cBack, BLENDMODE_OVER);
    pDC->FillRect(rAll);
    pDC->SetForeColor(m_cText, BLENDMODE_OVER);

    if (m_pIcon) {
        // Relies on the anchors after ANCHOR_ML following the order of the placements. The same
        // anchor serves the box and the icon, so a centred icon has its middle on the middle of
        // the box.
        const int32_t iAnchor = static_cast<int32_t>(m_uPlacement) + ANCHOR_ML;
        point pt;
        RectAnchorPoint(pt, m_uDirection, rText, iAnchor);
        rect rSrc = {0, 0, m_pIcon->GetWidth(), m_pIcon->GetHeight()};
        rect rDst;
        PlaceRect(rDst, m_uDirection, pt, iAnchor, rSrc);
        pDC->Blit(ICON_BLIT, *m_pIcon, rSrc, rDst, ALPHA_OPAQUE);
        // An icon takes the place of the text, which is kept but not drawn.
        return;
    }
    if (!GetText().IsEmpty()) {
        DrawInRect(nullptr, pDC, &rText, TXTDRAW_WRAPPED,
                   DirectionRotation(m_uDirection) | BMPFONT_VALIGN_CENTRE |
                       DirectionJustify(m_uDirection, m_uPlacement));
    }
}

void menubtn::Notify(uint32_t uCode)
{
    control::Broadcast(GetParent(), BCAST_BUBBLE, this, uCode, m_uId, 0);
}

bool menubtn::PointOnButton(const gestureevent& ev) const
{
    // GetRect is in the parent's coordinates, so the gesture is converted to the parent's frame. A
    // failed conversion counts as off the button.
    int32_t x = 0;
    int32_t y = 0;
    return control::GestureToLocal(GetParent(), &ev, &x, &y) && PtInRect(GetRect(), x, y);
}

uint32_t menubtn::HandleGesture(gestureevent* pEvent)
{
    if (m_uState == MENUBTN_HIDDEN) {
        return 0;
    }
    // In hold mode the press asks for hold events, which go out as CTLN_HOLD, and the release goes
    // out as CTLN_HOLD_END. Returning 0 leaves the gesture unhandled.
    if (m_byHold) {
        if (m_uState == MENUBTN_DISABLED) {
            return 0;
        }
        switch (pEvent->uType) {
        case GESTURE_PRESS: pEvent->uFlags |= GESTURE_WANT_HOLD; return 1;
        case GESTURE_HOLD: Notify(CTLN_HOLD); return 1;
        case GESTURE_RELEASE: Notify(CTLN_HOLD_END); return 1;
        case GESTURE_DRAG:
            // Sliding off the button ends the gesture.
            return PointOnButton(*pEvent) ? 1 : 0;
        default: return 1;
        }
    }
    if (pEvent->uType == GESTURE_PRESS) {
        // The press only asks for a tap; the click goes out when GESTURE_TAP arrives.
        pEvent->uFlags |= GESTURE_WANT_TAP;
        return 1;
    }
    if (pEvent->uType == GESTURE_TAP) {
        Notify(CTLN_CLICK);
    }
    return 1;
}

uint32_t menubtn::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uCode == CTLN_IMAGES_RELOADED) {
        // uA is a mask of reloaded categories, so only an icon from one of them is copied again.
        if (m_auImage[0] & uA) {
            RefreshIcon();
        }
        return 1;
    }
    if (uCode == CTLN_TEXT_CHANGED) {
        Invalidate();
        if (GetParent()) {
            Notify(CTLN_TEXT_CHANGED);
        }
        return 1;
    }
    return txtctl::OnMessage(pSender, uCode, uA, uB);
}

} // namespace cmnctl
