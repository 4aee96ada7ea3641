/*
 * Runs the conditioning sequence as a state machine that Tick advances by at most one step per
 * call. The two start buttons only set the state; the next Tick builds the valve masks, and
 * NextPass turns them into module lists for the pour slot. WhileOpen and WhileClosed then
 * alternate, timing each phase from m_uStamp, until both masks are empty. Stopping and finishing
 * both wait for the slot to go idle. OnShown must have taken a valid valve index first, because
 * the start steps shift by it.
 */
#include "service/conditionpg.h"

#include <algorithm>
#include <bitset>

#include "cmnctl/palette.h"
#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "dispense/dispense.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "runtime/strutil.h"
#include "runtime/thread.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 82;
constexpr uint32_t TEXT_SKIP = 86;
constexpr uint32_t TEXT_STOP = 87;
constexpr uint32_t DURATION_MINUTES = 1;
constexpr uint32_t MS_PER_SECOND = 1000;

// The length 502 is COND_BAR_MAX plus one at each end, where the bar is inset; change the two
// together.
constexpr rect TRACK_RECT = {194, 70, 30, 502};
constexpr rect BAR_RECT = {TRACK_RECT.x + 1, TRACK_RECT.y + 1, TRACK_RECT.w - 2, 1};
constexpr int32_t TRACK_Z = 0;
constexpr int32_t BAR_Z = 1;
const svcbuild::labelrec LABELS[] = {
    {{729, 70, 230, 628}, 83, nullptr, 0}, // the instruction
    {{194, 572, 30, 126}, 0, nullptr, 0},  // the remaining time
};
const svcbuild::labelrec BUTTONS[] = {
    {{624, 234, 100, 300}, 84, nullptr, 0}, // "Condition {1}"
    {{489, 234, 100, 300}, 85, nullptr, 0}, // "Condition All Volumetric Modules"
    {{354, 234, 100, 300}, TEXT_SKIP, nullptr, 0},
};

uint32_t Count(uint32_t uMask)
{
    return uint32_t(std::bitset<32>(uMask).count());
}

// Polled from Tick in STATE_STOPPING and STATE_DONE, so the page never blocks while the slot
// finishes.
bool SlotIdle()
{
    return ctl::GetSlotState(POUR_SLOT) == 0;
}

} // namespace

conditionpg::conditionpg(myscrnman* pScreen)
    : controlstack(nullptr, false, PagesScreenRect()), m_pScreen(pScreen), m_iValve(-1), m_iState(STATE_IDLE),
      m_uPassMask(0), m_uLastMask(0), m_aiModules{-1, -1, -1, -1, -1, -1, -1}, m_uTotalMs(COND_PASS_MS),
      m_iPassesLeft(0), m_iOpeningsLeft(0), m_uStamp(0)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pInstruction.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pCondition.reset(new cmnctl::menubtn(pScreen, uDir, this, ID_CONDITION));
    m_pConditionAll.reset(new cmnctl::menubtn(pScreen, uDir, this, ID_CONDITION_ALL));
    m_pSkipStop.reset(new cmnctl::menubtn(pScreen, uDir, this, ID_SKIP_STOP));
    m_pTrack.reset(new controlfill(this));
    m_pBar.reset(new controlfill(this));
    m_pRemaining.reset(new cmnctl::txtlabel(pScreen, uDir, this));

    svcbuild::ApplyLabel(*m_pInstruction, LABELS[0]);
    m_pInstruction->SetWrap(true);
    svcbuild::ApplyLabel(*m_pRemaining, LABELS[1]);
    cmnctl::menubtn* const apButtons[] = {m_pCondition.get(), m_pConditionAll.get(), m_pSkipStop.get()};
    for (size_t u = 0; u < sizeof(BUTTONS) / sizeof(BUTTONS[0]); ++u) {
        apButtons[u]->SetRect(BUTTONS[u].rc);
        apButtons[u]->SetTextId(BUTTONS[u].uTextId);
    }
    m_pTrack->SetRect(TRACK_RECT);
    m_pTrack->SetColor(PALETTE_LINE, 0);
    m_pTrack->SetZ(TRACK_Z);
    m_pBar->SetRect(BAR_RECT);
    m_pBar->SetColor(PALETTE_PROGRESS, 0);
    m_pBar->SetZ(BAR_Z);

    ToIdle();
}

conditionpg::~conditionpg() = default;

