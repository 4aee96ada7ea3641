/*
 * Runs the three-buffer frame buffer screen against a simulated device, a file made by fbsim whose
 * header words (row offset, pan count, flags) can be read back at any moment. Drawing goes into
 * one buffer, Flip posts that buffer and moves drawing on to the next, and PanIfPosted brings the
 * posted one to the display. Tests with a bare linuxgfx call PanIfPosted themselves, so each step
 * can be checked on its own. Tests that start with GfxOpen take the device path from the board
 * setting and must wait for IsFlipDone before they look at the header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "../gfx/surfacepng.h"
#include "boardroot.h"
#include "fbsim.h"
#include "galsim.h"
#include "linux/linuxgfx.h"
#include "testutil.h"

namespace {

// With the default 768 rows a buffer takes 768 * 4096 = 3145728 bytes, and three of them give the
// 9437184 in the expected mmap message below.
constexpr uint32_t LINE = 4096; // 1024 pixels of 4 bytes

// Counts the entries of the process's descriptor directory. The count includes "." and ".." and
// the descriptor that opendir itself uses, so only the difference between two calls means
// anything.
uint32_t OpenDescriptors()
{
    uint32_t uCount = 0;
    DIR* pDir = opendir("/proc/self/fd");
    while (pDir != nullptr && readdir(pDir) != nullptr)
        ++uCount;
    if (pDir != nullptr)
        closedir(pDir);
    return uCount;
}

class screentest : public ::testing::Test
{
protected:
    // The name is the same on each call, so a test that loops gets its device made anew at one
    // path and has to be done with the previous screen by then. The check is an EXPECT because a
    // gtest ASSERT cannot be used in a function that returns a value.
    std::string MakeDevice(const fbsim::params& prm = fbsim::params())
    {
        std::string sPath = m_dir.File("fb0");
        EXPECT_TRUE(fbsim::Create(sPath.c_str(), prm));
        return sPath;
    }
    // Reads the header from the file on each call, so the answer is the state at that moment.
    // Where a pan may still be running, wait for IsFlipDone first.
    uint32_t Word(const std::string& sPath, fbsim::headerword eWord)
    {
        fbsim::header hdr;
        EXPECT_TRUE(fbsim::ReadHeader(sPath.c_str(), hdr));
        return hdr.Get(eWord);
    }
    static wstr Wide(const std::string& s) { return wstr::FromUtf8(s.c_str()); }

    tempdir m_dir;
    stdoutcapture m_stdout; // the buffer addresses
};

} // namespace

TEST_F(screentest, SpanFollowsThePanStep)
{
    struct spancase {
        uint32_t uYres;
        uint32_t uPanStep;
        uint32_t uSpan;
    };
    // The span is the height rounded up to a multiple of the pan step, since each buffer has to
    // start on a row the display can pan to. 768 is 48 * 16 and stays; 770 needs 49 steps, which
    // is 784.
    const spancase CASES[] = {{768, 1, 768}, {768, 16, 768}, {770, 16, 784}};
    for (const spancase& tc : CASES) {
        fbsim::params prm;
        prm.uYres = tc.uYres;
        prm.uPanStep = tc.uPanStep;
        std::string sDev = MakeDevice(prm);
        linuxgfx screen(false);
        ASSERT_TRUE(screen.Open(Wide(sDev))) << tc.uYres;
        EXPECT_EQ(screen.GetSpan(), tc.uSpan);
        EXPECT_EQ(Word(sDev, fbsim::HW_YRES_VIRTUAL), 3 * tc.uSpan);
        EXPECT_EQ(screen.GetBufferSize(), tc.uSpan * LINE);
        // The buffers lie back to back. The pointers are cast to bytes because their plain
        // difference would count pixels.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(screen.GetBuffer(2)) - reinterpret_cast<uint8_t*>(screen.GetBuffer(1)),
                  ptrdiff_t(tc.uSpan * LINE));
        // The rows added by the rounding are not part of the picture: with 770 rows and a span of
        // 784 the height stays 770.
        EXPECT_EQ(screen.GetHeight(), int32_t(tc.uYres));
        screen.Close();
    }
}

TEST_F(screentest, OpenShowsBufferZeroAndDrawsIntoBufferOne)
{
    std::string sDev = MakeDevice();
    linuxgfx screen(false);
    logcapture log;
    ASSERT_TRUE(screen.Open(Wide(sDev)));
    EXPECT_TRUE(log.Contains("Opened " + sDev));
    EXPECT_TRUE(log.Contains("Buffer span =768"));
    EXPECT_TRUE(log.Contains("line length=4096"));
    EXPECT_TRUE(log.Contains("Frame buffer phy=8C000000"));
    EXPECT_NE(m_stdout.Take().find("Buffers "), std::string::npos);
    // Open only posts buffer 0. The flip counts as open until PanIfPosted has made the pan, which
    // is then the first one in the device's count.
    EXPECT_FALSE(screen.IsFlipDone());
    EXPECT_TRUE(screen.PanIfPosted());
    EXPECT_TRUE(screen.IsFlipDone());
    EXPECT_EQ(Word(sDev, fbsim::HW_YOFFSET), 0u);
    EXPECT_EQ(Word(sDev, fbsim::HW_PAN_COUNT), 1u);
    EXPECT_NE(Word(sDev, fbsim::HW_FLAGS) & fbsim::FLAG_LOCAL_ALPHA_ON, 0u);
    EXPECT_EQ(screen.GetDrawIndex(), 1u);
    EXPECT_EQ(screen.GetPixels(), screen.GetBuffer(1));
    // Buffer 1 starts one span into the memory: 0x8C000000 + 768 * 4096 = 0x8C300000.
    EXPECT_EQ(screen.GetGpuAddress(), 0x8C000000u + 768 * LINE);
    EXPECT_EQ(screen.GetFlags() & GFXDC_VIDMEM, GFXDC_VIDMEM);
    EXPECT_EQ(screen.GetWidth(), 1024);
    EXPECT_EQ(screen.GetStride(), 1024);
    screen.Close();
    EXPECT_FALSE(screen.IsOpen());
    EXPECT_EQ(screen.GetPixels(), nullptr);
}

// The draw buffer goes 1, 2, 0, 1; the display follows one buffer behind.
TEST_F(screentest, ThreeFlipsBringTheDrawBufferBack)
{
    std::string sDev = MakeDevice();
    linuxgfx screen(false);
    ASSERT_TRUE(screen.Open(Wide(sDev)));
    // Takes the pan that Open posted, so the loop starts with nothing waiting.
    screen.PanIfPosted();
    // Indexed by flip. The first flip posts buffer 1, so drawing moves to 2 and the offset becomes
    // 768; the third posts buffer 0, so the offset returns to 0 and drawing to buffer 1.
    const uint32_t DRAW[] = {2, 0, 1};
    const uint32_t SHOWN[] = {1, 2, 0};
    for (uint32_t uFlip = 0; uFlip < 3; ++uFlip) {
        screen.Flip();
        EXPECT_FALSE(screen.IsFlipDone());
        EXPECT_EQ(screen.GetDrawIndex(), DRAW[uFlip]);
        EXPECT_EQ(screen.GetPixels(), screen.GetBuffer(DRAW[uFlip]));
        EXPECT_EQ(screen.GetGpuAddress(), 0x8C000000u + DRAW[uFlip] * 768 * LINE);
        EXPECT_TRUE(screen.PanIfPosted());
        EXPECT_TRUE(screen.IsFlipDone());
        EXPECT_EQ(Word(sDev, fbsim::HW_YOFFSET), SHOWN[uFlip] * 768);
    }
    screen.Close();
}

// A flip that finds an earlier one still waiting replaces it. Buffer 1 is posted, then buffer 2,
// and the single pan goes to row 2 * 768 = 1536; buffer 1 is never shown.
TEST_F(screentest, TwoFlipsBeforeThePanGiveOnePan)
{
    std::string sDev = MakeDevice();
    linuxgfx screen(false);
    ASSERT_TRUE(screen.Open(Wide(sDev)));
    screen.PanIfPosted();
    uint32_t uPans = Word(sDev, fbsim::HW_PAN_COUNT);
    screen.Flip();
    screen.Flip();
    EXPECT_TRUE(screen.PanIfPosted());
    EXPECT_FALSE(screen.PanIfPosted());
    EXPECT_EQ(Word(sDev, fbsim::HW_PAN_COUNT), uPans + 1);
    EXPECT_EQ(Word(sDev, fbsim::HW_YOFFSET), 2 * 768u);
    EXPECT_TRUE(screen.IsFlipDone());
    screen.Close();
}

// A refused alpha request is logged, but it does not make Open fail.
TEST_F(screentest, ADriverWithoutTheAlphaRequestStillOpens)
{
    fbsim::params prm;
    prm.bLocalAlpha = false;
    std::string sDev = MakeDevice(prm);
    linuxgfx screen(false);
    logcapture log;
    EXPECT_TRUE(screen.Open(Wide(sDev)));
    EXPECT_TRUE(log.Contains("enabling local alpha"));
    screen.Close();
}

// Lets Open fail at one step after another. Each row must log its own message and give back the
// descriptors taken so far.
TEST_F(screentest, OpenFailuresCloseTheDevice)
{
    // uNth picks which call of the same kind fails, as Open asks for the fixed and the variable
    // info twice. The last three rows inject nothing and fail through the device's own properties:
    // no pan step, 16 bits of depth, or memory for only two buffers.
    struct failcase {
        const char* szLine;
        fbsim::fault eFault;
        uint32_t uNth;
        uint32_t uPanStep;
        uint32_t uDepth;
        uint32_t uMemoryRows;
    };
    const uint32_t NONE = fbsim::FAULT_COUNT;
    const failcase CASES[] = {
        {"Couldn't open", fbsim::FAULT_OPEN, 1, 1, 32, 0},
        {"getting fixed info 1", fbsim::FAULT_GET_FIXED, 1, 1, 32, 0},
        {"getting variable info 1", fbsim::FAULT_GET_VAR, 1, 1, 32, 0},
        {"setting variable info", fbsim::FAULT_PUT_VAR, 1, 1, 32, 0},
        {"getting fixed info 2", fbsim::FAULT_GET_FIXED, 2, 1, 32, 0},
        {"getting variable info 2", fbsim::FAULT_GET_VAR, 2, 1, 32, 0},
        {"mapping framebuffer mmap(00000000,9437184,3,1,", fbsim::FAULT_MAP, 1, 1, 32, 0},
        {"Frame buffer does not support vertical pan", fbsim::fault(NONE), 0, 0, 32, 0},
        {"Wrong depth", fbsim::fault(NONE), 0, 1, 16, 0},
        {"Cannot multi buffer", fbsim::fault(NONE), 0, 1, 32, 2 * 768},
    };
    for (const failcase& tc : CASES) {
        fbsim::params prm;
        prm.uPanStep = tc.uPanStep;
        prm.uDepth = tc.uDepth;
        prm.uMemoryRows = tc.uMemoryRows;
        std::string sDev = MakeDevice(prm);
        if (tc.eFault != fbsim::fault(NONE))
            fbsim::InjectFault(sDev.c_str(), tc.eFault, tc.uNth);
        // Counted after the device is made and the fault is set, so a difference afterwards can
        // only come from Open.
        uint32_t uFds = OpenDescriptors();
        linuxgfx screen(false);
        logcapture log;
        EXPECT_FALSE(screen.Open(Wide(sDev))) << tc.szLine;
        EXPECT_TRUE(log.Contains(tc.szLine)) << tc.szLine;
        EXPECT_FALSE(screen.IsOpen());
        EXPECT_FALSE(screen.PanIfPosted());
        EXPECT_EQ(OpenDescriptors(), uFds) << tc.szLine;
    }
    linuxgfx screen(false);
    logcapture log;
    EXPECT_FALSE(screen.Open(Wide(m_dir.File("missing"))));
    EXPECT_TRUE(log.Contains("linuxgfx: Couldn't open " + m_dir.File("missing")));
    // A file that is no frame buffer is refused as well.
    std::string sJunk = m_dir.Write("junk", std::string(8192, 'x'));
    EXPECT_FALSE(screen.Open(Wide(sJunk)));
}

// A pan that fails still ends the flip; otherwise a program waiting for IsFlipDone would wait for
// ever. The display stays on buffer 0.
TEST_F(screentest, AFailedPanIsLoggedAndCountsAsDone)
{
    std::string sDev = MakeDevice();
    linuxgfx screen(false);
    ASSERT_TRUE(screen.Open(Wide(sDev)));
    screen.PanIfPosted();
    // Set only after the pan that Open posted, so that the fault meets the pan of the flip.
    fbsim::InjectFault(sDev.c_str(), fbsim::FAULT_PAN);
    logcapture log;
    screen.Flip();
    screen.PanIfPosted();
    EXPECT_TRUE(log.Contains("panning framebuffer"));
    EXPECT_TRUE(screen.IsFlipDone());
    EXPECT_EQ(Word(sDev, fbsim::HW_YOFFSET), 0u);
    screen.Close();
}

TEST_F(screentest, SyncBuffersCopiesTheDrawBuffer)
{
    std::string sDev = MakeDevice();
    linuxgfx screen(false);
    ASSERT_TRUE(screen.Open(Wide(sDev)));
    screen.Flip(); // draw into buffer 2
    // Each pixel gets its own column, as i stays below 1024, and its own colour. The rows wrap
    // around: i = 110 gives 770 % 768 = 2.
    for (int32_t i = 0; i < 1000; ++i)
        screen.SetPixel(i % 1024, i * 7 % 768, 0xFF000000u | uint32_t(i));
    screen.SyncBuffers();
    for (uint32_t uIdx = 0; uIdx < 3; ++uIdx)
        EXPECT_EQ(std::memcmp(screen.GetBuffer(uIdx), screen.GetBuffer(2), screen.GetBufferSize()), 0) << uIdx;
    screen.Close();
}

// The screen of the program: opened from the board setting, with its own pan thread.
TEST_F(screentest, GfxOpenAndGetScreen)
{
    std::string sDev = MakeDevice();
    boardroot board;
    board.Load("<settings><fb>" + sDev + "</fb></settings>");
    // There is a screen only between GfxOpen and GfxClose, and only at index 0.
    EXPECT_EQ(GetScreen(0), nullptr);
    ASSERT_TRUE(GfxOpen());
    gfxfb* pScreen = GetScreen(0);
    ASSERT_NE(pScreen, nullptr);
    EXPECT_EQ(GetScreen(1), nullptr);
    EXPECT_TRUE(WaitFor([&] { return pScreen->IsFlipDone(); }, 5000));

    // Fills on the screen go to the engine, straight into the frame buffer.
    uint32_t uClears = galsim::CallCount(galsim::CALL_2D_CLEAR);
    pScreen->SetFillColor(0xFF204060, BLENDMODE_COPY);
    // The rect is x, y, width, height. The last filled pixel is (10 + 30 - 1, 20 + 40 - 1) = (39,
    // 59), and (40, 59) is the first one outside.
    rect r = {10, 20, 30, 40};
    pScreen->FillRect(r);
    EXPECT_EQ(galsim::CallCount(galsim::CALL_2D_CLEAR), uClears + 1);
    EXPECT_EQ(pScreen->GetPixel(10, 20), 0xFF204060u);
    EXPECT_EQ(pScreen->GetPixel(39, 59), 0xFF204060u);
    EXPECT_EQ(pScreen->GetPixel(40, 59), 0u);

    GfxClose();
    EXPECT_EQ(GetScreen(0), nullptr);
    EXPECT_FALSE(GfxEngineIsOpen());
    EXPECT_EQ(galsim::LiveNodes(), 0u);

    board.Load("<settings><fb>" + m_dir.File("nothing") + "</fb></settings>");
    // When the device cannot be opened, the engine must not stay open either.
    EXPECT_FALSE(GfxOpen());
    EXPECT_FALSE(GfxEngineIsOpen());
    EXPECT_EQ(GetScreen(0), nullptr);
}

namespace {

int RunTool(const std::vector<std::string>& vsArgv)
{
    return RunToExit(vsArgv, 20000);
}

} // namespace

// Open, draw a picture, flip, and capture what the display shows.
TEST_F(screentest, DrawFlipAndCapture)
{
    std::string sDev = m_dir.File("dev/fb0");
    m_dir.MakeDir("dev");
    // 768 is a multiple of 16, so the span stays 768 and the offset after the first flip can be
    // checked as 768.
    ASSERT_EQ(RunTool({ToolPath("fbmkdev"), sDev, "--panstep", "16"}), 0);
    boardroot board;
    board.Load("<settings><fb>" + sDev + "</fb></settings>");
    ASSERT_TRUE(GfxOpen());
    gfxfb* pScreen = GetScreen(0);
    ASSERT_NE(pScreen, nullptr);

    pScreen->SetFillColor(0xFF000040, BLENDMODE_COPY);
    rect rAll = pScreen->GetBounds();
    pScreen->FillRect(rAll);
    gfxdc dcImage(40, 20);
    dcImage.SetFillColor(0xFFC00000, BLENDMODE_COPY);
    rect rImage = dcImage.GetBounds();
    dcImage.FillRect(rImage);
    // One green corner pixel shows which way round the captured picture is.
    dcImage.SetPixel(0, 0, 0xFF00FF00);
    rect rS = {0, 0, 40, 20};
    rect rD = {100, 50, 40, 20};
    pScreen->Blit(BLENDMODE_OVER, dcImage, rS, rD, 255);
    pScreen->Flip();
    ASSERT_TRUE(WaitFor([&] { return pScreen->IsFlipDone(); }, 5000));
    EXPECT_EQ(Word(sDev, fbsim::HW_YOFFSET), 768u);

    std::string sPng = m_dir.File("shown.png");
    ASSERT_EQ(RunTool({ToolPath("fbcapture"), sDev, sPng}), 0);
    rgbpicture img;
    ASSERT_TRUE(ReadRgbPng(sPng, img));
    EXPECT_EQ(img.uWidth, 768u);
    EXPECT_EQ(img.uHeight, 1024u);
    // Screen (x, y) is seen at (y, 1023 - x).
    EXPECT_EQ(img.At(50, 1023 - 100), 0x00FF00u);
    // The image covers x 100 to 139 and y 50 to 69. So screen (139, 69) is its last pixel, and
    // (139, 70), one row further, shows the background again.
    EXPECT_EQ(img.At(55, 1023 - 110), 0xC00000u);
    EXPECT_EQ(img.At(69, 1023 - 139), 0xC00000u);
    EXPECT_EQ(img.At(70, 1023 - 139), 0x000040u);
    EXPECT_EQ(img.At(0, 0), 0x000040u);
    GfxClose();

    // What is not a simulated frame buffer is refused.
    std::string sJunk = m_dir.Write("junk", "not a frame buffer");
    // The tool's exit code tells a file it refuses (1) from missing arguments (2).
    EXPECT_EQ(RunTool({ToolPath("fbcapture"), sJunk, sPng}), 1);
    EXPECT_EQ(RunTool({ToolPath("fbcapture")}), 2);
}

// The window manager's way: a copy of the screen as its draw buffer, a
// wait for the flip before each frame. It never draws into the buffer on
// the display, even when a pan takes a frame's time.
TEST_F(screentest, FramesNeverGoIntoTheShownBuffer)
{
    fbsim::params prm;
    prm.uPanDelayUs = 3000;
    std::string sDev = MakeDevice(prm);
    boardroot board;
    board.Load("<settings><fb>" + sDev + "</fb></settings>");
    ASSERT_TRUE(GfxOpen());
    gfxfb* pScreen = GetScreen(0);
    ASSERT_NE(pScreen, nullptr);
    linuxgfx* pLinux = static_cast<linuxgfx*>(pScreen);
    for (uint32_t uFrame = 0; uFrame < 12; ++uFrame) {
        ASSERT_TRUE(WaitFor([&] { return pScreen->IsFlipDone(); }, 5000));
        // The row offset divided by the span is the index of the shown buffer: 1536 / 768 = 2. It
        // is read after the wait, when no pan is under way.
        uint32_t uShown = Word(sDev, fbsim::HW_YOFFSET) / pLinux->GetSpan();
        gfxdc dcDraw;
        // The copy shares the screen's pixels and is taken anew for each frame, because Flip moves
        // the screen on to another buffer.
        dcDraw = *pScreen;
        EXPECT_EQ(dcDraw.GetPixels(), pLinux->GetBuffer(pLinux->GetDrawIndex()));
        EXPECT_NE(dcDraw.GetPixels(), pLinux->GetBuffer(uShown)) << "frame " << uFrame;
        EXPECT_EQ(dcDraw.GetGpuAddress(), pScreen->GetGpuAddress());
        // The colour carries the frame number, so reading it back through the screen proves that
        // this frame's fill reached the shared memory.
        dcDraw.SetFillColor(0xFF000000u | uFrame, BLENDMODE_COPY);
        rect r = {0, 0, 8, 8};
        dcDraw.FillRect(r);
        EXPECT_EQ(pScreen->GetPixel(7, 7), 0xFF000000u | uFrame);
        pScreen->Flip();
    }
    ASSERT_TRUE(WaitFor([&] { return pScreen->IsFlipDone(); }, 5000));
    GfxClose();
}
