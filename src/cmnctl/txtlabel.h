// The plain text label: colours, an optional background, margins and an
// alignment in the terms of its layout direction.
#pragma once

#include <cstdint>

#include "cmnctl/txtctl.h"

namespace cmnctl {

class screenman;

class txtlabel : public txtctl
{
public:
    // Font: the screen manager's text style 0.
    txtlabel(screenman* pScreen, uint32_t uDirection, control* pParent);

    void SetDirection(uint32_t uDirection);
    void SetRotation(uint32_t uRotation);
    void SetHAlign(uint32_t uAlign);
    void SetVAlign(uint32_t uFlags);
    void SetAlign(uint32_t uAlign, uint32_t uVFlags);
    void SetColour(argb cColour);
    void SetBackColour(argb cColour);
    void ClearBackColour();
    void SetWrap(bool bWrap);
    void SetMarginAcross(int32_t iMargin);
    void SetMarginAlong(int32_t iMargin);

    // The size the text needs, margins included, at (0, 0).
    void GetExtent(rect* prOut) const;

    uint32_t GetDirection() const { return m_uDirection; }
    bool HasBackground() const { return m_byBack != 0; }
    argb GetColour() const { return m_cText; }
    argb GetBackColour() const { return m_cBack; }

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

private:
    template <typename T> void Store(T& field, T value)
    {
        if (field != value) {
            field = value;
            Invalidate();
        }
    }
    void TextBox(rect* prOut) const;
    uint32_t TextFlags() const;
    int32_t TextMode() const { return m_byWrap ? TXTDRAW_WRAPPED : TXTDRAW_JUSTIFIED; }

    uint32_t m_uDirection;
    uint32_t m_uAlign;
    uint32_t m_uVAnchor;
    argb m_cText;
    argb m_cBack;
    uint8_t m_byBack;
    uint8_t m_byWrap;
    int32_t m_iMarginAcross;
    int32_t m_iMarginAlong;
};

} // namespace cmnctl
