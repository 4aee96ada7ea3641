/*
 * Holds the dispenser's settings twice: as the parsed settings.xml document and as plain members
 * that the getters read. LoadDocument swaps in a new document, lets one loader after another fill
 * the members and repair the document, then binds each valve to its element. A setter such as
 * SetIceMode changes both the member and the document, and nothing reaches the disk until Save.
 * Valve numbers are indexes into vCfgModel, with -1 for none, so the machine model has to be
 * loaded before the settings.
 */
#include "config/cfgsetting.h"

#include <cmath>
#include <memory>
#include <new>
#include <syslog.h>
#include <unistd.h>

#include "config/cfglocale.h"
#include "images/images.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "services/appsink.h"
#include "storage/filesys.h"
#include "storage/xpathdoc.h"
#include "text/uiphrases.h"

cfgsetting vCfgSetting;

// The row is chosen by the volume unit. The two factors of the US row are inverses, fluid ounces
// per millilitre and millilitres per ounce: 248 ml times 0.033814024 is about 8.39 ounces.
const cfgunit CFG_UNIT_VOL[CFG_UNIT_VOL_CNT] = {
    {28, 28, 1.0f, 1.0f, 0},
    {185, 187, 0.033814024f, 29.57353f, 1},
};
const cfgunit CFG_UNIT_FLOW[CFG_UNIT_VOL_CNT] = {
    {79, 79, 1.0f, 1.0f, 0},
    {186, 186, 0.033814024f, 29.57353f, 1},
};

// These names are also the element names in settings.xml, indexed by size, step and light. A
// changed name would leave the values of existing files unread.
const wchar_t* const cfgsetting::SIZE_NAMES[CFG_SIZE_CNT] = {L"s", L"m", L"l", L"x"};
const wchar_t* const cfgsetting::STEP_NAMES[PORTION_STEP_CNT] = {L"pour", L"settle", L"topoff"};
const wchar_t* const cfgsetting::LIGHT_NAMES[LIGHT_COUNT] = {L"screen", L"nozzle", L"ribbon", L"accscreen"};
const float cfgsetting::DEFAULT_POUR[CFG_SIZE_CNT] = {248, 343, 493, 730};
const wchar_t* const cfgsetting::TIMING_PATHS[TIMING_CNT] = {
    L"/settings/timing/ss", L"/settings/timing/autosleep", L"/settings/timing/brandto", L"/settings/timing/dispenseto"};
// Milliseconds, in the order of TIMING_PATHS: autosleep is at least 10 seconds and by default 2
// hours.
const uint32_t cfgsetting::TIMING_MIN[TIMING_CNT] = {10000, 10000, 1000, 10000};
const uint32_t cfgsetting::TIMING_DEFAULT[TIMING_CNT] = {60000, 7200000, 5000, 30000};

namespace {

const char* const SETTINGS_FILE_LOG = "settings.xml";
const wchar_t* const SETTINGS_FILE = L"settings.xml";
const wchar_t* const RIBBON_IDLE_BASE = L"/settings/lighting/rgbribbon/idle";
const wchar_t* const CUSTOM_BG_FILE = L"background.png";
const uint32_t TEXT_SO_CO2 = 123;
const uint32_t TEXT_NO_12HOUR = 314;
// The brand database's built-in water entries.
const uint32_t BUILTIN_WATER_BRANDS = 2;
const uint32_t SECONDS_PER_DAY = 24 * 3600;

// Has and SetPresence add this prefix themselves, while Write and Delete expect a path that
// already has it. Passing a full path to Has would look below /settings//settings.
wstr Path(const wchar_t* pRel)
{
    return wstr(L"/settings/") + pRel;
}

// How each kind of number is read, decided once for every field:
// - counts, levels and milliseconds: unsigned decimal, a leading "-"
//   wrapping to a large value (so it fails an upper bound);
// - amounts and factors: decimal fractions, finite only;
// - an absent element, an empty one or text that does not parse is "not
//   given", and the field takes its default.
bool ReadUnsigned(xpathcontext& ctx, const wstr& sPath, uint32_t& uValue)
{
    wstr sText;
    return ctx.GetText(xpathstr(sPath), sText) && strutil::ParseULong(sText.Str(), uValue);
}

bool ReadFraction(xpathcontext& ctx, const wstr& sPath, double& dValue)
{
    wstr sText;
    return ctx.GetText(xpathstr(sPath), sText) && strutil::ParseDouble(sText.Str(), dValue) && std::isfinite(dValue);
}

// A price of 0 or more; false for a missing, unparsable or negative text.
bool ReadPrice(xpathcontext& ctx, const wstr& sPath, price& Out)
{
    wstr sText;
    price Value;
    // Out is set on failure too, so a member passed in here cannot keep a price from the previous
    // document.
    if (!ctx.GetText(xpathstr(sPath), sText) || !price::Parse(Value, sText.Str()) || Value < price()) {
        Out = price();
        return false;
    }
    Out = Value;
    return true;
}

// The targets of the "valve" children of one sold-out input.
uint64_t ReadValveTargets(xpathcontext& so)
{
    uint64_t u64Mask = 0;
    std::unique_ptr<xpathitt> pItt(so.Select(xpathstr("valve")));
    if (!pItt) {
        return 0;
    }
    for (pItt->First(); pItt->IsValid(); pItt->Next()) {
        wstr sText;
        pItt->GetText(xpathstr("."), sText);
        int32_t iValve = vCfgModel.FindValve(sText);
        // Names that the machine model does not know add no bit.
        if (iValve >= 0) {
            u64Mask |= cfgsetting::GetSOTargetBit(iValve);
        }
    }
    return u64Mask;
}

// Prices below 0 read as 0 at load; the setters store what a reload gives.
price NonNegative(const price& Price)
{
    return Price < price() ? price() : Price;
}

void PostAll(uint32_t uCode)
{
    appsink::PostEvent(pages::PAGE_ALL, uCode, 0, 0);
}

} // namespace

wstr cfgsetting::FractionText(float fValue)
{
    // Seven significant digits hide the noise of the conversion to double: 0.1f is written as
    // "0.1", not as 0.1000000015.
    return strutil::FormatW(L"%.7g", static_cast<double>(fValue));
}

float cfgsetting::ClampFraction(float fValue, float fMin, float fMax)
{
    // Negated so that NaN gives the minimum.
    if (!(fValue >= fMin)) {
        return fMin;
    }
    return fValue > fMax ? fMax : fValue;
}

cfgsetting::cfgsetting()
{
    // 0 is a real valve number, so the maps must start at -1 to mean "no valve".
    for (int32_t& i : m_aiBrandBtn) {
        i = -1;
    }
    for (int32_t& i : m_aiFlavorSlot) {
        i = -1;
    }
    for (int32_t& i : m_aiWaterBtn) {
        i = -1;
    }
    for (int32_t& i : m_aiWaterBtnConfig) {
        i = -1;
    }
    for (auto& row : m_aiWaterSource) {
        for (int32_t& i : row) {
            i = -1;
        }
    }
    for (uint32_t u = 0; u < CFG_SIZE_CNT; ++u) {
        m_afPortion[u][PORTION_POUR] = DEFAULT_POUR[u];
        m_afPortion[u][PORTION_SETTLE] = 0;
        m_afPortion[u][PORTION_TOPOFF] = 0;
    }
    for (uint32_t u = 0; u < TIMING_CNT; ++u) {
        m_auTiming[u] = TIMING_DEFAULT[u];
    }
    for (auto& light : m_auLight) {
        light[UI_IDLE] = LIGHT_MAX;
        light[UI_DISPENSE] = LIGHT_MAX;
    }
}

