// A tiny font built in memory for layout tests: every glyph is a box of a
// known width, filled or holding a single pixel, in one strip row.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/bmpfont.h"

class testfont
{
public:
    enum ink { SOLID, EMPTY, DOT }; // DOT: only the cell's top-left pixel

    static constexpr uint16_t STRIDE = 8; // 256 columns
    static constexpr uint8_t HEIGHT = 10;

    // The default repertoire:
    //   tab: width 0, gap 7;   space: width 3, gap 1;
    //   A, B, C: widths 4, 6, 8, adjust 1, gap 2 (solid);
    //   '.': width 1, one pixel;   W: width 40 (solid);
    //   U+200B: width 1, empty;   U+FFFD: width 5, gap 1 (solid).
    // Header: height 10, spacing 1, baseline 7, caps 5, x-height 3, descent 2.
    explicit testfont(bool bDefaultRanges = true);

    void AddRange(uint32_t uFirst, const std::vector<uint8_t>& vuWidths, int8_t iAdjust, int8_t iGap, ink eInk);
    // The header over the current tables (valid until the next AddRange).
    const bmpfont& Font();

private:
    std::vector<bmpfontrange> m_vRanges;
    std::vector<uint8_t> m_vuWidths;
    std::vector<uint32_t> m_vuBits;
    uint32_t m_uColumn = 0;
    bmpfont m_font{};
};
