#include "gfx/bmpfont.h"

#include <algorithm>
#include <climits>

#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_sw.h"
#include "gfx/glyphcache.h"
#include "gfx/textmask.h"
#include "runtime/assertfail.h"

namespace {

constexpr uint32_t REPLACEMENT_CHAR = 0xFFFD;
constexpr int32_t MISSING_GAP = 2; // spacing of a glyph the font cannot show at all
constexpr uint32_t LINE_FEED = 0x0A;
constexpr uint32_t ZERO_WIDTH_SPACE = 0x200B;
constexpr int64_t SUB_PER_PIXEL = 2;
constexpr int32_t RUN_BITS = 32;

// Shared by every drawing call; each call clears what it uses first.
uint32_t s_auMask[BMPFONT_MASK_WORD_CNT];
const rect s_rMaskCells = {0, 0, BMPFONT_MASK_WIDTH, BMPFONT_MASK_HEIGHT};

// A fixed set, not the locale's idea of white space.
bool IsBreakChar(uint32_t uCode)
{
    return (uCode >= 0x09 && uCode <= 0x0D) || uCode == 0x20 || uCode == ZERO_WIDTH_SPACE;
}

uint32_t CodeAt(const wchar_t* p)
{
    return static_cast<uint32_t>(*p);
}

bool AtEnd(const wchar_t* p, const wchar_t* pLimit)
{
    return (pLimit && p >= pLimit) || *p == 0;
}

const bmpfontrange* FindRange(const bmpfont& font, uint32_t uCode)
{
    // The generator writes the built-in fonts' ranges ascending and disjoint
    // (their tests check it), so a binary search finds the range the walk in
    // order would find, in a dozen steps instead of up to two thousand.
    if (bmpfont::IsBuiltIn(font)) {
        const bmpfontrange* pEnd = font.pRanges + font.uRangeCnt;
        const bmpfontrange* pRange =
            std::upper_bound(font.pRanges, pEnd, uCode,
                             [](uint32_t uValue, const bmpfontrange& range) { return uValue < range.uFirst; });
        if (pRange == font.pRanges) {
            return nullptr;
        }
        --pRange;
        return uCode <= pRange->uLast ? pRange : nullptr;
    }
    for (uint32_t uIdx = 0; uIdx < font.uRangeCnt; ++uIdx) {
        const bmpfontrange& range = font.pRanges[uIdx];
        if (range.uFirst <= uCode && uCode <= range.uLast) {
            return &range;
        }
    }
    return nullptr;
}

// Break characters at the start of a wrapped line are skipped; a line feed
// among them only ends the line that the wrap already ended.
const wchar_t* SkipAfterWrap(const wchar_t* p, const wchar_t* pLimit)
{
    while (!AtEnd(p, pLimit) && CodeAt(p) != LINE_FEED && IsBreakChar(CodeAt(p))) {
        ++p;
    }
    if (!AtEnd(p, pLimit) && CodeAt(p) == LINE_FEED) {
        ++p;
    }
    return p;
}

int32_t ClampToInt32(int64_t i64)
{
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(i64, INT32_MIN), INT32_MAX));
}

// Font pixels to screen pixels, rounding down also for negative values, so
// that text reaching past a left or top edge keeps its first column.
int64_t FloorHalf(int64_t i64)
{
    return i64 >= 0 ? i64 / 2 : -((1 - i64) / 2);
}

int64_t SpacedAdvance(int64_t iPrevGap, const bmpglyph& glyph, bool bFirst)
{
    return (bFirst ? 0 : iPrevGap + glyph.iAdjust) + glyph.uWidth;
}

// The glyph entries that measuring found, by character, so that drawing
// need not look them up again. A later look-up may have moved another glyph
// into an entry, so each is checked before it is used.
class keptglyphs
{
public:
    static constexpr int32_t KEPT_GLYPH_COUNT = 256;

    keptglyphs(const bmpfont& font, const wchar_t* pText)
        : m_cache(glyphcache::ThisThread()), m_font(font), m_pText(pText)
    {}

