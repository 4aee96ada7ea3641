/*
 * Checks the arrow images that are made on request for a style and kept in a shared cache under
 * set, index and style address. The tests fetch images with GetGeneratedImage, read their pixels,
 * and follow the cache through its entry list, its count and the number of generator runs. Some
 * images are drawn, others are derived from a base by turning, mirroring or sharing its canvas;
 * the last test calls that derivation directly, without the cache.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cmnctl/genimage.h"
#include "cmnctl/screenstyle.h"
#include "uirig.h"
#include "winman/simplecontrols.h"

using namespace cmnctl;

namespace {

class GeneratedImages : public uitest
{
protected:
    void SetUp() override
    {
        uitest::SetUp();
        // The cache outlives a test and several tests use styles on the stack. An entry left
        // behind could match a new style that happens to lie at the same address, so each test
        // starts with an empty cache.
        ClearGeneratedImages();
    }
};

// Styles are compared by address, as in the cache, not by content.
struct entrykey {
    uint32_t uIdx;
    const screenstyle* pStyle;
    bool operator==(const entrykey& o) const { return uIdx == o.uIdx && pStyle == o.pStyle; }
};

std::vector<entrykey> Entries()
{
    std::vector<entrykey> v;
    uint32_t uSet = 0, uIdx = 0;
    const screenstyle* pStyle = nullptr;
    // Walks the cache from 0 until an index has no entry, so the result keeps the cache's order.
    // The set is read but not kept.
    for (uint32_t u = 0; GetGeneratedImageEntry(u, uSet, uIdx, pStyle); ++u)
        v.push_back(entrykey{uIdx, pStyle});
    return v;
}

uint32_t Alpha(const gfxdc& dc, int32_t x, int32_t y)
{
    return dc.GetPixel(x, y) >> 24;
}

} // namespace

TEST_F(GeneratedImages, ArrowsHaveTheCellsSizeAndPointTheirWay)
{
    const screenstyle& style = g_AppScreenStyle;
    struct arrowcase {
        uint32_t uIdx;
        int32_t iW, iH;
        bool bAlongY;    // the triangle widens along y (up, down) or x (left, right)
        bool bTowardEnd; // widens toward the larger coordinate
    };
    // Indices 0 and 1 point up, 2 and 3 down, 4 and 6 left, 5 and 7 right. The sideways arrows
    // swap the 25 x 21 cell to 21 x 25.
    const arrowcase CASES[] = {
        {0, 25, 21, true, true},  {1, 25, 21, true, true},   {2, 25, 21, true, false}, {3, 25, 21, true, false},
        {4, 21, 25, false, true}, {5, 21, 25, false, false}, {6, 21, 25, false, true}, {7, 21, 25, false, false},
    };
    for (const arrowcase& c : CASES) {
        gfxdc* pImg = GetGeneratedImage(GENIMG_SET_ARROWS, c.uIdx, &style);
        ASSERT_NE(nullptr, pImg);
        EXPECT_EQ(c.iW, pImg->GetWidth()) << "index " << c.uIdx;
        EXPECT_EQ(c.iH, pImg->GetHeight()) << "index " << c.uIdx;
        // Black with coverage in alpha; the coverage grows from apex to base.
        uint32_t uFirst = 0, uLast = 0;
        // Lines run across the arrow's axis; both orientations give 21 lines of 25 pixels, and
        // vSums holds the coverage of each.
        int32_t iLines = c.bAlongY ? c.iH : c.iW;
        std::vector<uint32_t> vSums;
        for (int32_t i = 0; i < iLines; ++i) {
            uint32_t uSum = 0;
            int32_t iAcross = c.bAlongY ? c.iW : c.iH;
            for (int32_t j = 0; j < iAcross; ++j) {
                int32_t x = c.bAlongY ? j : i;
                int32_t y = c.bAlongY ? i : j;
                // Fully transparent pixels must have zero colour bytes as well.
                EXPECT_EQ(0u, pImg->GetPixel(x, y) & 0x00FFFFFFu);
                uSum += Alpha(*pImg, x, y);
            }
            vSums.push_back(uSum);
        }
        uFirst = c.bTowardEnd ? vSums.front() : vSums.back();
        uLast = c.bTowardEnd ? vSums.back() : vSums.front();
        // The factor of four asks for a clear taper; a filled rectangle would give equal sums.
        EXPECT_LT(uFirst * 4, uLast) << "index " << c.uIdx;
        // The base of the arrow is nearly opaque in its middle.
        int32_t iMid = (c.bAlongY ? c.iW : c.iH) / 2;
        int32_t iBaseLine = c.bTowardEnd ? iLines - 2 : 1;
        EXPECT_GE(Alpha(*pImg, c.bAlongY ? iMid : iBaseLine, c.bAlongY ? iBaseLine : iMid), 192u)
            << "index " << c.uIdx << "; " << SaveFailurePng(*pImg, std::to_string(c.uIdx));
    }
}

TEST_F(GeneratedImages, MirroredArrowsArePixelExactMirrorsAndCopiesShareTheCanvas)
{
    const screenstyle& style = g_AppScreenStyle;
    // These pointers stay in use while later requests add entries, so an image must not move when
    // the cache grows.
    gfxdc* pUp = GetGeneratedImage(GENIMG_SET_ARROWS, 0, &style);
    gfxdc* pDown = GetGeneratedImage(GENIMG_SET_ARROWS, 2, &style);
    gfxdc* pLeft = GetGeneratedImage(GENIMG_SET_ARROWS, 4, &style);
    gfxdc* pRight = GetGeneratedImage(GENIMG_SET_ARROWS, 5, &style);
    // Row y of the up arrow is row 20 - y of the down arrow. ASSERT stops at the first difference
    // instead of reporting hundreds.
    for (int32_t y = 0; y < pUp->GetHeight(); ++y)
        for (int32_t x = 0; x < pUp->GetWidth(); ++x)
            ASSERT_EQ(pUp->GetPixel(x, y), pDown->GetPixel(x, pUp->GetHeight() - 1 - y)) << x << "," << y;
    for (int32_t y = 0; y < pLeft->GetHeight(); ++y)
        for (int32_t x = 0; x < pLeft->GetWidth(); ++x)
            ASSERT_EQ(pLeft->GetPixel(x, y), pRight->GetPixel(pLeft->GetWidth() - 1 - x, y)) << x << "," << y;
    // Each pair is the index of a copy and that of its base.
    const uint32_t COPIES[][2] = {{1, 0}, {3, 2}, {6, 4}, {7, 5}};
    for (const auto& c : COPIES) {
        gfxdc* pCopy = GetGeneratedImage(GENIMG_SET_ARROWS, c[0], &style);
        gfxdc* pBase = GetGeneratedImage(GENIMG_SET_ARROWS, c[1], &style);
        // Two image objects with one pixel buffer: GetPixels is compared as an address, not by
        // content.
        EXPECT_NE(pCopy, pBase);
        EXPECT_EQ(pBase->GetPixels(), pCopy->GetPixels()) << "index " << c[0];
    }
}

TEST_F(GeneratedImages, EachImageIsMadeOncePerStyleFromItsBases)
{
    screenstyle style = g_AppScreenStyle;
    screenstyle twin = g_AppScreenStyle;
    // The counter may include runs of earlier tests, so only its growth from here is checked.
    uint32_t uRuns = GetGeneratorRuns();
    gfxdc* pDown = GetGeneratedImage(GENIMG_SET_ARROWS, 3, &style);
    // Index 3 copies 2, and 2 mirrors 0, so one request enters three images with the bases first.
    // Only index 0 has to be drawn, hence a single generator run.
    EXPECT_EQ((std::vector<entrykey>{{0, &style}, {2, &style}, {3, &style}}), Entries());
    EXPECT_EQ(uRuns + 1, GetGeneratorRuns());
    EXPECT_EQ(GetGeneratedImage(GENIMG_SET_ARROWS, 2, &style)->GetPixels(), pDown->GetPixels());
    EXPECT_EQ(pDown, GetGeneratedImage(GENIMG_SET_ARROWS, 3, &style));
    EXPECT_EQ(3u, GetGeneratedImageCount());
    EXPECT_EQ(uRuns + 1, GetGeneratorRuns());

    // An equal block at another address is another key.
    gfxdc* pTwinDown = GetGeneratedImage(GENIMG_SET_ARROWS, 3, &twin);
    EXPECT_NE(pDown, pTwinDown);
    // The twin gets its own chain of three images, 3 + 3 = 6 entries in all, and shares no canvas
    // with the first style even though the pixels would be equal.
    EXPECT_NE(pDown->GetPixels(), pTwinDown->GetPixels());
    EXPECT_EQ(uRuns + 2, GetGeneratorRuns());
    EXPECT_EQ(6u, GetGeneratedImageCount());

    // A set or index at its upper bound, or a missing style, gives null.
    EXPECT_EQ(nullptr, GetGeneratedImage(GENIMG_SET_CNT, 0, &style));
    EXPECT_EQ(nullptr, GetGeneratedImage(GENIMG_SET_ARROWS, GENIMG_PER_SET, &style));
    EXPECT_EQ(nullptr, GetGeneratedImage(GENIMG_SET_ARROWS, 0, nullptr));
}

TEST_F(GeneratedImages, PurgingOneStyleKeepsTheOthersInOrder)
{
    screenstyle a = g_AppScreenStyle;
    screenstyle b = g_AppScreenStyle;
    // Requests for the two styles alternate, so entries of a lie between those of b and the purge
    // has to close gaps in the middle of the list.
    gfxdc* pB0 = GetGeneratedImage(GENIMG_SET_ARROWS, 0, &b);
    GetGeneratedImage(GENIMG_SET_ARROWS, 0, &a);
    gfxdc* pB4 = GetGeneratedImage(GENIMG_SET_ARROWS, 4, &b);
    GetGeneratedImage(GENIMG_SET_ARROWS, 4, &a);
    gfxdc* pB5 = GetGeneratedImage(GENIMG_SET_ARROWS, 5, &b);
    PurgeGeneratedImages(&a);
    EXPECT_EQ((std::vector<entrykey>{{0, &b}, {4, &b}, {5, &b}}), Entries());
    // Getting the same pointers back shows that b's images were neither remade nor moved by the
    // purge.
    EXPECT_EQ(pB0, GetGeneratedImage(GENIMG_SET_ARROWS, 0, &b));
    EXPECT_EQ(pB4, GetGeneratedImage(GENIMG_SET_ARROWS, 4, &b));
    EXPECT_EQ(pB5, GetGeneratedImage(GENIMG_SET_ARROWS, 5, &b));
    ClearGeneratedImages();
    EXPECT_EQ(0u, GetGeneratedImageCount());
}

TEST_F(GeneratedImages, TinyCellsGiveEmptyArrowsWithoutFaults)
{
    struct cellcase {
        int32_t iW, iH;
        // When false, the width is simply not checked.
        bool bEmpty;
    };
    const cellcase CASES[] = {{0, 0, true},  {1, 1, true},  {0, 50, true}, {50, 0, true},
                              {2, 2, false}, {3, 3, false}, {6, 2, false}};
    for (const cellcase& c : CASES) {
        screenstyle style = g_AppScreenStyle;
        style.iCellWidth = c.iW;
        style.iCellHeight = c.iH;
        // The aspect is broken too, so the arrows have to cope with a zero there along with the
        // tiny cells.
        style.iAspectX = 0;
        for (uint32_t uIdx = 0; uIdx < GENIMG_PER_SET; ++uIdx) {
            gfxdc* pImg = GetGeneratedImage(GENIMG_SET_ARROWS, uIdx, &style);
            ASSERT_NE(nullptr, pImg);
            if (c.bEmpty) {
                EXPECT_EQ(0, pImg->GetWidth()) << c.iW << "x" << c.iH << " index " << uIdx;
            }
            // Shown as a sprite it draws nothing outside itself.
            uiscreen screen(8, 8, 0xFFFFFFFFu);
            controlsprite sprite(&screen.Root());
            sprite.SetImage(pImg);
            sprite.SetRect(rect{2, 2, 3, 3});
            screen.Render();
            rect rDrawn = DrawnBounds(screen.Surface().DC(), 0xFFFFFFFFu);
            // IntersectRect cuts its first argument in place. What remains is anything drawn in
            // the two columns left of the sprite, which starts at x = 2.
            IntersectRect(rDrawn, rect{0, 0, 2, 8});
            EXPECT_TRUE(RectIsEmpty(rDrawn));
        }
        // The next pass creates a new style that may lie at the same address. Without the purge it
        // could be handed the images of the previous cell size.
        PurgeGeneratedImages(&style);
    }
}

TEST_F(GeneratedImages, AnArrowDrawnAsASpriteShowsOverTheBackground)
{
    uiscreen screen(40, 40, 0xFFFFFFFFu);
    controlsprite sprite(&screen.Root());
    gfxdc* pUp = GetGeneratedImage(GENIMG_SET_ARROWS, 0, &g_AppScreenStyle);
    sprite.SetImage(pUp);
    sprite.SetRect(rect{5, 5, 25, 21});
    screen.Render();
    rect rDrawn = DrawnBounds(screen.Surface().DC(), 0xFFFFFFFFu);
    // A copy is cut because IntersectRect overwrites its first argument. If the cut changes
    // nothing, all that was drawn lies inside the sprite.
    rect rCut = rDrawn;
    IntersectRect(rCut, rect{5, 5, 25, 21});
    EXPECT_EQ(rDrawn, rCut);
    // The base of the arrow should span nearly all of the 25 pixels, so a mere speck does not
    // pass.
    EXPECT_GT(rDrawn.w, 20) << SaveFailurePng(screen.Surface().DC());
}

TEST_F(GeneratedImages, DerivedImagesTurnWithThePixelAspectAndMirrorExactly)
{
    std::unique_ptr<gfxdc> pBase = NewImage(4, 2, 0);
    // Each pixel gets its own value, (3, 1) for instance 0xFF000013, so that a misplaced pixel is
    // noticed.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
            pBase->SetPixel(x, y, 0xFF000000u | uint32_t(y * 16 + x));
    screenstyle square = g_AppScreenStyle;
    std::unique_ptr<gfxdc> pCw = DeriveImage(*pBase, GFXROTCW, square);
    // Asserted first because the loop below reads a 2 x 4 image. Its (0, 0) comes from (0, 1), the
    // bottom-left corner of the base.
    ASSERT_EQ(2, pCw->GetWidth());
    ASSERT_EQ(4, pCw->GetHeight());
    // A quarter turn clockwise: the top-left corner goes to the top right.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(pBase->GetPixel(y, 1 - x), pCw->GetPixel(x, y)) << x << "," << y;
    std::unique_ptr<gfxdc> pMirror = DeriveImage(*pBase, GFXMIRRORX, square);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(pBase->GetPixel(3 - x, y), pMirror->GetPixel(x, y));
    // Nothing has to be turned here, so the result shares the base's canvas instead of copying it.
    std::unique_ptr<gfxdc> pShared = DeriveImage(*pBase, GFXUPRIGHT, square);
    EXPECT_EQ(pBase->GetPixels(), pShared->GetPixels());

    // Pixels twice as wide as high: turned lengths follow the aspect.
    screenstyle wide = g_AppScreenStyle;
    wide.iAspectX = 2;
    wide.iAspectY = 1;
    // The 2 rows become 2 x 2 / 1 = 4 columns and the 4 columns become 4 x 1 / 2 = 2 rows, so the
    // turned image is 4 x 2 again, where a square aspect gives 2 x 4.
    std::unique_ptr<gfxdc> pCcw = DeriveImage(*pBase, GFXROTCCW, wide);
    EXPECT_EQ(4, pCcw->GetWidth());
    EXPECT_EQ(2, pCcw->GetHeight());
    // A broken aspect counts as square rather than dividing by zero.
    screenstyle broken = g_AppScreenStyle;
    broken.iAspectY = 0;
    std::unique_ptr<gfxdc> pBroken = DeriveImage(*pBase, GFXROTCW, broken);
    EXPECT_EQ(2, pBroken->GetWidth());
    EXPECT_EQ(4, pBroken->GetHeight());
}
