/*
 * Checks a text label's notices, its measured extent and its drawing. The notice test watches a
 * recording parent, the extent tests need no parent at all, and the drawing tests hang the label
 * under a screen's root, render and probe the pixels. There is no fixture here, so the test that
 * attaches the global phrase table also has to reset it.
 */
#include "cmnctl/direction.h"
#include "cmnctl/txtlabel.h"
#include "gfx/bmpfonts.h"
#include "text/uiphrases.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

const wchar_t* const s_apEnglish[] = {nullptr, L"Start"};
const wchar_t* const s_apFrench[] = {nullptr, L"Demarrer"};
const phraserow s_aRows[] = {
    {s_apEnglish, 1, L"en"},
    {s_apFrench, 1, L"fr"},
    {nullptr, 0, nullptr},
};

// Differs from the colours the labels paint, so an area the label left alone can be told from a
// painted one.
constexpr argb BACKGROUND = 0xFF102030u;

} // namespace

TEST(TxtLabel, OwnTextChangesStopAtTheLabel)
{
    g_UiPhrases.AttachStatic(s_aRows);
    noticestack parent(nullptr);
    txtlabel label(nullptr, 0, &parent);
    label.SetRect({0, 0, 200, 50});
    label.SetText(wstr(L"abc"));
    EXPECT_TRUE(parent.m_book.vNotices.empty());
    // The change is kept from the parent, yet the label still marks itself for repainting.
    EXPECT_TRUE(label.IsDirty());

    label.SetTextId(1);
    EXPECT_EQ(label.GetText(), L"Start");
    g_UiPhrases.SelectLanguage(1);
    control::Broadcast(&parent, BCAST_SUBTREE, nullptr, CTLN_LANGUAGE, 0, 0);
    EXPECT_EQ(label.GetText(), L"Demarrer");
    EXPECT_EQ(parent.m_book.Codes(), std::vector<uint32_t>{CTLN_LANGUAGE});
    g_UiPhrases.Reset();
}

// bmpfont43: line height 43, baseline row 33, capitals 23 rows.
TEST(TxtLabel, ExtentCountsTheFontsOwnRoomTowardTheMargin)
{
    struct extentcase {
        uint32_t uVAnchor;
        int32_t iExtraHeight;
    };
    // With 10 across, 0x00 and 0x40 grow by both margins, 2 x 10. The others grow by 10 less,
    // which is the font's own room on one side: 33 - 23 rows above the capitals, or 43 - 33 below
    // the baseline.
    const extentcase aCases[] = {
        {0x00, 20}, {0x10, 10}, {0x20, 10}, {0x30, 10}, {0x40, 20},
    };
    for (const extentcase& c : aCases) {
        // The same text, box and anchor without margins gives the base size, so the expected
        // values do not depend on glyph widths.
        txtlabel plain(nullptr, 0, nullptr);
        plain.SetRect({0, 0, 400, 200});
        plain.SetVAlign(c.uVAnchor);
        plain.SetText(wstr(L"Pour"));
        rect rPlain;
        plain.GetExtent(&rPlain);

        txtlabel label(nullptr, 0, nullptr);
        label.SetRect({0, 0, 400, 200});
        label.SetVAlign(c.uVAnchor);
        label.SetText(wstr(L"Pour"));
        label.SetMarginAcross(10);
        label.SetMarginAlong(3);
        rect rExtent;
        label.GetExtent(&rExtent);
        EXPECT_EQ(rExtent, (rect{0, 0, rPlain.w + 6, rPlain.h + c.iExtraHeight})) << "anchor " << c.uVAnchor;
    }

    // Turned, the margin along grows the height and the margin across the width.
    txtlabel plain(nullptr, DIR_SERVICE, nullptr);
    plain.SetRect({0, 0, 200, 400});
    plain.SetText(wstr(L"Pour"));
    rect rPlain;
    plain.GetExtent(&rPlain);
    EXPECT_GT(rPlain.h, rPlain.w);
    txtlabel turned(nullptr, DIR_SERVICE, nullptr);
    turned.SetRect({0, 0, 200, 400});
    turned.SetText(wstr(L"Pour"));
    turned.SetMarginAcross(10);
    turned.SetMarginAlong(3);
    rect rTurned;
    turned.GetExtent(&rTurned);
    // The height gains 2 x 3. The width gains 10 and not 20, as with the anchors 0x10 to 0x30
    // above.
    EXPECT_EQ(rTurned, (rect{0, 0, rPlain.w + 10, rPlain.h + 6}));
}

TEST(TxtLabel, BadVerticalAnchorEndsTheProgram)
{
    txtlabel label(nullptr, 0, nullptr);
    label.SetRect({0, 0, 100, 40});
    // The setter takes the bad value without complaint; the assertion comes when the extent is
    // worked out.
    label.SetVAlign(0x50);
    rect r;
    EXPECT_ASSERTION(label.GetExtent(&r), "0");
}

TEST(TxtLabel, ServiceDirectionTurnsTheTextAndKeepsItsJustification)
{
    // Direction 5 reads downward from the top; 7 the same way with the
    // justification mirrored, so a start-aligned text sits at the bottom.
    struct dircase {
        uint32_t uDirection;
        bool bAtTop;
    };
    for (const dircase& c : {dircase{5, true}, dircase{7, false}}) {
        uiscreen screen(60, 300, BACKGROUND);
        txtlabel label(nullptr, c.uDirection, &screen.Root());
        label.SetRect({0, 0, 60, 300});
        label.SetBackColour(0xFFFFFFFFu);
        label.SetColour(0xFF000000u);
        label.SetText(wstr(L"Pour"));
        screen.Render();
        // The label's own white counts as empty here, so the bounds enclose only the text.
        const rect rInk = DrawnBounds(screen.Surface().DC(), 0xFFFFFFFFu);
        EXPECT_TRUE(PixelIs(screen.Surface().DC(), 0, 0, 0xFFFFFFFFu));
        // Turned: the text runs down the screen.
        EXPECT_GT(rInk.h, rInk.w) << "direction " << c.uDirection;
        if (c.bAtTop) {
            EXPECT_LT(rInk.y, 10) << "direction " << c.uDirection;
        } else {
            // The sum is one past the last inked row, so the text ends within the bottom 10 of the
            // 300 rows.
            EXPECT_GT(rInk.y + rInk.h, 290) << "direction " << c.uDirection;
        }
    }
}

TEST(TxtLabel, BackgroundOnlyWhenAsked)
{
    uiscreen screen(100, 40, BACKGROUND);
    txtlabel label(nullptr, 0, &screen.Root());
    label.SetRect({0, 0, 100, 40});
    screen.Render();
    // The label has no text, so the whole area must show the screen's colour until a background is
    // set.
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), {0, 0, 100, 40}, BACKGROUND));
    label.SetBackColour(0xFFC0C0C0u);
    EXPECT_TRUE(label.IsDirty());
    screen.Render();
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), {0, 0, 100, 40}, 0xFFC0C0C0u));
}
