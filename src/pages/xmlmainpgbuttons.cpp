// The main screen's buttons: what a click, hold or release of each kind of
// button does to the UI state, when an item is available and offered, and
// the state every button shows.
#include <bitset>

#include "config/cfgsetting.h"
#include "controls/flexibtn.h"
#include "dispense/dispense.h"
#include "dispense/lighting.h"
#include "dispense/so.h"
#include "pages/xmlmainpg.h"
#include "pages/xmlmainpgcursor.h"
#include "runtime/assertfail.h"
#include "runtime/thread.h"

namespace {

// Bit i of uFlavMask stands for slot i, so the loops over this count cover bits 0 to 7. The count
// must not pass 32, because 1u << i shifts a 32-bit value.
constexpr uint32_t FLAVOR_SLOT_CNT = 8;

// Keeps the kind of look and adds the sold-out mark. States without a sold-out twin, such as
// FLEXI_ACTIVE, come back unchanged.
uint32_t SoldOutVariant(uint32_t uState)
{
    switch (uState) {
    case FLEXI_READY: return FLEXI_SOLDOUT;
    case FLEXI_NOTREADY: return FLEXI_SOLDOUTNOTREADY;
    case FLEXI_INACTIVE: return FLEXI_SOLDOUTINACTIVE;
    default: return uState;
    }
}

// A negative valve means that nothing is assigned, which counts as not sold out. Callers that must
// treat a missing valve as unavailable have to test for it themselves.
bool IsTargetOut(int32_t iValve)
{
    return iValve >= 0 && so::IsTargetSoldOut(iValve);
}

} // namespace

// Selections count from 1, waters first and then brands, which leaves 0 for no selection. With 3
// waters the first water button gives 1 and the first brand button gives 0 + 3 + 1 = 4, which
// BrandButtonOf turns back into 0. An id in neither range gives 0.
uint32_t xmlmainpg::SelOfId(uint32_t uId) const
{
    if (MainIdInRange(uId, uBrandBase, uBrandCnt))
        return uId - uBrandBase + uWaterCnt + 1;
    if (MainIdInRange(uId, uWaterBase, uWaterCnt))
        return uId - uWaterBase + 1;
    return 0;
}

// ---- button handlers ----

void xmlmainpg::OnHoldRequest(uint32_t uTarget, uint32_t uKind)
{
    // No dispense call is made here: only the state, the kind of pour and the request flag change.
    // For a held item the caller sets uSel, uFlavMask or uWatSel first.
    uState = uTarget;
    uPourKind = uKind;
    bPourReq = 1;
}

// The release of a held pour or purge.
void xmlmainpg::ReleaseTo(uint32_t uTarget)
{
    bPourReq = 0;
    bPurgeStarted = 0;
    dispense::ClearRequest();
    Enter(uTarget);
}

// Handles water buttons as well as brand buttons, since SelOfId knows both id ranges and KindOf
// picks the table columns that fit the item.
void xmlmainpg::OnBrandNotice(control*, uint32_t uCode, uint32_t uId)
{
    const uint32_t s = SelOfId(uId);
    if (s == 0)
        return;
    const mainselkind& K = KindOf(s);
    const bool bOut = IsSelUnavailable(s);
    if (uCode == CTLN_HOLD) {
        // A cell holds the next state, and 0 means that the press has no effect in the current
        // state. Every handler here that reads the table relies on this.
        const uint32_t x = Cell(uState, K.uHold);
        if (x == MAINST_PURGE) {
            // A sold-out brand may still be purged.
            tmPurge = NowMs();
            // The purge is only prepared here: tmPurge keeps the start of the hold, and bPourReq
            // is not set as it is for a pour.
            bPurgeStarted = 0;
            // The held item becomes the selection even for a purge, because the release below acts
            // only when uSel still equals s.
            uSel = s;
            uState = MAINST_PURGE;
            uPourKind = MAINPOUR_NONE;
        } else if (x != 0 && !bOut) {
            uSel = s;
            OnHoldRequest(x, MAINPOUR_ITEM);
        }
    } else if (uCode == CTLN_HOLD_END) {
        // Availability is not tested on release, so a hold can still be ended when the item sells
        // out in the middle of it.
        const uint32_t x = Cell(uState, K.uReleased);
        if (uSel == s && x != 0) {
            uSel = 0;
            ReleaseTo(x);
        }
    } else if (uCode == CTLN_CLICK && !bOut) {
        // A click on the selected item deselects it. The cursor moves on only when SelectItem
        // succeeded and left something selected.
        if (s == uSel)
            SelectItem(0);
        else if (SelectItem(s) && uSel != 0)
            AdvanceCursor(CURGRP_ITEMS);
    }
}

