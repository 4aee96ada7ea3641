// Hands arbitrary datagrams to the video service's request handling as a
// client's messages, and checks the playback state stays one the state
// machine knows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "fuzzquiet.h"
#include "services/sysmanmsg.h"
#include "video/playback.h"
#include "video/playlist.h"
#include "video/videorequest.h"
#include "video/videoservice.h"

using sysman::sysmanmsg;

namespace {

void Check(bool bHolds)
{
    if (!bHolds) {
        abort();
    }
}

// Requests never start a player; a start would be a fault here.
int NoPlayer(int, int, const char*, const videowindow&, bool)
{
    abort();
}

// Every named playlist reads as the same small text, without touching the
// file system (a path is whatever the datagram says).
FILE* OpenFromMemory(const char*)
{
    static const char s_acText[] = "a.mp4\n:directive\nb/c.mp4\n";
    return fmemopen(const_cast<char*>(s_acText), sizeof(s_acText) - 1, "r");
}

waitset& Wait()
{
    static waitset s_ws;
    return s_ws;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietLog();
    g_pfnPlaylistOpen = OpenFromMemory;
    ServiceInit(Wait(), NoPlayer);
    ClientSlotsInit();
    ClientSlotOpen(0, getpid(), static_cast<uint32_t>(getuid()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    uint32_t uCount = static_cast<uint32_t>(uSize < sysman::SYSMANMSG_MAX ? uSize : sysman::SYSMANMSG_MAX);
    sysman::sysmanrxbuf* pBuf = new sysman::sysmanrxbuf;
    memcpy(pBuf->m_acData, pData, uCount);
    sysmanmsg msg;
    if (sysmanmsg::Decode(pBuf->m_acData, uCount, msg)) {
        HandleRequest(0, msg);
        playbackview view = PlaybackView();
        Check(view.uMode == PLAYMODE_PAUSE || view.uMode == PLAYMODE_PLAY || view.uMode == PLAYMODE_STOP ||
              view.uMode == PLAYMODE_SKIP_PLAY || view.uMode == PLAYMODE_SKIP_PAUSE);
        Check(view.uState == PLAYSTATE_START_NEXT);
        Check(view.uCount <= PLAYLIST_ENTRY_CNT);
        Check(!PlaybackPlayer().HasProcess());
    }
    delete pBuf;
    return 0;
}
