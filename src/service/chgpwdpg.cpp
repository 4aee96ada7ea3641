/*
 * Lets a permitted user type a new passcode twice into masked fields and stores it when both
 * entries agree and pass the checks. A field receives activation and key messages, keeps the text
 * and bubbles commits and clicks up to the page, which reacts to an Enter commit and ignores one
 * caused by losing the focus. The second field stays hidden and disabled until Enter in the first.
 * The target user is looked up afresh at showing and at Enter, and leaving through Cancel, the
 * trail or success clears both entries first.
 */
#include "service/chgpwdpg.h"

#include "appsvc/secureuser.h"
#include "cmnctl/direction.h"
#include "cmnctl/editbase.h"
#include "cmnctl/palette.h"
#include "cmnctl/screenman.h"
#include "gfx/bmpfonts.h"
#include "gfx/tempdc.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "runtime/thread.h"
#include "service/menutemplate.h"
#include "winman/gestureman.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_FIRST_PROMPT = 217;
constexpr uint32_t TEXT_SECOND_PROMPT = 218;
constexpr uint32_t TEXT_MISMATCH = 220;
constexpr uint32_t TEXT_UNUSABLE = 221;
constexpr uint32_t TEXT_CANCEL = 222;
constexpr uint32_t TEXT_TITLE = 225;

constexpr rect FIRST_PROMPT_RECT = {914, 50, 50, 668};
constexpr rect SECOND_PROMPT_RECT = {774, 50, 50, 668};
constexpr rect RESULT_RECT = {614, 110, 60, 608};
constexpr cmnctl::point FIRST_FIELD_AT = {834, 70};
constexpr cmnctl::point SECOND_FIELD_AT = {694, 70};
constexpr cmnctl::point CANCEL_AT = {11, 81};
constexpr cmnctl::point RESULT_IMAGE_AT = {644, 80};
constexpr uint32_t RESULT_IMAGE = 15;
constexpr float RESULT_IMAGE_SCALE = 1.0f;
constexpr int32_t PROMPT_MARGIN = 10;
constexpr uint32_t PROMPT_VALIGN = 0x30;
constexpr uint32_t RESULT_VALIGN = 0x20;

// The caret: this thick, one and a half mask lengths long.
constexpr int32_t CARET_THICKNESS = 2;

// Mask centres sit at (1 + 3 k) half lengths along the field.
int32_t MaskCentre(uint32_t uIdx, int32_t iLength)
{
    // For a mask 20 long the centres are 10, 40, 70 and 100: a step of one and a half lengths,
    // which leaves half a length free between neighbours.
    return (1 + 3 * int32_t(uIdx)) * iLength / 2;
}

} // namespace

chgpwdpgedit::chgpwdpgedit(cmnctl::screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId)
    : cmnctl::editmirrorable(pScreen, uDirection, pParent), m_uId(uId), m_uMax(CHGPWD_CODE_LEN),
      m_uState(STATE_ENABLED), m_bCaret(false), m_uCaretTime(0)
{
    SetRect(rect{0, 0, FIELD_WIDTH, FIELD_HEIGHT});
}

chgpwdpgedit::~chgpwdpgedit()
{
    // The edit is ended while the field is still whole, so that the screen manager is not left
    // with an active edit that no longer exists.
    EndOwnEdit();
    Clear();
}

void chgpwdpgedit::EndOwnEdit()
{
    if (GetScreenMan() != nullptr)
        GetScreenMan()->EndEditIn(this);
}

void chgpwdpgedit::Notify(uint32_t uCode, uint32_t uA, uint32_t uB)
{
    control::Broadcast(this, BCAST_BUBBLE, this, uCode, uA, uB);
}

void chgpwdpgedit::Changed()
{
    // Restarting the blink with the caret on keeps it visible while keys follow each other faster
    // than the blink period.
    m_bCaret = true;
    m_uCaretTime = NowMs();
    RepaintAll();
}

void chgpwdpgedit::Clear()
{
    m_sText = wstr();
    RepaintAll();
}

void chgpwdpgedit::SetMaxLength(uint32_t uMax)
{
    m_uMax = uMax;
    // An entry longer than the new limit is cut at once, since OnKey merely stops further
    // characters; a shorter one is left alone.
    if (m_sText.GetLength() > uMax) {
        wchar_t* p = m_sText.GetBuffer(uMax);
        (void)p;
        m_sText.ReleaseBuffer(uMax);
        RepaintAll();
    }
}

