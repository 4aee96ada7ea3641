// The main menu on the service-page rig: which rows show, where and how
// enabled for each user and feature, the flags for each number of locales,
// a language change, and the two exits as the services hear them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "appsvc/secureuser.h"
#include "cmnctl/palette.h"
#include "config/cfglocale.h"
#include "config/cfgsetting.h"
#include "linux/linuxsyscfg.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "pourrig.h"
#include "service/menupg.h"
#include "service/menutemplate.h"
#include "services/watchdog.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

// Where a hidden row's button is put: the full size of a button, but wholly off the screen, since
// -400 + 300 is still below 0.
constexpr rect PARKED = {-400, -400, 80, 300};
constexpr uint32_t SYSMAN_VERSION = 0x01260004;

// The rows each user may open (row 9, payment, never shows).
const std::set<uint32_t> LOGIN_ROWS = {10, 11, 12, 13};

// Lists what a user may open, not what shows: a row that shows but is not in the set must be drawn
// disabled.
struct usercase {
    uint32_t uUser;
    std::set<uint32_t> setEnabled;
};

// Takes the set by value, so adding rows for one user leaves LOGIN_ROWS unchanged for the others.
std::set<uint32_t> With(std::set<uint32_t> set, std::initializer_list<uint32_t> more)
{
    set.insert(more);
    return set;
}

// Rights only grow down the list. SECUREUSER_LOCK stands for nobody logged in, who can still open
// the login rows.
const usercase USER_CASES[] = {
    {SECUREUSER_LOCK, LOGIN_ROWS},
    {SECUREUSER_LEVEL1, With(LOGIN_ROWS, {2})},
    {SECUREUSER_LEVEL3, With(LOGIN_ROWS, {1, 2, 3, 4, 5})},
    {SECUREUSER_LEVEL6, With(LOGIN_ROWS, {0, 1, 2, 3, 4, 5, 6, 7, 8})},
    {SECUREUSER_TOP, With(LOGIN_ROWS, {0, 1, 2, 3, 4, 5, 6, 7, 8})},
};

// Row -> its slot from the top of its column, for the features on and off
// (no flavour slots in the rig's settings).
struct layoutcase {
    bool bFeatures;
    std::vector<std::pair<uint32_t, int32_t>> vRowSlots;
};
// Switching the features off takes out rows 3, 5 and 11, and the rows below close up: row 4 moves
// from slot 3 to 2, and row 12 from slot 6 to 3. The second column is the same in both cases.
const layoutcase LAYOUT_CASES[] = {
    {true, {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {11, 5}, {12, 6}, {0, 0}, {6, 1}, {8, 2}, {10, 3}, {13, 4}}},
    {false, {{1, 0}, {2, 1}, {4, 2}, {12, 3}, {0, 0}, {6, 1}, {8, 2}, {10, 3}, {13, 4}}},
};

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// A slot is 80 along x plus a gap of 10, counted from the right: slot 0 is at 874 and slot 6 at
// 874 - 540 = 334. The columns lie side by side along y, the first ending at 370 and the second
// starting at 398.
rect RowRect(uint32_t uRow, int32_t iSlot)
{
    return rect{874 - 90 * iSlot, MENU_ROWS[uRow].uColumn == 0 ? 70 : 398, 80, 300};
}

