// The time of day as the operator's clock format and the current language
// show it. Beside the settings it reads rather than in the plain text
// utilities, which every layer links.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

namespace strutil {

// hh:mm[:ss], or in the 12-hour form h:mm[:ss] followed by the AM or PM
// phrase.
wstr ClockToWStr(uint32_t uSeconds, bool bWithSeconds);

} // namespace strutil
