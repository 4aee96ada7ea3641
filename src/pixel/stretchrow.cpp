#include "pixel/stretchrow.h"

static inline argb LerpPixel(argb a, argb b, uint32_t t)
{
    // The two weights add up to 255: no channel carries into the next.
    return MulPixel(a, t) + MulPixel(b, 255 - t);
}

void StretchSamplesPlain(const stretchrow& Row, argb* pOut)
{
    int32_t iColIdx = -2;
    argb cCol0 = 0, cCol1 = 0;
    for (int32_t i = 0; i < Row.iCols; ++i) {
        const int32_t ix = Row.piIx[i];
        // The vertical mix of a column is kept while the column stays.
        if (ix != iColIdx) {
            cCol0 = ix == iColIdx + 1 ? cCol1 : LerpPixel(Row.pNext[ix], Row.pRow[ix], Row.uTy);
            cCol1 = ix + 1 < Row.iSrcW ? LerpPixel(Row.pNext[ix + 1], Row.pRow[ix + 1], Row.uTy) : cCol0;
            iColIdx = ix;
        }
        pOut[i] = LerpPixel(cCol1, cCol0, Row.pbyTx[i]);
    }
}

// Where pixel i's weight lanes start; its complement's follow two pixels' worth later.
static inline int32_t WeightAt(int32_t i)
{
    return (i / 2) * 2 * STRETCH_WEIGHT_LANES + (i % 2) * STRETCH_LANES;
}

void StretchWeightLanes(const uint8_t* pbyTx, int32_t iCols, uint16_t* puLanes)
{
    // an odd count is padded with a weight of 0
    for (int32_t i = 0; i < iCols + iCols % 2; ++i) {
        const uint16_t uTx = i < iCols ? pbyTx[i] : 0;
        for (int32_t c = 0; c < STRETCH_LANES; ++c) {
            puLanes[WeightAt(i) + c] = uTx;
            puLanes[WeightAt(i) + 2 * STRETCH_LANES + c] = static_cast<uint16_t>(255 - uTx);
        }
    }
}

// Source columns a row mixes vertically all at once, when they are not
// many more than its samples; a stronger reduction mixes only the pairs its
// samples read.
constexpr int32_t STRETCH_SPAN_MAX = 2 * STRETCH_ROW_MAX + 4;

#if defined(__SSE2__)
namespace {

// From here on every channel has a 16-bit lane, from the load to the final
// pack. lerp(a, b, t) as defined, each weight ready in its own register: no
// operand outlives its product, so none is copied first.
inline __m128i LerpLanes(__m128i vA, __m128i vB, __m128i vT, __m128i vTInv)
{
    return _mm_add_epi16(MulLanes(vA, vT), MulLanes(vB, vTInv));
}

// Two samples from their left columns (vCol0: sample a's, then b's) and
// right columns (vCol1), with their weight lanes at puTx.
inline __m128i Lerp2(__m128i vCol0, __m128i vCol1, const uint16_t* puTx)
{
    const __m128i* pv = reinterpret_cast<const __m128i*>(puTx);
    return LerpLanes(vCol1, vCol0, _mm_loadu_si128(pv), _mm_loadu_si128(pv + 1));
}

inline __m128i Load2(const argb* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The column pairs of samples a and b, ix and ix + 1, as four pixels
// a0 b0 a1 b1.
inline __m128i Pairs(const argb* p, int32_t ixA, int32_t ixB)
{
    return _mm_unpacklo_epi32(Load2(p + ixA), Load2(p + ixB));
}

inline void Store4(argb* pOut, __m128i v01, __m128i v23)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), _mm_packus_epi16(v01, v23));
}

// The loops below read the row's fields into locals: a store through pOut
// could otherwise alias them and have them read again every pass.

// Samples of a row that needs no vertical mix.
void SamplesOneRow(const stretchrow& Row, int32_t iEnd, argb* pOut)
{
    const __m128i vZero = _mm_setzero_si128();
    const argb* pRow = Row.pRow;
    const int32_t* pi = Row.piIx;
    const uint16_t* puTx = Row.puTxLanes;
    for (int32_t i = 0; i + 4 <= iEnd; i += 4, pi += 4, puTx += 4 * STRETCH_WEIGHT_LANES) {
        const __m128i v01 = Pairs(pRow, pi[0], pi[1]);
        const __m128i v23 = Pairs(pRow, pi[2], pi[3]);
        Store4(pOut + i, Lerp2(_mm_unpacklo_epi8(v01, vZero), _mm_unpackhi_epi8(v01, vZero), puTx),
               Lerp2(_mm_unpacklo_epi8(v23, vZero), _mm_unpackhi_epi8(v23, vZero), puTx + 2 * STRETCH_WEIGHT_LANES));
    }
}

