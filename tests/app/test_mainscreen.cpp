// The run command's customer screen: the portrait capture after the start
// shows the sample screen's pictures at the button centres, in self-serve
// (the sample settings) and in crew service.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "../gfx/surfacepng.h"
#include "testutil.h"

namespace {

constexpr unsigned READY_BOUND_MS = 60000;
constexpr unsigned SHOWN_BOUND_MS = 20000;
constexpr unsigned END_BOUND_MS = 15000;
constexpr unsigned CAPTURE_BOUND_MS = 10000;
constexpr int32_t PORTRAIT_HEIGHT = 1024;
// Probes stand off the picture's centre, where its orientation mark ends.
constexpr int32_t PROBE_OFFSET = 6;
constexpr int32_t PROBE_TOLERANCE = 2;

// A button of the sample screen: its centre in portrait coordinates (y
// upwards) and the picture it shows, below the simulator's folder.
struct probe {
    int32_t x;
    int32_t y;
    const char* szPicture;
    // Waits for a brand, so it is drawn dimmed on the idle screen.
    bool bDimmed;
};
const probe COMMON[] = {
    {384, 960, "root/usr/kelvro/custom/banner.png", false},
    {84, 390, "root/usr/kelvro/images/Default/soda.png", false},
    {684, 390, "root/usr/kelvro/images/Default/water.png", false},
    {284, 390, "root/var/kelvro/images/flavors/simcherry.png", true},
    {484, 390, "root/var/kelvro/images/flavors/simvanilla.png", true},
};
const probe SELF_ONLY[] = {{384, 150, "root/usr/kelvro/images/Default/pour.png", true}};
const probe CREW_ONLY[] = {
    {104, 230, "root/usr/kelvro/images/Default/size_s.png", true},
    {291, 230, "root/usr/kelvro/images/Default/size_m.png", true},
    {477, 230, "root/usr/kelvro/images/Default/size_l.png", true},
    {664, 230, "root/usr/kelvro/images/Default/size_x.png", true},
    {234, 80, "root/usr/kelvro/images/Default/size_p.png", true},
    {534, 80, "root/usr/kelvro/images/Default/size_c.png", true},
};
// The upper line of brands; which brand stands where follows the settings.
const int32_t BRAND_X[] = {144, 384, 624};
constexpr int32_t BRAND_Y = 800;
const char* const BRANDS[] = {"simcola", "simlemon", "simorange", "simtea", "simroot", "simginger"};

bool Near(uint32_t a, uint32_t b)
{
    for (int iShift = 0; iShift < 24; iShift += 8) {
        const int32_t iDiff = int32_t((a >> iShift) & 0xFF) - int32_t((b >> iShift) & 0xFF);
        if (iDiff > PROBE_TOLERANCE || iDiff < -PROBE_TOLERANCE)
            return false;
    }
    return true;
}

class runscreen : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_bStarted) {
            m_run.Signal(SIGTERM);
            EXPECT_GE(m_run.Wait(END_BOUND_MS), 0);
        }
    }
    // Starts the run command on its own root; with bCrew the operator's
    // settings it finds there choose crew service.
    void Start(bool bCrew)
    {
#ifdef KELVRO_TESTS_EMULATED
        GTEST_SKIP() << "the run command runs on the build machine";
#endif
        if (bCrew) {
            std::string sSettings = ReadFileBytes(std::string(KELVRO_SIM_FILES) + "/var/kelvro/settings.xml");
            const std::string sSelf = "<interface>self</interface>";
            const size_t uAt = sSettings.find(sSelf);
            ASSERT_NE(uAt, std::string::npos);
            sSettings.replace(uAt, sSelf.size(), "<interface>crew</interface>");
            m_dir.Write("root/var/kelvro/settings.xml", sSettings);
        }
        ASSERT_TRUE(m_run.Start({"/bin/bash", KELVRO_RUN_SCRIPT},
                                {"KELVRO_SIM_DIR=" + m_dir.Path(), "KELVRO_SIM_BUILD=0",
                                 "KELVRO_BUILD_DIR=" + std::string(KELVRO_BUILD_ROOT), "KELVRO_CAPTURE_S=1"}));
        m_bStarted = true;
        std::string sLine;
        bool bReady = false;
        while (!bReady && m_run.ReadLine(sLine, READY_BOUND_MS))
            bReady = sLine.find("[sim] Ready") != std::string::npos;
        ASSERT_TRUE(bReady) << ReadFileBytes(m_dir.File("log/kelvromain.log"));
    }
    bool Capture(rgbpicture& pic)
    {
        const std::string sOut = m_dir.File("probe.png");
        return RunToExit({ToolPath("fbcapture"), m_dir.File("root/dev/fb0"), sOut}, CAPTURE_BOUND_MS) == 0 &&
               ReadRgbPng(sOut, pic);
    }
    // The picture's own pixel beside its centre.
    uint32_t PictureProbe(const std::string& sRel)
    {
        rgbpicture pic;
        EXPECT_TRUE(ReadRgbPng(m_dir.File(sRel), pic)) << sRel;
        return pic.uWidth == 0 ? 0 : pic.At(pic.uWidth / 2 + PROBE_OFFSET, pic.uHeight / 2 + PROBE_OFFSET);
    }
    static uint32_t ScreenProbe(const rgbpicture& screen, int32_t x, int32_t y)
    {
        return screen.At(uint32_t(x + PROBE_OFFSET), uint32_t(PORTRAIT_HEIGHT - 1 - (y + PROBE_OFFSET)));
    }
    // Waits until the screen shows the first probe's picture, then checks them all.
    void ExpectShown(const std::vector<probe>& vProbes)
    {
        rgbpicture screen;
        const uint32_t uFirst = PictureProbe(vProbes[0].szPicture);
        ASSERT_TRUE(
            WaitFor([&] { return Capture(screen) && Near(ScreenProbe(screen, vProbes[0].x, vProbes[0].y), uFirst); },
                    SHOWN_BOUND_MS))
            << ReadFileBytes(m_dir.File("log/kelvromain.log"));
        for (const probe& p : vProbes)
            EXPECT_EQ(Near(ScreenProbe(screen, p.x, p.y), PictureProbe(p.szPicture)), !p.bDimmed)
                << p.szPicture << " at " << p.x << ", " << p.y << std::hex << ": " << ScreenProbe(screen, p.x, p.y);
        std::vector<uint32_t> vBrandColours;
        for (const char* szBrand : BRANDS)
            vBrandColours.push_back(PictureProbe(std::string("run/brands/") + szBrand + ".png"));
        std::vector<uint32_t> vSeen;
        for (int32_t x : BRAND_X) {
            const uint32_t c = ScreenProbe(screen, x, BRAND_Y);
            bool bBrand = false;
            for (uint32_t b : vBrandColours)
                bBrand = bBrand || Near(c, b);
            EXPECT_TRUE(bBrand) << "brand at " << x << std::hex << ": " << c;
            for (uint32_t s : vSeen)
                EXPECT_FALSE(Near(s, c)) << "two brands alike at " << x;
            vSeen.push_back(c);
        }
        m_shown = screen;
    }

    tempdir m_dir;
    childproc m_run;
    bool m_bStarted = false;
    rgbpicture m_shown;
};

std::vector<probe> With(const probe* pMore, size_t uMore)
{
    std::vector<probe> v(std::begin(COMMON), std::end(COMMON));
    v.insert(v.end(), pMore, pMore + uMore);
    return v;
}

} // namespace

TEST_F(runscreen, SampleScreenInSelfServe)
{
    Start(false);
    if (HasFatalFailure() || IsSkipped())
        return;
    ExpectShown(With(SELF_ONLY, std::size(SELF_ONLY)));
    // No cup sizes in self-serve.
    for (const probe& p : CREW_ONLY)
        EXPECT_FALSE(Near(ScreenProbe(m_shown, p.x, p.y), PictureProbe(p.szPicture))) << p.szPicture;
}

TEST_F(runscreen, SampleScreenInCrewService)
{
    Start(true);
    if (HasFatalFailure() || IsSkipped())
        return;
    ExpectShown(With(CREW_ONLY, std::size(CREW_ONLY)));
    EXPECT_FALSE(Near(ScreenProbe(m_shown, SELF_ONLY[0].x, SELF_ONLY[0].y), PictureProbe(SELF_ONLY[0].szPicture)));
}
