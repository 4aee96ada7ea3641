// The calibration page (PAGE_CAL): one FCV or LVV valve, the page argument,
// calibrated on the timed-pour sub-page (FCV) or the measured-pour sub-page
// (LVV, or an FCV valve's flow meter through the "Valve" / "Flow meter"
// switch). A value a sub-page reports is stored in the valve's settings
// when the valve's calibration is the page's to set.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/radio.h"
#include "pages/pages.h"
#include "service/calmeasprsubpg.h"
#include "service/caltimeprsubpg.h"

class myscrnman;
class cfgmodelvalve;
class cfgvalve;

class calpg : public page
{
public:
    enum : uint32_t { ID_SWITCH = 1, ID_TIMED = 5, ID_MEASURED = 6 };
    enum : int32_t { MODE_NONE = 0, MODE_TIMED = 1, MODE_MEASURED = 2, MODE_FLOW_METER = 3 };
    enum : uint32_t { OPTION_VALVE = 0, OPTION_FLOW_METER = 1 };

    explicit calpg(myscrnman* pScreen);
    ~calpg() override;

    controlstack* GetControl(uint32_t uScreen) override;
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    int32_t GetMode() const { return m_iMode; }
    bool Saves() const { return m_bySaves != 0; }
    caltimeprsubpg& GetTimed() { return *m_pTimed; }
    calmeasprsubpg& GetMeasured() { return *m_pMeasured; }
    cmnctl::radio& GetSwitch() { return *m_pSwitch; }

private:
    uint32_t OnShow();
    uint32_t OnTrail(uint32_t uLevel);
    uint32_t OnValueSet(uint32_t uSubPage);
    uint32_t OnSwitch(uint32_t uOption);
    // False: the page goes back.
    bool SetUpFcv();
    bool SetUpFcvBrand();
    bool SetUpFcvFlavor();
    // The syrup's flow from the water it pours with and its ratio; false
    // without that water valve.
    bool SetUpRatio(int32_t iWater);
    void SetUpLvv();
    void SetUpFlowMeter();
    void ShowSubPage();

    std::unique_ptr<pagestack> m_pStack;
    std::unique_ptr<caltimeprsubpg> m_pTimed;
    std::unique_ptr<calmeasprsubpg> m_pMeasured;
    std::unique_ptr<cmnctl::radio> m_pSwitch;
    int32_t m_iValve;
    int32_t m_iMode;
    uint8_t m_bySaves;
    const cfgmodelvalve* m_pModelValve;
    cfgvalve* m_pValve;
};
