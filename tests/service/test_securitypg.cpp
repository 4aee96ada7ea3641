// The security page on the service-page rig with the real security module
// and the default users: what each user sees and may switch, what the data
// log hears, the message box for a user without passcode, and a re-login
// on the page's own pad.
#include <gtest/gtest.h>

#include <set>

#include "appsvc/secureuser.h"
#include "pages/dlgmsgbox.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "service/menutemplate.h"
#include "service/securitypg.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t PAD_KEY_POINT = 10;
constexpr uint32_t PAD_KEY_ENTER = 12;
constexpr uint32_t ROW_LOGIN = 0;
constexpr uint32_t ROW_TECH = 4;
constexpr uint32_t ROW_PAYMENT = 5;
constexpr uint32_t ROW_SO = 7;

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// Most actions go straight to the page's OnEvent, while taps are kept for the pad, the message box
// and the cases that test hit areas. Results are read from the page's controls, from the
// secureuser objects and from the events the rig collects.
class SecurityPage : public svcrig
{
protected:
    // The login question moves from the security page to the passcode page, so both run their real
    // code here.
    std::vector<uint32_t> RealSlots() const override { return {PAGE_SECURITY, PAGE_CHGPWD}; }
    void SetUp() override
    {
        svcrig::SetUp();
        // The box is created after the rig is set up and destroyed before the rig goes, the
        // reverse order of TearDown.
        CreateMessageBox();
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave the message box open, so the dialog is
        // closed before the box is destroyed.
        pages::CloseDialog();
        DestroyMessageBox();
        svcrig::TearDown();
    }

    // The cast is unchecked: it holds because RealSlots names PAGE_SECURITY, so that slot carries
    // a real securitypg.
    securitypg& Page() { return *static_cast<securitypg*>(Slot(PAGE_SECURITY)); }

    // From the menu, as its Security row opens the page.
    void Open(uint32_t uUser)
    {
        // The previous visit is left and its user logged out first, so a test can call Open
        // repeatedly, also for another user.
        g_menuTemplate.PopTo(0);
        secureuser::Logout();
        // Passing SECUREUSER_LOCK skips the login and keeps the logged-out state.
        if (uUser != SECUREUSER_LOCK) {
            // A fatal assertion returns from Open alone; the calling test runs on with its next
            // line.
            ASSERT_TRUE(LogIn(uUser)) << uUser;
        }
        ShowPage(PAGE_MENU);
        // As the menu leaves it.
        Screen0().ShowFrame(true);
        g_menuTemplate.Push(PAGE_SECURITY);
        Frame();
    }

    // Sends the click a control would report, without a tap and without moving the control itself.
    // Where the position of a switch matters, the test must call Select first.
    void Click(uint32_t uId, uint32_t uValue = 0) { Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_CLICK, uId, uValue); }
    // Turns a user index into its position in the list, as the two differ: with users 1, 2 and 4
    // listed, user 4 is at position 2.
    void Choose(uint32_t uUser)
    {
        for (uint32_t u = 0; u < Page().GetListedCount(); ++u)
            if (Page().GetListed(u) == uUser) {
                // The list is moved before the click is sent, so the page finds the new selection
                // when it handles the event.
                Page().GetUsers().Select(u);
                Click(securitypg::USERS_ID, u);
                return;
            }
        // Marks the test as failed but lets it go on with the old selection.
        ADD_FAILURE() << "user " << uUser << " is not listed";
    }

    // Keeps the order of the page, so comparisons check the sequence as well as the members.
    std::vector<uint32_t> Listed()
    {
        std::vector<uint32_t> v;
        for (uint32_t u = 0; u < Page().GetListedCount(); ++u)
            v.push_back(Page().GetListed(u));
        return v;
    }

    // Rows with a switch and rows with a read-only state.
    std::set<uint32_t> Rows(bool bSwitch)
    {
        std::set<uint32_t> set;
        for (uint32_t r = 0; r < SECURITY_PERM_ROW_CNT; ++r) {
            securitypg::permtile& tile = Page().GetPermTile(r);
            // The cast gives both branches one pointer type. A row where neither control is
            // visible is in neither set.
            const control* pShown = bSwitch ? static_cast<control*>(tile.pSwitch.get()) : tile.pValue.get();
            if (pShown->IsVisible())
                set.insert(r);
        }
        return set;
    }

    // Digits map to the key with their own number and the point to key 10, so "5555" presses key 5
    // four times and then enter. Other characters would give an index that belongs to no digit.
    void PadType(const wchar_t* pszCode)
    {
        for (const wchar_t* p = pszCode; *p != 0; ++p)
            TapCentre(*Page().GetPad().GetKey(*p == L'.' ? PAD_KEY_POINT : uint32_t(*p - L'0')));
        TapCentre(*Page().GetPad().GetKey(PAD_KEY_ENTER));
    }

    // Compares the type alone, so the events of other types that a step causes don't disturb a
    // count.
    static std::vector<securityevent> EventsOf(const std::wstring& sType)
    {
        std::vector<securityevent> v;
        for (const securityevent& ev : securerig::Events())
            if (ev.sType == sType)
                v.push_back(ev);
        return v;
    }
};

