// In-process fake for the wall clock: a fixed time zone (TZ) and a time
// the test sets, restored when it goes.
#pragma once

#include <ctime>
#include <string>

#include "runtime/wallclock.h"

class fakewallclock
{
public:
    // A POSIX or Olson zone, for example "UTC0" or "Europe/Berlin".
    explicit fakewallclock(const char* szZone = "UTC0");
    ~fakewallclock();
    fakewallclock(const fakewallclock&) = delete;
    fakewallclock& operator=(const fakewallclock&) = delete;

    void Set(time_t t);
    // Local date and time in the zone; tm_isdst left to the library.
    void SetLocal(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond);
    void Advance(time_t tSeconds);
    time_t Now() const;
    // The calendar time of a local date and time in the zone, or in UTC.
    static time_t Local(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond);
    static time_t Utc(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond);

private:
    walltimefunc m_pfnSaved;
    bool m_bHadZone;
    std::string m_sSavedZone;
};
