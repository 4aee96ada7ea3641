/*
 * Turns keypad input into a time of day and back. Keys reach OnMessage and go on to OnKey, which
 * edits a copy of m_sText through OnDigit, OnColon or OnBackspace and marks the result pending;
 * m_uSeconds keeps its old value until CommitText parses that text. UpdateText works the other
 * way, rewriting the text from m_uSeconds and clearing the pending mark, so typed text has to be
 * committed before it runs if it is to count. The editing helpers tell from the text's length
 * which position comes next.
 */
#include "controls/timeedit.h"

#include <cstdio>

#include "cmnctl/ctlstyle.h"
#include "cmnctl/direction.h"
#include "text/uiphrases.h"

using namespace cmnctl;

namespace {

constexpr uint32_t HOUR_S = 3600;
constexpr uint32_t MINUTE_S = 60;
constexpr size_t LEN_HHMM = 5;
constexpr size_t LEN_HHMMSS = 8;

std::wstring TwoDigits(uint32_t u)
{
    wchar_t acText[8];
    std::swprintf(acText, sizeof acText / sizeof acText[0], L"%02u", u % 100);
    return acText;
}

// A missing character or one that is no digit counts as 0, so CommitText can read half-typed text.
uint32_t DigitAt(const std::wstring& s, size_t u)
{
    return (u < s.size() && s[u] >= L'0' && s[u] <= L'9') ? uint32_t(s[u] - L'0') : 0;
}

} // namespace

timeedit::timeedit(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId)
    : editbase(pScreen, uDirection, pParent, uId), m_byPending(1), m_by12Hour(0), m_byShowSeconds(0), m_byPM(0),
      m_uSeconds(0)
{
    SetLeftAligned(true);
    rect r;
    timeedit::GetExtent(&r);
    SetRect(r);
    UpdateText();
}

void timeedit::GetExtent(rect* prOut) const
{
    HalfCellExtent(prOut, TIME_HALF_CELLS);
}

timeedit::~timeedit()
{
    // Has to happen here: once the base destructor runs, virtual calls no longer reach this
    // class's overrides.
    EndOwnEdit();
}

size_t timeedit::DigitsLength() const
{
    return m_byShowSeconds ? LEN_HHMMSS : LEN_HHMM;
}

uint32_t timeedit::GetSeconds()
{
    // Parses typed text first, so the caller gets the time on screen even before Enter.
    CommitText();
    return m_uSeconds;
}

void timeedit::SetSeconds(uint32_t uSeconds)
{
    // Kept as given; only the display wraps at a day, so 90000 shows as 01:00 in the 24-hour form.
    m_uSeconds = uSeconds;
    UpdateText();
}

void timeedit::SetShowSeconds(bool bShow)
{
    if (uint8_t(bShow) == m_byShowSeconds) {
        return;
    }
    m_byShowSeconds = bShow ? 1 : 0;
    UpdateText();
}

void timeedit::Set12Hour(bool b12Hour)
{
    if (uint8_t(b12Hour) == m_by12Hour) {
        return;
    }
    m_by12Hour = b12Hour ? 1 : 0;
    UpdateText();
}

void timeedit::GetKeypadRequest(keymode& uMode, uint32_t& uExtraCnt)
{
    uMode = KEYMODE_TIME;
    // Must match the number of keys RequestKeypad adds.
    uExtraCnt = m_by12Hour ? 2 : 0;
}

void timeedit::RequestKeypad()
{
    screenman* pScreen = GetScreenMan();
    if (pScreen == nullptr) {
        return;
    }
    pScreen->SetEditKeyMode(KEYMODE_TIME);
    if (m_by12Hour) {
        pScreen->AddExtraKey(nullptr, TIME_KEY_AM, PHRASE_ID_AM, true);
        pScreen->AddExtraKey(nullptr, TIME_KEY_PM, PHRASE_ID_PM, true);
    }
}

void timeedit::UpdateText()
{
    uint32_t s = m_uSeconds % TIME_DAY_S;
    m_byPM = 0;
    if (m_by12Hour && s >= TIME_HALF_DAY_S) {
        m_byPM = 1;
        s -= TIME_HALF_DAY_S;
    }
    // After the half day is taken off, hours run from 0 to 11 in the 12-hour form, and 0 is
    // written as 12.
    uint32_t uHours = s / HOUR_S;
    if (m_by12Hour && uHours == 0) {
        uHours = 12;
    }
    std::wstring sText = TwoDigits(uHours) + L":" + TwoDigits(s / MINUTE_S % 60);
    if (m_byShowSeconds) {
        sText += L":" + TwoDigits(s % 60);
    }
    if (m_by12Hour) {
        sText += g_UiPhrases.GetString(m_byPM ? PHRASE_ID_PM : PHRASE_ID_AM).Str();
    }
    m_sText = wstr(sText.c_str());
    // Text made from the value must not be parsed back: with seconds hidden, 45296 shows as 12:34
    // and would come back as 45240.
    m_byPending = 0;
    RepaintAll();
}

