// Lines, frames, fills and masks of the software drawing context.
#include "gfx/gfxdc_sw.h"

#include <cstdlib>

namespace {

int64_t Min64(int64_t a, int64_t b)
{
    return a < b ? a : b;
}
int64_t Max64(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

int32_t Clamp32(int64_t i)
{
    return static_cast<int32_t>(i < INT32_MIN ? INT32_MIN : i > INT32_MAX ? INT32_MAX : i);
}

// A rectangle moved by an origin; false when it leaves the 32-bit plane
// (nothing of it can then lie in a clip).
bool MoveRect(rect& r, int32_t iDx, int32_t iDy)
{
    const int64_t iX = static_cast<int64_t>(r.x) + iDx;
    const int64_t iY = static_cast<int64_t>(r.y) + iDy;
    r.x = Clamp32(iX);
    r.y = Clamp32(iY);
    return iX == r.x && iY == r.y;
}

// Rounds i * num / den to the nearest integer, halves away from zero, as
// the quotient truncated toward zero of (den or -den when num < 0) + 2 i num
// by 2 den. 64 bits: the numerator passes 32 once a line spans 32768 pixels.
int64_t LineOffset(int64_t i, int64_t iNum, int64_t iDen)
{
    // |num| <= den and i <= den: below 2^30 the numerator fits 63 bits.
    constexpr int64_t LINE_SPAN_64 = int64_t(1) << 30;
    if (iDen < LINE_SPAN_64)
        return ((iNum < 0 ? -iDen : iDen) + 2 * i * iNum) / (2 * iDen);
#if defined(__SIZEOF_INT128__)
    const __int128 iWide = (iNum < 0 ? -static_cast<__int128>(iDen) : iDen) + 2 * static_cast<__int128>(i) * iNum;
    return static_cast<int64_t>(iWide / (2 * static_cast<__int128>(iDen)));
#else
    // Lines this long lie almost wholly outside any screen.
    const long double dQ = (static_cast<long double>(iNum < 0 ? -iDen : iDen) +
                            2.0L * static_cast<long double>(i) * static_cast<long double>(iNum)) /
                           (2.0L * static_cast<long double>(iDen));
    return static_cast<int64_t>(dQ);
#endif
}

} // namespace

namespace {

// The pixels lo..hi (both included, in either order) along one axis, cut to
// the bounds on that axis so that the length fits 32 bits.
bool SpanEdges(int32_t i1, int32_t i2, int32_t iBoundLo, int32_t iBoundLen, int32_t& iLo, int32_t& iLen)
{
    const int64_t iFrom = Max64(i1 < i2 ? i1 : i2, iBoundLo);
    const int64_t iTo = Min64(i1 < i2 ? i2 : i1, static_cast<int64_t>(iBoundLo) + iBoundLen - 1);
    if (iFrom > iTo)
        return false;
    iLo = static_cast<int32_t>(iFrom);
    iLen = static_cast<int32_t>(iTo - iFrom + 1);
    return true;
}

} // namespace

void gfxdc_sw::BlendForeRect(const rect& r)
{
    if (!m_pPixels || m_uForeOp == BLENDOP_KEEP)
        return;
    rectrgnitt Itt(m_rgnClip);
    rect c;
    while (NextClipRect(Itt, c)) {
        if (!IntersectRect(c, r))
            continue;
        if (c.w == 1) {
            BlendColumn(PixelAt(c.x, c.y), c.h, m_iStride, m_cFore, m_uForeOp, ALPHA_OPAQUE);
            continue;
        }
        for (int32_t y = c.y; y < c.y + c.h; ++y)
            BlendSpan(PixelAt(c.x, y), c.w, m_cFore, m_uForeOp, ALPHA_OPAQUE);
    }
}

void gfxdc_sw::HLine(int32_t x1, int32_t x2, int32_t y)
{
    rect r{0, y, 0, 1};
    if (SpanEdges(x1, x2, m_rBounds.x, m_rBounds.w, r.x, r.w))
        BlendForeRect(r);
}

void gfxdc_sw::VLine(int32_t x, int32_t y1, int32_t y2)
{
    rect r{x, 0, 1, 0};
    if (SpanEdges(y1, y2, m_rBounds.y, m_rBounds.h, r.y, r.h))
        BlendForeRect(r);
}

void gfxdc_sw::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!m_pPixels || m_rgnClip.IsEmpty() || m_uForeOp == BLENDOP_KEEP)
        return;
    int64_t iX1 = static_cast<int64_t>(x1) + m_iOriginX, iY1 = static_cast<int64_t>(y1) + m_iOriginY;
    int64_t iX2 = static_cast<int64_t>(x2) + m_iOriginX, iY2 = static_cast<int64_t>(y2) + m_iOriginY;
    if (iX1 == iX2) {
        if (iX1 == Clamp32(iX1))
            VLine(static_cast<int32_t>(iX1), Clamp32(iY1), Clamp32(iY2));
        return;
    }
    if (iY1 == iY2) {
        if (iY1 == Clamp32(iY1))
            HLine(Clamp32(iX1), Clamp32(iX2), static_cast<int32_t>(iY1));
        return;
    }
    // Stepped along the longer axis: a = that axis, b = the other.
    const bool bByRows = llabs(iX2 - iX1) <= llabs(iY2 - iY1);
    int64_t iA1 = bByRows ? iY1 : iX1, iA2 = bByRows ? iY2 : iX2;
    int64_t iB1 = bByRows ? iX1 : iY1, iB2 = bByRows ? iX2 : iY2;
    if (iA2 < iA1) {
        int64_t iT = iA1;
        iA1 = iA2;
        iA2 = iT;
        iT = iB1;
        iB1 = iB2;
        iB2 = iT;
    }
    const int64_t iDa = iA2 - iA1, iDb = iB2 - iB1;
    const blendfn pfnOp = g_apfnBlendOp[m_uForeOp];
    rectrgnitt Itt(m_rgnClip);
    rect c;
    while (NextClipRect(Itt, c)) {
        if (RectIsEmpty(c))
            continue;
        const int64_t iALo = bByRows ? c.y : c.x, iALen = bByRows ? c.h : c.w;
        const int64_t iBLo = bByRows ? c.x : c.y, iBLen = bByRows ? c.w : c.h;
        const int64_t iFrom = Max64(0, iALo - iA1);
        const int64_t iTo = Min64(iDa, iALo + iALen - 1 - iA1);
        for (int64_t i = iFrom; i <= iTo; ++i) {
            const int64_t iB = iB1 + LineOffset(i, iDb, iDa);
            if (iB < iBLo || iB >= iBLo + iBLen)
                continue;
            const int64_t iA = iA1 + i;
            argb* p = bByRows ? PixelAt(static_cast<int32_t>(iB), static_cast<int32_t>(iA))
                              : PixelAt(static_cast<int32_t>(iA), static_cast<int32_t>(iB));
            *p = pfnOp(m_cFore, *p, ALPHA_OPAQUE);
        }
    }
}

