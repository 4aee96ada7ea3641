/*
 * Checks how syrup databases for brands and flavours are filled from XML files and from archives,
 * and what they then answer. The tests write input files and one-colour images into a temporary
 * tree, load them into a database, and compare entries, category lists, log lines and image pixels
 * with fixed expectations. A brand's index is its position after the two built-in slots, while
 * flavours start at 0; category lists and image lookups use the same index. Image sets, the
 * archive cache, the current locale and the two global databases are shared by the whole process,
 * so the fixture resets the first two, and tests that fill a global database clear it around their
 * use.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "config/cfglocale.h"
#include "config/cfgsyrup.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "pngbuild.h"
#include "storage/arccache.h"
#include "storage/filesys.h"
#include "storage/xpathdoc.h"
#include "testutil.h"

namespace {

// The colours have a full alpha byte, so none of them equals 0, the value Pixel returns for a
// placeholder. Giving each graphic its own colour lets one pixel tell which file or resource was
// chosen.
const uint32_t RED = 0xFFFF0000;
const uint32_t GREEN = 0xFF00FF00;
const uint32_t BLUE = 0xFF0000FF;
const uint32_t WHITE = 0xFFFFFFFF;
const uint32_t GREY = 0xFF808080;

// These folders are relative to the test environment's directory. Files put here are the ones the
// tests then load through SYSPATH_BRANDS and SYSPATH_FLAVORS.
const char* const DIR_BRANDS = "var/kelvro/brands";
const char* const DIR_FLAVORS = "var/kelvro/flavors";

std::string Fixture(const std::string& sName)
{
    return ReadFileBytes(std::string(KELVRO_TEST_DATA) + "/syrup/" + sName);
}

// A category carries its count beside the list itself. Checking that both agree here means each
// list comparison in the tests also covers uCount.
std::vector<int32_t> List(const cfgsyrupcat& cat)
{
    EXPECT_EQ(cat.uCount, cat.viList.size());
    return cat.viList;
}

std::vector<std::wstring> CategoryNames(cfgsyrupdb& db)
{
    std::vector<std::wstring> vs;
    uint32_t uCount = db.GetCategoryCount();
    for (uint32_t u = 0; u < uCount; ++u) {
        vs.emplace_back(db.GetCategoryName(u).Str());
    }
    return vs;
}

// A database with three built-in slots, to see the placeholders.
class threeslotdb : public cfgsyrupdb
{
public:
    // CONFIG is static because the base constructor runs before any member of this class exists,
    // so a non-static member could not be handed to it.
    threeslotdb() : cfgsyrupdb(CONFIG) {}

protected:
    // Accepting everything leaves the slot handling as the one thing this class tests; no file is
    // loaded through it.
    bool Validate(xpathcontext&, const wstr*, const cfgsyrup&) override { return true; }

private:
    static const wchar_t* const NAMES[1];
    static const uint32_t CATS[1];
    static const dbconfig CONFIG;
};
const wchar_t* const threeslotdb::NAMES[1] = {L"gfx"};
const uint32_t threeslotdb::CATS[1] = {IMGCAT_FLAVOR_GFX};
// The 3 is the number of built-in slots. It makes slot 2 valid here, whereas cfgbranddb, with two
// slots, ignores a SetBuiltin for slot 2.
const cfgsyrupdb::dbconfig threeslotdb::CONFIG = {
    NAMES, 1, "/list/item", 0, CATS, 3, [](const cfgsyrupdb&, int32_t, int32_t) { return false; }, "item"};

class CfgSyrup : public testing::Test
{
protected:
    void SetUp() override
    {
        // Archives left open by an earlier test are closed first, because tests reuse names such
        // as water.brand with different content.
        g_arcCache.CloseAll();
        stdoutcapture out;
        images::CreateSets(1);
        images::EndBatch();
    }
    // TearDown runs before the members are destroyed, so cached archives are closed while the
    // temporary folders still exist.
    void TearDown() override { g_arcCache.CloseAll(); }

    // The name may include a subfolder, as in sub.xml/b.xml. An existing file name can be reused
    // in a new test because each fixture object has its own m_env.
    std::string Put(const char* szDir, const std::string& sName, const std::string& sContent)
    {
        return m_env.Dir().Write(std::string(szDir) + "/" + sName, sContent);
    }
    void BrandImage(const std::string& sName, uint32_t uColor)
    {
        // The image is filled with one colour, so reading the pixel at 0,0 is enough to recognise
        // it.
        m_env.Write(std::string(IMG_DIR_BRANDS) + "/" + sName, FlatTga(2, 2, uColor));
    }
    void FlavorImage(const std::string& sName, uint32_t uColor)
    {
        m_env.Write(std::string(IMG_DIR_FLAVORS) + "/" + sName, FlatTga(2, 2, uColor));
    }
    // Packs the document and the resources (entries 1, 2, ...) with the archive tool.
    void Package(const char* szDir, const std::string& sName, const std::string& sXml,
                 const std::vector<std::vector<uint8_t>>& vvRes)
    {
        std::vector<std::string> vsArgv = {ToolPath("arctool"), "pack",
                                           m_env.Dir().File(std::string(szDir) + "/" + sName)};
        // The archive is written by the tool and not through m_env, so its folder has to be made
        // beforehand.
        m_env.Dir().MakeDir(szDir);
        // The document goes in first and becomes entry 0. Resource vvRes[0] is therefore entry 1,
        // vvRes[1] entry 2, and so on, which are the numbers the idx attributes use.
        vsArgv.push_back(m_scratch.Write("pkg/" + sName + "/0.xml", sXml));
        for (size_t u = 0; u < vvRes.size(); ++u) {
            vsArgv.push_back(m_scratch.Write("pkg/" + sName + "/" + std::to_string(u + 1),
                                             std::string(vvRes[u].begin(), vvRes[u].end())));
        }
        childproc tool;
        ASSERT_TRUE(tool.Start(vsArgv));
        std::string sLine;
        // The tool's output is read and dropped until ReadLine reports no more, and the exit is
        // awaited after that. A child process whose output nobody reads can stall on a full pipe.
        while (tool.ReadLine(sLine, 10000)) {
        }
        int iStatus = tool.Wait(10000);
        // A negative status is ruled out before the wait macros look at it. ASSERT macros need a
        // function returning void, and a failure leaves this helper but not the calling test.
        ASSERT_TRUE(iStatus >= 0 && WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
    }
    // Three locales after the built-in one: "us" (1), "fr" (2), "de" (3).
    void Locales(const std::vector<std::string>& vsIds = {"us", "fr", "de"})
    {
        std::string sXml = "<locales>";
        for (const std::string& sId : vsIds) {
            // Each locale gets a flag image named after its id, next to its element in locale.xml.
            m_env.Write(std::string(IMG_DIR_FLAGS) + "/" + sId + ".tga", FlatTga(1, 1, WHITE));
            sXml += "<locale><id>" + sId + "</id><lang>en</lang></locale>";
        }
        m_env.Dir().Write("usr/kelvro/locale.xml", sXml + "</locales>");
        stdoutcapture out;
        ASSERT_TRUE(g_cfgLocale.Load());
        // The built-in locale 0 is counted too, so three ids give four locales. Positions in vsIds
        // are one less than locale numbers: "fr" is vsIds[1] but locale 2.
        ASSERT_EQ(g_cfgLocale.GetLocaleCount(), vsIds.size() + 1);
    }
    void SetLocale(uint32_t uLocale)
    {
        stdoutcapture out;
        g_cfgLocale.SetLocale(uLocale, false);
    }
    // The first pixel of an image, 0 for the placeholder.
    uint32_t Pixel(uint32_t uCat, uint32_t uIdx)
    {
        stdoutcapture out;
        // The order matters: the index is requested first, then the category is reloaded, and the
        // image is fetched last. Reloading on each call makes the result follow the current
        // locale.
        images::LoadBrandImages(uCat, uIdx);
        images::Reload(uCat);
        const gfxdc& img = images::GetImage(uCat, uIdx);
        // A placeholder is recognised by its zero width, and GetPixel is not called on it.
        return img.GetWidth() > 0 ? img.GetPixel(0, 0) : 0;
    }
    bool Load(cfgsyrupdb& db, uint8_t uPathId, const wchar_t* pszName, bool bBuiltin = false)
    {
        stdoutcapture out;
        return db.LoadFile(uPathId, pszName, bBuiltin);
    }

    // Members are destroyed in reverse order, so the environment outlives the scratch folder and
    // the log capture.
    imgtestenv m_env;
    tempdir m_scratch;
    logcapture m_log;
};

} // namespace

// Two built-in slots plus four accepted brands give six entries. The fixture also holds elements
// that must be refused, and a duplicate id.
TEST_F(CfgSyrup, BrandsFromAFileWithTheirChecks)
{
    Put(DIR_BRANDS, "brands-v1.xml", Fixture("brands-v1.xml"));
    BrandImage("cola.tga", RED);
    BrandImage("cola2.tga", GREEN);
    BrandImage("menu.tga", BLUE);
    cfgbranddb db;
    ASSERT_TRUE(Load(db, SYSPATH_BRANDS, L"brands-v1.xml"));

    // The two built-in slots come first.
    ASSERT_EQ(db.GetCount(), 6u);
    EXPECT_EQ(db.GetId(0), L"builtin-water");
    EXPECT_EQ(db.GetId(1), L"builtin-soda");
    // Rows are in index order, starting at index 2. They cover the fallbacks too: "tea" has no
    // name and shows its id, and its missing group becomes an empty one.
    const struct {
        const wchar_t* szId;
        const wchar_t* szName;
        const wchar_t* szGroup;
        float fRatio, fIceRatio;
        int32_t iWater;
        uint8_t bXCarb;
    } EXPECTED[] = {
        {L"cola", L"Cola", L"Cola", 5.2f, 4.8f, 1, 0},
        {L"diet", L"Diet Cola", L"Cola", 5.5f, 5.5f, 0, 1},
        {L"lemon", L"Lemon", L"Citrus", 4.5f, 4.5f, 1, 0},
        {L"tea", L"tea", L"", 6, 6, 1, 0},
    };
    for (uint32_t u = 0; u < 4; ++u) {
        // Row 0 belongs to index 2, since indices 0 and 1 are the built-in slots.
        int32_t iIdx = static_cast<int32_t>(u + 2);
        SCOPED_TRACE(iIdx);
        EXPECT_EQ(db.FindById(wstr(EXPECTED[u].szId)), iIdx);
        EXPECT_EQ(db.GetName(iIdx), EXPECTED[u].szName);
        EXPECT_EQ(db.GetGroup(iIdx), EXPECTED[u].szGroup);
        EXPECT_FLOAT_EQ(db.GetRatio(iIdx, 0), EXPECTED[u].fRatio);
        EXPECT_FLOAT_EQ(db.GetRatio(iIdx, 1), EXPECTED[u].fIceRatio);
        EXPECT_EQ(db.GetDefaultWater(iIdx), EXPECTED[u].iWater);
        EXPECT_EQ(db.IsXCarb(iIdx), EXPECTED[u].bXCarb);
        EXPECT_EQ(db.GetEntry(iIdx)->sVersionDate, L"2024-01-10");
    }
    // The W line is a warning and its brand stays in the database. The E lines go with elements
    // that are left out, so they use up no index.
    for (const char* szLine : {"W: No name for syrup tea", "E: Ratio invalid or missing for brand noratio",
                               "E: Ratio invalid or missing for brand zeroratio",
                               "E: No default graphic for brand nogfx", "E: No ID for syrup in file brands-v1.xml"}) {
        EXPECT_TRUE(m_log.Contains(szLine)) << szLine;
    }
    EXPECT_EQ(db.FindById(wstr(L"noratio")), -1);
    EXPECT_EQ(db.FindById(wstr(L"nogfx")), -1);

    // The first of a duplicate id stays, with its graphic; a rejected
    // element registers nothing and counts for no category.
    EXPECT_EQ(Pixel(IMGCAT_BRAND_GFX, 2), RED);
    // Index 6 is the one the next brand would get. A rejected element that registered its menu
    // graphic before being refused would show up there.
    EXPECT_EQ(Pixel(IMGCAT_BRAND_MENU, 6), 0u);
    EXPECT_EQ(CategoryNames(db), std::vector<std::wstring>({L"", L"Citrus", L"Cola"}));
    // Category 0 has the empty name and starts with an extra -1 that stands for no entry. The 5 is
    // "tea", the brand without a group.
    EXPECT_EQ(List(db.GetCategory(0)), std::vector<int32_t>({-1, 5}));
    EXPECT_EQ(List(db.GetCategory(1)), std::vector<int32_t>({4}));
    EXPECT_EQ(List(db.GetCategory(2)), std::vector<int32_t>({2, 3}));

    // Without an entry: the defaults.
    for (int32_t iIdx : {-1, 6, 99}) {
        // The three indices cover a negative one, the first one past the end, and one far beyond.
        // Each getter must answer with a default and not read outside the list.
        EXPECT_EQ(db.GetId(iIdx), L"");
        EXPECT_EQ(db.GetName(iIdx), L"");
        EXPECT_FLOAT_EQ(db.GetRatio(iIdx, 0), 5.0f);
        EXPECT_FLOAT_EQ(db.GetRatio(iIdx, 1), 5.0f);
        EXPECT_EQ(db.GetDefaultWater(iIdx), 1);
        EXPECT_EQ(db.IsXCarb(iIdx), 0);
        EXPECT_EQ(db.GetFlavComboMode(iIdx), 1);
        EXPECT_EQ(db.GetFlavComboCount(iIdx), 0u);
    }
}

TEST_F(CfgSyrup, GraphicNamesStayInTheImageFolder)
{
    // This image really exists at the place the relative name points to. A result of 0 below
    // therefore means the name was refused, not that the file was missing.
    m_env.Write("var/kelvro/images/up.tga", FlatTga(2, 2, RED));
    Put(DIR_BRANDS, "b.xml",
        "<brandlist><brand><id>up</id><ratio>5</ratio><gfx>../up.tga</gfx></brand>"
        "<brand><id>abs</id><ratio>5</ratio><gfx>/etc/passwd</gfx></brand></brandlist>");
    cfgbranddb db;
    ASSERT_TRUE(Load(db, SYSPATH_BRANDS, L"b.xml"));
    // Refusing the graphic does not refuse the brand: two built-in slots and both brands make
    // four.
    ASSERT_EQ(db.GetCount(), 4u);
    EXPECT_EQ(Pixel(IMGCAT_BRAND_GFX, 2), 0u);
    EXPECT_EQ(Pixel(IMGCAT_BRAND_GFX, 3), 0u);
    EXPECT_TRUE(m_log.Contains("Refused file name \"../up.tga\""));
    EXPECT_TRUE(m_log.Contains("Refused file name \"/etc/passwd\""));
}

TEST_F(CfgSyrup, ReplacementByVersionDate)
{
    // The files are written up front, but nothing is read until a step loads it, so the order of
    // STEPS alone decides what replaces what.
    for (const char* szName : {"brands-v1.xml", "brands-v2.xml", "brands-old.xml", "brands-same.xml"}) {
        Put(DIR_BRANDS, szName, Fixture(szName));
    }
    // A built-in package whose lemon replaces the folder's whatever the dates.
    Package("usr/kelvro/images", "water.brand",
            "<brandlist><version><date>2000-01-01</date></version>"
            "<brand><id>builtin-water</id><name>Still</name><ratio>1</ratio><gfx>w.tga</gfx><ncarb/></brand>"
            "<brand><id>lemon</id><name>Built-in Lemon</name><ratio>2</ratio><gfx>b.tga</gfx></brand>"
            "</brandlist>",
            {});
    cfgbranddb db;
    // Each row gives the state after its load. Lemon shows the rule: with date 2024-01-10 it
    // resists the file of 2023-12-01, but once the built-in load has left its date empty, that
    // same file replaces it.
    const struct {
        uint8_t uPathId;
        const wchar_t* szFile;
        bool bBuiltin;
        const wchar_t* szLemon;
        const wchar_t* szLemonDate;
        const wchar_t* szCola;
    } STEPS[] = {
        {SYSPATH_BRANDS, L"brands-v1.xml", false, L"Lemon", L"2024-01-10", L"Cola"},
        {SYSPATH_BRANDS, L"brands-v2.xml", false, L"Lemon", L"2024-01-10", L"Cola Classic"},
        // older and same-day files are skipped
        {SYSPATH_BRANDS, L"brands-old.xml", false, L"Lemon", L"2024-01-10", L"Cola Classic"},
        {SYSPATH_BRANDS, L"brands-same.xml", false, L"Lemon", L"2024-01-10", L"Cola Classic"},
        // the built-in load always replaces and keeps no date ...
        {SYSPATH_IMAGES, L"water.brand", true, L"Built-in Lemon", L"", L"Cola Classic"},
        // ... so any dated file replaces it again
        {SYSPATH_BRANDS, L"brands-old.xml", false, L"Old Lemon", L"2023-12-01", L"Cola Classic"},
    };
    for (const auto& step : STEPS) {
        SCOPED_TRACE(ustr(wstr(step.szFile)).Str());
        // Skipped entries do not make a load fail: LoadFile returns true for the older and
        // same-day files as well.
        ASSERT_TRUE(Load(db, step.uPathId, step.szFile, step.bBuiltin));
        int32_t iLemon = db.FindById(wstr(L"lemon"));
        EXPECT_EQ(iLemon, 4); // replaced in place
        EXPECT_EQ(db.GetName(iLemon), step.szLemon);
        EXPECT_EQ(db.GetEntry(iLemon)->sVersionDate, step.szLemonDate);
        // Cola is followed alongside lemon because dates are kept for each entry. The last step
        // replaces lemon yet leaves Cola Classic alone, though both steps read the same file.
        EXPECT_EQ(db.GetName(db.FindById(wstr(L"cola"))), step.szCola);
    }
    // The built-in entry took its slot.
    EXPECT_EQ(db.GetName(0), L"Still");
    // The ncarb element in the package turns the default water to 0; an entry without it would
    // have 1.
    EXPECT_EQ(db.GetDefaultWater(0), 0);
    // The package is dated 2000-01-01, but an entry from a built-in load keeps an empty date.
    EXPECT_EQ(db.GetEntry(0)->sVersionDate, L"");
    // The count is still the six of the first load, since replacing never appends.
    EXPECT_EQ(db.GetCount(), 6u);
}

// The second file moves indices 2 and 3 from the group Cola to Classic. Entries keep their index;
// it is the category lists that have to change.
TEST_F(CfgSyrup, CategoriesAreRebuiltAfterAGroupMove)
{
    Put(DIR_BRANDS, "brands-v1.xml", Fixture("brands-v1.xml"));
    Put(DIR_BRANDS, "brands-v2.xml", Fixture("brands-v2.xml"));
    cfgbranddb db;
    ASSERT_TRUE(Load(db, SYSPATH_BRANDS, L"brands-v1.xml"));
    ASSERT_TRUE(Load(db, SYSPATH_BRANDS, L"brands-v2.xml"));
    // The old group stays, empty; the new one is sorted in.
    EXPECT_EQ(CategoryNames(db), std::vector<std::wstring>({L"", L"Citrus", L"Classic", L"Cola"}));
    // Groups the second file does not touch keep their lists, although the position of Cola moved
    // from 2 to 3.
    EXPECT_EQ(List(db.GetCategory(0)), std::vector<int32_t>({-1, 5}));
    EXPECT_EQ(List(db.GetCategory(1)), std::vector<int32_t>({4}));
    EXPECT_EQ(List(db.GetCategory(2)), std::vector<int32_t>({2, 3}));
    EXPECT_EQ(List(db.GetCategory(3)), std::vector<int32_t>());
    // The list of an emptied category has no -1, since that item belongs to category 0. Callers
    // must therefore cope with a count of 0.
    EXPECT_EQ(db.GetCategory(3).uCount, 0u);
}

// Pins the exact order among equal names, which no comparison of names decides. Replacing the sort
// with another algorithm can break this test while the lists still look sorted.
TEST_F(CfgSyrup, EqualNamesSortAsTheQuicksortLeavesThem)
{
    // Names B A B A B C: the pivot's equals end below it, which reorders them.
    std::string sXml = "<flavorlist>";
    const char* const NAMES[] = {"B", "A", "B", "A", "B", "C"};
    for (int i = 0; i < 6; ++i) {
        // No f.tga is ever written. An entry needs a graphic to be named, but the file need not
        // exist for it to be listed.
        sXml += std::string("<flavor><id>f") + std::to_string(i) + "</id><name>" + NAMES[i] +
                "</name><ratio>10</ratio><gfx>f.tga</gfx></flavor>";
    }
    Put(DIR_FLAVORS, "f.xml", sXml + "</flavorlist>");
    cfgflavordb db;
    ASSERT_TRUE(Load(db, SYSPATH_FLAVORS, L"f.xml"));
    EXPECT_EQ(db.GetCategoryCount(), 1u);
    // The two A entries come first, then B, then C. Among the B entries 0, 2 and 4 the order
    // becomes 2, 4, 0, where a stable sort would give 0, 2, 4. The leading -1 takes no part in the
    // sorting.
    EXPECT_EQ(List(db.GetCategory(0)), std::vector<int32_t>({-1, 1, 3, 2, 4, 0, 5}));

    // Four equal names: the first ends last, the others keep their order.
    sXml = "<flavorlist>";
    for (int i = 0; i < 4; ++i) {
        sXml += std::string("<flavor><id>m") + std::to_string(i) +
                "</id><name>M</name><ratio>10</ratio><gfx>f.tga</gfx></flavor>";
    }
    Put(DIR_FLAVORS, "m.xml", sXml + "</flavorlist>");
    // A second database starts empty, so the new entries get indices 0 to 3 again.
    cfgflavordb same;
    ASSERT_TRUE(Load(same, SYSPATH_FLAVORS, L"m.xml"));
    EXPECT_EQ(List(same.GetCategory(0)), std::vector<int32_t>({-1, 1, 2, 3, 0}));
}

TEST_F(CfgSyrup, ListsAreSortedAgainForANewLocale)
{
    Locales({"us", "fr"});
    // The brands get indices 2 to 5 in file order. The French names are chosen to reverse the
    // order inside both categories: Abricot (3) comes before Zeste (2), and Cassis (5) before
    // Myrtille (4).
    Put(DIR_BRANDS, "b.xml",
        "<brandlist>"
        "<brand><id>b1</id><group>G</group><name>Apple</name><ratio>5</ratio><gfx>a</gfx>"
        "<localize><name>Zeste</name><locale>fr</locale></localize></brand>"
        "<brand><id>b2</id><group>G</group><name>Banana</name><ratio>5</ratio><gfx>a</gfx>"
        "<localize><name>Abricot</name><locale>fr</locale></localize></brand>"
        "<brand><id>b3</id><name>Cherry</name><ratio>5</ratio><gfx>a</gfx>"
        "<localize><name>Myrtille</name><locale>fr</locale></localize></brand>"
        "<brand><id>b4</id><name>Date</name><ratio>5</ratio><gfx>a</gfx>"
        "<localize><name>Cassis</name><locale>fr</locale></localize></brand>"
        "</brandlist>");
    cfgbranddb db;
    ASSERT_TRUE(Load(db, SYSPATH_BRANDS, L"b.xml"));
    // Loading the locales makes "us" current. No brand has a name for it, so the names of locale 0
    // decide the first order.
    ASSERT_EQ(g_cfgLocale.GetCurLocale(), 1u);
    EXPECT_EQ(db.GetCategoryCount(), 2u);
    EXPECT_EQ(List(db.GetCategory(0)), std::vector<int32_t>({-1, 4, 5}));
    EXPECT_EQ(List(db.GetCategory(1)), std::vector<int32_t>({2, 3}));

    SetLocale(2);
    // The groups have no translation, so the number of categories stays at two and just the order
    // inside them changes.
    EXPECT_EQ(db.GetCategoryCount(), 2u);
    EXPECT_EQ(List(db.GetCategory(0)), std::vector<int32_t>({-1, 5, 4}));
    EXPECT_EQ(List(db.GetCategory(1)), std::vector<int32_t>({3, 2}));
    // The category records the locale its list was sorted for, which tells when the list is out of
    // date.
    EXPECT_EQ(db.GetCategory(0).uSortLocale, 2u);

    SetLocale(0);
    // Index 2 leads again because Apple comes before Banana. Switching back must sort again too,
    // not just the first change of locale.
    EXPECT_EQ(List(db.GetCategory(1)), std::vector<int32_t>({2, 3}));
}

TEST_F(CfgSyrup, LocalisedNamesAndGraphics)
{
    Locales();
    Put(DIR_FLAVORS, "flavors.xml", Fixture("flavors.xml"));
    FlavorImage("cherry.tga", RED);
    FlavorImage("cherry-p.tga", GREEN);
    FlavorImage("cerise.tga", BLUE);
    FlavorImage("kirsche.tga", GREY);
    cfgflavordb db;
    ASSERT_TRUE(Load(db, SYSPATH_FLAVORS, L"flavors.xml"));
    // Lime and mint are rejected, which leaves cherry at index 0 and vanilla at index 1, as
    // flavours have no built-in slots.
    ASSERT_EQ(db.GetCount(), 2u);
    EXPECT_TRUE(m_log.Contains("E: Ratio invalid or missing for flavor lime"));
    EXPECT_TRUE(m_log.Contains("E: No default graphic for flavor mint"));

    // locale: cherry name, vanilla name, cherry graphic, cherry press graphic
    const struct {
        uint32_t uLocale;
        const wchar_t* szCherry;
        const wchar_t* szVanilla;
        uint32_t uGfx, uPress;
    } EXPECTED[] = {
        {0, L"Cherry", L"Vanilla", RED, GREEN},
        {1, L"Cherry", L"Vanilla", RED, GREEN},  // nothing for "us": locale 0's
        {2, L"Cerise", L"Vanille", BLUE, GREEN}, // an empty localised graphic keeps locale 0's
        {3, L"Kirsche", L"Vanille", RED, GREEN}, // the graphic listed for "" and "xx" is not de's
    };
    images::LoadBrandImages(IMGCAT_FLAVOR_GFX | IMGCAT_FLAVOR_PRESS, 0);
    for (const auto& want : EXPECTED) {
        SCOPED_TRACE(want.uLocale);
        // The locale is set before Pixel reloads the images, since the graphic shown depends on
        // the locale current at that time. Name and graphic fall back separately: for "de" the
        // name is Kirsche but the graphic stays the red one of locale 0.
        SetLocale(want.uLocale);
        EXPECT_EQ(db.GetName(0), want.szCherry);
        EXPECT_EQ(db.GetName(1), want.szVanilla);
        EXPECT_EQ(Pixel(IMGCAT_FLAVOR_GFX, 0), want.uGfx);
        EXPECT_EQ(Pixel(IMGCAT_FLAVOR_PRESS, 0), want.uPress);
    }
    // The flavour database has one category holding every flavour.
    EXPECT_EQ(db.GetCategoryCount(), 1u);
    EXPECT_EQ(List(db.GetCategory(0)), std::vector<int32_t>({-1, 0, 1}));
}

TEST_F(CfgSyrup, PackageResources)
{
    Locales({"us", "fr", "de"});
    // Five numbered resources are declared, but the archive has just four, so idx 5 claims a type
    // for an entry that does not exist. Brand "wrapped" uses 65537, which cut to 16 bits would be
    // 1, the red PNG. The resource "x1" has no valid number and must not disturb the others.
    const std::string sXml =
        "<brandlist><resources>"
        "<resource idx='1' type='image/png'/><resource idx='2' type='image/tga'/>"
        "<resource idx='3' type='image/gif'/><resource idx='4' type='image/png'/>"
        "<resource idx='5' type='image/png'/><resource idx='x1' type='image/png'/>"
        "</resources>"
        "<brand><id>png</id><ratio>5</ratio><gfx><res idx='1'/></gfx><pressgfx><res idx='4'/></pressgfx>"
        "<localize><gfx><res idx='4'/></gfx><locale>fr</locale></localize>"
        "<localize><gfx><res idx='2'/></gfx><locale>de</locale></localize></brand>"
        "<brand><id>tga</id><ratio>5</ratio><gfx><res idx='2'/></gfx></brand>"
        "<brand><id>gif</id><ratio>5</ratio><gfx><res idx='3'/></gfx></brand>"
        "<brand><id>beyond</id><ratio>5</ratio><gfx><res idx='5'/></gfx></brand>"
        "<brand><id>wrapped</id><ratio>5</ratio><gfx><res idx='65537'/></gfx></brand>"
        "<brand><id>file</id><ratio>5</ratio><gfx>file.tga</gfx></brand>"
        "</brandlist>";
    Package(DIR_BRANDS, "pkg.brand", sXml,
            {WriteFlatPng(2, 2, RED), FlatTga(2, 2, GREEN), WriteFlatPng(2, 2, GREY), WriteFlatPng(2, 2, BLUE)});
    // A plain file name is looked up in the brand image folder, even when the brand itself comes
    // from an archive.
    BrandImage("file.tga", GREY);
    cfgbranddb db;
    ASSERT_TRUE(Load(db, SYSPATH_BRANDS, L"pkg.brand"));
    // Two slots and six brands: "png" is 2, "tga" 3, "gif" 4, "beyond" 5, "wrapped" 6 and "file"
    // 7.
    ASSERT_EQ(db.GetCount(), 8u);

    // PNG resources and plain files register; TGA, unknown types and
    // entries the archive lacks do not, though the entries stay.
    EXPECT_EQ(Pixel(IMGCAT_BRAND_GFX, 2), RED);
    EXPECT_EQ(Pixel(IMGCAT_BRAND_PRESS, 2), BLUE);
    // These are the four brands whose resource cannot be used. Resource 3 holds PNG data but is
    // declared as GIF, so the declared type decides and not the content.
    for (uint32_t uIdx : {3u, 4u, 5u, 6u}) {
        EXPECT_EQ(Pixel(IMGCAT_BRAND_GFX, uIdx), 0u) << db.GetId(static_cast<int32_t>(uIdx)).Str()[0];
    }
    EXPECT_EQ(Pixel(IMGCAT_BRAND_GFX, 7), GREY);

    // Per locale: fr's PNG; de's TGA registers nothing, so locale 0's shows.
    SetLocale(2);
    EXPECT_EQ(Pixel(IMGCAT_BRAND_GFX, 2), BLUE);
    SetLocale(3);
    EXPECT_EQ(Pixel(IMGCAT_BRAND_GFX, 2), RED);
}

TEST_F(CfgSyrup, ResourceNumbersAboveTheSourceRangeRegisterNothing)
{
    // As if every entry of a large archive were a PNG: a number above the
    // 16 bits of an image source must not wrap to an entry that exists.
    Package(DIR_FLAVORS, "big.flavor", "<flavorlist/>", {WriteFlatPng(2, 2, GREEN)});
    // The vector has 65538 elements, so 65537 is its last valid index and passes the type lookup
    // as a PNG. What must stop that number is the limit of the image source, not the size of the
    // type list.
    const std::vector<uint8_t> vuTypes(65538, cfgsyrupdb::RES_PNG);
    const std::string sXml = "<flavorlist>"
                             "<flavor><id>wrap1</id><ratio>9</ratio><gfx><res idx='65537'/></gfx></flavor>"
                             "<flavor><id>one</id><ratio>9</ratio><gfx><res idx='1'/></gfx></flavor>"
                             "<flavor><id>huge</id><ratio>9</ratio><gfx><res idx='99999999999'/></gfx></flavor>"
                             "</flavorlist>";
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory(sXml.data(), sXml.size()));
    ASSERT_TRUE(pDoc);
    cfgflavordb db;
    // LoadDoc is called directly so that the test can supply its own type list. The name
    // big.flavor still ties the resource numbers to the real archive, which holds just entries 0
    // and 1.
    db.LoadDoc(*pDoc, SYSPATH_FLAVORS, L"big.flavor", false, vuTypes);
    ASSERT_EQ(db.GetCount(), 3u);
    // 65537 is 65536 + 1, so a wrapped number would show entry 1 and give green here.
    EXPECT_EQ(Pixel(IMGCAT_FLAVOR_GFX, 0), 0u);
    // The valid number is the cross-check: it proves the archive can be read, so the zeros around
    // it come from the numbers.
    EXPECT_EQ(Pixel(IMGCAT_FLAVOR_GFX, 1), GREEN);
    EXPECT_EQ(Pixel(IMGCAT_FLAVOR_GFX, 2), 0u);
}

TEST_F(CfgSyrup, FlavourCombinationRules)
{
    Put(DIR_BRANDS, "combos.xml", Fixture("combos.xml"));
    cfgbranddb db;
    ASSERT_TRUE(Load(db, SYSPATH_BRANDS, L"combos.xml"));
    // Mode 0 belongs to a whitelist and mode 1 to the other cases. Mode 1 with an empty list, as
    // for "none" and "other", equals the answer for an index without an entry.
    const struct {
        const wchar_t* szId;
        uint8_t uMode;
        std::vector<std::wstring> vsList;
    } EXPECTED[] = {
        // only the first rule counts, and only its own list
        {L"white", 0, {L"cherry", L"vanilla"}},
        {L"black", 1, {L"cherry"}},
        {L"none", 1, {}},
        {L"other", 1, {}},
    };
    for (const auto& want : EXPECTED) {
        int32_t iIdx = db.FindById(wstr(want.szId));
        ASSERT_GE(iIdx, 0);
        EXPECT_EQ(db.GetFlavComboMode(iIdx), want.uMode);
        // The count is asserted before the loop so that both lists are known to have the same
        // length.
        ASSERT_EQ(db.GetFlavComboCount(iIdx), want.vsList.size());
        for (uint32_t k = 0; k < want.vsList.size(); ++k) {
            EXPECT_EQ(db.GetFlavComboId(iIdx, k), want.vsList[k].c_str());
        }
        // Asking one position past the end returns an empty id; for an empty list this is position
        // 0.
        EXPECT_EQ(db.GetFlavComboId(iIdx, static_cast<uint32_t>(want.vsList.size())), L"");
    }

    // Flavours carry no rule.
    Put(DIR_FLAVORS, "combos.xml",
        "<flavorlist><flavor><id>f</id><ratio>5</ratio><gfx>a</gfx>"
        "<flavcombo><use>whitelist</use><whitelist>x</whitelist></flavcombo></flavor></flavorlist>");
    cfgflavordb flavors;
    ASSERT_TRUE(Load(flavors, SYSPATH_FLAVORS, L"combos.xml"));
    // The file asks for a whitelist, yet the flavour answers mode 1 with no ids, the same as an
    // entry without a rule.
    EXPECT_EQ(flavors.GetFlavComboMode(0), 1);
    EXPECT_EQ(flavors.GetFlavComboCount(0), 0u);
}

TEST_F(CfgSyrup, RatiosAreLeadingNumbersWithAPoint)
{
    // A process locale with a decimal comma must not change what files mean.
    std::string sCmd = "localedef -i de_DE -f UTF-8 " + m_scratch.File("de_DE.UTF-8") + " >/dev/null 2>&1";
    ASSERT_EQ(system(sCmd.c_str()), 0) << "localedef and the locale sources (package locales) are needed";
    // LOCPATH has to be set before setlocale, because the C library looks there for the locale
    // data while setting it.
    setenv("LOCPATH", m_scratch.Path().c_str(), 1);
    ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    // With a decimal comma, strtod would stop at the point and read "4.5" as 4. Text after the
    // number is ignored, as in "4.5 parts". A ratio must be a finite number above 0 or the flavour
    // is rejected; an iceratio that is empty, 0 or negative takes the value of the ratio.
    const struct {
        const char* szRatio;
        const char* szIce;
        bool bTaken;
        float fRatio, fIce;
    } CASES[] = {
        {"4.5", "", true, 4.5f, 4.5f}, {"4.5 parts", "3.25", true, 4.5f, 3.25f},
        {" 3", "0", true, 3, 3},       {"1e1", "-2", true, 10, 10},
        {"0", "4", false, 0, 0},       {"-1", "4", false, 0, 0},
        {"", "4", false, 0, 0},        {"abc", "4", false, 0, 0},
        {"nan", "4", false, 0, 0},     {"inf", "4", false, 0, 0},
    };
    std::string sXml = "<flavorlist>";
    for (size_t u = 0; u < sizeof(CASES) / sizeof(CASES[0]); ++u) {
        sXml += "<flavor><id>r" + std::to_string(u) + "</id><ratio>" + CASES[u].szRatio + "</ratio><iceratio>" +
                CASES[u].szIce + "</iceratio><gfx>a</gfx></flavor>";
    }
    Put(DIR_FLAVORS, "r.xml", sXml + "</flavorlist>");
    cfgflavordb db;
    // The result is kept and asserted after the locale is restored. An assertion failing at this
    // line would return at once and leave the decimal comma in force for later tests.
    bool bLoaded = Load(db, SYSPATH_FLAVORS, L"r.xml");
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(bLoaded);
    for (size_t u = 0; u < sizeof(CASES) / sizeof(CASES[0]); ++u) {
        SCOPED_TRACE(CASES[u].szRatio);
        // Rows are found by id and not by position, since rejected rows get no index and shift
        // those after them.
        int32_t iIdx = db.FindById(wstr(("r" + std::to_string(u)).c_str()));
        ASSERT_EQ(iIdx >= 0, CASES[u].bTaken);
        if (iIdx >= 0) {
            EXPECT_FLOAT_EQ(db.GetRatio(iIdx, 0), CASES[u].fRatio);
            EXPECT_FLOAT_EQ(db.GetRatio(iIdx, 1), CASES[u].fIce);
        } else {
            EXPECT_TRUE(m_log.Contains("E: Ratio invalid or missing for flavor r" + std::to_string(u)));
        }
    }
}

TEST_F(CfgSyrup, CategoryListsGrowAsNeeded)
{
    // More entries than the lists' first room, over two files, category 0
    // holding its extra first item.
    for (int iFile = 0; iFile < 2; ++iFile) {
        std::string sXml = "<flavorlist>";
        for (int i = 0; i < 15; ++i) {
            char acName[8];
            // The first file yields N100 down to N086 and the second N085 down to N071. The three
            // digits matter: without the leading zero, N99 would sort after N100.
            snprintf(acName, sizeof(acName), "N%03d", 100 - iFile * 15 - i);
            sXml += "<flavor><id>f" + std::to_string(iFile * 15 + i) + "</id><name>" + acName +
                    "</name><ratio>9</ratio><gfx>a</gfx></flavor>";
        }
        Put(DIR_FLAVORS, "f" + std::to_string(iFile) + ".xml", sXml + "</flavorlist>");
    }
    cfgflavordb db;
    ASSERT_TRUE(Load(db, SYSPATH_FLAVORS, L"f0.xml"));
    // Fifteen flavours and the extra -1 make 16 items; the second file brings the list to 31.
    EXPECT_EQ(db.GetCategory(0).uCount, 16u);
    ASSERT_TRUE(Load(db, SYSPATH_FLAVORS, L"f1.xml"));
    std::vector<int32_t> vExpected = {-1};
    // Index 29 has the lowest name, N071, and index 0 the highest, N100, so the sorted list runs
    // down from 29 to 0 across both files.
    for (int32_t i = 29; i >= 0; --i) {
        vExpected.push_back(i); // names N071 .. N100 run against the index order
    }
    EXPECT_EQ(List(db.GetCategory(0)), vExpected);
}

TEST_F(CfgSyrup, FilesThatCannotBeRead)
{
    Put(DIR_BRANDS, "brands-v1.xml", Fixture("brands-v1.xml"));
    Put(DIR_BRANDS, "readme.txt", Fixture("readme.txt"));
    Put(DIR_BRANDS, "broken.xml", "<brandlist><brand>");
    Put(DIR_BRANDS, "BROKEN.XML", "<brandlist>");
    Put(DIR_BRANDS, "empty.brand", "");
    cfgbranddb db;
    // A good file is loaded first, so each failed load can be checked to leave the existing six
    // entries and three categories as they were.
    ASSERT_TRUE(Load(db, SYSPATH_BRANDS, L"brands-v1.xml"));
    // The wording shows which reader was chosen. Names ending in .xml, in either case, are read as
    // documents, and the others as packages, whose message contains the word "package".
    const struct {
        const wchar_t* szName;
        const char* szLine;
    } CASES[] = {
        {L"readme.txt", "Could not open package readme.txt"},
        {L"empty.brand", "Could not open package empty.brand"},
        {L"missing.brand", "Could not open package missing.brand"},
        {L"broken.xml", "Could not open broken.xml"},
        {L"BROKEN.XML", "Could not open BROKEN.XML"},
        {L"missing.xml", "Could not open missing.xml"},
    };
    for (const auto& test : CASES) {
        SCOPED_TRACE(test.szLine);
        // Clearing the log makes each expected line come from its own case and not from an earlier
        // one.
        m_log.Clear();
        EXPECT_FALSE(Load(db, SYSPATH_BRANDS, test.szName));
        EXPECT_TRUE(m_log.Contains(test.szLine));
        EXPECT_EQ(db.GetCount(), 6u);
        EXPECT_EQ(db.GetCategoryCount(), 3u);
    }
}

TEST_F(CfgSyrup, FolderLoadsEveryFileAndSkipsFolders)
{
    Put(DIR_FLAVORS, "a.xml", "<flavorlist><flavor><id>a</id><ratio>9</ratio><gfx>a</gfx></flavor></flavorlist>");
    // The folder is itself named sub.xml, so the extension alone would let it through. It has to
    // be recognised as a folder, and the file inside it must not be loaded.
    Put(DIR_FLAVORS, "sub.xml/b.xml",
        "<flavorlist><flavor><id>b</id><ratio>9</ratio><gfx>a</gfx></flavor></flavorlist>");
    Package(DIR_FLAVORS, "c.flavor", "<flavorlist><flavor><id>c</id><ratio>9</ratio><gfx>a</gfx></flavor></flavorlist>",
            {});
    // vFlavorDb is global and outlives the test, so it is emptied before use and again at the end.
    vFlavorDb.Clear();
    {
        stdoutcapture out;
        cfgsyrupdb::LoadDir(SYSPATH_FLAVORS, vFlavorDb);
    }
    EXPECT_EQ(vFlavorDb.GetCount(), 2u);
    // The tests ask just whether the ids exist, because the order in which a folder lists its
    // files is not fixed.
    EXPECT_GE(vFlavorDb.FindById(wstr(L"a")), 0);
    EXPECT_GE(vFlavorDb.FindById(wstr(L"c")), 0);
    EXPECT_EQ(vFlavorDb.FindById(wstr(L"b")), -1);

    // LoadFlavors reads the same folder; a missing folder loads nothing.
    vFlavorDb.Clear();
    {
        stdoutcapture out;
        LoadFlavors();
    }
    EXPECT_EQ(vFlavorDb.GetCount(), 2u);
    DeleteTree(m_env.Dir().File(DIR_FLAVORS).c_str());
    vFlavorDb.Clear();
    {
        stdoutcapture out;
        LoadFlavors();
    }
    EXPECT_EQ(vFlavorDb.GetCount(), 0u);
    // Category 0 exists even in an empty database and holds its -1 item.
    EXPECT_EQ(List(vFlavorDb.GetCategory(0)), std::vector<int32_t>({-1}));
    vFlavorDb.Clear();
}

TEST_F(CfgSyrup, TheShippedWaterBrandFillsTheBuiltInSlots)
{
    std::string sPackage = ReadFileBytes(KELVRO_WATER_BRAND);
    ASSERT_FALSE(sPackage.empty());
    // The real package is copied to where LoadBrands looks for the built-in brands, so this test
    // checks the shipped data as well as the code.
    m_env.Dir().Write("usr/kelvro/images/water.brand", sPackage);
    Put(DIR_BRANDS, "brands-v1.xml", Fixture("brands-v1.xml"));
    vBrandDb.Clear();
    {
        stdoutcapture out;
        LoadBrands();
    }
    // A load that fails would log this text for either the package or the XML file.
    EXPECT_FALSE(m_log.Contains("Could not open"));
    // The package fills the two existing slots and adds nothing, so the total is those two plus
    // the four brands of the folder.
    ASSERT_EQ(vBrandDb.GetCount(), 6u);
    EXPECT_EQ(vBrandDb.GetId(cfgbranddb::BUILTIN_WATER), L"builtin-water");
    EXPECT_EQ(vBrandDb.GetName(cfgbranddb::BUILTIN_WATER), L"Water");
    EXPECT_EQ(vBrandDb.GetDefaultWater(cfgbranddb::BUILTIN_WATER), 0);
    EXPECT_EQ(vBrandDb.GetId(cfgbranddb::BUILTIN_SODA), L"builtin-soda");
    EXPECT_EQ(vBrandDb.GetName(cfgbranddb::BUILTIN_SODA), L"Soda Water");
    EXPECT_EQ(vBrandDb.GetDefaultWater(cfgbranddb::BUILTIN_SODA), 1);
    for (uint32_t uSlot : {cfgbranddb::BUILTIN_WATER, cfgbranddb::BUILTIN_SODA}) {
        for (uint32_t uCat : {IMGCAT_BRAND_GFX, IMGCAT_BRAND_PRESS}) {
            stdoutcapture out;
            images::LoadBrandImages(uCat, uSlot);
            images::Reload(uCat);
            // A missing or unreadable graphic would leave the placeholder with width 0, so the
            // width of 64 proves that both graphics of both slots were decoded.
            EXPECT_EQ(images::GetImage(uCat, uSlot).GetWidth(), 64) << uSlot << " " << uCat;
        }
    }
    // Built-in slots belong to no category.
    EXPECT_EQ(List(vBrandDb.GetCategory(0)), std::vector<int32_t>({-1, 5}));
    // The global database is emptied so that later tests do not see these brands.
    vBrandDb.Clear();
}

TEST_F(CfgSyrup, ClearMakesTheBuiltInSlotsAgain)
{
    Locales({"us", "fr"});
    Put(DIR_BRANDS, "brands-v1.xml", Fixture("brands-v1.xml"));
    cfgbranddb db;
    ASSERT_EQ(db.GetCount(), 2u);
    // The constructor gives a slot one name even though three locales are loaded by now. A global
    // database is built before any locale file can be read, so construction cannot rely on the
    // locale count.
    EXPECT_EQ(db.GetEntry(0)->vsNames.size(), 1u); // made as at static construction
    ASSERT_TRUE(Load(db, SYSPATH_BRANDS, L"brands-v1.xml"));
    // Earlier events are dropped, so the last one checked below must come from Clear.
    m_env.ClearEvents();
    db.Clear();
    ASSERT_EQ(db.GetCount(), 2u);
    EXPECT_EQ(db.GetId(1), L"builtin-soda");
    // Clear makes one name for each loaded locale: the built-in one, "us" and "fr".
    EXPECT_EQ(db.GetEntry(1)->vsNames.size(), 3u);
    EXPECT_EQ(db.GetCategoryCount(), 1u);
    EXPECT_EQ(List(db.GetCategory(0)), std::vector<int32_t>({-1}));
    // The brand image sets are emptied.
    ASSERT_FALSE(m_env.Events().empty());
    // The event's iA holds the categories as a bit mask, so one event covers the five brand image
    // sets together.
    EXPECT_EQ(m_env.Events().back().iA, static_cast<int32_t>(IMGCAT_BRAND_GFX | IMGCAT_BRAND_MENU | IMGCAT_BRAND_PRESS |
                                                             IMGCAT_BRAND_OUT | IMGCAT_BRAND_NUT));

    // Brands have slots 0 and 1, so slot 2 is out of range and the call changes nothing.
    db.SetBuiltin(2, L"third");
    EXPECT_EQ(db.GetCount(), 2u);
    // Flavours have no built-in slots, so even slot 0 is refused. The count of 0 also relies on
    // the global database having been left empty.
    vFlavorDb.SetBuiltin(0, L"x");
    EXPECT_EQ(vFlavorDb.GetCount(), 0u);

    // Missing slots below a built-in one become placeholders no file can name.
    threeslotdb three;
    three.SetBuiltin(2, L"third");
    ASSERT_EQ(three.GetCount(), 3u);
    // A placeholder id is the character 0xFFFF followed by 0xE000 plus the slot number. XML does
    // not allow the character 0xFFFF in a document, so no id read from a file can match it.
    EXPECT_EQ(three.GetId(0), wstr(std::wstring({wchar_t(0xFFFF), wchar_t(0xE000)}).c_str()));
    EXPECT_EQ(three.GetId(1), wstr(std::wstring({wchar_t(0xFFFF), wchar_t(0xE001)}).c_str()));
    EXPECT_EQ(three.GetId(2), L"third");
}

TEST(CfgSyrupPackage, ResourceTypesFromTheIndex)
{
    // The numbers are out of order on purpose. Entry 4 lies outside a count of 4, "x" is no
    // number, entry 1 has a type that is not an image, and entry 3 is not mentioned.
    const char INDEX[] = "<brands><resources><resource idx='2' type='image/tga'/><resource idx='0' type='image/png'/>"
                         "<resource idx='4' type='image/png'/><resource idx='x' type='image/png'/>"
                         "<resource idx='1' type='text/plain'/></resources></brands>";
    // One is subtracted from the size to leave out the terminating null, which is not part of the
    // document.
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory(INDEX, sizeof(INDEX) - 1));
    ASSERT_TRUE(pDoc);
    const std::vector<uint8_t> vuWanted = {cfgsyrupdb::RES_PNG, cfgsyrupdb::RES_UNKNOWN, cfgsyrupdb::RES_TGA,
                                           cfgsyrupdb::RES_UNKNOWN};
    // The result has one element per archive entry, placed by idx and not by order of appearance.
    // Entries without a usable type stay RES_UNKNOWN.
    EXPECT_EQ(cfgsyrupdb::ReadResourceTypes(*pDoc, 4), vuWanted);
    EXPECT_TRUE(cfgsyrupdb::ReadResourceTypes(*pDoc, 0).empty());
}

TEST(CfgSyrupDeathTest, CategoryIndexIsAnInvariant)
{
    cfgflavordb db;
    // An empty database has just category 0, so 1 is the first invalid index. EXPECT_EXIT runs the
    // call in a child process, which lets the test continue after the exit. The message contains
    // the source text of the condition, so renaming uCat or vCats changes the expected output.
    EXPECT_EXIT(db.GetCategory(1), testing::ExitedWithCode(255), "Assertion failure uCat<vCats\\.Count\\(\\)\n");
}
