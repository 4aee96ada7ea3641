/*
 * Checks how a layout description becomes placed buttons: how many there are and with which ids,
 * positions, styles and images. A case parses a small document, sets wanted counts and options on
 * a layoutrun, calls its Load with a configuration entry and reads the buttons back. The group
 * ranges work in both directions: Load takes the wanted count from them and may change it to fit
 * what the layout offers, so most cases use a new run for each row. The helpers at the top write
 * the XML so that a button's position tells which item or slot it came from. The compact test at
 * the end needs loaded images and has its own fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "controls/scalebtn.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "mainpgrig.h"
#include "runtime/logger.h"
#include "uirig.h"

namespace {

using ids = std::vector<uint32_t>;

// Item i stands at x = 10 * i, so a position identifies the item used: 30 is the item with index
// 3.
std::string Items(uint32_t uCount)
{
    std::string s;
    for (uint32_t i = 0; i < uCount; i++)
        s += "<item><x>" + std::to_string(10 * i) + "</x></item>";
    return s;
}

// A column of S slots from x = 0 to x = uLastX (portrait), at y = uY.
std::string Column(int32_t iSlots, uint32_t uY, uint32_t uLastX, const std::string& sJust = "")
{
    // The slots are evenly spaced, so four slots up to 300 lie at 0, 100, 200 and 300. The count
    // is signed so that the bounds test can pass negative ones, and an empty sJust leaves the
    // element out to get the default alignment.
    return "<column><itemcount>" + std::to_string(iSlots) + "</itemcount><first><x>0</x><y>" + std::to_string(uY) +
           "</y></first><last><x>" + std::to_string(uLastX) + "</x><y>" + std::to_string(uY) + "</y></last>" +
           (sJust.empty() ? "" : "<justification>" + sJust + "</justification>") + "</column>";
}

std::string Layout(const std::string& sId, const std::string& sBody)
{
    return "<layout id='" + sId + "'>" + sBody + "</layout>";
}

// Portrait x of a button (the buffer's vertical axis).
int32_t PortraitX(const flexibtn* pBtn)
{
    return pBtn->GetRect().y;
}

// Three parallel vectors with one entry per button, in the layout's order.
struct lines {
    ids vIds;
    std::vector<int32_t> vX;
    std::vector<int32_t> vY;
};
lines Read(const layoutrun& run)
{
    lines l;
    for (uint32_t i = 0; i < run.lay.GetButtonCount(); i++) {
        const flexibtn* pBtn = run.lay.GetButton(i);
        l.vIds.push_back(pBtn->GetId());
        l.vX.push_back(PortraitX(pBtn));
        // The buffer is turned against the portrait view, so its x is the portrait y.
        l.vY.push_back(pBtn->GetRect().x);
    }
    return l;
}

} // namespace

TEST(MainPgLayout, TenItemsSixBrands)
{
    std::unique_ptr<xpathdoc> pDoc = UiDoc(UiWith(Layout("b", Items(10))));
    layoutrun run;
    // Ten items are on offer and six are wanted, so the last four stay unused.
    run.aRanges[XMLMAINPG_GRP_BRAND].uCount = 6;
    run.Load(*pDoc, "<config><brandlayout>b</brandlayout></config>");
    EXPECT_EQ(run.Ids(), (ids{100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(run.aRanges[XMLMAINPG_GRP_BRAND].uCount, 6u);
    EXPECT_EQ(PortraitX(run.lay.FindButton(103)), 30);
    for (uint32_t i = 0; i < run.lay.GetButtonCount(); i++) {
        EXPECT_EQ(run.lay.GetButton(i)->GetState(), uint32_t(FLEXI_READY));
        EXPECT_EQ(run.lay.GetButton(i)->GetLayout(), &xmlmainpgstyles::DefaultStyle());
    }
    // Fewer items than wanted: the rest get no button.
    layoutrun few;
    few.aRanges[XMLMAINPG_GRP_BRAND].uCount = 12;
    few.Load(*pDoc, "<config><brandlayout>b</brandlayout></config>");
    EXPECT_EQ(few.lay.GetButtonCount(), 10u);
    // The range is cut from the wanted 12 to the 10 buttons that exist, so it does not cover ids
    // without a button.
    EXPECT_EQ(few.aRanges[XMLMAINPG_GRP_BRAND].uCount, 10u);
}

TEST(MainPgLayout, EvenSharesAndStagger)
{
    // There are 4 + 4 + 3 = 11 slots for five brands, so the shares are 20/11 = 1.82, 1.82 and
    // 15/11 = 1.36. The whole parts give one each, and the two left over go to the first two
    // lines. The full setting then puts a pair at both ends, 0 and 300, and a single button at 0.
    const std::string sCols = Column(4, 0, 300, "full") + Column(4, 100, 300, "full") + Column(3, 200, 300, "full");
    struct modecase {
        const char* szMode;
        std::vector<int32_t> vX;
    };
    const modecase CASES[] = {
        // 2, 2, 1: the two largest fractions take the remainder.
        {"even", {0, 300, 0, 300, 0}},
        // The third line (no extra item) is staggered: its one button at t = 0.5.
        {"evenstag", {0, 300, 0, 300, 150}},
    };
    for (const modecase& c : CASES) {
        std::unique_ptr<xpathdoc> pDoc = UiDoc(
            UiWith(Layout("b", std::string("<collimation><mode>") + c.szMode + "</mode>" + sCols + "</collimation>")));
        layoutrun run;
        run.aRanges[XMLMAINPG_GRP_BRAND].uCount = 5;
        run.Load(*pDoc, "<config><brandlayout>b</brandlayout></config>");
        const lines l = Read(run);
        EXPECT_EQ(l.vIds, (ids{100, 101, 102, 103, 104})) << c.szMode;
        EXPECT_EQ(l.vY, (std::vector<int32_t>{0, 0, 100, 100, 200})) << c.szMode;
        EXPECT_EQ(l.vX, c.vX) << c.szMode;
    }
}

TEST(MainPgLayout, JustificationAndInterpolation)
{
    struct justcase {
        const char* szName;
        std::string sBody;
        uint32_t uBrands;
        std::vector<int32_t> vX;
    };
    // The factor t runs from 0 at the first position to 1 at the last, and slot k of S lies at k /
    // (S - 1). Centring three in five slots starts at slot 1, hence 0.25; aligning one of four to
    // the end uses slot 3, hence 1. The full setting spreads the buttons over the whole line, so
    // three of them stand at 0, 200 and 400 and not on neighbouring slots.
    const justcase CASES[] = {
        // S = 5, n = 3: t = 0.25, 0.5, 0.75.
        {"center", "<collimation>" + Column(5, 0, 400, "center") + "</collimation>", 3, {100, 200, 300}},
        // S = 4, n = 1: t = 1.
        {"last", "<collimation>" + Column(4, 0, 300, "last") + "</collimation>", 1, {300}},
        // Anything else aligns to the first slot.
        {"plain", "<collimation>" + Column(5, 0, 400, "middle") + "</collimation>", 2, {0, 100}},
        {"full", "<collimation>" + Column(5, 0, 400, "full") + "</collimation>", 3, {0, 200, 400}},
        // 10 to 0 at t = 0.5: 10 + (-5 + 0.5 cut toward zero) = 6.
        {"toward zero",
         "<collimation><column><itemcount>3</itemcount><first><x>10</x><a>1</a><z>-3</z></first>"
         "<last><x>0</x><a>0</a><z>0</z></last><justification>center</justification></column></collimation>",
         1,
         {6}},
    };
    for (const justcase& c : CASES) {
        std::unique_ptr<xpathdoc> pDoc = UiDoc(UiWith(Layout("b", c.sBody)));
        layoutrun run;
        run.aRanges[XMLMAINPG_GRP_BRAND].uCount = c.uBrands;
        run.Load(*pDoc, "<config><brandlayout>b</brandlayout></config>");
        EXPECT_EQ(Read(run).vX, c.vX) << c.szName;
    }
    // Runs the last row of the table again, by its index, so a row added must not move it. This
    // time button 100 has an image, because the alpha is read from the main part.
    std::unique_ptr<xpathdoc> pDoc = UiDoc(UiWith(Layout("b", CASES[4].sBody)));
    layoutrun run;
    run.aRanges[XMLMAINPG_GRP_BRAND].uCount = 1;
    run.owner.mapItems[100] = mainimg{IMGCAT_BRAND_GFX, 0};
    run.Load(*pDoc, "<config><brandlayout>b</brandlayout></config>");
    const flexibtn* pBtn = run.lay.FindButton(100);
    ASSERT_NE(pBtn, nullptr);
    // z: -3 + (1.5 + 0.5 cut) = -1; alpha: 255 + (-127.5 + 0.5 cut) = 128.
    EXPECT_EQ(pBtn->GetZ(), -1);
    EXPECT_EQ(pBtn->GetPart(FLEXILOCMAIN)->GetAlpha(), 128);
}

TEST(MainPgLayout, SizesByArrangement)
{
    std::unique_ptr<xpathdoc> pDoc =
        UiDoc(UiWith(Layout("s", "<sm><x>1</x></sm><md><x>2</x></md><lg><x>3</x></lg><xl><x>4</x></xl>"
                                 "<pour><x>5</x></pour><pour><x>55</x></pour><cancel><x>6</x></cancel>")));
    struct sizecase {
        uint32_t uPourCancel;
        bool bCrew;
        ids vIds;
    };
    // Which ids appear depends on the arrangement and the mode. The combined button is 404. In the
    // two-button arrangements the pour button is 406, with its partner at 407 or 405 depending on
    // the order. Self-serve drops the four sizes and the partner, so a single button is left.
    const sizecase CASES[] = {
        {POURCANCEL_POUR_CANCEL, true, {400, 401, 402, 403, 406, 407}},
        {POURCANCEL_COMBO, false, {404}},
        {POURCANCEL_COMBO, true, {400, 401, 402, 403, 404}},
        {POURCANCEL_CANCEL_POUR, true, {400, 401, 402, 403, 405, 406}},
        {POURCANCEL_CANCEL_POUR, false, {406}},
    };
    for (const sizecase& c : CASES) {
        layoutrun run;
        run.want.uPourCancel = c.uPourCancel;
        run.want.bCrew = c.bCrew;
        run.Load(*pDoc, "<config><sizelayout>s</sizelayout></config>");
        ids v = run.Ids();
        // Sorted so that the comparison does not depend on the order in which the buttons were
        // placed.
        std::sort(v.begin(), v.end());
        EXPECT_EQ(v, c.vIds) << c.uPourCancel << " crew " << c.bCrew;
    }
    layoutrun run;
    run.want.uPourCancel = POURCANCEL_POUR_CANCEL;
    // Switches off the second size. It loses its button, but the other ids do not move up to fill
    // the gap.
    run.want.abSize[1] = 0;
    run.Load(*pDoc, "<config><sizelayout>s</sizelayout></config>");
    EXPECT_EQ(run.lay.FindButton(401), nullptr);
    // 406 takes the first pour with a position, 407 the cancel.
    EXPECT_EQ(PortraitX(run.lay.FindButton(406)), 5);
    EXPECT_EQ(PortraitX(run.lay.FindButton(407)), 6);
    // The size range spans the ids 400 to 407 and is not a count of buttons, since 401 has none
    // here.
    EXPECT_EQ(run.aRanges[XMLMAINPG_GRP_SIZE].uCount, 8u);
}

TEST(MainPgLayout, NoFlavorWithAndWithoutPosition)
{
    // Both layouts have a noflavor element, but the second gives it a style and no position. A
    // style alone does not place a button.
    const std::string sWith = Layout("f", Items(8) + "<noflavor><x>700</x><y>9</y></noflavor>");
    const std::string sWithout = Layout("f", Items(8) + "<noflavor><style>st</style></noflavor>");
    for (bool bPlaced : {true, false}) {
        const std::string& sLayout = bPlaced ? sWith : sWithout;
        std::unique_ptr<xpathdoc> pDoc = UiDoc(UiWith(sLayout, "<style id='st'/>"));
        layoutrun run;
        run.aRanges[XMLMAINPG_GRP_FLAVOR].uCount = 8;
        run.Load(*pDoc, "<config><flavorlayout>f</flavorlayout></config>");
        EXPECT_EQ(run.lay.GetButtonCount(), bPlaced ? 9u : 8u);
        EXPECT_EQ(run.lay.FindButton(308) != nullptr, bPlaced);
        // With a position the range grows from 8 to 9, so that it takes in 308; otherwise it keeps
        // the wanted 8.
        EXPECT_EQ(run.aRanges[XMLMAINPG_GRP_FLAVOR].uCount, bPlaced ? 9u : 8u);
        if (bPlaced) {
            EXPECT_EQ(PortraitX(run.lay.FindButton(308)), 700);
        }
    }
}

TEST(MainPgLayout, FixedNamesRestyleAfterPlacing)
{
    std::unique_ptr<xpathdoc> pDoc =
        UiDoc(UiWith(Layout("w", "<style>base</style><item/><item/><soda><style>fizz</style></soda>"),
                     "<style id='base'/><style id='fizz'/>"));
    // The soda element has no position and adds no button. It changes the style of one that the
    // items have already placed, and bSodaFirst decides whether that is 200 or 201; the other
    // keeps the layout's own style.
    for (bool bSodaFirst : {true, false}) {
        layoutrun run;
        run.aRanges[XMLMAINPG_GRP_WATER].uCount = 2;
        run.want.bSodaFirst = bSodaFirst;
        run.Load(*pDoc, "<config><waterlayout>w</waterlayout></config>");
        // Looked up anew for each run, because each run has its own owner and styles and the
        // tables are compared by address.
        const flexilayout* pFizz = run.owner.styles.GetStyle(run.owner.ctx, L"fizz");
        const flexilayout* pBase = run.owner.styles.GetStyle(run.owner.ctx, L"base");
        EXPECT_EQ(run.lay.FindButton(200)->GetLayout(), bSodaFirst ? pFizz : pBase);
        EXPECT_EQ(run.lay.FindButton(201)->GetLayout(), bSodaFirst ? pBase : pFizz);
    }
}

TEST(MainPgLayout, StylesAndGraphics)
{
    std::unique_ptr<xpathdoc> pDoc = UiDoc(UiWith(
        Layout("d", "<style>ghost</style><item/><item><style>deco</style><gfx>g1</gfx></item>"
                    "<collimation><column><itemcount>1</itemcount><first><style>deco</style><gfx>g1</gfx></first>"
                    "</column></collimation>") +
            Layout("b", "<style>deco</style><item><gfx>g1</gfx></item>"),
        "<style id='deco'/>"));
    layoutrun run;
    // The graphic's id is mapped by hand, so the document needs no graphics list.
    run.owner.ctx.mapGfx[L"g1"] = mainimg{IMGCAT_CUSTOM, 3};
    run.owner.mapItems[100] = mainimg{IMGCAT_BRAND_GFX, 4};
    run.aRanges[XMLMAINPG_GRP_BRAND].uCount = 1;
    run.Load(*pDoc, "<config><decorations>d</decorations><brandlayout>b</brandlayout></config>");
    const flexilayout* pDeco = run.owner.styles.GetStyle(run.owner.ctx, L"deco");
    ASSERT_NE(pDeco, nullptr);
    // Decorations are numbered from 0 through items and column slots alike: two items, then one
    // slot. The brand follows with its own base of 100.
    ASSERT_EQ(run.Ids(), (ids{0, 1, 2, 100}));
    // An unknown default style gives the button default layout.
    EXPECT_EQ(run.lay.FindButton(0)->GetLayout(), &flexibtn::DefaultTable());
    EXPECT_EQ(run.lay.FindButton(1)->GetLayout(), pDeco);
    EXPECT_EQ(run.lay.FindButton(2)->GetLayout(), pDeco);
    // Decorations keep their graphic and take no touch; items take their item images.
    EXPECT_EQ(run.lay.FindButton(1)->GetPart(FLEXILOCMAIN)->GetImageIndex(), 3u);
    EXPECT_EQ(run.lay.FindButton(2)->GetPart(FLEXILOCMAIN)->GetImageIndex(), 3u);
    // The type of the main part tells whether a button takes touch: a scalebtn does, the part of a
    // decoration is something else.
    EXPECT_EQ(dynamic_cast<scalebtn*>(run.lay.FindButton(1)->GetPart(FLEXILOCMAIN)), nullptr);
    EXPECT_EQ(run.lay.FindButton(100)->GetPart(FLEXILOCMAIN)->GetImageSet(), uint32_t(IMGCAT_BRAND_GFX));
    EXPECT_EQ(run.lay.FindButton(100)->GetPart(FLEXILOCMAIN)->GetImageIndex(), 4u);
    EXPECT_NE(dynamic_cast<scalebtn*>(run.lay.FindButton(100)->GetPart(FLEXILOCMAIN)), nullptr);
}

TEST(MainPgLayout, MissingLayoutsAndAbsentGroups)
{
    std::unique_ptr<xpathdoc> pDoc = UiDoc(UiWith(Layout("b", Items(2))));
    layoutrun run;
    run.aRanges[XMLMAINPG_GRP_BRAND].uCount = 2;
    run.aRanges[XMLMAINPG_GRP_FLAVOR].uCount = 3;
    run.aRanges[XMLMAINPG_GRP_WATER].uCount = 2;
    stdoutcapture out;
    run.Load(*pDoc, "<config><brandlayout>b</brandlayout><flavorlayout>nope</flavorlayout></config>");
    const std::string sOut = out.Take();
    EXPECT_NE(sOut.find("Could not find layout nope\n"), std::string::npos) << sOut;
    EXPECT_EQ(run.Ids(), (ids{100, 101}));
    // Two cases that differ: a layout that is named but not found sets the count to 0, while a
    // group the entry does not mention keeps its wanted 2. Neither gets a button.
    EXPECT_EQ(run.aRanges[XMLMAINPG_GRP_FLAVOR].uCount, 0u);
    EXPECT_EQ(run.aRanges[XMLMAINPG_GRP_WATER].uCount, 2u);
    EXPECT_EQ(run.lay.FindButton(300), nullptr);
    // A second load starts from nothing.
    run.Load(*pDoc, "<config/>");
    EXPECT_EQ(run.lay.GetButtonCount(), 0u);
}

TEST(MainPgLayout, HostileCountsAreBounded)
{
    struct guardcase {
        const char* szName;
        std::string sBody;
        uint32_t uButtons;
    };
    // A column's slot count is held between 0 and 64: -1, -5 and text give 0, and 1e9 gives 64, or
    // 64 + 5 = 69 with a second column. Even shares are fractions of the total T, so a total of 0
    // must not reach the division. A single slot is an edge case too, because S - 1 is then 0 in k
    // / (S - 1).
    const guardcase CASES[] = {
        {"T = 0", "<collimation><mode>evenstag</mode>" + Column(0, 0, 10) + Column(0, 0, 10) + "</collimation>", 0},
        {"T = 0 even", "<collimation><mode>even</mode>" + Column(-5, 0, 10) + "</collimation>", 0},
        {"count -1", "<collimation>" + Column(-1, 0, 10) + "</collimation>", 0},
        {"count 1e9", "<collimation>" + Column(1000000000, 0, 10) + "</collimation>", 64},
        {"count 1e9 even",
         "<collimation><mode>even</mode>" + Column(1000000000, 0, 10) + Column(5, 0, 10) + "</collimation>", 69},
        {"count abc", "<collimation><column><itemcount>abc</itemcount></column></collimation>", 0},
        {"no columns", "<collimation><mode>even</mode></collimation>", 0},
        {"one slot", "<collimation><column><itemcount>1</itemcount></column></collimation>", 1},
    };
    for (const guardcase& c : CASES) {
        std::unique_ptr<xpathdoc> pDoc = UiDoc(UiWith(Layout("d", c.sBody)));
        layoutrun run;
        // Decorations have no wanted count, so the slots alone set the number of buttons and the
        // bound shows directly.
        run.Load(*pDoc, "<config><decorations>d</decorations></config>");
        EXPECT_EQ(run.lay.GetButtonCount(), c.uButtons) << c.szName;
    }
    // Many lines of many slots: the stack stops at its bound.
    std::string sMany;
    // Twenty lines of 64 slots ask for 1280 buttons. Each line keeps to its own bound, so this
    // reaches the limit on the layout as a whole, where placing stops and the buttons so far
    // remain.
    for (int i = 0; i < 20; i++)
        sMany += "<collimation>" + Column(64, 0, 10) + "</collimation>";
    std::unique_ptr<xpathdoc> pDoc = UiDoc(UiWith(Layout("d", sMany)));
    layoutrun run;
    run.Load(*pDoc, "<config><decorations>d</decorations></config>");
    EXPECT_EQ(run.lay.GetButtonCount(), xmlmainpglayout::BTN_MAX);
}

TEST(MainPgLayout, GroupNames)
{
    const wchar_t* const NAMES[] = {L"decorations",  L"brandlayout", L"waterlayout",
                                    L"flavorlayout", L"sizelayout",  L"watersellayout"};
    // These names are also the element names used in the configuration entries, so the table has
    // to follow the order of the group constants.
    for (uint32_t g = 0; g < XMLMAINPG_GRP_CNT; g++)
        EXPECT_STREQ(xmlmainpglayout::GroupName(g), NAMES[g]);
    // The count itself is the first index out of range.
    EXPECT_ASSERTION(xmlmainpglayout::GroupName(XMLMAINPG_GRP_CNT), "uLayoutGroup<XMLMAINPG_GRP_CNT");
}

// Adds image sets to the UI rig, with one picture loaded in custom slot 1. Leaving out brands
// depends on whether a brand has an image, so the test needs one that exists.
class MainPgCompact : public uitest
{
protected:
    void SetUp() override
    {
        uitest::SetUp();
        m_pEnv = std::make_unique<imgtestenv>();
        images::CreateSets(1);
        {
            stdoutcapture out;
            images::EndBatch();
        }
        // The file has to be in place before Reload, which reads the pictures for the names that
        // were added.
        m_pEnv->Write(std::string(IMG_DIR_CUSTOM) + "/nut.tga", FlatTga(8, 8, 0xFFFFFFFFu));
        images::AddNamed(IMGCAT_CUSTOM, 1, L"nut.tga");
        stdoutcapture out;
        images::Reload(IMGCAT_CUSTOM);
    }
    void TearDown() override
    {
        // The image environment was made after the base was set up, so it goes before the base is
        // taken down.
        m_pEnv.reset();
        uitest::TearDown();
    }
    std::unique_ptr<imgtestenv> m_pEnv;
};

TEST_F(MainPgCompact, BrandsWithoutNutritionImageAreLeftOut)
{
    std::unique_ptr<xpathdoc> pDoc = UiDoc(UiWith(Layout("b", Items(4))));
    for (bool bCompact : {true, false}) {
        layoutrun run;
        run.aRanges[XMLMAINPG_GRP_BRAND].uCount = 4;
        // Brand 101 gets no entry and so has no image, which makes it the one to be left out.
        for (uint32_t uId : {100u, 102u, 103u})
            run.owner.mapItems[uId] = mainimg{IMGCAT_CUSTOM, 1};
        run.Load(*pDoc, "<config><brandlayout>b</brandlayout></config>", bCompact);
        // Compacting keeps the ids and moves the positions: 102 goes from the third item at 20 to
        // the second at 10. Without it 101 gets a button even though it has no image.
        ASSERT_EQ(run.Ids(), bCompact ? (ids{100, 102, 103}) : (ids{100, 101, 102, 103}));
        // The compacted ids stand on the first three items.
        EXPECT_EQ(PortraitX(run.lay.FindButton(102)), bCompact ? 10 : 20);
    }
}
