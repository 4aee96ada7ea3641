// The drink-options page on the service-page rig: the grid's touch map and
// drawing, scrolling over many drinks, few flavours, toggles and "Use
// Defaults" as the settings hold them.
#include <gtest/gtest.h>

#include <string>

#include "appsvc/secureuser.h"
#include "cmnctl/palette.h"
#include "config/cfgsetting.h"
#include "drinkrig.h"
#include "service/matrixpg.h"
#include "service/menutemplate.h"
#include "svcrig.h"
#include "winman/gestureman.h"

namespace {

// Ten rows by seven columns of 72-pixel cells with one pixel between them: 10 * 73 - 1 = 729 and 7
// * 73 - 1 = 510. Rows run along x from the right, columns along y from the top.
constexpr rect GRID = {124, 208, 729, 510};
// Stands in the row's place for a tap that must send no click.
constexpr int32_t NONE = -1;

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// The grid on its own, every cell in use, in a recording parent.
TEST(MatrixGrid, TapMapsOnlyPointsInsideTheGridToCells)
{
    noticestack parent(nullptr, rect{0, 0, 1024, 768});
    matrix grid(&parent, MATRIXPG_GRID_ID);
    grid.SetRect(GRID);
    grid.SetUsed(MATRIX_ROW_CNT, MATRIX_COL_CNT);
    // The row is 9 - x / 73 and the column y / 73. So x 656 gives 9 - 8 = 1 and x 657 gives 9 - 9
    // = 0, while y 145 is column 1 and y 146 column 2. The points at -1 matter because -1 / 73 is
    // 0 in C++, which would land in a real cell without a check of the range.
    struct tapcase {
        int32_t x, y; // grid coordinates
        int32_t iRow, iCol;
    } const CASES[] = {
        {0, 0, 9, 0},     {656, 0, 1, 0},   {657, 0, 0, 0},    {728, 0, 0, 0},     {72, 72, 9, 0},
        {73, 73, 8, 1},   {728, 509, 0, 6}, {583, 145, 2, 1},  {584, 146, 1, 2},   {729, 0, NONE, 0},
        {-1, 0, NONE, 0}, {0, -1, NONE, 0}, {0, 510, NONE, 0}, {728, -1, NONE, 0}, {-73, 100, NONE, 0},
    };
    for (const tapcase& c : CASES) {
        // Without this, the click of the case before would pass for a click of this one.
        parent.m_book.Clear();
        SendGesture(&grid, GESTURE_PRESS, float(GRID.x + c.x), float(GRID.y + c.y));
        SendGesture(&grid, GESTURE_TAP, float(GRID.x + c.x), float(GRID.y + c.y));
        const noticerec* pClick = parent.m_book.Last(CTLN_CLICK);
        if (c.iRow == NONE) {
            EXPECT_EQ(pClick, nullptr) << c.x << "," << c.y;
            continue;
        }
        ASSERT_NE(pClick, nullptr) << c.x << "," << c.y;
        EXPECT_EQ(pClick->uA, uint32_t(MATRIXPG_GRID_ID));
        // One number carries both: the row in the upper 16 bits and the column in the lower. Row
        // 8, column 1 is 0x00080001.
        EXPECT_EQ(pClick->uB, uint32_t(c.iCol) + (uint32_t(c.iRow) << 16)) << c.x << "," << c.y;
    }
    // Beyond the cells in use nothing is mapped.
    grid.SetUsed(3, 5);
    parent.m_book.Clear();
    SendGesture(&grid, GESTURE_TAP, float(GRID.x + 0), float(GRID.y + 0));
    // The first tap lies in row 9, past the three rows in use. This one is in row 0, but 5 * 73 /
    // 73 is column 5, the first one out of use.
    SendGesture(&grid, GESTURE_TAP, float(GRID.x + 728), float(GRID.y + 5 * 73));
    EXPECT_EQ(parent.m_book.Count(CTLN_CLICK), 0);
}

// Tests load a made-up set of drinks, open the page over the menu, and compare the grid with the
// valves in the settings.
class MatrixPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_MENU, PAGE_MATRIX}; }

    matrixpg& Page() { return *static_cast<matrixpg*>(Slot(PAGE_MATRIX)); }

    // The drinks are loaded before the page shows, since it builds its rows and columns from the
    // settings. The set is kept because finding a flavour's valve later needs it.
    void Open(const drinkset& set, const std::string& sExtra = "")
    {
        m_drinks = set;
        ASSERT_TRUE(LoadDrinks(Dir(), set, sExtra));
        ASSERT_TRUE(LogIn(SECUREUSER_LEVEL6));
        ShowPage(PAGE_MENU);
        g_menuTemplate.Push(PAGE_MATRIX);
        Frame(2);
        ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_MATRIX));
    }

    // Cell (row, column) in buffer coordinates.
    static rect Cell(int32_t iRow, int32_t iCol) { return rect{GRID.x + 657 - 73 * iRow, GRID.y + 73 * iCol, 72, 72}; }
    // Taps the middle of the 72-pixel cell. Row 1, column 1 starts at x 124 + 657 - 73 = 708 and y
    // 208 + 73 = 281, so the tap goes to 744, 317.
    void TapCell(int32_t iRow, int32_t iCol)
    {
        const rect r = Cell(iRow, iCol);
        Tap(r.x + 36, r.y + 36);
        Frame();
    }
    // Cuts out the valves' part of the settings, with its opening tag but without the closing one.
    // If either tag is absent the whole text comes back, so a failing comparison shows what was
    // there.
    std::string Valves() const
    {
        const std::string s = SettingsCompact();
        const size_t uStart = s.find("<valves>");
        const size_t uEnd = s.find("</valves>");
        return uStart == std::string::npos || uEnd == std::string::npos ? s : s.substr(uStart, uEnd - uStart);
    }

    // The set given to Open(); empty until then.
    drinkset m_drinks{0, 0};
};

