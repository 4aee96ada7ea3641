/*
 * Keeps one valve's settings in memory and in its XML element in step. LoadConfig settles
 * function, technology and calibration against what the mount accepts and sends the module to the
 * controller. Load reads the rest and branches on the function LoadConfig left behind, so it has
 * to run second. Setters change the members and edit the element at once, while SetConfig edits
 * the XML and leaves the members to the refresh it asks for. A change on one valve can reach
 * others: water types decide what brands can pour, and flavour syrups decide which valves may add
 * them.
 */
#include "config/cfgvalve.h"

#include <cmath>

#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "dispctllib/ctl.h"
#include "images/images.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "services/appsink.h"
#include "storage/xpathdoc.h"

// The order must follow the enumeration, because the position FindName returns is cast straight to
// the enumeration value.
const wchar_t* const cfgvalve::WATERTYPE_NAMES[cfgvalve::WATERTYPE_COUNT] = {L"ncarb", L"carb", L"midcarb", L"premix"};
const wchar_t* const cfgvalve::SO_MODE_NAMES[cfgvalve::SO_MODE_COUNT] = {L"auto", L"ready", L"out"};
const wchar_t* const cfgvalve::PRICE_MODE_NAMES[cfgvalve::PRICE_MODE_COUNT] = {L"global", L"free", L"independent"};
constexpr float cfgvalve::DEFAULT_RATIO;

const uint32_t cfgvalve::IMAGE_MASK_BRAND =
    IMGCAT_BRAND_GFX | IMGCAT_BRAND_PRESS | IMGCAT_BRAND_OUT | IMGCAT_BRAND_NUT | IMGCAT_BRAND_NONE | IMGCAT_BRAND_MENU;
const uint32_t cfgvalve::IMAGE_MASK_FLAVOR =
    IMGCAT_FLAVOR_GFX | IMGCAT_FLAVOR_PRESS | IMGCAT_FLAVOR_OUT | IMGCAT_FLAVOR_NUT | IMGCAT_FLAVOR_MENU;

namespace {

// Ratios below this in the file are mistakes, not mixes.
const float RATIO_FILE_MIN = 1.0f;
// Indexed like m_afCal. The first path has no digit, so a path cannot be built from the index
// alone.
const wchar_t* const CAL_PATHS[CFG_CAL_CNT] = {L"calibration/value", L"calibration/value2", L"calibration/value3"};

} // namespace

int32_t cfgvalve::FindName(const wstr& sText, const wchar_t* const* ppNames, uint32_t uCount)
{
    for (uint32_t u = 0; u < uCount; ++u) {
        if (sText == ppNames[u]) {
            return static_cast<int32_t>(u);
        }
    }
    // Index 0 is a real match, such as "ncarb", so callers must test for a negative result and not
    // for zero.
    return -1;
}

cfgvalve::cfgvalve() = default;
cfgvalve::~cfgvalve() = default;

void cfgvalve::SetContext(xpathcontext* pContext, int32_t iIndex)
{
    // The record owns the context, so binding again deletes the previous one.
    m_pContext.reset(pContext);
    m_iIndex = iIndex;
}

void cfgvalve::Reset()
{
    // Ratio, water, calibration and price members keep their last values here; they mean nothing
    // until the record is bound and loaded again.
    m_pContext.reset();
    m_iIndex = -1;
    m_iSyrup = -1;
    m_uFunction = NONE;
    m_uTech = TECH_NONE;
    m_bFlowMeter = false;
    m_vAllowed.ClearAll();
}

const cfgmodelvalve& cfgvalve::ModelValve() const
{
    // Needs a bound record: an index of -1 would turn into 4294967295 in the cast. LoadConfig and
    // SetConfig test the index before they get here.
    return vCfgModel.GetValve(static_cast<uint32_t>(m_iIndex));
}

float cfgvalve::GetCalibration(uint32_t uIdx) const
{
    ASSERT(uIdx<CFG_CAL_CNT);
    return m_afCal[uIdx];
}

uint32_t cfgvalve::GetWaterType() const
{
    // The 0 given for other functions is also NCARB, so check the function before reading it as a
    // water type.
    return m_uFunction == WATER || m_uFunction == BRAND ? m_uWater : 0;
}

