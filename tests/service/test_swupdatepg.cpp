// The software update page on the service-page rig: the information lines
// for each kind of package answer, the bar for each progress, the status
// line's texts and colours, the trail while installing, and the requests
// as the fake system manager receives them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "appsvc/secureuser.h"
#include "cmnctl/palette.h"
#include "pages/pages.h"
#include "service/menutemplate.h"
#include "service/swupdatepg.h"
#include "services/sysmanclient.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

// Upper limit for a wait on the system manager; PumpUntil returns as soon as its condition holds.
constexpr unsigned WAIT_MS = 10000;
const wchar_t* const PACKAGE = L"pkg";

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// The hex the fake system manager prints for a text field.
std::string Utf32Hex(const std::wstring& s)
{
    // Each character becomes four bytes, lowest first, as eight hex digits: U+03A9 gives a9030000.
    // This relies on wchar_t holding a whole code point, as it does on Linux.
    std::string sHex;
    // Eight digits and the terminating null.
    char ac[9];
    for (wchar_t c : s) {
        const uint32_t u = static_cast<uint32_t>(c);
        snprintf(ac, sizeof(ac), "%02x%02x%02x%02x", u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF, u >> 24);
        sHex += ac;
    }
    return sHex;
}

// A line's text together with its colour, so that an error line shown in the normal colour fails
// as well.
struct line {
    std::string sText;
    argb cColour;
};

class SwUpdatePage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_SWUPDATE}; }

    swupdatepg& Page() { return *static_cast<swupdatepg*>(Slot(PAGE_SWUPDATE)->GetControl(PAGES_SCREEN)); }

    // From the menu through the data page, as the Software row opens it.
    void Open(const wchar_t* pszFile = SWUPDATE_DEFAULT_FILE)
    {
        // The stick has to be in before the page opens, because the page goes back when there is
        // none.
        SetStick(true);
        ASSERT_TRUE(LogIn(SECUREUSER_LEVEL6));
        ShowPage(PAGE_MENU);
        g_menuTemplate.Push(PAGE_DATA);
        // The file is set before the push because the information request that follows the opening
        // already carries its name.
        Page().SetFile(wstr(pszFile));
        g_menuTemplate.Push(PAGE_SWUPDATE);
        Frame();
    }

    // Collects the lines that have text, in page order. The expected lists therefore leave out
    // empty lines.
    std::vector<line> Lines()
    {
        std::vector<line> v;
        for (uint32_t u = 0; u < SWUPDATE_LINE_CNT; ++u)
            if (!Page().GetLine(u).GetText().IsEmpty())
                v.push_back(line{Str(Page().GetLine(u).GetText()), Page().GetLine(u).GetColour()});
        return v;
    }

    // The client and the page polled, the fake clock at twice real time.
    bool PumpUntil(const std::function<bool()>& fnDone)
    {
        // Each round serves the socket, then the client, then the page, and pauses so that the
        // system manager can run. The condition is checked last, on the state this round has
        // produced.
        return WaitFor(
            [&] {
                sysmanclient::SockPoll(0);
                sysmanclient::Poll(0);
                Frame();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return fnDone();
            },
            WAIT_MS);
    }

    // Reads the system manager's output up to the first line containing sPart and leaves that line
    // in sLine. Lines passed over are used up, so requests have to be looked for in the order they
    // are sent.
    bool SysmanLine(const std::string& sPart, std::string& sLine)
    {
        return PumpUntil([&] {
            while (m_sysman.ReadLine(sLine, 1))
                if (sLine.find(sPart) != std::string::npos)
                    return true;
            return false;
        });
    }
};

// An answer as OnInfo receives it, then what the page has to show for it. In these cases the start
// is offered only when the code is 2, the flags have bit 0 or bit 2 set and nothing is
// incompatible.
struct infocase {
    const char* szName;
    uint8_t uCode;
    uint32_t uMask;
    uint32_t uFlags;
    uint32_t uIncompatible;
    std::vector<line> vLines;
    bool bStartable;
};

// This and WILL are copied into the table below while it is initialised, so they have to be
// defined before it.
const line NAME = {"Name: pkg", PALETTE_TEXT};
const line WILL = {"Will update:", PALETTE_TEXT};

line Part(const char* szName, argb c = PALETTE_TEXT)
{
    return line{std::string("   ") + szName, c};
}

