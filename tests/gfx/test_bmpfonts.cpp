// The five generated fonts: header values, repertoire, glyph cells.
#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "bmprepertoire.h"
#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_sw.h"
#include "surfacepng.h"

namespace {

// Checks the five generated fonts against a table of expected header values, the repertoire list
// and their own glyph bits. A font keeps its glyphs in one bit strip, and ranges of code points
// say where each glyph's cell lies; Bit reads the strip directly, so that the cells GetGlyph
// reports can be held against the actual ink. The snapshot tests draw through page, which records
// each returned rectangle, then looks for ink outside them and writes a PNG. The last test
// compares GetGlyph with a plain walk of the ranges.
struct fontcase {
    const char* szName;
    const bmpfont* pFont;
    uint8_t uHeight;
    int8_t iSpacing;
    uint32_t uBaseline, uCapHeight, uXHeight, uDescent, uRangeCnt;
    bool bNonCharacter;
};

// The baseline is a row index counted from 0 and belongs to the capitals: bmpfont33 has 17 rows of
// capital height ending at row 25, so they start at row 9.
const fontcase s_aFonts[] = {
    {"bmpfont33", &bmpfont33, 33, 0, 25, 17, 12, 5, 1825, true},
    {"bmpfont43", &bmpfont43, 43, 0, 33, 23, 16, 7, 1933, false},
    {"bmpfont61", &bmpfont61, 61, 1, 47, 33, 23, 10, 2063, false},
    {"bmpfont71", &bmpfont71, 71, 1, 55, 39, 28, 12, 2100, false},
    {"bmpfont95", &bmpfont95, 95, 2, 74, 53, 37, 16, 2197, true},
};

// Matches the stride of 32 words of 32 bits that HeaderValues demands; the cell tests rely on the
// two agreeing.
constexpr uint32_t STRIP_COLUMNS = 1024;

// The lowest bit of a word is its leftmost column: column 37 is bit 5 of the row's second word.
bool Bit(const bmpfont& font, uint32_t uCol, uint32_t uRow)
{
    return (font.pBits[static_cast<size_t>(uRow) * font.uStride + uCol / 32] >> (uCol % 32)) & 1;
}

// The font does not store its strip height here, so it is taken from the range that reaches
// lowest.
uint32_t StripRows(const bmpfont& font)
{
    uint32_t uRows = 0;
    for (uint32_t u = 0; u < font.uRangeCnt; ++u) {
        uRows = std::max<uint32_t>(uRows, font.pRanges[u].uRow + font.uHeight);
    }
    return uRows;
}

TEST(BmpFonts, HeaderValues)
{
    for (const fontcase& c : s_aFonts) {
        SCOPED_TRACE(c.szName);
        const bmpfont& font = *c.pFont;
        EXPECT_EQ(font.uHeight, c.uHeight);
        EXPECT_EQ(font.iSpacing, c.iSpacing);
        EXPECT_EQ(font.uStride, 32u);
        EXPECT_EQ(font.uRangeCnt, c.uRangeCnt);
        EXPECT_EQ(font.uBaseline, c.uBaseline);
        EXPECT_EQ(font.uBaseline2, c.uBaseline);
        EXPECT_EQ(font.uCapHeight, c.uCapHeight);
        EXPECT_EQ(font.uXHeight, c.uXHeight);
        EXPECT_EQ(font.uDescent, c.uDescent);
    }
}

TEST(BmpFonts, EveryRepertoireCodePointIsFound)
{
    std::vector<uint32_t> vuCodes = BmpRepertoire();
    for (const fontcase& c : s_aFonts) {
        SCOPED_TRACE(c.szName);
        unsigned uMissing = 0;
        for (uint32_t uCode : vuCodes) {
            bmpglyph glyph;
            // Every miss is counted, but only the first nine are printed, so a broken table does
            // not flood the log.
            if (!bmpfont::GetGlyph(*c.pFont, uCode, glyph) && ++uMissing < 10) {
                ADD_FAILURE() << "missing U+" << std::hex << uCode;
            }
        }
        EXPECT_EQ(uMissing, 0u);
        bmpglyph glyph;
        EXPECT_EQ(bmpfont::GetGlyph(*c.pFont, 0xFFFE, glyph), c.bNonCharacter);
        // When the lookup fails, the glyph holds the replacement character instead, so the zero
        // width can be asked only of fonts that have 0xFFFE.
        if (c.bNonCharacter) {
            EXPECT_EQ(glyph.uWidth, 0u);
        }
        EXPECT_FALSE(bmpfont::GetGlyph(*c.pFont, 0x4E00, glyph)); // a CJK ideograph is not held
    }
}

TEST(BmpFonts, RepertoireCoversTheListedSets)
{
    std::vector<uint32_t> vuCodes = BmpRepertoire();
    // The binary searches below need the order, and adjacent_find sees duplicates only when they
    // are neighbours. Without duplicates a count equal to the interval's length means that nothing
    // is missing: 0x2018 to 0x201F is 8 codes, 0x20A1 to 0x20B5 is 21.
    ASSERT_TRUE(std::is_sorted(vuCodes.begin(), vuCodes.end()));
    ASSERT_EQ(std::adjacent_find(vuCodes.begin(), vuCodes.end()), vuCodes.end());
    auto CountIn = [&](uint32_t uFirst, uint32_t uLast) {
        return std::count_if(vuCodes.begin(), vuCodes.end(), [&](uint32_t u) { return u >= uFirst && u <= uLast; });
    };
    EXPECT_EQ(CountIn(0x20, 0x24F), 319);
    // Cyrillic: the basic block and the Ukrainian ghe with upturn, nothing else.
    std::vector<uint32_t> vuCyrillic;
    std::copy_if(vuCodes.begin(), vuCodes.end(), std::back_inserter(vuCyrillic),
                 [](uint32_t u) { return u >= 0x400 && u <= 0x4FF; });
    std::vector<uint32_t> vuExpected;
    for (uint32_t u = 0x400; u <= 0x45F; ++u) {
        vuExpected.push_back(u);
    }
    vuExpected.insert(vuExpected.end(), {0x490, 0x491});
    EXPECT_EQ(vuCyrillic, vuExpected);
    EXPECT_EQ(CountIn(0xAC00, 0xD7A3), 2350);
    EXPECT_EQ(CountIn(0x2018, 0x201F), 8);
    EXPECT_EQ(CountIn(0x20A1, 0x20B5), 21);
    for (uint32_t uCode : {0x09u, 0x0Au, 0x0Cu, 0x0Du, 0x200Bu, 0x2039u, 0x203Au, 0x2040u, 0xFFFDu}) {
        EXPECT_TRUE(std::binary_search(vuCodes.begin(), vuCodes.end(), uCode)) << std::hex << uCode;
    }
}

TEST(BmpFonts, HangulTableMatchesTheSystemsEucKr)
{
    iconv_t cd = iconv_open("UTF-32LE", "EUC-KR");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        GTEST_SKIP() << "no EUC-KR converter";
    }
    std::vector<uint32_t> vuFromIconv;
    // 25 lead bytes times 94 trail bytes give 2350 pairs, the size expected of the table.
    for (unsigned uLead = 0xB0; uLead <= 0xC8; ++uLead) {
        for (unsigned uTrail = 0xA1; uTrail <= 0xFE; ++uTrail) {
            char acIn[2] = {static_cast<char>(uLead), static_cast<char>(uTrail)};
            unsigned char acOut[4] = {};
            char* pIn = acIn;
            char* pOut = reinterpret_cast<char*>(acOut);
            size_t uInLeft = 2, uOutLeft = 4;
            // iconv moves the pointers and lowers the counts, so they are set up afresh for each
            // pair. A pair counts only if it converts without error to exactly four bytes.
            if (iconv(cd, &pIn, &uInLeft, &pOut, &uOutLeft) != static_cast<size_t>(-1) && uOutLeft == 0) {
                // Put together byte by byte, so the host's byte order does not matter. The cast
                // keeps the top byte from being shifted into the sign bit of an int.
                vuFromIconv.push_back(acOut[0] | acOut[1] << 8 | acOut[2] << 16 | uint32_t(acOut[3]) << 24);
            }
        }
    }
    iconv_close(cd);
    // The table is collected in ascending order, so the converted codes need the same order for
    // the comparison.
    std::sort(vuFromIconv.begin(), vuFromIconv.end());
    std::vector<uint32_t> vuTable;
    for (uint32_t uCode = 0xAC00; uCode <= 0xD7A3; ++uCode) {
        if (IsKsx1001Hangul(uCode)) {
            vuTable.push_back(uCode);
        }
    }
    EXPECT_EQ(vuTable.size(), 2350u);
    EXPECT_EQ(vuTable, vuFromIconv);
}

