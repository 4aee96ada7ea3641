/*
 * Lets the user choose one valve's function, its type and, for a water valve, its water, offering
 * the functions and types the model accepts. Showing the page builds the function radio and then
 * the type radio from it; picking another function rebuilds the types, the warning and the water
 * radio. m_aiFunctions and m_aiTypes translate an option's position into the configuration value,
 * and their counts bound each lookup. Clicks change the screen alone: the valve is written in
 * OnTrail(), from whatever is selected then.
 */
#include "service/vtypepg.h"

#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 127;
constexpr uint32_t TEXT_NO_WATER = 136;
// This table and the next are indexed by the configuration value itself, so their order must
// follow the enums in cfgvalve.
constexpr uint32_t TEXT_FUNCTION_OF[cfgvalve::FUNC_COUNT] = {130, 131, 132, 133};
constexpr uint32_t TEXT_TECH_OF[cfgvalve::TECH_COUNT] = {125, 134, 135, 161};
constexpr uint32_t TEXT_WATERS[cfgvalve::WATER_COUNT] = {34, 33, 118};

constexpr uint32_t ALIGN_START = 0;
constexpr uint32_t ALIGN_CENTRE = 1;
constexpr uint32_t VANCHOR_TOP = 0x10;
constexpr uint32_t VANCHOR_HEADING = 0x30;
constexpr int32_t MARGIN_ACROSS = 5;

const svcbuild::labelrec WARNING = {{90, 70, 230, 628}, 0, nullptr, ALIGN_START};
const svcbuild::labelrec HEADINGS[] = {
    {{934, 70, 25, 150}, 128, nullptr, ALIGN_CENTRE},
    {{934, 230, 25, 150}, 129, nullptr, ALIGN_CENTRE},
    {{934, 390, 25, 150}, 60, nullptr, ALIGN_CENTRE},
};

// A radio of n options ends at the headings' edge.
constexpr int32_t RADIO_RIGHT = 934;
constexpr int32_t RADIO_OPTION_STEP = 51;
constexpr int32_t FUNCTION_Y = 70;
constexpr int32_t TYPE_Y = 230;
constexpr int32_t WATER_X = 781;
constexpr int32_t WATER_Y = 390;
constexpr uint32_t IMAGES_ON_LEAVE = IMGCAT_BRAND_MENU | IMGCAT_FLAVOR_MENU;

int32_t RadioX(uint32_t uOptions)
{
    // Keeps the right edge fixed while the option count varies: two options start at 934 - 102 =
    // 832, three at 934 - 153 = 781, which is also WATER_X.
    return RADIO_RIGHT - RADIO_OPTION_STEP * int32_t(uOptions);
}

bool Accepts(const cfgmodelvalve& mv, uint32_t uFunction, int32_t iTech)
{
    // The list ends at its first entry with function NONE, so asking for NONE itself is always
    // answered false. A negative iTech asks whether the function is accepted with any tech.
    for (const cfgaccept& accept : mv.aAccept) {
        if (accept.uFunction == cfgvalve::NONE)
            break;
        if (accept.uFunction == uFunction && (iTech < 0 || accept.uTech == uint32_t(iTech)))
            return true;
    }
    return false;
}

} // namespace

vtypepg::vtypepg(myscrnman* pScreen)
    : controlstack(nullptr, false, pScreen->GetScreenRect()), m_iValve(-1), m_uFunctionCount(0),
      m_uTypeCount(0), m_aiFunctions{}, m_aiTypes{}
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pWarning.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pFunctionHeading.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pTypeHeading.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pWaterHeading.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pFunctions.reset(new cmnctl::radio(pScreen, uDir, this, VTYPE_FUNCTION_ID));
    m_pTypes.reset(new cmnctl::radio(pScreen, uDir, this, VTYPE_TYPE_ID));
    m_pWaters.reset(new cmnctl::radio(pScreen, uDir, this, VTYPE_WATER_ID));

    svcbuild::ApplyLabel(*m_pWarning, WARNING);
    m_pWarning->SetVAlign(VANCHOR_TOP);
    m_pWarning->SetMarginAcross(MARGIN_ACROSS);
    m_pWarning->SetWrap(true);
    // Must have the same order and length as HEADINGS, whose size drives the loop.
    cmnctl::txtlabel* apHeadings[] = {m_pFunctionHeading.get(), m_pTypeHeading.get(), m_pWaterHeading.get()};
    for (size_t u = 0; u < std::size(HEADINGS); ++u) {
        svcbuild::ApplyLabel(*apHeadings[u], HEADINGS[u]);
        apHeadings[u]->SetVAlign(VANCHOR_HEADING);
        apHeadings[u]->SetMarginAcross(MARGIN_ACROSS);
    }
    for (cmnctl::radio* pRadio : {m_pFunctions.get(), m_pTypes.get(), m_pWaters.get()}) {
        pRadio->SetLayoutMode(cmnctl::RADIO_COLUMN);
        pRadio->SetFramed(false);
        pRadio->SetAutoSize(true);
    }
    svcbuild::SetRadioTexts(*m_pWaters, TEXT_WATERS);

    ShowWater(false);
}

