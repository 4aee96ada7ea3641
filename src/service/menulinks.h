// The application services that the service menu reaches beside the
// security module: the data-logging client's connection state, mode and
// status hold, and the screensaver's video stop. Each goes through one hook
// of this table, so the menu names each call once and tests install a
// recording table. The defaults are the data-logging client's own calls;
// the video stop does nothing until the screensaver manager is there.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

namespace menulinks {

struct hooks {
    bool (*pfnDataLogConnected)();
    void (*pfnDataLogMode)(uint32_t uType, const wstr& sName);
    void (*pfnDataLogHold)(bool bHold);
    void (*pfnVideoOff)();
};

// Null restores the defaults; the table must outlive its installation.
void SetHooks(const hooks* pHooks);

bool DataLogConnected();
void DataLogMode(uint32_t uType, const wstr& sName);
void DataLogHold(bool bHold);
void VideoOff();

} // namespace menulinks