TEST(BmpFonts, SpecialGlyphs)
{
    for (const fontcase& c : s_aFonts) {
        SCOPED_TRACE(c.szName);
        bmpglyph glyph;
        ASSERT_TRUE(bmpfont::GetGlyph(*c.pFont, '\t', glyph));
        EXPECT_EQ(glyph.uWidth, 0u);
        // With no width of its own, a tab moves the pen through its gap.
        EXPECT_GT(glyph.iGap, 10);
        for (uint32_t uCode : {0x0Au, 0x0Cu, 0x0Du}) {
            ASSERT_TRUE(bmpfont::GetGlyph(*c.pFont, uCode, glyph));
            EXPECT_EQ(glyph.uWidth, 0u);
        }
        ASSERT_TRUE(bmpfont::GetGlyph(*c.pFont, 0x200B, glyph));
        EXPECT_EQ(glyph.uWidth, 1u);
    }
    bmpglyph tab;
    bmpfont::GetGlyph(bmpfont43, '\t', tab);
    EXPECT_EQ(tab.iGap, 31);
}

TEST(BmpFonts, RangesAreOrderedAndTheirGlyphsStayInTheStrip)
{
    for (const fontcase& c : s_aFonts) {
        SCOPED_TRACE(c.szName);
        const bmpfont& font = *c.pFont;
        uint32_t uNextWidth = 0;
        for (uint32_t u = 0; u < font.uRangeCnt; ++u) {
            const bmpfontrange& range = font.pRanges[u];
            ASSERT_LE(range.uFirst, range.uLast);
            if (u > 0) {
                ASSERT_GT(range.uFirst, font.pRanges[u - 1].uLast);
            }
            // Each code point takes one entry in pWidths, and the ranges use them up in order
            // without holes or sharing.
            ASSERT_EQ(range.uWidthOfs, uNextWidth); // widths follow each other
            uint32_t uColumn = range.uColumn;
            for (uint32_t uCode = range.uFirst; uCode <= range.uLast; ++uCode) {
                // Glyphs of a range lie side by side: widths 5, 7 and 6 from column 100 end at
                // 118, which may not pass the strip's edge because a range does not wrap to
                // another row.
                uColumn += font.pWidths[uNextWidth++];
            }
            ASSERT_LE(uColumn, STRIP_COLUMNS) << std::hex << range.uFirst;
            ASSERT_EQ(range.uRow % font.uHeight, 0u);
        }
    }
}

