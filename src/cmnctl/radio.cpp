/*
 * Lays out a group of option buttons, one of them selected, either as a single line or as lines
 * that scroll behind a viewport with two arrow buttons. Lengths are worked out along and across
 * the option lines and turned into primary and secondary ones when a child is placed. The options
 * sit in a content control inside the viewport, so scrolling moves that control alone. Layout
 * recomputes places, viewport and page limits together, and ShowPage and ShowIndex rely on its
 * results. A click on an option moves the selection and is passed to the parent with the option's
 * index.
 */
#include "cmnctl/radio.h"

#include <algorithm>

#include "cmnctl/ctlstyle.h"
#include "cmnctl/direction.h"
#include "cmnctl/genimage.h"
#include "cmnctl/palette.h"
#include "gfx/gfxdc_vivante.h"
#include "runtime/assertfail.h"

namespace cmnctl {

namespace {

// An anchor code is row * 3 + column; code 5, for example, is row 1 and column 2.
constexpr uint32_t ANCHOR_COLUMNS = 3;

// Rounds up and never gives less than 1: 7 options in lines of 3 need (7 + 2) / 3 = 3 lines.
int32_t CeilDiv(int32_t iA, int32_t iB)
{
    return iB <= 0 ? 1 : std::max(1, (iA + iB - 1) / iB);
}

// Offset of a length aligned at position 0, 1 or 2 inside an outer length.
int32_t AlignOffset(uint32_t uPos, int32_t iOuter, int32_t iLen)
{
    if (uPos == 2)
        return iOuter - iLen;
    // Each half is rounded down by itself: a length of 51 inside 100 starts at 50 - 25 = 25.
    if (uPos == 1)
        return iOuter / 2 - iLen / 2;
    return 0;
}

} // namespace

// The viewport, its content control and the arrows must exist before SetOptionCount, which puts
// the first button into the content and runs Layout. SetOptionCount creates that button in the
// normal state, so Select has to mark it.
radio::radio(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId)
    : control(pParent, true), m_pScreen(pScreen), m_uDirection(uDirection), m_uId(uId), m_rViewport{0, 0, 0, 0},
      m_uPage(0), m_uLastPage(0), m_iLastOffset(0), m_uPerLine(1), m_uLines(1), m_byFramed(1), m_byPaged(0),
      m_byFullLength(0), m_byCrossFill(0), m_byShowArrows(0), m_uAnchor(0), m_byCustomSize(0), m_iButtonW(0),
      m_iButtonH(0), m_uLayout(RADIO_ROW), m_uSelected(0)
{
    m_pViewport = std::make_unique<controlstack>(this, false, rect{0, 0, 0, 0});
    m_pAnchor = std::make_unique<radioscrolleranchor>(m_pViewport.get());
    for (uint32_t a = 0; a < RADIO_ARROW_CNT; a++) {
        m_apArrows[a] = std::make_unique<menubtn>(m_pScreen, m_uDirection, this, a);
        m_apArrows[a]->SetVisible(false);
    }
    SetOptionCount(1);
    Select(0);
}

// Children go before their parents: the options lie in the anchor control, and that lies in the
// viewport.
radio::~radio()
{
    m_avpButtons.clear();
    for (std::unique_ptr<menubtn>& pArrow : m_apArrows)
        pArrow.reset();
    m_pAnchor.reset();
    m_pViewport.reset();
}

// ---- the line frame ----

radio::linelen radio::ToLine(int32_t iPrimary, int32_t iSecondary) const
{
    return LineIsPrimary() ? linelen{iPrimary, iSecondary} : linelen{iSecondary, iPrimary};
}

// The inverse of ToLine: both swap the two lengths when the lines run along the secondary axis and
// leave them as they are otherwise.
void radio::FromLine(const linelen& l, int32_t& iPrimary, int32_t& iSecondary) const
{
    iPrimary = LineIsPrimary() ? l.iLine : l.iCross;
    iSecondary = LineIsPrimary() ? l.iCross : l.iLine;
}

radio::linelen radio::GroupLen() const
{
    const bool bVertical = (m_uDirection & DIR_VERTICAL) != 0;
    const int32_t iPrimary = bVertical ? GetRect().h : GetRect().w;
    const int32_t iSecondary = bVertical ? GetRect().w : GetRect().h;
    return ToLine(iPrimary, iSecondary);
}

// A custom size is held as screen width and height, so a vertical direction swaps the two. The
// default is RADIO_BUTTON_CELLS cells along the primary axis and one cell across it.
void radio::GetButtonSize(int32_t& iPrimary, int32_t& iSecondary) const
{
    const screenstyle& style = StyleOf(m_pScreen);
    const bool bVertical = (m_uDirection & DIR_VERTICAL) != 0;
    if (m_byCustomSize) {
        iPrimary = bVertical ? m_iButtonH : m_iButtonW;
        iSecondary = bVertical ? m_iButtonW : m_iButtonH;
    } else {
        iPrimary = RADIO_BUTTON_CELLS * (bVertical ? style.iCellHeight : style.iCellWidth);
        iSecondary = bVertical ? style.iCellWidth : style.iCellHeight;
    }
}

radio::linelen radio::ButtonLen() const
{
    int32_t iPrimary = 0, iSecondary = 0;
    GetButtonSize(iPrimary, iSecondary);
    return ToLine(iPrimary, iSecondary);
}

int32_t radio::ArrowThickness() const
{
    // The cell size along the screen axis the lines run on.
    const screenstyle& style = StyleOf(m_pScreen);
    const bool bPrimaryIsY = (m_uDirection & DIR_VERTICAL) != 0;
    const bool bLineIsY = LineIsPrimary() ? bPrimaryIsY : !bPrimaryIsY;
    return bLineIsY ? style.iCellHeight : style.iCellWidth;
}

// Tells how many arrow thicknesses, each with its gap, a line gives up: two for arrows at both
// ends or side by side, one for stacked arrows. With a spacing of 10, a frame and buttons 50
// across, a group 130 across has room for two lines and stacks them; at 129 a row puts them side
// by side.
int32_t radio::ArrowSlots(int32_t iCross) const
{
    if (m_byCrossFill)
        return 2;
    const int32_t s = StyleOf(m_pScreen).iSpacing;
    const int32_t F = m_byFramed ? 2 * s : 0;
    // Side by side when fewer than two lines fit across.
    if (m_uLayout != RADIO_COLUMN && iCross - F + s < 2 * (s + ButtonLen().iCross))
        return 2;
    return 1;
}

// The size of a single line that holds every option. Three options of 100 by 50 with a spacing of
// 10 and a frame take 3 * 110 - 10 + 20 = 340 by 70; in a row, arrows 40 thick add 2 * 50 to the
// length.
radio::linelen radio::OwnSize() const
{
    const int32_t s = StyleOf(m_pScreen).iSpacing;
    const int32_t F = m_byFramed ? 2 * s : 0;
    const linelen btn = ButtonLen();
    linelen len = {int32_t(GetOptionCount()) * (btn.iLine + s) - s + F, btn.iCross + F};
    if (m_byShowArrows)
        len.iLine += ArrowSlots(len.iCross) * (s + ArrowThickness());
    return len;
}

void radio::PlaceInLineFrame(control* pCtl, const linelen& off, const linelen& len) const
{
    int32_t iA = 0, iB = 0, iP = 0, iS = 0;
    FromLine(off, iA, iB);
    FromLine(len, iP, iS);
    SetRectInParent(m_uDirection, pCtl, iA, iB, iP, iS, ANCHOR_TL);
}

// The direction whose secondary axis is the line axis.
uint32_t radio::LineFrameDirection() const
{
    return LineIsPrimary() ? (m_uDirection ^ DIR_VERTICAL) : m_uDirection;
}

// ---- options ----

void radio::SetOptionCount(uint32_t uOpts)
{
    ASSERT(uOpts>0);
    if (uOpts < m_avpButtons.size())
        m_avpButtons.resize(uOpts);
    while (m_avpButtons.size() < uOpts) {
        const uint32_t uIdx = uint32_t(m_avpButtons.size());
        m_avpButtons.push_back(
            std::make_unique<menubtn>(m_pScreen, m_uDirection, m_pAnchor.get(), uIdx + RADIO_OPTION_ID_BASE));
        m_avpButtons.back()->SetState(MENUBTN_NORMAL);
    }
    // When the selected button was among those removed, option 0 takes over and the parent gets no
    // notice.
    if (m_uSelected >= uOpts) {
        m_uSelected = 0;
        m_avpButtons[0]->SetState(MENUBTN_SELECTED);
    }
    Layout();
}

void radio::SetButtonTextId(uint32_t uIdx, uint32_t uTextId)
{
    ASSERT(uIdx<m_avpButtons.size());
    m_avpButtons[uIdx]->SetTextId(uTextId);
}

void radio::SetButtonText(uint32_t uIdx, const wstr& sText)
{
    ASSERT(uIdx<m_avpButtons.size());
    m_avpButtons[uIdx]->SetText(sText);
}

const wstr& radio::GetButtonText(uint32_t uIdx) const
{
    ASSERT(uIdx<m_avpButtons.size());
    return m_avpButtons[uIdx]->GetText();
}

// Selection from code: unlike a click, it sends the parent nothing. The old button goes back to
// normal first, so selecting the same index again still ends in the selected state.
void radio::Select(uint32_t uIdx)
{
    ASSERT(uIdx<m_avpButtons.size());
    if (m_uSelected < m_avpButtons.size())
        m_avpButtons[m_uSelected]->SetState(MENUBTN_NORMAL);
    m_uSelected = uIdx;
    m_avpButtons[uIdx]->SetState(MENUBTN_SELECTED);
    ShowIndex(uIdx);
}

// ---- settings ----

void radio::SetLayoutMode(uint32_t uMode)
{
    if (uMode == m_uLayout)
        return;
    m_uLayout = uMode;
    Layout();
}

void radio::SetPaged(bool bPaged)
{
    if (uint8_t(bPaged) == m_byPaged)
        return;
    m_byPaged = bPaged ? 1 : 0;
    Layout();
}

void radio::SetShowArrows(bool bShow)
{
    if (uint8_t(bShow) == m_byShowArrows)
        return;
    m_byShowArrows = bShow ? 1 : 0;
    Layout();
}

void radio::SetFramed(bool bFramed)
{
    if (uint8_t(bFramed) == m_byFramed)
        return;
    m_byFramed = bFramed ? 1 : 0;
    Layout();
}

void radio::SetAnchor(uint32_t uAnchor)
{
    if (uAnchor == m_uAnchor)
        return;
    m_uAnchor = uAnchor;
    // Otherwise the value is only stored and takes effect when the next Layout reads it.
    if (HasArrowLayout())
        Layout();
}

void radio::SetCrossFill(bool bCrossFill)
{
    if (uint8_t(bCrossFill) == m_byCrossFill)
        return;
    m_byCrossFill = bCrossFill ? 1 : 0;
    if (HasArrowLayout())
        Layout();
}

void radio::SetFullLength(bool bFullLength)
{
    if (uint8_t(bFullLength) == m_byFullLength)
        return;
    m_byFullLength = bFullLength ? 1 : 0;
    if (HasArrowLayout())
        Layout();
}

void radio::SetButtonSize(int32_t iWidth, int32_t iHeight)
{
    // The flag is compared too, because ClearButtonSize keeps the old width and height; setting
    // that same size again must still lay out.
    if (m_byCustomSize && iWidth == m_iButtonW && iHeight == m_iButtonH)
        return;
    m_byCustomSize = 1;
    m_iButtonW = iWidth;
    m_iButtonH = iHeight;
    Layout();
}

void radio::ClearButtonSize()
{
    if (!m_byCustomSize)
        return;
    m_byCustomSize = 0;
    Layout();
}

void radio::SetDirection(uint32_t uDirection)
{
    if (uDirection == m_uDirection)
        return;
    // Must change before Layout runs, since every conversion between screen, primary and line
    // lengths reads it.
    m_uDirection = uDirection;
    for (std::unique_ptr<menubtn>& pArrow : m_apArrows)
        pArrow->SetAlign(uDirection);
    for (std::unique_ptr<menubtn>& pBtn : m_avpButtons)
        pBtn->SetAlign(uDirection);
    Layout();
}

// A paged group takes r and fits its lines into it, though GrowTo may enlarge it again. An unpaged
// group gets its size from its options, so r only serves to align it.
void radio::SetRect(const rect& r)
{
    if (m_byPaged) {
        control::SetRect(r);
        Layout();
        return;
    }
    AlignControlToRect(m_uDirection, this, r, int32_t(m_uAnchor));
}

// Enlarges each axis by itself and never shrinks one: 300 by 40 asked to hold 200 by 70 becomes
// 300 by 70. It calls control::SetRect directly because a paged group's own SetRect would start
// another Layout inside the running one.
void radio::GrowTo(int32_t iPrimary, int32_t iSecondary)
{
    const bool bVertical = (m_uDirection & DIR_VERTICAL) != 0;
    const int32_t iCurP = bVertical ? GetRect().h : GetRect().w;
    const int32_t iCurS = bVertical ? GetRect().w : GetRect().h;
    if (iCurP >= iPrimary && iCurS >= iSecondary)
        return;
    rect r;
    AlignInRect(r, m_uDirection, GetRect(), int32_t(m_uAnchor), std::max(iCurP, iPrimary), std::max(iCurS, iSecondary));
    control::SetRect(r);
}

// Gives the size of the single line, whatever rectangle the group has now and whether or not it is
// paged.
void radio::GetExtent(rect* prOut) const
{
    int32_t iP = 0, iS = 0;
    FromLine(OwnSize(), iP, iS);
    SizeRect(*prOut, m_uDirection, iP, iS);
}

// ---- layout ----

void radio::Layout()
{
    // Paging takes precedence; LayoutPaged then reads m_byShowArrows itself.
    if (m_byPaged)
        LayoutPaged();
    else if (m_byShowArrows)
        LayoutSelfSizedWithArrows();
    else
        LayoutSelfSized();
    Invalidate();
}

void radio::SetArrowsShown(bool bShown)
{
    for (std::unique_ptr<menubtn>& pArrow : m_apArrows)
        pArrow->SetVisible(bShown);
}

// Places are relative to the content control, so they stay valid while pages change.
void radio::PlaceOption(uint32_t uIdx)
{
    PlaceInLineFrame(m_avpButtons[uIdx].get(), m_vPlace[uIdx], ButtonLen());
}

// The content lies back by this much from the viewport's start.
void radio::MoveContent(const linelen& back)
{
    PlaceInLineFrame(m_pAnchor.get(), linelen{-back.iLine, -back.iCross},
                     ToLine(m_uDirection & DIR_VERTICAL ? m_rViewport.h : m_rViewport.w,
                            m_uDirection & DIR_VERTICAL ? m_rViewport.w : m_rViewport.h));
}

// The group keeps its anchor point.
void radio::ResizeToOwnSize()
{
    int32_t iP = 0, iS = 0;
    FromLine(OwnSize(), iP, iS);
    rect rGroup;
    AlignInRect(rGroup, m_uDirection, GetRect(), int32_t(m_uAnchor), iP, iS);
    control::SetRect(rGroup);
}

// All options stand in one line here, so the page state goes back to zero and nothing of an
// earlier paged layout remains.
void radio::LayoutSelfSized()
{
    const uint32_t uCount = GetOptionCount();
    const int32_t s = StyleOf(m_pScreen).iSpacing;
    const linelen btn = ButtonLen();
    m_uPerLine = uCount;
    m_uLines = 1;
    m_uPage = 0;
    m_uLastPage = 0;
    m_iLastOffset = 0;
    SetArrowsShown(false);

    const linelen extent = {int32_t(uCount) * (btn.iLine + s) - s, btn.iCross};
    const int32_t iFrame = m_byFramed ? s : 0;
    ResizeToOwnSize();

    PlaceInLineFrame(m_pViewport.get(), linelen{iFrame, iFrame}, extent);
    // Read back before MoveContent, which gives the content the size held in m_rViewport.
    m_rViewport = m_pViewport->GetRect();
    MoveContent(linelen{0, 0});
    m_vPlace.assign(uCount, linelen{0, 0});
    for (uint32_t i = 0; i < uCount; i++) {
        m_vPlace[i] = linelen{int32_t(i) * (btn.iLine + s), 0};
        PlaceOption(i);
    }
}

// Sized to one line with the arrows' room, the group is laid out as a
// paged group that fits exactly.
void radio::LayoutSelfSizedWithArrows()
{
    ResizeToOwnSize();
    LayoutPaged();
}

// Works out how many options fit, whether arrows are needed and where each option goes, then sets
// the viewport and the page limits. The group's rectangle must be set beforehand; it is enlarged
// when one button and the arrows' room do not fit.
void radio::LayoutPaged()
{
    const int32_t iCount = int32_t(GetOptionCount());
    const int32_t s = StyleOf(m_pScreen).iSpacing;
    const int32_t c = ArrowThickness();
    const linelen btn = ButtonLen();
    const int32_t F = m_byFramed ? 2 * s : 0;
    const bool bCross = m_byCrossFill != 0;

    const int32_t a = ArrowSlots(GroupLen().iCross);
    int32_t iMinP = 0, iMinS = 0;
    FromLine(linelen{F + a * (s + c) + btn.iLine, F + btn.iCross}, iMinP, iMinS);
    GrowTo(iMinP, iMinS);

    const linelen inner = {GroupLen().iLine - F, GroupLen().iCross - F};
    // The added s makes up for the gap the last button does not need: with buttons of 100 and a
    // spacing of 10, 430 pixels give 440 / 110 = 4.
    int32_t iPerLine = std::max(1, (s + inner.iLine) / (s + btn.iLine));
    int32_t iLines = std::max(1, (s + inner.iCross) / (s + btn.iCross));
    int32_t iLinesNeeded = CeilDiv(iCount, iPerLine);
    int32_t iPositions = CeilDiv(iCount, iLines);
    // Arrows appear when asked for, even if everything fits, and also when some lines would be
    // left out.
    const bool bArrows = m_byShowArrows || iLines < iLinesNeeded;
    if (bArrows) {
        // The arrows take their room from every line, so fewer options may fit and more lines may
        // be needed. Two arrows 40 thick turn the 4 of the example above into (440 - 100) / 110 =
        // 3.
        iPerLine = std::max(1, (s + inner.iLine - a * (s + c)) / (s + btn.iLine));
        if (!bCross)
            iLinesNeeded = CeilDiv(iCount, iPerLine);
    } else {
        iLines = iLinesNeeded;
        iPositions = CeilDiv(iCount, iLines);
    }
    m_uPerLine = uint32_t(iPerLine);
    m_uLines = uint32_t(iLines);

    m_vPlace.assign(size_t(iCount), linelen{0, 0});
    for (int32_t i = 0; i < iCount; i++) {
        const int32_t iLine = bCross ? i % iLines : i / iPerLine;
        const int32_t iPos = bCross ? i / iLines : i % iPerLine;
        m_vPlace[size_t(i)] = linelen{iPos * (s + btn.iLine), iLine * (s + btn.iCross)};
    }

    // The viewport at the anchor code inside the inner rectangle.
    int32_t iAnchorP = 0, iAnchorS = 0;
    const uint32_t uColumn = m_uAnchor % ANCHOR_COLUMNS;
    const uint32_t uRow = (m_uAnchor / ANCHOR_COLUMNS) % ANCHOR_COLUMNS;
    // The anchor's column and row refer to the primary and secondary axes, so the lengths leave
    // the line frame for the alignment and return to it afterwards. F / 2 is the frame's margin on
    // one side.
    const auto PlaceViewport = [&](const linelen& len) {
        int32_t iInnerP = 0, iInnerS = 0, iLenP = 0, iLenS = 0;
        FromLine(inner, iInnerP, iInnerS);
        FromLine(len, iLenP, iLenS);
        iAnchorP = AlignOffset(uColumn, iInnerP, iLenP);
        iAnchorS = AlignOffset(uRow, iInnerS, iLenS);
        const linelen off = ToLine(iAnchorP, iAnchorS);
        return linelen{F / 2 + off.iLine, F / 2 + off.iCross};
    };
    const int32_t iCrossLen = iLines * (s + btn.iCross) - s;
    menubtn* pPrev = m_apArrows[RADIO_ARROW_PREV].get();
    menubtn* pNext = m_apArrows[RADIO_ARROW_NEXT].get();
    const screenstyle* pStyle = &StyleOf(m_pScreen);

    if (!bArrows) {
        const linelen len = {iPositions * (s + btn.iLine) - s, iCrossLen};
        PlaceInLineFrame(m_pViewport.get(), PlaceViewport(len), len);
        m_rViewport = m_pViewport->GetRect();
        m_uPage = 0;
        m_uLastPage = 0;
        m_iLastOffset = 0;
        SetArrowsShown(false);
        MoveContent(linelen{0, 0});
        for (int32_t i = 0; i < iCount; i++)
            PlaceOption(uint32_t(i));
        Invalidate();
        return;
    }

    const int32_t iArrowRoom = a * (s + c);
    if (bCross) {
        const uint32_t uFrame = LineFrameDirection();
        // The frame's secondary axis is the one the arrows point along: X if the frame is
        // vertical, Y if not. Reversing it gives Next the opposite image.
        const uint32_t uReverse = (uFrame & DIR_VERTICAL) ? DIR_X_REVERSED : DIR_Y_REVERSED;
        pPrev->SetIconSurface(GetGeneratedImage(GENIMG_SET_ARROWS, uFrame, pStyle));
        pNext->SetIconSurface(GetGeneratedImage(GENIMG_SET_ARROWS, uFrame ^ uReverse, pStyle));
        // With m_byFullLength the block is cut to whole buttons; without it the block takes the
        // whole inner length and part of a further button can show. In the same example, 480
        // pixels leave a viewport of 380: three buttons, their gaps and 50 pixels of a fourth.
        const int32_t iLineLen = m_byFullLength ? iArrowRoom + iPerLine * (s + btn.iLine) - s : inner.iLine;
        const linelen len = {iLineLen, iCrossLen};
        const linelen off = PlaceViewport(len);
        PlaceInLineFrame(pPrev, off, linelen{c, iCrossLen});
        PlaceInLineFrame(pNext, linelen{off.iLine + iLineLen - c, off.iCross}, linelen{c, iCrossLen});
        const linelen shrunk = {iLineLen - iArrowRoom, iCrossLen};
        PlaceInLineFrame(m_pViewport.get(), linelen{off.iLine + iArrowRoom / 2, off.iCross}, shrunk);
        m_uLastPage = uint32_t(std::max(0, iPositions - iPerLine));
        // Lets the last page end flush with the viewport. Eight positions in that viewport of 380
        // give 8 * 110 - 10 - 380 = 490, where page 5 would otherwise start at 550.
        m_iLastOffset = iPositions * (s + btn.iLine) - s - shrunk.iLine;
    } else {
        // Here the arrows move across the lines, so the frame is turned to make the cross axis its
        // secondary one.
        const uint32_t uFrame = LineFrameDirection() ^ DIR_VERTICAL;
        const uint32_t uReverse = (uFrame & DIR_VERTICAL) ? DIR_X_REVERSED : DIR_Y_REVERSED;
        pPrev->SetIconSurface(GetGeneratedImage(GENIMG_SET_ARROWS, uFrame, pStyle));
        pNext->SetIconSurface(GetGeneratedImage(GENIMG_SET_ARROWS, uFrame ^ uReverse, pStyle));
        const int32_t iLineLen = iArrowRoom + iPerLine * (s + btn.iLine) - s;
        const linelen len = {iLineLen, iCrossLen};
        const linelen off = PlaceViewport(len);
        const int32_t iEnd = off.iLine + iLineLen;
        if (a == 2) {
            PlaceInLineFrame(pPrev, linelen{iEnd - 2 * c - s, off.iCross}, linelen{c, iCrossLen});
            PlaceInLineFrame(pNext, linelen{iEnd - c, off.iCross}, linelen{c, iCrossLen});
        } else {
            // An odd pixel goes to Next: 173 pixels with a spacing of 10 split into 81 and 82.
            const int32_t iFirst = (iCrossLen - s) / 2;
            PlaceInLineFrame(pPrev, linelen{iEnd - c, off.iCross}, linelen{c, iFirst});
            PlaceInLineFrame(pNext, linelen{iEnd - c, off.iCross + iFirst + s}, linelen{c, iCrossLen - iFirst - s});
        }
        PlaceInLineFrame(m_pViewport.get(), off, linelen{iLineLen - iArrowRoom, iCrossLen});
        // A page is a step of one line, not a whole viewport: 5 lines with 2 in view have pages 0
        // to 3.
        m_uLastPage = uint32_t(std::max(0, iLinesNeeded - iLines));
        m_iLastOffset = 0;
    }
    m_rViewport = m_pViewport->GetRect();
    // The content takes the viewport's size first: options on a line that
    // runs from the far end are placed from its end.
    SetArrowsShown(true);
    // Limits the page kept from before to the new m_uLastPage, which has to be set by now.
    ShowPage(m_uPage);
    for (int32_t i = 0; i < iCount; i++)
        PlaceOption(uint32_t(i));
    // The new layout may have left the selected option outside the viewport; a paged group scrolls
    // it back in.
    ShowIndex(m_uSelected);
    Invalidate();
}

// ---- paging ----

void radio::ShowPage(uint32_t uPage)
{
    // A page beyond the end becomes the last one, so callers may pass m_uPage + 1 unchecked. The
    // arrow that has nowhere left to go is disabled.
    uPage = std::min(uPage, m_uLastPage);
    const int32_t s = StyleOf(m_pScreen).iSpacing;
    const linelen btn = ButtonLen();
    if (!m_byCrossFill)
        MoveContent(linelen{0, int32_t(uPage) * (s + btn.iCross)});
    else if (uPage == m_uLastPage && uPage > 0)
        MoveContent(linelen{m_iLastOffset, 0});
    else
        MoveContent(linelen{int32_t(uPage) * (s + btn.iLine), 0});
    m_apArrows[RADIO_ARROW_PREV]->SetState(uPage == 0 ? MENUBTN_DISABLED : MENUBTN_NORMAL);
    m_apArrows[RADIO_ARROW_NEXT]->SetState(uPage == m_uLastPage ? MENUBTN_DISABLED : MENUBTN_NORMAL);
    m_uPage = uPage;
}

void radio::ShowIndex(uint32_t uIdx)
{
    if (!m_byPaged || m_uPerLine == 0 || m_uLines == 0)
        return;
    // Scrolls just far enough, in lines or, with cross fill, in positions. With page 2 and three
    // units in view, 2 to 4 are visible: unit 6 leads to page 4, unit 1 to page 1, and unit 3
    // moves nothing.
    const uint32_t uUnit = m_byCrossFill ? uIdx / m_uLines : uIdx / m_uPerLine;
    const uint32_t uWindow = m_byCrossFill ? m_uPerLine : m_uLines;
    if (uUnit < m_uPage)
        ShowPage(uUnit);
    else if (uUnit >= m_uPage + uWindow)
        ShowPage(uUnit - uWindow + 1);
}

// ---- drawing and notices ----

void radio::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    // A frame is merely the margin the layout leaves around the viewport, so the backdrop fills it
    // and m_byFramed needs no drawing of its own.
    rect r = {0, 0, GetRect().w, GetRect().h};
    pDC->SetFillColor(PALETTE_BACKDROP, BLENDMODE_COPY);
    pDC->FillRect(r);
}

