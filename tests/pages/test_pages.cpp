/*
 * Drives the page manager and checks which pages hear each event, how often and in what order, and
 * which control tree ends up as the screen's root. Most tests use the rig's recording pages: they
 * act, then read the log through Receivers, which filters by event code, or Calls, which gives the
 * full records, with Clear separating the phases. Overlays (screensaver, sleep, dialog) run as
 * tables of steps, and idle time is tested on a clock set by hand. The last test builds the
 * program's own pages instead.
 */
#include <gtest/gtest.h>

#include <vector>

#include "linux/keystroke.h"
#include "linux/linuxsyscfg.h"
#include "pagerig.h"
#include "pages/myscrnman.h"
#include "testutil.h"
#include "uirig.h"
#include "winman/refresh.h"
#include "winman/simplecontrols.h"

namespace {

constexpr uint32_t CODE_SOME = 90;
constexpr uint32_t ROOT_HOST = 1000; // the dialog host is rooted
constexpr uint32_t ROOT_NONE = 0xFFFFFFFFu;
// Like the two root markers above, a value that is no slot number, so a step can name a slot or a
// marker in the same field.
constexpr uint32_t NOBODY = 0xFFFFFFFEu;

// How often a slot hears one page event: twice on page, once wrapped.
std::vector<uint32_t> Heard(uint32_t uSlot)
{
    if (uSlot == NOBODY)
        return {};
    // A page of its own kind is called by the manager and again through its control stack; a
    // wrapped one is called once. So PAGE_TIME gives two equal entries and PAGE_OFF one.
    return IsPageKind(uSlot) ? std::vector<uint32_t>{uSlot, uSlot} : std::vector<uint32_t>{uSlot};
}

// Takes every press inside it and counts the taps.
class tapctl : public control
{
public:
    tapctl(control* pParent, const rect& r) : control(pParent, false) { control::SetRect(r); }
    uint32_t HandleGesture(gestureevent* pEvent) override
    {
        // A tap is reported only to a control that asked for it on the press; without this flag
        // the counter would stay at 0.
        if (pEvent->uType == GESTURE_PRESS)
            pEvent->uFlags |= GESTURE_WANT_TAP;
        if (pEvent->uType == GESTURE_TAP)
            ++m_iTaps;
        return 1;
    }
    int m_iTaps = 0;
};

class Pages : public pagerig
{};

TEST_F(Pages, PostToAllReachesTheTableInOrderThenTheScreensaver)
{
    // A dialog is open during the post to show that an event for all pages passes it by.
    noticestack dialog(nullptr, {0, 0, 1024, 768});
    ASSERT_TRUE(pages::ShowDialog(&dialog));
    pages::PostEvent(pages::PAGE_ALL, CODE_SOME, 7, 8);

    std::vector<uint32_t> vExpected;
    for (uint32_t u = 0; u < PAGE_COUNT; ++u) {
        // The payment page has no control tree and hears nothing, so it adds no entry.
        std::vector<uint32_t> v = Heard(u == PAGE_PAYMENT ? NOBODY : u);
        vExpected.insert(vExpected.end(), v.begin(), v.end());
    }
    // The screensaver lies outside the page table and comes last; the sleep page is not told at
    // all.
    vExpected.push_back(PAGESLOT_SCREENSAVER);
    EXPECT_EQ(Receivers(CODE_SOME), vExpected);
    for (const pagecall& c : Calls()) {
        EXPECT_EQ(c.uA, 7u);
        EXPECT_EQ(c.uB, 8u);
        EXPECT_EQ(c.pSender, nullptr);
    }
    // On page: first from the manager, then through the page's stack.
    EXPECT_EQ(Calls()[2].uSlot, PAGE_LIGHTING);
    EXPECT_EQ(Calls()[2].uSource, uint32_t(PAGESRC_MANAGER));
    EXPECT_EQ(Calls()[3].uSource, uint32_t(PAGESRC_STACK));
    EXPECT_TRUE(dialog.m_book.vNotices.empty());
    pages::CloseDialog();
}

TEST_F(Pages, PostToOnePageAndIdsThatNameNone)
{
    pages::PostEvent(PAGE_CAL, CODE_SOME, 0, 0);
    pages::PostEvent(PAGE_OFF, CODE_SOME, 0, 0);
    pages::PostEvent(PAGE_PAYMENT, CODE_SOME, 0, 0);
    EXPECT_EQ(Receivers(CODE_SOME), (std::vector<uint32_t>{PAGE_CAL, PAGE_CAL, PAGE_OFF}));
    Clear();
    // PAGE_COUNT is the first id past the table. Posting to such an id is silently ignored, while
    // showing one asserts, as the death test below checks.
    for (uint32_t uId : {uint32_t(PAGE_COUNT), 100u, 0xFFFFFFFEu})
        pages::PostEvent(uId, CODE_SOME, 0, 0);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Pages, SendEventCarriesTheSenderToThePageAloneOrItsTreeToo)
{
    noticectl sender(nullptr);
    // With true only the page itself is called; with false, further down, the page comes first and
    // its control tree second, both with the same sender.
    pages::SendEvent(Slot(PAGE_TIME), true, &sender, CODE_SOME, 1, 2);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].pSender, &sender);
    EXPECT_EQ(Calls()[0].uSource, uint32_t(PAGESRC_MANAGER));
    Clear();
    pages::SendEvent(Slot(PAGE_TIME), false, &sender, CODE_SOME, 1, 2);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].pSender, &sender);
    EXPECT_EQ(Calls()[1].uSource, uint32_t(PAGESRC_STACK));
    EXPECT_EQ(pages::SendEvent(nullptr, false, &sender, CODE_SOME, 0, 0), 0u);
}

