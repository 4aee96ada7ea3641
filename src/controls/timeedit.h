// A time of day typed on the numeric keypad: held as seconds since midnight
// and shown as HH:MM, with seconds when asked, and in the 12-hour form with
// the AM or PM text appended. Which half of the day a 12-hour entry means
// is the field's own state (set by the value shown and by the AM and PM
// keys), never guessed from the text.
#pragma once

#include <cstdint>
#include <string>

#include "cmnctl/editbase.h"

class timeedit : public cmnctl::editbase
{
public:
    static constexpr uint32_t TIME_DAY_S = 86400;
    static constexpr uint32_t TIME_HALF_DAY_S = 43200;
    // Ids of the extra keys.
    static constexpr uint32_t TIME_KEY_AM = 1;
    static constexpr uint32_t TIME_KEY_PM = 2;
    // Length of the field's own size.
    static constexpr int32_t TIME_HALF_CELLS = 5;

    timeedit(cmnctl::screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId);
    ~timeedit() override;

    uint32_t GetSeconds();
    void SetSeconds(uint32_t uSeconds);
    void SetShowSeconds(bool bShow);
    void Set12Hour(bool b12Hour);
    bool IsPM() const { return m_byPM != 0; }
    bool IsPending() const { return m_byPending != 0; }

    void GetKeypadRequest(cmnctl::keymode& uMode, uint32_t& uExtraCnt) override;
    void UpdateText() override;
    void CommitText() override;
    void RequestKeypad() override;
    void GetExtent(rect* prOut) const override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

private:
    uint32_t OnKey(uint32_t uKind, uint32_t uKey);
    bool OnDigit(std::wstring& s, uint32_t uDigit);
    bool OnColon(std::wstring& s);
    void OnBackspace(std::wstring& s);
    void OnHalfDayKey(uint32_t uKey);
    // Characters of the time without a suffix: 5, or 8 with seconds.
    size_t DigitsLength() const;

    uint8_t m_byPending;
    uint8_t m_by12Hour;
    uint8_t m_byShowSeconds;
    uint8_t m_byPM;
    uint32_t m_uSeconds;
};
