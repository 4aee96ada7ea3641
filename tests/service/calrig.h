// The calibration pages' rig: the service-page rig with the pour rig's
// machine (one FCV still water valve given a flow meter) and the controller
// link against the board simulator in this process. Frames step the link
// and then the pages, in the main loop's order.
#pragma once

#include <memory>

#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "dispctllib/ctl.h"
#include "dispense/dispense.h"
#include "linkbench.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "pourrig.h"
#include "service/menutemplate.h"
#include "svcrig.h"
#include "testutil.h"
#include "winman/notice.h"

// The flow-meter module of the still water valve.
constexpr int32_t CALRIG_FLOW_METER = 12;
constexpr uint32_t CALRIG_CAP_FLOW_METER = 4;
constexpr uint32_t CALRIG_CLOCK_START_MS = 100000;

class calrig : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_CAL, PAGE_CALLCV, PAGE_CONDITION}; }

    void SetUp() override
    {
        svcrig::SetUp();
        m_pBench.reset(new linkbench);
        ASSERT_TRUE(m_pBench->IsOpen());
        m_pBench->Clock().Set(ClockStartMs());
        Sim().SetCapabilities(Capabilities(), 0);
        m_pRig.reset(new pourrig);
        ASSERT_TRUE(m_pRig->IsLoaded());
        ASSERT_TRUE(GiveFlowMeter());
        ASSERT_TRUE(m_pBench->Settle());
        // Timed valves: the controller counts seconds.
        Sim().SetFlowRate(1.0f);
        Sim().ClearLog();
    }

    void TearDown() override
    {
        svcrig::TearDown();
        m_pRig.reset();
        m_pBench.reset();
    }

    virtual uint32_t ClockStartMs() const { return CALRIG_CLOCK_START_MS; }
    virtual uint32_t Capabilities() const { return CTLCAP1_FLOW_CHECK | CALRIG_CAP_FLOW_METER; }
    ctlsim& Sim() { return m_pBench->Sim(); }

    // Frames of the page, the link stepped for each.
    void Pass(uint32_t uFrames = 1)
    {
        for (uint32_t u = 0; u < uFrames; ++u) {
            m_pBench->Run(FRAME_MS);
            Frame();
        }
    }
    // Taps a button and lets the link send what it started.
    void Press(const control& btn)
    {
        TapCentre(btn);
        Pass(10);
    }

    // Frames until fnDone holds; false when it did not within uMaxFrames.
    template <typename F> bool PassUntil(F fnDone, uint32_t uMaxFrames = 1000)
    {
        for (uint32_t u = 0; u < uMaxFrames; ++u) {
            if (fnDone())
                return true;
            Pass();
        }
        return fnDone();
    }

    // The page opened from the maintenance page for a valve, as a technician does.
    void Open(uint32_t uPage, int32_t iValve)
    {
        g_menuTemplate.PopTo(0);
        ShowPage(PAGE_MENU);
        Frame();
        g_menuTemplate.Push(PAGE_SERVICE);
        Frame();
        pages::SetShared(iValve);
        g_menuTemplate.Push(uPage);
        Pass(2);
    }

    // Leaves by the trail to level 1 (the maintenance page), as its button sends.
    void LeaveByTrail()
    {
        pages::SendEvent(pages::GetCurrentPage(), false, nullptr, CTLN_TRAIL_LEVEL, 1, 0);
        Pass();
    }

    cfgvalve& Valve(int32_t iValve) { return vCfgSetting.GetValve(uint32_t(iValve)); }

    std::unique_ptr<linkbench> m_pBench;
    std::unique_ptr<pourrig> m_pRig;

private:
    // The still water valve's position gets a flow meter in the model.
    bool GiveFlowMeter()
    {
        const std::string sPath = "etc/kelvro/conf.xml";
        std::string sModel = ReadFileBytes(m_pRig->Dir().File(sPath));
        const std::string sStill = "<physical>W2</physical><logical>1</logical>";
        const size_t uAt = sModel.find(sStill);
        if (uAt == std::string::npos)
            return false;
        sModel.insert(uAt + sStill.size(), "<flowmeter>" + std::to_string(CALRIG_FLOW_METER) + "</flowmeter>");
        m_pRig->Dir().Write(sPath, sModel);
        return vCfgModel.Load() && vCfgSetting.Load() && Valve(RIG_STILL).HasFlowMeter();
    }
};
