/*
 * Builds the in-memory picture of the machine from conf.xml: controller delays, model name, ratio
 * limits and the valve positions with the configurations each accepts. Load parses the file and
 * passes it to LoadDoc, which clears the old positions and then reads delays, attributes and
 * valves. Within a valve the solenoid numbers come first, because a configuration is kept only if
 * the position is wired for it. Delays also go straight to the controller while they are read. A
 * bad field falls back to a default or to -1 and does not fail the load.
 */
#include "config/cfgmodel.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "dispctllib/ctl.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "storage/filesys.h"
#include "storage/xpathdoc.h"

cfgmodel vCfgModel;

// The position in each of these tables is the number stored in cfgaccept, so the order must stay
// in step with the cfgvalve constants.
const wchar_t* const cfgvalve::FUNC_NAMES[cfgvalve::FUNC_COUNT] = {L"none", L"water", L"brand", L"flavor"};
// Index 0 is no technology: Read takes only indexes above 0 from this table.
const wchar_t* const cfgvalve::TECH_NAMES[cfgvalve::TECH_COUNT] = {L"", L"FCV", L"LVV", L"LCV"};
const wchar_t* const cfgvalve::WATER_NAMES[cfgvalve::WATER_COUNT] = {L"ncarb", L"carb", L"midcarb"};

constexpr uint16_t cfgmodel::DEFAULT_DELAYS[CFG_DELAY_CNT];
// Element names below /machine/delays. The position is the number given to ctl::SetDelay and also
// picks the default, so BrandOn at index 2 starts from 50 and FlavorOn at index 4 from 75.
const wchar_t* const cfgmodel::DELAY_NAMES[CFG_DELAY_CNT] = {
    L"WaterOn",   L"WaterOff",   L"BrandOn",   L"BrandOff",   L"FlavorOn",   L"FlavorOff",
    L"VVWaterOn", L"VVWaterOff", L"VVBrandOn", L"VVBrandOff", L"VVFlavorOn", L"VVFlavorOff",
};

namespace {

constexpr int32_t SOLENOID_MAX = 255;
constexpr float FMCAL_MIN = 0.1f;
constexpr float FMCAL_DEFAULT = 100.0f;
constexpr double RATIO_LIMIT = 100;
const wchar_t* const CAL_NAMES[CFG_CAL_CNT] = {L"calibration", L"calibration2", L"calibration3"};

// Whatever number leads the text, as the board's strtol gives it.
int32_t LeadingLong(const wstr& sText)
{
    int32_t iValue = 0;
    strutil::ParseLong(sText.Str(), iValue);
    return iValue;
}

// Gives the first calibration factor for a pair when the file has no usable one. Pairs without a
// value here, such as those with LCV, get 0.
float DefaultCalibration(uint32_t uFunction, uint32_t uTech)
{
    if (uTech == cfgvalve::FCV) {
        if (uFunction == cfgvalve::WATER || uFunction == cfgvalve::BRAND) {
            return 36.97f;
        }
        if (uFunction == cfgvalve::FLAVOR) {
            return 1.84f;
        }
    } else if (uTech == cfgvalve::LVV) {
        if (uFunction == cfgvalve::WATER) {
            return 358.0f;
        }
        if (uFunction == cfgvalve::BRAND || uFunction == cfgvalve::FLAVOR) {
            return 0.074f;
        }
    }
    return 0;
}

// The text's value clamped to lo..hi; a text that is no number reads as the
// leading part strtod takes (0 when none), NaN as the lower bound.
float ClampedRatio(xpathcontext& doc, const wchar_t* pExpr, double dLo, double dDefault)
{
    wstr sText;
    if (!doc.GetText(xpathstr(pExpr), sText)) {
        return static_cast<float>(dDefault);
    }
    double dValue = 0;
    strutil::ParseDouble(sText.Str(), dValue);
    // The negated test is what catches NaN: a comparison with NaN is false, so "dValue < dLo"
    // would let it through.
    if (!(dValue >= dLo)) {
        dValue = dLo;
    }
    if (dValue > RATIO_LIMIT) {
        dValue = RATIO_LIMIT;
    }
    return static_cast<float>(dValue);
}

// A solenoid or flow-meter number: -1 when missing, or logged and -1 when
// outside 0..255.
int32_t ReadWire(xpathcontext& valve, const wchar_t* pExpr, const char* szError)
{
    wstr sText;
    if (!valve.GetText(xpathstr(pExpr), sText)) {
        return -1;
    }
    int32_t iValue = LeadingLong(sText);
    if (iValue < 0 || iValue > SOLENOID_MAX) {
        // szError is a format with a single %d, filled with the refused number.
        Log(LOG_ERR, szError, static_cast<int>(iValue));
        return -1;
    }
    return iValue;
}

} // namespace

