// An image of the image library (or a given surface) shown at a scale and
// pinned by one of the nine anchor points of its box.
#pragma once

#include <cstdint>

#include "winman/control.h"

class gfxdc;

// Anchor codes: column = code % 3, row = code / 3; above the last the
// image keeps its own origin.
constexpr uint32_t SCALEIMG_ANCHOR_CNT = 9;
constexpr uint8_t SCALEIMG_OPAQUE = 255;

class scaleimg : public control
{
public:
    scaleimg(control* pParent, bool bDraws);
    ~scaleimg() override;

    // Image (category mask, index) of the image library.
    void SetImage(uint32_t uSet, uint32_t uIdx);
    // A surface owned elsewhere; image reloads leave it alone.
    void SetSurface(const gfxdc* pSurface);
    void SetAnchored(uint32_t uAnchor, int32_t x, int32_t y, float fScale);
    void SetAlpha(uint8_t byAlpha);
    // Places the control again as the last SetAnchored did.
    void Reanchor();

    // Both clear the anchored flag: the caller's place holds.
    void SetRect(const rect& r) override;
    void SetPos(int32_t x, int32_t y) override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    bool IsAnchored() const { return m_byAnchored != 0; }
    uint8_t GetAlpha() const { return m_byAlpha; }
    const gfxdc* GetImage() const { return m_pImage; }
    uint32_t GetImageSet() const { return m_uImgSet; }
    uint32_t GetImageIndex() const { return m_uImgIdx; }

    // The anchored rectangle of an image with these bounds.
    static rect AnchoredRect(const rect& rImage, uint32_t uAnchor, int32_t x, int32_t y, float fScale);

private:
    void Place();

    uint8_t m_byAnchored;
    uint8_t m_byAlpha;
    uint32_t m_uAnchor;
    int32_t m_iAnchorX;
    int32_t m_iAnchorY;
    float m_fScale;
    const gfxdc* m_pImage;
    uint32_t m_uImgIdx;
    uint32_t m_uImgSet;
};
