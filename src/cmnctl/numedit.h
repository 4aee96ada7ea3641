// The number field: a floating-point value with a range, a number of
// decimals and a fixed number of integer digits, typed on the numeric
// keypad. Numbers are read and written in the "C" notation whatever the
// process locale says.
#pragma once

#include <cstdint>

#include "cmnctl/editbase.h"

namespace cmnctl {

// Beyond this the text would only show rounding noise.
constexpr uint32_t NUMEDIT_MAX_DECIMALS = 9;

class numedit : public editbase
{
public:
    numedit(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId);
    ~numedit() override;

    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    void GetKeypadRequest(keymode& uMode, uint32_t& uExtraCnt) override;
    void UpdateText() override;
    void CommitText() override;
    void RequestKeypad() override;

    void SetValue(float fValue);
    void SetRange(float fMin, float fMax);
    void SetDecimals(uint32_t uDecimals);
    void SetZeroPadded(bool bZero);
    // Typed text is taken in first.
    float GetValue();
    void ClampValue();

    float GetMin() const { return m_fMin; }
    float GetMax() const { return m_fMax; }
    uint32_t GetIntDigits() const { return m_uIntDigits; }
    uint32_t GetDecimals() const { return m_uDecimals; }
    bool IsPending() const { return m_byPending != 0; }

private:
    uint32_t OnKey(uint32_t uKind, uint32_t uKey);

    float m_fValue;
    float m_fMin;
    float m_fMax;
    uint8_t m_byPending;
    uint8_t m_byZero;
    uint32_t m_uIntDigits;
    uint32_t m_uDecimals;
};

} // namespace cmnctl
