#include "video/playback.h"

#include <cstdio>
#include <cstring>

#include "runtime/logger.h"
#include "runtime/thread.h"

namespace {

constexpr uint32_t USEC_PER_MS = 1000;
// While a player is stopping the loop looks every millisecond.
constexpr uint32_t STOPPING_POLL_USEC = 1000;

struct playbackstate {
    waitset* pWait = nullptr;
    playlist list;
    uint32_t uIndex = 0;
    bool bSingleVideo = false;
    uint32_t uState = PLAYSTATE_START_NEXT;
    uint32_t uMode = PLAYMODE_PAUSE;
    bool bModeChanged = false;
    bool bNothingPlayable = false;
    videowindow window = VIDEOWINDOW_DEFAULT;
    // Players of this round that ended without showing anything.
    uint32_t uFailedStarts = 0;
    bool bShown = false; // the current player reported paused or playing
    // Its end says something about this list: it was started from it and
    // nobody asked it to quit.
    bool bEndCounts = false;
    bool bRetryPause = false;
    bool bRetryPauseLogged = false;
    uint32_t uRetryPauseMs = 0;
    bool bRewound = false;
    uint32_t uRewindMs = 0;
};

playbackstate s_state;
playerproc s_player;

void WakeAtOnce()
{
    if (s_state.pWait) {
        s_state.pWait->LowerTimeout(0);
    }
}

void WakeWithin(uint32_t uMicroseconds)
{
    if (s_state.pWait) {
        s_state.pWait->LowerTimeout(uMicroseconds);
    }
}

// A player ended on its own; a whole round of such ends pauses the next one.
void CountFailedStart()
{
    if (s_state.bShown || !s_state.bEndCounts) {
        return;
    }
    s_state.bEndCounts = false;
    ++s_state.uFailedStarts;
    if (s_state.uFailedStarts >= s_state.list.GetCount()) {
        s_state.uFailedStarts = 0;
        s_state.bRetryPause = true;
        s_state.uRetryPauseMs = NowMs();
        if (!s_state.bRetryPauseLogged) {
            LogPrintF(stderr, LOG_INFO, "No video of the playlist could be played; trying again every second\n");
            s_state.bRetryPauseLogged = true;
        }
    }
}

// True while the pause after a failed round lasts.
bool InRetryPause()
{
    if (!s_state.bRetryPause) {
        return false;
    }
    uint32_t uElapsed = ElapsedMs(s_state.uRetryPauseMs);
    if (uElapsed >= PLAYBACK_RETRY_PAUSE_MS) {
        s_state.bRetryPause = false;
        return false;
    }
    WakeWithin((PLAYBACK_RETRY_PAUSE_MS - uElapsed) * USEC_PER_MS);
    return true;
}

void StepStartNext()
{
    if (s_state.uMode == PLAYMODE_STOP || InRetryPause()) {
        return;
    }
    if (StartNextVideo(s_player)) {
        s_state.bModeChanged = true;
        s_state.uState = PLAYSTATE_PLAYING;
        s_state.bShown = false;
        s_state.bEndCounts = true;
        s_state.bRewound = false;
        WakeAtOnce();
        return;
    }
    LogPrintF(stderr, LOG_INFO, "Could not load any videos \n");
    s_state.bNothingPlayable = true;
    s_state.uState = PLAYSTATE_NOTHING_PLAYABLE;
}

void QuitPlayer()
{
    s_state.bEndCounts = false;
    s_player.SendQuit();
    s_state.uState = PLAYSTATE_STOPPING;
    WakeWithin(STOPPING_POLL_USEC);
}

// A single video loops in its own process: rewound once per near-end.
void RewindIfNearEnd()
{
    if (!s_state.bSingleVideo || !s_player.NearEndReported()) {
        return;
    }
    if (s_state.bRewound && ElapsedMs(s_state.uRewindMs) < PLAYBACK_REWIND_GAP_MS) {
        return;
    }
    s_player.SendRewind();
    s_state.bRewound = true;
    s_state.uRewindMs = NowMs();
}

void StepPlaying()
{
    uint32_t uStatus = s_player.GetStatus();
    if (uStatus == PLAYER_PAUSED || uStatus == PLAYER_PLAYING || uStatus == PLAYER_NEAR_END) {
        s_state.bShown = true;
        s_state.uFailedStarts = 0;
        s_state.bRetryPauseLogged = false;
    }
    if (s_state.bModeChanged) {
        s_state.bModeChanged = false;
        switch (s_state.uMode) {
        case PLAYMODE_PAUSE: s_player.SendPause(); break;
        case PLAYMODE_PLAY: s_player.SendPlay(); break;
        default:
            if (s_state.uMode == PLAYMODE_SKIP_PLAY) {
                s_state.uMode = PLAYMODE_PLAY;
            } else if (s_state.uMode == PLAYMODE_SKIP_PAUSE) {
                s_state.uMode = PLAYMODE_PAUSE;
            }
            QuitPlayer();
            return;
        }
    }
    RewindIfNearEnd();
    if (uStatus == PLAYER_ENDED) {
        CountFailedStart();
        QuitPlayer();
        return;
    }
    if (uStatus == PLAYER_GONE) {
        CountFailedStart();
        s_state.uState = PLAYSTATE_START_NEXT;
        WakeAtOnce();
    }
}

void StepStopping()
{
    if (s_player.GetStatus() == PLAYER_GONE) {
        s_state.uState = PLAYSTATE_START_NEXT;
        WakeAtOnce();
        return;
    }
    WakeWithin(STOPPING_POLL_USEC);
}

} // namespace

