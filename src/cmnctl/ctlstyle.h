// What the common controls read from their screen manager's style block.
// Without a screen manager they use the application's default block.
#pragma once

#include <cstdint>

#include "gfx/bmpfont.h"
#include "gfx/rectrgn.h"

namespace cmnctl {

class screenman;

// A level of the tree layout: indent, inset at the line's end, space before
// a heading, adjustment after it, heading height, heading margin across,
// gap before an item's own controls, heading font.
struct levelstyle {
    int32_t iIndent;
    int32_t iEndInset;
    int32_t iSpaceBefore;
    int32_t iAfterAdjust;
    int32_t iHeadingHeight;
    int32_t iHeadingMargin;
    int32_t iItemGap;
    const bmpfont* pFont;
};

const bmpfont* StyleFont(const screenman* pScreen, uint32_t uTextStyle);
// The first of a text style's three numbers (the button's icon inset).
int32_t StyleInset(const screenman* pScreen, uint32_t uTextStyle);
int32_t StyleCellWidth(const screenman* pScreen);
int32_t StyleCellHeight(const screenman* pScreen);
int32_t StyleSpacing(const screenman* pScreen);
const levelstyle* StyleHeadings(const screenman* pScreen, uint32_t* puCount);
// The free work rectangle on the screen; the whole screen without a manager.
rect StyleWorkRect(const screenman* pScreen);

} // namespace cmnctl
