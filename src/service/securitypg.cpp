/*
 * Shows and changes the rights of one selected user at a time, in the rows of a tree.
 * BuildUserList collects the users the current one may configure, SelectUser sets m_uSelected and
 * m_bRows from the drop-down, and the layout methods read both to show or hide each row's
 * controls, so they must be set before Refresh. Clicks and answers arrive in OnEvent and end in
 * the setters of secureuser, which may refuse. The list belongs to the user in m_uBuiltFor and is
 * rebuilt when another one is current.
 */
#include "service/securitypg.h"

#include <algorithm>
#include <iterator>

#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "gfx/bmpfont.h"
#include "gfx/bmpfonts.h"
#include "pages/dlgmsgbox.h"
#include "pages/myscrnman.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"
#include "services/pageid.h"
#include "text/uiphrases.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 215;
constexpr uint32_t TEXT_FILLED = 159;
constexpr uint32_t TEXT_ACCESS = 202;
constexpr uint32_t TEXT_GESTURE = 227;
constexpr uint32_t TEXT_GESTURE_NORMAL = 210;
constexpr uint32_t TEXT_GESTURE_SIMPLE = 211;
constexpr uint32_t TEXT_LOGIN = 209;
constexpr uint32_t TEXT_CONFIGURE = 212;
constexpr uint32_t TEXT_CHANGE_PWD = 208;
constexpr uint32_t TEXT_SIMPLE = 216;
constexpr uint32_t TEXT_DISABLED = 150;
constexpr uint32_t TEXT_ENABLED = 151;
constexpr uint32_t TEXT_NEEDS_PASSCODE = 226;
// Indexed by the switch position: 0 is off and 1 is on, as in the Select calls below.
constexpr uint32_t SWITCH_TEXTS[] = {TEXT_DISABLED, TEXT_ENABLED};

// These ids must stay below PERM_ID, 100, where the permission rows begin.
enum : uint32_t {
    ITEM_HEADING = 0,
    ITEM_ACCESS = 1,
    ITEM_USERS = 2,
    ITEM_PASSCODE = 3,
    ITEM_SIMPLE = 4,
    ITEM_SEPARATOR = 5,
};
constexpr uint32_t ROW_LOGIN = 0;
constexpr uint32_t ROW_PERM_FIRST = 1;

// PERM_ID + n stands for entry n of SECURITY_PERM_ROWS, so a change of order there must be
// followed here. Login, entry 0, stands apart from the others, together with the simple gesture
// and the passcode.
const cmnctl::hieritem ROWS[] = {
    {0, ITEM_ACCESS, TEXT_FILLED},
    {0, ITEM_SEPARATOR, TEXT_FILLED},
    {0, ITEM_USERS, TEXT_FILLED},
    {1, ITEM_HEADING, 213},
    {2, securitypg::PERM_ID + 0, TEXT_FILLED},
    {2, ITEM_SIMPLE, TEXT_FILLED},
    {2, ITEM_PASSCODE, TEXT_FILLED},
    {1, ITEM_HEADING, 214},
    {2, securitypg::PERM_ID + 1, TEXT_FILLED},
    {2, securitypg::PERM_ID + 2, TEXT_FILLED},
    {2, securitypg::PERM_ID + 3, TEXT_FILLED},
    {2, securitypg::PERM_ID + 4, TEXT_FILLED},
    {2, securitypg::PERM_ID + 5, TEXT_FILLED},
    {2, securitypg::PERM_ID + 6, TEXT_FILLED},
    {2, securitypg::PERM_ID + 7, TEXT_FILLED},
    {2, securitypg::PERM_ID + 8, TEXT_FILLED},
    {2, securitypg::PERM_ID + 9, TEXT_FILLED},
    {2, securitypg::PERM_ID + 10, TEXT_FILLED},
};

constexpr int32_t SEPARATOR_THICKNESS = 2;
constexpr int32_t SEPARATOR_INSET = 20;
constexpr int32_t CONFIGURE_MARGIN = 15;
constexpr int32_t USER_LIST_GAP = 10;
constexpr int32_t CHANGE_PWD_CELLS = 5;
constexpr int32_t SEPARATOR_Z = 0;

