/*
 * Runs the locked screen, where a full-screen click area and the passcode pad share one open or
 * closed state. Taps, failed entries and page events arrive through OnMessage and end in OpenPad
 * or ClosePad, which also switch the lighting. Tick handles the two cases without a message: no
 * open touch source, and an idle pad. HandleGesture brackets each gesture with flags so that one
 * tap does not close the pad and reopen it.
 */
#include "pages/offpg.h"

#include "appsvc/datalog.h"
#include "dispense/lighting.h"
#include "linux/linuxtouch.h"
#include "pages/pages.h"
#include "pages/ssman.h"
#include "winman/gestureman.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t ICONS_ANCHOR = 3;
constexpr uint32_t ICONS_COLUMNS = 8;

bool TouchIsOpen()
{
    gesttouchsrc* pTouch = GetTouchSource(0);
    return pTouch != nullptr && pTouch->IsOpen();
}

} // namespace

offpg::offpg(cmnctl::screenman* pScreen) : controlstack(nullptr, false, PagesScreenRect())
{
    m_pFill = std::make_unique<controlfill>(this);
    m_pPad = std::make_unique<security>(pScreen, this);
    m_pClick = std::make_unique<clicknet>(this, CLICK_ID);
    m_pIcons = std::make_unique<msgcenter>(this, ICONS_ANCHOR, false, ICONS_COLUMNS);

    const rect rScreen = PagesScreenRect();
    m_pClick->SetRect(rScreen);
    m_pIcons->SetPos(0, rScreen.h / 2);
}

offpg::~offpg() = default;

void offpg::OpenPad()
{
    m_pPad->Open(SECMODE_WAKE);
    m_bPadOpen = true;
    lighting::SetState(LIGHTSTATE_IDLE);
}

void offpg::ClosePad()
{
    m_pPad->Close();
    m_bPadOpen = false;
    lighting::SetState(LIGHTSTATE_OFF);
}

void offpg::Tick()
{
    // Without an open touch source the pad is reopened on the next tick after any close. The idle
    // limit applies only while touch works.
    bool bTouch = TouchIsOpen();
    if (!m_bPadOpen && !bTouch) {
        OpenPad();
    } else if (m_bPadOpen && bTouch && pages::GetIdleTime() > PAD_IDLE_MS) {
        ClosePad();
    }
    controlstack::Tick();
}

uint32_t offpg::HandleGesture(gestureevent* pEvent)
{
    // OnPadFailed and OnClick can both run inside the base call below, so the flags must be set
    // before it. Clearing m_bClosedInPress here limits its effect to one gesture.
    m_bInPress = pEvent->uType == GESTURE_PRESS;
    m_bClosedInPress = false;
    uint32_t uResult = controlstack::HandleGesture(pEvent);
    m_bInPress = false;
    return uResult;
}

uint32_t offpg::OnClick(uint32_t uId)
{
    if (uId != CLICK_ID) {
        return 0;
    }
    // A tap beside the open pad closes it (81) and then reaches the click
    // area in the same press: that click is the closing tap, not a new one.
    if (m_bClosedInPress) {
        return 1;
    }
    if (m_bPadOpen) {
        ClosePad();
    } else {
        OpenPad();
    }
    return 1;
}

uint32_t offpg::OnPadFailed()
{
    // Outside a press m_bInPress is false, so the next tap counts as a new one.
    m_bClosedInPress = m_bInPress;
    ClosePad();
    return 1;
}

uint32_t offpg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t)
{
    switch (uCode) {
    case CTLN_PAGE_SHOWN:
        ssman::SetVideoOff();
        datalog::SetMode(datalog::MODE_LOCKED, wstr(L"locked"));
        ClosePad();
        return 1;
    // At start this event follows CTLN_PAGE_SHOWN, which closes the pad, so the pad ends up open.
    case CTLN_PAGES_STARTED: OpenPad(); return 1;
    case CTLN_CLICK: return OnClick(uA);
    case CTLN_LOGIN_FAIL: return OnPadFailed();
    default: return 0;
    }
}
