/*
 * Runs the service menu and its pages in a test, with a clock, touch input and drawing surfaces
 * that the test drives by hand. SetUp loads the configuration, installs recording hooks and builds
 * the pages; the slots named by RealSlots get their real page, and the others mostly get one that
 * reports its messages to Heard. Hook calls and messages end up in the file-level trace and call
 * lists, which Trace and Calls expose. Frame is the one place where time moves and the screen is
 * drawn, so the touch methods all go through it. Lights and the two peer services start only when
 * a test asks, and TearDown undoes them by flag.
 */
#include "svcrig.h"

#include <algorithm>
#include <cstdio>

#include "appsvc/datalog.h"
#include "appsvc/datalogconn.h"
#include "appsvc/secureuser.h"
#include "cmnctl/screenman.h"
#include "config/cfglocale.h"
#include "config/cfgsetting.h"
#include "dispense/lighting.h"
#include "images/images.h"
#include "linux/keystroke.h"
#include "linux/linuxsyscfg.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "pages/pagetable.h"
#include "runtime/hostenv.h"
#include "service/menutemplate.h"
#include "service/servicepages.h"
#include "services/sysmanclient.h"
#include "storage/xpathdoc.h"
#include "winman/refresh.h"

namespace {

constexpr uint32_t SLOT_COUNT = PAGESLOT_SLEEP + 1;
constexpr uint32_t NO_SLOT = 0xFFFFFFFFu;
constexpr uint32_t FRAMES_PER_SECOND = 100;
constexpr int32_t BUFFER_CNT = 3;
// Generous: the sanitizer build and Valgrind start the peers slowly.
constexpr unsigned PEER_READY_MS = 10000;

std::vector<std::string> s_vsTrace;
std::vector<svccall> s_vCalls;
std::function<uint32_t(const svccall&)> s_fnOnCall;
std::vector<uint32_t> s_vuReal;
page* s_apSlots[SLOT_COUNT] = {};
bool s_bDataLogConnected = false;

std::string Narrow(const wstr& s)
{
    return ustr(s).Str();
}

// The call is recorded before the test's handler runs, so the handler already finds it in Calls.
// With no handler the answer is 0.
uint32_t Heard(const svccall& call)
{
    s_vCalls.push_back(call);
    s_vsTrace.push_back("page " + std::to_string(call.uSlot) + " event " + std::to_string(call.uCode) + " " +
                        std::to_string(call.uA));
    // Called through a copy, so a handler may replace or clear OnCall while it is running.
    std::function<uint32_t(const svccall&)> fn = s_fnOnCall;
    return fn ? fn(call) : 0;
}

// A wrapped stand-in: it hears everything in its Message slot.
class recstack : public controlstack
{
public:
    explicit recstack(uint32_t uSlot) : controlstack(nullptr, false, PagesScreenRect()), m_uSlot(uSlot) {}
    // Nothing is passed on to controlstack; the sender gets the handler's answer.
    uint32_t OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t uB) override
    {
        return Heard(svccall{m_uSlot, PAGESRC_MANAGER, uCode, uA, uB});
    }

private:
    uint32_t m_uSlot;
};

// Installed as the page maker, so it decides what each slot holds. The payment slot, unless asked
// for as real, gets a default page without a stack, and its messages are therefore not recorded.
std::unique_ptr<page> MakeSlot(uint32_t uSlot, const pagecontext& ctx)
{
    std::unique_ptr<page> pPage;
    if (std::find(s_vuReal.begin(), s_vuReal.end(), uSlot) != s_vuReal.end())
        pPage = pagetable::Make(uSlot, ctx);
    else if (uSlot == PAGE_PAYMENT)
        pPage.reset(new pagedefault(nullptr));
    else
        pPage.reset(new pagedefault(std::unique_ptr<controlstack>(new recstack(uSlot))));
    // Only a plain pointer is kept, for CurrentSlot and Slot; the caller owns the page. TearDown
    // clears these once the pages are shut down.
    s_apSlots[uSlot] = pPage.get();
    return pPage;
}

const appsink::screensaverhooks RECORDING_SCREENSAVER = {[] { s_vsTrace.push_back("ssman::Rescan"); }};

void OnLogConfig()
{
    s_vsTrace.push_back("datalog::LogConfig");
}

void OnUpdateLanguage() {}

