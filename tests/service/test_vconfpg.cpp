// The single-valve page on the service-page rig with the pour rig's
// dispenser and thirty brands with pictures: the background loading with
// its order, its pause for touches and its reuse on scrolling, the syrup,
// water and ratio controls, and a library image left as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "cmnctl/screenman.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "pourrig.h"
#include "service/menutemplate.h"
#include "service/vconfpg.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

// Enough brands for the grid to scroll through several lines. BrandId writes two digits, and
// BrandColour has room in its byte up to brand 42.
constexpr uint32_t BRAND_CNT = 40;
constexpr uint32_t V_COLA = RIG_COLA;

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// Two digits always, so 6 becomes b06. The tests read the number back with substr(1) to find the
// colour a picture should have.
std::string BrandId(uint32_t u)
{
    return std::string("b") + char('0' + u / 10) + char('0' + u % 10);
}

// Opaque, and a colour of its own for each brand.
uint32_t BrandColour(uint32_t u)
{
    // The number goes into the red byte: brand 6 gives 0xFF240080. The largest used here is 39 * 6
    // = 234, which fits.
    return 0xFF000000u | (u * 6) << 16 | 0x80u;
}

// Runs the real page over a brand list and pictures made for the test. Each picture is one flat
// colour, so a single pixel tells which brand was loaded, whatever the scaling. Images are loaded
// in the background and only move on when PollLoad and Frame are called.
class SingleValvePage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_VCONF}; }

    void SetUp() override
    {
        svcrig::SetUp();
        ASSERT_TRUE(m_rig.IsLoaded());
        std::string sXml = "<?xml version=\"1.0\"?><brandlist>";
        for (uint32_t u = 0; u < BRAND_CNT; ++u) {
            const std::string sId = BrandId(u);
            // Every fifth brand goes to the group Odd, 8 of the 40; the other 32 have no group.
            // The ice ratio of 4 differs from the plain 3, so that a test can tell which default
            // was used.
            sXml += "<brand><id>" + sId + "</id><name>Brand " + sId + "</name><ratio>3</ratio><iceratio>4</iceratio>" +
                    (u % 5 == 0 ? "<group>Odd</group>" : "") + "<gfx>" + sId + ".tga</gfx></brand>";
            const std::vector<uint8_t> vTga = FlatTga(20, 20, BrandColour(u));
            m_rig.Dir().Write(std::string(IMG_DIR_BRANDS) + "/" + sId + ".tga", std::string(vTga.begin(), vTga.end()));
        }
        m_rig.Dir().Write("var/kelvro/brands/brands.xml", sXml + "</brandlist>");
        // The brands already loaded are cleared first, so that the database holds the list written
        // above.
        vBrandDb.Clear();
        LoadBrands();
        ASSERT_TRUE(vCfgSetting.Load());
        images::Reload(IMGCAT_ALL);
        Valve().SetSyrup(Brand(6));
        // Stops here if the valve does not keep the brand, since most tests expect brand 6 as the
        // valve's own.
        ASSERT_EQ(Valve().GetSyrup(), Brand(6));
        // The valves' own brands are in the library.
        images::Reload(IMGCAT_ALL);
    }

    // Gives the index in the database, which need not equal the number in the id. Settings and
    // pictures use the index; colours use the number.
    static int32_t Brand(uint32_t u) { return vBrandDb.FindById(wstr(ustr(BrandId(u).c_str()).Str())); }
    static cfgvalve& Valve(uint32_t uValve = V_COLA) { return vCfgSetting.GetValve(uValve); }
    vconfpg& Page() { return *static_cast<vconfpg*>(Slot(PAGE_VCONF)->GetControl(PAGES_SCREEN)); }

    void Open(uint32_t uValve = V_COLA)
    {
        ShowPage(PAGE_MENU);
        // The valve is passed through the shared value, which has to be set before the push that
        // shows the page.
        pages::SetShared(int32_t(uValve));
        g_menuTemplate.Push(PAGE_VCONF);
        Frame();
    }

    bool AllLoaded()
    {
        // A picture with a negative wanted index needs no image and is skipped.
        for (uint32_t u = 0; u < VCONF_PICTURE_CNT; ++u)
            if (Page().GetWanted(u) >= 0 && Page().GetLoaded(u) != Page().GetWanted(u))
                return false;
        return Page().GetLoading() < 0;
    }

    // Frames until every picture holds its image; the requests made, in order.
    std::vector<int32_t> LoadAll()
    {
        std::vector<int32_t> v;
        for (uint32_t u = 0; u < 5000 && !AllLoaded(); ++u) {
            images::PollLoad();
            Frame();
            const int32_t iLoading = Page().GetLoading();
            // A load can last several frames, so an index is noted only when it differs from the
            // last one noted.
            if (iLoading >= 0 && (v.empty() || v.back() != iLoading))
                v.push_back(iLoading);
            usleep(200);
        }
        EXPECT_TRUE(AllLoaded());
        return v;
    }

    // Called right after a scroll, before any frame, this counts the grid pictures that already
    // hold the right image and so were reused.
    uint32_t Moved()
    {
        uint32_t n = 0;
        for (uint32_t k = 0; k < VCONF_GRID_CNT; ++k)
            n += Page().GetWanted(k) >= 0 && Page().GetLoaded(k) == Page().GetWanted(k) ? 1 : 0;
        return n;
    }

    pourrig m_rig;
};

