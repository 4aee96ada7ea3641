// Model of the dispenser's controller boards: the valve modules to configure,
// the delays, the boards that answered, their capabilities and faults, and
// four dispense slots through which pours and flow-meter monitors run. The
// operations only change the model; ctl::StateSM (statesm.h) sends what they
// ask for over the frame layer.
#pragma once

#include <cstdint>

constexpr unsigned CTL_NUM_MODULES = 64;
constexpr unsigned CTL_NUM_BOARDS = 16;
constexpr unsigned CTL_NUM_DELAYS = 12;
constexpr unsigned CTL_NUM_SLOTS = 4;
constexpr unsigned CTL_MODLIST_CNT = 7;
constexpr unsigned CTL_PARAM_CNT = 7;
constexpr unsigned CTL_FAULT_CNT = 32;
constexpr unsigned CTL_GATE_CNT = 5;
constexpr unsigned CTL_MODSTATUS_CNT = 64;
constexpr unsigned CTL_CALLBACK_CNT = 4;

namespace MODTYPE {
enum : uint32_t { NONE = 0, FCV = 1, VOLWM = 2, VOLSM = 3, LCV = 4 };
}

// Message types (the frame type byte).
enum : uint8_t {
    CTLMSG_HELLO = 0,
    CTLMSG_REPEAT = 1,
    CTLMSG_STATUS = 2,
    CTLMSG_DELAYS = 3,
    CTLMSG_MODULE = 4,
    CTLMSG_DISPENSE = 5,
    CTLMSG_STOP = 6,
    CTLMSG_AMOUNT = 7,
    CTLMSG_CALDISPENSE = 8,
    CTLMSG_MODPARAMS = 9,
    CTLMSG_FMMONITOR = 10,
    CTLMSG_BOARDINFO = 16,
    CTLMSG_MODSTATUS = 17,
    CTLMSG_PROBEFAULTS = 19,
    CTLMSG_OPEN = 20,
    CTLMSG_SYSINFO = 21,
};

// Status word bits.
enum : uint32_t {
    CTLSTAT_READY = 1u << 0,
    CTLSTAT_DELAYS_OK = 1u << 1,
    CTLSTAT_MODULES_OK = 1u << 2,
    CTLSTAT_START_OK = 1u << 3,
    CTLSTAT_BUSY0 = 1u << 4, // slots 0..3: bits 4..7
    CTLSTAT_BUSY_MASK = 0xFu << 4,
    CTLSTAT_PROBING = 1u << 8,
    CTLSTAT_MODSTATUS = 1u << 9,
    CTLSTAT_FLAG10 = 1u << 10,
    CTLSTAT_FLAG11 = 1u << 11,
    CTLSTAT_WRONG_BOARD = 1u << 13,
    CTLSTAT_AMOUNT0 = 1u << 20, // slots 0..3: bits 20..23
};

// Dispense flags from the caller. Bits 0 and 1 go out replaced by the slot
// number; the boards give the other bits their meaning.
enum : uint32_t {
    CTLFLAG_SLOT_MASK = 0x3,
    CTLFLAG_RATIO_SCALE = 1u << 3,   // flow threshold scaled by (ratio + 1) / ratio
    CTLFLAG_FLOW_CHECK = 1u << 4,    // watch the flow of a volumetric water module
    CTLFLAG_AMOUNT_REPORT = 1u << 5, // amounts from the status replies are wanted
};
// Wire flag of a dispense whose flow the boards check too.
constexpr uint16_t CTLWIRE_FLOW_CHECK = 0x20;
// Capability word 1: the boards take the wire flow-check flag.
constexpr uint32_t CTLCAP1_FLOW_CHECK = 1u << 1;

// Slot operation kinds.
enum : uint8_t { CTLOP_NONE = 0, CTLOP_DISPENSE = 1, CTLOP_CALDISPENSE = 2, CTLOP_MONITOR = 3, CTLOP_ARMED = 4 };

