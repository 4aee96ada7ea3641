/*
 * Runs timed pours of one valve and holds the flow rate they are judged by. One of three modes
 * (message, typed flow, flow from a ratio) is set first; each goes through BeginMode and ends in
 * SetValve. Clicks and holds only leave a request in m_iRequest, and Tick acts on it by stepping
 * m_iState from reset to ready, then to a limited or held pour, and back to reset once the slot is
 * idle. A typed rate is kept in ml per second and reported to the parent by CommitFlow, which also
 * runs before each pour and on Stop.
 */
#include "service/caltimeprsubpg.h"

#include <cmath>

#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "dispctllib/ctl.h"
#include "dispense/dispense.h"
#include "pages/myscrnman.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "service/svcbuild.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_SECONDS = 27;
constexpr uint32_t TEXT_FLOW_RATE = 64;
constexpr uint32_t TEXT_TIMER = 65;
constexpr uint32_t TEXT_POUR = 66;
constexpr uint32_t TEXT_ON = 67;
constexpr uint32_t TEXT_OFF = 68;
constexpr uint32_t TEXT_PURGE = 69;
constexpr uint32_t TEXT_START_PURGE = 70;
constexpr uint32_t TEXT_DISPENSE = 71;
constexpr uint32_t TEXT_START_DISPENSE = 72;
constexpr uint32_t TEXT_STOP = 73;
constexpr uint32_t TEXT_WATER_FLOW = 74;
constexpr uint32_t TEXT_RATIO = 75;
constexpr uint32_t TEXT_REQUIRED = 76;
constexpr uint32_t WATER_TEXTS[cfgvalve::WATER_COUNT] = {22, 23, 119};

constexpr float DEFAULT_FLOW_RATE = 1.0f;
constexpr float DEFAULT_AMOUNT = 4.0f;
constexpr float FLOW_MIN = 0.1f;
constexpr float FLOW_MAX = 99.99f;
constexpr uint32_t FLOW_EXTRA_DECIMALS = 2;
constexpr uint32_t AMOUNT_DECIMALS_SECONDS = 1;
constexpr float AMOUNT_STEPS = 10000.0f;

// The frame's extent along the primary axis, as the calibration page places it.
constexpr int32_t W = 648;
// (648 - 40) / 3 gives 202, so the buttons span 20 to 222, 232 to 434 and 444 to 646, with gaps of
// 10.
constexpr int32_t BUTTON_LEN = (W - 40) / 3;

// Rectangles {along, across, length along, length across} in the sub-page's frame.
constexpr rect FLOW_HEADER_RECT = {0, 0, W, 40};
constexpr rect LINE_RECTS[3] = {{20, 40, W - 20, 25}, {20, 65, W - 20, 25}, {20, 90, W - 20, 25}};
constexpr rect TIMER_HEADER_RECT = {0, 135, W, 40};
constexpr rect POUR_HEADER_RECT = {0, 296, W, 40};
constexpr rect PURGE_RECT = {20, 336, BUTTON_LEN, 100};
constexpr rect DISPENSE_RECT = {BUTTON_LEN + 30, 336, BUTTON_LEN, 100};
constexpr rect STOP_RECT = {2 * (BUTTON_LEN + 20), 336, BUTTON_LEN, 100};
// Same place as the second text line: the modes show either the flow entry or the ratio lines, not
// both.
constexpr cmnctl::point FLOW_AT = {20, 65};
constexpr cmnctl::point TIMER_AT = {20, 175};
constexpr cmnctl::point AMOUNT_AT = {200, 200};
constexpr cmnctl::point TIMER_UNIT_AT = {304, 175};
constexpr int32_t FLOW_UNIT_LEN = 75;
// Radio options short enough for the timer row: radio, amount, unit radio
// (sizes are screen width and height; the service screens run along y).
constexpr int32_t OPTION_ALONG = 80;
constexpr int32_t OPTION_ACROSS = 50;
constexpr int32_t FLOW_UNIT_ACROSS = 50;

// Indexed by the volume unit setting at each call. SetFlowMode converts to this unit and
// CommitFlow converts back, so the setting has to stay the same while an entry is open.
const cfgunit& FlowUnit()
{
    return CFG_UNIT_FLOW[vCfgSetting.GetVolumeUnit()];
}

