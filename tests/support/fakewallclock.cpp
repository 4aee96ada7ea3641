/*
 * Swaps g_pfnWallTime for a function returning a settable time, and sets TZ for the object's life.
 * ReloadZone follows each change of TZ, so that local conversions use the new zone. The time is
 * shared by all objects and restarts at 0 in the constructor.
 */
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
        // Copied before setenv, which may invalidate the string getenv returned.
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
    // A TZ that was unset is removed again, as an empty value is not the same.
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

namespace {

struct tm Fields(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond)
{
    struct tm tmAt = {};
    // struct tm counts years from 1900 and months from 0: year 2000, month 3 gives 100 and 2.
    tmAt.tm_year = iYear - 1900;
    tmAt.tm_mon = iMonth - 1;
    tmAt.tm_mday = iDay;
    tmAt.tm_hour = iHour;
    tmAt.tm_min = iMinute;
    tmAt.tm_sec = iSecond;
    tmAt.tm_isdst = -1;
    return tmAt;
}

} // namespace

time_t fakewallclock::Local(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond)
{
    struct tm tmLocal = Fields(iYear, iMonth, iDay, iHour, iMinute, iSecond);
    return wallclock::FromLocal(tmLocal);
}

time_t fakewallclock::Utc(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond)
{
    struct tm tmUtc = Fields(iYear, iMonth, iDay, iHour, iMinute, iSecond);
    // timegm takes the fields as UTC, whatever TZ holds.
    return timegm(&tmUtc);
}
