#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "pixel/pixelmul.h"
#include "pixel/stretchrow.h"

TEST(pixelmul, MulIsRoundedProductForAllBytes)
{
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t b = 0; b < 256; ++b)
            ASSERT_EQ(mul(a, b), static_cast<uint32_t>(std::lround(a * b / 255.0))) << a << "*" << b;
    EXPECT_EQ(mul(255, 255), 255u);
    EXPECT_EQ(mul(128, 255), 128u);
    EXPECT_EQ(mul(1, 127), 0u);
    EXPECT_EQ(mul(1, 128), 1u);
}

TEST(stretchrow, VectorStretchSamplesMatchPlain)
{
    std::mt19937 Rng(17);
    for (int iRun = 0; iRun < 300; ++iRun) {
        const int32_t iSrcW = 2 + static_cast<int32_t>(Rng() % 700);
        const int32_t iCols = 1 + static_cast<int32_t>(Rng() % STRETCH_ROW_MAX);
        std::vector<argb> vRow(static_cast<size_t>(iSrcW)), vNext(static_cast<size_t>(iSrcW));
        for (int32_t x = 0; x < iSrcW; ++x) {
            vRow[static_cast<size_t>(x)] = Rng();
            vNext[static_cast<size_t>(x)] = Rng();
        }
        // columns as a stretch lays them out: from a start, a rising
        // position of rational step, ending at most on the last column
        std::vector<int32_t> viIx(static_cast<size_t>(iCols));
        std::vector<uint8_t> vbyTx(static_cast<size_t>(iCols));
        const uint64_t uDen = 1 + Rng() % 500, uNum = Rng() % 800;
        const uint64_t uStart = Rng() % (static_cast<uint64_t>(iSrcW) * uDen);
        for (int32_t i = 0; i < iCols; ++i) {
            uint64_t uPos = uStart + uNum * static_cast<uint64_t>(i);
            if (uPos > static_cast<uint64_t>(iSrcW - 1) * uDen)
                uPos = static_cast<uint64_t>(iSrcW - 1) * uDen;
            viIx[static_cast<size_t>(i)] = static_cast<int32_t>(uPos / uDen);
            vbyTx[static_cast<size_t>(i)] = static_cast<uint8_t>((uPos % uDen) * 255 / uDen);
        }
        const uint32_t uTy = iRun % 3 == 0 ? 0 : Rng() & 0xFF;
        const stretchrow Row{vRow.data(), uTy ? vNext.data() : vRow.data(), uTy, viIx.data(), vbyTx.data(), iCols,
                             iSrcW};
        std::vector<argb> vPlain(static_cast<size_t>(iCols)), vVector(static_cast<size_t>(iCols));
        StretchSamplesPlain(Row, vPlain.data());
        StretchSamplesVector(Row, vVector.data());
        ASSERT_EQ(vPlain, vVector) << "run " << iRun;
    }
}
