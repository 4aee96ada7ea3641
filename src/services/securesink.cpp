#include "services/securesink.h"

namespace {
securesink::eventobserver g_pfnEvent = nullptr;
securesink::pageobserver g_pfnPage = nullptr;
} // namespace

void datalog::LogEvent(const wstr& sSubsystem, const wstr& sType, const wstr& sDetails)
{
    if (g_pfnEvent != nullptr)
        g_pfnEvent(sSubsystem, sType, sDetails);
}

void pages::ShowPage(uint32_t uPage)
{
    if (g_pfnPage != nullptr)
        g_pfnPage(uPage);
}

void securesink::SetEventObserver(eventobserver pfnObserver)
{
    g_pfnEvent = pfnObserver;
}
void securesink::SetPageObserver(pageobserver pfnObserver)
{
    g_pfnPage = pfnObserver;
}
