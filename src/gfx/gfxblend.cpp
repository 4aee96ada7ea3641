#include "gfx/gfxblend.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static inline uint32_t MulWord(argb c, uint32_t uA) { return MulPixel(c, uA); }

// Bytewise sum modulo 256 (no carry between channels).
static inline uint32_t AddBytes(uint32_t a, uint32_t b)
{
    return (((a & 0x00FF00FFu) + (b & 0x00FF00FFu)) & 0x00FF00FFu) |
           (((a & 0xFF00FF00u) + (b & 0xFF00FF00u)) & 0xFF00FF00u);
}

static inline uint32_t AlphaOf(argb c) { return c >> 24; }

constexpr uint32_t ALPHA_MASK = 0xFF000000u;
constexpr uint32_t COLOUR_MASK = 0x00FFFFFFu;

static inline argb OpKeep(argb, argb cDst, uint32_t) { return cDst; }
static inline argb OpCopy(argb cSrc, argb, uint32_t) { return cSrc; }

static inline argb OpOver(argb cSrc, argb cDst, uint32_t)
{
    if (cSrc == ARGB_ZERO)
        return cDst;
    return AddBytes(cSrc, MulWord(cDst, 255 - AlphaOf(cSrc)));
}

static inline argb OpOverAlpha(argb cSrc, argb cDst, uint32_t uK)
{
    if (cSrc == ARGB_ZERO)
        return cDst;
    const argb cScaled = MulWord(cSrc, uK);   // alpha byte is mul(k, srcA)
    return AddBytes(MulWord(cDst, 255 - AlphaOf(cScaled)), cScaled);
}

static inline argb OpOverOpaque(argb cSrc, argb cDst, uint32_t uK)
{
    if (cSrc == ARGB_ZERO)
        return cDst;
    return OpOver(cSrc, cDst, uK) | ALPHA_MASK;
}

static inline argb OpOverAlphaOpaque(argb cSrc, argb cDst, uint32_t uK)
{
    if (cSrc == ARGB_ZERO)
        return cDst;
    return OpOverAlpha(cSrc, cDst, uK) | ALPHA_MASK;
}

static inline argb OpAtop(argb cSrc, argb cDst, uint32_t)
{
    if (cSrc == ARGB_ZERO)
        return cDst;
    const argb cColour = AddBytes(MulWord(cDst, 255 - AlphaOf(cSrc)), MulWord(cSrc, AlphaOf(cDst)));
    return (cColour & COLOUR_MASK) | (cDst & ALPHA_MASK);
}

static inline argb OpAtopAlpha(argb cSrc, argb cDst, uint32_t uK)
{
    if (cSrc == ARGB_ZERO)
        return cDst;
    const argb cScaled = MulWord(cSrc, uK);
    const argb cColour =
        AddBytes(MulWord(cDst, 255 - AlphaOf(cScaled)), MulWord(cScaled, AlphaOf(cDst)));
    return (cColour & COLOUR_MASK) | (cDst & ALPHA_MASK);
}

static inline argb OpIn(argb cSrc, argb cDst, uint32_t)
{
    if (cSrc == ARGB_ZERO)
        return cDst;
    return (MulWord(cSrc, AlphaOf(cDst)) & COLOUR_MASK) | (cDst & ALPHA_MASK);
}

static inline argb MulChannels(argb a, argb b)
{
    return mul(a & 0xFF, b & 0xFF) | mul((a >> 8) & 0xFF, (b >> 8) & 0xFF) << 8 |
           mul((a >> 16) & 0xFF, (b >> 16) & 0xFF) << 16 | mul(a >> 24, b >> 24) << 24;
}

static inline argb OpMultiply(argb cSrc, argb cDst, uint32_t) { return MulChannels(cSrc, cDst); }

static inline argb OpMultiplyAlpha(argb cSrc, argb cDst, uint32_t uK)
{
    return MulWord(MulChannels(cSrc, cDst), uK);
}

const blendfn g_apfnBlendOp[BLENDOP_COUNT] = {
    OpKeep, OpCopy, OpOver, OpOverAlpha, OpOverOpaque, OpOverAlphaOpaque,
    OpAtop, OpAtopAlpha, OpIn, OpMultiply, OpMultiplyAlpha,
};

const uint8_t g_auModeOp[BLENDMODE_COUNT] = {
    BLENDOP_COPY, BLENDOP_OVER, BLENDOP_OVER_OPAQUE, BLENDOP_ATOP,
    BLENDOP_IN, BLENDOP_MULTIPLY, BLENDOP_KEEP, BLENDOP_KEEP,
};

