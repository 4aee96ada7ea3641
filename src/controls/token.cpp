/*
 * Builds a picture from image layers, keeps it in m_pComposite and draws it with a text on top.
 * The layer setters and the image reload message lead to Recompose, which copies the matching
 * images into buffers of the token's own, tints the first two and calls Compose. Colour changes
 * skip the fetch and only retint and compose. Compose merges the layers, sizes the control to
 * layer 0 and invalidates it; Draw just blits the result.
 */
#include "controls/token.h"

#include "cmnctl/palette.h"
#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"

namespace {
// Indexes into m_apLayer, m_auMask and m_auIdx. They don't give the paint order: Compose paints
// the overlay last, above the texture.
constexpr uint32_t LAYER_SHAPE = 0;
constexpr uint32_t LAYER_OVERLAY = 1;
constexpr uint32_t LAYER_TEXTURE = 2;
constexpr uint32_t LAYER_TEXTURE_MASK = 3;
} // namespace

// Masks of 0 match no category, so a layer that was not set is never fetched.
token::token(control* pParent)
    : txtctl(pParent, &bmpfont43), m_auMask{0, 0, 0, 0}, m_auIdx{0, 0, 0, 0}, m_cA(PALETTE_TOKEN_A),
      m_cB(PALETTE_TOKEN_B), m_cText(PALETTE_TEXT), m_iX3(0), m_iY3(0), m_uRotation(BMPFONT_ROT_CW)
{}

token::~token() = default;

// Recompose goes by category, so other layers that share a bit of uMask are fetched again as well.
void token::SetLayer(uint32_t uLayer, uint32_t uMask, uint32_t uIdx)
{
    m_auMask[uLayer] = uMask;
    m_auIdx[uLayer] = uIdx;
    Recompose(uMask);
}

void token::SetLayer0(uint32_t uMask, uint32_t uIdx)
{
    SetLayer(LAYER_SHAPE, uMask, uIdx);
}
void token::SetLayer1(uint32_t uMask, uint32_t uIdx)
{
    SetLayer(LAYER_OVERLAY, uMask, uIdx);
}
void token::SetLayer2(uint32_t uMask, uint32_t uIdx)
{
    SetLayer(LAYER_TEXTURE, uMask, uIdx);
}

void token::SetLayer3(uint32_t uMask, uint32_t uIdx, int32_t iX, int32_t iY)
{
    // The offset must be stored before SetLayer, which composes at once and reads it.
    m_iX3 = iX;
    m_iY3 = iY;
    SetLayer(LAYER_TEXTURE_MASK, uMask, uIdx);
}

void token::SetColourA(argb cColour)
{
    m_cA = cColour;
    Tint(LAYER_SHAPE);
    Tint(LAYER_OVERLAY);
    Compose();
}

void token::SetColourB(argb cColour)
{
    m_cB = cColour;
    Tint(LAYER_SHAPE);
    Tint(LAYER_OVERLAY);
    Compose();
}

void token::SetTextRotation(uint32_t uFlags)
{
    // Draw combines this value with its own alignment flags, so other bits must not get in.
    m_uRotation = uFlags & BMPFONT_ROT_MASK;
    Invalidate();
}

rect token::GetImageRect() const
{
    if (!HasLayer(LAYER_SHAPE))
        return rect{0, 0, 0, 0};
    return m_apLayer[LAYER_SHAPE]->GetBounds();
}

bool token::HasLayer(uint32_t uLayer) const
{
    return m_apLayer[uLayer] && m_apLayer[uLayer]->GetPixels() != nullptr;
}

// Overwrites the layer in place. Only its alpha matters for the next tint; the image's own colours
// come back only with a new fetch in Recompose.
void token::Tint(uint32_t uLayer)
{
    if (!HasLayer(uLayer))
        return;
    gfxdc& dc = *m_apLayer[uLayer];
    dc.ResetState();
    // Source-in keeps the image's alpha and replaces its colour.
    dc.SetFillColor(uLayer == LAYER_SHAPE ? m_cA : m_cB, BLENDMODE_IN);
    rect rAll = {0, 0, dc.GetWidth(), dc.GetHeight()};
    dc.FillRect(rAll);
    dc.ResetState();
}

void token::Recompose(uint32_t uMask)
{
    bool bFetched = false;
    for (uint32_t k = 0; k < TOKEN_LAYER_CNT; ++k) {
        if ((m_auMask[k] & uMask) == 0)
            continue;
        // Each image is copied because Tint and Compose write into the layers, and the image
        // store's own picture must stay as it is.
        const gfxdc& img = images::GetImage(m_auMask[k], m_auIdx[k]);
        const int32_t iW = img.GetWidth();
        const int32_t iH = img.GetHeight();
        if (!m_apLayer[k])
            m_apLayer[k].reset(new gfxdc(iW, iH));
        else if (m_apLayer[k]->GetWidth() != iW || m_apLayer[k]->GetHeight() != iH)
            m_apLayer[k]->Resize(iW, iH);
        m_apLayer[k]->ResetState();
        rect rSrc = {0, 0, iW, iH};
        rect rDst = rSrc;
        m_apLayer[k]->Blit(GFXMOV, img, rSrc, rDst, ALPHA_OPAQUE);
        // The fresh copy has the image's original colours, so it is tinted again. The texture
        // keeps its colours, and the mask gets its tint in Compose.
        if (k == LAYER_SHAPE || k == LAYER_OVERLAY)
            Tint(k);
        bFetched = true;
    }
    if (bFetched)
        Compose();
}

