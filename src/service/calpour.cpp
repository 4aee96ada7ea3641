/*
 * Keeps no state of its own: Click answers through the caller's iRequest and reaches the
 * controller only for Stop, while the Show functions set the button states for the caller's
 * current step.
 */
#include "service/calpour.h"

#include "cmnctl/menubtn.h"
#include "dispctllib/ctl.h"
#include "dispense/dispense.h"

namespace calpour {

bool Click(const rowids& ids, uint32_t uId, int32_t& iRequest)
{
    if (uId == ids.uPurge)
        iRequest = REQ_PURGE;
    else if (uId == ids.uDispense)
        iRequest = REQ_DISPENSE;
    else if (uId == ids.uStop) {
        ctl::StopDispense(POUR_SLOT);
        iRequest = REQ_NONE;
    } else
        return false;
    return true;
}

void ShowReady(cmnctl::menubtn& purge, cmnctl::menubtn& dispense, bool bCanDispense)
{
    purge.SetState(cmnctl::MENUBTN_NORMAL);
    // A new state would replace the hidden one, so a Dispense that is not allowed is left alone.
    if (bCanDispense)
        dispense.SetState(cmnctl::MENUBTN_NORMAL);
}

void ShowPouring(cmnctl::menubtn& purge, cmnctl::menubtn& dispense, bool bDispensing, bool bCanDispense)
{
    if (bDispensing) {
        purge.SetState(cmnctl::MENUBTN_DISABLED);
        dispense.SetState(cmnctl::MENUBTN_SELECTED);
        return;
    }
    purge.SetState(cmnctl::MENUBTN_SELECTED);
    if (bCanDispense)
        dispense.SetState(cmnctl::MENUBTN_DISABLED);
}

} // namespace calpour
