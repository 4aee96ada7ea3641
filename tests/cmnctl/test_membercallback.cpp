/*
 * Proves that membercallback turns a member function into a plain callback for the list, tree and
 * screen manager, with the object handed over as the context pointer. Each test registers a thunk
 * and an owner, makes the control work, then reads what the owner recorded. The type checks run at
 * compile time, so a changed signature stops the build.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "cmnctl/hierlayout.h"
#include "cmnctl/listctl.h"
#include "cmnctl/palette.h"
#include "cmnctl/screenman.h"
#include "gfx/bmpfonts.h"
#include "runtime/membercallback.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

// A page-like owner answering all three callbacks with its own members.
class owner
{
public:
    void Cell(int32_t iRow, uint32_t uCol, listcell* pCell)
    {
        m_vCells.push_back({iRow, int32_t(uCol)});
        // Other cells keep what the caller put in them; the call is recorded either way.
        if (iRow == 0 && uCol == 0) {
            pCell->uKind = LISTCELL_TEXT;
            pCell->uAlign = POS_START;
            pCell->pContent = L"W";
        }
    }
    int32_t Item(uint32_t, uint32_t uValue, int32_t, int32_t y, int32_t) const
    {
        m_vItems.push_back({int32_t(uValue), y});
        return ROW_LENGTH;
    }
    void Notify(uint32_t uCode, uint32_t, uint32_t) { m_vCodes.push_back(uCode); }

    static constexpr int32_t ROW_LENGTH = 30;
    std::vector<std::pair<int32_t, int32_t>> m_vCells;
    // Mutable because Item is const, so that the thunk is tried on a const member too.
    mutable std::vector<std::pair<int32_t, int32_t>> m_vItems;
    std::vector<uint32_t> m_vCodes;
};

// The thunks have exactly the callback types, a const member included.
static_assert(std::is_same_v<decltype(&membercallback<&owner::Cell>::Call), listcellfunc>);
static_assert(std::is_same_v<decltype(&membercallback<&owner::Item>::Call), hiercallback>);
static_assert(std::is_same_v<decltype(&membercallback<&owner::Notify>::Call), screennotify>);

class thickpanel : public panel
{
public:
    thickpanel() : panel(0) {}
    // A fixed thickness, so docking the panel takes room from the work rectangle.
    int32_t Measure(uint32_t, int32_t, bool) override { return 10; }
};

class MemberCallback : public uitest
{};

} // namespace

TEST_F(MemberCallback, ListCellsComeFromTheOwner)
{
    constexpr argb BACK = 0xFF0000FFu;
    uiscreen screen(120, 60, BACK);
    owner o;
    listctl list(nullptr, 0, &screen.Root(), 1);
    list.SetCellCallback(membercallback<&owner::Cell>::Call, &o);
    list.SetColumnCount(1);
    list.SetColumn(0, -1, &bmpfont43);
    list.SetCount(1);
    list.SetRect({0, 0, 120, 60});
    screen.Render(1);
    ASSERT_FALSE(o.m_vCells.empty());
    EXPECT_EQ(o.m_vCells.front(), (std::pair<int32_t, int32_t>{0, 0}));
    // The owner's text is drawn in the row.
    EXPECT_GT(CountPixels(screen.Surface().DC(), {0, 0, 120, 50}, PALETTE_TEXT), 0);
}

TEST_F(MemberCallback, TreeItemsComeFromTheOwner)
{
    const hieritem aItems[] = {{0, 5, 0}, {0, 6, 0}};
    owner o;
    controlstack parent(nullptr, false, {0, 0, 400, 300});
    hierlayout tree(nullptr, 0, &parent, 7, {0, 0, 400, 300}, membercallback<&owner::Item>::Call, &o, aItems, 2,
                    nullptr, 0);
    tree.Relayout();
    // One call for each of the two items; the count is checked before indexing.
    ASSERT_EQ(o.m_vItems.size(), 2u);
    EXPECT_EQ(o.m_vItems[0].first, 5);
    EXPECT_EQ(o.m_vItems[1].first, 6);
    // The second row follows the room the owner said the first took.
    EXPECT_GE(o.m_vItems[1].second - o.m_vItems[0].second, owner::ROW_LENGTH);
}

TEST_F(MemberCallback, WorkRectNoticesReachTheOwner)
{
    screenman man(g_AppScreenStyle, 0);
    owner o;
    // Registered before the panel is added, since adding it is what sends the notice.
    man.SetNotify(membercallback<&owner::Notify>::Call, &o);
    thickpanel top;
    man.AddPanel(&top, PANELSIDE_SECONDARY_START, 0);
    EXPECT_EQ(o.m_vCodes, std::vector<uint32_t>{CTLN_WORK_RECT});
}
