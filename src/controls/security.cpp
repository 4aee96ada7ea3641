/*
 * Runs a keypad on which a short code is typed and tried in the modes the opener allows. Open sets
 * modes, colours and layout; key clicks reach OnMessage, which fills m_awcCode, and the enter key
 * leads to Enter. There the code is tried through TryModes or, if it is a service code, kept in
 * m_awcSaved while a challenge is answered. Success and cancel end in Finish, which hides the pad
 * and broadcasts the result; a failure is first displayed until Tick ends it. Layout must precede
 * ShowDigits, as the marks are centred in the boxes it places.
 */
#include "controls/security.h"

#include <algorithm>
#include <cmath>

#include "appsvc/datalog.h"
#include "appsvc/secureuser.h"
#include "cmnctl/direction.h"
#include "cmnctl/menubtn.h"
#include "cmnctl/palette.h"
#include "cmnctl/screenman.h"
#include "controls/token.h"
#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "runtime/assertfail.h"
#include "runtime/thread.h"
#include "services/appsink.h"
#include "services/pageid.h"
#include "winman/gestureman.h"

using namespace cmnctl;

namespace {

// Place of a key in the grid. Row 0 is the bottom row; a key that spans two rows or columns also
// covers the spacing between them.
struct padkey {
    const wchar_t* pszCaption; // null: the text id
    uint32_t uTextId;
    int32_t iRow;
    int32_t iColumn;
    int32_t iRows;
    int32_t iColumns;
};

constexpr uint32_t KEY_POINT = 10;
constexpr uint32_t KEY_CLEAR = 11;
constexpr uint32_t KEY_ENTER = 12;
constexpr uint32_t TEXT_CLEAR = 30;
constexpr uint32_t TEXT_ENTER = 29;

// The index is the key number OnMessage receives in uA, so entries 0 to 9 must stay the digits in
// order and 10 to 12 must match KEY_POINT, KEY_CLEAR and KEY_ENTER.
const padkey g_aPadKeys[SECURITY_KEY_CNT] = {
    {L"0", 0, 0, 0, 1, 2},
    {L"1", 0, 1, 0, 1, 1},
    {L"2", 0, 1, 1, 1, 1},
    {L"3", 0, 1, 2, 1, 1},
    {L"4", 0, 2, 0, 1, 1},
    {L"5", 0, 2, 1, 1, 1},
    {L"6", 0, 2, 2, 1, 1},
    {L"7", 0, 3, 0, 1, 1},
    {L"8", 0, 3, 1, 1, 1},
    {L"9", 0, 3, 2, 1, 1},
    {L".", 0, 0, 2, 1, 1},
    {nullptr, TEXT_CLEAR, 2, 3, 2, 1},
    {nullptr, TEXT_ENTER, 0, 3, 2, 1},
};

// Mode bits with the names the opening event lists, in its order.
struct modename {
    uint32_t uBit;
    const wchar_t* pszName;
};
const modename g_aModeNames[] = {
    {SECMODE_OVERRIDE, L"OVERRIDE "}, {SECMODE_NORM, L"NORM "}, {SECMODE_SIMPLE, L"SIMPLE "},
    {SECMODE_SLEEP, L"SLEEP "},       {SECMODE_WAKE, L"WAKE "}, {SECMODE_RELOG, L"RELOG "},
};

constexpr argb COLOURSETS[SECURITY_COLOURSET_CNT][3] = {
    {PALETTE_PAD_BOX, PALETTE_PAD_MARK, PALETTE_PAD_FILL},
    {PALETTE_PAD_BOX_FAILED, PALETTE_PAD_MARK_FAILED, PALETTE_PAD_FILL_FAILED},
};
constexpr uint32_t COLOUR_BOX = 0, COLOUR_MARK = 1, COLOUR_FILL = 2;
constexpr uint8_t KEY_TINT = 240;
constexpr int32_t PAD_Z = 1000;
constexpr int32_t FILL_Z = -1;
constexpr int32_t MARK_Z = 1;

// The pad's height along the secondary axis in layout units (with the
// title), its width along the primary axis, and the unit of the aspect.
constexpr int32_t PAD_UNITS_S = 135;
// With the lengths below, the height is 4 * 21 for keys + 21 for boxes + 2 * 2 for gaps + 14 for
// the title + 2 * 6 for margins = 135. The width is 4 * 21 + 2 * 6 = 96, which is 24 for each of
// the four columns.
constexpr int32_t PAD_UNITS_PER_ASPECT = 24;
constexpr int32_t COMPARE_SCALE = 1024;
constexpr float PADUNIT_SCALE_MIN = 0.5f;
constexpr float PADUNIT_SCALE_MAX = 1.0f;
// Lengths in layout units.
constexpr float UNITS_KEY = 21.0f;
constexpr float UNITS_GAP = 2.0f;
constexpr float UNITS_TITLE = 14.0f;
constexpr float UNITS_MARGIN = 6.0f;
constexpr int32_t KEY_COLUMNS = 4;
constexpr int32_t KEY_ROWS = 4;

int32_t Max(int32_t a, int32_t b)
{
    return a > b ? a : b;
}
int32_t Min(int32_t a, int32_t b)
{
    return a < b ? a : b;
}
int32_t CeilHalf(int32_t x)
{
    return (x + 1) / 2;
}
int32_t CeilQuarter(int32_t x)
{
    return (x + 3) / 4;
}

void WipeChars(wchar_t* pwc, size_t uCount)
{
    // Writing through volatile keeps the compiler from dropping the stores when the array is not
    // read again, as in the destructor.
    volatile wchar_t* p = pwc;
    for (size_t i = 0; i < uCount; ++i)
        p[i] = 0;
}

} // namespace