uint32_t cfgvalve::GetModClass() const
{
    return cfgmodel::GetModClass(m_uFunction, m_uTech);
}

bool cfgvalve::HasCompatibleWater() const
{
    return vCfgSetting.GetWaterTypeCount(m_uTech) != 0;
}

bool cfgvalve::WriteText(const wchar_t* pPath, const wchar_t* pText)
{
    // Without a context nothing is written and the result is false. The setters ignore that
    // result, so their change then lives in memory alone.
    return m_pContext && m_pContext->SetValue(xpathstr(pPath), xpathstr(pText));
}

void cfgvalve::DeleteChild(const wchar_t* pPath)
{
    if (m_pContext) {
        m_pContext->Delete(xpathstr(pPath));
    }
}

// Configuration.

void cfgvalve::SetUnconfigured()
{
    // The calibration members are left as they are; SendModule sends zeros in their place while
    // the function is NONE.
    m_uFunction = NONE;
    m_uTech = TECH_NONE;
    m_bFlowMeter = false;
    SendModule();
}

// Picks the configuration in three steps: an explicit "none" is obeyed, a pair the mount accepts
// is taken, and anything else falls back to the model's default pair. The module is sent on each
// of these paths.
void cfgvalve::LoadConfig()
{
    if (m_iIndex < 0 || !m_pContext) {
        return;
    }
    const cfgmodelvalve& mv = ModelValve();
    wstr sType;
    bool bHasType = m_pContext->GetText(xpathstr("type"), sType);
    // A stored "none" is the operator's choice and must not fall through to the default below, as
    // a missing type does.
    if (bHasType && sType == FUNC_NAMES[NONE]) {
        SetUnconfigured();
        return;
    }
    const cfgaccept* pAccept = nullptr;
    if (bHasType) {
        cfgaccept read;
        if (cfgaccept::Read(read, *m_pContext)) {
            // The file supplies only the function and technology. Default water, default
            // calibration and flow meter support come from the mount's own entry.
            pAccept = mv.FindAccept(read.uFunction, read.uTech);
        }
    }
    if (!pAccept) {
        // Removing a rejected pair makes the next load start from the default directly instead of
        // rejecting it again.
        DeleteChild(L"type");
        DeleteChild(L"tech");
        pAccept = mv.FindAccept(mv.uDefFunction, mv.uDefTech);
        if (!pAccept) {
            SetUnconfigured();
            return;
        }
    }
    m_uFunction = pAccept->uFunction;
    m_uTech = pAccept->uTech;
    // Both sides must agree: the configuration has to support a flow meter and the model has to
    // give this valve one, with a negative index meaning none.
    m_bFlowMeter = pAccept->bFlowMeter && mv.iFlowMeter >= 0;

    if (m_uFunction == WATER) {
        wstr sWater;
        m_pContext->GetText(xpathstr("water"), sWater);
        int32_t iWater = FindName(sWater, WATER_NAMES, WATER_COUNT);
        m_uWater = iWater >= 0 ? static_cast<uint32_t>(iWater) : pAccept->uWater;
        // Water sources are registered in this first stage because Load asks vCfgSetting which
        // water types are available to a brand valve.
        vCfgSetting.SetWaterSource(m_uTech, m_uWater, m_iIndex);
    }
    // Must come before SendModule, which copies the calibration members into the module.
    LoadCalibration(*pAccept);
    SendModule();
}

