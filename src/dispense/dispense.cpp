/*
 * Runs one pour at a time on the controller slot POUR_SLOT and records what it gave. A start
 * function turns a button or flavour mask into valves, fills the module list in s_pour and hands
 * it to ctl::StartDispense; Tick then reads the slot's state on every pass and steers the pour
 * until the slot is idle again. A portion with a settle time and a top-off needs two dispenses,
 * other pours one. Totals gather in s_pour and are logged when the pour ends, before its event is
 * posted. Init has to run first, and ClearRequest only marks the wish to stop, which a later Tick
 * acts on.
 */
#include "dispense/dispense.h"

#include <cmath>

#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "dispense/so.h"
#include "runtime/thread.h"
#include "services/appsink.h"
#include "services/wakeset.h"

namespace {

// Slot states of the controller link above this one mean running.
constexpr int32_t SLOT_RUNNING_ABOVE = 3;
constexpr int32_t SLOT_START_REQUESTED = 2;
// Bounds the search in StartFlavor, since shifting a 32-bit value by 32 or more is undefined.
constexpr uint32_t FLAVOR_MASK_BITS = 32;
// Flags of a valve test pour.
constexpr uint32_t TESTFLAG_LIMITED = 0x4;
constexpr uint32_t TESTFLAG_VOLUMETRIC = 0x8;

// The whole state of the one pour, kept after its end so that GetState can still show the last
// totals. Only uState tells whether a pour is under way: a refused start may already have changed
// the flags, size, portion and module list.
pourstate s_pour = {};

// The index must be below the model's valve count and also below MAX_VALVES, whichever is smaller;
// the -1 of a lookup that found no valve fails too.
bool IsModelValve(int32_t iValve)
{
    return iValve >= 0 && static_cast<uint32_t>(iValve) < vCfgModel.GetValveCount() &&
           static_cast<uint32_t>(iValve) < MAX_VALVES;
}

// Does no range check of its own, so callers pass the index through IsModelValve first.
const cfgvalve& Valve(int32_t iValve)
{
    return vCfgSetting.GetValve(static_cast<uint32_t>(iValve));
}

// An LVV water valve measures its volume, which decides whether a pour is counted in ounces or in
// seconds.
bool IsVolumetricWater(int32_t iWater)
{
    return IsModelValve(iWater) && Valve(iWater).GetTech() == cfgvalve::LVV;
}

// A rate or quotient that is no finite positive number counts as none.
float RateOrZero(float fRate)
{
    return std::isfinite(fRate) && fRate > 0 ? fRate : 0.0f;
}

// Milliseconds from a controller amount; nonsense from the wire counts as 0.
uint32_t ToMs(float fValue)
{
    // Written as a negated comparison so that NaN ends up here as well.
    if (!(fValue > 0)) {
        return 0;
    }
    // Multiplied in double and capped, because casting a value beyond the range of uint32_t is
    // undefined. An amount of 1.5 s gives 1500.
    double dMs = static_cast<double>(fValue) * POUR_S_TO_MS;
    return dMs >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(dMs);
}

// Keeps NaN, infinity and negative readings out of the running totals, which one such value would
// spoil for the rest of the pour.
float Amount(float fValue)
{
    return std::isfinite(fValue) && fValue > 0 ? fValue : 0.0f;
}

// An empty place must be -1, because 0 is the index of a real valve.
void ClearLists()
{
    for (uint32_t u = 0; u < CTL_MODLIST_CNT; ++u) {
        s_pour.aiModule[u] = -1;
    }
}

void ClearTotals()
{
    s_pour.uPourTime = 0;
    for (uint32_t u = 0; u < CTL_MODLIST_CNT; ++u) {
        s_pour.auTime[u] = 0;
        s_pour.afVolume[u] = 0;
    }
}

// Called after the start was handed to the controller link, so the clock also covers the time that
// start waits to be sent. It clears the stop reasons of the previous pour, which would otherwise
// stop the new one.
void BeginWatch(uint32_t uState)
{
    s_pour.uStartMs = NowMs();
    s_pour.bRequest = 1;
    s_pour.bSoldOut = 0;
    s_pour.bFlowFail = 0;
    s_pour.bLinkLost = 0;
    s_pour.uState = uState;
}

bool AnySoldOut()
{
    for (int32_t iModule : s_pour.aiModule) {
        if (iModule >= 0 && so::IsTargetSoldOut(iModule)) {
            return true;
        }
    }
    return false;
}

// The portion's pour and size as every customer start takes them.
bool TakePortion(const pourportion* pPortion, uint32_t uSize)
{
    s_pour.uFlags = 0;
    s_pour.uType = POURTYPE_NORMAL;
    s_pour.uSize = uSize;
    if (pPortion) {
        // A portion needs a pour above zero; the negated test refuses NaN too.
        if (!(pPortion->fPour > 0)) {
            return false;
        }
        s_pour.portion = *pPortion;
        s_pour.uFlags = POURFLAG_LIMITED;
        // A portion is recorded with a size of at least 1, so a size of 0 in the log means a pour
        // without a portion.
        if (uSize == 0) {
            s_pour.uSize = 1;
        }
    }
    return true;
}

bool CanStart()
{
    return s_pour.uState == POUR_IDLE && ctl::HasCapabilities(0, 0);
}

// Shared last part of the brand and water starts. It expects the water and brand places, the flags
// and the ratio to be set in s_pour and adds the flavours itself. When it returns false nothing
// was sent and the state is still idle.
bool StartModules(uint32_t uFlavorMask)
{
    uint32_t uPlace = POURMOD_FIRST_ADDITIVE;
    for (uint32_t u = POURMOD_FIRST_ADDITIVE; u < CTL_MODLIST_CNT; ++u) {
        s_pour.aiModule[u] = -1;
    }
    // Chosen flavours are packed from the first additive place without gaps: a slot without a
    // valve takes no place, and flavours beyond the end of the list are dropped.
    for (uint32_t uSlot = 0; uSlot < CFG_FLAVOR_SLOT_CNT && uPlace < CTL_MODLIST_CNT; ++uSlot) {
        int32_t iValve = (uFlavorMask & (1u << uSlot)) ? vCfgSetting.GetFlavorSlotValve(uSlot) : -1;
        if (iValve >= 0) {
            s_pour.aiModule[uPlace++] = iValve;
        }
    }

    float fAmount = 0;
    // This is s_pour's own copy, so it is converted in place from millilitres to what the
    // controller counts: ounces for a measured pour, seconds for a timed one. At a joint flow of
    // 50 ml/s, a 300 ml pour with a 60 ml top-off becomes 6 s and 1.2 s; measured, 300 ml is about
    // 10.14 oz. The settle time stays in seconds.
    pourportion& portion = s_pour.portion;
    if (s_pour.uFlags & POURFLAG_LIMITED) {
        if (s_pour.uFlags & POURFLAG_VOLUMETRIC) {
            portion.fPour *= POUR_ML_TO_OZ;
            portion.fTopOff *= POUR_ML_TO_OZ;
        } else {
            float fRate = 0;
            for (int32_t iModule : s_pour.aiModule) {
                if (iModule >= 0) {
                    fRate += dispense::GetFlowRate(iModule);
                }
            }
            // Without a flow the amount would be infinite.
            if (!(fRate > 0)) {
                return false;
            }
            portion.fPour /= fRate;
            portion.fTopOff /= fRate;
        }
        fAmount = portion.fPour;
    }
    // Checked once the list is complete, so a sold-out flavour refuses the pour just as a sold-out
    // brand or water does.
    if (AnySoldOut()) {
        return false;
    }

    ctl::StartDispense(POUR_SLOT, s_pour.aiModule, s_pour.uFlags, fAmount, s_pour.fRatio);
    ClearTotals();
    uint32_t uState = POUR_HELD;
    // Only a portion with both a settle time and a top-off enters POUR_FIRST. If either is missing
    // it runs as a single pour of fPour, and no top-off follows.
    if (s_pour.uFlags & POURFLAG_LIMITED) {
        uState = (portion.fSettle > 0 && portion.fTopOff > 0) ? POUR_FIRST : POUR_SINGLE;
    }
    BeginWatch(uState);
    return true;
}

// A held purge of one module alone.
void StartPurge()
{
    // Without the limit flag no amount ends the purge; it runs until ClearRequest or one of the
    // other stops in TickHeld.
    s_pour.uFlags = 0;
    s_pour.fRatio = 0;
    ctl::StartDispense(POUR_SLOT, s_pour.aiModule, 0, 0.0f, 0.0f);
    ClearTotals();
    s_pour.uSize = 0;
    s_pour.uType = POURTYPE_PURGE;
    BeginWatch(POUR_HELD);
}

// Adds one finished dispense to the totals, so that a first pour and its top-off sum up. uElapsed,
// the time since uStartMs, matters only for a measured pour, as a timed one reports its own
// seconds.
void Accumulate(uint32_t uElapsed)
{
    float fAmount = Amount(ctl::GetDispensed(POUR_SLOT));
    if (!(s_pour.uFlags & POURFLAG_VOLUMETRIC)) {
        // A timed pour: the controller counts seconds.
        uint32_t uMs = ToMs(fAmount);
        s_pour.uPourTime += uMs;
        for (uint32_t u = 0; u < CTL_MODLIST_CNT; ++u) {
            if (s_pour.aiModule[u] >= 0) {
                s_pour.auTime[u] += uMs;
                s_pour.afVolume[u] += fAmount * dispense::GetFlowRate(s_pour.aiModule[u]);
            }
        }
        return;
    }
    // The water valve measured ounces; everything else by its time.
    s_pour.uPourTime += uElapsed;
    float fMl = fAmount * POUR_OZ_TO_ML;
    float fSeconds = static_cast<float>(uElapsed) / POUR_S_TO_MS;
    int32_t iWater = s_pour.aiModule[POURMOD_WATER];
    int32_t iBrand = s_pour.aiModule[POURMOD_BRAND];
    if (s_pour.uFlags & POURFLAG_SPLIT) {
        // The measured amount is shared out as fRatio parts of water to one part of brand: 300 ml
        // at a ratio of 5 gives 250 ml of water and 50 ml of brand.
        float fRatio = s_pour.fRatio;
        float fParts = fRatio + 1.0f;
        if (fParts > 0) {
            s_pour.afVolume[POURMOD_WATER] += fMl * fRatio / fParts;
            s_pour.afVolume[POURMOD_BRAND] += fMl / fParts;
        }
    } else {
        s_pour.afVolume[POURMOD_WATER] += fMl;
        if (iBrand >= 0) {
            s_pour.afVolume[POURMOD_BRAND] += fSeconds * dispense::GetFlowRate(iBrand);
        }
    }
    if (iWater >= 0) {
        s_pour.auTime[POURMOD_WATER] += uElapsed;
    }
    if (iBrand >= 0) {
        s_pour.auTime[POURMOD_BRAND] += uElapsed;
    }
    for (uint32_t u = POURMOD_FIRST_ADDITIVE; u < CTL_MODLIST_CNT; ++u) {
        if (s_pour.aiModule[u] >= 0) {
            s_pour.auTime[u] += uElapsed;
            s_pour.afVolume[u] += fSeconds * dispense::GetFlowRate(s_pour.aiModule[u]);
        }
    }
}

// What ended the pour: losing the link says more than anything seen before.
int32_t EndReason()
{
    if (ctl::WasLinkLost(POUR_SLOT)) {
        s_pour.bLinkLost = 1;
    }
    if (s_pour.bLinkLost) {
        return POUREND_LINKLOST;
    }
    if (s_pour.bSoldOut) {
        return POUREND_SOLDOUT;
    }
    return s_pour.bFlowFail ? POUREND_FLOWFAIL : POUREND_DONE;
}

// bAccumulate is false when the last dispense was already added, as it is while a portion settles;
// adding it again would count it twice.
void EndPour(bool bAccumulate)
{
    if (bAccumulate) {
        Accumulate(ElapsedMs(s_pour.uStartMs));
    }
    uint8_t abFromTime[CTL_MODLIST_CNT];
    bool bVolumetric = (s_pour.uFlags & POURFLAG_VOLUMETRIC) != 0;
    bool bSplit = (s_pour.uFlags & POURFLAG_SPLIT) != 0;
    for (uint32_t u = 0; u < CTL_MODLIST_CNT; ++u) {
        abFromTime[u] = 1;
    }
    // Tells the log which volumes were worked out from time and flow rate. In a volumetric pour
    // the water is measured, and the brand counts as measured only if the pour is split.
    abFromTime[POURMOD_WATER] = bVolumetric ? 0 : 1;
    abFromTime[POURMOD_BRAND] = (bVolumetric && bSplit) ? 0 : 1;
    uint32_t uType = s_pour.uType < POURTYPE_CNT ? s_pour.uType : POURTYPE_NORMAL;
    appsink::LogDispense(wstr(dispense::POURTYPE_NAMES[uType]), s_pour.uSize, s_pour.uPourTime, s_pour.aiModule,
                         s_pour.auTime, s_pour.afVolume, abFromTime, 0);
    // Set before the event is posted, so that a new pour can be started in answer to it; until
    // then CanStart refuses.
    s_pour.uState = POUR_IDLE;
    appsink::PostEvent(pages::PAGE_ALL, PAGEEVENT_POUR_ENDED, EndReason(), 0);
}

// Sets flags and never clears them, so a sensor that recovers during the pour does not take back
// the stop. bFlow is false while a portion settles, when no flow is expected.
void Watch(bool bFlow)
{
    if (AnySoldOut()) {
        s_pour.bSoldOut = 1;
    }
    if (bFlow && ctl::GetSlotFlag(POUR_SLOT) == 1) {
        s_pour.bFlowFail = 1;
    }
}

bool StopWanted()
{
    return !s_pour.bRequest || s_pour.bSoldOut || s_pour.bFlowFail;
}

// A start still waiting for the link is not sent once the customer let go:
// the slot goes idle and the pour ends.
void DropUnsentStart(int32_t iSlot)
{
    if (!s_pour.bRequest && iSlot == SLOT_START_REQUESTED) {
        ctl::DropWaitingStart(POUR_SLOT);
    }
}

void TickHeld(int32_t iSlot)
{
    DropUnsentStart(iSlot);
    if (iSlot > SLOT_RUNNING_ABOVE) {
        Watch(true);
        // The time counts from the start request, so a wait for the link uses up part of the
        // limit.
        bool bTimedOut =
            vCfgSetting.IsDispenseTimeoutOn() && ElapsedMs(s_pour.uStartMs) >= vCfgSetting.GetDispenseTimeout();
        if (StopWanted() || bTimedOut) {
            ctl::StopDispense(POUR_SLOT);
        }
    }
    // iSlot was read before any stop or drop above, so a pour stopped in this pass ends in a later
    // one, once the slot reads idle.
    if (iSlot == 0) {
        EndPour(true);
    }
}

// The amount normally ends this pour and the slot falls idle by itself; a stop is sent only to cut
// it short. The free-pour limit does not apply here.
void TickSingle(int32_t iSlot)
{
    DropUnsentStart(iSlot);
    Watch(true);
    if (iSlot > SLOT_RUNNING_ABOVE && StopWanted()) {
        ctl::StopDispense(POUR_SLOT);
    }
    if (iSlot == 0) {
        EndPour(true);
    }
}

void TickFirst(int32_t iSlot)
{
    DropUnsentStart(iSlot);
    Watch(true);
    // Stopping the first pour gives up the settling and the top-off. POUR_SINGLE then waits for
    // the slot to go idle and books the amount, so nothing is accumulated here.
    if (StopWanted()) {
        ctl::StopDispense(POUR_SLOT);
        s_pour.uState = POUR_SINGLE;
        return;
    }
    if (iSlot == 0 && ctl::WasLinkLost(POUR_SLOT)) {
        // No top-off after a pour the link dropped.
        EndPour(true);
    } else if (iSlot == 0) {
        // The first pour is booked before the top-off starts on the same slot. From here uStartMs
        // times the settling.
        Accumulate(ElapsedMs(s_pour.uStartMs));
        s_pour.uStartMs = NowMs();
        s_pour.uState = POUR_SETTLE;
    }
}

void TickSettle()
{
    Watch(false);
    // The slot is already idle and the first pour booked, so the pour can end at once with nothing
    // left to stop or add.
    if (!s_pour.bRequest || s_pour.bSoldOut) {
        EndPour(false);
        return;
    }
    double dSettleMs = static_cast<double>(s_pour.portion.fSettle) * POUR_S_TO_MS;
    if (static_cast<double>(ElapsedMs(s_pour.uStartMs)) >= dSettleMs) {
        // StartModules has already converted fTopOff to the controller's unit. Restarting the
        // clock keeps the settling time out of the pour time of a measured top-off.
        ctl::StartDispense(POUR_SLOT, s_pour.aiModule, s_pour.uFlags, s_pour.portion.fTopOff, s_pour.fRatio);
        s_pour.uStartMs = NowMs();
        s_pour.uState = POUR_SINGLE;
    }
}

} // namespace

