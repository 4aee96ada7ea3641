/*
 * Lays out, draws and handles a tab button whose height follows its turned text. A text change
 * makes OnMessage measure the text, store its height and call SetRect, which derives the full
 * height and pushes the dependant below. A dependant that is also an arrowbtn moves its own
 * dependant in turn, so one change runs down the whole trail. Taps go to the callback, or up the
 * parents when none was given.
 */
#include "controls/arrowbtn.h"

#include "cmnctl/palette.h"
#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_vivante.h"
#include "runtime/assertfail.h"
#include "winman/gestureman.h"

namespace {

constexpr rect ARROWBTN_INITIAL = {0, 0, 49, 35};
constexpr int32_t ARROWBTN_INITIAL_DEPTH = 25;
// Body height beyond the text, and the gap to the dependant.
constexpr int32_t ARROWBTN_BODY_EXTRA = 10;
constexpr int32_t ARROWBTN_DEPENDANT_GAP = 1;
constexpr uint32_t ARROWBTN_TEXT_FLAGS = BMPFONT_ROT_CW | BMPFONT_VALIGN_CENTRE | BMPFONT_DRAW_L;

struct arrowcolours {
    argb cFill;
    argb cOutline;
    argb cText;
};
// Indexed by button state, so the rows must keep the order of arrowbtnstate. ARROWBTN_HIDDEN has
// no row and falls outside the count, which is how Draw skips it.
const arrowcolours g_aColours[] = {
    {PALETTE_FACE, PALETTE_TRAIL_OUTLINE, PALETTE_TEXT},
    {PALETTE_FACE_SELECTED, PALETTE_TRAIL_OUTLINE_SELECTED, PALETTE_TEXT},
    {PALETTE_FACE, PALETTE_TRAIL_OUTLINE, PALETTE_TEXT_DISABLED},
};
constexpr uint32_t ARROWBTN_DRAWN_STATE_CNT = sizeof(g_aColours) / sizeof(g_aColours[0]);

} // namespace

arrowbtn::arrowbtn(control* pParent, uint32_t uId, arrowbtncallback pfnCallback, void* pExtra)
    : txtctl(pParent, &bmpfont43), m_pfnCallback(pfnCallback ? pfnCallback : DefaultClick), m_pExtra(pExtra),
      m_uState(ARROWBTN_NORMAL), m_uId(uId), m_iArrow(ARROWBTN_INITIAL_DEPTH), m_iTextHeight(0), m_pDependant(nullptr)
{
    // The initial values already agree with SetRect's formula: depth (49 + 1) / 2 = 25, and height
    // 0 + 10 + 25 = 35.
    control::SetRect(ARROWBTN_INITIAL);
}

arrowbtn::~arrowbtn() = default;

void arrowbtn::DefaultClick(arrowbtn* pBtn, uint32_t uCode, uint32_t uId, void* /*pExtra*/)
{
    control::Broadcast(pBtn, BCAST_BUBBLE, pBtn, uCode, uId, 0);
}

void arrowbtn::SetState(uint32_t uState)
{
    if (uState == m_uState)
        return;
    m_uState = uState;
    // Only the look changes: a hidden button keeps its size and its place in the trail.
    Invalidate();
}

bool arrowbtn::SetDependant(control* pDependant)
{
    ASSERT(pDependant!=this);
    // A chain leading back here would move the buttons round for ever.
    for (control* pNext = pDependant; pNext != nullptr;) {
        arrowbtn* pBtn = dynamic_cast<arrowbtn*>(pNext);
        if (!pBtn)
            break;
        if (pBtn->m_pDependant == this)
            return false;
        pNext = pBtn->m_pDependant;
    }
    // The pointer is not owned, and null detaches. The dependant is not moved here, only at the
    // next SetRect or SetPos.
    m_pDependant = pDependant;
    return true;
}

