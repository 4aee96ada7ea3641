// A scroll bar: a decrement and an increment arrow button, a grey track and
// a thumb that is dragged or paged by tapping the track. Positions run from
// 0 to total - visible.
#pragma once

#include <cstdint>

#include "cmnctl/direction.h"
#include "cmnctl/menubtn.h"
#include "winman/control.h"

namespace cmnctl {

class screenman;

// Ids of the arrow buttons.
constexpr uint32_t SCROLLBAR_DEC_ID = 1;
constexpr uint32_t SCROLLBAR_INC_ID = 2;

// Paging keeps at most this share of a page in view.
constexpr float SCROLLBAR_OVERLAP_MAX = 0.9f;

class scrollbar : public control
{
public:
    scrollbar(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId);
    ~scrollbar() override;

    void SetRange(uint32_t uTotal, uint32_t uVisible, bool bFixedThumb = false);
    // The bar's scroll position; control::SetPos still moves the bar.
    using control::SetPos;
    void SetPos(uint32_t uPos);
    uint32_t GetPos() const { return m_uPos; }
    void SetDirection(uint32_t uDirection);
    void SetOverlap(float fOverlap);
    void SetLineStep(uint32_t uStep);
    // Places the bar along the line from a to b, its thickness on the
    // direction's side of it, or on the other side.
    void SetLine(const point& a, const point& b, bool bOtherSide);

    void SetRect(const rect& r) override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    bool HasThumb() const { return m_byNoThumb == 0; }
    bool IsReversed() const { return m_byReversed != 0; }
    uint32_t GetThumbLength() const { return m_uThumbLen; }
    float GetScale() const { return m_fScale; }
    float GetOverlap() const { return m_fOverlap; }
    uint32_t GetPageStep() const { return m_uPage; }
    // Pixels of the track between the thumb's start and the track's start,
    // in the bar's reading order.
    int32_t GetThumbStart() const;
    int32_t GetTrackLength() const { return m_iTrack; }
    menubtn& DecButton() { return m_dec; }
    menubtn& IncButton() { return m_inc; }

private:
    uint32_t MaxPos() const { return m_uTotal - m_uVisible; }
    bool IsVertical() const { return GetRect().h > GetRect().w; }
    int32_t Cell() const;
    void ComputePageStep();
    void ComputeThumb();
    void UpdateArrows();
    void Notify(uint32_t uCode, uint32_t uB);
    // A new position from paging or an arrow: notice, arrows, repaint.
    void MoveTo(uint32_t uPos);
    int32_t TrackCoordinate(const gestureevent& ev) const;
    void TapTrack(int32_t iT);
    void SetArrow(menubtn& btn, uint32_t uImage);

    screenman* m_pScreen;
    uint32_t m_uDirection;
    uint32_t m_uId;
    menubtn m_dec;
    menubtn m_inc;
    uint8_t m_byNoThumb;
    uint8_t m_byFixed;
    uint8_t m_byReversed;
    uint8_t m_byDragging;
    uint8_t m_byNothing;
    uint32_t m_uTotal;
    uint32_t m_uVisible;
    uint32_t m_uPage;
    uint32_t m_uLine;
    uint32_t m_uPos;
    float m_fScale;
    uint32_t m_uThumbLen;
    float m_fOverlap;
    int32_t m_iTrack;
};

} // namespace cmnctl
