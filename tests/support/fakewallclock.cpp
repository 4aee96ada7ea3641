#include "fakewallclock.h"

#include <cstdlib>

namespace {

time_t s_tFake = 0;

time_t FakeTime()
{
    return s_tFake;
}

} // namespace

fakewallclock::fakewallclock(const char* szZone) : m_pfnSaved(g_pfnWallTime), m_bHadZone(getenv("TZ") != nullptr)
{
    if (m_bHadZone) {
        m_sSavedZone = getenv("TZ");
    }
    setenv("TZ", szZone, 1);
    wallclock::ReloadZone();
    s_tFake = 0;
    g_pfnWallTime = FakeTime;
}

fakewallclock::~fakewallclock()
{
    g_pfnWallTime = m_pfnSaved;
    if (m_bHadZone) {
        setenv("TZ", m_sSavedZone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    wallclock::ReloadZone();
}

void fakewallclock::Set(time_t t)
{
    s_tFake = t;
}

void fakewallclock::SetLocal(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond)
{
    s_tFake = Local(iYear, iMonth, iDay, iHour, iMinute, iSecond);
}

void fakewallclock::Advance(time_t tSeconds)
{
    s_tFake += tSeconds;
}

time_t fakewallclock::Now() const
{
    return s_tFake;
}

time_t fakewallclock::Local(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond)
{
    struct tm tmLocal = {};
    tmLocal.tm_year = iYear - 1900;
    tmLocal.tm_mon = iMonth - 1;
    tmLocal.tm_mday = iDay;
    tmLocal.tm_hour = iHour;
    tmLocal.tm_min = iMinute;
    tmLocal.tm_sec = iSecond;
    tmLocal.tm_isdst = -1;
    return wallclock::FromLocal(tmLocal);
}
