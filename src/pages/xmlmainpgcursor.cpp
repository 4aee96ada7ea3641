/*
 * Drives the main page's key cursor: uCurGrp and uCurIdx name the button under the mark, and
 * bCursor tells whether the mark shows. HandleKeys reads the keys and moves the pair through
 * PlaceCursorFrom (another group) or CursorStep (another button of the group), then lets
 * UpdateCursor draw the result. Select goes through PressCursorButton, which sends hold and click
 * codes to the button's parent, and bKeyHeld remembers that an end of hold is still owed.
 * CursorButton turns a group and index into a button, so the rest can work with indices.
 */
#include "pages/xmlmainpgcursor.h"

#include <algorithm>

#include "controls/flexibtn.h"
#include "dispense/dispense.h"
#include "linux/keystroke.h"
#include "pages/xmlmainpg.h"
#include "runtime/logger.h"
#include "runtime/thread.h"

namespace {

constexpr uint32_t WATERSEL_IDX_CNT = 3;
// The pour buttons in the order the cursor prefers them.
constexpr uint32_t SIZE_ORDER[CURSOR_SIZE_CNT] = {4, 6, 0, 1, 2, 3, 5, 7};

// The next or previous index of 0 to n - 1, round; the index itself when
// the group is empty.
uint32_t CycleIndex(uint32_t uIdx, uint32_t n, bool bNext)
{
    // The order of the checks matters: n - 1 would wrap round for an empty group, and an index
    // left over from a larger group restarts at 0. With n = 5, next takes 4 to 0 and previous
    // takes 0 to 4.
    if (n == 0)
        return uIdx;
    if (uIdx >= n)
        return 0;
    if (bNext)
        return uIdx + 1 == n ? 0 : uIdx + 1;
    return uIdx == 0 ? n - 1 : uIdx - 1;
}

} // namespace

// Null means that the index is out of range or that the layout built no such button, so callers
// must test for it.
flexibtn* xmlmainpg::CursorButton(uint32_t g, uint32_t uIdx) const
{
    switch (g) {
    case CURGRP_ITEMS:
        if (uIdx < uWaterCnt)
            return layMain->FindButton(uWaterBase + uIdx);
        // An index below uWaterCnt has already returned, so the subtraction cannot wrap. With 2
        // water and 5 brand buttons, index 3 is button uBrandBase + 1 and index 7 is null.
        return uIdx - uWaterCnt < uBrandCnt ? layMain->FindButton(uBrandBase + uIdx - uWaterCnt) : nullptr;
    case CURGRP_FLAVORS: return uIdx <= CURSOR_NOFLAV_IDX ? layMain->FindButton(uFlavBase + uIdx) : nullptr;
    case CURGRP_SIZES: return uIdx < CURSOR_SIZE_CNT ? layMain->FindButton(MAINID_SIZE_BASE + uIdx) : nullptr;
    case CURGRP_NUTRITION: return uIdx == 0 ? btnNut.get() : nullptr;
    case CURGRP_WATERSEL: return uIdx < WATERSEL_IDX_CNT ? layMain->FindButton(MAINID_WATERSEL_BASE + uIdx) : nullptr;
    default: return nullptr;
    }
}

// A button the cursor may start on: ready or inactive.
bool xmlmainpg::IsCursorChoice(uint32_t g, uint32_t uIdx) const
{
    const flexibtn* pBtn = CursorButton(g, uIdx);
    return pBtn != nullptr && (pBtn->GetState() == FLEXI_READY || pBtn->GetState() == FLEXI_INACTIVE);
}

// ---- the key step ----

