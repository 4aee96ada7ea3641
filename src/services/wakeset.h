// What the main loop's wait between passes listens to: the descriptors that
// modules watch (serial port, touch device, local sockets), one wake-up that
// other threads signal (an eventfd), and when the next pass is due. Each
// pass starts with nothing due; a module with work under way says Busy (the
// next pass within the millisecond), one with a timer says DueIn. With
// neither, the loop sleeps at most WAKESET_IDLE_MAX_MS.
#pragma once

#include <cstdint>

namespace wakeset {

constexpr uint32_t WAKESET_FD_MAX = 16;
constexpr uint32_t WAKESET_IDLE_MAX_MS = 100;
constexpr long WAKESET_PASS_US = 1000;

// The wake-up descriptor; false when it cannot be made (the loop then
// wakes by its time-outs only). Close drops it; watched descriptors stay.
bool Open();
void Close();

// Main thread. A descriptor is watched once however often it is added;
// false when the set is full or the descriptor negative.
bool Watch(int iFd);
void Unwatch(int iFd);
bool IsWatched(int iFd);

// Any thread: the main loop's wait ends at once.
void Signal();

// Main thread, during a pass.
void Busy();
void DueIn(uint32_t uMs);
// The next step of an exchange with a peer is due at the next pass, as
// with Busy, but nothing is under way on the screen: the frames may still
// back off (winman/refresh).
void Step();
// Whether a module said Busy so far in this pass.
bool IsBusy();
// Whether the wait before this pass was ended by a worker's wake-up.
bool WasWoken();

// The wait after a pass that took lElapsedUs: the rest of the millisecond
// when busy, else until the millisecond clock reaches the earliest due time
// (a DueIn counts from the clock's reading when it is said), at most the
// idle limit. Reading it ends the pass: nothing is due for the next one.
long TakeWaitUs(long lElapsedUs);

// Waits up to lWaitUs for a watched descriptor, iExtraFd (when >= 0) or the
// wake-up; a signal ends it too. True when something became readable. The
// wake-up is drained.
bool Wait(long lWaitUs, int iExtraFd);

// False only when the last wait of this pass watched the descriptor and
// found nothing to read (nor a hang-up), so its poll may skip the read;
// true before any wait, after a pass that did not wait, and for a
// descriptor the wait did not watch.
bool MayRead(int iFd);

} // namespace wakeset
