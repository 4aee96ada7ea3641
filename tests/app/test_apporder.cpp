// The application run with every call it makes into a subsystem recorded
// instead of made (the linker hands each call to the recorder below), so
// that start-up, one pass of the main loop and the tear-down can be
// checked in their order. The pass ends the run by setting the quit flag.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/app.h"
#include "runtime/logger.h"
#include "runtime/wstr.h"

// Declarations are enough for these types, because the recorders take them only by pointer or
// reference and never look inside. That keeps the subsystems' headers out of this test.
class gfxfb;
class myscrnman;
class gesttouchsrc;
class phrasetable;
class arccache;
struct phraserow;
struct serialio;

namespace {

// Shared by both tests and never emptied by a run itself. The first test expects to find it empty,
// the second clears it.
std::vector<std::string> s_vsCalls;
// The answer the recorded SerialOpen gives; false sends app::Run down its failure path.
bool s_bSerialOpens = true;

void Record(const std::string& sCall)
{
    s_vsCalls.push_back(sCall);
}

// Log lines go into the same list as the calls, so the test also fixes where each line falls
// between them. The first argument is dropped.
void RecordLog(int, const char* szLine)
{
    Record(std::string("log ") + szLine);
}

// The leading space separates the argument from the name before it: "GetScreen" + Arg(1) gives
// "GetScreen 1".
std::string Arg(long long llValue)
{
    return " " + std::to_string(llValue);
}

} // namespace

