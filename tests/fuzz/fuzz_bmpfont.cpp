// Text layout and drawing of arbitrary UTF-32 text with any valid flags,
// widths and positions: measuring must give the box drawing gives, and
// nothing may be touched outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_sw.h"

namespace {

const bmpfont* const s_apFonts[] = {&bmpfont33, &bmpfont43, &bmpfont61, &bmpfont71, &bmpfont95};
constexpr size_t HEADER_BYTES = 12;
constexpr size_t MAX_CHARS = 512;

int16_t Int16(const uint8_t* p)
{
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < HEADER_BYTES) {
        return 0;
    }
    textflags uFlags = static_cast<uint16_t>(Int16(pData)) & 0x1FF;
    if ((uFlags & BMPFONT_JUSTIFY_MASK) == BMPFONT_JUSTIFY_MASK) {
        uFlags &= ~BMPFONT_JUSTIFY_MASK;
    }
    if ((uFlags & BMPFONT_VALIGN_MASK) > BMPFONT_VALIGN_BOTTOM) {
        uFlags &= ~BMPFONT_VALIGN_MASK;
    }
    int32_t iWidth = Int16(pData + 2) / 64;
    int32_t x = Int16(pData + 4) / 256;
    int32_t y = Int16(pData + 6) / 256;
    int32_t iOriginX = static_cast<int8_t>(pData[8]);
    const bmpfont& font = *s_apFonts[pData[9] % 5];
    uint32_t uCount = pData[10] % 8;
    std::vector<wchar_t> vText;
    for (size_t u = HEADER_BYTES; u + 4 <= uSize && vText.size() < MAX_CHARS; u += 4) {
        uint32_t uCode;
        std::memcpy(&uCode, pData + u, 4);
        // mostly code points the fonts hold, so that lines get long
        vText.push_back(static_cast<wchar_t>(pData[11] & 1 ? uCode : uCode % 0x180));
    }
    vText.push_back(0);

    static gfxdc_sw s_dc(96, 64);
    s_dc.SetOrigin(iOriginX, 0);
    rect rMeasured, rDrawn;
    bmpfont::DrawTextEx(rMeasured, nullptr, x, y, iWidth, uFlags, vText.data(), font, uCount);
    bmpfont::DrawTextEx(rDrawn, &s_dc, x, y, iWidth, uFlags, vText.data(), font, uCount);
    if (std::memcmp(&rMeasured, &rDrawn, sizeof(rect)) != 0) {
        std::abort();
    }
    return 0;
}
