// The run command's customer screen: the portrait capture after the start
// shows the sample screen's pictures beside the button centres and the
// backdrop between them, in self-serve (the sample settings) and in crew
// service.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "simrun.h"

namespace {

constexpr unsigned SHOWN_BOUND_MS = 20000;
// A point of the portrait capture between the button lines, where only the
// backdrop shows, and the backdrop's picture.
constexpr uint32_t CLEAR_X = 740;
constexpr uint32_t CLEAR_ROW = 723;
const char* const BACKDROP = "root/usr/kelvro/custom/backdrop.png";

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
    {384, 970, "root/usr/kelvro/custom/banner.png", false},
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

class runscreen : public simrun
{
protected:
    // Waits until the screen shows the first probe's picture, then checks them all.
    void ExpectShown(const std::vector<probe>& vProbes)
    {
        rgbpicture screen;
        ASSERT_TRUE(
            WaitFor([&] { return Capture(screen) && Shows(screen, vProbes[0].x, vProbes[0].y, vProbes[0].szPicture); },
                    SHOWN_BOUND_MS))
            << ReadFileBytes(m_dir.File("log/kelvromain.log"));
        for (const probe& p : vProbes)
            EXPECT_EQ(Shows(screen, p.x, p.y, p.szPicture), !p.bDimmed) << p.szPicture << " at " << p.x << ", " << p.y;
        std::vector<uint32_t> vBrandColours;
        int32_t iUp = 0;
        for (const char* szBrand : BRANDS)
            vBrandColours.push_back(PictureProbe(std::string("run/brands/") + szBrand + ".png", &iUp));
        std::vector<uint32_t> vSeen;
        for (int32_t x : BRAND_X) {
            const uint32_t c = ScreenProbe(screen, x, BRAND_Y, iUp);
            bool bBrand = false;
            for (uint32_t b : vBrandColours)
                bBrand = bBrand || NearColour(c, b);
            EXPECT_TRUE(bBrand) << "brand at " << x << std::hex << ": " << c;
            for (uint32_t s : vSeen)
                EXPECT_FALSE(NearColour(s, c)) << "two brands alike at " << x;
            vSeen.push_back(c);
        }
        rgbpicture backdrop;
        ASSERT_TRUE(ReadRgbPng(m_dir.File(BACKDROP), backdrop));
        EXPECT_TRUE(NearColour(screen.At(CLEAR_X, CLEAR_ROW), backdrop.At(CLEAR_X, CLEAR_ROW)))
            << std::hex << screen.At(CLEAR_X, CLEAR_ROW);
        EXPECT_FALSE(NearColour(backdrop.At(CLEAR_X, CLEAR_ROW), 0));
        m_shown = screen;
    }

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
        EXPECT_FALSE(Shows(m_shown, p.x, p.y, p.szPicture)) << p.szPicture;
}

TEST_F(runscreen, SampleScreenInCrewService)
{
    Start(true);
    if (HasFatalFailure() || IsSkipped())
        return;
    ExpectShown(With(CREW_ONLY, std::size(CREW_ONLY)));
    EXPECT_FALSE(Shows(m_shown, SELF_ONLY[0].x, SELF_ONLY[0].y, SELF_ONLY[0].szPicture));
}
