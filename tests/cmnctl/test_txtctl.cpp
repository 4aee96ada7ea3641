/*
 * Checks how a text control composes its string, which notices it sends its parent, and where it
 * starts drawing inside a box. The composing tests go through the global phrase table, which the
 * fixture attaches before a test and resets after it, and read the parent's notice log. The
 * drawing tests pass no surface and compare the returned rectangle with that of
 * bmpfont::DrawTextEx, called from a start point worked out by hand.
 */
#include "cmnctl/txtctl.h"
#include "gfx/bmpfonts.h"
#include "text/uiphrases.h"
#include "uirig.h"

namespace {

// Two languages: a greeting with one placeholder and a word for it.
const wchar_t* const s_apEnglish[] = {nullptr, L"Hello {1}", L"world"};
const wchar_t* const s_apGerman[] = {nullptr, L"Hallo {1}", L"Welt"};
// Slot 0 of a phrase array is null and not counted, so ids 1 and 2 name the two phrases. The row
// of nulls marks the end, as AttachStatic gets no row count.
const phraserow s_aRows[] = {
    {s_apEnglish, 2, L"en"},
    {s_apGerman, 2, L"de"},
    {nullptr, 0, nullptr},
};

class TxtCtl : public testing::Test
{
protected:
    void SetUp() override { g_UiPhrases.AttachStatic(s_aRows); }
    void TearDown() override { g_UiPhrases.Reset(); }
    // A fixture member, so it outlives the controls that the test bodies hang under it.
    noticestack m_parent{nullptr};
};

} // namespace

TEST_F(TxtCtl, PhraseIdFollowsTheLanguage)
{
    cmnctl::txtctl txt(&m_parent, &bmpfont43);
    txt.SetTextId(1);
    // Parameter indices count from 0 but placeholders from 1: index 0 fills {1}, here with phrase
    // 2.
    txt.SetParamId(0, 2);
    EXPECT_EQ(txt.GetText(), L"Hello world");

    g_UiPhrases.SelectLanguage(1);
    // Drops the notices of the set-up, so that the log holds just what the broadcast brings about.
    m_parent.m_book.vNotices.clear();
    control::Broadcast(&m_parent, BCAST_SUBTREE, nullptr, CTLN_LANGUAGE, 0, 0);
    EXPECT_EQ(txt.GetText(), L"Hallo Welt");
    // The stack itself saw the page event; the text control reported its change.
    ASSERT_EQ(m_parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_LANGUAGE, CTLN_TEXT_CHANGED}));
    EXPECT_EQ(m_parent.m_book.vNotices[1].pSender, &txt);

    // A literal parameter is used as it stands.
    txt.SetParam(0, wstr(L"{2}"));
    EXPECT_EQ(txt.GetText(), L"Hallo {2}");
}

TEST_F(TxtCtl, NewLiteralIsReportedTwiceTheSameOneNever)
{
    cmnctl::txtctl txt(&m_parent, &bmpfont43);
    txt.SetText(wstr(L"abc"));
    ASSERT_EQ(m_parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_TEXT_CHANGED, CTLN_TEXT_CHANGED}));
    for (const noticerec& n : m_parent.m_book.vNotices) {
        EXPECT_EQ(n.pSender, &txt);
        EXPECT_EQ(n.uA, 0u);
        EXPECT_EQ(n.uB, 0u);
    }

    m_parent.m_book.vNotices.clear();
    txt.SetText(wstr(L"abc"));
    EXPECT_TRUE(m_parent.m_book.vNotices.empty());

    // After an id, the same literal is new again, though it formats the same.
    txt.SetTextId(0);
    txt.SetText(wstr(L"abc"));
    EXPECT_EQ(txt.GetText(), L"abc");
    EXPECT_FALSE(m_parent.m_book.vNotices.empty());
}

TEST_F(TxtCtl, BadParameterIndexAndAnchorEndTheProgram)
{
    cmnctl::txtctl txt(nullptr, &bmpfont43);
    // Indices 0 to 3 are valid, so 4 is the first one refused.
    EXPECT_ASSERTION(txt.SetParam(4, wstr(L"x")), "uIdx<4");
    EXPECT_ASSERTION(txt.SetParamId(7, 1), "uIdx<4");
    const rect rBox = {0, 0, 10, 10};
    EXPECT_ASSERTION(txt.DrawInRect(nullptr, nullptr, &rBox, cmnctl::TXTDRAW_WRAPPED, 0x50), "0");
}