// Source-in with alpha is drawn as atop with alpha.
const uint8_t g_auModeOpAlpha[BLENDMODE_COUNT] = {
    BLENDOP_COPY, BLENDOP_OVER_ALPHA, BLENDOP_OVER_ALPHA_OPAQUE, BLENDOP_ATOP_ALPHA,
    BLENDOP_ATOP_ALPHA, BLENDOP_MULTIPLY_ALPHA, BLENDOP_KEEP, BLENDOP_KEEP,
};

const uint8_t g_auCoverageOp[BLENDOP_COUNT] = {
    BLENDOP_KEEP, BLENDOP_COPY, BLENDOP_OVER_ALPHA, BLENDOP_OVER_ALPHA,
    BLENDOP_OVER_ALPHA_OPAQUE, BLENDOP_OVER_ALPHA_OPAQUE, BLENDOP_ATOP_ALPHA, BLENDOP_ATOP_ALPHA,
    BLENDOP_ATOP_ALPHA, BLENDOP_MULTIPLY_ALPHA, BLENDOP_MULTIPLY_ALPHA,
};

uint32_t BlitModeOp(uint32_t uMode, uint32_t uAlpha)
{
    uMode &= BLENDMODE_MASK;
    if (uMode == BLENDMODE_COPY)
        return BLENDOP_COPY;
    if (uAlpha == 0)
        return BLENDOP_KEEP;
    if (uAlpha >= ALPHA_OPAQUE)
        return g_auModeOp[uMode];
    return g_auModeOpAlpha[uMode];
}

// ---- source-over of a colour into a row

void OverFillRowPlain(argb* pDst, int32_t n, argb cColour)
{
    for (int32_t i = 0; i < n; ++i)
        pDst[i] = OpOver(cColour, pDst[i], ALPHA_OPAQUE);
}

#if defined(__SSE2__)
// Every byte of the four pixels in v times the 16-bit lanes of vA, rounded
// as mul does.
static inline __m128i MulPixels(__m128i v, __m128i vALo, __m128i vAHi)
{
    const __m128i vZero = _mm_setzero_si128();
    const __m128i vHalf = _mm_set1_epi16(128);
    __m128i vLo = _mm_mullo_epi16(_mm_unpacklo_epi8(v, vZero), vALo);
    __m128i vHi = _mm_mullo_epi16(_mm_unpackhi_epi8(v, vZero), vAHi);
    vLo = _mm_add_epi16(vLo, vHalf);
    vHi = _mm_add_epi16(vHi, vHalf);
    vLo = _mm_srli_epi16(_mm_add_epi16(vLo, _mm_srli_epi16(vLo, 8)), 8);
    vHi = _mm_srli_epi16(_mm_add_epi16(vHi, _mm_srli_epi16(vHi, 8)), 8);
    return _mm_packus_epi16(vLo, vHi);
}
#endif

void OverFillRowVector(argb* pDst, int32_t n, argb cColour)
{
#if defined(__SSE2__)
    if (cColour == ARGB_ZERO)
        return;
    int32_t i = 0;
    while (i < n && (reinterpret_cast<uintptr_t>(pDst + i) & 15) != 0)
    {
        pDst[i] = OpOver(cColour, pDst[i], ALPHA_OPAQUE);
        ++i;
    }
    const __m128i vSrc = _mm_set1_epi32(static_cast<int>(cColour));
    const __m128i vInv = _mm_set1_epi16(static_cast<short>(255 - AlphaOf(cColour)));
    for (; i + 16 <= n; i += 16)
    {
        __m128i* p = reinterpret_cast<__m128i*>(pDst + i);
        const __m128i v0 = _mm_load_si128(p), v1 = _mm_load_si128(p + 1);
        const __m128i v2 = _mm_load_si128(p + 2), v3 = _mm_load_si128(p + 3);
        _mm_store_si128(p, _mm_add_epi8(vSrc, MulPixels(v0, vInv, vInv)));
        _mm_store_si128(p + 1, _mm_add_epi8(vSrc, MulPixels(v1, vInv, vInv)));
        _mm_store_si128(p + 2, _mm_add_epi8(vSrc, MulPixels(v2, vInv, vInv)));
        _mm_store_si128(p + 3, _mm_add_epi8(vSrc, MulPixels(v3, vInv, vInv)));
    }
    for (; i < n; ++i)
        pDst[i] = OpOver(cColour, pDst[i], ALPHA_OPAQUE);
#else
    OverFillRowPlain(pDst, n, cColour);
#endif
}

// ---- source-over of a source row into a destination row

void OverBlitRowPlain(argb* pDst, const argb* pSrc, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        pDst[i] = OpOver(pSrc[i], pDst[i], ALPHA_OPAQUE);
}

