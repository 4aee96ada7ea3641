// The sold-out sensor page (PAGE_SOMATRIX, 24): which of the ten sold-out
// inputs mark which targets, the machine's valves and then the CO2 supply.
// A tap on a cell toggles it and recomputes the sold-out state at once; the
// headers turn red while their input is active or their target sold out,
// so the page is also a live view of the sensors. Its "Override" tab goes
// back to the sold-out page.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/menubtn.h"
#include "cmnctl/radio.h"
#include "cmnctl/scrollbar.h"
#include "cmnctl/txtlabel.h"
#include "config/cfgsetting.h"
#include "controls/syruptag.h"
#include "pages/pages.h"
#include "service/cellgrid.h"

class myscrnman;

// Targets and inputs in view at once.
constexpr uint32_t SOMATRIX_COL_CNT = 14;
constexpr uint32_t SOMATRIX_ROW_CNT = SO_COUNT;

enum somatrixpgid : uint32_t {
    SOMATRIXPG_COLUMN_BAR_ID = 1,
    SOMATRIXPG_ROW_BAR_ID = 2,
    SOMATRIXPG_GRID_ID = 3,
    SOMATRIXPG_CLEAR_ID = 4,
    SOMATRIXPG_TABS_ID = 401,
};
enum : uint32_t { SOMATRIXPG_TAB_OVERRIDE = 0, SOMATRIXPG_TAB_SENSORS = 1 };

// The grid: columns run from right to left, rows from the top, each cell a
// grey face with a mark blended over it, one for a set cell and one for a
// clear one. A tap sends CTLN_CLICK with b = row + (column << 16) for a
// cell in use.
class somatrix : public cellgrid
{
public:
    static constexpr int32_t CELL_SIZE = 50;
    static constexpr int32_t CELL_STEP = 51;
    static constexpr int32_t WIDTH = 713;
    static constexpr int32_t HEIGHT = 509;
    // The touch area: every cell's whole step.
    static constexpr int32_t TOUCH_WIDTH = CELL_STEP * int32_t(SOMATRIX_COL_CNT);
    static constexpr int32_t TOUCH_HEIGHT = CELL_STEP * int32_t(SOMATRIX_ROW_CNT);
    static constexpr uint32_t COLUMN_SHIFT = CLICK_FIRST_SHIFT;
    static constexpr uint32_t ROW_MASK = CLICK_SECOND_MASK;
    // The page's marks: fixed images.
    static constexpr uint32_t IMG_SET = 25;
    static constexpr uint32_t IMG_CLEAR = 26;

    somatrix(control* pParent, uint32_t uId);
    ~somatrix() override;

    // Surfaces that outlive the grid; null or empty draws no mark.
    void SetMarks(const gfxdc* pSet, const gfxdc* pClear);
    uint32_t GetColumns() const { return UsedFirst(); }
    uint32_t GetRows() const { return UsedSecond(); }

protected:
    void DrawCell(gfxdc* pDC, const rect& rCell, uint32_t uCol, uint32_t uRow, bool bSet) override;

private:
    const gfxdc* m_pSet;
    const gfxdc* m_pClear;
};

class somatrixpg : public page
{
public:
    explicit somatrixpg(myscrnman* pScreen);
    ~somatrixpg() override;

    controlstack* GetControl(uint32_t uScreen) override;
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    somatrix& GetGrid() { return *m_pGrid; }
    syruptag& GetColumnHeader(uint32_t uCol) { return *m_apColumns[uCol]; }
    syruptag& GetRowHeader(uint32_t uRow) { return *m_apRows[uRow]; }
    cmnctl::scrollbar& GetColumnBar() { return *m_pColumnBar; }
    cmnctl::scrollbar& GetRowBar() { return *m_pRowBar; }
    cmnctl::radio& GetTabs() { return *m_pTabs; }
    cmnctl::menubtn& GetClearAll() { return *m_pClear; }
    uint32_t GetFirstColumn() const { return m_uFirstCol; }

private:
    uint32_t OnShown();
    uint32_t OnClick(uint32_t uId, uint32_t uB);
    uint32_t OnScroll(uint32_t uId, uint32_t uPos);
    void ClearAll();
    void ToggleCell(uint32_t uCol, uint32_t uRow);
    void UpdateColumnHeaders();
    void UpdateRowHeaders();
    void UpdateMatrix();
    static uint32_t TargetCount();
    // The target of column t; false past the targets.
    static bool TargetOf(uint32_t uColumn, int32_t& iTarget);

    std::unique_ptr<pagestack> m_pStack;
    std::unique_ptr<cmnctl::txtlabel> m_pHeading;
    std::unique_ptr<cmnctl::radio> m_pTabs;
    std::unique_ptr<cmnctl::menubtn> m_pClear;
    std::unique_ptr<syruptag> m_apColumns[SOMATRIX_COL_CNT];
    std::unique_ptr<syruptag> m_apRows[SOMATRIX_ROW_CNT];
    std::unique_ptr<cmnctl::scrollbar> m_pColumnBar;
    std::unique_ptr<cmnctl::scrollbar> m_pRowBar;
    std::unique_ptr<somatrix> m_pGrid;
    uint32_t m_uFirstCol;
    uint32_t m_uFirstRow;
};
