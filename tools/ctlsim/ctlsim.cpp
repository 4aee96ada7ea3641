/*
 * Plays the board end of a serial link on a pseudo-terminal, driven entirely by its owner calling
 * Step after Open or Attach. Each pass first brings the simulated state up to the current time,
 * then feeds the bytes read to m_rx and hands each whole frame to Handle, whose payload goes
 * through Reply and Transmit back to the line. Running pours, boot and probing therefore move on
 * only when Step is called. The setters just change fields that later passes read, and injected
 * faults are counters that TakeFault uses up where each one takes effect. No method takes a lock,
 * so calls on one object must not overlap.
 */
#include "ctlsim.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "dispctllib/wire.h"
#include "runtime/thread.h"

namespace {

// A header that fails its sum, then bytes that start nothing.
const uint8_t s_abNoise[] = {0x00, 0xB1, 0xFB, 0x02, 0x04, 0x09, 0x00, 0x55, 0xB1, 0x13};

// Stray bytes of a noisy line: lone start bytes and bytes that start nothing.
const uint8_t s_abTrickle[] = {0x00, 0xB1, 0x55, 0xFB, 0xAA, 0xB1, 0x13, 0xFF};

// What a module message must look like for each type: its code and length.
struct modshape {
    // ModuleAnswer compares these with bytes 0 and 2 of the message and with its full length. The
    // length includes the three leading bytes, so a type with no parameters has 3.
    uint8_t nType;
    uint8_t nCode;
    uint8_t nLen;
};

const modshape s_aModShape[] = {
    {MODTYPE::NONE, 0x00, 3},  {MODTYPE::FCV, 0x01, 4},  {MODTYPE::VOLWM, 0x11, 8},
    {MODTYPE::VOLSM, 0x12, 9}, {MODTYPE::LCV, 0x31, 16},
};

// Accepted (0) when the message is one the boards know; 2 otherwise.
uint8_t ModuleAnswer(const uint8_t* p, uint8_t nLen)
{
    // Bytes 0 to 2 (type, module, code) must exist before they are read. An FCV message for a
    // valid module is accepted with code 0x01 and 4 bytes in all; with 3 bytes it gets 2.
    if (nLen < 3 || p[1] >= CTL_NUM_MODULES) {
        return 2;
    }
    for (const modshape& shape : s_aModShape) {
        if (p[0] == shape.nType) {
            return p[2] == shape.nCode && nLen == shape.nLen ? 0 : 2;
        }
    }
    return 2;
}

unsigned BitCount(uint8_t n)
{
    unsigned uCount = 0;
    // n & (n - 1) clears the lowest set bit, so the loop runs once per set bit: 0x0B, 0x0A, 0x08,
    // 0 counts 3.
    for (; n; n = static_cast<uint8_t>(n & (n - 1))) {
        ++uCount;
    }
    return uCount;
}

// Outside raw mode the terminal layer would echo, translate or hold back bytes, which would ruin
// binary frames.
void MakeRaw(int fd)
{
    struct termios tio;
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
}

} // namespace

ctlsim::ctlsim()
{
    for (uint8_t nBoard = 0; nBoard < CTL_NUM_BOARDS; ++nBoard) {
        // Two of the values grow with the board number, so the boards can be told apart in their
        // info replies.
        m_aBoard[nBoard] = ctlboard{1, 4, static_cast<uint16_t>(100 + nBoard), 0x10000000u + nBoard, 0x00C0FFEEu};
    }
}

ctlsim::~ctlsim()
{
    Close();
}

// Can be called repeatedly, as each descriptor becomes -1 once closed. A master of -1 also makes
// Step return at once.
void ctlsim::Close()
{
    if (m_fdSlave >= 0) {
        close(m_fdSlave);
        m_fdSlave = -1;
    }
    if (m_fdMaster >= 0) {
        close(m_fdMaster);
        m_fdMaster = -1;
    }
}

bool ctlsim::Open()
{
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The slave side cannot be opened until both calls have succeeded.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0) {
        close(fd);
        return false;
    }
    return Attach(fd);
}

