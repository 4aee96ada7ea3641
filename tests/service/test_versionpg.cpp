// The versions page on the service-page rig: the component lines from the
// board description, the system manager and this program, the controller
// lines for each board state the simulator gives, and the licence notices
// read whole in their encodings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appsvc/datalog.h"
#include "appsvc/datalogconn.h"
#include "appsvc/dloginfo.h"
#include "appsvc/secureuser.h"
#include "config/cfgmodel.h"
#include "dispctllib/ctl.h"
#include "linkbench.h"
#include "linux/linuxsyscfg.h"
#include "pages/myscrnman.h"
#include "service/menutemplate.h"
#include "service/versionpg.h"
#include "storage/xpathdoc.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

// The lines print a version as top byte, next byte and low half in three digits: 0x01, 0x26 and
// 0x0004 give 1.38.004, the text the system manager line must show.
constexpr uint32_t SYSMAN_VERSION = 0x01260004;
constexpr uint32_t BOARDS_HEADING = 1;

// Turns a label's wide text into UTF-8, so expected values can be plain string literals.
std::string Str(const cmnctl::txtlabel& label)
{
    return ustr(label.GetText()).Str();
}

// Caption, name and version of a line.
std::vector<std::string> Texts(const versionline& line)
{
    return {Str(*line.pCaption), Str(*line.pName), Str(*line.pVersion)};
}

// Fixture with a written system description and a two-board model in place before each test. The
// controller bench is left to the tests that need one.
class VersionPage : public svcrig
{
protected:
    // Page() casts the slot's content without a check, so PAGE_VERSION has to stay in this list.
    std::vector<uint32_t> RealSlots() const override { return {PAGE_VERSION}; }

    versionpg& Page() { return *static_cast<versionpg*>(Slot(PAGE_VERSION)); }

    // The order counts: system.xml must be on disk before SysCfgLoad reads it, and the directory
    // it goes to is there only after the base SetUp. The manager's version comes by its own
    // callback, not from the file.
    void SetUp() override
    {
        svcrig::SetUp();
        Dir().Write("var/system.xml", "<?xml version=\"1.0\"?>\n<system>"
                                      "<osimg><name>KvOS</name><version>2.4.1</version></osimg>"
                                      "<sysmodule><name>PnP</name><version>17</version></sysmodule>"
                                      "<platform><name>KV-20</name><version>B</version></platform></system>\n");
        SysCfgLoad();
        OnSysmanVersion(nullptr, 2, SYSMAN_VERSION, L"");
        UseModel(2);
    }

    // The configuration model is a global that outlives the fixture, so it is put back to no
    // boards. UseModel writes through Dir(), so it has to run before the base class tears the rig
    // down.
    void TearDown() override
    {
        m_pBench.reset();
        UseModel(0);
        svcrig::TearDown();
    }

    // Loads a minimal machine file whose valvectlcount is the only thing that varies; it
    // overwrites the file of the last call. A failed ASSERT ends this helper, not the calling
    // test.
    void UseModel(uint32_t uBoards)
    {
        const std::string sPath =
            Dir().Write("conf-test.xml", "<?xml version=\"1.0\"?>\n<machine><attributes><name>M</name><valvectlcount>" +
                                             std::to_string(uBoards) + "</valvectlcount></attributes></machine>\n");
        std::unique_ptr<xpathdoc> pDoc(xpathdoc::Load(sPath.c_str()));
        ASSERT_TRUE(pDoc);
        vCfgModel.LoadDoc(*pDoc);
    }

    // Enters the page the way a user does, from the menu. The login is skipped when the level is
    // already high enough, so tests can call this repeatedly in a loop. The final check catches a
    // page that was pushed but did not stay.
    void Open()
    {
        if (secureuser::GetCurrentIndex() < SECUREUSER_LEVEL1) {
            ASSERT_TRUE(LogIn(SECUREUSER_LEVEL1));
        }
        ShowPage(PAGE_MENU);
        Screen0().ShowFrame(true);
        g_menuTemplate.Push(PAGE_VERSION);
        Frame(2);
        ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_VERSION));
    }

    // Leaves by the first trail button. Tests that open the page more than once call this in
    // between, so that each Open is a real entry and the lines are filled anew.
    void LeaveByTrail()
    {
        TapCentre(*g_menuTemplate.GetBottomPanel()->GetButton(0));
        Frame();
    }

    // The controller simulator with the boards' answers, settled.
    void StartBoards(uint16_t uPresent, uint16_t uConflicted, const ctlboard& board0)
    {
        // The old bench is destroyed first. With only the next line, the new one would be
        // constructed while the old one still existed.
        m_pBench.reset();
        m_pBench.reset(new linkbench());
        ASSERT_TRUE(m_pBench->IsOpen());
        // Presence, conflicts and board data are set before Settle, so the link comes up with the
        // final answers. Board 1 is the same in every test: 2, 5, 9 shows as 2.05.009, the second
        // number padded to two digits and the third to three.
        m_pBench->Sim().SetBoards(uPresent, uConflicted);
        m_pBench->Sim().SetBoardInfo(0, board0);
        m_pBench->Sim().SetBoardInfo(1, ctlboard{2, 5, 9, 0, 0});
        ASSERT_TRUE(m_pBench->Settle());
    }

    std::string Licences() { return ustr(wstr(Page().GetLicenceText().GetText())).Str(); }

    // Null in tests that never start a controller.
    std::unique_ptr<linkbench> m_pBench;
};