void xmlmainpg::HandleKeys()
{
    if (bKeyHeld) {
        // A touch hid the cursor: the held key no longer counts.
        if (!bCursor)
            keystroke::Reset();
        if (keystroke::IsKeyDown(CURKEY_SELECT))
            return;
        // Sent without a state check, so the end of the hold still goes out when the press itself
        // has made the button unavailable.
        PressCursorButton(CTLN_HOLD_END, false);
        bKeyHeld = 0;
        return;
    }
    // Only bCursor falls; group and index stay, so the next key shows the mark where it was unless
    // it has been placed anew.
    if (bCursor && ElapsedMs(keystroke::GetLastActivity()) >= CURSOR_HIDE_MS) {
        bCursor = 0;
        UpdateCursor();
        return;
    }
    const uint32_t uKey = keystroke::GetKey();
    if (uKey == 0)
        return;
    if (!bCursor) {
        // The first key only shows the cursor; it and its repeats are eaten.
        bPourReq = 0;
        uPourKind = MAINPOUR_NONE;
        dispense::ClearRequest();
        bCursor = 1;
        UpdateCursor();
        keystroke::Reset();
        return;
    }
    switch (uKey) {
    case CURKEY_PREV_GROUP:
        Refresh();
        // A current group missing from the order counts as position 0 here, so the search runs 4,
        // 3, 2, 1; for the next-group key it counts as the last position and the search runs 0, 1,
        // 2, 3.
        PlaceCursorFrom(GroupPosition(uCurGrp, 0), -1);
        break;
    case CURKEY_NEXT_GROUP:
        Refresh();
        PlaceCursorFrom(GroupPosition(uCurGrp, MAINPG_CURSOR_GRP_CNT - 1), 1);
        break;
    case CURKEY_PREV_BUTTON:
    case CURKEY_NEXT_BUTTON: uCurIdx = CursorStep(uKey); break;
    case CURKEY_CLEAR: ClearSelection(); return;
    case CURKEY_SELECT:
        // The hold decides: if the button refuses it, neither a click nor an end of hold follows.
        // bKeyHeld is raised before the click goes out, so the end of hold is already owed while
        // the click is handled.
        if (PressCursorButton(CTLN_HOLD, true)) {
            bKeyHeld = 1;
            PressCursorButton(CTLN_CLICK, true);
        }
        return;
    default: return;
    }
    UpdateCursor();
}

// ---- placing ----

int32_t xmlmainpg::GroupPosition(uint32_t g, int32_t iMissing) const
{
    for (uint32_t p = 0; p < MAINPG_CURSOR_GRP_CNT; p++)
        if (auGrpOrder[p] == g)
            return static_cast<int32_t>(p);
    return iMissing;
}

// The groups at iPos + iStep, iPos + 2 iStep ... (four of them, round the
// order) until one takes the cursor.
bool xmlmainpg::PlaceCursorFrom(int32_t iPos, int32_t iStep)
{
    const int32_t n = static_cast<int32_t>(MAINPG_CURSOR_GRP_CNT);
    for (int32_t i = 1; i < n; i++) {
        // A negative remainder stays negative in C++, hence the added n and the second remainder.
        // With n = 5, position 0 and step -1 start at -1, which becomes 4.
        const int32_t p = ((iPos + iStep * i) % n + n) % n;
        if (PlaceCursor(auGrpOrder[p]))
            return true;
    }
    return false;
}

// The first four groups of the order; the last (the nutrition switch) never starts.
void xmlmainpg::StartCursor()
{
    if (PlaceCursorFrom(-1, 1))
        UpdateCursor();
}

// Goes from group g to the next one in the order that takes the cursor; a group not in the order
// gives -1, so the search starts at the front.
void xmlmainpg::AdvanceCursor(uint32_t g)
{
    Refresh();
    if (PlaceCursorFrom(GroupPosition(g, -1), 1))
        UpdateCursor();
}

// uCurGrp and uCurIdx are written only at the end, so a group that refuses leaves the cursor
// untouched and PlaceCursorFrom can try one group after another.
bool xmlmainpg::PlaceCursor(uint32_t g)
{
    uint32_t uIdx = 0;
    bool bFound = false;
    switch (g) {
    case CURGRP_ITEMS:
        // uSel counts from 1, with 0 for no selection: uSel 3 is index 2. It is taken whatever the
        // button's state, and bFound then stops both loops.
        if (uSel != 0) {
            uIdx = uSel - 1;
            bFound = true;
        }
        // Brand buttons first, then water buttons.
        for (uint32_t b = 0; b < uBrandCnt && !bFound; b++)
            if (IsCursorChoice(g, uWaterCnt + b)) {
                uIdx = uWaterCnt + b;
                bFound = true;
            }
        for (uint32_t w = 0; w < uWaterCnt && !bFound; w++)
            if (IsCursorChoice(g, w)) {
                uIdx = w;
                bFound = true;
            }
        break;
    case CURGRP_FLAVORS:
        if (!HasInputs(MAINCOL_FLAV_FIRST, MAINCOL_FLAV_RELEASE))
            return false;
        // The lowest chosen flavour wins: with bits 1 and 2 set the index is 1. Both loops end
        // before index 8, so the cursor never starts on the no-flavour button.
        for (uint32_t i = 0; i < CURSOR_FLAVOR_SLOTS && !bFound; i++)
            if (uFlavMask & (1u << i)) {
                uIdx = i;
                bFound = true;
            }
        for (uint32_t i = 0; i < CURSOR_FLAVOR_SLOTS && !bFound; i++)
            if (IsCursorChoice(g, i)) {
                uIdx = i;
                bFound = true;
            }
        break;
    case CURGRP_SIZES:
        if (!HasInputs(MAINCOL_PORTION, MAINCOL_CANCEL))
            return false;
        // Existence is enough here; the state is not looked at, so the cursor may stand on a
        // button that PressCursorButton refuses.
        for (uint32_t i = 0; i < CURSOR_SIZE_CNT && !bFound; i++)
            if (CursorButton(g, SIZE_ORDER[i]) != nullptr) {
                uIdx = SIZE_ORDER[i];
                bFound = true;
            }
        break;
    case CURGRP_NUTRITION: bFound = bNutAvail != 0; break;
    case CURGRP_WATERSEL:
        if (!HasInputs(MAINCOL_WATSEL_MAKE, MAINCOL_WATSEL_RELEASE))
            return false;
        if (uWatSel != 0) {
            uIdx = uWatSel - 1;
            bFound = true;
        }
        for (uint32_t i = 0; i < WATERSEL_IDX_CNT && !bFound; i++)
            if (IsCursorChoice(g, i)) {
                uIdx = i;
                bFound = true;
            }
        break;
    default: break;
    }
    if (!bFound)
        return false;
    uCurGrp = g;
    uCurIdx = uIdx;
    return true;
}

