// Helpers of the video service tests: standard-error capture, service
// processes, a record file children append to, raw socket clients, and
// the scripted player bodies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "testutil.h"
#include "video/playerproc.h"

// Sends what this process writes to file descriptor 2 (and what children
// forked meanwhile write there) to a file while it lives.
class stderrcapture
{
public:
    stderrcapture();
    ~stderrcapture();
    stderrcapture(const stderrcapture&) = delete;
    stderrcapture& operator=(const stderrcapture&) = delete;
    std::string Text() const;

private:
    tempdir m_dir;
    std::string m_sPath;
    int m_fdSaved = -1;
};

// A child process with its standard error in a file: a forked function or
// an executed program. Killed and reaped on destruction.
class servicechild
{
public:
    servicechild();
    ~servicechild();
    servicechild(const servicechild&) = delete;
    servicechild& operator=(const servicechild&) = delete;

    // The child runs fnBody and leaves by _exit with its result.
    bool Fork(const std::function<int()>& fnBody);
    // Standard output goes to /dev/null.
    bool Exec(const std::string& sProgram, const std::vector<std::string>& vsEnv);
    void Signal(int iSig);
    // Exit status as waitpid gives it; -1 on time-out.
    int Wait(unsigned uTimeoutMs);
    std::string Stderr() const;
    pid_t Pid() const { return m_pid; }

private:
    tempdir m_dir;
    std::string m_sErrPath;
    pid_t m_pid = -1;
};

// Lines that children append (one write each, O_APPEND).
class recordfile
{
public:
    recordfile();
    const std::string& Path() const { return m_sPath; }
    std::vector<std::string> Lines() const;
    // Lines that begin with sPrefix.
    std::vector<std::string> LinesWith(const std::string& sPrefix) const;
    bool WaitLines(const std::string& sPrefix, size_t uCount, unsigned uTimeoutMs) const;
    static void Append(const std::string& sPath, const std::string& sLine);

private:
    tempdir m_dir;
    std::string m_sPath;
};

// "B1 FB 08 00" -> bytes.
std::vector<uint8_t> Hex(const std::string& sHex);
std::string HexOf(const std::vector<uint8_t>& vuBytes);

// A raw client of a sequenced-packet service.
class rawclient
{
public:
    ~rawclient();
    bool Connect(const std::string& sName, unsigned uTimeoutMs);
    bool Send(const std::vector<uint8_t>& vuBytes) const;
    // One datagram within the time; false on time-out. An empty result
    // means the connection ended (closed by the peer or failed).
    bool Receive(std::vector<uint8_t>& vuBytes, unsigned uTimeoutMs) const;
    void Close();
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Where the scripted bodies write their record ("start ..." and "cmd X").
void SetPlayerRecord(const std::string& sPath);
// Reports paused, follows play and pause with their reports, finishes on
// quit; records every start and command.
int ObedientPlayer(int fdCommand, int fdStatus, const char* szPath, const videowindow& window, bool bSingleVideo);
// Records and reports like the obedient one but never quits.
int StubbornPlayer(int fdCommand, int fdStatus, const char* szPath, const videowindow& window, bool bSingleVideo);
// Records its start and ends at once, having shown nothing.
int FailingPlayer(int fdCommand, int fdStatus, const char* szPath, const videowindow& window, bool bSingleVideo);
// The "start" record line a start with these values writes.
std::string StartLine(const std::string& sPath, const videowindow& window, bool bSingleVideo);

// The direct children of a process (from /proc).
std::vector<pid_t> ChildrenOf(pid_t pid);
// User and system time a process has used, in clock ticks; -1 when unknown.
long CpuTicks(pid_t pid);
