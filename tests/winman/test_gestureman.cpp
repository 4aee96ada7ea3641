/*
 * Feeds scripted finger samples to the gesture manager under a fake clock and checks which events
 * the controls receive. Each sample advances the clock, sets the touch source and polls once;
 * events then pass through a callback into the controlset and end in a control, which logs them.
 * What the control answers to a press decides whether the gesture can become a tap or a hold.
 * Further tests cover the data carried between events, a target destroyed in mid-gesture and the
 * plain question whether a finger is down.
 */
#include <gtest/gtest.h>

#include <memory>

#include "fakeclock.h"
#include "linux/linuxtouch.h"
#include "recctl.h"
#include "winman/refresh.h"

namespace {

// A touch source that reports what the script last set.
class scriptedtouch : public gesttouchsrc
{
public:
    bool GetState(int32_t& iX, int32_t& iY) override
    {
        // With the finger up the coordinates are left untouched, so the positions in UP samples
        // have no effect.
        if (m_bDown) {
            iX = m_iX;
            iY = m_iY;
        }
        return m_bDown;
    }
    bool IsOpen() override { return m_bOpen; }

    bool m_bOpen = true;
    bool m_bDown = false;
    int32_t m_iX = 0;
    int32_t m_iY = 0;
};

enum fingerstate { UP, DOWN, CLOSED };

// The time is relative to the sample before it and passes before the poll, so a state is seen at
// the end of its interval.
struct sample {
    uint32_t uAdvanceMs;
    fingerstate eFinger;
    int32_t iX, iY;
};

// The context must be the controlset given to the manager's constructor; the cast cannot check
// this. The result goes back unchanged, since it tells the manager whether the event was accepted.
uint32_t DeliverToSet(void* pContext, gestureevent* pEvent)
{
    return refresh::DeliverGesture(static_cast<controlset*>(pContext), pEvent);
}

// Drops everything up to the first colon and space of each entry, so the expected texts need not
// name the control.
std::string Joined(const eventlog& log)
{
    std::string s;
    for (const std::string& e : log)
        s += (s.empty() ? "" : "; ") + e.substr(e.find(": ") + 2);
    return s;
}

// A 100 x 100 button in a 200 x 200 root.
struct gesturescene {
    explicit gesturescene(uint32_t uStartMs)
        : clock(uStartMs), root(nullptr, false, rect{0, 0, 200, 200}),
          pButton(new recctl(&root, "btn", &log, rect{0, 0, 100, 100})), man(&touch, DeliverToSet, &set)
    {
        set.SetRoot(&root);
    }
    void Play(const std::vector<sample>& vSamples)
    {
        // Time and gesture state carry over from one call to the next, so a test can stop in
        // mid-gesture, look around and go on.
        for (const sample& s : vSamples) {
            clock.Advance(s.uAdvanceMs);
            touch.m_bOpen = s.eFinger != CLOSED;
            touch.m_bDown = s.eFinger == DOWN;
            touch.m_iX = s.iX;
            touch.m_iY = s.iY;
            man.Poll();
        }
    }

    // The order of these members matters: the button needs the root and the log, and the manager
    // needs the touch source and the set. Destruction runs backwards, so the manager goes before
    // anything it points to.
    fakeclock clock;
    eventlog log;
    controlstack root;
    std::unique_ptr<recctl> pButton;
    controlset set;
    scriptedtouch touch;
    gesturemanreal man;
};

} // namespace