void gfxdc_sw::FrameRect(rect& r)
{
    const bool bInPlane = MoveRect(r, m_iOriginX, m_iOriginY);
    if (!bInPlane || RectIsEmpty(r) || m_rgnClip.IsEmpty())
        return;
    const int32_t iRight = Clamp32(static_cast<int64_t>(r.x) + r.w - 1);
    const int32_t iBottom = Clamp32(static_cast<int64_t>(r.y) + r.h - 1);
    VLine(r.x, r.y, iBottom);
    VLine(iRight, r.y, iBottom);
    HLine(r.x, iRight, r.y);
    HLine(r.x, iRight, iBottom);
}

void gfxdc_sw::FillRect(rect r)
{
    if (!m_pPixels || m_rgnClip.IsEmpty() || RectIsEmpty(r) || !MoveRect(r, m_iOriginX, m_iOriginY))
        return;
    // Over with an opaque result fills like over: the computed alpha stays.
    const uint32_t uOp = m_uFillOp == BLENDOP_OVER_OPAQUE ? BLENDOP_OVER : m_uFillOp;
    if (uOp == BLENDOP_KEEP || (uOp == BLENDOP_OVER && m_cFill == ARGB_ZERO))
        return;
    rectrgnitt Itt(m_rgnClip);
    rect c;
    while (NextClipRect(Itt, c)) {
        if (!IntersectRect(c, r))
            continue;
        // Rows that follow one another in memory are one span.
        const int64_t iPixels = static_cast<int64_t>(c.w) * c.h;
        if (c.w == m_iStride && iPixels <= INT32_MAX) {
            BlendSpan(PixelAt(c.x, c.y), static_cast<int32_t>(iPixels), m_cFill, uOp, ALPHA_OPAQUE);
            continue;
        }
        for (int32_t y = c.y; y < c.y + c.h; ++y)
            BlendSpan(PixelAt(c.x, y), c.w, m_cFill, uOp, ALPHA_OPAQUE);
    }
}