// The stack spans the whole screen, so that HandleGesture also sees presses beside the pad. Keys,
// boxes and marks are only created here; Layout places them when Open runs.
security::security(screenman* pScreen, control* pParent)
    : controlstack(pParent, false, rect{0, 0, pScreen->GetStyle().iScreenWidth, pScreen->GetStyle().iScreenHeight}),
      m_pScreen(pScreen), m_title(pScreen, pScreen->GetDirection(), this),
      m_fill(this), m_rPad{0, 0, 0, 0}, m_awcCode{}, m_awcSaved{}, m_uModes(0), m_iExtentP(1), m_iExtentS(1),
      m_byFailing(0), m_uFailTime(0), m_g(0), m_iTmin(0), m_ms(0), m_mp(0), m_cs(0), m_cp(0), m_Ks(0), m_Bs(0), m_Gs(0),
      m_Ts(0), m_Ms(0), m_Kp(0), m_Mp(0)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_title.SetBackColour(PALETTE_PAD_TITLE);
    m_title.SetColour(PALETTE_TEXT);
    m_title.SetFont(&bmpfont95);
    m_title.SetHAlign(1);
    m_title.SetVAlign(BMPFONT_VALIGN_CENTRE);
    SetZ(PAD_Z);
    for (uint32_t k = 0; k < SECURITY_KEY_CNT; ++k) {
        const padkey& def = g_aPadKeys[k];
        m_apKeys[k].reset(new menubtn(pScreen, uDir, this, k));
        menubtn& key = *m_apKeys[k];
        key.SetTint(KEY_TINT);
        if (def.pszCaption != nullptr) {
            key.SetText(wstr(def.pszCaption));
            key.SetFont(&bmpfont95);
            key.SetAlign(uDir);
        } else {
            // Along the long side of the two-row key.
            key.SetTextId(def.uTextId);
            key.SetFont(&bmpfont61);
            key.SetAlign(uDir ^ DIR_VERTICAL);
        }
    }
    for (uint32_t i = 0; i < SECURITY_CODE_LEN; ++i) {
        m_apBoxes[i].reset(new txtlabel(pScreen, uDir, this));
        m_apMarks[i].reset(new token(this));
        m_apMarks[i]->SetZ(MARK_Z);
        m_apMarks[i]->SetLayer0(IMGCAT_FIXED, SECURITY_MARK_IMAGE);
    }
    m_fill.SetZ(FILL_Z);
    for (uint32_t s = 0; s < SECURITY_COLOURSET_CNT; ++s)
        for (uint32_t c = 0; c < 3; ++c)
            m_aacColours[s][c] = COLOURSETS[s][c];
    SetVisible(false);
}

security::~security()
{
    Wipe();
    for (std::unique_ptr<token>& p : m_apMarks)
        p.reset();
    for (std::unique_ptr<txtlabel>& p : m_apBoxes)
        p.reset();
    for (std::unique_ptr<menubtn>& p : m_apKeys)
        p.reset();
}

