/*
 * Holds a date twice, as year, month and day numbers and as the text on show, and keeps the two in
 * step after each key. OnMessage hands key notices to OnKey, which edits a copy of the text
 * through OnDigit, OnDash or OnBackspace; these read the part they changed back into the numbers
 * at once. The setters go the other way: they clamp a number and let UpdateText rebuild the whole
 * text. The length of the text alone tells which part is being typed, so an edit has to leave a
 * valid beginning of YYYY-MM-DD.
 */
#include "controls/dateedit.h"

#include <algorithm>
#include <cstdio>

#include "cmnctl/ctlstyle.h"
#include "cmnctl/direction.h"

using namespace cmnctl;

namespace {

constexpr int32_t MONTH_CNT = 12;
// Row 0 is for common years and row 1 for leap years; the column is the month less one.
const int32_t s_aiDays[2][MONTH_CNT] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Text positions of YYYY-MM-DD.
constexpr size_t POS_MONTH = 5;
constexpr size_t POS_DAY = 8;
constexpr size_t DATE_LEN = 10;

// The decimal value of the digits in [uFrom, uTo) of s (empty: 0).
int32_t DigitsValue(const std::wstring& s, size_t uFrom, size_t uTo)
{
    int32_t iValue = 0;
    // The range may reach past the end of s, so a half-typed part gives the value of the digits
    // present: "20" reads as year 20.
    for (size_t u = uFrom; u < uTo && u < s.size(); ++u) {
        if (s[u] >= L'0' && s[u] <= L'9') {
            iValue = iValue * 10 + int32_t(s[u] - L'0');
        }
    }
    return iValue;
}

std::wstring Digits(int32_t iValue, int iWidth)
{
    wchar_t acText[16];
    // Pads with zeros on the left, so 7 in width 2 gives "07"; a value wider than iWidth is not
    // cut.
    std::swprintf(acText, sizeof acText / sizeof acText[0], L"%0*d", iWidth, iValue);
    return acText;
}

int32_t Clamp(int32_t i, int32_t iMin, int32_t iMax)
{
    return std::min(std::max(i, iMin), iMax);
}

} // namespace

dateedit::dateedit(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId)
    : editbase(pScreen, uDirection, pParent, uId), m_iYear(0), m_iMonth(1), m_iDay(1), m_iDaysInMonth(31)
{
    SetLeftAligned(true);
    rect r;
    dateedit::GetExtent(&r);
    SetRect(r);
    // The field starts as the full text 0000-01-01, so digits are ignored until a clear or a
    // backspace makes room.
    UpdateText();
}

void dateedit::GetExtent(rect* prOut) const
{
    HalfCellExtent(prOut, 2 * DATE_CELLS);
}

dateedit::~dateedit()
{
    EndOwnEdit();
}

bool dateedit::IsLeapYear(int32_t iYear)
{
    // 2000 is a leap year and 1900 is not. Year 0 passes the test for 400, so February of a
    // cleared year has 29 days.
    return iYear % 4 == 0 && (iYear % 100 != 0 || iYear % 400 == 0);
}

int32_t dateedit::DaysInMonth(int32_t iYear, int32_t iMonth)
{
    // The clamp keeps the index inside the table: month 0 counts as January and 13 as December.
    return s_aiDays[IsLeapYear(iYear) ? 1 : 0][Clamp(iMonth, 1, MONTH_CNT) - 1];
}

void dateedit::NewMonthLength()
{
    // Has to follow each change of year or month, and the length comes first because the day is
    // clamped against it. Going from 2024-02-29 to year 2023 gives day 28, and going back does not
    // restore 29.
    m_iDaysInMonth = DaysInMonth(m_iYear, m_iMonth);
    // A shorter month must not leave the day past its end (31 February).
    m_iDay = Clamp(m_iDay, 1, m_iDaysInMonth);
}

int32_t dateedit::GetYear()
{
    CommitText();
    return m_iYear;
}

int32_t dateedit::GetMonth()
{
    CommitText();
    return m_iMonth;
}

int32_t dateedit::GetDay()
{
    CommitText();
    return m_iDay;
}

void dateedit::SetYear(int32_t iYear)
{
    m_iYear = Clamp(iYear, 0, DATE_YEAR_MAX);
    NewMonthLength();
    UpdateText();
}

void dateedit::SetMonth(int32_t iMonth)
{
    m_iMonth = Clamp(iMonth, 1, MONTH_CNT);
    NewMonthLength();
    UpdateText();
}

void dateedit::SetDay(int32_t iDay)
{
    // The limit is the length of the month held now, so year and month should be set before the
    // day: 31 set during February 2023 becomes 28 and stays 28 after a change to March.
    m_iDay = Clamp(iDay, 1, m_iDaysInMonth);
    UpdateText();
}

void dateedit::GetKeypadRequest(keymode& uMode, uint32_t& uExtraCnt)
{
    uMode = KEYMODE_DATE;
    uExtraCnt = 0;
}

void dateedit::RequestKeypad()
{
    if (GetScreenMan() != nullptr) {
        GetScreenMan()->SetEditKeyMode(KEYMODE_DATE);
    }
}

void dateedit::UpdateText()
{
    // The year stays within four digits through SetYear and ReadYear, which makes this text
    // exactly DATE_LEN long.
    const std::wstring s = Digits(m_iYear, 4) + L"-" + Digits(m_iMonth, 2) + L"-" + Digits(m_iDay, 2);
    m_sText = wstr(s.c_str());
    RepaintAll();
}

