// A stand-in for the data-logging service: listens on the real abstract
// stream name (with KELVRO_SOCKET_SUFFIX), takes one client at a time,
// reads its NUL-terminated XML documents and answers each "<ack/>" ("<nak/>"
// when it is not well-formed). Replies of the client are read, not answered.
// Tests and the host simulator start it as a child process.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "runtime/hostenv.h"
#include "services/localconn.h"
#include "stdinlines.h"
#include "storage/xmldump.h"
#include "storage/xpathdoc.h"

namespace {

// Runs one poll loop over the listening socket, a single client and standard input, and keeps all
// its state in the variables below. Bytes from the client collect in s_sIn until a NUL completes a
// document, which is reported on standard output and then answered. Answers, command output and
// flood documents are only appended to s_sOut; WriteClient sends from there as the socket takes
// them, so queue order is wire order. Options and later commands both write s_opt, so behaviour
// can change in mid-connection. Options are parsed and the user is switched before the socket is
// opened.
const char* const HELP = R"(Usage: fakedatalog [options]
A stand-in for the data-logging service on the abstract stream socket
"Kelvro_DataLog" plus $KELVRO_SOCKET_SUFFIX. Every document received is
answered "<ack/>", or "<nak/>" when not well-formed.

Options:
  --nak               answer every document "<nak/>"
  --silent            read everything, answer nothing
  --stop-reading      never read from a client
  --close-after N     close the client's connection after N bytes received
  --vanish-after N    exit after N documents received
  --info FILE         send this dloginfo document to every new client
  --status FILE       send this dlogstatus document to every new client
  --uid N             run as this user (started as root): a peer that
                      clients must refuse
  --help              this text
Commands on standard input, one a line:
  send FILE...        each file's bytes and a NUL, all in one write
  split FILE N        the file and its NUL in two writes, split after byte N
  doc TEXT            the text and a NUL
  garbage N           N bytes that are no XML, then a NUL
  badutf8             a document holding invalid UTF-8
  empty N             N empty documents (N NUL bytes)
  endless N           N bytes of one document that never ends (no NUL)
  flood MS            small documents as fast as the client takes them, MS ms
  nak on|off          answer "<nak/>" to everything, or not
  silent on|off       answer nothing, or answer again
  read on|off         read from the client, or stop reading
  drop                close the client's connection
  quit
Standard output, one line per event: "READY name", "CONNECT", "DISCONNECT",
"RECV root canonical-text" for a document received ("RECV malformed N" for
N bytes that are not well-formed), "SENT root canonical-text" for a document
sent ("SENT raw N" for other bytes), "FLOOD n" when a flood ends.
)";

// A flood waits for the client while this much is still unwritten.
constexpr size_t FLOOD_BACKLOG = 64 * 1024;
constexpr size_t READ_CHUNK = 65536;
// Longest wait of the main loop in milliseconds while no flood runs.
constexpr int POLL_MS = 20;

// A limit of -1 is off. The flags bNak, bSilent and bRead are start values that the nak, silent
// and read commands overwrite; the rest stays as the command line set it.
struct options {
    bool bNak = false;
    bool bSilent = false;
    bool bRead = true;
    long lCloseAfter = -1;
    // Compared for equality with a count that is at least 1 by then, so 0 never matches.
    long lVanishAfter = -1;
    std::string sInfo;
    std::string sStatus;
    long lUid = -1;
};

options s_opt;
int s_fdClient = -1;
// May hold several documents or part of one; DropClient empties it, so nothing meant for one
// client reaches the next.
std::string s_sOut;  // bytes waiting for the client
std::string s_sIn;   // the document being received
long s_lBytesIn = 0; // on this connection
long s_lDocsIn = 0;  // in all
// End of the running flood on the NowRealMs clock; 0 means that no flood runs.
uint64_t s_u64FloodEnd = 0;
uint64_t s_u64Flooded = 0;

