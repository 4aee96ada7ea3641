/*
 * Drives the image store from files to pixels. A test writes small one-colour images, names them
 * as sources, takes references, reloads, and reads back a colour, which tells the file that won,
 * or a width, where 0 means the placeholder. Reloads are only collected until EndBatch is called,
 * so tests about something else call it early. The store and the locale settings are global, while
 * each test gets its own environment through the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

#include "config/cfglocale.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "pngbuild.h"
#include "services/appsink.h"
#include "testutil.h"
#include "text/uiphrases.h"

namespace {

const uint32_t RED = 0xFFFF0000;
const uint32_t GREEN = 0xFF00FF00;
const uint32_t BLUE = 0xFF0000FF;
const uint32_t WHITE = 0xFFFFFFFF;

// Helpers that write files, set up locales and run the store's calls with their console output
// captured.
class Images : public testing::Test
{
protected:
    // The file is a square of one colour. It is not a source until a test passes the same name to
    // SetSourceFile.
    void Brand(const std::string& sName, uint32_t uColor, uint16_t uSize = 2)
    {
        m_env.Write(std::string(IMG_DIR_BRANDS) + "/" + sName, FlatTga(uSize, uSize, uColor));
    }
    // Locales "us" (English), "fr" and "de" after the built-in one.
    void ThreeLocales()
    {
        for (const char* sz : {"us", "fr", "de"}) {
            m_env.Write(std::string(IMG_DIR_FLAGS) + "/" + sz + ".tga", FlatTga(1, 1, WHITE));
        }
        m_env.Dir().Write("usr/kelvro/locale.xml", "<locales>"
                                                   "<locale><id>us</id><lang>en</lang></locale>"
                                                   "<locale><id>fr</id><lang>fr</lang></locale>"
                                                   "<locale><id>de</id><lang>de</lang></locale>"
                                                   "</locales>");
        bool bLoaded = false;
        {
            // The inner block ends the capture before the checks, so that their failure messages
            // are not swallowed.
            stdoutcapture out;
            bLoaded = g_cfgLocale.Load();
        }
        ASSERT_TRUE(bLoaded);
        // The built-in locale is number 0, so "us" is 1, "fr" is 2 and "de" is 3; the tests use
        // these numbers. A fatal failure here leaves only this helper, not the calling test.
        ASSERT_EQ(g_cfgLocale.GetLocaleCount(), 4u);
    }
    // Reads a single pixel, which is enough because the test images have one colour throughout.
    uint32_t Color(uint32_t uCat, uint32_t uIdx) { return images::GetImage(uCat, uIdx).GetPixel(0, 0); }
    int32_t Width(uint32_t uCat, uint32_t uIdx) { return images::GetImage(uCat, uIdx).GetWidth(); }
    void Reload(uint32_t uMask)
    {
        stdoutcapture out;
        images::Reload(uMask);
    }
    void EndBatch()
    {
        stdoutcapture out;
        images::EndBatch();
    }
    // Returns the category masks of the reload events in the order they were posted. On the way it
    // checks that each went to all pages.
    std::vector<int32_t> ReloadEvents()
    {
        std::vector<int32_t> v;
        for (const postedevent& e : m_env.Events()) {
            if (e.uCode == PAGEEVENT_IMAGES_RELOADED) {
                EXPECT_EQ(e.uPage, pages::PAGE_ALL);
                EXPECT_EQ(e.iB, 0);
                v.push_back(e.iA);
            }
        }
        return v;
    }

    imgtestenv m_env;
};

TEST_F(Images, PlaceholderForWhatIsUnknown)
{
    EXPECT_EQ(Width(IMGCAT_FIXED, 73), 0);
    EXPECT_EQ(Width(IMGCAT_BRAND_PRESS, 0), 0);
    EXPECT_EQ(Width(IMGCAT_BRAND_PRESS, 12345), 0);
    EXPECT_EQ(Width(0x8000, 0), 0);
    // The addresses are compared: the index is ignored for the wallpaper, so 5 and 0 give the same
    // canvas.
    EXPECT_EQ(&images::GetImage(IMGCAT_WALLPAPER, 5), &images::GetImage(IMGCAT_WALLPAPER, 0));
    // A request outside the image sets completes at once.
    gfxdc target(4);
    // The target starts with a size of its own, so the width of 0 below shows that the request
    // really replaced it.
    imgrequest r;
    r.pTarget = &target;
    // 1 means finished at once; the caller has no later completion to wait for.
    EXPECT_EQ(images::RequestImage(IMGCAT_FIXED, 80, r), 1);
    EXPECT_EQ(r.bDone, 1);
    EXPECT_EQ(target.GetWidth(), 0);
}

TEST_F(Images, BatchCollectsUntilEndBatch)
{
    images::CreateSets(1);
    Brand("a.tga", RED);
    images::SetSourceFile(IMGCAT_BRAND_GFX, 0, 0, L"a.tga");
    images::LoadBrandImages(IMGCAT_BRAND_GFX, 0);
    images::AddNamed(IMGCAT_CUSTOM, 0, L"c.tga");
    m_env.Write(std::string(IMG_DIR_CUSTOM) + "/c.tga", FlatTga(1, 1, BLUE));

    // Neither call may load an image or post an event yet.
    Reload(IMGCAT_BRAND_GFX);
    Reload(IMGCAT_CUSTOM);
    EXPECT_EQ(Width(IMGCAT_BRAND_GFX, 0), 0);
    EXPECT_EQ(Width(IMGCAT_CUSTOM, 0), 0);
    EXPECT_TRUE(ReloadEvents().empty());

    std::string sSaid;
    {
        stdoutcapture out;
        images::EndBatch();
        sSaid = out.Take();
    }
    // Each image read once.
    size_t uLoads = 0;
    // Counts the loads by the messages printed for them. The search goes on one character past the
    // last hit, as it would otherwise find the same one for ever.
    for (size_t uAt = sSaid.find("Loading "); uAt != std::string::npos; uAt = sSaid.find("Loading ", uAt + 1)) {
        ++uLoads;
    }
    EXPECT_EQ(uLoads, 2u) << sSaid;
    EXPECT_EQ(Color(IMGCAT_BRAND_GFX, 0), RED);
    EXPECT_EQ(Color(IMGCAT_CUSTOM, 0), BLUE);
    // Both reloads are reported by a single event with their category bits combined.
    EXPECT_EQ(ReloadEvents(), std::vector<int32_t>({IMGCAT_BRAND_GFX | IMGCAT_CUSTOM}));

    // After the batch every reload loads at once.
    m_env.ClearEvents();
    // The mask carries many bits besides the brand category; the event must name only the category
    // that was really reloaded.
    Reload(0xFFFF8000u | IMGCAT_BRAND_GFX);
    EXPECT_EQ(ReloadEvents(), std::vector<int32_t>({IMGCAT_BRAND_GFX}));
}

TEST_F(Images, OnlyReferencedEntriesStayLoaded)
{
    images::CreateSets(1);
    EndBatch();
    Brand("a.tga", RED);
    Brand("b.tga", GREEN);
    images::SetSourceFile(IMGCAT_BRAND_GFX, 0, 0, L"a.tga");
    images::SetSourceFile(IMGCAT_BRAND_GFX, 0, 1, L"b.tga");
    // Together the two calls leave entry 0 of the brand graphics with two references. Entry 1 has
    // a source but no reference.
    images::LoadBrandImages(IMGCAT_BRAND_GFX | IMGCAT_BRAND_NUT, 0);
    images::LoadBrandImages(IMGCAT_BRAND_GFX, 0);
    Reload(IMGCAT_BRAND_GFX);
    EXPECT_EQ(Color(IMGCAT_BRAND_GFX, 0), RED);
    EXPECT_EQ(Width(IMGCAT_BRAND_GFX, 1), 0);

    // One of the two references is left, so the reload has to keep the image.
    images::Release(IMGCAT_BRAND_GFX, 0);
    Reload(IMGCAT_BRAND_GFX);
    EXPECT_EQ(Color(IMGCAT_BRAND_GFX, 0), RED);
    images::Release(IMGCAT_BRAND_GFX, 0);
    // Still shown until the set is reloaded.
    EXPECT_EQ(Color(IMGCAT_BRAND_GFX, 0), RED);
    // The release only lowered the count; it is the reload that drops the image nobody refers to.
    Reload(IMGCAT_BRAND_GFX);
    EXPECT_EQ(Width(IMGCAT_BRAND_GFX, 0), 0);

    // Loaded again from the file when referenced again.
    images::LoadBrandImages(IMGCAT_BRAND_GFX, 0);
    Reload(IMGCAT_BRAND_GFX);
    EXPECT_EQ(Color(IMGCAT_BRAND_GFX, 0), RED);
    // Drops the references without a matching Release, whatever their number.
    images::ClearRefs(IMGCAT_BRAND_GFX);
    Reload(IMGCAT_BRAND_GFX);
    EXPECT_EQ(Width(IMGCAT_BRAND_GFX, 0), 0);
}

TEST_F(Images, ReleaseOfAnUnreferencedEntryIsAnAssertion)
{
    images::CreateSets(1);
    images::LoadBrandImages(IMGCAT_BRAND_GFX, 0);
    // Takes back the one reference, so the count is 0 for the call below.
    images::Release(IMGCAT_BRAND_GFX, 0);
    EXPECT_DEATH(images::Release(IMGCAT_BRAND_GFX, 0), "vLib\\[uIdx\\]->uRefCnt");
    // Entry 3 was never set up, so an earlier check fails than for a count of 0. The brackets are
    // escaped because the pattern is a regular expression.
    EXPECT_DEATH(images::Release(IMGCAT_BRAND_GFX, 3), "vLib\\[uIdx\\]");
}

TEST_F(Images, SourcesOfLocalesFallBackToLocaleZero)
{
    ThreeLocales();
    EndBatch();
    Brand("base.tga", RED);
    Brand("fr.tga", BLUE);
    images::SetSourceFile(IMGCAT_BRAND_GFX, 0, 0, L"base.tga");
    images::SetSourceFile(IMGCAT_BRAND_GFX, 2, 0, L"fr.tga");
    // No such file is written, so German has a source that cannot be loaded.
    images::SetSourceFile(IMGCAT_BRAND_GFX, 3, 0, L"de-missing.tga");
    images::SetSourceFile(IMGCAT_BRAND_GFX, 4, 0, L"beyond.tga"); // no locale 4: ignored
    images::LoadBrandImages(IMGCAT_BRAND_GFX, 0);
    Reload(IMGCAT_BRAND_GFX);

    // Locale 1 has no source of its own and locale 3 has one without a file; both show locale 0's
    // red. French comes twice, the second time after locale 0, to show that its own image returns.
    struct {
        uint32_t uLocale;
        uint32_t uColor;
    } aCases[] = {{1, RED}, {2, BLUE}, {3, RED}, {0, RED}, {2, BLUE}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.uLocale);
        {
            stdoutcapture out;
            // No reload follows: the switch alone must make GetImage return the other locale's
            // picture.
            g_cfgLocale.SetLocale(c.uLocale, false);
        }
        EXPECT_EQ(Color(IMGCAT_BRAND_GFX, 0), c.uColor);
    }
    // The French file gone: locale 0's image under French too.
    unlink(m_env.Dir().File(std::string(IMG_DIR_BRANDS) + "/fr.tga").c_str());
    // French is still the current locale from the last case. A new name is given because a source
    // that has not changed may not be read again; this one has no file.
    images::SetSourceFile(IMGCAT_BRAND_GFX, 2, 0, L"fr2.tga");
    Reload(IMGCAT_BRAND_GFX);
    EXPECT_EQ(Color(IMGCAT_BRAND_GFX, 0), RED);
}

TEST_F(Images, NamesWithFoldersAreRefused)
{
    images::CreateSets(1);
    EndBatch();
    Brand("a.tga", RED);
    // The files behind the refused names do exist, so a width of 0 below comes from the refusal
    // and not from a missing file.
    m_env.Write(std::string(IMG_DIR_BRANDS) + "/sub/a.tga", FlatTga(1, 1, GREEN));
    m_env.Write(std::string(IMG_DIR_CUSTOM) + "/x.tga", FlatTga(1, 1, BLUE));
    logcapture log;
    images::SetSourceFile(IMGCAT_BRAND_GFX, 0, 0, L"sub/a.tga");
    // Leads back into the same folder, to the existing a.tga, and is refused all the same.
    images::SetSourceFile(IMGCAT_BRAND_GFX, 0, 1, L"../brands/a.tga");
    images::AddNamed(IMGCAT_CUSTOM, 0, L"../custom/x.tga");
    // Has no separator at all, but still names a folder.
    images::Replace(IMGCAT_CUSTOM, 1, 2, L"..", 0, 0);
    images::LoadBrandImages(IMGCAT_BRAND_GFX, 0);
    images::LoadBrandImages(IMGCAT_BRAND_GFX, 1);
    Reload(IMGCAT_BRAND_GFX | IMGCAT_CUSTOM);
    EXPECT_EQ(Width(IMGCAT_BRAND_GFX, 0), 0);
    EXPECT_EQ(Width(IMGCAT_BRAND_GFX, 1), 0);
    EXPECT_EQ(Width(IMGCAT_CUSTOM, 0), 0);
    EXPECT_EQ(Width(IMGCAT_CUSTOM, 1), 0);
    // A refused name must be reported in the log, so that a wrong configuration can be traced.
    EXPECT_TRUE(log.Contains("sub/a.tga"));
    EXPECT_TRUE(log.Contains("../custom/x.tga"));
}

TEST_F(Images, NamedImagesReloadOnlyWhenTheirSourceChanged)
{
    images::CreateSets(1);
    EndBatch();
    m_env.Write(std::string(IMG_DIR_CUSTOM) + "/bg.tga", FlatTga(1, 1, RED));
    // Lies outside the custom folder; the Replace call further down is what reaches it.
    m_env.Write("var/kelvro/background.png", WriteFlatPng(1, 1, GREEN));
    images::AddNamed(IMGCAT_CUSTOM, 0, L"bg.tga");
    // The same name as above, but the flags folder has no such file, so this entry must stay a
    // placeholder.
    images::AddNamed(IMGCAT_FLAGS, 0, L"bg.tga"); // flags come from their own folder
    Reload(IMGCAT_CUSTOM | IMGCAT_FLAGS);
    EXPECT_EQ(Color(IMGCAT_CUSTOM, 0), RED);
    EXPECT_EQ(Width(IMGCAT_FLAGS, 0), 0);

    // Unchanged source: the file is not read again.
    m_env.Write(std::string(IMG_DIR_CUSTOM) + "/bg.tga", FlatTga(1, 1, BLUE));
    // The name is the same as before although the file is now blue, so the entry counts as
    // unchanged and red stays.
    images::AddNamed(IMGCAT_CUSTOM, 0, L"bg.tga");
    Reload(IMGCAT_CUSTOM);
    EXPECT_EQ(Color(IMGCAT_CUSTOM, 0), RED);

    images::Replace(IMGCAT_CUSTOM, 0, 11, L"background.png", 0, 0);
    Reload(IMGCAT_CUSTOM);
    EXPECT_EQ(Color(IMGCAT_CUSTOM, 0), GREEN);
    // A null name takes the source away, and the next reload empties the entry.
    images::AddNamed(IMGCAT_CUSTOM, 0, nullptr);
    Reload(IMGCAT_CUSTOM);
    EXPECT_EQ(Width(IMGCAT_CUSTOM, 0), 0);

    images::ResetSets(IMGCAT_CUSTOM);
    // Resetting a set also posts a reload event, so that pages do not go on showing its old
    // images.
    EXPECT_EQ(ReloadEvents().back(), IMGCAT_CUSTOM);
}

// Brand graphics drawn into a 100 x 100 menu icon over a cleared canvas.
TEST_F(Images, MenuIconsAreScaledToTheMenuSize)
{
    images::CreateSets(1);
    EndBatch();
    // Leave garbage in video memory for the next canvases to find.
    for (int i = 0; i < 4; ++i) {
        gfxdc junk(IMG_MENU_SIZE);
    }
    // A fully transparent source: once it is scaled, every pixel of the icon must be 0, and one
    // left over from earlier memory would show.
    m_env.Write(std::string(IMG_DIR_BRANDS) + "/gfx.tga", FlatTga(40, 40, 0x00000000));
    Brand("menu.tga", GREEN, 300);
    images::SetSourceFile(IMGCAT_BRAND_GFX, 0, 0, L"gfx.tga");
    images::SetSourceFile(IMGCAT_BRAND_GFX, 0, 1, L"gfx.tga");
    // Only entry 1 gets a menu graphic; entry 0 has to borrow its brand graphic.
    images::SetSourceFile(IMGCAT_BRAND_MENU, 0, 1, L"menu.tga");
    images::LoadBrandImages(IMGCAT_BRAND_GFX | IMGCAT_BRAND_MENU, 0);
    images::LoadBrandImages(IMGCAT_BRAND_GFX | IMGCAT_BRAND_MENU, 1);
    Reload(IMGCAT_BRAND_GFX | IMGCAT_BRAND_MENU);

    // Without a menu graphic: the brand graphic, scaled; its transparency stays clear.
    const gfxdc& borrowed = images::GetImage(IMGCAT_BRAND_MENU, 0);
    ASSERT_EQ(borrowed.GetWidth(), IMG_MENU_SIZE);
    ASSERT_EQ(borrowed.GetHeight(), IMG_MENU_SIZE);
    // Counts over the whole icon, since leftovers could lie anywhere, also outside the part the
    // graphic is drawn to.
    int iNonZero = 0;
    for (int32_t y = 0; y < IMG_MENU_SIZE; ++y) {
        for (int32_t x = 0; x < IMG_MENU_SIZE; ++x) {
            iNonZero += borrowed.GetPixel(x, y) != 0;
        }
    }
    EXPECT_EQ(iNonZero, 0);
    // With one: the menu graphic itself, scaled from 300 x 300.
    const gfxdc& own = images::GetImage(IMGCAT_BRAND_MENU, 1);
    EXPECT_EQ(own.GetWidth(), IMG_MENU_SIZE);
    // The last pixel of the icon, so the scaled picture must fill it to the far corner.
    EXPECT_EQ(own.GetPixel(99, 99), GREEN);
    // Making the icon must not change the brand graphic it belongs to.
    EXPECT_EQ(Width(IMGCAT_BRAND_GFX, 1), 40);
}

TEST_F(Images, FixedImagesFollowTheLanguageWithDefaultFallback)
{
    ThreeLocales();
    const std::string sDir = IMG_DIR_IMAGES;
    // Files for Default, English and French only; German is left out on purpose to force the
    // fallback.
    m_env.Write(sDir + "/Default/size_s.png", WriteFlatPng(1, 1, RED));
    m_env.Write(sDir + "/en/size_s.png", WriteFlatPng(1, 1, GREEN));
    m_env.Write(sDir + "/fr/size_s.png", WriteFlatPng(1, 1, BLUE));
    // The position of size_s in the list of fixed images.
    const uint32_t SIZE_S = 28;
    EndBatch();
    EXPECT_EQ(Color(IMGCAT_FIXED, SIZE_S), GREEN); // locale 1: English

    // Each switch starts from another language's image, so a picture that was not replaced would
    // show its old colour.
    struct {
        uint32_t uLocale;
        uint32_t uColor;
    } aCases[] = {
        {3, RED},   // no German file: the Default one
        {2, BLUE},  // French
        {1, GREEN}, // back to English
        {0, RED},   // language 0 is Default itself
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.uLocale);
        {
            stdoutcapture out;
            g_cfgLocale.SetLocale(c.uLocale, true);
        }
        EXPECT_EQ(Color(IMGCAT_FIXED, SIZE_S), c.uColor);
    }
    // Never found anywhere: the placeholder.
    EXPECT_EQ(Width(IMGCAT_FIXED, 29), 0);
    EXPECT_EQ(Width(IMGCAT_FIXED, 0), 0);
}

// Names in the order the folder itself lists them.
std::vector<std::string> FolderOrder(const std::string& sDir)
{
    std::vector<std::string> v;
    // The order comes from the file system and is not sorted, so the test has to ask for it. A
    // folder that cannot be opened gives an empty list, and "." and ".." are included.
    DIR* pDir = opendir(sDir.c_str());
    while (dirent* pEnt = pDir ? readdir(pDir) : nullptr) {
        v.push_back(pEnt->d_name);
    }
    if (pDir) {
        closedir(pDir);
    }
    return v;
}

TEST_F(Images, WallpaperWalksTheFolderInItsOwnOrder)
{
    const std::string sDir = std::string(IMG_DIR_SS) + "/day";
    // A colour of 0 marks a file that is not an image. The extension in capitals must be accepted
    // as well.
    const std::vector<std::pair<std::string, uint32_t>> vFiles = {
        {"b.png", RED}, {"a.tga", GREEN}, {"c.txt", 0}, {"d.TGA", BLUE}};
    for (const auto& f : vFiles) {
        if (f.second) {
            // The names have one letter before the dot, so character 2 is the first of the
            // extension and 'p' means PNG.
            m_env.Write(sDir + "/" + f.first,
                        f.first[2] == 'p' ? WriteFlatPng(1, 1, f.second) : FlatTga(1, 1, f.second));
        } else {
            m_env.Dir().Write(sDir + "/" + f.first, "text");
        }
    }
    // A folder with an image's name, which the walk must pass over.
    m_env.Dir().MakeDir(sDir + "/e.png");
    std::vector<uint32_t> vExpected;
    // Keeps the folder's order and drops what is not one of the image files, which leaves the
    // colours the walk should show.
    for (const std::string& sName : FolderOrder(m_env.Dir().File(sDir))) {
        for (const auto& f : vFiles) {
            if (f.first == sName && f.second) {
                vExpected.push_back(f.second);
            }
        }
    }
    // Guards the rest of the test, which indexes into this list.
    ASSERT_EQ(vExpected.size(), 3u);

    images::SetWallpaperDir(L"day");
    // The second round shows that the walk returns to the first file after the last.
    for (int iRound = 0; iRound < 2; ++iRound) {
        for (size_t u = 0; u < vExpected.size(); ++u) {
            SCOPED_TRACE(u);
            // Each call moves on to the next file.
            EXPECT_EQ(images::GetWallpaper().GetPixel(0, 0), vExpected[u]);
            // Reading it as an image shows the current wallpaper without moving on, so the next
            // pass still gets the following file.
            EXPECT_EQ(images::GetImage(IMGCAT_WALLPAPER, 9).GetPixel(0, 0), vExpected[u]);
        }
    }
    // Moves past the first file, so that a walk merely continued below would show the second.
    images::GetWallpaper();
    // Another folder and back: the walk starts at the first file again.
    images::SetWallpaperDir(L"night");
    // This folder was never made, so there is nothing to show but the placeholder.
    EXPECT_EQ(images::GetWallpaper().GetWidth(), 0);
    images::SetWallpaperDir(L"day");
    EXPECT_EQ(images::GetWallpaper().GetPixel(0, 0), vExpected[0]);
    // LoadWallpaper ahead of time: the next call shows what it loaded.
    images::LoadWallpaper();
    // Had GetWallpaper loaded once more, it would show the third file and not the second.
    EXPECT_EQ(images::GetWallpaper().GetPixel(0, 0), vExpected[1]);
}

TEST_F(Images, WallpaperThatFailsKeepsTheCurrentOne)
{
    const std::string sDir = IMG_DIR_SS;
    m_env.Write(sDir + "/good.tga", FlatTga(1, 1, RED));
    // No folder has been chosen, so the pictures come straight from the base folder.
    EXPECT_EQ(images::GetWallpaper().GetPixel(0, 0), RED);
    unlink(m_env.Dir().File(sDir + "/good.tga").c_str());
    m_env.Dir().Write(sDir + "/bad.png", "not a png");
    // The only file left cannot be decoded, so the picture already in memory stays.
    EXPECT_EQ(images::GetWallpaper().GetPixel(0, 0), RED);
    // A second failure in a row must not lose it either.
    EXPECT_EQ(images::GetWallpaper().GetPixel(0, 0), RED);
}

} // namespace
