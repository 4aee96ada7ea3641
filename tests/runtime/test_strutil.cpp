/*
 * Checks the conversions of strutil: numbers, times, versions and prices to text, parts of texts,
 * file extensions, and text back to numbers. Most tests loop over a local table and add the
 * failing input to the message. The parsers are checked for the returned flag and for the stored
 * value separately, because a refused text may still store something. The last test switches the
 * process to a locale with a decimal comma and sets the "C" locale at its end, since that state is
 * shared with the tests that follow.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "runtime/strutil.h"
#include "testutil.h"

using namespace strutil;

namespace {

// Gives a standard string, so that EXPECT_EQ compares characters and can print both sides.
std::wstring W(const wstr& sText)
{
    return sText.Str();
}
std::string A(const astr& sText)
{
    return sText.Str();
}
// Failure messages are narrow streams, so wide text is turned into its printable form first.
std::string Show(const wchar_t* pText)
{
    return testing::PrintToString(std::wstring(pText));
}

} // namespace

TEST(strutil, DecimalAndHexTexts)
{
    // INT32_MIN has no positive counterpart in 32 bits, so a conversion that simply negated the
    // value first would overflow on it.
    EXPECT_EQ(W(LongToWStr(INT32_MIN)), L"-2147483648");
    EXPECT_EQ(W(LongToWStr(0)), L"0");
    EXPECT_EQ(W(LongToWStr(INT32_MAX)), L"2147483647");
    EXPECT_EQ(A(LongToAStr(INT32_MIN)), "-2147483648");
    EXPECT_EQ(A(LongToAStr(-7)), "-7");
    EXPECT_EQ(W(ULongToWStr(UINT32_MAX)), L"4294967295");
    EXPECT_EQ(A(ULongToAStr(0)), "0");

    struct hexcase {
        uint32_t uValue;
        const char* szFull;
        const char* szTrim;
    };
    // The full form has eight digits. The trimmed form drops only the zeros ahead of the first
    // other digit, so 0x00100000 gives "100000", and it keeps one digit for 0.
    const hexcase aCases[] = {
        {0x1F, "0000001F", "1F"},
        {0, "00000000", "0"},
        {0xABCDEF01, "ABCDEF01", "ABCDEF01"},
        {0x00100000, "00100000", "100000"},
    };
    for (const hexcase& Case : aCases) {
        EXPECT_EQ(A(HexToAStr(Case.uValue)), Case.szFull);
        EXPECT_EQ(A(HexToAStrTrim(Case.uValue)), Case.szTrim);
        EXPECT_TRUE(HexToWStr(Case.uValue) == Case.szFull);
        EXPECT_TRUE(HexToWStrTrim(Case.uValue) == Case.szTrim);
    }
}

TEST(strutil, FloatRatioVersionTexts)
{
    struct floatcase {
        int iDecimals;
        float fValue;
        const wchar_t* pText;
    };
    // Rounding can add a digit in front: 9.96 with one decimal becomes "10.0".
    const floatcase aFloats[] = {
        {2, -2.71828f, L"-2.72"}, {1, 9.96f, L"10.0"}, {0, 2.5f, L"2"}, // the C library rounds half to even
        {0, 3.5f, L"4"},          {3, 0.5f, L"0.500"},
    };
    for (const floatcase& Case : aFloats) {
        EXPECT_EQ(W(FloatToWStr(Case.iDecimals, Case.fValue)), Case.pText) << Case.fValue;
    }
    // 3.0e38 has 39 digits before the point; with the point and two decimals that makes 42
    // characters, and none may be cut.
    EXPECT_EQ(FloatToWStr(2, 3.0e38f).GetLength(), 42u);

    struct ratiocase {
        float fRatio;
        const wchar_t* pText;
    };
    // The ratio is held between 1.00 and 99.99: 0.5 gives the lower end and 150 the upper. NaN
    // compares false with everything, so it needs a defined result too, which is the lower end.
    const ratiocase aRatios[] = {
        {0.5f, L"1.00:1"},    {1.0f, L"1.00:1"},    {5.5f, L"5.50:1"},    {12.3f, L"12.30:1"},
        {9.999f, L"10.00:1"}, {99.99f, L"99.99:1"}, {150.0f, L"99.99:1"}, {std::nanf(""), L"1.00:1"},
    };
    for (const ratiocase& Case : aRatios) {
        EXPECT_EQ(W(RatioToWStr(Case.fRatio)), Case.pText) << Case.fRatio;
    }

    EXPECT_EQ(W(VersionToWStr(1, 38, 4, true)), L"v1.38.004");
    EXPECT_EQ(W(VersionToWStr(1, 38, 4, false)), L"1.38.004");
    // The second part is padded to two digits and the third to three, so the full text would be
    // "v123456.01.002"; its first ten characters remain.
    EXPECT_EQ(W(VersionToWStr(123456, 1, 2, true)), L"v123456.01"); // 10 characters at most
}

TEST(strutil, DurationAndSecondsTexts)
{
    struct durationcase {
        uint16_t uSeconds;
        uint32_t uGroups;
        const wchar_t* pText;
    };
    // The count is the number of colons: 0 gives seconds only, 1 adds minutes, 2 adds hours. Units
    // above the first group are dropped and not carried down, so 65 seconds with count 0 give "5".
    // For 3725 the parts are 1 * 3600 + 2 * 60 + 5. The first group is not padded, the later ones
    // have two digits.
    const durationcase aCases[] = {
        {125, 1, L"2:05"},     {3725, 2, L"1:02:05"}, {3725, 1, L"2:05"}, // the hour is dropped
        {5, 0, L"5"},          {0, 0, L"0"},          {59, 1, L"0:59"},   {65, 0, L"5"}, {65535, 2, L"18:12:15"},
        {3725, 7, L"1:02:05"}, // any other count is 2
    };
    for (const durationcase& Case : aCases) {
        EXPECT_EQ(W(DurationToWStr(Case.uSeconds, Case.uGroups)), Case.pText)
            << Case.uSeconds << " in " << Case.uGroups;
    }

    // 90061 is 86400 + 3661, and 3661 seconds are one hour, one minute and one second.
    EXPECT_EQ(W(SecondsToWStr(90061, true)), L"01:01:01"); // the day is dropped
    EXPECT_EQ(W(SecondsToWStr(90061, false)), L"01:01");
    EXPECT_EQ(W(SecondsToWStr(0, true)), L"00:00:00");
    EXPECT_EQ(W(SecondsToWStr(86399, true)), L"23:59:59");
}

TEST(strutil, PriceInEuro)
{
    price Amount;
    // The second argument is the number of decimal places: 1234567 with 6 is 1.234567, shown as
    // 1.23.
    Amount.SetScaled(1234567, 6);
    EXPECT_EQ(W(PriceToEuroWStr(Amount)), L"\u20AC1.23");
    // This is -0.005, exactly between two cents, and the expected text rounds it away from zero.
    // The minus sign stands after the euro sign.
    Amount.SetScaled(-5000, 6);
    EXPECT_EQ(W(PriceToEuroWStr(Amount)), L"\u20AC-0.01");
    Amount.SetScaled(0, 6);
    EXPECT_EQ(W(PriceToEuroWStr(Amount)), L"\u20AC0.00");
}

TEST(strutil, PartsOfTexts)
{
    // A start at or behind the end gives an empty text, so the terminator is never passed.
    EXPECT_EQ(std::wstring(TailW(L"abc", 1)), L"bc");
    EXPECT_EQ(std::wstring(TailW(L"abc", 3)), L"");
    EXPECT_EQ(std::wstring(TailW(L"abc", 4)), L"");
    EXPECT_EQ(std::string(TailA("abc", 2)), "c");
    EXPECT_EQ(std::string(TailA("abc", 9)), "");

    EXPECT_EQ(W(LeftW(wstr(L"abc"), 2)), L"ab");
    EXPECT_EQ(W(LeftW(wstr(L"abc"), 5)), L"abc");
    // Empty results are checked through IsEmptyBlock here and below, not by comparing characters.
    EXPECT_TRUE(LeftW(wstr(L"abc"), 0).IsEmptyBlock());
    EXPECT_EQ(A(LeftA(astr("abc"), 1)), "a");

    EXPECT_EQ(W(RightW(L"abc", 5)), L"abc");
    EXPECT_EQ(W(RightW(L"abc", 2)), L"bc");
    EXPECT_TRUE(RightW(L"abc", 0).IsEmptyBlock());
    EXPECT_EQ(A(RightA("abc", 1)), "c");

    // The start counts from 0, and a count beyond the end is shortened: from index 4 of six
    // characters nine are asked for and two remain. A start at the end or behind it gives the
    // empty block.
    EXPECT_EQ(W(MidW(L"abcdef", 1, 3)), L"bcd");
    EXPECT_EQ(W(MidW(L"abcdef", 4, 9)), L"ef");
    EXPECT_TRUE(MidW(L"abc", 5, 2).IsEmptyBlock());
    EXPECT_TRUE(MidW(L"abc", 3, 2).IsEmptyBlock());
    EXPECT_EQ(A(MidA("abcdef", 2, 2)), "cd");
}

TEST(strutil, LowerCaseAndExtensions)
{
    // The capital umlaut stays as it is; only the ASCII letters of this text change.
    EXPECT_EQ(W(ToLowerW(L"AbC-\u00C4z")), L"abc-\u00C4z");
    EXPECT_TRUE(ToLowerW(L"").IsEmptyBlock());

    struct extcase {
        const wchar_t* pPath;
        const wchar_t* pExt;
    };
    // The extension begins after the last dot, and that dot must lie behind the last separator:
    // "/a.b/c" has none, "a.tar.GZ" gives "gz". A dot at the very end gives an empty extension.
    const extcase aWide[] = {
        {L"/usb/IMG.PNG", L"png"}, {L"/a.b/c", L""},     {L"noext", L""},     {L"x.TGA", L"tga"},
        {L"/usb/IMG.", L""},       {L"a.tar.GZ", L"gz"}, {L"dir\\f.X", L"x"}, // only "/" separates here
    };
    for (const extcase& Case : aWide) {
        wstr sExt = FileExtLower(Case.pPath);
        EXPECT_EQ(W(sExt), Case.pExt) << Show(Case.pPath);
        EXPECT_EQ(sExt.IsEmptyBlock(), *Case.pExt == 0);
    }

    struct extcasea {
        const char* szPath;
        const wchar_t* pExt;
    };
    // The narrow variant also takes a backslash as separator, so "C:\\a.b\\c" has no extension.
    // The byte C9 becomes the character of the same number and keeps its case, while the X after
    // it is lowered.
    const extcasea aNarrow[] = {
        {"C:\\a.b\\c", L""}, {"x.TGA", L"tga"}, {"/a.b/c", L""}, {"dir/f.\xC9X", L"\u00C9x"}, // widened as Latin-1
    };
    for (const extcasea& Case : aNarrow) {
        EXPECT_EQ(W(FileExtLowerA(Case.szPath)), Case.pExt) << Case.szPath;
    }
}

TEST(strutil, ParseLongHasThe32BitRange)
{
    struct longcase {
        const wchar_t* pText;
        bool bOk;
        int32_t iValue;
    };
    // Success means that the whole text, apart from blanks around it, is a number in range. A
    // refused text still stores a value: the digits before the first foreign character ("42x"
    // stores 42), the nearer limit when out of range, or 0 without digits. "0x10" stores 0,
    // because reading in base ten stops at the x.
    const longcase aCases[] = {
        {L"42  ", true, 42},
        {L"  +7", true, 7},
        {L"-0", true, 0},
        {L"42x", false, 42},
        {L"", false, 0},
        {L"  ", false, 0},
        {L"x1", false, 0},
        {L"0x10", false, 0},
        {L"2147483647", true, INT32_MAX},
        {L"2147483648", false, INT32_MAX},
        {L"-2147483648", true, INT32_MIN},
        {L"-2147483649", false, INT32_MIN},
        {L"99999999999999999999", false, INT32_MAX},
        {L"-99999999999999999999", false, INT32_MIN},
    };
    for (const longcase& Case : aCases) {
        // No case expects this value, so it would show up if a call stored nothing.
        int32_t iValue = 12345;
        EXPECT_EQ(ParseLong(Case.pText, iValue), Case.bOk) << Show(Case.pText);
        EXPECT_EQ(iValue, Case.iValue) << Show(Case.pText);
    }
}

TEST(strutil, ParseULongHasThe32BitRange)
{
    struct ulongcase {
        const wchar_t* pText;
        bool bOk;
        uint32_t uValue;
    };
    // A minus sign is accepted and the value wraps: 2^32 - 4294967295 = 1. The range check applies
    // to the digits before negation. Otherwise -18446744073709551615, which is 1 when negated in
    // 64 bits, would pass as a small valid number.
    const ulongcase aCases[] = {
        {L"0", true, 0},
        {L"12 ", true, 12},
        {L"12a", false, 12},
        {L"4294967295", true, UINT32_MAX},
        {L"4294967296", false, UINT32_MAX},
        {L"-1", true, UINT32_MAX}, // negated modulo 2^32
        {L"-4294967295", true, 1},
        {L"-4294967296", false, UINT32_MAX},
        {L"18446744073709551615", false, UINT32_MAX},
        {L"-18446744073709551615", false, UINT32_MAX},
        {L"99999999999999999999", false, UINT32_MAX},
        {L"", false, 0},
    };
    for (const ulongcase& Case : aCases) {
        uint32_t uValue = 12345;
        EXPECT_EQ(ParseULong(Case.pText, uValue), Case.bOk) << Show(Case.pText);
        EXPECT_EQ(uValue, Case.uValue) << Show(Case.pText);
    }
}

TEST(strutil, ParseDoubleAndFloat)
{
    double dValue = 0;
    EXPECT_TRUE(ParseDouble(L" -2.5 ", dValue));
    EXPECT_EQ(dValue, -2.5);
    EXPECT_FALSE(ParseDouble(L"2.5s", dValue));
    EXPECT_EQ(dValue, 2.5); // stored also on failure
    // 1e400 is beyond the range of a double.
    EXPECT_FALSE(ParseDouble(L"1e400", dValue));
    EXPECT_FALSE(ParseDouble(L"", dValue));

    struct floatcase {
        const wchar_t* pText;
        bool bOk;
    };
    // Only positive, finite values in the normal float range are accepted. 1e39 lies above the
    // largest float, about 3.4e38, and 1e-39 below the smallest normal one, about 1.18e-38, while
    // 1.2e-38 is just above it.
    const floatcase aCases[] = {
        {L"0", false},      {L"1.5", true},    {L"1e39", false}, {L"3.4e38", true}, {L"-1", false},  {L"1e-39", false},
        {L"1.2e-38", true}, {L"1.5 x", false}, {L"nan", false},  {L"-nan", false},  {L"inf", false},
    };
    for (const floatcase& Case : aCases) {
        float fValue = 7.0f;
        EXPECT_EQ(ParseFloat(Case.pText, fValue), Case.bOk) << Show(Case.pText);
        if (!Case.bOk) {
            EXPECT_EQ(fValue, 7.0f) << "stored only on success: " << Show(Case.pText);
        }
    }
    float fValue = 0;
    ASSERT_TRUE(ParseFloat(L"1.5", fValue));
    EXPECT_EQ(fValue, 1.5f);
}

TEST(strutil, ParseTimeOfDay)
{
    struct timecase {
        const wchar_t* pText;
        uint32_t uSeconds;
    };
    // 25:30 counts as 1:30, so 3600 + 1800 = 5400. A refused part is left out and the parts before
    // it stay: 8:05:60 is 8 * 3600 + 5 * 60 = 29100. Other text behind a valid time is ignored.
    // The hour 4294967296 would be 0 in 32 bits and leave 600 seconds for the ten minutes; the
    // expected 0 shows that the minutes are not used either.
    const timecase aCases[] = {
        {L"25:30", 5400},                          // hours modulo 24
        {L"8:75", 28800},                          // minutes refused
        {L"8:05:30", 29130},  {L"8:05:60", 29100}, // seconds refused
        {L"23:59:59", 86399}, {L"7", 25200},         {L"7:", 25200}, {L"7:30 pm", 27000}, {L"x", 0}, {L"", 0},
        {L"24", 0},           {L"4294967296:10", 0}, // out of range hours
    };
    for (const timecase& Case : aCases) {
        EXPECT_EQ(ParseTimeOfDay(Case.pText), Case.uSeconds) << Show(Case.pText);
    }
}

// A locale whose decimal point is a comma, made with localedef into a temp
// folder; empty when the locale sources are not installed.
TEST(strutil, NumbersParseWithAPointInAnyLocale)
{
    tempdir dir;
    std::string sCmd = "localedef -i de_DE -f UTF-8 " + dir.File("de_DE.UTF-8") + " >/dev/null 2>&1";
    ASSERT_EQ(system(sCmd.c_str()), 0) << "localedef and the locale sources (package locales) are needed";
    // The C library searches this folder for locales, so it has to be set before setlocale is
    // called.
    setenv("LOCPATH", dir.Path().c_str(), 1);
    ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    wchar_t acText[16];
    // Without this check the parses below could pass under a locale with a decimal point and prove
    // nothing.
    swprintf(acText, 16, L"%.1f", 2.5);
    EXPECT_STREQ(acText, L"2,5"); // the locale took effect
    double dValue = 0;
    EXPECT_TRUE(ParseDouble(L"2.5", dValue));
    EXPECT_EQ(dValue, 2.5);
    float fValue = 0;
    EXPECT_TRUE(ParseFloat(L"36.97", fValue));
    EXPECT_FLOAT_EQ(fValue, 36.97f);
    // The comma is refused even though it is the locale's own decimal sign.
    EXPECT_FALSE(ParseDouble(L"2,5", dValue));
    // The locale belongs to the whole process; left in place, it would give later tests a decimal
    // comma when they format numbers.
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
}
