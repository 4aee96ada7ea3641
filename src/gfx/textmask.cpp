#include "gfx/textmask.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t CELLS_PER_WORD = 8;

// Spreads the low 8 bits so that bit i lands on bit 4i.
uint32_t SpreadToNibbles(uint32_t uByte)
{
    uint32_t u = uByte & 0xFFu;
    u = (u | (u << 12)) & 0x000F000Fu;
    u = (u | (u << 6)) & 0x03030303u;
    u = (u | (u << 3)) & 0x11111111u;
    return u;
}

// The even and the odd bits of a word, each packed into 16 bits.
uint32_t EvenBits(uint32_t u)
{
    u &= 0x55555555u;
    u = (u | (u >> 1)) & 0x33333333u;
    u = (u | (u >> 2)) & 0x0F0F0F0Fu;
    u = (u | (u >> 4)) & 0x00FF00FFu;
    u = (u | (u >> 8)) & 0x0000FFFFu;
    return u;
}

} // namespace

template <typename F> void textmask::ForEachRow(const rect& rCells, F fnRow)
{
    if (rCells.w <= 0 || rCells.h <= 0) {
        return;
    }
    int32_t iFirst = rCells.x / CELLS_PER_WORD;
    int32_t iLast = (rCells.x + rCells.w - 1) / CELLS_PER_WORD;
    for (int32_t iRow = rCells.y; iRow < rCells.y + rCells.h; ++iRow) {
        fnRow(m_puCells + static_cast<intptr_t>(iRow) * m_iWordsPerRow + iFirst, iLast - iFirst + 1);
    }
}

void textmask::Clear(const rect& rCells)
{
    ForEachRow(rCells, [](uint32_t* puWords, int32_t iCount) { std::fill_n(puWords, iCount, 0u); });
}

void textmask::SetSubRun(int32_t iSubX, int32_t iSubY, uint32_t uBits)
{
    // even sub-columns are the cells' bits 0 and 1, odd ones bits 2 and 3
    uint32_t uEven = EvenBits(uBits);
    uint32_t uOdd = EvenBits(uBits >> 1);
    uint32_t uRowBit = static_cast<uint32_t>(iSubY) & 1u;
    uint32_t uCell = static_cast<uint32_t>(iSubX) >> 1;
    uint32_t* puRow = m_puCells + static_cast<intptr_t>(iSubY >> 1) * m_iWordsPerRow;
    // 16 cells from uCell, which need not start a word
    for (uint32_t uHalf = 0; uHalf < 2; ++uHalf) {
        uint32_t uPart = (SpreadToNibbles(uEven >> (8 * uHalf)) << uRowBit) |
                         (SpreadToNibbles(uOdd >> (8 * uHalf)) << (2 + uRowBit));
        if (uPart == 0) {
            continue;
        }
        // only words that receive bits are touched: the run may reach past the row
        uint32_t uAt = uCell + 8 * uHalf;
        uint32_t uShift = (uAt & 7u) * 4u;
        uint32_t uLow = uPart << uShift;
        uint32_t uHigh = uShift != 0 ? uPart >> (32u - uShift) : 0;
        if (uLow != 0) {
            puRow[uAt >> 3] |= uLow;
        }
        if (uHigh != 0) {
            puRow[(uAt >> 3) + 1] |= uHigh;
        }
    }
}

namespace {

// Uncut rows: the words before and after a source row's cells are zero and
// so are the cells past its last one, so whole shifted words are ored in
// without masks, four and two at a time where SSE2 is there. uShift is in
// bits (0..28); a shift by 32 gives 0 in SSE2 and is split in two here.
// FIXED_WORDS, where not 0, is iWords known when compiling, for the widths
// glyphs have.
template <int32_t FIXED_WORDS>
void OrWholeRows(uint32_t* puTo, int32_t iDstStride, const uint32_t* puFrom, int32_t iSrcStride, int32_t iRows,
                 int32_t iWords, uint32_t uShift)
{
    const int32_t n = FIXED_WORDS != 0 ? FIXED_WORDS : iWords;
#if defined(__SSE2__)
    const __m128i vLeft = _mm_cvtsi32_si128(static_cast<int>(uShift));
    const __m128i vRight = _mm_cvtsi32_si128(static_cast<int>(32 - uShift));
    for (int32_t iRow = 0; iRow < iRows; ++iRow, puFrom += iSrcStride, puTo += iDstStride) {
        int32_t k = 0;
        for (; k + 4 <= n; k += 4) {
            const __m128i vCur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(puFrom + k));
            const __m128i vPrev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(puFrom + k - 1));
            __m128i* pv = reinterpret_cast<__m128i*>(puTo + k);
            _mm_storeu_si128(pv, _mm_or_si128(_mm_loadu_si128(pv),
                                              _mm_or_si128(_mm_sll_epi32(vCur, vLeft), _mm_srl_epi32(vPrev, vRight))));
        }
        if (k + 2 <= n) {
            const __m128i vCur = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(puFrom + k));
            const __m128i vPrev = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(puFrom + k - 1));
            __m128i* pv = reinterpret_cast<__m128i*>(puTo + k);
            _mm_storel_epi64(pv, _mm_or_si128(_mm_loadl_epi64(pv),
                                              _mm_or_si128(_mm_sll_epi32(vCur, vLeft), _mm_srl_epi32(vPrev, vRight))));
            k += 2;
        }
        if (k < n)
            puTo[k] |= puFrom[k] << uShift | puFrom[k - 1] >> 1 >> (31 - uShift);
    }
