#include "services/videoclient.h"
#include "services/localconn.h"

#include "runtime/hostenv.h"
#include "runtime/thread.h"
#include "services/wakeset.h"

namespace videoclient {

namespace {

sysman::localconn& Conn()
{
    static sysman::localconn s_conn;
    return s_conn;
}

const videohandlers* s_pHandlers = nullptr;

// While the service is absent, attempts back off: the first retry after
// VIDEO_RETRY_FIRST_MS, doubling up to VIDEO_RETRY_MAX_MS; a connection
// resets it.
struct retrystate {
    bool bWaiting = false;
    uint32_t uSinceMs = 0;
    uint32_t uDelayMs = VIDEO_RETRY_FIRST_MS;
};
retrystate s_retry;

// True when an attempt is due now; otherwise asks the loop to come back then.
bool RetryDue()
{
    if (!s_retry.bWaiting) {
        return true;
    }
    uint32_t uElapsed = ElapsedMs(s_retry.uSinceMs);
    if (uElapsed >= s_retry.uDelayMs) {
        return true;
    }
    wakeset::DueIn(s_retry.uDelayMs - uElapsed);
    return false;
}

void RetryLater()
{
    if (s_retry.bWaiting) {
        s_retry.uDelayMs = s_retry.uDelayMs * 2 < VIDEO_RETRY_MAX_MS ? s_retry.uDelayMs * 2 : VIDEO_RETRY_MAX_MS;
    }
    s_retry.bWaiting = true;
    s_retry.uSinceMs = NowMs();
    wakeset::DueIn(s_retry.uDelayMs);
}

void HandOver(const sysman::sysmanmsg& msg)
{
    if (s_pHandlers && s_pHandlers->pfnMessage) {
        s_pHandlers->pfnMessage(msg);
    }
}

} // namespace

void SetHandlers(const videohandlers* pHandlers)
{
    s_pHandlers = pHandlers;
}

void Init()
{
    Conn().Close();
    s_retry = retrystate();
}

void Close()
{
    Conn().Close();
}

void Poll()
{
    sysman::localconn& conn = Conn();
    if (!conn.IsConnected()) {
        if (!RetryDue()) {
            return;
        }
        if (!conn.TryConnect(hostenv::SocketName("Kelvro_Video").Str())) {
            RetryLater();
            return;
        }
        s_retry = retrystate();
        if (s_pHandlers && s_pHandlers->pfnConnect) {
            s_pHandlers->pfnConnect();
        }
        return;
    }
    if (!conn.Drain(HandOver) && s_pHandlers && s_pHandlers->pfnDisconnect) {
        s_pHandlers->pfnDisconnect();
    }
}

bool Send(const sysman::sysmanmsg& msg)
{
    return Conn().Send(msg);
}

bool IsConnected()
{
    return Conn().IsConnected();
}

} // namespace videoclient
