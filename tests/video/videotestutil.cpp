/*
 * Lets a test run a service in a child process, talk to it over a raw socket and check afterwards
 * what it did. servicechild sends the child's standard error to a file, and the scripted players
 * append lines to a record file that the test reads back by prefix. The record path is a
 * process-wide variable, so SetPlayerRecord has to run before the fork whose child is to inherit
 * it. The test's own waits for exits, lines and replies take a time-out.
 */
#include "videotestutil.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "services/localconn.h"
#include "services/sysmanmsg.h"

// ---- stderrcapture ----

stderrcapture::stderrcapture() : m_sPath(m_dir.File("stderr.txt"))
{
    fflush(stderr);
    // O_APPEND puts each write at the current end of the file, so this process and its children do
    // not overwrite each other's text.
    int fd = open(m_sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    m_fdSaved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    // Descriptor 2 keeps the file open from here on; the first descriptor is no longer needed.
    close(fd);
}

stderrcapture::~stderrcapture()
{
    // Flushed before descriptor 2 is switched back, or buffered text would come out on the
    // restored standard error.
    fflush(stderr);
    dup2(m_fdSaved, STDERR_FILENO);
    close(m_fdSaved);
}

std::string stderrcapture::Text() const
{
    // Text still held by stdio would be missing from the file. Capturing goes on, so Text can be
    // called repeatedly.
    fflush(stderr);
    return ReadFileBytes(m_sPath);
}

// ---- servicechild ----

servicechild::servicechild() : m_sErrPath(m_dir.File("stderr.txt")) {}

servicechild::~servicechild()
{
    // Wait sets m_pid back to -1 once the child is reaped, so a number the system may have reused
    // is not killed here.
    if (m_pid > 0) {
        KillAndReap(m_pid);
    }
}

bool servicechild::Fork(const std::function<int()>& fnBody)
{
    // The child inherits a copy of every stdio buffer; text left in one would be written a second
    // time by the child's own flush.
    fflush(nullptr);
    // The dup2 copy on descriptor 2 does not carry O_CLOEXEC, so standard error survives an exec
    // while this descriptor does not.
    int fdErr = open(m_sErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fdErr < 0) {
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(fdErr);
        return false;
    }
    if (pid == 0) {
        dup2(fdErr, STDERR_FILENO);
        int iCode = fnBody();
        // _exit skips the exit handlers and static destructors inherited from the test process,
        // but also the stdio flush, which is therefore done by hand.
        fflush(nullptr);
        _exit(iCode);
    }
    close(fdErr);
    m_pid = pid;
    return true;
}

// True means that the fork worked, not that the program started: a failed start shows up later as
// exit code 127, which Wait gives as status 127 * 256 = 32512.
bool servicechild::Exec(const std::string& sProgram, const std::vector<std::string>& vsEnv)
{
    // Through the emulator when the tests are emulated.
    execcommand command(OwnProgramArgv(sProgram, {}), vsEnv);
    int fdErr = open(m_sErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fdErr < 0) {
        return false;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fdErr);
        return false;
    }
    if (pid == 0) {
        // What the media framework prints on standard output stays out of
        // the test's own output.
        int fdNull = open("/dev/null", O_WRONLY);
        dup2(fdNull, STDOUT_FILENO);
        dup2(fdErr, STDERR_FILENO);
        command.Exec();
        // Reached when the exec came back; the child must not return into the test's code.
        _exit(127);
    }
    close(fdErr);
    m_pid = pid;
    return true;
}

void servicechild::Signal(int iSig)
{
    if (m_pid > 0) {
        kill(m_pid, iSig);
    }
}

// The raw status needs WIFEXITED and WEXITSTATUS: exit code 1 arrives as 256. After a time-out
// m_pid is kept, so Wait can be tried again and the destructor still kills the child. Without a
// child the answer is -1 at once.
int servicechild::Wait(unsigned uTimeoutMs)
{
    if (m_pid <= 0) {
        return -1;
    }
    int iStatus = 0;
    if (!ReapWithin(m_pid, uTimeoutMs, iStatus)) {
        return -1;
    }
    m_pid = -1;
    return iStatus;
}

std::string servicechild::Stderr() const
{
    return ReadFileBytes(m_sErrPath);
}

// ---- recordfile ----

recordfile::recordfile() : m_sPath(m_dir.File("record.txt")) {}

