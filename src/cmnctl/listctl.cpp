/*
 * Shows rows and columns whose contents come from a callback, with an optional fixed header and
 * two scroll bars. Positions are worked out along a primary axis (columns) and a secondary axis
 * (rows), and FrameRect turns them into control coordinates, so one set of sums serves all
 * directions. Setters that change sizes end in Layout, which decides on the bars and their ranges;
 * Draw and HandleGesture then read the bar positions to find the rows. A tap selects a row and
 * reports it to the parents.
 */
#include "cmnctl/listctl.h"

#include <algorithm>

#include "cmnctl/ctlstyle.h"
#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "cmnctl/txtctl.h"
#include "gfx/bmpfont.h"
#include "gfx/gfxdc_vivante.h"
#include "winman/gestureman.h"

namespace cmnctl {

// Sizes in the list's direction frame.
struct listctl::metrics {
    int32_t s;  // spacing
    int32_t Cp; // cell length along the primary axis
    int32_t Cs; // cell length along the secondary axis
    int32_t P;  // the list's own lengths
    int32_t S;
};

namespace {

void FillLocal(gfxdc* pDC, const rect& r, argb c)
{
    // Lets Draw pass strips without checking them, since FrameRect turns negative lengths into
    // zero.
    if (r.w <= 0 || r.h <= 0) {
        return;
    }
    pDC->SetFillColor(c, BLENDMODE_COPY);
    rect rFill = r;
    pDC->FillRect(rFill);
}

// Clips to the saved region cut to a rectangle in the control's coordinates.
void ClipTo(gfxdc* pDC, const rectrgn& saved, const rect& rLocal)
{
    // Each call starts from a copy of the saved region, so successive clips replace each other
    // instead of shrinking further. The DC origin is added because the region is not in the
    // control's coordinates.
    rectrgn rgn = saved;
    rgn.IntersectRect({rLocal.x + pDC->GetOriginX(), rLocal.y + pDC->GetOriginY(), rLocal.w, rLocal.h});
    pDC->SetClipRegion(rgn);
}

// The text origin of a box for a rotation: reading start, top of the lines.
point TextOrigin(const rect& r, uint32_t uRot)
{
    switch (uRot) {
    case BMPFONT_ROT_CW: return {r.x + r.w - 1, r.y};
    case BMPFONT_ROT_180: return {r.x + r.w - 1, r.y + r.h - 1};
    case BMPFONT_ROT_CCW: return {r.x, r.y + r.h - 1};
    default: return {r.x, r.y};
    }
}

} // namespace

listctl::listctl(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId)
    : control(pParent, true), m_pScreen(pScreen), m_uDirection(uDirection), m_uId(uId),
      m_rowBar(pScreen, uDirection, this, LISTCTL_ROWBAR_ID), m_colBar(pScreen, uDirection, this, LISTCTL_COLBAR_ID),
      m_pfnCell(nullptr), m_pContext(nullptr), m_uColCnt(0), m_uRowCnt(0), m_iSelected(-1), m_uRowHeight(0),
      m_uHeaderHeight(0), m_byHeader(0), m_byRowBarOutside(0), m_byRowBarAlways(0), m_byLastStretches(1)
{
    const metrics m = Measure();
    // The heights must be set before Layout, which derives the content length from them.
    m_uRowHeight = uint32_t(m.Cs);
    m_uHeaderHeight = uint32_t(m.Cs);
    Layout();
}

listctl::~listctl() = default;

listctl::metrics listctl::Measure() const
{
    const screenstyle& st = StyleOf(m_pScreen);
    const bool bVertical = (m_uDirection & DIR_VERTICAL) != 0;
    const rect& r = GetRect();
    metrics m;
    m.s = st.iSpacing;
    // Cell and list lengths swap together: a cell 20 wide and 16 high gives Cp = 16 and Cs = 20 in
    // a vertical direction.
    m.Cp = bVertical ? st.iCellHeight : st.iCellWidth;
    m.Cs = bVertical ? st.iCellWidth : st.iCellHeight;
    m.P = bVertical ? r.h : r.w;
    m.S = bVertical ? r.w : r.h;
    return m;
}

int32_t listctl::Pitch() const
{
    // The distance from one row's start to the next, including the spacing below the row.
    return int32_t(m_uRowHeight) + StyleOf(m_pScreen).iSpacing;
}

const bmpfont* listctl::DefaultFont() const
{
    return StyleOf(m_pScreen).aText[TEXTSTYLE_DEFAULT].pFont;
}

// Takes offsets from the list's start corner and lengths along the two axes. Negative offsets are
// kept, as for content scrolled partly out; negative lengths become zero.
rect listctl::FrameRect(int32_t iP, int32_t iS, int32_t iPLen, int32_t iSLen) const
{
    const rect rLocal = {0, 0, GetRect().w, GetRect().h};
    point ptStart, pt;
    RectAnchorPoint(ptStart, m_uDirection, rLocal, ANCHOR_TL);
    OffsetPoint(pt, ptStart, m_uDirection, iP, iS);
    rect rOut;
    PlaceSize(rOut, m_uDirection, pt, ANCHOR_TL, std::max(iPLen, 0), std::max(iSLen, 0));
    return rOut;
}

void listctl::Layout()
{
    const metrics m = Measure();
    const int64_t llH = int64_t(HeaderShown()) + int64_t(m_uRowCnt) * Pitch();
    int64_t llW = 0;
    for (const listcolumn& c : m_vColumns) {
        llW += m.s + (c.iWidth < 0 ? m.Cp : c.iWidth);
    }
    // Every column and row is counted with one spacing, one more than lies between them, so the
    // available lengths get one extra as well. Two columns of 50 with spacing 2 make 104 and fit a
    // list of 102, since 102 + 2 = 104.
    int64_t llAp = int64_t(m.P) + m.s;
    int64_t llAs = int64_t(m.S) + m.s;
    const bool bOutside = m_byRowBarOutside != 0;
    const int64_t llReserve = (m_byRowBarAlways && !bOutside) ? m.s + m.Cp : 0;
    // Either bar takes room that may force the other. In the example above, an inside row bar with
    // Cp = 20 leaves too little for the columns, as 104 < 2 + 20 + 104, so the column bar appears
    // too. One pass is enough, because the row bar can only add a column bar when it is itself
    // already counted.
    const bool bColOverflow = llAp < llReserve + llW;
    const bool bRowBar = m_byRowBarAlways || llH + (bColOverflow ? m.s + m.Cs : 0) > llAs;
    const bool bColBar = bColOverflow || (bRowBar && !bOutside && llAp < m.s + m.Cp + llW);
    if (bColBar) {
        // Held at zero, as the result is cast to unsigned for the bar's range.
        llAs = std::max<int64_t>(llAs - (m.s + m.Cs), 0);
    }
    if (bRowBar && !bOutside) {
        llAp = std::max<int64_t>(llAp - (m.s + m.Cp), 0);
    }
    m_colBar.SetRange(uint32_t(llW), uint32_t(llAp));
    m_colBar.SetLineStep(uint32_t(m.Cs));
    m_rowBar.SetRange(uint32_t(llH), uint32_t(llAs));
    m_rowBar.SetLineStep(uint32_t(m.Cp));

    const rect rLocal = {0, 0, GetRect().w, GetRect().h};
    if (bColBar) {
        point a, b;
        RectAnchorPoint(a, m_uDirection, rLocal, ANCHOR_BL);
        RectAnchorPoint(b, m_uDirection, rLocal, ANCHOR_BR);
        if (bRowBar) {
            // Shortened so that the column bar ends where the row bar begins, or one spacing early
            // when the row bar stands outside.
            OffsetPoint(b, b, m_uDirection, -(bOutside ? m.s : m.Cp), 0);
        }
        m_colBar.SetLine(a, b, true);
    }
    m_colBar.SetVisible(bColBar);
    if (bRowBar) {
        point a, b;
        RectAnchorPoint(a, m_uDirection, rLocal, ANCHOR_TR);
        RectAnchorPoint(b, m_uDirection, rLocal, ANCHOR_BR);
        if (bOutside) {
            // One pixel beyond the primary end, the thickness outward.
            OffsetPoint(a, a, m_uDirection, 1, 0);
            OffsetPoint(b, b, m_uDirection, 1, 0);
            m_rowBar.SetLine(a, b, false);
        } else {
            if (bColBar) {
                // Keeps an inside row bar out of the corner cell next to the column bar.
                OffsetPoint(b, b, m_uDirection, 0, -m.Cs);
            }
            m_rowBar.SetLine(a, b, true);
        }
    }
    m_rowBar.SetVisible(bRowBar);
    // Done last, because ScrollToRow reads the row bar's position and whether the column bar is
    // visible.
    if (m_iSelected >= 0) {
        ScrollToRow(m_iSelected);
    }
    Invalidate();
}

void listctl::SetCellCallback(listcellfunc pfnCell, void* pContext)
{
    m_pfnCell = pfnCell;
    m_pContext = pContext;
    Invalidate();
}

void listctl::SetCount(uint32_t uRows)
{
    if (uRows == m_uRowCnt) {
        return;
    }
    m_uRowCnt = uRows;
    Layout();
}

void listctl::SetDirection(uint32_t uDirection)
{
    if (uDirection == m_uDirection) {
        return;
    }
    m_uDirection = uDirection;
    // The bars take the new direction before Layout gives them lines computed in it.
    m_rowBar.SetDirection(uDirection);
    m_colBar.SetDirection(uDirection);
    Layout();
}

void listctl::SetHeader(bool bShow)
{
    if (uint8_t(bShow) == m_byHeader) {
        return;
    }
    m_byHeader = bShow ? 1 : 0;
    Layout();
}

void listctl::SetOutsideRowBar(bool bOutside)
{
    if (uint8_t(bOutside) == m_byRowBarOutside) {
        return;
    }
    m_byRowBarOutside = bOutside ? 1 : 0;
    Layout();
}

void listctl::SetAlwaysRowBar(bool bAlways)
{
    if (uint8_t(bAlways) == m_byRowBarAlways) {
        return;
    }
    m_byRowBarAlways = bAlways ? 1 : 0;
    Layout();
}

void listctl::SetColumnCount(uint32_t uCols)
{
    if (uCols == m_uColCnt) {
        return;
    }
    m_uColCnt = uCols;
    // Added columns start one cell wide, which is what a negative width means, with the default
    // font. Remaining columns keep their settings.
    m_vColumns.resize(uCols, listcolumn{-1, DefaultFont()});
}

void listctl::SetColumn(uint32_t uIdx, int32_t iWidth, const bmpfont* pFont)
{
    if (uIdx >= m_uColCnt) {
        return;
    }
    m_vColumns[uIdx] = {iWidth, pFont != nullptr ? pFont : DefaultFont()};
    Layout();
}

void listctl::SetRowHeight(int32_t iRowHeight, int32_t iHeaderHeight)
{
    // A row height below 1 falls back to one cell, and a negative header height to the row height.
    // A header height of 0 is accepted as given.
    const uint32_t uRow = iRowHeight < 1 ? uint32_t(Measure().Cs) : uint32_t(iRowHeight);
    const uint32_t uHeader = iHeaderHeight < 0 ? uRow : uint32_t(iHeaderHeight);
    if (uRow == m_uRowHeight && uHeader == m_uHeaderHeight) {
        return;
    }
    m_uRowHeight = uRow;
    m_uHeaderHeight = uHeader;
    Layout();
}

void listctl::SetSelected(int32_t iRow)
{
    if (iRow < 0 || int64_t(iRow) >= int64_t(m_uRowCnt)) {
        // A row outside the list clears the selection.
        m_iSelected = -1;
    } else {
        m_iSelected = iRow;
        ScrollToRow(iRow);
    }
    Invalidate();
}

void listctl::ScrollToRow(int32_t iRow)
{
    if (iRow < 0 || int64_t(iRow) >= int64_t(m_uRowCnt)) {
        return;
    }
    const metrics m = Measure();
    const int64_t llTop = int64_t(iRow) * Pitch();
    const int64_t llPos = m_rowBar.GetPos();
    // A row that starts above the view is aligned with its beginning.
    if (llTop < llPos) {
        m_rowBar.SetPos(uint32_t(llTop));
        return;
    }
    const int64_t llVisible = int64_t(m.S) - (m_colBar.IsVisible() ? m.Cs + m.s : 0) - HeaderShown();
    // The smallest position that shows the row's end. With rows of 20, spacing 2 and 102 visible,
    // row 6 starts at 132 and needs 132 + 20 - 102 = 50. Row 3 gives 66 + 20 - 102 = -16, so the
    // list stays where it is.
    const int64_t llNeed = llTop + m_uRowHeight - llVisible;
    if (llNeed > llPos) {
        m_rowBar.SetPos(uint32_t(std::max<int64_t>(llNeed, 0)));
    }
}

void listctl::SetRect(const rect& r)
{
    // The base must store the rectangle first, as Measure reads it back through GetRect.
    control::SetRect(r);
    Layout();
}

void listctl::DrawCell(gfxdc* pDC, const rect& rCell, int32_t iRow, uint32_t uCol, argb cText) const
{
    // The callback may leave this untouched to keep the cell empty. Row -1 asks for the column's
    // header.
    listcell cell = {LISTCELL_NONE, POS_START, nullptr};
    if (m_pfnCell != nullptr) {
        m_pfnCell(m_pContext, iRow, uCol, &cell);
    }
    if (cell.uKind == LISTCELL_NONE || cell.pContent == nullptr) {
        return;
    }
    const int32_t s = StyleOf(m_pScreen).iSpacing;
    // An alignment beyond POS_END is treated as POS_START.
    const uint32_t uAlign = cell.uAlign <= uint32_t(POS_END) ? cell.uAlign : uint32_t(POS_START);
    rect c = rCell;
    // Text and images keep one spacing from the edge they are aligned to; centred content uses the
    // full cell.
    if (uAlign == uint32_t(POS_START)) {
        GrowPrimary(c, m_uDirection, c, POS_START, -s);
    } else if (uAlign == uint32_t(POS_END)) {
        GrowPrimary(c, m_uDirection, c, POS_END, -s);
    }
    if (cell.uKind == LISTCELL_IMAGE) {
        const gfxdc& img = *static_cast<const gfxdc*>(cell.pContent);
        // The alignment selects the anchor along the middle line, and using the same anchor for
        // cell and image makes those two points coincide.
        const int32_t iAnchor = ANCHOR_ML + int32_t(uAlign);
        point pt;
        RectAnchorPoint(pt, m_uDirection, c, iAnchor);
        rect rDst;
        PlaceRect(rDst, m_uDirection, pt, iAnchor, img.GetBounds());
        rect rSrc = img.GetBounds();
        pDC->Blit(BLENDMODE_OVER, img, rSrc, rDst, ALPHA_OPAQUE);
        return;
    }
    if (cell.uKind != LISTCELL_TEXT || m_vColumns[uCol].pFont == nullptr) {
        return;
    }
    const wchar_t* pText = static_cast<const wchar_t*>(cell.pContent);
    const bmpfont& font = *m_vColumns[uCol].pFont;
    const uint32_t uRot = DirectionRotation(m_uDirection);
    // With a quarter turn the text lines run along y and stack along x, so the cell's width and
    // height change roles.
    const bool bAlongY = uRot == BMPFONT_ROT_CW || uRot == BMPFONT_ROT_CCW;
    const textflags uFlags = uRot | BMPFONT_WRAP | BMPFONT_JUSTIFY_WIDTH | DirectionJustify(m_uDirection, uAlign);
    const int32_t iPLen = bAlongY ? c.h : c.w;
    const int32_t iSLen = bAlongY ? c.w : c.h;
    point pt = TextOrigin(c, uRot);
    rect rText;
    // Without a DC this only measures the wrapped text, whose extent is needed to centre it across
    // the lines.
    bmpfont::DrawTextEx(rText, nullptr, pt.x, pt.y, iPLen, uFlags, pText, font, 0);
    const int32_t iExtent = bAlongY ? rText.w : rText.h;
    rect rBox;
    // A cell of 30 with text of 12 moves the start by 9. Text larger than the cell starts at the
    // cell's edge instead of before it.
    GrowSecondary(rBox, m_uDirection, c, POS_START, -std::max((iSLen - iExtent) / 2, 0));
    pt = TextOrigin(rBox, uRot);
    pDC->SetForeColor(cText, BLENDMODE_OVER);
    bmpfont::DrawTextEx(rText, pDC, pt.x, pt.y, iPLen, uFlags, pText, font, 0);
}

void listctl::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    const metrics m = Measure();
    const bool bRowBar = m_rowBar.IsVisible();
    const bool bColBar = m_colBar.IsVisible();
    // A hidden bar counts as position 0, whatever position it still holds.
    const int32_t pc = bColBar ? int32_t(m_colBar.GetPos()) : 0;
    const int32_t pr = bRowBar ? int32_t(m_rowBar.GetPos()) : 0;
    // The content area's lengths; it starts at the list's start corner.
    const int32_t iALenP = std::max(m.P - (bRowBar ? (m_byRowBarOutside ? m.s : m.s + m.Cp) : 0), 0);
    const int32_t iALenS = std::max(m.S - (bColBar ? m.s + m.Cs : 0), 0);
    const rect rA = FrameRect(0, 0, iALenP, iALenS);

