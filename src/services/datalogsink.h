// Stand-in for the data-logging client's pour record: the pour manager's
// call with its real signature, handed to an observer (tests, tools) until
// the client itself takes the records.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

constexpr uint32_t DATALOG_MODULE_CNT = 7;

namespace datalog {

// Slot 0 the water module, 1 the brand, 2 to 6 additives; a module below 0
// is unused. Volume-from-time marks a volume estimated from a time.
void LogDispense(const wstr& sType, uint32_t uSize, uint32_t uPourTime, const int32_t* piModule, const uint32_t* puTime,
                 const float* pfVolume, const uint8_t* pbVolumeFromTime, uint32_t uFlags);

} // namespace datalog

namespace datalogsink {

struct dispenserecord {
    wstr sType;
    uint32_t uSize;
    uint32_t uPourTime;
    int32_t aiModule[DATALOG_MODULE_CNT];
    uint32_t auTime[DATALOG_MODULE_CNT];
    float afVolume[DATALOG_MODULE_CNT];
    uint8_t abVolumeFromTime[DATALOG_MODULE_CNT];
    uint32_t uFlags;
};

typedef void (*dispenseobserver)(const dispenserecord& record);

// Null stops the observing.
void SetDispenseObserver(dispenseobserver pfnObserver);

} // namespace datalogsink