// The switches expected when the current user may change everything: each row but the payment row,
// which the page keeps hidden.
std::set<uint32_t> AllSwitchRows()
{
    std::set<uint32_t> set;
    for (uint32_t r = 0; r < SECURITY_PERM_ROW_CNT; ++r)
        if (r != ROW_PAYMENT)
            set.insert(r);
    return set;
}

// One visit to the page: who is logged in, whom they choose, and what must then be shown. An empty
// vListed also means that the list and the configure part are hidden.
struct viewcase {
    uint32_t uUser;
    uint32_t uChoose; // SECUREUSER_COUNT: the first selection
    std::vector<uint32_t> vListed;
    // SECUREUSER_NONE when the list is empty, as there is nobody to select.
    uint32_t uSelected;
    bool bPasscode;
    bool bSimple;
    std::set<uint32_t> setSwitches;
};

TEST_F(SecurityPage, EachUserSeesWhatItMayChange)
{
    // The order counts. The page keeps its selection when the same user returns, so a case that
    // checks the first selection must come before the other cases of that user. The top user
    // starts on SECUREUSER_LOCK, levels 6 and 3 on themselves. A user who selects itself gets no
    // switches, and level 2, without a passcode, offers just the login row.
    const viewcase CASES[] = {
        {SECUREUSER_TOP, SECUREUSER_COUNT, {1, 2, 3, 4, 5, 6, 7}, SECUREUSER_LOCK, true, false, {ROW_LOGIN}},
        {SECUREUSER_TOP, SECUREUSER_LEVEL6, {1, 2, 3, 4, 5, 6, 7}, SECUREUSER_LEVEL6, true, false, {}},
        {SECUREUSER_TOP, SECUREUSER_LEVEL1, {1, 2, 3, 4, 5, 6, 7}, SECUREUSER_LEVEL1, true, true, AllSwitchRows()},
        {SECUREUSER_TOP, SECUREUSER_LEVEL2, {1, 2, 3, 4, 5, 6, 7}, SECUREUSER_LEVEL2, false, false, {ROW_LOGIN}},
        {SECUREUSER_LEVEL6, SECUREUSER_COUNT, {1, 2, 3, 4, 5, 6, 7}, SECUREUSER_LEVEL6, true, false, {}},
        {SECUREUSER_LEVEL6, SECUREUSER_LEVEL1, {1, 2, 3, 4, 5, 6, 7}, SECUREUSER_LEVEL1, true, true, AllSwitchRows()},
        {SECUREUSER_LEVEL3, SECUREUSER_COUNT, {1, 2, 4}, SECUREUSER_LEVEL3, true, false, {}},
        {SECUREUSER_LEVEL3, SECUREUSER_LOCK, {1, 2, 4}, SECUREUSER_LOCK, true, false, {}},
        {SECUREUSER_LEVEL1, SECUREUSER_COUNT, {}, SECUREUSER_NONE, false, false, {}},
    };
    for (const viewcase& tc : CASES) {
        Open(tc.uUser);
        // SECUREUSER_COUNT is no user here but the mark for leaving the page's own selection
        // alone.
        if (tc.uChoose != SECUREUSER_COUNT)
            Choose(tc.uChoose);
        Frame();
        const std::string sCase = std::to_string(tc.uUser) + " choosing " + std::to_string(tc.uChoose);
        ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_SECURITY)) << sCase;
        EXPECT_EQ(Listed(), tc.vListed) << sCase;
        EXPECT_EQ(Page().GetSelectedUser(), tc.uSelected) << sCase;
        // These three show for every user in the table, even for level 1, whose list is empty.
        EXPECT_TRUE(Page().GetAccess().IsVisible()) << sCase;
        EXPECT_TRUE(Page().GetLogin().IsVisible()) << sCase;
        EXPECT_TRUE(Page().GetSeparator().IsVisible()) << sCase;
        EXPECT_EQ(Page().GetUsers().IsVisible(), !tc.vListed.empty()) << sCase;
        EXPECT_EQ(Page().GetConfigure().IsVisible(), !tc.vListed.empty()) << sCase;
        EXPECT_EQ(Page().GetChangePasscode().IsVisible(), tc.bPasscode) << sCase;
        EXPECT_EQ(Page().GetSimple().IsVisible(), tc.bSimple) << sCase;
        EXPECT_EQ(Rows(true), tc.setSwitches) << sCase;
        // In none of these cases is a bit shown as read-only; that needs a user with part of the
        // rights, as in the test with level 5.
        EXPECT_EQ(Rows(false), std::set<uint32_t>()) << sCase;
        // With the caption hidden as well, the payment row is gone altogether and not just without
        // a switch.
        EXPECT_FALSE(Page().GetPermTile(ROW_PAYMENT).pCaption->IsVisible()) << sCase;
    }
}

