/*
 * Checks how a token builds one picture from up to four image layers, follows image reloads and
 * draws itself. Each test writes flat TGA files into the test environment, registers them under an
 * index and reloads their category before a token refers to them. Layer 0 gives the shape and
 * size, layer 1 an overlay, layer 2 a texture and layer 3 the mask that lets the texture show. The
 * results are read back as pixels, either from the token's composite or from a rendered screen.
 */
#include <string>

#include "controls/token.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "testutil.h"
#include "uirig.h"

namespace {

constexpr argb COLOUR_A = 0xFF2040C0u;
constexpr argb COLOUR_B = 0xFFC04020u;
constexpr argb GREEN = 0xFF00FF00u;
constexpr argb BACKGROUND = 0xFF000080u;

// Images of the custom category by index, loaded as the image library does.
class TokenTest : public ::testing::Test
{
protected:
    // The image sets must exist before a test registers names in them. The capture keeps what
    // EndBatch() prints out of the test output.
    void SetUp() override
    {
        images::CreateSets(1);
        stdoutcapture out;
        images::EndBatch();
    }
    // The file is written and its name registered before the reload, which is what reads it.
    // Loading again at an index already in use replaces the picture there, but a token keeps its
    // old one until it gets the reload notice.
    void Load(uint32_t uCat, const char* szDir, uint32_t uIdx, const std::string& sName, uint16_t uW, uint16_t uH,
              uint32_t uColour)
    {
        m_env.Write(std::string(szDir) + "/" + sName, FlatTga(uW, uH, uColour));
        images::AddNamed(uCat, uIdx, wstr(sName.c_str()).Str());
        stdoutcapture out;
        images::Reload(uCat);
    }
    // The default is opaque red, which differs from both tint colours, so a layer left untinted
    // would fail the colour checks.
    void Custom(uint32_t uIdx, const std::string& sName, uint16_t uW, uint16_t uH, uint32_t uColour = 0xFFFF0000u)
    {
        Load(IMGCAT_CUSTOM, IMG_DIR_CUSTOM, uIdx, sName, uW, uH, uColour);
    }
    imgtestenv m_env;
};

} // namespace

TEST_F(TokenTest, LayerZeroAloneShowsTintedWithColourA)
{
    Custom(0, "shape.tga", 6, 4);
    token tok(nullptr);
    tok.SetColourA(COLOUR_A);
    EXPECT_EQ(tok.GetComposite(), nullptr);
    tok.SetLayer0(IMGCAT_CUSTOM, 0);
    EXPECT_EQ(tok.GetRect(), (rect{0, 0, 6, 4}));
    EXPECT_EQ(tok.GetImageRect(), (rect{0, 0, 6, 4}));
    ASSERT_NE(tok.GetComposite(), nullptr);
    EXPECT_TRUE(AreaIs(*tok.GetComposite(), {0, 0, 6, 4}, COLOUR_A));
    // Colour B has nothing to tint until layer 1 is set.
    tok.SetColourB(COLOUR_B);
    EXPECT_TRUE(AreaIs(*tok.GetComposite(), {0, 0, 6, 4}, COLOUR_A));
}

TEST_F(TokenTest, OverlayAndTextureInItsMask)
{
    Custom(0, "shape.tga", 6, 4);
    Custom(1, "overlay.tga", 2, 2);
    Custom(2, "texture.tga", 1, 1, GREEN);
    Custom(3, "mask.tga", 3, 3);
    Custom(4, "clear.tga", 3, 3, 0x00000000u);
    token tok(nullptr);
    tok.SetColourA(COLOUR_A);
    tok.SetColourB(COLOUR_B);
    tok.SetLayer0(IMGCAT_CUSTOM, 0);
    tok.SetLayer1(IMGCAT_CUSTOM, 1);
    tok.SetLayer2(IMGCAT_CUSTOM, 2);
    // The 3 x 3 mask placed at (4, 2) would reach x 6 and y 4, but the shape is 6 x 4, so only the
    // 2 x 2 area at (4, 2) remains.
    tok.SetLayer3(IMGCAT_CUSTOM, 3, 4, 2);
    const gfxdc& dc = *tok.GetComposite();
    EXPECT_TRUE(AreaIs(dc, {0, 0, 2, 2}, COLOUR_B));
    // The stretched texture inside the mask, cut at the shape's edge.
    EXPECT_TRUE(AreaIs(dc, {4, 2, 2, 2}, GREEN));
    // These two areas, the overlay and the visible texture together cover all 24 pixels of the
    // shape.
    EXPECT_TRUE(AreaIs(dc, {2, 0, 4, 2}, COLOUR_A));
    EXPECT_TRUE(AreaIs(dc, {0, 2, 4, 2}, COLOUR_A));
    EXPECT_EQ(tok.GetRect(), (rect{0, 0, 6, 4}));

    // A clear mask shows none of the texture.
    tok.SetLayer3(IMGCAT_CUSTOM, 4, 0, 0);
    EXPECT_EQ(CountPixels(*tok.GetComposite(), {0, 0, 6, 4}, GREEN), 0);

    // A new colour A tints shape and mask again; B the overlay.
    tok.SetLayer3(IMGCAT_CUSTOM, 3, 4, 2);
    tok.SetColourA(0xFF101010u);
    tok.SetColourB(0xFF202020u);
    EXPECT_TRUE(AreaIs(*tok.GetComposite(), {2, 0, 4, 2}, 0xFF101010u));
    EXPECT_TRUE(AreaIs(*tok.GetComposite(), {0, 0, 2, 2}, 0xFF202020u));
    EXPECT_TRUE(AreaIs(*tok.GetComposite(), {4, 2, 2, 2}, GREEN));
}

