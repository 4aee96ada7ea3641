/*
 * Implements a serial port in memory behind the function table the link expects. Test calls and
 * table functions share the variables below, so Reset() has to run before each test or bytes,
 * limits and counts carry over.
 */
#include "fakeserial.h"

namespace fakeserial {

namespace {

std::deque<uint8_t> s_dIn;
std::vector<std::vector<uint8_t>> s_vWrites;
int s_iLimit = -1;
bool s_bDrained = true;
unsigned s_uInFlush = 0;
unsigned s_uOutFlush = 0;

void FlushIn()
{
    s_dIn.clear();
    ++s_uInFlush;
}

void FlushOut()
{
    // Only counts the call; the writes already recorded stay available to TakeWrites().
    ++s_uOutFlush;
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

uint16_t Write(const uint8_t* pBuf, uint16_t uCount)
{
    uint16_t uTake = uCount;
    // A negative limit means no limit. With a limit of 3, an 8-byte frame is recorded and reported
    // as 3 bytes.
    if (s_iLimit >= 0 && uTake > s_iLimit) {
        uTake = static_cast<uint16_t>(s_iLimit);
    }
    // A write cut to 0 bytes still adds an empty entry, so attempts can be counted.
    s_vWrites.emplace_back(pBuf, pBuf + uTake);
    return uTake;
}

bool PortInputEmpty()
{
    return s_dIn.empty();
}

bool OutputDrained()
{
    return s_bDrained;
}

} // namespace

serialio Table()
{
    return serialio{FlushIn, FlushOut, Read, Write, PortInputEmpty, OutputDrained, nullptr, nullptr};
}

void Reset()
{
    s_dIn.clear();
    s_vWrites.clear();
    s_iLimit = -1;
    s_bDrained = true;
    s_uInFlush = 0;
    s_uOutFlush = 0;
}

void Queue(const std::vector<uint8_t>& vBytes)
{
    s_dIn.insert(s_dIn.end(), vBytes.begin(), vBytes.end());
}

std::vector<std::vector<uint8_t>> TakeWrites()
{
    std::vector<std::vector<uint8_t>> v;
    v.swap(s_vWrites);
    return v;
}

void LimitWrite(int iMax)
{
    s_iLimit = iMax;
}

void SetDrained(bool bDrained)
{
    s_bDrained = bDrained;
}

bool InputEmpty()
{
    return s_dIn.empty();
}

unsigned InputFlushes()
{
    return s_uInFlush;
}

unsigned OutputFlushes()
{
    return s_uOutFlush;
}

} // namespace fakeserial