// Uses the steady clock, so setting the system time does not lengthen or shorten a flood. Only
// differences between two values mean anything.
uint64_t NowRealMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The canonical text on one line, or "" when the bytes are no document.
bool Describe(const std::string& sBytes, std::string& sRoot, std::string& sText)
{
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory(sBytes.data(), sBytes.size()));
    if (!pDoc) {
        return false;
    }
    xpathstr sName;
    pDoc->GetTextA(xpathstr("name(/*)"), sName);
    sRoot = sName.Str();
    xmldump canon;
    sText = canon.DumpCanonical(*pDoc) ? std::string(canon.Text(), canon.Length()) : std::string();
    std::string sLine;
    // Each event must stay on one output line, so a newline in the text is written as a character
    // reference: "a", newline, "b" becomes "a&#xA;b".
    for (char c : sText) {
        sLine += c == '\n' ? std::string("&#xA;") : std::string(1, c);
    }
    sText = sLine;
    return true;
}

// Queues bytes for the client and tells what they are.
void SendBytes(const std::string& sBytes, bool bTell = true)
{
    // Without a client the bytes are discarded and no SENT line appears.
    if (s_fdClient < 0) {
        return;
    }
    s_sOut += sBytes;
    if (!bTell) {
        return;
    }
    size_t uNul = sBytes.find('\0');
    std::string sRoot, sText;
    // Only a single document with its NUL as the last byte is described. "<a/>" and a NUL are 5
    // bytes with the NUL at index 4, and 4 + 1 == 5. Three NULs have the first at index 0, so they
    // are reported as "SENT raw 3".
    if (uNul != std::string::npos && uNul + 1 == sBytes.size() && Describe(sBytes.substr(0, uNul), sRoot, sText)) {
        printf("SENT %s %s\n", sRoot.c_str(), sText.c_str());
    } else {
        printf("SENT raw %zu\n", sBytes.size());
    }
}

bool ReadFile(const std::string& sPath, std::string& sOut)
{
    std::ifstream in(sPath, std::ios::binary);
    if (!in) {
        fprintf(stderr, "fakedatalog: cannot read %s\n", sPath.c_str());
        return false;
    }
    std::ostringstream oss;
    oss << in.rdbuf();
    sOut = oss.str();
    return true;
}

// An unreadable file gives a message on standard error and queues nothing; the program and the
// connection go on.
void SendFile(const std::string& sPath)
{
    std::string sDoc;
    if (ReadFile(sPath, sDoc)) {
        SendBytes(sDoc + std::string(1, '\0'));
    }
}

void DropClient()
{
    // Callers need not check for a client first: without one this does nothing and prints no
    // DISCONNECT.
    if (s_fdClient >= 0) {
        close(s_fdClient);
        s_fdClient = -1;
        s_sOut.clear();
        s_sIn.clear();
        s_u64FloodEnd = 0;
        printf("DISCONNECT\n");
    }
}

void Answer(const std::string& sDoc)
{
    std::string sRoot, sText;
    bool bWellFormed = Describe(sDoc, sRoot, sText);
    if (bWellFormed) {
        printf("RECV %s %s\n", sRoot.c_str(), sText.c_str());
    } else {
        printf("RECV malformed %zu\n", sDoc.size());
    }
    // The client's own replies are not answered.
    if (s_opt.bSilent || (bWellFormed && (sRoot == "ack" || sRoot == "nak"))) {
        return;
    }
    bool bNak = s_opt.bNak || !bWellFormed;
    // The length 7 takes in the literal's own terminating NUL, which ends the document on the
    // wire. Answers bypass SendBytes and so give no SENT line.
    s_sOut += bNak ? std::string("<nak/>", 7) : std::string("<ack/>", 7);
}

