/*
 * Converts ribbon colours between text, packed 24-bit levels and hue, saturation and value.
 * FromRGB is the common packer: Parse and FromHSV both end in it, while the explicit constructor
 * masks off the top byte. Hue, Saturation and Value take a colour apart again in integer
 * arithmetic, so a round trip through FromHSV can shift a channel slightly. Level is for display
 * only, and its result must not be fed back as an LED colour.
 */
#include "config/rgbcolor.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t LEVEL_COUNT = 256;

int32_t HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    return -1;
}

// One channel of the wheel at step H: a triangle clipped to 0..255.
int32_t WheelChannel(int32_t iStep)
{
    // Channels peak where the wrapped step is near 0 or 1529. FromHSV shifts green by 1020 and
    // blue by 510, so at step 510 green wraps to 1530 % 1529 = 1 and is full.
    return std::clamp(std::abs(iStep % RGB_HUE_STEPS - 765) - 255, 0, 255);
}

// 255 x the sRGB encoding of i / 255, rounded.
struct screentable {
    uint8_t auLevel[LEVEL_COUNT];
    screentable()
    {
        for (uint32_t u = 0; u < LEVEL_COUNT; ++u) {
            double dLinear = u / 255.0;
            double dEncoded = dLinear <= 0.0031308 ? 12.92 * dLinear : 1.055 * std::pow(dLinear, 1 / 2.4) - 0.055;
            auLevel[u] = static_cast<uint8_t>(std::lround(255 * dEncoded));
        }
    }
};

const uint8_t* ScreenTable()
{
    // Built on the first call and then shared. The table covers the full range of a byte, so a
    // channel can index it without a check.
    static const screentable s_table;
    return s_table.auLevel;
}

} // namespace

rgbcolor rgbcolor::FromRGB(uint8_t uRed, uint8_t uGreen, uint8_t uBlue)
{
    return rgbcolor(static_cast<uint32_t>(uRed) << 16 | static_cast<uint32_t>(uGreen) << 8 | uBlue);
}

rgbcolor rgbcolor::Parse(const wchar_t* pText)
{
    if (!pText || pText[0] != L'#') {
        return Clear();
    }
    uint32_t uLen = wstr::Length(pText);
    // This length check also keeps the digit loop within aiDigit, which holds six entries.
    if (uLen != 4 && uLen != 7) {
        return Clear();
    }
    int32_t aiDigit[6];
    for (uint32_t u = 1; u < uLen; ++u) {
        aiDigit[u - 1] = HexDigit(pText[u]);
        if (aiDigit[u - 1] < 0) {
            return Clear();
        }
    }
    // Multiplying by 17 repeats a digit: 8 becomes 0x88, so "#F80" gives 255, 136, 0.
    if (uLen == 4) {
        return FromRGB(static_cast<uint8_t>(aiDigit[0] * 17), static_cast<uint8_t>(aiDigit[1] * 17),
                       static_cast<uint8_t>(aiDigit[2] * 17));
    }
    return FromRGB(static_cast<uint8_t>(aiDigit[0] << 4 | aiDigit[1]),
                   static_cast<uint8_t>(aiDigit[2] << 4 | aiDigit[3]),
                   static_cast<uint8_t>(aiDigit[4] << 4 | aiDigit[5]));
}

wstr rgbcolor::Format(rgbcolor color)
{
    static const wchar_t HEX[] = L"0123456789ABCDEF";
    wchar_t acText[8];
    acText[0] = L'#';
    for (uint32_t u = 0; u < 6; ++u) {
        acText[1 + u] = HEX[(color.m_uValue >> (20 - 4 * u)) & 0xF];
    }
    acText[7] = 0;
    return wstr(acText);
}

rgbcolor rgbcolor::FromHSV(uint8_t uHue, uint8_t uSat, uint8_t uValue)
{
    // Scales 256 hues to wheel steps with rounding: hue 85 gives step 508, almost pure green.
    int32_t iStep = (uHue * RGB_HUE_STEPS + 128) >> 8;
    int32_t aiWheel[3] = {WheelChannel(iStep), WheelChannel(iStep + 1020), WheelChannel(iStep + 510)};
    uint8_t auOut[3];
    for (uint32_t u = 0; u < 3; ++u) {
        // Saturation blends the wheel colour with white before value dims it. The largest product,
        // 255 cubed, fits in 32 bits, and dividing by 255 squared brings it back to a byte.
        int32_t iMixed = (aiWheel[u] * uSat + (255 - uSat) * 255) * uValue;
        auOut[u] = static_cast<uint8_t>(iMixed / 65025);
    }
    return FromRGB(auOut[0], auOut[1], auOut[2]);
}

uint8_t rgbcolor::Hue(rgbcolor color)
{
    int32_t iR = color.Red();
    int32_t iG = color.Green();
    int32_t iB = color.Blue();
    int32_t iMax = std::max({iR, iG, iB});
    int32_t iDelta = iMax - std::min({iR, iG, iB});
    if (iDelta == 0) {
        // Greys have no hue and report 0, the same as red.
        return 0;
    }
    int32_t iStep;
    if (iG == iMax) {
        iStep = ((iB - iR) * 510 / iDelta + 1) / 2 + 510;
    } else if (iB == iMax) {
        iStep = ((iR - iG) * 510 / iDelta + 1) / 2 + 1020;
    } else {
        // Slightly blue reds give a negative step, which the final cast wraps round the byte. For
        // 255, 0, 254 the step is -253, the quotient -41 and the hue 215.
        iStep = ((iG - iB) * 510 / iDelta + 1) / 2;
    }
    // C++ division and remainder truncate toward zero, as the wheel wants.
    return static_cast<uint8_t>((iStep % RGB_HUE_STEPS * 256 + 764) / RGB_HUE_STEPS);
}

uint8_t rgbcolor::Saturation(rgbcolor color)
{
    int32_t iMax = std::max({color.Red(), color.Green(), color.Blue()});
    int32_t iMin = std::min({color.Red(), color.Green(), color.Blue()});
    if (iMax == 0) {
        return 0;
    }
    return static_cast<uint8_t>(255 - (iMin * 510 / iMax + 1) / 2);
}

uint8_t rgbcolor::Value(rgbcolor color)
{
    return std::max({color.Red(), color.Green(), color.Blue()});
}

uint32_t rgbcolor::Level(rgbcolor color)
{
    const uint8_t* pTable = ScreenTable();
    return 0xFF000000u | static_cast<uint32_t>(pTable[color.Red()]) << 16 |
           static_cast<uint32_t>(pTable[color.Green()]) << 8 | pTable[color.Blue()];
}