std::vector<std::string> recordfile::Lines() const
{
    std::vector<std::string> vsLines;
    std::istringstream in(ReadFileBytes(m_sPath));
    std::string sLine;
    while (std::getline(in, sLine)) {
        vsLines.push_back(sLine);
    }
    return vsLines;
}

std::vector<std::string> recordfile::LinesWith(const std::string& sPrefix) const
{
    std::vector<std::string> vsOut;
    for (const std::string& s : Lines()) {
        // A line shorter than the prefix compares unequal, and an empty prefix takes every line.
        if (s.compare(0, sPrefix.size(), sPrefix) == 0) {
            vsOut.push_back(s);
        }
    }
    return vsOut;
}

bool recordfile::WaitLines(const std::string& sPrefix, size_t uCount, unsigned uTimeoutMs) const
{
    // The file is read afresh on each check. More lines than uCount also satisfy it.
    return WaitFor([&] { return LinesWith(sPrefix).size() >= uCount; }, uTimeoutMs);
}

// Static and given a path, so a child can append without owning the recordfile, whose directory
// belongs to the test.
void recordfile::Append(const std::string& sPath, const std::string& sLine)
{
    int fd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Text and newline go out in one write, which with O_APPEND keeps lines of several
        // processes from mixing.
        std::string sOut = sLine + "\n";
        ssize_t iIgnored = write(fd, sOut.data(), sOut.size());
        (void)iIgnored;
        close(fd);
    }
}

// ---- bytes ----

std::vector<uint8_t> Hex(const std::string& sHex)
{
    std::vector<uint8_t> vuOut;
    std::istringstream in(sHex);
    std::string sByte;
    while (in >> sByte) {
        // "FB" gives 251. A token that does not start as a hex number makes stoul throw, and a
        // longer one such as "1FB" keeps its low byte.
        vuOut.push_back(static_cast<uint8_t>(std::stoul(sByte, nullptr, 16)));
    }
    return vuOut;
}

std::string HexOf(const std::vector<uint8_t>& vuBytes)
{
    std::string sOut;
    // Room for a space, two digits and the terminator. The first byte gets no space, so {8, 0}
    // becomes "08 00".
    char acByte[4];
    for (uint8_t u : vuBytes) {
        snprintf(acByte, sizeof(acByte), "%s%02X", sOut.empty() ? "" : " ", u);
        sOut += acByte;
    }
    return sOut;
}

// ---- rawclient ----

rawclient::~rawclient()
{
    Close();
}

bool rawclient::Connect(const std::string& sName, unsigned uTimeoutMs)
{
    // Drops an earlier connection, so the object can connect again without leaking its descriptor.
    Close();
    return WaitFor(
        [&] {
            bool bRefused;
            // Tried until it succeeds or time runs out, since a service just started may not
            // listen yet. A refusal is retried like any other failure.
            m_fd = sysman::LocalConnect(sName.c_str(), bRefused);
            return m_fd >= 0;
        },
        uTimeoutMs);
}

bool rawclient::Send(const std::vector<uint8_t>& vuBytes) const
{
    // MSG_NOSIGNAL turns a send to a closed peer into a false result; SIGPIPE would end the whole
    // test program.
    return send(m_fd, vuBytes.data(), vuBytes.size(), MSG_EOR | MSG_NOSIGNAL) == static_cast<ssize_t>(vuBytes.size());
}

bool rawclient::Receive(std::vector<uint8_t>& vuBytes, unsigned uTimeoutMs) const
{
    struct pollfd pfd = {m_fd, POLLIN, 0};
    int iReady;
    // An interrupted poll starts over with the full time, so signals can lengthen the wait. With
    // m_fd at -1, poll ignores the entry and the call times out.
    do {
        iReady = poll(&pfd, 1, static_cast<int>(uTimeoutMs));
    } while (iReady < 0 && errno == EINTR);
    if (iReady <= 0) {
        return false;
    }
    uint8_t acBuf[sysman::SYSMANMSG_MAX];
    ssize_t iGot = recv(m_fd, acBuf, sizeof(acBuf), 0);
    if (iGot < 0) {
        iGot = 0; // an error ends the connection as a close does
    }
    vuBytes.assign(acBuf, acBuf + iGot);
    return true;
}

void rawclient::Close()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

// ---- scripted players ----

