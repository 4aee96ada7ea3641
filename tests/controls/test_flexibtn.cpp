/*
 * Checks a button made of several image parts: a main picture, a cursor, two decorations and, if
 * the layout asks for it, a separate touch area. The button gives these parts to the stack that
 * holds it, and the state picks from the layout which variant each shows and where, how opaque and
 * whether at all. Touch notices travel the other way: a part reports to the button, which passes
 * them to its parent under its own id, and only in pressable states. The tests load one-colour
 * images, set layout, geometry and state, and then read the parts, the parent's notice book or the
 * drawn pixels.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/flexibtn.h"
#include "controls/scalebtn.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "uirig.h"
#include "winman/gestureman.h"
#include "winman/simplecontrols.h"

namespace {

constexpr argb WHITE = 0xFFFFFFFFu;

class FlexiBtn : public uitest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the image environment exists
        // only inside its lifetime. Holding it by pointer is what allows this; a plain member
        // would be built before SetUp runs.
        uitest::SetUp();
        m_pEnv = std::make_unique<imgtestenv>();
        images::CreateSets(1);
        stdoutcapture out;
        images::EndBatch();
    }
    void TearDown() override
    {
        m_pEnv.reset();
        uitest::TearDown();
    }
    // Custom image uIdx: one colour, w x h.
    void Load(uint32_t uIdx, const std::string& sName, uint16_t uW, uint16_t uH, argb c = WHITE)
    {
        m_pEnv->Write(std::string(IMG_DIR_CUSTOM) + "/" + sName, FlatTga(uW, uH, c));
        images::AddNamed(IMGCAT_CUSTOM, uIdx, wstr(sName.c_str()).Str());
        stdoutcapture out;
        images::Reload(IMGCAT_CUSTOM);
    }

    std::unique_ptr<imgtestenv> m_pEnv;
};

// The states in which a press must not reach the parent; ready, active and inactive are the
// pressable ones.
const uint32_t NOT_PRESSABLE[] = {FLEXI_NOTREADY, FLEXI_SOLDOUT, FLEXI_SOLDOUTNOTREADY, FLEXI_SOLDOUTINACTIVE,
                                  FLEXI_HIDDEN};

} // namespace

TEST(FlexiLayout, DefaultTable)
{
    flexilayout l;
    flexibtn::DefaultLayout(&l);
    EXPECT_EQ(l.auTouch[0], 0u);
    EXPECT_EQ(l.auCursor[0], 0u);
    EXPECT_EQ(l.auDecSet[0] | l.auDecSet[1], 0u);
    struct rowcase {
        uint32_t uVariant;
        uint8_t abyAlpha[FLEXILOC_COUNT];
    };
    // One row for each state number, with the alphas in part order. Half alpha occurs only for
    // parts 0, 3 and 4; parts 1 and 2 stay opaque in every row.
    const rowcase ROWS[FLEXI_STATE_COUNT] = {
        {0, {255, 255, 255, 255, 255}}, {0, {128, 255, 255, 128, 128}}, {1, {255, 255, 255, 255, 255}},
        {0, {255, 255, 255, 255, 255}}, {2, {255, 255, 255, 255, 255}}, {2, {128, 255, 255, 128, 128}},
        {2, {255, 255, 255, 128, 128}},
    };
    const int32_t Z[FLEXILOC_COUNT] = {0, 0, 10, -1, -2};
    // Anchors number a 3 x 3 grid row by row: 0 is the top-left corner, 2 the top-right, 4 the
    // centre and 8 the bottom-right. The anchor names the point of the part that lies on the
    // button's point.
    const uint32_t ANCHOR[FLEXILOC_COUNT] = {0, 4, 2, 4, 4};
    for (uint32_t s = 0; s < FLEXI_STATE_COUNT; s++) {
        EXPECT_EQ(l.aState[s].uVariant, ROWS[s].uVariant) << "state " << s;
        for (uint32_t p = 0; p < FLEXILOC_COUNT; p++) {
            const flexiplace& pl = l.aState[s].aPlace[p];
            EXPECT_EQ(pl.byAlpha, ROWS[s].abyAlpha[p]) << "state " << s << " part " << p;
            EXPECT_EQ(pl.iZ, Z[p]);
            EXPECT_EQ(pl.uAnchor, ANCHOR[p]);
            EXPECT_EQ(pl.iX, 0);
            EXPECT_EQ(pl.iY, 0);
            EXPECT_EQ(pl.fScale, 1.0f);
            EXPECT_EQ(pl.byHidden, 0);
        }
    }
}

TEST(FlexiGray, PixelValues)
{
    struct graycase {
        argb cIn;
        argb cOut;
    };
    // Colours are squeezed into 63..190: white gives 255 / 2 = 127 plus 63, which is 0xBE, and
    // black gives 63. The added 63 shrinks with alpha, so half-transparent white gives 64 + 32 =
    // 96, or 0x60, and never exceeds its alpha. A fully transparent pixel stays 0.
    const graycase CASES[] = {
        {0xFFFFFFFFu, 0xFFBEBEBEu},
        {0xFF000000u, 0xFF3F3F3Fu},
        {0x00000000u, 0x00000000u},
        // Pure red: (77 * 255) >> 9 = 38, plus 63.
        {0xFFFF0000u, 0xFF656565u},
        // Half-transparent white stays valid premultiplied.
        {0x80808080u, 0x80606060u},
    };
    for (const graycase& c : CASES)
        EXPECT_EQ(flexibtn::GrayPixel(c.cIn), c.cOut) << std::hex << c.cIn;
}

TEST_F(FlexiBtn, NewButtonIsHiddenWithTheDefaultLayout)
{
    controlstack stack(nullptr, false, rect{0, 0, 500, 500});
    flexibtn btn(&stack, SCALEBTN_TAP_HOLD, 9);
    EXPECT_EQ(btn.GetState(), uint32_t(FLEXI_HIDDEN));
    EXPECT_EQ(btn.GetLayout(), &flexibtn::DefaultTable());
    EXPECT_FALSE(btn.DrawsItself());
    // The class of a part tells whether it takes touch: a scalebtn does, a plain scaleimg only
    // shows. The default layout has no touch image, so the main part does both jobs.
    ASSERT_NE(dynamic_cast<scalebtn*>(btn.GetPart(FLEXILOCMAIN)), nullptr);
    EXPECT_EQ(btn.GetPart(FLEXILOCTOUCH), nullptr);
    for (uint32_t p : {FLEXILOCMAIN, FLEXILOCCURSOR, FLEXILOCDEC1, FLEXILOCDEC2}) {
        EXPECT_FALSE(btn.GetPart(p)->IsVisible()) << p;
        // Handed on to the stack that holds the button.
        EXPECT_GE(stack.FindChild(btn.GetPart(p)), 0) << p;
    }
    // With FLEXI_NO_TOUCH the main part is only a picture.
    flexibtn plain(&stack, FLEXI_NO_TOUCH, 10);
    EXPECT_EQ(dynamic_cast<scalebtn*>(plain.GetPart(FLEXILOCMAIN)), nullptr);
}

TEST_F(FlexiBtn, StatesShowTheirVariantAtTheButtonsGeometry)
{
    Load(0, "gfx.tga", 20, 10);
    Load(1, "press.tga", 30, 10);
    controlstack stack(nullptr, false, rect{0, 0, 500, 500});
    flexibtn btn(&stack, SCALEBTN_TAP_HOLD, 9);
    btn.SetPartImage(flexistate::GFX, IMGCAT_CUSTOM, 0);
    btn.SetPartImage(flexistate::PRESSGFX, IMGCAT_CUSTOM, 1);
    // The arguments are x, y, z, scale, alpha and anchor. Part rectangles are relative to the
    // button's point, which is why they can start below zero: 20 x 10 doubled is 40 x 20, and
    // anchor 4 moves it back by half, to -20, -10.
    btn.SetGeometry(100, 50, 3, 2.0f, 255, 4);
    btn.SetState(FLEXI_READY, false);
    scaleimg* pMain = btn.GetPart(FLEXILOCMAIN);
    EXPECT_TRUE(pMain->IsVisible());
    EXPECT_EQ(pMain->GetImage(), &images::GetImage(IMGCAT_CUSTOM, 0));
    // Centred on the button's point, twice the size.
    EXPECT_EQ(pMain->GetRect(), (rect{-20, -10, 40, 20}));
    EXPECT_EQ(btn.GetRect().x, 100);
    EXPECT_EQ(btn.GetZ(), 3);
    // No cursor or decoration images: those parts stay hidden.
    EXPECT_FALSE(btn.GetPart(FLEXILOCCURSOR)->IsVisible());
    EXPECT_FALSE(btn.GetPart(FLEXILOCDEC1)->IsVisible());

    btn.SetState(FLEXI_ACTIVE, false);
    EXPECT_EQ(pMain->GetImage(), &images::GetImage(IMGCAT_CUSTOM, 1));
    // The sold-out variant has no image: the main part hides.
    btn.SetState(FLEXI_SOLDOUT, false);
    EXPECT_FALSE(pMain->IsVisible());
    // A new image takes effect in the current state, without another SetState.
    btn.SetPartImage(flexistate::OUTGFX, IMGCAT_CUSTOM, 0);
    EXPECT_TRUE(pMain->IsVisible());
    btn.SetState(FLEXI_SOLDOUTNOTREADY, false);
    EXPECT_EQ(pMain->GetAlpha(), 128);

    // A new scale places the parts with the new value at once.
    btn.SetState(FLEXI_READY, false);
    btn.SetGeometry(100, 50, 3, 1.0f, 255, 0);
    EXPECT_EQ(pMain->GetRect(), (rect{0, 0, 20, 10}));
    btn.SetGeometry(100, 50, 3, 1.0f, 102, 0);
    EXPECT_EQ(pMain->GetAlpha(), 102);
    btn.SetState(FLEXI_NOTREADY, false);
    // The button's alpha and the layout's are multiplied: 102 * 128 / 255 is about 51.
    EXPECT_EQ(pMain->GetAlpha(), 51);
    // Anchor 8 puts the bottom-right corner on the button's point, so the whole 20 x 10 image lies
    // above and to the left of it.
    btn.SetGeometry(100, 50, 3, 1.0f, 102, 8);
    EXPECT_EQ(pMain->GetRect(), (rect{-20, -10, 20, 10}));

    btn.SetState(FLEXI_HIDDEN, false);
    EXPECT_FALSE(pMain->IsVisible());
}

TEST_F(FlexiBtn, NoticesPassOnlyInPressableStates)
{
    Load(0, "gfx.tga", 20, 10);
    for (uint32_t uState = 0; uState <= FLEXI_HIDDEN; uState++) {
        noticestack parent(nullptr);
        flexibtn btn(&parent, SCALEBTN_TAP_HOLD_NOTIFY, 42);
        btn.SetPartImage(flexistate::GFX, IMGCAT_CUSTOM, 0);
        btn.SetPartImage(flexistate::PRESSGFX, IMGCAT_CUSTOM, 0);
        btn.SetState(uState, false);
        control* pPart = btn.GetPart(FLEXILOCMAIN);
        // Plays the part's role by sending its notices straight to the button, with the part's own
        // id and 1 as the last value. The button answers 1 in every state, so a notice it holds
        // back is still used up.
        for (uint32_t uCode : {CTLN_HOLD, CTLN_CLICK, CTLN_HOLD_END})
            EXPECT_EQ(control::Broadcast(&btn, BCAST_BUBBLE, pPart, uCode, FLEXI_TOUCH_PART_ID, 1), 1u);
        const bool bPasses = uState == FLEXI_READY || uState == FLEXI_ACTIVE || uState == FLEXI_INACTIVE;
        if (!bPasses) {
            EXPECT_TRUE(parent.m_book.vNotices.empty()) << "state " << uState;
            continue;
        }
        ASSERT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_HOLD, CTLN_CLICK, CTLN_HOLD_END}))
            << "state " << uState;
        // What arrives has been rewritten: the sender is the button, uA is its id 42 rather than
        // the part's, and the 1 has become 0.
        for (const noticerec& n : parent.m_book.vNotices) {
            EXPECT_EQ(n.pSender, &btn);
            EXPECT_EQ(n.uA, 42u);
            // A click made by a hold arrives as an ordinary click.
            EXPECT_EQ(n.uB, 0u);
        }
    }
}

TEST_F(FlexiBtn, HeldButtonSendsHoldEndBeforeItLeavesThePressableStates)
{
    Load(0, "gfx.tga", 20, 10);
    for (uint32_t uNew : NOT_PRESSABLE) {
        noticestack parent(nullptr);
        flexibtn btn(&parent, SCALEBTN_TAP_HOLD_NOTIFY, 42);
        btn.SetPartImage(flexistate::GFX, IMGCAT_CUSTOM, 0);
        btn.SetState(FLEXI_READY, false);
        control::Broadcast(&btn, BCAST_BUBBLE, btn.GetPart(FLEXILOCMAIN), CTLN_HOLD, 1, 0);
        ASSERT_TRUE(btn.IsHeld());
        uint32_t uStateAtNotice = 99;
        // Set after the hold has begun, so it sees only the end notice. A parent that asks for the
        // state inside that notice must still find the old one, which means the notice goes out
        // before the state is changed.
        parent.m_book.fnOnNotice = [&](const noticerec&) { uStateAtNotice = btn.GetState(); };
        btn.SetState(uNew, false);
        EXPECT_FALSE(btn.IsHeld());
        ASSERT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_HOLD, CTLN_HOLD_END})) << uNew;
        EXPECT_EQ(parent.m_book.vNotices[1].uA, 42u);
        EXPECT_EQ(uStateAtNotice, uint32_t(FLEXI_READY)) << uNew;
    }
    // Between pressable states the hold goes on.
    noticestack parent(nullptr);
    flexibtn btn(&parent, SCALEBTN_TAP_HOLD_NOTIFY, 42);
    btn.SetState(FLEXI_READY, false);
    // No image is loaded into this button: the hold is tracked from the notices alone.
    control::Broadcast(&btn, BCAST_BUBBLE, btn.GetPart(FLEXILOCMAIN), CTLN_HOLD, 1, 0);
    btn.SetState(FLEXI_ACTIVE, false);
    EXPECT_TRUE(btn.IsHeld());
    EXPECT_EQ(parent.m_book.Count(CTLN_HOLD_END), 0);
}

TEST_F(FlexiBtn, FingerTapReachesThePageOnlyWhenPressable)
{
    Load(0, "gfx.tga", 20, 10);
    uiscreen screen(200, 200);
    noticestack page(&screen.Root(), rect{0, 0, 200, 200});
    flexibtn btn(&page, SCALEBTN_TAP_HOLD, 42);
    btn.SetPartImage(flexistate::GFX, IMGCAT_CUSTOM, 0);
    // Gives the sold-out state a visible main part, so the silence below comes from the state and
    // not from a missing picture.
    btn.SetPartImage(flexistate::OUTGFX, IMGCAT_CUSTOM, 0);
    btn.SetGeometry(50, 50, 0, 1.0f, 255, 0);
    btn.SetState(FLEXI_INACTIVE, false);
    uifinger finger(screen, m_clock);
    // With anchor 0 and scale 1 the image covers 50..69 across and 50..59 down, so 55, 55 lies on
    // it.
    finger.Tap(55, 55);
    ASSERT_EQ(page.m_book.Codes(), (std::vector<uint32_t>{CTLN_CLICK}));
    EXPECT_EQ(page.m_book.vNotices[0].uA, 42u);
    page.m_book.Clear();
    btn.SetState(FLEXI_SOLDOUT, false);
    finger.Tap(55, 55);
    EXPECT_TRUE(page.m_book.vNotices.empty());
}

TEST_F(FlexiBtn, GrayVariantIsBuiltOnceFromTheFirstImage)
{
    Load(0, "white.tga", 6, 4, WHITE);
    // The button works from the layout through a pointer, so the layout is declared before it and
    // outlives it.
    flexilayout grey;
    flexibtn::DefaultLayout(&grey);
    grey.aState[FLEXI_INACTIVE].uVariant = flexistate::GRAY;
    controlstack stack(nullptr, false, rect{0, 0, 100, 100});
    flexibtn btn(&stack, SCALEBTN_TAP_HOLD, 1);
    btn.SetLayout(&grey);
    btn.SetPartImage(flexistate::GFX, IMGCAT_CUSTOM, 0);
    btn.SetState(FLEXI_INACTIVE, false);
    ASSERT_TRUE(btn.IsGrayReady());
    scaleimg* pMain = btn.GetPart(FLEXILOCMAIN);
    // The grey picture belongs to the button itself and not to an image set, which is why the part
    // reports set 0.
    EXPECT_EQ(pMain->GetImage(), &btn.GetGray());
    EXPECT_TRUE(pMain->IsVisible());
    EXPECT_EQ(pMain->GetImageSet(), 0u);
    EXPECT_EQ(btn.GetGray().GetWidth(), 6);
    EXPECT_TRUE(AreaIs(btn.GetGray(), rect{0, 0, 6, 4}, 0xFFBEBEBEu));

    // Not built again for a state change, only for a new first image or its reload.
    const argb* pPixels = btn.GetGray().GetPixels();
    btn.SetState(FLEXI_READY, false);
    btn.SetState(FLEXI_INACTIVE, false);
    EXPECT_EQ(btn.GetGray().GetPixels(), pPixels);
    // Replaces the source under the button. The grey copy stays white-based and 6 x 4 until a
    // reload of its own set is announced; one for another set leaves it alone.
    Load(0, "black.tga", 3, 2, 0xFF000000u);
    EXPECT_EQ(control::Broadcast(&btn, BCAST_TARGET, nullptr, CTLN_IMAGES_RELOADED, IMGCAT_FLAGS, 0), 1u);
    EXPECT_TRUE(AreaIs(btn.GetGray(), rect{0, 0, 6, 4}, 0xFFBEBEBEu));
    control::Broadcast(&btn, BCAST_TARGET, nullptr, CTLN_IMAGES_RELOADED, IMGCAT_CUSTOM, 0);
    EXPECT_EQ(btn.GetGray().GetWidth(), 3);
    EXPECT_TRUE(AreaIs(btn.GetGray(), rect{0, 0, 3, 2}, 0xFF3F3F3Fu));
    // The part takes over the new size along with the new picture.
    EXPECT_EQ(pMain->GetRect().w, 3);
}

TEST_F(FlexiBtn, TouchImageMakesASeparateTouchAreaThatTheMainRecordHides)
{
    Load(0, "gfx.tga", 20, 10);
    Load(1, "touch.tga", 8, 8);
    flexilayout withTouch;
    flexibtn::DefaultLayout(&withTouch);
    withTouch.auTouch[0] = IMGCAT_CUSTOM;
    withTouch.auTouch[1] = 1;
    // Hides only the main part in the layout. The touch area has no such mark of its own but must
    // go with it, or an invisible button could still be pressed.
    withTouch.aState[FLEXI_INACTIVE].aPlace[FLEXILOCMAIN].byHidden = 1;
    controlstack stack(nullptr, false, rect{0, 0, 100, 100});
    flexibtn btn(&stack, SCALEBTN_TAP_HOLD, 1);
    btn.SetPartImage(flexistate::GFX, IMGCAT_CUSTOM, 0);
    btn.SetLayout(&withTouch);
    btn.SetState(FLEXI_READY, false);
    // The new layout replaced the parts: the main one is now a plain picture, and touch has moved
    // to a scalebtn that draws nothing.
    EXPECT_EQ(dynamic_cast<scalebtn*>(btn.GetPart(FLEXILOCMAIN)), nullptr);
    scalebtn* pTouch = dynamic_cast<scalebtn*>(btn.GetPart(FLEXILOCTOUCH));
    ASSERT_NE(pTouch, nullptr);
    EXPECT_FALSE(pTouch->DrawsItself());
    EXPECT_TRUE(pTouch->IsVisible());
    EXPECT_EQ(pTouch->GetRect(), (rect{-4, -4, 8, 8}));
    btn.SetState(FLEXI_INACTIVE, false);
    EXPECT_FALSE(btn.GetPart(FLEXILOCMAIN)->IsVisible());
    EXPECT_FALSE(pTouch->IsVisible());

    // Back to a layout without one: the main part takes touch again.
    btn.SetLayout(nullptr);
    EXPECT_EQ(btn.GetPart(FLEXILOCTOUCH), nullptr);
    ASSERT_NE(dynamic_cast<scalebtn*>(btn.GetPart(FLEXILOCMAIN)), nullptr);
    EXPECT_TRUE(btn.GetPart(FLEXILOCMAIN)->IsVisible());
    EXPECT_EQ(btn.GetPart(FLEXILOCMAIN)->GetImage(), &images::GetImage(IMGCAT_CUSTOM, 0));
}

TEST_F(FlexiBtn, NewLayoutDuringAPressLeavesNoTarget)
{
    Load(0, "gfx.tga", 20, 10);
    Load(1, "touch.tga", 20, 10);
    flexilayout withTouch;
    flexibtn::DefaultLayout(&withTouch);
    withTouch.auTouch[0] = IMGCAT_CUSTOM;
    withTouch.auTouch[1] = 1;
    uiscreen screen(200, 200);
    noticestack page(&screen.Root(), rect{0, 0, 200, 200});
    flexibtn btn(&page, SCALEBTN_TAP_HOLD_NOTIFY, 42);
    btn.SetPartImage(flexistate::GFX, IMGCAT_CUSTOM, 0);
    btn.SetGeometry(50, 50, 0, 1.0f, 255, 0);
    btn.SetState(FLEXI_READY, false);
    uifinger finger(screen, m_clock);
    finger.Down(55, 55);
    finger.Wait(32);
    // The part under the finger goes away while it is pressed.
    btn.SetLayout(&withTouch);
    finger.Wait(1000);
    finger.Up();
    finger.Wait(32);
    EXPECT_TRUE(page.m_book.vNotices.empty());
    // The new touch area works: centred on the button's point.
    finger.Tap(52, 52);
    EXPECT_EQ(page.m_book.Codes(), (std::vector<uint32_t>{CTLN_CLICK}));
}

TEST_F(FlexiBtn, CursorShowsOnlyWithAnImageAndARequest)
{
    Load(0, "gfx.tga", 20, 10);
    Load(2, "cursor.tga", 4, 4);
    flexilayout withCursor;
    flexibtn::DefaultLayout(&withCursor);
    controlstack stack(nullptr, false, rect{0, 0, 100, 100});
    flexibtn btn(&stack, SCALEBTN_TAP_HOLD, 1);
    btn.SetLayout(&withCursor);
    btn.SetState(FLEXI_READY, false);
    scaleimg* pCursor = btn.GetPart(FLEXILOCCURSOR);
    // The request alone shows nothing, but it is remembered: once the layout brings an image, the
    // cursor appears without a second call.
    btn.SetCursor(true);
    EXPECT_FALSE(pCursor->IsVisible());
    withCursor.auCursor[0] = IMGCAT_CUSTOM;
    withCursor.auCursor[1] = 2;
    // The same layout object was changed in place, so it has to be set again for the button to
    // take up the new cursor image.
    btn.SetLayout(&withCursor);
    EXPECT_TRUE(pCursor->IsVisible());
    // Anchor 2: its top-right corner on the button's point.
    EXPECT_EQ(pCursor->GetRect(), (rect{-4, 0, 4, 4}));
    EXPECT_EQ(pCursor->GetZ(), 10);
    btn.SetCursor(false);
    EXPECT_FALSE(pCursor->IsVisible());
    btn.SetState(FLEXI_HIDDEN, false);
    // The hidden state overrides the request.
    btn.SetCursor(true);
    EXPECT_FALSE(pCursor->IsVisible());
}

TEST_F(FlexiBtn, PartImageVariantMustBeGiven)
{
    flexibtn btn(nullptr, SCALEBTN_TAP_HOLD, 1);
    // GRAY can't be given from outside, because the button makes that picture itself from the
    // first image. The call has to stop at the assertion whose text is matched here.
    EXPECT_ASSERTION(btn.SetPartImage(flexistate::GRAY, IMGCAT_CUSTOM, 0), "iVer<flexistate::GRAY");
}

TEST_F(FlexiBtn, FingerHoldReportsHoldThenClickThenItsEnd)
{
    Load(0, "gfx.tga", 20, 10);
    uiscreen screen(200, 200);
    noticestack page(&screen.Root(), rect{0, 0, 200, 200});
    flexibtn btn(&page, SCALEBTN_TAP_HOLD_NOTIFY, 42);
    btn.SetPartImage(flexistate::GFX, IMGCAT_CUSTOM, 0);
    btn.SetGeometry(50, 50, 0, 1.0f, 255, 0);
    btn.SetState(FLEXI_READY, false);
    uifinger finger(screen, m_clock);
    // The finger goes through the real gesture path, unlike the tests that send a part's notices
    // by hand, and must give the same order and values.
    finger.Hold(55, 55, 2000);
    ASSERT_EQ(page.m_book.Codes(), (std::vector<uint32_t>{CTLN_HOLD, CTLN_CLICK, CTLN_HOLD_END}));
    for (const noticerec& n : page.m_book.vNotices) {
        EXPECT_EQ(n.uA, 42u);
        EXPECT_EQ(n.uB, 0u);
    }
    EXPECT_FALSE(btn.IsHeld());
}

TEST_F(FlexiBtn, PartsAreDrawnByTheStackThatHoldsTheButton)
{
    Load(0, "gfx.tga", 20, 10, 0xFFFF0000u);
    uiscreen screen(100, 100, 0xFF000000u);
    // Repaints the whole screen in opaque black on each render, so nothing of an earlier state is
    // left when the button fades or hides. It is created before the button, which is drawn over
    // it.
    controlfill back(&screen.Root());
    back.SetColor(0xFF000000u, BLENDMODE_COPY);
    flexibtn btn(&screen.Root(), SCALEBTN_TAP_HOLD, 1);
    btn.SetPartImage(flexistate::GFX, IMGCAT_CUSTOM, 0);
    btn.SetGeometry(40, 30, 0, 2.0f, 255, 4);
    btn.SetState(FLEXI_READY, false);
    screen.Render();
    const gfxdc_sw& dc = screen.Surface().DC();
    // Twice the image's size, centred on the button's point.
    EXPECT_EQ(DrawnBounds(dc, 0xFF000000u), (rect{20, 20, 40, 20}));
    EXPECT_TRUE(PixelIs(dc, 40, 30, 0xFFFF0000u));
    // Not ready: half transparent over the black.
    btn.SetState(FLEXI_NOTREADY, false);
    screen.Render();
    // Alpha 128 of red 255 over black leaves 128, which is 0x80.
    EXPECT_TRUE(PixelIs(screen.Surface().DC(), 40, 30, 0xFF800000u, 1));
    btn.SetState(FLEXI_HIDDEN, false);
    screen.Render();
    // With nothing drawn but the background colour, the bounds come back as an empty rectangle.
    EXPECT_EQ(DrawnBounds(screen.Surface().DC(), 0xFF000000u), (rect{0, 0, 0, 0}));
}
