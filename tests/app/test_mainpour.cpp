// A pour from a touch on the simulated screen: the run command's dispenser
// in crew service, a brand and then a cup size tapped at their places in
// the portrait capture, the controller simulator's pour and its end, and
// the data-logging service's record; with brands that pour while held, a
// hold that pours until the release.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mainproc.h"
#include "simrun.h"

namespace {

constexpr unsigned SHOWN_BOUND_MS = 40000;
// The controller link's start-up: long under a loaded sanitizer build.
constexpr unsigned LINK_BOUND_MS = 60000;
constexpr unsigned POUR_BOUND_MS = 30000;
// Centres in portrait coordinates, y upwards: the first brand of the upper
// line and the small cup size.
constexpr int32_t BRAND_X = 144;
constexpr int32_t BRAND_Y = 800;
constexpr int32_t SIZE_X = 104;
constexpr int32_t SIZE_Y = 230;
constexpr int32_t BANNER_X = 384;
constexpr int32_t BANNER_Y = 970;
const char* const BANNER_PICTURE = "root/usr/kelvro/custom/banner.png";
const char* const SIZE_PICTURE = "root/usr/kelvro/images/Default/size_s.png";
const char* const BRAND_PICTURE = "run/brands/simcola.png";
constexpr unsigned HOLD_MS = 3000;
// The controller modules of the sample's soda water and first brand.
constexpr unsigned SODA_MODULE = 0;
constexpr unsigned COLA_MODULE = 3;

class runpour : public simrun
{
protected:
    void SetUp() override
    {
        // Under the parallel test load the sanitizer build's program runs a
        // pass in about a quarter of a second (its link logs the gaps), and
        // its taps then miss their pours now and then; the plain build runs
        // these, and the pour rig runs the same pours in process.
        if (TEST_ADDRESS_SANITIZER)
            GTEST_SKIP() << "too slow a program for the controller link's deadlines";
    }
    static std::string X(int32_t x) { return std::to_string(x); }
    static std::string Y(int32_t y) { return std::to_string(SIMRUN_PORTRAIT_HEIGHT - 1 - y); }
    bool LogHas(const char* szName, const std::string& sText, unsigned uMs)
    {
        return WaitFor([&] { return Log(szName).find(sText) != std::string::npos; }, uMs);
    }
    // Waits until the controller link has come up (its last start-up step
    // has begun) and the boot splash has given way to the main screen's
    // banner: a pour can start from then on.
    bool WaitMainScreen(rgbpicture& screen, const char* szName = "idle.png")
    {
        return LogHas("kelvromain", "Sending delays", LINK_BOUND_MS) &&
               WaitFor([&] { return Capture(screen, szName) && Shows(screen, BANNER_X, BANNER_Y, BANNER_PICTURE); },
                       SHOWN_BOUND_MS);
    }
    // Waits until the screen has settled on a look at the probe, and gives the capture.
    bool WaitShown(rgbpicture& screen, const char* szName, const std::function<bool(uint32_t)>& fnLook)
    {
        int32_t iUp = 0;
        PictureProbe(SIZE_PICTURE, &iUp);
        return WaitFor([&] { return Capture(screen, szName) && fnLook(ScreenProbe(screen, SIZE_X, SIZE_Y, iUp)); },
                       SHOWN_BOUND_MS);
    }
};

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
    Start(true);
    if (HasFatalFailure() || IsSkipped())
        return;
    int32_t iSizeUp = 0;
    int32_t iBrandUp = 0;
    const uint32_t uSize = PictureProbe(SIZE_PICTURE, &iSizeUp);
    PictureProbe(BRAND_PICTURE, &iBrandUp);
    rgbpicture idle;
    ASSERT_TRUE(WaitMainScreen(idle)) << Log("kelvromain");
    // The sizes wait dimmed for a brand.
    EXPECT_FALSE(NearColour(ScreenProbe(idle, SIZE_X, SIZE_Y, iSizeUp), uSize));
    const uint32_t uBrandIdle = ScreenProbe(idle, BRAND_X, BRAND_Y, iBrandUp);
    Touch({"tap", X(BRAND_X), Y(BRAND_Y)});
    rgbpicture chosen;
    ASSERT_TRUE(WaitShown(chosen, "chosen.png", [&](uint32_t c) { return NearColour(c, uSize); })) << Log("kelvromain");
    const uint32_t uBrandChosen = ScreenProbe(chosen, BRAND_X, BRAND_Y, iBrandUp);
    Touch({"tap", X(SIZE_X), Y(SIZE_Y)});
    ASSERT_TRUE(LogHas("ctlsim", "POUR slot 0", POUR_BOUND_MS)) << Log("kelvromain");
    ASSERT_TRUE(LogHas("ctlsim", "ENDED slot 0", POUR_BOUND_MS)) << Log("ctlsim");
    const std::vector<std::string> vPours = LinesWith(Log("ctlsim"), "POUR slot 0");
    ASSERT_EQ(vPours.size(), 1u) << Log("ctlsim");
    // The sample's first brand on its soda water (modules 3 and 1), and the
    // portion's amount as its target.
    EXPECT_EQ(Modules(vPours[0]), (std::vector<unsigned>{SODA_MODULE, COLA_MODULE})) << vPours[0];
    EXPECT_EQ(vPours[0].find("target 0.0"), std::string::npos) << vPours[0];
    ASSERT_TRUE(LogHas("fakedatalog", "RECV dispense", POUR_BOUND_MS)) << Log("fakedatalog");
    const std::vector<std::string> vDocs = LinesWith(Log("fakedatalog"), "RECV dispense");
    ASSERT_EQ(vDocs.size(), 1u);
    // Afterwards the brand stays chosen and the size is ready again.
    rgbpicture after;
    ASSERT_TRUE(WaitShown(after, "after.png", [&](uint32_t c) { return NearColour(c, uSize); }));
    EXPECT_TRUE(NearColour(ScreenProbe(after, BRAND_X, BRAND_Y, iBrandUp), uBrandChosen)) << std::hex << uBrandIdle;
    EXPECT_EQ(NearColour(uBrandIdle, uBrandChosen), false) << std::hex << uBrandIdle;
}

TEST_F(runpour, HeldBrandPoursUntilTheRelease)
{
    Start(true, "<brandact>self</brandact>");
    if (HasFatalFailure() || IsSkipped())
        return;
    rgbpicture idle;
    ASSERT_TRUE(WaitMainScreen(idle, "held-idle.png")) << Log("kelvromain");
    Touch({"hold", X(BRAND_X), Y(BRAND_Y), std::to_string(HOLD_MS)});
    rgbpicture after;
    EXPECT_TRUE(Capture(after, "held-after.png"));
    ASSERT_TRUE(LogHas("ctlsim", "STOPPED slot 0", POUR_BOUND_MS)) << Log("ctlsim") << Log("kelvromain");
    const std::vector<std::string> vPours = LinesWith(Log("ctlsim"), "POUR slot 0");
    ASSERT_EQ(vPours.size(), 1u) << Log("ctlsim");
    // A held pour has no amount of its own.
    EXPECT_NE(vPours[0].find("target 0.0"), std::string::npos) << vPours[0];
    ASSERT_TRUE(LogHas("fakedatalog", "RECV dispense", POUR_BOUND_MS)) << Log("fakedatalog");
}
