// kelvromain as a child process: its standard output and error go to files,
// the write end of a pipe is its watchdog descriptor, and the test reads
// the bytes as they come with the time each arrived.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct watchdogbyte {
    char c;
    unsigned uMs; // since the process was started
};

class mainproc
{
public:
    // The descriptor number the child gets its watchdog pipe on.
    static constexpr int WATCHDOG_FD = 3;

    mainproc() = default;
    ~mainproc();
    mainproc(const mainproc&) = delete;
    mainproc& operator=(const mainproc&) = delete;

    // The pipe is always open on WATCHDOG_FD; with bWatchdog the first
    // argument names it. vsArgs follow; vsEnv entries "NAME=value" are added.
    bool Start(const std::string& sFolder, const std::vector<std::string>& vsArgs,
               const std::vector<std::string>& vsEnv, bool bWatchdog = true);
    // Exit status as waitpid gives it, or -1 when it did not end in time (it is then killed).
    int Wait(unsigned uTimeoutMs);
    void Signal(int iSig);

    std::string Log() const;
    std::string Output() const;
    // Waits until the log holds the text.
    bool WaitForLog(const std::string& sText, unsigned uTimeoutMs) const;
    // Reads the watchdog pipe for uMs (or until it is closed).
    void ReadWatchdog(unsigned uMs);
    // Reads until the pipe is closed (every writer gone).
    bool ReadWatchdogToEnd(unsigned uTimeoutMs);
    const std::vector<watchdogbyte>& WatchdogBytes() const { return m_vBytes; }
    std::string WatchdogText() const;
    // Milliseconds since Start.
    unsigned Elapsed() const;
    pid_t Pid() const { return m_pid; }

private:
    bool ReadWatchdogFor(unsigned uMs);

    pid_t m_pid = -1;
    int m_fdWatchdog = -1;
    bool m_bClosed = false;
    std::string m_sLog;
    std::string m_sOut;
    long long m_llStartMs = 0;
    std::vector<watchdogbyte> m_vBytes;
};

// The lines of a log that hold the text, in order.
std::vector<std::string> LinesWith(const std::string& sLog, const std::string& sText);
