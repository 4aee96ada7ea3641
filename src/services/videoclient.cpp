/*
 * Each Poll does one of two things: without a connection it makes at most one attempt, gated by
 * the retry ladder; with one it drains waiting messages through HandOver to the installed
 * handlers.
 */
#include "services/videoclient.h"
#include "services/localconn.h"
#include "services/retryladder.h"

#include "runtime/hostenv.h"

namespace videoclient {

namespace {

sysman::localconn& Conn()
{
    // Built on first use, so static initialisation order cannot expose it unconstructed.
    static sysman::localconn s_conn;
    return s_conn;
}

const videohandlers* s_pHandlers = nullptr;

// While the service is absent, attempts back off; a connection resets it.
retryladder s_retry(VIDEO_RETRY_FIRST_MS, VIDEO_RETRY_MAX_MS);

void HandOver(const sysman::sysmanmsg& msg)
{
    if (s_pHandlers && s_pHandlers->pfnMessage) {
        s_pHandlers->pfnMessage(msg);
    }
}

} // namespace

void SetHandlers(const videohandlers* pHandlers)
{
    // Only the pointer is kept, so the struct must outlive its installation.
    s_pHandlers = pHandlers;
}

void Init()
{
    Conn().Close();
    s_retry.Reset();
}

void Close()
{
    Conn().Close();
}

void Poll()
{
    sysman::localconn& conn = Conn();
    if (!conn.IsConnected()) {
        if (!s_retry.IsDue()) {
            return;
        }
        if (!conn.TryConnect(hostenv::SocketName("Kelvro_Video").Str())) {
            s_retry.Failed();
            return;
        }
        s_retry.Reset();
        if (s_pHandlers && s_pHandlers->pfnConnect) {
            s_pHandlers->pfnConnect();
        }
        // Draining waits for the next Poll, so pfnConnect runs before this connection's first
        // message is handed over.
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
