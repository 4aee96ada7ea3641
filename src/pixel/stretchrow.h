// Bilinear stretching with exact integer arithmetic: where a destination
// position samples the source (the exact stretch fractions), and the
// samples of one destination row from two source rows, in a plain and a
// vector version that give the same pixels.
#pragma once

#include <cstdint>

#include "pixel/pixelmul.h"

// One stretched axis: sample position k of the destination maps to the
// source at k * num / den, taken as the exact quotient (the factor
// (S - 1) / (D - 1) without rounding it to a float first): integer part and
// the fraction times 255, truncated. The last destination pixel thus lands
// exactly on the last source pixel, on every processor alike.
struct stretchaxis {
    uint64_t uNum; // source length - 1
    uint64_t uDen; // destination length - 1; 0 when the factor is 0

    void At(int64_t k, int32_t& iIdx, uint32_t& uFrac) const
    {
        if (uDen == 0 || k <= 0) {
            iIdx = 0;
            uFrac = 0;
            return;
        }
        const uint64_t uPos = uNum * static_cast<uint64_t>(k);
        iIdx = static_cast<int32_t>(uPos / uDen);
        uFrac = static_cast<uint32_t>((uPos % uDen) * 255 / uDen);
    }
};

// One destination row of a bilinear stretch: the two source rows (pNext ==
// pRow when the lower row weighs nothing), the vertical weight ty, and per
// destination pixel its source column and horizontal weight, the latter also
// spread over the channels with its complement (StretchWeightLanes), once
// for all the rows that share the columns. Sample i is
// lerp(col(ix + 1), col(ix), tx) with col(x) = lerp(next[x], row[x], ty) and
// lerp(a, b, t) = mul(t, a) + mul(255 - t, b) on every channel; a column
// beyond iSrcW - 1 is never read (its weight is 0 there).
struct stretchrow {
    const argb* pRow;
    const argb* pNext;
    uint32_t uTy;
    const int32_t* piIx; // non-decreasing
    const uint8_t* pbyTx;
    const uint16_t* puTxLanes; // STRETCH_WEIGHT_LANES per pixel, from an even pixel on
    int32_t iCols;
    int32_t iSrcW;
};
constexpr int32_t STRETCH_ROW_MAX = 256; // iCols at most this
constexpr int32_t STRETCH_LANES = 4;     // channels of a pixel
constexpr int32_t STRETCH_WEIGHT_LANES = 2 * STRETCH_LANES;
// The iCols weights t into puLanes, pixels 2k and 2k + 1 together: t of
// each repeated once a channel, then 255 - t of each; room for iCols
// rounded up to even.
void StretchWeightLanes(const uint8_t* pbyTx, int32_t iCols, uint16_t* puLanes);
// Plain and vector versions (SSE2 where the compiler has it); same samples.
void StretchSamplesPlain(const stretchrow& Row, argb* pOut);
void StretchSamplesVector(const stretchrow& Row, argb* pOut);
