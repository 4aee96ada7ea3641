// Money as a signed 64-bit count of millionths (1.0 is 1000000), with
// rescaling, rounding, parsing and formatting. Format and ParseDecimals also
// serve any other fixed-point integer with a given number of decimals.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

class price
{
public:
    static constexpr int32_t DECIMALS = 6;

    // v read as a number with n decimals, rounded half away from zero when
    // decimals are lost.
    void SetScaled(int64_t i64Value, int32_t iDecimals);
    int64_t GetScaled(int32_t iDecimals) const;
    void GetRaw(int64_t& i64Value, int32_t& iDecimals) const
    {
        i64Value = m_i64Raw;
        iDecimals = DECIMALS;
    }

    // Multiplication wraps on 64-bit overflow.
    void MulInt(int32_t iFactor);
    // Truncates toward zero. A divisor of 0, or a quotient that does not fit
    // (the smallest value by -1), leaves the value unchanged: false, errno
    // EDOM or ERANGE.
    bool DivInt(int32_t iDivisor);
    // A result with a fractional part is rounded away from zero; results
    // beyond the 64-bit range saturate and NaN gives 0.
    void MulDouble(double dFactor);
    double Ratio(const price& Other) const;

    bool operator==(const price& Other) const { return m_i64Raw == Other.m_i64Raw; }
    bool operator!=(const price& Other) const { return m_i64Raw != Other.m_i64Raw; }
    bool operator<(const price& Other) const { return m_i64Raw < Other.m_i64Raw; }

    // To a multiple of 10^e (e = -2: hundredths), half away from zero / away from zero.
    void Round(int32_t iExp);
    void RoundUp(int32_t iExp);

    // Errors through errno: EINVAL for more than 19 decimals, ERANGE for
    // overflow or a text without digits. errno is not cleared.
    static int64_t ParseDecimals(const wchar_t* pText, int32_t iDecimals);
    // Clears errno, parses with 6 decimals and stores the result (also on
    // error); true when no error was signalled.
    static bool Parse(price& Out, const wchar_t* pText);

    // Every significant decimal: 1.5, 0, -0.25.
    wstr ToWStr() const;
    // v with e implied decimals shown with d decimals (d < 0: every
    // significant one). e above 19 gives errno EINVAL and the empty text.
    static wstr Format(int64_t i64Value, int32_t iImplied, int32_t iShown);

private:
    // Drops the value's remainder r modulo m = 10^(e + 6); false (nothing
    // done) when e + 6 is 0 or less.
    bool TruncateTo(int32_t iExp, int64_t& i64M, int64_t& i64R);

    int64_t m_i64Raw = 0;
};