TEST_F(Pages, NothingArrivesBeforeInitOrAfterShutdown)
{
    pages::Shutdown();
    pages::PostEvent(pages::PAGE_ALL, CODE_SOME, 0, 0);
    appsink::PostEvent(pages::PAGE_ALL, CODE_SOME, 0, 0);
    appsink::ShowPage(PAGE_OFF);
    pages::ShowPage(PAGE_OFF);
    pages::Start();
    // Refused like the calls above: with the manager shut down there is nothing to show a dialog
    // on.
    EXPECT_FALSE(pages::ShowDialog(nullptr));
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(pages::GetCurrentPage(), nullptr);
    // Init connects the sink again, so the same appsink call that was lost before now arrives.
    pages::Init();
    appsink::PostEvent(PAGE_OFF, CODE_SOME, 0, 0);
    EXPECT_EQ(Receivers(CODE_SOME), std::vector<uint32_t>{PAGE_OFF});
}

// Page constructors post events while the table fills: the pages made so
// far hear them, the entries still empty are passed over.
TEST_F(Pages, EventsDuringInitSkipTheEntriesNotMadeYet)
{
    pages::Shutdown();
    // The hook runs while a page is being made. At the menu page it posts to all, asks for another
    // page and posts to a page that doesn't exist yet; none of these may fail or change the
    // current page.
    OnMake() = [](uint32_t uSlot) {
        if (uSlot == PAGE_MENU) {
            appsink::PostEvent(pages::PAGE_ALL, CODE_SOME, 0, 0);
            appsink::ShowPage(PAGE_CAL);
            pages::PostEvent(PAGE_VCONF, CODE_SOME, 0, 0);
        }
    };
    pages::Init();
    // The update page is made first; the menu page is not stored yet.
    EXPECT_EQ(Receivers(CODE_SOME), (std::vector<uint32_t>{PAGE_OFF, PAGE_SWUPDATE}));
    EXPECT_TRUE(Receivers(CTLN_PAGE_SHOWN).empty());
    EXPECT_EQ(pages::GetCurrentPage(), Slot(PAGE_MAIN));
    EXPECT_EQ(pages::GetShared(), -1);
}

TEST_F(Pages, StartShowsTheMainPageThenTellsItTheManagerStarted)
{
    pages::Start();
    EXPECT_EQ(Receivers(CTLN_PAGE_SHOWN), Heard(PAGE_MAIN));
    EXPECT_EQ(Receivers(CTLN_PAGES_STARTED), Heard(PAGE_MAIN));
    EXPECT_EQ(RootedSlot(), uint32_t(PAGE_MAIN));
    EXPECT_EQ(GetScreenManager(0)->GetPanelStack().GetParent(), Slot(PAGE_MAIN)->GetControl(PAGES_SCREEN));
}