const cfgunit& VolumeUnit()
{
    return CFG_UNIT_VOL[vCfgSetting.GetVolumeUnit()];
}

wstr FlowText(float fMlPerSecond)
{
    return strutil::FloatToWStr(int(FlowUnit().uExtraDecimals + FLOW_EXTRA_DECIMALS),
                                fMlPerSecond * FlowUnit().fFromMl);
}

// Gives the index in the controller's module list that a held purge puts the valve at. The range
// check comes first because the constructor passes -1, which must not reach GetValve.
int32_t ModulePosition(int32_t iValve)
{
    if (iValve < 0 || uint32_t(iValve) >= vCfgModel.GetValveCount())
        return POURMOD_BRAND;
    switch (vCfgSetting.GetValve(uint32_t(iValve)).GetFunction()) {
    case cfgvalve::WATER: return POURMOD_WATER;
    case cfgvalve::FLAVOR: return POURMOD_FIRST_ADDITIVE;
    default: return POURMOD_BRAND;
    }
}

void PlaceAt(uint32_t uDir, control& ctl, const cmnctl::point& at)
{
    cmnctl::PlaceInParent(uDir, &ctl, at.x, at.y, cmnctl::ANCHOR_TL);
}

constexpr calpour::rowids POUR_IDS = {caltimeprsubpg::ID_PURGE, caltimeprsubpg::ID_DISPENSE, caltimeprsubpg::ID_STOP};

// Both running states use this to see the end of a pour, so the slot has to have left state 0 by
// the tick after a start.
bool SlotIdle()
{
    return ctl::GetSlotState(POUR_SLOT) == 0;
}

} // namespace

