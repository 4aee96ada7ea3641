// A fixed-point number field: the value is an integer carrying a number of
// implied decimals (as money amounts are kept), shown with its own number
// of decimals and typed on the numeric keypad.
#pragma once

#include <cstdint>

#include "cmnctl/editbase.h"

class numfixededit : public cmnctl::editbase
{
public:
    static constexpr int64_t NUMFIXED_DEFAULT_MAX = 9999;

    numfixededit(cmnctl::screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId);
    ~numfixededit() override;

    // Typed text is taken in first.
    int64_t GetValue();
    void SetValue(int64_t i64Value);
    void SetRange(int64_t i64Min, int64_t i64Max);
    // Decimals shown and decimals the value carries.
    void SetDecimals(uint32_t uShown, uint32_t uImplied);
    bool IsPending() const { return m_byPending != 0; }

    void GetKeypadRequest(cmnctl::keymode& uMode, uint32_t& uExtraCnt) override;
    void UpdateText() override;
    void CommitText() override;
    void RequestKeypad() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

private:
    uint32_t OnKey(uint32_t uKind, uint32_t uKey);
    int64_t Clamped(int64_t i64Value) const;

    uint8_t m_byPending;
    int64_t m_i64Value;
    int64_t m_i64Min;
    int64_t m_i64Max;
    uint32_t m_uShown;
    uint32_t m_uImplied;
};
