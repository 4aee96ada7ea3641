/*
 * Keeps one offset, m_iPos, and shows it twice: as the bar's position and as a negative shift of
 * the anchor that carries the content. Layout sizes the viewport, shows or hides the bar and
 * clamps the offset after a change of rectangle, direction, length or work area. User scrolling
 * comes back from the bar through OnMessage, while offsets set by code go out through GiveBarPos.
 * The parent hears of new positions and of a changed view area through bubbling notices.
 */
#include "cmnctl/scroller.h"

#include <algorithm>

#include "cmnctl/ctlstyle.h"
#include "cmnctl/direction.h"

namespace cmnctl {

// The anchor hangs under the viewport and the bar directly under the scroller, so scrolling moves
// the content and not the bar.
scroller::scroller(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId, const rect& r,
                   bool bHierarchicalViewport)
    : controlstack(pParent, false, r), m_viewport(this, bHierarchicalViewport, rect{0, 0, r.w, r.h}),
      m_anchor(&m_viewport), m_bar(pScreen, uDirection, this, SCROLLER_BAR_ID), m_pScreen(pScreen),
      m_uDirection(uDirection), m_uId(uId), m_byShowBar(1), m_byEcho(0), m_iLength(0), m_iPos(0),
      m_rView(rect{0, 0, 0, 0})
{
    m_bar.SetVisible(false);
    m_bar.SetOverlap(SCROLLER_OVERLAP);
    m_bar.SetLineStep(SCROLLER_LINE_STEP);
    SetRectInParent(uDirection, &m_anchor, 0, 0, 1, 1, ANCHOR_TL);
    Layout(false);
}

scroller::~scroller() = default;

void scroller::Notify(uint32_t uCode, uint32_t uA, uint32_t uB)
{
    control::Broadcast(GetParent(), BCAST_BUBBLE, this, uCode, uA, uB);
}

// The bar answers SetPos at once with CTLN_SCROLL_POS. The flag makes OnMessage keep m_iPos then,
// though it still places the content and sends CTLN_SCROLLED.
void scroller::GiveBarPos()
{
    m_byEcho = 1;
    m_bar.SetPos(static_cast<uint32_t>(m_iPos));
    m_byEcho = 0;
}

void scroller::Layout(bool bNotify)
{
    const rect rLocal = {0, 0, GetRect().w, GetRect().h};
    rect r = rLocal;
    // The flag decides whether the window is cut to the work rectangle; whether the bar shows
    // depends on the length.
    if (m_byShowBar) {
        rect rScreen;
        control::LocalToScreenRect(&rScreen, this, &rLocal);
        const rect rWork = m_pScreen ? m_pScreen->GetWorkRect()
                                     : rect{0, 0, g_AppScreenStyle.iScreenWidth, g_AppScreenStyle.iScreenHeight};
        if (!IntersectRect(rScreen, rWork)) {
            rScreen.w = 0;
            rScreen.h = 0;
        }
        control::ScreenToLocalRect(&r, this, &rScreen);
    }
    const screenstyle& style = StyleOf(m_pScreen);
    const bool bVertical = (m_uDirection & DIR_VERTICAL) != 0;
    const int32_t iCell = bVertical ? style.iCellHeight : style.iCellWidth;
    rect v;
    // Room for the bar is taken off v even while the bar is hidden: 51 with a cell of 50 and
    // spacing 1.
    GrowPrimary(v, m_uDirection, r, POS_END, -(iCell + style.iSpacing));
    // The bar takes nothing from the scrolling axis, so this extent holds with or without it.
    const int32_t iVisible = std::max(bVertical ? r.w : r.h, 0);
    m_bar.SetRange(static_cast<uint32_t>(m_iLength), static_cast<uint32_t>(iVisible), false);

    if (m_iLength > iVisible) {
        m_viewport.SetRect(v);
        point a, b;
        RectAnchorPoint(a, m_uDirection, r, ANCHOR_TR);
        RectAnchorPoint(b, m_uDirection, r, ANCHOR_BR);
        // The bar's thickness lies inside r.
        m_bar.SetLine(a, b, true);
        m_bar.SetVisible(true);
        // Shorter content or a larger window can leave the offset past the end: length 1000 with
        // 700 visible allows 300, so 450 becomes 300.
        if (m_iPos > m_iLength - iVisible) {
            m_iPos = std::max(m_iLength - iVisible, 0);
            GiveBarPos();
        }
    } else {
        m_viewport.SetRect(r);
        if (m_iPos != 0) {
            m_iPos = 0;
            GiveBarPos();
        }
        m_bar.SetVisible(false);
    }
    PlaceContent();
    if (!RectsEqual(v, m_rView)) {
        // Stored before the notice, so a listener that answers with SetLength finds v unchanged
        // and causes no second notice.
        m_rView = v;
        if (bNotify) {
            Notify(CTLN_VIEW_CHANGED, m_uId, 0);
        }
    }
}

void scroller::SetRect(const rect& r)
{
    control::SetRect(r);
    Layout(true);
}

void scroller::SetPos(int32_t x, int32_t y)
{
    control::SetPos(x, y);
    // The cut to the work rectangle depends on where the window stands, so only then does a move
    // need a new layout.
    if (m_byShowBar) {
        Layout(true);
    }
}

void scroller::SetDirection(uint32_t uDirection)
{
    if (uDirection == m_uDirection) {
        return;
    }
    m_uDirection = uDirection;
    // Set before Layout, as the bar's SetLine picks its side from this direction.
    m_bar.SetDirection(uDirection);
    Layout(true);
}

void scroller::SetShowBar(bool bShow)
{
    const uint8_t byShow = bShow ? 1 : 0;
    if (byShow == m_byShowBar) {
        return;
    }
    m_byShowBar = byShow;
    m_bar.SetDirection(m_uDirection);
    Layout(true);
}

void scroller::SetLength(int32_t iLength)
{
    m_iLength = std::max(iLength, 0);
    Layout(true);
}

void scroller::SetScrollPos(int32_t iPos)
{
    if (iPos == m_iPos) {
        return;
    }
    m_iPos = std::max(iPos, 0);
    GiveBarPos();
    // The bar ignores positions while there is nothing to scroll.
    PlaceContent();
}

void scroller::PlaceContent()
{
    PlaceInParent(m_uDirection, &m_anchor, 0, -m_iPos, ANCHOR_TL);
}

void scroller::EnsureVisible(control* pCtl)
{
    if (!pCtl || pCtl->GetRect().w < 0 || pCtl->GetRect().h < 0) {
        return;
    }
    rect rContent = pCtl->GetRect();
    const control* pAbove = pCtl->GetParent();
    // Adding up the parents' offsets as far as the anchor gives content coordinates, which do not
    // depend on the scroll position.
    while (pAbove && pAbove != &m_anchor) {
        rContent.x += pAbove->GetRect().x;
        rContent.y += pAbove->GetRect().y;
        pAbove = pAbove->GetParent();
    }
    if (!pAbove) {
        return; // not content of this scroller
    }
    const point ptOrigin = {0, 0};
    point p0, p1;
    RectAnchorPoint(p0, m_uDirection, rContent, ANCHOR_TL);
    RectAnchorPoint(p1, m_uDirection, rContent, ANCHOR_BL);
    const int32_t iS0 = DistSecondary(p0, m_uDirection, ptOrigin);
    const int32_t iS1 = DistSecondary(p1, m_uDirection, ptOrigin);
    const rect& rPort = m_viewport.GetRect();
    const int32_t iView = (m_uDirection & DIR_VERTICAL) ? rPort.w : rPort.h;
    int32_t iPos = m_iPos;
    // A control before the window is scrolled to its start, one past the end just far enough: a
    // last pixel of 729 in a view of 700 gives 729 + 1 - 700 = 30.
    if (iS0 < m_iPos) {
        iPos = std::max(iS0, 0);
    } else if (!(iS1 < iView + m_iPos) && m_iPos != iS1 + 1 - iView) {
        iPos = std::max(iS1 + 1 - iView, 0);
    }
    if (iPos != m_iPos) {
        m_iPos = iPos;
        GiveBarPos();
        PlaceContent();
    }
}

uint32_t scroller::OnMessage(control* pSender, uint32_t uCode, uint32_t /*uA*/, uint32_t /*uB*/)
{
    if (pSender == &m_bar) {
        switch (uCode) {
        case CTLN_SCROLL_DRAG:
            // The content follows the thumb, but CTLN_SCROLLED waits for the release.
            m_iPos = static_cast<int32_t>(m_bar.GetPos());
            PlaceContent();
            return 1;
        case CTLN_SCROLL_POS:
            if (!m_byEcho) {
                m_iPos = static_cast<int32_t>(m_bar.GetPos());
            }
            PlaceContent();
            Notify(CTLN_SCROLLED, m_uId, static_cast<uint32_t>(m_iPos));
            return 1;
        case CTLN_SCROLL_RELEASE: Notify(CTLN_SCROLLED, m_uId, static_cast<uint32_t>(m_iPos)); return 1;
        default: return 0;
        }
    }
    if (uCode == CTLN_WORK_RECT) {
        Layout(true);
        return 1;
    }
    // Passed on with this scroller as the sender, so an outer scroller can bring the inner one
    // into view.
    if (uCode == CTLN_SHOW_ME && pSender != this) {
        EnsureVisible(pSender);
        Notify(CTLN_SHOW_ME, 0, 0);
        return 1;
    }
    return 0;
}

} // namespace cmnctl
