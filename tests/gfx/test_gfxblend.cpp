/*
 * Checks pixel blending against literal results, against a plain per-channel reference, and by
 * running vector rows beside plain ones on equal copies of random pixels. ReferenceOp is the
 * yardstick for single pixels, spans and row walks, so a change to an operation's formula has to
 * be made there and in the golden table too. The random generators have fixed seeds, so a failing
 * run repeats exactly. Several row tests keep spare pixels around the span and compare whole
 * buffers, which exposes a write past either end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gfx/gfxblend.h"

namespace {

// The operations written out channel by channel, as plainly as the
// formulas read; the library's word-wide versions must agree.
uint32_t Ch(argb c, int i)
{
    return (c >> (8 * i)) & 0xFF;
}
argb Make(const uint32_t auCh[4])
{
    // Masking each channel drops the carry of a sum above 255 instead of passing it to the next
    // channel. The operations are expected to wrap like this, so a clamp here would break the
    // comparison.
    return (auCh[0] & 0xFF) | (auCh[1] & 0xFF) << 8 | (auCh[2] & 0xFF) << 16 | (auCh[3] & 0xFF) << 24;
}

// Blends s onto d; k is an extra alpha from 0 to 255 that only the _ALPHA operations read. The
// over formulas add s unscaled, as premultiplied colours need.
argb ReferenceOp(uint32_t uOp, argb s, argb d, uint32_t k)
{
    const uint32_t sa = Ch(s, 3), da = Ch(d, 3);
    uint32_t r[4];
    if (uOp == BLENDOP_KEEP)
        return d;
    if (uOp == BLENDOP_COPY)
        return s;
    // Depends on the enumerators' order: operations up to BLENDOP_IN leave d alone for the zero
    // colour, while the multiplies must turn it into zero. Without this test the opaque variants
    // would force alpha to 0xFF here.
    if (uOp <= BLENDOP_IN && s == 0)
        return d;
    switch (uOp) {
    // For 0x40FF2010 over 0x80200810, red is 255 + mul(191, 32) = 255 + 24 = 279, which wraps to
    // 0x17. Alpha is 64 + 96 = 160 (0xA0), or 0xFF in the opaque variant.
    case BLENDOP_OVER:
    case BLENDOP_OVER_OPAQUE:
        for (int c = 0; c < 3; ++c)
            r[c] = Ch(s, c) + mul(255 - sa, Ch(d, c));
        r[3] = uOp == BLENDOP_OVER ? sa + mul(255 - sa, da) : 0xFF;
        break;
    case BLENDOP_OVER_ALPHA:
    case BLENDOP_OVER_ALPHA_OPAQUE: {
        const uint32_t a = mul(k, sa);
        for (int c = 0; c < 3; ++c)
            r[c] = mul(255 - a, Ch(d, c)) + mul(k, Ch(s, c));
        r[3] = uOp == BLENDOP_OVER_ALPHA ? a + mul(255 - a, da) : 0xFF;
        break;
    }
    case BLENDOP_ATOP:
        for (int c = 0; c < 3; ++c)
            r[c] = mul(255 - sa, Ch(d, c)) + mul(da, Ch(s, c));
        r[3] = da;
        break;
    case BLENDOP_ATOP_ALPHA: {
        const uint32_t a = mul(k, sa);
        // k is applied first and da second, each with its own rounding. With s = 0x40FF2010, d =
        // 0x80200810 and k = 254, red is mul(128, 254) = 127 plus 24 from d, giving 0x97.
        for (int c = 0; c < 3; ++c)
            r[c] = mul(255 - a, Ch(d, c)) + mul(da, mul(k, Ch(s, c)));
        r[3] = da;
        break;
    }
    case BLENDOP_IN:
        for (int c = 0; c < 3; ++c)
            r[c] = mul(da, Ch(s, c));
        r[3] = da;
        break;
    case BLENDOP_MULTIPLY:
        for (int c = 0; c < 4; ++c)
            r[c] = mul(Ch(s, c), Ch(d, c));
        break;
    // Handles BLENDOP_MULTIPLY_ALPHA. The two roundings show at k = 1: alphas 0x80 and 0xFF give
    // 128, and mul(1, 128) rounds up to 1, while a red product of 4 falls to 0.
    default:
        for (int c = 0; c < 4; ++c)
            r[c] = mul(k, mul(Ch(s, c), Ch(d, c)));
        break;
    }
    return Make(r);
}

struct opcase {
    uint32_t uOp;
    argb cSrc, cDst;
    uint32_t uK;
    argb cResult;
};

// Worked out from the formulas: a translucent source over an opaque
// destination, a source whose red is above its alpha, an opaque source over
// a transparent destination, coverages 1, 254 and 0, the zero colour.
const opcase s_aGolden[] = {
    {BLENDOP_KEEP, 0x80402010, 0xFF102030, 255, 0xFF102030},
    {BLENDOP_KEEP, 0x40FF2010, 0x80200810, 255, 0x80200810},
    {BLENDOP_KEEP, 0xFF336699, 0x00000000, 255, 0x00000000},
    {BLENDOP_KEEP, 0x00000000, 0x80200810, 255, 0x80200810},
    {BLENDOP_COPY, 0x80402010, 0xFF102030, 255, 0x80402010},
    {BLENDOP_COPY, 0x40FF2010, 0x80200810, 255, 0x40FF2010},
    {BLENDOP_COPY, 0xFF336699, 0x00000000, 255, 0xFF336699},
    {BLENDOP_COPY, 0x00000000, 0x80200810, 255, 0x00000000},
    {BLENDOP_OVER, 0x80402010, 0xFF102030, 255, 0xFF483028},
    {BLENDOP_OVER, 0x40FF2010, 0x80200810, 255, 0xA017261C},
    {BLENDOP_OVER, 0xFF336699, 0x00000000, 255, 0xFF336699},
    {BLENDOP_OVER, 0x00000000, 0x80200810, 255, 0x80200810},
    {BLENDOP_OVER_ALPHA, 0x80402010, 0xFF102030, 255, 0xFF483028},
    {BLENDOP_OVER_ALPHA, 0x40FF2010, 0x80200810, 255, 0xA017261C},
    {BLENDOP_OVER_ALPHA, 0xFF336699, 0x00000000, 255, 0xFF336699},
    {BLENDOP_OVER_ALPHA, 0x80402010, 0xFF102030, 1, 0xFF102030},
    {BLENDOP_OVER_ALPHA, 0x40FF2010, 0x80200810, 254, 0xA016261C},
    {BLENDOP_OVER_ALPHA, 0xFF336699, 0x80200810, 0, 0x80200810},
    {BLENDOP_OVER_ALPHA, 0x00000000, 0x80200810, 128, 0x80200810},
    {BLENDOP_OVER_OPAQUE, 0x80402010, 0xFF102030, 255, 0xFF483028},
    {BLENDOP_OVER_OPAQUE, 0x40FF2010, 0x80200810, 255, 0xFF17261C},
    {BLENDOP_OVER_OPAQUE, 0xFF336699, 0x00000000, 255, 0xFF336699},
    {BLENDOP_OVER_OPAQUE, 0x00000000, 0x80200810, 255, 0x80200810},
    {BLENDOP_OVER_ALPHA_OPAQUE, 0x80402010, 0xFF102030, 255, 0xFF483028},
    {BLENDOP_OVER_ALPHA_OPAQUE, 0x40FF2010, 0x80200810, 255, 0xFF17261C},
    {BLENDOP_OVER_ALPHA_OPAQUE, 0xFF336699, 0x00000000, 255, 0xFF336699},
    {BLENDOP_OVER_ALPHA_OPAQUE, 0x80402010, 0xFF102030, 1, 0xFF102030},
    {BLENDOP_OVER_ALPHA_OPAQUE, 0x40FF2010, 0x80200810, 254, 0xFF16261C},
    {BLENDOP_OVER_ALPHA_OPAQUE, 0xFF336699, 0x80200810, 0, 0xFF200810},
    {BLENDOP_OVER_ALPHA_OPAQUE, 0x00000000, 0x80200810, 128, 0x80200810},
    {BLENDOP_ATOP, 0x80402010, 0xFF102030, 255, 0xFF483028},
    {BLENDOP_ATOP, 0x40FF2010, 0x80200810, 255, 0x80981614},
    {BLENDOP_ATOP, 0xFF336699, 0x00000000, 255, 0x00000000},
    {BLENDOP_ATOP, 0x00000000, 0x80200810, 255, 0x80200810},
    {BLENDOP_ATOP_ALPHA, 0x80402010, 0xFF102030, 255, 0xFF483028},
    {BLENDOP_ATOP_ALPHA, 0x40FF2010, 0x80200810, 255, 0x80981614},
    {BLENDOP_ATOP_ALPHA, 0xFF336699, 0x00000000, 255, 0x00000000},
    {BLENDOP_ATOP_ALPHA, 0x80402010, 0xFF102030, 1, 0xFF102030},
    {BLENDOP_ATOP_ALPHA, 0x40FF2010, 0x80200810, 254, 0x80971614},
    {BLENDOP_ATOP_ALPHA, 0xFF336699, 0x80200810, 0, 0x80200810},
    {BLENDOP_ATOP_ALPHA, 0x00000000, 0x80200810, 128, 0x80200810},
    {BLENDOP_IN, 0x80402010, 0xFF102030, 255, 0xFF402010},
    {BLENDOP_IN, 0x40FF2010, 0x80200810, 255, 0x80801008},
    {BLENDOP_IN, 0xFF336699, 0x00000000, 255, 0x00000000},
    {BLENDOP_IN, 0x00000000, 0x80200810, 255, 0x80200810},
    {BLENDOP_MULTIPLY, 0x80402010, 0xFF102030, 255, 0x80040403},
    {BLENDOP_MULTIPLY, 0x40FF2010, 0x80200810, 255, 0x20200101},
    {BLENDOP_MULTIPLY, 0xFF336699, 0x00000000, 255, 0x00000000},
    {BLENDOP_MULTIPLY, 0x00000000, 0x80200810, 255, 0x00000000},
    {BLENDOP_MULTIPLY_ALPHA, 0x80402010, 0xFF102030, 255, 0x80040403},
    {BLENDOP_MULTIPLY_ALPHA, 0x40FF2010, 0x80200810, 255, 0x20200101},
    {BLENDOP_MULTIPLY_ALPHA, 0xFF336699, 0x00000000, 255, 0x00000000},
    {BLENDOP_MULTIPLY_ALPHA, 0x80402010, 0xFF102030, 1, 0x01000000},
    {BLENDOP_MULTIPLY_ALPHA, 0x40FF2010, 0x80200810, 254, 0x20200101},
    {BLENDOP_MULTIPLY_ALPHA, 0xFF336699, 0x80200810, 0, 0x00000000},
    {BLENDOP_MULTIPLY_ALPHA, 0x00000000, 0x80200810, 128, 0x00000000},
    // transparent but not the zero colour: no zero test, the colour adds
    {BLENDOP_OVER, 0x00102030, 0xFF405060, 255, 0xFF507090},
    {BLENDOP_OVER_ALPHA, 0x00102030, 0xFF405060, 128, 0xFF486078},
    {BLENDOP_OVER_OPAQUE, 0x00102030, 0xFF405060, 255, 0xFF507090},
    {BLENDOP_ATOP, 0x00102030, 0xFF405060, 255, 0xFF507090},
    {BLENDOP_ATOP_ALPHA, 0x00102030, 0xFF405060, 128, 0xFF486078},
    {BLENDOP_IN, 0x00102030, 0xFF405060, 255, 0xFF102030},
    {BLENDOP_MULTIPLY, 0x00102030, 0xFF405060, 255, 0x00040A12},
};

// Besides ordinary colours, the list has one with red above its alpha and one with colour but no
// alpha; both can push a channel past 255.
const argb s_acSources[] = {0x00000000, 0xFF336699, 0x80402010, 0x40FF2010, 0x00102030, 0xFFFFFFFF, 0x01010101};
const argb s_acDests[] = {0xFF102030, 0x00000000, 0x80200810, 0xFFFFFFFF, 0x10FF8040};
const uint32_t s_auAlphas[] = {0, 1, 64, 128, 192, 254, 255};

} // namespace

// ReferenceOp shares mul with the operations under test, so a change in its rounding could pass
// every comparison with the reference. These literal results would still show it.
TEST(gfxblend, OperationsGiveWorkedResults)
{
    for (const opcase& Case : s_aGolden)
        EXPECT_EQ(BlendPixelOp(Case.uOp, Case.cSrc, Case.cDst, Case.uK), Case.cResult)
            << "op " << Case.uOp << std::hex << " src " << Case.cSrc << " dst " << Case.cDst << std::dec << " k "
            << Case.uK;
}

TEST(gfxblend, OperationsMatchChannelFormulas)
{
    for (uint32_t uOp = 0; uOp < BLENDOP_COUNT; ++uOp)
        for (argb s : s_acSources)
            for (argb d : s_acDests)
                for (uint32_t k : s_auAlphas)
                    ASSERT_EQ(BlendPixelOp(uOp, s, d, k), ReferenceOp(uOp, s, d, k))
                        << "op " << uOp << std::hex << " src " << s << " dst " << d << std::dec << " k " << k;
    // Random words are not premultiplied, so channels above their alpha are common and the
    // wrapping of sums is tested along with the formulas.
    std::mt19937 Rng(7);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t uOp = Rng() % BLENDOP_COUNT;
        const argb s = Rng(), d = Rng();
        const uint32_t k = Rng() & 0xFF;
        ASSERT_EQ(BlendPixelOp(uOp, s, d, k), ReferenceOp(uOp, s, d, k));
    }
}

TEST(gfxblend, ZeroColourAndOpaqueVariants)
{
    const argb cDst = 0x80200810;
    // Needs the enumerators from OVER to IN to be contiguous. The destination is translucent, so
    // an opaque variant that forced alpha for the zero colour would be noticed.
    for (uint32_t uOp = BLENDOP_OVER; uOp <= BLENDOP_IN; ++uOp)
        EXPECT_EQ(BlendPixelOp(uOp, 0, cDst, 255), cDst) << uOp;
    EXPECT_EQ(BlendPixelOp(BLENDOP_MULTIPLY, 0, cDst, 255), 0u);
    EXPECT_EQ(BlendPixelOp(BLENDOP_MULTIPLY_ALPHA, 0, cDst, 128), 0u);
    EXPECT_EQ(BlendPixelOp(BLENDOP_COPY, 0, cDst, 255), 0u);
    // Over a transparent destination: the opaque variant forces alpha 0xFF.
    EXPECT_EQ(BlendPixelOp(BLENDOP_OVER_OPAQUE, 0x80402010, 0, 255), 0xFF402010u);
    EXPECT_EQ(BlendPixelOp(BLENDOP_OVER, 0x80402010, 0, 255), 0x80402010u);
}

TEST(gfxblend, ModeAndCoverageTables)
{
    const uint32_t auMode[BLENDMODE_COUNT] = {1, 2, 4, 6, 8, 9, 0, 0};
    // Operations for alphas 1 to 254, indexed by mode. The fifth mode goes from operation 8 to 7:
    // BLENDMODE_IN has no alpha variant of its own and uses BLENDOP_ATOP_ALPHA instead.
    const uint32_t auModeAlpha[BLENDMODE_COUNT] = {1, 3, 5, 7, 7, 10, 0, 0};
    // Maps each operation to the one used under partial coverage. An operation that already takes
    // an alpha maps to itself, so applying the table twice changes nothing.
    const uint32_t auCoverage[BLENDOP_COUNT] = {0, 1, 3, 3, 5, 5, 7, 7, 7, 10, 10};
    for (uint32_t uMode = 0; uMode < BLENDMODE_COUNT; ++uMode) {
        EXPECT_EQ(ModeOp(uMode), auMode[uMode]);
        EXPECT_EQ(ModeOp(uMode + 8), auMode[uMode]) << "only the low 3 bits count";
        EXPECT_EQ(BlitModeOp(uMode, 255), auMode[uMode]);
        EXPECT_EQ(BlitModeOp(uMode, 1000), auMode[uMode]);
        EXPECT_EQ(BlitModeOp(uMode, 1), auModeAlpha[uMode]);
        EXPECT_EQ(BlitModeOp(uMode, 254), auModeAlpha[uMode]);
        // Alpha 0 makes a blit do nothing, except in mode 0, which ignores alpha and still copies.
        EXPECT_EQ(BlitModeOp(uMode, 0), uMode == 0 ? 1u : 0u);
    }
    for (uint32_t uOp = 0; uOp < BLENDOP_COUNT; ++uOp)
        EXPECT_EQ(CoverageOp(uOp), auCoverage[uOp]);
}

TEST(gfxblend, SpansMatchPerPixelOperation)
{
    std::mt19937 Rng(3);
    const int32_t aiLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100};
    for (uint32_t uOp = 0; uOp < BLENDOP_COUNT; ++uOp)
        for (argb cColour : s_acSources)
            for (int32_t n : aiLengths)
                for (int32_t iOffset = 0; iOffset < 4; ++iOffset) {
                    // At the largest offset, 3, five spare pixels remain behind the span. The four
                    // offsets start it at each pixel position within a 16-byte group, so unaligned
                    // heads are covered.
                    std::vector<argb> vRow(static_cast<size_t>(n + 8));
                    for (argb& c : vRow)
                        c = Rng();
                    std::vector<argb> vWant = vRow;
                    for (int32_t i = 0; i < n; ++i)
                        vWant[static_cast<size_t>(iOffset + i)] =
                            ReferenceOp(uOp, cColour, vWant[static_cast<size_t>(iOffset + i)], 128);
                    BlendSpan(vRow.data() + iOffset, n, cColour, uOp, 128);
                    ASSERT_EQ(vRow, vWant) << "op " << uOp << " n " << n << " offset " << iOffset;
                }
}

TEST(gfxblend, VectorOverFillMatchesPlain)
{
    // The comparison below sees only pixels and could not tell which path produced them, so the
    // presence of the vector path is checked separately.
    EXPECT_EQ(HasVectorOverFill(), GFX_EXPECT_VECTOR != 0);
    std::mt19937 Rng(11);
    for (int iRun = 0; iRun < 400; ++iRun) {
        // n may be 0, and offset plus n is at most n + 3, which leaves at least one guard pixel at
        // the end.
        const int32_t n = static_cast<int32_t>(Rng() % 90);
        const int32_t iOffset = static_cast<int32_t>(Rng() % 4);
        argb cColour = Rng();
        if (iRun % 5 == 0)
            cColour &= 0x00FFFFFF; // alpha 0, colour left: wraps modulo 256
        std::vector<argb> vA(static_cast<size_t>(n + 4));
        for (argb& c : vA)
            c = Rng();
        std::vector<argb> vB = vA;
        OverFillRowPlain(vA.data() + iOffset, n, cColour);
        OverFillRowVector(vB.data() + iOffset, n, cColour);
        ASSERT_EQ(vA, vB) << "run " << iRun;
    }
}

TEST(gfxblend, VectorOverBlitMatchesPlain)
{
    std::mt19937 Rng(13);
    for (int iRun = 0; iRun < 400; ++iRun) {
        const int32_t n = static_cast<int32_t>(Rng() % 70);
        std::vector<argb> vSrc(static_cast<size_t>(n)), vA(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            // Runs of opaque and of zero pixels take the vector path's shortcuts.
            const uint32_t uKind = (static_cast<uint32_t>(i) / 4 + static_cast<uint32_t>(iRun)) % 4;
            // Dividing i by 4 gives groups of four pixels: in run 0, pixels 0 to 3 are zero, 4 to
            // 7 opaque and 8 to 15 random. Adding iRun shifts the pattern, so each kind gets to
            // start a row.
            vSrc[static_cast<size_t>(i)] = uKind == 0   ? 0
                                           : uKind == 1 ? (Rng() | 0xFF000000u)
                                                        : static_cast<argb>(Rng());
            vA[static_cast<size_t>(i)] = Rng();
        }
        std::vector<argb> vB = vA;
        OverBlitRowPlain(vA.data(), vSrc.data(), n);
        OverBlitRowVector(vB.data(), vSrc.data(), n);
        ASSERT_EQ(vA, vB) << "run " << iRun;
    }
}

TEST(gfxblend, RowBlittersWalkEveryStep)
{
    // A 6 x 5 destination, source rows of 3 pixels, each step of the walk.
    constexpr int32_t W = 6, H = 5;
    // iStep leads from one pixel of a row to the next, and iRowAdj is added after n steps. The
    // next row therefore starts n * iStep + iRowAdj away from the start of the current one.
    struct walkcase {
        int32_t iStep, iStart, n, m, iRowAdj;
    };
    // In the quarter turn, three steps of 6 from index 5 move 18 ahead, and the adjustment of -1 -
    // 18 brings the walk to index 4, the top of the column to the left. No case visits a pixel
    // twice, so the order of visits cannot affect the result.
    const walkcase aCases[] = {
        {1, 0, 3, 4, W - 3},              // upright
        {-1, 2, 3, 4, W + 3},             // mirrored
        {W, 5, 3, 4, -1 - W * 3},         // quarter turn: columns, rows leftward
        {-W, 2 * W + 0, 3, 5, 1 + W * 3}, // columns upward, rows rightward
        {-1, 4 * W + 2, 3, 4, -W + 3},    // half turn
    };
    std::mt19937 Rng(5);
    for (uint32_t uOp = 1; uOp < BLENDOP_COUNT; ++uOp)
        for (const walkcase& Case : aCases) {
            // Source rows are 8 pixels apart although only 3 are used, so mixing up the row length
            // and the stride reads wrong pixels.
            std::vector<argb> vSrc(static_cast<size_t>(8 * Case.m)), vDst(W * H);
            for (argb& c : vSrc)
                c = Rng();
            for (argb& c : vDst)
                c = Rng();
            std::vector<argb> vWant = vDst;
            for (int32_t j = 0; j < Case.m; ++j)
                for (int32_t i = 0; i < Case.n; ++i) {
                    const int32_t iAt = Case.iStart + j * (Case.iStep * Case.n + Case.iRowAdj) + i * Case.iStep;
                    ASSERT_TRUE(iAt >= 0 && iAt < W * H);
                    vWant[static_cast<size_t>(iAt)] =
                        ReferenceOp(uOp, vSrc[static_cast<size_t>(j * 8 + i)], vWant[static_cast<size_t>(iAt)], 200);
                }
            g_apfnRowBlit[uOp](Case.n, Case.m, Case.iRowAdj, Case.iStep, 8, vDst.data() + Case.iStart, vSrc.data(),
                               200);
            ASSERT_EQ(vDst, vWant) << "op " << uOp << " step " << Case.iStep;
        }
    EXPECT_EQ(g_apfnRowBlit[BLENDOP_KEEP], nullptr);
}

TEST(gfxblend, OverCoverageRowsMatchThePerPixelOperation)
{
    // Cells that count in their low 3 bits, and cells of sub-pixel bits
    // whose number counts.
    struct cellkind {
        bool bSubPixels;
        uint32_t uFullWord;
        // Indexed by the cell's value or by its number of set bits. Four set bits are the most a
        // cell can hold, so the second kind never reaches the last three entries.
        uint32_t auAlpha[8];
    };
    const cellkind aKinds[] = {
        {false, 0x44444444u, {0, 64, 128, 192, 255, 63, 127, 191}},
        {true, 0xFFFFFFFFu, {0, 64, 128, 192, 255, 0, 0, 0}},
    };
    std::mt19937 Rng(23);
    for (const cellkind& Kind : aKinds)
        for (int iRun = 0; iRun < 400; ++iRun) {
            const int32_t iWords = 1 + static_cast<int32_t>(Rng() % 12);
            std::vector<uint32_t> vuCells(static_cast<size_t>(iWords));
            for (uint32_t& u : vuCells) {
                // empty words, full words and mixed ones, with the spare bit set now and then;
                // in every third run mostly empty ones, so that blocks of them occur
                const uint32_t uKind = Rng() % (iRun % 3 == 0 ? 16 : 4);
                // With 16 kinds, 13 of them give an empty word; with 4 kinds only one does. Random
                // words also set the top bit of some cells.
                u = uKind == 1 ? Kind.uFullWord : uKind == 2 || uKind == 3 ? static_cast<uint32_t>(Rng()) : 0;
            }
            const int64_t iFirst = Rng() % (8 * iWords);
            // The + 1 lets the run reach the very last cell but not pass it; n = 0 also occurs.
            const int32_t n = static_cast<int32_t>(Rng() % (8 * iWords - iFirst + 1));
            // the zero colour, opaque and translucent ones
            const argb cColour =
                iRun % 5 == 0 ? ARGB_ZERO : (iRun % 5 == 1 ? 0xFF000000u | Rng() : MulPixel(Rng(), 200));
            std::vector<argb> vDst(static_cast<size_t>(n) + 2), vWant;
            for (argb& c : vDst)
                c = Rng();
            vWant = vDst;
            for (int32_t i = 0; i < n; ++i) {
                const int64_t iCell = iFirst + i;
                // Eight cells to a word, lowest bits first: cell 10 is in word 1, shifted down by
                // 8.
                const uint32_t uNibble = (vuCells[static_cast<size_t>(iCell / 8)] >> (iCell % 8 * 4)) & 15;
                // The same bits mean different things: 1100 has two set bits and gives alpha 128,
                // but its low three bits are 4 and give 255.
                const uint32_t v = Kind.bSubPixels ? static_cast<uint32_t>(__builtin_popcount(uNibble)) : uNibble & 7;
                if (v != 0)
                    vWant[static_cast<size_t>(i + 1)] =
                        BlendPixelOp(BLENDOP_OVER_ALPHA, cColour, vWant[static_cast<size_t>(i + 1)], Kind.auAlpha[v]);
            }
            // The row functions are not told the kind of cell, so it has to reach them through the
            // setter chosen here.
            coverageover Over;
            if (Kind.bSubPixels)
                Over.SetSubPixels(cColour, Kind.auAlpha);
            else
                Over.Set(cColour, Kind.auAlpha);
            // Copied before the plain version changes vDst, so both start from the same pixels.
            std::vector<argb> vVector = vDst;
            OverCoverageRowPlain(vDst.data() + 1, n, vuCells.data(), iFirst, Over);
            ASSERT_EQ(vDst, vWant) << "sub-pixels " << Kind.bSubPixels << ", run " << iRun;
            OverCoverageRowVector(vVector.data() + 1, n, vuCells.data(), iFirst, Over);
            ASSERT_EQ(vVector, vWant) << "vector, sub-pixels " << Kind.bSubPixels << ", run " << iRun;
        }
}