// Walks the runs of pixels that a mask of BITS bits a pixel (the first
// pixel in the lowest bits of a word) covers at (x, y), cut to every clip
// rectangle, and hands each run with its mask row and first mask column to
// Fn. Nothing beyond a mask row's words is read.
template <uint32_t BITS, typename RUNFN>
void gfxdc_sw::WalkMaskRuns(const uint32_t* puMask, int32_t iWordsPerRow, const rect& rMask, int32_t x, int32_t y,
                            RUNFN Fn)
{
    constexpr int64_t PIXELS_PER_WORD = 32 / BITS;
    if (!puMask || !m_pPixels || m_rgnClip.IsEmpty() || iWordsPerRow <= 0 || rMask.x < 0 || rMask.y < 0)
        return;
    const int64_t iMaskRowPixels = static_cast<int64_t>(iWordsPerRow) * PIXELS_PER_WORD;
    rect rDst{x, y, Clamp32(Min64(rMask.w, iMaskRowPixels - rMask.x)), rMask.h};
    if (RectIsEmpty(rDst) || !MoveRect(rDst, m_iOriginX, m_iOriginY))
        return;
    rectrgnitt Itt(m_rgnClip);
    rect c;
    while (NextClipRect(Itt, c)) {
        if (!IntersectRect(c, rDst))
            continue;
        for (int32_t py = c.y; py < c.y + c.h; ++py) {
            const int64_t iMaskY = static_cast<int64_t>(rMask.y) + (py - rDst.y);
            Fn(PixelAt(c.x, py), c.w, puMask + iMaskY * iWordsPerRow, static_cast<int64_t>(rMask.x) + (c.x - rDst.x));
        }
    }
}

// The same walk a pixel at a time: Fn(pixel, its mask value).
template <uint32_t BITS, typename PIXELFN>
void gfxdc_sw::WalkMask(const uint32_t* puMask, int32_t iWordsPerRow, const rect& rMask, int32_t x, int32_t y,
                        PIXELFN Fn)
{
    constexpr int64_t PIXELS_PER_WORD = 32 / BITS;
    constexpr uint32_t VALUE_MASK = (1u << BITS) - 1;
    WalkMaskRuns<BITS>(puMask, iWordsPerRow, rMask, x, y,
                       [&](argb* p, int32_t n, const uint32_t* puRow, int64_t iMaskX) {
                           for (int32_t i = 0; i < n; ++i, ++p, ++iMaskX) {
                               const uint32_t uShift = static_cast<uint32_t>(iMaskX % PIXELS_PER_WORD) * BITS;
                               Fn(p, (puRow[iMaskX / PIXELS_PER_WORD] >> uShift) & VALUE_MASK);
                           }
                       });
}

void gfxdc_sw::DrawGlyphMask(const uint32_t* puMask, int32_t iWordsPerRow, const rect& rMask, int32_t x, int32_t y)
{
    DrawCoverageCells(puMask, iWordsPerRow, rMask, x, y, false);
}

void gfxdc_sw::DrawSubPixelMask(const uint32_t* puMask, int32_t iWordsPerRow, const rect& rMask, int32_t x, int32_t y)
{
    DrawCoverageCells(puMask, iWordsPerRow, rMask, x, y, true);
}

void gfxdc_sw::DrawCoverageCells(const uint32_t* puMask, int32_t iWordsPerRow, const rect& rMask, int32_t x, int32_t y,
                                 bool bSubPixels)
{
    constexpr uint32_t NIBBLE_BITS = 32 / GLYPH_PIXELS_PER_WORD;
    constexpr uint32_t COVERAGE_MASK = 7;
    const uint32_t uOp = CoverageOp(m_uForeOp);
    if (uOp == BLENDOP_KEEP)
        return;
    const blendfn pfnOp = g_apfnBlendOp[uOp];
    // With these operations coverage 0 leaves the pixel as it is.
    const bool bSkipZero = uOp == BLENDOP_OVER_ALPHA || uOp == BLENDOP_ATOP_ALPHA;
    const argb cFore = m_cFore;
    if (uOp == BLENDOP_OVER_ALPHA) {
        // Text's usual case: one colour over, through the cells a row at a time.
        uint32_t auAlpha[COVERAGE_MASK + 1];
        for (uint32_t v = 0; v <= COVERAGE_MASK; ++v)
            auAlpha[v] = GlyphCoverageAlpha(v);
        coverageover Over;
        if (bSubPixels)
            Over.SetSubPixels(cFore, auAlpha);
        else
            Over.Set(cFore, auAlpha);
        WalkMaskRuns<NIBBLE_BITS>(puMask, iWordsPerRow, rMask, x, y,
                                  [&](argb* p, int32_t n, const uint32_t* puRow, int64_t iMaskX) {
                                      OverCoverageRowVector(p, n, puRow, iMaskX, Over);
                                  });
        return;
    }
    WalkMask<NIBBLE_BITS>(puMask, iWordsPerRow, rMask, x, y, [&](argb* p, uint32_t uNibble) {
        const uint32_t uCov = bSubPixels ? static_cast<uint32_t>(__builtin_popcount(uNibble)) : uNibble & COVERAGE_MASK;
        if (uCov != 0 || !bSkipZero)
            *p = pfnOp(cFore, *p, GlyphCoverageAlpha(uCov));
    });
}