// Every test enters the menu through Enter(), which fixes the user and shows the page afresh, and
// then looks at the buttons, the settings or the trace of service calls.
class MenuPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_MENU}; }

    // The menu is a control inside its page, so it is looked up in the slot by its id; the cast is
    // unchecked.
    menupg& Menu() { return *static_cast<menupg*>(Slot(PAGE_MENU)->GetControl(PAGES_SCREEN)); }

    // Three separate sources switch together here: the interface restriction, the system manager's
    // feature list and the data logger's connection. Call it before Enter(), since the rows are
    // laid out when the menu shows.
    void SetFeatures(bool bOn)
    {
        vCfgSetting.SetInterfaceRestriction(bOn ? RESTRICT_NONE : RESTRICT_SELF);
        OnSysmanVersion(nullptr, 2, SYSMAN_VERSION, bOn ? L"time" : L"ntpd");
        DataLogConnected() = bOn;
    }

    void Enter(uint32_t uUser)
    {
        // Starts from nobody logged in, so that a user from an earlier round leaves no rights
        // behind; for SECUREUSER_LOCK this is all there is to do.
        secureuser::Logout();
        if (uUser != SECUREUSER_LOCK) {
            ASSERT_TRUE(LogIn(uUser)) << uUser;
        }
        // Goes through the main page first, so that the menu is really shown again even if it was
        // already up.
        ShowPage(PAGE_MAIN);
        ShowPage(PAGE_MENU);
        Frame();
    }

    // The services' calls and what the main page heard.
    static std::vector<std::string> ExitTrace()
    {
        std::vector<std::string> v;
        // rfind(text, 0) == 0 asks whether the line starts with the text. Lines of pages are
        // dropped except those of page 27, and the space after the number keeps a longer number
        // from matching.
        for (const std::string& s : Trace())
            if (s.rfind("page ", 0) != 0 || s.rfind("page 27 ", 0) == 0)
                v.push_back(s);
        return v;
    }
};

// Goes through both layouts with every user. The position depends on the features alone and the
// state on the user alone, so a mistake in one does not hide in the other.
TEST_F(MenuPage, RowsByUserAndFeature)
{
    for (const layoutcase& layout : LAYOUT_CASES) {
        SetFeatures(layout.bFeatures);
        for (const usercase& user : USER_CASES) {
            Enter(user.uUser);
            std::set<uint32_t> setShown;
            for (const auto& [uRow, iSlot] : layout.vRowSlots) {
                setShown.insert(uRow);
                cmnctl::menubtn& btn = Menu().GetRowButton(uRow);
                EXPECT_EQ(btn.GetRect(), RowRect(uRow, iSlot)) << "row " << uRow;
                uint32_t uState = user.setEnabled.count(uRow) ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_DISABLED;
                EXPECT_EQ(btn.GetState(), uState) << "user " << user.uUser << " row " << uRow;
            }
            // Rows that the layout does not name must be both hidden and parked; a button left in
            // its old place would otherwise go unnoticed.
            for (uint32_t uRow = 0; uRow < MENU_ROW_CNT; ++uRow) {
                if (setShown.count(uRow))
                    continue;
                EXPECT_EQ(Menu().GetRowButton(uRow).GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN)) << uRow;
                EXPECT_EQ(Menu().GetRowButton(uRow).GetRect(), PARKED) << uRow;
            }
        }
    }
}

TEST_F(MenuPage, FlavourSlotsShowDrinkOptionsAndMoveTheColumnDown)
{
    // Brings settings that have flavour slots, which the plain rig lacks.
    pourrig rig;
    ASSERT_TRUE(rig.IsLoaded());
    ASSERT_GT(vCfgSetting.GetFlavorSlotCount(), 0u);
    Enter(SECUREUSER_LEVEL6);
    // Row 7 now takes slot 2, so row 8 moves from slot 2 to 3 and row 10 from 3 to 4.
    for (const auto& [uRow, iSlot] : std::vector<std::pair<uint32_t, int32_t>>{{0, 0}, {6, 1}, {7, 2}, {8, 3}, {10, 4}})
        EXPECT_EQ(Menu().GetRowButton(uRow).GetRect(), RowRect(uRow, iSlot)) << uRow;
}

