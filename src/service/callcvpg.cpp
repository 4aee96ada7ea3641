/*
 * Runs the calibration page of one valve: it edits three calibration factors and makes test pours.
 * Showing the page looks up the valve and the water valve that goes with it, and that water index,
 * -1 when there is none, decides whether Dispense is offered. Clicks pass through calpour::Click
 * with the request field, and Tick starts the request it finds, going from reset to ready to
 * pouring and back once the slot is idle. Factors go to the valve's settings when committed, while
 * time and flow stay in their fields until a pour reads them.
 */
#include "service/callcvpg.h"

#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "dispctllib/ctl.h"
#include "dispense/dispense.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "service/calpour.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 55;

constexpr float FACTOR_LIMIT = 999.9999f;
constexpr uint32_t FACTOR_DECIMALS = 9;
// A number field's range, decimals, first value and top-left corner.
struct fieldrec {
    float fMin;
    float fMax;
    uint32_t uDecimals;
    float fValue;
    cmnctl::point at;
};
constexpr fieldrec TIMER_FIELD = {0.1f, 1000.0f, 1, 4.0f, {713, 70}};
// In ml/s; the first value, 7.39, becomes about 0.25 fl oz/s after the conversion in StartRequest.
constexpr fieldrec FLOW_FIELD = {3.0f, 45.0f, 2, 7.39f, {713, 404}};
// The controller takes an LCV valve's flow in US fluid ounces per second.
constexpr float OZ_PER_ML = 0.033814024f;

constexpr rect FACTOR_RECTS[CFG_CAL_CNT] = {{849, 70, 50, 200}, {849, 280, 50, 200}, {849, 490, 50, 200}};
// Paired by index with apLabels in the constructor. The loop there takes its bound from this
// table, so a row added or moved here needs the same change in that array.
const svcbuild::labelrec LABELS[] = {
    {{789, 50, 40, 334}, 65, nullptr, 0},  // "Timer"
    {{713, 168, 50, 75}, 27, nullptr, 0},  // "s"
    {{789, 384, 40, 334}, 64, nullptr, 0}, // "Flow Rate"
    {{713, 502, 50, 75}, 79, nullptr, 0},  // "ml/s"
    {{628, 50, 40, 668}, 66, nullptr, 0},  // "Pour"
};
// Paired by index with apButtons in the constructor, in the order purge, dispense, stop.
const svcbuild::labelrec BUTTONS[] = {
    {{528, 70, 100, 200}, 70, nullptr, 0},  // "Start Purge"
    {{528, 284, 100, 200}, 72, nullptr, 0}, // "Start Dispense"
    {{528, 498, 100, 200}, 73, nullptr, 0}, // "Stop"
};

constexpr calpour::rowids POUR_IDS = {callcvpg::ID_PURGE, callcvpg::ID_DISPENSE, callcvpg::ID_STOP};

// The record supplies only the corner; width and height are read back from the field itself, after
// its range, decimals and value are in place.
void SetUpField(cmnctl::numedit& field, const fieldrec& rec)
{
    field.SetRange(rec.fMin, rec.fMax);
    field.SetDecimals(rec.uDecimals);
    field.SetValue(rec.fValue);
    rect r;
    field.GetExtent(&r);
    field.SetRect(rect{rec.at.x, rec.at.y, r.w, r.h});
}

} // namespace

