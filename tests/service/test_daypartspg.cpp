// The screensaver schedule page on the service-page rig with the real
// screensaver manager and video request state, a test's video socket
// peer and a screensaver folder of three playlists: the cell texts, the
// mode switch, the time fields' Enter chain, the preview box with its
// slide, its tap and the requests on showing and leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "appsvc/secureuser.h"
#include "config/cfgsetting.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "pages/ssman.h"
#include "pages/videostate.h"
#include "service/daypartspg.h"
#include "service/menutemplate.h"
#include "services/videoclient.h"
#include "svcrig.h"
#include "videopeer.h"
#include "winman/notice.h"

namespace {

// Half of the 1024 by 768 that the slide check divides by, so the scaled slide takes half the box
// each way and its centring can be measured.
constexpr uint16_t SLIDE_W = 512;
constexpr uint16_t SLIDE_H = 384;

// Narrows the page's wide text so that a failed comparison prints readable strings.
std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// Each test starts with the playlists scanned, the video peer connected, a level 6 user logged in
// and the menu showing. Tests either open the page with Open() or ask its methods directly.
class DaypartsPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_DAYPARTS}; }

    void SetUp() override
    {
        svcrig::SetUp();
        const std::string sDir = std::string(IMG_DIR_SS) + "/";
        // The files give one list without a daypart, one active list and one inactive list. On the
        // page they are rows 0, 1 and 2, while ssman counts only the last two: listA.txt is its
        // playlist 0 and listB.txt its playlist 1.
        Dir().Write(sDir + "list.txt", "a.mp4\n");
        Dir().Write(sDir + "listA.txt", ":daypart 8:00 12:30\nb.mp4\n");
        Dir().Write(sDir + "listB.txt", ":daypart 13:00 23:15\n:inactive\nc.mp4\n");
        m_env.Write(sDir + "slide.tga", FlatTga(SLIDE_W, SLIDE_H, 0xFF2040A0u));
        video::PlayPlaylist(wstr(), false);
        videoclient::Init();
        video::InitState();
        ssman::Init();
        // The scan has to come after the files are written, because the rows the tests expect come
        // from it.
        ssman::ScanDirectory();
        ASSERT_TRUE(m_peer.Connect());
        // Throws away what was sent on connecting, so that a later Drain() holds only what the
        // page caused.
        Drain();
        ASSERT_TRUE(LogIn(SECUREUSER_LEVEL6));
        ShowPage(PAGE_MENU);
    }

    void Open()
    {
        g_menuTemplate.Push(PAGE_DAYPARTS);
        Frame();
    }

    // The screensaver and video services are closed and their handlers removed while the rig still
    // stands; the rig's own TearDown comes last.
    void TearDown() override
    {
        ssman::Cleanup();
        videoclient::Close();
        video::OnDisconnect();
        videoclient::SetHandlers(nullptr);
        svcrig::TearDown();
    }

    // The cast is unchecked, so the slot must hold a daypartspg.
    daypartspg& Page() { return *static_cast<daypartspg*>(Slot(PAGE_DAYPARTS)); }
    // Hands the page an event as if its own stack had sent it, without going through touch input.
    uint32_t Send(uint32_t uCode, uint32_t uA, uint32_t uB)
    {
        return Page().OnEvent(DAYPARTS_STACK_INDEX, nullptr, uCode, uA, uB);
    }
    // The requests the video state sends, one a pass, until it is quiet.
    std::vector<std::string> Drain()
    {
        std::vector<std::string> v;
        // The first pass without a request ends the loop; the limit of 20 keeps a state that never
        // goes quiet from hanging the test.
        for (int i = 0; i < 20; ++i) {
            videopeer::Pass();
            std::string s = m_peer.Take();
            if (s.empty())
                break;
            v.push_back(s);
        }
        return v;
    }
    // Matches a whole request, wherever it stands in the list; other requests and their order do
    // not matter.
    static bool Has(const std::vector<std::string>& v, const std::string& s)
    {
        return std::find(v.begin(), v.end(), s) != v.end();
    }

    videopeer m_peer;
};

