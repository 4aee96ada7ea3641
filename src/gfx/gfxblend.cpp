/*
 * Blends colours and pixel rows into 32-bit pixels: small per-pixel operations do the arithmetic,
 * and spans, columns, coverage rows and row blits apply them to runs. A blend mode and an alpha
 * are first turned into an operation number, which then indexes the operation, row fill or row
 * blit table, so those tables must keep the order of the blendop enum. Copy and source-over have
 * faster paths of their own, which must give the same pixels as the plain operations. Text goes
 * through a coverageover, which has to be set up for a colour before a row of cells is blended
 * with it.
 */
#include "gfx/gfxblend.h"

#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static inline uint32_t MulWord(argb c, uint32_t uA)
{
    return MulPixel(c, uA);
}

// Bytewise sum modulo 256 (no carry between channels).
static inline uint32_t AddBytes(uint32_t a, uint32_t b)
{
    // Each half keeps two channels with an empty byte above each, so a carry falls into that byte
    // and is masked off, or leaves the top of the word. Example: 0x000000FF + 0x00000002 gives
    // 0x00000001, with green untouched.
    return (((a & 0x00FF00FFu) + (b & 0x00FF00FFu)) & 0x00FF00FFu) |
           (((a & 0xFF00FF00u) + (b & 0xFF00FF00u)) & 0xFF00FF00u);
}

static inline uint32_t AlphaOf(argb c)
{
    return c >> 24;
}

constexpr uint32_t ALPHA_MASK = 0xFF000000u;
constexpr uint32_t COLOUR_MASK = 0x00FFFFFFu;

static inline argb OpKeep(argb, argb cDst, uint32_t)
{
    return cDst;
}
static inline argb OpCopy(argb cSrc, argb, uint32_t)
{
    return cSrc;
}

// The source is added unscaled, so its colour channels must already be multiplied by its alpha.
// Example: 0x80400000 over 0xFF0000FF has the inverse alpha 127, the destination shrinks to
// 0x7F00007F and the sum is 0xFF40007F.
static inline argb OpOver(argb cSrc, argb cDst, uint32_t)
{
    if (cSrc == ARGB_ZERO)
        return cDst;
    return AddBytes(cSrc, MulWord(cDst, 255 - AlphaOf(cSrc)));
}

// The destination's weight comes from the alpha after scaling, not from the source's own. Example:
// an opaque source at k 128 has the scaled alpha 128, so the destination is weighted with 127.
static inline argb OpOverAlpha(argb cSrc, argb cDst, uint32_t uK)
{
    if (cSrc == ARGB_ZERO)
        return cDst;
    const argb cScaled = MulWord(cSrc, uK); // alpha byte is mul(k, srcA)
    return AddBytes(MulWord(cDst, 255 - AlphaOf(cScaled)), cScaled);
}

static inline argb OpOverOpaque(argb cSrc, argb cDst, uint32_t uK)
{
    // Needed for the result here, not just for speed: without it a zero source would still force
    // the pixel's alpha to 255.
    if (cSrc == ARGB_ZERO)
        return cDst;
    return OpOver(cSrc, cDst, uK) | ALPHA_MASK;
}

// A source that isn't zero makes the pixel opaque even at k 0, so a caller that wants alpha 0 to
// change nothing must choose keep beforehand, as BlitModeOp does.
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
    // Each side is weighted by the other's alpha: the source shows only as far as the destination
    // covers the pixel. The alpha byte of this sum is dropped on the next line in favour of the
    // destination's.
    const argb cColour = AddBytes(MulWord(cDst, 255 - AlphaOf(cSrc)), MulWord(cSrc, AlphaOf(cDst)));
    return (cColour & COLOUR_MASK) | (cDst & ALPHA_MASK);
}

static inline argb OpAtopAlpha(argb cSrc, argb cDst, uint32_t uK)
{
    if (cSrc == ARGB_ZERO)
        return cDst;
    // Scaling first lets both weights below follow from the reduced source, so k acts on its
    // colour and its cover alike.
    const argb cScaled = MulWord(cSrc, uK);
    const argb cColour = AddBytes(MulWord(cDst, 255 - AlphaOf(cScaled)), MulWord(cScaled, AlphaOf(cDst)));
    return (cColour & COLOUR_MASK) | (cDst & ALPHA_MASK);
}

