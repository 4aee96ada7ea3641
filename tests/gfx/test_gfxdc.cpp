/*
 * Checks the software drawing context on small in-memory surfaces: who owns the pixel buffer,
 * which state survives assignment and resizing, and how bounds, clip and origin limit drawing.
 * Most drawing tests paint a surface in one background colour, draw, and compare every pixel with
 * an expected vector, so a stray write fails as surely as a missing one. Contexts may own a
 * counted buffer, share one, or draw into memory the caller keeps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gfx/gfxdc_sw.h"
#include "surfacepng.h"

namespace {

constexpr argb BG = 0xFF204060;

} // namespace

TEST(gfxdc, ConstructionStates)
{
    gfxdc_sw Empty;
    EXPECT_EQ(Empty.GetPixels(), nullptr);
    EXPECT_EQ(Empty.GetFlags(), 0u);
    EXPECT_EQ(Empty.GetStride(), 1);
    EXPECT_TRUE(RectsEqual(Empty.GetBounds(), rect{0, 0, 0, 0}));
    EXPECT_EQ(Empty.GetForeColor(), 0xFFFFFFFFu);
    EXPECT_EQ(Empty.GetFillColor(), 0xFF000000u);
    EXPECT_EQ(Empty.GetForeOp(), 2u);
    EXPECT_EQ(Empty.GetFillOp(), 2u);

    // Three visible columns in rows of four: pixel (2, 2) is element 2 * 4 + 2 = 10, so a context
    // that used the width as its stride would write element 8.
    argb acPix[4 * 3] = {};
    gfxdc_sw Foreign(acPix, 3, 3, 4);
    EXPECT_EQ(Foreign.GetPixels(), acPix);
    EXPECT_EQ(Foreign.GetFlags(), 0u);
    EXPECT_EQ(Foreign.GetStride(), 4);
    EXPECT_EQ(Foreign.GetShareCount(), 0u);
    rect rClip;
    Foreign.GetClip().GetBounds(rClip);
    EXPECT_TRUE(RectsEqual(rClip, rect{0, 0, 3, 3}));
    EXPECT_TRUE(Foreign.SetPixel(2, 2, 0x12345678));
    EXPECT_EQ(acPix[2 * 4 + 2], 0x12345678u);

    gfxdc_sw Own(5, 4);
    EXPECT_EQ(Own.GetFlags(), GFXDC_SHARED);
    EXPECT_EQ(Own.GetStride(), 5);
    EXPECT_EQ(Own.GetShareCount(), 1u);
    EXPECT_TRUE(RectsEqual(Own.GetBounds(), rect{0, 0, 5, 4}));
}

TEST(gfxdc, SharedBufferLivesUntilLastSharerDrops)
{
    // Held by pointer so that the first owner can be destroyed while the two copies still use its
    // pixels.
    auto pFirst = std::make_unique<gfxdc_sw>(4, 4);
    pFirst->SetPixel(1, 1, 0xCAFEBABE);
    gfxdc_sw Copy(*pFirst);
    gfxdc_sw Assigned;
    Assigned = Copy;
    EXPECT_EQ(pFirst->GetShareCount(), 3u);
    EXPECT_EQ(Copy.GetPixels(), pFirst->GetPixels());
    pFirst.reset();
    EXPECT_EQ(Copy.GetShareCount(), 2u);
    EXPECT_EQ(Copy.GetPixel(1, 1), 0xCAFEBABEu);
    // Resizing gives Copy a buffer of its own and drops its share, so the count seen by Assigned
    // goes from 2 to 1 and the old pixels stay.
    Copy.Resize(2, 2);
    EXPECT_EQ(Assigned.GetShareCount(), 1u);
    EXPECT_EQ(Assigned.GetPixel(1, 1), 0xCAFEBABEu);
    // Self-assignment with a single share: releasing before taking the share again would free the
    // buffer.
    Assigned.Assign(Assigned);
    EXPECT_EQ(Assigned.GetShareCount(), 1u);
}

TEST(gfxdc, AssignCopiesColoursButNotOperations)
{
    gfxdc_sw Src(4, 4);
    Src.SetForeColor(0x11223344, BLENDMODE_MULTIPLY);
    Src.SetFillColor(0x55667788, BLENDMODE_ATOP);
    Src.SetOrigin(3, -2);
    rect rClip{1, 1, 2, 2};
    Src.SetClipRect(rClip);
    gfxdc_sw Dst;
    Dst.Assign(Src);
    EXPECT_EQ(Dst.GetForeColor(), 0x11223344u);
    EXPECT_EQ(Dst.GetFillColor(), 0x55667788u);
    EXPECT_EQ(Dst.GetForeOp(), BLENDOP_OVER);
    EXPECT_EQ(Dst.GetFillOp(), BLENDOP_OVER);
    EXPECT_EQ(Dst.GetOriginX(), 3);
    EXPECT_EQ(Dst.GetOriginY(), -2);
    rect rOut;
    Dst.GetClip().GetBounds(rOut);
    EXPECT_TRUE(RectsEqual(rOut, rect{1, 1, 2, 2}));
}

TEST(gfxdc, ResizeResetsState)
{
    gfxdc_sw Dc(4, 4);
    Dc.SetOrigin(1, 1);
    Dc.SetForeColor(1, BLENDMODE_COPY);
    Dc.Resize(7, 3);
    EXPECT_TRUE(RectsEqual(Dc.GetBounds(), rect{0, 0, 7, 3}));
    EXPECT_EQ(Dc.GetOriginX(), 0);
    EXPECT_EQ(Dc.GetForeColor(), GFXDC_DEFAULT_FORE);
    EXPECT_EQ(Dc.GetForeOp(), BLENDOP_OVER);
    EXPECT_EQ(Dc.GetShareCount(), 1u);
}

TEST(gfxdc, ClipRectIsCutToBounds)
{
    gfxdc_sw Dc(10, 8);
    rect r{-5, 4, 10, 10};
    // The cut rectangle is written back to the caller: x from -5 to 5 becomes 0 to 5, and y from 4
    // to 14 stops at the height, 8, leaving 4 rows.
    Dc.SetClipRect(r);
    EXPECT_TRUE(RectsEqual(r, rect{0, 4, 5, 4}));

    rect rOutside{20, 20, 5, 5};
    Dc.SetClipRect(rOutside);
    EXPECT_EQ(rOutside.w, 0);
    EXPECT_TRUE(Dc.GetClip().IsEmpty());
    // This has to fill regardless of the clip, which is empty here; the calls after it must obey
    // the clip and leave the background alone.
    FillSurface(Dc, BG);
    Dc.SetFillColor(0xFFFFFFFF, BLENDMODE_COPY);
    Dc.FillRect({0, 0, 10, 8});
    Dc.DrawLine(0, 0, 9, 7);
    Dc.BlendPixel(1, 1);
    EXPECT_TRUE(SurfaceMatches(Dc, std::vector<argb>(80, BG)));

    rectrgn Rgn;
    // Cut to the surface, the two parts become {0, 0, 2, 2} and {8, 6, 2, 2}; right and bottom
    // edges are exclusive, so x = 10 is outside.
    Rgn.AddRect({-3, -3, 5, 5});
    Rgn.AddRect({8, 6, 10, 10});
    Dc.SetClipRegion(Rgn);
    EXPECT_EQ(Dc.GetClip().GetCount(), 2u);
    EXPECT_TRUE(Dc.GetClip().ContainsPoint(1, 1));
    EXPECT_TRUE(Dc.GetClip().ContainsPoint(9, 7));
    EXPECT_FALSE(Dc.GetClip().ContainsPoint(10, 7));
    EXPECT_FALSE(Dc.GetClip().ContainsPoint(-1, 0));
}

TEST(gfxdc, PixelAccessStaysInBounds)
{
    gfxdc_sw Dc(3, 2);
    FillSurface(Dc, BG);
    // x equal to the width is already outside. In packed rows its address would be that of (0, 1),
    // so a missing check would touch the next row without crashing.
    EXPECT_EQ(Dc.GetPixel(3, 0), 0u);
    EXPECT_EQ(Dc.GetPixel(0, -1), 0u);
    EXPECT_FALSE(Dc.SetPixel(3, 0, 1));
    EXPECT_FALSE(Dc.SetPixel(-1, 0, 1));
    EXPECT_TRUE(SurfaceMatches(Dc, std::vector<argb>(6, BG)));
    gfxdc_sw Empty;
    EXPECT_EQ(Empty.GetPixel(0, 0), 0u);
    EXPECT_FALSE(Empty.SetPixel(0, 0, 1));
}

TEST(gfxdc, BlendPixelUsesOriginClipAndOperation)
{
    gfxdc_sw Dc(4, 4);
    FillSurface(Dc, BG);
    rect rClip{0, 0, 2, 4};
    Dc.SetClipRect(rClip);
    // The origin moves the drawing but not the clip, which stays at columns 0 and 1 of the
    // surface.
    Dc.SetOrigin(1, 1);
    Dc.SetForeColorDefault(0x80402010);
    Dc.BlendPixel(0, 0); // (1, 1): inside
    Dc.BlendPixel(1, 0); // (2, 1): outside the clip
    std::vector<argb> vWant(16, BG);
    vWant[1 * 4 + 1] = BlendPixelOp(BLENDOP_OVER, 0x80402010, BG, 255);
    EXPECT_TRUE(SurfaceMatches(Dc, vWant));
}

TEST(gfxdc, ModesSixAndSevenDrawNothing)
{
    for (uint32_t uMode : {6u, 7u}) {
        gfxdc_sw Dc(4, 4);
        FillSurface(Dc, BG);
        Dc.SetForeColor(0xFFFFFFFF, uMode);
        Dc.SetFillColor(0xFFFFFFFF, uMode);
        Dc.DrawLine(0, 0, 3, 2);
        Dc.HLine(0, 3, 3);
        rect r{0, 0, 4, 4};
        Dc.FrameRect(r);
        Dc.FillRect({0, 0, 4, 4});
        Dc.BlendPixel(2, 2);
        EXPECT_TRUE(SurfaceMatches(Dc, std::vector<argb>(16, BG), std::to_string(uMode)));
    }
}

TEST(gfxdcDeath, NegativeSizeEndsProcess)
{
    // The process must exit by itself with status 255; ending by a signal would fail the test.
    EXPECT_EXIT(gfxdc_sw(-1, 4), ::testing::ExitedWithCode(255), "");
}

TEST(gfxdc, DrawingStaysInsideAReplacedBuffer)
{
    // A buffer swapped without a new clip: the old clip is larger than the
    // new buffer, and nothing may land outside it.
    std::vector<argb> vBig(16, BG);
    gfxdc_sw Dc(vBig.data(), 4, 4, 4);
    std::vector<argb> vSmall(4, BG);
    Dc.AttachBuffer(vSmall.data(), 2, 2, 2);
    Dc.SetFillColor(0xFFFFFFFF, BLENDMODE_COPY);
    Dc.SetForeColor(0xFFFFFFFF, BLENDMODE_COPY);
    Dc.FillRect({0, 0, 4, 4});
    // The first two lines lie wholly outside the 2x2 buffer, and the diagonal starts inside and
    // leaves it.
    Dc.DrawLine(0, 3, 3, 3);
    Dc.DrawLine(3, 0, 3, 3);
    Dc.DrawLine(0, 0, 3, 3);
    gfxdc_sw Src(4, 4);
    FillSurface(Src, 0xFF00FF00);
    Dc.DrawImageTransformed(GFXSTRETCH, Src, rect{0, 0, 4, 4}, rect{0, 0, 4, 4}, 255);
    // The image is drawn last and covers the white, so green in all four pixels shows that it was
    // cut to the buffer and not dropped.
    EXPECT_EQ(vSmall, std::vector<argb>(4, 0xFF00FF00));
    EXPECT_EQ(vBig, std::vector<argb>(16, BG));
}

TEST(gfxdc, SharedBoundsLimitDrawingToTheirPart)
{
    gfxdc_sw Whole(6, 4);
    FillSurface(Whole, BG);
    gfxdc_sw Part;
    // The bounds are in the coordinates of the whole buffer, and the pointer is its start, not the
    // corner of the part. Passing the flags on makes the new context count as a sharer.
    Part.ShareBuffer(Whole.GetPixels(), rect{2, 1, 3, 2}, Whole.GetStride(), Whole.GetFlags());
    EXPECT_EQ(Whole.GetShareCount(), 2u);
    Part.ResetState();
    Part.SetFillColor(0xFFFFFFFF, BLENDMODE_COPY);
    Part.FillRect({0, 0, 6, 4});
    // (1, 1) exists in the buffer but lies left of the part's bounds, so it reads as 0 and not as
    // the background.
    EXPECT_EQ(Part.GetPixel(1, 1), 0u);
    EXPECT_EQ(Part.GetPixel(2, 1), 0xFFFFFFFFu);
    std::vector<argb> vWant(24, BG);
    for (int32_t y = 1; y < 3; ++y)
        for (int32_t x = 2; x < 5; ++x)
            vWant[static_cast<size_t>(y * 6 + x)] = 0xFFFFFFFF;
    EXPECT_TRUE(SurfaceMatches(Whole, vWant));
}
