/*
 * Shows a window onto the table of sold-out inputs against targets and edits it by touch. The
 * manager tells OnEvent that the page is shown or that the sold-out state changed; the stack
 * passes on clicks and scroll positions. m_uFirstCol and m_uFirstRow say which target and input
 * the top right cell stands for. Headers, marks and taps all add them to a position on the screen,
 * so a scroll has to refresh headers and marks together. An edit goes to vCfgSetting first, then
 * so::Recompute runs, then UpdateMatrix reads the table back into the grid.
 */
#include "service/somatrixpg.h"

#include <algorithm>

#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "config/cfgmodel.h"
#include "dispense/so.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"

namespace {

constexpr uint32_t TEXT_TITLE = 1;
constexpr uint32_t TEXT_CLEAR_ALL = 280;
// In the order of SOMATRIXPG_TAB_OVERRIDE (0) and SOMATRIXPG_TAB_SENSORS (1), since a click
// reports the option's index.
constexpr uint32_t TAB_TEXTS[] = {281, 122}; // "Override", "Sold Out Sensors"

constexpr rect HEADING_RECT = {663, 0, 311, 50};
constexpr cmnctl::point TABS_AT = {362, 0};
constexpr rect CLEAR_RECT = {879, 57, 70, 150};
// Column 13 lands at 803 - 13 * 51 = 140, the left edge of GRID_RECT, so each header stands over
// its grid column.
constexpr rect COLUMN_RECT = {803, 57, 50, 150}; // column j: x less 51 j
// Row 9 runs from 208 + 9 * 51 = 667 to 717, which is also the bottom of the grid (208 + 509).
constexpr rect ROW_RECT = {854, 208, 100, 50};   // row r: y plus 51 r
constexpr int32_t HEADER_STEP = somatrix::CELL_STEP;
constexpr rect COLUMN_BAR_RECT = {140, 718, 713, 49};
constexpr rect ROW_BAR_RECT = {90, 208, 49, 509};
constexpr rect GRID_RECT = {140, 208, somatrix::WIDTH, somatrix::HEIGHT};
// The row headers read across, as the inputs' names run.
constexpr uint32_t ROW_HEADER_DIRECTION = 0;

constexpr blitop MARK_BLIT = GFXSTRETCH | BLENDMODE_OVER;

} // namespace

// ---- somatrix ----

namespace {

// Columns are the grid's first index and rows its second. The drawn width is 14 * 51 - 1 = 713,
// without the gap after the last cell, while the touch width keeps that gap: 714.
constexpr cellgrid::geometry GRID_GEOMETRY = {
    somatrix::CELL_SIZE,    somatrix::CELL_STEP, somatrix::WIDTH,  somatrix::TOUCH_WIDTH,
    somatrix::TOUCH_HEIGHT, SOMATRIX_COL_CNT,    SOMATRIX_ROW_CNT,
};

} // namespace

somatrix::somatrix(control* pParent, uint32_t uId)
    : cellgrid(pParent, uId, GRID_GEOMETRY), m_pSet(nullptr), m_pClear(nullptr)
{}

somatrix::~somatrix() = default;

void somatrix::SetMarks(const gfxdc* pSet, const gfxdc* pClear)
{
    m_pSet = pSet;
    m_pClear = pClear;
    Invalidate();
}

void somatrix::DrawCell(gfxdc* pDC, const rect& rCell, uint32_t, uint32_t, bool bSet)
{
    const gfxdc* pMark = bSet ? m_pSet : m_pClear;
    // Tested at every draw, so a surface that was empty when handed over shows up once it has a
    // size.
    if (pMark == nullptr || pMark->GetWidth() == 0 || pMark->GetHeight() == 0)
        return;
    rect rSrc = pMark->GetBounds();
    rect rDst = rCell;
    pDC->Blit(MARK_BLIT, *pMark, rSrc, rDst, ALPHA_OPAQUE);
}

// ---- somatrixpg ----