void xmlmainpg::OnFlavorNotice(control*, uint32_t uCode, uint32_t uId)
{
    // The id must belong to a flavour slot: there is no range check, and i is used directly as a
    // shift count.
    const uint32_t i = uId - uFlavBase;
    const uint32_t uBit = 1u << i;
    const bool bOut = so::IsFlavorSlotSoldOut(i);
    if (uCode == CTLN_HOLD) {
        const uint32_t x = Cell(uState, MAINCOL_FLAV_HOLD);
        if (x == MAINST_PURGE) {
            tmPurge = NowMs();
            bPurgeStarted = 0;
            uState = MAINST_PURGE;
            uPourKind = MAINPOUR_NONE;
            uFlavMask = uBit;
        } else if (x != 0 && !bOut) {
            uFlavMask = uBit;
            OnHoldRequest(x, MAINPOUR_FLAVOR);
        }
    } else if (uCode == CTLN_HOLD_END) {
        // Only the held flavour ends its pour or purge.
        const uint32_t x = Cell(uState, MAINCOL_FLAV_RELEASE);
        if (x != 0 && uFlavMask == uBit) {
            uFlavMask = 0;
            ReleaseTo(x);
        }
    } else if (uCode == CTLN_CLICK && !bOut) {
        // A click toggles the slot's bit: with mask 0101, slot 1 gives 0111 and slot 0 gives 0100.
        // With a limit of one flavour the click replaces the choice instead, so mask 0001 and slot
        // 2 give 0100, not 0101.
        uint32_t m = uFlavMask ^ uBit;
        if (uMaxFlavSel == 1)
            m = uFlavMask == uBit ? 0 : uBit;
        // Compares against the old mask, so it has to be worked out before SetFlavours is called.
        // Removing a flavour never moves the cursor; adding one does so only when it fills the
        // limit, for example the second of two.
        const bool bAdded = (m & ~uFlavMask) != 0;
        if (SetFlavours(m) && bAdded && std::bitset<32>(m).count() == uMaxFlavSel)
            AdvanceCursor(CURGRP_FLAVORS);
    }
}

// With several flavours it steps back to one first, as clearing the
// selection does, so the button that shows ready acts.
void xmlmainpg::OnNoFlavorNotice(control*, uint32_t uCode, uint32_t)
{
    if (uCode != CTLN_CLICK || uFlavMask == 0)
        return;
    const uint32_t uOne = Cell(uState, MAINCOL_FLAV_ONE);
    // The step back to one flavour is used only if that state can also drop its last flavour;
    // otherwise the current state's own cell decides. Both steps are looked up before anything
    // changes, so a press without a way out leaves state and mask alone.
    const uint32_t uFrom = uOne != 0 && Cell(uOne, MAINCOL_FLAV_LAST) != 0 ? uOne : uState;
    const uint32_t x = Cell(uFrom, MAINCOL_FLAV_LAST);
    if (x == 0)
        return;
    uState = x;
    uFlavMask = 0;
}

void xmlmainpg::OnSizeNotice(control*, uint32_t uCode, uint32_t uId)
{
    if (uCode != CTLN_CLICK)
        return;
    // Sizes count from 1 to match uPourKind, so id 400 is size 1. The settings count from 0 and
    // are asked with n - 1.
    const uint32_t n = uId - MAINID_SIZE_BASE + 1;
    // A zero start cell means that no portion can begin in this state, which leaves stopping the
    // running one as the only possible effect of the click.
    const uint32_t uStart = Cell(uState, MAINCOL_PORTION);
    const uint32_t uEnd = Cell(uState, MAINCOL_POUR_END);
    if (uStart == 0) {
        // The same size again during its own portion stops it.
        if (uPourKind == n && uEnd != 0) {
            ClearPour();
            uState = uEnd;
        }
        return;
    }
    // A refused start leaves the state and the lights.
    uPourKind = MAINPOUR_NONE;
    const float* pPortion = vCfgSetting.GetPortion(n - 1);
    if (!dispense::IsIdle() || !vCfgSetting.IsSizeEnabled(n - 1) || pPortion == nullptr)
        return;
    const pourportion portion = {pPortion[0], pPortion[1], pPortion[2]};
    // The kind, the lights and the state follow only after StartPour has accepted. uPourKind was
    // cleared before the checks, so after a refusal Refresh shows no size as active.
    if (!StartPour(&portion, n))
        return;
    uPourKind = n;
    lighting::SetState(LIGHTSTATE_DISPENSE);
    uState = uStart;
}

