/*
 * Turns decoded client messages into calls on the playback functions and answers them.
 * HandleRequest filters the message, finds its class in a table and runs the handler. A handler
 * either returns a reply code, which is then sent for it, or sends its own reply and returns
 * REPLIED. Handlers check field counts and lengths before they act, so a malformed request gets an
 * error code and changes nothing.
 */
#include "video/videorequest.h"

#include "video/playback.h"
#include "video/videoservice.h"

using sysman::sysmanmsg;

namespace {

const wchar_t* const CAPABILITY_NAMES[] = {
    L"single_video", // a one-entry playlist loops without a gap
};
constexpr uint32_t CAPABILITY_CNT = sizeof(CAPABILITY_NAMES) / sizeof(CAPABILITY_NAMES[0]);

// The window request's fields in order: four u32, then the u8 rotation.
constexpr uint32_t WINDOW_FIELD_CNT = 5;
// Used twice in OnWindow: to check a field's length and to choose between GetU8 and GetU32.
constexpr uint16_t WINDOW_FIELD_LEN[WINDOW_FIELD_CNT] = {4, 4, 4, 4, 1};
constexpr uint32_t PLAYLIST_STOP_FIELD = 1;
constexpr uint8_t PLAYLIST_STOP_NOW = 1;

// A handler answers with a reply code, or with REPLIED when it has sent
// its own reply.
constexpr uint8_t REPLIED = 0;
typedef uint8_t (*requesthandler)(uint32_t uIdx, const sysmanmsg& msg);

uint8_t OnIdentify(uint32_t uIdx, const sysmanmsg& msg)
{
    SendIdentity(uIdx, msg.m_uCode);
    return REPLIED;
}

// Trailing fields may be left out and then take their values from VIDEOWINDOW_DEFAULT, not from
// the window set before. Two fields set width and height only; fields after the fifth are ignored.
uint8_t OnWindow(uint32_t, const sysmanmsg& msg)
{
    uint32_t uFields = msg.m_uFieldCnt < WINDOW_FIELD_CNT ? msg.m_uFieldCnt : WINDOW_FIELD_CNT;
    for (uint32_t uFld = 0; uFld < uFields; ++uFld) {
        if (msg.GetFieldLen(uFld) != WINDOW_FIELD_LEN[uFld]) {
            return sysman::SYSMAN_BADPARAM;
        }
    }
    videowindow window = VIDEOWINDOW_DEFAULT;
    // Must keep the order of WINDOW_FIELD_LEN, since one index serves both arrays.
    int32_t* apValue[WINDOW_FIELD_CNT] = {&window.iWidth, &window.iHeight, &window.iLeft, &window.iTop,
                                          &window.iRotation};
    for (uint32_t uFld = 0; uFld < uFields; ++uFld) {
        *apValue[uFld] = WINDOW_FIELD_LEN[uFld] == 1 ? msg.GetU8(uFld) : static_cast<int32_t>(msg.GetU32(uFld));
    }
    SetVideoWindow(window.iWidth, window.iHeight, window.iLeft, window.iTop, window.iRotation);
    return sysman::SYSMAN_DONE;
}

uint8_t OnPlaylist(uint32_t, const sysmanmsg& msg)
{
    if (msg.m_uFieldCnt == 0) {
        return sysman::SYSMAN_BADPARAM;
    }
    bool bStopNow = false;
    // The stop field is optional: without it, or with a value other than 1, bStopNow stays false.
    if (msg.m_uFieldCnt > PLAYLIST_STOP_FIELD) {
        if (msg.GetFieldLen(PLAYLIST_STOP_FIELD) != 1) {
            return sysman::SYSMAN_BADPARAM;
        }
        bStopNow = msg.GetU8(PLAYLIST_STOP_FIELD) == PLAYLIST_STOP_NOW;
    }
    ustr sPath(msg.GetText(0));
    // An unreadable list is still "done": the service goes on with none.
    PlaylistLoad(sPath.Str(), bStopNow);
    return sysman::SYSMAN_DONE;
}

uint8_t OnMode(uint32_t, const sysmanmsg& msg)
{
    if (msg.m_uFieldCnt == 0 || msg.GetFieldLen(0) != 1) {
        return sysman::SYSMAN_BADPARAM;
    }
    switch (msg.GetU8(0)) {
    case videoclient::VIDEOREQ_MODE_PLAY: SetPlaybackMode(PLAYMODE_PLAY); break;
    case videoclient::VIDEOREQ_MODE_STOP: SetPlaybackMode(PLAYMODE_STOP); break;
    case videoclient::VIDEOREQ_MODE_PAUSE: SetPlaybackMode(PLAYMODE_PAUSE); break;
    default: return sysman::SYSMAN_BADPARAM;
    }
    return sysman::SYSMAN_DONE;
}

uint8_t OnNext(uint32_t, const sysmanmsg&)
{
    SetPlaybackMode(PLAYMODE_NEXT);
    return sysman::SYSMAN_DONE;
}

struct requestkind {
    uint8_t uClass;
    requesthandler pfnHandle;
};

const requestkind REQUEST_KINDS[] = {
    {videoclient::VIDEO_IDENTIFY, OnIdentify}, {videoclient::VIDEO_WINDOW, OnWindow},
    {videoclient::VIDEO_PLAYLIST, OnPlaylist}, {videoclient::VIDEO_MODE, OnMode},
    {videoclient::VIDEO_NEXT, OnNext},
};

} // namespace

