/*
 * Draws the simplest controls: a colour fill, an image copied or blended, and a text in one bitmap
 * font. Most setters return early when the value is unchanged and otherwise store it and
 * invalidate, so repeating a value costs no repaint. Drawing uses the control's own coordinates,
 * with (0, 0) at its top-left corner. Text is measured and drawn by the same font calls; measuring
 * passes a null target.
 */
#include "winman/simplecontrols.h"

#include <limits>

#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_vivante.h"
#include "runtime/assertfail.h"

// ---- controlfill ----

controlfill::controlfill(control* pParent) : control(pParent, true), m_cColour(DEFAULT_COLOUR), m_uMode(BLENDMODE_COPY)
{
    // No control can have a lower z than this.
    control::SetZ(std::numeric_limits<int32_t>::min());
    control::SetRect(rect{0, 0, FILL_EXTENT, FILL_EXTENT});
}

void controlfill::SetColor(argb cColour, uint16_t uMode)
{
    if (cColour == m_cColour && uMode == m_uMode)
        return;
    m_cColour = cColour;
    m_uMode = uMode;
    Invalidate();
}

void controlfill::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    pDC->SetFillColor(m_cColour, m_uMode);
    // The whole target in the control's coordinates; the clip keeps the
    // fill to the area to repaint.
    rect r = pDC->GetBounds();
    // Taking off the origin turns target coordinates into the control's: with the origin at (100,
    // 50), a target that starts at (0, 0) is filled from (-100, -50).
    r.x -= pDC->GetOriginX();
    r.y -= pDC->GetOriginY();
    pDC->FillRect(r);
}

// ---- controlimg, controlsprite ----

controlimg::controlimg(control* pParent) : control(pParent, true), m_pImage(nullptr) {}

void controlimg::SetImage(gfxdc* pImage)
{
    if (pImage == m_pImage)
        return;
    m_pImage = pImage;
    Invalidate();
}

void controlimg::DrawImage(gfxdc* pDC, uint32_t uOp)
{
    if (m_pImage == nullptr)
        return;
    rect rSrc = m_pImage->GetBounds();
    // The source keeps the offset of its bounds while the destination starts at (0, 0); equal
    // sizes mean no scaling.
    rect rDst = {0, 0, rSrc.w, rSrc.h};
    pDC->Blit(uOp, *m_pImage, rSrc, rDst, ALPHA_OPAQUE);
}

void controlimg::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    DrawImage(pDC, GFXMOV);
}

controlsprite::controlsprite(control* pParent) : controlimg(pParent) {}

void controlsprite::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    DrawImage(pDC, BLENDMODE_OVER);
}

// ---- controltext ----

controltext::controltext(control* pParent, const wchar_t* pText)
    : control(pParent, true), m_bHasText(false), m_byWrap(0), m_iJust(int32_t(BMPFONT_DRAW_L)),
      m_cColour(DEFAULT_COLOUR), m_pFont(&bmpfont43)
{
    if (pText != nullptr) {
        m_sText = pText;
        m_bHasText = true;
        SizeToText();
    }
}

// Null and an empty string differ: GetText returns null after the first and a pointer after the
// second. Texts are compared by content, not by address.
void controltext::SetText(const wchar_t* pText)
{
    if (pText == nullptr) {
        if (!m_bHasText)
            return;
        m_sText.clear();
        m_bHasText = false;
    } else {
        if (m_bHasText && m_sText == pText)
            return;
        m_sText = pText;
        m_bHasText = true;
    }
    Invalidate();
}

void controltext::SetWrap(bool bWrap)
{
    uint8_t byWrap = bWrap ? 1 : 0;
    if (byWrap == m_byWrap)
        return;
    m_byWrap = byWrap;
    Invalidate();
}

void controltext::SetJustify(int32_t iJust)
{
    ASSERT((iJust==BMPFONT_DRAW_L)||(iJust==BMPFONT_DRAW_C)||(iJust==BMPFONT_DRAW_R));
    if (iJust == m_iJust)
        return;
    m_iJust = iJust;
    Invalidate();
}

void controltext::SetFont(const bmpfont* pFont)
{
    m_pFont = pFont;
}

void controltext::SetColor(argb cColour)
{
    m_cColour = cColour;
}

const bmpfont& controltext::Font() const
{
    return m_pFont != nullptr ? *m_pFont : bmpfont43;
}

int32_t controltext::JustifyX(int32_t iWidth) const
{
    switch (m_iJust) {
    // A width of 100 gives 49 for the centre and 99 for the right, the last column inside the box.
    case int32_t(BMPFONT_DRAW_C): return (iWidth - 1) / 2;
    case int32_t(BMPFONT_DRAW_R): return iWidth - 1;
    default: return 0;
    }
}

void controltext::SizeToText()
{
    const rect& rCur = GetRect();
    if (!m_bHasText) {
        // With wrap the width stays, because it decides where the lines of a later text break;
        // without wrap the box becomes empty.
        SetRect(rect{rCur.x, rCur.y, m_byWrap ? rCur.w : 0, 0});
        return;
    }
    rect rBox = {0, 0, 0, 0};
    if (m_byWrap) {
        bmpfont::DrawTextWrapped(rBox, nullptr, 0, 0, rCur.w, textflags(m_iJust), m_sText.c_str(), Font());
        SetRect(rect{rCur.x, rCur.y, rCur.w, rBox.h});
    } else {
        bmpfont::DrawText(rBox, nullptr, JustifyX(rCur.w), 0, textflags(m_iJust), m_sText.c_str(), Font());
        // The measured box is relative to the control, so its offset moves the control: at x 20, a
        // box that starts at 60 puts it at x 80.
        SetRect(rect{rBox.x + rCur.x, rBox.y + rCur.y, rBox.w, rBox.h});
    }
}

void controltext::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    pDC->SetForeColor(m_cColour, BLENDMODE_OVER);
    if (!m_bHasText)
        return;
    rect rBox = {0, 0, 0, 0};
    const rect& r = GetRect();
    if (m_byWrap)
        bmpfont::DrawTextWrapped(rBox, pDC, 0, 0, r.w, textflags(m_iJust), m_sText.c_str(), Font());
    else
        bmpfont::DrawText(rBox, pDC, JustifyX(r.w), 0, textflags(m_iJust), m_sText.c_str(), Font());
}
