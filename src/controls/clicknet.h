// An invisible touch area that turns a press, a tap, or a tap or hold into
// a click notice to its parents.
#pragma once

#include <cstdint>

#include "winman/control.h"

enum clicknetmode : uint32_t {
    CLICKNET_PRESS = 1, // the press, left to the controls beneath too
    CLICKNET_TAP = 2,
    CLICKNET_TAP_OR_HOLD = 3,
};

class clicknet : public control
{
public:
    clicknet(control* pParent, uint32_t uId);
    ~clicknet() override;

    // Stored without a repaint: the area draws nothing.
    void SetMode(uint32_t uMode) { m_uMode = uMode; }
    uint32_t GetMode() const { return m_uMode; }
    uint32_t GetId() const { return m_uId; }

    uint32_t HandleGesture(gestureevent* pEvent) override;

private:
    void Report();

    uint32_t m_uMode;
    uint32_t m_uId;
};
