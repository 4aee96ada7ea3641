/*
 * Builds XML documents about the dispenser and feeds them, at most one a pass, to the socket
 * transport. The Log calls build their document at once and put it in a ring; Poll refreshes the
 * status and then moves the sending on by one step. Everything works on one shared client state,
 * which building a configuration also changes, because the status later reports the hardware
 * inputs noted there. The transport's connection callbacks only set flags, and Poll and SendStep
 * act on them later. Init installs the hooks through which lower layers log, and Shutdown removes
 * them before it empties the ring.
 */
#include "appsvc/datalog.h"

#include <new>

#include "appsvc/datalogconn.h"
#include "appsvc/dloginfo.h"
#include "appsvc/secureuser.h"
#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "config/cfgvalve.h"
#include "dispense/so.h"
#include "runtime/assertfail.h"
#include "runtime/bitfield.h"
#include "runtime/strutil.h"
#include "runtime/thread.h"
#include "runtime/version.h"

namespace datalog {

const wchar_t* const MODETYPE_NAMES[MODETYPE_COUNT] = {L"normal", L"idle", L"locked", L"special"};
// The configuration looks a role up with the number GetFunction returns, so the order here has to
// follow the valve functions' numbers; TECH_NAMES depends on GetTech in the same way.
const wchar_t* const ROLE_NAMES[ROLE_COUNT] = {L"none", L"water", L"brand", L"additive"};
const wchar_t* const TECH_NAMES[TECH_COUNT] = {L"N/A", L"FCV", L"LVV", L"LCV"};
const wchar_t* const WATERKIND_NAMES[WATERKIND_COUNT] = {L"noncarb", L"carb", L"midcarb", L"premix"};

namespace {

// The target id of the CO2 supply among the sold-out targets.
constexpr int32_t TARGET_CO2 = -1;
// Volumes are reported with this many decimals.
constexpr int VOLUME_DECIMALS = 3;
// Flags of a pour record: clear, the module times come from the pour time.
constexpr uint32_t DISPENSE_FLAG_OWN_TIMES = 1;
// The module roles of the pour record's slots.
const wchar_t* const SLOT_ROLES[DATALOG_MODULE_CNT] = {L"water",    L"brand",    L"additive", L"additive",
                                                       L"additive", L"additive", L"additive"};

enum : uint32_t { SEND_WAITING = 0, SEND_SENDING = 1 };

struct sendslot {
    std::unique_ptr<xpathdoc> pDoc;
    uint32_t uPriority = PRIORITY_CONFIG;
};

struct client {
    sendslot aRing[DATALOG_RING_CNT];
    // The next slot to fill. Equal to uRead means empty, which is why one slot has to stay unused:
    // a completely filled ring would look the same.
    uint32_t uWrite = 0;
    uint32_t uRead = 0;
    // Set when Enqueue had to drop a document. SendStep then gives up the one in hand as well, and
    // the next take from the ring clears the flag.
    bool bOverflow = false;
    // Taken from the ring but not yet accepted by the transport; it stays here across passes and
    // disconnections until DataLogSend returns true or the ring overflows.
    std::unique_ptr<xpathdoc> pCurrent;
    // Kept after it was sent, so that a reconnection can send it again without building it anew.
    std::unique_ptr<xpathdoc> pConfig;
    // Starts true because there is no configuration to send yet.
    bool bConfigSent = true;
    bool bConnected = false;
    uint32_t uSendState = SEND_WAITING;
    std::unique_ptr<xpathdoc> pStatus;
    // Asks for the built status to be sent, while bStatusChanged asks for a new one to be built. A
    // reconnection sets only this one, so an unchanged status goes out again as it is.
    bool bStatusToSend = false;
    bool bStatusChanged = true;
    uint32_t uStatusTick = 0;
    bool bHold = false;
    uint32_t uModeType = MODE_SPECIAL;
    wstr sModeName;
    bool bDiagnostic = false;
    bool bSoftwareLocked = false;
    bool bCO2Configured = false;
    // What the status tick last saw of bCO2Configured. BuildConfig writes that field without
    // marking the status changed, so this copy is what reveals the difference; withInputsReported
    // does the same for withInputs.
    bool bCO2ConfiguredReported = false;
    bool bCO2SoldOut = false;
    bitfield configured;
    bitfield withInputs;
    bitfield withInputsReported;
    bitfield soldOutByInput;
    bitfield automatic;
    bitfield forcedOut;
};

client s_dl;
queuehook s_pfnQueueHook = nullptr;

void LogDispenseHook(const wstr& sType, uint32_t uSize, uint32_t uPourTime, const int32_t* piModule,
                     const uint32_t* puTime, const float* pfVolume, const uint8_t* pbVolumeFromTime, uint32_t uFlags)
{
    LogDispense(sType, uSize, uPourTime, piModule, puTime, pfVolume, pbVolumeFromTime, uFlags);
}

const appsink::dataloghooks HOOKS = {LogConfig, UpdateLanguage, LogDispenseHook};

// An index past the table gives an empty name instead of a read outside it: of the four mode
// types, 3 gives "special" and 4 gives an empty string.
const wchar_t* NameOf(const wchar_t* const* ppNames, uint32_t uCount, uint32_t uIdx)
{
    return uIdx < uCount ? ppNames[uIdx] : L"";
}

// Wraps at the ring size: with 10 slots, 8 goes on to 9 and 9 goes back to 0.
uint32_t Advance(uint32_t uIdx)
{
    return (uIdx + 1) % DATALOG_RING_CNT;
}

bool IsRingEmpty()
{
    return s_dl.uRead == s_dl.uWrite;
}

// Sets the flag (and status changed) when the value differs.
template <typename T> void Compare(T& stored, const T& value)
{
    if (!(stored == value)) {
        stored = value;
        s_dl.bStatusChanged = true;
    }
}

// Marks the status changed only on a real difference, so a tick over steady inputs builds no
// document.
void CompareBit(bitfield& set, uint32_t uIdx, bool bOn)
{
    if (set.IsSet(uIdx) != bOn) {
        set.Set(uIdx, bOn);
        s_dl.bStatusChanged = true;
    }
}

// ---- building the documents ----

// A child element with its text; false when the XML layer fails.
bool AddText(xpathcontext& ctx, const wchar_t* pName, const wstr& sText)
{
    return ctx.AddTextChild(xpathstr(pName), xpathstr(sText));
}

bool AddNumber(xpathcontext& ctx, const wchar_t* pName, uint32_t uValue)
{
    return AddText(ctx, pName, strutil::ULongToWStr(uValue));
}

std::unique_ptr<xpathcontext> AddElement(xpathcontext& ctx, const wchar_t* pName)
{
    return std::unique_ptr<xpathcontext>(ctx.AddChild(xpathstr(pName), xpathstr()));
}

// Selects the document element by its path, such as /dispconf, so pRoot must be the name the
// document was created with. Callers take a null result as a failed build.
std::unique_ptr<xpathcontext> RootOf(xpathdoc& doc, const wchar_t* pRoot)
{
    return std::unique_ptr<xpathcontext>(doc.SelectOne(xpathstr(wstr(L"/") + pRoot)));
}

// The fluid of a configured valve: its brand's or flavour's id, or the
// water kind; empty when there is none to name.
wstr FluidOf(const cfgvalve& valve)
{
    switch (valve.GetFunction()) {
    case cfgvalve::BRAND: return valve.GetSyrup() >= 0 ? vBrandDb.GetId(valve.GetSyrup()) : wstr();
    case cfgvalve::FLAVOR: return valve.GetSyrup() >= 0 ? vFlavorDb.GetId(valve.GetSyrup()) : wstr();
    case cfgvalve::WATER: return wstr(NameOf(WATERKIND_NAMES, WATERKIND_COUNT, valve.GetWaterType()));
    default: return wstr();
    }
}

bool AddConfigModule(xpathcontext& modules, uint32_t uValve)
{
    const cfgvalve& valve = vCfgSetting.GetValve(uValve);
    std::unique_ptr<xpathcontext> pModule = AddElement(modules, L"module");
    if (!pModule || !AddNumber(*pModule, L"index", uValve) ||
        !AddText(*pModule, L"role", wstr(NameOf(ROLE_NAMES, ROLE_COUNT, valve.GetFunction()))) ||
        !AddText(*pModule, L"tech", wstr(NameOf(TECH_NAMES, TECH_COUNT, valve.GetTech())))) {
        return false;
    }
    wstr sFluid = FluidOf(valve);
    return sFluid.IsEmpty() || AddText(*pModule, L"fluid", sFluid);
}

bool AddConfigSoldOut(xpathcontext& soldout, uint32_t uValveCnt)
{
    if (s_dl.bCO2Configured) {
        std::unique_ptr<xpathcontext> pCO2 = AddElement(soldout, L"co2");
        if (!pCO2 || !AddText(*pCO2, L"hardware", wstr(L"true"))) {
            return false;
        }
    }
    for (uint32_t u = 0; u < uValveCnt; ++u) {
        bool bInput = so::IsItemConfigured(static_cast<int32_t>(u));
        if (bInput) {
            // Noted before the function is checked, so the input of a valve without a function is
            // remembered too, although it gets no module element.
            s_dl.withInputs.Set(u);
        }
        if (vCfgSetting.GetValve(u).GetFunction() == cfgvalve::NONE) {
            continue;
        }
        std::unique_ptr<xpathcontext> pModule = AddElement(soldout, L"module");
        // Each listed module can be marked sold out by software; the hardware entry is there only
        // for one with an input.
        if (!pModule || !AddNumber(*pModule, L"index", u) ||
            (bInput && !AddText(*pModule, L"hardware", wstr(L"true"))) ||
            !AddText(*pModule, L"software", wstr(L"true"))) {
            return false;
        }
    }
    return true;
}

// Also refreshes bCO2Configured and withInputs, on which the status depends, so it is more than a
// pure builder. The first element that fails makes it return null, and the partly built document
// is released.
std::unique_ptr<xpathdoc> BuildConfig()
{
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::Create(xpathstr(L"dispconf")));
    std::unique_ptr<xpathcontext> pRoot = RootOf(*pDoc, L"dispconf");
    if (!pRoot) {
        return nullptr;
    }
    std::unique_ptr<xpathcontext> pSoftware = AddElement(*pRoot, L"software");
    std::unique_ptr<xpathcontext> pUi = pSoftware ? AddElement(*pSoftware, L"ui") : nullptr;
    if (!pUi || !AddText(*pUi, L"id", wstr(PROGRAM_SHORT_NAME)) ||
        !AddText(*pUi, L"version",
                 strutil::VersionToWStr(GetVersionMajor(), GetVersionMinor(), GetVersionBuild(), true)) ||
        !AddText(*pUi, L"vermajor", strutil::LongToWStr(static_cast<int32_t>(GetVersionMajor()))) ||
        !AddText(*pUi, L"verminor", strutil::LongToWStr(static_cast<int32_t>(GetVersionMinor()))) ||
        !AddText(*pUi, L"verbuild", strutil::LongToWStr(static_cast<int32_t>(GetVersionBuild())))) {
        return nullptr;
    }
    // pSoftware cannot be null here: without it pUi would be null and the function would have
    // returned above.
    std::unique_ptr<xpathcontext> pPlatform = AddElement(*pSoftware, L"platform");
    if (!pPlatform || !AddText(*pPlatform, L"model", vCfgModel.GetName()) ||
        !pRoot->SetValue(xpathstr(L"lockout/software"), xpathstr(L"true"))) {
        return nullptr;
    }
    uint32_t uValveCnt = vCfgModel.GetValveCount();
    std::unique_ptr<xpathcontext> pModules = AddElement(*pRoot, L"modules");
    if (!pModules) {
        return nullptr;
    }
    for (uint32_t u = 0; u < uValveCnt; ++u) {
        if (vCfgSetting.GetValve(u).GetFunction() != cfgvalve::NONE && !AddConfigModule(*pModules, u)) {
            return nullptr;
        }
    }
    // AddConfigSoldOut only sets bits, so an input that has since been removed would stay noted
    // without this.
    s_dl.withInputs.ClearAll();
    s_dl.bCO2Configured = so::IsItemConfigured(TARGET_CO2);
    std::unique_ptr<xpathcontext> pSoldOut = AddElement(*pRoot, L"soldout");
    if (!pSoldOut || !AddConfigSoldOut(*pSoldOut, uValveCnt)) {
        return nullptr;
    }
    return pDoc;
}

// The automatic bit is asked first because it does not exclude the other. A valve with an input
// that goes from SO_OUT to SO_AUTO keeps its forcedOut bit, yet must report "auto" and not "out".
const wchar_t* SoftwareState(uint32_t uValve)
{
    if (s_dl.automatic.IsSet(uValve)) {
        return L"auto";
    }
    return s_dl.forcedOut.IsSet(uValve) ? L"out" : L"nominal";
}

const wchar_t* HardwareState(bool bOut)
{
    return bOut ? L"out" : L"nominal";
}

bool AddStatusSoldOut(xpathcontext& soldout)
{
    if (s_dl.bCO2Configured) {
        std::unique_ptr<xpathcontext> pCO2 = AddElement(soldout, L"co2");
        if (!pCO2 || !AddText(*pCO2, L"hardware", wstr(HardwareState(s_dl.bCO2SoldOut)))) {
            return false;
        }
    }
    uint32_t uLast;
    // With no module configured the soldout element simply holds no modules; that is a valid
    // status and not a failure.
    if (!s_dl.configured.FindLast(uLast)) {
        return true;
    }
    for (uint32_t u = 0; u <= uLast; ++u) {
        if (!s_dl.configured.IsSet(u)) {
            continue;
        }
        std::unique_ptr<xpathcontext> pModule = AddElement(soldout, L"module");
        if (!pModule || !AddNumber(*pModule, L"index", u) || !AddText(*pModule, L"software", wstr(SoftwareState(u))) ||
            (s_dl.withInputs.IsSet(u) &&
             !AddText(*pModule, L"hardware", wstr(HardwareState(s_dl.soldOutByInput.IsSet(u)))))) {
            return false;
        }
    }
    return true;
}

// Reads nothing but the client state, never the valves or inputs themselves. That is what lets a
// held status still be built, with its sold-out and lockout parts as last computed.
std::unique_ptr<xpathdoc> BuildStatus()
{
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::Create(xpathstr(L"dispstatus")));
    std::unique_ptr<xpathcontext> pRoot = RootOf(*pDoc, L"dispstatus");
    if (!pRoot ||
        !pRoot->SetValue(xpathstr(L"modetype"), xpathstr(NameOf(MODETYPE_NAMES, MODETYPE_COUNT, s_dl.uModeType))) ||
        !pRoot->SetValue(xpathstr(L"modename"), xpathstr(s_dl.sModeName)) ||
        !pRoot->SetValue(xpathstr(L"dlogdiagnostic"), xpathstr(s_dl.bDiagnostic ? L"1" : L"0")) ||
        !pRoot->SetValue(xpathstr(L"lockout/software"), xpathstr(s_dl.bSoftwareLocked ? L"locked" : L"unlocked"))) {
        return nullptr;
    }
    std::unique_ptr<xpathcontext> pSoldOut = AddElement(*pRoot, L"soldout");
    if (!pSoldOut || !AddStatusSoldOut(*pSoldOut)) {
        return nullptr;
    }
    return pDoc;
}