void gfxdc_sw::DrawBitMask(const uint32_t* puBits, int32_t iWordsPerRow, const rect& rMask, int32_t x, int32_t y)
{
    const argb cFore = m_cFore;
    WalkMask<1>(puBits, iWordsPerRow, rMask, x, y, [cFore](argb* p, uint32_t uBit) {
        if (uBit)
            *p = cFore;
    });
}

void gfxdc_sw::LoadRGBA(const uint8_t* pbyRGBA, int32_t iWidth, int32_t iHeight, int32_t iBytesPerRow)
{
    if (!pbyRGBA || !m_pPixels)
        return;
    const int32_t iCols = iWidth < m_rBounds.w ? iWidth : m_rBounds.w;
    const int32_t iRows = iHeight < m_rBounds.h ? iHeight : m_rBounds.h;
    for (int32_t iRow = 0; iRow < iRows; ++iRow) {
        const uint8_t* pby = pbyRGBA + static_cast<intptr_t>(iRow) * iBytesPerRow;
        argb* p = PixelAt(m_rBounds.x, m_rBounds.y + iRow);
        for (int32_t iCol = 0; iCol < iCols; ++iCol, pby += 4) {
            const uint32_t uA = pby[3];
            // Truncating divisions, unlike the rounded product of the blends.
            p[iCol] = uA << 24 | (pby[0] * uA / 255) << 16 | (pby[1] * uA / 255) << 8 | pby[2] * uA / 255;
        }
    }
}

namespace {

// Spreads the counter's bits over the three channels, most significant bit
// of each channel first, so neighbouring counts give distant colours.
argb DebugColour(uint32_t uCounter)
{
    uint32_t uValue = 0;
    for (uint32_t b = 0; b < 24; ++b)
        if (uCounter & (1u << b))
            uValue |= 1u << ((b % 3) * 8 + 7 - b / 3);
    uValue = (uValue & 0x00FF00u) | (uValue & 0xFFu) << 16 | (uValue >> 16 & 0xFFu);
    return 0xFF000000u | uValue;
}

uint32_t s_uDebugCounter = 0;

// A 128-bit shift register with the feedback polynomial x^128 + x^126 +
// x^101 + x^99 + 1; it keeps its state from call to call.
uint64_t s_auScrambleReg[2] = {0x9E3779B97F4A7C15ull, 0xD1B54A32D192ED03ull};

uint32_t ScrambleBit(uint32_t uIn)
{
    const uint64_t uHi = s_auScrambleReg[1], uLo = s_auScrambleReg[0];
    const uint32_t uFeedback = static_cast<uint32_t>((uHi >> 63) ^ (uHi >> 61) ^ (uHi >> 36) ^ (uHi >> 34) ^ uIn) & 1u;
    s_auScrambleReg[1] = uHi << 1 | uLo >> 63;
    s_auScrambleReg[0] = uLo << 1 | uFeedback;
    return uFeedback;
}

} // namespace

void gfxdc_sw::DebugFillRect(rect& r)
{
    if (!MoveRect(r, m_iOriginX, m_iOriginY) || !m_pPixels)
        return;
    rectrgnitt Itt(m_rgnClip);
    rect c;
    while (Itt.Next(c)) {
        const argb cColour = DebugColour(++s_uDebugCounter);
        if (!IntersectRect(c, m_rBounds) || !IntersectRect(c, r))
            continue;
        for (int32_t y = c.y; y < c.y + c.h; ++y)
            BlendSpan(PixelAt(c.x, y), c.w, cColour, BLENDOP_COPY, ALPHA_OPAQUE);
    }
}

void gfxdc_sw::Scramble()
{
    if (!m_pPixels)
        return;
    for (int32_t y = m_rBounds.y; y < m_rBounds.y + m_rBounds.h; ++y) {
        argb* p = PixelAt(m_rBounds.x, y);
        for (int32_t i = 0; i < m_rBounds.w; ++i) {
            uint32_t uOut = 0;
            for (uint32_t b = 0; b < 32; ++b)
                uOut |= ScrambleBit(p[i] >> b) << b;
            p[i] = uOut | 0xFF000000u;
        }
    }
}
