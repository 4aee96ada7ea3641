/*
 * Holds the fast pixel routines to simple references. The byte product is compared with
 * floating-point rounding over its whole input range, and its SSE2 form with the scalar one. The
 * row samplers have no outside reference: the vector version must give exactly the pixels of the
 * plain one, over random rows with both random and hand-picked geometry. VectorMatchesPlain builds
 * the inputs for both samplers and reports the geometry when they differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "pixel/pixelmul.h"
#include "pixel/stretchrow.h"

TEST(pixelmul, MulIsRoundedProductForAllBytes)
{
    // Halves cannot occur, as 255 is odd, so the rule for ties does not matter: 127 / 255 is about
    // 0.498 and gives 0, 128 / 255 is about 0.502 and gives 1.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t b = 0; b < 256; ++b)
            ASSERT_EQ(mul(a, b), static_cast<uint32_t>(std::lround(a * b / 255.0))) << a << "*" << b;
    EXPECT_EQ(mul(255, 255), 255u);
    EXPECT_EQ(mul(128, 255), 128u);
    EXPECT_EQ(mul(1, 127), 0u);
    EXPECT_EQ(mul(1, 128), 1u);
}

#if defined(__SSE2__)
TEST(pixelmul, MulLanesIsMulForAllBytes)
{
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t b = 0; b < 256; b += 8) {
            // The aligned load and store below fault on addresses that are not multiples of 16.
            // Steps of 8 in b let each load hold eight neighbouring values, so 32 loads cover a
            // byte.
            alignas(16) uint16_t auB[8], auOut[8];
            for (uint32_t k = 0; k < 8; ++k)
                auB[k] = static_cast<uint16_t>(b + k);
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(auB));
            _mm_store_si128(reinterpret_cast<__m128i*>(auOut), MulLanes(v, _mm_set1_epi16(static_cast<short>(a))));
            for (uint32_t k = 0; k < 8; ++k)
                ASSERT_EQ(auOut[k], mul(a, b + k)) << a << "*" << b + k;
        }
}
#endif

// One row of samples as a stretch lays them out (from a start, a rising
// position of rational step, ending at most on the last column) over random
// pixels: the vector sampler's must be the plain one's.
::testing::AssertionResult VectorMatchesPlain(std::mt19937& Rng, int32_t iSrcW, int32_t iCols, uint64_t uNum,
                                              uint64_t uDen, uint64_t uStart, uint32_t uTy)
{
    std::vector<argb> vRow(static_cast<size_t>(iSrcW)), vNext(static_cast<size_t>(iSrcW));
    for (int32_t x = 0; x < iSrcW; ++x) {
        vRow[static_cast<size_t>(x)] = Rng();
        vNext[static_cast<size_t>(x)] = Rng();
    }
    std::vector<int32_t> viIx(static_cast<size_t>(iCols));
    std::vector<uint8_t> vbyTx(static_cast<size_t>(iCols));
    for (int32_t i = 0; i < iCols; ++i) {
        uint64_t uPos = uStart + uNum * static_cast<uint64_t>(i);
        // Positions past the last column are pulled back onto it, which also makes the remainder,
        // and so the horizontal weight, 0.
        if (uPos > static_cast<uint64_t>(iSrcW - 1) * uDen)
            uPos = static_cast<uint64_t>(iSrcW - 1) * uDen;
        viIx[static_cast<size_t>(i)] = static_cast<int32_t>(uPos / uDen);
        // The fraction becomes a weight below 255. With step 5/3 from start 5, sample 1 is at
        // 10/3: column 3, remainder 1, weight 1 * 255 / 3 = 85.
        vbyTx[static_cast<size_t>(i)] = static_cast<uint8_t>((uPos % uDen) * 255 / uDen);
    }
    std::vector<uint16_t> vuTxLanes(static_cast<size_t>((iCols + 1) * STRETCH_WEIGHT_LANES));
    StretchWeightLanes(vbyTx.data(), iCols, vuTxLanes.data());
    // With a vertical weight of 0 the row stands in as its own next row, so vNext is not passed at
    // all.
    const stretchrow Row{
        vRow.data(), uTy ? vNext.data() : vRow.data(), uTy, viIx.data(), vbyTx.data(), vuTxLanes.data(), iCols, iSrcW};
    std::vector<argb> vPlain(static_cast<size_t>(iCols)), vVector(static_cast<size_t>(iCols));
    StretchSamplesPlain(Row, vPlain.data());
    StretchSamplesVector(Row, vVector.data());
    if (vPlain == vVector)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << iSrcW << " columns, " << iCols << " samples, step " << uNum << "/" << uDen
                                         << ", ty " << uTy;
}

TEST(stretchrow, VectorStretchSamplesMatchPlain)
{
    // A fixed seed makes a failing run number repeatable.
    std::mt19937 Rng(17);
    for (int iRun = 0; iRun < 300; ++iRun) {
        const int32_t iSrcW = 2 + static_cast<int32_t>(Rng() % 700);
        const int32_t iCols = 1 + static_cast<int32_t>(Rng() % STRETCH_ROW_MAX);
        const uint64_t uDen = 1 + Rng() % 500, uNum = Rng() % 800;
        const uint64_t uStart = Rng() % (static_cast<uint64_t>(iSrcW) * uDen);
        // Every third run forces weight 0, which random bytes would seldom give.
        const uint32_t uTy = iRun % 3 == 0 ? 0 : Rng() & 0xFF;
        ASSERT_TRUE(VectorMatchesPlain(Rng, iSrcW, iCols, uNum, uDen, uStart, uTy)) << "run " << iRun;
    }
}

TEST(stretchrow, VectorStretchSamplesMatchPlainAtEdges)
{
    // one source column; every sample on the last column; fewer samples
    // than four; enlargements and reductions either side of where the
    // vertical mix of the whole span gives way to mixing pairs; the
    // heaviest and lightest vertical weights
    struct edgecase {
        int32_t iSrcW, iCols;
        uint64_t uNum, uDen, uStart;
        uint32_t uTy;
    };
    // A step of 0 repeats one position: the second case puts all seven samples on column 4, the
    // last of five. The third samples columns 0, 0.5 and 1 of a two-column row.
    const edgecase CASES[] = {
        {1, 9, 0, 1, 0, 77},      {5, 7, 0, 1, 4, 200},      {2, 3, 1, 2, 0, 255},        {9, 4, 1, 1, 0, 1},
        {300, 256, 1, 2, 0, 128}, {600, 256, 199, 99, 0, 9}, {600, 256, 5, 3, 5, 60},     {600, 256, 17, 10, 3, 60},
        {600, 256, 8, 5, 1, 61},  {1100, 256, 4, 1, 2, 254}, {1100, 255, 767, 191, 0, 0}, {513, 256, 1, 3, 700, 33},
    };
    std::mt19937 Rng(5);
    // A failing case does not stop the ones after it.
    for (const edgecase& tc : CASES)
        EXPECT_TRUE(VectorMatchesPlain(Rng, tc.iSrcW, tc.iCols, tc.uNum, tc.uDen, tc.uStart, tc.uTy));
}
