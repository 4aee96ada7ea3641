// Every colour the controls and the screens draw with, each named once by
// what it colours. Several roles share a shade on purpose (a field's idle
// face is a button's face), so a role is changed here and nowhere else.
#pragma once

#include "gfx/gfxblend.h"

// Texts and the faces they stand on.
constexpr argb PALETTE_TEXT = 0xFF000000u; // on the light faces; also the caret
constexpr argb PALETTE_TEXT_DISABLED = 0xFF808080u;
constexpr argb PALETTE_TEXT_LIGHT = 0xFFFFFFFFu; // on PALETTE_DARK and on coloured faces
// Buttons at full tint (a menu button scales every channel by its tint),
// trail buttons, list rows, grid cells, portion panels.
constexpr argb PALETTE_FACE = 0xFFD4D4D4u;
constexpr argb PALETTE_FACE_SELECTED = 0xFFFFFFC0u;
// Behind the service screens and the message box; radio groups, long
// texts and the list header band show it too.
constexpr argb PALETTE_BACKDROP = 0xFFB0B0B0u;
// Tags, valve tiles, version rows, list header cells and dividers.
constexpr argb PALETTE_DARK = 0xFF606060u;
constexpr argb PALETTE_DIM = 0x80000000u; // blended over what a message box covers
// A fill or a border until it is given its colour.
constexpr argb PALETTE_DEFAULT_FILL = 0xFF000000u;

// Edit fields: the frame, then the face inside it, by state.
constexpr argb PALETTE_EDIT_FRAME_EDITING = 0xFF000000u;
constexpr argb PALETTE_EDIT_FRAME_IDLE = 0xFFB0B0B0u;
constexpr argb PALETTE_EDIT_BACK_EDITING = 0xFFFFFFFFu;
constexpr argb PALETTE_EDIT_BACK_IDLE = 0xFFD4D4D4u;
constexpr argb PALETTE_EDIT_BACK_DISABLED = 0xFF808080u;

constexpr argb PALETTE_SCROLL_TRACK = 0xFF808080u;
constexpr argb PALETTE_SCROLL_THUMB = 0xFFD4D4D4u;

// The outline of a trail button.
constexpr argb PALETTE_TRAIL_OUTLINE = 0x806A6A6Au;
constexpr argb PALETTE_TRAIL_OUTLINE_SELECTED = 0x80808060u;

// A token's two layer colours until it is given its own.
constexpr argb PALETTE_TOKEN_A = 0xFFFFFFFFu;
constexpr argb PALETTE_TOKEN_B = 0xFF808080u;

// The passcode pad: digit boxes, marks and the fill behind the keys, then
// the same after a wrong code.
constexpr argb PALETTE_PAD_BOX = 0xF85D5D5Du;
constexpr argb PALETTE_PAD_MARK = 0xFFFFFFFFu;
constexpr argb PALETTE_PAD_FILL = 0xC0848484u;
constexpr argb PALETTE_PAD_BOX_FAILED = 0xF85D2E2Eu;
constexpr argb PALETTE_PAD_MARK_FAILED = 0xFFFF7F7Fu;
constexpr argb PALETTE_PAD_FILL_FAILED = 0xC0844242u;
constexpr argb PALETTE_PAD_TITLE = 0xF8ABABABu;

constexpr argb PALETTE_FLAG_GLOW = 0xFF004000u; // around a flagged flag button
constexpr argb PALETTE_FLAG_SHADOW = 0xFF000000u;
constexpr argb PALETTE_ARROW = 0xFF000000u; // generated arrows, before a button tints them
constexpr argb PALETTE_FRAME = 0xFF000000u; // the screen frame's rounded corners
constexpr argb PALETTE_ERRCURSOR_PRESSED = 0xFFFF0000u;
constexpr argb PALETTE_ERRCURSOR_RELEASED = 0xFF00FF00u;
constexpr argb PALETTE_FRAMERATE = 0xFFFFFF00u;

// Outcomes on the service pages, as text or as a label's face.
constexpr argb PALETTE_OK = 0xFF00FF00u;
constexpr argb PALETTE_ERROR = 0xFFFF0000u;
constexpr argb PALETTE_ERROR_BACK = 0xFFFFFFFFu;    // behind a red error text
constexpr argb PALETTE_WAIT = 0xFFFFFF00u;          // a task under way, as a label's face
constexpr argb PALETTE_NOT_CONNECTED = 0xFFFF0080u; // a valve's board is missing
// Over a disabled cup size's picture.
constexpr argb PALETTE_DISABLED_CROSS = 0xFFFF0000u;
// A tag's text while its item is sold out or its sensor active (on PALETTE_ERROR_BACK).
constexpr argb PALETTE_SOLDOUT_TEXT = 0xFFC00000u;

// A valve tile's colour by what the valve pours.
constexpr argb PALETTE_VALVE_BRAND = 0xFF0000A0u;
constexpr argb PALETTE_VALVE_FLAVOR = 0xFFA000A0u;
constexpr argb PALETTE_VALVE_WATER = 0xFF00A0A0u;
constexpr argb PALETTE_VALVE_NONE = 0xFF000000u;

constexpr argb PALETTE_LINE = 0xFF000000u;        // separators and progress frames
constexpr argb PALETTE_PROGRESS = 0xFFFFFFFFu;    // a progress bar's length
constexpr argb PALETTE_BLANK = 0xFF000000u;       // the blank page
constexpr argb PALETTE_SPLASH = 0xFFE31833u;      // behind the boot splash's text
constexpr argb PALETTE_LOAD_FAILED = 0xFF9E0039u; // behind the main screen's load failure