void chgpwdpgedit::SetDisabled(bool bDisabled)
{
    if (bDisabled) {
        // The state is set after the edit has ended: an inactive message handled during that call
        // would turn editing into enabled, and the assignment below must have the last word.
        EndOwnEdit();
        m_uState = STATE_DISABLED;
    } else {
        m_uState = STATE_ENABLED;
    }
    m_bCaret = false;
    RepaintAll();
}

void chgpwdpgedit::BeginEdit()
{
    // The old text goes before activation, so the field begins empty. A disabled field has to be
    // enabled before this call, as OnMessage refuses activation otherwise.
    m_sText = wstr();
    RepaintAll();
    if (GetScreenMan() != nullptr)
        GetScreenMan()->SetActiveEdit(this);
}

void chgpwdpgedit::Tick()
{
    // The caret blinks in the editing state alone; the repaint is requested once per toggle, not
    // on each tick.
    if (m_uState == STATE_EDITING && ElapsedMs(m_uCaretTime) >= cmnctl::EDIT_CARET_MS) {
        m_bCaret = !m_bCaret;
        m_uCaretTime = NowMs();
        RepaintAll();
    }
}

uint32_t chgpwdpgedit::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    switch (uCode) {
    case CTLN_EDIT_ACTIVE:
        // A disabled field that is made active gives the edit straight back and sends no
        // CTLN_EDIT_BEGIN.
        if (m_uState == STATE_DISABLED) {
            EndOwnEdit();
            return 1;
        }
        if (GetScreenMan() != nullptr)
            GetScreenMan()->SetEditKeyMode(cmnctl::KEYMODE_UNSIGNED);
        m_uState = STATE_EDITING;
        Changed();
        Notify(CTLN_EDIT_BEGIN, m_uId, 0);
        return 1;
    case CTLN_EDIT_INACTIVE:
        m_bCaret = false;
        // The test keeps a disabled field disabled when the inactive message reaches it.
        if (m_uState == STATE_EDITING)
            m_uState = STATE_ENABLED;
        RepaintAll();
        // The last argument tells the two commits apart: 1 for lost focus, 0 for the Enter key.
        // The page checks codes for 0 alone, so moving to the other field does not trigger a
        // check.
        Notify(CTLN_EDIT_COMMIT, m_uId, 1);
        return 1;
    case CTLN_KEY: return OnKey(uA, uB);
    default: return 0;
    }
}

uint32_t chgpwdpgedit::OnKey(uint32_t uKind, uint32_t uKey)
{
    const uint32_t uLen = m_sText.GetLength();
    if (uKind == cmnctl::KEYNOTICE_CHAR) {
        // At the limit a character is dropped but still reported as handled: with a limit of 4, a
        // fifth key changes nothing.
        if (uLen < m_uMax) {
            const wchar_t awc[2] = {wchar_t(uKey), 0};
            m_sText += awc;
            Changed();
        }
        return 1;
    }
    switch (uKey) {
    // Enter leaves the text and the editing state as they are; what follows is up to the page.
    case cmnctl::KEYCMD_ENTER: Notify(CTLN_EDIT_COMMIT, m_uId, 0); break;
    case cmnctl::KEYCMD_CLEAR:
        m_sText = wstr();
        Changed();
        break;
    case cmnctl::KEYCMD_BACKSPACE:
        // On an empty text uLen - 1 would wrap around to the largest unsigned value.
        if (uLen > 0) {
            m_sText.GetBuffer(uLen);
            m_sText.ReleaseBuffer(uLen - 1);
            Changed();
        }
        break;
    default: break;
    }
    return 1;
}

uint32_t chgpwdpgedit::HandleEditGesture(gestureevent* pEvent, control*, const rect*, cmnctl::screenman*, uint32_t)
{
    if (m_uState == STATE_DISABLED)
        return 0;
    if (pEvent->uType == GESTURE_PRESS) {
        pEvent->uFlags |= GESTURE_WANT_TAP;
        return 1;
    }
    if (pEvent->uType == GESTURE_TAP) {
        // A tap on the field already being edited does not activate it again, so no second
        // CTLN_EDIT_BEGIN is sent.
        if (m_uState != STATE_EDITING && GetScreenMan() != nullptr)
            GetScreenMan()->SetActiveEdit(this);
        // This click carries the field's id, 1 or 2; the page's OnClick acts on CANCEL_ID and lets
        // it pass.
        Notify(CTLN_CLICK, m_uId, 0);
        return 0;
    }
    return 1;
}

