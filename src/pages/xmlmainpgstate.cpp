// The main screen's runtime: the selection that travels with the UI state,
// the page events it acts on and the periodic step that starts held pours
// and purges. The button handlers and looks are in xmlmainpgbuttons.cpp.
#include <bitset>
#include <cstdio>

#include "appsvc/datalog.h"
#include "appsvc/secureuser.h"
#include "config/cfgsetting.h"
#include "controls/flexibtn.h"
#include "controls/security.h"
#include "dispense/dispense.h"
#include "dispense/lighting.h"
#include "dispense/so.h"
#include "pages/xmlmainpg.h"
#include "runtime/logger.h"
#include "runtime/thread.h"
#include "services/pageid.h"

namespace {

// Both limits are in milliseconds and are tested with a strict greater-than, so an armed tap
// lapses once 10000 ms have passed and a held purge starts after 5000 ms.
constexpr uint32_t TAP_ARM_MS = 9999;
constexpr uint32_t PURGE_HOLD_MS = 4999;
constexpr uint32_t RELOAD_ALL = 0x7FFF;

// Counts the set bits, here the flavours in a mask: 0b0101 gives 2.
uint32_t Bits(uint32_t m)
{
    return static_cast<uint32_t>(std::bitset<32>(m).count());
}

} // namespace

// KindOf indexes this table with the result of GetSelKind, so the rows must stay in MAINKIND
// order. The row for no selection has no flag and no columns.
const mainselkind MAIN_SEL_KINDS[MAINKIND_CNT] = {
    {0, MAINCOL_NONE, MAINCOL_NONE, MAINCOL_NONE, MAINCOL_NONE},
    {MAINSF_WATER, MAINCOL_WATER, MAINCOL_WATER + 1, MAINCOL_WATER + 2, MAINCOL_WATER + 3},
    {MAINSF_BRAND, MAINCOL_BRAND, MAINCOL_BRAND + 1, MAINCOL_BRAND + 2, MAINCOL_BRAND + 3},
    {MAINSF_WSBRAND, MAINCOL_WSBRAND, MAINCOL_WSBRAND + 1, MAINCOL_WSBRAND + 2, MAINCOL_WSBRAND + 3},
};

// Water-selection buttons 500 to 502 are still, lightly carbonated and carbonated water.
uint32_t MainWatSelType(uint32_t uIdx)
{
    // There is no range check here: the caller must pass an index below WATERSEL_CNT. StartPour
    // passes uWatSel - 1 and only when uWatSel is not 0.
    static const uint32_t TYPES[WATERSEL_CNT] = {cfgvalve::NCARB, cfgvalve::MIDCARB, cfgvalve::CARB};
    return TYPES[uIdx];
}

// The inverse of MainWatSelType. An unknown type gives WATERSEL_CNT, which callers must test
// before they use the result as an index.
uint32_t MainWatSelOfType(uint32_t uType)
{
    // Indexed by the numeric water type: value 1 gives button index 2 and value 2 gives index 1. A
    // change to the type values or to TYPES must be carried over here.
    static const uint32_t INDEXES[cfgvalve::WATER_COUNT] = {0, 2, 1};
    return uType < cfgvalve::WATER_COUNT ? INDEXES[uType] : WATERSEL_CNT;
}

// ---- selection kinds ----

uint32_t xmlmainpg::GetSelKind(uint32_t s) const
{
    // One number space holds all selections: 0 is none, 1 to uWaterCnt are water buttons, and
    // anything above is a brand. With uWaterCnt at 2, selections 1 and 2 are water buttons 0 and
    // 1, and 3 is already a brand.
    if (s == 0)
        return MAINKIND_NONE;
    if (s <= uWaterCnt)
        return MAINKIND_WATER;
    if (!(uFeatures & MAINFEAT_WATERSEL))
        return MAINKIND_BRAND;
    // Only with the water selection feature does the brand's valve matter: IsXCarb on it separates
    // the brands that take a selectable water from the plain ones. A brand without a valve then
    // counts as no selection.
    const int32_t iValve = vCfgSetting.GetBrandButtonValve(BrandButtonOf(s));
    if (iValve < 0)
        return MAINKIND_NONE;
    return vCfgSetting.GetValve(static_cast<uint32_t>(iValve)).IsXCarb() ? MAINKIND_WSBRAND : MAINKIND_BRAND;
}