TEST_F(SingleValvePage, ScrollingReusesWhatIsLoaded)
{
    ASSERT_GE(vBrandDb.GetCategory(0).uCount, 4u * 7);
    struct reusecase {
        uint32_t uFrom;
        uint32_t uTo;
        uint32_t uMoved;
        size_t uRequests;
    };
    const reusecase CASES[] = {
        {1, 2, 12, 4},
        {1, 3, 8, 8},
        {2, 1, 12, 4},
        {1, 4, 0, 16},
    };
    for (const reusecase& c : CASES) {
        SCOPED_TRACE(std::to_string(c.uFrom) + " to " + std::to_string(c.uTo));
        Open();
        Page().GetScroll().SetPos(c.uFrom);
        ASSERT_EQ(Page().GetFirstLine(), c.uFrom);
        // Everything must be loaded before the scroll, or there would be less to reuse than the
        // case expects.
        LoadAll();
        Page().GetScroll().SetPos(c.uTo);
        EXPECT_EQ(Moved(), c.uMoved);
        EXPECT_EQ(LoadAll().size(), c.uRequests);
        for (uint32_t k = 0; k < VCONF_GRID_CNT; ++k) {
            const gfxdc& pic = Page().GetPicture(k);
            const uint32_t uBrand = uint32_t(std::stoi(Str(vBrandDb.GetId(Page().GetWanted(k))).substr(1)));
            EXPECT_EQ(pic.GetPixel(50, 50), BrandColour(uBrand)) << k;
        }
        g_menuTemplate.PopTo(0);
    }
}

TEST_F(SingleValvePage, TheValvesOwnPictureFirstThenTheGridInOrder)
{
    // 25 is divisible by 5, so this brand is in the group Odd and not in the grid shown. Its load
    // is therefore separate from the grid's, and the order can be compared exactly.
    Valve().SetSyrup(Brand(25));
    Open();
    const std::vector<int32_t> v = LoadAll();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front(), Brand(25));
    std::vector<int32_t> vGrid;
    for (uint32_t k = 0; k < VCONF_GRID_CNT; ++k)
        if (Page().GetWanted(k) >= 0)
            vGrid.push_back(Page().GetWanted(k));
    // After the valve's own picture, the requests follow the grid from its first entry to its
    // last.
    EXPECT_EQ(std::vector<int32_t>(v.begin() + 1, v.end()), vGrid);
    EXPECT_EQ(Page().GetPicture(VCONF_OWN_PICTURE).GetPixel(50, 50), BrandColour(25));
    // Drawn: the own picture and the first brand's in the grid.
    Frame(2);
    // Saves the screen for a look by eye when the variable is set; nothing is checked against it.
    if (const char* sz = getenv("KELVRO_VCONF_PNG"))
        SavePng(sz);
    EXPECT_EQ(Surface().GetPixel(854 + 50, 22 + 50), BrandColour(25));
    EXPECT_EQ(Surface().GetPixel(70 + 600 + 50, 94 + 160 + 50),
              BrandColour(uint32_t(std::stoi(Str(vBrandDb.GetId(Page().GetWanted(1))).substr(1)))));
}

