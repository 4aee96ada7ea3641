// The spine of kelvromain: the application run that brings every subsystem
// up in a fixed order and takes it down in reverse, the tick list polled
// once a pass, and the 1 ms main loop ended only by the quit signal.
#pragma once

#include <cstdint>

#include "runtime/version.h"

class gfxfb;

namespace app {

// Result 1 when start-up fails, else the main loop's result.
int Run(const char* szSerialPath);
// One pass over every subsystem's poll.
void Tick();

} // namespace app

// Runs passes until the quit flag is set: 1 ms apart while anything is
// under way, otherwise as far apart as the next due tick allows, the wait
// ended early by the serial port, a watched descriptor or a worker's
// wake-up (services/wakeset). Returns 0.
int MainLoop();

// SIGINT and SIGTERM: only sets the quit flag.
void OnQuitSignal(int iSig);
bool IsQuitRequested();

// The drawing surface of a screen: the frame-buffer screen for 0, else none.
gfxfb* HostGetScreen(uint32_t uIndex);