const mainselkind& xmlmainpg::KindOf(uint32_t s) const
{
    return MAIN_SEL_KINDS[GetSelKind(s)];
}

bool xmlmainpg::IsSelUnavailable(uint32_t s) const
{
    switch (GetSelKind(s)) {
    case MAINKIND_WATER: return so::IsWaterButtonSoldOut(s - 1);
    case MAINKIND_BRAND: return so::IsBrandButtonSoldOut(BrandButtonOf(s));
    case MAINKIND_WSBRAND: return IsWsBrandUnavailable(s);
    default: return false;
    }
}

int32_t xmlmainpg::SelValve(uint32_t s) const
{
    if (s == 0)
        return -1;
    // The result is negative when the button has no valve, so callers must test it before casting
    // to unsigned.
    return IsBrandSel(s) ? vCfgSetting.GetBrandButtonValve(BrandButtonOf(s)) : vCfgSetting.GetWaterButtonValve(s - 1);
}

// ---- moving the state ----

bool xmlmainpg::StateCheck()
{
    // Handlers call this before they look up transitions for uState. An invalid state drops the
    // item, the flavours, the water and the dispense request together, so that no part of the old
    // selection is left over in idle.
    if (mainstates::IsValid(uState))
        return true;
    LogPrintF(stdout, LOG_WARNING, "Invalid UI state %u\n", uState);
    uSel = 0;
    uState = MAINST_IDLE;
    uFlavMask = 0;
    uWatSel = 0;
    bWatSelChosen = 0;
    dispense::ClearRequest();
    uPourKind = MAINPOUR_NONE;
    return false;
}

void xmlmainpg::Enter(uint32_t uNew)
{
    // The new state's own flags decide which flavours and water survive.
    EnterWithFlagsOf(uNew, uNew);
}

// The selection keeps only what the flags of the row allow.
void xmlmainpg::EnterWithFlagsOf(uint32_t uNew, uint32_t uFlagsRow)
{
    // The flags may come from a different row than the new state. A replacement passes through an
    // intermediate state, and what that state cannot hold must be lost even if the final state
    // could hold it.
    const uint32_t f = Cell(uFlagsRow, MAINCOL_FLAGS);
    uState = uNew;
    if (!(f & MAINSF_ANYFLAV))
        uFlavMask = 0;
    if (!(f & MAINSF_WATSEL)) {
        uWatSel = 0;
        bWatSelChosen = 0;
    }
}

void xmlmainpg::ClearPour()
{
    bPourReq = 0;
    uPourKind = MAINPOUR_NONE;
    dispense::ClearRequest();
}

// Selects item s, or deselects for 0, by following the transition table. A cell of 0 means that
// the move is not allowed; the function then returns false and leaves the selection as it was.
bool xmlmainpg::SelectItem(uint32_t s)
{
    // Taken before uSel changes, because the way out of the current state depends on the kind of
    // the old item.
    const mainselkind& K = KindOf(uSel);
    if (s == 0) {
        const uint32_t x = uSel != 0 ? Cell(uState, K.uDeselect) : 0;
        if (x == 0)
            return false;
        uSel = 0;
        Enter(x);
        // A water the screen chose goes with its brand.
        const uint32_t uClear = Cell(x, MAINCOL_WATSEL_CLEAR);
        if ((Cell(x, MAINCOL_FLAGS) & MAINSF_WATSEL) && uWatSel != 0 && !bWatSelChosen && uClear != 0)
            Enter(uClear);
        return true;
    }
    const mainselkind& N = KindOf(s);
    if (uSel == 0) {
        const uint32_t x = Cell(uState, N.uSelect);
        if (x == 0)
            return false;
        // From no item, the state is set directly and not through Enter, so flavours and water
        // picked beforehand stay.
        uSel = s;
        uState = x;
        ApplyDefaultWater();
        return true;
    }
    // Replacing an item is a deselect to m followed by a select to x. Both steps are looked up
    // before anything is changed, so a refused second step cannot leave the screen half
    // deselected.
    const uint32_t m = Cell(uState, K.uDeselect);
    const uint32_t x = m != 0 ? Cell(m, N.uSelect) : 0;
    if (x == 0)
        return false;
    uSel = s;
    EnterWithFlagsOf(x, m);
    ApplyDefaultWater();
    return true;
}

