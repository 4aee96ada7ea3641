// PNG files from outside: whatever the bytes, decoding either fails or
// gives an image within the size limit whose pixels are premultiplied.
#include <cstddef>
#include <cstdint>

#include "images/imgpng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // One context across inputs, as the loader keeps it.
    static imgloadctx s_ctx;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    if (DecodePng(s_ctx, pData, uSize, uWidth, uHeight) != PNG_DECODED) {
        return 0;
    }
    uint64_t u64Pixels = static_cast<uint64_t>(uWidth) * uHeight;
    if (u64Pixels > IMG_MAX_PIXELS || u64Pixels > s_ctx.uCapacity) {
        __builtin_trap();
    }
    for (uint64_t u = 0; u < u64Pixels; ++u) {
        uint32_t uPixel = s_ctx.pBuffer[u];
        uint32_t uAlpha = uPixel >> 24;
        if (((uPixel >> 16) & 0xFF) > uAlpha || ((uPixel >> 8) & 0xFF) > uAlpha || (uPixel & 0xFF) > uAlpha) {
            __builtin_trap();
        }
    }
    return 0;
}