// Stored values count only for the configuration they were written for. Values saved under BRAND
// with FCV are dropped once the valve runs as BRAND with LVV, and the accept entry's defaults
// replace them.
void cfgvalve::LoadCalibration(const cfgaccept& accept)
{
    bool bOwn = false;
    wstr sText;
    if (m_pContext->GetText(xpathstr("calibration"), sText)) {
        std::unique_ptr<xpathcontext> pCal(m_pContext->SelectOne(xpathstr("calibration")));
        cfgaccept owner;
        bOwn = pCal && cfgaccept::Read(owner, *pCal) && owner.uFunction == m_uFunction && owner.uTech == m_uTech;
    }
    if (!bOwn) {
        for (uint32_t u = 0; u < CFG_CAL_CNT; ++u) {
            m_afCal[u] = accept.afCal[u];
        }
        m_fFMCal = accept.fFMCal;
        DeleteChild(L"calibration");
        return;
    }
    uint32_t uInvalid = 0;
    for (uint32_t u = 0; u < CFG_CAL_CNT; ++u) {
        float fValue = 0;
        // Each value is judged by itself, so one bad entry falls back to its default and leaves
        // its neighbours in use.
        if (m_pContext->GetText(xpathstr(CAL_PATHS[u]), sText) && strutil::ParseFloat(sText.Str(), fValue) &&
            cfgmodel::IsCalibrationValid(u, m_uFunction, m_uTech, fValue)) {
            m_afCal[u] = fValue;
        } else {
            m_afCal[u] = accept.afCal[u];
            DeleteChild(CAL_PATHS[u]);
            ++uInvalid;
        }
    }
    float fFM = 0;
    if (m_pContext->GetText(xpathstr("calibration/flowmeter"), sText) && strutil::ParseFloat(sText.Str(), fFM) &&
        cfgmodel::IsFMCalibrationValid(m_uFunction, m_uTech, fFM)) {
        m_fFMCal = fFM;
    } else {
        m_fFMCal = accept.fFMCal;
        DeleteChild(L"calibration/flowmeter");
        ++uInvalid;
    }
    // Three values plus the flow meter make 4. With 4 failures just the owner's type and tech
    // could remain, so the element goes; with 3 failures one value is still good and it stays.
    if (uInvalid == CFG_CAL_CNT + 1) {
        DeleteChild(L"calibration");
    }
}

// Builds the module from zero out of the function, technology, model outputs and calibration, so
// those members must be settled before the call.
void cfgvalve::SendModule()
{
    ctlmodule module = {};
    switch (m_uTech) {
    case FCV: module.nType = MODTYPE::FCV; break;
    // LVV is the one technology whose module type depends on the function: water valves get VOLWM,
    // the others VOLSM.
    case LVV: module.nType = m_uFunction == WATER ? MODTYPE::VOLWM : MODTYPE::VOLSM; break;
    case LCV: module.nType = MODTYPE::LCV; break;
    default: module.nType = MODTYPE::NONE; break;
    }
    if (m_uFunction == NONE) {
        module.nType = MODTYPE::NONE;
    }
    const cfgmodelvalve& mv = ModelValve();
    // Just the low byte is sent, so 258 would go out as 2 and -1 as 255.
    module.nSolA = static_cast<uint8_t>(mv.iLogical & 0xFF);
    module.nSolB = static_cast<uint8_t>(mv.iLogical2 & 0xFF);
    for (uint32_t u = 0; u < CFG_CAL_CNT; ++u) {
        module.afCal[u] = m_uFunction == NONE ? 0 : m_afCal[u];
    }
    ctl::SetModule(static_cast<uint32_t>(m_iIndex), &module);
}

// Everything else.

float cfgvalve::ClampRatio(float fRatio) const
{
    // Flavours have their own limits in the model; all other functions share the general ones.
    if (m_uFunction == FLAVOR) {
        return cfgsetting::ClampFraction(fRatio, vCfgModel.GetFlavRatioMin(), vCfgModel.GetFlavRatioMax());
    }
    return cfgsetting::ClampFraction(fRatio, vCfgModel.GetRatioMin(), vCfgModel.GetRatioMax());
}

float cfgvalve::SyrupRatio() const
{
    const cfgsyrupdb& db = m_uFunction == FLAVOR ? static_cast<const cfgsyrupdb&>(vFlavorDb) : vBrandDb;
    // The database holds a ratio for each ice mode, so the result can differ for the same syrup
    // when that setting changes.
    return db.GetRatio(m_iSyrup, vCfgSetting.GetIceMode() ? 1 : 0);
}

