/*
 * Edits a number that exists twice, as the float m_fValue and as the text on show. Keys change
 * only the text and mark it pending; CommitText parses it into the value when GetValue or the
 * enter key asks for it. UpdateText goes the other way, clamping the value, writing it out and
 * dropping the pending mark. The setters end in UpdateText, so they discard typing that has not
 * been committed.
 */
#include "cmnctl/numedit.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <locale.h>
#include <string>

namespace cmnctl {

namespace {

constexpr float NUMEDIT_DEFAULT_MAX = 9999.0f;
constexpr uint32_t NUMEDIT_DEFAULT_DIGITS = 4;
constexpr uint32_t NUMEDIT_DEFAULT_DECIMALS = 1;
// Sign, point and the digits of the largest float with every decimal.
constexpr size_t NUMEDIT_TEXT_MAX = 64;

// The "C" numeric notation for this thread while it lives.
class clocalescope
{
public:
    // The locale object is made once and shared by all later scopes, while uselocale switches the
    // calling thread only. If it cannot be made, m_locOld stays 0 and neither end of the scope
    // changes anything.
    clocalescope()
    {
        static locale_t s_locC = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        m_locOld = s_locC != static_cast<locale_t>(0) ? uselocale(s_locC) : static_cast<locale_t>(0);
    }
    ~clocalescope()
    {
        if (m_locOld != static_cast<locale_t>(0))
            uselocale(m_locOld);
    }
    clocalescope(const clocalescope&) = delete;
    clocalescope& operator=(const clocalescope&) = delete;

private:
    locale_t m_locOld;
};

bool HasChar(const wstr& s, wchar_t c)
{
    for (const wchar_t* p = s.Str(); *p != 0; ++p)
        if (*p == c)
            return true;
    return false;
}

} // namespace

numedit::numedit(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId)
    : editbase(pScreen, uDirection, pParent, uId), m_fValue(0.0f), m_fMin(0.0f), m_fMax(NUMEDIT_DEFAULT_MAX),
      m_byPending(0), m_byZero(0), m_uIntDigits(NUMEDIT_DEFAULT_DIGITS), m_uDecimals(NUMEDIT_DEFAULT_DECIMALS)
{
    // Shows the starting value as "0.0", with the default of one decimal.
    UpdateText();
}

numedit::~numedit()
{
    EndOwnEdit();
}

void numedit::GetKeypadRequest(keymode& uMode, uint32_t& uExtraCnt)
{
    // The sign key is asked for only when the range reaches below zero.
    uMode = m_fMin < 0.0f ? KEYMODE_SIGNED : KEYMODE_UNSIGNED;
    uExtraCnt = 0;
}

void numedit::RequestKeypad()
{
    keymode uMode = 0;
    uint32_t uExtra = 0;
    GetKeypadRequest(uMode, uExtra);
    if (GetScreenMan() != nullptr)
        GetScreenMan()->SetEditKeyMode(uMode);
}

void numedit::SetValue(float fValue)
{
    m_fValue = fValue;
    UpdateText();
}

void numedit::SetRange(float fMin, float fMax)
{
    // Written as a negation so that a NaN bound is refused as well as a reversed range.
    if (!(fMin <= fMax))
        return;
    m_fMin = fMin;
    m_fMax = fMax;
    const float m = std::fmax(std::fabs(fMin), std::fabs(fMax));
    // Digits before the point, taken from the larger magnitude: for -50 to 1200, log10(1200) is
    // about 3.08, which gives 3 + 1 = 4. Below 10 the answer is fixed at 1, which also keeps zero
    // away from log10.
    m_uIntDigits = m < 10.0f ? 1 : static_cast<uint32_t>(std::floor(std::log10(m))) + 1;
    UpdateText();
}

void numedit::SetDecimals(uint32_t uDecimals)
{
    m_uDecimals = uDecimals > NUMEDIT_MAX_DECIMALS ? NUMEDIT_MAX_DECIMALS : uDecimals;
    UpdateText();
}

void numedit::SetZeroPadded(bool bZero)
{
    m_byZero = bZero ? 1 : 0;
    UpdateText();
}

float numedit::GetValue()
{
    // Commits without rewriting the text: with a maximum of 1200, a typed 1500 returns 1200 while
    // the text still reads 1500 until UpdateText runs.
    CommitText();
    return m_fValue;
}

void numedit::ClampValue()
{
    // NaN fails both comparisons and passes through them unchanged, hence the separate test at the
    // end.
    if (m_fValue < m_fMin)
        m_fValue = m_fMin;
    if (m_fValue > m_fMax)
        m_fValue = m_fMax;
    // A value that is no number becomes the minimum.
    if (std::isnan(m_fValue))
        m_fValue = m_fMin;
}

void numedit::CommitText()
{
    if (!m_byPending)
        return;
    double dValue = 0.0;
    {
        // The keypad enters a point, and under a locale with a decimal comma wcstod would stop
        // there and read "2.5" as 2.
        clocalescope loc;
        wchar_t* pEnd = nullptr;
        dValue = std::wcstod(m_sText.Str(), &pEnd);
        // An empty text or a lone minus counts as 0 and is then clamped, so a range of 5 to 10
        // gives 5.
        if (pEnd == m_sText.Str())
            dValue = 0.0;
    }
    m_fValue = static_cast<float>(dValue);
    ClampValue();
    m_byPending = 0;
}

void numedit::UpdateText()
{
    ClampValue();
    // The text may be rounded, so it must not be parsed back: 2.345 with one decimal shows "2.3",
    // yet GetValue still returns 2.345.
    m_byPending = 0;
    char acText[NUMEDIT_TEXT_MAX];
    const int iDecimals = static_cast<int>(m_uDecimals);
    {
        clocalescope loc;
        if (m_byZero) {
            // The width covers sign, digits, point and decimals; without decimals there is no
            // point to count. With 4 digits and 1 decimal it is 7, so 7.5 becomes "+0007.5". The
            // forced plus gives both signs the same number of digits and is skipped below.
            const int iWidth = static_cast<int>(m_uIntDigits + m_uDecimals + (m_uDecimals == 0 ? 1 : 2));
            std::snprintf(acText, sizeof(acText), "%+0*.*f", iWidth, iDecimals, static_cast<double>(m_fValue));
        } else {
            std::snprintf(acText, sizeof(acText), "%.*f", iDecimals, static_cast<double>(m_fValue));
        }
    }
    const char* pText = acText;
    if (m_byZero && *pText == '+')
        ++pText;
    wchar_t awcText[NUMEDIT_TEXT_MAX];
    size_t uLen = 0;
    for (; pText[uLen] != 0 && uLen + 1 < NUMEDIT_TEXT_MAX; ++uLen)
        awcText[uLen] = static_cast<wchar_t>(static_cast<unsigned char>(pText[uLen]));
    awcText[uLen] = 0;
    m_sText = wstr(awcText);
    RepaintAll();
}

uint32_t numedit::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uCode == CTLN_KEY)
        return OnKey(uA, uB);
    return editbase::OnMessage(pSender, uCode, uA, uB);
}

