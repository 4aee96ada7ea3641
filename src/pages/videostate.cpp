/*
 * Gathers the wishes for the video service in one record and turns them into messages. The setters
 * only overwrite values and raise pending flags; SendPending, called from the main loop, takes the
 * first raised flag in a fixed order and sends that one request. The connection callbacks gate the
 * sending and raise the flags again, so the record, not the service, is the source of what should
 * be playing.
 */
#include "pages/videostate.h"

#include "runtime/logger.h"
#include "services/videoclient.h"

using sysman::sysmanmsg;

namespace {

constexpr rect WINDOW_START = {0, 0, 100, 100};
constexpr uint8_t STOP_NOW_BYTE = 1;

// Rotation codes of the service: quarter turns clockwise.
enum : uint8_t { ROTATE_NONE = 0, ROTATE_QUARTER = 1, ROTATE_HALF = 2, ROTATE_THREE_QUARTERS = 3 };
constexpr uint32_t DIRECTION_FLAG_CNT = 8;
// Indexed by the direction flags. Below 4, bit 1 alone decides between none and a half turn; from
// 4 up, bit 0 decides, so 5 and 7 give a quarter and 4 and 6 three quarters.
const uint8_t ROTATION_OF_FLAGS[DIRECTION_FLAG_CNT] = {
    ROTATE_NONE,           ROTATE_NONE,    ROTATE_HALF,           ROTATE_HALF,
    ROTATE_THREE_QUARTERS, ROTATE_QUARTER, ROTATE_THREE_QUARTERS, ROTATE_QUARTER,
};

struct videorecord {
    wstr sPath;
    bool bStopNow = false;
    bool bPlaylistPending = false;
    // Raised by a fresh record only; OnConnect leaves it alone, so a reconnection does not send
    // the opening stop again.
    bool bFirstStopPending = true;
    rect rWindow = WINDOW_START;
    uint32_t uRotation = 0;
    bool bWindowPending = false;
    uint32_t uState = video::VIDEOSTATE_STOP;
    bool bStatePending = false;
    bool bNextPending = false;
    bool bConnected = false;
};

videorecord s_video;

const videoclient::videohandlers HANDLERS = {video::OnConnect, video::OnDisconnect, video::OnMessage};

// The message keeps pointers into its arguments: they must outlive the send.
sysmanmsg PlaylistMessage(const wstr& sPath, const uint8_t& uStopNow)
{
    sysmanmsg msg(videoclient::VIDEO_PLAYLIST, sysman::SYSMAN_REQUEST);
    msg.AddText(sPath.Str());
    msg.AddField(&uStopNow, sizeof(uStopNow));
    return msg;
}

bool SendMode(uint32_t uState)
{
    uint8_t uMode = video::ModeByte(uState);
    sysmanmsg msg(videoclient::VIDEO_MODE, sysman::SYSMAN_REQUEST);
    msg.AddField(&uMode, sizeof(uMode));
    return videoclient::Send(msg);
}

// Lowest byte first, whatever the host's byte order: 1024 becomes 00 04 00 00.
void PutU32(uint8_t* pOut, uint32_t uValue)
{
    for (uint32_t u = 0; u < sizeof(uValue); ++u) {
        pOut[u] = static_cast<uint8_t>(uValue >> (8 * u));
    }
}

void SendWindow()
{
    const rect& r = s_video.rWindow;
    // The wire order is width, height, x, y, unlike the rect's own. A negative x or y travels as
    // its two's complement bits.
    const int32_t aiValue[] = {r.w, r.h, r.x, r.y};
    uint8_t aacValue[4][sizeof(uint32_t)];
    sysmanmsg msg(videoclient::VIDEO_WINDOW, sysman::SYSMAN_REQUEST);
    for (uint32_t u = 0; u < 4; ++u) {
        PutU32(aacValue[u], static_cast<uint32_t>(aiValue[u]));
        msg.AddField(aacValue[u], sizeof(aacValue[u]));
    }
    uint8_t uCode = video::RotationCode(s_video.uRotation);
    msg.AddField(&uCode, sizeof(uCode));
    (void)videoclient::Send(msg);
}

void SendPlaylist()
{
    uint8_t uStopNow = s_video.bStopNow ? STOP_NOW_BYTE : 0;
    (void)videoclient::Send(PlaylistMessage(s_video.sPath, uStopNow));
}

bool SameRect(const rect& a, const rect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

} // namespace

namespace video {

void InitState()
{
    // The path is carried over the reset, so the first connection has a list to send even if
    // nobody asks for one again.
    wstr sPath = s_video.sPath;
    s_video = videorecord();
    s_video.sPath = sPath;
    videoclient::SetHandlers(&HANDLERS);
}

void SetWindow(const rect& r, uint32_t uRotation)
{
    if (SameRect(r, s_video.rWindow) && uRotation == s_video.uRotation) {
        return;
    }
    s_video.rWindow = r;
    s_video.uRotation = uRotation;
    s_video.bWindowPending = true;
}

void PlayPlaylist(const wstr& sPath, bool bStopNow)
{
    // Refused here, so that the service keeps the list it has rather than
    // receiving nothing for a wish that looks sent.
    uint8_t uStopNow = 0;
    // A trial encoding just to learn whether the path fits. The stop field is one byte for either
    // value, so 0 stands in for the real one.
    sysman::sysmanrxbuf scratch;
    if (sysmanmsg::Encode(scratch.m_acData, PlaylistMessage(sPath, uStopNow)) < 0) {
        Log(LOG_ERR, "Video: playlist path too long for a request (%u characters)", sPath.GetLength());
        return;
    }
    // The playlist goes out before a skip, so a kept skip would pass over an entry of the new
    // list.
    s_video.bNextPending = false;
    s_video.sPath = sPath;
    s_video.bStopNow = bStopNow;
    s_video.bPlaylistPending = true;
}

void SetState(uint32_t uState)
{
    if (uState == s_video.uState) {
        return;
    }
    // Several changes before the next send collapse into the last one: play, then pause, sends
    // just the pause.
    s_video.uState = uState;
    s_video.bStatePending = true;
}

void RequestNext()
{
    s_video.bNextPending = true;
}

void SendPending()
{
    if (!s_video.bConnected) {
        return;
    }
    // A failed send is not retried: the next reconnection sends again.
    if (s_video.bFirstStopPending) {
        // Each flag drops before its send. The else-if chain puts the window ahead of the list and
        // the list ahead of the state, so playback starts with both in place.
        s_video.bFirstStopPending = false;
        (void)SendMode(VIDEOSTATE_STOP);
    } else if (s_video.bWindowPending) {
        s_video.bWindowPending = false;
        SendWindow();
    } else if (s_video.bPlaylistPending) {
        s_video.bPlaylistPending = false;
        SendPlaylist();
    } else if (s_video.bStatePending) {
        s_video.bStatePending = false;
        (void)SendMode(s_video.uState);
    } else if (s_video.bNextPending) {
        s_video.bNextPending = false;
        (void)videoclient::Send(sysmanmsg(videoclient::VIDEO_NEXT, sysman::SYSMAN_REQUEST));
    }
}

void SendOff()
{
    (void)SendMode(VIDEOSTATE_STOP);
}

void OnConnect()
{
    s_video.bConnected = true;
    // Raised even when nothing changed, since the service may have lost them. A skip asked for
    // while disconnected keeps its own flag and follows last.
    s_video.bPlaylistPending = true;
    s_video.bWindowPending = true;
    s_video.bStatePending = true;
}

void OnDisconnect()
{
    s_video.bConnected = false;
}

void OnMessage(const sysmanmsg& msg)
{
    // An acknowledgement of an older list must not cancel the stop-now of
    // a newer one that is still waiting to go out.
    if (msg.m_uClass == videoclient::VIDEO_PLAYLIST && msg.m_uCode == sysman::SYSMAN_DONE &&
        !s_video.bPlaylistPending) {
        // Once acknowledged, a resend of this list after a reconnection carries 0 and does not cut
        // off what is playing.
        s_video.bStopNow = false;
    }
}

uint8_t ModeByte(uint32_t uState)
{
    switch (uState) {
    case VIDEOSTATE_PLAY: return videoclient::VIDEOREQ_MODE_PLAY;
    case VIDEOSTATE_PAUSE: return videoclient::VIDEOREQ_MODE_PAUSE;
    default: return videoclient::VIDEOREQ_MODE_STOP;
    }
}

uint8_t RotationCode(uint32_t uFlags)
{
    return uFlags < DIRECTION_FLAG_CNT ? ROTATION_OF_FLAGS[uFlags] : static_cast<uint8_t>(ROTATE_NONE);
}

} // namespace video
