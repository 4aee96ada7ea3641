/*
 * Checks what reaches standard error and what reaches a log hook, both when the hook lets lines
 * through and when it drops them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/logger.h"
#include "testutil.h"

TEST(logger, DroppingHookKeepsStandardErrorEmpty)
{
    struct hookcase {
        bool bDrop;
        const char* szOnStderr;
    };
    // Log puts "UI: " in front on standard error only, and LogPrintLine adds its own newline. The
    // hook gets lines without prefix or line ending.
    const hookcase aCases[] = {
        {false, "UI: entry 7 refused\nxml error: line 2: tag mismatch\ncomm: CRC failure\r"},
        {true, ""},
    };
    for (const hookcase& Case : aCases) {
        std::vector<std::string> vsHooked;
        std::string sErr;
        {
            logcapture log(Case.bDrop);
            testing::internal::CaptureStderr();
            Log(LOG_WARNING, "entry %d refused\n", 7);
            LogPrintLine(stderr, LOG_ERR, "xml error: line 2: tag mismatch");
            LogPrintF(stderr, LOG_INFO, "comm: %s\r", "CRC failure");
            sErr = testing::internal::GetCapturedStderr();
            // Copied out here because the capture ends with this scope.
            vsHooked = log.Lines();
        }
        EXPECT_EQ(sErr, Case.szOnStderr) << Case.bDrop;
        // Lines in a layer's own form reach only a hook that takes them.
        std::vector<std::string> vsWanted = {"entry 7 refused"};
        if (Case.bDrop) {
            vsWanted.push_back("xml error: line 2: tag mismatch");
            vsWanted.push_back("comm: CRC failure");
        }
        EXPECT_EQ(vsHooked, vsWanted) << Case.bDrop;
    }
}
