/*
 * Drives a list control through its setters, bars and gestures and checks what comes out. Row
 * count, column widths and rectangle decide which scroll bars appear and where. A render then asks
 * the cell callback for the header, as row -1, and for the rows around the view; the tests compare
 * what was asked and which pixels were drawn. Taps go in at screen coordinates and come back as a
 * selection and a click notice in the parent's book. The last test checks that alternative setter
 * names act like the setters they stand for.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmnctl/listctl.h"
#include "cmnctl/palette.h"
#include "cmnctl/screenman.h"
#include "gfx/bmpfonts.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

// Cells of 10 x 10 and a spacing of 2 keep the numbers small.
screenstyle SmallStyle()
{
    // The rest, fonts included, stays as in the application style. With these numbers a row takes
    // 10 + 2 = 12 pixels, the pitch behind most positions below.
    screenstyle st = g_AppScreenStyle;
    st.iCellWidth = 10;
    st.iCellHeight = 10;
    st.iSpacing = 2;
    return st;
}

class ListCtl : public uitest
{
protected:
    ListCtl() : m_man(SmallStyle(), 0) {}
    // Lists get a pointer to this member; as part of the fixture it outlives the lists created in
    // a test body.
    screenman m_man;
};

// Records every cell asked for; row 1 of column 0 holds a text.
struct cellbook {
    std::vector<std::pair<int32_t, uint32_t>> vAsked;
    // Folds the log into a set of rows: order and repeats are lost, so a test that cares about
    // repeats has to look at the size of vAsked.
    std::set<int32_t> Rows() const
    {
        std::set<int32_t> s;
        for (const auto& a : vAsked) {
            s.insert(a.first);
        }
        return s;
    }
};

// pContext has to be the cellbook that was passed along with this function to SetCellCallback.
void RecordCell(void* pContext, int32_t iRow, uint32_t uCol, listcell* pCell)
{
    static_cast<cellbook*>(pContext)->vAsked.push_back({iRow, uCol});
    EXPECT_EQ(pCell->uKind, uint32_t(LISTCELL_NONE)); // zeroed before each call
    if (iRow == 1 && uCol == 0) {
        pCell->uKind = LISTCELL_TEXT;
        pCell->uAlign = POS_START;
        // A string literal lives for the whole program, so the pointer stays valid after the
        // callback returns.
        pCell->pContent = L"W";
    }
}

// The largest position a bar takes: total - visible.
uint32_t MaxPos(scrollbar& bar)
{
    // Relies on SetPos limiting the value to the bar's range; 100000 is far beyond the ranges used
    // here.
    bar.SetPos(100000);
    uint32_t u = bar.GetPos();
    // Puts the bar back to the start, so that measuring leaves the list unscrolled.
    bar.SetPos(0);
    return u;
}

} // namespace

TEST_F(ListCtl, LayoutDecisionTable)
{
    // A bar inside the list costs 10 pixels plus the spacing of 2, so the room of 62 x 42 shrinks
    // to 50 wide or 30 high. One bar can therefore force the other: 3 rows need 36, which fits in
    // 42 but not in the 30 left above a column bar.
    struct layoutcase {
        const char* szWhat;
        uint32_t uRows;
        int32_t iColWidth; // two columns of this width
        // The row bar is shown even when the rows fit, and inside the list it takes its 12 pixels:
        // two columns of 25 need 2 x 27 = 54, which fits in 62 but not in 50.
        bool bAlways;
        // Placed at x = 60, beyond the list, the row bar leaves the columns their full 62.
        bool bOutside;
        bool bRowBar;
        bool bColBar;
        // Four rows need 48: against 42 that leaves 6 to scroll, against the 30 above a column bar
        // 18.
        uint32_t uRowMax;
        // Two columns of 30 need 64: beside an inside row bar that leaves 64 - 50 = 14, with the
        // bar outside 64 - 62 = 2.
        uint32_t uColMax;
        rect rRowBar;
        rect rColBar;
    } aCases[] = {
        // A 60 x 40 list: room 62 x 42; rows pitch 12.
        {"all fits", 3, -1, false, false, false, false, 0, 0, {}, {}},
        {"rows overflow", 4, -1, false, false, true, false, 6, 0, {50, 0, 10, 40}, {}},
        {"columns overflow, rows then too", 3, 30, false, false, true, true, 6, 14, {50, 0, 10, 30}, {0, 30, 50, 10}},
        {"always, fitting", 3, -1, true, false, true, false, 0, 0, {50, 0, 10, 40}, {}},
        {"always takes room from the columns", 3, 25, true, false, true, true, 6, 4, {50, 0, 10, 30}, {0, 30, 50, 10}},
        {"always outside takes none", 3, 25, true, true, true, false, 0, 0, {60, 0, 10, 40}, {}},
        {"outside with both bars", 4, 30, false, true, true, true, 18, 2, {60, 0, 10, 40}, {0, 30, 58, 10}},
        {"empty", 0, -1, false, false, false, false, 0, 0, {}, {}},
    };
    for (const layoutcase& c : aCases) {
        noticestack parent(nullptr);
        listctl list(&m_man, 0, &parent, 7);
        list.SetColumnCount(2);
        list.SetColumn(0, c.iColWidth, nullptr);
        list.SetColumn(1, c.iColWidth, nullptr);
        list.SetAlwaysRowBar(c.bAlways);
        list.SetOutsideRowBar(c.bOutside);
        list.SetCount(c.uRows);
        list.SetRect({0, 0, 60, 40});
        EXPECT_EQ(list.RowBar().IsVisible(), c.bRowBar) << c.szWhat;
        EXPECT_EQ(list.ColumnBar().IsVisible(), c.bColBar) << c.szWhat;
        // Hidden bars are asked too: a bar that is not needed must have no range to scroll.
        EXPECT_EQ(MaxPos(list.RowBar()), c.uRowMax) << c.szWhat;
        EXPECT_EQ(MaxPos(list.ColumnBar()), c.uColMax) << c.szWhat;
        // The rectangle of a hidden bar is left open, so the table gives none for it.
        if (c.bRowBar) {
            EXPECT_EQ(list.RowBar().GetRect(), c.rRowBar) << c.szWhat;
        }
        if (c.bColBar) {
            EXPECT_EQ(list.ColumnBar().GetRect(), c.rColBar) << c.szWhat;
        }
    }
}

TEST_F(ListCtl, DefaultsAndSetters)
{
    listctl list(&m_man, 0, nullptr, 1);
    // Without a call to SetRowHeight, both heights come from the style's cell height.
    EXPECT_EQ(list.GetRowHeight(), 10u);
    EXPECT_EQ(list.GetHeaderHeight(), 10u);
    EXPECT_EQ(list.GetSelected(), -1);
    list.SetColumnCount(3);
    // -1 is the width of a column that was never set; its font is the first text font of the
    // style.
    EXPECT_EQ(list.GetColumn(2).iWidth, -1);
    EXPECT_EQ(list.GetColumn(2).pFont, SmallStyle().aText[0].pFont);
    list.SetColumn(3, 40, &bmpfont61); // outside the table: ignored
    list.SetColumn(1, 40, &bmpfont61);
    EXPECT_EQ(list.GetColumn(1).pFont, &bmpfont61);
    list.SetColumnCount(2);
    EXPECT_EQ(list.GetColumnCount(), 2u);
    // A row height of 0 falls back to the cell height, and a negative header height follows the
    // row height: 10 here, 15 in the next call.
    list.SetRowHeight(0, -1);
    EXPECT_EQ(list.GetRowHeight(), 10u);
    EXPECT_EQ(list.GetHeaderHeight(), 10u);
    list.SetRowHeight(15, -5);
    EXPECT_EQ(list.GetHeaderHeight(), 15u);
    list.SetRowHeight(15, 4);
    EXPECT_EQ(list.GetHeaderHeight(), 4u);
    list.SetCount(5);
    list.SetSelected(4);
    EXPECT_EQ(list.GetSelected(), 4);
    list.SetCount(3); // the selection survives
    EXPECT_EQ(list.GetSelected(), 4);
    // Row 3 is the first one outside a table of 3, so selecting it clears the selection. Only
    // SetSelected checks the range; lowering the count did not.
    list.SetSelected(3);
    EXPECT_EQ(list.GetSelected(), -1);
}

TEST_F(ListCtl, RowsSelectionDividersAndHeaderPixels)
{
    constexpr argb BACK = 0xFF0000FFu;
    uiscreen screen(120, 100, BACK);
    listctl list(&m_man, 0, &screen.Root(), 1);
    cellbook book;
    list.SetCellCallback(&RecordCell, &book);
    list.SetColumnCount(3);
    for (uint32_t u = 0; u < 3; ++u) {
        list.SetColumn(u, 20, &bmpfont43);
    }
    list.SetHeader(true);
    list.SetCount(4);
    list.SetRect({10, 10, 80, 60}); // 10 + 4 x 12 = 58 rows high: fits
    list.SetSelected(2);
    screen.Render(1);
    EXPECT_FALSE(list.RowBar().IsVisible());
    const gfxdc_sw& dc = screen.Surface().DC();
    // Positions are the list's corner (10, 10) plus an offset. Row r starts at 10 + 12 x r below
    // the header: row 0 covers 10 to 19 and its divider 20 and 21, while row 2 covers 34 to 43,
    // which y = 36 hits. Columns start every 22 pixels, so x = 21 falls in the first gap.
    struct probe {
        int32_t x, y;
        argb c;
    } aProbes[] = {
        {10 + 21, 10 + 5, PALETTE_BACKDROP}, // gap between header cells
        {10 + 5, 10 + 5, PALETTE_DARK},      // header cell
        {10 + 79, 10 + 5, PALETTE_DARK},     // last column stretched to the end
        {10 + 5, 10 + 12, PALETTE_FACE},     // row 0
        {10 + 21, 10 + 12, PALETTE_FACE},    // the gap between columns
        {10 + 5, 10 + 20, PALETTE_DARK},     // below row 0
        {10 + 5, 10 + 21, PALETTE_DARK},
        {10 + 79, 10 + 36, PALETTE_FACE_SELECTED}, // row 2
        {10 + 5, 10 + 55, PALETTE_FACE},           // row 3
        {10 + 5, 10 + 58, PALETTE_DARK},           // after the last row
        {10 + 5, 10 + 59, PALETTE_DARK},
        {9, 30, BACK},
        {90, 30, BACK},
    };
    for (const probe& p : aProbes) {
        EXPECT_TRUE(PixelIs(dc, p.x, p.y, p.c)) << p.x << "," << p.y;
    }
    // The text of row 1, column 0 in black inside its cell only.
    EXPECT_GT(CountPixels(dc, {10, 10 + 22, 20, 10}, 0xFF000000u), 0);
    // Row 0 was given no content, so its cell in the same column must show no black.
    EXPECT_EQ(CountPixels(dc, {10, 10 + 10, 20, 10}, 0xFF000000u), 0);
    EXPECT_EQ(book.Rows(), (std::set<int32_t>{-1, 0, 1, 2, 3}));
    // Header and 4 rows times 3 columns make 15 calls; a cell asked for twice in one render would
    // raise the number.
    EXPECT_EQ(book.vAsked.size(), 15u);
}

TEST_F(ListCtl, OnlyVisibleRowsAreAskedAndAnEmptyListAsksForNone)
{
    uiscreen screen(100, 100, 0xFF000000u);
    listctl list(&m_man, 0, &screen.Root(), 1);
    cellbook book;
    list.SetCellCallback(&RecordCell, &book);
    list.SetColumnCount(1);
    list.SetRect({0, 0, 60, 40});
    list.SetCount(100);
    screen.Render(1);
    // Rows start at 0, 12, 24, 36 and 48, so the set runs one row past the 40 high view.
    EXPECT_EQ(book.Rows(), (std::set<int32_t>{0, 1, 2, 3, 4}));
    book.vAsked.clear();
    list.RowBar().SetPos(30);
    // Moving the bar has to mark the list for drawing by itself; no other call here does.
    EXPECT_TRUE(list.IsDirty());
    screen.Render(1);
    // Position 30 lies in row 30 / 12 = 2, which is still partly in view. Row 6 starts at 72 - 30
    // = 42, again the one past the view.
    EXPECT_EQ(book.Rows(), (std::set<int32_t>{2, 3, 4, 5, 6}));

    // Cleared again, or the rows of the previous render would still be in the set.
    book.vAsked.clear();
    list.SetCount(0);
    list.SetHeader(true);
    screen.Render(1);
    EXPECT_EQ(book.Rows(), (std::set<int32_t>{-1}));
}

TEST_F(ListCtl, TapSelectsARowAndReportsIt)
{
    // The origins of the two parents and the list add up: 0 + 100 + 20 across and 0 + 50 + 10
    // down.
    noticestack top(nullptr, {0, 0, 1000, 1000});
    noticestack parent(&top, {100, 50, 500, 500});
    listctl list(&m_man, 0, &parent, 7);
    list.SetColumnCount(2);
    list.SetHeader(true);
    list.SetCount(3);
    list.SetRect({20, 10, 60, 80}); // screen origin of the list: 120, 60
    gestureevent ev = MakeGesture(GESTURE_PRESS, 130.0f, 85.0f, 0, &list);
    // The list accepts the press, and by the flags it sets asks to be told of a tap only.
    EXPECT_EQ(list.HandleGesture(&ev), 1u);
    EXPECT_EQ(ev.uFlags, GESTURE_WANT_TAP);
    // The taps run in order on one list, so each case starts with the selection left by the one
    // before. A tap that hits no row changes nothing: three rows end 36 below the header, and the
    // third tap lands at 37.
    struct tapcase {
        float fY;
        uint32_t uResult;
        int32_t iSelected;
        // A running total, as the parent's book is not cleared between taps.
        int32_t iNotices;
    } aTaps[] = {
        {65.0f, 0, -1, 0}, // the header
        {60.0f + 10 + 12 + 5, 0, 1, 1},
        {60.0f + 10 + 36 + 1, 0, 1, 1}, // below the last row
        {60.0f + 10 + 1, 0, 0, 2},
    };
    for (const tapcase& t : aTaps) {
        EXPECT_EQ(SendGesture(&list, GESTURE_TAP, 130.0f, t.fY), t.uResult) << t.fY;
        EXPECT_EQ(list.GetSelected(), t.iSelected) << t.fY;
        EXPECT_EQ(parent.m_book.Count(CTLN_CLICK), t.iNotices) << t.fY;
    }
    // The notice names the list by its id, 7, and the row of the last tap, 0.
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->uA, 7u);
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->uB, 0u);
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->pSender, &list);
    EXPECT_EQ(SendGesture(&list, GESTURE_DRAG, 130.0f, 85.0f), 0u);
    EXPECT_EQ(SendGesture(&list, GESTURE_HOLD, 130.0f, 85.0f), 0u);
    EXPECT_EQ(SendGesture(&list, GESTURE_RELEASE, 0.0f, 0.0f), 0u);
}

TEST_F(ListCtl, ScrollToRowScrollsJustEnough)
{
    listctl list(&m_man, 0, nullptr, 1);
    list.SetColumnCount(1);
    list.SetCount(100);
    list.SetRect({0, 0, 60, 40});
    list.SetSelected(10); // top 120, bottom edge 130 in a view of 40
    // The row came into view from below, so its bottom edge is aligned: 130 - 40 = 90. Selecting a
    // row scrolls to it without a separate call.
    EXPECT_EQ(list.RowBar().GetPos(), 90u);
    list.ScrollToRow(2);
    // Row 2 lies above the view, so its top edge is aligned: 2 x 12 = 24. Row 3, from 36 to 46,
    // then lies within 24 to 64 and moves nothing.
    EXPECT_EQ(list.RowBar().GetPos(), 24u);
    list.ScrollToRow(3); // already in view
    EXPECT_EQ(list.RowBar().GetPos(), 24u);
    list.ScrollToRow(100); // outside the table
    EXPECT_EQ(list.RowBar().GetPos(), 24u);
}

TEST_F(ListCtl, ServiceDirectionRunsRowsFromTheRightAndTheBarAlongTheBottom)
{
    // Vertical with x reversed: text runs down, rows stack from the right.
    uiscreen screen(100, 100, 0xFF000000u);
    // Sits between the screen and the list, so one list can be both rendered and watched for
    // notices.
    noticestack parent(&screen.Root(), {0, 0, 100, 100});
    listctl list(&m_man, DIR_SERVICE, &parent, 3);
    list.SetColumnCount(1);
    list.SetCount(5); // 60 > 42: the row bar
    list.SetRect({10, 10, 40, 60});
    ASSERT_TRUE(list.RowBar().IsVisible());
    EXPECT_FALSE(list.ColumnBar().IsVisible());
    // In the list's own coordinates: the rows stack along its width of 40, so their bar lies along
    // the bottom, 10 high and ending at 60.
    EXPECT_EQ(list.RowBar().GetRect(), (rect{0, 50, 40, 10}));
    screen.Render(1);
    const gfxdc_sw& dc = screen.Surface().DC();
    // Counted from the right edge, row 0 covers x = 30 to 39, its divider 28 and 29, and row 1
    // starts at 27.
    EXPECT_TRUE(PixelIs(dc, 10 + 39, 10 + 5, PALETTE_FACE));  // row 0 at the right
    EXPECT_TRUE(PixelIs(dc, 10 + 29, 10 + 5, PALETTE_DARK));  // the divider after it
    EXPECT_TRUE(PixelIs(dc, 10 + 27, 10 + 5, PALETTE_FACE));  // row 1
    EXPECT_TRUE(PixelIs(dc, 10 + 37, 10 + 48, PALETTE_DARK)); // the strip before the bar
    // The tap lies 15 pixels in from the right edge, and 15 / 12 gives row 1.
    EXPECT_EQ(SendGesture(&list, GESTURE_TAP, 10.0f + 39 - 15, 20.0f), 0u);
    EXPECT_EQ(list.GetSelected(), 1);
    EXPECT_EQ(parent.m_book.Last(CTLN_CLICK)->uB, 1u);
}

namespace {

// The image is only borrowed; the test that fills this in keeps it alive while the list draws.
struct imagecells {
    const gfxdc* pImage;
};

// Row 0, column 0: the image at the end of the cell; the header a text.
void ImageCell(void* pContext, int32_t iRow, uint32_t uCol, listcell* pCell)
{
    if (iRow == 0 && uCol == 0) {
        pCell->uKind = LISTCELL_IMAGE;
        pCell->uAlign = POS_END;
        pCell->pContent = static_cast<imagecells*>(pContext)->pImage;
    } else if (iRow == -1 && uCol == 0) {
        pCell->uKind = LISTCELL_TEXT;
        pCell->uAlign = POS_MIDDLE;
        pCell->pContent = L"H";
    }
}

} // namespace

TEST_F(ListCtl, ImageCellsSitAtTheirAlignmentAndHeaderTextIsWhite)
{
    constexpr argb RED = 0xFFFF0000u;
    // Declared before the list, so the image is still there for as long as the list can ask for
    // it.
    std::unique_ptr<gfxdc> pImage = NewImage(4, 4, RED);
    imagecells cells = {pImage.get()};
    uiscreen screen(100, 100, 0xFF000000u);
    listctl list(&m_man, 0, &screen.Root(), 1);
    list.SetCellCallback(&ImageCell, &cells);
    list.SetColumnCount(2);
    list.SetColumn(0, 20, nullptr);
    list.SetCount(2);
    list.SetHeader(true);
    list.SetRect({0, 0, 60, 40});
    screen.Render(1);
    const gfxdc_sw& dc = screen.Surface().DC();
    // Row 0 lies below the 10 high header; the cell ends s = 2 before the column's end.
    EXPECT_EQ(CountPixels(dc, {0, 0, 60, 40}, RED), 16);
    // The cell's content ends at 20 - 2 = 18, so an image 4 wide covers x = 14 to 17. All 16 red
    // pixels lie there, which means it is neither clipped nor stretched.
    EXPECT_EQ(CountPixels(dc, {14, 10, 4, 10}, RED), 16);
    EXPECT_GT(CountPixels(dc, {0, 0, 20, 10}, 0xFFFFFFFFu), 0);
    // The second column starts at 22 and its header was given no text, so the H must not spill
    // into it.
    EXPECT_EQ(CountPixels(dc, {22, 0, 38, 10}, 0xFFFFFFFFu), 0);
}

namespace {

// The bars and the column table, for comparing two lists.
std::string Parts(listctl& list)
{
    std::ostringstream os;
    // The values run together without separators, and fonts appear as addresses: the text is only
    // good for comparing two lists within one run.
    os << list.RowBar().IsVisible() << list.RowBar().GetRect() << list.ColumnBar().IsVisible()
       << list.ColumnBar().GetRect() << list.GetColumnCount();
    for (uint32_t u = 0; u < list.GetColumnCount(); ++u) {
        os << list.GetColumn(u).iWidth << list.GetColumn(u).pFont;
    }
    return os.str();
}

} // namespace

TEST_F(ListCtl, PageNamesDoWhatTheOperationsTheyNameDo)
{
    struct namecase {
        const char* szName;
        uint32_t uRows;
        // The lambdas in the table capture nothing, so they convert to plain function pointers.
        void (*pfnByName)(listctl&);
        void (*pfnBuilt)(listctl&);
    };
    const namecase CASES[] = {
        {"SetRowCount and SetRow are SetColumnCount and SetColumn", 2,
         [](listctl& l) {
             l.SetRowCount(3);
             l.SetRow(0, 20, &bmpfont33);
             l.SetRow(2, 15, nullptr);
         },
         [](listctl& l) {
             l.SetColumnCount(3);
             l.SetColumn(0, 20, &bmpfont33);
             l.SetColumn(2, 15, nullptr);
         }},
        // More rows than fit: the row bar moves out of the list.
        {"SetFlag2 is SetOutsideRowBar", 8, [](listctl& l) { l.SetFlag2(true); },
         [](listctl& l) { l.SetOutsideRowBar(true); }},
        // Rows that fit: the row bar shows all the same and takes its room.
        {"SetFlag3 is SetAlwaysRowBar", 2, [](listctl& l) { l.SetFlag3(true); },
         [](listctl& l) { l.SetAlwaysRowBar(true); }},
    };
    constexpr argb BACK = 0xFF0000FFu;
    for (const namecase& c : CASES) {
        uiscreen byName(120, 100, BACK), built(120, 100, BACK);
        // One list is set by name, one through the operation itself, and u is left alone for
        // comparison. u has no parent, so it is laid out but not rendered.
        listctl a(&m_man, 0, &byName.Root(), 1), b(&m_man, 0, &built.Root(), 1), u(&m_man, 0, nullptr, 1);
        cellbook book;
        // All three get the same start before the calls under test, so a later difference can only
        // come from those calls.
        for (listctl* p : {&a, &b, &u}) {
            p->SetCellCallback(&RecordCell, &book);
            p->SetHeader(true);
            p->SetCount(c.uRows);
            p->SetRect({10, 10, 80, 60});
        }
        c.pfnByName(a);
        c.pfnBuilt(b);
        byName.Render();
        built.Render();
        EXPECT_EQ(Parts(a), Parts(b)) << c.szName;
        // Two calls that both did nothing would also leave equal lists; differing from the
        // untouched list shows that the name had an effect.
        EXPECT_NE(Parts(a), Parts(u)) << c.szName;
        // Parts covers only the bars and the column table, so the drawn screens are compared as
        // well.
        EXPECT_TRUE(SameArea(byName.Surface().DC(), built.Surface().DC(), {0, 0, 120, 100})) << c.szName;
    }
}
