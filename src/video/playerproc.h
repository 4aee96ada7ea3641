// The service's side of a player process: one forked child per video,
// driven over two non-blocking pipes, one byte per command ('g' play,
// 'p' pause, 'r' rewind, 'q' quit) and one byte per status report.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "video/videoplayer.h"
#include "video/waitset.h"

// Status of the player process as the service sees it.
enum playerstatus : uint32_t {
    PLAYER_STOPPED = 0,
    PLAYER_PAUSED = 2,
    PLAYER_PLAYING = 3,
    PLAYER_ENDED = 4,
    PLAYER_GONE = 5,
    PLAYER_NEAR_END = 6,
};

// Command bytes, service to player.
constexpr char PLAYERCMD_PLAY = 'g';
constexpr char PLAYERCMD_PAUSE = 'p';
constexpr char PLAYERCMD_REWIND = 'r';
constexpr char PLAYERCMD_QUIT = 'q';
// Status bytes, player to service.
constexpr char PLAYERREP_STOPPED = 'q';
constexpr char PLAYERREP_PAUSED = 'p';
constexpr char PLAYERREP_PLAYING = 'g';
constexpr char PLAYERREP_ENDED = 'e';
constexpr char PLAYERREP_NEAR_END = 'l';
constexpr char PLAYERREP_FINISHING = 'f';

// A player that has not ended this long after 'q' is killed.
constexpr uint32_t PLAYER_QUIT_DEADLINE_MS = 2000;

// What the child runs: its whole life between fork and exit. Returns the
// exit code; the caller flushes stdio and leaves by _exit.
typedef int (*playerbody)(int fdCommand, int fdStatus, const char* szPath, const videowindow& window,
                          bool bSingleVideo);

class playerproc
{
public:
    explicit playerproc(playerbody pfnBody = nullptr) : m_pfnBody(pfnBody) {}
    // A player never outlives the service: a static instance kills its
    // process at program exit. The child leaves by _exit, which skips this.
    ~playerproc() { Kill(); }
    playerproc(const playerproc&) = delete;
    playerproc& operator=(const playerproc&) = delete;

    // Kills a player that still exists, then forks one for this video; true
    // when the process was made.
    bool Start(const char* szPath, const videowindow& window, bool bSingleVideo);
    void SendPlay() { SendByte(PLAYERCMD_PLAY); }
    void SendPause() { SendByte(PLAYERCMD_PAUSE); }
    void SendRewind() { SendByte(PLAYERCMD_REWIND); }
    // Asks the player to quit; the deadline runs from the first quit.
    void SendQuit();
    uint32_t GetStatus() const { return m_uStatus; }
    // True when this pass read a near-end report (the status alone stays
    // near end until another report comes).
    bool NearEndReported() const { return m_bNearEndRead; }
    // Reads one status byte, reaps an ended process, enforces the quit
    // deadline and adds what should wake the next wait.
    void Poll(waitset& ws);
    // SIGKILL and reap a remaining process; closes both pipes.
    void Kill();
    // Asks a running player to quit and waits for it up to the quit deadline,
    // then kills it: the end of the service leaves no player behind.
    void Finish();

    void SetBody(playerbody pfnBody) { m_pfnBody = pfnBody; }
    bool HasProcess() const { return m_pid > 0; }
    pid_t GetPid() const { return m_pid; }
    bool IsQuitting() const { return m_bQuitting; }

private:
    void SendByte(char cByte);
    void ReadStatus();
    void Reaped();
    void ClosePipes();
    [[noreturn]] void RunChild(int fdCommand, int fdStatus, const char* szPath, const videowindow& window,
                               bool bSingleVideo);

    playerbody m_pfnBody;
    uint32_t m_uStatus = PLAYER_GONE;
    pid_t m_pid = 0;
    bool m_bQuitting = false;
    bool m_bNearEndRead = false;
    uint32_t m_uQuitMs = 0;
    int m_fdCommand = -1;
    int m_fdStatus = -1;
};