bool AddDispenseModule(xpathcontext& modules, uint32_t uSlot, int32_t iModule, uint32_t uTime, float fVolume,
                       bool bVolumeFromTime, uint32_t uFlags)
{
    std::unique_ptr<xpathcontext> pModule = AddElement(modules, L"module");
    if (!pModule || !AddNumber(*pModule, L"index", static_cast<uint32_t>(iModule)) ||
        !AddText(*pModule, L"role", wstr(SLOT_ROLES[uSlot]))) {
        return false;
    }
    std::unique_ptr<xpathcontext> pTime(pModule->AddChild(xpathstr(L"time"), xpathstr(strutil::ULongToWStr(uTime))));
    // Marks a time that was not measured for the module itself: flags 0 add from="pourtime", flags
    // 1 leave the time element bare. The volume below is marked for each module separately, by its
    // own bVolumeFromTime.
    if (!pTime ||
        (!(uFlags & DISPENSE_FLAG_OWN_TIMES) && !pTime->SetAttribute(xpathstr(L"from"), xpathstr(L"pourtime")))) {
        return false;
    }
    std::unique_ptr<xpathcontext> pVolume(
        pModule->AddChild(xpathstr(L"volume"), xpathstr(strutil::FloatToWStr(VOLUME_DECIMALS, fVolume))));
    return pVolume && (!bVolumeFromTime || pVolume->SetAttribute(xpathstr(L"from"), xpathstr(L"time")));
}

