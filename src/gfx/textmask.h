// The 4-bit mask that text is rendered into: one cell per screen pixel,
// eight cells a word, the leftmost in the lowest nibble. While a text is laid
// out a cell collects the four font pixels (2 x 2 sub-pixels) that fall on
// it, one bit each; the reduction turns that into the coverage count 0..4.
#pragma once

#include <cstdint>

#include "gfx/rectrgn.h"

class textmask
{
public:
    // puCells holds iWordsPerRow words for each of its rows.
    textmask(uint32_t* puCells, int32_t iWordsPerRow) : m_puCells(puCells), m_iWordsPerRow(iWordsPerRow) {}

    // Zeroes the words that hold the cells of r (cells; inside the mask).
    void Clear(const rect& rCells);
    // Sets the bit of one sub-pixel; the caller keeps it inside the mask.
    void SetSubPixel(int32_t iSubX, int32_t iSubY)
    {
        uint32_t uCell = static_cast<uint32_t>(iSubX) >> 1;
        uint32_t uBit = ((static_cast<uint32_t>(iSubX) & 1u) << 1) | (static_cast<uint32_t>(iSubY) & 1u);
        m_puCells[static_cast<intptr_t>(iSubY >> 1) * m_iWordsPerRow + (uCell >> 3)] |= 1u
                                                                                        << ((uCell & 7u) * 4u + uBit);
    }
    // Ors 32 sub-pixels of one sub-row, the first at an even sub-column,
    // least significant bit first. Set bits must lie inside the mask; words
    // past them are not touched.
    void SetSubRun(int32_t iSubX, int32_t iSubY, uint32_t uBits);
    // Ors cells iFrom..iTo - 1 of iRows rows of iCells cells (eight a word,
    // each row iSrcStride words from the last, with a zero word before and
    // after it, its cells past the last zero) into rows iRow0 on, cell k of
    // a row going to cell iCell0 + k; those cells must lie inside the mask,
    // and no word that holds none of them is touched.
    void OrCells(int32_t iRow0, int32_t iRows, int64_t iCell0, const uint32_t* puSrc, int32_t iSrcStride, int32_t iFrom,
                 int32_t iTo, int32_t iCells);
    // Replaces each word holding cells of r by its per-nibble bit counts.
    void Reduce(const rect& rCells);

    // Per-nibble bit counts of a word.
    static uint32_t CountNibbles(uint32_t uWord)
    {
        uWord = uWord - ((uWord >> 1) & 0x55555555u);
        return (uWord & 0x33333333u) + ((uWord >> 2) & 0x33333333u);
    }

private:
    // Calls fnRow(first word, word count) for the words of each row of r.
    template <typename F> void ForEachRow(const rect& rCells, F fnRow);

    uint32_t* m_puCells;
    int32_t m_iWordsPerRow;
};
