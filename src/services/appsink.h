// The calls from the layers below up into the application services. The
// page manager's event delivery is still a stand-in that only tells an
// observer (tests, tools); the data log's calls go to the hooks the
// data-logging client installs.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

// Page events that the layers below the window manager post, each to every
// page with b = 0; the window manager's notice codes take these numbers.
const uint32_t PAGEEVENT_IMAGES_RELOADED = 1; // a = the reloaded category mask
const uint32_t PAGEEVENT_LANGUAGE_CHANGED = 2;
const uint32_t PAGEEVENT_VALVES_CHANGED = 3; // drinks, valves or water buttons
const uint32_t PAGEEVENT_UNITS_CHANGED = 4;  // volume unit, clock format, settings load
const uint32_t PAGEEVENT_SOLDOUT_CHANGED = 90;
const uint32_t PAGEEVENT_POUR_ENDED = 100; // a = the reason (POUREND_*)
const uint32_t PAGEEVENT_USB_ATTACHED = 170;

namespace pages {

// Page id for every page.
const uint32_t PAGE_ALL = 0xFFFFFFFFu;

// Delivers the event at once on the calling thread.
void PostEvent(uint32_t uPage, uint32_t uCode, int32_t iA, int32_t iB);

// Shows main layout n (the settings reload ends there).
void ShowMainPage(uint32_t uLayout);

} // namespace pages

namespace ssman {

// The screensaver rebuilds its playlist list from the stored dayparts.
void Rescan();

} // namespace ssman

// Module slots of a pour record: 0 the water, 1 the brand, 2 to 6 additives.
constexpr uint32_t DATALOG_MODULE_CNT = 7;

namespace appsink {

typedef void (*eventobserver)(uint32_t uPage, uint32_t uCode, int32_t iA, int32_t iB);
// The other calls into the services, by kind.
enum : uint32_t { APPCALL_SHOWMAINPAGE = 0, APPCALL_SSRESCAN = 2 };
typedef void (*callobserver)(uint32_t uCall, uint32_t uArg);

// Null stops the observing.
void SetEventObserver(eventobserver pfnObserver);
void SetCallObserver(callobserver pfnObserver);

// The data-logging client's entry points for the layers below it; the
// client installs them at its start and removes them at its end.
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

// Null (or a null entry): the calls do nothing.
void SetDatalogHooks(const dataloghooks* pHooks);
void LogConfig();
void UpdateLanguage();
void LogDispense(const wstr& sType, uint32_t uSize, uint32_t uPourTime, const int32_t* piModule, const uint32_t* puTime,
                 const float* pfVolume, const uint8_t* pbVolumeFromTime, uint32_t uFlags);

} // namespace appsink