caltimeprsubpg::caltimeprsubpg(myscrnman* pScreen, control* pParent, uint32_t uId, const rect& r)
    : controlstack(pParent, false, r), m_pScreen(pScreen), m_uId(uId), m_iValve(-1), m_iModulePos(POURMOD_BRAND),
      m_byAllowed(0), m_fWaterFlow(0), m_fFlowRate(DEFAULT_FLOW_RATE), m_byNoFlowEntry(1), m_iState(STATE_RESET),
      m_iRequest(REQ_NONE)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pFlowHeader.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    for (std::unique_ptr<cmnctl::txtlabel>& pLine : m_apLines)
        pLine.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pFlow.reset(new cmnctl::numedit(pScreen, uDir, this, ID_FLOW));
    m_pFlowUnit.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pTimerHeader.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pTimer.reset(new cmnctl::radio(pScreen, uDir, this, ID_TIMER));
    m_pAmount.reset(new cmnctl::numedit(pScreen, uDir, this, ID_AMOUNT));
    m_pTimerUnit.reset(new cmnctl::radio(pScreen, uDir, this, ID_TIMER_UNIT));
    m_pPourHeader.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pPurge.reset(new cmnctl::menubtn(pScreen, uDir, this, ID_PURGE));
    m_pDispense.reset(new cmnctl::menubtn(pScreen, uDir, this, ID_DISPENSE));
    m_pStop.reset(new cmnctl::menubtn(pScreen, uDir, this, ID_STOP));

    // The records and the control array below run in parallel: entry u of one describes entry u of
    // the other. The buttons further down are laid out the same way.
    const svcbuild::labelrec HEADERS[] = {
        {FLOW_HEADER_RECT, TEXT_FLOW_RATE, nullptr, 0},
        {TIMER_HEADER_RECT, TEXT_TIMER, nullptr, 0},
        {POUR_HEADER_RECT, TEXT_POUR, nullptr, 0},
    };
    cmnctl::txtlabel* const apHeaders[] = {m_pFlowHeader.get(), m_pTimerHeader.get(), m_pPourHeader.get()};
    for (size_t u = 0; u < sizeof(HEADERS) / sizeof(HEADERS[0]); ++u) {
        apHeaders[u]->SetTextId(HEADERS[u].uTextId);
        svcbuild::PlaceInFrame(uDir, *apHeaders[u], HEADERS[u].rc);
    }
    for (uint32_t u = 0; u < LINE_CNT; ++u)
        svcbuild::PlaceInFrame(uDir, *m_apLines[u], LINE_RECTS[u]);
    m_apLines[1]->SetTextId(TEXT_RATIO);
    m_apLines[2]->SetTextId(TEXT_REQUIRED);
    PlaceAt(uDir, *m_pFlow, FLOW_AT);
    rect rFlow;
    cmnctl::PlaceSize(rFlow, uDir, cmnctl::point{0, 0}, cmnctl::ANCHOR_TL, FLOW_UNIT_LEN, FLOW_UNIT_ACROSS);
    m_pFlowUnit->SetRect(rFlow);
    // Placed relative to the flow entry's right edge, so the entry must have its position by now.
    cmnctl::PlaceRelative(uDir, m_pFlowUnit.get(), 0, 0, cmnctl::ANCHOR_TL, m_pFlow.get(), cmnctl::ANCHOR_TR);
    svcbuild::SetRadioTexts(*m_pTimer, {TEXT_OFF, TEXT_ON});
    m_pTimer->SetButtonSize(OPTION_ACROSS, OPTION_ALONG);
    m_pTimer->SetAutoSize(true);
    m_pTimer->Select(TIMER_ON);
    PlaceAt(uDir, *m_pTimer, TIMER_AT);
    m_pAmount->SetValue(DEFAULT_AMOUNT);
    PlaceAt(uDir, *m_pAmount, AMOUNT_AT);
    m_pTimerUnit->SetButtonSize(OPTION_ACROSS, OPTION_ALONG);
    m_pTimerUnit->SetAutoSize(true);
    const svcbuild::labelrec BUTTONS[] = {
        {PURGE_RECT, TEXT_START_PURGE, nullptr, 0},
        {DISPENSE_RECT, TEXT_START_DISPENSE, nullptr, 0},
        {STOP_RECT, TEXT_STOP, nullptr, 0},
    };
    cmnctl::menubtn* const apButtons[] = {m_pPurge.get(), m_pDispense.get(), m_pStop.get()};
    for (size_t u = 0; u < sizeof(BUTTONS) / sizeof(BUTTONS[0]); ++u) {
        apButtons[u]->SetTextId(BUTTONS[u].uTextId);
        svcbuild::PlaceInFrame(uDir, *apButtons[u], BUTTONS[u].rc);
    }

    SetTimerUnits();
    PlaceAt(uDir, *m_pTimerUnit, TIMER_UNIT_AT);
    // Starts with no valve and no flow entry, which gives the amount range, the button states and
    // the request defined values before the page picks a mode.
    SetMessageMode(-1, 0);
}

caltimeprsubpg::~caltimeprsubpg() = default;

void caltimeprsubpg::BeginMode()
{
    // Keeps CommitFlow from reporting anything. Only SetFlowMode clears it again, as message and
    // ratio modes have no rate to type.
    m_byNoFlowEntry = 1;
    ctl::StopDispense(POUR_SLOT);
    m_iState = STATE_RESET;
    m_iRequest = REQ_NONE;
}

void caltimeprsubpg::SetMessageMode(int32_t iValve, uint32_t uTextId)
{
    BeginMode();
    m_fFlowRate = DEFAULT_FLOW_RATE;
    m_fWaterFlow = 0;
    m_apLines[0]->SetTextId(uTextId);
    m_apLines[1]->SetVisible(false);
    m_apLines[2]->SetVisible(false);
    m_pFlow->SetDisabled(true);
    m_pFlow->SetVisible(false);
    m_pFlowUnit->SetVisible(false);
    // Only seconds are offered, as there is no calibrated flow to turn a volume into time. The
    // selection is made before SetValve, whose SetAmountRange reads it.
    m_pTimerUnit->SetOptionCount(1);
    m_pTimerUnit->SetButtonTextId(UNIT_SECONDS, TEXT_SECONDS);
    m_pTimerUnit->Select(UNIT_SECONDS);
    SetValve(iValve, false);
}