// ---- the status tick ----

void RecomputeModule(uint32_t uValve)
{
    CompareBit(s_dl.soldOutByInput, uValve, so::IsItemSoldOut(static_cast<int32_t>(uValve)));
    bool bInput = s_dl.withInputs.IsSet(uValve);
    switch (vCfgSetting.GetValve(uValve).GetSoldOutManager()) {
    case cfgvalve::SO_AUTO:
        // Automatic handling needs an input to follow. Without one the module falls back to the
        // same state as SO_READY and reports "nominal".
        if (bInput) {
            CompareBit(s_dl.automatic, uValve, true);
            break;
        }
        CompareBit(s_dl.automatic, uValve, false);
        CompareBit(s_dl.forcedOut, uValve, false);
        break;
    case cfgvalve::SO_READY:
        CompareBit(s_dl.automatic, uValve, false);
        CompareBit(s_dl.forcedOut, uValve, false);
        break;
    case cfgvalve::SO_OUT:
        CompareBit(s_dl.forcedOut, uValve, true);
        CompareBit(s_dl.automatic, uValve, false);
        break;
    default: break;
    }
}

void RecomputeStatus()
{
    // Having no current user counts as locked.
    Compare(s_dl.bSoftwareLocked, secureuser::GetCurrentIndex() == SECUREUSER_NONE);
    Compare(s_dl.bCO2ConfiguredReported, s_dl.bCO2Configured);
    Compare(s_dl.bCO2SoldOut, so::IsItemSoldOut(TARGET_CO2));
    uint32_t uValveCnt = vCfgModel.GetValveCount();
    // A module added or removed alone changes the status too.
    for (uint32_t u = 0; u < uValveCnt; ++u) {
        CompareBit(s_dl.configured, u, vCfgSetting.GetValve(u).GetFunction() != cfgvalve::NONE);
    }
    uint32_t uLast;
    // Clears bits left from a larger valve count, from the top down. With 6 valves and bits 9, 7
    // and 5 set, it clears 9, then 7, and stops at 5. AddStatusSoldOut walks up to the last set
    // bit, so leftovers would be reported as modules.
    while (s_dl.configured.FindLast(uLast) && uLast >= uValveCnt) {
        CompareBit(s_dl.configured, uLast, false);
    }
    for (uint32_t u = 0; u < uValveCnt; ++u) {
        CompareBit(s_dl.withInputsReported, u, s_dl.withInputs.IsSet(u));
        // The configured bits must be up to date by now, as they decide which modules are looked
        // at.
        if (s_dl.configured.IsSet(u)) {
            RecomputeModule(u);
        }
    }
}

