// Bitmap fonts and text layout. A font is a strip of 1-bit glyphs with a
// table of code-point ranges; text is laid out in font pixels, rendered into
// a 4-bit mask at two font pixels a screen pixel in each direction (2 x 2
// sub-pixels a cell) and blended into the context in its foreground colour.
// Without a context the same calls only measure. The shared mask makes the
// drawing calls main-thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/rectrgn.h"

class gfxdc_sw;
struct bmpfont;

// One run of consecutive code points whose glyphs stand side by side in the
// strip, the first at (column, row).
struct bmpfontrange {
    uint32_t uFirst;
    uint32_t uLast;
    uint16_t uColumn;
    uint16_t uRow;
    int8_t iAdjust;     // added before a glyph that follows another
    int8_t iGap;        // added after the glyph, before the next one
    uint16_t uWidthOfs; // index of the range's first width
};
static_assert(sizeof(bmpfontrange) == 16, "range entries are 16 bytes");

// Text flags.
typedef uint32_t textflags;
constexpr textflags BMPFONT_DRAW_L = 0x0;
constexpr textflags BMPFONT_DRAW_C = 0x1;
constexpr textflags BMPFONT_DRAW_R = 0x2;
constexpr textflags BMPFONT_JUSTIFY_MASK = 0x3;
constexpr textflags BMPFONT_ROT_0 = 0x0;
constexpr textflags BMPFONT_ROT_CW = 0x4; // runs downward
constexpr textflags BMPFONT_ROT_180 = 0x8;
constexpr textflags BMPFONT_ROT_CCW = 0xC; // runs upward
constexpr textflags BMPFONT_ROT_MASK = 0xC;
constexpr textflags BMPFONT_VALIGN_TOP = 0x00;     // top of the first cell
constexpr textflags BMPFONT_VALIGN_CAPS = 0x10;    // top of the first line's capitals
constexpr textflags BMPFONT_VALIGN_CENTRE = 0x20;  // capitals to last baseline, centred
constexpr textflags BMPFONT_VALIGN_DESCENT = 0x30; // descent row of the last line
constexpr textflags BMPFONT_VALIGN_BOTTOM = 0x40;  // bottom of the last cell
constexpr textflags BMPFONT_VALIGN_MASK = 0x70;
constexpr textflags BMPFONT_JUSTIFY_WIDTH = 0x80; // justify inside the given width
constexpr textflags BMPFONT_WRAP = 0x100;         // wrap words at the given width

// The text mask: a 4-bit cell for every screen pixel, eight cells a word.
constexpr int32_t BMPFONT_MASK_WIDTH = 1024;
constexpr int32_t BMPFONT_MASK_HEIGHT = 768;
constexpr int32_t BMPFONT_MASK_WORDS = BMPFONT_MASK_WIDTH / 8; // words a row
constexpr uint32_t BMPFONT_MASK_WORD_CNT = BMPFONT_MASK_WORDS * BMPFONT_MASK_HEIGHT;

// Where a glyph is in its font's strip and how it is spaced.
struct bmpglyph {
    uint32_t uColumn;
    uint32_t uRow;
    uint32_t uWidth;
    int32_t iAdjust;
    int32_t iGap;
};

// A line search: the caller fills width, flags, font and the text; NextLine
// fills the line and moves on.
struct bmplinestate {
    int32_t iWidth = 0;   // screen pixels
    textflags uFlags = 0; // only the justify and wrap bits count
    const bmpfont* pFont = nullptr;
    const wchar_t* pStart = nullptr; // remaining text
    const wchar_t* pLimit = nullptr; // end of the text, or none: up to its NUL
    const wchar_t* pLineEnd = nullptr;
    const wchar_t* pNext = nullptr; // start of the following line, none at the end
    int32_t iLineWidth = 0;         // font pixels
};

// The font header, a compiled-in read-only record.
struct bmpfont {
    uint8_t uHeight;  // rows of every glyph cell
    int8_t iSpacing;  // extra rows between lines
    uint16_t uStride; // words a strip row
    uint32_t uRangeCnt;
    const bmpfontrange* pRanges;
    const uint8_t* pWidths;
    const uint32_t* pBits; // leftmost pixel in the least significant bit
    uint32_t uBaseline;    // row of the lowest row of capitals
    uint32_t uBaseline2;
    uint32_t uCapHeight;
    uint32_t uXHeight;
    uint32_t uDescent;

    // The glyph of a code point; a missing one gives U+FFFD's and false.
    static bool GetGlyph(const bmpfont& font, uint32_t uCode, bmpglyph& glyph);
    // The same from the font's tables, without the cache.
    static bool LookUpGlyph(const bmpfont& font, uint32_t uCode, bmpglyph& glyph);
    // Whether the font is one of the compiled-in ones, whose tables never
    // change: only their glyphs are kept from call to call (a font built in
    // memory may give way to another at the same address).
    static bool IsBuiltIn(const bmpfont& font);
    // Finds the next line of st.pStart; false at the end of the text.
    static bool NextLine(bmplinestate& st);

    // Lay out and draw (or, without a context, measure) text at (x, y).
    // rOut receives the text's box in the context's coordinates.
    // Lines break at line feeds only.
    static void DrawText(rect& rOut, gfxdc_sw* pDC, int32_t x, int32_t y, textflags uFlags, const wchar_t* pText,
                         const bmpfont& font);
    // Justified inside and wrapped at the width.
    static void DrawTextWrapped(rect& rOut, gfxdc_sw* pDC, int32_t x, int32_t y, int32_t iWidth, textflags uFlags,
                                const wchar_t* pText, const bmpfont& font);
    // With the caller's flags and width; a non-zero count ends the text
    // after that many characters (or at its NUL, when that comes first).
    static void DrawTextEx(rect& rOut, gfxdc_sw* pDC, int32_t x, int32_t y, int32_t iWidth, textflags uFlags,
                           const wchar_t* pText, const bmpfont& font, uint32_t uCount);
    // As DrawTextEx with a mask of the caller's (BMPFONT_MASK_WORD_CNT words).
    static void DrawTextToMask(rect& rOut, uint32_t* puMask, gfxdc_sw& dc, int32_t x, int32_t y, int32_t iWidth,
                               textflags uFlags, const wchar_t* pText, const bmpfont& font, uint32_t uCount);
    static std::unique_ptr<uint32_t[]> NewMaskBuffer();
};
