#include "service/servicepg.h"

#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "config/cfgsetting.h"
#include "dispense/dispense.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 137;
constexpr uint32_t TEXT_TASKS[SERVICETASK_CNT] = {42, 113, 43};
constexpr uint32_t TEXT_TEST = 44;
constexpr uint32_t TEXT_TESTING = 54;
constexpr uint32_t TEXT_NOT_CONNECTED = 39;
constexpr uint32_t TEXT_BOTH = 38;
constexpr uint32_t TEXT_OPEN = 37;
constexpr uint32_t TEXT_SHORT = 36;
constexpr uint32_t TEXT_OK = 35;

const svcbuild::labelrec TASK_LABEL = {{790, 0, 184, 50}, 40, nullptr, 0};
constexpr int32_t TASK_MARGIN = 10;
constexpr uint32_t VANCHOR_MIDDLE = 0x20;
constexpr rect TASKS_RECT = {70, 0, 720, 50};
constexpr rect SCROLL_RECT = {169, 718, 785, 50};
constexpr int32_t TEST_X = 85;
constexpr int32_t TEST_Y = 70;
constexpr uint32_t COLUMNS_VISIBLE = 3;

// Module status bits of a solenoid.
constexpr uint8_t SOLENOID_OPEN = 0x1;
constexpr uint8_t SOLENOID_SHORT = 0x2;
constexpr uint32_t SOLENOIDS_PER_BOARD = 16;
constexpr uint32_t SOLENOID_NUMBERS = 256;

// A purge is an unlimited pour of the valve alone.
constexpr float POUR_UNLIMITED = 0;
constexpr uint32_t PAGE_NONE = PAGE_OFF;
constexpr uint32_t CAL_PAGE_OF[cfgvalve::TECH_COUNT] = {PAGE_NONE, PAGE_CAL, PAGE_CONDITION, PAGE_CALLCV};

bool LacksWater(const cfgvalve& valve)
{
    return valve.GetFunction() == cfgvalve::BRAND && vCfgSetting.GetWaterTypeCount(valve.GetTech()) == 0;
}

bool BoardMissing(int32_t iSolenoid)
{
    return iSolenoid >= 0 && !ctl::IsBoardPresent(uint32_t(iSolenoid) / SOLENOIDS_PER_BOARD);
}

// The controller reports on its first modules only; beyond them nothing is known.
uint8_t SolenoidStatus(int32_t iSolenoid)
{
    const uint32_t uModule = uint32_t(iSolenoid) % SOLENOID_NUMBERS;
    return iSolenoid >= 0 && uModule < CTL_NUM_MODULES ? ctl::GetModuleStatus(uModule) : 0;
}

} // namespace

servicepg::servicepg(myscrnman* pScreen)
    : controlstack(nullptr, false, pScreen->GetScreenRect()), m_uTask(SERVICETASK_PURGE), m_uFirstColumn(0),
      m_bProbing(false), m_aiSlotValve{-1, -1, -1, -1}, m_iHeldValve(-1)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pTasks.reset(new cmnctl::radio(pScreen, uDir ^ cmnctl::DIR_VERTICAL, this, SERVICE_TASK_ID));
    m_pTaskLabel.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pScroll.reset(new cmnctl::scrollbar(pScreen, uDir, this, SERVICE_SCROLL_ID));
    m_pTest.reset(new cmnctl::menubtn(pScreen, uDir, this, SERVICE_TEST_ID));
    for (uint32_t u = 0; u < VALVETILE_CNT; ++u)
        m_aTiles[u].Create(pScreen, this, u, true);

    svcbuild::SetRadioTexts(*m_pTasks, TEXT_TASKS);
    m_pTasks->SetAutoSize(true);
    m_pTasks->SetFramed(false);
    m_pTasks->SetShowArrows(true);
    m_pTasks->SetRect(TASKS_RECT);
    svcbuild::ApplyLabel(*m_pTaskLabel, TASK_LABEL);
    m_pTaskLabel->SetRotation(0);
    m_pTaskLabel->SetVAlign(VANCHOR_MIDDLE);
    m_pTaskLabel->SetMarginAlong(TASK_MARGIN);
    m_pScroll->SetRect(SCROLL_RECT);
    m_pTest->SetTextId(TEXT_TEST);
    m_pTest->SetPos(TEST_X, TEST_Y);
    for (uint32_t u = 0; u < VALVETILE_CNT; ++u)
        m_aTiles[u].Place(valvetile::OriginX(u, VALVETILE_LINE_STEP), valvetile::OriginY(u));

    m_pTasks->Select(SERVICETASK_PURGE);
}

servicepg::~servicepg() = default;

