// A window onto content placed under its content anchor: the content
// scrolls along the secondary axis, a scroll bar at the end of the primary
// axis appears when the content is longer than the window, the window keeps
// inside the screen manager's work rectangle (docked keypads never cover
// it), and an edit field asking to be seen is scrolled into view.
#pragma once

#include <cstdint>

#include "cmnctl/scrollbar.h"
#include "winman/control.h"

namespace cmnctl {

class screenman;

// The origin of a scroller's content; draws nothing.
class scrolleranchor : public control
{
public:
    explicit scrolleranchor(control* pParent) : control(pParent, false) {}
};

constexpr uint32_t SCROLLER_BAR_ID = 1;
constexpr float SCROLLER_OVERLAP = 0.1f;
constexpr uint32_t SCROLLER_LINE_STEP = 50;

class scroller : public controlstack
{
public:
    scroller(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId, const rect& r,
             bool bHierarchicalViewport);
    ~scroller() override;

    void SetRect(const rect& r) override;
    void SetPos(int32_t x, int32_t y) override;
    void SetDirection(uint32_t uDirection);
    void SetShowBar(bool bShow);
    void SetLength(int32_t iLength);
    void SetScrollPos(int32_t iPos);
    int32_t GetScrollPos() const { return m_iPos; }
    int32_t GetLength() const { return m_iLength; }
    // The visible content area in the scroller's coordinates.
    const rect& GetViewRect() const { return m_rView; }
    // Scrolls the least amount that shows the control (under the anchor).
    void EnsureVisible(control* pCtl);
    void PlaceContent();

    // Parent of the content's controls.
    control* GetAnchor() { return &m_anchor; }
    controlstack& GetViewport() { return m_viewport; }
    scrollbar& GetBar() { return m_bar; }
    uint32_t GetDirection() const { return m_uDirection; }
    screenman* GetScreenMan() const { return m_pScreen; }

    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

private:
    void Layout(bool bNotify);
    // A position the scroller chose itself goes to the bar without being
    // taken back from it.
    void GiveBarPos();
    void Notify(uint32_t uCode, uint32_t uA, uint32_t uB);

    controlstack m_viewport;
    scrolleranchor m_anchor;
    scrollbar m_bar;
    screenman* m_pScreen;
    uint32_t m_uDirection;
    uint32_t m_uId;
    uint8_t m_byShowBar;
    uint8_t m_byEcho;
    int32_t m_iLength;
    int32_t m_iPos;
    rect m_rView;
};

} // namespace cmnctl