// Each set bit of the mask names a part: 0x41 is bits 0 and 6, the user interface and data
// logging. Bit 5 differs between the lists: among the incompatible parts it is the kernel (0x60 is
// bits 5 and 6), while in the update list it counts as another system. So 0x1A2, bits 1, 5, 7 and
// 8, gives the machine model and a single line for the other three.
const infocase INFO_CASES[] = {
    {"no reply", 3, 0x41, 1, 0, {{"Error reading update file!", PALETTE_ERROR}}, false},
    {"ui and data logging", 2, 0x41, 1, 0, {NAME, WILL, Part("User Interface"), Part("Data logging module")}, true},
    {"from here by bit 2", 2, 0x4, 4, 0, {NAME, WILL, Part("System manager")}, true},
    {"not from here",
     2,
     0x1,
     0x2,
     0,
     {NAME, WILL, Part("User Interface"), {"Cannot update from here", PALETTE_ERROR}},
     false},
    {"incompatible",
     2,
     0x1,
     1,
     0x60,
     {NAME,
      WILL,
      Part("User Interface"),
      {"Incompatible with:", PALETTE_ERROR},
      Part("Kernel", PALETTE_ERROR),
      Part("Data logging module", PALETTE_ERROR)},
     false},
    {"bits 5 and above 6 are one other system",
     2,
     0x1A2,
     1,
     0,
     {NAME, WILL, Part("Machine model"), Part("Other system")},
     true},
    {"everything",
     2,
     0xFFFFFFFF,
     0,
     0xFFFFFFFF,
     {NAME,
      WILL,
      Part("User Interface"),
      Part("Machine model"),
      Part("System manager"),
      Part("Plug and play database"),
      Part("Operating system"),
      Part("Data logging module"),
      Part("Other system"),
      {"Cannot update from here", PALETTE_ERROR},
      {"Incompatible with:", PALETTE_ERROR},
      Part("User Interface", PALETTE_ERROR),
      Part("Machine model", PALETTE_ERROR),
      Part("System manager", PALETTE_ERROR),
      Part("Plug and play database", PALETTE_ERROR),
      Part("Operating system", PALETTE_ERROR),
      Part("Kernel", PALETTE_ERROR),
      Part("Data logging module", PALETTE_ERROR),
      Part("Other system", PALETTE_ERROR)},
     false},
};

TEST_F(SwUpdatePage, InformationLinesForEachAnswer)
{
    for (const infocase& c : INFO_CASES) {
        SCOPED_TRACE(c.szName);
        Open();
        // Until an answer has arrived the start is disabled, so a case that ends enabled owes it
        // to OnInfo.
        EXPECT_EQ(Page().GetStart().GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
        // The answer goes straight to the page's callback, with the page as its context, so no
        // system manager is needed.
        swupdatepg::OnInfo(&Page(), c.uCode, c.uMask, c.uFlags, PACKAGE, c.uIncompatible);
        const std::vector<line> vLines = Lines();
        ASSERT_EQ(vLines.size(), c.vLines.size());
        for (size_t u = 0; u < vLines.size(); ++u) {
            EXPECT_EQ(vLines[u].sText, c.vLines[u].sText) << u;
            EXPECT_EQ(vLines[u].cColour, c.vLines[u].cColour) << u;
        }
        EXPECT_EQ(Page().GetStart().GetState(),
                  uint32_t(c.bStartable ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_DISABLED));
        // Leaving for the menu makes the next case open the page afresh, without lines from this
        // one.
        ShowPage(PAGE_MENU);
    }
}

TEST_F(SwUpdatePage, BarFollowsTheProgress)
{
    // The length is half the progress, rounded down and kept between 1 and 500: 3 gives 1, 999
    // gives 499, and 5000 stays at 500. Progress 0 still shows one pixel.
    const std::pair<uint16_t, int32_t> CASES[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {999, 499}, {1000, 500}, {5000, 500}};
    Open();
    swupdatepg::OnStarted(&Page(), 2, 0);
    // The bar grows through its height, the rectangle's last value, and starts at 1 before the
    // first progress.
    EXPECT_EQ(Page().GetBar().GetRect(), (rect{405, 134, 28, 1}));
    EXPECT_TRUE(Page().GetBar().IsVisible());
    EXPECT_TRUE(Page().GetFrame().IsVisible());
    for (const auto& [uProgress, iLength] : CASES) {
        swupdatepg::OnProgress(&Page(), 1, 3, L"", uProgress);
        EXPECT_EQ(Page().GetBar().GetRect(), (rect{405, 134, 28, iLength})) << uProgress;
    }
}

struct statuscase {
    uint16_t uStatus;
    const wchar_t* pszNotice;
    const char* szShown;
    argb cColour;
    bool bInstalling;
};

TEST_F(SwUpdatePage, StatusLineTextAndColour)
{
    // A text sent with the status takes the place of the built-in one. 0x4000 ends the run as
    // complete and 0x8003 ends it with an error; 0xC000 has both upper bits set and is shown as an
    // error, with no text.
    const statuscase CASES[] = {
        {3, L"", "Copying files", PALETTE_TEXT, true}, {0x1234, L"Own words", "Own words", PALETTE_TEXT, true},
        {0x4000, L"", "Complete", PALETTE_OK, false},  {0x8003, L"", "Error writing files", PALETTE_ERROR, false},
        {0xC000, L"", "", PALETTE_ERROR, false},
    };
    for (const statuscase& c : CASES) {
        SCOPED_TRACE(c.uStatus);
        Open();
        swupdatepg::OnInfo(&Page(), 2, 1, 1, PACKAGE, 0);
        swupdatepg::OnStarted(&Page(), 2, 0);
        // No system manager runs in this test. The click puts the page into its installing state,
        // and the OnStarted call before it stands for the accepted request.
        Page().OnMessage(nullptr, CTLN_CLICK, SWUPDATE_START_ID, 0);
        ASSERT_TRUE(Page().IsStarted());
        swupdatepg::OnProgress(&Page(), 1, c.uStatus, c.pszNotice, 10);
        EXPECT_EQ(Str(Page().GetStatus().GetText()), c.szShown);
        EXPECT_EQ(Page().GetStatus().GetColour(), c.cColour);
        EXPECT_EQ(Page().IsInstalling(), c.bInstalling);
        ShowPage(PAGE_MENU);
    }
}

TEST_F(SwUpdatePage, RefusedInstallShowsTheErrorAndFreesTheTrail)
{
    Open();
    swupdatepg::OnInfo(&Page(), 2, 1, 1, PACKAGE, 0);
    // Code 3 refuses the install where 2 accepts it. The start button is then hidden, not just
    // disabled, and the page counts as neither started nor installing.
    swupdatepg::OnStarted(&Page(), 3, 0);
    EXPECT_EQ(Page().GetStart().GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
    EXPECT_EQ(Str(Page().GetStatus().GetText()), "Error reading update file!");
    EXPECT_EQ(Page().GetStatus().GetColour(), PALETTE_ERROR);
    EXPECT_FALSE(Page().IsStarted());
    EXPECT_FALSE(Page().IsInstalling());
}

TEST_F(SwUpdatePage, StickGoneBeforeTheStartGoesBackAfterItStays)
{
    Open();
    SetStick(false);
    Frame();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_DATA));

    Open(L"first.update");
    // Once the start is accepted, the page keeps its file and no longer goes back when the stick
    // is removed; the first half of the test shows the opposite without it.
    swupdatepg::OnStarted(&Page(), 2, 0);
    Page().SetFile(wstr(L"second.update"));
    EXPECT_EQ(Str(Page().GetFile()), "first.update");
    SetStick(false);
    Frame();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SWUPDATE));
}