// The main page sees the dispenser locked and shows the locked page from
// its handler of event 20: event 21 goes to the locked page.
TEST_F(Pages, LockedStartTellsTheLockedPageTheManagerStarted)
{
    OnCall() = [](const pagecall& c) {
        // Narrowed to the manager's call, so it fires once, before the event reaches the main
        // page's stack. Without the source test the second delivery would show the off page again.
        if (c.uSlot == PAGE_MAIN && c.uCode == CTLN_PAGE_SHOWN && c.uSource == PAGESRC_MANAGER)
            pages::ShowPage(PAGE_OFF);
    };
    pages::Start();
    // The calls nest: the manager tells the main page, whose handler shows the off page, which
    // hears its event at once; only then does the first event go on to the main page's stack.
    EXPECT_EQ(Receivers(CTLN_PAGE_SHOWN), (std::vector<uint32_t>{PAGE_MAIN, PAGE_OFF, PAGE_MAIN}));
    // The started event goes to the page that is current once showing has finished, so the main
    // page never hears it.
    EXPECT_EQ(Receivers(CTLN_PAGES_STARTED), std::vector<uint32_t>{PAGE_OFF});
    EXPECT_EQ(RootedSlot(), uint32_t(PAGE_OFF));
    EXPECT_EQ(pages::GetCurrentPage(), Slot(PAGE_OFF));
}

enum overlayop : uint32_t {
    OP_SAVER_ON,
    OP_SAVER_OFF,
    OP_SLEEP_ON,
    OP_SLEEP_OFF,
    OP_DIALOG,
    OP_CLOSE,
    OP_SHOW, // uArg: the page
};

// One action with what must hold right after it. Root and event are separate because a step may
// change the root without telling a page, as closing a dialog does.
struct overlaystep {
    overlayop uOp;
    uint32_t uArg;
    uint32_t uRooted; // slot, ROOT_HOST or ROOT_NONE
    uint32_t uShown;  // the slot that hears event 20, or NOBODY
};

struct overlaycase {
    const char* szName;
    std::vector<overlaystep> vSteps;
};

void RunStep(const overlaystep& s, control* pDialog)
{
    switch (s.uOp) {
    case OP_SAVER_ON: pages::ShowScreensaver(true); break;
    case OP_SAVER_OFF: pages::ShowScreensaver(false); break;
    case OP_SLEEP_ON: pages::ShowSleep(true); break;
    case OP_SLEEP_OFF: pages::ShowSleep(false); break;
    // The result is not looked at here; whether the dialog opened shows in the root the step
    // expects.
    case OP_DIALOG: pages::ShowDialog(pDialog); break;
    case OP_CLOSE: pages::CloseDialog(); break;
    case OP_SHOW: pages::ShowPage(s.uArg); break;
    }
}

