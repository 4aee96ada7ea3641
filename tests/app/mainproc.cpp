/*
 * Runs the main program as a child and observes it through two files and a pipe. Start forks and
 * keeps the pipe's read end; the log and output are read back from their files on each request.
 * Watchdog bytes are collected only while one of the read methods runs, and they add up in one
 * list over all calls. Wait or the destructor ends the child's life, after which the files and the
 * collected bytes can still be read through Wait's object.
 */
#include "mainproc.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "testutil.h"

namespace {

long long NowMsSteady()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

mainproc::~mainproc()
{
    if (m_pid > 0) {
        KillAndReap(m_pid);
    }
    if (m_fdWatchdog >= 0) {
        close(m_fdWatchdog);
    }
}

// On failure m_pid stays -1, so Wait then returns -1 and Signal does nothing. Use one object per
// start: a second would overwrite the pid and the pipe descriptor.
bool mainproc::Start(const std::string& sFolder, const std::vector<std::string>& vsArgs,
                     const std::vector<std::string>& vsEnv, bool bWatchdog)
{
    m_sLog = sFolder + "/kelvromain.log";
    m_sOut = sFolder + "/kelvromain.out";
    int aiPipe[2];
    if (pipe2(aiPipe, O_CLOEXEC) != 0) {
        return false;
    }
    int fdLog = open(m_sLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int fdOut = open(m_sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Everything the child needs is built before fork: it only execs or _exits.
    std::vector<std::string> vsProgramArgs;
    if (bWatchdog) {
        vsProgramArgs.push_back(std::to_string(WATCHDOG_FD));
    }
    vsProgramArgs.insert(vsProgramArgs.end(), vsArgs.begin(), vsArgs.end());
    execcommand command(OwnProgramArgv(KELVRO_MAIN_PATH, vsProgramArgs), vsEnv);

    m_llStartMs = NowMsSteady();
    // A file that did not open takes the same clean-up path as a failed fork.
    pid_t pid = fdLog >= 0 && fdOut >= 0 ? fork() : -1;
    if (pid == 0) {
        // dup2 clears close-on-exec on the new descriptors.
        if (dup2(fdOut, STDOUT_FILENO) < 0 || dup2(fdLog, STDERR_FILENO) < 0 || dup2(aiPipe[1], WATCHDOG_FD) < 0) {
            _exit(127);
        }
        command.Exec();
        // Reached only when the exec failed; _exit skips the exit handlers and stdio buffers
        // inherited from the test.
        _exit(127);
    }
    // The parent must give up its write end, or the pipe would never report its end once the child
    // is gone.
    close(aiPipe[1]);
    if (fdLog >= 0) {
        close(fdLog);
    }
    if (fdOut >= 0) {
        close(fdOut);
    }
    if (pid < 0) {
        close(aiPipe[0]);
        return false;
    }
    m_pid = pid;
    m_fdWatchdog = aiPipe[0];
    return true;
}

int mainproc::Wait(unsigned uTimeoutMs)
{
    if (m_pid <= 0) {
        return -1;
    }
    int iStatus = 0;
    if (!ReapWithin(m_pid, uTimeoutMs, iStatus)) {
        KillAndReap(m_pid);
        m_pid = -1;
        return -1;
    }
    // The pid may be reused once reaped, so it is forgotten here and neither Signal nor the
    // destructor can hit another process.
    m_pid = -1;
    return iStatus;
}

void mainproc::Signal(int iSig)
{
    // kill with -1 would signal every process the test is allowed to reach.
    if (m_pid > 0) {
        kill(m_pid, iSig);
    }
}

std::string mainproc::Log() const
{
    return ReadFileBytes(m_sLog);
}

std::string mainproc::Output() const
{
    return ReadFileBytes(m_sOut);
}

bool mainproc::WaitForLog(const std::string& sText, unsigned uTimeoutMs) const
{
    return WaitFor([&] { return Log().find(sText) != std::string::npos; }, uTimeoutMs);
}

// Returns true once the pipe has closed, false when the time runs out first. A timeout or
// interrupted poll goes back to the loop, which works out the remaining time again.
bool mainproc::ReadWatchdogFor(unsigned uMs)
{
    long long llEnd = NowMsSteady() + uMs;
    while (!m_bClosed && m_fdWatchdog >= 0) {
        long long llLeft = llEnd - NowMsSteady();
        if (llLeft <= 0) {
            return false;
        }
        struct pollfd pfd = {m_fdWatchdog, POLLIN, 0};
        int iReady = poll(&pfd, 1, static_cast<int>(llLeft));
        if (iReady <= 0) {
            continue;
        }
        char acBuf[64];
        ssize_t iRead = read(m_fdWatchdog, acBuf, sizeof(acBuf));
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that every writer is gone; a read error other than an interruption also ends
        // the reading for good.
        if (iRead <= 0) {
            m_bClosed = true;
            break;
        }
        // One time serves the whole batch, and it is that of the read: a byte written at 500 ms
        // but read at 2000 gets 2000.
        unsigned uAt = Elapsed();
        for (ssize_t i = 0; i < iRead; ++i) {
            m_vBytes.push_back({acBuf[i], uAt});
        }
    }
    return m_bClosed;
}

void mainproc::ReadWatchdog(unsigned uMs)
{
    ReadWatchdogFor(uMs);
}

bool mainproc::ReadWatchdogToEnd(unsigned uTimeoutMs)
{
    return ReadWatchdogFor(uTimeoutMs);
}

std::string mainproc::WatchdogText() const
{
    std::string s;
    for (const watchdogbyte& b : m_vBytes) {
        s += b.c;
    }
    return s;
}

unsigned mainproc::Elapsed() const
{
    return static_cast<unsigned>(NowMsSteady() - m_llStartMs);
}

std::vector<std::string> LinesWith(const std::string& sLog, const std::string& sText)
{
    std::vector<std::string> vsOut;
    std::istringstream in(sLog);
    std::string sLine;
    while (std::getline(in, sLine)) {
        if (sLine.find(sText) != std::string::npos) {
            vsOut.push_back(sLine);
        }
    }
    return vsOut;
}

long long mainproc::CpuMs() const
{
    std::ifstream file("/proc/" + std::to_string(m_pid) + "/stat");
    std::string sStat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces; the fields after it are fixed:
    // state is the first, user and system time the 12th and 13th.
    size_t uEnd = sStat.rfind(')');
    // Without a process, or with its stat file unreadable, there is no time to report.
    if (m_pid <= 0 || uEnd == std::string::npos) {
        return -1;
    }
    std::istringstream fields(sStat.substr(uEnd + 1));
    std::string sField;
    long long llUser = -1;
    long long llSystem = -1;
    for (int i = 1; i <= 13 && fields >> sField; ++i) {
        if (i == 12) {
            llUser = std::stoll(sField);
        } else if (i == 13) {
            llSystem = std::stoll(sField);
        }
    }
    if (llUser < 0 || llSystem < 0) {
        return -1;
    }
    // Multiplying first keeps the fraction: 12 ticks at 100 a second give 120 ms, where dividing
    // first would give 0.
    return (llUser + llSystem) * 1000 / sysconf(_SC_CLK_TCK);
}