static inline argb OpIn(argb cSrc, argb cDst, uint32_t)
{
    if (cSrc == ARGB_ZERO)
        return cDst;
    // The old destination colour is replaced rather than mixed in; only its alpha survives, as the
    // weight of the source and as the alpha of the result.
    return (MulWord(cSrc, AlphaOf(cDst)) & COLOUR_MASK) | (cDst & ALPHA_MASK);
}

static inline argb MulChannels(argb a, argb b)
{
    return mul(a & 0xFF, b & 0xFF) | mul((a >> 8) & 0xFF, (b >> 8) & 0xFF) << 8 |
           mul((a >> 16) & 0xFF, (b >> 16) & 0xFF) << 16 | mul(a >> 24, b >> 24) << 24;
}

// There is no zero test as in the other operations: a zero source must give a zero pixel here,
// while 0xFFFFFFFF leaves the pixel as it is.
static inline argb OpMultiply(argb cSrc, argb cDst, uint32_t)
{
    return MulChannels(cSrc, cDst);
}

// k scales the finished product and no part of the old pixel is added back, so a lower k gives a
// darker and more transparent result, not one nearer to the old pixel.
static inline argb OpMultiplyAlpha(argb cSrc, argb cDst, uint32_t uK)
{
    return MulWord(MulChannels(cSrc, cDst), uK);
}

// Indexed by blendop, so a new operation needs its entry at the same position here, in the
// coverage table and in both row tables.
const blendfn g_apfnBlendOp[BLENDOP_COUNT] = {
    OpKeep, OpCopy,      OpOver, OpOverAlpha, OpOverOpaque,    OpOverAlphaOpaque,
    OpAtop, OpAtopAlpha, OpIn,   OpMultiply,  OpMultiplyAlpha,
};

const uint8_t g_auModeOp[BLENDMODE_COUNT] = {
    BLENDOP_COPY, BLENDOP_OVER,     BLENDOP_OVER_OPAQUE, BLENDOP_ATOP,
    BLENDOP_IN,   BLENDOP_MULTIPLY, BLENDOP_KEEP,        BLENDOP_KEEP,
};

// Source-in with alpha is drawn as atop with alpha.
const uint8_t g_auModeOpAlpha[BLENDMODE_COUNT] = {
    BLENDOP_COPY,       BLENDOP_OVER_ALPHA, BLENDOP_OVER_ALPHA_OPAQUE,
    BLENDOP_ATOP_ALPHA, BLENDOP_ATOP_ALPHA, BLENDOP_MULTIPLY_ALPHA,
    BLENDOP_KEEP,       BLENDOP_KEEP,
};

// Coverage arrives as k, so operations that ignore k are swapped for their relatives with alpha.
// Copy stays copy and takes no notice of coverage. Source-in becomes atop with alpha, as it does
// for modes.
const uint8_t g_auCoverageOp[BLENDOP_COUNT] = {
    BLENDOP_KEEP,
    BLENDOP_COPY,
    BLENDOP_OVER_ALPHA,
    BLENDOP_OVER_ALPHA,
    BLENDOP_OVER_ALPHA_OPAQUE,
    BLENDOP_OVER_ALPHA_OPAQUE,
    BLENDOP_ATOP_ALPHA,
    BLENDOP_ATOP_ALPHA,
    BLENDOP_ATOP_ALPHA,
    BLENDOP_MULTIPLY_ALPHA,
    BLENDOP_MULTIPLY_ALPHA,
};

