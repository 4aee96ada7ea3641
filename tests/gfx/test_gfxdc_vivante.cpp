#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "../gfx/surfacepng.h"
#include "gfxtestutil.h"
#include "testutil.h"

namespace {

constexpr int32_t DST_W = 16;
constexpr int32_t DST_H = 14;
constexpr int32_t SRC_W = 7;
constexpr int32_t SRC_H = 5;

struct clipcase {
    const char* szName;
    bool bRegion;
    int32_t iOriginX;
    int32_t iOriginY;
};

const clipcase CLIPS[] = {
    {"full", false, 0, 0},
    {"region", true, 0, 0},
    {"origin", true, 2, 1},
    {"negative", false, -3, -2},
};

void SetClip(gfxdc_sw& dc, const clipcase& clip)
{
    if (clip.bRegion) {
        rectrgn rgn;
        rgn.AddRect(rect{1, 1, 6, 4});
        rgn.AddRect(rect{5, 6, 9, 7});
        dc.SetClipRegion(rgn);
    }
    dc.SetOrigin(clip.iOriginX, clip.iOriginY);
}

// The software mode whose pixels the engine gives: over-opaque keeps the
// computed alpha on the engine, and in is drawn as atop.
uint32_t EngineTwin(uint32_t uMode)
{
    if (uMode == BLENDMODE_OVER_OPAQUE)
        return BLENDMODE_OVER;
    if (uMode == BLENDMODE_IN)
        return BLENDMODE_ATOP;
    return uMode;
}

::testing::AssertionResult NearlyEqual(const std::vector<argb>& vA, const std::vector<argb>& vB, uint32_t uTolerance)
{
    for (size_t i = 0; i < vA.size(); ++i)
        for (uint32_t uShift = 0; uShift < 32; uShift += 8) {
            int32_t iA = int32_t((vA[i] >> uShift) & 0xFF);
            int32_t iB = int32_t((vB[i] >> uShift) & 0xFF);
            if (std::abs(iA - iB) > int32_t(uTolerance))
                return ::testing::AssertionFailure()
                       << "pixel " << i << ": " << std::hex << vA[i] << " against " << vB[i];
        }
    return ::testing::AssertionSuccess();
}

// One blit through the engine and through software, from the same pixels.
struct blitrun {
    uint32_t uEngineCalls; // blits and filtered blits the engine was given
    std::vector<argb> vcEngine;
    std::vector<argb> vcSoftware;
    rect rEngineSrc;
    rect rEngineDst;
};

blitrun RunBoth(blitop uOp, uint32_t uSwOp, uint32_t uAlpha, const rect& rSrc, const rect& rDst, const clipcase& clip)
{
    blitrun run;
    gfxdc dcDst(DST_W, DST_H);
    gfxdc dcSrc(SRC_W, SRC_H);
    FillPattern(dcDst, 1);
    FillPattern(dcSrc, 2);
    SetClip(dcDst, clip);
    run.rEngineSrc = rSrc;
    run.rEngineDst = rDst;
    uint32_t uCalls = galsim::CallCount(galsim::CALL_2D_BLIT) + galsim::CallCount(galsim::CALL_2D_FILTER_BLIT);
    dcDst.Blit(uOp, dcSrc, run.rEngineSrc, run.rEngineDst, uAlpha);
    run.uEngineCalls =
        galsim::CallCount(galsim::CALL_2D_BLIT) + galsim::CallCount(galsim::CALL_2D_FILTER_BLIT) - uCalls;
    run.vcEngine = SurfacePixels(dcDst);

    swsurface swDst(DST_W, DST_H);
    swsurface swSrc(SRC_W, SRC_H);
    FillPattern(swDst.dc, 1);
    FillPattern(swSrc.dc, 2);
    SetClip(swDst.dc, clip);
    rect rS = rSrc;
    rect rD = rDst;
    swDst.dc.Blit(uSwOp, swSrc.dc, rS, rD, uAlpha);
    run.vcSoftware = SurfacePixels(swDst.dc);
    return run;
}

const blitop ORIENTS[] = {GFXUPRIGHT, GFXROTCW, GFXROT180, GFXROTCCW, GFXMIRRORX, GFXMIRRORY};
const uint32_t ALPHAS[] = {255, 128, 37, 0};

} // namespace