extern "C" {

// Start-up.
void __wrap__ZN7datalog4InitEv()
{
    Record("datalog::Init");
}
// After __wrap_ comes the mangled C++ name: 20 is the length of CreateScreenManagers and v stands
// for no parameters. extern "C" keeps the compiler from mangling it again. When a wrapped
// function's name or parameters change, the name here must change with it, or calls no longer
// arrive here.
void __wrap__Z20CreateScreenManagersv()
{
    Record("CreateScreenManagers");
}
// The mangled name lists only the myscrnman pointer. The object of a member function comes as a
// hidden first argument, which has to be spelled out here or the parameters would shift by one.
// The arccache and phrasetable recorders do the same.
void __wrap__ZN12menutemplate6CreateEP9myscrnman(void*, myscrnman*)
{
    Record("menutemplate::Create");
}
myscrnman* __wrap__ZN5pages4InitEv()
{
    Record("pages::Init");
    return nullptr;
}
void __wrap__Z16CreateMessageBoxv()
{
    Record("CreateMessageBox");
}
void __wrap__ZN5pages5StartEv()
{
    Record("pages::Start");
}
// Null for either index: no frame buffer is opened, and the list only shows that 0 and 1 were
// asked for in that order.
gfxfb* __wrap__Z9GetScreenj(uint32_t uIndex)
{
    Record("GetScreen" + Arg(uIndex));
    return nullptr;
}
// The return type is not part of the mangled name, so the linker would not notice a different one.
// It has to be kept equal to the real function's by hand.
wstr __wrap__Z16SysCfgGetSettingPKw(const wchar_t* pszName)
{
    // Narrows the name character by character, which is right for plain ASCII names such as
    // usbpart.
    Record("SysCfgGetSetting " + std::string(pszName, pszName + wcslen(pszName)));
    return wstr();
}
void __wrap__Z7UsbInitRK4wstr(const wstr&)
{
    Record("UsbInit");
}
void __wrap__Z9GpioStartv()
{
    Record("GpioStart");
}
void __wrap__Z16GpioSetOutputDirib(int iGpio, bool bOut)
{
    // The direction is written as a word, so (1, false) becomes "GpioSetOutputDir 1 in".
    Record("GpioSetOutputDir" + Arg(iGpio) + (bOut ? " out" : " in"));
}
void __wrap__ZN3pwm4OpenEv()
{
    Record("pwm::Open");
}
void __wrap__ZN8lighting4InitEv()
{
    Record("lighting::Init");
}
void __wrap__Z19GpioButtonsAsInputsv()
{
    Record("GpioButtonsAsInputs");
}
void __wrap__ZN9keystroke4InitEv()
{
    Record("keystroke::Init");
}
bool __wrap__Z10SerialOpenjPKcj(unsigned uBaud, const char* szPath, unsigned uPort)
{
    Record("SerialOpen" + Arg(uBaud) + " " + szPath + Arg(uPort));
    // With true, start-up goes on to comm::Init; with false, app::Run gives up here and returns 1.
    return s_bSerialOpens;
}
// The interface is left as the caller made it; only the port number is recorded.
void __wrap__Z18SerialGetInterfacejR8serialio(unsigned uPort, serialio&)
{
    Record("SerialGetInterface" + Arg(uPort));
}
void __wrap__ZN4comm4InitERK8serialio(const serialio&)
{
    Record("comm::Init");
}
void __wrap__ZN3ctl4InitEv()
{
    Record("ctl::Init");
}
void __wrap__ZN11phrasetable12AttachStaticEPK9phraserow(phrasetable*, const phraserow*)
{
    Record("phrasetable::AttachStatic");
}
void __wrap__ZN8arccache4InitEv(arccache*)
{
    Record("arccache::Init");
}
void __wrap__ZN6images4InitEv()
{
    Record("images::Init");
}
bool __wrap__Z17LoadConfigurationv()
{
    Record("LoadConfiguration");
    // Reports success without reading a file, so start-up goes on to the touch input.
    return true;
}
bool __wrap__Z9TouchInitv()
{
    Record("TouchInit");
    return true;
}
void __wrap__ZN6images6ReloadEj(uint32_t uMask)
{
    // The mask is recorded in decimal: 32767 in the expected list is 0x7FFF, the low fifteen bits
    // set.
    Record("images::Reload" + Arg(uMask));
}
void __wrap__ZN6images8EndBatchEv()
{
    Record("images::EndBatch");
}
void __wrap__ZN7refresh4InitEv()
{
    Record("refresh::Init");
}
gesttouchsrc* __wrap__Z14GetTouchSourcej(unsigned uIndex)
{
    Record("GetTouchSource" + Arg(uIndex));
    return nullptr;
}
void __wrap__ZN7refresh9SetScreenEjP5gfxfbP12gesttouchsrc(unsigned uIndex, gfxfb*, gesttouchsrc*)
{
    Record("refresh::SetScreen" + Arg(uIndex));
}
void __wrap__ZN7refresh12SetFrameRateEj(uint32_t uFps)
{
    Record("refresh::SetFrameRate" + Arg(uFps));
}
void __wrap__ZN10secureuser4LoadEv()
{
    Record("secureuser::Load");
}
void __wrap__ZN2so4InitEv()
{
    Record("so::Init");
}
void __wrap__ZN8dispense4InitEv()
{
    Record("dispense::Init");
}
void __wrap__ZN8lighting8SetStateEj(uint32_t uState)
{
    Record("lighting::SetState" + Arg(uState));
}
void __wrap__ZN11videoclient4InitEv()
{
    Record("videoclient::Init");
}
void __wrap__ZN5ssman4InitEv()
{
    Record("ssman::Init");
}
void __wrap__ZN5video9InitStateEv()
{
    Record("video::InitState");
}
void __wrap__ZN6ntpmon4InitEv()
{
    Record("ntpmon::Init");
}

// The main loop. The wait asks for the port every pass, and only when the
// pass left time to wait: not part of the order.
int __wrap__Z11SerialGetFdv()
{
    // SerialOpen opened nothing, so there is no descriptor to hand out.
    return -1;
}
void __wrap__ZN2so4PollEv()
{
    Record("so::Poll");
}
void __wrap__ZN8dispense4TickEv()
{
    Record("dispense::Tick");
}
void __wrap__Z7UsbPollv()
{
    Record("UsbPoll");
}
void __wrap__Z9TouchPollv()
{
    Record("TouchPoll");
}
void __wrap__ZN6images8PollLoadEv()
{
    Record("images::PollLoad");
}
void __wrap__ZN9keystroke4TickEv()
{
    Record("keystroke::Tick");
}
void __wrap__ZN7refresh4TickEv()
{
    Record("refresh::Tick");
}
void __wrap__ZN8lighting4TickEv()
{
    Record("lighting::Tick");
}
void __wrap__ZN12sysmanclient8SockPollEi(int iArg)
{
    // The argument is kept in the entry, so a call with another value than the expected 0 fails
    // the comparison.
    Record("sysmanclient::SockPoll" + Arg(iArg));
}
void __wrap__ZN12sysmanclient4PollEi(int iArg)
{
    Record("sysmanclient::Poll" + Arg(iArg));
}
void __wrap__Z11DataLogPollv()
{
    Record("DataLogPoll");
}
void __wrap__ZN7datalog4PollEv()
{
    Record("datalog::Poll");
}
void __wrap__ZN6ntpmon4TickEv()
{
    Record("ntpmon::Tick");
}
void __wrap__ZN5ssman4TickEv()
{
    Record("ssman::Tick");
}
void __wrap__ZN11videoclient4PollEv()
{
    Record("videoclient::Poll");
}
void __wrap__ZN5video11SendPendingEv()
{
    Record("video::SendPending");
}
void __wrap__ZN4comm6DataSMEv()
{
    Record("comm::DataSM");
}
void __wrap__ZN3ctl7StateSMEv()
{
    Record("ctl::StateSM");
}
void __wrap__Z15WatchdogServicev()
{
    Record("WatchdogService");
    // Sets the quit flag by a direct call, without raising a signal. It sits in the last call
    // expected of a pass, so the whole pass is recorded once before the loop ends; without it
    // app::Run would keep looping.
    OnQuitSignal(SIGTERM);
}

// Tear-down.
void __wrap__Z17DestroyMessageBoxv()
{
    Record("DestroyMessageBox");
}
void __wrap__ZN5pages8ShutdownEv()
{
    Record("pages::Shutdown");
}
void __wrap__Z21DestroyScreenManagersv()
{
    Record("DestroyScreenManagers");
}
void __wrap__ZN6ntpmon5CloseEv()
{
    Record("ntpmon::Close");
}
void __wrap__ZN5video7SendOffEv()
{
    // Shares the line "Undo videoclient::Close" with the recorder below; the expected list wants
    // it before the client closes.
    Record("video::SendOff");
}
void __wrap__ZN11videoclient5CloseEv()
{
    Record("videoclient::Close");
}
void __wrap__ZN5ssman7CleanupEv()
{
    Record("ssman::Cleanup");
}
void __wrap__ZN10secureuser5CloseEv()
{
    Record("secureuser::Close");
}
void __wrap__ZN7refresh4TermEv()
{
    Record("refresh::Term");
}
void __wrap__Z13TouchShutdownv()
{
    Record("TouchShutdown");
}
void __wrap__Z17FreeConfigurationv()
{
    Record("FreeConfiguration");
}
void __wrap__ZN6images8ShutdownEv()
{
    Record("images::Shutdown");
}
void __wrap__ZN8arccache8CloseAllEv(arccache*)
{
    Record("arccache::CloseAll");
}
void __wrap__Z11SerialClosev()
{
    Record("SerialClose");
}
void __wrap__ZN8lighting4StopEv()
{
    Record("lighting::Stop");
}
void __wrap__ZN3pwm5CloseEv()
{
    Record("pwm::Close");
}
void __wrap__Z8GpioStopv()
{
    Record("GpioStop");
}
void __wrap__Z10UsbUnmountv()
{
    Record("UsbUnmount");
}
void __wrap__ZN7datalog8ShutdownEv()
{
    Record("datalog::Shutdown");
}

} // extern "C"