uint32_t BlitModeOp(uint32_t uMode, uint32_t uAlpha)
{
    // Drops the other bits of a blit operation and keeps the index inside the eight-entry tables.
    uMode &= BLENDMODE_MASK;
    // Must come before the alpha test, or a copy at alpha 0 would turn into keep.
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
// 255 - alpha of each pixel, in both 16-bit halves of its lane.
static inline __m128i InverseAlphas(__m128i vSrc)
{
    // For a value of 0..255, flipping the low eight bits equals subtracting it from 255: 0x80
    // becomes 0x7F.
    const __m128i vInv = _mm_xor_si128(_mm_srli_epi32(vSrc, 24), _mm_set1_epi32(0xFF));
    // Each pixel's channels are multiplied in 16-bit lanes, so the factor is needed in both
    // halves: 0x7F becomes 0x007F007F.
    return _mm_or_si128(vInv, _mm_slli_epi32(vInv, 16));
}
#endif

void OverFillRowVector(argb* pDst, int32_t n, argb cColour)
{
#if defined(__SSE2__)
    if (cColour == ARGB_ZERO)
        return;
    int32_t i = 0;
    // The loop below uses aligned loads and stores, which fault on other addresses. At most three
    // pixels are done here: from an address ending in 4, those at 4, 8 and C.
    while (i < n && (reinterpret_cast<uintptr_t>(pDst + i) & 15) != 0) {
        pDst[i] = OpOver(cColour, pDst[i], ALPHA_OPAQUE);
        ++i;
    }
    const __m128i vSrc = _mm_set1_epi32(static_cast<int>(cColour));
    const __m128i vInv = _mm_set1_epi16(static_cast<short>(255 - AlphaOf(cColour)));
    // Four vectors a step. The bytewise add wraps within each channel just as AddBytes does, which
    // keeps the result equal to the plain path.
    for (; i + 16 <= n; i += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(pDst + i);
        const __m128i v0 = _mm_load_si128(p), v1 = _mm_load_si128(p + 1);
        const __m128i v2 = _mm_load_si128(p + 2), v3 = _mm_load_si128(p + 3);
        _mm_store_si128(p, _mm_add_epi8(vSrc, MulPixels(v0, vInv)));
        _mm_store_si128(p + 1, _mm_add_epi8(vSrc, MulPixels(v1, vInv)));
        _mm_store_si128(p + 2, _mm_add_epi8(vSrc, MulPixels(v2, vInv)));
        _mm_store_si128(p + 3, _mm_add_epi8(vSrc, MulPixels(v3, vInv)));
    }
    // Up to 15 pixels remain.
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
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Source and destination may be aligned differently, so neither is assumed to be on a
        // 16-byte boundary.
        const __m128i vSrc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i));
        __m128i* p = reinterpret_cast<__m128i*>(pDst + i);
        // Opaque and zero groups, common in images, need no arithmetic.
        const int iOpaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(vSrc, vAlphaMask), vAlphaMask));
        // The mask has four bits for each pixel, so 0xFFFF means that all four alphas are 255 and
        // the source simply replaces the group.
        if (iOpaque == 0xFFFF) {
            _mm_storeu_si128(p, vSrc);
            continue;
        }
        // A group with an opaque pixel can't be all zero, so the second comparison is made only
        // when no pixel was opaque.
        if (iOpaque == 0 && _mm_movemask_epi8(_mm_cmpeq_epi32(vSrc, vZero)) == 0xFFFF)
            continue;
        const __m128i vDst = _mm_loadu_si128(p);
        _mm_storeu_si128(p, _mm_add_epi8(vSrc, MulPixels(vDst, InverseAlphas(vSrc))));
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

// ---- source-over through coverage cells

constexpr int64_t COVERAGE_CELLS_PER_WORD = 8;
constexpr uint32_t COVERAGE_CELL_BITS = 4, COVERAGE_CELL_MASK = 0xF;
constexpr uint32_t COUNT_VALUE_MASK = 7;
// Clears the top bit of every cell, so that a cell of 0xC counts as 4 and one of 0x8 as empty.
constexpr uint32_t COUNT_VALUE_WORD = 0x77777777u;
constexpr uint32_t COUNT_FULL_WORD = 0x44444444u; // a fully covered pixel counts 4
constexpr uint32_t SUB_PIXEL_FULL_WORD = 0xFFFFFFFFu;