struct ctlmodule {
    uint32_t nType;
    uint8_t nSolA;
    uint8_t nSolB; // VOLSM only
    float afCal[3];
    uint32_t nStatus; // 1 not yet accepted, 255 invalid type, else the controller's answer
};

// The board-information word after the build (nSerialLo) marks an
// expansion board with this bit.
constexpr uint32_t CTLBOARD_EXPANSION = 0x2;

struct ctlboard {
    uint8_t nMajor;
    uint8_t nMinor;
    uint16_t nBuild;
    uint32_t nSerialLo;
    uint32_t nSerialHi;
};

struct ctlslot {
    uint8_t nKind;
    uint8_t nStop;
    uint8_t nLinkMask;
    uint8_t nFlowCheck;
    uint8_t nFlowFlag;
    uint8_t nAmountReport;
    uint8_t nAmountCheck;
    uint8_t nLinkLost; // the last operation was dropped with the link, until the next start
    int32_t iState;
    float fDispensed;
    uint32_t nFlags;
    // Module numbers (-1 unused); a monitor holds module, count byte, gate bytes.
    int32_t aiModList[CTL_MODLIST_CNT];
    float fRatio;
    float fAmount;
    float fB;
    float fFlowThreshold;
    float fLastFlow;
    uint32_t uFlowCheckMs;
    uint8_t nParamPending;
    uint8_t nParamValid;
    uint32_t anParam[CTL_PARAM_CNT];
};

typedef void (*ctlcallbackfunc)(void* pContext, uint8_t nChanged);

struct ctlcallback {
    uint8_t nMask;
    void* pContext;
    ctlcallbackfunc pfn;
};

// The whole model and the state machine's own fields (one instance).
struct ctlmodel {
    ctlmodule aModule[CTL_NUM_MODULES];
    uint64_t uModuleSend;
    uint16_t anDelay[CTL_NUM_DELAYS];
    bool bDelaysSend;
    ctlboard aBoard[CTL_NUM_BOARDS];
    uint16_t nBoardPresent;
    uint16_t nBoardConflicted;
    uint32_t nCap1;
    uint32_t nCap2;
    uint8_t nFaultExtra;
    uint8_t nFaultCnt;
    uint8_t anFault[CTL_FAULT_CNT];
    uint8_t abModStatus[CTL_MODSTATUS_CNT];
    ctlslot aSlot[CTL_NUM_SLOTS];
    uint8_t nChanged;
    ctlcallback aCallback[CTL_CALLBACK_CNT];

    uint16_t nState;
    uint8_t nIdx;
    uint8_t nMonSlot;
    bool bResetSeen;
    bool bModStatusDue;
    bool bProbe;
    uint32_t nStatus;
    uint32_t uStartMs;
    uint32_t uPollMs;
};

