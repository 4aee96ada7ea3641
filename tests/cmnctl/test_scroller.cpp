#include <memory>
#include <utility>

#include "cmnctl/direction.h"
#include "cmnctl/hierlayout.h"
#include "cmnctl/numedit.h"
#include "cmnctl/palette.h"
#include "cmnctl/radio.h"
#include "cmnctl/screenman.h"
#include "cmnctl/scroller.h"
#include "gfx/bmpfonts.h"
#include "runtime/membercallback.h"
#include "text/uiphrases.h"
#include "uirig.h"
#include "winman/simplecontrols.h"

using namespace cmnctl;

namespace {

class Scroller : public uitest
{};

// A strip of fixed thickness, docked like a keypad.
class strippanel : public panel
{
public:
    strippanel(uint32_t uId, int32_t iThickness) : panel(uId), m_iThickness(iThickness) {}
    int32_t Measure(uint32_t, int32_t, bool) override { return m_iThickness; }
    int32_t m_iThickness;
};

} // namespace

TEST_F(Scroller, ContentThatFitsShowsNoBarAndStartsAtTheTop)
{
    noticestack parent(nullptr, {0, 0, 1024, 768});
    scroller sc(nullptr, 0, &parent, 3, {0, 0, 300, 200}, true);
    EXPECT_EQ(sc.GetViewRect(), (rect{0, 0, 249, 200}));
    sc.SetLength(500);
    EXPECT_TRUE(sc.GetBar().IsVisible());
    // The bar stands inside the scroller at the end of the primary axis.
    EXPECT_EQ(sc.GetBar().GetRect(), (rect{250, 0, 50, 200}));
    EXPECT_EQ(sc.GetViewport().GetRect(), (rect{0, 0, 249, 200}));
    sc.SetScrollPos(120);
    EXPECT_EQ(sc.GetAnchor()->GetRect().y, -120);
    EXPECT_EQ(parent.m_book.Last(CTLN_SCROLLED)->uB, 120u);

    sc.SetLength(150);
    EXPECT_FALSE(sc.GetBar().IsVisible());
    EXPECT_EQ(sc.GetScrollPos(), 0);
    EXPECT_EQ(sc.GetAnchor()->GetRect().y, 0);
    EXPECT_EQ(sc.GetViewport().GetRect(), (rect{0, 0, 300, 200}));
}

TEST_F(Scroller, DockedKeypadShrinksTheView)
{
    screenman man(g_AppScreenStyle, 0);
    noticestack parent(nullptr, {0, 0, 1024, 768});
    scroller sc(&man, 0, &parent, 4, {0, 400, 300, 368}, true);
    sc.SetLength(300);
    EXPECT_FALSE(sc.GetBar().IsVisible());
    parent.m_book.Clear();

    strippanel pad(9, 200);
    man.AddPanel(&pad, 1, 0);
    ASSERT_EQ(man.GetWorkRect(), (rect{0, 0, 1024, 568}));
    control::Broadcast(&sc, BCAST_TARGET, nullptr, CTLN_WORK_RECT, 0, 0);
    EXPECT_EQ(sc.GetViewRect(), (rect{0, 0, 249, 168}));
    EXPECT_TRUE(sc.GetBar().IsVisible());
    EXPECT_EQ(sc.GetBar().GetRect(), (rect{250, 0, 50, 168}));
    ASSERT_EQ(parent.m_book.Count(CTLN_VIEW_CHANGED), 1);
    EXPECT_EQ(parent.m_book.Last(CTLN_VIEW_CHANGED)->uA, 4u);
    man.RemovePanel(&pad);
}

TEST_F(Scroller, FieldBelowTheViewScrollsJustIntoSight)
{
    noticestack parent(nullptr, {0, 0, 1024, 768});
    scroller sc(nullptr, 0, &parent, 5, {0, 0, 300, 200}, true);
    sc.SetLength(1000);
    controlstack group(sc.GetAnchor(), false, {0, 400, 200, 200});
    noticectl field(&group, {10, 100, 80, 40});
    // The field's last row is content row 539: it becomes the view's last.
    control::Broadcast(&field, BCAST_BUBBLE, &field, CTLN_SHOW_ME, 0, 0);
    EXPECT_EQ(sc.GetScrollPos(), 340);
    EXPECT_EQ(sc.GetBar().GetPos(), 340u);
    EXPECT_EQ(sc.GetAnchor()->GetRect().y, -340);
    EXPECT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_SCROLLED, CTLN_SHOW_ME}));
    EXPECT_EQ(parent.m_book.vNotices.back().pSender, &sc);

    // Already in view: nothing moves; above the view: its first row on top.
    sc.EnsureVisible(&field);
    EXPECT_EQ(sc.GetScrollPos(), 340);
    field.SetRect({10, -150, 80, 40});
    sc.EnsureVisible(&field);
    EXPECT_EQ(sc.GetScrollPos(), 250);
    // Not content of the scroller.
    noticectl stranger(&parent, {0, 900, 10, 10});
    sc.EnsureVisible(&stranger);
    EXPECT_EQ(sc.GetScrollPos(), 250);
}

