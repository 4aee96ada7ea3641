/*
 * Polls the touch source at each Tick and passes the result to SetPressed and SetPos. The stored
 * touch state carries the last position across ticks while no finger is down.
 */
#include "controls/cursor.h"

#include "linux/linuxtouch.h"

void ReadCursorTouch(cursortouch& touch)
{
    gesttouchsrc* pSource = GetTouchSource(0);
    // Read into locals, so whatever the source writes without a press is discarded. A missing
    // source counts as not pressed.
    int32_t x = touch.iX;
    int32_t y = touch.iY;
    touch.bPressed = pSource != nullptr && pSource->GetState(x, y);
    if (touch.bPressed) {
        touch.iX = x;
        touch.iY = y;
    }
}

cursor::cursor(control* pParent) : control(pParent, true), m_byPressed(0), m_touch{false, 0, 0}
{
    control::SetRect(rect{0, 0, CURSOR_SIZE, CURSOR_SIZE});
    control::SetZ(CURSOR_Z);
}

cursor::~cursor() = default;

void cursor::SetPos(int32_t x, int32_t y)
{
    // Point 100 puts the edge at 80, leaving 20 pixels on either side.
    control::SetPos(x - CURSOR_HALF, y - CURSOR_HALF);
}

void cursor::Tick()
{
    ReadCursorTouch(m_touch);
    SetPressed(m_touch.bPressed);
    SetPos(m_touch.iX, m_touch.iY);
}

void cursor::Draw(gfxdc*, const rect*, controlrenderer*) {}

void cursor::SetPressed(bool bPressed)
{
    const uint8_t byPressed = bPressed ? 1 : 0;
    if (byPressed == m_byPressed)
        return;
    m_byPressed = byPressed;
    Invalidate();
}