// Takes ownership after dropping the previous pair, and fails only for a negative descriptor. When
// the slave cannot be named or opened, the simulator carries on with the master alone.
bool ctlsim::Attach(int fdMaster)
{
    Close();
    if (fdMaster < 0) {
        return false;
    }
    m_fdMaster = fdMaster;
    // Step reads until nothing is left, so a blocking descriptor would hang it. The other flags
    // are kept.
    fcntl(m_fdMaster, F_SETFL, fcntl(m_fdMaster, F_GETFL) | O_NONBLOCK);
    char acName[128];
    if (ptsname_r(m_fdMaster, acName, sizeof(acName)) == 0) {
        m_sSlave = acName;
        m_fdSlave = open(acName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fdSlave >= 0) {
            // The mode belongs to the terminal and not to this descriptor, so it also holds for
            // whoever opens the slave next.
            MakeRaw(m_fdSlave);
        }
    }
    m_rx.Reset(NowMs());
    return true;
}

void ctlsim::SetBoards(uint16_t nPresent, uint16_t nConflicted)
{
    // Bit n stands for board n: 0x0005 makes boards 0 and 2 present.
    m_nPresent = nPresent;
    m_nConflicted = nConflicted;
}

void ctlsim::SetBoardInfo(uint8_t nBoard, const ctlboard& board)
{
    if (nBoard < CTL_NUM_BOARDS) {
        m_aBoard[nBoard] = board;
    }
}

void ctlsim::SetCapabilities(uint32_t nCap1, uint32_t nCap2)
{
    m_nCap1 = nCap1;
    m_nCap2 = nCap2;
}

void ctlsim::SetFaultBytes(uint8_t nExtra, const std::vector<uint8_t>& vFaults)
{
    // Sent as byte 8 of the system info reply, with the vector's bytes right after it.
    m_nFaultExtra = nExtra;
    m_vFaults = vFaults;
}

void ctlsim::SetFlowRate(float fPerSecond)
{
    m_fRate = fPerSecond;
}

void ctlsim::SetStatusAmounts(bool bOn)
{
    m_bStatusAmounts = bOn;
}

void ctlsim::SetStatusOverride(uint32_t nSet, uint32_t nClear)
{
    // StatusWord clears before it sets, so a bit given in both masks ends up on.
    m_nSet = nSet;
    m_nClear = nClear;
}

void ctlsim::InjectFault(ctlsimfault eFault, unsigned uTimes, uint8_t nCode)
{
    if (eFault < SIMFAULT_COUNT) {
        // Replaces the count left over from an earlier call instead of adding to it; 0 cancels the
        // fault.
        m_auFault[eFault] = uTimes;
    }
    if (eFault == SIMFAULT_REFUSE) {
        m_nRefuseCode = nCode;
    }
}

void ctlsim::ClearFaults()
{
    for (unsigned& u : m_auFault) {
        u = 0;
    }
}

void ctlsim::SetSoldOut(uint8_t nModule, bool bSoldOut)
{
    if (nModule >= CTL_NUM_MODULES) {
        return;
    }
    // Eight modules share a byte: module 10 is bit 2 of byte 1, mask 0x04.
    uint8_t nBit = static_cast<uint8_t>(1u << (nModule % 8));
    if (bSoldOut) {
        m_abModStatus[nModule / 8] |= nBit;
    } else {
        m_abModStatus[nModule / 8] &= static_cast<uint8_t>(~nBit);
    }
    // Raised even when the bit already had this value. It shows in the status word until the
    // module status is requested.
    m_bModStatusChanged = true;
}

void ctlsim::SetFlowStopped(bool bStopped)
{
    m_bFlowStopped = bStopped;
}

// Drops what the link sent and what was running. What the setters configured, the sold-out bits,
// pending faults and the request log all survive. With m_vLastReply empty, a repeat request gets
// no answer until a new reply has gone out.
void ctlsim::Reset()
{
    for (ctlsimslot& slot : m_aSlot) {
        slot = ctlsimslot{};
    }
    for (std::vector<uint8_t>& v : m_avModule) {
        v.clear();
    }
    m_bDelays = false;
    m_bProbing = false;
    m_vLastReply.clear();
    m_bReady = false;
    m_uReadyAtMs = NowMs() + m_uBootMs;
}

void ctlsim::SetTrickle(uint32_t uEveryMs, bool bStartsOnly)
{
    m_uTrickleMs = uEveryMs;
    m_bTrickleStarts = bStartsOnly;
    m_uTrickleDueMs = NowMs() + uEveryMs;
}

