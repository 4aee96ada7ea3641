// Targets whose parsers log for most inputs keep the run quiet.
#pragma once

#include "runtime/logger.h"

// Sends the log nowhere from the first input on.
inline void QuietLog()
{
    static const bool s_bQuiet = [] {
        LogSetHook([](int, const char*) {}, true);
        return true;
    }();
    (void)s_bQuiet;
}
