/*
 * Checks the fill, image, sprite, text and group controls by building small scenes, rendering them
 * and reading the pixels back. Expected text boxes come from the same font layer the controls draw
 * with, so the tests hold no glyph sizes of their own. Controls created without a parent serve
 * where only stored values or sizes matter. The last test draws one scene both in ordinary and in
 * video memory and compares the results.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "gfx/bmpfonts.h"
#include "uirig.h"
#include "winman/controlgroup.h"
#include "winman/simplecontrols.h"

namespace {

constexpr argb WHITE = 0xFFFFFFFFu;
constexpr argb BLUE = 0xFF0000FFu;
constexpr argb RED = 0xFFFF0000u;
// Half-transparent dark red, premultiplied.
constexpr argb HALF_RED = 0x80400000u;

// Adds nothing to uitest; it gives the tests their suite name.
class SimpleControls : public uitest
{};

} // namespace

TEST_F(SimpleControls, NewFillCoversTheScreenBelowEveryOtherControl)
{
    uiscreen screen(40, 30, WHITE);
    controlimg img(&screen.Root());
    std::unique_ptr<gfxdc> pRed = NewImage(10, 10, RED);
    img.SetImage(pRed.get());
    img.SetRect(rect{5, 5, 10, 10});
    // Added after the image, yet drawn below it.
    controlfill fill(&screen.Root());
    // The lowest possible z is what puts the fill under the image, whatever the order in which
    // they were added.
    EXPECT_EQ(std::numeric_limits<int32_t>::min(), fill.GetZ());
    // Far larger than the screens used here, so a fresh fill covers them without being given a
    // size.
    EXPECT_EQ((rect{0, 0, 10000, 10000}), fill.GetRect());
    EXPECT_EQ(0xFF000000u, fill.GetColor());
    EXPECT_EQ(0, fill.GetMode());

    screen.Render();
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), rect{5, 5, 10, 10}, RED));
    // 1200 pixels less the 100 of the image leaves 1100 that must be black.
    EXPECT_EQ(40 * 30 - 100, CountPixels(screen.Surface().DC(), rect{0, 0, 40, 30}, 0xFF000000u));
}

TEST_F(SimpleControls, FillModesReplaceOrBlendWithWhatLiesBelow)
{
    struct fillcase {
        argb cColour;
        uint16_t uMode;
        argb cExpected;
    };
    // Over white: copy replaces (transparent black stays transparent);
    // source-over of a half-transparent black dims.
    const fillcase CASES[] = {
        {0x80000000u, BLENDMODE_COPY, 0x80000000u},
        {0x00000000u, BLENDMODE_COPY, 0x00000000u},
        {0x80000000u, BLENDMODE_OVER, 0xFF7F7F7Fu},
        {0x00000000u, BLENDMODE_OVER, WHITE},
    };
    for (const fillcase& c : CASES) {
        uiscreen screen(20, 20);
        controlfill back(&screen.Root());
        back.SetColor(WHITE, BLENDMODE_COPY);
        controlfill dim(&screen.Root());
        // Both fills start at the lowest z, so this one is raised to be sure to lie above the
        // white background.
        dim.SetZ(1);
        dim.SetRect(rect{5, 5, 10, 10});
        dim.SetColor(c.cColour, c.uMode);
        screen.Render();
        // Half-transparent black over white leaves 255 * (255 - 128) / 255 = 127, or 0x7F, in each
        // colour, and an alpha of 128 + 127 = 255.
        EXPECT_TRUE(AreaIs(screen.Surface().DC(), rect{5, 5, 10, 10}, c.cExpected)) << "mode " << c.uMode;
        // (4, 4) lies just outside the rectangle's corner, so it shows that the mode did not spill
        // over.
        EXPECT_TRUE(PixelIs(screen.Surface().DC(), 4, 4, WHITE));
    }
}

TEST_F(SimpleControls, SpriteBlendsAHalfTransparentPixelWhereAnImageCopiesIt)
{
    // The picture is 6 x 4 and both controls are 10 x 10, which leaves a rim in each for the
    // checks at the end.
    std::unique_ptr<gfxdc> pHalf = NewImage(6, 4, HALF_RED);
    uiscreen screen(30, 10);
    controlfill back(&screen.Root());
    back.SetColor(BLUE, BLENDMODE_COPY);
    controlimg img(&screen.Root());
    img.SetRect(rect{0, 0, 10, 10});
    img.SetImage(pHalf.get());
    controlsprite sprite(&screen.Root());
    sprite.SetRect(rect{15, 0, 10, 10});
    sprite.SetImage(pHalf.get());
    screen.Render();

    const gfxdc& dc = screen.Surface().DC();
    // A copy takes the pixel as it is, alpha 0x80 included, so the blue below is gone instead of
    // showing through.
    EXPECT_TRUE(AreaIs(dc, rect{0, 0, 6, 4}, HALF_RED));
    // 0x40 red + blue * (255 - 128) / 255, alpha 128 + 255 * 127 / 255.
    EXPECT_TRUE(AreaIs(dc, rect{15, 0, 6, 4}, 0xFF40007Fu));
    // The image is drawn unscaled: the rest of each control shows the background.
    EXPECT_TRUE(AreaIs(dc, rect{0, 4, 10, 6}, BLUE));
    // Columns 21 to 24 are the part of the sprite's control to the right of its picture.
    EXPECT_TRUE(AreaIs(dc, rect{21, 0, 4, 10}, BLUE));
}

TEST_F(SimpleControls, AnImageControlWithoutImageLeavesWhatWasBelow)
{
    std::unique_ptr<gfxdc> pRed = NewImage(10, 10, RED);
    uiscreen screen(20, 20);
    controlfill back(&screen.Root());
    back.SetColor(BLUE, BLENDMODE_COPY);
    controlimg img(&screen.Root());
    img.SetRect(rect{5, 5, 10, 10});
    screen.Render();
    // The control has a size but no picture, so its rectangle stays as blue as the rest.
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), rect{0, 0, 20, 20}, BLUE));

    // The control gets a bare pointer and the test keeps ownership, so the picture has to outlive
    // its use by the control.
    img.SetImage(pRed.get());
    EXPECT_TRUE(img.IsDirty());
    screen.Render();
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), rect{5, 5, 10, 10}, RED));

    // Taking the picture away must also repaint what lay below; otherwise the red square would
    // stay in the surface.
    img.SetImage(nullptr);
    screen.Render();
    EXPECT_TRUE(AreaIs(screen.Surface().DC(), rect{0, 0, 20, 20}, BLUE));
}

TEST_F(SimpleControls, GroupMembersAreTheParentStacksChildrenAndMoveWithTheGroup)
{
    uiscreen screen(40, 20);
    controlfill back(&screen.Root());
    back.SetColor(WHITE, BLENDMODE_COPY);
    controlgroup group(&screen.Root());
    controlfill member(&group);
    // Raises the member above the background, which keeps the lowest z that a new fill has.
    member.SetZ(0);
    member.SetRect(rect{5, 5, 4, 4});
    member.SetColor(RED, BLENDMODE_COPY);
    // The two relations differ: the root lists the member among its children, while the member
    // names the group as its parent.
    EXPECT_GE(screen.Root().FindChild(&member), 0);
    EXPECT_EQ(&group, member.GetParent());
    screen.Render();
    EXPECT_EQ((rect{5, 5, 4, 4}), DrawnBounds(screen.Surface().DC(), WHITE));

    group.SetPos(20, 2);
    screen.Render();
    // The member keeps its own (5, 5) and the group adds its position: 5 + 20 = 25 and 5 + 2 = 7.
    EXPECT_EQ((rect{25, 7, 4, 4}), DrawnBounds(screen.Surface().DC(), WHITE));

    // Hiding the group hides the member, although the member's own flag was not touched. The
    // bounds are then empty because only background is left.
    group.SetVisible(false);
    screen.Render();
    EXPECT_EQ((rect{0, 0, 0, 0}), DrawnBounds(screen.Surface().DC(), WHITE));

    // A group without a parent has no stack to pass its member to, so the member ends up without a
    // parent too.
    controlgroup orphanGroup(nullptr);
    noticectl orphan(&orphanGroup);
    EXPECT_EQ(nullptr, orphan.GetParent());
}

TEST_F(SimpleControls, TextSizesItselfToItsBox)
{
    const wchar_t* TEXT = L"Hello";
    controltext text(nullptr, TEXT);
    // The constructor has already sized the control to its text; no call to SizeToText was needed.
    EXPECT_EQ(TextBox(TEXT, bmpfont43), text.GetRect());
    EXPECT_EQ(0xFF000000u, text.GetColor());
    EXPECT_EQ(&bmpfont43, text.GetFont());
    EXPECT_FALSE(text.GetWrap());
    EXPECT_EQ(int32_t(BMPFONT_DRAW_L), text.GetJustify());

    struct justcase {
        textflags uJust;
        int32_t iX;
    };
    // iX is the start point within a control 101 wide: its left edge 0, its middle 50 and its last
    // column 100.
    const justcase CASES[] = {{BMPFONT_DRAW_L, 0}, {BMPFONT_DRAW_C, 50}, {BMPFONT_DRAW_R, 100}};
    for (const justcase& c : CASES) {
        // SizeToText replaces the rectangle, so every case has to set it again.
        text.SetRect(rect{10, 20, 101, 5});
        text.SetJustify(int32_t(c.uJust));
        text.SizeToText();
        // The box is worked out within the control, then shifted by the control's position (10,
        // 20) for the comparison.
        rect rBox = TextBox(TEXT, bmpfont43, c.uJust, c.iX, 0);
        EXPECT_EQ((rect{rBox.x + 10, rBox.y + 20, rBox.w, rBox.h}), text.GetRect()) << "justify " << c.uJust;
    }

    // Wrapped: the width stays, the height is the wrapped text's.
    const wchar_t* LONG = L"one two three four five six seven";
    controltext wrapped(nullptr, nullptr);
    EXPECT_EQ((rect{0, 0, 0, 0}), wrapped.GetRect());
    wrapped.SetText(LONG);
    wrapped.SetWrap(true);
    // The height of 1 is a placeholder that SizeToText replaces; the width of 80 is where the
    // lines break and must survive.
    wrapped.SetRect(rect{3, 4, 80, 1});
    wrapped.SizeToText();
    rect rWrapped = WrappedTextBox(LONG, bmpfont43, 80);
    EXPECT_EQ((rect{3, 4, 80, rWrapped.h}), wrapped.GetRect());
    // Makes sure that the text really took more than one line; otherwise the height check would
    // say nothing about wrapping.
    EXPECT_GT(rWrapped.h, TextBox(LONG, bmpfont43).h);

    // Without text: the position stays, the box is empty.
    wrapped.SetText(nullptr);
    wrapped.SizeToText();
    EXPECT_EQ((rect{3, 4, 80, 0}), wrapped.GetRect());
    // Without wrapping the width belongs to the text as well, so it drops to 0 together with the
    // height.
    wrapped.SetWrap(false);
    wrapped.SizeToText();
    EXPECT_EQ((rect{3, 4, 0, 0}), wrapped.GetRect());
}

TEST_F(SimpleControls, JustifiedTextIsDrawnFromItsStartPoint)
{
    // Drawn pixels of the text in a 101-pixel control: centred around x 50,
    // right-justified ending at x 100.
    const wchar_t* TEXT = L"Tm";
    struct justcase {
        textflags uJust;
        int32_t iX;
    };
    const justcase CASES[] = {{BMPFONT_DRAW_L, 0}, {BMPFONT_DRAW_C, 50}, {BMPFONT_DRAW_R, 100}};
    for (const justcase& c : CASES) {
        uiscreen screen(101, 40);
        controltext text(&screen.Root(), TEXT);
        text.SetRect(rect{0, 0, 101, 40});
        text.SetJustify(int32_t(c.uJust));
        screen.Render();
        rect rDrawn = DrawnBounds(screen.Surface().DC(), 0);
        // An empty rectangle would pass the check for lying inside the box, so nothing drawn has
        // to fail here first.
        ASSERT_FALSE(RectIsEmpty(rDrawn)) << SaveFailurePng(screen.Surface().DC());
        // The pixels lie inside the box the font layer gives at that point.
        rect rBox = TextBox(TEXT, bmpfont43, c.uJust, c.iX, 0);
        rect rCut = rDrawn;
        // Cutting the drawn area with the box leaves it unchanged only if it lies wholly inside.
        IntersectRect(rCut, rBox);
        EXPECT_EQ(rDrawn, rCut) << "justify " << c.uJust << " box " << rBox;
        if (c.uJust == BMPFONT_DRAW_L) {
            EXPECT_LE(rDrawn.x, 2);
        } else if (c.uJust == BMPFONT_DRAW_C) {
            // The slack of two pixels here and in the other branches allows for blank columns
            // beside the glyphs and for halving an odd width.
            EXPECT_LE(std::abs(rDrawn.x + rDrawn.w / 2 - 50), 2) << rDrawn;
        } else {
            EXPECT_GE(rDrawn.x + rDrawn.w - 1, 97) << rDrawn;
        }
        EXPECT_LE(rDrawn.x + rDrawn.w - 1, 100);
    }
}

TEST_F(SimpleControls, TextIsACopyOfTheCallersBuffer)
{
    uiscreen screen(100, 40);
    std::unique_ptr<std::wstring> pBuffer(new std::wstring(L"Kept"));
    controltext text(&screen.Root(), pBuffer->c_str());
    text.SetRect(rect{0, 0, 100, 40});
    // The caller's buffer is gone before the text is read or drawn, so only a copy held by the
    // control can still give "Kept".
    pBuffer.reset();
    EXPECT_EQ(std::wstring(L"Kept"), text.GetText());
    screen.Render();
    EXPECT_FALSE(RectIsEmpty(DrawnBounds(screen.Surface().DC(), 0)));

    std::wstring sOther = L"Other";
    text.SetText(sOther.c_str());
    // Here the caller's string lives on but changes its content, which the control must not
    // notice.
    sOther = L"Changed";
    EXPECT_EQ(std::wstring(L"Other"), text.GetText());
}

TEST_F(SimpleControls, ContentSettersInvalidateOnlyOnChangeAndStyleSettersOnlyStore)
{
    controltext text(nullptr, L"A");
    controlfill fill(nullptr);
    uiscreen screen(10, 10);
    controltext shown(&screen.Root(), L"A");
    controlfill shownFill(&screen.Root());
    // Rendering clears the dirty flags, so whatever is set from here on comes from the setters.
    screen.Render();
    EXPECT_FALSE(shown.IsDirty());
    // Colour and font are stored without a redraw. Whoever changes them on a visible control has
    // to cause the redraw by other means.
    shown.SetColor(0xFF00FF00u);
    shown.SetFont(&bmpfont61);
    EXPECT_FALSE(shown.IsDirty());
    EXPECT_EQ(&bmpfont61, shown.GetFont());
    shown.SetText(L"A");
    // The same colour and mode that a new fill starts with, so this is no change.
    shownFill.SetColor(0xFF000000u, BLENDMODE_COPY);
    EXPECT_FALSE(shown.IsDirty());
    EXPECT_FALSE(shownFill.IsDirty());
    shown.SetText(L"B");
    // The colour stays the same and only the mode differs; that alone must invalidate.
    shownFill.SetColor(0xFF000000u, BLENDMODE_OVER);
    EXPECT_TRUE(shown.IsDirty());
    EXPECT_TRUE(shownFill.IsDirty());
    // Clears the flags again, so that each of the next two setters is tested on its own.
    screen.Render();
    shown.SetWrap(true);
    EXPECT_TRUE(shown.IsDirty());
    screen.Render();
    shown.SetJustify(int32_t(BMPFONT_DRAW_R));
    EXPECT_TRUE(shown.IsDirty());
}

using SimpleControlsDeathTest = SimpleControls;

TEST_F(SimpleControlsDeathTest, JustificationOutsideTheThreeIsAnAssertion)
{
    controltext text(nullptr, L"A");
    // The expected text is the asserted condition written without spaces, so rewording that
    // condition means changing it here too. 3 and -1 both lie outside the three allowed values.
    EXPECT_ASSERTION(text.SetJustify(3), "(iJust==BMPFONT_DRAW_L)||(iJust==BMPFONT_DRAW_C)||(iJust==BMPFONT_DRAW_R)");
    EXPECT_ASSERTION(text.SetJustify(-1), "(iJust==BMPFONT_DRAW_L)||(iJust==BMPFONT_DRAW_C)||(iJust==BMPFONT_DRAW_R)");
}

TEST_F(SimpleControls, TheEngineDrawsAVideoMemoryScreenAsSoftwareDrawsMemory)
{
    std::unique_ptr<gfxdc> pHalf = NewImage(6, 4, HALF_RED);
    std::unique_ptr<gfxdc> pRed = NewImage(5, 5, RED);
    // The same scene on a screen in memory and on one in video memory.
    struct scene {
        // Builds the same five controls under whichever root it is given; the root has to outlive
        // the scene. The z values 1 to 4 fix the drawing order over the background, which keeps
        // its lowest z.
        explicit scene(controlstack* pRoot, gfxdc* pHalf, gfxdc* pRed)
            : back(pRoot), dim(pRoot), img(pRoot), sprite(pRoot), text(pRoot, L"Ab")
        {
            back.SetColor(BLUE, BLENDMODE_COPY);
            dim.SetZ(1);
            dim.SetRect(rect{0, 10, 30, 10});
            dim.SetColor(0x80000000u, BLENDMODE_OVER);
            img.SetZ(2);
            img.SetRect(rect{2, 2, 5, 5});
            img.SetImage(pRed);
            sprite.SetZ(3);
            sprite.SetRect(rect{4, 4, 6, 4});
            sprite.SetImage(pHalf);
            text.SetZ(4);
            // Only the position is set; the size is the one the constructor took from the text.
            text.SetPos(12, 0);
            text.SetColor(WHITE);
        }
        controlfill back, dim;
        controlimg img;
        controlsprite sprite;
        controltext text;
    };
    uiscreen screen(30, 20);
    scene memScene(&screen.Root(), pHalf.get(), pRed.get());
    screen.Render();

    // This root belongs to no uiscreen, so the test renders it through a control set of its own.
    controlstack root(nullptr, false, rect{0, 0, 30, 20});
    scene vidScene(&root, pHalf.get(), pRed.get());
    std::unique_ptr<gfxdc> pVid = NewImage(30, 20, 0);
    // Without this check, a surface in ordinary memory would let the test compare software drawing
    // with itself.
    ASSERT_NE(0u, pVid->GetFlags() & GFXDC_VIDMEM);
    controlset set;
    set.SetBufferCount(1);
    set.SetRoot(&root);
    set.Render(pVid.get(), nullptr);
    // Detaches the root from the set while both still exist.
    set.SetRoot(nullptr);
    EXPECT_TRUE(SameArea(*pVid, screen.Surface().DC(), rect{0, 0, 30, 20}));
}
