/*
 * Brings the program up from a table of steps, runs the main loop until a quit is requested, and
 * takes everything down again. app::Run gives START_STEPS to a steplist, and MainLoop then repeats
 * app::Tick, which goes once through TICK_LIST, services the watchdog and waits as long as wakeset
 * tells it. The steps share s_run: Run sets the serial path and TakeScreens the screens, so steps
 * that use either must come later in the table. Apart from an exception, the quit flag set by
 * OnQuitSignal is the way out of the loop.
 */
#include "app/app.h"

#include <atomic>
#include <iterator>
#include <sys/time.h>

#include "appsvc/datalog.h"
#include "appsvc/datalogconn.h"
#include "appsvc/secureuser.h"
#include "config/cfgstartup.h"
#include "dispctllib/comm.h"
#include "dispctllib/ctl.h"
#include "dispctllib/statesm.h"
#include "dispense/dispense.h"
#include "dispense/lighting.h"
#include "dispense/so.h"
#include "images/images.h"
#include "linux/gpio.h"
#include "linux/keystroke.h"
#include "linux/linuxgfx.h"
#include "linux/linuxserial.h"
#include "linux/linuxsyscfg.h"
#include "linux/linuxtouch.h"
#include "linux/pwm.h"
#include "pages/dlgmsgbox.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "pages/splash.h"
#include "pages/ssman.h"
#include "pages/videostate.h"
#include "runtime/logger.h"
#include "runtime/steplist.h"
#include "service/menutemplate.h"
#include "service/servicepages.h"
#include "services/ntpmon.h"
#include "services/sysmanclient.h"
#include "services/videoclient.h"
#include "services/wakeset.h"
#include "services/watchdog.h"
#include "storage/arccache.h"
#include "storage/filesys.h"
#include "text/uiphrases.h"
#include "winman/refresh.h"

