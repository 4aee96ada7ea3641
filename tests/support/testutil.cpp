/*
 * Gives tests their helpers at process level: temp folders, captured log lines and standard
 * output, child processes and a cap on address space. For a child, execcommand lays out arguments
 * and environment before the fork, Start keeps the parent's ends of the pipes, ReadLine cuts the
 * output into lines, and Wait or the destructor reaps. Logged lines go to one list under a mutex
 * that every logcapture shares, so only one capture can be in use at a time.
 */
#include "testutil.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/logger.h"
#include "storage/filesys.h"

extern char** environ;

// ---- tempdir ----

tempdir::tempdir()
{
    const char* szBase = getenv("TMPDIR");
    std::string sTemplate = std::string(szBase && *szBase ? szBase : "/tmp") + "/kelvro-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer with its
    // own terminating zero.
    std::vector<char> vcName(sTemplate.begin(), sTemplate.end());
    vcName.push_back(0);
    // On failure the path stays empty, which the destructor takes to mean that there is nothing to
    // remove.
    if (mkdtemp(vcName.data())) {
        m_sPath = vcName.data();
    }
}

namespace {

int RemoveEntry(const char* szPath, const struct stat*, int, struct FTW*)
{
    return remove(szPath);
}

// Makes every folder above the last slash: "/tmp/a/b.txt" gives /tmp and /tmp/a. The search starts
// at 1 to pass over the root slash, and results are ignored because a folder that exists already
// is the usual case.
void MakeParents(const std::string& sPath)
{
    for (size_t uPos = 1; (uPos = sPath.find('/', uPos)) != std::string::npos; ++uPos) {
        mkdir(sPath.substr(0, uPos).c_str(), 0777);
    }
}

} // namespace

