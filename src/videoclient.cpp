/*
 * Keeps one connection to the video service and passes its events to a table of callbacks. Poll
 * drives it: while disconnected, a call makes one connection attempt and returns, so messages are
 * read from the next call on.
 */
#include "videoclient.h"

#include "hostenv.h"

namespace videoclient {

namespace {

sysman::localconn& Conn()
{
    static sysman::localconn s_conn;
    return s_conn;
}

const videohandlers* s_pHandlers = nullptr;

} // namespace

// Only the pointer is kept, so the table must outlive its use; null turns the callbacks off.
void SetHandlers(const videohandlers* pHandlers)
{
    s_pHandlers = pHandlers;
}

void Init()
{
    Conn().Close();
}

void Close()
{
    Conn().Close();
}

void Poll()
{
    sysman::localconn& conn = Conn();
    if (!conn.IsConnected()) {
        if (conn.TryConnect(hostenv::SocketName("Kelvro_Video").Str()) && s_pHandlers && s_pHandlers->pfnConnect) {
            s_pHandlers->pfnConnect();
        }
        return;
    }
    for (;;) {
        sysman::sysmanmsg msg;
        switch (conn.Receive(msg)) {
        case sysman::RX_MESSAGE:
            if (s_pHandlers && s_pHandlers->pfnMessage) {
                s_pHandlers->pfnMessage(msg);
            }
            break;
        case sysman::RX_DROPPED:
            break;
        case sysman::RX_NONE:
            return;
        case sysman::RX_CLOSED:
            if (s_pHandlers && s_pHandlers->pfnDisconnect) {
                s_pHandlers->pfnDisconnect();
            }
            return;
        }
        // A callback may have closed the connection, so it is checked again before the next
        // receive.
        if (!conn.IsConnected()) {
            return;
        }
    }
}

bool Send(const sysman::sysmanmsg& msg)
{
    return Conn().Send(msg);
}

bool IsConnected() { return Conn().IsConnected(); }

} // namespace videoclient
