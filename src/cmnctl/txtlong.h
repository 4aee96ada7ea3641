// A long text wrapped into lines; drawing touches only the lines that meet
// the area to repaint, and the text is wrapped again only when something
// that decides the lines changed.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/bmpfont.h"
#include "gfx/gfxblend.h"
#include "runtime/wstr.h"
#include "winman/control.h"

namespace cmnctl {

class screenman;

class txtlong : public control
{
public:
    // Font: the screen manager's text style 0.
    txtlong(screenman* pScreen, uint32_t uDirection, control* pParent);

    // The text is copied; null is the empty text.
    void SetText(const wchar_t* pText);
    void SetFont(const bmpfont* pFont);
    void SetDirection(uint32_t uDirection);
    void SetRotation(uint32_t uRotation);
    void SetWrap(bool bWrap);
    void SetMarginAlong(int32_t iMargin);
    void SetMarginAcross(int32_t iMargin);
    void SetColour(argb cColour);
    void SetBackColour(argb cColour);
    void ClearBackColour();

    // The height the wrapped text needs.
    int32_t GetHeight();
    // Character offsets of the line starts, then of the text's end.
    const std::vector<uint32_t>& GetLines();

    void SetRect(const rect& r) override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;

private:
    template <typename T> void StoreRewrap(T& field, T value)
    {
        if (field != value) {
            field = value;
            m_byRewrap = 1;
            Invalidate();
        }
    }
    int32_t LineLength(const rect& r) const;
    void Rewrap(bool bRepaint);

    uint32_t m_uDirection;
    wstr m_sText;
    const bmpfont* m_pFont;
    argb m_cText;
    argb m_cBack;
    uint8_t m_byBack;
    uint8_t m_byWrap;
    int32_t m_iMarginAcross;
    int32_t m_iMarginAlong;
    std::vector<uint32_t> m_vuLines;
    uint8_t m_byRewrap;
    int32_t m_iWrapLength;
};

} // namespace cmnctl