void ctlsim::Trickle(uint32_t uNow)
{
    // The signed difference survives the wrap of the millisecond counter: now 0xFFFFFFFE with due
    // time 5 gives -7, so not yet due.
    if (m_uTrickleMs == 0 || static_cast<int32_t>(uNow - m_uTrickleDueMs) < 0) {
        return;
    }
    // Counted from now and not from the missed due time, so a late Step sends one byte and no
    // burst.
    m_uTrickleDueMs = uNow + m_uTrickleMs;
    uint8_t nByte = m_bTrickleStarts ? COMM_START0 : s_abTrickle[m_uTrickleIdx];
    m_uTrickleIdx = (m_uTrickleIdx + 1) % sizeof(s_abTrickle);
    if (write(m_fdMaster, &nByte, 1) == 1) {
        ++m_uStrays;
    }
}

// Uses up one shot when it returns true, so test it only where the fault is then applied. A count
// of 2 gives true, true, false; CTLSIM_ALWAYS is never counted down.
bool ctlsim::TakeFault(ctlsimfault eFault)
{
    if (m_auFault[eFault] == 0) {
        return false;
    }
    if (m_auFault[eFault] != CTLSIM_ALWAYS) {
        --m_auFault[eFault];
    }
    return true;
}

// Slot bits are the slot 0 bit shifted by the slot number. The overrides come last and can
// therefore force any bit, amount bits included, and the status reply follows them.
uint32_t ctlsim::StatusWord() const
{
    uint32_t nWord = 0;
    if (m_bReady) {
        nWord |= CTLSTAT_READY | CTLSTAT_DELAYS_OK | CTLSTAT_MODULES_OK | CTLSTAT_START_OK;
    }
    for (uint8_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
        if (m_aSlot[nSlot].bActive) {
            nWord |= CTLSTAT_BUSY0 << nSlot;
            if (m_bStatusAmounts) {
                nWord |= CTLSTAT_AMOUNT0 << nSlot;
            }
        }
    }
    if (m_bProbing) {
        nWord |= CTLSTAT_PROBING;
    }
    if (m_bModStatusChanged) {
        nWord |= CTLSTAT_MODSTATUS;
    }
    return (nWord & ~m_nClear) | m_nSet;
}

void ctlsim::Step()
{
    if (m_fdMaster < 0) {
        return;
    }
    uint32_t uNow = NowMs();
    // Runs before the requests are read, so replies in this pass report amounts up to uNow.
    Advance(uNow);
    Trickle(uNow);
    uint8_t abBuf[256];
    for (;;) {
        ssize_t iRead = read(m_fdMaster, abBuf, sizeof(abBuf));
        if (iRead <= 0) {
            break;
        }
        for (ssize_t i = 0; i < iRead; ++i) {
            m_rx.Store(abBuf[i], uNow);
        }
    }
    m_rx.EndOfInput();
    // Parse everything there is: the boards answer as soon as a frame is whole.
    for (int iStep = 0; iStep < 4 * static_cast<int>(COMM_RING_SIZE); ++iStep) {
        // STEP_NONE alone does not mean the parser is done, as it may have dropped bytes or
        // changed state. The loop ends when neither has moved, and its step limit bounds the pass
        // in any case.
        unsigned uBefore = m_rx.Unread();
        uint8_t nBefore = m_rx.ParseState();
        comm::commrx::step eStep = m_rx.Parse(uNow, m_frame);
        if (eStep == comm::commrx::STEP_FRAME) {
            Handle(m_frame, uNow);
        } else if (eStep == comm::commrx::STEP_NONE && uBefore == m_rx.Unread() && nBefore == m_rx.ParseState()) {
            break;
        }
    }
    m_rx.Expire(uNow, 0);
}