void security::Wipe()
{
    WipeChars(m_awcCode, SECURITY_CODE_LEN + 1);
    WipeChars(m_awcSaved, SECURITY_CODE_LEN + 1);
}

uint32_t security::GetCodeLength() const
{
    uint32_t n = 0;
    while (n < SECURITY_CODE_LEN && m_awcCode[n] != 0)
        ++n;
    return n;
}

wstr security::CodeText() const
{
    return wstr(m_awcCode);
}

void security::SetKeyStates(uint32_t uState)
{
    for (std::unique_ptr<menubtn>& p : m_apKeys)
        p->SetState(uState);
}

void security::ApplyColours(uint32_t uSet)
{
    for (uint32_t i = 0; i < SECURITY_CODE_LEN; ++i) {
        m_apBoxes[i]->SetBackColour(m_aacColours[uSet][COLOUR_BOX]);
        m_apMarks[i]->SetColourA(m_aacColours[uSet][COLOUR_MARK]);
    }
    m_fill.SetColour(m_aacColours[uSet][COLOUR_FILL], BLENDMODE_OVER);
}

void security::SetColourSet(uint32_t uSet)
{
    ASSERT(uSet<2);
    // Set 1 also disables the keys; Open goes back to set 0 and so enables them again.
    SetKeyStates(uSet == 1 ? MENUBTN_DISABLED : MENUBTN_NORMAL);
    ApplyColours(uSet);
}

// Enter calls this too, to add the challenge to the modes already allowed; that is why only
// m_awcCode is wiped here and m_awcSaved survives. With no modes the call stops after clearing
// m_uModes and leaves the visibility alone.
void security::Open(uint32_t uModes)
{
    m_uModes = uModes;
    if (uModes == 0)
        return;
    wstr sNames;
    for (const modename& m : g_aModeNames)
        if (uModes & m.uBit)
            sNames += m.pszName;
    datalog::LogEvent(wstr(L"security"), wstr(L"keypad"), sNames);
    m_byFailing = 0;
    SetColourSet(0);
    const bool bTitle = (uModes & SECMODE_OVERRIDE) != 0;
    if (bTitle)
        m_title.SetText(secureuser::GetChallenge());
    Layout(bTitle);
    SetVisible(true);
    WipeChars(m_awcCode, SECURITY_CODE_LEN + 1);
    ShowDigits();
}

void security::Close()
{
    SetVisible(false);
    m_uModes = 0;
    // A pad closed while it shows a failure must not report it later.
    m_byFailing = 0;
    Wipe();
    ShowDigits();
}

// The pad is hidden and wiped before the broadcast, so a receiver that opens it again does not
// lose the new state. m_byFailing is not touched here, so Tick clears it first.
void security::Finish(uint32_t uNotice)
{
    SetVisible(false);
    m_uModes = 0;
    Wipe();
    ShowDigits();
    control::Broadcast(this, BCAST_BUBBLE, this, uNotice, 0, 0);
}

uint32_t security::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t /*uB*/)
{
    if (uCode != CTLN_CLICK)
        return 0;
    if (m_byFailing)
        return 1;
    // Only the pad's own keys type.
    if (uA >= SECURITY_KEY_CNT || pSender != m_apKeys[uA].get())
        return 1;
    const uint32_t n = GetCodeLength();
    if (uA <= 9 || uA == KEY_POINT) {
        // n is at most 3 here, so the terminator lands at index 4, the last of the five elements.
        // A fifth character is ignored.
        if (n < SECURITY_CODE_LEN) {
            m_awcCode[n] = uA == KEY_POINT ? L'.' : static_cast<wchar_t>(L'0' + uA);
            m_awcCode[n + 1] = 0;
            ShowDigits();
        }
    } else if (uA == KEY_CLEAR) {
        WipeChars(m_awcCode, SECURITY_CODE_LEN + 1);
        ShowDigits();
    } else if (uA == KEY_ENTER) {
        Enter();
    }
    return 1;
}

