// The video request state: what the main program wants of the video
// service (a playlist, a window, a play state, a skip). Each changed wish
// is marked pending and the tick sends at most one a main-loop pass; after
// a reconnection playlist, window and state go out again. Main thread only.
#pragma once

#include <cstdint>

#include "gfx/rectrgn.h"
#include "runtime/wstr.h"
#include "services/sysmanmsg.h"

namespace video {

enum videostate : uint32_t {
    VIDEOSTATE_STOP = 0,
    VIDEOSTATE_PAUSE = 1,
    VIDEOSTATE_PLAY = 2,
};

// Start values, except the playlist path; installs the client's handlers.
void InitState();
// Marks the window pending only when rectangle or rotation changed.
void SetWindow(const rect& r, uint32_t uRotation);
// Always pending, even for the same path; drops a pending next.
void PlayPlaylist(const wstr& sPath, bool bStopNow);
void SetState(uint32_t uState);
void RequestNext();
// The video-requests tick: the first pending wish, if connected.
void SendPending();
// Stop at once, whatever is pending (shut-down).
void SendOff();

// The video client's callbacks.
void OnConnect();
void OnDisconnect();
void OnMessage(const sysman::sysmanmsg& msg);

// The mode byte of a video state and the service's rotation code of the
// user interface's direction flags.
uint8_t ModeByte(uint32_t uState);
uint8_t RotationCode(uint32_t uFlags);

} // namespace video