// Turns the stored syrup id into a database index and loads its images. m_iSyrup stays -1 whenever
// no usable syrup is found.
void cfgvalve::LoadSyrup()
{
    m_iSyrup = -1;
    bool bBrand = m_uFunction == BRAND;
    const wchar_t* pElement = bBrand ? L"brand" : L"flavor";
    const cfgsyrupdb& db = bBrand ? static_cast<const cfgsyrupdb&>(vBrandDb) : vFlavorDb;
    // A brand without a water valve for its technology cannot pour.
    bool bRead = !bBrand || vCfgSetting.GetBrandWaterTypeCount(static_cast<uint32_t>(m_iIndex)) != 0;
    wstr sId;
    // If the water is missing the id is not read but stays in the file, so the brand comes back at
    // a later load that finds water.
    if (bRead && m_pContext->GetText(xpathstr(pElement), sId) && sId.GetLength() != 0) {
        int32_t iFound = db.FindById(sId);
        if (iFound < 0) {
            // An id the database does not know is blanked, and the length test above skips the
            // empty text next time.
            WriteText(pElement, L"");
        } else {
            m_iSyrup = iFound;
            images::LoadBrandImages(bBrand ? IMAGE_MASK_BRAND : IMAGE_MASK_FLAVOR, static_cast<uint32_t>(iFound));
        }
    }
    // A valve holds one kind of syrup, so an element left from the other function is removed.
    DeleteChild(bBrand ? L"flavor" : L"brand");
}

// Reads everything that depends on the function. Bad or missing entries are replaced by defaults,
// and several of them are also removed from the element.
void cfgvalve::Load()
{
    if (m_iIndex < 0 || !m_pContext) {
        return;
    }
    m_iSyrup = -1;
    wstr sText;
    if (m_uFunction == BRAND || m_uFunction == FLAVOR) {
        LoadSyrup();
        double dRatio = 0;
        bool bGiven = m_pContext->GetText(xpathstr("ratio"), sText);
        // Two separate checks: 0.5 is below the file minimum and is discarded, while 1.0 or more
        // is kept and moved into the model's range. The moved value is not written back.
        if (bGiven && strutil::ParseDouble(sText.Str(), dRatio) && std::isfinite(dRatio) && dRatio >= RATIO_FILE_MIN) {
            m_fRatio = ClampRatio(static_cast<float>(dRatio));
        } else {
            if (bGiven) {
                DeleteChild(L"ratio");
            }
            // The controller mixes within the model's bounds only.
            m_fRatio = m_iSyrup >= 0 ? ClampRatio(SyrupRatio()) : DEFAULT_RATIO;
        }
    } else {
        DeleteChild(L"brand");
        DeleteChild(L"flavor");
        m_fRatio = DEFAULT_RATIO;
        DeleteChild(L"ratio");
    }

    if (m_uFunction == BRAND) {
        m_pContext->GetText(xpathstr("water"), sText);
        int32_t iWater = FindName(sText, WATERTYPE_NAMES, WATERTYPE_COUNT);
        if (iWater >= 0) {
            m_uWater = static_cast<uint32_t>(iWater);
        } else {
            DeleteChild(L"water");
            m_uWater = m_iSyrup >= 0 ? static_cast<uint32_t>(vBrandDb.GetDefaultWater(m_iSyrup)) : CARB;
            // Also catches a negative default, which the cast turned into a huge number, and
            // PREMIX, which is 3. Both become CARB.
            if (m_uWater >= WATER_COUNT) {
                m_uWater = CARB;
            }
        }
        // Premix needs no water valve, and the service menu sets it: it
        // stays. Any other type becomes one a water valve serves.
        if (m_uWater != PREMIX) {
            // Load does not write the replacement to the element, so the type asked for in the
            // file is tried again at the next load.
            m_uWater = vCfgSetting.ChooseWaterType(static_cast<uint32_t>(m_iIndex), m_uWater, nullptr);
        }
        m_pContext->GetText(xpathstr("xcarb"), sText);
        if (sText == L"yes") {
            m_bXCarb = true;
        } else if (sText == L"no") {
            m_bXCarb = false;
        } else {
            // Neither "yes" nor "no" means the operator made no choice, so the brand decides.
            m_bXCarb = m_iSyrup >= 0 && vBrandDb.IsXCarb(m_iSyrup) != 0;
        }
    } else if (m_uFunction != WATER) {
        m_uWater = CARB;
        m_bXCarb = false;
        DeleteChild(L"water");
    } else {
        // A water valve's type and its "water" element were handled by LoadConfig and must be left
        // alone here.
        m_bXCarb = false;
    }

    m_pContext->GetText(xpathstr("managerso"), sText);
    int32_t iMode = FindName(sText, SO_MODE_NAMES, SO_MODE_COUNT);
    if (iMode < 0) {
        m_uSOManager = SO_AUTO;
        // Unlike the price modes, a missing or unknown mode is written out, so the element holds a
        // valid text after loading.
        WriteText(L"managerso", SO_MODE_NAMES[SO_AUTO]);
    } else {
        m_uSOManager = static_cast<uint32_t>(iMode);
    }

    m_pContext->GetText(xpathstr("drinkpricemode"), sText);
    iMode = FindName(sText, PRICE_MODE_NAMES, PRICE_MODE_COUNT);
    m_uDrinkPriceMode = iMode >= 0 ? static_cast<uint32_t>(iMode) : PRICE_GLOBAL;
    // Starts from zero so that a price from an earlier load cannot survive. It stays zero unless
    // the mode is independent and the text is a valid price of at least zero.
    m_DrinkPrice = price();
    if (m_uDrinkPriceMode == PRICE_INDEPENDENT && m_pContext->GetText(xpathstr("drinkprice"), sText)) {
        price Read;
        if (price::Parse(Read, sText.Str()) && !(Read < price())) {
            m_DrinkPrice = Read;
        }
    }
    m_pContext->GetText(xpathstr("portionpricemode"), sText);
    // Portions know just two modes: "independent" is read as global too, since no portion price is
    // stored.
    m_uPortionPriceMode = sText == PRICE_MODE_NAMES[PRICE_FREE] ? PRICE_FREE : PRICE_GLOBAL;

    m_vAllowed.ClearAll();
    std::unique_ptr<xpathitt> pItt(m_pContext->Select(xpathstr("flavorvalves[1]/physical")));
    if (pItt) {
        for (pItt->First(); pItt->IsValid(); pItt->Next()) {
            pItt->GetText(xpathstr("."), sText);
            // The list holds physical valve names, while the bits are model indexes. A name the
            // model does not have is skipped.
            int32_t iValve = vCfgModel.FindValve(sText);
            if (iValve >= 0) {
                m_vAllowed.Set(static_cast<uint32_t>(iValve));
            }
        }
    }
}

