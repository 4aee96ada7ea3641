// The time and delays page on the service-page rig: the delay units, the
// zone label from a fixture table served by the fake system manager, the
// clock set as the service receives it, the rows for each feature set,
// and the NTP note from a test NTP server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/cfgsetting.h"
#include "fakewallclock.h"
#include "linux/linuxsyscfg.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "runtime/hostenv.h"
#include "service/menutemplate.h"
#include "service/timepg.h"
#include "services/ntpmon.h"
#include "services/sysmanclient.h"
#include "storage/xpathdoc.h"
#include "svcrig.h"
#include "tztable.h"
#include "winman/notice.h"

namespace {

using tztable::Float;
using tztable::Text;
using tztable::Word;

// Index of a delay tile. GetDelay takes it, and adding it to ENABLE_ID, VALUE_ID or UNIT_ID gives
// the id under which that tile's control sends its events.
constexpr uint32_t BRAND = 0;
constexpr uint32_t SCREENSAVER = 1;
constexpr uint32_t ROW_TIME_HEADING = 0;
constexpr uint32_t SYSMAN_VERSION = 0x01260004;
// One day in milliseconds, 24 * 3600 * 1000, the most the brand timeout keeps.
constexpr uint32_t DELAY_MAX_MS = 86400000;

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

// Table cells are unsigned, so a negative offset travels as its two's complement: -28800 becomes
// 4294938496.
uint32_t W(int32_t i)
{
    return static_cast<uint32_t>(i);
}

// Zones for the label: name, -, -, display name, -, -, offset, abbreviation.
std::vector<uint32_t> LabelTable()
{
    // One bit for each column the rows fill: 0, 3, 6 and 7. The other columns hold Word(0). A
    // later table drops bit 6 to stand for a service that gives no offsets.
    const uint32_t uMask = 1u << 0 | 1u << 3 | 1u << 6 | 1u << 7;
    // The offset and the abbreviation are passed as ready cells, so that a row can tell an empty
    // text, Text(L""), from no text at all, Word(0).
    auto Row = [](const wchar_t* pName, const wchar_t* pDisplay, tztable::tzcell offset, tztable::tzcell abbrev) {
        return std::vector<tztable::tzcell>{Text(pName), Word(0), Word(0), Text(pDisplay),
                                            Word(0),     Word(0), offset,  abbrev};
    };
    // Each row exercises one rule of the label: a plain zone, abbreviations that begin with a
    // sign, an empty display name, an empty or absent abbreviation, an offset of 25 hours and one
    // with a quarter of an hour.
    return tztable::Build(8, uMask,
                          {
                              Row(L"Zone/Pst", L"Pacific Time", Word(W(-28800)), Text(L"PST")),
                              Row(L"Zone/Plus05", L"Five East", Word(W(18000)), Text(L"+05")),
                              Row(L"Zone/Minus0330", L"", Word(W(-12600)), Text(L"-0330")),
                              Row(L"Zone/Empty", L"Empty Abbreviation", Word(W(3600)), Text(L"")),
                              Row(L"Zone/Far", L"Far Away", Word(W(90000)), Text(L"FAR")),
                              Row(L"Zone/Kathmandu", L"Nepal", Word(W(20700)), Text(L"NPT")),
                              Row(L"Zone/NoAbbrev", L"Plain", Word(W(-3600)), Word(0)),
                          });
}

// Puts the real time page in its slot and drives it by events. Features, the time zone and the NTP
// server are process-wide, so a test sets them through the helpers here, before Open, and TearDown
// takes them back.
class TimePage : public svcrig
{
protected:
    // Page() casts this slot without a check, so PAGE_TIME has to stay in the list.
    std::vector<uint32_t> RealSlots() const override { return {PAGE_TIME}; }

    void TearDown() override
    {
        // Only a test that called StartNtp has a descriptor; -1 keeps the others away from the
        // monitor and the environment.
        if (m_fdNtp >= 0) {
            close(m_fdNtp);
            ntpmon::Close();
            ntpmon::Init();
            unsetenv("KELVRO_NTP");
            hostenv::Reload();
        }
        SysCfgLoadDocument(nullptr);
        // TZ belongs to the whole process. tzset makes the C library take up the change, so later
        // tests do not run in this one's zone.
        if (m_bTz) {
            unsetenv("TZ");
            tzset();
        }
        svcrig::TearDown();
    }

    timepg& Page() { return *static_cast<timepg*>(Slot(PAGE_TIME)); }

