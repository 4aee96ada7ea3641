/*
 * Draws images between small software surfaces and compares the result with a picture worked out
 * separately: from a hand-written table, from coordinate formulas or from the plain row sampler.
 * Orientation, blend mode and the stretch flag are combined into one operation word. A typical
 * test fills the destination with BG first, so pixels that should have stayed untouched can be
 * told from drawn ones. Clip and origin are state of the surface and must be set before the draw
 * call. Translucent sources are used where blending a pixel twice would otherwise go unnoticed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "gfx/gfxdc_sw.h"
#include "surfacepng.h"

namespace {

// Has red and green, which the source pixels below lack, so an untouched pixel cannot pass for a
// copied one.
constexpr argb BG = 0xFF204060;

// A 3 x 2 source of distinct pixels: a b c / d e f.
enum : argb { PA = 0xFF0000A0, PB = 0xFF0000B0, PC = 0xFF0000C0, PD = 0xFF0000D0, PE = 0xFF0000E0, PF = 0xFF0000F0 };

gfxdc_sw MakeSource()
{
    gfxdc_sw Src(3, 2);
    const argb ac[6] = {PA, PB, PC, PD, PE, PF};
    for (int32_t i = 0; i < 6; ++i)
        Src.SetPixel(i % 3, i / 3, ac[i]);
    return Src;
}

// acOut is packed by iW, not by the surface's width. StretchedOrientationsAgreeWithTurnThenStretch
// also takes iW == 2 as the sign of a quarter turn.
struct orientcase {
    blitop uOrient;
    int32_t iW, iH; // destination size
    argb acOut[6];  // destination rows
};

// In the clockwise turn, each source column read upwards becomes a destination row: a above d
// gives the row d a. The other quarter turn reads columns downwards, starting from the right one:
// c f.
const orientcase s_aOrient[] = {
    {GFXUPRIGHT, 3, 2, {PA, PB, PC, PD, PE, PF}}, {GFXROTCW, 2, 3, {PD, PA, PE, PB, PF, PC}},
    {GFXROT180, 3, 2, {PF, PE, PD, PC, PB, PA}},  {GFXROTCCW, 2, 3, {PC, PF, PB, PE, PA, PD}},
    {GFXMIRRORX, 3, 2, {PC, PB, PA, PF, PE, PD}}, {GFXMIRRORY, 3, 2, {PD, PE, PF, PA, PB, PC}},
};

// Destination 6 x 5, blit placed at (1, 1).
constexpr int32_t DW = 6, DH = 5;

// Builds the expected surface with the blit at (1, 1). The clip is tested in surface coordinates,
// and each pixel is mixed exactly once however many clip rectangles there are; a null pClip means
// no clip.
std::vector<argb> Placed(const orientcase& Case, argb (*pfnMix)(argb, argb), const rectrgn* pClip)
{
    std::vector<argb> v(DW * DH, BG);
    for (int32_t v2 = 0; v2 < Case.iH; ++v2)
        for (int32_t u = 0; u < Case.iW; ++u) {
            if (pClip && !pClip->ContainsPoint(1 + u, 1 + v2))
                continue;
            argb& c = v[static_cast<size_t>((1 + v2) * DW + 1 + u)];
            c = pfnMix(Case.acOut[v2 * Case.iW + u], c);
        }
    return v;
}

argb Replace(argb s, argb)
{
    return s;
}
// Halving blue keeps the colour premultiplied under alpha 0x80: PF's 0xF0 becomes 0x78. The six
// results stay distinct.
argb Translucent(argb s)
{
    return (s & 0x000000FF) >> 1 | 0x80000000u;
}
argb OverTranslucent(argb s, argb d)
{
    return BlendPixelOp(BLENDOP_OVER, Translucent(s), d, 255);
}

} // namespace

TEST(gfxblit, SixOrientations)
{
    const gfxdc_sw Src = MakeSource();
    for (const orientcase& Case : s_aOrient) {
        gfxdc_sw Dst(DW, DH);
        FillSurface(Dst, BG);
        // D's size is ignored without stretching: it takes S's.
        Dst.DrawImageTransformed(Case.uOrient | BLENDMODE_COPY, Src, rect{0, 0, 3, 2}, rect{1, 1, 99, 99}, 255);
        EXPECT_TRUE(SurfaceMatches(Dst, Placed(Case, Replace, nullptr), std::to_string(Case.uOrient)))
            << "orientation " << Case.uOrient;
    }
}

TEST(gfxblit, OrientationsThroughTwoClipRectanglesBlendOnce)
{
    // The translucent source shows a pixel blended twice at once.
    gfxdc_sw Src(3, 2);
    const argb ac[6] = {PA, PB, PC, PD, PE, PF};
    for (int32_t i = 0; i < 6; ++i)
        Src.SetPixel(i % 3, i / 3, Translucent(ac[i]));
    rectrgn Clip;
    // The two rectangles leave out columns 3 to 5 of rows 0 and 1. A 3 x 2 result at (1, 1) loses
    // its top right pixel and is drawn partly through each rectangle; the 2 x 3 results fit into
    // the first one.
    Clip.AddRect({0, 0, 3, 5});
    Clip.AddRect({3, 2, 3, 3});
    for (const orientcase& Case : s_aOrient) {
        gfxdc_sw Dst(DW, DH);
        FillSurface(Dst, BG);
        Dst.SetClipRegion(Clip);
        // Origin (2, 1) plus the target (-1, 0) used below gives (1, 1), where Placed puts the
        // blit.
        Dst.SetOrigin(2, 1);
        Src.SetOrigin(0, 0);
        Dst.DrawImageTransformed(Case.uOrient | BLENDMODE_OVER, Src, rect{0, 0, 3, 2}, rect{-1, 0, 0, 0}, 255);
        EXPECT_TRUE(SurfaceMatches(Dst, Placed(Case, OverTranslucent, &Clip), std::to_string(Case.uOrient)))
            << "orientation " << Case.uOrient;
    }
}

// The smallest clockwise turn: the left pixel ends up on top.
TEST(gfxblit, QuarterTurnOfTwoPixels)
{
    gfxdc_sw Src(2, 1);
    Src.SetPixel(0, 0, PA);
    Src.SetPixel(1, 0, PB);
    gfxdc_sw Dst(1, 2);
    Dst.DrawImageTransformed(GFXROTCW, Src, rect{0, 0, 2, 1}, rect{0, 0, 1, 2}, 255);
    EXPECT_TRUE(SurfaceMatches(Dst, {PA, PB}));
}

TEST(gfxblit, ModesAndAlpha)
{
    const argb cSrc = 0x80402010, cDst = 0xFF102030;
    struct modecase {
        uint32_t uMode, uAlpha;
        argb cWant;
    };
    // Copy ignores alpha even at 0, alphas above 255 count as 255, and BLENDMODE_IN with a partial
    // alpha is expected to act as BLENDOP_ATOP_ALPHA.
    const modecase aCases[] = {
        {BLENDMODE_COPY, 0, cSrc},
        {BLENDMODE_COPY, 100, cSrc},
        {BLENDMODE_OVER, 0, cDst},
        {BLENDMODE_OVER, 255, BlendPixelOp(BLENDOP_OVER, cSrc, cDst, 255)},
        {BLENDMODE_OVER, 100, BlendPixelOp(BLENDOP_OVER_ALPHA, cSrc, cDst, 100)},
        {BLENDMODE_OVER, 0xFFFFFFFF, BlendPixelOp(BLENDOP_OVER, cSrc, cDst, 255)},
        {BLENDMODE_IN, 255, BlendPixelOp(BLENDOP_IN, cSrc, cDst, 255)},
        {BLENDMODE_IN, 100, BlendPixelOp(BLENDOP_ATOP_ALPHA, cSrc, cDst, 100)},
        {BLENDMODE_MULTIPLY, 100, BlendPixelOp(BLENDOP_MULTIPLY_ALPHA, cSrc, cDst, 100)},
        {BLENDMODE_NONE_6, 255, cDst},
        {BLENDMODE_NONE_7, 100, cDst},
    };
    // Each mode goes through the straight, the stretched and the turned path. Stretching to the
    // same size samples exactly on source pixels, so the result must not differ from the straight
    // blit.
    for (const modecase& Case : aCases)
        for (blitop uExtra : {blitop(0), GFXSTRETCH, GFXROTCCW}) {
            gfxdc_sw Src(20, 2), Dst(20, 2);
            FillSurface(Src, cSrc);
            FillSurface(Dst, cDst);
            Dst.DrawImageTransformed(Case.uMode | uExtra, Src, rect{0, 0, 20, 2},
                                     uExtra == GFXROTCCW ? rect{0, 0, 2, 20} : rect{0, 0, 20, 2}, Case.uAlpha);
            std::vector<argb> vWant(40, Case.cWant);
            // Turned, the 20 x 2 source becomes 2 x 20, and the surface is only 2 rows high. Just
            // the first two pixels of each row are covered.
            if (uExtra == GFXROTCCW)
                for (size_t u = 0; u < 40; ++u)
                    vWant[u] = u % 20 < 2 ? Case.cWant : cDst;
            EXPECT_TRUE(SurfaceMatches(Dst, vWant))
                << "mode " << Case.uMode << " alpha " << Case.uAlpha << " extra " << uExtra;
        }
}

TEST(gfxblit, StretchTwoByTwoToThreeByThree)
{
    gfxdc_sw Src(2, 2);
    Src.SetPixel(0, 0, 0xFF000000);
    Src.SetPixel(1, 0, 0xFFFFFFFF);
    Src.SetPixel(0, 1, 0xFFFFFFFF);
    Src.SetPixel(1, 1, 0xFF000000);
    // The scale is (2 - 1) / (3 - 1), so the middle samples lie halfway. The centre blends its
    // neighbours' 127 and 128: mul(128, 127) + mul(127, 128) = 64 + 64 = 128, or 0x80.
    gfxdc_sw Dst(3, 3);
    Dst.DrawImageTransformed(GFXSTRETCH, Src, rect{0, 0, 2, 2}, rect{0, 0, 3, 3}, 255);
    // Weights 127 and 128 between neighbours: mul(127, 255) = 127.
    EXPECT_TRUE(SurfaceMatches(Dst, {0xFF000000, 0xFF7F7F7F, 0xFFFFFFFF, 0xFF7F7F7F, 0xFF808080, 0xFF808080, 0xFFFFFFFF,
                                     0xFF808080, 0xFF000000}));
}

TEST(gfxblit, StretchEndsExactlyOnLastSourcePixel)
{
    // Every pair of sizes from 2 to 50, growing and shrinking: the first and
    // last destination pixels are the first and last source pixels.
    for (int32_t iSrcW = 2; iSrcW <= 50; ++iSrcW) {
        // Only the last source pixel is white. If the scale were rounded down, the final sample
        // would fall just short of it and mix in its dark neighbour.
        gfxdc_sw Src(iSrcW, 1);
        for (int32_t x = 0; x < iSrcW; ++x)
            Src.SetPixel(x, 0, x == iSrcW - 1 ? 0xFFFFFFFF : 0xFF000000 | static_cast<argb>(x));
        // Sizes start at 2 because a single destination pixel cannot show both ends;
        // StretchOntoOneRowSamplesFirstRow covers size 1.
        for (int32_t iDstW = 2; iDstW <= 50; ++iDstW) {
            gfxdc_sw Dst(iDstW, 1);
            FillSurface(Dst, BG);
            Dst.DrawImageTransformed(GFXSTRETCH, Src, rect{0, 0, iSrcW, 1}, rect{0, 0, iDstW, 1}, 255);
            ASSERT_EQ(Dst.GetPixel(0, 0), 0xFF000000u) << iSrcW << " to " << iDstW;
            ASSERT_EQ(Dst.GetPixel(iDstW - 1, 0), 0xFFFFFFFFu) << iSrcW << " to " << iDstW;
        }
    }
}

TEST(gfxblit, StretchMidpointsAndEvenRatios)
{
    // 3 -> 5 samples at 0, 0.5, 1, 1.5, 2; 5 -> 3 at 0, 2, 4.
    gfxdc_sw Src(5, 1);
    const argb ac[5] = {0xFF000000, 0xFF0A0A0A, 0xFF646464, 0xFFC8C8C8, 0xFFFFFFFF};
    for (int32_t x = 0; x < 5; ++x)
        Src.SetPixel(x, 0, ac[x]);
    // Reducing picks samples and does not average: pixels 1 and 3 leave no trace in the result.
    gfxdc_sw Down(3, 1);
    Down.DrawImageTransformed(GFXSTRETCH, Src, rect{0, 0, 5, 1}, rect{0, 0, 3, 1}, 255);
    EXPECT_TRUE(SurfaceMatches(Down, {ac[0], ac[2], ac[4]}));
    gfxdc_sw Up(5, 1);
    Up.DrawImageTransformed(GFXSTRETCH, Src, rect{0, 0, 3, 1}, rect{0, 0, 5, 1}, 255);
    // between 0x00 and 0x0A at 127/255: mul(127, 10) = 5; 0x0A..0x64: 5 + 50 = 55 (mul(128,10)=5)
    EXPECT_TRUE(SurfaceMatches(Up, {ac[0], 0xFF050505, ac[1], 0xFF373737, ac[2]}));
}

// With one destination row, the divisor of the scale, size minus one, would be 0, so this needs a
// rule of its own: row 0 is taken. The other rows are white, so any share of them would show.
TEST(gfxblit, StretchOntoOneRowSamplesFirstRow)
{
    gfxdc_sw Src(2, 3);
    FillSurface(Src, 0xFFFFFFFF);
    Src.SetPixel(0, 0, PA);
    Src.SetPixel(1, 0, PB);
    gfxdc_sw Dst(2, 1);
    Dst.DrawImageTransformed(GFXSTRETCH, Src, rect{0, 0, 2, 3}, rect{0, 0, 2, 1}, 255);
    EXPECT_TRUE(SurfaceMatches(Dst, {PA, PB}));
}

TEST(gfxblit, StretchOfEmptySourceAndNegativeSizes)
{
    gfxdc_sw Src(2, 2);
    FillSurface(Src, 0xFFFFFFFF);
    struct emptycase {
        uint32_t uMode;
        rect rSrc;
        argb cWant;
    };
    // An empty source rectangle counts as the zero colour: copy and multiply clear the target, and
    // over leaves it. A negative size is different: nothing is drawn, even in copy mode.
    const emptycase aCases[] = {
        {BLENDMODE_COPY, {0, 0, 0, 2}, 0x00000000}, {BLENDMODE_COPY, {1, 1, 2, 0}, 0x00000000},
        {BLENDMODE_OVER, {0, 0, 0, 0}, BG},         {BLENDMODE_MULTIPLY, {0, 0, 0, 0}, 0x00000000},
        {BLENDMODE_COPY, {0, 0, -1, 2}, BG},        {BLENDMODE_COPY, {0, 0, 2, -2}, BG},
    };
    for (const emptycase& Case : aCases) {
        gfxdc_sw Dst(4, 3);
        FillSurface(Dst, BG);
        Dst.DrawImageTransformed(GFXSTRETCH | Case.uMode, Src, Case.rSrc, rect{1, 1, 2, 2}, 255);
        std::vector<argb> vWant(12, BG);
        for (int32_t y = 1; y < 3; ++y)
            for (int32_t x = 1; x < 3; ++x)
                vWant[static_cast<size_t>(y * 4 + x)] = Case.cWant;
        EXPECT_TRUE(SurfaceMatches(Dst, vWant)) << Case.rSrc.w << "x" << Case.rSrc.h;
    }
    gfxdc_sw Dst(4, 3);
    FillSurface(Dst, BG);
    // Without stretching, a negative source width draws nothing either.
    Dst.DrawImageTransformed(GFXMOV, Src, rect{0, 0, -2, 2}, rect{0, 0, 2, 2}, 255);
    EXPECT_TRUE(SurfaceMatches(Dst, std::vector<argb>(12, BG), "_unstretched"));
}

TEST(gfxblit, SourceBeyondItsBoundsIsCutWithDestination)
{
    const gfxdc_sw Src = MakeSource();
    {
        gfxdc_sw Dst(6, 5);
        FillSurface(Dst, BG);
        Dst.DrawImageTransformed(GFXMOV, Src, rect{-1, -1, 5, 4}, rect{1, 1, 0, 0}, 255);
        std::vector<argb> vWant(30, BG);
        const argb ac[6] = {PA, PB, PC, PD, PE, PF};
        // The source rectangle starts one pixel before the image on both axes. Source pixel (0, 0)
        // therefore lands at (2, 2), not at the target corner (1, 1); cutting must not shift the
        // rest.
        for (int32_t i = 0; i < 6; ++i)
            vWant[static_cast<size_t>((2 + i / 3) * 6 + 2 + i % 3)] = ac[i];
        EXPECT_TRUE(SurfaceMatches(Dst, vWant, "_upright"));
    }
    {
        // A quarter turn: the missing source column would be D's bottom row.
        gfxdc_sw Dst(2, 3);
        FillSurface(Dst, BG);
        // Source columns 1 to 3 are asked for and column 3 does not exist. Columns 1 and 2 become
        // the first two rows, and the last row keeps BG.
        Dst.DrawImageTransformed(GFXROTCW, Src, rect{1, 0, 3, 2}, rect{0, 0, 0, 0}, 255);
        EXPECT_TRUE(SurfaceMatches(Dst, {PE, PB, PF, PC, BG, BG}, "_turned"));
    }
    {
        // Stretched: nothing outside either surface is touched.
        gfxdc_sw Dst(8, 8);
        FillSurface(Dst, BG);
        // Only the area outside the 4 x 4 target is compared; the pixels inside are left open.
        Dst.DrawImageTransformed(GFXSTRETCH | GFXROTCCW, Src, rect{-3, -2, 9, 6}, rect{2, 2, 4, 4}, 255);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                const bool bOutside = x < 2 || y < 2 || x >= 6 || y >= 6;
                ASSERT_TRUE(!bOutside || Dst.GetPixel(x, y) == BG) << x << "," << y;
            }
        // This source rectangle misses the image entirely; the call merely has to return.
        Dst.DrawImageTransformed(GFXSTRETCH, Src, rect{100, 100, 5, 5}, rect{0, 0, 8, 8}, 255);
    }
}

TEST(gfxblit, BlitCopyOverAndOrigins)
{
    gfxdc_sw Src(2, 1);
    Src.SetPixel(0, 0, 0x80000080);
    Src.SetPixel(1, 0, 0xFF00FF00);
    Src.SetOrigin(1, 0); // source rectangles move by the source's origin
    gfxdc_sw Dst(4, 1);
    FillSurface(Dst, BG);
    // The target x of 0 becomes column 1 and, for the over blit, 1 becomes column 2. The source's
    // x of -1 becomes 0 through the source's own origin.
    Dst.SetOrigin(1, 0);
    Dst.BlitCopy(GFXMOV, Src, rect{-1, 0, 2, 1}, 0, 0);
    EXPECT_TRUE(SurfaceMatches(Dst, {BG, 0x80000080, 0xFF00FF00, BG}, "_copy"));
    FillSurface(Dst, BG);
    Dst.BlitOver(Src, rect{-1, 0, 2, 1}, 1, 0);
    EXPECT_TRUE(SurfaceMatches(Dst, {BG, BG, BlendPixelOp(BLENDOP_OVER, 0x80000080, BG, 255), 0xFF00FF00}, "_over"));
}

TEST(gfxblit, DissolveShowsARegularShare)
{
    gfxdc_sw Src(8, 8);
    FillSurface(Src, 0xFFFFFFFF);
    Src.SetPixel(1, 1, 0); // the zero colour is never copied
    struct dissolvecase {
        float fAlpha;
        int iShown;
    };
    // 0.5: odd columns and rows (counted from 1) stay hidden: 4 x 4 less the
    // zero pixel at column and row 2; 0.75: those whose lowest set bit is
    // bit 1 (2 and 6) stay hidden: 6 x 6.
    const dissolvecase aCases[] = {{0.5f, 15}, {0.75f, 36}, {0.0f, 0}, {-1.0f, 0}, {1.0f, 63}};
    // Column and row must both pass, so the share shown is the square of the alpha: 0.5 shows 4 x
    // 4 of 64 pixels, a quarter. Alpha 1 gives 63 because of the zero pixel, and negative alphas
    // act as 0.
    for (const dissolvecase& Case : aCases) {
        gfxdc_sw Dst(8, 8);
        FillSurface(Dst, BG);
        Dst.BlitDissolve(Src, rect{0, 0, 8, 8}, 0, 0, Case.fAlpha);
        int iShown = 0;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                iShown += Dst.GetPixel(x, y) == 0xFFFFFFFF;
        EXPECT_EQ(iShown, Case.iShown) << Case.fAlpha;
        if (Case.fAlpha == 0.5f) {
            EXPECT_EQ(Dst.GetPixel(1, 3), 0xFFFFFFFFu);
            EXPECT_EQ(Dst.GetPixel(0, 3), BG);
        }
    }
}

TEST(gfxblitDeath, InvalidOrientationAndBlitCopyOperation)
{
    const gfxdc_sw Src = MakeSource();
    gfxdc_sw Dst(4, 4);
    const rect r1{0, 0, 1, 1};
    // Each call runs in a child process that must exit with 255, so Dst here is unaffected. The
    // pattern leaves the logged line number open but fixes the file and the asserted text.
    const struct {
        std::function<void()> fnCall;
        const char* szLogged;
    } aCases[] = {
        {[&] { Dst.DrawImageTransformed(0xC0, Src, r1, r1, 255); }, "gfx/gfxblit:[0-9]+ Assertion failure 0\n"},
        {[&] { Dst.DrawImageTransformed(0xE0, Src, r1, r1, 255); }, "gfx/gfxblit:[0-9]+ Assertion failure 0\n"},
        {[&] { Dst.BlitCopy(BLENDMODE_OVER, Src, r1, 0, 0); }, "gfx/gfxblit:[0-9]+ Assertion failure iOp==GFXMOV\n"},
    };
    for (const auto& c : aCases) {
        EXPECT_EXIT(c.fnCall(), ::testing::ExitedWithCode(255), c.szLogged);
    }
}

TEST(gfxblit, StretchedOrientationsAgreeWithTurnThenStretch)
{
    // 5 x 3 to 3 x 2 (swapped for quarter turns): every sample falls on a
    // source pixel, so turning first and stretching upright must agree.
    gfxdc_sw Src(5, 3);
    // Each pixel gets a number from y * 16 + x, at most 36. Multiplied by 0x010203 it reaches 108
    // in the lowest channel, so no channel carries into the next and all pixels differ.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            Src.SetPixel(x, y, 0xFF000000u | static_cast<argb>(y * 16 + x) * 0x010203u);
    for (const orientcase& Case : s_aOrient) {
        const bool bSwap = Case.iW == 2;
        gfxdc_sw Turned(bSwap ? 3 : 5, bSwap ? 5 : 3);
        Turned.DrawImageTransformed(Case.uOrient, Src, rect{0, 0, 5, 3}, rect{0, 0, 0, 0}, 255);
        gfxdc_sw Want(bSwap ? 2 : 3, bSwap ? 3 : 2), Got(bSwap ? 2 : 3, bSwap ? 3 : 2);
        const rect rD{0, 0, Want.GetWidth(), Want.GetHeight()};
        Want.DrawImageTransformed(GFXSTRETCH, Turned, Turned.GetBounds(), rD, 255);
        // Turns and stretches in one call, while Want needed two. The scales are 4 / 2 and 2 / 1,
        // both whole, so no blending hides a wrong position.
        Got.DrawImageTransformed(GFXSTRETCH | Case.uOrient, Src, rect{0, 0, 5, 3}, rD, 255);
        EXPECT_TRUE(SurfaceMatches(Got, SurfacePixels(Want), std::to_string(Case.uOrient)))
            << "orientation " << Case.uOrient;
    }
}

TEST(gfxblit, WideStretchesMatchPlainSamplerRowByRow)
{
    // Destinations wider than a band of columns sampled together, enlarged
    // and reduced, through a clip with odd edges: each pixel is the plain
    // row sampler's, row by row, where the clip lets it through.
    struct widecase {
        int32_t iSrcW, iSrcH, iDstW, iDstH;
        rect rClip;
    };
    const widecase CASES[] = {
        {700, 5, 1500, 7, {3, 1, 1400, 5}}, {3000, 9, 1100, 4, {0, 0, 1100, 4}}, {513, 3, 2100, 3, {1023, 0, 601, 3}},
        {1, 2, 1030, 3, {0, 0, 1030, 3}},   {1030, 4, 1029, 6, {5, 2, 1020, 3}},
    };
    uint32_t uState = 99;
    for (const widecase& tc : CASES) {
        SCOPED_TRACE(testing::Message() << tc.iSrcW << "x" << tc.iSrcH << " to " << tc.iDstW << "x" << tc.iDstH);
        gfxdc_sw Src(tc.iSrcW, tc.iSrcH);
        for (int32_t y = 0; y < tc.iSrcH; ++y)
            for (int32_t x = 0; x < tc.iSrcW; ++x) {
                // A fixed sequence that wraps in unsigned arithmetic. It fills alpha as well, so
                // that channel's sampling is tested too.
                uState = uState * 1664525u + 1013904223u;
                Src.SetPixel(x, y, uState);
            }
        gfxdc_sw Dst(tc.iDstW, tc.iDstH);
        FillSurface(Dst, BG);
        rectrgn Clip;
        Clip.AddRect(tc.rClip);
        Dst.SetClipRegion(Clip);
        Dst.DrawImageTransformed(GFXSTRETCH, Src, Src.GetBounds(), Dst.GetBounds(), 255);

        // Both counts are one less than the sizes, so that first and last pixels coincide. A
        // source one pixel wide gives 0 here, and every column samples column 0.
        const stretchaxis Xs{static_cast<uint64_t>(tc.iSrcW - 1), static_cast<uint64_t>(tc.iDstW - 1)};
        const stretchaxis Ys{static_cast<uint64_t>(tc.iSrcH - 1), static_cast<uint64_t>(tc.iDstH - 1)};
        std::vector<argb> vWant(static_cast<size_t>(tc.iDstW) * static_cast<size_t>(tc.iDstH), BG);
        for (int32_t y = 0; y < tc.iDstH; ++y) {
            int32_t iy;
            uint32_t ty;
            Ys.At(y, iy, ty);
            const argb* pRow = Src.GetPixels() + iy * Src.GetStride();
            // Works in bands because the index and weight arrays hold STRETCH_ROW_MAX columns.
            // Positions still count from the left edge of the destination, not of the band.
            for (int32_t x0 = 0; x0 < tc.iDstW; x0 += STRETCH_ROW_MAX) {
                const int32_t iCols = std::min(tc.iDstW - x0, STRETCH_ROW_MAX);
                int32_t aiIx[STRETCH_ROW_MAX];
                uint8_t abyTx[STRETCH_ROW_MAX];
                for (int32_t i = 0; i < iCols; ++i) {
                    uint32_t tx;
                    Xs.At(x0 + i, aiIx[i], tx);
                    abyTx[i] = static_cast<uint8_t>(tx);
                }
                argb acRow[STRETCH_ROW_MAX];
                // The second row is used only when ty is not 0. On the last source row ty is 0,
                // and pointing at the next row would leave the surface.
                const stretchrow Row{pRow,    ty ? pRow + Src.GetStride() : pRow, ty, aiIx, abyTx, nullptr, iCols,
                                     tc.iSrcW};
                StretchSamplesPlain(Row, acRow);
                for (int32_t i = 0; i < iCols; ++i)
                    if (Clip.ContainsPoint(x0 + i, y))
                        vWant[static_cast<size_t>(y * tc.iDstW + x0 + i)] = acRow[i];
            }
        }
        EXPECT_TRUE(SurfaceMatches(Dst, vWant, "_wide" + std::to_string(tc.iDstW)));
    }
}

TEST(gfxblit, StretchThroughSplitClipMatchesWhole)
{
    // 300 -> 700 columns (more than one chunk of sampled columns), 3 -> 5
    // rows; a clip of two rectangles with an odd split gives the same
    // pixels where it lets them through.
    gfxdc_sw Src(300, 3);
    // The largest value, 299 * 7919 + 2 * 104729 = 2577239, fits in 24 bits and leaves the alpha
    // alone.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 300; ++x)
            Src.SetPixel(x, y, 0xFF000000u | static_cast<argb>(x * 7919 + y * 104729));
    for (blitop uOrient : {GFXUPRIGHT, GFXROT180, GFXMIRRORX}) {
        gfxdc_sw Whole(700, 5), Split(700, 5);
        FillSurface(Whole, BG);
        FillSurface(Split, BG);
        // Columns 333 to 399 are hidden, and from column 400 on rows 0 and 4 as well. Sampling has
        // to restart at column 400 with the same position and weights as in an unbroken row.
        rectrgn Clip;
        Clip.AddRect({0, 0, 333, 5});
        Clip.AddRect({400, 1, 300, 3});
        Split.SetClipRegion(Clip);
        Whole.DrawImageTransformed(GFXSTRETCH | uOrient, Src, rect{0, 0, 300, 3}, rect{0, 0, 700, 5}, 255);
        Split.DrawImageTransformed(GFXSTRETCH | uOrient, Src, rect{0, 0, 300, 3}, rect{0, 0, 700, 5}, 255);
        // The unclipped result serves as the reference, so this test shows only that the clip does
        // not change the sampling, not that the sampling is right.
        std::vector<argb> vWant = SurfacePixels(Whole);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 700; ++x)
                if (!Clip.ContainsPoint(x, y))
                    vWant[static_cast<size_t>(y * 700 + x)] = BG;
        EXPECT_TRUE(SurfaceMatches(Split, vWant, std::to_string(uOrient))) << uOrient;
    }
}

TEST(gfxblit, LargeOrientationsFollowTheMappingTable)
{
    // Odd sizes leave partial blocks on every side; the destination pixel
    // (D.x + u, D.y + v) shows the source pixel the orientation table names.
    constexpr int32_t SW = 37, SH = 23;
    // Every pixel holds its own coordinates, y in the second byte and x in the lowest. A wrong
    // pixel in a failure thus tells where it was read from.
    gfxdc_sw Src(SW, SH);
    for (int32_t y = 0; y < SH; ++y)
        for (int32_t x = 0; x < SW; ++x)
            Src.SetPixel(x, y, 0x80000000u | static_cast<argb>(y << 8 | x));
    // The rectangles meet at row 20 without overlapping. Below it, the target's columns 2 to 4 are
    // hidden, so the second part starts inside the image.
    rectrgn Clip;
    Clip.AddRect({0, 0, 50, 20});
    Clip.AddRect({5, 20, 40, 30});
    // A copy, and a translucent over with alpha: every pixel blended once.
    for (uint32_t uMode : {BLENDMODE_COPY, BLENDMODE_OVER})
        for (blitop uOrient : {GFXUPRIGHT, GFXROTCW, GFXROT180, GFXROTCCW, GFXMIRRORX, GFXMIRRORY}) {
            const bool bSwap = uOrient == GFXROTCW || uOrient == GFXROTCCW;
            const int32_t iDW = bSwap ? SH : SW, iDH = bSwap ? SW : SH;
            gfxdc_sw Dst(50, 50);
            FillSurface(Dst, BG);
            Dst.SetClipRegion(Clip);
            const uint32_t uAlpha = uMode == BLENDMODE_COPY ? 255 : 100;
            Dst.DrawImageTransformed(uOrient | uMode, Src, rect{0, 0, SW, SH}, rect{2, 3, 0, 0}, uAlpha);
            std::vector<argb> vWant(50 * 50, BG);
            for (int32_t v = 0; v < iDH; ++v)
                for (int32_t u = 0; u < iDW; ++u) {
                    // Upright is the identity. For the clockwise turn iDW is the source height 23,
                    // so destination (0, 0) shows source (0, 22), the bottom left; the other
                    // quarter turn shows (36, 0), the top right.
                    int32_t sx = u, sy = v;
                    switch (uOrient) {
                    case GFXROTCW:
                        sx = v;
                        sy = iDW - 1 - u;
                        break;
                    case GFXROT180:
                        sx = iDW - 1 - u;
                        sy = iDH - 1 - v;
                        break;
                    case GFXROTCCW:
                        sx = iDH - 1 - v;
                        sy = u;
                        break;
                    case GFXMIRRORX: sx = iDW - 1 - u; break;
                    case GFXMIRRORY: sy = iDH - 1 - v; break;
                    default: break;
                    }
                    argb& c = vWant[static_cast<size_t>((3 + v) * 50 + 2 + u)];
                    if (Clip.ContainsPoint(2 + u, 3 + v))
                        c = uMode == BLENDMODE_COPY ? Src.GetPixel(sx, sy)
                                                    : BlendPixelOp(BLENDOP_OVER_ALPHA, Src.GetPixel(sx, sy), c, uAlpha);
                }
            EXPECT_TRUE(SurfaceMatches(Dst, vWant, std::to_string(uMode) + "_" + std::to_string(uOrient)))
                << "mode " << uMode << " orientation " << uOrient;
        }
}

TEST(gfxblit, StretchOntoHugeDestinationSamplesItsStart)
{
    // D reaches past 2^31: the scale is tiny, every visible pixel samples the
    // source's first column, and no edge arithmetic may overflow.
    gfxdc_sw Src(4, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            Src.SetPixel(x, y, 0xFF000000u | static_cast<argb>(y << 8 | x));
    // Starting at -3, the visible pixels are at most 10 steps into D, and 10 * 3 / (2^31 - 2)
    // rounds to weight 0. Starting at 5, the right edge no longer fits in 32 bits.
    for (int32_t iX : {-3, 5}) {
        gfxdc_sw Dst(8, 4);
        FillSurface(Dst, BG);
        Dst.DrawImageTransformed(GFXSTRETCH, Src, rect{0, 0, 4, 4}, rect{iX, 0, INT32_MAX, 4}, 255);
        std::vector<argb> vWant(32, BG);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = iX < 0 ? 0 : iX; x < 8; ++x)
                vWant[static_cast<size_t>(y * 8 + x)] = Src.GetPixel(0, y);
        EXPECT_TRUE(SurfaceMatches(Dst, vWant, std::to_string(iX)));
        // The bottom edge is INT32_MIN + 2 + INT32_MAX = 1, so just row 0 is visible, and the half
        // turn counts from D's far corner. The pixels are not compared; the call exercises the
        // edge arithmetic.
        Dst.DrawImageTransformed(GFXSTRETCH | GFXROT180, Src, rect{0, 0, 4, 4},
                                 rect{iX, INT32_MIN + 2, INT32_MAX, INT32_MAX}, 255);
    }
}

TEST(gfxblit, UprightCopyScrollsWithinItsOwnSurface)
{
    // One surface as source and destination, shifted by a row or a column
    // either way: every pixel moves, none is read after it was overwritten.
    struct scrollcase {
        int32_t iDx, iDy;
    };
    const scrollcase aCases[] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {2, 3}, {-3, -2}};
    constexpr int32_t W = 40, H = 6;
    for (const scrollcase& Case : aCases) {
        gfxdc_sw Dc(W, H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                Dc.SetPixel(x, y, 0xFF000000u | static_cast<argb>(y << 8 | x));
        const std::vector<argb> vBefore = SurfacePixels(Dc);
        // The part that stays on the surface after the shift. For (-3, -2) it starts at (3, 2),
        // measures 37 x 4 and moves to (0, 0); for (2, 3) it starts at (0, 0) and measures 38 x 3.
        const rect rSrc{Case.iDx < 0 ? -Case.iDx : 0, Case.iDy < 0 ? -Case.iDy : 0,
                        W - (Case.iDx < 0 ? -Case.iDx : Case.iDx), H - (Case.iDy < 0 ? -Case.iDy : Case.iDy)};
        // The direction of copying matters: moving down by one row from the top would spread row 0
        // over the whole surface, and moving right has the same trap within a row.
        Dc.BlitCopy(GFXMOV, Dc, rSrc, rSrc.x + Case.iDx, rSrc.y + Case.iDy);
        // Starts from the old pixels because the strip uncovered by the shift keeps its contents.
        std::vector<argb> vWant = vBefore;
        for (int32_t y = 0; y < rSrc.h; ++y)
            for (int32_t x = 0; x < rSrc.w; ++x)
                vWant[static_cast<size_t>((rSrc.y + Case.iDy + y) * W + rSrc.x + Case.iDx + x)] =
                    vBefore[static_cast<size_t>((rSrc.y + y) * W + rSrc.x + x)];
        EXPECT_TRUE(SurfaceMatches(Dc, vWant, std::to_string(Case.iDx) + "_" + std::to_string(Case.iDy)))
            << Case.iDx << "," << Case.iDy;
    }
}
