/*
 * Runs the dialogue with the controller boards one request at a time: each call of StateSM takes
 * the reply to the last request, updates the shared model and may send the next. Start-up greets
 * and opens the controller, waits until it reports ready and reads its capabilities and boards.
 * After that a status request alternates with Idle, which picks the most urgent pending work from
 * the model's flags. Work flags are taken down when a request goes out and put back when its reply
 * is missing or unusable, or are cleared once the reply confirms it. A failed exchange in the
 * running cycle leads to recovery that keeps the model; when that fails too, a full restart drops
 * it.
 */
#include "dispctllib/statesm.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dispctllib/comm.h"
#include "dispctllib/ctl.h"
#include "dispctllib/wire.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "runtime/thread.h"
#include "services/wakeset.h"

namespace ctl {

namespace {

// Spacing of status requests while nothing else is to be sent, counted from one request to the
// next because SendStatus stamps uPollMs when it sends.
constexpr uint32_t CTL_POLL_MS = 100;
constexpr uint32_t CTL_OPEN_WAIT_MS = 100;
constexpr uint32_t CTL_FLOW_CHECK_MS = 1000;
constexpr uint32_t CTL_RECOVER_MS = 1000;

ctlmodel& M()
{
    return Model();
}

// Meaningful only once comm is idle again, which StateSM checks before it dispatches to a reply
// state.
bool Failed()
{
    return comm::GetResult().nCode == comm::RESULT_FAILED;
}

uint8_t ReplyLen()
{
    return comm::GetResult().nLen;
}

const uint8_t* Reply()
{
    return comm::GetResult().abData;
}

void Send(uint8_t nType, uint8_t nLen = 0, const uint8_t* pPayload = nullptr)
{
    comm::SendMsg(nType, nLen, pPayload);
}

void SendSlot(uint8_t nType, uint8_t nSlot)
{
    Send(nType, 1, &nSlot);
}

void SendStatus(uint16_t nNext)
{
    Send(CTLMSG_STATUS);
    M().uPollMs = NowMs();
    M().nState = nNext;
}

// Only collects a bit per slot; the listeners hear of it when Callbacks runs at the end of the
// next full status reply.
void MarkChanged(uint8_t nSlot)
{
    M().nChanged = static_cast<uint8_t>(M().nChanged | (1u << nSlot));
}

// Answers from the last status word received, not from what the model believes. For slot 2 the bit
// is 0x10 << 2 = 0x40.
bool SlotBusy(uint8_t nSlot)
{
    return (M().nStatus & (CTLSTAT_BUSY0 << nSlot)) != 0;
}

// The model runs something on the slot: a start to send or in flight, a
// pour running or being stopped.
bool OwnsSlot(const ctlslot& slot)
{
    // States 2 (start sent), 3 (stopping), 4 (accepted) and 5 count as owned; 0, 1 (finished) and
    // the negative refusal states do not, unless a new operation is waiting in nKind.
    return slot.nKind != CTLOP_NONE || slot.iState >= 2;
}

// The link came back after a full restart: what the model ran is dropped
// with the reset that follows, and the slot says why.
void DropWithLostLink()
{
    // The marks must be set before the reset, because OwnsSlot judges by the kind and state of the
    // operations about to be dropped.
    for (ctlslot& slot : M().aSlot) {
        if (OwnsSlot(slot)) {
            slot.nLinkLost = 1;
        }
    }
    ResetModel();
}

// Called when the operation on nSlot has ended, was refused or vanished before its start: the
// slots tied to it by nLinkMask are asked to stop, and Idle sends the actual STOP messages later.
void StopLinked(uint8_t nSlot)
{
    uint8_t nMask = M().aSlot[nSlot].nLinkMask;
    for (uint8_t nLinked = 0; nLinked < CTL_NUM_SLOTS; ++nLinked) {
        if (!(nMask & (1u << nLinked))) {
            continue;
        }
        ctlslot& linked = M().aSlot[nLinked];
        // StartOp does not start an armed slot on its own, and Idle holds back a stop while nKind
        // is set. Left armed without its pour, the slot would get neither; as a plain monitor it
        // can start and then be stopped.
        if (linked.nKind == CTLOP_ARMED) {
            linked.nKind = CTLOP_MONITOR;
        }
        // The link is removed from every slot, this one included, so a later operation cannot stop
        // the monitor a second time. The loop is unaffected because it walks the copy in nMask.
        for (ctlslot& other : M().aSlot) {
            other.nLinkMask = static_cast<uint8_t>(other.nLinkMask & ~(1u << nLinked));
        }
        linked.nStop = 1;
    }
}

// Finds the slots that ended by comparing the new status word with the stored one, so nStatus may
// be replaced only after the loop.
void ApplyStatus(uint32_t nNew)
{
    uint32_t nOld = M().nStatus;
    // Only remembered here. Idle acts on it by resetting the model, while start-up, where a
    // controller that is not ready is normal, clears it once the ready bit appears.
    if (!(nNew & CTLSTAT_READY)) {
        M().bResetSeen = true;
    }
    for (uint8_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
        uint32_t nBusy = CTLSTAT_BUSY0 << nSlot;
        if (nNew & nBusy) {
            continue;
        }
        ctlslot& slot = M().aSlot[nSlot];
        // A slot that is not busy has finished if it was busy before, if it was being stopped, or
        // if its start was accepted and the boards take starts again. The last case catches an
        // operation so short that no status word showed it busy.
        bool bFinished = (nOld & nBusy) || slot.iState == 3 || (slot.iState == 4 && (nNew & CTLSTAT_START_OK));
        if (bFinished) {
            slot.iState = 1;
            MarkChanged(nSlot);
            slot.nFlowCheck = 0;
            slot.nAmountReport = 0;
            // Makes Idle fetch the final amount. The slot stays in state 1 until that amount has
            // arrived and then goes to 0.
            slot.nAmountCheck = 1;
            StopLinked(nSlot);
        }
    }
    if (nNew & CTLSTAT_MODSTATUS) {
        M().bModStatusDue = true;
    }
    M().nStatus = nNew;
}

// Sets the flag when the amount grew by less than the threshold since the previous check. With a
// threshold of 0.005, going from 2.000 to 2.003 sets it and going to 2.050 clears it. Listeners
// are told only when the flag changes.
void FlowCheck(uint8_t nSlot, float fAmount)
{
    ctlslot& slot = M().aSlot[nSlot];
    uint8_t nFlag = (fAmount - slot.fLastFlow) < slot.fFlowThreshold ? 1 : 0;
    if (nFlag != slot.nFlowFlag) {
        slot.nFlowFlag = nFlag;
        MarkChanged(nSlot);
    }
    slot.fLastFlow = fAmount;
    slot.uFlowCheckMs = NowMs();
}

bool FlowCheckDue(uint8_t nSlot)
{
    const ctlslot& slot = M().aSlot[nSlot];
    return slot.nFlowCheck && ElapsedMs(slot.uFlowCheckMs) >= CTL_FLOW_CHECK_MS;
}

void Callbacks()
{
    // The bits are copied and cleared before the calls, so a change marked from inside a callback
    // is kept for the next round instead of being wiped.
    uint8_t nBits = M().nChanged;
    M().nChanged = 0;
    for (const ctlcallback& cb : M().aCallback) {
        if (cb.pfn && (cb.nMask & nBits)) {
            cb.pfn(cb.pContext, static_cast<uint8_t>(nBits & cb.nMask));
        }
    }
}

// The flow check only runs with a usable threshold: a zero ratio or
// calibration gives an infinite one, which would fail every pour.
bool SetUpFlowCheck(uint8_t nSlot)
{
    ctlslot& slot = M().aSlot[nSlot];
    // Switched off first, so that each early return below leaves the check off even if an earlier
    // pour on this slot had used it.
    slot.nFlowCheck = 0;
    if (!(slot.nFlags & CTLFLAG_FLOW_CHECK)) {
        return false;
    }
    int32_t iModule = slot.aiModList[0];
    if (iModule < 0 || iModule >= static_cast<int32_t>(CTL_NUM_MODULES) ||
        M().aModule[iModule].nType != MODTYPE::VOLWM) {
        return false;
    }
    // The threshold is 1.5 divided by the first calibration value of the first module. A
    // calibration of 300 gives 0.005; with ratio scaling and a ratio of 5 it becomes 0.005 * 6 / 5
    // = 0.006.
    float fThreshold = 1.5f / M().aModule[iModule].afCal[0];
    if (slot.nFlags & CTLFLAG_RATIO_SCALE) {
        fThreshold *= (slot.fRatio + 1.0f) / slot.fRatio;
    }
    // Also turns away NaN, zero and negative thresholds, the last of which a negative calibration
    // would give.
    if (!std::isfinite(fThreshold) || !(fThreshold > 0.0f)) {
        LogPrintF(stdout, LOG_INFO, "Flow check off for dispense %u\r\n", nSlot);
        return false;
    }
    slot.nFlowCheck = 1;
    slot.fFlowThreshold = fThreshold;
    return true;
}

// Starts the monitor tied to a pour ahead of the pour itself. nMonSlot holds the monitor and nIdx
// the pour's slot, so that after the reply and a fresh status the machine can return to the pour.
// The kind stays CTLOP_ARMED until the boards answer, which lets a busy answer lead to another
// try.
void StartArmed(uint8_t nLinked, uint8_t nWrap)
{
    ctlslot& mon = M().aSlot[nLinked];
    mon.nAmountReport = (mon.nFlags & CTLFLAG_AMOUNT_REPORT) ? 1 : 0;
    mon.iState = 2;
    MarkChanged(nLinked);
    M().nMonSlot = nLinked;
    M().nIdx = nWrap;
    LogPrintF(stdout, LOG_INFO, "Starting FM monitor %u\r\n", nLinked);
    uint8_t ab[COMM_MAX_PAYLOAD];
    Send(CTLMSG_FMMONITOR, BuildFMMonitorMsg(nLinked, mon, ab), ab);
    M().nState = ST_ARMED_REPLY;
}

// True when a start request went out.
bool StartOp(uint8_t nSlot)
{
    ctlslot& slot = M().aSlot[nSlot];
    // A pour first brings up the armed monitors it is linked to, one per call. True is then
    // returned although the pour itself has not gone out; its kind is untouched, and StartOp is
    // called for it again after the monitor's reply.
    if (slot.nKind == CTLOP_DISPENSE || slot.nKind == CTLOP_CALDISPENSE) {
        for (uint8_t nLinked = 0; nLinked < CTL_NUM_SLOTS; ++nLinked) {
            if (!(slot.nLinkMask & (1u << nLinked))) {
                continue;
            }
            if (M().aSlot[nLinked].nKind == CTLOP_ARMED) {
                StartArmed(nLinked, nSlot);
                return true;
            }
            // A linked slot with some other operation waiting is no longer this pour's monitor.
            // Without dropping the link, the end of the pour would stop that unrelated operation.
            if (M().aSlot[nLinked].nKind != CTLOP_NONE) {
                slot.nLinkMask = static_cast<uint8_t>(slot.nLinkMask & ~(1u << nLinked));
            }
        }
    }
    uint8_t ab[COMM_MAX_PAYLOAD];
    switch (slot.nKind) {
    case CTLOP_DISPENSE: {
        slot.nAmountReport = (slot.nFlags & CTLFLAG_AMOUNT_REPORT) ? 1 : 0;
        // SetUpFlowCheck stands first because it must run for its effect on the slot: the local
        // check works even when the boards lack the capability, and only the wire flag depends on
        // it.
        bool bFlowWire = SetUpFlowCheck(nSlot) && (M().nCap1 & CTLCAP1_FLOW_CHECK);
        slot.iState = 2;
        MarkChanged(nSlot);
        LogPrintF(stdout, LOG_INFO, "Starting dispense %u\r\n", nSlot);
        Send(CTLMSG_DISPENSE, BuildDispenseMsg(nSlot, slot, bFlowWire, ab), ab);
        break;
    }
    case CTLOP_CALDISPENSE:
        slot.iState = 2;
        MarkChanged(nSlot);
        LogPrintF(stdout, LOG_INFO, "Starting calibration dispense %u\r\n", nSlot);
        Send(CTLMSG_CALDISPENSE, BuildCalDispenseMsg(nSlot, slot, ab), ab);
        break;
    case CTLOP_MONITOR:
        slot.nAmountReport = (slot.nFlags & CTLFLAG_AMOUNT_REPORT) ? 1 : 0;
        slot.iState = 2;
        MarkChanged(nSlot);
        LogPrintF(stdout, LOG_INFO, "Starting FM monitor %u\r\n", nSlot);
        Send(CTLMSG_FMMONITOR, BuildFMMonitorMsg(nSlot, slot, ab), ab);
        break;
    // Reached by an empty slot and by an armed monitor, which waits for the pour linked to it.
    default: return false;
    }
    // nKind is deliberately still set here. StartReply clears it when the boards accept or refuse,
    // so a start whose reply is lost remains pending.
    M().nIdx = nSlot;
    M().nState = ST_START_REPLY;
    return true;
}

void StartReply(bool bArmed)
{
    // For an armed monitor nIdx belongs to the waiting pour, so the slot being answered comes from
    // nMonSlot.
    uint8_t nSlot = bArmed ? M().nMonSlot : M().nIdx;
    ctlslot& slot = M().aSlot[nSlot];
    if (Failed()) {
        slot.nAmountReport = 0;
        slot.nFlowCheck = 0;
        // The operation keeps its kind and is sent again once the link has resumed. The two report
        // switches are set up afresh by that new try.
        M().nState = ST_RESUME;
        return;
    }
    if (ReplyLen() > 0) {
        LogPrintF(stdout, LOG_INFO, "Response %u\r\n", Reply()[0]);
    }
    // An empty reply is treated like code 1, not now: the kind stays set and the start is repeated
    // later.
    int iCode = ReplyLen() > 0 ? Reply()[0] : 1;
    if (iCode == 0) {
        if (slot.nFlowCheck) {
            // The first check measures from zero and a full period after acceptance, so the time
            // spent waiting for the reply does not count as missing flow.
            slot.fLastFlow = 0;
            slot.uFlowCheckMs = NowMs();
        }
        slot.nKind = CTLOP_NONE;
        slot.iState = 4;
        MarkChanged(nSlot);
    } else if (iCode == 1) {
        slot.nAmountReport = 0;
        slot.nFlowCheck = 0;
    } else {
        // Other codes are final refusals. Code 5 gives state 5, 4 gives -2, 6 gives -3, and the
        // rest, for example 7, give -1.
        slot.iState = iCode == 5 ? 5 : iCode == 4 ? -2 : iCode == 6 ? -3 : -1;
        slot.nAmountReport = 0;
        slot.nFlowCheck = 0;
        slot.nKind = CTLOP_NONE;
        MarkChanged(nSlot);
        // A refused monitor is only unlinked, so its pour still starts without it. A refused pour
        // takes its linked monitors down with it.
        if (bArmed) {
            ctlslot& wrap = M().aSlot[M().nIdx];
            wrap.nLinkMask = static_cast<uint8_t>(wrap.nLinkMask & ~(1u << nSlot));
        } else {
            StopLinked(nSlot);
        }
    }
    if (bArmed) {
        // The start-allowed bit has to be read anew after the monitor's start before the pour may
        // follow.
        SendStatus(ST_ARMED_STATUS_REPLY);
    } else {
        M().nState = ST_POLL;
    }
}

// Sends AMOUNT for the first slot from nFrom on whose flow check is due.
bool SendFlowAmount(uint8_t nFrom)
{
    // Takes up the search behind the slot just answered, so several due slots are asked in turn.
    // When none is left the state is not touched and the caller's choice stands.
    for (uint8_t nSlot = nFrom; nSlot < CTL_NUM_SLOTS; ++nSlot) {
        if (FlowCheckDue(nSlot)) {
            M().nIdx = nSlot;
            SendSlot(CTLMSG_AMOUNT, nSlot);
            M().nState = ST_FLOW_AMOUNT_REPLY;
            return true;
        }
    }
    return false;
}

void StatusReply()
{
    if (Failed()) {
        M().nState = ST_RESUME;
        return;
    }
    if (ReplyLen() < 4) {
        M().nState = ST_POLL;
        return;
    }
    uint32_t nWord = wire::GetU32(Reply());
    // Must come before the amounts are read: a slot that ends with this word loses its
    // nAmountReport and takes its last amount from the separate AMOUNT request instead.
    ApplyStatus(nWord);
    uint8_t nInReply = 0;
    unsigned uOff = 4;
    for (uint8_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
        // Amounts are packed without gaps, in slot order, for the slots whose bit is set. With
        // bits 20 and 22 set, slot 0 is at offset 4, slot 2 at offset 8, and the reply needs 12
        // bytes. An amount that would run past the end is skipped.
        if (!(nWord & (CTLSTAT_AMOUNT0 << nSlot)) || uOff + 4 > ReplyLen()) {
            continue;
        }
        float fAmount = wire::GetF32(Reply() + uOff);
        uOff += 4;
        nInReply = static_cast<uint8_t>(nInReply | (1u << nSlot));
        ctlslot& slot = M().aSlot[nSlot];
        if (slot.nAmountReport) {
            slot.fDispensed = fAmount;
            MarkChanged(nSlot);
        }
        if (FlowCheckDue(nSlot)) {
            FlowCheck(nSlot, fAmount);
        }
    }
    M().nState = ST_IDLE;
    // Slots whose amount did not come with the status are asked singly. One request starts here,
    // and its reply handler goes on with the later slots.
    for (uint8_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
        if (!(nInReply & (1u << nSlot)) && FlowCheckDue(nSlot)) {
            M().nIdx = nSlot;
            SendSlot(CTLMSG_AMOUNT, nSlot);
            M().nState = ST_FLOW_AMOUNT_REPLY;
            break;
        }
    }
    Callbacks();
}

// Sends at most one request per pass and returns, so the order of the blocks is the priority:
// stops come before reports and configuration, and starts come last. Work further down waits for a
// later pass.
void Idle()
{
    ctlmodel& m = M();
    if (m.bResetSeen) {
        m.bResetSeen = false;
        LogPrintF(stdout, LOG_INFO, "System was reset\r");
        ResetModel();
        // The HELLO reply is read in ST_READY_REPLY as a status word, so one shorter than four
        // bytes leads to a restart.
        Send(CTLMSG_HELLO);
        m.nState = ST_READY_REPLY;
        return;
    }
    for (uint8_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
        ctlslot& slot = m.aSlot[nSlot];
        // A slot the boards run that the model does not (a pour the model
        // lost with the link) is stopped too.
        bool bStray = SlotBusy(nSlot) && !OwnsSlot(slot);
        // While a start is still pending the slot is passed over, even with a stop set; the stop
        // follows once the answer to the start has cleared nKind.
        if ((!slot.nStop && !bStray) || slot.nKind != CTLOP_NONE) {
            continue;
        }
        if (SlotBusy(nSlot)) {
            slot.iState = 3;
            MarkChanged(nSlot);
            LogPrintF(stdout, LOG_INFO, "Stopping dispense %u\r\n", nSlot);
            m.nIdx = nSlot;
            SendSlot(CTLMSG_STOP, nSlot);
            m.nState = ST_STOP_REPLY;
            return;
        }
        // The boards are not running the slot, so there is nothing to stop and the request is
        // done.
        slot.nStop = 0;
    }
    if (m.bModStatusDue) {
        m.bModStatusDue = false;
        Send(CTLMSG_MODSTATUS);
        m.nState = ST_MODSTATUS_REPLY;
        return;
    }
    for (uint8_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
        if (m.aSlot[nSlot].nAmountCheck) {
            LogPrintF(stdout, LOG_INFO, "Checking amount for %u\r\n", nSlot);
            m.aSlot[nSlot].nAmountCheck = 0;
            m.nIdx = nSlot;
            SendSlot(CTLMSG_AMOUNT, nSlot);
            m.nState = ST_AMOUNT_REPLY;
            return;
        }
    }
    uint8_t ab[COMM_MAX_PAYLOAD];
    if ((m.nStatus & CTLSTAT_MODULES_OK) && m.uModuleSend) {
        uint8_t nModule = 0;
        // Ends because uModuleSend is not zero. The lowest set bit goes first: 0x28 sends module
        // 3, and module 5 on a later pass.
        while (!((m.uModuleSend >> nModule) & 1)) {
            ++nModule;
        }
        LogPrintF(stdout, LOG_INFO, "Sending module %u\r\n", nModule);
        // Cleared before sending, so a bit set again while the exchange runs is not lost when the
        // reply arrives. The one is 64 bits wide because module numbers reach 63.
        m.uModuleSend &= ~(uint64_t(1) << nModule);
        m.nIdx = nModule;
        Send(CTLMSG_MODULE, BuildModuleMsg(nModule, m.aModule[nModule], ab), ab);
        m.nState = ST_MODULE_REPLY;
        return;
    }
    if ((m.nStatus & CTLSTAT_DELAYS_OK) && m.bDelaysSend) {
        LogPrintF(stdout, LOG_INFO, "Sending delays\r");
        m.bDelaysSend = false;
        Send(CTLMSG_DELAYS, BuildDelaysMsg(m.anDelay, ab), ab);
        m.nState = ST_DELAYS_REPLY;
        return;
    }
    // A probe waits until no slot is busy. bProbe stays set until the controller reports the probe
    // finished, so a failed exchange leads to another attempt.
    if (!(m.nStatus & CTLSTAT_BUSY_MASK) && m.bProbe) {
        LogPrintF(stdout, LOG_INFO, "Probing faults\r");
        Send(CTLMSG_PROBEFAULTS);
        m.nState = ST_PROBE_REPLY;
        return;
    }
    if (m.nStatus & CTLSTAT_START_OK) {
        for (uint8_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
            ctlslot& slot = m.aSlot[nSlot];
            // Waiting parameters of all slots go out before the first start is tried, so an
            // operation does not start ahead of parameters already set for it.
            if (slot.nParamPending) {
                slot.nParamPending = 0;
                LogPrintF(stdout, LOG_INFO, "Sending mod params for dispense %u\r\n", nSlot);
                m.nIdx = nSlot;
                Send(CTLMSG_MODPARAMS, BuildModParamsMsg(nSlot, slot, ab), ab);
                m.nState = ST_PARAMS_REPLY;
                return;
            }
        }
        for (uint8_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
            if (StartOp(nSlot)) {
                return;
            }
        }
    }
    if (ElapsedMs(m.uPollMs) >= CTL_POLL_MS) {
        SendStatus(ST_STATUS_REPLY);
    }
}

void SysInfoReply()
{
    ctlmodel& m = M();
    uint8_t nLen = ReplyLen();
    const uint8_t* p = Reply();
    // Each field is taken only if the reply is long enough, otherwise the model keeps its old
    // value. Bytes 0-3 and 4-7 are the capability words, byte 8 is nFaultExtra and the fault list
    // starts at byte 9, so a 12-byte reply carries three faults.
    if (nLen > 3) {
        m.nCap1 = wire::GetU32(p);
    }
    if (nLen > 7) {
        m.nCap2 = wire::GetU32(p + 4);
    }
    if (nLen > 8) {
        m.nFaultExtra = p[8];
    }
    m.nFaultCnt = 0;
    memset(m.anFault, 0, sizeof(m.anFault));
    for (unsigned uIdx = 9; uIdx < nLen && m.nFaultCnt < CTL_FAULT_CNT; ++uIdx) {
        m.anFault[m.nFaultCnt++] = p[uIdx];
    }
    LogPrintF(stdout, LOG_INFO, "System %08X", m.nCap2);
    LogPrintF(stdout, LOG_INFO, "%08X ", m.nCap1);
    for (unsigned uIdx = 9; uIdx < nLen; ++uIdx) {
        LogPrintF(stdout, LOG_INFO, "%02X", p[uIdx]);
    }
    LogPrintF(stdout, LOG_INFO, "\r\n");
    m.nIdx = 0;
    SendSlot(CTLMSG_BOARDINFO, 0);
    m.nState = ST_BOARDINFO_REPLY;
}

void BoardInfoReply()
{
    ctlmodel& m = M();
    uint8_t nBoard = m.nIdx;
    // A shorter reply leaves this board's entry and bits as they were, and the walk goes on to the
    // next board.
    if (ReplyLen() >= 13) {
        ctlboard& board = m.aBoard[nBoard];
        uint8_t nFlags = ParseBoardInfo(Reply(), board);
        uint16_t nBit = static_cast<uint16_t>(1u << nBoard);
        m.nBoardPresent = static_cast<uint16_t>((nFlags & 1) ? (m.nBoardPresent | nBit) : (m.nBoardPresent & ~nBit));
        m.nBoardConflicted =
            static_cast<uint16_t>((nFlags & 2) ? (m.nBoardConflicted | nBit) : (m.nBoardConflicted & ~nBit));
        if (nFlags & 1) {
            LogPrintF(stdout, LOG_INFO, "Board %u: v%u.%02u.%03u %08X%08X%s\r\n", nBoard, board.nMajor, board.nMinor,
                      board.nBuild, board.nSerialHi, board.nSerialLo, (nFlags & 2) ? " Conflicted!" : "");
        }
    }
    ++m.nIdx;
    // nIdx counts from 0 to 15; when it reaches 16 the normal cycle begins. Until then the state
    // stays ST_BOARDINFO_REPLY for the next answer.
    if (m.nIdx >= CTL_NUM_BOARDS) {
        LogPrintF(stdout, LOG_INFO, "Information read\r");
        m.nState = ST_POLL;
        return;
    }
    SendSlot(CTLMSG_BOARDINFO, m.nIdx);
}

// Milliseconds until uPeriodMs has passed since uSinceMs; 0 when it has.
uint32_t RemainingMs(uint32_t uSinceMs, uint32_t uPeriodMs)
{
    // With 30 of 100 ms gone this gives 70. The comparison comes first because the subtraction is
    // unsigned and would wrap once the period is over.
    uint32_t uElapsed = ElapsedMs(uSinceMs);
    return uElapsed < uPeriodMs ? uPeriodMs - uElapsed : 0;
}

// The waiting states sleep until their timer; every other state steps on
// at the next pass.
void ReportDue()
{
    ctlmodel& m = M();
    switch (m.nState) {
    case ST_OPEN_REPLY: wakeset::DueIn(RemainingMs(m.uStartMs, CTL_OPEN_WAIT_MS)); break;
    case ST_READY_WAIT: wakeset::DueIn(RemainingMs(m.uStartMs, CTL_POLL_MS)); break;
    case ST_RESTART_WAIT:
    case ST_RESUME_WAIT: wakeset::DueIn(RemainingMs(m.uStartMs, CTL_RECOVER_MS)); break;
    case ST_IDLE:
    case ST_PROBE_WAIT:
        wakeset::DueIn(RemainingMs(m.uPollMs, CTL_POLL_MS));
        for (const ctlslot& slot : m.aSlot) {
            if (slot.nFlowCheck)
                wakeset::DueIn(RemainingMs(slot.uFlowCheckMs, CTL_FLOW_CHECK_MS));
        }
        break;
    default: wakeset::Step(); break;
    }
}

} // namespace

void StateSM()
{
    // An exchange is still under way. The state names the reply being waited for, so nothing may
    // be read or sent until comm has finished.
    if (!comm::IsIdle()) {
        return;
    }
    ctlmodel& m = M();
    switch (m.nState) {
    case ST_HELLO:
        comm::ClearResult();
        Send(CTLMSG_HELLO);
        m.nState = ST_HELLO_REPLY;
        break;
    case ST_HELLO_REPLY:
        if (Failed()) {
            m.nState = ST_HELLO;
            break;
        }
        LogPrintF(stdout, LOG_INFO, "Success!\r");
        Send(CTLMSG_OPEN);
        m.uStartMs = NowMs();
        m.nState = ST_OPEN_REPLY;
        break;
    case ST_OPEN_REPLY:
        // The result of OPEN is looked at only after the full wait, even if it arrived sooner.
        if (ElapsedMs(m.uStartMs) < CTL_OPEN_WAIT_MS) {
            break;
        }
        if (Failed()) {
            m.nState = ST_RESTART;
            break;
        }
        SendStatus(ST_READY_REPLY);
        break;
    case ST_READY_REPLY: {
        if (Failed() || ReplyLen() < 4) {
            m.nState = ST_RESTART;
            break;
        }
        uint32_t nWord = wire::GetU32(Reply());
        ApplyStatus(nWord);
        if (nWord & CTLSTAT_READY) {
            // Status words without the ready bit seen during start-up have set this mark. Left
            // set, Idle would take it for a fresh reset and start over.
            m.bResetSeen = false;
            LogPrintF(stdout, LOG_INFO, "System ready\r");
            Send(CTLMSG_SYSINFO);
            m.nState = ST_SYSINFO_REPLY;
            break;
        }
        // Only logged; the ready wait goes on, and the bit stays in nStatus for others to read.
        if (nWord & CTLSTAT_WRONG_BOARD) {
            LogPrintF(stdout, LOG_INFO, "Wrong board\r");
        }
        m.uStartMs = NowMs();
        m.nState = ST_READY_WAIT;
        break;
    }
    case ST_READY_WAIT:
        if (ElapsedMs(m.uStartMs) >= CTL_POLL_MS) {
            SendStatus(ST_READY_REPLY);
        }
        break;
    case ST_SYSINFO_REPLY:
        if (Failed()) {
            m.nState = ST_RESTART;
            break;
        }
        SysInfoReply();
        break;
    case ST_BOARDINFO_REPLY:
        if (Failed()) {
            m.nState = ST_RESTART;
            break;
        }
        BoardInfoReply();
        break;
    case ST_POLL: SendStatus(ST_STATUS_REPLY); break;
    case ST_STATUS_REPLY: StatusReply(); break;
    case ST_IDLE: Idle(); break;
    case ST_AMOUNT_REPLY: {
        ctlslot& slot = m.aSlot[m.nIdx];
        if (Failed()) {
            slot.nAmountCheck = 1;
            m.nState = ST_RESUME;
            break;
        }
        if (ReplyLen() >= 4) {
            slot.fDispensed = wire::GetF32(Reply());
            // Only a finished slot goes back to 0. A slot that a new start has meanwhile moved to
            // another state keeps it.
            if (slot.iState == 1) {
                slot.iState = 0;
            }
            MarkChanged(m.nIdx);
        } else {
            slot.nAmountCheck = 1;
        }
        m.nState = ST_POLL;
        break;
    }
    case ST_MODULE_REPLY: {
        ctlmodule& mod = m.aModule[m.nIdx];
        if (Failed()) {
            m.uModuleSend |= uint64_t(1) << m.nIdx;
            m.nState = ST_RESUME;
            break;
        }
        // No answer byte or code 1 means not taken yet, so the module is queued again. Other codes
        // are stored as its status, except over 255, which must keep marking the invalid type.
        if (ReplyLen() == 0 || Reply()[0] == 1) {
            m.uModuleSend |= uint64_t(1) << m.nIdx;
        } else if (mod.nStatus != 255) {
            mod.nStatus = Reply()[0];
        }
        m.nState = ST_POLL;
        break;
    }
    case ST_DELAYS_REPLY:
        if (Failed()) {
            m.bDelaysSend = true;
            m.nState = ST_RESUME;
            break;
        }
        if (ReplyLen() == 0 || Reply()[0] != 0) {
            m.bDelaysSend = true;
        }
        m.nState = ST_POLL;
        break;
    case ST_PROBE_REPLY:
        if (Failed()) {
            m.nState = ST_RESUME;
            break;
        }
        SendStatus(ST_PROBE_STATUS_REPLY);
        break;
    case ST_PROBE_STATUS_REPLY:
        if (Failed()) {
            m.nState = ST_RESUME;
            break;
        }
        if (ReplyLen() < 4) {
            m.nState = ST_PROBE_WAIT;
            break;
        }
        ApplyStatus(wire::GetU32(Reply()));
        if (m.nStatus & CTLSTAT_PROBING) {
            m.nState = ST_PROBE_WAIT;
            break;
        }
        // The probe may have changed the module statuses, so they are read again. bProbe is
        // cleared here and not when the request is sent.
        m.bModStatusDue = true;
        m.bProbe = false;
        m.nState = ST_POLL;
        break;
    case ST_PROBE_WAIT:
        if (ElapsedMs(m.uPollMs) >= CTL_POLL_MS) {
            SendStatus(ST_PROBE_STATUS_REPLY);
        }
        break;
    case ST_START_REPLY: StartReply(false); break;
    case ST_MODSTATUS_REPLY:
        if (Failed()) {
            m.bModStatusDue = true;
            m.nState = ST_RESUME;
            break;
        }
        // The table is replaced as a whole or not at all; a shorter reply leaves the old one and
        // asks again.
        if (ReplyLen() >= CTL_MODSTATUS_CNT) {
            for (unsigned uIdx = 0; uIdx < CTL_MODSTATUS_CNT; ++uIdx) {
                m.abModStatus[uIdx] = Reply()[uIdx];
            }
        } else {
            m.bModStatusDue = true;
        }
        m.nState = ST_POLL;
        break;
    case ST_FLOW_AMOUNT_REPLY:
        if (Failed()) {
            m.nState = ST_RESUME;
            break;
        }
        if (ReplyLen() >= 4) {
            ctlslot& slot = m.aSlot[m.nIdx];
            if (slot.nFlowCheck) {
                FlowCheck(m.nIdx, wire::GetF32(Reply()));
            }
            slot.uFlowCheckMs = NowMs();
        }
        // A short reply also moves on, or the same slot would be asked at once again.
        m.nState = ST_IDLE;
        SendFlowAmount(static_cast<uint8_t>(m.nIdx + 1));
        break;
    case ST_STOP_REPLY:
        if (Failed()) {
            m.nState = ST_RESUME;
            break;
        }
        // Cleared only after a reply, so a requested stop whose exchange failed is sent again
        // after recovery.
        m.aSlot[m.nIdx].nStop = 0;
        m.nState = ST_POLL;
        break;
    case ST_PARAMS_REPLY: {
        ctlslot& slot = m.aSlot[m.nIdx];
        if (Failed()) {
            slot.nParamPending = 1;
            m.nState = ST_RESUME;
            break;
        }
        if (ReplyLen() > 0) {
            LogPrintF(stdout, LOG_INFO, "Response %u\r\n", Reply()[0]);
        }
        if (ReplyLen() == 0 || Reply()[0] != 0) {
            slot.nParamPending = 1;
        }
        m.nState = ST_POLL;
        break;
    }
    case ST_ARMED_REPLY: StartReply(true); break;
    case ST_ARMED_STATUS_REPLY:
        if (Failed()) {
            m.nState = ST_RESUME;
            break;
        }
        if (ReplyLen() >= 4) {
            ApplyStatus(wire::GetU32(Reply()));
            // StartOp either sends the next armed monitor, repeats one that was answered with code
            // 1, or sends the pour. It returns false if the pour's kind was cleared in the
            // meantime, and then its monitors have to be stopped.
            if (m.nStatus & CTLSTAT_START_OK) {
                uint8_t nWrap = m.nIdx;
                if (!StartOp(nWrap)) {
                    StopLinked(nWrap);
                    m.nState = ST_POLL;
                }
                break;
            }
        }
        SendStatus(ST_ARMED_STATUS_REPLY);
        break;
    case ST_RESTART:
    case ST_RESUME:
        m.uStartMs = NowMs();
        // Restart and resume share their steps by relying on consecutive state numbers: 50 goes to
        // 51 and 60 to 61, and the wait below moves on to 52 or 62. Renumbering the states would
        // break this.
        m.nState = static_cast<uint16_t>(m.nState + 1);
        break;
    case ST_RESTART_WAIT:
    case ST_RESUME_WAIT:
        if (ElapsedMs(m.uStartMs) >= CTL_RECOVER_MS) {
            Send(CTLMSG_HELLO);
            m.nState = static_cast<uint16_t>(m.nState + 1);
        }
        break;
    case ST_RESTART_HELLO:
    case ST_RESTART_HELLO2:
        // Two HELLOs in a row are tried before the one-second wait begins again. Success goes
        // through ST_HELLO, because with the model reset the whole start-up has to be repeated.
        if (!Failed()) {
            DropWithLostLink();
            m.nState = ST_HELLO;
        } else if (m.nState == ST_RESTART_HELLO) {
            Send(CTLMSG_HELLO);
            m.nState = ST_RESTART_HELLO2;
        } else {
            m.nState = ST_RESTART;
        }
        break;
    case ST_RESUME_HELLO:
    case ST_RESUME_HELLO2:
        // The model was kept, so starts, stops and settings still marked as pending are sent again
        // from the normal cycle. Two failures give up on that and lead to the full restart.
        if (!Failed()) {
            m.nState = ST_POLL;
        } else if (m.nState == ST_RESUME_HELLO) {
            Send(CTLMSG_HELLO);
            m.nState = ST_RESUME_HELLO2;
        } else {
            m.nState = ST_RESTART;
        }
        break;
    default: ASSERT(0); break;
    }
    // Comes after the switch so that the next wake-up follows the state just entered.
    ReportDue();
}

} // namespace ctl