// A name with letters beyond ASCII reaches the service as it was, and the
// whole run: information, the start, the trail held, progress to the end.
TEST_F(SwUpdatePage, InstallAgainstTheSystemManager)
{
    // The first value holds mask, flags and incompatible parts, as in the information cases. The
    // second lists pairs of status and progress: copying at 998, then complete at 1000.
    ASSERT_TRUE(StartSysman({"--update-info", "0x41,1,0", "--install-progress", "3:998,0x4000:1000"}));
    const std::wstring sName = L"Äpfel-Ωmega.update";
    Open(sName.c_str());
    std::string sLine;
    // Request 33 asks for the package information and 34 further down starts the install; both
    // carry the full path below /usb/.
    ASSERT_TRUE(SysmanLine("RECV 33", sLine));
    EXPECT_NE(sLine.find(Utf32Hex(L"/usb/" + sName)), std::string::npos) << sLine;
    ASSERT_TRUE(PumpUntil([&] { return Page().GetStart().GetState() == cmnctl::MENUBTN_NORMAL; }));
    EXPECT_EQ(Str(Page().GetLine(0).GetText()), "Name: checked /usb/" + Str(wstr(sName.c_str())));
    EXPECT_EQ(Str(Page().GetFileLine().GetText()), "File " + Str(wstr(sName.c_str())));

    TapCentre(Page().GetStart());
    // The page is installing from the tap on, before any reply, while IsStarted has to wait for
    // the system manager's answer.
    EXPECT_TRUE(Page().IsInstalling());
    ASSERT_TRUE(SysmanLine("RECV 34", sLine));
    EXPECT_NE(sLine.find(Utf32Hex(L"/usb/" + sName)), std::string::npos) << sLine;
    ASSERT_TRUE(PumpUntil([&] { return Page().IsStarted(); }));
    // While the install runs, the page ignores the trail. The same notice after the end leads to
    // level 0, the menu, past the data page in between.
    Page().OnMessage(nullptr, CTLN_TRAIL_LEVEL, 0, 0);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SWUPDATE));
    // Progress 998 gives a height of 998 / 2 = 499, which proves that the intermediate report
    // arrived and not only the final one.
    ASSERT_TRUE(PumpUntil([&] { return Page().GetBar().GetRect().h == 499; }));
    ASSERT_TRUE(PumpUntil([&] { return !Page().IsInstalling(); }));
    EXPECT_EQ(Str(Page().GetStatus().GetText()), "Complete");
    EXPECT_EQ(Page().GetBar().GetRect().h, SWUPDATE_BAR_MAX);
    Page().OnMessage(nullptr, CTLN_TRAIL_LEVEL, 0, 0);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
}

} // namespace