// The index keys 3 and 4 lead to in the current group.
uint32_t xmlmainpg::CursorStep(uint32_t uKey) const
{
    const bool bNext = uKey == CURKEY_NEXT_BUTTON;
    switch (uCurGrp) {
    case CURGRP_ITEMS: return CycleIndex(uCurIdx, uWaterCnt + uBrandCnt, bNext);
    case CURGRP_FLAVORS: {
        // The slots, then the no-flavour button as one more place.
        const uint32_t uSlots = std::min(uFlavCnt, CURSOR_FLAVOR_SLOTS);
        const uint32_t n = uSlots + (bNoFlavBtn ? 1 : 0);
        // The no-flavour button has index 8 but follows the last slot in the round. With 5 slots
        // it is place 5: next from index 4 gives place 5 and so index 8, and next from there gives
        // 0.
        const uint32_t uPlace = uCurIdx == CURSOR_NOFLAV_IDX ? uSlots : uCurIdx;
        const uint32_t uNew = CycleIndex(uPlace, n, bNext);
        return n == 0 ? uCurIdx : uNew == uSlots ? CURSOR_NOFLAV_IDX : uNew;
    }
    case CURGRP_SIZES:
    case CURGRP_WATERSEL: {
        // The first existing button further on (or back), round the group.
        const uint32_t n = uCurGrp == CURGRP_SIZES ? CURSOR_SIZE_CNT : WATERSEL_IDX_CNT;
        for (uint32_t j = 1; j < n; j++) {
            // Going back adds n before taking j off, so the unsigned value cannot drop below zero:
            // from index 0 of 8, j = 1 gives 7.
            const uint32_t uIdx = bNext ? (uCurIdx + j) % n : (uCurIdx % n + n - j) % n;
            if (CursorButton(uCurGrp, uIdx) != nullptr)
                return uIdx;
        }
        return uCurIdx;
    }
    default: return uCurIdx;
    }
}

// ---- pressing and drawing ----

bool xmlmainpg::PressCursorButton(uint32_t uCode, bool bCheckState)
{
    flexibtn* pBtn = CursorButton(uCurGrp, uCurIdx);
    // Sold-out and hidden buttons take no touch, nor a key.
    if (pBtn == nullptr || (bCheckState && pBtn->GetState() > FLEXI_INACTIVE) || pBtn->GetParent() == nullptr)
        return false;
    control::Broadcast(pBtn->GetParent(), BCAST_BUBBLE, pBtn, uCode, pBtn->GetId(), 0);
    return true;
}

// Sets the mark on or off on each existing button of every group, so no caller has to remember
// where it stood before.
void xmlmainpg::UpdateCursor()
{
    LogPrintF(stdout, LOG_DEBUG, "UpdateCursor %u,%u\n", uCurGrp, uCurIdx);
    // In the order of the CURGRP values; the 0 for the items is not read, as their count is taken
    // from the page below.
    static const uint32_t GROUP_SIZES[MAINPG_CURSOR_GRP_CNT] = {0, CURSOR_NOFLAV_IDX + 1, CURSOR_SIZE_CNT, 1,
                                                                WATERSEL_IDX_CNT};
    for (uint32_t g = 0; g < MAINPG_CURSOR_GRP_CNT; g++) {
        const uint32_t n = g == CURGRP_ITEMS ? uWaterCnt + uBrandCnt : GROUP_SIZES[g];
        for (uint32_t i = 0; i < n; i++) {
            flexibtn* pBtn = CursorButton(g, i);
            if (pBtn != nullptr)
                pBtn->SetCursor(bCursor && g == uCurGrp && i == uCurIdx);
        }
    }
}
