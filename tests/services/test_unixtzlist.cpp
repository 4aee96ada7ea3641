#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/wstr.h"
#include "services/unixtzlist.h"
#include "testutil.h"
#include "tztable.h"

using sysman::unixtzlist;

namespace {

typedef std::vector<uint32_t> words;

// Writes the words (cut to uBytes when given) and opens them as a table;
// the text written to standard error goes to sErr.
std::unique_ptr<unixtzlist> OpenWords(const tempdir& dir, const words& vu, std::string& sErr, size_t uBytes = SIZE_MAX)
{
    std::string sPath = dir.File("zones.tbl");
    EXPECT_TRUE(tztable::Write(sPath, vu));
    if (uBytes != SIZE_MAX) {
        EXPECT_EQ(truncate(sPath.c_str(), static_cast<off_t>(uBytes)), 0);
    }
    wstr sWide = wstr::FromUtf8(sPath.c_str());
    ::testing::internal::CaptureStderr();
    std::unique_ptr<unixtzlist> pTable(unixtzlist::Open(sWide.Str()));
    sErr = ::testing::internal::GetCapturedStderr();
    return pTable;
}

} // namespace

TEST(unixtzlist, RefusesBadHeaders)
{
    const words vuGood = tztable::Sample();
    struct headercase {
        const char* szWhat;
        std::vector<std::pair<uint32_t, uint32_t>> vEdits; // word, new value
    } aCases[] = {
        {"string area inside the header", {{0, 4}}},
        {"cell table inside the header", {{1, 4}}},
        {"negative row count", {{2, 0x80000000u}}},
        {"no columns", {{3, 0}}},
        {"negative column count", {{3, 0xFFFFFFFFu}}},
        {"column 0 missing", {{4, 0xFE}}},
        {"cell table past the end", {{2, 100}}},
        {"cell table starts past the end", {{1, 0x7FFFFFFF}}},
        // The cell count wraps in 32 bits, and 4 times it in 64.
        {"rows times columns overflow", {{2, 0x7FFFFFFF}, {3, 0x7FFFFFFF}}},
    };
    tempdir dir;
    std::string sErr;
    ASSERT_NE(OpenWords(dir, vuGood, sErr), nullptr);
    EXPECT_EQ(sErr, "");
    for (const headercase& hc : aCases) {
        words vu = vuGood;
        for (const auto& edit : hc.vEdits) {
            vu[edit.first] = edit.second;
        }
        EXPECT_EQ(OpenWords(dir, vu, sErr), nullptr) << hc.szWhat;
        EXPECT_EQ(sErr, "Invalid zone information\n") << hc.szWhat;
    }
}