vtypepg::~vtypepg() = default;

uint32_t vtypepg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    switch (uCode) {
    case CTLN_PAGE_SHOWN: return OnShown();
    case CTLN_CLICK:
        // A click on the water radio falls through to 0: nothing else depends on it, and OnTrail()
        // reads its selection.
        if (uA == VTYPE_FUNCTION_ID)
            return OnFunction(uB);
        if (uA == VTYPE_TYPE_ID)
            return OnType(uB);
        return 0;
    case CTLN_TRAIL_LEVEL: return OnTrail(uA);
    default: return 0;
    }
}

uint32_t vtypepg::OnShown()
{
    // On failure the radios are left as they were, and the valve lookups below are not reached
    // with an invalid index.
    if (!svcbuild::ShowValvePage(TEXT_TITLE, m_iValve))
        return 1;
    const cfgmodelvalve& mv = vCfgModel.GetValve(uint32_t(m_iValve));
    const cfgvalve& valve = vCfgSetting.GetValve(uint32_t(m_iValve));

    // Unused is always there, whatever the model lists.
    m_uFunctionCount = 0;
    // Option 0 is NONE, as the loop starts there, so a stored function the model does not accept
    // is shown as unused. For a model that accepts just WATER the options become {NONE, WATER},
    // and a valve stored as WATER gets uCurrent 1.
    uint32_t uCurrent = 0;
    for (uint32_t uFunction = cfgvalve::NONE; uFunction < cfgvalve::FUNC_COUNT; ++uFunction) {
        if (uFunction != cfgvalve::NONE && !Accepts(mv, uFunction, -1))
            continue;
        if (uFunction == valve.GetFunction())
            uCurrent = m_uFunctionCount;
        m_aiFunctions[m_uFunctionCount++] = int32_t(uFunction);
    }
    m_pFunctions->SetOptionCount(m_uFunctionCount);
    for (uint32_t u = 0; u < m_uFunctionCount; ++u)
        m_pFunctions->SetButtonTextId(u, TEXT_FUNCTION_OF[m_aiFunctions[u]]);
    m_pFunctions->SetPos(RadioX(m_uFunctionCount), FUNCTION_Y);
    m_pFunctions->Select(uCurrent);

    OfferTypes(uint32_t(m_aiFunctions[uCurrent]));
    const uint32_t uWater = valve.GetWaterType();
    // Set whatever the function is, so the stored water is already selected if the user switches
    // to WATER. A value out of range falls back to NCARB.
    m_pWaters->Select(uWater < cfgvalve::WATER_COUNT ? uWater : cfgvalve::NCARB);
    return 1;
}

uint32_t vtypepg::OnFunction(uint32_t uOption)
{
    if (uOption < m_uFunctionCount)
        OfferTypes(uint32_t(m_aiFunctions[uOption]));
    return 1;
}

uint32_t vtypepg::OnType(uint32_t uOption)
{
    // Just the warning depends on the type; the choice itself stays in the radio until the page is
    // left.
    if (uOption < m_uTypeCount)
        ShowWarning(SelectedFunction(), uint32_t(m_aiTypes[uOption]));
    return 1;
}

