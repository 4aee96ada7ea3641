/*
 * Shows which flavours each drink may be mixed with, as a grid with drinks along one axis and
 * flavour slots along the other, and lets a tap switch a pair on or off. Only a window of the
 * table is on screen; m_uFirstRow and m_uFirstCol say where it starts, and they turn grid cells
 * into drink and slot numbers. Drinks are numbered through, brand buttons first and water buttons
 * after them. The permissions live in the settings, so a tap or a reset writes there and
 * RefreshCells then reads the window again. Scrolling moves the window and also updates the tags
 * on the axis that moved.
 */
#include "service/matrixpg.h"

#include <algorithm>

#include "cmnctl/direction.h"
#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "service/menutemplate.h"

namespace {

constexpr uint32_t TEXT_TITLE = 183;
constexpr uint32_t TEXT_DEFAULTS = 184;

// The first drink is at the right and later ones step to the left: 781, 708, 635 and so on. A tag
// is 72 wide, which leaves one pixel between neighbours.
constexpr int32_t ROW_TAG_X = 781;
constexpr int32_t ROW_TAG_STEP = 73;
constexpr rect ROW_TAG_RECT = {ROW_TAG_X, 35, 72, 172};
constexpr int32_t COL_TAG_Y = 208;
constexpr int32_t COL_TAG_STEP = 73;
constexpr rect COL_TAG_RECT = {854, COL_TAG_Y, 100, 72};
constexpr rect GRID_RECT = {124, 208, matrix::WIDTH, matrix::HEIGHT};
constexpr rect FLAVOR_BAR_RECT = {74, 208, 49, 510};
// Ends at 124 + 729 = 853, the right edge of the first row tag (781 + 72); the column tags begin
// just beyond, at 854.
constexpr rect DRINK_BAR_RECT = {124, 719, 729, 49};
constexpr rect DEFAULTS_RECT = {879, 35, 70, 150};
// The column tags read across the grid's top, as the flavours' names run.
constexpr uint32_t COL_TAG_DIRECTION = 0;

// Scales the picture to the cell and blends it over what is already drawn, so its transparent
// parts let the cell show through.
constexpr blitop PICTURE_BLIT = GFXSTRETCH | BLENDMODE_OVER;

} // namespace

// ---- matrix ----

namespace {

constexpr cellgrid::geometry GRID_GEOMETRY = {
    matrix::CELL_SIZE, matrix::CELL_STEP, matrix::WIDTH, matrix::WIDTH, matrix::HEIGHT, MATRIX_ROW_CNT, MATRIX_COL_CNT,
};

} // namespace

// The zeroed arrays give each column category 0, which DrawCell takes as no picture.
matrix::matrix(control* pParent, uint32_t uId) : cellgrid(pParent, uId, GRID_GEOMETRY), m_auImageCat(), m_auImageIdx()
{}

matrix::~matrix() = default;

// uCol is a column of the visible grid, not a slot number, and must be below MATRIX_COL_CNT.
// Category 0 removes the picture.
void matrix::SetColumnImage(uint32_t uCol, uint32_t uCat, uint32_t uIdx)
{
    m_auImageCat[uCol] = uCat;
    m_auImageIdx[uCol] = uIdx;
    Invalidate();
}

// The picture depends on the column alone; the row matters only through bAllowed. A forbidden pair
// gets no picture.
void matrix::DrawCell(gfxdc* pDC, const rect& rCell, uint32_t, uint32_t uCol, bool bAllowed)
{
    if (!bAllowed || m_auImageCat[uCol] == 0)
        return;
    const gfxdc& picture = images::GetImage(m_auImageCat[uCol], m_auImageIdx[uCol]);
    // An image without any extent has nothing to scale, so the cell is left without a picture.
    if (picture.GetWidth() == 0 || picture.GetHeight() == 0)
        return;
    rect rSrc = picture.GetBounds();
    rect rDst = {rCell.x + PICTURE_INSET, rCell.y + PICTURE_INSET, PICTURE_SIZE, PICTURE_SIZE};
    pDC->Blit(PICTURE_BLIT, picture, rSrc, rDst, ALPHA_OPAQUE);
}

// ---- matrixpg ----

