/*
 * Checks a fixed-point amount stored as a 64-bit count of millionths. The tables cover scaling,
 * rounding, arithmetic, parsing and formatting, with most cases at a rounding half or at an end of
 * the range. Helpers turn raw counts into amounts and back, so that expected values are exact
 * integers. Failures show in three ways: a false result, errno, or a failed assertion that ends
 * the process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "runtime/price.h"

namespace {

// Passing the type's own number of decimals means nothing is scaled or rounded, so the count is
// stored as given.
price Raw(int64_t i64Raw)
{
    price Amount;
    Amount.SetScaled(i64Raw, price::DECIMALS);
    return Amount;
}

// Also checks that the amount reports six decimals, on which the raw numbers in the tables rely.
int64_t RawOf(const price& Amount)
{
    int64_t i64Raw = 0;
    int32_t iDecimals = 0;
    Amount.GetRaw(i64Raw, iDecimals);
    EXPECT_EQ(iDecimals, 6);
    return i64Raw;
}

// Copied into a std::wstring so that comparison goes by content, not by pointer.
std::wstring Text(const wstr& sText)
{
    return sText.Str();
}

// i64Raw is the expected result when setting and the input when getting.
struct scalecase {
    int64_t i64Value;
    int32_t iDecimals;
    int64_t i64Raw;
};

} // namespace

TEST(price, SetScaledRoundsHalfAwayFromZero)
{
    // The value 12345675 with 7 decimals has one digit too many, so it is divided by 10 and the
    // half goes up to 1234568. With -3 decimals, 1 means 1000, which is 1000000000 millionths.
    const scalecase aCases[] = {
        {125, 2, 1250000},
        {12345675, 7, 1234568},
        {-12345675, 7, -1234568},
        {12345674, 7, 1234567},
        {-12345674, 7, -1234567},
        {5, 6, 5},
        {15, 7, 2},
        {-15, 7, -2},
        {1, -3, 1000000000},
        {1234567890123456789, 24, 1},
        // The rounding step does not overflow at the top of the range.
        {INT64_MAX, 7, 922337203685477581},
        {INT64_MIN, 7, -922337203685477581},
    };
    for (const scalecase& Case : aCases) {
        price Amount;
        Amount.SetScaled(Case.i64Value, Case.iDecimals);
        EXPECT_EQ(RawOf(Amount), Case.i64Raw) << Case.i64Value << " with " << Case.iDecimals;
    }
}

TEST(price, GetScaledIsTheInverse)
{
    // Only digits that fit come back: 1.234567 at two decimals is 123, while 1.235000 is a half
    // and gives 124. At -12 the divisor is 10^18, so the step from 0 to 1 lies at 5 * 10^17.
    const scalecase aCases[] = {
        {123, 2, 1234567},
        {1, 0, 1234567},
        {124, 2, 1235000},
        {-124, 2, -1235000},
        {123, 2, 1234999},
        {123456700, 8, 1234567},
        {1234567, 6, 1234567},
        {0, -12, 499999999999999999},
        {1, -12, 500000000000000000},
    };
    for (const scalecase& Case : aCases) {
        EXPECT_EQ(Raw(Case.i64Raw).GetScaled(Case.iDecimals), Case.i64Value) << Case.i64Raw << " to " << Case.iDecimals;
    }
}

TEST(price, RoundAndRoundUp)
{
    struct roundcase {
        int64_t i64Raw;
        int32_t iExp;
        bool bUp;
        int64_t i64Result;
    };
    // The exponent names the power of ten to round to, so the step is 10^(iExp + 6) millionths:
    // for -2 it is 10000, and 1235000 becomes 1240000. Rounding up moves away from zero, so -1
    // becomes -1000000. Exponents of -6 and below leave nothing to round.
    const roundcase aCases[] = {
        {1234500, -2, false, 1230000},   {1235000, -2, false, 1240000}, {-1235000, -2, false, -1240000},
        {-1234999, -2, false, -1230000}, {1499999, 0, false, 1000000},  {1500000, 0, false, 2000000},
        {1234567, -6, false, 1234567}, // k = 0: unchanged
        {1234567, -9, false, 1234567},   {1000001, 0, true, 2000000},   {-1, 0, true, -1000000},
        {2000000, 0, true, 2000000},     {1, 2, true, 100000000},       {0, 12, true, 0},
    };
    for (const roundcase& Case : aCases) {
        price Amount = Raw(Case.i64Raw);
        if (Case.bUp) {
            Amount.RoundUp(Case.iExp);
        } else {
            Amount.Round(Case.iExp);
        }
        EXPECT_EQ(RawOf(Amount), Case.i64Result) << Case.i64Raw << (Case.bUp ? " up " : " ") << Case.iExp;
    }
}

TEST(price, MultiplyAndDivide)
{
    price Amount = Raw(3);
    Amount.MulDouble(1.5);
    // 4.5 goes to 5 and, below, -4.5 to -5: halves move away from zero here too.
    EXPECT_EQ(RawOf(Amount), 5);
    Amount = Raw(-3);
    Amount.MulDouble(1.5);
    EXPECT_EQ(RawOf(Amount), -5);
    Amount = Raw(4);
    Amount.MulDouble(0.5);
    EXPECT_EQ(RawOf(Amount), 2);
    // Beyond the range the result saturates, as on the board.
    Amount = Raw(INT64_MAX);
    Amount.MulDouble(4.0);
    EXPECT_EQ(RawOf(Amount), INT64_MAX);
    // Starts from the saturated value left by the line before.
    Amount.MulDouble(-4.0);
    EXPECT_EQ(RawOf(Amount), INT64_MIN);

    Amount = Raw(2500000);
    Amount.MulInt(-3);
    EXPECT_EQ(RawOf(Amount), -7500000);
    Amount = Raw(INT64_MAX);
    Amount.MulInt(2);
    // Twice 2^63 - 1 is 2^64 - 2, which is -2 in 64 bits. Unlike MulDouble, MulInt does not
    // saturate.
    EXPECT_EQ(RawOf(Amount), -2); // wraps

    Amount = Raw(-7);
    EXPECT_TRUE(Amount.DivInt(2));
    // Integer division cuts towards zero, so -3.5 becomes -3 and is not rounded.
    EXPECT_EQ(RawOf(Amount), -3);

    EXPECT_DOUBLE_EQ(Raw(3000000).Ratio(Raw(2000000)), 1.5);
    EXPECT_TRUE(Raw(-1) < Raw(0));
    EXPECT_FALSE(Raw(0) < Raw(-1));
    EXPECT_TRUE(Raw(7) == Raw(7));
}

TEST(price, DivisionThatCannotBeDoneLeavesTheValue)
{
    price Amount = Raw(1234567);
    errno = 0;
    EXPECT_FALSE(Amount.DivInt(0));
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(RawOf(Amount), 1234567);

    // The negated minimum would be 2^63, one more than the type can hold. That is a range error,
    // whereas dividing by zero is a domain error; the amount stays unchanged in both cases.
    Amount = Raw(INT64_MIN);
    errno = 0;
    EXPECT_FALSE(Amount.DivInt(-1));
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(RawOf(Amount), INT64_MIN);
    EXPECT_TRUE(Amount.DivInt(1));
    EXPECT_EQ(RawOf(Amount), INT64_MIN);
}

TEST(price, ParseDecimals)
{
    struct parsecase {
        const wchar_t* pText;
        int32_t iDecimals;
        int64_t i64Result;
        int iErrno;
    };
    // The result is the number times 10^iDecimals, halves rounded away from zero: "12.345" at 2 is
    // 1234.5 and gives 1235. Reading stops at the first character that does not fit, but with no
    // digit at all the text is an error. Overflow yields the nearest end of the range together
    // with ERANGE.
    const parsecase aCases[] = {
        {L"12.345", 2, 1235, 0},
        {L"  -0.005", 2, -1, 0},
        {L".5", 2, 50, 0},
        {L"12abc", 2, 1200, 0},
        {L"abc", 2, 0, ERANGE},
        {L"1.999", 2, 200, 0},
        {L"1.994", 2, 199, 0},
        {L"5.", 2, 500, 0},
        {L"+3", 0, 3, 0},
        {L"-.5", 0, -1, 0},
        {L".", 2, 0, ERANGE},
        {L"-", 2, 0, ERANGE},
        {L"", 2, 0, ERANGE},
        {L"1", 20, 0, EINVAL},
        {L"1", 19, INT64_MAX, ERANGE}, // no room for an integer digit
        {L".25", 19, 2500000000000000000, 0},
        // Negative decimal counts drop integer digits, rounding on the first.
        {L"1250", -2, 13, 0},
        {L"1249", -2, 12, 0},
        {L"50", -2, 1, 0},
        {L"49", -2, 0, 0},
        {L"5", -2, 0, 0},
        // Thirteen integer digits fit six decimals; fourteen do not.
        {L"1234567890123", 6, 1234567890123000000, 0},
        {L"12345678901234", 6, INT64_MAX, ERANGE},
        {L"-12345678901234", 6, INT64_MIN, ERANGE},
        {L"9223372036854.775807", 6, INT64_MAX, 0},
        {L"-9223372036854.775808", 6, INT64_MIN, 0},
        {L"9223372036854.775808", 6, INT64_MAX, ERANGE},
        {L"-9223372036854.775809", 6, INT64_MIN, ERANGE},
        {L"9999999999999.9999995", 6, INT64_MAX, ERANGE}, // carry into the sign
    };
    for (const parsecase& Case : aCases) {
        // Reset for each case, so an error left by the one before is not mistaken for this one's.
        errno = 0;
        EXPECT_EQ(price::ParseDecimals(Case.pText, Case.iDecimals), Case.i64Result)
            << "\"" << testing::PrintToString(std::wstring(Case.pText)) << "\" with " << Case.iDecimals;
        EXPECT_EQ(errno, Case.iErrno) << testing::PrintToString(std::wstring(Case.pText));
    }
}

TEST(price, ParseClearsErrnoAndStoresAlsoOnError)
{
    price Amount;
    // A stale error code must not make a good text fail.
    errno = EINTR;
    EXPECT_TRUE(price::Parse(Amount, L"1.5"));
    EXPECT_EQ(RawOf(Amount), 1500000);
    EXPECT_FALSE(price::Parse(Amount, L"x"));
    // The amount is overwritten on failure as well: with 0 when there are no digits, and with the
    // end of the range on overflow.
    EXPECT_EQ(RawOf(Amount), 0);
    EXPECT_FALSE(price::Parse(Amount, L"-99999999999999"));
    EXPECT_EQ(RawOf(Amount), INT64_MIN);
}

TEST(price, Format)
{
    // iImplied says how many decimals the integer carries and iShown how many to print, where -1
    // prints just those implied.
    struct formatcase {
        int64_t i64Value;
        int32_t iImplied;
        int32_t iShown;
        const wchar_t* pText;
    };
    // Rounding can carry into the integer part, as 0.999999 at two decimals gives 1.00. Missing
    // decimals are filled with zeros, and negative implied counts append zeros to the integer, so
    // 42 with -2 is 4200.
    const formatcase aCases[] = {
        {1234567, 6, 2, L"1.23"},
        {1234567, 6, 0, L"1"},
        {1234567, 6, 4, L"1.2346"},
        {-5000, 6, 2, L"-0.01"},
        {42, 0, 2, L"42.00"},
        {42, -2, -1, L"4200"},
        {42, -2, 1, L"4200.0"},
        {-4000, 6, 2, L"-0.00"}, // rounds to zero, keeps its sign
        {999999, 6, 2, L"1.00"},
        {9999999, 6, 0, L"10"},
        {123, 2, 5, L"1.23000"},
        {0, 6, 2, L"0.00"},
        {5, 19, -1, L"0.0000000000000000005"},
        {INT64_MIN, 6, -1, L"-9223372036854.775808"},
        {INT64_MAX, 0, -1, L"9223372036854775807"},
        {INT64_MAX, 19, 0, L"1"},
    };
    for (const formatcase& Case : aCases) {
        EXPECT_EQ(Text(price::Format(Case.i64Value, Case.iImplied, Case.iShown)), Case.pText)
            << Case.i64Value << " e=" << Case.iImplied << " d=" << Case.iShown;
    }
    errno = 0;
    // Twenty implied decimals are one too many: the result is an empty block and errno tells why.
    EXPECT_TRUE(price::Format(1, 20, 2).IsEmptyBlock());
    EXPECT_EQ(errno, EINVAL);
}

TEST(price, ToWStrShowsEverySignificantDecimalAndParsesBack)
{
    struct textcase {
        int64_t i64Raw;
        const wchar_t* pText;
    };
    // Trailing zeros are dropped, and the point with them when no decimals remain.
    const textcase aCases[] = {
        {1500000, L"1.5"}, {0, L"0"},        {-250000, L"-0.25"},
        {12000000, L"12"}, {1, L"0.000001"}, {-1234567890123456789, L"-1234567890123.456789"},
    };
    for (const textcase& Case : aCases) {
        wstr sText = Raw(Case.i64Raw).ToWStr();
        EXPECT_EQ(Text(sText), Case.pText);
        price Back;
        EXPECT_TRUE(price::Parse(Back, sText.Str()));
        EXPECT_EQ(RawOf(Back), Case.i64Raw);
    }
}

// Powers of ten run from 10^0 to 10^18, and each call here needs exponent 19: 13 + 6 for Round, 25
// - 6 and 6 + 13 for the scalings. One step less, such as 12, 24 or -12, is used in the tables
// above and works.
TEST(priceDeath, ExponentsBeyondTheTableAreProgrammingErrors)
{
    EXPECT_EXIT(Raw(1).Round(13), testing::ExitedWithCode(255), "Assertion failure uExp<19");
    EXPECT_EXIT(Raw(1).SetScaled(1, 25), testing::ExitedWithCode(255), "Assertion failure iOfs<19");
    EXPECT_EXIT(Raw(1).SetScaled(1, -13), testing::ExitedWithCode(255), "Assertion failure -iOfs<19");
    EXPECT_EXIT(Raw(1).GetScaled(-13), testing::ExitedWithCode(255), "Assertion failure iOfs<19");
    EXPECT_EXIT(Raw(1).GetScaled(25), testing::ExitedWithCode(255), "Assertion failure -iOfs<19");
}