void HandleRequest(uint32_t uIdx, const sysmanmsg& msg)
{
    // Tested first because ClientSlot asserts the range.
    if (uIdx >= VIDEO_CLIENT_CNT) {
        return;
    }
    const clientslot& slot = ClientSlot(uIdx);
    // These messages get no reply at all, unlike an unknown class, which is answered below.
    if (!slot.bActive || !slot.bSameUser || msg.m_uCode != sysman::SYSMAN_REQUEST) {
        return;
    }
    for (const requestkind& kind : REQUEST_KINDS) {
        if (kind.uClass == msg.m_uClass) {
            uint8_t uCode = kind.pfnHandle(uIdx, msg);
            if (uCode != REPLIED) {
                SendReply(uIdx, msg.m_uClass, uCode);
            }
            return;
        }
    }
    SendReply(uIdx, msg.m_uClass, sysman::SYSMAN_UNKNOWN);
}

void SendReply(uint32_t uIdx, uint8_t uClass, uint8_t uCode)
{
    // A reply that cannot be sent is dropped.
    (void)ClientSend(uIdx, sysmanmsg(uClass, uCode));
}

void SendIdentity(uint32_t uIdx, uint8_t uCode)
{
    // uCode is the code of the message being answered, not of the reply.
    if (uCode != sysman::SYSMAN_REQUEST) {
        return;
    }
    // Lowest byte first: version 1.1.56 is the word 0x01010038 and goes out as 38 00 01 01.
    uint8_t acVersion[4] = {
        static_cast<uint8_t>(VIDEO_VERSION_WORD),
        static_cast<uint8_t>(VIDEO_VERSION_WORD >> 8),
        static_cast<uint8_t>(VIDEO_VERSION_WORD >> 16),
        static_cast<uint8_t>(VIDEO_VERSION_WORD >> 24),
    };
    wstr sCapabilities = GetCapabilities();
    sysmanmsg msg(videoclient::VIDEO_IDENTIFY, sysman::SYSMAN_DONE);
    msg.AddField(acVersion, sizeof(acVersion));
    msg.AddText(sCapabilities.Str());
    (void)ClientSend(uIdx, msg);
}

wstr GetCapabilities()
{
    wstr sJoined;
    for (uint32_t uIdx = 0; uIdx < CAPABILITY_CNT; ++uIdx) {
        // The separator goes before each name but the first, so a single name has no comma.
        if (uIdx > 0) {
            sJoined += L",";
        }
        sJoined += CAPABILITY_NAMES[uIdx];
    }
    return sJoined;
}