bool MayChange(const secureuser* pTarget, uint32_t uBit)
{
    // With nobody logged in nothing may be changed. This only decides what the page offers; the
    // setters decide again when a switch is used.
    const secureuser* pCurrent = secureuser::GetCurrent();
    return pCurrent != nullptr && pCurrent->CanSetPermission(pTarget, uBit);
}

bool MayChangeRows(const secureuser* pTarget, uint32_t uFirst)
{
    // Starting at ROW_LOGIN counts the login bit as well; starting at ROW_PERM_FIRST asks about
    // the other permissions alone.
    for (uint32_t u = uFirst; u < SECURITY_PERM_ROW_CNT; ++u)
        if (MayChange(pTarget, SECURITY_PERM_ROWS[u].uBit))
            return true;
    return false;
}

bool MayChangePasscode(const secureuser* pTarget)
{
    const secureuser* pCurrent = secureuser::GetCurrent();
    return pCurrent != nullptr && pCurrent->CanSetPasscode(pTarget);
}

// Lengths of a control along and across the direction.
int32_t Along(uint32_t uDir, const control& ctl)
{
    return (uDir & cmnctl::DIR_VERTICAL) ? ctl.GetRect().h : ctl.GetRect().w;
}

int32_t Across(uint32_t uDir, const control& ctl)
{
    return (uDir & cmnctl::DIR_VERTICAL) ? ctl.GetRect().w : ctl.GetRect().h;
}

// The control with its far end at the row's end.
void PlaceAtEnd(uint32_t uDir, control& ctl, const cmnctl::point& pt, int32_t iAvail)
{
    cmnctl::point ptEnd;
    // Going iAvail along and nothing across gives the row's far end, where the control is anchored
    // so that it extends back into the row.
    cmnctl::OffsetPoint(ptEnd, pt, uDir, iAvail, 0);
    ctl.SetVisible(true);
    cmnctl::PlaceControl(uDir, &ctl, ptEnd, cmnctl::ANCHOR_TR);
}

// A label from the row's point, iLength along and iThick across.
void PlaceLabel(uint32_t uDir, cmnctl::txtlabel& label, const cmnctl::point& pt, int32_t iLength, int32_t iThick)
{
    label.SetVisible(true);
    // When the control at the row's end is longer than the row, the remaining length is negative
    // and the label gets 0.
    cmnctl::SetRectAtAnchor(uDir, &label, pt, std::max(iLength, 0), iThick, cmnctl::ANCHOR_TL);
}

int32_t TextLength(const wstr& sText, const bmpfont& font)
{
    rect r;
    // Drawn without a device context, just for the rectangle it fills in. The flags are 0, so the
    // text is measured unrotated and its width is the length along the row in either direction.
    bmpfont::DrawText(r, nullptr, 0, 0, 0, sText.Str(), font);
    return r.w;
}

} // namespace

// The index ties together the row's id, its tile in m_aPerms and its entry here. Login must stay
// first, as ROW_LOGIN, and needs neither condition: the other rows wait for it, and m_bRows does
// not count its bit.
const securitypermrow SECURITY_PERM_ROWS[SECURITY_PERM_ROW_CNT] = {
    {203, SECPERM_LOGIN, false, false}, {204, SECPERM_PWD, true, true},  {205, SECPERM_CFGPWD, true, true},
    {206, SECPERM_CFGUSR, true, true},  {207, SECPERM_TECH, true, true}, {251, SECPERM_PAYMENT, true, true},
    {0, SECPERM_LIGHT, true, true},     {1, SECPERM_SO, true, true},     {2, SECPERM_SIZES, true, true},
    {145, SECPERM_TIME, true, true},    {5, SECPERM_SS, true, true},
};

