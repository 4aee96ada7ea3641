/*
 * Turns polled touch samples into gesture events for a single callback. Each Poll takes one step
 * of a state machine: an accepted press goes from idle to pressed, and from there to dragging once
 * a hold is the only wish left and its handler takes it. A refused event leads to a wait for the
 * finger to lift. The press handler fills in the stored event, and Deliver sends copies of it for
 * the rest of the gesture.
 */
#include "winman/gestureman.h"

#include <cstdlib>

#include "linux/linuxtouch.h"
#include "runtime/thread.h"

namespace {

// Every live manager, so that a control's destruction reaches them all.
gestureman* g_pFirstMan = nullptr;

constexpr float MS_PER_SECOND = 1000.0f;
constexpr float VELOCITY_NEW_WEIGHT = 0.25f;
constexpr float VELOCITY_OLD_WEIGHT = 0.75f;

} // namespace

gestureman::gestureman() : m_pNextMan(g_pFirstMan)
{
    g_pFirstMan = this;
}

gestureman::~gestureman()
{
    // Walking the links rather than the managers lets the head and later entries be unlinked
    // alike.
    for (gestureman** ppMan = &g_pFirstMan; *ppMan != nullptr; ppMan = &(*ppMan)->m_pNextMan) {
        if (*ppMan == this) {
            *ppMan = m_pNextMan;
            break;
        }
    }
}

void gestureman::ForgetControl(const control* pCtl)
{
    for (gestureman* pMan = g_pFirstMan; pMan != nullptr; pMan = pMan->m_pNextMan)
        pMan->ForgetTarget(pCtl);
}

std::unique_ptr<gestureman> gesturemanreal::Create(gesttouchsrc* pSource, gesturecallback pfnCallback, void* pContext)
{
    return std::unique_ptr<gestureman>(new gesturemanreal(pSource, pfnCallback, pContext));
}

// Starting in the waiting state keeps a finger already down at creation from counting as a press.
gesturemanreal::gesturemanreal(gesttouchsrc* pSource, gesturecallback pfnCallback, void* pContext)
    : m_pSource(pSource), m_pfnCallback(pfnCallback), m_pContext(pContext), m_event(), m_iPressX(0), m_iPressY(0),
      m_fLastX(0), m_fLastY(0), m_uLastMs(0), m_fVelX(0), m_fVelY(0), m_byHadSample(0), m_uPressMs(0),
      m_uState(STATE_WAIT_RELEASE)
{}

void gesturemanreal::ForgetTarget(const control* pCtl)
{
    // Later events find no target and are refused, which ends the gesture.
    if (m_event.pTarget == pCtl)
        m_event.pTarget = nullptr;
}

uint32_t gesturemanreal::Deliver(uint32_t uType, float fX, float fY)
{
    // The copy carries the stored target and flags, while a handler's changes to it are lost
    // afterwards.
    gestureevent ev = m_event;
    ev.uType = uType;
    ev.fX = fX;
    ev.fY = fY;
    return m_pfnCallback(m_pContext, &ev);
}

void gesturemanreal::SendRelease()
{
    // A release carries the velocity per second in fX and fY, not a position.
    Deliver(GESTURE_RELEASE, m_fVelX, m_fVelY);
}

void gesturemanreal::Poll()
{
    int32_t iX = 0;
    int32_t iY = 0;
    switch (m_uState) {
    case STATE_WAIT_RELEASE:
        // A source that is not open does not count as released, so the wait goes on.
        if (m_pSource->IsOpen() && !m_pSource->GetState(iX, iY))
            m_uState = STATE_IDLE;
        break;
    case STATE_IDLE:
        if (m_pSource->GetState(iX, iY))
            StartPress(iX, iY);
        break;
    case STATE_PRESSED:
        if (m_pSource->GetState(iX, iY)) {
            StepPressed(iX, iY);
        } else {
            // Without a tap wish, a lift before the first pressed step ends the gesture silently.
            if (m_event.uFlags & GESTURE_WANT_TAP) {
                m_event.uFlags = GESTURE_WANT_TAP;
                Deliver(GESTURE_TAP, float(m_iPressX), float(m_iPressY));
                SendRelease();
            }
            m_uState = STATE_IDLE;
        }
        break;
    case STATE_DRAGGING:
        if (m_pSource->GetState(iX, iY)) {
            StepDragging(iX, iY);
        } else {
            SendRelease();
            m_uState = STATE_IDLE;
        }
        break;
    default: m_uState = STATE_WAIT_RELEASE; break;
    }
}