// Setters.

bool cfgvalve::SetConfig(uint32_t uFunction, uint32_t uTech)
{
    if (m_iIndex < 0) {
        return false;
    }
    if (uFunction == NONE) {
        WriteText(L"type", FUNC_NAMES[NONE]);
        DeleteChild(L"tech");
    } else {
        // The range tests come first because both numbers index the name tables below.
        if (uFunction >= FUNC_COUNT || uTech >= TECH_COUNT || !ModelValve().FindAccept(uFunction, uTech)) {
            return false;
        }
        WriteText(L"type", FUNC_NAMES[uFunction]);
        WriteText(L"tech", TECH_NAMES[uTech]);
    }
    // Water type and ratio were chosen for the old configuration, so the new one starts from its
    // defaults.
    DeleteChild(L"water");
    DeleteChild(L"ratio");
    // Has to follow the XML edits. The flavour rules come last because they depend on the function
    // and syrup members, which this method does not set itself.
    vCfgSetting.RefreshValves();
    ApplyFlavorRules();
    return true;
}

void cfgvalve::SetSyrup(int32_t iSyrup)
{
    if (iSyrup != m_iSyrup && (m_uFunction == BRAND || m_uFunction == FLAVOR)) {
        bool bBrand = m_uFunction == BRAND;
        const cfgsyrupdb& db = bBrand ? static_cast<const cfgsyrupdb&>(vBrandDb) : vFlavorDb;
        uint32_t uMask = bBrand ? IMAGE_MASK_BRAND : IMAGE_MASK_FLAVOR;
        if (m_iSyrup >= 0) {
            // Uses the old index, so it must run before m_iSyrup changes, and the same mask the
            // images were loaded with.
            images::Release(uMask, static_cast<uint32_t>(m_iSyrup));
        }
        m_iSyrup = -1;
        // An entry with an empty id cannot be stored and found again, so it counts as no syrup.
        if (iSyrup >= 0 && db.GetId(iSyrup).GetLength() != 0) {
            m_iSyrup = iSyrup;
            images::LoadBrandImages(uMask, static_cast<uint32_t>(iSyrup));
        }
        WriteText(bBrand ? L"brand" : L"flavor", m_iSyrup >= 0 ? db.GetId(m_iSyrup).Str() : L"");
        m_fRatio = ClampRatio(SyrupRatio());
        // Without the element the next load takes the new syrup's ratio instead of one set for the
        // previous syrup.
        DeleteChild(L"ratio");
        if (bBrand) {
            int32_t iWater = vBrandDb.GetDefaultWater(m_iSyrup);
            m_uWater = vCfgSetting.ChooseWaterType(static_cast<uint32_t>(m_iIndex),
                                                   iWater >= 0 && iWater < static_cast<int32_t>(WATER_COUNT)
                                                       ? static_cast<uint32_t>(iWater)
                                                       : static_cast<uint32_t>(CARB),
                                                   nullptr);
            m_bXCarb = vBrandDb.IsXCarb(m_iSyrup) != 0;
            DeleteChild(L"water");
            ApplyFlavorRules();
        } else if (m_iIndex >= 0) {
            // A new flavour changes what other valves may add, so each valve reviews this one
            // entry. A new brand affects its own list alone and rebuilds that.
            for (uint32_t u = 0; u < vCfgModel.GetValveCount(); ++u) {
                vCfgSetting.GetValve(u).ApplyFlavorRule(static_cast<uint32_t>(m_iIndex));
            }
        }
    }
    // Runs even when the syrup did not change or the valve takes none.
    vCfgSetting.BuildButtonMap();
    appsink::PostEvent(pages::PAGE_ALL, PAGEEVENT_VALVES_CHANGED, 0, 0);
}