// Row -1 holds the headings, row 0 the default list, which has no daypart, and row 3 is past the
// last playlist and gives empty texts. The page is never opened here.
TEST_F(DaypartsPage, CellTextsInBothClockForms)
{
    struct cellcase {
        int32_t iRow;
        std::vector<std::string> vs24;
        std::vector<std::string> vs12;
    };
    const cellcase CASES[] = {
        {-1, {"Playlist", "Enabled", "From", "To"}, {"Playlist", "Enabled", "From", "To"}},
        {0, {"list.txt", "", "", ""}, {"list.txt", "", "", ""}},
        {1, {"listA.txt", "Yes", "08:00", "12:30"}, {"listA.txt", "Yes", "8:00AM", "12:30PM"}},
        {2, {"listB.txt", "No", "13:00", "23:15"}, {"listB.txt", "No", "1:00PM", "11:15PM"}},
        {3, {"", "", "", ""}, {"", "", "", ""}},
    };
    // The 24-hour form pads the hour and the 12-hour form does not: 8:00 in the file reads "08:00"
    // or "8:00AM", and 23:15 reads "23:15" or "11:15PM".
    for (bool b12 : {false, true}) {
        vCfgSetting.SetUse12Hour(b12);
        for (const cellcase& c : CASES)
            for (uint32_t u = 0; u < 4; ++u)
                EXPECT_EQ(Str(Page().CellText(c.iRow, u)), (b12 ? c.vs12 : c.vs24)[u]) << c.iRow << " " << u;
    }
}

// The default list has no daypart to edit, so its three schedule fields stay hidden.
TEST_F(DaypartsPage, DefaultListShowsOnlyItsName)
{
    Open();
    EXPECT_EQ(Page().GetSelectedIndex(), DAYPARTS_DEFAULT_LIST);
    EXPECT_EQ(Page().GetList().GetSelected(), 0);
    EXPECT_EQ(Str(Page().GetName().GetText()), "list.txt");
    EXPECT_FALSE(Page().GetEnabled().IsVisible());
    EXPECT_FALSE(Page().GetFrom().IsVisible());
    EXPECT_FALSE(Page().GetTo().IsVisible());
    EXPECT_EQ(Page().GetMode().GetSelected(), 0u);
}

// Walks one inactive playlist from default mode to custom mode and back. The fields are readable
// in both modes but can be changed only in custom mode.
TEST_F(DaypartsPage, CustomModeStoresTheFileDaypartsAndEnablesTheFields)
{
    Open();
    Send(CTLN_CLICK, DAYPARTS_LIST_ID, 2);
    EXPECT_EQ(Str(Page().GetName().GetText()), "listB.txt");
    EXPECT_TRUE(Page().GetFrom().IsVisible());
    // Times are seconds since midnight, so 13:00 is 46800.
    EXPECT_EQ(Page().GetFrom().GetSeconds(), 13u * 3600);
    EXPECT_EQ(Page().GetFrom().GetState(), uint32_t(cmnctl::EDIT_DISABLED));
    // In default mode the radio offers only the state in force, here the file's ":inactive";
    // custom mode brings the second option.
    EXPECT_EQ(Page().GetEnabled().GetGroup()->GetOptionCount(), 1u);
    EXPECT_EQ(Str(Page().GetEnabled().GetGroup()->GetButtonText(0)), "Disabled");
    // Default mode: the setters change nothing.
    Send(CTLN_CLICK, DAYPARTS_ENABLED_ID, 1);
    EXPECT_FALSE(ssman::IsPlaylistActive(1));

    // Turning custom mode on writes the playlists' schedule into the settings, which is why the
    // file name now turns up in the dump.
    Send(CTLN_CLICK, DAYPARTS_MODE_ID, 1);
    EXPECT_TRUE(ssman::IsCustomEnabled());
    EXPECT_NE(SettingsDump().find("listB.txt"), std::string::npos) << SettingsDump();
    EXPECT_EQ(Page().GetFrom().GetState(), uint32_t(cmnctl::EDIT_IDLE));
    EXPECT_EQ(Page().GetEnabled().GetGroup()->GetOptionCount(), 2u);
    // Option 0 is "Disabled", taken over from the file; option 1 enables the list.
    EXPECT_EQ(Page().GetEnabled().GetSelected(), 0u);
    Send(CTLN_CLICK, DAYPARTS_ENABLED_ID, 1);
    EXPECT_TRUE(ssman::IsPlaylistActive(1));
    EXPECT_EQ(Str(Page().CellText(2, 1)), "Yes");

    Send(CTLN_CLICK, DAYPARTS_MODE_ID, 0);
    EXPECT_FALSE(ssman::IsCustomEnabled());
    EXPECT_EQ(Page().GetFrom().GetState(), uint32_t(cmnctl::EDIT_DISABLED));
    // The cell shows the file's state again, although the list was enabled in custom mode.
    EXPECT_EQ(Str(Page().CellText(2, 1)), "No");
}