cfgsetting::~cfgsetting()
{
    // Runs before the members are destroyed, while the document that the valves and the ribbon
    // program point into still exists.
    UnbindAll();
}

void cfgsetting::UnbindAll()
{
    for (cfgvalve& valve : m_avValve) {
        valve.Reset();
    }
    m_RibbonIdle.Unbind();
}

bool cfgsetting::Load()
{
    const char* szPath = GetSysPath(SYSPATH_VAR, SETTINGS_FILE);
    // A null document is a normal case: LoadDocument then starts from an empty one and the loaders
    // write defaults into it.
    return LoadDocument(szPath ? xpathdoc::Load(szPath) : nullptr);
}

bool cfgsetting::LoadDocument(xpathdoc* pDoc)
{
    // Takes ownership at once, so the document is freed on every return path.
    std::unique_ptr<xpathdoc> pNew(pDoc);
    if (pNew) {
        // A document of another kind is no settings document.
        std::unique_ptr<xpathitt> pRoot(pNew->Select(xpathstr("/settings")));
        if (!pRoot || pRoot->GetCount() != 1) {
            pNew.reset();
        }
    }
    if (!pNew) {
        Log(LOG_NOTICE, "Could not open %s\n", SETTINGS_FILE_LOG);
        try {
            pNew.reset(xpathdoc::Create(xpathstr("settings")));
        } catch (const std::bad_alloc&) {
            pNew.reset();
        }
        if (!pNew) {
            Log(LOG_CRIT, "Could not create settings document\n");
            return false;
        }
    }
    // Valve records and the ribbon program point into the old document.
    UnbindAll();
    // The move frees the previous document. Nothing may still refer to it at this point.
    m_pDoc = std::move(pNew);

    wstr sText;
    m_pDoc->GetText(xpathstr(Path(L"units/volume")), sText);
    // Any text other than "US", or none at all, means metric.
    m_uVolumeUnit = sText == L"US" ? UNIT_US : UNIT_METRIC;
    m_bUse12Hour = Has(L"formats/time/use12hour");
    PostAll(PAGEEVENT_UNITS_CHANGED);

    LoadLocale();
    LoadModes();
    LoadLights();
    m_RibbonIdle.Load(m_pDoc.get(), RIBBON_IDLE_BASE);
    m_bScreensaver = !Has(L"modes/noss");
    m_bAutoSleep = Has(L"modes/autosleep");
    m_bBrandTimeout = !Has(L"modes/nobrandto");
    m_bDispenseTimeout = !Has(L"modes/nodispenseto");
    LoadTimings();
    LoadPortions();
    LoadSOTargets();
    LoadPricing();
    LoadDayparts();
    // Binding comes first because it gives each valve the element that RefreshValves then has it
    // read.
    BindValves();
    RefreshValves();

    // Matches m_uMainUI, which LoadModes has set back to 0.
    appsink::ShowMainPage(0);
    appsink::LogConfig();
    return true;
}

void cfgsetting::LoadLocale()
{
    wstr sText;
    uint32_t uFound = 0;
    if (m_pDoc->GetText(xpathstr(Path(L"locale")), sText)) {
        uFound = g_cfgLocale.FindLocale(sText.Str());
    }
    if (uFound != 0) {
        m_uLocale = uFound;
        g_cfgLocale.SetLocale(uFound, false);
    } else {
        m_uLocale = 0;
        // With no usable saved locale the first listed one is shown, but m_uLocale stays 0 to
        // record that nothing was chosen. If the list is empty, SetLocale falls back to the
        // built-in locale.
        g_cfgLocale.SetLocale(1, false);
    }
}

void cfgsetting::LoadModes()
{
    wstr sText;
    m_uMainUI = 0;

    m_pDoc->GetText(xpathstr(Path(L"modes/ratio")), sText);
    if (sText == L"ice") {
        m_bIce = true;
    } else {
        m_bIce = false;
        // Whatever is not "ice" counts as "no ice", and the document is corrected so that both
        // agree.
        if (!(sText == L"no ice")) {
            Write(Path(L"modes/ratio"), wstr(L"no ice"));
        }
    }

    // An interface restriction beats the file: the mode is forced and written over what the
    // document says. Without one, any text other than "self" means crew.
    if (m_uRestriction == RESTRICT_CREW) {
        m_bCrew = true;
        Write(Path(L"modes/interface"), wstr(L"crew"));
    } else if (m_uRestriction == RESTRICT_SELF) {
        m_bCrew = false;
        Write(Path(L"modes/interface"), wstr(L"self"));
    } else {
        m_pDoc->GetText(xpathstr(Path(L"modes/interface")), sText);
        m_bCrew = !(sText == L"self");
        if (m_bCrew && !(sText == L"crew")) {
            Write(Path(L"modes/interface"), wstr(L"crew"));
        }
    }

    m_bCustomBg = Has(L"modes/custbg");
    // The image entry is set in both cases, since a reload may turn the background off as well as
    // on.
    if (m_bCustomBg) {
        images::Replace(IMGCAT_CUSTOM, CFG_CUSTOM_BG_ENTRY, SYSPATH_VARIMAGES, CUSTOM_BG_FILE, 0, IMGTYPE_BY_EXT);
    } else {
        images::AddNamed(IMGCAT_CUSTOM, CFG_CUSTOM_BG_ENTRY, L"");
    }
    // The "no..." elements switch something off by being present, so an empty document leaves
    // nutrition, screensaver and timeouts on.
    m_bNutrition = !Has(L"modes/nonutrition");
}

void cfgsetting::LoadLights()
{
    for (uint32_t uLight = 0; uLight < LIGHT_COUNT; ++uLight) {
        wstr sBase = Path(L"lighting/") + LIGHT_NAMES[uLight];
        uint32_t uIdle = LIGHT_MAX;
        if (Has((wstr(L"lighting/") + LIGHT_NAMES[uLight]).Str())) {
            // A level that is missing, unreadable or above LIGHT_MAX becomes LIGHT_MAX and is
            // written back. "-1" wraps to a large number and ends up here too. A screen level that
            // is too low is raised in memory only.
            if (!ReadUnsigned(*m_pDoc, sBase + L"/idle", uIdle) || uIdle > LIGHT_MAX) {
                uIdle = LIGHT_MAX;
                Write(sBase + L"/idle", wstr(L"100"));
            } else if (uLight == LIGHT_SCREEN && uIdle < SCREEN_IDLE_MIN) {
                uIdle = SCREEN_IDLE_MIN;
            }
        } else {
            Write(sBase + L"/idle", wstr(L"100"));
        }
        // Taken as written, but held to what the lights accept: an imported
        // file must not stop the program at the first pour.
        uint32_t uDispense = uIdle;
        uint32_t uRead = 0;
        // Without a dispense level the light keeps its idle level while pouring. Neither this nor
        // the upper limit changes the document.
        if (ReadUnsigned(*m_pDoc, sBase + L"/dispense", uRead)) {
            uDispense = uRead > LIGHT_MAX ? LIGHT_MAX : uRead;
        }
        m_auLight[uLight][UI_IDLE] = uIdle;
        m_auLight[uLight][UI_DISPENSE] = uDispense;
    }
}