// False when the program is to end.
bool ReadClient()
{
    static char s_acBuf[READ_CHUNK];
    // Takes at most one buffer per call. What is left in the socket makes the next poll return at
    // once, and a document may span many calls because s_sIn persists.
    ssize_t iGot = recv(s_fdClient, s_acBuf, sizeof(s_acBuf), 0);
    if (iGot < 0 && (errno == EAGAIN || errno == EINTR)) {
        return true;
    }
    // Zero means the client closed its end; other errors are treated the same way.
    if (iGot <= 0) {
        DropClient();
        return true;
    }
    for (ssize_t i = 0; i < iGot; ++i) {
        if (s_acBuf[i] != '\0') {
            s_sIn += s_acBuf[i];
            continue;
        }
        Answer(s_sIn);
        s_sIn.clear();
        ++s_lDocsIn;
        // The count runs across connections. The last document is reported, but its answer is
        // still queued in s_sOut when the program ends.
        if (s_lDocsIn == s_opt.lVanishAfter) {
            printf("VANISH\n");
            return false;
        }
    }
    s_lBytesIn += iGot;
    // Checked after the whole chunk is handled: with a limit of 10 and 15 bytes arriving together,
    // all 15 are processed before the close. Answers still queued are discarded with the
    // connection.
    if (s_opt.lCloseAfter >= 0 && s_lBytesIn >= s_opt.lCloseAfter) {
        DropClient();
    }
    return true;
}

void WriteClient()
{
    while (s_fdClient >= 0 && !s_sOut.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the program.
        ssize_t iSent = send(s_fdClient, s_sOut.data(), s_sOut.size(), MSG_NOSIGNAL);
        if (iSent <= 0) {
            // A full socket buffer or an interrupted call keeps the rest queued, and main then
            // polls for POLLOUT.
            if (iSent < 0 && errno != EAGAIN && errno != EINTR) {
                DropClient();
            }
            return;
        }
        s_sOut.erase(0, static_cast<size_t>(iSent));
    }
}

void Flood()
{
    if (s_u64FloodEnd == 0) {
        return;
    }
    // A flood commanded while no client is connected ends here with "FLOOD 0".
    if (s_fdClient < 0 || NowRealMs() >= s_u64FloodEnd) {
        printf("FLOOD %llu\n", static_cast<unsigned long long>(s_u64Flooded));
        s_u64FloodEnd = 0;
        return;
    }
    static const std::string FLOOD_DOC("<flood/>", 9);
    // Tops the queue up instead of adding a fixed number, so memory stays bounded with a slow
    // client. From an empty queue, 9-byte documents stop at 7282, or 65538 bytes. The count is of
    // documents queued, not delivered.
    while (s_sOut.size() < FLOOD_BACKLOG) {
        s_sOut += FLOOD_DOC;
        ++s_u64Flooded;
    }
}

// Leaves bValue as it was unless there is exactly one argument, "on" or "off".
bool OnOff(const std::vector<std::string>& vsArgs, bool& bValue)
{
    if (vsArgs.size() != 1 || (vsArgs[0] != "on" && vsArgs[0] != "off")) {
        return false;
    }
    bValue = vsArgs[0] == "on";
    return true;
}

// A missing argument gives -1, which the callers' ">= 0" tests reject.
long Number(const std::vector<std::string>& vsArgs, size_t uIdx)
{
    return uIdx < vsArgs.size() ? strtol(vsArgs[uIdx].c_str(), nullptr, 10) : -1;
}

