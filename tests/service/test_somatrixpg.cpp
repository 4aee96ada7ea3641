// The sold-out sensor page on the service-page rig: the grid's touch map
// and drawing, the columns for 13 and 14 valves, toggles and Clear All with
// the recomputed sold-out state, and the headers following a live input.
#include <gtest/gtest.h>

#include <string>

#include "appsvc/secureuser.h"
#include "cmnctl/palette.h"
#include "config/cfgsetting.h"
#include "dispense/so.h"
#include "drinkrig.h"
#include "linux/gpio.h"
#include "linux/linuxsyscfg.h"
#include "pourrig.h"
#include "service/menutemplate.h"
#include "service/somatrixpg.h"
#include "svcrig.h"
#include "uirig.h"
#include "winman/gestureman.h"

namespace {

// Cells are 50 pixels square at a step of 51, so 14 columns take 14 * 51 - 1 = 713 pixels and 10
// rows take 10 * 51 - 1 = 509. The tap, drawing and page tests below all work out cell positions
// from this rectangle.
constexpr rect GRID = {140, 208, 713, 509};
constexpr int32_t NONE = -1;
// The GPIO worker reads every 50 ms; the machine may be busy.
constexpr unsigned SEEN_WITHIN_MS = 2000;
// 13 valves: with the CO2 supply, 14 targets fill the grid.
const drinkset FULL_GRID = {8, 3};
// One valve more gives 15 targets for 14 columns, so the CO2 supply drops out of view and the
// column bar has one step to go.
const drinkset PAST_THE_GRID = {8, 4};

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

TEST(SensorGrid, TapMapsOnlyPointsInsideTheCellsSteps)
{
    // The parent records the grid's notices in its book, which is how the test sees which cell a
    // tap was mapped to.
    noticestack parent(nullptr, rect{0, 0, 1024, 768});
    somatrix grid(&parent, SOMATRIXPG_GRID_ID);
    grid.SetRect(GRID);
    grid.SetUsed(SOMATRIX_COL_CNT, SOMATRIX_ROW_CNT);
    struct tapcase {
        int32_t x, y; // grid coordinates
        // Columns count from the right: the column is 13 - x / 51 and the row is y / 51. For x =
        // 611 that is 13 - 11 = 2, and for x = 612 it is 13 - 12 = 1. A gap pixel belongs to the
        // step it ends, so 662 is still column 1. The last step is a full 51 wide, so x = 713
        // still hits column 0 while 714 misses. The cases with -1 matter because integer division
        // truncates to 0, which would pass for a cell.
        int32_t iCol, iRow;
    } const CASES[] = {
        {0, 0, 13, 0},    {662, 0, 1, 0},   {663, 0, 0, 0},    {712, 0, 0, 0},     {713, 0, 0, 0},
        {611, 49, 2, 0},  {612, 50, 1, 0},  {300, 51, 8, 1},   {712, 509, 0, 9},   {714, 0, NONE, 0},
        {-1, 0, NONE, 0}, {0, -1, NONE, 0}, {0, 510, NONE, 0}, {713, -1, NONE, 0}, {-51, 0, NONE, 0},
    };
    for (const tapcase& c : CASES) {
        // Without clearing, Last would return the previous case's click, and the cases that expect
        // none would fail.
        parent.m_book.Clear();
        SendGesture(&grid, GESTURE_PRESS, float(GRID.x + c.x), float(GRID.y + c.y));
        SendGesture(&grid, GESTURE_TAP, float(GRID.x + c.x), float(GRID.y + c.y));
        const noticerec* pClick = parent.m_book.Last(CTLN_CLICK);
        if (c.iCol == NONE) {
            EXPECT_EQ(pClick, nullptr) << c.x << "," << c.y;
            continue;
        }
        ASSERT_NE(pClick, nullptr) << c.x << "," << c.y;
        EXPECT_EQ(pClick->uA, uint32_t(SOMATRIXPG_GRID_ID));
        // The notice packs the cell into one word, the row in the low 16 bits and the column above
        // them: the tap at (300, 51) on column 8, row 1 gives 0x00080001.
        EXPECT_EQ(pClick->uB, uint32_t(c.iRow) + (uint32_t(c.iCol) << 16)) << c.x << "," << c.y;
    }
    // With 2 columns and 3 rows in use, x = 600 maps to column 13 - 11 = 2 and y = 160 to row 3.
    // Each tap is just past the used range in one direction only, so both limits are checked.
    grid.SetUsed(2, 3);
    parent.m_book.Clear();
    SendGesture(&grid, GESTURE_TAP, float(GRID.x + 600), float(GRID.y + 10));
    SendGesture(&grid, GESTURE_TAP, float(GRID.x + 700), float(GRID.y + 160));
    EXPECT_EQ(parent.m_book.Count(CTLN_CLICK), 0);
}

class SensorGridDrawing : public uitest
{};

// Half-transparent marks over the grey face, the gaps left alone.
TEST_F(SensorGridDrawing, CellsShowTheirMarkOverTheGreyFace)
{
    uiscreen screen(1024, 768, PALETTE_BACKDROP);
    somatrix grid(&screen.Root(), SOMATRIXPG_GRID_ID);
    grid.SetRect(GRID);
    std::unique_ptr<gfxdc> pSet = NewImage(10, 10, 0x80008000u);
    std::unique_ptr<gfxdc> pClear = NewImage(10, 10, 0x80800000u);
    // The grid is given plain pointers while the test keeps ownership, so the images have to
    // outlive every Render that still uses them.
    grid.SetMarks(pSet.get(), pClear.get());
    grid.SetUsed(14, 2);
    grid.SetCell(0, 0, true);
    grid.SetCell(13, 1, true);
    screen.Render();
    // Premultiplied: the mark plus half of the face.
    const argb cSet = 0xFF69E969u;
    // Half of the face leaves 0x69 in each channel, and the mark adds its 0x80 to one of them:
    // 0x69 + 0x80 = 0xE9, in red here and in green for a set cell.
    const argb cClear = 0xFFE96969u;
    struct cellcase {
        int32_t iCol, iRow;
        argb c;
    } const CASES[] = {{0, 0, cSet}, {13, 1, cSet}, {1, 0, cClear}, {12, 1, cClear}};
    for (const cellcase& c : CASES) {
        // Column 0 starts at GRID.x + 663 and column 13 at GRID.x + 663 - 663, the grid's left
        // edge.
        const rect r = {GRID.x + 663 - 51 * c.iCol, GRID.y + 51 * c.iRow, 50, 50};
        // Three corners and the centre show that the 10 by 10 mark covers the whole 50 by 50 cell.
        for (const auto& [dx, dy] : {std::pair{0, 0}, {49, 49}, {25, 25}, {0, 49}})
            EXPECT_TRUE(PixelIs(screen.Surface().DC(), r.x + dx, r.y + dy, c.c, 2)) << c.iCol << "," << c.iRow;
        // The pixel to the left and the one below belong to the gaps. For column 13 the left one
        // falls at x = 139, outside the grid.
        EXPECT_TRUE(PixelIs(screen.Surface().DC(), r.x - 1, r.y + 10, PALETTE_BACKDROP));
        EXPECT_TRUE(PixelIs(screen.Surface().DC(), r.x + 10, r.y + 50, PALETTE_BACKDROP));
    }
    // Rows and columns out of use are not drawn.
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), rect{GRID.x, GRID.y + 102, GRID.w, 50}, PALETTE_BACKDROP));
    // Without marks only the faces.
    grid.SetMarks(nullptr, nullptr);
    screen.Render();
    // Cell (0, 0) is still set here, so the plain face shows that a missing mark is skipped and
    // not that the cell was cleared.
    EXPECT_TRUE(PixelIs(screen.Surface().DC(), GRID.x + 663 + 25, GRID.y + 25, PALETTE_FACE));
}

