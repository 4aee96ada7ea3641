#include "services/appsink.h"

namespace {

const appsink::pagehooks* s_pPageHooks = nullptr;
const appsink::screensaverhooks* s_pScreensaverHooks = nullptr;
appsink::languageobserver s_pfnLanguage = nullptr;
appsink::callobserver s_pfnCall = nullptr;

void Call(uint32_t uCall, uint32_t uArg)
{
    if (s_pfnCall) {
        s_pfnCall(uCall, uArg);
    }
}

} // namespace

namespace datalog {

void LogConfig()
{
    Call(appsink::APPCALL_LOGCONFIG, 0);
}

} // namespace datalog

namespace appsink {

void UpdateLanguage()
{
    if (s_pfnLanguage) {
        s_pfnLanguage();
    }
}

void SetPageHooks(const pagehooks* pHooks)
{
    s_pPageHooks = pHooks;
}

void PostEvent(uint32_t uPage, uint32_t uCode, int32_t iA, int32_t iB)
{
    if (s_pPageHooks && s_pPageHooks->pfnPostEvent) {
        s_pPageHooks->pfnPostEvent(uPage, uCode, iA, iB);
    }
}

void ShowPage(uint32_t uPage)
{
    if (s_pPageHooks && s_pPageHooks->pfnShowPage) {
        s_pPageHooks->pfnShowPage(uPage);
    }
}

void ShowMainPage(uint32_t uIndex)
{
    if (s_pPageHooks && s_pPageHooks->pfnShowMainPage) {
        s_pPageHooks->pfnShowMainPage(uIndex);
    }
}

void SetScreensaverHooks(const screensaverhooks* pHooks)
{
    s_pScreensaverHooks = pHooks;
}

void RescanScreensaver()
{
    if (s_pScreensaverHooks && s_pScreensaverHooks->pfnRescan) {
        s_pScreensaverHooks->pfnRescan();
    }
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
