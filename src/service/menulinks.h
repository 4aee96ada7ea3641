// The application services that the service menu reaches and that are not
// part of the program yet: the data-logging client's connection state, mode
// and status hold, and the screensaver's video stop. Each goes through one
// hook of this table, so the menu names each call once; tests install a
// recording table. Until the services take the calls, the defaults report
// no connection and do nothing.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

// The data-logging mode of the service menu.
constexpr uint32_t DATALOG_MODE_MENU = 3;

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