// On a video-memory canvas the engine moves a fill's rectangle by the
// origin in place; the marks still land on their cells.
TEST_F(SensorGridDrawing, MarksLandOnTheirCellsOnTheEngine)
{
    noticestack parent(nullptr, rect{0, 0, 1024, 768});
    somatrix grid(&parent, SOMATRIXPG_GRID_ID);
    grid.SetRect(GRID);
    // Opaque marks hide the face completely, so each cell can be compared as a whole area with the
    // mark's exact colour.
    const argb cSet = 0xFF00FF00u;
    const argb cClear = 0xFFFF0000u;
    std::unique_ptr<gfxdc> pSet = NewImage(10, 10, cSet);
    std::unique_ptr<gfxdc> pClear = NewImage(10, 10, cClear);
    grid.SetMarks(pSet.get(), pClear.get());
    grid.SetUsed(2, 1);
    grid.SetCell(0, 0, true);
    std::unique_ptr<gfxdc> pCanvas = NewImage(1024, 768, PALETTE_BACKDROP);
    // The grid is drawn directly, without a screen around it, so the test sets the origin that
    // places the grid's own coordinates on the canvas.
    pCanvas->SetOrigin(GRID.x, GRID.y);
    grid.Draw(pCanvas.get(), nullptr, nullptr);
    for (const auto& [iCol, c] : {std::pair{0, cSet}, {1, cClear}}) {
        const rect r = {GRID.x + 663 - 51 * iCol, GRID.y, 50, 50};
        EXPECT_TRUE(AreaIs(*pCanvas, r, c)) << iCol;
    }
}

class SensorPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_MENU, PAGE_SOMATRIX}; }

    void TearDown() override
    {
        // The flag is set only after GpioStart succeeded, so other tests skip the stop. The worker
        // reads files below the rig's root, so it has to end before the base class tears the rig
        // down. The capture keeps what GpioStop prints out of the test's output.
        if (m_bGpio) {
            testing::internal::CaptureStdout();
            GpioStop();
            testing::internal::GetCapturedStdout();
        }
        svcrig::TearDown();
    }

    somatrixpg& Page() { return *static_cast<somatrixpg*>(Slot(PAGE_SOMATRIX)); }

    // Loads the drinks and any extra settings XML first, because so::Init and so::Recompute work
    // on that configuration. The sensor page is then pushed on top of the menu, which gives the
    // trail somewhere to return to. The ASSERT macros return without a value, so this helper has
    // to be void.
    void Open(const drinkset& set, const std::string& sExtra = "")
    {
        ASSERT_TRUE(LoadDrinks(Dir(), set, sExtra));
        so::Init();
        so::Recompute();
        ASSERT_TRUE(LogIn(SECUREUSER_LEVEL6));
        ShowPage(PAGE_MENU);
        g_menuTemplate.Push(PAGE_SOMATRIX);
        Frame(2);
        ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_SOMATRIX));
    }
    // The sensor lines as files of the rig's root, read by the GPIO worker.
    void StartSensors()
    {
        // The file names the sensor lines and must be in place before SysCfgLoad reads it, and the
        // configuration must be loaded before the worker starts.
        Dir().Write("var/system.xml", "<?xml version=\"1.0\"?>\n<system>" + GpioLinesIn(Dir()) + "</system>\n");
        SysCfgLoad();
        ASSERT_TRUE(GpioStart());
        m_bGpio = true;
    }
    // Repeats so::Poll until the input has the wanted state or the time is up. It draws no frame,
    // and the red row test relies on that to tell the changed state from the drawn one.
    bool PollUntil(uint32_t uInput, bool bActive)
    {
        return WaitFor(
            [&] {
                so::Poll();
                return so::GetInput(uInput) == bActive;
            },
            SEEN_WITHIN_MS);
    }

    // The cell's place on the screen while the grid is at GRID: column 0 is at x = 140 + 663 =
    // 803, column 13 at x = 140.
    static rect Cell(int32_t iCol, int32_t iRow) { return rect{GRID.x + 663 - 51 * iCol, GRID.y + 51 * iRow, 50, 50}; }
    void TapCell(int32_t iCol, int32_t iRow)
    {
        const rect r = Cell(iCol, iRow);
        Tap(r.x + 25, r.y + 25);
        Frame();
    }
    static bool IsRed(const syruptag& tag) { return tag.Body().GetColor() == PALETTE_ERROR_BACK; }

    bool m_bGpio = false;
};

