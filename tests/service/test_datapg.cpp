// The data management page on the service-page rig, with real temporary
// trees and the real /bin/cp and /bin/rm: the layout and its icons, the
// press to pending row to wait message to result sequence, the security
// row's question, the background's question, folder and settings imports
// that succeed, fail half-way or bring an invalid file, and the stick
// coming and going.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "appsvc/secureuser.h"
#include "cmnctl/palette.h"
#include "config/cfgsetting.h"
#include "images/images.h"
#include "pages/dlgmsgbox.h"
#include "pages/pages.h"
#include "pages/ssman.h"
#include "service/datapg.h"
#include "service/menutemplate.h"
#include "service/swupdatepg.h"
#include "storage/filesys.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

// Paths are relative to the temporary tree behind Dir(), which also stands in for the stick's
// mount point under usb.
const char* const SETTINGS = "var/kelvro/settings.xml";
const char* const USB_SETTINGS = "usb/settings.xml";
// The old and new settings differ just by the use12hour element, so GetUse12Hour tells which of
// the two files was last loaded.
const std::string OLD_SETTINGS = "<?xml version=\"1.0\"?>\n<settings><formats><time/></formats></settings>\n";
const std::string NEW_SETTINGS =
    "<?xml version=\"1.0\"?>\n<settings><formats><time><use12hour/></time></formats></settings>\n";

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// Halves are cut to whole pixels, so a rectangle at x 809 that is 80 wide has its centre at 849.
std::pair<int32_t, int32_t> Centre(const rect& r)
{
    return {r.x + r.w / 2, r.y + r.h / 2};
}

// Copies the first entry of a tree (or nothing of a file) and fails, as a
// stick pulled half-way.
bool HalfCopy(const char* const* ppArgv)
{
    // Programs other than cp still run for real, so the page can clear away what the failed copy
    // left behind.
    if (std::string(ppArgv[0]) != "/bin/cp")
        return RunProgram(ppArgv);
    // A folder copy comes as cp, -r, one more argument, source, target, hence the indexes 3 and 4.
    // Making the target and copying list.txt into it leaves a partial folder; a source without
    // list.txt would leave an empty one. A plain file copy skips this block, so no target appears.
    if (std::string(ppArgv[1]) == "-r") {
        mkdir(ppArgv[4], 0755);
        const std::string sFirst = std::string(ppArgv[3]) + "/list.txt";
        const char* const apArgv[] = {"/bin/cp", sFirst.c_str(), ppArgv[4], nullptr};
        RunProgram(apArgv);
    }
    // The result is failure whatever was copied, since the page must judge by the return value and
    // not by a target that exists.
    return false;
}

// For rm the right side is not evaluated, so nothing is deleted and the call reports failure.
// Other programs run and give their own result.
bool FailingRemove(const char* const* ppArgv)
{
    return std::string(ppArgv[0]) != "/bin/rm" && RunProgram(ppArgv);
}

// Replaces the global program runner for one scope. The destructor puts back RunProgram itself
// rather than the runner it found, so two swaps must not be nested.
struct runnerswap {
    explicit runnerswap(runprogramfunc pfn) { g_pfnRunProgram = pfn; }
    ~runnerswap() { g_pfnRunProgram = RunProgram; }
};

// Fixture with a logged-out rig, old settings loaded, and a stick that holds a source for the
// import rows. Tests change the stick or the runner, open the page and then step it frame by
// frame.
class DataPage : public svcrig
{
protected:
    // The two update pages are real as well because the software row opens them and a test reads
    // the chosen file from one.
    std::vector<uint32_t> RealSlots() const override { return {PAGE_DATA, PAGE_SWUPDATE, PAGE_SWUPDATELIST}; }

    void SetUp() override
    {
        svcrig::SetUp();
        CreateMessageBox();
        Dir().Write(SETTINGS, OLD_SETTINGS);
        vCfgSetting.Load();
        vCfgSetting.SetCustomBackgroundAvailable(true);
        // The security file has to be on disk before WriteStick, which copies its bytes to the
        // stick.
        ASSERT_TRUE(secureuser::Save());
        WriteStick();
        // The stick is announced after its files are written, so the page never sees a stick that
        // is still being filled.
        SetStick(true);
    }

    void TearDown() override
    {
        DestroyMessageBox();
        // The setting object is global and outlives the test, so the availability set in SetUp is
        // taken back here.
        vCfgSetting.SetCustomBackgroundAvailable(false);
        svcrig::TearDown();
    }