void xmlmainpg::OnPourNotice(control*, uint32_t uCode, uint32_t)
{
    if (uCode == CTLN_HOLD) {
        const uint32_t x = Cell(uState, MAINCOL_POUR_HOLD);
        if (x != 0)
            OnHoldRequest(x, MAINPOUR_BUTTON);
    } else if (uCode == CTLN_HOLD_END) {
        const uint32_t x = Cell(uState, MAINCOL_POUR_RELEASE);
        if (x != 0) {
            ClearPour();
            Enter(x);
        }
    }
}

void xmlmainpg::OnCancelNotice(control*, uint32_t uCode, uint32_t)
{
    const uint32_t x = Cell(uState, MAINCOL_CANCEL);
    if (uCode != CTLN_CLICK || x == 0)
        return;
    ClearPour();
    uState = x;
}

void xmlmainpg::OnComboNotice(control* pSender, uint32_t uCode, uint32_t uId)
{
    // One button serves both purposes: a click cancels, while a hold and its release go to the
    // pour handler.
    if (uCode == CTLN_CLICK)
        OnCancelNotice(pSender, uCode, uId);
    else
        OnPourNotice(pSender, uCode, uId);
}

void xmlmainpg::OnNutSwitchNotice(control*, uint32_t uCode, uint32_t)
{
    if (!bNutAvail || (uCode != CTLN_HOLD && uCode != CTLN_HOLD_END))
        return;
    // The nutrition layout shows only while the button is held; the release hides it again.
    const bool bHeld = uCode == CTLN_HOLD;
    layNut->SetVisible(bHeld);
    btnNut->SetState(bHeld ? FLEXI_ACTIVE : FLEXI_READY, false);
}

void xmlmainpg::OnWaterSelNotice(control*, uint32_t uCode, uint32_t uId)
{
    const uint32_t i = uId - MAINID_WATERSEL_BASE;
    // uWatSel counts from 1 with 0 for none, while the ids and MainWatSelType count from 0.
    const uint32_t n = i + 1;
    if (IsWatSelUnavailable(i))
        return;
    if (uCode == CTLN_HOLD) {
        const uint32_t x = Cell(uState, MAINCOL_WATSEL_HOLD);
        if (x != 0) {
            uWatSel = n;
            OnHoldRequest(x, MAINPOUR_ITEM);
        }
    } else if (uCode == CTLN_HOLD_END) {
        const uint32_t x = Cell(uState, MAINCOL_WATSEL_RELEASE);
        // uWatSel is not cleared here before the release, unlike uSel and uFlavMask in the brand
        // and flavour handlers.
        if (uWatSel == n && x != 0)
            ReleaseTo(x);
    } else if (uCode == CTLN_CLICK && SetWatSel(n)) {
        AdvanceCursor(CURGRP_WATERSEL);
    }
}

// ---- availability ----