// The service screens' direction: lines run down the screen, the content
// follows from right to left and the bar lies along the bottom.
TEST_F(Scroller, ServiceDirectionScrollsRightToLeft)
{
    noticestack parent(nullptr, {0, 0, 1024, 768});
    scroller sc(nullptr, DIR_SERVICE, &parent, 2, {0, 0, 300, 400}, true);
    sc.SetLength(600);
    EXPECT_EQ(sc.GetViewRect(), (rect{0, 0, 300, 349}));
    EXPECT_EQ(sc.GetBar().GetRect(), (rect{0, 350, 300, 50}));
    EXPECT_TRUE(sc.GetBar().IsReversed());
    EXPECT_EQ(sc.GetAnchor()->GetRect().x, 299);

    // A field 560 pixels along the content: scrolled until its far edge shows.
    noticectl field(sc.GetAnchor(), {-560, 10, 40, 30});
    sc.EnsureVisible(&field);
    EXPECT_EQ(sc.GetScrollPos(), 261);
    EXPECT_EQ(sc.GetAnchor()->GetRect().x, 299 + 261);
    rect rScreen;
    const rect rField = {0, 0, 40, 30};
    control::LocalToScreenRect(&rScreen, &field, &rField);
    EXPECT_EQ(rScreen.x, 0);
}

TEST_F(Scroller, BarDragMovesTheContent)
{
    uiscreen screen(400, 300);
    noticestack parent(&screen.Root(), {0, 0, 400, 300});
    scroller sc(nullptr, 0, &parent, 6, {0, 0, 300, 302}, true);
    sc.SetLength(604);
    screen.Render();
    uifinger finger(screen, m_clock);
    // Thumb at the track's start: 51 pixels down the bar.
    finger.Down(275, 60);
    finger.Wait(1500);
    finger.MoveTo(275, 160);
    EXPECT_GT(sc.GetScrollPos(), 0);
    EXPECT_EQ(sc.GetAnchor()->GetRect().y, -sc.GetScrollPos());
    const int32_t iDragged = sc.GetScrollPos();
    finger.Up();
    EXPECT_EQ(sc.GetScrollPos(), iDragged);
    EXPECT_EQ(parent.m_book.Last(CTLN_SCROLLED)->uB, uint32_t(iDragged));
}

namespace {

const wchar_t* const s_apTexts[] = {nullptr, L"Cups", L"Sizes", L"Extras"};
const phraserow s_aRows[] = {{s_apTexts, 3, L"en"}, {nullptr, 0, nullptr}};

struct itemcall {
    uint32_t uValue;
    int32_t x;
    int32_t y;
    int32_t iWidth;
};

struct treefixture {
    std::vector<itemcall> vCalls;
};

int32_t ItemHeights(void* pContext, uint32_t, uint32_t uValue, int32_t x, int32_t y, int32_t iWidth)
{
    static_cast<treefixture*>(pContext)->vCalls.push_back({uValue, x, y, iWidth});
    switch (uValue) {
    case 1: return 30;
    case 2: return 40;
    default: return -1;
    }
}

} // namespace

