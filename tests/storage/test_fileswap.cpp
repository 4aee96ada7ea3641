// Folder and file swaps on real temporary trees with the real /bin/cp and
// /bin/rm: a swap in, a copy that fails half-way, a refused file, a crash
// at any moment of many swaps, and a signal during a copy.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "storage/fileswap.h"
#include "storage/filesys.h"
#include "testutil.h"

namespace {

constexpr int TREE_FILES = 20;

using namespace fileswap;

// An unreadable or missing folder gives an empty set, the same as an empty one. The set drops the
// order of readdir, so callers can compare it with a fixed list.
std::set<std::string> Names(const std::string& sDir)
{
    std::set<std::string> set;
    DIR* pDir = opendir(sDir.c_str());
    if (pDir == nullptr)
        return set;
    while (struct dirent* pEnt = readdir(pDir)) {
        std::string s = pEnt->d_name;
        if (s != "." && s != "..")
            set.insert(s);
    }
    closedir(pDir);
    return set;
}

// A folder of files that all hold sTag, so a mixed or short copy shows.
void WriteTree(const tempdir& dir, const std::string& sRel, const std::string& sTag)
{
    for (int i = 0; i < TREE_FILES; ++i)
        dir.Write(sRel + "/f" + std::to_string(i), sTag);
}

// The tag every file of the folder holds, or "" when it is not one whole tree.
std::string TreeTag(const std::string& sDir)
{
    // The count is checked first, so one file too many spoils the result as much as one missing.
    if (Names(sDir).size() != TREE_FILES)
        return "";
    const std::string sTag = ReadFileBytes(sDir + "/f0");
    for (int i = 1; i < TREE_FILES; ++i)
        if (ReadFileBytes(sDir + "/f" + std::to_string(i)) != sTag)
            return "";
    return sTag;
}

// Copies the first file of a folder (or a file's first byte) to the
// destination and fails, as a stick pulled during the copy.
bool HalfCopy(const char* const* ppArgv)
{
    // Stands in for the program runner. Other programs, such as /bin/rm, still run for real, so
    // the cleanup after the failed copy is the true one.
    const std::string sProg = ppArgv[0];
    if (sProg != "/bin/cp")
        return RunProgram(ppArgv);
    // A folder copy carries -r and has its source and destination at 3 and 4; a file copy has them
    // at 1 and 2.
    const bool bTree = std::string(ppArgv[1]) == "-r";
    const std::string sSrc = ppArgv[bTree ? 3 : 1];
    const std::string sDest = ppArgv[bTree ? 4 : 2];
    if (bTree) {
        // The folder must exist before the copy, or cp would create a plain file under its name.
        mkdir(sDest.c_str(), 0755);
        const std::string sFirst = sSrc + "/f0";
        const char* const apArgv[] = {"/bin/cp", sFirst.c_str(), sDest.c_str(), nullptr};
        RunProgram(apArgv);
    } else {
        FILE* pFile = fopen(sDest.c_str(), "w");
        if (pFile != nullptr) {
            fputc(ReadFileBytes(sSrc)[0], pFile);
            fclose(pFile);
        }
    }
    // Failure is reported only after the partial result is on disk, so the caller has something to
    // remove.
    return false;
}

// Holds the runner hook for one scope. The destructor puts the real runner back even when an
// ASSERT leaves the test early, so later tests are not affected.
struct runnerswap {
    explicit runnerswap(runprogramfunc pfn) { g_pfnRunProgram = pfn; }
    ~runnerswap() { g_pfnRunProgram = RunProgram; }
};

bool AcceptsOnlyNew(const char* szPath)
{
    return ReadFileBytes(szPath) == "new";
}

// The old folder holds 21 files and TreeTag accepts exactly 20, so a copy laid over the old files
// would show through the extra one. The junk in brands.new must not reach the result either.
TEST(FileSwap, FolderSwapsInOverALeftOverSibling)
{
    tempdir dir;
    WriteTree(dir, "usb/brands", "new");
    WriteTree(dir, "var/brands", "old");
    dir.Write("var/brands/extra", "old only");
    dir.Write("var/brands.new/junk", "from a crash");
    const std::string sDest = dir.File("var/brands");
    EXPECT_EQ(SwapInTree(sDest.c_str(), dir.File("usb/brands").c_str()), SWAP_DONE);
    EXPECT_EQ(TreeTag(sDest), "new");
    EXPECT_EQ(Names(dir.File("var")), std::set<std::string>{"brands"});
}

TEST(FileSwap, FolderAppearsWhereThereWasNone)
{
    tempdir dir;
    WriteTree(dir, "usb/ss", "new");
    dir.MakeDir("var");
    EXPECT_EQ(SwapInTree(dir.File("var/ss").c_str(), dir.File("usb/ss").c_str()), SWAP_DONE);
    EXPECT_EQ(TreeTag(dir.File("var/ss")), "new");
    EXPECT_EQ(Names(dir.File("var")), std::set<std::string>{"ss"});
}

// Starts from the state between two renames: ss.old exists and ss does not. The new copy then
// fails, so the only way to end with a whole ss is to bring the old one back under its name.
TEST(FileSwap, SwapCutShortBetweenItsRenamesGetsTheOldFolderBack)
{
    tempdir dir;
    WriteTree(dir, "var/ss.old", "old");
    WriteTree(dir, "usb/ss", "new");
    dir.Write("usb/ss/f3", "torn");
    runnerswap half(HalfCopy);
    EXPECT_EQ(SwapInTree(dir.File("var/ss").c_str(), dir.File("usb/ss").c_str()), SWAP_COPY_FAILED);
    EXPECT_EQ(TreeTag(dir.File("var/ss")), "old");
    EXPECT_EQ(Names(dir.File("var")), std::set<std::string>{"ss"});
}

// Runs the same failure through the folder and the file swap. The last check in each round allows
// one name only, so neither a partial copy nor a set-aside original may stay beside the
// destination.
TEST(FileSwap, CopyFailingHalfWayKeepsTheOldAndDropsThePart)
{
    struct swapcase {
        bool bTree;
        const char* szName;
    };
    for (const swapcase& c : {swapcase{true, "brands"}, swapcase{false, "settings.xml"}}) {
        tempdir dir;
        if (c.bTree) {
            WriteTree(dir, std::string("usb/") + c.szName, "new");
            WriteTree(dir, std::string("var/") + c.szName, "old");
        } else {
            dir.Write(std::string("usb/") + c.szName, "new");
            dir.Write(std::string("var/") + c.szName, "old");
        }
        const std::string sDest = dir.File(std::string("var/") + c.szName);
        const std::string sSrc = dir.File(std::string("usb/") + c.szName);
        runnerswap half(HalfCopy);
        const swapresult r =
            c.bTree ? SwapInTree(sDest.c_str(), sSrc.c_str()) : SwapInFile(sDest.c_str(), sSrc.c_str(), nullptr);
        EXPECT_EQ(r, SWAP_COPY_FAILED) << c.szName;
        EXPECT_EQ(c.bTree ? TreeTag(sDest) : ReadFileBytes(sDest), "old") << c.szName;
        EXPECT_EQ(Names(dir.File("var")), std::set<std::string>{c.szName});
    }
}

TEST(FileSwap, FileReplacesOnlyWhenTheCheckAccepts)
{
    tempdir dir;
    const std::string sDest = dir.Write("var/settings.xml", "old");
    dir.Write("usb/good.xml", "new");
    dir.Write("usb/bad.xml", "broken");
    // The check function sees the content broken and refuses it, so the destination keeps its old
    // content and the refused copy is gone.
    EXPECT_EQ(SwapInFile(sDest.c_str(), dir.File("usb/bad.xml").c_str(), AcceptsOnlyNew), SWAP_REJECTED);
    EXPECT_EQ(ReadFileBytes(sDest), "old");
    EXPECT_EQ(Names(dir.File("var")), std::set<std::string>{"settings.xml"});
    EXPECT_EQ(SwapInFile(sDest.c_str(), dir.File("usb/good.xml").c_str(), AcceptsOnlyNew), SWAP_DONE);
    EXPECT_EQ(ReadFileBytes(sDest), "new");
    EXPECT_EQ(Names(dir.File("var")), std::set<std::string>{"settings.xml"});
    // No check function is given here, so the failure comes from the copy alone.
    EXPECT_EQ(SwapInFile(sDest.c_str(), dir.File("usb/missing").c_str(), nullptr), SWAP_COPY_FAILED);
    EXPECT_EQ(ReadFileBytes(sDest), "new");
}

// A process swapping two trees in turn, killed with its children at
// moments spread over its run: one whole tree is always there, beside at
// most the one sibling.
TEST(FileSwap, KillAtAnyMomentLeavesOneWholeTree)
{
    constexpr int SWAPS = 200;
    constexpr int ROUNDS = 6;
    for (int iRound = 0; iRound < ROUNDS; ++iRound) {
        tempdir dir;
        WriteTree(dir, "usb/a", "A");
        WriteTree(dir, "usb/b", "B");
        WriteTree(dir, "var/ss", "A");
        const std::string sDest = dir.File("var/ss");
        const std::string asSrc[2] = {dir.File("usb/a"), dir.File("usb/b")};
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Parent and child both set the group, because either may run first. The group must
            // exist before the kill, which is aimed at it.
            setpgid(0, 0);
            // The destination starts as A, so the first swap takes index 1, which is B, and from
            // then on each swap changes the tag.
            for (int i = 0; i < SWAPS; ++i)
                SwapInTree(sDest.c_str(), asSrc[(i + 1) % 2].c_str());
            // Leaves without returning into the test, whose tempdir destructor would otherwise
            // also run in the child.
            _exit(0);
        }
        setpgid(pid, pid);
        // The delays run from 20 ms in round 0 to 20 + 5 * 37 = 205 ms in round 5.
        usleep(static_cast<useconds_t>(20000 + iRound * 37000));
        // The negative number sends the signal to the whole group, so a running cp or rm dies with
        // the process that started it.
        kill(-pid, SIGKILL);
        int iStatus = 0;
        ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
        // The killed copies' own children go with the group; give them a moment.
        usleep(20000);
        const std::string sTag = TreeTag(sDest);
        EXPECT_TRUE(sTag == "A" || sTag == "B") << "round " << iRound;
        std::set<std::string> setLeft = Names(dir.File("var"));
        setLeft.erase("ss");
        EXPECT_LE(setLeft.size(), 1u) << "round " << iRound;
        // The next swap must work from whatever the kill left and clear the leftover sibling as
        // well.
        EXPECT_EQ(SwapInTree(sDest.c_str(), asSrc[0].c_str()), SWAP_DONE);
        EXPECT_EQ(Names(dir.File("var")), std::set<std::string>{"ss"});
    }
}

