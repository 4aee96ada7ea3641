// Arbitrary reply payloads from the controller boards, framed correctly and
// matched to each request, driving the frame layer and the state machine.
// Input: a sequence of [length][payload]; a length of 0xFF means no reply.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <deque>

#include "dispctllib/comm.h"
#include "dispctllib/ctl.h"
#include "dispctllib/statesm.h"
#include "thread.h"

namespace {

uint32_t s_uNowMs = 0;
const uint8_t* s_pData = nullptr;
size_t s_uLeft = 0;
std::deque<uint8_t> s_dIn;

void FakeClock(uint32_t& uSec, uint32_t& uUsec)
{
    uSec = s_uNowMs / 1000;
    uUsec = (s_uNowMs % 1000) * 1000;
}

void Nothing()
{
}

uint16_t Read(uint8_t* pBuf, uint16_t uCount)
{
    uint16_t uDone = 0;
    while (uDone < uCount && !s_dIn.empty()) {
        pBuf[uDone++] = s_dIn.front();
        s_dIn.pop_front();
    }
    return uDone;
}

// Every request gets the next payload of the input as its reply.
uint16_t Write(const uint8_t* pBuf, uint16_t uCount)
{
    if (uCount < COMM_OVERHEAD_CNT || s_uLeft == 0) {
        return uCount;
    }
    uint8_t nLen = *s_pData++;
    --s_uLeft;
    if (nLen == 0xFF) {
        return uCount;
    }
    if (nLen > s_uLeft) {
        nLen = static_cast<uint8_t>(s_uLeft);
    }
    uint8_t abFrame[COMM_MAX_FRAME];
    uint8_t nType = pBuf[2] == COMM_TYPE_REPEAT ? 2 : pBuf[2];
    uint16_t uLen = comm::BuildFrame(nType, pBuf[4], s_pData, nLen, abFrame);
    s_pData += nLen;
    s_uLeft -= nLen;
    s_dIn.insert(s_dIn.end(), abFrame, abFrame + uLen);
    return uCount;
}

bool Yes()
{
    return true;
}

} // namespace

// The link's diagnostics would drown the fuzzer's own lines (on standard error).
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FILE* pNull = freopen("/dev/null", "w", stdout);
    (void)pNull;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    g_pfnClock = FakeClock;
    s_uNowMs = 1000;
    s_pData = pData;
    s_uLeft = uSize;
    s_dIn.clear();
    comm::Init(serialio{Nothing, Nothing, Read, Write, Yes, Yes});
    ctl::Init();
    // Ask for everything the state machine can do.
    const int32_t aiList[CTL_MODLIST_CNT] = {2, 3, -1, -1, -1, -1, -1};
    ctlmodule mod = {};
    mod.nType = MODTYPE::VOLWM;
    mod.nSolA = 2;
    mod.afCal[0] = 0.5f;
    ctl::SetModule(2, mod);
    const uint8_t abGates[CTL_GATE_CNT] = {1, 2, 3, 4, 5};
    ctl::ArmFMMonitor(0, 4, 1, 0x20, 3, 5, abGates);
    ctl::StartDispense(0, aiList, 0x38, 10.0f, 2.0f);
    ctl::StartCalDispense(2, 7, 0, 1.0f, 2.0f);
    const uint32_t anParam[CTL_PARAM_CNT] = {1, 2, 3, 4, 5, 6, 7};
    ctl::SetSlotParams(3, 0x7F, anParam);
    ctl::RequestFaultProbe();
    for (unsigned uStep = 0; uStep < 30000 && (s_uLeft > 0 || !s_dIn.empty()); ++uStep) {
        comm::DataSM();
        ctl::StateSM();
        if (uStep == 2000) {
            ctl::StopDispense(0);
        }
        for (uint32_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
            ctl::GetSlotState(nSlot);
        }
        ++s_uNowMs;
    }
    ctl::GetStatus();
    return 0;
}