void chgpwdpgedit::DrawEdit(gfxdc* pDC, const rect* prOwner, control*, cmnctl::screenman* pScreen, uint32_t uDirection)
{
    const int32_t s = pScreen != nullptr ? pScreen->GetStyle().iSpacing : 0;
    const rect R = *prOwner;
    // Fills get copies because FillRect changes the rectangle it is given, and R is needed again
    // for the inside and the masks.
    rect rFrame = R;
    pDC->SetFillColor(m_uState == STATE_EDITING ? PALETTE_EDIT_FRAME_EDITING : PALETTE_EDIT_FRAME_IDLE, BLENDMODE_COPY);
    pDC->gfxdc_vivante::FillRect(rFrame);
    // The frame is what remains visible of the first fill: with spacing 2, an 80 by 250 field
    // keeps an inside of 76 by 246.
    rect rInside = {R.x + s, R.y + s, R.w - 2 * s, R.h - 2 * s};
    if (RectIsEmpty(rInside))
        return;
    const argb cFace = m_uState == STATE_EDITING   ? PALETTE_EDIT_BACK_EDITING
                       : m_uState == STATE_ENABLED ? PALETTE_EDIT_BACK_IDLE
                                                   : PALETTE_EDIT_BACK_DISABLED;
    pDC->SetFillColor(cFace, BLENDMODE_COPY);
    rect rFace = rInside;
    pDC->gfxdc_vivante::FillRect(rFace);
    DrawMasks(pDC, R, uDirection);
}

// The mask is made black once in a borrowed surface; without one nothing
// of the entry is drawn, so no character can ever show instead.
void chgpwdpgedit::DrawMasks(gfxdc* pDC, const rect& R, uint32_t uDirection)
{
    const uint32_t uCount = m_sText.GetLength();
    // This returns before a surface is borrowed, so an idle empty field costs none.
    if (uCount == 0 && !m_bCaret)
        return;
    uint32_t hTemp = 0;
    if (!tempdc::TryAcquire(hTemp))
        return;
    const gfxdc& mask = images::GetImage(IMGCAT_FIXED, CHGPWD_MASK_IMAGE);
    const int32_t w = mask.GetWidth();
    const int32_t h = mask.GetHeight();
    const bool bTurned = (uDirection & cmnctl::DIR_VERTICAL) != 0;
    // The mask image itself is not rotated; in a vertical direction the entry runs along its
    // height, so that is the length the spacing is built on.
    const int32_t L = bTurned ? h : w;
    gfxdc& black = tempdc::Get(hTemp);
    rect rGlyph = {0, 0, w, h};
    // The borrowed surface may hold earlier content, so the area is cleared before the mask is
    // copied in.
    black.SetFillColor(0, BLENDMODE_COPY);
    black.gfxdc_vivante::FillRect(rGlyph);
    rect rSrc = {0, 0, w, h};
    rect rDst = rSrc;
    black.Blit(GFXMOV, mask, rSrc, rDst, ALPHA_OPAQUE);
    // Atop keeps the alpha already in the surface, so the text colour lands on the mask's shape
    // and the area around it stays transparent.
    black.SetFillColor(PALETTE_TEXT, BLENDMODE_ATOP);
    rGlyph = {0, 0, w, h};
    black.gfxdc_vivante::FillRect(rGlyph);

    cmnctl::point ptStart;
    cmnctl::RectAnchorPoint(ptStart, uDirection, R, cmnctl::ANCHOR_ML);
    for (uint32_t u = 0; u < uCount; ++u) {
        cmnctl::point pt;
        cmnctl::OffsetPoint(pt, ptStart, uDirection, MaskCentre(u, L), 0);
        rect rFrom = {0, 0, w, h};
        rect rTo = {pt.x - w / 2, pt.y - h / 2, w, h};
        pDC->Blit(BLENDMODE_OVER_OPAQUE, black, rFrom, rTo, ALPHA_OPAQUE);
    }
    // Released before the caret, which is a plain fill and does not need the surface; black must
    // not be used from here on.
    tempdc::Release(hTemp);
    if (m_bCaret) {
        cmnctl::point pt;
        // The caret takes the centre of the next mask: after two characters of length 20 it stands
        // at 70, where the third would go.
        cmnctl::OffsetPoint(pt, ptStart, uDirection, MaskCentre(uCount, L), 0);
        rect rCaret;
        cmnctl::PlaceSize(rCaret, uDirection, pt, cmnctl::ANCHOR_C, CARET_THICKNESS, 3 * L / 2);
        pDC->SetFillColor(PALETTE_TEXT, BLENDMODE_COPY);
        pDC->gfxdc_vivante::FillRect(rCaret);
    }
}

