/*
 * Checks the drawing calls of the software surface pixel by pixel. Each test fills a small surface
 * with a known colour, sets colour, clip or origin, draws, and compares the result with a
 * row-by-row vector of expected pixels or with single pixels read back. Where blending is
 * involved, most expected values come from BlendPixelOp itself, so these tests pin down which
 * pixels are touched, how often and with which operation, not the blend arithmetic. Clip regions
 * and expected pixels are in device coordinates, while drawing coordinates have the origin added
 * first.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "gfx/gfxdc_sw.h"
#include "surfacepng.h"

namespace {

constexpr argb BG = 0xFF204060;
constexpr argb INK = 0xFFFFFFFF;
constexpr argb HALF = 0x80402010; // translucent: blending twice shows

// Pairs are x first, then y. Being a set, it ignores the order in which a line visits its pixels.
typedef std::set<std::pair<int32_t, int32_t>> pointset;

// Pixel (x, y) sits at index y * iWidth + x. Points are not range-checked, so each must lie inside
// the surface: with a width of 8, x = 8 would land at the start of the next row.
std::vector<argb> Expect(int32_t iWidth, int32_t iHeight, argb cBack, const pointset& Points, argb cInk)
{
    std::vector<argb> v(static_cast<size_t>(iWidth * iHeight), cBack);
    for (const auto& Pt : Points)
        v[static_cast<size_t>(Pt.second * iWidth + Pt.first)] = cInk;
    return v;
}

// The last argument of 255 is full coverage, so the result depends on the two colours alone.
argb Over(argb s, argb d)
{
    return BlendPixelOp(BLENDOP_OVER, s, d, 255);
}

} // namespace

TEST(gfxdraw, LinePixelsForSlopes)
{
    struct linecase {
        int32_t x1, y1, x2, y2;
        pointset Lit;
    };
    // Rounding applies to the offset from the left end, whichever end is given first. For 4,1 to
    // 0,3 the walk starts at (0, 3): one step right gives -0.5, rounded to -1, hence (1, 2), and
    // three steps give -1.5, rounded to -2, hence (3, 1). Measured from (4, 1) instead, x = 3
    // would give y = 2.
    const linecase aCases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}}, // half way rounds away from zero
        {3, 0, 0, 1, {{0, 1}, {1, 1}, {2, 0}, {3, 0}}},
        {4, 1, 0, 3, {{0, 3}, {1, 2}, {2, 2}, {3, 1}, {4, 1}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {2, 2, 2, 2, {{2, 2}}},
        {1, 5, 4, 5, {{1, 5}, {2, 5}, {3, 5}, {4, 5}}},
        {6, 4, 6, 1, {{6, 1}, {6, 2}, {6, 3}, {6, 4}}},
        {1, 6, 7, 4, {{1, 6}, {2, 6}, {3, 5}, {4, 5}, {5, 5}, {6, 4}, {7, 4}}},
    };
    for (const linecase& Case : aCases) {
        gfxdc_sw Dc(8, 8);
        FillSurface(Dc, BG);
        Dc.SetForeColor(INK, BLENDMODE_COPY);
        Dc.DrawLine(Case.x1, Case.y1, Case.x2, Case.y2);
        EXPECT_TRUE(SurfaceMatches(Dc, Expect(8, 8, BG, Case.Lit, INK)))
            << Case.x1 << "," << Case.y1 << " to " << Case.x2 << "," << Case.y2;

        // Through a clip of two rectangles and with an origin: the same
        // pixels where the clip lets them through.
        gfxdc_sw Clipped(10, 10);
        FillSurface(Clipped, BG);
        rectrgn Rgn;
        // The two rectangles leave device columns 4 and 5 uncovered, so longer lines must stop and
        // resume.
        Rgn.AddRect({1, 1, 3, 8});
        Rgn.AddRect({6, 4, 4, 4});
        Clipped.SetClipRegion(Rgn);
        Clipped.SetOrigin(1, 1);
        Clipped.SetForeColor(INK, BLENDMODE_COPY);
        Clipped.DrawLine(Case.x1, Case.y1, Case.x2, Case.y2);
        pointset Want;
        for (const auto& Pt : Case.Lit)
            if (Rgn.ContainsPoint(Pt.first + 1, Pt.second + 1))
                Want.insert({Pt.first + 1, Pt.second + 1});
        EXPECT_TRUE(SurfaceMatches(Clipped, Expect(10, 10, BG, Want, INK), "_clipped"))
            << Case.x1 << "," << Case.y1 << " to " << Case.x2 << "," << Case.y2;
    }
}

TEST(gfxdraw, LongLineRoundsWithoutOverflow)
{
    // 2 * i * dx passes 32 bits near the end of this line.
    gfxdc_sw Dc(8, 8);
    FillSurface(Dc, BG);
    Dc.SetForeColor(INK, BLENDMODE_COPY);
    // Brings the last five rows of the line onto the surface. Device row 1 is y = 69997, where x =
    // 34998.5 rounds to 34999, which is device column 3. The product there, 2 * 69997 * 35000, is
    // about 4.9 billion, above the 32-bit limit of about 4.29 billion.
    Dc.SetOrigin(-34996, -69996);
    Dc.DrawLine(0, 0, 35000, 70000);
    EXPECT_TRUE(SurfaceMatches(Dc, Expect(8, 8, BG, {{2, 0}, {3, 1}, {3, 2}, {4, 3}, {4, 4}}, INK)));
}

TEST(gfxdraw, FrameRectBlendsCornersTwice)
{
    gfxdc_sw Dc(6, 5);
    FillSurface(Dc, BG);
    Dc.SetForeColorDefault(HALF);
    Dc.SetOrigin(1, 1);
    rect r{0, 0, 4, 3};
    Dc.FrameRect(r);
    // FrameRect writes the device position back into its argument: 0 plus the origin of 1.
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 1);
    const argb cOnce = Over(HALF, BG), cTwice = Over(HALF, cOnce);
    std::vector<argb> vWant(30, BG);
    // Top and bottom edges first, then the two side pixels of the middle row, and last the
    // corners, which overwrite the single blend because a horizontal and a vertical edge both
    // cover them.
    for (int32_t x = 1; x <= 4; ++x)
        for (int32_t y : {1, 3})
            vWant[static_cast<size_t>(y * 6 + x)] = cOnce;
    vWant[2 * 6 + 1] = vWant[2 * 6 + 4] = cOnce;
    for (int32_t x : {1, 4})
        for (int32_t y : {1, 3})
            vWant[static_cast<size_t>(y * 6 + x)] = cTwice;
    EXPECT_TRUE(SurfaceMatches(Dc, vWant));

    gfxdc_sw One(3, 3);
    FillSurface(One, BG);
    One.SetForeColorDefault(HALF);
    rect rOne{1, 1, 1, 1};
    One.FrameRect(rOne);
    std::vector<argb> vOne(9, BG);
    // In a 1x1 frame all four edges fall on the same pixel, so it is blended four times.
    vOne[4] = Over(HALF, Over(HALF, Over(HALF, Over(HALF, BG))));
    EXPECT_TRUE(SurfaceMatches(One, vOne, "_1x1"));

    for (const rect& rEmpty : {rect{1, 1, 0, 2}, rect{1, 1, 2, 0}, rect{2, 2, -1, -1}}) {
        // FrameRect changes the rectangle it is given, so it needs a copy that is not const.
        rect rCopy = rEmpty;
        One.FrameRect(rCopy);
    }
    EXPECT_TRUE(SurfaceMatches(One, vOne, "_empty"));
}

TEST(gfxdraw, FillRectThroughClipBlendsOnce)
{
    gfxdc_sw Dc(6, 6);
    FillSurface(Dc, BG);
    // The clip is L-shaped: rows 0 and 1 in full, below them only columns 0 to 2. The fill is
    // split over both parts, and a translucent colour would show any pixel covered twice. Device
    // pixel (4, 1) is filled, (4, 3) is not.
    rectrgn Rgn;
    Rgn.AddRect({0, 0, 6, 2});
    Rgn.AddRect({0, 2, 3, 4});
    Dc.SetClipRegion(Rgn);
    Dc.SetOrigin(-1, -1);
    Dc.SetFillColorDefault(HALF);
    Dc.FillRect({2, 2, 10, 10}); // device {1, 1, ...}
    std::vector<argb> vWant(36, BG);
    for (int32_t y = 1; y < 6; ++y)
        for (int32_t x = 1; x < 6; ++x)
            if (Rgn.ContainsPoint(x, y))
                vWant[static_cast<size_t>(y * 6 + x)] = Over(HALF, BG);
    EXPECT_TRUE(SurfaceMatches(Dc, vWant));
}

TEST(gfxdraw, FillRectModes)
{
    const argb cTransparentDst = 0x00000000;
    struct fillcase {
        uint32_t uMode;
        argb cFill, cDst, cWant;
    };
    // A zero fill separates the modes: copy stores it, over leaves the destination alone, and
    // multiply clears the pixel.
    const fillcase aCases[] = {
        {BLENDMODE_COPY, 0x00000000, BG, 0x00000000},
        {BLENDMODE_OVER, 0x00000000, BG, BG},
        // opaque-result over fills like over: the computed alpha stays
        {BLENDMODE_OVER_OPAQUE, HALF, cTransparentDst, HALF},
        {BLENDMODE_OVER_OPAQUE, 0x00000000, BG, BG},
        {BLENDMODE_ATOP, HALF, BG, BlendPixelOp(BLENDOP_ATOP, HALF, BG, 255)},
        {BLENDMODE_IN, HALF, 0x80808080, BlendPixelOp(BLENDOP_IN, HALF, 0x80808080, 255)},
        {BLENDMODE_MULTIPLY, 0x00000000, BG, 0x00000000},
        {BLENDMODE_MULTIPLY, 0xFF808080, BG, BlendPixelOp(BLENDOP_MULTIPLY, 0xFF808080, BG, 255)},
    };
    for (const fillcase& Case : aCases) {
        // 40 columns: long enough for the vector rows
        gfxdc_sw Dc(40, 2);
        FillSurface(Dc, Case.cDst);
        Dc.SetFillColor(Case.cFill, Case.uMode);
        Dc.FillRect({0, 0, 40, 2});
        EXPECT_TRUE(SurfaceMatches(Dc, std::vector<argb>(80, Case.cWant), std::to_string(Case.uMode)))
            << "mode " << Case.uMode;
    }
}

TEST(gfxdraw, GlyphMaskCoverageLevels)
{
    // One row: coverage 0, 1, 2, 3, 4 then the unused nibbles.
    const uint32_t auMask[2] = {0x00043210u, 0x00000004u};
    struct glyphcase {
        uint32_t uMode;
        argb cFore;
        argb acWant[5];
    };
    const argb cDst = BG;
    // Coverage runs from 0 to 4 in quarters, so 1, 2 and 3 become alpha 64, 128 and 192. Copy
    // ignores coverage and stores the colour even where it is 0. Multiply at coverage 0 is
    // expected to clear the pixel, not to leave it.
    const glyphcase aCases[] = {
        {BLENDMODE_OVER,
         0xFFFFFFFF,
         {BG, BlendPixelOp(BLENDOP_OVER_ALPHA, 0xFFFFFFFF, BG, 64),
          BlendPixelOp(BLENDOP_OVER_ALPHA, 0xFFFFFFFF, BG, 128), BlendPixelOp(BLENDOP_OVER_ALPHA, 0xFFFFFFFF, BG, 192),
          0xFFFFFFFF}},
        {BLENDMODE_COPY, 0x11223344, {0x11223344, 0x11223344, 0x11223344, 0x11223344, 0x11223344}},
        {BLENDMODE_MULTIPLY,
         0xFFFFFFFF,
         {0x00000000, BlendPixelOp(BLENDOP_MULTIPLY_ALPHA, 0xFFFFFFFF, BG, 64),
          BlendPixelOp(BLENDOP_MULTIPLY_ALPHA, 0xFFFFFFFF, BG, 128),
          BlendPixelOp(BLENDOP_MULTIPLY_ALPHA, 0xFFFFFFFF, BG, 192), BG}},
    };
    for (const glyphcase& Case : aCases) {
        gfxdc_sw Dc(7, 1);
        FillSurface(Dc, cDst);
        Dc.SetForeColor(Case.cFore, Case.uMode);
        // Mask pixels are nibbles, lowest first, so pixel 3 of 0x00043210 is 3. Drawing five of
        // them at x = 1 leaves columns 0 and 6 as untouched borders.
        Dc.DrawGlyphMask(auMask, 2, rect{0, 0, 5, 1}, 1, 0);
        std::vector<argb> vWant(7, cDst);
        for (int i = 0; i < 5; ++i)
            vWant[static_cast<size_t>(1 + i)] = Case.acWant[i];
        EXPECT_TRUE(SurfaceMatches(Dc, vWant, std::to_string(Case.uMode))) << "mode " << Case.uMode;
    }
    // Half coverage of opaque white over black is the half grey.
    gfxdc_sw Dc(1, 1);
    Dc.SetPixel(0, 0, 0xFF000000);
    const uint32_t uHalf = 2;
    // No fore colour is set here, so this also relies on a new surface starting with opaque white.
    Dc.DrawGlyphMask(&uHalf, 1, rect{0, 0, 1, 1}, 0, 0);
    EXPECT_EQ(Dc.GetPixel(0, 0), 0xFF808080u);
}

TEST(gfxdraw, GlyphMaskOffsetsAndClip)
{
    // Two rows of two words; the rectangle starts at mask pixel (6, 1) and
    // crosses the word boundary.
    const uint32_t auMask[4] = {0, 0, 0x44000000u, 0x00000044u};
    gfxdc_sw Dc(6, 3);
    FillSurface(Dc, BG);
    rect rClip{0, 0, 3, 3};
    Dc.SetClipRect(rClip);
    Dc.SetForeColor(INK, BLENDMODE_OVER);
    Dc.DrawGlyphMask(auMask, 2, rect{6, 1, 4, 1}, 0, 1);
    // mask pixels 6, 7, 8, 9 of row 1 are 4, 4, 4, 4; the clip keeps 3
    std::vector<argb> vWant(18, BG);
    vWant[6] = vWant[7] = vWant[8] = INK;
    EXPECT_TRUE(SurfaceMatches(Dc, vWant));
    // A rectangle past the end of the mask rows reads nothing beyond them.
    Dc.DrawGlyphMask(auMask, 2, rect{14, 0, 50, 2}, 0, 0);
    Dc.DrawGlyphMask(auMask, 2, rect{-1, 0, 4, 2}, 0, 0);
}

TEST(gfxdraw, BitMaskStoresForeground)
{
    // One bit per pixel, lowest bit first: 5 lights pixels 0 and 2 of row 0, and the second word
    // lights only pixel 31 of row 1. Clear bits leave the background as it was.
    const uint32_t auBits[2] = {0x00000005u, 0x80000000u};
    gfxdc_sw Dc(4, 2);
    FillSurface(Dc, BG);
    Dc.SetForeColorDefault(HALF); // stored, not blended
    Dc.DrawBitMask(auBits, 1, rect{0, 0, 4, 2}, 0, 0);
    std::vector<argb> vWant(8, BG);
    vWant[0] = vWant[2] = HALF;
    EXPECT_TRUE(SurfaceMatches(Dc, vWant));
    FillSurface(Dc, BG);
    Dc.DrawBitMask(auBits, 1, rect{31, 1, 1, 1}, 2, 1);
    std::vector<argb> vWant2(8, BG);
    // Mask pixel (31, 1) is drawn at (2, 1), which is index 1 * 4 + 2 = 6.
    vWant2[6] = HALF;
    EXPECT_TRUE(SurfaceMatches(Dc, vWant2, "_offset"));
}

TEST(gfxdraw, LoadRGBAPremultipliesWithTruncation)
{
    const uint8_t abyRGBA[] = {255, 255, 255, 128, 200, 100, 50, 200, 9, 9, 9, 0, 1, 2, 3, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    gfxdc_sw Dc(2, 3);
    FillSurface(Dc, BG);
    // Three pixels per row at 12 bytes a row, of which the surface takes two. The source has two
    // rows, so the third surface row keeps its background.
    Dc.LoadRGBA(abyRGBA, 3, 2, 12); // wider than the surface: cut
    // 200 * 200 / 255 = 156.86: truncated, where the rounded product gives 157
    const std::vector<argb> vWant = {0x80808080, 0xC89C4E27, 0xFF010203, 0x00000000, BG, BG};
    EXPECT_TRUE(SurfaceMatches(Dc, vWant));
}

TEST(gfxdraw, DebugFillColoursEachClipRectangle)
{
    gfxdc_sw Dc(4, 2);
    FillSurface(Dc, BG);
    rectrgn Rgn;
    Rgn.AddRect({0, 0, 2, 2});
    Rgn.AddRect({3, 0, 1, 2});
    Dc.SetClipRegion(Rgn);
    Dc.SetOrigin(1, 0);
    rect r{-1, 0, 10, 10};
    Dc.DebugFillRect(r);
    // The x of -1 plus the origin of 1 is written back as 0.
    EXPECT_EQ(r.x, 0);
    const argb cA = Dc.GetPixel(0, 0), cB = Dc.GetPixel(3, 0);
    EXPECT_EQ(cA >> 24, 0xFFu);
    EXPECT_EQ(cB >> 24, 0xFFu);
    EXPECT_NE(cA, cB);
    EXPECT_EQ(Dc.GetPixel(1, 1), cA);
    // Column 2 lies between the two clip rectangles and must stay unpainted.
    EXPECT_EQ(Dc.GetPixel(2, 0), BG);
}

TEST(gfxdraw, ScrambleGivesOpaqueChangingPixels)
{
    gfxdc_sw Dc(8, 4);
    FillSurface(Dc, 0);
    Dc.Scramble();
    const std::vector<argb> vFirst = SurfacePixels(Dc);
    std::set<argb> Distinct(vFirst.begin(), vFirst.end());
    EXPECT_GT(Distinct.size(), 16u);
    for (argb c : vFirst)
        EXPECT_EQ(c >> 24, 0xFFu);
    // Both calls start from the same cleared surface, so a different second picture cannot come
    // from the pixels left by the first.
    FillSurface(Dc, 0);
    Dc.Scramble();
    EXPECT_NE(SurfacePixels(Dc), vFirst) << "the register keeps its state";
}
