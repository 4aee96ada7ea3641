/*
 * Checks the geometry helpers that turn lengths along and across a row, anchors and sides into
 * screen rectangles under a set of direction flags. Worked examples with fixed numbers come first;
 * loops over the DIR_COUNT flag values then check that one helper undoes or completes another, and
 * the last test moves controls inside a parent. Computed points and rectangles come back through
 * the first argument, and SamePoint and Text compare and print the points.
 */
#include <gtest/gtest.h>

#include "cmnctl/direction.h"
#include "gfx/bmpfont.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

bool SamePoint(const point& a, const point& b)
{
    return a.x == b.x && a.y == b.y;
}

std::string Text(const point& p)
{
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

constexpr uint32_t DIR5 = DIR_SERVICE;

} // namespace

TEST(Direction, ServiceDirectionIsVerticalWithXReversed)
{
    // Along a row is down the screen; the next row is to the left.
    point pt;
    OffsetPoint(pt, point{100, 100}, DIR_SERVICE, 7, 0);
    EXPECT_TRUE(SamePoint(point{100, 107}, pt)) << Text(pt);
    OffsetPoint(pt, point{100, 100}, DIR_SERVICE, 0, 7);
    EXPECT_TRUE(SamePoint(point{93, 100}, pt)) << Text(pt);
    // So the first anchor is the top right corner.
    RectAnchorPoint(pt, DIR_SERVICE, rect{0, 0, 10, 20}, ANCHOR_TL);
    EXPECT_TRUE(SamePoint(point{9, 0}, pt)) << Text(pt);
}

TEST(Direction, WorkedExamplesAndEdgeCases)
{
    struct anchorcase {
        uint32_t uFlags;
        rect r;
        int32_t iAnchor;
        point pt;
    };
    // Anchors count along the row first, three to a row, and name pixels inside the rectangle. In
    // the first case anchor 2 is the end of the first row: down the screen that is y = 200 + 80 -
    // 1 = 279, and the first row is the rightmost, x = 100 + 50 - 1 = 149. The centre is x + w / 2
    // even with x reversed, so anchor 4 gives 125, not 124.
    const anchorcase ANCHORS[] = {
        {DIR5, {100, 200, 50, 80}, 2, {149, 279}},
        {DIR5, {100, 200, 50, 80}, 0, {149, 200}},
        {DIR5, {100, 200, 50, 80}, 8, {100, 279}},
        {DIR5, {100, 200, 50, 80}, 4, {125, 240}},
        {0, {0, 0, 11, 11}, 4, {5, 5}},
        {0, {0, 0, 10, 10}, 4, {5, 5}},
        {0, {0, 0, 10, 10}, 8, {9, 9}},
        {DIR_X_REVERSED, {0, 0, 10, 10}, 0, {9, 0}},
        {DIR_Y_REVERSED, {0, 0, 10, 10}, 0, {0, 9}},
        {DIR_VERTICAL, {0, 0, 10, 20}, 2, {0, 19}},
    };
    for (const anchorcase& c : ANCHORS) {
        point pt;
        RectAnchorPoint(pt, c.uFlags, c.r, c.iAnchor);
        EXPECT_TRUE(SamePoint(c.pt, pt)) << "flags " << c.uFlags << " rect " << c.r << " anchor " << c.iAnchor << ": "
                                         << Text(pt);
    }

    rect r;
    SizeRect(r, DIR5, 30, 10);
    EXPECT_EQ((rect{0, 0, 10, 30}), r);
    SizeRect(r, 0, 30, 10);
    EXPECT_EQ((rect{0, 0, 30, 10}), r);

    point pt;
    OffsetPoint(pt, point{0, 0}, DIR5, 4, 3);
    EXPECT_TRUE(SamePoint(point{-3, 4}, pt)) << Text(pt);
    OffsetPoint(pt, point{0, 0}, 0, 4, 3);
    EXPECT_TRUE(SamePoint(point{4, 3}, pt)) << Text(pt);

    AlignInRect(r, 0, rect{0, 0, 10, 10}, 8, 4, 4);
    EXPECT_EQ((rect{6, 6, 4, 4}), r);
    AlignInRect(r, 0, rect{0, 0, 10, 10}, 4, 4, 4);
    EXPECT_EQ((rect{3, 3, 4, 4}), r);
    // The length of 6 runs down the screen and becomes the height. Anchor 0 is the top right
    // pixel, x = 9, so a width of 4 starts at 9 - 4 + 1 = 6.
    AlignInRect(r, DIR5, rect{0, 0, 10, 20}, 0, 6, 4);
    EXPECT_EQ((rect{6, 0, 4, 6}), r);
    PlaceSize(r, 0, point{9, 9}, 8, 4, 4);
    EXPECT_EQ((rect{6, 6, 4, 4}), r);
    PlaceSize(r, DIR5, point{9, 9}, 0, 6, 4);
    EXPECT_EQ((rect{6, 9, 4, 6}), r);
    // Only the size of the source rectangle counts, and it is already in screen axes: 4 by 6 is
    // not swapped as the lengths 6 and 4 were above.
    PlaceRect(r, DIR5, point{9, 9}, 0, rect{50, 50, 4, 6});
    EXPECT_EQ((rect{6, 9, 4, 6}), r);

    // A positive depth gives a strip inside the rectangle, a negative one a strip of the same
    // depth outside it. Side 3 is the right one here: 10 - 2 = 8 inside, 10 outside.
    GrowSideSigned(r, 0, rect{0, 0, 10, 10}, 3, 2);
    EXPECT_EQ((rect{8, 0, 2, 10}), r);
    GrowSideSigned(r, 0, rect{0, 0, 10, 10}, 3, -2);
    EXPECT_EQ((rect{10, 0, 2, 10}), r);
    GrowSideSigned(r, DIR5, rect{0, 0, 10, 10}, 0, 3);
    EXPECT_EQ((rect{7, 0, 3, 10}), r);
    // The sign works the other way round from GrowSideSigned: positive pushes the side outwards,
    // negative pulls it in.
    GrowSide(r, 0, rect{0, 0, 10, 10}, 0, 4);
    EXPECT_EQ((rect{0, -4, 10, 14}), r);
    GrowSide(r, DIR5, rect{0, 0, 10, 10}, 0, -3);
    EXPECT_EQ((rect{0, 0, 7, 10}), r);

    // The position argument says where the added length goes: 0 before the start, 1 split over
    // both ends, 2 after the end. Split, 5 / 2 = 2 goes to the left, so x = 10 - 2 = 8 and the
    // other 3 to the right.
    GrowPrimary(r, 0, rect{10, 0, 10, 10}, 1, 5);
    EXPECT_EQ((rect{8, 0, 15, 10}), r);
    GrowPrimary(r, 0, rect{10, 0, 10, 10}, 0, 5);
    EXPECT_EQ((rect{5, 0, 15, 10}), r);
    GrowPrimary(r, DIR_X_REVERSED, rect{10, 0, 10, 10}, 0, 5);
    EXPECT_EQ((rect{10, 0, 15, 10}), r);
    GrowSecondary(r, DIR5, rect{10, 0, 10, 10}, 2, 5);
    EXPECT_EQ((rect{5, 0, 15, 10}), r);

    // The points may come in either order and both belong to the result, hence the width 5 - 2 + 1
    // = 4.
    RectFromPoints(r, point{5, 5}, point{2, 7});
    EXPECT_EQ((rect{2, 5, 4, 3}), r);
}

