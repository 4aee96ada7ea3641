/*
 * Pins down the button control: default size, colours by state and tint, the recoloured icon, and
 * the notices it sends in click and hold mode. Some tests render it and read pixels back, some
 * call its gesture handler with events made by hand, and one drives a finger through the screen's
 * hit testing. The parent is usually a recording stack whose book is cleared between steps, so a
 * check sees the notices of its own step. The image test uses its own environment instead of the
 * shared fixture.
 */
#include "cmnctl/direction.h"
#include "cmnctl/menubtn.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "testutil.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

// An opaque colour that none of the tested buttons has, so a pixel outside a button can be told
// from one inside.
constexpr argb BACKGROUND = 0xFF000080u;

class MenuBtn : public uitest
{};

// The ink of the button's text: pixels that are neither the background
// colour nor the screen's.
rect TextInk(const gfxdc& dc, const rect& rButton)
{
    // Compares with the light grey of an untinted button that is not selected. The area must stay
    // inside the button, or the screen's own pixels would count as ink.
    return DrawnBounds(dc, 0xFFD4D4D4u, rButton);
}

} // namespace

TEST_F(MenuBtn, NewButtonIsThreeCellsOfLightGreyWithCentredBlackText)
{
    uiscreen screen(300, 200, BACKGROUND);
    menubtn btn(nullptr, 0, &screen.Root(), 7);
    EXPECT_EQ(btn.GetRect(), (rect{0, 0, 150, 50}));
    btn.SetText(wstr(L"Ok"));
    screen.Render();
    const gfxdc& dc = screen.Surface().DC();
    EXPECT_TRUE(PixelIs(dc, 0, 0, 0xFFD4D4D4u));
    // Right and bottom edges are exclusive: x = 149 is the last column of the 150 and x = 150 is
    // already screen.
    EXPECT_TRUE(PixelIs(dc, 149, 49, 0xFFD4D4D4u));
    EXPECT_TRUE(PixelIs(dc, 150, 0, BACKGROUND));
    const rect rInk = TextInk(dc, {0, 0, 150, 50});
    ASSERT_GT(rInk.w, 0);
    EXPECT_EQ(CountPixels(dc, rInk, 0xFF000000u) > 0, true);
    EXPECT_NEAR(rInk.x + rInk.w / 2, 75, 2);
    EXPECT_NEAR(rInk.y + rInk.h / 2, 25, 3);

    // The turned direction swaps width and height.
    menubtn turned(nullptr, DIR_SERVICE, nullptr, 8);
    EXPECT_EQ(turned.GetRect(), (rect{0, 0, 50, 150}));
}

TEST_F(MenuBtn, StateAndTintColours)
{
    struct colourcase {
        uint8_t byTint;
        uint32_t uState;
        argb cText;
        argb cBack;
    };
    // Tint scales all four channels of the back colour, as premultiplied colours need: 0xD4 is
    // 212, and 212 * 128 / 255 gives 106, or 0x6A, with alpha 0x80. The text colour ignores the
    // tint, and tint 0 leaves nothing of the back colour.
    const colourcase aCases[] = {
        {255, MENUBTN_NORMAL, 0xFF000000u, 0xFFD4D4D4u},   {255, MENUBTN_SELECTED, 0xFF000000u, 0xFFFFFFC0u},
        {255, MENUBTN_DISABLED, 0xFF808080u, 0xFFD4D4D4u}, {128, MENUBTN_NORMAL, 0xFF000000u, 0x806A6A6Au},
        {128, MENUBTN_SELECTED, 0xFF000000u, 0x80808060u}, {128, MENUBTN_DISABLED, 0xFF808080u, 0x806A6A6Au},
        {0, MENUBTN_SELECTED, 0xFF000000u, 0x00000000u},
    };
    for (const colourcase& c : aCases) {
        menubtn btn(nullptr, 0, nullptr, 1);
        btn.SetTint(c.byTint);
        btn.SetState(c.uState);
        EXPECT_EQ(btn.GetTextColour(), c.cText) << "tint " << int(c.byTint) << " state " << c.uState;
        EXPECT_EQ(btn.GetBackColour(), c.cBack) << "tint " << int(c.byTint) << " state " << c.uState;
        // Hidden keeps the colours of the state before.
        btn.SetState(MENUBTN_HIDDEN);
        EXPECT_FALSE(btn.IsVisible());
        EXPECT_EQ(btn.GetBackColour(), c.cBack);
        btn.SetState(c.uState);
        EXPECT_TRUE(btn.IsVisible());
    }
    menubtn btn(nullptr, 0, nullptr, 1);
    btn.SetState(MENUBTN_SELECTED);
    btn.SetState(MENUBTN_NORMAL);
    EXPECT_EQ(btn.GetBackColour(), 0xFFD4D4D4u);
}

