/*
 * Lets lower layers call into services above them without knowing them: each call goes through one
 * of three file-wide hook tables that its owner installs. A setter only swaps the pointer, and
 * null takes the table out. Each forwarder tests the table first and then its entry, so a partly
 * filled table is fine. A call with no hook is dropped, not queued, so what is posted before
 * installation is not delivered later.
 */
#include "services/appsink.h"

namespace {

// Borrowed pointers, not copies: an entry changed in an installed struct takes effect at the next
// call.
const appsink::pagehooks* s_pPageHooks = nullptr;
const appsink::dataloghooks* s_pDatalogHooks = nullptr;
const appsink::screensaverhooks* s_pScreensaverHooks = nullptr;

} // namespace

namespace appsink {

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

void SetDatalogHooks(const dataloghooks* pHooks)
{
    s_pDatalogHooks = pHooks;
}

void LogConfig()
{
    if (s_pDatalogHooks && s_pDatalogHooks->pfnLogConfig) {
        s_pDatalogHooks->pfnLogConfig();
    }
}

void UpdateLanguage()
{
    if (s_pDatalogHooks && s_pDatalogHooks->pfnUpdateLanguage) {
        s_pDatalogHooks->pfnUpdateLanguage();
    }
}

void LogDispense(const wstr& sType, uint32_t uSize, uint32_t uPourTime, const int32_t* piModule, const uint32_t* puTime,
                 const float* pfVolume, const uint8_t* pbVolumeFromTime, uint32_t uFlags)
{
    if (s_pDatalogHooks && s_pDatalogHooks->pfnLogDispense) {
        s_pDatalogHooks->pfnLogDispense(sType, uSize, uPourTime, piModule, puTime, pfVolume, pbVolumeFromTime, uFlags);
    }
}

} // namespace appsink
