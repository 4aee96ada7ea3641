/*
 * Checks the archive writer and reader against each other and against byte images built by hand.
 * The Golden functions fix the layout, Written runs a resarcwriter into a temporary file and
 * returns its bytes, and archivefile opens such bytes with resarc. Corruption tests change or cut
 * a golden image before opening it. Small ELF and PE images stand in front of an archive to check
 * how the end of a program is found. In the helpers all numbers are stored low byte first,
 * whatever the machine uses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "storage/resarc.h"
#include "testutil.h"

namespace {

typedef std::vector<unsigned char> bytes;

// Stores the low 16 bits only; higher bits are dropped, which Put32 relies on.
void Put16(bytes& v, uint32_t u)
{
    v.push_back(static_cast<unsigned char>(u));
    v.push_back(static_cast<unsigned char>(u >> 8));
}

// The low half goes first, so 0x11223344 becomes the bytes 44 33 22 11.
void Put32(bytes& v, uint32_t u)
{
    Put16(v, u & 0xFFFF);
    Put16(v, u >> 16);
}

// The terminator is left out, since the archive keeps sizes and not ends.
void PutText(bytes& v, const char* sz)
{
    v.insert(v.end(), sz, sz + strlen(sz));
}

// Overwrites four bytes in place and does not grow the vector, so uAt + 4 must lie within it.
void Set32(bytes& v, size_t uAt, uint32_t u)
{
    for (int i = 0; i < 4; ++i) {
        v[uAt + i] = static_cast<unsigned char>(u >> (8 * i));
    }
}

void Set16(bytes& v, size_t uAt, uint32_t u)
{
    v[uAt] = static_cast<unsigned char>(u);
    v[uAt + 1] = static_cast<unsigned char>(u >> 8);
}

void Set64(bytes& v, size_t uAt, uint64_t u)
{
    Set32(v, uAt, static_cast<uint32_t>(u));
    Set32(v, uAt + 4, static_cast<uint32_t>(u >> 32));
}

// Keys are exactly four bytes without a terminator, so they must not be handled as C strings.
const unsigned char KEY1[4] = {'K', '0', '0', '1'};
const unsigned char KEY2[4] = {'K', '0', '0', '2'};

// Version 1: two indexed entries "abc" and "de".
bytes GoldenV1()
{
    // A header of 8 bytes and two records of 8 put the first data at 24. It takes 3 bytes, so the
    // second entry starts at 27 and the file ends at 29.
    bytes v;
    Put32(v, 1);
    Put32(v, 2);
    Put32(v, 24);
    Put32(v, 3);
    Put32(v, 27);
    Put32(v, 2);
    PutText(v, "abcde");
    return v;
}

// Version 2: indexed "xyz"; keyed K001 = "hi", K002 = "" (D0 = 16, S = 26).
bytes GoldenV2()
{
    // D0 is 8 + 1 * 8 = 16, where the keyed block starts. Its directory takes 8 + 2 * 8 = 24 bytes
    // and its data 2, which gives S = 26. The indexed data follows at 16 + 26 = 42.
    bytes v;
    Put32(v, 2);
    Put32(v, 1);
    Put32(v, 42);
    Put32(v, 3);
    Put32(v, 0xB14A9278);
    Put16(v, 2);
    Put16(v, 26);
    PutText(v, "K001");
    // Keyed offsets count from D0, not from the start of the archive: 24 here means byte 40.
    Put16(v, 24);
    Put16(v, 2);
    PutText(v, "K002");
    Put16(v, 26);
    Put16(v, 0);
    PutText(v, "hixyz");
    return v;
}

// Version 2 with keyed entries only: ABCD = "z" (D0 = 8, S = 17).
bytes GoldenKeyedOnly()
{
    // Without indexed entries the keyed block starts right after the 8-byte header. The directory
    // takes 8 + 8 = 16 bytes and the one data byte makes 17.
    bytes v;
    Put32(v, 2);
    Put32(v, 0);
    Put32(v, 0xB14A9278);
    Put16(v, 1);
    Put16(v, 17);
    PutText(v, "ABCD");
    Put16(v, 16);
    Put16(v, 1);
    PutText(v, "z");
    return v;
}

// Three reserved entries, one added: the others point at the end, size 0.
bytes GoldenReserved()
{
    // The table of three records ends at 8 + 3 * 8 = 32, where Q is stored. The two unused records
    // point at 33, the end of the file, and so stay within it.
    bytes v;
    Put32(v, 1);
    Put32(v, 3);
    Put32(v, 32);
    Put32(v, 1);
    Put32(v, 33);
    Put32(v, 0);
    Put32(v, 33);
    Put32(v, 0);
    PutText(v, "Q");
    return v;
}

// Nothing added: the header, padded to the 16 bytes a reader requires.
bytes GoldenEmpty()
{
    bytes v;
    Put32(v, 1);
    Put32(v, 0);
    v.resize(16, 0);
    return v;
}

// Where an ELF class keeps what the reader looks at: the section-header
// table's offset (a word), its entry size and count, and a header's type,
// offset and size (words).
struct elfclass {
    uint8_t byClass;
    uint32_t uWordBytes;
    size_t uTableOffsetAt;
    // The 16-bit number of entries follows two bytes behind this field.
    size_t uEntrySizeAt;
    uint32_t uEntrySize;
    size_t uSectionOffsetAt;
};
constexpr elfclass ELF32 = {1, 4, 32, 46, 40, 16};
constexpr elfclass ELF64 = {2, 8, 40, 58, 64, 24};
// Places the table behind the file header of either class, so both images can use one position.
constexpr size_t ELF_TABLE_AT = 64;
constexpr uint32_t ELF_TABLE_CNT = 3;

// The two types used are 1, a section with bytes in the file, and 8, one that takes up memory
// only.
struct elfsection {
    uint32_t uType;
    uint64_t uOffset;
    uint64_t uSize;
};

// Writes a field as wide as the class has it; the 32-bit form keeps the low half of the value.
void SetWord(const elfclass& c, bytes& v, size_t uAt, uint64_t u)
{
    if (c.uWordBytes == 8)
        Set64(v, uAt, u);
    else
        Set32(v, uAt, static_cast<uint32_t>(u));
}

// A little-endian image of the class: header, a table of three at 64 whose
// first entry stays empty, then these two.
bytes FakeElf(const elfclass& c, size_t uSize, const elfsection& first, const elfsection& second)
{
    bytes v(uSize, 0);
    // After the magic come the class, 1 for little-endian and 1 for the version. A test later
    // changes the byte order at index 5.
    const unsigned char IDENT[] = {0x7F, 'E', 'L', 'F', c.byClass, 1, 1};
    std::copy(IDENT, IDENT + sizeof(IDENT), v.begin());
    SetWord(c, v, c.uTableOffsetAt, ELF_TABLE_AT);
    Set16(v, c.uEntrySizeAt, c.uEntrySize);
    Set16(v, c.uEntrySizeAt + 2, ELF_TABLE_CNT);
    const elfsection* apSections[] = {&first, &second};
    for (size_t i = 0; i < 2; ++i) {
        // The first record stays zero, so the sections use records 1 and 2. In the 32-bit class
        // these lie at 104 and 144, and the table ends at 184.
        const size_t uHeader = ELF_TABLE_AT + (i + 1) * c.uEntrySize;
        Set32(v, uHeader + 4, apSections[i]->uType);
        SetWord(c, v, uHeader + c.uSectionOffsetAt, apSections[i]->uOffset);
        // The size follows the offset directly, one word further on.
        SetWord(c, v, uHeader + c.uSectionOffsetAt + c.uWordBytes, apSections[i]->uSize);
    }
    return v;
}

// 32-bit: one section with data at 184..200, one without file data (ignored).
bytes FakeElf32()
{
    // The data ends at 184 + 16 = 200. If the second section were counted, the end would come out
    // as 1200.
    return FakeElf(ELF32, 200, {1, 184, 16}, {8, 200, 1000});
}

// The same with the section-header table last: its end is the image's end.
bytes FakeElf32TableLast()
{
    // The data now lies at 52 to 64, before the table. The table ends at 64 + 3 * 40 = 184, so a
    // reader that looked at sections only would stop too early.
    bytes v = FakeElf(ELF32, 200, {1, 52, 12}, {8, 200, 1000});
    v.resize(184);
    return v;
}

// 64-bit: table of three 64-byte headers at 64, data at 256..300.
bytes FakeElf64()
{
    return FakeElf(ELF64, 300, {1, 256, 44}, {8, 300, 5000});
}

// A PE image: two sections ending at 0x380, a debug directory in the second
// section whose one entry's data ends at 0x3C0.
bytes FakePe(bool bPlus)
{
    bytes v(0x3C0, 0);
    v[0] = 'M';
    v[1] = 'Z';
    // Byte 60 holds the position of the PE signature; four bytes after that the COFF header
    // starts, at 68.
    Set32(v, 60, 64);
    v[64] = 'P';
    v[65] = 'E';
    const size_t uCoff = 68;
    const uint32_t uOptSize = bPlus ? 240 : 224;
    Set16(v, uCoff + 2, 2);
    Set16(v, uCoff + 16, uOptSize);
    const size_t uOpt = uCoff + 20;
    Set16(v, uOpt, bPlus ? 0x20B : 0x10B);
    // The number of data directories. Its place, and that of the directories behind it, depends on
    // the header form.
    Set32(v, uOpt + (bPlus ? 108 : 92), 16);
    // The debug directory is given as a memory address, 0x2010, with 28 bytes for one record.
    Set32(v, uOpt + (bPlus ? 160 : 144), 0x2010);
    Set32(v, uOpt + (bPlus ? 164 : 148), 28);
    const size_t uSec = uOpt + uOptSize;
    // The first section loads at 0x1000 and fills the file from 0x200 to 0x300. The second loads
    // at 0x2000 and fills it from 0x300 to 0x380.
    Set32(v, uSec + 12, 0x1000);
    Set32(v, uSec + 16, 0x100);
    Set32(v, uSec + 20, 0x200);
    Set32(v, uSec + 40 + 12, 0x2000);
    Set32(v, uSec + 40 + 16, 0x80);
    Set32(v, uSec + 40 + 20, 0x300);
    // Address 0x2010 lies 0x10 into the second section, so the debug record is at 0x300 + 0x10 =
    // 0x310 in the file. It names 0x40 bytes at 0x380, which end at 0x3C0.
    Set32(v, 0x310 + 16, 0x40);
    Set32(v, 0x310 + 24, 0x380);
    return v;
}

// Six data directories: the debug entry (the seventh) is not read.
bytes FakePeWithoutDebug()
{
    bytes v = FakePe(false);
    // The count field sits at 180. The debug data is cut off too, so the expected end falls back
    // to that of the last section, 0x380.
    Set32(v, 68 + 20 + 92, 6);
    v.resize(0x380);
    return v;
}

bytes Concat(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A file in a temp folder opened for reading; closed with the object.
class archivefile
{
public:
    archivefile(const tempdir& dir, const bytes& vContent, const char* szName = "a.arc")
    {
        m_sPath = dir.Write(szName, std::string(vContent.begin(), vContent.end()));
        m_pFile = fopen(m_sPath.c_str(), "rb");
    }
    ~archivefile()
    {
        // The archive was opened on this stream, so it goes before the stream is closed.
        m_pArc.reset();
        if (m_pFile) {
            fclose(m_pFile);
        }
    }
    resarc* Open()
    {
        // Gives null when the archive is refused. The object keeps ownership, and a later Open
        // destroys the archive handed out before.
        m_pArc.reset(resarc::Open(m_pFile));
        return m_pArc.get();
    }
    FILE* File() const { return m_pFile; }
    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
    FILE* m_pFile = nullptr;
    std::unique_ptr<resarc> m_pArc;
};

// Turns a read into a string, so that an empty entry, which gives an empty string, differs from a
// failed read. The buffer belongs to the caller and is released here.
std::string Entry(resarc& arc, int iKind, uint32_t uIdx)
{
    unsigned char* pBuf = nullptr;
    uint32_t uSize = 0;
    if (!arc.ReadEntry(iKind, uIdx, pBuf, uSize, 1u << 30)) {
        return "<fail>";
    }
    std::string s(reinterpret_cast<char*>(pBuf), uSize);
    delete[] pBuf;
    return s;
}

// Writes through the writer into a temp file and returns its bytes.
template <typename F> bytes Written(const tempdir& dir, F fnWrite)
{
    std::string sPath = dir.File("w.arc");
    FILE* pOut = fopen(sPath.c_str(), "w+b");
    // An ASSERT cannot be used in a function that returns a value, so this check only records the
    // failure.
    EXPECT_NE(pOut, nullptr);
    resarcwriter w;
    w.Init(pOut);
    fnWrite(w);
    // Closing flushes the stream; only then does the file hold all that the writer produced.
    fclose(pOut);
    std::string s = ReadFileBytes(sPath);
    return bytes(s.begin(), s.end());
}

} // namespace

TEST(ResArcWriter, WritesTheGoldenLayouts)
{
    tempdir dir;
    EXPECT_EQ(Written(dir,
                      [](resarcwriter& w) {
                          EXPECT_TRUE(w.BeginIndexed(2));
                          EXPECT_TRUE(w.Add("abc", 3));
                          EXPECT_TRUE(w.Add("de", 2));
                          EXPECT_TRUE(w.Finish());
                      }),
              GoldenV1());
    // The indexed table is declared first, but the keyed data has to be added before the indexed
    // data, because it lies in front of it in the file.
    EXPECT_EQ(Written(dir,
                      [](resarcwriter& w) {
                          EXPECT_TRUE(w.BeginIndexed(1));
                          EXPECT_TRUE(w.BeginKeyed(2));
                          EXPECT_TRUE(w.AddKeyed(KEY1, "hi", 2));
                          EXPECT_TRUE(w.AddKeyed(KEY2, "", 0));
                          EXPECT_TRUE(w.Add("xyz", 3));
                          EXPECT_TRUE(w.Finish());
                      }),
              GoldenV2());
    EXPECT_EQ(Written(dir,
                      [](resarcwriter& w) {
                          const unsigned char acKey[4] = {'A', 'B', 'C', 'D'};
                          EXPECT_TRUE(w.BeginKeyed(1));
                          EXPECT_TRUE(w.AddKeyed(acKey, "z", 1));
                          EXPECT_TRUE(w.Finish());
                      }),
              GoldenKeyedOnly());
    EXPECT_EQ(Written(dir,
                      [](resarcwriter& w) {
                          EXPECT_TRUE(w.BeginIndexed(3));
                          EXPECT_TRUE(w.Add("Q", 1));
                          EXPECT_TRUE(w.Finish());
                      }),
              GoldenReserved());
    // Finish alone, with nothing begun, must still give a file that the reader accepts.
    EXPECT_EQ(Written(dir, [](resarcwriter& w) { EXPECT_TRUE(w.Finish()); }), GoldenEmpty());
}

TEST(ResArcWriter, RefusesOutOfOrderAndOverLimitCalls)
{
    tempdir dir;
    Written(dir, [](resarcwriter& w) {
        EXPECT_FALSE(w.Add("a", 1));            // nothing begun
        EXPECT_FALSE(w.AddKeyed(KEY1, "a", 1)); // no keyed block
        EXPECT_FALSE(w.BeginKeyed(8191));       // its table would not fit the 16-bit block size
        EXPECT_TRUE(w.BeginIndexed(1));
        EXPECT_FALSE(w.BeginIndexed(1));
        EXPECT_FALSE(w.AddKeyed(KEY1, "a", 1));
        EXPECT_TRUE(w.BeginKeyed(1));
        // With one key the directory takes 8 + 8 = 16 bytes, which leaves 65535 - 16 = 65519 for
        // data. This buffer has 65520, one too many.
        std::vector<char> vBig(65535 - 16 + 1, 'x');                                     // data starts at D0 + 16
        EXPECT_FALSE(w.AddKeyed(KEY1, vBig.data(), static_cast<uint32_t>(vBig.size()))); // past D0 + 65535
        // The refused call must not have used up the only slot, or this one would fail.
        EXPECT_TRUE(w.AddKeyed(KEY1, vBig.data(), static_cast<uint32_t>(vBig.size()) - 1));
        EXPECT_FALSE(w.AddKeyed(KEY2, "", 0)); // table full
        EXPECT_TRUE(w.Add("a", 1));
        EXPECT_FALSE(w.Add("b", 1));           // table full
        EXPECT_FALSE(w.AddKeyed(KEY2, "", 0)); // keyed block ended
        EXPECT_FALSE(w.BeginKeyed(1));
        EXPECT_TRUE(w.Finish());
        EXPECT_FALSE(w.Finish());
        EXPECT_FALSE(w.Add("c", 1));
    });
    bytes v = Written(dir, [](resarcwriter& w) {
        // A directory of 8190 keys takes 8 + 8190 * 8 = 65528 bytes and fits in 16 bits; one more
        // key would make 65536.
        EXPECT_TRUE(w.BeginKeyed(8190));
        EXPECT_TRUE(w.Finish());
    });
    archivefile af(dir, v);
    resarc* pArc = af.Open();
    ASSERT_TRUE(pArc);
    // The reader counts the keys that were added and not the slots reserved for them.
    EXPECT_EQ(pArc->GetCount(RESARC_KEYED), 0u);
}

namespace {

// An unbuffered in-memory stream whose one write starting at a given offset
// takes no byte, the way a full disk fails one write and takes the next.
struct failingstream {
    std::string sData;
    off64_t iPos = 0;
    // -1 stands for no planned failure, since no write starts there.
    off64_t iFailAt = -1;

    static ssize_t Write(void* pCookie, const char* pBuf, size_t uLen)
    {
        failingstream& fs = *static_cast<failingstream*>(pCookie);
        // Only a write that starts exactly at the offset fails, and it clears the mark, so a
        // second attempt at the same place would succeed.
        if (fs.iPos == fs.iFailAt) {
            fs.iFailAt = -1;
            errno = ENOSPC;
            // For a cookie stream a write that returns 0 is an error.
            return 0;
        }
        size_t uEnd = static_cast<size_t>(fs.iPos) + uLen;
        // A write behind the present end first fills the gap with zero bytes, as a file would.
        if (fs.sData.size() < uEnd) {
            fs.sData.resize(uEnd);
        }
        fs.sData.replace(static_cast<size_t>(fs.iPos), uLen, pBuf, uLen);
        fs.iPos += static_cast<off64_t>(uLen);
        return static_cast<ssize_t>(uLen);
    }
    static int Seek(void* pCookie, off64_t* pOffset, int iWhence)
    {
        failingstream& fs = *static_cast<failingstream*>(pCookie);
        off64_t iBase = iWhence == SEEK_SET ? 0 : iWhence == SEEK_CUR ? fs.iPos : static_cast<off64_t>(fs.sData.size());
        fs.iPos = iBase + *pOffset;
        *pOffset = fs.iPos;
        return 0;
    }
    FILE* Open()
    {
        // There is no close function, so closing the stream leaves this object and its bytes
        // alone. The object must outlive the stream.
        cookie_io_functions_t io = {nullptr, Write, Seek, nullptr};
        FILE* pFile = fopencookie(this, "w", io);
        if (pFile) {
            // Without a buffer each record reaches Write at its own offset; buffered, several
            // could arrive as one block and miss the planned place.
            setvbuf(pFile, nullptr, _IONBF, 0);
        }
        return pFile;
    }
};

} // namespace

TEST(ResArcWriter, AFailedTableWriteFailsTheFinish)
{
    // Entry 0's table record of an indexed archive is at byte 8; entry 1's at 16.
    for (off64_t iFailAt : {8, 16}) {
        SCOPED_TRACE(iFailAt);
        failingstream fs;
        fs.iFailAt = iFailAt;
        FILE* pOut = fs.Open();
        ASSERT_NE(pOut, nullptr);
        resarcwriter w;
        w.Init(pOut);
        ASSERT_TRUE(w.BeginIndexed(3));
        // Failing at 8 hits the record of this entry, while failing at 16 lets it pass and hits
        // the next one.
        EXPECT_EQ(w.Add("alpha", 5), iFailAt != 8);
        // False in both rounds. After a failure at 8 the stream takes writes again, so the refusal
        // here shows that the writer remembers the earlier error.
        EXPECT_FALSE(w.Add("beta", 4));
        w.Add("gamma", 5);
        // The archive lacks a record: it must not be reported as written.
        EXPECT_FALSE(w.Finish());
        fclose(pOut);
    }
}

TEST(ResArc, ReadsTheGoldenLayouts)
{
    tempdir dir;
    {
        archivefile af(dir, GoldenV1());
        resarc* pArc = af.Open();
        ASSERT_TRUE(pArc);
        EXPECT_EQ(pArc->GetVersion(), 1u);
        EXPECT_EQ(pArc->GetCount(RESARC_PROGRAM), 0u);
        EXPECT_EQ(pArc->GetCount(RESARC_INDEXED), 2u);
        EXPECT_EQ(pArc->GetCount(RESARC_KEYED), 0u);
        // An unknown kind has no entries and is no error.
        EXPECT_EQ(pArc->GetCount(7), 0u);
        EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, 0), "abc");
        EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, 1), "de");
        EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, 2), "<fail>");
        EXPECT_EQ(Entry(*pArc, RESARC_PROGRAM, 0), "<fail>");
        EXPECT_EQ(Entry(*pArc, 3, 0), "<fail>");
        uint64_t u64Off = 0;
        uint32_t uSize = 0;
        EXPECT_EQ(pArc->FindKey(KEY1, u64Off, uSize), -1);
    }
    {
        archivefile af(dir, GoldenV2());
        resarc* pArc = af.Open();
        ASSERT_TRUE(pArc);
        EXPECT_EQ(pArc->GetVersion(), 2u);
        EXPECT_EQ(pArc->GetCount(RESARC_KEYED), 2u);
        EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, 0), "xyz");
        EXPECT_EQ(Entry(*pArc, RESARC_KEYED, 0), "hi");
        EXPECT_EQ(Entry(*pArc, RESARC_KEYED, 1), "");
        uint64_t u64Off = 0;
        uint64_t u64Size = 0;
        ASSERT_TRUE(pArc->GetEntry(RESARC_KEYED, 0, u64Off, u64Size));
        // The keyed offset is returned as a position in the archive: D0 16 plus the stored 24 is
        // 40.
        EXPECT_EQ(u64Off, 40u);
        EXPECT_EQ(u64Size, 2u);
        ASSERT_TRUE(pArc->GetEntry(RESARC_INDEXED, 0, u64Off, u64Size));
        EXPECT_EQ(u64Off, 42u);
        uint32_t uSize = 0;
        EXPECT_EQ(pArc->FindKey(KEY2, u64Off, uSize), 1);
        // The empty second key starts where the keyed data ends, so it shares position 42 with the
        // first indexed entry.
        EXPECT_EQ(u64Off, 42u);
        EXPECT_EQ(uSize, 0u);
        const unsigned char acNone[4] = {'K', '0', '0', '3'};
        EXPECT_EQ(pArc->FindKey(acNone, u64Off, uSize), -1);
        unsigned char acKey[4];
        ASSERT_TRUE(pArc->GetKey(1, acKey));
        EXPECT_EQ(memcmp(acKey, KEY2, 4), 0);
        EXPECT_FALSE(pArc->GetKey(2, acKey));
    }
    {
        archivefile af(dir, GoldenKeyedOnly());
        resarc* pArc = af.Open();
        ASSERT_TRUE(pArc);
        EXPECT_EQ(pArc->GetCount(RESARC_INDEXED), 0u);
        EXPECT_EQ(Entry(*pArc, RESARC_KEYED, 0), "z");
    }
    {
        archivefile af(dir, GoldenReserved());
        resarc* pArc = af.Open();
        ASSERT_TRUE(pArc);
        EXPECT_EQ(pArc->GetCount(RESARC_INDEXED), 3u);
        EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, 0), "Q");
        // A reserved entry that was never filled reads as empty and does not fail.
        EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, 1), "");
        EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, 2), "");
    }
    {
        archivefile af(dir, GoldenEmpty());
        resarc* pArc = af.Open();
        ASSERT_TRUE(pArc);
        EXPECT_EQ(pArc->GetCount(RESARC_INDEXED), 0u);
        EXPECT_EQ(pArc->GetCount(RESARC_PROGRAM), 0u);
    }
}

TEST(ResArc, ReadEntryLimitsAndDuplicateKeys)
{
    tempdir dir;
    bytes v = GoldenV2();
    // The second key record starts at 16 + 8 + 8 = 32. Low byte first, the number gives 4B 30 30
    // 31, the letters of K001.
    Set32(v, 24 + 8, 0x3130304B); // the second key becomes K001 too
    archivefile af(dir, v);
    resarc* pArc = af.Open();
    ASSERT_TRUE(pArc);
    uint64_t u64Off = 0;
    uint32_t uSize = 0;
    // With equal keys the first record wins, which its size of 2 confirms; the second has 0.
    EXPECT_EQ(pArc->FindKey(KEY1, u64Off, uSize), 0);
    EXPECT_EQ(uSize, 2u);

    unsigned char* pBuf = reinterpret_cast<unsigned char*>(&v); // any non-null value
    // The limit is 2 and the entry has 3 bytes, so nothing is read and the pointer must be set to
    // null. It starts non-null to make that visible.
    EXPECT_FALSE(pArc->ReadEntry(RESARC_INDEXED, 0, pBuf, uSize, 2));
    EXPECT_EQ(pBuf, nullptr);
    EXPECT_TRUE(pArc->ReadEntry(RESARC_INDEXED, 0, pBuf, uSize, 3));
    ASSERT_NE(pBuf, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pBuf), uSize), "xyz");
    delete[] pBuf;
    // An empty entry passes a limit of 0 and still gives a buffer, which the caller has to delete.
    EXPECT_TRUE(pArc->ReadEntry(RESARC_KEYED, 1, pBuf, uSize, 0));
    EXPECT_NE(pBuf, nullptr);
    EXPECT_EQ(uSize, 0u);
    delete[] pBuf;
}

TEST(ResArc, RefusesEveryTruncation)
{
    // Each cut point lies inside the named field; nothing shorter than the
    // whole file may open.
    struct cutcase {
        const char* szField;
        size_t uFrom;
        size_t uTo;
    } aCuts[] = {
        {"version", 0, 4},      {"entry count", 4, 8},    {"entry offset", 8, 12}, {"entry size", 12, 16},
        {"magic", 16, 20},      {"keyed count", 20, 22},  {"block size", 22, 24},  {"keyed entries", 24, 40},
        {"keyed data", 40, 42}, {"indexed data", 42, 45},
    };
    tempdir dir;
    bytes vFull = GoldenV2();
    // The cut table runs without a gap from 0 to 45, so it covers the file only while the size is
    // 45.
    ASSERT_EQ(vFull.size(), 45u);
    logcapture log;
    for (const cutcase& cc : aCuts) {
        // The upper bound is excluded: the longest cut keeps 44 bytes and lacks just the last one.
        for (size_t uLen = cc.uFrom; uLen < cc.uTo; ++uLen) {
            log.Clear();
            archivefile af(dir, bytes(vFull.begin(), vFull.begin() + uLen));
            EXPECT_EQ(af.Open(), nullptr) << cc.szField << " cut at " << uLen;
            EXPECT_FALSE(log.Lines().empty()) << cc.szField << " cut at " << uLen;
        }
    }
    archivefile af(dir, vFull);
    // The full file must open, or the refusals above would prove nothing.
    EXPECT_NE(af.Open(), nullptr);
}

TEST(ResArc, RefusesCorruptHeaders)
{
    // Each case changes one field of the version 2 image. An entry at 42 with size 6 would end at
    // 48, past 45. An offset of 0xFFFFFFFF plus 3 would wrap to 2 in 32 bits and seem to fit. A
    // keyed entry at 24 with size 25 ends at 49, past its block of 26.
    struct corruptcase {
        const char* szName;
        size_t uAt;
        uint32_t uValue;
        int iWidth;
        const char* szLog;
    } aCases[] = {
        {"version 0", 0, 0, 4, "version"},
        {"version 3", 0, 3, 4, "version"},
        {"huge count", 4, 0xFFFFFFFF, 4, "table"},
        {"entry past the end", 12, 6, 4, "passes the end"},
        {"entry offset wraps", 8, 0xFFFFFFFF, 4, "passes the end"},
        {"bad magic", 16, 0xB14A9279, 4, "magic"},
        {"8192 keys", 20, 8192, 2, "too many"},
        {"block smaller than table", 22, 23, 2, "smaller"},
        {"block past the end", 22, 40, 2, "passes the end"},
        {"keyed entry past its block", 30, 25, 2, "passes the end of its block"},
    };
    tempdir dir;
    logcapture log;
    for (const corruptcase& cc : aCases) {
        bytes v = GoldenV2();
        // The width matters: a 32-bit write to a 16-bit field would also destroy its neighbour.
        if (cc.iWidth == 4) {
            Set32(v, cc.uAt, cc.uValue);
        } else {
            Set16(v, cc.uAt, cc.uValue);
        }
        log.Clear();
        archivefile af(dir, v);
        EXPECT_EQ(af.Open(), nullptr) << cc.szName;
        // The log text shows that the intended check refused the file and not another one before
        // it.
        EXPECT_TRUE(log.Contains(cc.szLog)) << cc.szName;
    }
}

TEST(ResArc, FindsArchivesBehindPrograms)
{
    tempdir dir;
    struct programcase {
        const char* szName;
        bytes vImage;
        uint64_t u64End;
    } aCases[] = {
        {"elf32", FakeElf32(), 200},    {"elf32, table last", FakeElf32TableLast(), 184},
        {"elf64", FakeElf64(), 300},    {"pe32", FakePe(false), 0x3C0},
        {"pe32+", FakePe(true), 0x3C0}, {"pe32, six directories", FakePeWithoutDebug(), 0x380},
    };
    for (const programcase& pc : aCases) {
        // the writer copies the image and puts the archive behind it
        std::string sImage = dir.Write("image.bin", std::string(pc.vImage.begin(), pc.vImage.end()));
        FILE* pImage = fopen(sImage.c_str(), "rb");
        ASSERT_NE(pImage, nullptr);
        bytes v = Written(dir, [&](resarcwriter& w) {
            EXPECT_TRUE(w.CopyImage(pImage, 0, pc.vImage.size()));
            EXPECT_TRUE(w.BeginIndexed(2));
            EXPECT_TRUE(w.Add("abc", 3));
            EXPECT_TRUE(w.Add("de", 2));
            EXPECT_TRUE(w.Finish());
        });
        fclose(pImage);
        // The archive part is byte for byte the same as one that stands alone, so its offsets
        // count from the archive's start and not from the file's.
        EXPECT_EQ(v, Concat(pc.vImage, GoldenV1())) << pc.szName;
        archivefile af(dir, v);
        resarc* pArc = af.Open();
        ASSERT_TRUE(pArc) << pc.szName;
        EXPECT_EQ(pArc->GetBase(), pc.u64End) << pc.szName;
        EXPECT_EQ(pArc->GetCount(RESARC_PROGRAM), 1u);
        uint64_t u64Off = 1;
        uint64_t u64Size = 0;
        // The index is ignored for the program kind: 5 gives the same range as 0, from the start
        // of the file to the base.
        ASSERT_TRUE(pArc->GetEntry(RESARC_PROGRAM, 5, u64Off, u64Size));
        EXPECT_EQ(u64Off, 0u);
        EXPECT_EQ(u64Size, pc.u64End);
        EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, 0), "abc") << pc.szName;
        EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, 1), "de") << pc.szName;
        EXPECT_EQ(Entry(*pArc, RESARC_PROGRAM, 0), std::string(pc.vImage.begin(), pc.vImage.end()));
    }
}

TEST(ResArc, UnknownProgramsAreSearchedAtTheStart)
{
    tempdir dir;
    logcapture log;
    bytes vBigEndian = FakeElf32();
    vBigEndian[5] = 2;
    bytes vBadPe = FakePe(false);
    vBadPe[65] = 'X';
    bytes vShortPe = FakePe(false);
    Set32(vShortPe, 60, 0x10000); // PE header offset past the end
    bytes vShortOptional = FakePe(false);
    // The directory count lies at 92 and takes four bytes, so the optional header needs 96; 95 is
    // one short.
    Set16(vShortOptional, 68 + 16, 95);
    bytes vBadMagic = FakePe(true);
    // This value is neither 0x10B nor 0x20B, so the layout of the header is not known.
    Set16(vBadMagic, 68 + 20, 0x107);
    for (const bytes& vImage : {vBigEndian, vBadPe, vShortPe, vShortOptional, vBadMagic}) {
        archivefile af(dir, Concat(vImage, GoldenV1()));
        // An end of 0 makes the reader look for the archive at the start, where it finds the
        // program's own bytes and refuses them.
        EXPECT_EQ(ResArcProgramEnd(af.File()), 0u);
        EXPECT_EQ(af.Open(), nullptr);
    }
    // a program without an archive behind it
    archivefile af(dir, FakeElf32());
    // Here the program is recognised, but the file stops at its end, so the log names the missing
    // archive behind it.
    EXPECT_EQ(af.Open(), nullptr);
    EXPECT_TRUE(log.Contains("behind the program"));
}

TEST(ResArc, ARealProgramCarriesAnArchive)
{
    tempdir dir;
    FILE* pSelf = fopen("/proc/self/exe", "rb");
    ASSERT_NE(pSelf, nullptr);
    ASSERT_EQ(fseeko(pSelf, 0, SEEK_END), 0);
    uint64_t u64Size = static_cast<uint64_t>(ftello(pSelf));
    // The test program has nothing attached to it, so its computed end must equal the size of its
    // file.
    EXPECT_EQ(ResArcProgramEnd(pSelf), u64Size);
    bytes v = Written(dir, [&](resarcwriter& w) {
        EXPECT_TRUE(w.CopyImage(pSelf, 0, u64Size));
        EXPECT_TRUE(w.BeginIndexed(1));
        EXPECT_TRUE(w.BeginKeyed(1));
        EXPECT_TRUE(w.AddKeyed(KEY1, "key", 3));
        // Takes the first four bytes of the program as an entry, which must read back as the ELF
        // magic.
        EXPECT_TRUE(w.AddFromFile(pSelf, 0, 4));
        EXPECT_TRUE(w.Finish());
    });
    fclose(pSelf);
    archivefile af(dir, v);
    resarc* pArc = af.Open();
    ASSERT_TRUE(pArc);
    EXPECT_EQ(pArc->GetBase(), u64Size);
    // The text is split because E is a hex digit and would be read as part of the escape.
    EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, 0), "\x7F"
                                               "ELF");
    EXPECT_EQ(Entry(*pArc, RESARC_KEYED, 0), "key");
}

TEST(ResArc, RoundTripThroughFiles)
{
    tempdir dir;
    std::string sSource;
    for (int i = 0; i < 20000; ++i) {
        // The term i * 7 repeats after 256 bytes; i / 256 shifts each block by one, so data from a
        // wrong block does not compare equal.
        sSource += static_cast<char>(i * 7 + i / 256);
    }
    std::string sSrcPath = dir.Write("src.bin", sSource);
    FILE* pSrc = fopen(sSrcPath.c_str(), "rb");
    ASSERT_NE(pSrc, nullptr);
    const uint32_t ENTRY_CNT = 40;
    bytes v = Written(dir, [&](resarcwriter& w) {
        EXPECT_TRUE(w.BeginIndexed(ENTRY_CNT));
        EXPECT_TRUE(w.BeginKeyed(3));
        for (uint32_t u = 0; u < 3; ++u) {
            unsigned char acKey[4] = {'k', 'e', 'y', static_cast<unsigned char>('0' + u)};
            // The ranges overlap in the source and have sizes 100, 101 and 102, so a mixed-up
            // entry shows by its length alone.
            EXPECT_TRUE(w.AddKeyedFromFile(acKey, pSrc, u * 100, 100 + u));
        }
        for (uint32_t u = 0; u < ENTRY_CNT; ++u) {
            // Entry 0 has size 0. The last one starts at 39 * 300 = 11700 and has 39 * 97 = 3783
            // bytes, which ends well inside the 20000 of the source.
            EXPECT_TRUE(w.AddFromFile(pSrc, u * 300, u * 97 % 5000));
        }
        EXPECT_TRUE(w.Finish());
    });
    fclose(pSrc);
    archivefile af(dir, v);
    resarc* pArc = af.Open();
    ASSERT_TRUE(pArc);
    ASSERT_EQ(pArc->GetCount(RESARC_INDEXED), ENTRY_CNT);
    for (uint32_t u = 0; u < ENTRY_CNT; ++u) {
        EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, u), sSource.substr(u * 300, u * 97 % 5000)) << u;
    }
    for (uint32_t u = 0; u < 3; ++u) {
        unsigned char acKey[4] = {'k', 'e', 'y', static_cast<unsigned char>('0' + u)};
        uint64_t u64Off;
        uint32_t uSize;
        EXPECT_EQ(pArc->FindKey(acKey, u64Off, uSize), static_cast<int32_t>(u));
        EXPECT_EQ(Entry(*pArc, RESARC_KEYED, u), sSource.substr(u * 100, 100 + u));
    }
}

TEST(ResArc, AFileCutAfterOpeningFailsToRead)
{
    tempdir dir;
    archivefile af(dir, GoldenV1());
    resarc* pArc = af.Open();
    ASSERT_TRUE(pArc);
    // Keeps bytes 0 to 27: the first entry ends at 27 and is whole, while the second needs 27 to
    // 29 and loses its last byte. Open had accepted both, so the read has to notice it.
    ASSERT_EQ(truncate(af.Path().c_str(), 28), 0);
    logcapture log;
    EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, 0), "abc");
    EXPECT_EQ(Entry(*pArc, RESARC_INDEXED, 1), "<fail>");
    EXPECT_TRUE(log.Contains("passes the end"));
}

TEST(ResArc, CopyStreamBytes)
{
    tempdir dir;
    std::string sIn = dir.Write("in.bin", std::string(10000, 'q'));
    FILE* pIn = fopen(sIn.c_str(), "rb");
    FILE* pOut = fopen(dir.File("out.bin").c_str(), "wb");
    ASSERT_TRUE(pIn && pOut);
    EXPECT_TRUE(CopyStreamBytes(pOut, pIn, 0));
    EXPECT_TRUE(CopyStreamBytes(pOut, pIn, 9000));
    // After 9000 bytes 1000 are left, so asking for 1001 must fail and not give a short copy as
    // success.
    EXPECT_FALSE(CopyStreamBytes(pOut, pIn, 1001));
    fclose(pIn);
    fclose(pOut);
    // Only the first 9000 bytes are compared, because the failed call may have written some of the
    // rest.
    EXPECT_EQ(ReadFileBytes(dir.File("out.bin")).substr(0, 9000), std::string(9000, 'q'));
}
