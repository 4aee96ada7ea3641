// The passcode-change page on the service-page rig with the real security
// module: the masked field's pixels and keys, the title, the accept and
// refuse flow, the page argument's range, and what is left after leaving.
#include <gtest/gtest.h>

#include "appsvc/secureuser.h"
#include "cmnctl/palette.h"
#include "cmnctl/screenman.h"
#include "gfx/tempdc.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "service/chgpwdpg.h"
#include "service/menutemplate.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TARGET = SECUREUSER_LEVEL3;
constexpr rect FIRST_RECT = {834, 70, 80, 250};
constexpr int32_t FIELD_MIDDLE_X = 834 + 40;

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

class ChgPwdPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_CHGPWD}; }

    chgpwdpg& Page() { return *static_cast<chgpwdpg*>(Slot(PAGE_CHGPWD)); }

    // The program's own mask image is not in a test binary: a white block
    // with a clear edge stands in, so that the drawing has to blacken it.
    void SetUp() override
    {
        svcrig::SetUp();
        gfxdc& dcMask = MaskSlot();
        m_dcSavedMask = dcMask;
        gfxdc dcNew(MASK_W, MASK_H);
        dcNew.SetFillColor(0, BLENDMODE_COPY);
        dcNew.gfxdc_sw::FillRect(rect{0, 0, MASK_W, MASK_H});
        dcNew.SetFillColor(0xFFFFFFFFu, BLENDMODE_COPY);
        dcNew.gfxdc_sw::FillRect(rect{MASK_EDGE, MASK_EDGE, MASK_W - 2 * MASK_EDGE, MASK_H - 2 * MASK_EDGE});
        dcMask = dcNew;
    }
    void TearDown() override
    {
        MaskSlot() = m_dcSavedMask;
        m_dcSavedMask = gfxdc();
        svcrig::TearDown();
    }
    static gfxdc& MaskSlot() { return const_cast<gfxdc&>(images::GetImage(IMGCAT_FIXED, CHGPWD_MASK_IMAGE)); }

    // From the menu, as the security page opens it.
    void Open(uint32_t uAsUser, int32_t iTarget)
    {
        g_menuTemplate.PopTo(0);
        secureuser::Logout();
        ASSERT_TRUE(LogIn(uAsUser));
        ShowPage(PAGE_MENU);
        pages::SetShared(iTarget);
        g_menuTemplate.Push(PAGE_CHGPWD);
        Frame();
    }

    void Key(uint32_t uCommand) { Screen0().SendKeyCommand(uCommand); }

    // Black pixels inside the first field's frame in a band across it,
    // centred at iAlong pixels from its start.
    int32_t BlackAt(int32_t iAlong, int32_t iHalfBand)
    {
        const int32_t s = Screen0().GetStyle().iSpacing;
        return CountPixels(
            Surface(), rect{FIRST_RECT.x + s, FIRST_RECT.y + iAlong - iHalfBand, FIRST_RECT.w - 2 * s, 2 * iHalfBand},
            PALETTE_TEXT);
    }

    static constexpr int32_t MASK_W = 20;
    static constexpr int32_t MASK_H = 24;
    static constexpr int32_t MASK_EDGE = 2;
    static int32_t MaskLength() { return MASK_H; }
    gfxdc m_dcSavedMask;
};

TEST_F(ChgPwdPage, ShownForAUserWithTheFirstFieldEditing)
{
    Open(SECUREUSER_TOP, TARGET);
    ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_CHGPWD));
    EXPECT_EQ(Str(g_menuTemplate.GetTopPanel()->GetTitle().GetText()), "Change Level 3 Passcode");
    EXPECT_EQ(Screen0().GetActiveEdit(), &Page().GetFirst());
    EXPECT_EQ(Page().GetFirst().GetState(), uint32_t(chgpwdpgedit::STATE_EDITING));
    EXPECT_EQ(Screen0().GetEditKeyMode(), cmnctl::KEYMODE_UNSIGNED);
    EXPECT_FALSE(Page().GetSecond().IsVisible());
    EXPECT_EQ(Page().GetSecond().GetState(), uint32_t(chgpwdpgedit::STATE_DISABLED));
    EXPECT_FALSE(Page().GetSecondPrompt().IsVisible());
    EXPECT_FALSE(Page().GetResult().IsVisible());
    EXPECT_FALSE(Page().GetResultImage().IsVisible());
    EXPECT_EQ(Page().GetFirst().GetRect(), FIRST_RECT);
    EXPECT_FALSE(g_menuTemplate.GetBottomPanel()->GetCancel().IsVisible());
}