TEST_F(SensorPage, ThirteenValvesFillTheGridWithTheCO2LastAndNoBar)
{
    Open(FULL_GRID);
    EXPECT_EQ(Str(g_menuTemplate.GetTopPanel()->GetTitle().GetText()), "Sold Out");
    EXPECT_FALSE(Page().GetColumnBar().IsVisible());
    EXPECT_FALSE(Page().GetRowBar().IsVisible());
    EXPECT_EQ(Page().GetTabs().GetSelected(), uint32_t(SOMATRIXPG_TAB_SENSORS));
    EXPECT_EQ(Page().GetGrid().GetColumns(), 14u);
    EXPECT_EQ(Page().GetGrid().GetRows(), 10u);
    EXPECT_EQ(Str(Page().GetColumnHeader(0).NameLabel().GetText()), "W1");
    EXPECT_EQ(Str(Page().GetColumnHeader(12).NameLabel().GetText()), "F3");
    EXPECT_EQ(Str(Page().GetColumnHeader(13).NameLabel().GetText()), "CO2 Low");
    EXPECT_EQ(Str(Page().GetRowHeader(0).NameLabel().GetText()), "SO1");
    EXPECT_EQ(Str(Page().GetRowHeader(9).NameLabel().GetText()), "SO10");
    // The manager's event reaches the stack too; only the manager's counts.
    EXPECT_EQ(Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_PAGE_SHOWN, 0, 0), 0u);
}

TEST_F(SensorPage, FourteenValvesScrollTheCO2IntoView)
{
    // The 14 valves take columns 0 to 13, so F4 is in the last one and the CO2 supply is target
    // 14. At bar position 1 column 13 shows target 1 + 13 = 14.
    Open(PAST_THE_GRID);
    EXPECT_TRUE(Page().GetColumnBar().IsVisible());
    EXPECT_EQ(Str(Page().GetColumnHeader(13).NameLabel().GetText()), "F4");
    Page().GetColumnBar().SetPos(1u);
    EXPECT_EQ(Page().GetFirstColumn(), 1u);
    EXPECT_EQ(Str(Page().GetColumnHeader(13).NameLabel().GetText()), "CO2 Low");
    // The CO2 supply's cell in the last column.
    TapCell(13, 2);
    // Inputs count from 0 here and from 1 in the XML, so input 2 is so3. The CO2 supply has no
    // valve number and is passed as -1.
    EXPECT_TRUE(vCfgSetting.IsSOTarget(2, -1));
    EXPECT_NE(SettingsCompact().find("<so3><co2/></so3>"), std::string::npos) << SettingsCompact();
    // Showing the page again takes the scroll position back to the first column.
    ShowPage(PAGE_SOMATRIX);
    EXPECT_EQ(Page().GetFirstColumn(), 0u);
}

TEST_F(SensorPage, CellTappedTwiceRestoresTheSettingAndRecomputesEachTime)
{
    Open(FULL_GRID);
    const uint32_t uBrand = DrinkBrandValve(0);
    const std::string sBefore = SettingsDump();
    // The valve number serves directly as the column, which holds because the grid is not
    // scrolled. Row 3 is so4 in the settings.
    TapCell(int32_t(uBrand), 3);
    // One tap has to reach three places: the stored setting, the grid's cell and the recomputed
    // sold-out state.
    EXPECT_TRUE(vCfgSetting.IsSOTarget(3, int32_t(uBrand)));
    EXPECT_TRUE(Page().GetGrid().GetCell(uBrand, 3));
    EXPECT_TRUE(so::IsItemConfigured(int32_t(uBrand)));
    EXPECT_NE(SettingsCompact().find("<so4><valve>B1</valve></so4>"), std::string::npos);
    TapCell(int32_t(uBrand), 3);
    EXPECT_FALSE(vCfgSetting.IsSOTarget(3, int32_t(uBrand)));
    EXPECT_FALSE(Page().GetGrid().GetCell(uBrand, 3));
    EXPECT_FALSE(so::IsItemConfigured(int32_t(uBrand)));
}

