// An image button with three looks made from its one image: normal with a
// soft drop shadow, flagged with a dark green glow around the outline, and
// dimmed at half opacity. Taps and holds go to a callback that by default
// sends the notice up the parent chain.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/gfxdc_vivante.h"
#include "winman/control.h"
#include "winman/simplecontrols.h"

class flagbtn;
// Default: notice uCode with (uId, 0) up the parent chain, the button as sender.
typedef void (*flagbtncallback)(flagbtn* pBtn, uint32_t uCode, uint32_t uId);

enum flagbtnstate : uint32_t {
    FLAGBTN_NORMAL = 0,
    FLAGBTN_FLAGGED = 1,
    FLAGBTN_DIMMED = 2,
    FLAGBTN_HIDDEN = 3,
};

enum flagbtnholdmode : uint32_t {
    FLAGBTN_TAP_AND_HOLD = 0,
    FLAGBTN_HOLD_ONLY = 1,
    FLAGBTN_HOLD_NOTICES = 2,
};

class flagbtn : public control
{
public:
    static constexpr int32_t FLAGBTN_MARGIN = 10; // image offset in the button
    static constexpr int32_t FLAGBTN_GLOW = 3;    // glow reach around the outline
    static constexpr uint32_t FLAGBTN_SHADOW_ALPHA = 62;
    static constexpr uint32_t FLAGBTN_DIM_ALPHA = 128;
    static constexpr int32_t FLAGBTN_GLOW_Z = -1;
    static constexpr int32_t FLAGBTN_SHADOW_Z = -2;
    static constexpr int32_t FLAGBTN_SPRITE_CNT = 2;

    flagbtn(control* pParent, uint32_t uHoldMode, uint32_t uId, flagbtncallback pfnCallback);
    ~flagbtn() override;

    void SetImage(uint32_t uSet, uint32_t uIdx);
    void SetCentre(int32_t x, int32_t y);
    void SetState(uint32_t uState);

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    uint32_t GetState() const { return m_uState; }
    uint32_t GetId() const { return m_uId; }
    bool IsHeld() const { return m_byHeld != 0; }
    const gfxdc& GetGlow() const { return m_glow; }
    const gfxdc& GetShadow() const { return m_shadow; }
    const controlsprite& GetSprite(int32_t i) const { return *m_vpSprites[i]; }

private:
    void Rebuild();
    void Place();
    void Call(uint32_t uCode) { m_pfnCallback(this, uCode, m_uId); }
    static void Notify(flagbtn* pBtn, uint32_t uCode, uint32_t uId);

    uint8_t m_byHeld;
    const gfxdc* m_pImage;
    gfxdc m_glow;
    gfxdc m_shadow;
    uint32_t m_uImgSet;
    uint32_t m_uImgIdx;
    std::unique_ptr<controlsprite> m_vpSprites[FLAGBTN_SPRITE_CNT];
    flagbtncallback m_pfnCallback;
    int32_t m_iCentreX;
    int32_t m_iCentreY;
    uint32_t m_uState;
    uint32_t m_uId;
    uint32_t m_uHoldMode;
};