// One command line from standard input; false on quit.
bool Command(const std::string& sLine)
{
    std::vector<std::string> vsWords;
    std::istringstream iss(sLine);
    for (std::string s; iss >> s;) {
        vsWords.push_back(s);
    }
    if (vsWords.empty()) {
        return true;
    }
    const std::string sCmd = vsWords[0];
    std::vector<std::string> vsArgs(vsWords.begin() + 1, vsWords.end());
    bool bOk = true;
    if (sCmd == "quit") {
        return false;
    } else if (sCmd == "drop") {
        DropClient();
    } else if (sCmd == "send" && !vsArgs.empty()) {
        for (const std::string& sPath : vsArgs) {
            SendFile(sPath);
        }
    } else if (sCmd == "split" && vsArgs.size() == 2) {
        std::string sDoc;
        long lAt = Number(vsArgs, 1);
        if (ReadFile(vsArgs[0], sDoc) && lAt >= 0) {
            sDoc += '\0';
            // N is clamped to the length including the NUL: a 10-byte file makes 11 bytes, so N =
            // 99 sends all 11 first and leaves the second part empty.
            size_t uAt = static_cast<size_t>(lAt) < sDoc.size() ? static_cast<size_t>(lAt) : sDoc.size();
            SendBytes(sDoc.substr(0, uAt), false);
            // Writes the first part before the second is queued; otherwise both would join in
            // s_sOut and go out in one send.
            WriteClient();
            SendBytes(sDoc.substr(uAt), false);
            std::string sRoot, sText;
            if (Describe(sDoc.substr(0, sDoc.size() - 1), sRoot, sText)) {
                printf("SENT %s %s\n", sRoot.c_str(), sText.c_str());
            }
        }
    } else if (sCmd == "doc" && sLine.size() > 4) {
        // Cut from the raw line, not from the split words, so the blanks inside the text survive.
        SendBytes(sLine.substr(4) + std::string(1, '\0'));
    } else if (sCmd == "garbage" && Number(vsArgs, 0) >= 0) {
        std::string s;
        for (long l = 0; l < Number(vsArgs, 0); ++l) {
            // Cycles through the printable characters '!' to 'z', so no NUL can end the document
            // early.
            s += static_cast<char>('!' + l % 90);
        }
        // The leading "<<" keeps the document malformed for every N, even 0. With its NUL,
        // "garbage 5" is reported as "SENT raw 8".
        SendBytes("<<" + s + std::string(1, '\0'));
    } else if (sCmd == "badutf8") {
        // C3 opens a two-byte sequence that 28 cannot continue, and FF never occurs in UTF-8.
        SendBytes(std::string("<bad>\xC3\x28\xFF</bad>") + std::string(1, '\0'));
    } else if (sCmd == "empty" && Number(vsArgs, 0) >= 0) {
        SendBytes(std::string(static_cast<size_t>(Number(vsArgs, 0)), '\0'));
    } else if (sCmd == "endless" && Number(vsArgs, 0) >= 0) {
        std::string s("<endless>");
        s.append(static_cast<size_t>(Number(vsArgs, 0)), 'x');
        SendBytes(s);
    } else if (sCmd == "flood" && Number(vsArgs, 0) >= 0) {
        // A new flood command replaces a running one and restarts its count.
        s_u64FloodEnd = NowRealMs() + static_cast<uint64_t>(Number(vsArgs, 0));
        s_u64Flooded = 0;
    } else if (sCmd == "nak") {
        bOk = OnOff(vsArgs, s_opt.bNak);
    } else if (sCmd == "silent") {
        bOk = OnOff(vsArgs, s_opt.bSilent);
    } else if (sCmd == "read") {
        bOk = OnOff(vsArgs, s_opt.bRead);
    } else {
        bOk = false;
    }
    if (!bOk) {
        fprintf(stderr, "fakedatalog: unknown command \"%s\"\n", sLine.c_str());
    }
    fflush(stdout);
    return true;
}

// 1 to go on, 0 to end with success, 2 on a bad command line.
int ParseOptions(int iArgc, char** ppArgv)
{
    for (int i = 1; i < iArgc; ++i) {
        std::string sOpt = ppArgv[i];
        bool bHasValue = i + 1 < iArgc;
        if (sOpt == "--help") {
            fputs(HELP, stdout);
            return 0;
        } else if (sOpt == "--nak") {
            s_opt.bNak = true;
        } else if (sOpt == "--silent") {
            s_opt.bSilent = true;
        } else if (sOpt == "--stop-reading") {
            s_opt.bRead = false;
        } else if (sOpt == "--close-after" && bHasValue) {
            s_opt.lCloseAfter = strtol(ppArgv[++i], nullptr, 10);
        } else if (sOpt == "--vanish-after" && bHasValue) {
            s_opt.lVanishAfter = strtol(ppArgv[++i], nullptr, 10);
        } else if (sOpt == "--info" && bHasValue) {
            s_opt.sInfo = ppArgv[++i];
        } else if (sOpt == "--status" && bHasValue) {
            s_opt.sStatus = ppArgv[++i];
        } else if (sOpt == "--uid" && bHasValue) {
            s_opt.lUid = strtol(ppArgv[++i], nullptr, 10);
        } else {
            // An option that needs a value but stands last on the command line also ends up here.
            fprintf(stderr, "fakedatalog: unknown option %s (--help lists them)\n", sOpt.c_str());
            return 2;
        }
    }
    return 1;
}

