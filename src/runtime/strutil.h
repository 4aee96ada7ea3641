// Text helpers: numbers, versions, ratios, durations and times of day as
// text; parts of texts; lower-casing; strict parsers. Digits are ASCII,
// hexadecimal digits upper case. Numbers have the board's 32-bit ranges.
#pragma once

#include <cstdint>

#include "runtime/price.h"
#include "runtime/wstr.h"

namespace strutil {

// printf into a buffer sized for the longest 32-bit decimal and its terminator.
astr FormatA(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
wstr FormatW(const wchar_t* pFormat, ...);

wstr LongToWStr(int32_t iValue);
astr LongToAStr(int32_t iValue);
wstr ULongToWStr(uint32_t uValue);
astr ULongToAStr(uint32_t uValue);
// Exactly 8 digits.
wstr HexToWStr(uint32_t uValue);
astr HexToAStr(uint32_t uValue);
// Without leading zeros ("0" for 0).
wstr HexToWStrTrim(uint32_t uValue);
astr HexToAStrTrim(uint32_t uValue);

// "%.*f" with the C library's rounding.
wstr FloatToWStr(int iDecimals, float fValue);
// "x.xx:1" or "xx.xx:1", held to 1.00 .. 99.99.
wstr RatioToWStr(float fRatio);
// "v1.38.004" (or without the "v"); at most 10 characters.
wstr VersionToWStr(uint32_t uMajor, uint32_t uMinor, uint32_t uBuild, bool bPrefix);
// Seconds as base-60 groups: 0 seconds only, 1 m:ss, 2 (and any other) h:mm:ss.
// Higher units than the groups shown are dropped.
wstr DurationToWStr(uint16_t uSeconds, uint32_t uGroups);
// hh:mm:ss or hh:mm of the day (days dropped).
wstr SecondsToWStr(uint32_t uSeconds, bool bWithSeconds);
// The euro sign and the price with 2 decimals.
wstr PriceToEuroWStr(const price& Amount);

// Text from index i on; the empty text when i is at or beyond the end.
const wchar_t* TailW(const wchar_t* pText, uint32_t uIdx);
const char* TailA(const char* pText, uint32_t uIdx);
wstr LeftW(const wstr& sText, uint32_t uCount);
astr LeftA(const astr& sText, uint32_t uCount);
wstr RightW(const wchar_t* pText, uint32_t uCount);
astr RightA(const char* pText, uint32_t uCount);
wstr MidW(const wchar_t* pText, uint32_t uIdx, uint32_t uCount);
astr MidA(const char* pText, uint32_t uIdx, uint32_t uCount);

// Only "A" to "Z" are lowered.
wstr ToLowerW(const wchar_t* pText);
// The lowered text after the last "." of the last path component, or empty.
wstr FileExtLower(const wchar_t* pPath);
// The same for an 8-bit path, with "/" and "\" as separators (Latin-1).
wstr FileExtLowerA(const char* pPath);

// The board's wcstoul, whose unsigned long is 32 bits: the magnitude must
// fit in 32 bits (else ERANGE and 0xFFFFFFFF); a "-" negates modulo 2^32.
// Leading white space, a sign and (base 16) "0x" are taken; no digits give 0
// with the end at the start.
uint32_t ConvertULong(const wchar_t* pText, wchar_t** ppEnd, int iBase);

// Strict parsers: true only when the whole text is the number (leading
// white space and a sign allowed, only white space after it).
// The converted value is stored also on failure (clamped on overflow).
bool ParseLong(const wchar_t* pText, int32_t& iValue);
// A leading "-" negates modulo 2^32; a magnitude above 0xFFFFFFFF fails.
bool ParseULong(const wchar_t* pText, uint32_t& uValue);
bool ParseDouble(const wchar_t* pText, double& dValue);
// Stored only on success; refuses values outside the positive normal
// float range (so zero, negatives and NaN too).
bool ParseFloat(const wchar_t* pText, float& fValue);
// "h", "h:m" or "h:m:s" as seconds of the day; hours modulo 24, a bad
// minutes or seconds part and all after it are ignored.
uint32_t ParseTimeOfDay(const wchar_t* pText);

} // namespace strutil