void OnLogDispense(const wstr&, uint32_t, uint32_t, const int32_t*, const uint32_t*, const float*, const uint8_t*,
                   uint32_t)
{
    s_vsTrace.push_back("datalog::LogDispense");
}

const appsink::dataloghooks RECORDING_DATALOG = {OnLogConfig, OnUpdateLanguage, OnLogDispense};

wstr TextOf(xpathdoc& doc, const char* szPath)
{
    wstr sText;
    doc.GetText(xpathstr(szPath), sText);
    return sText;
}

// The data log's events as it queues them, for the security rig too.
void OnQueued(xpathdoc& doc, uint32_t)
{
    const wstr sSubsystem = TextOf(doc, "/event/subsystem");
    const wstr sType = TextOf(doc, "/event/type");
    const wstr sDetails = TextOf(doc, "/event/details");
    // Documents without an event type are left out of both lists.
    if (sType.IsEmpty())
        return;
    securerig::Events().push_back(
        securityevent{std::wstring(sSubsystem.Str()), std::wstring(sType.Str()), std::wstring(sDetails.Str())});
    s_vsTrace.push_back("datalog::LogEvent " + Narrow(sSubsystem) + " " + Narrow(sType) + " " + Narrow(sDetails));
}

// A test's choice, or the real client's connection to a fake service.
bool LinkConnected()
{
    return s_bDataLogConnected || datalog::IsConnected();
}

void LinkMode(uint32_t uType, const wstr& sName)
{
    s_vsTrace.push_back("datalog::SetMode " + std::to_string(uType) + " " + Narrow(sName));
}

void LinkHold(bool bHold)
{
    s_vsTrace.push_back(std::string("datalog::HoldStatus ") + (bHold ? "on" : "off"));
}

void LinkVideoOff()
{
    s_vsTrace.push_back("ssman::SetVideoOff");
}

// The board records take the answer as at start-up.
void OnIdentity(void* pAnswered, uint8_t uCode, uint32_t uVersion, const wchar_t* pszFeatures)
{
    // The records are updated before the flag is set, so whoever waits on the flag finds them
    // current.
    OnSysmanVersion(nullptr, uCode, uVersion, pszFeatures);
    *static_cast<bool*>(pAnswered) = true;
}

const menulinks::hooks RECORDING_LINKS = {LinkConnected, LinkMode, LinkHold, LinkVideoOff};

// Indexed by PWM channel number, so the order must follow the channel constants. The names serve
// both as file names and in the system description.
const char* const PWM_FILES[PWMCOUNT] = {"backlight", "nozzle", "ribbon", "red", "green", "blue", "auxtsbacklight"};

std::string PwmPath(const tempdir& dir, int iChannel)
{
    return dir.File(std::string("pwm/") + PWM_FILES[iChannel]);
}

} // namespace

void svcrig::SetUp()
{
    // Has to be known before any page is made, as MakeSlot looks slots up in it.
    s_vuReal = RealSlots();
    refresh::Init();
    refresh::SetFrameRate(FRAMES_PER_SECOND);
    keystroke::Init();
    m_secure.Start();
    g_cfgLocale.Load();
    // What the main screen's description records, as a test may have left it.
    vCfgSetting.SetInterfaceRestriction(RESTRICT_NONE);
    vCfgSetting.Load();
    // Takes over from the hook m_secure installed; OnQueued feeds that rig's event list as well as
    // the trace.
    datalog::SetQueueHook(OnQueued);
    appsink::SetDatalogHooks(&RECORDING_DATALOG);
    appsink::SetScreensaverHooks(&RECORDING_SCREENSAVER);
    menulinks::SetHooks(&RECORDING_LINKS);

    CreateScreenManagers();
    g_menuTemplate.Create(GetScreenManager(0));
    servicepages::Install();
    // Must come before pages::Init and pages::Start, so that the pages they need come from
    // MakeSlot.
    pagetable::SetMaker(MakeSlot);
    pages::Init();
    refresh::SetScreen(PAGES_SCREEN, nullptr, &m_touch);
    pages::Start();
    // As after start-up: image reloads happen at once.
    images::EndBatch();
    for (int32_t i = 0; i < BUFFER_CNT; ++i)
        m_vpSurfaces.emplace_back(new uisurface(1024, 768));
    // The renderer's buffer count has to equal the number of surfaces, because Frame uses its
    // index to pick one.
    refresh::GetRenderer(PAGES_SCREEN).SetBufferCount(BUFFER_CNT);
    // Start-up leaves its own entries; the test should see only what it causes.
    s_vsTrace.clear();
    s_vCalls.clear();
}

