#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/msgcenter.h"
#include "dispctllib/ctl.h"
#include "dispense/so.h"
#include "images/images.h"
#include "linux/gpio.h"
#include "linux/linuxtouch.h"
#include "pourrig.h"
#include "testutil.h"
#include "touchfeed.h"
#include "uirig.h"

namespace {

// The worker reads the sensors every 50 ms; the machine may be busy.
constexpr unsigned SEEN_WITHIN_MS = 2000;
// SO3 reports the CO2 supply.
const char* const SO_SETTINGS = "<so><so3><co2/></so3></so>";
constexpr uint32_t CO2_INPUT = 2;

const std::string TOUCH_ON = "msgcenter: Touch Error ON";
const std::string TOUCH_OFF = "msgcenter: Touch Error off";
const std::string CTL_ON = "msgcenter: dispctl Error ON";
const std::string CTL_OFF = "msgcenter: dispctl Error off";

// The touch screen open, the controller link up, every supply there.
class MsgCenter : public uitest
{
protected:
    void SetUp() override
    {
        uitest::SetUp();
        ASSERT_TRUE(m_rig.IsLoaded());
        m_rig.LoadBoard(m_rig.GpioLines());
        ASSERT_TRUE(GpioStart());
        so::Init();
        so::Poll();
        SetLinkUp(true);
    }
    void TearDown() override
    {
        stdoutcapture out;
        GpioStop();
        ctl::ResetModel();
        uitest::TearDown();
    }

    static void SetLinkUp(bool bUp)
    {
        ctl::Model().nStatus = bUp ? 0u : uint32_t(CTLSTAT_WRONG_BOARD);
        ctl::Model().nState = ctl::ST_IDLE;
    }
    void SetCO2Low(bool bLow)
    {
        m_rig.SetSensor(CO2_INPUT, bLow);
        ASSERT_TRUE(WaitFor(
            [&] {
                so::Poll();
                return so::IsSpecialSoldOut() == bLow;
            },
            SEEN_WITHIN_MS));
    }
    static size_t CountLines(const logcapture& log, const std::string& sText)
    {
        size_t n = 0;
        for (const std::string& s : log.Lines())
            if (s.find(sText) != std::string::npos)
                n++;
        return n;
    }
    // The visible icons' anchor points, in bit order.
    static std::vector<rect> Shown(const msgcenter& mc)
    {
        std::vector<rect> v;
        for (uint32_t i = 0; i < MSGC_ICON_CNT; i++)
            if (mc.GetIcon(i)->IsVisible())
                v.push_back(mc.GetIcon(i)->GetRect());
        return v;
    }

    void ReopenTouch()
    {
        m_pTouch.reset();
        m_pTouch = std::make_unique<touchfeed>();
    }

    pourrig m_rig{SO_SETTINGS};
    std::unique_ptr<touchfeed> m_pTouch = std::make_unique<touchfeed>();
};

} // namespace

TEST_F(MsgCenter, NewStripShowsNothingAndClampsItsColumns)
{
    controlstack page(nullptr, false, rect{0, 0, 100, 100});
    msgcenter mc(&page, 3, false, 0);
    EXPECT_EQ(mc.GetColumns(), 1u);
    EXPECT_FALSE(mc.DrawsItself());
    for (uint32_t i = 0; i < MSGC_ICON_CNT; i++) {
        EXPECT_FALSE(mc.GetIcon(i)->IsVisible());
        EXPECT_EQ(mc.GetIcon(i)->GetImageSet(), uint32_t(IMGCAT_FIXED));
        EXPECT_EQ(mc.GetIcon(i)->GetImageIndex(), msgcenter::IconImage(i));
        EXPECT_GE(page.FindChild(mc.GetIcon(i)), 0);
    }
    mc.Tick();
    EXPECT_EQ(mc.GetStatus(), 0u);
    EXPECT_TRUE(Shown(mc).empty());
}