somatrixpg::somatrixpg(myscrnman* pScreen) : m_uFirstCol(0), m_uFirstRow(0)
{
    const uint32_t uDir = pScreen->GetDirection();
    // The stack is made first because it is the parent of every control below; their events come
    // back to OnEvent as PAGESRC_STACK.
    m_pStack.reset(new pagestack(this, PAGESRC_STACK, PagesScreenRect()));
    control* pStack = m_pStack.get();
    m_pHeading.reset(new cmnctl::txtlabel(pScreen, uDir, pStack));
    // The XOR turns the vertical bit over whichever way the screen runs; an OR would change
    // nothing on a direction that already has it.
    m_pTabs.reset(new cmnctl::radio(pScreen, uDir ^ cmnctl::DIR_VERTICAL, pStack, SOMATRIXPG_TABS_ID));
    m_pClear.reset(new cmnctl::menubtn(pScreen, uDir, pStack, SOMATRIXPG_CLEAR_ID));
    for (auto& pTag : m_apColumns)
        pTag.reset(new syruptag(pScreen, uDir, pStack));
    for (auto& pTag : m_apRows)
        pTag.reset(new syruptag(pScreen, ROW_HEADER_DIRECTION, pStack));
    m_pColumnBar.reset(new cmnctl::scrollbar(pScreen, uDir, pStack, SOMATRIXPG_COLUMN_BAR_ID));
    m_pRowBar.reset(new cmnctl::scrollbar(pScreen, uDir, pStack, SOMATRIXPG_ROW_BAR_ID));
    m_pGrid.reset(new somatrix(pStack, SOMATRIXPG_GRID_ID));

    svcbuild::ApplyTaskHeading(*m_pHeading, HEADING_RECT);
    m_pTabs->SetFramed(false);
    svcbuild::SetRadioTexts(*m_pTabs, TAB_TEXTS);
    m_pTabs->SetPos(TABS_AT.x, TABS_AT.y);
    m_pClear->SetRect(CLEAR_RECT);
    m_pClear->SetTextId(TEXT_CLEAR_ALL);
    // The headers never move after this. Scrolling only changes which target or input each of them
    // names.
    for (uint32_t u = 0; u < SOMATRIX_COL_CNT; ++u) {
        rect r = COLUMN_RECT;
        r.x -= HEADER_STEP * int32_t(u);
        m_apColumns[u]->SetNameOnly(true);
        m_apColumns[u]->SetRect(r);
    }
    for (uint32_t u = 0; u < SOMATRIX_ROW_CNT; ++u) {
        rect r = ROW_RECT;
        r.y += HEADER_STEP * int32_t(u);
        m_apRows[u]->SetNameOnly(true);
        m_apRows[u]->SetRect(r);
    }
    m_pColumnBar->SetRect(COLUMN_BAR_RECT);
    m_pRowBar->SetRect(ROW_BAR_RECT);
    m_pRowBar->SetVisible(false);
    m_pGrid->SetRect(GRID_RECT);
    // The library keeps each fixed image's surface in place across reloads.
    m_pGrid->SetMarks(&images::GetImage(IMGCAT_FIXED, somatrix::IMG_SET),
                      &images::GetImage(IMGCAT_FIXED, somatrix::IMG_CLEAR));
}

// Members go in reverse order of declaration, so the controls are destroyed before m_pStack, their
// parent.
somatrixpg::~somatrixpg() = default;

controlstack* somatrixpg::GetControl(uint32_t uScreen)
{
    return uScreen == PAGES_SCREEN ? m_pStack.get() : nullptr;
}

uint32_t somatrixpg::OnEvent(uint32_t uSource, control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uSource == PAGESRC_MANAGER) {
        switch (uCode) {
        case CTLN_PAGE_SHOWN: return OnShown();
        // The marks come from vCfgSetting and not from the sold-out state, so only the headers are
        // redone here.
        case CTLN_SOLDOUT:
            UpdateColumnHeaders();
            UpdateRowHeaders();
            return 1;
        default: return 0;
        }
    }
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

uint32_t somatrixpg::TargetCount()
{
    return vCfgModel.GetValveCount() + cfgsetting::GetSOExtraTargetCount();
}

// Valves come first, then the extra targets. With 12 valves and one extra target, columns 0 to 11
// give the valve numbers, column 12 gives the id of extra target 0, and column 13 returns false
// with iTarget untouched.
bool somatrixpg::TargetOf(uint32_t uColumn, int32_t& iTarget)
{
    const uint32_t uValves = vCfgModel.GetValveCount();
    if (uColumn < uValves)
        iTarget = int32_t(uColumn);
    else if (uColumn < TargetCount())
        iTarget = cfgsetting::GetSOExtraTargetId(uColumn - uValves);
    else
        return false;
    return true;
}

uint32_t somatrixpg::OnShown()
{
    g_menuTemplate.SetTitle(TEXT_TITLE);
    // All the inputs fit in view, so the range equals the page size and this bar stays hidden.
    m_pRowBar->SetRange(SOMATRIX_ROW_CNT, SOMATRIX_ROW_CNT);
    m_pRowBar->SetVisible(false);
    const uint32_t uTargets = TargetCount();
    m_pColumnBar->SetRange(uTargets, SOMATRIX_COL_CNT);
    m_pColumnBar->SetVisible(uTargets > SOMATRIX_COL_CNT);
    // Each showing starts at the first target and input; the offsets and the bars must agree
    // before the headers and the matrix are filled from them.
    m_uFirstCol = 0;
    m_uFirstRow = 0;
    m_pColumnBar->SetPos(0u);
    m_pRowBar->SetPos(0u);
    // Puts the selection back on this page's own tab after a visit to the other one.
    m_pTabs->Select(SOMATRIXPG_TAB_SENSORS);
    UpdateColumnHeaders();
    UpdateRowHeaders();
    UpdateMatrix();
    return 1;
}

