// A simulated controller board set on the master side of a pty: answers the
// link's requests as the boards would, counts flow for dispenses, and can be
// told to misbehave (silence, corrupted or wrong replies, noise, refused
// starts, sold-out modules, stopped flow, a reset of its own).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dispctllib/comm.h"
#include "dispctllib/ctl.h"

enum ctlsimfault : uint8_t {
    SIMFAULT_SILENT,    // requests are not answered (nor repeated)
    SIMFAULT_BADCRC,    // replies carry a wrong CRC
    SIMFAULT_BADHEADER, // replies carry a wrong header sum
    SIMFAULT_NOISE,     // garbage goes out before each reply
    SIMFAULT_WRONGSEQ,  // replies carry another sequence number
    SIMFAULT_REFUSE,    // starts are answered with the given code
    SIMFAULT_SHORT,     // replies carry no payload
    SIMFAULT_COUNT
};

constexpr unsigned CTLSIM_ALWAYS = ~0u;

struct ctlsimslot {
    bool bActive;
    uint8_t nType; // the start message that began it
    uint8_t abModules[CTL_MODLIST_CNT];
    uint16_t nFlags;
    float fTarget; // 0: until stopped
    float fAmount;
    uint32_t uLastMs;
    uint32_t uStartMs;
    uint32_t uRunMs; // a calibration dispense's time; 0: none
};

// A calibration dispense of no time of its own pours the module's default dose.
constexpr uint32_t CTLSIM_DEFAULT_DOSE_MS = 2000;

class ctlsim
{
public:
    ctlsim();
    ~ctlsim();
    ctlsim(const ctlsim&) = delete;
    ctlsim& operator=(const ctlsim&) = delete;

    // A new pty; SlavePath() is what the serial port opens.
    bool Open();
    // A master descriptor handed over; the simulator owns it from now on.
    bool Attach(int fdMaster);
    const std::string& SlavePath() const { return m_sSlave; }
    int MasterFd() const { return m_fdMaster; }

    // One pass: read and answer requests, advance the flow. Never blocks.
    void Step();

    void SetBoards(uint16_t nPresent, uint16_t nConflicted);
    void SetBoardInfo(uint8_t nBoard, const ctlboard& board);
    void SetCapabilities(uint32_t nCap1, uint32_t nCap2);
    void SetFaultBytes(uint8_t nExtra, const std::vector<uint8_t>& vFaults);
    // Flow per second while a dispense runs.
    void SetFlowRate(float fPerSecond);
    // Pours on the slot report this fixed count (a meter's pulses) in
    // place of the flow rate's amount; negative: the flow rate again.
    void SetCounts(uint8_t nSlot, float fCounts);
    void SetDoseMs(uint32_t uMs) { m_uDoseMs = uMs; }
    // Status replies carry the running slots' amounts (default on).
    void SetStatusAmounts(bool bOn);
    // Bits forced on and off in every status word.
    void SetStatusOverride(uint32_t nSet, uint32_t nClear);
    void SetProbeMs(uint32_t uMs) { m_uProbeMs = uMs; }
    // One stray byte every uEveryMs ms on the line, whatever else goes on
    // (0: none). The bytes start no frame; with bStartsOnly each is a lone
    // start byte.
    void SetTrickle(uint32_t uEveryMs, bool bStartsOnly = false);
    // Hello is answered with no payload (the message allows it).
    void SetEmptyHello(bool bEmpty) { m_bEmptyHello = bEmpty; }
    void SetBootMs(uint32_t uMs) { m_uBootMs = uMs; }

    // The next uTimes replies (or requests, for silence) are affected.
    void InjectFault(ctlsimfault eFault, unsigned uTimes, uint8_t nCode = 4);
    void ClearFaults();
    void SetSoldOut(uint8_t nModule, bool bSoldOut);
    // Running dispenses stay busy but their amounts stop growing.
    void SetFlowStopped(bool bStopped);
    // Forgets its configuration, ends every dispense, not ready for a while.
    void Reset();