void cfgsetting::LoadTimings()
{
    for (uint32_t u = 0; u < TIMING_CNT; ++u) {
        uint32_t uMs = 0;
        // A value that is too large or unreadable takes the default, but one that is too small is
        // raised: an autosleep of 5000 gives 10000, a missing one 7200000.
        if (!ReadUnsigned(*m_pDoc, wstr(TIMING_PATHS[u]), uMs) || uMs > TIMING_MAX) {
            uMs = TIMING_DEFAULT[u];
        } else if (uMs < TIMING_MIN[u]) {
            uMs = TIMING_MIN[u];
        }
        m_auTiming[u] = uMs;
    }
}

void cfgsetting::LoadPortions()
{
    static const float STEP_MAX[PORTION_STEP_CNT] = {PORTION_MAX, SETTLE_MAX, PORTION_MAX};
    for (uint32_t uSize = 0; uSize < CFG_SIZE_CNT; ++uSize) {
        wstr sRel = wstr(L"portions/") + SIZE_NAMES[uSize];
        wstr sBase = Path(sRel.Str());
        const float afDefault[PORTION_STEP_CNT] = {DEFAULT_POUR[uSize], 0, 0};
        // Must be taken before the loop, because writing the pour amount below creates the
        // element.
        bool bElement = Has(sRel.Str());
        for (uint32_t uStep = 0; uStep < PORTION_STEP_CNT; ++uStep) {
            wstr sStep = sBase + L"/" + STEP_NAMES[uStep];
            double dValue = 0;
            float fValue = afDefault[uStep];
            // A value read from the file is limited in memory and stays as written in the
            // document. A missing pour amount is always written as its default; missing settle and
            // top-off amounts are written as 0 only when the whole size was absent.
            if (ReadFraction(*m_pDoc, sStep, dValue)) {
                fValue = ClampFraction(static_cast<float>(dValue), 0, STEP_MAX[uStep]);
            } else if (!bElement || uStep == PORTION_POUR) {
                Write(sStep, FractionText(fValue));
            } else if (!Has((sRel + L"/" + STEP_NAMES[uStep]).Str())) {
                // An empty settle or top-off reads as 0.
                Write(sStep, wstr());
            }
            m_afPortion[uSize][uStep] = fValue;
        }
        m_abSizeDisabled[uSize] = Has((sRel + L"/disabled").Str());
    }
}

void cfgsetting::LoadSOTargets()
{
    // Inputs count from 0 in memory and from 1 in the file, so input 0 is the element "so1".
    for (uint32_t uSO = 0; uSO < SO_COUNT; ++uSO) {
        wstr sRel = wstr(L"so/so") + strutil::ULongToWStr(uSO + 1);
        wstr sPath = Path(sRel.Str());
        uint64_t u64Mask = 0;
        if (Has(sRel.Str())) {
            std::unique_ptr<xpathcontext> pSO(m_pDoc->SelectOne(xpathstr(sPath)));
            if (pSO) {
                wstr sText;
                if (pSO->GetText(xpathstr("co2"), sText)) {
                    u64Mask |= GetSOTargetBit(-1);
                }
                u64Mask |= ReadValveTargets(*pSO);
                // The older form: the valve's name as the element's own text.
                if (pSO->GetText(xpathstr("text()"), sText)) {
                    int32_t iValve = vCfgModel.FindValve(sText);
                    if (iValve >= 0) {
                        u64Mask |= GetSOTargetBit(iValve);
                        // Turns the older form into a "valve" child, but only for a name the model
                        // knows. The check that follows avoids a second child when the file holds
                        // both forms.
                        pSO->Delete(xpathstr("text()"));
                        wstr sExists = wstr(L"valve[.=") + XPathLiteral(sText.Str()) + L"]";
                        // sExists was built first because this call reuses sText as its output.
                        if (!pSO->GetText(xpathstr(sExists), sText)) {
                            pSO->AddTextChild(xpathstr("valve"), xpathstr(vCfgModel.GetValve(iValve).sPhysical));
                        }
                    }
                }
            }
        }
        // Emptied where it stands, so that a reload keeps the file's order.
        if (u64Mask == 0) {
            // Reached when no target was recognised, so names of unknown valves are removed as
            // well. If at least one target is known, the unknown names stay in the document.
            Delete(sPath + L"/node()");
            Write(sPath, wstr());
        }
        m_au64SOTargets[uSO] = u64Mask;
    }
}

void cfgsetting::LoadPricing()
{
    double dValue = 0;
    // A factor outside the allowed range is replaced by the default, not moved to the nearest
    // limit as SetPriceTick does.
    m_fPriceTick =
        ReadFraction(*m_pDoc, Path(L"pricing/tick"), dValue) && dValue >= PRICE_FACTOR_MIN && dValue <= PRICE_FACTOR_MAX
            ? static_cast<float>(dValue)
            : PRICE_FACTOR_DEFAULT;
    ReadPrice(*m_pDoc, Path(L"pricing/drink/global"), m_DrinkPrice);
    m_fPriceUnit = ReadFraction(*m_pDoc, Path(L"pricing/drink/unit"), dValue) && dValue >= PRICE_FACTOR_MIN &&
                           dValue <= PRICE_FACTOR_MAX
                       ? static_cast<float>(dValue)
                       : PRICE_FACTOR_DEFAULT;
    ReadPrice(*m_pDoc, Path(L"pricing/transfee"), m_TransFee);
    for (uint32_t uSize = 0; uSize < CFG_SIZE_CNT; ++uSize) {
        wstr sPath = Path(L"pricing/portions/") + SIZE_NAMES[uSize];
        // An unusable portion price reads as 0, and its element is removed so the document no
        // longer contradicts that.
        if (!ReadPrice(*m_pDoc, sPath, m_aPortionPrice[uSize])) {
            Delete(sPath);
        }
    }
}

void cfgsetting::LoadDayparts()
{
    m_vSSDP.clear();
    m_bCustomDayparts = Has(L"ssdayparts/usecustom");
    std::unique_ptr<xpathitt> pItt(m_pDoc->Select(xpathstr("/settings/ssdayparts/daypart")));
    if (pItt) {
        for (pItt->First(); pItt->IsValid(); pItt->Next()) {
            cfgdaypart dp;
            // The file name identifies a daypart, so an entry without one is skipped. A missing
            // time reads as 0, which is midnight.
            if (!pItt->GetText(xpathstr("file"), dp.sFile)) {
                continue;
            }
            wstr sText;
            dp.bActive = pItt->GetText(xpathstr("active"), sText);
            dp.uFrom = pItt->GetText(xpathstr("from"), sText) ? strutil::ParseTimeOfDay(sText.Str()) : 0;
            dp.uTo = pItt->GetText(xpathstr("to"), sText) ? strutil::ParseTimeOfDay(sText.Str()) : 0;
            m_vSSDP.push_back(dp);
        }
    }
    // Comes last so that the rescan sees the finished list.
    appsink::RescanScreensaver();
}