void cfgvalve::SetRatio(float fRatio)
{
    // Clamping before the comparison means a request beyond the limit writes nothing when the
    // valve already sits at that limit.
    fRatio = ClampRatio(fRatio);
    if (fRatio == m_fRatio) {
        return;
    }
    m_fRatio = fRatio;
    WriteText(L"ratio", cfgsetting::FractionText(fRatio).Str());
}

void cfgvalve::ResetRatio()
{
    DeleteChild(L"ratio");
    m_fRatio = m_uFunction == BRAND || m_uFunction == FLAVOR ? ClampRatio(SyrupRatio()) : DEFAULT_RATIO;
}

void cfgvalve::SetWaterType(uint32_t uWater)
{
    if (uWater == m_uWater) {
        return;
    }
    // Brand valves accept PREMIX as a fourth type, while a water valve is limited to the first
    // three.
    if (m_uFunction == BRAND && uWater < WATERTYPE_COUNT) {
        m_uWater = uWater;
        WriteText(L"water", WATERTYPE_NAMES[uWater]);
    } else if (m_uFunction == WATER && uWater < WATER_COUNT) {
        m_uWater = uWater;
        WriteText(L"water", WATER_NAMES[uWater]);
        // Brand valves depend on the types the water valves supply, so the whole set is refreshed.
        vCfgSetting.RefreshValves();
    }
}

void cfgvalve::SetXCarb(bool bOn)
{
    if (m_uFunction != BRAND || bOn == m_bXCarb) {
        return;
    }
    m_bXCarb = bOn;
    // "no" is written out too, because a missing element would mean the brand's own default.
    WriteText(L"xcarb", bOn ? L"yes" : L"no");
}

void cfgvalve::SetSoldOutManager(uint32_t uMode)
{
    if (uMode == m_uSOManager || uMode >= SO_MODE_COUNT) {
        return;
    }
    m_uSOManager = uMode;
    WriteText(L"managerso", SO_MODE_NAMES[uMode]);
}