// Fills accept completely even when it returns false, so the caller must look at the result before
// using it. The water type is read before the function because "soda" needs to know whether one
// was given.
bool cfgaccept::Read(cfgaccept& accept, xpathcontext& ctx)
{
    accept = cfgaccept();
    wstr sText;

    ctx.GetText(xpathstr(L"water"), sText);
    int32_t iWater = cfgvalve::FindName(sText, cfgvalve::WATER_NAMES, cfgvalve::WATER_COUNT);
    bool bWaterGiven = iWater >= 0;
    accept.uWater = bWaterGiven ? static_cast<uint32_t>(iWater) : cfgvalve::NCARB;

    ctx.GetText(xpathstr(L"type"), sText);
    int32_t iFunction = cfgvalve::FindName(sText, cfgvalve::FUNC_NAMES, cfgvalve::FUNC_COUNT);
    if (iFunction >= 0) {
        accept.uFunction = static_cast<uint32_t>(iFunction);
    } else if (sText == L"soda") {
        // "soda" is another name for water. Alone it means carbonated water; with a water element
        // of "ncarb" it stays non-carbonated.
        accept.uFunction = cfgvalve::WATER;
        if (!bWaterGiven) {
            accept.uWater = cfgvalve::CARB;
        }
    } else {
        accept.uFunction = cfgvalve::NONE;
        Log(LOG_ERR, "E: Unknown valve type %s", ustr(sText).Str());
    }

    // A missing technology means FCV, but an unknown one becomes TECH_NONE and makes the
    // configuration invalid.
    if (!ctx.GetText(xpathstr(L"tech"), sText)) {
        accept.uTech = cfgvalve::FCV;
    } else {
        int32_t iTech = cfgvalve::FindName(sText, cfgvalve::TECH_NAMES, cfgvalve::TECH_COUNT);
        if (iTech > 0) {
            accept.uTech = static_cast<uint32_t>(iTech);
        } else {
            accept.uTech = cfgvalve::TECH_NONE;
            Log(LOG_ERR, "E: Unknown valve tech %s", ustr(sText).Str());
        }
    }

    // Each factor is replaced on its own when missing, unparsable or not valid. For an FCV brand,
    // a calibration of -3 becomes 36.97, while a missing calibration2 becomes 0.
    for (uint32_t u = 0; u < CFG_CAL_CNT; ++u) {
        float fValue = 0;
        bool bOk = ctx.GetText(xpathstr(CAL_NAMES[u]), sText) && strutil::ParseFloat(sText.Str(), fValue) &&
                   cfgmodel::IsCalibrationValid(u, accept.uFunction, accept.uTech, fValue);
        if (!bOk) {
            fValue = u == 0 ? DefaultCalibration(accept.uFunction, accept.uTech) : 0;
        }
        accept.afCal[u] = fValue;
    }

    // The presence of the element is what counts here, not its text.
    accept.bFlowMeter = ctx.GetText(xpathstr(L"flowmeter"), sText);

    float fFMCal = 0;
    if (!(ctx.GetText(xpathstr(L"fmcalibration"), sText) && strutil::ParseFloat(sText.Str(), fFMCal) &&
          cfgmodel::IsFMCalibrationValid(accept.uFunction, accept.uTech, fFMCal))) {
        fFMCal = FMCAL_DEFAULT;
    }
    accept.fFMCal = fFMCal;

    return accept.uFunction != cfgvalve::NONE && accept.uTech != cfgvalve::TECH_NONE &&
           !(accept.uFunction == cfgvalve::WATER && accept.uTech == cfgvalve::LCV);
}