void cfgsetting::BindValves()
{
    for (cfgvalve& valve : m_avValve) {
        valve.Reset();
    }

    // Elements are matched to valves by name, not by position. The first element for a valve is
    // used; repeats and unknown names are collected in vDrop.
    bool abBound[MAX_VALVES] = {};
    std::vector<xmlNodePtr> vDrop;
    std::unique_ptr<xpathitt> pItt(m_pDoc->Select(xpathstr("/settings/valves/valve")));
    if (pItt) {
        for (pItt->First(); pItt->IsValid(); pItt->Next()) {
            wstr sName;
            int32_t iValve = pItt->GetText(xpathstr("physical"), sName) ? vCfgModel.FindValve(sName) : -1;
            if (iValve < 0 || abBound[iValve]) {
                vDrop.push_back(pItt->GetNode());
                continue;
            }
            abBound[iValve] = true;
            // The valve gets a context of its own, because the iterator moves on and is destroyed
            // after the loop.
            m_avValve[iValve].SetContext(pItt->Clone(), iValve);
        }
        pItt.reset();
    }
    // Deleted only now: the node set above is a snapshot of them.
    for (xmlNodePtr pNode : vDrop) {
        std::unique_ptr<xpathcontext> pDrop(xpathdoc::GetContext(pNode));
        if (pDrop) {
            pDrop->DeleteNode();
        }
    }

    // A model valve that the file does not mention gets a new element holding its name, so each
    // valve of the model ends up with a place to store its settings.
    for (uint32_t u = 0; u < vCfgModel.GetValveCount(); ++u) {
        if (abBound[u]) {
            continue;
        }
        std::unique_ptr<xpathcontext> pValves(m_pDoc->SelectOne(xpathstr("/settings/valves")));
        xpathcontext* pAuxContext = pValves ? pValves->AddChild(xpathstr("valve"), xpathstr("")) : nullptr;
        ASSERT(pAuxContext);
        pAuxContext->AddTextChild(xpathstr("physical"), xpathstr(vCfgModel.GetValve(u).sPhysical));
        m_avValve[u].SetContext(pAuxContext, static_cast<int32_t>(u));
    }
}

void cfgsetting::LoadWaterButtons()
{
    static const wchar_t* const BTN_PATHS[CFG_WATER_BTN_CNT] = {L"waterbtns/soda", L"waterbtns/water"};
    for (uint32_t u = 0; u < CFG_WATER_BTN_CNT; ++u) {
        wstr sPath = Path(BTN_PATHS[u]);
        wstr sName;
        int32_t iValve = -1;
        if (m_pDoc->GetText(xpathstr(sPath), sName)) {
            iValve = vCfgModel.FindValve(sName);
        }
        // Needs the valves loaded already, as it asks for their current function. A button whose
        // valve no longer serves water is cleared in the document too.
        if (iValve >= 0 && m_avValve[iValve].GetFunction() != cfgvalve::WATER) {
            iValve = -1;
        }
        if (iValve < 0) {
            Write(sPath, wstr());
        }
        m_aiWaterBtnConfig[u] = iValve;
    }
}

bool cfgsetting::Save()
{
    bool bOk = false;
    const char* szPath = GetSysPath(SYSPATH_VAR, SETTINGS_FILE);
    if (m_pDoc && szPath) {
        bOk = m_pDoc->Save(szPath);
    }
    if (!bOk) {
        Log(LOG_ERR, "Could not save %s\n", SETTINGS_FILE_LOG);
    }
    // sync() has the system write out its file buffers now instead of some time later. This and
    // the log entry happen after a failed save as well.
    sync();
    appsink::LogConfig();
    return bOk;
}

cfgvalve& cfgsetting::GetValve(uint32_t uIdx)
{
    ASSERT(uIdx<vCfgModel.GetValveCount());
    return m_avValve[uIdx];
}

// Document helpers.

bool cfgsetting::Has(const wchar_t* pRel)
{
    // Reports presence alone, so an empty element counts. Without a document the answer is false.
    wstr sText;
    return m_pDoc && m_pDoc->GetText(xpathstr(Path(pRel)), sText);
}

void cfgsetting::Write(const wstr& sPath, const wstr& sText)
{
    if (m_pDoc) {
        m_pDoc->SetValue(xpathstr(sPath), xpathstr(sText));
    }
}

void cfgsetting::Delete(const wstr& sPath)
{
    if (m_pDoc) {
        m_pDoc->Delete(xpathstr(sPath));
    }
}

void cfgsetting::SetPresence(const wchar_t* pRel, bool bPresent)
{
    if (bPresent) {
        // An element that is already there is left alone, with whatever it contains.
        if (!Has(pRel)) {
            Write(Path(pRel), wstr());
        }
    } else {
        Delete(Path(pRel));
    }
}

// Button maps.

int32_t cfgsetting::GetBrandButtonValve(uint32_t uIdx) const
{
    // An index past the end gives -1 like an unused button, so callers need only one test.
    return uIdx < CFG_BRAND_BTN_CNT ? m_aiBrandBtn[uIdx] : -1;
}

int32_t cfgsetting::GetFlavorSlotValve(uint32_t uIdx) const
{
    return uIdx < CFG_FLAVOR_SLOT_CNT ? m_aiFlavorSlot[uIdx] : -1;
}

int32_t cfgsetting::GetWaterButtonValve(uint32_t uIdx) const
{
    return uIdx < CFG_WATER_BTN_CNT ? m_aiWaterBtn[uIdx] : -1;
}

bool cfgsetting::IsSodaWaterButton(uint32_t uIdx) const
{
    // The position says nothing about the kind of water, because BuildButtonMap closes gaps. With
    // no soda valve and plain water on valve 5, button 0 is valve 5 and this returns false.
    return uIdx < CFG_WATER_BTN_CNT && m_aiWaterBtn[uIdx] >= 0 &&
           m_aiWaterBtn[uIdx] == m_aiWaterBtnConfig[WATERBTN_SODA];
}

bool cfgsetting::IsBrandFlavorAllowed(uint32_t uBrandBtn, uint32_t uSlot) const
{
    int32_t iBrand = GetBrandButtonValve(uBrandBtn);
    int32_t iFlavor = GetFlavorSlotValve(uSlot);
    // An unused button or slot allows nothing. The test also keeps -1 from being used as an index
    // below.
    if (iBrand < 0 || iFlavor < 0) {
        return false;
    }
    ASSERT(static_cast<uint32_t>(iBrand) < vCfgModel.GetValveCount());
    return m_avValve[iBrand].IsFlavorAllowed(static_cast<uint32_t>(iFlavor));
}

bool cfgsetting::IsWaterFlavorAllowed(uint32_t uWaterBtn, uint32_t uSlot) const
{
    int32_t iWater = GetWaterButtonValve(uWaterBtn);
    int32_t iFlavor = GetFlavorSlotValve(uSlot);
    if (iWater < 0 || iFlavor < 0) {
        return false;
    }
    ASSERT(static_cast<uint32_t>(iWater) < vCfgModel.GetValveCount());
    return m_avValve[iWater].IsFlavorAllowed(static_cast<uint32_t>(iFlavor));
}

