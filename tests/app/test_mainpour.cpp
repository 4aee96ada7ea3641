// A pour from a touch on the simulated screen: the run command's dispenser
// in crew service, a brand and then a cup size tapped at their places in
// the portrait capture, the controller simulator's pour and its end, and
// the data-logging service's record; with brands that pour while held, a
// hold that pours until the release.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../gfx/surfacepng.h"
#include "testutil.h"

namespace {

constexpr unsigned READY_BOUND_MS = 60000;
constexpr unsigned SHOWN_BOUND_MS = 20000;
constexpr unsigned POUR_BOUND_MS = 30000;
constexpr unsigned END_BOUND_MS = 15000;
constexpr unsigned CAPTURE_BOUND_MS = 10000;
constexpr unsigned TOUCH_BOUND_MS = 10000;
constexpr int32_t PORTRAIT_HEIGHT = 1024;
constexpr int32_t PROBE_OFFSET = 6;
constexpr int32_t PROBE_TOLERANCE = 2;
// Centres in portrait coordinates, y upwards: the first brand of the upper
// line and the small cup size.
constexpr int32_t BRAND_X = 144;
constexpr int32_t BRAND_Y = 800;
constexpr int32_t SIZE_X = 104;
constexpr int32_t SIZE_Y = 230;
constexpr int32_t BANNER_X = 384;
constexpr int32_t BANNER_Y = 960;
const char* const BANNER_PICTURE = "root/usr/kelvro/custom/banner.png";
const char* const SIZE_PICTURE = "root/usr/kelvro/images/Default/size_s.png";
constexpr unsigned HOLD_MS = 3000;
// The controller modules of the sample's soda water and first brand.
constexpr unsigned SODA_MODULE = 1;
constexpr unsigned COLA_MODULE = 3;

bool Near(uint32_t a, uint32_t b)
{
    for (int iShift = 0; iShift < 24; iShift += 8) {
        const int32_t iDiff = int32_t((a >> iShift) & 0xFF) - int32_t((b >> iShift) & 0xFF);
        if (iDiff > PROBE_TOLERANCE || iDiff < -PROBE_TOLERANCE)
            return false;
    }
    return true;
}

class runpour : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_bStarted) {
            m_run.Signal(SIGTERM);
            EXPECT_GE(m_run.Wait(END_BOUND_MS), 0);
        }
    }
    // Crew service; sUiSettings goes into the description's settings.
    void Start(const std::string& sUiSettings)
    {
#ifdef KELVRO_TESTS_EMULATED
        GTEST_SKIP() << "the run command runs on the build machine";
#endif
        std::string sSettings = ReadFileBytes(std::string(KELVRO_SIM_FILES) + "/var/kelvro/settings.xml");
        const std::string sSelf = "<interface>self</interface>";
        const size_t uAt = sSettings.find(sSelf);
        ASSERT_NE(uAt, std::string::npos);
        sSettings.replace(uAt, sSelf.size(), "<interface>crew</interface>");
        m_dir.Write("root/var/kelvro/settings.xml", sSettings);
        if (!sUiSettings.empty()) {
            std::string sUi = ReadFileBytes(std::string(KELVRO_SIM_FILES) + "/usr/kelvro/custom/ui.xml");
            const size_t uSettings = sUi.find("<settings>");
            ASSERT_NE(uSettings, std::string::npos);
            sUi.insert(uSettings + std::string("<settings>").size(), sUiSettings);
            m_sUi = sUi;
        }
        ASSERT_TRUE(m_run.Start({"/bin/bash", "-c", Script(), "run", KELVRO_RUN_SCRIPT},
                                {"KELVRO_SIM_DIR=" + m_dir.Path(), "KELVRO_SIM_BUILD=0",
                                 "KELVRO_BUILD_DIR=" + std::string(KELVRO_BUILD_ROOT), "KELVRO_CAPTURE_S=1"}));
        m_bStarted = true;
        std::string sLine;
        bool bReady = false;
        while (!bReady && m_run.ReadLine(sLine, READY_BOUND_MS))
            bReady = sLine.find("[sim] Ready") != std::string::npos;
        ASSERT_TRUE(bReady) << Log("kelvromain");
    }
    // The run command; a description variant replaces the sample's once the root is made.
    std::string Script() const
    {
        if (m_sUi.empty())
            return "exec \"$1\"";
        const std::string sVariant = m_dir.Write("variant-ui.xml", m_sUi);
        return "source \"$1\"; eval \"$(declare -f sim_make_root | sed '1s/sim_make_root/sim_make_sample_root/')\"; "
               "sim_make_root() { sim_make_sample_root; cp \"" +
               sVariant + "\" \"$SIM_ROOT/usr/kelvro/custom/ui.xml\"; }; sim_main";
    }
    std::string Log(const char* szName) const
    {
        return ReadFileBytes(m_dir.File(std::string("log/") + szName + ".log"));
    }
    // KELVRO_TEST_CAPTURES names a folder that keeps a copy of each capture.
    bool Capture(rgbpicture& pic, const char* szName)
    {
        const std::string sOut = m_dir.File(szName);
        const bool bOk = RunToExit({ToolPath("fbcapture"), m_dir.File("root/dev/fb0"), sOut}, CAPTURE_BOUND_MS) == 0 &&
                         ReadRgbPng(sOut, pic);
        const char* szKeep = getenv("KELVRO_TEST_CAPTURES");
        if (bOk && szKeep != nullptr)
            RunToExit({"/bin/cp", sOut, std::string(szKeep) + "/" + szName}, CAPTURE_BOUND_MS);
        return bOk;
    }
    static uint32_t ScreenProbe(const rgbpicture& screen, int32_t x, int32_t y)
    {
        return screen.At(uint32_t(x + PROBE_OFFSET), uint32_t(PORTRAIT_HEIGHT - 1 - (y + PROBE_OFFSET)));
    }
    uint32_t PictureProbe(const std::string& sRel)
    {
        rgbpicture pic;
        EXPECT_TRUE(ReadRgbPng(m_dir.File(sRel), pic)) << sRel;
        return pic.uWidth == 0 ? 0 : pic.At(pic.uWidth / 2 + PROBE_OFFSET, pic.uHeight / 2 + PROBE_OFFSET);
    }
    // simtouch takes customer-view points with y downwards.
    void Touch(const std::vector<std::string>& vsArgs)
    {
        std::vector<std::string> vsArgv = {ToolPath("simtouch"), m_dir.File("root/dev/input/event0")};
        vsArgv.insert(vsArgv.end(), vsArgs.begin(), vsArgs.end());
        ASSERT_EQ(RunToExit(vsArgv, TOUCH_BOUND_MS), 0);
    }
    static std::string X(int32_t x)
    {
        return std::to_string(x);
    }
    static std::string Y(int32_t y)
    {
        return std::to_string(PORTRAIT_HEIGHT - 1 - y);
    }
    bool LogHas(const char* szName, const std::string& sText, unsigned uMs)
    {
        return WaitFor([&] { return Log(szName).find(sText) != std::string::npos; }, uMs);
    }
    // Waits until the boot splash has given way to the main screen's banner.
    bool WaitMainScreen(rgbpicture& screen, const char* szName = "idle.png")
    {
        const uint32_t uBanner = PictureProbe(BANNER_PICTURE);
        return WaitFor(
            [&] { return Capture(screen, szName) && Near(ScreenProbe(screen, BANNER_X, BANNER_Y), uBanner); },
            SHOWN_BOUND_MS);
    }
    // Waits until the screen has settled on a look at the probe, and gives the capture.
    bool WaitShown(rgbpicture& screen, const char* szName, const std::function<bool(uint32_t)>& fnLook)
    {
        return WaitFor([&] { return Capture(screen, szName) && fnLook(ScreenProbe(screen, SIZE_X, SIZE_Y)); },
                       SHOWN_BOUND_MS);
    }

    tempdir m_dir;
    childproc m_run;
    bool m_bStarted = false;
    std::string m_sUi;
};

