// The README's run command on a terminal of its own: a pty with an
// interactive shell that runs it as a job, as a person at a terminal does.
// Closing the terminal or killing the command leaves none of its processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testutil.h"

namespace {

constexpr unsigned READY_BOUND_MS = 30000;
constexpr unsigned END_BOUND_MS = 15000;
// The command itself, its program and its five peers.
constexpr size_t STARTED_MIN = 7;

std::string ProcFile(pid_t pid, const char* szName)
{
    return ReadFileBytes("/proc/" + std::to_string(pid) + "/" + szName);
}

// Every live process whose environment holds the entry: all that the
// command started inherit it.
std::vector<pid_t> ProcessesWith(const std::string& sEntry)
{
    std::vector<pid_t> vPids;
    DIR* pDir = opendir("/proc");
    if (!pDir) {
        return vPids;
    }
    std::string sWant = sEntry + std::string(1, '\0');
    while (dirent* pEnt = readdir(pDir)) {
        pid_t pid = static_cast<pid_t>(atoi(pEnt->d_name));
        std::string sEnv = pid > 0 ? ProcFile(pid, "environ") : std::string();
        if (sEnv.compare(0, sWant.size(), sWant) == 0 || sEnv.find(std::string(1, '\0') + sWant) != std::string::npos) {
            vPids.push_back(pid);
        }
    }
    closedir(pDir);
    return vPids;
}

pid_t ParentOf(pid_t pid)
{
    std::string sStat = ProcFile(pid, "stat");
    size_t uEnd = sStat.rfind(')');
    return uEnd == std::string::npos ? -1 : atoi(sStat.c_str() + uEnd + 4); // ") S <ppid>"
}

// The terminal: the master side of a pty, an interactive shell on the other.
class terminal
{
public:
    ~terminal()
    {
        Close();
        if (m_pidShell > 0) {
            KillAndReap(m_pidShell);
        }
    }
    bool Open(const std::vector<std::string>& vsEnv)
    {
        m_fdMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fdMaster < 0 || grantpt(m_fdMaster) != 0 || unlockpt(m_fdMaster) != 0) {
            return false;
        }
        std::string sSlave = ptsname(m_fdMaster);
        execcommand command({"/bin/bash", "--norc", "--noprofile", "-i"}, vsEnv);
        m_pidShell = fork();
        if (m_pidShell == 0) {
            // The first terminal a new session opens becomes its own.
            int fd = setsid() < 0 ? -1 : open(sSlave.c_str(), O_RDWR);
            if (fd < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) {
                _exit(127);
            }
            command.Exec();
            _exit(127);
        }
        return m_pidShell > 0;
    }
    bool Type(const std::string& sLine) const
    {
        return write(m_fdMaster, sLine.data(), sLine.size()) == static_cast<ssize_t>(sLine.size());
    }
    // Reads what the terminal shows, so that writers never block on it.
    void Drain()
    {
        char acBuf[4096];
        ssize_t iGot;
        while (m_fdMaster >= 0 && (iGot = read(m_fdMaster, acBuf, sizeof(acBuf))) > 0) {
            m_sShown.append(acBuf, static_cast<size_t>(iGot));
        }
    }
    // The window closed: the kernel hangs up the session.
    void Close()
    {
        if (m_fdMaster >= 0) {
            close(m_fdMaster);
            m_fdMaster = -1;
        }
    }
    pid_t Shell() const { return m_pidShell; }
    const std::string& Shown() const { return m_sShown; }

private:
    int m_fdMaster = -1;
    pid_t m_pidShell = -1;
    std::string m_sShown;
};

struct endcase {
    const char* szName;
    bool bKillCommand; // else the terminal is closed
};

// Names the case (the bytes of a struct with padding are not all set).
void PrintTo(const endcase& c, std::ostream* pOut)
{
    *pOut << c.szName;
}

class runcommand : public ::testing::TestWithParam<endcase>
{};

TEST_P(runcommand, LeavesNoProcessBehind)
{
    tempdir dir;
    std::string sMarker = "KELVRO_SIM_DIR=" + dir.Path();
    std::string sTools = KELVRO_TOOLS_DIR;
    terminal term;
    ASSERT_TRUE(term.Open({sMarker, "KELVRO_BUILD_DIR=" + sTools.substr(0, sTools.rfind('/')), "KELVRO_SIM_BUILD=0",
                           "KELVRO_CAPTURE_S=1", "HISTFILE="}));
    ASSERT_TRUE(term.Type(std::string("bash ") + KELVRO_RUN_SCRIPT + "\n"));
    std::string sLog = dir.File("log/kelvromain.log");
    bool bReady = WaitFor(
        [&] {
            term.Drain();
            return ReadFileBytes(sLog).find("UI: Ready") != std::string::npos;
        },
        READY_BOUND_MS);
    std::vector<pid_t> vStarted = ProcessesWith(sMarker);
    EXPECT_TRUE(bReady) << term.Shown();
    EXPECT_GE(vStarted.size(), STARTED_MIN + 1) << term.Shown(); // and the shell

    if (GetParam().bKillCommand) {
        for (pid_t pid : vStarted) {
            if (ParentOf(pid) == term.Shell()) {
                kill(pid, SIGKILL);
            }
        }
        EXPECT_TRUE(WaitFor(
            [&] {
                term.Drain();
                return ProcessesWith(sMarker).size() == 1;
            },
            END_BOUND_MS));
    }
    term.Close();
    EXPECT_TRUE(WaitFor([&] { return ProcessesWith(sMarker).empty(); }, END_BOUND_MS));
    EXPECT_NE(ReadFileBytes(sLog).find("UI: Clean shutdown"), std::string::npos) << ReadFileBytes(sLog);
    for (pid_t pid : ProcessesWith(sMarker)) {
        std::string sCmd = ProcFile(pid, "cmdline");
        std::replace(sCmd.begin(), sCmd.end(), '\0', ' ');
        ADD_FAILURE() << "left running: " << sCmd;
        kill(pid, SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(ends, runcommand,
                         ::testing::Values(endcase{"TerminalClosed", false}, endcase{"CommandKilled", true}),
                         [](const ::testing::TestParamInfo<endcase>& info) { return std::string(info.param.szName); });

} // namespace