TEST_F(Pages, OverlaySequences)
{
    const uint32_t MAIN = PAGE_MAIN;
    const uint32_t SAVER = PAGESLOT_SCREENSAVER;
    const uint32_t SLEEP = PAGESLOT_SLEEP;
    // Sleep ranks above the screensaver, and each has its own flag. In the second case the
    // screensaver is switched on during sleep, so nothing changes until sleep ends and the
    // screensaver is shown. In the dialog case the calls made under the dialog are dropped, flags
    // included: after closing, the main page is rooted without an event, and the last step can
    // still switch the screensaver off.
    const overlaycase CASES[] = {
        {"sleep over the screensaver returns to it",
         {{OP_SAVER_ON, 0, SAVER, SAVER},
          {OP_SLEEP_ON, 0, SLEEP, SLEEP},
          {OP_SLEEP_OFF, 0, SAVER, SAVER},
          {OP_SAVER_OFF, 0, MAIN, MAIN}}},
        {"the screensaver during sleep only sets its flag",
         {{OP_SLEEP_ON, 0, SLEEP, SLEEP},
          {OP_SAVER_ON, 0, SLEEP, NOBODY},
          {OP_SLEEP_OFF, 0, SAVER, SAVER},
          {OP_SAVER_OFF, 0, MAIN, MAIN}}},
        {"both ended while sleeping",
         {{OP_SAVER_ON, 0, SAVER, SAVER},
          {OP_SLEEP_ON, 0, SLEEP, SLEEP},
          {OP_SAVER_OFF, 0, SLEEP, NOBODY},
          {OP_SLEEP_OFF, 0, MAIN, MAIN}}},
        {"a page shown under the screensaver keeps the flags",
         {{OP_SAVER_ON, 0, SAVER, SAVER},
          {OP_SHOW, PAGE_TIME, PAGE_TIME, PAGE_TIME},
          {OP_SAVER_ON, 0, PAGE_TIME, NOBODY},
          {OP_SAVER_OFF, 0, MAIN, MAIN}}},
        {"a dialog freezes both overlays and the page change",
         {{OP_SAVER_ON, 0, SAVER, SAVER},
          {OP_DIALOG, 0, ROOT_HOST, NOBODY},
          {OP_SAVER_OFF, 0, ROOT_HOST, NOBODY},
          {OP_SLEEP_ON, 0, ROOT_HOST, NOBODY},
          {OP_SHOW, PAGE_OFF, ROOT_HOST, NOBODY},
          {OP_CLOSE, 0, MAIN, NOBODY},
          {OP_SAVER_OFF, 0, MAIN, MAIN}}},
        {"the dialog over sleep and the screensaver over the dialog",
         {{OP_SLEEP_ON, 0, SLEEP, SLEEP},
          {OP_DIALOG, 0, ROOT_HOST, NOBODY},
          {OP_SAVER_ON, 0, ROOT_HOST, NOBODY},
          {OP_CLOSE, 0, MAIN, NOBODY},
          {OP_SLEEP_OFF, 0, MAIN, MAIN}}},
        {"the payment page is rooted as an empty root",
         {{OP_SHOW, PAGE_PAYMENT, ROOT_NONE, NOBODY},
          {OP_SLEEP_ON, 0, SLEEP, SLEEP},
          {OP_SLEEP_OFF, 0, ROOT_NONE, NOBODY}}},
    };
    for (const overlaycase& c : CASES) {
        SCOPED_TRACE(c.szName);
        // A fresh manager for each case, so no overlay flag or current page carries over from the
        // case before.
        pages::Shutdown();
        pages::Init();
        pages::Start();
        noticestack dialog(nullptr, {0, 0, 1024, 768});
        for (size_t uStep = 0; uStep < c.vSteps.size(); ++uStep) {
            const overlaystep& s = c.vSteps[uStep];
            SCOPED_TRACE(uStep);
            // Clears after each step's predecessor, so an event counts only for the step that
            // caused it.
            Clear();
            RunStep(s, &dialog);
            // NOBODY expands to an empty list, so a step that should be silent fails if any page
            // is told it was shown.
            EXPECT_EQ(Receivers(CTLN_PAGE_SHOWN), Heard(s.uShown));
            controlstack* pRoot = refresh::GetRoot(PAGES_SCREEN);
            // The dialog host and the empty root are no slots, so they are compared as pointers;
            // only real slots go through RootedSlot.
            if (s.uRooted == ROOT_HOST)
                EXPECT_EQ(pRoot, pages::GetDialogHost());
            else if (s.uRooted == ROOT_NONE)
                EXPECT_EQ(pRoot, nullptr);
            else
                EXPECT_EQ(RootedSlot(), s.uRooted);
        }
        // The dialog is local to this pass of the loop and must be detached before it is
        // destroyed.
        pages::CloseDialog();
    }
}

TEST_F(Pages, ASecondDialogIsRefusedAndTheFirstStays)
{
    pages::Start();
    noticestack first(nullptr, {0, 0, 1024, 768});
    noticestack second(nullptr, {0, 0, 1024, 768});
    EXPECT_TRUE(pages::ShowDialog(&first));
    EXPECT_FALSE(pages::ShowDialog(&second));
    EXPECT_EQ(pages::GetDialogHost()->GetDialogControl(), &first);
    EXPECT_EQ(second.GetParent(), nullptr);
    // The page's tree went under the dialog; screen manager 0 kept it as root.
    control* pMainRoot = Slot(PAGE_MAIN)->GetControl(PAGES_SCREEN);
    // While the dialog is open the page's tree has a parent, so it is no longer the root of the
    // screen; closing takes it out again and roots it as before.
    EXPECT_NE(pMainRoot->GetParent(), nullptr);
    EXPECT_EQ(GetScreenManager(0)->GetPanelStack().GetParent(), pMainRoot);
    pages::CloseDialog();
    EXPECT_EQ(first.GetParent(), nullptr);
    EXPECT_EQ(pMainRoot->GetParent(), nullptr);
    EXPECT_EQ(RootedSlot(), uint32_t(PAGE_MAIN));
}

