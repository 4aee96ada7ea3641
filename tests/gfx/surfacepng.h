// Pixel checks for drawing tests: compares a surface with the expected
// pixels and, when they differ, writes both as PNG files for a person to
// look at (folder gfx-failures in the working folder, or $KELVRO_GFX_FAILURES).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/gfxdc_sw.h"

// Sets every pixel of the surface to c, as it stands (no blending).
void FillSurface(gfxdc_sw& Dc, argb c);

// Writes the surface's bounds as an 8-bit RGBA PNG (alpha divided out).
bool WriteSurfacePng(const gfxdc_sw& Dc, const std::string& sPath);

// The surface's pixels row by row, bounds order.
std::vector<argb> SurfacePixels(const gfxdc_sw& Dc);

// An 8-bit RGB picture read from a PNG file, such as a capture of the
// simulated display.
struct rgbpicture {
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    std::vector<uint8_t> vbRgb;
    // 0xRRGGBB at (x, y).
    uint32_t At(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &vbRgb[(size_t(y) * uWidth + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

bool ReadRgbPng(const std::string& sPath, rgbpicture& img);

// The alpha channel of a PNG file.
struct alphapicture {
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    std::vector<uint8_t> vbAlpha;
    uint8_t At(uint32_t x, uint32_t y) const { return vbAlpha[size_t(y) * uWidth + x]; }
};
bool ReadAlphaPng(const std::string& sPath, alphapicture& img);

// Compares every pixel of the surface with vExpected (row by row, width x
// height words); on a difference names the first ones and writes
// NAME_actual.png and NAME_expected.png, NAME being the running test's name
// plus sTag.
::testing::AssertionResult SurfaceMatches(const gfxdc_sw& Dc, const std::vector<argb>& vExpected,
                                          const std::string& sTag = "");