    if (bRowBar) {
        FillLocal(pDC, FrameRect(iALenP, 0, m.s, iALenS), PALETTE_DARK);
    }
    if (bColBar) {
        FillLocal(pDC, FrameRect(0, iALenS, iALenP + m.s, m.s), PALETTE_DARK);
    }
    if (bRowBar && bColBar) {
        FillLocal(pDC, FrameRect(iALenP, iALenS, m.Cp, m.Cs), PALETTE_DARK);
    }

    const rectrgn saved = pDC->GetClip();
    ClipTo(pDC, saved, rA);
    const int32_t iHeader = HeaderShown();
    const int32_t iPitch = Pitch();
    const int32_t iRowH = int32_t(m_uRowHeight);
    // Signed throughout: an empty list has last row -1 and asks for none.
    const int64_t llFirst = iHeader > pr ? -1 : (int64_t(pr) - iHeader) / iPitch;
    const int64_t llLast = std::min<int64_t>((int64_t(pr) + iALenS - iHeader) / iPitch + 1, int64_t(m_uRowCnt) - 1);
    const int64_t llFrom = std::max<int64_t>(llFirst, 0);
    const auto RowOffset = [&](int64_t r) { return int32_t(iHeader - pr + r * iPitch); };
    for (int64_t r = llFrom; r <= llLast; ++r) {
        const int32_t iOff = RowOffset(r);
        FillLocal(pDC, FrameRect(0, iOff, iALenP, iRowH), r == m_iSelected ? PALETTE_FACE_SELECTED : PALETTE_FACE);
        FillLocal(pDC, FrameRect(0, iOff + iRowH, iALenP, m.s), PALETTE_DARK);
    }
    // The rest below the last row is filled, or everything below the header when there are no
    // rows.
    const int32_t iAfter = llLast >= llFrom ? RowOffset(llLast) + iRowH : iHeader;
    FillLocal(pDC, FrameRect(0, iAfter, iALenP, iALenS - iAfter), PALETTE_DARK);
    // Must follow the row fills, since a scrolled row can reach into the header strip.
    if (m_byHeader) {
        FillLocal(pDC, FrameRect(0, 0, iALenP, iHeader), PALETTE_BACKDROP);
    }

