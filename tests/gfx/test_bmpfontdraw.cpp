// Drawing text: the coverage mask, rotations, clip and origin, on the box font.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gfx/bmpfont.h"
#include "gfx/gfxdc_sw.h"
#include "surfacepng.h"
#include "testfont.h"

namespace {

// Draws short texts on small surfaces and compares pixels, mask cells and returned rectangles with
// values worked out by hand or by ReferenceMask. A font pixel is half a screen pixel each way, so
// a mask cell counts 0 to 4 covered font pixels. ReferenceMask takes the glyphs as boxes in font
// pixels, and its result is drawn through DrawGlyphMask onto a second surface with the same
// colours, so that a mismatch points at the coverage. Text calls take screen coordinates, hence
// the doubled anchors on the reference side.
constexpr argb BACKGROUND = 0xFF204060u;
constexpr argb INK = 0xFFF0E0D0u;

struct surface {
    gfxdc_sw dc;
    surface(int32_t iWidth, int32_t iHeight) : dc(iWidth, iHeight)
    {
        dc.SetFillColor(BACKGROUND, BLENDMODE_COPY);
        dc.FillRect(dc.GetBounds());
        dc.SetForeColor(INK, BLENDMODE_OVER);
    }
};

// Font pixels set by upright boxes [u0, u1) x [0, height) along the line.
struct box {
    int32_t iU0, iU1;
};

// The coverage a reference renderer gives: every font pixel of the boxes is
// turned about the anchor (font pixels) and counted in its screen pixel.
std::vector<uint32_t> ReferenceMask(const std::vector<box>& vBoxes, int32_t iHeight, textflags uRotation,
                                    int32_t iAnchorX, int32_t iAnchorY, int32_t iWidth, int32_t iRows)
{
    // Each word packs eight 4-bit cells, the leftmost in the lowest bits, so iWidth must not
    // exceed eight times BMPFONT_MASK_WORDS.
    std::vector<uint32_t> vuMask(static_cast<size_t>(iRows) * BMPFONT_MASK_WORDS, 0);
    for (const box& b : vBoxes) {
        for (int32_t iU = b.iU0; iU < b.iU1; ++iU) {
            for (int32_t iV = 0; iV < iHeight; ++iV) {
                int32_t iX = 0, iY = 0;
                // Expects a bare rotation value: with a further flag bit set no case would match
                // and the boxes would be turned counter-clockwise. For iU = iV = 0 every branch
                // gives the anchor's own font pixel.
                switch (uRotation) {
                case BMPFONT_ROT_0:
                    iX = iAnchorX + iU;
                    iY = iAnchorY + iV;
                    break;
                case BMPFONT_ROT_CW:
                    iX = iAnchorX - iV;
                    iY = iAnchorY + iU;
                    break;
                case BMPFONT_ROT_180:
                    iX = iAnchorX - iU;
                    iY = iAnchorY - iV;
                    break;
                default:
                    iX = iAnchorX + iV;
                    iY = iAnchorY - iU;
                    break;
                }
                // Has to come before the halving: -1 / 2 is 0 in C++, so a font pixel just left of
                // the surface would be counted in column 0.
                if (iX < 0 || iY < 0 || iX >= 2 * iWidth || iY >= 2 * iRows) {
                    continue;
                }
                // Font pixel (41, 3) belongs to cell (20, 1): word 2 of row 1, shifted by 16.
                // Boxes that do not overlap give a cell at most 4, so no sum carries into its
                // neighbour.
                vuMask[(iY / 2) * BMPFONT_MASK_WORDS + (iX / 2) / 8] += 1u << ((iX / 2) % 8 * 4);
            }
        }
    }
    return vuMask;
}

uint32_t Cell(const uint32_t* puMask, int32_t iX, int32_t iY)
{
    return (puMask[iY * BMPFONT_MASK_WORDS + iX / 8] >> (iX % 8 * 4)) & 0xFu;
}

TEST(BmpFontDraw, SingleFontPixelCoversAQuarterOfItsScreenPixel)
{
    testfont tf;
    surface s(4, 4);
    rect r;
    std::unique_ptr<uint32_t[]> puMask = bmpfont::NewMaskBuffer();
    bmpfont::DrawTextToMask(r, puMask.get(), s.dc, 1, 2, 0, 0, L".", tf.Font(), 0);
    EXPECT_EQ(Cell(puMask.get(), 1, 2), 1u);
    EXPECT_EQ(Cell(puMask.get(), 0, 2), 0u);
    EXPECT_EQ(Cell(puMask.get(), 1, 3), 0u);

    surface ref(4, 4);
    std::vector<uint32_t> vuRef(4 * BMPFONT_MASK_WORDS, 0);
    // Bits 4 to 7 of a row's first word are column 1, so this is coverage 1 at (1, 2).
    vuRef[2 * BMPFONT_MASK_WORDS] = 1u << 4;
    ref.dc.DrawGlyphMask(vuRef.data(), BMPFONT_MASK_WORDS, {0, 0, 4, 4}, 0, 0);
    EXPECT_TRUE(SurfaceMatches(s.dc, SurfacePixels(ref.dc)));
}

TEST(BmpFontDraw, OddPenPositionsSplitAGlyphOverTwoScreenColumns)
{
    // space (3) + gap 1 + adjust 1: A's four columns start at font column 5
    testfont tf;
    surface s(8, 8);
    rect r;
    std::unique_ptr<uint32_t[]> puMask = bmpfont::NewMaskBuffer();
    bmpfont::DrawTextToMask(r, puMask.get(), s.dc, 0, 0, 0, 0, L" A", tf.Font(), 0);
    EXPECT_EQ(r.w, 5);
    // Font column 5 falls into screen column 2, columns 6 and 7 into 3, and column 8 into 4; two
    // font rows to a screen row double the counts to 2, 4, 2. The 9 font columns round up to a
    // width of 5.
    const uint32_t auExpected[] = {0, 0, 2, 4, 2};
    for (int32_t iY = 0; iY < 5; ++iY) {
        for (int32_t iX = 0; iX < 5; ++iX) {
            EXPECT_EQ(Cell(puMask.get(), iX, iY), auExpected[iX]) << iX << "," << iY;
        }
    }
}

TEST(BmpFontDraw, EachRotationMatchesAReferenceRenderer)
{
    // "AB": A at 0..3, B at 7..12, 10 rows; anchor (20, 20) = font (40, 40)
    testfont tf;
    const std::vector<box> vBoxes = {{0, 4}, {7, 13}};
    for (textflags uRotation : {BMPFONT_ROT_0, BMPFONT_ROT_CW, BMPFONT_ROT_180, BMPFONT_ROT_CCW}) {
        SCOPED_TRACE(uRotation);
        surface s(40, 40);
        rect r;
        bmpfont::DrawText(r, &s.dc, 20, 20, uRotation, L"AB", tf.Font());
        rect rMeasured;
        // A null surface only measures, and has to give the same rectangle as the drawing call.
        bmpfont::DrawText(rMeasured, nullptr, 20, 20, uRotation, L"AB", tf.Font());
        EXPECT_EQ(r.x, rMeasured.x);
        EXPECT_EQ(r.y, rMeasured.y);
        EXPECT_EQ(r.w, rMeasured.w);
        EXPECT_EQ(r.h, rMeasured.h);

        surface ref(40, 40);
        std::vector<uint32_t> vuRef = ReferenceMask(vBoxes, testfont::HEIGHT, uRotation, 40, 40, 40, 40);
        ref.dc.DrawGlyphMask(vuRef.data(), BMPFONT_MASK_WORDS, {0, 0, 40, 40}, 0, 0);
        EXPECT_TRUE(SurfaceMatches(s.dc, SurfacePixels(ref.dc), "_rot" + std::to_string(uRotation)));
    }
}

TEST(BmpFontDraw, ClipAndOriginCutTheTextInEveryRotation)
{
    testfont tf;
    const std::vector<box> vBoxes = {{0, 4}, {7, 13}, {16, 24}};
    for (textflags uRotation : {BMPFONT_ROT_0, BMPFONT_ROT_CW, BMPFONT_ROT_180, BMPFONT_ROT_CCW}) {
        SCOPED_TRACE(uRotation);
        surface s(30, 30);
        rect rClip = {10, 9, 5, 5}; // around the anchor: every rotation reaches in
        s.dc.SetClipRect(rClip);
        // The clip was set while the origin was still zero, and the expected picture applies it in
        // device pixels. The origin moves the text from (10, 10) to (12, 11), which is font (24,
        // 22) for the reference.
        s.dc.SetOrigin(2, 1);
        rect r;
        bmpfont::DrawText(r, &s.dc, 10, 10, uRotation, L"ABC", tf.Font());
        if (uRotation == BMPFONT_ROT_0) {
            EXPECT_EQ(r.x, 10);
            // The rectangle is not cut by the clip: 24 font pixels are 12 screen columns, though
            // the clip shows at most 5 of them.
            EXPECT_EQ(r.w, 12);
        }

        // the same text unclipped at device (12, 11), then only the clip kept
        surface ref(30, 30);
        std::vector<uint32_t> vuRef = ReferenceMask(vBoxes, testfont::HEIGHT, uRotation, 24, 22, 30, 30);
        ref.dc.DrawGlyphMask(vuRef.data(), BMPFONT_MASK_WORDS, {0, 0, 30, 30}, 0, 0);
        std::vector<argb> vExpected = SurfacePixels(ref.dc);
        unsigned uInk = 0;
        for (int32_t iY = 0; iY < 30; ++iY) {
            for (int32_t iX = 0; iX < 30; ++iX) {
                if (!PtInRect(rClip, iX, iY)) {
                    vExpected[iY * 30 + iX] = BACKGROUND;
                }
                uInk += vExpected[iY * 30 + iX] != BACKGROUND;
            }
        }
        EXPECT_GT(uInk, 4u); // the clip cuts through the text
        EXPECT_TRUE(SurfaceMatches(s.dc, vExpected, "_rot" + std::to_string(uRotation)));
    }
}

TEST(BmpFontDraw, TextPastTheLeftEdgeOfTheCallersCoordinatesKeepsItsFirstColumn)
{
    // right-justified "AB" (13 font pixels) at x 0 starts at font column -13:
    // screen column -7 holds A's first column
    testfont tf;
    surface s(20, 6);
    // Moves the caller's column -7 to device column 3, so that text at negative coordinates still
    // lands on the surface.
    s.dc.SetOrigin(10, 0);
    rect r;
    bmpfont::DrawText(r, &s.dc, 0, 0, BMPFONT_DRAW_R, L"AB", tf.Font());
    // Half of -13 has to round down to -7; rounding toward zero would give -6 and lose A's first
    // column.
    EXPECT_EQ(r.x, -7);
    EXPECT_EQ(r.w, 7);

    surface ref(20, 6);
    std::vector<uint32_t> vuRef = ReferenceMask({{0, 4}, {7, 13}}, testfont::HEIGHT, BMPFONT_ROT_0, 20 - 13, 0, 20, 6);
    ref.dc.DrawGlyphMask(vuRef.data(), BMPFONT_MASK_WORDS, {0, 0, 20, 6}, 0, 0);
    // Device column 3 holds font columns 6 and 7, and only 7 is set. If the reference lacked this
    // pixel, a drawing that lost the column would match it.
    EXPECT_NE(ref.dc.GetPixel(3, 0), BACKGROUND);
    EXPECT_TRUE(SurfaceMatches(s.dc, SurfacePixels(ref.dc)));
}

TEST(BmpFontDraw, WrappedCentredLinesAreCentredEachInTheBox)
{
    // "AB CA" at width 10: lines "AB" (13) and "CA" (15); box 15 wide at font 100
    testfont tf;
    surface s(80, 20);
    rect r;
    bmpfont::DrawTextWrapped(r, &s.dc, 50, 0, 10, BMPFONT_DRAW_L, L"AB CA", tf.Font());
    rect rCentred;
    bmpfont::DrawTextWrapped(rCentred, nullptr, 50, 0, 10, BMPFONT_DRAW_C, L"AB CA", tf.Font());
    EXPECT_EQ(rCentred.x, 51); // (20 - 15) / 2 = 2 font pixels in
    EXPECT_EQ(rCentred.h, 11);

    surface centred(80, 20);
    bmpfont::DrawTextWrapped(r, &centred.dc, 50, 0, 10, BMPFONT_DRAW_C, L"AB CA", tf.Font());
    // first line: 2 + (15 - 13) / 2 = 3 font pixels in; second: 2
    std::vector<uint32_t> vuRef = ReferenceMask({{3, 7}, {10, 16}}, testfont::HEIGHT, BMPFONT_ROT_0, 100, 0, 80, 20);
    std::vector<uint32_t> vuSecond =
        ReferenceMask({{2, 10}, {13, 17}}, testfont::HEIGHT, BMPFONT_ROT_0, 100, 11, 80, 20);
    // The first line ends at font row 9 and the second starts at row 11, in screen rows 4 and 5.
    // No cell is filled by both, so whole words can be added without a carry between cells.
    for (size_t u = 0; u < vuRef.size(); ++u) {
        vuRef[u] += vuSecond[u];
    }
    surface ref(80, 20);
    ref.dc.DrawGlyphMask(vuRef.data(), BMPFONT_MASK_WORDS, {0, 0, 80, 20}, 0, 0);
    EXPECT_TRUE(SurfaceMatches(centred.dc, SurfacePixels(ref.dc)));
}

TEST(BmpFontDraw, EmptyClipDrawsNothingButStillMeasures)
{
    testfont tf;
    surface s(10, 10);
    rect rNone = {20, 20, 5, 5};
    s.dc.SetClipRect(rNone);
    std::vector<argb> vBefore = SurfacePixels(s.dc);
    rect r;
    bmpfont::DrawText(r, &s.dc, 0, 0, 0, L"AB", tf.Font());
    EXPECT_EQ(r.w, 7);
    EXPECT_EQ(SurfacePixels(s.dc), vBefore);
}

TEST(BmpFontDraw, TextBeyondTheMaskIsCutAway)
{
    // the mask holds 1,024 columns from the clip corner; "WW" reaches 1,040
    testfont tf;
    surface s(1100, 6);
    rect r;
    bmpfont::DrawText(r, &s.dc, 1000, 0, 0, L"WW", tf.Font());
    // The measured width is not cut either: 40 columns, of which only the 24 from 1000 to 1023 fit
    // in the mask.
    EXPECT_EQ(r.w, 40);
    for (int32_t iX = 990; iX < 1100; ++iX) {
        bool bInk = iX >= 1000 && iX < 1024;
        EXPECT_EQ(s.dc.GetPixel(iX, 2) != BACKGROUND, bInk) << iX;
    }
}

TEST(BmpFontDraw, NoMaskCellOutsideTheClipIsTouched)
{
    // the mask's cell (0, 0) lies at the clip corner; the clip is 5 x 5
    testfont tf;
    std::unique_ptr<uint32_t[]> puMask = bmpfont::NewMaskBuffer();
    // anchors on every side, so that text runs across each edge both ways
    const int32_t aiAnchors[] = {1, 6, 12, 17, 25};
    for (textflags uRotation : {BMPFONT_ROT_0, BMPFONT_ROT_CW, BMPFONT_ROT_180, BMPFONT_ROT_CCW}) {
        SCOPED_TRACE(uRotation);
        unsigned uInside = 0;
        for (int32_t x : aiAnchors) {
            for (int32_t y : aiAnchors) {
                surface s(30, 30);
                rect rClip = {10, 9, 5, 5};
                s.dc.SetClipRect(rClip);
                // One buffer serves every anchor, so cells set for the previous one must not be
                // counted again.
                std::fill_n(puMask.get(), BMPFONT_MASK_WORD_CNT, 0u);
                rect r;
                bmpfont::DrawTextToMask(r, puMask.get(), s.dc, x, y, 0, uRotation, L"ABCW\nWWW", tf.Font(), 0);
                unsigned uOutside = 0;
                for (int32_t iY = 0; iY < 40; ++iY) {
                    for (int32_t iX = 0; iX < 40; ++iX) {
                        bool bClip = iX < 5 && iY < 5;
                        (bClip ? uInside : uOutside) += Cell(puMask.get(), iX, iY) != 0;
                    }
                }
                EXPECT_EQ(uOutside, 0u) << x << "," << y;
            }
        }
        // Summed over the 25 anchors, since an outside count of zero proves nothing if the text
        // never reaches the clip.
        EXPECT_GT(uInside, 0u);
    }
}

} // namespace