TEST(Direction, RotationCodes)
{
    // The directions are written as plain numbers, so a changed value shows even where the flag
    // names still agree.
    EXPECT_EQ(0u, RotationToDirection(BMPFONT_ROT_0));
    EXPECT_EQ(5u, RotationToDirection(BMPFONT_ROT_CW));
    EXPECT_EQ(3u, RotationToDirection(BMPFONT_ROT_180));
    EXPECT_EQ(6u, RotationToDirection(BMPFONT_ROT_CCW));
    // Other text flags beside the rotation do not count.
    EXPECT_EQ(5u, RotationToDirection(BMPFONT_ROT_CW | BMPFONT_DRAW_C | BMPFONT_WRAP));
}

TEST(Direction, PlacingAtAnAnchorGivesTheAnchorBackInEveryDirection)
{
    const point PT = {37, -12};
    // Even and odd lengths are mixed because the centre anchor halves them: placing and reading
    // back must round alike. At 1 by 1 all nine anchors fall on the same pixel.
    const int32_t LENGTHS[][2] = {{1, 1}, {10, 7}, {11, 4}, {6, 13}};
    for (uint32_t uFlags = 0; uFlags < DIR_COUNT; ++uFlags)
        for (int32_t iAnchor = 0; iAnchor < ANCHOR_COUNT; ++iAnchor)
            for (const auto& aLen : LENGTHS) {
                rect r;
                PlaceSize(r, uFlags, PT, iAnchor, aLen[0], aLen[1]);
                rect rSize;
                SizeRect(rSize, uFlags, aLen[0], aLen[1]);
                EXPECT_EQ(rSize.w, r.w);
                EXPECT_EQ(rSize.h, r.h);
                point pt;
                RectAnchorPoint(pt, uFlags, r, iAnchor);
                EXPECT_TRUE(SamePoint(PT, pt)) << "flags " << uFlags << " anchor " << iAnchor << " size " << aLen[0]
                                               << "x" << aLen[1] << ": " << Text(pt);
            }
}

TEST(Direction, OffsetThenDistanceGivesTheOffsetsBack)
{
    const point P = {100, 200};
    for (uint32_t uFlags = 0; uFlags < DIR_COUNT; ++uFlags)
        for (int32_t iA : {-7, 0, 5})
            for (int32_t iB : {-3, 0, 11}) {
                point q;
                OffsetPoint(q, P, uFlags, iA, iB);
                // The distance runs from the last argument to the first; swapping the points would
                // flip both signs.
                EXPECT_EQ(iA, DistPrimary(q, uFlags, P)) << "flags " << uFlags;
                EXPECT_EQ(iB, DistSecondary(q, uFlags, P)) << "flags " << uFlags;
            }
}

