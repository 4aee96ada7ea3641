// The service frame: the trail's states and titles through Push, PopTo,
// Back, HideTrail and ShowCancelOnly, and the trail's clicks as the
// current page hears them, on the service-page rig with stand-in pages.
#include <gtest/gtest.h>

#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "service/menutemplate.h"
#include "service/servicepages.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

class MenuTemplate : public svcrig
{
protected:
    void SetUp() override
    {
        svcrig::SetUp();
        ShowPage(PAGE_MENU);
        Screen0().ShowFrame(true);
        g_menuTemplate.SetTitle(TEXT_MENU);
        Frame(2);
        // Opening the menu makes calls of its own. Dropping them here lets the tests count from
        // zero.
        Calls().clear();
    }

    static menutemplatebotpanel& Trail() { return *g_menuTemplate.GetBottomPanel(); }
    static uint32_t State(uint32_t uLevel) { return Trail().GetButton(uLevel)->GetState(); }
    // The states of every trail button made so far.
    static std::vector<uint32_t> States()
    {
        // The vector has one entry for each button, so comparing it also checks how many buttons
        // exist: {N, H} fails against {N, H, H}.
        std::vector<uint32_t> v;
        for (uint32_t u = 0; u < Trail().GetButtonCount(); ++u)
            v.push_back(State(u));
        return v;
    }
    static std::string Text(const cmnctl::txtctl& ctl) { return ustr(ctl.GetText()).Str(); }
    // How often a stand-in heard a code since the last clear.
    static int32_t Heard(uint32_t uSlot, uint32_t uCode)
    {
        int32_t n = 0;
        // The comparison adds 1 for a call that matches both slot and code, and 0 for any other.
        for (const svccall& c : Calls())
            n += c.uSlot == uSlot && c.uCode == uCode;
        return n;
    }
    // The stand-ins answer the trail the way service pages do.
    static void AnswerTrail(uint32_t uAnswer)
    {
        OnCall() = [uAnswer](const svccall& c) -> uint32_t {
            if (c.uCode == CTLN_TRAIL_LEVEL)
                g_menuTemplate.PopTo(c.uA);
            return c.uCode == CTLN_TRAIL_LEVEL ? uAnswer : 0;
        };
    }

    static constexpr uint32_t TEXT_MENU = 12;
    static constexpr uint32_t TEXT_SYSTEM = 179;
    static constexpr uint32_t TEXT_TIME = 145;
    static constexpr uint32_t H = ARROWBTN_HIDDEN;
    static constexpr uint32_t N = ARROWBTN_NORMAL;
};

TEST_F(MenuTemplate, PushPushPopToTopShowTheTitlesAboveTheCurrentPage)
{
    // At the top the only button belongs to the current page itself, and the current page's button
    // is hidden.
    EXPECT_EQ(States(), (std::vector<uint32_t>{H}));

    g_menuTemplate.Push(PAGE_SYSTEM);
    g_menuTemplate.SetTitle(TEXT_SYSTEM);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SYSTEM));
    EXPECT_EQ(g_menuTemplate.GetDepth(), 1u);
    // A push adds the button of the new level and shows the one above it, so the count is the
    // depth plus one.
    EXPECT_EQ(States(), (std::vector<uint32_t>{N, H}));
    EXPECT_EQ(Text(*Trail().GetButton(0)), "Menu");
    // The hidden button of the current page already holds its title. The next push only has to
    // show it, as the check after PAGE_TIME confirms.
    EXPECT_EQ(Text(*Trail().GetButton(1)), "System");
    EXPECT_EQ(Text(g_menuTemplate.GetTopPanel()->GetTitle()), "System");
    EXPECT_EQ(Trail().GetCancel().GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));

    g_menuTemplate.Push(PAGE_TIME);
    g_menuTemplate.SetTitle(TEXT_TIME);
    EXPECT_EQ(States(), (std::vector<uint32_t>{N, N, H}));
    EXPECT_EQ(Text(*Trail().GetButton(1)), "System");
    EXPECT_EQ(Text(g_menuTemplate.GetTopPanel()->GetTitle()), "Time & Delays");

    g_menuTemplate.PopTo(0);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    EXPECT_EQ(g_menuTemplate.GetDepth(), 0u);
    // PopTo hides the buttons of the levels it leaves but does not remove them: three remain
    // although the depth is 0.
    EXPECT_EQ(States(), (std::vector<uint32_t>{H, H, H}));
}