void caltimeprsubpg::SetFlowMode(int32_t iValve, uint32_t uTextId, float fFlowRate)
{
    BeginMode();
    m_byNoFlowEntry = 0;
    m_fFlowRate = fFlowRate;
    m_fWaterFlow = 0;
    const cfgunit& unit = FlowUnit();
    // The limits are in ml per second and the entry is in the display unit, so limits and value
    // are scaled by the same factor. Range and decimals are set before the value they apply to.
    m_pFlow->SetRange(FLOW_MIN * unit.fFromMl, FLOW_MAX * unit.fFromMl);
    m_pFlow->SetDecimals(unit.uExtraDecimals + FLOW_EXTRA_DECIMALS);
    m_pFlow->SetValue(fFlowRate * unit.fFromMl);
    m_pFlowUnit->SetTextId(unit.uShortText);
    m_pFlowUnit->SetVisible(true);
    m_apLines[0]->SetTextId(uTextId);
    m_apLines[1]->SetVisible(false);
    m_apLines[2]->SetVisible(false);
    m_pFlow->SetVisible(true);
    m_pFlow->SetDisabled(false);
    SetTimerUnits();
    SetValve(iValve, false);
}

void caltimeprsubpg::SetRatioMode(int32_t iValve, uint32_t uTech, uint32_t uWaterType, float fWaterFlow, float fRatio)
{
    BeginMode();
    // The syrup flows at the water's rate divided by the ratio: water at 50 ml/s and a ratio of 5
    // give 10 ml/s. The water flow is kept as well, because a Dispense pours both.
    m_fFlowRate = fWaterFlow / fRatio;
    m_fWaterFlow = fWaterFlow;
    const uint32_t uUnitText = FlowUnit().uShortText;
    m_apLines[0]->SetTextId(TEXT_WATER_FLOW);
    // A water type outside the table falls back to the NCARB text instead of reading past the end.
    m_apLines[0]->SetParamId(0, WATER_TEXTS[uWaterType < cfgvalve::WATER_COUNT ? uWaterType : cfgvalve::NCARB]);
    m_apLines[0]->SetParam(1, FlowText(fWaterFlow));
    m_apLines[0]->SetParamId(2, uUnitText);
    m_apLines[1]->SetParam(0, strutil::RatioToWStr(fRatio));
    m_apLines[2]->SetParam(0, FlowText(m_fFlowRate));
    m_apLines[2]->SetParamId(1, uUnitText);
    m_apLines[1]->SetVisible(true);
    m_apLines[2]->SetVisible(true);
    m_pFlow->SetVisible(false);
    m_pFlow->SetDisabled(true);
    m_pFlowUnit->SetVisible(false);
    SetTimerUnits();
    SetValve(iValve, uTech != cfgvalve::TECH_NONE);
}

// Last step of each mode. It needs the timer's unit selection settled, and it hides Dispense when
// the valve can only be purged.
void caltimeprsubpg::SetValve(int32_t iValve, bool bAllowed)
{
    m_iModulePos = ModulePosition(iValve);
    m_iValve = iValve;
    m_byAllowed = bAllowed ? 1 : 0;
    SetAmountRange();
    ShowTimer();
    m_pDispense->SetState(bAllowed ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_HIDDEN);
}

// Goes straight to the reset state, so the next tick restores the buttons. The commit can
// broadcast to the parent, which must still be in its timed mode to store the rate.
void caltimeprsubpg::Stop()
{
    ctl::StopDispense(POUR_SLOT);
    m_iState = STATE_RESET;
    m_iRequest = REQ_NONE;
    CommitFlow();
}

void caltimeprsubpg::SetTimerUnits()
{
    m_pTimerUnit->SetOptionCount(2);
    m_pTimerUnit->SetButtonTextId(UNIT_SECONDS, TEXT_SECONDS);
    m_pTimerUnit->SetButtonTextId(UNIT_VOLUME, VolumeUnit().uShortText);
}