TEST_F(MatrixPage, ShownTitledAtTheStartWithTheStackEventIgnored)
{
    Open({12, 8});
    EXPECT_EQ(Str(g_menuTemplate.GetTopPanel()->GetTitle().GetText()), "Drink Options");
    EXPECT_EQ(Str(Page().GetDefaults().GetText()), "Use Defaults");
    // Scrolls away from the start first, since otherwise a reset to row 0 could not be told from
    // no reset.
    Page().GetDrinkBar().SetPos(4u);
    ASSERT_EQ(Page().GetFirstRow(), 4u);
    // The manager's event reaches the stack too; only the manager's counts.
    EXPECT_EQ(Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_PAGE_SHOWN, 0, 0), 0u);
    EXPECT_EQ(Page().GetFirstRow(), 4u);
    // A real showing goes back to the first row and moves the bar with it.
    ShowPage(PAGE_MATRIX);
    EXPECT_EQ(Page().GetFirstRow(), 0u);
    EXPECT_EQ(Page().GetDrinkBar().GetPos(), 0u);
}

// Twelve brands and two waters make 14 rows for a grid of 10, so the bar goes up to 4. Eight
// flavours for 7 columns leave one step for the other bar.
TEST_F(MatrixPage, ManyDrinksScrollAndTheLastRowIsTheSecondWater)
{
    Open({12, 8});
    EXPECT_TRUE(Page().GetDrinkBar().IsVisible());
    EXPECT_TRUE(Page().GetFlavorBar().IsVisible());
    EXPECT_EQ(Str(Page().GetRowTag(0).NameLabel().GetText()), "B1");
    Page().GetDrinkBar().SetPos(4u);
    Frame();
    EXPECT_EQ(Page().GetFirstRow(), 4u);
    // With row 4 first, tag 7 is drink 4 + 7 = 11 counted from 0, the twelfth brand; the two
    // waters follow.
    EXPECT_EQ(Str(Page().GetRowTag(7).NameLabel().GetText()), "B12");
    EXPECT_EQ(Str(Page().GetRowTag(8).NameLabel().GetText()), "W1");
    EXPECT_EQ(Str(Page().GetRowTag(9).NameLabel().GetText()), "W2");
    EXPECT_EQ(Page().GetGrid().GetRows(), MATRIX_ROW_CNT);
    // Waters take every flavour by their rules: row 9's cells are set.
    for (uint32_t uCol = 0; uCol < MATRIX_COL_CNT; ++uCol)
        EXPECT_TRUE(Page().GetGrid().GetCell(9, uCol)) << uCol;
    // The last flavour scrolls into the last column.
    Page().GetFlavorBar().SetPos(1u);
    EXPECT_EQ(Str(Page().GetColumnTag(6).NameLabel().GetText()), "F8");
    TapCell(9, 6);
    // Row 4 + 9 = 13 is the second water, index 1, and column 1 + 6 = 7 is the eighth flavour. The
    // tap must add both scroll positions to reach them.
    EXPECT_FALSE(vCfgSetting.IsWaterFlavorAllowed(1, 7));
}

