// ctlsim: the controller-board simulator as a program. Prints the pty's slave
// path on standard output and answers on it until SIGTERM or SIGINT.
//   --path-file FILE     also write the path to FILE
//   --master-fd N        answer on an already open pty master
//   --boards MASK        boards present (default 1)
//   --conflicted MASK    boards reporting a conflict
//   --rate R             flow per second (default 20)
//   --cap1 X, --cap2 X   capability words
//   --fault NAME[:N[:CODE]]  silent, badcrc, badheader, noise, wrongseq, refuse,
//                        short;
//                        N replies (default: always)
//   --soldout MODULE     report the module sold out
//   --no-flow            dispenses run but their amounts do not grow
//   --counts SLOT:N      pours on the slot report N counts (a meter's pulses)
//   --dose-ms MS         how long a calibration dispense's default dose runs
//   --empty-hello        hello is answered without the status word
//   --trickle MS         one stray byte on the line every MS ms
//   --stray-starts MS    one lone start byte on the line every MS ms
// SIGUSR1 makes the boards reset themselves.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "ctlsim.h"

namespace {

volatile sig_atomic_t s_bQuit = 0;
volatile sig_atomic_t s_bReset = 0;

void OnSignal(int iSig)
{
    if (iSig == SIGUSR1) {
        s_bReset = 1;
    } else {
        s_bQuit = 1;
    }
}

bool ParseNumber(const char* sz, unsigned long& ulOut)
{
    if (!sz || !*sz) {
        return false;
    }
    char* pEnd = nullptr;
    errno = 0;
    ulOut = strtoul(sz, &pEnd, 0);
    return errno == 0 && pEnd && *pEnd == 0;
}

bool ParseFault(const std::string& sArg, ctlsim& sim)
{
    static const char* const s_aszName[SIMFAULT_COUNT] = {"silent",   "badcrc", "badheader", "noise",
                                                          "wrongseq", "refuse", "short"};
    std::string sName = sArg.substr(0, sArg.find(':'));
    unsigned long ulTimes = CTLSIM_ALWAYS;
    unsigned long ulCode = 4;
    size_t uColon = sArg.find(':');
    if (uColon != std::string::npos) {
        std::string sRest = sArg.substr(uColon + 1);
        size_t uColon2 = sRest.find(':');
        if (!ParseNumber(sRest.substr(0, uColon2).c_str(), ulTimes)) {
            return false;
        }
        if (uColon2 != std::string::npos && !ParseNumber(sRest.substr(uColon2 + 1).c_str(), ulCode)) {
            return false;
        }
    }
    for (unsigned u = 0; u < SIMFAULT_COUNT; ++u) {
        if (sName == s_aszName[u]) {
            sim.InjectFault(static_cast<ctlsimfault>(u), static_cast<unsigned>(ulTimes), static_cast<uint8_t>(ulCode));
            return true;
        }
    }
    return false;
}

bool ParseCounts(const std::string& sArg, ctlsim& sim)
{
    size_t uColon = sArg.find(':');
    unsigned long ulSlot = 0;
    if (uColon == std::string::npos || !ParseNumber(sArg.substr(0, uColon).c_str(), ulSlot) ||
        ulSlot >= CTL_NUM_SLOTS) {
        return false;
    }
    std::string sCount = sArg.substr(uColon + 1);
    char* pEnd = nullptr;
    float fCount = strtof(sCount.c_str(), &pEnd);
    if (sCount.empty() || !pEnd || *pEnd || !(fCount >= 0) || !(fCount < 1e9f)) {
        return false;
    }
    sim.SetCounts(static_cast<uint8_t>(ulSlot), fCount);
    return true;
}

bool WritePathFile(const std::string& sFile, const std::string& sPath)
{
    // Written beside and renamed, so a reader never sees half a path.
    std::string sTemp = sFile + ".tmp";
    FILE* pFile = fopen(sTemp.c_str(), "we");
    if (!pFile) {
        return false;
    }
    bool bOk = fprintf(pFile, "%s\n", sPath.c_str()) > 0;
    bOk = fclose(pFile) == 0 && bOk;
    return bOk && rename(sTemp.c_str(), sFile.c_str()) == 0;
}

// One line for each pour the boards begin and end, for the simulator's log
// and the whole-program tests: modules (255 none), flags and target, then
// whether the dispenser stopped it or the amount was reached. A module
// configured anew after start-up gets a line with its message's bytes.
class pourlog
{
public:
    void Step(const ctlsim& sim)
    {
        StepModules(sim);
        const unsigned uStops = sim.Received(CTLMSG_STOP);
        for (uint8_t nSlot = 0; nSlot < CTL_NUM_SLOTS; ++nSlot) {
            const ctlsimslot& slot = sim.Slot(nSlot);
            if (slot.bActive && !m_abActive[nSlot]) {
                printf("POUR slot %u modules", unsigned(nSlot));
                for (uint8_t nModule : slot.abModules)
                    printf(" %u", unsigned(nModule));
                printf(" flags 0x%X target %.1f\n", unsigned(slot.nFlags), double(slot.fTarget));
            } else if (!slot.bActive && m_abActive[nSlot]) {
                printf("%s slot %u at %.1f\n", uStops != m_uStops ? "STOPPED" : "ENDED", unsigned(nSlot),
                       double(slot.fAmount));
            } else {
                continue;
            }
            fflush(stdout);
            m_abActive[nSlot] = slot.bActive;
        }
        m_uStops = uStops;
    }

private:
    void StepModules(const ctlsim& sim)
    {
        const unsigned uModules = sim.Received(CTLMSG_MODULE);
        if (uModules == m_uModules)
            return;
        m_uModules = uModules;
        const std::vector<uint8_t>& vLast = sim.LastRequest(CTLMSG_MODULE);
        if (vLast.size() < 2 || vLast[1] >= CTL_NUM_MODULES || m_abSeen[vLast[1]] == 0) {
            if (vLast.size() >= 2 && vLast[1] < CTL_NUM_MODULES)
                m_abSeen[vLast[1]] = 1;
            return;
        }
        printf("MODULE %u", unsigned(vLast[1]));
        for (uint8_t n : vLast)
            printf(" %02X", unsigned(n));
        printf("\n");
        fflush(stdout);
    }