TEST(Gestures, ScriptedTouchesGiveTheExpectedEvents)
{
    constexpr uint32_t TAP = GESTURE_WANT_TAP;
    constexpr uint32_t HOLD = GESTURE_WANT_HOLD;
    struct gesturecase {
        const char* szWhat;
        uint32_t uFlags;
        // What the button answers to each kind of event; 0 refuses it. A refused move ends the
        // gesture without a word, while a refused hold or drag is still followed by a release.
        uint32_t uAcceptMove, uAcceptHold, uAcceptDrag;
        // The wrap case starts 64 ms before the 32-bit clock overflows. The press comes 54 ms
        // before the wrap and the move 46 ms after it, which must still count as 100 ms: 4 pixels
        // give 40 per second.
        uint32_t uStartMs;
        // A press counts only after the finger was seen up with the source open. That is why
        // scripts begin with UP, and why a finger already down at creation, or one that slides
        // onto the button from outside, gives no events until it is lifted.
        std::vector<sample> vSamples;
        const char* szEvents;
    };
    // Tap and hold report the place of the press, not the latest one. A release carries the
    // velocity in pixels per second: 2 pixels in 50 ms give 40. The first move counts in full,
    // later ones by a quarter: 1000 followed by 0 leaves 750, and 0 followed by 1000 gives 250. A
    // tap may last exactly 200 ms, but 201 ms or 21 pixels rule it out.
    const gesturecase CASES[] = {
        {"tap",
         TAP,
         1,
         1,
         1,
         1000,
         {{0, UP, 0, 0}, {10, DOWN, 10, 10}, {50, DOWN, 12, 11}, {50, UP, 0, 0}},
         "press 10,10; move 12,11; tap 10,10; release 40,20"},
        {"tap lifted after exactly 200 ms",
         TAP,
         1,
         1,
         1,
         1000,
         {{0, UP, 0, 0}, {10, DOWN, 10, 10}, {200, DOWN, 10, 10}, {10, UP, 0, 0}},
         "press 10,10; move 10,10; tap 10,10; release 0,0"},
        {"tap held too long",
         TAP,
         1,
         1,
         1,
         1000,
         {{0, UP, 0, 0}, {10, DOWN, 10, 10}, {201, DOWN, 10, 10}, {10, DOWN, 10, 10}, {10, UP, 0, 0}},
         "press 10,10; move 10,10"},
        {"tap moved 21 pixels",
         TAP,
         1,
         1,
         1,
         1000,
         {{0, UP, 0, 0}, {10, DOWN, 10, 10}, {10, DOWN, 10, 31}, {10, UP, 0, 0}},
         "press 10,10; move 10,31"},
        {"tap or hold, held",
         TAP | HOLD,
         1,
         1,
         1,
         1000,
         {{0, UP, 0, 0},
          {10, DOWN, 10, 10},
          {100, DOWN, 10, 10},
          {150, DOWN, 10, 10},
          {10, DOWN, 20, 10},
          {10, UP, 0, 0}},
         "press 10,10; move 10,10; move 10,10; hold 10,10; drag 20,10; release 250,0"},
        {"drag with velocity",
         HOLD,
         1,
         1,
         1,
         1000,
         {{0, UP, 0, 0}, {10, DOWN, 10, 10}, {10, DOWN, 20, 10}, {10, DOWN, 20, 10}, {10, UP, 0, 0}},
         "press 10,10; move 20,10; hold 10,10; drag 20,10; release 750,0"},
        {"hold only, lifted before the next poll",
         HOLD,
         1,
         1,
         1,
         1000,
         {{0, UP, 0, 0}, {10, DOWN, 10, 10}, {10, UP, 0, 0}},
         "press 10,10"},
        {"refused move",
         TAP,
         0,
         1,
         1,
         1000,
         {{0, UP, 0, 0},
          {10, DOWN, 10, 10},
          {10, DOWN, 11, 10},
          {10, DOWN, 12, 10},
          {10, UP, 0, 0},
          {10, DOWN, 30, 30}},
         "press 10,10; move 11,10; press 30,30"},
        {"refused hold",
         HOLD,
         1,
         0,
         1,
         1000,
         {{0, UP, 0, 0}, {10, DOWN, 10, 10}, {10, DOWN, 12, 10}, {10, DOWN, 12, 10}, {10, UP, 0, 0}},
         "press 10,10; move 12,10; hold 10,10; release 200,0"},
        {"refused drag",
         HOLD,
         1,
         1,
         0,
         1000,
         {{0, UP, 0, 0}, {10, DOWN, 10, 10}, {10, DOWN, 10, 10}, {10, DOWN, 10, 10}, {10, DOWN, 10, 10}},
         "press 10,10; move 10,10; hold 10,10; drag 10,10; release 0,0"},
        {"press accepted without flags",
         0,
         1,
         1,
         1,
         1000,
         {{0, UP, 0, 0}, {10, DOWN, 10, 10}, {10, DOWN, 10, 10}, {10, UP, 0, 0}},
         "press 10,10"},
        {"finger down at creation",
         TAP,
         1,
         1,
         1,
         1000,
         {{0, DOWN, 10, 10}, {10, DOWN, 11, 11}, {10, UP, 0, 0}, {10, DOWN, 40, 40}},
         "press 40,40"},
        {"press outside every control",
         TAP,
         1,
         1,
         1,
         1000,
         {{0, UP, 0, 0}, {10, DOWN, 150, 150}, {10, DOWN, 10, 10}, {10, UP, 0, 0}, {10, DOWN, 10, 10}},
         "press 10,10"},
        {"source closed until it opens",
         TAP,
         1,
         1,
         1,
         1000,
         {{0, CLOSED, 0, 0}, {10, CLOSED, 0, 0}, {10, UP, 0, 0}, {10, DOWN, 10, 10}},
         "press 10,10"},
        {"clock wrap",
         TAP,
         1,
         1,
         1,
         0xFFFFFFC0u,
         {{0, UP, 0, 0}, {10, DOWN, 10, 10}, {100, DOWN, 14, 10}, {50, UP, 0, 0}},
         "press 10,10; move 14,10; tap 10,10; release 40,0"},
    };
    for (const gesturecase& tc : CASES) {
        SCOPED_TRACE(tc.szWhat);
        gesturescene sc(tc.uStartMs);
        sc.pButton->m_uPressFlags = tc.uFlags;
        sc.pButton->m_uAcceptMove = tc.uAcceptMove;
        sc.pButton->m_uAcceptHold = tc.uAcceptHold;
        sc.pButton->m_uAcceptDrag = tc.uAcceptDrag;
        sc.Play(tc.vSamples);
        EXPECT_EQ(Joined(sc.log), tc.szEvents);
    }
}