uint32_t numedit::OnKey(uint32_t uKind, uint32_t uKey)
{
    if (uKind == KEYNOTICE_COMMAND) {
        switch (uKey) {
        case KEYCMD_CLEAR:
            m_byPending = 1;
            // When the whole range is negative the minus is supplied, ready for the digits.
            m_sText = m_fMax < 0.0f ? wstr(L"-") : wstr();
            KeyAccepted();
            break;
        case KEYCMD_BACKSPACE:
            if (!m_sText.IsEmpty()) {
                m_byPending = 1;
                const size_t uLen = std::wcslen(m_sText.Str());
                std::wstring s(m_sText.Str(), uLen - 1);
                m_sText = wstr(s.c_str());
                KeyAccepted();
            }
            break;
        case KEYCMD_ENTER:
            // CommitText has to come first, because UpdateText drops the pending mark and would
            // restore the old value. The notification goes last, so its receivers find the clamped
            // value and its text.
            CommitText();
            UpdateText();
            Notify(CTLN_EDIT_COMMIT, GetId(), 0);
            break;
        default: break;
        }
        return 1;
    }
    if (uKind != KEYNOTICE_CHAR)
        return 1;
    const size_t uLen = std::wcslen(m_sText.Str());
    wchar_t acAdd[2] = {0, 0};
    if (uKey == '-') {
        // A minus is accepted only as the first character.
        if (uLen != 0)
            return 1;
        acAdd[0] = L'-';
    } else if (uKey == '.') {
        if (HasChar(m_sText, L'.'))
            return 1;
        acAdd[0] = L'.';
    } else if (uKey >= '0' && uKey <= '9') {
        // The limit applies to the part before the point: with 4 digits allowed, "-1234" has
        // length 5 but 4 digits, so another digit is refused.
        if (!HasChar(m_sText, L'.')) {
            // A leading minus is no digit.
            const size_t uDigits = (uLen > 0 && m_sText.Str()[0] == L'-') ? uLen - 1 : uLen;
            if (uDigits >= m_uIntDigits)
                return 1;
        }
        acAdd[0] = static_cast<wchar_t>(uKey);
    } else {
        return 1;
    }
    // A minus alone is no number yet, so it leaves the pending mark as it was.
    if (acAdd[0] != L'-')
        m_byPending = 1;
    std::wstring s(m_sText.Str(), uLen);
    s += acAdd;
    m_sText = wstr(s.c_str());
    KeyAccepted();
    // Refused keys also return 1, but without KeyAccepted.
    return 1;
}

} // namespace cmnctl
