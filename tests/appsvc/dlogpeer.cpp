/*
 * Plays the receiving end of a stream of NUL-terminated documents over a non-blocking local
 * socket, and sets up the client under test around it. The constructor puts up the listener,
 * Accept moves a waiting connection into the single client slot, and Read gathers its bytes, which
 * Documents cuts into texts that RootsOf and Canonical can parse. A descriptor of -1 marks a
 * closed end, so closing twice does nothing. The fixture has to exist before the peer, because the
 * listener's name comes from the environment the fixture changes.
 */
#include "dlogpeer.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "appsvc/datalog.h"
#include "appsvc/datalogconn.h"
#include "runtime/hostenv.h"
#include "services/localconn.h"
#include "storage/xmldump.h"
#include "storage/xpathdoc.h"
#include "testutil.h"

namespace {

// Small enough that a document of a few hundred kilobytes waits.
constexpr int SMALL_BUFFER = 4096;

} // namespace

dlogpeer::dlogpeer()
{
    sockaddr_un addr;
    socklen_t uAddrLen;
    if (!sysman::LocalAddress(hostenv::SocketName("Kelvro_DataLog").Str(), addr, uAddrLen)) {
        return;
    }
    m_fdListen = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fdListen >= 0 &&
        (bind(m_fdListen, reinterpret_cast<sockaddr*>(&addr), uAddrLen) != 0 || listen(m_fdListen, 4) != 0)) {
        StopListening();
    }
}

dlogpeer::~dlogpeer()
{
    CloseClient();
    StopListening();
}

bool dlogpeer::Accept()
{
    int fd = accept4(m_fdListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The old client goes only once accept4 has delivered a new one, so a call with nobody waiting
    // leaves the present connection open.
    CloseClient();
    m_fdClient = fd;
    return true;
}

void dlogpeer::ShrinkReceiveBuffer()
{
    int iSize = SMALL_BUFFER;
    setsockopt(m_fdClient, SOL_SOCKET, SO_RCVBUF, &iSize, sizeof(iSize));
}

void dlogpeer::Read()
{
    char acBuf[65536];
    for (;;) {
        ssize_t iGot = recv(m_fdClient, acBuf, sizeof(acBuf), 0);
        // On this non-blocking socket -1 means the buffer is drained for now and 0 that the client
        // has closed; both end the loop.
        if (iGot <= 0) {
            return;
        }
        m_sIn.append(acBuf, static_cast<size_t>(iGot));
    }
}

std::vector<std::string> dlogpeer::Documents() const
{
    std::vector<std::string> vs;
    size_t uStart = 0;
    for (size_t uNul = m_sIn.find('\0'); uNul != std::string::npos; uNul = m_sIn.find('\0', uStart)) {
        vs.push_back(m_sIn.substr(uStart, uNul - uStart));
        uStart = uNul + 1;
    }
    return vs;
}

bool dlogpeer::Write(const std::string& sBytes)
{
    size_t uDone = 0;
    while (uDone < sBytes.size()) {
        // MSG_NOSIGNAL makes a broken connection an error instead of a SIGPIPE. A full send buffer
        // returns false too, possibly after part of the bytes has gone.
        ssize_t iSent = send(m_fdClient, sBytes.data() + uDone, sBytes.size() - uDone, MSG_NOSIGNAL);
        if (iSent <= 0) {
            return false;
        }
        uDone += static_cast<size_t>(iSent);
    }
    return true;
}

void dlogpeer::CloseClient()
{
    if (m_fdClient >= 0) {
        close(m_fdClient);
        m_fdClient = -1;
    }
}

void dlogpeer::StopListening()
{
    if (m_fdListen >= 0) {
        close(m_fdListen);
        m_fdListen = -1;
    }
}

std::string Canonical(const std::string& sDoc)
{
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory(sDoc.data(), sDoc.size()));
    xmldump canon;
    if (!pDoc || !canon.DumpCanonical(*pDoc)) {
        return "";
    }
    return std::string(canon.Text(), canon.Length());
}

std::vector<std::string> RootsOf(const std::vector<std::string>& vsDocs)
{
    std::vector<std::string> vs;
    for (const std::string& sDoc : vsDocs) {
        std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory(sDoc.data(), sDoc.size()));
        xpathstr sName;
        if (pDoc) {
            pDoc->GetTextA(xpathstr("name(/*)"), sName);
        }
        // A document that does not parse still takes its place, so the result stays index for
        // index with the input.
        vs.push_back(pDoc ? sName.Str() : "(malformed)");
    }
    return vs;
}

dlogfixture::dlogfixture() : m_sSuffix(UniqueSuffix())
{
    // The suffix must be in the environment and reloaded before DataLogInit.
    setenv("KELVRO_SOCKET_SUFFIX", m_sSuffix.c_str(), 1);
    hostenv::Reload();
    DataLogInit();
    datalog::Init();
}

dlogfixture::~dlogfixture()
{
    datalog::Shutdown();
    DataLogClose();
    DataLogSetReceiveHook(nullptr);
    datalog::SetQueueHook(nullptr);
    unsetenv("KELVRO_SOCKET_SUFFIX");
    hostenv::Reload();
}
