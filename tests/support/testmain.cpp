#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "testutil.h"

int main(int iArgc, char** ppArgv)
{
#ifdef KELVRO_TESTS_EMULATED
    // Under qemu-user an exec of our own ARM program is not emulated, so the
    // re-executing style cannot start its child: fork only.
    GTEST_FLAG_SET(death_test_style, "fast");
#else
    // Threads are about in many tests; fork-only death tests would be unsafe.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    testing::InitGoogleTest(&iArgc, ppArgv);
    // Every temp folder of the run lives in one folder removed at the end:
    // death-test children and killed children cannot remove their own. A
    // death-test child inherits its parent's.
    std::unique_ptr<tempdir> pRunFolder;
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
        pRunFolder = std::make_unique<tempdir>();
        if (!pRunFolder->Path().empty()) {
            setenv("TMPDIR", pRunFolder->Path().c_str(), 1);
        }
    }
    int iResult = RUN_ALL_TESTS();
    pRunFolder.reset();
    return iResult;
}