// Can be called while LoadValve is still filling the list, since entries are added from index 0
// without gaps.
const cfgaccept* cfgmodelvalve::FindAccept(uint32_t uFunction, uint32_t uTech) const
{
    for (const cfgaccept& accept : aAccept) {
        if (accept.uFunction == cfgvalve::NONE) {
            break;
        }
        if (accept.uFunction == uFunction && accept.uTech == uTech) {
            return &accept;
        }
    }
    return nullptr;
}

// A brand or flavor on LVV needs both solenoid numbers; other configurations need just the first.
// A missing flow meter does not matter.
bool cfgmodelvalve::IsWired(uint32_t uFunction, uint32_t uTech) const
{
    if (cfgmodel::GetModClass(uFunction, uTech) == 2) {
        return iLogical >= 0 && iLogical2 >= 0;
    }
    return iLogical >= 0;
}

const cfgmodelvalve& cfgmodel::GetValve(uint32_t uIdx) const
{
    ASSERT(uIdx<MAX_VALVES);
    return m_avValve[uIdx];
}

// Compares the whole name and returns the first match. The index is the valve number that the
// settings use as well.
int32_t cfgmodel::FindValve(const wstr& sPhysical) const
{
    for (uint32_t u = 0; u < m_uValveCount; ++u) {
        if (m_avValve[u].sPhysical == sPhysical) {
            return static_cast<int32_t>(u);
        }
    }
    return -1;
}

uint16_t cfgmodel::GetDelay(uint32_t uIdx) const
{
    ASSERT(uIdx<CFG_DELAY_CNT);
    return m_auDelay[uIdx];
}

uint32_t cfgmodel::GetModClass(uint32_t uFunction, uint32_t uTech)
{
    if (uFunction == cfgvalve::NONE) {
        return 0;
    }
    if (uTech == cfgvalve::LVV && uFunction != cfgvalve::WATER) {
        return 2;
    }
    return 1;
}

bool cfgmodel::IsCalibrationValid(uint32_t uIdx, uint32_t uFunction, uint32_t uTech, float fValue)
{
    (void)uFunction;
    ASSERT(uIdx<CFG_CAL_CNT);
    // Only the first factor of FCV and LVV is restricted; the other factors and technologies take
    // any number.
    if (uIdx == 0 && (uTech == cfgvalve::FCV || uTech == cfgvalve::LVV)) {
        return fValue > 0; // NaN is not
    }
    return true;
}

bool cfgmodel::IsFMCalibrationValid(uint32_t uFunction, uint32_t uTech, float fValue)
{
    (void)uFunction;
    (void)uTech;
    return fValue >= FMCAL_MIN;
}

bool cfgmodel::Load()
{
    // Cleared before the file is opened, so that a failed load leaves a model without valves.
    m_uValveCount = 0;
    const char* szPath = GetSysPath(SYSPATH_ETC, L"conf.xml");
    std::unique_ptr<xpathdoc> pDoc(szPath ? xpathdoc::Load(szPath) : nullptr);
    if (!pDoc) {
        LogPrintF(stdout, LOG_INFO, "Could not open conf.xml\n");
        fflush(stdout);
        return false;
    }
    return LoadDoc(*pDoc);
}

bool cfgmodel::LoadDoc(xpathcontext& doc)
{
    m_uValveCount = 0;
    // LoadValve fills in only what it finds, so leftovers of an earlier load must go first.
    for (cfgmodelvalve& mv : m_avValve) {
        mv = cfgmodelvalve();
    }
    LoadDelays(doc);
    LoadAttributes(doc);

    std::unique_ptr<xpathitt> pValves(doc.Select(xpathstr(L"/machine/valves/valve")));
    for (; pValves && pValves->IsValid() && m_uValveCount < MAX_VALVES; pValves->Next()) {
        LoadValve(doc, *pValves, m_avValve[m_uValveCount]);
        // A valve with bad data still takes its slot, so the index equals its place in the
        // document. Entries past MAX_VALVES are not read.
        ++m_uValveCount;
    }
    return true;
}