TEST_F(SingleValvePage, OneLoadServesEveryPictureThatWantsIt)
{
    // Brand 6 is on the first line: one request fills both its pictures.
    Open();
    const std::vector<int32_t> v = LoadAll();
    EXPECT_EQ(std::count(v.begin(), v.end(), Brand(6)), 1);
    uint32_t k = 0;
    // Finds where brand 6 stands in the grid, so the test does not depend on how the database
    // sorts.
    while (k < VCONF_GRID_CNT && Page().GetWanted(k) != Brand(6))
        ++k;
    ASSERT_LT(k, VCONF_GRID_CNT);
    EXPECT_EQ(Page().GetPicture(k).GetPixel(10, 10), BrandColour(6));
    EXPECT_EQ(Page().GetPicture(VCONF_OWN_PICTURE).GetPixel(10, 10), BrandColour(6));
}

TEST_F(SingleValvePage, NoLoadWhileTouchingNorWithinAPauseOfALastTouch)
{
    Open();
    Down(300, 740); // the chooser's background
    // Far longer than the pause, so it is the finger still down that holds the loading back.
    Frame(30);
    EXPECT_EQ(Page().GetLoading(), -1);
    Up();
    // Five frames after the release are still within the pause; seven more, twelve in all, are
    // past it, and the valve's own picture is asked for first.
    Frame(5);
    EXPECT_EQ(Page().GetLoading(), -1);
    Frame(7);
    EXPECT_EQ(Page().GetLoading(), Brand(6));
    LoadAll();
    // Scrolling restarts the pause.
    Page().GetScroll().SetPos(2u);
    Frame(3);
    EXPECT_EQ(Page().GetLoading(), -1);
}

