/*
 * Points g_pfnClock at a function that reads one millisecond count, shared by all fakeclock
 * objects, until the destructor puts the saved pointer back.
 */
#include "fakeclock.h"

#include <atomic>

namespace {

std::atomic<uint32_t> s_uFakeMs{0};

void FakeClock(uint32_t& uSec, uint32_t& uUsec)
{
    uint32_t uMs = s_uFakeMs.load();
    // 1234 ms becomes 1 s and 234000 us.
    uSec = uMs / 1000;
    uUsec = (uMs % 1000) * 1000;
}

} // namespace

fakeclock::fakeclock(uint32_t uStartMs) : m_pfnSaved(g_pfnClock)
{
    s_uFakeMs = uStartMs;
    g_pfnClock = FakeClock;
}

fakeclock::~fakeclock()
{
    g_pfnClock = m_pfnSaved;
}

void fakeclock::Set(uint32_t uMs)
{
    s_uFakeMs = uMs;
}
void fakeclock::Advance(uint32_t uMs)
{
    s_uFakeMs += uMs;
}
uint32_t fakeclock::Now() const
{
    return s_uFakeMs.load();
}