uint32_t somatrixpg::OnClick(uint32_t uId, uint32_t uB)
{
    switch (uId) {
    // Column 3, row 2 arrives as 0x00030002 and is split into 3 and 2. Both count from the visible
    // corner, not from the first target.
    case SOMATRIXPG_GRID_ID: ToggleCell(uB >> somatrix::COLUMN_SHIFT, uB & somatrix::ROW_MASK); return 1;
    case SOMATRIXPG_CLEAR_ID: ClearAll(); return 1;
    case SOMATRIXPG_TABS_ID:
        if (uB == SOMATRIXPG_TAB_OVERRIDE)
            pages::ShowPage(PAGE_SOLDOUT);
        return 1;
    default: return 0;
    }
}

uint32_t somatrixpg::OnScroll(uint32_t uId, uint32_t uPos)
{
    if (uId == SOMATRIXPG_COLUMN_BAR_ID) {
        m_uFirstCol = uPos;
        UpdateColumnHeaders();
    } else if (uId == SOMATRIXPG_ROW_BAR_ID) {
        m_uFirstRow = uPos;
        UpdateRowHeaders();
    } else {
        return 0;
    }
    // Without this the marks would still show the old offset while taps already use the new one.
    UpdateMatrix();
    return 1;
}

void somatrixpg::ClearAll()
{
    vCfgSetting.ClearSOTargets();
    so::Recompute();
    UpdateMatrix();
}

// Turns the grid position into an input and a target by adding the scroll offsets: with
// m_uFirstCol at 4, a tap in grid column 2 changes target column 6. The new value is the opposite
// of the stored one, not of what the cell shows.
void somatrixpg::ToggleCell(uint32_t uCol, uint32_t uRow)
{
    const uint32_t uInput = m_uFirstRow + uRow;
    int32_t iTarget = 0;
    if (uInput >= SO_COUNT || !TargetOf(m_uFirstCol + uCol, iTarget))
        return;
    vCfgSetting.SetSOTarget(uInput, iTarget, !vCfgSetting.IsSOTarget(uInput, iTarget));
    // Its event brings the headers along.
    so::Recompute();
    UpdateMatrix();
}

void somatrixpg::UpdateColumnHeaders()
{
    const uint32_t uValves = vCfgModel.GetValveCount();
    for (uint32_t u = 0; u < SOMATRIX_COL_CNT; ++u) {
        syruptag& tag = *m_apColumns[u];
        const uint32_t t = m_uFirstCol + u;
        int32_t iTarget = 0;
        if (!TargetOf(t, iTarget)) {
            // Past the last target the header is emptied, so one left over from an earlier model
            // or offset does not stay.
            tag.Update(0, 0);
            continue;
        }
        tag.Update(t < uValves ? SYRUPTAG_VALVE : SYRUPTAG_SO_TARGET, iTarget);
        // Valves and extra targets share one id space here, so a single query serves both kinds.
        if (so::IsItemSoldOut(iTarget))
            tag.SetColour(PALETTE_SOLDOUT_TEXT, PALETTE_ERROR_BACK);
        else
            tag.ResetColour();
    }
}

void somatrixpg::UpdateRowHeaders()
{
    for (uint32_t u = 0; u < SOMATRIX_ROW_CNT; ++u) {
        syruptag& tag = *m_apRows[u];
        const uint32_t uInput = m_uFirstRow + u;
        if (uInput >= SO_COUNT) {
            tag.Update(0, 0);
            continue;
        }
        tag.Update(SYRUPTAG_SO_INPUT, int32_t(uInput));
        if (so::GetInput(uInput))
            tag.SetColour(PALETTE_SOLDOUT_TEXT, PALETTE_ERROR_BACK);
        else
            tag.ResetColour();
    }
}

void somatrixpg::UpdateMatrix()
{
    const uint32_t uTargets = TargetCount();
    // The comparison keeps the unsigned subtraction from wrapping. With 20 targets and an offset
    // of 10, min(10, 14) leaves 10 columns in use; an offset at or past the end leaves none.
    const uint32_t uCols = uTargets > m_uFirstCol ? std::min(uTargets - m_uFirstCol, SOMATRIX_COL_CNT) : 0;
    const uint32_t uRows = SO_COUNT > m_uFirstRow ? std::min(SO_COUNT - m_uFirstRow, SOMATRIX_ROW_CNT) : 0;
    m_pGrid->SetUsed(uCols, uRows);
    for (uint32_t uRow = 0; uRow < uRows; ++uRow) {
        for (uint32_t uCol = 0; uCol < uCols; ++uCol) {
            int32_t iTarget = 0;
            if (TargetOf(m_uFirstCol + uCol, iTarget))
                m_pGrid->SetCell(uCol, uRow, vCfgSetting.IsSOTarget(m_uFirstRow + uRow, iTarget));
        }
    }
}