    bool m_abActive[CTL_NUM_SLOTS] = {};
    uint8_t m_abSeen[CTL_NUM_MODULES] = {};
    unsigned m_uModules = 0;
    unsigned m_uStops = 0;
};

} // namespace

int main(int iArgc, char** ppArgv)
{
    ctlsim sim;
    std::string sPathFile;
    long lMasterFd = -1;
    unsigned long ulPresent = 1;
    unsigned long ulConflicted = 0;
    unsigned long ulCap1 = CTLCAP1_FLOW_CHECK;
    unsigned long ulCap2 = 0;
    int iArg = 1;
    while (iArg < iArgc) {
        std::string sOpt = ppArgv[iArg++];
        if (sOpt == "--no-flow") {
            sim.SetFlowStopped(true);
            continue;
        }
        if (sOpt == "--empty-hello") {
            sim.SetEmptyHello(true);
            continue;
        }
        // Every other option takes a value.
        const char* szVal = iArg < iArgc ? ppArgv[iArg++] : nullptr;
        unsigned long ul = 0;
        bool bOk = szVal != nullptr;
        if (sOpt == "--path-file" && bOk) {
            sPathFile = szVal;
        } else if (sOpt == "--master-fd" && bOk && ParseNumber(szVal, ul)) {
            lMasterFd = static_cast<long>(ul);
        } else if (sOpt == "--boards" && bOk && ParseNumber(szVal, ulPresent)) {
        } else if (sOpt == "--conflicted" && bOk && ParseNumber(szVal, ulConflicted)) {
        } else if (sOpt == "--cap1" && bOk && ParseNumber(szVal, ulCap1)) {
        } else if (sOpt == "--cap2" && bOk && ParseNumber(szVal, ulCap2)) {
        } else if (sOpt == "--rate" && bOk) {
            char* pEnd = nullptr;
            float fRate = strtof(szVal, &pEnd);
            if (!pEnd || *pEnd || !(fRate >= 0)) {
                fprintf(stderr, "ctlsim: bad rate %s\n", szVal);
                return 2;
            }
            sim.SetFlowRate(fRate);
        } else if (sOpt == "--trickle" && bOk && ParseNumber(szVal, ul) && ul > 0 && ul <= 60000) {
            sim.SetTrickle(static_cast<uint32_t>(ul));
        } else if (sOpt == "--stray-starts" && bOk && ParseNumber(szVal, ul) && ul > 0 && ul <= 60000) {
            sim.SetTrickle(static_cast<uint32_t>(ul), true);
        } else if (sOpt == "--counts" && bOk && ParseCounts(szVal, sim)) {
        } else if (sOpt == "--dose-ms" && bOk && ParseNumber(szVal, ul) && ul > 0 && ul <= 60000) {
            sim.SetDoseMs(static_cast<uint32_t>(ul));
        } else if (sOpt == "--fault" && bOk && ParseFault(szVal, sim)) {
        } else if (sOpt == "--soldout" && bOk && ParseNumber(szVal, ul) && ul < CTL_NUM_MODULES) {
            sim.SetSoldOut(static_cast<uint8_t>(ul), true);
        } else {
            fprintf(stderr, "ctlsim: bad option %s\n", sOpt.c_str());
            return 2;
        }
    }
    sim.SetBoards(static_cast<uint16_t>(ulPresent), static_cast<uint16_t>(ulConflicted));
    sim.SetCapabilities(static_cast<uint32_t>(ulCap1), static_cast<uint32_t>(ulCap2));

    bool bOpen = lMasterFd >= 0 ? sim.Attach(static_cast<int>(lMasterFd)) : sim.Open();
    if (!bOpen) {
        fprintf(stderr, "ctlsim: cannot open a pty: %s\n", strerror(errno));
        return 1;
    }

    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGUSR1, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    printf("%s\n", sim.SlavePath().c_str());
    fflush(stdout);
    if (!sPathFile.empty() && !WritePathFile(sPathFile, sim.SlavePath())) {
        fprintf(stderr, "ctlsim: cannot write %s: %s\n", sPathFile.c_str(), strerror(errno));
        return 1;
    }

    pourlog log;
    while (!s_bQuit) {
        struct pollfd pfd = {sim.MasterFd(), POLLIN, 0};
        poll(&pfd, 1, 1);
        if (s_bReset) {
            s_bReset = 0;
            sim.Reset();
        }
        sim.Step();
        log.Step(sim);
    }
    return 0;
}
