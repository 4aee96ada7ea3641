/*
 * Raises the sleep page as an overlay, runs frames and checks which backlight commands come out
 * and which page is left showing. A simulated touch screen decides whether the lights may go off,
 * since a touch must be able to bring them back. TakeBacklight returns what was written since the
 * previous take, so tests drain it before the step they examine.
 */
#include <gtest/gtest.h>

#include "idlerig.h"
#include "pages/pages.h"
#include "pages/sleeppg.h"
#include "winman/notice.h"

namespace {

class sleeppgtest : public idlerig
{
protected:
    sleeppg& Page() { return *static_cast<sleeppg*>(pages::GetSleepPage()->GetControl(PAGES_SCREEN)); }
    const std::string IDLE = std::to_string(BACKLIGHT_IDLE);
};

} // namespace

TEST_F(sleeppgtest, ShownItTurnsTheLightsOffWhileATouchScreenCanWakeIt)
{
    SetTouchOpen(true);
    pages::ShowSleep(true);
    EXPECT_EQ(TakeBacklight(), IDLE);
    EXPECT_EQ(Page().OnMessage(nullptr, CTLN_PAGES_STARTED, 0, 0), 0u);
    Frame();
    EXPECT_EQ(TakeBacklight(), "0");
    EXPECT_FALSE(Page().AreLightsOn());
    Frames(100);
    // The off command went out once and is not repeated while the page stays dark.
    EXPECT_EQ(TakeBacklight(), "");
    // The touch screen lost: the lights come back.
    SetTouchOpen(false);
    Frame();
    EXPECT_EQ(TakeBacklight(), IDLE);
}

TEST_F(sleeppgtest, WithoutATouchScreenTheLightsStayOn)
{
    pages::ShowSleep(true);
    TakeBacklight();
    Frames(1000);
    EXPECT_EQ(TakeBacklight(), "");
    EXPECT_TRUE(Page().AreLightsOn());
}

TEST_F(sleeppgtest, AKeyWakesWithoutReachingAPage)
{
    SetTouchOpen(true);
    pages::ShowScreensaver(true);
    pages::ShowSleep(true);
    Frame();
    // Drops the off command, so that the next take holds just what the key caused.
    TakeBacklight();
    HoldKey(true);
    Frames(48);
    EXPECT_EQ(Shown(), "main");
    EXPECT_EQ(TakeBacklight(), IDLE);
    HoldKey(false);
    Frames(48);
    EXPECT_EQ(MainGestures(), 0u);
}

TEST_F(sleeppgtest, ATouchReturnsPastTheScreensaverAndActsOnNothing)
{
    SetTouchOpen(true);
    pages::ShowScreensaver(true);
    pages::ShowSleep(true);
    Frame();
    TakeBacklight();
    Down(300, 300);
    EXPECT_EQ(Shown(), "main");
    EXPECT_EQ(TakeBacklight(), IDLE);
    Frames(50);
    Up();
    Frames(50);
    EXPECT_EQ(MainGestures(), 0u);
    // The screensaver was lowered too: nothing brings it back.
    pages::ShowSleep(true);
    pages::ShowSleep(false);
    EXPECT_EQ(Shown(), "main");
}
