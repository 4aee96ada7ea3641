// The controller state machine: opens the link, waits for the controller,
// reads its system and board information, then polls the status and sends
// stops, module status reads, amounts, configurations, delays, fault probes
// and starts in a fixed order of priority. One step per call, only while the
// frame layer is idle; a failed request pauses a second and says hello again.
#pragma once

#include <cstdint>

namespace ctl {

void StateSM();

} // namespace ctl