TEST_F(MenuBtn, IconIsTheTextColourAtTheIconsAlpha)
{
    uiscreen screen(300, 200, BACKGROUND);
    menubtn btn(nullptr, 0, &screen.Root(), 1);
    btn.SetText(wstr(L"Text"));
    // A half-transparent red square with an opaque blue dot.
    std::unique_ptr<gfxdc> pIcon = NewImage(20, 10, 0x80800000u);
    pIcon->SetPixel(3, 4, 0xFF0000FFu);
    btn.SetIconSurface(pIcon.get());
    ASSERT_NE(btn.GetIcon(), nullptr);
    // Just the alpha of the source survives: half-transparent red turns into half-transparent
    // black, and opaque blue into opaque black.
    EXPECT_TRUE(PixelIs(*btn.GetIcon(), 0, 0, 0x80000000u));
    EXPECT_TRUE(PixelIs(*btn.GetIcon(), 3, 4, 0xFF000000u));

    // Disabled grey at half alpha, premultiplied.
    btn.SetState(MENUBTN_DISABLED);
    // Grey 0x80 at alpha 0x80 is 128 * 128 / 255, about 64 or 0x40; the tolerance of 1 allows for
    // rounding. The state change alone recolours the icon, without setting it again.
    EXPECT_TRUE(PixelIs(*btn.GetIcon(), 0, 0, 0x80404040u, 1));
    EXPECT_TRUE(PixelIs(*btn.GetIcon(), 3, 4, 0xFF808080u));
    btn.SetState(MENUBTN_NORMAL);

    // Centred in the button, drawn over its background instead of the text.
    screen.Render();
    const gfxdc& dc = screen.Surface().DC();
    // (150 - 20) / 2 = 65 and (50 - 10) / 2 = 20. Bounds of exactly the icon's size also show that
    // no text was drawn around it.
    EXPECT_EQ(TextInk(dc, {0, 0, 150, 50}), (rect{65, 20, 20, 10}));
    // Black at alpha 0x80 over 0xD4 leaves 212 * 127 / 255, about 106 or 0x6A.
    EXPECT_TRUE(PixelIs(dc, 65, 20, 0xFF6A6A6Au, 1));
    // The dot at (3, 4) of the icon lands at 65 + 3 and 20 + 4.
    EXPECT_TRUE(PixelIs(dc, 68, 24, 0xFF000000u));

    // Removing the icon shows the text again.
    const uint32_t auNone[2] = {0, 0};
    btn.SetIcon(auNone);
    EXPECT_EQ(btn.GetIcon(), nullptr);
    screen.Render();
    const rect rInk = TextInk(screen.Surface().DC(), {0, 0, 150, 50});
    // The icon was 20 wide, so wider ink must come from the text.
    EXPECT_GT(rInk.w, 20);
}