int32_t securitypg::permtile::Fill(uint32_t uDir, const cmnctl::point& pt, int32_t iAvail, bool bOn, bool bEditable)
{
    control* pEnd = nullptr;
    if (bEditable) {
        // Switch and state text share the row's end, so the one not in use is put away before the
        // other is placed.
        svcbuild::Park(*pValue);
        pSwitch->Select(bOn ? 1 : 0);
        pEnd = pSwitch.get();
    } else {
        svcbuild::Park(*pSwitch);
        pValue->SetTextId(bOn ? TEXT_ENABLED : TEXT_DISABLED);
        pEnd = pValue.get();
    }
    PlaceAtEnd(uDir, *pEnd, pt, iAvail);
    // The switch gives the caption its thickness even when the state text is shown, so read-only
    // and editable rows have equally thick captions.
    const int32_t iThick = Across(uDir, *pSwitch);
    // The caption gets what the end control leaves: with 600 available and a switch 150 long, 450.
    PlaceLabel(uDir, *pCaption, pt, iAvail - Along(uDir, *pEnd), iThick);
    return std::max(cmnctl::RowLength(uDir, pEnd, pt), cmnctl::RowLength(uDir, pCaption.get(), pt));
}

void securitypg::permtile::Hide()
{
    cmnctl::HideInRow(pCaption.get());
    cmnctl::HideInRow(pValue.get());
    cmnctl::HideInRow(pSwitch.get());
}

securitypg::securitypg(myscrnman* pScreen)
    : treelayout(pScreen, TEXT_TITLE, uint32_t(std::size(ROWS)), ROWS), m_uSelected(SECUREUSER_NONE), m_auListed{},
      m_uListed(0), m_uBuiltFor(SECUREUSER_NOBODY), m_bHasList(false), m_bRows(false)
{
    // No user is listed or selected yet; that happens in OnShown. The pad is a child of the stack,
    // while the row controls are children of the group.
    const uint32_t uDir = pScreen->GetDirection();
    control* pGroup = &GetGroup();
    m_pPad.reset(new security(pScreen, &GetStack()));
    m_pAccess.reset(new cmnctl::txtlabel(pScreen, uDir, pGroup));
    m_pGesture.reset(new cmnctl::txtlabel(pScreen, uDir, pGroup));
    m_pLogin.reset(new cmnctl::menubtn(pScreen, uDir, pGroup, LOGIN_ID));
    m_pSeparator.reset(new controlfill(pGroup));
    m_pConfigure.reset(new cmnctl::txtlabel(pScreen, uDir, pGroup));
    m_pUsers.reset(new cmnctl::dropradio(pScreen, uDir, pGroup, USERS_ID));
    m_pChangePwd.reset(new cmnctl::menubtn(pScreen, uDir, pGroup, CHANGE_PWD_ID));
    m_pSimpleCaption.reset(new cmnctl::txtlabel(pScreen, uDir, pGroup));
    m_pSimple.reset(new cmnctl::radio(pScreen, uDir, pGroup, SIMPLE_ID));
    for (uint32_t u = 0; u < SECURITY_PERM_ROW_CNT; ++u) {
        permtile& tile = m_aPerms[u];
        tile.pCaption.reset(new cmnctl::txtlabel(pScreen, uDir, pGroup));
        tile.pValue.reset(new cmnctl::txtlabel(pScreen, uDir, pGroup));
        // OnControl subtracts PERM_ID again to get the row.
        tile.pSwitch.reset(new cmnctl::radio(pScreen, uDir, pGroup, PERM_ID + u));
    }

    m_pAccess->SetTextId(TEXT_ACCESS);
    m_pGesture->SetTextId(TEXT_GESTURE);
    m_pLogin->SetTextId(TEXT_LOGIN);
    m_pSeparator->SetColor(PALETTE_LINE, BLENDMODE_COPY);
    m_pSeparator->SetZ(SEPARATOR_Z);
    m_pConfigure->SetTextId(TEXT_CONFIGURE);
    m_pConfigure->SetFont(&bmpfont71);
    m_pConfigure->SetMarginAcross(CONFIGURE_MARGIN);
    const cmnctl::screenstyle& style = pScreen->GetStyle();
    rect rSize;
    cmnctl::SizeRect(rSize, uDir, CHANGE_PWD_CELLS * style.iCellHeight, style.iCellWidth);
    m_pChangePwd->SetRect(rSize);
    m_pChangePwd->SetTextId(TEXT_CHANGE_PWD);
    m_pSimpleCaption->SetTextId(TEXT_SIMPLE);
    m_pSimpleCaption->SetFont(&bmpfont43);
    svcbuild::SetRadioTexts(*m_pSimple, SWITCH_TEXTS);
    for (uint32_t u = 0; u < SECURITY_PERM_ROW_CNT; ++u) {
        permtile& tile = m_aPerms[u];
        tile.pCaption->SetTextId(SECURITY_PERM_ROWS[u].uCaption);
        tile.pCaption->SetFont(&bmpfont43);
        tile.pValue->SetFont(&bmpfont43);
        svcbuild::SetRadioTexts(*tile.pSwitch, SWITCH_TEXTS);
        // The tiles start hidden, and LayoutPermissionRow brings up those that apply to the
        // selected user.
        tile.Hide();
    }
}