TEST_F(SensorPage, ClearAllEmptiesEveryInput)
{
    // The first input has a valve and the CO2 supply, the last one a single valve, so the clearing
    // has to reach both ends of the rows.
    Open(FULL_GRID, "<so><so1><valve>W1</valve><co2/></so1><so10><valve>F2</valve></so10></so>");
    // These checks prove that the settings were loaded; otherwise the empty grid after Clear All
    // would prove nothing.
    ASSERT_TRUE(Page().GetGrid().GetCell(0, 0));
    ASSERT_TRUE(Page().GetGrid().GetCell(13, 0));
    ASSERT_TRUE(so::IsItemConfigured(-1));
    TapCentre(Page().GetClearAll());
    Frame();
    for (uint32_t uCol = 0; uCol < SOMATRIX_COL_CNT; ++uCol)
        for (uint32_t uRow = 0; uRow < SOMATRIX_ROW_CNT; ++uRow)
            EXPECT_FALSE(Page().GetGrid().GetCell(uCol, uRow)) << uCol << "," << uRow;
    for (uint32_t u = 0; u < SO_COUNT; ++u)
        EXPECT_EQ(vCfgSetting.GetSOTargets(u), 0u) << u;
    EXPECT_FALSE(so::IsItemConfigured(-1));
    EXPECT_FALSE(so::IsItemConfigured(0));
}

TEST_F(SensorPage, AnActiveInputTurnsItsRowAndItsTargetsRed)
{
    // Input 0 watches B1 and the CO2 supply, input 1 watches F1. Only input 0 becomes active, so
    // F1's header has to stay as it was.
    Open(FULL_GRID, "<so><so1><valve>B1</valve><co2/></so1><so2><valve>F1</valve></so2></so>");
    StartSensors();
    Frame();
    EXPECT_FALSE(IsRed(Page().GetRowHeader(0)));
    SetSensorIn(Dir(), 0, true);
    ASSERT_TRUE(PollUntil(0, true));
    Frame(3);
    const uint32_t uB1 = DrinkBrandValve(0);
    EXPECT_TRUE(IsRed(Page().GetRowHeader(0)));
    EXPECT_FALSE(IsRed(Page().GetRowHeader(1)));
    // Just B1's column and column 13, the CO2 supply, may be red.
    for (uint32_t uCol = 0; uCol < SOMATRIX_COL_CNT; ++uCol)
        EXPECT_EQ(IsRed(Page().GetColumnHeader(uCol)), uCol == uB1 || uCol == 13) << uCol;
    const rect rRow = Page().GetRowHeader(0).GetRect();
    EXPECT_GT(CountPixels(Surface(), rRow, PALETTE_SOLDOUT_TEXT), 0);
    EXPECT_TRUE(PixelIs(Surface(), rRow.x + rRow.w - 2, rRow.y + 2, PALETTE_ERROR_BACK));
    // The supply comes back: the headers follow.
    SetSensorIn(Dir(), 0, false);
    ASSERT_TRUE(PollUntil(0, false));
    // PollUntil has already changed the header's colour, but the pixels stay red until the next
    // frames are drawn.
    EXPECT_FALSE(IsRed(Page().GetRowHeader(0)));
    EXPECT_FALSE(IsRed(Page().GetColumnHeader(uB1)));
    EXPECT_TRUE(PixelIs(Surface(), rRow.x + rRow.w - 2, rRow.y + 2, PALETTE_ERROR_BACK)); // not drawn yet
    Frame(3);
    EXPECT_TRUE(PixelIs(Surface(), rRow.x + rRow.w - 2, rRow.y + 2, PALETTE_DARK));
}

TEST_F(SensorPage, OverrideTabAndTrailLeaveThePage)
{
    Open(FULL_GRID);
    TapCentre(*Page().GetTabs().GetOption(SOMATRIXPG_TAB_OVERRIDE));
    Frame();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SOLDOUT));
    // Open pushed one page, and the depth is still 1: the tab replaces the sensor page and does
    // not stack a level on top of it.
    EXPECT_EQ(g_menuTemplate.GetDepth(), 1u);
    ShowPage(PAGE_SOMATRIX);
    EXPECT_EQ(Page().GetTabs().GetSelected(), uint32_t(SOMATRIXPG_TAB_SENSORS));
    // The page returns 1 for the trail notice it acts on, in contrast to the 0 it returns for a
    // page shown notice from the stack.
    EXPECT_EQ(Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_TRAIL_LEVEL, 0, 0), 1u);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
}

} // namespace