TEST_F(SecurityPage, TextsNameTheUserAndTheGesture)
{
    Open(SECUREUSER_LEVEL3);
    // The title belongs to the panel of the menu template, not to the page, so it is read from
    // there.
    EXPECT_EQ(Str(g_menuTemplate.GetTopPanel()->GetTitle().GetText()), "Security");
    EXPECT_EQ(Str(Page().GetAccess().GetText()), "Current access: Level 3");
    EXPECT_EQ(Str(Page().GetGesture().GetText()), "Current menu gesture: Normal gesture");
    // Nothing was chosen, so the button shows the first selection, which for level 3 is the user
    // itself.
    EXPECT_EQ(Str(Page().GetUsers().GetButton()->GetText()), "Level 3");
}

// A bit the current user lacks shows as a state, not a switch: level 5
// is given the right to configure users, but not the rest.
TEST_F(SecurityPage, BitsTheUserLacksAreReadOnly)
{
    // The top user must be logged in while level 5 gets its rights and code, because permission
    // changes are judged by the current user.
    Open(SECUREUSER_TOP);
    secureuser* pLevel5 = secureuser::GetByIndex(SECUREUSER_LEVEL5);
    for (uint32_t uBit : {SECPERM_LOGIN, SECPERM_CFGPWD, SECPERM_CFGUSR, SECPERM_SO})
        ASSERT_TRUE(pLevel5->SetPermission(uBit, true)) << uBit;
    ASSERT_TRUE(pLevel5->SetPasscode(L"5555"));
    secureuser::Logout();
    // The login goes by the code alone, so it succeeds as level 5 because of the passcode set
    // above.
    ASSERT_TRUE(secureuser::Login(L"5555", secureuser::ENTRY_NORMAL, false));
    // Open can't be used here: it would log level 5 out again.
    g_menuTemplate.PopTo(0);
    g_menuTemplate.Push(PAGE_SECURITY);
    Choose(SECUREUSER_LEVEL1);
    EXPECT_EQ(Rows(true), (std::set<uint32_t>{0, 1, 2, 3, ROW_SO}));
    // Row 5, payment, is in neither set, as it is hidden for this user too.
    EXPECT_EQ(Rows(false), (std::set<uint32_t>{ROW_TECH, 6, 8, 9, 10}));
    // The text gives the state of the selected level 1, not that of level 5 who is looking.
    EXPECT_EQ(Str(Page().GetPermTile(ROW_TECH).pValue->GetText()), "Disabled");
    EXPECT_EQ(Str(Page().GetPermTile(6).pValue->GetText()), "Disabled");
}

// The rules decide at the moment of the change: a user who may not make
// it sees the switch return to the user's actual state, without a text.
TEST_F(SecurityPage, RefusedChangeSnapsTheSwitchBack)
{
    // The page is built for level 6 and the user is then exchanged without showing it again. The
    // switches are therefore still there for a user who may not use them.
    Open(SECUREUSER_LEVEL6);
    Choose(SECUREUSER_LEVEL1);
    secureuser::Logout();
    ASSERT_TRUE(LogIn(SECUREUSER_LEVEL3));
    // A real tap would have moved the switch before the click arrives. Without this Select it
    // would still stand at 1, and the check below would pass even if the page did nothing.
    Page().GetPermTile(ROW_SO).pSwitch->Select(0);
    Click(securitypg::PERM_ID + ROW_SO, 0);
    EXPECT_EQ(Page().GetPermTile(ROW_SO).pSwitch->GetSelected(), 1u);
    EXPECT_TRUE(secureuser::GetByIndex(SECUREUSER_LEVEL1)->HasPermission(SECPERM_SO));
    // The simple entry switch gets the same treatment: moved first, then clicked, then expected
    // back at 1.
    Page().GetSimple().Select(0);
    Click(securitypg::SIMPLE_ID, 0);
    EXPECT_EQ(Page().GetSimple().GetSelected(), 1u);
    EXPECT_TRUE(secureuser::GetByIndex(SECUREUSER_LEVEL1)->IsSimpleEntry());
    EXPECT_FALSE(pages::IsDialogOpen());
}