securitypg::~securitypg() = default;

secureuser* securitypg::Selected() const
{
    // Callers use the result without a null test, also while m_uSelected is SECUREUSER_NONE, so
    // the page relies on GetByIndex giving a user object for that index too.
    return secureuser::GetByIndex(m_uSelected);
}

uint32_t securitypg::OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uSource == PAGESRC_MANAGER) {
        // The page prepares its own state first; the base class then gets the event as well.
        if (uCode == CTLN_PAGE_SHOWN)
            OnShown();
        return treelayout::OnEvent(uSource, pSender, uCode, uA, uB);
    }
    switch (uCode) {
    case CTLN_TRAIL_LEVEL: return OnTrail(uSource, pSender, uA);
    case CTLN_LOGIN_OK: return OnLoggedIn(uSource, pSender);
    case CTLN_MSGBOX_ANSWER: return OnMessageBox(uA, uB);
    case CTLN_CLICK:
    case CTLN_HOLD:
    case CTLN_HOLD_END: return OnControl(uA, uB);
    default: return treelayout::OnEvent(uSource, pSender, uCode, uA, uB);
    }
}

uint32_t securitypg::OnShown()
{
    m_pPad->Close();
    const secureuser* pCurrent = secureuser::GetCurrent();
    // For the same user the list and the choice in it are kept, and only the names are renewed.
    // SelectUser still runs, because the selected user's passcode may have changed on the passcode
    // page. With nobody logged in the list is rebuilt each time.
    if (pCurrent != nullptr && pCurrent->GetIndex() == m_uBuiltFor) {
        RelabelUsers();
        SelectUser();
    } else {
        BuildUserList();
    }
    return 1;
}

uint32_t securitypg::OnTrail(uint32_t uSource, control* pSender, uint32_t uLevel)
{
    // Before the base class acts on the level, since this may leave the page, and a user without
    // login must not be left uncleared.
    ClearIfNoLogin(m_uSelected);
    return treelayout::OnEvent(uSource, pSender, CTLN_TRAIL_LEVEL, uLevel, 0);
}

uint32_t securitypg::OnLoggedIn(uint32_t uSource, control* pSender)
{
    // Rebuilt even if the same user logged in again, so the choice returns to that user's own
    // entry, or to the first one if it is not listed.
    BuildUserList();
    treelayout::OnEvent(uSource, pSender, CTLN_LOGIN_OK, 0, 0);
    return 1;
}

uint32_t securitypg::OnMessageBox(uint32_t uCookie, uint32_t uButton)
{
    if (uCookie != PASSCODE_COOKIE)
        return 0;
    // The box was opened by OnPermissionChanged after login was given to a user without a
    // passcode. The left button takes the login back; another answer leads on to setting the
    // passcode.
    if (uButton == MSGBOX_LEFT) {
        Selected()->SetPermission(SECPERM_LOGIN, false);
        Refresh();
    } else {
        OpenPasscodePage();
    }
    return 1;
}

