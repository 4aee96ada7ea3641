#include "pixel/stretchrow.h"

#include <cstring>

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

// Source columns a row mixes vertically all at once; a wider span (a
// strong reduction) mixes only the pairs its samples read.
constexpr int32_t STRETCH_SPAN_MAX = 2 * STRETCH_ROW_MAX + 4;

#if defined(__SSE2__)
// The vertical mix of four pixels: lerp(next, row, ty) on every channel.
static inline __m128i MixRows(__m128i vRow, __m128i vNext, __m128i vTy, __m128i vTyInv)
{
    return _mm_add_epi8(MulPixels(vNext, vTy), MulPixels(vRow, vTyInv));
}

// The columns ix and ix + 1 of two samples side by side: a0 b0 a1 b1.
static inline __m128i LoadPairs(const argb* p, int32_t ix0, int32_t ix1)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + ix0)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + ix1)));
}

// Four samples from their column pairs (a0 b0 a1 b1, a2 b2 a3 b3) and
// horizontal weights: lerp(b, a, tx).
static inline __m128i LerpPairs(__m128i v01, __m128i v23, const uint8_t* pbyTx)
{
    const __m128i vA =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v01), _mm_castsi128_ps(v23), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i vB =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(v01), _mm_castsi128_ps(v23), _MM_SHUFFLE(3, 1, 3, 1)));
    uint32_t uTx4;
    memcpy(&uTx4, pbyTx, sizeof(uTx4));
    // each weight in both 16-bit halves of its pixel's lane
    const __m128i vZero = _mm_setzero_si128();
    __m128i vTx = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(uTx4)), vZero), vZero);
    vTx = _mm_or_si128(vTx, _mm_slli_epi32(vTx, 16));
    const __m128i vTxInv = _mm_sub_epi16(_mm_set1_epi32(0x00FF00FF), vTx);
    return _mm_add_epi8(MulPixels(vB, vTx), MulPixels(vA, vTxInv));
}
#endif

void StretchSamplesVector(const stretchrow& Row, argb* pOut)
{
#if defined(__SSE2__)
    if (Row.iCols <= 0)
        return;
    // Samples whose right column exists read pairs; the rest (the last
    // source column, weight 0 on its missing neighbour) go one by one.
    int32_t iPaired = Row.iCols;
    while (iPaired > 0 && Row.piIx[iPaired - 1] + 1 >= Row.iSrcW)
        --iPaired;
    const __m128i vTy = _mm_set1_epi16(static_cast<short>(Row.uTy));
    const __m128i vTyInv = _mm_set1_epi16(static_cast<short>(255 - Row.uTy));
    int32_t i = 0;
    if (iPaired > 0) {
        const int32_t iX0 = Row.piIx[0];
        const int32_t iSpan = Row.piIx[iPaired - 1] + 2 - iX0;
        if (Row.uTy == 0 || iSpan <= STRETCH_SPAN_MAX) {
            // Columns mixed once (or not at all), then paired.
            argb acCols[STRETCH_SPAN_MAX];
            const argb* pCols = Row.pRow;
            int32_t iBase = 0;
            if (Row.uTy != 0) {
                int32_t x = 0;
                for (; x + 4 <= iSpan; x += 4) {
                    const __m128i vNext = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row.pNext + iX0 + x));
                    const __m128i vRow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row.pRow + iX0 + x));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(acCols + x), MixRows(vRow, vNext, vTy, vTyInv));
                }
                for (; x < iSpan; ++x)
                    acCols[x] = LerpPixel(Row.pNext[iX0 + x], Row.pRow[iX0 + x], Row.uTy);
                pCols = acCols;
                iBase = iX0;
            }
            for (; i + 4 <= iPaired; i += 4) {
                const int32_t* pi = Row.piIx + i;
                const __m128i v01 = LoadPairs(pCols, pi[0] - iBase, pi[1] - iBase);
                const __m128i v23 = LoadPairs(pCols, pi[2] - iBase, pi[3] - iBase);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + i), LerpPairs(v01, v23, Row.pbyTx + i));
            }
        } else {
            // A strong reduction: only the pairs the samples read are mixed.
            for (; i + 4 <= iPaired; i += 4) {
                const int32_t* pi = Row.piIx + i;
                const __m128i v01 =
                    MixRows(LoadPairs(Row.pRow, pi[0], pi[1]), LoadPairs(Row.pNext, pi[0], pi[1]), vTy, vTyInv);
                const __m128i v23 =
                    MixRows(LoadPairs(Row.pRow, pi[2], pi[3]), LoadPairs(Row.pNext, pi[2], pi[3]), vTy, vTyInv);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + i), LerpPairs(v01, v23, Row.pbyTx + i));
            }
        }
    }
    for (; i < Row.iCols; ++i) {
        const int32_t ix = Row.piIx[i];
        const argb cCol0 = LerpPixel(Row.pNext[ix], Row.pRow[ix], Row.uTy);
        const argb cCol1 = ix + 1 < Row.iSrcW ? LerpPixel(Row.pNext[ix + 1], Row.pRow[ix + 1], Row.uTy) : cCol0;
        pOut[i] = LerpPixel(cCol1, cCol0, Row.pbyTx[i]);
    }
#else
    StretchSamplesPlain(Row, pOut);
#endif
}