TEST(Gestures, LaterEventsCarryTheWordsOfThePressAndTapCarriesOnlyItsBit)
{
    struct keeper : recctl {
        using recctl::recctl;
        uint32_t HandleGesture(gestureevent* pEvent) override
        {
            // The handler words and flags are written into the event itself, which is how a
            // control passes them back to the manager. The press is not recorded, so the list
            // starts with the first later event.
            if (pEvent->uType == GESTURE_PRESS) {
                pEvent->auHandler[0] = 7;
                pEvent->auHandler[1] = 9;
                pEvent->uFlags = GESTURE_WANT_TAP | GESTURE_WANT_HOLD;
            } else {
                // Stores a copy, so the checks see each event as it was at the time of the call.
                vEvents.push_back(*pEvent);
            }
            return 1;
        }
        std::vector<gestureevent> vEvents;
    };
    gesturescene sc(1000);
    // The button covers the same corner, so it is removed to leave the new control as the only one
    // that can take the press.
    sc.pButton.reset();
    keeper k(&sc.root, "k", nullptr, rect{0, 0, 50, 50});
    sc.Play({{0, UP, 0, 0}, {10, DOWN, 5, 5}, {10, DOWN, 6, 6}, {10, UP, 0, 0}});
    // The count must be asserted first, since the checks below index into the list.
    ASSERT_EQ(k.vEvents.size(), 3u); // move, tap, release
    for (const gestureevent& ev : k.vEvents) {
        EXPECT_EQ(ev.pTarget, &k);
        EXPECT_EQ(ev.auHandler[0], 7u);
        EXPECT_EQ(ev.auHandler[1], 9u);
    }
    EXPECT_EQ(k.vEvents[1].uType, uint32_t(GESTURE_TAP));
    // The press asked for both tap and hold, but the tap event names only the gesture that
    // happened.
    EXPECT_EQ(k.vEvents[1].uFlags, uint32_t(GESTURE_WANT_TAP));
}

// A page torn down mid-touch: its controls are never called again.
TEST(Gestures, DestroyedTargetIsNeverCalledAgain)
{
    gesturescene sc(1000);
    sc.pButton->m_uPressFlags = GESTURE_WANT_TAP | GESTURE_WANT_HOLD;
    sc.Play({{0, UP, 0, 0}, {10, DOWN, 10, 10}});
    ASSERT_EQ(sc.man.GetEvent().pTarget, sc.pButton.get());
    sc.pButton.reset();
    // The target is cleared by the destruction itself, before the next poll, so there is no moment
    // at which the manager holds a dangling pointer.
    EXPECT_EQ(sc.man.GetEvent().pTarget, nullptr);
    // A move, a wait long enough for a hold and a lift: each would have reached the living button,
    // and none may add to the log.
    sc.Play({{10, DOWN, 12, 12}, {300, DOWN, 12, 12}, {10, UP, 0, 0}});
    EXPECT_EQ(Joined(sc.log), "press 10,10");
    EXPECT_EQ(sc.man.GetState(), uint32_t(gesturemanreal::STATE_IDLE));
    // A new button gets the next gesture.
    recctl again(&sc.root, "again", &sc.log, rect{0, 0, 100, 100});
    // The lift above let the manager go idle, so a new press is taken at once. The log was not
    // cleared and still begins with the first press.
    sc.Play({{10, DOWN, 20, 20}});
    EXPECT_EQ(Joined(sc.log), "press 10,10; press 20,20");
}

// Whether a finger is down, taken by a control or not.
TEST(Gestures, TouchingWhileTheFingerIsDown)
{
    struct touchcase {
        const char* szWhat;
        uint32_t uPressFlags;
        // The button ends at 100, so x = 150 misses it and no control sees the press.
        int32_t x;
    };
    const touchcase CASES[] = {
        {"on a button that wants a tap", GESTURE_WANT_TAP, 10},
        {"on a button that wants a hold", GESTURE_WANT_HOLD, 10},
        {"where nothing takes the press", 0, 150},
    };
    for (const touchcase& c : CASES) {
        SCOPED_TRACE(c.szWhat);
        gesturescene sc(1000);
        sc.pButton->m_uPressFlags = c.uPressFlags;
        sc.Play({{0, UP, 0, 0}});
        EXPECT_FALSE(sc.man.IsTouching());
        // Five polls 200 ms apart keep the finger down well past the tap limit, so the answer must
        // not depend on whether a gesture is still running.
        for (uint32_t u = 0; u < 5; ++u) {
            sc.Play({{200, DOWN, c.x, 10}});
            EXPECT_TRUE(sc.man.IsTouching()) << u;
        }
        sc.Play({{10, UP, 0, 0}});
        EXPECT_FALSE(sc.man.IsTouching());
    }
    gesturescene sc(1000);
    // A closed source counts as no finger, even before it has ever been open.
    sc.Play({{0, CLOSED, 0, 0}});
    EXPECT_FALSE(sc.man.IsTouching());
}