uint32_t vtypepg::OnTrail(uint32_t uLevel)
{
    // The index is -1 until a valve has been shown; then nothing is stored, but the page still
    // closes.
    if (m_iValve >= 0) {
        cfgvalve& valve = vCfgSetting.GetValve(uint32_t(m_iValve));
        const uint32_t uFunction = SelectedFunction();
        const uint32_t uTech = SelectedTech();
        // SetConfig() is called just for a real change. The water follows it, and for other
        // functions the water radio's choice is dropped.
        if (uFunction != valve.GetFunction() || uTech != valve.GetTech())
            valve.SetConfig(uFunction, uTech);
        if (uFunction == cfgvalve::WATER)
            valve.SetWaterType(m_pWaters->GetSelected());
    }
    // Runs after the valve is written, and on every leave, even with nothing changed.
    images::Reload(IMAGES_ON_LEAVE);
    g_menuTemplate.PopTo(uLevel);
    return 1;
}

void vtypepg::OfferTypes(uint32_t uFunction)
{
    const cfgmodelvalve& mv = vCfgModel.GetValve(uint32_t(m_iValve));
    const cfgvalve& valve = vCfgSetting.GetValve(uint32_t(m_iValve));
    m_uTypeCount = 0;
    // TECH_NONE is tried like the other techs and is offered just where the model lists it for
    // this function.
    for (uint32_t uTech = cfgvalve::TECH_NONE; uTech < cfgvalve::TECH_COUNT; ++uTech)
        if (Accepts(mv, uFunction, int32_t(uTech)))
            m_aiTypes[m_uTypeCount++] = int32_t(uTech);

    // Reached for NONE in every model, since Accepts() refuses it. The blank option 0 is not below
    // a count of 0, so SelectedTech() returns TECH_NONE, and an unused valve is stored without a
    // type.
    if (m_uTypeCount == 0) {
        m_pTypes->SetOptionCount(1);
        m_pTypes->SetButtonText(0, wstr());
        m_pTypes->Select(0);
        svcbuild::Park(*m_pTypes);
        m_pTypeHeading->SetVisible(false);
        m_pWarning->SetVisible(false);
        ShowWater(false);
        return;
    }
    m_pTypes->SetOptionCount(m_uTypeCount);
    for (uint32_t u = 0; u < m_uTypeCount; ++u)
        m_pTypes->SetButtonTextId(u, TEXT_TECH_OF[m_aiTypes[u]]);
    svcbuild::Unpark(*m_pTypes, RadioX(m_uTypeCount), TYPE_Y);
    m_pTypeHeading->SetVisible(true);
    // A stored tech the model no longer offers for the function reads as
    // the first one offered.
    uint32_t uSelected = 0;
    // The stored tech belongs to the stored function; for another function the first type offered
    // is selected.
    if (uFunction == valve.GetFunction())
        for (uint32_t u = 0; u < m_uTypeCount; ++u)
            if (uint32_t(m_aiTypes[u]) == valve.GetTech())
                uSelected = u;
    m_pTypes->Select(uSelected);
    ShowWarning(uFunction, uint32_t(m_aiTypes[uSelected]));
    ShowWater(uFunction == cfgvalve::WATER);
}

void vtypepg::ShowWarning(uint32_t uFunction, uint32_t uTech)
{
    // Uses the function and tech on the screen, not the stored ones, so the warning follows each
    // click before anything is saved.
    const bool bWarn = uFunction == cfgvalve::BRAND && vCfgSetting.GetWaterTypeCount(uTech) == 0;
    m_pWarning->SetTextId(TEXT_NO_WATER);
    m_pWarning->SetVisible(bWarn);
}

void vtypepg::ShowWater(bool bShow)
{
    if (bShow)
        svcbuild::Unpark(*m_pWaters, WATER_X, WATER_Y);
    else
        svcbuild::Park(*m_pWaters);
    m_pWaterHeading->SetVisible(bShow);
}

uint32_t vtypepg::SelectedFunction() const
{
    // An option outside the list, as before the first showing when the count is 0, reads as NONE
    // rather than indexing the array.
    const uint32_t uOption = m_pFunctions->GetSelected();
    return uOption < m_uFunctionCount ? uint32_t(m_aiFunctions[uOption]) : cfgvalve::NONE;
}

uint32_t vtypepg::SelectedTech() const
{
    const uint32_t uOption = m_pTypes->GetSelected();
    return uOption < m_uTypeCount ? uint32_t(m_aiTypes[uOption]) : cfgvalve::TECH_NONE;
}
