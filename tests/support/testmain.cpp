#include <gtest/gtest.h>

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
    return RUN_ALL_TESTS();
}
