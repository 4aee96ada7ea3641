// Targets whose parsers log for most inputs keep the run quiet.
#pragma once

#include <cstdio>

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

// For parsers that print their own lines on standard output; libFuzzer
// reports on standard error.
inline void QuietStdout()
{
    FILE* pNull = freopen("/dev/null", "w", stdout);
    (void)pNull;
}
