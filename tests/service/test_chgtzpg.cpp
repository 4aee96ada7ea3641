// The time-zone page on the service-page rig: regions and the order of the
// zones on a fixture table with missing cells and a NaN longitude, the cell
// texts, and Accept against the real client and the fake system manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "fakewallclock.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "pages/ssman.h"
#include "service/chgtzpg.h"
#include "service/menutemplate.h"
#include "service/timepg.h"
#include "services/sysmanclient.h"
#include "svcrig.h"
#include "tztable.h"
#include "winman/notice.h"

namespace {

using tztable::Float;
using tztable::Text;
using tztable::tzcell;
using tztable::Word;

constexpr uint32_t NEW_YORK = 1;
const tzcell NONE = Word(0); // a text cell pointing nowhere reads as missing

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

std::vector<tzcell> Row(const wchar_t* pName, tzcell region, tzcell display, float fLongitude, int32_t iNow,
                        const wchar_t* pAbbrev, int32_t iWinter, int32_t iSummer)
{
    return {Text(pName),
            region,
            Word(0),
            display,
            Word(0),
            Float(fLongitude),
            Word(uint32_t(iNow)),
            Text(pAbbrev),
            Word(uint32_t(iWinter)),
            Word(0),
            Word(uint32_t(iSummer))};
}

// Fifteen zones; Los Angeles at the given longitude.
std::vector<uint32_t> Fixture(float fLosAngeles)
{
    const float NaN = std::nanf("");
    const tzcell AM = Text(L"Americas"), EU = Text(L"Europe"), AS = Text(L"Asia");
    return tztable::Build(
        tztable::WORLD_COLUMNS, tztable::WORLD_MASK,
        {
            Row(L"America/Los_Angeles", AM, Text(L"Pacific Time"), fLosAngeles, -28800, L"PST", -28800, -25200),
            Row(L"America/New_York", AM, Text(L"Eastern Time"), -74.0f, -18000, L"EST", -18000, -14400),
            Row(L"America/Chicago", AM, Text(L"Central Time"), -87.6f, -21600, L"CST", -21600, -18000),
            Row(L"America/Bogota", AM, Text(L"Colombia Time"), -74.1f, -18000, L"-05", -18000, -18000),
            Row(L"America/Lima", AM, Text(L"Peru Time"), NaN, -18000, L"-05", -18000, -18000),
            Row(L"Europe/Berlin", EU, Text(L"Central European Time"), 13.4f, 3600, L"CET", 3600, 7200),
            Row(L"Europe/Paris", EU, Text(L"Central European Time"), 2.35f, 3600, L"CET", 3600, 7200),
            Row(L"Europe/London", EU, Text(L"British Time"), -0.1f, 0, L"GMT", 0, 3600),
            Row(L"Africa/Lagos", NONE, Text(L"West Africa Time"), 3.4f, 3600, L"WAT", 3600, 3600),
            Row(L"Asia/Kolkata", AS, Text(L"India Time"), 88.4f, 19800, L"IST", 19800, 19800),
            Row(L"Asia/Kathmandu", AS, NONE, 85.3f, 20700, L"+0545", 20700, 20700),
            Row(L"Asia/Tokyo", AS, Text(L"Japan Time"), 139.7f, 32400, L"JST", 32400, 32400),
            Row(L"Etc/UTC", NONE, Text(L"Coordinated Universal Time"), NaN, 0, L"UTC", 0, 0),
            Row(L"Pacific/Honolulu", AM, Text(L"Hawaii Time"), -157.8f, -36000, L"HST", -36000, -36000),
            Row(L"America/Denver", AM, Text(L"Mountain Time"), -105.0f, -25200, L"", -25200, -21600),
        });
}

std::shared_ptr<sysman::protocoltzlist> Table(const std::vector<uint32_t>& vuWords)
{
    return std::shared_ptr<sysman::protocoltzlist>(
        sysman::unixtzlist::FromBytes(reinterpret_cast<const uint8_t*>(vuWords.data()), vuWords.size() * 4));
}

class TimeZonePage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_CHGTZ}; }
    void TearDown() override
    {
        TimeZoneState() = timezonestate();
        svcrig::TearDown();
    }

    chgtzpg& Page() { return *static_cast<chgtzpg*>(Slot(PAGE_CHGTZ)); }

    // From the time page, as its Change button opens it.
    void Open(std::shared_ptr<sysman::protocoltzlist> pTable, const wchar_t* pszZone)
    {
        TimeZoneState().pTable = std::move(pTable);
        TimeZoneState().sZone = wstr(pszZone);
        g_menuTemplate.PopTo(0);
        ShowPage(PAGE_MENU);
        Screen0().ShowFrame(true);
        g_menuTemplate.Push(PAGE_TIME);
        g_menuTemplate.Push(PAGE_CHGTZ);
        Frame();
    }

    void Click(uint32_t uId, uint32_t uValue = 0) { Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_CLICK, uId, uValue); }
    void ChooseRegion(const wchar_t* pszRegion)
    {
        const std::vector<wstr>& v = chgtzpg::GetRegions();
        auto it = std::find(v.begin(), v.end(), wstr(pszRegion));
        ASSERT_NE(it, v.end());
        Page().GetRegion().Select(uint32_t(it - v.begin()));
        Click(chgtzpg::REGION_ID, uint32_t(it - v.begin()));
    }
    template <typename F> bool Until(F fnDone)
    {
        return WaitFor(
            [&] {
                sysmanclient::SockPoll(0);
                sysmanclient::Poll(0);
                Frame();
                return fnDone();
            },
            10000);
    }
};

