// The LCV calibration page (PAGE_CALLCV): the three calibration factors of a
// valve of technology LCV, each stored and sent to the controller as it is
// committed, and test pours of the valve (Purge) or its drink (Dispense)
// at a flow rate for a time.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/menubtn.h"
#include "cmnctl/numedit.h"
#include "cmnctl/txtlabel.h"
#include "config/cfgvalve.h"
#include "service/calpour.h"
#include "winman/control.h"

class myscrnman;
class cfgmodelvalve;

class callcvpg : public controlstack
{
public:
    enum : uint32_t { ID_FACTOR1 = 1, ID_FACTOR2 = 2, ID_FACTOR3 = 3, ID_FLOW = 5, ID_TIMER = 6 };
    enum : uint32_t { ID_PURGE = 7, ID_DISPENSE = 8, ID_STOP = 9 };
    enum : int32_t { STATE_RESET = 0, STATE_READY = 1, STATE_POURING = 2 };
    enum : int32_t {
        REQ_NONE = calpour::REQ_NONE,
        REQ_PURGE = calpour::REQ_PURGE,
        REQ_DISPENSE = calpour::REQ_DISPENSE
    };

    explicit callcvpg(myscrnman* pScreen);
    ~callcvpg() override;

    void Tick() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    int32_t GetState() const { return m_iState; }
    int32_t GetWaterValve() const { return m_iWater; }
    cmnctl::numedit& GetFactor(uint32_t uIdx) { return *m_apFactors[uIdx]; }
    cmnctl::numedit& GetTimer() { return *m_pTimer; }
    cmnctl::numedit& GetFlow() { return *m_pFlow; }
    cmnctl::menubtn& GetPurge() { return *m_pPurge; }
    cmnctl::menubtn& GetDispense() { return *m_pDispense; }
    cmnctl::menubtn& GetStop() { return *m_pStop; }

private:
    uint32_t OnShown();
    uint32_t OnClick(uint32_t uId);
    uint32_t OnTrail(uint32_t uLevel);
    uint32_t OnCommit(uint32_t uId, uint32_t uHow);
    // False: the valve has no drink this page can pour.
    bool FindWater();
    void StartRequest();

    myscrnman* m_pScreen;
    std::unique_ptr<cmnctl::numedit> m_apFactors[CFG_CAL_CNT];
    std::unique_ptr<cmnctl::txtlabel> m_pTimerLabel;
    std::unique_ptr<cmnctl::numedit> m_pTimer;
    std::unique_ptr<cmnctl::txtlabel> m_pTimerUnit;
    std::unique_ptr<cmnctl::txtlabel> m_pFlowLabel;
    std::unique_ptr<cmnctl::numedit> m_pFlow;
    std::unique_ptr<cmnctl::txtlabel> m_pFlowUnit;
    std::unique_ptr<cmnctl::txtlabel> m_pPourLabel;
    std::unique_ptr<cmnctl::menubtn> m_pPurge;
    std::unique_ptr<cmnctl::menubtn> m_pDispense;
    std::unique_ptr<cmnctl::menubtn> m_pStop;
    int32_t m_iValve;
    int32_t m_iWater;
    const cfgmodelvalve* m_pModelValve;
    cfgvalve* m_pValve;
    int32_t m_iState;
    int32_t m_iRequest;
};