namespace {

const wchar_t* const APP_SHORT_NAME = PROGRAM_SHORT_NAME;
const wchar_t* const APP_SUFFIX = L"";

constexpr unsigned SERIAL_BAUD_115200 = 7;
constexpr unsigned SERIAL_PORT_CTL = 0;
constexpr int GPIO_SO1 = 1;
constexpr int GPIO_SO2 = 2;
constexpr uint32_t IMG_RELOAD_ALL = 0x7FFF;
constexpr argb FILL_BLACK = 0xFF000000u;
constexpr uint32_t FILL_MODE_COPY = 0;
constexpr uint32_t FRAMES_PER_SECOND = 100;
constexpr long US_PER_SEC = 1000000;

static_assert(std::atomic<uint8_t>::is_always_lock_free, "the quit flag is set from a signal handler");
// Relaxed order is enough, as the flag announces no other data.
std::atomic<uint8_t> s_uQuit{0};

// What one run needs, reset by app::Run. The path is borrowed, not copied, so the caller's string
// must outlive its use in OpenSerial; it is never null there.
struct runstate {
    const char* szSerialPath = "";
    gfxfb* apScreen[2] = {nullptr, nullptr};
};
runstate s_run;

bool StartDatalog()
{
    datalog::Init();
    return true;
}

bool LogBanner()
{
    // Padded so that versions line up: 2, 5, 12 is logged as 2.05.012.
    Log(LOG_NOTICE, "Startup: %ls %u.%02u.%03u %ls\n", APP_SHORT_NAME, GetVersionMajor(), GetVersionMinor(),
        GetVersionBuild(), APP_SUFFIX);
    return true;
}

bool StartScreenManagers()
{
    CreateScreenManagers();
    return true;
}

bool TakeScreens()
{
    s_run.apScreen[0] = HostGetScreen(0);
    s_run.apScreen[1] = HostGetScreen(1);
    return true;
}

// The splash stays in every buffer until the window manager draws its first frame.
bool ShowFirstFrame()
{
    // Drawn straight to the screen, as no page exists yet. Without a screen 0 the start simply
    // goes on.
    if (gfxfb* pScreen = s_run.apScreen[0]) {
        pScreen->BeginFrame();
        DrawSplash(pScreen);
        pScreen->SyncBuffers();
    }
    return true;
}

bool StartUsb()
{
    UsbInit(SysCfgGetSetting(L"usbpart"));
    return true;
}

bool StartGpio()
{
    GpioStart();
    // The sold-out inputs SO1 and SO2 share lines with outputs.
    GpioSetOutputDir(GPIO_SO1, false);
    GpioSetOutputDir(GPIO_SO2, false);
    return true;
}

bool StartPwm()
{
    pwm::Open();
    return true;
}

bool StartLighting()
{
    lighting::Init();
    return true;
}

bool ButtonsAsInputs()
{
    GpioButtonsAsInputs();
    return true;
}

bool StartKeys()
{
    keystroke::Init();
    return true;
}

// With LoadConfig and StartTouch one of the three steps that can stop the start; the others return
// true whatever their calls do.
bool OpenSerial()
{
    if (!SerialOpen(SERIAL_BAUD_115200, s_run.szSerialPath, SERIAL_PORT_CTL)) {
        Log(LOG_CRIT, "Error opening serial %s\n", s_run.szSerialPath);
        return false;
    }
    return true;
}

// Needs the port that OpenSerial opened, since the link works through that port's interface.
bool StartLink()
{
    serialio io;
    SerialGetInterface(SERIAL_PORT_CTL, io);
    comm::Init(io);
    ctl::Init();
    return true;
}

bool AttachPhrases()
{
    g_UiPhrases.AttachStatic(g_aUiPhraseRows);
    return true;
}

bool StartArchiveCache()
{
    g_arcCache.Init();
    return true;
}

void CloseArchives()
{
    g_arcCache.CloseAll();
}

bool StartImages()
{
    images::Init();
    return true;
}

// The frame's panels dock in screen manager 0 before the pages are made;
// the table then builds the service pages with them.
bool StartServiceFrame()
{
    g_menuTemplate.Create(GetScreenManager(0));
    servicepages::Install();
    return true;
}

// Undoes StartServiceFrame back to front: the pages go before the frame that holds them. Screen
// manager 0 still exists then, because its own undo comes later.
void StopServiceFrame()
{
    servicepages::Remove();
    g_menuTemplate.Create(nullptr);
}

bool StartPages()
{
    pages::Init();
    return true;
}

bool StartMessageBox()
{
    CreateMessageBox();
    return true;
}

// Before the configuration: the settings' load rescans the playlists.
bool StartScreensaver()
{
    ssman::Init();
    return true;
}

bool LoadConfig()
{
    return LoadConfiguration();
}

bool StartTouch()
{
    return TouchInit();
}

// StartImages only set the module up. Loading waits until configuration and touch have succeeded,
// so a start that fails there spends no time on images.
bool LoadAllImages()
{
    images::Reload(IMG_RELOAD_ALL);
    images::EndBatch();
    return true;
}

bool SetFillColours()
{
    // Either screen may be missing, hence the check.
    for (gfxfb* pScreen : s_run.apScreen) {
        if (pScreen) {
            pScreen->SetFillColor(FILL_BLACK, FILL_MODE_COPY);
        }
    }
    return true;
}

bool StartRefresh()
{
    refresh::Init();
    // Only screen 0 is handed over, paired with touch source 0, so this step comes after both
    // TakeScreens and StartTouch.
    refresh::SetScreen(0, s_run.apScreen[0], GetTouchSource(0));
    refresh::SetFrameRate(FRAMES_PER_SECOND);
    return true;
}

bool LoadSecurity()
{
    secureuser::Load();
    return true;
}

bool StartDispensing()
{
    so::Init();
    dispense::Init();
    return true;
}

bool IdleLights()
{
    lighting::SetState(LIGHTSTATE_IDLE);
    return true;
}

bool StartVideoClient()
{
    videoclient::Init();
    video::InitState();
    return true;
}

// The off message goes first, while the client is still open to carry it.
void StopVideo()
{
    video::SendOff();
    videoclient::Close();
}

bool StartPageManager()
{
    pages::Start();
    return true;
}

bool StartNtp()
{
    ntpmon::Init();
    return true;
}

// The start-up order; each undo runs in reverse order after the main loop,
// or from the step before a failed one.
const appstep START_STEPS[] = {
    {"datalog::Shutdown", StartDatalog, datalog::Shutdown},
    {"", LogBanner, nullptr},
    {"DestroyScreenManagers", StartScreenManagers, DestroyScreenManagers},
    {"", TakeScreens, nullptr},
    {"", ShowFirstFrame, nullptr},
    {"UsbUnmount", StartUsb, UsbUnmount},
    {"GpioStop", StartGpio, GpioStop},
    {"pwm::Close", StartPwm, pwm::Close},
    {"lighting::Stop", StartLighting, lighting::Stop},
    {"", ButtonsAsInputs, nullptr},
    {"", StartKeys, nullptr},
    {"SerialClose", OpenSerial, SerialClose},
    {"", StartLink, nullptr},
    {"", AttachPhrases, nullptr},
    {"arccache::CloseAll", StartArchiveCache, CloseArchives},
    {"images::Shutdown", StartImages, images::Shutdown},
    {"servicepages::Remove", StartServiceFrame, StopServiceFrame},
    {"pages::Shutdown", StartPages, pages::Shutdown},
    {"DestroyMessageBox", StartMessageBox, DestroyMessageBox},
    {"ssman::Cleanup", StartScreensaver, ssman::Cleanup},
    {"FreeConfiguration", LoadConfig, FreeConfiguration},
    {"TouchShutdown", StartTouch, TouchShutdown},
    {"", LoadAllImages, nullptr},
    {"", SetFillColours, nullptr},
    {"refresh::Term", StartRefresh, refresh::Term},
    {"secureuser::Close", LoadSecurity, secureuser::Close},
    {"", StartDispensing, nullptr},
    {"", IdleLights, nullptr},
    {"videoclient::Close", StartVideoClient, StopVideo},
    {"", StartPageManager, nullptr},
    {"ntpmon::Close", StartNtp, ntpmon::Close},
};

// TICK_LIST holds functions without arguments, so this wrapper and the next one fix the argument
// at 0.
void SysmanSockPoll()
{
    sysmanclient::SockPoll(0);
}

void SysmanPoll()
{
    sysmanclient::Poll(0);
}

// One pass, in this order; none takes another's result.
void (*const TICK_LIST[])() = {
    so::Poll,          dispense::Tick,     UsbPoll,      TouchPoll,    images::PollLoad, keystroke::Tick, refresh::Tick,
    lighting::Tick,    SysmanSockPoll,     SysmanPoll,   DataLogPoll,  datalog::Poll,    ntpmon::Tick,    ssman::Tick,
    videoclient::Poll, video::SendPending, comm::DataSM, ctl::StateSM, refresh::EndPass,
};

} // namespace