// Every mode, alpha, orientation and clip, without and with stretching,
// through the engine stand-in and through software: the same pixels, but
// where the engine's blend factors differ by design.
TEST_F(enginetest, BlitsMatchSoftware)
{
    const rect rSrc = {1, 1, 5, 4};
    for (uint32_t uMode = 0; uMode < BLENDMODE_COUNT; ++uMode)
        for (uint32_t uAlpha : ALPHAS)
            for (blitop uOrient : ORIENTS)
                for (bool bStretch : {false, true})
                    for (const clipcase& clip : CLIPS) {
                        // A stretched blit to negative coordinates is cut differently (below).
                        if (bStretch && clip.iOriginX < 0)
                            continue;
                        blitop uOp = uOrient | uMode | (bStretch ? GFXSTRETCH : 0);
                        blitop uSwOp = uOrient | EngineTwin(uMode) | (bStretch ? GFXSTRETCH : 0);
                        rect rDst = bStretch ? rect{1, 2, 11, 9} : rect{2, 3, 0, 0};
                        blitrun run = RunBoth(uOp, uSwOp, uAlpha, rSrc, rDst, clip);
                        // Modes 6 and 7 always draw in software; alpha 0 draws nothing.
                        bool bOnEngine = uMode < BLENDMODE_NONE_6 && (uMode == BLENDMODE_COPY || uAlpha != 0);
                        EXPECT_EQ(run.uEngineCalls > 0, bOnEngine) << "mode " << uMode << " alpha " << uAlpha;
                        // Translucent multiply, and translucent stretching, round
                        // in another order on the engine: it multiplies the
                        // source by the alpha first.
                        bool bTranslucent = uAlpha != 255 && uMode >= 1 && uMode <= 5;
                        uint32_t uTolerance = 0;
                        if (bTranslucent && uMode == BLENDMODE_MULTIPLY)
                            uTolerance = 1;
                        if (bTranslucent && bStretch)
                            uTolerance = 3;
                        EXPECT_TRUE(NearlyEqual(run.vcEngine, run.vcSoftware, uTolerance))
                            << "mode " << uMode << " alpha " << uAlpha << " orientation " << uOrient
                            << (bStretch ? " stretched" : "") << " clip " << clip.szName;
                    }
}

// Where the engine differs by design: over-opaque keeps the computed
// alpha, and in keeps the destination's colour as atop does.
TEST_F(enginetest, EngineBlendDifferences)
{
    gfxdc dcDst(2, 1);
    gfxdc dcSrc(2, 1);
    dcSrc.SetPixel(0, 0, 0x80402010);
    dcSrc.SetPixel(1, 0, 0x80402010);
    dcDst.SetPixel(0, 0, 0x00000000);
    dcDst.SetPixel(1, 0, 0xFF0000FF);
    swsurface swDst(2, 1);
    swDst.dc.SetPixel(0, 0, 0x00000000);
    swDst.dc.SetPixel(1, 0, 0xFF0000FF);

    rect rS = {0, 0, 2, 1};
    rect rD = {0, 0, 2, 1};
    dcDst.Blit(BLENDMODE_OVER_OPAQUE, dcSrc, rS, rD, 255);
    rect rS2 = {0, 0, 2, 1};
    rect rD2 = {0, 0, 2, 1};
    swDst.dc.Blit(BLENDMODE_OVER_OPAQUE, dcSrc, rS2, rD2, 255); // dst in software: software path
    EXPECT_EQ(dcDst.GetPixel(0, 0), 0x80402010u);
    EXPECT_EQ(swDst.dc.GetPixel(0, 0), 0xFF402010u);

    dcDst.SetPixel(1, 0, 0xFF0000FF);
    swDst.dc.SetPixel(1, 0, 0xFF0000FF);
    rS = rD = rS2 = rD2 = rect{1, 0, 1, 1};
    dcDst.Blit(BLENDMODE_IN, dcSrc, rS, rD, 255);
    swDst.dc.Blit(BLENDMODE_IN, dcSrc, rS2, rD2, 255);
    EXPECT_EQ(swDst.dc.GetPixel(1, 0), 0xFF402010u); // in: the source alone
    EXPECT_EQ(dcDst.GetPixel(1, 0), 0xFF40208Fu);    // atop: the blue shows through
}