// Only masks: any two characters give the same pixels.
TEST_F(ChgPwdPage, FieldShowsMasksAndTheCaretNeverTheCharacters)
{
    Open(SECUREUSER_TOP, TARGET);
    const int32_t L = MaskLength();
    ASSERT_GT(L, 2);
    TypeKeys(L"12");
    Frame();
    ASSERT_TRUE(Page().GetFirst().CaretShown());
    EXPECT_GT(BlackAt(L / 2, L / 4), 0);
    EXPECT_GT(BlackAt(2 * L, L / 4), 0);
    // Gaps between the masks and after the caret stay clear.
    EXPECT_EQ(BlackAt(5 * L / 4, L / 8), 0);
    EXPECT_GT(BlackAt(7 * L / 2, 1), 0);
    EXPECT_EQ(BlackAt(5 * L, L / 2), 0);
    EXPECT_TRUE(PixelIs(Surface(), FIELD_MIDDLE_X, FIRST_RECT.y + 5 * L, PALETTE_EDIT_BACK_EDITING));
    gfxdc_sw shot12(1024, 768);
    shot12.BlitCopy(GFXMOV, Surface(), rect{0, 0, 1024, 768}, 0, 0);

    Key(cmnctl::KEYCMD_CLEAR);
    TypeKeys(L"7");
    TypeKeys(L"1");
    Frame();
    EXPECT_TRUE(SameArea(Surface(), shot12, FIRST_RECT));
}

TEST_F(ChgPwdPage, WithoutATemporarySurfaceNothingOfTheEntryIsDrawn)
{
    Open(SECUREUSER_TOP, TARGET);
    uint32_t ah[TEMPDC_CNT];
    for (uint32_t& h : ah)
        ASSERT_TRUE(tempdc::TryAcquire(h));
    TypeKeys(L"12");
    Frame();
    for (uint32_t h : ah)
        tempdc::Release(h);
    const int32_t s = Screen0().GetStyle().iSpacing;
    const rect rFace = {FIRST_RECT.x + s, FIRST_RECT.y + s, FIRST_RECT.w - 2 * s, FIRST_RECT.h - 2 * s};
    EXPECT_TRUE(AreaIs(Surface(), rFace, PALETTE_EDIT_BACK_EDITING));
}

struct keycase {
    const wchar_t* pszTyped;
    uint32_t uCommand; // KEYCMD_*, or NO_COMMAND
    const char* szLeft;
};
constexpr uint32_t NO_COMMAND = 99;

TEST_F(ChgPwdPage, KeysEditTheEntry)
{
    const keycase CASES[] = {
        {L"12345", NO_COMMAND, "1234"},
        {L"", cmnctl::KEYCMD_BACKSPACE, ""},
        {L"123", cmnctl::KEYCMD_BACKSPACE, "12"},
        {L"123", cmnctl::KEYCMD_CLEAR, ""},
        {L"9.", NO_COMMAND, "9."},
    };
    Open(SECUREUSER_TOP, TARGET);
    for (const keycase& tc : CASES) {
        Key(cmnctl::KEYCMD_CLEAR);
        TypeKeys(tc.pszTyped);
        if (tc.uCommand != NO_COMMAND)
            Key(tc.uCommand);
        EXPECT_EQ(Str(Page().GetFirst().GetText()), tc.szLeft) << ustr(wstr(tc.pszTyped)).Str();
    }
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_CHGPWD));
}

struct flowcase {
    const char* szName;
    const wchar_t* pszFirst;
    const wchar_t* pszSecond;
    bool bAccepted;
    const char* szResult;
};

TEST_F(ChgPwdPage, TheSecondEntryDecides)
{
    const flowcase CASES[] = {
        {"mismatch", L"1234", L"1235", false, "Passcodes do not match"},
        {"too short", L"123", L"123", false, "This passcode cannot be used"},
        {"another user's", L"8305", L"8305", false, "This passcode cannot be used"},
        {"the top user's", L"9053", L"9053", false, "This passcode cannot be used"},
        {"its own", L"9164", L"9164", true, ""},
        {"a new one", L"2580", L"2580", true, ""},
    };
    for (const flowcase& tc : CASES) {
        Open(SECUREUSER_TOP, TARGET);
        TypeKeys(tc.pszFirst);
        PressEnter();
        Frame();
        EXPECT_TRUE(Page().GetSecond().IsVisible()) << tc.szName;
        EXPECT_TRUE(Page().GetSecondPrompt().IsVisible()) << tc.szName;
        EXPECT_FALSE(Page().GetResult().IsVisible()) << tc.szName;
        EXPECT_EQ(Screen0().GetActiveEdit(), &Page().GetSecond()) << tc.szName;
        TypeKeys(tc.pszSecond);
        PressEnter();
        Frame();
        EXPECT_EQ(CurrentSlot(), uint32_t(tc.bAccepted ? PAGE_MENU : PAGE_CHGPWD)) << tc.szName;
        const wchar_t* pszHeld = tc.bAccepted ? tc.pszFirst : TEST_DEFAULT_CODES[TARGET];
        EXPECT_TRUE(secureuser::GetByIndex(TARGET)->CheckPasscode(pszHeld)) << tc.szName;
        if (!tc.bAccepted) {
            EXPECT_EQ(Str(Page().GetResult().GetText()), tc.szResult) << tc.szName;
            EXPECT_TRUE(Page().GetResult().IsVisible()) << tc.szName;
            EXPECT_TRUE(Page().GetResultImage().IsVisible()) << tc.szName;
            EXPECT_EQ(Screen0().GetActiveEdit(), &Page().GetSecond()) << tc.szName;
        }
    }
}

