// A group of menu buttons of which exactly one is selected. The group
// either sizes itself to its buttons in one row or column, or keeps the
// rectangle it is given and arranges the buttons in a grid, paging through
// them with two arrow buttons when they do not fit; either kind can keep the
// arrows and their room while every option fits. The drop-down shows only
// the selected option; a tap opens the whole group as a pop-up over the
// screen with the selected option exactly over the drop button.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cmnctl/menubtn.h"
#include "runtime/wstr.h"

namespace cmnctl {

class screenman;

// The viewport's content: moving it moves every option button.
class radioscrolleranchor : public control
{
public:
    explicit radioscrolleranchor(control* pParent) : control(pParent, false) {}
};

enum radiolayout : uint32_t {
    RADIO_ROW = 0,
    RADIO_COLUMN = 1,
};

constexpr uint32_t RADIO_ARROW_PREV = 0;
constexpr uint32_t RADIO_ARROW_NEXT = 1;
constexpr uint32_t RADIO_ARROW_CNT = 2;
// Option i's button carries id i + RADIO_OPTION_ID_BASE.
constexpr uint32_t RADIO_OPTION_ID_BASE = 2;
constexpr int32_t RADIO_BUTTON_CELLS = 3;

class radio : public control
{
public:
    radio(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId);
    ~radio() override;

    void SetOptionCount(uint32_t uOpts);
    uint32_t GetOptionCount() const { return uint32_t(m_avpButtons.size()); }
    void SetButtonTextId(uint32_t uIdx, uint32_t uTextId);
    void SetButtonText(uint32_t uIdx, const wstr& sText);
    const wstr& GetButtonText(uint32_t uIdx) const;
    void Select(uint32_t uIdx);
    uint32_t GetSelected() const { return m_uSelected; }

    void SetLayoutMode(uint32_t uMode);
    void SetPaged(bool bPaged);
    // The pages' name for a group that is not paged: it sizes itself to its
    // options (SetPaged false).
    void SetAutoSize(bool bAutoSize) { SetPaged(!bAutoSize); }
    void SetFramed(bool bFramed);
    // The paging arrows shown, and their room taken, even when every option
    // fits: a group that sizes itself grows by them, a paged group keeps
    // them while it has a single page.
    void SetShowArrows(bool bShow);
    void SetAnchor(uint32_t uAnchor);
    void SetCrossFill(bool bCrossFill);
    void SetFullLength(bool bFullLength);
    void SetButtonSize(int32_t iWidth, int32_t iHeight);
    void ClearButtonSize();
    // Along the primary and the secondary axis.
    void GetButtonSize(int32_t& iPrimary, int32_t& iSecondary) const;
    void SetDirection(uint32_t uDirection);

    void ShowPage(uint32_t uPage);
    void ShowIndex(uint32_t uIdx);
    // At least this long along the primary and secondary axes, keeping the anchor point.
    void GrowTo(int32_t iPrimary, int32_t iSecondary);
    // The size the group takes sizing itself, at (0, 0): one line of every
    // option with the frame, and the arrows' room when they are shown.
    void GetExtent(rect* prOut) const;

    void SetRect(const rect& r) override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    uint32_t GetId() const { return m_uId; }
    uint32_t GetDirection() const { return m_uDirection; }
    uint32_t GetCurrentPage() const { return m_uPage; }
    uint32_t GetLastPage() const { return m_uLastPage; }
    uint32_t GetButtonsPerLine() const { return m_uPerLine; }
    uint32_t GetLines() const { return m_uLines; }
    bool IsPaged() const { return m_byPaged != 0; }
    bool ShowsArrows() const { return m_byShowArrows != 0; }
    menubtn* GetArrow(uint32_t uArrow) const { return m_apArrows[uArrow].get(); }
    menubtn* GetOption(uint32_t uIdx) const { return m_avpButtons[uIdx].get(); }
    controlstack* GetViewport() const { return m_pViewport.get(); }
    radioscrolleranchor* GetContentAnchor() const { return m_pAnchor.get(); }

private:
    // Lengths along the line axis (where one line's buttons follow each
    // other) and across it.
    struct linelen {
        int32_t iLine;
        int32_t iCross;
    };
    bool LineIsPrimary() const { return m_uLayout != RADIO_COLUMN; }
    linelen ToLine(int32_t iPrimary, int32_t iSecondary) const;
    void FromLine(const linelen& l, int32_t& iPrimary, int32_t& iSecondary) const;
    linelen GroupLen() const;
    linelen ButtonLen() const;
    int32_t ArrowThickness() const;
    // Arrow slots along the line axis of a group iCross long across it.
    int32_t ArrowSlots(int32_t iCross) const;
    // A group that sizes itself: one line of every option, the frame, and
    // the arrows' room when they are always shown.
    linelen OwnSize() const;
    // Settings that only the arrows' layout reads take effect at once.
    bool HasArrowLayout() const { return m_byPaged != 0 || m_byShowArrows != 0; }
    // Places a control at line-frame offsets from its parent's start corner.
    void PlaceInLineFrame(control* pCtl, const linelen& off, const linelen& len) const;
    uint32_t LineFrameDirection() const;

    void Layout();
    void ResizeToOwnSize();
    void LayoutSelfSized();
    void LayoutSelfSizedWithArrows();
    void LayoutPaged();
    void PlaceOption(uint32_t uIdx);
    void SetArrowsShown(bool bShown);
    void MoveContent(const linelen& back);

    screenman* m_pScreen;
    uint32_t m_uDirection;
    uint32_t m_uId;
    std::unique_ptr<controlstack> m_pViewport;
    std::unique_ptr<radioscrolleranchor> m_pAnchor;
    rect m_rViewport;
    uint32_t m_uPage;
    uint32_t m_uLastPage;
    int32_t m_iLastOffset;
    uint32_t m_uPerLine;
    uint32_t m_uLines;
    std::unique_ptr<menubtn> m_apArrows[RADIO_ARROW_CNT];
    std::vector<std::unique_ptr<menubtn>> m_avpButtons;
    uint8_t m_byFramed;
    uint8_t m_byPaged;
    uint8_t m_byFullLength;
    uint8_t m_byCrossFill;
    uint8_t m_byShowArrows;
    uint32_t m_uAnchor;
    uint8_t m_byCustomSize;
    int32_t m_iButtonW;
    int32_t m_iButtonH;
    uint32_t m_uLayout;
    uint32_t m_uSelected;
    // Placement of each option in the line frame.
    std::vector<linelen> m_vPlace;
};

} // namespace cmnctl
