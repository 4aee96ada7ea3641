// The standard button of the common controls: a rectangle in a state
// colour showing a text or a tinted icon; taps become clicks, or, in hold
// mode, the start and end of a press held on it.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/txtctl.h"

namespace cmnctl {

class screenman;

enum menubtnstate : uint32_t {
    MENUBTN_NORMAL = 0,
    MENUBTN_SELECTED = 1,
    MENUBTN_DISABLED = 2,
    MENUBTN_HIDDEN = 3,
};

// Where the icon sits and the text is justified along the primary axis.
enum menubtnplace : uint32_t {
    MENUBTN_PLACE_START = 0,
    MENUBTN_PLACE_CENTRE = 1,
    MENUBTN_PLACE_END = 2,
};

class menubtn : public txtctl
{
public:
    menubtn(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId);
    ~menubtn() override;

    void SetState(uint32_t uState);
    void SetTint(uint8_t byTint);
    void SetAlign(uint32_t uDirection);
    void SetAlignFromDirection(uint32_t uRotation);
    void SetIconMode(uint32_t uPlacement);
    // true: hold mode.
    void SetFlag(bool bHold);
    // A surface owned elsewhere, shown tinted; null shows the placeholder.
    void SetIconSurface(gfxdc* pSurface);
    // Category flag and index in the image library; category 0 removes the icon.
    void SetIcon(const uint32_t auImage[2]);
    void RefreshIcon();

    uint32_t GetState() const { return m_uState; }
    uint32_t GetId() const { return m_uId; }
    argb GetTextColour() const { return m_cText; }
    argb GetBackColour() const { return m_cBack; }
    // The tinted copy of the icon; null without one.
    const gfxdc* GetIcon() const { return m_pIcon.get(); }

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

private:
    void UpdateColours();
    void TakeIcon(const gfxdc& source);
    void TintIcon();
    void Notify(uint32_t uCode);
    bool PointOnButton(const gestureevent& ev) const;

    std::unique_ptr<gfxdc> m_pIcon;
    uint32_t m_auImage[2];
    gfxdc* m_pExtIcon;
    uint32_t m_uState;
    uint32_t m_uDirection;
    uint32_t m_uPlacement;
    int32_t m_iInset;
    uint32_t m_uId;
    uint8_t m_byHold;
    uint8_t m_byTint;
    argb m_cText;
    argb m_cBack;
};

} // namespace cmnctl
