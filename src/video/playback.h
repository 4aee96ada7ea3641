// The playback state machine: one playlist, played round robin one video
// at a time, each in a player process. Requests change the playlist, the
// wished mode and the window of the next video; PlaybackStep, once a pass
// of the service loop, turns them and the player's reports into commands.
#pragma once

#include <cstdint>

#include "video/playerproc.h"
#include "video/playlist.h"
#include "video/videoplayer.h"
#include "video/waitset.h"

// The wished mode. Next is a request only; it turns into a skip.
enum playmode : uint32_t {
    PLAYMODE_PAUSE = 0,
    PLAYMODE_PLAY = 1,
    PLAYMODE_STOP = 2,
    PLAYMODE_NEXT = 3,
    PLAYMODE_SKIP_PLAY = 4,
    PLAYMODE_SKIP_PAUSE = 5,
};

enum playstate : uint32_t {
    PLAYSTATE_START_NEXT = 0,
    PLAYSTATE_PLAYING = 1,
    PLAYSTATE_STOPPING = 2,
    PLAYSTATE_NOTHING_PLAYABLE = 3,
};

// A window of its own for the next video when nobody set one.
constexpr videowindow VIDEOWINDOW_DEFAULT = {100, 100, 0, 0, 0};
// After a whole round of entries that each ended without showing a frame,
// the next round waits this long (a list of missing files must not fork
// players back to back).
constexpr uint32_t PLAYBACK_RETRY_PAUSE_MS = 1000;
// Near the end of a single looping video the player reports on every one of
// its passes; one rewind answers all reports within this time.
constexpr uint32_t PLAYBACK_REWIND_GAP_MS = 500;

// What the tests look at.
struct playbackview {
    uint32_t uState;
    uint32_t uMode;
    uint32_t uIndex;
    uint32_t uCount;
    bool bSingleVideo;
    bool bModeChanged;
    bool bNothingPlayable;
    videowindow window;
};

// Start values; players run pfnBody in the child.
void ServiceInit(waitset& ws, playerbody pfnBody);
// Lets a running player end (it is asked to quit and killed at the
// deadline) and frees the playlist.
void ServiceCleanup();
void SetVideoWindow(int32_t iWidth, int32_t iHeight, int32_t iLeft, int32_t iTop, int32_t iRotation);
void SetPlaybackMode(uint32_t uMode);
// True when the file was read; the list is empty otherwise.
bool PlaylistLoad(const char* szPath, bool bStopNow);
bool StartNextVideo(playerproc& player);
void PlaybackStep();

playbackview PlaybackView();
const playlist& PlaybackList();
playerproc& PlaybackPlayer();