    unsigned Received(uint8_t nType) const { return m_auReceived[nType]; }
    // Types of the requests received, in order.
    const std::vector<uint8_t>& Log() const { return m_vLog; }
    void ClearLog() { m_vLog.clear(); }
    unsigned Replies() const { return m_uReplies; }
    unsigned Strays() const { return m_uStrays; }
    const ctlsimslot& Slot(uint8_t nSlot) const { return m_aSlot[nSlot]; }
    // The last module message for a module (empty when none came).
    const std::vector<uint8_t>& ModuleConfig(uint8_t nModule) const { return m_avModule[nModule]; }
    const std::vector<uint8_t>& LastRequest(uint8_t nType) const { return m_avLast[nType]; }
    bool HasDelays() const { return m_bDelays; }
    uint16_t Delay(unsigned uIdx) const { return m_anDelay[uIdx]; }
    uint32_t StatusWord() const;

private:
    void Handle(const comm::commframe& frame, uint32_t uNow);
    void Reply(uint8_t nType, uint8_t nSeq, const std::vector<uint8_t>& vPayload);
    void Transmit(const uint8_t* pFrame, uint16_t uLen, uint8_t nSeq);
    void StartSlot(uint8_t nSlot, uint8_t nType, const uint8_t* pModules, uint16_t nFlags, float fTarget,
                   uint32_t uNow);
    std::vector<uint8_t> StartReply(uint8_t nSlot, uint8_t nType, const uint8_t* pModules, uint16_t nFlags,
                                    float fTarget, uint32_t uNow);
    void Advance(uint32_t uNow);
    void Trickle(uint32_t uNow);
    bool TakeFault(ctlsimfault eFault);
    void Close();

    int m_fdMaster = -1;
    int m_fdSlave = -1; // held so the master never sees a hang-up
    std::string m_sSlave;
    comm::commrx m_rx{false};
    comm::commframe m_frame = {};
    std::vector<uint8_t> m_vLastReply;

    uint16_t m_nPresent = 1;
    uint16_t m_nConflicted = 0;
    ctlboard m_aBoard[CTL_NUM_BOARDS] = {};
    uint32_t m_nCap1 = CTLCAP1_FLOW_CHECK;
    uint32_t m_nCap2 = 0;
    uint8_t m_nFaultExtra = 0;
    std::vector<uint8_t> m_vFaults;
    float m_fRate = 20.0f;
    float m_afCounts[CTL_NUM_SLOTS] = {-1.0f, -1.0f, -1.0f, -1.0f};
    uint32_t m_uDoseMs = CTLSIM_DEFAULT_DOSE_MS;
    bool m_bStatusAmounts = true;
    uint32_t m_nSet = 0;
    uint32_t m_nClear = 0;
    uint32_t m_uProbeMs = 200;
    uint32_t m_uBootMs = 300;
    uint32_t m_uTrickleMs = 0;
    uint32_t m_uTrickleDueMs = 0;
    unsigned m_uTrickleIdx = 0;
    bool m_bTrickleStarts = false;
    bool m_bEmptyHello = false;

    unsigned m_auFault[SIMFAULT_COUNT] = {};
    uint8_t m_nRefuseCode = 4;
    bool m_bFlowStopped = false;

    bool m_bReady = true;
    uint32_t m_uReadyAtMs = 0;
    bool m_bProbing = false;
    uint32_t m_uProbeEndMs = 0;
    bool m_bModStatusChanged = false;
    uint8_t m_abModStatus[CTL_MODSTATUS_CNT] = {};
    ctlsimslot m_aSlot[CTL_NUM_SLOTS] = {};
    std::vector<uint8_t> m_avModule[CTL_NUM_MODULES];
    std::vector<uint8_t> m_avLast[256];
    uint16_t m_anDelay[CTL_NUM_DELAYS] = {};
    bool m_bDelays = false;
    unsigned m_auReceived[256] = {};
    std::vector<uint8_t> m_vLog;
    unsigned m_uReplies = 0;
    unsigned m_uStrays = 0;
};