// The feature list as the system manager sends it.
TEST_F(MenuPage, ScheduleRowFollowsTheSystemManagersFeatures)
{
    // Two features in one list show that "time" is found among others and not only when it stands
    // alone.
    ASSERT_TRUE(StartSysman({"--features", "update,time"}));
    Enter(SECUREUSER_LEVEL3);
    EXPECT_EQ(Menu().GetRowButton(5).GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
    EXPECT_EQ(Menu().GetRowButton(5).GetRect(), RowRect(5, 4));
}

TEST_F(MenuPage, DataLoggingRowAndTheLogoutReachTheService)
{
    ASSERT_TRUE(StartDatalog());
    SetFeatures(false);
    Enter(SECUREUSER_LEVEL3);
    EXPECT_EQ(Menu().GetRowButton(11).GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
    // Only rows 1, 2 and 4 stand above it, because rows 3 and 5 are off, so it gets slot 3.
    EXPECT_EQ(Menu().GetRowButton(11).GetRect(), RowRect(11, 3));
    TapCentre(Menu().GetSave());
    Frame();
    // The logout has to arrive at the service itself, together with the way the menu was left.
    EXPECT_NE(ServiceLine({"RECV event", "logout", "save"}), "");
}

TEST_F(MenuPage, LabelsShowTheVersionAndTheUser)
{
    Enter(SECUREUSER_LEVEL3);
    // The space at the end belongs to the label's text.
    EXPECT_EQ(Str(Menu().GetVersion().GetText()), "UI Version: v1.38.004 ");
    EXPECT_EQ(Str(Menu().GetAccess().GetText()), "Current access: Level 3");
    EXPECT_EQ(Str(g_menuTemplate.GetTopPanel()->GetTitle().GetText()), "Menu");
    EXPECT_TRUE(g_menuTemplate.GetTopPanel()->IsVisible());
    EXPECT_TRUE(g_menuTemplate.GetBottomPanel()->IsVisible());
    // Copied out so that it can be searched; the three calls must have been made, in whatever
    // order.
    const std::vector<std::string> vShown(Trace().begin(), Trace().end());
    EXPECT_NE(std::find(vShown.begin(), vShown.end(), "ssman::SetVideoOff"), vShown.end());
    EXPECT_NE(std::find(vShown.begin(), vShown.end(), "datalog::SetMode 3 menu"), vShown.end());
    EXPECT_NE(std::find(vShown.begin(), vShown.end(), "datalog::HoldStatus on"), vShown.end());
}

TEST_F(MenuPage, RowClickOpensItsPageOnlyWithThePermission)
{
    Enter(SECUREUSER_LEVEL1);
    TapCentre(Menu().GetRowButton(0)); // System: disabled
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    // Sends the click straight to the menu, past the disabled button: the handler must check the
    // permission itself and not rely on the button to hold the click back.
    Menu().OnMessage(nullptr, CTLN_CLICK, 0, 0);
    Menu().OnMessage(nullptr, CTLN_CLICK, 50, 0); // no such row
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    TapCentre(Menu().GetRowButton(12)); // Security
    // Security is one of the login rows, so level 1 may open it, and the page goes onto the trail
    // as its first level.
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SECURITY));
    EXPECT_EQ(g_menuTemplate.GetDepth(), 1u);
}

struct flagcase {
    uint32_t uLocales;
    std::vector<cmnctl::point> vCentres; // flags 1 to n
};

// Makes a straight run of centres: from y 97 in steps of 82, eight points end at 97 + 7 * 82 =
// 671.
std::vector<cmnctl::point> Column(int32_t x, int32_t y, int32_t iStep, uint32_t uCount)
{
    std::vector<cmnctl::point> v;
    for (uint32_t u = 0; u < uCount; ++u)
        v.push_back(cmnctl::point{x, y + iStep * int32_t(u)});
    return v;
}

