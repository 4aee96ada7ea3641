// The controller link against the board simulator in this process: the
// simulator on a pty's master, the serial port on its slave, both stepped in
// one loop on the fake clock.
#pragma once

#include <functional>
#include <string>

#include "ctlsim.h"
#include "fakeclock.h"

class linkbench
{
public:
    linkbench();
    ~linkbench();

    bool IsOpen() const { return m_bOpen; }
    ctlsim& Sim() { return m_sim; }
    fakeclock& Clock() { return m_clock; }

    // One pass of each side per fake millisecond.
    void Run(unsigned uMs);
    // Runs until fnDone holds (checked every ms) or uMaxMs pass; true when it held.
    bool RunUntil(const std::function<bool()>& fnDone, unsigned uMaxMs);
    // The port takes nothing (a pulled USB adapter) while set.
    void FailWrites(bool bFail);
    // Start-up done and every module and the delays sent.
    bool Settle(unsigned uMaxMs = 5000);

private:
    fakeclock m_clock{100000};
    ctlsim m_sim;
    bool m_bOpen = false;
};

// The state machine waits in its idle loop.
bool CtlIdle();
// Idle, with every module, the delays and the module status through.
bool CtlSettled();