// Compares the whole list, so a call that is added, lost, doubled or moved fails the test. In the
// tear-down each "log Undo" line comes before the calls of its step, and its label need not be the
// name of a recorded call: servicepages::Remove shows up as a second menutemplate::Create.
TEST(AppOrder, StartUpOnePassAndTearDown)
{
    const std::vector<std::string> vsExpected = {
        // Start-up: the screens, the stick, the lines, lights and serial
        // link, texts and images, configuration, touch, drawing, pours.
        "datalog::Init",
        "log Startup: KvR 1.38.004 ",
        "CreateScreenManagers",
        "GetScreen 0",
        "GetScreen 1",
        "SysCfgGetSetting usbpart",
        "UsbInit",
        "GpioStart",
        "GpioSetOutputDir 1 in",
        "GpioSetOutputDir 2 in",
        "pwm::Open",
        "lighting::Init",
        "GpioButtonsAsInputs",
        "keystroke::Init",
        "SerialOpen 7 /dev/ttyctl 0",
        "SerialGetInterface 0",
        "comm::Init",
        "ctl::Init",
        "phrasetable::AttachStatic",
        "arccache::Init",
        "images::Init",
        "menutemplate::Create",
        "pages::Init",
        "CreateMessageBox",
        "ssman::Init",
        "LoadConfiguration",
        "TouchInit",
        "images::Reload 32767",
        "images::EndBatch",
        "refresh::Init",
        "GetTouchSource 0",
        "refresh::SetScreen 0",
        "refresh::SetFrameRate 100",
        "secureuser::Load",
        "so::Init",
        "dispense::Init",
        "lighting::SetState 0",
        "videoclient::Init",
        "video::InitState",
        "pages::Start",
        "ntpmon::Init",
        "log Ready",
        // The main loop: one pass, then the keep-alive.
        "so::Poll",
        "dispense::Tick",
        "UsbPoll",
        "TouchPoll",
        "images::PollLoad",
        "keystroke::Tick",
        "refresh::Tick",
        "lighting::Tick",
        "sysmanclient::SockPoll 0",
        "sysmanclient::Poll 0",
        "DataLogPoll",
        "datalog::Poll",
        "ntpmon::Tick",
        "ssman::Tick",
        "videoclient::Poll",
        "video::SendPending",
        "comm::DataSM",
        "ctl::StateSM",
        "WatchdogService",
        // Tear-down, last started first.
        "log Undo ntpmon::Close",
        "ntpmon::Close",
        "log Undo videoclient::Close",
        "video::SendOff",
        "videoclient::Close",
        "log Undo secureuser::Close",
        "secureuser::Close",
        "log Undo refresh::Term",
        "refresh::Term",
        "log Undo TouchShutdown",
        "TouchShutdown",
        "log Undo FreeConfiguration",
        "FreeConfiguration",
        "log Undo ssman::Cleanup",
        "ssman::Cleanup",
        "log Undo DestroyMessageBox",
        "DestroyMessageBox",
        "log Undo pages::Shutdown",
        "pages::Shutdown",
        "log Undo servicepages::Remove",
        "menutemplate::Create",
        "log Undo images::Shutdown",
        "images::Shutdown",
        "log Undo arccache::CloseAll",
        "arccache::CloseAll",
        "log Undo SerialClose",
        "SerialClose",
        "log Undo lighting::Stop",
        "lighting::Stop",
        "log Undo pwm::Close",
        "pwm::Close",
        "log Undo GpioStop",
        "GpioStop",
        "log Undo UsbUnmount",
        "UsbUnmount",
        "log Undo DestroyScreenManagers",
        "DestroyScreenManagers",
        "log Undo datalog::Shutdown",
        "datalog::Shutdown",
        "log Clean shutdown",
    };
    // Hooked before the run, because the banner is logged as early as the second entry.
    LogSetHook(RecordLog);
    // The path only comes back in the SerialOpen entry; no such device has to exist.
    EXPECT_EQ(app::Run("/dev/ttyctl"), 0);
    // Unhooked before the comparison, so that nothing logged later gets into the list.
    LogSetHook(nullptr);
    EXPECT_EQ(s_vsCalls, vsExpected);
}

// Only the two ends of the list are checked, so steps between them may change freely. The last
// entry being the shutdown call also shows that no line is logged after it, whereas a full run
// ends with "log Clean shutdown".
TEST(AppOrder, AFailedStartStillShutsTheDataLogDownLast)
{
    // Drops what an earlier test in this process recorded; otherwise front() would show that run's
    // first call.
    s_vsCalls.clear();
    s_bSerialOpens = false;
    LogSetHook(RecordLog);
    EXPECT_EQ(app::Run("/dev/ttyctl"), 1);
    LogSetHook(nullptr);
    // Put back before the checks, since a failing ASSERT returns at once and would leave later
    // tests with a port that does not open.
    s_bSerialOpens = true;
    // An ASSERT, because front() and back() are undefined on an empty vector.
    ASSERT_FALSE(s_vsCalls.empty());
    EXPECT_EQ(s_vsCalls.front(), "datalog::Init");
    EXPECT_EQ(s_vsCalls.back(), "datalog::Shutdown");
}