void StatusTick()
{
    if (ElapsedMs(s_dl.uStatusTick) < DATALOG_STATUS_MS) {
        return;
    }
    // Restarted before the work, so a failed build is tried again after a full interval and not on
    // the next pass.
    s_dl.uStatusTick = NowMs();
    // A hold stops only the recomputing. A change of mode or of the diagnostic flag still leads to
    // a new status below.
    if (!s_dl.bHold) {
        RecomputeStatus();
    }
    if (!s_dl.bStatusChanged) {
        return;
    }
    std::unique_ptr<xpathdoc> pStatus;
    try {
        pStatus = BuildStatus();
    } catch (const std::bad_alloc&) {
        pStatus.reset();
    }
    // On a failed build the previous status stays in place and bStatusChanged stays set, so a
    // later tick tries again.
    if (pStatus) {
        s_dl.pStatus = std::move(pStatus);
        s_dl.bStatusToSend = true;
        s_dl.bStatusChanged = false;
    }
}

// ---- sending ----

// Takes the oldest queued document: a configuration goes to the transport
// at once (true: the pass is over), anything else becomes the current one.
bool TakeNext()
{
    if (IsRingEmpty()) {
        s_dl.pCurrent.reset();
        return false;
    }
    sendslot& slot = s_dl.aRing[s_dl.uRead];
    std::unique_ptr<xpathdoc> pDoc = std::move(slot.pDoc);
    uint32_t uPriority = slot.uPriority;
    // The overflow has been dealt with once a document leaves the ring; left set, it would make
    // SendStep discard the document taken here on the next pass.
    s_dl.bOverflow = false;
    s_dl.uRead = Advance(s_dl.uRead);
    if (uPriority == PRIORITY_CONFIG) {
        // Replaces an older configuration even if that one was never accepted, since just the
        // newest matters.
        s_dl.pConfig = std::move(pDoc);
        // When the transport is still busy this stays false, and SendStep offers the configuration
        // again on later passes.
        s_dl.bConfigSent = s_dl.pConfig && DataLogSend(*s_dl.pConfig);
        return true;
    }
    s_dl.pCurrent = std::move(pDoc);
    return false;
}

