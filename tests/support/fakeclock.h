// In-process fake for the millisecond clock: swaps the clock source pointer.
#pragma once

#include <cstdint>

#include "runtime/thread.h"

class fakeclock
{
public:
    explicit fakeclock(uint32_t uStartMs = 1000);
    ~fakeclock();
    fakeclock(const fakeclock&) = delete;
    fakeclock& operator=(const fakeclock&) = delete;

    void Set(uint32_t uMs);
    void Advance(uint32_t uMs);
    uint32_t Now() const;

private:
    clockfunc m_pfnSaved;
};
