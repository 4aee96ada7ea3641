/*
 * Pins down the colour type: text to value and back, the byte-sized hue, saturation and value
 * conversions, and the per-channel curve that yields opaque screen colours. The expectations are
 * exact integers, so a change in rounding shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/rgbcolor.h"

TEST(rgbcolor, ParseAndFormat)
{
    // Three digits are doubled, so #F0A reads as FF00AA. A missing #, another digit count or a
    // non-hex character gives 0, the same result as a valid black.
    const struct {
        const wchar_t* szText;
        uint32_t uColor;
    } CASES[] = {
        {L"#F0A", 0xFF00AA}, {L"#ff00aa", 0xFF00AA}, {L"#0a0B0c", 0x0A0B0C}, {L"#000", 0}, {L"F0A", 0},  {L"#F0", 0},
        {L"#GG0000", 0},     {L"#12345", 0},         {L"#1234567", 0},       {L"", 0},     {L"#F 0", 0},
    };
    for (const auto& test : CASES) {
        EXPECT_EQ(rgbcolor::Parse(test.szText).GetValue(), test.uColor) << std::wstring(test.szText).size();
    }
    EXPECT_EQ(rgbcolor::Parse(nullptr).GetValue(), 0u);
    EXPECT_EQ(rgbcolor::Format(rgbcolor(0x0A0B0C)), L"#0A0B0C");
    EXPECT_EQ(rgbcolor::Format(rgbcolor(0xFFEE01)), L"#FFEE01");
    rgbcolor color = rgbcolor::FromRGB(1, 2, 3);
    EXPECT_EQ(color.GetValue(), 0x010203u);
    EXPECT_EQ(color.Red(), 1);
    EXPECT_EQ(color.Green(), 2);
    EXPECT_EQ(color.Blue(), 3);
}

TEST(rgbcolor, HueSaturationValue)
{
    EXPECT_EQ(rgbcolor::FromHSV(0, 255, 255).GetValue(), 0xFF0000u);
    // The hue circle has 256 steps, which puts pure blue at 170.67. Hue 170 falls just short and
    // keeps a green of 4.
    EXPECT_EQ(rgbcolor::FromHSV(170, 255, 255).GetValue(), 0x0004FFu);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int iHue = 0; iHue < 256; ++iHue) {
        EXPECT_EQ(rgbcolor::FromHSV(static_cast<uint8_t>(iHue), 0, 255).GetValue(), 0xFFFFFFu) << iHue;
        EXPECT_EQ(rgbcolor::FromHSV(static_cast<uint8_t>(iHue), 200, 0).GetValue(), 0u) << iHue;
    }
    EXPECT_EQ(rgbcolor::Hue(rgbcolor(0x00FF00)), 85);
    EXPECT_EQ(rgbcolor::Hue(rgbcolor(0xFF0000)), 0);
    EXPECT_EQ(rgbcolor::Hue(rgbcolor(0x808080)), 0);
    // red with a little blue: the negative wheel step wraps to a byte near 255
    EXPECT_EQ(rgbcolor::Hue(rgbcolor(0xFF0010)), 254);
    EXPECT_EQ(rgbcolor::Saturation(rgbcolor(0x808080)), 0);
    EXPECT_EQ(rgbcolor::Saturation(rgbcolor(0xFF0000)), 255);
    EXPECT_EQ(rgbcolor::Saturation(rgbcolor(0)), 0);
    EXPECT_EQ(rgbcolor::Value(rgbcolor(0x102030)), 0x30);
}

TEST(rgbcolor, ScreenLevels)
{
    const struct {
        uint8_t uIn;
        uint8_t uOut;
    } TABLE[] = {{0, 0}, {1, 13}, {2, 22}, {10, 56}, {64, 137}, {128, 188}, {192, 225}, {254, 255}, {255, 255}};
    for (const auto& entry : TABLE) {
        EXPECT_EQ(rgbcolor::Level(rgbcolor::FromRGB(entry.uIn, 0, 0)), 0xFF000000u | static_cast<uint32_t>(entry.uOut)
                                                                                         << 16)
            << static_cast<int>(entry.uIn);
    }
    // Green 1 becomes 13 (0D) and blue 128 becomes 188 (BC), so the curve applies to those
    // channels as well as red.
    EXPECT_EQ(rgbcolor::Level(rgbcolor(0x000180)), 0xFF000DBCu);
    EXPECT_EQ(rgbcolor::Level(rgbcolor(0)), 0xFF000000u);
}
