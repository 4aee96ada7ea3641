// Client of the video service: keeps the connection to its socket and
// carries the requests the screensaver's video state builds. Main thread
// only; the video socket step (Poll) runs every pass of the main loop.
#pragma once

#include <cstdint>

#include "services/sysmanmsg.h"

namespace videoclient {

constexpr uint32_t VIDEO_RETRY_FIRST_MS = 100;
constexpr uint32_t VIDEO_RETRY_MAX_MS = 2000;

enum videoclass : uint8_t {
    VIDEO_IDENTIFY = 0x10,
    VIDEO_WINDOW = 0x20,
    VIDEO_PLAYLIST = 0x30,
    VIDEO_MODE = 0x31,
    VIDEO_NEXT = 0x32,
};

// Mode bytes of the mode request (the service's own numbers differ).
enum videoreqmode : uint8_t {
    VIDEOREQ_MODE_STOP = 0,
    VIDEOREQ_MODE_PLAY = 1,
    VIDEOREQ_MODE_PAUSE = 2,
};

// The video request state's entry points, called from Poll on connection,
// disconnection and for every message that decodes.
struct videohandlers {
    void (*pfnConnect)();
    void (*pfnDisconnect)();
    void (*pfnMessage)(const sysman::sysmanmsg& msg);
};

// Installs the handlers (null: none); the video state does this once.
void SetHandlers(const videohandlers* pHandlers);

void Init();
void Close();
// Connects, or receives and hands over every waiting message. Never blocks.
// While the service is absent the attempts back off from the first retry
// to the longest gap, doubling; a connection starts the ladder again.
void Poll();
// True only when connected and the whole message went out as one record.
bool Send(const sysman::sysmanmsg& msg);
bool IsConnected();

} // namespace videoclient