uint32_t securitypg::OnControl(uint32_t uId, uint32_t uValue)
{
    // Tested ahead of the single ids, as a range: id 103 is row 3.
    if (uId >= PERM_ID && uId < PERM_ID + SECURITY_PERM_ROW_CNT) {
        OnPermissionChanged(uId - PERM_ID, uValue != 0);
        return 1;
    }
    switch (uId) {
    case LOGIN_ID: m_pPad->Open(SECMODE_RELOG); break;
    case USERS_ID: OnUserChosen(); break;
    case CHANGE_PWD_ID: OpenPasscodePage(); break;
    case SIMPLE_ID: OnSimpleChanged(uValue != 0); break;
    default: break;
    }
    return 1;
}

void securitypg::OnUserChosen()
{
    // The drop-down already points at the new user, but m_uSelected still holds the former one.
    // SelectUser overwrites it, so the clearing must come first.
    ClearIfNoLogin(m_uSelected);
    SelectUser();
}

void securitypg::OnSimpleChanged(bool bSimple)
{
    secureuser* pUser = Selected();
    // The switch has already moved when this runs, so after a refusal it is set back from the
    // user's actual state.
    if (!pUser->SetSimpleEntry(bSimple))
        m_pSimple->Select(pUser->IsSimpleEntry() ? 1 : 0);
}

void securitypg::OpenPasscodePage()
{
    // The user's index is handed over in the shared value, which has to be set before the passcode
    // page is pushed.
    pages::SetShared(int32_t(m_uSelected));
    g_menuTemplate.Push(PAGE_CHGPWD);
}

// Only what the current user may clear; refused quietly otherwise.
void securitypg::ClearIfNoLogin(uint32_t uUser)
{
    secureuser* pUser = secureuser::GetByIndex(uUser);
    // Runs when the user or the page is left, not when the switch is turned off, so a login
    // switched off and on again in between does not lead to a clearing here.
    if (uUser != SECUREUSER_NONE && !pUser->HasPermission(SECPERM_LOGIN))
        pUser->Clear();
}

void securitypg::BuildUserList()
{
    const secureuser* pCurrent = secureuser::GetCurrent();
    m_uBuiltFor = pCurrent != nullptr ? pCurrent->GetIndex() : SECUREUSER_NOBODY;
    m_uListed = 0;
    uint32_t uInitial = 0;
    for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
        const secureuser* pUser = secureuser::GetByIndex(u);
        // A user without login is listed only if the current user could grant it.
        if (!pUser->HasPermission(SECPERM_LOGIN) && !MayChange(pUser, SECPERM_LOGIN))
            continue;
        // There must also be something to configure: a permission, login included, or the
        // passcode.
        if (!MayChangeRows(pUser, ROW_LOGIN) && !MayChangePasscode(pUser))
            continue;
        // The position in the list, not the user's index: if users 0, 2 and 5 are listed and 5 is
        // current, uInitial is 2. It stays 0 when the current user is not listed.
        if (u == m_uBuiltFor)
            uInitial = m_uListed;
        m_auListed[m_uListed++] = u;
    }
    m_bHasList = m_uListed > 0;
    if (!m_bHasList) {
        // An empty list keeps one blank option, so that the Select below still has a position 0.
        m_pUsers->SetOptionCount(1);
        m_pUsers->SetButtonText(0, wstr());
    } else {
        m_pUsers->SetOptionCount(m_uListed);
        RelabelUsers();
    }
    m_pUsers->Select(uInitial);
    SelectUser();
}

void securitypg::RelabelUsers()
{
    // The blank option of an empty list must keep its empty text.
    if (!m_bHasList)
        return;
    for (uint32_t u = 0; u < m_uListed; ++u)
        m_pUsers->SetButtonText(u, secureuser::GetByIndex(m_auListed[u])->GetDisplayName());
}

void securitypg::SelectUser()
{
    const uint32_t uPos = m_pUsers->GetSelected();
    // Without a list the drop-down still reports its blank option, so m_bHasList is tested before
    // the position is used.
    m_uSelected = m_bHasList && uPos < m_uListed ? m_auListed[uPos] : SECUREUSER_NONE;
    secureuser* pUser = Selected();
    // Login requires a passcode. This also withdraws a login that was granted before a visit to
    // the passcode page, if the user comes back without having set one.
    if (!pUser->HasPasscode())
        pUser->SetPermission(SECPERM_LOGIN, false);
    // Computed before Refresh, as LayoutPermissionRow reads it. Login is left out, so the right to
    // change login alone does not bring up the other rows.
    m_bRows = MayChangeRows(pUser, ROW_PERM_FIRST);
    Refresh();
}