bool gesturemanreal::IsTouching() const
{
    // Waiting for the release: the finger stays until a poll finds it gone.
    return m_uState == STATE_PRESSED || m_uState == STATE_DRAGGING ||
           (m_uState == STATE_WAIT_RELEASE && m_pSource->IsOpen());
}

void gesturemanreal::StartPress(int32_t iX, int32_t iY)
{
    m_event = gestureevent();
    m_event.uType = GESTURE_PRESS;
    m_event.fX = float(iX);
    m_event.fY = float(iY);
    m_iPressX = iX;
    m_iPressY = iY;
    // The press itself is delivered: only its handler may change the stored event.
    uint32_t uAccepted = m_pfnCallback(m_pContext, &m_event);
    // Acceptance alone is not enough: the handler must also ask for a tap or a hold.
    if (uAccepted == 0 || (m_event.uFlags & (GESTURE_WANT_TAP | GESTURE_WANT_HOLD)) == 0) {
        m_uState = STATE_WAIT_RELEASE;
        return;
    }
    m_fVelX = 0;
    m_fVelY = 0;
    m_byHadSample = 0;
    m_fLastX = float(iX);
    m_fLastY = float(iY);
    m_uPressMs = NowMs();
    m_uLastMs = m_uPressMs;
    m_uState = STATE_PRESSED;
}

void gesturemanreal::StepPressed(int32_t iX, int32_t iY)
{
    if (Deliver(GESTURE_MOVE, float(iX), float(iY)) == 0) {
        m_uState = STATE_WAIT_RELEASE;
        return;
    }
    UpdateVelocity(float(iX), float(iY));
    // Differences in 64 bits: no overflow for any sample.
    int64_t llDx = int64_t(iX) - m_iPressX;
    int64_t llDy = int64_t(iY) - m_iPressY;
    // Values exactly at the limits still allow a tap. Once cleared, the wish stays cleared for
    // this gesture, even if the finger returns to the press point.
    if (ElapsedMs(m_uPressMs) > GESTURE_TAP_MS || std::llabs(llDx) > GESTURE_TAP_DIST ||
        std::llabs(llDy) > GESTURE_TAP_DIST)
        m_event.uFlags &= ~GESTURE_WANT_TAP;
    uint32_t uWant = m_event.uFlags & (GESTURE_WANT_TAP | GESTURE_WANT_HOLD);
    if (uWant == 0) {
        // Neither a tap nor a hold: the gesture ends without a release.
        m_uState = STATE_WAIT_RELEASE;
    } else if (uWant == GESTURE_WANT_HOLD) {
        // The hold reports the press point; drags with current positions start at the next poll.
        if (Deliver(GESTURE_HOLD, float(m_iPressX), float(m_iPressY)) != 0) {
            m_uState = STATE_DRAGGING;
        } else {
            SendRelease();
            m_uState = STATE_WAIT_RELEASE;
        }
    }
}

void gesturemanreal::StepDragging(int32_t iX, int32_t iY)
{
    if (Deliver(GESTURE_DRAG, float(iX), float(iY)) == 0) {
        SendRelease();
        m_uState = STATE_WAIT_RELEASE;
        return;
    }
    UpdateVelocity(float(iX), float(iY));
}

void gesturemanreal::UpdateVelocity(float fX, float fY)
{
    uint32_t uNow = NowMs();
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32.
    uint32_t uDt = uNow - m_uLastMs;
    m_uLastMs = uNow;
    // The last position is kept here, so this movement counts in the next sample with a later
    // time.
    if (uDt == 0)
        return;
    float fDt = float(uDt);
    if (!m_byHadSample) {
        m_fVelX = (fX - m_fLastX) / fDt * MS_PER_SECOND;
        m_fVelY = (fY - m_fLastY) / fDt * MS_PER_SECOND;
        m_byHadSample = 1;
    } else {
        // Smooths the speed: after 400 per second, moving 8 in 10 ms gives 200 + 300 = 500.
        m_fVelX = ((fX - m_fLastX) * VELOCITY_NEW_WEIGHT / fDt) * MS_PER_SECOND + m_fVelX * VELOCITY_OLD_WEIGHT;
        m_fVelY = ((fY - m_fLastY) * VELOCITY_NEW_WEIGHT / fDt) * MS_PER_SECOND + m_fVelY * VELOCITY_OLD_WEIGHT;
    }
    m_fLastX = fX;
    m_fLastY = fY;
}
