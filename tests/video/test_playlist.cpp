/*
 * Checks how playlist text becomes a list of full video paths. Text goes in through LoadText,
 * which is told the folder to put before each entry, or through LoadFile, which takes the folder
 * from the file's own path; the tests then compare entries and log lines. One parameterised suite
 * covers the rules for single lines, and the tests after it cover limits, failed loads and the
 * replaceable opener.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testutil.h"
#include "video/playlist.h"
#include "videotestutil.h"

namespace {

std::vector<std::string> Entries(const playlist& list)
{
    std::vector<std::string> vs;
    for (uint32_t uIdx = 0; uIdx < list.GetCount(); ++uIdx) {
        vs.push_back(list.GetEntry(uIdx).Str());
    }
    return vs;
}

struct linecase {
    const char* szName;
    std::string sText;
    std::vector<std::string> vsEntries; // under "/ss/"
};

// Names the case (the bytes of a struct with padding are not all set).
void PrintTo(const linecase& c, std::ostream* pOut)
{
    *pOut << c.szName;
}

class playlistlines : public ::testing::TestWithParam<linecase>
{};

TEST_P(playlistlines, TakesTheVideoEntriesOnly)
{
    stderrcapture err;
    playlist list;
    list.LoadText("/ss/", GetParam().sText.data(), GetParam().sText.size());
    EXPECT_EQ(Entries(list), GetParam().vsEntries);
}

// The byte order mark is split from "first" and "b.mp4" because its last hex escape would swallow
// the f or b as another digit. The zero byte case passes a length, since a C string would end at
// the zero; its 17 bytes stop just before the final line feed, so ok.mp4 is also a last line
// without an end.
INSTANTIATE_TEST_SUITE_P(
    lines, playlistlines,
    ::testing::Values(
        linecase{"PartLineSet", "a\\b.mp4\nsub/../x.mp4\n/abs.mp4\n..\n.\n:daypart 8:00 9:00\n\n", {"/ss/a/b.mp4"}},
        linecase{"CrLfEndings", "one.mp4\r\ntwo.mp4\r\n", {"/ss/one.mp4", "/ss/two.mp4"}},
        linecase{"LineBeginningWithCr", "\rhidden.mp4\nshown.mp4", {"/ss/shown.mp4"}},
        linecase{"OnlyOneCrIsCut", "a.mp4\r\r\n", {"/ss/a.mp4\r"}},
        linecase{"SpacesBelongToTheEntry", " my video.mp4 \n", {"/ss/ my video.mp4 "}},
        linecase{"LastLineWithoutLineFeed", "a.mp4\nb.mp4", {"/ss/a.mp4", "/ss/b.mp4"}},
        linecase{"ByteOrderMarkStripped",
                 "\xEF\xBB\xBF"
                 "first.mp4\nsecond.mp4\n",
                 {"/ss/first.mp4", "/ss/second.mp4"}},
        linecase{"ByteOrderMarkBeforeADirective", "\xEF\xBB\xBF:slides pics\nv.mp4\n", {"/ss/v.mp4"}},
        linecase{"MarkOnALaterLineIsText",
                 "a.mp4\n\xEF\xBB\xBF"
                 "b.mp4\n",
                 {"/ss/a.mp4", "/ss/\xEF\xBB\xBF"
                               "b.mp4"}},
        linecase{"DotSegmentsAnywhere",
                 "a/./b.mp4\na/..\n..\\up.mp4\nx/..y/z.mp4\n.hidden.mp4\n",
                 {"/ss/x/..y/z.mp4", "/ss/.hidden.mp4"}},
        linecase{"BackslashAbsolute", "\\etc\\passwd\n", {}},
        linecase{"ZeroByteRefused", std::string("a/..\0x.mp4\nok.mp4\n", 17), {"/ss/ok.mp4"}},
        linecase{"EmptyText", "", {}}),
    [](const ::testing::TestParamInfo<linecase>& info) { return std::string(info.param.szName); });

TEST(playlist, StopsAfterTheHundredthEntry)
{
    std::string sText;
    for (int iLine = 0; iLine < 150; ++iLine) {
        sText += "v" + std::to_string(iLine) + ".mp4\n";
        // True for 0, 10 and so on up to 140, so ten directives and ten empty lines lie among the
        // first hundred videos. Were they counted, entry 99 would not be v99.
        if (iLine % 10 == 0) {
            sText += ":directive\n\n"; // skipped lines do not count
        }
    }
    tempdir dir;
    std::string sPath = dir.Write("ss/list.txt", sText);
    playlist list;
    ASSERT_TRUE(list.LoadFile(sPath.c_str()));
    ASSERT_EQ(list.GetCount(), PLAYLIST_ENTRY_CNT);
    EXPECT_EQ(list.GetEntry(0).Str(), dir.Path() + "/ss/v0.mp4");
    EXPECT_EQ(list.GetEntry(99).Str(), dir.Path() + "/ss/v99.mp4");
}

TEST(playlist, ALineUpToTheLimitIsOneEntryALongerOneIsSkipped)
{
    // Longer than a read block too: the rest of a line never turns into
    // entries of its own.
    std::string sMost = std::string(PLAYLIST_LINE_MAX - 4, 'm') + ".mp4";
    // The extension adds 4 characters, so the line above is exactly PLAYLIST_LINE_MAX long and
    // this one is one longer.
    std::string sOver = std::string(PLAYLIST_LINE_MAX - 3, 'o') + ".mp4";
    std::string sHuge = std::string(200 * 1024, 'h') + ".mp4";
    std::string sText = sMost + "\n" + sOver + "\nshort.mp4\n" + sHuge + "\n" + sHuge;
    tempdir dir;
    std::string sPath = dir.Write("list.txt", sText);
    std::vector<std::string> vsWant = {dir.Path() + "/" + sMost, dir.Path() + "/short.mp4"};
    for (bool bFile : {true, false}) {
        SCOPED_TRACE(bFile ? "file" : "text");
        stderrcapture err;
        playlist list;
        if (bFile) {
            ASSERT_TRUE(list.LoadFile(sPath.c_str()));
        } else {
            list.LoadText((dir.Path() + "/").c_str(), sText.data(), sText.size());
        }
        EXPECT_EQ(Entries(list), vsWant);
        std::string sLog = err.Text();
        EXPECT_EQ(sLog, "Playlist: 3 over-long line(s) skipped, the first (line 2) begins " +
                            sOver.substr(0, PLAYLIST_LOG_PREFIX) + "\n");
    }
}

TEST(playlist, UnreadableFilesGiveAnEmptyList)
{
    tempdir dir;
    std::string sFifo = dir.File("list.txt");
    ASSERT_EQ(mkfifo(sFifo.c_str(), 0600), 0);
    playlist list;
    // Fills the list first, so that the zero count after the failed load shows the old entries
    // were dropped.
    list.LoadText("/", "a.mp4", 5);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_FALSE(list.LoadFile(dir.File("missing.txt").c_str()));
    EXPECT_EQ(list.GetCount(), 0u);
    // A FIFO would block the service's loop: refused without a read.
    EXPECT_FALSE(list.LoadFile(sFifo.c_str()));
    EXPECT_FALSE(list.LoadFile(dir.Path().c_str()));
}

FILE* OpenFromMemory(const char*)
{
    static const char s_acText[] = "a.mp4\n../b.mp4\n";
    // The size leaves out the closing zero byte, which would otherwise be read as text. Mode r
    // does not write to the buffer, which is what allows const to be cast away.
    return fmemopen(const_cast<char*>(s_acText), sizeof(s_acText) - 1, "r");
}

TEST(playlist, OpenerCanBeSwappedAndRefusalsAreLogged)
{
    logcapture log;
    g_pfnPlaylistOpen = OpenFromMemory;
    playlist list;
    bool bLoaded = list.LoadFile("/nowhere/list.txt");
    // Put back before the first fatal check, which would return early and leave later tests with
    // the replaced opener.
    g_pfnPlaylistOpen = OpenPlaylistFile;
    ASSERT_TRUE(bLoaded);
    EXPECT_EQ(Entries(list), std::vector<std::string>{"/nowhere/a.mp4"});
    EXPECT_TRUE(log.Contains("Playlist entry outside the playlist's folder refused: ../b.mp4"));
}

TEST(playlist, FolderOfAPath)
{
    // The folder keeps its closing slash, so it can stand directly before an entry; a bare file
    // name gives an empty folder.
    EXPECT_STREQ(playlist::FolderOf("/var/kelvro/ss/list.txt").Str(), "/var/kelvro/ss/");
    EXPECT_STREQ(playlist::FolderOf("list.txt").Str(), "");
    EXPECT_STREQ(playlist::FolderOf("/list.txt").Str(), "/");
}

} // namespace