    const bmpglyph& Measured(const wchar_t* p)
    {
        // A text repeats few characters: the entry of the last one at the
        // same place of the recent ones spares the cache's look-up.
        const uint32_t uCode = CodeAt(p);
        glyphentry*& pRecent = m_apRecent[(uCode * RECENT_HASH) >> RECENT_SHIFT];
        if (!pRecent || !Holds(*pRecent, uCode)) {
            pRecent = &m_cache.Glyph(m_font, uCode);
        }
        glyphentry& entry = *pRecent;
        m_bBackSteps |= entry.Glyph.iAdjust < 0 || int64_t(entry.Glyph.uWidth) + entry.Glyph.iGap < 0;
        const ptrdiff_t iAt = p - m_pText;
        if (iAt < KEPT_GLYPH_COUNT) {
            // characters a wrap skips are never drawn
            for (; m_iEnd < iAt; ++m_iEnd)
                m_apEntries[m_iEnd] = nullptr;
            m_apEntries[iAt] = &entry;
            m_iEnd = std::max<ptrdiff_t>(m_iEnd, iAt + 1);
        }
        return entry.Glyph;
    }

    // Whether a glyph measured may start left of the one before it; when
    // none does, a line drawn left to right ends at the first glyph past
    // the mask.
    bool HasBackSteps() const { return m_bBackSteps; }

    glyphentry& ForDrawing(const wchar_t* p)
    {
        const uint32_t uCode = CodeAt(p);
        const ptrdiff_t iAt = p - m_pText;
        if (iAt < m_iEnd) {
            glyphentry* pEntry = m_apEntries[iAt];
            if (pEntry && Holds(*pEntry, uCode))
                return *pEntry;
        }
        return m_cache.Glyph(m_font, uCode);
    }

private:
    // Places by a multiplicative hash: neighbouring syllables share their low bits.
    static constexpr uint32_t RECENT_SHIFT = 26;
    static constexpr uint32_t RECENT_COUNT = 1u << (32 - RECENT_SHIFT);
    static constexpr uint32_t RECENT_HASH = 0x9E3779B1u;

    bool Holds(const glyphentry& entry, uint32_t uCode) const { return entry.uCode == uCode && entry.pFont == &m_font; }

    glyphcache& m_cache;
    const bmpfont& m_font;
    const wchar_t* m_pText;
    ptrdiff_t m_iEnd = 0; // entries before it are set
    bool m_bBackSteps = false;
    glyphentry* m_apEntries[KEPT_GLYPH_COUNT];
    glyphentry* m_apRecent[RECENT_COUNT] = {};
};

// A line that only a line feed or the end ends: every glyph is taken.
template <typename GLYPHFN> bool FindUnwrappedLine(bmplinestate& st, GLYPHFN fnGlyph)
{
    int64_t iCur = 0;
    int64_t iPrevGap = 0;
    for (const wchar_t* p = st.pStart;; ++p) {
        if (AtEnd(p, st.pLimit)) {
            st.pLineEnd = p;
            st.pNext = p;
            break;
        }
        if (CodeAt(p) == LINE_FEED) {
            st.pLineEnd = p;
            st.pNext = p + 1;
            break;
        }
        const bmpglyph& glyph = fnGlyph(p);
        iCur += SpacedAdvance(iPrevGap, glyph, p == st.pStart);
        iPrevGap = glyph.iGap;
    }
    st.iLineWidth = ClampToInt32(iCur);
    return true;
}

// The next line of st.pStart, its glyphs from fnGlyph(character).
template <typename GLYPHFN> bool FindLine(bmplinestate& st, GLYPHFN fnGlyph)
{
    ASSERT(st.pFont != nullptr);
    const wchar_t* p = st.pStart;
    st.iLineWidth = 0;
    if (!p || AtEnd(p, st.pLimit)) {
        st.pLineEnd = p;
        st.pNext = nullptr;
        return false;
    }
    if ((st.uFlags & BMPFONT_WRAP) == 0) {
        return FindUnwrappedLine(st, fnGlyph);
    }
    const int64_t iMax = int64_t(st.iWidth) * SUB_PER_PIXEL;
    int64_t iCur = 0;         // every glyph taken
    int64_t iNoTrail = 0;     // without trailing break characters
    int64_t iBeforeBreak = 0; // up to the last break opportunity
    const wchar_t* pBreak = nullptr;
    bool bAny = false;
    bool bInk = false; // a glyph other than a break character was taken
    int64_t iPrevGap = 0;
    for (;;) {
        if (AtEnd(p, st.pLimit)) {
            st.pLineEnd = p;
            st.pNext = p;
            break;
        }
        uint32_t uCode = CodeAt(p);
        if (uCode == LINE_FEED) {
            st.pLineEnd = p;
            st.pNext = p + 1;
            break;
        }
        const bmpglyph& glyph = fnGlyph(p);
        int64_t iWith = iCur + SpacedAdvance(iPrevGap, glyph, !bAny);
        bool bBreakChar = IsBreakChar(uCode);
        // the first glyph of a line is always taken, so every line moves on
        if (bAny && iWith > iMax) {
            if (bBreakChar) {
                st.pLineEnd = p;
                iCur = iNoTrail;
                st.pNext = SkipAfterWrap(p, st.pLimit);
            } else if (pBreak) {
                st.pLineEnd = pBreak;
                iCur = iBeforeBreak;
                st.pNext = SkipAfterWrap(pBreak, st.pLimit);
            } else {
                st.pLineEnd = p;
                st.pNext = p;
            }
            break;
        }
        if (bBreakChar && bInk) {
            pBreak = p;
            iBeforeBreak = iNoTrail;
        }
        iCur = iWith;
        if (!bBreakChar) {
            iNoTrail = iCur;
            bInk = true;
        }
        iPrevGap = glyph.iGap;
        bAny = true;
        ++p;
    }
    st.iLineWidth = ClampToInt32(iCur);
    return true;
}