uint32_t radio::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    (void)uB;
    if (uCode == CTLN_CLICK) {
        // A click sent by the group itself carries m_uId, which must not be read as a button's id.
        if (pSender == this)
            return 0;
        if (uA == RADIO_ARROW_NEXT) {
            if (m_byPaged)
                ShowPage(m_uPage + 1);
            return 1;
        }
        if (uA == RADIO_ARROW_PREV) {
            // The test for page 0 keeps the unsigned subtraction from wrapping round to a huge
            // page, which ShowPage would take as the last one.
            if (m_byPaged && m_uPage > 0)
                ShowPage(m_uPage - 1);
            return 1;
        }
        // An id below the base wraps to a very large index and so fails the assertion as well.
        const uint32_t uIdx = uA - RADIO_OPTION_ID_BASE;
        ASSERT(uIdx<m_avpButtons.size());
        m_avpButtons[m_uSelected]->SetState(MENUBTN_NORMAL);
        m_uSelected = uIdx;
        m_avpButtons[uIdx]->SetState(MENUBTN_SELECTED);
        ShowIndex(uIdx);
        // The parent receives the group's id and the option's index instead of the button's id,
        // also when the option was already selected.
        if (GetParent() != nullptr)
            control::Broadcast(GetParent(), BCAST_BUBBLE, this, CTLN_CLICK, m_uId, uIdx);
        return 1;
    }
    // Passes an option's label change to the parent under the group's id and the option's index.
    // Testing the id against the base first keeps the subtraction from wrapping.
    if (uCode == CTLN_TEXT_CHANGED) {
        // Option buttons report their own id; the arrows' labels are no option's.
        if (uA < RADIO_OPTION_ID_BASE || uA - RADIO_OPTION_ID_BASE >= m_avpButtons.size())
            return 1;
        if (GetParent() != nullptr)
            control::Broadcast(GetParent(), BCAST_BUBBLE, this, CTLN_TEXT_CHANGED, m_uId, uA - RADIO_OPTION_ID_BASE);
        return 1;
    }
    return 0;
}

} // namespace cmnctl