// After a mismatch the first entry is corrected; its Enter accepts.
TEST_F(ChgPwdPage, EnterOnTheFirstFieldAcceptsWhenBothAgree)
{
    Open(SECUREUSER_TOP, TARGET);
    TypeKeys(L"1112");
    PressEnter();
    TypeKeys(L"1111");
    PressEnter();
    ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_CHGPWD));
    TapCentre(Page().GetFirst());
    ASSERT_EQ(Screen0().GetActiveEdit(), &Page().GetFirst());
    Key(cmnctl::KEYCMD_BACKSPACE);
    TypeKeys(L"1");
    PressEnter();
    Frame();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    EXPECT_TRUE(secureuser::GetByIndex(TARGET)->CheckPasscode(L"1111"));
}

// The change is logged without the code, and only in memory until saved.
TEST_F(ChgPwdPage, ChangeIsReportedWithoutTheCode)
{
    Open(SECUREUSER_TOP, TARGET);
    securerig::Events().clear();
    TypeKeys(L"2580");
    PressEnter();
    TypeKeys(L"2580");
    PressEnter();
    ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    const securityevent CHANGED = {L"security", L"chgpwd", L"of level3"};
    ASSERT_EQ(securerig::Events().size(), 1u);
    EXPECT_EQ(securerig::Events()[0], CHANGED);
    for (const std::string& sLine : Trace())
        EXPECT_EQ(sLine.find("2580"), std::string::npos) << sLine;
    secureuser::Reload();
    EXPECT_FALSE(secureuser::GetByIndex(TARGET)->CheckPasscode(L"2580"));
}

struct argcase {
    uint32_t uAsUser;
    int32_t iTarget;
};

TEST_F(ChgPwdPage, ArgumentOutOfReachGoesBackAtOnce)
{
    const argcase CASES[] = {
        {SECUREUSER_TOP, -1},
        {SECUREUSER_TOP, 9},
        {SECUREUSER_TOP, SECUREUSER_TOP},
        {SECUREUSER_LEVEL1, SECUREUSER_LEVEL3},
    };
    for (const argcase& tc : CASES) {
        Open(tc.uAsUser, tc.iTarget);
        EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU)) << tc.iTarget;
        EXPECT_EQ(g_menuTemplate.GetDepth(), 0u) << tc.iTarget;
        EXPECT_EQ(Screen0().GetActiveEdit(), nullptr) << tc.iTarget;
    }
}

// Cancel, the trail: nothing typed is left for the next showing.
TEST_F(ChgPwdPage, LeavingClearsWhatWasTyped)
{
    for (int iWay = 0; iWay < 2; ++iWay) {
        Open(SECUREUSER_TOP, TARGET);
        TypeKeys(L"12");
        PressEnter();
        TypeKeys(L"34");
        if (iWay == 0)
            TapCentre(Page().GetCancel());
        else
            Page().OnEvent(PAGESRC_STACK, nullptr, CTLN_TRAIL_LEVEL, 0, 0);
        EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU)) << iWay;
        EXPECT_TRUE(Page().GetFirst().GetText().IsEmpty()) << iWay;
        EXPECT_TRUE(Page().GetSecond().GetText().IsEmpty()) << iWay;
        EXPECT_EQ(Screen0().GetActiveEdit(), nullptr) << iWay;
    }
}

// A field that loses the keypad says so with b = 1, which changes nothing.
TEST_F(ChgPwdPage, LosingTheKeypadIsNotAnEnter)
{
    Open(SECUREUSER_TOP, TARGET);
    TypeKeys(L"1234");
    PressEnter();
    TypeKeys(L"12");
    TapCentre(Page().GetFirst());
    EXPECT_EQ(Page().GetSecond().GetState(), uint32_t(chgpwdpgedit::STATE_ENABLED));
    EXPECT_FALSE(Page().GetResult().IsVisible());
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_CHGPWD));
    EXPECT_EQ(Str(Page().GetFirst().GetText()), "1234");
}

} // namespace
