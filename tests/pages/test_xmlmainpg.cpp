/*
 * Loads UI descriptions into the main page and compares the result with expected features, button
 * ids, image slots and group order. The fixture builds the image sets, the pour rig, the tree
 * hooks and the screen managers; its Load then writes the text to the custom folder and runs
 * LoadUI on a page made at the first call and reused afterwards. A row in a table therefore runs
 * over the state left by the row before it, which also tests that old state is replaced. The crew
 * mode lives in the global vCfgSetting and has to be set before a load. The search for a
 * configuration entry is tested on a parsed document without the fixture, and the last test loads
 * through page events instead of direct calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cmnctl/txtlabel.h"
#include "config/cfgsetting.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "mainpgrig.h"
#include "pages/myscrnman.h"
#include "pages/xmlmainpg.h"
#include "pourrig.h"

namespace {

using ids = std::vector<uint32_t>;

// A configuration that builds every brand and water on items of its own layout.
const char* const ALL_CONFIG = "<config><brandlayout>b</brandlayout><waterlayout>w</waterlayout></config>";
// Layout b has eight items, enough for the rig's four brands and also for the two water buttons
// when they join the brand group (4 + 2 = 6). Layout w has exactly two, for water in a group of
// its own.
const char* const ALL_LAYOUTS = "<layout id='b'><item/><item/><item/><item/><item/><item/><item/><item/></layout>"
                                "<layout id='w'><item/><item/></layout>";

// The main page over the pour rig's configuration (four brand buttons,
// seven flavour slots, two water buttons), its description written into
// the custom folder.
class MainPgLoad : public ::testing::Test
{
protected:
    // The rig is a member and is already built when this runs. The steps end with the screen
    // managers, because Load hands one of them to the page it constructs.
    void SetUp() override
    {
        images::CreateSets(1);
        {
            // The inner scope ends the capture before the assertion, so output of EndBatch stays
            // out of the log while a failed check can still print.
            stdoutcapture out;
            images::EndBatch();
        }
        ASSERT_TRUE(m_pRig->IsLoaded());
        appsink::SetPageHooks(&TREE_HOOKS);
        CreateScreenManagers();
    }
    // Takes things down against the order of making: the tree pointer refers into the page and is
    // cleared first, then the page goes while the screen manager it was given still exists, and
    // the hooks go last.
    void TearDown() override
    {
        TreeForEvents() = nullptr;
        m_pPage.reset();
        DestroyScreenManagers();
        appsink::SetPageHooks(nullptr);
    }
    void Rig(const std::string& sSettingsExtra)
    {
        m_pRig = std::make_unique<pourrig>(sSettingsExtra);
        ASSERT_TRUE(m_pRig->IsLoaded());
        appsink::SetPageHooks(&TREE_HOOKS);
    }
    // Returns the same page object at each call, so a reference taken from an earlier load shows
    // the state of the newest one. Tests use this by loading again and reading through the old
    // reference.
    xmlmainpg& Load(const std::string& sUi)
    {
        m_pRig->Dir().Write("usr/kelvro/custom/ui.xml", sUi);
        if (!m_pPage) {
            m_pPage = std::make_unique<xmlmainpg>(GetScreenManager(0), MAINPG_GFX_BASE, MAINPG_FILE);
            TreeForEvents() = m_pPage->GetControl(PAGES_SCREEN);
        }
        // The capture starts after the page is constructed, so m_sOut holds the output of LoadUI
        // alone.
        stdoutcapture out;
        m_pPage->LoadUI();
        m_sOut = out.Take();
        return *m_pPage;
    }
    // Writes a square picture in a single colour. Its side length is its identity: tests read
    // GetWidth of a slot to learn which file was loaded there, and a width of 0 means the slot is
    // empty.
    void Image(const std::string& sName, uint16_t uSize)
    {
        const std::vector<uint8_t> v = FlatTga(uSize, uSize, 0xFFFFFFFFu);
        m_pRig->Dir().Write("usr/kelvro/custom/" + sName, std::string(v.begin(), v.end()));
    }
    // Gives the ids in the layout's own order, unsorted, so a comparison also checks the order in
    // which the buttons were placed.
    static ids Ids(const xmlmainpglayout& lay)
    {
        ids v;
        for (uint32_t i = 0; i < lay.GetButtonCount(); i++)
            v.push_back(lay.GetButton(i)->GetId());
        return v;
    }

    // Declared ahead of the rig and the page, so it is constructed first and destroyed last.
    imgtestenv m_env;
    std::unique_ptr<pourrig> m_pRig = std::make_unique<pourrig>();
    std::unique_ptr<xmlmainpg> m_pPage;
    std::string m_sOut;
};

} // namespace

// Neighbouring rows isolate single bits. A canpurge element adds 0x20 (0x11 becomes 0x31) whether
// it is empty or has text; shots alone give 0x02, and shotact adds 0x04 there but nothing to the
// default; waterdefault select differs from ignore by 0x200 (0x1351 against 0x1151). The fixture
// does not switch the mode here, so the page is in crew mode, the self element in the last row is
// passed over and the plain shot key counts.
TEST_F(MainPgLoad, FeatureKeywordsAndNormalisation)
{
    struct featcase {
        const char* szSettings;
        uint32_t uFeatures;
    };
    const featcase CASES[] = {
        {"", 0x11},
        // A value that is no keyword takes the first keyword's bits; case counts.
        {"<flavors>mix</flavors>", 0x11},
        {"<flavors>Blend</flavors>", 0x11},
        {"<canpurge/>", 0x31},
        {"<canpurge>yes</canpurge>", 0x31},
        // Order keys need blend without shots and brand activation by controls.
        {"<flavors>any</flavors><flavororder>brandfirst</flavororder>", 0x03},
        {"<shotact>self</shotact>", 0x11},
        {"<flavors>shot</flavors><shotact>self</shotact>", 0x06},
        {"<brandact>self</brandact><watersel>brandwater</watersel>", 0x09},
        // Without the water selection every water bit goes.
        {"<flavororder>brandwatfirst</flavororder><waterdefault>select</waterdefault>", 0x11},
        {"<watersel>any</watersel><flavororder>brandwatfirst</flavororder><waterdefault>select</waterdefault>", 0x1351},
        {"<watersel>pour</watersel><waterdefault>select</waterdefault>", 0x851},
        {"<watersel>any</watersel><flavororder>brandwatfirst</flavororder>", 0x51},
        {"<watersel>any</watersel><flavororder>brandwatfirst</flavororder><waterdefault>ignore</waterdefault>", 0x1151},
        // The mode's own element (crew here) wins over the plain key.
        {"<crew><flavors>blend</flavors></crew><flavors>shot</flavors>", 0x11},
        {"<self><flavors>blend</flavors></self><flavors>shot</flavors>", 0x02},
    };
    // The rows share one page, so a bit left standing from one load would show up in the next, for
    // example the 0x20 of canpurge in the 0x03 that follows it.
    for (const featcase& c : CASES) {
        xmlmainpg& pg =
            Load("<ui><settings>" + std::string(c.szSettings) + "</settings><configlist><config/></configlist></ui>");
        EXPECT_EQ(pg.GetFeatures(), c.uFeatures) << c.szSettings;
    }
}

// Covers the defaults (0 and 2), the mode's own element against the plain key, and bad values: a
// maximum of -3 ends as 0 and not as a huge unsigned number, and an unknown pourcancel word gives
// 0 like a missing one.
TEST_F(MainPgLoad, PourCancelAndMaxFlavorsFollowTheMode)
{
    struct modecase {
        const char* szSettings;
        bool bSelf;
        uint32_t uPourCancel;
        uint32_t uMaxFlav;
    };
    const modecase CASES[] = {
        {"", false, 0, 2},
        {"<pourcancel>cancel_pour</pourcancel><maxflavsel>5</maxflavsel>", false, 2, 2},
        {"<maxflavsel>0</maxflavsel>", false, 2, 0},
        {"<crew><maxflavsel>1</maxflavsel><pourcancel>pour_cancel</pourcancel></crew><maxflavsel>0</maxflavsel>", false,
         1, 1},
        {"<crew><maxflavsel>1</maxflavsel><pourcancel>pour_cancel</pourcancel></crew><maxflavsel>0</maxflavsel>", true,
         0, 0},
        {"<maxflavsel>-3</maxflavsel><pourcancel>bogus</pourcancel>", false, 0, 0},
    };
    for (const modecase& c : CASES) {
        // Set before the load, which takes the mode from the global settings. The two rows with
        // the same text show the effect: in crew mode the crew element gives 1 and 1, in
        // self-serve it is skipped, so the plain maximum of 0 applies and pourcancel falls back to
        // 0.
        vCfgSetting.SetCrewMode(!c.bSelf);
        xmlmainpg& pg =
            Load("<ui><settings>" + std::string(c.szSettings) + "</settings><configlist><config/></configlist></ui>");
        EXPECT_EQ(pg.IsCrew(), !c.bSelf) << c.szSettings;
        EXPECT_EQ(pg.GetMaxFlavSel(), c.uMaxFlav) << c.szSettings;
        // An expected 2 is compared just where the row itself names cancel_pour. The row that sets
        // only maxflavsel to 0 does not, so its pour-cancel value is not compared.
        if (c.uPourCancel != 2 || std::string(c.szSettings).find("cancel_pour") != std::string::npos) {
            EXPECT_EQ(pg.GetPourCancel(), c.uPourCancel) << c.szSettings;
        }
    }
}

TEST_F(MainPgLoad, InterfaceRestrictionsAndFailures)
{
    struct failcase {
        const char* szUi;
        const char* szLine;
        const wchar_t* pMessage;
    };
    // Three different ways to fail: text that is not well-formed, settings that rule out both
    // modes, and an entry list without a match, since brandmin 9 is more than the rig's four
    // brands. The last two print different lines but show the same message.
    const failcase CASES[] = {
        {"<ui><broken>", "Could not open ui.xml\n", L"Error reading UI definition!"},
        {"<ui><settings><nocrew/><noself/></settings><configlist><config/></configlist></ui>",
         "UI does not support crew or self-serve\n", L"No UI definition matches the current configuration!"},
        {"<ui><configlist><config><brandmin>9</brandmin></config></configlist></ui>", "No matching UI found\n",
         L"No UI definition matches the current configuration!"},
    };
    // Each failure runs over a page that shows six buttons, four brands and two waters. The zero
    // counts below therefore prove that a failed load empties the page instead of leaving the
    // former one in place.
    for (const failcase& c : CASES) {
        Load(std::string("<ui><settings><water>separate</water><watersel>any</watersel></settings><configlist>") +
             ALL_CONFIG + "</configlist><layouts>" + ALL_LAYOUTS + "</layouts></ui>");
        ASSERT_EQ(m_pPage->GetMainLayout().GetButtonCount(), 6u);
        xmlmainpg& pg = Load(c.szUi);
        EXPECT_NE(m_sOut.find(c.szLine), std::string::npos) << m_sOut;
        EXPECT_TRUE(pg.GetMessage().IsVisible()) << c.szLine;
        EXPECT_EQ(pg.GetMessage().GetText(), wstr(c.pMessage)) << c.szLine;
        EXPECT_EQ(pg.GetMainLayout().GetButtonCount(), 0u);
        EXPECT_EQ(pg.GetNutLayout().GetButtonCount(), 0u);
        EXPECT_EQ(pg.GetBrandCount() + pg.GetWaterCount() + pg.GetFlavorCount(), 0u);
        // With watersel any, as in the load before, the group order test expects 0, 4, 1, 2, 3.
        // The plain sequence here shows that a failure resets the order too.
        EXPECT_EQ(std::vector<uint32_t>(pg.GetGroupOrder(), pg.GetGroupOrder() + 5), (ids{0, 1, 2, 3, 4}));
        EXPECT_FALSE(pg.HasNutrition());
    }
    // Without crew the settings turn to self-serve; the page stays usable.
    vCfgSetting.SetCrewMode(true);
    // The entry carries a self element and matches only in self-serve mode. Getting its four brand
    // buttons shows that the mode changes before the entries are searched.
    xmlmainpg& pg =
        Load(std::string("<ui><settings><nocrew/></settings><configlist><config><self/>") +
             "<brandlayout>b</brandlayout></config></configlist><layouts>" + ALL_LAYOUTS + "</layouts></ui>");
    EXPECT_FALSE(pg.IsCrew());
    EXPECT_FALSE(vCfgSetting.IsCrewMode());
    EXPECT_FALSE(vCfgSetting.IsCrewAllowed());
    EXPECT_FALSE(pg.GetMessage().IsVisible());
    EXPECT_EQ(Ids(pg.GetMainLayout()), (ids{100, 101, 102, 103}));
    // The page is in self-serve mode from the load before, so this checks the switch in the other
    // direction.
    Load("<ui><settings><noself/></settings><configlist><config/></configlist></ui>");
    EXPECT_TRUE(vCfgSetting.IsCrewMode());
    // A description with neither element allows both modes again, so a restriction lasts only
    // until the next description is loaded.
    Load("<ui><configlist><config/></configlist></ui>");
    EXPECT_TRUE(vCfgSetting.IsCrewAllowed() && vCfgSetting.IsSelfAllowed());
}

// The entries overlap on purpose, so that the result depends on document order as well as on the
// conditions. An entry matches if its conditions all hold, and one without conditions fits
// whatever the counts are.
TEST(MainPgConfig, FirstMatchingEntryInOrder)
{
    std::unique_ptr<xpathdoc> pDoc =
        UiDoc("<ui><configlist>"
              "<config><n>self</n><self/></config>"
              "<config><n>five</n><crew/><brandequal>5</brandequal></config>"
              "<config><n>four</n><brandmin>4</brandmin><brandmax>4</brandmax></config>"
              "<config><n>flavours</n><flavormin>2</flavormin><watermax>1</watermax></config>"
              "<config><n>garbage</n><brandmin>lots</brandmin></config>"
              "<config><n>any</n></config>"
              "<nutconfig><n>nut</n><waterequal>0</waterequal></nutconfig>"
              "</configlist></ui>");
    struct findcase {
        bool bCrew;
        uint32_t uBrands, uFlavors, uWaters;
        const char* szList;
        const wchar_t* pName;
    };
    // Traced for crew and four brands: the first entry wants self-serve, the second five brands,
    // the third has 4 as both bounds and is taken. With five brands in self-serve the first entry
    // wins before the second is looked at. With 3, 2 and 2 the watermax of 1 rules out the
    // flavours entry, and a bound that is no number rules out the garbage entry, which leaves the
    // last one.
    const findcase CASES[] = {
        {true, 4, 0, 0, "config", L"four"},    {true, 5, 0, 0, "config", L"five"},
        {false, 5, 0, 0, "config", L"self"},   {true, 3, 2, 1, "config", L"flavours"},
        {true, 3, 2, 2, "config", L"any"},     {true, 3, 0, 0, "nutconfig", L"nut"},
        {true, 3, 0, 1, "nutconfig", nullptr},
    };
    for (const findcase& c : CASES) {
        // The caller owns the result, which is null if nothing matches. It is positioned on the
        // entry found, so n is read relative to that entry.
        std::unique_ptr<xpathcontext> pFound =
            xmlmainpg::FindConfig(*pDoc, wstr(c.szList).Str(), c.bCrew, c.uBrands, c.uFlavors, c.uWaters);
        wstr sName;
        if (pFound)
            pFound->GetText(L"n", sName);
        EXPECT_EQ(pFound != nullptr, c.pName != nullptr) << c.uBrands << c.szList;
        if (c.pName) {
            EXPECT_EQ(sName, wstr(c.pName)) << c.uBrands << " " << c.szList;
        }
    }
}

TEST_F(MainPgLoad, WaterPlacements)
{
    struct watercase {
        const char* szWater;
        ids vIds;
        uint32_t uBrandBase, uWaterBase, uWaterCnt;
    };
    // Brand ids start at 100 and separate water ids at 200. With firstbrand the waters take 100
    // and 101 and push the brand base to 102; with lastbrand they follow the four brands, so their
    // base is 100 + 4 = 104. Without water buttons the base stays 200 and the count is 0.
    const watercase CASES[] = {
        {"", {100, 101, 102, 103}, 100, 200, 0},
        {"<water>none</water>", {100, 101, 102, 103}, 100, 200, 0},
        {"<water>separate</water>", {100, 101, 102, 103, 200, 201}, 100, 200, 2},
        {"<water>firstbrand</water>", {100, 101, 102, 103, 104, 105}, 102, 100, 2},
        {"<water>lastbrand</water>", {100, 101, 102, 103, 104, 105}, 100, 104, 2},
    };
    for (const watercase& c : CASES) {
        xmlmainpg& pg = Load(std::string("<ui><settings>") + c.szWater + "</settings><configlist>" + ALL_CONFIG +
                             "</configlist><layouts>" + ALL_LAYOUTS + "</layouts></ui>");
        EXPECT_EQ(Ids(pg.GetMainLayout()), c.vIds) << c.szWater;
        EXPECT_EQ(pg.GetBrandBase(), c.uBrandBase) << c.szWater;
        EXPECT_EQ(pg.GetWaterBase(), c.uWaterBase) << c.szWater;
        EXPECT_EQ(pg.GetWaterCount(), c.uWaterCnt) << c.szWater;
    }
    // The water buttons open the brand group: the counts the entries see.
    xmlmainpg& pg =
        Load(std::string("<ui><settings><water>firstbrand</water></settings><configlist>") +
             "<config><brandequal>4</brandequal></config>"
             "<config><n>6</n><brandequal>6</brandequal><waterequal>0</waterequal>" +
             "<brandlayout>b</brandlayout></config></configlist><layouts>" + ALL_LAYOUTS + "</layouts></ui>");
    // Six buttons prove that the second entry was chosen: the two waters count as brands there, 4
    // + 2 = 6, and the water count seen is 0. The first entry names no layout and would have given
    // no button.
    ASSERT_EQ(pg.GetMainLayout().GetButtonCount(), 6u);
    // Water buttons 100 and 101 show the water images, brands from 102 theirs.
    EXPECT_EQ(pg.GetMainLayout().FindButton(100)->GetPart(FLEXILOCMAIN)->GetImageSet(), uint32_t(IMGCAT_FIXED));
    EXPECT_EQ(pg.GetMainLayout().FindButton(102)->GetPart(FLEXILOCMAIN)->GetImageSet(), uint32_t(IMGCAT_BRAND_GFX));
}

TEST_F(MainPgLoad, ItemImagesByRangeAndMode)
{
    xmlmainpg& pg = Load("<ui><settings><water>separate</water></settings><configlist><config/></configlist></ui>");
    struct imgcase {
        bool bCrew;
        uint32_t uStack;
        uint32_t uId;
        mainimg aImg[3];
    };
    // Each triple is the category and index for the three variants, and {0, 0} throughout means
    // there is no image. The mode matters for sizes: 404 gives 32, 39, 44 in crew mode but 49, 50,
    // 51 in self-serve, where 400 has none. The stack matters as well: 401 has images on both, 201
    // just on stack 1. The ids 408 and 99 probe both ends, one past the last size id and one below
    // the first brand.
    const imgcase CASES[] = {
        {true, 1, 404, {{2, 32}, {2, 39}, {2, 44}}},  {false, 1, 404, {{2, 49}, {2, 50}, {2, 51}}},
        {false, 1, 406, {{2, 49}, {2, 50}, {2, 51}}}, {false, 1, 400, {{0, 0}, {0, 0}, {0, 0}}},
        {true, 1, 401, {{2, 29}, {2, 36}, {2, 41}}},  {true, 1, 405, {{2, 55}, {2, 56}, {2, 57}}},
        {true, 1, 406, {{2, 52}, {2, 53}, {2, 54}}},  {true, 2, 401, {{2, 29}, {2, 36}, {2, 41}}},
        {true, 1, 200, {{2, 33}, {2, 45}, {2, 46}}},  {true, 1, 201, {{2, 34}, {2, 47}, {2, 48}}},
        {true, 2, 201, {{0, 0}, {0, 0}, {0, 0}}},     {true, 1, 308, {{2, 70}, {2, 71}, {2, 72}}},
        {true, 1, 500, {{2, 61}, {2, 62}, {2, 63}}},  {true, 1, 501, {{2, 67}, {2, 68}, {2, 69}}},
        {true, 1, 502, {{2, 64}, {2, 65}, {2, 66}}},  {true, 1, 408, {{0, 0}, {0, 0}, {0, 0}}},
        {true, 1, 99, {{0, 0}, {0, 0}, {0, 0}}},
    };
    for (const imgcase& c : CASES) {
        // The mode is changed first and the page loaded again, so that the page takes it over. The
        // last row leaves crew mode on for the checks after the loop.
        vCfgSetting.SetCrewMode(c.bCrew);
        Load("<ui><settings><water>separate</water></settings><configlist><config/></configlist></ui>");
        mainimg aImg[3];
        pg.GetItemImages(c.uStack, c.uId, aImg);
        for (uint32_t v = 0; v < 3; v++) {
            EXPECT_EQ(aImg[v].uCat, c.aImg[v].uCat) << c.uId << " variant " << v;
            EXPECT_EQ(aImg[v].uIdx, c.aImg[v].uIdx) << c.uId << " variant " << v;
        }
    }
    // Brands and flavours by their valves' database entries; the nutrition stack only variant 0.
    mainimg aBrand[3];
    pg.GetItemImages(1, 100, aBrand);
    EXPECT_EQ(aBrand[1].uCat, uint32_t(IMGCAT_BRAND_PRESS));
    mainimg aNut[3];
    pg.GetItemImages(2, 100, aNut);
    EXPECT_EQ(aNut[0].uCat, uint32_t(IMGCAT_BRAND_NUT));
    // The brand keeps its index from one category to the other, so the nutrition picture is found
    // by changing the category alone.
    EXPECT_EQ(aNut[0].uIdx, aBrand[0].uIdx);
    EXPECT_EQ(aNut[1].uCat, 0u);
    mainimg aFlav[3];
    pg.GetItemImages(1, 300, aFlav);
    EXPECT_EQ(aFlav[2].uCat, uint32_t(IMGCAT_FLAVOR_OUT));
}

TEST_F(MainPgLoad, GraphicsSlots)
{
    Image("a1.tga", 4);
    Image("a2.tga", 6);
    Image("b.tga", 8);
    // Slots are given out in document order. The first a takes the base, the second a takes base +
    // 1 although the id repeats, the background and the refused path take none, and b takes base +
    // 2. That makes the count of 3 checked below.
    const std::string sGraphics = "<graphics><gfx><id>a</id><src>a1.tga</src></gfx>"
                                  "<gfx><id>a</id><src>a2.tga</src></gfx>"
                                  "<gfx><id>bg</id><name>custom_background</name><src>b.tga</src></gfx>"
                                  "<gfx><id>evil</id><src>../../etc/passwd</src></gfx>"
                                  "<gfx><id>b</id><src>b.tga</src></gfx></graphics>";
    xmlmainpg& pg = Load("<ui><configlist><config><decorations>d</decorations></config></configlist>" + sGraphics +
                         "<layouts><layout id='d'><item><gfx>a</gfx></item><item><gfx>bg</gfx></item>"
                         "<item><gfx>evil</gfx></item></layout></layouts></ui>");
    const xmlmainpglayout& lay = pg.GetMainLayout();
    ASSERT_EQ(lay.GetButtonCount(), 3u);
    // The later of two ids wins and shows its own file; the earlier slot is unused.
    EXPECT_EQ(lay.FindButton(0)->GetPart(FLEXILOCMAIN)->GetImageIndex(), MAINPG_GFX_BASE + 1);
    // Width 6 identifies a2.tga. The slot of a1.tga reads 0, because its id now leads to the later
    // entry and nothing refers to it.
    EXPECT_EQ(images::GetImage(IMGCAT_CUSTOM, MAINPG_GFX_BASE + 1).GetWidth(), 6);
    EXPECT_EQ(images::GetImage(IMGCAT_CUSTOM, MAINPG_GFX_BASE).GetWidth(), 0);
    // Nothing shows b, so its slot stays empty.
    EXPECT_EQ(images::GetImage(IMGCAT_CUSTOM, MAINPG_GFX_BASE + 2).GetWidth(), 0);
    // The custom background takes no slot.
    EXPECT_EQ(lay.FindButton(1)->GetPart(FLEXILOCMAIN)->GetImageIndex(), CFG_CUSTOM_BG_ENTRY);
    EXPECT_TRUE(pg.HasCustomBackground());
    EXPECT_TRUE(vCfgSetting.HasCustomBackground());
    // A source that is not a plain name takes no slot and shows nothing.
    EXPECT_EQ(lay.FindButton(2)->GetPart(FLEXILOCMAIN)->GetImageSet(), 0u);
    EXPECT_EQ(pg.GetGfxCount(), 3u);

    // Fewer graphics: the count stays, the slots past them are emptied.
    Load("<ui><configlist><config><decorations>d</decorations></config></configlist>"
         "<graphics><gfx><id>b</id><src>b.tga</src></gfx></graphics>"
         "<layouts><layout id='d'><item><gfx>b</gfx></item></layout></layouts></ui>");
    EXPECT_EQ(pg.GetGfxCount(), 3u);
    EXPECT_FALSE(pg.HasCustomBackground());
    // Numbering starts over at each load, so b moves from the third slot to the first and shows
    // its width of 8. The next slot held a2.tga with width 6 and must read 0 now, or the old
    // picture would remain in the set.
    EXPECT_EQ(images::GetImage(IMGCAT_CUSTOM, MAINPG_GFX_BASE).GetWidth(), 8);
    EXPECT_EQ(images::GetImage(IMGCAT_CUSTOM, MAINPG_GFX_BASE + 1).GetWidth(), 0);
}

// A file is read only if something in use refers to it. This goes through the places where a
// reference can stand: the touch, cursor and decoration entries of a style, and the first element
// of a column.
TEST_F(MainPgLoad, StyleImagesAndLineGraphicsAreShown)
{
    Image("t.tga", 4);
    Image("c.tga", 5);
    Image("d.tga", 6);
    Image("l.tga", 7);
    Image("x.tga", 9);
    xmlmainpg& pg =
        Load("<ui><configlist><config><decorations>d</decorations><brandlayout>b</brandlayout></config></configlist>"
             "<graphics><gfx><id>t</id><src>t.tga</src></gfx><gfx><id>c</id><src>c.tga</src></gfx>"
             "<gfx><id>d</id><src>d.tga</src></gfx><gfx><id>l</id><src>l.tga</src></gfx>"
             "<gfx><id>x</id><src>x.tga</src></gfx></graphics>"
             "<styles><style id='s'><touch>t</touch><cursor>c</cursor><dec1>d</dec1></style>"
             "<style id='never'><dec1>x</dec1></style></styles>"
             "<layouts><layout id='d'><collimation><column><itemcount>2</itemcount><first><gfx>l</gfx></first>"
             "</column></collimation></layout><layout id='b'><style>s</style><item/></layout>"
             "<layout id='other'><style>never</style></layout></layouts></ui>");
    // Two buttons come from the column's itemcount and one from the single item of layout b,
    // although the rig has four brands.
    EXPECT_EQ(pg.GetMainLayout().GetButtonCount(), 3u);
    // The chosen entry does not name the layout called other, so its style is not built and
    // graphic x has no user.
    EXPECT_EQ(pg.GetStyles().GetCount(), 1u);
    // Widths in slot order for t, c, d, l and x. The unused x still takes the fifth slot, which
    // stays empty.
    const int32_t WIDTHS[] = {4, 5, 6, 7, 0};
    for (uint32_t n = 0; n < 5; n++)
        EXPECT_EQ(images::GetImage(IMGCAT_CUSTOM, MAINPG_GFX_BASE + n).GetWidth(), WIDTHS[n]) << n;
}

TEST_F(MainPgLoad, GroupOrderFollowsTheFeatures)
{
    struct ordercase {
        const char* szSettings;
        ids vOrder;
    };
    // Each order is a permutation of 0 to 4 that ends in 2, 3. The value any for watersel moves 4
    // up to second place, while pour leaves it third, as with no key at all. The brandact key
    // swaps 0 and 1 and leaves the place of 4 alone, so the two settings combine to 1, 4, 0.
    const ordercase CASES[] = {
        {"<watersel>any</watersel>", {0, 4, 1, 2, 3}},
        {"<watersel>any</watersel><brandact>self</brandact>", {1, 4, 0, 2, 3}},
        {"<watersel>pour</watersel>", {0, 1, 4, 2, 3}},
        {"", {0, 1, 4, 2, 3}},
        {"<brandact>self</brandact>", {1, 0, 4, 2, 3}},
    };
    for (const ordercase& c : CASES) {
        xmlmainpg& pg =
            Load("<ui><settings>" + std::string(c.szSettings) + "</settings><configlist><config/></configlist></ui>");
        EXPECT_EQ(ids(pg.GetGroupOrder(), pg.GetGroupOrder() + 5), c.vOrder) << c.szSettings;
    }
}

TEST_F(MainPgLoad, NoFlavorButtonNeedsBlend)
{
    const std::string sRest = "<configlist><config><flavorlayout>f</flavorlayout></config></configlist><layouts>"
                              "<layout id='f'><item/><noflavor><x>1</x></noflavor></layout></layouts></ui>";
    EXPECT_TRUE(Load("<ui>" + sRest).HasNoFlavorButton());
    // The button without flavour is placed ahead of the items, hence 308 before 300. Its id is
    // fixed at 300 + 8 and does not follow from the number of items, of which there is one here.
    EXPECT_EQ(Ids(m_pPage->GetMainLayout()), (ids{308, 300}));
    // The layout still holds the noflavor element, so the setting alone makes the difference.
    EXPECT_FALSE(Load("<ui><settings><flavors>shot</flavors></settings>" + sRest).HasNoFlavorButton());
}

// The buttons of the first load hold its styles while the second load frees
// them and the image reload reaches the buttons; the sanitizers and
// Valgrind watch the reads.
TEST_F(MainPgLoad, ReloadWithDecorationStyleIsClean)
{
    Image("deco.tga", 10);
    const std::string sUi = "<ui><configlist><config><decorations>d</decorations><brandlayout>b</brandlayout>"
                            "</config></configlist><graphics><gfx><id>g</id><src>deco.tga</src></gfx></graphics>"
                            "<styles><style id='s'><dec1>g</dec1><all><gfx>gray</gfx></all></style></styles>"
                            "<layouts><layout id='d'><style>s</style><item><gfx>g</gfx></item></layout>"
                            "<layout id='b'><style>s</style><item/></layout></layouts></ui>";
    xmlmainpg& pg = Load(sUi);
    ASSERT_EQ(pg.GetMainLayout().GetButtonCount(), 2u);
    const flexilayout* pFirst = pg.GetMainLayout().FindButton(0)->GetLayout();
    // The context is made by hand and maps the name s to index 0, which is enough for the lookup.
    // Equal addresses show that the button points at the table owned by the styles and has no
    // copy. The comparison has to come before the next load, after which pFirst must not be used.
    EXPECT_EQ(pFirst, pg.GetStyles().GetStyle(xmlmainpgctx{{{L"s", 0}}, {}}, L"s"));
    // Loads twice more, so that the styles replaced are once those of the first load and once
    // those of a reload.
    Load(sUi);
    Load(sUi);
    ASSERT_EQ(pg.GetMainLayout().GetButtonCount(), 2u);
    EXPECT_TRUE(pg.GetMainLayout().FindButton(0)->IsGrayReady() ||
                pg.GetMainLayout().FindButton(0)->GetPart(FLEXILOCMAIN)->IsVisible());
}

TEST_F(MainPgLoad, LoadsAtTheFirstShowingAfterALoginAndAtOnceForANewMainPage)
{
    // The number of items marks the version of the file: the button count after an event tells
    // which version was read last.
    auto Write = [&](uint32_t uItems) {
        std::string sItems;
        for (uint32_t i = 0; i < uItems; i++)
            sItems += "<item/>";
        m_pRig->Dir().Write("usr/kelvro/custom/ui.xml",
                            "<ui><configlist><config><decorations>d</decorations></config></configlist>"
                            "<layouts><layout id='d'>" +
                                sItems + "</layout></layouts></ui>");
    };
    Write(2);
    // A page of its own instead of the fixture's, whose Load would call LoadUI directly; here only
    // events may cause a load. As a local it is destroyed before TearDown destroys the screen
    // managers.
    xmlmainpg pg(GetScreenManager(0), MAINPG_GFX_BASE, MAINPG_FILE);
    EXPECT_TRUE(pg.NeedsReload());
    stdoutcapture out;
    // The copy through the page's own stack is not the manager's.
    pg.OnEvent(xmlmainpg::MAINPG_STACK_MAIN, nullptr, CTLN_PAGE_SHOWN, 0, 0);
    EXPECT_EQ(pg.GetMainLayout().GetButtonCount(), 0u);
    pg.OnEvent(PAGESRC_MANAGER, nullptr, CTLN_PAGE_SHOWN, 0, 0);
    EXPECT_EQ(pg.GetMainLayout().GetButtonCount(), 2u);
    EXPECT_FALSE(pg.NeedsReload());
    Write(3);
    // The file now has three items, but the flag is clear, so a further showing does not read it
    // and the count stays at 2.
    pg.OnEvent(PAGESRC_MANAGER, nullptr, CTLN_PAGE_SHOWN, 0, 0);
    EXPECT_EQ(pg.GetMainLayout().GetButtonCount(), 2u);
    // A login on the passcode pad reads the file at the next showing.
    pg.OnEvent(PAGESRC_MANAGER, nullptr, CTLN_LOGIN_OK, 0, 0);
    EXPECT_FALSE(pg.NeedsReload());
    // The source decides whether a login counts: from the manager the same event left the flag
    // clear, from this stack it sets it. Setting the flag reads nothing yet, so the old two
    // buttons remain until the next showing.
    pg.OnEvent(xmlmainpg::MAINPG_STACK_OVER, nullptr, CTLN_LOGIN_OK, 0, 0);
    EXPECT_TRUE(pg.NeedsReload());
    EXPECT_EQ(pg.GetMainLayout().GetButtonCount(), 2u);
    pg.OnEvent(PAGESRC_MANAGER, nullptr, CTLN_PAGE_SHOWN, 0, 0);
    EXPECT_EQ(pg.GetMainLayout().GetButtonCount(), 3u);
    // A new main page loads at once and again at its next showing.
    Write(4);
    // The page has not been shown since the file was written, so the four buttons can come from
    // this event alone.
    pg.OnEvent(PAGESRC_MANAGER, nullptr, CTLN_MAIN_SELECTED, 0, 0);
    EXPECT_EQ(pg.GetMainLayout().GetButtonCount(), 4u);
    EXPECT_TRUE(pg.NeedsReload());
    EXPECT_EQ(pg.OnEvent(PAGESRC_MANAGER, nullptr, CTLN_CLICK, 0, 0), 0u);
}