chgpwdpg::chgpwdpg(myscrnman* pScreen) : m_pScreen(pScreen)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pStack.reset(new pagestack(this, PAGESRC_STACK, PagesScreenRect()));
    m_pFirstPrompt.reset(new cmnctl::txtlabel(pScreen, uDir, m_pStack.get()));
    m_pSecondPrompt.reset(new cmnctl::txtlabel(pScreen, uDir, m_pStack.get()));
    m_pFirst.reset(new chgpwdpgedit(pScreen, uDir, m_pStack.get(), FIRST_ID));
    m_pSecond.reset(new chgpwdpgedit(pScreen, uDir, m_pStack.get(), SECOND_ID));
    m_pResultImage.reset(new scaleimg(m_pStack.get(), true));
    m_pResult.reset(new cmnctl::txtlabel(pScreen, uDir, m_pStack.get()));
    m_pCancel.reset(new cmnctl::menubtn(pScreen, uDir, m_pStack.get(), CANCEL_ID));

    const struct {
        cmnctl::txtlabel* pLabel;
        rect rc;
        uint32_t uTextId;
    } PROMPTS[] = {
        {m_pFirstPrompt.get(), FIRST_PROMPT_RECT, TEXT_FIRST_PROMPT},
        {m_pSecondPrompt.get(), SECOND_PROMPT_RECT, TEXT_SECOND_PROMPT},
    };
    for (const auto& prompt : PROMPTS) {
        prompt.pLabel->SetRect(prompt.rc);
        prompt.pLabel->SetTextId(prompt.uTextId);
        prompt.pLabel->SetFont(&bmpfont71);
        prompt.pLabel->SetMarginAlong(PROMPT_MARGIN);
        prompt.pLabel->SetVAlign(PROMPT_VALIGN);
    }
    m_pFirst->SetPos(FIRST_FIELD_AT.x, FIRST_FIELD_AT.y);
    m_pSecond->SetPos(SECOND_FIELD_AT.x, SECOND_FIELD_AT.y);
    m_pResultImage->SetImage(IMGCAT_FIXED, RESULT_IMAGE);
    m_pResultImage->SetAnchored(cmnctl::ANCHOR_C, RESULT_IMAGE_AT.x, RESULT_IMAGE_AT.y, RESULT_IMAGE_SCALE);
    m_pResult->SetRect(RESULT_RECT);
    m_pResult->SetFont(&bmpfont61);
    m_pResult->SetVAlign(RESULT_VALIGN);
    m_pCancel->SetTextId(TEXT_CANCEL);
    m_pCancel->SetPos(CANCEL_AT.x, CANCEL_AT.y);

    // The page starts with the first field alone; OnEnter reveals the rest.
    m_pSecondPrompt->SetVisible(false);
    m_pSecond->SetVisible(false);
    m_pResultImage->SetVisible(false);
    m_pResult->SetVisible(false);
}

chgpwdpg::~chgpwdpg()
{
    // The children go before the stack that was given to them as parent.
    m_pCancel.reset();
    m_pResult.reset();
    m_pResultImage.reset();
    m_pSecond.reset();
    m_pFirst.reset();
    m_pSecondPrompt.reset();
    m_pFirstPrompt.reset();
    m_pStack.reset();
}

controlstack* chgpwdpg::GetControl(uint32_t uScreen)
{
    return uScreen == PAGES_SCREEN ? m_pStack.get() : nullptr;
}