bool NextLine(bmplinestate& st, keptglyphs& kept)
{
    return FindLine(st, [&kept](const wchar_t* p) -> const bmpglyph& { return kept.Measured(p); });
}

// One call's geometry in font pixels, upright: u runs along the lines, v
// down across them, both from the anchor point.
struct textlayout {
    const bmpfont* pFont;
    const wchar_t* pText;
    const wchar_t* pLimit;
    textflags uFlags;
    int64_t iAnchorX;
    int64_t iAnchorY;
    int64_t iWrapWidth;
    int32_t iLines;
    int64_t iMaxWidth;
    int64_t iOffsetU; // the justification offset of the box
    int64_t iOffsetV;
    int64_t iTotal; // height across the lines
    int64_t iBoxU;  // the box along the lines
    int64_t iBoxLen;
    keptglyphs* pKept;
    // The first lines as the measure found them, so that drawing need not
    // break them again.
    struct line {
        const wchar_t* pStart;
        const wchar_t* pEnd;
        int32_t iWidth;
    };
    static constexpr int32_t KEPT_LINE_COUNT = 8;
    line aLines[KEPT_LINE_COUNT];
};

bmplinestate FirstLine(const textlayout& lay)
{
    bmplinestate st;
    st.iWidth = ClampToInt32(lay.iWrapWidth / SUB_PER_PIXEL);
    st.uFlags = lay.uFlags;
    st.pFont = lay.pFont;
    st.pStart = lay.pText;
    st.pLimit = lay.pLimit;
    return st;
}

int64_t LineStart(const textlayout& lay, int64_t iLineWidth)
{
    if ((lay.uFlags & BMPFONT_JUSTIFY_WIDTH) && !(lay.uFlags & BMPFONT_WRAP) && iLineWidth > lay.iWrapWidth) {
        return 0;
    }
    switch (lay.uFlags & BMPFONT_JUSTIFY_MASK) {
    case BMPFONT_DRAW_C: return lay.iOffsetU + (lay.iMaxWidth - iLineWidth) / 2;
    case BMPFONT_DRAW_R: return lay.iOffsetU + lay.iMaxWidth - iLineWidth;
    default: return lay.iOffsetU;
    }
}

int64_t JustifyOffset(const textlayout& lay)
{
    int64_t iAvail = (lay.uFlags & BMPFONT_JUSTIFY_WIDTH) ? lay.iWrapWidth : 0;
    switch (lay.uFlags & BMPFONT_JUSTIFY_MASK) {
    case BMPFONT_DRAW_L: return 0;
    case BMPFONT_DRAW_C:
        return (lay.uFlags & BMPFONT_JUSTIFY_WIDTH) ? (iAvail - lay.iMaxWidth) / 2 : -(lay.iMaxWidth / 2);
    case BMPFONT_DRAW_R: return iAvail - lay.iMaxWidth;
    default: ASSERT(0);
    }
}