// Derives the button maps from the valves in model order. Brands and flavors need a syrup: if
// valves 1 and 3 are brands with one and valve 2 is a brand without, the brand buttons are 1 and
// 3. Valves beyond the room of a map are left out, and unused places become -1.
void cfgsetting::BuildButtonMap()
{
    m_uBrandBtnCnt = 0;
    m_uFlavorSlotCnt = 0;
    for (uint32_t u = 0; u < vCfgModel.GetValveCount(); ++u) {
        const cfgvalve& valve = m_avValve[u];
        if (valve.GetSyrup() < 0) {
            continue;
        }
        if (valve.GetFunction() == cfgvalve::BRAND && m_uBrandBtnCnt < CFG_BRAND_BTN_CNT) {
            m_aiBrandBtn[m_uBrandBtnCnt++] = static_cast<int32_t>(u);
        } else if (valve.GetFunction() == cfgvalve::FLAVOR && m_uFlavorSlotCnt < CFG_FLAVOR_SLOT_CNT) {
            m_aiFlavorSlot[m_uFlavorSlotCnt++] = static_cast<int32_t>(u);
        }
    }
    for (uint32_t u = m_uBrandBtnCnt; u < CFG_BRAND_BTN_CNT; ++u) {
        m_aiBrandBtn[u] = -1;
    }
    for (uint32_t u = m_uFlavorSlotCnt; u < CFG_FLAVOR_SLOT_CNT; ++u) {
        m_aiFlavorSlot[u] = -1;
    }
    m_uWaterBtnCnt = 0;
    // Configured water valves move to the front, soda before water, so the first m_uWaterBtnCnt
    // entries are valid.
    for (int32_t iValve : m_aiWaterBtnConfig) {
        if (iValve >= 0) {
            m_aiWaterBtn[m_uWaterBtnCnt++] = iValve;
        }
    }
    for (uint32_t u = m_uWaterBtnCnt; u < CFG_WATER_BTN_CNT; ++u) {
        m_aiWaterBtn[u] = -1;
    }
}

// Rebuilds what depends on the valves. Image references and water sources are cleared first so
// that nothing from the former setup remains, and pages are told only after the button maps are
// complete.
void cfgsetting::RefreshValves()
{
    images::ClearRefs(cfgvalve::IMAGE_MASK_BRAND | cfgvalve::IMAGE_MASK_FLAVOR);
    for (uint32_t u = 0; u < BUILTIN_WATER_BRANDS; ++u) {
        images::LoadBrandImages(cfgvalve::IMAGE_MASK_BRAND, u);
    }
    for (auto& row : m_aiWaterSource) {
        for (int32_t& i : row) {
            i = -1;
        }
    }
    uint32_t uCount = vCfgModel.GetValveCount();
    // Two passes, so that no Load runs while the configuration of another valve is still unread.
    for (uint32_t u = 0; u < uCount; ++u) {
        m_avValve[u].LoadConfig();
    }
    for (uint32_t u = 0; u < uCount; ++u) {
        m_avValve[u].Load();
    }
    // Follows the valve passes because it checks valve functions, and precedes BuildButtonMap,
    // which reads its result.
    LoadWaterButtons();
    BuildButtonMap();
    PostAll(PAGEEVENT_VALVES_CHANGED);
}

// Portions.

bool cfgsetting::IsSizeEnabled(uint32_t uSize) const
{
    ASSERT(uSize<4);
    return !m_abSizeDisabled[uSize];
}

void cfgsetting::SetSizeEnabled(uint32_t uSize, bool bEnable)
{
    ASSERT(uSize<4);
    // The member stores the opposite of the argument, so equality with !bEnable means nothing
    // changes.
    if (m_abSizeDisabled[uSize] == !bEnable) {
        return;
    }
    m_abSizeDisabled[uSize] = !bEnable;
    SetPresence((wstr(L"portions/") + SIZE_NAMES[uSize] + L"/disabled").Str(), !bEnable);
}

const float* cfgsetting::GetPortion(uint32_t uSize) const
{
    ASSERT(uSize<4);
    // Points at the live pour, settle and top-off amounts, in that order. A later SetPortionStep
    // shows through the pointer.
    return m_afPortion[uSize];
}

void cfgsetting::SetPortionStep(uint32_t uSize, uint32_t uStep, float fValue)
{
    ASSERT(uSize<4);
    ASSERT(uStep<3);
    // Limited before the comparison, so an excessive value repeated at the limit does not write
    // again.
    fValue = ClampFraction(fValue, 0, uStep == PORTION_SETTLE ? SETTLE_MAX : PORTION_MAX);
    if (fValue == m_afPortion[uSize][uStep]) {
        return;
    }
    m_afPortion[uSize][uStep] = fValue;
    Write(Path(L"portions/") + SIZE_NAMES[uSize] + L"/" + STEP_NAMES[uStep], FractionText(fValue));
}

// Sold-out targets.

uint64_t cfgsetting::GetSOTargets(uint32_t uSO) const
{
    ASSERT(uSO<SO_COUNT);
    return m_au64SOTargets[uSO];
}

uint32_t cfgsetting::GetSOTargetCount() const
{
    return vCfgModel.GetValveCount() + SO_EXTRA_TARGETS;
}

// The reverse of GetSOTargetBit: bit 0 is CO2 and gives -1, bit 5 gives valve 4.
int32_t cfgsetting::GetSOTargetId(uint32_t uBit)
{
    return uBit == 0 ? -1 : static_cast<int32_t>(uBit) - 1;
}

uint64_t cfgsetting::GetSOTargetBit(int32_t iTarget)
{
    if (iTarget == -1) {
        return 1;
    }
    if (iTarget < 0 || iTarget >= static_cast<int32_t>(MAX_VALVES)) {
        return 0;
    }
    // Valves sit one bit higher because bit 0 belongs to CO2. Valve 31 needs bit 32, so the shift
    // must be done in 64 bits.
    return uint64_t(1) << (iTarget + 1);
}

bool cfgsetting::IsSOTarget(uint32_t uSO, int32_t iTarget) const
{
    ASSERT(uSO<SO_COUNT);
    return (m_au64SOTargets[uSO] & GetSOTargetBit(iTarget)) != 0;
}

void cfgsetting::SetSOTarget(uint32_t uSO, int32_t iTarget, bool bOn)
{
    ASSERT(uSO<SO_COUNT);
    uint64_t u64Bit = GetSOTargetBit(iTarget);
    // The signed comparison lets -1, the CO2 target, pass. Valves outside the model and other
    // negative numbers are ignored.
    if (iTarget >= static_cast<int32_t>(vCfgModel.GetValveCount()) || u64Bit == 0) {
        return;
    }
    bool bSet = (m_au64SOTargets[uSO] & u64Bit) != 0;
    if (bSet == bOn) {
        return;
    }
    wstr sPath = Path(L"so/so") + strutil::ULongToWStr(uSO + 1);
    wstr sName = iTarget >= 0 ? vCfgModel.GetValve(static_cast<uint32_t>(iTarget)).sPhysical : wstr();
    wstr sMatch = sPath + L"/valve[.=" + XPathLiteral(sName.Str()) + L"]";
    if (bOn) {
        // The mask changes before the document is looked at, so the target takes effect even when
        // it cannot be written.
        m_au64SOTargets[uSO] |= u64Bit;
        if (!m_pDoc) {
            return;
        }
        std::unique_ptr<xpathcontext> pSO(m_pDoc->SelectOne(xpathstr(sPath)));
        if (!pSO) {
            return;
        }
        wstr sText;
        // Adds the name only if it is not listed yet. A valve without a name has nothing to store
        // and is kept in the mask alone.
        if (iTarget >= 0 && sName.GetLength() != 0 && !m_pDoc->GetText(xpathstr(sMatch), sText)) {
            pSO->AddTextChild(xpathstr("valve"), xpathstr(sName));
        } else if (iTarget < 0) {
            pSO->SetValue(xpathstr("co2"), xpathstr(""));
        }
    } else {
        m_au64SOTargets[uSO] &= ~u64Bit;
        if (iTarget >= 0 && sName.GetLength() != 0) {
            Delete(sMatch);
        } else if (iTarget < 0) {
            Delete(sPath + L"/co2");
        }
    }
}