void svcrig::TearDown()
{
    // Goes first: pages may still send messages while shutting down, and the handler may refer to
    // locals of a test that has ended.
    s_fnOnCall = nullptr;
    pages::Shutdown();
    refresh::Term();
    refresh::Init();
    pagetable::SetMaker(nullptr);
    servicepages::Remove();
    // The template was given screen manager 0, so it lets go before the managers are destroyed.
    g_menuTemplate.Create(nullptr);
    DestroyScreenManagers();
    menulinks::SetHooks(nullptr);
    appsink::SetScreensaverHooks(nullptr);
    // What the menu queued goes; the hooks go with it.
    datalog::Shutdown();
    for (page*& pSlot : s_apSlots)
        pSlot = nullptr;
    s_vuReal.clear();
    s_vsTrace.clear();
    s_vCalls.clear();
    s_bDataLogConnected = false;
    if (m_bLights) {
        lighting::Stop();
        pwm::Close();
    }
    if (m_bSysman) {
        sysmanclient::SockClose();
        sysmanclient::Term();
    }
    if (m_bDatalog) {
        DataLogClose();
        // Closing leaves the client's own flag as it was.
        datalog::OnDisconnect();
    }
    if (m_bSysman || m_bDatalog) {
        unsetenv("KELVRO_SOCKET_SUFFIX");
        hostenv::Reload();
    }
}

// The peer receives the same suffix in its environment, so both sides agree on socket names. The
// reload is needed because the variable changes while the process is running.
void svcrig::UseSocketSuffix()
{
    setenv("KELVRO_SOCKET_SUFFIX", m_sSuffix.c_str(), 1);
    hostenv::Reload();
}

bool svcrig::StartPeer(childproc& peer, const char* szTool, const std::vector<std::string>& vsArgs)
{
    std::vector<std::string> vsArgv = {ToolPath(szTool)};
    vsArgv.insert(vsArgv.end(), vsArgs.begin(), vsArgs.end());
    peer.EnableStdin();
    std::string sLine;
    // The peer's first line must begin with READY and come within PEER_READY_MS; any other first
    // line counts as a failed start.
    return peer.Start(vsArgv, {"KELVRO_SOCKET_SUFFIX=" + m_sSuffix}) && peer.ReadLine(sLine, PEER_READY_MS) &&
           sLine.rfind("READY", 0) == 0;
}

bool svcrig::StartDatalog(const std::vector<std::string>& vsArgs)
{
    UseSocketSuffix();
    if (!StartPeer(m_datalog, "fakedatalog", vsArgs))
        return false;
    m_bDatalog = true;
    DataLogInit();
    return WaitFor(
        [] {
            DataLogPoll();
            datalog::Poll();
            return datalog::IsConnected();
        },
        PEER_READY_MS);
}

// Returns the first line from the fake service that contains all the parts, in any order, or an
// empty string on timeout. Lines that don't match are used up, so ask for lines in the order they
// are sent. Both polls run on each round because the client has to keep working for the service to
// have something to report.
std::string svcrig::ServiceLine(const std::vector<std::string>& vsParts)
{
    std::string sLine;
    auto bHasAll = [&] {
        for (const std::string& sPart : vsParts)
            if (sLine.find(sPart) == std::string::npos)
                return false;
        return true;
    };
    bool bFound = WaitFor(
        [&] {
            DataLogPoll();
            datalog::Poll();
            while (m_datalog.ReadLine(sLine, 1))
                if (bHasAll())
                    return true;
            return false;
        },
        PEER_READY_MS);
    // After a timeout sLine may still hold the last line that did not match, so it is not
    // returned.
    return bFound ? sLine : std::string();
}

bool svcrig::StartSysman(const std::vector<std::string>& vsArgs)
{
    UseSocketSuffix();
    // Set before the peer starts, so TearDown closes the client even when the start fails.
    m_bSysman = true;
    sysmanclient::Init();
    sysmanclient::SockInit();
    if (!StartPeer(m_sysman, "fakesysman", vsArgs))
        return false;
    bool bAnswered = false;
    sysmanclient::RequestIdentity(OnIdentity, &bAnswered);
    return WaitFor(
               [&] {
                   sysmanclient::SockPoll(0);
                   sysmanclient::Poll(0);
                   return bAnswered;
               },
               PEER_READY_MS) &&
           SysCfgIsPresent(SYSCFG_SYSMAN);
}

