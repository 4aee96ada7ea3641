// A grid of on/off cells for the service matrices: the first index runs
// from the right edge leftwards, the second from the top down, each cell a
// face-coloured square one pixel short of its step. A tap on a cell in use
// sends CTLN_CLICK with b = second + (first << 16); what a cell shows over
// its face is the grid's own.
#pragma once

#include <cstdint>
#include <vector>

#include "winman/control.h"

class cellgrid : public control
{
public:
    static constexpr uint32_t CLICK_FIRST_SHIFT = 16;
    static constexpr uint32_t CLICK_SECOND_MASK = 0xFFFF;

    struct geometry {
        int32_t iCellSize;
        int32_t iCellStep;
        // The grid's width: first-index cell 0 ends one pixel short of it.
        int32_t iWidth;
        // Taps count inside this area only.
        int32_t iTouchWidth;
        int32_t iTouchHeight;
        uint32_t uFirstCnt;
        uint32_t uSecondCnt;
    };

    cellgrid(control* pParent, uint32_t uId, const geometry& geo);
    ~cellgrid() override;

    // Both true when something changed (the grid repaints).
    bool SetUsed(uint32_t uFirst, uint32_t uSecond);
    bool SetCell(uint32_t uFirst, uint32_t uSecond, bool bSet);
    bool GetCell(uint32_t uFirst, uint32_t uSecond) const { return m_vbyCells[Index(uFirst, uSecond)] != 0; }
    // The cell in use under a point of the grid; false elsewhere.
    bool CellAt(int32_t x, int32_t y, uint32_t& uFirst, uint32_t& uSecond) const;

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;

protected:
    uint32_t UsedFirst() const { return m_uFirst; }
    uint32_t UsedSecond() const { return m_uSecond; }
    // Over the cell's face, already filled.
    virtual void DrawCell(gfxdc* pDC, const rect& rCell, uint32_t uFirst, uint32_t uSecond, bool bSet) = 0;

private:
    size_t Index(uint32_t uFirst, uint32_t uSecond) const { return size_t(uFirst) * m_geo.uSecondCnt + uSecond; }

    const geometry m_geo;
    std::vector<uint8_t> m_vbyCells;
    uint32_t m_uFirst;
    uint32_t m_uSecond;
    uint32_t m_uId;
};
