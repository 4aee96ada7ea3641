// The 4-bit text mask: sub-pixel bits, word-wise runs, clearing and reduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gfx/bmpfont.h"
#include "gfx/textmask.h"

namespace {

constexpr int32_t ROWS = 4;

// One row after another, BMPFONT_MASK_WORDS words each. A textmask keeps working on this storage
// after a test refills it with assign, since an unchanged size does not reallocate.
std::vector<uint32_t> NewCells()
{
    return std::vector<uint32_t>(static_cast<size_t>(ROWS) * BMPFONT_MASK_WORDS, 0);
}

TEST(TextMask, SubPixelBitsFollowColumnAndRowParity)
{
    std::vector<uint32_t> vuCells = NewCells();
    textmask mask(vuCells.data(), BMPFONT_MASK_WORDS);
    // cell 9 is nibble 1 of word 1; bit 2 * (column & 1) + (row & 1)
    struct {
        // For (19, 1) the cell is 19 / 2 = 9, the word 9 / 8 = 1, the nibble 9 % 8 = 1 and the bit
        // 2 * 1 + 1 = 3, hence 0x8 << 4.
        int32_t iSubX, iSubY;
        uint32_t uWord;
    } aCases[] = {
        {18, 0, 0x1u << 4},
        {18, 1, 0x2u << 4},
        {19, 0, 0x4u << 4},
        {19, 1, 0x8u << 4},
    };
    for (const auto& c : aCases) {
        vuCells.assign(vuCells.size(), 0);
        mask.SetSubPixel(c.iSubX, c.iSubY);
        EXPECT_EQ(vuCells[1], c.uWord) << c.iSubX << "," << c.iSubY;
    }
}

TEST(TextMask, RunsSetTheSameBitsAsSinglePixels)
{
    // The same bits go through SetSubRun into one mask and through SetSubPixel, one at a time,
    // into the other; the single-pixel way is the reference.
    std::vector<uint32_t> vuRuns = NewCells();
    std::vector<uint32_t> vuPixels = NewCells();
    textmask runs(vuRuns.data(), BMPFONT_MASK_WORDS);
    textmask pixels(vuPixels.data(), BMPFONT_MASK_WORDS);
    uint32_t uSeed = 12345;
    // even starts at every word phase, and the last 32 sub-columns of a row
    for (int32_t iSubX : {0, 2, 6, 14, 16, 30, 62, 2016}) {
        // A run of 32 sub-columns is 16 cells, two words when it starts on a word. From sub-column
        // 2 it covers cells 1 to 16 and so reaches into a third word.
        for (int32_t iSubY = 0; iSubY < 2; ++iSubY) {
            for (int iTry = 0; iTry < 4; ++iTry) {
                // Unsigned arithmetic wraps, so the bit patterns are the same on every run.
                uSeed = uSeed * 1103515245u + 12345u;
                // The first try sets all 32 bits, so that one lost at a word boundary shows
                // whatever the later patterns are.
                uint32_t uBits = iTry == 0 ? 0xFFFFFFFFu : uSeed;
                vuRuns.assign(vuRuns.size(), 0);
                vuPixels.assign(vuPixels.size(), 0);
                // Sub-rows 2 and 3 are the two halves of cell row 1, so a run written to the wrong
                // row shows as well.
                runs.SetSubRun(iSubX, iSubY + 2, uBits);
                for (int32_t iBit = 0; iBit < 32; ++iBit) {
                    if ((uBits >> iBit) & 1) {
                        pixels.SetSubPixel(iSubX + iBit, iSubY + 2);
                    }
                }
                ASSERT_EQ(vuRuns, vuPixels) << iSubX << "," << iSubY << " bits " << std::hex << uBits;
            }
        }
    }
}

TEST(TextMask, ClearAndReduceTouchOnlyTheWordsOfTheRectangle)
{
    std::vector<uint32_t> vuCells = NewCells();
    textmask mask(vuCells.data(), BMPFONT_MASK_WORDS);
    // Filled with ones so that each word Clear touches stands out.
    vuCells.assign(vuCells.size(), 0xFFFFFFFFu);
    // cells 7..16 of rows 1..2: words 0..2
    mask.Clear({7, 1, 10, 2});
    for (int32_t iRow = 0; iRow < ROWS; ++iRow) {
        for (int32_t iWord = 0; iWord < 4; ++iWord) {
            // Whole words are cleared, not just the cells asked for: cells 0 to 6 and 17 to 23 go
            // too, as they share words 0 and 2 with the rectangle.
            bool bInside = iRow >= 1 && iRow <= 2 && iWord <= 2;
            EXPECT_EQ(vuCells[iRow * BMPFONT_MASK_WORDS + iWord], bInside ? 0u : 0xFFFFFFFFu) << iRow << "," << iWord;
        }
    }
    // nibbles from the lowest: 0 1 3 F 7 8 6 5, counts 0 1 2 4 3 1 2 2
    for (int32_t iWord = 0; iWord < 6; ++iWord) {
        // Only row 1 is filled, and with one word more than Reduce is asked for.
        vuCells[BMPFONT_MASK_WORDS + iWord] = 0x5687F310u;
    }
    // Replaces each nibble by the number of its set bits, 0 to 4: F becomes 4, 7 becomes 3 and 8
    // becomes 1, so 0x5687F310 turns into 0x22134210.
    mask.Reduce({0, 1, 40, 1}); // words 0..4: one step of four and one single
    for (int32_t iWord = 0; iWord < 5; ++iWord) {
        EXPECT_EQ(vuCells[BMPFONT_MASK_WORDS + iWord], 0x22134210u) << iWord;
    }
    EXPECT_EQ(vuCells[BMPFONT_MASK_WORDS + 5], 0x5687F310u);
}

// Eight cells to a word, the lowest nibble first: cell 9 is word 1 shifted right by 4. The index
// must not be negative.
uint32_t CellOf(const uint32_t* pu, int64_t iCell)
{
    return (pu[iCell / 8] >> (iCell % 8 * 4)) & 0xFu;
}

TEST(TextMask, OredCellsMatchCellByCellCopiesAtEveryOffsetAndCut)
{
    // Source rows as the glyph cache lays them out: a zero word before and
    // after, the cells past the last zero.
    struct cut {
        int32_t iFromCells, iToBack; // cells cut at the start and at the end
    };
    // Row widths on and around the word boundaries of 8, 16, 32 and 40 cells, where a last partial
    // word is easily missed.
    const int32_t aiCells[] = {1, 5, 8, 9, 16, 17, 23, 31, 33, 40};
    const cut aCuts[] = {{0, 0}, {3, 0}, {0, 2}, {1, 1}};
    constexpr int32_t SRC_ROWS = 3;
    std::mt19937 Rng(41);
    for (int32_t iCells : aiCells)
        for (int64_t iCell0 = 0; iCell0 < 20; ++iCell0)
            for (const cut& Cut : aCuts) {
                // The cuts are limited so that at least one cell is left: a row of 1 cell with a
                // cut of 3 gives the range 0 to 1.
                const int32_t iFrom = std::min(Cut.iFromCells, iCells - 1);
                const int32_t iTo = std::max(iFrom + 1, iCells - Cut.iToBack);
                // The stride counts the zero word on either side: 40 cells take 5 words and a
                // stride of 7.
                const int32_t iWords = (iCells + 7) / 8, iStride = iWords + 2;
                std::vector<uint32_t> vuSrc(static_cast<size_t>(SRC_ROWS * iStride), 0);
                for (int32_t iRow = 0; iRow < SRC_ROWS; ++iRow)
                    for (int32_t k = 0; k < iCells; ++k)
                        vuSrc[static_cast<size_t>(iRow * iStride + 1 + k / 8)] |= (Rng() & 0xFu) << (k % 8 * 4);
                std::vector<uint32_t> vuCells = NewCells();
                for (uint32_t& u : vuCells)
                    u = Rng() & 0x11111111u; // one bit a cell, so that ored cells show
                // Built from the same starting cells with one OR per cell, and only for cells
                // iFrom up to but not including iTo, so cut cells that leak in show up.
                std::vector<uint32_t> vuWant = vuCells;
                for (int32_t iRow = 0; iRow < SRC_ROWS; ++iRow)
                    for (int32_t k = iFrom; k < iTo; ++k) {
                        const int64_t iAt = iCell0 + k;
                        vuWant[static_cast<size_t>((iRow + 1) * BMPFONT_MASK_WORDS + iAt / 8)] |=
                            CellOf(vuSrc.data() + iRow * iStride + 1, k) << (iAt % 8 * 4);
                    }
                textmask mask(vuCells.data(), BMPFONT_MASK_WORDS);
                // The source pointer skips the leading zero word, so a word before and a word
                // after each row can still be read. The rows land in mask rows 1 to 3.
                mask.OrCells(1, SRC_ROWS, iCell0, vuSrc.data() + 1, iStride, iFrom, iTo, iCells);
                // Compares the whole mask, so a stray write to row 0 or beyond the copied cells
                // fails too.
                ASSERT_EQ(vuCells, vuWant) << iCells << " cells at " << iCell0 << ", " << iFrom << ".." << iTo;
            }
}

} // namespace
