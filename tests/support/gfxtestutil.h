// Helpers of the engine and screen tests: an engine session per test and
// surfaces filled with premultiplied test patterns.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "galsim.h"
#include "gfx/gfxdc_vivante.h"

class enginetest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(GfxEngineOpen()); }
    void TearDown() override
    {
        GfxEngineClose();
        galsim::ClearFaults();
    }
};

// A valid premultiplied pixel for every seed: about one in eight the zero
// colour, one in eight opaque, the others translucent.
inline argb PatternPixel(uint32_t uSeed)
{
    uint32_t u = uSeed * 2654435761u ^ (uSeed >> 7);
    u ^= u >> 13;
    u *= 0x5bd1e995u;
    u ^= u >> 15;
    uint32_t uKind = u & 7;
    if (uKind == 0)
        return 0;
    uint32_t uA = uKind == 1 ? 255 : (u >> 3) & 0xFF;
    auto Channel = [&](uint32_t uShift) { return uA == 0 ? 0 : ((u >> uShift) & 0xFF) % (uA + 1); };
    return uA << 24 | Channel(11) << 16 | Channel(19) << 8 | Channel(24);
}

inline void FillPattern(gfxdc_sw& dc, uint32_t uSeed)
{
    for (int32_t y = 0; y < dc.GetHeight(); ++y)
        for (int32_t x = 0; x < dc.GetWidth(); ++x)
            dc.SetPixel(x, y, PatternPixel(uSeed * 7919u + uint32_t(y * dc.GetWidth() + x)));
}

// A software surface: a context over a foreign buffer, so every fill and
// blit takes the software path.
struct swsurface {
    std::vector<argb> vcPixels;
    gfxdc dc;
    swsurface(int32_t iW, int32_t iH) : vcPixels(size_t(iW) * size_t(iH)), dc(vcPixels.data(), iW, iH, iW) {}
};
