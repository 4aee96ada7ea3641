#include <gtest/gtest.h>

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
        {false, "UI: entry 7 refused\n"},
        {true, ""},
    };
    for (const hookcase& Case : aCases) {
        s_vsHooked.clear();
        LogSetHook(Collect, Case.bDrop);
        testing::internal::CaptureStderr();
        Log(LOG_WARNING, "entry %d refused\n", 7);
        std::string sErr = testing::internal::GetCapturedStderr();
        LogSetHook(nullptr);
        EXPECT_EQ(sErr, Case.szOnStderr) << Case.bDrop;
        EXPECT_EQ(s_vsHooked, std::vector<std::string>{"entry 7 refused"}) << Case.bDrop;
    }
}
