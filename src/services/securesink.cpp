/*
 * Passes an event straight through to one process-wide observer function, and drops it when that
 * pointer is null.
 */
#include "services/securesink.h"

namespace {
securesink::eventobserver g_pfnEvent = nullptr;
} // namespace

void datalog::LogEvent(const wstr& sSubsystem, const wstr& sType, const wstr& sDetails)
{
    if (g_pfnEvent != nullptr)
        g_pfnEvent(sSubsystem, sType, sDetails);
}

void securesink::SetEventObserver(eventobserver pfnObserver)
{
    g_pfnEvent = pfnObserver;
}
