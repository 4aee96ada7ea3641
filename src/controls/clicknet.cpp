/*
 * Reports a click through Report when the gesture chosen by the mode arrives. It starts in press
 * mode; a mode outside the enum reports nothing and returns 0.
 */
#include "controls/clicknet.h"

#include "winman/gestureman.h"

clicknet::clicknet(control* pParent, uint32_t uId) : control(pParent, false), m_uMode(CLICKNET_PRESS), m_uId(uId) {}

clicknet::~clicknet() = default;

void clicknet::Report()
{
    control::Broadcast(this, BCAST_BUBBLE, this, CTLN_CLICK, m_uId, 0);
}

uint32_t clicknet::HandleGesture(gestureevent* pEvent)
{
    switch (m_uMode) {
    case CLICKNET_PRESS:
        // Not consumed, so the press also reaches what lies beneath.
        if (pEvent->uType == GESTURE_PRESS)
            Report();
        return 0;
    case CLICKNET_TAP:
    case CLICKNET_TAP_OR_HOLD:
        if (pEvent->uType == GESTURE_PRESS) {
            // Taps and holds are asked for at the press, so a mode change during a touch does not
            // alter what was requested.
            pEvent->uFlags |= GESTURE_WANT_TAP;
            if (m_uMode == CLICKNET_TAP_OR_HOLD)
                pEvent->uFlags |= GESTURE_WANT_HOLD;
            return 1;
        }
        if (pEvent->uType == GESTURE_TAP || (m_uMode == CLICKNET_TAP_OR_HOLD && pEvent->uType == GESTURE_HOLD)) {
            Report();
            return 0;
        }
        return 1;
    default: return 0;
    }
}