void token::Compose()
{
    // Without a shape there is no size to compose to; other layers wait in their buffers until
    // layer 0 is set.
    if (!HasLayer(LAYER_SHAPE))
        return;
    const gfxdc& shape = *m_apLayer[LAYER_SHAPE];
    const int32_t iW = shape.GetWidth();
    const int32_t iH = shape.GetHeight();
    if (!m_pComposite)
        m_pComposite.reset(new gfxdc(iW, iH));
    else if (m_pComposite->GetWidth() != iW || m_pComposite->GetHeight() != iH)
        m_pComposite->Resize(iW, iH);
    gfxdc& out = *m_pComposite;
    out.ResetState();

    const bool bTexture = HasLayer(LAYER_TEXTURE_MASK);
    if (bTexture) {
        gfxdc& mask = *m_apLayer[LAYER_TEXTURE_MASK];
        mask.ResetState();
        // The mask buffer still holds the texture blended in by the last Compose. Refilling it
        // with colour A wipes that, while source-in preserves the outline.
        mask.SetFillColor(m_cA, BLENDMODE_IN);
        rect rMask = {0, 0, mask.GetWidth(), mask.GetHeight()};
        mask.FillRect(rMask);
        mask.ResetState();
        // The texture shows only inside the mask's shape.
        if (HasLayer(LAYER_TEXTURE)) {
            const gfxdc& tex = *m_apLayer[LAYER_TEXTURE];
            rect rSrc = tex.GetBounds();
            rect rDst = rMask;
            // The texture is stretched to the mask's size. Source-atop leaves the mask's alpha
            // alone, so the outline survives for the next Compose.
            mask.Blit(GFXSTRETCH | BLENDMODE_ATOP, tex, rSrc, rDst, ALPHA_OPAQUE);
        }
    }
    rect rSrc = {0, 0, iW, iH};
    rect rDst = rSrc;
    out.Blit(GFXMOV, shape, rSrc, rDst, ALPHA_OPAQUE);
    if (bTexture) {
        const gfxdc& mask = *m_apLayer[LAYER_TEXTURE_MASK];
        rect rMSrc = mask.GetBounds();
        rect rMDst = {m_iX3, m_iY3, rMSrc.w, rMSrc.h};
        // Source-atop again, so whatever reaches past the shape's own pixels is cut off; the same
        // holds for the overlay below.
        out.Blit(BLENDMODE_ATOP, mask, rMSrc, rMDst, ALPHA_OPAQUE);
    }
    if (HasLayer(LAYER_OVERLAY)) {
        const gfxdc& over = *m_apLayer[LAYER_OVERLAY];
        rect rOSrc = over.GetBounds();
        rect rODst = rOSrc;
        out.Blit(BLENDMODE_ATOP, over, rOSrc, rODst, ALPHA_OPAQUE);
    }
    const rect& r = GetRect();
    // The position stays, but any size set from outside is replaced by that of layer 0.
    SetRect({r.x, r.y, iW, iH});
    Invalidate();
}

void token::Draw(gfxdc* pDC, const rect* /*prScreen*/, controlrenderer* /*pRenderer*/)
{
    const int32_t iW = GetRect().w;
    const int32_t iH = GetRect().h;
    if (m_pComposite && m_pComposite->GetPixels()) {
        rect rSrc = m_pComposite->GetBounds();
        // Centres the picture when the control was resized after composing: 60 wide in a control
        // of 100 starts at x 20.
        rect rDst = {(iW - rSrc.w) / 2, (iH - rSrc.h) / 2, rSrc.w, rSrc.h};
        pDC->Blit(BLENDMODE_OVER, *m_pComposite, rSrc, rDst, ALPHA_OPAQUE);
    }
    if (!GetText().IsEmpty()) {
        pDC->SetForeColor(m_cText, BLENDMODE_OVER);
        rect rAll = {0, 0, iW, iH};
        DrawInRect(nullptr, pDC, &rAll, cmnctl::TXTDRAW_WRAPPED, m_uRotation | BMPFONT_VALIGN_CENTRE | BMPFONT_DRAW_C);
    }
}

uint32_t token::OnMessage(control* /*pSender*/, uint32_t uCode, uint32_t uA, uint32_t /*uB*/)
{
    switch (uCode) {
    // uA holds the categories that were reloaded; layers outside them keep their pixels.
    case CTLN_IMAGES_RELOADED: Recompose(uA); return 1;
    case CTLN_LANGUAGE: Reformat(); return 1;
    case CTLN_TEXT_CHANGED: Invalidate(); return 1;
    default: return 0;
    }
}
