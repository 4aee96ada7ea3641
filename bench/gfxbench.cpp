// Software drawing against references measured in the same run: memset and
// memcpy over the same bytes, pixman on the same premultiplied pixels. Each
// benchmark runs hot (one set of buffers, in cache) and cold (a ring of
// buffers several times the last-level cache). The counter "ratio" is the
// reference's time over ours: 1.0 is as fast as the reference, above is faster.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "gfx/gfxdc_sw.h"

namespace {

constexpr int32_t SCREEN_W = 1024;
constexpr int32_t SCREEN_H = 768;
constexpr size_t DEFAULT_LLC_BYTES = 32u << 20;
// A cold ring holds this many times the last-level cache.
constexpr size_t COLD_FACTOR = 2;

size_t LastLevelCacheBytes()
{
    long lBytes = 0;
#ifdef _SC_LEVEL3_CACHE_SIZE
    lBytes = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (lBytes <= 0)
        lBytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
    return lBytes > 0 ? static_cast<size_t>(lBytes) : DEFAULT_LLC_BYTES;
}

// A set of equal surfaces, each with a pixman image over the same pixels.
// Random content is premultiplied (no colour channel above its alpha).
struct surfacering {
    surfacering(int32_t iW, int32_t iH, bool bCold, uint32_t uSeed, bool bRandom)
    {
        const size_t uBytes = static_cast<size_t>(iW) * static_cast<size_t>(iH) * sizeof(argb);
        size_t uCount = 1;
        if (bCold)
            uCount = (COLD_FACTOR * LastLevelCacheBytes() + uBytes - 1) / uBytes;
        uint32_t uState = uSeed * 2654435761u + 1;
        for (size_t u = 0; u < uCount; ++u) {
            m_vpDc.push_back(std::make_unique<gfxdc_sw>(iW, iH));
            gfxdc_sw& Dc = *m_vpDc.back();
            for (int32_t y = 0; y < iH; ++y) {
                argb* p = Dc.GetPixels() + static_cast<intptr_t>(y) * Dc.GetStride();
                for (int32_t x = 0; x < iW; ++x) {
                    uState ^= uState << 13;
                    uState ^= uState >> 17;
                    uState ^= uState << 5;
                    const uint32_t uA = uState >> 24;
                    p[x] = bRandom ? uA << 24 | MulPixel(uState & 0x00FFFFFFu, uA) : 0xFF808080u;
                }
            }
            m_vpImg.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, iW, iH, Dc.GetPixels(),
                                                       Dc.GetStride() * static_cast<int>(sizeof(argb))));
        }
    }
    ~surfacering()
    {
        for (pixman_image_t* pImg : m_vpImg)
            pixman_image_unref(pImg);
    }
    size_t Count() const { return m_vpDc.size(); }
    gfxdc_sw& Dc(size_t u) { return *m_vpDc[u % m_vpDc.size()]; }
    pixman_image_t* Img(size_t u) { return m_vpImg[u % m_vpImg.size()]; }

    std::vector<std::unique_ptr<gfxdc_sw>> m_vpDc;
    std::vector<pixman_image_t*> m_vpImg;
};

// Rings are made once per run and kept: the framework calls each benchmark
// several times. Every use passes its own seed, so ours and the reference
// never share buffers (a cold reference would find them in the cache).
surfacering& Ring(int32_t iW, int32_t iH, bool bCold, uint32_t uSeed, bool bRandom)
{
    static std::map<std::tuple<int32_t, int32_t, bool, uint32_t, bool>, std::unique_ptr<surfacering>> s_Rings;
    auto& pRing = s_Rings[std::make_tuple(iW, iH, bCold, uSeed, bRandom)];
    if (!pRing)
        pRing = std::make_unique<surfacering>(iW, iH, bCold, uSeed, bRandom);
    return *pRing;
}

typedef std::chrono::steady_clock benchclock;

// Runs ours and the reference in turn on the next buffers of their rings
// and reports our time as the benchmark's and the ratio as a counter.
template <typename OURS, typename REFERENCE>
void Compare(benchmark::State& State, size_t uBytes, OURS Ours, REFERENCE Reference)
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

constexpr size_t SCREEN_BYTES = static_cast<size_t>(SCREEN_W) * SCREEN_H * sizeof(argb);
const rect SCREEN_RECT{0, 0, SCREEN_W, SCREEN_H};

void FillCopyVsMemset(benchmark::State& State)
{
    const bool bCold = State.range(0) != 0;
    surfacering& Dst = Ring(SCREEN_W, SCREEN_H, bCold, 100, false);
    surfacering& Ref = Ring(SCREEN_W, SCREEN_H, bCold, 200, false);
    for (size_t u = 0; u < Dst.Count(); ++u)
        Dst.Dc(u).SetFillColor(0xFF336699, BLENDMODE_COPY);
    Compare(
        State, SCREEN_BYTES, [&](size_t u) { Dst.Dc(u).FillRect(SCREEN_RECT); },
        [&](size_t u) { memset(Ref.Dc(u).GetPixels(), 0x66, SCREEN_BYTES); });
}

