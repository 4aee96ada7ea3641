// The main screen's key cursor: the six hardware keys move a mark over the
// buttons, group by group, and one key presses the button under it as a
// touch would (a hold followed by a click, the release at the key's). The
// groups, the keys and the cursor's timeout; the steps are xmlmainpg's
// (HandleKeys, PlaceCursor, AdvanceCursor, PressCursorButton, UpdateCursor).
#pragma once

#include <cstdint>

// The cursor groups; each names its buttons by an index.
enum : uint32_t {
    CURGRP_ITEMS = 0,   // water then brand buttons of the main layout
    CURGRP_FLAVORS = 1, // flavour slots 0 to 7, the no-flavour button at 8
    CURGRP_SIZES = 2,   // cup sizes, pour and cancel: 400 + index
    CURGRP_NUTRITION = 3,
    CURGRP_WATERSEL = 4, // 500 + index
};
constexpr uint32_t CURSOR_NOFLAV_IDX = 8;
constexpr uint32_t CURSOR_FLAVOR_SLOTS = 8;
constexpr uint32_t CURSOR_SIZE_CNT = 8;

// The keys as keystroke::GetKey reports them.
enum : uint32_t {
    CURKEY_PREV_GROUP = 1,
    CURKEY_NEXT_GROUP = 2,
    CURKEY_PREV_BUTTON = 3,
    CURKEY_NEXT_BUTTON = 4,
    CURKEY_CLEAR = 5,
    CURKEY_SELECT = 6,
};

// Without key activity for this long the cursor hides.
constexpr uint32_t CURSOR_HIDE_MS = 8000;
