/*
 * Wraps a long text into a table of line offsets and draws only the lines that meet the clip area.
 * Setters that affect line breaks mark the table stale through m_byRewrap, and Draw or GetLines
 * rebuilds it on demand. GetHeight goes through GetLines, so it sees current lines too. Draw maps
 * the clip to a range of line numbers and hands that slice of the text to the font code in one
 * call.
 */
#include "cmnctl/txtlong.h"

#include "cmnctl/ctlstyle.h"
#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "cmnctl/txtctl.h"
#include "gfx/gfxdc_vivante.h"

namespace cmnctl {

txtlong::txtlong(screenman* pScreen, uint32_t uDirection, control* pParent)
    : control(pParent, true), m_uDirection(uDirection), m_pFont(StyleOf(pScreen).aText[TEXTSTYLE_DEFAULT].pFont),
      m_cText(PALETTE_TEXT), m_cBack(PALETTE_BACKDROP), m_byBack(0), m_byWrap(1), m_iMarginAcross(0), m_iMarginAlong(0),
      m_byRewrap(1), m_iWrapLength(0)
{}

void txtlong::SetText(const wchar_t* pText)
{
    m_sText = pText ? pText : L"";
    m_byRewrap = 1;
    Invalidate();
}

void txtlong::SetFont(const bmpfont* pFont)
{
    StoreRewrap(m_pFont, pFont);
}
void txtlong::SetDirection(uint32_t uDirection)
{
    StoreRewrap(m_uDirection, uDirection);
}
void txtlong::SetRotation(uint32_t uRotation)
{
    StoreRewrap(m_uDirection, RotationToDirection(uRotation));
}
void txtlong::SetWrap(bool bWrap)
{
    StoreRewrap(m_byWrap, uint8_t(bWrap ? 1 : 0));
}
void txtlong::SetMarginAlong(int32_t iMargin)
{
    StoreRewrap(m_iMarginAlong, iMargin);
}

void txtlong::SetMarginAcross(int32_t iMargin)
{
    // The margin across moves the lines without changing where they break, so the line table stays
    // valid.
    m_iMarginAcross = iMargin;
    Invalidate();
}

void txtlong::SetColour(argb cColour)
{
    if (m_cText != cColour) {
        m_cText = cColour;
        Invalidate();
    }
}

void txtlong::SetBackColour(argb cColour)
{
    if (m_byBack && m_cBack == cColour) {
        return;
    }
    m_cBack = cColour;
    m_byBack = 1;
    Invalidate();
}

void txtlong::ClearBackColour()
{
    m_byBack = 0;
    Invalidate();
}

int32_t txtlong::LineLength(const rect& r) const
{
    return (m_uDirection & DIR_VERTICAL) ? r.h : r.w;
}

void txtlong::SetRect(const rect& r)
{
    // Compared with the length used at the last wrap: a resize across the lines alone keeps the
    // table.
    if (LineLength(r) != m_iWrapLength) {
        m_byRewrap = 1;
    }
    control::SetRect(r);
}

void txtlong::Rewrap(bool bRepaint)
{
    m_iWrapLength = LineLength(GetRect());
    // The table starts with offset 0 and, for a text that isn't empty, ends with its length. Ten
    // characters breaking at 4 and 8 give 0, 4, 8, 10; an empty text gives just 0.
    m_vuLines.assign(1, 0);
    const wchar_t* pText = m_sText.Str();
    const uint32_t uLength = m_sText.GetLength();
    if (m_pFont) {
        bmplinestate st;
        st.iWidth = m_iWrapLength - 2 * m_iMarginAlong;
        // Width and wrap bits must match those Draw passes to DrawTextEx, or the drawn lines would
        // not break at these offsets.
        st.uFlags = BMPFONT_JUSTIFY_WIDTH | (m_byWrap ? BMPFONT_WRAP : 0) |
                    (DirectionMirrorsJustify(m_uDirection) ? BMPFONT_DRAW_R : 0);
        st.pFont = m_pFont;
        st.pLimit = pText + uLength;
        for (;;) {
            st.pStart = pText + m_vuLines.back();
            // Stopping when the next start does not advance keeps the offsets strictly rising and
            // ends the loop.
            if (!bmpfont::NextLine(st) || !st.pNext || st.pNext <= st.pStart) {
                break;
            }
            m_vuLines.push_back(static_cast<uint32_t>(st.pNext - pText));
        }
    }
    // Closes the last line; without a font the whole text becomes a single line.
    if (m_vuLines.back() < uLength) {
        m_vuLines.push_back(uLength);
    }
    m_byRewrap = 0;
    if (bRepaint) {
        Invalidate();
    }
}

const std::vector<uint32_t>& txtlong::GetLines()
{
    if (m_byRewrap) {
        Rewrap(true);
    }
    return m_vuLines;
}

int32_t txtlong::GetHeight()
{
    const int32_t iCount = static_cast<int32_t>(GetLines().size());
    if (iCount < 2 || !m_pFont) {
        return 2 * m_iMarginAcross;
    }
    // Font rows are half pixels; the spacing may be negative.
    const int32_t iH = m_pFont->uHeight;
    const int32_t iS = m_pFont->iSpacing;
    const int32_t iCap = static_cast<int32_t>(m_pFont->uCapHeight);
    // The table has one entry more than there are lines, so iCount - 2 is the number of full
    // pitches before the last line. With height 40, spacing 4, capitals 20 and three lines, this
    // is 25 + 44 * 2 = 113 rows, or 56 pixels plus margins.
    const int32_t iRows = iS + iCap + 1 + (iH + iS) * (iCount - 2);
    return 2 * m_iMarginAcross + (iRows > 0 ? iRows / 2 : 0);
}

void txtlong::Draw(gfxdc* pDC, const rect* /*prScreen*/, controlrenderer* /*pRenderer*/)
{
    // Being drawn already: no further repaint needed.
    if (m_byRewrap) {
        Rewrap(false);
    }
    const rect rBox = {0, 0, GetRect().w, GetRect().h};
    if (m_byBack) {
        rect rFill = rBox;
        pDC->SetFillColor(m_cBack, BLENDMODE_OVER);
        pDC->FillRect(rFill);
    }
    pDC->SetForeColor(m_cText, BLENDMODE_OVER);
    if (!m_pFont) {
        return;
    }
    rect rClip;
    pDC->GetClip().GetBounds(rClip);
    // Moves the clip from device coordinates into the control's own, where the box starts at (0,
    // 0).
    rClip.x -= pDC->GetOriginX();
    rClip.y -= pDC->GetOriginY();

    const int32_t iBase = static_cast<int32_t>(m_pFont->uBaseline);
    const int32_t iCap = static_cast<int32_t>(m_pFont->uCapHeight);
    // Pulls the first line up by the room above its capitals, so that these, not the top of the
    // font cell, begin at the margin: baseline 30, capitals 20 and margin 8 give 3.
    const int32_t iTop = m_iMarginAcross - (iBase - iCap + 1) / 2;
    const int32_t iPitch = m_pFont->uHeight + m_pFont->iSpacing;
    // The pitch is a divisor below, and negative spacing can bring it down to zero.
    if (iPitch <= 0) {
        return;
    }
    point ptOrigin, ptClip0, ptClip1;
    RectAnchorPoint(ptOrigin, m_uDirection, rBox, ANCHOR_TL);
    RectAnchorPoint(ptClip0, m_uDirection, rClip, ANCHOR_TL);
    RectAnchorPoint(ptClip1, m_uDirection, rClip, ANCHOR_BL);
    const int32_t iD0 = DistSecondary(ptClip0, m_uDirection, ptOrigin);
    const int32_t iD1 = DistSecondary(ptClip1, m_uDirection, ptOrigin);

    // Even lines only, so the first line drawn starts on a whole pixel.
    int32_t iFirst = (2 * (iD0 - iTop) / iPitch) & ~1;
    if (iFirst < 0) {
        iFirst = 0;
    }
    const int32_t iCount = static_cast<int32_t>(m_vuLines.size());
    if (iFirst >= iCount) {
        return;
    }
    const int32_t iLast = 2 * (iD1 - iTop) / iPitch + 1;
    if (iLast < 0) {
        return;
    }
    const uint32_t uEnd = iLast < iCount ? m_vuLines[static_cast<size_t>(iLast)] : m_vuLines.back();
    const uint32_t uStart = m_vuLines[static_cast<size_t>(iFirst)];
    if (uEnd <= uStart) {
        return;
    }

    const uint32_t uRotation = DirectionRotation(m_uDirection);
    // The start point follows the rotation alone, since the mirroring is already expressed by
    // BMPFONT_DRAW_R in the flags.
    const uint32_t uFrame = RotationToDirection(uRotation);
    point ptFrame, ptStart;
    RectAnchorPoint(ptFrame, uFrame, rBox, ANCHOR_TL);
    OffsetPoint(ptStart, ptFrame, uFrame, m_iMarginAlong, iTop + iFirst * iPitch / 2);
    const textflags uFlags = (DirectionMirrorsJustify(m_uDirection) ? BMPFONT_DRAW_R : 0) | uRotation |
                             (m_byWrap ? BMPFONT_JUSTIFY_WIDTH | BMPFONT_WRAP : BMPFONT_JUSTIFY_WIDTH);
    rect rOut;
    bmpfont::DrawTextEx(rOut, pDC, ptStart.x, ptStart.y, LineLength(rBox) - 2 * m_iMarginAlong, uFlags,
                        m_sText.Str() + uStart, *m_pFont, uEnd - uStart);
}

} // namespace cmnctl