// Puts the second column after the first, which is also the order in which the flags are numbered.
std::vector<cmnctl::point> Join(std::vector<cmnctl::point> a, const std::vector<cmnctl::point>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Locale 0 gets no flag, so n locales need n - 1 flags. Up to 9 locales they stand in one column.
// From 10 on there are two, the second half a step lower: with a step of 144 it starts at 96 + 72
// = 168, with 64 at 96 + 32 = 128. With 25 locales the layout is that of 20, since 19 flags is the
// limit.
TEST(MenuFlags, LayoutForEachLocaleCount)
{
    const flagcase CASES[] = {
        {0, {}},
        {1, {}},
        {2, {{215, 384}}},
        {3, {{215, 96}, {215, 672}}},
        {9, Column(215, 97, 82, 8)},
        {10, Join(Column(244, 96, 144, 5), Column(186, 168, 144, 4))},
        {20, Join(Column(244, 96, 64, 10), Column(186, 128, 64, 9))},
        {25, Join(Column(244, 96, 64, 10), Column(186, 128, 64, 9))},
    };
    for (const flagcase& c : CASES) {
        cmnctl::point apt[MENU_FLAG_CNT] = {};
        // The return value is the number of flags placed. Entry 0 of the array is not counted,
        // which is why the comparison below reads from u + 1.
        const uint32_t n = menupg::LayFlags(c.uLocales, apt);
        ASSERT_EQ(n, c.vCentres.size()) << c.uLocales;
        for (uint32_t u = 0; u < n; ++u) {
            EXPECT_EQ(apt[u + 1].x, c.vCentres[u].x) << c.uLocales << " flag " << u + 1;
            EXPECT_EQ(apt[u + 1].y, c.vCentres[u].y) << c.uLocales << " flag " << u + 1;
        }
    }
}

TEST_F(MenuPage, FlagsFollowTheLocalesAndAClickChangesTheLanguage)
{
    ASSERT_TRUE(LoadLocales({"us", "fr", "de"}));
    // Three locales are loaded, and locale 0 is there besides them, which makes four.
    ASSERT_EQ(g_cfgLocale.GetLocaleCount(), 4u);
    Enter(SECUREUSER_LEVEL3);
    // Looks at the first five flags: 0, the three that belong to a locale, and 4, the first one
    // past them.
    auto States = [this] {
        std::vector<uint32_t> v;
        for (uint32_t u = 0; u < 5; ++u)
            v.push_back(Menu().GetFlag(u).GetState());
        return v;
    };
    // The flag of the current locale is the flagged one, so the index found here decides which
    // state is expected where.
    const uint32_t uCur = g_cfgLocale.GetCurLocale();
    ASSERT_EQ(uCur, 1u);
    EXPECT_EQ(States(),
              (std::vector<uint32_t>{FLAGBTN_HIDDEN, FLAGBTN_FLAGGED, FLAGBTN_NORMAL, FLAGBTN_NORMAL, FLAGBTN_HIDDEN}));
    EXPECT_EQ(Menu().GetFlag(MENU_FLAG_CNT - 1).GetState(), uint32_t(FLAGBTN_HIDDEN));

    Frame();
    TapCentre(Menu().GetFlag(3));
    EXPECT_EQ(g_cfgLocale.GetCurLocale(), 3u);
    EXPECT_EQ(vCfgSetting.GetLocale(), 3u);
    // The settings keep the locale's name and not its index.
    EXPECT_NE(SettingsDump().find("<locale>de</locale>"), std::string::npos) << SettingsDump();
    EXPECT_EQ(States(),
              (std::vector<uint32_t>{FLAGBTN_HIDDEN, FLAGBTN_NORMAL, FLAGBTN_NORMAL, FLAGBTN_FLAGGED, FLAGBTN_HIDDEN}));

    // Ids past the locales change nothing.
    for (uint32_t uId : {MENU_FLAG_ID, MENU_FLAG_ID + 4, MENU_FLAG_ID + MENU_FLAG_CNT - 1})
        Menu().OnMessage(nullptr, CTLN_CLICK, uId, 0);
    // The ids tried are flag 0, flag 4, which equals the number of locales, and the last flag.
    // None has a button showing, so the handler has to check the range itself.
    EXPECT_EQ(g_cfgLocale.GetCurLocale(), 3u);
}

// With one locale there is nothing to choose, so even the current one shows no flag.
TEST_F(MenuPage, SingleLocaleShowsNoFlag)
{
    ASSERT_EQ(g_cfgLocale.GetLocaleCount(), 1u);
    Enter(SECUREUSER_LEVEL3);
    for (uint32_t u = 0; u < MENU_FLAG_CNT; ++u)
        EXPECT_EQ(Menu().GetFlag(u).GetState(), uint32_t(FLAGBTN_HIDDEN)) << u;
}

TEST_F(MenuPage, SaveAndExitCommitsLogsOutAndReturnsToTheCustomer)
{
    Enter(SECUREUSER_LEVEL3);
    // One change goes to the settings and one to the security data. They are saved in separate
    // files, and the exit must write both.
    vCfgSetting.SetVolumeUnit(UNIT_US);
    ASSERT_TRUE(secureuser::GetByIndex(SECUREUSER_LEVEL1)->SetPasscode(L"1234"));
    // Drops the calls made on entering, so that the trace below starts with the tap.
    Trace().clear();
    TapCentre(Menu().GetSave());
    // This frame shows the button pressed; the next one leaves.
    EXPECT_EQ(Menu().GetSave().GetState(), uint32_t(cmnctl::MENUBTN_SELECTED));
    EXPECT_TRUE(ExitTrace().empty());
    // The choice is already made; if this second click counted, the trace below would say
    // "discard".
    Menu().OnMessage(nullptr, CTLN_CLICK, MENU_DISCARD_ID, 0); // ignored meanwhile
    Frame();
    // The order is part of the check: the configuration is logged before the logout, and the main
    // page gets its last two events only after that.
    EXPECT_EQ(ExitTrace(), (std::vector<std::string>{
                               "datalog::HoldStatus off",
                               "datalog::LogConfig",
                               "page 27 event 1 32721",
                               "datalog::LogEvent security logout save",
                               "page 27 event 22 0",
                               "page 27 event 20 0",
                           }));
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MAIN));
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
    EXPECT_FALSE(g_menuTemplate.GetTopPanel()->IsVisible());
    EXPECT_NE(ReadFileBytes(Dir().File("var/kelvro/settings.xml")).find("US"), std::string::npos);
    // What was saved comes back from the files.
    vCfgSetting.Load();
    secureuser::Reload();
    EXPECT_EQ(vCfgSetting.GetVolumeUnit(), uint32_t(UNIT_US));
    EXPECT_TRUE(secureuser::GetByIndex(SECUREUSER_LEVEL1)->CheckPasscode(L"1234"));
}