// Runs in a signal handler, so it does no more than a lock-free store: logging or clean-up here
// could deadlock. The pass under way is finished first. A signal during start-up is kept: the loop
// is then skipped and the undo steps follow.
void OnQuitSignal(int iSig)
{
    (void)iSig;
    s_uQuit.store(1, std::memory_order_relaxed);
}

bool IsQuitRequested()
{
    return s_uQuit.load(std::memory_order_relaxed) != 0;
}

gfxfb* HostGetScreen(uint32_t uIndex)
{
    return GetScreen(uIndex);
}

// The bare pass; the watchdog and the wait belong to MainLoop.
void app::Tick()
{
    for (void (*pfnTick)() : TICK_LIST) {
        pfnTick();
    }
}

int MainLoop()
{
    // Not fatal: the loop goes on with timed waits.
    if (!wakeset::Open()) {
        Log(LOG_ERR, "No wake-up descriptor: workers wait for the next due pass\n");
    }
    while (!IsQuitRequested()) {
        struct timeval tvStart;
        struct timeval tvEnd;
        gettimeofday(&tvStart, nullptr);
        app::Tick();
        // Serviced once a pass and after all ticks, so a tick that hangs also stops the servicing.
        WatchdogService();
        gettimeofday(&tvEnd, nullptr);
        long lSec = static_cast<long>(tvEnd.tv_sec - tvStart.tv_sec);
        long lUsec = static_cast<long>(tvEnd.tv_usec - tvStart.tv_usec);
        // Borrows a second when the microseconds wrapped: from 10.999900 to 11.000400 gives 1 s
        // and -999500 us, which becomes 0 s and 500 us.
        if (lUsec < 0) {
            --lSec;
            lUsec += US_PER_SEC;
        }
        // 1 ms while anything is under way, else until the next due tick
        // or until a watched descriptor or a worker wakes the loop.
        long lWaitUs = wakeset::TakeWaitUs(lSec == 0 ? lUsec : US_PER_SEC);
        // TakeWaitUs was given the pass's length, with 1000000 standing for any pass whose seconds
        // are not 0. That covers a clock set back during the pass too: the seconds are negative
        // then. A result of 0 or less starts the next pass at once.
        if (lWaitUs > 0) {
            // Asked each pass: a port that hung up is closed, and opened again later.
            wakeset::Wait(lWaitUs, SerialGetFd());
        }
    }
    wakeset::Close();
    return 0;
}

int app::Run(const char* szSerialPath)
{
    s_run = runstate();
    s_run.szSerialPath = szSerialPath ? szSerialPath : "";
    steplist steps(START_STEPS, std::size(START_STEPS));
    // On failure the list has already undone the steps before the failed one, so Undo is not
    // called here.
    if (!steps.Start()) {
        return 1;
    }
    Log(LOG_NOTICE, "Ready\n");
    int iResult = 0;
    try {
        iResult = MainLoop();
    } catch (...) {
        // Caught only to run the undo steps: with no handler further up, the program could end
        // without unwinding and leave the devices as they were. The exception then travels on
        // unchanged.
        steps.Undo();
        throw;
    }
    steps.Undo();
    Log(LOG_NOTICE, "Clean shutdown\n");
    return iResult;
}
