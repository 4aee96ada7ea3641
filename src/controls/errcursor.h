// The stuck-touch indicator: follows the touch point and, once the screen
// has been pressed without a break for about 40 seconds, draws a cross
// there (red while pressed, green once released) until the touch has been
// released for about 20 seconds.
#pragma once

#include <cstdint>

#include "controls/cursor.h"

// The press level is filtered every tick: it decays by 1/4096 and a press
// adds ERRCURSOR_PRESS_STEP.
constexpr uint32_t ERRCURSOR_DECAY_SHIFT = 12;
constexpr uint32_t ERRCURSOR_PRESS_STEP = 0x80000u;
constexpr uint32_t ERRCURSOR_SHOW_LEVEL = 0x50000000u;
constexpr uint32_t ERRCURSOR_HIDE_LEVEL = 0x30000000u;

class errcursor : public control
{
public:
    explicit errcursor(control* pParent);
    ~errcursor() override;

    void SetPos(int32_t x, int32_t y) override;
    void Tick() override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;

    void SetPressed(bool bPressed);
    bool IsPressed() const { return m_byPressed != 0; }
    bool IsShown() const { return m_byShown != 0; }
    uint32_t GetLevel() const { return m_uLevel; }

private:
    void Filter();

    uint8_t m_byPressed;
    uint8_t m_byShown;
    uint32_t m_uLevel;
    cursortouch m_touch;
};