callcvpg::callcvpg(myscrnman* pScreen)
    : controlstack(nullptr, false, PagesScreenRect()), m_pScreen(pScreen), m_iValve(-1), m_iWater(-1),
      m_pModelValve(nullptr), m_pValve(nullptr), m_iState(STATE_RESET), m_iRequest(REQ_NONE)
{
    const uint32_t uDir = pScreen->GetDirection();
    // Ids run on from ID_FACTOR1, so index 2 gets id 3, and OnCommit recovers the index by
    // subtracting.
    for (uint32_t u = 0; u < CFG_CAL_CNT; ++u)
        m_apFactors[u].reset(new cmnctl::numedit(pScreen, uDir, this, ID_FACTOR1 + u));
    m_pTimerLabel.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pTimer.reset(new cmnctl::numedit(pScreen, uDir, this, ID_TIMER));
    m_pTimerUnit.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pFlowLabel.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pFlow.reset(new cmnctl::numedit(pScreen, uDir, this, ID_FLOW));
    m_pFlowUnit.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pPourLabel.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pPurge.reset(new cmnctl::menubtn(pScreen, uDir, this, ID_PURGE));
    m_pDispense.reset(new cmnctl::menubtn(pScreen, uDir, this, ID_DISPENSE));
    m_pStop.reset(new cmnctl::menubtn(pScreen, uDir, this, ID_STOP));

    for (uint32_t u = 0; u < CFG_CAL_CNT; ++u) {
        m_apFactors[u]->SetRange(-FACTOR_LIMIT, FACTOR_LIMIT);
        m_apFactors[u]->SetDecimals(FACTOR_DECIMALS);
        m_apFactors[u]->SetRect(FACTOR_RECTS[u]);
    }
    cmnctl::txtlabel* const apLabels[] = {m_pTimerLabel.get(), m_pTimerUnit.get(), m_pFlowLabel.get(),
                                          m_pFlowUnit.get(), m_pPourLabel.get()};
    for (size_t u = 0; u < sizeof(LABELS) / sizeof(LABELS[0]); ++u)
        svcbuild::ApplyLabel(*apLabels[u], LABELS[u]);
    // Set here and not in OnShown, so the last time and flow entered are kept when the page is
    // shown again.
    SetUpField(*m_pTimer, TIMER_FIELD);
    SetUpField(*m_pFlow, FLOW_FIELD);
    cmnctl::menubtn* const apButtons[] = {m_pPurge.get(), m_pDispense.get(), m_pStop.get()};
    for (size_t u = 0; u < sizeof(BUTTONS) / sizeof(BUTTONS[0]); ++u) {
        apButtons[u]->SetRect(BUTTONS[u].rc);
        apButtons[u]->SetTextId(BUTTONS[u].uTextId);
    }
}

callcvpg::~callcvpg() = default;

uint32_t callcvpg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    switch (uCode) {
    case CTLN_PAGE_SHOWN: return OnShown();
    case CTLN_CLICK: return OnClick(uA);
    case CTLN_TRAIL_LEVEL: return OnTrail(uA);
    case CTLN_EDIT_COMMIT: return OnCommit(uA, uB);
    default: return 0;
    }
}

// m_iValve starts at -1 and gets its value through ShowValvePage, so the lookups below depend on
// that call having returned true.
uint32_t callcvpg::OnShown()
{
    if (!svcbuild::ShowValvePage(TEXT_TITLE, m_iValve))
        return 1;
    m_pModelValve = &vCfgModel.GetValve(uint32_t(m_iValve));
    m_pValve = &vCfgSetting.GetValve(uint32_t(m_iValve));
    for (uint32_t u = 0; u < CFG_CAL_CNT; ++u)
        m_apFactors[u]->SetValue(m_pValve->GetCalibration(u));
    if (!FindWater()) {
        g_menuTemplate.Back();
        return 1;
    }
    // FindWater can succeed with no water valve; the page then stays open for purging and Dispense
    // is hidden.
    m_pDispense->SetState(m_iWater >= 0 ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_HIDDEN);
    return 1;
}