void svcrig::StartLights(const std::vector<std::string>& vsFeatures)
{
    std::string sBody = "<platform><name>P</name><featureset>";
    for (const std::string& sFeature : vsFeatures)
        sBody += "<feature>" + sFeature + "</feature>";
    sBody += "</featureset></platform><pwmlist>";
    for (int i = 0; i < PWMCOUNT; ++i) {
        Dir().Write(std::string("pwm/") + PWM_FILES[i], "");
        // The file has just been emptied, so the read position goes back to its start.
        m_auPwmSeen[i] = 0;
        // The colour channels take 0..255 as written, the rest percent.
        const std::string sRange = (i >= PWM_RED && i <= PWM_BLUE) ? "<max>255</max>" : "";
        sBody += std::string("<pwm><name>") + PWM_FILES[i] + "</name><brightness>" + PwmPath(Dir(), i) +
                 "</brightness>" + sRange + "</pwm>";
    }
    sBody += "</pwmlist>";
    Dir().Write("var/system.xml", "<?xml version=\"1.0\"?>\n<system>" + sBody + "</system>\n");
    SysCfgLoad();
    pwm::Open();
    lighting::Init();
    m_bLights = true;
    // Skips what opening and initialising wrote, so the first TakePwm in a test returns only later
    // output.
    for (int i = 0; i < PWMCOUNT; ++i)
        TakePwm(i);
}

// Returns what the channel's file has gained since the last call: with 4 bytes seen and 6 in the
// file, the last 2. If the file has shrunk the result is empty, and reading goes on from the new
// end.
std::string svcrig::TakePwm(int iChannel)
{
    const std::string sAll = ReadFileBytes(PwmPath(Dir(), iChannel));
    size_t& uSeen = m_auPwmSeen[iChannel];
    const std::string sNew = sAll.size() > uSeen ? sAll.substr(uSeen) : std::string();
    uSeen = sAll.size();
    return sNew;
}

// The top user needs the challenge first. Other users are tried with normal entry and then simple
// entry; an index out of range or without a default code gives false.
bool svcrig::LogIn(uint32_t uUser)
{
    if (uUser == SECUREUSER_TOP)
        return LogInTopUser();
    const wchar_t* pszCode = uUser < SECUREUSER_COUNT ? TEST_DEFAULT_CODES[uUser] : nullptr;
    if (pszCode == nullptr)
        return false;
    return secureuser::Login(pszCode, secureuser::ENTRY_NORMAL, false) ||
           secureuser::Login(pszCode, secureuser::ENTRY_SIMPLE, false);
}

void svcrig::ShowPage(uint32_t uPage)
{
    pages::ShowPage(uPage);
}

uint32_t svcrig::CurrentSlot() const
{
    page* pCurrent = pages::GetCurrentPage();
    // Empty slots are passed over, so having no current page yields NO_SLOT instead of matching a
    // null entry.
    for (uint32_t u = 0; u < SLOT_COUNT; ++u)
        if (s_apSlots[u] != nullptr && s_apSlots[u] == pCurrent)
            return u;
    return NO_SLOT;
}

page* svcrig::Slot(uint32_t uSlot) const
{
    return uSlot < SLOT_COUNT ? s_apSlots[uSlot] : nullptr;
}

// Time advances before the tick, so the tick sees the new time. The buffer index is taken before
// Render and kept, because Surface returns the buffer drawn last.
void svcrig::Frame(uint32_t uCount)
{
    controlset& set = refresh::GetRenderer(PAGES_SCREEN);
    for (uint32_t u = 0; u < uCount; ++u) {
        m_clock.Advance(FRAME_MS);
        refresh::Tick();
        m_iLastDrawn = set.GetNextIndex();
        set.Render(&m_vpSurfaces[size_t(m_iLastDrawn)]->DC(), nullptr);
    }
}

void svcrig::Down(int32_t x, int32_t y)
{
    m_touch.m_bDown = true;
    m_touch.m_iX = x;
    m_touch.m_iY = y;
    Frame();
}

void svcrig::Up()
{
    m_touch.m_bDown = false;
    Frame();
}

// Three frames in all: two with the finger down and one after it lifts.
void svcrig::Tap(int32_t x, int32_t y)
{
    Down(x, y);
    Frame();
    Up();
}