TEST_F(MenuBtn, ClickAndHoldNoticesFromCraftedEvents)
{
    noticestack parent(nullptr, {0, 0, 400, 400});
    menubtn btn(nullptr, 0, &parent, 9);
    btn.SetPos(100, 100);

    // Made by hand instead of with SendGesture, because the button's answer in uFlags is read
    // afterwards: it asks for a tap in click mode and for a hold in hold mode.
    gestureevent ev = MakeGesture(GESTURE_PRESS, 120, 120, 0, &btn);
    EXPECT_EQ(btn.HandleGesture(&ev), 1u);
    EXPECT_EQ(ev.uFlags, GESTURE_WANT_TAP);
    EXPECT_EQ(SendGesture(&btn, GESTURE_TAP, 120, 120), 1u);
    ASSERT_EQ(parent.m_book.Codes(), std::vector<uint32_t>{CTLN_CLICK});
    EXPECT_EQ(parent.m_book.vNotices[0].pSender, &btn);
    // uA carries the button's id.
    EXPECT_EQ(parent.m_book.vNotices[0].uA, 9u);
    EXPECT_EQ(parent.m_book.vNotices[0].uB, 0u);

    // Disabled still clicks in click mode.
    btn.SetState(MENUBTN_DISABLED);
    EXPECT_EQ(SendGesture(&btn, GESTURE_PRESS, 120, 120), 1u);
    EXPECT_EQ(SendGesture(&btn, GESTURE_TAP, 120, 120), 1u);
    EXPECT_EQ(parent.m_book.Count(CTLN_CLICK), 2);

    // In hold mode it takes no press at all.
    btn.SetFlag(true);
    EXPECT_EQ(SendGesture(&btn, GESTURE_PRESS, 120, 120), 0u);
    btn.SetState(MENUBTN_NORMAL);
    ev = MakeGesture(GESTURE_PRESS, 120, 120, 0, &btn);
    EXPECT_EQ(btn.HandleGesture(&ev), 1u);
    EXPECT_EQ(ev.uFlags, GESTURE_WANT_HOLD);
    parent.m_book.Clear();
    EXPECT_EQ(SendGesture(&btn, GESTURE_HOLD, 120, 120), 1u);
    // The button covers x 100 to 249 and y 100 to 149 in the parent, so this is the last point
    // still on it.
    EXPECT_EQ(SendGesture(&btn, GESTURE_DRAG, 249, 149), 1u);
    // Off the button (parent coordinates): the drag is refused.
    EXPECT_EQ(SendGesture(&btn, GESTURE_DRAG, 250, 120), 0u);
    // The release counts even far off the button, and the refused drag and the release together
    // give a single CTLN_HOLD_END.
    EXPECT_EQ(SendGesture(&btn, GESTURE_RELEASE, 0, 0), 1u);
    EXPECT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_HOLD, CTLN_HOLD_END}));

    // Hidden refuses everything.
    btn.SetState(MENUBTN_HIDDEN);
    // Back to click mode, where even a disabled button takes a press, so the refusal below must
    // come from being hidden.
    btn.SetFlag(false);
    EXPECT_EQ(SendGesture(&btn, GESTURE_PRESS, 120, 120), 0u);
    EXPECT_EQ(SendGesture(&btn, GESTURE_TAP, 120, 120), 0u);
}

