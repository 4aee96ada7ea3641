// A rotary selector: the circle is cut into divisions by their end angles;
// turning the finger selects the division under it, a tap on the centre
// steps to the next selectable one, and a finished touch that changed the
// division is reported with the division before and after.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/scaleimg.h"
#include "winman/control.h"

struct knobdiv {
    uint32_t uId;
    uint32_t uImgSet;
    uint32_t uImgIdx;
    float fEndAngle; // radians, [0, 2 pi)
    uint8_t byEnabled;
    uint8_t byLocked;
    uint8_t byHasImage;
};

class knob : public control
{
public:
    static constexpr uint32_t KNOB_PREV_FACTOR = 65536;
    static constexpr uint32_t KNOB_DEFAULT_OUTER = 100;

    knob(control* pParent, uint32_t uId, uint32_t uDivCnt);
    ~knob() override;

    void SetDivisionImage(uint32_t uDivision, uint32_t uSet, uint32_t uIdx);
    void SetDivision(uint32_t uDivision, bool bLocked, float fEndAngle);
    void SetCurrent(uint32_t uDivision);
    void SetScale(float fScale);
    void SetRadii(uint32_t uInner, uint32_t uOuter);
    void SetRect(const rect& r) override;
    // Centres the knob on (x, y).
    void SetPos(int32_t x, int32_t y) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;

    uint32_t GetCurrent() const { return m_uCurrent; }
    // The division records in their order (sorted by end angle).
    const knobdiv& GetDivRecord(uint32_t uPos) const { return m_avpDivs[uPos]; }
    const scaleimg& Image() const { return m_image; }

private:
    knobdiv* Find(uint32_t uDivision) const;
    // Id of the first enabled division whose end angle exceeds fAngle;
    // m_uDivCnt when none does.
    uint32_t DivisionAt(float fAngle) const;
    uint32_t NextSelectable(uint32_t uFrom) const;
    void Select(uint32_t uDivision);
    bool IsLocked(uint32_t uDivision) const;
    void ShowImage();

    scaleimg m_image;
    std::unique_ptr<knobdiv[]> m_avpDivs;
    float m_fScale;
    uint32_t m_uInner;
    uint32_t m_uOuter;
    uint32_t m_uDivCnt;
    uint32_t m_uCurrent;
    uint32_t m_uId;
    uint32_t m_uDivAtPress;
    uint8_t m_byPressCentre;
    int32_t m_iCentreX;
    int32_t m_iCentreY;
};