bool xmlmainpg::IsWsBrandUnavailable(uint32_t s) const
{
    // Such a brand needs both its own valve and a water in stock. A button without a valve is not
    // reported as unavailable.
    const int32_t iValve = vCfgSetting.GetBrandButtonValve(BrandButtonOf(s));
    if (iValve < 0)
        return false;
    if (so::IsTargetSoldOut(iValve))
        return true;
    const uint32_t v = static_cast<uint32_t>(iValve);
    // Once a water is chosen it alone decides, even if the brand could be poured with another. A
    // brand with no valve for that water passes here; IsItemOffered turns it away.
    if (uWatSel != 0)
        return IsTargetOut(vCfgSetting.GetBrandWaterValve(v, MainWatSelType(uWatSel - 1)));
    // With no water chosen, one water in stock is enough, but only if its selection button is on
    // the layout, since the customer could not pick it otherwise.
    for (uint32_t i = 0; i < WATERSEL_CNT; i++) {
        const int32_t iWater = vCfgSetting.GetBrandWaterValve(v, MainWatSelType(i));
        if (layMain->FindButton(MAINID_WATERSEL_BASE + i) != nullptr && iWater >= 0 && !so::IsTargetSoldOut(iWater))
            return false;
    }
    if (uFeatures & MAINFEAT_WATERDEFAULT)
        return true;
    // Without the default-water feature the brand can still fall back on its own water type. Here
    // a missing valve counts as unavailable, just like a sold-out one.
    const int32_t iOwn = vCfgSetting.GetBrandWaterValve(v, vCfgSetting.GetValve(v).GetWaterType());
    return !(iOwn >= 0 && !so::IsTargetSoldOut(iOwn));
}

bool xmlmainpg::IsWatSelUnavailable(uint32_t uWatSelIdx) const
{
    ASSERT_TEXT(uWatSelIdx < WATERSEL_CNT, "uWatSel<WATERSEL_CNT");
    if (uWatSelIdx >= WATERSEL_CNT)
        return true;
    const uint32_t uType = MainWatSelType(uWatSelIdx);
    // The selected brand is looked at first: if its valve for this water is sold out, the water is
    // unavailable whatever the other brands offer.
    if (GetSelKind(uSel) == MAINKIND_WSBRAND) {
        const int32_t iValve = SelValve(uSel);
        if (iValve >= 0 && IsTargetOut(vCfgSetting.GetBrandWaterValve(static_cast<uint32_t>(iValve), uType)))
            return true;
    }
    // The water is available as soon as one brand on the layout has both itself and this water in
    // stock. If two brands use it and both are out, the result is true; if no brand uses it, bAny
    // stays false and the water is not reported as unavailable.
    bool bAny = false;
    for (uint32_t j = 0; j < uBrandCnt; j++) {
        const uint32_t s = j + uWaterCnt + 1;
        if (layMain->FindButton(uBrandBase + j) == nullptr || GetSelKind(s) != MAINKIND_WSBRAND)
            continue;
        const int32_t iValve = SelValve(s);
        const int32_t iWater = iValve >= 0 ? vCfgSetting.GetBrandWaterValve(static_cast<uint32_t>(iValve), uType) : -1;
        if (iWater < 0)
            continue;
        if (!so::IsTargetSoldOut(iValve) && !so::IsTargetSoldOut(iWater))
            return false;
        bAny = true;
    }
    return bAny;
}

// Tells whether the item fits the chosen water and flavours; stock is judged separately by
// IsSelUnavailable. As uItem counts from 0, ItemLook passes s - 1.
bool xmlmainpg::IsItemOffered(uint32_t uItem) const
{
    const uint32_t s = uItem + 1;
    const uint32_t N = GetSelKind(s);
    // A switch takes two table steps: d is the state after dropping the present selection, and x
    // the state after selecting the new item from there. Either is 0 when that step does not
    // exist.
    const uint32_t d = uSel != 0 ? Cell(uState, KindOf(uSel).uDeselect) : 0;
    const uint32_t x = d != 0 ? Cell(d, MAIN_SEL_KINDS[N].uSelect) : 0;
    const int32_t iValve = SelValve(s);
    // The chosen water rules out a brand that has no valve for it, except when the switch leads to
    // a state without MAINSF_WATSEL, where the water choice no longer counts.
    if (N == MAINKIND_WSBRAND && uWatSel != 0 &&
        (uSel == 0 || d == 0 || x == 0 || (Cell(x, MAINCOL_FLAGS) & MAINSF_WATSEL)) && iValve >= 0 &&
        vCfgSetting.GetBrandWaterValve(static_cast<uint32_t>(iValve), MainWatSelType(uWatSel - 1)) < 0)
        return false;
    // A switch through a state without flavours drops them anyway.
    const bool bDropped = d != 0 && x != 0 && !(Cell(d, MAINCOL_FLAGS) & MAINSF_ANYFLAV);
    if (uFlavMask == 0 || bDropped || iValve < 0)
        return true;
    const cfgvalve& valve = vCfgSetting.GetValve(static_cast<uint32_t>(iValve));
    // Every chosen flavour with a valve must be allowed for the item; one refusal is enough.
    // Flavour slots without a valve do not count.
    for (uint32_t i = 0; i < FLAVOR_SLOT_CNT; i++) {
        const int32_t iFlavor = (uFlavMask & (1u << i)) ? vCfgSetting.GetFlavorSlotValve(i) : -1;
        if (iFlavor >= 0 && !valve.IsFlavorAllowed(static_cast<uint32_t>(iFlavor)))
            return false;
    }
    return true;
}

