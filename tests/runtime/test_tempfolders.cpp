/*
 * Checks that temp folders are gone after the test program ends, even if a process that made one
 * died without running its destructors. Two tests create such a folder in a child: one child ends
 * through AssertFailure, the other is killed while it waits. The last test starts this same
 * program again for those two alone, with TMPDIR set to a fresh folder, and expects that folder to
 * be empty afterwards.
 */
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/assertfail.h"
#include "testutil.h"

namespace {

std::vector<std::string> Entries(const std::string& sDir)
{
    std::vector<std::string> vsNames;
    if (DIR* pDir = opendir(sDir.c_str())) {
        while (const dirent* pEntry = readdir(pDir)) {
            std::string sName = pEntry->d_name;
            if (sName != "." && sName != "..") {
                vsNames.push_back(sName);
            }
        }
        closedir(pDir);
    }
    return vsNames;
}

} // namespace

// Ways a test process ends without running its own clean-up; the run
// below checks that nothing they made outlives the test program.
TEST(TempFolderUseDeathTest, AnAssertingChildMakesOne)
{
    // The child exits inside AssertFailure, so the destructor of its tempdir does not run.
    EXPECT_EXIT(
        {
            tempdir dir;
            dir.Write("left.txt", "x");
            AssertFailure("made one", "test", __LINE__);
        },
        testing::ExitedWithCode(255), "made one");
}

TEST(TempFolderUse, AKilledChildMakesOne)
{
    int aiPipe[2];
    ASSERT_EQ(pipe(aiPipe), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(aiPipe[0]);
        tempdir dir;
        dir.Write("left.txt", "x");
        char c = 'r';
        // This byte tells the parent that the folder exists; a kill before that would test
        // nothing.
        ssize_t iIgnored = write(aiPipe[1], &c, 1);
        (void)iIgnored;
        pause();
        _exit(0);
    }
    // With the parent's write end closed, the read below returns 0 instead of blocking if the
    // child dies early.
    close(aiPipe[1]);
    char c = 0;
    EXPECT_EQ(read(aiPipe[0], &c, 1), 1);
    close(aiPipe[0]);
    KillAndReap(pid);
}

TEST(TempFolders, NothingOutlivesTheTestProgram)
{
#ifdef KELVRO_TESTS_EMULATED
    GTEST_SKIP() << "the emulator cannot exec our own program";
#endif
    char acSelf[PATH_MAX] = {};
    // readlink writes no terminator; the zeroed array and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", acSelf, sizeof(acSelf) - 1), 0);
    tempdir base;
    ASSERT_FALSE(base.Path().empty());
    // The filter matches both suites above but not this one, which would otherwise start itself
    // again without end.
    EXPECT_EQ(RunToExit({acSelf, "--gtest_filter=TempFolderUse*"}, 60000, {"TMPDIR=" + base.Path()}), 0);
    EXPECT_EQ(Entries(base.Path()), std::vector<std::string>());
}
