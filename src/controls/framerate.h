// A frame-rate meter: measures the time between the frames it is ticked
// in, shows the smoothed rate in its corner and prints it now and then.
#pragma once

#include <cstdint>

#include "winman/control.h"

class framerate : public control
{
public:
    static constexpr int32_t FRAMERATE_Z = 0x7FFFFFFE;
    static constexpr int32_t FRAMERATE_W = 50;
    static constexpr int32_t FRAMERATE_H = 20;
    static constexpr uint32_t FRAMERATE_PRINT_MS = 10000;
    static constexpr uint32_t FRAMERATE_TEXT_CNT = 10;

    framerate(control* pParent, bool bDraws);
    ~framerate() override;

    void Tick() override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;

    // -1 until the first tick.
    float GetRate() const { return m_fRate; }

private:
    uint32_t m_uLastTickMs;
    float m_fRate;
    uint32_t m_uLastPrintMs;
};
