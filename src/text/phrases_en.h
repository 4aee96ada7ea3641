// The built-in English texts.
#pragma once

#include <cstdint>

// Highest text id of the built-in tables.
constexpr uint32_t PHRASE_MAX_ID = 339;
constexpr uint32_t PHRASE_EN_COUNT = PHRASE_MAX_ID + 1;

// Indexed by text id; null where an id has no text.
extern const wchar_t* const g_apszPhrasesEn[PHRASE_EN_COUNT];