void securitypg::OnPermissionChanged(uint32_t uRow, bool bOn)
{
    secureuser* pUser = Selected();
    if (!pUser->SetPermission(SECURITY_PERM_ROWS[uRow].uBit, bOn))
        m_aPerms[uRow].pSwitch->Select(pUser->HasPermission(SECURITY_PERM_ROWS[uRow].uBit) ? 1 : 0);
    // Login alone decides whether other rows are shown; the remaining switches change nothing in
    // the layout.
    if (uRow != ROW_LOGIN)
        return;
    Refresh();
    // Asks the user's state and not bOn, so a refused change opens no box. Until the box is
    // answered the login stays granted.
    if (pUser->HasPermission(SECPERM_LOGIN) && !pUser->HasPasscode())
        ShowMessageBox(&GetStack(), PASSCODE_COOKIE, MSGBOX_CANCEL_CONTINUE,
                       g_UiPhrases.GetString(TEXT_NEEDS_PASSCODE));
}

int32_t securitypg::Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail)
{
    return LayoutItem(uDirection, uItem, x, y, iAvail);
}

int32_t securitypg::LayoutItem(uint32_t uDir, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail)
{
    const cmnctl::point pt = {x, y};
    const secureuser* pUser = Selected();
    switch (uItem) {
    case ITEM_ACCESS: return LayoutAccess(uDir, pt, iAvail);
    case ITEM_SEPARATOR: return LayoutSeparator(uDir, pt, iAvail);
    case ITEM_USERS: return LayoutUserList(uDir, pt);
    case ITEM_PASSCODE: return cmnctl::AnswerRow(uDir, m_pChangePwd.get(), pt, MayChangePasscode(pUser));
    case ITEM_SIMPLE: return LayoutSimple(uDir, pt, iAvail);
    default: break;
    }
    if (uItem >= PERM_ID && uItem < PERM_ID + SECURITY_PERM_ROW_CNT)
        return LayoutPermissionRow(uDir, uItem - PERM_ID, x, y, iAvail);
    // Headings and unknown ids have no controls here.
    return cmnctl::HIER_NO_ROW;
}

int32_t securitypg::LayoutAccess(uint32_t uDir, const cmnctl::point& pt, int32_t iAvail)
{
    const secureuser* pCurrent = secureuser::GetCurrent();
    m_pAccess->SetParam(0, pCurrent != nullptr ? pCurrent->GetDisplayName() : wstr());
    const bool bSimple = secureuser::GetCurrentEntryMode() == secureuser::ENTRY_SIMPLE;
    m_pGesture->SetParamId(0, bSimple ? TEXT_GESTURE_SIMPLE : TEXT_GESTURE_NORMAL);
    PlaceAtEnd(uDir, *m_pLogin, pt, iAvail);
    const int32_t iLength = iAvail - Along(uDir, *m_pLogin);
    // The two labels share the login button's thickness: with a button 90 thick, each gets 45 and
    // the second starts 45 across.
    const int32_t iHalf = Across(uDir, *m_pLogin) / 2;
    PlaceLabel(uDir, *m_pAccess, pt, iLength, iHalf);
    cmnctl::point ptSecond;
    cmnctl::OffsetPoint(ptSecond, pt, uDir, 0, iHalf);
    PlaceLabel(uDir, *m_pGesture, ptSecond, iLength, iHalf);
    return cmnctl::RowLength(uDir, m_pLogin.get(), pt);
}

int32_t securitypg::LayoutSeparator(uint32_t uDir, const cmnctl::point& pt, int32_t iAvail)
{
    cmnctl::point ptStart;
    cmnctl::OffsetPoint(ptStart, pt, uDir, SEPARATOR_INSET, 0);
    rect r;
    // The inset is taken off at both ends: 600 available gives a line of 560, starting at 20.
    cmnctl::PlaceSize(r, uDir, ptStart, cmnctl::ANCHOR_TL, iAvail - 2 * SEPARATOR_INSET, SEPARATOR_THICKNESS);
    m_pSeparator->SetRect(r);
    m_pSeparator->SetVisible(true);
    return SEPARATOR_THICKNESS;
}

