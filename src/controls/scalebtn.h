// A scaled image that takes touch only where the image is nearly opaque:
// a press on a transparent pixel falls through to what lies beneath.
#pragma once

#include <cstdint>

#include "controls/scaleimg.h"

// What a press asks the gesture manager for.
enum scalebtnhold : uint32_t {
    SCALEBTN_TAP_HOLD = 0, // taps and holds, no hold notices
    SCALEBTN_HOLD_ONLY = 1,
    SCALEBTN_TAP_HOLD_NOTIFY = 2, // taps and holds with hold notices
};

// Pixels below this value (alpha below 0xE0) do not take a press.
constexpr uint32_t SCALEBTN_OPAQUE_MIN = 0xE0000000u;

class scalebtn : public scaleimg
{
public:
    scalebtn(control* pParent, uint32_t uHoldMode, uint32_t uId, bool bDraws);
    ~scalebtn() override;

    uint32_t HandleGesture(gestureevent* pEvent) override;

    uint32_t GetId() const { return m_uId; }
    uint32_t GetHoldMode() const { return m_uHoldMode; }
    // Whether a press at the screen point lands on an opaque pixel.
    bool TakesPressAt(int32_t x, int32_t y) const;

private:
    void Notify(uint32_t uCode, uint32_t uB);
    bool InParentRect(const gestureevent& ev) const;

    uint32_t m_uId;
    uint32_t m_uHoldMode;
};
