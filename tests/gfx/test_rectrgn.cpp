/*
 * Checks the rectangle functions and the rectangle-list region against worked cases and against a
 * bitmap. The tests read a region back through its iterator, add up its area, and let
 * MatchesOracle compare its cover pixel by pixel with a pixelset that went through the same
 * operations. A pixel covered twice fails just as a missing one does, so the region must keep its
 * rectangles disjoint as well as cover the right shape. The last test drives both sides with
 * random sequences, whose rectangles have to stay inside the oracle's plane.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gfx/rectrgn.h"

namespace {

// Keeps the iterator's order, which the copy test relies on. Empty rectangles are not filtered
// here; the callers skip them.
std::vector<rect> RectsOf(const rectrgn& rgn)
{
    std::vector<rect> vr;
    rectrgnitt Itt(rgn);
    rect r;
    while (Itt.Next(r))
        vr.push_back(r);
    return vr;
}

// Adds up sizes without looking for overlap. Two 10 x 10 squares that share 5 x 5 give 175 when
// the region is disjoint and would give 200 if it kept both whole.
uint64_t AreaOf(const rectrgn& rgn)
{
    uint64_t uArea = 0;
    // Empty rectangles are dropped before the casts, which would turn a negative size into a huge
    // one. Both sizes are widened before the product so that it cannot overflow 32 bits.
    for (const rect& r : RectsOf(rgn))
        if (!RectIsEmpty(r))
            uArea += static_cast<uint64_t>(r.w) * static_cast<uint64_t>(r.h);
    return uArea;
}

// A bitmap of a small plane, the oracle for region operations.
constexpr int32_t ORACLE_MIN = -8;
// The plane runs from -8 to 103 on both axes, which leaves a margin around the farthest pixels the
// random test can reach.
constexpr int32_t ORACLE_SIZE = 112;

// One flag per pixel, stored row by row. Set with true stands for adding a rectangle, Set with
// false for subtracting one, and Keep for intersecting. Nothing is clipped, so callers pass only
// rectangles inside the plane.
class pixelset
{
public:
    pixelset() : m_vbPix(ORACLE_SIZE * ORACLE_SIZE, false) {}
    // The last call wins where rectangles overlap, so the calls must come in the same order as
    // those on the region.
    void Set(const rect& r, bool bOn)
    {
        if (RectIsEmpty(r))
            return;
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x)
                m_vbPix[Index(x, y)] = bOn;
    }
    // A pixel survives only if it is set on both sides; an empty other therefore clears the whole
    // plane.
    void Keep(const pixelset& other)
    {
        for (size_t u = 0; u < m_vbPix.size(); ++u)
            m_vbPix[u] = m_vbPix[u] && other.m_vbPix[u];
    }
    bool Get(int32_t x, int32_t y) const { return m_vbPix[Index(x, y)]; }

private:
    // Shifts by ORACLE_MIN before the cast, so that negative coordinates become valid offsets:
    // (-8, -8) gives 0 and (0, 0) gives 8 * 112 + 8 = 904.
    static size_t Index(int32_t x, int32_t y)
    {
        return static_cast<size_t>(y - ORACLE_MIN) * ORACLE_SIZE + static_cast<size_t>(x - ORACLE_MIN);
    }
    std::vector<bool> m_vbPix;
};

// The region covers exactly the oracle's pixels, each once.
::testing::AssertionResult MatchesOracle(const rectrgn& rgn, const pixelset& Oracle)
{
    // Counters instead of flags, so that a second cover of the same pixel is not lost.
    std::vector<int> viCover(ORACLE_SIZE * ORACLE_SIZE, 0);
    for (const rect& r : RectsOf(rgn)) {
        if (RectIsEmpty(r))
            continue;
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x) {
                // Tested before the counter is touched: a region that strayed outside the plane
                // would otherwise write past viCover.
                if (x < ORACLE_MIN || y < ORACLE_MIN || x >= ORACLE_MIN + ORACLE_SIZE || y >= ORACLE_MIN + ORACLE_SIZE)
                    return ::testing::AssertionFailure() << "pixel outside the plane " << x << "," << y;
                ++viCover[static_cast<size_t>(y - ORACLE_MIN) * ORACLE_SIZE + static_cast<size_t>(x - ORACLE_MIN)];
            }
    }
    for (int32_t y = ORACLE_MIN; y < ORACLE_MIN + ORACLE_SIZE; ++y)
        for (int32_t x = ORACLE_MIN; x < ORACLE_MIN + ORACLE_SIZE; ++x) {
            const int iCover =
                viCover[static_cast<size_t>(y - ORACLE_MIN) * ORACLE_SIZE + static_cast<size_t>(x - ORACLE_MIN)];
            // Has to come before the comparison below, which only tells one cover from any other
            // count: a pixel covered twice where the oracle has none would pass it.
            if (iCover > 1)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " covered " << iCover << " times";
            if ((iCover == 1) != Oracle.Get(x, y))
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << (iCover ? " covered, not expected" : " missing");
        }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(rect, IntersectRectCases)
{
    // rOut is what a must hold after the call, also when the result is false.
    struct intersectcase {
        rect a, b;
        bool bResult;
        rect rOut;
    };
    // In the first case the left edge is max(0, 5) = 5 and the right edge min(10, 15) = 10, so 5
    // pixels remain on each axis. In the last, b ends at INT32_MAX + 95, which a 32-bit sum cannot
    // hold; the smaller end, INT32_MAX, leaves a width of 5.
    const intersectcase aCases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, true, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
        // touching edges: nothing left, both sizes 0
        {{0, 0, 10, 10}, {10, 0, 5, 5}, false, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {-20, -20, 5, 5}, false, {0, 0, 0, 0}},
        // an empty operand only clears a's width
        {{0, 0, 10, 10}, {0, 0, 0, 5}, false, {0, 0, 0, 10}},
        {{0, 0, 10, 10}, {0, 0, 5, 0}, false, {0, 0, 0, 10}},
        {{0, 0, 0, 10}, {0, 0, 5, 5}, false, {0, 0, 0, 10}},
        {{0, 0, 10, 10}, {0, 0, -5, 5}, false, {0, 0, 0, 10}},
        // edges beyond 32 bits do not wrap
        {{INT32_MAX - 10, 0, 10, 10}, {INT32_MAX - 5, 0, 100, 10}, true, {INT32_MAX - 5, 0, 5, 10}},
    };
    for (const intersectcase& Case : aCases) {
        // The call writes its result into its first argument, so each case works on a copy of the
        // constant table.
        rect a = Case.a;
        EXPECT_EQ(IntersectRect(a, Case.b), Case.bResult) << Case.b.x << "," << Case.b.y;
        EXPECT_TRUE(RectsEqual(a, Case.rOut)) << a.x << "," << a.y << " " << a.w << "x" << a.h;
    }
}

TEST(rect, UnionRectCases)
{
    // bResult tells whether a changed, not whether the union holds any pixels: a b that is empty
    // or lies inside a gives false.
    struct unioncase {
        rect a, b;
        bool bResult;
        rect rOut;
    };
    // In the last case x runs from 0 to 15 and y from -5 to 10, hence {0, -5, 15, 15}. An empty a
    // adds nothing to the union, so the third case takes b alone and does not stretch to the
    // origin.
    const unioncase aCases[] = {
        {{0, 0, 10, 10}, {0, 0, 0, 0}, false, {0, 0, 10, 10}},
        {{0, 0, 10, 10}, {20, 20, -1, 5}, false, {0, 0, 10, 10}},
        {{0, 0, 0, 0}, {3, 4, 5, 6}, true, {3, 4, 5, 6}},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, false, {0, 0, 10, 10}},
        {{0, 0, 10, 10}, {5, -5, 10, 10}, true, {0, -5, 15, 15}},
    };
    for (const unioncase& Case : aCases) {
        rect a = Case.a;
        EXPECT_EQ(UnionRect(a, Case.b), Case.bResult);
        EXPECT_TRUE(RectsEqual(a, Case.rOut)) << a.x << "," << a.y << " " << a.w << "x" << a.h;
    }
}

TEST(rect, PtInRectHalfOpen)
{
    // Holds x 2 to 5 and y 3 to 7; x + w = 6 and y + h = 8 are the first coordinates outside.
    const rect r{2, 3, 4, 5};
    EXPECT_TRUE(PtInRect(r, 2, 3));
    EXPECT_TRUE(PtInRect(r, 5, 7));
    EXPECT_FALSE(PtInRect(r, 6, 7));
    EXPECT_FALSE(PtInRect(r, 5, 8));
    EXPECT_FALSE(PtInRect(r, 1, 3));
    EXPECT_FALSE(PtInRect(rect{0, 0, 0, 5}, 0, 0));
    // The right edge, INT32_MAX + 9, does not fit 32 bits, yet the point one to the right of the
    // start must count as inside.
    EXPECT_TRUE(PtInRect(rect{INT32_MAX - 1, 0, 10, 1}, INT32_MAX, 0));
}

TEST(rectrgn, AddMergesStackedAndSideBySide)
{
    // uCount is the number of rectangles left after both additions, which shows whether they were
    // joined.
    struct addcase {
        rect a, b;
        uint32_t uCount;
        uint64_t uArea;
    };
    // Most pairs come in both orders, as the result must not depend on which was first. In the
    // fifth case 75 pixels of the second square are new; they form an L that takes two rectangles,
    // so three remain with 100 + 75 pixels.
    const addcase aCases[] = {
        {{0, 0, 10, 5}, {0, 5, 10, 5}, 1, 100},
        {{0, 5, 10, 5}, {0, 0, 10, 5}, 1, 100},
        {{0, 0, 5, 5}, {5, 0, 5, 5}, 1, 50},
        {{5, 0, 5, 5}, {0, 0, 5, 5}, 1, 50},
        {{0, 0, 10, 10}, {5, 5, 10, 10}, 3, 175},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, 1, 100},
        {{2, 2, 3, 3}, {0, 0, 10, 10}, 1, 100},
        {{0, 0, 10, 10}, {0, 0, 10, 10}, 1, 100},
        // a corner touch joins nothing
        {{0, 0, 5, 5}, {5, 5, 5, 5}, 2, 50},
    };
    for (const addcase& Case : aCases) {
        rectrgn Rgn;
        Rgn.AddRect(Case.a);
        Rgn.AddRect(Case.b);
        EXPECT_EQ(Rgn.GetCount(), Case.uCount) << Case.b.x << "," << Case.b.y;
        EXPECT_EQ(AreaOf(Rgn), Case.uArea);
        // Count and area alone would accept a region of the right size in the wrong place.
        pixelset Oracle;
        Oracle.Set(Case.a, true);
        Oracle.Set(Case.b, true);
        EXPECT_TRUE(MatchesOracle(Rgn, Oracle));
    }
    // A count of 1 does not say which rectangle survived, so the joined one is looked at directly.
    rectrgn Rgn;
    Rgn.AddRect({0, 0, 10, 5});
    Rgn.AddRect({0, 5, 10, 5});
    EXPECT_TRUE(RectsEqual(Rgn.GetRect(0), rect{0, 0, 10, 10}));
}

TEST(rectrgn, EmptyRectanglesChangeNothing)
{
    // Negative sizes count as empty: taking them as areas never ends.
    const rect aEmpty[] = {{0, 0, 0, 5}, {0, 0, 5, 0}, {-1, -1, 1, -1}, {-2, -3, 1, 3}, {4, 4, -3, -3}};
    rectrgn Rgn;
    Rgn.AddRect({0, 0, 4, 4});
    // The fourth entry is not empty: {-2, -3, 1, 3} has 3 pixels clear of the square, and its
    // subtraction takes out just what its addition put in. The others must do nothing in either
    // call.
    for (const rect& r : aEmpty) {
        Rgn.AddRect(r);
        Rgn.SubtractRect(r);
    }
    ASSERT_EQ(Rgn.GetCount(), 1u);
    EXPECT_TRUE(RectsEqual(Rgn.GetRect(0), rect{0, 0, 4, 4}));

    // Here the second rectangle is only added, so its 1 x 3 pixels are the whole area.
    rectrgn Loop;
    Loop.AddRect({-1, -1, 1, -1});
    Loop.AddRect({-2, -3, 1, 3});
    EXPECT_EQ(AreaOf(Loop), 3u);

    // SetRect stores even an empty rectangle, so a count of 1 does not mean that the region covers
    // anything; IsEmpty does the telling.
    rectrgn One;
    One.SetRect({7, 8, 0, 3});
    EXPECT_EQ(One.GetCount(), 1u);
    EXPECT_TRUE(One.IsEmpty());
}

TEST(rectrgn, SubtractCentreLeavesFourPieces)
{
    rectrgn Rgn;
    Rgn.AddRect({0, 0, 6, 6});
    // The hole touches no edge of the square, so what remains needs a piece on each side of it: 36
    // - 4 = 32 pixels.
    Rgn.SubtractRect({2, 2, 2, 2});
    EXPECT_EQ(Rgn.GetCount(), 4u);
    EXPECT_EQ(AreaOf(Rgn), 32u);
    pixelset Oracle;
    Oracle.Set({0, 0, 6, 6}, true);
    Oracle.Set({2, 2, 2, 2}, false);
    EXPECT_TRUE(MatchesOracle(Rgn, Oracle));
}

TEST(rectrgn, BoundsAndQueries)
{
    rectrgn Rgn;
    // Four different values show which fields GetBounds writes for an empty region: the width is
    // set to 0 and the rest stays.
    rect rOut{11, 12, 13, 14};
    Rgn.GetBounds(rOut);
    EXPECT_TRUE(RectsEqual(rOut, rect{11, 12, 0, 14}));

    Rgn.AddRect({0, 0, 10, 10});
    Rgn.AddRect({20, 30, 5, 5});
    Rgn.AddRect({-4, 15, 2, 2});
    Rgn.GetBounds(rOut);
    // The left edge is -4 and the right edge 20 + 5 = 25, so the width is 29; the height runs from
    // 0 to 30 + 5 = 35.
    EXPECT_TRUE(RectsEqual(rOut, rect{-4, 0, 29, 35}));

    // The last pixel of {20, 30, 5, 5}; one further right is outside.
    EXPECT_TRUE(Rgn.ContainsPoint(24, 34));
    EXPECT_FALSE(Rgn.ContainsPoint(25, 34));
    EXPECT_TRUE(Rgn.IntersectsRect({9, 9, 1, 1}));
    EXPECT_FALSE(Rgn.IntersectsRect({10, 0, 10, 10})); // shares an edge only
    EXPECT_FALSE(Rgn.IntersectsRect({0, 0, 0, 10}));
    EXPECT_FALSE(rectrgn().IntersectsRect({0, 0, 10, 10}));
}

TEST(rectrgn, IteratorWithoutRegionAndAfterEnd)
{
    // Built without a region, the iterator must report the end at once.
    rectrgnitt Itt;
    rect r{};
    EXPECT_FALSE(Itt.Next(r));
    rectrgn Rgn;
    Rgn.AddRect({1, 2, 3, 4});
    Itt.Init(Rgn);
    EXPECT_TRUE(Itt.Next(r));
    EXPECT_TRUE(RectsEqual(r, rect{1, 2, 3, 4}));
    // Asking again after the end must go on giving false, not start over.
    EXPECT_FALSE(Itt.Next(r));
    EXPECT_FALSE(Itt.Next(r));
}

TEST(rectrgn, CopiesKeepOrderAndGrowPastCapacity)
{
    rectrgn Rgn;
    // 30 separate squares: more than the first array holds.
    for (int32_t i = 0; i < 30; ++i)
        Rgn.AddRect({i * 3, (i % 2) * 3, 2, 2});
    // Squares two wide at a step of three leave a free column between neighbours, so none may be
    // joined.
    ASSERT_EQ(Rgn.GetCount(), 30u);
    EXPECT_GE(Rgn.GetCapacity(), 30u);

    rectrgn Copy(Rgn);
    // The copy is sized from the 30 rectangles in use plus one, whatever capacity the source grew
    // to.
    EXPECT_EQ(Copy.GetCapacity(), 31u);
    rectrgn Assigned;
    // Gives the target a rectangle of its own, which the assignment must replace.
    Assigned.AddRect({0, 0, 1, 1});
    Assigned = Rgn;
    const std::vector<rect> vrA = RectsOf(Rgn), vrB = RectsOf(Copy), vrC = RectsOf(Assigned);
    ASSERT_EQ(vrB.size(), vrA.size());
    ASSERT_EQ(vrC.size(), vrA.size());
    for (size_t u = 0; u < vrA.size(); ++u) {
        EXPECT_TRUE(RectsEqual(vrA[u], vrB[u]));
        EXPECT_TRUE(RectsEqual(vrA[u], vrC[u]));
    }
    EXPECT_EQ(rectrgn(rectrgn()).GetCapacity(), rectrgn::RGN_MIN_CAPACITY);
}

TEST(rectrgn, OperationsWithItself)
{
    // In these calls the list being read is also the one being rewritten. Areas are compared, not
    // counts, since the same shape may be cut up differently.
    rectrgn Rgn;
    Rgn.AddRect({0, 0, 10, 10});
    Rgn.AddRect({5, 5, 10, 10});
    const uint64_t uArea = AreaOf(Rgn);
    Rgn.AddRegion(Rgn);
    EXPECT_EQ(AreaOf(Rgn), uArea);
    Rgn.Intersect(Rgn);
    EXPECT_EQ(AreaOf(Rgn), uArea);
    Rgn.SubtractRegion(Rgn);
    EXPECT_EQ(AreaOf(Rgn), 0u);
}

TEST(rectrgn, RandomSequencesMatchBitmap)
{
    std::mt19937 Rng(12345);
    // The farthest pixel is 70 + 30 - 1 = 99, inside the plane. Sizes from -2 to 0 mix empty
    // rectangles into the sequence.
    std::uniform_int_distribution<int32_t> Pos(-6, 70), Size(-2, 30), Op(0, 9);
    for (int iRun = 0; iRun < 60; ++iRun) {
        rectrgn Rgn;
        pixelset Oracle;
        for (int iStep = 0; iStep < 40; ++iStep) {
            const rect r{Pos(Rng), Pos(Rng), Size(Rng), Size(Rng)};
            const int iOp = Op(Rng);
            // Of the ten values, 0 to 4 add, 5 to 7 subtract, 8 intersects with a region and 9
            // with a rectangle. Additions lead, so that the region does not stay empty.
            if (iOp < 5) {
                Rgn.AddRect(r);
                Oracle.Set(r, true);
            } else if (iOp < 8) {
                Rgn.SubtractRect(r);
                Oracle.Set(r, false);
            } else if (iOp == 8) {
                // a region of up to three rectangles, fully inside the plane
                rectrgn Other;
                pixelset OtherSet;
                for (int k = 0; k < 3; ++k) {
                    // The remainder keeps the sign, so positions run from -6 to 39. A part may be
                    // empty, and with three empty parts the intersection clears everything.
                    const rect rPart{Pos(Rng) % 40, Pos(Rng) % 40, Size(Rng), Size(Rng)};
                    Other.AddRect(rPart);
                    OtherSet.Set(rPart, true);
                }
                Rgn.Intersect(Other);
                Oracle.Keep(OtherSet);
            } else {
                // Adding 10 makes the sizes 8 to 40, so the cut is not empty; its last possible
                // pixel is 39 + 39 = 78.
                rect rCut{Pos(Rng) % 40, Pos(Rng) % 40, Size(Rng) + 10, Size(Rng) + 10};
                Rgn.IntersectRect(rCut);
                pixelset CutSet;
                CutSet.Set(rCut, true);
                Oracle.Keep(CutSet);
            }
            // Compared after every step and stopped at the first mismatch, so the printed run and
            // step name the operation that broke the region.
            ASSERT_TRUE(MatchesOracle(Rgn, Oracle)) << "run " << iRun << " step " << iStep;
        }
    }
}
