#include "gfx/glyphcache.h"

#include <algorithm>
#include <utility>
#include <vector>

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
    if (uShift != 0 && uShift + static_cast<uint32_t>(iCount) > 32)
        uBits |= puRow[(uX >> 5) + 1] << (32 - uShift);
    return iCount >= RUN_BITS ? uBits : uBits & ((1u << iCount) - 1u);
}

struct glyphcache::slot {
    const bmpfont* pFont = nullptr;
    uint32_t uColumn = 0;
    uint32_t uRow = 0;
    uint32_t uWidth = 0;
    uint32_t uPhase = 0;
    glyphcells Cells;
    std::vector<uint32_t> vuWords;

    bool Holds(const bmpfont& font, const bmpglyph& glyph, uint32_t uPhaseBits) const
    {
        return pFont == &font && uColumn == glyph.uColumn && uRow == glyph.uRow && uWidth == glyph.uWidth &&
               uPhase == uPhaseBits;
    }

    void Fill(const bmpfont& font, const bmpglyph& glyph, uint32_t uPhaseBits)
    {
        const uint32_t uPhaseX = uPhaseBits & 1, uPhaseY = uPhaseBits >> 1;
        glyphcells& c = Cells;
        c.iCells = static_cast<int32_t>((uPhaseX + glyph.uWidth + 1) / SUB_PER_CELL);
        c.iRows = static_cast<int32_t>((uPhaseY + font.uHeight + 1) / SUB_PER_CELL);
        c.iWordsPerRow = (c.iCells + CELLS_PER_WORD - 1) / CELLS_PER_WORD;
        c.iStride = c.iWordsPerRow + 2;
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
        c.iInkBottom = c.iRows;
        while (c.iInkBottom > c.iInkTop && RowEmpty(c.iInkBottom - 1))
            --c.iInkBottom;
        pFont = &font;
        uColumn = glyph.uColumn;
        uRow = glyph.uRow;
        uWidth = glyph.uWidth;
        uPhase = uPhaseBits;
    }
};

glyphcache::glyphcache() : m_aSlots(new slot[GLYPHCACHE_SLOT_COUNT]), m_pScratch(new slot) {}
glyphcache::~glyphcache() = default;

glyphcache& glyphcache::ThisThread()
{
    thread_local std::unique_ptr<glyphcache> t_pCache;
    if (!t_pCache)
        t_pCache = std::make_unique<glyphcache>();
    return *t_pCache;
}

// Two slots a key: the one met last first. A miss moves that one to the
// second place and fills the first.
const glyphcells& glyphcache::Cells(const bmpfont& font, const bmpglyph& glyph, uint32_t uPhaseX, uint32_t uPhaseY)
{
    const uint32_t uPhase = (uPhaseX & 1) | (uPhaseY & 1) << 1;
    if (!bmpfont::IsBuiltIn(font)) {
        m_pScratch->Fill(font, glyph, uPhase);
        return m_pScratch->Cells;
    }
    const uint64_t uKey = (static_cast<uint64_t>(glyph.uColumn) << 2 | uPhase) ^
                          static_cast<uint64_t>(glyph.uRow) << 34 ^ reinterpret_cast<uintptr_t>(&font) << 20;
    const uint64_t uHash = (uKey * 0x9E3779B97F4A7C15ull) >> 32;
    slot* pPair = &m_aSlots[(uHash % (GLYPHCACHE_SLOT_COUNT / 2)) * 2];
    if (pPair[0].Holds(font, glyph, uPhase))
        return pPair[0].Cells;
    std::swap(pPair[0], pPair[1]);
    if (!pPair[0].Holds(font, glyph, uPhase))
        pPair[0].Fill(font, glyph, uPhase);
    return pPair[0].Cells;
}
