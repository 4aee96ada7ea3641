// Software drawing against references measured in the same run: memset and
// memcpy over the same bytes, pixman on the same premultiplied pixels. Each
// benchmark runs hot (one set of buffers, in cache) and cold (a ring of
// COLD_RING_BYTES, well beyond the last-level cache). Before timing, every
// case runs once on equal inputs and compares its pixels with its
// reference's (exactly, or within a stated bound where they differ by
// design); a mismatch fails the case and the program. The counter "ratio"
// is the reference's time over ours: above 1 we are faster.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "gfx/bmpfont.h"
#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_sw.h"
#include "gfx/gfxdc_vivante.h"

namespace {

constexpr int32_t SCREEN_W = 1024;
constexpr int32_t SCREEN_H = 768;
// Fixed, not the cache size the system reports: a guest may report far
// more than it has, and every cold ring is allocated at once.
constexpr size_t COLD_RING_BYTES = 64u << 20;
// pixman's bilinear filter weighs with 7 bits, ours with 8, and its
// transform is a 16.16 fixed-point approximation of our exact positions.
constexpr uint32_t BILINEAR_TOLERANCE = 8;

bool s_bMismatch = false;

// One surface with a pixman image over the same pixels; a stride wider than
// the surface where asked, as sub-rectangles of an atlas have.
struct surface {
    surface(int32_t iW, int32_t iH, int32_t iPad)
        : vPixels(static_cast<size_t>(iW + iPad) * static_cast<size_t>(iH)), Dc(vPixels.data(), iW, iH, iW + iPad),
          pImg(pixman_image_create_bits(PIXMAN_a8r8g8b8, iW, iH, vPixels.data(),
                                        (iW + iPad) * static_cast<int>(sizeof(argb))))
    {}
    ~surface() { pixman_image_unref(pImg); }
    surface(const surface&) = delete;
    surface& operator=(const surface&) = delete;

    std::vector<argb> vPixels;
    gfxdc_sw Dc;
    pixman_image_t* pImg;
};

enum content { CONTENT_GREY, CONTENT_RANDOM };

// Random content is premultiplied (no colour channel above its alpha).
void Fill(surface& Surf, content Content, uint32_t uSeed)
{
    uint32_t uState = uSeed * 2654435761u + 1;
    for (argb& c : Surf.vPixels) {
        uState ^= uState << 13;
        uState ^= uState >> 17;
        uState ^= uState << 5;
        const uint32_t uA = uState >> 24;
        c = Content == CONTENT_RANDOM ? uA << 24 | MulPixel(uState & 0x00FFFFFFu, uA) : 0xFF808080u;
    }
}

// A set of equal-sized surfaces: one when hot, COLD_RING_BYTES when cold.
struct surfacering {
    surfacering(int32_t iW, int32_t iH, int32_t iPad, bool bCold, uint32_t uSeed, content Content)
    {
        const size_t uBytes = static_cast<size_t>(iW + iPad) * static_cast<size_t>(iH) * sizeof(argb);
        const size_t uCount = bCold ? (COLD_RING_BYTES + uBytes - 1) / uBytes : 1;
        for (size_t u = 0; u < uCount; ++u) {
            m_vpSurf.push_back(std::make_unique<surface>(iW, iH, iPad));
            Fill(*m_vpSurf.back(), Content, uSeed + static_cast<uint32_t>(u));
        }
    }
    gfxdc_sw& Dc(size_t u) { return m_vpSurf[u % m_vpSurf.size()]->Dc; }
    pixman_image_t* Img(size_t u) { return m_vpSurf[u % m_vpSurf.size()]->pImg; }
    size_t Count() const { return m_vpSurf.size(); }