void OverBlitRowVector(argb* pDst, const argb* pSrc, int32_t n)
{
#if defined(__SSE2__)
    // The zero test needs no branch here: the zero colour gives
    // 0 + mul(255, dst) = dst.
    const __m128i vAlphaMask = _mm_set1_epi32(static_cast<int>(ALPHA_MASK));
    const __m128i vZero = _mm_setzero_si128();
    const __m128i v255 = _mm_set1_epi16(255);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128i vSrc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i));
        const __m128i vAlpha = _mm_and_si128(vSrc, vAlphaMask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(vAlpha, vAlphaMask)) == 0xFFFF)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + i), vSrc);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(vSrc, vZero)) == 0xFFFF)
            continue;
        __m128i* p = reinterpret_cast<__m128i*>(pDst + i);
        const __m128i vDst = _mm_loadu_si128(p);
        // 255 - alpha of each pixel, spread over its four 16-bit lanes.
        __m128i vALo = _mm_unpacklo_epi8(vSrc, vZero);
        __m128i vAHi = _mm_unpackhi_epi8(vSrc, vZero);
        vALo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(vALo, 0xFF), 0xFF);
        vAHi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(vAHi, 0xFF), 0xFF);
        vALo = _mm_sub_epi16(v255, vALo);
        vAHi = _mm_sub_epi16(v255, vAHi);
        _mm_storeu_si128(p, _mm_add_epi8(vSrc, MulPixels(vDst, vALo, vAHi)));
    }
    for (; i < n; ++i)
        pDst[i] = OpOver(pSrc[i], pDst[i], ALPHA_OPAQUE);
#else
    OverBlitRowPlain(pDst, pSrc, n);
#endif
}

bool HasVectorOverFill()
{
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

// ---- spans

// Row of one colour, eight pixels a step.
static void FillRow(argb* pDst, int32_t n, argb cColour)
{
    int32_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        pDst[i] = cColour;
        pDst[i + 1] = cColour;
        pDst[i + 2] = cColour;
        pDst[i + 3] = cColour;
        pDst[i + 4] = cColour;
        pDst[i + 5] = cColour;
        pDst[i + 6] = cColour;
        pDst[i + 7] = cColour;
    }
    for (; i < n; ++i)
        pDst[i] = cColour;
}

template <argb (*OP)(argb, argb, uint32_t)>
static void BlendRowT(argb* pDst, int32_t n, argb cColour, uint32_t uK)
{
    int32_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        pDst[i] = OP(cColour, pDst[i], uK);
        pDst[i + 1] = OP(cColour, pDst[i + 1], uK);
        pDst[i + 2] = OP(cColour, pDst[i + 2], uK);
        pDst[i + 3] = OP(cColour, pDst[i + 3], uK);
        pDst[i + 4] = OP(cColour, pDst[i + 4], uK);
        pDst[i + 5] = OP(cColour, pDst[i + 5], uK);
        pDst[i + 6] = OP(cColour, pDst[i + 6], uK);
        pDst[i + 7] = OP(cColour, pDst[i + 7], uK);
    }
    for (; i < n; ++i)
        pDst[i] = OP(cColour, pDst[i], uK);
}

typedef void (*rowfill)(argb*, int32_t, argb, uint32_t);
static const rowfill s_apfnRowFill[BLENDOP_COUNT] = {
    nullptr,
    nullptr,
    BlendRowT<OpOver>,
    BlendRowT<OpOverAlpha>,
    BlendRowT<OpOverOpaque>,
    BlendRowT<OpOverAlphaOpaque>,
    BlendRowT<OpAtop>,
    BlendRowT<OpAtopAlpha>,
    BlendRowT<OpIn>,
    BlendRowT<OpMultiply>,
    BlendRowT<OpMultiplyAlpha>,
};

// Rows shorter than this are not worth aligning for the vector path.
constexpr int32_t VECTOR_MIN_RUN = 32;

void BlendSpan(argb* pDst, int32_t n, argb cColour, uint32_t uOp, uint32_t uAlpha)
{
    if (n <= 0 || uOp == BLENDOP_KEEP || uOp >= BLENDOP_COUNT)
        return;
    if (uOp == BLENDOP_COPY)
    {
        FillRow(pDst, n, cColour);
        return;
    }
    if (uOp == BLENDOP_OVER)
    {
        if (cColour == ARGB_ZERO)
            return;
        if (AlphaOf(cColour) == ALPHA_OPAQUE)
            FillRow(pDst, n, cColour);   // src + mul(0, dst) is src
        else if (n >= VECTOR_MIN_RUN)
            OverFillRowVector(pDst, n, cColour);
        else
            BlendRowT<OpOver>(pDst, n, cColour, uAlpha);
        return;
    }
    s_apfnRowFill[uOp](pDst, n, cColour, uAlpha);
}