int64_t AnchorOffset(const textlayout& lay)
{
    if (lay.iLines == 0) {
        return 0;
    }
    const bmpfont& font = *lay.pFont;
    const int64_t iH = font.uHeight;
    const int64_t iPitch = iH + font.iSpacing;
    const int64_t iB = font.uBaseline;
    const int64_t iC = font.uCapHeight;
    const int64_t iD = font.uDescent;
    const int64_t iL = lay.iLines;
    switch (lay.uFlags & BMPFONT_VALIGN_MASK) {
    case BMPFONT_VALIGN_TOP: return 0;
    case BMPFONT_VALIGN_CAPS: return iC - iB;
    case BMPFONT_VALIGN_CENTRE: return iC - iB - (iC + iPitch * (iL - 1)) / 2;
    case BMPFONT_VALIGN_DESCENT: return iD + iPitch * (1 - iL) - iH;
    case BMPFONT_VALIGN_BOTTOM: return iPitch * (1 - iL) - iH;
    default: ASSERT(0);
    }
}

// Lines, widest line, offsets and the box along the lines.
void Measure(textlayout& lay)
{
    lay.iLines = 0;
    lay.iMaxWidth = 0;
    bmplinestate st = FirstLine(lay);
    while (NextLine(st, *lay.pKept)) {
        if (lay.iLines < textlayout::KEPT_LINE_COUNT) {
            lay.aLines[lay.iLines] = {st.pStart, st.pLineEnd, st.iLineWidth};
        }
        ++lay.iLines;
        lay.iMaxWidth = std::max<int64_t>(lay.iMaxWidth, st.iLineWidth);
        st.pStart = st.pNext;
    }
    lay.iOffsetU = JustifyOffset(lay);
    lay.iOffsetV = AnchorOffset(lay);
    const bmpfont& font = *lay.pFont;
    lay.iTotal = lay.iLines == 0 ? 0 : int64_t(font.uHeight) * lay.iLines + int64_t(font.iSpacing) * (lay.iLines - 1);
    lay.iBoxU = lay.iOffsetU;
    lay.iBoxLen = lay.iMaxWidth;
    if ((lay.uFlags & BMPFONT_JUSTIFY_WIDTH) && !(lay.uFlags & BMPFONT_WRAP) && lay.iMaxWidth > lay.iWrapWidth) {
        // lines wider than the width start at the anchor: the box is the one
        // that holds the lines as they are placed
        int64_t iLow = INT64_MAX, iHigh = INT64_MIN;
        st = FirstLine(lay);
        while (NextLine(st, *lay.pKept)) {
            int64_t iStart = LineStart(lay, st.iLineWidth);
            iLow = std::min(iLow, iStart);
            iHigh = std::max(iHigh, iStart + st.iLineWidth);
            st.pStart = st.pNext;
        }
        lay.iBoxU = iLow;
        lay.iBoxLen = iHigh - iLow;
    }
}

// Upright offsets (u, v) from the anchor to font pixels of the context.
struct rotation {
    int64_t iUx, iUy; // one step along u
    int64_t iVx, iVy; // one step along v
};

rotation RotationOf(textflags uFlags)
{
    switch (uFlags & BMPFONT_ROT_MASK) {
    case BMPFONT_ROT_0: return {1, 0, 0, 1};
    case BMPFONT_ROT_CW: return {0, 1, -1, 0};
    case BMPFONT_ROT_180: return {-1, 0, 0, -1};
    case BMPFONT_ROT_CCW: return {0, -1, 1, 0};
    default: ASSERT(0);
    }
}

// The box in font pixels: x, y, width, height.
void FontBox(const textlayout& lay, int64_t aiBox[4])
{
    const int64_t iX = lay.iAnchorX, iY = lay.iAnchorY;
    const int64_t iU = lay.iBoxU, iM = lay.iBoxLen;
    const int64_t iV = lay.iOffsetV, iT = lay.iTotal;
    switch (lay.uFlags & BMPFONT_ROT_MASK) {
    case BMPFONT_ROT_0:
        aiBox[0] = iX + iU;
        aiBox[1] = iY + iV;
        aiBox[2] = iM;
        aiBox[3] = iT;
        break;
    case BMPFONT_ROT_CW:
        aiBox[0] = iX + 1 - (iT + iV);
        aiBox[1] = iY + iU;
        aiBox[2] = iT;
        aiBox[3] = iM;
        break;
    case BMPFONT_ROT_180:
        aiBox[0] = iX + 1 - (iM + iU);
        aiBox[1] = iY + 1 - (iT + iV);
        aiBox[2] = iM;
        aiBox[3] = iT;
        break;
    case BMPFONT_ROT_CCW:
        aiBox[0] = iX + iV;
        aiBox[1] = iY + 1 - (iM + iU);
        aiBox[2] = iT;
        aiBox[3] = iM;
        break;
    default: ASSERT(0);
    }
}

