// The six hardware keys as clean key events: presses and releases are
// debounced, one key is reported at a time, a held key is classed short,
// long or very long and repeats. The last key activity feeds the page
// manager's idle time. Main thread only; the mask comes from the GPIO
// worker's level word.
#pragma once

#include <cstdint>

namespace keystroke {

// States of the key machine.
enum keystate : uint16_t {
    KEYSTATE_WAIT_ALL_UP = 0,
    KEYSTATE_ALL_UP_DEBOUNCE = 1,
    KEYSTATE_READY = 2,
    KEYSTATE_PRESS_DEBOUNCE = 3,
    KEYSTATE_SHORT = 4,
    KEYSTATE_SHORT_RELEASE = 5,
    KEYSTATE_LONG = 6,
    KEYSTATE_LONG_RELEASE = 7,
    KEYSTATE_VERY_LONG = 8,
    KEYSTATE_VERY_LONG_RELEASE = 9,
    KEYSTATE_COUNT = 10
};

enum pressclass : uint8_t { PRESS_SHORT = 0, PRESS_LONG = 1, PRESS_VERY_LONG = 2 };

constexpr uint32_t KEY_DEBOUNCE_MS = 25;
constexpr uint32_t KEY_LONG_MS = 500;
constexpr uint32_t KEY_VERY_LONG_MS = 5000;
constexpr uint32_t KEY_REPEAT_LONG_MS = 250;
constexpr uint32_t KEY_REPEAT_VERY_LONG_MS = 100;

// The module's one state record.
struct keyrecord {
    uint32_t uCurrentKey;   // key that is down, 0 when none
    uint32_t uCandidateKey; // key being debounced
    uint32_t uPendingKey;   // reported once by GetKey, 0 when none
    uint16_t uState;        // keystate
    uint8_t uPressClass;    // pressclass
    uint32_t uLastActivity; // last release, Init or Reset
    uint32_t uDebounceMs;   // start of the present debounce period
    uint32_t uKeyBit;       // the candidate's bit in the key mask
    uint32_t uRepeatMs;     // key-down report or last repeat
    uint32_t uPressStartMs; // press accepted
};
// Read by tests and diagnostics; only this module writes it.
extern keyrecord g_keyRecord;

// Where the key mask comes from (bit k set while key k + 1 is down):
// GpioButtonMask unless a test hands in its own; null restores it.
typedef uint32_t (*keymaskfunc)();
void SetMaskSource(keymaskfunc pfnMask);

// Clears the record; last activity := now.
void Init();
// One step of the key machine; every main-loop pass.
void Tick();
// The pending report once, then repeats of the held key while its class
// allows (long every 250 ms, very long every 100 ms); 0 when nothing is due.
uint32_t GetKey();
bool IsKeyDown(uint32_t uKey);
// Now while a key is down, else the last activity.
uint32_t GetLastActivity();
// Forgets the key that is down (it is ignored until all keys are up) and
// any pending report; last activity := now.
void Reset();

} // namespace keystroke