void cfgmodel::LoadDelays(xpathcontext& doc)
{
    for (uint32_t u = 0; u < CFG_DELAY_CNT; ++u) {
        m_auDelay[u] = DEFAULT_DELAYS[u];
        wstr sText;
        if (doc.GetText(xpathstr(wstr(L"/machine/delays/") + DELAY_NAMES[u]), sText)) {
            int32_t iValue = LeadingLong(sText);
            if (iValue >= 0) {
                // The cast keeps the low 16 bits, so 65600 is stored as 64. A negative number
                // leaves the default in place.
                m_auDelay[u] = static_cast<uint16_t>(iValue); // the controller's field is 16 bits
            }
        }
        ctl::SetDelay(u, m_auDelay[u]);
    }
}

void cfgmodel::LoadAttributes(xpathcontext& doc)
{
    m_sName = wstr();
    doc.GetText(xpathstr(L"/machine/attributes/name"), m_sName);
    Log(LOG_INFO, "Model is \"%s\"", ustr(m_sName).Str());

    wstr sText;
    int32_t iCount = 0;
    if (doc.GetText(xpathstr(L"/machine/attributes/valvectlcount"), sText)) {
        iCount = LeadingLong(sText);
    }
    // A negative count must become 0 here, as the cast would turn it into a huge one.
    m_uValveCtlCount = iCount > 0 ? static_cast<uint32_t>(iCount) : 0;

    // Each minimum is read before its maximum, because it serves as the maximum's lower bound: a
    // minimum of 5 with a maximum of 3 gives 5 for both.
    m_fRatioMin = ClampedRatio(doc, L"/machine/attributes/ratio/min", 1, 2);
    m_fRatioMax = ClampedRatio(doc, L"/machine/attributes/ratio/max", m_fRatioMin, 12);
    m_fFlavRatioMin = ClampedRatio(doc, L"/machine/attributes/flavratio/min", 1, 2);
    m_fFlavRatioMax = ClampedRatio(doc, L"/machine/attributes/flavratio/max", m_fFlavRatioMin, 30);
}

void cfgmodel::LoadValve(xpathcontext& doc, xpathcontext& valve, cfgmodelvalve& mv)
{
    valve.GetText(xpathstr(L"physical"), mv.sPhysical);
    // The wiring must be known before any configuration is read, since IsWired decides below which
    // ones are kept.
    mv.iLogical = ReadWire(valve, L"logical", "E: Invalid logical solenoid %d");
    mv.iLogical2 = ReadWire(valve, L"logical2", "E: Invalid second logical solenoid %d");
    mv.iFlowMeter = ReadWire(valve, L"flowmeter", "E: Invalid flowmeter index %d");

    uint32_t uCount = 0;
    wstr sMount;
    bool bMount = valve.GetText(xpathstr(L"mount"), sMount);
    if (bMount) {
        // The id is quoted as a literal: a quote in it cannot change the expression.
        wstr sExpr = wstr(L"/machine/mounts/mount[@id=") + XPathLiteral(sMount.Str()) + L"]/accept";
        std::unique_ptr<xpathitt> pAccepts(doc.Select(xpathstr(sExpr)));
        for (; pAccepts && pAccepts->IsValid() && uCount < CFG_ACCEPT_CNT; pAccepts->Next()) {
            cfgaccept accept;
            // Skips invalid, unwired and repeated configurations. The first of two equal pairs
            // wins, and uCount grows only for kept entries, which keeps the list free of gaps.
            if (!cfgaccept::Read(accept, *pAccepts) || !mv.IsWired(accept.uFunction, accept.uTech) ||
                mv.FindAccept(accept.uFunction, accept.uTech)) {
                continue;
            }
            mv.aAccept[uCount++] = accept;
        }
    }

    // The valve's own function and technology. Without a mount they are the single accepted
    // configuration; with one they become the default only if the mount's list holds the same
    // pair.
    cfgaccept own;
    if (cfgaccept::Read(own, valve) && mv.IsWired(own.uFunction, own.uTech)) {
        if (!bMount) {
            mv.aAccept[0] = own;
        }
        if (mv.FindAccept(own.uFunction, own.uTech)) {
            mv.uDefFunction = own.uFunction;
            mv.uDefTech = own.uTech;
        }
    }

    if (mv.sPhysical.IsEmpty()) {
        Log(LOG_ERR, "E: Valve has no name");
    }
}
