// The user interface's phrase table and its compiled-in languages.
#pragma once

#include <cstdint>

#include "text/phrasetable.h"

// Languages of the compiled-in table; language 0 ("Default") is English.
constexpr uint32_t UI_LANG_COUNT = 9;

// Text ids with a meaning beyond display.
constexpr uint32_t PHRASE_ID_AM = 310;
constexpr uint32_t PHRASE_ID_PM = 311;
// Non-empty where the language does not allow the 12-hour clock.
constexpr uint32_t PHRASE_ID_NO_12H = 314;

// The compiled-in rows, ended by a row with a null code.
extern const phraserow g_aUiPhraseRows[UI_LANG_COUNT + 1];

// Empty until start-up attaches g_aUiPhraseRows; the locale list selects its language.
extern phrasetable g_UiPhrases;
