/*
 * Exercises the off page and its passcode pad, first by direct notices and then through the page
 * manager with taps, frames and a clock moved by hand. Opening the pad raises the backlight to its
 * idle level; closing it, by a tap beside it, a failed login or idle time, puts the light back to
 * 0. TakeBacklight hands over the levels written since it was last called, so the order of those
 * calls matters. The last test types a whole passcode, and a separate one checks the plain black
 * page.
 */
#include <gtest/gtest.h>

#include "cmnctl/menubtn.h"
#include "controls/security.h"
#include "idlerig.h"
#include "linux/keystroke.h"
#include "pages/noadapg.h"
#include "pages/offpg.h"
#include "pages/pages.h"
#include "securerig.h"
#include "winman/notice.h"

namespace {

class offpgtest : public idlerig
{
protected:
    // The cast is unchecked: it relies on the root of PAGE_OFF being an offpg.
    offpg& Page() { return *static_cast<offpg*>(pages::GetPage(PAGE_OFF)->GetControl(PAGES_SCREEN)); }
    const std::string IDLE = std::to_string(BACKLIGHT_IDLE);
    // A point of the page beside the pad.
    static constexpr int32_t BESIDE_X = 4;
    static constexpr int32_t BESIDE_Y = 4;
    // The pad's keys after the digits.
    static constexpr uint32_t PAD_KEY_POINT = 10;
    static constexpr uint32_t PAD_KEY_ENTER = 12;
};

} // namespace

TEST_F(offpgtest, Notices)
{
    SetTouchOpen(true);
    struct noticecase {
        uint32_t uCode;
        uint32_t uA;
        uint32_t uHandled;
        bool bPadOpen;
        const char* szLights; // "" unchanged
    };
    // The rows run in order on one page, each starting from the state the row before left. The
    // started event opens the pad, so the first click closes it; click 2 is ignored, and the next
    // valid click opens it again for the two login results.
    const noticecase CASES[] = {
        {CTLN_PAGE_SHOWN, 0, 1, false, "0"},          {CTLN_PAGES_STARTED, 0, 1, true, "80"},
        {CTLN_CLICK, offpg::CLICK_ID, 1, false, "0"}, {CTLN_CLICK, 2, 0, false, ""},
        {CTLN_CLICK, offpg::CLICK_ID, 1, true, "80"}, {CTLN_LOGIN_OK, 0, 0, true, ""},
        {CTLN_LOGIN_FAIL, 0, 1, false, "0"},          {CTLN_HOLD, 0, 0, false, ""},
    };
    for (const noticecase& c : CASES) {
        SCOPED_TRACE(c.uCode);
        EXPECT_EQ(Page().OnMessage(nullptr, c.uCode, c.uA, 0), c.uHandled);
        EXPECT_EQ(Page().IsPadOpen(), c.bPadOpen);
        EXPECT_EQ(Page().GetPad().IsVisible(), c.bPadOpen);
        EXPECT_EQ(TakeBacklight(), c.szLights);
    }
    // The failed login above left the pad closed, so it is opened once more to read the modes it
    // is given.
    Page().OnMessage(nullptr, CTLN_PAGES_STARTED, 0, 0);
    EXPECT_EQ(Page().GetPad().GetModes(), uint32_t(SECMODE_WAKE));
}

TEST_F(offpgtest, StartedLockedTheShownPageOpensThePad)
{
    SetTouchOpen(true);
    pages::ShowPage(PAGE_OFF);
    EXPECT_FALSE(Page().IsPadOpen());
    EXPECT_EQ(TakeBacklight(), "0");
    pages::PostEvent(PAGE_OFF, CTLN_PAGES_STARTED, 0, 0);
    EXPECT_TRUE(Page().IsPadOpen());
    EXPECT_EQ(TakeBacklight(), IDLE);
}

