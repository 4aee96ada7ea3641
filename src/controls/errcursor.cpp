/*
 * Turns the touch state into a slowly moving level and switches a cross on and off by it. Tick
 * reads the touch, stores the pressed state and position, and runs Filter last so that the level
 * uses the fresh state. Draw only looks at the resulting flags.
 */
#include "controls/errcursor.h"

#include "cmnctl/palette.h"
#include "gfx/gfxdc_vivante.h"

errcursor::errcursor(control* pParent)
    : control(pParent, true), m_byPressed(0), m_byShown(0), m_uLevel(0), m_touch{false, 0, 0}
{
    control::SetRect(rect{0, 0, CURSOR_SIZE, CURSOR_SIZE});
    control::SetZ(CURSOR_Z);
}

errcursor::~errcursor() = default;

void errcursor::SetPos(int32_t x, int32_t y)
{
    control::SetPos(x - CURSOR_HALF, y - CURSOR_HALF);
}

void errcursor::Tick()
{
    ReadCursorTouch(m_touch);
    SetPressed(m_touch.bPressed);
    SetPos(m_touch.iX, m_touch.iY);
    Filter();
}

void errcursor::Filter()
{
    // Under a constant press the level settles at 0x80000000, where decay equals step, so it
    // cannot overflow. From zero it passes the show level after about 4017 ticks.
    m_uLevel -= m_uLevel >> ERRCURSOR_DECAY_SHIFT;
    if (m_byPressed)
        m_uLevel += ERRCURSOR_PRESS_STEP;
    // Between the hide and show levels the cross keeps its state, which prevents flicker around a
    // single threshold.
    if (m_uLevel > ERRCURSOR_SHOW_LEVEL && !m_byShown) {
        m_byShown = 1;
        Invalidate();
    } else if (m_uLevel < ERRCURSOR_HIDE_LEVEL && m_byShown) {
        m_byShown = 0;
        Invalidate();
    }
}

void errcursor::SetPressed(bool bPressed)
{
    const uint8_t byPressed = bPressed ? 1 : 0;
    if (byPressed == m_byPressed)
        return;
    m_byPressed = byPressed;
    // The pressed state only affects the colour, so a hidden cross needs no repaint.
    if (m_byShown)
        Invalidate();
}

void errcursor::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    if (!m_byShown)
        return;
    constexpr int32_t E = CURSOR_SIZE - 1;
    constexpr int32_t M = CURSOR_HALF;
    pDC->SetForeColor(m_byPressed ? PALETTE_ERRCURSOR_PRESSED : PALETTE_ERRCURSOR_RELEASED, BLENDMODE_OVER);
    pDC->DrawLine(0, M, E, M);
    pDC->DrawLine(M, 0, M, E);
    pDC->DrawLine(0, 0, E, E);
    pDC->DrawLine(E, 0, 0, E);
}
