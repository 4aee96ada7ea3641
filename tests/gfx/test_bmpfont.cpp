// Text layout on a tiny font of boxes with known widths and spacing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/bmpfont.h"
#include "testfont.h"

namespace {

// Rectangles compare and print as text.
std::string Str(const rect& r)
{
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
           std::to_string(r.h) + "}";
}

rect Measure(const bmpfont& font, int32_t x, int32_t y, textflags uFlags, const wchar_t* pText)
{
    rect r = {-1, -1, -1, -1};
    bmpfont::DrawText(r, nullptr, x, y, uFlags, pText, font);
    return r;
}

struct line {
    std::wstring sText;
    int32_t iWidth; // font pixels
};

// Every line NextLine finds, with the flags' wrap bit and a width.
std::vector<line> Lines(const bmpfont& font, const wchar_t* pText, int32_t iWidth, textflags uFlags)
{
    std::vector<line> vLines;
    bmplinestate st;
    st.iWidth = iWidth;
    st.uFlags = uFlags;
    st.pFont = &font;
    st.pStart = pText;
    while (bmpfont::NextLine(st)) {
        vLines.push_back({std::wstring(st.pStart, st.pLineEnd), st.iLineWidth});
        EXPECT_NE(st.pNext, st.pStart);
        st.pStart = st.pNext;
        if (vLines.size() > 100) {
            ADD_FAILURE() << "no end of lines";
            break;
        }
    }
    EXPECT_EQ(st.pNext, nullptr);
    return vLines;
}

TEST(BmpFontGlyph, LookupWalksRangesAndFallsBackToReplacement)
{
    testfont tf;
    const bmpfont& font = tf.Font();
    bmpglyph glyph;
    // A, B, C follow tab (0) and space (3) in the strip
    ASSERT_TRUE(bmpfont::GetGlyph(font, 'C', glyph));
    EXPECT_EQ(glyph.uColumn, 3u + 4u + 6u);
    EXPECT_EQ(glyph.uRow, 0u);
    EXPECT_EQ(glyph.uWidth, 8u);
    EXPECT_EQ(glyph.iAdjust, 1);
    EXPECT_EQ(glyph.iGap, 2);

    bmpglyph replacement;
    ASSERT_TRUE(bmpfont::GetGlyph(font, 0xFFFD, replacement));
    EXPECT_FALSE(bmpfont::GetGlyph(font, 'Z', glyph));
    EXPECT_EQ(glyph.uColumn, replacement.uColumn);
    EXPECT_EQ(glyph.uWidth, 5u);
    EXPECT_EQ(glyph.iGap, 1);
}

TEST(BmpFontGlyph, FontWithoutReplacementGivesAnEmptyGlyphWithGapTwo)
{
    testfont none(false);
    testfont noReplacement(false);
    noReplacement.AddRange('A', {4}, 0, 0, testfont::SOLID);
    for (testfont* pFont : {&none, &noReplacement}) {
        bmpglyph glyph;
        EXPECT_FALSE(bmpfont::GetGlyph(pFont->Font(), 'Z', glyph));
        EXPECT_EQ(glyph.uColumn, 0u);
        EXPECT_EQ(glyph.uRow, 0u);
        EXPECT_EQ(glyph.uWidth, 0u);
        EXPECT_EQ(glyph.iAdjust, 0);
        EXPECT_EQ(glyph.iGap, 2);
    }
    // "ZZA": nothing, gap 2, nothing, gap 2 + adjust 0, A
    EXPECT_EQ(Measure(noReplacement.Font(), 0, 0, 0, L"ZZA").w, (2 + 2 + 4 + 1) / 2);
}

TEST(BmpFontMeasure, WidthIsGlyphsPlusGapAndAdjustBetweenThem)
{
    testfont tf;
    struct {
        const wchar_t* pText;
        int32_t iFontWidth;
    } aCases[] = {
        {L"", 0},
        {L"A", 4},
        {L"AB", 4 + 2 + 1 + 6},
        {L"ABC", 4 + 2 + 1 + 6 + 2 + 1 + 8},
        {L"A B", 4 + 2 + 3 + 1 + 1 + 6},
        {L"Z", 5}, // drawn as U+FFFD
        {L"AZ", 4 + 2 + 5},
        {L"A\tB", 4 + 2 + 0 + 7 + 1 + 6},
        {L"A\u200bB", 4 + 2 + 1 + 0 + 1 + 6},
    };
    for (const auto& c : aCases) {
        std::vector<line> vLines = Lines(tf.Font(), c.pText, 0, 0);
        int32_t iWidth = vLines.empty() ? 0 : vLines[0].iWidth;
        EXPECT_EQ(iWidth, c.iFontWidth) << testing::PrintToString(std::wstring(c.pText));
        // screen pixels: half, rounded up
        EXPECT_EQ(Str(Measure(tf.Font(), 10, 20, 0, c.pText)),
                  Str(rect{10, 20, (c.iFontWidth + 1) / 2, vLines.empty() ? 0 : 5}))
            << testing::PrintToString(std::wstring(c.pText));
    }
}

TEST(BmpFontLines, BreaksAtLineFeedsAndWrapsAtTheWidth)
{
    testfont tf;
    const textflags W = BMPFONT_WRAP;
    struct {
        const wchar_t* pText;
        int32_t iWidth; // screen pixels
        textflags uFlags;
        std::vector<line> vExpected;
    } aCases[] = {
        // a long word breaks between characters where the width is reached
        {L"ABCABC", 10, W, {{L"AB", 13}, {L"CA", 15}, {L"BC", 17}}},
        // a character wider than the width stands alone
        {L"AWA", 10, W, {{L"A", 4}, {L"W", 40}, {L"A", 4}}},
        // the line ends at the last break opportunity, its width before it
        {L"A BC", 10, W, {{L"A", 4}, {L"BC", 17}}},
        // two spaces at the wrap point: the next line starts at the word after them
        {L"AB  C", 10, W, {{L"AB ", 13}, {L"C", 8}}},
        {L"A  BC", 10, W, {{L"A ", 4}, {L"BC", 17}}},
        // a zero-width space is a break opportunity too
        {L"AB\u200bCA", 10, W, {{L"AB", 13}, {L"CA", 15}}},
        // blank lines stay, with or without wrapping
        {L"A\n\nB", 0, 0, {{L"A", 4}, {L"", 0}, {L"B", 6}}},
        {L"A\n\nB", 10, W, {{L"A", 4}, {L"", 0}, {L"B", 6}}},
        // a line feed right after a wrap ends that same line
        {L"AB \nC", 7, W, {{L"AB", 13}, {L"C", 8}}},
        {L"A\n", 0, 0, {{L"A", 4}}},
        {L"\n", 0, 0, {{L"", 0}}},
        {L"", 0, 0, {}},
        // without the wrap bit every glyph is taken
        {L"ABCABC", 10, 0, {{L"ABCABC", 51}}},
        // trailing break characters count when the line ends at its text
        {L"AB ", 10, W, {{L"AB ", 18}}},
    };
    for (const auto& c : aCases) {
        std::vector<line> vLines = Lines(tf.Font(), c.pText, c.iWidth, c.uFlags);
        ASSERT_EQ(vLines.size(), c.vExpected.size()) << testing::PrintToString(std::wstring(c.pText));
        for (size_t u = 0; u < vLines.size(); ++u) {
            EXPECT_EQ(vLines[u].sText, c.vExpected[u].sText)
                << testing::PrintToString(std::wstring(c.pText)) << " line " << u;
            EXPECT_EQ(vLines[u].iWidth, c.vExpected[u].iWidth)
                << testing::PrintToString(std::wstring(c.pText)) << " line " << u;
        }
    }
}

TEST(BmpFontLines, WhiteSpaceIsAFixedSetNotTheLocales)
{
    testfont tf;
    tf.AddRange(0x3000, {4}, 0, 0, testfont::EMPTY); // ideographic space
    tf.AddRange(0x00A0, {4}, 0, 0, testfont::EMPTY); // no-break space
    for (const wchar_t* pText : {L"A\u3000BC", L"A\u00a0BC"}) {
        // no break opportunity: the line breaks where the width is reached
        // A, space, B: 4 + 2 + 4 + 1 + 6 > 14; a break would end the line after A
        std::vector<line> vLines = Lines(tf.Font(), pText, 7, BMPFONT_WRAP);
        ASSERT_EQ(vLines.size(), 3u);
        EXPECT_EQ(vLines[0].sText.size(), 2u);
    }
}

TEST(BmpFontMeasure, CountEndsTheTextEarlyButNeverPastItsEnd)
{
    testfont tf;
    rect r;
    bmpfont::DrawTextEx(r, nullptr, 0, 0, 0, 0, L"ABC", tf.Font(), 2);
    EXPECT_EQ(r.w, (13 + 1) / 2);
    bmpfont::DrawTextEx(r, nullptr, 0, 0, 0, 0, L"AB", tf.Font(), 10);
    EXPECT_EQ(r.w, (13 + 1) / 2);
    bmpfont::DrawTextEx(r, nullptr, 0, 0, 0, 0, L"ABC", tf.Font(), 0);
    EXPECT_EQ(r.w, (24 + 1) / 2);
    // a count that ends the text right after a line feed adds no line
    bmpfont::DrawTextEx(r, nullptr, 0, 0, 0, 0, L"A\nB", tf.Font(), 2);
    EXPECT_EQ(Str(r), Str(rect{0, 0, 2, 5}));
}

TEST(BmpFontMeasure, WidthBelowOneGivesAnEmptyBoxWhenJustifying)
{
    testfont tf;
    rect r;
    bmpfont::DrawTextWrapped(r, nullptr, 7, 9, 0, 0, L"ABC", tf.Font());
    EXPECT_EQ(Str(r), Str(rect{7, 9, 0, 0}));
    bmpfont::DrawTextEx(r, nullptr, 7, 9, -3, BMPFONT_JUSTIFY_WIDTH, L"ABC", tf.Font(), 0);
    EXPECT_EQ(Str(r), Str(rect{7, 9, 0, 0}));
    // without the justify bit the width does not matter
    bmpfont::DrawTextEx(r, nullptr, 7, 9, 0, 0, L"ABC", tf.Font(), 0);
    EXPECT_EQ(Str(r), Str(rect{7, 9, 12, 5}));
}

TEST(BmpFontMeasure, DrawTextIgnoresWidthFlags)
{
    testfont tf;
    EXPECT_EQ(Str(Measure(tf.Font(), 0, 0, BMPFONT_WRAP | BMPFONT_JUSTIFY_WIDTH | BMPFONT_DRAW_R, L"ABCABC")),
              Str(Measure(tf.Font(), 0, 0, BMPFONT_DRAW_R, L"ABCABC")));
}

TEST(BmpFontMeasure, VerticalAnchors)
{
    // height 10, spacing 1, baseline 7, caps 5, descent 2; anchor y 10 is font row 20
    testfont tf;
    struct {
        textflags uAnchor;
        const wchar_t* pText;
        rect rExpected;
    } aCases[] = {
        {BMPFONT_VALIGN_TOP, L"A", {0, 10, 2, 5}},
        {BMPFONT_VALIGN_CAPS, L"A", {0, 9, 2, 5}},    // font row 18
        {BMPFONT_VALIGN_CENTRE, L"A", {0, 8, 2, 5}},  // 20 - 2 - 5 / 2
        {BMPFONT_VALIGN_DESCENT, L"A", {0, 6, 2, 5}}, // 20 + 2 - 10
        {BMPFONT_VALIGN_BOTTOM, L"A", {0, 5, 2, 5}},  // 20 - 10
        // two lines: 21 font rows
        {BMPFONT_VALIGN_TOP, L"A\nA", {0, 10, 2, 11}},
        {BMPFONT_VALIGN_CAPS, L"A\nA", {0, 9, 2, 11}},
        {BMPFONT_VALIGN_CENTRE, L"A\nA", {0, 5, 2, 11}},  // 20 - 2 - (5 + 11) / 2
        {BMPFONT_VALIGN_DESCENT, L"A\nA", {0, 0, 2, 11}}, // font row 1
        // font row -1 belongs to screen row -1: no row is lost
        {BMPFONT_VALIGN_BOTTOM, L"A\nA", {0, -1, 2, 11}},
    };
    for (const auto& c : aCases) {
        EXPECT_EQ(Str(Measure(tf.Font(), 0, 10, c.uAnchor, c.pText)), Str(c.rExpected))
            << std::hex << c.uAnchor << " " << testing::PrintToString(std::wstring(c.pText));
    }
}

TEST(BmpFontMeasure, EmptyTextHasAnEmptyBoxAtThePoint)
{
    testfont tf;
    for (textflags uAnchor : {BMPFONT_VALIGN_TOP, BMPFONT_VALIGN_BOTTOM}) {
        EXPECT_EQ(Str(Measure(tf.Font(), 5, 6, uAnchor | BMPFONT_DRAW_C, L"")), Str(rect{5, 6, 0, 0}));
    }
    EXPECT_EQ(Str(Measure(tf.Font(), 5, 6, 0, nullptr)), Str(rect{5, 6, 0, 0}));
}

TEST(BmpFontMeasure, Justification)
{
    // "AB" is 13 font pixels; anchor x 50 is font column 100
    testfont tf;
    struct {
        textflags uFlags;
        int32_t iWidth;
        const wchar_t* pText;
        rect rExpected;
    } aCases[] = {
        {BMPFONT_DRAW_L, 0, L"AB", {50, 0, 7, 5}},
        {BMPFONT_DRAW_C, 0, L"AB", {47, 0, 7, 5}}, // column 94
        {BMPFONT_DRAW_R, 0, L"AB", {43, 0, 7, 5}}, // column 87
        // inside a width of 10 (20 font pixels)
        {BMPFONT_DRAW_L | BMPFONT_JUSTIFY_WIDTH, 10, L"AB", {50, 0, 7, 5}},
        {BMPFONT_DRAW_C | BMPFONT_JUSTIFY_WIDTH, 10, L"AB", {51, 0, 7, 5}}, // column 103
        {BMPFONT_DRAW_R | BMPFONT_JUSTIFY_WIDTH, 10, L"AB", {53, 0, 7, 5}}, // column 107
        // a line wider than the width starts at the point; the box holds it
        {BMPFONT_DRAW_C | BMPFONT_JUSTIFY_WIDTH, 5, L"ABC", {50, 0, 12, 5}},
        {BMPFONT_DRAW_R | BMPFONT_JUSTIFY_WIDTH, 5, L"ABC", {50, 0, 12, 5}},
        // ... and the narrower lines keep their place in the width
        {BMPFONT_DRAW_R | BMPFONT_JUSTIFY_WIDTH, 5, L"ABC\nA", {50, 0, 12, 11}},
        {BMPFONT_DRAW_R | BMPFONT_JUSTIFY_WIDTH, 1, L"ABC\nA", {50, 0, 12, 11}},
    };
    for (const auto& c : aCases) {
        rect r;
        bmpfont::DrawTextEx(r, nullptr, 50, 0, c.iWidth, c.uFlags, c.pText, tf.Font(), 0);
        EXPECT_EQ(Str(r), Str(c.rExpected))
            << std::hex << c.uFlags << " " << testing::PrintToString(std::wstring(c.pText));
    }
}

TEST(BmpFontMeasure, RotationBoxes)
{
    // "AB": 13 font pixels along, 10 across; anchor (50, 40) = font (100, 80)
    testfont tf;
    struct {
        textflags uRotation;
        rect rExpected;
    } aCases[] = {
        {BMPFONT_ROT_0, {50, 40, 7, 5}},
        // runs downward from y, to the left of x (font columns 91..100)
        {BMPFONT_ROT_CW, {45, 40, 6, 7}},
        {BMPFONT_ROT_180, {44, 35, 7, 6}},
        // runs upward from y (font rows 68..80), to the right of x
        {BMPFONT_ROT_CCW, {50, 34, 5, 7}},
    };
    for (const auto& c : aCases) {
        EXPECT_EQ(Str(Measure(tf.Font(), 50, 40, c.uRotation, L"AB")), Str(c.rExpected)) << std::hex << c.uRotation;
    }
}

TEST(BmpFontMeasureDeathTest, InvalidJustificationAndAnchorEndTheProcess)
{
    testfont tf;
    EXPECT_DEATH(Measure(tf.Font(), 0, 0, BMPFONT_JUSTIFY_MASK, L"A"), "gfx/bmpfont:[0-9]+ Assertion failure 0\n");
    EXPECT_DEATH(Measure(tf.Font(), 0, 0, 0x50, L"A"), "gfx/bmpfont:[0-9]+ Assertion failure 0\n");
}

} // namespace
