/*
 * Keeps one in-memory picture of the controller: modules, slots, delays, boards and faults. The
 * setters and start functions here never write to the link; they store what is wanted in the
 * shared model and leave a mark, such as a slot's kind, a pending flag or a bit in a send mask.
 * The build functions turn model entries into request payloads and return the length, and
 * ParseBoardInfo goes the other way for a reply. Init has to run before the rest, since it wipes
 * the whole model. A reset forgets what the boards reported but keeps the configuration and marks
 * it for sending again.
 */
#include "dispctllib/ctl.h"

#include <cstring>

#include "dispctllib/comm.h"
#include "dispctllib/wire.h"
#include "runtime/assertfail.h"

namespace ctl {

namespace {

// Init clears this with memset, so it must stay plain data: a member that owns memory or has a
// constructor would be overwritten.
ctlmodel s_model;

// Collects one bit per slot, slot 2 being 0x04, in the same layout as the masks SetCallback
// stores.
void MarkChanged(uint32_t nSlot)
{
    s_model.nChanged = static_cast<uint8_t>(s_model.nChanged | (1u << nSlot));
}

void MarkModule(uint32_t nModule)
{
    // The one must be 64 bits wide before the shift; shifting a plain int by 32 or more is
    // undefined.
    s_model.uModuleSend |= uint64_t(1) << nModule;
}

// Every FCV or VOLWM module on solenoid nSol, and every VOLSM module with
// nSol as either solenoid, lets it go.
void FreeSolenoid(uint8_t nSol)
{
    for (uint32_t nModule = 0; nModule < CTL_NUM_MODULES; ++nModule) {
        ctlmodule& mod = s_model.aModule[nModule];
        bool bUses = false;
        if (mod.nType == MODTYPE::FCV || mod.nType == MODTYPE::VOLWM) {
            bUses = mod.nSolA == nSol;
        } else if (mod.nType == MODTYPE::VOLSM) {
            bUses = mod.nSolA == nSol || mod.nSolB == nSol;
        }
        if (bUses) {
            // Ownership hangs on the type alone, so the old solenoid numbers may stay behind. The
            // mark makes the emptied module go out too, not just the one that took its solenoid.
            mod.nType = MODTYPE::NONE;
            MarkModule(nModule);
        }
    }
}

// A start on a slot the controller shows busy stores nothing.
bool BeginStart(uint32_t nSlot)
{
    // Marked before the busy test, so that a refused start is noticed as well. The refusal shows
    // up as state 5, which GetSlotState hands out once.
    MarkChanged(nSlot);
    s_model.aSlot[nSlot].nLinkLost = 0;
    if (s_model.nStatus & (CTLSTAT_BUSY0 << nSlot)) {
        s_model.aSlot[nSlot].iState = 5;
        return false;
    }
    return true;
}

// Clears what the last run left and gives the slot its kind. Callers fill in the parameters first
// and come here last, and only after BeginStart agreed.
void StoreStart(ctlslot& slot, uint8_t nKind, uint32_t nFlags)
{
    slot.nFlags = nFlags;
    slot.fDispensed = 0;
    slot.nFlowFlag = 0;
    slot.nKind = nKind;
    slot.iState = 2;
}

// Monitors reuse the module list as storage: entry 0 is the module, entry 1 packs the value in the
// low four bits and the gate count above them, the rest are gate bytes. Value 3 with 2 gates gives
// 3 | 2 << 4 = 0x23. Without gate data the entries are zero, but the count is still packed.
// BuildFMMonitorMsg relies on this layout.
void FillMonitor(ctlslot& slot, int32_t nModule, uint8_t nValue, uint32_t nGateDataCnt, const uint8_t* pGateData)
{
    slot.aiModList[0] = nModule;
    slot.aiModList[1] = static_cast<int32_t>((nValue & 15) | (nGateDataCnt << 4));
    for (uint32_t uIdx = 0; uIdx < CTL_GATE_CNT; ++uIdx) {
        slot.aiModList[2 + uIdx] = pGateData && uIdx < nGateDataCnt ? pGateData[uIdx] : 0;
    }
}

bool StoreMonitor(uint8_t nKind, int32_t nModule, uint32_t nSlot, uint32_t nFlags, uint8_t nValue,
                  uint32_t nGateDataCnt, const uint8_t* pGateData)
{
    if (!BeginStart(nSlot)) {
        return false;
    }
    ctlslot& slot = s_model.aSlot[nSlot];
    FillMonitor(slot, nModule, nValue, nGateDataCnt, pGateData);
    StoreStart(slot, nKind, nFlags);
    return true;
}

// The slot number replaces whatever the caller had in the slot bits, and flags above bit 15 are
// cut off.
uint16_t WireFlags(uint8_t nSlot, uint32_t nFlags)
{
    return static_cast<uint16_t>((nFlags & ~CTLFLAG_SLOT_MASK) | (nSlot & CTLFLAG_SLOT_MASK));
}

} // namespace

ctlmodel& Model()
{
    return s_model;
}

// Wipes callbacks along with everything else, so SetCallback has to come afterwards. The state is
// set last because ResetModel does not touch it.
void Init()
{
    memset(&s_model, 0, sizeof(s_model));
    for (uint32_t nModule = 0; nModule < CTL_NUM_MODULES; ++nModule) {
        // By default each module is an FCV on the solenoid of its own number, so no two share one.
        s_model.aModule[nModule].nType = MODTYPE::FCV;
        s_model.aModule[nModule].nSolA = static_cast<uint8_t>(nModule);
    }
    s_model.anDelay[2] = 50;
    s_model.anDelay[4] = 75;
    for (ctlslot& slot : s_model.aSlot) {
        for (int32_t& iMod : slot.aiModList) {
            // -1 marks an unused entry; zero would name module 0.
            iMod = -1;
        }
    }
    comm::ClearResult();
    ResetModel();
    s_model.nState = ST_HELLO;
}

// Modules, delays, slot parameters, callbacks and the link-lost marks survive; board data,
// capabilities, faults and running operations do not. The state machine's state is left to the
// caller.
void ResetModel()
{
    memset(s_model.aBoard, 0, sizeof(s_model.aBoard));
    s_model.nBoardPresent = 0;
    s_model.nBoardConflicted = 0;
    s_model.nCap1 = 0;
    s_model.nCap2 = 0;
    s_model.nFaultCnt = 0;
    memset(s_model.anFault, 0, sizeof(s_model.anFault));
    s_model.nFaultExtra = 255;
    memset(s_model.abModStatus, 0, sizeof(s_model.abModStatus));
    for (uint32_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
        ctlslot& slot = s_model.aSlot[nSlot];
        // A pour the reset drops must reach the callbacks like any other end.
        if (slot.nKind != CTLOP_NONE || slot.nLinkMask || slot.nFlowCheck || slot.nAmountCheck || slot.iState != 0 ||
            slot.fDispensed != 0) {
            // Has to be decided before the fields are cleared, after which a dropped pour looks
            // like an idle slot.
            MarkChanged(nSlot);
        }
        // A stop asked for stays: boards that kept a valve open through the
        // restart still get it.
        slot.nKind = CTLOP_NONE;
        slot.nLinkMask = 0;
        slot.nFlowCheck = 0;
        slot.nAmountCheck = 0;
        slot.iState = 0;
        slot.fDispensed = 0;
    }
    s_model.bResetSeen = false;
    s_model.bProbe = false;
    s_model.bModStatusDue = true;
    // Sets every bit, so modules of type NONE are sent too.
    s_model.uModuleSend = ~uint64_t(0);
    s_model.bDelaysSend = true;
}

// Solenoids are released before the new entry is written; the other way round the module would
// free itself. With the defaults, putting an FCV on solenoid 7 into module 3 turns module 7 to
// NONE and marks both 3 and 7.
void SetModule(uint32_t nModule, const ctlmodule* pModule)
{
    ASSERT(nModule<CTL_NUM_MODULES);
    ASSERT(pModule);
    const ctlmodule& module = *pModule;
    switch (module.nType) {
    case MODTYPE::FCV:
    case MODTYPE::VOLWM:
    case MODTYPE::LCV: FreeSolenoid(module.nSolA); break;
    case MODTYPE::VOLSM:
        FreeSolenoid(module.nSolA);
        FreeSolenoid(module.nSolB);
        break;
    default: break;
    }
    ctlmodule& mod = s_model.aModule[nModule];
    mod.nType = module.nType;
    mod.nSolA = module.nSolA;
    mod.nSolB = module.nSolB;
    memcpy(mod.afCal, module.afCal, sizeof(mod.afCal));
    // A type beyond LCV gets 255, which makes GetStatus return 1 if nothing ranks higher; 1 stays
    // below the limit tested there.
    mod.nStatus = module.nType > MODTYPE::LCV ? 255 : 1;
    MarkModule(nModule);
}

ctlmodule GetModule(uint32_t nModule)
{
    ASSERT(nModule<CTL_NUM_MODULES);
    return s_model.aModule[nModule];
}

void SetDelay(uint32_t nDelayIdx, uint16_t nValue)
{
    ASSERT(nDelayIdx<12);
    s_model.anDelay[nDelayIdx] = nValue;
    s_model.bDelaysSend = true;
}

uint16_t GetDelay(uint32_t nDelayIdx)
{
    ASSERT(nDelayIdx<12);
    return s_model.anDelay[nDelayIdx];
}

// Copies a full list of CTL_MODLIST_CNT entries, so the caller's array must be that long, with -1
// in the unused places. On a busy slot the earlier parameters stay untouched.
void StartDispense(uint32_t nSlot, const int32_t* aiModList, uint32_t nFlags, float fAmount, float fRatio)
{
    ASSERT(nSlot<4);
    ASSERT(aiModList);
    if (!BeginStart(nSlot)) {
        return;
    }
    ctlslot& slot = s_model.aSlot[nSlot];
    memcpy(slot.aiModList, aiModList, sizeof(slot.aiModList));
    slot.fAmount = fAmount;
    slot.fRatio = fRatio;
    StoreStart(slot, CTLOP_DISPENSE, nFlags);
}

void StartCalDispense(uint32_t nSlot, int32_t nModule, uint32_t nFlags, float fA, float fB)
{
    ASSERT(nSlot<4);
    if (!BeginStart(nSlot)) {
        return;
    }
    ctlslot& slot = s_model.aSlot[nSlot];
    slot.aiModList[0] = nModule;
    for (unsigned uIdx = 1; uIdx < CTL_MODLIST_CNT; ++uIdx) {
        slot.aiModList[uIdx] = -1;
    }
    slot.fAmount = fA;
    slot.fB = fB;
    StoreStart(slot, CTLOP_CALDISPENSE, nFlags);
}

// Gives no return value; a start refused because the slot is busy is seen only through
// GetSlotState.
void StartFMMonitor(int32_t nModule, uint32_t nSlot, uint32_t nFlags, uint8_t nValue, uint32_t nGateDataCnt,
                    const uint8_t* pGateData)
{
    ASSERT(nSlot<4);
    ASSERT(nGateDataCnt<=5);
    StoreMonitor(CTLOP_MONITOR, nModule, nSlot, nFlags, nValue, nGateDataCnt, pGateData);
}

// Stores the monitor as armed and links it to the wrap slot: arming slot 2 on slot 0 sets 0x04 in
// slot 0's link mask. A refused start must leave no link, hence the test. StopDispense removes the
// link again.
void ArmFMMonitor(uint32_t nWrapSlot, int32_t nModule, uint32_t nSlot, uint32_t nFlags, uint8_t nValue,
                  uint32_t nGateDataCnt, const uint8_t* pGateData)
{
    ASSERT(nWrapSlot<4);
    ASSERT(nSlot<4);
    ASSERT(nGateDataCnt<=5);
    if (StoreMonitor(CTLOP_ARMED, nModule, nSlot, nFlags, nValue, nGateDataCnt, pGateData)) {
        ctlslot& wrap = s_model.aSlot[nWrapSlot];
        wrap.nLinkMask = static_cast<uint8_t>(wrap.nLinkMask | (1u << nSlot));
    }
}

// Stores all values, zero when anParam is null, but BuildModParamsMsg sends only those whose bit
// is set in nParamValid. Bit 7 must be clear.
void SetSlotParams(uint32_t nSlot, uint8_t nParamValid, const uint32_t* anParam)
{
    ASSERT(nSlot<4);
    ASSERT(!(nParamValid&0x80));
    ctlslot& slot = s_model.aSlot[nSlot];
    slot.nParamValid = nParamValid;
    for (unsigned uIdx = 0; uIdx < CTL_PARAM_CNT; ++uIdx) {
        slot.anParam[uIdx] = anParam ? anParam[uIdx] : 0;
    }
    slot.nParamPending = 1;
}

void StopDispense(uint32_t nSlot)
{
    ASSERT(nSlot<4);
    ctlslot& slot = s_model.aSlot[nSlot];
    slot.nStop = 1;
    if (slot.nKind == CTLOP_ARMED) {
        // With the link bits cleared below, no slot refers to this one any more, so it cannot stay
        // armed.
        slot.nKind = CTLOP_MONITOR;
    }
    for (ctlslot& other : s_model.aSlot) {
        other.nLinkMask = static_cast<uint8_t>(other.nLinkMask & ~(1u << nSlot));
    }
}

// Acts only on a slot that has a kind while the state lies outside ST_POLL up to ST_RESTART;
// otherwise it changes nothing and returns false. The stop it asks for stays set, also through
// ResetModel.
bool DropWaitingStart(uint32_t nSlot)
{
    ASSERT(nSlot<4);
    ctlslot& slot = s_model.aSlot[nSlot];
    bool bLinkDown = s_model.nState < ST_POLL || s_model.nState >= ST_RESTART;
    if (slot.nKind == CTLOP_NONE || !bLinkDown) {
        return false;
    }
    StopDispense(nSlot);
    slot.nKind = CTLOP_NONE;
    slot.nAmountReport = 0;
    slot.nFlowCheck = 0;
    slot.iState = 0;
    MarkChanged(nSlot);
    return true;
}

// Reading changes the slot: a negative state is returned once and then becomes 0, and 5 is
// returned once and then becomes 4. A second reader therefore misses the event. Other states are
// returned unchanged.
int32_t GetSlotState(uint32_t nSlot)
{
    ASSERT(nSlot<4);
    ctlslot& slot = s_model.aSlot[nSlot];
    int32_t iState = slot.iState;
    if (iState < 0) {
        slot.iState = 0;
        MarkChanged(nSlot);
    } else if (iState == 5) {
        slot.iState = 4;
        MarkChanged(nSlot);
    }
    return iState;
}

uint8_t GetSlotFlag(uint32_t nSlot)
{
    ASSERT(nSlot<4);
    return s_model.aSlot[nSlot].nFlowFlag;
}

// Stays true through a reset until the next start on the slot, even a refused one.
bool WasLinkLost(uint32_t nSlot)
{
    ASSERT(nSlot<4);
    return s_model.aSlot[nSlot].nLinkLost != 0;
}

float GetDispensed(uint32_t nSlot)
{
    ASSERT(nSlot<4);
    return s_model.aSlot[nSlot].fDispensed;
}

// The slot's own bit is always added: slot 1 with extra mask 0x04 gives 0x06. A null function
// removes the callback and its context.
void SetCallback(uint32_t nSlot, uint8_t nExtraMask, void* pContext, ctlcallbackfunc pfn)
{
    ASSERT(nSlot<4);
    ctlcallback& cb = s_model.aCallback[nSlot];
    if (!pfn) {
        cb = ctlcallback{0, nullptr, nullptr};
        return;
    }
    cb.nMask = static_cast<uint8_t>(nExtraMask | (1u << nSlot));
    cb.pContext = pContext;
    cb.pfn = pfn;
}

void RequestFaultProbe()
{
    s_model.bProbe = true;
}

// The read is no longer due once it went out, but its reply is not in yet
// while the state machine waits for it (state 21): not done until the block
// holds what the probe found.
bool IsProbeDone()
{
    // A reset clears bProbe but makes the status read due, so a probe cut short by one still
    // counts as not done.
    return !s_model.bProbe && !s_model.bModStatusDue && s_model.nState != ST_MODSTATUS_REPLY;
}

// Joins two bitmaps that lie 32 bytes apart into a value from 0 to 3. Module 10 is bit 2 of byte 1
// for the low bit and of byte 33 for the high one.
uint8_t GetModuleStatus(uint32_t nModule)
{
    ASSERT(nModule<CTL_NUM_MODULES);
    uint8_t nBit = static_cast<uint8_t>(1u << (nModule % 8));
    uint8_t nStatus = 0;
    if (s_model.abModStatus[nModule / 8] & nBit) {
        nStatus |= 1;
    }
    if (s_model.abModStatus[32 + nModule / 8] & nBit) {
        nStatus |= 2;
    }
    return nStatus;
}

bool IsBoardPresent(uint32_t nBoardIdx)
{
    ASSERT(nBoardIdx<16);
    return (s_model.nBoardPresent >> nBoardIdx) & 1;
}

bool IsBoardConflicted(uint32_t nBoardIdx)
{
    ASSERT(nBoardIdx<16);
    return (s_model.nBoardConflicted >> nBoardIdx) & 1;
}

ctlboard GetBoardInfo(uint32_t nBoardIdx)
{
    ASSERT(nBoardIdx<16);
    return s_model.aBoard[nBoardIdx];
}

// Every bit asked for must be there. A zero mask always passes; after a reset any other mask fails
// until capabilities are stored again.
bool HasCapabilities(uint32_t nMask1, uint32_t nMask2)
{
    return (s_model.nCap1 & nMask1) == nMask1 && (s_model.nCap2 & nMask2) == nMask2;
}

// The first match wins, so the order of the tests is the ranking: a wrong board hides a link that
// is down, and that hides module trouble.
uint32_t GetStatus()
{
    uint32_t nStatus = s_model.nStatus;
    if (nStatus & CTLSTAT_WRONG_BOARD) {
        return 5;
    }
    if (nStatus & CTLSTAT_FLAG11) {
        return 4;
    }
    if (s_model.nState < ST_SYSINFO_REPLY || s_model.nState >= ST_RESTART) {
        return 3;
    }
    if (nStatus & CTLSTAT_FLAG10) {
        return 2;
    }
    for (const ctlmodule& mod : s_model.aModule) {
        if (mod.nStatus > 1) {
            return 1;
        }
    }
    return 0;
}

// ---- payloads ----

uint8_t BuildModuleMsg(uint8_t nModule, const ctlmodule& module, uint8_t* pOut)
{
    pOut[0] = static_cast<uint8_t>(module.nType);
    pOut[1] = nModule;
    switch (module.nType) {
    case MODTYPE::FCV:
        pOut[2] = 0x01;
        pOut[3] = module.nSolA;
        return 4;
    case MODTYPE::VOLWM:
        pOut[2] = 0x11;
        pOut[3] = module.nSolA;
        wire::PutF32(pOut + 4, module.afCal[0]);
        return 8;
    case MODTYPE::VOLSM:
        pOut[2] = 0x12;
        pOut[3] = module.nSolA;
        pOut[4] = module.nSolB;
        wire::PutF32(pOut + 5, module.afCal[0]);
        return 9;
    case MODTYPE::LCV:
        pOut[2] = 0x31;
        pOut[3] = module.nSolA;
        wire::PutF32(pOut + 4, module.afCal[0]);
        wire::PutF32(pOut + 8, module.afCal[1]);
        wire::PutF32(pOut + 12, module.afCal[2]);
        return 16;
    default: pOut[2] = 0x00; return 3;
    }
}

uint8_t BuildDelaysMsg(const uint16_t* anDelay, uint8_t* pOut)
{
    for (unsigned uIdx = 0; uIdx < CTL_NUM_DELAYS; ++uIdx) {
        wire::PutU16(pOut + 2 * uIdx, anDelay[uIdx]);
    }
    return 2 * CTL_NUM_DELAYS;
}

// Unused entries go out as 0xFF with their bit clear in byte 7: modules 4 and 9 followed by -1
// give 0x03. Byte 7 is a fixed place, so the list must not grow past seven entries.
uint8_t BuildDispenseMsg(uint8_t nSlot, const ctlslot& slot, bool bFlowWire, uint8_t* pOut)
{
    uint8_t nUsed = 0;
    for (unsigned uIdx = 0; uIdx < CTL_MODLIST_CNT; ++uIdx) {
        pOut[uIdx] = static_cast<uint8_t>(slot.aiModList[uIdx]);
        if (slot.aiModList[uIdx] != -1) {
            nUsed = static_cast<uint8_t>(nUsed | (1u << uIdx));
        }
    }
    pOut[7] = nUsed;
    uint16_t nFlags = WireFlags(nSlot, slot.nFlags);
    if (bFlowWire) {
        nFlags |= CTLWIRE_FLOW_CHECK;
    }
    wire::PutU16(pOut + 8, nFlags);
    pOut[10] = 0;
    pOut[11] = 0;
    wire::PutF32(pOut + 12, slot.fRatio);
    wire::PutF32(pOut + 16, slot.fAmount);
    return 20;
}

uint8_t BuildCalDispenseMsg(uint8_t nSlot, const ctlslot& slot, uint8_t* pOut)
{
    pOut[0] = static_cast<uint8_t>(slot.aiModList[0]);
    // Only one byte is given to the flags here, so those above bit 7 do not go out.
    pOut[1] = static_cast<uint8_t>(WireFlags(nSlot, slot.nFlags));
    wire::PutF32(pOut + 2, slot.fAmount);
    wire::PutF32(pOut + 6, slot.fB);
    return 10;
}

uint8_t BuildFMMonitorMsg(uint8_t nSlot, const ctlslot& slot, uint8_t* pOut)
{
    uint8_t nCount = static_cast<uint8_t>(slot.aiModList[1]);
    uint8_t nGates = static_cast<uint8_t>(nCount >> 4);
    // Keeps the loop below inside the module list, whatever count is packed in entry 1.
    if (nGates > CTL_GATE_CNT) {
        nGates = CTL_GATE_CNT;
    }
    pOut[0] = static_cast<uint8_t>(slot.aiModList[0]);
    wire::PutU16(pOut + 1, WireFlags(nSlot, slot.nFlags));
    pOut[3] = 0;
    pOut[4] = 0;
    pOut[5] = nCount;
    for (unsigned uIdx = 0; uIdx < nGates; ++uIdx) {
        pOut[6 + uIdx] = static_cast<uint8_t>(slot.aiModList[2 + uIdx]);
    }
    return static_cast<uint8_t>(6 + nGates);
}

// Packs the selected values without gaps, so a value's place depends on the bits below its own.
// With nParamValid 0x09, parameter 0 is at offset 4, parameter 3 at offset 8, and the length is
// 12.
uint8_t BuildModParamsMsg(uint8_t nSlot, const ctlslot& slot, uint8_t* pOut)
{
    pOut[0] = nSlot;
    pOut[1] = slot.nParamValid;
    pOut[2] = 0;
    pOut[3] = 0;
    uint8_t nLen = 4;
    for (unsigned uIdx = 0; uIdx < CTL_PARAM_CNT; ++uIdx) {
        if (slot.nParamValid & (1u << uIdx)) {
            wire::PutU32(pOut + nLen, slot.anParam[uIdx]);
            nLen = static_cast<uint8_t>(nLen + 4);
        }
    }
    return nLen;
}

// Reads 13 bytes without checking a length, so the caller must know the reply is that long. Byte 0
// is not stored in the board but returned.
uint8_t ParseBoardInfo(const uint8_t* pReply, ctlboard& board)
{
    board.nMajor = pReply[1];
    board.nMinor = pReply[2];
    board.nBuild = wire::GetU16(pReply + 3);
    board.nSerialLo = wire::GetU32(pReply + 5);
    board.nSerialHi = wire::GetU32(pReply + 9);
    return pReply[0];
}

} // namespace ctl