#else
    for (int32_t iRow = 0; iRow < iRows; ++iRow, puFrom += iSrcStride, puTo += iDstStride)
        for (int32_t k = 0; k < n; ++k)
            puTo[k] |= puFrom[k] << uShift | puFrom[k - 1] >> 1 >> (31 - uShift);
#endif
}

} // namespace

void textmask::OrCells(int32_t iRow0, int32_t iRows, int64_t iCell0, const uint32_t* puSrc, int32_t iSrcStride,
                       int32_t iFrom, int32_t iTo, int32_t iCells)
{
    if (iFrom >= iTo || iRows <= 0) {
        return;
    }
    constexpr uint32_t CELL_BITS = 4;
    // Walked by the mask's words: each takes the end of one source word and
    // the start of the next, cut to the cells iFrom..iTo - 1.
    const int64_t iDstFrom = iCell0 + iFrom, iDstTo = iCell0 + iTo; // inside the mask
    const int32_t iFirst = static_cast<int32_t>(iDstFrom / CELLS_PER_WORD);
    const int32_t iLast = static_cast<int32_t>((iDstTo - 1) / CELLS_PER_WORD);
    const uint32_t uFirstMask = ~0u << ((iDstFrom % CELLS_PER_WORD) * CELL_BITS);
    const int64_t iKeep = iDstTo - static_cast<int64_t>(iLast) * CELLS_PER_WORD;
    const uint32_t uLastMask = iKeep < CELLS_PER_WORD ? (1u << (iKeep * CELL_BITS)) - 1u : ~0u;
    const uint32_t uShift = static_cast<uint32_t>(iCell0 & (CELLS_PER_WORD - 1)) * CELL_BITS;
    // The source word whose start lands in mask word iFirst (modulo 8: iCell0 may be negative).
    const int64_t iSrcFirst = iFirst - (iCell0 - (iCell0 & (CELLS_PER_WORD - 1))) / CELLS_PER_WORD;
    const int32_t iWords = iLast - iFirst + 1;
    const uint32_t* puFrom = puSrc + iSrcFirst;
    uint32_t* puTo = m_puCells + static_cast<intptr_t>(iRow0) * m_iWordsPerRow + iFirst;
    if (iFrom == 0 && iTo == iCells) {
        switch (iWords) {
        case 1: OrWholeRows<1>(puTo, m_iWordsPerRow, puFrom, iSrcStride, iRows, iWords, uShift); break;
        case 2: OrWholeRows<2>(puTo, m_iWordsPerRow, puFrom, iSrcStride, iRows, iWords, uShift); break;
        case 3: OrWholeRows<3>(puTo, m_iWordsPerRow, puFrom, iSrcStride, iRows, iWords, uShift); break;
        case 4: OrWholeRows<4>(puTo, m_iWordsPerRow, puFrom, iSrcStride, iRows, iWords, uShift); break;
        default: OrWholeRows<0>(puTo, m_iWordsPerRow, puFrom, iSrcStride, iRows, iWords, uShift); break;
        }
        return;
    }
    // The end of source word k - 1 and the start of word k; a shift of 0
    // takes word k whole.
    auto Word = [uShift](const uint32_t* pu, int32_t k) {
        return static_cast<uint32_t>((static_cast<uint64_t>(pu[k]) << 32 | pu[k - 1]) >> (32u - uShift));
    };
    // A glyph spans one or two mask words in most rows: those loops have no
    // inner one.
    if (iWords == 1) {
        const uint32_t uMask = uFirstMask & uLastMask;
        for (int32_t iRow = 0; iRow < iRows; ++iRow, puFrom += iSrcStride, puTo += m_iWordsPerRow) {
            puTo[0] |= Word(puFrom, 0) & uMask;
        }
        return;
    }
    if (iWords == 2) {
        for (int32_t iRow = 0; iRow < iRows; ++iRow, puFrom += iSrcStride, puTo += m_iWordsPerRow) {
            puTo[0] |= Word(puFrom, 0) & uFirstMask;
            puTo[1] |= Word(puFrom, 1) & uLastMask;
        }
        return;
    }
    for (int32_t iRow = 0; iRow < iRows; ++iRow, puFrom += iSrcStride, puTo += m_iWordsPerRow) {
        puTo[0] |= Word(puFrom, 0) & uFirstMask;
        for (int32_t k = 1; k < iWords - 1; ++k) {
            puTo[k] |= Word(puFrom, k);
        }
        puTo[iWords - 1] |= Word(puFrom, iWords - 1) & uLastMask;
    }
}

void textmask::Reduce(const rect& rCells)
{
    ForEachRow(rCells, [](uint32_t* puWords, int32_t iCount) {
        int32_t iWord = 0;
        // four words a step in long rows
        for (; iWord + 4 <= iCount; iWord += 4) {
            puWords[iWord] = CountNibbles(puWords[iWord]);
            puWords[iWord + 1] = CountNibbles(puWords[iWord + 1]);
            puWords[iWord + 2] = CountNibbles(puWords[iWord + 2]);
            puWords[iWord + 3] = CountNibbles(puWords[iWord + 3]);
        }
        for (; iWord < iCount; ++iWord) {
            puWords[iWord] = CountNibbles(puWords[iWord]);
        }
    });
}