void cfgvalve::CheckCalibrationElement()
{
    wstr sText;
    if (!m_pContext || !m_pContext->GetText(xpathstr("calibration"), sText)) {
        return;
    }
    std::unique_ptr<xpathcontext> pCal(m_pContext->SelectOne(xpathstr("calibration")));
    cfgaccept owner;
    if (!(pCal && cfgaccept::Read(owner, *pCal) && owner.uFunction == m_uFunction && owner.uTech == m_uTech)) {
        // The context refers to the element about to be deleted, so it is released first.
        pCal.reset();
        DeleteChild(L"calibration");
    }
}

void cfgvalve::WriteCalibrationOwner()
{
    // LoadCalibration compares these two entries with the valve's configuration and drops the
    // values if they differ, so each calibration write must be followed by this stamp.
    WriteText(L"calibration/type", FUNC_NAMES[m_uFunction < FUNC_COUNT ? m_uFunction : NONE]);
    WriteText(L"calibration/tech", TECH_NAMES[m_uTech < TECH_COUNT ? m_uTech : TECH_NONE]);
}

bool cfgvalve::SetCalibration(uint32_t uIdx, float fValue)
{
    ASSERT(uIdx<CFG_CAL_CNT);
    // Exactly what the loader would take again, and never a value that is
    // not finite or a denormal, which the controller cannot divide by.
    if (!std::isfinite(fValue) || std::fpclassify(fValue) == FP_SUBNORMAL ||
        !cfgmodel::IsCalibrationValid(uIdx, m_uFunction, m_uTech, fValue)) {
        Log(LOG_NOTICE, "Refused calibration %u of valve %d: %g", static_cast<unsigned>(uIdx), m_iIndex,
            static_cast<double>(fValue));
        return false;
    }
    // An unchanged value is a success, but nothing is written or sent.
    if (fValue == m_afCal[uIdx]) {
        return true;
    }
    m_afCal[uIdx] = fValue;
    // Must precede the write: run afterwards, it could delete the new value together with the old
    // owner's element.
    CheckCalibrationElement();
    WriteText(CAL_PATHS[uIdx], cfgsetting::FractionText(fValue).Str());
    WriteCalibrationOwner();
    if (m_iIndex >= 0) {
        // Starts from the module the controller layer holds, so type, outputs and the other
        // calibration values stay as they were.
        ctlmodule module = ctl::GetModule(static_cast<uint32_t>(m_iIndex));
        module.afCal[uIdx] = fValue;
        ctl::SetModule(static_cast<uint32_t>(m_iIndex), &module);
    }
    return true;
}

// Works like SetCalibration but sends nothing, as the modules built here carry no flow meter
// value.
bool cfgvalve::SetFMCalibration(float fValue)
{
    if (!m_bFlowMeter || !std::isfinite(fValue) || !cfgmodel::IsFMCalibrationValid(m_uFunction, m_uTech, fValue)) {
        return false;
    }
    if (fValue == m_fFMCal) {
        return true;
    }
    m_fFMCal = fValue;
    CheckCalibrationElement();
    WriteText(L"calibration/flowmeter", cfgsetting::FractionText(fValue).Str());
    WriteCalibrationOwner();
    return true;
}

void cfgvalve::SetFlavorAllowed(uint32_t uFlavorValve, bool bAllowed)
{
    ASSERT(uFlavorValve<MAX_VALVES);
    // The bit stands for the entry in the file, so equal bits mean no edit. This also prevents
    // duplicate names in the list.
    if (m_vAllowed.IsSet(uFlavorValve) == bAllowed) {
        return;
    }
    const wstr& sName = vCfgModel.GetValve(uFlavorValve).sPhysical;
    if (!bAllowed) {
        // Entries are matched by their text, not their position, so the order of the list does not
        // matter.
        DeleteChild((wstr(L"flavorvalves/physical[string()=") + XPathLiteral(sName.Str()) + L"]").Str());
        m_vAllowed.Clear(uFlavorValve);
        return;
    }
    if (m_pContext) {
        std::unique_ptr<xpathcontext> pList(m_pContext->SelectOne(xpathstr("flavorvalves[1]")));
        if (pList) {
            pList->AddTextChild(xpathstr("physical"), xpathstr(sName));
        }
    }
    m_vAllowed.Set(uFlavorValve);
}