// The columns of a pair of samples mixed vertically where they are read.
inline __m128i MixedPairs(const argb* pRow, const argb* pNext, int32_t ixA, int32_t ixB, __m128i vTy, __m128i vTyInv,
                          __m128i& vCol1)
{
    const __m128i vZero = _mm_setzero_si128();
    const __m128i vRow = Pairs(pRow, ixA, ixB);
    const __m128i vNext = Pairs(pNext, ixA, ixB);
    vCol1 = LerpLanes(_mm_unpackhi_epi8(vNext, vZero), _mm_unpackhi_epi8(vRow, vZero), vTy, vTyInv);
    return LerpLanes(_mm_unpacklo_epi8(vNext, vZero), _mm_unpacklo_epi8(vRow, vZero), vTy, vTyInv);
}

void SamplesMixedPairs(const stretchrow& Row, int32_t iEnd, argb* pOut)
{
    const __m128i vTy = _mm_set1_epi16(static_cast<short>(Row.uTy));
    const __m128i vTyInv = _mm_set1_epi16(static_cast<short>(255 - Row.uTy));
    const argb* pRow = Row.pRow;
    const argb* pNext = Row.pNext;
    const int32_t* pi = Row.piIx;
    const uint16_t* puTx = Row.puTxLanes;
    for (int32_t i = 0; i + 4 <= iEnd; i += 4, pi += 4, puTx += 4 * STRETCH_WEIGHT_LANES) {
        __m128i v1A, v1B;
        const __m128i v0A = MixedPairs(pRow, pNext, pi[0], pi[1], vTy, vTyInv, v1A);
        const __m128i v0B = MixedPairs(pRow, pNext, pi[2], pi[3], vTy, vTyInv, v1B);
        Store4(pOut + i, Lerp2(v0A, v1A, puTx), Lerp2(v0B, v1B, puTx + 2 * STRETCH_WEIGHT_LANES));
    }
}

// The span of columns from iX0 mixed vertically once, a channel a lane.
void MixSpan(const stretchrow& Row, int32_t iX0, int32_t iSpan, uint16_t* puCols)
{
    const __m128i vZero = _mm_setzero_si128();
    const __m128i vTy = _mm_set1_epi16(static_cast<short>(Row.uTy));
    const __m128i vTyInv = _mm_set1_epi16(static_cast<short>(255 - Row.uTy));
    const argb* pRow = Row.pRow + iX0;
    const argb* pNext = Row.pNext + iX0;
    __m128i* pv = reinterpret_cast<__m128i*>(puCols);
    int32_t x = 0;
    for (; x + 4 <= iSpan; x += 4, pv += 2) {
        const __m128i vRow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRow + x));
        const __m128i vNext = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pNext + x));
        _mm_storeu_si128(pv, LerpLanes(_mm_unpacklo_epi8(vNext, vZero), _mm_unpacklo_epi8(vRow, vZero), vTy, vTyInv));
        _mm_storeu_si128(pv + 1,
                         LerpLanes(_mm_unpackhi_epi8(vNext, vZero), _mm_unpackhi_epi8(vRow, vZero), vTy, vTyInv));
    }
    for (; x < iSpan; x += 2, ++pv) {
        // the last one or two columns; a lone one mixes with itself
        const int32_t iPast = x + 1 < iSpan ? 1 : 0;
        const __m128i vRow = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(pRow[x])),
                                                _mm_cvtsi32_si128(static_cast<int>(pRow[x + iPast])));
        const __m128i vNext = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(pNext[x])),
                                                 _mm_cvtsi32_si128(static_cast<int>(pNext[x + iPast])));
        _mm_storeu_si128(pv, LerpLanes(_mm_unpacklo_epi8(vNext, vZero), _mm_unpacklo_epi8(vRow, vZero), vTy, vTyInv));
    }
}