// The children get the gesture first, so the keys work before the pad looks at it. A press on the
// pad but off the keys is taken, so that it neither cancels nor reaches what lies beneath.
uint32_t security::HandleGesture(gestureevent* pEvent)
{
    if (!IsVisible())
        return 0;
    const uint32_t uChild = controlstack::HandleGesture(pEvent);
    if (uChild != 0)
        return uChild;
    if (pEvent->uType != GESTURE_PRESS)
        return 0;
    // While a failure shows, a press beside the pad is taken too, so it cannot cancel early.
    if (m_byFailing) {
        pEvent->uFlags = GESTURE_WANT_TAP;
        return 1;
    }
    int32_t x = 0;
    int32_t y = 0;
    if (control::GestureToLocal(this, pEvent, &x, &y) && PtInRect(m_rPad, x, y)) {
        pEvent->uFlags = GESTURE_WANT_TAP;
        return 1;
    }
    // A press beside the pad cancels and goes on to what lies beneath.
    Finish(CTLN_LOGIN_FAIL);
    return 0;
}

void security::Tick()
{
    if (m_byFailing && ElapsedMs(m_uFailTime) >= SECURITY_FAIL_MS) {
        m_byFailing = 0;
        Finish(CTLN_LOGIN_FAIL);
    }
}

// Tries the allowed modes in a fixed order: wake, sleep, relogin, normal, simple. The chain stops
// at the first success, so at most one mode wins, and the service is not asked about a mode whose
// bit is clear. Returns the winning bit or 0; with bCheckOnly set, no event is logged.
uint32_t security::TryModes(bool bCheckOnly)
{
    // An empty code is never put to the service.
    if (m_awcCode[0] == 0)
        return 0;
    const wstr sCode = CodeText();
    uint32_t uWon = 0;
    const wchar_t* pszWhat = L"";
    if ((m_uModes & SECMODE_WAKE) && secureuser::Unlock(sCode.Str(), bCheckOnly)) {
        uWon = SECMODE_WAKE;
        pszWhat = L"wake";
    } else if ((m_uModes & SECMODE_SLEEP) && secureuser::Lock(sCode.Str(), bCheckOnly)) {
        uWon = SECMODE_SLEEP;
        pszWhat = L"sleep";
    } else if ((m_uModes & SECMODE_RELOG) && secureuser::Relogin(sCode.Str(), bCheckOnly)) {
        uWon = SECMODE_RELOG;
        pszWhat = L"relogin";
    } else if ((m_uModes & SECMODE_NORM) && secureuser::Login(sCode.Str(), secureuser::ENTRY_NORMAL, bCheckOnly)) {
        uWon = SECMODE_NORM;
        pszWhat = L"login";
    } else if ((m_uModes & SECMODE_SIMPLE) && secureuser::Login(sCode.Str(), secureuser::ENTRY_SIMPLE, bCheckOnly)) {
        uWon = SECMODE_SIMPLE;
        pszWhat = L"login";
    }
    if (uWon != 0 && !bCheckOnly)
        datalog::LogEvent(wstr(L"security"), wstr(pszWhat), wstr(L"as ") + secureuser::GetIdentifiedName());
    return uWon;
}

// A service code takes two rounds. In the first, TryModes(true) checks the code, which is then
// saved, and the pad reopens with the challenge as its title. In the second, the typed text is the
// response; if it is right, the saved code returns to m_awcCode and is tried for real below.
void security::Enter()
{
    if (m_uModes & SECMODE_OVERRIDE) {
        if (m_awcCode[0] != 0 && secureuser::CheckChallengeResponse(m_awcCode)) {
            for (uint32_t i = 0; i <= SECURITY_CODE_LEN; ++i)
                m_awcCode[i] = m_awcSaved[i];
        } else {
            // A wrong response leaves no mode to try, so TryModes below returns 0 and the failure
            // path runs.
            m_uModes = 0;
        }
        WipeChars(m_awcSaved, SECURITY_CODE_LEN + 1);
    } else if (m_awcCode[0] != 0 && secureuser::IsServiceCode(m_awcCode)) {
        if (TryModes(true) != 0) {
            for (uint32_t i = 0; i <= SECURITY_CODE_LEN; ++i)
                m_awcSaved[i] = m_awcCode[i];
            Open(m_uModes | SECMODE_OVERRIDE);
            return;
        }
        // The emptied code makes the TryModes call below return 0.
        WipeChars(m_awcCode, SECURITY_CODE_LEN + 1);
    }
    const uint32_t uWon = TryModes(false);
    m_uModes = 0;
    if (uWon != 0) {
        Finish(CTLN_LOGIN_OK);
        // The page changes only after Finish has hidden the pad and sent CTLN_LOGIN_OK. A relogin
        // changes no page.
        if (uWon == SECMODE_NORM || uWon == SECMODE_SIMPLE)
            appsink::ShowPage(PAGE_MENU);
        else if (uWon == SECMODE_SLEEP)
            appsink::ShowPage(PAGE_OFF);
        else if (uWon == SECMODE_WAKE)
            appsink::ShowPage(PAGE_MAIN);
        return;
    }
    datalog::LogEvent(wstr(L"security"), wstr(L"loginfail"), wstr());
    // The pad stays up with its marks in the failed colours, since ShowDigits is not called; Tick
    // finishes it after SECURITY_FAIL_MS.
    SetColourSet(1);
    m_byFailing = 1;
    m_uFailTime = NowMs();
}