uint32_t dateedit::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    // A notice sent by the field itself is left unhandled, so it cannot be taken for a key.
    if (pSender == this) {
        return 0;
    }
    if (uCode == CTLN_KEY) {
        return OnKey(uA, uB);
    }
    return editbase::OnMessage(pSender, uCode, uA, uB);
}

void dateedit::ReadYear(const std::wstring& s)
{
    // Four digits cannot exceed DATE_YEAR_MAX, so no clamp is needed. While 2024 is being typed,
    // the year is 2, 20 and 202 in turn.
    m_iYear = DigitsValue(s, 0, 4);
    NewMonthLength();
}

void dateedit::ReadMonth(const std::wstring& s)
{
    // A month not typed yet, or a lone 0, reads as 0 and becomes January.
    m_iMonth = Clamp(DigitsValue(s, POS_MONTH, POS_MONTH + 2), 1, MONTH_CNT);
    NewMonthLength();
}

void dateedit::ReadDay(const std::wstring& s)
{
    m_iDay = Clamp(DigitsValue(s, POS_DAY, POS_DAY + 2), 1, m_iDaysInMonth);
}

void dateedit::OnDigit(std::wstring& s, wchar_t c)
{
    const size_t n = s.size();
    // The length before the key picks the part. Lengths 4 and 7 have no case, because the dash is
    // added together with the digit before it.
    switch (n) {
    case 0:
    case 1:
    case 2:
        s += c;
        ReadYear(s);
        break;
    case 3:
        s += c;
        // The fourth digit brings its dash: "202" and 4 give "2024-".
        s += L'-';
        ReadYear(s);
        break;
    case POS_MONTH:
        s += c;
        ReadMonth(s);
        break;
    case POS_MONTH + 1:
        s += c;
        ReadMonth(s);
        // Written back from the clamped number, so the text shows what is stored: "2024-13" turns
        // into "2024-12-".
        s = s.substr(0, POS_MONTH) + Digits(m_iMonth, 2) + L"-";
        break;
    case POS_DAY:
        s += c;
        ReadDay(s);
        break;
    case POS_DAY + 1:
        s += c;
        ReadDay(s);
        // The same for the day, limited by the month typed before it: "2023-02-31" turns into
        // "2023-02-28".
        s = s.substr(0, POS_DAY) + Digits(m_iDay, 2);
        break;
    default: break;
    }
}

void dateedit::OnDash(std::wstring& s)
{
    // A dash ends the year or month early and pads it: "24" becomes "0024-" and "2024-3" becomes
    // "2024-03-". At other lengths it changes nothing, and OnKey then treats the key as ignored.
    const size_t n = s.size();
    if (n < 4) {
        s = Digits(m_iYear, 4) + L"-";
    } else if (n == POS_MONTH + 1) {
        s = Digits(m_iYear, 4) + L"-" + Digits(m_iMonth, 2) + L"-";
    }
}

void dateedit::OnBackspace(std::wstring& s)
{
    const size_t n = s.size();
    switch (n) {
    case 1:
    case 2:
    case 3:
        s.resize(n - 1);
        ReadYear(s);
        break;
    case POS_MONTH:
        // Takes the dash and the fourth year digit together; with the dash alone gone, the text
        // would have a length that OnDigit does not handle.
        s.resize(3);
        ReadYear(s);
        break;
    case POS_MONTH + 1:
        s.resize(POS_MONTH);
        ReadMonth(s);
        break;
    case POS_DAY:
        // Removes the dash and the second month digit, so "2024-03-" becomes "2024-0" and the
        // month reads as January for now.
        s.resize(POS_MONTH + 1);
        ReadMonth(s);
        break;
    case POS_DAY + 1:
    case DATE_LEN:
        s.resize(n - 1);
        ReadDay(s);
        break;
    default: break;
    }
}

uint32_t dateedit::OnKey(uint32_t uKind, uint32_t uKey)
{
    std::wstring s(m_sText.Str());
    if (uKind == KEYNOTICE_COMMAND) {
        switch (uKey) {
        case KEYCMD_CLEAR:
            m_iYear = 0;
            m_iMonth = 1;
            m_iDay = 1;
            m_iDaysInMonth = 31;
            s.clear();
            break;
        case KEYCMD_BACKSPACE: OnBackspace(s); break;
        case KEYCMD_ENTER:
            CommitText();
            // Completes a half-typed date before the parent is told: "2024-3" is shown as
            // 2024-03-01.
            UpdateText();
            Notify(CTLN_EDIT_COMMIT, GetId(), 0);
            return 1;
        default: return 1;
        }
    } else if (uKind == KEYNOTICE_CHAR && uKey >= '0' && uKey <= '9') {
        OnDigit(s, wchar_t(uKey));
    } else if (uKind == KEYNOTICE_CHAR && uKey == '-') {
        OnDash(s);
    } else {
        return 1;
    }
    // Only character keys are dropped here; clear and backspace go on to KeyAccepted even when the
    // text was already empty.
    if (uKind == KEYNOTICE_CHAR && s == m_sText.Str()) {
        return 1; // an ignored key
    }
    m_sText = wstr(s.c_str());
    KeyAccepted();
    return 1;
}
