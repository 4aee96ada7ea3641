// Two screen-sized off-screen surfaces lent out for a moment (a service
// page composes into one). A surface comes back as its last user left it,
// except for the origin and the clip.
#pragma once

#include <cstdint>

#include "gfx/gfxdc_vivante.h"

constexpr uint32_t TEMPDC_CNT = 2;
constexpr int32_t TEMPDC_WIDTH = 1024;
constexpr int32_t TEMPDC_HEIGHT = 768;

class tempdc
{
public:
    // Sizes both surfaces on first use; takes surface 0 when free, else 1.
    // A third at once is a program fault (assertion).
    static void Acquire(uint32_t& hSurface);
    // The same, but false (nothing taken) when both are lent out.
    static bool TryAcquire(uint32_t& hSurface);
    static void Release(uint32_t hSurface);
    static gfxdc& Get(uint32_t hSurface);

private:
    // Gives the canvases back before the engine goes.
    static void OnEngineClose();
};