std::atomic<int> s_iSignals{0};

void CountSignal(int)
{
    ++s_iSignals;
}

// A shutdown signal interrupting the wait for /bin/cp is no failure and
// leaves no child behind.
TEST(FileSwap, SignalDuringACopyIsNoFailure)
{
    tempdir dir;
    // Ten subfolders of 20 files make 200 files, so that the copy lasts through several signals.
    for (int i = 0; i < 10; ++i)
        WriteTree(dir, "usb/ss/d" + std::to_string(i), "new");
    WriteTree(dir, "var/ss", "old");
    // The flags stay zero, so SA_RESTART is not set and a blocking wait comes back with EINTR when
    // the signal arrives.
    struct sigaction sa = {};
    struct sigaction saOld = {};
    sa.sa_handler = CountSignal;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &sa, &saOld), 0);
    std::atomic<bool> bDone{false};
    // Taken on the test's own thread, so the signals hit the thread that waits for cp and not the
    // one that sends them.
    const pthread_t thMain = pthread_self();
    std::thread signaller([&] {
        while (!bDone) {
            pthread_kill(thMain, SIGTERM);
            usleep(200);
        }
    });
    const swapresult r = SwapInTree(dir.File("var/ss").c_str(), dir.File("usb/ss").c_str());
    // The sender is stopped and joined before the old action returns; a late SIGTERM under the
    // default action would end the test program.
    bDone = true;
    signaller.join();
    sigaction(SIGTERM, &saOld, nullptr);
    EXPECT_EQ(r, SWAP_DONE);
    EXPECT_GT(s_iSignals.load(), 0);
    EXPECT_EQ(Names(dir.File("var/ss")).size(), 10u);
    EXPECT_EQ(TreeTag(dir.File("var/ss/d9")), "new");
    int iStatus = 0;
    // With WNOHANG, 0 would mean a child still running and a positive number one not yet
    // collected. Only -1 with ECHILD says that no child is left.
    EXPECT_EQ(waitpid(-1, &iStatus, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