// Fills through every mode and colour kind, with clips and origins, on both paths.
TEST_F(enginetest, FillsMatchSoftware)
{
    const argb COLOURS[] = {0xFF3366CC, 0x80402010, 0x00000000, 0x01010101};
    for (uint32_t uMode = 0; uMode < BLENDMODE_COUNT; ++uMode)
        for (argb cColour : COLOURS)
            for (const clipcase& clip : CLIPS) {
                gfxdc dcEngine(DST_W, DST_H);
                swsurface sw(DST_W, DST_H);
                FillPattern(dcEngine, 3);
                FillPattern(sw.dc, 3);
                SetClip(dcEngine, clip);
                SetClip(sw.dc, clip);
                dcEngine.SetFillColor(cColour, uMode);
                sw.dc.SetFillColor(cColour, EngineTwin(uMode));
                rect rEngine = {1, 2, 12, 9};
                rect rSw = rEngine;
                uint32_t uClears = galsim::CallCount(galsim::CALL_2D_CLEAR);
                dcEngine.FillRect(rEngine);
                sw.dc.FillRect(rSw);
                EXPECT_EQ(galsim::CallCount(galsim::CALL_2D_CLEAR) > uClears, uMode < BLENDMODE_NONE_6);
                EXPECT_TRUE(SurfaceMatches(dcEngine, SurfacePixels(sw.dc), "fill" + std::to_string(uMode)))
                    << "mode " << uMode << " colour " << std::hex << cColour << " clip " << clip.szName;
            }
}

// The engine path adjusts the caller's rectangles; the software path leaves them alone.
TEST_F(enginetest, RectanglesAfterABlit)
{
    struct rectcase {
        const char* szName;
        blitop uOp;
        uint32_t uAlpha;
        rect rSrc, rDst;
        int32_t iOriginX;
        rect rSrcAfter, rDstAfter;
    };
    const rectcase CASES[] = {
        {"moved by the origin, S's size", GFXMOV, 255, {0, 0, 4, 3}, {1, 1, 9, 9}, 2, {0, 0, 4, 3}, {3, 1, 4, 3}},
        {"negative x shrinks the source", GFXMOV, 255, {0, 0, 5, 4}, {-3, 0, 5, 4}, 0, {3, 0, 2, 4}, {0, 0, 2, 4}},
        // S as the turned source sees it: x = height - (y + h)
        {"quarter turn swaps the size", GFXROTCW, 255, {0, 0, 5, 4}, {0, 0, 0, 0}, 0, {2, 0, 4, 5}, {0, 0, 4, 5}},
        {"stretched: 3 of 10 columns dropped",
         GFXSTRETCH,
         255,
         {0, 0, 10, 4},
         {-5, 0, 20, 4},
         0,
         {3, 0, 7, 4},
         {0, 0, 15, 4}},
        {"translucent: the scratch's corner",
         BLENDMODE_OVER,
         100,
         {2, 1, 3, 2},
         {0, 0, 3, 2},
         0,
         {0, 0, 3, 2},
         {0, 0, 3, 2}},
    };
    for (const rectcase& tc : CASES) {
        gfxdc dcDst(24, 12);
        gfxdc dcSrc(10, 6);
        FillPattern(dcSrc, 4);
        dcDst.SetOrigin(tc.iOriginX, 0);
        rect rS = tc.rSrc;
        rect rD = tc.rDst;
        dcDst.Blit(tc.uOp, dcSrc, rS, rD, tc.uAlpha);
        EXPECT_TRUE(rS.x == tc.rSrcAfter.x && rS.y == tc.rSrcAfter.y && rS.w == tc.rSrcAfter.w &&
                    rS.h == tc.rSrcAfter.h)
            << tc.szName << ": S " << rS.x << "," << rS.y << "," << rS.w << "," << rS.h;
        EXPECT_TRUE(rD.x == tc.rDstAfter.x && rD.y == tc.rDstAfter.y && rD.w == tc.rDstAfter.w &&
                    rD.h == tc.rDstAfter.h)
            << tc.szName << ": D " << rD.x << "," << rD.y << "," << rD.w << "," << rD.h;

        swsurface sw(24, 12);
        sw.dc.SetOrigin(tc.iOriginX, 0);
        rS = tc.rSrc;
        rD = tc.rDst;
        sw.dc.Blit(tc.uOp, dcSrc, rS, rD, tc.uAlpha);
        EXPECT_TRUE(rS.x == tc.rSrc.x && rS.w == tc.rSrc.w && rD.x == tc.rDst.x && rD.w == tc.rDst.w) << tc.szName;
    }
}

