#include "text/uiphrases.h"

#include "text/phrases_en.h"
#include "text/phrases_tr.h"

namespace {

template <uint32_t COUNT> constexpr phraserow Row(const phrasearray<COUNT>& aTexts, const wchar_t* pszCode)
{
    return phraserow{aTexts.apszTexts, COUNT - 1, pszCode};
}

} // namespace

const phraserow g_aUiPhraseRows[UI_LANG_COUNT + 1] = {
    {g_apszPhrasesEn, PHRASE_MAX_ID, L"Default"},
    {g_apszPhrasesEn, PHRASE_MAX_ID, L"en"},
    Row(g_PhrasesDe, L"de"),
    Row(g_PhrasesEs, L"es"),
    Row(g_PhrasesFr, L"fr"),
    Row(g_PhrasesKo, L"ko"),
    Row(g_PhrasesNl, L"nl"),
    Row(g_PhrasesSv, L"sv"),
    Row(g_PhrasesRu, L"ru"),
    {nullptr, 0, nullptr},
};

phrasetable g_UiPhrases;
