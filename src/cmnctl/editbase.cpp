/*
 * Takes a text field from tap to commit and draws it. A tap makes the field the screen manager's
 * active edit. Editing itself starts when CTLN_EDIT_ACTIVE reaches OnMessage and ends with
 * CTLN_EDIT_INACTIVE, which commits the text; the parents hear of both through Notify. Tick blinks
 * the caret meanwhile, and KeyAccepted restarts it so that it stays visible during typing.
 * DrawEdit reads the state, caret, alignment and text members, so a change to one of them has to
 * be followed by a repaint.
 */
#include "cmnctl/editbase.h"

#include "cmnctl/ctlstyle.h"
#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "cmnctl/txtctl.h"
#include "gfx/bmpfont.h"
#include "gfx/gfxdc_vivante.h"
#include "runtime/thread.h"
#include "winman/gestureman.h"

namespace cmnctl {

namespace {
// Cells of the default size along the primary and the secondary axis.
constexpr int32_t EDIT_CELLS_PRIMARY = 2;
constexpr int32_t EDIT_CELLS_SECONDARY = 1;
// Pixels between the text's last one and the caret.
constexpr int32_t CARET_GAP = 1;
} // namespace

editbase::editbase(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId)
    : editmirrorable(pScreen, uDirection, pParent), m_uId(uId), m_uState(EDIT_IDLE), m_uCaretTime(0), m_byCaret(0),
      m_byLeft(0)
{
    rect r;
    // Names this class's version outright: a derived override cannot run during base construction.
    editbase::GetExtent(&r);
    SetRect(r);
}

editbase::~editbase() = default;

void editbase::GetExtent(rect* prOut) const
{
    const screenstyle& style = StyleOf(GetScreenMan());
    // Two cells along the direction and one across: with cells of 50 by 50 that is 100 by 50, or
    // 50 by 100 when vertical.
    SizeRect(*prOut, GetDirection(), EDIT_CELLS_PRIMARY * style.iCellWidth, EDIT_CELLS_SECONDARY * style.iCellHeight);
}

void editbase::HalfCellExtent(rect* prOut, int32_t iHalfCells) const
{
    const screenstyle& st = StyleOf(GetScreenMan());
    // Multiplies before halving, so odd counts keep their half cell: 3 half cells of 50 pixels
    // give 75.
    if (GetDirection() & DIR_VERTICAL)
        *prOut = rect{0, 0, st.iCellWidth, iHalfCells * st.iCellHeight / 2};
    else
        *prOut = rect{0, 0, iHalfCells * st.iCellWidth / 2, st.iCellHeight};
}

void editbase::EndOwnEdit()
{
    if (GetScreenMan() != nullptr)
        GetScreenMan()->EndEditIn(this);
}

void editbase::Notify(uint32_t uCode, uint32_t uA, uint32_t uB)
{
    control::Broadcast(this, BCAST_BUBBLE, this, uCode, uA, uB);
}

void editbase::BeginEdit()
{
    // The text is emptied even when no screen manager is there to make the field active. The state
    // is left alone until CTLN_EDIT_ACTIVE arrives.
    m_sText = wstr();
    if (GetScreenMan() != nullptr)
        GetScreenMan()->SetActiveEdit(this);
}

uint32_t editbase::HandleEditGesture(gestureevent* pEvent, control* /*pOwner*/, const rect* /*prOwnerScreen*/,
                                     screenman* /*pScreen*/, uint32_t /*uDirection*/)
{
    // A disabled field returns 0 and so takes no part in the gesture.
    if (m_uState == EDIT_DISABLED)
        return 0;
    if (pEvent->uType == GESTURE_PRESS) {
        // The press asks for a later tap through this flag; activation happens on the tap, not on
        // the press.
        pEvent->uFlags |= GESTURE_WANT_TAP;
        return 1;
    }
    if (pEvent->uType == GESTURE_TAP) {
        if (!IsEditing() && GetScreenMan() != nullptr)
            GetScreenMan()->SetActiveEdit(this);
        // The click is reported for every tap on an enabled field, also when it is already being
        // edited.
        Notify(CTLN_CLICK, m_uId, 0);
        return 0;
    }
    return 1;
}

uint32_t editbase::OnMessage(control* /*pSender*/, uint32_t uCode, uint32_t /*uA*/, uint32_t /*uB*/)
{
    switch (uCode) {
    case CTLN_EDIT_ACTIVE:
        if (m_uState == EDIT_DISABLED) {
            // No keypad stays open for a field that cannot take keys.
            EndOwnEdit();
            return 1;
        }
        RequestKeypad();
        m_uState = EDIT_EDITING;
        // The caret starts visible with a full period ahead of it.
        m_uCaretTime = NowMs();
        m_byCaret = 1;
        RepaintAll();
        Notify(CTLN_SHOW_ME, 0, 0);
        Notify(CTLN_EDIT_BEGIN, m_uId, 0);
        return 1;
    case CTLN_EDIT_INACTIVE:
        m_byCaret = 0;
        // Commits before UpdateText, so the text is refreshed from the committed value, and
        // notifies last, so listeners find the edit finished.
        CommitText();
        UpdateText();
        // Only an editing field becomes idle; a disabled one must stay disabled.
        if (m_uState == EDIT_EDITING)
            m_uState = EDIT_IDLE;
        RepaintAll();
        Notify(CTLN_EDIT_COMMIT, m_uId, 1);
        return 1;
    default: return 0;
    }
}

void editbase::Tick()
{
    // The comparison relies on the numeric order of the states: no value up to EDIT_IDLE blinks.
    if (m_uState > EDIT_IDLE && ElapsedMs(m_uCaretTime) >= EDIT_CARET_MS) {
        // The period restarts from now, so a late tick toggles the caret once and does not catch
        // up on missed periods.
        m_uCaretTime = NowMs();
        m_byCaret = m_byCaret ? 0 : 1;
        RepaintAll();
    }
}

void editbase::SetDisabled(bool bDisabled)
{
    if (bDisabled) {
        // The edit ends first; the disabled state then overrides the idle that CTLN_EDIT_INACTIVE
        // may have left.
        EndOwnEdit();
        m_uState = EDIT_DISABLED;
        m_byCaret = 0;
    } else if (m_uState == EDIT_DISABLED) {
        m_uState = EDIT_IDLE;
        m_byCaret = 0;
    }
    RepaintAll();
}

void editbase::SetLeftAligned(bool bLeft)
{
    // Reduced to 0 or 1 for the comparison, so setting the same alignment again causes no repaint.
    const uint8_t byLeft = bLeft ? 1 : 0;
    if (byLeft == m_byLeft)
        return;
    m_byLeft = byLeft;
    RepaintAll();
}

void editbase::RestartCaret()
{
    // Outside an edit the caret must stay hidden.
    if (!IsEditing())
        return;
    m_byCaret = 1;
    m_uCaretTime = NowMs();
}

void editbase::KeyAccepted()
{
    RestartCaret();
    // Repaints outside an edit as well, since the text may have changed.
    RepaintAll();
}

void editbase::DrawEdit(gfxdc* pDC, const rect* prOwner, control* /*pOwner*/, screenman* pScreen, uint32_t uDirection)
{
    const screenstyle& style = pScreen != nullptr ? pScreen->GetStyle() : g_AppScreenStyle;
    const textstyle& ts = style.aText[TEXTSTYLE_EDIT];
    const int32_t s = style.iSpacing;
    const int32_t i = ts.iInset;
    const rect R = *prOwner;

    rect rFrame = R;
    pDC->SetFillColor(IsEditing() ? PALETTE_EDIT_FRAME_EDITING : PALETTE_EDIT_FRAME_IDLE, BLENDMODE_COPY);
    // Fills the whole rectangle in the frame colour; the smaller fill further down leaves a border
    // s pixels wide.
    pDC->gfxdc_vivante::FillRect(rFrame);
    rect rInside = {R.x + s, R.y + s, R.w - 2 * s, R.h - 2 * s};
    if (RectIsEmpty(rInside))
        return;
    // Everything after the frame stays inside it.
    rectrgn rgnClip = pDC->GetClip();
    // The clip region does not move with the drawing origin, so the origin is added to the field's
    // local coordinates. Intersecting keeps the limits already set by the caller.
    rgnClip.IntersectRect({rInside.x + pDC->GetOriginX(), rInside.y + pDC->GetOriginY(), rInside.w, rInside.h});
    pDC->SetClipRegion(rgnClip);
    const argb cInside = m_uState == EDIT_EDITING ? PALETTE_EDIT_BACK_EDITING
                         : m_uState == EDIT_IDLE  ? PALETTE_EDIT_BACK_IDLE
                                                  : PALETTE_EDIT_BACK_DISABLED;
    pDC->SetFillColor(cInside, BLENDMODE_COPY);
    rect rFill = rInside;
    pDC->gfxdc_vivante::FillRect(rFill);
    if (ts.pFont == nullptr)
        return;

    const textflags uFlags = DirectionRotation(uDirection) | BMPFONT_VALIGN_CENTRE;
    rect rMeasured;
    // A null target only measures. The result may start away from (0, 0), which is why its x and y
    // are subtracted when the text is drawn.
    bmpfont::DrawText(rMeasured, nullptr, 0, 0, uFlags, m_sText.Str(), *ts.pFont);
    const bool bAlongY = (uDirection & DIR_VERTICAL) != 0;
    const int32_t iTextPrimary = bAlongY ? rMeasured.h : rMeasured.w;
    const int32_t iTextSecondary = bAlongY ? rMeasured.w : rMeasured.h;
    const int32_t iRPrimary = bAlongY ? R.h : R.w;
    rect rBox;
    // Left alignment holds only while text, insets and caret fit. With R.w = 100, s = 1 and i = 5
    // the limit is 86 pixels, which end at 91 in either branch. Longer text is aligned at its end,
    // so the caret stays in view and the clip cuts off the beginning.
    if (m_byLeft && iRPrimary >= iTextPrimary + 4 * s + 2 * i) {
        rect rRoom;
        GrowPrimary(rRoom, uDirection, R, POS_START, -(s + i));
        AlignInRect(rBox, uDirection, rRoom, ANCHOR_ML, iTextPrimary, iTextSecondary);
    } else {
        rect rRoom;
        // Leaves room for the caret after the text: 3 * s + i is 8 pixels with s = 1 and i = 5.
        GrowPrimary(rRoom, uDirection, R, POS_END, -(3 * s + i));
        AlignInRect(rBox, uDirection, rRoom, ANCHOR_MR, iTextPrimary, iTextSecondary);
    }
    if (!m_sText.IsEmpty()) {
        pDC->SetForeColor(PALETTE_TEXT, BLENDMODE_OVER);
        rect rOut;
        bmpfont::DrawText(rOut, pDC, rBox.x - rMeasured.x, rBox.y - rMeasured.y, uFlags, m_sText.Str(), *ts.pFont);
    }
    if (m_byCaret) {
        // One pixel past the text's end, centred across.
        point pt;
        RectAnchorPoint(pt, uDirection, rBox, ANCHOR_MR);
        // The anchor is the text's last pixel, so one more than the gap is added: text ending at
        // 91 puts the caret at 93.
        OffsetPoint(pt, pt, uDirection, CARET_GAP + 1, 0);
        rect rCaret;
        rect rLine;
        // rLine supplies the position across the text and rCaret the one along it, so the caret's
        // height and place do not depend on the measured text.
        AlignInRect(rLine, uDirection, R, ANCHOR_ML, 2 * s, ts.iHeight);
        PlaceSize(rCaret, uDirection, pt, ANCHOR_ML, 2 * s, ts.iHeight);
        // Across, the bar is centred on the field.
        if (bAlongY) {
            rCaret.x = rLine.x;
        } else {
            rCaret.y = rLine.y;
        }
        pDC->SetFillColor(PALETTE_TEXT, BLENDMODE_COPY);
        pDC->gfxdc_vivante::FillRect(rCaret);
    }
}

} // namespace cmnctl