// Only what really changes reaches the data log.
TEST_F(SecurityPage, DataLogHearsRealChangesOnly)
{
    Open(SECUREUSER_TOP);
    // Drops what opening the page and logging in have logged.
    securerig::Events().clear();
    Choose(SECUREUSER_LEVEL1);
    // Of the four clicks just the second changes something: the right goes from held to revoked,
    // and the rest ask for the state that is already there.
    Click(securitypg::PERM_ID + ROW_SO, 1); // already held
    Click(securitypg::PERM_ID + ROW_SO, 0);
    Click(securitypg::PERM_ID + ROW_SO, 0); // already revoked
    Click(securitypg::SIMPLE_ID, 1);        // already simple
    // Moving the selection away and back logs nothing either, since neither user has lost its
    // login.
    Choose(SECUREUSER_LEVEL3);
    Choose(SECUREUSER_LEVEL1);
    const std::vector<securityevent> EXPECTED = {{L"security", L"chgperm", L"of level1"}};
    EXPECT_EQ(securerig::Events(), EXPECTED);
}

// Revoking login and moving on leaves the user without passcode and rights.
TEST_F(SecurityPage, UserLeftWithoutLoginIsCleared)
{
    // Round 0 leaves the user by choosing another one, round 1 by leaving the page through the
    // trail.
    for (int iWay = 0; iWay < 2; ++iWay) {
        Open(SECUREUSER_TOP);
        Choose(SECUREUSER_LEVEL3);
        Click(securitypg::PERM_ID + ROW_LOGIN, 0);
        // The other rows vanish at once, but the user is cleared later, when the selection or the
        // page is left. Login can thus be given back until then.
        EXPECT_EQ(Rows(true), std::set<uint32_t>{ROW_LOGIN}) << iWay;
        EXPECT_FALSE(Page().GetSimple().IsVisible()) << iWay;
        // Emptied after the revocation, so the one clearuser event counted below must come from
        // leaving.
        securerig::Events().clear();
        if (iWay == 0)
            Choose(SECUREUSER_LEVEL1);
        else
            Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_TRAIL_LEVEL, 0, 0);
        const secureuser* pUser = secureuser::GetByIndex(SECUREUSER_LEVEL3);
        EXPECT_FALSE(pUser->HasPasscode()) << iWay;
        EXPECT_FALSE(pUser->HasPermission(SECPERM_SO)) << iWay;
        EXPECT_EQ(EventsOf(L"clearuser").size(), 1u) << iWay;
        // The next round needs level 3 with its login and passcode again, as a user already
        // cleared would log no second event.
        secureuser::Reload();
    }
    // Checked after the loop because just the last round, through the trail, leaves the page.
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
}

TEST_F(SecurityPage, LoginForAUserWithoutPasscodeAsksForOne)
{
    // The left button declines and the right one goes on to set a passcode. The casts give the
    // list a single element type.
    for (uint32_t uButton : {uint32_t(MSGBOX_LEFT), uint32_t(MSGBOX_RIGHT)}) {
        Open(SECUREUSER_TOP);
        Choose(SECUREUSER_LEVEL2);
        Click(securitypg::PERM_ID + ROW_LOGIN, 1);
        ASSERT_TRUE(pages::IsDialogOpen()) << uButton;
        EXPECT_EQ(Str(GetMessageBox()->GetTextLabel().GetText()), "You must set a passcode for this user to login.");
        // The right is already granted while the question is open; declining has to take it back.
        EXPECT_TRUE(secureuser::GetByIndex(SECUREUSER_LEVEL2)->HasPermission(SECPERM_LOGIN));
        Frame();
        TapCentre(GetMessageBox()->GetButton(uButton));
        Frame();
        EXPECT_FALSE(pages::IsDialogOpen()) << uButton;
        if (uButton == MSGBOX_LEFT) {
            EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SECURITY));
            EXPECT_FALSE(secureuser::GetByIndex(SECUREUSER_LEVEL2)->HasPermission(SECPERM_LOGIN));
            EXPECT_FALSE(Page().GetChangePasscode().IsVisible());
        } else {
            EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_CHGPWD));
            // The shared value tells the passcode page whose code to change, which its title
            // confirms.
            EXPECT_EQ(pages::GetShared(), int32_t(SECUREUSER_LEVEL2));
            EXPECT_EQ(Str(g_menuTemplate.GetTopPanel()->GetTitle().GetText()), "Change Level 2 Passcode");
        }
    }
}