// Three brands and two waters make 5 rows, and there are 5 flavours, so everything fits and
// neither bar shows.
TEST_F(MatrixPage, FewFlavoursNeedNoBarAndLeaveTheLastColumnsOut)
{
    Open({3, 5});
    EXPECT_FALSE(Page().GetFlavorBar().IsVisible());
    EXPECT_FALSE(Page().GetDrinkBar().IsVisible());
    EXPECT_EQ(Page().GetGrid().GetColumns(), 5u);
    EXPECT_EQ(Page().GetGrid().GetRows(), 5u);
    for (uint32_t uCol : {5u, 6u})
        EXPECT_FALSE(Page().GetColumnTag(uCol).Body().IsVisible()) << uCol;
    EXPECT_TRUE(Page().GetColumnTag(4).Body().IsVisible());
    const std::string sBefore = Valves();
    // Both taps land just past the used cells, one column and one row too far, and must leave the
    // settings as they were.
    TapCell(0, 5);
    TapCell(5, 0);
    EXPECT_EQ(Valves(), sBefore);
    Frame(3);
    // Unused cells show the backdrop and not a cell's face, so they do not look like flavours
    // switched off.
    for (const rect& r : {Cell(0, 5), Cell(0, 6), Cell(5, 0)})
        EXPECT_TRUE(AreaIs(Surface(), r, PALETTE_BACKDROP)) << r;
}

TEST_F(MatrixPage, CellsShowTheFlavourInsetWhereAllowed)
{
    Open({3, 5});
    // Brand 1 takes flavour 1 alone; brand 2 every flavour.
    ASSERT_TRUE(Page().GetGrid().GetCell(0, 0));
    ASSERT_FALSE(Page().GetGrid().GetCell(0, 1));
    ASSERT_TRUE(Page().GetGrid().GetCell(1, 1));
    Frame(3);
    // The last case is the second water with the last flavour, the far corner of the used cells.
    for (const auto& [iRow, iCol, bAllowed] : {std::tuple{0, 0, true}, {0, 1, false}, {1, 1, true}, {4, 4, true}}) {
        const rect r = Cell(iRow, iCol);
        // The picture is 64 pixels in a cell of 72, which leaves a rim of 4 on each side. The
        // pixels at 0, 3 and 71 therefore show the face whether the flavour is allowed or not.
        const rect rPicture = {r.x + 4, r.y + 4, 64, 64};
        EXPECT_TRUE(PixelIs(Surface(), r.x, r.y, PALETTE_FACE));
        EXPECT_TRUE(PixelIs(Surface(), r.x + 71, r.y + 71, PALETTE_FACE));
        EXPECT_TRUE(PixelIs(Surface(), r.x + 3, r.y + 3, PALETTE_FACE));
        EXPECT_TRUE(AreaIs(Surface(), rPicture, bAllowed ? DrinkFlavorColour(uint32_t(iCol)) : PALETTE_FACE))
            << iRow << "," << iCol;
    }
    // The gap between two rows is not drawn by the grid.
    EXPECT_TRUE(PixelIs(Surface(), Cell(0, 0).x - 1, Cell(0, 0).y + 10, PALETTE_BACKDROP));
}

// Settings and grid are both checked after each tap, since the grid keeps its own cells and must
// follow the stored value.
TEST_F(MatrixPage, TapTogglesTheFlavourOfTheDrinkInTheSettings)
{
    Open({3, 5});
    const std::string sF2 = "<physical>F2</physical>";
    EXPECT_FALSE(vCfgSetting.IsBrandFlavorAllowed(0, 1));
    TapCell(0, 1);
    EXPECT_TRUE(vCfgSetting.IsBrandFlavorAllowed(0, 1));
    EXPECT_TRUE(Page().GetGrid().GetCell(0, 1));
    EXPECT_NE(Valves().find(sF2), std::string::npos);
    // The same tap again takes the flavour away, so the cell is a real toggle.
    TapCell(0, 1);
    EXPECT_FALSE(vCfgSetting.IsBrandFlavorAllowed(0, 1));
    EXPECT_FALSE(Page().GetGrid().GetCell(0, 1));
    // Only the file of the menu's save would keep it.
    EXPECT_EQ(ReadFileBytes(Dir().File("var/kelvro/settings.xml")).find("flavorvalves"), std::string::npos);
}

