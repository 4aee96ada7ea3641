// Controls of the host 2D-engine library that only the host build has:
// physical ranges, injected failures and counters for tests.
#pragma once

#include <cstdint>

#include "gal.h"

namespace galsim {

enum galcall : uint32_t {
    CALL_OS_CONSTRUCT,
    CALL_OS_DESTROY,
    CALL_HAL_CONSTRUCT,
    CALL_HAL_DESTROY,
    CALL_HAL_SET_HARDWARE_TYPE,
    CALL_HAL_GET_2D_ENGINE,
    CALL_HAL_CALL,
    CALL_HAL_SCHEDULE_EVENT,
    CALL_HAL_COMMIT,
    CALL_2D_DESTROY,
    CALL_2D_SET_GENERIC_TARGET,
    CALL_2D_SET_GENERIC_SOURCE,
    CALL_2D_SET_SOURCE,
    CALL_2D_SET_CLIPPING,
    CALL_2D_CLEAR,
    CALL_2D_BLIT,
    CALL_2D_FILTER_BLIT,
    CALL_2D_ENABLE_ALPHA_BLEND,
    CALL_2D_DISABLE_ALPHA_BLEND,
    CALL_2D_SET_KERNEL_SIZE,
    CALL_2D_SET_FILTER_TYPE,
    CALL_COUNT
};

// Makes host memory reachable at an engine address (what the frame-buffer
// device's physical memory is); false when it overlaps a known range.
bool MapPhysical(uint32_t uAddress, void* pHost, uint32_t uBytes);
void UnmapPhysical(uint32_t uAddress);

// The next uTimes calls of one kind fail with iStatus and do nothing else.
// For the HAL call, uCommand limits the fault to one command (0: any).
void FailNext(galcall eCall, galstatus iStatus, uint32_t uTimes = 1, uint32_t uCommand = 0);
void ClearFaults();

uint32_t CallCount(galcall eCall);
// Calls made with an object that no longer exists (or never did).
uint32_t StaleCalls();
// Nodes allocated and not released; nodes still locked; scheduled events.
uint32_t LiveNodes();
uint32_t LockedNodes();
uint32_t PendingEvents();
// Nodes a HAL still held when it was destroyed (given back then).
uint32_t NodesFreedAtDestroy();
uint64_t LiveBytes();
// Video memory the library hands out in all (default 256 MiB).
void SetMemoryLimit(uint64_t ullBytes);

} // namespace galsim