    // The operating system's and the system manager's feature lists.
    void Features(const char* szOs, const wchar_t* pszSysman)
    {
        // szOs is spliced in as raw XML elements, while pszSysman is handed over as if the system
        // manager had just reported its version. No fake manager need run for either list.
        std::string sXml = std::string("<system><osimg><name>OS</name><version>1</version><featureset>") + szOs +
                           "</featureset></osimg></system>";
        SysCfgLoadDocument(std::unique_ptr<xpathdoc>(xpathdoc::LoadMemory(sXml.data(), sXml.size())));
        OnSysmanVersion(nullptr, 2, SYSMAN_VERSION, pszSysman);
    }

    void Open()
    {
        // Tests open the page repeatedly in a loop, so each visit first unwinds the trail and logs
        // in afresh, then reaches the page from the menu as a user would.
        g_menuTemplate.PopTo(0);
        secureuser::Logout();
        ASSERT_TRUE(LogIn(SECUREUSER_LEVEL6));
        ShowPage(PAGE_MENU);
        Screen0().ShowFrame(true);
        g_menuTemplate.Push(PAGE_TIME);
        Frame();
    }

    // Passes of the client and frames until fnDone holds.
    template <typename F> bool Until(F fnDone)
    {
        // The client and the page run on this thread and advance only when called, so each look at
        // fnDone comes after one pass of both.
        return WaitFor(
            [&] {
                sysmanclient::SockPoll(0);
                sysmanclient::Poll(0);
                Frame();
                return fnDone();
            },
            10000);
    }

    // The fake's next line that starts so, skipping the others.
    bool PeerLine(const std::string& sStart, std::string& sLine, unsigned uMs = 5000)
    {
        // The client is pumped here as well, since an unsent message would never reach the fake.
        // Lines read on the way are used up and a later call will not find them. After a failure
        // sLine may hold the last line skipped.
        return WaitFor(
            [&] {
                sysmanclient::SockPoll(0);
                sysmanclient::Poll(0);
                while (m_sysman.ReadLine(sLine, 1))
                    if (sLine.rfind(sStart, 0) == 0)
                        return true;
                return false;
            },
            uMs);
    }