rect ScreenBox(const int64_t aiBox[4])
{
    int64_t iX0 = FloorHalf(aiBox[0]);
    int64_t iY0 = FloorHalf(aiBox[1]);
    int64_t iX1 = FloorHalf(aiBox[0] + aiBox[2] + 1);
    int64_t iY1 = FloorHalf(aiBox[1] + aiBox[3] + 1);
    return {ClampToInt32(iX0), ClampToInt32(iY0), ClampToInt32(iX1 - iX0), ClampToInt32(iY1 - iY0)};
}

// Where the glyphs go: sub-pixels of the mask, whose (0, 0) lies at the
// corner of the context's clip bounds.
class maskpainter
{
public:
    maskpainter(textmask& mask, const textlayout& lay, int64_t iCornerX, int64_t iCornerY, const rect& rCells)
        : m_mask(mask), m_lay(lay), m_rot(RotationOf(lay.uFlags)), m_iOriginX(lay.iAnchorX - iCornerX * SUB_PER_PIXEL),
          m_iOriginY(lay.iAnchorY - iCornerY * SUB_PER_PIXEL), m_iMinX(rCells.x * SUB_PER_PIXEL),
          m_iMinY(rCells.y * SUB_PER_PIXEL), m_iEndX((int64_t(rCells.x) + rCells.w) * SUB_PER_PIXEL),
          m_iEndY((int64_t(rCells.y) + rCells.h) * SUB_PER_PIXEL)
    {}

    void Line(const wchar_t* pStart, const wchar_t* pEnd, int64_t iU, int64_t iV, int64_t iWidth)
    {
        if (!Overlaps(iU, iV, iWidth, m_lay.pFont->uHeight)) {
            return;
        }
        if ((m_lay.uFlags & BMPFONT_ROT_MASK) == BMPFONT_ROT_0) {
            UprightLine(pStart, pEnd, X(iU, iV), Y(iU, iV));
            return;
        }
        int64_t iPen = 0;
        int64_t iPrevGap = 0;
        for (const wchar_t* p = pStart; p < pEnd; ++p) {
            const bmpglyph& glyph = m_lay.pKept->ForDrawing(p).Glyph;
            if (p != pStart) {
                iPen += iPrevGap + glyph.iAdjust;
            }
            if (Overlaps(iU + iPen, iV, glyph.uWidth, m_lay.pFont->uHeight)) {
                TurnedGlyph(glyph, iU + iPen, iV);
            }
            iPen += glyph.uWidth;
            iPrevGap = glyph.iGap;
        }
    }

private:
    int64_t X(int64_t iU, int64_t iV) const { return m_iOriginX + iU * m_rot.iUx + iV * m_rot.iVx; }
    int64_t Y(int64_t iU, int64_t iV) const { return m_iOriginY + iU * m_rot.iUy + iV * m_rot.iVy; }

    // Whether the upright box (u, v, len, height) meets the mask rectangle.
    bool Overlaps(int64_t iU, int64_t iV, int64_t iLen, int64_t iHeight) const
    {
        if (iLen <= 0 || iHeight <= 0) {
            return false;
        }
        int64_t iXa = X(iU, iV), iXb = X(iU + iLen - 1, iV + iHeight - 1);
        int64_t iYa = Y(iU, iV), iYb = Y(iU + iLen - 1, iV + iHeight - 1);
        return std::max(iXa, iXb) >= m_iMinX && std::min(iXa, iXb) < m_iEndX && std::max(iYa, iYb) >= m_iMinY &&
               std::min(iYa, iYb) < m_iEndY;
    }

    // Cuts [from, to) to the indices i with min <= base + step * i < end. A
    // quarter-turn multiple ties each coordinate to one index: with step 0
    // the coordinate does not depend on this index and nothing is cut.
    static void ClipSpan(int64_t iBase, int64_t iStep, int64_t iMin, int64_t iEnd, int64_t& iFrom, int64_t& iTo)
    {
        if (iStep > 0) {
            iFrom = std::max(iFrom, iMin - iBase);
            iTo = std::min(iTo, iEnd - iBase);
        } else if (iStep < 0) {
            iFrom = std::max(iFrom, iBase - iEnd + 1);
            iTo = std::min(iTo, iBase - iMin + 1);
        }
    }

