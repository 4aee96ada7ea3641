#include "gfx/tempdc.h"

#include "runtime/assertfail.h"

namespace {

gfxdc g_adcSurface[TEMPDC_CNT];
bool g_bSized = false;
bool g_abTaken[TEMPDC_CNT] = {};

} // namespace

void tempdc::Acquire(uint32_t& hSurface)
{
    if (!TryAcquire(hSurface))
        ASSERT(0);
}

bool tempdc::TryAcquire(uint32_t& hSurface)
{
    if (!g_bSized) {
        for (gfxdc& dc : g_adcSurface)
            dc.Resize(TEMPDC_WIDTH, TEMPDC_HEIGHT);
        for (bool& bTaken : g_abTaken)
            bTaken = false;
        g_bSized = true;
        GfxAddCloseHook(OnEngineClose);
    }
    uint32_t uIdx = 0;
    while (uIdx < TEMPDC_CNT && g_abTaken[uIdx])
        ++uIdx;
    if (uIdx == TEMPDC_CNT)
        return false;
    g_abTaken[uIdx] = true;
    gfxdc& dc = g_adcSurface[uIdx];
    dc.SetOrigin(0, 0);
    rect rClip = {0, 0, TEMPDC_WIDTH, TEMPDC_HEIGHT};
    dc.SetClipRect(rClip);
    hSurface = uIdx;
    return true;
}

void tempdc::Release(uint32_t hSurface)
{
    ASSERT(hSurface < TEMPDC_CNT);
    g_abTaken[hSurface] = false;
}

gfxdc& tempdc::Get(uint32_t hSurface)
{
    ASSERT(hSurface < TEMPDC_CNT);
    return g_adcSurface[hSurface];
}

void tempdc::OnEngineClose()
{
    for (gfxdc& dc : g_adcSurface)
        dc = gfxdc();
    g_bSized = false;
}