uint32_t servicepg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    switch (uCode) {
    case CTLN_CLICK:
    case CTLN_HOLD:
    case CTLN_HOLD_END:
        if (uA == SERVICE_TASK_ID)
            OnTask(uCode, uB);
        else if (uA == SERVICE_TEST_ID)
            OnTestSolenoids();
        else if (uA < VALVETILE_CNT)
            OnValveButton(uCode, uA);
        else
            return 0;
        return 1;
    case CTLN_PAGE_SHOWN: OnShow(); return 1;
    case CTLN_SCROLL_POS:
        if (uA != SERVICE_SCROLL_ID)
            return 0;
        m_uFirstColumn = m_pScroll->GetPos();
        FillTiles();
        return 1;
    case CTLN_TRAIL_LEVEL: return OnTrail(uA);
    default: return 0;
    }
}

uint32_t servicepg::OnTrail(uint32_t uLevel)
{
    for (uint32_t uSlot = 0; uSlot < CTL_NUM_SLOTS; ++uSlot)
        ctl::StopDispense(uSlot);
    // A finger still on a tile would pour again at the next visit.
    m_iHeldValve = -1;
    g_menuTemplate.PopTo(uLevel);
    return 1;
}

void servicepg::OnShow()
{
    g_menuTemplate.SetTitle(TEXT_TITLE);
    const uint32_t uColumns = (vCfgModel.GetValveCount() + VALVETILE_PER_LINE - 1) / VALVETILE_PER_LINE;
    m_pScroll->SetRange(uColumns, COLUMNS_VISIBLE);
    m_pScroll->SetVisible(uColumns > COLUMNS_VISIBLE);
    m_uFirstColumn = m_pScroll->GetPos();
    FillTiles();
    m_uTask = m_pTasks->GetSelected();
    ApplyTask();
}

uint32_t servicepg::ShownCount() const
{
    const uint32_t uFirst = VALVETILE_PER_LINE * m_uFirstColumn;
    const uint32_t uCount = vCfgModel.GetValveCount();
    return uCount > uFirst ? std::min(uCount - uFirst, VALVETILE_CNT) : 0;
}

void servicepg::FillTiles()
{
    const uint32_t uShown = ShownCount();
    for (uint32_t u = 0; u < VALVETILE_CNT; ++u) {
        if (u < uShown)
            ShowTile(u, VALVETILE_PER_LINE * m_uFirstColumn + u);
        else
            m_aTiles[u].Hide();
    }
    UpdateButtons();
}

void servicepg::ShowTile(uint32_t uTile, uint32_t uValve)
{
    m_aTiles[uTile].Fill(uValve);
}

bool servicepg::IsPouring(uint32_t uValve) const
{
    for (int32_t iValve : m_aiSlotValve)
        if (iValve == int32_t(uValve))
            return true;
    return false;
}

bool servicepg::HasFreeSlot() const
{
    for (int32_t iValve : m_aiSlotValve)
        if (iValve < 0)
            return true;
    return false;
}

bool servicepg::HasPours() const
{
    for (int32_t iValve : m_aiSlotValve)
        if (iValve >= 0)
            return true;
    return false;
}

void servicepg::UpdateButtons()
{
    const uint32_t uShown = ShownCount();
    for (uint32_t u = 0; u < uShown; ++u) {
        const uint32_t v = VALVETILE_PER_LINE * m_uFirstColumn + u;
        const cfgvalve& valve = vCfgSetting.GetValve(v);
        bool bEnabled = false;
        bool bSelected = false;
        if (valve.GetFunction() == cfgvalve::NONE) {
            bEnabled = false;
        } else if (m_uTask == SERVICETASK_CALIBRATE) {
            bEnabled = !LacksWater(valve);
        } else if (IsPouring(v)) {
            bSelected = true;
        } else if (m_uTask == SERVICETASK_PURGE) {
            bEnabled = HasFreeSlot();
        } else {
            bEnabled = dispense::StartValveTest(int32_t(v), true, false, POUR_UNLIMITED);
        }
        uint32_t uState = bEnabled ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_DISABLED;
        m_aTiles[u].pButton->SetState(bSelected ? uint32_t(cmnctl::MENUBTN_SELECTED) : uState);
    }
}

void servicepg::OnValveButton(uint32_t uCode, uint32_t uTile)
{
    const uint32_t v = VALVETILE_PER_LINE * m_uFirstColumn + uTile;
    if (uTile >= ShownCount() || vCfgSetting.GetValve(v).GetFunction() == cfgvalve::NONE)
        return;
    if (m_uTask == SERVICETASK_PURGE && uCode == CTLN_CLICK) {
        Purge(v);
    } else if (m_uTask == SERVICETASK_CALIBRATE && uCode == CTLN_CLICK) {
        Calibrate(v);
    } else if (m_uTask == SERVICETASK_DISPENSE && uCode == CTLN_HOLD) {
        // The pour starts in the tick, and again there while it is refused.
        m_iHeldValve = int32_t(v);
    } else if (m_uTask == SERVICETASK_DISPENSE && uCode == CTLN_HOLD_END) {
        m_iHeldValve = -1;
        ctl::StopDispense(0);
    }
}

