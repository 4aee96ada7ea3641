/*
 * Checks how the locale list is read, which entries it accepts, and what a change of locale sets
 * off. The fixture writes flag pictures and a locale.xml into a test environment, loads them
 * through the global g_cfgLocale, and the tests then look at the list, the phrase table and the
 * posted events. Index 0 is the built-in locale, so entries from the file start at 1. The image
 * reload that a load asks for is held back until images::EndBatch, which tests call before they
 * look at reloads or pictures.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/cfglocale.h"
#include "config/cfgsyrup.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "services/appsink.h"
#include "storage/xpathdoc.h"
#include "testutil.h"
#include "text/uiphrases.h"

namespace {

// Positions in the language list of g_UiPhrases, where 0 is the default. They depend on the order
// of that table.
const uint32_t LANG_EN = 1;
const uint32_t LANG_FR = 4;
const uint32_t LANG_DE = 2;

class CfgLocale : public testing::Test
{
protected:
    // Writes a one-colour flag of 3 x 2 pixels, so (2, 1) is its last pixel. A locale without such
    // a file is left out of the list.
    void Flag(const char* szId, uint32_t uColor = 0xFFFFFFFF)
    {
        m_env.Write(std::string(IMG_DIR_FLAGS) + "/" + szId + ".tga", FlatTga(3, 2, uColor));
    }
    void LocaleFile(const std::string& sBody)
    {
        m_env.Dir().Write("usr/kelvro/locale.xml", "<?xml version=\"1.0\"?>\n<locales>" + sBody + "</locales>\n");
    }
    // Clears the event log first, so that afterwards it holds only what this load posted. The
    // capture keeps the load's output off the console.
    bool Load()
    {
        m_env.ClearEvents();
        stdoutcapture out;
        return g_cfgLocale.Load();
    }
    std::vector<uint32_t> EventCodes()
    {
        std::vector<uint32_t> v;
        for (const postedevent& e : m_env.Events()) {
            v.push_back(e.uCode);
        }
        return v;
    }

    imgtestenv m_env;
};

TEST_F(CfgLocale, WithoutAFileOnlyTheBuiltInLocale)
{
    logcapture log;
    ASSERT_TRUE(Load());
    EXPECT_TRUE(log.Contains("Could not open locale.xml"));
    // The built-in locale counts too, so 1 means that nothing came from a file. Load still reports
    // success.
    EXPECT_EQ(g_cfgLocale.GetLocaleCount(), 1u);
    EXPECT_EQ(g_cfgLocale.GetCurLocale(), 0u);
    EXPECT_EQ(g_cfgLocale.GetCurLanguage(), 0u);
    EXPECT_TRUE(g_cfgLocale.GetLocaleId(0).IsEmpty());
    EXPECT_TRUE(g_cfgLocale.GetLanguages(0).empty());

    // A file that is no XML counts as missing.
    LocaleFile("<locale><id>us");
    // Without this the message from the first load would satisfy the check below.
    log.Clear();
    ASSERT_TRUE(Load());
    EXPECT_TRUE(log.Contains("Could not open locale.xml"));
    EXPECT_EQ(g_cfgLocale.GetLocaleCount(), 1u);
}

TEST_F(CfgLocale, LocalesNeedAnIdAndAFlag)
{
    // "" gives a flag file named ".tga": an empty id is still no id.
    for (const char* sz : {"us", "fr", "def", "de", ""}) {
        Flag(sz);
    }
    LocaleFile("<locale><id>us</id><lang>en</lang></locale>"
               "<locale><id>noflag</id><lang>en</lang></locale>"
               "<locale><lang>en</lang></locale>"
               "<locale><id></id><lang>en</lang></locale>"
               "<locale><id/><lang>fr</lang></locale>"
               "<locale><id>fr</id><lang>xx</lang><lang>fr</lang><lang>de</lang></locale>"
               "<locale><id>../flags/us</id><lang>en</lang></locale>"
               "<locale><id>sub/de</id><lang>en</lang></locale>"
               "<locale><id>def</id><lang>Default</lang></locale>"
               "<locale><id>de</id></locale>");
    ASSERT_TRUE(Load());
    // Ten entries, of which four are accepted: us, fr, def and de. The rest have no flag, a
    // missing or empty id, or an id with a path in it. The built-in locale makes it five.
    ASSERT_EQ(g_cfgLocale.GetLocaleCount(), 5u);
    struct {
        const wchar_t* pszId;
        // The current language is the first listed code that the phrase table knows. For fr the
        // codes are xx, fr, de: xx is unknown, so fr is taken, but all three stay in the list.
        // With no codes at all the language is 0.
        uint32_t uLang;
        size_t uCodes;
    } aExpected[] = {{L"", 0, 0}, {L"us", LANG_EN, 1}, {L"fr", LANG_FR, 3}, {L"def", 0, 1}, {L"de", 0, 0}};
    for (uint32_t u = 0; u < 5; ++u) {
        SCOPED_TRACE(u);
        EXPECT_TRUE(g_cfgLocale.GetLocaleId(u) == aExpected[u].pszId);
        EXPECT_EQ(g_cfgLocale.GetLanguages(u).size(), aExpected[u].uCodes);
        EXPECT_EQ(g_cfgLocale.FindLocale(aExpected[u].pszId), u);
        g_cfgLocale.SetLocale(u, true);
        EXPECT_EQ(g_cfgLocale.GetCurLanguage(), aExpected[u].uLang);
    }
    EXPECT_TRUE(g_cfgLocale.GetLanguages(2)[1] == L"fr");
    // An unknown id gives 0, the same answer as for the built-in locale.
    EXPECT_EQ(g_cfgLocale.FindLocale(L"noflag"), 0u);
    EXPECT_EQ(g_cfgLocale.FindLocale(L"nowhere"), 0u);
}

TEST_F(CfgLocale, ListFromMemory)
{
    Flag("us");
    const char TEXT[] = "<locales><locale><id>us</id><lang>en</lang></locale></locales>";
    stdoutcapture out;
    // The size leaves out the terminating zero of the array. The list takes ownership of the
    // document.
    ASSERT_TRUE(g_cfgLocale.LoadDocument(std::unique_ptr<xpathdoc>(xpathdoc::LoadMemory(TEXT, sizeof(TEXT) - 1))));
    EXPECT_EQ(g_cfgLocale.GetLocaleCount(), 2u);
    EXPECT_TRUE(g_cfgLocale.GetLocaleId(1) == L"us");
    logcapture log;
    // No document is handled like a missing file: the entry loaded before is dropped and only the
    // built-in locale stays.
    ASSERT_TRUE(g_cfgLocale.LoadDocument(nullptr));
    EXPECT_TRUE(log.Contains("Could not open locale.xml"));
    EXPECT_EQ(g_cfgLocale.GetLocaleCount(), 1u);
}

TEST_F(CfgLocale, LoadMakesTheFirstLocaleCurrentAndAnnouncesIt)
{
    Flag("us");
    Flag("fr");
    LocaleFile("<locale><id>us</id><lang>en</lang></locale><locale><id>fr</id><lang>fr</lang></locale>");
    ASSERT_TRUE(Load());
    EXPECT_EQ(g_cfgLocale.GetCurLocale(), 1u);
    EXPECT_EQ(g_cfgLocale.GetCurLanguage(), LANG_EN);
    EXPECT_EQ(g_UiPhrases.GetCurLanguage(), LANG_EN);
    EXPECT_EQ(m_env.LanguageUpdates(), 1u);
    // Flags cleared, then the language change; the reload waits for the batch.
    EXPECT_EQ(EventCodes(), std::vector<uint32_t>({PAGEEVENT_IMAGES_RELOADED, PAGEEVENT_LANGUAGE_CHANGED}));
    EXPECT_EQ(m_env.Events()[1].uPage, pages::PAGE_ALL);

    m_env.ClearEvents();
    {
        stdoutcapture out;
        images::EndBatch();
    }
    // Only the reload that was held back is left now, as the log was cleared before the batch
    // ended.
    std::vector<postedevent> vEvents = m_env.Events();
    ASSERT_EQ(vEvents.size(), 1u);
    EXPECT_EQ(vEvents[0].iA, static_cast<int32_t>(cfglocale::RELOAD_MASK_FULL));
}

TEST_F(CfgLocale, FlagImagesAreTheNamedSetOfFlags)
{
    Flag("us", 0xFF0000FF);
    Flag("fr", 0xFFFF0000);
    LocaleFile("<locale><id>us</id></locale><locale><id>gone</id></locale><locale><id>fr</id></locale>");
    ASSERT_TRUE(Load());
    stdoutcapture out;
    images::EndBatch();
    images::Reload(IMGCAT_FLAGS);
    // A picture's index is the locale's index. The entry "gone" has no flag and takes no place, so
    // fr is number 2 and not 3. Index 0 has no flag, and an index past the end gives an empty
    // picture.
    EXPECT_EQ(images::GetImage(IMGCAT_FLAGS, 1).GetPixel(2, 1), 0xFF0000FFu);
    EXPECT_EQ(images::GetImage(IMGCAT_FLAGS, 2).GetPixel(2, 1), 0xFFFF0000u);
    EXPECT_EQ(images::GetImage(IMGCAT_FLAGS, 3).GetWidth(), 0);
    EXPECT_EQ(images::GetImage(IMGCAT_FLAGS, 0).GetWidth(), 0);

    // A reset forgets them.
    g_cfgLocale.Reset();
    EXPECT_EQ(images::GetImage(IMGCAT_FLAGS, 1).GetWidth(), 0);
}

TEST_F(CfgLocale, SetLocaleChangesOnlyWhatDiffers)
{
    for (const char* sz : {"us", "fr"}) {
        Flag(sz);
    }
    LocaleFile("<locale><id>us</id><lang>en</lang></locale><locale><id>fr</id><lang>fr</lang></locale>");
    ASSERT_TRUE(Load());
    {
        stdoutcapture out;
        // Lets the load's held reload out now, so that it cannot mix with the events counted
        // below.
        images::EndBatch();
    }
    m_env.ClearEvents();
    stdoutcapture out;
    // Locale 1 is current since the load, so choosing it again posts nothing.
    g_cfgLocale.SetLocale(1, false);
    EXPECT_TRUE(m_env.Events().empty());
    EXPECT_EQ(m_env.LanguageUpdates(), 0u);

    g_cfgLocale.SetLocale(2, true);
    EXPECT_EQ(g_cfgLocale.GetCurLocale(), 2u);
    EXPECT_EQ(g_UiPhrases.GetCurLanguage(), LANG_FR);
    EXPECT_EQ(m_env.LanguageUpdates(), 1u);
    ASSERT_EQ(m_env.Events().size(), 2u);
    EXPECT_EQ(m_env.Events()[0].uCode, PAGEEVENT_LANGUAGE_CHANGED);
    EXPECT_EQ(m_env.Events()[1].iA, static_cast<int32_t>(cfglocale::RELOAD_MASK_SHORT));

    // Beyond the list: the built-in locale, with the full reload.
    m_env.ClearEvents();
    // The list has three entries, so 5 is out of range. It falls back to 0, whereas GetLocaleId
    // asserts on a bad index.
    g_cfgLocale.SetLocale(5, false);
    EXPECT_EQ(g_cfgLocale.GetCurLocale(), 0u);
    EXPECT_EQ(g_UiPhrases.GetCurLanguage(), 0u);
    ASSERT_EQ(m_env.Events().size(), 2u);
    EXPECT_EQ(m_env.Events()[1].iA, static_cast<int32_t>(cfglocale::RELOAD_MASK_FULL));
}

TEST_F(CfgLocale, ResetReturnsToTheBuiltInLocale)
{
    Flag("us");
    LocaleFile("<locale><id>us</id><lang>de</lang></locale>");
    ASSERT_TRUE(Load());
    EXPECT_EQ(g_UiPhrases.GetCurLanguage(), LANG_DE);
    m_env.ClearEvents();
    g_cfgLocale.Reset();
    EXPECT_EQ(g_cfgLocale.GetLocaleCount(), 1u);
    EXPECT_EQ(g_cfgLocale.GetCurLocale(), 0u);
    EXPECT_EQ(g_UiPhrases.GetCurLanguage(), 0u);
    EXPECT_EQ(m_env.LanguageUpdates(), 1u);
    // The brand database's reset, the language change, then the flags' reset.
    std::vector<uint32_t> vCodes = EventCodes();
    // Only the first two events and the last are fixed; others may come in between.
    ASSERT_GE(vCodes.size(), 3u);
    EXPECT_EQ(vCodes.front(), PAGEEVENT_IMAGES_RELOADED);
    EXPECT_EQ(vCodes[1], PAGEEVENT_LANGUAGE_CHANGED);
    EXPECT_EQ(vCodes.back(), PAGEEVENT_IMAGES_RELOADED);
    // The reset also puts the brand database back to its built-in entries.
    EXPECT_EQ(vBrandDb.GetId(0), L"builtin-water");
    EXPECT_EQ(vBrandDb.GetId(1), L"builtin-soda");

    // Already built-in: no language change.
    m_env.ClearEvents();
    g_cfgLocale.Reset();
    EXPECT_EQ(EventCodes(), std::vector<uint32_t>({PAGEEVENT_IMAGES_RELOADED, PAGEEVENT_IMAGES_RELOADED}));
    EXPECT_EQ(m_env.LanguageUpdates(), 0u);
}

TEST_F(CfgLocale, MatchLanguageAsksTheGivenTable)
{
    Flag("ch");
    LocaleFile("<locale><id>ch</id><lang>de</lang><lang>fr</lang><lang>it</lang></locale>");
    ASSERT_TRUE(Load());
    std::vector<phraselang> vLangs(3);
    vLangs[0].sCode = L"Default";
    vLangs[1].sCode = L"it";
    vLangs[2].sCode = L"fr";
    phrasetable dict;
    dict.AttachDynamic(&vLangs);
    // The order of the locale's codes decides, not the order of the table: de is missing from
    // dict, fr comes next and sits at 2, though it stands at 1. The built-in locale has no codes
    // and gives 0.
    EXPECT_EQ(g_cfgLocale.MatchLanguage(1, dict), 2u);
    EXPECT_EQ(g_cfgLocale.MatchLanguage(0, dict), 0u);
    EXPECT_EQ(g_cfgLocale.MatchLanguage(1, g_UiPhrases), LANG_DE);
    dict.Reset();

    EXPECT_EQ(g_cfgLocale.FindLanguage(L"fr"), LANG_FR);
    EXPECT_EQ(g_cfgLocale.FindLanguage(L"xx"), 0u);
    EXPECT_TRUE(g_cfgLocale.GetLanguageName(LANG_DE) == L"de");
    // The built-in locale and ch make two, so 2 is the first bad index. The death test runs in a
    // child process, so the assertion does not end this one.
    EXPECT_DEATH(g_cfgLocale.GetLocaleId(2), "uLocale<m_uLocaleCount");
    EXPECT_DEATH(g_cfgLocale.GetLanguageName(UI_LANG_COUNT), "uLang<m_uLangCount");
}

TEST_F(CfgLocale, ListGrowsPastItsFirstRoom)
{
    std::string sBody;
    for (int i = 0; i < 25; ++i) {
        std::string sId = "l" + std::to_string(i);
        // Each id needs its own flag, or its entry would be refused and the count fall short.
        Flag(sId.c_str());
        sBody += "<locale><id>" + sId + "</id><lang>ru</lang></locale>";
    }
    LocaleFile(sBody);
    ASSERT_TRUE(Load());
    EXPECT_EQ(g_cfgLocale.GetLocaleCount(), 26u);
    // Entries keep the file's order after the built-in one, so l24 is the last, at 25.
    EXPECT_EQ(g_cfgLocale.FindLocale(L"l24"), 25u);
    g_cfgLocale.SetLocale(25, true);
    // The last entry still has its language code after the list has grown; 8 is where ru stands in
    // the phrase table.
    EXPECT_EQ(g_cfgLocale.GetCurLanguage(), 8u);
}

} // namespace