void caltimeprsubpg::SetAmountRange()
{
    const bool bVolume = m_pTimerUnit->GetSelected() == UNIT_VOLUME;
    const uint32_t uDecimals = bVolume ? VolumeUnit().uExtraDecimals + 1 : AMOUNT_DECIMALS_SECONDS;
    // One step is the smallest amount and 10000 steps the largest. Seconds with one decimal run
    // from 0.1 to 1000; a volume with two decimals runs from 0.01 to 100.
    const float fStep = 1.0f / std::pow(10.0f, float(uDecimals));
    m_pAmount->SetRange(fStep, fStep * AMOUNT_STEPS);
    m_pAmount->SetDecimals(uDecimals);
}

// With the timer on, a click starts a pour of the set amount and Stop can end it. With it off, a
// pour lasts while its button is held, so amount, unit and Stop are hidden.
void caltimeprsubpg::ShowTimer()
{
    const bool bOn = m_pTimer->GetSelected() == TIMER_ON;
    m_pAmount->SetDisabled(!bOn);
    m_pAmount->SetVisible(bOn);
    m_pTimerUnit->SetVisible(bOn);
    m_pPurge->SetTextId(bOn ? TEXT_START_PURGE : TEXT_PURGE);
    m_pDispense->SetTextId(bOn ? TEXT_START_DISPENSE : TEXT_DISPENSE);
    m_pPurge->SetFlag(!bOn);
    m_pDispense->SetFlag(!bOn);
    m_pStop->SetState(bOn ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_HIDDEN);
}

void caltimeprsubpg::CommitFlow()
{
    if (m_byNoFlowEntry != 0)
        return;
    const float fValue = m_pFlow->GetValue() * FlowUnit().fToMl;
    // Several paths commit the same entry, such as Enter followed by a pour. The second finds the
    // rate already taken over and sends no further message.
    if (fValue == m_fFlowRate)
        return;
    // Stored before the broadcast, since the calibration page reads the rate back from this object
    // when the message arrives.
    m_fFlowRate = fValue;
    control::Broadcast(GetParent(), BCAST_BUBBLE, this, CTLN_EDIT_COMMIT, m_uId, 0);
}

uint32_t caltimeprsubpg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    switch (uCode) {
    case CTLN_CLICK: return OnClick(uA);
    case CTLN_HOLD: return OnHold(uA);
    case CTLN_HOLD_END: return OnHoldEnd(uA);
    case CTLN_EDIT_COMMIT: return OnCommit(uA, uB);
    default: return 0;
    }
}

uint32_t caltimeprsubpg::OnClick(uint32_t uId)
{
    switch (uId) {
    case ID_TIMER: ShowTimer(); return 1;
    case ID_TIMER_UNIT: SetAmountRange(); return 1;
    default: return calpour::Click(POUR_IDS, uId, m_iRequest) ? 1 : 0;
    }
}

uint32_t caltimeprsubpg::OnHold(uint32_t uId)
{
    switch (uId) {
    case ID_PURGE: m_iRequest = REQ_HELD_PURGE; return 1;
    case ID_DISPENSE: m_iRequest = REQ_HELD_DISPENSE; return 1;
    default: return 0;
    }
}

// Also withdraws a hold that is released before the ready state has started it, so no pour
// follows.
uint32_t caltimeprsubpg::OnHoldEnd(uint32_t uId)
{
    if (uId != ID_PURGE && uId != ID_DISPENSE)
        return 0;
    m_iRequest = REQ_NONE;
    return 1;
}

uint32_t caltimeprsubpg::OnCommit(uint32_t uId, uint32_t uHow)
{
    // Code 0 is the Enter key. Any other way of ending the edit still commits the flow but does
    // not move on to another entry.
    const bool bEnter = uHow == 0;
    switch (uId) {
    case ID_FLOW:
        CommitFlow();
        if (!bEnter)
            return 1;
        m_pScreen->EndEditIn(m_pFlow.get());
        // With the timer off the amount entry is hidden and disabled, so there is nothing to move
        // on to.
        if (m_pTimer->GetSelected() == TIMER_ON)
            m_pAmount->BeginEdit();
        return 1;
    case ID_AMOUNT:
        if (bEnter)
            m_pScreen->EndEditIn(m_pAmount.get());
        return 1;
    default: return 0;
    }
}

