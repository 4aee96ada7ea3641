/*
 * Checks a flag button that derives a glow and a shadow from its image and shows one or neither of
 * them according to its state. The fixture writes small one-colour TGA files into the custom image
 * set and loads them, so that sizes and pixels can be worked out by hand. The tests follow the
 * looks from building through placing to drawing, then the press, hold and release path with the
 * notices it sends. The last one reloads the images, after which the looks stay old until the
 * button is told about its own set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/flagbtn.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "runtime/wstr.h"
#include "testutil.h"
#include "uirig.h"

namespace {

constexpr argb GREY = 0xFF808080u;
constexpr argb WHITE = 0xFFFFFFFFu;

class FlagBtn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sets have to exist before Put can register names in them. Each stdoutcapture lives
        // only for its own scope, so it covers just the call beside it.
        images::CreateSets(1);
        {
            stdoutcapture out;
            images::EndBatch();
        }
        Put(0, FlatTga(10, 10, WHITE));
        // Colour 0 has zero alpha, so this image has a size but no visible pixel.
        Put(1, FlatTga(10, 10, 0));
        Put(2, FlatTga(4, 6, WHITE));
        Load();
    }
    // The tag gives a second file name for an index already in use: index 2 goes from f2.tga to
    // f2b.tga. A Load has to follow before the new picture counts.
    void Put(uint32_t uIdx, const std::vector<uint8_t>& vTga, const char* szTag = "")
    {
        std::string sName = "f" + std::to_string(uIdx) + szTag + ".tga";
        m_env.Write(std::string(IMG_DIR_CUSTOM) + "/" + sName, vTga);
        images::AddNamed(IMGCAT_CUSTOM, uIdx, wstr(sName.c_str()).Str());
    }
    void Load()
    {
        stdoutcapture out;
        images::Reload(IMGCAT_CUSTOM);
    }
    imgtestenv m_env;
    fakeclock m_clock;
};

// Record is a free function with no object to write to, so the codes land in a global. It carries
// over between buttons and has to be cleared before each use.
std::vector<uint32_t> g_vCalls;
void Record(flagbtn*, uint32_t uCode, uint32_t)
{
    g_vCalls.push_back(uCode);
}

} // namespace

TEST_F(FlagBtn, GlowAndShadowOfASquare)
{
    flagbtn btn(nullptr, 0, 500, nullptr);
    EXPECT_EQ(btn.GetState(), uint32_t(FLAGBTN_HIDDEN));
    btn.SetImage(IMGCAT_CUSTOM, 0);
    const gfxdc& glow = btn.GetGlow();
    // The glow reaches 3 pixels past the image on each side: 3 + 10 + 3 = 16.
    ASSERT_EQ(glow.GetWidth(), 16);
    ASSERT_EQ(glow.GetHeight(), 16);
    // The square dilated by 3 with its four corner pixels left out.
    EXPECT_TRUE(AreaIs(glow, {1, 0, 14, 16}, 0xFF004000u));
    // Together with the 14 x 16 area above, this covers every pixel but the four corners.
    EXPECT_TRUE(AreaIs(glow, {0, 1, 16, 14}, 0xFF004000u));
    for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) {
        EXPECT_TRUE(PixelIs(glow, x, y, 0u)) << x << "," << y;
    }
    const gfxdc& shadow = btn.GetShadow();
    ASSERT_EQ(shadow.GetWidth(), 10);
    EXPECT_TRUE(AreaIs(shadow, {0, 0, 10, 10}, 0x3E000000u));
}

TEST_F(FlagBtn, TransparentImageGivesEmptyLooks)
{
    flagbtn btn(nullptr, 0, 500, nullptr);
    btn.SetImage(IMGCAT_CUSTOM, 1);
    // The looks follow the image's alpha, not its rectangle: the bitmaps keep their usual sizes
    // but stay empty.
    EXPECT_TRUE(AreaIs(btn.GetGlow(), {0, 0, 16, 16}, 0u));
    EXPECT_TRUE(AreaIs(btn.GetShadow(), {0, 0, 10, 10}, 0u));
}

TEST_F(FlagBtn, PlacingAroundTheCentre)
{
    flagbtn btn(nullptr, 0, 500, nullptr);
    btn.SetCentre(100, 80); // no image yet: only stored
    EXPECT_EQ(btn.GetRect(), (rect{0, 0, 0, 0}));
    btn.SetImage(IMGCAT_CUSTOM, 2);
    // The 4 x 6 image is centred by taking off half its size, and a margin of 10 runs round it.
    // That gives 88, 67 and a size of 24 x 26.
    EXPECT_EQ(btn.GetRect(), (rect{100 - 2 - 10, 80 - 3 - 10, 24, 26}));
    // Inside the button the image starts at 10, 10. The glow begins 3 before it, at 7, 7, and the
    // shadow is shifted 2 left and 2 down, to 8, 12.
    EXPECT_EQ(btn.GetSprite(0).GetRect(), (rect{7, 7, 10, 12}));
    EXPECT_EQ(btn.GetSprite(1).GetRect(), (rect{8, 12, 4, 6}));
    EXPECT_EQ(btn.GetSprite(0).GetZ(), -1);
    EXPECT_EQ(btn.GetSprite(1).GetZ(), -2);
}

TEST_F(FlagBtn, EachStateDrawsItsLook)
{
    struct statecase {
        uint32_t uState;
        bool bGlow;
        bool bShadow;
        argb cImage; // at the image's centre
    } aCases[] = {
        {FLAGBTN_NORMAL, false, true, WHITE},
        {FLAGBTN_FLAGGED, true, false, WHITE},
        {FLAGBTN_DIMMED, false, false, 0xFFC0C0C0u}, // half of white over grey
        {FLAGBTN_HIDDEN, false, false, GREY},
    };
    for (const statecase& c : aCases) {
        uiscreen screen(200, 200, GREY);
        flagbtn btn(&screen.Root(), 0, 500, nullptr);
        btn.SetImage(IMGCAT_CUSTOM, 0);
        btn.SetCentre(100, 100); // image at 95..104
        // A new button is already hidden, so the hidden row goes through NORMAL first; otherwise
        // it would pass without any change of state.
        btn.SetState(c.uState == FLAGBTN_HIDDEN ? FLAGBTN_NORMAL : c.uState);
        btn.SetState(c.uState);
        EXPECT_EQ(btn.GetSprite(0).IsVisible(), c.bGlow) << c.uState;
        EXPECT_EQ(btn.GetSprite(1).IsVisible(), c.bShadow) << c.uState;
        screen.Render(1);
        const gfxdc_sw& dc = screen.Surface().DC();
        EXPECT_TRUE(PixelIs(dc, 100, 100, c.cImage, 1)) << c.uState;
        // Left of the image: glow 3 wide, shadow 2 wide (and 2 lower).
        EXPECT_TRUE(PixelIs(dc, 92, 100, c.bGlow ? 0xFF004000u : GREY, 1)) << c.uState;
        EXPECT_TRUE(PixelIs(dc, 93, 100, c.bGlow ? 0xFF004000u : c.bShadow ? 0xFF616161u : GREY, 1)) << c.uState;
        EXPECT_TRUE(PixelIs(dc, 100, 106, c.bGlow ? 0xFF004000u : c.bShadow ? 0xFF616161u : GREY, 1)) << c.uState;
        EXPECT_TRUE(PixelIs(dc, 100, 107, c.bGlow ? 0xFF004000u : GREY, 1)) << c.uState;
    }
}

TEST_F(FlagBtn, HoldNoticesAndTheStateChangeThatEndsAHold)
{
    uiscreen screen(200, 200, GREY);
    noticestack parent(&screen.Root(), {0, 0, 200, 200});
    flagbtn btn(&parent, FLAGBTN_HOLD_NOTICES, 501, nullptr);
    btn.SetImage(IMGCAT_CUSTOM, 0);
    btn.SetCentre(100, 100);
    btn.SetState(FLAGBTN_NORMAL);
    uifinger finger(screen, m_clock);

    finger.Tap(100, 100);
    EXPECT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_CLICK}));
    EXPECT_EQ(parent.m_book.vNotices[0].uA, 501u);
    parent.m_book.Clear();

    finger.Hold(100, 100, 400);
    EXPECT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_HOLD, CTLN_CLICK, CTLN_HOLD_END}));
    parent.m_book.Clear();

    finger.Down(100, 100);
    finger.Wait(400);
    EXPECT_TRUE(btn.IsHeld());
    // The state change ends the hold while the finger is still down. The later Up must not add a
    // second CTLN_HOLD_END.
    btn.SetState(FLAGBTN_DIMMED);
    finger.Up();
    EXPECT_FALSE(btn.IsHeld());
    EXPECT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_HOLD, CTLN_CLICK, CTLN_HOLD_END}));

    // Hidden: no touch taken.
    btn.SetState(FLAGBTN_HIDDEN);
    EXPECT_EQ(SendGesture(&btn, GESTURE_PRESS, 100.0f, 100.0f), 0u);
}

TEST_F(FlagBtn, HoldModesAndTheCallback)
{
    // uPressFlags is what the button writes into the press event to ask for further gestures. In
    // the tap-and-hold mode a hold counts as a plain click, without the hold notices around it.
    struct modecase {
        uint32_t uMode;
        uint32_t uPressFlags;
        std::vector<uint32_t> vHold;
    } aCases[] = {
        {FLAGBTN_TAP_AND_HOLD, GESTURE_WANT_TAP | GESTURE_WANT_HOLD, {CTLN_CLICK}},
        {FLAGBTN_HOLD_ONLY, GESTURE_WANT_HOLD, {CTLN_HOLD, CTLN_CLICK, CTLN_HOLD_END}},
        {FLAGBTN_HOLD_NOTICES, GESTURE_WANT_TAP | GESTURE_WANT_HOLD, {CTLN_HOLD, CTLN_CLICK, CTLN_HOLD_END}},
        {7, 0, {CTLN_HOLD, CTLN_CLICK, CTLN_HOLD_END}}, // any mode but 0 holds
    };
    for (const modecase& c : aCases) {
        g_vCalls.clear();
        flagbtn btn(nullptr, c.uMode, 1, &Record);
        btn.SetImage(IMGCAT_CUSTOM, 0);
        btn.SetState(FLAGBTN_FLAGGED);
        gestureevent ev = MakeGesture(GESTURE_PRESS, 5.0f, 5.0f, 0, &btn);
        EXPECT_EQ(btn.HandleGesture(&ev), 1u);
        EXPECT_EQ(ev.uFlags, c.uPressFlags) << c.uMode;
        ev.uType = GESTURE_HOLD;
        EXPECT_EQ(btn.HandleGesture(&ev), 1u);
        ev.uType = GESTURE_RELEASE;
        // The same event runs through the whole sequence and keeps the flags of the press. Mode 7
        // asked for nothing, so the hold flag is set here by hand for the release to end the hold.
        ev.uFlags |= GESTURE_WANT_HOLD;
        EXPECT_EQ(btn.HandleGesture(&ev), 1u);
        EXPECT_EQ(g_vCalls, c.vHold) << c.uMode;
    }
    g_vCalls.clear();
    flagbtn btn(nullptr, 0, 1, &Record);
    btn.SetImage(IMGCAT_CUSTOM, 0);
    btn.SetState(FLAGBTN_NORMAL);
    // The tap reports a click but returns 0, unlike the press, hold and release above.
    EXPECT_EQ(SendGesture(&btn, GESTURE_TAP, 5.0f, 5.0f), 0u);
    EXPECT_EQ(g_vCalls, std::vector<uint32_t>{CTLN_CLICK});
}

TEST_F(FlagBtn, ImagesReloadedOfItsSetRebuildsTheLooks)
{
    flagbtn btn(nullptr, 0, 500, nullptr);
    btn.SetImage(IMGCAT_CUSTOM, 2);
    EXPECT_EQ(btn.GetGlow().GetWidth(), 10);
    Put(2, FlatTga(8, 8, WHITE), "b");
    Load();
    // A reload of another set is answered with 1 but rebuilds nothing: the glow keeps 4 + 6 = 10
    // until the custom set is named, then becomes 8 + 6 = 14. A notice the button doesn't handle
    // returns 0.
    EXPECT_EQ(control::Broadcast(&btn, BCAST_TARGET, nullptr, CTLN_IMAGES_RELOADED, IMGCAT_FLAGS, 0), 1u);
    EXPECT_EQ(btn.GetGlow().GetWidth(), 10);
    EXPECT_EQ(control::Broadcast(&btn, BCAST_TARGET, nullptr, CTLN_IMAGES_RELOADED, IMGCAT_CUSTOM, 0), 1u);
    EXPECT_EQ(btn.GetGlow().GetWidth(), 14);
    EXPECT_EQ(control::Broadcast(&btn, BCAST_TARGET, nullptr, CTLN_LANGUAGE, 0, 0), 0u);
}
