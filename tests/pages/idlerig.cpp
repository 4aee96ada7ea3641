/*
 * Brings up the real page manager, gesture manager and lighting against files in a test directory
 * and steps them by hand. SetUp writes the board and settings files first, then starts the
 * services that read them, then the pages; TearDown takes them down again. After that a test moves
 * time with Frame, which advances the fake clock and runs keys, gestures and the shown tree in
 * that order. Finger and key state are set between frames and take effect in the next one. What
 * the pages did is read back through Shown, MainGestures and the text written to the backlight
 * file.
 */
#include "idlerig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/cfgsetting.h"
#include "dispense/lighting.h"
#include "linux/keystroke.h"
#include "linux/linuxsyscfg.h"
#include "linux/linuxtouch.h"
#include "linux/pwm.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "pages/pagetable.h"
#include "pages/ssman.h"
#include "pages/videostate.h"
#include "storage/xpathdoc.h"
#include "winman/refresh.h"

namespace {

uint32_t s_uMainGestures = 0;
bool s_bKeyDown = false;

// Takes every press and everything that follows it.
class mainstandin : public controlstack
{
public:
    mainstandin() : controlstack(nullptr, false, PagesScreenRect()) {}
    uint32_t HandleGesture(gestureevent* pEvent) override
    {
        // Counted before the type is looked at, so the press itself counts too: a press followed
        // by one tap event makes two.
        ++s_uMainGestures;
        if (pEvent->uType == GESTURE_PRESS) {
            // Asking for tap and hold and naming itself as target is what brings the later
            // gestures of this touch back here.
            pEvent->uFlags = GESTURE_WANT_TAP | GESTURE_WANT_HOLD;
            pEvent->pTarget = this;
        }
        return 1;
    }
};

std::unique_ptr<page> Maker(uint32_t uSlot, const pagecontext& ctx)
{
    // Just the main page is replaced; the other slots get the pages the program itself makes.
    if (uSlot == PAGE_MAIN) {
        return std::make_unique<pagedefault>(std::make_unique<mainstandin>());
    }
    return pagetable::Make(uSlot, ctx);
}

uint32_t KeyMask()
{
    return s_bKeyDown ? 1u : 0u;
}

} // namespace

void idlerig::SetUp()
{
    s_uMainGestures = 0;
    s_bKeyDown = false;
    // Created before the board file, which has to carry its path.
    m_sBacklight = m_env.Dir().Write("pwm/backlight", "");
    std::string sBoard = m_env.Dir().Write("board.xml", "<system><pwmlist><pwm><name>backlight</name><brightness>" +
                                                            m_sBacklight + "</brightness></pwm></pwmlist></system>");
    SysCfgLoadDocument(std::unique_ptr<xpathdoc>(xpathdoc::Load(sBoard.c_str())));
    OnSysmanVersion(nullptr, 2, 0, L"time");
    m_env.Dir().Write("var/kelvro/settings.xml",
                      "<?xml version=\"1.0\"?>\n<settings><ssdayparts/><lighting><screen><idle>" +
                          std::to_string(BACKLIGHT_IDLE) + "</idle><dispense>90</dispense></screen></lighting>" +
                          Settings() + "</settings>\n");
    m_env.Dir().MakeDir("var/kelvro/ss");
    {
        stdoutcapture out;
        logcapture log(true);
        ssman::Init();
        // The settings file must be written by now. A failed load ends SetUp here, before the
        // pages exist.
        ASSERT_TRUE(vCfgSetting.Load());
        pwm::Open();
        lighting::Init();
    }
    video::InitState();
    refresh::Init();
    refresh::SetScreen(PAGES_SCREEN, nullptr, &m_touch);
    keystroke::SetMaskSource(KeyMask);
    keystroke::Init();
    CreateScreenManagers();
    // Set before pages::Init so that the main page is made by Maker.
    pagetable::SetMaker(Maker);
    pages::Init();
    pages::Start();
    // The gesture manager starts waiting for a release; the keys see all up.
    Frames(3 * FRAME_MS);
    // Reads away what the start wrote, so a test's first look shows just its own light changes.
    TakeBacklight();
}

