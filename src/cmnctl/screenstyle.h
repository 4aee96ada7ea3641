// The style block of a screen: its size, the base cell every common control
// counts its default size in, the spacing, five text styles and the heading
// styles of the tree layout. A screen manager copies it when it is built and
// every common control reads it through its screen manager.
#pragma once

#include <cstdint>

struct bmpfont;

namespace cmnctl {

// A font with three numbers: the first is the inset of the text (edit
// fields), the third the line or caret height.
struct textstyle {
    const bmpfont* pFont;
    int32_t iInset;
    int32_t iInsetAcross;
    int32_t iHeight;
};

// One level of the tree layout's headings.
struct headingstyle {
    int32_t iIndent;
    int32_t iEndInset; // inset at the end of the line
    int32_t iSpaceBefore;
    int32_t iAdjustAfter;
    int32_t iHeight;
    int32_t iMarginAcross;
    int32_t iItemGap; // before an item's own controls
    const bmpfont* pFont;
};

constexpr uint32_t TEXTSTYLE_CNT = 5;

// Text styles by use.
constexpr uint32_t TEXTSTYLE_DEFAULT = 0; // buttons, labels, lists
constexpr uint32_t TEXTSTYLE_EDIT = 1;    // edit fields

struct screenstyle {
    int32_t iAspectX; // pixel aspect x:y, for quarter-turned images
    int32_t iAspectY;
    int32_t iScreenWidth;
    int32_t iScreenHeight;
    int32_t iCellWidth; // base unit of control sizes along x
    int32_t iCellHeight;
    int32_t iSpacing; // keypad key gap, edit frame and caret unit
    textstyle aText[TEXTSTYLE_CNT];
    const headingstyle* pHeadings;
    uint32_t uHeadingCnt;
};

// The application's block: 1024 x 768, cells of 50 x 50, aspect 123:123.
extern const screenstyle g_AppScreenStyle;

} // namespace cmnctl
