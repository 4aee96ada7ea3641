/*
 * Checks the built-in phrase tables of the user interface, language by language. The fixture gives
 * each test its own phrasetable attached to the static rows, starting on language 0, so a
 * selection made in one test does not reach another. Some tests read the raw rows, to see which
 * texts are null and whether placeholders match the English ones; others go through GetText, where
 * a text missing from a translation falls back to English. English is the reference for both, so
 * its own test pins it with a character count and a hash.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/phrases_en.h"
#include "text/uiphrases.h"

namespace {

// These values index g_aUiPhraseRows, so their order must stay the order of the rows: LANG_DE is
// 2, and row 2 carries the code de.
enum { LANG_DEFAULT, LANG_EN, LANG_DE, LANG_ES, LANG_FR, LANG_KO, LANG_NL, LANG_SV, LANG_RU };

class uiphrases : public ::testing::Test
{
protected:
    void SetUp() override { m_Table.AttachStatic(g_aUiPhraseRows); }
    phrasetable m_Table;
};

bool Among(uint32_t uId, std::initializer_list<uint32_t> lIds)
{
    for (uint32_t u : lIds) {
        if (u == uId) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST_F(uiphrases, GlobalTableStartsEmpty)
{
    // No language is attached to the global table here, yet GetText must return a real empty
    // string: EXPECT_STREQ would fail on a null pointer.
    EXPECT_EQ(g_UiPhrases.GetLanguageCount(), 0u);
    EXPECT_STREQ(g_UiPhrases.GetText(0), L"");
}

TEST_F(uiphrases, LanguageRows)
{
    const wchar_t* const apszCodes[] = {L"Default", L"en", L"de", L"es", L"fr", L"ko", L"nl", L"sv", L"ru"};
    const uint32_t auMaxIds[] = {339, 339, 339, 339, 339, 313, 339, 338, 339};
    ASSERT_EQ(m_Table.GetLanguageCount(), UI_LANG_COUNT);
    for (uint32_t u = 0; u < UI_LANG_COUNT; ++u) {
        EXPECT_STREQ(m_Table.GetLanguageName(u), apszCodes[u]);
        EXPECT_EQ(g_aUiPhraseRows[u].uMaxId, auMaxIds[u]) << u;
        EXPECT_NE(g_aUiPhraseRows[u].ppszTexts, nullptr) << u;
    }
    EXPECT_EQ(m_Table.GetLanguageName(UI_LANG_COUNT), nullptr);
    EXPECT_EQ(g_aUiPhraseRows[0].ppszTexts, g_apszPhrasesEn);
    EXPECT_EQ(g_aUiPhraseRows[1].ppszTexts, g_apszPhrasesEn);

    // The lookup is case-sensitive, and an unknown code gives 0, the default row: EN is not found,
    // while en is row 1.
    EXPECT_EQ(m_Table.FindLanguage(L"EN"), 0u);
    EXPECT_EQ(m_Table.FindLanguage(L"en"), 1u);
    EXPECT_EQ(m_Table.FindLanguage(L"fr"), 4u);
    EXPECT_EQ(m_Table.FindLanguage(L"ru"), 8u);
    // SelectLanguage returns the language that was current before the call: 0 first, then LANG_NL.
    // Index 9 is one past the last row and selects 0 instead.
    EXPECT_EQ(m_Table.SelectLanguage(LANG_NL), 0u);
    EXPECT_EQ(m_Table.SelectLanguage(9), static_cast<uint32_t>(LANG_NL));
    EXPECT_EQ(m_Table.GetCurLanguage(), 0u);
}

TEST_F(uiphrases, EnglishTableIsComplete)
{
    uint32_t uHash = 0x811C9DC5u; // FNV-1a over every text and its terminator
    uint32_t uChars = 0;
    for (uint32_t uId = 0; uId <= PHRASE_MAX_ID; ++uId) {
        const wchar_t* pszText = g_apszPhrasesEn[uId];
        if (uId == 159 || uId == PHRASE_ID_NO_12H) {
            EXPECT_EQ(pszText, nullptr) << uId;
            // A null text is hashed as an empty one, so it still adds its terminator step and
            // keeps its place in the sequence.
            pszText = L"";
        } else {
            ASSERT_NE(pszText, nullptr) << uId;
            EXPECT_NE(pszText[0], L'\0') << uId;
        }
        // The terminator is hashed before the loop ends, so the borders between texts count: the
        // pairs "ab", "c" and "a", "bc" feed different sequences into the hash. uChars leaves the
        // terminators out.
        for (const wchar_t* p = pszText;; ++p) {
            uHash = (uHash ^ static_cast<uint32_t>(*p)) * 0x01000193u;
            if (!*p) {
                break;
            }
            EXPECT_TRUE((*p >= 0x20 && *p < 0x7F) || *p == L'\r' || *p == L'\n') << uId;
            ++uChars;
        }
    }
    EXPECT_EQ(uChars, 5294u);
    EXPECT_EQ(uHash, 0x1428D31Cu);
}

TEST_F(uiphrases, GoldenEnglishTexts)
{
    struct {
        uint32_t uId;
        const wchar_t* pszText;
    } aCases[] = {
        {0, L"Lighting"},
        {4, L"Valve {1}"},
        {17, L"Save Settings\r\nand Exit"},
        {123, L"CO2 Low"},
        {178, L"   {1}"},
        {229, L"This operation will load other user accounts from USB.  Your account and higher level accounts "
              L"will not be changed.  Only passcodes and permissions that you can give will be loaded."},
        {310, L"AM"},
        {311, L"PM"},
        {317, L"Finished? \nSelect Pour to continue.\nSelect Back to end dispense; \naccount will be charged {1}"},
        {339, L"CANCEL"},
    };
    // Rows 0 and 1 point to the same array, so both selections must give the same texts.
    for (uint32_t uLang : {LANG_DEFAULT, LANG_EN}) {
        m_Table.SelectLanguage(uLang);
        for (const auto& c : aCases) {
            EXPECT_STREQ(m_Table.GetText(c.uId), c.pszText) << c.uId;
        }
    }
}

TEST_F(uiphrases, MissingTextsAndTheClockFlag)
{
    for (uint32_t uLang = 0; uLang < UI_LANG_COUNT; ++uLang) {
        m_Table.SelectLanguage(uLang);
        // These compare pointers, not characters: a text that English lacks too yields the shared
        // EmptyText itself, and so does id 340, one past the last.
        EXPECT_EQ(m_Table.GetText(159), phrasetable::EmptyText()) << uLang;
        EXPECT_EQ(m_Table.GetText(340), phrasetable::EmptyText()) << uLang;
        EXPECT_STREQ(m_Table.GetText(PHRASE_ID_NO_12H), uLang == LANG_FR ? L"X" : L"") << uLang;
    }
    m_Table.SelectLanguage(LANG_KO);
    // Korean ends at 313, so these ids lie beyond its array and must be answered from English.
    for (uint32_t uId = 315; uId <= PHRASE_MAX_ID; ++uId) {
        EXPECT_STREQ(m_Table.GetText(uId), g_apszPhrasesEn[uId]) << uId;
    }
    m_Table.SelectLanguage(LANG_DE);
    EXPECT_STREQ(m_Table.GetText(28), L"ml");
}

// Whether a translation is meant to lack the text: unit and format texts,
// the payment texts where a language has none, and the clock flag.
bool MeantAbsent(uint32_t uLang, uint32_t uId)
{
    if (Among(uId, {27,  28,  52,  57,  62,  74,  79,  88,  89,  90,  124, 134, 135, 157, 159, 161,
                    178, 185, 186, 187, 252, 254, 255, 256, 260, 261, 276, 279, 287, 290, 292})) {
        return true;
    }
    if (uId == 118 && Among(uLang, {LANG_DE, LANG_ES})) {
        return true;
    }
    // Some of these ids, such as 252, are also in the list above; either match is enough.
    if (uId >= 251 && uId <= 261 && Among(uLang, {LANG_KO, LANG_SV, LANG_RU})) {
        return true;
    }
    if (uId >= 315 && uId <= 317 && Among(uLang, {LANG_SV, LANG_RU})) {
        return true;
    }
    return uId == PHRASE_ID_NO_12H && uLang != LANG_FR;
}

TEST_F(uiphrases, TranslationsHoldExactlyTheTextsTheyShould)
{
    // Starts at German because the two rows before it are the English table itself.
    for (uint32_t uLang = LANG_DE; uLang < UI_LANG_COUNT; ++uLang) {
        const phraserow& rRow = g_aUiPhraseRows[uLang];
        for (uint32_t uId = 0; uId <= PHRASE_MAX_ID; ++uId) {
            // The bound is tested before the array is indexed, since the Korean and Swedish rows
            // stop early, at 313 and 338.
            bool bPresent = uId <= rRow.uMaxId && rRow.ppszTexts[uId] != nullptr;
            EXPECT_EQ(bPresent, !MeantAbsent(uLang, uId) && uId <= rRow.uMaxId) << uLang << " " << uId;
            if (bPresent) {
                EXPECT_NE(rRow.ppszTexts[uId][0], L'\0') << uLang << " " << uId;
            }
        }
    }
}

// The placeholders and line breaks of a text, sorted: a language may put the
// arguments in its own order, never drop or add one.
std::vector<std::wstring> Shape(const wchar_t* pszText)
{
    std::vector<std::wstring> vsShape;
    for (const wchar_t* p = pszText; *p; ++p) {
        if (*p == L'\r') {
            vsShape.push_back(L"CR");
        } else if (*p == L'\n') {
            vsShape.push_back(L"LF");
        } else if (p[0] == L'{' && p[1] >= L'1' && p[1] <= L'4' && p[2] == L'}') {
            // Looking ahead stays inside the text: p[2] is read only once p[1] is a digit, so a
            // brace at the very end stops at the terminator.
            vsShape.push_back(std::wstring(p, 3));
            // Together with the loop's own step this passes the three characters of the
            // placeholder.
            p += 2;
        }
    }
    // Sorting drops the order but keeps repeats: "{2} {1}\r\n" gives CR, LF, {1}, {2}, the same as
    // "{1} {2}\r\n".
    std::sort(vsShape.begin(), vsShape.end());
    return vsShape;
}

TEST_F(uiphrases, TranslationsKeepPlaceholdersAndLineBreaks)
{
    for (uint32_t uLang = LANG_DE; uLang < UI_LANG_COUNT; ++uLang) {
        const phraserow& rRow = g_aUiPhraseRows[uLang];
        for (uint32_t uId = 0; uId <= rRow.uMaxId; ++uId) {
            const wchar_t* pszText = rRow.ppszTexts[uId];
            // The clock flag is skipped because English holds a null there, which Shape would
            // dereference.
            if (pszText && uId != PHRASE_ID_NO_12H) {
                EXPECT_EQ(Shape(pszText), Shape(g_apszPhrasesEn[uId])) << uLang << " " << uId;
            }
        }
    }
}

TEST_F(uiphrases, TranslatedLookups)
{
    struct {
        uint32_t uLang;
        uint32_t uId;
        const wchar_t* pszText;
    } aCases[] = {
        {LANG_DE, 0, L"Beleuchtung"},
        {LANG_DE, 28, L"ml"},       // a unit: the English text
        {LANG_DE, 118, L"Midcarb"}, // not translated in German
        {LANG_FR, 118, L"Peu gazeuse"},
        {LANG_FR, 314, L"X"},
        {LANG_KO, 310, L"오전"},
        {LANG_KO, 251, L"Payment"}, // Korean has no payment texts
        {LANG_KO, 339, L"CANCEL"},  // beyond Korean's end
        {LANG_SV, 315, L"Transaction Complete\n{1}\nThank You"},
        {LANG_SV, 339, L"CANCEL"}, // beyond Swedish's end
        {LANG_RU, 339, L"ОТМЕНА"},
    };
    for (const auto& c : aCases) {
        m_Table.SelectLanguage(c.uLang);
        EXPECT_STREQ(m_Table.GetText(c.uId), c.pszText) << c.uLang << " " << c.uId;
    }
    m_Table.SelectLanguage(LANG_DE);
    EXPECT_TRUE(m_Table.Format(4, L"3") == L"Ventil 3");
}

TEST_F(uiphrases, FormatBuiltInTexts)
{
    // A null argument puts nothing in its place, so two blanks remain; arguments left out, as in
    // the next call, are empty too.
    EXPECT_TRUE(m_Table.Format(74, L"A", nullptr, L"B") == L"A:  B");
    wstr sValve = m_Table.Format(4);
    EXPECT_TRUE(sValve == L"Valve ");
    EXPECT_TRUE(m_Table.Format(57, L"x", L"y") == L"x\r\ny");
    // Placeholders go by number, not by position: the third argument comes first here.
    EXPECT_TRUE(m_Table.Format(290, L"a", L"b", L"c") == L"c -- a (b)");
    EXPECT_TRUE(m_Table.Format(252, L"$", L"1", L"2", L"3") == L"$1/23");

    const wchar_t* const apArgs[PHRASE_ARG_COUNT] = {L"12", L"", L"", L""};
    wchar_t awBuf[16];
    struct {
        uint32_t uSize;
        const wchar_t* pszWant;
    } aCases[] = {{5, L"Valv"}, {7, L"Valve "}, {8, L"Valve 1"}};
    // The size counts the terminator: "Valve 12" has 8 characters and needs 9, so size 8 keeps
    // "Valve 1" and cuts the argument in the middle.
    for (const auto& c : aCases) {
        phrasetable::ReplaceArgs(awBuf, c.uSize, m_Table.GetText(4), apArgs);
        EXPECT_STREQ(awBuf, c.pszWant) << c.uSize;
    }
}