void FillOverVsPixman(benchmark::State& State)
{
    const bool bCold = State.range(0) != 0;
    surfacering& Dst = Ring(SCREEN_W, SCREEN_H, bCold, 101, true);
    surfacering& Ref = Ring(SCREEN_W, SCREEN_H, bCold, 201, true);
    const argb cFill = 0x80402010;
    for (size_t u = 0; u < Dst.Count(); ++u)
        Dst.Dc(u).SetFillColorDefault(cFill);
    // pixman's colour: 16 bits a channel, premultiplied like ours
    const pixman_color_t Colour{0x4040, 0x2020, 0x1010, 0x8080};
    const pixman_rectangle16_t Rect{0, 0, SCREEN_W, SCREEN_H};
    Compare(
        State, SCREEN_BYTES, [&](size_t u) { Dst.Dc(u).FillRect(SCREEN_RECT); },
        [&](size_t u) { pixman_image_fill_rectangles(PIXMAN_OP_OVER, Ref.Img(u), &Colour, 1, &Rect); });
}

void FillOverVsMemset(benchmark::State& State)
{
    const bool bCold = State.range(0) != 0;
    surfacering& Dst = Ring(SCREEN_W, SCREEN_H, bCold, 101, true);
    surfacering& Ref = Ring(SCREEN_W, SCREEN_H, bCold, 200, false);
    for (size_t u = 0; u < Dst.Count(); ++u)
        Dst.Dc(u).SetFillColorDefault(0x80402010);
    Compare(
        State, SCREEN_BYTES, [&](size_t u) { Dst.Dc(u).FillRect(SCREEN_RECT); },
        [&](size_t u) { memset(Ref.Dc(u).GetPixels(), 0x66, SCREEN_BYTES); });
}

void BlitCopyVsMemcpy(benchmark::State& State)
{
    const bool bCold = State.range(0) != 0;
    surfacering& Src = Ring(SCREEN_W, SCREEN_H, bCold, 102, true);
    surfacering& Dst = Ring(SCREEN_W, SCREEN_H, bCold, 100, false);
    surfacering& RefSrc = Ring(SCREEN_W, SCREEN_H, bCold, 202, true);
    surfacering& RefDst = Ring(SCREEN_W, SCREEN_H, bCold, 200, false);
    Compare(
        State, SCREEN_BYTES,
        [&](size_t u) { Dst.Dc(u).DrawImageTransformed(GFXMOV, Src.Dc(u + 1), SCREEN_RECT, SCREEN_RECT, 255); },
        [&](size_t u) { memcpy(RefDst.Dc(u).GetPixels(), RefSrc.Dc(u + 1).GetPixels(), SCREEN_BYTES); });
}

void BlitOverVsPixman(benchmark::State& State)
{
    const bool bCold = State.range(0) != 0;
    surfacering& Src = Ring(SCREEN_W, SCREEN_H, bCold, 102, true);
    surfacering& Dst = Ring(SCREEN_W, SCREEN_H, bCold, 101, true);
    surfacering& RefSrc = Ring(SCREEN_W, SCREEN_H, bCold, 202, true);
    surfacering& RefDst = Ring(SCREEN_W, SCREEN_H, bCold, 201, true);
    Compare(
        State, SCREEN_BYTES,
        [&](size_t u) { Dst.Dc(u).DrawImageTransformed(BLENDMODE_OVER, Src.Dc(u + 1), SCREEN_RECT, SCREEN_RECT, 255); },
        [&](size_t u) {
            pixman_image_composite32(PIXMAN_OP_OVER, RefSrc.Img(u + 1), nullptr, RefDst.Img(u), 0, 0, 0, 0, 0, 0,
                                     SCREEN_W, SCREEN_H);
        });
}

void QuarterTurnVsMemcpy(benchmark::State& State)
{
    const bool bCold = State.range(0) != 0;
    // a portrait image turned onto the landscape screen
    surfacering& Src = Ring(SCREEN_H, SCREEN_W, bCold, 103, true);
    surfacering& Dst = Ring(SCREEN_W, SCREEN_H, bCold, 100, false);
    surfacering& RefSrc = Ring(SCREEN_H, SCREEN_W, bCold, 203, true);
    surfacering& RefDst = Ring(SCREEN_W, SCREEN_H, bCold, 200, false);
    const rect rSrc{0, 0, SCREEN_H, SCREEN_W};
    Compare(
        State, SCREEN_BYTES,
        [&](size_t u) { Dst.Dc(u).DrawImageTransformed(GFXROTCW, Src.Dc(u + 1), rSrc, SCREEN_RECT, 255); },
        [&](size_t u) { memcpy(RefDst.Dc(u).GetPixels(), RefSrc.Dc(u + 1).GetPixels(), SCREEN_BYTES); });
}

