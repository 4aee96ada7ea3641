// kelvromain: sets up the process (file mask, log, signals, the local
// services, the board description, the data-logging socket, the watchdog,
// the screen), runs the
// application and takes the set-up down again.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "app/app.h"
#include "appsvc/datalogconn.h"
#include "linux/linuxgfx.h"
#include "linux/linuxsyscfg.h"
#include "runtime/logger.h"
#include "services/sysmanclient.h"
#include "services/watchdog.h"

namespace {

constexpr mode_t FILE_MASK = 007;

bool InstallQuitHandlers()
{
    struct sigaction saOld;
    if (sigaction(SIGINT, nullptr, &saOld) != 0) {
        return false;
    }
    struct sigaction saQuit;
    std::memset(&saQuit, 0, sizeof(saQuit));
    saQuit.sa_handler = OnQuitSignal;
    saQuit.sa_mask = saOld.sa_mask;
    // No SA_RESTART: the signal must end the main loop's wait at once.
    saQuit.sa_flags = 0;
    return sigaction(SIGINT, &saQuit, nullptr) == 0 && sigaction(SIGTERM, &saQuit, nullptr) == 0;
}

// The narrowing buffer is shared and overwritten by later calls.
std::unique_ptr<char[]> CopyText(const char* szText)
{
    if (!szText) {
        szText = "";
    }
    size_t uLen = std::strlen(szText);
    std::unique_ptr<char[]> pCopy(new char[uLen + 1]);
    std::memcpy(pCopy.get(), szText, uLen + 1);
    return pCopy;
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    umask(FILE_MASK);
    LogOpen("UI");
    // The controller link's status lines reach a watching process at once.
    setvbuf(stdout, nullptr, _IONBF, 0);
    signal(SIGPIPE, SIG_IGN);
    if (!InstallQuitHandlers()) {
        Log(LOG_CRIT, "Error setting up signal handler\n");
        return -1;
    }

    sysmanclient::SockInit();
    sysmanclient::Init();
    SysCfgLoad();
    DataLogInit();
    WatchdogInit(WatchdogParseArg(iArgc, ppArgv));

    if (!GfxOpen()) {
        Log(LOG_CRIT, "Error opening framebuffers\n");
        return -1;
    }

    std::unique_ptr<char[]> pSerialPath = CopyText(WideToNarrow(SysCfgGetSetting(L"dispctl")));
    int iResult = app::Run(pSerialPath.get());
    pSerialPath.reset();

    WatchdogStop();
    DataLogClose();
    GfxClose();
    sysmanclient::Term();
    sysmanclient::SockClose();
    SysCfgFree();
    return iResult;
}
