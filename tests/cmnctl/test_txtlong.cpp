#include "cmnctl/txtlong.h"
#include "gfx/bmpfonts.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

constexpr argb BACKGROUND = 0xFFFFFFFFu;

// Forty short lines, each its own line.
std::wstring ManyLines()
{
    std::wstring s;
    for (int i = 0; i < 40; ++i) {
        s += L"Line " + std::to_wstring(i) + L" of the long text\n";
    }
    return s;
}

} // namespace

TEST(TxtLong, LineTableEndsWithTheTextsEnd)
{
    txtlong txt(nullptr, 0, nullptr);
    txt.SetRect({0, 0, 400, 300});
    txt.SetWrap(false);
    txt.SetText(L"aa\nbbb\ncc");
    EXPECT_EQ(txt.GetLines(), (std::vector<uint32_t>{0, 3, 7, 9}));
    // Three lines of bmpfont43 (pitch 43, capitals 23): (23 + 1 + 2 x 43) / 2.
    txt.SetMarginAcross(4);
    EXPECT_EQ(txt.GetHeight(), 8 + 55);

    // Words wrap at the width, and a narrower control wraps again.
    txt.SetWrap(true);
    txt.SetText(L"one two three four five six seven eight nine ten");
    const size_t uWide = txt.GetLines().size();
    txt.SetRect({0, 0, 120, 300});
    EXPECT_GT(txt.GetLines().size(), uWide);
    EXPECT_EQ(txt.GetLines().back(), 48u);
}

TEST(TxtLong, NoTextIsOnlyItsMargins)
{
    txtlong txt(nullptr, 0, nullptr);
    txt.SetRect({0, 0, 200, 100});
    txt.SetMarginAcross(7);
    txt.SetText(nullptr);
    EXPECT_EQ(txt.GetLines(), std::vector<uint32_t>{0});
    EXPECT_EQ(txt.GetHeight(), 14);
}

TEST(TxtLong, TextIsCopied)
{
    txtlong txt(nullptr, 0, nullptr);
    txt.SetRect({0, 0, 400, 300});
    std::vector<wchar_t> vText = {L'a', L'\n', L'b', 0};
    txt.SetText(vText.data());
    vText.assign(vText.size(), 0);
    EXPECT_EQ(txt.GetLines(), (std::vector<uint32_t>{0, 2, 3}));
}

// The lower half of the control damaged: what is drawn there matches a
// full repaint, so the partial draw starts at a whole-pixel line at or
// above the damage.
TEST(TxtLong, PartialDrawMatchesTheFullRepaint)
{
    const std::wstring sText = ManyLines();
    uiscreen screen(300, 300, BACKGROUND);
    txtlong txt(nullptr, 0, &screen.Root());
    txt.SetRect({0, 0, 300, 300});
    txt.SetWrap(false);
    txt.SetMarginAcross(3);
    txt.SetText(sText.c_str());
    screen.Render();
    const gfxdc& full = screen.Surface().DC();
    ASSERT_GT(CountPixels(full, {0, 0, 300, 300}, BACKGROUND), 0);

    // Line 5 starts near 5 x 21.5 px: damage from inside it, and from deeper down.
    for (int32_t iTop : {120, 117, 233, 299}) {
        uisurface part(300, 300, BACKGROUND);
        rect rDamage = {0, iTop, 300, 300 - iTop};
        part.DC().SetClipRect(rDamage);
        txt.Draw(&part.DC(), &rDamage, nullptr);
        EXPECT_TRUE(SameArea(part.DC(), full, rDamage)) << "damage from row " << iTop;
        EXPECT_TRUE(AreaIs(part.DC(), {0, 0, 300, iTop}, BACKGROUND)) << "damage from row " << iTop;
    }
}