    const rect rBelowHeader = FrameRect(0, iHeader, iALenP, iALenS - iHeader);
    int32_t x = 0;
    for (uint32_t uCol = 0; uCol < m_uColCnt; ++uCol) {
        int32_t iWidth = m_vColumns[uCol].iWidth < 0 ? m.Cp : m_vColumns[uCol].iWidth;
        if (uCol + 1 == m_uColCnt && m_byLastStretches) {
            // The last column grows to the end of the content area: starting at 120 in an area of
            // 200, a width of 50 becomes 80.
            iWidth = std::max(iWidth, iALenP - x);
        }
        // x counts from the start of the content, so columns wholly outside the scrolled window
        // are skipped before the callback is asked for their cells.
        if (x + iWidth > pc && x < pc + iALenP) {
            if (m_byHeader) {
                // The rows of the previous column left the clip below the header, so it is widened
                // again first.
                ClipTo(pDC, saved, rA);
                const rect rCell = FrameRect(x - pc, 0, iWidth, iHeader);
                FillLocal(pDC, rCell, PALETTE_DARK);
                DrawCell(pDC, rCell, -1, uCol, PALETTE_TEXT_LIGHT);
            }
            // Keeps the text and images of partly scrolled rows off the header.
            rect rRows = rBelowHeader;
            IntersectRect(rRows, rA);
            ClipTo(pDC, saved, rRows);
            for (int64_t r = llFrom; r <= llLast; ++r) {
                DrawCell(pDC, FrameRect(x - pc, RowOffset(r), iWidth, iRowH), int32_t(r), uCol, PALETTE_TEXT);
            }
        }
        x += iWidth + m.s;
    }
    // Gives the caller back the clip region it came with.
    pDC->SetClipRegion(saved);
}