TEST_F(MenuTemplate, TitleParameterReachesTitleAndCurrentButton)
{
    g_menuTemplate.Push(PAGE_CONFIG);
    g_menuTemplate.SetTitle(14); // "UI Version: {1}"
    // Argument 0 fills the placeholder {1}, so the index is one lower than the number in the text.
    g_menuTemplate.SetTitleArg(0, wstr(L"x"));
    EXPECT_EQ(Text(g_menuTemplate.GetTopPanel()->GetTitle()), "UI Version: x");
    EXPECT_EQ(Text(*Trail().GetButton(1)), "UI Version: x");
    // The parameter belongs to the current level only, and the button above keeps its own text.
    EXPECT_EQ(Text(*Trail().GetButton(0)), "Menu");
}

TEST_F(MenuTemplate, TrailClickReachesCurrentPageWhichReturnsWithPopTo)
{
    g_menuTemplate.Push(PAGE_SYSTEM);
    g_menuTemplate.Push(PAGE_TIME);
    Frame(2);
    AnswerTrail(1);
    Calls().clear();
    TapCentre(*Trail().GetButton(0));
    EXPECT_EQ(Heard(PAGE_TIME, CTLN_TRAIL_LEVEL), 1);
    // The notice is the first call logged, ahead of those caused by the PopTo it triggers, and its
    // uA is 0 for the menu's level.
    EXPECT_EQ(Calls().front().uA, 0u);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    // The menu is current by the time the notice has been answered, yet it must not hear the same
    // click.
    EXPECT_EQ(Heard(PAGE_MENU, CTLN_TRAIL_LEVEL), 0);
    EXPECT_EQ(States(), (std::vector<uint32_t>{H, H, H}));

    // The trail moved into the menu's tree and still works there.
    g_menuTemplate.Push(PAGE_DATA);
    Frame(2);
    Calls().clear();
    TapCentre(*Trail().GetButton(0));
    EXPECT_EQ(Heard(PAGE_DATA, CTLN_TRAIL_LEVEL), 1);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
}

// The walk goes on from the old page's root, which is still alive; nothing
// of the new page's tree hears the notice.
TEST_F(MenuTemplate, PageThatDoesNotReportTheTrailHandledAfterPopTo)
{
    g_menuTemplate.Push(PAGE_SYSTEM);
    Frame(2);
    AnswerTrail(0);
    TapCentre(*Trail().GetButton(0));
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    EXPECT_EQ(Heard(PAGE_SYSTEM, CTLN_TRAIL_LEVEL), 1);
    EXPECT_EQ(Heard(PAGE_MENU, CTLN_TRAIL_LEVEL), 0);
    // Drawing goes on after the switch, so a trail left in a bad state by the unhandled notice
    // would show up here.
    Frame(2);
}

TEST_F(MenuTemplate, PushAfterHideTrailRestoresTheLevelsAbove)
{
    g_menuTemplate.Push(PAGE_SECURITY);
    g_menuTemplate.Push(PAGE_CHGPWD);
    g_menuTemplate.HideTrail();
    EXPECT_EQ(States(), (std::vector<uint32_t>{H, H, H}));
    // HideTrail changes only the buttons and leaves the depth alone. That is why the next push, to
    // depth 3, can show levels 0 to 2 again and hide only level 3.
    EXPECT_EQ(g_menuTemplate.GetDepth(), 2u);
    g_menuTemplate.Push(PAGE_DATA);
    EXPECT_EQ(States(), (std::vector<uint32_t>{N, N, N, H}));
}

TEST_F(MenuTemplate, CancelShownAloneSendsTrailCancelNeverALevel)
{
    g_menuTemplate.Push(PAGE_CHGTZ);
    g_menuTemplate.ShowCancelOnly();
    EXPECT_EQ(States(), (std::vector<uint32_t>{H, H}));
    EXPECT_EQ(Trail().GetCancel().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
    Frame(2);
    AnswerTrail(1);
    Calls().clear();
    TapCentre(Trail().GetCancel());
    EXPECT_EQ(Heard(PAGE_CHGTZ, CTLN_TRAIL_CANCEL), 1);
    EXPECT_EQ(Heard(PAGE_CHGTZ, CTLN_TRAIL_LEVEL), 0);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_CHGTZ));
    // The next navigation hides it again.
    g_menuTemplate.Back();
    EXPECT_EQ(Trail().GetCancel().GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
}