uint32_t chgpwdpg::OnEvent(uint32_t uSource, control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uSource == PAGESRC_MANAGER)
        return uCode == CTLN_PAGE_SHOWN ? OnShown() : 0;
    switch (uCode) {
    // A commit with uB = 1 comes from a field losing the focus and is swallowed here.
    case CTLN_EDIT_COMMIT: return uB == 0 ? OnEnter(uA) : 1;
    case CTLN_CLICK: return OnClick(uA);
    case CTLN_TRAIL_LEVEL: return OnTrail(uA);
    default: return 0;
    }
}

// The argument is a signed index: -1, its default, is no user at all.
secureuser* chgpwdpg::Target() const
{
    const int32_t iUser = pages::GetShared();
    const secureuser* pCurrent = secureuser::GetCurrent();
    // The sign is tested before the cast, since -1 would become 4294967295. SECUREUSER_TOP itself
    // is still a valid index.
    if (iUser < 0 || iUser > int32_t(SECUREUSER_TOP) || pCurrent == nullptr)
        return nullptr;
    secureuser* pTarget = secureuser::GetByIndex(uint32_t(iUser));
    return pCurrent->CanSetPasscode(pTarget) ? pTarget : nullptr;
}

uint32_t chgpwdpg::OnShown()
{
    const secureuser* pTarget = Target();
    // Without a permitted target the page goes back before it touches the title or the fields.
    if (pTarget == nullptr) {
        Leave();
        return 1;
    }
    g_menuTemplate.SetTitle(TEXT_TITLE);
    g_menuTemplate.SetTitleArg(0, pTarget->GetDisplayName());
    g_menuTemplate.HideTrail();

    ClearEntries();
    // Enabling must come before BeginEdit, because a disabled field gives up the edit as soon as
    // it becomes active.
    m_pFirst->SetDisabled(false);
    m_pFirst->BeginEdit();
    m_pSecondPrompt->SetVisible(false);
    m_pSecond->SetDisabled(true);
    m_pSecond->SetVisible(false);
    m_pResultImage->SetVisible(false);
    m_pResult->SetVisible(false);
    return 1;
}

uint32_t chgpwdpg::OnEnter(uint32_t uField)
{
    const wstr sCode = m_pFirst->GetText();
    const bool bEqual = sCode == m_pSecond->GetText();
    // Looked up again instead of being kept from OnShown, so a change of the page argument or the
    // current user in between ends the page without setting anything.
    secureuser* pTarget = Target();
    if (pTarget == nullptr) {
        Leave();
        return 1;
    }
    // Equality alone is not enough: two empty fields are equal as well, and the length test stops
    // them. When both fields already match, Enter in the first one is accepted too.
    if (bEqual && sCode.GetLength() >= CHGPWD_CODE_LEN && pTarget->IsPasscodeFree(sCode.Str())) {
        pTarget->SetPasscode(sCode.Str());
        Leave();
        return 1;
    }
    // "12" typed twice gives the unusable text, as does a code already taken; "1234" against
    // "1235" gives the mismatch text. After Enter in the first field the text is set but this call
    // does not show it.
    m_pResult->SetTextId(bEqual ? TEXT_UNUSABLE : TEXT_MISMATCH);
    if (uField == FIRST_ID) {
        m_pSecondPrompt->SetVisible(true);
        // Enabled before it is made active, for the same reason as the first field in OnShown.
        m_pSecond->SetDisabled(false);
        m_pSecond->SetVisible(true);
        m_pScreen->SetActiveEdit(m_pSecond.get());
    } else {
        m_pResultImage->SetVisible(true);
        m_pResult->SetVisible(true);
    }
    return 1;
}

uint32_t chgpwdpg::OnClick(uint32_t uId)
{
    if (uId == CANCEL_ID)
        Leave();
    return 1;
}

uint32_t chgpwdpg::OnTrail(uint32_t uLevel)
{
    // The entries are cleared here as well, because this way out jumps to the tapped level and
    // does not pass through Leave.
    ClearEntries();
    g_menuTemplate.PopTo(uLevel);
    return 1;
}

void chgpwdpg::ClearEntries()
{
    m_pFirst->Clear();
    m_pSecond->Clear();
}

void chgpwdpg::Leave()
{
    ClearEntries();
    g_menuTemplate.Back();
}
