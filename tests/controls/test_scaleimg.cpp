/*
 * Checks an image control that is placed by an anchor code, a point and a scale, and an image
 * button that is placed the same way. The image tests set a surface or a library image, anchor it
 * and read the resulting rectangle, then render to compare pixels or broadcast a reload notice to
 * see which controls fetch and place their image again. The button tests send gestures straight to
 * the control or tap through a screen, and read the answer, the gesture flags and the notices that
 * a recording parent collects.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controls/scalebtn.h"
#include "controls/scaleimg.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "uirig.h"
#include "winman/gestureman.h"
#include "winman/simplecontrols.h"

namespace {

constexpr argb BACK = 0xFF000000u;
constexpr argb RED = 0xFFFF0000u;

class ScaleImg : public uitest
{};

// Custom images of the library, each one colour.
class libimages
{
public:
    // The image environment is a member, so it exists before the sets are created here. Console
    // output of ending the batch is captured and dropped with the local capture object.
    libimages()
    {
        images::CreateSets(1);
        stdoutcapture out;
        images::EndBatch();
    }
    // The file has to be written and its name registered before the reload, which is what reads
    // it. Calling it again with the same index and another name swaps the image behind that index,
    // as the reload test does to go from 4 x 2 to 10 x 6.
    void Load(uint32_t uIdx, const std::string& sName, uint16_t uW, uint16_t uH)
    {
        m_env.Write(std::string(IMG_DIR_CUSTOM) + "/" + sName, FlatTga(uW, uH, 0xFFFF0000u));
        images::AddNamed(IMGCAT_CUSTOM, uIdx, wstr(sName.c_str()).Str());
        stdoutcapture out;
        images::Reload(IMGCAT_CUSTOM);
    }

private:
    imgtestenv m_env;
};

} // namespace

TEST_F(ScaleImg, AnchoredPlacementOverTheNineAnchorsAndThreeScales)
{
    std::unique_ptr<gfxdc> pImg = NewImage(20, 10, RED);
    const float SCALES[] = {0.5f, 1.0f, 2.0f};
    // Left and top of the box for each column and row: at, half before, all before.
    const int32_t AX = 100, AY = 50;
    for (float fScale : SCALES) {
        // Halves are cut to whole pixels, so odd sizes matter. At scale 0.5 the box is 10 x 5 and
        // half its height counts as 2, giving tops of 50, 48 and 45.
        const int32_t w = int32_t(20 * fScale), h = int32_t(10 * fScale);
        const int32_t aiLeft[3] = {AX, AX - w / 2, AX - w};
        const int32_t aiTop[3] = {AY, AY - h / 2, AY - h};
        for (uint32_t uAnchor = 0; uAnchor < SCALEIMG_ANCHOR_CNT; uAnchor++) {
            scaleimg img(nullptr, true);
            img.SetSurface(pImg.get());
            img.SetAnchored(uAnchor, AX, AY, fScale);
            EXPECT_TRUE(img.IsAnchored());
            // The code modulo 3 picks the column and the code divided by 3 the row. Code 5 at
            // scale 0.5 means column 2, row 1, so the box starts at (90, 48).
            EXPECT_EQ(img.GetRect(), (rect{aiLeft[uAnchor % 3], aiTop[uAnchor / 3], w, h}))
                << "anchor " << uAnchor << " scale " << fScale;
        }
    }
    // Past the last code the image keeps its own origin.
    scaleimg img(nullptr, true);
    img.SetSurface(pImg.get());
    img.SetAnchored(SCALEIMG_ANCHOR_CNT, AX, AY, 2.0f);
    // The scale still counts although the anchor does not: 20 x 10 doubled is 40 x 20, left at the
    // origin.
    EXPECT_EQ(img.GetRect(), (rect{0, 0, 40, 20}));
}

TEST_F(ScaleImg, AnchoringWaitsForAnImageAndFollowsANewOne)
{
    std::unique_ptr<gfxdc> pSmall = NewImage(4, 2, RED);
    std::unique_ptr<gfxdc> pBig = NewImage(8, 6, RED);
    scaleimg img(nullptr, true);
    // Anchoring before there is an image has no size to work with, so the request must be
    // remembered. Code 8 puts the bottom right corner on (40, 40), which gives (36, 38) for the 4
    // x 2 image and (32, 34) for the 8 x 6 one.
    img.SetAnchored(8, 40, 40, 1.0f);
    EXPECT_EQ(img.GetRect().w, 0);
    img.SetSurface(pSmall.get());
    EXPECT_EQ(img.GetRect(), (rect{36, 38, 4, 2}));
    img.SetSurface(pBig.get());
    EXPECT_EQ(img.GetRect(), (rect{32, 34, 8, 6}));
    // An explicit position ends the anchoring.
    img.SetPos(3, 4);
    EXPECT_FALSE(img.IsAnchored());
    img.SetSurface(pSmall.get());
    // Once anchoring has ended, a new surface changes neither position nor size: the 4 x 2 image
    // is stretched over the old 8 x 6 rectangle.
    EXPECT_EQ(img.GetRect(), (rect{3, 4, 8, 6}));
}

TEST_F(ScaleImg, DrawsStretchedWithItsAlpha)
{
    std::unique_ptr<gfxdc> pImg = NewImage(4, 3, RED);
    uiscreen screen(40, 30, BACK);
    controlfill back(&screen.Root());
    // Copying the backdrop overwrites the earlier frame, so the half transparent image below
    // blends with black and not with its own previous drawing.
    back.SetColor(BACK, BLENDMODE_COPY);
    scaleimg img(&screen.Root(), true);
    img.SetSurface(pImg.get());
    img.SetAnchored(0, 5, 6, 2.0f);
    screen.Render();
    const gfxdc_sw& dc = screen.Surface().DC();
    EXPECT_EQ(DrawnBounds(dc, BACK), (rect{5, 6, 8, 6}));
    EXPECT_TRUE(AreaIs(dc, rect{5, 6, 8, 6}, RED));

    img.SetAlpha(128);
    EXPECT_TRUE(img.IsDirty());
    screen.Render();
    // Red 0xFF at alpha 128 over black comes to about 0x80. One step of tolerance allows for
    // rounding in the blend.
    EXPECT_TRUE(PixelIs(screen.Surface().DC(), 8, 8, 0xFF800000u, 1));
    // Zero-sized images draw nothing.
    gfxdc empty;
    img.SetSurface(&empty);
    screen.Render();
    EXPECT_EQ(DrawnBounds(screen.Surface().DC(), BACK), (rect{0, 0, 0, 0}));
}

TEST_F(ScaleImg, ReloadFetchesAgainOnlyForItsOwnCategory)
{
    libimages lib;
    lib.Load(0, "a.tga", 4, 2);
    scaleimg anchored(nullptr, true);
    anchored.SetImage(IMGCAT_CUSTOM, 0);
    anchored.SetAnchored(4, 50, 50, 1.0f);
    EXPECT_EQ(anchored.GetRect(), (rect{48, 49, 4, 2}));
    scaleimg placed(nullptr, true);
    placed.SetImage(IMGCAT_CUSTOM, 0);
    placed.SetAnchored(4, 50, 50, 1.0f);
    // Setting a rectangle after anchoring ends the anchoring, just as a position does, so this
    // control fetches the new image without moving.
    placed.SetRect(rect{7, 8, 4, 2});
    std::unique_ptr<gfxdc> pOwn = NewImage(3, 3, RED);
    scaleimg given(nullptr, true);
    given.SetSurface(pOwn.get());

    // Reloading the library alone does not move the controls, since none of them hangs in a tree
    // that is told. They react to the broadcasts below, whose first argument names the categories
    // concerned.
    lib.Load(0, "b.tga", 10, 6);
    // Another category: not placed again, yet the notice is answered.
    EXPECT_EQ(control::Broadcast(&anchored, BCAST_TARGET, nullptr, CTLN_IMAGES_RELOADED, IMGCAT_FLAGS, 0), 1u);
    EXPECT_EQ(anchored.GetRect(), (rect{48, 49, 4, 2}));
    for (scaleimg* p : {&anchored, &placed, &given})
        control::Broadcast(p, BCAST_TARGET, nullptr, CTLN_IMAGES_RELOADED, IMGCAT_CUSTOM | IMGCAT_FLAGS, 0);
    EXPECT_EQ(anchored.GetImage(), &images::GetImage(IMGCAT_CUSTOM, 0));
    // Code 4 centres the image on (50, 50), so the new 10 x 6 size moves the corner from (48, 49)
    // to (45, 47).
    EXPECT_EQ(anchored.GetRect(), (rect{45, 47, 10, 6}));
    EXPECT_TRUE(anchored.IsDirty());
    // Put in place by hand: stays where it was put.
    EXPECT_EQ(placed.GetRect(), (rect{7, 8, 4, 2}));
    // A surface handed over directly belongs to no category, so a reload must not replace it.
    EXPECT_EQ(given.GetImage(), pOwn.get());
    EXPECT_EQ(control::Broadcast(&given, BCAST_TARGET, nullptr, CTLN_TEXT_CHANGED, 0, 0), 0u);
}

// ---- scalebtn ----

TEST_F(ScaleImg, ButtonTakesPressesOnlyOnNearlyOpaquePixels)
{
    // A 4 x 2 image: alphas 0xE0 and 0xDF side by side, opaque and clear.
    std::unique_ptr<gfxdc> pImg = NewImage(4, 2, 0);
    // Alpha alone decides, not colour: 0xE0 is enough, 0xDF is one short, and the opaque black
    // pixel in the last column takes presses like the white one. The second image row stays at
    // alpha 0 and refuses them.
    pImg->SetPixel(0, 0, 0xE0E00000u);
    pImg->SetPixel(1, 0, 0xDFDF0000u);
    pImg->SetPixel(2, 0, 0xFFFFFFFFu);
    pImg->SetPixel(3, 0, 0xFF000000u);
    controlstack parent(nullptr, false, rect{10, 20, 200, 200});
    scalebtn btn(&parent, SCALEBTN_TAP_HOLD, 7, true);
    btn.SetSurface(pImg.get());
    // Scaled by 4 to 16 x 8 at (30, 40) in the parent, (40, 60) on screen.
    btn.SetAnchored(0, 30, 40, 4.0f);
    ASSERT_EQ(btn.GetRect(), (rect{30, 40, 16, 8}));
    struct presscase {
        int32_t x, y; // local
        bool bTaken;
    };
    // Local x maps to (x * 4 + 8) / 16: 0..1 -> 0, 2..5 -> 1, 6..9 -> 2, 10..13 -> 3, 14.. -> 4 (outside).
    const presscase CASES[] = {
        {0, 0, true},   {1, 1, true},  {2, 0, false}, {5, 1, false},  {6, 0, true},   {13, 1, true}, {14, 0, false},
        {15, 0, false}, {0, 2, false}, {0, 7, false}, {-1, 0, false}, {16, 0, false}, {0, 8, false},
    };
    // Rows map like columns: y 0 and 1 hit the first row, 2 to 5 the clear second one, and 6 or
    // more lie outside. Local x -1 would round to pixel 0 by the formula above, so it has to be
    // refused by the rectangle itself.
    for (const presscase& c : CASES) {
        gestureevent ev = MakeGesture(GESTURE_PRESS, float(40 + c.x), float(60 + c.y));
        EXPECT_EQ(btn.HandleGesture(&ev), c.bTaken ? 1u : 0u) << c.x << "," << c.y;
        EXPECT_EQ(ev.uFlags, c.bTaken ? (GESTURE_WANT_TAP | GESTURE_WANT_HOLD) : 0u) << c.x << "," << c.y;
    }
    // Scaled to nothing: no pixel to hit, and no division by zero.
    btn.SetAnchored(0, 30, 40, 0.1f);
    ASSERT_EQ(btn.GetRect().w, 0);
    EXPECT_FALSE(btn.TakesPressAt(40, 60));
    // The full size comes back after hiding, so the refusal that follows is due to visibility and
    // not to an empty rectangle.
    btn.SetVisible(false);
    btn.SetAnchored(0, 30, 40, 4.0f);
    EXPECT_EQ(SendGesture(&btn, GESTURE_PRESS, 40, 60), 0u);
}

TEST_F(ScaleImg, ButtonNoticesByHoldMode)
{
    struct modecase {
        uint32_t uMode;
        uint32_t uPressFlags;
        std::vector<uint32_t> vHoldCodes; // after a hold and its release
    };
    // Mode 9 is none of the named modes. Its press is taken but asks for no tap or hold, and its
    // hold is reported without a closing end notice.
    const modecase CASES[] = {
        {SCALEBTN_TAP_HOLD, GESTURE_WANT_TAP | GESTURE_WANT_HOLD, {CTLN_CLICK}},
        {SCALEBTN_HOLD_ONLY, GESTURE_WANT_HOLD, {CTLN_HOLD, CTLN_CLICK, CTLN_HOLD_END}},
        {SCALEBTN_TAP_HOLD_NOTIFY, GESTURE_WANT_TAP | GESTURE_WANT_HOLD, {CTLN_HOLD, CTLN_CLICK, CTLN_HOLD_END}},
        {9, 0, {CTLN_HOLD, CTLN_CLICK}},
    };
    std::unique_ptr<gfxdc> pImg = NewImage(10, 10, RED);
    for (const modecase& c : CASES) {
        noticestack parent(nullptr);
        scalebtn btn(&parent, c.uMode, 5, true);
        btn.SetSurface(pImg.get());
        btn.SetAnchored(0, 0, 0, 1.0f);
        gestureevent ev = MakeGesture(GESTURE_PRESS, 5, 5);
        ASSERT_EQ(btn.HandleGesture(&ev), 1u);
        EXPECT_EQ(ev.uFlags, c.uPressFlags) << "mode " << c.uMode;
        EXPECT_EQ(SendGesture(&btn, GESTURE_MOVE, 6, 6), 1u);
        EXPECT_EQ(SendGesture(&btn, GESTURE_DRAG, 9, 9), 1u);
        // The image is 10 wide, so x 9 is the last pixel inside and x 10 the first outside. The
        // refused drag does not cancel the press: the hold and release after it still work.
        EXPECT_EQ(SendGesture(&btn, GESTURE_DRAG, 10, 5), 0u);
        EXPECT_EQ(SendGesture(&btn, GESTURE_HOLD, 5, 5), 1u);
        EXPECT_EQ(SendGesture(&btn, GESTURE_RELEASE, 0, 0, ev.uFlags), 1u);
        EXPECT_EQ(parent.m_book.Codes(), c.vHoldCodes) << "mode " << c.uMode;
        const noticerec* pClick = parent.m_book.Last(CTLN_CLICK);
        ASSERT_NE(pClick, nullptr);
        EXPECT_EQ(pClick->uA, 5u);
        // The second value tells the two kinds of click apart: 1 after a hold, 0 after a tap. The
        // first value is the number given to the button when it was built.
        EXPECT_EQ(pClick->uB, 1u);
        EXPECT_EQ(pClick->pSender, &btn);

        parent.m_book.Clear();
        // A tap clicks with 0 and leaves the gesture unanswered.
        EXPECT_EQ(SendGesture(&btn, GESTURE_TAP, 5, 5), 0u);
        ASSERT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_CLICK}));
        EXPECT_EQ(parent.m_book.vNotices[0].uB, 0u);
    }
}

TEST_F(ScaleImg, FingerTapOnAButtonOverAnother)
{
    // A transparent hole in the top button lets the tap reach the one below.
    std::unique_ptr<gfxdc> pTop = NewImage(20, 20, RED);
    for (int32_t y = 5; y < 15; y++)
        for (int32_t x = 5; x < 15; x++)
            pTop->SetPixel(x, y, 0);
    std::unique_ptr<gfxdc> pBelow = NewImage(20, 20, RED);
    uiscreen screen(100, 100);
    noticestack parent(&screen.Root(), rect{0, 0, 100, 100});
    scalebtn below(&parent, SCALEBTN_TAP_HOLD, 1, true);
    below.SetSurface(pBelow.get());
    below.SetAnchored(0, 10, 10, 1.0f);
    scalebtn top(&parent, SCALEBTN_TAP_HOLD, 2, true);
    top.SetSurface(pTop.get());
    top.SetAnchored(0, 10, 10, 1.0f);
    // Both buttons cover the same square, so the higher Z decides which is asked first. The tap at
    // (12, 12) is local (2, 2), on red, and button 2 takes it; (20, 20) is local (10, 10), inside
    // the hole, and falls to button 1.
    top.SetZ(1);
    uifinger finger(screen, m_clock);
    finger.Tap(12, 12);
    finger.Tap(20, 20);
    ASSERT_EQ(parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_CLICK, CTLN_CLICK}));
    EXPECT_EQ(parent.m_book.vNotices[0].uA, 2u);
    EXPECT_EQ(parent.m_book.vNotices[1].uA, 1u);
}