namespace {

struct startcase {
    uint32_t uRot;
    uint32_t uVAnchor;
    uint32_t uJustify;
    int32_t iAcross;
    int32_t iAlong;
};

} // namespace

// Box (10, 20, 100, 50): even sizes tell (n - 1) / 2 from n / 2.
TEST_F(TxtCtl, AnchoredStartPointsByRotationAnchorAndJustification)
{
    // Across the lines, per vertical anchor group and rotation.
    const int32_t aiAcross[3][4] = {
        {20, 109, 69, 10}, // top (0x00, 0x10)
        {44, 60, 45, 59},  // centre (0x20)
        {69, 10, 20, 109}, // bottom (0x30, 0x40)
    };
    // Along the lines, per rotation and justification.
    const int32_t aiAlong[4][3] = {
        {10, 59, 109},
        {20, 44, 69},
        {109, 60, 10},
        {69, 45, 20},
    };
    const uint32_t auAnchors[] = {0x00, 0x10, 0x20, 0x30, 0x40};
    const int aiGroup[] = {0, 0, 1, 2, 2};
    // Far edges are inclusive: 10 + 99 = 109 and 20 + 49 = 69. A centre is 10 + 99 / 2 = 59 when
    // counted forward and 10 + 100 / 2 = 60 when counted back, which is why the tables hold both.
    const rect rBox = {10, 20, 100, 50};
    cmnctl::txtctl txt(nullptr, &bmpfont43);
    txt.SetText(wstr(L"Ab\ncd"));
    for (uint32_t uR = 0; uR < 4; ++uR) {
        for (size_t uV = 0; uV < 5; ++uV) {
            for (uint32_t uJ = 0; uJ < 3; ++uJ) {
                const uint32_t uRot = uR * 4;
                const uint32_t uFlags = uRot | auAnchors[uV] | uJ;
                const bool bAlongY = uRot == 0x4 || uRot == 0xC;
                // For uR 1, uV 2 and uJ 2 the flags are 0x4 | 0x20 | 2 = 0x26, the group is 1, and
                // the start is x = 60, y = 69. The lines run along y there, so the room is the
                // box's height, 50.
                const int32_t iAcross = aiAcross[aiGroup[uV]][uR];
                const int32_t iAlong = aiAlong[uR][uJ];
                rect rWant;
                bmpfont::DrawTextEx(rWant, nullptr, bAlongY ? iAcross : iAlong, bAlongY ? iAlong : iAcross,
                                    bAlongY ? 50 : 100, uFlags, L"Ab\ncd", bmpfont43, 0);
                rect rGot;
                // The width and wrap bits of the caller do not reach an anchored text.
                txt.DrawInRect(&rGot, nullptr, &rBox, cmnctl::TXTDRAW_ANCHORED, uFlags | 0x180);
                EXPECT_EQ(rGot, rWant) << "rotation " << uRot << " anchor " << auAnchors[uV] << " justify " << uJ;
            }
        }
    }
}

TEST_F(TxtCtl, WrappedAndJustifiedTextsStartAtTheReadingEdge)
{
    const rect rBox = {10, 20, 100, 50};
    // The centre justification passed below does not move the start, which stays on the edge where
    // reading begins: at rotation 0x4 that is x = 109, y = 20.
    const int32_t aiReading[4] = {10, 20, 109, 69};
    const int32_t aiAcrossTop[4] = {20, 109, 69, 10};
    cmnctl::txtctl txt(nullptr, &bmpfont43);
    txt.SetText(wstr(L"one two three four five"));
    for (uint32_t uR = 0; uR < 4; ++uR) {
        for (int32_t iMode : {cmnctl::TXTDRAW_WRAPPED, cmnctl::TXTDRAW_JUSTIFIED}) {
            const uint32_t uRot = uR * 4;
            const bool bAlongY = uRot == 0x4 || uRot == 0xC;
            // The control adds these bits for its mode by itself; the call under test passes only
            // rotation and justification.
            const uint32_t uBits = iMode == cmnctl::TXTDRAW_WRAPPED ? 0x180u : 0x80u;
            rect rWant;
            bmpfont::DrawTextEx(rWant, nullptr, bAlongY ? aiAcrossTop[uR] : aiReading[uR],
                                bAlongY ? aiReading[uR] : aiAcrossTop[uR], bAlongY ? 50 : 100, uRot | 1 | uBits,
                                L"one two three four five", bmpfont43, 0);
            rect rGot;
            txt.DrawInRect(&rGot, nullptr, &rBox, iMode, uRot | 1);
            EXPECT_EQ(rGot, rWant) << "rotation " << uRot << " mode " << iMode;
        }
    }
}