TEST_F(VersionPage, ComponentLinesShowEachSourceAndThisProgram)
{
    Open();
    const std::vector<std::vector<std::string>> EXPECTED = {
        {"Operating system", "KvOS", "2.4.1"},   {"System manager", "", "1.38.004"},
        {"Plug and play database", "PnP", "17"}, {"Machine model", "KV-20", "B"},
        {"User Interface", "KvR", "1.38.004"},
    };
    // The index is the line's place in the list, so the table's order is checked along with the
    // texts.
    for (uint32_t u = 0; u < EXPECTED.size(); ++u) {
        EXPECT_EQ(Texts(Page().GetLine(u)), EXPECTED[u]) << u;
        EXPECT_TRUE(Page().GetLine(u).IsShown()) << u;
    }
    // Lines every key cell and gap: 51 pixels apart along the list.
    EXPECT_EQ(Page().GetLine(0).pCaption->GetRect().x - Page().GetLine(1).pCaption->GetRect().x, 51);
    EXPECT_EQ(Page().GetLine(0).pCaption->GetRect().h, 250);
    EXPECT_EQ(Page().GetLine(0).pVersion->GetRect().h, 150);
    // Without the data-logging service its line stays away.
    EXPECT_FALSE(Page().GetLine(VERSION_DATALOG_LINE).IsShown());
}

TEST_F(VersionPage, DataLoggingLineWhileTheServiceIsConnected)
{
    const std::string sInfo = Dir().Write(
        "dloginfo.xml", "<dloginfo><software><datalog><version>4.2.17</version></datalog></software></dloginfo>");
    datalog::ForgetService();
    ASSERT_TRUE(StartDatalog({"--info", sInfo}));
    // The version arrives only through polling, so both polls are driven here by hand, for up to
    // five seconds. The page is opened after that, with the version already known.
    ASSERT_TRUE(WaitFor(
        [] {
            DataLogPoll();
            datalog::Poll();
            return !datalog::GetVersion().IsEmpty();
        },
        5000));
    Open();
    EXPECT_TRUE(Page().GetLine(VERSION_DATALOG_LINE).IsShown());
    EXPECT_EQ(Str(*Page().GetLine(VERSION_DATALOG_LINE).pCaption), "Data logging module");
    EXPECT_EQ(Str(*Page().GetLine(VERSION_DATALOG_LINE).pVersion), "4.2.17");
}

// Both masks have one bit per board, bit 0 for DC1 and bit 1 for DC2. uFlags goes to DC1 alone;
// DC2 has fixed data.
struct boardcase {
    const char* szName;
    uint16_t uPresent;
    uint16_t uConflicted;
    uint32_t uFlags;
    std::vector<std::string> vLine1;
    std::vector<std::string> vLine2;
};

// The cases fix which fact wins. With present 0x1 and conflicted 0x2, DC2 is absent and its
// conflict is named; with both masks 0x3, presence wins and the versions show. The expansion flag
// replaces the version text, while flag 0x1 leaves it.
const boardcase BOARD_CASES[] = {
    {"both present", 0x3, 0x0, 0, {"DC1", "", "3.07.042"}, {"DC2", "", "2.05.009"}},
    {"expansion and conflicted",
     0x1,
     0x2,
     CTLBOARD_EXPANSION,
     {"DC1", "", "Expansion"},
     {"DC2", "Address conflict", ""}},
    {"second missing", 0x1, 0x0, 0x1, {"DC1", "", "3.07.042"}, {"DC2", "Not found", ""}},
    {"present though conflicted", 0x3, 0x3, 0, {"DC1", "", "3.07.042"}, {"DC2", "", "2.05.009"}},
};