TEST_F(MenuBtn, ScriptedTouches)
{
    uiscreen screen(400, 300, BACKGROUND);
    noticestack parent(&screen.Root(), {0, 0, 400, 300});
    // Both buttons cover the same place; the ids 1 and 2 tell which one took the tap.
    menubtn below(nullptr, 0, &parent, 1);
    menubtn above(nullptr, 0, &parent, 2);
    below.SetPos(50, 50);
    above.SetPos(50, 50);
    above.SetZ(1);
    screen.Render();
    uifinger finger(screen, m_clock);

    finger.Tap(100, 70);
    ASSERT_EQ(parent.m_book.Codes(), std::vector<uint32_t>{CTLN_CLICK});
    EXPECT_EQ(parent.m_book.vNotices[0].uA, 2u);

    // A hidden button is out of hit testing: the one below takes the tap.
    above.SetState(MENUBTN_HIDDEN);
    screen.Render();
    parent.m_book.Clear();
    finger.Tap(100, 70);
    ASSERT_EQ(parent.m_book.Codes(), std::vector<uint32_t>{CTLN_CLICK});
    EXPECT_EQ(parent.m_book.vNotices[0].uA, 1u);

    // Held, then slid off: the hold, then its end with the release.
    below.SetFlag(true);
    parent.m_book.Clear();
    finger.Down(100, 70);
    finger.Wait(1500);
    EXPECT_EQ(parent.m_book.Codes(), std::vector<uint32_t>{CTLN_HOLD});
    // The button spans x 50 to 199: 120 is still on it and changes nothing, while 300 is off it
    // and ends the hold.
    finger.MoveTo(120, 72);
    EXPECT_EQ(parent.m_book.Codes(), std::vector<uint32_t>{CTLN_HOLD});
    finger.MoveTo(300, 72);
    EXPECT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_HOLD, CTLN_HOLD_END}));
    finger.Up();
    // The hold already ended when the finger slid off, so lifting it must not report the end
    // again.
    EXPECT_EQ(parent.m_book.Count(CTLN_HOLD_END), 1);
}

TEST_F(MenuBtn, TextChangesReachTheParentWithTheId)
{
    noticestack parent(nullptr);
    menubtn btn(nullptr, 0, &parent, 4);
    btn.SetText(wstr(L"New"));
    // One SetText is expected to give two notices, so a handler must bear being called twice for
    // one change.
    ASSERT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_TEXT_CHANGED, CTLN_TEXT_CHANGED}));
    EXPECT_EQ(parent.m_book.vNotices[0].uA, 4u);
    EXPECT_TRUE(btn.IsDirty());
}

TEST(MenuBtnImages, ReloadOfTheIconsCategoryShowsTheNewImage)
{
    imgtestenv env;
    images::CreateSets(1);
    {
        stdoutcapture out;
        images::EndBatch();
    }
    // Puts an image into slot 0 of the custom category, replacing the one before. The file is
    // written and named before the reload that reads it.
    const auto Load = [&](const char* szName, uint16_t uW, uint16_t uH) {
        env.Write(std::string(IMG_DIR_CUSTOM) + "/" + szName, FlatTga(uW, uH, 0xFFFF0000u));
        images::AddNamed(IMGCAT_CUSTOM, 0, wstr(szName).Str());
        stdoutcapture out;
        images::Reload(IMGCAT_CUSTOM);
    };
    Load("first.tga", 4, 3);
    menubtn btn(nullptr, 0, nullptr, 1);
    const uint32_t auImage[2] = {IMGCAT_CUSTOM, 0};
    btn.SetIcon(auImage);
    ASSERT_NE(btn.GetIcon(), nullptr);
    EXPECT_EQ(btn.GetIcon()->GetWidth(), 4);
    EXPECT_TRUE(PixelIs(*btn.GetIcon(), 1, 1, 0xFF000000u));

    Load("second.tga", 6, 5);
    // Another category's reload leaves the icon alone.
    EXPECT_EQ(control::Broadcast(&btn, BCAST_TARGET, nullptr, CTLN_IMAGES_RELOADED, IMGCAT_FLAGS, 0), 1u);
    // Slot 0 already holds the 6 by 5 image, but the button keeps the old one until a notice names
    // its category.
    EXPECT_EQ(btn.GetIcon()->GetWidth(), 4);
    // The categories come as a mask, so one matching bit among several is enough.
    control::Broadcast(&btn, BCAST_TARGET, nullptr, CTLN_IMAGES_RELOADED, IMGCAT_CUSTOM | IMGCAT_FLAGS, 0);
    EXPECT_EQ(btn.GetIcon()->GetWidth(), 6);
    EXPECT_EQ(btn.GetIcon()->GetHeight(), 5);
    // This pixel lies outside the old 4 by 3 image, and the red source shows as the black text
    // colour.
    EXPECT_TRUE(PixelIs(*btn.GetIcon(), 5, 4, 0xFF000000u));
}
