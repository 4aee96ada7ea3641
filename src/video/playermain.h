// The player process's side: the child's whole life after the fork. It
// obeys one-byte commands on its command pipe and reports the player's
// state on its status pipe until it is told to quit, the video fails or
// the service goes away.
#pragma once

#include <cstdint>
#include <cstdio>

#include "video/videoplayer.h"

// What the player loop drives; the media pipeline in the real child, a
// script in tests.
class playerengine
{
public:
    virtual ~playerengine() = default;
    virtual bool Open(const char* szPath, const videowindow& window, bool bSingleVideo) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Quit() = 0;
    virtual void Rewind() = 0;
    virtual bool IsNearEnd() = 0;
    virtual uint32_t GetState() = 0;
    virtual bool IsDone() = 0;
    // Ends the video for good (before the process reports that it finishes).
    virtual void Close() = 0;
};

// Exit codes of the player process.
enum playerexit : int {
    PLAYER_EXIT_QUIT = 0,
    PLAYER_EXIT_FAILED = 1,
};

// The loop, then the finishing report; closes both descriptors. Messages
// go to pLog. Returns the exit code.
int PlayerRun(playerengine& engine, int fdCommand, int fdStatus, const char* szPath, const videowindow& window,
              bool bSingleVideo, FILE* pLog);

// The real child: media framework, pipeline, loop (a playerbody).
int PlayerMain(int fdCommand, int fdStatus, const char* szPath, const videowindow& window, bool bSingleVideo);
