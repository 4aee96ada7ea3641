/*
 * Turns the raw key mask into debounced presses with three length classes and auto-repeat. Tick
 * samples the mask, moves g_keyRecord at most one state onward and tells wakeset when it has to
 * run again. GetKey, IsKeyDown and GetLastActivity work on what Tick left in the record, so no
 * press is noticed unless Tick is called regularly. The record has no lock, so these functions
 * belong on one thread.
 */
#include "linux/keystroke.h"

#include <cstdio>

#include "linux/gpio.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "runtime/thread.h"
#include "services/wakeset.h"

namespace keystroke {

keyrecord g_keyRecord = {};

namespace {

constexpr uint16_t KEYSTATE_NONE_PRINTED = 65535;

keymaskfunc s_pfnMask = GpioButtonMask;
// The state logged last, so that Tick logs a transition once and not on every call.
uint16_t s_uPrintedState = KEYSTATE_NONE_PRINTED;

// A held state and the release-debouncing state after it share one shape:
// the press may be promoted to the next class while held or debouncing.
struct heldstep {
    uint16_t uHeld;
    uint16_t uRelease;
    uint32_t uPromoteMs; // 0: no further class
    uint8_t uPromoteClass;
    uint16_t uPromoteState;
};

const heldstep HELD_STEPS[] = {
    {KEYSTATE_SHORT, KEYSTATE_SHORT_RELEASE, KEY_LONG_MS, PRESS_LONG, KEYSTATE_LONG},
    {KEYSTATE_LONG, KEYSTATE_LONG_RELEASE, KEY_VERY_LONG_MS, PRESS_VERY_LONG, KEYSTATE_VERY_LONG},
    {KEYSTATE_VERY_LONG, KEYSTATE_VERY_LONG_RELEASE, 0, PRESS_VERY_LONG, KEYSTATE_VERY_LONG},
};

// Relies on the states from KEYSTATE_SHORT on being numbered in pairs of held and release: offsets
// 0 and 1 give entry 0, 2 and 3 entry 1, 4 and 5 entry 2.
const heldstep& HeldStepOf(uint16_t uState)
{
    return HELD_STEPS[(uState - KEYSTATE_SHORT) / 2];
}

// Lowest set bit of a nonzero mask, as a key number and a bit.
void TakeLowestKey(keyrecord& rec, uint32_t uMask)
{
    uint32_t uBit = 0;
    while (!(uMask & (1u << uBit))) {
        ++uBit;
    }
    // Keys count from 1 because 0 means no key in the record. A mask of binary 0110 gives key 2
    // with key bit 2.
    rec.uCandidateKey = uBit + 1;
    rec.uKeyBit = 1u << uBit;
}

bool Promote(keyrecord& rec, const heldstep& step)
{
    // Both thresholds count from the start of the press, not from the previous promotion.
    if (step.uPromoteMs == 0 || ElapsedMs(rec.uPressStartMs) < step.uPromoteMs) {
        return false;
    }
    rec.uPressClass = step.uPromoteClass;
    rec.uState = step.uPromoteState;
    return true;
}

void KeyDown(keyrecord& rec)
{
    LogPrintF(stdout, LOG_INFO, "key down %u\n", rec.uCandidateKey);
    uint32_t uNow = NowMs();
    // The pending key is handed out once by GetKey; the current key stays set until the release is
    // debounced.
    rec.uPendingKey = rec.uCandidateKey;
    rec.uCurrentKey = rec.uCandidateKey;
    rec.uDebounceMs = uNow;
    // The repeat clock starts with the press, so a repeat can be due as soon as the press turns
    // long.
    rec.uRepeatMs = uNow;
    rec.uPressStartMs = uNow;
    rec.uPressClass = PRESS_SHORT;
    rec.uState = KEYSTATE_SHORT;
}

void KeyUp(keyrecord& rec)
{
    LogPrintF(stdout, LOG_INFO, "key up %u\n", rec.uCurrentKey);
    // Another key still held at this point gives no press until all keys have been up for the
    // debounce time.
    rec.uState = KEYSTATE_WAIT_ALL_UP;
    rec.uCurrentKey = 0;
    rec.uLastActivity = NowMs();
}

void StepHeld(keyrecord& rec, bool bDown)
{
    const heldstep& step = HeldStepOf(rec.uState);
    if (bDown) {
        Promote(rec, step);
        return;
    }
    // The key still counts as down during the release debounce; uCurrentKey is cleared only in
    // KeyUp.
    rec.uDebounceMs = NowMs();
    rec.uState = step.uRelease;
}

void StepRelease(keyrecord& rec, bool bDown)
{
    const heldstep& step = HeldStepOf(rec.uState);
    if (bDown) {
        // A contact bounce: the press goes on with its class and start time, without a second key
        // down.
        rec.uState = step.uHeld;
    } else if (ElapsedMs(rec.uDebounceMs) < KEY_DEBOUNCE_MS) {
        // A promotion leads back to a held state, so if the key stays up the next Tick starts the
        // release debounce afresh.
        Promote(rec, step);
    } else {
        KeyUp(rec);
    }
}

void StepIdle(keyrecord& rec, uint32_t uMask)
{
    switch (rec.uState) {
    case KEYSTATE_WAIT_ALL_UP:
        if (uMask == 0) {
            rec.uDebounceMs = NowMs();
            rec.uState = KEYSTATE_ALL_UP_DEBOUNCE;
        }
        break;
    case KEYSTATE_ALL_UP_DEBOUNCE:
        if (uMask != 0) {
            rec.uState = KEYSTATE_WAIT_ALL_UP;
        } else if (ElapsedMs(rec.uDebounceMs) >= KEY_DEBOUNCE_MS) {
            rec.uState = KEYSTATE_READY;
        }
        break;
    case KEYSTATE_READY:
        if (uMask != 0) {
            TakeLowestKey(rec, uMask);
            rec.uDebounceMs = NowMs();
            rec.uState = KEYSTATE_PRESS_DEBOUNCE;
        }
        break;
    case KEYSTATE_PRESS_DEBOUNCE:
        // Only the key taken at the start is watched. If it drops out early, another key that is
        // down gets its turn from the ready state.
        if (!(uMask & rec.uKeyBit)) {
            rec.uState = KEYSTATE_READY;
        } else if (ElapsedMs(rec.uDebounceMs) >= KEY_DEBOUNCE_MS) {
            KeyDown(rec);
        }
        break;
    default: break;
    }
}

// A debounce sleeps until it is over and a held key ticks at the 1 ms pace;
// waiting for all keys up or for a press needs no tick, the GPIO worker
// wakes the loop when a level changes.
void ReportDue(const keyrecord& rec)
{
    switch (rec.uState) {
    case KEYSTATE_WAIT_ALL_UP:
    case KEYSTATE_READY: break;
    case KEYSTATE_ALL_UP_DEBOUNCE:
    case KEYSTATE_PRESS_DEBOUNCE: {
        uint32_t uElapsed = ElapsedMs(rec.uDebounceMs);
        // The comparison keeps the unsigned difference from wrapping once the debounce time is
        // over.
        wakeset::DueIn(uElapsed < KEY_DEBOUNCE_MS ? KEY_DEBOUNCE_MS - uElapsed : 0);
        break;
    }
    default: wakeset::Busy(); break;
    }
}

} // namespace

void SetMaskSource(keymaskfunc pfnMask)
{
    s_pfnMask = pfnMask ? pfnMask : GpioButtonMask;
}

void Init()
{
    g_keyRecord = keyrecord();
    g_keyRecord.uLastActivity = NowMs();
    s_uPrintedState = KEYSTATE_NONE_PRINTED;
}

void Tick()
{
    keyrecord& rec = g_keyRecord;
    // Runs before the step, so a state reached in this call is logged by the next one.
    if (rec.uState != s_uPrintedState) {
        LogPrintF(stdout, LOG_INFO, "Keystroke %u=>%u\n", unsigned(s_uPrintedState), unsigned(rec.uState));
        s_uPrintedState = rec.uState;
    }
    uint32_t uMask = s_pfnMask();
    bool bDown = (uMask & rec.uKeyBit) != 0;
    switch (rec.uState) {
    case KEYSTATE_WAIT_ALL_UP:
    case KEYSTATE_ALL_UP_DEBOUNCE:
    case KEYSTATE_READY:
    case KEYSTATE_PRESS_DEBOUNCE: StepIdle(rec, uMask); break;
    case KEYSTATE_SHORT:
    case KEYSTATE_LONG:
    case KEYSTATE_VERY_LONG: StepHeld(rec, bDown); break;
    case KEYSTATE_SHORT_RELEASE:
    case KEYSTATE_LONG_RELEASE:
    case KEYSTATE_VERY_LONG_RELEASE: StepRelease(rec, bDown); break;
    default: ASSERT(0); break;
    }
    // Comes after the step, so the wake-up fits the new state.
    ReportDue(rec);
}

uint32_t GetKey()
{
    keyrecord& rec = g_keyRecord;
    // A press released before this call is still delivered, since KeyUp leaves the pending key
    // alone.
    if (rec.uPendingKey != 0) {
        uint32_t uKey = rec.uPendingKey;
        rec.uPendingKey = 0;
        return uKey;
    }
    if (rec.uCurrentKey == 0 || rec.uPressClass == PRESS_SHORT) {
        return 0;
    }
    uint32_t uInterval = rec.uPressClass == PRESS_LONG ? KEY_REPEAT_LONG_MS : KEY_REPEAT_VERY_LONG_MS;
    if (ElapsedMs(rec.uRepeatMs) < uInterval) {
        return 0;
    }
    // Restarted from now, so a late caller gets one repeat and not a backlog.
    rec.uRepeatMs = NowMs();
    return rec.uCurrentKey;
}

bool IsKeyDown(uint32_t uKey)
{
    // With no key held, asking for key 0 returns true.
    return g_keyRecord.uCurrentKey == uKey;
}

uint32_t GetLastActivity()
{
    return g_keyRecord.uCurrentKey != 0 ? NowMs() : g_keyRecord.uLastActivity;
}

void Reset()
{
    keyrecord& rec = g_keyRecord;
    rec.uCurrentKey = 0;
    rec.uPendingKey = 0;
    // A key held during the reset stays silent until it has been released and pressed again.
    rec.uState = KEYSTATE_WAIT_ALL_UP;
    rec.uLastActivity = NowMs();
}

} // namespace keystroke