void QuarterTurnVsPixman(benchmark::State& State)
{
    const bool bCold = State.range(0) != 0;
    surfacering& Src = Ring(SCREEN_H, SCREEN_W, bCold, 103, true);
    surfacering& Dst = Ring(SCREEN_W, SCREEN_H, bCold, 100, false);
    surfacering& RefSrc = Ring(SCREEN_H, SCREEN_W, bCold, 204, true);
    surfacering& RefDst = Ring(SCREEN_W, SCREEN_H, bCold, 200, false);
    // destination (u, v) shows source (v, H - 1 - u): a 90 degree rotation
    pixman_transform_t Turn;
    pixman_transform_init_rotate(&Turn, 0, pixman_int_to_fixed(1));
    pixman_transform_translate(&Turn, nullptr, 0, pixman_int_to_fixed(SCREEN_W));
    for (size_t u = 0; u < RefSrc.Count(); ++u) {
        pixman_image_set_transform(RefSrc.Img(u), &Turn);
        pixman_image_set_filter(RefSrc.Img(u), PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    const rect rSrc{0, 0, SCREEN_H, SCREEN_W};
    Compare(
        State, SCREEN_BYTES,
        [&](size_t u) { Dst.Dc(u).DrawImageTransformed(GFXROTCW, Src.Dc(u + 1), rSrc, SCREEN_RECT, 255); },
        [&](size_t u) {
            pixman_image_composite32(PIXMAN_OP_SRC, RefSrc.Img(u + 1), nullptr, RefDst.Img(u), 0, 0, 0, 0, 0, 0,
                                     SCREEN_W, SCREEN_H);
        });
}

constexpr int32_t HALF_W = SCREEN_W / 2, HALF_H = SCREEN_H / 2;

void StretchVsPixmanBilinear(benchmark::State& State)
{
    const bool bCold = State.range(0) != 0;
    surfacering& Src = Ring(HALF_W, HALF_H, bCold, 105, true);
    surfacering& Dst = Ring(SCREEN_W, SCREEN_H, bCold, 100, false);
    surfacering& RefSrc = Ring(HALF_W, HALF_H, bCold, 205, true);
    surfacering& RefDst = Ring(SCREEN_W, SCREEN_H, bCold, 200, false);
    // destination to source: half, so 1024 x 768 samples the 512 x 384 image
    pixman_transform_t Scale;
    pixman_transform_init_scale(&Scale, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    for (size_t u = 0; u < RefSrc.Count(); ++u) {
        pixman_image_set_transform(RefSrc.Img(u), &Scale);
        pixman_image_set_filter(RefSrc.Img(u), PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_repeat(RefSrc.Img(u), PIXMAN_REPEAT_PAD);
    }
    const rect rSrc{0, 0, HALF_W, HALF_H};
    Compare(
        State, SCREEN_BYTES,
        [&](size_t u) { Dst.Dc(u).DrawImageTransformed(GFXSTRETCH, Src.Dc(u + 1), rSrc, SCREEN_RECT, 255); },
        [&](size_t u) {
            pixman_image_composite32(PIXMAN_OP_SRC, RefSrc.Img(u + 1), nullptr, RefDst.Img(u), 0, 0, 0, 0, 0, 0,
                                     SCREEN_W, SCREEN_H);
        });
}

void StretchVsMemcpy(benchmark::State& State)
{
    const bool bCold = State.range(0) != 0;
    surfacering& Src = Ring(HALF_W, HALF_H, bCold, 105, true);
    surfacering& Dst = Ring(SCREEN_W, SCREEN_H, bCold, 100, false);
    surfacering& RefSrc = Ring(SCREEN_W, SCREEN_H, bCold, 202, true);
    surfacering& RefDst = Ring(SCREEN_W, SCREEN_H, bCold, 200, false);
    const rect rSrc{0, 0, HALF_W, HALF_H};
    Compare(
        State, SCREEN_BYTES,
        [&](size_t u) { Dst.Dc(u).DrawImageTransformed(GFXSTRETCH, Src.Dc(u + 1), rSrc, SCREEN_RECT, 255); },
        [&](size_t u) { memcpy(RefDst.Dc(u).GetPixels(), RefSrc.Dc(u + 1).GetPixels(), SCREEN_BYTES); });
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
BENCHMARK(QuarterTurnVsMemcpy)->Apply(Args);
BENCHMARK(QuarterTurnVsPixman)->Apply(Args);
BENCHMARK(StretchVsMemcpy)->Apply(Args);
BENCHMARK(StretchVsPixmanBilinear)->Apply(Args);

BENCHMARK_MAIN();