    std::vector<std::unique_ptr<surface>> m_vpSurf;
};

struct ringkey {
    int32_t iW, iH, iPad;
    uint32_t uSeed;
    content Content;
    bool operator<(const ringkey& o) const
    {
        return std::tie(iW, iH, iPad, uSeed, Content) < std::tie(o.iW, o.iH, o.iPad, o.uSeed, o.Content);
    }
};

// Rings are made once per benchmark and kept while it runs: the framework
// calls it several times. Ours and the reference pass their own seeds, so
// they never share buffers (a cold reference would find them in the
// cache). The next benchmark drops them: at most four cold rings exist.
surfacering& Ring(const ringkey& Key, bool bCold, const std::string& sOwner)
{
    static std::map<std::pair<ringkey, bool>, std::unique_ptr<surfacering>> s_Rings;
    static std::string s_sOwner;
    if (sOwner != s_sOwner) {
        s_Rings.clear();
        s_sOwner = sOwner;
    }
    auto& pRing = s_Rings[std::make_pair(Key, bCold)];
    if (!pRing)
        pRing = std::make_unique<surfacering>(Key.iW, Key.iH, Key.iPad, bCold, Key.uSeed, Key.Content);
    return *pRing;
}

// What one side of a case does with the buffers of pass u.
typedef std::function<void(size_t u)> pass;

typedef std::chrono::steady_clock benchclock;

// Runs ours and the reference in turn on the next buffers of their rings
// and reports our time as the benchmark's and the ratio as a counter.
void Compare(benchmark::State& State, size_t uBytes, const pass& Ours, const pass& Reference)
{
    double dOurs = 0, dRef = 0;
    size_t uIdx = 0;
    for (auto _ : State) {
        const auto t0 = benchclock::now();
        Ours(uIdx);
        const auto t1 = benchclock::now();
        Reference(uIdx);
        const auto t2 = benchclock::now();
        const double dT = std::chrono::duration<double>(t1 - t0).count();
        State.SetIterationTime(dT);
        dOurs += dT;
        dRef += std::chrono::duration<double>(t2 - t1).count();
        ++uIdx;
    }
    State.counters["ratio"] = dOurs > 0 ? dRef / dOurs : 0;
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(uBytes));
}

// The largest channel difference between two surfaces' pixels.
uint32_t MaxDifference(const gfxdc_sw& a, const gfxdc_sw& b, int32_t& iAtX, int32_t& iAtY)
{
    uint32_t uMax = 0;
    iAtX = iAtY = -1;
    for (int32_t y = 0; y < a.GetBounds().h; ++y) {
        const argb* pa = a.GetPixels() + static_cast<intptr_t>(y) * a.GetStride();
        const argb* pb = b.GetPixels() + static_cast<intptr_t>(y) * b.GetStride();
        for (int32_t x = 0; x < a.GetBounds().w; ++x) {
            for (uint32_t uShift = 0; uShift < 32; uShift += 8) {
                const int32_t iA = static_cast<int32_t>((pa[x] >> uShift) & 0xFF);
                const int32_t iB = static_cast<int32_t>((pb[x] >> uShift) & 0xFF);
                const uint32_t uDiff = static_cast<uint32_t>(iA > iB ? iA - iB : iB - iA);
                if (uDiff > uMax) {
                    uMax = uDiff;
                    iAtX = x;
                    iAtY = y;
                }
            }
        }
    }
    return uMax;
}

// Ours and the reference on equal inputs; false (and the case skipped
// with the reason) when their pixels differ by more than uTolerance.
bool SamePixels(benchmark::State& State, const char* szCase, const gfxdc_sw& Ours, const gfxdc_sw& Reference,
                uint32_t uTolerance)
{
    int32_t iX, iY;
    const uint32_t uDiff = MaxDifference(Ours, Reference, iX, iY);
    if (uDiff <= uTolerance)
        return true;
    char acWhy[160];
    snprintf(acWhy, sizeof(acWhy), "pixels differ from the reference by %u (bound %u) at %d,%d: %08X against %08X",
             uDiff, uTolerance, iX, iY, Ours.GetPixels()[static_cast<intptr_t>(iY) * Ours.GetStride() + iX],
             Reference.GetPixels()[static_cast<intptr_t>(iY) * Reference.GetStride() + iX]);
    fprintf(stderr, "MISMATCH %s: %s\n", szCase, acWhy);
    State.SkipWithError(acWhy);
    s_bMismatch = true;
    return false;
}

constexpr size_t SCREEN_BYTES = static_cast<size_t>(SCREEN_W) * SCREEN_H * sizeof(argb);
const rect SCREEN_RECT{0, 0, SCREEN_W, SCREEN_H};

// A destination and a source for ours and for the reference, and a check
// pair: fresh equal copies for the comparison before timing.
struct sides {
    surfacering& Dst;
    surfacering& Src;
    surfacering& RefDst;
    surfacering& RefSrc;
};

