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
#include <vector>

#include "gfx/bmpfont.h"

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

// A glyph of a code point as laid out and drawn: its record and, made when
// first asked for, its cells at each phase, kept together so that a glyph
// laid out costs one look-up.
struct glyphentry {
    static constexpr uint32_t PHASE_COUNT = 4; // sub-pixel column parity, row parity

    bmpglyph Glyph{};
    bool bFound = false;
    const bmpfont* pFont = nullptr;
    uint32_t uCode = 0;
    uint32_t uMade = 0; // a bit for each phase whose cells are made
    glyphcells aCells[PHASE_COUNT];
    std::vector<uint32_t> avuWords[PHASE_COUNT];
};

// The entries, one cache a thread.
class glyphcache
{
public:
    // Slots of the cache; a code point that meets two occupied slots
    // replaces the one met longer ago.
    static constexpr uint32_t GLYPHCACHE_SLOT_COUNT = 512;

    // This thread's cache, made on its first text and kept for its life.
    static glyphcache& ThisThread();

    // The entry of a code point (its glyph as bmpfont::GetGlyph gives it);
    // kept for the built-in fonts only. Valid until the next call.
    glyphentry& Glyph(const bmpfont& font, uint32_t uCode);
    // The entry's cells at the phase where the glyph's first font pixel
    // lies at sub-pixel column parity uPhaseX and row parity uPhaseY (0 or 1).
    static const glyphcells& Cells(glyphentry& entry, uint32_t uPhaseX, uint32_t uPhaseY)
    {
        const uint32_t uPhase = (uPhaseX & 1) | (uPhaseY & 1) << 1;
        if (!(entry.uMade & 1u << uPhase))
            MakeCells(entry, uPhase);
        return entry.aCells[uPhase];
    }

    glyphcache();
    ~glyphcache();
    glyphcache(const glyphcache&) = delete;
    glyphcache& operator=(const glyphcache&) = delete;

private:
    static void MakeCells(glyphentry& entry, uint32_t uPhase);

    std::unique_ptr<glyphentry[]> m_aEntries;
    std::unique_ptr<glyphentry> m_pScratch; // the glyph of a font that is not kept
    const bmpfont* m_pKeptFont = nullptr;   // the built-in font met last
};