// Custom mode comes first, since the time fields are disabled without it. Row 1 is ssman's
// playlist 0.
TEST_F(DaypartsPage, EnterMovesFromStartToEndAndEndsThere)
{
    Open();
    Send(CTLN_CLICK, DAYPARTS_MODE_ID, 1);
    Send(CTLN_CLICK, DAYPARTS_LIST_ID, 1);
    Page().GetFrom().BeginEdit();
    Frame();
    // The preview is hidden for as long as a time is being edited and returns once the chain has
    // ended.
    EXPECT_FALSE(Page().GetHole().IsVisible());
    EXPECT_FALSE(Page().GetSlide().IsVisible());
    // The digits are typed without a colon: 0930 becomes 9 * 3600 + 30 * 60 = 34200 seconds.
    TypeKeys(L"0930");
    PressEnter();
    Frame();
    EXPECT_EQ(ssman::GetPlaylistStart(0), 9u * 3600 + 30 * 60);
    EXPECT_EQ(Screen0().GetActiveEdit(), &Page().GetTo());
    // Empties the field that Enter moved to, so that 1745 alone makes up the new time, 63900
    // seconds.
    Screen0().SendKeyCommand(cmnctl::KEYCMD_CLEAR);
    TypeKeys(L"1745");
    PressEnter();
    Frame();
    EXPECT_EQ(ssman::GetPlaylistEnd(0), 17u * 3600 + 45 * 60);
    EXPECT_EQ(Screen0().GetActiveEdit(), nullptr);
    EXPECT_EQ(Str(Page().CellText(1, 2)), "09:30");
    EXPECT_TRUE(Page().GetHole().IsVisible());
    EXPECT_TRUE(Page().GetSlide().IsVisible());
}

TEST_F(DaypartsPage, PreviewBoxSlideAndRequests)
{
    Open();
    const rect rBox = Page().GetBox().GetRect();
    ASSERT_GT(rBox.w, 0);
    ASSERT_GT(rBox.h, 0);
    // Both rectangles are relative to the box, so they start at 0, 0 and not at the box's own
    // position.
    EXPECT_EQ(Page().GetHole().GetRect(), (rect{0, 0, rBox.w, rBox.h}));
    EXPECT_EQ(Page().GetTapArea().GetRect(), (rect{0, 0, rBox.w, rBox.h}));
    std::vector<std::string> vSent = Drain();
    // The video window must cover the box exactly and carry the screen's rotation, in the form
    // "window WxH+X+Y rN".
    const std::string sWindow = "window " + std::to_string(rBox.w) + "x" + std::to_string(rBox.h) + "+" +
                                std::to_string(rBox.x) + "+" + std::to_string(rBox.y) + " r" +
                                std::to_string(video::RotationCode(Screen0().GetDirection()));
    EXPECT_TRUE(Has(vSent, sWindow)) << sWindow << " in " << ::testing::PrintToString(vSent);
    EXPECT_TRUE(Has(vSent, "mode 1")) << ::testing::PrintToString(vSent);

    // A slide at the latest after a slide's time, scaled by the box over the screen.
    m_clock.Advance(DAYPARTS_SLIDE_MS);
    Frame(2);
    // With a box 400 wide, iW is 512 * 400 / 1024 = 200 and the slide starts at (400 - 200) / 2 =
    // 100. The division drops fractions, so the order of the factors matters.
    const int32_t iW = SLIDE_W * rBox.w / 1024;
    const int32_t iH = SLIDE_H * rBox.h / 768;
    EXPECT_EQ(Page().GetSlide().GetRect(), (rect{(rBox.w - iW) / 2, (rBox.h - iH) / 2, iW, iH}));

    TapCentre(Page().GetTapArea());
    EXPECT_TRUE(Has(Drain(), "next"));

    Send(CTLN_TRAIL_LEVEL, 0, 0);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    // Leaving must switch the mode off and give the video window back its small unrotated place,
    // or video would stay over the menu.
    vSent = Drain();
    EXPECT_TRUE(Has(vSent, "mode 0")) << ::testing::PrintToString(vSent);
    EXPECT_TRUE(Has(vSent, "window 100x100+0+0 r0")) << ::testing::PrintToString(vSent);
}

} // namespace
