// A stand-in for the system-manager service: listens on the real abstract
// socket name (with KELVRO_SOCKET_SUFFIX), answers requests, and sends
// device and progress notices on command. Tests and the host simulator
// start it as a child process. Every request is answered with its class and
// code 2 (3 for a class it does not know, 5 for a request without the field
// it needs).
//
// Options:
//   --silent              read everything, answer nothing
//   --delay MS            answer every request MS ms late
//   --garbage             send a malformed datagram before every answer
//   --ignore CLASS        never answer this class (repeatable)
//   --drop-after N        close the client's connection after N messages
//   --vanish-after N      exit after N messages
//   --version HEX         identity version word (0x01020003)
//   --features TEXT       identity feature list ("time,update")
//   --zone NAME           the time zone reported ("America/Los_Angeles")
//   --tzfile PATH         the time-zone table file named in replies; a
//                         sample table is written there when it is missing
//   --zones world         that table is the simulator's fourteen zones
//                         instead of the three-row sample
//   --refuse CLASS        answer this class with code 3 (repeatable)
//   --add-after MS SPEC   a device-added notice MS ms after a client
//                         subscribes to device notices; SPEC is
//                         kind,name,node[,key=value...]
//   --uid N               run as this user (started as root): a peer that
//                         clients must refuse
//   --update-info M,F,I   the package information: update mask, flags and
//                         incompatibility mask (default 1,0x00020001,7)
//   --install-progress L  after an install, progress notices 300 ms apart,
//                         L being STATUS:PERMILLE[,...] (default one notice,
//                         status 1 at 500)
// Commands on standard input, one a line:
//   add KIND NAME NODE [key=value ...]    device added
//   remove KIND NAME                      device removed
//   progress VALUE STATUS TEXT [PERMILLE] update progress
//   raw HEX                               these bytes as one datagram
//   flood N HEX                           the same, N times over
//   drop                                  close the client's connection
//   quit
// Notices go only to a client whose subscription mask (class 17) asks for
// them: bit 0 device added and removed, bit 1 update progress.
// Standard output, one line per event: "READY name", "CONNECT",
// "RECV class code fields hex...", "SENT class code", "SKIP class" (a notice
// the client did not subscribe to), "DISCONNECT".
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/hostenv.h"
#include "services/localconn.h"
#include "services/sysmanclient.h"
#include "services/sysmanmsg.h"
#include "stdinlines.h"
#include "tztable.h"

using sysman::sysmanmsg;