matrixpg::matrixpg(myscrnman* pScreen) : m_uFirstRow(0), m_uFirstCol(0)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pStack.reset(new pagestack(this, PAGESRC_STACK, PagesScreenRect()));
    for (auto& pTag : m_apRowTags)
        pTag.reset(new syruptag(pScreen, uDir, m_pStack.get()));
    // These tags keep their fixed direction, whatever the direction of the screen is.
    for (auto& pTag : m_apColTags)
        pTag.reset(new syruptag(pScreen, COL_TAG_DIRECTION, m_pStack.get()));
    m_pGrid.reset(new matrix(m_pStack.get(), MATRIXPG_GRID_ID));
    m_pFlavorBar.reset(new cmnctl::scrollbar(pScreen, uDir, m_pStack.get(), MATRIXPG_FLAVOR_BAR_ID));
    m_pDrinkBar.reset(new cmnctl::scrollbar(pScreen, uDir, m_pStack.get(), MATRIXPG_DRINK_BAR_ID));
    m_pDefaults.reset(new cmnctl::menubtn(pScreen, uDir, m_pStack.get(), MATRIXPG_DEFAULTS_ID));

    for (uint32_t u = 0; u < MATRIX_ROW_CNT; ++u) {
        rect r = ROW_TAG_RECT;
        r.x -= ROW_TAG_STEP * int32_t(u);
        m_apRowTags[u]->SetRect(r);
    }
    for (uint32_t u = 0; u < MATRIX_COL_CNT; ++u) {
        m_apColTags[u]->Relayout(false);
        rect r = COL_TAG_RECT;
        r.y += COL_TAG_STEP * int32_t(u);
        m_apColTags[u]->SetRect(r);
    }
    m_pGrid->SetRect(GRID_RECT);
    m_pFlavorBar->SetRect(FLAVOR_BAR_RECT);
    m_pDrinkBar->SetRect(DRINK_BAR_RECT);
    m_pDefaults->SetRect(DEFAULTS_RECT);
    m_pDefaults->SetTextId(TEXT_DEFAULTS);
}

matrixpg::~matrixpg() = default;

controlstack* matrixpg::GetControl(uint32_t uScreen)
{
    return uScreen == PAGES_SCREEN ? m_pStack.get() : nullptr;
}

uint32_t matrixpg::OnEvent(uint32_t uSource, control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uSource == PAGESRC_MANAGER)
        return uCode == CTLN_PAGE_SHOWN ? OnShown() : 0;
    if (uSource != PAGESRC_STACK)
        return 0;
    switch (uCode) {
    case CTLN_CLICK: return OnClick(uA, uB);
    case CTLN_SCROLL_POS:
    case CTLN_SCROLL_DRAG: return OnScroll(uA, uB);
    case CTLN_TRAIL_LEVEL: g_menuTemplate.PopTo(uA); return 1;
    default: return 0;
    }
}

uint32_t matrixpg::DrinkCount()
{
    return vCfgSetting.GetBrandButtonCount() + vCfgSetting.GetWaterButtonCount();
}

// Turns a running drink number into a valve. With 6 brand and 2 water buttons, drink 7 is water
// button 1, and drink 8 is past the end and gives -1, which ToggleCell refuses.
int32_t matrixpg::DrinkValve(uint32_t uDrink)
{
    const uint32_t uBrands = vCfgSetting.GetBrandButtonCount();
    if (uDrink < uBrands)
        return vCfgSetting.GetBrandButtonValve(uDrink);
    if (uDrink < DrinkCount())
        return vCfgSetting.GetWaterButtonValve(uDrink - uBrands);
    return -1;
}

uint32_t matrixpg::OnShown()
{
    g_menuTemplate.SetTitle(TEXT_TITLE);
    const uint32_t uSlots = vCfgSetting.GetFlavorSlotCount();
    const uint32_t uDrinks = DrinkCount();
    // The counts are read at each showing, as the buttons and slots may have changed since. A bar
    // is visible only if its axis has more entries than the grid can hold.
    m_pFlavorBar->SetRange(uSlots, MATRIX_COL_CNT);
    m_pFlavorBar->SetVisible(uSlots > MATRIX_COL_CNT);
    m_pDrinkBar->SetRange(uDrinks, MATRIX_ROW_CNT);
    m_pDrinkBar->SetVisible(uDrinks > MATRIX_ROW_CNT);
    // Each showing starts at the first drink and slot. The window is set here directly, so the
    // calls below don't depend on a notice from the bars.
    m_uFirstRow = 0;
    m_uFirstCol = 0;
    m_pFlavorBar->SetPos(0u);
    m_pDrinkBar->SetPos(0u);
    ShowRows();
    ShowColumns();
    RefreshCells();
    return 1;
}

// Notices bubble on: the page does not claim them.
uint32_t matrixpg::OnClick(uint32_t uId, uint32_t uB)
{
    // The click packs the cell into one number, the row above ROW_SHIFT and the column in the low
    // bits. Adding the window's start gives the table position: row 2 with a first row of 3 is
    // drink 5.
    if (uId == MATRIXPG_GRID_ID)
        ToggleCell(m_uFirstRow + (uB >> matrix::ROW_SHIFT), m_uFirstCol + (uB & matrix::COLUMN_MASK));
    else if (uId == MATRIXPG_DEFAULTS_ID)
        UseDefaults();
    return 0;
}

// Only the tags of the moved axis are updated, but each cell depends on both axes, so the cells
// are read again either way.
uint32_t matrixpg::OnScroll(uint32_t uId, uint32_t uPos)
{
    if (uId == MATRIXPG_DRINK_BAR_ID) {
        m_uFirstRow = uPos;
        ShowRows();
    } else if (uId == MATRIXPG_FLAVOR_BAR_ID) {
        m_uFirstCol = uPos;
        ShowColumns();
    } else {
        return 0;
    }
    RefreshCells();
    return 0;
}