void ServiceInit(waitset& ws, playerbody pfnBody)
{
    s_player.Kill();
    s_player.SetBody(pfnBody);
    s_state = playbackstate();
    s_state.pWait = &ws;
}

void ServiceCleanup()
{
    s_player.Finish();
    s_state.list.Clear();
    s_state.pWait = nullptr; // the loop's wait set ends with the loop
}

void SetVideoWindow(int32_t iWidth, int32_t iHeight, int32_t iLeft, int32_t iTop, int32_t iRotation)
{
    s_state.window = videowindow{iWidth, iHeight, iLeft, iTop, iRotation};
}

void SetPlaybackMode(uint32_t uMode)
{
    WakeAtOnce();
    if (uMode == PLAYMODE_NEXT) {
        if (s_state.uMode == PLAYMODE_PAUSE) {
            s_state.uMode = PLAYMODE_SKIP_PAUSE;
        } else if (s_state.uMode == PLAYMODE_PLAY) {
            s_state.uMode = PLAYMODE_SKIP_PLAY;
        } else {
            uint32_t uCount = s_state.list.GetCount();
            s_state.uIndex = uCount ? (s_state.uIndex + 1) % uCount : s_state.uIndex + 1;
        }
    } else {
        s_state.uMode = uMode;
    }
    s_state.bModeChanged = true;
}

bool PlaylistLoad(const char* szPath, bool bStopNow)
{
    s_state.list.Clear();
    s_state.uIndex = 0;
    s_state.bNothingPlayable = false;
    s_state.uFailedStarts = 0;
    s_state.bRetryPause = false;
    s_state.bRetryPauseLogged = false;
    s_state.bEndCounts = false; // a player of the old list
    WakeAtOnce();
    if (!szPath || !szPath[0]) {
        LogPrintF(stderr, LOG_INFO, "No file.\n");
        return false;
    }
    if (!s_state.list.LoadFile(szPath)) {
        LogPrintF(stderr, LOG_INFO, "Couldn't open playlist\n");
        return false;
    }
    if (bStopNow) {
        s_player.SendQuit();
    }
    s_state.bSingleVideo = false;
    return true;
}

bool StartNextVideo(playerproc& player)
{
    uint32_t uCount = s_state.list.GetCount();
    if (uCount == 0) {
        return false;
    }
    s_state.bSingleVideo = uCount == 1;
    for (uint32_t uTry = 0; uTry < uCount; ++uTry) {
        uint32_t uIdx = s_state.uIndex % uCount;
        s_state.uIndex = (uIdx + 1) % uCount;
        const char* szEntry = s_state.list.GetEntry(uIdx).Str();
        if (player.Start(szEntry, s_state.window, s_state.bSingleVideo)) {
            // Which video plays when, for whoever reads the service's log.
            LogPrintF(stderr, LOG_INFO, "Starting video %.*s\n", playlist::LogLen(strlen(szEntry)), szEntry);
            return true;
        }
    }
    return false;
}

void PlaybackStep()
{
    if (s_state.pWait) {
        s_player.Poll(*s_state.pWait);
    }
    switch (s_state.uState) {
    case PLAYSTATE_START_NEXT: StepStartNext(); break;
    case PLAYSTATE_PLAYING: StepPlaying(); break;
    case PLAYSTATE_STOPPING: StepStopping(); break;
    case PLAYSTATE_NOTHING_PLAYABLE:
        if (!s_state.bNothingPlayable) {
            s_state.uState = PLAYSTATE_START_NEXT;
            WakeAtOnce();
        }
        break;
    }
}

playbackview PlaybackView()
{
    return playbackview{s_state.uState,       s_state.uMode,        s_state.uIndex,           s_state.list.GetCount(),
                        s_state.bSingleVideo, s_state.bModeChanged, s_state.bNothingPlayable, s_state.window};
}

const playlist& PlaybackList()
{
    return s_state.list;
}

playerproc& PlaybackPlayer()
{
    return s_player;
}