TEST_F(Scroller, TreeLayoutOfFixedHeightsAndEmptyItems)
{
    g_UiPhrases.AttachStatic(s_aRows);
    const hieritem aItems[] = {
        {0, 1, 1}, // heading "Cups", 30 of controls
        {1, 2, 2}, // heading "Sizes", 40 of controls
        {1, 3, 0}, // no heading, no controls
        {0, 4, 3}, // heading "Extras" but nothing under it
    };
    treefixture fix;
    noticestack parent(nullptr, {0, 0, 1024, 768});
    hierlayout tree(nullptr, 0, &parent, 7, {0, 0, 400, 300}, ItemHeights, &fix, aItems, 4, nullptr, 0);
    tree.Relayout();

    // View 349 wide; level 0 indent 0, level 1 indent 35.
    ASSERT_EQ(fix.vCalls.size(), 4u);
    const itemcall aWant[] = {{1, 0, 42, 349}, {2, 35, 129, 314}, {3, 35, 174, 314}, {4, 0, 231, 349}};
    for (size_t u = 0; u < 4; ++u) {
        EXPECT_EQ(fix.vCalls[u].uValue, aWant[u].uValue);
        EXPECT_EQ(fix.vCalls[u].x, aWant[u].x) << "item " << u;
        EXPECT_EQ(fix.vCalls[u].y, aWant[u].y) << "item " << u;
        EXPECT_EQ(fix.vCalls[u].iWidth, aWant[u].iWidth) << "item " << u;
    }
    EXPECT_EQ(tree.GetLabel(0)->GetRect(), (rect{0, 0, 349, 40}));
    EXPECT_EQ(tree.GetLabel(1)->GetRect(), (rect{35, 92, 314, 35}));
    EXPECT_TRUE(tree.GetLabel(0)->IsVisible());
    EXPECT_TRUE(tree.GetLabel(1)->IsVisible());
    EXPECT_FALSE(tree.GetLabel(2)->IsVisible());
    // The last item takes no room: its heading is hidden and the length ends before it.
    EXPECT_FALSE(tree.GetLabel(3)->IsVisible());
    EXPECT_EQ(tree.GetLength(), 169);
    EXPECT_EQ(tree.GetLabel(0)->GetFont(), &bmpfont71);
    EXPECT_EQ(tree.GetLabel(1)->GetFont(), &bmpfont61);
    g_UiPhrases.Reset();
}

TEST_F(Scroller, TreeWithoutLevelsEndsTheProgram)
{
    screenstyle noHeadings = g_AppScreenStyle;
    noHeadings.pHeadings = nullptr;
    noHeadings.uHeadingCnt = 0;
    screenman man(noHeadings, 0);
    const hieritem item = {0, 0, 0};
    EXPECT_ASSERTION(hierlayout(&man, 0, nullptr, 1, {0, 0, 100, 100}, nullptr, nullptr, &item, 1, nullptr, 0),
                     "m_uLevelCount");
}

namespace {

// A tree page's rows: a radio group, a wrapped note under it, a field that
// never shows and a second group shown on demand.
class rowowner
{
public:
    void Build(uint32_t uDirection, control* pParent)
    {
        m_pRadio = std::make_unique<radio>(nullptr, uDirection, pParent, 1);
        m_pRadio->SetOptionCount(2);
        m_pNote = std::make_unique<txtlabel>(nullptr, uDirection, pParent);
        m_pNote->SetText(wstr(L"Shown on the customer screen when a drink is poured"));
        m_pField = std::make_unique<numedit>(nullptr, uDirection, pParent, 3);
        m_pExtra = std::make_unique<radio>(nullptr, uDirection, pParent, 4);
    }
    int32_t Item(uint32_t uDirection, uint32_t uValue, int32_t x, int32_t y, int32_t iAvail)
    {
        const point pt = {x, y};
        m_aPoints[uValue] = pt;
        switch (uValue) {
        case 1: return ShowInRow(uDirection, m_pRadio.get(), pt);
        case 2: return ShowLabelInRow(uDirection, m_pNote.get(), pt, iAvail);
        case 3: return HideInRow(m_pField.get());
        case 4: return AnswerRow(uDirection, m_pExtra.get(), pt, m_bExtraShown);
        default: return HIER_NO_ROW;
        }
    }

    std::unique_ptr<radio> m_pRadio;
    std::unique_ptr<txtlabel> m_pNote;
    std::unique_ptr<numedit> m_pField;
    std::unique_ptr<radio> m_pExtra;
    bool m_bExtraShown = true;
    point m_aPoints[5] = {};
};

std::pair<int32_t, int32_t> XY(const point& pt)
{
    return {pt.x, pt.y};
}

// Its start corner, in the tree's content.
std::pair<int32_t, int32_t> StartOf(uint32_t uDirection, const control& ctl)
{
    point pt;
    RectAnchorPoint(pt, uDirection, ctl.GetRect(), ANCHOR_TL);
    return XY(pt);
}

int32_t Across(uint32_t uDirection, const rect& r)
{
    return (uDirection & DIR_VERTICAL) ? r.w : r.h;
}

} // namespace

