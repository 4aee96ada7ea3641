#include "gfx/gfxblend.h"

static argb BlendKeep(argb, argb cDst, uint32_t) { return cDst; }

const blendfn g_apfnBlendOp[BLENDOP_COUNT] = {BlendKeep, BlendKeep, BlendKeep, BlendKeep,
    BlendKeep, BlendKeep, BlendKeep, BlendKeep, BlendKeep, BlendKeep, BlendKeep};
const uint8_t g_auModeOp[BLENDMODE_COUNT] = {1, 2, 4, 6, 8, 9, 0, 0};
const uint8_t g_auModeOpAlpha[BLENDMODE_COUNT] = {1, 3, 5, 7, 7, 10, 0, 0};
const uint8_t g_auCoverageOp[BLENDOP_COUNT] = {0, 1, 3, 3, 5, 5, 7, 7, 7, 10, 10};
const rowblitter g_apfnRowBlit[BLENDOP_COUNT] = {};

uint32_t BlitModeOp(uint32_t, uint32_t) { return 0; }
void BlendSpan(argb*, int32_t, argb, uint32_t, uint32_t) {}
void BlendColumn(argb*, int32_t, int32_t, argb, uint32_t, uint32_t) {}
void OverFillRowPlain(argb*, int32_t, argb) {}
void OverFillRowVector(argb*, int32_t, argb) {}
void OverBlitRowPlain(argb*, const argb*, int32_t) {}
void OverBlitRowVector(argb*, const argb*, int32_t) {}
bool HasVectorOverFill() { return false; }