void caltimeprsubpg::Tick()
{
    switch (m_iState) {
    case STATE_RESET:
        calpour::ShowReady(*m_pPurge, *m_pDispense, m_byAllowed != 0);
        // Clicks made during the last pour are dropped so that they don't start another one. A
        // held request survives, because the button may still be down, and starts on the next
        // tick.
        if (m_iRequest == REQ_PURGE || m_iRequest == REQ_DISPENSE)
            m_iRequest = REQ_NONE;
        m_iState = STATE_READY;
        break;
    case STATE_READY:
        if (m_iRequest != REQ_NONE)
            StartRequest();
        break;
    case STATE_LIMITED:
        if (SlotIdle())
            m_iState = STATE_RESET;
        break;
    case STATE_HELD: WatchHeld(); break;
    default: break;
    }
    controlstack::Tick();
}

void caltimeprsubpg::StartRequest()
{
    // Takes over a rate still being typed, so that a volume is timed by the value on screen.
    CommitFlow();
    switch (m_iRequest) {
    case REQ_PURGE: StartLimited(false); break;
    case REQ_DISPENSE: StartLimited(true); break;
    case REQ_HELD_PURGE: StartHeld(false); break;
    case REQ_HELD_DISPENSE: StartHeld(true); break;
    default: break;
    }
}

// A volume becomes seconds at the flow of what pours; a flow that is not
// above 0 (a stored calibration of 0) would give no finite time, so the
// pour is refused and nothing goes to the controller.
void caltimeprsubpg::StartLimited(bool bDispense)
{
    // Cleared before the checks, so a refused pour is logged once and not again on each tick.
    m_iRequest = REQ_NONE;
    float fAmount = m_pAmount->GetValue();
    if (m_pTimerUnit->GetSelected() == UNIT_VOLUME) {
        // A Dispense runs water and syrup together. With water at 50 ml/s and syrup at 10 ml/s,
        // 120 ml takes 120 / 60 = 2 s; a purge of the syrup alone takes 120 / 10 = 12 s.
        const float fFlow = bDispense ? m_fWaterFlow + m_fFlowRate : m_fFlowRate;
        fAmount = fFlow > 0 ? fAmount * VolumeUnit().fToMl / fFlow : 0;
    }
    // The negated comparison also refuses a NaN, which a plain test for 0 or less would let
    // through. The state stays ready, so another request can follow.
    if (!(fAmount > 0) || !std::isfinite(fAmount)) {
        LogPrintF(stderr, LOG_WARNING, "Calibration: no flow rate to time a pour of valve %d by\n", m_iValve);
        return;
    }
    if (bDispense)
        dispense::StartValveTest(m_iValve, false, true, fAmount);
    else
        ctl::StartCalDispense(POUR_SLOT, m_iValve, 0, fAmount, 0);
    calpour::ShowPouring(*m_pPurge, *m_pDispense, bDispense, m_byAllowed != 0);
    m_iState = STATE_LIMITED;
}

// Starts a pour with a time of 0; its length comes from WatchHeld, which stops it when the button
// is released.
void caltimeprsubpg::StartHeld(bool bDispense)
{
    if (bDispense) {
        dispense::StartValveTest(m_iValve, false, false, 0);
        m_pDispense->SetState(cmnctl::MENUBTN_SELECTED);
    } else {
        // Each position is -1 except the valve's own, so the purge runs this module alone.
        int32_t aiModules[CTL_MODLIST_CNT];
        for (int32_t& iModule : aiModules)
            iModule = -1;
        aiModules[m_iModulePos] = m_iValve;
        ctl::StartDispense(POUR_SLOT, aiModules, 0, 0, 0);
        m_pPurge->SetState(cmnctl::MENUBTN_SELECTED);
    }
    m_iState = STATE_HELD;
}

void caltimeprsubpg::WatchHeld()
{
    if (SlotIdle()) {
        // The slot ended the pour by itself, perhaps with the button still down. Without clearing
        // the request, the ready state would start the pour again.
        m_iRequest = REQ_NONE;
        m_iState = STATE_RESET;
    } else if (m_iRequest == REQ_NONE) {
        ctl::StopDispense(POUR_SLOT);
        // The button was released. The limited state then waits for the slot to go idle before the
        // buttons are ready again.
        m_iState = STATE_LIMITED;
    }
}
