/*
 * Exercises a framebuffer device simulated by a plain file, made of a header followed by pixel
 * memory. The header test damages one word at a time in a header that the simulator wrote itself.
 * The request tests open a new file and send it the Linux framebuffer requests, then read the file
 * again to see what was stored. The default geometry runs through all the numbers: 1024 by 768 at
 * 4 bytes a pixel, with memory for three screens, or 2304 rows.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <linux/fb.h>
#include <string>
#include <sys/mman.h>

#include "fbdev.h"
#include "fbsim.h"
#include "runtime/thread.h"
#include "testutil.h"

namespace {

std::vector<uint8_t> HeaderBytes(const fbsim::params& prm, const tempdir& dir)
{
    std::string sPath = dir.File("fb");
    EXPECT_TRUE(fbsim::Create(sPath.c_str(), prm));
    std::string sBytes = ReadFileBytes(sPath);
    return std::vector<uint8_t>(sBytes.begin(), sBytes.begin() + fbsim::HEADER_BYTES);
}

void PutWord(std::vector<uint8_t>& vb, fbsim::headerword eWord, uint32_t uValue)
{
    // Words are stored lowest byte first, at four times their index: 0x01020304 is written as 04
    // 03 02 01.
    for (uint32_t i = 0; i < 4; ++i)
        vb[4 * eWord + i] = uint8_t(uValue >> (8 * i));
}

// A new device file, opened, and its variable record as the driver gives it.
int OpenNew(const tempdir& dir, const fbsim::params& prm, std::string& sPath, fb_var_screeninfo& var)
{
    sPath = dir.File("fb");
    if (!fbsim::Create(sPath.c_str(), prm))
        return -1;
    int iFd = FbDevOpen(sPath.c_str());
    if (iFd >= 0 && FbDevIoctl(iFd, FBIOGET_VSCREENINFO, &var) != 0) {
        // A failed query closes the descriptor here; on success the caller owns it and must close
        // it.
        FbDevClose(iFd);
        return -1;
    }
    return iFd;
}

} // namespace

// A crafted header is refused before anything is mapped.
TEST(fbsim, HeaderChecks)
{
    tempdir dir;
    std::vector<uint8_t> vbGood = HeaderBytes(fbsim::params(), dir);
    const uint64_t FILE_SIZE = fbsim::HEADER_BYTES + 3ull * 768 * 4096;
    fbsim::header hdr;
    ASSERT_TRUE(fbsim::ParseHeader(vbGood.data(), vbGood.size(), FILE_SIZE, hdr));
    EXPECT_EQ(hdr.Get(fbsim::HW_SMEM_LEN), 3u * 768 * 4096);
    // One byte less than the header promises is enough for a refusal, and so is a header cut to 16
    // bytes.
    EXPECT_FALSE(fbsim::ParseHeader(vbGood.data(), vbGood.size(), FILE_SIZE - 1, hdr));
    EXPECT_FALSE(fbsim::ParseHeader(vbGood.data(), 16, FILE_SIZE, hdr));

    struct badcase {
        fbsim::headerword eWord;
        uint32_t uValue;
    };
    // Each value breaks one rule against the good header: a 1000-byte line cannot hold 1024 pixels
    // of 4 bytes, 4000 rows exceed 2304, and offset 1600 + 768 shown rows ends at 2368.
    const badcase CASES[] = {
        {fbsim::HW_MAGIC, 0},
        {fbsim::HW_VERSION, 2},
        {fbsim::HW_XRES, 0},
        {fbsim::HW_YRES, 100000},
        {fbsim::HW_DEPTH, 24},
        {fbsim::HW_LINE_LENGTH, 1000},
        {fbsim::HW_SMEM_LEN, 0xFFFFFFFF},   // more than the file holds
        {fbsim::HW_YRES_VIRTUAL, 4000},     // more rows than memory
        {fbsim::HW_YOFFSET, 1600},          // shown rows past the end
        {fbsim::HW_SMEM_START, 0xFFFF0000}, // memory past 4 GiB
    };
    for (const badcase& tc : CASES) {
        // A new copy each time, so that only one word is wrong per case.
        std::vector<uint8_t> vb = vbGood;
        PutWord(vb, tc.eWord, tc.uValue);
        EXPECT_FALSE(fbsim::ParseHeader(vb.data(), vb.size(), FILE_SIZE, hdr)) << tc.eWord;
    }
}

TEST(fbsim, RequestsAsADriverAnswersThem)
{
    tempdir dir;
    fbsim::params prm;
    prm.uPanStep = 16;
    std::string sPath;
    fb_var_screeninfo var;
    int iFd = OpenNew(dir, prm, sPath, var);
    ASSERT_GE(iFd, 0);
    EXPECT_EQ(var.xres, 1024u);
    EXPECT_EQ(var.bits_per_pixel, 32u);
    var.yres_virtual = 100000; // cut to the memory
    var.yoffset = 768;
    ASSERT_EQ(FbDevIoctl(iFd, FBIOPUT_VSCREENINFO, &var), 0);
    EXPECT_EQ(var.yres_virtual, 3u * 768);

    struct pancase {
        uint32_t uOffset;
        int iResult;
    };
    // With a step of 16, offset 1536 is the last that fits: 1536 + 768 = 2304. 8 is off the step;
    // 1552 is on it but would end at row 2320.
    const pancase PANS[] = {{0, 0}, {1536, 0}, {8, -1}, {1552, -1}};
    for (const pancase& tc : PANS) {
        var.yoffset = tc.uOffset;
        errno = 0;
        EXPECT_EQ(FbDevIoctl(iFd, FBIOPAN_DISPLAY, &var), tc.iResult) << tc.uOffset;
        if (tc.iResult != 0) {
            EXPECT_EQ(errno, EINVAL);
        }
    }
    fbsim::header hdr;
    ASSERT_TRUE(fbsim::ReadHeader(sPath.c_str(), hdr));
    // The refused pans changed neither the offset nor the count, and setting the mode did not
    // count as a pan.
    EXPECT_EQ(hdr.Get(fbsim::HW_YOFFSET), 1536u);
    EXPECT_EQ(hdr.Get(fbsim::HW_PAN_COUNT), 2u);

    uint32_t auUnknown[4] = {};
    EXPECT_EQ(FbDevIoctl(iFd, 0x4680, auUnknown), -1);
    EXPECT_EQ(errno, ENOTTY);
    // Four screens are more than the memory holds, so the mapping is refused.
    EXPECT_EQ(FbDevMap(iFd, 4u * 768 * 4096), MAP_FAILED);
    void* p = FbDevMap(iFd, 3u * 768 * 4096);
    ASSERT_NE(p, MAP_FAILED);
    // What is written through the mapping is in the file, for another process.
    static_cast<uint32_t*>(p)[1024 * 768] = 0xCAFEF00D;
    EXPECT_EQ(FbDevUnmap(p, 3u * 768 * 4096), 0);
    std::string sBytes = ReadFileBytes(sPath);
    uint32_t uWord = 0;
    // Pixel 1024 * 768 starts the second screen, 768 * 4096 bytes into the mapping. In the file it
    // lies a header further on, so the mapping begins after the header.
    std::memcpy(&uWord, sBytes.data() + fbsim::HEADER_BYTES + 768 * 4096, 4);
    EXPECT_EQ(uWord, 0xCAFEF00Du);
    EXPECT_EQ(FbDevClose(iFd), 0);
    EXPECT_EQ(FbDevIoctl(iFd, FBIOGET_VSCREENINFO, &var), -1);
}

// A pan waits for the frame, as the board's driver does.
TEST(fbsim, PanTakesTheFrameTime)
{
    tempdir dir;
    fbsim::params prm;
    prm.uPanDelayUs = 20000;
    std::string sPath;
    fb_var_screeninfo var;
    int iFd = OpenNew(dir, prm, sPath, var);
    ASSERT_GE(iFd, 0);
    uint32_t uStart = NowMs();
    ASSERT_EQ(FbDevIoctl(iFd, FBIOPAN_DISPLAY, &var), 0);
    // One millisecond below the 20000 microseconds asked for, as slack for a clock that counts
    // whole milliseconds.
    EXPECT_GE(ElapsedMs(uStart), 19u);
    FbDevClose(iFd);
}
