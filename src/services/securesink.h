// Stand-in for the data log's event record, which the passcode pad and the
// security module call: it only tells an observer (tests, tools) until the
// real data-logging client takes the calls.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

namespace datalog {

// An event record for the data-logging service.
void LogEvent(const wstr& sSubsystem, const wstr& sType, const wstr& sDetails);

} // namespace datalog

namespace securesink {

typedef void (*eventobserver)(const wstr& sSubsystem, const wstr& sType, const wstr& sDetails);

// Null stops the observing.
void SetEventObserver(eventobserver pfnObserver);

} // namespace securesink
