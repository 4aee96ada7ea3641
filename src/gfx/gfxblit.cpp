#include "gfx/gfxdc_sw.h"

void gfxdc_sw::DrawImageTransformed(blitop, const gfxdc_sw&, rect, rect, uint32_t) {}
void gfxdc_sw::BlitCopy(blitop, const gfxdc_sw&, const rect&, int32_t, int32_t) {}
void gfxdc_sw::BlitOver(const gfxdc_sw&, const rect&, int32_t, int32_t) {}
void gfxdc_sw::BlitDissolve(const gfxdc_sw&, const rect&, int32_t, int32_t, float) {}
