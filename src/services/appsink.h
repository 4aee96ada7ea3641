// The calls that layers below the application services make up into them:
// the page manager's event delivery and page switches, the data log's
// configuration report, language follow-up and pour record, and the
// screensaver's rescan, go through hooks that the page manager, the
// data-logging client and the screensaver manager install at their start
// and remove at their end (without them the calls do nothing).
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

// Page events that the layers below the window manager post, each to every
// page with b = 0. They share one code space with the control notices: the
// window manager's table (ctlnotice, winman/notice.h) takes these numbers
// and adds the rest, so no code is defined twice.
enum pageevent : uint32_t {
    PAGEEVENT_IMAGES_RELOADED = 1, // a = the reloaded category mask
    PAGEEVENT_LANGUAGE_CHANGED = 2,
    PAGEEVENT_VALVES_CHANGED = 3, // drinks, valves or water buttons
    PAGEEVENT_UNITS_CHANGED = 4,  // volume unit, clock format, settings load
    PAGEEVENT_SOLDOUT_CHANGED = 90,
    PAGEEVENT_POUR_ENDED = 100, // a = the reason (POUREND_*)
    PAGEEVENT_USB_ATTACHED = 170,
};

namespace pages {

// Page id for every page.
const uint32_t PAGE_ALL = 0xFFFFFFFFu;

} // namespace pages

// Module slots of a pour record: 0 the water, 1 the brand, 2 to 6 additives.
constexpr uint32_t DATALOG_MODULE_CNT = 7;

namespace appsink {

// The page manager's side: each hook may be null.
struct pagehooks {
    void (*pfnPostEvent)(uint32_t uPage, uint32_t uCode, int32_t iA, int32_t iB);
    void (*pfnShowPage)(uint32_t uPage);
    void (*pfnShowMainPage)(uint32_t uIndex);
};

// Null removes them; the struct must outlive its installation.
void SetPageHooks(const pagehooks* pHooks);

// An event to one page or PAGE_ALL, delivered at once on the calling thread.
void PostEvent(uint32_t uPage, uint32_t uCode, int32_t iA, int32_t iB);
// A page of the table (pageid.h) becomes current.
void ShowPage(uint32_t uPage);
// Selects main layout n (the settings reload ends there).
void ShowMainPage(uint32_t uIndex);

// The screensaver manager's side, installed at its start; may be null.
struct screensaverhooks {
    void (*pfnRescan)();
};
void SetScreensaverHooks(const screensaverhooks* pHooks);
// The screensaver applies the stored dayparts (after a settings load).
void RescanScreensaver();

// The data-logging client's side: each hook may be null.
struct dataloghooks {
    // The configuration report (settings loaded or saved).
    void (*pfnLogConfig)();
    // The service's dictionary follows the current locale.
    void (*pfnUpdateLanguage)();
    // One finished pour: DATALOG_MODULE_CNT model valves (below 0 unused),
    // their times, volumes and volume-from-time marks, and flags.
    void (*pfnLogDispense)(const wstr& sType, uint32_t uSize, uint32_t uPourTime, const int32_t* piModule,
                           const uint32_t* puTime, const float* pfVolume, const uint8_t* pbVolumeFromTime,
                           uint32_t uFlags);
};

// Null removes them; the struct must outlive its installation.
void SetDatalogHooks(const dataloghooks* pHooks);

void LogConfig();
void UpdateLanguage();
void LogDispense(const wstr& sType, uint32_t uSize, uint32_t uPourTime, const int32_t* piModule, const uint32_t* puTime,
                 const float* pfVolume, const uint8_t* pbVolumeFromTime, uint32_t uFlags);

} // namespace appsink
