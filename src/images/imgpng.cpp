#include "images/imgpng.h"

#include <cstring>
#include <new>
#include <png.h>

#include "gfx/gfxblend.h"

// BGRA bytes read as one native word are 0xAARRGGBB only on little-endian machines.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words assume little endian");

namespace {

// c x a / 255 rounded, exact for 8-bit values without overflowing 32 bits.
const uint32_t MUL_FACTOR = 65793;
const uint32_t MUL_ROUND = 8388608;
const uint32_t MUL_SHIFT = 24;
const uint32_t PIXELS_PER_VECTOR = 4;

inline uint32_t MulAlpha(uint32_t uChannel, uint32_t uAlpha)
{
    return (uChannel * uAlpha * MUL_FACTOR + MUL_ROUND) >> MUL_SHIFT;
}

bool EnsureCapacity(imgloadctx& ctx, uint32_t uPixels)
{
    if (ctx.uCapacity >= uPixels && ctx.pBuffer) {
        return true;
    }
    delete[] ctx.pBuffer;
    ctx.pBuffer = new (std::nothrow) uint32_t[uPixels ? uPixels : 1];
    ctx.uCapacity = ctx.pBuffer ? uPixels : 0;
    return ctx.pBuffer != nullptr;
}

} // namespace

const char* PngResultText(pngresult eResult)
{
    switch (eResult) {
    case PNG_DECODED: return "";
    case PNG_ERROR_READ: return "Error reading";
    case PNG_ERROR_SIZE: return "Size error";
    case PNG_ERROR_ALLOC: return "Mem Error";
    case PNG_ERROR_DECODE: return "Mem error";
    }
    return "Error reading";
}

pngresult DecodePng(imgloadctx& ctx, const void* pData, size_t uSize, uint32_t& uWidth, uint32_t& uHeight)
{
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, pData, uSize)) {
        png_image_free(&image);
        return PNG_ERROR_READ;
    }
    image.format = PNG_FORMAT_BGRA;
    // In 64 bits: a crafted header must not wrap the product past the limit.
    uint64_t u64Pixels = static_cast<uint64_t>(image.width) * image.height;
    if (u64Pixels > IMG_MAX_PIXELS) {
        png_image_free(&image);
        return PNG_ERROR_SIZE;
    }
    uint32_t uPixels = static_cast<uint32_t>(u64Pixels);
    if (!EnsureCapacity(ctx, uPixels)) {
        png_image_free(&image);
        return PNG_ERROR_ALLOC;
    }
    if (!png_image_finish_read(&image, nullptr, ctx.pBuffer, 0, nullptr)) {
        png_image_free(&image);
        return PNG_ERROR_DECODE;
    }
    uWidth = image.width;
    uHeight = image.height;
    PremultiplyPixels(ctx.pBuffer, uPixels);
    return PNG_DECODED;
}

void PremultiplyPixelsPlain(uint32_t* pPixels, uint32_t uCount)
{
    for (uint32_t u = 0; u < uCount; ++u) {
        uint32_t uPixel = pPixels[u];
        uint32_t uAlpha = uPixel >> 24;
        if (uAlpha == 255) {
            continue;
        }
        if (uAlpha == 0) {
            pPixels[u] = 0;
            continue;
        }
        uint32_t uRed = MulAlpha((uPixel >> 16) & 0xFF, uAlpha);
        uint32_t uGreen = MulAlpha((uPixel >> 8) & 0xFF, uAlpha);
        uint32_t uBlue = MulAlpha(uPixel & 0xFF, uAlpha);
        pPixels[u] = uAlpha << 24 | uRed << 16 | uGreen << 8 | uBlue;
    }
}

// Four pixels at a time: each colour channel times its pixel's alpha,
// rounded as MulAlpha rounds, the alpha kept (255 keeps the pixel, 0 makes
// it zero, as the plain path does); four opaque pixels are left at once.
void PremultiplyPixels(uint32_t* pPixels, uint32_t uCount)
{
    uint32_t u = 0;
#if defined(__SSE2__)
    const __m128i vAlpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; u + PIXELS_PER_VECTOR <= uCount; u += PIXELS_PER_VECTOR) {
        __m128i* pAt = reinterpret_cast<__m128i*>(pPixels + u);
        __m128i v = _mm_loadu_si128(pAt);
        __m128i vA = _mm_and_si128(v, vAlpha);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(vA, vAlpha)) == 0xFFFF) {
            continue;
        }
        __m128i vK = _mm_srli_epi32(v, 24);
        vK = _mm_or_si128(vK, _mm_slli_epi32(vK, 16));
        _mm_storeu_si128(pAt, _mm_or_si128(_mm_andnot_si128(vAlpha, MulPixels(v, vK)), vA));
    }
#endif
    PremultiplyPixelsPlain(pPixels + u, uCount - u);
}

void FreeLoadContext(imgloadctx& ctx)
{
    delete[] ctx.pBuffer;
    ctx.pBuffer = nullptr;
    ctx.uCapacity = 0;
}
