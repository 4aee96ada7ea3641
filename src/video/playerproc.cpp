#include "video/playerproc.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/assertfail.h"
#include "runtime/thread.h"

namespace {

// Descriptors the child checks for close-on-exec.
constexpr int CHILD_FD_CNT = 1024;
constexpr uint32_t USEC_PER_MS = 1000;

void CloseFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

pid_t WaitBlocking(pid_t pid)
{
    int iStatus;
    pid_t iGot;
    do {
        iGot = waitpid(pid, &iStatus, 0);
    } while (iGot < 0 && errno == EINTR);
    return iGot;
}

} // namespace

bool playerproc::Start(const char* szPath, const videowindow& window, bool bSingleVideo)
{
    Kill();
    ClosePipes();
    if (!szPath || !szPath[0]) {
        return false;
    }
    ASSERT(m_pfnBody != nullptr);
    int aiStatus[2] = {-1, -1};
    int aiCommand[2] = {-1, -1};
    if (pipe2(aiStatus, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(aiCommand, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, "Pipe could not be created \n");
        for (int fd : {aiStatus[0], aiStatus[1], aiCommand[0], aiCommand[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return false;
    }
    // Buffered output would otherwise be written twice, once by each process.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        perror("Process could not be created");
        for (int fd : {aiStatus[0], aiStatus[1], aiCommand[0], aiCommand[1]}) {
            close(fd);
        }
        return false;
    }
    if (pid == 0) {
        close(aiStatus[0]);
        close(aiCommand[1]);
        RunChild(aiCommand[0], aiStatus[1], szPath, window, bSingleVideo);
    }
    close(aiStatus[1]);
    close(aiCommand[0]);
    m_pid = pid;
    m_fdCommand = aiCommand[1];
    m_fdStatus = aiStatus[0];
    m_uStatus = PLAYER_STOPPED;
    m_bQuitting = false;
    m_bNearEndRead = false;
    return true;
}

void playerproc::RunChild(int fdCommand, int fdStatus, const char* szPath, const videowindow& window, bool bSingleVideo)
{
    fcntl(fdCommand, F_SETFD, 0);
    fcntl(fdStatus, F_SETFD, 0);
    // Drops the service's sockets and every other descriptor not meant to
    // be inherited.
    for (int fd = 0; fd < CHILD_FD_CNT; ++fd) {
        int iFlags = fcntl(fd, F_GETFD);
        if (iFlags >= 0 && (iFlags & FD_CLOEXEC)) {
            close(fd);
        }
    }
    int iCode = m_pfnBody(fdCommand, fdStatus, szPath, window, bSingleVideo);
    fflush(nullptr);
    _exit(iCode);
}

void playerproc::SendByte(char cByte)
{
    if (m_fdCommand >= 0) {
        // Non-blocking: a full pipe drops the byte.
        ssize_t iIgnored = write(m_fdCommand, &cByte, 1);
        (void)iIgnored;
    }
}

void playerproc::SendQuit()
{
    SendByte(PLAYERCMD_QUIT);
    // The deadline runs from the first quit: repeating it must not put the
    // kill off.
    if (m_pid > 0 && !m_bQuitting) {
        m_uQuitMs = NowMs();
        m_bQuitting = true;
    }
}

void playerproc::ReadStatus()
{
    char cByte;
    ssize_t iGot = read(m_fdStatus, &cByte, 1);
    if (iGot == 1) {
        switch (cByte) {
        case PLAYERREP_ENDED: m_uStatus = PLAYER_ENDED; break;
        case PLAYERREP_FINISHING: m_uStatus = PLAYER_GONE; break;
        case PLAYERREP_PLAYING: m_uStatus = PLAYER_PLAYING; break;
        case PLAYERREP_NEAR_END:
            m_uStatus = PLAYER_NEAR_END;
            m_bNearEndRead = true;
            break;
        case PLAYERREP_PAUSED: m_uStatus = PLAYER_PAUSED; break;
        case PLAYERREP_STOPPED: m_uStatus = PLAYER_STOPPED; break;
        default: fprintf(stderr, "Invalid char recieved \n"); break;
        }
        return;
    }
    if (iGot < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    if (iGot < 0) {
        perror("reading status pipe");
    }
    // End of file (or a broken pipe): nothing more will come. Closing it
    // keeps an ended pipe from waking every wait until the process is reaped.
    m_uStatus = PLAYER_GONE;
    CloseFd(m_fdStatus);
}

void playerproc::Poll(waitset& ws)
{
    m_bNearEndRead = false;
    if (m_fdStatus >= 0) {
        ReadStatus();
    }
    if (m_pid > 0) {
        int iStatus;
        pid_t iGot;
        do {
            iGot = waitpid(m_pid, &iStatus, WNOHANG);
        } while (iGot < 0 && errno == EINTR);
        if (iGot != 0) {
            Reaped();
        } else if (m_bQuitting && ElapsedMs(m_uQuitMs) > PLAYER_QUIT_DEADLINE_MS) {
            kill(m_pid, SIGKILL);
            WaitBlocking(m_pid);
            Reaped();
            return;
        }
    }
    if (m_fdStatus >= 0) {
        ws.AddRead(m_fdStatus);
    }
    if (m_pid > 0) {
        ws.AllowSignal(SIGCHLD);
        if (m_bQuitting) {
            // Wake in time for the kill even when nothing else happens.
            uint32_t uElapsed = ElapsedMs(m_uQuitMs);
            uint32_t uLeft = uElapsed < PLAYER_QUIT_DEADLINE_MS ? PLAYER_QUIT_DEADLINE_MS - uElapsed : 0;
            ws.LowerTimeout((uLeft + 1) * USEC_PER_MS);
        }
    }
}

void playerproc::Reaped()
{
    m_uStatus = PLAYER_GONE;
    m_pid = 0;
    m_bQuitting = false;
    ClosePipes();
}

void playerproc::Kill()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        WaitBlocking(m_pid);
        Reaped();
    }
}

void playerproc::Finish()
{
    if (m_pid <= 0) {
        return;
    }
    SendQuit();
    while (m_pid > 0) {
        waitset ws;
        Poll(ws);
        ws.LowerTimeout(USEC_PER_MS);
        ws.Wait();
    }
    ClosePipes();
}

void playerproc::ClosePipes()
{
    CloseFd(m_fdCommand);
    CloseFd(m_fdStatus);
}