tempdir::~tempdir()
{
    if (!m_sPath.empty()) {
        // FTW_DEPTH visits the contents before their folder, since only an empty folder can be
        // removed. FTW_PHYS removes a symbolic link itself and does not walk into its target.
        nftw(m_sPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

std::string tempdir::Write(const std::string& sRel, const std::string& sContent) const
{
    std::string sPath = File(sRel);
    MakeParents(sPath);
    std::ofstream out(sPath, std::ios::binary | std::ios::trunc);
    out << sContent;
    return sPath;
}

std::string tempdir::MakeDir(const std::string& sRel) const
{
    std::string sPath = File(sRel);
    // The added slash makes MakeParents create the last part of the path as well.
    MakeParents(sPath + "/");
    return sPath;
}

std::string ReadFileBytes(const std::string& sPath)
{
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(sPath, std::ios::binary);
    std::ostringstream oss;
    oss << in.rdbuf();
    return oss.str();
}

bool FileExists(const std::string& sPath)
{
    struct stat st;
    return stat(sPath.c_str(), &st) == 0;
}

// ---- logcapture ----

namespace {

std::mutex s_mtxLog;
std::vector<std::string> s_vsLines;

void CaptureHook(int, const char* szLine)
{
    std::lock_guard<std::mutex> lock(s_mtxLog);
    s_vsLines.push_back(szLine);
}

} // namespace

logcapture::logcapture(bool bDropOutput)
{
    // Emptied before the hook is set, so lines of an earlier capture are gone and none of the new
    // ones is lost.
    Clear();
    LogSetHook(CaptureHook, bDropOutput);
}

logcapture::~logcapture()
{
    LogSetHook(nullptr);
}

const std::vector<std::string>& logcapture::Lines() const
{
    return s_vsLines;
}

bool logcapture::Contains(const std::string& sPart) const
{
    std::lock_guard<std::mutex> lock(s_mtxLog);
    for (const std::string& sLine : s_vsLines) {
        if (sLine.find(sPart) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void logcapture::Clear()
{
    std::lock_guard<std::mutex> lock(s_mtxLog);
    s_vsLines.clear();
}

// ---- stdoutcapture ----

stdoutcapture::stdoutcapture()
{
    // Text buffered before the capture must leave now, or it would be written into the capture
    // later.
    fflush(stdout);
    testing::internal::CaptureStdout();
}

stdoutcapture::~stdoutcapture()
{
    Take();
}

std::string stdoutcapture::Take()
{
    if (m_bTaken) {
        return std::string();
    }
    // The framework's capture may be fetched once only; the flag makes a later Take, and the one
    // in the destructor, return an empty string instead.
    m_bTaken = true;
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// ---- child processes ----

execcommand::execcommand(const std::vector<std::string>& vsArgv, const std::vector<std::string>& vsEnv)
    : m_vsArgv(vsArgv)
{
    for (char** pp = environ; *pp; ++pp) {
        m_vsEnv.push_back(*pp);
    }
    m_vsEnv.insert(m_vsEnv.end(), vsEnv.begin(), vsEnv.end());
    // The strings stay where they are from here on.
    for (std::string& s : m_vsArgv) {
        // The pointers lead into the strings' own storage. If either vector grew after this, short
        // strings would move and the pointers would dangle; a copied object would point into the
        // old one.
        m_vpArgv.push_back(&s[0]);
    }
    m_vpArgv.push_back(nullptr);
    for (std::string& s : m_vsEnv) {
        m_vpEnv.push_back(&s[0]);
    }
    m_vpEnv.push_back(nullptr);
}

// Allocates nothing, which matters after a fork in a process with threads. execve does not search
// PATH, so the first argument must be a path.
void execcommand::Exec() const
{
    if (m_vpArgv[0] != nullptr) {
        execve(m_vpArgv[0], m_vpArgv.data(), m_vpEnv.data());
    }
}

void KillAndReap(pid_t pid)
{
    kill(pid, SIGKILL);
    int iStatus;
    while (waitpid(pid, &iStatus, 0) < 0 && errno == EINTR) {
    }
}

bool ReapWithin(pid_t pid, unsigned uTimeoutMs, int& iStatus)
{
    // With WNOHANG, waitpid gives 0 while the child runs and -1 on an error; both count as not
    // finished, so the polling goes on until the time-out.
    return WaitFor([&] { return waitpid(pid, &iStatus, WNOHANG) == pid; }, uTimeoutMs);
}

// ---- childproc ----

bool childproc::Start(const std::vector<std::string>& vsArgv, const std::vector<std::string>& vsEnv)
{
    int aiPipe[2];
    // Close-on-exec keeps these ends out of other children. A write end left open in one of them
    // would hold back the end of file that ReadLine relies on.
    if (vsArgv.empty() || pipe2(aiPipe, O_CLOEXEC) != 0) {
        return false;
    }
    int aiIn[2] = {-1, -1};
    if (m_bStdin && pipe2(aiIn, O_CLOEXEC) != 0) {
        close(aiPipe[0]);
        close(aiPipe[1]);
        return false;
    }
    execcommand command(vsArgv, vsEnv);

    pid_t pid = fork();
    if (pid < 0) {
        close(aiPipe[0]);
        close(aiPipe[1]);
        if (m_bStdin) {
            close(aiIn[0]);
            close(aiIn[1]);
        }
        return false;
    }
    if (pid == 0) {
        // The copy made by dup2 does not carry the close-on-exec flag, so it survives the exec
        // while the original ends close.
        dup2(aiPipe[1], STDOUT_FILENO);
        if (aiIn[0] >= 0) {
            dup2(aiIn[0], STDIN_FILENO);
        }
        command.Exec();
        // _exit skips exit handlers and does not flush the stdio buffers copied from the parent,
        // which would print their text twice.
        _exit(127);
    }
    // The parent has to drop its own write end, or reading would never meet the end of the output.
    close(aiPipe[1]);
    m_fdOut = aiPipe[0];
    if (aiIn[0] >= 0) {
        close(aiIn[0]);
        m_fdIn = aiIn[1];
    }
    m_pid = pid;
    return true;
}

bool childproc::WriteStdin(const std::string& sText)
{
    size_t uDone = 0;
    while (m_fdIn >= 0 && uDone < sText.size()) {
        ssize_t iWritten = write(m_fdIn, sText.data() + uDone, sText.size() - uDone);
        if (iWritten < 0 && errno == EINTR) {
            continue;
        }
        if (iWritten <= 0) {
            return false;
        }
        uDone += static_cast<size_t>(iWritten);
    }
    return m_fdIn >= 0;
}

void childproc::CloseStdin()
{
    if (m_fdIn >= 0) {
        close(m_fdIn);
        m_fdIn = -1;
    }
}

// Bytes past the newline wait in m_sPending for the next call: after "ab\ncd" arrives, the first
// call gives "ab" and "cd" stays until its newline comes. A last line without a newline is not
// returned.
bool childproc::ReadLine(std::string& sLine, unsigned uTimeoutMs)
{
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(uTimeoutMs);
    for (;;) {
        size_t uNl = m_sPending.find('\n');
        if (uNl != std::string::npos) {
            sLine = m_sPending.substr(0, uNl);
            m_sPending.erase(0, uNl + 1);
            return true;
        }
        if (m_fdOut < 0) {
            return false;
        }
        auto tNow = std::chrono::steady_clock::now();
        if (tNow >= tEnd) {
            return false;
        }
        // Rounded up, because 0.4 ms left would become 0 and poll would spin until the deadline.
        int iWait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - tNow).count()) + 1;
        struct pollfd pfd = {m_fdOut, POLLIN, 0};
        int iReady = poll(&pfd, 1, iWait);
        if (iReady < 0 && errno == EINTR) {
            continue;
        }
        if (iReady <= 0) {
            return false;
        }
        char acBuf[512];
        ssize_t iRead = read(m_fdOut, acBuf, sizeof(acBuf));
        if (iRead <= 0) {
            close(m_fdOut);
            m_fdOut = -1;
            continue;
        }
        m_sPending.append(acBuf, static_cast<size_t>(iRead));
    }
}

void childproc::Signal(int iSig)
{
    if (m_pid > 0) {
        kill(m_pid, iSig);
    }
}

int childproc::Wait(unsigned uTimeoutMs)
{
    if (m_pid <= 0) {
        return -1;
    }
    int iStatus = 0;
    // After a time-out m_pid is kept, so the destructor still kills and reaps the child.
    if (!ReapWithin(m_pid, uTimeoutMs, iStatus)) {
        return -1;
    }
    // The system may reuse a reaped id; forgetting it keeps Signal and the destructor from hitting
    // another process.
    m_pid = -1;
    return iStatus;
}

childproc::~childproc()
{
    if (m_pid > 0) {
        KillAndReap(m_pid);
    }
    if (m_fdOut >= 0) {
        close(m_fdOut);
    }
    CloseStdin();
}

int RunToExit(const std::vector<std::string>& vsArgv, unsigned uTimeoutMs, const std::vector<std::string>& vsEnv)
{
    childproc child;
    if (!child.Start(vsArgv, vsEnv)) {
        return -1;
    }
    int iStatus = child.Wait(uTimeoutMs);
    return iStatus >= 0 && WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

std::string ToolPath(const std::string& sName)
{
    return std::string(KELVRO_TOOLS_DIR) + "/" + sName;
}

bool ChildInheritsFile(const std::string& sPath)
{
    // The shell exits 1 when one of its descriptors leads to the file.
    const char* szScript = "for f in /proc/self/fd/*; do [ \"$(readlink \"$f\")\" = \"$0\" ] && exit 1; done; exit 0";
    // The path goes in as $0, so the shell never parses it as script text.
    const char* const apArgv[] = {"/bin/sh", "-c", szScript, sPath.c_str(), nullptr};
    return !RunProgram(apArgv);
}

std::string UniqueSuffix()
{
    static std::atomic<unsigned> s_uCounter{0};
    // The process id separates test processes and the counter separates calls within one:
    // "_t1234_0", then "_t1234_1".
    return "_t" + std::to_string(getpid()) + "_" + std::to_string(s_uCounter++);
}

namespace {

// The process's virtual size in bytes, from /proc/self/status.
unsigned long long VirtualSize()
{
    std::ifstream file("/proc/self/status");
    std::string sKey;
    unsigned long long ullKb = 0;
    while (file >> sKey) {
        if (sKey == "VmSize:") {
            file >> ullKb;
            break;
        }
    }
    return ullKb * 1024;
}

} // namespace

bool CapAddressSpace(unsigned long long ullHeadroom)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0) {
        return false;
    }
    // Only the soft limit changes, so it can be raised again up to the hard one. With 100 MiB
    // mapped and 16 MiB of headroom the cap is 116 MiB.
    limit.rlim_cur = VirtualSize() + ullHeadroom;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

bool RestoreAddressSpace()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

std::vector<std::string> OwnProgramArgv(const std::string& sProgram, const std::vector<std::string>& vsArgs)
{
    std::vector<std::string> vsArgv;
#ifdef KELVRO_TEST_EMULATOR
    // The emulator is the program that execve starts; the real program and its arguments follow as
    // the emulator's own.
    vsArgv = {KELVRO_TEST_EMULATOR, "-L", "/"};
#endif
    vsArgv.push_back(sProgram);
    vsArgv.insert(vsArgv.end(), vsArgs.begin(), vsArgs.end());
    return vsArgv;
}

bool TestUnderValgrind()
{
#if __has_include(<valgrind/valgrind.h>)
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}