void xmlmainpg::ApplyDefaultWater()
{
    // A water the user chose is never replaced, and only brands with a selectable water get a
    // default.
    if ((uWatSel != 0 && bWatSelChosen) || !(uFeatures & MAINFEAT_WATERDEFAULT_SELECT) ||
        GetSelKind(uSel) != MAINKIND_WSBRAND)
        return;
    // A state that already holds a water may offer no direct way to add one. The second lookup
    // then goes through the state without water and makes the selection from there.
    uint32_t x = Cell(uState, MAINCOL_WATSEL_MAKE);
    if (x == 0)
        x = Cell(Cell(uState, MAINCOL_WATSEL_CLEAR), MAINCOL_WATSEL_MAKE);
    if (x == 0)
        return;
    const int32_t iValve = SelValve(uSel);
    if (iValve < 0)
        return;
    const uint32_t uType = vCfgSetting.GetValve(static_cast<uint32_t>(iValve)).GetWaterType();
    // A negative valve is not treated as sold out; only a known valve that is sold out stops the
    // default.
    const int32_t iWater = vCfgSetting.GetBrandWaterValve(static_cast<uint32_t>(iValve), uType);
    if (iWater >= 0 && so::IsTargetSoldOut(iWater))
        return;
    const uint32_t i = MainWatSelOfType(uType);
    // The default must have a button on the main stack, otherwise the user would have a water
    // selected that the screen does not show.
    if (i >= WATERSEL_CNT || layMain->FindButton(MAINID_WATERSEL_BASE + i) == nullptr)
        return;
    // Marks the water as the screen's choice, which lets SelectItem remove it with the brand.
    // uWatSel holds the index plus one, so button index 2 is stored as 3.
    bWatSelChosen = 0;
    uWatSel = i + 1;
    uState = x;
}

bool xmlmainpg::SetFlavours(uint32_t m)
{
    // The transition depends on how many flavours are set before and after, not on which ones.
    // Going from 0b0001 to 0b0011 is 1 to 2 and takes MAINCOL_FLAV_ADD; a mask with more than
    // uMaxFlavSel flavours is refused with nothing changed.
    const uint32_t n = Bits(m);
    const uint32_t o = Bits(uFlavMask);
    if (n > uMaxFlavSel)
        return false;
    const uint32_t uLast = Cell(uState, MAINCOL_FLAV_LAST);
    const uint32_t uOne = Cell(uState, MAINCOL_FLAV_ONE);
    uint32_t x = 0;
    if (o >= 2) {
        if (n == 0) {
            x = uLast;
        } else if (n == 1) {
            x = uOne;
        } else if (uOne != 0) {
            // Still two or more flavours, as in 0b0011 to 0b0111: only the mask changes. The test
            // of uOne limits this to states in which flavours can be taken away.
            uFlavMask = m;
            return true;
        }
    } else if (o == 0) {
        x = n == 1 ? Cell(uState, MAINCOL_FLAV_FIRST) : n >= 2 ? Cell(uState, MAINCOL_FLAV_ADD) : 0;
    } else if (n == 0) {
        x = uLast;
    } else if (n == 1) {
        // Another single flavour in place of the first.
        x = uLast != 0 ? uState : 0;
    } else {
        x = Cell(uState, MAINCOL_FLAV_ADD);
    }
    if (x == 0)
        return false;
    uFlavMask = m;
    uState = x;
    return true;
}