void cfgsetting::ClearSOTargets()
{
    // Removes all the inputs and then writes them back empty in ascending order.
    Delete(Path(L"so/node()"));
    for (uint32_t uSO = 0; uSO < SO_COUNT; ++uSO) {
        Write(Path(L"so/so") + strutil::ULongToWStr(uSO + 1), wstr());
        m_au64SOTargets[uSO] = 0;
    }
}

int32_t cfgsetting::GetSOExtraTargetId(uint32_t uIdx)
{
    ASSERT(uIdx<SO_EXTRA_TARGETS);
    return -1;
}

wstr cfgsetting::GetSOTargetName(int32_t iTarget)
{
    return iTarget == -1 ? g_UiPhrases.Format(TEXT_SO_CO2) : wstr();
}

// Modes.

void cfgsetting::SetIceMode(bool bOn)
{
    if (bOn == m_bIce) {
        return;
    }
    m_bIce = bOn;
    Write(Path(L"modes/ratio"), wstr(bOn ? L"ice" : L"no ice"));
}

void cfgsetting::SetCrewMode(bool bCrew)
{
    // A mode that the current restriction forbids is ignored without notice.
    if ((bCrew && !IsCrewAllowed()) || (!bCrew && !IsSelfAllowed()) || bCrew == m_bCrew) {
        return;
    }
    m_bCrew = bCrew;
    Write(Path(L"modes/interface"), wstr(bCrew ? L"crew" : L"self"));
}

// Switches the mode at once if the new restriction rules out the present one. The restriction is
// kept in memory and LoadModes applies it again on each load; it is not written to the document.
void cfgsetting::SetInterfaceRestriction(uint32_t uRestriction)
{
    m_uRestriction = uRestriction;
    if (uRestriction == RESTRICT_CREW && !m_bCrew) {
        m_bCrew = true;
        Write(Path(L"modes/interface"), wstr(L"crew"));
    } else if (uRestriction == RESTRICT_SELF && m_bCrew) {
        m_bCrew = false;
        Write(Path(L"modes/interface"), wstr(L"self"));
    }
}

void cfgsetting::SetCustomBackgroundAvailable(bool bAvailable)
{
    m_bCustomBgAvailable = bAvailable;
    if (!bAvailable && m_bCustomBg) {
        // Goes through the setter so that the element is removed and the image entry is changed
        // too.
        SetCustomBackground(false);
    }
}

void cfgsetting::SetCustomBackground(bool bOn)
{
    if ((bOn && !m_bCustomBgAvailable) || bOn == m_bCustomBg) {
        return;
    }
    m_bCustomBg = bOn;
    SetPresence(L"modes/custbg", bOn);
    if (bOn) {
        images::Replace(IMGCAT_CUSTOM, CFG_CUSTOM_BG_ENTRY, SYSPATH_VARIMAGES, CUSTOM_BG_FILE, 0, IMGTYPE_BY_EXT);
    } else {
        images::AddNamed(IMGCAT_CUSTOM, CFG_CUSTOM_BG_ENTRY, L"");
    }
}

void cfgsetting::SetMainUI(uint32_t uIdx)
{
    ASSERT(uIdx<PAGES_MAIN_COUNT);
    // The choice is deliberately not stored: the element is deleted, and the next load starts from
    // page 0 again.
    Delete(Path(L"modes/ui"));
    if (uIdx != m_uMainUI) {
        m_uMainUI = uIdx;
        appsink::ShowMainPage(uIdx);
    }
}

void cfgsetting::SetNutritionOn(bool bOn)
{
    m_bNutrition = bOn;
    // Inverted, since the element means "off". The screensaver and both timeouts work the same
    // way, whereas autosleep is stored directly.
    SetPresence(L"modes/nonutrition", !bOn);
}

void cfgsetting::SetScreensaverOn(bool bOn)
{
    m_bScreensaver = bOn;
    SetPresence(L"modes/noss", !bOn);
}

void cfgsetting::SetAutoSleepOn(bool bOn)
{
    m_bAutoSleep = bOn;
    SetPresence(L"modes/autosleep", bOn);
}

void cfgsetting::SetBrandTimeoutOn(bool bOn)
{
    m_bBrandTimeout = bOn;
    SetPresence(L"modes/nobrandto", !bOn);
}

void cfgsetting::SetDispenseTimeoutOn(bool bOn)
{
    m_bDispenseTimeout = bOn;
    SetPresence(L"modes/nodispenseto", !bOn);
}

void cfgsetting::SetTiming(uint32_t uIdx, uint32_t uMs)
{
    // Limits both ends, unlike LoadTimings, which replaces a value that is too large by the
    // default. uIdx must be below TIMING_CNT.
    if (uMs < TIMING_MIN[uIdx]) {
        uMs = TIMING_MIN[uIdx];
    } else if (uMs > TIMING_MAX) {
        uMs = TIMING_MAX;
    }
    m_auTiming[uIdx] = uMs;
    Write(wstr(TIMING_PATHS[uIdx]), strutil::ULongToWStr(uMs));
}

// Dayparts.

void cfgsetting::SetCustomDayparts(bool bOn)
{
    m_bCustomDayparts = bOn;
    SetPresence(L"ssdayparts/usecustom", bOn);
}

const cfgdaypart& cfgsetting::GetDaypart(uint32_t uIdx) const
{
    ASSERT(uIdx<m_vSSDP.size());
    return m_vSSDP[uIdx];
}

// The output arguments keep their values when no entry has the file name.
bool cfgsetting::FindDaypart(const wstr& sFile, bool& bActive, uint32_t& uFrom, uint32_t& uTo) const
{
    for (const cfgdaypart& dp : m_vSSDP) {
        if (dp.sFile == sFile) {
            bActive = dp.bActive;
            uFrom = dp.uFrom;
            uTo = dp.uTo;
            return true;
        }
    }
    return false;
}

void cfgsetting::SetDaypart(const wstr& sFile, bool bActive, uint32_t uFrom, uint32_t uTo)
{
    // Times of day, as the file keeps them.
    uFrom %= SECONDS_PER_DAY;
    // A full day wraps to the start: 86400 becomes 0 and 90000 becomes 3600.
    uTo %= SECONDS_PER_DAY;
    cfgdaypart* pEntry = nullptr;
    for (cfgdaypart& dp : m_vSSDP) {
        if (dp.sFile == sFile) {
            pEntry = &dp;
            break;
        }
    }
    if (!pEntry) {
        m_vSSDP.push_back(cfgdaypart());
        // Taken after push_back, which may move the entries and would leave an earlier pointer
        // dangling.
        pEntry = &m_vSSDP.back();
        pEntry->sFile = sFile;
    }
    pEntry->bActive = bActive;
    pEntry->uFrom = uFrom;
    pEntry->uTo = uTo;
    WriteDaypart(*pEntry);
}

