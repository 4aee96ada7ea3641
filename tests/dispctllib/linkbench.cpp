/*
 * Runs the link and controller state machines against the board simulator, one pass of each side
 * per fake millisecond. The serial table is wrapped so that writes can be counted or refused, and
 * those counts tell the loop when to wait for the pty.
 */
#include "linkbench.h"

#include <poll.h>

#include "dispctllib/comm.h"
#include "dispctllib/ctl.h"
#include "dispctllib/statesm.h"
#include "linux/linuxserial.h"

namespace {

serialio s_ioPort;
unsigned s_uWrites = 0;
bool s_bFailWrites = false;

uint16_t CountingWrite(const uint8_t* pBuf, uint16_t uCount)
{
    if (s_bFailWrites) {
        return 0;
    }
    ++s_uWrites;
    return s_ioPort.pfnWrite(pBuf, uCount);
}

// The pty hands bytes over asynchronously: after a write, wait (real time)
// until the other side can read, so that fake time does not run ahead.
void WaitReadable(int fd)
{
    struct pollfd pfd = {fd, POLLIN, 0};
    poll(&pfd, 1, 200);
}

} // namespace

// If the simulator or port does not open, the link stays uninitialised and IsOpen() returns false.
linkbench::linkbench()
{
    if (!m_sim.Open() || !SerialOpen(7, m_sim.SlavePath().c_str(), 0)) {
        return;
    }
    SerialGetInterface(0, s_ioPort);
    serialio io = s_ioPort;
    io.pfnWrite = CountingWrite;
    comm::Init(io);
    ctl::Init();
    m_bOpen = true;
}

linkbench::~linkbench()
{
    // The flag outlives the bench, so it is cleared for the next one.
    s_bFailWrites = false;
}

void linkbench::FailWrites(bool bFail)
{
    s_bFailWrites = bFail;
}

void linkbench::Run(unsigned uMs)
{
    RunUntil([] { return false; }, uMs);
}

bool linkbench::RunUntil(const std::function<bool()>& fnDone, unsigned uMaxMs)
{
    for (unsigned u = 0; u < uMaxMs; ++u) {
        if (fnDone()) {
            return true;
        }
        // Both counts are taken before the step, so a difference afterwards means the simulator
        // sent bytes the port must be able to read.
        unsigned uOut = m_sim.Replies() + m_sim.Strays();
        unsigned uWrites = s_uWrites;
        m_sim.Step();
        if (m_sim.Replies() + m_sim.Strays() != uOut) {
            WaitReadable(SerialGetFd());
        }
        comm::DataSM();
        ctl::StateSM();
        if (s_uWrites != uWrites) {
            WaitReadable(m_sim.MasterFd());
        }
        m_clock.Advance(1);
    }
    // One last check, for a condition met in the final millisecond.
    return fnDone();
}

bool linkbench::Settle(unsigned uMaxMs)
{
    return RunUntil(CtlSettled, uMaxMs);
}

bool CtlIdle()
{
    uint16_t nState = ctl::Model().nState;
    return nState >= 10 && nState <= 29;
}

bool CtlSettled()
{
    const ctlmodel& m = ctl::Model();
    return CtlIdle() && m.uModuleSend == 0 && !m.bDelaysSend && !m.bModStatusDue && comm::IsIdle();
}
