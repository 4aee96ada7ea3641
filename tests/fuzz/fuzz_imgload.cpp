// Image bytes from packages and the program's resources: whatever they are,
// a load either fails and leaves the target alone, or gives a surface of
// the image's size (PNG turned a quarter turn) within the size limit.
#include <cstddef>
#include <cstdint>

#include "gfx/gfxdc_vivante.h"
#include "images/imgload.h"

namespace {

const uint32_t FUZZ_MAX_TGA_PIXELS = 1u << 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static bool s_bOpen = GfxEngineOpen();
    static imgloadctx s_ctx;
    if (!s_bOpen || uSize < 1 || uSize > UINT32_MAX) {
        return 0;
    }
    // The first byte picks the decoder.
    uint8_t uType = (pData[0] & 1) ? IMGTYPE_TGA : IMGTYPE_PNG;
    if (uType == IMGTYPE_TGA && uSize >= 17) {
        // Large canvases only cost time here; the decoder has its own target.
        uint32_t uPixels = static_cast<uint32_t>(pData[13] | pData[14] << 8) * (pData[15] | pData[16] << 8);
        if (uPixels > FUZZ_MAX_TGA_PIXELS) {
            return 0;
        }
    }
    gfxdc target(2);
    if (images::LoadFromMemory(target, pData + 1, static_cast<uint32_t>(uSize - 1), uType, s_ctx)) {
        if (static_cast<uint64_t>(target.GetWidth()) * target.GetHeight() > IMG_MAX_PIXELS) {
            __builtin_trap();
        }
    } else if (target.GetWidth() != 2 || target.GetPixel(1, 1) != 0xFFFF00FFu) {
        __builtin_trap();
    }
    target = gfxdc();
    // An engine operation commits, which gives back the canvases let go.
    static gfxdc s_dot(1);
    rect r{0, 0, 1, 1};
    s_dot.FillRect(r);
    return 0;
}
