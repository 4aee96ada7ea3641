// The wall clock: the local date and time of day, read through one
// swappable source so that tests can set the time (and, through TZ, the
// zone) the way the millisecond clock is swapped. Main thread only.
#pragma once

#include <ctime>

// The current calendar time, as time() gives it.
typedef time_t (*walltimefunc)();
extern walltimefunc g_pfnWallTime;

namespace wallclock {

time_t Now();
// Broken-down local time of t (localtime_r); false when it cannot be given.
bool ToLocal(time_t t, struct tm& tmOut);
// The calendar time of a local date and time (mktime; fields out of range
// are carried, tm_isdst < 0 leaves daylight saving to the library).
time_t FromLocal(struct tm& tmLocal);
// The zone's rules as TZ says now (after a test or the time-zone page
// changed it).
void ReloadZone();

} // namespace wallclock
