// A table whose cells come from a callback on demand: text or an image per
// cell, an optional header row, a highlighted selected row and two scroll
// bars that appear when the table does not fit (rows along the secondary
// axis, columns across the primary one). A tap selects a row and reports it.
#pragma once

#include <cstdint>
#include <vector>

#include "cmnctl/scrollbar.h"
#include "winman/control.h"

struct bmpfont;

namespace cmnctl {

class screenman;

enum listcellkind : uint32_t {
    LISTCELL_NONE = 0,
    LISTCELL_TEXT = 1,
    LISTCELL_IMAGE = 2,
};

// Filled by the cell callback; the content stays valid until the next call.
struct listcell {
    uint32_t uKind;
    uint32_t uAlign;      // POS_START, POS_MIDDLE or POS_END along the primary axis
    const void* pContent; // const wchar_t* text or const gfxdc* image
};

// Row -1 is the header.
typedef void (*listcellfunc)(void* pContext, int32_t iRow, uint32_t uCol, listcell* pCell);

struct listcolumn {
    int32_t iWidth; // negative: one cell
    const bmpfont* pFont;
};

constexpr uint32_t LISTCTL_ROWBAR_ID = 1;
constexpr uint32_t LISTCTL_COLBAR_ID = 2;

class listctl : public control
{
public:
    listctl(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId);
    ~listctl() override;

    void SetCellCallback(listcellfunc pfnCell, void* pContext);
    void SetCount(uint32_t uRows);
    void SetDirection(uint32_t uDirection);
    void SetHeader(bool bShow);
    void SetOutsideRowBar(bool bOutside);
    void SetAlwaysRowBar(bool bAlways);
    void SetColumnCount(uint32_t uCols);
    void SetColumn(uint32_t uIdx, int32_t iWidth, const bmpfont* pFont);
    void SetRowHeight(int32_t iRowHeight, int32_t iHeaderHeight);
    void SetSelected(int32_t iRow);
    void ScrollToRow(int32_t iRow);

    // The pages' names for the same operations. SetRowCount: the number of
    // columns (SetColumnCount).
    void SetRowCount(uint32_t uCols) { SetColumnCount(uCols); }
    // SetRow: a column's width and font (SetColumn).
    void SetRow(uint32_t uIdx, int32_t iWidth, const bmpfont* pFont) { SetColumn(uIdx, iWidth, pFont); }
    // The flags count from the header's, flag 1: flag 2 puts the row bar
    // outside the list (SetOutsideRowBar), flag 3 always shows it and keeps
    // its room (SetAlwaysRowBar).
    void SetFlag2(bool bOutside) { SetOutsideRowBar(bOutside); }
    void SetFlag3(bool bAlways) { SetAlwaysRowBar(bAlways); }

    void SetRect(const rect& r) override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    int32_t GetSelected() const { return m_iSelected; }
    uint32_t GetRowHeight() const { return m_uRowHeight; }
    uint32_t GetHeaderHeight() const { return m_uHeaderHeight; }
    const listcolumn& GetColumn(uint32_t uIdx) const { return m_vColumns[uIdx]; }
    uint32_t GetColumnCount() const { return m_uColCnt; }
    scrollbar& RowBar() { return m_rowBar; }
    scrollbar& ColumnBar() { return m_colBar; }

private:
    struct metrics;
    metrics Measure() const;
    void Layout();
    int32_t Pitch() const;
    int32_t HeaderShown() const { return m_byHeader ? int32_t(m_uHeaderHeight) : 0; }
    // A rectangle given in the direction frame from the list's start corner.
    rect FrameRect(int32_t iP, int32_t iS, int32_t iPLen, int32_t iSLen) const;
    void DrawCell(gfxdc* pDC, const rect& rCell, int32_t iRow, uint32_t uCol, argb cText) const;
    const bmpfont* DefaultFont() const;

    screenman* m_pScreen;
    uint32_t m_uDirection;
    uint32_t m_uId;
    scrollbar m_rowBar;
    scrollbar m_colBar;
    listcellfunc m_pfnCell;
    void* m_pContext;
    uint32_t m_uColCnt;
    uint32_t m_uRowCnt;
    int32_t m_iSelected;
    uint32_t m_uRowHeight;
    uint32_t m_uHeaderHeight;
    uint8_t m_byHeader;
    uint8_t m_byRowBarOutside;
    uint8_t m_byRowBarAlways;
    uint8_t m_byLastStretches;
    std::vector<listcolumn> m_vColumns;
};

} // namespace cmnctl
