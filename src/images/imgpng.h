// PNG decoding through libpng's simplified read interface into a loader
// context's reusable buffer, as premultiplied 0xAARRGGBB pixels.
#pragma once

#include <cstddef>
#include <cstdint>

// Images are limited to the pixels of the screen (1024 x 768).
const uint32_t IMG_MAX_PIXELS = 786432;

// A loader context: a pixel buffer that only grows, and whether its loads
// print diagnostics. One for the main thread, one for the worker.
struct imgloadctx {
    uint32_t* pBuffer = nullptr;
    uint32_t uCapacity = 0; // pixels
    uint8_t bDiagnostics = 0;
};

enum pngresult {
    PNG_DECODED = 0,
    PNG_ERROR_READ,  // not a PNG libpng can start on
    PNG_ERROR_SIZE,  // more pixels than IMG_MAX_PIXELS
    PNG_ERROR_ALLOC, // no buffer for the pixels
    PNG_ERROR_DECODE // the pixel data failed
};

// The loader's text for a failure ("Error reading", "Size error", ...).
const char* PngResultText(pngresult eResult);

// Decodes into ctx.pBuffer (width x height pixels, stride = width). The
// size is checked before anything is allocated or written.
pngresult DecodePng(imgloadctx& ctx, const void* pData, size_t uSize, uint32_t& uWidth, uint32_t& uHeight);

// Premultiplies every pixel whose alpha is below 255 (rounded); four at a
// time where the machine has SSE2, one at a time by the plain path, which
// gives the same pixels.
void PremultiplyPixels(uint32_t* pPixels, uint32_t uCount);
void PremultiplyPixelsPlain(uint32_t* pPixels, uint32_t uCount);

// Frees the buffer; the capacity becomes 0.
void FreeLoadContext(imgloadctx& ctx);
