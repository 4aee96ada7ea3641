#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gal.h"
#include "galblend.h"

namespace {

// Transparent, opaque, translucent and over-bright (a channel above its
// alpha, where the sums saturate) pixels, then a fixed pseudo-random run.
std::vector<uint32_t> SamplePixels()
{
    std::vector<uint32_t> v = {0x00000000, 0xFF000000, 0xFFFFFFFF, 0xFF123456, 0x80402010, 0x80808080,
                               0x01010101, 0xFE7F3F1F, 0x00FFFFFF, 0x10FF80FF, 0x7F000000, 0xC0C0C0C0};
    uint32_t uState = 0x2545F491u;
    for (int i = 0; i < 52; ++i) {
        uState = uState * 1664525u + 1013904223u;
        v.push_back(uState);
    }
    return v;
}

} // namespace

// Every factor pair, a row of sources and one colour, against the formula
// taken one pixel at a time; out-of-range factors count as zero.
TEST(galblend, RowMatchesPixelFormula)
{
    const std::vector<uint32_t> vSamples = SamplePixels();
    const size_t uCount = vSamples.size();
    for (uint32_t uSf = 0; uSf <= GAL_FACTOR_COUNT; ++uSf) {
        for (uint32_t uDf = 0; uDf <= GAL_FACTOR_COUNT; ++uDf) {
            for (size_t uShift = 0; uShift < uCount; uShift += 5) {
                // Each source meets a different destination on every pass.
                std::vector<uint32_t> vDst(uCount);
                for (size_t u = 0; u < uCount; ++u)
                    vDst[u] = vSamples[(u + uShift) % uCount];
                std::vector<uint32_t> vRow = vDst;
                GalBlendRow(vSamples.data(), 1, vRow.data(), uCount, uSf, uDf);
                std::vector<uint32_t> vFill = vDst;
                GalBlendRow(&vSamples[uShift], 0, vFill.data(), uCount, uSf, uDf);
                for (size_t u = 0; u < uCount; ++u) {
                    ASSERT_EQ(vRow[u], GalBlendPixel(vSamples[u], vDst[u], uSf, uDf))
                        << std::hex << vSamples[u] << " on " << vDst[u] << " factors " << uSf << "," << uDf;
                    ASSERT_EQ(vFill[u], GalBlendPixel(vSamples[uShift], vDst[u], uSf, uDf))
                        << std::hex << vSamples[uShift] << " on " << vDst[u] << " factors " << uSf << "," << uDf;
                }
            }
        }
    }
}