TEST_F(offpgtest, TheOpenPadClosesAfterTenIdleSeconds)
{
    SetTouchOpen(true);
    pages::ShowPage(PAGE_OFF);
    Tap(BESIDE_X, BESIDE_Y);
    ASSERT_TRUE(Page().IsPadOpen());
    pages::ResetIdle();
    // Idle time counts from the later of the last touch and the last key, so both are reset before
    // the clock moves.
    keystroke::Reset();
    m_clock.Advance(offpg::PAD_IDLE_MS);
    Frame(0);
    // At exactly PAD_IDLE_MS the pad is still open; it closes only once the idle time is past the
    // limit.
    EXPECT_TRUE(Page().IsPadOpen());
    Frame(1);
    EXPECT_FALSE(Page().IsPadOpen());
    EXPECT_EQ(TakeBacklight(), "0" + IDLE + "0"); // shown, tapped, closed
}

TEST_F(offpgtest, WithoutATouchScreenThePadOpensAndStays)
{
    pages::ShowPage(PAGE_OFF);
    EXPECT_FALSE(Page().IsPadOpen());
    // Without a touch screen no tap can open the pad, so the first frame does, and idle time
    // doesn't close it.
    Frame();
    EXPECT_TRUE(Page().IsPadOpen());
    Frames(20000);
    EXPECT_TRUE(Page().IsPadOpen());
}

TEST_F(offpgtest, ATapBesideTheOpenPadClosesIt)
{
    SetTouchOpen(true);
    pages::ShowPage(PAGE_OFF);
    // Discards the 0 written when the page was shown.
    TakeBacklight();
    Tap(BESIDE_X, BESIDE_Y);
    ASSERT_TRUE(Page().IsPadOpen());
    EXPECT_EQ(TakeBacklight(), IDLE);
    Tap(BESIDE_X, BESIDE_Y);
    EXPECT_FALSE(Page().IsPadOpen());
    EXPECT_FALSE(Page().GetPad().IsVisible());
    EXPECT_EQ(TakeBacklight(), "0");
    // A third tap opens it again.
    Tap(BESIDE_X, BESIDE_Y);
    EXPECT_TRUE(Page().IsPadOpen());
}

TEST(noadapg, OneBlackFillBelowEverything)
{
    noadapg blank;
    EXPECT_EQ(blank.GetRect(), (rect{0, 0, 1024, 768}));
    ASSERT_EQ(blank.GetCount(), 1);
    const controlfill* pFill = dynamic_cast<const controlfill*>(blank.GetChild(0));
    // The cast gives null for another kind of child, so the test stops here before using it.
    ASSERT_NE(pFill, nullptr);
    EXPECT_EQ(pFill->GetColor(), 0xFF000000u);
    EXPECT_EQ(pFill->GetMode(), BLENDMODE_COPY);
    EXPECT_EQ(pFill->GetZ(), -1);
}

TEST_F(offpgtest, TheLockPasscodeOnThePadBringsTheMainPage)
{
    securerig rig(m_env.Dir());
    rig.Start();
    // The dispenser is locked with the same code that is typed below; the login must then lift
    // this lock.
    ASSERT_TRUE(secureuser::Lock(TEST_DEFAULT_CODES[SECUREUSER_LOCK], false));
    SetTouchOpen(true);
    pages::ShowPage(PAGE_OFF);
    Tap(BESIDE_X, BESIDE_Y);
    ASSERT_TRUE(Page().IsPadOpen());
    // Digits and points as they stand, then Enter.
    std::wstring sKeys = std::wstring(TEST_DEFAULT_CODES[SECUREUSER_LOCK]) + L"E";
    for (wchar_t c : sKeys) {
        // A digit is its own key index: 7 gives key 7, a point gives 10 and the closing E gives
        // 12.
        uint32_t uKey = c == L'.' ? PAD_KEY_POINT : c == L'E' ? PAD_KEY_ENTER : uint32_t(c - L'0');
        control* pKey = Page().GetPad().GetKey(uKey);
        rect rLocal = {0, 0, pKey->GetRect().w, pKey->GetRect().h};
        rect r;
        // The key's own rectangle starts at 0,0 and is mapped to the screen, so the tap takes the
        // real touch path. A key of 80 by 60 at 500,300 is tapped at 540,330.
        control::LocalToScreenRect(&r, pKey, &rLocal);
        Tap(r.x + r.w / 2, r.y + r.h / 2);
    }
    EXPECT_EQ(Shown(), "main");
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
    EXPECT_FALSE(FileExists(rig.Marker()));
}