    // Turned glyphs: only the set bits of each glyph row are placed, one by
    // one, after the rows and columns that fall outside are cut away.
    void TurnedGlyph(const bmpglyph& glyph, int64_t iU, int64_t iV)
    {
        const bmpfont& font = *m_lay.pFont;
        int64_t iColA = 0, iColB = glyph.uWidth, iRowA = 0, iRowB = font.uHeight;
        const int64_t iX0 = X(iU, iV), iY0 = Y(iU, iV);
        ClipSpan(iX0, m_rot.iUx, m_iMinX, m_iEndX, iColA, iColB);
        ClipSpan(iY0, m_rot.iUy, m_iMinY, m_iEndY, iColA, iColB);
        ClipSpan(iX0, m_rot.iVx, m_iMinX, m_iEndX, iRowA, iRowB);
        ClipSpan(iY0, m_rot.iVy, m_iMinY, m_iEndY, iRowA, iRowB);
        for (int64_t iRow = iRowA; iRow < iRowB; ++iRow) {
            const uint32_t* puRow = font.pBits + (glyph.uRow + static_cast<uint64_t>(iRow)) * font.uStride;
            for (int64_t iCol = iColA; iCol < iColB; iCol += RUN_BITS) {
                int32_t iCount = static_cast<int32_t>(std::min<int64_t>(RUN_BITS, iColB - iCol));
                uint32_t uBits = GlyphStripRun(puRow, glyph.uColumn + static_cast<uint64_t>(iCol), iCount);
                while (uBits != 0) {
                    int64_t iAt = iCol + __builtin_ctz(uBits);
                    uBits &= uBits - 1;
                    m_mask.SetSubPixel(static_cast<int32_t>(iX0 + iAt * m_rot.iUx + iRow * m_rot.iVx),
                                       static_cast<int32_t>(iY0 + iAt * m_rot.iUy + iRow * m_rot.iVy));
                }
            }
        }
    }

    // Upright glyphs come from the cache of their cells at the phase of
    // their first sub-pixel, cut to the mask rectangle (its edges lie on
    // cell edges, so the cut is the sub-pixel one). The glyphs of a line
    // share their rows; (iX, iY) is its first glyph's first sub-pixel.
    void UprightLine(const wchar_t* pStart, const wchar_t* pEnd, int64_t iX, int64_t iY)
    {
        // Cells and rows as the cache lays them out, cut before it is asked.
        const uint32_t uPhaseY = static_cast<uint32_t>(iY & 1);
        const int64_t iRow0 = FloorHalf(iY);
        const int64_t iRows = (uPhaseY + m_lay.pFont->uHeight + 1) / SUB_PER_PIXEL;
        const int64_t iRowA = std::max<int64_t>(0, m_iMinY / SUB_PER_PIXEL - iRow0);
        const int64_t iRowB = std::min<int64_t>(iRows, m_iEndY / SUB_PER_PIXEL - iRow0);
        if (iRowA >= iRowB) {
            return;
        }
        const int64_t iMinCell = m_iMinX / SUB_PER_PIXEL, iEndCell = m_iEndX / SUB_PER_PIXEL;
        const bool bBackSteps = m_lay.pKept->HasBackSteps();
        int64_t iPrevGap = 0;
        for (const wchar_t* p = pStart; p < pEnd; ++p) {
            glyphentry& entry = m_lay.pKept->ForDrawing(p);
            const bmpglyph& glyph = entry.Glyph;
            if (p != pStart) {
                iX += iPrevGap + glyph.iAdjust;
            }
            const uint32_t uPhaseX = static_cast<uint32_t>(iX & 1);
            const int64_t iCell0 = FloorHalf(iX);
            if (iCell0 >= iEndCell && !bBackSteps) {
                break;
            }
            const int64_t iFrom = std::max<int64_t>(0, iMinCell - iCell0);
            const int64_t iTo = std::min<int64_t>((uPhaseX + glyph.uWidth + 1) / SUB_PER_PIXEL, iEndCell - iCell0);
            if (iFrom < iTo) {
                const glyphcells& c = glyphcache::Cells(entry, uPhaseX, uPhaseY);
                const int64_t iInkA = std::max<int64_t>(iRowA, c.iInkTop);
                const int64_t iInkB = std::min<int64_t>(iRowB, c.iInkBottom);
                if (iInkA < iInkB) {
                    m_mask.OrCells(static_cast<int32_t>(iRow0 + iInkA), static_cast<int32_t>(iInkB - iInkA), iCell0,
                                   c.puWords + iInkA * c.iStride, c.iStride, static_cast<int32_t>(iFrom),
                                   static_cast<int32_t>(iTo), c.iCells);
                }
            }
            iX += glyph.uWidth;
            iPrevGap = glyph.iGap;
        }
    }

