/*
 * Pins down how the control tree registers, moves and detaches controls, converts coordinates,
 * picks the target of a press, and delivers notices and ticks. The tests build small trees from
 * recording controls, trigger one operation and compare the log or the child list with the
 * expected order. Many hold a control in a unique_ptr so that it can be destroyed in mid-test, or
 * even from inside a handler, while its relatives live on. Order matters throughout: controls
 * register as they are constructed, so the sequence of declarations is part of each test.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "recctl.h"

namespace {

// As large as the test surface that the hierarchical hit test renders to.
const rect SCREEN = {0, 0, 100, 80};

gestureevent Press(float fX, float fY)
{
    // Zeroed first, so a target or flags found after the call were put there by the controls under
    // test.
    gestureevent ev = {};
    ev.uType = GESTURE_PRESS;
    ev.fX = fX;
    ev.fY = fY;
    return ev;
}

// Lists entries in registration order; GetOrdered gives the separate order list, which z values
// can rearrange.
std::vector<control*> Children(const controlstack& s)
{
    std::vector<control*> v;
    for (int32_t i = 0; i < s.GetCount(); ++i)
        v.push_back(s.GetChild(i));
    return v;
}

} // namespace

TEST(ControlTree, SubControlsOfAPlainControlRegisterInTheEnclosingStack)
{
    controlstack root(nullptr, false, SCREEN);
    std::unique_ptr<recctl> pPlain(new recctl(&root, "plain", nullptr));
    recctl sub(pPlain.get(), "sub", nullptr);
    recctl deeper(&sub, "deeper", nullptr);
    // The stack's list is flat: sub and deeper are entries of root although their parents are
    // plain controls. The parent links still show the nesting.
    EXPECT_EQ(Children(root), (std::vector<control*>{pPlain.get(), &sub, &deeper}));
    EXPECT_EQ(sub.GetParent(), pPlain.get());
    EXPECT_EQ(root.GetStack(false), &root);
    EXPECT_EQ(sub.GetStack(false), &root);
    EXPECT_EQ(sub.GetStack(true), nullptr);

    // Destroying the plain control takes its sub-controls out too.
    pPlain.reset();
    // The two remaining objects still exist but must not keep a pointer to the destroyed parent or
    // the stack.
    EXPECT_EQ(root.GetCount(), 0);
    EXPECT_EQ(sub.GetParent(), nullptr);
    EXPECT_EQ(deeper.GetParent(), nullptr);
}

TEST(ControlTree, DetachingAPlainControlDetachesItsSubControls)
{
    controlstack root(nullptr, false, SCREEN);
    recctl before(&root, "before", nullptr);
    recctl plain(&root, "plain", nullptr);
    recctl sub(&plain, "sub", nullptr);
    recctl after(&root, "after", nullptr);
    plain.SetParent(nullptr);
    // The neighbours close up in their old order. The sub-control loses its link to plain as well,
    // not just its place in the stack.
    EXPECT_EQ(Children(root), (std::vector<control*>{&before, &after}));
    EXPECT_EQ(plain.GetParent(), nullptr);
    EXPECT_EQ(sub.GetParent(), nullptr);
    // Back in: the sub-control stays detached with its parent.
    plain.SetParent(&root);
    // A control that comes back is appended, so plain now follows "after" where it once preceded
    // it.
    EXPECT_EQ(Children(root), (std::vector<control*>{&before, &after, &plain}));
}

TEST(ControlTree, EleventhChildDoublesTheCapacity)
{
    controlstack root(nullptr, false, SCREEN);
    // The first ten children fit without growing; the eleventh takes the capacity from 10 to 20.
    EXPECT_EQ(root.GetCapacity(), 10);
    std::vector<std::unique_ptr<recctl>> vCtl;
    for (int i = 0; i < 11; ++i)
        vCtl.emplace_back(new recctl(&root, "c", nullptr));
    EXPECT_EQ(root.GetCapacity(), 20);
    ASSERT_EQ(root.GetCount(), 11);
    // Growing must carry over both lists, registration and order. No z is set, so the two agree.
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(root.GetChild(i), vCtl[size_t(i)].get());
        EXPECT_EQ(root.GetOrdered(i), vCtl[size_t(i)].get());
    }
}

TEST(ControlTree, ReparentingBetweenStacksMovesTheSubtree)
{
    controlstack root(nullptr, false, SCREEN);
    controlstack left(&root, false, rect{0, 0, 50, 80});
    controlstack right(&root, false, rect{50, 0, 50, 80});
    recctl plain(&left, "plain", nullptr, rect{1, 1, 5, 5});
    recctl sub(&plain, "sub", nullptr);
    recctl stay(&left, "stay", nullptr);
    recctl other(&right, "other", nullptr);
    // Naming plain alone is enough: sub follows into the new stack and, unlike after a detach,
    // keeps plain as its parent.
    plain.SetParent(&right);
    EXPECT_EQ(Children(left), (std::vector<control*>{&stay}));
    // "other" was registered first, so the arriving subtree comes after it, parent before child.
    EXPECT_EQ(Children(right), (std::vector<control*>{&other, &plain, &sub}));
    EXPECT_EQ(plain.GetParent(), &right);
    EXPECT_EQ(sub.GetParent(), &plain);

    // Within one stack a move puts the subtree at the end of the registration order.
    recctl last(&right, "last", nullptr);
    // Setting the same parent again is not a no-op: the list goes from other, plain, sub, last to
    // other, last, plain, sub.
    plain.SetParent(&right);
    EXPECT_EQ(Children(right), (std::vector<control*>{&other, &last, &plain, &sub}));
    // The order list has to follow the same move, so it is collected and compared too.
    EXPECT_EQ(Children(right), [&] {
        std::vector<control*> v;
        for (int32_t i = 0; i < right.GetCount(); ++i)
            v.push_back(right.GetOrdered(i));
        return v;
    }());
}

TEST(ControlTree, ParentOutsideEveryStackLeavesTheControlDetached)
{
    controlstack root(nullptr, false, SCREEN);
    recctl loose(nullptr, "loose", nullptr);
    recctl ctl(&root, "ctl", nullptr);
    // The new parent belongs to no stack and cannot take the control in, yet the control still
    // leaves its old stack.
    ctl.SetParent(&loose);
    EXPECT_EQ(ctl.GetParent(), nullptr);
    EXPECT_EQ(root.GetCount(), 0);
    // A detached control given a detached parent: nothing changes.
    ctl.SetParent(&loose);
    EXPECT_EQ(ctl.GetParent(), nullptr);
    // A child of a parent without a stack is left without a parent.
    recctl child(&loose, "child", nullptr);
    EXPECT_EQ(child.GetParent(), nullptr);
}

TEST(ControlTree, DestroyedStackDetachesEntriesAndLeavesItsParent)
{
    controlstack root(nullptr, false, SCREEN);
    // Declared before a and b but destroyed ahead of them by the reset, so both must survive the
    // loss of their stack.
    std::unique_ptr<controlstack> pInner(new controlstack(&root, false, rect{10, 10, 20, 20}));
    recctl a(pInner.get(), "a", nullptr);
    recctl b(&a, "b", nullptr);
    controlset set;
    // Makes the inner stack the root of a controlset too, a second place that would keep a
    // dangling pointer.
    set.SetRoot(pInner.get());
    pInner.reset();
    EXPECT_EQ(root.GetCount(), 0);
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(b.GetParent(), nullptr);
    // The renderer no longer shows it.
    EXPECT_EQ(set.GetRoot(), nullptr);
}

TEST(ControlTree, CoordinateTransformsFollowTheParentChain)
{
    controlstack root(nullptr, false, rect{5, 7, 100, 80});
    controlstack inner(&root, false, rect{10, 20, 50, 50});
    recctl plain(&inner, "plain", nullptr, rect{3, 4, 10, 10});
    recctl sub(&plain, "sub", nullptr, rect{1, 2, 5, 5});

    // The screen position of a control's top-left corner is its local (0, 0).
    int32_t x = 0, y = 0;
    // Adds up the offsets of the control and all its ancestors, the root's own included: 19 across
    // and 33 down.
    control::LocalToScreen(&sub, &x, &y);
    EXPECT_EQ(x, 5 + 10 + 3 + 1);
    EXPECT_EQ(y, 7 + 20 + 4 + 2);
    control::ScreenToLocal(&sub, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    // A control's own rectangle converts with its parent.
    rect rScreen;
    // A rectangle is stored relative to the parent, whose origin is at 18, 31 on the screen; 1, 2
    // inside it is 19, 33. Passing sub itself would add its offset twice.
    control::LocalToScreenRect(&rScreen, sub.GetParent(), &sub.GetRect());
    EXPECT_EQ(rScreen.x, 19);
    EXPECT_EQ(rScreen.y, 33);
    EXPECT_EQ(rScreen.w, 5);
    EXPECT_EQ(rScreen.h, 5);
    rect rBack;
    control::ScreenToLocalRect(&rBack, sub.GetParent(), &rScreen);
    // The way back subtracts the same 18, 31 and leaves the size alone.
    EXPECT_EQ(rBack.x, 1);
    EXPECT_EQ(rBack.y, 2);
    EXPECT_EQ(rBack.w, 5);
}

TEST(ControlTree, GesturePointsInEachControlsOwnCoordinates)
{
    controlstack root(nullptr, false, rect{5, 7, 100, 80});
    controlstack inner(&root, false, rect{10, 20, 50, 50});
    recctl plain(&inner, "plain", nullptr, rect{3, 4, 10, 10});
    recctl sub(&plain, "sub", nullptr, rect{1, 2, 5, 5});
    const float NAN_F = std::numeric_limits<float>::quiet_NaN();
    // bHeld is the expected return value; x and y are the expected local point.
    struct pointcase {
        const control* pCtl;
        float fX, fY;
        bool bHeld;
        int32_t x, y;
    };
    // Without a control the point stays in screen coordinates. The root at 5, 7 turns 30, 40 into
    // 25, 33, and sub at 19, 33 turns it into 11, 7. Minus 0.5 becomes 0, hence -19. A NaN, or
    // 3e9, which exceeds the 32-bit range, is turned down with the outputs at 0.
    const pointcase CASES[] = {
        {nullptr, 30.0f, 40.0f, true, 30, 40},
        {&root, 30.0f, 40.0f, true, 25, 33},
        {&sub, 30.0f, 40.0f, true, 30 - 19, 40 - 33},
        // Truncated toward zero, as the stacks' hit test takes a press.
        {&sub, 19.9f, 33.9f, true, 0, 0},
        {&sub, -0.5f, 0.0f, true, -19, -33},
        {&sub, NAN_F, 40.0f, false, 0, 0},
        {&sub, 30.0f, 3e9f, false, 0, 0},
    };
    for (const pointcase& c : CASES) {
        gestureevent ev = Press(c.fX, c.fY);
        int32_t x = 0, y = 0;
        EXPECT_EQ(control::GestureToLocal(c.pCtl, &ev, &x, &y), c.bHeld) << c.fX << ", " << c.fY;
        EXPECT_EQ(x, c.x) << c.fX << ", " << c.fY;
        EXPECT_EQ(y, c.y) << c.fX << ", " << c.fY;
    }
}

// ---- hit testing ----

namespace {

struct hitcase {
    const char* szWhat;
    float fX, fY;
    bool bTopAccepts;
    bool bLowerAccepts;
    const char* szExpectLog; // names asked, in order
    const char* szTarget;    // accepting control, "" for none
};

std::string Join(const eventlog& v)
{
    std::string s;
    // Keeps the part before the colon: "top: press 25,25" and "lower: press 25,25" become "top
    // lower".
    for (const std::string& e : v)
        s += (s.empty() ? "" : " ") + e.substr(0, e.find(':'));
    return s;
}

} // namespace

TEST(HitTest, FlatStackOffersThePressTopDown)
{
    // lower covers 10 to 29 both ways; top begins at 20, so 25, 25 lies in both and 12, 12 in
    // lower alone. 19.9 counts as 19 and misses top, where rounding to 20 would hit it.
    const hitcase CASES[] = {
        {"overlap goes to the later entry", 25, 25, true, true, "top", "top"},
        {"a refusal passes it down", 25, 25, false, true, "top lower", "lower"},
        {"nobody accepts", 25, 25, false, false, "top lower", ""},
        {"only the lower entry there", 12, 12, true, true, "lower", "lower"},
        {"inside a child, outside the stack", 55, 12, true, true, "", ""},
        {"fractions truncate toward zero", 19.9f, 19.9f, true, true, "lower", "lower"},
        {"left of the stack", -0.5f, 12, true, true, "", ""},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 12, true, true, "", ""},
    };
    for (const hitcase& tc : CASES) {
        SCOPED_TRACE(tc.szWhat);
        eventlog log;
        controlstack root(nullptr, false, rect{0, 0, 50, 50});
        recctl lower(&root, "lower", &log, rect{10, 10, 20, 20});
        recctl top(&root, "top", &log, rect{20, 20, 45, 20});
        recctl wide(&root, "wide", nullptr, rect{45, 0, 20, 20}); // sticks out to the right
        // Refuses presses and has no log, so it appears neither as a target nor among the names
        // asked.
        wide.m_uAcceptPress = 0;
        top.m_uAcceptPress = tc.bTopAccepts;
        lower.m_uAcceptPress = tc.bLowerAccepts;
        gestureevent ev = Press(tc.fX, tc.fY);
        uint32_t uResult = root.HandleGesture(&ev);
        EXPECT_EQ(Join(log), tc.szExpectLog);
        std::string sTarget = ev.pTarget == &top ? "top" : ev.pTarget == &lower ? "lower" : "";
        EXPECT_EQ(sTarget, tc.szTarget);
        // The expected name is empty when nobody accepts, so the result must be non-zero exactly
        // when a target is expected.
        EXPECT_EQ(uResult != 0, *tc.szTarget != 0);
        if (uResult != 0) {
            // The flags the accepting control set must come back through the stack unchanged.
            EXPECT_EQ(ev.uFlags, uint32_t(GESTURE_WANT_TAP));
        }
    }
}

TEST(HitTest, OnlyPressesAndOnlyVisibleControls)
{
    eventlog log;
    controlstack root(nullptr, false, SCREEN);
    recctl plain(&root, "plain", &log, rect{0, 0, 40, 40});
    recctl sub(&plain, "sub", &log, rect{5, 5, 10, 10});
    // Refusing leaves sub as the one possible target at 8, 8, which lies inside both controls.
    plain.m_uAcceptPress = 0;
    // The sub-control is visible, its plain parent is not: skipped.
    plain.SetVisible(false);
    gestureevent ev = Press(8, 8);
    EXPECT_EQ(root.HandleGesture(&ev), 0u);
    // An empty log shows that the hidden parent was not asked either.
    EXPECT_TRUE(log.empty());
    plain.SetVisible(true);
    ev = Press(8, 8);
    EXPECT_EQ(root.HandleGesture(&ev), 1u);
    EXPECT_EQ(ev.pTarget, &sub);
    // Later events are not hit-tested.
    ev.uType = GESTURE_MOVE;
    log.clear();
    // The event still carries its target from the press, but the stack neither forwards the move
    // to it nor accepts it.
    EXPECT_EQ(root.HandleGesture(&ev), 0u);
    EXPECT_TRUE(log.empty());
    // A hidden stack refuses presses.
    root.SetVisible(false);
    ev = Press(8, 8);
    EXPECT_EQ(root.HandleGesture(&ev), 0u);
}

TEST(HitTest, NestedStacksLeaveTheDeepestTargetAndItsWords)
{
    eventlog log;
    controlstack root(nullptr, false, SCREEN);
    controlstack inner(&root, false, rect{20, 20, 40, 40});
    struct grabber : recctl {
        using recctl::recctl;
        uint32_t HandleGesture(gestureevent* pEvent) override
        {
            // The base call logs the press and sets GESTURE_WANT_TAP, which is replaced below.
            // Finding the hold flag afterwards shows that no stack on the way wrote over it.
            recctl::HandleGesture(pEvent);
            pEvent->auHandler[0] = 0x1234;
            pEvent->uFlags = GESTURE_WANT_HOLD;
            return 1;
        }
    } deep(&inner, "deep", &log, rect{5, 5, 10, 10});
    // deep begins at 20 + 5 = 25 both ways, so the point is 2, 3 inside it.
    gestureevent ev = Press(27, 28);
    EXPECT_EQ(root.HandleGesture(&ev), 1u);
    // The target is the innermost control, not the inner stack that passed the press on.
    EXPECT_EQ(ev.pTarget, &deep);
    EXPECT_EQ(ev.auHandler[0], 0x1234u);
    EXPECT_EQ(ev.uFlags, uint32_t(GESTURE_WANT_HOLD));
}

TEST(HitTest, HierarchicalStackPutsSubControlsAboveTheirParent)
{
    eventlog log;
    controlstack root(nullptr, true, SCREEN);
    recctl parent(&root, "parent", &log, rect{0, 0, 50, 50});
    recctl sub(&parent, "sub", &log, rect{10, 10, 10, 10});
    recctl sibling(&root, "sibling", &log, rect{5, 5, 30, 30});
    // The sub-control has the lowest z of all, yet lies above its parent;
    // the sibling with the higher z lies above the parent's whole family.
    sub.SetZ(-100);
    sibling.SetZ(5);
    controlset set;
    testsurface surf(100, 80);
    set.SetRoot(&root);
    // The z values take effect in hit testing through this sort, so a render has to come before
    // the press.
    set.Render(&surf.DC(), nullptr); // sorts the order list
    // All three controls contain 12, 12. With the sibling refusing, the log shows who is asked
    // next: sub accepts, so parent is not reached.
    sibling.m_uAcceptPress = 0;
    gestureevent ev = Press(12, 12);
    EXPECT_EQ(root.HandleGesture(&ev), 1u);
    EXPECT_EQ(Join(log), "sibling sub");
    EXPECT_EQ(ev.pTarget, &sub);
}

// ---- notices ----

TEST(Broadcast, BubblesToTheFirstAncestorThatHandlesIt)
{
    eventlog log;
    recstack page(nullptr, "page", &log, false, SCREEN);
    recstack panel(&page, "panel", &log, false, SCREEN);
    recctl group(&panel, "group", &log);
    recctl button(&group, "button", &log);
    // A non-zero answer ends the bubbling and becomes the result, so page, further up, gets no
    // line.
    panel.m_uMessageResult = 7;
    EXPECT_EQ(control::Broadcast(&button, BCAST_BUBBLE, &button, CTLN_CLICK, 3, 0), 7u);
    EXPECT_EQ(log, (eventlog{NoticeLine("button", CTLN_CLICK), NoticeLine("group", CTLN_CLICK),
                             NoticeLine("panel", CTLN_CLICK)}));
    log.clear();
    panel.m_uMessageResult = 0;
    // With zero from everyone the notice climbs to the top and the result is 0.
    EXPECT_EQ(control::Broadcast(&button, BCAST_BUBBLE, &button, CTLN_CLICK, 3, 0), 0u);
    EXPECT_EQ(log.back(), NoticeLine("page", CTLN_CLICK));
    log.clear();
    // Addressed to the button alone: a zero answer does not send this kind on to the parent.
    EXPECT_EQ(control::Broadcast(&button, BCAST_TARGET, nullptr, CTLN_LANGUAGE, 0, 0), 0u);
    EXPECT_EQ(log, (eventlog{NoticeLine("button", CTLN_LANGUAGE)}));
}

TEST(Broadcast, SubtreeWalksNestedStacksDepthFirst)
{
    eventlog log;
    recstack page(nullptr, "page", &log, false, SCREEN);
    recctl a(&page, "a", &log);
    recstack inner(&page, "inner", &log, true, SCREEN);
    recctl b(&inner, "b", &log);
    recctl c(&b, "c", &log);
    recctl d(&page, "d", &log);
    control::Broadcast(&page, BCAST_SUBTREE, nullptr, CTLN_IMAGES_RELOADED, 1, 0);
    eventlog want;
    // Each stack comes before its entries, and a nested stack is finished before its next sibling:
    // c, registered in inner as a child of b, precedes d.
    for (const char* szName : {"page", "a", "inner", "b", "c", "d"})
        want.push_back(NoticeLine(szName, CTLN_IMAGES_RELOADED));
    EXPECT_EQ(log, want);
}

// Handlers that tear controls down while the notice is on its way.
TEST(Broadcast, HandlersThatRemoveControlsDoNotDisturbDelivery)
{
    // szLog lists the controls that still get the notice. The handler runs after b has logged, so
    // b appears even when it destroys itself; a has had its turn by then. Destroying c, or
    // detaching it by destroying inner, removes its line, while d in the outer stack must still be
    // reached.
    struct teardowncase {
        const char* szWhat;
        int iVictim; // which control the handler of "b" destroys
        const char* szLog;
    };
    // 0 the handler's own control, 1 the next sibling, 2 the first sibling, 3 the walked stack
    const teardowncase CASES[] = {
        {"itself", 0, "page inner a b c d"},
        {"a later sibling", 1, "page inner a b d"},
        {"an earlier sibling", 2, "page inner a b c d"},
        {"the stack being walked", 3, "page inner a b d"},
    };
    for (const teardowncase& tc : CASES) {
        SCOPED_TRACE(tc.szWhat);
        eventlog log;
        recstack page(nullptr, "page", &log, false, SCREEN);
        std::unique_ptr<recstack> pInner(new recstack(&page, "inner", &log, false, SCREEN));
        std::unique_ptr<recctl> pA(new recctl(pInner.get(), "a", &log));
        std::unique_ptr<recctl> pB(new recctl(pInner.get(), "b", &log));
        std::unique_ptr<recctl> pC(new recctl(pInner.get(), "c", &log));
        recctl d(&page, "d", &log);
        // Captures the owning pointers by reference, so the handler can reset any of them, its own
        // control's included.
        pB->m_fnOnMessage = [&] {
            switch (tc.iVictim) {
            case 0: pB.reset(); break;
            case 1: pC.reset(); break;
            case 2: pA.reset(); break;
            default: pInner.reset(); break;
            }
        };
        control::Broadcast(&page, BCAST_SUBTREE, nullptr, CTLN_LANGUAGE, 0, 0);
        EXPECT_EQ(Join(log), tc.szLog);
    }
}

TEST(Broadcast, BubblingStopsWhenTheHandlerDestroysTheNextControl)
{
    eventlog log;
    recstack page(nullptr, "page", &log, false, SCREEN);
    std::unique_ptr<recstack> pDialog(new recstack(&page, "dialog", &log, false, SCREEN));
    // Owned apart from the dialog, so the button outlives it and can be looked at after the
    // broadcast.
    std::unique_ptr<recctl> pButton(new recctl(pDialog.get(), "button", &log));
    // The button's click closes the dialog it sits in.
    pButton->m_fnOnMessage = [&] { pDialog.reset(); };
    EXPECT_EQ(control::Broadcast(pButton.get(), BCAST_BUBBLE, pButton.get(), CTLN_CLICK, 1, 0), 0u);
    // The click does not go on to page, although page still exists: the button lost its parent,
    // and with it the way up.
    EXPECT_EQ(Join(log), "button");
    EXPECT_EQ(pButton->GetParent(), nullptr);
}

TEST(ControlTree, TickReachesEveryEntryInRegistrationOrder)
{
    eventlog log;
    recstack root(nullptr, "root", &log, false, SCREEN);
    recctl a(&root, "a", &log);
    recstack inner(&root, "inner", &log, false, SCREEN);
    recctl b(&inner, "b", &log);
    std::unique_ptr<recctl> pC;
    // A tick handler may drop a later entry.
    struct dropper : recctl {
        // Takes the address of the pointer because the victim does not exist yet; it is created
        // after the dropper so that it registers behind it.
        dropper(control* pParent, eventlog* pLog, std::unique_ptr<recctl>* ppVictim)
            : recctl(pParent, "dropper", pLog), m_ppVictim(ppVictim)
        {}
        // Does not call the base, so the dropper leaves no line of its own.
        void Tick() override { m_ppVictim->reset(); }
        std::unique_ptr<recctl>* m_ppVictim;
    } drop(&root, &log, &pC);
    pC.reset(new recctl(&root, "c", &log));
    for (recctl* p : {&a, &b, pC.get()})
        p->m_bLogTicks = true;
    root.m_bLogTicks = inner.m_bLogTicks = true;
    root.Tick();
    // c logs ticks too, but it is destroyed before its turn and must not appear.
    EXPECT_EQ(Join(log), "root a inner b");
    // a, inner and the dropper remain; b counts as an entry of inner.
    EXPECT_EQ(root.GetCount(), 3);
}