TEST(BmpFonts, NoPixelOutsideAGlyphCell)
{
    for (const fontcase& c : s_aFonts) {
        SCOPED_TRACE(c.szName);
        const bmpfont& font = *c.pFont;
        uint32_t uRows = StripRows(font);
        std::vector<uint8_t> vbCell(static_cast<size_t>(uRows) * STRIP_COLUMNS, 0);
        for (uint32_t u = 0; u < font.uRangeCnt; ++u) {
            const bmpfontrange& range = font.pRanges[u];
            bmpglyph first, last;
            bmpfont::GetGlyph(font, range.uFirst, first);
            bmpfont::GetGlyph(font, range.uLast, last);
            for (uint32_t uRow = range.uRow; uRow < range.uRow + font.uHeight; ++uRow) {
                // Since a range's glyphs touch, one run from the first glyph's left edge to the
                // last one's right edge marks them all. A run past column 1024 would spill into
                // the next row's marks.
                std::fill_n(vbCell.begin() + uRow * STRIP_COLUMNS + first.uColumn,
                            last.uColumn + last.uWidth - first.uColumn, 1);
            }
        }
        unsigned uStray = 0;
        for (uint32_t uRow = 0; uRow < uRows; ++uRow) {
            for (uint32_t uCol = 0; uCol < STRIP_COLUMNS; ++uCol) {
                if (Bit(font, uCol, uRow) && !vbCell[uRow * STRIP_COLUMNS + uCol]) {
                    ++uStray;
                }
            }
        }
        EXPECT_EQ(uStray, 0u);
    }
}

