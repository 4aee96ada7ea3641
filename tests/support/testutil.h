// Shared test helpers: temp folders, log capture, child processes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class tempdir
{
public:
    tempdir();
    ~tempdir();
    tempdir(const tempdir&) = delete;
    tempdir& operator=(const tempdir&) = delete;

    const std::string& Path() const { return m_sPath; }
    // Path of a file inside; Write makes the folders it needs.
    std::string File(const std::string& sRel) const { return m_sPath + "/" + sRel; }
    std::string Write(const std::string& sRel, const std::string& sContent) const;
    std::string MakeDir(const std::string& sRel) const;

private:
    std::string m_sPath;
};

std::string ReadFileBytes(const std::string& sPath);
bool FileExists(const std::string& sPath);

// Collects every line logged while it lives; with bDropOutput the lines
// go nowhere else (as in the fuzz targets).
class logcapture
{
public:
    explicit logcapture(bool bDropOutput = false);
    ~logcapture();
    logcapture(const logcapture&) = delete;
    logcapture& operator=(const logcapture&) = delete;

    const std::vector<std::string>& Lines() const;
    bool Contains(const std::string& sPart) const;
    void Clear();
};

// Collects what this process writes to standard output while it lives
// (or until Take); ends the capture even when a test returns early.
class stdoutcapture
{
public:
    stdoutcapture();
    ~stdoutcapture();
    stdoutcapture(const stdoutcapture&) = delete;
    stdoutcapture& operator=(const stdoutcapture&) = delete;

    std::string Take();

private:
    bool m_bTaken = false;
};

// A command line and environment made ready before fork, so that the child
// only has to exec or _exit. vsEnv entries "NAME=value" are added to the
// inherited environment.
class execcommand
{
public:
    execcommand(const std::vector<std::string>& vsArgv, const std::vector<std::string>& vsEnv);
    execcommand(const execcommand&) = delete;
    execcommand& operator=(const execcommand&) = delete;

    // In the child: returns only when the program could not be started.
    void Exec() const;

private:
    std::vector<std::string> m_vsArgv;
    std::vector<std::string> m_vsEnv;
    std::vector<char*> m_vpArgv;
    std::vector<char*> m_vpEnv;
};

// Kills a child (SIGKILL) and reaps it.
void KillAndReap(pid_t pid);
// Reaps a child that ends within uTimeoutMs, giving its status as waitpid
// does; false when it is still running.
bool ReapWithin(pid_t pid, unsigned uTimeoutMs, int& iStatus);

// A child process started with fork + exec; killed (SIGKILL) and reaped on destruction.
class childproc
{
public:
    childproc() = default;
    ~childproc();
    childproc(const childproc&) = delete;
    childproc& operator=(const childproc&) = delete;

    // vsEnv entries "NAME=value" are added to the inherited environment.
    // Standard output goes to a pipe read by ReadLine; standard error is inherited.
    bool Start(const std::vector<std::string>& vsArgv, const std::vector<std::string>& vsEnv = {});
    // Before Start: give the child a pipe as standard input (else it inherits ours).
    void EnableStdin() { m_bStdin = true; }
    // Writes to the child's standard input pipe; false without one.
    bool WriteStdin(const std::string& sText);
    void CloseStdin();
    // Reads one line of the child's standard output, waiting at most uTimeoutMs.
    bool ReadLine(std::string& sLine, unsigned uTimeoutMs);
    // Sends a signal; Wait reaps with a time-out and gives the exit status (-1 on time-out).
    void Signal(int iSig);
    int Wait(unsigned uTimeoutMs);
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_fdOut = -1;
    int m_fdIn = -1;
    bool m_bStdin = false;
    std::string m_sPending;
};

// Runs a program to its end with its standard output on an unread pipe: its
// exit code, or -1 when it could not start, was ended by a signal or ran
// longer than uTimeoutMs (it is then killed).
int RunToExit(const std::vector<std::string>& vsArgv, unsigned uTimeoutMs, const std::vector<std::string>& vsEnv = {});

// True when a program started the way the product starts /bin/cp and
// /bin/rm (RunProgram) holds a descriptor open on the file at sPath.
bool ChildInheritsFile(const std::string& sPath);

// Directory holding the built tools (tools/ of the build tree).
std::string ToolPath(const std::string& sName);

// A name unique to this test process, for socket suffixes.
std::string UniqueSuffix();

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVRO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KELVRO_TEST_ASAN)
constexpr bool TEST_ADDRESS_SANITIZER = true;
#else
constexpr bool TEST_ADDRESS_SANITIZER = false;
#endif

// Cross-built tests run under qemu-user, which cannot give everything the
// kernel can: such checks skip with a message saying what is missing.
#ifdef KELVRO_TESTS_EMULATED
constexpr bool TEST_EMULATED = true;
#else
constexpr bool TEST_EMULATED = false;
#endif

// True inside a Valgrind run (memcheck's leak check then also decides the
// exit code of every forked child that ends through exit()).
bool TestUnderValgrind();

// The command line that runs one of this build's own programs: through the
// emulator when the tests are emulated.
std::vector<std::string> OwnProgramArgv(const std::string& sProgram, const std::vector<std::string>& vsArgs);

// Lets this process map at most ullHeadroom more bytes (soft RLIMIT_AS), so
// that a larger allocation really fails; RestoreAddressSpace lifts the cap.
// The address sanitizer cannot run under such a cap.
bool CapAddressSpace(unsigned long long ullHeadroom);
bool RestoreAddressSpace();

// Polls fnDone every millisecond until it is true or uTimeoutMs pass.
template <typename F> bool WaitFor(F fnDone, unsigned uTimeoutMs);
#include "testutil.inl"