// ---- looks ----

void xmlmainpg::SetButton(uint32_t uId, uint32_t uButtonState)
{
    flexibtn* pBtn = layMain->FindButton(uId);
    if (pBtn != nullptr)
        pBtn->SetState(uButtonState, false);
}

// Both ends are included, so the callers depend on the order of the columns in the state table. A
// column inserted between the two would be tested as well.
bool xmlmainpg::HasInputs(uint32_t uFirst, uint32_t uLast) const
{
    for (uint32_t c = uFirst; c <= uLast; c++)
        if (Cell(uState, c) != 0)
            return true;
    return false;
}

uint32_t xmlmainpg::ItemLook(uint32_t s) const
{
    // This comes before the stock test, so a selected item that sells out still shows as active.
    if (s == uSel)
        return FLEXI_ACTIVE;
    const bool bOut = IsSelUnavailable(s);
    const mainselkind& K = KindOf(s);
    const uint32_t uHold = Cell(uState, K.uHold);
    // Without a deselect step the inner cell is 0 and the outer lookup reads row 0, so that row
    // has to hold 0 in the select columns for the result to mean no switch.
    const bool bSwitch = uSel != 0 && Cell(Cell(uState, KindOf(uSel).uDeselect), K.uSelect) != 0;
    // A hold that only purges does not make an item look selectable.
    const bool bSelectable = bSwitch || Cell(uState, K.uSelect) != 0 || Cell(uState, K.uDeselect) != 0 ||
                             (uHold != 0 && uHold != MAINST_PURGE);
    if (!IsItemOffered(s - 1) || !bSelectable)
        return bOut ? FLEXI_SOLDOUTNOTREADY : FLEXI_NOTREADY;
    if (uSel == 0)
        return bOut ? FLEXI_SOLDOUT : FLEXI_READY;
    return bOut ? FLEXI_SOLDOUTINACTIVE : FLEXI_INACTIVE;
}

uint32_t xmlmainpg::FlavorLook(uint32_t uSlot) const
{
    if (uFlavMask & (1u << uSlot))
        return FLEXI_ACTIVE;
    const bool bOut = so::IsFlavorSlotSoldOut(uSlot);
    const uint32_t uNotReady = bOut ? FLEXI_SOLDOUTNOTREADY : FLEXI_NOTREADY;
    if (uSel != 0 && !(IsBrandSel(uSel) ? vCfgSetting.IsBrandFlavorAllowed(BrandButtonOf(uSel), uSlot)
                                        : vCfgSetting.IsWaterFlavorAllowed(uSel - 1, uSlot)))
        return uNotReady;
    const uint32_t uHold = Cell(uState, MAINCOL_FLAV_HOLD);
    if (!HasInputs(MAINCOL_FLAV_FIRST, MAINCOL_FLAV_ONE) && (uHold == 0 || uHold == MAINST_PURGE))
        return uNotReady;
    const uint32_t uCount = static_cast<uint32_t>(std::bitset<32>(uFlavMask).count());
    // With exactly one flavour chosen, another needs a step in the add column. With a limit of 3,
    // two chosen flavours show the rest as ready without that test, and three show them as
    // inactive. With a limit of 1 the others turn inactive, though a click still swaps the choice.
    if (uCount < uMaxFlavSel && (uCount != 1 || Cell(uState, MAINCOL_FLAV_ADD) != 0))
        return bOut ? FLEXI_SOLDOUT : FLEXI_READY;
    return bOut ? FLEXI_SOLDOUTINACTIVE : FLEXI_INACTIVE;
}