void xmlmainpg::ClearSelection()
{
    bool bMoved = false;
    if (uSel != 0) {
        // Each part of the selection is cleared only if the current state has a transition for it,
        // and each step starts from the state the last one reached.
        const uint32_t x = Cell(uState, KindOf(uSel).uDeselect);
        if (x != 0) {
            uSel = 0;
            Enter(x);
            bMoved = true;
        }
    }
    if (uFlavMask != 0) {
        // Several flavours go in two steps, first to the state for one flavour and from there to
        // none, so the second lookup must read the updated uState.
        if (Cell(uState, MAINCOL_FLAV_ONE) != 0) {
            uState = Cell(uState, MAINCOL_FLAV_ONE);
            bMoved = true;
        }
        if (Cell(uState, MAINCOL_FLAV_LAST) != 0) {
            uState = Cell(uState, MAINCOL_FLAV_LAST);
            uFlavMask = 0;
            bMoved = true;
        }
    }
    if (uWatSel != 0 && Cell(uState, MAINCOL_WATSEL_CLEAR) != 0) {
        Enter(Cell(uState, MAINCOL_WATSEL_CLEAR));
        bMoved = true;
    }
    // During a pour nothing moves, and a refresh a frame would be wasted.
    if (!bMoved)
        return;
    Refresh();
    StartCursor();
}

void xmlmainpg::CheckState()
{
    StateCheck();
    if (uSel != 0) {
        // A state without a deselect transition keeps its item even when it has sold out.
        const uint32_t x = Cell(uState, KindOf(uSel).uDeselect);
        if (x != 0 && IsSelUnavailable(uSel)) {
            uSel = 0;
            Enter(x);
        }
    }
    if (Cell(uState, MAINCOL_FLAV_ONE) != 0 && uFlavCnt != 0) {
        // Stops at one flavour, because the next block handles the last one. With slots 0 and 2
        // both sold out, mask 0b0101 becomes 0b0100 here, the state moves to one flavour, and the
        // second loop can then clear slot 2.
        for (uint32_t i = 0; i < uFlavCnt && Bits(uFlavMask) >= 2; i++)
            if (so::IsFlavorSlotSoldOut(i))
                uFlavMask &= ~(1u << i);
        if (Bits(uFlavMask) < 2)
            uState = Cell(uState, MAINCOL_FLAV_ONE);
    }
    if (Cell(uState, MAINCOL_FLAV_LAST) != 0 && uFlavCnt != 0) {
        for (uint32_t i = 0; i < uFlavCnt && uFlavMask != 0; i++)
            if (so::IsFlavorSlotSoldOut(i))
                uFlavMask &= ~(1u << i);
        if (uFlavMask == 0)
            uState = Cell(uState, MAINCOL_FLAV_LAST);
    }
    if (uWatSel != 0 && Cell(uState, MAINCOL_WATSEL_CLEAR) != 0 && IsWatSelUnavailable(uWatSel - 1))
        Enter(Cell(uState, MAINCOL_WATSEL_CLEAR));
}

// n is the button index plus one, and 0 takes the current water away. False means that the state
// allows no such change or that there was nothing to clear.
bool xmlmainpg::SetWatSel(uint32_t n)
{
    if (n > WATERSEL_CNT)
        return false;
    // r is the state without any water: the current one if none is selected, else the one reached
    // by clearing. A new water is always added from there.
    uint32_t r = uState;
    if (uWatSel != 0) {
        r = Cell(r, MAINCOL_WATSEL_CLEAR);
        if (r == 0)
            return false;
    } else if (n == 0) {
        return false;
    }
    if (n == 0) {
        Enter(r);
        ApplyDefaultWater();
        bWatSelChosen = 1;
        return true;
    }
    const uint32_t x = Cell(r, MAINCOL_WATSEL_MAKE);
    if (x == 0)
        return false;
    // Flavours that the clear drops stay dropped.
    EnterWithFlagsOf(x, r);
    uWatSel = n;
    bWatSelChosen = 1;
    return true;
}

// ---- pours ----

// A brand or water selection, or flavours alone, with the selected water.
bool xmlmainpg::StartPour(const pourportion* pPortion, uint32_t uSize)
{
    if (uSel != 0 && IsBrandSel(uSel)) {
        const bool bWater = uWatSel != 0;
        return dispense::StartBrand(BrandButtonOf(uSel), uFlavMask, pPortion, uSize, bWater,
                                    bWater ? MainWatSelType(uWatSel - 1) : cfgvalve::CARB);
    }
    if (uSel != 0)
        return dispense::StartWater(uSel - 1, uFlavMask, pPortion, uSize);
    // Flavours alone can be poured only without a portion; a sized request with no item returns
    // false.
    if (pPortion == nullptr && uFlavMask != 0)
        return dispense::StartFlavor(uFlavMask);
    return false;
}