struct shape {
    int32_t iSrcW, iSrcH, iSrcPad;
    content SrcContent;
    int32_t iDstW, iDstH;
    content DstContent;
};

constexpr uint32_t SEED_DST = 100, SEED_SRC = 300, SEED_REF_DST = 500, SEED_REF_SRC = 700, SEED_CHECK = 900;

// A case without a source (a fill) gets one small source, never a ring.
sides Rings(const shape& Sh, bool bCold, const std::string& sOwner)
{
    const bool bSrcCold = bCold && Sh.iSrcW > 1;
    return {Ring({Sh.iDstW, Sh.iDstH, 0, SEED_DST, Sh.DstContent}, bCold, sOwner),
            Ring({Sh.iSrcW, Sh.iSrcH, Sh.iSrcPad, SEED_SRC, Sh.SrcContent}, bSrcCold, sOwner),
            Ring({Sh.iDstW, Sh.iDstH, 0, SEED_REF_DST, Sh.DstContent}, bCold, sOwner),
            Ring({Sh.iSrcW, Sh.iSrcH, Sh.iSrcPad, SEED_REF_SRC, Sh.SrcContent}, bSrcCold, sOwner)};
}

// What a case draws: ours and the reference given a destination and source.
typedef std::function<void(gfxdc_sw& Dst, pixman_image_t* pDst, const gfxdc_sw& Src, pixman_image_t* pSrc)> drawfn;

// Checks ours against the reference (checkfn, when the reference is
// memset or memcpy and so draws something else) on equal inputs, then times.
void RunCase(benchmark::State& State, const char* szCase, const shape& Sh, size_t uBytes, const drawfn& Ours,
             const drawfn& Reference, const drawfn& Check, uint32_t uTolerance)
{
    const bool bCold = State.range(0) != 0;
    {
        surface OursDst(Sh.iDstW, Sh.iDstH, 0), OursSrc(Sh.iSrcW, Sh.iSrcH, Sh.iSrcPad);
        surface RefDst(Sh.iDstW, Sh.iDstH, 0), RefSrc(Sh.iSrcW, Sh.iSrcH, Sh.iSrcPad);
        Fill(OursDst, Sh.DstContent, SEED_CHECK);
        Fill(RefDst, Sh.DstContent, SEED_CHECK);
        Fill(OursSrc, Sh.SrcContent, SEED_CHECK + 1);
        Fill(RefSrc, Sh.SrcContent, SEED_CHECK + 1);
        Ours(OursDst.Dc, OursDst.pImg, OursSrc.Dc, OursSrc.pImg);
        (Check ? Check : Reference)(RefDst.Dc, RefDst.pImg, RefSrc.Dc, RefSrc.pImg);
        if (!SamePixels(State, szCase, OursDst.Dc, RefDst.Dc, uTolerance))
            return;
    }
    sides S = Rings(Sh, bCold, szCase);
    Compare(
        State, uBytes, [&](size_t u) { Ours(S.Dst.Dc(u), S.Dst.Img(u), S.Src.Dc(u + 1), S.Src.Img(u + 1)); },
        [&](size_t u) { Reference(S.RefDst.Dc(u), S.RefDst.Img(u), S.RefSrc.Dc(u + 1), S.RefSrc.Img(u + 1)); });
}

void PixmanOver(pixman_image_t* pSrc, pixman_image_t* pDst, int32_t iSx, int32_t iSy, int32_t iDx, int32_t iDy,
                int32_t iW, int32_t iH)
{
    pixman_image_composite32(PIXMAN_OP_OVER, pSrc, nullptr, pDst, iSx, iSy, 0, 0, iDx, iDy, iW, iH);
}

void PixmanSrc(pixman_image_t* pSrc, pixman_image_t* pDst, int32_t iW, int32_t iH)
{
    pixman_image_composite32(PIXMAN_OP_SRC, pSrc, nullptr, pDst, 0, 0, 0, 0, 0, 0, iW, iH);
}

// ---- fills