// A GPU blit to a negative x shows the right part of the source at the edge.
TEST_F(enginetest, NegativeDestinationShowsTheRightColumns)
{
    gfxdc dcDst(8, 2);
    gfxdc dcSrc(5, 1);
    for (int32_t x = 0; x < 5; ++x)
        dcSrc.SetPixel(x, 0, 0xFF000000u | uint32_t(x + 1));
    dcDst.SetFillColor(0, BLENDMODE_COPY);
    rect rAll = dcDst.GetBounds();
    dcDst.FillRect(rAll);
    rect rS = {0, 0, 5, 1};
    rect rD = {-3, 1, 5, 1};
    dcDst.Blit(GFXMOV, dcSrc, rS, rD, 255);
    EXPECT_EQ(dcDst.GetPixel(0, 1), 0xFF000004u);
    EXPECT_EQ(dcDst.GetPixel(1, 1), 0xFF000005u);
    EXPECT_EQ(dcDst.GetPixel(2, 1), 0u);
    EXPECT_EQ(dcDst.GetPixel(0, 0), 0u);
}

// Alpha 0: blending modes draw nothing, a copy copies; a copy of an empty
// stretched source clears on both paths.
TEST_F(enginetest, AlphaZeroAndEmptySources)
{
    struct zerocase {
        blitop uOp;
        uint32_t uAlpha;
        rect rSrc;
        argb cExpected;
    };
    const zerocase CASES[] = {
        {BLENDMODE_OVER, 0, {0, 0, 2, 2}, 0xFF112233},
        {GFXMOV, 0, {0, 0, 2, 2}, 0xFFABCDEF},
        {GFXSTRETCH, 255, {0, 0, 0, 2}, 0x00000000},
        {GFXSTRETCH | BLENDMODE_OVER, 255, {0, 0, 0, 2}, 0xFF112233},
    };
    for (const zerocase& tc : CASES) {
        gfxdc dcSrc(2, 2);
        dcSrc.SetFillColor(0xFFABCDEF, BLENDMODE_COPY);
        rect rAll = dcSrc.GetBounds();
        dcSrc.FillRect(rAll);
        gfxdc dcEngine(4, 4);
        swsurface sw(4, 4);
        for (gfxdc* pDc : {&dcEngine, &sw.dc}) {
            pDc->SetFillColor(0xFF112233, BLENDMODE_COPY);
            rect r = pDc->GetBounds();
            pDc->FillRect(r);
            rect rS = tc.rSrc;
            rect rD = {1, 1, 2, 2};
            pDc->Blit(tc.uOp, dcSrc, rS, rD, tc.uAlpha);
            EXPECT_EQ(pDc->GetPixel(1, 1), tc.cExpected)
                << "op " << tc.uOp << (pDc == &sw.dc ? " software" : " engine");
            EXPECT_EQ(pDc->GetPixel(3, 3), 0xFF112233u);
        }
    }
}

// A stretched engine copy to a negative x scales the part that is left
// anew: it is not the software picture, but shows the right columns at its ends.
TEST_F(enginetest, StretchedNegativeCutKeepsTheEnds)
{
    gfxdc dcSrc(10, 1);
    for (int32_t x = 0; x < 10; ++x)
        dcSrc.SetPixel(x, 0, 0xFF000000u | uint32_t(x * 20));
    gfxdc dcDst(20, 1);
    rect rS = {0, 0, 10, 1};
    rect rD = {-5, 0, 20, 1};
    dcDst.Blit(GFXSTRETCH, dcSrc, rS, rD, 255);
    EXPECT_EQ(dcDst.GetPixel(0, 0), 0xFF000000u | 60u);   // source column 3
    EXPECT_EQ(dcDst.GetPixel(14, 0), 0xFF000000u | 180u); // the last one
}

TEST_F(enginetest, FillOperationTenGoesToSoftware)
{
    struct forcedfill : gfxdc {
        using gfxdc::gfxdc;
        void ForceFillOp(uint32_t uOp) { m_uFillOp = uOp; }
    };
    forcedfill dc(4, 4);
    FillPattern(dc, 5);
    swsurface sw(4, 4);
    FillPattern(sw.dc, 5);
    dc.SetFillColor(0x80808080, BLENDMODE_MULTIPLY);
    dc.ForceFillOp(BLENDOP_MULTIPLY_ALPHA);
    uint32_t uClears = galsim::CallCount(galsim::CALL_2D_CLEAR);
    rect r = {-1, 0, 3, 3};
    dc.FillRect(r);
    EXPECT_EQ(galsim::CallCount(galsim::CALL_2D_CLEAR), uClears);
    EXPECT_EQ(r.x, -1); // the caller's rectangle stays
    // What the software does with the same operation.
    std::vector<argb> vcExpected = SurfacePixels(sw.dc);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 2; ++x)
            vcExpected[size_t(y * 4 + x)] =
                BlendPixelOp(BLENDOP_MULTIPLY_ALPHA, 0x80808080, vcExpected[size_t(y * 4 + x)], 255);
    EXPECT_TRUE(SurfaceMatches(dc, vcExpected));
}