// With 6 brand and 2 water buttons and a first row of 4, the tags get brands 4 and 5, then water 0
// and 1; the remaining ones are set to kind 0.
void matrixpg::ShowRows()
{
    const uint32_t uBrands = vCfgSetting.GetBrandButtonCount();
    const uint32_t uDrinks = DrinkCount();
    for (uint32_t u = 0; u < MATRIX_ROW_CNT; ++u) {
        const uint32_t d = m_uFirstRow + u;
        if (d < uBrands)
            m_apRowTags[u]->Update(SYRUPTAG_BRAND_BTN, int32_t(d));
        else if (d < uDrinks)
            m_apRowTags[u]->Update(SYRUPTAG_WATER_BTN, int32_t(d - uBrands));
        else
            m_apRowTags[u]->Update(0, 0);
    }
}

void matrixpg::ShowColumns()
{
    const uint32_t uSlots = vCfgSetting.GetFlavorSlotCount();
    for (uint32_t u = 0; u < MATRIX_COL_CNT; ++u) {
        const uint32_t s = m_uFirstCol + u;
        // The column's old picture entry stays, but RefreshCells leaves such columns out of the
        // count it gives the grid.
        if (s >= uSlots) {
            m_apColTags[u]->Update(0, 0);
            continue;
        }
        // A slot without a valve shows no picture rather than asking for valve -1.
        const int32_t iValve = vCfgSetting.GetFlavorSlotValve(s);
        // Either a missing valve or a valve without a syrup ends as -1, and both clear the
        // column's picture.
        const int32_t iSyrup = iValve >= 0 ? vCfgSetting.GetValve(uint32_t(iValve)).GetSyrup() : -1;
        if (iSyrup >= 0)
            m_pGrid->SetColumnImage(u, IMGCAT_FLAVOR_MENU, uint32_t(iSyrup));
        else
            m_pGrid->SetColumnImage(u, 0, 0);
        m_apColTags[u]->Update(SYRUPTAG_FLAVOR_SLOT, int32_t(s));
    }
}

void matrixpg::RefreshCells()
{
    const uint32_t uBrands = vCfgSetting.GetBrandButtonCount();
    const uint32_t uDrinks = DrinkCount();
    const uint32_t uSlots = vCfgSetting.GetFlavorSlotCount();
    // The comparison comes first because the numbers are unsigned: with 5 slots and a first column
    // of 8 the difference would wrap to a huge count. The limit keeps the loop below within the
    // grid's columns.
    const uint32_t uCols = uSlots > m_uFirstCol ? std::min(uSlots - m_uFirstCol, MATRIX_COL_CNT) : 0;
    m_pGrid->SetUsed(uDrinks > m_uFirstRow ? uDrinks - m_uFirstRow : 0, uCols);
    for (uint32_t uCol = 0; uCol < uCols; ++uCol) {
        const uint32_t s = m_uFirstCol + uCol;
        for (uint32_t uRow = 0; uRow < MATRIX_ROW_CNT; ++uRow) {
            const uint32_t d = m_uFirstRow + uRow;
            // Rows past the last drink are not set; the row count given to SetUsed above leaves
            // them out.
            if (d >= uDrinks)
                continue;
            const bool bAllowed =
                d < uBrands ? vCfgSetting.IsBrandFlavorAllowed(d, s) : vCfgSetting.IsWaterFlavorAllowed(d - uBrands, s);
            m_pGrid->SetCell(uRow, uCol, bAllowed);
        }
    }
}

// The permission belongs to the drink's valve and is looked up by the flavour's valve, not by
// button and slot. Another button or slot on the same valve may therefore change too, which is why
// the whole window is read again.
void matrixpg::ToggleCell(uint32_t uDrink, uint32_t uSlot)
{
    const int32_t iDrink = DrinkValve(uDrink);
    const int32_t iFlavor = vCfgSetting.GetFlavorSlotValve(uSlot);
    const uint32_t uValves = vCfgModel.GetValveCount();
    // A button or slot without a valve gives a negative number, and one beyond the model's valve
    // count has no entry to change; in both cases the tap does nothing.
    if (iDrink < 0 || iFlavor < 0 || uint32_t(iDrink) >= uValves || uint32_t(iFlavor) >= uValves)
        return;
    cfgvalve& valve = vCfgSetting.GetValve(uint32_t(iDrink));
    valve.SetFlavorAllowed(uint32_t(iFlavor), !valve.IsFlavorAllowed(uint32_t(iFlavor)));
    RefreshCells();
}

// Covers all the model's valves, including those of drinks scrolled out of view, and not just the
// visible window.
void matrixpg::UseDefaults()
{
    const uint32_t uValves = vCfgModel.GetValveCount();
    for (uint32_t u = 0; u < uValves; ++u)
        vCfgSetting.GetValve(u).ApplyFlavorRules();
    RefreshCells();
}