TEST_F(Pages, ShowMainPageBeforeAndAfterStart)
{
    // Before Start the main page is only told of the selection; nothing is shown yet.
    pages::ShowMainPage(0);
    EXPECT_EQ(Receivers(CTLN_MAIN_SELECTED), Heard(PAGE_MAIN));
    EXPECT_TRUE(Receivers(CTLN_PAGE_SHOWN).empty());
    pages::Start();
    Clear();
    appsink::ShowMainPage(0);
    EXPECT_EQ(Receivers(CTLN_MAIN_SELECTED), Heard(PAGE_MAIN));
    EXPECT_EQ(Receivers(CTLN_PAGE_SHOWN), Heard(PAGE_MAIN));
    ASSERT_EQ(Calls().size(), 4u);
    // Four calls in two pairs: 0 and 1 are the selection, 2 and 3 the showing. Checking 1 and 2
    // proves that the selection is complete before the page is shown.
    EXPECT_EQ(Calls()[1].uCode, uint32_t(CTLN_MAIN_SELECTED));
    EXPECT_EQ(Calls()[2].uCode, uint32_t(CTLN_PAGE_SHOWN));
    // Another page current: the main page is selected, not shown.
    pages::ShowPage(PAGE_OFF);
    Clear();
    pages::ShowMainPage(0);
    EXPECT_EQ(Receivers(CTLN_MAIN_SELECTED), Heard(PAGE_MAIN));
    EXPECT_TRUE(Receivers(CTLN_PAGE_SHOWN).empty());
    EXPECT_EQ(RootedSlot(), uint32_t(PAGE_OFF));
}

TEST_F(Pages, TheSharedArgumentCarriesAValue)
{
    EXPECT_EQ(pages::GetShared(), -1);
    pages::SetShared(5);
    EXPECT_EQ(pages::GetShared(), 5);
}

// A touch through the real gesture manager and the page manager's filter:
// under an open dialog the page is drawn but neither ticked nor touched.
TEST_F(Pages, ADialogFreezesThePageBelow)
{
    const argb PAGE_FILL = 0xFF00FF00u;
    uitouchsrc touch;
    refresh::SetScreen(PAGES_SCREEN, nullptr, &touch);
    pages::Start();
    controlstack* pMain = Slot(PAGE_MAIN)->GetControl(PAGES_SCREEN);
    controlfill fill(pMain);
    // The fill belongs to the page, not the dialog, so finding this colour later proves that the
    // page is still drawn underneath.
    fill.SetColor(PAGE_FILL, BLENDMODE_COPY);
    tapctl pageButton(pMain, {100, 100, 200, 200});
    controlstack dialog(nullptr, false, {0, 0, 1024, 768});
    tapctl dialogButton(&dialog, {600, 100, 200, 200});
    uisurface surface(1024, 768);
    // One frame is 20 ms: the clock moves first, then the tick reads the touch, then the screen is
    // drawn.
    auto Frame = [&] {
        m_clock.Advance(20);
        refresh::Tick();
        refresh::GetRenderer(PAGES_SCREEN).Render(&surface.DC(), nullptr);
    };
    auto Tap = [&](int32_t x, int32_t y) {
        // The press and the release each get a frame of their own, since the touch source is only
        // read during a tick.
        touch.m_bDown = true;
        touch.m_iX = x;
        touch.m_iY = y;
        Frame();
        touch.m_bDown = false;
        Frame();
    };
    Frame();
    ASSERT_TRUE(pages::ShowDialog(&dialog));
    Clear();
    m_clock.Advance(1000);
    // Makes sure that idle time has built up, so the small value after the taps can only come from
    // a new stamp.
    EXPECT_GE(pages::GetIdleTime(), 1000u);
    // This point lies inside the page's button and the next inside the dialog's, so one tap must
    // be lost and the other counted.
    Tap(150, 150);
    Tap(650, 150);
    EXPECT_EQ(pageButton.m_iTaps, 0);
    EXPECT_EQ(dialogButton.m_iTaps, 1);
    EXPECT_TRUE(Receivers(PAGECALL_IDLE).empty());
    // 500,500 lies outside both buttons, so the page's fill is what must show there.
    EXPECT_TRUE(PixelIs(surface.DC(), 500, 500, PAGE_FILL));
    // Every gesture stamps the idle time, the dialog's too.
    EXPECT_LE(pages::GetIdleTime(), 20u);

    pages::CloseDialog();
    Tap(150, 150);
    // The same point works once the dialog is closed, so it was the dialog that kept the earlier
    // tap from the button.
    EXPECT_EQ(pageButton.m_iTaps, 1);
    EXPECT_FALSE(Receivers(PAGECALL_IDLE).empty());
    // The touch source is a local object, so the screen must let go of it before the test ends.
    refresh::SetScreen(PAGES_SCREEN, nullptr, nullptr);
}

