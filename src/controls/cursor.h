// An invisible square that follows the touch point of screen 0 and asks
// for a repaint of its area whenever the finger goes down or up.
#pragma once

#include <cstdint>

#include "winman/control.h"

constexpr int32_t CURSOR_SIZE = 41;
constexpr int32_t CURSOR_HALF = 20;
constexpr int32_t CURSOR_Z = 0x7FFFFFFF;

// The touch state of screen 0; the position stays the last known one while
// the finger is up.
struct cursortouch {
    bool bPressed;
    int32_t iX;
    int32_t iY;
};
void ReadCursorTouch(cursortouch& touch);

class cursor : public control
{
public:
    explicit cursor(control* pParent);
    ~cursor() override;

    // Centres the control on the point.
    void SetPos(int32_t x, int32_t y) override;
    void Tick() override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;

    void SetPressed(bool bPressed);
    bool IsPressed() const { return m_byPressed != 0; }

private:
    uint8_t m_byPressed;
    cursortouch m_touch;
};