void svcrig::TapCentre(const control& ctl)
{
    // The control's rectangle is relative to its parent and is converted to screen coordinates
    // first. A result at 100, 40 of size 80 x 30 is tapped at 140, 55.
    rect r = ctl.GetRect();
    control::LocalToScreenRect(&r, ctl.GetParent(), &r);
    Tap(r.x + r.w / 2, r.y + r.h / 2);
}

void svcrig::TypeKeys(const wchar_t* pszKeys)
{
    for (const wchar_t* p = pszKeys; *p != 0; ++p)
        Screen0().SendKeyChar(static_cast<uint32_t>(*p));
}

void svcrig::PressEnter()
{
    Screen0().SendKeyCommand(cmnctl::KEYCMD_ENTER);
}

const gfxdc_sw& svcrig::Surface() const
{
    return m_vpSurfaces[size_t(m_iLastDrawn)]->DC();
}

bool svcrig::SavePng(const std::string& sPath) const
{
    return SaveSurfacePng(Surface(), sPath);
}

std::string svcrig::SettingsDump() const
{
    xpathdoc* pDoc = vCfgSetting.GetDocument();
    if (pDoc == nullptr)
        return std::string();
    char* pBuf = nullptr;
    size_t uLen = 0;
    FILE* pStream = open_memstream(&pBuf, &uLen);
    if (pStream == nullptr)
        return std::string();
    pDoc->SaveStream(pStream);
    // Closing the stream is what makes pBuf and uLen final, so the string is built afterwards. The
    // buffer was allocated by open_memstream and is freed here.
    fclose(pStream);
    std::string s(pBuf, uLen);
    free(pBuf);
    return s;
}

std::string svcrig::SettingsCompact() const
{
    std::string s;
    bool bBetween = false; // after a ">" and only spaces or line ends since
    for (char c : SettingsDump()) {
        // Drops spaces and line ends that directly follow a tag, while those inside text stay:
        // "<a>\n  <b>x y</b>" becomes "<a><b>x y</b>". Leading spaces of a text value are dropped
        // too.
        if (bBetween && (c == ' ' || c == '\n'))
            continue;
        s += c;
        bBetween = c == '>';
    }
    return s;
}

// Only writes the file; the settings in memory stay as they are until loaded again.
void svcrig::WriteSettings(const std::string& sXml) const
{
    Dir().Write("var/kelvro/settings.xml", sXml);
}

bool svcrig::LoadLocales(const std::vector<std::string>& vsIds) const
{
    std::string sXml = "<?xml version=\"1.0\"?>\n<locales>";
    for (const std::string& sId : vsIds) {
        // Each locale gets a white flag of 30 x 20, written before the reload below so that the
        // image library can find it.
        m_env.Write(std::string(IMG_DIR_FLAGS) + "/" + sId + ".tga", FlatTga(30, 20, 0xFFFFFFFF));
        sXml += "<locale><id>" + sId + "</id><lang>en</lang></locale>";
    }
    Dir().Write("usr/kelvro/locale.xml", sXml + "</locales>\n");
    if (!g_cfgLocale.Load())
        return false;
    images::Reload(IMGCAT_ALL);
    return true;
}

std::vector<std::string>& svcrig::Trace()
{
    return s_vsTrace;
}

std::vector<svccall>& svcrig::Calls()
{
    return s_vCalls;
}

std::vector<svccall> svcrig::CallsOf(uint32_t uCode)
{
    std::vector<svccall> v;
    for (const svccall& call : s_vCalls)
        if (call.uCode == uCode)
            v.push_back(call);
    return v;
}

std::function<uint32_t(const svccall&)>& svcrig::OnCall()
{
    return s_fnOnCall;
}

bool& svcrig::DataLogConnected()
{
    return s_bDataLogConnected;
}

// A stick is present when the mount table has a line for the usb folder. The folder itself is made
// in both cases.
void svcrig::SetStick(bool bMounted) const
{
    const std::string sUsb = Dir().MakeDir("usb");
    Dir().Write("etc/mtab", bMounted ? "/dev/sda1 " + sUsb + " vfat rw 0 0\n" : std::string());
}

// Usable only between SetUp and TearDown, which create and destroy the screen managers.
myscrnman& svcrig::Screen0() const
{
    return *GetScreenManager(0);
}