    datapg& Page() { return *static_cast<datapg*>(Slot(PAGE_DATA)->GetControl(PAGES_SCREEN)); }

    // A stick with a source for every row.
    void WriteStick() const
    {
        Dir().Write(USB_SETTINGS, NEW_SETTINGS);
        Dir().Write("usb/security.xml", ReadFileBytes(m_secure.SecurityFile()));
        Dir().Write("usb/images/background.png", "png");
        // Of these three lists, list.txt is not counted as a playlist: the folder import test
        // expects 0 with it alone and 2 once listA.txt and listB.txt are there.
        for (const char* szList : {"list.txt", "listA.txt", "listB.txt"})
            Dir().Write(std::string("usb/images/ss/") + szList, "a.mp4\n");
        Dir().Write("usb/brands/cola.xml", "<brands/>");
        Dir().Write("usb/flavors/cherry.xml", "<flavors/>");
        // A single package, so the software row goes straight to the update page; with a second
        // one it opens the list instead.
        Dir().Write("usb/only.update", "package");
    }

    void Open(uint32_t uUser = SECUREUSER_LEVEL6)
    {
        // Tests open the page several times and with different users, so the former user is logged
        // out before the new login.
        secureuser::Logout();
        ASSERT_TRUE(LogIn(uUser));
        ShowPage(PAGE_MENU);
        g_menuTemplate.Push(PAGE_DATA);
        Frame();
    }

    // Taps through the screen, so a hidden or disabled button matters here. Tests that must get
    // past the button's state call the page's OnMessage themselves.
    void Press(uint32_t uRow, bool bExport) { TapCentre(Page().GetButton(uRow, bExport)); }

    // The press, whose frame draws the wait message, and the copy's frame.
    void Run(uint32_t uRow, bool bExport)
    {
        Press(uRow, bExport);
        Frame();
    }

    // The box's button clicked, as its tap sends it.
    void Answer(uint32_t uButton)
    {
        cmnctl::menubtn& btn = GetMessageBox()->GetButton(uButton);
        // No frame runs here, so a caller can still see the pending row before the copy starts,
        // and must call Frame itself to go on.
        GetMessageBox()->OnMessage(&btn, CTLN_CLICK, btn.GetId(), 0);
    }

    // No stick: nothing at the mount point and no mount.
    void PullStick()
    {
        SetStick(false);
        DeleteTree(Dir().File("usb").c_str());
    }

    std::string ResultText(uint32_t uRow, bool bExport = false)
    {
        return Str(Page().GetResult(uRow, bExport).GetText());
    }
};

// Rows run from right to left, 90 pixels apart with buttons 80 wide. Row 0 starts at x 809, row 2
// at 809 - 180 = 629. Imports take the upper band from y 70 to 370, exports the lower one from 398
// to 698.
rect RowRect(int32_t k, bool bExport)
{
    return rect{809 - 90 * k, bExport ? 398 : 70, 80, 300};
}

// Icons sit on the middle of their button's width, 809 + 40 = 849 for row 0, and 35 pixels outside
// its far edge: above an import at 70 - 35 = 35, below an export at 698 + 35 = 733.
std::pair<int32_t, int32_t> IconCentre(int32_t k, bool bExport)
{
    return {849 - 90 * k, bExport ? 733 : 35};
}