void cfgsetting::WriteDaypart(const cfgdaypart& dp)
{
    if (!m_pDoc) {
        return;
    }
    // The name goes in as a quoted literal, so quotes in a file name cannot break the expression.
    wstr sMatch = wstr(L"/settings/ssdayparts/daypart[file=") + XPathLiteral(dp.sFile.Str()) + L"]";
    std::unique_ptr<xpathitt> pItt(m_pDoc->Select(xpathstr(sMatch)));
    std::unique_ptr<xpathcontext> pDay;
    if (pItt && pItt->GetCount() > 0) {
        pItt->First();
        // Cloned because pItt is gone by the time the values are written.
        pDay.reset(pItt->Clone());
    } else {
        std::unique_ptr<xpathitt> pParent(m_pDoc->Select(xpathstr("/settings/ssdayparts")));
        if (!pParent || pParent->GetCount() == 0) {
            return; // kept in memory only
        }
        pParent->First();
        pDay.reset(pParent->AddChild(xpathstr("daypart"), xpathstr("")));
    }
    if (!pDay) {
        return;
    }
    // For a new entry this writes the key that later searches match on. The remaining values are
    // replaced in full, so the element always mirrors the entry.
    pDay->SetValue(xpathstr("file"), xpathstr(dp.sFile));
    if (dp.bActive) {
        pDay->SetValue(xpathstr("active"), xpathstr(""));
    } else {
        pDay->Delete(xpathstr("active"));
    }
    pDay->SetValue(xpathstr("from"), xpathstr(strutil::SecondsToWStr(dp.uFrom, true)));
    pDay->SetValue(xpathstr("to"), xpathstr(strutil::SecondsToWStr(dp.uTo, true)));
}

void cfgsetting::DeleteDaypart(const wstr& sFile)
{
    for (auto it = m_vSSDP.begin(); it != m_vSSDP.end(); ++it) {
        if (it->sFile == sFile) {
            m_vSSDP.erase(it);
            break;
        }
    }
    // Runs even if the list had no such entry, so an element known only to the document is removed
    // too.
    Delete(wstr(L"/settings/ssdayparts/daypart[file=") + XPathLiteral(sFile.Str()) + L"]");
}

void cfgsetting::ClearDayparts()
{
    m_vSSDP.clear();
    Delete(wstr(L"/settings/ssdayparts/daypart"));
}

// Lights.

uint32_t cfgsetting::GetLightLevel(uint32_t uLight, uint32_t uState) const
{
    ASSERT_TEXT(uLight < LIGHT_COUNT, "iLight<LIGHT_COUNT");
    ASSERT_TEXT(uState < 2, "iState<2");
    return m_auLight[uLight][uState];
}

void cfgsetting::SetLightLevel(uint32_t uLight, uint32_t uState, uint32_t uPercent)
{
    ASSERT_TEXT(uLight < LIGHT_COUNT, "iLight<LIGHT_COUNT");
    ASSERT_TEXT(uState < 2, "iState<2");
    // The limits come before the comparison, so asking for a level beyond them when the light is
    // already there writes nothing.
    if (uPercent > LIGHT_MAX) {
        uPercent = LIGHT_MAX;
    }
    // The loader gives the screen at least this in idle: a level set here
    // must come back the same after a restart.
    if (uLight == LIGHT_SCREEN && uState == UI_IDLE && uPercent < SCREEN_IDLE_MIN) {
        uPercent = SCREEN_IDLE_MIN;
    }
    if (uPercent == m_auLight[uLight][uState]) {
        return;
    }
    m_auLight[uLight][uState] = uPercent;
    Write(Path(L"lighting/") + LIGHT_NAMES[uLight] + (uState == UI_IDLE ? L"/idle" : L"/dispense"),
          strutil::ULongToWStr(uPercent));
}

cfglight& cfgsetting::GetRibbonIdleLight(uint32_t uLight, uint32_t uState)
{
    // The ribbon's idle state is the only one with a program. The caller gets the object itself
    // and changes it directly.
    ASSERT_TEXT(uLight == LIGHT_RIBBON, "iLight==LIGHT_RIBBON");
    ASSERT_TEXT(uState == UI_IDLE, "iState==UI_IDLE");
    return m_RibbonIdle;
}

// Locale.

void cfgsetting::SetLocale(uint32_t uLocale, bool bShortReload)
{
    g_cfgLocale.SetLocale(uLocale, bShortReload);
    // Read back rather than copied from the argument, because an index past the list selects
    // locale 0.
    m_uLocale = g_cfgLocale.GetCurLocale();
    if (m_uLocale != 0) {
        Write(Path(L"locale"), g_cfgLocale.GetLocaleId(m_uLocale));
    } else {
        // Locale 0 means "no choice": the element goes, and the first listed locale is shown, just
        // as LoadLocale does for a file without one.
        Delete(Path(L"locale"));
        g_cfgLocale.SetLocale(1, false);
    }
}

// Water sources.

uint32_t cfgsetting::WaterRow(uint32_t uTech) const
{
    // Water on LCV is not a valid configuration, so LCV brands take their water from the LVV row.
    return uTech == cfgvalve::LCV ? static_cast<uint32_t>(cfgvalve::LVV) : uTech;
}

void cfgsetting::AssertBrandValve(uint32_t uBrandValve) const
{
    ASSERT(uBrandValve<vCfgModel.GetValveCount());
    ASSERT(m_avValve[uBrandValve].GetFunction()==cfgvalve::BRAND);
}

void cfgsetting::SetWaterSource(uint32_t uTech, uint32_t uWater, int32_t iValve)
{
    // Pairs outside the table are dropped here and read as -1 by GetWaterSource.
    if (uTech < cfgvalve::TECH_COUNT && uWater < cfgvalve::WATERTYPE_COUNT) {
        m_aiWaterSource[uTech][uWater] = iValve;
    }
}

int32_t cfgsetting::GetWaterSource(uint32_t uTech, uint32_t uWater) const
{
    return uTech < cfgvalve::TECH_COUNT && uWater < cfgvalve::WATERTYPE_COUNT ? m_aiWaterSource[uTech][uWater] : -1;
}

int32_t cfgsetting::GetBrandWaterValve(uint32_t uBrandValve, uint32_t uWater) const
{
    AssertBrandValve(uBrandValve);
    return GetWaterSource(WaterRow(m_avValve[uBrandValve].GetTech()), uWater);
}

// Lists the served water types in ascending order. puTypes may be null when only the count is
// wanted; otherwise it needs room for WATER_COUNT entries.
uint32_t cfgsetting::GetBrandWaterTypes(uint32_t uBrandValve, uint32_t* puTypes) const
{
    AssertBrandValve(uBrandValve);
    uint32_t uRow = WaterRow(m_avValve[uBrandValve].GetTech());
    uint32_t uCount = 0;
    for (uint32_t uWater = 0; uWater < cfgvalve::WATER_COUNT; ++uWater) {
        if (GetWaterSource(uRow, uWater) >= 0) {
            if (puTypes) {
                puTypes[uCount] = uWater;
            }
            ++uCount;
        }
    }
    return uCount;
}

uint32_t cfgsetting::GetBrandWaterTypeCount(uint32_t uBrandValve) const
{
    return GetBrandWaterTypes(uBrandValve, nullptr);
}

uint32_t cfgsetting::GetWaterTypeCount(uint32_t uTech) const
{
    uint32_t uRow = WaterRow(uTech);
    uint32_t uCount = 0;
    for (uint32_t uWater = 0; uWater < cfgvalve::WATER_COUNT; ++uWater) {
        uCount += GetWaterSource(uRow, uWater) >= 0 ? 1 : 0;
    }
    return uCount;
}

