// A calendar date typed on the numeric keypad and shown as YYYY-MM-DD: the
// field inserts the dashes itself, clamps month and day while the user
// types, and keeps the day inside its month whenever year or month change.
#pragma once

#include <cstdint>
#include <string>

#include "cmnctl/editbase.h"

class dateedit : public cmnctl::editbase
{
public:
    static constexpr int32_t DATE_YEAR_MAX = 9999;
    static constexpr int32_t DATE_CELLS = 3;

    dateedit(cmnctl::screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId);
    ~dateedit() override;

    int32_t GetYear();
    int32_t GetMonth();
    int32_t GetDay();
    void SetYear(int32_t iYear);
    void SetMonth(int32_t iMonth);
    void SetDay(int32_t iDay);
    int32_t GetDaysInMonth() const { return m_iDaysInMonth; }

    static bool IsLeapYear(int32_t iYear);
    static int32_t DaysInMonth(int32_t iYear, int32_t iMonth);

    void GetKeypadRequest(cmnctl::keymode& uMode, uint32_t& uExtraCnt) override;
    void UpdateText() override;
    void CommitText() override {}
    void RequestKeypad() override;
    void GetExtent(rect* prOut) const override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

private:
    uint32_t OnKey(uint32_t uKind, uint32_t uKey);
    void OnDigit(std::wstring& s, wchar_t c);
    void OnDash(std::wstring& s);
    void OnBackspace(std::wstring& s);
    // Days in month for the current year and month; the day kept inside it.
    void NewMonthLength();
    void ReadYear(const std::wstring& s);
    void ReadMonth(const std::wstring& s);
    void ReadDay(const std::wstring& s);

    int32_t m_iYear;
    int32_t m_iMonth;
    int32_t m_iDay;
    int32_t m_iDaysInMonth;
};
