// Gesture recognition: the touch source's samples become a press, moves, a
// tap, a hold, drags after the hold and a release with the finger's
// velocity. The manager is polled once per rendered frame and hands every
// event to a delivery callback; later events of a gesture carry the control
// that accepted its press.
#pragma once

#include <cstdint>
#include <memory>

class control;
class gesttouchsrc;

enum gesturetype : uint32_t {
    GESTURE_PRESS = 0,
    GESTURE_MOVE = 1,
    GESTURE_DRAG = 2,    // a move after a hold
    GESTURE_RELEASE = 3, // x, y carry the velocity in pixels per second
    GESTURE_TAP = 10,
    GESTURE_HOLD = 11,
};

// Flag bits a control sets while it accepts a press.
constexpr uint32_t GESTURE_WANT_TAP = 1;
constexpr uint32_t GESTURE_WANT_HOLD = 2;

// A tap must end within this long and this close to where the finger went down.
constexpr uint32_t GESTURE_TAP_MS = 200;
constexpr int32_t GESTURE_TAP_DIST = 20;

struct gestureevent {
    uint32_t uType;
    control* pTarget;
    // Written by the accepting control during the press, carried back later.
    uint32_t auHandler[2];
    float fX;
    float fY;
    uint32_t uFlags;
};

// Delivery of one event; nonzero when accepted.
typedef uint32_t (*gesturecallback)(void* pContext, gestureevent* pEvent);

class gestureman
{
public:
    gestureman();
    virtual ~gestureman();
    gestureman(const gestureman&) = delete;
    gestureman& operator=(const gestureman&) = delete;

    virtual void Poll() = 0;
    // A finger was on the screen at the last poll, whether or not a control
    // took its press (one that nobody takes sends nothing more).
    virtual bool IsTouching() const { return false; }

    // A control being destroyed is no longer the target of any gesture.
    static void ForgetControl(const control* pCtl);

protected:
    virtual void ForgetTarget(const control* pCtl) = 0;

private:
    gestureman* m_pNextMan;
};

class gesturemanreal : public gestureman
{
public:
    enum state : uint32_t {
        STATE_WAIT_RELEASE = 0,
        STATE_IDLE = 1,
        STATE_PRESSED = 2,
        STATE_DRAGGING = 3,
    };

    static std::unique_ptr<gestureman> Create(gesttouchsrc* pSource, gesturecallback pfnCallback, void* pContext);
    gesturemanreal(gesttouchsrc* pSource, gesturecallback pfnCallback, void* pContext);

    void Poll() override;
    bool IsTouching() const override;
    void SendRelease();

    uint32_t GetState() const { return m_uState; }
    const gestureevent& GetEvent() const { return m_event; }
    float GetVelocityX() const { return m_fVelX; }
    float GetVelocityY() const { return m_fVelY; }

protected:
    void ForgetTarget(const control* pCtl) override;

private:
    void StartPress(int32_t iX, int32_t iY);
    void StepPressed(int32_t iX, int32_t iY);
    void StepDragging(int32_t iX, int32_t iY);
    void UpdateVelocity(float fX, float fY);
    // A copy of the stored event with another type and position.
    uint32_t Deliver(uint32_t uType, float fX, float fY);

    gesttouchsrc* m_pSource;
    gesturecallback m_pfnCallback;
    void* m_pContext;
    gestureevent m_event;
    int32_t m_iPressX;
    int32_t m_iPressY;
    float m_fLastX;
    float m_fLastY;
    uint32_t m_uLastMs;
    float m_fVelX;
    float m_fVelY;
    uint8_t m_byHadSample; // a sample since the press fed the velocity
    uint32_t m_uPressMs;
    uint32_t m_uState;
};
