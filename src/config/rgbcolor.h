// Colours of the light ribbon: plain 24-bit levels 0x00RRGGBB in linear LED
// intensity, with the hue wheel the ribbon animation uses.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

// Steps round the hue wheel: red at 0, green at 510, blue at 1020.
constexpr int32_t RGB_HUE_STEPS = 1529;

class rgbcolor
{
public:
    rgbcolor() = default;
    explicit rgbcolor(uint32_t uValue) : m_uValue(uValue & 0xFFFFFF) {}

    static rgbcolor Clear() { return rgbcolor(); }
    static rgbcolor FromRGB(uint8_t uRed, uint8_t uGreen, uint8_t uBlue);
    // "#RGB" or "#RRGGBB"; anything else is black.
    static rgbcolor Parse(const wchar_t* pText);
    // "#RRGGBB", upper case.
    static wstr Format(rgbcolor color);
    static rgbcolor FromHSV(uint8_t uHue, uint8_t uSat, uint8_t uValue);
    static uint8_t Hue(rgbcolor color);
    static uint8_t Saturation(rgbcolor color);
    static uint8_t Value(rgbcolor color);
    // The screen colour (premultiplied 0xAARRGGBB, opaque) that shows the
    // LED colour with the same brightness: each level sRGB-encoded.
    static uint32_t Level(rgbcolor color);

    uint8_t Red() const { return static_cast<uint8_t>(m_uValue >> 16); }
    uint8_t Green() const { return static_cast<uint8_t>(m_uValue >> 8); }
    uint8_t Blue() const { return static_cast<uint8_t>(m_uValue); }
    uint32_t GetValue() const { return m_uValue; }

    bool operator==(rgbcolor other) const { return m_uValue == other.m_uValue; }
    bool operator!=(rgbcolor other) const { return m_uValue != other.m_uValue; }

private:
    uint32_t m_uValue = 0;
};
