// A Gaussian-like blur from three box-blur passes per direction.
#pragma once

#include <cstdint>

#include "gfx/gfxdc_vivante.h"

// The three box widths that stand for a Gaussian of radius fSigma.
void BlurBoxWidths(float fSigma, uint32_t auWidth[3]);

// Blurs rSrc of src into dst at (x, y) (cut to dst's bounds; origin and
// clip do not apply). Nothing when rSrc is empty or the radius not above 0.
void GfxBlur(gfxdc_vivante& dst, const gfxdc_vivante& src, int32_t x, int32_t y, const rect& rSrc, float fRadius);
