#include "gfx/gfxdc_sw.h"

void gfxdc_sw::DrawLine(int32_t, int32_t, int32_t, int32_t) {}
void gfxdc_sw::HLine(int32_t, int32_t, int32_t) {}
void gfxdc_sw::VLine(int32_t, int32_t, int32_t) {}
void gfxdc_sw::FrameRect(rect&) {}
void gfxdc_sw::FillRect(rect) {}
void gfxdc_sw::DrawGlyphMask(const uint32_t*, int32_t, const rect&, int32_t, int32_t) {}
void gfxdc_sw::DrawBitMask(const uint32_t*, int32_t, const rect&, int32_t, int32_t) {}
void gfxdc_sw::LoadRGBA(const uint8_t*, int32_t, int32_t, int32_t) {}
void gfxdc_sw::DebugFillRect(rect&) {}
void gfxdc_sw::Scramble() {}
