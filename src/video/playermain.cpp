#include "video/playermain.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "video/playerproc.h"
#include "video/waitset.h"

namespace {

constexpr uint32_t PLAYER_PASS_USEC = 1000;

volatile sig_atomic_t s_bPlayerStop = 0;

void OnPlayerStopSignal(int)
{
    s_bPlayerStop = 1;
}

enum playerphase {
    PHASE_OPEN,
    PHASE_RUN,
    PHASE_QUITTING,
};

void WriteStatus(int fdStatus, char cByte)
{
    // Non-blocking: a full pipe drops the report.
    ssize_t iIgnored = write(fdStatus, &cByte, 1);
    (void)iIgnored;
}

// The report byte of a player state; 0 for a state that is not reported.
char ReportOf(uint32_t uState)
{
    switch (uState) {
    case VIDEOSTATE_NULL: return PLAYERREP_STOPPED;
    case VIDEOSTATE_PAUSED: return PLAYERREP_PAUSED;
    case VIDEOSTATE_PLAYING: return PLAYERREP_PLAYING;
    case VIDEOSTATE_ENDED: return PLAYERREP_ENDED;
    default: return 0;
    }
}

// One command byte; false when the loop must end (the pipe failed or the
// service went away).
bool ReadCommand(playerengine& engine, int fdCommand, playerphase& phase, FILE* pLog)
{
    char cByte;
    ssize_t iGot = read(fdCommand, &cByte, 1);
    if (iGot == 0) {
        fprintf(pLog, "Control pipe closed!\n");
        return false;
    }
    if (iGot < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return true;
        }
        fprintf(pLog, "reading command pipe: %s\n", strerror(errno));
        return false;
    }
    switch (cByte) {
    case PLAYERCMD_PLAY: engine.Play(); break;
    case PLAYERCMD_PAUSE: engine.Pause(); break;
    case PLAYERCMD_QUIT:
        engine.Quit();
        phase = PHASE_QUITTING;
        break;
    case PLAYERCMD_REWIND: engine.Rewind(); break;
    default: break;
    }
    return true;
}

// The media pipeline as the player loop's engine.
class pipelineengine : public playerengine
{
public:
    explicit pipelineengine(FILE* pLog) : m_pPlayer(new videoplayer(pLog)) {}
    bool Open(const char* szPath, const videowindow& window, bool bSingleVideo) override
    {
        return m_pPlayer && m_pPlayer->Open(szPath, window, bSingleVideo);
    }
    void Play() override { m_pPlayer->Play(); }
    void Pause() override { m_pPlayer->Pause(); }
    void Quit() override { m_pPlayer->Quit(); }
    void Rewind() override { m_pPlayer->Rewind(); }
    bool IsNearEnd() override { return m_pPlayer->IsNearEnd(); }
    uint32_t GetState() override { return m_pPlayer ? m_pPlayer->GetState() : VIDEOSTATE_NULL; }
    bool IsDone() override { return !m_pPlayer || m_pPlayer->IsDone(); }
    void Close() override { m_pPlayer.reset(); }

private:
    std::unique_ptr<videoplayer> m_pPlayer;
};

void SetStopHandler(int iSignal)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnPlayerStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(iSignal, &sa, nullptr);
}

} // namespace

int PlayerRun(playerengine& engine, int fdCommand, int fdStatus, const char* szPath, const videowindow& window,
              bool bSingleVideo, FILE* pLog)
{
    waitset ws;
    playerphase phase = PHASE_OPEN;
    uint32_t uReported = VIDEOSTATE_NULL;
    int iExit = PLAYER_EXIT_FAILED;
    for (bool bRunning = true; bRunning;) {
        switch (phase) {
        case PHASE_OPEN:
            iExit = PLAYER_EXIT_FAILED;
            if (!engine.Open(szPath, window, bSingleVideo)) {
                bRunning = false;
                break;
            }
            ws.LowerTimeout(0);
            phase = PHASE_RUN;
            break;
        case PHASE_RUN:
            if (s_bPlayerStop) {
                engine.Quit();
                phase = PHASE_QUITTING;
                ws.LowerTimeout(0); // nothing else would end this wait
                break;
            }
            if (!ReadCommand(engine, fdCommand, phase, pLog)) {
                iExit = PLAYER_EXIT_FAILED;
                bRunning = false;
                break;
            }
            {
                uint32_t uState = engine.GetState();
                char cReport = ReportOf(uState);
                if (uState != uReported && cReport) {
                    WriteStatus(fdStatus, cReport);
                    uReported = uState;
                }
            }
            if (engine.IsNearEnd()) {
                WriteStatus(fdStatus, PLAYERREP_NEAR_END);
            }
            ws.AddRead(fdCommand);
            ws.LowerTimeout(PLAYER_PASS_USEC);
            break;
        case PHASE_QUITTING:
            iExit = PLAYER_EXIT_QUIT;
            if (engine.IsDone()) {
                bRunning = false;
                break;
            }
            ws.LowerTimeout(PLAYER_PASS_USEC);
            break;
        }
        if (!bRunning) {
            break;
        }
        // The service holds the stop signals outside its wait; so do we.
        ws.AllowSignal(SIGINT);
        ws.AllowSignal(SIGTERM);
        ws.Wait();
    }
    engine.Close();
    WriteStatus(fdStatus, PLAYERREP_FINISHING);
    close(fdStatus);
    close(fdCommand);
    return iExit;
}

int PlayerMain(int fdCommand, int fdStatus, const char* szPath, const videowindow& window, bool bSingleVideo)
{
    s_bPlayerStop = 0;
    SetStopHandler(SIGINT);
    SetStopHandler(SIGTERM);
    if (!szPath || !szPath[0]) {
        close(fdCommand);
        close(fdStatus);
        return PLAYER_EXIT_FAILED;
    }
    // The player's own messages keep standard error; whatever the media
    // framework prints there goes to standard output instead.
    FILE* pLog = stderr;
    int fdLog = dup(STDERR_FILENO);
    if (fdLog > 0) {
        FILE* pStream = fdopen(fdLog, "w");
        if (pStream) {
            // Line by line, as standard error: a killed player loses nothing.
            setvbuf(pStream, nullptr, _IOLBF, 0);
            pLog = pStream;
        } else {
            close(fdLog);
        }
    }
    dup2(STDOUT_FILENO, STDERR_FILENO);
    videoplayer::InitMedia();
    int iExit;
    {
        pipelineengine engine(pLog);
        iExit = PlayerRun(engine, fdCommand, fdStatus, szPath, window, bSingleVideo, pLog);
    }
    videoplayer::DeinitMedia();
    if (pLog != stderr) {
        fclose(pLog);
    }
    return iExit;
}