struct idlecase {
    const char* szName;
    uint32_t uKeyAt;
    uint32_t uTouchAt;
    uint32_t uNow;
    uint32_t uExpected;
};

// The smaller of the two wrapping differences.
TEST_F(Pages, IdleTimeCountsFromTheLaterOfTouchAndKey)
{
    // In the first case 0x200 - 0xFFFFFF00 wraps to 0x300. In the second the key is 0x120 old and
    // the touch 0x100, so 0x100 is wanted, although the key's stamp is the larger number.
    // Comparing the stamps themselves would pick the wrong one.
    const idlecase CASES[] = {
        {"across the wrap", 0xFFFFFF00u, 0xFFFFFF00u, 0x200u, 0x300u},
        {"the later touch", 0xFFFFFFF0u, 0x10u, 0x110u, 0x100u},
        {"the later key", 0x10u, 0xFFFFFFF0u, 0x110u, 0x100u},
        {"no time since", 0x7FFFFFFFu, 0x80000000u, 0x80000000u, 0u},
    };
    for (const idlecase& c : CASES) {
        SCOPED_TRACE(c.szName);
        m_clock.Set(c.uKeyAt);
        // Init stamps the key time with the current clock, so the clock has to be set before it,
        // and again before ResetIdle for the touch.
        keystroke::Init();
        m_clock.Set(c.uTouchAt);
        pages::ResetIdle();
        m_clock.Set(c.uNow);
        EXPECT_EQ(pages::GetIdleTime(), c.uExpected);
    }
}

// Kept outside the test because the mask source is a plain function without arguments and can't
// reach the test's locals.
uint32_t s_uKeyMask = 0;

uint32_t KeyMask()
{
    return s_uKeyMask;
}

TEST_F(Pages, IdleTimeStaysZeroWhileAKeyIsHeld)
{
    constexpr uint32_t KEY1 = 1u << 0;
    keystroke::SetMaskSource(KeyMask);
    keystroke::Init();
    pages::ResetIdle();
    auto Run = [&](uint32_t uMs) {
        // One tick for each millisecond, so the key scan sees time pass evenly instead of in one
        // jump.
        for (uint32_t u = 0; u < uMs; ++u) {
            m_clock.Advance(1);
            keystroke::Tick();
        }
    };
    Run(100);
    s_uKeyMask = KEY1;
    // A key is not taken as down at once; these 100 ms give it time, and the check after them
    // confirms it.
    Run(100);
    ASSERT_TRUE(keystroke::IsKeyDown(1));
    Run(10000);
    // Ten seconds after the press the idle time is still 0, so a held key counts as activity and
    // not just the moment it went down.
    EXPECT_EQ(pages::GetIdleTime(), 0u);
    s_uKeyMask = 0;
    Run(100);
    ASSERT_FALSE(keystroke::IsKeyDown(1));
    EXPECT_LE(pages::GetIdleTime(), 100u);
    m_clock.Advance(5000);
    EXPECT_GE(pages::GetIdleTime(), 5000u);
    // The release was accepted somewhere within the last 100 ms before the jump, so that much may
    // be added to the 5000.
    EXPECT_LE(pages::GetIdleTime(), 5100u);
    keystroke::SetMaskSource(nullptr);
}

TEST_F(Pages, ScreenNoticesGoIntoTheCurrentPage)
{
    pages::Start();
    pages::ShowPage(PAGE_CAL);
    Clear();
    pages::OnScreenNotice(nullptr, CTLN_WORK_RECT, 0, 0);
    // One entry although this page hears posted events twice: a screen notice goes through the
    // page's stack only, without the manager's own call.
    EXPECT_EQ(Receivers(CTLN_WORK_RECT), std::vector<uint32_t>{PAGE_CAL});
    EXPECT_EQ(Calls()[0].uSource, uint32_t(PAGESRC_STACK));
}