// Picks the nearest served type: the wanted one, then carb in place of midcarb, then midcarb, then
// the first served. With ncarb and midcarb served, a wish for carb gives midcarb at position 1. If
// nothing is served the result is carb at position 0, so a caller that needs a real source must
// check the count.
uint32_t cfgsetting::ChooseWaterType(uint32_t uBrandValve, uint32_t uWanted, uint32_t* puPosition) const
{
    uint32_t auServed[cfgvalve::WATER_COUNT];
    uint32_t uCount = GetBrandWaterTypes(uBrandValve, auServed);
    uint32_t uResult = cfgvalve::CARB;
    uint32_t uPosition = 0;
    if (uCount != 0) {
        auto fnFind = [&](uint32_t uWater, uint32_t& uAt) {
            for (uint32_t u = 0; u < uCount; ++u) {
                if (auServed[u] == uWater) {
                    // uAt is written only on a match, so failed searches leave the position at 0.
                    uAt = u;
                    return true;
                }
            }
            return false;
        };
        if (fnFind(uWanted, uPosition)) {
            uResult = uWanted;
        } else if (uWanted == cfgvalve::MIDCARB && fnFind(cfgvalve::CARB, uPosition)) {
            uResult = cfgvalve::CARB;
        } else if (fnFind(cfgvalve::MIDCARB, uPosition)) {
            uResult = cfgvalve::MIDCARB;
        } else {
            uResult = auServed[0];
            uPosition = 0;
        }
    }
    if (puPosition) {
        *puPosition = uPosition;
    }
    return uResult;
}

int32_t cfgsetting::FindWaterValve(uint32_t uWater, uint32_t uTech) const
{
    int32_t iSameTech = -1;
    int32_t iSameWater = -1;
    for (uint32_t u = 0; u < vCfgModel.GetValveCount(); ++u) {
        const cfgvalve& valve = m_avValve[u];
        if (valve.GetFunction() != cfgvalve::WATER) {
            continue;
        }
        bool bTech = valve.GetTech() == uTech;
        bool bWater = valve.GetWaterType() == uWater;
        // An exact match ends the search at the first such valve, while the two fallbacks keep the
        // last one seen.
        if (bTech && bWater) {
            return static_cast<int32_t>(u);
        }
        if (bTech) {
            iSameTech = static_cast<int32_t>(u);
        }
        if (bWater) {
            iSameWater = static_cast<int32_t>(u);
        }
    }
    // LVV never borrows water from another technology: with only FCV water present the result is
    // -1. Other technologies accept any valve with the right water type once their own has none.
    if (uTech == cfgvalve::LVV || iSameTech >= 0) {
        return iSameTech;
    }
    return iSameWater;
}

int32_t cfgsetting::GetWaterBtnConfig(uint32_t uIdx) const
{
    ASSERT(uIdx<2);
    return m_aiWaterBtnConfig[uIdx];
}

void cfgsetting::SetWaterBtnConfig(uint32_t uIdx, int32_t iValve)
{
    ASSERT(uIdx<2);
    // The cast keeps the comparison signed, so that -1 passes and clears the button.
    ASSERT(iValve<(int)vCfgModel.GetValveCount());
    if (iValve == m_aiWaterBtnConfig[uIdx]) {
        return;
    }
    static const wchar_t* const BTN_PATHS[CFG_WATER_BTN_CNT] = {L"waterbtns/soda", L"waterbtns/water"};
    if (iValve >= 0 && m_avValve[iValve].GetFunction() == cfgvalve::WATER) {
        m_aiWaterBtnConfig[uIdx] = iValve;
        Write(Path(BTN_PATHS[uIdx]), vCfgModel.GetValve(static_cast<uint32_t>(iValve)).sPhysical);
    } else {
        // A valve that does not serve water clears the button just like -1.
        m_aiWaterBtnConfig[uIdx] = -1;
        Write(Path(BTN_PATHS[uIdx]), wstr());
    }
    // The shown buttons are derived from this setting, so they are rebuilt before the pages hear
    // of the change.
    BuildButtonMap();
    PostAll(PAGEEVENT_VALVES_CHANGED);
}

// Units and time format.

uint32_t cfgsetting::GetVolumeUnitName(uint32_t uUnit)
{
    ASSERT(uUnit<CFG_UNIT_VOL_CNT);
    return CFG_UNIT_VOL[uUnit].uLongText;
}

void cfgsetting::SetVolumeUnit(uint32_t uUnit)
{
    ASSERT(uUnit<2);
    if (uUnit == m_uVolumeUnit) {
        return;
    }
    m_uVolumeUnit = uUnit;
    Write(Path(L"units/volume"), wstr(uUnit == UNIT_US ? L"US" : L"metric"));
    PostAll(PAGEEVENT_UNITS_CHANGED);
}

bool cfgsetting::Is12HourAllowed()
{
    const wchar_t* pText = g_UiPhrases.GetText(TEXT_NO_12HOUR);
    // The language decides: 12-hour time is allowed when this phrase is missing or empty.
    return !pText || !*pText;
}

void cfgsetting::SetUse12Hour(bool bOn)
{
    if (bOn == m_bUse12Hour) {
        return;
    }
    m_bUse12Hour = bOn;
    SetPresence(L"formats/time/use12hour", bOn);
    PostAll(PAGEEVENT_UNITS_CHANGED);
}

// Pricing.

void cfgsetting::SetDrinkGlobalPrice(const price& Price)
{
    // Compared after the correction, so a negative price on a drink that already costs 0 writes
    // nothing.
    price Stored = NonNegative(Price);
    if (Stored == m_DrinkPrice) {
        return;
    }
    m_DrinkPrice = Stored;
    Write(Path(L"pricing/drink/global"), Stored.ToWStr());
}

void cfgsetting::SetDrinkPriceUnit(float fValue)
{
    // Moves the value to the nearest limit, with NaN going to the minimum. What is stored is
    // therefore within the range that LoadPricing accepts.
    fValue = ClampFraction(fValue, PRICE_FACTOR_MIN, PRICE_FACTOR_MAX);
    if (fValue == m_fPriceUnit) {
        return;
    }
    m_fPriceUnit = fValue;
    Write(Path(L"pricing/drink/unit"), FractionText(fValue));
}

void cfgsetting::SetPriceTick(float fValue)
{
    fValue = ClampFraction(fValue, PRICE_FACTOR_MIN, PRICE_FACTOR_MAX);
    if (fValue == m_fPriceTick) {
        return;
    }
    m_fPriceTick = fValue;
    Write(Path(L"pricing/tick"), FractionText(fValue));
}

void cfgsetting::SetTransactionFee(const price& Price)
{
    price Stored = NonNegative(Price);
    if (Stored == m_TransFee) {
        return;
    }
    m_TransFee = Stored;
    Write(Path(L"pricing/transfee"), Stored.ToWStr());
}

const price& cfgsetting::GetPortionPrice(uint32_t uSize) const
{
    ASSERT(uSize<4);
    return m_aPortionPrice[uSize];
}

void cfgsetting::SetPortionPrice(uint32_t uSize, const price& Price)
{
    ASSERT(uSize<4);
    // Works like the drink price and the fee: negative amounts become 0, and an unchanged price
    // leaves the document alone.
    price Stored = NonNegative(Price);
    if (Stored == m_aPortionPrice[uSize]) {
        return;
    }
    m_aPortionPrice[uSize] = Stored;
    Write(Path(L"pricing/portions/") + SIZE_NAMES[uSize], Stored.ToWStr());
}