namespace dispense {

// Indexed by the POURTYPE values, so the order has to follow that enum; EndPour logs these texts.
const wchar_t* const POURTYPE_NAMES[POURTYPE_CNT] = {L"normal", L"purge", L"calibration"};

void Init()
{
    s_pour = pourstate();
    ClearLists();
    s_pour.uState = POUR_IDLE;
    s_pour.uType = POURTYPE_NORMAL;
}

bool StartBrand(uint32_t uBrandBtn, uint32_t uFlavorMask, const pourportion* pPortion, uint32_t uSize,
                bool bOverrideWater, uint32_t uWaterType)
{
    if (!CanStart() || !TakePortion(pPortion, uSize)) {
        return false;
    }
    int32_t iBrand = vCfgSetting.GetBrandButtonValve(uBrandBtn);
    if (!IsModelValve(iBrand) || Valve(iBrand).GetFunction() != cfgvalve::BRAND) {
        return false;
    }
    const cfgvalve& brand = Valve(iBrand);
    uint32_t uWater = bOverrideWater ? uWaterType : brand.GetWaterType();
    ClearLists();
    s_pour.aiModule[POURMOD_BRAND] = iBrand;
    s_pour.fRatio = 0;
    // A premix brand runs without a water module and with a ratio of 0. Any other brand needs a
    // water valve that is in the model, and if that valve measures its volume the pour is also
    // split by the ratio.
    if (uWater != cfgvalve::PREMIX) {
        if (uWater >= cfgvalve::WATER_COUNT) {
            return false;
        }
        int32_t iWater = vCfgSetting.GetBrandWaterValve(static_cast<uint32_t>(iBrand), uWater);
        if (!IsModelValve(iWater)) {
            return false;
        }
        s_pour.aiModule[POURMOD_WATER] = iWater;
        s_pour.fRatio = brand.GetRatio();
        if (IsVolumetricWater(iWater)) {
            s_pour.uFlags |= POURFLAG_SPLIT | POURFLAG_VOLUMETRIC;
        }
    }
    return StartModules(uFlavorMask);
}

bool StartWater(uint32_t uWaterBtn, uint32_t uFlavorMask, const pourportion* pPortion, uint32_t uSize)
{
    if (!CanStart() || !TakePortion(pPortion, uSize)) {
        return false;
    }
    int32_t iWater = vCfgSetting.GetWaterButtonValve(uWaterBtn);
    if (!IsModelValve(iWater)) {
        return false;
    }
    ClearLists();
    s_pour.aiModule[POURMOD_WATER] = iWater;
    s_pour.fRatio = 0;
    // The split flag stays off, so Accumulate books the whole measured amount as water.
    if (IsVolumetricWater(iWater)) {
        s_pour.uFlags |= POURFLAG_VOLUMETRIC;
    }
    return StartModules(uFlavorMask);
}

// Runs the brand valve without its water, whatever its water type is.
bool PurgeBrand(uint32_t uBrandBtn)
{
    if (!CanStart()) {
        return false;
    }
    int32_t iBrand = vCfgSetting.GetBrandButtonValve(uBrandBtn);
    if (!IsModelValve(iBrand)) {
        return false;
    }
    ClearLists();
    s_pour.aiModule[POURMOD_BRAND] = iBrand;
    StartPurge();
    return true;
}

bool StartFlavor(uint32_t uFlavorMask)
{
    if (!CanStart() || uFlavorMask == 0) {
        return false;
    }
    uint32_t uSlot = 0;
    // Only the lowest set bit counts: a mask of 0x6 picks slot 1. The empty mask was refused
    // above, so a bit is always found.
    while (uSlot < FLAVOR_MASK_BITS && !(uFlavorMask & (1u << uSlot))) {
        ++uSlot;
    }
    int32_t iFlavor = vCfgSetting.GetFlavorSlotValve(uSlot);
    if (!IsModelValve(iFlavor)) {
        return false;
    }
    ClearLists();
    s_pour.aiModule[POURMOD_FIRST_ADDITIVE] = iFlavor;
    StartPurge();
    return true;
}

void ClearRequest()
{
    s_pour.bRequest = 0;
}

bool IsIdle()
{
    return s_pour.uState == POUR_IDLE;
}

bool IsAvailable()
{
    return ctl::HasCapabilities(0, 0);
}

// Returns 0 for a valve whose rate can't be worked out. StartModules relies on this to refuse a
// timed portion it could not turn into seconds.
float GetFlowRate(int32_t iValve)
{
    if (!IsModelValve(iValve)) {
        return 0;
    }
    const cfgvalve& valve = Valve(iValve);
    uint32_t uTech = valve.GetTech();
    uint32_t uFunction = valve.GetFunction();
    float fCal = valve.GetCalibration(0);
    if (uTech == cfgvalve::LVV) {
        return uFunction == cfgvalve::BRAND ? RateOrZero(fCal * POUR_LVV_BRAND_FLOW) : 0.0f;
    }
    if (uTech != cfgvalve::FCV) {
        return 0;
    }
    // Apart from premix, an FCV syrup's rate is derived from a water valve: a brand uses the valve
    // of its own water type, a flavour the NCARB one.
    int32_t iWater = -1;
    switch (uFunction) {
    case cfgvalve::WATER: return RateOrZero(fCal);
    case cfgvalve::BRAND:
        if (valve.GetWaterType() == cfgvalve::PREMIX) {
            return RateOrZero(fCal);
        }
        if (valve.GetWaterType() < cfgvalve::WATER_COUNT) {
            iWater = vCfgSetting.GetBrandWaterValve(static_cast<uint32_t>(iValve), valve.GetWaterType());
        }
        break;
    case cfgvalve::FLAVOR: iWater = vCfgSetting.FindWaterValve(cfgvalve::NCARB, cfgvalve::FCV); break;
    default: return 0;
    }
    if (!IsModelValve(iWater) || !(valve.GetRatio() > 0)) {
        return 0;
    }
    // The syrup flows at the water's rate divided by the ratio: water at 40 ml/s and a ratio of 5
    // give 8 ml/s.
    return RateOrZero(Valve(iWater).GetCalibration(0) / valve.GetRatio());
}

// A check and a real start pass the same tests, so bCheckOnly tells beforehand whether the valve's
// setup allows the pour. The module list is local and s_pour stays untouched, so Tick neither
// watches nor logs this pour.
bool StartValveTest(int32_t iValve, bool bCheckOnly, bool bLimited, float fAmount)
{
    if (!IsModelValve(iValve) || !ctl::HasCapabilities(0, 0)) {
        return false;
    }
    const cfgvalve& valve = Valve(iValve);
    int32_t iWater = -1;
    uint32_t uPlace = POURMOD_WATER;
    float fRatio = 1.0f;
    bool bVolumetric = false;
    switch (valve.GetFunction()) {
    case cfgvalve::BRAND:
        if (valve.GetSyrup() < 0) {
            return false;
        }
        if (valve.GetWaterType() != cfgvalve::PREMIX) {
            if (valve.GetWaterType() >= cfgvalve::WATER_COUNT) {
                return false;
            }
            iWater = vCfgSetting.GetBrandWaterValve(static_cast<uint32_t>(iValve), valve.GetWaterType());
            if (!IsModelValve(iWater)) {
                return false;
            }
        }
        fRatio = valve.GetRatio();
        bVolumetric = valve.GetTech() == cfgvalve::LVV || valve.GetTech() == cfgvalve::LCV;
        uPlace = POURMOD_BRAND;
        break;
    case cfgvalve::FLAVOR:
        if (valve.GetSyrup() < 0) {
            return false;
        }
        iWater = vCfgSetting.FindWaterValve(cfgvalve::NCARB, cfgvalve::FCV);
        if (!IsModelValve(iWater)) {
            return false;
        }
        fRatio = valve.GetRatio();
        bVolumetric = valve.GetTech() == cfgvalve::LVV;
        uPlace = POURMOD_FIRST_ADDITIVE;
        break;
    case cfgvalve::WATER: break;
    default: return false;
    }
    if (bCheckOnly) {
        return true;
    }
    int32_t aiList[CTL_MODLIST_CNT];
    for (int32_t& i : aiList) {
        i = -1;
    }
    // The order matters for a water valve: iWater is -1 and uPlace is the same place, so the valve
    // itself has to be written second.
    aiList[POURMOD_WATER] = iWater;
    aiList[uPlace] = iValve;
    uint32_t uFlags = (bLimited ? TESTFLAG_LIMITED : 0) | (bVolumetric ? TESTFLAG_VOLUMETRIC : 0);
    ctl::StartDispense(POUR_SLOT, aiList, uFlags, fAmount, fRatio);
    return true;
}

void Tick()
{
    if (s_pour.uState == POUR_IDLE) {
        return;
    }
    wakeset::Busy();
    int32_t iSlot = ctl::GetSlotState(POUR_SLOT);
    switch (s_pour.uState) {
    case POUR_HELD: TickHeld(iSlot); break;
    case POUR_SINGLE: TickSingle(iSlot); break;
    case POUR_FIRST: TickFirst(iSlot); break;
    case POUR_SETTLE: TickSettle(); break;
    default: break;
    }
}

const pourstate& GetState()
{
    return s_pour;
}

} // namespace dispense