TEST_F(SingleValvePage, UnusedHidesWaterAndRatio)
{
    Open();
    EXPECT_TRUE(Page().GetWater().IsVisible());
    EXPECT_TRUE(Page().GetRatio().IsVisible());
    // Entry 0 is the choice of no syrup: it wants no image, and tapping it stores -1 in the valve.
    ASSERT_EQ(Page().GetWanted(0), -1);
    TapCentre(*Page().GetEntry(0).pArea);
    EXPECT_EQ(Valve().GetSyrup(), -1);
    EXPECT_FALSE(Page().GetWater().IsVisible());
    EXPECT_FALSE(Page().GetRatio().IsVisible());
    EXPECT_EQ(Page().GetDefault(true).GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
    EXPECT_EQ(Str(Page().GetSyrupName().GetText()), "Unused");
    EXPECT_EQ(Page().GetWaterArea().GetMode(), uint32_t(CLICKNET_TAP));
    // A brand again brings them back.
    TapCentre(*Page().GetEntry(2).pArea);
    EXPECT_EQ(Valve().GetSyrup(), Page().GetWanted(2));
    EXPECT_TRUE(Page().GetRatio().IsVisible());
    EXPECT_EQ(Str(Page().GetSyrupName().GetText()), Str(vBrandDb.GetName(Page().GetWanted(2))));
    // The 4 comes from the iceratio element in the brand list.
    EXPECT_EQ(Str(Page().GetDefault(true).GetText()), "Ice\r\n4.00:1");
}

TEST_F(SingleValvePage, FallBackWaterIsShownAndTheSettingKept)
{
    Valve().SetWaterType(cfgvalve::MIDCARB);
    Open();
    // The FCV waters: carbonated and still; midcarb falls back to carbonated.
    const uint32_t uSel = Page().GetWater().GetSelected();
    EXPECT_EQ(Str(Page().GetWater().GetButton()->GetText()), "Carb") << uSel;
    // Showing the page must not write the fall-back water into the setting; only a choice by the
    // user does that.
    EXPECT_EQ(Valve().GetWaterType(), uint32_t(cfgvalve::MIDCARB));
    // There are two waters, at 0 and 1, so 1 - uSel is the one not selected.
    Page().OnMessage(nullptr, CTLN_CLICK, VCONF_WATER_ID, 1 - uSel);
    EXPECT_EQ(Valve().GetWaterType(), uint32_t(cfgvalve::NCARB));
}

TEST_F(SingleValvePage, RatioClampedByTheModelAndTheEditHidesTheChooser)
{
    Open();
    EXPECT_EQ(Page().GetRatio().GetMax(), vCfgModel.GetRatioMax());
    TapCentre(Page().GetRatio());
    EXPECT_TRUE(Page().IsEditing());
    // While the ratio is edited the whole chooser is parked above the screen at y = -1000; it
    // comes back to 0 when the edit ends.
    EXPECT_EQ(Page().GetChooser().GetRect().y, -1000);
    // Empties the field first, so that the typed 50 is the whole number and not an addition to the
    // old ratio.
    Screen0().SendKeyCommand(cmnctl::KEYCMD_CLEAR);
    TypeKeys(L"50");
    PressEnter();
    Frame();
    EXPECT_FALSE(Page().IsEditing());
    EXPECT_EQ(Page().GetChooser().GetRect().y, 0);
    EXPECT_FLOAT_EQ(Valve().GetRatio(), vCfgModel.GetRatioMax());
    // A default button sets the syrup's ratio and ends an edit too.
    TapCentre(Page().GetRatio());
    TapCentre(Page().GetDefault(true));
    EXPECT_FALSE(Page().IsEditing());
    EXPECT_FLOAT_EQ(Valve().GetRatio(), 4);
    EXPECT_FLOAT_EQ(Page().GetRatio().GetValue(), 4);
}

TEST_F(SingleValvePage, FlavourValveHasNoCategoriesNorWater)
{
    Open(RIG_FLAVOR0);
    EXPECT_FALSE(Page().GetCategories().IsVisible());
    EXPECT_FALSE(Page().GetWater().IsVisible());
    EXPECT_TRUE(Page().GetRatio().IsVisible());
    EXPECT_EQ(Page().GetRatio().GetMin(), vCfgModel.GetFlavRatioMin());
    EXPECT_EQ(Page().GetRatio().GetMax(), vCfgModel.GetFlavRatioMax());
    // Makes sure the two limits differ; otherwise the check above would also pass with a brand
    // valve's range.
    EXPECT_GT(vCfgModel.GetFlavRatioMax(), vCfgModel.GetRatioMax());
    EXPECT_EQ(Str(Page().GetSyrupName().GetText()), Str(vFlavorDb.GetName(Valve(RIG_FLAVOR0).GetSyrup())));
}

TEST_F(SingleValvePage, CategoriesFilterTheGrid)
{
    Open();
    ASSERT_EQ(Page().GetCategories().GetOptionCount(), 2u);
    EXPECT_EQ(Str(Page().GetCategories().GetButtonText(0)), "No Group");
    EXPECT_EQ(Str(Page().GetCategories().GetButtonText(1)), "Odd");
    TapCentre(*Page().GetCategories().GetOption(1));
    const cfgsyrupcat& cat = vBrandDb.GetCategory(1);
    for (uint32_t k = 0; k < VCONF_GRID_CNT; ++k) {
        // Past the end of the category's list an entry wants nothing and cannot be tapped.
        EXPECT_EQ(Page().GetWanted(k), k < cat.uCount ? cat.viList[k] : -1) << k;
        EXPECT_EQ(Page().GetEntry(k).pArea->IsVisible(), k < cat.uCount) << k;
    }
}

TEST_F(SingleValvePage, BrandValveWithoutWaterGoesBack)
{
    // With its water valve set to nothing, the cola valve has no water to mix with. The page then
    // returns to the one below it, which is why PAGE_CONFIG is pushed first.
    ASSERT_TRUE(Valve(RIG_LVV_WATER).SetConfig(cfgvalve::NONE, cfgvalve::TECH_NONE));
    ShowPage(PAGE_MENU);
    g_menuTemplate.Push(PAGE_CONFIG);
    pages::SetShared(RIG_LVV_COLA);
    g_menuTemplate.Push(PAGE_VCONF);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_CONFIG));
}