namespace ctl {

// States of the state machine (statesm.h). Start-up 0-6, the idle cycle
// 10-29, recovery 50-53 (with a model reset) and 60-63 (model kept).
enum : uint16_t {
    ST_HELLO = 0,
    ST_HELLO_REPLY = 1,
    ST_OPEN_REPLY = 2,
    ST_READY_REPLY = 3,
    ST_READY_WAIT = 4,
    ST_SYSINFO_REPLY = 5,
    ST_BOARDINFO_REPLY = 6,
    ST_POLL = 10,
    ST_STATUS_REPLY = 11,
    ST_IDLE = 12,
    ST_AMOUNT_REPLY = 13,
    ST_MODULE_REPLY = 14,
    ST_DELAYS_REPLY = 15,
    ST_PROBE_REPLY = 17,
    ST_PROBE_STATUS_REPLY = 18,
    ST_PROBE_WAIT = 19,
    ST_START_REPLY = 20,
    ST_MODSTATUS_REPLY = 21,
    ST_FLOW_AMOUNT_REPLY = 22,
    ST_STOP_REPLY = 23,
    ST_PARAMS_REPLY = 26,
    ST_ARMED_REPLY = 28,
    ST_ARMED_STATUS_REPLY = 29,
    ST_RESTART = 50,
    ST_RESTART_WAIT = 51,
    ST_RESTART_HELLO = 52,
    ST_RESTART_HELLO2 = 53,
    ST_RESUME = 60,
    ST_RESUME_WAIT = 61,
    ST_RESUME_HELLO = 62,
    ST_RESUME_HELLO2 = 63,
};

ctlmodel& Model();

void Init();
void ResetModel();

void SetModule(uint32_t nModule, const ctlmodule* pModule);
ctlmodule GetModule(uint32_t nModule);
void SetDelay(uint32_t nDelayIdx, uint16_t nValue);
uint16_t GetDelay(uint32_t nDelayIdx);

void StartDispense(uint32_t nSlot, const int32_t* aiModList, uint32_t nFlags, float fAmount, float fRatio);
void StartCalDispense(uint32_t nSlot, int32_t nModule, uint32_t nFlags, float fA, float fB);
void StartFMMonitor(int32_t nModule, uint32_t nSlot, uint32_t nFlags, uint8_t nValue, uint32_t nGateDataCnt,
                    const uint8_t* pGateData);
void ArmFMMonitor(uint32_t nWrapSlot, int32_t nModule, uint32_t nSlot, uint32_t nFlags, uint8_t nValue,
                  uint32_t nGateDataCnt, const uint8_t* pGateData);
void SetSlotParams(uint32_t nSlot, uint8_t nParamValid, const uint32_t* anParam);
void StopDispense(uint32_t nSlot);
// Drops a start that waits for the link to come up (the state machine
// starting or recovering, so nothing of it is in flight): the slot goes to 0
// and is stopped should the boards have taken an earlier try of it. True
// when a start was dropped.
bool DropWaitingStart(uint32_t nSlot);
int32_t GetSlotState(uint32_t nSlot);
uint8_t GetSlotFlag(uint32_t nSlot);
// True when the slot's last operation ended because the link was lost and
// the model was reset; cleared by the slot's next start.
bool WasLinkLost(uint32_t nSlot);
float GetDispensed(uint32_t nSlot);
void SetCallback(uint32_t nSlot, uint8_t nExtraMask, void* pContext, ctlcallbackfunc pfn);

void RequestFaultProbe();
bool IsProbeDone();
uint8_t GetModuleStatus(uint32_t nModule);
bool IsBoardPresent(uint32_t nBoardIdx);
bool IsBoardConflicted(uint32_t nBoardIdx);
ctlboard GetBoardInfo(uint32_t nBoardIdx);
bool HasCapabilities(uint32_t nMask1, uint32_t nMask2);
// 5 wrong board, 4 and 2 the controller's flags 11 and 10, 3 not started or
// recovering, 1 a module not accepted, 0 all well.
uint32_t GetStatus();

// Request payloads; each returns its length.
uint8_t BuildModuleMsg(uint8_t nModule, const ctlmodule& module, uint8_t* pOut);
uint8_t BuildDelaysMsg(const uint16_t* anDelay, uint8_t* pOut);
uint8_t BuildDispenseMsg(uint8_t nSlot, const ctlslot& slot, bool bFlowWire, uint8_t* pOut);
uint8_t BuildCalDispenseMsg(uint8_t nSlot, const ctlslot& slot, uint8_t* pOut);
uint8_t BuildFMMonitorMsg(uint8_t nSlot, const ctlslot& slot, uint8_t* pOut);
uint8_t BuildModParamsMsg(uint8_t nSlot, const ctlslot& slot, uint8_t* pOut);
// Board information reply (13 bytes or more): flags byte 0 (bit 0 present, bit 1 conflicted).
uint8_t ParseBoardInfo(const uint8_t* pReply, ctlboard& board);

} // namespace ctl
