#include "galblend.h"

#include <algorithm>

#include "gal.h"
#include "pixel/pixelmul.h"

namespace {

constexpr uint32_t CHANNEL_MAX = 255;
constexpr uint32_t ALPHA_SHIFT = 24;

// A factor's value for one channel: "straight" and "inversed" read the other
// pixel's alpha, "colour" the other pixel's own channel.
inline uint32_t Factor(uint32_t uMode, uint32_t uOtherAlpha, uint32_t uOtherChannel)
{
    switch (uMode) {
    case GAL_FACTOR_ONE: return CHANNEL_MAX;
    case GAL_FACTOR_STRAIGHT: return uOtherAlpha;
    case GAL_FACTOR_INVERSED: return CHANNEL_MAX - uOtherAlpha;
    case GAL_FACTOR_COLOR: return uOtherChannel;
    default: return 0;
    }
}

inline uint32_t BlendOne(uint32_t uSrc, uint32_t uDst, uint32_t uSrcFactor, uint32_t uDstFactor)
{
    uint32_t uSrcAlpha = uSrc >> ALPHA_SHIFT;
    uint32_t uDstAlpha = uDst >> ALPHA_SHIFT;
    uint32_t uOut = 0;
    for (uint32_t uShift = 0; uShift < 32; uShift += 8) {
        uint32_t uS = (uSrc >> uShift) & 0xFF;
        uint32_t uD = (uDst >> uShift) & 0xFF;
        uint32_t uFs = Factor(uSrcFactor, uDstAlpha, uD);
        uint32_t uFd = Factor(uDstFactor, uSrcAlpha, uS);
        uint32_t uV = std::min<uint32_t>(mul(uS, uFs) + mul(uD, uFd), CHANNEL_MAX);
        uOut |= uV << uShift;
    }
    return uOut;
}

// The factors as constants, so that each row's pair compiles to its own
// loop. Where a factor is one value for all four channels, a side that adds
// nothing (a zero factor or a zero pixel) lets the other side through as it
// is when its factor is 255, or leaves zero: what the formula gives there.
template <uint32_t SRC_FACTOR, uint32_t DST_FACTOR>
void BlendRowFixed(const uint32_t* puSrc, size_t uSrcStep, uint32_t* puDst, size_t uLen)
{
    constexpr bool UNIFORM = SRC_FACTOR != GAL_FACTOR_COLOR && DST_FACTOR != GAL_FACTOR_COLOR;
    for (size_t u = 0; u < uLen; ++u, puSrc += uSrcStep) {
        uint32_t uSrc = *puSrc;
        uint32_t uDst = puDst[u];
        if (UNIFORM) {
            uint32_t uFd = Factor(DST_FACTOR, uSrc >> ALPHA_SHIFT, 0);
            if (uFd == 0 || uDst == 0) {
                uint32_t uFs = Factor(SRC_FACTOR, uDst >> ALPHA_SHIFT, 0);
                if (uFs == CHANNEL_MAX) {
                    puDst[u] = uSrc;
                    continue;
                }
                if (uFs == 0 || uSrc == 0) {
                    puDst[u] = 0;
                    continue;
                }
            } else if (uFd == CHANNEL_MAX && (uSrc == 0 || Factor(SRC_FACTOR, uDst >> ALPHA_SHIFT, 0) == 0)) {
                continue;
            }
        }
        puDst[u] = BlendOne(uSrc, uDst, SRC_FACTOR, DST_FACTOR);
    }
}

typedef void (*blendrowfn)(const uint32_t*, size_t, uint32_t*, size_t);

template <uint32_t SRC_FACTOR>
constexpr blendrowfn BLEND_ROW_DST[GAL_FACTOR_COUNT] = {
    BlendRowFixed<SRC_FACTOR, GAL_FACTOR_ZERO>, BlendRowFixed<SRC_FACTOR, GAL_FACTOR_ONE>,
    BlendRowFixed<SRC_FACTOR, GAL_FACTOR_STRAIGHT>, BlendRowFixed<SRC_FACTOR, GAL_FACTOR_INVERSED>,
    BlendRowFixed<SRC_FACTOR, GAL_FACTOR_COLOR>};

const blendrowfn* const BLEND_ROWS[GAL_FACTOR_COUNT] = {
    BLEND_ROW_DST<GAL_FACTOR_ZERO>, BLEND_ROW_DST<GAL_FACTOR_ONE>, BLEND_ROW_DST<GAL_FACTOR_STRAIGHT>,
    BLEND_ROW_DST<GAL_FACTOR_INVERSED>, BLEND_ROW_DST<GAL_FACTOR_COLOR>};

} // namespace

uint32_t GalBlendPixel(uint32_t uSrc, uint32_t uDst, uint32_t uSrcFactor, uint32_t uDstFactor)
{
    return BlendOne(uSrc, uDst, uSrcFactor, uDstFactor);
}

void GalBlendRow(const uint32_t* puSrc, size_t uSrcStep, uint32_t* puDst, size_t uLen, uint32_t uSrcFactor,
                 uint32_t uDstFactor)
{
    if (uSrcFactor >= GAL_FACTOR_COUNT || uDstFactor >= GAL_FACTOR_COUNT) {
        for (size_t u = 0; u < uLen; ++u, puSrc += uSrcStep)
            puDst[u] = BlendOne(*puSrc, puDst[u], uSrcFactor, uDstFactor);
        return;
    }
    BLEND_ROWS[uSrcFactor][uDstFactor](puSrc, uSrcStep, puDst, uLen);
}