void idlerig::TearDown()
{
    pages::Shutdown();
    pagetable::SetMaker(nullptr);
    DestroyScreenManagers();
    refresh::Term();
    refresh::Init();
    keystroke::SetMaskSource(nullptr);
    // Also closes the writer end if a test left the touch device open; harmless when it was never
    // opened.
    SetTouchOpen(false);
    stdoutcapture out;
    ssman::Cleanup();
    lighting::Stop();
    pwm::Close();
    SysCfgFree();
}

void idlerig::Frame(uint32_t uMs)
{
    m_clock.Advance(uMs);
    keystroke::Tick();
    if (gestureman* pMan = refresh::GetGestureManager(PAGES_SCREEN)) {
        pMan->Poll();
    }
    if (controlstack* pRoot = refresh::GetRoot(PAGES_SCREEN)) {
        pRoot->Tick();
    }
}

void idlerig::Frames(uint32_t uMs)
{
    // Rounds up to whole frames: 48 ms gives three, 50 ms gives four and so moves the clock by 64
    // ms.
    for (uint32_t u = 0; u < uMs; u += FRAME_MS) {
        Frame();
    }
}

void idlerig::Down(int32_t x, int32_t y)
{
    // A drawn frame sorts the tree by z, as hit testing then sees it.
    if (controlstack* pRoot = refresh::GetRoot(PAGES_SCREEN)) {
        uiscreen screen(PagesScreenRect().w, PagesScreenRect().h);
        screen.Set().SetRoot(pRoot);
        screen.Render();
        // Gives the temporary screen its own root back, so it no longer holds the page's tree when
        // it is destroyed.
        screen.Set().SetRoot(&screen.Root());
    }
    m_touch.m_bDown = true;
    m_touch.m_iX = x;
    m_touch.m_iY = y;
    Frame();
}

void idlerig::Up()
{
    m_touch.m_bDown = false;
    Frame();
}

void idlerig::Tap(int32_t x, int32_t y)
{
    Down(x, y);
    Up();
}

void idlerig::HoldKey(bool bDown)
{
    s_bKeyDown = bDown;
}

void idlerig::SetTouchOpen(bool bOpen)
{
    if (!bOpen) {
        TouchClose(0);
        TouchPoll();
        if (m_fdTouchWriter >= 0) {
            close(m_fdTouchWriter);
            m_fdTouchWriter = -1;
        }
        return;
    }
    std::string sFifo = m_env.Dir().File("touch");
    // The result is not checked: on a second opening the FIFO is already there and is used again.
    mkfifo(sFifo.c_str(), 0600);
    // Held open so that the device's reads find a writer.
    m_fdTouchWriter = open(sFifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    TouchOpen(0, wstr::FromUtf8(sFifo.c_str()), 0, 0, 4095, 0, 4095);
    TouchPoll();
    ASSERT_TRUE(GetTouchSource(0)->IsOpen());
}

uint32_t idlerig::MainGestures()
{
    return s_uMainGestures;
}

std::string idlerig::TakeBacklight()
{
    std::string sAll = ReadFileBytes(m_sBacklight);
    // The file grows by appending, so the part past the last seen size is new. With 3 of 6 bytes
    // seen, the last 3 are returned.
    std::string sNew = sAll.size() > m_uBacklightSeen ? sAll.substr(m_uBacklightSeen) : "";
    m_uBacklightSeen = sAll.size();
    return sNew;
}

std::string idlerig::Shown()
{
    controlstack* pRoot = refresh::GetRoot(PAGES_SCREEN);
    struct named {
        page* pPage;
        const char* szName;
    };
    const named PAGES[] = {{pages::GetPage(PAGE_MAIN), "main"},
                           {pages::GetPage(PAGE_OFF), "locked"},
                           {pages::GetScreensaverPage(), "screensaver"},
                           {pages::GetSleepPage(), "sleep"}};
    for (const named& n : PAGES) {
        // A page that was not made, or a screen without a root, never matches, so the search falls
        // through to "".
        if (n.pPage != nullptr && pRoot != nullptr && n.pPage->GetControl(PAGES_SCREEN) == pRoot) {
            return n.szName;
        }
    }
    return "";
}
