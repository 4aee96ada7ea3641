/*
 * Runs the sleep overlay: being shown stops the video and starts with the lights on, each tick
 * then matches the lights to the touch screen's state, and a press or a key ends the sleep through
 * Wake.
 */
#include "pages/sleeppg.h"

#include "appsvc/datalog.h"
#include "dispense/lighting.h"
#include "linux/keystroke.h"
#include "linux/linuxtouch.h"
#include "pages/pages.h"
#include "pages/ssman.h"
#include "winman/gestureman.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t ICONS_ANCHOR = 3;
constexpr uint32_t ICONS_COLUMNS = 8;
const rect SCREEN = {0, 0, 1024, 768};

bool TouchIsOpen()
{
    gesttouchsrc* pTouch = GetTouchSource(0);
    return pTouch != nullptr && pTouch->IsOpen();
}

} // namespace

sleeppg::sleeppg() : controlstack(nullptr, false, SCREEN)
{
    m_pFill = std::make_unique<controlfill>(this);
    m_pIcons = std::make_unique<msgcenter>(this, ICONS_ANCHOR, false, ICONS_COLUMNS);

    // Half of 768 puts the icons at y 384.
    m_pIcons->SetPos(0, SCREEN.h / 2);
}

sleeppg::~sleeppg() = default;

// The screensaver goes first, so that waking returns to the page below both.
void sleeppg::Wake()
{
    lighting::SetState(LIGHTSTATE_IDLE);
    pages::ShowScreensaver(false);
    pages::ShowSleep(false);
}

void sleeppg::Tick()
{
    // Without an open touch source the lights stay on.
    bool bWanted = !TouchIsOpen();
    if (keystroke::GetKey() != 0) {
        keystroke::Reset();
        Wake();
        return;
    }
    // The lighting state is sent only on a change, not on every frame.
    if (m_bLightsOn != bWanted) {
        lighting::SetState(bWanted ? LIGHTSTATE_IDLE : LIGHTSTATE_OFF);
        m_bLightsOn = bWanted;
    }
    controlstack::Tick();
}

uint32_t sleeppg::HandleGesture(gestureevent* pEvent)
{
    if (pEvent->uType != GESTURE_PRESS) {
        return 0;
    }
    // The rest of this touch comes here, not to the page that reappears.
    pEvent->uFlags = GESTURE_WANT_TAP | GESTURE_WANT_HOLD;
    // Claiming the target together with the flags must precede Wake, which takes this page off the
    // screen.
    pEvent->pTarget = this;
    Wake();
    return 1;
}

uint32_t sleeppg::OnMessage(control*, uint32_t uCode, uint32_t, uint32_t)
{
    if (uCode != CTLN_PAGE_SHOWN) {
        return 0;
    }
    ssman::SetVideoOff();
    datalog::SetMode(datalog::MODE_IDLE, wstr(L"sleep"));
    // Matches the state sent next; with a touch screen open, the first Tick sees the difference
    // and switches the lights off.
    m_bLightsOn = true;
    lighting::SetState(LIGHTSTATE_IDLE);
    return 1;
}
