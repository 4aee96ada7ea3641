// The simulator's sample screen, made by the run command's own functions
// into a temp root and rendered headless: every button of the customer
// screen shows its picture, over a backdrop or the operator's background.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "cmnctl/txtlabel.h"
#include "config/cfgsetting.h"
#include "config/cfgstartup.h"
#include "config/cfgsyrup.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "mainpgrig.h"
#include "pages/myscrnman.h"
#include "pages/xmlmainpg.h"
#include "runtime/hostenv.h"
#include "testutil.h"
#include "text/uiphrases.h"
#include "uirig.h"

namespace {

constexpr unsigned SAMPLE_BOUND_MS = 60000;
constexpr argb BACKGROUND = 0xFF000000u;
// Probes stand a little right of the picture's centre and a quarter of its
// portrait height above it, clear of the label across its middle. Portrait
// right is the buffer's downward axis, portrait up its rightward one.
constexpr int32_t PROBE_ACROSS = 6;
constexpr int32_t PROBE_UP_DIVISOR = 4;
constexpr int32_t PROBE_TOLERANCE = 2;
// The decorations in the order the sample places them.
constexpr uint32_t DECO_BACKDROP = 0;
constexpr uint32_t DECO_CUSTOM_BG = 1;
constexpr uint32_t DECO_BANNER = 2;
constexpr uint32_t DECO_COUNT = 3;
constexpr uint32_t FIRST_ITEM_ID = 100;
// A point between the button lines where only the backdrop shows.
constexpr int32_t CLEAR_X = 300;
constexpr int32_t CLEAR_Y = 740;

class MainScreenSample : public uitest
{
protected:
    void SetUp() override
    {
#ifdef KELVRO_TESTS_EMULATED
        GTEST_SKIP() << "the run command's tools are built for the board";
#endif
        uitest::SetUp();
        const std::string sScript = "source \"$1\"; mkdir -p \"$SIM_ROOT/usr/kelvro\" \"$SIM_RUN\"; "
                                    "sim_make_images && sim_make_brands && sim_make_locales && sim_make_config";
        ASSERT_EQ(RunToExit({"/bin/bash", "-c", sScript, "sample", KELVRO_RUN_SCRIPT}, SAMPLE_BOUND_MS,
                            {"KELVRO_SIM_DIR=" + m_dir.Path(), "KELVRO_BUILD_DIR=" + std::string(KELVRO_BUILD_ROOT)}),
                  0);
        setenv("KELVRO_ROOT", m_dir.File("root").c_str(), 1);
        hostenv::Reload();
        GfxEngineOpen();
        g_UiPhrases.AttachStatic(g_aUiPhraseRows);
        images::Init();
        stdoutcapture out;
        // The databases of an earlier test go first, as a fresh program has none.
        vBrandDb.Clear();
        vFlavorDb.Clear();
        ASSERT_TRUE(LoadConfiguration());
        images::Reload(IMGCAT_ALL);
        images::EndBatch();
        appsink::SetPageHooks(&TREE_HOOKS);
        CreateScreenManagers();
        m_bStarted = true;
    }
    void TearDown() override
    {
        if (!m_bStarted)
            return;
        TreeForEvents() = nullptr;
        m_pPage.reset();
        DestroyScreenManagers();
        appsink::SetPageHooks(nullptr);
        images::Shutdown();
        g_UiPhrases.Reset();
        GfxEngineClose();
        unsetenv("KELVRO_ROOT");
        hostenv::Reload();
        uitest::TearDown();
    }
    xmlmainpg& Show(bool bCrew)
    {
        vCfgSetting.SetCrewMode(bCrew);
        m_pPage = std::make_unique<xmlmainpg>(GetScreenManager(0), MAINPG_GFX_BASE, MAINPG_FILE);
        TreeForEvents() = m_pPage->GetControl(PAGES_SCREEN);
        stdoutcapture out;
        m_pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_PAGE_SHOWN, 0, 0);
        return *m_pPage;
    }
    // The button's main image and the screen show the same pixel at the probe.
    void ProbeButton(uiscreen& screen, const flexibtn& btn)
    {
        const scaleimg* pMain = btn.GetPart(FLEXILOCMAIN);
        ASSERT_TRUE(pMain->IsVisible()) << btn.GetId();
        const gfxdc& img = images::GetImage(pMain->GetImageSet(), pMain->GetImageIndex());
        ASSERT_GT(img.GetHeight(), 2 * PROBE_ACROSS) << btn.GetId();
        const int32_t iUp = img.GetWidth() / PROBE_UP_DIVISOR;
        const argb cWant = img.GetPixel(img.GetBounds().x + img.GetWidth() / 2 + iUp,
                                        img.GetBounds().y + img.GetHeight() / 2 + PROBE_ACROSS);
        const rect& r = btn.GetRect();
        EXPECT_TRUE(PixelIs(screen.Surface().DC(), r.x + iUp, r.y + PROBE_ACROSS, cWant, PROBE_TOLERANCE))
            << "button " << btn.GetId();
    }
    // Every item button shows its picture, the banner its own; the custom
    // background is off, so between the lines the backdrop shows.
    void ProbeButtons(uiscreen& screen, const xmlmainpglayout& lay)
    {
        for (uint32_t i = 0; i < lay.GetButtonCount(); i++) {
            const flexibtn* pBtn = lay.GetButton(i);
            // A button that takes no input in the idle state is drawn dimmed.
            if (pBtn->GetId() >= FIRST_ITEM_ID && pBtn->GetState() == FLEXI_READY)
                ProbeButton(screen, *pBtn);
        }
        ASSERT_NE(lay.FindButton(DECO_BANNER), nullptr);
        ProbeButton(screen, *lay.FindButton(DECO_BANNER));
        ASSERT_NE(lay.FindButton(DECO_CUSTOM_BG), nullptr);
        const scaleimg* pBackdrop = lay.FindButton(DECO_BACKDROP)->GetPart(FLEXILOCMAIN);
        const gfxdc& img = images::GetImage(pBackdrop->GetImageSet(), pBackdrop->GetImageIndex());
        const argb cBackdrop = img.GetPixel(img.GetBounds().x + CLEAR_X, img.GetBounds().y + CLEAR_Y);
        EXPECT_NE(cBackdrop, BACKGROUND);
        EXPECT_TRUE(PixelIs(screen.Surface().DC(), CLEAR_X, CLEAR_Y, cBackdrop, PROBE_TOLERANCE));
    }

