/*
 * Converts, rounds, parses and prints fixed-point decimals, in integers except for MulDouble and
 * Ratio. Changes of scale use the power table, and DropDigitRounded rounds on the first digit
 * lost. ParseDecimals lays the text out in a field of 19 digit characters and reports errors
 * through errno, which Parse clears before and tests after. Format goes the other way and rounds
 * on the digit string, so its carry cannot overflow an integer.
 */
#include "runtime/price.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <string>

#include "runtime/assertfail.h"

namespace {

constexpr uint32_t POW10_COUNT = 19;
const int64_t s_ai64Pow10[POW10_COUNT] = {
    1LL,
    10LL,
    100LL,
    1000LL,
    10000LL,
    100000LL,
    1000000LL,
    10000000LL,
    100000000LL,
    1000000000LL,
    10000000000LL,
    100000000000LL,
    1000000000000LL,
    10000000000000LL,
    100000000000000LL,
    1000000000000000LL,
    10000000000000000LL,
    100000000000000000LL,
    1000000000000000000LL,
};

int64_t Pow10(int64_t i64Exp)
{
    // As an unsigned number a negative exponent becomes huge, so the one comparison covers both
    // ends of the table.
    uint64_t uExp = static_cast<uint64_t>(i64Exp);
    ASSERT(uExp<19);
    return s_ai64Pow10[uExp];
}

// Two's-complement wrap-around without signed overflow.
int64_t WrapAdd(int64_t i64A, int64_t i64B)
{
    return static_cast<int64_t>(static_cast<uint64_t>(i64A) + static_cast<uint64_t>(i64B));
}
int64_t WrapMul(int64_t i64A, int64_t i64B)
{
    return static_cast<int64_t>(static_cast<uint64_t>(i64A) * static_cast<uint64_t>(i64B));
}

// q / 10 rounded half away from zero: (q + 5) / 10 or (q - 5) / 10 without
// the overflow of the addition.
int64_t DropDigitRounded(int64_t i64Q)
{
    int64_t i64Result = i64Q / 10;
    int64_t i64Digit = i64Q % 10;
    if (i64Digit >= 5) {
        ++i64Result;
    } else if (i64Digit <= -5) {
        --i64Result;
    }
    return i64Result;
}

// Signals ERANGE and gives the limit on the side of the sign, so the parser can return the result
// directly.
int64_t Clamped(bool bNegative)
{
    errno = ERANGE;
    return bNegative ? INT64_MIN : INT64_MAX;
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

} // namespace

void price::SetScaled(int64_t i64Value, int32_t iDecimals)
{
    int64_t iOfs = static_cast<int64_t>(iDecimals) - DECIMALS;
    if (iOfs > 0) {
        ASSERT(iOfs<19);
        // Dividing by one power less leaves the first lost digit in place for rounding. 12345678
        // with 8 decimals: divided by 10 it is 1234567, and dropping the 7 gives 123457, which is
        // 0.123457.
        m_i64Raw = DropDigitRounded(i64Value / Pow10(iOfs - 1));
    } else if (iOfs < 0) {
        ASSERT(-iOfs<19);
        // Fewer than 6 decimals means scaling up: 150 with 2 decimals is multiplied by 10^4 and
        // becomes 1500000. Too large a value wraps.
        m_i64Raw = WrapMul(i64Value, Pow10(-iOfs));
    } else {
        m_i64Raw = i64Value;
    }
}

int64_t price::GetScaled(int32_t iDecimals) const
{
    // The offset has the opposite sign to the one in SetScaled, because the value now leaves the
    // 6-decimal form. Raw 1234567 asked for with 2 decimals: divided by 1000 it is 1234, and
    // rounding off the 4 gives 123.
    int64_t iOfs = DECIMALS - static_cast<int64_t>(iDecimals);
    if (iOfs > 0) {
        ASSERT(iOfs<19);
        return DropDigitRounded(m_i64Raw / Pow10(iOfs - 1));
    }
    if (iOfs < 0) {
        ASSERT(-iOfs<19);
        return WrapMul(m_i64Raw, Pow10(-iOfs));
    }
    return m_i64Raw;
}

void price::MulInt(int32_t iFactor)
{
    m_i64Raw = WrapMul(m_i64Raw, iFactor);
}

bool price::DivInt(int32_t iDivisor)
{
    if (iDivisor == 0) {
        errno = EDOM;
        return false;
    }
    // The quotient would be 2^63, which no int64_t holds, and the division itself would be
    // undefined behaviour, so the case is caught beforehand.
    if (iDivisor == -1 && m_i64Raw == INT64_MIN) {
        errno = ERANGE;
        return false;
    }
    m_i64Raw /= iDivisor;
    return true;
}

void price::MulDouble(double dFactor)
{
    double dResult = static_cast<double>(m_i64Raw) * dFactor;
    // Away from zero in both directions: raw 3 times 0.5 gives 2, raw -3 times 0.5 gives -2.
    dResult = dResult < 0 ? std::floor(dResult) : std::ceil(dResult);
    // Out-of-range conversions saturate, as the board's converter does.
    if (std::isnan(dResult)) {
        m_i64Raw = 0;
    } else if (dResult >= 9223372036854775808.0) {
        // 2^63 is exact as a double while INT64_MAX is not, hence the >= above. The lower test is
        // a plain < because -2^63 itself still fits.
        m_i64Raw = INT64_MAX;
    } else if (dResult < -9223372036854775808.0) {
        m_i64Raw = INT64_MIN;
    } else {
        m_i64Raw = static_cast<int64_t>(dResult);
    }
}

double price::Ratio(const price& Other) const
{
    // No test for zero: with IEEE doubles a zero divisor gives an infinity, or NaN for 0 / 0, and
    // leaves the handling to the caller.
    return static_cast<double>(m_i64Raw) / static_cast<double>(Other.m_i64Raw);
}

// Shared first half of Round and RoundUp, which then add one step or not. Raw 1234567 with e = -2:
// the step is 10^4, the remainder 4567 and the value left 1230000. The remainder has the sign of
// the value, and both outputs are set only when the result is true.
bool price::TruncateTo(int32_t iExp, int64_t& i64M, int64_t& i64R)
{
    int64_t i64K = static_cast<int64_t>(iExp) + DECIMALS;
    if (i64K <= 0) {
        return false;
    }
    i64M = Pow10(i64K);
    i64R = m_i64Raw % i64M;
    m_i64Raw -= i64R;
    return true;
}

void price::Round(int32_t iExp)
{
    int64_t i64M;
    int64_t i64R;
    // For 1.234567 and e = -2 the doubled remainder 9134 is below 10000, so the value stays at
    // 1.23; a remainder of 5000 would add a step.
    if (!TruncateTo(iExp, i64M, i64R)) {
        return;
    }
    // 2 r stays below 2 * 10^18: no overflow.
    if (i64R >= 0 && 2 * i64R >= i64M) {
        m_i64Raw = WrapAdd(m_i64Raw, i64M);
    } else if (i64R < 0 && -2 * i64R >= i64M) {
        m_i64Raw = WrapAdd(m_i64Raw, -i64M);
    }
}

void price::RoundUp(int32_t iExp)
{
    int64_t i64M;
    int64_t i64R;
    if (!TruncateTo(iExp, i64M, i64R)) {
        return;
    }
    // Here a remainder of any size moves the value one step outwards, so 1.234567 becomes 1.24,
    // while an exact multiple stays as it is.
    if (i64R > 0) {
        m_i64Raw = WrapAdd(m_i64Raw, i64M);
    } else if (i64R < 0) {
        m_i64Raw = WrapAdd(m_i64Raw, -i64M);
    }
}

int64_t price::ParseDecimals(const wchar_t* pText, int32_t iDecimals)
{
    constexpr int32_t FIELD_CNT = 19;
    if (iDecimals > FIELD_CNT) {
        errno = EINVAL;
        return 0;
    }
    const wchar_t* p = pText ? pText : L"";
    while (*p && std::iswspace(static_cast<wint_t>(*p))) {
        ++p;
    }
    bool bNegative = false;
    if (*p == L'+' || *p == L'-') {
        bNegative = *p == L'-';
        ++p;
    }
    const wchar_t* pInt = p;
    int64_t i64IntCnt = 0;
    while (IsDigit(p[i64IntCnt])) {
        ++i64IntCnt;
    }
    // Leading zeros count as well. With 6 decimals 13 integer digits are allowed; the limit also
    // keeps the field position computed below from going negative.
    if (i64IntCnt > FIELD_CNT - static_cast<int64_t>(iDecimals)) {
        return Clamped(bNegative);
    }
    const wchar_t* pFrac = nullptr;
    if (pInt[i64IntCnt] == L'.') {
        pFrac = pInt + i64IntCnt + 1;
    }
    // A digit is needed on at least one side of the point: ".5" and "5." pass, "." does not.
    if (i64IntCnt == 0 && !(pFrac && IsDigit(*pFrac))) {
        errno = ERANGE;
        return 0;
    }

    // The 19 digits of the result; the last n are the decimals.
    char acField[FIELD_CNT];
    for (int32_t i = 0; i < FIELD_CNT; ++i) {
        acField[i] = '0';
    }
    wchar_t cRound = 0; // the first digit dropped
    if (iDecimals >= 0) {
        // The integer digits end just before the last n places. "1.2345678" with 6 decimals puts
        // the 1 at index 12 and 234567 behind it, and the 8 is left for rounding.
        int64_t i64Pos = FIELD_CNT - iDecimals - i64IntCnt;
        for (int64_t i = 0; i < i64IntCnt; ++i) {
            acField[i64Pos + i] = static_cast<char>(pInt[i]);
        }
        int32_t iFracCnt = 0;
        if (pFrac) {
            while (iFracCnt < iDecimals && IsDigit(pFrac[iFracCnt])) {
                acField[FIELD_CNT - iDecimals + iFracCnt] = static_cast<char>(pFrac[iFracCnt]);
                ++iFracCnt;
            }
            if (iFracCnt == iDecimals && IsDigit(pFrac[iFracCnt])) {
                cRound = pFrac[iFracCnt];
            }
        }
    } else {
        // Negative n drops integer digits: "1250" with n = -2 keeps 12 and rounds on the 5, giving
        // 13. With no digit kept the first one still rounds, so "70" gives 1; a shorter text is
        // simply 0.
        int64_t i64Keep = i64IntCnt + iDecimals;
        if (i64Keep < 0) {
            return 0;
        }
        for (int64_t i = 0; i < i64Keep; ++i) {
            acField[FIELD_CNT - i64Keep + i] = static_cast<char>(pInt[i]);
        }
        cRound = pInt[i64Keep];
    }
    if (cRound >= L'5' && cRound <= L'9') {
        // The carry turns trailing nines to zeros and raises the digit before them. Running off
        // the front means 10^19, which is beyond the range.
        int32_t i = FIELD_CNT - 1;
        while (i >= 0 && acField[i] == '9') {
            acField[i--] = '0';
        }
        if (i < 0) {
            return Clamped(bNegative);
        }
        ++acField[i];
    }

    // 19 digits stay below 10^19 and so fit in 64 unsigned bits; the signed limits can be tested
    // afterwards.
    uint64_t u64Magnitude = 0;
    for (int32_t i = 0; i < FIELD_CNT; ++i) {
        u64Magnitude = u64Magnitude * 10 + static_cast<uint64_t>(acField[i] - '0');
    }
    if (!bNegative) {
        if (u64Magnitude > static_cast<uint64_t>(INT64_MAX)) {
            return Clamped(false);
        }
        return static_cast<int64_t>(u64Magnitude);
    }
    // The negative side reaches one further, to 2^63, and the unsigned subtraction below yields
    // INT64_MIN without a signed overflow.
    if (u64Magnitude > static_cast<uint64_t>(INT64_MAX) + 1) {
        return Clamped(true);
    }
    return static_cast<int64_t>(0 - u64Magnitude);
}

bool price::Parse(price& Out, const wchar_t* pText)
{
    errno = 0;
    Out.m_i64Raw = ParseDecimals(pText, DECIMALS);
    return errno == 0;
}

wstr price::ToWStr() const
{
    return Format(m_i64Raw, DECIMALS, -1);
}

wstr price::Format(int64_t i64Value, int32_t iImplied, int32_t iShown)
{
    if (iImplied > 19) {
        errno = EINVAL;
        return wstr();
    }
    // A sign and 20 digits: the integer part always starts with a 0, so
    // rounding never carries out of it.
    char acDigits[32];
    snprintf(acDigits, sizeof(acDigits), "%+021" PRId64, i64Value);
    bool bNegative = acDigits[0] == '-';
    std::string sInt;
    std::string sDec;
    if (iImplied >= 1) {
        // 1500000 with 6 implied decimals splits into 14 integer digits ending in 1 and the
        // decimals "500000".
        sInt.assign(acDigits + 1, static_cast<size_t>(20 - iImplied));
        sDec.assign(acDigits + 1 + 20 - iImplied);
    } else {
        sInt.assign(acDigits + 1);
        sInt.append(static_cast<size_t>(-static_cast<int64_t>(iImplied)), '0');
    }

    if (iShown >= 0) {
        size_t uShown = static_cast<size_t>(iShown);
        if (sDec.size() > uShown) {
            bool bUp = sDec[uShown] >= '5';
            sDec.resize(uShown);
            if (bUp) {
                // The carry walks left through the decimals and on into the integer part: 1.999
                // shown with 2 decimals becomes "2.00". With no decimals shown it starts in the
                // integer part at once.
                std::string* psPart = &sDec;
                size_t uPos = sDec.size();
                for (;;) {
                    if (uPos == 0) {
                        psPart = &sInt;
                        uPos = sInt.size();
                    }
                    char& c = (*psPart)[--uPos];
                    if (c != '9') {
                        ++c;
                        break;
                    }
                    c = '0';
                }
            }
        } else {
            sDec.append(uShown - sDec.size(), '0');
        }
    } else {
        size_t uEnd = sDec.find_last_not_of('0');
        sDec.resize(uEnd == std::string::npos ? 0 : uEnd + 1);
    }

    size_t uLead = sInt.find_first_not_of('0');
    if (uLead == std::string::npos) {
        // All zeros: the last one is kept, so that the text has a digit before the point.
        uLead = sInt.size() - 1;
    }
    std::string sText = bNegative ? "-" : "";
    sText.append(sInt, uLead, std::string::npos);
    if (!sDec.empty()) {
        sText += '.';
        sText += sDec;
    }
    return wstr(sText.c_str());
}