TEST_F(enginetest, CanvasLayout)
{
    gfxdc dc(10, 3);
    EXPECT_EQ(dc.GetFlags(), GFXDC_SHARED | GFXDC_VIDMEM);
    EXPECT_EQ(dc.GetStride(), 16); // 40 bytes a row, rounded up to 64
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dc.GetPixels()) % 64, 0u);
    const uint32_t* puHeader = reinterpret_cast<const uint32_t*>(dc.GetPixels()) - 16;
    EXPECT_EQ(puHeader[2], dc.GetGpuAddress());
    EXPECT_EQ(puHeader[3], 1u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(puHeader)[16], 0u);
    EXPECT_EQ(dc.GetShareCount(), 1u);

    gfxdc dcSquare(3);
    EXPECT_EQ(dcSquare.GetPixel(2, 2), 0xFFFF00FFu);
}

// Copies share the canvas and its engine address; the last one gives it back.
TEST_F(enginetest, SharedCanvasLivesUntilTheLastSharer)
{
    uint32_t uNodes = galsim::LiveNodes();
    {
        gfxdc* pFirst = new gfxdc(8, 8);
        pFirst->SetPixel(1, 1, 0xFF123456);
        gfxdc dcCopy(*pFirst);
        EXPECT_EQ(dcCopy.GetPixels(), pFirst->GetPixels());
        EXPECT_EQ(dcCopy.GetGpuAddress(), pFirst->GetGpuAddress());
        EXPECT_EQ(dcCopy.GetShareCount(), 2u);
        gfxdc dcAssigned;
        dcAssigned = dcCopy;
        EXPECT_EQ(dcCopy.GetShareCount(), 3u);
        // Shared through the common context's own operation as well.
        gfxdc dcBase;
        static_cast<gfxdc_sw&>(dcBase).Assign(dcCopy);
        EXPECT_EQ(dcCopy.GetShareCount(), 4u);
        EXPECT_EQ(dcBase.GetShareCount(), 4u);
        delete pFirst;
        EXPECT_EQ(dcCopy.GetShareCount(), 3u);
        EXPECT_EQ(dcCopy.GetPixel(1, 1), 0xFF123456u);
        EXPECT_EQ(galsim::LiveNodes(), uNodes + 1);
    }
    // The release was scheduled; the next commit carries it out.
    gfxdc dcOther(2, 2);
    rect r = dcOther.GetBounds();
    dcOther.FillRect(r);
    EXPECT_EQ(galsim::LiveNodes(), uNodes + 1); // only dcOther's
    EXPECT_EQ(galsim::LockedNodes(), uNodes + 1);
}

// Engine errors are logged and the drawing goes on; the failed blit leaves the destination.
TEST_F(enginetest, EngineErrorsAreLogged)
{
    gfxdc dcDst(4, 4);
    gfxdc dcSrc(4, 4);
    dcDst.SetFillColor(0xFF000000, BLENDMODE_COPY);
    rect r = dcDst.GetBounds();
    dcDst.FillRect(r);
    dcSrc.SetFillColor(0xFFFFFFFF, BLENDMODE_COPY);
    r = dcSrc.GetBounds();
    dcSrc.FillRect(r);
    logcapture log;
    galsim::FailNext(galsim::CALL_2D_BLIT, GAL_ERR_INVALID_ARGUMENT);
    rect rS = {0, 0, 4, 4};
    rect rD = {0, 0, 4, 4};
    dcDst.Blit(GFXMOV, dcSrc, rS, rD, 255);
    EXPECT_EQ(dcDst.GetPixel(0, 0), 0xFF000000u);
    EXPECT_TRUE(log.Contains("linuxgfx: Clip={0,0,4,4}"));
    EXPECT_TRUE(log.Contains(",1,{0,0,4,4},0xCC,0xFF,212) -1"));

    galsim::FailNext(galsim::CALL_2D_CLEAR, GAL_ERR_INVALID_ARGUMENT);
    r = dcDst.GetBounds();
    dcDst.FillRect(r);
    EXPECT_TRUE(log.Contains("linuxgfx: gco2D_Clear -1"));
    galsim::FailNext(galsim::CALL_HAL_COMMIT, GAL_ERR_INVALID_ARGUMENT);
    r = dcDst.GetBounds();
    dcDst.FillRect(r);
    EXPECT_TRUE(log.Contains("linuxgfx: gcoHAL_Commit -1"));
}

