#include "services/appsink.h"

namespace {

appsink::eventobserver s_pfnEvent = nullptr;
appsink::languageobserver s_pfnLanguage = nullptr;
appsink::callobserver s_pfnCall = nullptr;

void Call(uint32_t uCall, uint32_t uArg)
{
    if (s_pfnCall) {
        s_pfnCall(uCall, uArg);
    }
}

} // namespace

namespace pages {

void PostEvent(uint32_t uPage, uint32_t uCode, int32_t iA, int32_t iB)
{
    if (s_pfnEvent) {
        s_pfnEvent(uPage, uCode, iA, iB);
    }
}

void ShowMainPage(uint32_t uLayout)
{
    Call(appsink::APPCALL_SHOWMAINPAGE, uLayout);
}

} // namespace pages

namespace datalog {

void LogConfig()
{
    Call(appsink::APPCALL_LOGCONFIG, 0);
}

} // namespace datalog

namespace ssman {

void Rescan()
{
    Call(appsink::APPCALL_SSRESCAN, 0);
}

} // namespace ssman

namespace appsink {

void UpdateLanguage()
{
    if (s_pfnLanguage) {
        s_pfnLanguage();
    }
}

void SetEventObserver(eventobserver pfnObserver)
{
    s_pfnEvent = pfnObserver;
}

void SetLanguageObserver(languageobserver pfnObserver)
{
    s_pfnLanguage = pfnObserver;
}

void SetCallObserver(callobserver pfnObserver)
{
    s_pfnCall = pfnObserver;
}

} // namespace appsink