TEST_F(MsgCenter, TouchFaultLogsOneOnAndOneOffLine)
{
    logcapture log;
    msgcenter mc(nullptr, 3, false, 8);
    mc.Tick();
    TouchClose(0);
    TouchPoll();
    for (int i = 0; i < 5; i++)
        mc.Tick();
    EXPECT_EQ(mc.GetStatus(), 1u << MSGC_NO_TOUCH);
    EXPECT_TRUE(mc.GetIcon(MSGC_NO_TOUCH)->IsVisible());
    ReopenTouch();
    for (int i = 0; i < 5; i++)
        mc.Tick();
    EXPECT_EQ(mc.GetStatus(), 0u);
    EXPECT_EQ(CountLines(log, TOUCH_ON), 1u);
    EXPECT_EQ(CountLines(log, TOUCH_OFF), 1u);
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(MsgCenter, ControllerFaultLogsAndCO2OnlyRelaysOut)
{
    logcapture log;
    msgcenter mc(nullptr, 3, false, 8);
    SetLinkUp(false);
    mc.Tick();
    mc.Tick();
    SetLinkUp(true);
    mc.Tick();
    EXPECT_EQ(CountLines(log, CTL_ON), 1u);
    EXPECT_EQ(CountLines(log, CTL_OFF), 1u);
    log.Clear();

    SetCO2Low(true);
    mc.Tick();
    EXPECT_EQ(mc.GetStatus(), 1u << MSGC_LOW_CO2);
    // Alone it sits on the anchor point; the placeholder image is empty.
    EXPECT_EQ(Shown(mc), (std::vector<rect>{rect{0, 0, 0, 0}}));
    SetLinkUp(false);
    mc.Tick();
    // Two icons, centred on the anchor point in bit order.
    EXPECT_EQ(mc.GetIcon(MSGC_CONTROLLER)->GetRect(), (rect{0, -38, 0, 0}));
    EXPECT_EQ(mc.GetIcon(MSGC_LOW_CO2)->GetRect(), (rect{0, 38, 0, 0}));
    SetCO2Low(false);
    mc.Tick();
    EXPECT_FALSE(mc.GetIcon(MSGC_LOW_CO2)->IsVisible());
    // No log line for the CO2 supply.
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(CountLines(log, CTL_ON), 1u);
}

TEST_F(MsgCenter, LayoutsFromTheirAnchors)
{
    // The placeholder images are empty, so each icon's rectangle is its
    // anchor point: (x, y) of the icons shown, in bit order.
    struct layoutcase {
        uint32_t uAnchor;
        bool bVertical;
        uint32_t uColumns;
        uint32_t uBits;
        std::vector<std::pair<int32_t, int32_t>> vPoints;
    };
    const uint32_t T = 1u << MSGC_NO_TOUCH, C = 1u << MSGC_CONTROLLER, O = 1u << MSGC_LOW_CO2;
    const layoutcase CASES[] = {
        // Customer pages: anchor 3, eight to a row, centred on the anchor.
        {3, false, 8, T, {{0, 0}}},
        {3, false, 8, T | C, {{0, -38}, {0, 38}}},
        {3, false, 8, T | C | O, {{0, -76}, {0, 0}, {0, 76}}},
        {3, false, 8, C | O, {{0, -38}, {0, 38}}},
        // Top-left: rows of two grow down and across.
        {0, false, 2, T | C | O, {{0, 0}, {0, 76}, {26, 0}}},
        // Bottom-right: everything grows back towards the origin.
        {8, false, 2, T | C | O, {{0, 0}, {0, -76}, {-26, 0}}},
        // Middle row with a partial last row: that row is centred too.
        {5, false, 2, T | C | O, {{0, -38}, {0, 38}, {-26, 0}}},
        // Service frame: anchor 7, vertical, two to a row.
        {7, true, 2, T, {{0, 0}}},
        {7, true, 2, T | C, {{-13, 0}, {13, 0}}},
        {7, true, 2, T | C | O, {{-13, 0}, {13, 0}, {0, -76}}},
    };
    for (const layoutcase& c : CASES) {
        msgcenter mc(nullptr, c.uAnchor, c.bVertical, c.uColumns);
        if (c.uBits & T) {
            TouchClose(0);
            TouchPoll();
        }
        SetLinkUp(!(c.uBits & C));
        if (c.uBits & O)
            SetCO2Low(true);
        mc.Tick();
        ASSERT_EQ(mc.GetStatus(), c.uBits);
        std::vector<std::pair<int32_t, int32_t>> vGot;
        for (const rect& r : Shown(mc))
            vGot.emplace_back(r.x, r.y);
        EXPECT_EQ(vGot, c.vPoints) << "anchor " << c.uAnchor << " vertical " << c.bVertical << " bits " << c.uBits;
        // Back to a healthy machine for the next case.
        ReopenTouch();
        SetLinkUp(true);
        if (c.uBits & O)
            SetCO2Low(false);
        mc.Tick();
        EXPECT_TRUE(Shown(mc).empty());
    }
}