// Closing the engine gives back the scratch canvas first; a surface that
// outlives the engine is forgotten, never handed to it again.
TEST(engine, CloseGivesEveryCanvasBack)
{
    ASSERT_TRUE(GfxEngineOpen());
    uint32_t uFreedAtDestroy = galsim::NodesFreedAtDestroy();
    uint32_t uStale = galsim::StaleCalls();
    gfxdc* pSurvivor = nullptr;
    {
        gfxdc dcDst(6, 6);
        gfxdc dcSrc(6, 6);
        rect rS = {0, 0, 6, 6};
        rect rD = {0, 0, 6, 6};
        dcDst.Blit(BLENDMODE_OVER, dcSrc, rS, rD, 100); // grows the scratch canvas
        pSurvivor = new gfxdc(dcDst);
    }
    // The survivor's, the scratch's, and the source's until the next commit.
    EXPECT_EQ(galsim::LiveNodes(), 3u);
    EXPECT_EQ(galsim::PendingEvents(), 2u);
    delete pSurvivor; // gives its canvas back while the engine is there
    pSurvivor = new gfxdc(3, 3);
    GfxEngineClose();
    EXPECT_EQ(galsim::NodesFreedAtDestroy(), uFreedAtDestroy + 1); // only the survivor's
    EXPECT_EQ(galsim::LiveNodes(), 0u);
    delete pSurvivor;
    EXPECT_EQ(galsim::StaleCalls(), uStale);
    EXPECT_FALSE(GfxEngineIsOpen());
}

