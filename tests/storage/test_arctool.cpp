/*
 * Runs arctool as a child process and checks its exit codes, its printed lines and the files it
 * leaves behind. RunTool starts the program, collects its output and turns its end into one
 * number. The first two tests send an archive from pack through list to extract, so each step
 * reads what the one before wrote. The last test separates exit code 1, for input that cannot be
 * used, from 2, for a wrong command line.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "storage/resarc.h"
#include "testutil.h"

namespace {

// Runs arctool; gives its exit code (-1 when it did not end) and its lines.
int RunTool(const std::vector<std::string>& vsArgs, std::vector<std::string>* pvsLines = nullptr)
{
    std::vector<std::string> vsArgv = {ToolPath("arctool")};
    vsArgv.insert(vsArgv.end(), vsArgs.begin(), vsArgs.end());
    childproc child;
    if (!child.Start(vsArgv)) {
        return -1;
    }
    std::string sLine;
    // Reads to the end of the output even when the caller wants no lines, so the child is not
    // waited for with output still unread.
    while (child.ReadLine(sLine, 10000)) {
        if (pvsLines) {
            pvsLines->push_back(sLine);
        }
    }
    int iStatus = child.Wait(10000);
    // A child ended by a signal gives -1 too, which no real exit code of 0 to 255 can equal.
    return iStatus >= 0 && WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

} // namespace

TEST(ArcTool, PacksListsAndExtractsAFolder)
{
    tempdir dir;
    // b.png is written before a.png, so the expected numbering shows that pack orders by name and
    // not by creation.
    dir.Write("in/b.png", "bee");
    dir.Write("in/a.png", "ay");
    dir.Write("in/sub/c.xml", "<c/>");
    dir.Write("in/sub/empty", "");
    std::string sKey = dir.Write("key.bin", "keyed!");
    std::string sArc = dir.File("out.arc");

    std::vector<std::string> vsLines;
    ASSERT_EQ(RunTool({"pack", "-k", "IDX0=" + sKey, sArc, dir.File("in")}, &vsLines), 0);
    EXPECT_EQ(vsLines, (std::vector<std::string>{"0\ta.png", "1\tb.png", "2\tsub/c.xml", "3\tsub/empty"}));

    // RunTool appends, so lines of the earlier call would otherwise stay in front.
    vsLines.clear();
    // Each indexed offset is the one before plus its size: 62 + 2 = 64, 64 + 3 = 67, 67 + 4 = 71.
    ASSERT_EQ(RunTool({"list", sArc}, &vsLines), 0);
    // header 8, table 32, keyed directory 16 + "keyed!" at 56, indexed data from 62
    EXPECT_EQ(vsLines, (std::vector<std::string>{
                           "archive version 2 base 0 indexed 4 keyed 1",
                           "indexed 0 offset 62 size 2",
                           "indexed 1 offset 64 size 3",
                           "indexed 2 offset 67 size 4",
                           "indexed 3 offset 71 size 0",
                           "keyed IDX0 offset 56 size 6",
                       }));

    std::string sOut = dir.File("x");
    ASSERT_EQ(RunTool({"extract", sArc, sOut}), 0);
    EXPECT_EQ(ReadFileBytes(sOut + "/0000"), "ay");
    EXPECT_EQ(ReadFileBytes(sOut + "/0001"), "bee");
    EXPECT_EQ(ReadFileBytes(sOut + "/0002"), "<c/>");
    // An empty entry must still give a file, so its existence is what counts.
    EXPECT_TRUE(FileExists(sOut + "/0003"));
    EXPECT_EQ(ReadFileBytes(sOut + "/key-IDX0"), "keyed!");

    std::string sOne = dir.File("one");
    ASSERT_EQ(RunTool({"extract", sArc, sOne, "1"}), 0);
    EXPECT_EQ(ReadFileBytes(sOne + "/0001"), "bee");
    EXPECT_FALSE(FileExists(sOne + "/0000"));
    // The last index is 3, so 4 is the first one out of range.
    EXPECT_EQ(RunTool({"extract", sArc, sOne, "4"}), 1);
}

TEST(ArcTool, PutsAnArchiveBehindAProgram)
{
    tempdir dir;
    std::string sFile = dir.Write("res.txt", "resource");
    std::string sArc = dir.File("prog");
    ASSERT_EQ(RunTool({"pack", "-p", ToolPath("arctool"), sArc, sFile}), 0);
    struct stat stTool;
    ASSERT_EQ(stat(ToolPath("arctool").c_str(), &stTool), 0);
    std::vector<std::string> vsLines;
    ASSERT_EQ(RunTool({"list", sArc}, &vsLines), 0);
    ASSERT_FALSE(vsLines.empty());
    EXPECT_EQ(vsLines[0], "archive version 1 base " + std::to_string(stTool.st_size) + " indexed 1 keyed 0");

    // the program with its archive still runs and reads itself
    chmod(sArc.c_str(), 0755);
    // Started directly because RunTool would run the plain arctool and not this combined file.
    std::vector<std::string> vsArgv = {sArc, "list", sArc};
    childproc child;
    ASSERT_TRUE(child.Start(vsArgv));
    std::string sLine;
    ASSERT_TRUE(child.ReadLine(sLine, 10000));
    EXPECT_EQ(sLine, vsLines[0]);
    child.Wait(10000);

    std::string sOut = dir.File("x");
    ASSERT_EQ(RunTool({"extract", sArc, sOut}), 0);
    EXPECT_EQ(ReadFileBytes(sOut + "/0000"), "resource");
}

TEST(ArcTool, RefusesBadInput)
{
    tempdir dir;
    std::string sJunk = dir.Write("junk.arc", "this is no archive");
    EXPECT_EQ(RunTool({"list", sJunk}), 1);
    EXPECT_EQ(RunTool({"extract", sJunk, dir.File("x")}), 1);
    EXPECT_EQ(RunTool({"pack", dir.File("o.arc"), dir.File("missing")}), 1);
    // A pack that fails must leave no output file.
    EXPECT_FALSE(FileExists(dir.File("o.arc")));
    EXPECT_EQ(RunTool({"pack", "-k", "TOOLONG=x", dir.File("o.arc"), sJunk}), 2);
    EXPECT_EQ(RunTool({"frobnicate", "x"}), 2);
    EXPECT_EQ(RunTool({}), 2);
}
