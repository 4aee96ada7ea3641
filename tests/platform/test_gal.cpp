/*
 * Runs the 2D graphics interface against a simulated device and judges it by the pixels and status
 * codes that come back. Memory is allocated and locked through one command structure. The lock
 * yields an address for the engine and a pointer for the test, both onto the same bytes. A drawing
 * test then sets target, source and clip, draws, and reads the result through the pointer. The
 * counters and limits in galsim are not part of the fixture, so tests take a starting value and
 * compare against that.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "gal.h"
#include "galsim.h"

namespace {

// One OS, HAL and engine for a test.
class galtest : public ::testing::Test
{
protected:
    // The order matters: the HAL is built on the OS, and the engine is refused with
    // GAL_ERR_NOT_SUPPORTED until the hardware type is set to 2D. A failed ASSERT here skips the
    // test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_EQ(gcoOS_Construct(nullptr, &m_pOs), GAL_OK);
        ASSERT_EQ(gcoHAL_Construct(nullptr, m_pOs, &m_pHal), GAL_OK);
        ASSERT_EQ(gcoHAL_SetHardwareType(m_pHal, GAL_HARDWARE_2D), GAL_OK);
        ASSERT_EQ(gcoHAL_Get2DEngine(m_pHal, &m_p2D), GAL_OK);
    }
    void TearDown() override
    {
        // Torn down in reverse order of construction, as the engine came from the HAL and the HAL
        // was built on the OS.
        gco2D_Destroy(m_p2D);
        gcoHAL_Destroy(m_pHal);
        gcoOS_Destroy(m_pOs);
        galsim::ClearFaults();
    }

    // The handle serves unlock and release, uAddress is what the engine is given, and puPixels is
    // the test's own view of the same memory.
    struct block {
        galnode hNode = 0;
        uint32_t uAddress = 0;
        uint32_t* puPixels = nullptr;
    };
    // Allocates and locks in two commands. EXPECT is used because gtest's ASSERT macros cannot
    // stand in a function that returns a value.
    block Allocate(uint32_t uBytes)
    {
        block b;
        galhalinterface iface = {};
        iface.uCommand = GAL_CMD_ALLOCATE_LINEAR_VIDEO_MEMORY;
        iface.u.alloc.uBytes = uBytes;
        iface.u.alloc.uAlignment = 64;
        iface.u.alloc.uType = GAL_SURF_BITMAP;
        iface.u.alloc.uPool = GAL_POOL_DEFAULT;
        EXPECT_EQ(gcoHAL_Call(m_pHal, &iface), GAL_OK);
        b.hNode = iface.u.alloc.hNode;
        // Cleared so that nothing of the allocation request carries over into the lock; the handle
        // has to be saved before this.
        iface = {};
        iface.uCommand = GAL_CMD_LOCK_VIDEO_MEMORY;
        iface.u.lock.hNode = b.hNode;
        EXPECT_EQ(gcoHAL_Call(m_pHal, &iface), GAL_OK);
        b.uAddress = iface.u.lock.uAddress;
        b.puPixels = static_cast<uint32_t*>(iface.u.lock.pMemory);
        return b;
    }
    // Unlock has to come first, as releasing a locked node is refused with GAL_ERR_MEMORY_LOCKED.
    // The zeroed structure leaves bAsynchronous at 0, so the unlock happens at once. The caller's
    // block keeps its old address and pointer, which must not be used for pixels any more.
    void Free(const block& b)
    {
        galhalinterface iface = {};
        iface.uCommand = GAL_CMD_UNLOCK_VIDEO_MEMORY;
        iface.u.unlock.hNode = b.hNode;
        iface.u.unlock.uType = GAL_SURF_BITMAP;
        EXPECT_EQ(gcoHAL_Call(m_pHal, &iface), GAL_OK);
        iface = {};
        iface.uCommand = GAL_CMD_RELEASE_VIDEO_MEMORY;
        iface.u.release.hNode = b.hNode;
        EXPECT_EQ(gcoHAL_Call(m_pHal, &iface), GAL_OK);
    }
    // The stride is in bytes: 64 is a row of 16 pixels of four bytes. A width and height of 0
    // state no surface size, so only the memory itself bounds the drawing.
    galstatus Target(const block& b, uint32_t uStride, uint32_t uW, uint32_t uH)
    {
        return gco2D_SetGenericTarget(m_p2D, &b.uAddress, 1, &uStride, 1, GAL_TILING_LINEAR, GAL_FORMAT_A8R8G8B8,
                                      GAL_ROT_0, uW, uH);
    }
    // Width and height are those of the picture as it lies in memory, before any turn.
    galstatus Source(const block& b, uint32_t uStride, uint32_t uRotation, uint32_t uW, uint32_t uH)
    {
        return gco2D_SetGenericSource(m_p2D, &b.uAddress, 1, &uStride, 1, GAL_TILING_LINEAR, GAL_FORMAT_A8R8G8B8,
                                      uRotation, uW, uH);
    }

    galos* m_pOs = nullptr;
    galhal* m_pHal = nullptr;
    gal2d* m_p2D = nullptr;
};

} // namespace

// A turned source seen whole: [A B C / D E F] in each of the six ways.
TEST_F(galtest, SixRotations)
{
    // uW and uH are the size after the turn; szPixels lists the expected rows from the top,
    // joined, one letter a pixel.
    struct rotcase {
        uint32_t uRotation;
        uint32_t uW, uH;
        const char* szPixels;
    };
    // For the clockwise turn the left column, read upwards, becomes the top row: D A, then E B,
    // then F C, which is two wide and three high.
    const rotcase CASES[] = {
        {GAL_ROT_0, 3, 2, "ABCDEF"},   {GAL_ROT_270, 2, 3, "DAEBFC"}, // a quarter turn clockwise
        {GAL_ROT_180, 3, 2, "FEDCBA"}, {GAL_ROT_90, 2, 3, "CFBEAD"},  // a quarter turn anticlockwise
        {GAL_FLIP_X, 3, 2, "CBAFED"},  {GAL_FLIP_Y, 3, 2, "DEFABC"},
    };
    block src = Allocate(64 * 2);
    block dst = Allocate(64 * 3);
    const char* szSrc = "ABCDEF";
    // The letter goes into the lowest byte. For i = 4 the index is 1 * 16 + 1 = 17 and the pixel
    // becomes 0xFF000045, an E.
    for (uint32_t i = 0; i < 6; ++i)
        src.puPixels[(i / 3) * 16 + i % 3] = 0xFF000000u | uint32_t(szSrc[i]);
    for (const rotcase& tc : CASES) {
        // Wiped for each case, so pixels left by the one before cannot make it pass.
        std::memset(dst.puPixels, 0, 64 * 3);
        ASSERT_EQ(Target(dst, 64, 0, 0), GAL_OK);
        ASSERT_EQ(Source(src, 64, tc.uRotation, 3, 2), GAL_OK);
        // The source rectangle is given in turned coordinates, hence tc.uW by tc.uH and not 3 by
        // 2. It doubles as the destination, so nothing is stretched.
        galrect rcS = {0, 0, int32_t(tc.uW), int32_t(tc.uH)};
        ASSERT_EQ(gco2D_SetSource(m_p2D, &rcS), GAL_OK);
        galrect rcClip = {0, 0, 16, 3};
        ASSERT_EQ(gco2D_SetClipping(m_p2D, &rcClip), GAL_OK);
        ASSERT_EQ(gco2D_Blit(m_p2D, 1, &rcS, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8), GAL_OK);
        std::string sGot;
        for (uint32_t y = 0; y < tc.uH; ++y)
            for (uint32_t x = 0; x < tc.uW; ++x)
                sGot += char(dst.puPixels[y * 16 + x] & 0xFF);
        EXPECT_EQ(sGot, tc.szPixels) << "rotation " << tc.uRotation;
    }
    Free(src);
    Free(dst);
}

// Source factor "straight" is the destination's alpha, the destination
// factor the source's; "colour" the other pixel's own channel; sums saturate.
TEST_F(galtest, BlendFactors)
{
    struct blendcase {
        uint32_t uSrcFactor, uDstFactor;
        uint32_t uSrc, uDst, uExpected;
    };
    // In "over" the inverse source alpha is 255 - 128 = 127, so blue is 0x10 + 0xFF * 127 / 255 =
    // 0x8F. In "atop" blue is 8.03 + 63.75, expected as 0x48; cutting off the fractions would give
    // 0x47.
    const blendcase CASES[] = {
        {GAL_FACTOR_ONE, GAL_FACTOR_INVERSED, 0x80402010, 0xFF0000FF, 0xFF40208F},      // over
        {GAL_FACTOR_STRAIGHT, GAL_FACTOR_INVERSED, 0x80402010, 0x80000080, 0x80201048}, // atop
        {GAL_FACTOR_COLOR, GAL_FACTOR_ZERO, 0xFF808080, 0x80402010, 0x80201008},        // multiply
        {GAL_FACTOR_STRAIGHT, GAL_FACTOR_ZERO, 0xFFFFFFFF, 0x40000000, 0x40404040},     // times the alpha
        {GAL_FACTOR_ZERO, GAL_FACTOR_ONE, 0xFFFFFFFF, 0x12345678, 0x12345678},
        {GAL_FACTOR_ONE, GAL_FACTOR_ONE, 0xC0C0C0C0, 0xC0C0C0C0, 0xFFFFFFFF},      // saturated
        {GAL_FACTOR_ONE, GAL_FACTOR_INVERSED, 0x00000000, 0x87654321, 0x87654321}, // zero changes nothing
    };
    block dst = Allocate(64);
    for (const blendcase& tc : CASES) {
        // Written anew for each case, since the blend reads the destination and then overwrites
        // it.
        dst.puPixels[0] = tc.uDst;
        ASSERT_EQ(Target(dst, 64, 16, 1), GAL_OK);
        ASSERT_EQ(gco2D_EnableAlphaBlend(m_p2D, 0xFF, 0xFF, 0, 0, 0, 0, tc.uSrcFactor, tc.uDstFactor, 0, 0), GAL_OK);
        galrect rc = {0, 0, 1, 1};
        ASSERT_EQ(gco2D_SetClipping(m_p2D, &rc), GAL_OK);
        // The fill colour passes through the blend as a source pixel would, so the factors can be
        // tested without a source surface.
        ASSERT_EQ(gco2D_Clear(m_p2D, 1, &rc, tc.uSrc, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8), GAL_OK);
        EXPECT_EQ(dst.puPixels[0], tc.uExpected) << std::hex << tc.uSrc << " on " << tc.uDst;
        ASSERT_EQ(gco2D_DisableAlphaBlend(m_p2D), GAL_OK);
    }
    Free(dst);
}

// A 2 x 2 source filtered onto 3 x 3: the corners, and their averages between.
TEST_F(galtest, FilterBlitSamplesBilinear)
{
    block src = Allocate(64 * 2);
    block dst = Allocate(64 * 3);
    // The second row starts at index 16. Each colour channel is 0xFE because half of that is a
    // whole number, 0x7F.
    src.puPixels[0] = 0xFF000000;
    src.puPixels[1] = 0xFF0000FE;
    src.puPixels[16] = 0xFF00FE00;
    src.puPixels[17] = 0xFFFE0000;
    uint32_t uStride = 64;
    galrect rcS = {0, 0, 2, 2};
    galrect rcD = {0, 0, 3, 3};
    galrect rcSub = {0, 0, 3, 3};
    ASSERT_EQ(gco2D_FilterBlitEx2(m_p2D, &src.uAddress, 1, &uStride, 1, 0, GAL_FORMAT_A8R8G8B8, GAL_ROT_0, 2, 2, &rcS,
                                  &dst.uAddress, 1, &uStride, 1, 0, GAL_FORMAT_A8R8G8B8, GAL_ROT_0, 16, 3, &rcD,
                                  &rcSub),
              GAL_OK);
    // Three target pixels span two source pixels, so the step is one half: columns 0 and 2 fall on
    // source pixels, column 1 midway. Indexes 32 and 34 are the ends of the third row.
    EXPECT_EQ(dst.puPixels[0], 0xFF000000u);
    EXPECT_EQ(dst.puPixels[2], 0xFF0000FEu);
    EXPECT_EQ(dst.puPixels[32], 0xFF00FE00u);
    EXPECT_EQ(dst.puPixels[34], 0xFFFE0000u);
    EXPECT_EQ(dst.puPixels[1], 0xFF00007Fu); // halfway, the weight 127 of 255
    Free(src);
    Free(dst);
}

// Nothing outside the memory behind an address is read or written.
TEST_F(galtest, AccessOutsideTheMemoryIsRefused)
{
    block b = Allocate(64 * 2);
    b.puPixels[0] = 0x11111111;
    ASSERT_EQ(Target(b, 64, 0, 0), GAL_OK);
    // Three rows of 64 bytes need 192, but the block has 128.
    galrect rcBig = {0, 0, 16, 3};
    ASSERT_EQ(gco2D_SetClipping(m_p2D, &rcBig), GAL_OK);
    EXPECT_EQ(gco2D_Clear(m_p2D, 1, &rcBig, 0xFFFFFFFF, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8),
              GAL_ERR_INVALID_ARGUMENT);
    // The first pixel lies inside the block, so its old value shows that the refusal comes before
    // anything is written.
    EXPECT_EQ(b.puPixels[0], 0x11111111u);
    // Four rows are claimed over memory for two, and this is still accepted: the bounds are
    // checked when drawing, not when the surface is set.
    ASSERT_EQ(Source(b, 64, GAL_ROT_0, 16, 4), GAL_OK);
    // Rows 2 and 3 are within the stated surface but begin at byte 128, just past the block. The
    // destination fits, so the source alone causes the refusal.
    galrect rcS = {0, 2, 4, 4};
    ASSERT_EQ(gco2D_SetSource(m_p2D, &rcS), GAL_OK);
    galrect rcD = {0, 0, 4, 2};
    EXPECT_EQ(gco2D_Blit(m_p2D, 1, &rcD, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8),
              GAL_ERR_INVALID_ARGUMENT);
    // A surface size given is a bound as well.
    ASSERT_EQ(Target(b, 64, 4, 2), GAL_OK);
    // Five pixels take 20 bytes and lie well within the memory; only the stated width of 4 forbids
    // them.
    galrect rcWide = {0, 0, 5, 1};
    ASSERT_EQ(gco2D_SetClipping(m_p2D, &rcWide), GAL_OK);
    EXPECT_EQ(gco2D_Clear(m_p2D, 1, &rcWide, 0, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8),
              GAL_ERR_INVALID_ARGUMENT);
    Free(b);
    // Unlocked memory has no engine address.
    EXPECT_EQ(Target(b, 64, 0, 0), GAL_OK);
    galrect rc = {0, 0, 1, 1};
    EXPECT_EQ(gco2D_Clear(m_p2D, 1, &rc, 0, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8),
              GAL_ERR_INVALID_ARGUMENT);
}

// A deferred unlock is left to the caller; scheduled events run at the commit.
TEST_F(galtest, ScheduledRelease)
{
    uint32_t uNodes = galsim::LiveNodes();
    block b = Allocate(256);
    galhalinterface iface = {};
    iface.uCommand = GAL_CMD_UNLOCK_VIDEO_MEMORY;
    iface.u.unlock.hNode = b.hNode;
    iface.u.unlock.uType = GAL_SURF_BITMAP;
    iface.u.unlock.bAsynchronous = 1;
    ASSERT_EQ(gcoHAL_Call(m_pHal, &iface), GAL_OK);
    // The flag coming back as 1 says that the unlock is still to be done, which the count of
    // locked nodes confirms.
    EXPECT_EQ(iface.u.unlock.bAsynchronous, 1);
    EXPECT_EQ(galsim::LockedNodes(), uNodes + 1);
    // Still locked: the release is refused.
    galhalinterface release = {};
    release.uCommand = GAL_CMD_RELEASE_VIDEO_MEMORY;
    release.u.release.hNode = b.hNode;
    // A copy is sent because a call may write its answers into the structure, and release is
    // queued later on.
    galhalinterface refused = release;
    EXPECT_EQ(gcoHAL_Call(m_pHal, &refused), GAL_ERR_MEMORY_LOCKED);
    // With the flag cleared, the queued event carries out the unlock itself. It must be queued
    // ahead of the release, which a locked node would refuse.
    iface.u.unlock.bAsynchronous = 0;
    ASSERT_EQ(gcoHAL_ScheduleEvent(m_pHal, &iface), GAL_OK);
    ASSERT_EQ(gcoHAL_ScheduleEvent(m_pHal, &release), GAL_OK);
    EXPECT_EQ(galsim::LiveNodes(), uNodes + 1);
    EXPECT_EQ(galsim::PendingEvents(), 2u);
    ASSERT_EQ(gcoHAL_Commit(m_pHal, 1), GAL_OK);
    EXPECT_EQ(galsim::LiveNodes(), uNodes);
    EXPECT_EQ(galsim::PendingEvents(), 0u);
}

// Several threads allocate and give back at once: every block gets its own addresses.
TEST_F(galtest, AllocationFromSeveralThreads)
{
    constexpr int THREAD_CNT = 4;
    constexpr int ROUND_CNT = 100;
    uint32_t uNodes = galsim::LiveNodes();
    // Sized before the threads start and never resized after, and each thread appends only to its
    // own inner vector, so no lock is needed.
    std::vector<std::vector<uint32_t>> vvuAddresses(THREAD_CNT);
    std::vector<std::thread> vThreads;
    for (int t = 0; t < THREAD_CNT; ++t)
        vThreads.emplace_back([&, t] {
            // Blocks are kept until the loop ends, so no address can be handed out twice within a
            // thread. Sizes run from 64 to 448 bytes.
            std::vector<block> vKept;
            for (int i = 0; i < ROUND_CNT; ++i) {
                block b = Allocate(uint32_t(64 * (1 + (i % 7))));
                b.puPixels[0] = uint32_t(t);
                vvuAddresses[size_t(t)].push_back(b.uAddress);
                vKept.push_back(b);
            }
            for (const block& b : vKept) {
                // Had another thread been given overlapping memory, its number could stand here
                // instead.
                EXPECT_EQ(b.puPixels[0], uint32_t(t));
                Free(b);
            }
        });
    for (std::thread& th : vThreads)
        th.join();
    std::set<uint32_t> setAll;
    for (const auto& vu : vvuAddresses)
        setAll.insert(vu.begin(), vu.end());
    // Within one thread all its blocks were alive at once, so all differ.
    for (const auto& vu : vvuAddresses)
        EXPECT_EQ(std::set<uint32_t>(vu.begin(), vu.end()).size(), vu.size());
    EXPECT_EQ(galsim::LiveNodes(), uNodes);
}

// An allocation beyond the limit fails with a status, and foreign memory can be drawn to for as
// long as it is mapped.
TEST_F(galtest, MemoryLimitAndPhysicalRanges)
{
    // Set relative to what is alive already, leaving 1024 bytes of room, so the request for 4096
    // fails whatever came before.
    galsim::SetMemoryLimit(galsim::LiveBytes() + 1024);
    galhalinterface iface = {};
    iface.uCommand = GAL_CMD_ALLOCATE_LINEAR_VIDEO_MEMORY;
    iface.u.alloc.uBytes = 4096;
    iface.u.alloc.uAlignment = 64;
    iface.u.alloc.uType = GAL_SURF_BITMAP;
    iface.u.alloc.uPool = GAL_POOL_DEFAULT;
    EXPECT_EQ(gcoHAL_Call(m_pHal, &iface), GAL_ERR_OUT_OF_MEMORY);
    galsim::SetMemoryLimit(256ull << 20);

    // 64 pixels are 256 bytes, four rows of 16. The second mapping below starts 128 bytes into
    // that range.
    std::vector<uint32_t> vuFb(64, 0);
    EXPECT_TRUE(galsim::MapPhysical(0x90000000u, vuFb.data(), 256));
    EXPECT_FALSE(galsim::MapPhysical(0x90000080u, vuFb.data(), 64)); // overlaps
    EXPECT_FALSE(galsim::MapPhysical(0x20000000u, vuFb.data(), 64)); // video memory's own range
    // Filled by hand with an address only. It has no node, so it must not go through Free.
    block fb;
    fb.uAddress = 0x90000000u;
    ASSERT_EQ(Target(fb, 64, 16, 4), GAL_OK);
    // Covers the one pixel at column 1, row 1, which is index 1 * 16 + 1 = 17.
    galrect rc = {1, 1, 2, 2};
    ASSERT_EQ(gco2D_SetClipping(m_p2D, &rc), GAL_OK);
    EXPECT_EQ(gco2D_Clear(m_p2D, 1, &rc, 0xFFABCDEF, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8), GAL_OK);
    EXPECT_EQ(vuFb[17], 0xFFABCDEFu);
    // The target stays set, yet the next clear is refused, so the address is looked up again at
    // each drawing call.
    galsim::UnmapPhysical(0x90000000u);
    EXPECT_EQ(gco2D_Clear(m_p2D, 1, &rc, 0, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8),
              GAL_ERR_INVALID_ARGUMENT);
}

// Calls with objects that are gone are refused and counted.
TEST(gal, StaleObjectsAreRefused)
{
    galos* pOs = nullptr;
    galhal* pHal = nullptr;
    gal2d* p2D = nullptr;
    ASSERT_EQ(gcoOS_Construct(nullptr, &pOs), GAL_OK);
    ASSERT_EQ(gcoHAL_Construct(nullptr, pOs, &pHal), GAL_OK);
    EXPECT_EQ(gcoHAL_Get2DEngine(pHal, &p2D), GAL_ERR_NOT_SUPPORTED); // not set to the 2D core
    ASSERT_EQ(gcoHAL_SetHardwareType(pHal, GAL_HARDWARE_2D), GAL_OK);
    ASSERT_EQ(gcoHAL_Get2DEngine(pHal, &p2D), GAL_OK);
    ASSERT_EQ(gco2D_Destroy(p2D), GAL_OK);
    ASSERT_EQ(gcoHAL_Destroy(pHal), GAL_OK);
    ASSERT_EQ(gcoOS_Destroy(pOs), GAL_OK);
    // The pointers are deliberately kept after their objects are destroyed; each of the two calls
    // below must raise the counter by one.
    uint32_t uStale = galsim::StaleCalls();
    EXPECT_EQ(gco2D_DisableAlphaBlend(p2D), GAL_ERR_INVALID_OBJECT);
    EXPECT_EQ(gcoHAL_Commit(pHal, 1), GAL_ERR_INVALID_OBJECT);
    EXPECT_EQ(galsim::StaleCalls(), uStale + 2);
}