void coverageover::Fill(argb cColour, const uint32_t* puAlphaByCell)
{
    for (uint32_t v = 0; v < CELL_VALUE_COUNT; ++v) {
        acScaled[v] = MulWord(cColour, puAlphaByCell[v]);
        auInv[v] = 255 - AlphaOf(acScaled[v]);
    }
    // Coverage 0 keeps the pixel whatever its alpha: the vector path blends
    // the empty cells of a group with nothing.
    for (uint32_t v = 0; v < CELL_VALUE_COUNT; ++v)
        if (puAlphaByCell[v] == 0) {
            acScaled[v] = ARGB_ZERO;
            auInv[v] = 255;
        }
    // The inverse repeated in both 16-bit halves: 127 * 0x10001 is 0x007F007F.
    uint32_t auInvBoth[CELL_VALUE_COUNT];
    for (uint32_t v = 0; v < CELL_VALUE_COUNT; ++v)
        auInvBoth[v] = auInv[v] * 0x10001u;
#if defined(__SSE2__)
    // Sixteen pairs with one high cell a step, four at a time.
    for (uint32_t uHigh = 0; uHigh < CELL_VALUE_COUNT; ++uHigh) {
        const __m128i vScaledHigh = _mm_set1_epi32(static_cast<int>(acScaled[uHigh]));
        const __m128i vInvHigh = _mm_set1_epi32(static_cast<int>(auInvBoth[uHigh]));
        // The pair index is a byte with the first cell in its low nibble, so one high cell owns 16
        // consecutive entries. Entry 0x2A holds cell value 10 followed by cell value 2.
        __m128i* pv = reinterpret_cast<__m128i*>(aauPair[uHigh * CELL_VALUE_COUNT]);
        for (uint32_t uLow = 0; uLow < CELL_VALUE_COUNT; uLow += 4, pv += 4) {
            const __m128i vScaled = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&acScaled[uLow]));
            const __m128i vInv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&auInvBoth[uLow]));
            // Interleaving puts the shared high cell behind each low one: low values a and b with
            // high h give a, h, b, h. The 64-bit unpacks below then join each scaled pair with its
            // inverses, the same layout as the scalar loop writes.
            const __m128i vScaled01 = _mm_unpacklo_epi32(vScaled, vScaledHigh);
            const __m128i vInv01 = _mm_unpacklo_epi32(vInv, vInvHigh);
            const __m128i vScaled23 = _mm_unpackhi_epi32(vScaled, vScaledHigh);
            const __m128i vInv23 = _mm_unpackhi_epi32(vInv, vInvHigh);
            _mm_store_si128(pv, _mm_unpacklo_epi64(vScaled01, vInv01));
            _mm_store_si128(pv + 1, _mm_unpackhi_epi64(vScaled01, vInv01));
            _mm_store_si128(pv + 2, _mm_unpacklo_epi64(vScaled23, vInv23));
            _mm_store_si128(pv + 3, _mm_unpackhi_epi64(vScaled23, vInv23));
        }
    }
#else
    for (uint32_t u = 0; u < CELL_PAIR_COUNT; ++u) {
        const uint32_t uLow = u & COVERAGE_CELL_MASK, uHigh = u >> COVERAGE_CELL_BITS;
        aauPair[u][0] = acScaled[uLow];
        aauPair[u][1] = acScaled[uHigh];
        aauPair[u][2] = auInvBoth[uLow];
        aauPair[u][3] = auInvBoth[uHigh];
    }
#endif
}

void coverageover::Set(argb cColour, const uint32_t* puAlpha)
{
    uint32_t auByCell[CELL_VALUE_COUNT];
    // Values 8 to 15 repeat 0 to 7, since the top bit doesn't count. Count 0 gets alpha 0 whatever
    // puAlpha[0] holds, so an empty cell keeps its pixel.
    for (uint32_t v = 0; v < CELL_VALUE_COUNT; ++v)
        auByCell[v] = v & COUNT_VALUE_MASK ? puAlpha[v & COUNT_VALUE_MASK] : 0;
    uValueMask = COUNT_VALUE_WORD;
    uFullWord = COUNT_FULL_WORD;
    Fill(cColour, auByCell);
}

void coverageover::SetSubPixels(argb cColour, const uint32_t* puAlpha)
{
    uint32_t auByCell[CELL_VALUE_COUNT];
    // Only the number of set sub-pixels matters, not their place: cells 0x3, 0x5 and 0xC all take
    // puAlpha[2].
    for (uint32_t v = 0; v < CELL_VALUE_COUNT; ++v)
        auByCell[v] = puAlpha[__builtin_popcount(v)];
    // All four bits of a cell count here, and a full cell is 0xF rather than 4.
    uValueMask = SUB_PIXEL_FULL_WORD;
    uFullWord = SUB_PIXEL_FULL_WORD;
    Fill(cColour, auByCell);
}

