/*
 * Exercises the screen manager, which docks panels and keypads along the four sides of a screen
 * and keeps the rectangle left over for work. A change leads to a layout that measures panels
 * where needed, places them, and calls the notify callback if the work rectangle changed. Keypads
 * join in only while a key request, often made by the active edit, selects them. Fake panels,
 * keypads and edits count calls, write to a shared log and can call back into the manager, which
 * is how order, caching and nested calls are checked. The later tests cover extra keys, undocking,
 * destruction and subclass hooks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmnctl/direction.h"
#include "cmnctl/genimage.h"
#include "cmnctl/screenman.h"
#include "testutil.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

// One log is shared by several objects, so a single comparison checks the order of events between
// them.
typedef std::vector<std::string> eventlog;

// The line a logging edit or callback writes for a notice.
std::string Seen(const std::string& sWho, uint32_t uCode)
{
    // For example, Seen("A", 5) gives "A 5".
    return sWho + " " + std::to_string(uCode);
}

screenstyle SmallStyle()
{
    // A copy of the application's style with a screen of 200 by 100, which keeps the expected
    // strips easy to work out. The other fields keep the application's values.
    screenstyle style = g_AppScreenStyle;
    style.iScreenWidth = 200;
    style.iScreenHeight = 100;
    return style;
}

// A panel of fixed thickness that records how it was measured. The two callbacks let a test act
// from inside a running layout.
class fakepanel : public panel
{
public:
    fakepanel(const char* szName, int32_t iThickness, eventlog* pLog = nullptr)
        : panel(0), m_sName(szName), m_iThickness(iThickness), m_pLog(pLog)
    {}
    int32_t Measure(uint32_t uSide, int32_t iLength, bool bProbe) override
    {
        // Recorded before the callback runs, so a callback can tell from m_iMeasures which
        // measurement it is in.
        ++m_iMeasures;
        m_iLastLength = iLength;
        m_bLastProbe = bProbe;
        // Raised for as long as the callback runs. A layout started from inside it would measure
        // this panel at depth 2, so a maximum of 1 proves that layouts do not nest.
        ++m_iDepth;
        m_iMaxDepth = std::max(m_iMaxDepth, m_iDepth);
        if (m_fnInMeasure)
            m_fnInMeasure();
        --m_iDepth;
        (void)uSide;
        return m_iThickness;
    }
    void SetRect(const rect& r) override
    {
        // The base class goes first, so the callback finds the panel already placed.
        panel::SetRect(r);
        if (m_fnInSetRect)
            m_fnInSetRect();
    }
    void OnScreenManChanged(screenman* pOld, screenman* pNew) override
    {
        // A direct change between two managers would add " moved". The tests that dock a panel
        // again expect an undocking and a docking instead.
        if (m_pLog != nullptr)
            m_pLog->push_back(m_sName + (pNew != nullptr ? " docked" : " undocked") +
                              (pOld != nullptr && pNew != nullptr ? " moved" : ""));
    }

    std::string m_sName;
    int32_t m_iThickness;
    eventlog* m_pLog;
    int m_iMeasures = 0;
    // No real length is -1, so this value means the panel was not measured yet.
    int32_t m_iLastLength = -1;
    bool m_bLastProbe = false;
    int m_iDepth = 0;
    int m_iMaxDepth = 0;
    std::function<void()> m_fnInMeasure;
    std::function<void()> m_fnInSetRect;
};

// Keeps measuring, key updates and edit changes in separate counters, because the manager may
// refresh a keypad's keys without measuring it again.
class fakekeypad : public keypad
{
public:
    fakekeypad(const char* szName, keymode uSupported, uint32_t uMaxExtra, int32_t iThickness)
        : keypad(0, uSupported, uMaxExtra), m_sName(szName), m_iThickness(iThickness)
    {}
    int32_t MeasureKeys(uint32_t, int32_t iLength, bool bProbe, keymode uMode, uint32_t uExtraCnt) override
    {
        ++m_iMeasures;
        m_iLastLength = iLength;
        m_bLastProbe = bProbe;
        m_uLastMode = uMode;
        m_uLastExtra = uExtraCnt;
        return m_iThickness;
    }
    void UpdateKeys() override { ++m_iUpdates; }
    void OnActiveEditChanged() override { ++m_iEditChanges; }

    std::string m_sName;
    int32_t m_iThickness;
    int m_iMeasures = 0;
    int32_t m_iLastLength = -1;
    bool m_bLastProbe = false;
    keymode m_uLastMode = 0;
    uint32_t m_uLastExtra = 0;
    int m_iUpdates = 0;
    int m_iEditChanges = 0;
};

// The callback is a plain function, so its counter travels through the context pointer.
struct notifycounter {
    int iCalls = 0;
    uint32_t uLastCode = 0;
    static void Notify(void* pContext, uint32_t uCode, uint32_t, uint32_t)
    {
        notifycounter* p = static_cast<notifycounter*>(pContext);
        ++p->iCalls;
        p->uLastCode = uCode;
    }
};

// An edit that logs its activation notices into a shared log.
class fakeedit : public noticectl
{
public:
    fakeedit(control* pParent, const char* szName, eventlog* pLog) : noticectl(pParent), m_sName(szName)
    {
        // The notice is logged before the callback runs. If the callback activates another edit,
        // that edit's lines then come after this one, in the order the notices were sent.
        m_book.fnOnNotice = [this, pLog](const noticerec& n) {
            pLog->push_back(Seen(m_sName, n.uCode));
            if (n.uCode == CTLN_EDIT_INACTIVE && m_fnOnInactive)
                m_fnOnInactive();
            if (n.uCode == CTLN_EDIT_ACTIVE && m_fnOnActive)
                m_fnOnActive();
        };
    }
    std::string m_sName;
    std::function<void()> m_fnOnInactive;
    std::function<void()> m_fnOnActive;
};

} // namespace

TEST(ScreenMan, AScreenWithoutPanelsWorksOnTheWholeScreen)
{
    screenstyle style = SmallStyle();
    screenman man(style, DIR_SERVICE);
    notifycounter notes;
    man.SetNotify(notifycounter::Notify, &notes);
    man.RequestRelayout();
    EXPECT_EQ((rect{0, 0, 200, 100}), man.GetScreenRect());
    EXPECT_EQ(man.GetScreenRect(), man.GetWorkRect());
    // The work rectangle was the whole screen from the start, so a layout that leaves it so calls
    // nobody.
    EXPECT_EQ(0, notes.iCalls);
    EXPECT_EQ((rect{0, 0, 200, 100}), man.GetPanelStack().GetRect());
    // The style is the manager's own copy.
    EXPECT_NE(&style, &man.GetStyle());
    EXPECT_EQ(50, man.GetStyle().iCellWidth);
}

// Two things are checked: which pair of sides takes its strips first and so gets the full length,
// and that on one side the lower order number lies nearer the screen's edge.
TEST(ScreenMan, PanelsLieSideBySideInSideAndOrderSequence)
{
    struct layoutcase {
        uint32_t uDirection;
        bool bSideOrder;
        rect arPanels[5]; // top, bottom 0, bottom 1, left, right (in the direction's frame)
        int32_t aiLengths[5];
        rect rWork;
    };
    // First row: left and right take the full height of 100 and leave 200 - 30 - 40 = 130 for top
    // and bottom. Bottom 0 covers y 80 to 100, bottom 1 the 5 above it, and the work rectangle is
    // 100 - 10 - 25 = 65 high. With the flag, top and bottom get 200 and the sides only 65.
    const layoutcase CASES[] = {
        // Direction 0: left and right first, then top and bottom along the rest.
        {0,
         false,
         {{30, 0, 130, 10}, {30, 80, 130, 20}, {30, 75, 130, 5}, {0, 0, 30, 100}, {160, 0, 40, 100}},
         {130, 130, 130, 100, 100},
         {30, 10, 130, 65}},
        // Direction 0 with the flag: top and bottom first.
        {0,
         true,
         {{0, 0, 200, 10}, {0, 80, 200, 20}, {0, 75, 200, 5}, {0, 10, 30, 65}, {160, 10, 40, 65}},
         {200, 200, 200, 65, 65},
         {30, 10, 130, 65}},
        // Direction 5: side 0 is the right edge, 1 the left, 2 the top, 3 the bottom; 0 and 1 first.
        {DIR_SERVICE,
         false,
         {{190, 0, 10, 100}, {0, 0, 20, 100}, {20, 0, 5, 100}, {25, 0, 165, 30}, {25, 60, 165, 40}},
         {100, 100, 100, 165, 165},
         {25, 30, 165, 30}},
        {DIR_SERVICE,
         true,
         {{190, 30, 10, 30}, {0, 30, 20, 30}, {20, 30, 5, 30}, {0, 0, 200, 30}, {0, 60, 200, 40}},
         {30, 30, 30, 200, 200},
         {25, 30, 165, 30}},
    };
    for (const layoutcase& c : CASES) {
        screenstyle style = SmallStyle();
        screenman man(style, c.uDirection);
        man.SetSideOrder(c.bSideOrder);
        fakepanel top("top", 10), bottom0("bottom0", 20), bottom1("bottom1", 5), left("left", 30), right("right", 40);
        // Docked out of order on purpose: bottom 1 comes before bottom 0, so the order number has
        // to decide and not the time of docking.
        man.AddPanel(&bottom1, PANELSIDE_SECONDARY_END, 1);
        man.AddPanel(&top, PANELSIDE_SECONDARY_START, 0);
        man.AddPanel(&bottom0, PANELSIDE_SECONDARY_END, 0);
        man.AddPanel(&left, PANELSIDE_PRIMARY_START, 0);
        man.AddPanel(&right, PANELSIDE_PRIMARY_END, 0);
        fakepanel* apPanels[5] = {&top, &bottom0, &bottom1, &left, &right};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(c.arPanels[i], apPanels[i]->GetRect())
                << apPanels[i]->m_sName << " direction " << c.uDirection << " flag " << c.bSideOrder;
            // A panel is told the length of its strip, which is the side of its rectangle running
            // along the edge.
            EXPECT_EQ(c.aiLengths[i], apPanels[i]->m_iLastLength) << apPanels[i]->m_sName;
            EXPECT_EQ(&man.GetPanelStack(), apPanels[i]->GetParent());
        }
        EXPECT_EQ(c.rWork, man.GetWorkRect()) << "direction " << c.uDirection << " flag " << c.bSideOrder;
    }
}

// A panel cannot take more than is left. The first takes 70 of the height of 100, the second asks
// for 70 and gets 30, and a thickness of -5 counts as 0. The work rectangle ends with height 0,
// never a negative one.
TEST(ScreenMan, ThicknessIsClampedToTheRoomLeft)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    fakepanel big("big", 70), bigger("bigger", 70), negative("negative", -5);
    man.AddPanel(&big, PANELSIDE_SECONDARY_START, 0);
    man.AddPanel(&bigger, PANELSIDE_SECONDARY_END, 0);
    man.AddPanel(&negative, PANELSIDE_PRIMARY_START, 0);
    EXPECT_EQ((rect{0, 0, 200, 70}), big.GetRect());
    EXPECT_EQ((rect{0, 70, 200, 30}), bigger.GetRect());
    EXPECT_EQ((rect{0, 0, 0, 100}), negative.GetRect());
    EXPECT_EQ((rect{0, 70, 200, 0}), man.GetWorkRect());
}

// A measured thickness is kept until the strip's length changes, the panel is marked, or, for a
// keypad, the request changes. The counters show which of these happened.
TEST(ScreenMan, PanelsAreMeasuredOnlyWhenTheirStripOrMarkChanges)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    notifycounter notes;
    man.SetNotify(notifycounter::Notify, &notes);
    fakepanel top("top", 10), left("left", 30);
    man.AddPanel(&top, PANELSIDE_SECONDARY_START, 0);
    EXPECT_EQ(1, top.m_iMeasures);
    EXPECT_EQ(1, notes.iCalls);
    EXPECT_EQ(CTLN_WORK_RECT, notes.uLastCode);
    // Neither strip nor mark changed, so the kept thickness is used, and the unchanged work
    // rectangle sends no notice.
    man.RequestRelayout();
    EXPECT_EQ(1, top.m_iMeasures);
    EXPECT_EQ(1, notes.iCalls);

    man.InvalidatePanel(&top);
    // Measured again because of the mark, but with the same result, so nobody is notified.
    EXPECT_EQ(2, top.m_iMeasures);
    EXPECT_EQ(1, notes.iCalls);

    // A left panel placed first shortens the top strip: measured again.
    man.AddPanel(&left, PANELSIDE_PRIMARY_START, 0);
    EXPECT_EQ(3, top.m_iMeasures);
    EXPECT_EQ(170, top.m_iLastLength);
    EXPECT_EQ(2, notes.iCalls);
    // Hidden, it leaves the whole width again; shown, the cached length holds.
    left.SetVisible(false);
    EXPECT_FALSE(left.IsVisible());
    // Its strip is back from 170 to 200. Only the latest length is remembered, so returning to an
    // earlier one costs another measurement.
    EXPECT_EQ(4, top.m_iMeasures);
    EXPECT_EQ((rect{0, 10, 200, 90}), man.GetWorkRect());
    left.SetVisible(true);
    EXPECT_EQ(5, top.m_iMeasures);
    // The left panel's strip was 100 long both times, so hiding and showing it did not lose its
    // measurement.
    EXPECT_EQ(1, left.m_iMeasures);

    // A keypad is measured again for another request.
    fakekeypad pad("pad", KEYMODE_SIGNED, 2, 40);
    man.AddKeypad(&pad, PANELSIDE_SECONDARY_END, 0);
    EXPECT_FALSE(pad.IsVisible());
    // A keypad docked without a request stays hidden and is not measured at all.
    EXPECT_EQ(0, pad.m_iMeasures);
    man.SetKeyMode(KEYMODE_UNSIGNED);
    EXPECT_TRUE(pad.IsVisible());
    EXPECT_EQ(1, pad.m_iMeasures);
    EXPECT_EQ(KEYMODE_UNSIGNED, pad.m_uLastMode);
    man.RequestRelayout();
    EXPECT_EQ(1, pad.m_iMeasures);
    // The strip is as long as before; the new mode alone makes the kept thickness invalid, as one
    // more extra key does below.
    man.SetKeyMode(KEYMODE_SIGNED);
    EXPECT_EQ(2, pad.m_iMeasures);
    man.AddExtraKey(nullptr, 7, 100, true);
    EXPECT_EQ(3, pad.m_iMeasures);
    EXPECT_EQ(1u, pad.m_uLastExtra);
}

// A request made while a layout runs is remembered and served by another pass afterwards, so a
// panel is never measured from inside its own measurement.
TEST(ScreenMan, ARelayoutAskedForDuringALayoutRepeatsItInsteadOfNesting)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    notifycounter notes;
    man.SetNotify(notifycounter::Notify, &notes);
    fakepanel child("child", 15);
    fakepanel parent("parent", 10);
    child.SetVisible(false);
    // Its side is laid out before the parent's.
    man.AddPanel(&child, PANELSIDE_PRIMARY_START, 0);
    // A hidden panel takes no room, so docking it leaves the work rectangle alone.
    EXPECT_EQ(0, notes.iCalls);
    // The parent shows its child panel from inside its Measure.
    parent.m_fnInMeasure = [&]() {
        man.ShowPanel(&child, true);
        // Not laid out at once: the running layout repeats later.
        if (parent.m_iMeasures == 1) {
            EXPECT_EQ((rect{0, 0, 200, 100}), man.GetWorkRect());
        }
    };
    man.AddPanel(&parent, PANELSIDE_SECONDARY_START, 0);
    EXPECT_EQ(1, parent.m_iMaxDepth);
    // Measured again in the repeat, its strip being shorter.
    EXPECT_EQ(2, parent.m_iMeasures);
    EXPECT_EQ(1, child.m_iMeasures);
    EXPECT_EQ((rect{15, 0, 185, 10}), parent.GetRect());
    // The first pass ended with {0, 10, 200, 90} and the repeat with this one, so the work
    // rectangle changed twice.
    EXPECT_EQ((rect{15, 10, 185, 90}), man.GetWorkRect());
    // One call per pass that changed the work rectangle: the first pass
    // (parent only) and the repeat (with the child).
    EXPECT_EQ(2, notes.iCalls);
}

// A panel that asks for a new layout each time it is placed would keep the passes going for ever.
// They stop at RELAYOUT_MAX_PASSES, and the stop is counted as one overrun.
TEST(ScreenMan, APanelThatAsksInEveryPassCannotHoldTheLoop)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    fakepanel restless("restless", 10);
    // Every placement asks for another layout.
    int iPlacements = 0;
    restless.m_fnInSetRect = [&]() {
        ++iPlacements;
        man.RequestRelayout();
    };
    // The counter belongs to the class and other tests add to it, so only its growth is compared.
    uint32_t uOverruns = screenman::GetRelayoutOverruns();
    man.AddPanel(&restless, PANELSIDE_SECONDARY_START, 0);
    EXPECT_EQ(int(screenman::RELAYOUT_MAX_PASSES), iPlacements);
    // Placed in each pass, but measured once, as its strip stayed the same.
    EXPECT_EQ(1, restless.m_iMeasures);
    EXPECT_EQ(uOverruns + 1, screenman::GetRelayoutOverruns());
    // Stopping at the limit still leaves a complete layout behind.
    EXPECT_EQ((rect{0, 10, 200, 90}), man.GetWorkRect());
    // A single pass runs exactly one, asked or not.
    iPlacements = 0;
    // The panel asks for another layout here too, but this call neither repeats nor counts an
    // overrun.
    man.RelayoutOnce();
    EXPECT_EQ(1, iPlacements);
    EXPECT_EQ(uOverruns + 1, screenman::GetRelayoutOverruns());
    // The next request lays out again from a quiet state.
    restless.m_fnInSetRect = nullptr;
    // Shows that no pending request or running state was left behind: the next change is laid out
    // normally.
    man.InvalidatePanel(&restless);
    EXPECT_EQ(2, restless.m_iMeasures);
    EXPECT_EQ(uOverruns + 1, screenman::GetRelayoutOverruns());
}

// Three managers run into the limit. The counter goes up each time, while the log line is written
// once per process.
TEST(ScreenMan, TheRelayoutLimitIsLoggedOnce)
{
    screenstyle style = SmallStyle();
    logcapture logs;
    uint32_t uBefore = screenman::GetRelayoutOverruns();
    for (int i = 0; i < 3; ++i) {
        screenman man(style, 0);
        fakepanel restless("restless", 10);
        restless.m_fnInSetRect = [&]() { man.RequestRelayout(); };
        man.AddPanel(&restless, PANELSIDE_SECONDARY_START, 0);
    }
    EXPECT_EQ(uBefore + 3, screenman::GetRelayoutOverruns());
    int iLines = 0;
    for (const std::string& s : logs.Lines())
        iLines += s.find("layout still changing") != std::string::npos ? 1 : 0;
    // If an earlier test in this process already hit the limit, the line has been used up and none
    // is expected. Run alone, this test sees exactly one.
    EXPECT_EQ(uBefore == 0 ? 1 : 0, iLines);
}

// The old edit is told first, then the new one. The new edit sets its key mode from inside its
// notice, and the keypad for that mode is then shown.
TEST(ScreenMan, SwitchingEditsSendsInactiveThenActiveAndShowsTheKeypadOfTheNewRequest)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    fakekeypad digits("digits", KEYMODE_SIGNED, 0, 40), letters("letters", KEYMODE_LETTERS, 0, 60);
    man.AddKeypad(&digits, PANELSIDE_SECONDARY_END, 0);
    man.AddKeypad(&letters, PANELSIDE_SECONDARY_END, 0);
    eventlog log;
    noticestack page(nullptr);
    fakeedit a(&page, "A", &log), b(&page, "B", &log);
    // The edits ask for their keys while they are being activated, so the manager must accept a
    // key mode in the middle of the switch.
    a.m_fnOnActive = [&]() { man.SetEditKeyMode(KEYMODE_LETTERS); };
    b.m_fnOnActive = [&]() { man.SetEditKeyMode(KEYMODE_UNSIGNED); };

    man.SetActiveEdit(&a);
    EXPECT_EQ(&a, man.GetActiveEdit());
    EXPECT_TRUE(letters.IsVisible());
    EXPECT_FALSE(digits.IsVisible());
    // The letters keypad takes 60 of the 100; after the switch the digits keypad takes only 40,
    // which leaves 60.
    EXPECT_EQ((rect{0, 0, 200, 40}), man.GetWorkRect());
    EXPECT_EQ(1, digits.m_iEditChanges);

    man.SetActiveEdit(&a);
    // Activating the edit that is already active does nothing: no further notice and no further
    // call to the keypads.
    EXPECT_EQ(1, digits.m_iEditChanges);

    man.SetActiveEdit(&b);
    EXPECT_EQ((eventlog{Seen("A", CTLN_EDIT_ACTIVE), Seen("A", CTLN_EDIT_INACTIVE), Seen("B", CTLN_EDIT_ACTIVE)}), log);
    EXPECT_EQ(&b, man.GetActiveEdit());
    EXPECT_TRUE(digits.IsVisible());
    EXPECT_FALSE(letters.IsVisible());
    EXPECT_EQ(KEYMODE_UNSIGNED, man.GetKeyMask());
    EXPECT_EQ(KEYMODE_UNSIGNED, man.GetEditKeyMode());
    EXPECT_EQ((rect{0, 0, 200, 60}), man.GetWorkRect());
    EXPECT_EQ(2, digits.m_iEditChanges);
    // Notices to the edit only, never bubbled to the page.
    EXPECT_TRUE(page.m_book.vNotices.empty());

    // Ending the edit also clears its request and its key mask. Without a request no keypad is
    // chosen, and the work rectangle is the whole screen again.
    man.SetActiveEdit(nullptr);
    EXPECT_EQ(nullptr, man.GetActiveEdit());
    EXPECT_EQ(0u, man.GetKeyMask());
    EXPECT_EQ(0u, man.GetEditKeyMode());
    EXPECT_FALSE(digits.IsVisible());
    EXPECT_FALSE(letters.IsVisible());
    EXPECT_EQ(man.GetScreenRect(), man.GetWorkRect());
}

// While switching from A to B, A's inactive notice activates C. The inner call wins: B is never
// told it is active, and the outer call must not replace C when it goes on.
TEST(ScreenMan, AnEditActivatedFromTheInactiveNoticeStaysActive)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    fakekeypad pad("pad", KEYMODE_SIGNED, 0, 40);
    man.AddKeypad(&pad, PANELSIDE_SECONDARY_END, 0);
    eventlog log;
    fakeedit a(nullptr, "A", &log), b(nullptr, "B", &log), c(nullptr, "C", &log);
    c.m_fnOnActive = [&]() { man.SetEditKeyMode(KEYMODE_UNSIGNED); };
    man.SetActiveEdit(&a);
    a.m_fnOnInactive = [&]() { man.SetActiveEdit(&c); };
    // Taken after A's activation, so that only the switch below is counted.
    int iChanges = pad.m_iEditChanges;

    man.SetActiveEdit(&b);
    EXPECT_EQ((eventlog{Seen("A", CTLN_EDIT_ACTIVE), Seen("A", CTLN_EDIT_INACTIVE), Seen("C", CTLN_EDIT_ACTIVE)}), log);
    EXPECT_EQ(&c, man.GetActiveEdit());
    EXPECT_TRUE(pad.IsVisible());
    // The keypads hear of the change once, from the outer call.
    EXPECT_EQ(iChanges + 1, pad.m_iEditChanges);
}

// "Inside" covers the control itself and the controls below it: the edit counts as inside its page
// and inside itself, but not inside an unrelated control.
TEST(ScreenMan, EndingEditingInsideAControl)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    eventlog log;
    noticestack page(nullptr), other(nullptr);
    fakeedit a(&page, "A", &log);
    man.SetActiveEdit(&a);
    EXPECT_TRUE(man.IsEditActiveIn(&page));
    EXPECT_TRUE(man.IsEditActiveIn(&a));
    EXPECT_FALSE(man.IsEditActiveIn(&other));
    // The edit is not in this control, so it stays active.
    man.EndEditIn(&other);
    EXPECT_EQ(&a, man.GetActiveEdit());
    man.EndEditIn(&page);
    EXPECT_EQ(nullptr, man.GetActiveEdit());
    EXPECT_EQ((eventlog{Seen("A", CTLN_EDIT_ACTIVE), Seen("A", CTLN_EDIT_INACTIVE)}), log);
    // With no active edit the answer is false for the same page.
    EXPECT_FALSE(man.IsEditActiveIn(&page));
}

// A keypad scores the weights of the requested modes it supports. The highest score wins, and on
// equal scores the table below shows which keypad is kept.
TEST(ScreenMan, TheKeypadChoiceScoresRequestsAndBreaksTiesForKeypadsWithOtherKeys)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    fakekeypad numeric("numeric", KEYMODE_SIGNED, 2, 40);
    fakekeypad alpha("alpha", KEYMODE_LETTERS | KEYMODE_DIGITS, 0, 60);
    fakekeypad symbols("symbols", 0x1000, 0, 30);
    fakekeypad empty("empty", 0, 0, 10);
    man.AddKeypad(&numeric, PANELSIDE_SECONDARY_END, 0);
    man.AddKeypad(&alpha, PANELSIDE_SECONDARY_END, 0);
    man.AddKeypad(&symbols, PANELSIDE_SECONDARY_END, 0);
    man.AddKeypad(&empty, PANELSIDE_SECONDARY_END, 0);
    struct choicecase {
        keymode uMode;
        uint32_t uExtra;
        const keypad* pExpected;
    };
    // For three extra keys the numeric keypad is chosen though it shows only two. For 0x4000,
    // which no keypad here supports, the choice falls on symbols: it is the last one docked that
    // supports something, as the one after it supports nothing.
    const choicecase CASES[] = {
        {0, 0, nullptr},
        {KEYMODE_UNSIGNED, 0, &numeric}, // 25 against 20
        {KEYMODE_DIGITS, 0, &numeric},   // 20 each: the first keeps it
        {KEYMODE_DIGITS | KEYMODE_LETTERS, 0, &alpha},
        {KEYMODE_TIME, 0, &numeric}, // digits 20 each, the colon nobody has
        {0, 1, &numeric},            // only the numeric keypad shows extra keys
        {0, 3, &numeric},
        {0x1000, 0, &symbols},
        // Nobody serves it: the last keypad with keys at all.
        {0x4000, 0, &symbols},
    };
    for (const choicecase& c : CASES)
        EXPECT_EQ(c.pExpected, man.ChooseKeypad(c.uMode, c.uExtra)) << "mode " << c.uMode << " extra " << c.uExtra;

    // The weights and key counts of the bits.
    const uint32_t WEIGHTS[] = {20, 30, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                1,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 5, 0};
    const uint32_t KEYS[] = {10, 26, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                             1,  1,  1, 1, 1, 1, 1, 1, 2, 2, 1, 2, 6, 0, 0, 0};
    // Both tables are indexed by bit number, so a mode added or moved needs its entry changed at
    // the same position.
    for (uint32_t uBit = 0; uBit < KEYMODE_BIT_CNT; ++uBit) {
        EXPECT_EQ(WEIGHTS[uBit], KeyModeWeight(uBit)) << "bit " << uBit;
        EXPECT_EQ(KEYS[uBit], KeyModeKeys(uBit)) << "bit " << uBit;
    }

    // The default count: matched and unmatched keys, the count clamped.
    keymode uMode = KEYMODE_DIGITS | KEYMODE_LETTERS;
    // Mode and extra count are passed in as the request and come back as what the keypad offers,
    // so they cannot be reused as the request afterwards.
    uint32_t uExtra = 5, uMatched = 0, uUnmatched = 0;
    // Asked for digits, letters and five extra keys, the keypad answers with its own modes and its
    // limit of two. The matched keys are the ten digits; letters it lacks add nothing.
    numeric.CountKeys(uMode, uExtra, uMatched, uUnmatched);
    EXPECT_EQ(KEYMODE_SIGNED, uMode);
    EXPECT_EQ(2u, uExtra);
    EXPECT_EQ(10u, uMatched);
    EXPECT_EQ(2u, uUnmatched);

    // Showing the choice: the chosen one only; nothing asked, none.
    man.SetKeyMode(KEYMODE_LETTERS);
    EXPECT_TRUE(alpha.IsVisible());
    EXPECT_FALSE(numeric.IsVisible() || symbols.IsVisible() || empty.IsVisible());
    // An empty request means no keypad at all, not the fallback used for a request that nobody
    // serves.
    man.SetKeyMode(0);
    EXPECT_FALSE(alpha.IsVisible() || numeric.IsVisible() || symbols.IsVisible() || empty.IsVisible());
    EXPECT_EQ(nullptr, man.GetChosenKeypad());
}

// Asking what the work rectangle would be under another request measures the chosen keypad as a
// probe and shows, moves and stores nothing. With the top panel's 10 and the keypad's 40, the
// answer is 50 high.
TEST(ScreenMan, TheWorkRectangleForARequestMovesNothing)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    fakepanel top("top", 10);
    fakekeypad pad("pad", KEYMODE_SIGNED, 0, 40);
    man.AddPanel(&top, PANELSIDE_SECONDARY_START, 0);
    man.AddKeypad(&pad, PANELSIDE_SECONDARY_END, 0);
    rect rPad = pad.GetRect();
    int iTopMeasures = top.m_iMeasures;

    EXPECT_EQ((rect{0, 10, 200, 50}), man.GetWorkRectFor(KEYMODE_UNSIGNED, 0));
    EXPECT_TRUE(pad.m_bLastProbe);
    EXPECT_EQ(1, pad.m_iMeasures);
    EXPECT_FALSE(pad.IsVisible());
    EXPECT_EQ(rPad, pad.GetRect());
    // The top panel's strip does not depend on the request, so its stored thickness is used.
    EXPECT_EQ(iTopMeasures, top.m_iMeasures);
    EXPECT_EQ((rect{0, 10, 200, 90}), man.GetWorkRect());
    EXPECT_EQ((rect{0, 10, 200, 90}), man.GetWorkRectFor(0, 0));

    // Nothing was cached: the real layout measures again.
    man.SetKeyMode(KEYMODE_UNSIGNED);
    EXPECT_FALSE(pad.m_bLastProbe);
    // The probe's result was not stored, so showing the keypad measures it a second time, now not
    // as a probe.
    EXPECT_EQ(2, pad.m_iMeasures);
    EXPECT_EQ((rect{0, 10, 200, 50}), man.GetWorkRect());
}

// A visible keypad refreshes its keys as soon as their state changes. A hidden one is only marked
// and refreshes once when it is shown.
TEST(ScreenMan, KeyStateChangesReachVisibleKeypadsAtOnceAndHiddenOnesWhenShown)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    fakekeypad shown("shown", KEYMODE_SIGNED, 2, 40), hidden("hidden", KEYMODE_LETTERS, 0, 40);
    man.AddKeypad(&shown, PANELSIDE_SECONDARY_END, 0);
    man.AddKeypad(&hidden, PANELSIDE_SECONDARY_END, 0);
    // The letters keypad is measured once for its request, then hidden.
    man.SetKeyMode(KEYMODE_LETTERS);
    EXPECT_TRUE(hidden.IsVisible());
    // This measurement matters at the end of the test, where the same request must find it still
    // valid.
    EXPECT_EQ(1, hidden.m_iMeasures);
    man.SetKeyMode(0);
    EXPECT_FALSE(hidden.IsVisible());

    noticectl edit(nullptr);
    // Without an active edit the mask stays 0.
    man.SetKeyMask(KEYMODE_DIGITS);
    // The mask belongs to the active edit, so setting it without one has no effect.
    EXPECT_EQ(0u, man.GetKeyMask());

    man.SetActiveEdit(&edit);
    man.SetEditKeyMode(KEYMODE_SIGNED);
    EXPECT_TRUE(shown.IsVisible());
    int iShown = shown.m_iUpdates;
    man.SetKeyMask(KEYMODE_DIGITS);
    EXPECT_EQ(iShown + 1, shown.m_iUpdates);
    EXPECT_EQ(0, hidden.m_iUpdates);
    // A bit outside every request changes nothing.
    man.SetKeyMask(KEYMODE_DIGITS | KEYMODE_LETTERS);
    // The mask is limited to what the edit requested. Letters are not part of that request, so the
    // effective mask stays the same and no refresh follows.
    EXPECT_EQ(iShown + 1, shown.m_iUpdates);

    man.AddExtraKey(&edit, 1, 100, true);
    int iAfterAdd = shown.m_iUpdates;
    man.SetExtraKeyEnabled(&edit, 1, false);
    EXPECT_EQ(iAfterAdd + 1, shown.m_iUpdates);
    // The key is already disabled; setting the same state again causes no refresh.
    man.SetExtraKeyEnabled(&edit, 1, false);
    EXPECT_EQ(iAfterAdd + 1, shown.m_iUpdates);
    man.SetExtraKeyText(&edit, 1, 101);
    EXPECT_EQ(iAfterAdd + 2, shown.m_iUpdates);
    EXPECT_EQ(101u, man.GetExtraKey(0)->uTextId);
    // Changing the text leaves the key disabled.
    EXPECT_EQ(0, man.GetExtraKey(0)->byEnabled);
    // Brings the number of extra keys back to 0, the count the letters keypad was measured with,
    // so that its measurement can still be used below.
    man.RemoveExtraKeys(&edit, false);

    // The hidden keypad was marked: shown again with a valid cache, it
    // refreshes its keys without being measured.
    man.SetActiveEdit(nullptr);
    EXPECT_EQ(0, hidden.m_iUpdates);
    man.SetKeyMode(KEYMODE_LETTERS);
    EXPECT_TRUE(hidden.IsVisible());
    EXPECT_EQ(1, hidden.m_iMeasures);
    EXPECT_EQ(1, hidden.m_iUpdates);
    man.RequestRelayout();
    // The mark was cleared by the first refresh, so another layout does not repeat it.
    EXPECT_EQ(1, hidden.m_iUpdates);
}

// Target and id together identify an extra key, and a null target counts as a target of its own.
// Adding the same pair again replaces text and state in place instead of adding a second key.
TEST(ScreenMan, ExtraKeysAreKeptOncePerTargetAndId)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    noticectl t1(nullptr), t2(nullptr);
    man.AddExtraKey(&t1, 1, 100, true);
    man.AddExtraKey(&t1, 1, 101, false);
    EXPECT_EQ(1u, man.GetExtraKeyCount());
    EXPECT_EQ(101u, man.GetExtraKey(0)->uTextId);
    EXPECT_EQ(0, man.GetExtraKey(0)->byEnabled);
    man.AddExtraKey(&t1, 2, 102, true);
    man.AddExtraKey(&t2, 1, 103, true);
    man.AddExtraKey(nullptr, 1, 104, true);
    EXPECT_EQ(4u, man.GetExtraKeyCount());
    // In request order.
    EXPECT_EQ(102u, man.GetExtraKey(1)->uTextId);
    EXPECT_EQ(&t2, man.GetExtraKey(2)->pTarget);
    // Four keys have the indices 0 to 3; an index past the end gives null.
    EXPECT_EQ(nullptr, man.GetExtraKey(4));

    man.RemoveExtraKey(&t1, 1);
    EXPECT_EQ(3u, man.GetExtraKeyCount());
    // Takes the remaining key of this target. Those of the other target and of the null target
    // stay.
    man.RemoveExtraKeys(&t1, false);
    EXPECT_EQ(2u, man.GetExtraKeyCount());
    man.RemoveExtraKeys(nullptr, true);
    ASSERT_EQ(1u, man.GetExtraKeyCount());
    EXPECT_EQ(&t2, man.GetExtraKey(0)->pTarget);
}

// Characters and commands go to the active edit. An extra key goes to its own target, or to the
// active edit if its target is null. What the receiver does not handle goes on to its parent.
TEST(ScreenMan, KeysReachTheActiveEditAndBubbleOn)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    noticestack page(nullptr);
    noticectl edit(&page), target(&page);
    // Nothing is active: nothing is sent.
    man.SendKeyChar('7');
    man.SendKeyCommand(KEYCMD_ENTER);
    man.AddExtraKey(nullptr, 9, 100, true);
    // The key has no target of its own and no edit is active, so the press has no receiver.
    man.PressExtraKey(0);
    EXPECT_TRUE(page.m_book.vNotices.empty());

    man.SetActiveEdit(&edit);
    // Removes the activation notice, so that index 0 below is the first key.
    edit.m_book.Clear();
    man.SendKeyChar('7');
    man.SendKeyCommand(KEYCMD_BACKSPACE);
    // This key was already added above. As it is kept once, it stays at index 0, and the target's
    // key gets index 1.
    man.AddExtraKey(nullptr, 9, 100, true);
    man.AddExtraKey(&target, 4, 100, true);
    man.PressExtraKey(0);
    man.PressExtraKey(1);
    // Only two keys exist, so this press sends nothing.
    man.PressExtraKey(2);
    ASSERT_EQ(3u, edit.m_book.vNotices.size());
    EXPECT_EQ(CTLN_KEY, edit.m_book.vNotices[0].uCode);
    EXPECT_EQ(KEYNOTICE_CHAR, edit.m_book.vNotices[0].uA);
    EXPECT_EQ(uint32_t('7'), edit.m_book.vNotices[0].uB);
    EXPECT_EQ(nullptr, edit.m_book.vNotices[0].pSender);
    EXPECT_EQ(KEYNOTICE_COMMAND, edit.m_book.vNotices[1].uA);
    EXPECT_EQ(uint32_t(KEYCMD_BACKSPACE), edit.m_book.vNotices[1].uB);
    // An extra key arrives as a click with its id in uA, not as a key notice.
    EXPECT_EQ(CTLN_CLICK, edit.m_book.vNotices[2].uCode);
    EXPECT_EQ(9u, edit.m_book.vNotices[2].uA);
    ASSERT_EQ(1u, target.m_book.vNotices.size());
    EXPECT_EQ(4u, target.m_book.vNotices[0].uA);
    // Neither handled them: each bubbled to the page.
    EXPECT_EQ((std::vector<uint32_t>{CTLN_KEY, CTLN_KEY, CTLN_CLICK, CTLN_CLICK}), page.m_book.Codes());
}

// Panels and styles can outlive the manager. Its destructor has to release the panels, the last
// one first, and drop the images generated for its own copy of the style.
TEST(ScreenMan, DestructionUndocksFromTheLastPanelBackAndDropsTheStylesImages)
{
    ASSERT_TRUE(GfxEngineOpen());
    eventlog log;
    fakepanel a("A", 10, &log), b("B", 10, &log);
    fakekeypad pad("pad", KEYMODE_SIGNED, 0, 40);
    screenstyle style = SmallStyle();
    screenstyle otherStyle = SmallStyle();
    // An image for another style, to show that the manager leaves alone what is not its own.
    gfxdc* pOther = GetGeneratedImage(GENIMG_SET_ARROWS, 0, &otherStyle);
    {
        // Held by pointer, so the manager can be destroyed while the panels are still there to be
        // examined.
        std::unique_ptr<screenman> pMan(new screenman(style, 0));
        pMan->AddPanel(&a, PANELSIDE_SECONDARY_START, 0);
        pMan->AddKeypad(&pad, PANELSIDE_SECONDARY_END, 0);
        pMan->AddPanel(&b, PANELSIDE_SECONDARY_END, 1);
        // Images are kept per style object, so the manager's copy has its own although the values
        // are equal.
        ASSERT_NE(nullptr, GetGeneratedImage(GENIMG_SET_ARROWS, 2, &pMan->GetStyle()));
        EXPECT_EQ(3u, GetGeneratedImageCount());
        EXPECT_EQ((eventlog{"A docked", "B docked"}), log);
        pMan.reset();
    }
    // The keypad was docked between the two panels but writes no log, so only their lines appear.
    EXPECT_EQ((eventlog{"A docked", "B docked", "B undocked", "A undocked"}), log);
    EXPECT_EQ(nullptr, a.GetScreenMan());
    EXPECT_EQ(nullptr, pad.GetScreenMan());
    EXPECT_EQ(nullptr, a.GetParent());
    EXPECT_EQ(1u, GetGeneratedImageCount());
    // The same pointer as before: the image was kept, not generated again.
    EXPECT_EQ(pOther, GetGeneratedImage(GENIMG_SET_ARROWS, 0, &otherStyle));
    GfxEngineClose();
    EXPECT_EQ(0u, GetGeneratedImageCount());
}

TEST(ScreenMan, APanelDestroyedWhileDockedLeavesQuietly)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    eventlog log;
    fakepanel keep("keep", 10, &log);
    // On the heap, so that both can be destroyed while they are docked.
    std::unique_ptr<fakepanel> pGone(new fakepanel("gone", 20, &log));
    std::unique_ptr<fakekeypad> pPad(new fakekeypad("pad", KEYMODE_SIGNED, 0, 40));
    man.AddPanel(&keep, PANELSIDE_SECONDARY_START, 0);
    man.AddPanel(pGone.get(), PANELSIDE_SECONDARY_START, 1);
    man.AddKeypad(pPad.get(), PANELSIDE_SECONDARY_END, 0);
    man.SetKeyMode(KEYMODE_UNSIGNED);
    // 10 and 20 at the top and the keypad's 40 at the bottom leave 30 of the 100.
    EXPECT_EQ((rect{0, 30, 200, 30}), man.GetWorkRect());
    pGone.reset();
    pPad.reset();
    // No "gone undocked" line: once the derived part is destroyed, a virtual call from a base
    // destructor no longer reaches the fake's override.
    EXPECT_EQ((eventlog{"keep docked", "gone docked"}), log);
    EXPECT_EQ((rect{0, 10, 200, 90}), man.GetWorkRect());
    // The manager must drop its pointer to the chosen keypad too, and the new request below must
    // not find the destroyed one.
    EXPECT_EQ(nullptr, man.GetChosenKeypad());
    EXPECT_EQ(1, man.GetPanelStack().GetCount());
    man.SetKeyMode(KEYMODE_SIGNED);
    EXPECT_EQ(nullptr, man.GetChosenKeypad());
}

// A panel has one place at a time. Docking it again, on another side or in another manager, first
// takes it out of the old place.
TEST(ScreenMan, DockingAgainMovesThePanel)
{
    screenstyle style = SmallStyle();
    screenman first(style, 0), second(style, 0);
    eventlog log;
    fakepanel p("P", 10, &log);
    first.AddPanel(&p, PANELSIDE_SECONDARY_START, 0);
    first.AddPanel(&p, PANELSIDE_SECONDARY_END, 0);
    EXPECT_EQ((rect{0, 90, 200, 10}), p.GetRect());
    // Still one child: the second docking moved the panel within the stack and did not add it
    // twice.
    EXPECT_EQ(1, first.GetPanelStack().GetCount());
    second.AddPanel(&p, PANELSIDE_PRIMARY_START, 0);
    EXPECT_EQ(&second, p.GetScreenMan());
    // Docking in the second manager gave the first one its full work rectangle back, without a
    // call to remove the panel.
    EXPECT_EQ(first.GetScreenRect(), first.GetWorkRect());
    EXPECT_EQ((rect{0, 0, 10, 100}), p.GetRect());
    EXPECT_EQ((eventlog{"P docked", "P undocked", "P docked", "P undocked", "P docked"}), log);
    // A panel that is not docked, a null panel: nothing happens.
    fakepanel loose("loose", 10);
    // This panel was never docked here. Removing it, like showing a null panel, is allowed and
    // changes nothing.
    first.RemovePanel(&loose);
    first.ShowPanel(nullptr, true);
    EXPECT_EQ(first.GetScreenRect(), first.GetWorkRect());
}

// The panel stack belongs to the manager and is only attached to the root given, so a null root
// detaches it again.
TEST(ScreenMan, TheRootTakesThePanelStack)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    controlstack root(nullptr, false, rect{0, 0, 200, 100});
    man.SetRoot(&root);
    EXPECT_EQ(&root, man.GetPanelStack().GetParent());
    man.SetRoot(nullptr);
    EXPECT_EQ(nullptr, man.GetPanelStack().GetParent());
}

TEST(ScreenManDeathTest, DockingNothingIsAnAssertion)
{
    screenstyle style = SmallStyle();
    screenman man(style, 0);
    // The call ends the process, so it runs in a child process whose exit code and message are
    // checked. The pattern accepts any line number.
    EXPECT_EXIT(man.AddPanel(nullptr, 0, 0), ::testing::ExitedWithCode(255),
                "cmnctl/screenman:[0-9]+ Assertion failure vpPanel");
    EXPECT_ASSERTION(man.AddKeypad(nullptr, 0, 0), "vpPanel");
}

namespace {

// A subclass that hooks the work-rectangle change and picks keypads itself.
class hookedman : public screenman
{
public:
    hookedman(const screenstyle& style, eventlog* pLog) : screenman(style, 0), m_pLog(pLog) {}
    // Reads the work rectangle inside the hook, so the log also shows that the new value is
    // already in place when the hook runs.
    void OnWorkRectChanged() override { m_pLog->push_back("hook " + std::to_string(GetWorkRect().h)); }
    // Ignores the request. While m_pForced is null, no keypad is chosen.
    keypad* ChooseKeypad(keymode, uint32_t) override { return m_pForced; }
    eventlog* m_pLog;
    keypad* m_pForced = nullptr;
};

void LogNotice(void* pContext, uint32_t uCode, uint32_t, uint32_t)
{
    static_cast<eventlog*>(pContext)->push_back(Seen("notify", uCode));
}

} // namespace

// The virtual hook comes first and the callback after it, once for the same change. The overridden
// choice is used both for showing a keypad and for working out a rectangle in advance.
TEST(ScreenMan, SubclassHooksRunBeforeTheNotifyCallbackAndChooseTheKeypad)
{
    screenstyle style = SmallStyle();
    eventlog log;
    hookedman man(style, &log);
    man.SetNotify(LogNotice, &log);
    fakepanel top("top", 10);
    man.AddPanel(&top, PANELSIDE_SECONDARY_START, 0);
    EXPECT_EQ((eventlog{"hook 90", Seen("notify", CTLN_WORK_RECT)}), log);

    fakekeypad a("a", KEYMODE_SIGNED, 0, 20), b("b", KEYMODE_LETTERS, 0, 30);
    man.AddKeypad(&a, PANELSIDE_SECONDARY_END, 0);
    man.AddKeypad(&b, PANELSIDE_SECONDARY_END, 0);
    man.m_pForced = &b;
    // The mode would suit keypad a, but the override names b, and b is shown.
    man.SetKeyMode(KEYMODE_UNSIGNED);
    EXPECT_TRUE(b.IsVisible());
    EXPECT_FALSE(a.IsVisible());
    // 100 less the panel's 10 and b's 30 is 60. Had the manager's own choice been used here, a's
    // 20 would give 70.
    EXPECT_EQ((rect{0, 10, 200, 60}), man.GetWorkRectFor(KEYMODE_UNSIGNED, 0));
}