TEST_F(VersionPage, ControllerLinesForEachBoardState)
{
    for (const boardcase& c : BOARD_CASES) {
        StartBoards(c.uPresent, c.uConflicted, ctlboard{3, 7, 42, c.uFlags, 0});
        Open();
        EXPECT_EQ(Texts(Page().GetLine(VERSION_BOARD_LINE)), c.vLine1) << c.szName;
        EXPECT_EQ(Texts(Page().GetLine(VERSION_BOARD_LINE + 1)), c.vLine2) << c.szName;
        LeaveByTrail();
    }
}

// The bench exists but is never settled, so the link stays in status 3. The model still asks for
// two boards, so both lines appear and say that nothing was found.
TEST_F(VersionPage, LinkNotStartedShowsNotFound)
{
    m_pBench.reset(new linkbench());
    ASSERT_EQ(ctl::GetStatus(), 3u);
    Open();
    EXPECT_EQ(Texts(Page().GetLine(VERSION_BOARD_LINE)), (std::vector<std::string>{"DC1", "Not found", ""}));
    EXPECT_EQ(Texts(Page().GetLine(VERSION_BOARD_LINE + 1)), (std::vector<std::string>{"DC2", "Not found", ""}));
}

TEST_F(VersionPage, BoardCountOfTheModelSetsTheControllerLines)
{
    StartBoards(0x3, 0, ctlboard{3, 7, 42, 0, 0});
    // Both simulated boards stay present throughout; only the model changes. A model count of 3 is
    // cut to the two lines there are, 1 hides DC2, and 0 hides both lines and their heading.
    for (uint32_t uBoards : {3u, 1u, 0u}) {
        UseModel(uBoards);
        Open();
        const uint32_t uShown = std::min(uBoards, 2u);
        for (uint32_t u = 0; u < VERSION_BOARD_CNT; ++u)
            EXPECT_EQ(Page().GetLine(VERSION_BOARD_LINE + u).IsShown(), u < uShown) << uBoards << " " << u;
        EXPECT_EQ(Page().GetList().GetLabel(BOARDS_HEADING)->IsVisible(), uShown > 0) << uBoards;
        LeaveByTrail();
    }
}

// The explicit length 12 is needed because the UTF-16 text holds zero bytes, at which a plain
// literal would end: two for the mark and two for each of the five characters.
TEST_F(VersionPage, LicenceFilesInTheirEncodingsAndTheDefaultPrologue)
{
    Dir().Write("usr/kelvro/licensesprologuedefault.txt", "Default prologue.\n");
    // UTF-16 little endian with its mark; UTF-8 without one.
    Dir().Write("sources/licenses.txt", std::string("\xFF\xFE"
                                                    "G\0r\0\xFC\0n\0\n\0",
                                                    12));
    Dir().Write("sources/licensesepilogue.txt", "Ende \xC3\xA4.\n");
    Open();
    // The parts are joined as prologue, licences, epilogue. The wide comparison below shows that
    // each umlaut became one character, whichever encoding it came from.
    EXPECT_EQ(Licences(), "Default prologue.\nGr\xC3\xBCn\nEnde \xC3\xA4.\n");
    EXPECT_EQ(std::wstring(Page().GetLicenceText().GetText()), L"Default prologue.\nGr\u00FCn\nEnde \u00E4.\n");
    EXPECT_TRUE(Page().GetLicences().IsVisible());
    EXPECT_GT(Page().GetLicences().GetRect().w, 0);
    LeaveByTrail();
    // Leaving empties the text, so what the next Open shows must have been read again.
    EXPECT_EQ(Page().GetLicenceText().GetLength(), 0u);

    // The project's own prologue replaces the default; re-entering re-reads.
    Dir().Write("sources/licensesprologue.txt", "\xEF\xBB\xBFOwn.\n");
    // A missing epilogue just drops out of the text. The default prologue is still on disk here
    // but is no longer used.
    std::remove(Dir().File("sources/licensesepilogue.txt").c_str());
    Open();
    EXPECT_EQ(std::wstring(Page().GetLicenceText().GetText()), L"Own.\nGr\u00FCn\n");
}

// SetUp writes no licence file and no default prologue, so all parts are missing at once.
TEST_F(VersionPage, NoLicenceFileLeavesTheViewEmpty)
{
    Open();
    EXPECT_EQ(Page().GetLicenceText().GetLength(), 0u);
}

} // namespace