// The board description announces a stick to every page through the sink
// the page manager installs, and to none once it is shut down.
TEST_F(Pages, AnAttachedStickReachesEveryPage)
{
    stdoutcapture out; // the hot-plug handler prints what it got
    m_clock.Advance(10000);
    OnDeviceAdded(nullptr, L"storage", L"USB", L"/dev/sda1", 0, nullptr);
    std::vector<uint32_t> vHeard = Receivers(PAGEEVENT_USB_ATTACHED);
    ASSERT_FALSE(vHeard.empty());
    EXPECT_EQ(vHeard.front(), uint32_t(PAGE_OFF));
    EXPECT_EQ(vHeard.back(), uint32_t(PAGESLOT_SCREENSAVER));
    // The same device call is repeated after this; only the sink is gone, so silence shows that
    // Shutdown removed it.
    pages::Shutdown();
    Clear();
    OnDeviceAdded(nullptr, L"storage", L"USB", L"/dev/sda1", 0, nullptr);
    EXPECT_TRUE(Calls().empty());
    // Leaves the manager initialised, as the fixture had set it up.
    pages::Init();
}

using PagesDeathTest = Pages;

// The suite name ends in DeathTest, so the test framework runs it before the ordinary suites; the
// fixture is the same.
TEST_F(PagesDeathTest, PageIdsOutOfRange)
{
    EXPECT_ASSERTION(pages::ShowPage(PAGE_COUNT), "uPage<PAGE_COUNT");
    EXPECT_ASSERTION(pages::ShowMainPage(PAGES_MAIN_COUNT), "uMainIdx<PAGES_MAIN_COUNT");
}

} // namespace

namespace {

// The table as the program builds it: flat and screen-sized, the pages not
// built yet black placeholders.
TEST(PageTable, EveryPageShowsBlackAtTheBottom)
{
    imgtestenv env;
    // The managers must exist before Init and outlast Shutdown, because the page manager roots its
    // pages in them.
    CreateScreenManagers();
    pages::Init();
    for (uint32_t u = 0; u < PAGE_COUNT; ++u) {
        SCOPED_TRACE(u);
        page* pPage = pages::GetPage(u);
        ASSERT_NE(pPage, nullptr);
        EXPECT_EQ(pPage->GetControl(1), nullptr);
        controlstack* pRoot = pPage->GetControl(PAGES_SCREEN);
        if (u == PAGE_PAYMENT) {
            EXPECT_EQ(pRoot, nullptr);
            continue;
        }
        ASSERT_NE(pRoot, nullptr);
        EXPECT_FALSE(pRoot->IsHierarchical());
        EXPECT_EQ(pRoot->GetRect(), (rect{0, 0, 1024, 768}));
        // The off page has a layout of its own, so the child count and the black fill are not
        // checked for it.
        if (u == PAGE_OFF) {
            continue;
        }
        // The main page holds its two button stacks and the stack above them
        // over the black; the others are placeholders.
        ASSERT_EQ(pRoot->GetCount(), u == PAGE_MAIN ? 4 : 1);
        // Child 0 must be the fill, so the black lies at the start of the list, ahead of the
        // page's other controls.
        const controlfill* pFill = dynamic_cast<const controlfill*>(pRoot->GetChild(0));
        ASSERT_NE(pFill, nullptr);
        EXPECT_EQ(pFill->GetColor(), controlfill::DEFAULT_COLOUR);
    }
    for (page* pIdle : {pages::GetScreensaverPage(), pages::GetSleepPage()}) {
        ASSERT_NE(pIdle, nullptr);
        EXPECT_NE(pIdle->GetControl(PAGES_SCREEN), nullptr);
    }
    EXPECT_NE(pages::GetBlankPage(), nullptr);
    pages::Start();
    EXPECT_EQ(refresh::GetRoot(PAGES_SCREEN), pages::GetPage(PAGE_MAIN)->GetControl(PAGES_SCREEN));
    pages::Shutdown();
    // After Shutdown neither the screen manager nor the screen may still refer to the tree of a
    // page that is gone.
    EXPECT_EQ(GetScreenManager(0)->GetPanelStack().GetParent(), nullptr);
    EXPECT_EQ(refresh::GetRoot(PAGES_SCREEN), nullptr);
    DestroyScreenManagers();
}

} // namespace