void servicepg::Purge(uint32_t uValve)
{
    for (uint32_t s = 0; s < CTL_NUM_SLOTS; ++s) {
        if (m_aiSlotValve[s] == int32_t(uValve)) {
            ctl::StopDispense(s);
            return;
        }
    }
    for (uint32_t s = 0; s < CTL_NUM_SLOTS; ++s) {
        if (m_aiSlotValve[s] < 0 && ctl::GetSlotState(s) == 0) {
            const int32_t aiModules[CTL_MODLIST_CNT] = {int32_t(uValve), -1, -1, -1, -1, -1, -1};
            ctl::StartDispense(s, aiModules, 0, POUR_UNLIMITED, 0);
            m_aiSlotValve[s] = int32_t(uValve);
            UpdateButtons();
            return;
        }
    }
}

void servicepg::Calibrate(uint32_t uValve)
{
    const cfgvalve& valve = vCfgSetting.GetValve(uValve);
    const uint32_t uTech = valve.GetTech();
    if (LacksWater(valve) || uTech >= cfgvalve::TECH_COUNT || CAL_PAGE_OF[uTech] == PAGE_NONE)
        return;
    pages::SetShared(int32_t(uValve));
    g_menuTemplate.Push(CAL_PAGE_OF[uTech]);
}

void servicepg::OnTask(uint32_t uCode, uint32_t uOption)
{
    if (uCode != CTLN_CLICK || uOption >= SERVICETASK_CNT)
        return;
    if (HasPours()) {
        // Pours end first; the task stays until they have.
        for (uint32_t s = 0; s < CTL_NUM_SLOTS; ++s)
            if (m_aiSlotValve[s] >= 0)
                ctl::StopDispense(s);
        m_pTasks->Select(m_uTask);
        return;
    }
    m_uTask = uOption;
    ApplyTask();
}

void servicepg::ApplyTask()
{
    for (valvetile& tile : m_aTiles) {
        tile.pButton->SetTextId(TEXT_TASKS[m_uTask]);
        tile.pButton->SetFlag(m_uTask == SERVICETASK_DISPENSE);
    }
    UpdateButtons();
}

void servicepg::OnTestSolenoids()
{
    if (m_bProbing)
        return;
    ctl::RequestFaultProbe();
    m_bProbing = true;
    m_pTest->SetState(cmnctl::MENUBTN_SELECTED);
}

void servicepg::ShowStatus(uint32_t uTile, uint32_t uValve)
{
    cmnctl::txtlabel& label = *m_aTiles[uTile].pStatus;
    const cfgmodelvalve& mv = vCfgModel.GetValve(uValve);
    const uint32_t uClass = vCfgSetting.GetValve(uValve).GetModClass();
    const bool bSecond = uClass == 2;
    label.SetColour(PALETTE_TEXT_LIGHT);
    if (m_bProbing) {
        label.SetTextId(TEXT_TESTING);
        label.ClearBackColour();
        return;
    }
    if ((uClass != 0 && BoardMissing(mv.iLogical)) || (bSecond && BoardMissing(mv.iLogical2))) {
        label.SetTextId(TEXT_NOT_CONNECTED);
        label.SetBackColour(PALETTE_NOT_CONNECTED);
        return;
    }
    uint8_t uStatus = uClass != 0 ? SolenoidStatus(mv.iLogical) : 0;
    if (bSecond)
        uStatus |= SolenoidStatus(mv.iLogical2);
    const uint8_t uBoth = SOLENOID_OPEN | SOLENOID_SHORT;
    if ((uStatus & uBoth) == 0) {
        label.SetTextId(TEXT_OK);
        label.ClearBackColour();
        return;
    }
    label.SetTextId((uStatus & uBoth) == uBoth ? TEXT_BOTH : (uStatus & SOLENOID_OPEN) ? TEXT_OPEN : TEXT_SHORT);
    label.SetBackColour(PALETTE_ERROR);
}

void servicepg::Tick()
{
    if (m_bProbing && ctl::IsProbeDone())
        m_bProbing = false;
    const uint32_t uShown = ShownCount();
    for (uint32_t u = 0; u < uShown; ++u)
        ShowStatus(u, VALVETILE_PER_LINE * m_uFirstColumn + u);
    for (uint32_t s = 0; s < CTL_NUM_SLOTS; ++s) {
        if (m_aiSlotValve[s] >= 0 && ctl::GetSlotState(s) == 0) {
            m_aiSlotValve[s] = -1;
            UpdateButtons();
        }
    }
    if (!m_bProbing)
        m_pTest->SetState(HasPours() ? cmnctl::MENUBTN_DISABLED : cmnctl::MENUBTN_NORMAL);
    if (m_aiSlotValve[0] < 0 && m_iHeldValve >= 0 && m_pTasks->GetSelected() == SERVICETASK_DISPENSE &&
        dispense::StartValveTest(m_iHeldValve, false, false, POUR_UNLIMITED)) {
        m_aiSlotValve[0] = m_iHeldValve;
        UpdateButtons();
    }
    controlstack::Tick();
}
