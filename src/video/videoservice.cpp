#include "video/videoservice.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "runtime/assertfail.h"
#include "runtime/hostenv.h"
#include "runtime/thread.h"
#include "services/localconn.h"
#include "video/playback.h"
#include "video/videorequest.h"

using sysman::sysmanmsg;

namespace {

volatile sig_atomic_t s_bStop = 0;
int s_fdListen = -1;
clientslot s_aSlot[VIDEO_CLIENT_CNT];
sysman::sysmanrxbuf s_rxBuf;

// Any local user may connect: the first refusal of a run is logged, then
// at most one count a minute, so a stranger cannot fill the log.
constexpr uint32_t REFUSAL_LOG_GAP_MS = 60 * 1000;

struct refusallog {
    bool bLogged = false;
    uint32_t uUnlogged = 0;
    uint32_t uLastLogMs = 0;
    uint32_t uLastUid = 0;
};
refusallog s_refusals;

void LogRefusalCount()
{
    if (s_refusals.uUnlogged == 0) {
        return;
    }
    fprintf(stderr, "Refused %u more clients of other users (the last of user %u)\n", s_refusals.uUnlogged,
            s_refusals.uLastUid);
    s_refusals.uUnlogged = 0;
    s_refusals.uLastLogMs = NowMs();
}

void NoteRefusal(uint32_t uUid, int32_t iPid)
{
    if (!s_refusals.bLogged) {
        fprintf(stderr, "Refused a client of user %u (process %d)\n", uUid, iPid);
        s_refusals.bLogged = true;
        s_refusals.uLastLogMs = NowMs();
        return;
    }
    ++s_refusals.uUnlogged;
    s_refusals.uLastUid = uUid;
    if (ElapsedMs(s_refusals.uLastLogMs) >= REFUSAL_LOG_GAP_MS) {
        LogRefusalCount();
    }
}

void OnStopSignal(int)
{
    static const char MSG[] = "Video sigint\n";
    ssize_t iIgnored = write(STDERR_FILENO, MSG, sizeof(MSG) - 1);
    (void)iIgnored;
    s_bStop = 1;
}

// Only interrupts the wait, so that an ended player is noticed at once.
void OnChildSignal(int) {}

void SetHandler(int iSignal, void (*pfnHandler)(int))
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = pfnHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // interrupted calls are not restarted
    sigaction(iSignal, &sa, nullptr);
}

void CloseClient(uint32_t uIdx)
{
    if (s_aSlot[uIdx].fd >= 0) {
        close(s_aSlot[uIdx].fd);
        s_aSlot[uIdx].fd = -1;
    }
    ClientSlotClose(uIdx);
}

// A waiting connection into slot uIdx; false when none is waiting or it
// was refused.
bool AcceptInto(uint32_t uIdx)
{
    int fd = accept4(s_fdListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int32_t iPid;
    uint32_t uUid;
    if (!sysman::PeerCredentials(fd, iPid, uUid)) {
        perror("credentials");
        close(fd);
        return false;
    }
    // Refused at once, so that another user cannot hold the slots.
    if (!sysman::UidIsTrusted(uUid)) {
        NoteRefusal(uUid, iPid);
        close(fd);
        return false;
    }
    s_aSlot[uIdx].fd = fd;
    ClientSlotOpen(uIdx, iPid, uUid);
    return true;
}

void ReceiveFrom(uint32_t uIdx)
{
    sysmanmsg msg;
    switch (sysman::LocalReceive(s_aSlot[uIdx].fd, s_rxBuf, msg)) {
    case sysman::RX_MESSAGE: HandleRequest(uIdx, msg); break;
    case sysman::RX_CLOSED: CloseClient(uIdx); break;
    case sysman::RX_DROPPED:
    case sysman::RX_NONE: break;
    }
}

} // namespace