// Ink rows of a glyph: the first and last row holding a set pixel.
bool InkRows(const bmpfont& font, uint32_t uCode, uint32_t& uTop, uint32_t& uBottom)
{
    bmpglyph glyph;
    bmpfont::GetGlyph(font, uCode, glyph);
    bool bAny = false;
    for (uint32_t uRow = 0; uRow < font.uHeight; ++uRow) {
        for (uint32_t uCol = 0; uCol < glyph.uWidth; ++uCol) {
            if (Bit(font, glyph.uColumn + uCol, glyph.uRow + uRow)) {
                // Only the first inked row sets uTop, while uBottom follows each later one; ink in
                // rows 9 to 25 gives 9 and 25.
                uTop = bAny ? uTop : uRow;
                uBottom = uRow;
                bAny = true;
                break;
            }
        }
    }
    return bAny;
}

TEST(BmpFonts, CapitalsSitOnTheBaselineWithTheCapHeight)
{
    for (const fontcase& c : s_aFonts) {
        SCOPED_TRACE(c.szName);
        const bmpfont& font = *c.pFont;
        uint32_t uTop = 0, uBottom = 0;
        for (uint32_t uCode : {0x48u /* H */, 0x45u /* E */, 0x0416u /* Cyrillic Zhe */}) {
            ASSERT_TRUE(InkRows(font, uCode, uTop, uBottom));
            EXPECT_EQ(uBottom, font.uBaseline) << std::hex << uCode;
            // Both end rows count, hence the + 1: 25 + 1 - 9 = 17 for bmpfont33.
            EXPECT_EQ(font.uBaseline + 1 - uTop, font.uCapHeight) << std::hex << uCode;
        }
        // descenders stay inside the descent; Hangul syllables have ink
        ASSERT_TRUE(InkRows(font, 'p', uTop, uBottom));
        EXPECT_GT(uBottom, font.uBaseline);
        EXPECT_LE(uBottom, font.uBaseline + font.uDescent);
        ASSERT_TRUE(InkRows(font, 0xD55C, uTop, uBottom)); // HAN
        // The syllable has to reach above the middle of the capitals: for bmpfont33 its top must
        // lie above row 25 + 1 - 8 = 18.
        EXPECT_LT(uTop, font.uBaseline + 1 - font.uCapHeight / 2);
    }
}

} // namespace

// Drawing with the generated fonts, and snapshots for a person to look at.
namespace {

constexpr argb PAPER = 0xFFFFFFFFu;
constexpr argb PRINT = 0xFF101010u;

// A white page that remembers where text was drawn. Whatever is drawn on dc without going through
// Text must have its rectangle added to vBoxes, or Check counts its ink as stray.
struct page {
    gfxdc_sw dc;
    std::vector<rect> vBoxes;