TEST_F(SingleValvePage, TrailReloadsTheMenuImagesAndLibraryImagesStayAsTheyWere)
{
    Open();
    LoadAll();
    // A reference to the library's own image, not a copy, so drawing into it by mistake would show
    // here.
    const gfxdc& lib = images::GetImage(IMGCAT_BRAND_MENU, uint32_t(Brand(6)));
    Frame(2);
    // Another syrup: the own picture becomes the placeholder in its own canvas.
    TapCentre(*Page().GetEntry(0).pArea);
    Frame(2);
    // The pixel checked next is in the middle of the image, which makes sense only if the image is
    // not empty.
    ASSERT_GT(lib.GetWidth(), 0);
    EXPECT_EQ(lib.GetPixel(lib.GetWidth() / 2, lib.GetHeight() / 2), BrandColour(6));
    EXPECT_NE(Page().GetPicture(VCONF_OWN_PICTURE).GetPixel(50, 50), BrandColour(6));
    // Clears the record, so that the reload found below is the one caused by leaving the page.
    Calls().clear();
    Page().OnMessage(nullptr, CTLN_TRAIL_LEVEL, 0, 0);
    std::vector<svccall> v = CallsOf(PAGEEVENT_IMAGES_RELOADED);
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.back().uA & 0x6000u, 0x6000u);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
}

} // namespace

namespace {

// A load still running when the page is left ends harmlessly: the next visit
// starts afresh and its pictures are its own.
TEST_F(SingleValvePage, LoadRunningWhenThePageIsLeft)
{
    Open();
    for (uint32_t u = 0; u < 30 && Page().GetLoading() < 0; ++u)
        Frame();
    // The page has to be left with a load in progress, or the test would show nothing.
    ASSERT_EQ(Page().GetLoading(), Brand(6));
    Page().OnMessage(nullptr, CTLN_TRAIL_LEVEL, 0, 0);
    // The load finishes here with the page gone; its result must not turn up in the next visit.
    for (uint32_t u = 0; u < 100; ++u) {
        images::PollLoad();
        usleep(1000);
    }
    Open(RIG_FLAVOR0);
    EXPECT_EQ(Page().GetLoading(), -1);
    EXPECT_EQ(Page().GetLoaded(VCONF_OWN_PICTURE), -1);
    LoadAll();
    EXPECT_EQ(Page().GetLoaded(VCONF_OWN_PICTURE), Valve(RIG_FLAVOR0).GetSyrup());
    // The late image was brand 6, so its colour in the new valve's picture would mean the old load
    // had landed there.
    EXPECT_NE(Page().GetPicture(VCONF_OWN_PICTURE).GetPixel(50, 50), BrandColour(6));
}

} // namespace

namespace {

// While the loader is busy with another picture the page's request is not
// taken; it asks again until it is.
TEST_F(SingleValvePage, RequestRefusedWhileTheLoaderIsBusyIsMadeAgain)
{
    // Four million pixels, so that decoding takes long enough to keep the loader busy over several
    // frames.
    const std::vector<uint8_t> vBig = FlatTga(2000, 2000, 0xFF102030u);
    m_rig.Dir().Write(std::string(IMG_DIR_BRANDS) + "/big.tga", std::string(vBig.begin(), vBig.end()));
    // Well above the 40 brands, so that no brand's own source file is replaced.
    constexpr uint32_t BIG_IDX = 500;
    images::SetSourceFile(IMGCAT_BRAND_GFX, 0, BIG_IDX, L"big.tga");
    Open();
    // Together with the frame in Open this stays inside the pause, so the page has not yet asked
    // and the big picture gets the loader first.
    Frame(9);
    ASSERT_EQ(Page().GetLoading(), -1);
    gfxdc target;
    imgrequest request{&target, 0};
    ASSERT_NE(images::RequestImage(IMGCAT_BRAND_GFX, BIG_IDX, request), 0);
    // Two frames past the pause: two requests, neither taken while the big
    // load runs (a loaded machine can draw slower than it decodes).
    Frame(2);
    if (request.bDone == 0) {
        EXPECT_EQ(Page().GetLoading(), -1);
    }
    // request and target are local variables that the loader writes to, so the load has to end
    // before the test goes on. Its end also frees the loader for the page.
    ASSERT_TRUE(WaitFor(
        [&] {
            images::PollLoad();
            return request.bDone != 0;
        },
        10000));
    // One frame is enough: the pause is already over, and the page asks again with each frame
    // until a request is taken.
    Frame();
    EXPECT_EQ(Page().GetLoading(), Brand(6));
    LoadAll();
    EXPECT_EQ(Page().GetPicture(VCONF_OWN_PICTURE).GetPixel(50, 50), BrandColour(6));
}

} // namespace
