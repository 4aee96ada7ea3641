// The screen's rounded bezel: black corners, anti-aliased along a quarter
// circle, painted over the four corners of the whole screen.
#pragma once

#include <cstdint>

#include "winman/control.h"

constexpr int32_t VFRAME_SCREEN_W = 1024;
constexpr int32_t VFRAME_SCREEN_H = 768;
constexpr int32_t VFRAME_CORNER = 95;
constexpr int32_t VFRAME_Z = 1000;

// The anti-aliased band of the top-left corner: row i holds the alphas of
// the pixels (VFRAME_BAND_START + i, 0 .. VFRAME_BAND_DEPTH - 1); the same
// values mirrored about the diagonal give the left edge.
constexpr int32_t VFRAME_BAND_START = 28;
constexpr int32_t VFRAME_BAND_ROWS = 67;
constexpr int32_t VFRAME_BAND_DEPTH = 30;

enum vframecorner : uint32_t {
    VFRAME_TOP_LEFT = 0,
    VFRAME_TOP_RIGHT = 1,
    VFRAME_BOTTOM_RIGHT = 2,
    VFRAME_BOTTOM_LEFT = 3,
    VFRAME_CORNER_CNT = 4,
};

class vframe : public control
{
public:
    explicit vframe(control* pParent);
    ~vframe() override;

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;

    // The band table, generated once.
    static const uint8_t (&AlphaTable())[VFRAME_BAND_ROWS][VFRAME_BAND_DEPTH];
    // One corner image (built on first use); times it has been built (0 or 1).
    static const gfxdc& Corner(uint32_t uCorner);
    static uint32_t BuildCount();
};