// One cell: the zero colour keeps the pixel (scaled 0, inverse 255), as does
// coverage 0.
static inline void OverCoverageCell(argb* p, uint32_t v, const coverageover& Over)
{
    if (Over.acScaled[v] != ARGB_ZERO)
        *p = AddBytes(MulWord(*p, Over.auInv[v]), Over.acScaled[v]);
}

void OverCoverageRowPlain(argb* pDst, int32_t n, const uint32_t* puCells, int64_t iFirst, const coverageover& Over)
{
    int32_t i = 0;
    while (i < n) {
        // iFirst counts cells, not words, and must not be negative, because the division and
        // remainder below round towards zero.
        const int64_t iCell = iFirst + i;
        const uint32_t uWord = puCells[iCell / COVERAGE_CELLS_PER_WORD] & Over.uValueMask;
        const int32_t iInWord = static_cast<int32_t>(iCell % COVERAGE_CELLS_PER_WORD);
        // One pass stays within one word. Example: with iFirst 5 and n 20 the first pass starts at
        // cell 5 of its word and ends at i = 3; the next starts on a word boundary.
        const int32_t iEnd =
            n - i < COVERAGE_CELLS_PER_WORD - iInWord ? n : i + static_cast<int32_t>(COVERAGE_CELLS_PER_WORD) - iInWord;
        // The shift removes cells before the run. Cells after its end may still be set in the
        // word; then the loop below runs, but stops at iEnd.
        if (uWord >> (iInWord * COVERAGE_CELL_BITS) == 0) {
            i = iEnd; // text is mostly empty cells
            continue;
        }
        for (uint32_t uCells = uWord >> (iInWord * COVERAGE_CELL_BITS); i < iEnd; ++i, uCells >>= COVERAGE_CELL_BITS)
            OverCoverageCell(pDst + i, uCells & COVERAGE_CELL_MASK, Over);
    }
}

#if defined(__SSE2__)
// Four cells (16 bits, the first lowest) of a word.
static inline void OverCoverageGroup(argb* pDst, uint32_t uCells, const coverageover& Over)
{
    constexpr uint32_t PAIR_MASK = 0xFF;
    // A byte looks up two cells at once. For cells 0x4321, entry 0x21 gives the first two pixels
    // and 0x43 the last two. Bits above the low 16 are masked away, so Blend can pass a whole word
    // for its lower half.
    const __m128i vLow = _mm_load_si128(reinterpret_cast<const __m128i*>(Over.aauPair[uCells & PAIR_MASK]));
    const __m128i vHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(Over.aauPair[uCells >> 8 & PAIR_MASK]));
    // Each entry has scaled colours in its low half and inverses in its high half; joining low
    // with low and high with high gives four of each in pixel order.
    const __m128i vScaled = _mm_unpacklo_epi64(vLow, vHigh);
    __m128i* p = reinterpret_cast<__m128i*>(pDst);
    _mm_storeu_si128(p, _mm_add_epi8(MulPixels(_mm_loadu_si128(p), _mm_unpackhi_epi64(vLow, vHigh)), vScaled));
}

// Eight cells of a word (its bits that count): empty ones are skipped,
// full ones that give an opaque colour stored.
struct coverageword {
    // One cell of the full word, 4 or 15, picks the table entry for full coverage. If its inverse
    // alpha is 0 the destination adds nothing, so full words can be stored without reading pixels.
    // Over is held by reference and must outlive this object.
    explicit coverageword(const coverageover& Over)
        : Over(Over), uFullWord(Over.uFullWord), bFullStores(Over.auInv[Over.uFullWord & COVERAGE_CELL_MASK] == 0),
          vFull(_mm_set1_epi32(static_cast<int>(Over.acScaled[Over.uFullWord & COVERAGE_CELL_MASK])))
    {}
    void Blend(argb* pDst, uint32_t uWord) const
    {
        if (uWord == 0)
            return;
        if (uWord == uFullWord && bFullStores) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst), vFull);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + 4), vFull);
            return;
        }
        // Each half is tested by itself, as glyph edges often leave one empty. Empty cells within
        // a mixed half carry scaled 0 and inverse 255, which writes the same pixel back.
        if ((uWord & 0xFFFFu) != 0)
            OverCoverageGroup(pDst, uWord, Over);
        if ((uWord >> 16) != 0)
            OverCoverageGroup(pDst + 4, uWord >> 16, Over);
    }

    const coverageover& Over;
    const uint32_t uFullWord; // kept here: the stores to pixels might alias Over
    const bool bFullStores;
    const __m128i vFull;
};
#endif

