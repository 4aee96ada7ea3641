// The boot splash: a red screen with a white picture in the middle, drawn
// straight into screen 0's drawing context while the program starts, before
// the window manager draws anything. The picture is compiled in.
#pragma once

#include <cstdint>

#include "gfx/gfxdc_sw.h"

// The picture: a coverage mask as the landscape buffer holds it (rows of
// 24 words, eight 4-bit pixels a word, the first in the lowest bits).
constexpr int32_t SPLASH_MASK_WIDTH = 187;
constexpr int32_t SPLASH_MASK_HEIGHT = 674;
constexpr int32_t SPLASH_WORDS_PER_ROW = 24;
constexpr int32_t SPLASH_MASK_WORDS = SPLASH_MASK_HEIGHT * SPLASH_WORDS_PER_ROW;
extern const uint32_t g_auSplashMask[SPLASH_MASK_WORDS];
extern const rect g_rSplash;

constexpr argb SPLASH_BACKGROUND = 0xFFE31833u;
constexpr argb SPLASH_FOREGROUND = 0xFFFFFFFFu;
constexpr int32_t SPLASH_SCREEN_WIDTH = 1024;
constexpr int32_t SPLASH_SCREEN_HEIGHT = 768;
// Top-left corner of the picture: centred on the screen.
constexpr int32_t SPLASH_X = (SPLASH_SCREEN_WIDTH - SPLASH_MASK_WIDTH) / 2;
constexpr int32_t SPLASH_Y = (SPLASH_SCREEN_HEIGHT - SPLASH_MASK_HEIGHT) / 2;

// Fills the whole screen, blends the picture, and leaves the fill colour
// at the default opaque black (source-over).
void DrawSplash(gfxdc_sw* pDc);