    tempdir m_dir;
    bool m_bStarted = false;
    std::unique_ptr<xmlmainpg> m_pPage;
};

} // namespace

TEST_F(MainScreenSample, SelfServeShowsBrandsFlavoursWatersAndOnePour)
{
    xmlmainpg& pg = Show(false);
    EXPECT_FALSE(pg.GetMessage().IsVisible());
    EXPECT_FALSE(pg.IsCrew());
    const xmlmainpglayout& lay = pg.GetMainLayout();
    const uint32_t uBrands = vCfgSetting.GetBrandButtonCount();
    // Six brands, the LVV one among them.
    ASSERT_EQ(uBrands, 6u);
    for (uint32_t uId : {0u, 1u, 2u, 100u, 101u, 102u, 103u, 104u, 105u, 200u, 201u, 300u, 301u, 404u})
        EXPECT_NE(lay.FindButton(uId), nullptr) << uId;
    EXPECT_EQ(lay.FindButton(400), nullptr);
    EXPECT_EQ(lay.GetButtonCount(), DECO_COUNT + uBrands + 5);
    // Portrait x 384, y 800: the middle brand of the upper line.
    EXPECT_EQ(lay.FindButton(101)->GetRect().y, 384);
    EXPECT_EQ(lay.FindButton(101)->GetRect().x, 800);
    EXPECT_TRUE(pg.HasNutrition());
    EXPECT_EQ(pg.GetNutLayout().GetButtonCount(), uBrands);
    EXPECT_FALSE(pg.GetNutLayout().IsVisible());

    uiscreen screen(1024, 768, BACKGROUND);
    pg.GetControl(PAGES_SCREEN)->SetParent(&screen.Root());
    screen.Render();
    ProbeButtons(screen, lay);
    // Brands first: the flavours and the pour wait for a brand.
    for (uint32_t uId : {300u, 301u, 404u})
        EXPECT_EQ(lay.FindButton(uId)->GetState(), FLEXI_NOTREADY) << uId;
    EXPECT_EQ(lay.FindButton(101)->GetState(), FLEXI_READY);
    pg.GetControl(PAGES_SCREEN)->SetParent(nullptr);
}

