/*
 * Supplies fixed default style values: each function ignores the screen manager and text style
 * passed in and gives the same answer for all of them.
 */
#include "cmnctl/ctlstyle.h"

#include "gfx/bmpfonts.h"

namespace cmnctl {

namespace {

constexpr int32_t DEFAULT_CELL = 50;
constexpr int32_t DEFAULT_SPACING = 1;
constexpr int32_t DEFAULT_INSET = 5;
constexpr rect DEFAULT_SCREEN = {0, 0, 1024, 768};

const levelstyle s_aDefaultHeadings[] = {
    {0, 0, 20, -3, 40, 10, 5, &bmpfont71},
    {35, 0, 20, -3, 35, 10, 5, &bmpfont61},
    {60, 0, 20, -3, 27, 10, 5, &bmpfont43},
};

} // namespace

// The parameters stay unnamed because nothing here depends on them; a null screen manager is
// accepted.
const bmpfont* StyleFont(const screenman* /*pScreen*/, uint32_t /*uTextStyle*/) { return &bmpfont43; }
int32_t StyleInset(const screenman* /*pScreen*/, uint32_t /*uTextStyle*/) { return DEFAULT_INSET; }
int32_t StyleCellWidth(const screenman* /*pScreen*/) { return DEFAULT_CELL; }
int32_t StyleCellHeight(const screenman* /*pScreen*/) { return DEFAULT_CELL; }
int32_t StyleSpacing(const screenman* /*pScreen*/) { return DEFAULT_SPACING; }

// The table has static storage, so the caller must not free it; puCount is written unconditionally
// and must not be null.
const levelstyle* StyleHeadings(const screenman* /*pScreen*/, uint32_t* puCount)
{
    *puCount = sizeof(s_aDefaultHeadings) / sizeof(s_aDefaultHeadings[0]);
    return s_aDefaultHeadings;
}

rect StyleWorkRect(const screenman* /*pScreen*/) { return DEFAULT_SCREEN; }

} // namespace cmnctl