TEST_F(Scroller, RowAnswersPlaceMeasureAndParkTheRowsControls)
{
    constexpr argb BACK = 0xFF000040u;
    g_UiPhrases.AttachStatic(s_aRows);
    const hieritem aItems[] = {
        {0, 1, 1}, // "Cups": the radio group
        {1, 2, 0}, // the note, no heading
        {1, 3, 2}, // "Sizes": a field that never shows
        {0, 4, 3}, // "Extras": the second group, on demand
    };
    for (const uint32_t uDir : {0u, DIR_SERVICE}) {
        uiscreen screen(400, 400, BACK);
        controlfill back(&screen.Root());
        back.SetColor(BACK, 0);
        rowowner owner;
        hierlayout tree(nullptr, uDir, &screen.Root(), 7, {0, 0, 400, 400}, membercallback<&rowowner::Item>::Call,
                        &owner, aItems, 4, nullptr, 0);
        owner.Build(uDir, tree.GetAnchor());
        tree.Relayout();

        // Each shown control starts at its row's point; the next row follows its far side.
        EXPECT_EQ(StartOf(uDir, *owner.m_pRadio), XY(owner.m_aPoints[1])) << uDir;
        EXPECT_EQ(StartOf(uDir, *owner.m_pNote), XY(owner.m_aPoints[2])) << uDir;
        EXPECT_EQ(StartOf(uDir, *owner.m_pExtra), XY(owner.m_aPoints[4])) << uDir;
        rect rRadio;
        owner.m_pRadio->GetExtent(&rRadio);
        EXPECT_EQ(DistSecondary(owner.m_aPoints[2], uDir, owner.m_aPoints[1]),
                  Across(uDir, rRadio) + g_AppScreenStyle.pHeadings[1].iItemGap)
            << uDir;
        // The note wraps across the row and is as deep as its text.
        rect rNote;
        owner.m_pNote->GetExtent(&rNote);
        EXPECT_EQ(owner.m_pNote->GetRect().w, rNote.w) << uDir;
        EXPECT_EQ(owner.m_pNote->GetRect().h, rNote.h) << uDir;
        EXPECT_GT(Across(uDir, rNote), TextBox(L"Shown", bmpfont43).h) << "wrapped " << uDir;
        // The field is hidden out of the way, and its heading with it.
        EXPECT_FALSE(owner.m_pField->IsVisible());
        EXPECT_EQ(owner.m_pField->GetRect().x, HIER_PARK.x);
        EXPECT_EQ(owner.m_pField->GetRect().y, HIER_PARK.y);
        EXPECT_FALSE(tree.GetLabel(2)->IsVisible());
        EXPECT_TRUE(tree.GetLabel(3)->IsVisible());
        // The content ends at the last shown control's far side.
        EXPECT_EQ(tree.GetLength(), RowLength(uDir, owner.m_pExtra.get(), point{0, 0})) << uDir;

        rect rExtra;
        control::LocalToScreenRect(&rExtra, owner.m_pExtra->GetParent(), &owner.m_pExtra->GetRect());
        screen.Render();
        // The group's frame at its start corner, its selected option inside.
        point ptCorner;
        RectAnchorPoint(ptCorner, uDir, rExtra, ANCHOR_TL);
        EXPECT_TRUE(PixelIs(screen.Surface().DC(), ptCorner.x, ptCorner.y, PALETTE_BACKDROP)) << uDir;
        OffsetPoint(ptCorner, ptCorner, uDir, 5, 5);
        const argb cSelected = owner.m_pExtra->GetOption(0)->GetBackColour();
        EXPECT_TRUE(PixelIs(screen.Surface().DC(), ptCorner.x, ptCorner.y, cSelected)) << uDir;

        // A row that stops showing leaves its place and takes its heading along.
        owner.m_bExtraShown = false;
        tree.Relayout();
        screen.Render();
        EXPECT_FALSE(owner.m_pExtra->IsVisible());
        EXPECT_FALSE(tree.GetLabel(3)->IsVisible());
        EXPECT_EQ(owner.m_pExtra->GetRect().x, HIER_PARK.x);
        EXPECT_TRUE(AreaIs(screen.Surface().DC(), rExtra, BACK)) << uDir;
        EXPECT_EQ(tree.GetLength(), RowLength(uDir, owner.m_pNote.get(), point{0, 0})) << uDir;
    }
    g_UiPhrases.Reset();
}
