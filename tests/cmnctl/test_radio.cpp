/*
 * Exercises the radio group through its public calls: how it sizes itself, lays out options in
 * lines, pages them between two arrows, selects, and reports to its parent. The tests build a
 * group under a parent, change its settings and compare rectangles with values worked out from the
 * constants below. The parent is a plain stack for geometry, a recording one for notices, or a
 * simulated screen for touch and pixels. Rectangles nest: options lie in the content anchor, the
 * anchor in the viewport, the viewport and the arrows in the group.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "cmnctl/radio.h"
#include "cmnctl/screenstyle.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

// The application's style: cells of 50, spacing 1.
constexpr int32_t S = 1;
// A button's length along the primary axis, with BS its size across. In a direction that swaps the
// axes, the same button is 50 wide and 150 high.
constexpr int32_t BP = 150;
constexpr int32_t BS = 50;
// From the start of one button to the start of the next. The last button has no spacing after it,
// so n buttons take n * PITCH - S: three need 3 * 151 - 1 = 452.
constexpr int32_t PITCH = BP + S;

class Radio : public uitest
{};

rect OptionOnGroup(const radio& r, uint32_t uIdx)
{
    // The option's rectangle in the group's coordinates.
    rect rOpt = r.GetOption(uIdx)->GetRect();
    // An option's rectangle counts from the content anchor, and the anchor's from the viewport, so
    // both offsets are added. Without them, tests could not see which options a page really shows.
    rOpt.x += r.GetContentAnchor()->GetRect().x + r.GetViewport()->GetRect().x;
    rOpt.y += r.GetContentAnchor()->GetRect().y + r.GetViewport()->GetRect().y;
    return rOpt;
}

} // namespace

// A group starts with one option, already selected, before any count is set. The frame adds one
// spacing on each side, so a 150 by 50 button gives a group of 152 by 52, or 52 by 152 when the
// axes are swapped. With x reversed, the width of 52 puts the left edge at -52.
TEST_F(Radio, NewGroupHasOneSelectedOptionAndSizesItselfToIt)
{
    struct dircase {
        uint32_t uDirection;
        rect rGroup;
        rect rOption;
    };
    const dircase CASES[] = {
        {0, {0, 0, BP + 2 * S, BS + 2 * S}, {0, 0, BP, BS}},
        // x runs backwards: the start corner, kept at 0, is the right edge.
        {DIR_SERVICE, {-(BS + 2 * S), 0, BS + 2 * S, BP + 2 * S}, {0, 0, BS, BP}},
    };
    for (const dircase& c : CASES) {
        // Declared before the group, so that it is destroyed after it.
        controlstack parent(nullptr, false, rect{0, 0, 800, 600});
        radio r(nullptr, c.uDirection, &parent, 7);
        EXPECT_EQ(r.GetOptionCount(), 1u);
        EXPECT_EQ(r.GetSelected(), 0u);
        EXPECT_EQ(r.GetOption(0)->GetState(), uint32_t(MENUBTN_SELECTED));
        EXPECT_EQ(r.GetOption(0)->GetId(), RADIO_OPTION_ID_BASE);
        EXPECT_EQ(r.GetRect(), c.rGroup) << "direction " << c.uDirection;
        EXPECT_EQ(r.GetViewport()->GetRect(), (rect{S, S, c.rOption.w, c.rOption.h}));
        EXPECT_EQ(r.GetOption(0)->GetRect(), c.rOption);
        // Both arrows exist from the start and are merely hidden, so GetArrow can be used on a
        // group that never pages.
        EXPECT_FALSE(r.GetArrow(RADIO_ARROW_PREV)->IsVisible());
        EXPECT_FALSE(r.GetArrow(RADIO_ARROW_NEXT)->IsVisible());
        // The size comes back as primary then secondary length and is not turned with the
        // direction: 150 and 50 in both cases.
        int32_t iP = 0, iS = 0;
        r.GetButtonSize(iP, iS);
        EXPECT_EQ(iP, BP);
        EXPECT_EQ(iS, BS);
    }
}

// One group is changed step by step, so the expected sizes build on the settings made before them.
TEST_F(Radio, RowsAndColumnsFrameAndCustomSize)
{
    controlstack parent(nullptr, false, rect{0, 0, 800, 600});
    radio r(nullptr, 0, &parent, 7);
    r.SetOptionCount(3);
    // Three buttons in a row take 452, and the frame's two spacings make 454; the height is 50 + 2
    // = 52.
    EXPECT_EQ(r.GetRect(), (rect{0, 0, 3 * PITCH - S + 2 * S, BS + 2 * S}));
    EXPECT_EQ(r.GetOption(2)->GetRect(), (rect{2 * PITCH, 0, BP, BS}));
    // In a column the pitch is BS + S = 51 along y, so the third option starts at 102 and the
    // group is 3 * 51 - 1 + 2 = 154 high.
    r.SetLayoutMode(RADIO_COLUMN);
    EXPECT_EQ(r.GetRect(), (rect{0, 0, BP + 2 * S, 3 * (BS + S) - S + 2 * S}));
    EXPECT_EQ(r.GetOption(2)->GetRect(), (rect{0, 2 * (BS + S), BP, BS}));
    // Without the frame the margin is gone on both sides: 150 by 152, with the viewport starting
    // at 0 instead of 1.
    r.SetFramed(false);
    EXPECT_EQ(r.GetRect(), (rect{0, 0, BP, 3 * (BS + S) - S}));
    EXPECT_EQ(r.GetViewport()->GetRect().x, 0);
    r.SetButtonSize(80, 30);
    EXPECT_EQ(r.GetRect(), (rect{0, 0, 80, 3 * 31 - 1}));
    // A group that sizes itself keeps its size and is moved by its anchor point.
    r.SetAnchor(ANCHOR_C);
    // Only the rectangle's centre, (110, 110), counts here. The group stays 80 by 92 and is
    // centred on that point, which puts its corner at (70, 64); the 20 by 20 size is ignored.
    r.SetRect(rect{100, 100, 20, 20});
    EXPECT_EQ(r.GetRect(), (rect{110 - 40, 110 - 46, 80, 92}));
}

// When the count drops below the selected index, the selection goes back to option 0, not to the
// nearest option left. Here 4 is selected, three options remain, and 0 is expected rather than 2.
TEST_F(Radio, FewerOptionsThanTheSelectionSelectsTheFirst)
{
    noticestack parent(nullptr);
    radio r(nullptr, 0, &parent, 7);
    r.SetOptionCount(5);
    r.Select(4);
    EXPECT_EQ(r.GetOption(4)->GetState(), uint32_t(MENUBTN_SELECTED));
    EXPECT_EQ(r.GetOption(0)->GetState(), uint32_t(MENUBTN_NORMAL));
    r.SetOptionCount(3);
    EXPECT_EQ(r.GetSelected(), 0u);
    EXPECT_EQ(r.GetOption(0)->GetState(), uint32_t(MENUBTN_SELECTED));
    // Same value as the usual 3 * PITCH - S + 2 * S: 454.
    EXPECT_EQ(r.GetRect().w, 3 * PITCH + S);
    // Selecting from code sends nothing.
    r.Select(2);
    // The book was never cleared, so this also covers the earlier Select(4) and the fall back to
    // option 0: neither was reported.
    EXPECT_TRUE(parent.m_book.vNotices.empty());
    // A group keeps at least one option, and an index must be below the count. With three options,
    // 3 is the first index refused.
    EXPECT_ASSERTION(r.SetOptionCount(0), "uOpts>0");
    EXPECT_ASSERTION(r.Select(3), "uIdx<m_avpButtons.size()");
    EXPECT_ASSERTION(r.SetButtonText(3, L"x"), "uIdx<m_avpButtons.size()");
}

// The frame leaves 398 of the 400. Two arrows with their spacing take 102, leaving 296 for
// buttons: one of 150 fits, while two would need 301. Ten options on one line, moved one at a
// time, therefore give pages 0 to 9.
TEST_F(Radio, PagedCrossFillGroupPagesAlongItsLine)
{
    controlstack parent(nullptr, false, rect{0, 0, 800, 600});
    radio r(nullptr, 0, &parent, 7);
    r.SetPaged(true);
    r.SetCrossFill(true);
    r.SetOptionCount(10);
    r.SetRect(rect{0, 0, 400, BS + 2 * S});
    // The length the arrows take along the line in this layout.
    const int32_t c = 50;
    // One line of one button between the arrows at both ends.
    EXPECT_EQ(r.GetLines(), 1u);
    EXPECT_EQ(r.GetButtonsPerLine(), 1u);
    EXPECT_EQ(r.GetLastPage(), 9u);
    menubtn* pPrev = r.GetArrow(RADIO_ARROW_PREV);
    menubtn* pNext = r.GetArrow(RADIO_ARROW_NEXT);
    EXPECT_TRUE(pPrev->IsVisible());
    EXPECT_EQ(pPrev->GetRect(), (rect{S, S, c, BS}));
    EXPECT_EQ(pNext->GetRect(), (rect{400 - S - c, S, c, BS}));
    // Starts at 52, after frame, arrow and spacing, and is 296 long, so it ends at 348.
    const rect rView = {S + S + c, S, 398 - 2 * (S + c), BS};
    EXPECT_EQ(r.GetViewport()->GetRect(), rView);
    EXPECT_NE(pPrev->GetIcon(), nullptr);

    struct pagecase {
        uint32_t uPage;
        uint32_t uPrevState;
        uint32_t uNextState;
    };
    // The arrow that has nowhere to go is disabled at either end. Page 20 is past the end and is
    // cut to 9, so it must look just like the last page.
    const pagecase PAGES[] = {
        {0, MENUBTN_DISABLED, MENUBTN_NORMAL},
        {3, MENUBTN_NORMAL, MENUBTN_NORMAL},
        {9, MENUBTN_NORMAL, MENUBTN_DISABLED},
        {20, MENUBTN_NORMAL, MENUBTN_DISABLED},
    };
    for (const pagecase& p : PAGES) {
        r.ShowPage(p.uPage);
        EXPECT_EQ(r.GetCurrentPage(), std::min(p.uPage, 9u));
        EXPECT_EQ(pPrev->GetState(), p.uPrevState) << "page " << p.uPage;
        EXPECT_EQ(pNext->GetState(), p.uNextState) << "page " << p.uPage;
    }
    // The last page ends the last button at the viewport's end.
    const rect rLast = OptionOnGroup(r, 9);
    // The viewport is longer than one button, so option 9 runs from 198 to 348 instead of starting
    // at 52, where it would leave a gap after it.
    EXPECT_EQ(rLast.x + rLast.w, rView.x + rView.w);
    r.ShowPage(3);
    // On a page before the last, the page's first option sits at the start of the viewport.
    EXPECT_EQ(OptionOnGroup(r, 3).x, rView.x);

    // The arrows page by their clicks.
    control::Broadcast(&r, BCAST_TARGET, pNext, CTLN_CLICK, RADIO_ARROW_NEXT, 0);
    // The broadcast hands the group the notice a clicked arrow would send, with the arrow's index
    // as its id. From page 3, one click on next leads to 4, then two on previous lead to 2.
    EXPECT_EQ(r.GetCurrentPage(), 4u);
    control::Broadcast(&r, BCAST_TARGET, pPrev, CTLN_CLICK, RADIO_ARROW_PREV, 0);
    control::Broadcast(&r, BCAST_TARGET, pPrev, CTLN_CLICK, RADIO_ARROW_PREV, 0);
    EXPECT_EQ(r.GetCurrentPage(), 2u);
}

// Select turns to another page only as far as needed to bring the option into view, so the page
// reached depends on the page shown before.
TEST_F(Radio, SelectingFromCodeShowsTheOption)
{
    controlstack parent(nullptr, false, rect{0, 0, 800, 600});
    radio r(nullptr, 0, &parent, 7);
    r.SetPaged(true);
    r.SetCrossFill(true);
    r.SetOptionCount(12);
    // Two lines of two buttons: pages step by a column of two options.
    r.SetRect(rect{0, 0, 2 * S + 2 * (S + 50) + 2 * PITCH - S, 2 * S + 2 * (BS + S) - S});
    // The rectangle is 405 by 103, which leaves exactly 301 by 101 for two columns and two lines.
    // The table below holds for this layout only, so the test stops if it differs.
    ASSERT_EQ(r.GetLines(), 2u);
    ASSERT_EQ(r.GetButtonsPerLine(), 2u);
    // Twelve options in two lines make six columns. Two are visible, so the first visible column
    // runs from 0 to 4.
    EXPECT_EQ(r.GetLastPage(), 4u);
    struct showcase {
        uint32_t uSelect;
        uint32_t uPage;
    };
    // The order matters. Option i is in column i / 2, and page p shows columns p and p + 1. Option
    // 3 is in column 1, still visible on page 0; 4 is in column 2, so page 1 is enough. Option 11
    // needs page 4, and going back, 6 in column 3 stops at page 3.
    const showcase CASES[] = {{1, 0}, {3, 0}, {4, 1}, {11, 4}, {6, 3}, {5, 2}, {0, 0}};
    for (const showcase& c : CASES) {
        r.Select(c.uSelect);
        EXPECT_EQ(r.GetCurrentPage(), c.uPage) << "option " << c.uSelect;
        const rect rOpt = OptionOnGroup(r, c.uSelect);
        const rect& rView = r.GetViewport()->GetRect();
        EXPECT_GE(rOpt.x, rView.x) << c.uSelect;
        EXPECT_LE(rOpt.x + rOpt.w, rView.x + rView.w) << c.uSelect;
    }
}

// A tap on an option reaches the parent as one click from the group itself, carrying the group's
// id and the option's index, so the parent need not know the option buttons.
TEST_F(Radio, TappedOptionIsSelectedAndReported)
{
    uiscreen screen(800, 400);
    noticestack page(&screen.Root(), rect{0, 0, 800, 400});
    radio r(nullptr, 0, &page, 7);
    r.SetOptionCount(3);
    r.SetButtonText(1, L"one");
    // Setting a label is itself reported, so the book is emptied before the tap.
    page.m_book.Clear();
    uifinger finger(screen, m_clock);
    // x is 1 + 151 + 10 = 162, ten pixels into option 1.
    finger.Tap(S + PITCH + 10, S + 10);
    ASSERT_EQ(page.m_book.Codes(), (std::vector<uint32_t>{CTLN_CLICK}));
    EXPECT_EQ(page.m_book.vNotices[0].pSender, &r);
    EXPECT_EQ(page.m_book.vNotices[0].uA, 7u);
    EXPECT_EQ(page.m_book.vNotices[0].uB, 1u);
    EXPECT_EQ(r.GetSelected(), 1u);
    EXPECT_EQ(r.GetOption(1)->GetState(), uint32_t(MENUBTN_SELECTED));
    EXPECT_EQ(r.GetOption(0)->GetState(), uint32_t(MENUBTN_NORMAL));

    // A label change is reported as the option's index.
    page.m_book.Clear();
    r.SetButtonText(2, L"two");
    // Guards the loop below, which would pass without checking anything if no notice had come.
    // More than one notice is allowed.
    ASSERT_FALSE(page.m_book.vNotices.empty());
    for (const noticerec& n : page.m_book.vNotices) {
        EXPECT_EQ(n.uCode, uint32_t(CTLN_TEXT_CHANGED));
        EXPECT_EQ(n.uA, 7u);
        EXPECT_EQ(n.uB, 2u);
    }
    EXPECT_EQ(r.GetButtonText(2), wstr(L"two"));
    // The arrows' labels are no option's.
    page.m_book.Clear();
    r.GetArrow(RADIO_ARROW_NEXT)->SetText(L">");
    EXPECT_TRUE(page.m_book.vNotices.empty());
}

// The pressed button is taken away before the finger lifts. The release must then find no target:
// no click is sent, and option 0 stays selected.
TEST_F(Radio, FewerOptionsDuringAPressLeaveNoTarget)
{
    uiscreen screen(800, 400);
    noticestack page(&screen.Root(), rect{0, 0, 800, 400});
    radio r(nullptr, 0, &page, 7);
    r.SetOptionCount(3);
    uifinger finger(screen, m_clock);
    // x is 1 + 302 + 10 = 313, inside option 2, which the new count of 1 removes.
    finger.Down(S + 2 * PITCH + 10, S + 10);
    finger.Wait(32);
    r.SetOptionCount(1);
    finger.Up();
    finger.Wait(32);
    EXPECT_EQ(page.m_book.Count(CTLN_CLICK), 0);
    EXPECT_EQ(r.GetSelected(), 0u);
}

// Without cross fill the arrows share one strip, and options fill a line before starting the next.
// The strip takes 51 of the 398 inside the frame; the remaining 347 hold two buttons, as three
// need 452. Seven options make four lines, two of them visible, so the last page is 2.
TEST_F(Radio, PagedGroupWithoutCrossFillPagesWholeLines)
{
    controlstack parent(nullptr, false, rect{0, 0, 800, 600});
    radio r(nullptr, 0, &parent, 7);
    r.SetPaged(true);
    r.SetOptionCount(7);
    // Room for two lines of two buttons beside one strip of arrows.
    r.SetRect(rect{0, 0, 400, 2 * S + 2 * (BS + S) - S});
    ASSERT_EQ(r.GetLines(), 2u);
    ASSERT_EQ(r.GetButtonsPerLine(), 2u);
    EXPECT_EQ(r.GetLastPage(), 2u);
    const int32_t c = 50;
    // 51 + 301 = 352. The strip follows the last button that fits, so the arrows start at 303 and
    // not at the end of the 400 wide rectangle.
    const int32_t iLineLen = (S + c) + 2 * PITCH - S;
    const int32_t iCrossLen = 2 * (BS + S) - S;
    // Both arrows share one strip at the end of the line, previous first.
    const int32_t iFirst = (iCrossLen - S) / 2;
    // The strip is 101 high; less one spacing, it is split into 50 for each arrow.
    EXPECT_EQ(r.GetArrow(RADIO_ARROW_PREV)->GetRect(), (rect{S + iLineLen - c, S, c, iFirst}));
    EXPECT_EQ(r.GetArrow(RADIO_ARROW_NEXT)->GetRect(),
              (rect{S + iLineLen - c, S + iFirst + S, c, iCrossLen - iFirst - S}));
    EXPECT_EQ(r.GetViewport()->GetRect(), (rect{S, S, iLineLen - (S + c), iCrossLen}));
    // Options fill a line before the next; a page moves one line.
    EXPECT_EQ(OptionOnGroup(r, 1), (rect{S + PITCH, S, BP, BS}));
    EXPECT_EQ(OptionOnGroup(r, 2), (rect{S, S + BS + S, BP, BS}));
    r.ShowPage(1);
    EXPECT_EQ(OptionOnGroup(r, 2), (rect{S, S, BP, BS}));
    r.Select(6);
    EXPECT_EQ(r.GetCurrentPage(), 2u);
    EXPECT_EQ(OptionOnGroup(r, 6), (rect{S, S + BS + S, BP, BS}));
    EXPECT_EQ(r.GetArrow(RADIO_ARROW_NEXT)->GetState(), uint32_t(MENUBTN_DISABLED));
}

TEST_F(Radio, FrameShowsAsAGreyBorderAroundTheButtons)
{
    uiscreen screen(400, 100, 0xFF000000u);
    radio r(nullptr, 0, &screen.Root(), 7);
    r.SetOptionCount(2);
    // The zero size does no harm, since the group sizes itself: 303 by 52 at (10, 10).
    r.SetRect(rect{10, 10, 0, 0});
    screen.Render();
    const gfxdc_sw& dc = screen.Surface().DC();
    const rect& rg = r.GetRect();
    EXPECT_TRUE(PixelIs(dc, rg.x, rg.y, PALETTE_BACKDROP));
    EXPECT_TRUE(PixelIs(dc, rg.x + rg.w - 1, rg.y + rg.h - 1, PALETTE_BACKDROP));
    // Between the two buttons, the spacing shows the group's grey too.
    EXPECT_TRUE(PixelIs(dc, rg.x + S + BP, rg.y + S + 10, PALETTE_BACKDROP));
    // The buttons cover the rest.
    EXPECT_NE(dc.GetPixel(rg.x + S + 5, rg.y + S + 5), PALETTE_BACKDROP);
    // Bounds of the pixels that differ from the screen's clear colour. Equality means the frame is
    // painted out to the group's edges and nothing outside them.
    EXPECT_EQ(DrawnBounds(dc, 0xFF000000u), rg);
}

// The same sum as in the unturned case, along y: 400 less frame and arrows leaves 296, room for
// one button of 150.
TEST_F(Radio, PagedGroupOnATurnedScreenKeepsEverythingInside)
{
    controlstack parent(nullptr, false, rect{0, 0, 800, 800});
    radio r(nullptr, DIR_SERVICE, &parent, 7);
    r.SetPaged(true);
    r.SetCrossFill(true);
    r.SetOptionCount(9);
    r.SetRect(rect{100, 100, BS + 2 * S, 400});
    ASSERT_TRUE(r.GetArrow(RADIO_ARROW_PREV)->IsVisible());
    // Viewport and arrows are placed in the group's own coordinates, so the group is taken with
    // its corner at 0, not at its place on the parent.
    const rect rGroup = {0, 0, r.GetRect().w, r.GetRect().h};
    const rect& rView = r.GetViewport()->GetRect();
    // Shared edges count as inside.
    const auto Inside = [](const rect& rIn, const rect& rOut) {
        return rIn.x >= rOut.x && rIn.y >= rOut.y && rIn.x + rIn.w <= rOut.x + rOut.w &&
               rIn.y + rIn.h <= rOut.y + rOut.h;
    };
    EXPECT_TRUE(Inside(rView, rGroup)) << rView;
    // The primary axis runs down: the previous arrow is at the top.
    const rect& rPrev = r.GetArrow(RADIO_ARROW_PREV)->GetRect();
    const rect& rNext = r.GetArrow(RADIO_ARROW_NEXT)->GetRect();
    EXPECT_TRUE(Inside(rPrev, rGroup)) << rPrev;
    EXPECT_TRUE(Inside(rNext, rGroup)) << rNext;
    EXPECT_LT(rPrev.y, rView.y);
    EXPECT_GT(rNext.y, rView.y);
    for (uint32_t i = 0; i < 9; i++) {
        r.Select(i);
        EXPECT_TRUE(Inside(OptionOnGroup(r, i), rView)) << "option " << i << " " << OptionOnGroup(r, i);
    }
}

namespace {

// Every part's rectangle and the arrows' states, for comparing two groups.
std::string Parts(const radio& r)
{
    // Equal strings mean equal geometry and arrow states. Selection and labels are not included,
    // so groups that differ only in those compare equal.
    std::ostringstream os;
    os << r.GetRect() << r.GetViewport()->GetRect() << r.GetContentAnchor()->GetRect();
    for (uint32_t a = 0; a < RADIO_ARROW_CNT; a++) {
        const menubtn* pArrow = r.GetArrow(a);
        os << pArrow->IsVisible() << pArrow->GetRect() << pArrow->GetState();
    }
    for (uint32_t i = 0; i < r.GetOptionCount(); i++)
        os << r.GetOption(i)->GetRect();
    return os.str();
}

} // namespace

// Three groups get the same preparation. One is changed through the first name, one through the
// second, and the third is left alone; the first two must agree in geometry and pixels.
TEST_F(Radio, PageNamesDoWhatTheOperationsTheyNameDo)
{
    struct namecase {
        const char* szName;
        void (*pfnSetUp)(radio&);
        void (*pfnByName)(radio&);
        void (*pfnBuilt)(radio&);
    };
    const namecase CASES[] = {
        {"SetAutoSize(false) is SetPaged(true)", [](radio&) {}, [](radio& r) { r.SetAutoSize(false); },
         [](radio& r) { r.SetPaged(true); }},
        {"SetAutoSize(true) is SetPaged(false)", [](radio& r) { r.SetPaged(true); },
         [](radio& r) { r.SetAutoSize(true); }, [](radio& r) { r.SetPaged(false); }},
    };
    for (const namecase& c : CASES) {
        // Separate screens let both groups stand at the same place, so their pixels can be
        // compared one to one. The third group needs no parent, as only its rectangles are read.
        uiscreen byName(800, 200), built(800, 200);
        radio a(nullptr, 0, &byName.Root(), 7), b(nullptr, 0, &built.Root(), 7), u(nullptr, 0, nullptr, 7);
        for (radio* p : {&a, &b, &u}) {
            p->SetOptionCount(7);
            c.pfnSetUp(*p);
            p->SetRect(rect{10, 10, 400, 2 * S + BS});
        }
        c.pfnByName(a);
        c.pfnBuilt(b);
        // The rectangle is given again to all three, so that they are compared after the same last
        // call.
        for (radio* p : {&a, &b, &u})
            p->SetRect(rect{10, 10, 400, 2 * S + BS});
        byName.Render();
        built.Render();
        EXPECT_EQ(Parts(a), Parts(b)) << c.szName;
        // Without this, two calls that both did nothing would pass.
        EXPECT_NE(Parts(a), Parts(u)) << c.szName;
        EXPECT_TRUE(SameArea(byName.Surface().DC(), built.Surface().DC(), {0, 0, 800, 200})) << c.szName;
    }
}

TEST_F(Radio, ShownArrowsKeepTheirRoomWhenEveryOptionFits)
{
    const int32_t c = 50;
    const int32_t iButtons = 3 * PITCH - S;
    // 452 for the buttons and 51 for each arrow: 554.
    const int32_t iSized = iButtons + 2 * (S + c);
    // The group's rectangle is in the screen's coordinates, the other three are in the group's.
    struct arrowcase {
        const char* szWhat;
        uint32_t uDirection;
        bool bPaged;
        bool bCrossFill;
        rect rGroup;
        rect rPrev;
        rect rNext;
        rect rView;
    };
    // In the reversed case the right edge stays at 70 + 720 = 790, so the group starts at 790 -
    // 554 = 236 and its parts are mirrored: next at 0, previous at 51, buttons from 102. Paged,
    // the group keeps the full 720, the next arrow starts at 670 and 618 remain between the
    // arrows.
    const arrowcase CASES[] = {
        // Sized to its buttons and both arrows side by side at the end of the line.
        {"sized",
         0,
         false,
         false,
         {70, 0, iSized, BS},
         {iButtons + S, 0, c, BS},
         {iButtons + 2 * S + c, 0, c, BS},
         {0, 0, iButtons, BS}},
        {"sized, cross-filled",
         0,
         false,
         true,
         {70, 0, iSized, BS},
         {0, 0, c, BS},
         {iButtons + 2 * S + c, 0, c, BS},
         {S + c, 0, iButtons, BS}},
        // The line runs right to left: the group ends at the rectangle's right edge.
        {"sized, x reversed",
         DIR_X_REVERSED,
         false,
         false,
         {790 - iSized, 0, iSized, BS},
         {S + c, 0, c, BS},
         {0, 0, c, BS},
         {2 * (S + c), 0, iButtons, BS}},
        // Paged, the arrows stay at the rectangle's ends though one page holds every option.
        {"paged, cross-filled",
         0,
         true,
         true,
         {70, 0, 720, BS},
         {0, 0, c, BS},
         {720 - c, 0, c, BS},
         {S + c, 0, 720 - 2 * (S + c), BS}},
    };
    for (const arrowcase& k : CASES) {
        uiscreen screen(1024, 100, 0xFF000000u);
        radio r(nullptr, k.uDirection, &screen.Root(), 100);
        r.SetOptionCount(3);
        r.SetFramed(false);
        r.SetPaged(k.bPaged);
        r.SetCrossFill(k.bCrossFill);
        r.SetRect(rect{70, 0, 720, BS});
        const std::string sBefore = Parts(r);
        const rect rGroupBefore = r.GetRect();
        const rect rViewBefore = r.GetViewport()->GetRect();
        // No SetRect follows, so the call itself has to redo the layout.
        r.SetShowArrows(true);
        EXPECT_TRUE(r.ShowsArrows());
        EXPECT_NE(Parts(r), sBefore) << k.szWhat;
        EXPECT_EQ(r.GetRect(), k.rGroup) << k.szWhat;
        EXPECT_EQ(r.GetArrow(RADIO_ARROW_PREV)->GetRect(), k.rPrev) << k.szWhat;
        EXPECT_EQ(r.GetArrow(RADIO_ARROW_NEXT)->GetRect(), k.rNext) << k.szWhat;
        EXPECT_EQ(r.GetViewport()->GetRect(), k.rView) << k.szWhat;
        EXPECT_EQ(r.GetLastPage(), 0u) << k.szWhat;
        // Shown but with nowhere to go.
        for (uint32_t a = 0; a < RADIO_ARROW_CNT; a++) {
            EXPECT_TRUE(r.GetArrow(a)->IsVisible()) << k.szWhat;
            EXPECT_EQ(r.GetArrow(a)->GetState(), uint32_t(MENUBTN_DISABLED)) << k.szWhat;
        }
        screen.Render();
        const gfxdc_sw& dc = screen.Surface().DC();
        for (uint32_t a = 0; a < RADIO_ARROW_CNT; a++) {
            const rect& rArrow = r.GetArrow(a)->GetRect();
            // The group lies at y = 0, so only x needs its offset. A disabled arrow is still
            // painted.
            EXPECT_TRUE(PixelIs(dc, r.GetRect().x + rArrow.x, rArrow.y, r.GetArrow(a)->GetBackColour())) << k.szWhat;
        }
        EXPECT_EQ(DrawnBounds(dc, 0xFF000000u), r.GetRect()) << k.szWhat;
        // Taken back, the group is what it was.
        r.SetShowArrows(false);
        // The group may have sized itself to its arrows meanwhile, so it is placed by the same
        // rectangle as before the comparison values were taken.
        r.SetRect(rect{70, 0, 720, BS});
        EXPECT_EQ(r.GetRect(), rGroupBefore) << k.szWhat;
        EXPECT_EQ(r.GetViewport()->GetRect(), rViewBefore) << k.szWhat;
        EXPECT_FALSE(r.GetArrow(RADIO_ARROW_PREV)->IsVisible()) << k.szWhat;
        EXPECT_FALSE(r.GetArrow(RADIO_ARROW_NEXT)->IsVisible()) << k.szWhat;
    }
}

namespace {

// Options added after the layout go where a group built with them puts them,
// also when the line runs right to left.
TEST_F(Radio, OptionsAddedLaterAreLaidOutAsFromTheStart)
{
    // With x reversed the right edge is fixed at 790. One option makes the group 150 + 102 = 252
    // wide, starting at 538; three make it 554, starting at 236. Growing must therefore also move
    // what was already placed.
    for (uint32_t uDirection : {0u, uint32_t(DIR_X_REVERSED)}) {
        uiscreen screen(1024, 100, 0xFF000000u);
        radio grown(nullptr, uDirection, &screen.Root(), 100);
        radio built(nullptr, uDirection, &screen.Root(), 101);
        grown.SetOptionCount(1);
        built.SetOptionCount(3);
        for (radio* p : {&grown, &built}) {
            p->SetFramed(false);
            p->SetAutoSize(true);
            p->SetShowArrows(true);
            p->SetRect(rect{70, 0, 720, 50});
        }
        // The rectangle is not set again: the new count alone must bring the group to the same
        // layout.
        grown.SetOptionCount(3);
        EXPECT_EQ(grown.GetRect(), built.GetRect()) << uDirection;
        // Option rectangles count from the anchor, so equal options under a shifted anchor would
        // still appear in the wrong place.
        EXPECT_EQ(grown.GetContentAnchor()->GetRect(), built.GetContentAnchor()->GetRect()) << uDirection;
        for (uint32_t u = 0; u < 3; ++u)
            EXPECT_EQ(grown.GetOption(u)->GetRect(), built.GetOption(u)->GetRect()) << uDirection << " option " << u;
    }
}

} // namespace