uint32_t xmlmainpg::WatSelLook(uint32_t i) const
{
    if (i + 1 == uWatSel)
        return FLEXI_ACTIVE;
    uint32_t uBase = FLEXI_NOTREADY;
    if (HasInputs(MAINCOL_WATSEL_MAKE, MAINCOL_WATSEL_RELEASE))
        uBase = uWatSel != 0 ? FLEXI_INACTIVE : FLEXI_READY;
    // A selected brand with a valve is judged by its own valve for this water. In other cases the
    // view across all brands in IsWatSelUnavailable decides.
    const int32_t iValve = uSel != 0 && IsBrandSel(uSel) ? SelValve(uSel) : -1;
    if (iValve >= 0) {
        const int32_t iWater = vCfgSetting.GetBrandWaterValve(static_cast<uint32_t>(iValve), MainWatSelType(i));
        if (iWater < 0)
            return FLEXI_NOTREADY;
        return so::IsTargetSoldOut(iWater) ? SoldOutVariant(uBase) : uBase;
    }
    return IsWatSelUnavailable(i) ? SoldOutVariant(uBase) : uBase;
}

void xmlmainpg::Refresh()
{
    // Buttons missing from the layout need no test here, because SetButton ignores ids it cannot
    // find.
    for (uint32_t s = 1; s <= uWaterCnt + uBrandCnt; s++)
        SetButton(s <= uWaterCnt ? uWaterBase + s - 1 : uBrandBase + BrandButtonOf(s), ItemLook(s));
    for (uint32_t i = 0; i < FLAVOR_SLOT_CNT; i++)
        if (layMain->FindButton(uFlavBase + i) != nullptr)
            SetButton(uFlavBase + i, FlavorLook(i));
    uint32_t uNoFlav = FLEXI_HIDDEN;
    // Without flavours the button shows as active, since that is the present choice; with some
    // chosen it shows as ready, because a press would clear them.
    if (uFeatures & MAINFEAT_BLEND)
        uNoFlav =
            HasInputs(MAINCOL_FLAV_FIRST, MAINCOL_FLAV_ONE) ? (uFlavMask ? FLEXI_READY : FLEXI_ACTIVE) : FLEXI_NOTREADY;
    SetButton(uFlavBase + FLAVID_NOFLAVOR, uNoFlav);
    for (uint32_t i = 0; i < WATERSEL_CNT; i++)
        if (layMain->FindButton(MAINID_WATERSEL_BASE + i) != nullptr)
            SetButton(MAINID_WATERSEL_BASE + i, WatSelLook(i));
    const bool bIdle = dispense::IsIdle();
    // Including the pour-end column keeps the sizes from showing not ready during a portion: the
    // running size is active and the others are inactive while the dispenser is busy.
    const bool bPortion = HasInputs(MAINCOL_PORTION, MAINCOL_POUR_END);
    for (uint32_t n = 1; n <= MAINPG_SIZE_CNT; n++)
        SetButton(MAINID_SIZE_BASE + n - 1, n == uPourKind ? FLEXI_ACTIVE
                                            : !bPortion    ? FLEXI_NOTREADY
                                            : bIdle        ? FLEXI_READY
                                                           : FLEXI_INACTIVE);
    const bool bCancel = Cell(uState, MAINCOL_CANCEL) != 0;
    const bool bPourIn = HasInputs(MAINCOL_POUR_HOLD, MAINCOL_POUR_RELEASE);
    const bool bPourBtn = uPourKind == MAINPOUR_BUTTON;
    // The order of the tests matters: a busy dispenser dims the button only when there is nothing
    // to cancel, so during a cancellable portion it stays ready for the click.
    SetButton(MAINID_SIZE_BASE + SIZEID_COMBO, bPourBtn               ? FLEXI_ACTIVE
                                               : !bPourIn && !bCancel ? FLEXI_NOTREADY
                                               : !bIdle && !bCancel   ? FLEXI_INACTIVE
                                                                      : FLEXI_READY);
    for (uint32_t uId : {SIZEID_CANCEL_FIRST, SIZEID_CANCEL})
        SetButton(MAINID_SIZE_BASE + uId, bCancel ? FLEXI_READY : FLEXI_NOTREADY);
    SetButton(MAINID_SIZE_BASE + SIZEID_POUR, bPourBtn ? FLEXI_ACTIVE : bPourIn ? FLEXI_READY : FLEXI_NOTREADY);
}