// Back from the passcode page without a code: selecting again revokes login.
TEST_F(SecurityPage, ReturningWithoutAPasscodeRevokesTheLogin)
{
    Open(SECUREUSER_TOP);
    Choose(SECUREUSER_LEVEL2);
    Click(securitypg::PERM_ID + ROW_LOGIN, 1);
    // The box closes before its owner hears the answer.
    pages::CloseDialog();
    // The cookie names the question that is being answered. The answer is sent by hand, so the box
    // must be closed by hand too.
    Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_MSGBOX_ANSWER, securitypg::PASSCODE_COOKIE, MSGBOX_RIGHT);
    ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_CHGPWD));
    // The page comes back with level 2 still selected, finds no passcode and withdraws the login
    // it granted before the question.
    g_menuTemplate.Back();
    Frame();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SECURITY));
    EXPECT_EQ(Page().GetSelectedUser(), uint32_t(SECUREUSER_LEVEL2));
    EXPECT_FALSE(secureuser::GetByIndex(SECUREUSER_LEVEL2)->HasPermission(SECPERM_LOGIN));
}

TEST_F(SecurityPage, ReloginOnThePadStaysAndRebuildsTheList)
{
    Open(SECUREUSER_LEVEL3);
    // The starting point: the short list of level 3, which has to grow after the login.
    ASSERT_EQ(Listed(), (std::vector<uint32_t>{1, 2, 4}));
    TapCentre(Page().GetLogin());
    ASSERT_TRUE(Page().GetPad().IsVisible());
    EXPECT_EQ(Page().GetPad().GetModes(), uint32_t(SECMODE_RELOG));
    // No user is named on the pad; the code alone decides that level 6 is logged in.
    PadType(TEST_DEFAULT_CODES[SECUREUSER_LEVEL6]);
    Frame();
    EXPECT_FALSE(Page().GetPad().IsVisible());
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LEVEL6));
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SECURITY));
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    // The selection moves to the new user instead of staying on level 3, although level 3 is still
    // listed.
    EXPECT_EQ(Page().GetSelectedUser(), uint32_t(SECUREUSER_LEVEL6));
    EXPECT_EQ(Str(Page().GetAccess().GetText()), "Current access: Level 6");
}

// Another user in the menu meanwhile: the list follows when shown again.
TEST_F(SecurityPage, ShownAgainForAnotherUserRebuilds)
{
    Open(SECUREUSER_LEVEL6);
    Choose(SECUREUSER_LEVEL1);
    // The same user returns, so the choice of level 1 survives. With level 3 afterwards both the
    // list and the selection start anew.
    Open(SECUREUSER_LEVEL6);
    EXPECT_EQ(Page().GetSelectedUser(), uint32_t(SECUREUSER_LEVEL1));
    Open(SECUREUSER_LEVEL3);
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{1, 2, 4}));
    EXPECT_EQ(Page().GetSelectedUser(), uint32_t(SECUREUSER_LEVEL3));
}

// A real tap on a switch's option changes that bit and nothing else.
TEST_F(SecurityPage, TappedSwitchChangesItsBit)
{
    Open(SECUREUSER_TOP);
    Choose(SECUREUSER_LEVEL1);
    Frame();
    cmnctl::radio& sw = *Page().GetPermTile(ROW_SO).pSwitch;
    rect r = sw.GetRect();
    // The rectangle is relative to the parent, but Tap needs screen coordinates. With two options
    // of equal height, a quarter of the way down is the middle of the first: at height 80 the tap
    // lands at 20, inside 0 to 40.
    control::LocalToScreenRect(&r, sw.GetParent(), &r);
    // The options run down the service screen: Disabled first.
    Tap(r.x + r.w / 2, r.y + r.h / 4);
    Frame();
    EXPECT_FALSE(secureuser::GetByIndex(SECUREUSER_LEVEL1)->HasPermission(SECPERM_SO));
    EXPECT_EQ(sw.GetSelected(), 0u);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SECURITY));
    // The login pad must stay closed: neither the tap on the switch nor the one on the user list
    // may be taken for the login button.
    EXPECT_FALSE(Page().GetPad().IsVisible());
    TapCentre(*Page().GetUsers().GetButton());
    Frame();
    EXPECT_FALSE(Page().GetPad().IsVisible());
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SECURITY));
}

} // namespace
