/*
 * Checks the helpers that the control tests rely on: pixel probes and the pictures they save on
 * failure, the simulated finger, and the notice recorders. The probes run on bare surfaces. The
 * finger acts on a screen and moves the fixture's fake clock, and a small logging control shows
 * which gestures arrive.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "testutil.h"
#include "uirig.h"

namespace {

class UiRig : public uitest
{};

// A control that takes presses and logs the gestures it gets.
class gesturectl : public control
{
public:
    explicit gesturectl(control* pParent) : control(pParent, false) {}
    // Logs the type and, on a press, writes into the event that taps and holds are wanted. The 1
    // it returns comes back to the caller of SendGesture.
    uint32_t HandleGesture(gestureevent* pEvent) override
    {
        m_vTypes.push_back(pEvent->uType);
        if (pEvent->uType == GESTURE_PRESS)
            pEvent->uFlags = GESTURE_WANT_TAP | GESTURE_WANT_HOLD;
        return 1;
    }
    std::vector<uint32_t> m_vTypes;
};

} // namespace

TEST_F(UiRig, FailurePngsAreWrittenWithTheAlphaDividedOut)
{
    tempdir dir;
    // Set only around the one probe that is meant to fail, so that later failures do not write
    // into this directory.
    setenv("KELVRO_UI_FAILURES", dir.Path().c_str(), 1);
    // Colours are premultiplied: alpha 0x80 is 128 and red 0x40 is 64, so the file should hold red
    // 64 x 255 / 128 = 127.5, rounded to 128.
    uisurface surf(3, 2, 0x80400000u);
    surf.DC().SetPixel(2, 1, 0xFF00FF00u);
    ::testing::AssertionResult res = PixelIs(surf.DC(), 2, 1, 0xFF0000FFu);
    unsetenv("KELVRO_UI_FAILURES");
    EXPECT_FALSE(res);
    std::string sPath = dir.File("UiRig.FailurePngsAreWrittenWithTheAlphaDividedOut.png");
    EXPECT_NE(std::string::npos, std::string(res.message()).find(sPath)) << res.message();

    png_image img = {};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, sPath.c_str()));
    // Has to come between the two read calls: libpng then converts to this format, and
    // PNG_IMAGE_SIZE depends on it.
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> vby(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, vby.data(), 0, nullptr));
    EXPECT_EQ(3u, img.width);
    EXPECT_EQ(2u, img.height);
    EXPECT_EQ((std::vector<uint8_t>{128, 0, 0, 128}), std::vector<uint8_t>(vby.begin(), vby.begin() + 4));
    // Pixel (2, 1) of a picture 3 wide is number 1 x 3 + 2 = 5, so its four bytes start at 20.
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}), std::vector<uint8_t>(vby.begin() + 20, vby.begin() + 24));
}

TEST_F(UiRig, ProbesFindDrawnPixels)
{
    uisurface surf(10, 10, 0);
    EXPECT_EQ((rect{0, 0, 0, 0}), DrawnBounds(surf.DC(), 0));
    surf.DC().SetPixel(2, 3, 1);
    surf.DC().SetPixel(7, 5, 1);
    // Both end pixels count: 7 - 2 + 1 = 6 wide and 5 - 3 + 1 = 3 high.
    EXPECT_EQ((rect{2, 3, 6, 3}), DrawnBounds(surf.DC(), 0));
    EXPECT_EQ((rect{7, 5, 1, 1}), DrawnBounds(surf.DC(), 0, rect{5, 0, 5, 10}));
    EXPECT_EQ(2, CountPixels(surf.DC(), rect{0, 0, 10, 10}, 1));
    EXPECT_TRUE(AreaIs(surf.DC(), rect{3, 0, 4, 10}, 0));
    // The pixel holds 1; the last argument is a tolerance that lets it pass for 3.
    EXPECT_TRUE(PixelIs(surf.DC(), 2, 3, 3, 2));
    EXPECT_EQ("Assertion failure \\(a\\|\\|b\\)\\.c", AssertionPattern("(a||b).c"));
}

TEST_F(UiRig, TheFingerDrivesTheRealGestureManagerOnTheFakeClock)
{
    uiscreen screen(100, 100);
    gesturectl ctl(&screen.Root());
    ctl.SetRect(rect{10, 10, 30, 30});
    uifinger finger(screen, m_clock);
    finger.Tap(20, 20);
    EXPECT_EQ((std::vector<uint32_t>{GESTURE_PRESS, GESTURE_MOVE, GESTURE_TAP, GESTURE_RELEASE}), ctl.m_vTypes);
    ctl.m_vTypes.clear();
    uint32_t uStart = m_clock.Now();
    finger.Hold(20, 20, 600);
    EXPECT_GE(m_clock.Now() - uStart, 600u);
    ASSERT_FALSE(ctl.m_vTypes.empty());
    EXPECT_EQ(GESTURE_PRESS, ctl.m_vTypes.front());
    // Searched for, not compared as a full list, so the number of moves during the hold stays
    // open.
    EXPECT_NE(std::find(ctl.m_vTypes.begin(), ctl.m_vTypes.end(), uint32_t(GESTURE_HOLD)), ctl.m_vTypes.end());
    EXPECT_EQ(GESTURE_RELEASE, ctl.m_vTypes.back());
    // Outside every control nothing arrives.
    ctl.m_vTypes.clear();
    finger.Tap(80, 80);
    EXPECT_TRUE(ctl.m_vTypes.empty());

    gestureevent ev = MakeGesture(GESTURE_TAP, 1.5f, 2.5f, GESTURE_WANT_TAP, &ctl);
    EXPECT_EQ(&ctl, ev.pTarget);
    EXPECT_EQ(1u, SendGesture(&ctl, GESTURE_MOVE, 3, 4));
    EXPECT_EQ(uint32_t(GESTURE_MOVE), ctl.m_vTypes.back());
}

TEST_F(UiRig, NoticeRecordersLogAndAnswer)
{
    noticestack parent(nullptr);
    noticectl child(&parent);
    control::Broadcast(&child, BCAST_BUBBLE, nullptr, CTLN_CLICK, 7, 8);
    EXPECT_EQ(1, child.m_book.Count(CTLN_CLICK));
    ASSERT_NE(nullptr, parent.m_book.Last(CTLN_CLICK));
    EXPECT_EQ(7u, parent.m_book.Last(CTLN_CLICK)->uA);
    EXPECT_EQ(8u, parent.m_book.Last(CTLN_CLICK)->uB);
    // The child's answer of 1 ends the bubbling, so the parent has no record of the hold. In the
    // click above, both were reached.
    parent.m_book.uResult = 0;
    child.m_book.uResult = 1;
    control::Broadcast(&child, BCAST_BUBBLE, nullptr, CTLN_HOLD, 0, 0);
    EXPECT_EQ(nullptr, parent.m_book.Last(CTLN_HOLD));
}
