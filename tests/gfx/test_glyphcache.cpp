// Text drawn from the cached glyph cells against text painted the plain way:
// every set font pixel of every glyph put into its sub-pixel one by one,
// counted per screen pixel and blended pixel by pixel, over odd positions,
// clips, colours, wrapped lines and glyphs that overlap.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gfx/bmpfont.h"
#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_sw.h"
#include "gfx/textmask.h"
#include "surfacepng.h"
#include "testfont.h"

namespace {

constexpr int32_t SURFACE_W = 300;
constexpr int32_t SURFACE_H = 120;

struct textcase {
    const bmpfont* pFont;
    std::wstring sText;
    int32_t x, y;
    int32_t iWrapWidth; // 0: one line
    rect rClip;
    argb cFore;
    uint32_t uMode;
};

void Background(gfxdc_sw& dc, uint32_t uSeed)
{
    std::mt19937 Rng(uSeed);
    for (int32_t y = 0; y < SURFACE_H; ++y)
        for (int32_t x = 0; x < SURFACE_W; ++x) {
            const argb c = Rng();
            dc.SetPixel(x, y, MulPixel(c | 0xFF000000u, c >> 24));
        }
}

// The plain painter: lines from NextLine, pens from GetGlyph, left and top
// aligned as the calls below draw them.
std::vector<argb> Painted(const textcase& T, const std::vector<argb>& vBefore)
{
    const bmpfont& font = *T.pFont;
    std::vector<uint32_t> vuCells(static_cast<size_t>(BMPFONT_MASK_WORDS) * BMPFONT_MASK_HEIGHT, 0);
    textmask mask(vuCells.data(), BMPFONT_MASK_WORDS);
    bmplinestate st;
    st.iWidth = T.iWrapWidth;
    st.uFlags = T.iWrapWidth ? BMPFONT_JUSTIFY_WIDTH | BMPFONT_WRAP : 0;
    st.pFont = &font;
    st.pStart = T.sText.c_str();
    const int64_t iPitch = int64_t(font.uHeight) + font.iSpacing;
    for (int64_t iLine = 0; bmpfont::NextLine(st); ++iLine, st.pStart = st.pNext) {
        int64_t iPen = 0, iPrevGap = 0;
        for (const wchar_t* p = st.pStart; p < st.pLineEnd; ++p) {
            bmpglyph g;
            bmpfont::GetGlyph(font, static_cast<uint32_t>(*p), g);
            if (p != st.pStart)
                iPen += iPrevGap + g.iAdjust;
            for (uint32_t uRow = 0; uRow < font.uHeight; ++uRow)
                for (uint32_t uCol = 0; uCol < g.uWidth; ++uCol) {
                    const uint64_t uBit = g.uColumn + uCol;
                    if (!((font.pBits[(g.uRow + uRow) * font.uStride + uBit / 32] >> (uBit % 32)) & 1))
                        continue;
                    const int64_t iSubX = 2 * int64_t(T.x) + iPen + uCol;
                    const int64_t iSubY = 2 * int64_t(T.y) + iLine * iPitch + uRow;
                    const int64_t iCellX = iSubX >> 1, iCellY = iSubY >> 1;
                    if (iCellX >= T.rClip.x && iCellX < T.rClip.x + T.rClip.w && iCellY >= T.rClip.y &&
                        iCellY < T.rClip.y + T.rClip.h)
                        mask.SetSubPixel(static_cast<int32_t>(iSubX), static_cast<int32_t>(iSubY));
                }
            iPen += g.uWidth;
            iPrevGap = g.iGap;
        }
    }
    const rect rAll{0, 0, SURFACE_W, SURFACE_H};
    mask.Reduce(rAll);
    std::vector<argb> vAfter = vBefore;
    const uint32_t uOp = CoverageOp(ModeOp(T.uMode));
    for (int32_t y = 0; y < SURFACE_H; ++y)
        for (int32_t x = 0; x < SURFACE_W; ++x) {
            const uint32_t v = (vuCells[static_cast<size_t>(y) * BMPFONT_MASK_WORDS + x / 8] >> (x % 8 * 4)) & 7;
            argb& c = vAfter[static_cast<size_t>(y) * SURFACE_W + x];
            if (v != 0)
                c = BlendPixelOp(uOp, T.cFore, c, GlyphCoverageAlpha(v));
        }
    return vAfter;
}

void ExpectCachedMatchesPainted(const textcase& T, uint32_t uSeed)
{
    gfxdc_sw dc(SURFACE_W, SURFACE_H);
    Background(dc, uSeed);
    const std::vector<argb> vBefore = SurfacePixels(dc);
    rect rClip = T.rClip;
    dc.SetClipRect(rClip);
    dc.SetForeColor(T.cFore, T.uMode);
    rect rOut;
    if (T.iWrapWidth)
        bmpfont::DrawTextWrapped(rOut, &dc, T.x, T.y, T.iWrapWidth, 0, T.sText.c_str(), *T.pFont);
    else
        bmpfont::DrawText(rOut, &dc, T.x, T.y, 0, T.sText.c_str(), *T.pFont);
    EXPECT_TRUE(SurfaceMatches(dc, Painted(T, vBefore), "glyphcache"));
}

const std::wstring LATIN = L"Kelvro, \"quick\" fox: WAVY jumps; 0123 ij.";
const std::wstring HANGUL = L"\uD0C4\uC0B0 \uC74C\uB8CC \uD55C\uC794 \uC8FC\uC138\uC694";

TEST(GlyphCache, TextMatchesThePlainPainterAtOddPlacesClipsAndColours)
{
    const rect rWhole{0, 0, SURFACE_W, SURFACE_H};
    const rect rOddClip{13, 7, 171, 41};
    const argb acColours[] = {0xFF203040u, 0x80402010u, 0x00000000u, 0xFFFFFFFFu};
    std::mt19937 Rng(7);
    int iCase = 0;
    for (const bmpfont* pFont : {&bmpfont33, &bmpfont43}) {
        for (const std::wstring* ps : {&LATIN, &HANGUL}) {
            for (int iPlace = 0; iPlace < 6; ++iPlace) {
                // odd and even places, some reaching past the left and top edges
                const int32_t x = static_cast<int32_t>(Rng() % 40) - 10;
                const int32_t y = static_cast<int32_t>(Rng() % 30) - 8;
                const int32_t iWrap = iPlace % 3 == 2 ? 97 + iPlace : 0;
                const textcase T{pFont,
                                 *ps,
                                 x,
                                 y,
                                 iWrap,
                                 iPlace % 2 ? rOddClip : rWhole,
                                 acColours[iPlace % 4],
                                 iPlace == 5 ? BLENDMODE_ATOP : BLENDMODE_OVER};
                SCOPED_TRACE(testing::Message() << "case " << iCase << " at " << x << "," << y);
                ExpectCachedMatchesPainted(T, static_cast<uint32_t>(iCase++));
            }
        }
    }
}

TEST(GlyphCache, OverlappingGlyphsCombineTheirSubPixelsOnce)
{
    // Glyphs pulled back over their predecessor: shared sub-pixels count once.
    testfont tf;
    tf.AddRange(L'a', {7, 9, 5}, -6, 1, testfont::SOLID);
    tf.AddRange(L'd', {3}, -2, -1, testfont::DOT);
    const rect rWhole{0, 0, SURFACE_W, SURFACE_H};
    for (int32_t x : {0, 1, 5, 6}) {
        for (int32_t y : {0, 3}) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            ExpectCachedMatchesPainted({&tf.Font(), L"abcadAbca\u200Bd", x, y, 0, rWhole, 0xC0806040u, BLENDMODE_OVER},
                                       static_cast<uint32_t>(x * 7 + y));
        }
    }
}

