// The text mask cells of glyphs, rendered once from their font's strip for
// each sub-pixel phase a glyph can start at and kept: drawing a cached glyph
// ors a few whole words into the mask a row instead of spreading its strip
// bits again sub-row by sub-row. The cells hold the sub-pixel bits before
// the reduction, so glyphs that overlap combine exactly as painted ones do.
// One cache a thread: text drawn into masks of their own on other threads
// needs no lock.
#pragma once

#include <cstdint>
#include <memory>

struct bmpfont;
struct bmpglyph;

// n (1..32) strip bits from column x of a strip row, the first in bit 0.
uint32_t GlyphStripRun(const uint32_t* puRow, uint64_t uX, int32_t iCount);

// One glyph's cells at one phase: iRows rows of iWordsPerRow words, each
// iStride words from the last with a zero word before and after it; cell 0
// the cell that holds the glyph's first sub-column.
struct glyphcells {
    int32_t iCells = 0;
    int32_t iRows = 0;
    int32_t iStride = 0;
    int32_t iInkTop = 0;    // the first row with a set bit
    int32_t iInkBottom = 0; // past the last one; iInkTop when none
    int32_t iWordsPerRow = 0;
    const uint32_t* puWords = nullptr;
};

// The cells, one cache a thread.
class glyphcache
{
public:
    // Slots of the cache; a glyph that meets two occupied slots replaces the
    // one met longer ago.
    static constexpr uint32_t GLYPHCACHE_SLOT_COUNT = 1024;

    // This thread's cache, made on its first text and kept for its life.
    static glyphcache& ThisThread();

    // The cells of a glyph of the font whose first font pixel lies at
    // sub-pixel column parity uPhaseX and row parity uPhaseY (0 or 1); kept
    // for the built-in fonts only. Valid until the next call.
    const glyphcells& Cells(const bmpfont& font, const bmpglyph& glyph, uint32_t uPhaseX, uint32_t uPhaseY);

    glyphcache();
    ~glyphcache();
    glyphcache(const glyphcache&) = delete;
    glyphcache& operator=(const glyphcache&) = delete;

private:
    struct slot;
    std::unique_ptr<slot[]> m_aSlots;
    std::unique_ptr<slot> m_pScratch; // the cells of a font that is not kept
};