TEST_F(MainScreenSample, CrewShowsTheCupSizesWithPourAndCancel)
{
    xmlmainpg& pg = Show(true);
    EXPECT_TRUE(pg.IsCrew());
    const xmlmainpglayout& lay = pg.GetMainLayout();
    for (uint32_t uId : {400u, 401u, 402u, 403u, 406u, 407u})
        EXPECT_NE(lay.FindButton(uId), nullptr) << uId;
    EXPECT_EQ(lay.FindButton(404), nullptr);
    EXPECT_EQ(lay.GetButtonCount(), DECO_COUNT + vCfgSetting.GetBrandButtonCount() + 10);
    uiscreen screen(1024, 768, BACKGROUND);
    pg.GetControl(PAGES_SCREEN)->SetParent(&screen.Root());
    screen.Render();
    ProbeButtons(screen, lay);
    for (uint32_t uId : {400u, 401u, 402u, 403u, 406u, 407u})
        EXPECT_EQ(lay.FindButton(uId)->GetState(), FLEXI_NOTREADY) << uId;
    pg.GetControl(PAGES_SCREEN)->SetParent(nullptr);
}

TEST_F(MainScreenSample, OperatorBackgroundCoversTheBackdrop)
{
    xmlmainpg& pg = Show(false);
    EXPECT_TRUE(vCfgSetting.HasCustomBackground());
    vCfgSetting.SetCustomBackground(true);
    images::Reload(IMGCAT_CUSTOM);
    images::EndBatch();
    const scaleimg* pBg = pg.GetMainLayout().FindButton(DECO_CUSTOM_BG)->GetPart(FLEXILOCMAIN);
    const gfxdc& img = images::GetImage(pBg->GetImageSet(), pBg->GetImageIndex());
    ASSERT_EQ(img.GetWidth(), 1024);
    const argb cWant = img.GetPixel(img.GetBounds().x + CLEAR_X, img.GetBounds().y + CLEAR_Y);
    const scaleimg* pBackdrop = pg.GetMainLayout().FindButton(DECO_BACKDROP)->GetPart(FLEXILOCMAIN);
    EXPECT_NE(images::GetImage(pBackdrop->GetImageSet(), pBackdrop->GetImageIndex()).GetPixel(CLEAR_X, CLEAR_Y), cWant);
    uiscreen screen(1024, 768, BACKGROUND);
    pg.GetControl(PAGES_SCREEN)->SetParent(&screen.Root());
    screen.Render();
    EXPECT_TRUE(PixelIs(screen.Surface().DC(), CLEAR_X, CLEAR_Y, cWant, PROBE_TOLERANCE));
    pg.GetControl(PAGES_SCREEN)->SetParent(nullptr);
    vCfgSetting.SetCustomBackground(false);
}

TEST_F(MainScreenSample, NutritionShowsOnlyWhileTheSwitchIsHeld)
{
    xmlmainpg& pg = Show(false);
    ASSERT_TRUE(pg.HasNutrition());
    const uint32_t uOver = xmlmainpg::MAINPG_STACK_OVER;
    const uint32_t uSwitch = xmlmainpg::NUTSWITCH_ID;
    EXPECT_EQ(pg.OnEvent(uOver, nullptr, CTLN_HOLD, uSwitch, 0), 1u);
    EXPECT_TRUE(pg.GetNutLayout().IsVisible());
    EXPECT_EQ(pg.GetNutSwitch().GetState(), FLEXI_ACTIVE);
    // A click, as a hold reports one after it, changes nothing.
    pg.OnEvent(uOver, nullptr, CTLN_CLICK, uSwitch, 0);
    EXPECT_TRUE(pg.GetNutLayout().IsVisible());
    pg.OnEvent(uOver, nullptr, CTLN_HOLD_END, uSwitch, 0);
    EXPECT_FALSE(pg.GetNutLayout().IsVisible());
    EXPECT_EQ(pg.GetNutSwitch().GetState(), FLEXI_READY);
    // Another control of the overlay stack is not the switch; a showing hides the layout.
    pg.OnEvent(uOver, nullptr, CTLN_HOLD, uSwitch + 1, 0);
    EXPECT_FALSE(pg.GetNutLayout().IsVisible());
    pg.OnEvent(uOver, nullptr, CTLN_HOLD, uSwitch, 0);
    pg.OnEvent(PAGESRC_MANAGER, nullptr, CTLN_PAGE_SHOWN, 0, 0);
    EXPECT_FALSE(pg.GetNutLayout().IsVisible());
}