namespace {

struct options {
    bool bSilent = false;
    uint32_t uDelayMs = 0;
    bool bGarbage = false;
    std::set<unsigned> setIgnore;
    std::set<unsigned> setRefuse;
    bool bWorld = false;
    long lDropAfter = -1;
    long lVanishAfter = -1;
    uint32_t uVersion = 0x01020003;
    std::wstring sFeatures = L"time,update";
    std::wstring sZone = L"America/Los_Angeles";
    std::string sTzFile;
    long lAddAfterMs = -1;
    std::string sAddSpec;
    long lUid = -1;
    uint32_t auUpdateInfo[3] = {1, 0x00020001, 7};
    std::vector<std::pair<uint16_t, uint16_t>> vInstallSteps = {{1, 500}};
};

constexpr uint32_t INSTALL_STEP_MS = 300;

struct pending {
    uint64_t u64DueMs;
    std::vector<uint8_t> vuBytes;
};

options s_opt;
int s_fdClient = -1;
std::deque<pending> s_dqOut;
uint32_t s_uMask = 0;           // the client's subscription
uint64_t s_u64SubscribedMs = 0; // when it subscribed to device notices
bool s_bAddSent = false;

uint64_t NowRealMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::wstring Widen(const std::string& s)
{
    wstr sWide = wstr::FromUtf8(s.c_str());
    return std::wstring(sWide.Str());
}

std::vector<std::string> Split(const std::string& s, char cSep)
{
    std::vector<std::string> vs;
    std::string sPart;
    std::istringstream iss(s);
    while (std::getline(iss, sPart, cSep)) {
        vs.push_back(sPart);
    }
    return vs;
}

// A message under construction that owns the data its fields point at.
class outmsg
{
public:
    outmsg(uint8_t uClass, uint8_t uCode) : m_msg(uClass, uCode) {}
    void Text(const std::wstring& s) { Keep(s.data(), s.size() * sizeof(wchar_t)); }
    void U32(uint32_t u) { Keep(&u, 4); }
    void U16(uint16_t u) { Keep(&u, 2); }
    void Param(const std::wstring& sKey, const std::wstring& sValue)
    {
        m_dqTexts.push_back(sKey);
        const wchar_t* pKey = m_dqTexts.back().c_str();
        m_dqTexts.push_back(sValue);
        m_msg.AddParam(pKey, m_dqTexts.back().c_str());
    }
    const sysmanmsg& Msg() const { return m_msg; }

private:
    void Keep(const void* p, size_t uLen)
    {
        m_dqData.emplace_back(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + uLen);
        m_msg.AddField(m_dqData.back().data(), static_cast<uint16_t>(uLen));
    }
    sysmanmsg m_msg;
    std::deque<std::vector<uint8_t>> m_dqData;
    std::deque<std::wstring> m_dqTexts;
};

void Queue(const std::vector<uint8_t>& vuBytes, uint32_t uDelayMs)
{
    s_dqOut.push_back(pending{NowRealMs() + uDelayMs, vuBytes});
}

void QueueMsg(const outmsg& out, uint32_t uDelayMs)
{
    uint8_t acBuf[sysman::SYSMANMSG_MAX];
    int32_t iLen = sysmanmsg::Encode(acBuf, out.Msg());
    if (iLen < 0) {
        fprintf(stderr, "fakesysman: message does not encode\n");
        return;
    }
    Queue(std::vector<uint8_t>(acBuf, acBuf + iLen), uDelayMs);
}

// Queues a notice when the client subscribed to its kind.
void QueueNotice(const outmsg& out, uint32_t uDelayMs)
{
    uint8_t uClass = out.Msg().m_uClass;
    uint32_t uBit =
        uClass == sysman::SYSMAN_UPDATE_PROGRESS ? sysman::SYSMAN_MASK_PROGRESS : sysman::SYSMAN_MASK_DEVICES;
    if (!(s_uMask & uBit)) {
        printf("SKIP %u\n", uClass);
        return;
    }
    QueueMsg(out, uDelayMs);
}

void DropClient()
{
    if (s_fdClient >= 0) {
        close(s_fdClient);
        s_fdClient = -1;
        s_dqOut.clear();
        printf("DISCONNECT\n");
    }
}

void SendDue()
{
    uint64_t u64Now = NowRealMs();
    while (!s_dqOut.empty() && s_dqOut.front().u64DueMs <= u64Now && s_fdClient >= 0) {
        const std::vector<uint8_t>& vuBytes = s_dqOut.front().vuBytes;
        ssize_t iSent = send(s_fdClient, vuBytes.data(), vuBytes.size(), MSG_EOR | MSG_NOSIGNAL);
        if (iSent < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (iSent == static_cast<ssize_t>(vuBytes.size()) && vuBytes.size() >= 8) {
            printf("SENT %u %u\n", vuBytes[4], vuBytes[5]);
        } else if (iSent >= 0) {
            printf("SENT raw %zu\n", vuBytes.size());
        }
        s_dqOut.pop_front();
    }
}

void QueueDeviceAdded(const std::vector<std::string>& vsArgs, uint32_t uDelayMs)
{
    // kind, name, node, key=value...
    if (vsArgs.size() < 3) {
        fprintf(stderr, "fakesysman: add needs kind, name and node\n");
        return;
    }
    outmsg out(sysman::SYSMAN_DEVICE_ADDED, sysman::SYSMAN_DONE);
    for (size_t u = 0; u < 3; ++u) {
        out.Text(Widen(vsArgs[u]));
    }
    for (size_t u = 3; u < vsArgs.size(); ++u) {
        size_t uEq = vsArgs[u].find('=');
        std::string sKey = vsArgs[u].substr(0, uEq);
        std::string sValue = uEq == std::string::npos ? "" : vsArgs[u].substr(uEq + 1);
        out.Param(Widen(sKey), Widen(sValue));
    }
    QueueNotice(out, uDelayMs);
}

// Bytes field 0 of a request must have; a request short of it is answered
// with code 5.
uint32_t RequiredLen(uint8_t uClass)
{
    switch (uClass) {
    case sysman::SYSMAN_MASK: return 4;
    case sysman::SYSMAN_SET_CLOCK: return 8;
    default: return 0;
    }
}

// Requests whose field 0 is a text that must be there (it may be empty).
bool IsTextRequest(uint8_t uClass)
{
    return uClass == sysman::SYSMAN_CHECK_UPDATE || uClass == sysman::SYSMAN_INSTALL_UPDATE ||
           uClass == sysman::SYSMAN_SET_TIMEZONE;
}

void Answer(const sysmanmsg& msg)
{
    if (msg.m_uClass == sysman::SYSMAN_MASK && msg.GetFieldLen(0) >= 4) {
        // Heard even when not answered.
        uint32_t uOld = s_uMask;
        s_uMask = msg.GetU32(0);
        if (!(uOld & sysman::SYSMAN_MASK_DEVICES) && (s_uMask & sysman::SYSMAN_MASK_DEVICES)) {
            s_u64SubscribedMs = NowRealMs();
        }
    }
    if (s_opt.bSilent || s_opt.setIgnore.count(msg.m_uClass)) {
        return;
    }
    if (s_opt.bGarbage) {
        Queue({0xB1, 0xFB, 0xFF, 0x7F, msg.m_uClass, sysman::SYSMAN_DONE, 0, 0}, s_opt.uDelayMs);
    }
    if (s_opt.setRefuse.count(msg.m_uClass)) {
        QueueMsg(outmsg(msg.m_uClass, sysman::SYSMAN_UNKNOWN), s_opt.uDelayMs);
        return;
    }
    bool bBad = msg.GetFieldLen(0) < RequiredLen(msg.m_uClass) || (IsTextRequest(msg.m_uClass) && msg.m_uFieldCnt < 1);
    if (bBad) {
        QueueMsg(outmsg(msg.m_uClass, sysman::SYSMAN_BADPARAM), s_opt.uDelayMs);
        return;
    }
    outmsg out(msg.m_uClass, sysman::SYSMAN_DONE);
    switch (msg.m_uClass) {
    case sysman::SYSMAN_IDENTIFY:
        out.U32(s_opt.uVersion);
        out.Text(s_opt.sFeatures);
        break;
    case sysman::SYSMAN_MASK:
    case sysman::SYSMAN_SET_CLOCK: break;
    case sysman::SYSMAN_CHECK_UPDATE:
        out.U32(s_opt.auUpdateInfo[0]);
        out.U32(s_opt.auUpdateInfo[1]);
        out.Text(std::wstring(L"checked ") + msg.GetText(0));
        out.U32(s_opt.auUpdateInfo[2]);
        break;
    case sysman::SYSMAN_INSTALL_UPDATE: {
        // The answer first, then the progress, as the service reports it.
        out.U32(0);
        QueueMsg(out, s_opt.uDelayMs);
        uint32_t uDue = s_opt.uDelayMs;
        for (const auto& [uStatus, uPermille] : s_opt.vInstallSteps) {
            outmsg progress(sysman::SYSMAN_UPDATE_PROGRESS, sysman::SYSMAN_DONE);
            progress.U32(1);
            progress.U16(uStatus);
            progress.Text(L"Installing");
            progress.U16(uPermille);
            QueueNotice(progress, uDue);
            uDue += INSTALL_STEP_MS;
        }
        return;
    }
    case sysman::SYSMAN_GET_TIMEZONE: out.Text(s_opt.sZone); break;
    case sysman::SYSMAN_SET_TIMEZONE: s_opt.sZone = msg.GetText(0); break;
    case sysman::SYSMAN_TIMEZONE_TABLE:
        if (s_opt.sTzFile.empty()) {
            out = outmsg(msg.m_uClass, sysman::SYSMAN_BADPARAM);
        } else {
            out.Text(Widen(s_opt.sTzFile));
        }
        break;
    default: out = outmsg(msg.m_uClass, sysman::SYSMAN_UNKNOWN); break;
    }
    QueueMsg(out, s_opt.uDelayMs);
}

bool HexBytes(const std::string& sHex, std::vector<uint8_t>& vuOut)
{
    if (sHex.size() % 2) {
        return false;
    }
    for (size_t u = 0; u < sHex.size(); u += 2) {
        char* pEnd;
        std::string sByte = sHex.substr(u, 2);
        unsigned long ul = strtoul(sByte.c_str(), &pEnd, 16);
        if (*pEnd) {
            return false;
        }
        vuOut.push_back(static_cast<uint8_t>(ul));
    }
    return true;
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
    const std::string& sCmd = vsWords[0];
    std::vector<std::string> vsArgs(vsWords.begin() + 1, vsWords.end());
    if (sCmd == "quit") {
        return false;
    }
    if (sCmd == "drop") {
        DropClient();
    } else if (sCmd == "add") {
        QueueDeviceAdded(vsArgs, 0);
    } else if (sCmd == "remove" && vsArgs.size() >= 2) {
        outmsg out(sysman::SYSMAN_DEVICE_REMOVED, sysman::SYSMAN_DONE);
        out.Text(Widen(vsArgs[0]));
        out.Text(Widen(vsArgs[1]));
        QueueNotice(out, 0);
    } else if (sCmd == "progress" && vsArgs.size() >= 3) {
        outmsg out(sysman::SYSMAN_UPDATE_PROGRESS, sysman::SYSMAN_DONE);
        out.U32(static_cast<uint32_t>(strtoul(vsArgs[0].c_str(), nullptr, 0)));
        out.U16(static_cast<uint16_t>(strtoul(vsArgs[1].c_str(), nullptr, 0)));
        out.Text(Widen(vsArgs[2]));
        if (vsArgs.size() >= 4) {
            out.U16(static_cast<uint16_t>(strtoul(vsArgs[3].c_str(), nullptr, 0)));
        }
        QueueNotice(out, 0);
    } else if ((sCmd == "raw" && vsArgs.size() == 1) || (sCmd == "flood" && vsArgs.size() == 2)) {
        unsigned long ulTimes = sCmd == "flood" ? strtoul(vsArgs[0].c_str(), nullptr, 10) : 1;
        std::vector<uint8_t> vuBytes;
        if (HexBytes(vsArgs.back(), vuBytes)) {
            for (unsigned long ul = 0; ul < ulTimes && ul < 100000; ++ul) {
                Queue(vuBytes, 0);
            }
        } else {
            fprintf(stderr, "fakesysman: bad hex\n");
        }
    } else {
        fprintf(stderr, "fakesysman: unknown command \"%s\"\n", sLine.c_str());
    }
    return true;
}

void PrintReceived(const sysmanmsg& msg)
{
    printf("RECV %u %u %u", msg.m_uClass, msg.m_uCode, msg.m_uFieldCnt);
    for (uint32_t uFld = 0; uFld < msg.m_uFieldCnt; ++uFld) {
        printf(" ");
        for (uint32_t u = 0; u < msg.m_aField[uFld].uLen; ++u) {
            printf("%02x", msg.m_aField[uFld].pData[u]);
        }
        if (msg.m_aField[uFld].uLen == 0) {
            printf("-");
        }
    }
    printf("\n");
}

bool ParseOptions(int iArgc, char** ppArgv)
{
    for (int i = 1; i < iArgc; ++i) {
        std::string sOpt = ppArgv[i];
        bool bHasValue = i + 1 < iArgc;
        if (sOpt == "--silent") {
            s_opt.bSilent = true;
        } else if (sOpt == "--garbage") {
            s_opt.bGarbage = true;
        } else if (sOpt == "--delay" && bHasValue) {
            s_opt.uDelayMs = static_cast<uint32_t>(strtoul(ppArgv[++i], nullptr, 10));
        } else if (sOpt == "--ignore" && bHasValue) {
            s_opt.setIgnore.insert(static_cast<unsigned>(strtoul(ppArgv[++i], nullptr, 0)));
        } else if (sOpt == "--drop-after" && bHasValue) {
            s_opt.lDropAfter = strtol(ppArgv[++i], nullptr, 10);
        } else if (sOpt == "--vanish-after" && bHasValue) {
            s_opt.lVanishAfter = strtol(ppArgv[++i], nullptr, 10);
        } else if (sOpt == "--version" && bHasValue) {
            s_opt.uVersion = static_cast<uint32_t>(strtoul(ppArgv[++i], nullptr, 0));
        } else if (sOpt == "--features" && bHasValue) {
            s_opt.sFeatures = Widen(ppArgv[++i]);
        } else if (sOpt == "--zone" && bHasValue) {
            s_opt.sZone = Widen(ppArgv[++i]);
        } else if (sOpt == "--tzfile" && bHasValue) {
            s_opt.sTzFile = ppArgv[++i];
        } else if (sOpt == "--zones" && bHasValue) {
            s_opt.bWorld = std::string(ppArgv[++i]) == "world";
        } else if (sOpt == "--refuse" && bHasValue) {
            s_opt.setRefuse.insert(static_cast<unsigned>(strtoul(ppArgv[++i], nullptr, 0)));
        } else if (sOpt == "--uid" && bHasValue) {
            s_opt.lUid = strtol(ppArgv[++i], nullptr, 10);
        } else if (sOpt == "--update-info" && bHasValue) {
            char* p = ppArgv[++i];
            for (uint32_t& u : s_opt.auUpdateInfo) {
                u = static_cast<uint32_t>(strtoul(p, &p, 0));
                p += *p == ',' ? 1 : 0;
            }
        } else if (sOpt == "--install-progress" && bHasValue) {
            s_opt.vInstallSteps.clear();
            for (char* p = ppArgv[++i]; *p != 0;) {
                uint16_t uStatus = static_cast<uint16_t>(strtoul(p, &p, 0));
                p += *p == ':' ? 1 : 0;
                uint16_t uPermille = static_cast<uint16_t>(strtoul(p, &p, 0));
                p += *p == ',' ? 1 : 0;
                s_opt.vInstallSteps.emplace_back(uStatus, uPermille);
            }
        } else if (sOpt == "--add-after" && i + 2 < iArgc) {
            s_opt.lAddAfterMs = strtol(ppArgv[++i], nullptr, 10);
            s_opt.sAddSpec = ppArgv[++i];
        } else {
            fprintf(stderr, "fakesysman: unknown option %s\n", sOpt.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!ParseOptions(iArgc, ppArgv)) {
        return 2;
    }
    struct stat st;
    if (!s_opt.sTzFile.empty() && stat(s_opt.sTzFile.c_str(), &st) != 0 &&
        !tztable::Write(s_opt.sTzFile, s_opt.bWorld ? tztable::World() : tztable::Sample())) {
        fprintf(stderr, "fakesysman: cannot write %s\n", s_opt.sTzFile.c_str());
        return 1;
    }
    if (s_opt.lUid >= 0) {
        uid_t uid = static_cast<uid_t>(s_opt.lUid);
        if (setresuid(uid, uid, uid) != 0) {
            fprintf(stderr, "fakesysman: cannot become user %ld: %s\n", s_opt.lUid, strerror(errno));
            return 3;
        }
    }
    astr sName = hostenv::SocketName("Kelvro_Sysman");
    int fdListen = sysman::LocalListen(sName.Str());
    if (fdListen < 0) {
        fprintf(stderr, "fakesysman: cannot listen on %s: %s\n", sName.Str(), strerror(errno));
        return 1;
    }
    printf("READY %s\n", sName.Str());

    long lReceived = 0;
    stdinlines input;
    static sysman::sysmanrxbuf s_buf;
    for (;;) {
        struct pollfd apfd[3] = {{fdListen, POLLIN, 0}, {s_fdClient, POLLIN, 0}, {input.Fd(), POLLIN, 0}};
        int iWait = 50;
        if (!s_dqOut.empty()) {
            uint64_t u64Now = NowRealMs();
            iWait = s_dqOut.front().u64DueMs <= u64Now ? 0 : static_cast<int>(s_dqOut.front().u64DueMs - u64Now);
            iWait = iWait > 50 ? 50 : iWait;
        }
        if (poll(apfd, 3, iWait) < 0 && errno != EINTR) {
            return 1;
        }
        if (apfd[0].revents & POLLIN) {
            int fd = sysman::LocalAccept(fdListen);
            if (fd >= 0) {
                DropClient(); // the newest client wins
                s_fdClient = fd;
                s_uMask = 0; // a new client has subscribed to nothing yet
                s_bAddSent = false;
                printf("CONNECT\n");
            }
        }
        if (s_fdClient >= 0 && (apfd[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            for (;;) {
                sysmanmsg msg;
                sysman::rxresult rx = sysman::LocalReceive(s_fdClient, s_buf, msg);
                if (rx == sysman::RX_NONE) {
                    break;
                }
                if (rx == sysman::RX_CLOSED) {
                    DropClient();
                    break;
                }
                if (rx == sysman::RX_DROPPED) {
                    printf("RECV bad\n");
                    continue;
                }
                PrintReceived(msg);
                Answer(msg);
                ++lReceived;
                if (lReceived == s_opt.lVanishAfter) {
                    printf("VANISH\n");
                    return 0;
                }
                if (lReceived == s_opt.lDropAfter) {
                    DropClient();
                    break;
                }
            }
        }
        if (input.Fd() >= 0 && (apfd[2].revents & (POLLIN | POLLHUP)) && !input.Take(Command)) {
            return 0;
        }
        if (s_fdClient >= 0 && s_opt.lAddAfterMs >= 0 && !s_bAddSent && (s_uMask & sysman::SYSMAN_MASK_DEVICES) &&
            NowRealMs() - s_u64SubscribedMs >= static_cast<uint64_t>(s_opt.lAddAfterMs)) {
            s_bAddSent = true;
            QueueDeviceAdded(Split(s_opt.sAddSpec, ','), 0);
        }
        SendDue();
    }
}