// The bar grows as time runs out: with 48000 of 96000 ms left it is 500 - 48000 * 500 / 96000 =
// 250. A zero total gives the full bar instead of a division by zero, and a remaining time above
// the total is cut to it, so the difference cannot go negative.
int32_t conditionpg::BarLength(uint32_t uRemainingMs, uint32_t uTotalMs)
{
    if (uTotalMs == 0)
        return COND_BAR_MAX;
    const uint64_t uRemaining = std::min(uRemainingMs, uTotalMs);
    const int64_t iLength = COND_BAR_MAX - int64_t(uRemaining * COND_BAR_MAX / uTotalMs);
    // The formula gives 0 at the very start; the bar always shows.
    return int32_t(std::max<int64_t>(iLength, 1));
}

uint32_t conditionpg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t)
{
    switch (uCode) {
    case CTLN_PAGE_SHOWN: return OnShown();
    case CTLN_CLICK: return OnClick(uA);
    case CTLN_TRAIL_LEVEL: return OnTrail(uA);
    default: return 0;
    }
}

uint32_t conditionpg::OnShown()
{
    g_menuTemplate.SetTitle(TEXT_TITLE);
    m_iValve = pages::GetShared();
    // An index that is negative or past the model's valves leads straight back, before it can
    // reach GetValve or the mask shifts.
    if (m_iValve < 0 || uint32_t(m_iValve) >= vCfgModel.GetValveCount()) {
        g_menuTemplate.Back();
        return 1;
    }
    m_pCondition->SetParam(0, vCfgModel.GetValve(uint32_t(m_iValve)).sPhysical);
    ToIdle();
    return 1;
}

uint32_t conditionpg::OnClick(uint32_t uId)
{
    switch (uId) {
    case ID_CONDITION:
    case ID_CONDITION_ALL:
        // The button ids double as start states: ID_CONDITION and STATE_START_ONE are both 1,
        // ID_CONDITION_ALL and STATE_START_ALL both 2, so the enums must stay in step. Clicks
        // during a run are ignored.
        if (m_iState == STATE_IDLE)
            m_iState = int32_t(uId);
        return 1;
    case ID_SKIP_STOP:
        // When idle this button skips to calibration; in any other state it stops the slot and
        // leaves Tick to return the page to idle.
        if (m_iState == STATE_IDLE) {
            ToCalibration();
        } else {
            ctl::StopDispense(POUR_SLOT);
            m_iState = STATE_STOPPING;
        }
        return 1;
    default: return 0;
    }
}

uint32_t conditionpg::OnTrail(uint32_t uLevel)
{
    ctl::StopDispense(POUR_SLOT);
    g_menuTemplate.PopTo(uLevel);
    return 1;
}

void conditionpg::ToIdle()
{
    m_pCondition->SetState(cmnctl::MENUBTN_NORMAL);
    m_pConditionAll->SetState(cmnctl::MENUBTN_NORMAL);
    m_pSkipStop->SetTextId(TEXT_SKIP);
    m_pTrack->SetVisible(false);
    m_pBar->SetVisible(false);
    m_pRemaining->SetVisible(false);
    m_iState = STATE_IDLE;
}

void conditionpg::ToCalibration()
{
    m_iState = STATE_IDLE;
    // Back comes before Push so that calibration takes this page's place instead of being stacked
    // on it.
    g_menuTemplate.Back();
    g_menuTemplate.Push(PAGE_CAL);
}

void conditionpg::ShowRunning(cmnctl::menubtn& chosen, cmnctl::menubtn& other)
{
    chosen.SetState(cmnctl::MENUBTN_SELECTED);
    other.SetState(cmnctl::MENUBTN_DISABLED);
    m_pSkipStop->SetTextId(TEXT_STOP);
    m_pTrack->SetVisible(true);
    m_pBar->SetRect(BAR_RECT);
    m_pBar->SetVisible(true);
    m_pRemaining->SetText(wstr());
    m_pRemaining->SetVisible(true);
}

void conditionpg::StartOne()
{
    ShowRunning(*m_pCondition, *m_pConditionAll);
    m_uPassMask = 0;
    // A single valve goes into the last mask, which NextPass empties in the one pass.
    m_uLastMask = 1u << m_iValve;
    m_iPassesLeft = 1;
    m_uTotalMs = COND_PASS_MS;
    m_iState = STATE_NEXT_PASS;
}

