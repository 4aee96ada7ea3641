#include "uiphrases.h"

#include "phrases_en.h"

namespace {

// Texts of one language, by id; null entries show the English text.
template <uint32_t MAX_ID> struct phrasearray
{
    const wchar_t* apszTexts[MAX_ID + 1];
};

// No translations yet: every text falls back to English, except that French
// does not offer the 12-hour clock.
constexpr phrasearray<PHRASE_MAX_ID> s_De = {};
constexpr phrasearray<PHRASE_MAX_ID> s_Es = {};
constexpr phrasearray<PHRASE_MAX_ID> MakeFr()
{
    phrasearray<PHRASE_MAX_ID> aFr = {};
    aFr.apszTexts[PHRASE_ID_NO_12H] = L"X";
    return aFr;
}
constexpr phrasearray<PHRASE_MAX_ID> s_Fr = MakeFr();
constexpr phrasearray<313> s_Ko = {};
constexpr phrasearray<PHRASE_MAX_ID> s_Nl = {};
constexpr phrasearray<338> s_Sv = {};
constexpr phrasearray<PHRASE_MAX_ID> s_Ru = {};

template <uint32_t MAX_ID> constexpr phraserow Row(const phrasearray<MAX_ID>& aTexts, const wchar_t* pszCode)
{
    return phraserow{aTexts.apszTexts, MAX_ID, pszCode};
}

} // namespace

const phraserow g_aUiPhraseRows[UI_LANG_COUNT + 1] = {
    {g_apszPhrasesEn, PHRASE_MAX_ID, L"Default"},
    {g_apszPhrasesEn, PHRASE_MAX_ID, L"en"},
    Row(s_De, L"de"),
    Row(s_Es, L"es"),
    Row(s_Fr, L"fr"),
    Row(s_Ko, L"ko"),
    Row(s_Nl, L"nl"),
    Row(s_Sv, L"sv"),
    Row(s_Ru, L"ru"),
    {nullptr, 0, nullptr},
};

phrasetable g_UiPhrases;
