// The Purge / Dispense / Stop row the timed calibration pages share: a
// click leaves its request for the page's next tick (Stop ends the slot's
// pour at once), and the two pour buttons show what runs. A Dispense the
// valve cannot pour stays hidden.
#pragma once

#include <cstdint>

namespace cmnctl {
class menubtn;
} // namespace cmnctl

namespace calpour {

enum : int32_t { REQ_NONE = 0, REQ_PURGE = 1, REQ_DISPENSE = 2 };

struct rowids {
    uint32_t uPurge;
    uint32_t uDispense;
    uint32_t uStop;
};

// True when the click was the row's, with the request it leaves.
bool Click(const rowids& ids, uint32_t uId, int32_t& iRequest);
// Ready for a request.
void ShowReady(cmnctl::menubtn& purge, cmnctl::menubtn& dispense, bool bCanDispense);
// A timed pour of the valve alone or of its drink has started.
void ShowPouring(cmnctl::menubtn& purge, cmnctl::menubtn& dispense, bool bDispensing, bool bCanDispense);

} // namespace calpour
