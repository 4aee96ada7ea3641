// The locked page (PAGE_OFF): black while the dispenser is locked; a tap
// opens the passcode pad in its unlock mode, a second tap, a failed entry
// or 10 s without input close it again. Without a touch screen the pad
// stays open.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/clicknet.h"
#include "controls/msgcenter.h"
#include "controls/security.h"
#include "winman/control.h"
#include "winman/simplecontrols.h"

namespace cmnctl {
class screenman;
}

class offpg : public controlstack
{
public:
    static constexpr uint32_t CLICK_ID = 1;
    static constexpr uint32_t PAD_IDLE_MS = 10000;

    explicit offpg(cmnctl::screenman* pScreen);
    ~offpg() override;

    void Tick() override;
    uint32_t HandleGesture(gestureevent* pEvent) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    bool IsPadOpen() const { return m_bPadOpen; }
    security& GetPad() { return *m_pPad; }

private:
    void OpenPad();
    void ClosePad();
    uint32_t OnClick(uint32_t uId);
    uint32_t OnPadFailed();

    std::unique_ptr<controlfill> m_pFill;
    std::unique_ptr<security> m_pPad;
    std::unique_ptr<clicknet> m_pClick;
    std::unique_ptr<msgcenter> m_pIcons;
    bool m_bPadOpen = false;
    bool m_bInPress = false;
    bool m_bClosedInPress = false;
};