    page(int32_t iWidth, int32_t iHeight) : dc(iWidth, iHeight)
    {
        dc.SetFillColor(PAPER, BLENDMODE_COPY);
        dc.FillRect(dc.GetBounds());
        dc.SetForeColor(PRINT, BLENDMODE_OVER);
    }
    rect Text(int32_t x, int32_t y, textflags uFlags, const wchar_t* pText, const bmpfont& font)
    {
        // Draws first and then measures the same call without a surface, so each snapshot also
        // proves that the two agree.
        rect r;
        bmpfont::DrawText(r, &dc, x, y, uFlags, pText, font);
        rect rMeasured;
        bmpfont::DrawText(rMeasured, nullptr, x, y, uFlags, pText, font);
        EXPECT_EQ(r.x, rMeasured.x);
        EXPECT_EQ(r.y, rMeasured.y);
        EXPECT_EQ(r.w, rMeasured.w);
        EXPECT_EQ(r.h, rMeasured.h);
        vBoxes.push_back(r);
        return r;
    }
    // Ink only inside the boxes the calls returned, and some ink at all.
    void Check(const std::string& sName)
    {
        unsigned uInk = 0, uStray = 0;
        for (int32_t iY = 0; iY < dc.GetHeight(); ++iY) {
            for (int32_t iX = 0; iX < dc.GetWidth(); ++iX) {
                // Any colour other than PAPER is ink, so faintly covered edge pixels have to lie
                // inside a box too.
                if (dc.GetPixel(iX, iY) == PAPER) {
                    continue;
                }
                ++uInk;
                bool bInBox =
                    std::any_of(vBoxes.begin(), vBoxes.end(), [&](const rect& r) { return PtInRect(r, iX, iY); });
                uStray += bInBox ? 0 : 1;
            }
        }
        EXPECT_GT(uInk, 100u);
        EXPECT_EQ(uStray, 0u);
        // The result of mkdir is ignored because the folder may exist from an earlier run. It
        // makes one level only, so the parent has to be there.
        std::string sDir = KELVRO_TEXT_SNAPSHOTS;
        ::mkdir(sDir.c_str(), 0777);
        EXPECT_TRUE(WriteSurfacePng(dc, sDir + "/" + sName + ".png"));
    }
};

const bmpfont* const s_apAllFonts[] = {&bmpfont33, &bmpfont43, &bmpfont61, &bmpfont71, &bmpfont95};

void Lines(const std::string& sName, const wchar_t* pText)
{
    page p(1024, 260);
    int32_t y = 4;
    for (const bmpfont* pFont : s_apAllFonts) {
        // Each line moves down by its own measured height plus 4. Heights of 17, 22, 31, 36 and 48
        // rows bring y from 4 to 178, well within the 260 rows.
        y += p.Text(8, y, 0, pText, *pFont).h + 4;
    }
    p.Check(sName);
}

TEST(BmpFontsSnapshot, LatinWithAccents)
{
    Lines("latin", L"Grüße, Crème brûlée à la française; Łódź, Øre, Ærø, Ĳssel, ŒUVRE ¿¡ «»");
}

TEST(BmpFontsSnapshot, Cyrillic)
{
    Lines("cyrillic", L"Съешь же ещё этих мягких французских булок, да выпей чаю № 5");
}

TEST(BmpFontsSnapshot, Hangul)
{
    Lines("hangul", L"다람쥐 헌 쳇바퀴에 타고파. 음료를 선택하세요");
}

TEST(BmpFontsSnapshot, Currency)
{
    Lines("currency", L"$ ¢ £ ¤ ¥ ₡ ₢ ₣ ₤ ₥ ₦ ₧ ₨ ₩ ₪ ₫ € ₭ ₮ ₯ ₰ ₱ ₲ ₳ ₴ ₵ ‘a’ “b” ‹c› „d‟");
}

TEST(BmpFontsSnapshot, Rotations)
{
    page p(600, 600);
    const wchar_t* pText = L"Kelvro 한글 Ёж";
    for (textflags uRot : {BMPFONT_ROT_0, BMPFONT_ROT_CW, BMPFONT_ROT_180, BMPFONT_ROT_CCW}) {
        // All four texts share one anchor, and the bottom alignment is turned with the text, so
        // they spread from the middle of the page.
        p.Text(300, 300, uRot | BMPFONT_VALIGN_BOTTOM, pText, bmpfont61);
    }
    p.Text(300, 20, BMPFONT_DRAW_C, L"centred, wrapped below", bmpfont33);
    rect r;
    bmpfont::DrawTextWrapped(r, &p.dc, 20, 400, 200, BMPFONT_DRAW_C,
                             L"A wrapped paragraph of text in the default font, centred in 200 pixels.", bmpfont43);
    // The wrapped call bypasses page::Text, so its box is recorded by hand.
    p.vBoxes.push_back(r);
    p.Check("rotations");
}

TEST(BmpFonts, TwoLettersAreTheirWidthsPlusSpacing)
{
    bmpglyph a, b;
    bmpfont::GetGlyph(bmpfont43, 'A', a);
    bmpfont::GetGlyph(bmpfont43, 'B', b);
    // The space between two letters is the left one's gap plus the right one's adjustment. The gap
    // after B does not count towards the width.
    int32_t iFont = static_cast<int32_t>(a.uWidth) + a.iGap + b.iAdjust + static_cast<int32_t>(b.uWidth);
    rect r;
    bmpfont::DrawText(r, nullptr, 0, 0, 0, L"AB", bmpfont43);
    EXPECT_EQ(r.w, (iFont + 1) / 2);
}

TEST(BmpFonts, BottomAnchorPutsTheCellBottomAtThePoint)
{
    // 43 font rows are 21.5 screen rows: the cell starts half-way into row y - 22
    rect r;
    bmpfont::DrawText(r, nullptr, 10, 100, BMPFONT_VALIGN_BOTTOM, L"Ag", bmpfont43);
    // In font rows the cell runs from 200 - 43 = 157 to 200; 157 halves down to screen row 78, and
    // rows 78 to 99 make a height of 22.
    EXPECT_EQ(r.y, 100 - 22);
    EXPECT_EQ(r.y + r.h, 100);
}

} // namespace

