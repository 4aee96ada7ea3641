// The video service's requests (code 1) and replies (the request's class
// with 2 done, 3 unknown request or 5 bad parameter). Numbers in fields
// are little-endian.
#pragma once

#include <cstdint>

#include "services/sysmanmsg.h"
// The request classes are the ones the main program's client sends.
#include "runtime/wstr.h"
#include "services/videoclient.h"

constexpr uint32_t VideoVersionMajor = 1;
constexpr uint32_t VideoVersionMinor = 1;
constexpr uint32_t VideoVersionBuild = 56;
constexpr uint32_t VIDEO_VERSION_WORD = VideoVersionMajor << 24 | VideoVersionMinor << 16 | VideoVersionBuild;

// Acts on one decoded message of a client slot and answers it.
void HandleRequest(uint32_t uIdx, const sysman::sysmanmsg& msg);
void SendReply(uint32_t uIdx, uint8_t uClass, uint8_t uCode);
void SendIdentity(uint32_t uIdx, uint8_t uCode);
// The capability names joined with ",".
wstr GetCapabilities();