void xmlmainpg::StartPurge()
{
    bool bStarted = false;
    // Purging covers a selected brand, or else the selected flavours. A water item without
    // flavours starts nothing, and the lighting then stays as it is.
    if (uSel != 0 && IsBrandSel(uSel))
        bStarted = dispense::PurgeBrand(BrandButtonOf(uSel));
    else if (uFlavMask != 0)
        bStarted = dispense::StartFlavor(uFlavMask);
    if (bStarted)
        lighting::SetState(LIGHTSTATE_DISPENSE);
}

void xmlmainpg::OnIdle(uint32_t uStack)
{
    // The step acts for the main stack only, so calls for other stacks do not repeat the timeouts
    // and pour starts.
    if (uStack != MAINPG_STACK_MAIN)
        return;
    if (bTapArmed && ElapsedMs(tmCorner) > TAP_ARM_MS)
        bTapArmed = 0;
    StateCheck();
    const uint32_t uIdle = pages::GetIdleTime();
    // Sleep and screensaver wait until nothing is dispensing and no purge is being held, however
    // long the screen has been untouched.
    if (dispense::IsIdle() && uState != MAINST_PURGE) {
        if (vCfgSetting.IsAutoSleepOn() && uIdle >= vCfgSetting.GetAutoSleepDelay()) {
            padSec->Close();
            pages::ShowSleep(true);
        }
        if (vCfgSetting.IsScreensaverOn() && uIdle >= vCfgSetting.GetScreensaverDelay()) {
            padSec->Close();
            pages::ShowScreensaver(true);
        }
    }
    // Relies on MAINST_IDLE being ordered below the states that hold something to clear.
    if (uState > MAINST_IDLE && vCfgSetting.IsBrandTimeoutOn() && uIdle >= vCfgSetting.GetBrandTimeout())
        ClearSelection();
    // A purge the pour manager ended by itself is not started again while
    // the finger stays down.
    if (uState == MAINST_PURGE && !bPurgeStarted && dispense::IsIdle() && ElapsedMs(tmPurge) > PURGE_HOLD_MS) {
        // Set before the attempt, so a purge that fails to start is not retried on every step
        // either.
        bPurgeStarted = 1;
        StartPurge();
    }
    // The request waits here until the dispenser is idle. It is cleared before StartPour, so a
    // refused pour is dropped rather than tried again on the next step.
    if (bPourReq && dispense::IsIdle()) {
        bPourReq = 0;
        if (StartPour(nullptr, 0))
            lighting::SetState(LIGHTSTATE_DISPENSE);
        Refresh();
        pages::ResetIdle();
    }
    HandleKeys();
}

// ---- page events ----

uint32_t xmlmainpg::OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t)
{
    // Button and login notices are handled before the source filter below, since they come from a
    // stack and not from the manager.
    switch (uCode) {
    case CTLN_CLICK:
    case CTLN_HOLD:
    case CTLN_HOLD_END: return OnButtonNotice(uSource, pSender, uCode, uA);
    case CTLN_LOGIN_OK:
        if (uSource == MAINPG_STACK_OVER)
            bReload = 1;
        return 0;
    default: break;
    }
    // Page events come once from the manager and again through each stack.
    if (uSource != PAGESRC_MANAGER)
        return 0;
    switch (uCode) {
    case CTLN_PAGE_SHOWN: return OnShown();
    case CTLN_MAIN_SELECTED: OnMainSelected(); return 1;
    case CTLN_SOLDOUT:
        CheckState();
        Refresh();
        return 0;
    case CTLN_POUR_END: OnPourEnded(); return 0;
    case CTLN_USB_ATTACHED: OnUsbAttached(); return 0;
    default: return 0;
    }
}

