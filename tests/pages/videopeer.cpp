/*
 * Stands in for the service on a local socket, so that tests can see what the video client sends.
 * The constructor picks a private socket name and listens on it, and Connect must succeed before
 * requests can be read or answered. After that, Pass runs the client and Take turns the next
 * datagram into text. Reads give up after a short wait, so a request that never came is an empty
 * result and not a hang.
 */
#include "videopeer.h"

#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "pages/videostate.h"
#include "runtime/hostenv.h"
#include "runtime/wstr.h"
#include "services/localconn.h"
#include "services/videoclient.h"
#include "testutil.h"

using sysman::sysmanmsg;

namespace {

// Long enough for the local socket, short enough to keep "none" quick.
constexpr unsigned DATAGRAM_WAIT_MS = 50;
// Applies to each of the two waits in Connect, so a failing call can take about twice this long.
constexpr unsigned CONNECT_WAIT_MS = 3000;

std::string Describe(const sysmanmsg& msg)
{
    switch (msg.m_uClass) {
    case videoclient::VIDEO_MODE: return "mode " + std::to_string(msg.GetU8(0));
    // The casts print negative values as such: 0xFFFFFFFF reads as -1.
    case videoclient::VIDEO_WINDOW:
        return "window " + std::to_string(static_cast<int32_t>(msg.GetU32(0))) + "x" +
               std::to_string(static_cast<int32_t>(msg.GetU32(1))) + "+" +
               std::to_string(static_cast<int32_t>(msg.GetU32(2))) + "+" +
               std::to_string(static_cast<int32_t>(msg.GetU32(3))) + " r" + std::to_string(msg.GetU8(4));
    case videoclient::VIDEO_PLAYLIST:
        return "playlist " + std::string(ustr(msg.GetText(0)).Str()) + " " + std::to_string(msg.GetU8(1));
    case videoclient::VIDEO_NEXT: return "next";
    default: return "class " + std::to_string(msg.m_uClass);
    }
}

} // namespace

videopeer::videopeer() : m_sSuffix(UniqueSuffix())
{
    // The suffix must be in place before SocketName is asked for the name to listen on.
    setenv("KELVRO_SOCKET_SUFFIX", m_sSuffix.c_str(), 1);
    hostenv::Reload();
    m_fdListen = sysman::LocalListen(hostenv::SocketName("Kelvro_Video").Str());
}

videopeer::~videopeer()
{
    Hangup();
    if (m_fdListen >= 0) {
        close(m_fdListen);
    }
    unsetenv("KELVRO_SOCKET_SUFFIX");
    hostenv::Reload();
}

bool videopeer::Connect()
{
    if (m_fdListen < 0 || !WaitFor(
                              [] {
                                  videoclient::Poll();
                                  return videoclient::IsConnected();
                              },
                              CONNECT_WAIT_MS)) {
        return false;
    }
    // The accept comes second because a listening socket queues connections: the client can be
    // connected before it is accepted.
    return WaitFor([&] { return (m_fdPeer = sysman::LocalAccept(m_fdListen)) >= 0; }, CONNECT_WAIT_MS);
}

void videopeer::Hangup()
{
    if (m_fdPeer >= 0) {
        close(m_fdPeer);
        // At -1 a second Hangup does nothing, and TakeRaw and Reply see that there is no peer.
        m_fdPeer = -1;
    }
}

void videopeer::Pass()
{
    videoclient::Poll();
    video::SendPending();
}

std::vector<uint8_t> videopeer::TakeRaw()
{
    std::vector<uint8_t> vBytes(sysman::SYSMANMSG_MAX + sysman::SYSMANMSG_ROOM);
    ssize_t iGot = -1;
    // Each try is non-blocking and WaitFor repeats it; a closed connection (0) or an error (-1)
    // therefore ends as a timeout.
    if (m_fdPeer < 0 ||
        !WaitFor([&] { return (iGot = recv(m_fdPeer, vBytes.data(), vBytes.size(), MSG_DONTWAIT)) > 0; },
                 DATAGRAM_WAIT_MS)) {
        return {};
    }
    vBytes.resize(static_cast<size_t>(iGot));
    return vBytes;
}

std::string videopeer::Take()
{
    std::vector<uint8_t> vBytes = TakeRaw();
    if (vBytes.empty()) {
        return "";
    }
    sysman::sysmanrxbuf buf;
    std::copy(vBytes.begin(), vBytes.end(), buf.m_acData);
    sysmanmsg msg;
    if (!sysmanmsg::Decode(buf.m_acData, static_cast<uint32_t>(vBytes.size()), msg)) {
        return "undecodable";
    }
    return Describe(msg);
}

std::vector<std::string> videopeer::Passes(uint32_t uCount)
{
    std::vector<std::string> vsSent;
    for (uint32_t u = 0; u < uCount; ++u) {
        Pass();
        // One entry per pass, "" included, keeps index and pass in step; a second datagram from
        // one pass shows up an entry later.
        vsSent.push_back(Take());
    }
    return vsSent;
}

void videopeer::Reply(uint8_t uClass, uint8_t uCode)
{
    if (m_fdPeer >= 0) {
        (void)sysman::LocalSend(m_fdPeer, sysmanmsg(uClass, uCode));
    }
}