TEST(unixtzlist, RefusesMissingAndShortFiles)
{
    tempdir dir;
    std::string sErr;
    // Shorter than the header: refused without a message.
    EXPECT_EQ(OpenWords(dir, tztable::Sample(), sErr, 19), nullptr);
    EXPECT_EQ(sErr, "");
    // A table cut inside its cells.
    EXPECT_EQ(OpenWords(dir, tztable::Sample(), sErr, 4 * 5 + 4 * 8), nullptr);
    EXPECT_EQ(sErr, "Invalid zone information\n");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(unixtzlist::Open(wstr::FromUtf8(dir.File("missing").c_str()).Str()), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Opening zone information: No such file or directory\n");

    // A folder opens but is no table, whatever its size (its entries give
    // it 20 bytes or more on any file system).
    std::string sFolder = dir.File("folder");
    ASSERT_EQ(mkdir(sFolder.c_str(), 0700), 0);
    for (int i = 0; i < 4; ++i) {
        std::string sEntry = sFolder + "/an-entry-with-a-long-name-" + std::to_string(i);
        ASSERT_EQ(mkdir(sEntry.c_str(), 0700), 0);
    }
    struct stat st;
    ASSERT_EQ(stat(sFolder.c_str(), &st), 0);
    ASSERT_GE(st.st_size, 20);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(unixtzlist::Open(wstr::FromUtf8(sFolder.c_str()).Str()), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Zone information is not a regular file\n");
}

// A FIFO would block the opener until a writer came. The helper thread
// opens the writing end only late, and only if a reader waits there.
TEST(unixtzlist, RefusesAFifoWithoutWaiting)
{
    tempdir dir;
    std::string sFifo = dir.File("zones.fifo");
    ASSERT_EQ(mkfifo(sFifo.c_str(), 0600), 0);
    std::atomic<bool> bDone(false);
    std::thread release([&] {
        for (int i = 0; i < 150 && !bDone; ++i) {
            usleep(10000);
        }
        int fd = open(sFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
        }
    });
    auto tStart = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    std::unique_ptr<unixtzlist> pTable(unixtzlist::Open(wstr::FromUtf8(sFifo.c_str()).Str()));
    std::string sErr = ::testing::internal::GetCapturedStderr();
    auto tTaken = std::chrono::steady_clock::now() - tStart;
    bDone = true;
    release.join();
    EXPECT_EQ(pTable, nullptr);
    EXPECT_EQ(sErr, "Zone information is not a regular file\n");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(tTaken).count(), 1000);
}

TEST(unixtzlist, RefusesDevicesAndOversizedFiles)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(unixtzlist::Open(L"/dev/zero"), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Zone information is not a regular file\n");

    tempdir dir;
    std::string sPath = dir.File("huge.tbl");
    ASSERT_TRUE(tztable::Write(sPath, tztable::Sample()));
    ASSERT_EQ(truncate(sPath.c_str(), static_cast<off_t>(unixtzlist::TZ_FILE_MAX) + 1), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(unixtzlist::Open(wstr::FromUtf8(sPath.c_str()).Str()), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Zone information too large\n");
}

// The service may rewrite or cut the file while a table is open: the table
// keeps what it read, and reading it never touches the file again.
TEST(unixtzlist, ATableKeepsWhatItReadWhenTheFileChanges)
{
    tempdir dir;
    std::string sErr;
    std::unique_ptr<unixtzlist> pTable = OpenWords(dir, tztable::Sample(), sErr);
    ASSERT_NE(pTable, nullptr);
    std::string sPath = dir.File("zones.tbl");
    auto fnCheck = [&](const char* szWhat) {
        EXPECT_EQ(pTable->GetRowCount(), 3u) << szWhat;
        EXPECT_TRUE(pTable->HasColumn(7)) << szWhat;
        const wchar_t* pText = nullptr;
        ASSERT_TRUE(pTable->GetString(1, 0, pText)) << szWhat;
        EXPECT_STREQ(pText, L"Europe/Berlin") << szWhat;
        ASSERT_TRUE(pTable->GetString(2, 7, pText)) << szWhat;
        EXPECT_STREQ(pText, L"UTC") << szWhat;
        int32_t iValue = 0;
        ASSERT_TRUE(pTable->GetInt(0, 6, iValue)) << szWhat;
        EXPECT_EQ(iValue, -28800) << szWhat;
    };
    fnCheck("as written");
    // Rewritten in place: a header claiming far more rows and columns, cells
    // pointing past the end, no terminators.
    {
        std::vector<uint32_t> vu(tztable::Sample().size(), 0xFFFFFFFFu);
        vu[0] = 5;
        vu[1] = 5;
        vu[2] = 0x7FFFFFFF;
        vu[3] = 0x7FFFFFFF;
        FILE* pFile = fopen(sPath.c_str(), "r+b");
        ASSERT_NE(pFile, nullptr);
        ASSERT_EQ(fwrite(vu.data(), 4, vu.size(), pFile), vu.size());
        ASSERT_EQ(fclose(pFile), 0);
    }
    fnCheck("rewritten in place");
    ASSERT_EQ(truncate(sPath.c_str(), 0), 0);
    fnCheck("truncated");
}

TEST(unixtzlist, ReadsCellsOfTheirKindOnly)
{
    tempdir dir;
    std::string sErr;
    std::unique_ptr<unixtzlist> pTable = OpenWords(dir, tztable::Sample(), sErr);
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(pTable->GetRowCount(), 3u);
    EXPECT_TRUE(pTable->HasColumn(0));
    EXPECT_FALSE(pTable->HasColumn(2));
    EXPECT_FALSE(pTable->HasColumn(32));

    const wchar_t* pText = nullptr;
    ASSERT_TRUE(pTable->GetString(0, 0, pText));
    EXPECT_STREQ(pText, L"America/Los_Angeles");
    ASSERT_TRUE(pTable->GetString(2, 7, pText));
    EXPECT_STREQ(pText, L"UTC");
    uint32_t uRaw = 0;
    ASSERT_TRUE(pTable->GetValue(1, 5, uRaw));
    EXPECT_EQ(uRaw, 0x3F800000u); // 1.0f
    int32_t iValue = 0;
    ASSERT_TRUE(pTable->GetInt(0, 6, iValue));
    EXPECT_EQ(iValue, -28800);

    struct accesscase {
        const char* szWhat;
        uint32_t uRow, uCol;
        char cKind; // s string, v value, i int
    } aCases[] = {
        {"string of an int column", 0, 6, 's'}, {"int of a string column", 0, 0, 'i'},
        {"value of an int column", 0, 6, 'v'},  {"absent column", 0, 2, 's'},
        {"row past the end", 3, 0, 's'},        {"column past the count", 0, 8, 's'},
    };
    for (const accesscase& ac : aCases) {
        bool bGot = ac.cKind == 's'   ? pTable->GetString(ac.uRow, ac.uCol, pText)
                    : ac.cKind == 'v' ? pTable->GetValue(ac.uRow, ac.uCol, uRaw)
                                      : pTable->GetInt(ac.uRow, ac.uCol, iValue);
        EXPECT_FALSE(bGot) << ac.szWhat;
    }
}

TEST(unixtzlist, CellsAreFoundThroughTheHeaderWherePlaced)
{
    // The string area first, then a gap, then a cell table of 3 columns.
    const uint32_t uMask = 1u << 0 | 1u << 1 | 1u << 2;
    words vu = {5, 11, 2, 3, uMask, 'A', 0, 'B', 'c', 0, 0xDEAD, 5, 7, 8, // row 0
                7, 5,  5};                                                // row 1
    tempdir dir;
    std::string sErr;
    std::unique_ptr<unixtzlist> pTable = OpenWords(dir, vu, sErr);
    ASSERT_NE(pTable, nullptr) << sErr;
    struct cellcase {
        uint32_t uRow, uCol;
        const wchar_t* pExpected;
    } aCases[] = {
        {0, 0, L"A"}, {0, 1, L"Bc"}, {0, 2, L"c"}, {1, 0, L"Bc"}, {1, 1, L"A"}, {1, 2, L"A"},
    };
    for (const cellcase& cc : aCases) {
        const wchar_t* pText = nullptr;
        ASSERT_TRUE(pTable->GetString(cc.uRow, cc.uCol, pText)) << cc.uRow << "," << cc.uCol;
        EXPECT_STREQ(pText, cc.pExpected) << cc.uRow << "," << cc.uCol;
    }
    // One word short of the cell table.
    vu.pop_back();
    EXPECT_EQ(OpenWords(dir, vu, sErr), nullptr);
    EXPECT_EQ(sErr, "Invalid zone information\n");
}

TEST(unixtzlist, StringCellsMustPointAtATerminatedTextInTheFile)
{
    const uint32_t uMask = 1u << 0 | 1u << 13 | 1u << 14;
    words vu = tztable::Build(15, uMask, {{tztable::Text(L"Zone")}});
    const uint32_t uCell0 = 5;
    struct stringcase {
        const char* szWhat;
        uint32_t uIndex;
        bool bOk;
    } aCases[] = {
        {"the text", vu[uCell0], true},
        {"before the string area", vu[0] - 1, false},
        {"at the end of the file", static_cast<uint32_t>(vu.size()), false},
        {"far past the end", 0xFFFFFFFFu, false},
        {"the terminator itself", static_cast<uint32_t>(vu.size() - 1), true},
    };
    tempdir dir;
    std::string sErr;
    for (const stringcase& sc : aCases) {
        words vuCase = vu;
        vuCase[uCell0] = sc.uIndex;
        std::unique_ptr<unixtzlist> pTable = OpenWords(dir, vuCase, sErr);
        ASSERT_NE(pTable, nullptr) << sc.szWhat;
        const wchar_t* pText = nullptr;
        EXPECT_EQ(pTable->GetString(0, 0, pText), sc.bOk) << sc.szWhat;
    }

    // Without its terminating 0 word the text is refused.
    words vuOpen = vu;
    vuOpen.pop_back();
    std::unique_ptr<unixtzlist> pTable = OpenWords(dir, vuOpen, sErr);
    ASSERT_NE(pTable, nullptr);
    const wchar_t* pText = nullptr;
    EXPECT_FALSE(pTable->GetString(0, 0, pText));
    // A file whose length is not whole words: the partial word is not read.
    pTable = OpenWords(dir, vu, sErr, vu.size() * 4 - 2);
    ASSERT_NE(pTable, nullptr);
    EXPECT_FALSE(pTable->GetString(0, 0, pText));
}

// Column 13 is the last one a program can read; 14 and above cannot, even
// when present and holding a good string cell (the same cell that column 13
// reads).
TEST(unixtzlist, ColumnsAbove13CannotBeRead)
{
    const uint32_t uMask = 1u << 0 | 1u << 13 | 1u << 14 | 1u << 15;
    std::vector<tztable::tzcell> vRow(16, tztable::Word(0));
    vRow[0] = tztable::Text(L"Zone");
    vRow[13] = tztable::Text(L"Last");
    vRow[14] = tztable::Text(L"Beyond");
    vRow[15] = tztable::Text(L"Further");
    words vu = tztable::Build(16, uMask, {vRow});
    tempdir dir;
    std::string sErr;
    std::unique_ptr<unixtzlist> pTable = OpenWords(dir, vu, sErr);
    ASSERT_NE(pTable, nullptr);
    EXPECT_TRUE(pTable->HasColumn(14));
    const wchar_t* pText = nullptr;
    ASSERT_TRUE(pTable->GetString(0, 13, pText));
    EXPECT_STREQ(pText, L"Last");
    uint32_t uRaw = 0;
    int32_t iValue = 0;
    for (uint32_t uCol : {14u, 15u}) {
        pText = nullptr;
        EXPECT_FALSE(pTable->GetString(0, uCol, pText)) << uCol;
        EXPECT_FALSE(pTable->GetValue(0, uCol, uRaw)) << uCol;
        EXPECT_FALSE(pTable->GetInt(0, uCol, iValue)) << uCol;
    }

    // Column 14's cell moved to column 13 reads: the cell itself is good.
    const uint32_t uCells = vu[1];
    vu[uCells + 13] = vu[uCells + 14];
    pTable = OpenWords(dir, vu, sErr);
    ASSERT_NE(pTable, nullptr);
    ASSERT_TRUE(pTable->GetString(0, 13, pText));
    EXPECT_STREQ(pText, L"Beyond");
}