void arrowbtn::SetRect(const rect& r)
{
    // The height passed in is ignored. Width 49 with a text height of 60 gives depth 25 and height
    // 95, so the dependant goes 96 below the top.
    m_iArrow = (r.w + 1) / 2;
    const int32_t iH = m_iTextHeight + ARROWBTN_BODY_EXTRA + m_iArrow;
    control::SetRect({r.x, r.y, r.w, iH});
    if (m_pDependant)
        m_pDependant->SetPos(r.x, r.y + iH + ARROWBTN_DEPENDANT_GAP);
}

void arrowbtn::SetPos(int32_t x, int32_t y)
{
    control::SetPos(x, y);
    // Adds up the same parts as SetRect; a change to the height formula must be made in both.
    if (m_pDependant)
        m_pDependant->SetPos(x, y + m_iArrow + m_iTextHeight + ARROWBTN_BODY_EXTRA + ARROWBTN_DEPENDANT_GAP);
}

void arrowbtn::Draw(gfxdc* pDC, const rect* /*prScreen*/, controlrenderer* /*pRenderer*/)
{
    if (m_uState >= ARROWBTN_DRAWN_STATE_CNT)
        return;
    const arrowcolours& c = g_aColours[m_uState];
    const int32_t iW = GetRect().w;
    const int32_t iH = GetRect().h;
    const int32_t a = m_iArrow;
    pDC->SetForeColor(c.cFill, BLENDMODE_OVER);
    // Fills the head row by row inside the outline: at width 49, row 1 is the single column 24 and
    // row 24 runs from 1 to 47.
    for (int32_t i = 1; i < a; ++i)
        pDC->DrawLine(a - i, i, iW - 1 - a + i, i);
    pDC->SetForeColor(c.cOutline, BLENDMODE_OVER);
    pDC->DrawLine(0, a - 1, a - 1, 0);
    // The right edge begins at row 1 for an odd width, because the left edge already ends on the
    // single tip pixel. An even width has a tip two pixels wide, so it begins at row 0.
    pDC->DrawLine(a, iW % 2, iW - 1, a - 1);
    rect rBody = {0, a, iW, iH - a};
    pDC->SetFillColor(c.cFill, BLENDMODE_OVER);
    pDC->gfxdc_vivante::FillRect(rBody);
    rect rText = {0, a, iW, iH - a};
    pDC->SetForeColor(c.cText, BLENDMODE_OVER);
    DrawInRect(nullptr, pDC, &rText, cmnctl::TXTDRAW_JUSTIFIED, ARROWBTN_TEXT_FLAGS);
}

uint32_t arrowbtn::HandleGesture(gestureevent* pEvent)
{
    if (m_uState == ARROWBTN_HIDDEN)
        return 0;
    if (pEvent->uType == GESTURE_PRESS) {
        // A disabled button claims the press as well, and the tap is then dropped below.
        pEvent->uFlags |= GESTURE_WANT_TAP;
        return 1;
    }
    if (pEvent->uType == GESTURE_TAP) {
        // A disabled tab shows it cannot be used: it does not click.
        if (m_uState != ARROWBTN_DISABLED)
            m_pfnCallback(this, CTLN_CLICK, m_uId, m_pExtra);
        return 0;
    }
    return 1;
}

uint32_t arrowbtn::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uCode == CTLN_TEXT_CHANGED) {
        const rect& r = GetRect();
        rect rBody = {0, m_iArrow, r.w, r.h - m_iArrow};
        rect rOut = {0, 0, 0, 0};
        // Measures only, with no drawing target. Width, justification and flags must match those
        // in Draw, or the stored height would not fit the drawn text.
        DrawInRect(&rOut, nullptr, &rBody, cmnctl::TXTDRAW_JUSTIFIED, ARROWBTN_TEXT_FLAGS);
        m_iTextHeight = rOut.h;
        SetRect(GetRect());
        Invalidate();
        return 1;
    }
    return txtctl::OnMessage(pSender, uCode, uA, uB);
}
