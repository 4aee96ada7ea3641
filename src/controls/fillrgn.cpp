/*
 * Paints one colour through a clip region: Draw cuts the stored region down to the current clip
 * and fills the whole surface through the result.
 */
#include "controls/fillrgn.h"

#include "cmnctl/palette.h"
#include "gfx/gfxdc_vivante.h"

fillrgn::fillrgn(control* pParent)
    : control(pParent, true), m_cColour(PALETTE_DEFAULT_FILL), m_uBlendMode(BLENDMODE_COPY)
{}

fillrgn::~fillrgn() = default;

void fillrgn::SetColour(argb cColour, uint16_t uBlendMode)
{
    m_cColour = cColour;
    m_uBlendMode = uBlendMode;
    Invalidate();
}

void fillrgn::SetRegion(const rectrgn& rgn)
{
    m_rgn = rgn;
    Invalidate();
}

void fillrgn::Draw(gfxdc* pDC, const rect* /*prScreen*/, controlrenderer* /*pRenderer*/)
{
    // Only the part of the region that needs repainting.
    m_rgnScratch = m_rgn;
    // Works on the scratch copy, because intersecting m_rgn itself would lose the parts outside
    // this repaint for good.
    m_rgnScratch.Intersect(pDC->GetClip());
    pDC->SetClipRegion(m_rgnScratch);
    pDC->SetFillColor(m_cColour, m_uBlendMode);
    rect rAll = pDC->GetBounds();
    // Taking off the drawing origin makes the rectangle cover the whole surface wherever the
    // origin lies; the clip region alone shapes the fill.
    rAll.x -= pDC->GetOriginX();
    rAll.y -= pDC->GetOriginY();
    pDC->gfxdc_vivante::FillRect(rAll);
}
