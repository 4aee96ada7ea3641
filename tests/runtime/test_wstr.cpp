/*
 * Exercises the reference-counted text types wstr, ustr and astr from runtime/wstr.h: sharing,
 * comparison, conversion and in-place editing. Most checks compare either contents or block
 * addresses, because equal Str() pointers prove that two objects share a block and differing ones
 * prove a private copy. Tests that edit a shared text therefore also check the other holder. The
 * conversion tests run tables of input and expected output through Chars and Bytes, which turn
 * texts into values that gtest can compare and print.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/wstr.h"

namespace {

// Stops at the first zero unit, so it sees the text up to its terminator, not the stored length.
// Widening to uint32_t makes a negative wchar_t compare as its bit pattern.
std::vector<uint32_t> Chars(const wstr& s)
{
    std::vector<uint32_t> v;
    for (const wchar_t* p = s.Str(); *p; ++p) {
        v.push_back(static_cast<uint32_t>(*p));
    }
    return v;
}

// Makes EXPECT_EQ compare the characters; two char pointers would compare as addresses. p must not
// be null.
std::string Bytes(const char* p)
{
    return std::string(p);
}

} // namespace

TEST(wstr, EmptyFormsShareTheEmptyBlock)
{
    wstr sDefault;
    wstr sNull(static_cast<const wchar_t*>(nullptr));
    wstr sEmpty(L"");
    wstr sZeroUnits(L"abc", 0);
    ustr uNull(static_cast<const char*>(nullptr));
    astr aEmpty("");
    EXPECT_TRUE(sDefault.IsEmptyBlock());
    EXPECT_TRUE(sNull.IsEmptyBlock());
    EXPECT_TRUE(sEmpty.IsEmptyBlock());
    EXPECT_TRUE(sZeroUnits.IsEmptyBlock());
    EXPECT_TRUE(uNull.IsEmptyBlock());
    EXPECT_TRUE(aEmpty.IsEmptyBlock());
    EXPECT_EQ(sDefault.Str(), sEmpty.Str());
    {
        // Copying and assigning between empty texts and then destroying one must leave the shared
        // empty block usable, which the length check after this scope reads.
        wstr sCopy(sEmpty);
        sCopy = sNull;
    }
    EXPECT_EQ(sDefault.GetLength(), 0u);
    EXPECT_TRUE(wstr(L"abc", 2) == L"ab");
    // The count is an upper bound: the terminator after two units ends the copy before ten are
    // read.
    EXPECT_TRUE(wstr(L"ab", 10) == L"ab");
}

TEST(wstr, CopiesShareUntilTheNarrowLimit)
{
    ustr sOrig("hello");
    std::vector<ustr> vCopies;
    // Room for all the copies up front. A reallocation while the vector grows could copy elements
    // and disturb the share counts this test depends on.
    vCopies.reserve(300);
    for (int i = 0; i < 254; ++i) {
        vCopies.push_back(sOrig); // count reaches 255
        EXPECT_EQ(vCopies.back().Str(), sOrig.Str());
    }
    vCopies.push_back(sOrig); // at the limit: a private duplicate
    EXPECT_NE(vCopies.back().Str(), sOrig.Str());
    EXPECT_TRUE(vCopies.back() == "hello");
    // The duplicate can be shared in turn.
    ustr sShare(vCopies.back());
    EXPECT_EQ(sShare.Str(), vCopies.back().Str());
    // Assignment at the limit duplicates too.
    ustr sAssigned;
    // The duplicate above took no share of the original block, whose count is still 255, so this
    // assignment has no share left to take.
    sAssigned = sOrig;
    EXPECT_NE(sAssigned.Str(), sOrig.Str());
    // Releases the 254 shares held by the vector, so the original block can be shared again.
    vCopies.clear();
    ustr sAfter(sOrig);
    EXPECT_EQ(sAfter.Str(), sOrig.Str());
}

TEST(wstr, ComparisonAndOrder)
{
    wstr sA(L"abc");
    wstr sShared(sA);
    EXPECT_TRUE(sA == sShared);
    EXPECT_FALSE(sA < sShared);
    // A strict order never puts a text before itself, not even when both sides are the same
    // object.
    EXPECT_FALSE(sA < sA);
    EXPECT_TRUE(wstr(L"ab") < wstr(L"abc"));
    EXPECT_FALSE(wstr(L"abc") < wstr(L"ab"));
    EXPECT_TRUE(wstr(L"abc") == L"abc");
    EXPECT_FALSE(wstr(L"abc") == L"abcd");
    // Characters compare unsigned: U+10FFFF sorts after 'z'.
    const wchar_t awHigh[] = {0x10FFFF, 0};
    EXPECT_TRUE(wstr(L"z") < wstr(awHigh));
    // 8-bit texts compare as Latin-1.
    EXPECT_TRUE(wstr(L"\u00e9") == "\xe9");
    // This and the next check make each side in turn the longer one, so a comparison that stops at
    // the end of either text would fail.
    EXPECT_FALSE(wstr(L"\u00e9x") == "\xe9");
    EXPECT_FALSE(wstr(L"\u00e9") == "\xe9x");
    EXPECT_TRUE(wstr("caf\xe9") == L"caf\u00e9");
}

TEST(wstr, Utf8Decoding)
{
    // szNarrow is the Latin-1 result, with one '?' for each character above 0xFF, replacement
    // characters included.
    struct testcase {
        const char* szIn;
        std::vector<uint32_t> vWide;
        const char* szNarrow;
    };
    // E2 82 AC decodes as 2 << 12 | 2 << 6 | 0x2C = 0x20AC. Malformed input fixes the number of
    // replacements too: C0 AF gives two, the surrogate form ED A0 80 just one, and in E2 28 A1 the
    // valid 0x28 survives between two.
    const testcase aCases[] = {
        {"\xE2\x82\xAC", {0x20AC}, "?"},
        {"\xC0\xAF", {0xFFFD, 0xFFFD}, "??"},
        {"\xE2\x28\xA1", {0xFFFD, 0x28, 0xFFFD}, "?(?"},
        {"\xED\xA0\x80", {0xFFFD}, "?"},
        {"\xF4\x90\x80\x80", {0xFFFD}, "?"},
        {"\xE2\x82", {0xFFFD}, "?"},
        {"\xE0\x80\x80", {0xFFFD}, "?"},     // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", {0xFFFD}, "?"}, // overlong four-byte form
        {"\xF0\x9F\x98\x80", {0x1F600}, "?"},
        {"a\xC3\xA9z", {0x61, 0xE9, 0x7A}, "a\xe9z"},
        {"\xF5\xFF", {0xFFFD, 0xFFFD}, "??"},
        {"", {}, ""},
    };
    for (const testcase& tc : aCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(tc.szIn)));
        wstr sWide = wstr::FromUtf8(tc.szIn);
        EXPECT_EQ(Chars(sWide), tc.vWide);
        EXPECT_EQ(Bytes(astr::FromUtf8(tc.szIn).Str()), tc.szNarrow);
        if (tc.vWide.empty()) {
            EXPECT_TRUE(sWide.IsEmptyBlock());
        }
    }
    EXPECT_TRUE(wstr::FromUtf8(nullptr).IsEmptyBlock());
}

TEST(wstr, Utf8Encoding)
{
    struct testcase {
        std::vector<wchar_t> vIn;
        std::string sOut;
    };
    // A surrogate pair is not joined, so D83D DE00 gives two replacements. The literal before "B"
    // is split because B is a hex digit and would otherwise extend the escape \xBD.
    const testcase aCases[] = {
        {{0x41}, "A"},
        {{0xE9}, "\xC3\xA9"},
        {{0x20AC}, "\xE2\x82\xAC"},
        {{0xD7FF}, "\xED\x9F\xBF"},
        {{0xE000}, "\xEE\x80\x80"},
        {{0x1F600}, "\xF0\x9F\x98\x80"},
        {{0x10FFFF}, "\xF4\x8F\xBF\xBF"},
        {{}, ""},
        // lone surrogates, values above 0x10FFFF and negative values: U+FFFD
        {{0xD800}, "\xEF\xBF\xBD"},
        {{0xDFFF}, "\xEF\xBF\xBD"},
        {{0xD83D, 0xDE00}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {{0x110000}, "\xEF\xBF\xBD"},
        {{0x41, 0x110000, 0x42},
         "A\xEF\xBF\xBD"
         "B"},
        {{static_cast<wchar_t>(-1)}, "\xEF\xBF\xBD"},
        {{static_cast<wchar_t>(0x80000000u)}, "\xEF\xBF\xBD"},
    };
    for (const testcase& tc : aCases) {
        std::vector<wchar_t> vText(tc.vIn);
        // The table holds bare characters, while the calls below read up to a zero. It also gives
        // the empty case a valid pointer.
        vText.push_back(0);
        SCOPED_TRACE(tc.sOut);
        // With a null output the call only measures, and the count leaves out the terminator: 3
        // for U+20AC.
        EXPECT_EQ(EncodeUtf8(vText.data(), nullptr), tc.sOut.size());
        ustr sUtf8(wstr(vText.data()));
        EXPECT_EQ(Bytes(sUtf8.Str()), tc.sOut);
        if (tc.sOut.empty()) {
            EXPECT_TRUE(sUtf8.IsEmptyBlock());
        }
        // The caller owns the returned array, which outlives the temporary wstr and must be
        // released with delete[].
        char* pAlloc = wstr(vText.data()).ToUtf8Alloc();
        EXPECT_EQ(Bytes(pAlloc), tc.sOut);
        delete[] pAlloc;
    }
}

TEST(wstr, NarrowConversions)
{
    EXPECT_EQ(Bytes(ustr::FromLatin1("\xe9").Str()), "\xC3\xA9");
    EXPECT_EQ(Bytes(ustr::FromLatin1("a\xff").Str()), "a\xC3\xBF");
    EXPECT_EQ(Bytes(astr(wstr(L"a\u00e9\u20ac")).Str()), "a\xe9?");
    EXPECT_EQ(Chars(wstr("\xe9\xff")), (std::vector<uint32_t>{0xE9, 0xFF}));
}

TEST(wstr, GetBufferAndRelease)
{
    wstr sShared(L"abcdef");
    wstr sOther(sShared);
    // The block is shared, so the caller gets a private one holding only the three units asked
    // for. The private text below already has room and keeps both its block and its full length.
    wchar_t* pBuf = sOther.GetBuffer(3);
    EXPECT_NE(pBuf, sShared.Str());
    EXPECT_TRUE(sOther == L"abc");
    EXPECT_TRUE(sShared == L"abcdef");

    wstr sPrivate(L"abcdef");
    const wchar_t* pBefore = sPrivate.Str();
    EXPECT_EQ(sPrivate.GetBuffer(3), pBefore);
    EXPECT_TRUE(sPrivate == L"abcdef"); // nothing truncated

    wstr sGrow(L"ab");
    pBuf = sGrow.GetBuffer(5);
    pBuf[2] = L'c';
    pBuf[3] = L'd';
    // The test writes no terminator itself; the length passed here must end the text after four
    // units.
    sGrow.ReleaseBuffer(4);
    EXPECT_TRUE(sGrow == L"abcd");

    wstr sCleared(L"xyz");
    sCleared.GetBuffer(3)[0] = 0;
    // The zero written at the front makes the text empty, so its private block is exchanged for
    // the shared empty one.
    sCleared.FreeUnused();
    EXPECT_TRUE(sCleared.IsEmptyBlock());

    wstr sZero(L"xyz");
    sZero.GetBuffer(3);
    sZero.ReleaseBuffer(0);
    EXPECT_TRUE(sZero.IsEmptyBlock());

    wstr sEmpty;
    pBuf = sEmpty.GetBuffer(0); // the empty block is never written
    EXPECT_FALSE(sEmpty.IsEmptyBlock());
    sEmpty.FreeUnused();
    EXPECT_TRUE(sEmpty.IsEmptyBlock());
}

TEST(wstr, AppendConcatenateAssign)
{
    wstr sText(L"ab");
    // The source pointer lies inside the block being extended, so the old text must stay readable
    // until it has been copied.
    sText += sText.Str(); // its own text
    EXPECT_TRUE(sText == L"abab");
    sText += sText;
    EXPECT_TRUE(sText == L"abababab");

    wstr sBase(L"x");
    wstr sShare(sBase);
    wstr sSum = sBase + L"yz";
    EXPECT_TRUE(sSum == L"xyz");
    EXPECT_TRUE(sBase == L"x");
    EXPECT_TRUE(sShare == L"x");
    sShare += L"q";
    EXPECT_TRUE(sBase == L"x");

    wstr sSame(L"self");
    sSame = sSame;
    EXPECT_TRUE(sSame == L"self");
    sSame = sSame.Str(); // a text that is its own
    EXPECT_TRUE(sSame == L"self");
    sSame = static_cast<const wchar_t*>(nullptr);
    EXPECT_TRUE(sSame.IsEmptyBlock());

    wstr sNothing(L"keep");
    const wchar_t* pBefore = sNothing.Str();
    // Appending nothing must keep the block, so pointers taken earlier from Str() stay valid.
    sNothing += L"";
    sNothing += static_cast<const wchar_t*>(nullptr);
    EXPECT_EQ(sNothing.Str(), pBefore);

    astr aText("ab");
    aText += aText;
    EXPECT_TRUE(aText == "abab");
    ustr uText("x");
    EXPECT_TRUE((uText + "y") == "xy");
}
