// Rectangles compared and printed by the tests.
#pragma once

#include <ostream>

#include "gfx/rectrgn.h"

// Lets the tests compare rectangles field by field and makes gtest print a failing one as (x, y,
// w, h).
inline bool operator==(const rect& a, const rect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
inline bool operator!=(const rect& a, const rect& b) { return !(a == b); }
inline void PrintTo(const rect& r, std::ostream* pOs)
{
    *pOs << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}