// Decides whether this valve may add one flavour. The other valve must be a flavour valve with a
// syrup; a water valve then takes it, and a brand valve asks the brand's combination list.
void cfgvalve::ApplyFlavorRule(uint32_t uFlavorValve)
{
    if (m_uFunction != WATER && m_uFunction != BRAND) {
        return;
    }
    bool bAllowed = false;
    if (uFlavorValve < vCfgModel.GetValveCount()) {
        const cfgvalve& flavor = vCfgSetting.GetValve(uFlavorValve);
        const wstr* psId =
            flavor.m_uFunction == FLAVOR && flavor.m_iSyrup >= 0 ? &vFlavorDb.GetId(flavor.m_iSyrup) : nullptr;
        if (psId && psId->GetLength() != 0) {
            if (m_uFunction == WATER) {
                bAllowed = true;
            } else if (m_iSyrup >= 0) {
                bool bListed = false;
                uint32_t uCount = vBrandDb.GetFlavComboCount(m_iSyrup);
                for (uint32_t u = 0; u < uCount && !bListed; ++u) {
                    bListed = vBrandDb.GetFlavComboId(m_iSyrup, u) == *psId;
                }
                // Mode 0 makes the list the allowed flavours, any other mode the forbidden ones.
                // With A listed, mode 0 allows A and refuses B, and mode 1 does the reverse.
                bAllowed = vBrandDb.GetFlavComboMode(m_iSyrup) == 0 ? bListed : !bListed;
            }
        }
    }
    // Refusals are passed on as well, so a permission given for an earlier syrup is withdrawn.
    SetFlavorAllowed(uFlavorValve, bAllowed);
}

void cfgvalve::ApplyFlavorRules()
{
    // The list is written again from scratch: with the bits kept, flavours
    // that stay allowed would be missing from the file.
    DeleteChild(L"flavorvalves");
    m_vAllowed.ClearAll();
    // Leaving after the clearing gives flavour and unconfigured valves an empty list.
    if (m_uFunction != WATER && m_uFunction != BRAND) {
        return;
    }
    for (uint32_t u = 0; u < vCfgModel.GetValveCount(); ++u) {
        ApplyFlavorRule(u);
    }
}

void cfgvalve::SetDrinkPriceMode(uint32_t uMode)
{
    if (uMode == m_uDrinkPriceMode) {
        return;
    }
    if (uMode == PRICE_FREE) {
        WriteText(L"drinkpricemode", PRICE_MODE_NAMES[PRICE_FREE]);
        DeleteChild(L"drinkprice");
    } else if (uMode == PRICE_INDEPENDENT) {
        WriteText(L"drinkpricemode", PRICE_MODE_NAMES[PRICE_INDEPENDENT]);
        // The price member survives a switch to free or global, so returning to independent
        // restores it as long as no load came between.
        WriteText(L"drinkprice", m_DrinkPrice.ToWStr().Str());
    } else {
        // Unknown modes end here too. Global is stored as a missing element, which Load reads back
        // as global.
        uMode = PRICE_GLOBAL;
        DeleteChild(L"drinkpricemode");
        DeleteChild(L"drinkprice");
    }
    m_uDrinkPriceMode = uMode;
}

void cfgvalve::SetDrinkPrice(const price& Price)
{
    // The loader reads a negative price as 0.
    price Stored = Price < price() ? price() : Price;
    // Compared after the correction, so a negative price on a valve already at 0 writes nothing.
    if (Stored == m_DrinkPrice) {
        return;
    }
    m_DrinkPrice = Stored;
    WriteText(L"drinkprice", Stored.ToWStr().Str());
}

void cfgvalve::SetPortionPriceMode(uint32_t uMode)
{
    if (uMode == m_uPortionPriceMode) {
        return;
    }
    if (uMode == PRICE_FREE) {
        WriteText(L"portionpricemode", PRICE_MODE_NAMES[PRICE_FREE]);
    } else {
        // PRICE_INDEPENDENT also lands here, in line with what Load accepts for portions.
        uMode = PRICE_GLOBAL;
        DeleteChild(L"portionpricemode");
    }
    m_uPortionPriceMode = uMode;
}
