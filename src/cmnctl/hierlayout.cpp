/*
 * Stacks headed items of a tree along the secondary axis of a scroller. The constructor makes one
 * label per item on the scroller's anchor; Relayout then walks the flat item list, with LayLevel
 * calling itself for deeper runs, and sets the scroll length from the final cursor. Each item's
 * callback places its controls and reports their length. The row functions at the end produce such
 * answers, with a negative length meaning that nothing is shown.
 */
#include "cmnctl/hierlayout.h"

#include <algorithm>

#include "cmnctl/ctlstyle.h"
#include "cmnctl/direction.h"
#include "runtime/assertfail.h"

namespace cmnctl {

namespace {

constexpr point ORIGIN = {0, 0};

bool AtOrigin(const point& pt)
{
    return pt.x == ORIGIN.x && pt.y == ORIGIN.y;
}

} // namespace

hierlayout::hierlayout(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId, const rect& r,
                       hiercallback pfnCallback, void* pContext, const hieritem* pItems, uint32_t uItemCount,
                       const headingstyle* pLevels, uint32_t uLevelCount)
    : scroller(pScreen, uDirection, pParent, uId, r, false), m_pfnCallback(pfnCallback), m_pContext(pContext),
      m_vItems(pItems, pItems ? pItems + uItemCount : pItems), m_uItemCount(pItems ? uItemCount : 0),
      m_pLevels(pLevels), m_uLevelCount(uLevelCount)
{
    // Without level styles the passed count is ignored too, since it must match the table taken
    // from the screen style.
    if (!m_pLevels) {
        const screenstyle& style = StyleOf(pScreen);
        m_pLevels = style.pHeadings;
        m_uLevelCount = style.uHeadingCnt;
    }
    // LevelStyle subtracts one from the count, which would wrap around at zero.
    ASSERT(m_uLevelCount);
    m_vpLabels.reserve(m_uItemCount);
    for (uint32_t u = 0; u < m_uItemCount; ++u) {
        const headingstyle& level = LevelStyle(m_vItems[u].uLevel);
        std::unique_ptr<txtlabel> pLabel(new txtlabel(pScreen, uDirection, GetAnchor()));
        pLabel->SetMarginAcross(level.iMarginAcross);
        pLabel->SetTextId(m_vItems[u].uTextId);
        pLabel->SetFont(level.pFont);
        m_vpLabels.push_back(std::move(pLabel));
    }
}

hierlayout::~hierlayout() = default;

const headingstyle& hierlayout::LevelStyle(uint32_t uLevel) const
{
    // Levels deeper than the table share its last style: with 3 styles, level 5 uses index 2.
    return m_pLevels[std::min(uLevel, m_uLevelCount - 1)];
}

void hierlayout::Relayout()
{
    const uint32_t uDir = GetDirection();
    const rect& rView = GetViewRect();
    const int32_t iAvail = (uDir & DIR_VERTICAL) ? rView.h : rView.w;
    point ptCursor = ORIGIN;
    uint32_t uIdx = 0;
    // LayLevel consumes at least one item per call, so this ends. A new run starts here when an
    // item lies above the level of the run before it.
    while (uIdx < m_uItemCount) {
        LayLevel(uIdx, ptCursor, iAvail);
    }
    SetLength(DistSecondary(ptCursor, uDir, ORIGIN));
}

// Lays out the run of items at the level of item uIdx; true when any of
// them takes room.
bool hierlayout::LayLevel(uint32_t& uIdx, point& ptCursor, int32_t iAvail)
{
    const uint32_t uDir = GetDirection();
    const uint32_t uLevel = m_vItems[uIdx].uLevel;
    bool bAny = false;
    while (uIdx < m_uItemCount && m_vItems[uIdx].uLevel == uLevel) {
        const headingstyle& s = LevelStyle(uLevel);
        const int32_t iWidth = iAvail - (s.iIndent + s.iEndInset);
        const uint32_t uItem = uIdx;
        txtlabel& label = *m_vpLabels[uItem];
        const bool bHeading = !label.GetText().IsEmpty();
        // A trial cursor: it replaces ptCursor only if the item or something below it takes room,
        // so the space of an unused heading is given back.
        point c = ptCursor;
        if (bHeading) {
            if (!AtOrigin(c)) {
                OffsetPoint(c, c, uDir, 0, s.iSpaceBefore);
            }
            label.SetDirection(uDir);
            point ptLabel;
            OffsetPoint(ptLabel, c, uDir, s.iIndent, 0);
            SetRectAtAnchor(uDir, &label, ptLabel, iWidth, s.iHeight, ANCHOR_TL);
            OffsetPoint(c, c, uDir, 0, s.iHeight + s.iAdjustAfter);
        }
        const int32_t iGap = AtOrigin(c) ? 0 : s.iItemGap;
        point ptItem;
        OffsetPoint(ptItem, c, uDir, s.iIndent, iGap);
        const int32_t iUsed =
            m_pfnCallback ? m_pfnCallback(m_pContext, uDir, m_vItems[uItem].uValue, ptItem.x, ptItem.y, iWidth) : -1;
        if (iUsed >= 0) {
            // With space before 4, height 20, adjustment 2, gap 3 and 50 used, a first item ends
            // at 22 + 3 + 50 = 75, as nothing precedes it. A second one ends at 75 + 4 + 22 + 3 +
            // 50 = 154.
            OffsetPoint(c, c, uDir, 0, iGap + iUsed);
        }
        ++uIdx;
        bool bDeeper = false;
        while (uIdx < m_uItemCount && m_vItems[uIdx].uLevel > uLevel) {
            // The call must stand left of the ||. Otherwise a first visible run would stop later
            // ones from being laid out, and uIdx would no longer advance.
            bDeeper = LayLevel(uIdx, c, iAvail) || bDeeper;
        }
        if (iUsed >= 0 || bDeeper) {
            ptCursor = c;
            label.SetVisible(bHeading);
            bAny = true;
        } else {
            label.SetVisible(false);
        }
    }
    return bAny;
}

int32_t RowLength(uint32_t uDirection, const control* pCtl, const point& pt)
{
    point ptFar;
    RectAnchorPoint(ptFar, uDirection, pCtl->GetRect(), ANCHOR_BL);
    // The far corner is still inside the control, hence the one: a row starting at 10 with its far
    // corner at 29 is 20 long.
    return DistSecondary(ptFar, uDirection, pt) + 1;
}

int32_t ShowInRow(uint32_t uDirection, control* pCtl, const point& pt)
{
    pCtl->SetVisible(true);
    PlaceControl(uDirection, pCtl, pt, ANCHOR_TL);
    return RowLength(uDirection, pCtl, pt);
}

int32_t ShowLabelInRow(uint32_t uDirection, txtlabel* pLabel, const point& pt, int32_t iAvail)
{
    // Measured across the whole row, so that it wraps there.
    SetRectAtAnchor(uDirection, pLabel, pt, iAvail, 0, ANCHOR_TL);
    rect rExtent;
    pLabel->GetExtent(&rExtent);
    rect r;
    PlaceRect(r, uDirection, pt, ANCHOR_TL, rExtent);
    pLabel->SetRect(r);
    return ShowInRow(uDirection, pLabel, pt);
}

int32_t HideInRow(control* pCtl, const point& ptPark)
{
    pCtl->SetVisible(false);
    pCtl->SetPos(ptPark.x, ptPark.y);
    return HIER_NO_ROW;
}

int32_t AnswerRow(uint32_t uDirection, control* pCtl, const point& pt, bool bShown)
{
    return bShown ? ShowInRow(uDirection, pCtl, pt) : HideInRow(pCtl);
}

} // namespace cmnctl
