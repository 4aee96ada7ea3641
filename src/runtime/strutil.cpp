/*
 * Converts numbers to text and back, and cuts and lowers strings, for wide and narrow characters.
 * Wide and narrow versions of the same cut share a template in the unnamed namespace, and the
 * public functions are thin wrappers around it. Integer parsing goes through ConvertLong32 and
 * ConvertULong32, which hold the result to 32 bits and report a range error in errno. Their
 * callers read errno and the end pointer straight afterwards, so nothing that could change errno
 * belongs in between.
 */
#include "runtime/strutil.h"

#include <cerrno>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <vector>

namespace strutil {

namespace {

// The longest 32-bit decimal ("-2147483648") and its terminator.
constexpr size_t FORMAT_BUF_CNT = 12;
constexpr uint32_t HEX_DIGIT_CNT = 8;

const char s_acHexDigits[] = "0123456789ABCDEF";

// 8 hexadecimal digits, or without leading zeros when trimmed.
template <typename S> S Hex(uint32_t uValue, bool bTrim)
{
    char acOut[HEX_DIGIT_CNT + 1];
    uint32_t uPos = 0;
    for (int iShift = 28; iShift >= 0; iShift -= 4) {
        uint32_t uDigit = (uValue >> iShift) & 0xF;
        // Zeros are skipped only until a digit has been written, and never in the last place: 0x1F
        // gives "1F", 0x100 gives "100" and 0 gives "0".
        if (bTrim && uPos == 0 && uDigit == 0 && iShift > 0) {
            continue;
        }
        acOut[uPos++] = s_acHexDigits[uDigit];
    }
    acOut[uPos] = 0;
    return S(acOut);
}

uint32_t Length(const wchar_t* pText)
{
    return wstr::Length(pText);
}
uint32_t Length(const char* pText)
{
    return astr::Length(pText);
}

template <typename S> S Left(const S& sText, uint32_t uCount)
{
    if (uCount >= sText.GetLength()) {
        return sText;
    }
    return S(sText.Str(), uCount);
}

template <typename S> S Right(const typename S::unit* pText, uint32_t uCount)
{
    uint32_t uLen = Length(pText);
    if (uCount >= uLen) {
        return S(pText);
    }
    // Starts so that the count reaches exactly to the end: the last 2 of "abcde" start at index 3.
    return S(pText + uLen - uCount);
}

template <typename S> S Mid(const typename S::unit* pText, uint32_t uIdx, uint32_t uCount)
{
    // The start is tested before the pointer moves, so it never passes the terminator; a start at
    // or beyond the end gives the empty text.
    if (uIdx >= Length(pText)) {
        return S();
    }
    return S(pText + uIdx, uCount);
}

template <typename T> const T* Tail(const T* pText, uint32_t uIdx)
{
    static const T s_cEmpty = 0;
    // An index equal to the length is allowed and points at the terminator. The result is no copy:
    // it points into the caller's text and lives only as long, except for the static empty text
    // returned for null or a larger index.
    if (!pText || uIdx > Length(pText)) {
        return &s_cEmpty;
    }
    return pText + uIdx;
}

// Lowers "A" to "Z" in place on a private copy.
void LowerAsciiInPlace(wstr& sText)
{
    uint32_t uLen = sText.GetLength();
    wchar_t* pBuf = sText.GetBuffer(uLen);
    for (uint32_t u = 0; u < uLen; ++u) {
        // Only the 26 ASCII letters change, whatever the locale; an accented capital stays as it
        // is.
        if (pBuf[u] >= L'A' && pBuf[u] <= L'Z') {
            pBuf[u] = static_cast<wchar_t>(pBuf[u] - L'A' + L'a');
        }
    }
    sText.FreeUnused();
}

bool IsWhite(wchar_t c)
{
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

// Something was converted and only white space follows it.
bool WholeText(const wchar_t* pText, const wchar_t* pEnd)
{
    // The conversion functions leave the end at the start when they find no number. So "12 "
    // passes, while "12x" and the empty text fail.
    if (pEnd == pText) {
        return false;
    }
    while (*pEnd && IsWhite(*pEnd)) {
        ++pEnd;
    }
    return *pEnd == 0;
}

// The board's wcstoul, whose unsigned long is 32 bits: the magnitude must
// fit in 32 bits (else ERANGE and 0xFFFFFFFF); a "-" negates modulo 2^32.
uint32_t ConvertULong32(const wchar_t* pText, wchar_t** ppEnd, int iBase = 10)
{
    const wchar_t* p = pText;
    while (*p && IsWhite(*p)) {
        ++p;
    }
    // The sign is looked up separately because wcstoul accepts "-" and returns the value already
    // negated, which hides the magnitude.
    bool bNegative = *p == L'-';
    errno = 0;
    unsigned long ulValue = wcstoul(pText, ppEnd, iBase);
    if (errno == ERANGE) {
        return UINT32_MAX;
    }
    // Negating again recovers the magnitude for the 32-bit test. With a 64-bit long "-1" arrives
    // as 2^64 - 1, has magnitude 1 and returns 0xFFFFFFFF, while "4294967296" is a range error.
    unsigned long ulMagnitude = bNegative ? 0 - ulValue : ulValue;
    if (ulMagnitude > UINT32_MAX) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(bNegative ? 0 - ulMagnitude : ulMagnitude);
}

// The board's wcstol, whose long is 32 bits: clamped with ERANGE.
int32_t ConvertLong32(const wchar_t* pText, wchar_t** ppEnd)
{
    errno = 0;
    long lValue = wcstol(pText, ppEnd, 10);
    // Where long has 64 bits, wcstol accepts 3000000000 without an error, so the 32-bit limits and
    // ERANGE are applied by hand.
    if (lValue > INT32_MAX) {
        errno = ERANGE;
        return INT32_MAX;
    }
    if (lValue < INT32_MIN) {
        errno = ERANGE;
        return INT32_MIN;
    }
    return static_cast<int32_t>(lValue);
}

} // namespace

uint32_t ConvertULong(const wchar_t* pText, wchar_t** ppEnd, int iBase)
{
    return ConvertULong32(pText, ppEnd, iBase);
}

astr FormatA(const char* szFormat, ...)
{
    char acBuf[FORMAT_BUF_CNT];
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    // Text longer than 11 characters is cut to fit the buffer.
    int iLen = vsnprintf(acBuf, sizeof(acBuf), szFormat, vaArgs);
    va_end(vaArgs);
    return iLen < 0 ? astr() : astr(acBuf);
}

wstr FormatW(const wchar_t* pFormat, ...)
{
    wchar_t acBuf[FORMAT_BUF_CNT];
    va_list vaArgs;
    va_start(vaArgs, pFormat);
    // Unlike vsnprintf, vswprintf fails when the text does not fit, so an overlong result becomes
    // the empty text instead of a cut one.
    int iLen = vswprintf(acBuf, FORMAT_BUF_CNT, pFormat, vaArgs);
    va_end(vaArgs);
    return iLen < 0 ? wstr() : wstr(acBuf);
}

wstr LongToWStr(int32_t iValue)
{
    return FormatW(L"%d", iValue);
}

astr LongToAStr(int32_t iValue)
{
    return FormatA("%d", iValue);
}

wstr ULongToWStr(uint32_t uValue)
{
    return FormatW(L"%u", uValue);
}

astr ULongToAStr(uint32_t uValue)
{
    return FormatA("%u", uValue);
}

wstr HexToWStr(uint32_t uValue)
{
    return Hex<wstr>(uValue, false);
}

astr HexToAStr(uint32_t uValue)
{
    return Hex<astr>(uValue, false);
}

wstr HexToWStrTrim(uint32_t uValue)
{
    return Hex<wstr>(uValue, true);
}

astr HexToAStrTrim(uint32_t uValue)
{
    return Hex<astr>(uValue, true);
}

wstr FloatToWStr(int iDecimals, float fValue)
{
    double dValue = fValue;
    // The first call only measures. A large float has up to 39 digits before the point and the
    // decimals are the caller's choice, so no small fixed buffer would do.
    int iLen = snprintf(nullptr, 0, "%.*f", iDecimals, dValue);
    if (iLen < 0) {
        return wstr();
    }
    std::vector<char> vcBuf(static_cast<size_t>(iLen) + 1);
    snprintf(vcBuf.data(), vcBuf.size(), "%.*f", iDecimals, dValue);
    return wstr(vcBuf.data());
}

wstr RatioToWStr(float fRatio)
{
    uint32_t uK;
    // Works in whole hundredths, held to 100 to 9999: 1.777 becomes 178 and then "1.78:1". The
    // longest text, "99.99:1", fills the buffer of 8 exactly with its terminator.
    if (!(fRatio >= 1.0)) { // NaN too
        uK = 100;
    } else if (fRatio > 99.99) {
        uK = 9999;
    } else {
        uK = static_cast<uint32_t>(static_cast<double>(fRatio) * 100 + 0.5);
    }
    wchar_t acText[8];
    uint32_t uPos = 0;
    uint32_t uWhole = uK / 100;
    // The tens digit is written only when it is not zero, so there is no leading 0.
    if (uWhole / 10 % 10) {
        acText[uPos++] = static_cast<wchar_t>(L'0' + uWhole / 10 % 10);
    }
    acText[uPos++] = static_cast<wchar_t>(L'0' + uWhole % 10);
    acText[uPos++] = L'.';
    acText[uPos++] = static_cast<wchar_t>(L'0' + uK % 100 / 10);
    acText[uPos++] = static_cast<wchar_t>(L'0' + uK % 10);
    acText[uPos++] = L':';
    acText[uPos++] = L'1';
    acText[uPos] = 0;
    return wstr(acText);
}

wstr VersionToWStr(uint32_t uMajor, uint32_t uMinor, uint32_t uBuild, bool bPrefix)
{
    constexpr uint32_t VERSION_MAX_CNT = 10;
    char acText[48];
    snprintf(acText, sizeof(acText), bPrefix ? "v%u.%02u.%03u" : "%u.%02u.%03u", uMajor, uMinor, uBuild);
    // Cuts the text to 10 characters: "v12.34.567" just fits, and anything longer loses its end.
    acText[VERSION_MAX_CNT] = 0;
    return wstr(acText);
}

wstr DurationToWStr(uint16_t uSeconds, uint32_t uGroups)
{
    if (uGroups > 2) {
        uGroups = 2;
    }
    uint32_t auGroup[3];
    uint32_t uRest = uSeconds;
    for (uint32_t u = 0; u <= uGroups; ++u) {
        // Filled from the last group to the first, each taking a remainder of 60. 3725 seconds
        // with 2 groups gives 1, 2 and 5, shown as "1:02:05"; with 1 group the hour is dropped and
        // "2:05" remains.
        auGroup[uGroups - u] = uRest % 60;
        uRest /= 60;
    }
    char acText[16];
    switch (uGroups) {
    case 0: snprintf(acText, sizeof(acText), "%u", auGroup[0]); break;
    case 1: snprintf(acText, sizeof(acText), "%u:%02u", auGroup[0], auGroup[1]); break;
    default: snprintf(acText, sizeof(acText), "%u:%02u:%02u", auGroup[0], auGroup[1], auGroup[2]); break;
    }
    return wstr(acText);
}

wstr SecondsToWStr(uint32_t uSeconds, bool bWithSeconds)
{
    char acText[16];
    if (bWithSeconds) {
        // The hours wrap at 24, as on a clock: 90061 seconds, a day and 1:01:01, shows "01:01:01".
        snprintf(acText, sizeof(acText), "%02u:%02u:%02u", uSeconds / 3600 % 24, uSeconds / 60 % 60, uSeconds % 60);
    } else {
        snprintf(acText, sizeof(acText), "%02u:%02u", uSeconds / 3600 % 24, uSeconds / 60 % 60);
    }
    return wstr(acText);
}

wstr PriceToEuroWStr(const price& Amount)
{
    // The sign of a negative amount comes after the currency sign: -1.5 gives the euro sign
    // followed by "-1.50".
    return wstr(L"\u20AC") + price::Format(Amount.GetScaled(price::DECIMALS), price::DECIMALS, 2);
}

const wchar_t* TailW(const wchar_t* pText, uint32_t uIdx)
{
    return Tail(pText, uIdx);
}

const char* TailA(const char* pText, uint32_t uIdx)
{
    return Tail(pText, uIdx);
}

wstr LeftW(const wstr& sText, uint32_t uCount)
{
    return Left(sText, uCount);
}

astr LeftA(const astr& sText, uint32_t uCount)
{
    return Left(sText, uCount);
}

wstr RightW(const wchar_t* pText, uint32_t uCount)
{
    return Right<wstr>(pText, uCount);
}

astr RightA(const char* pText, uint32_t uCount)
{
    return Right<astr>(pText, uCount);
}

wstr MidW(const wchar_t* pText, uint32_t uIdx, uint32_t uCount)
{
    return Mid<wstr>(pText, uIdx, uCount);
}

astr MidA(const char* pText, uint32_t uIdx, uint32_t uCount)
{
    return Mid<astr>(pText, uIdx, uCount);
}

wstr ToLowerW(const wchar_t* pText)
{
    wstr sResult(pText);
    LowerAsciiInPlace(sResult);
    return sResult;
}

wstr FileExtLower(const wchar_t* pPath)
{
    const wchar_t* pDot = nullptr;
    for (const wchar_t* p = pPath; p && *p; ++p) {
        if (*p == L'.') {
            pDot = p;
        } else if (*p == L'/') {
            // A dot in a directory name does not count: "/a.b/c" has no extension, and "x.tar.GZ"
            // gives "gz" from the last dot.
            pDot = nullptr;
        }
    }
    wstr sExt;
    if (pDot) {
        sExt = pDot + 1;
        LowerAsciiInPlace(sExt);
    }
    return sExt;
}

wstr FileExtLowerA(const char* pPath)
{
    const char* pDot = nullptr;
    for (const char* p = pPath; p && *p; ++p) {
        if (*p == '.') {
            pDot = p;
        } else if (*p == '/' || *p == '\\') {
            pDot = nullptr;
        }
    }
    wstr sExt;
    if (pDot) {
        sExt = wstr(pDot + 1);
        LowerAsciiInPlace(sExt);
    }
    return sExt;
}

bool ParseLong(const wchar_t* pText, int32_t& iValue)
{
    pText = pText ? pText : L"";
    wchar_t* pEnd = nullptr;
    // The value is stored even when the result is false: "12x" leaves 12, and a number out of
    // range leaves the nearest limit.
    iValue = ConvertLong32(pText, &pEnd);
    return errno != ERANGE && WholeText(pText, pEnd);
}

bool ParseULong(const wchar_t* pText, uint32_t& uValue)
{
    pText = pText ? pText : L"";
    wchar_t* pEnd = nullptr;
    uValue = ConvertULong32(pText, &pEnd);
    return errno != ERANGE && WholeText(pText, pEnd);
}

bool ParseDouble(const wchar_t* pText, double& dValue)
{
    pText = pText ? pText : L"";
    wchar_t* pEnd = nullptr;
    // Files always write "." as the decimal point, whatever the process locale.
    static const locale_t s_locC = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    errno = 0;
    // The "C" locale is created once and kept for the life of the process; if that failed, the
    // process locale decides the decimal point.
    dValue = s_locC ? wcstod_l(pText, &pEnd, s_locC) : wcstod(pText, &pEnd);
    return errno != ERANGE && WholeText(pText, pEnd);
}

bool ParseFloat(const wchar_t* pText, float& fValue)
{
    double dValue = 0;
    // Only positive normal floats; NaN is neither above nor below the bounds.
    if (!ParseDouble(pText, dValue) || !(dValue <= FLT_MAX && dValue >= FLT_MIN)) {
        return false;
    }
    fValue = static_cast<float>(dValue);
    return true;
}

uint32_t ParseTimeOfDay(const wchar_t* pText)
{
    pText = pText ? pText : L"";
    wchar_t* pEnd = nullptr;
    // Each part that cannot be read ends the parse with what was gathered so far: "7:30" gives
    // 27000, "7:75" only the 25200 of the hour. A result of 0 can thus mean midnight or a text
    // without a number.
    uint32_t uHours = ConvertULong32(pText, &pEnd);
    if (errno == ERANGE || pEnd == pText) {
        return 0;
    }
    // Hours wrap rather than fail, so 25 counts as 1.
    uint32_t uSeconds = uHours % 24 * 3600;
    if (*pEnd != L':') {
        return uSeconds;
    }
    const wchar_t* pPart = pEnd + 1;
    uint32_t uMinutes = ConvertULong32(pPart, &pEnd);
    if (errno == ERANGE || pEnd == pPart || uMinutes > 59) {
        return uSeconds;
    }
    uSeconds += uMinutes * 60;
    if (*pEnd != L':') {
        return uSeconds;
    }
    pPart = pEnd + 1;
    uint32_t uSecs = ConvertULong32(pPart, &pEnd);
    if (errno == ERANGE || pEnd == pPart || uSecs >= 60) {
        return uSeconds;
    }
    return uSeconds + uSecs;
}

} // namespace strutil