void SamplesMixedSpan(const stretchrow& Row, int32_t iEnd, int32_t iX0, const uint16_t* puCols, argb* pOut)
{
    // Addressed by source column: the span's start lies iX0 columns in.
    const uintptr_t uCols = reinterpret_cast<uintptr_t>(puCols) - static_cast<uintptr_t>(iX0) * STRETCH_LANES * 2;
    const int32_t* pi = Row.piIx;
    const uint16_t* puTx = Row.puTxLanes;
    for (int32_t i = 0; i + 4 <= iEnd; i += 4, pi += 4, puTx += 4 * STRETCH_WEIGHT_LANES) {
        __m128i av[4];
        for (int32_t k = 0; k < 4; ++k)
            av[k] = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(uCols + static_cast<uintptr_t>(pi[k]) * STRETCH_LANES * 2));
        Store4(
            pOut + i, Lerp2(_mm_unpacklo_epi64(av[0], av[1]), _mm_unpackhi_epi64(av[0], av[1]), puTx),
            Lerp2(_mm_unpacklo_epi64(av[2], av[3]), _mm_unpackhi_epi64(av[2], av[3]), puTx + 2 * STRETCH_WEIGHT_LANES));
    }
}

// The paired samples after the last four, two at a time (a lone last one
// computed twice, its partner's weights being the padding's), then those on
// the last source column: its mix lerped with itself, as defined.
void SamplesTail(const stretchrow& Row, int32_t iFrom, int32_t iPaired, argb* pOut)
{
    const __m128i vTy = _mm_set1_epi16(static_cast<short>(Row.uTy));
    const __m128i vTyInv = _mm_set1_epi16(static_cast<short>(255 - Row.uTy));
    for (int32_t i = iFrom; i < iPaired; i += 2) {
        const int32_t ixA = Row.piIx[i];
        const int32_t ixB = i + 1 < iPaired ? Row.piIx[i + 1] : ixA;
        __m128i v1;
        const __m128i v0 = MixedPairs(Row.pRow, Row.pNext, ixA, ixB, vTy, vTyInv, v1);
        const __m128i vOut = _mm_packus_epi16(Lerp2(v0, v1, Row.puTxLanes + i * STRETCH_WEIGHT_LANES), v0);
        if (i + 1 < iPaired)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pOut + i), vOut);
        else
            pOut[i] = static_cast<argb>(_mm_cvtsi128_si32(vOut));
    }
    if (iPaired >= Row.iCols)
        return;
    const int32_t ix = Row.piIx[iPaired];
    const argb cCol = LerpPixel(Row.pNext[ix], Row.pRow[ix], Row.uTy);
    for (int32_t i = iPaired; i < Row.iCols; ++i)
        pOut[i] = LerpPixel(cCol, cCol, Row.pbyTx[i]);
}

} // namespace
#endif

void StretchSamplesVector(const stretchrow& Row, argb* pOut)
{
#if defined(__SSE2__)
    if (Row.iCols <= 0)
        return;
    // Samples whose right column exists go four at a time; the rest (the
    // last source column, weight 0 on its missing neighbour, and what is
    // left of four) after them.
    int32_t iPaired = Row.iCols;
    while (iPaired > 0 && Row.piIx[iPaired - 1] + 1 >= Row.iSrcW)
        --iPaired;
    const int32_t iVector = iPaired & ~3;
    if (iVector > 0) {
        const int32_t iX0 = Row.piIx[0];
        const int32_t iSpan = Row.piIx[iVector - 1] + 2 - iX0;
        // Mixing the whole span costs about seven operations a column and
        // nine a sample to gather; mixing where read about twenty a sample.
        if (Row.uTy == 0) {
            SamplesOneRow(Row, iVector, pOut);
        } else if (iSpan <= STRETCH_SPAN_MAX && 3 * iSpan <= 5 * iVector) {
            alignas(16) uint16_t auCols[(STRETCH_SPAN_MAX + 1) * STRETCH_LANES];
            MixSpan(Row, iX0, iSpan, auCols);
            SamplesMixedSpan(Row, iVector, iX0, auCols, pOut);
        } else {
            SamplesMixedPairs(Row, iVector, pOut);
        }
    }
    SamplesTail(Row, iVector, iPaired, pOut);
#else
    StretchSamplesPlain(Row, pOut);
#endif
}