// The keep-alive stops for the service user and comes back at the exit.
TEST_F(MenuPage, WatchdogSeesTheServiceLoginAndTheExit)
{
    int aiPipe[2];
    // Nonblocking, so that the read at the end returns at once if nothing was written.
    ASSERT_EQ(pipe2(aiPipe, O_NONBLOCK | O_CLOEXEC), 0);
    WatchdogInit(aiPipe[1]);
    // One frame and then one round of the watchdog, so that it sees the user as that frame left
    // it.
    auto Pass = [this] {
        Frame();
        WatchdogService();
    };
    Pass();
    Enter(SECUREUSER_LEVEL3);
    Pass();
    // The exit waits one frame after the click, hence the two passes.
    Menu().OnMessage(nullptr, CTLN_CLICK, MENU_SAVE_ID, 0);
    Pass();
    Pass();
    char acBytes[16] = {};
    // With nothing in the pipe read() gives -1, which the max() below turns into an empty string
    // instead of a huge length.
    const ssize_t n = read(aiPipe[0], acBytes, sizeof(acBytes));
    // The watchdog must let go of the pipe before both ends are closed, or it would write to a
    // closed descriptor in later tests.
    WatchdogInit(WATCHDOG_NONE);
    close(aiPipe[0]);
    close(aiPipe[1]);
    // Three bytes from four passes: "k" before the login, "V" for the service user and "k" again
    // at the exit; one pass writes nothing.
    EXPECT_EQ(std::string(acBytes, size_t(std::max<ssize_t>(n, 0))), "kVk");
}

