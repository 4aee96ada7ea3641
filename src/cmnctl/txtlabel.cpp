/*
 * Draws a text in its layout direction with colours and margins, and works out the size it needs.
 * The setters store a value and ask for a repaint only if something changed. Draw and GetExtent
 * share TextBox, TextMode and TextFlags, so a text is measured under the same rules it is drawn
 * with; GetExtent then adds the margins back.
 */
#include "cmnctl/txtlabel.h"

#include <algorithm>

#include "cmnctl/ctlstyle.h"
#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "gfx/gfxdc_vivante.h"
#include "runtime/assertfail.h"

namespace cmnctl {

txtlabel::txtlabel(screenman* pScreen, uint32_t uDirection, control* pParent)
    : txtctl(pParent, StyleOf(pScreen).aText[TEXTSTYLE_DEFAULT].pFont), m_uDirection(uDirection), m_uAlign(0),
      m_uVAnchor(BMPFONT_VALIGN_CENTRE), m_cText(PALETTE_TEXT), m_cBack(0), m_byBack(0), m_byWrap(1),
      m_iMarginAcross(0), m_iMarginAlong(0)
{}

void txtlabel::SetDirection(uint32_t uDirection)
{
    Store(m_uDirection, uDirection);
}
void txtlabel::SetRotation(uint32_t uRotation)
{
    Store(m_uDirection, RotationToDirection(uRotation));
}
void txtlabel::SetHAlign(uint32_t uAlign)
{
    Store(m_uAlign, uAlign);
}
void txtlabel::SetVAlign(uint32_t uFlags)
{
    Store(m_uVAnchor, uFlags & BMPFONT_VALIGN_MASK);
}

void txtlabel::SetAlign(uint32_t uAlign, uint32_t uVFlags)
{
    SetHAlign(uAlign);
    SetVAlign(uVFlags);
}

void txtlabel::SetColour(argb cColour)
{
    Store(m_cText, cColour);
}

void txtlabel::SetBackColour(argb cColour)
{
    // The flag belongs in the test: after ClearBackColour, setting the same colour again must
    // still turn the background on.
    if (!m_byBack || m_cBack != cColour) {
        m_byBack = 1;
        m_cBack = cColour;
        Invalidate();
    }
}

void txtlabel::ClearBackColour()
{
    Store(m_byBack, uint8_t(0));
}
void txtlabel::SetWrap(bool bWrap)
{
    Store(m_byWrap, uint8_t(bWrap ? 1 : 0));
}
void txtlabel::SetMarginAcross(int32_t iMargin)
{
    Store(m_iMarginAcross, iMargin);
}
void txtlabel::SetMarginAlong(int32_t iMargin)
{
    Store(m_iMarginAlong, iMargin);
}

void txtlabel::TextBox(rect* prOut) const
{
    const rect rBox = {0, 0, GetRect().w, GetRect().h};
    rect rAcross;
    // The margins come off both sides, hence the factor 2: a margin of 5 along the lines leaves 90
    // of a length of 100.
    GrowSecondary(rAcross, m_uDirection, rBox, 1, -2 * m_iMarginAcross);
    GrowPrimary(*prOut, m_uDirection, rAcross, 1, -2 * m_iMarginAlong);
}

uint32_t txtlabel::TextFlags() const
{
    // The alignment is stored unmirrored and turned into justification bits only here, so a later
    // change of direction needs no adjustment of m_uAlign.
    return DirectionRotation(m_uDirection) | m_uVAnchor | DirectionJustify(m_uDirection, m_uAlign);
}

void txtlabel::Draw(gfxdc* pDC, const rect* /*prScreen*/, controlrenderer* /*pRenderer*/)
{
    if (m_byBack) {
        pDC->SetFillColor(m_cBack, BLENDMODE_OVER);
        rect rBox = {0, 0, GetRect().w, GetRect().h};
        pDC->FillRect(rBox);
    }
    pDC->SetForeColor(m_cText, BLENDMODE_OVER);
    rect rText;
    TextBox(&rText);
    DrawInRect(nullptr, pDC, &rText, TextMode(), TextFlags());
}

void txtlabel::GetExtent(rect* prOut) const
{
    rect rText;
    TextBox(&rText);
    // Margins larger than the label would leave a negative size to measure with.
    rText.w = std::max(rText.w, 0);
    rText.h = std::max(rText.h, 0);
    rect rMeasured = {0, 0, 0, 0};
    // No context means measuring only. Lines wrap at the label's present size, so set the
    // rectangle before asking for the extent.
    DrawInRect(&rMeasured, nullptr, &rText, TextMode(), TextFlags());

    // Room the font leaves above the capitals (b) and below the baseline (a)
    // already counts toward the margin across.
    int32_t iA = 0;
    int32_t iB = 0;
    const bmpfont* pFont = GetFont();
    if (pFont) {
        const int32_t iH = pFont->uHeight;
        const int32_t iBase = static_cast<int32_t>(pFont->uBaseline);
        const int32_t iCap = static_cast<int32_t>(pFont->uCapHeight);
        // Halving turns font rows into pixels. With height 40, baseline 30 and capitals 10, the
        // caps anchor gives iA = 5 and iB = 10; a margin across of 8 then adds nothing at the
        // start and 3 at the end.
        switch (m_uVAnchor) {
        case BMPFONT_VALIGN_TOP:
        case BMPFONT_VALIGN_BOTTOM: break;
        case BMPFONT_VALIGN_CAPS:
        case BMPFONT_VALIGN_DESCENT:
            iA = (iH - iBase) / 2;
            iB = (iBase - iCap) / 2;
            break;
        case BMPFONT_VALIGN_CENTRE: iA = iB = std::max(iH - iBase, iBase - iCap) / 2; break;
        default: ASSERT(0);
        }
    }
    rect rAlong;
    GrowPrimary(rAlong, m_uDirection, rMeasured, 1, 2 * m_iMarginAlong);
    rect rStart;
    GrowSecondary(rStart, m_uDirection, rAlong, 0, std::max(m_iMarginAcross - iB, 0));
    GrowSecondary(*prOut, m_uDirection, rStart, 2, std::max(m_iMarginAcross - iA, 0));
    prOut->x = 0;
    prOut->y = 0;
}

uint32_t txtlabel::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uCode == CTLN_TEXT_CHANGED) {
        Invalidate();
        return 1;
    }
    return txtctl::OnMessage(pSender, uCode, uA, uB);
}

} // namespace cmnctl
