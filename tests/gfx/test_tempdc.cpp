/*
 * Checks the lending of shared drawing surfaces and the blur. The fixture opens the graphics
 * engine for each of its tests, then releases the surfaces and closes the engine, in that order.
 * Surfaces are known by handles 0 and 1, which Acquire and TryAcquire write into their argument.
 * The blur tests draw on canvases of their own and read pixels back; the one for box widths is
 * plain arithmetic and needs no engine.
 */
#include <gtest/gtest.h>

#include "galsim.h"
#include "gfx/gfxblur.h"
#include "gfx/tempdc.h"

namespace {

class tempdctest : public ::testing::Test
{
protected:
    // A fatal failure here makes googletest skip the test body, so no test draws without an
    // engine.
    void SetUp() override { ASSERT_TRUE(GfxEngineOpen()); }
    void TearDown() override
    {
        // Releases every handle, whether the test still holds it or not, so a test may end with
        // surfaces in use.
        for (uint32_t h = 0; h < TEMPDC_CNT; ++h)
            tempdc::Release(h);
        GfxEngineClose();
    }
};

} // namespace

TEST_F(tempdctest, SurfacesAreLentInTurn)
{
    // 9 is no surface's handle, so a call that failed to write its argument would show.
    uint32_t hFirst = 9;
    uint32_t hSecond = 9;
    uint32_t hThird = 9;
    tempdc::Acquire(hFirst);
    tempdc::Acquire(hSecond);
    EXPECT_EQ(hFirst, 0u);
    EXPECT_EQ(hSecond, 1u);
    EXPECT_EQ(tempdc::Get(0).GetWidth(), 1024);
    EXPECT_EQ(tempdc::Get(1).GetHeight(), 768);
    EXPECT_NE(tempdc::Get(0).GetFlags() & GFXDC_VIDMEM, 0u);
    // Surface 1 is still lent, so the next Acquire can only return 0.
    tempdc::Release(0);
    tempdc::Acquire(hThird);
    EXPECT_EQ(hThird, 0u);
}

// What the last user left stays, but for the origin and the clip.
TEST_F(tempdctest, ASurfaceComesBackAsItWasLeft)
{
    uint32_t h = 0;
    tempdc::Acquire(h);
    // The reference is used again after the second Acquire, which lends the same surface since
    // nothing else is held.
    gfxdc& dc = tempdc::Get(h);
    dc.SetPixel(5, 6, 0xFF123456);
    dc.SetFillColor(0x80402010, BLENDMODE_MULTIPLY);
    dc.SetOrigin(30, 40);
    rect rSmall = {1, 1, 2, 2};
    dc.SetClipRect(rSmall);
    tempdc::Release(h);
    tempdc::Acquire(h);
    EXPECT_EQ(dc.GetPixel(5, 6), 0xFF123456u);
    EXPECT_EQ(dc.GetFillColor(), 0x80402010u);
    EXPECT_EQ(dc.GetFillOp(), uint32_t(BLENDOP_MULTIPLY));
    EXPECT_EQ(dc.GetOriginX(), 0);
    // The bounds of the clip show that the 2 x 2 rectangle set above has given way to the whole
    // surface.
    rect rClip;
    dc.GetClip().GetBounds(rClip);
    EXPECT_TRUE(rClip.x == 0 && rClip.y == 0 && rClip.w == 1024 && rClip.h == 768);
}

// The surfaces give their video memory back before the engine goes, and
// are sized again on the next use.
TEST_F(tempdctest, CanvasesGoBackBeforeTheEngine)
{
    uint32_t h = 0;
    tempdc::Acquire(h);
    tempdc::Release(h);
    // Counts nodes that were still allocated when the engine was destroyed. If closing leaves the
    // number unchanged, the surfaces had given theirs back earlier.
    uint32_t uFreedAtDestroy = galsim::NodesFreedAtDestroy();
    GfxEngineClose();
    EXPECT_EQ(galsim::NodesFreedAtDestroy(), uFreedAtDestroy);
    EXPECT_EQ(galsim::LiveNodes(), 0u);
    // Opened again for the Acquire below, and because TearDown closes the engine once more.
    ASSERT_TRUE(GfxEngineOpen());
    tempdc::Acquire(h);
    EXPECT_EQ(tempdc::Get(h).GetWidth(), 1024);
    EXPECT_EQ(tempdc::Get(h).GetShareCount(), 1u);
}

TEST_F(tempdctest, TryingAThirdTakesNothing)
{
    uint32_t h = 9;
    ASSERT_TRUE(tempdc::TryAcquire(h));
    ASSERT_TRUE(tempdc::TryAcquire(h));
    // Set back to 9 to show that a refused call leaves the handle alone.
    h = 9;
    EXPECT_FALSE(tempdc::TryAcquire(h));
    EXPECT_EQ(h, 9u);
    tempdc::Release(1);
    EXPECT_TRUE(tempdc::TryAcquire(h));
    EXPECT_EQ(h, 1u);
}