void security::ShowDigits()
{
    const uint32_t uDir = m_pScreen->GetDirection();
    const bool bVertical = (uDir & DIR_VERTICAL) != 0;
    bool bFilled = true;
    for (uint32_t i = 0; i < SECURITY_CODE_LEN; ++i) {
        bFilled = bFilled && m_awcCode[i] != 0;
        token& mark = *m_apMarks[i];
        if (!bFilled) {
            mark.SetVisible(false);
            continue;
        }
        const rect rImg = mark.GetImageRect();
        rect r;
        AlignInRect(r, uDir, m_apBoxes[i]->GetRect(), ANCHOR_C, bVertical ? rImg.h : rImg.w,
                    bVertical ? rImg.w : rImg.h);
        mark.SetRect(r);
        mark.SetVisible(true);
    }
}

// Shrinks the secondary lengths to make the pad fit in L. d is the room left, negative when there
// is too little. Space is taken in steps: gaps, title, half of the boxes' slack, margins, then
// boxes and keys together, each down to a lower limit. The title is counted even when it is not
// shown, so the keys keep their size when the challenge appears.
void security::FitRows(int32_t L)
{
    const int32_t g = m_g;
    int32_t d = L - (3 * g + 4 * m_Ks + m_Bs + 2 * m_Gs + m_Ts + 2 * m_Ms);
    if (d >= 0)
        return;
    // The gap occurs twice, so half the shortfall, rounded up, is enough: for d = -5, x is 3 and d
    // becomes 1, if m_Gs has that much to give.
    int32_t x = Min(CeilHalf(-d), m_Gs - g);
    m_Gs -= x;
    d += 2 * x;
    if (d >= 0)
        return;
    x = Min(-d, m_Ts - m_iTmin);
    m_Ts -= x;
    d += x;
    if (d >= 0)
        return;
    x = Min(-d, (m_Bs - m_ms) / 2);
    m_Bs -= x;
    d += x;
    if (d >= 0)
        return;
    x = Min(CeilHalf(-d), m_Ms - g);
    m_Ms -= x;
    d += 2 * x;
    if (d >= 0)
        return;
    // The shortfall is split in ninths, about one for the boxes and two for each of the four key
    // rows. For d = -18 with no limit reached, x = 2 leaves -16, y = 32 / 9 = 3 leaves -4, and the
    // boxes give those 4 next.
    x = Min(-d / 9, m_Bs - m_ms);
    m_Bs -= x;
    d += x;
    int32_t y = Min((-2 * d) / 9, m_Ks - Max(m_iTmin, m_cs));
    m_Ks -= y;
    d += 4 * y;
    if (d >= 0)
        return;
    x = Min(-d, m_Bs - m_ms);
    m_Bs -= x;
    d += x;
    if (d >= 0)
        return;
    // The last step lets the keys go below m_cs but not below m_iTmin, even if the pad is then
    // still too long.
    x = Min(CeilQuarter(-d), m_Ks - m_iTmin);
    m_Ks -= x;
}

