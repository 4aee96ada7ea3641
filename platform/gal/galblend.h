// The engine's alpha blend on premultiplied pixels: each channel is
// source x source factor + destination x destination factor, saturated.
// One pixel at a time as the engine's formula reads, and a row at a time
// with the factors fixed for the whole row; the two give the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

// Factors as gco2D_EnableAlphaBlend takes them (GAL_FACTOR_*).
uint32_t GalBlendPixel(uint32_t uSrc, uint32_t uDst, uint32_t uSrcFactor, uint32_t uDstFactor);

// Blends uLen source pixels onto the row; a source step of 0 blends one
// colour over the whole row. A factor out of range counts as zero.
void GalBlendRow(const uint32_t* puSrc, size_t uSrcStep, uint32_t* puDst, size_t uLen, uint32_t uSrcFactor,
                 uint32_t uDstFactor);