TEST_F(MenuPage, DiscardAndExitReadsBothFilesAgain)
{
    Enter(SECUREUSER_LEVEL3);
    const uint32_t uUnit = vCfgSetting.GetVolumeUnit();
    // Picks whichever unit is not set, so the value really differs from the file and its return
    // can be seen.
    vCfgSetting.SetVolumeUnit(uUnit == UNIT_US ? UNIT_METRIC : UNIT_US);
    ASSERT_TRUE(secureuser::GetByIndex(SECUREUSER_LEVEL1)->SetPasscode(L"1234"));
    Trace().clear();
    TapCentre(Menu().GetDiscard());
    Frame();
    const std::vector<std::string> v = ExitTrace();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front(), "datalog::HoldStatus off");
    // Only the last four lines are compared, as reading the files again may add others before
    // them. The min() keeps the start inside the list when it is shorter than four.
    const std::vector<std::string> vTail(v.end() - std::min<size_t>(v.size(), 4), v.end());
    EXPECT_EQ(vTail, (std::vector<std::string>{
                         "page 27 event 1 32721",
                         "datalog::LogEvent security logout discard",
                         "page 27 event 22 0",
                         "page 27 event 20 0",
                     }));
    // Both the unit and the old passcode must be back, which takes reading both files.
    EXPECT_EQ(vCfgSetting.GetVolumeUnit(), uUnit);
    EXPECT_FALSE(secureuser::GetByIndex(SECUREUSER_LEVEL1)->CheckPasscode(L"1234"));
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MAIN));
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
}

TEST_F(MenuPage, FailedSaveIsLoggedAndTheMenuStillLeaves)
{
    Enter(SECUREUSER_LEVEL3);
    // Neither temporary file can be made.
    Dir().MakeDir("var/kelvro/settings.xml.tmp/x");
    // A directory that is not empty stands where the temporary file should go, so that file cannot
    // be opened for writing.
    Dir().MakeDir("var/kelvro/security.xml.tmp/x");
    // Capturing has to start before the click, as the messages come during the frames that follow.
    logcapture log;
    Menu().OnMessage(nullptr, CTLN_CLICK, MENU_SAVE_ID, 0);
    Frame(2);
    EXPECT_TRUE(log.Contains("Could not save settings")) << log.Lines().size();
    // The second message shows that the failure of the first file did not stop the attempt on the
    // other.
    EXPECT_TRUE(log.Contains("Could not save security file"));
    // A failed save must not trap the user in the service menu.
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MAIN));
}

} // namespace

namespace {

TEST_F(MenuPage, DrawnInItsFrame)
{
    ASSERT_TRUE(LoadLocales({"us", "fr"}));
    // With the features on, the longest set of rows that the plain rig can give is drawn.
    SetFeatures(true);
    Enter(SECUREUSER_LEVEL3);
    Frame(3);
    // Setting this variable keeps a picture of the menu to look at; the checks do not depend on
    // it.
    if (const char* sz = getenv("KELVRO_MENU_PNG"))
        SavePng(sz);
    // Between the columns and the labels only the backdrop shows.
    EXPECT_TRUE(AreaIs(Surface(), rect{150, 250, 30, 250}, PALETTE_BACKDROP));
    // Each button's face just inside its corner, enabled or not.
    for (uint32_t uRow : {1u, 0u}) {
        // Row 1 is open to level 3 and row 0 is not, so the pair covers an enabled and a disabled
        // button.
        const cmnctl::menubtn& btn = Menu().GetRowButton(uRow);
        EXPECT_TRUE(AreaIs(Surface(), rect{btn.GetRect().x + 2, btn.GetRect().y + 2, 4, 4}, btn.GetBackColour()));
    }
    // Being disabled must show in the text's colour.
    EXPECT_NE(Menu().GetRowButton(0).GetTextColour(), Menu().GetRowButton(1).GetTextColour());
    // The title's text lies in the panel along the far side.
    const rect rTitle = DrawnBounds(Surface(), PALETTE_BACKDROP, rect{954, 0, 70, 768});
    // The text runs along y, so its length is the height of the drawn area.
    EXPECT_GT(rTitle.h, 50);
    // The current locale's flag glows; the other does not.
    EXPECT_EQ(Menu().GetFlag(1).GetState(), uint32_t(FLAGBTN_FLAGGED));
    EXPECT_GT(CountPixels(Surface(), Menu().GetFlag(1).GetRect(), PALETTE_BACKDROP), 0);
}

} // namespace