    textmask& m_mask;
    const textlayout& m_lay;
    rotation m_rot;
    int64_t m_iOriginX, m_iOriginY; // the anchor in mask sub-pixels
    int64_t m_iMinX, m_iMinY, m_iEndX, m_iEndY;
};

// A mask the caller keeps is reduced to coverage counts; the shared one is
// blended from its sub-pixel bits as they are.
void Render(const textlayout& lay, const rect& rBox, gfxdc_sw& dc, uint32_t* puMask)
{
    rect rClip = {0, 0, 0, 0};
    dc.GetClip().GetBounds(rClip);
    if (rClip.w <= 0 || rClip.h <= 0) {
        return;
    }
    rClip.x = ClampToInt32(int64_t(rClip.x) - dc.GetOriginX());
    rClip.y = ClampToInt32(int64_t(rClip.y) - dc.GetOriginY());
    rect rDraw = rBox;
    if (!IntersectRect(rDraw, rClip)) {
        return;
    }
    rect rCells = {rDraw.x - rClip.x, rDraw.y - rClip.y, rDraw.w, rDraw.h};
    if (!IntersectRect(rCells, s_rMaskCells)) {
        return;
    }
    textmask mask(puMask, BMPFONT_MASK_WORDS);
    mask.Clear(rCells);
    maskpainter painter(mask, lay, rClip.x, rClip.y, rCells);
    const int64_t iPitch = int64_t(lay.pFont->uHeight) + lay.pFont->iSpacing;
    if (lay.iLines <= textlayout::KEPT_LINE_COUNT) {
        for (int32_t iLine = 0; iLine < lay.iLines; ++iLine) {
            const textlayout::line& l = lay.aLines[iLine];
            painter.Line(l.pStart, l.pEnd, LineStart(lay, l.iWidth), lay.iOffsetV + iPitch * iLine, l.iWidth);
        }
    } else {
        bmplinestate st = FirstLine(lay);
        for (int64_t iLine = 0; NextLine(st, *lay.pKept); ++iLine) {
            painter.Line(st.pStart, st.pLineEnd, LineStart(lay, st.iLineWidth), lay.iOffsetV + iPitch * iLine,
                         st.iLineWidth);
            st.pStart = st.pNext;
        }
    }
    if (puMask == s_auMask) {
        dc.DrawSubPixelMask(puMask, BMPFONT_MASK_WORDS, rCells, rClip.x + rCells.x, rClip.y + rCells.y);
        return;
    }
    mask.Reduce(rCells);
    dc.DrawGlyphMask(puMask, BMPFONT_MASK_WORDS, rCells, rClip.x + rCells.x, rClip.y + rCells.y);
}

void LayOut(rect& rOut, gfxdc_sw* pDC, uint32_t* puMask, int32_t x, int32_t y, int32_t iWidth, textflags uFlags,
            const wchar_t* pText, const wchar_t* pLimit, const bmpfont& font)
{
    ASSERT_TEXT((uFlags & BMPFONT_JUSTIFY_MASK) != BMPFONT_JUSTIFY_MASK, "0");
    ASSERT_TEXT((uFlags & BMPFONT_VALIGN_MASK) <= BMPFONT_VALIGN_BOTTOM, "0");
    textlayout lay{};
    lay.pFont = &font;
    lay.pText = pText ? pText : L"";
    lay.pLimit = pLimit;
    lay.uFlags = uFlags;
    lay.iAnchorX = int64_t(x) * SUB_PER_PIXEL;
    lay.iAnchorY = int64_t(y) * SUB_PER_PIXEL;
    lay.iWrapWidth = int64_t(iWidth) * SUB_PER_PIXEL;
    keptglyphs kept(font, lay.pText);
    lay.pKept = &kept;
    Measure(lay);
    int64_t aiBox[4];
    FontBox(lay, aiBox);
    rOut = ScreenBox(aiBox);
    if (pDC && lay.iLines > 0) {
        Render(lay, rOut, *pDC, puMask);
    }
}

} // namespace