std::vector<std::string> LinesWithText(const std::string& sLog, const std::string& sText)
{
    std::vector<std::string> v;
    size_t uAt = 0;
    while (uAt < sLog.size()) {
        const size_t uEnd = sLog.find('\n', uAt);
        const std::string sLine = sLog.substr(uAt, uEnd == std::string::npos ? std::string::npos : uEnd - uAt);
        if (sLine.find(sText) != std::string::npos)
            v.push_back(sLine);
        uAt = uEnd == std::string::npos ? sLog.size() : uEnd + 1;
    }
    return v;
}

// The modules of a pour line that name one.
std::vector<unsigned> Modules(const std::string& sLine)
{
    std::vector<unsigned> v;
    const size_t uFrom = sLine.find("modules ");
    const size_t uTo = sLine.find(" flags");
    if (uFrom == std::string::npos || uTo == std::string::npos)
        return v;
    std::istringstream in(sLine.substr(uFrom + 8, uTo - uFrom - 8));
    unsigned u = 0;
    while (in >> u)
        if (u != 255)
            v.push_back(u);
    return v;
}

} // namespace

TEST_F(runpour, BrandThenSizeTappedPoursThePortion)
{
    Start("");
    if (HasFatalFailure() || IsSkipped())
        return;
    const uint32_t uSize = PictureProbe(SIZE_PICTURE);
    rgbpicture idle;
    ASSERT_TRUE(WaitMainScreen(idle)) << Log("kelvromain");
    // The sizes wait dimmed for a brand.
    EXPECT_FALSE(Near(ScreenProbe(idle, SIZE_X, SIZE_Y), uSize));
    const uint32_t uBrandIdle = ScreenProbe(idle, BRAND_X, BRAND_Y);
    Touch({"tap", X(BRAND_X), Y(BRAND_Y)});
    rgbpicture chosen;
    ASSERT_TRUE(WaitShown(chosen, "chosen.png", [&](uint32_t c) { return Near(c, uSize); })) << Log("kelvromain");
    const uint32_t uBrandChosen = ScreenProbe(chosen, BRAND_X, BRAND_Y);
    Touch({"tap", X(SIZE_X), Y(SIZE_Y)});
    ASSERT_TRUE(LogHas("ctlsim", "POUR slot 0", POUR_BOUND_MS)) << Log("kelvromain");
    ASSERT_TRUE(LogHas("ctlsim", "ENDED slot 0", POUR_BOUND_MS)) << Log("ctlsim");
    const std::vector<std::string> vPours = LinesWithText(Log("ctlsim"), "POUR slot 0");
    ASSERT_EQ(vPours.size(), 1u) << Log("ctlsim");
    // The sample's first brand on its soda water (modules 3 and 1), and the
    // portion's amount as its target.
    EXPECT_EQ(Modules(vPours[0]), (std::vector<unsigned>{SODA_MODULE, COLA_MODULE})) << vPours[0];
    EXPECT_EQ(vPours[0].find("target 0.0"), std::string::npos) << vPours[0];
    ASSERT_TRUE(LogHas("fakedatalog", "RECV dispense", POUR_BOUND_MS)) << Log("fakedatalog");
    const std::vector<std::string> vDocs = LinesWithText(Log("fakedatalog"), "RECV dispense");
    ASSERT_EQ(vDocs.size(), 1u);
    printf("%s\n", vDocs[0].c_str());
    // Afterwards the brand stays chosen and the size is ready again.
    rgbpicture after;
    ASSERT_TRUE(WaitShown(after, "after.png", [&](uint32_t c) { return Near(c, uSize); }));
    EXPECT_TRUE(Near(ScreenProbe(after, BRAND_X, BRAND_Y), uBrandChosen)) << std::hex << uBrandIdle;
    EXPECT_EQ(Near(uBrandIdle, uBrandChosen), false) << std::hex << uBrandIdle;
    printf("brand idle %06X chosen %06X after %06X; %s\n", uBrandIdle, uBrandChosen,
           ScreenProbe(after, BRAND_X, BRAND_Y), vPours[0].c_str());
}

TEST_F(runpour, HeldBrandPoursUntilTheRelease)
{
    Start("<brandact>self</brandact>");
    if (HasFatalFailure() || IsSkipped())
        return;
    rgbpicture idle;
    ASSERT_TRUE(WaitMainScreen(idle, "held-idle.png")) << Log("kelvromain");
    Touch({"hold", X(BRAND_X), Y(BRAND_Y), std::to_string(HOLD_MS)});
    rgbpicture after;
    EXPECT_TRUE(Capture(after, "held-after.png"));
    ASSERT_TRUE(LogHas("ctlsim", "STOPPED slot 0", POUR_BOUND_MS)) << Log("ctlsim") << Log("kelvromain");
    const std::vector<std::string> vPours = LinesWithText(Log("ctlsim"), "POUR slot 0");
    ASSERT_EQ(vPours.size(), 1u) << Log("ctlsim");
    // A held pour has no amount of its own.
    EXPECT_NE(vPours[0].find("target 0.0"), std::string::npos) << vPours[0];
    ASSERT_TRUE(LogHas("fakedatalog", "RECV dispense", POUR_BOUND_MS)) << Log("fakedatalog");
}
