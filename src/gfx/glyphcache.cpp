/*
 * Finds a glyph's entry by font and code point and renders its mask cells the first time a phase
 * is asked for. Glyph picks a pair of slots by hash and fills one on a miss; Cells then has
 * MakeCells copy the strip bits, run by run, into the entry's own buffer. FillEntry clears the
 * made bits, so a reused slot renders its cells afresh. Fonts that are not built in share one
 * scratch entry, refilled on each call.
 */
#include "gfx/glyphcache.h"

#include <algorithm>
#include <utility>

#include "gfx/bmpfont.h"
#include "gfx/textmask.h"

namespace {

constexpr int32_t RUN_BITS = 32;
constexpr int32_t CELLS_PER_WORD = 8;
constexpr int32_t SUB_PER_CELL = 2;

// The glyph's strip bits at sub-pixel (uPhaseX, uPhaseY) of an empty mask,
// in runs of up to 32 bits that start on an even sub-column.
void Paint(textmask& mask, const bmpfont& font, const bmpglyph& glyph, uint32_t uPhaseX, uint32_t uPhaseY)
{
    for (uint32_t uRow = 0; uRow < font.uHeight; ++uRow) {
        const uint32_t* puRow = font.pBits + static_cast<uint64_t>(glyph.uRow + uRow) * font.uStride;
        for (uint32_t uCol = 0; uCol < glyph.uWidth;) {
            const uint32_t uSubX = uPhaseX + uCol;
            const int32_t iLead = static_cast<int32_t>(uSubX & 1);
            // With phase 1 and width 40 the first run takes 31 bits, shifted up by one so that
            // none falls off the top; the next starts at sub-column 32 with the other 9.
            const int32_t iCount = std::min<int32_t>(RUN_BITS - iLead, static_cast<int32_t>(glyph.uWidth - uCol));
            const uint32_t uBits = GlyphStripRun(puRow, glyph.uColumn + static_cast<uint64_t>(uCol), iCount);
            if (uBits != 0)
                mask.SetSubRun(static_cast<int32_t>(uSubX) - iLead, static_cast<int32_t>(uPhaseY + uRow),
                               uBits << iLead);
            uCol += static_cast<uint32_t>(iCount);
        }
    }
}

} // namespace

uint32_t GlyphStripRun(const uint32_t* puRow, uint64_t uX, int32_t iCount)
{
    const uint32_t uShift = static_cast<uint32_t>(uX & 31);
    uint32_t uBits = puRow[uX >> 5] >> uShift;
    // At uX 30 with 5 bits, two come from this word and three from the next, which is read only
    // when the run reaches into it.
    if (uShift != 0 && uShift + static_cast<uint32_t>(iCount) > 32)
        uBits |= puRow[(uX >> 5) + 1] << (32 - uShift);
    // 1u << 32 is undefined, so a full run skips the mask.
    return iCount >= RUN_BITS ? uBits : uBits & ((1u << iCount) - 1u);
}

namespace {

void FillCells(glyphcells& c, std::vector<uint32_t>& vuWords, const bmpfont& font, const bmpglyph& glyph,
               uint32_t uPhaseX, uint32_t uPhaseY)
{
    // Rounded up: phase 1 and width 8 reach over 9 sub-columns, hence 5 cells.
    c.iCells = static_cast<int32_t>((uPhaseX + glyph.uWidth + 1) / SUB_PER_CELL);
    c.iRows = static_cast<int32_t>((uPhaseY + font.uHeight + 1) / SUB_PER_CELL);
    c.iWordsPerRow = (c.iCells + CELLS_PER_WORD - 1) / CELLS_PER_WORD;
    c.iStride = c.iWordsPerRow + 2;
    // Also wipes what an earlier glyph left in a reused buffer, since Paint needs an empty mask.
    vuWords.assign(static_cast<size_t>(c.iRows) * static_cast<size_t>(c.iStride), 0);
    c.puWords = vuWords.data() + 1;
    textmask mask(vuWords.data() + 1, c.iStride);
    Paint(mask, font, glyph, uPhaseX, uPhaseY);
    auto RowEmpty = [&c](int32_t iRow) {
        const uint32_t* pu = c.puWords + static_cast<size_t>(iRow) * static_cast<size_t>(c.iStride);
        return std::all_of(pu, pu + c.iWordsPerRow, [](uint32_t u) { return u == 0; });
    };
    c.iInkTop = 0;
    while (c.iInkTop < c.iRows && RowEmpty(c.iInkTop))
        ++c.iInkTop;
    // For a blank glyph iInkTop is already iRows, so both ends meet there.
    c.iInkBottom = c.iRows;
    while (c.iInkBottom > c.iInkTop && RowEmpty(c.iInkBottom - 1))
        --c.iInkBottom;
}

void FillEntry(glyphentry& entry, const bmpfont& font, uint32_t uCode)
{
    entry.bFound = bmpfont::LookUpGlyph(font, uCode, entry.Glyph);
    entry.pFont = &font;
    entry.uCode = uCode;
    entry.uMade = 0;
}

} // namespace

glyphcache::glyphcache() : m_aEntries(new glyphentry[GLYPHCACHE_SLOT_COUNT]), m_pScratch(new glyphentry) {}
glyphcache::~glyphcache() = default;

glyphcache& glyphcache::ThisThread()
{
    thread_local std::unique_ptr<glyphcache> t_pCache;
    if (!t_pCache)
        t_pCache = std::make_unique<glyphcache>();
    return *t_pCache;
}

// Two slots a key. A hit leaves them as they are (moving an entry moves its
// cells); a miss moves the first to the second place and fills the first.
glyphentry& glyphcache::Glyph(const bmpfont& font, uint32_t uCode)
{
    if (&font != m_pKeptFont) {
        if (!bmpfont::IsBuiltIn(font)) {
            FillEntry(*m_pScratch, font, uCode);
            return *m_pScratch;
        }
        m_pKeptFont = &font; // a built-in font's address is never another's
    }
    const uint64_t uKey = static_cast<uint64_t>(uCode) ^ reinterpret_cast<uintptr_t>(&font) << 20;
    const uint64_t uHash = (uKey * 0x9E3779B97F4A7C15ull) >> 32;
    glyphentry* pPair = &m_aEntries[(uHash % (GLYPHCACHE_SLOT_COUNT / 2)) * 2];
    // Compares font and code point in full, so a hash collision cannot return the wrong glyph; an
    // unused slot has a null pFont and never matches.
    auto Holds = [&font, uCode](const glyphentry& e) { return e.pFont == &font && e.uCode == uCode; };
    if (Holds(pPair[0]))
        return pPair[0];
    if (Holds(pPair[1]))
        return pPair[1];
    // Each puWords survives the swap because a moved vector hands over its buffer. The entry that
    // lands in front is the one overwritten.
    std::swap(pPair[0], pPair[1]);
    FillEntry(pPair[0], font, uCode);
    return pPair[0];
}

void glyphcache::MakeCells(glyphentry& entry, uint32_t uPhase)
{
    // Bit 0 is the column parity and bit 1 the row parity: phase 2 is column 0, row 1.
    FillCells(entry.aCells[uPhase], entry.avuWords[uPhase], *entry.pFont, entry.Glyph, uPhase & 1, uPhase >> 1);
    entry.uMade |= 1u << uPhase;
}