TEST_F(MenuTemplate, TwelveLevelsGrowTheTrailAndKeepEveryPage)
{
    const uint32_t uDepth = 12;
    for (uint32_t u = 0; u < uDepth; ++u)
        g_menuTemplate.Push(PAGE_LIGHTING + u);
    // Levels 0 to 12 need 13 buttons, the menu's included.
    EXPECT_EQ(Trail().GetButtonCount(), uDepth + 1);
    std::vector<uint32_t> vExpected(uDepth, N);
    vExpected.push_back(H);
    EXPECT_EQ(States(), vExpected);
    g_menuTemplate.PopTo(5);
    // The menu is level 0 and the first push is level 1, so level 5 holds the fifth page pushed,
    // PAGE_LIGHTING + 4.
    EXPECT_EQ(CurrentSlot(), PAGE_LIGHTING + 4);
    vExpected.assign(5, N);
    // Five levels above the current page are shown. The other 8 of the 13 buttons, level 5 and
    // those deeper, are hidden.
    vExpected.resize(uDepth + 1, H);
    EXPECT_EQ(States(), vExpected);
    // A deeper level again reuses its button.
    g_menuTemplate.Push(PAGE_DATA);
    EXPECT_EQ(Trail().GetButtonCount(), uDepth + 1);
    // From level 5 the push lands on level 6, whose button now has to name the new page instead of
    // the one pushed there earlier.
    EXPECT_EQ(Trail().GetPage(6), uint32_t(PAGE_DATA));
}

TEST_F(MenuTemplate, PopToAtOrBeyondTheDepthAndBackAtTheTopDoNothing)
{
    g_menuTemplate.Back();
    EXPECT_EQ(Heard(PAGE_MENU, CTLN_PAGE_SHOWN), 0);
    g_menuTemplate.Push(PAGE_SYSTEM);
    Calls().clear();
    // The depth is 1, so level 1 is the current page and 2 and 100 lie beyond it. None of them may
    // cause even a call to a page.
    for (uint32_t uLevel : {1u, 2u, 100u})
        g_menuTemplate.PopTo(uLevel);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SYSTEM));
    g_menuTemplate.Back();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    EXPECT_EQ(Heard(PAGE_MENU, CTLN_PAGE_SHOWN), 1);
}

TEST_F(MenuTemplate, WithoutPanelsPushOnlyShowsThePage)
{
    // Without a screen the frame has no panels. Push then still shows the page but records no
    // level, so the depth stays 0 and PopTo and Back have nothing to return to. The title and
    // trail calls have to cope with the missing panels.
    g_menuTemplate.Create(nullptr);
    EXPECT_EQ(Screen0().GetTopPanel(), nullptr);
    g_menuTemplate.Push(PAGE_SYSTEM);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SYSTEM));
    EXPECT_EQ(g_menuTemplate.GetDepth(), 0u);
    g_menuTemplate.SetTitle(TEXT_SYSTEM);
    g_menuTemplate.PopTo(0);
    g_menuTemplate.Back();
    g_menuTemplate.HideTrail();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SYSTEM));
}

} // namespace

namespace {

// The service pages in the table answer the trail.
class ServiceSlots : public svcrig
{
protected:
    // These two slots hold the real pages, so the answer to the trail comes from their own code
    // and not from AnswerTrail.
    std::vector<uint32_t> RealSlots() const override { return {PAGE_SYSTEM, PAGE_CONFIG}; }
};

TEST_F(ServiceSlots, PagesAnswerTheTrailWithPopTo)
{
    EXPECT_TRUE(servicepages::IsServiceSlot(PAGE_SYSTEM));
    EXPECT_FALSE(servicepages::IsServiceSlot(PAGE_MAIN));
    EXPECT_FALSE(servicepages::IsServiceSlot(PAGE_PAYMENT));
    ShowPage(PAGE_MENU);
    Screen0().ShowFrame(true);
    g_menuTemplate.Push(PAGE_SYSTEM);
    g_menuTemplate.Push(PAGE_CONFIG);
    Frame(2);
    // Config is at level 2, so button 1 stands for System. The click has to go back one level and
    // not all the way to the menu.
    control* pButton = g_menuTemplate.GetBottomPanel()->GetButton(1);
    TapCentre(*pButton);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SYSTEM));
    EXPECT_EQ(g_menuTemplate.GetDepth(), 1u);
}

} // namespace