void OverCoverageRowVector(argb* pDst, int32_t n, const uint32_t* puCells, int64_t iFirst, const coverageover& Over)
{
#if defined(__SSE2__)
    constexpr int32_t CELLS = static_cast<int32_t>(COVERAGE_CELLS_PER_WORD);
    constexpr int32_t BLOCK_WORDS = 4;
    constexpr int32_t BLOCK_CELLS = BLOCK_WORDS * CELLS;
    // Cells one by one up to a word's start.
    const int32_t iLead = static_cast<int32_t>((CELLS - (iFirst & (CELLS - 1))) & (CELLS - 1));
    // The lead is the distance to the next word boundary: 3 for iFirst 13, and 0 for 16, thanks to
    // the outer mask. A row shorter than that is finished by the plain call, and the loops below
    // do nothing.
    const int32_t iHead = n < iLead ? n : iLead;
    OverCoverageRowPlain(pDst, iHead, puCells, iFirst, Over);
    int32_t i = iHead;
    // Points at a whole word unless the row has already ended in the head, in which case it is
    // never read.
    const uint32_t* puWord = puCells + (iFirst + i) / CELLS;
    const uint32_t uValueMask = Over.uValueMask;
    const coverageword Word(Over);
    // Blocks of four empty words (rows above and below the ink, spaces) are
    // passed over with one test.
    const __m128i vValueMask = _mm_set1_epi32(static_cast<int>(uValueMask));
    // Runs only while 32 cells remain, so the load of four words doesn't reach past the cells of
    // this row.
    for (; i + BLOCK_CELLS <= n; i += BLOCK_CELLS, puWord += BLOCK_WORDS) {
        const __m128i vWords = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(puWord)), vValueMask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(vWords, _mm_setzero_si128())) == 0xFFFF)
            continue;
        for (int32_t w = 0; w < BLOCK_WORDS; ++w)
            Word.Blend(pDst + i + w * CELLS, puWord[w] & uValueMask);
    }
    for (; i + CELLS <= n; i += CELLS, ++puWord)
        Word.Blend(pDst + i, *puWord & uValueMask);
    // Fewer than eight cells remain, starting on a word boundary.
    OverCoverageRowPlain(pDst + i, n - i, puCells, iFirst + i, Over);
#else
    OverCoverageRowPlain(pDst, n, puCells, iFirst, Over);
#endif
}

// ---- spans

// Rows shorter than this are not worth aligning for the vector path.
constexpr int32_t VECTOR_MIN_RUN = 32;

// Row of one colour: long rows with the processor's string store where it
// has a fast one (as quick as memset, which has no 32-bit pattern), else
// the C library's 32-bit fill; short ones eight pixels a step. Sanitizer
// builds take the plain loop, which they can watch.
#if defined(__SANITIZE_ADDRESS__)
#define GFX_PLAIN_FILL 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GFX_PLAIN_FILL 1
#endif
#endif
static_assert(sizeof(wchar_t) == sizeof(argb), "wmemset fills 32-bit words");