// The primary axis works alike: the keys first give up at most a third of their slack, then the
// margins shrink towards the spacing, then the keys go down to m_iTmin. For d = -10 with enough
// slack, the keys lose 2 each, leaving -2, and the margins 1 each.
void security::FitColumns(int32_t L)
{
    const int32_t g = m_g;
    int32_t d = L - (3 * g + 4 * m_Kp + 2 * m_Mp);
    if (d >= 0)
        return;
    int32_t x = Min(-d / 4, (m_Kp - Max(Max(m_iTmin, m_mp), m_cp)) / 3);
    m_Kp -= x;
    d += 4 * x;
    if (d >= 0)
        return;
    x = Min(CeilHalf(-d), m_Mp - g);
    m_Mp -= x;
    d += 2 * x;
    if (d >= 0)
        return;
    x = Min(CeilQuarter(-d), m_Kp - m_iTmin);
    m_Kp -= x;
}

// Works out the lengths for the current direction, places keys, boxes and title, and cuts the fill
// to what they leave free. Lengths ending in s lie along the secondary axis and those in p along
// the primary, so the same sums serve both orientations.
void security::Layout(bool bTitle)
{
    const screenstyle& st = m_pScreen->GetStyle();
    const uint32_t uDir = m_pScreen->GetDirection();
    const bool bVertical = (uDir & DIR_VERTICAL) != 0;
    const gfxdc& mark = images::GetImage(IMGCAT_FIXED, SECURITY_MARK_IMAGE);
    const int32_t g = st.iSpacing;
    m_g = g;
    int32_t Ls, Lp, ds, dp;
    if (bVertical) {
        Ls = st.iScreenWidth;
        Lp = st.iScreenHeight;
        ds = st.iAspectX;
        dp = st.iAspectY;
        m_cs = st.iCellWidth;
        m_cp = st.iCellHeight;
        m_ms = mark.GetWidth() + 2 * g;
        m_mp = mark.GetHeight() + 2 * g;
    } else {
        Ls = st.iScreenHeight;
        Lp = st.iScreenWidth;
        ds = st.iAspectY;
        dp = st.iAspectX;
        m_cs = st.iCellHeight;
        m_cp = st.iCellWidth;
        m_ms = mark.GetHeight() + 2 * g;
        m_mp = mark.GetWidth() + 2 * g;
    }
    ds = Max(ds, 1);
    dp = Max(dp, 1);
    m_iTmin = 2 * g + (static_cast<int32_t>(bmpfont95.uCapHeight) + 1) / 2;
    const int32_t a = (Ls - 3 * g) * PAD_UNITS_PER_ASPECT / PAD_UNITS_S;
    const int32_t t = (Lp - 3 * g) / KEY_COLUMNS;
    // Compares the pixels per aspect unit of both axes, scaled by 1024 to keep precision in
    // integers. The tighter axis is sized and fitted first, and the other is derived from it
    // through ds and dp.
    if ((a * COMPARE_SCALE) / ds < (t * COMPARE_SCALE) / dp) {
        const float f =
            std::min(std::max(static_cast<float>(a) / static_cast<float>(ds), PADUNIT_SCALE_MIN), PADUNIT_SCALE_MAX);
        // u is the number of pixels per layout unit: for ds = 48 and f = 1 it is 2, so a key
        // starts at 42 pixels before the lower limits apply.
        const float u = static_cast<float>(ds) * f / PAD_UNITS_PER_ASPECT;
        m_Ks = Max(Max(m_cs, m_iTmin), static_cast<int32_t>(UNITS_KEY * u));
        m_Bs = Max(static_cast<int32_t>(UNITS_KEY * u), m_ms);
        m_Gs = Max(static_cast<int32_t>(UNITS_GAP * u), g);
        m_Ts = Max(static_cast<int32_t>(UNITS_TITLE * u), m_iTmin);
        m_Ms = Max(static_cast<int32_t>(UNITS_MARGIN * u), g);
        FitRows(Ls);
        m_Kp = Max(Max(m_cp, m_mp), Max(m_iTmin, m_Ks * dp / ds));
        m_Mp = Max(m_Ms * dp / ds, g);
        FitColumns(Lp);
    } else {
        const float f =
            std::min(std::max(static_cast<float>(t) / static_cast<float>(dp), PADUNIT_SCALE_MIN), PADUNIT_SCALE_MAX);
        const float u = static_cast<float>(dp) * f / PAD_UNITS_PER_ASPECT;
        m_Kp = Max(Max(m_mp, m_iTmin), Max(m_cp, static_cast<int32_t>(UNITS_KEY * u)));
        m_Mp = Max(static_cast<int32_t>(UNITS_MARGIN * u), g);
        FitColumns(Lp);
        m_Ks = Max(Max(m_cs, m_iTmin), m_Kp * ds / dp);
        m_Bs = Max(m_ms, m_Kp * ds / dp);
        m_Gs = Max(m_Mp * ds * 2 / (dp * 6), g);
        m_Ts = Max(m_Kp * ds * 14 / (dp * 21), m_iTmin);
        m_Ms = Max(m_Mp * ds / dp, g);
        FitRows(Ls);
    }

    m_iExtentP = 3 * g + 2 * m_Mp + KEY_COLUMNS * m_Kp;
    m_iExtentS = 3 * g + m_Bs + KEY_ROWS * m_Ks + m_Gs + 2 * m_Ms + (bTitle ? m_Gs + m_Ts : 0);
    const rect rScreen = {0, 0, st.iScreenWidth, st.iScreenHeight};
    AlignInRect(m_rPad, uDir, rScreen, ANCHOR_C, m_iExtentP, m_iExtentS);

    point O;
    RectAnchorPoint(O, uDir, m_rPad, ANCHOR_BL);
    // O becomes the bottom left corner inside the margins; negative secondary offsets lead from it
    // towards the title.
    OffsetPoint(O, O, uDir, m_Mp, -m_Ms);
    for (uint32_t k = 0; k < SECURITY_KEY_CNT; ++k) {
        const padkey& def = g_aPadKeys[k];
        point pt;
        OffsetPoint(pt, O, uDir, def.iColumn * (m_Kp + g), -(def.iRow * (m_Ks + g)));
        SetRectAtAnchor(uDir, m_apKeys[k].get(), pt, m_Kp + (m_Kp + g) * (def.iColumns - 1),
                        m_Ks + (m_Ks + g) * (def.iRows - 1), ANCHOR_BL);
    }
    for (uint32_t i = 0; i < SECURITY_CODE_LEN; ++i) {
        point pt;
        // Four key rows, their three spacings and one gap lie below the boxes.
        OffsetPoint(pt, O, uDir, static_cast<int32_t>(i) * (m_Kp + g), -(3 * g + KEY_ROWS * m_Ks + m_Gs));
        SetRectAtAnchor(uDir, m_apBoxes[i].get(), pt, m_Kp, m_Bs, ANCHOR_BL);
    }
    m_title.SetVisible(bTitle);
    if (bTitle) {
        point p, q;
        RectAnchorPoint(p, uDir, m_rPad, ANCHOR_TL);
        OffsetPoint(p, p, uDir, m_Mp, m_Ms);
        RectAnchorPoint(q, uDir, m_apBoxes[SECURITY_CODE_LEN - 1]->GetRect(), ANCHOR_TR);
        OffsetPoint(q, q, uDir, 0, -m_Gs - 1);
        rect rTitle;
        RectFromPoints(rTitle, p, q);
        m_title.SetRect(rTitle);
    }

    m_fill.SetRect(m_rPad);
    // The region is built in screen coordinates, so each child's box is converted from its own
    // origin before it is cut out. It depends on the places set above and must be rebuilt whenever
    // they change.
    rectrgn rgn;
    rect r;
    control::LocalToScreenRect(&r, this, &m_rPad);
    rgn.AddRect(r);
    for (std::unique_ptr<menubtn>& pKey : m_apKeys) {
        const rect rLocal = {0, 0, pKey->GetRect().w, pKey->GetRect().h};
        control::LocalToScreenRect(&r, pKey.get(), &rLocal);
        rgn.SubtractRect(r);
    }
    for (std::unique_ptr<txtlabel>& pBox : m_apBoxes) {
        const rect rLocal = {0, 0, pBox->GetRect().w, pBox->GetRect().h};
        control::LocalToScreenRect(&r, pBox.get(), &rLocal);
        rgn.SubtractRect(r);
    }
    if (bTitle) {
        const rect rLocal = {0, 0, m_title.GetRect().w, m_title.GetRect().h};
        control::LocalToScreenRect(&r, &m_title, &rLocal);
        rgn.SubtractRect(r);
    }
    m_fill.SetRegion(rgn);
}