bool bmpfont::LookUpGlyph(const bmpfont& font, uint32_t uCode, bmpglyph& glyph)
{
    const bmpfontrange* pRange = FindRange(font, uCode);
    bool bFound = pRange != nullptr;
    if (!bFound) {
        uCode = REPLACEMENT_CHAR;
        pRange = FindRange(font, uCode);
    }
    if (!pRange) {
        glyph = {0, 0, 0, 0, MISSING_GAP};
        return false;
    }
    uint32_t uColumn = pRange->uColumn;
    const uint8_t* puWidths = font.pWidths + pRange->uWidthOfs;
    uint32_t uIdx = uCode - pRange->uFirst;
    for (uint32_t u = 0; u < uIdx; ++u) {
        uColumn += puWidths[u];
    }
    glyph = {uColumn, pRange->uRow, puWidths[uIdx], pRange->iAdjust, pRange->iGap};
    return bFound;
}

bool bmpfont::IsBuiltIn(const bmpfont& font)
{
    return &font == &bmpfont33 || &font == &bmpfont43 || &font == &bmpfont61 || &font == &bmpfont71 ||
           &font == &bmpfont95;
}

// The built-in fonts' glyphs come from the cache that also holds their
// cells.
bool bmpfont::GetGlyph(const bmpfont& font, uint32_t uCode, bmpglyph& glyph)
{
    if (!IsBuiltIn(font)) {
        return LookUpGlyph(font, uCode, glyph);
    }
    const glyphentry& entry = glyphcache::ThisThread().Glyph(font, uCode);
    glyph = entry.Glyph;
    return entry.bFound;
}

bool bmpfont::NextLine(bmplinestate& st)
{
    bmpglyph glyph;
    return FindLine(st, [&st, &glyph](const wchar_t* p) -> const bmpglyph& {
        GetGlyph(*st.pFont, CodeAt(p), glyph);
        return glyph;
    });
}

void bmpfont::DrawText(rect& rOut, gfxdc_sw* pDC, int32_t x, int32_t y, textflags uFlags, const wchar_t* pText,
                       const bmpfont& font)
{
    LayOut(rOut, pDC, s_auMask, x, y, 0, uFlags & ~(BMPFONT_JUSTIFY_WIDTH | BMPFONT_WRAP), pText, nullptr, font);
}

void bmpfont::DrawTextWrapped(rect& rOut, gfxdc_sw* pDC, int32_t x, int32_t y, int32_t iWidth, textflags uFlags,
                              const wchar_t* pText, const bmpfont& font)
{
    if (iWidth < 1) {
        rOut = {x, y, 0, 0};
        return;
    }
    LayOut(rOut, pDC, s_auMask, x, y, iWidth, uFlags | BMPFONT_JUSTIFY_WIDTH | BMPFONT_WRAP, pText, nullptr, font);
}

void bmpfont::DrawTextEx(rect& rOut, gfxdc_sw* pDC, int32_t x, int32_t y, int32_t iWidth, textflags uFlags,
                         const wchar_t* pText, const bmpfont& font, uint32_t uCount)
{
    if ((uFlags & BMPFONT_JUSTIFY_WIDTH) && iWidth < 1) {
        rOut = {x, y, 0, 0};
        return;
    }
    const wchar_t* pLimit = pText && uCount ? pText + uCount : nullptr;
    LayOut(rOut, pDC, s_auMask, x, y, iWidth, uFlags, pText, pLimit, font);
}

void bmpfont::DrawTextToMask(rect& rOut, uint32_t* puMask, gfxdc_sw& dc, int32_t x, int32_t y, int32_t iWidth,
                             textflags uFlags, const wchar_t* pText, const bmpfont& font, uint32_t uCount)
{
    if ((uFlags & BMPFONT_JUSTIFY_WIDTH) && iWidth < 1) {
        rOut = {x, y, 0, 0};
        return;
    }
    const wchar_t* pLimit = pText && uCount ? pText + uCount : nullptr;
    LayOut(rOut, &dc, puMask, x, y, iWidth, uFlags, pText, pLimit, font);
}

std::unique_ptr<uint32_t[]> bmpfont::NewMaskBuffer()
{
    return std::unique_ptr<uint32_t[]>(new uint32_t[BMPFONT_MASK_WORD_CNT]());
}
