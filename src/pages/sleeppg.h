// The sleep page, the page manager's sleep overlay above the screensaver:
// black, with the lights off while a touch screen can wake it; the first
// press or key lowers both overlays.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/msgcenter.h"
#include "winman/control.h"
#include "winman/simplecontrols.h"

class sleeppg : public controlstack
{
public:
    sleeppg();
    ~sleeppg() override;

    void Tick() override;
    uint32_t HandleGesture(gestureevent* pEvent) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    bool AreLightsOn() const { return m_bLightsOn; }

private:
    void Wake();

    std::unique_ptr<controlfill> m_pFill;
    std::unique_ptr<msgcenter> m_pIcons;
    bool m_bLightsOn = true;
};
