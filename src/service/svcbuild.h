// What every service page builds the same way: a label from a record, a
// radio's options from text ids, a control parked off the screen, the
// valve a valve page is shown for. Pages keep their layout as const tables
// of these records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmnctl/direction.h"
#include "gfx/rectrgn.h"

class control;
struct bmpfont;

namespace cmnctl {
class radio;
class txtlabel;
} // namespace cmnctl

namespace svcbuild {

// A label's place, text and look. A null font keeps the screen style's.
struct labelrec {
    rect rc;
    uint32_t uTextId;
    const bmpfont* pFont;
    uint32_t uHAlign;
};

// Where a page leaves what it does not show: outside every screen.
constexpr int32_t PARK_X = -200;
constexpr int32_t PARK_Y = -200;

void ApplyLabel(cmnctl::txtlabel& label, const labelrec& rec);
// The "Task" heading beside a page's tabs.
void ApplyTaskHeading(cmnctl::txtlabel& label, const rect& rc);
// One option a text id, in order.
void SetRadioTexts(cmnctl::radio& radio, const uint32_t* puTextIds, size_t uCount);
template <size_t N> void SetRadioTexts(cmnctl::radio& radio, const uint32_t (&auTextIds)[N])
{
    SetRadioTexts(radio, auTextIds, N);
}
// Hidden and moved off the screen, so it takes neither touches nor drops.
void Park(control& ctl, int32_t x = PARK_X, int32_t y = PARK_Y);
// Moved to (x, y) and shown again.
void Unpark(control& ctl, int32_t x, int32_t y);

// The page argument as the valve a page is shown for. True when the
// machine has that valve, and the title names it; false, and the menu goes
// back.
bool ShowValvePage(uint32_t uTitleId, int32_t& iValve);

// Sub-pages lay out in their own frame, in the terms of the direction: a
// rectangle {along, across, length along, length across} from the
// parent's top-left anchor, and a point {along, across}.
void PlaceInFrame(uint32_t uDirection, control& ctl, const rect& rFrame);
cmnctl::point FramePoint(uint32_t uDirection, const control& parent, int32_t iAlong, int32_t iAcross);

} // namespace svcbuild
