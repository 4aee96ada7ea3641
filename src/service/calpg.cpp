/*
 * Chooses the calibration sub-page for a valve and routes what it reports into that valve's
 * settings. OnShow reads the valve's technology and function, the SetUp methods load a sub-page
 * and set m_iMode and m_bySaves, and ShowSubPage reveals the matching one. Commits come back
 * through OnEvent to OnValueSet, which relies on those two fields to pick the setting. Both must
 * therefore hold until the sub-page being left has stopped.
 */
#include "service/calpg.h"

#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "dispctllib/ctl.h"
#include "pages/myscrnman.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 55;
constexpr uint32_t TEXT_WATER_FLOW = 77;
constexpr uint32_t TEXT_NO_BRAND = 81;
constexpr uint32_t TEXT_NO_FLAVOR = 117;
constexpr uint32_t TEXT_PREMIX_FLOW = 160;
constexpr uint32_t SWITCH_TEXTS[] = {278, 277};

// The height of 648 must equal W in caltimeprsubpg.cpp, from which the timed sub-page derives its
// button lengths.
constexpr rect SUBPAGE_RECT = {396, 60, 568, 648};
// The switch is a tab bar on the page's side: its texts run across the page,
// along screen x (sizes are screen width and height).
constexpr int32_t SWITCH_BUTTON_ALONG = 150;
constexpr int32_t SWITCH_BUTTON_ACROSS = 56;
// The flow meter's capability: bit 2 of the controller's first word.
constexpr uint32_t CAP1_FLOW_METER = 4;

} // namespace

calpg::calpg(myscrnman* pScreen)
    : m_iValve(0), m_iMode(MODE_NONE), m_bySaves(0), m_pModelValve(nullptr), m_pValve(nullptr)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pStack.reset(new pagestack(this, PAGESRC_STACK, PagesScreenRect()));
    m_pTimed.reset(new caltimeprsubpg(pScreen, m_pStack.get(), ID_TIMED, SUBPAGE_RECT));
    m_pMeasured.reset(new calmeasprsubpg(pScreen, m_pStack.get(), ID_MEASURED, SUBPAGE_RECT));
    m_pSwitch.reset(new cmnctl::radio(pScreen, uDir ^ cmnctl::DIR_VERTICAL, m_pStack.get(), ID_SWITCH));

    m_pTimed->SetVisible(false);
    svcbuild::SetRadioTexts(*m_pSwitch, SWITCH_TEXTS);
    m_pSwitch->SetFramed(false);
    m_pSwitch->SetButtonSize(SWITCH_BUTTON_ALONG, SWITCH_BUTTON_ACROSS);
    m_pSwitch->SetAutoSize(true);
    cmnctl::PlaceInParent(uDir, m_pSwitch.get(), 0, 0, cmnctl::ANCHOR_ML);
    m_pSwitch->SetVisible(false);
}

// Members go in reverse order of declaration, so the sub-pages and the switch are destroyed before
// the stack they were given as parent.
calpg::~calpg() = default;

controlstack* calpg::GetControl(uint32_t uScreen)
{
    return uScreen == PAGES_SCREEN ? m_pStack.get() : nullptr;
}

uint32_t calpg::OnEvent(uint32_t uSource, control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uSource == PAGESRC_MANAGER)
        return uCode == CTLN_PAGE_SHOWN ? OnShow() : 0;
    if (uSource != PAGESRC_STACK)
        return 0;
    switch (uCode) {
    case CTLN_TRAIL_LEVEL: return OnTrail(uA);
    case CTLN_EDIT_COMMIT: return OnValueSet(uA);
    case CTLN_CLICK: return uA == ID_SWITCH ? OnSwitch(uB) : 0;
    default: return 0;
    }
}

uint32_t calpg::OnShow()
{
    if (!svcbuild::ShowValvePage(TEXT_TITLE, m_iValve))
        return 1;
    m_pModelValve = &vCfgModel.GetValve(uint32_t(m_iValve));
    m_pValve = &vCfgSetting.GetValve(uint32_t(m_iValve));
    // The switch may still be visible from an earlier valve; only SetUpFlowMeter shows it again.
    m_pSwitch->SetVisible(false);
    bool bShown = true;
    switch (m_pValve->GetTech()) {
    case cfgvalve::FCV: bShown = SetUpFcv(); break;
    case cfgvalve::LVV: SetUpLvv(); break;
    default: bShown = false; break;
    }
    // A SetUp method can set a mode and still fail, so mode and saving are cleared before the page
    // goes back.
    if (!bShown) {
        m_iMode = MODE_NONE;
        m_bySaves = 0;
        g_menuTemplate.Back();
        return 1;
    }
    ShowSubPage();
    return 1;
}

bool calpg::SetUpFcv()
{
    bool bShown = false;
    switch (m_pValve->GetFunction()) {
    case cfgvalve::BRAND: bShown = SetUpFcvBrand(); break;
    case cfgvalve::FLAVOR: bShown = SetUpFcvFlavor(); break;
    case cfgvalve::WATER:
        m_pTimed->SetFlowMode(m_iValve, TEXT_WATER_FLOW, m_pValve->GetCalibration(0));
        m_iMode = MODE_TIMED;
        m_bySaves = 1;
        bShown = true;
        break;
    default: break;
    }
    // Runs after the function's own setup, because it only adds a second option to a timed mode
    // already in place.
    if (bShown && m_pValve->HasFlowMeter() && ctl::HasCapabilities(CAP1_FLOW_METER, 0))
        SetUpFlowMeter();
    return bShown;
}