int ServiceMain(playerbody pfnBody)
{
    waitset ws;
    s_bStop = 0;
    // Stop and child signals are held from the start and let in only
    // during the wait: one that comes between the flag test and the wait
    // then ends that wait instead of being slept through.
    sigset_t setHeld;
    sigemptyset(&setHeld);
    sigaddset(&setHeld, SIGINT);
    sigaddset(&setHeld, SIGTERM);
    sigaddset(&setHeld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &setHeld, nullptr);
    signal(SIGPIPE, SIG_IGN);
    SetHandler(SIGINT, OnStopSignal);
    SetHandler(SIGTERM, OnStopSignal);
    SetHandler(SIGCHLD, OnChildSignal);

    ServiceInit(ws, pfnBody);
    if (!ServiceOpen()) {
        ServiceCleanup();
        return SERVICE_EXIT_NO_SOCKET;
    }
    ClientSlotsInit();
    s_refusals = refusallog();
    while (!s_bStop) {
        ws.AllowSignal(SIGINT);
        ws.AllowSignal(SIGTERM);
        ServicePoll(ws);
        PlaybackStep();
        ws.Wait();
    }
    LogRefusalCount();
    ClientSlotsClear();
    ServiceClose();
    ServiceCleanup();
    return SERVICE_EXIT_STOPPED;
}

bool ServiceOpen()
{
    astr sName = hostenv::SocketName("Kelvro_Video");
    sockaddr_un addr;
    socklen_t uAddrLen;
    if (!sysman::LocalAddress(sName.Str(), addr, uAddrLen)) {
        fprintf(stderr, "Service name too long: %s\n", sName.Str());
        return false;
    }
    s_fdListen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s_fdListen < 0) {
        perror("Creating server socket");
        return false;
    }
    if (bind(s_fdListen, reinterpret_cast<sockaddr*>(&addr), uAddrLen) != 0) {
        perror("Binding to service address");
        fprintf(stderr, "Is the service already running?\n");
        ServiceClose();
        return false;
    }
    if (listen(s_fdListen, VIDEO_LISTEN_BACKLOG) != 0) {
        perror("Setting socket to listen");
        ServiceClose();
        return false;
    }
    for (clientslot& slot : s_aSlot) {
        slot.fd = -1;
    }
    return true;
}

void ServiceClose()
{
    if (s_fdListen >= 0) {
        close(s_fdListen);
        s_fdListen = -1;
    }
    for (clientslot& slot : s_aSlot) {
        if (slot.fd >= 0) {
            close(slot.fd);
            slot.fd = -1;
        }
    }
}

void ServicePoll(waitset& ws)
{
    bool bSlotFree = false;
    for (uint32_t uIdx = 0; uIdx < VIDEO_CLIENT_CNT; ++uIdx) {
        if (s_aSlot[uIdx].fd < 0 && !AcceptInto(uIdx)) {
            bSlotFree = true;
            continue;
        }
        ReceiveFrom(uIdx);
        if (s_aSlot[uIdx].fd >= 0) {
            ws.AddRead(s_aSlot[uIdx].fd);
        } else {
            bSlotFree = true;
        }
    }
    // With every slot taken a waiting fourth client stays in the queue;
    // watching the socket then would wake every wait at once.
    if (bSlotFree && s_fdListen >= 0) {
        ws.AddRead(s_fdListen);
    }
}

bool ClientSend(uint32_t uIdx, const sysmanmsg& msg)
{
    if (uIdx >= VIDEO_CLIENT_CNT || s_aSlot[uIdx].fd < 0) {
        return false;
    }
    return sysman::LocalSend(s_aSlot[uIdx].fd, msg);
}

void ClientSlotsInit()
{
    for (uint32_t uIdx = 0; uIdx < VIDEO_CLIENT_CNT; ++uIdx) {
        ClientSlotClose(uIdx);
    }
}

void ClientSlotsClear()
{
    ClientSlotsInit();
}

void ClientSlotOpen(uint32_t uIdx, int32_t iPid, uint32_t uUid)
{
    ASSERT(uIdx < VIDEO_CLIENT_CNT);
    s_aSlot[uIdx].iPid = iPid;
    s_aSlot[uIdx].bSameUser = sysman::UidIsTrusted(uUid);
    s_aSlot[uIdx].bActive = true;
}

void ClientSlotClose(uint32_t uIdx)
{
    ASSERT(uIdx < VIDEO_CLIENT_CNT);
    s_aSlot[uIdx].bActive = false;
    s_aSlot[uIdx].bSameUser = false;
    s_aSlot[uIdx].iPid = 0;
}

const clientslot& ClientSlot(uint32_t uIdx)
{
    ASSERT(uIdx < VIDEO_CLIENT_CNT);
    return s_aSlot[uIdx];
}