// A colour whose bytes are all alike, so memset writes exactly our pixels.
constexpr argb FILL_MEMSET_COLOUR = 0x66666666u;
constexpr argb FILL_OVER_COLOUR = 0x80402010u;
// pixman's colour: 16 bits a channel, premultiplied like ours.
const pixman_color_t FILL_OVER_PIXMAN{0x4040, 0x2020, 0x1010, 0x8080};
const shape SCREEN_GREY{1, 1, 0, CONTENT_GREY, SCREEN_W, SCREEN_H, CONTENT_GREY};
const shape SCREEN_RANDOM{1, 1, 0, CONTENT_GREY, SCREEN_W, SCREEN_H, CONTENT_RANDOM};

void OverFill(gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw&, pixman_image_t*)
{
    Dst.SetFillColorDefault(FILL_OVER_COLOUR);
    Dst.FillRect(SCREEN_RECT);
}

void PixmanOverFill(gfxdc_sw&, pixman_image_t* pDst, const gfxdc_sw&, pixman_image_t*)
{
    const pixman_rectangle16_t Rect{0, 0, SCREEN_W, SCREEN_H};
    pixman_image_fill_rectangles(PIXMAN_OP_OVER, pDst, &FILL_OVER_PIXMAN, 1, &Rect);
}

void FillCopyVsMemset(benchmark::State& State)
{
    RunCase(
        State, __func__, SCREEN_GREY, SCREEN_BYTES,
        [](gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw&, pixman_image_t*) {
            Dst.SetFillColor(FILL_MEMSET_COLOUR, BLENDMODE_COPY);
            Dst.FillRect(SCREEN_RECT);
        },
        [](gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw&, pixman_image_t*) {
            memset(Dst.GetPixels(), 0x66, SCREEN_BYTES);
        },
        nullptr, 0);
}

void FillOverVsPixman(benchmark::State& State)
{
    RunCase(State, __func__, SCREEN_RANDOM, SCREEN_BYTES, OverFill, PixmanOverFill, nullptr, 0);
}

void FillOverVsMemset(benchmark::State& State)
{
    RunCase(
        State, __func__, SCREEN_RANDOM, SCREEN_BYTES, OverFill,
        [](gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw&, pixman_image_t*) {
            memset(Dst.GetPixels(), 0x66, SCREEN_BYTES);
        },
        PixmanOverFill, 0);
}

// ---- full-screen blits

const shape SCREEN_BLIT{SCREEN_W, SCREEN_H, 0, CONTENT_RANDOM, SCREEN_W, SCREEN_H, CONTENT_RANDOM};

void BlitCopyVsMemcpy(benchmark::State& State)
{
    RunCase(
        State, __func__, SCREEN_BLIT, SCREEN_BYTES,
        [](gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw& Src, pixman_image_t*) {
            Dst.DrawImageTransformed(GFXMOV, Src, SCREEN_RECT, SCREEN_RECT, 255);
        },
        [](gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw& Src, pixman_image_t*) {
            memcpy(Dst.GetPixels(), Src.GetPixels(), SCREEN_BYTES);
        },
        nullptr, 0);
}