std::vector<std::string> RegionTexts()
{
    std::vector<std::string> v;
    for (const wstr& s : chgtzpg::GetRegions())
        v.push_back(Str(s));
    return v;
}

TEST_F(TimeZonePage, RegionsWithOtherAndTheCurrentZoneSelected)
{
    Open(Table(Fixture(-118.2f)), L"America/New_York");
    ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_CHGTZ));
    EXPECT_EQ(Str(g_menuTemplate.GetTopPanel()->GetTitle().GetText()), "Change Time Zone");
    EXPECT_TRUE(g_menuTemplate.GetBottomPanel()->GetCancel().IsVisible());
    EXPECT_EQ(RegionTexts(), (std::vector<std::string>{"Americas", "Asia", "Europe", "Other"}));
    EXPECT_EQ(Str(chgtzpg::GetChosenRegion()), "Americas");
    EXPECT_EQ(chgtzpg::GetCurrentRow(), int32_t(NEW_YORK));
    const std::vector<uint32_t>& vZones = chgtzpg::GetZones();
    ASSERT_GE(Page().GetList().GetSelected(), 0);
    EXPECT_EQ(vZones[size_t(Page().GetList().GetSelected())], NEW_YORK);
    EXPECT_EQ(Page().GetAccept().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));

    // Elsewhere the current zone is not listed: nothing selected.
    ChooseRegion(L"Other");
    EXPECT_EQ(chgtzpg::GetZones(), (std::vector<uint32_t>{8, 12}));
    EXPECT_EQ(Page().GetList().GetSelected(), -1);
    EXPECT_EQ(Page().GetAccept().GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
    ChooseRegion(L"Americas");
    EXPECT_EQ(Page().GetAccept().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
}

TEST_F(TimeZonePage, WithoutRegionsEveryZoneIsOther)
{
    const uint32_t uMask = tztable::WORLD_MASK & ~(1u << 1);
    std::vector<uint32_t> vu = tztable::Build(
        tztable::WORLD_COLUMNS, uMask,
        {Row(L"Zone/A", NONE, Text(L"A"), 1.0f, 0, L"A", 0, 0), Row(L"Zone/B", NONE, Text(L"B"), 2.0f, 0, L"B", 0, 0)});
    Open(Table(vu), L"Zone/B");
    EXPECT_EQ(RegionTexts(), (std::vector<std::string>{"Other"}));
    EXPECT_EQ(chgtzpg::GetZones(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Page().GetList().GetSelected(), 1);
}

struct ordercase {
    float fLosAngeles;
    const wchar_t* pszRegion;
    std::vector<uint32_t> vOrder;
};

// West to east while Los Angeles reads as a longitude; else by offsets and
// name; a NaN longitude goes last; the row number breaks a full tie.
TEST_F(TimeZonePage, ZoneOrder)
{
    const ordercase CASES[] = {
        {-118.2f, L"Americas", {13, 0, 14, 2, 3, 1, 4}},
        {-90.0f, L"Americas", {13, 0, 14, 2, 3, 4, 1}},
        {-118.2f, L"Europe", {7, 6, 5}},
        {-90.0f, L"Europe", {7, 5, 6}},
        {-118.2f, L"Other", {8, 12}},
        {-90.0f, L"Other", {12, 8}},
    };
    for (const ordercase& tc : CASES) {
        Open(Table(Fixture(tc.fLosAngeles)), L"Asia/Tokyo");
        EXPECT_EQ(chgtzpg::GetUseLongitude(), tc.fLosAngeles < -100.0f);
        ChooseRegion(tc.pszRegion);
        EXPECT_EQ(chgtzpg::GetZones(), tc.vOrder) << tc.fLosAngeles << " " << Str(wstr(tc.pszRegion));
    }
}

// A strict weak ordering on every row pair and triple, so any sort of any
// input order gives one result.
TEST_F(TimeZonePage, OrderIsStrictAndWeak)
{
    for (float fLosAngeles : {-118.2f, -90.0f}) {
        std::shared_ptr<sysman::protocoltzlist> pTable = Table(Fixture(fLosAngeles));
        const bool bLongitude = fLosAngeles < -100.0f;
        const uint32_t n = pTable->GetRowCount();
        auto Less = [&](uint32_t a, uint32_t b) { return chgtzpg::ZoneBefore(*pTable, bLongitude, a, b); };
        for (uint32_t a = 0; a < n; ++a) {
            EXPECT_FALSE(Less(a, a)) << a;
            for (uint32_t b = 0; b < n; ++b) {
                if (Less(a, b)) {
                    EXPECT_FALSE(Less(b, a)) << a << " " << b;
                }
                for (uint32_t c = 0; c < n; ++c) {
                    if (Less(a, b) && Less(b, c)) {
                        EXPECT_TRUE(Less(a, c)) << a << " " << b << " " << c;
                    }
                }
            }
        }
        std::vector<uint32_t> vFirst(n);
        for (uint32_t u = 0; u < n; ++u)
            vFirst[u] = u;
        std::sort(vFirst.begin(), vFirst.end(), Less);
        std::mt19937 rng(7);
        for (int iRun = 0; iRun < 20; ++iRun) {
            std::vector<uint32_t> v = vFirst;
            std::shuffle(v.begin(), v.end(), rng);
            std::sort(v.begin(), v.end(), Less);
            EXPECT_EQ(v, vFirst);
        }
    }
}

struct cellcase {
    uint32_t uRow;
    const char* aszCells[CHGTZ_COLUMN_CNT];
};

TEST_F(TimeZonePage, CellTexts)
{
    Open(Table(Fixture(-118.2f)), L"America/New_York");
    const cellcase CASES[] = {
        {0, {"Pacific Time", "PST -- ", "UTC-8", "UTC-8", "UTC-7"}},
        {10, {"Asia/Kathmandu", "", "UTC+5.75", "UTC+5.75", "UTC+5.75"}},
        {14, {"Mountain Time", "", "UTC-7", "UTC-7", "UTC-6"}},
        {3, {"Colombia Time", "", "UTC-5", "UTC-5", "UTC-5"}},
        {9, {"India Time", "IST -- ", "UTC+5.50", "UTC+5.50", "UTC+5.50"}},
    };
    for (const cellcase& tc : CASES) {
        const wstr sRegion = tc.uRow == 10 || tc.uRow == 9 ? wstr(L"Asia") : wstr(L"Americas");
        ChooseRegion(sRegion.Str());
        const std::vector<uint32_t>& v = chgtzpg::GetZones();
        auto it = std::find(v.begin(), v.end(), tc.uRow);
        ASSERT_NE(it, v.end()) << tc.uRow;
        for (uint32_t uCol = 0; uCol < CHGTZ_COLUMN_CNT; ++uCol)
            EXPECT_EQ(Str(Page().CellText(int32_t(it - v.begin()), uCol)), tc.aszCells[uCol]) << tc.uRow << " " << uCol;
    }
    const char* HEADERS[CHGTZ_COLUMN_CNT] = {"Zone", "Abrev.", "Offset", "Winter", "Summer"};
    for (uint32_t uCol = 0; uCol < CHGTZ_COLUMN_CNT; ++uCol)
        EXPECT_EQ(Str(Page().CellText(-1, uCol)), HEADERS[uCol]);
}

TEST_F(TimeZonePage, WithoutNameOrTableGoesBack)
{
    Open(Table(Fixture(-118.2f)), L"");
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_TIME));
    Open(nullptr, L"America/New_York");
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_TIME));
}