TEST(engine, OpenFailuresUndoWhatWasMade)
{
    struct openfault {
        galsim::galcall eCall;
        const char* szLine;
    };
    const openfault CASES[] = {
        {galsim::CALL_OS_CONSTRUCT, "linuxgfx: gcoOS_Construct -3"},
        {galsim::CALL_HAL_CONSTRUCT, "linuxgfx: gcoHAL_Construct -3"},
        {galsim::CALL_HAL_SET_HARDWARE_TYPE, "linuxgfx: gcoHAL_SetHardwareType -3"},
        {galsim::CALL_HAL_GET_2D_ENGINE, "linuxgfx: gcoHAL_Get2DEngine -3"},
    };
    for (const openfault& tc : CASES) {
        logcapture log;
        uint32_t uOsDestroyed = galsim::CallCount(galsim::CALL_OS_DESTROY);
        galsim::FailNext(tc.eCall, GAL_ERR_OUT_OF_MEMORY);
        EXPECT_FALSE(GfxEngineOpen()) << tc.szLine;
        EXPECT_TRUE(log.Contains(tc.szLine)) << tc.szLine;
        EXPECT_EQ(galsim::CallCount(galsim::CALL_OS_DESTROY),
                  uOsDestroyed + (tc.eCall == galsim::CALL_OS_CONSTRUCT ? 0 : 1));
        EXPECT_FALSE(GfxEngineIsOpen());
        galsim::ClearFaults();
    }
    // The filter settings are only logged.
    logcapture log;
    galsim::FailNext(galsim::CALL_2D_SET_KERNEL_SIZE, GAL_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(GfxEngineOpen());
    EXPECT_TRUE(log.Contains("linuxgfx: gco2D_SetKernelSize -13"));
    GfxEngineClose();
}

using engineDeathTest = enginetest;

TEST_F(engineDeathTest, CanvasFaults)
{
    EXPECT_DEATH({ gfxdc dc(-1, 4); }, "iWidth >= 0");
    EXPECT_DEATH(
        {
            galsim::FailNext(galsim::CALL_HAL_CALL, GAL_ERR_OUT_OF_MEMORY, 1, GAL_CMD_ALLOCATE_LINEAR_VIDEO_MEMORY);
            gfxdc dc(4, 4);
        },
        "pCanvas");
    EXPECT_DEATH(
        {
            gfxdc dcSrc(2, 2);
            gfxdc dc(4, 4);
            dc.BlitAt(BLENDMODE_OVER, dcSrc, rect{0, 0, 2, 2}, 0, 0);
        },
        "Assertion failure iOp==GFXMOV\n");
    EXPECT_DEATH(
        {
            GfxEngineClose();
            gfxdc dc(4, 4);
        },
        "pCanvas");
}

// Source origins, and source rectangles reaching outside the source: the
// engine path cuts them as the software does and reads nothing outside.
TEST_F(enginetest, SourceOriginAndOutsideSourceMatchSoftware)
{
    struct srccase {
        const char* szName;
        int32_t iSrcOriginX, iSrcOriginY;
        rect rSrc;
        blitop uOp;
    };
    const srccase CASES[] = {
        {"source origin", 2, 1, {0, 0, 4, 3}, GFXMOV},
        {"source origin, turned", 1, 2, {0, 0, 4, 3}, GFXROTCCW | BLENDMODE_OVER},
        {"left and top outside", 0, 0, {-2, -1, 5, 4}, GFXMOV},
        {"right and bottom outside", 0, 0, {4, 3, 6, 6}, GFXROT180},
    };
    for (const srccase& tc : CASES) {
        gfxdc dcSrc(SRC_W, SRC_H);
        FillPattern(dcSrc, 6);
        dcSrc.SetOrigin(tc.iSrcOriginX, tc.iSrcOriginY);
        gfxdc dcEngine(DST_W, DST_H);
        swsurface sw(DST_W, DST_H);
        FillPattern(dcEngine, 7);
        FillPattern(sw.dc, 7);
        rect rS = tc.rSrc;
        rect rD = {4, 4, 0, 0};
        dcEngine.Blit(tc.uOp, dcSrc, rS, rD, 255);
        rS = tc.rSrc;
        rD = {4, 4, 0, 0};
        sw.dc.Blit(tc.uOp, dcSrc, rS, rD, 255);
        EXPECT_TRUE(SurfaceMatches(dcEngine, SurfacePixels(sw.dc))) << tc.szName;
    }
}

// The image loader's worker makes and fills canvases while the main thread
// draws on the engine.
TEST_F(enginetest, CanvasesFromAWorkerWhileTheMainThreadDraws)
{
    constexpr int ROUND_CNT = 60;
    uint32_t uNodes = galsim::LiveNodes();
    std::thread worker([] {
        for (int i = 0; i < ROUND_CNT; ++i) {
            gfxdc dc(12 + i % 5, 9);
            FillPattern(dc, uint32_t(i));
            gfxdc dcKept(dc);
            EXPECT_EQ(dcKept.GetPixel(3, 3), PatternPixel(uint32_t(i) * 7919u + uint32_t(3 * dc.GetWidth() + 3)));
        }
    });
    gfxdc dcDst(16, 16);
    gfxdc dcSrc(8, 8);
    FillPattern(dcSrc, 8);
    for (int i = 0; i < ROUND_CNT; ++i) {
        rect rS = {0, 0, 8, 8};
        rect rD = {i % 8, i % 5, 0, 0};
        dcDst.Blit(BLENDMODE_OVER, dcSrc, rS, rD, uint32_t(50 + i));
    }
    worker.join();
    rect r = dcDst.GetBounds();
    dcDst.FillRect(r);                          // a commit: every scheduled release is carried out
    EXPECT_EQ(galsim::LiveNodes(), uNodes + 3); // the two surfaces here and the scratch
}

namespace {

// A small fixed-seed generator, so that every run draws the same cases.
struct casegen {
    uint32_t uState;
    uint32_t Next(uint32_t uBelow)
    {
        uState = uState * 1664525u + 1013904223u;
        return (uState >> 8) % uBelow;
    }
    int32_t Range(int32_t iLo, int32_t iHi) { return iLo + int32_t(Next(uint32_t(iHi - iLo + 1))); }
};

} // namespace

// Random rectangles, clip regions and origins: engine and software agree
// wherever the engine does not differ by design.
TEST_F(enginetest, RandomBlitsMatchSoftware)
{
    casegen gen{12345};
    for (int iCase = 0; iCase < 200; ++iCase) {
        uint32_t uMode = gen.Next(6);
        uint32_t uAlpha = gen.Next(3) == 0 ? 255 : gen.Next(256);
        blitop uOrient = ORIENTS[gen.Next(6)];
        bool bStretch = gen.Next(2) == 0;
        rect rSrc = {gen.Range(0, 3), gen.Range(0, 2), gen.Range(1, 4), gen.Range(1, 3)};
        rect rDst = {gen.Range(-4, 10), gen.Range(-4, 10), gen.Range(1, 14), gen.Range(1, 12)};
        rectrgn rgn;
        for (int i = gen.Range(1, 3); i > 0; --i)
            rgn.AddRect(rect{gen.Range(0, 12), gen.Range(0, 10), gen.Range(1, 8), gen.Range(1, 8)});
        int32_t iOx = gen.Range(-2, 3);
        int32_t iOy = gen.Range(-2, 3);
        if (bStretch && (rDst.x + iOx < 0 || rDst.y + iOy < 0)) {
            // Cut differently on the engine by design; see the dedicated tests.
            rDst.x = 2;
            rDst.y = 2;
            iOx = iOy = 0;
        }
        gfxdc dcEngine(DST_W, DST_H);
        gfxdc dcSrc(SRC_W, SRC_H);
        swsurface sw(DST_W, DST_H);
        FillPattern(dcEngine, uint32_t(iCase));
        FillPattern(sw.dc, uint32_t(iCase));
        FillPattern(dcSrc, uint32_t(iCase) + 1000);
        for (gfxdc* pDc : {&dcEngine, &sw.dc}) {
            pDc->SetClipRegion(rgn);
            pDc->SetOrigin(iOx, iOy);
        }
        blitop uStretch = bStretch ? GFXSTRETCH : 0;
        rect rS = rSrc;
        rect rD = rDst;
        dcEngine.Blit(uOrient | uMode | uStretch, dcSrc, rS, rD, uAlpha);
        rS = rSrc;
        rD = rDst;
        sw.dc.Blit(uOrient | EngineTwin(uMode) | uStretch, dcSrc, rS, rD, uAlpha);
        bool bTranslucent = uAlpha != 255 && uMode != BLENDMODE_COPY;
        uint32_t uTolerance = !bTranslucent ? 0 : (bStretch ? 3 : (uMode == BLENDMODE_MULTIPLY ? 1 : 0));
        EXPECT_TRUE(NearlyEqual(SurfacePixels(dcEngine), SurfacePixels(sw.dc), uTolerance))
            << "case " << iCase << ": mode " << uMode << " alpha " << uAlpha << " orientation " << uOrient
            << (bStretch ? " stretched" : "");
    }
}

TEST_F(enginetest, BlitAtAndBlitOverAt)
{
    gfxdc dcSrc(SRC_W, SRC_H);
    FillPattern(dcSrc, 9);
    gfxdc dcEngine(DST_W, DST_H);
    swsurface sw(DST_W, DST_H);
    FillPattern(dcEngine, 10);
    FillPattern(sw.dc, 10);
    for (gfxdc* pDc : {&dcEngine, &sw.dc}) {
        pDc->BlitAt(GFXMOV, dcSrc, rect{1, 1, 5, 3}, -2, 3);
        pDc->BlitOverAt(dcSrc, rect{0, 0, 7, 5}, 9, -1);
    }
    EXPECT_TRUE(SurfaceMatches(dcEngine, SurfacePixels(sw.dc)));
}

// Wide stretches, enlarged and reduced, in every orientation and through a
// clip that leaves a part of the destination: the engine samples a row in
// runs of the software path's row sampler, with its exact fractions.
TEST_F(enginetest, WideStretchesMatchSoftwareExactly)
{
    struct widecase {
        int32_t iSrcW, iSrcH, iDstW, iDstH;
    };
    const widecase CASES[] = {{300, 7, 700, 9}, {700, 5, 170, 4}, {257, 3, 513, 3}};
    for (const widecase& tc : CASES) {
        for (blitop uOrient : ORIENTS) {
            SCOPED_TRACE(testing::Message() << tc.iSrcW << "x" << tc.iSrcH << " to " << tc.iDstW << "x" << tc.iDstH
                                            << " orientation " << uOrient);
            const bool bTurned = uOrient == GFXROTCW || uOrient == GFXROTCCW;
            const int32_t iW = bTurned ? tc.iDstH : tc.iDstW, iH = bTurned ? tc.iDstW : tc.iDstH;
            gfxdc dcSrc(tc.iSrcW, tc.iSrcH);
            FillPattern(dcSrc, 7);
            gfxdc dcEngine(iW + 4, iH + 4);
            swsurface sw(iW + 4, iH + 4);
            rectrgn rgn;
            rgn.AddRect(rect{3, 1, iW - 5, iH});
            const uint32_t uFiltered = galsim::CallCount(galsim::CALL_2D_FILTER_BLIT);
            for (gfxdc* pDc : {&dcEngine, &sw.dc}) {
                FillPattern(*pDc, 3);
                pDc->SetClipRegion(rgn);
                rect rS = {0, 0, tc.iSrcW, tc.iSrcH};
                rect rD = {2, 1, iW, iH};
                pDc->Blit(uOrient | GFXSTRETCH, dcSrc, rS, rD, 255);
            }
            // Upright ones are the engine's; some turned ones go to software.
            if (!bTurned) {
                EXPECT_EQ(galsim::CallCount(galsim::CALL_2D_FILTER_BLIT), uFiltered + 1);
            }
            EXPECT_TRUE(NearlyEqual(SurfacePixels(dcEngine), SurfacePixels(sw.dc), 0));
        }
    }
}