namespace {

std::string s_sRecord;

void Record(const std::string& sLine)
{
    // Without a path set, the players run unrecorded.
    if (!s_sRecord.empty()) {
        recordfile::Append(s_sRecord, sLine);
    }
}

void Report(int fdStatus, char cByte)
{
    ssize_t iIgnored = write(fdStatus, &cByte, 1);
    (void)iIgnored;
}

void RecordStart(const char* szPath, const videowindow& window, bool bSingleVideo)
{
    // The process id comes first, on a line of its own, so a test can find the player process
    // through the prefix "pid ".
    Record("pid " + std::to_string(getpid()));
    Record(StartLine(szPath, window, bSingleVideo));
}

// Next command byte; 0 when the service went away.
char NextCommand(int fdCommand)
{
    for (;;) {
        struct pollfd pfd = {fdCommand, POLLIN, 0};
        // The result is not looked at: the read below decides. On a non-blocking descriptor with
        // nothing to read it gives EAGAIN, and the loop polls for another 100 ms.
        poll(&pfd, 1, 100);
        char cByte;
        ssize_t iGot = read(fdCommand, &cByte, 1);
        if (iGot == 1) {
            return cByte;
        }
        if (iGot == 0 || (errno != EAGAIN && errno != EINTR)) {
            return 0;
        }
    }
}

int Follow(int fdCommand, int fdStatus, bool bQuits)
{
    Report(fdStatus, PLAYERREP_PAUSED);
    for (;;) {
        char cCmd = NextCommand(fdCommand);
        if (!cCmd) {
            return 1;
        }
        // Recorded before the report goes out, so a test that has seen the report also finds the
        // command in the record.
        Record(std::string("cmd ") + cCmd);
        if (cCmd == PLAYERCMD_PLAY) {
            Report(fdStatus, PLAYERREP_PLAYING);
        } else if (cCmd == PLAYERCMD_PAUSE) {
            // With bQuits false a quit falls through all branches: it is recorded but not
            // answered, and the loop runs on until the command channel closes or the process is
            // killed.
            Report(fdStatus, PLAYERREP_PAUSED);
        } else if (cCmd == PLAYERCMD_QUIT && bQuits) {
            Report(fdStatus, PLAYERREP_FINISHING);
            return 0;
        }
    }
}

} // namespace

void SetPlayerRecord(const std::string& sPath)
{
    s_sRecord = sPath;
}

std::string StartLine(const std::string& sPath, const videowindow& window, bool bSingleVideo)
{
    std::ostringstream out;
    // The path goes last because it may hold spaces. A 640 by 480 window at 10, 20 turned by 90,
    // single video, gives "start 640 480 10 20 90 1 /a b.mp4".
    out << "start " << window.iWidth << " " << window.iHeight << " " << window.iLeft << " " << window.iTop << " "
        << window.iRotation << " " << (bSingleVideo ? 1 : 0) << " " << sPath;
    return out.str();
}

int ObedientPlayer(int fdCommand, int fdStatus, const char* szPath, const videowindow& window, bool bSingleVideo)
{
    RecordStart(szPath, window, bSingleVideo);
    return Follow(fdCommand, fdStatus, true);
}

int StubbornPlayer(int fdCommand, int fdStatus, const char* szPath, const videowindow& window, bool bSingleVideo)
{
    RecordStart(szPath, window, bSingleVideo);
    return Follow(fdCommand, fdStatus, false);
}

int FailingPlayer(int, int, const char* szPath, const videowindow& window, bool bSingleVideo)
{
    RecordStart(szPath, window, bSingleVideo);
    return 1;
}

// ---- processes ----

std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> vPids;
    // This is the main thread's list; the kernel keeps children forked by another thread under
    // that thread's own id.
    std::istringstream in(ReadFileBytes("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t pidChild; in >> pidChild;) {
        vPids.push_back(pidChild);
    }
    return vPids;
}

long CpuTicks(pid_t pid)
{
    std::string sStat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command name, which may hold spaces itself.
    size_t uEnd = sStat.rfind(')');
    if (uEnd == std::string::npos) {
        return -1;
    }
    // Skips the parenthesis and the space, so the first field read is the state. The last
    // parenthesis counts, as the name may contain some too.
    std::istringstream in(sStat.substr(uEnd + 2));
    std::string sField;
    long lUser = -1;
    long lSystem = -1;
    // State is field 3; user and system time are fields 14 and 15.
    for (int iField = 3; iField <= 15 && in >> sField; ++iField) {
        if (iField == 14) {
            lUser = std::stol(sField);
        } else if (iField == 15) {
            lSystem = std::stol(sField);
        }
    }
    // A line that ends before field 15 leaves a -1 behind and so counts as unknown.
    return lUser < 0 || lSystem < 0 ? -1 : lUser + lSystem;
}
