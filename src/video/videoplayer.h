// Plays one video file through the media pipeline in a thread of its own.
// The player loop calls these operations; the pipeline thread builds the
// pipeline, starts it in the wished state and runs its main loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "runtime/thread.h"

// Where and how the video is shown; rotation 1, 2, 3 turn by 90, 180, 270.
struct videowindow {
    int32_t iWidth;
    int32_t iHeight;
    int32_t iLeft;
    int32_t iTop;
    int32_t iRotation;
};

// Player states, as the player process reports them.
enum : uint32_t {
    VIDEOSTATE_NULL = 0,
    VIDEOSTATE_READY = 1,
    VIDEOSTATE_PAUSED = 2,
    VIDEOSTATE_PLAYING = 3,
    VIDEOSTATE_ENDED = 4,
};

// The board sink's window properties for a window (sizes rounded up to 8,
// the extra split on both sides).
struct videosinkwindow {
    int32_t iDispWidth;
    int32_t iDispHeight;
    int32_t iAxisLeft;
    int32_t iAxisTop;
    int32_t iRotate; // degrees
};
videosinkwindow VideoSinkWindow(const videowindow& window);

struct videopipeline;

class videoplayer
{
public:
    // Messages go to pLog (standard error when null).
    static constexpr uint32_t CHECK_TIMEOUT_MS = 2000;

    explicit videoplayer(FILE* pLog = nullptr);
    ~videoplayer();
    videoplayer(const videoplayer&) = delete;
    videoplayer& operator=(const videoplayer&) = delete;

    // The media framework for the process: once before the first Open, and
    // after the last player is gone.
    static void InitMedia();
    static void DeinitMedia();

    // Ends a previous video, then starts the pipeline thread for this one;
    // false when the file cannot be read or the thread cannot start.
    bool Open(const char* szPath, const videowindow& window, bool bSingleVideo);
    void Play();
    void Pause();
    void Quit();
    // Back to the start as a segment (loops a single video).
    void Rewind();
    // Less than half a second is left.
    bool IsNearEnd();
    // One of VIDEOSTATE_*; VIDEOSTATE_NULL without a video.
    uint32_t GetState() const;
    // The time the file check may take, for videos opened from now on
    // (CHECK_TIMEOUT_MS unless changed; tests under Valgrind need longer).
    void SetCheckTimeoutMs(uint32_t uMs) { m_uCheckTimeoutMs = uMs; }
    // The pipeline thread has finished (true without one).
    bool IsDone() const;

private:
    void StopCurrent();

    FILE* m_pLog;
    uint32_t m_uCheckTimeoutMs = CHECK_TIMEOUT_MS;
    threadhandle m_hThread;
    // Shared with the pipeline thread; freed with the last thread reference.
    videopipeline* m_pPipeline = nullptr;
};