// Offers at most one document to the transport a pass. The order is a configuration just taken
// from the ring, then one still unsent, then the document in hand, then the status. Each return
// keeps the lower ranks waiting, so the status goes out only when nothing else is pending.
void SendStep()
{
    // The ring has lost documents while this one was waiting, so it is given up too and the step
    // goes on with the oldest one left.
    if (s_dl.bOverflow) {
        s_dl.pCurrent.reset();
    }
    if (!s_dl.pCurrent && TakeNext()) {
        return;
    }
    // A document already in hand is kept meanwhile, so after a reconnection the service learns the
    // configuration before it gets older events.
    if (s_dl.pConfig && !s_dl.bConfigSent) {
        s_dl.bConfigSent = DataLogSend(*s_dl.pConfig);
        return;
    }
    if (s_dl.pCurrent) {
        if (DataLogSend(*s_dl.pCurrent)) {
            s_dl.pCurrent.reset();
        }
        return;
    }
    // The document itself is kept after sending, ready for the next reconnection.
    if (s_dl.pStatus && s_dl.bStatusToSend && DataLogSend(*s_dl.pStatus)) {
        s_dl.bStatusToSend = false;
    }
}

// Runs a document builder; a failure of the XML layer queues nothing.
template <typename F> void Queue(F fnBuild, uint32_t uPriority)
{
    std::unique_ptr<xpathdoc> pDoc;
    try {
        pDoc = fnBuild();
    } catch (const std::bad_alloc&) {
        return;
    }
    if (pDoc) {
        Enqueue(std::move(pDoc), uPriority);
    }
}

} // namespace

