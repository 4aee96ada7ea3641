// A text over a picture composed from up to four image layers: layer 0 is
// the shape tinted with colour A, layer 1 an overlay tinted with colour B,
// layer 2 a texture shown only inside layer 3's shape (tinted with A).
// Colour swatches and the passcode pad's marks are tokens.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/txtctl.h"

constexpr uint32_t TOKEN_LAYER_CNT = 4;

class token : public cmnctl::txtctl
{
public:
    explicit token(control* pParent);
    ~token() override;

    void SetLayer0(uint32_t uMask, uint32_t uIdx);
    void SetLayer1(uint32_t uMask, uint32_t uIdx);
    void SetLayer2(uint32_t uMask, uint32_t uIdx);
    void SetLayer3(uint32_t uMask, uint32_t uIdx, int32_t iX, int32_t iY);
    void SetColourA(argb cColour);
    void SetColourB(argb cColour);
    void SetTextColour(argb cColour) { m_cText = cColour; }
    // Only the rotation bits are kept.
    void SetTextRotation(uint32_t uFlags);
    // Layer 0's bounds: the token's natural size.
    rect GetImageRect() const;

    argb GetColourA() const { return m_cA; }
    argb GetColourB() const { return m_cB; }
    // Null until something was composed.
    const gfxdc* GetComposite() const { return m_pComposite.get(); }
    const gfxdc* GetLayer(uint32_t uLayer) const { return m_apLayer[uLayer].get(); }

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

private:
    void SetLayer(uint32_t uLayer, uint32_t uMask, uint32_t uIdx);
    // Fetches the layers whose category meets uMask, then composes.
    void Recompose(uint32_t uMask);
    void Tint(uint32_t uLayer);
    void Compose();
    bool HasLayer(uint32_t uLayer) const;

    std::unique_ptr<gfxdc> m_apLayer[TOKEN_LAYER_CNT];
    std::unique_ptr<gfxdc> m_pComposite;
    uint32_t m_auMask[TOKEN_LAYER_CNT];
    uint32_t m_auIdx[TOKEN_LAYER_CNT];
    argb m_cA;
    argb m_cB;
    argb m_cText;
    int32_t m_iX3;
    int32_t m_iY3;
    uint32_t m_uRotation;
};
