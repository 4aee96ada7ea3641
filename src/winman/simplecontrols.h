// The window manager's own leaf controls: a solid fill (backgrounds and
// dimming layers), an image copied or blended onto what lies below, and a
// plain text in one bitmap font.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/bmpfont.h"
#include "gfx/gfxblend.h"
#include "winman/control.h"

class gfxdc;

class controlfill : public control
{
public:
    // Covers any screen up to this size, below every other control.
    static constexpr int32_t FILL_EXTENT = 10000;
    static constexpr argb DEFAULT_COLOUR = 0xFF000000u;

    explicit controlfill(control* pParent);

    // Mode 0 replaces the pixels; the other modes blend as fill colours do.
    void SetColor(argb cColour, uint16_t uMode);
    argb GetColor() const { return m_cColour; }
    uint16_t GetMode() const { return m_uMode; }

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;

private:
    argb m_cColour;
    uint16_t m_uMode;
};

// An image copied unscaled to the control's top-left corner. The image is
// not owned: the caller keeps it alive while the control shows it.
class controlimg : public control
{
public:
    explicit controlimg(control* pParent);

    void SetImage(gfxdc* pImage);
    gfxdc* GetImage() const { return m_pImage; }

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;

protected:
    // The image at (0, 0) with the blit operation.
    void DrawImage(gfxdc* pDC, uint32_t uOp);

private:
    gfxdc* m_pImage;
};

// The same image blended over what lies below by its alpha.
class controlsprite : public controlimg
{
public:
    explicit controlsprite(control* pParent);

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
};

// A plain text. The text is copied, so the caller's buffer may go away.
class controltext : public control
{
public:
    static constexpr argb DEFAULT_COLOUR = 0xFF000000u;

    // With a text the control sizes itself to it (one line).
    controltext(control* pParent, const wchar_t* pText);

    // Null: no text. No re-measuring.
    void SetText(const wchar_t* pText);
    void SetWrap(bool bWrap);
    // BMPFONT_DRAW_L, BMPFONT_DRAW_C or BMPFONT_DRAW_R; anything else is a
    // programming error.
    void SetJustify(int32_t iJust);
    // Stored only: they show at the next repaint.
    void SetFont(const bmpfont* pFont);
    void SetColor(argb cColour);
    // Without wrap: the one-line box at the justification point, moved by
    // the current position. With wrap: the current width, the wrapped height.
    void SizeToText();

    const wchar_t* GetText() const { return m_bHasText ? m_sText.c_str() : nullptr; }
    bool GetWrap() const { return m_byWrap != 0; }
    int32_t GetJustify() const { return m_iJust; }
    const bmpfont* GetFont() const { return m_pFont; }
    argb GetColor() const { return m_cColour; }

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;

private:
    // x of the one-line text for the justification in a width.
    int32_t JustifyX(int32_t iWidth) const;
    const bmpfont& Font() const;

    std::wstring m_sText;
    bool m_bHasText;
    uint8_t m_byWrap;
    int32_t m_iJust;
    argb m_cColour;
    const bmpfont* m_pFont;
};