TEST(Direction, AStripAndTheRestTileTheRectangleOnEverySide)
{
    const rect R = {10, 20, 40, 30};
    for (uint32_t uFlags = 0; uFlags < DIR_COUNT; ++uFlags)
        for (int32_t iSide = 0; iSide < SIDE_COUNT; ++iSide) {
            rect rStrip, rRest;
            // With flags 0 and side 0 the strip is {10, 20, 40, 6} and the rest {10, 26, 40, 24}:
            // no row is missing and none is shared.
            GrowSideSigned(rStrip, uFlags, R, iSide, 6);
            GrowSide(rRest, uFlags, R, iSide, -6);
            rect rUnion = rStrip;
            UnionRect(rUnion, rRest);
            EXPECT_EQ(R, rUnion) << "flags " << uFlags << " side " << iSide;
            rect rCut = rStrip;
            EXPECT_FALSE(IntersectRect(rCut, rRest)) << "flags " << uFlags << " side " << iSide;
            // The outside strip touches the rectangle without overlapping it.
            rect rOut;
            GrowSideSigned(rOut, uFlags, R, iSide, -6);
            rCut = rOut;
            EXPECT_FALSE(IntersectRect(rCut, R)) << "flags " << uFlags << " side " << iSide;
            rect rGrown;
            GrowSide(rGrown, uFlags, R, iSide, 6);
            rUnion = R;
            UnionRect(rUnion, rOut);
            EXPECT_EQ(rGrown, rUnion) << "flags " << uFlags << " side " << iSide;
        }
}

TEST(Direction, SidesInTheServiceDirection)
{
    // Side 0 is the right edge of the frame buffer, 1 the left, 2 the top, 3 the bottom.
    const rect R = {0, 0, 100, 50};
    // The unequal sides of 100 and 50 make a swapped axis visible: the right strip starts at 100 -
    // 10 = 90, the bottom one at 50 - 10 = 40.
    const rect EXPECTED[SIDE_COUNT] = {{90, 0, 10, 50}, {0, 0, 10, 50}, {0, 0, 100, 10}, {0, 40, 100, 10}};
    for (int32_t iSide = 0; iSide < SIDE_COUNT; ++iSide) {
        rect r;
        GrowSideSigned(r, DIR5, R, iSide, 10);
        EXPECT_EQ(EXPECTED[iSide], r) << "side " << iSide;
    }
}

TEST(Direction, ControlsArePlacedThroughTheirVirtualSetters)
{
    controlstack parent(nullptr, false, rect{0, 0, 100, 60});
    noticectl ctl(&parent, rect{0, 0, 10, 20});
    noticectl ref(&parent, rect{30, 10, 20, 20});

    PlaceInParent(0, &ctl, 0, 0, ANCHOR_BR);
    EXPECT_EQ((rect{90, 40, 10, 20}), ctl.GetRect());
    // The parent's first anchor is (99, 0); 2 down and 3 to the left give (96, 2). That is the
    // control's right edge, so its x is 96 - 10 + 1 = 87.
    PlaceInParent(DIR5, &ctl, 2, 3, ANCHOR_TL);
    EXPECT_EQ((rect{87, 2, 10, 20}), ctl.GetRect());

    PlaceControl(0, &ctl, point{50, 50}, ANCHOR_C);
    EXPECT_EQ((rect{45, 40, 10, 20}), ctl.GetRect());

    // Anchors are pixels, so the gap of 1 puts the controls edge to edge: the last column of ref
    // is 49, and ctl starts at 50.
    PlaceRelative(0, &ctl, 1, 0, ANCHOR_ML, &ref, ANCHOR_MR);
    EXPECT_EQ((rect{50, 10, 10, 20}), ctl.GetRect());

    AlignControlToRect(0, &ctl, rect{0, 0, 30, 30}, ANCHOR_BC);
    EXPECT_EQ((rect{10, 10, 10, 20}), ctl.GetRect());

    SetRectAtAnchor(DIR5, &ctl, point{50, 50}, 8, 4, ANCHOR_TL);
    EXPECT_EQ((rect{47, 50, 4, 8}), ctl.GetRect());

    SetRectInParent(0, &ctl, 5, 5, 20, 10, ANCHOR_TL);
    EXPECT_EQ((rect{5, 5, 20, 10}), ctl.GetRect());

    SetEditRectAtAnchor(0, &ctl, 0, 2, 20, 10, ANCHOR_TL, &ref, ANCHOR_BL);
    EXPECT_EQ((rect{30, 31, 20, 10}), ctl.GetRect());

    noticectl orphan(nullptr, rect{3, 4, 5, 6});
    // Without a parent there is nothing to place against, so both calls must leave the rectangle
    // as it was.
    PlaceInParent(0, &orphan, 10, 10, ANCHOR_C);
    SetRectInParent(0, &orphan, 10, 10, 1, 1, ANCHOR_C);
    EXPECT_EQ((rect{3, 4, 5, 6}), orphan.GetRect());
}
