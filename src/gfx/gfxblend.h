// Pixels, blend modes and the per-pixel blend operations with their exact
// integer arithmetic, the tables that map modes to operations, and the row
// blitters and span fillers that apply an operation to runs of pixels.
#pragma once

#include <cstdint>

#include "pixel/pixelmul.h"
#include "pixel/stretchrow.h"

// Fully transparent black: drawing it with the "over" family changes nothing.
constexpr argb ARGB_ZERO = 0x00000000u;

// What callers pass with a colour, and the low 3 bits of a blit operation.
enum blendmode : uint32_t {
    BLENDMODE_COPY = 0,
    BLENDMODE_OVER = 1,
    BLENDMODE_OVER_OPAQUE = 2,
    BLENDMODE_ATOP = 3,
    BLENDMODE_IN = 4,
    BLENDMODE_MULTIPLY = 5,
    BLENDMODE_NONE_6 = 6,
    BLENDMODE_NONE_7 = 7,
    BLENDMODE_COUNT = 8
};
constexpr uint32_t BLENDMODE_MASK = 7;

// The eleven per-pixel operations, by their index in the operation table.
enum blendop : uint32_t {
    BLENDOP_KEEP = 0,
    BLENDOP_COPY = 1,
    BLENDOP_OVER = 2,
    BLENDOP_OVER_ALPHA = 3,
    BLENDOP_OVER_OPAQUE = 4,
    BLENDOP_OVER_ALPHA_OPAQUE = 5,
    BLENDOP_ATOP = 6,
    BLENDOP_ATOP_ALPHA = 7,
    BLENDOP_IN = 8,
    BLENDOP_MULTIPLY = 9,
    BLENDOP_MULTIPLY_ALPHA = 10,
    BLENDOP_COUNT = 11
};

constexpr uint32_t ALPHA_OPAQUE = 255;

// op(src, dst, k): the new destination pixel. k is an alpha 0..255 (ignored
// by the operations without alpha).
typedef argb (*blendfn)(argb cSrc, argb cDst, uint32_t uAlpha);
extern const blendfn g_apfnBlendOp[BLENDOP_COUNT];

inline argb BlendPixelOp(uint32_t uOp, argb cSrc, argb cDst, uint32_t uAlpha)
{
    return g_apfnBlendOp[uOp](cSrc, cDst, uAlpha);
}

// Mode (low 3 bits) to operation: colour setters and blits at alpha 255.
extern const uint8_t g_auModeOp[BLENDMODE_COUNT];
// Mode to operation for blits whose alpha is 1..254.
extern const uint8_t g_auModeOpAlpha[BLENDMODE_COUNT];
// Operation to the operation used with a coverage value as alpha.
extern const uint8_t g_auCoverageOp[BLENDOP_COUNT];

inline uint32_t ModeOp(uint32_t uMode)
{
    return g_auModeOp[uMode & BLENDMODE_MASK];
}
// The operation of a blit in the given mode at the given alpha: mode 0
// copies whatever the alpha; otherwise alpha 0 keeps, 255 uses the mode
// table, 1..254 the mode table with alpha. Alphas above 255 count as 255.
uint32_t BlitModeOp(uint32_t uMode, uint32_t uAlpha);
inline uint32_t CoverageOp(uint32_t uOp)
{
    return g_auCoverageOp[uOp];
}

// Applies an operation to m rows of n pixels. The source advances one pixel
// per pixel and iSrcStride per row; the destination advances iDstStep per
// pixel (+1, -1, +stride, -stride) and iDstStep * n + iRowAdj per row.
typedef void (*rowblitter)(int32_t n, int32_t m, int32_t iRowAdj, int32_t iDstStep, int32_t iSrcStride, argb* pDst,
                           const argb* pSrc, uint32_t uAlpha);
// Indexed by operation; entry 0 (keep) is null.
extern const rowblitter g_apfnRowBlit[BLENDOP_COUNT];

// Blends one colour into n consecutive pixels with an operation and alpha.
// Copy and over are unrolled; over of long rows uses the vector path.
void BlendSpan(argb* pDst, int32_t n, argb cColour, uint32_t uOp, uint32_t uAlpha);
// Blends one colour into n pixels uStep apart (columns).
void BlendColumn(argb* pDst, int32_t n, int32_t iStep, argb cColour, uint32_t uOp, uint32_t uAlpha);

// Source-over of one colour into a row: the plain per-pixel path and the
// vector path (SSE2 where the compiler has it, else the plain path). Both
// give the same pixels; BlendSpan picks the vector one for long rows.
void OverFillRowPlain(argb* pDst, int32_t n, argb cColour);
void OverFillRowVector(argb* pDst, int32_t n, argb cColour);
// Source-over of a contiguous source row into a contiguous destination row
// (upright blits), plain and vector; same pixels.
void OverBlitRowPlain(argb* pDst, const argb* pSrc, int32_t n);
void OverBlitRowVector(argb* pDst, const argb* pSrc, int32_t n);
// True when the vector paths really uses vector instructions here.
bool HasVectorOverFill();

// Source-over of one colour through a row of 4-bit cells (eight a word, the
// first in the lowest nibble) that hold either a coverage count (the low 3
// bits count) or a text mask's four sub-pixel bits before its reduction
// (their number counts): a cell blends as the over-with-alpha operation at
// the alpha its count gives. Words of zero cells are skipped whole. The
// same pixels as the per-pixel operation, in the plain version and the
// vector one (SSE2 where the compiler has it, four cells a step).
struct coverageover {
    static constexpr uint32_t CELL_VALUE_COUNT = 16;
    static constexpr uint32_t CELL_PAIR_COUNT = 256;

    argb acScaled[CELL_VALUE_COUNT];  // by cell: the colour times its alpha
    uint32_t auInv[CELL_VALUE_COUNT]; // 255 - the alpha of that
    // By two cells (a byte): their scaled colours, then their inverse alphas
    // in both 16-bit halves, as the vector path takes them.
    alignas(16) uint32_t aauPair[CELL_PAIR_COUNT][4];
    uint32_t uValueMask = 0; // the bits of a word that count
    uint32_t uFullWord = 0;  // eight fully covered cells
    // Cells that count in their low 3 bits; puAlpha by count 0..7.
    void Set(argb cColour, const uint32_t* puAlpha);
    // Cells of sub-pixel bits; puAlpha by count 0..4.
    void SetSubPixels(argb cColour, const uint32_t* puAlpha);

private:
    void Fill(argb cColour, const uint32_t* puAlphaByCell);
};
// n pixels from pDst; cell uFirst of puCells goes to pDst[0].
void OverCoverageRowPlain(argb* pDst, int32_t n, const uint32_t* puCells, int64_t iFirst, const coverageover& Over);
void OverCoverageRowVector(argb* pDst, int32_t n, const uint32_t* puCells, int64_t iFirst, const coverageover& Over);
