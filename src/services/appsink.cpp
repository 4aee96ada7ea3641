#include "services/appsink.h"

namespace {

appsink::eventobserver s_pfnEvent = nullptr;
appsink::callobserver s_pfnCall = nullptr;
const appsink::dataloghooks* s_pDatalog = nullptr;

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

namespace ssman {

void Rescan()
{
    Call(appsink::APPCALL_SSRESCAN, 0);
}

} // namespace ssman

namespace appsink {

void SetEventObserver(eventobserver pfnObserver)
{
    s_pfnEvent = pfnObserver;
}

void SetCallObserver(callobserver pfnObserver)
{
    s_pfnCall = pfnObserver;
}

void SetDatalogHooks(const dataloghooks* pHooks)
{
    s_pDatalog = pHooks;
}

void LogConfig()
{
    if (s_pDatalog && s_pDatalog->pfnLogConfig) {
        s_pDatalog->pfnLogConfig();
    }
}

void UpdateLanguage()
{
    if (s_pDatalog && s_pDatalog->pfnUpdateLanguage) {
        s_pDatalog->pfnUpdateLanguage();
    }
}

void LogDispense(const wstr& sType, uint32_t uSize, uint32_t uPourTime, const int32_t* piModule, const uint32_t* puTime,
                 const float* pfVolume, const uint8_t* pbVolumeFromTime, uint32_t uFlags)
{
    if (s_pDatalog && s_pDatalog->pfnLogDispense) {
        s_pDatalog->pfnLogDispense(sType, uSize, uPourTime, piModule, puTime, pfVolume, pbVolumeFromTime, uFlags);
    }
}

} // namespace appsink