// Returns the listening descriptor, or -1 after reporting the failure. It is non-blocking, so
// accept4 cannot hang the loop if a connection has gone since poll reported it.
int Listen()
{
    sockaddr_un addr;
    socklen_t uAddrLen;
    astr sName = hostenv::SocketName("Kelvro_DataLog");
    int fd = -1;
    if (sysman::LocalAddress(sName.Str(), addr, uAddrLen)) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr*>(&addr), uAddrLen) != 0 || listen(fd, 4) != 0)) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        fprintf(stderr, "fakedatalog: cannot listen on %s: %s\n", sName.Str(), strerror(errno));
        return -1;
    }
    // Printed only once listen has succeeded, so a parent that waits for this line can connect at
    // once.
    printf("READY %s\n", sName.Str());
    return fd;
}

void Accept(int fdListen)
{
    int fd = accept4(fdListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // A failed accept leaves the current client connected.
    if (fd < 0) {
        return;
    }
    DropClient(); // the newest client wins
    s_fdClient = fd;
    s_lBytesIn = 0;
    printf("CONNECT\n");
    if (!s_opt.sInfo.empty()) {
        // Queued before anything else for this client, so the info document comes first, then the
        // status document, ahead of any answer.
        SendFile(s_opt.sInfo);
    }
    if (!s_opt.sStatus.empty()) {
        SendFile(s_opt.sStatus);
    }
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    // A pipe would otherwise be fully buffered, and a parent reading the events would wait for
    // them.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int iParsed = ParseOptions(iArgc, ppArgv);
    if (iParsed != 1) {
        return iParsed;
    }
    if (s_opt.lUid >= 0) {
        uid_t uid = static_cast<uid_t>(s_opt.lUid);
        // Must come before Listen: on Linux a connecting client sees the credentials the server
        // had when it called listen. Setting real, effective and saved ids together leaves no way
        // back to root.
        if (setresuid(uid, uid, uid) != 0) {
            fprintf(stderr, "fakedatalog: cannot become user %ld: %s\n", s_opt.lUid, strerror(errno));
            return 3;
        }
    }
    int fdListen = Listen();
    if (fdListen < 0) {
        return 1;
    }
    stdinlines input;
    for (;;) {
        // POLLOUT is asked for only while bytes are queued; an idle socket is nearly always
        // writable and would make poll return at once each time.
        short iClientEvents = static_cast<short>((s_opt.bRead ? POLLIN : 0) | (s_sOut.empty() ? 0 : POLLOUT));
        // poll skips a negative descriptor, so s_fdClient can stay in the array as -1 while there
        // is no client.
        struct pollfd apfd[3] = {{fdListen, POLLIN, 0}, {s_fdClient, iClientEvents, 0}, {input.Fd(), POLLIN, 0}};
        // During a flood the wait is 1 ms, so the queue is refilled and the end time noticed
        // promptly.
        if (poll(apfd, 3, s_u64FloodEnd ? 1 : POLL_MS) < 0 && errno != EINTR) {
            return 1;
        }
        if (apfd[0].revents & POLLIN) {
            Accept(fdListen);
        }
        // If Accept has just replaced the client, these events belong to the old descriptor. The
        // read on the new non-blocking socket then gives EAGAIN, which ReadClient treats as
        // nothing to do.
        if (s_fdClient >= 0 && s_opt.bRead && (apfd[1].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadClient()) {
            return 0;
        }
        if (input.Fd() >= 0 && (apfd[2].revents & (POLLIN | POLLHUP)) && !input.Take(Command)) {
            return 0;
        }
        Flood();
        // Comes last so that whatever this pass queued goes out without waiting for another poll.
        WriteClient();
    }
}
