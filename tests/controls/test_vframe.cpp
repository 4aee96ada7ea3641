/*
 * Checks the alpha table, the corner bitmaps made from it and the drawn frame. The table is
 * compared with known rows and tested for falling values, then the top left corner is tied to the
 * table and the other three corners to the top left one. The last test renders the frame over a
 * white screen, so black at a given alpha shows up as a predictable grey, and confirms that a
 * redraw reuses the same bitmaps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "controls/vframe.h"
#include "uirig.h"

namespace {

constexpr argb WHITE = 0xFFFFFFFFu;
constexpr argb BLACK = 0xFF000000u;
// The highest pixel index in a square corner bitmap, so the mirror of x is LAST - x.
constexpr int32_t LAST = VFRAME_CORNER - 1;

class VFrame : public uitest
{};

// A row as leading 255s, then the listed values, then zeros.
std::vector<uint8_t> Row(int32_t iOpaque, std::vector<uint8_t> vEdge)
{
    // Parentheses matter here: braces would make a list of two values instead of a run of 255s.
    // Row(28, {181, 9}) gives 28 opaque entries, then 181 and 9, and the resize pads with zeros to
    // the band depth.
    std::vector<uint8_t> v(size_t(iOpaque), 255);
    v.insert(v.end(), vEdge.begin(), vEdge.end());
    v.resize(VFRAME_BAND_DEPTH, 0);
    return v;
}

argb Px(uint32_t uCorner, int32_t x, int32_t y)
{
    return vframe::Corner(uCorner).GetPixel(x, y);
}

} // namespace

TEST(VFrameTable, TellingRowsHoldTheirValues)
{
    struct rowcase {
        int32_t iRow;
        std::vector<uint8_t> vExpected;
    };
    const rowcase CASES[] = {
        {0, Row(29, {181})},    {1, Row(28, {181, 9})},  {10, Row(20, {205, 10})},
        {30, Row(8, {172, 1})}, {50, Row(1, {247, 25})}, {60, Row(0, {81})},
        {64, Row(0, {20})},     {65, Row(0, {7})},       {66, Row(0, {1})},
    };
    const auto& table = vframe::AlphaTable();
    for (const rowcase& c : CASES) {
        std::vector<uint8_t> v(table[c.iRow], table[c.iRow] + VFRAME_BAND_DEPTH);
        EXPECT_EQ(v, c.vExpected) << "row " << c.iRow;
    }
}

TEST(VFrameTable, EveryRowFallsFromOpaqueToClear)
{
    const auto& table = vframe::AlphaTable();
    for (int32_t i = 0; i < VFRAME_BAND_ROWS; i++) {
        for (int32_t j = 1; j < VFRAME_BAND_DEPTH; j++)
            EXPECT_LE(table[i][j], table[i][j - 1]) << "row " << i << " column " << j;
        // The edge moves towards the screen's edge as the row goes on.
        if (i > 0) {
            // Comparing the first column is enough to catch a row that starts more opaque than the
            // one before it.
            EXPECT_LE(table[i][0], table[i - 1][0]) << "row " << i;
        }
    }
}

TEST_F(VFrame, CornersAreMirrorsOfTheTopLeft)
{
    for (int32_t y = 0; y < VFRAME_CORNER; y++)
        for (int32_t x = 0; x < VFRAME_CORNER; x++) {
            const argb c = Px(VFRAME_TOP_LEFT, x, y);
            // ASSERT rather than EXPECT stops at the first differing pixel instead of reporting a
            // whole bitmap of them.
            ASSERT_EQ(c, Px(VFRAME_TOP_RIGHT, LAST - x, y)) << x << "," << y;
            ASSERT_EQ(c, Px(VFRAME_BOTTOM_LEFT, x, LAST - y)) << x << "," << y;
            ASSERT_EQ(c, Px(VFRAME_BOTTOM_RIGHT, LAST - x, LAST - y)) << x << "," << y;
            // Black at some alpha, symmetric about the diagonal.
            ASSERT_EQ(c & 0x00FFFFFFu, 0u);
            ASSERT_EQ(c, Px(VFRAME_TOP_LEFT, y, x)) << x << "," << y;
        }
    const auto& table = vframe::AlphaTable();
    // Row 10 holds 20 opaque entries, then 205 and 10, so column 21 gives 0x0A000000. The cast
    // precedes the shift because an alpha of 128 or more would not fit a signed int once shifted
    // by 24.
    EXPECT_EQ(Px(VFRAME_TOP_LEFT, VFRAME_BAND_START + 10, 21), argb(table[10][21]) << 24);
    EXPECT_EQ(Px(VFRAME_TOP_LEFT, 21, VFRAME_BAND_START + 10), argb(table[10][21]) << 24);
    for (uint32_t c = 0; c < VFRAME_CORNER_CNT; c++) {
        // The corner of the screen is opaque, the inner corner clear.
        const int32_t x0 = (c == VFRAME_TOP_RIGHT || c == VFRAME_BOTTOM_RIGHT) ? LAST : 0;
        const int32_t y0 = (c == VFRAME_BOTTOM_LEFT || c == VFRAME_BOTTOM_RIGHT) ? LAST : 0;
        EXPECT_EQ(Px(c, x0, y0), BLACK) << "corner " << c;
        EXPECT_EQ(Px(c, LAST - x0, LAST - y0), 0u) << "corner " << c;
    }
}

TEST_F(VFrame, DrawsTheFourCornersOverTheScreenAndBuildsThemOnce)
{
    uiscreen screen(VFRAME_SCREEN_W, VFRAME_SCREEN_H, WHITE);
    vframe frame(&screen.Root());
    EXPECT_EQ(frame.GetRect(), (rect{0, 0, VFRAME_SCREEN_W, VFRAME_SCREEN_H}));
    EXPECT_EQ(frame.GetZ(), VFRAME_Z);
    screen.Render();
    const gfxdc_sw& dc = screen.Surface().DC();
    EXPECT_TRUE(AreaIs(dc, rect{0, 0, 28, 28}, BLACK));
    EXPECT_TRUE(AreaIs(dc, rect{VFRAME_SCREEN_W - 28, VFRAME_SCREEN_H - 28, 28, 28}, BLACK));
    EXPECT_TRUE(PixelIs(dc, VFRAME_SCREEN_W - 1, 0, BLACK));
    EXPECT_TRUE(PixelIs(dc, 0, VFRAME_SCREEN_H - 1, BLACK));
    EXPECT_TRUE(PixelIs(dc, LAST, LAST, WHITE));
    EXPECT_TRUE(AreaIs(dc, rect{VFRAME_CORNER, 0, VFRAME_SCREEN_W - 2 * VFRAME_CORNER, VFRAME_SCREEN_H}, WHITE));
    // A band pixel at alpha 181 over white keeps 255 - 181 of the white.
    EXPECT_TRUE(PixelIs(dc, VFRAME_BAND_START, 29, 0xFF4A4A4Au, 1));
    // 255 - 181 = 74, which is 0x4A in each colour, with a tolerance of 1 for rounding in the
    // blend. This is the same band pixel mirrored in both directions.
    EXPECT_TRUE(PixelIs(dc, VFRAME_SCREEN_W - 1 - VFRAME_BAND_START, VFRAME_SCREEN_H - 1 - 29, 0xFF4A4A4Au, 1));

    // The pixels are copied, since comparing through the bitmap's own pointer after the redraw
    // would compare it with itself.
    std::vector<argb> vFirst(vframe::Corner(VFRAME_BOTTOM_RIGHT).GetPixels(),
                             vframe::Corner(VFRAME_BOTTOM_RIGHT).GetPixels() + VFRAME_CORNER * VFRAME_CORNER);
    frame.Invalidate();
    screen.Render(2);
    EXPECT_EQ(vframe::BuildCount(), 1u);
    std::vector<argb> vAgain(vframe::Corner(VFRAME_BOTTOM_RIGHT).GetPixels(),
                             vframe::Corner(VFRAME_BOTTOM_RIGHT).GetPixels() + VFRAME_CORNER * VFRAME_CORNER);
    EXPECT_EQ(vFirst, vAgain);
}
