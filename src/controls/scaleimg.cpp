/*
 * Shows one picture in a control, stretched to the control's box, and keeps that box pinned to an
 * anchor point until the caller places it by hand. SetAnchored stores the point, anchor code and
 * scale; a later image change goes through Reanchor, which computes the box anew from the new
 * image's size. Library images are remembered by set and index so that a reload message can fetch
 * them again.
 */
#include "controls/scaleimg.h"

#include "gfx/gfxdc_vivante.h"
#include "images/images.h"

namespace {

constexpr uint32_t ANCHOR_COLUMNS = 3;
constexpr uint32_t ANCHOR_FAR = 2;
constexpr uint32_t ANCHOR_MIDDLE = 1;

// The start of a span of length iLen whose anchor at iPos is the start,
// the middle or the end.
int32_t SpanStart(uint32_t uWhere, int32_t iPos, int32_t iLen)
{
    if (uWhere == ANCHOR_FAR)
        return iPos - iLen;
    if (uWhere == ANCHOR_MIDDLE)
        return iPos - iLen / 2;
    return iPos;
}

} // namespace

scaleimg::scaleimg(control* pParent, bool bDraws)
    : control(pParent, bDraws), m_byAnchored(0), m_byAlpha(SCALEIMG_OPAQUE), m_uAnchor(0), m_iAnchorX(0), m_iAnchorY(0),
      m_fScale(1.0f), m_pImage(nullptr), m_uImgIdx(0), m_uImgSet(0)
{}

scaleimg::~scaleimg() = default;

rect scaleimg::AnchoredRect(const rect& rImage, uint32_t uAnchor, int32_t x, int32_t y, float fScale)
{
    rect r = {rImage.x, rImage.y, int32_t(float(rImage.w) * fScale), int32_t(fScale * float(rImage.h))};
    // A 100 by 50 image at scale 0.5 becomes 50 by 25. With anchor 5 (column 2, row 1) at 200, 100
    // it starts at x = 200 - 50 = 150 and y = 100 - 12 = 88.
    if (uAnchor < SCALEIMG_ANCHOR_CNT) {
        r.x = SpanStart(uAnchor % ANCHOR_COLUMNS, x, r.w);
        r.y = SpanStart(uAnchor / ANCHOR_COLUMNS, y, r.h);
    }
    return r;
}

void scaleimg::Place()
{
    if (m_pImage == nullptr)
        return;
    // The base method is called because this class's own SetRect would clear m_byAnchored.
    control::SetRect(AnchoredRect(m_pImage->GetBounds(), m_uAnchor, m_iAnchorX, m_iAnchorY, m_fScale));
}

void scaleimg::Reanchor()
{
    if (m_byAnchored)
        Place();
}

void scaleimg::SetImage(uint32_t uSet, uint32_t uIdx)
{
    m_uImgSet = uSet;
    m_uImgIdx = uIdx;
    m_pImage = &images::GetImage(uSet, uIdx);
    Invalidate();
    Reanchor();
}

void scaleimg::SetSurface(const gfxdc* pSurface)
{
    // Set 0 shares no bit with a reload mask, so OnMessage never replaces the surface.
    m_uImgSet = 0;
    m_pImage = pSurface;
    Invalidate();
    Reanchor();
}

void scaleimg::SetAnchored(uint32_t uAnchor, int32_t x, int32_t y, float fScale)
{
    m_uAnchor = uAnchor;
    m_iAnchorX = x;
    m_iAnchorY = y;
    m_fScale = fScale;
    m_byAnchored = 1;
    Place();
}

void scaleimg::SetAlpha(uint8_t byAlpha)
{
    if (byAlpha == m_byAlpha)
        return;
    m_byAlpha = byAlpha;
    Invalidate();
}

void scaleimg::SetRect(const rect& r)
{
    m_byAnchored = 0;
    control::SetRect(r);
}

void scaleimg::SetPos(int32_t x, int32_t y)
{
    m_byAnchored = 0;
    control::SetPos(x, y);
}

void scaleimg::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    if (m_pImage == nullptr || m_pImage->GetWidth() == 0 || m_pImage->GetHeight() == 0)
        return;
    rect rSrc = m_pImage->GetBounds();
    rect rDst = {0, 0, GetRect().w, GetRect().h};
    const blitop uOp =
        (rSrc.w == rDst.w && rSrc.h == rDst.h) ? BLENDMODE_OVER_OPAQUE : (GFXSTRETCH | BLENDMODE_OVER_OPAQUE);
    pDC->Blit(uOp, *m_pImage, rSrc, rDst, m_byAlpha);
}

uint32_t scaleimg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t)
{
    if (uCode != CTLN_IMAGES_RELOADED)
        return 0;
    // uA is a mask of sets. The fetched image may differ in size, so the box is computed again.
    if (uA & m_uImgSet) {
        m_pImage = &images::GetImage(m_uImgSet, m_uImgIdx);
        Invalidate();
        Reanchor();
    }
    return 1;
}