// The time page takes a new table while this one is shown: the old one
// lives as long as it is read, then the page shows the new one.
TEST_F(TimeZonePage, TableReplacedWhileShown)
{
    Open(Table(Fixture(-118.2f)), L"America/New_York");
    std::weak_ptr<sysman::protocoltzlist> pOld = TimeZoneState().pTable;
    const uint32_t uMask = tztable::WORLD_MASK;
    TimeZoneState().pTable = Table(tztable::Build(
        tztable::WORLD_COLUMNS, uMask, {Row(L"Zone/Only", Text(L"Solo"), Text(L"Only Zone"), 1.0f, 0, L"ONE", 0, 0)}));
    EXPECT_FALSE(pOld.expired());
    Frame();
    EXPECT_TRUE(pOld.expired());
    EXPECT_EQ(RegionTexts(), (std::vector<std::string>{"Solo"}));
    EXPECT_EQ(chgtzpg::GetZones(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Str(Page().CellText(0, 0)), "Only Zone");
    EXPECT_EQ(Page().GetAccept().GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
    Frame(2);
}

// Sydney keeps daylight saving in December, Berlin does not: the wall-clock
// time shown before the change is the one set after it.
TEST_F(TimeZonePage, AcceptKeepsTheLocalTime)
{
    ASSERT_TRUE(StartSysman({}));
    fakewallclock clock("AEST-10AEDT,M10.1.0,M4.1.0/3");
    clock.SetLocal(2026, 12, 27, 9, 30, 0);
    Open(Table(Fixture(-118.2f)), L"Asia/Tokyo");
    ChooseRegion(L"Europe");
    const std::vector<uint32_t>& v = chgtzpg::GetZones();
    const int32_t iBerlin = int32_t(std::find(v.begin(), v.end(), 5u) - v.begin());
    Page().GetList().SetSelected(iBerlin);
    Click(chgtzpg::LIST_ID, uint32_t(iBerlin));
    ASSERT_EQ(Page().GetAccept().GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
    const uint32_t uReschedules = ssman::GetRescheduleCount();
    Click(chgtzpg::ACCEPT_ID);
    EXPECT_EQ(Page().GetAccept().GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
    // The service switches the zone.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    std::string sLine;
    auto Heard = [&](const std::string& sStart) {
        return WaitFor(
            [&] {
                sysmanclient::SockPoll(0);
                sysmanclient::Poll(0);
                Frame();
                while (m_sysman.ReadLine(sLine, 1))
                    if (sLine.rfind(sStart, 0) == 0)
                        return true;
                return false;
            },
            10000);
    };
    ASSERT_TRUE(Heard("RECV 82 "));
    // "Europe/Berlin" as UTF-32 words.
    EXPECT_NE(sLine.find("450000007500000072000000"), std::string::npos) << sLine;
    ASSERT_TRUE(Heard("RECV 80 "));
    const int64_t i64Want = fakewallclock::Utc(2026, 12, 27, 8, 30, 0);
    char acHex[17];
    for (int i = 0; i < 8; ++i)
        snprintf(acHex + 2 * i, 3, "%02x", unsigned(uint64_t(i64Want) >> (8 * i)) & 0xFF);
    EXPECT_EQ(sLine, std::string("RECV 80 1 1 ") + acHex);
    EXPECT_EQ(ssman::GetRescheduleCount(), uReschedules + 1);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_TIME));
}

TEST_F(TimeZonePage, RefusedChangeStaysAndAcceptsAgain)
{
    ASSERT_TRUE(StartSysman({"--refuse", "82"}));
    Open(Table(Fixture(-118.2f)), L"America/New_York");
    Click(chgtzpg::ACCEPT_ID);
    EXPECT_EQ(Page().GetAccept().GetState(), uint32_t(cmnctl::MENUBTN_DISABLED));
    ASSERT_TRUE(Until([&] { return Page().GetAccept().GetState() == cmnctl::MENUBTN_NORMAL; }));
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_CHGTZ));
    // Cancel goes back.
    TapCentre(g_menuTemplate.GetBottomPanel()->GetCancel());
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_TIME));
}

} // namespace
