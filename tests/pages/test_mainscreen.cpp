// The simulator's sample screen, made by the run command's own functions
// into a temp root and rendered headless: every button of the customer
// screen shows its picture at its centre.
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
// Probes stand off the picture's centre, where the orientation mark ends.
constexpr int32_t PROBE_OFFSET = 6;
constexpr int32_t PROBE_TOLERANCE = 2;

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
    // Every button of the stack shows its picture's pixel beside its centre.
    void ProbeButtons(uiscreen& screen, const xmlmainpglayout& lay)
    {
        for (uint32_t i = 0; i < lay.GetButtonCount(); i++) {
            const flexibtn* pBtn = lay.GetButton(i);
            // A button that takes no input in the idle state is drawn dimmed.
            if (pBtn->GetState() != FLEXI_READY)
                continue;
            const scaleimg* pMain = pBtn->GetPart(FLEXILOCMAIN);
            ASSERT_TRUE(pMain->IsVisible()) << pBtn->GetId();
            const gfxdc& img = images::GetImage(pMain->GetImageSet(), pMain->GetImageIndex());
            ASSERT_GT(img.GetWidth(), 2 * PROBE_OFFSET) << pBtn->GetId();
            const argb cWant = img.GetPixel(img.GetBounds().x + img.GetWidth() / 2 + PROBE_OFFSET,
                                            img.GetBounds().y + img.GetHeight() / 2 + PROBE_OFFSET);
            const rect& r = pBtn->GetRect();
            EXPECT_TRUE(PixelIs(screen.Surface().DC(), r.x + PROBE_OFFSET, r.y + PROBE_OFFSET, cWant, PROBE_TOLERANCE))
                << "button " << pBtn->GetId();
        }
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
    for (uint32_t uId : {0u, 100u, 101u, 102u, 103u, 104u, 105u, 200u, 201u, 300u, 301u, 404u})
        EXPECT_NE(lay.FindButton(uId), nullptr) << uId;
    EXPECT_EQ(lay.FindButton(400), nullptr);
    EXPECT_EQ(lay.GetButtonCount(), uBrands + 6);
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
    // Between the lines nothing is drawn.
    EXPECT_TRUE(PixelIs(screen.Surface().DC(), 300, 740, BACKGROUND));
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
    EXPECT_EQ(lay.GetButtonCount(), vCfgSetting.GetBrandButtonCount() + 11);
    uiscreen screen(1024, 768, BACKGROUND);
    pg.GetControl(PAGES_SCREEN)->SetParent(&screen.Root());
    screen.Render();
    ProbeButtons(screen, lay);
    for (uint32_t uId : {400u, 401u, 402u, 403u, 406u, 407u})
        EXPECT_EQ(lay.FindButton(uId)->GetState(), FLEXI_NOTREADY) << uId;
    pg.GetControl(PAGES_SCREEN)->SetParent(nullptr);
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
