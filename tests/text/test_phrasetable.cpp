/*
 * Checks how a phrase table finds texts and fills in their placeholders. It is attached either to
 * compiled-in rows or to a loaded vector of languages, and a lookup tries the current language,
 * then language 0, then gives a shared empty text. The two sources differ for an id past the
 * current language's end: compiled-in rows still fall back, loaded lists do not. Formatting looks
 * up the pattern the same way and replaces {1} to {4}, cutting the result to the buffer or to a
 * fixed limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/phrasetable.h"

namespace {

// Default: ids 0..3; "xx": ids 0..5 with gaps; "yy": no texts at all.
const wchar_t* const s_apszDef[] = {L"zero", L"one", nullptr, L"three"};
const wchar_t* const s_apszXx[] = {L"", L"eins", nullptr, nullptr, nullptr, L"fuenf"};
// The number is the last valid id, not the count: 3 for four texts. The row with a null name ends
// the table, while "yy" has a name and so counts as a language despite its null texts.
const phraserow s_aRows[] = {
    {s_apszDef, 3, L"Default"},
    {s_apszXx, 5, L"xx"},
    {nullptr, 0, L"yy"},
    {nullptr, 0, nullptr},
};

// The lists differ in length (3, 2 and 4) so that an id can lie past the current list, past
// Default's, or past both.
std::vector<phraselang> LoadedLangs()
{
    std::vector<phraselang> vLangs(3);
    vLangs[0].sCode = L"Default";
    vLangs[0].vsTexts = {wstr(L"a"), wstr(), wstr(L"c")};
    vLangs[1].sCode = L"de";
    vLangs[1].vsTexts = {wstr(L"A"), wstr()};
    vLangs[2].sCode = L"fr";
    vLangs[2].vsTexts = {wstr(), wstr(L"B"), wstr(), wstr()};
    return vLangs;
}

// The buffer has one element more than ReplaceArgs is told of, and its '#' must survive. uSize
// must be at least 1, as the returned length leaves out the terminator that has to fit as well.
std::wstring Replace(const wchar_t* pSrc, uint32_t uSize, const wchar_t* const apArgs[PHRASE_ARG_COUNT])
{
    std::vector<wchar_t> vBuf(uSize + 1, L'#');
    uint32_t uLen = phrasetable::ReplaceArgs(vBuf.data(), uSize, pSrc, apArgs);
    EXPECT_EQ(vBuf[uLen], L'\0');
    EXPECT_LT(uLen, uSize);
    EXPECT_EQ(vBuf[uSize], L'#') << "wrote past the given size";
    return std::wstring(vBuf.data());
}

} // namespace

TEST(phrasetable, EmptyTableGivesEmptyTexts)
{
    phrasetable table;
    EXPECT_EQ(table.GetLanguageCount(), 0u);
    ASSERT_NE(table.GetText(0), nullptr);
    // Compared by address: a missing text is one shared empty string, so callers never get null.
    EXPECT_EQ(table.GetText(0), phrasetable::EmptyText());
    EXPECT_TRUE(table.GetString(7).IsEmpty());
    EXPECT_TRUE(table.Format(1, L"x").IsEmpty());
    EXPECT_EQ(table.GetLanguageName(0), nullptr);
    EXPECT_EQ(table.FindLanguage(L"Default"), 0u);
    EXPECT_EQ(table.SelectLanguage(3), 0u);
    EXPECT_EQ(table.GetCurLanguage(), 0u);
}

TEST(phrasetable, CompiledInLookupFallsBackToLanguageZero)
{
    phrasetable table;
    table.AttachStatic(s_aRows);
    EXPECT_EQ(table.GetLanguageCount(), 3u);
    // SelectLanguage returns the language that was current before the call, here the initial 0,
    // not the new one.
    EXPECT_EQ(table.SelectLanguage(1), 0u);
    EXPECT_STREQ(table.GetText(0), L"zero"); // empty in xx
    EXPECT_STREQ(table.GetText(1), L"eins");
    EXPECT_STREQ(table.GetText(2), L"");      // null in both
    EXPECT_STREQ(table.GetText(3), L"three"); // null in xx
    EXPECT_STREQ(table.GetText(5), L"fuenf"); // beyond Default but present in xx
    EXPECT_EQ(table.GetText(4), phrasetable::EmptyText());
    EXPECT_EQ(table.GetText(6), phrasetable::EmptyText());
    // The largest id guards the range check against wrapping: adding 1 to it would give 0.
    EXPECT_EQ(table.GetText(0xFFFFFFFFu), phrasetable::EmptyText());
    EXPECT_TRUE(table.GetString(1) == L"eins");

    // A row without texts shows language 0 throughout.
    table.SelectLanguage(2);
    EXPECT_STREQ(table.GetText(1), L"one");
    // Language 0 ends at id 3, so the fallback has nothing for 5 either.
    EXPECT_STREQ(table.GetText(5), L"");
}

TEST(phrasetable, LanguagesByIndexAndCode)
{
    phrasetable table;
    table.AttachStatic(s_aRows);
    EXPECT_STREQ(table.GetLanguageName(0), L"Default");
    EXPECT_STREQ(table.GetLanguageName(2), L"yy");
    EXPECT_EQ(table.GetLanguageName(3), nullptr);
    EXPECT_EQ(table.FindLanguage(L"xx"), 1u);
    // Codes match whole and by case. No match gives 0, the same as finding the first language.
    EXPECT_EQ(table.FindLanguage(L"XX"), 0u);
    EXPECT_EQ(table.FindLanguage(L"x"), 0u);
    EXPECT_EQ(table.FindLanguage(L"xxx"), 0u);
    EXPECT_EQ(table.FindLanguage(nullptr), 0u);

    EXPECT_EQ(table.SelectLanguage(2), 0u);
    // The result 2 is the language being left; that index 3 was refused shows only in
    // GetCurLanguage.
    EXPECT_EQ(table.SelectLanguage(3), 2u); // out of range selects 0
    EXPECT_EQ(table.GetCurLanguage(), 0u);

    table.SelectLanguage(1);
    table.AttachStatic(s_aRows); // attaching starts at language 0
    EXPECT_EQ(table.GetCurLanguage(), 0u);
    table.AttachStatic(nullptr);
    EXPECT_EQ(table.GetLanguageCount(), 0u);
    EXPECT_STREQ(table.GetText(0), L"");
}

TEST(phrasetable, LoadedLookupHasNoFallbackBeyondTheCurrentList)
{
    std::vector<phraselang> vLangs = LoadedLangs();
    phrasetable table;
    table.AttachStatic(s_aRows);
    table.AttachDynamic(&vLangs); // replaces the compiled-in rows
    EXPECT_EQ(table.GetLanguageCount(), 3u);
    EXPECT_EQ(table.FindLanguage(L"fr"), 2u);
    EXPECT_STREQ(table.GetLanguageName(1), L"de");
    EXPECT_EQ(table.GetLanguageName(3), nullptr);

    // "de" ends at id 1, so id 2 is empty even though Default holds "c" there. In the compiled-in
    // table "yy" still got "one" from language 0 for an id past its own end.
    table.SelectLanguage(1);
    EXPECT_STREQ(table.GetText(0), L"A");
    EXPECT_STREQ(table.GetText(1), L""); // empty in both
    EXPECT_STREQ(table.GetText(2), L""); // beyond de's list, though Default has it
    table.SelectLanguage(2);
    EXPECT_STREQ(table.GetText(0), L"a"); // empty in fr
    EXPECT_STREQ(table.GetText(1), L"B");
    EXPECT_STREQ(table.GetText(2), L"c");
    EXPECT_STREQ(table.GetText(3), L""); // beyond Default's list
    EXPECT_STREQ(table.GetText(4), L"");

    // GetString shares the stored text; GetText points into it.
    EXPECT_EQ(table.GetString(1).Str(), vLangs[2].vsTexts[1].Str());
    // Equal addresses show that the text is not copied, even when it comes from the fallback
    // language. The vector must therefore stay alive and unchanged while such a pointer is in use.
    EXPECT_EQ(table.GetText(2), vLangs[0].vsTexts[2].Str());
    EXPECT_TRUE(table.Format(1) == L"B");

    table.Reset();
    EXPECT_EQ(table.GetLanguageCount(), 0u);
    EXPECT_STREQ(table.GetText(0), L"");
    table.AttachDynamic(&vLangs);
    table.AttachDynamic(nullptr);
    EXPECT_STREQ(table.GetText(0), L"");

    // An attached vector without languages has no language 0 to fall back on, and lookups must
    // still give the empty text.
    std::vector<phraselang> vNone;
    table.AttachDynamic(&vNone);
    EXPECT_STREQ(table.GetText(0), L"");
    EXPECT_EQ(table.GetLanguageName(0), nullptr);
}

TEST(phrasetable, PlaceholderScan)
{
    // A placeholder is a brace, one digit from 1 to 4 and a closing brace; everything else is
    // copied as it stands. In "{{1}}" the first brace is plain text, {1} becomes A and the last
    // brace stays, giving "{A}".
    const wchar_t* const apArgs[PHRASE_ARG_COUNT] = {L"A", L"BB", L"", L"{1}"};
    struct {
        const wchar_t* pSrc;
        const wchar_t* pWant;
    } aCases[] = {
        {L"{1}{2}{3}{4}", L"ABB{1}"},
        {L"{1}-{1}", L"A-A"},
        {L"{0}{5}{9}{12}{ 1}", L"{0}{5}{9}{12}{ 1}"},
        {L"{", L"{"},
        {L"x{", L"x{"},
        {L"{1", L"{1"},
        {L"{{1}}", L"{A}"},
        {L"}{2}{", L"}BB{"},
        {L"{4}", L"{1}"}, // arguments are not scanned again
        {L"", L""},
        {L"no args", L"no args"},
    };
    for (const auto& c : aCases) {
        EXPECT_EQ(Replace(c.pSrc, 64, apArgs), c.pWant) << "source " << std::wstring(c.pSrc);
    }
}

TEST(phrasetable, ReplaceArgsTruncatesWithinTheSize)
{
    // The size includes the terminator: "Valve 12!" has 9 characters and needs 10. Size 8 leaves
    // room for 7, which cuts inside the argument, and size 1 holds just the terminator.
    const wchar_t* const apArgs[PHRASE_ARG_COUNT] = {L"12", L"", L"", L""};
    struct {
        uint32_t uSize;
        const wchar_t* pWant;
    } aCases[] = {
        {1, L""},         {5, L"Valv"},       {7, L"Valve "},     {8, L"Valve 1"},
        {9, L"Valve 12"}, {10, L"Valve 12!"}, {40, L"Valve 12!"},
    };
    for (const auto& c : aCases) {
        EXPECT_EQ(Replace(L"Valve {1}!", c.uSize, apArgs), c.pWant) << "size " << c.uSize;
    }
}

TEST(phrasetable, FormatAndFormatBuf)
{
    std::vector<phraselang> vLangs(1);
    vLangs[0].sCode = L"Default";
    vLangs[0].vsTexts = {wstr(L"{1}: {2} {3}"), wstr(L"{2}{4}{2}"), wstr(L"{1}{1}{1}{1}")};
    phrasetable table;
    table.AttachDynamic(&vLangs);

    // A null argument counts as empty, so both spaces around {2} remain and the length is 5.
    wstr sText = table.Format(0, L"A", nullptr, L"B");
    EXPECT_TRUE(sText == L"A:  B");
    EXPECT_EQ(sText.GetLength(), 5u);
    EXPECT_TRUE(table.Format(1, L"x", L"yz", nullptr, L"-") == L"yz-yz");
    EXPECT_TRUE(table.Format(1).IsEmptyBlock());
    EXPECT_TRUE(table.Format(9, L"A").IsEmpty());

    wchar_t awBuf[8] = {L'#', L'#', 0};
    // With size 0 there is no room even for a terminator, so the buffer is left alone and the
    // shared empty text is returned instead.
    EXPECT_EQ(table.FormatBuf(awBuf, 0, 0, L"A"), phrasetable::EmptyText());
    EXPECT_EQ(awBuf[0], L'#');
    // Otherwise the caller's own buffer comes back, here with 3 characters and the terminator.
    EXPECT_EQ(table.FormatBuf(awBuf, 4, 0, L"Alpha"), awBuf);
    EXPECT_STREQ(awBuf, L"Alp");
    EXPECT_STREQ(table.FormatBuf(awBuf, 8, 0, L"A", L"B"), L"A: B ");

    // A result is cut at the limit rather than growing without bound.
    std::wstring sLong(phrasetable::FORMAT_LIMIT / 2, L'z');
    // Four copies of half the limit would make twice the limit. The result keeps exactly
    // FORMAT_LIMIT characters, so the limit does not count the terminator.
    wstr sCut = table.Format(2, sLong.c_str());
    EXPECT_EQ(sCut.GetLength(), phrasetable::FORMAT_LIMIT);
}
