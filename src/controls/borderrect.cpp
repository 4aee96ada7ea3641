/*
 * Paints a box from two colours, taking its size from the control's rectangle at each Draw. Both
 * colours start out equal, so no separate border shows until one is set.
 */
#include "controls/borderrect.h"

#include "cmnctl/palette.h"
#include "gfx/gfxdc_vivante.h"

namespace {
// The inside is filled only when a pixel is left within the border.
constexpr int32_t BORDERRECT_MIN_INNER = 2;
} // namespace

borderrect::borderrect(control* pParent)
    : control(pParent, true), m_cFill(PALETTE_DEFAULT_FILL), m_cBorder(PALETTE_DEFAULT_FILL)
{}

borderrect::~borderrect() = default;

void borderrect::SetFill(argb cColour)
{
    m_cFill = cColour;
    Invalidate();
}

void borderrect::SetBorder(argb cColour)
{
    m_cBorder = cColour;
    Invalidate();
}

void borderrect::Draw(gfxdc* pDC, const rect* /*prScreen*/, controlrenderer* /*pRenderer*/)
{
    const int32_t iW = GetRect().w;
    const int32_t iH = GetRect().h;
    if (iW <= 0 || iH <= 0)
        return;
    // Copy mode replaces what lies beneath instead of blending, so a translucent colour does not
    // mix with it here. Coordinates are relative to the control's own corner.
    pDC->SetForeColor(m_cBorder, BLENDMODE_COPY);
    pDC->SetFillColor(m_cFill, BLENDMODE_COPY);
    rect rOutline = {0, 0, iW, iH};
    pDC->gfxdc_sw::FrameRect(rOutline);
    if (iW >= BORDERRECT_MIN_INNER && iH >= BORDERRECT_MIN_INNER) {
        rect rInner = {1, 1, iW - 2, iH - 2};
        pDC->gfxdc_vivante::FillRect(rInner);
    }
}