void BlitOverVsPixman(benchmark::State& State)
{
    RunCase(
        State, __func__, SCREEN_BLIT, SCREEN_BYTES,
        [](gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw& Src, pixman_image_t*) {
            Dst.DrawImageTransformed(BLENDMODE_OVER, Src, SCREEN_RECT, SCREEN_RECT, 255);
        },
        [](gfxdc_sw&, pixman_image_t* pDst, const gfxdc_sw&, pixman_image_t* pSrc) {
            PixmanOver(pSrc, pDst, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        },
        nullptr, 0);
}

// ---- icons: sub-rectangles of an atlas with an odd stride, at odd places

constexpr int32_t ICON_SIZE = 120;
constexpr int32_t ICON_COUNT = 20;
constexpr int32_t ATLAS_W = 5 * ICON_SIZE + 3, ATLAS_H = 4 * ICON_SIZE + 1, ATLAS_PAD = 7;

struct iconplace {
    int32_t iSx, iSy, iDx, iDy;
};

const std::vector<iconplace>& IconPlaces()
{
    static std::vector<iconplace> s_v;
    if (s_v.empty()) {
        uint32_t uState = 12345;
        for (int32_t i = 0; i < ICON_COUNT; ++i) {
            uState = uState * 1103515245u + 12345u;
            const int32_t iDx = static_cast<int32_t>((uState >> 8) % (SCREEN_W - ICON_SIZE));
            uState = uState * 1103515245u + 12345u;
            const int32_t iDy = static_cast<int32_t>((uState >> 8) % (SCREEN_H - ICON_SIZE));
            s_v.push_back({(i % 5) * ICON_SIZE + 1, (i / 5) * ICON_SIZE, iDx | 1, iDy | 1});
        }
    }
    return s_v;
}

void IconsOverVsPixman(benchmark::State& State)
{
    const shape Sh{ATLAS_W, ATLAS_H, ATLAS_PAD, CONTENT_RANDOM, SCREEN_W, SCREEN_H, CONTENT_RANDOM};
    RunCase(
        State, __func__, Sh, ICON_COUNT * ICON_SIZE * ICON_SIZE * sizeof(argb),
        [](gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw& Src, pixman_image_t*) {
            for (const iconplace& P : IconPlaces())
                Dst.BlitOver(Src, rect{P.iSx, P.iSy, ICON_SIZE, ICON_SIZE}, P.iDx, P.iDy);
        },
        [](gfxdc_sw&, pixman_image_t* pDst, const gfxdc_sw&, pixman_image_t* pSrc) {
            for (const iconplace& P : IconPlaces())
                PixmanOver(pSrc, pDst, P.iSx, P.iSy, P.iDx, P.iDy, ICON_SIZE, ICON_SIZE);
        },
        nullptr, 0);
}

// ---- quarter turn: a portrait image onto the landscape screen

// Destination (u, v) shows source (v, W - 1 - u): source row j lands in
// destination column W - 1 - j, read downwards. pixman maps destination
// pixel centres to source ones: x' = y, y' = W - x.
void SetQuarterTurn(pixman_image_t* pImg)
{
    pixman_transform_t Turn;
    pixman_transform_init_rotate(&Turn, 0, pixman_int_to_fixed(-1));
    pixman_transform_translate(&Turn, nullptr, 0, pixman_int_to_fixed(SCREEN_W));
    pixman_image_set_transform(pImg, &Turn);
    pixman_image_set_filter(pImg, PIXMAN_FILTER_NEAREST, nullptr, 0);
}

const shape PORTRAIT{SCREEN_H, SCREEN_W, 0, CONTENT_RANDOM, SCREEN_W, SCREEN_H, CONTENT_GREY};
const rect PORTRAIT_RECT{0, 0, SCREEN_H, SCREEN_W};

void QuarterTurn(gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw& Src, pixman_image_t*)
{
    Dst.DrawImageTransformed(GFXROTCW, Src, PORTRAIT_RECT, SCREEN_RECT, 255);
}

void PixmanQuarterTurn(gfxdc_sw&, pixman_image_t* pDst, const gfxdc_sw&, pixman_image_t* pSrc)
{
    SetQuarterTurn(pSrc);
    PixmanSrc(pSrc, pDst, SCREEN_W, SCREEN_H);
}

void QuarterTurnVsMemcpy(benchmark::State& State)
{
    RunCase(
        State, __func__, PORTRAIT, SCREEN_BYTES, QuarterTurn,
        [](gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw& Src, pixman_image_t*) {
            memcpy(Dst.GetPixels(), Src.GetPixels(), SCREEN_BYTES);
        },
        PixmanQuarterTurn, 0);
}

void QuarterTurnVsPixman(benchmark::State& State)
{
    RunCase(State, __func__, PORTRAIT, SCREEN_BYTES, QuarterTurn, PixmanQuarterTurn, nullptr, 0);
}

// ---- bilinear stretches

// pixman samples destination pixel centres; ours maps destination pixel k
// to source k * (S - 1) / (D - 1). The transform that makes pixman sample
// the same places: x' = a (x - 1/2) + 1/2 with a = (S - 1) / (D - 1).
void SetStretch(pixman_image_t* pImg, int32_t iSrcW, int32_t iSrcH, int32_t iDstW, int32_t iDstH)
{
    const double dAx = double(iSrcW - 1) / double(iDstW - 1), dAy = double(iSrcH - 1) / double(iDstH - 1);
    pixman_transform_t T;
    pixman_transform_init_scale(&T, pixman_double_to_fixed(dAx), pixman_double_to_fixed(dAy));
    pixman_transform_translate(&T, nullptr, pixman_double_to_fixed(0.5 - 0.5 * dAx),
                               pixman_double_to_fixed(0.5 - 0.5 * dAy));
    pixman_image_set_transform(pImg, &T);
    pixman_image_set_filter(pImg, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(pImg, PIXMAN_REPEAT_PAD);
}

struct stretchcase {
    int32_t iSrcW, iSrcH, iDstW, iDstH;
};

shape StretchShape(const stretchcase& C)
{
    return {C.iSrcW, C.iSrcH, 3, CONTENT_RANDOM, C.iDstW, C.iDstH, CONTENT_GREY};
}

void StretchOurs(const stretchcase& C, gfxdc_sw& Dst, const gfxdc_sw& Src)
{
    Dst.DrawImageTransformed(GFXSTRETCH, Src, rect{0, 0, C.iSrcW, C.iSrcH}, rect{0, 0, C.iDstW, C.iDstH}, 255);
}

void StretchPixman(const stretchcase& C, pixman_image_t* pDst, pixman_image_t* pSrc)
{
    SetStretch(pSrc, C.iSrcW, C.iSrcH, C.iDstW, C.iDstH);
    PixmanSrc(pSrc, pDst, C.iDstW, C.iDstH);
}

void StretchVsPixman(benchmark::State& State, const char* szCase, const stretchcase& C)
{
    RunCase(
        State, szCase, StretchShape(C), static_cast<size_t>(C.iDstW) * C.iDstH * sizeof(argb),
        [&](gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw& Src, pixman_image_t*) { StretchOurs(C, Dst, Src); },
        [&](gfxdc_sw&, pixman_image_t* pDst, const gfxdc_sw&, pixman_image_t* pSrc) { StretchPixman(C, pDst, pSrc); },
        nullptr, BILINEAR_TOLERANCE);
}

const stretchcase STRETCH_DOUBLE{SCREEN_W / 2, SCREEN_H / 2, SCREEN_W, SCREEN_H};
const stretchcase STRETCH_QUARTER{SCREEN_W, SCREEN_H, SCREEN_W / 4, SCREEN_H / 4};
const stretchcase STRETCH_ICON_UP{100, 100, 200, 200};
const stretchcase STRETCH_ICON_DOWN{200, 200, 100, 100};

void StretchDoubleVsPixmanBilinear(benchmark::State& State)
{
    StretchVsPixman(State, __func__, STRETCH_DOUBLE);
}
void StretchQuarterVsPixmanBilinear(benchmark::State& State)
{
    StretchVsPixman(State, __func__, STRETCH_QUARTER);
}
void StretchIconUpVsPixmanBilinear(benchmark::State& State)
{
    StretchVsPixman(State, __func__, STRETCH_ICON_UP);
}
void StretchIconDownVsPixmanBilinear(benchmark::State& State)
{
    StretchVsPixman(State, __func__, STRETCH_ICON_DOWN);
}

void StretchDoubleVsMemcpy(benchmark::State& State)
{
    RunCase(
        State, __func__, StretchShape(STRETCH_DOUBLE), SCREEN_BYTES,
        [](gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw& Src, pixman_image_t*) {
            StretchOurs(STRETCH_DOUBLE, Dst, Src);
        },
        [](gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw& Src, pixman_image_t*) {
            // the destination's bytes, from a source a quarter its size: twice over
            memcpy(Dst.GetPixels(), Src.GetPixels(), SCREEN_BYTES / 4);
            memcpy(Dst.GetPixels() + SCREEN_W * SCREEN_H / 4, Src.GetPixels(), SCREEN_BYTES / 4);
        },
        [](gfxdc_sw&, pixman_image_t* pDst, const gfxdc_sw&, pixman_image_t* pSrc) {
            StretchPixman(STRETCH_DOUBLE, pDst, pSrc);
        },
        BILINEAR_TOLERANCE);
}

// ---- the engine stand-in's filtered blit (host build: our software GAL)

// Canvases live in the engine's video memory, so this case runs hot only.
void EngineStretchVsPixmanBilinear(benchmark::State& State)
{
    const stretchcase C = STRETCH_DOUBLE;
    if (!GfxEngineIsOpen() && !GfxEngineOpen()) {
        State.SkipWithError("the engine does not open");
        s_bMismatch = true;
        return;
    }
    surface Pattern(C.iSrcW, C.iSrcH, 0), Want(C.iDstW, C.iDstH, 0), RefDst(C.iDstW, C.iDstH, 0);
    Fill(Pattern, CONTENT_RANDOM, SEED_CHECK);
    gfxdc Src(C.iSrcW, C.iSrcH), Dst(C.iDstW, C.iDstH);
    rect rAll{0, 0, C.iSrcW, C.iSrcH};
    Src.BlitCopy(GFXMOV, Pattern.Dc, rAll, 0, 0);
    const auto Ours = [&] {
        rect rS{0, 0, C.iSrcW, C.iSrcH}, rD{0, 0, C.iDstW, C.iDstH};
        Dst.Blit(GFXSTRETCH, Src, rS, rD, 255);
    };
    // The engine's pixels are the software stretch's, exactly.
    Ours();
    StretchOurs(C, Want.Dc, Pattern.Dc);
    gfxdc_sw DstView(Dst.GetPixels(), C.iDstW, C.iDstH, Dst.GetStride());
    if (!SamePixels(State, __func__, DstView, Want.Dc, 0))
        return;
    Compare(
        State, static_cast<size_t>(C.iDstW) * C.iDstH * sizeof(argb), [&](size_t) { Ours(); },
        [&](size_t) { StretchPixman(C, RefDst.pImg, Pattern.pImg); });
}

// ---- text

// The reference blends cached coverage with pixman: the line's coverage,
// laid out once by us, as an 8-bit mask, composited with the colour
// through it. Ours lays the text out and draws it on every pass.
constexpr argb TEXT_COLOUR = 0xFF203040u;
constexpr int32_t TEXT_X = 7, TEXT_Y = 101, TEXT_WRAP_W = 1001;
constexpr size_t TEXT_CHARS = 200;

std::wstring Repeated(const wchar_t* szPattern)
{
    std::wstring s;
    while (s.size() < TEXT_CHARS)
        s += szPattern;
    s.resize(TEXT_CHARS);
    return s;
}

const std::wstring& LatinLine()
{
    static const std::wstring s_s = Repeated(L"The quick brown fox jumps over the lazy dog; ");
    return s_s;
}

const std::wstring& HangulLine()
{
    static const std::wstring s_s = Repeated(L"\uD0C4\uC0B0 \uC74C\uB8CC \uD55C\uC794 \uC8FC\uC138\uC694 ");
    return s_s;
}

struct textcase {
    const std::wstring& sText;
    bool bWrapped;
};

void DrawOurText(const textcase& T, gfxdc_sw& Dst)
{
    Dst.SetForeColor(TEXT_COLOUR, BLENDMODE_OVER);
    rect rOut;
    if (T.bWrapped)
        bmpfont::DrawTextWrapped(rOut, &Dst, TEXT_X, TEXT_Y, TEXT_WRAP_W, 0, T.sText.c_str(), bmpfont43);
    else
        bmpfont::DrawText(rOut, &Dst, TEXT_X, TEXT_Y, 0, T.sText.c_str(), bmpfont43);
}

// The text's coverage as pixman's alpha mask over the whole screen, and the
// box it covers.
struct cachedtext {
    explicit cachedtext(const textcase& T) : vbyAlpha(static_cast<size_t>(SCREEN_W) * SCREEN_H)
    {
        gfxdc_sw Scratch(SCREEN_W, SCREEN_H);
        std::unique_ptr<uint32_t[]> puMask = bmpfont::NewMaskBuffer();
        bmpfont::DrawTextToMask(rBox, puMask.get(), Scratch, TEXT_X, TEXT_Y, T.bWrapped ? TEXT_WRAP_W : 0,
                                T.bWrapped ? BMPFONT_JUSTIFY_WIDTH | BMPFONT_WRAP : 0, T.sText.c_str(), bmpfont43, 0);
        IntersectRect(rBox, SCREEN_RECT);
        for (int32_t y = rBox.y; y < rBox.y + rBox.h; ++y)
            for (int32_t x = rBox.x; x < rBox.x + rBox.w; ++x) {
                const uint32_t uCell = (puMask[static_cast<size_t>(y) * BMPFONT_MASK_WORDS + x / 8] >> (x % 8 * 4)) & 7;
                vbyAlpha[static_cast<size_t>(y) * SCREEN_W + x] = static_cast<uint8_t>(GlyphCoverageAlpha(uCell));
            }
        pMask = pixman_image_create_bits(PIXMAN_a8, SCREEN_W, SCREEN_H, reinterpret_cast<uint32_t*>(vbyAlpha.data()),
                                         SCREEN_W);
        const pixman_color_t Colour{0x2020, 0x3030, 0x4040, 0xFFFF};
        pColour = pixman_image_create_solid_fill(&Colour);
    }
    ~cachedtext()
    {
        pixman_image_unref(pMask);
        pixman_image_unref(pColour);
    }
    void Draw(pixman_image_t* pDst) const
    {
        pixman_image_composite32(PIXMAN_OP_OVER, pColour, pMask, pDst, 0, 0, rBox.x, rBox.y, rBox.x, rBox.y, rBox.w,
                                 rBox.h);
    }

    std::vector<uint8_t> vbyAlpha;
    rect rBox{0, 0, 0, 0};
    pixman_image_t* pMask = nullptr;
    pixman_image_t* pColour = nullptr;
};

void TextVsCachedMask(benchmark::State& State, const char* szCase, const textcase& T)
{
    const cachedtext Cache(T);
    RunCase(
        State, szCase, SCREEN_RANDOM, static_cast<size_t>(Cache.rBox.w) * Cache.rBox.h * sizeof(argb),
        [&](gfxdc_sw& Dst, pixman_image_t*, const gfxdc_sw&, pixman_image_t*) { DrawOurText(T, Dst); },
        [&](gfxdc_sw&, pixman_image_t* pDst, const gfxdc_sw&, pixman_image_t*) { Cache.Draw(pDst); }, nullptr, 0);
}

void TextLatinVsCachedMask(benchmark::State& State)
{
    TextVsCachedMask(State, __func__, {LatinLine(), false});
}
void TextHangulVsCachedMask(benchmark::State& State)
{
    TextVsCachedMask(State, __func__, {HangulLine(), false});
}
void TextWrappedLatinVsCachedMask(benchmark::State& State)
{
    TextVsCachedMask(State, __func__, {LatinLine(), true});
}
void TextWrappedHangulVsCachedMask(benchmark::State& State)
{
    TextVsCachedMask(State, __func__, {HangulLine(), true});
}

void Args(benchmark::internal::Benchmark* pBench)
{
    pBench->ArgName("cold")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(FillCopyVsMemset)->Apply(Args);
BENCHMARK(FillOverVsMemset)->Apply(Args);
BENCHMARK(FillOverVsPixman)->Apply(Args);
BENCHMARK(BlitCopyVsMemcpy)->Apply(Args);
BENCHMARK(BlitOverVsPixman)->Apply(Args);
BENCHMARK(IconsOverVsPixman)->Apply(Args);
BENCHMARK(QuarterTurnVsMemcpy)->Apply(Args);
BENCHMARK(QuarterTurnVsPixman)->Apply(Args);
BENCHMARK(StretchDoubleVsMemcpy)->Apply(Args);
BENCHMARK(StretchDoubleVsPixmanBilinear)->Apply(Args);
BENCHMARK(StretchQuarterVsPixmanBilinear)->Apply(Args);
BENCHMARK(StretchIconUpVsPixmanBilinear)->Apply(Args);
BENCHMARK(StretchIconDownVsPixmanBilinear)->Apply(Args);
BENCHMARK(EngineStretchVsPixmanBilinear)->ArgName("cold")->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(TextLatinVsCachedMask)->Apply(Args);
BENCHMARK(TextHangulVsCachedMask)->Apply(Args);
BENCHMARK(TextWrappedLatinVsCachedMask)->Apply(Args);
BENCHMARK(TextWrappedHangulVsCachedMask)->Apply(Args);

// A case whose pixels differ from its reference's fails the program.
int main(int iArgc, char** ppArgv)
{
    benchmark::Initialize(&iArgc, ppArgv);
    if (benchmark::ReportUnrecognizedArguments(iArgc, ppArgv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return s_bMismatch ? 1 : 0;
}
