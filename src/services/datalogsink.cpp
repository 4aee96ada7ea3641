/*
 * Gathers the loose arguments of one pour into a single record and passes it to the one installed
 * observer before returning.
 */
#include "services/datalogsink.h"

namespace {

datalogsink::dispenseobserver s_pfnDispense = nullptr;

} // namespace

namespace datalog {

void LogDispense(const wstr& sType, uint32_t uSize, uint32_t uPourTime, const int32_t* piModule, const uint32_t* puTime,
                 const float* pfVolume, const uint8_t* pbVolumeFromTime, uint32_t uFlags)
{
    if (!s_pfnDispense) {
        return;
    }
    datalogsink::dispenserecord record;
    record.sType = sType;
    record.uSize = uSize;
    record.uPourTime = uPourTime;
    record.uFlags = uFlags;
    // Copies all seven slots, unused ones included, so each of the four arrays must have that
    // length.
    for (uint32_t u = 0; u < DATALOG_MODULE_CNT; ++u) {
        record.aiModule[u] = piModule[u];
        record.auTime[u] = puTime[u];
        record.afVolume[u] = pfVolume[u];
        record.abVolumeFromTime[u] = pbVolumeFromTime[u];
    }
    // The record is a local: an observer that needs it later must copy it.
    s_pfnDispense(record);
}

} // namespace datalog

namespace datalogsink {

void SetDispenseObserver(dispenseobserver pfnObserver)
{
    s_pfnDispense = pfnObserver;
}

} // namespace datalogsink