void ctlsim::Advance(uint32_t uNow)
{
    if (!m_bReady && static_cast<int32_t>(uNow - m_uReadyAtMs) >= 0) {
        m_bReady = true;
    }
    if (m_bProbing && static_cast<int32_t>(uNow - m_uProbeEndMs) >= 0) {
        m_bProbing = false;
        m_bModStatusChanged = true;
    }
    for (ctlsimslot& slot : m_aSlot) {
        if (!slot.bActive) {
            continue;
        }
        // Growth depends on the time elapsed and not on how often Step runs. uLastMs advances
        // while the flow is stopped too, so that time is not made up later.
        uint32_t uDt = uNow - slot.uLastMs;
        slot.uLastMs = uNow;
        // A timed run ends by the clock, and its amount stays as the previous pass left it.
        if (slot.uRunMs != 0 && uNow - slot.uStartMs >= slot.uRunMs) {
            slot.bActive = false;
            continue;
        }
        const uint8_t nSlot = static_cast<uint8_t>(&slot - m_aSlot);
        // A fixed count takes precedence over the rate and over a stopped flow.
        if (m_afCounts[nSlot] >= 0) {
            slot.fAmount = m_afCounts[nSlot];
        } else if (!m_bFlowStopped) {
            // At 20 per second, a gap of 250 ms adds 20 * 250 / 1000 = 5.
            slot.fAmount += m_fRate * static_cast<float>(uDt) / 1000.0f;
        }
        // Clamped so that a long gap between passes cannot report more than was asked for. With a
        // target of 0 the slot runs until it is stopped or its time is up.
        if (slot.fTarget > 0 && slot.fAmount >= slot.fTarget) {
            slot.fAmount = slot.fTarget;
            slot.bActive = false;
        }
    }
}

// Overwrites the slot unconditionally; StartReply has already checked that the boards are ready
// and the slot is free. pModules must hold CTL_MODLIST_CNT bytes.
void ctlsim::StartSlot(uint8_t nSlot, uint8_t nType, const uint8_t* pModules, uint16_t nFlags, float fTarget,
                       uint32_t uNow)
{
    ctlsimslot& slot = m_aSlot[nSlot];
    slot.bActive = true;
    slot.nType = nType;
    memcpy(slot.abModules, pModules, CTL_MODLIST_CNT);
    slot.nFlags = nFlags;
    slot.fTarget = fTarget;
    slot.fAmount = m_afCounts[nSlot] >= 0 ? m_afCounts[nSlot] : 0;
    slot.uLastMs = uNow;
    slot.uStartMs = uNow;
    slot.uRunMs = 0;
    // A calibration dispense runs for its time in seconds, counted by the boards.
    if (nType == CTLMSG_CALDISPENSE) {
        // A target of 1.5 runs for 1500 ms; zero or less takes the default dose.
        slot.uRunMs = fTarget > 0 ? static_cast<uint32_t>(fTarget * 1000.0f) : m_uDoseMs;
        // The target was a time here, so it is cleared to keep Advance from comparing it with an
        // amount.
        slot.fTarget = 0;
    }
}

void ctlsim::SetCounts(uint8_t nSlot, float fCounts)
{
    if (nSlot < CTL_NUM_SLOTS) {
        m_afCounts[nSlot] = fCounts;
    }
}

// Answers 0 when started, 1 when not ready, 5 when the slot is busy, or the injected code, which
// is tested first. A refusal leaves the slot untouched.
std::vector<uint8_t> ctlsim::StartReply(uint8_t nSlot, uint8_t nType, const uint8_t* pModules, uint16_t nFlags,
                                        float fTarget, uint32_t uNow)
{
    if (TakeFault(SIMFAULT_REFUSE)) {
        return {m_nRefuseCode};
    }
    if (!m_bReady) {
        return {1};
    }
    if (m_aSlot[nSlot].bActive) {
        return {5};
    }
    StartSlot(nSlot, nType, pModules, nFlags, fTarget, uNow);
    return {0};
}

