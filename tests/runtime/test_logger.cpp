#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/logger.h"

namespace {

std::vector<std::string> s_vsHooked;

void Collect(int, const char* szLine)
{
    s_vsHooked.push_back(szLine);
}

} // namespace

TEST(logger, DroppingHookKeepsStandardErrorEmpty)
{
    struct hookcase {
        bool bDrop;
        const char* szOnStderr;
    };
    const hookcase aCases[] = {
        {false, "UI: entry 7 refused\nxml error: line 2: tag mismatch\n"},
        {true, ""},
    };
    for (const hookcase& Case : aCases) {
        s_vsHooked.clear();
        LogSetHook(Collect, Case.bDrop);
        testing::internal::CaptureStderr();
        Log(LOG_WARNING, "entry %d refused\n", 7);
        LogPrintLine(stderr, LOG_ERR, "xml error: line 2: tag mismatch");
        std::string sErr = testing::internal::GetCapturedStderr();
        LogSetHook(nullptr);
        EXPECT_EQ(sErr, Case.szOnStderr) << Case.bDrop;
        // Lines in a layer's own form reach only a hook that takes them.
        std::vector<std::string> vsHooked = {"entry 7 refused"};
        if (Case.bDrop) {
            vsHooked.push_back("xml error: line 2: tag mismatch");
        }
        EXPECT_EQ(s_vsHooked, vsHooked) << Case.bDrop;
    }
}