// Marks the status changed but starts its clock now, so the first status is built once
// DATALOG_STATUS_MS, 250 ms, has passed.
void Init()
{
    s_dl.uWrite = 0;
    s_dl.uRead = 0;
    s_dl.bOverflow = false;
    s_dl.bConnected = false;
    s_dl.bStatusToSend = false;
    s_dl.bHold = false;
    s_dl.bDiagnostic = false;
    s_dl.bSoftwareLocked = false;
    s_dl.bCO2Configured = false;
    s_dl.bCO2ConfiguredReported = false;
    s_dl.bCO2SoldOut = false;
    s_dl.bConfigSent = true;
    s_dl.uModeType = MODE_SPECIAL;
    s_dl.sModeName = wstr(L"boot");
    s_dl.bStatusChanged = true;
    s_dl.uStatusTick = NowMs();
    s_dl.uSendState = SEND_WAITING;
    appsink::SetDatalogHooks(&HOOKS);
}

void Shutdown()
{
    // The hooks go first, so that no layer below can queue a document through them while the ring
    // is being emptied.
    appsink::SetDatalogHooks(nullptr);
    s_dl.pCurrent.reset();
    s_dl.pConfig.reset();
    for (sendslot& slot : s_dl.aRing) {
        slot.pDoc.reset();
    }
    s_dl.uRead = s_dl.uWrite;
}

void Poll()
{
    StatusTick();
    switch (s_dl.uSendState) {
    case SEND_WAITING:
        if (s_dl.bConnected) {
            // The service may have missed earlier ones, so the status is due on each new
            // connection even when nothing changed. This pass only switches the state; sending
            // starts with the next.
            s_dl.bStatusToSend = true;
            s_dl.uSendState = SEND_SENDING;
        }
        break;
    case SEND_SENDING:
        if (!s_dl.bConnected) {
            s_dl.uSendState = SEND_WAITING;
            break;
        }
        SendStep();
        break;
    default: ASSERT_TEXT(false, "0");
    }
}