// Without a syrup there is only a message to show. Premix has a stored rate of its own; any other
// rate is derived from a water valve, so saving stays off.
bool calpg::SetUpFcvBrand()
{
    m_iMode = MODE_TIMED;
    m_bySaves = 0;
    if (m_pValve->GetSyrup() < 0) {
        m_pTimed->SetMessageMode(m_iValve, TEXT_NO_BRAND);
        return true;
    }
    const uint32_t uWaterType = m_pValve->GetWaterType();
    if (uWaterType == cfgvalve::PREMIX) {
        m_pTimed->SetFlowMode(m_iValve, TEXT_PREMIX_FLOW, m_pValve->GetCalibration(0));
        m_bySaves = 1;
        return true;
    }
    if (uWaterType >= cfgvalve::WATER_COUNT)
        return false;
    return SetUpRatio(vCfgSetting.GetBrandWaterValve(uint32_t(m_iValve), uWaterType));
}

bool calpg::SetUpFcvFlavor()
{
    m_iMode = MODE_TIMED;
    m_bySaves = 0;
    if (m_pValve->GetSyrup() < 0) {
        m_pTimed->SetMessageMode(m_iValve, TEXT_NO_FLAVOR);
        return true;
    }
    return SetUpRatio(vCfgSetting.FindWaterValve(cfgvalve::NCARB, cfgvalve::FCV));
}

// With the water calibrated at 50 ml/s and a ratio of 5, the sub-page works with a syrup flow of
// 10 ml/s.
bool calpg::SetUpRatio(int32_t iWater)
{
    if (iWater < 0)
        return false;
    const cfgvalve& water = vCfgSetting.GetValve(uint32_t(iWater));
    m_pTimed->SetRatioMode(m_iValve, cfgvalve::FCV, water.GetWaterType(), water.GetCalibration(0),
                           m_pValve->GetRatio());
    return true;
}

void calpg::SetUpLvv()
{
    const bool bWater = m_pValve->GetFunction() == cfgvalve::WATER;
    calmeasprsubpg::pourer& pourer =
        bWater ? static_cast<calmeasprsubpg::pourer&>(calpgclasses::g_waterMeterPourer) : calpgclasses::g_strokePourer;
    // The pourer is a global object reused for each valve, so it is pointed at this one before
    // Setup hands it over.
    pourer.m_iModule = m_iValve;
    m_pMeasured->Setup(&pourer, bWater ? &CALDESC_WATERMETER : &CALDESC_STROKE, m_pValve->GetCalibration(0));
    m_iMode = MODE_MEASURED;
    m_bySaves = 1;
}

// Leaves m_iMode at MODE_TIMED: the measured sub-page is loaded but waits hidden until OnSwitch
// asks for it, and the switch is set to match.
void calpg::SetUpFlowMeter()
{
    m_pSwitch->Select(OPTION_VALVE);
    m_pSwitch->SetVisible(true);
    calpgclasses::g_flowMeterPourer.m_iModule = m_iValve;
    calpgclasses::g_flowMeterPourer.m_iFlowMeter = m_pModelValve->iFlowMeter;
    m_pMeasured->Setup(&calpgclasses::g_flowMeterPourer, &CALDESC_FLOWMETER, m_pValve->GetFMCalibration());
}

void calpg::ShowSubPage()
{
    m_pTimed->SetVisible(m_iMode == MODE_TIMED);
    m_pMeasured->SetVisible(m_iMode != MODE_TIMED);
}

// The active sub-page stops first: a typed rate is committed and stored
// while saving still holds; a report after that is not stored. A flow-meter
// pour left running behind "Valve" stops too.
uint32_t calpg::OnTrail(uint32_t uLevel)
{
    if (m_iMode == MODE_TIMED)
        m_pTimed->Stop();
    m_pMeasured->Cancel();
    m_bySaves = 0;
    g_menuTemplate.PopTo(uLevel);
    return 1;
}

uint32_t calpg::OnValueSet(uint32_t uSubPage)
{
    if (m_bySaves == 0 || m_pValve == nullptr)
        return 1;
    // Sub-page and mode must agree, or the report is dropped. The measured sub-page serves two
    // settings: calibration 0 in MODE_MEASURED, the flow meter's calibration in MODE_FLOW_METER.
    if (uSubPage == ID_TIMED && m_iMode == MODE_TIMED)
        m_pValve->SetCalibration(0, m_pTimed->GetFlowRate());
    else if (uSubPage == ID_MEASURED && m_iMode == MODE_MEASURED)
        m_pValve->SetCalibration(0, m_pMeasured->GetCurrentValue());
    else if (uSubPage == ID_MEASURED && m_iMode == MODE_FLOW_METER)
        m_pValve->SetFMCalibration(m_pMeasured->GetCurrentValue());
    return 1;
}

uint32_t calpg::OnSwitch(uint32_t uOption)
{
    const int32_t iWanted = uOption == OPTION_FLOW_METER ? MODE_FLOW_METER : MODE_TIMED;
    if (iWanted == m_iMode)
        return 1;
    // Stop can commit a typed rate, which OnValueSet stores only while m_iMode is still
    // MODE_TIMED, so the mode changes afterwards.
    if (m_iMode == MODE_TIMED)
        m_pTimed->Stop();
    m_iMode = iWanted;
    ShowSubPage();
    return 1;
}