TEST_F(TokenTest, ReloadFetchesOnlyMatchingLayers)
{
    Custom(0, "shape.tga", 6, 4);
    Load(IMGCAT_FLAGS, IMG_DIR_FLAGS, 0, "overlay.tga", 2, 2, 0xFFFF0000u);
    token tok(nullptr);
    tok.SetLayer0(IMGCAT_CUSTOM, 0);
    tok.SetLayer1(IMGCAT_FLAGS, 0);
    ASSERT_EQ(tok.GetLayer(1)->GetWidth(), 2);

    // New pictures in both categories; only the announced one is fetched.
    Custom(0, "bigger.tga", 8, 5);
    Load(IMGCAT_FLAGS, IMG_DIR_FLAGS, 0, "overlay3.tga", 3, 3, 0xFFFF0000u);
    // The notice counts as handled even though no layer uses this category, yet nothing is
    // fetched.
    EXPECT_EQ(control::Broadcast(&tok, BCAST_TARGET, nullptr, CTLN_IMAGES_RELOADED, IMGCAT_BRAND_GFX, 0), 1u);
    EXPECT_EQ(tok.GetImageRect(), (rect{0, 0, 6, 4}));
    EXPECT_EQ(tok.GetLayer(1)->GetWidth(), 2);
    control::Broadcast(&tok, BCAST_TARGET, nullptr, CTLN_IMAGES_RELOADED, IMGCAT_CUSTOM, 0);
    EXPECT_EQ(tok.GetImageRect(), (rect{0, 0, 8, 5}));
    EXPECT_EQ(tok.GetRect(), (rect{0, 0, 8, 5}));
    EXPECT_EQ(tok.GetComposite()->GetWidth(), 8);
    EXPECT_EQ(tok.GetLayer(1)->GetWidth(), 2);
    control::Broadcast(&tok, BCAST_TARGET, nullptr, CTLN_IMAGES_RELOADED, IMGCAT_FLAGS, 0);
    EXPECT_EQ(tok.GetLayer(1)->GetWidth(), 3);
    EXPECT_EQ(control::Broadcast(&tok, BCAST_TARGET, nullptr, CTLN_SOLDOUT, 0, 0), 0u);
}

TEST_F(TokenTest, DrawsTheCompositeCentredAndTheTextOverIt)
{
    Custom(0, "shape.tga", 6, 4);
    uiscreen screen(40, 40, BACKGROUND);
    token tok(&screen.Root());
    tok.SetLayer0(IMGCAT_CUSTOM, 0);
    tok.SetColourA(COLOUR_A);
    // The 6 x 4 shape is centred in the 20 x 20 rectangle: 10 + (20 - 6) / 2 = 17 and 10 + (20 -
    // 4) / 2 = 18.
    tok.SetRect({10, 10, 20, 20});
    screen.Render();
    const gfxdc& dc = screen.Surface().DC();
    EXPECT_EQ(DrawnBounds(dc, BACKGROUND), (rect{17, 18, 6, 4}));
    EXPECT_TRUE(AreaIs(dc, {17, 18, 6, 4}, COLOUR_A));

    tok.SetRect({0, 0, 40, 40});
    tok.SetTextRotation(0);
    tok.SetTextColour(0xFFFFFFFFu);
    tok.SetText(wstr(L"8"));
    screen.Render();
    // The bounds now cover shape and text together. Both should be centred on x 20, with 2 pixels
    // of slack for the glyph's own width.
    const rect rInk = DrawnBounds(dc, BACKGROUND);
    EXPECT_GT(CountPixels(dc, {0, 0, 40, 40}, 0xFFFFFFFFu), 0);
    EXPECT_NEAR(rInk.x + rInk.w / 2, 20, 2);
}
