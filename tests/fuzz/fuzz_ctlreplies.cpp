// Arbitrary reply payloads from the controller boards, framed correctly and
// matched to each request, driving the frame layer and the state machine.
// Input: a sequence of [length][payload]; a length of 0xFF means no reply.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dispctllib/comm.h"
#include "dispctllib/ctl.h"
#include "dispctllib/statesm.h"
#include "fakeserial.h"
#include "fuzzquiet.h"
#include "runtime/thread.h"

namespace {

// With nothing on the line the clock jumps towards the next time-out in
// strides the link still takes for ordinary loop passes (it warns past 100 ms).
constexpr uint32_t IDLE_STRIDE_MS = 50;

uint32_t s_uNowMs = 0;
const uint8_t* s_pData = nullptr;
size_t s_uLeft = 0;

void FakeClock(uint32_t& uSec, uint32_t& uUsec)
{
    uSec = s_uNowMs / 1000;
    uUsec = (s_uNowMs % 1000) * 1000;
}

// Every request gets the next payload of the input as its reply.
void Answer(const std::vector<uint8_t>& vRequest)
{
    if (vRequest.size() < COMM_OVERHEAD_CNT || s_uLeft == 0) {
        return;
    }
    uint8_t nLen = *s_pData++;
    --s_uLeft;
    if (nLen == 0xFF) {
        return;
    }
    if (nLen > s_uLeft) {
        nLen = static_cast<uint8_t>(s_uLeft);
    }
    uint8_t abFrame[COMM_MAX_FRAME];
    uint8_t nType = vRequest[2] == COMM_TYPE_REPEAT ? 2 : vRequest[2];
    uint16_t uLen = comm::BuildFrame(nType, vRequest[4], s_pData, nLen, abFrame);
    s_pData += nLen;
    s_uLeft -= nLen;
    fakeserial::Queue(std::vector<uint8_t>(abFrame, abFrame + uLen));
}

} // namespace

// The link's diagnostics would drown the fuzzer's own lines (on standard error).
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    g_pfnClock = FakeClock;
    s_uNowMs = 1000;
    s_pData = pData;
    s_uLeft = uSize;
    fakeserial::Reset();
    comm::Init(fakeserial::Table());
    ctl::Init();
    // Ask for everything the state machine can do.
    const int32_t aiList[CTL_MODLIST_CNT] = {2, 3, -1, -1, -1, -1, -1};
    ctlmodule mod = {};
    mod.nType = MODTYPE::VOLWM;
    mod.nSolA = 2;
    mod.afCal[0] = 0.5f;
    ctl::SetModule(2, &mod);
    const uint8_t abGates[CTL_GATE_CNT] = {1, 2, 3, 4, 5};
    ctl::ArmFMMonitor(0, 4, 1, 0x20, 3, 5, abGates);
    ctl::StartDispense(0, aiList, 0x38, 10.0f, 2.0f);
    ctl::StartCalDispense(2, 7, 0, 1.0f, 2.0f);
    const uint32_t anParam[CTL_PARAM_CNT] = {1, 2, 3, 4, 5, 6, 7};
    ctl::SetSlotParams(3, 0x7F, anParam);
    ctl::RequestFaultProbe();
    for (unsigned uStep = 0; uStep < 30000 && (s_uLeft > 0 || !fakeserial::InputEmpty()); ++uStep) {
        comm::DataSM();
        ctl::StateSM();
        std::vector<std::vector<uint8_t>> vvWrites = fakeserial::TakeWrites();
        for (const std::vector<uint8_t>& vRequest : vvWrites) {
            Answer(vRequest);
        }
        if (uStep == 2000) {
            ctl::StopDispense(0);
        }
        for (uint32_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
            ctl::GetSlotState(nSlot);
        }
        s_uNowMs += vvWrites.empty() && fakeserial::InputEmpty() ? IDLE_STRIDE_MS : 1;
    }
    ctl::GetStatus();
    return 0;
}
