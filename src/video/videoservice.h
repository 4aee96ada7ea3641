// The video service's loop and socket: up to three clients on the abstract
// sequenced-packet socket "Kelvro_Video" (with the host's suffix), one
// pselect per pass, stopped by SIGINT or SIGTERM.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "services/sysmanmsg.h"
#include "video/playerproc.h"
#include "video/waitset.h"

constexpr uint32_t VIDEO_CLIENT_CNT = 3;
constexpr int VIDEO_LISTEN_BACKLOG = 1;

enum serviceexit : int {
    SERVICE_EXIT_STOPPED = 0,
    SERVICE_EXIT_NO_SOCKET = 1,
};

struct clientslot {
    int fd = -1;
    int32_t iPid = 0;
    bool bSameUser = false; // root or the service's own user
    bool bActive = false;
};

// The program: serves until a stop signal. Players run pfnBody.
int ServiceMain(playerbody pfnBody);

bool ServiceOpen();
void ServiceClose();
// Accepts, receives and dispatches: at most one new connection per free
// slot and one message per client a pass.
void ServicePoll(waitset& ws);
bool ClientSend(uint32_t uIdx, const sysman::sysmanmsg& msg);

void ClientSlotsInit();
void ClientSlotsClear();
void ClientSlotOpen(uint32_t uIdx, int32_t iPid, uint32_t uUid);
void ClientSlotClose(uint32_t uIdx);
const clientslot& ClientSlot(uint32_t uIdx);