    // Sends the event alone and does not operate the control. A test that needs the control to
    // show the new choice calls Select or SetValue on it first, because the page reads both fields
    // of a tile.
    void Click(uint32_t uId, uint32_t uValue = 0) { Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_CLICK, uId, uValue); }
    void Commit(uint32_t uId) { Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_EDIT_COMMIT, uId, 0); }

    // Sets the flag that makes TearDown restore the zone, so tests should change TZ through this
    // method.
    void FixTz(const char* szTz)
    {
        setenv("TZ", szTz, 1);
        tzset();
        m_bTz = true;
    }

    // A server of our own on a free port that answers as told.
    void StartNtp()
    {
        // Non-blocking, so that AnswerNtp can look for a request and go on ticking the monitor
        // when there is none.
        m_fdNtp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(m_fdNtp, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t uLen = sizeof(addr);
        // The port is still zero here, which lets the system choose a free one; getsockname then
        // tells which it was.
        ASSERT_EQ(bind(m_fdNtp, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(getsockname(m_fdNtp, reinterpret_cast<sockaddr*>(&addr), &uLen), 0);
        // The address must be in the environment, and reread by hostenv, before the monitor is
        // initialised, or Init could not find this server.
        setenv("KELVRO_NTP", ("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).c_str(), 1);
        hostenv::Reload();
        ntpmon::Init();
    }
    // Ticks the monitor until it has taken one answer.
    bool AnswerNtp(bool bSynced)
    {
        return WaitFor(
            [&] {
                // The fake clock moves on with each attempt, so the monitor's intervals pass
                // without real waiting.
                m_clock.Advance(100);
                ntpmon::Tick();
                uint8_t ac[ntpmon::NTP_PACKET_LEN];
                sockaddr_in from = {};
                socklen_t uLen = sizeof(from);
                // Anything but a whole packet ends the attempt, including the -1 of an empty
                // socket; WaitFor then tries again.
                if (recvfrom(m_fdNtp, ac, sizeof(ac), 0, reinterpret_cast<sockaddr*>(&from), &uLen) !=
                    ssize_t(sizeof(ac)))
                    return false;
                // The answer is built in the request's own buffer. An NTP client matches an answer
                // to its request by finding its transmit stamp in the origin field, so this copy
                // is what makes the answer acceptable.
                memcpy(ac + ntpmon::NTP_ORIGIN_AT, ac + ntpmon::NTP_TRANSMIT_AT, ntpmon::NTP_STAMP_LEN);
                // Two bits of leap indicator, three of version, three of mode. Leap 0 with version
                // 4 in server mode gives 0x24; leap 3, a server whose own clock is not
                // synchronised, gives 0xE4.
                ac[0] = uint8_t((bSynced ? 0 : 3) << 6 | 4 << 3 | ntpmon::NTP_MODE_SERVER);
                // Bytes 8 to 11 are the root dispersion in 16.16 fixed point: 1/65536 of a second,
                // tiny but not zero.
                ac[8] = ac[9] = ac[10] = 0;
                ac[11] = 1;
                sendto(m_fdNtp, ac, sizeof(ac), 0, reinterpret_cast<sockaddr*>(&from), uLen);
                // The answer needs a moment to cross the loopback, so the monitor gets up to 100
                // ticks, a millisecond apart, to leave its collecting state.
                for (int i = 0; i < 100 && ntpmon::GetState() == ntpmon::NTP_COLLECT; ++i) {
                    usleep(1000);
                    ntpmon::Tick();
                }
                // An unsynchronised answer must still count as an answering server; the page shows
                // a different note for that case.
                return ntpmon::IsSynchronised() == (bSynced ? 1 : 0) && ntpmon::IsServerAnswering();
            },
            5000);
    }

    int m_fdNtp = -1;
    bool m_bTz = false;
};

struct unitcase {
    uint32_t uMs;
    uint32_t uValue;
    uint32_t uUnit;
};

TEST(TimeDelays, ShownInTheUnitThatFits)
{
    // The value shown is a whole number, cut off, not rounded: 119999 ms gives 1 minute, and
    // 9999000 ms, which is 166.65 minutes, gives 166. 90000 and 100000 ms stay in seconds, and
    // 5400000 ms is 90 minutes, not one hour.
    const unitcase CASES[] = {
        {90000, 90, DELAY_SECONDS}, {120000, 2, DELAY_MINUTES},      {5400000, 90, DELAY_MINUTES},
        {7200000, 2, DELAY_HOURS},  {DELAY_MAX_MS, 24, DELAY_HOURS}, {119999, 1, DELAY_MINUTES},
        {0, 0, DELAY_SECONDS},      {9999000, 166, DELAY_MINUTES},   {100000, 100, DELAY_SECONDS},
    };
    for (const unitcase& tc : CASES) {
        const delayvalue v = DelayFromMs(tc.uMs);
        EXPECT_EQ(v.uValue, tc.uValue) << tc.uMs;
        EXPECT_EQ(v.uUnit, tc.uUnit) << tc.uMs;
    }
    // 9999 hours are 35996400000 ms, more than 32 bits hold, so the result stops at the largest
    // value instead of wrapping. A negative value stops at zero.
    EXPECT_EQ(DelayToMs(9999.0f, DELAY_HOURS), 4294967295u);
    EXPECT_EQ(DelayToMs(90.0f, DELAY_SECONDS), 90000u);
    EXPECT_EQ(DelayToMs(2.0f, DELAY_MINUTES), 120000u);
    EXPECT_EQ(DelayToMs(-1.0f, DELAY_SECONDS), 0u);
}

TEST(TimeDelays, OffsetTexts)
{
    // Whole hours have no decimals and others have two: 19800 / 3600 is 5.5 and reads 5.50. Zero
    // carries a plus sign.
    const std::pair<int32_t, const char*> CASES[] = {
        {0, "UTC+0"},        {3600, "UTC+1"},      {-18000, "UTC-5"},
        {19800, "UTC+5.50"}, {-12600, "UTC-3.50"}, {20700, "UTC+5.75"},
    };
    for (const auto& [iSeconds, szText] : CASES)
        EXPECT_EQ(Str(tzcells::OffsetText(iSeconds)), szText) << iSeconds;
}

// 9999 hours saturate; the setting keeps a day.
TEST_F(TimePage, ValueAndUnitAreStoredAsTheSettingKeepsThem)
{
    Open();
    timepg::delaytile& tile = Page().GetDelay(BRAND);
    tile.pValue->SetValue(9999.0f);
    tile.pUnit->Select(DELAY_HOURS);
    // The page stores the delay on this event, from the value and the unit together.
    Click(timepg::UNIT_ID + BRAND, DELAY_HOURS);
    EXPECT_EQ(vCfgSetting.GetBrandTimeout(), DELAY_MAX_MS);
    // The tile is refilled from the stored setting, 86400000 / 3600000 = 24, so it does not go on
    // showing a number that was not kept.
    EXPECT_EQ(tile.pValue->GetValue(), 24.0f);
    EXPECT_EQ(tile.pUnit->GetSelected(), uint32_t(DELAY_HOURS));
    tile.pValue->SetValue(90.0f);
    tile.pUnit->Select(DELAY_SECONDS);
    Commit(timepg::VALUE_ID + BRAND);
    EXPECT_EQ(vCfgSetting.GetBrandTimeout(), 90000u);
    EXPECT_EQ(tile.pValue->GetValue(), 90.0f);
}

// A shown value is truncated: untouched, it is not written back.
TEST_F(TimePage, UntouchedDelaySurvivesAVisit)
{
    // Shown as 1 minute. Writing the shown value back would turn 119999 into 60000, which is how
    // an unwanted store would be noticed.
    vCfgSetting.SetScreensaverDelay(119999);
    ASSERT_EQ(vCfgSetting.GetScreensaverDelay(), 119999u);
    Open();
    timepg::delaytile& tile = Page().GetDelay(SCREENSAVER);
    EXPECT_EQ(tile.pValue->GetValue(), 1.0f);
    EXPECT_EQ(tile.pUnit->GetSelected(), uint32_t(DELAY_MINUTES));
    // Changed without a commit event, so only leaving the page can store it: 45 seconds become
    // 45000 ms.
    Page().GetDelay(BRAND).pValue->SetValue(45.0f);
    Page().GetDelay(BRAND).pUnit->Select(DELAY_SECONDS);
    Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_TRAIL_LEVEL, 0, 0);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    EXPECT_EQ(vCfgSetting.GetScreensaverDelay(), 119999u);
    EXPECT_EQ(vCfgSetting.GetBrandTimeout(), 45000u);
}

TEST_F(TimePage, DisabledDelayHidesItsValue)
{
    Open();
    timepg::delaytile& tile = Page().GetDelay(BRAND);
    Click(timepg::ENABLE_ID + BRAND, 0);
    EXPECT_FALSE(vCfgSetting.IsBrandTimeoutOn());
    EXPECT_FALSE(tile.pValue->IsVisible());
    EXPECT_FALSE(tile.pUnit->IsVisible());
    // The hidden unit selector is also moved out of the way, to x = -300, besides being made
    // invisible.
    EXPECT_EQ(tile.pUnit->GetRect().x, -300);
    Click(timepg::ENABLE_ID + BRAND, 1);
    EXPECT_TRUE(vCfgSetting.IsBrandTimeoutOn());
    EXPECT_TRUE(tile.pValue->IsVisible());
    EXPECT_TRUE(tile.pUnit->IsVisible());
}

struct featurecase {
    const char* szOs;
    const wchar_t* pszSysman;
    bool bClock;
    bool bZone;
};

TEST_F(TimePage, RowsFollowTheFeatures)
{
    // The clock rows need "time" from the system manager. The zone rows need that and "zoneinfo"
    // from the operating system, so in the last case zoneinfo alone brings nothing.
    const featurecase CASES[] = {
        {"<feature>zoneinfo</feature>", L"time", true, true},
        {"", L"time", true, false},
        {"<feature>zoneinfo</feature>", L"update", false, false},
    };
    for (const featurecase& tc : CASES) {
        Features(tc.szOs, tc.pszSysman);
        Open();
        EXPECT_EQ(Page().GetDate().IsVisible(), tc.bClock) << tc.szOs;
        EXPECT_EQ(Page().GetTime().IsVisible(), tc.bClock) << tc.szOs;
        EXPECT_EQ(Page().GetSet().IsVisible(), tc.bClock) << tc.szOs;
        EXPECT_EQ(Page().GetZone().IsVisible(), tc.bZone) << tc.szOs;
        EXPECT_EQ(Page().GetChange().IsVisible(), tc.bZone) << tc.szOs;
        EXPECT_EQ(Page().GetList().GetLabel(ROW_TIME_HEADING)->IsVisible(), tc.bClock) << tc.szOs;
        EXPECT_FALSE(Page().GetNote().IsVisible()) << tc.szOs;
        // Nothing has been edited yet, so there is nothing to set, whichever rows are shown.
        EXPECT_EQ(Page().GetSet().GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
    }
}

struct labelcase {
    const wchar_t* pszZone;
    const char* szLabel;
};

TEST_F(TimePage, ZoneLabelFromTheServicesTable)
{
    const std::string sTable = Dir().File("zones.tbl");
    ASSERT_TRUE(tztable::Write(sTable, LabelTable()));
    ASSERT_TRUE(StartSysman({"--tzfile", sTable, "--features", "time"}));
    Features("<feature>zoneinfo</feature>", L"time");
    // The full form is abbreviation, display name and offset. An abbreviation that is absent,
    // empty or begins with a sign is left out, and an empty display name gives way to the zone's
    // own name. The 25-hour offset of Zone/Far is dropped together with its abbreviation, and a
    // zone that is not in the table has an empty label.
    const labelcase CASES[] = {
        {L"Zone/Pst", "PST -- Pacific Time (UTC-8)"},
        {L"Zone/Plus05", "Five East (UTC+5)"},
        {L"Zone/Minus0330", "Zone/Minus0330 (UTC-3.50)"},
        {L"Zone/Empty", "Empty Abbreviation (UTC+1)"},
        {L"Zone/Far", "Far Away"},
        {L"Zone/Kathmandu", "NPT -- Nepal (UTC+5.75)"},
        {L"Zone/NoAbbrev", "Plain (UTC-1)"},
        {L"Zone/Unknown", ""},
    };
    for (const labelcase& tc : CASES) {
        bool bSet = false;
        // The callback writes to bSet through a pointer. The wait below keeps the variable alive
        // until the reply has come, and makes sure the page asks only after the zone is set.
        ASSERT_TRUE(sysmanclient::SetTimeZone(
            tc.pszZone, [](void* p, uint8_t) { *static_cast<bool*>(p) = true; }, &bSet));
        ASSERT_TRUE(Until([&] { return bSet; }));
        Open();
        // The button stays disabled until the zone and the table have arrived, so its return to
        // normal is the sign that the label can be read.
        EXPECT_EQ(Page().GetChange().GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
        ASSERT_TRUE(Until([&] { return Page().GetChange().GetState() == cmnctl::MENUBTN_NORMAL; }))
            << ustr(wstr(tc.pszZone)).Str();
        EXPECT_EQ(Str(Page().GetZone().GetText()), tc.szLabel) << ustr(wstr(tc.pszZone)).Str();
        EXPECT_EQ(Str(TimeZoneState().sZone), ustr(wstr(tc.pszZone)).Str());
        ASSERT_TRUE(TimeZoneState().pTable);
    }
    // A table without offsets names the zone alone; the client reads the
    // file anew for each reply.
    ASSERT_TRUE(tztable::Write(sTable, tztable::Build(8, 1u << 0 | 1u << 3 | 1u << 7,
                                                      {{Text(L"Zone/Pst"), Word(0), Word(0), Text(L"Pacific Time"),
                                                        Word(0), Word(0), Word(0), Text(L"PST")}})));
    bool bSet = false;
    ASSERT_TRUE(sysmanclient::SetTimeZone(
        L"Zone/Pst", [](void* p, uint8_t) { *static_cast<bool*>(p) = true; }, &bSet));
    ASSERT_TRUE(Until([&] { return bSet; }));
    Open();
    ASSERT_TRUE(Until([&] { return Page().GetChange().GetState() == cmnctl::MENUBTN_NORMAL; }));
    // The abbreviation goes with the offset, although the table still has PST in column 7.
    EXPECT_EQ(Str(Page().GetZone().GetText()), "Pacific Time");
    // Leaving lets the table and the name go.
    Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_TRAIL_LEVEL, 0, 0);
    EXPECT_FALSE(TimeZoneState().pTable);
    EXPECT_TRUE(TimeZoneState().sZone.IsEmpty());
}

// A local date and time under szTz. uSeconds counts from midnight, and szHex is used only when
// bSent is true.
struct clockcase {
    const char* szTz;
    int32_t iYear, iMonth, iDay;
    uint32_t uSeconds;
    bool bSent;
    const char* szHex; // the 64-bit time as the service receives it
};

TEST_F(TimePage, SetSendsTheClockTheFieldsShow)
{
    ASSERT_TRUE(StartSysman({"--features", "time"}));
    Features("", L"time");
    const clockcase CASES[] = {
        // 2024-02-29 18:14:15 UTC: 1709230455.
        {"EST5EDT,M3.2.0,M11.1.0", 2024, 2, 29, 13 * 3600 + 14 * 60 + 15, true, "77c9e06500000000"},
        {"UTC0", 2040, 1, 1, 0, false, ""},
        {"UTC0", 1969, 12, 31, 86399, false, ""},
    };
    for (const clockcase& tc : CASES) {
        FixTz(tc.szTz);
        Open();
        // Marks the fields as edited. Without it the next frame would set them from the clock
        // again and the values below would be lost.
        Click(timepg::DATE_ID);
        ASSERT_TRUE(Page().IsEdited());
        EXPECT_EQ(Page().GetSet().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
        Page().GetDate().SetYear(tc.iYear);
        Page().GetDate().SetMonth(tc.iMonth);
        Page().GetDate().SetDay(tc.iDay);
        Page().GetTime().SetSeconds(tc.uSeconds);
        Frame();
        Click(timepg::SET_ID);
        std::string sLine;
        if (tc.bSent) {
            // Selected means that the request is under way; the reply ends the edit and disables
            // the button.
            EXPECT_EQ(Page().GetSet().GetState(), uint32_t(cmnctl::MENUBTN_SELECTED));
            ASSERT_TRUE(PeerLine("RECV 80 ", sLine));
            EXPECT_EQ(sLine, std::string("RECV 80 1 1 ") + tc.szHex);
            ASSERT_TRUE(Until([&] { return !Page().IsEdited(); }));
            EXPECT_EQ(Page().GetSet().GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
        } else {
            // Waiting for something that must not come costs the full time, hence the short limit.
            EXPECT_FALSE(PeerLine("RECV 80 ", sLine, 300)) << sLine;
            // A refused time stays in the fields and the button stays usable, so the user can
            // correct it.
            EXPECT_EQ(Page().GetSet().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL)) << tc.iYear;
            EXPECT_TRUE(Page().IsEdited());
        }
    }
}

// The fields follow the clock until touched.
TEST_F(TimePage, FieldsFollowTheClockUntilTouched)
{
    fakewallclock clock("UTC0");
    clock.SetLocal(2026, 12, 27, 8, 30, 5);
    Open();
    Frame();
    EXPECT_EQ(Page().GetDate().GetYear(), 2026);
    EXPECT_EQ(Page().GetDate().GetMonth(), 12);
    EXPECT_EQ(Page().GetDate().GetDay(), 27);
    EXPECT_EQ(Page().GetTime().GetSeconds(), uint32_t(8 * 3600 + 30 * 60 + 5));
    clock.Advance(1);
    Frame();
    EXPECT_EQ(Page().GetTime().GetSeconds(), uint32_t(8 * 3600 + 30 * 60 + 6));
    // From this event on the page leaves the fields alone, so the 5 set below must outlast both
    // the clock's step and three more frames.
    Click(timepg::TIME_ID);
    Page().GetTime().SetSeconds(5);
    clock.Advance(1);
    Frame(3);
    EXPECT_EQ(Page().GetTime().GetSeconds(), 5u);
}

TEST_F(TimePage, NtpNoteAndSynchronisationGainedWhileShown)
{
    Features("", L"time");
    StartNtp();
    // A server that answers without being synchronised itself: the note appears, but the clock may
    // still be set by hand.
    ASSERT_TRUE(AnswerNtp(false));
    Open();
    EXPECT_TRUE(Page().GetNote().IsVisible());
    EXPECT_EQ(Str(Page().GetNote().GetText()),
              "When connected to the internet, system time will be synchronized to an internet time source!");
    EXPECT_EQ(Page().GetDate().GetState(), uint32_t(cmnctl::EDIT_IDLE));
    EXPECT_TRUE(Page().GetSet().IsVisible());
    // Starts an edit, so that the synchronisation below arrives in the middle of one.
    Click(timepg::DATE_ID);
    ASSERT_TRUE(Page().IsEdited());

    m_clock.Advance(10000);
    ASSERT_TRUE(AnswerNtp(true));
    Frame();
    // Gaining synchronisation drops the edit, disables both fields and takes the set button away,
    // all without leaving the page.
    EXPECT_FALSE(Page().IsEdited());
    EXPECT_EQ(Str(Page().GetNote().GetText()),
              "The time cannot be changed because it is synchronized to an internet time source");
    EXPECT_EQ(Page().GetDate().GetState(), uint32_t(cmnctl::EDIT_DISABLED));
    EXPECT_EQ(Page().GetTime().GetState(), uint32_t(cmnctl::EDIT_DISABLED));
    EXPECT_FALSE(Page().GetSet().IsVisible());
}

} // namespace
