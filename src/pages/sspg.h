// The screensaver page, the page manager's screensaver overlay: slides of
// the current slides folder centred for 15 seconds each over a hole of
// full transparency, through which the video service's picture shows. A
// touch or a key pauses the video and lowers the overlay.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/msgcenter.h"
#include "winman/control.h"
#include "winman/simplecontrols.h"

class sspg : public controlstack
{
public:
    static constexpr uint32_t SLIDE_MS = 15000;
    // The direction flags the video window is asked with.
    static constexpr uint32_t VIDEO_FLAGS = 5;

    sspg();
    ~sspg() override;

    void Tick() override;
    uint32_t HandleGesture(gestureevent* pEvent) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    const controlimg& GetSlide() const { return *m_pSlide; }
    const controlfill& GetHole() const { return *m_pHole; }

private:
    void PutUpSlide();

    std::unique_ptr<controlimg> m_pSlide;
    std::unique_ptr<controlfill> m_pHole;
    std::unique_ptr<msgcenter> m_pIcons;
    uint32_t m_uLastSlide = 0;
    bool m_bShowNow = true;
    bool m_bPreload = true;
};