// Takes ownership of the document and always finds room for it, at the cost of an older one when
// the ring is full.
void Enqueue(std::unique_ptr<xpathdoc> pDoc, uint32_t uPriority)
{
    // Called before the document is moved into its slot, so the hook also sees documents that an
    // overflow later drops.
    if (s_pfnQueueHook && pDoc) {
        s_pfnQueueHook(*pDoc, uPriority);
    }
    // With uRead 0 and uWrite 9, nine documents wait and the ring is full. Slot 0 is given up,
    // uRead becomes 1, the new document goes into slot 9 and uWrite wraps to 0.
    if (Advance(s_dl.uWrite) == s_dl.uRead) {
        // Full: the oldest goes, unless it is a configuration followed by
        // something else, which then goes in its place.
        s_dl.bOverflow = true;
        sendslot& oldest = s_dl.aRing[s_dl.uRead];
        sendslot& next = s_dl.aRing[Advance(s_dl.uRead)];
        // With a configuration in slot 0 and an event in slot 1, the event is lost and the
        // configuration takes slot 1. When both are configurations the older one can go, as the
        // newer replaces it anyway.
        if (oldest.uPriority == PRIORITY_CONFIG && next.uPriority != PRIORITY_CONFIG) {
            next.pDoc = std::move(oldest.pDoc);
            next.uPriority = PRIORITY_CONFIG;
        }
        oldest.pDoc.reset();
        s_dl.uRead = Advance(s_dl.uRead);
    }
    sendslot& slot = s_dl.aRing[s_dl.uWrite];
    slot.pDoc = std::move(pDoc);
    slot.uPriority = uPriority;
    s_dl.uWrite = Advance(s_dl.uWrite);
}

void LogEvent(const wstr& sSubsystem, const wstr& sType, const wstr& sDetails)
{
    // Capturing by reference works because Queue runs the builder before it returns; a deferred
    // builder would need its own copies.
    Queue(
        [&]() -> std::unique_ptr<xpathdoc> {
            std::unique_ptr<xpathdoc> pDoc(xpathdoc::Create(xpathstr(L"event")));
            std::unique_ptr<xpathcontext> pRoot = RootOf(*pDoc, L"event");
            if (!pRoot || !AddText(*pRoot, L"subsystem", sSubsystem) || !AddText(*pRoot, L"type", sType) ||
                !AddText(*pRoot, L"details", sDetails)) {
                return nullptr;
            }
            return pDoc;
        },
        PRIORITY_EVENT);
}

// The four arrays run in parallel and are read by slot, so each needs DATALOG_MODULE_CNT entries.
void LogDispense(const wstr& sType, uint32_t uSize, uint32_t uPourTime, const int32_t* piModule, const uint32_t* puTime,
                 const float* pfVolume, const uint8_t* pbVolumeFromTime, uint32_t uFlags)
{
    Queue(
        [&]() -> std::unique_ptr<xpathdoc> {
            std::unique_ptr<xpathdoc> pDoc(xpathdoc::Create(xpathstr(L"dispense")));
            std::unique_ptr<xpathcontext> pRoot = RootOf(*pDoc, L"dispense");
            if (!pRoot || !AddText(*pRoot, L"type", sType) || !AddNumber(*pRoot, L"size", uSize) ||
                !AddNumber(*pRoot, L"pourtime", uPourTime)) {
                return nullptr;
            }
            std::unique_ptr<xpathcontext> pModules = AddElement(*pRoot, L"modules");
            if (!pModules) {
                return nullptr;
            }
            for (uint32_t u = 0; u < DATALOG_MODULE_CNT; ++u) {
                // The slot decides the role and the entry gives the module number: piModule
                // starting 3, 7, -1 reports module 3 as water and module 7 as brand, and skips
                // slot 2.
                if (piModule[u] >= 0 && !AddDispenseModule(*pModules, u, piModule[u], puTime[u], pfVolume[u],
                                                           pbVolumeFromTime[u] != 0, uFlags)) {
                    return nullptr;
                }
            }
            return pDoc;
        },
        PRIORITY_DISPENSE);
}

void LogConfig()
{
    Queue(BuildConfig, PRIORITY_CONFIG);
}

void SetMode(uint32_t uType, const wstr& sName)
{
    if (uType != s_dl.uModeType || !(sName == s_dl.sModeName)) {
        s_dl.uModeType = uType;
        s_dl.sModeName = sName;
        s_dl.bStatusChanged = true;
    }
}

void SetDiagnostic(bool bOn)
{
    Compare(s_dl.bDiagnostic, bOn);
}

void HoldStatus(bool bHold)
{
    s_dl.bHold = bHold;
}

bool IsConnected()
{
    return s_dl.bConnected;
}

void OnConnect()
{
    s_dl.bConnected = true;
}

// Marking the configuration unsent makes SendStep repeat it after the next connection. The ring
// and the document in hand are left alone, so they wait for the service to come back.
void OnDisconnect()
{
    s_dl.bConnected = false;
    s_dl.bConfigSent = false;
}

void SetQueueHook(queuehook pfnHook)
{
    s_pfnQueueHook = pfnHook;
}

} // namespace datalog
