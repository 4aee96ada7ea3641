// The main screen's UI state table: one row a state (1 to 60), word 0 the
// state's flags, word c the state that input column c leads to (0: not
// accepted). Built from the fixed cells, then pruned by the feature word.
#pragma once

#include <cstdint>

// The table's size: row 0 is never entered and stays zero.
constexpr uint32_t MAINPG_STATE_ROWS = 61;
constexpr uint32_t MAINPG_STATE_COLS = 29;
constexpr uint32_t MAINPG_STATE_WORDS = MAINPG_STATE_ROWS * MAINPG_STATE_COLS;

// States with a meaning of their own.
enum : uint32_t {
    MAINST_IDLE = 1,  // nothing selected
    MAINST_PURGE = 2, // a brand or flavour held for a purge
    MAINST_LAST = 60
};

// State flags (word 0).
enum : uint32_t {
    MAINSF_BRAND = 0x01,
    MAINSF_WSBRAND = 0x02,
    MAINSF_WATER = 0x04,
    MAINSF_ONEFLAV = 0x08,
    MAINSF_FLAVS = 0x10,
    MAINSF_WATSEL = 0x20,
    MAINSF_ITEM = MAINSF_BRAND | MAINSF_WSBRAND | MAINSF_WATER,
    MAINSF_ANYFLAV = MAINSF_ONEFLAV | MAINSF_FLAVS
};

// Input columns.
enum : uint32_t {
    MAINCOL_FLAGS = 0,
    MAINCOL_NONE = 1,
    MAINCOL_WATER = 2,    // select, deselect, hold, released follow
    MAINCOL_BRAND = 6,    // the same four
    MAINCOL_WSBRAND = 10, // the same four
    MAINCOL_FLAV_FIRST = 14,
    MAINCOL_FLAV_LAST = 15,
    MAINCOL_FLAV_ADD = 16,
    MAINCOL_FLAV_ONE = 17,
    MAINCOL_FLAV_HOLD = 18,
    MAINCOL_FLAV_RELEASE = 19,
    MAINCOL_PORTION = 20,
    MAINCOL_POUR_END = 21,
    MAINCOL_POUR_HOLD = 22,
    MAINCOL_POUR_RELEASE = 23,
    MAINCOL_CANCEL = 24,
    MAINCOL_WATSEL_MAKE = 25,
    MAINCOL_WATSEL_CLEAR = 26,
    MAINCOL_WATSEL_HOLD = 27,
    MAINCOL_WATSEL_RELEASE = 28
};

// Offsets of an item kind's four columns from its first.
enum : uint32_t { MAINCOL_SELECT = 0, MAINCOL_DESELECT = 1, MAINCOL_HOLD = 2, MAINCOL_RELEASED = 3 };

namespace mainstates {

// Writes the fixed cells and prunes them for the feature word.
void Build(uint32_t uFeatures, uint32_t* pTable);
// True for a state number that has a row.
inline bool IsValid(uint32_t uState)
{
    return uState - 1 < MAINST_LAST;
}

} // namespace mainstates
