// An image area selector: one picture a selectable area, shown one at a
// time; hit images (same size as drawn, centred) tell which area a finger
// is on, and a finished touch that changed the area is reported with the
// area before and after.
#pragma once

#include <cstdint>
#include <memory>

#include "winman/control.h"

struct areainfo {
    uint32_t uPicSet;
    uint32_t uPicIdx;
    uint32_t uHitSet;
    uint32_t uHitIdx;
};

class areactl : public control
{
public:
    // A hit image's pixel at least this (alpha 0xE0 and above) is a hit.
    static constexpr uint32_t AREA_HIT_MIN = 0xE0000000u;
    // Second word of the change notice: current + AREA_PREV_FACTOR x previous.
    static constexpr uint32_t AREA_PREV_FACTOR = 65536;

    areactl(control* pParent, uint32_t uId, uint32_t uAreaCnt);
    ~areactl() override;

    void SetArea(uint32_t uArea, uint32_t uPicSet, uint32_t uPicIdx, uint32_t uHitSet, uint32_t uHitIdx);
    void SetCurrent(uint32_t uArea);
    void SetScale(float fScale);
    // Places the control's centre.
    void SetPos(int32_t x, int32_t y) override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;

    uint32_t GetCurrent() const { return m_uCurrent; }
    float GetScale() const { return m_fScale; }

private:
    void Resize();
    // The area under the screen point, m_uAreaCnt when none.
    uint32_t HitArea(const gestureevent& ev) const;
    int32_t Scaled(int32_t iSize) const;

    std::unique_ptr<areainfo[]> m_aAreas;
    float m_fScale;
    uint32_t m_uAreaCnt;
    uint32_t m_uCurrent;
    uint32_t m_uId;
    uint32_t m_uAreaAtPress;
    int32_t m_iCentreX;
    int32_t m_iCentreY;
};
