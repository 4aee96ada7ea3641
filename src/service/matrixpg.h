// The drink-options page (PAGE_MATRIX, 15): which flavours may go into
// which drink. A grid of the brand buttons, then the water buttons (rows,
// right to left) against the flavour slots (columns, top to bottom); a cell
// shows the flavour's picture where it is allowed, and a tap toggles it.
// "Use Defaults" rebuilds every valve's flavours from the brand rules.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/menubtn.h"
#include "cmnctl/scrollbar.h"
#include "controls/syruptag.h"
#include "pages/pages.h"
#include "service/cellgrid.h"

class myscrnman;

// Drinks and flavour slots in view at once.
constexpr uint32_t MATRIX_ROW_CNT = 10;
constexpr uint32_t MATRIX_COL_CNT = 7;

enum matrixpgid : uint32_t {
    MATRIXPG_DRINK_BAR_ID = 1,
    MATRIXPG_FLAVOR_BAR_ID = 2,
    MATRIXPG_GRID_ID = 3,
    MATRIXPG_DEFAULTS_ID = 4,
};

// The grid: rows run from right to left, columns from the top. A tap sends
// CTLN_CLICK with b = column + (row << 16) for a cell in use.
class matrix : public cellgrid
{
public:
    static constexpr int32_t CELL_SIZE = 72;
    static constexpr int32_t CELL_STEP = 73;
    static constexpr int32_t WIDTH = 729;
    static constexpr int32_t HEIGHT = 510;
    static constexpr int32_t PICTURE_INSET = 4;
    static constexpr int32_t PICTURE_SIZE = 64;
    static constexpr uint32_t ROW_SHIFT = CLICK_FIRST_SHIFT;
    static constexpr uint32_t COLUMN_MASK = CLICK_SECOND_MASK;

    matrix(control* pParent, uint32_t uId);
    ~matrix() override;

    // Category 0 shows no picture.
    void SetColumnImage(uint32_t uCol, uint32_t uCat, uint32_t uIdx);
    uint32_t GetRows() const { return UsedFirst(); }
    uint32_t GetColumns() const { return UsedSecond(); }

protected:
    void DrawCell(gfxdc* pDC, const rect& rCell, uint32_t uRow, uint32_t uCol, bool bAllowed) override;

private:
    uint32_t m_auImageCat[MATRIX_COL_CNT];
    uint32_t m_auImageIdx[MATRIX_COL_CNT];
};

class matrixpg : public page
{
public:
    explicit matrixpg(myscrnman* pScreen);
    ~matrixpg() override;

    controlstack* GetControl(uint32_t uScreen) override;
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    void RefreshCells();
    // Drink d (brand buttons, then water buttons), flavour slot s.
    void ToggleCell(uint32_t uDrink, uint32_t uSlot);
    void ShowRows();
    void ShowColumns();

    matrix& GetGrid() { return *m_pGrid; }
    syruptag& GetRowTag(uint32_t uRow) { return *m_apRowTags[uRow]; }
    syruptag& GetColumnTag(uint32_t uCol) { return *m_apColTags[uCol]; }
    cmnctl::scrollbar& GetDrinkBar() { return *m_pDrinkBar; }
    cmnctl::scrollbar& GetFlavorBar() { return *m_pFlavorBar; }
    cmnctl::menubtn& GetDefaults() { return *m_pDefaults; }
    uint32_t GetFirstRow() const { return m_uFirstRow; }
    uint32_t GetFirstColumn() const { return m_uFirstCol; }

private:
    uint32_t OnShown();
    uint32_t OnClick(uint32_t uId, uint32_t uB);
    uint32_t OnScroll(uint32_t uId, uint32_t uPos);
    void UseDefaults();
    // The valve of drink d, -1 for none.
    static int32_t DrinkValve(uint32_t uDrink);
    static uint32_t DrinkCount();

    std::unique_ptr<pagestack> m_pStack;
    std::unique_ptr<syruptag> m_apRowTags[MATRIX_ROW_CNT];
    std::unique_ptr<syruptag> m_apColTags[MATRIX_COL_CNT];
    std::unique_ptr<matrix> m_pGrid;
    std::unique_ptr<cmnctl::scrollbar> m_pFlavorBar;
    std::unique_ptr<cmnctl::scrollbar> m_pDrinkBar;
    std::unique_ptr<cmnctl::menubtn> m_pDefaults;
    uint32_t m_uFirstRow;
    uint32_t m_uFirstCol;
};