TEST_F(MatrixPage, DrinksAndSlotsWithoutValvesChangeNothing)
{
    Open({3, 5});
    const std::string sBefore = Valves();
    // Calls the page's method directly, because the grid would already hold back taps outside the
    // used cells. The drinks here fill rows 0 to 4 and the flavours columns 0 to 4.
    Page().ToggleCell(5, 0); // past the drinks
    Page().ToggleCell(0, 5); // a slot without a valve
    Page().ToggleCell(0, 7);
    EXPECT_EQ(Valves(), sBefore);
    // A slot whose valve lost its flavour leaves the map and shows no picture.
    vCfgSetting.GetValve(DrinkFlavorValve(m_drinks, 4)).SetSyrup(-1);
    // The page has to be shown again for the change to count, as it lays out its columns then.
    // Five flavours less one leave four.
    ShowPage(PAGE_MATRIX);
    EXPECT_EQ(Page().GetGrid().GetColumns(), 4u);
}

// Some valves are first changed against their rules; one tap must then bring the whole list back,
// with nothing left over from the changes.
TEST_F(MatrixPage, UseDefaultsRewritesEveryValveFromTheRules)
{
    Open({2, 2, 1});
    const uint32_t uF1 = DrinkFlavorValve(m_drinks, 0);
    const uint32_t uF2 = DrinkFlavorValve(m_drinks, 1);
    // Changes in both directions: a flavour added where the rules give none, and flavours taken
    // away where they give them.
    vCfgSetting.GetValve(DrinkBrandValve(0)).SetFlavorAllowed(uF2, true);
    vCfgSetting.GetValve(DrinkBrandValve(1)).SetFlavorAllowed(uF1, false);
    vCfgSetting.GetValve(0).SetFlavorAllowed(uF2, false);
    // The spare valve, which no button uses, gets a list its rules do not give.
    const uint32_t uSpare = DrinkFlavorValve(m_drinks, 2);
    vCfgSetting.GetValve(uSpare).SetFlavorAllowed(uF1, true);
    // Makes sure that the spare valve really has a list before the tap; otherwise its absence
    // afterwards would prove nothing.
    ASSERT_NE(Valves().find("<physical>U1</physical>"
                            "<managerso>auto</managerso><flavorvalves>"),
              std::string::npos);
    TapCentre(Page().GetDefaults());
    Frame();
    const std::string sAuto = "<managerso>auto</managerso>";
    const std::string sBoth = "<flavorvalves><physical>F1</physical><physical>F2</physical></flavorvalves>";
    // The whole text is compared, so an extra or lost entry on any valve fails. Brand 1 keeps F1
    // alone, brand 2 and the waters take both flavours, and the flavour valves and the spare have
    // no list. The closing tag is absent because Valves() stops before it.
    EXPECT_EQ(Valves(), "<valves><valve><physical>B1</physical><brand>b1</brand><water>carb</water>" + sAuto +
                            "<flavorvalves><physical>F1</physical></flavorvalves></valve>"
                            "<valve><physical>B2</physical><brand>b2</brand><water>carb</water>" +
                            sAuto + sBoth +
                            "</valve>"
                            "<valve><physical>F1</physical><flavor>f1</flavor>" +
                            sAuto +
                            "</valve>"
                            "<valve><physical>F2</physical><flavor>f2</flavor>" +
                            sAuto +
                            "</valve>"
                            "<valve><physical>W1</physical>" +
                            sAuto + sBoth +
                            "</valve>"
                            "<valve><physical>W2</physical>" +
                            sAuto + sBoth +
                            "</valve>"
                            "<valve><physical>U1</physical>" +
                            sAuto + "</valve>");
    // The grid must follow the rewritten valves without the page being shown again.
    EXPECT_TRUE(Page().GetGrid().GetCell(0, 0));
    EXPECT_FALSE(Page().GetGrid().GetCell(0, 1));
    EXPECT_TRUE(Page().GetGrid().GetCell(1, 0));
}

TEST_F(MatrixPage, TrailGoesBackToTheMenu)
{
    Open({3, 5});
    // The page answers 1 for an event it has handled; trail level 0 is the menu.
    EXPECT_EQ(Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_TRAIL_LEVEL, 0, 0), 1u);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
}

} // namespace