TEST_F(DataPage, LayoutWithAndWithoutTheBackgroundRow)
{
    for (bool bBackground : {true, false}) {
        SCOPED_TRACE(bBackground);
        vCfgSetting.SetCustomBackgroundAvailable(bBackground);
        Open();
        // Counts the rows that are shown, not their indexes. A hidden background row leaves no
        // gap: rows after it move up one place, 90 pixels to the right.
        int32_t k = 0;
        for (uint32_t u = 0; u < DATA_IMPORT_CNT; ++u) {
            if (u == DATA_ROW_BACKGROUND && !bBackground) {
                EXPECT_EQ(Page().GetButton(u, false).GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
                EXPECT_FALSE(Page().GetIcon(u, false).IsVisible());
                continue;
            }
            EXPECT_EQ(Page().GetButton(u, false).GetRect(), RowRect(k, false)) << u;
            EXPECT_EQ(Centre(Page().GetIcon(u, false).GetRect()), IconCentre(k, false)) << u;
            // Image 14 marks a row whose source is on the stick; the test without a stick expects
            // 15 in its place.
            EXPECT_EQ(Page().GetIcon(u, false).GetImageIndex(), 14u) << u;
            ++k;
        }
        for (uint32_t u = 0; u < DATA_EXPORT_CNT; ++u) {
            EXPECT_EQ(Page().GetButton(u, true).GetRect(), RowRect(int32_t(u), true)) << u;
            EXPECT_EQ(Centre(Page().GetIcon(u, true).GetRect()), IconCentre(int32_t(u), true)) << u;
        }
    }
}

TEST_F(DataPage, RightsDisableTheirButtons)
{
    for (uint32_t uUser : {SECUREUSER_LEVEL1, SECUREUSER_LEVEL6}) {
        Open(uUser);
        const secureuser& user = *secureuser::GetCurrent();
        for (bool bExport : {false, true}) {
            const uint32_t uCount = bExport ? DATA_EXPORT_CNT : DATA_IMPORT_CNT;
            for (uint32_t u = 0; u < uCount; ++u) {
                const datarow& row = bExport ? DATA_EXPORT_ROWS[u] : DATA_IMPORT_ROWS[u];
                // SECPERM_CFGBOTH is a marker of the row table that asks for two rights together,
                // so it is resolved here into both checks instead of being looked up as one right.
                const bool bMay = row.uRight == SECPERM_CFGBOTH
                                      ? user.HasPermission(SECPERM_CFGPWD) && user.HasPermission(SECPERM_CFGUSR)
                                      : user.HasPermission(row.uRight);
                EXPECT_EQ(Page().GetButton(u, bExport).GetState(),
                          uint32_t(bMay ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_DISABLED))
                    << uUser << " " << u;
            }
        }
    }
    Open(SECUREUSER_LEVEL1);
    EXPECT_EQ(Page().GetButton(4, false).GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
    // The message goes to the page directly, past the disabled button, so this shows that the page
    // refuses the row by itself.
    Page().OnMessage(nullptr, CTLN_CLICK, DATA_IMPORT_ID + 4, 0);
    EXPECT_EQ(Page().GetPending(), DATA_PENDING_NONE);
}

TEST_F(DataPage, NoStickShowsNoSourceUntilItComes)
{
    // The stick goes before the page opens, so the icons come from the opening and not from a
    // later change.
    PullStick();
    Open();
    for (uint32_t u = 0; u < DATA_IMPORT_CNT; ++u)
        EXPECT_EQ(Page().GetIcon(u, false).GetImageIndex(), 15u) << u;
    for (uint32_t u = 0; u < DATA_EXPORT_CNT; ++u)
        EXPECT_EQ(Page().GetIcon(u, true).GetImageIndex(), 15u) << u;
    // The user has the right to this row in the default login, so here it is the absent source
    // that keeps the row from becoming pending.
    Page().OnMessage(nullptr, CTLN_CLICK, DATA_IMPORT_ID + 4, 0);
    EXPECT_EQ(Page().GetPending(), DATA_PENDING_NONE);

    WriteStick();
    // A stick without one folder shows that sources are looked up row by row: brands at row 4 gets
    // image 14 while flavors at row 5 keeps 15.
    DeleteTree(Dir().File("usb/flavors").c_str());
    SetStick(true);
    // The page is not opened again; one frame is enough for it to notice the stick.
    Frame();
    EXPECT_EQ(Page().GetIcon(4, false).GetImageIndex(), 14u);
    EXPECT_EQ(Page().GetIcon(5, false).GetImageIndex(), 15u);
    // An export needs no source file on the stick, just the stick itself.
    EXPECT_EQ(Page().GetIcon(0, true).GetImageIndex(), 14u);
}

TEST_F(DataPage, PendingRowEncoding)
{
    // A pending import is its row plus one, so row 3 gives 4, and a pending export is 200 plus its
    // row. The security row stays at none because it asks first, and ids that belong to no row
    // leave 0.
    const std::pair<uint32_t, uint32_t> CASES[] = {
        {DATA_EXPORT_ID, 200},   {DATA_EXPORT_ID + 1, 201}, {DATA_IMPORT_ID, 1},
        {DATA_IMPORT_ID + 3, 4}, {DATA_IMPORT_ID + 5, 6},   {DATA_IMPORT_ID + 1, DATA_PENDING_NONE},
        {DATA_IMPORT_ID + 7, 0}, {DATA_EXPORT_ID + 2, 0},   {50, 0},
    };
    Open(SECUREUSER_TOP);
    for (const auto& [uId, uPending] : CASES) {
        // Showing the page again clears the pending row of the round before, which would otherwise
        // make it ignore the next press. No frame runs in between, so no copy starts.
        ShowPage(PAGE_DATA);
        Page().OnMessage(nullptr, CTLN_CLICK, uId, 0);
        EXPECT_EQ(Page().GetPending(), uPending) << uId;
        if (pages::IsDialogOpen())
            pages::CloseDialog();
    }
    // A second press while one is pending is ignored.
    ShowPage(PAGE_DATA);
    Page().OnMessage(nullptr, CTLN_CLICK, DATA_IMPORT_ID + 4, 0);
    Page().OnMessage(nullptr, CTLN_CLICK, DATA_EXPORT_ID, 0);
    // Still row 4 plus one; had the export taken over, this would be 200.
    EXPECT_EQ(Page().GetPending(), 5u);
}

TEST_F(DataPage, WaitMessageFirstThenTheResult)
{
    Open();
    Press(4, false);
    // The press leaves the row pending and the copy undone, so the wait message is on the screen
    // before the frame that is held up by the copy.
    EXPECT_EQ(Page().GetPending(), 5u);
    EXPECT_TRUE(Page().GetResult(4, false).IsVisible());
    // The message takes the place of the button and its icon, so the row cannot be pressed again
    // while it waits.
    EXPECT_EQ(Page().GetButton(4, false).GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
    EXPECT_FALSE(Page().GetIcon(4, false).IsVisible());
    EXPECT_EQ(ResultText(4), "Updating Brands may take a few minutes, please wait");
    EXPECT_EQ(Page().GetResult(4, false).GetBackColour(), PALETTE_WAIT);
    Frame();
    EXPECT_EQ(Page().GetPending(), DATA_PENDING_NONE);
    EXPECT_EQ(ResultText(4), "Brands: Successfully updated");
    EXPECT_EQ(Page().GetResult(4, false).GetBackColour(), PALETTE_OK);
    EXPECT_EQ(Page().GetResult(4, false).GetColour(), PALETTE_TEXT);
    EXPECT_EQ(ReadFileBytes(Dir().File("var/kelvro/brands/cola.xml")), "<brands/>");

    Press(0, true);
    EXPECT_EQ(ResultText(0, true), "Saving All Settings may take a few minutes, please wait");
    Frame();
    EXPECT_EQ(ResultText(0, true), "All Settings: Successfully saved");
}

// Every result code as the row shows it, each made by a real failure.
TEST_F(DataPage, ResultCodesToTextsAndColours)
{
    struct resultcase {
        const char* szName;
        uint32_t uRow;
        runprogramfunc pfnRunner;
        const char* szText;
    };
    const resultcase CASES[] = {
        {"old folder stays", 3, FailingRemove, ""},
        {"copy fails", 3, HalfCopy, "Screen Saver Files: Error copying new directory"},
        {"file copy fails", 0, HalfCopy, "All Settings: Error copying new data"},
        {"invalid", 0, RunProgram, "All Settings: New data file is invalid"},
    };
    // Unclosed XML on the stick serves the invalid case, where the copy succeeds and the check
    // fails. The file case with HalfCopy ends earlier, at the copy, and never gets to the content.
    Dir().Write(USB_SETTINGS, "<settings>");
    for (const resultcase& c : CASES) {
        SCOPED_TRACE(c.szName);
        // A leftover sibling that cannot be removed is the code 1 case.
        if (c.pfnRunner == FailingRemove)
            Dir().Write("var/kelvro/ss.new/junk", "x");
        Open();
        // Swapped in after Open, so just the import meets the failing runner. It ends with the
        // round, and the next round opens with the real one.
        runnerswap runner(c.pfnRunner);
        Run(c.uRow, false);
        if (c.pfnRunner == FailingRemove)
            EXPECT_EQ(ResultText(c.uRow), "Screen Saver Files: Error removing old directory");
        else
            EXPECT_EQ(ResultText(c.uRow), c.szText);
        EXPECT_EQ(Page().GetResult(c.uRow, false).GetBackColour(), PALETTE_ERROR);
        EXPECT_EQ(Page().GetResult(c.uRow, false).GetColour(), PALETTE_TEXT_LIGHT);
    }
    EXPECT_EQ(datapg::ResultText(5, false), 0u);
}

TEST_F(DataPage, FolderImportSwapsInAndRescans)
{
    Dir().Write("var/kelvro/ss/list.txt", "old.mp4\n");
    // A file the stick does not have: its absence after the import proves that the folder was
    // replaced and not merged.
    Dir().Write("var/kelvro/ss/old.mp4", "v");
    ssman::ScanDirectory();
    EXPECT_EQ(ssman::GetPlaylistCount(), 0u);
    Open();
    Run(3, false);
    EXPECT_EQ(ResultText(3), "Screen Saver Files: Successfully updated");
    EXPECT_EQ(ssman::GetPlaylistCount(), 2u);
    EXPECT_FALSE(FileExists(Dir().File("var/kelvro/ss/old.mp4")));
    // The new folder is built beside the old one as ss.new and then takes its name, so nothing may
    // be left under that name.
    EXPECT_FALSE(FileExists(Dir().File("var/kelvro/ss.new")));
}

TEST_F(DataPage, FolderCopyFailingHalfWayKeepsTheOldAndReloadsNothing)
{
    Dir().Write("var/kelvro/ss/list.txt", "old.mp4\n");
    ssman::ScanDirectory();
    // Seen only by a rescan.
    Dir().Write("var/kelvro/ss/listOld.txt", "old.mp4\n");
    Open();
    runnerswap runner(HalfCopy);
    Run(3, false);
    EXPECT_EQ(ResultText(3), "Screen Saver Files: Error copying new directory");
    // HalfCopy did copy the stick's list.txt, with a.mp4 in it, into ss.new. Finding old.mp4 here
    // shows that the partial folder never reached the live one.
    EXPECT_EQ(ReadFileBytes(Dir().File("var/kelvro/ss/list.txt")), "old.mp4\n");
    EXPECT_FALSE(FileExists(Dir().File("var/kelvro/ss.new")));
    // A rescan would have counted listOld.txt and given 1, so 0 means the failed import left the
    // loaded playlists as they were.
    EXPECT_EQ(ssman::GetPlaylistCount(), 0u);
}

TEST_F(DataPage, SettingsImportOnlyOfAValidFile)
{
    struct settingscase {
        const char* szName;
        std::string sFile;
        bool bTaken;
    };
    // Each refused file fails for one reason: the wrong root holds an otherwise good use12hour,
    // and the large one is well-formed XML whose tags push it past DATA_SETTINGS_MAX_BYTES.
    const settingscase CASES[] = {
        {"broken", "<settings><formats>", false},
        {"wrong root", "<?xml version=\"1.0\"?>\n<users><formats><time><use12hour/></time></formats></users>\n", false},
        {"too large", "<settings>" + std::string(DATA_SETTINGS_MAX_BYTES, ' ') + "</settings>", false},
        {"valid", NEW_SETTINGS, true},
    };
    for (const settingscase& c : CASES) {
        SCOPED_TRACE(c.szName);
        // Every round starts from the old file and a fresh load, so a result cannot come from the
        // round before.
        Dir().Write(SETTINGS, OLD_SETTINGS);
        vCfgSetting.Load();
        Dir().Write(USB_SETTINGS, c.sFile);
        Open();
        // An edit of this session, which only a reload drops.
        vCfgSetting.SetCustomBackground(true);
        Run(0, false);
        EXPECT_EQ(ResultText(0),
                  c.bTaken ? "All Settings: Successfully updated" : "All Settings: New data file is invalid");
        EXPECT_EQ(ReadFileBytes(Dir().File(SETTINGS)), c.bTaken ? NEW_SETTINGS : OLD_SETTINGS);
        EXPECT_EQ(vCfgSetting.GetUse12Hour(), c.bTaken);
        // The valid file says nothing of a custom background, so the reload loses the edit. A
        // refused file must cause no reload, and the edit stays.
        EXPECT_EQ(vCfgSetting.IsCustomBackground(), !c.bTaken);
        EXPECT_FALSE(FileExists(Dir().File("var/kelvro/settings.xml.new")));
    }
}

TEST_F(DataPage, SettingsCopyFailingKeepsTheOldFile)
{
    Open();
    runnerswap runner(HalfCopy);
    Run(0, false);
    EXPECT_EQ(ResultText(0), "All Settings: Error copying new data");
    EXPECT_EQ(ReadFileBytes(Dir().File(SETTINGS)), OLD_SETTINGS);
    EXPECT_FALSE(FileExists(Dir().File("var/kelvro/settings.xml.new")));
}

TEST_F(DataPage, SecurityRowAsksFirst)
{
    Open(SECUREUSER_TOP);
    Press(1, false);
    ASSERT_TRUE(pages::IsDialogOpen());
    // The message box is shared, and the cookie says whose question it holds. Here it is the id of
    // the pressed row's button.
    EXPECT_EQ(GetMessageBox()->GetCookie(), DATA_IMPORT_ID + 1);
    EXPECT_EQ(Str(GetMessageBox()->GetTextLabel().GetText()).rfind("This operation will load other user accounts", 0),
              0u);
    Answer(MSGBOX_LEFT);
    Frame();
    EXPECT_FALSE(pages::IsDialogOpen());
    EXPECT_EQ(Page().GetPending(), DATA_PENDING_NONE);
    EXPECT_FALSE(Page().GetResult(1, false).IsVisible());

    // With the live file gone, finding it again at the end proves that the import wrote it. The
    // stick still has its own copy.
    unlink(m_secure.SecurityFile().c_str());
    Press(1, false);
    Answer(MSGBOX_RIGHT);
    EXPECT_EQ(Page().GetPending(), 2u);
    // Two frames, as the answer was sent without one: the first draws the wait message and the
    // second copies.
    Frame(2);
    EXPECT_EQ(ResultText(1), "Security: Successfully updated");
    EXPECT_TRUE(FileExists(m_secure.SecurityFile()));
    EXPECT_NE(std::find(Trace().begin(), Trace().end(), "datalog::LogEvent security import "), Trace().end());
}

TEST_F(DataPage, BackgroundImportAsksToSwitchItOn)
{
    // The question comes only when the background is off, so it is switched off first.
    vCfgSetting.SetCustomBackground(false);
    Open();
    Run(DATA_ROW_BACKGROUND, false);
    // The copy is finished and its result shown while the question is still open, so a refusal
    // loses nothing of the import.
    EXPECT_EQ(ResultText(DATA_ROW_BACKGROUND), "Background Image: Successfully updated");
    EXPECT_EQ(ReadFileBytes(Dir().File("var/kelvro/background.png")), "png");
    ASSERT_TRUE(pages::IsDialogOpen());
    EXPECT_EQ(GetMessageBox()->GetCookie(), DATA_BACKGROUND_COOKIE);
    EXPECT_EQ(Str(GetMessageBox()->GetTextLabel().GetText()),
              "The custom background is not enabled. Would you like to enable it now?");
    Answer(MSGBOX_LEFT);
    EXPECT_FALSE(vCfgSetting.IsCustomBackground());

    // The refusal is not remembered; with the background still off, the second import asks again.
    Run(DATA_ROW_BACKGROUND, false);
    Answer(MSGBOX_RIGHT);
    EXPECT_TRUE(vCfgSetting.IsCustomBackground());
    // Switched on, a new import asks nothing.
    Run(DATA_ROW_BACKGROUND, false);
    EXPECT_FALSE(pages::IsDialogOpen());
}

TEST_F(DataPage, StickPulledAfterThePressCopiesNothing)
{
    Dir().Write("var/kelvro/brands/old.xml", "<brands/>");
    Open();
    Press(4, false);
    // Pulled between the frame with the wait message and the frame that copies, so the page has to
    // look for the source again just before it starts.
    PullStick();
    Frame();
    EXPECT_EQ(Page().GetPending(), DATA_PENDING_NONE);
    // The row goes back to its button without an error, as nothing was tried, and the old folder
    // was not removed in advance.
    EXPECT_FALSE(Page().GetResult(4, false).IsVisible());
    EXPECT_EQ(Page().GetIcon(4, false).GetImageIndex(), 15u);
    EXPECT_TRUE(FileExists(Dir().File("var/kelvro/brands/old.xml")));
}

TEST_F(DataPage, SoftwareRowOpensTheUpdatePages)
{
    Open();
    Press(DATA_ROW_SOFTWARE, false);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SWUPDATE));
    EXPECT_EQ(Str(static_cast<swupdatepg*>(Slot(PAGE_SWUPDATE)->GetControl(PAGES_SCREEN))->GetFile()), "only.update");
    // Returns to the data page, so that the next press lands on its software row.
    g_menuTemplate.Back();
    // The number of packages is taken at the press: one opens the update page with that file, two
    // open the list, and none leaves the data page where it is.
    Dir().Write("usb/second.update", "package");
    Press(DATA_ROW_SOFTWARE, false);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SWUPDATELIST));
    g_menuTemplate.Back();
    unlink(Dir().File("usb/second.update").c_str());
    unlink(Dir().File("usb/only.update").c_str());
    Press(DATA_ROW_SOFTWARE, false);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_DATA));
    // The software row opens pages and copies nothing itself, so it leaves no pending row even
    // when it finds no package.
    EXPECT_EQ(Page().GetPending(), DATA_PENDING_NONE);
}

} // namespace