namespace {

// The lookup as a walk of the ranges in order.
bool WalkRanges(const bmpfont& font, uint32_t uCode, const bmpfontrange*& pFound)
{
    for (uint32_t u = 0; u < font.uRangeCnt; ++u) {
        if (font.pRanges[u].uFirst <= uCode && uCode <= font.pRanges[u].uLast) {
            pFound = &font.pRanges[u];
            return true;
        }
    }
    return false;
}

TEST(BmpFonts, LookupFindsWhatAWalkInOrderFinds)
{
    std::vector<uint32_t> vuCodes;
    for (uint32_t uCode : BmpRepertoire()) {
        // The neighbours of each code probe both ends of every range that starts or stops there,
        // where a search is most easily off by one.
        vuCodes.insert(vuCodes.end(), {uCode - 1, uCode, uCode + 1});
    }
    for (uint32_t uCode : {0u, 0xFFFEu, 0xFFFFu, 0x10FFFFu, 0xFFFFFFFFu}) {
        vuCodes.push_back(uCode);
    }
    for (const fontcase& c : s_aFonts) {
        SCOPED_TRACE(c.szName);
        const bmpfont& font = *c.pFont;
        const bmpfontrange* pReplacement = nullptr;
        // A failed lookup is expected to fill in U+FFFD, so without that range there is nothing to
        // compare against.
        ASSERT_TRUE(WalkRanges(font, 0xFFFD, pReplacement));
        for (uint32_t uCode : vuCodes) {
            const bmpfontrange* pRange = nullptr;
            bool bWalk = WalkRanges(font, uCode, pRange);
            bmpglyph glyph;
            ASSERT_EQ(bmpfont::GetGlyph(font, uCode, glyph), bWalk) << std::hex << uCode;
            if (!bWalk) {
                pRange = pReplacement;
                // uCode is the loop's own copy, so the list stays as it is. From here on the
                // expected values are those of the replacement character.
                uCode = 0xFFFD;
            }
            EXPECT_EQ(glyph.uRow, pRange->uRow);
            // The width index is the range's offset plus the distance from its first code: offset
            // 40 and the third code give entry 42.
            EXPECT_EQ(glyph.uWidth, font.pWidths[pRange->uWidthOfs + uCode - pRange->uFirst]);
            EXPECT_EQ(glyph.iGap, pRange->iGap);
        }
    }
}

} // namespace
