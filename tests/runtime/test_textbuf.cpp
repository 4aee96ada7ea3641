/*
 * Tests textbuf, a growing wide text that takes characters, strings and decoded files. The helpers
 * build file contents by encoding wide text as UTF-8 or UTF-16 or from raw byte values, and copy
 * the buffer out for comparison. The file tests write each case to a temp folder, read it with a
 * given encoding or with detection, and compare the result. One table covers marks, detection and
 * broken input; another places characters on the edges of the read block. The last test holds a
 * read open through a FIFO, with a second thread as the writer, to check that child programs do
 * not inherit the file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "runtime/textbuf.h"
#include "runtime/wstr.h"
#include "testutil.h"

namespace {

std::string Utf8(const std::wstring& sText)
{
    // The first call has no target and only gives the length. The extra byte leaves room for a
    // terminator, and the resize to the second call's count takes it off again.
    std::string sOut(EncodeUtf8(sText.c_str(), nullptr) + 1, '\0');
    sOut.resize(EncodeUtf8(sText.c_str(), &sOut[0]));
    return sOut;
}

// No byte order mark is written; cases that need one put it in front themselves.
std::string Utf16(const std::wstring& sText, bool bBigEndian)
{
    std::string sOut;
    auto fnUnit = [&](uint32_t uUnit) {
        char cHi = static_cast<char>(uUnit >> 8);
        char cLo = static_cast<char>(uUnit & 0xFF);
        sOut += bBigEndian ? cHi : cLo;
        sOut += bBigEndian ? cLo : cHi;
    };
    for (wchar_t c : sText) {
        uint32_t u = static_cast<uint32_t>(c);
        if (u >= 0x10000) {
            // A surrogate pair carries the value less 0x10000, ten bits in each half. U+1F600
            // leaves 0xF600: the upper bits are 0x3D and the lower 0x200, giving D83D and DE00.
            fnUnit(0xD800 + ((u - 0x10000) >> 10));
            fnUnit(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            // A lone surrogate in the text also takes this branch and is written unchanged, which
            // lets the split cases below build broken UTF-16.
            fnUnit(u);
        }
    }
    return sOut;
}

std::string Bytes(std::initializer_list<int> aiBytes)
{
    std::string sOut;
    for (int i : aiBytes) {
        sOut += static_cast<char>(i);
    }
    return sOut;
}

std::wstring Text(const textbuf& Buf)
{
    // Pointer and length are both used, so a zero inside the text would show as a difference and
    // not end the comparison.
    return std::wstring(Buf.GetText(), Buf.GetLength());
}

// A text with characters of every UTF-8 length, long enough for several blocks.
std::wstring MixedText(size_t uCount)
{
    // One cycle takes 1 + 2 + 3 + 1 + 4 + 1 + 3 = 15 bytes in UTF-8. As 15 is odd and the read
    // block is 8192 bytes, the block edges fall on different places in the cycle.
    const wchar_t acCycle[] = {L'a', L'\u00E9', L'\u20AC', L'z', static_cast<wchar_t>(0x1F600), L'\n', L'\u4E2D'};
    std::wstring sText;
    for (size_t u = 0; u < uCount; ++u) {
        sText += acCycle[u % (sizeof(acCycle) / sizeof(acCycle[0]))];
    }
    return sText;
}

} // namespace

TEST(textbuf, GrowsFrom1024ByDoubling)
{
    textbuf Buf;
    EXPECT_EQ(Buf.GetCapacity(), 0u);
    EXPECT_EQ(Text(Buf), L"");
    ASSERT_TRUE(Buf.Append(L"abc"));
    EXPECT_EQ(Buf.GetCapacity(), 1024u);
    // 3 + 1020 characters and the terminator fill the 1024 places exactly, so the next character
    // is the first that needs more room.
    ASSERT_TRUE(Buf.Append(std::wstring(1020, L'x').c_str()));
    EXPECT_EQ(Buf.GetCapacity(), 1024u);
    ASSERT_TRUE(Buf.AppendChar(L'y')); // 1024 characters and the terminator
    EXPECT_EQ(Buf.GetCapacity(), 2048u);
    EXPECT_EQ(Buf.GetLength(), 1024u);
    EXPECT_EQ(Buf.GetText()[1024], 0);
    EXPECT_EQ(Text(Buf), L"abc" + std::wstring(1020, L'x') + L"y");

    // Doubling passes 2048 and 4096 and stops at 8192, the first capacity that holds 5000. The
    // text length is not affected.
    ASSERT_TRUE(Buf.Reserve(5000));
    EXPECT_EQ(Buf.GetCapacity(), 8192u);
    EXPECT_EQ(Buf.GetLength(), 1024u);

    // Clear gives up the capacity too, not just the text.
    Buf.Clear();
    EXPECT_EQ(Buf.GetCapacity(), 0u);
    EXPECT_EQ(Buf.GetLength(), 0u);
    EXPECT_EQ(Text(Buf), L"");

    ASSERT_TRUE(Buf.Append(L"again"));
    // The buffer must stay usable after Free, and the earlier text must not come back.
    Buf.Free();
    ASSERT_TRUE(Buf.Append(L"after"));
    EXPECT_EQ(Text(Buf), L"after");
}

TEST(textbuf, ZeroCharactersAndImpossibleSizes)
{
    textbuf Buf;
    // A zero character counts as success but adds nothing, and no room is taken for it.
    EXPECT_TRUE(Buf.AppendChar(0));
    EXPECT_EQ(Buf.GetCapacity(), 0u);
    EXPECT_TRUE(Buf.Append(L""));
    ASSERT_TRUE(Buf.Append(L"ok"));
    // Room that cannot be had is a plain failure; the text stays.
    EXPECT_FALSE(Buf.Reserve(UINT32_MAX));
    // Doubling from 1024 reaches 0x80000000 and would then overflow 32 bits to 0, so a request of
    // this size has to end in a refusal and not in further doubling.
    EXPECT_FALSE(Buf.Reserve(0x80000000u));
    EXPECT_EQ(Buf.GetCapacity(), 1024u);
    EXPECT_EQ(Text(Buf), L"ok");
    EXPECT_TRUE(Buf.AppendChar(L'!'));
    EXPECT_EQ(Text(Buf), L"ok!");
}

TEST(textbuf, Utf16Decoders)
{
    struct unitcase {
        std::string sBytes; // big-endian; swapped for the little-endian run
        wchar_t cChar;
        size_t uUsed;
    };
    // D83D DE00 decodes as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and uses four bytes. A
    // surrogate without its partner gives U+FFFD and uses only two, so the unit behind it is still
    // decoded by itself: the 0x41 after a lone D83D is not lost.
    const unitcase aCases[] = {
        {Bytes({0x00, 0x41, 0x00, 0x42}), L'A', 2},
        {Bytes({0xD8, 0x3D, 0xDE, 0x00}), static_cast<wchar_t>(0x1F600), 4},
        {Bytes({0xD8, 0x40, 0xDC, 0x00}), static_cast<wchar_t>(0x20000), 4},
        {Bytes({0xDB, 0xFF, 0xDF, 0xFF}), static_cast<wchar_t>(0x10FFFF), 4},
        {Bytes({0xDC, 0x00, 0x00, 0x41}), 0xFFFD, 2}, // a low surrogate alone
        {Bytes({0xD8, 0x3D, 0x00, 0x41}), 0xFFFD, 2}, // a high one without its pair
        {Bytes({0xD8, 0x3D, 0xD8, 0x3D}), 0xFFFD, 2},
        {Bytes({0xFF, 0xFD, 0x00, 0x00}), 0xFFFD, 2},
    };
    for (const unitcase& Case : aCases) {
        std::string sLittle = Case.sBytes;
        std::swap(sLittle[0], sLittle[1]);
        std::swap(sLittle[2], sLittle[3]);
        const unsigned char* pBig = reinterpret_cast<const unsigned char*>(Case.sBytes.data());
        const unsigned char* pLittle = reinterpret_cast<const unsigned char*>(sLittle.data());
        // The decoders move the pointer they are given, so its distance from the start is the
        // number of bytes used.
        const unsigned char* pPos = pBig;
        EXPECT_EQ(textbuf::DecodeUtf16BE(pPos), Case.cChar);
        EXPECT_EQ(static_cast<size_t>(pPos - pBig), Case.uUsed);
        pPos = pLittle;
        EXPECT_EQ(textbuf::DecodeUtf16LE(pPos), Case.cChar);
        EXPECT_EQ(static_cast<size_t>(pPos - pLittle), Case.uUsed);
    }
}

namespace {

struct filecase {
    const char* szName;
    std::string sBytes;
    int iMode;
    std::wstring sText;
};

// This is U+FEFF in UTF-8. It is joined with a std::string wherever it is used, as two plain
// pointers cannot be added.
const char* const BOM8 = "\xEF\xBB\xBF";

// With detection, a mark decides the encoding and is left out of the text; a given encoding skips
// its own mark but does not need one. Latin-1 has no mark, so the three bytes become characters.
// Without a mark, text that is not valid UTF-8 is taken as Latin-1: in C3 28 the second byte is no
// continuation byte. Zero bytes in one-byte encodings and UTF-8 are dropped.
std::vector<filecase> FileCases()
{
    // A sequence cut off by the end of the file gives one U+FFFD, however many of its bytes are
    // there. In E2 28 A1 C0 AF the lead byte E2 gives one, 28 stays as "(", and the other three
    // bytes give one each. A single byte left over in UTF-16 is dropped.
    return {
        // Marks, detected and given.
        {"utf8_mark", BOM8 + std::string("Hi there"), textbuf::ENC_DETECT, L"Hi there"},
        {"utf16le_mark", Bytes({0xFF, 0xFE, 0x41, 0x00}), textbuf::ENC_DETECT, L"A"},
        {"utf16be_mark", Bytes({0xFE, 0xFF, 0x00, 0x41}), textbuf::ENC_DETECT, L"A"},
        {"utf8_mark_given", BOM8 + Utf8(L"caf\u00E9"), textbuf::ENC_UTF8, L"caf\u00E9"},
        {"utf8_no_mark_given", Utf8(L"\u20AC1"), textbuf::ENC_UTF8, L"\u20AC1"},
        {"utf16be_mark_given", "\xFE\xFF" + Utf16(L"\u00E9t\u00E9", true), textbuf::ENC_UTF16BE, L"\u00E9t\u00E9"},
        {"utf16le_mark_given", "\xFF\xFE" + Utf16(L"\u00E9t\u00E9", false), textbuf::ENC_UTF16LE, L"\u00E9t\u00E9"},
        {"utf16le_no_mark_given", Utf16(L"ab", false), textbuf::ENC_UTF16LE, L"ab"},
        {"latin1_keeps_mark", BOM8 + std::string("x"), textbuf::ENC_LATIN1, L"\u00EF\u00BB\u00BFx"},
        {"other_mode_is_latin1", "\xE9t\xE9", 99, L"\u00E9t\u00E9"},
        // Without a mark: byte statistics.
        {"ascii", "plain text\nline two\n", textbuf::ENC_DETECT, L"plain text\nline two\n"},
        {"utf8_detected", Utf8(L"caf\u00E9 \u20AC and more"), textbuf::ENC_DETECT, L"caf\u00E9 \u20AC and more"},
        {"latin1_detected", "caf\xE9s and more", textbuf::ENC_DETECT, L"caf\u00E9s and more"},
        {"bad_utf8_is_latin1", "\xC3\x28 text", textbuf::ENC_DETECT, L"\u00C3( text"},
        {"utf16le_detected", Utf16(L"Hello!", false), textbuf::ENC_DETECT, L"Hello!"},
        {"utf16be_detected", Utf16(L"Hello!", true), textbuf::ENC_DETECT, L"Hello!"},
        {"surrogates_be", "\xFE\xFF" + Utf16(L"\U0001F600\U00020000", true), textbuf::ENC_DETECT,
         L"\U0001F600\U00020000"},
        {"surrogates_le", "\xFF\xFE" + Utf16(L"\U0001F600\U00020000", false), textbuf::ENC_DETECT,
         L"\U0001F600\U00020000"},
        // The last three bytes of the block are not checked.
        {"utf8_check_skips_end", "abcdefg\xE9", textbuf::ENC_DETECT, L"abcdefg\uFFFD"},
        {"one_byte", "\xE9", textbuf::ENC_DETECT, L"\u00E9"},
        {"one_ascii_byte", "A", textbuf::ENC_DETECT, L"A"},
        // Broken ends and zero bytes.
        {"utf8_cut_after_lead", "ab\xE2", textbuf::ENC_UTF8, L"ab\uFFFD"},
        {"utf8_cut_in_sequence", "ab\xF0\x9F\x98", textbuf::ENC_UTF8, L"ab\uFFFD"},
        {"utf8_invalid", "\xE2\x28\xA1\xC0\xAF", textbuf::ENC_UTF8, L"\uFFFD(\uFFFD\uFFFD\uFFFD"},
        {"utf16_high_at_end", Bytes({0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x3D}), textbuf::ENC_DETECT, L"A\uFFFD"},
        {"utf16_odd_byte", Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00}), textbuf::ENC_DETECT, L"A"},
        {"latin1_zero_bytes", std::string("a\0b\0\0c", 6), textbuf::ENC_LATIN1, L"abc"},
        {"utf8_zero_bytes", std::string("a\0b", 3), textbuf::ENC_UTF8, L"ab"},
        {"empty", "", textbuf::ENC_DETECT, L""},
    };
}

} // namespace

TEST(textbuf, ReadFileDecodesAndDetects)
{
    tempdir Dir;
    for (const filecase& Case : FileCases()) {
        std::string sPath = Dir.Write(Case.szName, Case.sBytes);
        // ReadFile appends to what is already there, so each case needs a new buffer.
        textbuf Buf;
        EXPECT_TRUE(Buf.ReadFile(sPath.c_str(), Case.iMode)) << Case.szName;
        EXPECT_EQ(Text(Buf), Case.sText) << Case.szName;
    }
}

TEST(textbuf, CharactersSplitAcrossTheRefill)
{
    const uint32_t BLOCK = textbuf::READ_BLOCK_CNT;
    tempdir Dir;
    struct splitcase {
        const char* szName;
        std::string sBytes;
        int iMode;
        std::wstring sText;
    };
    // Text behind the split character shows that decoding is still in step after the refill.
    const std::wstring sEnd = L" end";
    // The filler lengths place each character against the block of 8192 bytes. In utf8_split_given
    // the four-byte character takes bytes 8191 to 8194, one before the edge and three after. In
    // utf8_mark_split, 3 + 8187 = 8190, so the two-byte character ends the block and the next one
    // opens the following block. The last two cases fill the block exactly, with 3 + 8185 + 4 and
    // 2 + 2 + 8184 + 4 bytes, so the lone lead byte or surrogate arrives in a refill of its own.
    const splitcase aCases[] = {
        // A three-byte character at bytes 8190 to 8192.
        {"utf8_split", std::string(BLOCK - 2, 'a') + Utf8(L"\u20AC" + sEnd), textbuf::ENC_DETECT,
         std::wstring(BLOCK - 2, L'a') + L"\u20AC" + sEnd},
        {"utf8_split_given", std::string(BLOCK - 1, 'a') + Utf8(L"\U0001F600" + sEnd), textbuf::ENC_UTF8,
         std::wstring(BLOCK - 1, L'a') + L"\U0001F600" + sEnd},
        {"utf8_mark_split", BOM8 + std::string(BLOCK - 5, 'a') + Utf8(L"\u00E9\u20AC" + sEnd), textbuf::ENC_DETECT,
         std::wstring(BLOCK - 5, L'a') + L"\u00E9\u20AC" + sEnd},
        // A surrogate pair at bytes 8190 to 8193.
        {"utf16_pair_split", "\xFF\xFE" + Utf16(std::wstring(BLOCK / 2 - 2, L'a') + L"\U0001F600" + sEnd, false),
         textbuf::ENC_DETECT, std::wstring(BLOCK / 2 - 2, L'a') + L"\U0001F600" + sEnd},
        // Several blocks with characters of every length falling on the refills.
        {"utf8_many_blocks", Utf8(MixedText(20000)), textbuf::ENC_DETECT, MixedText(20000)},
        {"utf16le_many_blocks", "\xFF\xFE" + Utf16(MixedText(9000), false), textbuf::ENC_DETECT, MixedText(9000)},
        {"utf16be_many_blocks", Utf16(MixedText(9000), true), textbuf::ENC_UTF16BE, MixedText(9000)},
        // A truncated last character after several blocks.
        {"utf8_truncated_end", std::string(3 * BLOCK, 'b') + "\xE2\x82", textbuf::ENC_UTF8,
         std::wstring(3 * BLOCK, L'b') + L"\uFFFD"},
        // A refill of a few bytes after a block that ended on a whole four-byte
        // character: the bytes behind them are the block's second and third,
        // which would complete the lone lead byte as U+20AC.
        {"utf8_lone_lead_after_full_block",
         Utf8(L"\u20AC") + std::string(BLOCK - 7, 'a') + Utf8(L"\U0001F600") + "\xE2", textbuf::ENC_UTF8,
         L"\u20AC" + std::wstring(BLOCK - 7, L'a') + L"\U0001F600\uFFFD"},
        // The same for a lone high surrogate: the block's third and fourth
        // bytes hold a low surrogate.
        {"utf16_lone_high_after_full_block",
         "\xFF\xFE" +
             Utf16(std::wstring(1, wchar_t(0xDE00)) + std::wstring(BLOCK / 2 - 4, L'a') + L"\U0001F600", false) +
             "\x3D\xD8",
         textbuf::ENC_UTF16LE, L"\uFFFD" + std::wstring(BLOCK / 2 - 4, L'a') + L"\U0001F600\uFFFD"},
    };
    for (const splitcase& Case : aCases) {
        std::string sPath = Dir.Write(Case.szName, Case.sBytes);
        textbuf Buf;
        EXPECT_TRUE(Buf.ReadFile(sPath.c_str(), Case.iMode)) << Case.szName;
        // The sizes are compared first because they can be printed, while the comparison of the
        // texts reports only true or false.
        EXPECT_EQ(Text(Buf).size(), Case.sText.size()) << Case.szName;
        EXPECT_TRUE(Text(Buf) == Case.sText) << Case.szName; // no dump of 20000 characters
    }
}

TEST(textbuf, ThreeFilesInTurn)
{
    tempdir Dir;
    // The three files differ in encoding: UTF-8 with a mark, UTF-16 with a mark, and Latin-1
    // without one. Detection must therefore start afresh with each call while the text keeps
    // growing.
    std::string sPrologue = Dir.Write("prologue.txt", BOM8 + Utf8(L"Licences \u00A9\n"));
    std::string sNotice = Dir.Write("notice.txt", "\xFF\xFE" + Utf16(L"Notice \U0001F600\n", false));
    // The b and e are written as escapes because a hex escape takes in every hex digit that
    // follows, and both letters are hex digits.
    std::string sEpilogue = Dir.Write("epilogue.txt", "Ende \xFC\x62\x65r alles\n");

    textbuf Buf;
    ASSERT_TRUE(Buf.Append(L"old"));
    Buf.Clear();
    EXPECT_TRUE(Buf.ReadFile(sPrologue.c_str(), textbuf::ENC_DETECT));
    EXPECT_TRUE(Buf.ReadFile(sNotice.c_str(), textbuf::ENC_DETECT));
    EXPECT_TRUE(Buf.ReadFile(sEpilogue.c_str(), textbuf::ENC_DETECT));
    EXPECT_EQ(Text(Buf), L"Licences \u00A9\nNotice \U0001F600\nEnde \u00FCber alles\n");
}

TEST(textbuf, UnreadableFilesFailAndChangeNothing)
{
    tempdir Dir;
    textbuf Buf;
    ASSERT_TRUE(Buf.Append(L"kept"));
    EXPECT_FALSE(Buf.ReadFile(Dir.File("missing.txt").c_str(), textbuf::ENC_DETECT));
    // A folder opens but cannot be read.
    EXPECT_FALSE(Buf.ReadFile(Dir.MakeDir("folder").c_str(), textbuf::ENC_DETECT));
    EXPECT_EQ(Text(Buf), L"kept");
    // An empty file is a success that adds nothing, unlike one that cannot be read.
    EXPECT_TRUE(Buf.ReadFile(Dir.Write("empty.txt", "").c_str(), textbuf::ENC_DETECT));
    EXPECT_EQ(Text(Buf), L"kept");
}

namespace {

// Descriptors of this process that lead to the file.
int OpenCount(const std::string& sPath)
{
    int iCount = 0;
    DIR* pDir = opendir("/proc/self/fd");
    if (!pDir) {
        // No real count is -1, so a caller waiting for a certain number does not mistake the
        // failure for it.
        return -1;
    }
    while (dirent* pEnt = readdir(pDir)) {
        char acLink[4096];
        std::string sEntry = std::string("/proc/self/fd/") + pEnt->d_name;
        // readlink writes no terminator, so the string is built from the returned length. Entries
        // that are not links, such as "." and "..", give -1 and are passed over.
        ssize_t iLen = readlink(sEntry.c_str(), acLink, sizeof(acLink) - 1);
        if (iLen > 0 && std::string(acLink, static_cast<size_t>(iLen)) == sPath) {
            ++iCount;
        }
    }
    closedir(pDir);
    return iCount;
}

} // namespace

// The two threads have to meet in a fixed order. ReadFile blocks on the FIFO until the writer has
// opened it; the writer then waits until both ends are open, looks at a child program, and only
// after that sends the text and closes. During the check the reader therefore still has the file
// open.
TEST(textbuf, AFileBeingReadIsNotPassedToChildPrograms)
{
    tempdir Dir;
    // A FIFO holds the reader inside ReadFile until the writer closes it.
    std::string sFifo = Dir.File("slow.txt");
    ASSERT_EQ(mkfifo(sFifo.c_str(), 0600), 0);
    // The value stays -1 if the check never ran, and the comparison with 0 at the end then fails
    // as well.
    std::atomic<int> iInherited{-1};
    std::thread writer([&] {
        int fd = -1;
        // Opening a FIFO for writing without blocking fails until a reader has it open, hence the
        // retries. O_CLOEXEC keeps this end out of child programs, where it would be taken for the
        // reader's.
        WaitFor([&] { return (fd = open(sFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 10000);
        if (fd < 0) {
            return;
        }
        // Our end and the reader's.
        if (WaitFor([&] { return OpenCount(sFifo) == 2; }, 10000)) {
            iInherited = ChildInheritsFile(sFifo) ? 1 : 0;
        }
        EXPECT_EQ(write(fd, "text", 4), 4);
        // Closing the write end gives the reader its end of file; until then ReadFile does not
        // return.
        close(fd);
    });
    textbuf Buf;
    EXPECT_TRUE(Buf.ReadFile(sFifo.c_str(), textbuf::ENC_UTF8));
    // The writer thread uses locals of this test by reference, and its result is final only once
    // it has ended.
    writer.join();
    EXPECT_EQ(Text(Buf), L"text");
    EXPECT_EQ(iInherited, 0);
}