void BlendColumn(argb* pDst, int32_t n, int32_t iStep, argb cColour, uint32_t uOp, uint32_t uAlpha)
{
    if (n <= 0 || uOp == BLENDOP_KEEP || uOp >= BLENDOP_COUNT)
        return;
    const blendfn pfnOp = g_apfnBlendOp[uOp];
    for (int32_t i = 0; i < n; ++i)
    {
        argb* p = pDst + static_cast<intptr_t>(i) * iStep;
        *p = pfnOp(cColour, *p, uAlpha);
    }
}

// ---- row blitters

// How far ahead the destination is prefetched, in pixels of the walk.
constexpr int32_t PREFETCH_AHEAD = 8;
// Source rows walked together when the destination runs across its rows
// (quarter turns): their pixels land side by side in destination memory.
constexpr int32_t TILE_ROWS = 8;

template <argb (*OP)(argb, argb, uint32_t)>
static void RowBlitT(int32_t n, int32_t m, int32_t iRowAdj, int32_t iDstStep, int32_t iSrcStride,
                     argb* pDst, const argb* pSrc, uint32_t uK)
{
    if (n <= 0 || m <= 0)
        return;
    const intptr_t iDstRow = static_cast<intptr_t>(iDstStep) * n + iRowAdj;
    if (iDstStep == 1 || iDstStep == -1)
    {
        for (int32_t j = 0; j < m; ++j)
        {
            argb* d = pDst + iDstRow * j;
            const argb* s = pSrc + static_cast<intptr_t>(iSrcStride) * j;
            if (iDstStep == 1)
            {
                for (int32_t i = 0; i < n; ++i)
                {
                    __builtin_prefetch(d + i + PREFETCH_AHEAD, 1);
                    d[i] = OP(s[i], d[i], uK);
                }
            }
            else
            {
                for (int32_t i = 0; i < n; ++i)
                {
                    __builtin_prefetch(d - i - PREFETCH_AHEAD, 1);
                    d[-i] = OP(s[i], d[-i], uK);
                }
            }
        }
        return;
    }
    // Every destination pixel is written once whatever the order, so a tile
    // of source rows is walked column by column.
    for (int32_t j0 = 0; j0 < m; j0 += TILE_ROWS)
    {
        const int32_t iRows = m - j0 < TILE_ROWS ? m - j0 : TILE_ROWS;
        argb* apDst[TILE_ROWS];
        const argb* apSrc[TILE_ROWS];
        for (int32_t r = 0; r < iRows; ++r)
        {
            apDst[r] = pDst + iDstRow * (j0 + r);
            apSrc[r] = pSrc + static_cast<intptr_t>(iSrcStride) * (j0 + r);
        }
        for (int32_t i = 0; i < n; ++i)
        {
            const intptr_t iOff = static_cast<intptr_t>(iDstStep) * i;
            for (int32_t r = 0; r < iRows; ++r)
            {
                argb* d = apDst[r] + iOff;
                *d = OP(apSrc[r][i], *d, uK);
            }
        }
    }
}

static void RowBlitCopy(int32_t n, int32_t m, int32_t iRowAdj, int32_t iDstStep,
                        int32_t iSrcStride, argb* pDst, const argb* pSrc, uint32_t uK)
{
    if (iDstStep == 1 && n > 0)
    {
        const intptr_t iDstRow = static_cast<intptr_t>(n) + iRowAdj;
        for (int32_t j = 0; j < m; ++j)
            memcpy(pDst + iDstRow * j, pSrc + static_cast<intptr_t>(iSrcStride) * j,
                   static_cast<size_t>(n) * sizeof(argb));
        return;
    }
    RowBlitT<OpCopy>(n, m, iRowAdj, iDstStep, iSrcStride, pDst, pSrc, uK);
}

static void RowBlitOver(int32_t n, int32_t m, int32_t iRowAdj, int32_t iDstStep,
                        int32_t iSrcStride, argb* pDst, const argb* pSrc, uint32_t uK)
{
    if (iDstStep == 1 && n > 0)
    {
        const intptr_t iDstRow = static_cast<intptr_t>(n) + iRowAdj;
        for (int32_t j = 0; j < m; ++j)
            OverBlitRowVector(pDst + iDstRow * j, pSrc + static_cast<intptr_t>(iSrcStride) * j, n);
        return;
    }
    RowBlitT<OpOver>(n, m, iRowAdj, iDstStep, iSrcStride, pDst, pSrc, uK);
}

const rowblitter g_apfnRowBlit[BLENDOP_COUNT] = {
    nullptr,
    RowBlitCopy,
    RowBlitOver,
    RowBlitT<OpOverAlpha>,
    RowBlitT<OpOverOpaque>,
    RowBlitT<OpOverAlphaOpaque>,
    RowBlitT<OpAtop>,
    RowBlitT<OpAtopAlpha>,
    RowBlitT<OpIn>,
    RowBlitT<OpMultiply>,
    RowBlitT<OpMultiplyAlpha>,
};