int32_t securitypg::LayoutUserList(uint32_t uDir, const cmnctl::point& pt)
{
    if (!m_bHasList) {
        cmnctl::HideInRow(m_pConfigure.get());
        return cmnctl::HideInRow(m_pUsers.get());
    }
    // The list follows the caption's text, measured in its font.
    const int32_t iText = TextLength(m_pConfigure->GetText(), bmpfont71);
    // Placed with no thickness first, so that GetExtent can measure the caption at its final
    // length. PlaceLabel then sets the real thickness, the larger of the caption's and the list's.
    cmnctl::SetRectAtAnchor(uDir, m_pConfigure.get(), pt, iText, 0, cmnctl::ANCHOR_TL);
    rect rExtent;
    m_pConfigure->GetExtent(&rExtent);
    const int32_t iLabelThick = (uDir & cmnctl::DIR_VERTICAL) ? rExtent.w : rExtent.h;
    PlaceLabel(uDir, *m_pConfigure, pt, iText, std::max(iLabelThick, Across(uDir, *m_pUsers)));
    cmnctl::point ptList;
    // The list starts USER_LIST_GAP after the text: a caption 200 long puts it at 210.
    cmnctl::OffsetPoint(ptList, pt, uDir, iText + USER_LIST_GAP, 0);
    cmnctl::ShowInRow(uDir, m_pUsers.get(), ptList);
    return std::max(cmnctl::RowLength(uDir, m_pUsers.get(), pt), cmnctl::RowLength(uDir, m_pConfigure.get(), pt));
}

int32_t securitypg::LayoutSimple(uint32_t uDir, const cmnctl::point& pt, int32_t iAvail)
{
    const secureuser* pUser = Selected();
    // The simple gesture matters only to a user who can log in, and SECPERM_ENTRY decides whether
    // it may be changed. Unlike the permissions, it has no read-only form.
    if (!pUser->HasPermission(SECPERM_LOGIN) || !MayChange(pUser, SECPERM_ENTRY)) {
        cmnctl::HideInRow(m_pSimpleCaption.get());
        return cmnctl::HideInRow(m_pSimple.get());
    }
    m_pSimple->Select(pUser->IsSimpleEntry() ? 1 : 0);
    PlaceAtEnd(uDir, *m_pSimple, pt, iAvail);
    PlaceLabel(uDir, *m_pSimpleCaption, pt, iAvail - Along(uDir, *m_pSimple), Across(uDir, *m_pSimple));
    return cmnctl::RowLength(uDir, m_pSimple.get(), pt);
}

int32_t securitypg::LayoutPermissionRow(uint32_t uDir, uint32_t uRow, int32_t x, int32_t y, int32_t iAvail)
{
    const securitypermrow& row = SECURITY_PERM_ROWS[uRow];
    permtile& tile = m_aPerms[uRow];
    const secureuser* pUser = Selected();
    // The tests below can only turn bShown off, so the payment row, which starts out false, stays
    // hidden.
    bool bShown = row.uBit != SECPERM_PAYMENT;
    if (row.bNeedsLogin && !pUser->HasPermission(SECPERM_LOGIN))
        bShown = false;
    if (row.bNeedsRows && !m_bRows)
        bShown = false;
    // Login is hidden instead of shown read-only when it may not be changed.
    if (uRow == ROW_LOGIN && !MayChange(pUser, SECPERM_LOGIN))
        bShown = false;
    if (!bShown) {
        tile.Hide();
        return cmnctl::HIER_NO_ROW;
    }
    // One changeable bit is enough to show the others as well: if only SECPERM_TIME may be changed
    // for a user with login, that row gets a switch, and the other shown rows get the state text.
    return tile.Fill(uDir, cmnctl::point{x, y}, iAvail, pUser->HasPermission(row.uBit), MayChange(pUser, row.uBit));
}