using tempdcDeathTest = tempdctest;

// The suite name ends in DeathTest, so googletest runs it ahead of the others. The block runs in a
// child process, so its two surfaces are not held in this one.
TEST_F(tempdcDeathTest, AThirdAtOnceIsAFault)
{
    EXPECT_DEATH(
        {
            uint32_t h = 0;
            tempdc::Acquire(h);
            tempdc::Acquire(h);
            tempdc::Acquire(h);
        },
        "0");
}

TEST(blur, BoxWidths)
{
    struct widthcase {
        float fSigma;
        uint32_t auWidth[3];
    };
    // For three passes the ideal width is sqrt(4 * sigma * sigma + 1). Sigma 2 gives sqrt(17) =
    // 4.12, between the odd widths 3 and 5, so two passes take 3 and one takes 5. Sigma 200 would
    // ask for about 400 and is held at 255.
    const widthcase CASES[] = {
        {1.0f, {1, 1, 3}},
        {2.0f, {3, 3, 5}},
        {5.0f, {9, 9, 11}}, // ideal 10.05: 9 and 11, two of the smaller
        {200.0f, {255, 255, 255}},
    };
    for (const widthcase& tc : CASES) {
        uint32_t auWidth[3];
        BlurBoxWidths(tc.fSigma, auWidth);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(auWidth[i], tc.auWidth[i]) << tc.fSigma << " pass " << i;
    }
}

TEST_F(tempdctest, BlurSpreadsAPixelEvenly)
{
    gfxdc dcSrc(15, 15);
    gfxdc dcDst(15, 15);
    for (gfxdc* pDc : {&dcSrc, &dcDst}) {
        // Copy mode writes the zeros themselves; blending a transparent colour would keep whatever
        // the canvas held.
        pDc->SetFillColor(0, BLENDMODE_COPY);
        rect r = pDc->GetBounds();
        pDc->FillRect(r);
    }
    dcSrc.SetPixel(7, 7, 0xFFFFFFFF);
    // Sigma 2 uses boxes of 3, 3 and 5, which reach 1 + 1 + 2 = 4 pixels, so the spot stays within
    // 3 to 11 and nothing is lost at the edges.
    GfxBlur(dcDst, dcSrc, 0, 0, rect{0, 0, 15, 15}, 2.0f);
    argb cCentre = dcDst.GetPixel(7, 7);
    EXPECT_GT(cCentre >> 24, dcDst.GetPixel(8, 7) >> 24);
    EXPECT_EQ(dcDst.GetPixel(6, 7), dcDst.GetPixel(8, 7));
    // Both lie two pixels from the centre, one up and one left, so the two directions must blur
    // alike.
    EXPECT_EQ(dcDst.GetPixel(7, 5), dcDst.GetPixel(5, 7));
    EXPECT_EQ(dcDst.GetPixel(0, 0), 0u);
    uint32_t uAlphaSum = 0;
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < 15; ++x) {
            argb c = dcDst.GetPixel(x, y);
            EXPECT_LE(c & 0xFF, c >> 24); // still premultiplied
            uAlphaSum += c >> 24;
        }
    // Blurring only spreads the 255 of the single pixel; the tolerance allows for rounding in each
    // pixel and pass.
    EXPECT_NEAR(double(uAlphaSum), 255.0, 20.0);
}

TEST_F(tempdctest, BlurOfNothingChangesNothing)
{
    gfxdc dcSrc(4, 4);
    gfxdc dcDst(4, 4);
    dcSrc.SetFillColor(0xFFFFFFFF, BLENDMODE_COPY);
    dcDst.SetFillColor(0xFF102030, BLENDMODE_COPY);
    rect r = {0, 0, 4, 4};
    dcSrc.FillRect(r);
    r = {0, 0, 4, 4};
    dcDst.FillRect(r);
    // A sigma of zero, an empty rectangle and a negative sigma must each leave the target as it
    // was.
    GfxBlur(dcDst, dcSrc, 0, 0, rect{0, 0, 4, 4}, 0.0f);
    GfxBlur(dcDst, dcSrc, 0, 0, rect{0, 0, 0, 4}, 3.0f);
    GfxBlur(dcDst, dcSrc, 0, 0, rect{0, 0, 4, 4}, -1.0f);
    EXPECT_EQ(dcDst.GetPixel(1, 1), 0xFF102030u);
    // A column one pixel wide is copied as it is.
    GfxBlur(dcDst, dcSrc, 2, 0, rect{0, 0, 1, 4}, 3.0f);
    EXPECT_EQ(dcDst.GetPixel(2, 3), 0xFFFFFFFFu);
    EXPECT_EQ(dcDst.GetPixel(1, 3), 0xFF102030u);
}
