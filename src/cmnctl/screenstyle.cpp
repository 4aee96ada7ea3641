/*
 * Defines the constant application style block and the three heading levels it points to.
 */
#include "cmnctl/screenstyle.h"

#include "gfx/bmpfonts.h"

namespace cmnctl {

namespace {

constexpr uint32_t APP_HEADING_CNT = 3;

const headingstyle APP_HEADINGS[APP_HEADING_CNT] = {
    {0, 0, 20, -3, 40, 10, 5, &bmpfont71},
    {35, 0, 20, -3, 35, 10, 5, &bmpfont61},
    {60, 0, 20, -3, 27, 10, 5, &bmpfont43},
};

} // namespace

// The heading table has static storage, so copies of this block can keep its pointer for the whole
// run.
const screenstyle g_AppScreenStyle = {
    123,
    123,
    1024,
    768,
    50,
    50,
    1,
    {
        {&bmpfont43, 5, 5, 22},
        {&bmpfont61, 2, 2, 21},
        {&bmpfont43, 5, 5, 22},
        {&bmpfont33, 5, 5, 19},
        {&bmpfont61, 7, 7, 47},
    },
    APP_HEADINGS,
    APP_HEADING_CNT,
};

} // namespace cmnctl
