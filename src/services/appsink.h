// The calls that layers below the application services make up into them:
// the page manager's event delivery and page switches go through hooks that
// the page manager installs at its start and removes at its end (without
// them the calls do nothing); the data log's follow-ups are stand-ins that
// only tell an observer (tests, tools) until the data log takes them.
#pragma once

#include <cstdint>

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

namespace datalog {

// Sends the configuration to the data-logging service.
void LogConfig();

} // namespace datalog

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

// The data log's dictionary follows the current locale.
void UpdateLanguage();

typedef void (*languageobserver)();
// The other calls into the services, by kind.
enum : uint32_t { APPCALL_LOGCONFIG = 1 };
typedef void (*callobserver)(uint32_t uCall, uint32_t uArg);

// Null stops the observing.
void SetLanguageObserver(languageobserver pfnObserver);
void SetCallObserver(callobserver pfnObserver);

} // namespace appsink