TEST(GlyphCache, AGlyphPulledBackFromPastTheRightEdgeIsDrawn)
{
    // The second glyph starts past the clip, the third comes back into the
    // gap after the first.
    testfont tf;
    tf.AddRange(L'a', {2}, 0, 10, testfont::SOLID);
    tf.AddRange(L'b', {4}, -20, 0, testfont::SOLID);
    const rect rNarrow{0, 0, 6, SURFACE_H};
    for (int32_t x : {0, 1}) {
        SCOPED_TRACE(x);
        ExpectCachedMatchesPainted({&tf.Font(), L"aab", x, 2, 0, rNarrow, 0xFF405060u, BLENDMODE_OVER},
                                   static_cast<uint32_t>(x));
    }
}

TEST(GlyphCache, AGlyphDrawnAgainAfterManyOthersIsTheSame)
{
    // Far more glyph and phase pairs than the cache holds, then the first again.
    std::wstring sMany;
    for (wchar_t c = 0xAC00; c < 0xAC00 + 1500; c += 3)
        sMany += c;
    gfxdc_sw dc(SURFACE_W, SURFACE_H);
    for (int i = 0; i < 4; ++i) {
        rect rOut;
        bmpfont::DrawTextWrapped(rOut, &dc, i, i, SURFACE_W, 0, sMany.c_str(), bmpfont33);
    }
    const rect rWhole{0, 0, SURFACE_W, SURFACE_H};
    ExpectCachedMatchesPainted({&bmpfont33, HANGUL, 3, 5, 0, rWhole, 0xFF102030u, BLENDMODE_OVER}, 99);
}

TEST(GlyphCache, ATextOfMoreGlyphsThanTheCacheHoldsIsDrawnRight)
{
    // Measuring such a text moves glyphs it found early out of their
    // entries before they are drawn; the far end shows characters past
    // those measuring keeps.
    std::wstring sMany;
    for (wchar_t c = 0xAC00; c < 0xAC00 + 3 * 700; c += 3)
        sMany += c;
    const rect rWhole{0, 0, SURFACE_W, SURFACE_H};
    const int32_t aiY[] = {3, -200, -520};
    for (int32_t y : aiY) {
        SCOPED_TRACE(y);
        ExpectCachedMatchesPainted({&bmpfont33, sMany, 1, y, SURFACE_W, rWhole, 0xFF102030u, BLENDMODE_OVER},
                                   static_cast<uint32_t>(-y));
    }
}

} // namespace

namespace {

TEST(GlyphCache, AFontBuiltAgainAtTheSameAddressIsNotTakenForTheOldOne)
{
    // Fonts built in memory may come and go at one address with other
    // tables; only the compiled-in fonts are kept.
    const rect rWhole{0, 0, SURFACE_W, SURFACE_H};
    for (testfont::ink eInk : {testfont::SOLID, testfont::DOT, testfont::SOLID}) {
        testfont tf(false);
        tf.AddRange(L'a', {eInk == testfont::DOT ? uint8_t(6) : uint8_t(4)}, 0, 1, eInk);
        SCOPED_TRACE(eInk);
        ExpectCachedMatchesPainted({&tf.Font(), L"aaa", 3, 2, 0, rWhole, 0xFF405060u, BLENDMODE_OVER}, 5);
    }
}

} // namespace
