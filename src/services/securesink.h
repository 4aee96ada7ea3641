// Stand-ins for the application services the passcode pad calls: the data
// log's event record and the page manager's page switch. They only tell an
// observer (tests, tools) until the real services take the calls.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

// Page ids the pad switches to.
constexpr uint32_t PAGE_OFF = 0;
constexpr uint32_t PAGE_MENU = 1;
constexpr uint32_t PAGE_MAIN = 27;

namespace datalog {

// An event record for the data-logging service.
void LogEvent(const wstr& sSubsystem, const wstr& sType, const wstr& sDetails);

} // namespace datalog

namespace pages {

void ShowPage(uint32_t uPage);

} // namespace pages

namespace securesink {

typedef void (*eventobserver)(const wstr& sSubsystem, const wstr& sType, const wstr& sDetails);
typedef void (*pageobserver)(uint32_t uPage);

// Null stops the observing.
void SetEventObserver(eventobserver pfnObserver);
void SetPageObserver(pageobserver pfnObserver);

} // namespace securesink