// Gives two results: the return value says whether the page may stay open, m_iWater which valve
// supplies the water. A brand without syrup or a valid water type, a flavour without syrup and a
// water valve all give true with -1. A brand or flavour that has its syrup but finds no water
// valve gives false, and OnShown goes back.
bool callcvpg::FindWater()
{
    m_iWater = -1;
    switch (m_pValve->GetFunction()) {
    case cfgvalve::BRAND:
        if (m_pValve->GetSyrup() < 0 || m_pValve->GetWaterType() >= cfgvalve::WATER_COUNT)
            return true;
        m_iWater = vCfgSetting.GetBrandWaterValve(uint32_t(m_iValve), m_pValve->GetWaterType());
        return m_iWater >= 0;
    case cfgvalve::FLAVOR:
        if (m_pValve->GetSyrup() < 0)
            return true;
        // A flavour's water type is not consulted, unlike a brand's: any NCARB valve of kind FCV
        // will do.
        m_iWater = vCfgSetting.FindWaterValve(cfgvalve::NCARB, cfgvalve::FCV);
        return m_iWater >= 0;
    case cfgvalve::WATER: return true;
    default: return false;
    }
}

uint32_t callcvpg::OnClick(uint32_t uId)
{
    return calpour::Click(POUR_IDS, uId, m_iRequest) ? 1 : 0;
}

// Stops the pour before leaving, as this page would no longer be there to follow it. Clearing
// state and request makes the next Tick start from reset, with no old click waiting.
uint32_t callcvpg::OnTrail(uint32_t uLevel)
{
    ctl::StopDispense(POUR_SLOT);
    m_iState = STATE_RESET;
    m_iRequest = REQ_NONE;
    g_menuTemplate.PopTo(uLevel);
    return 1;
}

// A uHow of 0 counts as Enter and moves editing along; any other ending still stores a factor but
// opens no further field.
uint32_t callcvpg::OnCommit(uint32_t uId, uint32_t uHow)
{
    const bool bEnter = uHow == 0;
    switch (uId) {
    case ID_FACTOR1:
    case ID_FACTOR2:
    case ID_FACTOR3: {
        const uint32_t uIdx = uId - ID_FACTOR1;
        if (m_pValve != nullptr)
            m_pValve->SetCalibration(uIdx, m_apFactors[uIdx]->GetValue());
        // Index 0 opens field 1, index 1 opens field 2, and index 2 has no successor, so the timer
        // opens.
        if (bEnter)
            (uIdx + 1 < CFG_CAL_CNT ? *m_apFactors[uIdx + 1] : *m_pTimer).BeginEdit();
        return 1;
    }
    case ID_FLOW:
    case ID_TIMER:
        if (bEnter)
            m_pScreen->EndEditIn(uId == ID_FLOW ? m_pFlow.get() : m_pTimer.get());
        return 1;
    default: return 0;
    }
}

void callcvpg::Tick()
{
    switch (m_iState) {
    case STATE_RESET:
        // Passing through reset restores the buttons and drops a request left from the last pour,
        // which could otherwise start a new one by itself.
        calpour::ShowReady(*m_pPurge, *m_pDispense, m_iWater >= 0);
        m_iRequest = REQ_NONE;
        m_iState = STATE_READY;
        break;
    case STATE_READY:
        if (m_iRequest != REQ_NONE)
            StartRequest();
        break;
    case STATE_POURING:
        if (ctl::GetSlotState(POUR_SLOT) == 0)
            m_iState = STATE_RESET;
        break;
    default: break;
    }
    controlstack::Tick();
}

void callcvpg::StartRequest()
{
    const float fSeconds = m_pTimer->GetValue();
    const float fFlow = m_pFlow->GetValue();
    // Tick has already ruled out REQ_NONE, so whatever is not a purge is a dispense.
    const bool bDispensing = m_iRequest != REQ_PURGE;
    // The drink test takes the time but not the flow field. A purge runs this valve alone and uses
    // both: 30 ml/s is sent as about 1.01 fl oz/s.
    if (bDispensing)
        dispense::StartValveTest(m_iValve, false, true, fSeconds);
    else
        ctl::StartCalDispense(POUR_SLOT, m_iValve, 0, fSeconds, fFlow * OZ_PER_ML);
    calpour::ShowPouring(*m_pPurge, *m_pDispense, bDispensing, m_iWater >= 0);
    m_iRequest = REQ_NONE;
    m_iState = STATE_POURING;
}
