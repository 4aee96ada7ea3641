/*
 * Checks the settings taken from environment variables: a root put before paths, a suffix for
 * socket names, and a time server's address and port. Values are held between calls, so each
 * change of a variable needs a Reload to show.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/hostenv.h"
#include "testutil.h"

namespace {

// Sets variables for one test and restores the environment after it.
class hostenvtest : public testing::Test
{
protected:
    // The reload matters as much as the unsetting, or later tests would still see this test's
    // values.
    void TearDown() override
    {
        unsetenv("KELVRO_ROOT");
        unsetenv("KELVRO_SOCKET_SUFFIX");
        unsetenv("KELVRO_NTP");
        hostenv::Reload();
    }
};

} // namespace

TEST_F(hostenvtest, DefaultsAreTheBoardsValues)
{
    unsetenv("KELVRO_ROOT");
    unsetenv("KELVRO_SOCKET_SUFFIX");
    unsetenv("KELVRO_NTP");
    hostenv::Reload();
    EXPECT_STREQ(hostenv::Root(), "");
    EXPECT_STREQ(hostenv::Path("/var/system.xml").Str(), "/var/system.xml");
    EXPECT_STREQ(hostenv::SocketName("Kelvro_Sysman").Str(), "Kelvro_Sysman");
    EXPECT_STREQ(hostenv::NtpAddress(), "127.0.0.1");
    EXPECT_EQ(hostenv::NtpPort(), 123);
}

TEST_F(hostenvtest, VariablesApply)
{
    // The trailing slash is there on purpose: joined to a path that starts with one, only a single
    // slash may remain.
    setenv("KELVRO_ROOT", "/tmp/root/", 1);
    setenv("KELVRO_SOCKET_SUFFIX", "_x1", 1);
    setenv("KELVRO_NTP", "127.0.0.2:10123", 1);
    hostenv::Reload();
    EXPECT_STREQ(hostenv::Path("/var/system.xml").Str(), "/tmp/root/var/system.xml");
    EXPECT_STREQ(hostenv::SocketName("Kelvro_Video").Str(), "Kelvro_Video_x1");
    EXPECT_STREQ(hostenv::NtpAddress(), "127.0.0.2");
    EXPECT_EQ(hostenv::NtpPort(), 10123);
}

TEST_F(hostenvtest, BadNtpValueKeepsTheDefault)
{
    logcapture log;
    // An empty port, zero, one above 65535, and digits followed by a letter.
    for (const char* szBad : {"127.0.0.1:", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:12x"}) {
        setenv("KELVRO_NTP", szBad, 1);
        hostenv::Reload();
        EXPECT_STREQ(hostenv::NtpAddress(), "127.0.0.1") << szBad;
        EXPECT_EQ(hostenv::NtpPort(), 123) << szBad;
    }
    EXPECT_TRUE(log.Contains("KELVRO_NTP"));
}
