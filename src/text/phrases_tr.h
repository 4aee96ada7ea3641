// The built-in translations of the English texts, indexed by text id. Null
// entries have no text of their own and show the English one: unit and
// format texts, and what a language does not offer.
#pragma once

#include <cstdint>

#include "text/phrases_en.h"

// Highest ids of the languages that end early.
constexpr uint32_t PHRASE_MAX_ID_KO = 313;
constexpr uint32_t PHRASE_MAX_ID_SV = 338;

template <uint32_t COUNT> struct phrasearray {
    const wchar_t* apszTexts[COUNT];
};

extern const phrasearray<PHRASE_EN_COUNT> g_PhrasesDe;
extern const phrasearray<PHRASE_EN_COUNT> g_PhrasesEs;
extern const phrasearray<PHRASE_EN_COUNT> g_PhrasesFr;
extern const phrasearray<PHRASE_MAX_ID_KO + 1> g_PhrasesKo;
extern const phrasearray<PHRASE_EN_COUNT> g_PhrasesNl;
extern const phrasearray<PHRASE_MAX_ID_SV + 1> g_PhrasesSv;
extern const phrasearray<PHRASE_EN_COUNT> g_PhrasesRu;
