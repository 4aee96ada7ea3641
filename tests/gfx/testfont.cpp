/*
 * Builds a bitmap font in memory for tests. Each AddRange appends one range record, its glyph
 * widths and their bits, and moves a running column along the strip, so glyphs lie side by side in
 * the order they were added. Font then points the header at these tables; adding a range can move
 * them, so it must be called again afterwards.
 */
#include "testfont.h"

testfont::testfont(bool bDefaultRanges) : m_vuBits(static_cast<size_t>(STRIDE) * HEIGHT, 0)
{
    if (!bDefaultRanges) {
        return;
    }
    AddRange('\t', {0}, 0, 7, EMPTY);
    AddRange(' ', {3}, 0, 1, EMPTY);
    AddRange('A', {4, 6, 8}, 1, 2, SOLID);
    AddRange('.', {1}, 0, 0, DOT);
    AddRange('W', {40}, 0, 0, SOLID);
    AddRange(0x200B, {1}, 0, 0, EMPTY);
    AddRange(0xFFFD, {5}, 0, 1, SOLID);
}

void testfont::AddRange(uint32_t uFirst, const std::vector<uint8_t>& vuWidths, int8_t iAdjust, int8_t iGap, ink eInk)
{
    bmpfontrange range{};
    range.uFirst = uFirst;
    // The last code is inclusive, so a range needs at least one width.
    range.uLast = uFirst + static_cast<uint32_t>(vuWidths.size()) - 1;
    range.uColumn = static_cast<uint16_t>(m_uColumn);
    range.uRow = 0;
    range.iAdjust = iAdjust;
    range.iGap = iGap;
    // Taken before the widths are appended, so it is the index of this range's first width.
    range.uWidthOfs = static_cast<uint16_t>(m_vuWidths.size());
    m_vRanges.push_back(range);
    for (uint8_t uWidth : vuWidths) {
        m_vuWidths.push_back(uWidth);
        for (uint32_t uRow = 0; uRow < HEIGHT; ++uRow) {
            for (uint32_t uCol = 0; uCol < uWidth; ++uCol) {
                bool bSet = eInk == SOLID || (eInk == DOT && uRow == 0 && uCol == 0);
                uint32_t uX = m_uColumn + uCol;
                if (bSet) {
                    m_vuBits.at(uRow * STRIDE + uX / 32) |= 1u << (uX % 32);
                }
            }
        }
        m_uColumn += uWidth;
    }
}

const bmpfont& testfont::Font()
{
    m_font.uHeight = HEIGHT;
    m_font.iSpacing = 1;
    m_font.uStride = STRIDE;
    m_font.uRangeCnt = static_cast<uint32_t>(m_vRanges.size());
    m_font.pRanges = m_vRanges.data();
    m_font.pWidths = m_vuWidths.data();
    m_font.pBits = m_vuBits.data();
    m_font.uBaseline = 7;
    m_font.uBaseline2 = 7;
    m_font.uCapHeight = 5;
    m_font.uXHeight = 3;
    m_font.uDescent = 2;
    return m_font;
}
