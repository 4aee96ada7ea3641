/*
 * Reads calendar time through a replaceable function pointer and converts it to and from local
 * time.
 */
#include "runtime/wallclock.h"

namespace {

time_t RealTime()
{
    return time(nullptr);
}

} // namespace

walltimefunc g_pfnWallTime = RealTime;

namespace wallclock {

time_t Now()
{
    return g_pfnWallTime();
}

bool ToLocal(time_t t, struct tm& tmOut)
{
    return localtime_r(&t, &tmOut) != nullptr;
}

time_t FromLocal(struct tm& tmLocal)
{
    // mktime also rewrites tmLocal with the normalised fields.
    return mktime(&tmLocal);
}

void ReloadZone()
{
    tzset();
}

} // namespace wallclock
