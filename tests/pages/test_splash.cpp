/*
 * Draws the splash once per test into a software surface and checks the resulting pixels. The
 * picture is a mask of coverage values from 0 to 4 that blends white over a red background. The
 * fixture first fills the surface with a marker colour and sets odd drawing colours, so that
 * unpainted pixels and leftovers of the caller's state show up.
 */
#include <gtest/gtest.h>

#include "pages/splash.h"

namespace {

// Its alpha is 0x12, so it cannot be mistaken for a painted pixel, which is opaque.
constexpr argb MARKER = 0x12345678u;
constexpr argb RED = 0xFFE31833u;
constexpr argb WHITE = 0xFFFFFFFFu;
// White at alpha 128 over the red, each channel rounded: 128 + 227 * 127 / 255,
// 128 + 24 * 127 / 255, 128 + 51 * 127 / 255.
constexpr argb HALF_WHITE_ON_RED = 0xFFF18C99u;

// Eight pixels share a word, four bits each, with the leftmost pixel in the lowest bits. For u =
// 10 that is word 1 of the row, shifted right by 4 * 2 = 8.
uint32_t Coverage(int32_t u, int32_t v)
{
    uint32_t uWord = g_auSplashMask[v * SPLASH_WORDS_PER_ROW + u / 8];
    return (uWord >> (4 * (u % 8))) & 0xFu;
}

// The first mask pixel with the coverage, row by row.
bool FindCoverage(uint32_t uCoverage, int32_t& u, int32_t& v)
{
    // The output parameters are the loop counters, so on success they stay at the pixel found. On
    // failure they end up outside the mask and must not be used.
    for (v = 0; v < SPLASH_MASK_HEIGHT; ++v) {
        for (u = 0; u < SPLASH_MASK_WIDTH; ++u) {
            if (Coverage(u, v) == uCoverage) {
                return true;
            }
        }
    }
    return false;
}

class splash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int32_t y = 0; y < SPLASH_SCREEN_HEIGHT; ++y) {
            for (int32_t x = 0; x < SPLASH_SCREEN_WIDTH; ++x) {
                m_dc.SetPixel(x, y, MARKER);
            }
        }
        // Whatever the caller left set, the splash sets its own.
        m_dc.SetForeColor(0xFF00FF00u, BLENDMODE_COPY);
        m_dc.SetFillColor(0xFF0000FFu, BLENDMODE_MULTIPLY);
        DrawSplash(&m_dc);
    }
    argb At(int32_t u, int32_t v) const { return m_dc.GetPixel(SPLASH_X + u, SPLASH_Y + v); }

    gfxdc_sw m_dc{SPLASH_SCREEN_WIDTH, SPLASH_SCREEN_HEIGHT};
};

} // namespace

TEST_F(splash, EveryPixelIsBackgroundPictureOrTheirBlend)
{
    // The picture is centred: (1024 - 187) / 2 = 418, rounded down, and (768 - 674) / 2 = 47.
    EXPECT_EQ(SPLASH_X, 418);
    EXPECT_EQ(SPLASH_Y, 47);
    uint32_t uRed = 0;
    uint32_t uOther = 0;
    for (int32_t y = 0; y < SPLASH_SCREEN_HEIGHT; ++y) {
        for (int32_t x = 0; x < SPLASH_SCREEN_WIDTH; ++x) {
            argb c = m_dc.GetPixel(x, y);
            ASSERT_NE(c, MARKER) << x << "," << y;
            ASSERT_EQ(c >> 24, 0xFFu) << x << "," << y;
            bool bInPicture =
                x >= SPLASH_X && x < SPLASH_X + SPLASH_MASK_WIDTH && y >= SPLASH_Y && y < SPLASH_Y + SPLASH_MASK_HEIGHT;
            if (!bInPicture) {
                ASSERT_EQ(c, RED) << x << "," << y;
            }
            (c == RED ? uRed : uOther)++;
        }
    }
    // The picture is there and no more than a part of its rectangle.
    EXPECT_GT(uOther, 1000u);
    EXPECT_LT(uOther, uint32_t(SPLASH_MASK_WIDTH * SPLASH_MASK_HEIGHT / 2));
    for (argb c : {m_dc.GetPixel(0, 0), m_dc.GetPixel(1023, 0), m_dc.GetPixel(0, 767), m_dc.GetPixel(1023, 767)}) {
        EXPECT_EQ(c, RED);
    }
}

TEST_F(splash, CoverageBlendsWhiteOverRed)
{
    struct coveragecase {
        uint32_t uCoverage;
        argb cExpected;
    };
    const coveragecase CASES[] = {{0, RED}, {2, HALF_WHITE_ON_RED}, {4, WHITE}};
    for (const coveragecase& c : CASES) {
        SCOPED_TRACE(c.uCoverage);
        int32_t u = 0;
        int32_t v = 0;
        ASSERT_TRUE(FindCoverage(c.uCoverage, u, v));
        EXPECT_EQ(At(u, v), c.cExpected) << u << "," << v;
    }
    // Coverage 1 and 3 lie strictly between.
    for (uint32_t uCoverage : {1u, 3u}) {
        int32_t u = 0;
        int32_t v = 0;
        ASSERT_TRUE(FindCoverage(uCoverage, u, v));
        argb c = At(u, v);
        EXPECT_NE(c, RED);
        EXPECT_NE(c, WHITE);
        EXPECT_NE(c, HALF_WHITE_ON_RED);
    }
}

TEST_F(splash, MaskUsesItsWidthAndCoverageRange)
{
    for (int32_t v = 0; v < SPLASH_MASK_HEIGHT; ++v) {
        // Runs on to the end of the last word, past the picture's width, because the unused pixels
        // there must have coverage 0.
        for (int32_t u = 0; u < SPLASH_WORDS_PER_ROW * 8; ++u) {
            uint32_t uCoverage = Coverage(u, v);
            ASSERT_LE(uCoverage, 4u) << u << "," << v;
            if (u >= SPLASH_MASK_WIDTH) {
                ASSERT_EQ(uCoverage, 0u) << u << "," << v;
            }
        }
    }
    EXPECT_EQ(g_rSplash.x, 0);
    EXPECT_EQ(g_rSplash.y, 0);
    EXPECT_EQ(g_rSplash.w, 187);
    EXPECT_EQ(g_rSplash.h, 674);
}

TEST_F(splash, LeavesTheDefaultFill)
{
    EXPECT_EQ(m_dc.GetFillColor(), 0xFF000000u);
    EXPECT_EQ(m_dc.GetFillOp(), uint32_t(BLENDOP_OVER));
    EXPECT_EQ(m_dc.GetForeColor(), WHITE);
    EXPECT_EQ(m_dc.GetForeOp(), uint32_t(BLENDOP_OVER));
}