void timeedit::CommitText()
{
    if (!m_byPending) {
        return;
    }
    const std::wstring s(m_sText.Str());
    const size_t n = s.size();
    uint32_t uHours = 0;
    uint32_t uMinutes = 0;
    uint32_t uSecs = 0;
    // The length decides what was typed: "7" is 7 hours, "12:5" is 12 hours and 5 minutes, and
    // empty text is 0.
    if (n == 1) {
        uHours = DigitAt(s, 0);
    } else if (n >= 2) {
        uHours = 10 * DigitAt(s, 0) + DigitAt(s, 1);
    }
    if (n == 4) {
        uMinutes = DigitAt(s, 3);
    } else if (n >= 5) {
        uMinutes = 10 * DigitAt(s, 3) + DigitAt(s, 4);
    }
    // Without seconds, positions 6 and 7 can hold the AM or PM text, so they are read only in this
    // mode.
    if (m_byShowSeconds) {
        if (n == 7) {
            uSecs = DigitAt(s, 6);
        } else if (n > 7) {
            uSecs = 10 * DigitAt(s, 6) + DigitAt(s, 7);
        }
    }
    uint32_t uValue = uHours * HOUR_S + uMinutes * MINUTE_S + uSecs;
    // The remainder turns hour 12 into 0: 12:30 is 45000 s, which leaves 1800, and PM adds 43200
    // again.
    if (m_by12Hour) {
        // The half of the day is state: an AM or PM text of any length
        // (even an empty one) leaves it alone.
        uValue = uValue % TIME_HALF_DAY_S + (m_byPM ? TIME_HALF_DAY_S : 0);
    }
    m_uSeconds = uValue;
    m_byPending = 0;
}

// Adds a digit where one fits and supplies the colon after a finished pair; false means there was
// no room and the text is unchanged.
bool timeedit::OnDigit(std::wstring& s, uint32_t uDigit)
{
    const size_t n = s.size();
    const wchar_t c = wchar_t(L'0' + uDigit);
    if (n == 0 || n == 3 || (n == 6 && m_byShowSeconds)) {
        s += c;
    } else if (n == 1) {
        // An hour out of range wraps instead of being refused: 2 then 5 gives 01 in the 24-hour
        // form, 1 then 5 gives 03 in the 12-hour form.
        uint32_t uHours = 10 * DigitAt(s, 0) + uDigit;
        if (m_by12Hour) {
            uHours %= 12;
            uHours = uHours == 0 ? 12 : uHours;
        } else {
            uHours %= 24;
        }
        s = TwoDigits(uHours) + L":";
    } else if (n == 4 || (n == 7 && m_byShowSeconds)) {
        // Wraps in the same way, so 7 then 5 gives 15.
        const uint32_t uValue = (10 * DigitAt(s, n - 1) + uDigit) % 60;
        s = s.substr(0, n - 1) + TwoDigits(uValue);
        if (n == 4 && m_byShowSeconds) {
            s += L":";
        }
    } else {
        return false;
    }
    return true;
}

// A colon ends a one-digit field early by padding it: "7" becomes "07:", and with seconds "12:5"
// becomes "12:05:".
bool timeedit::OnColon(std::wstring& s)
{
    const size_t n = s.size();
    if (n == 1) {
        s = (m_by12Hour && s[0] == L'0') ? std::wstring(L"12:") : L"0" + s + L":";
        return true;
    }
    if (n == 4 && m_byShowSeconds) {
        s = s.substr(0, 3) + L"0" + s.substr(3) + L":";
        return true;
    }
    return false;
}

// Deletes a colon together with the digit before it, and a whole AM or PM text in one step. The
// text must not be empty, as n - 1 would wrap; OnKey checks that.
void timeedit::OnBackspace(std::wstring& s)
{
    const size_t n = s.size();
    size_t uTo = n - 1;
    if (n == 3) {
        uTo = 1;
    } else if (m_byShowSeconds && n == 6) {
        uTo = 4;
    } else if (n > DigitsLength()) {
        uTo = DigitsLength();
    }
    s.resize(uTo);
}

void timeedit::OnHalfDayKey(uint32_t uKey)
{
    // Ignored while the text still carries its suffix; the key counts only once that is deleted or
    // new digits are typed.
    if (!m_by12Hour || std::wstring(m_sText.Str()).size() > DigitsLength()) {
        return;
    }
    // Typed digits go into m_uSeconds first, since the next line replaces only its half of the day
    // and UpdateText then rewrites the text.
    CommitText();
    m_uSeconds = m_uSeconds % TIME_HALF_DAY_S + (uKey == TIME_KEY_PM ? TIME_HALF_DAY_S : 0);
    UpdateText();
}

uint32_t timeedit::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (pSender == this) {
        return 0;
    }
    if (uCode == CTLN_KEY) {
        return OnKey(uA, uB);
    }
    if (uCode == CTLN_CLICK && (uA == TIME_KEY_AM || uA == TIME_KEY_PM)) {
        OnHalfDayKey(uA);
        KeyAccepted();
        return 1;
    }
    return editbase::OnMessage(pSender, uCode, uA, uB);
}

// Returns 1 on every path, so keys that change nothing are consumed too.
uint32_t timeedit::OnKey(uint32_t uKind, uint32_t uKey)
{
    std::wstring s(m_sText.Str());
    if (uKind == KEYNOTICE_COMMAND) {
        switch (uKey) {
        case KEYCMD_CLEAR: s.clear(); break;
        case KEYCMD_BACKSPACE:
            if (s.empty()) {
                return 1;
            }
            OnBackspace(s);
            break;
        case KEYCMD_ENTER:
            // Commit, then redraw in full form ("7" becomes "07:00"), then notify, so a listener
            // already finds the new value.
            CommitText();
            UpdateText();
            Notify(CTLN_EDIT_COMMIT, GetId(), 0);
            return 1;
        default: return 1;
        }
    } else if (uKind == KEYNOTICE_CHAR && uKey >= '0' && uKey <= '9') {
        if (!OnDigit(s, uKey - '0')) {
            return 1;
        }
    } else if (uKind == KEYNOTICE_CHAR && uKey == ':') {
        if (!OnColon(s)) {
            return 1;
        }
    } else {
        return 1;
    }
    m_byPending = 1;
    m_sText = wstr(s.c_str());
    KeyAccepted();
    return 1;
}