static void FillRow(argb* pDst, int32_t n, argb cColour)
{
#if !defined(GFX_PLAIN_FILL)
    constexpr int32_t LONG_FILL_MIN_RUN = 64;
    if (n >= LONG_FILL_MIN_RUN) {
#if defined(__x86_64__) || defined(__i386__)
        // The instruction moves the pointer and counts down to zero, so both are in-out operands.
        // The memory clobber tells the compiler that pixels change behind its back. It fills
        // upward because the calling convention keeps the direction flag clear.
        size_t uCount = static_cast<size_t>(n);
        asm volatile("rep stosl" : "+D"(pDst), "+c"(uCount) : "a"(cColour) : "memory");
#else
        wmemset(reinterpret_cast<wchar_t*>(pDst), static_cast<wchar_t>(cColour), static_cast<size_t>(n));
#endif
        return;
    }
#endif
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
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

// With the operation as a template argument, the compiler can inline it into each loop instead of
// calling through a pointer for every pixel.
template <argb (*OP)(argb, argb, uint32_t)> static void BlendRowT(argb* pDst, int32_t n, argb cColour, uint32_t uK)
{
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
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
// Keep and copy have no entry because BlendSpan deals with both before it looks here; any other
// caller would have to do the same.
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

void BlendSpan(argb* pDst, int32_t n, argb cColour, uint32_t uOp, uint32_t uAlpha)
{
    // Rejects an empty run and an operation number beyond the table, so the lookup at the end
    // stays in range.
    if (n <= 0 || uOp == BLENDOP_KEEP || uOp >= BLENDOP_COUNT)
        return;
    if (uOp == BLENDOP_COPY) {
        FillRow(pDst, n, cColour);
        return;
    }
    if (uOp == BLENDOP_OVER) {
        if (cColour == ARGB_ZERO)
            return;
        if (AlphaOf(cColour) == ALPHA_OPAQUE)
            FillRow(pDst, n, cColour); // src + mul(0, dst) is src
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
    for (int32_t i = 0; i < n; ++i) {
        // Widened before multiplying, so a long column with a large stride can't overflow 32 bits.
        // A negative step walks upward.
        argb* p = pDst + static_cast<intptr_t>(i) * iStep;
        *p = pfnOp(cColour, *p, uAlpha);
    }
}

// ---- row blitters

// How far ahead the destination is prefetched, in pixels of the walk.
constexpr int32_t PREFETCH_AHEAD = 8;
// Rows up to this long have their successor prefetched whole.
constexpr int32_t PREFETCH_ROW_MAX = 512;
// Sixteen pixels for a 64-byte cache line; the prefetch loop in RowBlitOver touches each line once
// at this step.
constexpr int32_t PIXELS_PER_LINE = 64 / static_cast<int32_t>(sizeof(argb));
// Source rows walked together when the destination runs across its rows
// (quarter turns): their pixels land side by side in destination memory.
constexpr int32_t TILE_ROWS = 16;
constexpr int32_t TILE_COLS = 32;

template <argb (*OP)(argb, argb, uint32_t)>
static void RowBlitT(int32_t n, int32_t m, int32_t iRowAdj, int32_t iDstStep, int32_t iSrcStride, argb* pDst,
                     const argb* pSrc, uint32_t uK)
{
    if (n <= 0 || m <= 0)
        return;
    // Distance between the first pixels of successive destination rows. Upright with n 100 and an
    // adjustment of 924 it is 1024. For a quarter turn with step 1024 and an adjustment of -102401
    // it is -1, so each source row lands one pixel further left.
    const intptr_t iDstRow = static_cast<intptr_t>(iDstStep) * n + iRowAdj;
    if (iDstStep == 1 || iDstStep == -1) {
        for (int32_t j = 0; j < m; ++j) {
            argb* d = pDst + iDstRow * j;
            const argb* s = pSrc + static_cast<intptr_t>(iSrcStride) * j;
            if (iDstStep == 1) {
                for (int32_t i = 0; i < n; ++i) {
                    __builtin_prefetch(d + i + PREFETCH_AHEAD, 1);
                    d[i] = OP(s[i], d[i], uK);
                }
            } else {
                for (int32_t i = 0; i < n; ++i) {
                    // In a mirrored row pDst is the right end and the walk goes left, so the
                    // prefetch looks left too. A prefetch past the row's end doesn't fault.
                    __builtin_prefetch(d - i - PREFETCH_AHEAD, 1);
                    d[-i] = OP(s[i], d[-i], uK);
                }
            }
        }
        return;
    }
    // Every destination pixel is written once whatever the order, so a tile
    // of source rows is walked column by column.
    for (int32_t j0 = 0; j0 < m; j0 += TILE_ROWS) {
        // The last tile may have fewer than 16 rows. Walking in tiles changes the order of reads
        // and writes, so source and destination must not overlap on this path.
        const int32_t iRows = m - j0 < TILE_ROWS ? m - j0 : TILE_ROWS;
        argb* apDst[TILE_ROWS];
        const argb* apSrc[TILE_ROWS];
        for (int32_t r = 0; r < iRows; ++r) {
            apDst[r] = pDst + iDstRow * (j0 + r);
            apSrc[r] = pSrc + static_cast<intptr_t>(iSrcStride) * (j0 + r);
        }
        // Columns in blocks, so that the destination rows of a block stay
        // in the cache and its pages in the address translation buffer.
        for (int32_t i0 = 0; i0 < n; i0 += TILE_COLS) {
            const int32_t iEnd = n - i0 < TILE_COLS ? n : i0 + TILE_COLS;
            for (int32_t i = i0; i < iEnd; ++i) {
                const intptr_t iOff = static_cast<intptr_t>(iDstStep) * i;
                for (int32_t r = 0; r < iRows; ++r) {
                    // The inner loop steps through the source rows at one column, which in a
                    // quarter turn means neighbouring destination pixels.
                    argb* d = apDst[r] + iOff;
                    *d = OP(apSrc[r][i], *d, uK);
                }
            }
        }
    }
}

static void RowBlitCopy(int32_t n, int32_t m, int32_t iRowAdj, int32_t iDstStep, int32_t iSrcStride, argb* pDst,
                        const argb* pSrc, uint32_t uK)
{
    if (iDstStep == 1 && n > 0 && m > 0) {
        // memmove, and rows from the far end when the destination lies after
        // the source: a surface may scroll within itself.
        if (iRowAdj == 0 && iSrcStride == n) {
            // Without gaps on either side the whole block is one run, and memmove copes with any
            // overlap.
            memmove(pDst, pSrc, static_cast<size_t>(n) * static_cast<size_t>(m) * sizeof(argb));
            return;
        }
        const intptr_t iDstRow = static_cast<intptr_t>(n) + iRowAdj;
        const size_t uRowBytes = static_cast<size_t>(n) * sizeof(argb);
        // Scrolling down by one row puts destination row 0 on source row 1. Copying from the top
        // would overwrite that row before it was read, so the last row goes first.
        if (reinterpret_cast<uintptr_t>(pDst) > reinterpret_cast<uintptr_t>(pSrc)) {
            for (int32_t j = m; j-- > 0;)
                memmove(pDst + iDstRow * j, pSrc + static_cast<intptr_t>(iSrcStride) * j, uRowBytes);
            return;
        }
        for (int32_t j = 0; j < m; ++j)
            memmove(pDst + iDstRow * j, pSrc + static_cast<intptr_t>(iSrcStride) * j, uRowBytes);
        return;
    }
    // Mirrored and turned copies take the general path, which makes no provision for overlap.
    RowBlitT<OpCopy>(n, m, iRowAdj, iDstStep, iSrcStride, pDst, pSrc, uK);
}

static void RowBlitOver(int32_t n, int32_t m, int32_t iRowAdj, int32_t iDstStep, int32_t iSrcStride, argb* pDst,
                        const argb* pSrc, uint32_t uK)
{
    if (iDstStep == 1 && n > 0 && m > 0) {
        // Computed in 64 bits because the row function takes a 32-bit count; a larger block falls
        // through to the row loop.
        const int64_t iPixels = static_cast<int64_t>(n) * m;
        if (iRowAdj == 0 && iSrcStride == n && iPixels <= INT32_MAX) {
            OverBlitRowVector(pDst, pSrc, static_cast<int32_t>(iPixels));
            return;
        }
        const intptr_t iDstRow = static_cast<intptr_t>(n) + iRowAdj;
        for (int32_t j = 0; j < m; ++j) {
            argb* d = pDst + iDstRow * j;
            const argb* s = pSrc + static_cast<intptr_t>(iSrcStride) * j;
            // Short rows far apart (icons into the screen) are separate
            // streams to the memory: the next row is fetched during this one.
            if (j + 1 < m && n <= PREFETCH_ROW_MAX) {
                // Touches one pixel for each cache line of the next row, in both surfaces. The
                // last row has no successor, hence the test on j.
                for (int32_t i = 0; i < n; i += PIXELS_PER_LINE) {
                    __builtin_prefetch(d + iDstRow + i, 1);
                    __builtin_prefetch(s + iSrcStride + i, 0);
                }
            }
            OverBlitRowVector(d, s, n);
        }
        return;
    }
    RowBlitT<OpOver>(n, m, iRowAdj, iDstStep, iSrcStride, pDst, pSrc, uK);
}

// Indexed by blendop. Keep has no function, so a caller must test for it before calling through
// the table.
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