void ctlsim::Handle(const comm::commframe& frame, uint32_t uNow)
{
    // Counted and logged before the silence test, so unanswered requests show up as well.
    ++m_auReceived[frame.nType];
    m_vLog.push_back(frame.nType);
    if (TakeFault(SIMFAULT_SILENT)) {
        return;
    }
    if (frame.nType == COMM_TYPE_REPEAT) {
        // The stored reply is the frame as built, before Transmit damages its own copy. A reply
        // spoiled by a single bad CRC therefore arrives intact when repeated. Byte 4 is its
        // sequence number.
        if (!m_vLastReply.empty()) {
            Transmit(m_vLastReply.data(), static_cast<uint16_t>(m_vLastReply.size()), m_vLastReply[4]);
        }
        return;
    }
    m_avLast[frame.nType].assign(frame.abPayload, frame.abPayload + frame.nLen);
    const uint8_t* p = frame.abPayload;
    uint8_t nLen = frame.nLen;
    // Left empty, it still goes out as a frame without payload; that is how stop, open and unknown
    // types are answered.
    std::vector<uint8_t> vReply;
    uint8_t abWord[4];
    switch (frame.nType) {
    case CTLMSG_HELLO:
        if (m_bEmptyHello) {
            break;
        }
        // The boards answer hello with their status word.
        [[fallthrough]];
    case CTLMSG_STATUS: {
        wire::PutU32(abWord, StatusWord());
        vReply.assign(abWord, abWord + 4);
        if (frame.nType == CTLMSG_STATUS) {
            // Amounts follow the word in slot order, one per amount bit set: with slots 0 and 2
            // running the payload is 4 + 4 + 4 = 12 bytes.
            uint32_t nWord = StatusWord();
            for (uint8_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
                if (nWord & (CTLSTAT_AMOUNT0 << nSlot)) {
                    wire::PutF32(abWord, m_aSlot[nSlot].fAmount);
                    vReply.insert(vReply.end(), abWord, abWord + 4);
                }
            }
        }
        break;
    }
    case CTLMSG_DELAYS:
        if (nLen == 2 * CTL_NUM_DELAYS) {
            for (unsigned u = 0; u < CTL_NUM_DELAYS; ++u) {
                m_anDelay[u] = wire::GetU16(p + 2 * u);
            }
            m_bDelays = true;
            vReply = {0};
        } else {
            vReply = {2};
        }
        break;
    case CTLMSG_MODULE:
        vReply = {ModuleAnswer(p, nLen)};
        // Kept whatever the answer was, so ModuleConfig also shows refused messages.
        if (nLen >= 3 && p[1] < CTL_NUM_MODULES) {
            m_avModule[p[1]].assign(p, p + nLen);
        }
        break;
    // A start the boards cannot read is refused (code 2).
    case CTLMSG_DISPENSE:
        if (nLen == 20) {
            // The module list leads the message, the flags are at byte 8 and the target is the
            // float in the last four bytes.
            uint16_t nFlags = wire::GetU16(p + 8);
            vReply = StartReply(nFlags & CTLFLAG_SLOT_MASK, CTLMSG_DISPENSE, p, nFlags, wire::GetF32(p + 16), uNow);
        } else {
            vReply = {2};
        }
        break;
    case CTLMSG_CALDISPENSE:
        if (nLen == 10) {
            // The message names a single module; 0xFF fills the remaining places of the list.
            uint8_t abModules[CTL_MODLIST_CNT] = {p[0], 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            vReply =
                StartReply(p[1] & CTLFLAG_SLOT_MASK, CTLMSG_CALDISPENSE, abModules, p[1], wire::GetF32(p + 2), uNow);
        } else {
            vReply = {2};
        }
        break;
    case CTLMSG_FMMONITOR:
        // The high half of byte 5 counts the bytes that follow: 0x20 needs 6 + 2 = 8 bytes in all.
        if (nLen >= 6 && (p[5] >> 4) <= CTL_GATE_CNT && nLen == 6 + (p[5] >> 4)) {
            uint8_t abModules[CTL_MODLIST_CNT] = {p[0], 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            uint16_t nFlags = wire::GetU16(p + 1);
            vReply = StartReply(nFlags & CTLFLAG_SLOT_MASK, CTLMSG_FMMONITOR, abModules, nFlags, 0, uNow);
        } else {
            vReply = {2};
        }
        break;
    case CTLMSG_STOP:
        if (nLen >= 1 && p[0] < CTL_NUM_SLOTS) {
            // Only the running state ends; the amount stays readable until the next start.
            m_aSlot[p[0]].bActive = false;
        }
        break;
    case CTLMSG_AMOUNT:
        if (nLen >= 1 && p[0] < CTL_NUM_SLOTS) {
            wire::PutF32(abWord, m_aSlot[p[0]].fAmount);
            vReply.assign(abWord, abWord + 4);
        }
        break;
    case CTLMSG_MODPARAMS: {
        // Each of the low seven bits of byte 1 brings four more bytes: 0x05 needs 4 + 8 = 12. A
        // set top bit is refused.
        bool bOk = nLen >= 4 && p[0] < CTL_NUM_SLOTS && !(p[1] & 0x80) && nLen == 4 + 4 * BitCount(p[1]);
        vReply = {static_cast<uint8_t>(bOk ? 0 : 2)};
        break;
    }
    case CTLMSG_BOARDINFO:
        if (nLen >= 1 && p[0] < CTL_NUM_BOARDS) {
            uint8_t nBoard = p[0];
            const ctlboard& board = m_aBoard[nBoard];
            vReply.resize(13);
            // Bit 0 says present and bit 1 conflicted, so a board that is both answers 3.
            vReply[0] = static_cast<uint8_t>(((m_nPresent >> nBoard) & 1) | (((m_nConflicted >> nBoard) & 1) << 1));
            vReply[1] = board.nMajor;
            vReply[2] = board.nMinor;
            wire::PutU16(&vReply[3], board.nBuild);
            wire::PutU32(&vReply[5], board.nSerialLo);
            wire::PutU32(&vReply[9], board.nSerialHi);
        }
        break;
    case CTLMSG_MODSTATUS:
        vReply.assign(m_abModStatus, m_abModStatus + CTL_MODSTATUS_CNT);
        // Reading the status acknowledges the change, and the status word drops its bit until the
        // next one.
        m_bModStatusChanged = false;
        break;
    case CTLMSG_PROBEFAULTS:
        m_bProbing = true;
        m_uProbeEndMs = uNow + m_uProbeMs;
        break;
    case CTLMSG_OPEN: break;
    case CTLMSG_SYSINFO:
        vReply.resize(9);
        wire::PutU32(&vReply[0], m_nCap1);
        wire::PutU32(&vReply[4], m_nCap2);
        vReply[8] = m_nFaultExtra;
        vReply.insert(vReply.end(), m_vFaults.begin(), m_vFaults.end());
        if (vReply.size() > COMM_MAX_PAYLOAD) {
            vReply.resize(COMM_MAX_PAYLOAD);
        }
        break;
    default: break;
    }
    // Tested after the request took effect: a dispense may be running although its reply came back
    // empty.
    if (TakeFault(SIMFAULT_SHORT)) {
        vReply.clear();
    }
    Reply(frame.nType, frame.nSeq, vReply);
}

void ctlsim::Reply(uint8_t nType, uint8_t nSeq, const std::vector<uint8_t>& vPayload)
{
    uint8_t abFrame[COMM_MAX_FRAME];
    uint16_t uLen = comm::BuildFrame(nType, nSeq, vPayload.data(), static_cast<uint8_t>(vPayload.size()), abFrame);
    // Stored before Transmit so that a repeat request sends the undamaged frame.
    m_vLastReply.assign(abFrame, abFrame + uLen);
    Transmit(abFrame, uLen, nSeq);
}

void ctlsim::Transmit(const uint8_t* pFrame, uint16_t uLen, uint8_t nSeq)
{
    std::vector<uint8_t> vOut;
    if (TakeFault(SIMFAULT_NOISE)) {
        vOut.assign(s_abNoise, s_abNoise + sizeof(s_abNoise));
    }
    size_t uStart = vOut.size();
    vOut.insert(vOut.end(), pFrame, pFrame + uLen);
    // Taken only after the insert, which may move the buffer. The offsets below count from the
    // frame and not from any noise in front of it.
    uint8_t* pOut = vOut.data() + uStart;
    if (TakeFault(SIMFAULT_WRONGSEQ)) {
        // The number after 255 is 1, so 0 is never used here.
        uint8_t nOther = static_cast<uint8_t>(nSeq == 255 ? 1 : nSeq + 1);
        // Rebuilt in place with matching sums, so only the sequence number is wrong. This has to
        // come before the two corruptions below, which a rebuild would undo.
        comm::BuildFrame(pOut[2], nOther, pOut + COMM_HEADER_CNT, pOut[3], pOut);
    }
    if (TakeFault(SIMFAULT_BADHEADER)) {
        pOut[5] ^= 0x5A;
    }
    if (TakeFault(SIMFAULT_BADCRC)) {
        pOut[uLen - 1] ^= 0xFF;
    }
    ++m_uReplies;
    size_t uDone = 0;
    // A non-blocking write may take only part of the data, so the rest is offered again until the
    // line accepts nothing more.
    while (uDone < vOut.size()) {
        ssize_t iWritten = write(m_fdMaster, vOut.data() + uDone, vOut.size() - uDone);
        if (iWritten <= 0) {
            break; // the line is full or gone: the link's retries cover it
        }
        uDone += static_cast<size_t>(iWritten);
    }
}