// The page's valve and the first volumetric water valve go last, together.
void conditionpg::StartAll()
{
    ShowRunning(*m_pConditionAll, *m_pCondition);
    m_uPassMask = 0;
    m_uLastMask = 0;
    // The masks hold one bit per valve, so valve indices must stay below 32.
    for (uint32_t u = 0; u < vCfgModel.GetValveCount(); ++u) {
        const cfgvalve& valve = vCfgSetting.GetValve(u);
        if (valve.GetTech() != cfgvalve::LVV)
            continue;
        if (m_uLastMask == 0 && valve.GetFunction() == cfgvalve::WATER)
            m_uLastMask |= 1u << u;
        else
            m_uPassMask |= 1u << u;
    }
    // The page's valve may be in either mask by now; moving it to the last one keeps it from being
    // counted twice. With valves 0 to 4 volumetric, 0 the water valve and 2 the page's, the masks
    // end as {1, 3, 4} and {0, 2}.
    m_uPassMask &= ~(1u << m_iValve);
    m_uLastMask |= 1u << m_iValve;
    const uint32_t uValves = Count(m_uPassMask) + Count(m_uLastMask);
    // Rounds up: those 5 valves need (5 + 3) / 4 = 2 passes, 192000 ms in total.
    m_iPassesLeft = int32_t((uValves + COND_PASS_MODULES - 1) / COND_PASS_MODULES);
    m_uTotalMs = uint32_t(m_iPassesLeft) * COND_PASS_MS;
    m_iState = STATE_NEXT_PASS;
}

void conditionpg::NextPass()
{
    // A pass with fewer modules leaves the rest of the list at -1.
    std::fill(std::begin(m_aiModules), std::end(m_aiModules), -1);
    if (m_uPassMask == 0 && m_uLastMask == 0) {
        m_iState = STATE_DONE;
        return;
    }
    uint32_t uCount = 0;
    for (uint32_t u = 0; u < 32 && uCount < COND_PASS_MODULES; ++u) {
        if ((m_uPassMask & (1u << u)) == 0)
            continue;
        m_uPassMask &= ~(1u << u);
        m_aiModules[uCount++] = int32_t(u);
    }
    // The last valves join a pass only if all of them fit. Three others and two last ones make 5,
    // so the last two wait for a pass of their own; two and two share one.
    if (uCount + Count(m_uLastMask) <= COND_PASS_MODULES) {
        for (uint32_t u = 0; u < 32; ++u)
            if ((m_uLastMask & (1u << u)) != 0)
                m_aiModules[uCount++] = int32_t(u);
        m_uLastMask = 0;
    }
    m_iOpeningsLeft = COND_OPENINGS - 1;
    --m_iPassesLeft;
    m_uStamp = NowMs();
    ctl::StartDispense(POUR_SLOT, m_aiModules, 0, 0, 0);
    m_iState = STATE_OPEN;
}

void conditionpg::WhileOpen()
{
    const uint32_t uElapsed = ElapsedMs(m_uStamp);
    // The counters leave out the opening under way, so its 8000 ms are added here: a single pass
    // starts at 0 + 11 * 8000 + 8000 = 96000. The sum is signed because a late Tick can take it
    // below 0, which Display cuts off.
    Display(int64_t(m_iPassesLeft) * COND_PASS_MS + int64_t(m_iOpeningsLeft) * COND_OPENING_MS + COND_OPENING_MS -
            uElapsed);
    if (uElapsed < COND_OPEN_MS)
        return;
    m_uStamp = NowMs();
    ctl::StopDispense(POUR_SLOT);
    m_iState = STATE_CLOSED;
}

void conditionpg::WhileClosed()
{
    const uint32_t uElapsed = ElapsedMs(m_uStamp);
    Display(int64_t(m_iPassesLeft) * COND_PASS_MS + int64_t(m_iOpeningsLeft) * COND_OPENING_MS + COND_CLOSED_MS -
            uElapsed);
    if (uElapsed < COND_CLOSED_MS)
        return;
    // The closed time follows the last opening too, so the next pass does not start its modules
    // straight after the stop.
    if (m_iOpeningsLeft == 0) {
        m_iState = STATE_NEXT_PASS;
        return;
    }
    --m_iOpeningsLeft;
    m_uStamp = NowMs();
    ctl::StartDispense(POUR_SLOT, m_aiModules, 0, 0, 0);
    m_iState = STATE_OPEN;
}

void conditionpg::Display(int64_t iRemainingMs)
{
    const uint32_t uRemaining = uint32_t(std::max<int64_t>(iRemainingMs, 0));
    rect r = BAR_RECT;
    r.h = BarLength(uRemaining, m_uTotalMs);
    m_pBar->SetRect(r);
    m_pRemaining->SetText(strutil::DurationToWStr(uint16_t(uRemaining / MS_PER_SECOND), DURATION_MINUTES));
}

void conditionpg::Tick()
{
    switch (m_iState) {
    case STATE_START_ONE: StartOne(); break;
    case STATE_START_ALL: StartAll(); break;
    case STATE_NEXT_PASS: NextPass(); break;
    case STATE_OPEN: WhileOpen(); break;
    case STATE_CLOSED: WhileClosed(); break;
    case STATE_STOPPING:
        if (SlotIdle())
            ToIdle();
        break;
    case STATE_DONE:
        if (SlotIdle())
            ToCalibration();
        break;
    default: break;
    }
    controlstack::Tick();
}
