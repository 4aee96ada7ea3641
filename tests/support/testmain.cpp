#include <gtest/gtest.h>

int main(int iArgc, char** ppArgv)
{
    // Threads are about in many tests; fork-only death tests would be unsafe.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&iArgc, ppArgv);
    return RUN_ALL_TESTS();
}
