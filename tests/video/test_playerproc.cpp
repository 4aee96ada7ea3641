/*
 * Tests the two ends of the link between the service and its player. The first part forks real
 * children through playerproc, with small bodies that report a byte, crash, linger or ignore quit,
 * and checks how status, reaping and the kill deadline follow. These bodies take their input from
 * globals, which must be set before Start because the child works on its own copy. The second part
 * runs PlayerRun in a thread, with pipes held by the test in place of the service and an engine
 * whose state the test sets.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "testutil.h"
#include "video/playermain.h"
#include "video/playerproc.h"
#include "video/waitset.h"
#include "videotestutil.h"

namespace {

const videowindow WINDOW = {640, 360, 8, 16, 1};

bool ProcessExists(pid_t pid)
{
    // Signal 0 sends nothing and only checks the pid. An error other than ESRCH still means that
    // the process exists. A dead child that has not been waited for counts as existing too, so
    // false proves that it was reaped.
    return kill(pid, 0) == 0 || errno != ESRCH;
}

// Polls until fnDone or the time is up, waiting in the wait set between.
template <typename F> bool PollUntil(playerproc& player, F fnDone, unsigned uTimeoutMs)
{
    return WaitFor(
        [&] {
            // A new wait set for each poll shows just what this poll asks to watch, with nothing
            // left from earlier ones.
            waitset ws;
            player.Poll(ws);
            return fnDone();
        },
        uTimeoutMs);
}

// ---- bodies driven by globals set before the fork ----

char s_cScriptByte = 0;
// Descriptor numbers for ProbeDescriptors; after the fork they mean the same files in the child,
// unless they were closed there.
int s_fdCloexecProbe = -1;
int s_fdPlainProbe = -1;

// Holds the process until the service closes the command pipe.
void WaitForEof(int fdCommand)
{
    char cByte;
    for (;;) {
        struct pollfd pfd = {fdCommand, POLLIN, 0};
        poll(&pfd, 1, 1000);
        ssize_t iGot = read(fdCommand, &cByte, 1);
        // Only the end of the pipe or a real error ends the wait. An empty pipe or an interrupted
        // call goes round again, and command bytes are read and dropped.
        if (iGot == 0 || (iGot < 0 && errno != EAGAIN && errno != EINTR)) {
            return;
        }
    }
}

// Reports the scripted byte and then stays alive with the status pipe open, so that the end of the
// pipe does not replace the status under test.
int WriteOneByte(int fdCommand, int fdStatus, const char*, const videowindow&, bool)
{
    ssize_t iIgnored = write(fdStatus, &s_cScriptByte, 1);
    (void)iIgnored;
    WaitForEof(fdCommand);
    return 0;
}

// Ends the child without a status byte or a normal exit, as a crash would.
int Crash(int, int, const char*, const videowindow&, bool)
{
    kill(getpid(), SIGKILL);
    return 0;
}

// Separates the two signs of an ended player: the status pipe closes while the process lives on.
int ClosePipeAndLinger(int fdCommand, int fdStatus, const char*, const videowindow&, bool)
{
    close(fdStatus);
    WaitForEof(fdCommand);
    return 0;
}

// Writes three flags to the file named by szPath: the close-on-exec descriptor is closed, the
// plain one is still open, and both of the child's pipe ends are open with their descriptor flags
// clear. F_GETFD fails on a closed descriptor and gives 0 when no flag is set.
int ProbeDescriptors(int fdCommand, int fdStatus, const char* szPath, const videowindow&, bool)
{
    bool bCloexecGone = fcntl(s_fdCloexecProbe, F_GETFD) < 0;
    bool bPlainKept = fcntl(s_fdPlainProbe, F_GETFD) >= 0;
    bool bOwnInherit = fcntl(fdCommand, F_GETFD) == 0 && fcntl(fdStatus, F_GETFD) == 0;
    recordfile::Append(szPath, "probe " + std::to_string(bCloexecGone) + std::to_string(bPlainKept) +
                                   std::to_string(bOwnInherit));
    return 0;
}

int ReturnAtOnce(int, int, const char*, const videowindow&, bool)
{
    return 3;
}

// One status byte and what the poll that reads it must do: the status it leads to, whether near
// end is reported and whether a complaint is printed.
struct bytecase {
    char cByte;
    uint32_t uStatus;
    bool bNearEnd;
    bool bInvalid;
};

// Names the case (the bytes of a struct with padding are not all set).
void PrintTo(const bytecase& c, std::ostream* pOut)
{
    *pOut << "byte " << c.cByte;
}

class playerprocbytes : public ::testing::TestWithParam<bytecase>
{};

TEST_P(playerprocbytes, StatusByteSetsTheStatus)
{
    stderrcapture err;
    s_cScriptByte = GetParam().cByte;
    playerproc player(WriteOneByte);
    ASSERT_TRUE(player.Start("/v.mp4", WINDOW, false));
    EXPECT_EQ(player.GetStatus(), PLAYER_STOPPED);
    bool bNearEndSeen = false;
    bool bDone = PollUntil(
        player,
        [&] {
            // The report holds only for the poll that read the byte, so it is collected over the
            // polls; a look at the end would miss it.
            bNearEndSeen = bNearEndSeen || player.NearEndReported();
            // An invalid byte leaves the status at stopped, which it has from the start. The
            // status alone would end the wait before the byte is read, so that case also waits for
            // the message.
            return player.GetStatus() == GetParam().uStatus && (!GetParam().bInvalid || !err.Text().empty());
        },
        2000);
    EXPECT_TRUE(bDone);
    EXPECT_EQ(bNearEndSeen, GetParam().bNearEnd);
    EXPECT_EQ(err.Text().find("Invalid char recieved \n") != std::string::npos, GetParam().bInvalid);
    // Only the one report: the next passes change nothing.
    PollUntil(
        player, [] { return false; }, 20);
    EXPECT_EQ(player.GetStatus(), GetParam().uStatus);
    EXPECT_FALSE(player.NearEndReported());
    player.Kill();
}

INSTANTIATE_TEST_SUITE_P(
    bytes, playerprocbytes,
    ::testing::Values(bytecase{'e', PLAYER_ENDED, false, false}, bytecase{'f', PLAYER_GONE, false, false},
                      bytecase{'g', PLAYER_PLAYING, false, false}, bytecase{'l', PLAYER_NEAR_END, true, false},
                      bytecase{'p', PLAYER_PAUSED, false, false}, bytecase{'q', PLAYER_STOPPED, false, false},
                      bytecase{'x', PLAYER_STOPPED, false, true}));

// Follows one player from start to end. Play is confirmed by its status before more is sent;
// pause, rewind and quit then go out back to back, and the record must show that the pipe kept
// them in order.
TEST(playerproc, CommandsReachTheChildAndQuitEndsIt)
{
    recordfile record;
    SetPlayerRecord(record.Path());
    playerproc player(ObedientPlayer);
    ASSERT_TRUE(player.Start("/ss/a b.mp4", WINDOW, true));
    ASSERT_TRUE(record.WaitLines("start", 1, 2000));
    EXPECT_EQ(record.LinesWith("start")[0], StartLine("/ss/a b.mp4", WINDOW, true));
    ASSERT_TRUE(PollUntil(
        player, [&] { return player.GetStatus() == PLAYER_PAUSED; }, 2000));
    player.SendPlay();
    ASSERT_TRUE(PollUntil(
        player, [&] { return player.GetStatus() == PLAYER_PLAYING; }, 2000));
    player.SendPause();
    player.SendRewind();
    player.SendQuit();
    EXPECT_TRUE(player.IsQuitting());
    ASSERT_TRUE(PollUntil(
        player, [&] { return !player.HasProcess(); }, 2000));
    EXPECT_EQ(player.GetStatus(), PLAYER_GONE);
    // Reaping the process also clears the quit state, so the next player does not inherit an old
    // deadline.
    EXPECT_FALSE(player.IsQuitting());
    EXPECT_EQ(record.LinesWith("cmd"), (std::vector<std::string>{"cmd g", "cmd p", "cmd r", "cmd q"}));
    SetPlayerRecord("");
}

TEST(playerproc, ACrashedPlayerIsReapedAsGone)
{
    playerproc player(Crash);
    ASSERT_TRUE(player.Start("/v.mp4", WINDOW, false));
    // The pid is kept because the check for a reaped process comes after the player has let go of
    // it.
    pid_t pid = player.GetPid();
    ASSERT_TRUE(PollUntil(
        player, [&] { return !player.HasProcess(); }, 2000));
    EXPECT_EQ(player.GetStatus(), PLAYER_GONE);
    EXPECT_FALSE(ProcessExists(pid));
    // Nothing is left to watch.
    waitset ws;
    player.Poll(ws);
    // With no process left, a poll must add neither a descriptor nor SIGCHLD to the wait set, or
    // the service loop would wait on something that is gone.
    EXPECT_EQ(ws.GetLimit(), 0);
    EXPECT_FALSE(ws.IsSignalAllowed(SIGCHLD));
}

TEST(playerproc, AClosedStatusPipeIsGoneAndNoLongerWatched)
{
    playerproc player(ClosePipeAndLinger);
    ASSERT_TRUE(player.Start("/v.mp4", WINDOW, false));
    pid_t pid = player.GetPid();
    ASSERT_TRUE(PollUntil(
        player, [&] { return player.GetStatus() == PLAYER_GONE; }, 2000));
    waitset ws;
    player.Poll(ws);
    EXPECT_TRUE(player.HasProcess());
    EXPECT_EQ(ws.GetLimit(), 0); // an ended pipe would wake every wait
    // The process still has to be reaped, so its end must be able to wake the wait even though its
    // pipe is no longer watched.
    EXPECT_TRUE(ws.IsSignalAllowed(SIGCHLD));
    // The next start kills the lingering process first.
    ASSERT_TRUE(player.Start("/w.mp4", WINDOW, false));
    EXPECT_FALSE(ProcessExists(pid));
    EXPECT_NE(player.GetPid(), pid);
    player.Kill();
    EXPECT_FALSE(player.HasProcess());
}

TEST(playerproc, AStartWhileAPlayerRunsKillsTheOldOne)
{
    recordfile record;
    SetPlayerRecord(record.Path());
    playerproc player(StubbornPlayer);
    ASSERT_TRUE(player.Start("/one.mp4", WINDOW, false));
    pid_t pidOld = player.GetPid();
    ASSERT_TRUE(record.WaitLines("start", 1, 2000));
    ASSERT_TRUE(player.Start("/two.mp4", WINDOW, false));
    // Checked right after Start, with no poll between: the old process must be killed and reaped
    // inside that call.
    EXPECT_FALSE(ProcessExists(pidOld));
    EXPECT_EQ(player.GetStatus(), PLAYER_STOPPED);
    // Waits until the second player has written its line, so that it is not killed before it got
    // that far.
    ASSERT_TRUE(record.WaitLines("start", 2, 2000));
    player.Kill();
    SetPlayerRecord("");
}

TEST(playerproc, APlayerIgnoringQuitIsKilledAtTheDeadline)
{
    playerproc player(StubbornPlayer);
    ASSERT_TRUE(player.Start("/v.mp4", WINDOW, false));
    auto tQuit = std::chrono::steady_clock::now();
    player.SendQuit();
    // The 5 seconds only keep a broken deadline from hanging the test; the real limits are checked
    // below.
    while (player.HasProcess() && std::chrono::steady_clock::now() - tQuit < std::chrono::seconds(5)) {
        waitset ws;
        player.Poll(ws);
        // The poll itself may have reaped the player, and then there is no deadline left to wait
        // for.
        if (player.HasProcess()) {
            // The wait itself ends in time for the kill.
            EXPECT_LE(ws.GetTimeout(), (PLAYER_QUIT_DEADLINE_MS + 1) * 1000);
            ws.Wait();
        }
    }
    auto uMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tQuit).count();
    EXPECT_FALSE(player.HasProcess());
    EXPECT_EQ(player.GetStatus(), PLAYER_GONE);
    EXPECT_GE(uMs, 1900);
    EXPECT_LE(uMs, 3000);
}

TEST(playerproc, TheChildKeepsOnlyItsOwnDescriptors)
{
    // The body runs in a forked copy without an exec, so descriptors marked close-on-exec do not
    // vanish by themselves: starting a player has to close them. The read end of each pipe serves
    // as the probe.
    tempdir dir;
    std::string sRecord = dir.File("probe.txt");
    int aiCloexec[2];
    int aiPlain[2];
    ASSERT_EQ(pipe2(aiCloexec, O_CLOEXEC), 0);
    ASSERT_EQ(pipe(aiPlain), 0);
    s_fdCloexecProbe = aiCloexec[0];
    s_fdPlainProbe = aiPlain[0];
    playerproc player(ProbeDescriptors);
    // The path carries the record file's name to the body.
    ASSERT_TRUE(player.Start(sRecord.c_str(), WINDOW, false));
    ASSERT_TRUE(PollUntil(
        player, [&] { return !player.HasProcess(); }, 2000));
    // The three flags in the order they are written: marked one closed, plain one kept, own pipe
    // ends open and unmarked.
    EXPECT_EQ(ReadFileBytes(sRecord), "probe 111\n");
    for (int fd : {aiCloexec[0], aiCloexec[1], aiPlain[0], aiPlain[1]}) {
        close(fd);
    }
}

// A fork copies the unwritten stdio buffer, and a child that flushed its copy would write the text
// a second time. The test puts stdout on a file, leaves text in the buffer across a start and
// expects that text once, not "pendingpending".
TEST(playerproc, BufferedOutputIsWrittenOnce)
{
    tempdir dir;
    std::string sOut = dir.File("stdout.txt");
    // Sends out earlier test output first, so that it does not land in the file.
    fflush(stdout);
    int fdSaved = dup(STDOUT_FILENO);
    int fdFile = open(sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fdFile, 0);
    dup2(fdFile, STDOUT_FILENO);
    close(fdFile);
    {
        playerproc player(ReturnAtOnce);
        // Full buffering on a file: this stays in the buffer until the fork.
        printf("pending");
        ASSERT_TRUE(player.Start("/v.mp4", WINDOW, false));
        PollUntil(
            player, [&] { return !player.HasProcess(); }, 2000);
    }
    // The buffer must be written while descriptor 1 is still the file; after the dup2 it would go
    // to the real stdout.
    fflush(stdout);
    dup2(fdSaved, STDOUT_FILENO);
    close(fdSaved);
    EXPECT_EQ(ReadFileBytes(sOut), "pending");
}

TEST(playerproc, AnEmptyPathStartsNothing)
{
    playerproc player(ReturnAtOnce);
    EXPECT_FALSE(player.Start("", WINDOW, false));
    EXPECT_FALSE(player.Start(nullptr, WINDOW, false));
    EXPECT_FALSE(player.HasProcess());
    // A player that was never started counts as gone, the same as one that has ended.
    EXPECT_EQ(player.GetStatus(), PLAYER_GONE);
    // Without a process a quit starts no deadline.
    player.SendQuit();
    EXPECT_FALSE(player.IsQuitting());
}

// ---- the player loop over a scripted engine ----

class scriptengine : public playerengine
{
public:
    // A plain bool, so it has to be set before Run starts the thread. The other members are atomic
    // because the test and the loop thread use them at the same time.
    bool m_bOpens = true;
    std::atomic<uint32_t> m_uState{VIDEOSTATE_NULL};
    std::atomic<bool> m_bNearEnd{false};
    std::atomic<bool> m_bQuit{false};
    std::atomic<int> m_iRewinds{0};
    std::atomic<bool> m_bClosed{false};

    bool Open(const char*, const videowindow&, bool) override
    {
        if (m_bOpens) {
            m_uState = VIDEOSTATE_READY;
        }
        return m_bOpens;
    }
    void Play() override { m_uState = VIDEOSTATE_PLAYING; }
    void Pause() override { m_uState = VIDEOSTATE_PAUSED; }
    void Quit() override { m_bQuit = true; }
    void Rewind() override
    {
        ++m_iRewinds;
        // Ends the near-end reports, which the loop would otherwise repeat on each pass.
        m_bNearEnd = false;
    }
    bool IsNearEnd() override { return m_bNearEnd; }
    uint32_t GetState() override { return m_uState; }
    bool IsDone() override { return m_bQuit; }
    void Close() override { m_bClosed = true; }
};

// Runs PlayerRun in a thread and plays the service: commands are written to one pipe, status bytes
// read from the other. The engine has to be prepared before Run, and the exit code read after the
// thread has been joined.
class playerloop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe2(m_aiCommand, O_NONBLOCK), 0);
        ASSERT_EQ(pipe2(m_aiStatus, O_NONBLOCK), 0);
        m_pLog = tmpfile();
        ASSERT_NE(m_pLog, nullptr);
    }
    void TearDown() override
    {
        // A test that did not join its thread still has the loop running. Closing the write end
        // lets the loop finish, and the join must come before the log is closed, because the loop
        // was given that file.
        if (m_thread.joinable()) {
            close(m_aiCommand[1]); // the loop sees the service gone
            m_aiCommand[1] = -1;
            m_thread.join();
        }
        // An end that a test closed early is set to -1 and skipped, so it is not closed twice.
        for (int fd : {m_aiCommand[1], m_aiStatus[0]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        fclose(m_pLog);
    }
    void Run()
    {
        m_thread = std::thread([this] {
            m_iExit = PlayerRun(m_engine, m_aiCommand[0], m_aiStatus[1], "/v.mp4", WINDOW, true, m_pLog);
            m_bEnded = true;
        });
    }
    void Command(char cByte) { ASSERT_EQ(write(m_aiCommand[1], &cByte, 1), 1); }
    // The next status byte; 0 on time-out, -1 at the end of the pipe.
    int NextStatus(unsigned uTimeoutMs = 2000)
    {
        struct pollfd pfd = {m_aiStatus[0], POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(uTimeoutMs)) <= 0) {
            return 0;
        }
        char cByte;
        ssize_t iGot = read(m_aiStatus[0], &cByte, 1);
        // Status bytes are letters and thus above 0, which keeps them apart from 0 for a time-out
        // and -1 for the end.
        return iGot == 1 ? cByte : -1;
    }
    // Reads until the byte comes; false when the pipe ends or times out.
    bool StatusComes(char cWanted)
    {
        for (int iByte; (iByte = NextStatus()) > 0;) {
            if (iByte == cWanted) {
                return true;
            }
        }
        return false;
    }
    // Moves the position of the file the loop writes to, so call it once the thread has been
    // joined.
    std::string LogText()
    {
        fflush(m_pLog);
        rewind(m_pLog);
        std::string sText;
        for (int c; (c = fgetc(m_pLog)) != EOF;) {
            sText += static_cast<char>(c);
        }
        return sText;
    }

    scriptengine m_engine;
    int m_aiCommand[2] = {-1, -1};
    int m_aiStatus[2] = {-1, -1};
    FILE* m_pLog = nullptr;
    std::thread m_thread;
    std::atomic<int> m_iExit{-1};
    std::atomic<bool> m_bEnded{false};
};

TEST_F(playerloop, CommandsDriveTheEngineAndChangesAreReported)
{
    Run();
    Command('p');
    EXPECT_EQ(NextStatus(), 'p');
    Command('g');
    EXPECT_EQ(NextStatus(), 'g');
    Command('x'); // ignored
    m_engine.m_bNearEnd = true;
    EXPECT_EQ(NextStatus(), 'l');
    EXPECT_EQ(NextStatus(), 'l'); // on every pass while it holds
    Command('r');
    ASSERT_TRUE(WaitFor([&] { return m_engine.m_iRewinds == 1; }, 2000));
    // Sets the state directly, as if the video had run out; the loop must notice the change
    // without a command.
    m_engine.m_uState = VIDEOSTATE_ENDED;
    // Near-end bytes from before the rewind may still be in the pipe, so this reads past them
    // instead of expecting the next byte to be 'e'.
    EXPECT_TRUE(StatusComes('e'));
    Command('q');
    EXPECT_TRUE(StatusComes('f'));
    EXPECT_EQ(NextStatus(), -1); // the status pipe is closed after 'f'
    // m_iExit is stored when PlayerRun returns, which can be later than the close of the pipe, so
    // the join has to come first.
    m_thread.join();
    EXPECT_EQ(m_iExit, PLAYER_EXIT_QUIT);
    EXPECT_TRUE(m_engine.m_bClosed);
    EXPECT_EQ(m_engine.m_iRewinds, 1);
}

TEST_F(playerloop, AVideoThatDoesNotOpenEndsWithCodeOne)
{
    m_engine.m_bOpens = false;
    Run();
    // No other status may come before the finishing byte, and the engine must be closed even
    // though it did not open.
    EXPECT_EQ(NextStatus(), 'f');
    EXPECT_EQ(NextStatus(), -1);
    m_thread.join();
    EXPECT_EQ(m_iExit, PLAYER_EXIT_FAILED);
    EXPECT_TRUE(m_engine.m_bClosed);
}

TEST_F(playerloop, TheServiceGoingAwayEndsThePlayer)
{
    Run();
    // No quit is sent: the end of the command pipe alone must stop the loop. The exit code is then
    // the one for failure, unlike after a quit.
    close(m_aiCommand[1]);
    m_aiCommand[1] = -1;
    EXPECT_TRUE(StatusComes('f'));
    m_thread.join();
    EXPECT_EQ(m_iExit, PLAYER_EXIT_FAILED);
    EXPECT_NE(LogText().find("Control pipe closed!"), std::string::npos);
}

} // namespace
