/*
 * Checks how ssman picks a playlist for the time of day. List files are read into dayparts, a scan
 * turns them into an ordered array of playlists, and a reschedule picks one of them, or -1 for the
 * default list, together with the period for which the choice stands. Ticks reschedule when the
 * fake clock has left that period. Further tests cover dayparts kept in the settings document and
 * the requests a video service receives. ssman and the settings are global, so the fixture sets
 * them up again for each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <libxml/tree.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config/cfgsetting.h"
#include "fakewallclock.h"
#include "imgtestenv.h"
#include "linux/linuxsyscfg.h"
#include "pages/ssman.h"
#include "pages/videostate.h"
#include "services/videoclient.h"
#include "storage/xpathdoc.h"
#include "testutil.h"
#include "videopeer.h"

namespace {

constexpr uint32_t H = 3600;
constexpr uint32_t M = 60;
constexpr int YEAR = 2026;
// A zone with its own rules, so that no zone database is needed.
const char ZONE_BERLIN[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// One row of the directive test: the text of a list file and what reading it must give. Start and
// end are seconds after midnight.
struct parsecase {
    const char* szName;
    std::string sText;
    bool bActive;
    uint32_t uStart;
    uint32_t uEnd;
    const wchar_t* pszSlides;
};

time_t Utc(int iMonth, int iDay, int iHour, int iMinute)
{
    return fakewallclock::Utc(YEAR, iMonth, iDay, iHour, iMinute, 0);
}

// sLine must not be longer than uLen: the unsigned subtraction would wrap to a huge count and the
// string constructor would throw.
std::string Padded(const std::string& sLine, size_t uLen)
{
    return sLine + std::string(uLen - sLine.size(), ' ');
}

// Starts each test at 10:00 on 1 June 2026 with the time feature announced and no stored dayparts.
// A daypart of 8:00 to 20:00 therefore holds at the start, and one of 12:00 to 13:00 does not.
class ssmantest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_env.Dir().MakeDir(IMG_DIR_SS);
        // Without "time" in this list the ticks leave the schedule off and the default list plays.
        // It is announced before Init, so that ssman starts with the feature known.
        OnSysmanVersion(nullptr, 2, 0, L"zoneinfo,time");
        m_wall.SetLocal(YEAR, 6, 1, 10, 0, 0);
        ssman::Init();
        LoadSettings("");
    }
    void TearDown() override { ssman::Cleanup(); }

    std::string Write(const std::string& sName, const std::string& sText) const
    {
        return m_env.Dir().Write(std::string(IMG_DIR_SS) + "/" + sName, sText);
    }
    std::string SsPath(const std::string& sName = "") const
    {
        return m_env.Dir().File(std::string(IMG_DIR_SS) + (sName.empty() ? "" : "/" + sName));
    }
    // sBody goes in after an empty ssdayparts element, which means that custom dayparts start
    // switched off. ASSERT_TRUE returns from this helper alone, so a failed load is reported but
    // the caller runs on.
    void LoadSettings(const std::string& sBody)
    {
        m_env.Dir().Write("var/kelvro/settings.xml",
                          "<?xml version=\"1.0\"?>\n<settings><ssdayparts/>" + sBody + "</settings>\n");
        stdoutcapture out;
        logcapture log(true);
        ASSERT_TRUE(vCfgSetting.Load());
    }
    // The stored dayparts as the settings document holds them.
    static std::string Stored()
    {
        std::unique_ptr<xpathitt> pItt(vCfgSetting.GetDocument()->Select(xpathstr("/settings/ssdayparts")));
        if (!pItt || !pItt->IsValid()) {
            return "<absent>";
        }
        xmlBufferPtr pBuf = xmlBufferCreate();
        // Level 0 and format 0 add no indentation or line breaks, so tests can compare the element
        // with a literal. The buffer owns the text, hence the copy into a string before it is
        // freed.
        xmlNodeDump(pBuf, pItt->GetNode()->doc, pItt->GetNode(), 0, 0);
        std::string sXml(reinterpret_cast<const char*>(xmlBufferContent(pBuf)));
        xmlBufferFree(pBuf);
        return sXml;
    }
    // What a call prints about its selection.
    template <typename F> static std::string Selected(F fn)
    {
        // The capture has to exist before fn runs. Some callers ignore the result and use this
        // just to keep the printed selection out of the test output.
        stdoutcapture out;
        fn();
        return out.Take();
    }
    static std::vector<std::string> Names()
    {
        std::vector<std::string> vs;
        for (const ssplaylist& pl : ssman::avPlaylists) {
            vs.push_back(ustr(pl.sName).Str());
        }
        return vs;
    }
    // Seconds since today's local midnight.
    time_t FromMidnight(time_t t) const { return t - fakewallclock::Local(YEAR, 6, 1, 0, 0, 0); }
    void Tick()
    {
        stdoutcapture out;
        ssman::Tick();
    }

    imgtestenv m_env;
    fakewallclock m_wall;
};

} // namespace

TEST_F(ssmantest, DirectiveLines)
{
    // The line feed is not counted: the first line has exactly LIST_LINE_MAX bytes before it and
    // still works, the second has one more and is ignored as a whole.
    const std::string LONG_OK = Padded(":daypart 8:00 20:00", ssman::LIST_LINE_MAX) + "\n";
    const std::string LONG_BAD = Padded(":daypart 8:00 20:00", ssman::LIST_LINE_MAX + 1) + "\n";
    // A file without a usable daypart line gets 0 to 60 seconds, stays active and has an empty
    // slides folder. Of several daypart lines the last one wins. Out of range values do not refuse
    // the line: 25:00 reads as 1:00 and 7:61 as 7:00. A refused slides path leaves the earlier one
    // in place, while a bare ":slides" empties it. The tail of an overlong line is not read as a
    // directive, even when it looks like ":inactive".
    const parsecase CASES[] = {
        {"nothing", "video.mp4\n", true, 0, 60, L""},
        {"crlf", ":daypart 8:00 20:00\r\n", true, 8 * H, 20 * H, L""},
        {"leading cr", "\r:daypart 8:00 20:00\n", true, 8 * H, 20 * H, L""},
        {"tabs", ":daypart\t8:00\t20:00\t\n", true, 8 * H, 20 * H, L""},
        {"1022 bytes", LONG_OK, true, 8 * H, 20 * H, L""},
        {"1023 bytes", LONG_BAD + ":slides after\n", true, 0, 60, L"after"},
        {"rest of a long line", std::string(1023, 'x') + ":inactive\n", true, 0, 60, L""},
        {"no last line feed", "a.mp4\n:daypart 1:00 2:00", true, 1 * H, 2 * H, L""},
        {"one word", ":daypart 8:00\n", true, 0, 60, L""},
        {"out of range", ":daypart 25:00 7:61\n", true, 1 * H, 7 * H, L""},
        {"later wins", ":daypart 1:00 2:00\n:daypart 3:00 4:30:15\n", true, 3 * H, 4 * H + 30 * M + 15, L""},
        {"inactive", ":inactive\n:daypart 1:00 2:00\n", false, 1 * H, 2 * H, L""},
        {"upper case", ":Daypart 1:00 2:00\n:Inactive\n", true, 0, 60, L""},
        {"unknown", ":colour red\n:\n", true, 0, 60, L""},
        {"slides", ":slides a\\b\\\n", true, 0, 60, L"a/b"},
        {"slides utf-8", ":slides diapos/\xC3\xA9t\xC3\xA9/\n", true, 0, 60, L"diapos/été"},
        {"slides up", ":slides ok\n:slides ../x\n", true, 0, 60, L"ok"},
        {"slides absolute", ":slides /abs\n", true, 0, 60, L""},
        {"slides dot", ":slides a/./b\n", true, 0, 60, L""},
        {"slides empty", ":slides x\n:slides\n", true, 0, 60, L""},
        {"valid after refused", ":slides ../x\n:slides good\n", true, 0, 60, L"good"},
    };
    logcapture log(true);
    for (const parsecase& c : CASES) {
        Write("listcase.txt", c.sText);
        ssdaypart dp;
        // Starts with a value that no row expects, so the rows with an empty folder prove that
        // reading clears it.
        wstr sSlides(L"before");
        ASSERT_TRUE(ssman::ReadListFile(L"listcase.txt", dp, sSlides)) << c.szName;
        EXPECT_EQ(dp.bActive, c.bActive) << c.szName;
        EXPECT_EQ(dp.uStart, c.uStart) << c.szName;
        EXPECT_EQ(dp.uEnd, c.uEnd) << c.szName;
        EXPECT_STREQ(sSlides.Str(), c.pszSlides) << c.szName;
    }
    // The refused path is logged, which lets the owner of the list file find the mistake.
    EXPECT_TRUE(log.Contains("../x"));
}

TEST_F(ssmantest, AMissingFileChangesNothing)
{
    ssdaypart dp;
    dp.uStart = 7;
    wstr sSlides(L"kept");
    EXPECT_FALSE(ssman::ReadListFile(L"list9.txt", dp, sSlides));
    EXPECT_EQ(dp.uStart, 7u);
    EXPECT_STREQ(sSlides.Str(), L"kept");
    Write("list9.txt", ":slides s\n");
    EXPECT_TRUE(ssman::ReadListFile(L"list9.txt", dp, sSlides));
    // A file that can be read resets what it does not mention: the 7 from above gives way to the
    // default of 0 to 60 seconds.
    EXPECT_EQ(dp.uStart, 0u);
    EXPECT_EQ(dp.uEnd, 60u);
    EXPECT_STREQ(sSlides.Str(), L"s");
}

TEST_F(ssmantest, OnlyFurtherListFilesAreScheduled)
{
    // The file name must begin with a lower case "list" and end in ".txt" in either case.
    // "list.txt" itself is left out because it is the default list, yet "list.TXT" counts as a
    // further one.
    for (const char* szName :
         {"list.txt", "list.TXT", "listA.Txt", "Listx.txt", "list", "list.txt.bak", "list\xC3\xA9.txt", "alist.txt"}) {
        Write(szName, ":daypart 9:00 11:00\n");
    }
    m_env.Dir().MakeDir(std::string(IMG_DIR_SS) + "/list2.txt");
    // A name whose file cannot be opened.
    ASSERT_EQ(symlink("nowhere", SsPath("list3.txt").c_str()), 0);
    // The directory and the dangling link have fitting names, but neither may become a playlist.
    std::string sOut = Selected(ssman::ScanDirectory);
    EXPECT_EQ(Names(), std::vector<std::string>({"list.TXT", "listA.Txt", "list\xC3\xA9.txt"}));
    // The last name in order holds 10:00 and plays under its UTF-8 name.
    EXPECT_EQ(ssman::GetScheduledIndex(), -1);
    // The scan alone left the default list in force. The first tick turns the schedule on, and as
    // all three lists hold 10:00, the last of them, index 2, wins.
    sOut = Selected([] { ssman::Tick(); });
    EXPECT_EQ(ssman::GetScheduledIndex(), 2);
    EXPECT_NE(sOut.find("SSMan: playlist \"list\xC3\xA9.txt\""), std::string::npos) << sOut;
}

TEST_F(ssmantest, ScheduleTable)
{
    struct rec {
        const wchar_t* pszName;
        bool bActive;
        uint32_t uStart;
        uint32_t uEnd;
    };
    // One row of the schedule test. uNow, uStart and uEnd are seconds after midnight, iWinner is
    // an index into vRecords or -1 for the default list, and the period includes its start but not
    // its end.
    struct schedcase {
        const char* szName;
        std::vector<rec> vRecords;
        uint32_t uNow;
        int32_t iWinner;
        uint32_t uStart;
        uint32_t uEnd;
    };
    // At 10:00 only list1 holds. Its own daypart is 8:00 to 20:00, but list2 has priority until
    // 9:00 and list3 from 15:00, so the choice stands from 9:00 to 15:00.
    const std::vector<rec> THREE = {
        {L"list1.txt", true, 8 * H, 20 * H}, {L"list2.txt", true, 5 * H, 9 * H}, {L"list3.txt", true, 15 * H, 22 * H}};
    const std::vector<rec> INNER = {{L"list1.txt", true, 8 * H, 20 * H}, {L"list2.txt", true, 12 * H, 13 * H}};
    // A start later than the end runs over midnight, but a period does not: at 23:00 it is 22:00
    // to 24:00, and at 5:00 it is 0:00 to 6:00.
    const std::vector<rec> WRAP = {{L"list1.txt", true, 22 * H, 6 * H}};
    const std::vector<rec> SINGLE = {{L"list1.txt", true, 8 * H, 20 * H}};
    // Equal bounds hold all day, yet the bound still splits the period: a daypart of 10:00 to
    // 10:00 gives 0:00 to 10:00 at 9:00 and 10:00 to 24:00 at 11:00. The default daypart of 60
    // seconds holds at second 30 and no longer at second 60.
    const schedcase CASES[] = {
        {"no lists", {}, 10 * H, -1, 0, 24 * H},
        {"both hold now",
         {{L"list1.txt", true, 9 * H, 11 * H}, {L"list2.txt", true, 8 * H, 12 * H}},
         10 * H,
         1,
         8 * H,
         12 * H},
        {"inactive ignored",
         {{L"list1.txt", true, 9 * H, 11 * H}, {L"list2.txt", false, 8 * H, 12 * H}},
         10 * H,
         0,
         9 * H,
         11 * H},
        {"wrap late", WRAP, 23 * H, 0, 22 * H, 24 * H},
        {"wrap early", WRAP, 5 * H, 0, 0, 6 * H},
        {"wrap outside", WRAP, 10 * H, -1, 6 * H, 22 * H},
        {"equal bounds before", {{L"list1.txt", true, 10 * H, 10 * H}}, 9 * H, 0, 0, 10 * H},
        {"equal bounds after", {{L"list1.txt", true, 10 * H, 10 * H}}, 11 * H, 0, 10 * H, 24 * H},
        {"no daypart line", {{L"list1.txt", true, 0, 60}}, 30, 0, 0, 60},
        {"no daypart line later", {{L"list1.txt", true, 0, 60}}, 60, -1, 60, 24 * H},
        {"cut by later lists", THREE, 10 * H, 0, 9 * H, 15 * H},
        {"a later list takes over", THREE, 15 * H, 2, 15 * H, 22 * H},
        {"inner before", INNER, 10 * H, 0, 8 * H, 12 * H},
        {"inner", INNER, 12 * H, 1, 12 * H, 13 * H},
        {"inner after", INNER, 13 * H, 0, 13 * H, 20 * H},
        {"default before", SINGLE, 7 * H, -1, 0, 8 * H},
        {"default after", SINGLE, 21 * H, -1, 20 * H, 24 * H},
    };
    // Reschedule is called directly below, so a tick has to turn the schedule on first.
    Tick();
    ASSERT_TRUE(ssman::IsScheduleEnabled());
    for (const schedcase& c : CASES) {
        // Fills the playlists by hand instead of scanning files. dpInForce is the daypart the
        // schedule goes by, and it equals the file's own while no custom dayparts apply.
        ssman::avPlaylists.clear();
        for (const rec& r : c.vRecords) {
            ssplaylist pl;
            pl.sName = r.pszName;
            pl.dpFile = {r.bActive, r.uStart, r.uEnd};
            pl.dpInForce = pl.dpFile;
            ssman::avPlaylists.push_back(pl);
        }
        m_wall.Set(fakewallclock::Local(YEAR, 6, 1, 0, 0, 0) + c.uNow);
        Selected(ssman::Reschedule);
        EXPECT_EQ(ssman::GetScheduledIndex(), c.iWinner) << c.szName;
        EXPECT_EQ(FromMidnight(ssman::GetPeriodStart()), c.uStart) << c.szName;
        EXPECT_EQ(FromMidnight(ssman::GetPeriodEnd()), c.uEnd) << c.szName;
    }
}

TEST_F(ssmantest, TheTickReschedulesOnlyOutsideThePeriod)
{
    Write("list1.txt", ":daypart 8:00 20:00\n:slides one\n");
    Write("list2.txt", ":daypart 12:00 13:00\n");
    Write("list.txt", ":slides dflt\n");
    std::string sOut = Selected(ssman::ScanDirectory);
    // The schedule is off until the system manager reported the time feature.
    EXPECT_NE(sOut.find("playlist \"list.txt\""), std::string::npos);
    EXPECT_NE(sOut.find("slides \"dflt\""), std::string::npos);
    sOut = Selected([] { ssman::Tick(); });
    EXPECT_NE(sOut.find("playlist \"list1.txt\""), std::string::npos);
    EXPECT_NE(sOut.find("slides \"one\""), std::string::npos);

    uint32_t uCount = ssman::GetRescheduleCount();
    // The clock stands still at 10:00, inside the period of 8:00 to 12:00, so a thousand ticks
    // must not reschedule. Nor may the tick at 11:59:59, the last second of that period.
    for (int i = 0; i < 1000; ++i) {
        Tick();
    }
    m_wall.SetLocal(YEAR, 6, 1, 11, 59, 59);
    Tick();
    EXPECT_EQ(ssman::GetRescheduleCount(), uCount);
    // 12:00:00 is the end of the period and already lies outside it. list2 starts there and, being
    // later in order, takes over from list1.
    m_wall.Advance(1);
    sOut = Selected([] { ssman::Tick(); });
    EXPECT_EQ(ssman::GetRescheduleCount(), uCount + 1);
    EXPECT_EQ(ssman::GetScheduledIndex(), 1);
    // list2 has the default (empty) slides folder.
    EXPECT_EQ(sOut, "SSMan: playlist \"list2.txt\"\nSSMan: slides \"\"\n");

    // The clock set back before the period: rescheduled on the next tick.
    m_wall.SetLocal(YEAR, 6, 1, 9, 0, 0);
    Tick();
    EXPECT_EQ(ssman::GetRescheduleCount(), uCount + 2);
    EXPECT_EQ(ssman::GetScheduledIndex(), 0);

    // The same choice again prints nothing; a new scan sends the list again.
    EXPECT_EQ(Selected(ssman::Reschedule), "");
    // No slides line follows, because the folder is still "one"; the scan forces out the playlist
    // alone.
    EXPECT_EQ(Selected(ssman::ScanDirectory), "SSMan: playlist \"list1.txt\"\n");
}

TEST_F(ssmantest, WithoutTheTimeFeatureTheDefaultListPlays)
{
    OnSysmanVersion(nullptr, 2, 0, L"zoneinfo");
    ssman::Init();
    Write("list1.txt", ":daypart 8:00 20:00\n");
    Selected(ssman::ScanDirectory);
    for (int i = 0; i < 10; ++i) {
        Tick();
    }
    // list1 holds 10:00, but with the schedule off the default list has the whole day as its
    // period.
    EXPECT_FALSE(ssman::IsScheduleEnabled());
    EXPECT_EQ(ssman::GetScheduledIndex(), -1);
    EXPECT_EQ(FromMidnight(ssman::GetPeriodStart()), 0);
    EXPECT_EQ(FromMidnight(ssman::GetPeriodEnd()), 24 * H);
}

// The bounds of a daypart are local times, which on these days may be missing or come twice. In
// spring 2:30 does not exist, and 4:00 CEST is 2:00 UTC. In autumn 2:30 comes at 0:30 and again at
// 1:30 UTC; at 2:15 CET the first has passed, so the period must end at the second.
TEST_F(ssmantest, DaylightSavingDaysRescheduleOnce)
{
    struct dstcase {
        const char* szName;
        const char* szDaypart;
        time_t tNow; // UTC
        time_t tEnd; // UTC, where the next reschedule falls
    };
    // 29 March: 02:00 CET becomes 03:00 CEST; 25 October: 03:00 CEST becomes 02:00 CET.
    const time_t SPRING_0310 = Utc(3, 29, 1, 10); // 03:10 CEST
    const time_t SPRING_0400 = Utc(3, 29, 2, 0);
    const time_t AUTUMN_0215 = Utc(10, 25, 1, 15); // 02:15 CET, the second time
    const time_t AUTUMN_0230 = Utc(10, 25, 1, 30);
    const dstcase CASES[] = {
        {"spring forward", ":daypart 2:30 4:00\n", SPRING_0310, SPRING_0400},
        {"fall back", ":daypart 1:00 2:30\n", AUTUMN_0215, AUTUMN_0230},
    };
    for (const dstcase& c : CASES) {
        // This clock, with its own zone, takes over from the fixture's for the rest of the pass
        // through the loop.
        fakewallclock wall(ZONE_BERLIN);
        wall.Set(c.tNow);
        ssman::Init();
        Write("list1.txt", c.szDaypart);
        Selected(ssman::ScanDirectory);
        Tick();
        ASSERT_EQ(ssman::GetScheduledIndex(), 0) << c.szName;
        EXPECT_LE(ssman::GetPeriodStart(), c.tNow) << c.szName;
        EXPECT_GT(ssman::GetPeriodEnd(), c.tNow) << c.szName;
        uint32_t uCount = ssman::GetRescheduleCount();
        // Ten-second steps up to the end make 300 ticks in spring (50 minutes) and 90 in autumn
        // (15 minutes). A bound placed an hour off would cause a reschedule on the way.
        for (time_t t = c.tNow; t < c.tEnd; t += 10) {
            wall.Set(t);
            Tick();
        }
        EXPECT_EQ(ssman::GetRescheduleCount(), uCount) << c.szName;
        wall.Set(c.tEnd);
        Tick();
        EXPECT_EQ(ssman::GetRescheduleCount(), uCount + 1) << c.szName;
        EXPECT_EQ(ssman::GetScheduledIndex(), -1) << c.szName;
    }
}

TEST_F(ssmantest, CustomDaypartsInTheSettings)
{
    Write("list1.txt", ":daypart 8:00 20:00\n");
    Write("list2.txt", ":inactive\n:daypart 1:00 2:00\n");
    Selected(ssman::ScanDirectory);
    EXPECT_FALSE(ssman::IsCustomEnabled());
    // Outside custom mode the setters change nothing.
    ssman::SetPlaylistStart(0, 9 * H);
    EXPECT_EQ(ssman::GetPlaylistStart(0), 8 * H);
    EXPECT_EQ(Stored(), "<ssdayparts/>");

    // The first switch-on stores every list's own daypart.
    Selected([] { ssman::SetCustomEnabled(true); });
    // An inactive list is stored without the active element rather than with a false value, and
    // times are written as two digits each for hours, minutes and seconds.
    const std::string BOTH = "<ssdayparts><usecustom/>"
                             "<daypart><file>list1.txt</file><active/><from>08:00:00</from><to>20:00:00</to></daypart>"
                             "<daypart><file>list2.txt</file><from>01:00:00</from><to>02:00:00</to></daypart>"
                             "</ssdayparts>";
    EXPECT_EQ(Stored(), BOTH);

    Selected([] { ssman::SetPlaylistStart(0, 9 * H); });
    Selected([] { ssman::SetPlaylistActive(1, true); });
    EXPECT_EQ(ssman::GetPlaylistStart(0), 9 * H);
    EXPECT_TRUE(ssman::IsPlaylistActive(1));
    EXPECT_NE(Stored().find("<from>09:00:00</from>"), std::string::npos);
    // Resetting puts the file's own daypart back into the entry but keeps the entry, so the
    // document matches the first switch-on again.
    Selected([] { ssman::ResetPlaylist(0); });
    Selected([] { ssman::ResetPlaylist(1); });
    EXPECT_EQ(Stored(), BOTH);
    EXPECT_EQ(ssman::GetPlaylistStart(0), 8 * H);

    // A folder that cannot be read prunes nothing.
    ASSERT_EQ(rename(SsPath().c_str(), (SsPath() + ".away").c_str()), 0);
    // The scan finds no lists, but an unreadable folder is no proof that the files are gone. The
    // user's dayparts must survive it.
    Selected(ssman::ScanDirectory);
    EXPECT_EQ(ssman::GetPlaylistCount(), 0u);
    EXPECT_EQ(Stored(), BOTH);
    ASSERT_EQ(rename((SsPath() + ".away").c_str(), SsPath().c_str()), 0);

    // A deleted file loses its entry.
    ASSERT_EQ(unlink(SsPath("list2.txt").c_str()), 0);
    Selected(ssman::ScanDirectory);
    EXPECT_EQ(Stored(), "<ssdayparts><usecustom/>"
                        "<daypart><file>list1.txt</file><active/><from>08:00:00</from><to>20:00:00</to></daypart>"
                        "</ssdayparts>");
}

TEST_F(ssmantest, AccessorsAssertTheIndex)
{
    Selected(ssman::ScanDirectory);
    EXPECT_EQ(ssman::GetPlaylistCount(), 0u);
    EXPECT_STREQ(ssman::GetDefaultListName(), L"list.txt");
    // EXPECT_DEATH runs the call in a child process, so the test goes on after the assertion. The
    // pattern is a regular expression, hence the escaped parentheses. With no playlists, index 0
    // is already out of range.
    EXPECT_DEATH(ssman::GetPlaylistName(0), "uIdx<avPlaylists.size\\(\\)");
    EXPECT_DEATH(ssman::SetPlaylistStart(0, 0), "uIdx<avPlaylists.size\\(\\)");
    EXPECT_DEATH(ssman::SetPlaylistEnd(0, 0), "uIdx<avPlaylists.size\\(\\)");
    EXPECT_DEATH(ssman::ResetPlaylist(0), "uIdx<avPlaylists.size\\(\\)");
}

TEST_F(ssmantest, WindowsAndPreviewAsTheServiceSeesThem)
{
    Write("list1.txt", ":daypart 8:00 20:00\n");
    Selected(ssman::ScanDirectory);
    Tick();
    videopeer peer;
    videoclient::Init();
    video::InitState();
    ASSERT_TRUE(peer.Connect());
    const std::string LIST1 = "playlist " + SsPath("list1.txt");
    const std::string LIST = "playlist " + SsPath("list.txt");
    // One request goes out per pass, and the empty string marks a pass with nothing left to send.
    // The number after a playlist path tells whether it replaces the running video now; the
    // schedule's choice is sent with 0.
    EXPECT_EQ(peer.Passes(5),
              std::vector<std::string>({"mode 0", "window 100x100+0+0 r0", LIST1 + " 0", "mode 0", ""}));

    // The preview window is only sent while previewing, the normal one only outside.
    ssman::SetPreviewRect({10, 20, 300, 200}, 0);
    ssman::SetWindowRect({0, 0, 10000, 10000}, 5);
    ssman::SetWindowRect({0, 0, 10000, 10000}, 5);
    EXPECT_EQ(peer.Passes(2), std::vector<std::string>({"window 10000x10000+0+0 r1", ""}));
    // Index -1 previews the default list. The list goes out with 1, so that it shows at once.
    Selected([] { ssman::StartPreview(-1); });
    ssman::SetVideoStateA();
    EXPECT_EQ(peer.Passes(4), std::vector<std::string>({"window 300x200+10+20 r0", LIST + " 1", "mode 1", ""}));
    // The normal window is remembered during the preview but not sent; it goes out when the
    // preview ends, together with the scheduled list.
    ssman::SetWindowRect({0, 0, 500, 500}, 5);
    ssman::NextVideo();
    EXPECT_EQ(peer.Passes(2), std::vector<std::string>({"next", ""}));
    // While previewing, a reschedule chooses but selects nothing.
    EXPECT_EQ(Selected(ssman::Reschedule), "");
    Selected([] { ssman::EndPreview(); });
    ssman::SetVideoOff();
    EXPECT_EQ(peer.Passes(4), std::vector<std::string>({"window 500x500+0+0 r1", LIST1 + " 1", "mode 0", ""}));
    // The preview has already ended, so a second call sends nothing.
    Selected([] { ssman::EndPreview(); });
    EXPECT_EQ(peer.Passes(1), std::vector<std::string>({""}));
    // Shuts ssman down before the client, then initialises it again at the end, so that the
    // fixture's TearDown finds it as after other tests.
    ssman::Cleanup();
    videoclient::Close();
    video::OnDisconnect();
    ssman::Init();
}
