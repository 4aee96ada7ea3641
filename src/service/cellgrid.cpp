/*
 * Draws equal cells counted from the right edge and turns taps back into cell indices with the
 * same geometry. SetUsed limits how much of the grid is drawn and can be tapped, while SetCell
 * stores the on/off bytes that Draw passes to the derived class's DrawCell. Both invalidate the
 * control when a value really changes.
 */
#include "service/cellgrid.h"

#include <algorithm>

#include "cmnctl/palette.h"
#include "gfx/gfxdc_vivante.h"
#include "winman/gestureman.h"

// Nothing is in use yet, so no cell is drawn or takes a tap before SetUsed; the bytes are sized
// for the full geometry at once.
cellgrid::cellgrid(control* pParent, uint32_t uId, const geometry& geo)
    : control(pParent, true), m_geo(geo), m_vbyCells(size_t(geo.uFirstCnt) * geo.uSecondCnt, 0), m_uFirst(0),
      m_uSecond(0), m_uId(uId)
{}

cellgrid::~cellgrid() = default;

bool cellgrid::SetUsed(uint32_t uFirst, uint32_t uSecond)
{
    // Clamped because Draw indexes m_vbyCells up to these counts.
    uFirst = std::min(uFirst, m_geo.uFirstCnt);
    uSecond = std::min(uSecond, m_geo.uSecondCnt);
    if (uFirst == m_uFirst && uSecond == m_uSecond)
        return false;
    m_uFirst = uFirst;
    m_uSecond = uSecond;
    Invalidate();
    return true;
}

bool cellgrid::SetCell(uint32_t uFirst, uint32_t uSecond, bool bSet)
{
    const uint8_t by = bSet ? 1 : 0;
    // Not clamped: both indices must be below the geometry's counts. A cell outside the used area
    // may be set and keeps its value.
    uint8_t& byCell = m_vbyCells[Index(uFirst, uSecond)];
    if (byCell == by)
        return false;
    byCell = by;
    Invalidate();
    return true;
}

bool cellgrid::CellAt(int32_t x, int32_t y, uint32_t& uFirst, uint32_t& uSecond) const
{
    // Division truncates toward zero: a point just outside would land in
    // cell 0.
    if (x < 0 || x >= m_geo.iTouchWidth || y < 0 || y >= m_geo.iTouchHeight)
        return false;
    // With width 100, step 10 and size 9, cell 0 is drawn at x 91 to 99; x = 95 gives 5 / 10 = 0,
    // and the gap at x = 90 gives 10 / 10 = 1.
    uFirst = uint32_t((m_geo.iWidth - x) / m_geo.iCellStep);
    uSecond = uint32_t(y / m_geo.iCellStep);
    return uFirst < m_uFirst && uSecond < m_uSecond;
}

void cellgrid::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    const int32_t iFirstX = m_geo.iWidth - m_geo.iCellSize;
    pDC->SetFillColor(PALETTE_FACE, BLENDMODE_COPY);
    for (uint32_t uFirst = 0; uFirst < m_uFirst; ++uFirst) {
        for (uint32_t uSecond = 0; uSecond < m_uSecond; ++uSecond) {
            const rect rCell = {iFirstX - m_geo.iCellStep * int32_t(uFirst), m_geo.iCellStep * int32_t(uSecond),
                                m_geo.iCellSize, m_geo.iCellSize};
            // The fill takes its rectangle to the screen's terms in place.
            rect rFace = rCell;
            pDC->gfxdc_vivante::FillRect(rFace);
            DrawCell(pDC, rCell, uFirst, uSecond, GetCell(uFirst, uSecond));
        }
    }
}

uint32_t cellgrid::HandleGesture(gestureevent* pEvent)
{
    if (pEvent->uType == GESTURE_PRESS) {
        // The tap is requested at the press; the branch below depends on it.
        pEvent->uFlags |= GESTURE_WANT_TAP;
        return 1;
    }
    if (pEvent->uType != GESTURE_TAP)
        return 1;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t uFirst = 0;
    uint32_t uSecond = 0;
    // First 2 and second 5 travel as 5 + (2 << 16) = 131077.
    if (control::GestureToLocal(this, pEvent, &x, &y) && CellAt(x, y, uFirst, uSecond))
        control::Broadcast(this, BCAST_BUBBLE, this, CTLN_CLICK, m_uId, uSecond + (uFirst << CLICK_FIRST_SHIFT));
    return 1;
}