uint32_t listctl::HandleGesture(gestureevent* pEvent)
{
    switch (pEvent->uType) {
    case GESTURE_PRESS: pEvent->uFlags |= GESTURE_WANT_TAP; return 1;
    case GESTURE_DRAG:
    case GESTURE_RELEASE:
    case GESTURE_HOLD: return 0;
    case GESTURE_TAP: {
        point pt = {0, 0};
        if (!control::GestureToLocal(this, pEvent, &pt.x, &pt.y)) {
            return 0;
        }
        const rect rLocal = {0, 0, GetRect().w, GetRect().h};
        point ptStart;
        RectAnchorPoint(ptStart, m_uDirection, rLocal, ANCHOR_TL);
        const int32_t iDist = DistSecondary(pt, m_uDirection, ptStart) - HeaderShown();
        // Taps on the header select nothing.
        if (iDist < 0) {
            return 0;
        }
        const int32_t pr = m_rowBar.IsVisible() ? int32_t(m_rowBar.GetPos()) : 0;
        // The scroll position is added before dividing: a tap 30 below the header at position 50
        // with pitch 22 hits 80 / 22 = row 3. The spacing below a row counts as part of that row.
        const int64_t llRow = (int64_t(iDist) + pr) / Pitch();
        if (llRow >= int64_t(m_uRowCnt)) {
            return 0;
        }
        // The selection is already in place when receivers of CTLN_CLICK look at the list.
        SetSelected(int32_t(llRow));
        control::Broadcast(this, BCAST_BUBBLE, this, CTLN_CLICK, m_uId, uint32_t(llRow));
        return 0;
    }
    default: return 1;
    }
}

uint32_t listctl::OnMessage(control*, uint32_t uCode, uint32_t, uint32_t)
{
    // Repainting is enough when a bar moves, because Draw reads the positions itself. Other codes
    // are left unhandled.
    if (uCode == CTLN_SCROLL_POS || uCode == CTLN_SCROLL_DRAG) {
        Invalidate();
        return 1;
    }
    return 0;
}

} // namespace cmnctl
