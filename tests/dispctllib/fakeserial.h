// An in-memory serial port for the link: what the test queues is read, what
// the link writes is collected; writes can be cut short and the output held.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "linux/linuxserial.h"

namespace fakeserial {

serialio Table();
void Reset();
void Queue(const std::vector<uint8_t>& vBytes);
// Every frame written since the last call, one entry per write.
std::vector<std::vector<uint8_t>> TakeWrites();
// At most this many bytes are taken per write (-1: all).
void LimitWrite(int iMax);
void SetDrained(bool bDrained);
bool InputEmpty();
unsigned InputFlushes();
unsigned OutputFlushes();

} // namespace fakeserial
