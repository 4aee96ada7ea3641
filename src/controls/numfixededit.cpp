/*
 * Holds a number and its typed text as two states joined by m_byPending. A typed key changes only
 * the text and sets the flag; CommitText parses the text into a clamped value, and UpdateText goes
 * the other way, writing the value over the text. Because UpdateText drops whatever was typed,
 * code that wants to keep the typing must commit first, as the enter key does.
 */
#include "controls/numfixededit.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "runtime/price.h"

using namespace cmnctl;

namespace {
// More decimals than a 64-bit value can carry.
constexpr uint32_t NUMFIXED_DECIMALS_MAX = 18;
} // namespace

numfixededit::numfixededit(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId)
    : editbase(pScreen, uDirection, pParent, uId), m_byPending(0), m_i64Value(0), m_i64Min(0),
      m_i64Max(NUMFIXED_DEFAULT_MAX), m_uShown(0), m_uImplied(0)
{
    UpdateText();
}

numfixededit::~numfixededit()
{
    EndOwnEdit();
}

// Relies on m_i64Min <= m_i64Max, which SetRange keeps by ignoring a reversed range.
int64_t numfixededit::Clamped(int64_t i64Value) const
{
    return std::min(std::max(i64Value, m_i64Min), m_i64Max);
}

// The value is committed but the text is left as typed, so the two may look different until
// UpdateText runs.
int64_t numfixededit::GetValue()
{
    CommitText();
    return m_i64Value;
}

void numfixededit::SetValue(int64_t i64Value)
{
    m_i64Value = i64Value;
    UpdateText();
}

// Typing not yet committed is lost here, and the stored value is clamped to the new range.
void numfixededit::SetRange(int64_t i64Min, int64_t i64Max)
{
    if (i64Min > i64Max) {
        return;
    }
    m_i64Min = i64Min;
    m_i64Max = i64Max;
    UpdateText();
}

void numfixededit::SetDecimals(uint32_t uShown, uint32_t uImplied)
{
    m_uShown = std::min(uShown, NUMFIXED_DECIMALS_MAX);
    m_uImplied = std::min(uImplied, NUMFIXED_DECIMALS_MAX);
    UpdateText();
}

void numfixededit::GetKeypadRequest(keymode& uMode, uint32_t& uExtraCnt)
{
    uMode = m_i64Min < 0 ? KEYMODE_SIGNED : KEYMODE_UNSIGNED;
    uExtraCnt = 0;
}

void numfixededit::RequestKeypad()
{
    keymode uMode = 0;
    uint32_t uExtra = 0;
    GetKeypadRequest(uMode, uExtra);
    if (GetScreenMan() != nullptr) {
        GetScreenMan()->SetEditKeyMode(uMode);
    }
}

void numfixededit::UpdateText()
{
    m_i64Value = Clamped(m_i64Value);
    m_byPending = 0;
    m_sText = price::Format(m_i64Value, int32_t(m_uImplied), int32_t(m_uShown));
    RepaintAll();
}

void numfixededit::CommitText()
{
    if (!m_byPending) {
        return;
    }
    // A text without digits reads as 0; one beyond the range saturates and
    // is clamped like any other.
    const int iSaved = errno;
    m_i64Value = Clamped(price::ParseDecimals(m_sText.Str(), int32_t(m_uImplied)));
    errno = iSaved;
    m_byPending = 0;
}

uint32_t numfixededit::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uCode == CTLN_KEY) {
        return OnKey(uA, uB);
    }
    return editbase::OnMessage(pSender, uCode, uA, uB);
}

// Refused keys also return 1, so they count as handled and leave the text alone.
uint32_t numfixededit::OnKey(uint32_t uKind, uint32_t uKey)
{
    std::wstring s(m_sText.Str());
    if (uKind == KEYNOTICE_COMMAND) {
        switch (uKey) {
        // With a range wholly below zero only negative input can fit, so the sign is kept ready.
        case KEYCMD_CLEAR: s = m_i64Max < 0 ? L"-" : L""; break;
        case KEYCMD_BACKSPACE:
            if (s.empty()) {
                return 1;
            }
            s.pop_back();
            break;
        case KEYCMD_ENTER:
            // Typing 12000 with the default range of 0 to 9999 and no decimals stores 9999, and
            // the text is rewritten to match before the notice goes out.
            CommitText();
            UpdateText();
            Notify(CTLN_EDIT_COMMIT, GetId(), 0);
            return 1;
        default: return 1;
        }
    } else if (uKind == KEYNOTICE_CHAR) {
        if (uKey == '-') {
            if (!s.empty()) {
                return 1;
            }
        } else if (uKey == '.') {
            if (s.find(L'.') != std::wstring::npos) {
                return 1;
            }
        } else if (uKey < '0' || uKey > '9') {
            return 1;
        }
        s += wchar_t(uKey);
    } else {
        return 1;
    }
    m_byPending = 1;
    m_sText = wstr(s.c_str());
    KeyAccepted();
    return 1;
}