uint32_t xmlmainpg::OnShown()
{
    datalog::SetMode(0, L"normal");
    uSel = 0;
    uFlavMask = 0;
    uWatSel = 0;
    bWatSelChosen = 0;
    uState = MAINST_IDLE;
    bPurgeStarted = 0;
    // A size left active by a pour the last showing began would show as running.
    ClearPour();
    // With user index 0 the off page is shown instead. Returning here leaves bReload set, so a
    // pending rebuild happens at a later showing.
    if (secureuser::GetCurrentIndex() == 0) {
        pages::ShowPage(PAGE_OFF);
        return 1;
    }
    if (bReload) {
        LoadUI();
        bReload = 0;
    }
    layNut->SetVisible(false);
    padSec->Close();
    Refresh();
    StartCursor();
    lighting::SetState(LIGHTSTATE_IDLE);
    so::Recompute();
    return 0;
}

void xmlmainpg::OnMainSelected()
{
    pages::SendEvent(this, false, ctlRoot.get(), CTLN_IMAGES_RELOADED, RELOAD_ALL, 0);
    pages::SendEvent(this, false, ctlRoot.get(), CTLN_LANGUAGE, 0, 0);
    LoadUI();
    bReload = 1;
}

void xmlmainpg::OnPourEnded()
{
    StateCheck();
    lighting::SetState(LIGHTSTATE_IDLE);
    const uint32_t x = Cell(uState, MAINCOL_POUR_END);
    // Both conditions are needed: the pour kind must be one up to MAINPOUR_SIZE_LAST, and the
    // state must have a transition for the end of a pour.
    if (uPourKind <= MAINPOUR_SIZE_LAST && x != 0) {
        uState = x;
        uPourKind = MAINPOUR_NONE;
    }
    // Runs after the state has moved on, so that items or flavours which sold out are judged by
    // the transitions of the new state.
    CheckState();
    Refresh();
    pages::ResetIdle();
}

void xmlmainpg::OnUsbAttached()
{
    if (!dispense::IsIdle())
        return;
    padSec->Open(SECMODE_NORM);
    // Corner taps made so far are forgotten, so they cannot count towards a sequence after the pad
    // was opened this way.
    uCorner = 0;
    bTapArmed = 0;
}

uint32_t xmlmainpg::OnButtonNotice(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uId)
{
    // The id ranges are tested in order and the first match wins. The no-flavour id lies 8 above
    // uFlavBase, so its branch is reached only while uFlavCnt is at most 8.
    if (uSource == MAINPG_STACK_MAIN) {
        StateCheck();
        if (MainIdInRange(uId, uBrandBase, uBrandCnt) || MainIdInRange(uId, uWaterBase, uWaterCnt))
            OnBrandNotice(pSender, uCode, uId);
        else if (MainIdInRange(uId, uFlavBase, uFlavCnt))
            OnFlavorNotice(pSender, uCode, uId);
        else if (uId == uFlavBase + FLAVID_NOFLAVOR)
            OnNoFlavorNotice(pSender, uCode, uId);
        else if (MainIdInRange(uId, MAINID_SIZE_BASE, MAINPG_SIZE_CNT))
            OnSizeNotice(pSender, uCode, uId);
        else if (uId == MAINID_SIZE_BASE + SIZEID_COMBO)
            OnComboNotice(pSender, uCode, uId);
        else if (uId == MAINID_SIZE_BASE + SIZEID_CANCEL_FIRST || uId == MAINID_SIZE_BASE + SIZEID_CANCEL)
            OnCancelNotice(pSender, uCode, uId);
        else if (uId == MAINID_SIZE_BASE + SIZEID_POUR)
            OnPourNotice(pSender, uCode, uId);
        else if (MainIdInRange(uId, MAINID_WATERSEL_BASE, WATERSEL_CNT))
            OnWaterSelNotice(pSender, uCode, uId);
        // Every notice from this stack ends in a refresh and counts as handled, even if its id
        // matched no branch.
        Refresh();
        return 1;
    }
    if (uSource == MAINPG_STACK_OVER) {
        StateCheck();
        if (uId == NUTSWITCH_ID)
            OnNutSwitchNotice(pSender, uCode, uId);
        Refresh();
        return 1;
    }
    return 0;
}
