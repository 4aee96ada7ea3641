// The timed-pour calibration sub-page of flow-control valves: a message
// only, a typed flow rate handed to the calibration page (water and premix
// valves), or the flow a syrup valve must be set to for its water and
// ratio; in every mode the valve alone (Purge) or, with a water valve, the
// drink (Dispense), held by hand or limited by a time or a volume.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/menubtn.h"
#include "cmnctl/numedit.h"
#include "cmnctl/radio.h"
#include "cmnctl/txtlabel.h"
#include "service/calpour.h"
#include "winman/control.h"

// This header uses the class by pointer alone, so the declaration is enough here; code that calls
// its members needs the full definition.
class myscrnman;

class caltimeprsubpg : public controlstack
{
public:
    enum : uint32_t { ID_FLOW = 1, ID_TIMER = 2, ID_AMOUNT = 3, ID_TIMER_UNIT = 4, ID_PURGE = 5, ID_DISPENSE = 6 };
    // Numbered on from 6 so that it stays distinct from the ids above: OnClick, OnHold, OnHoldEnd
    // and OnCommit take a bare uId and cannot tell the two enums apart.
    enum : uint32_t { ID_STOP = 7 };
    enum : int32_t { STATE_RESET = 0, STATE_READY = 1, STATE_LIMITED = 2, STATE_HELD = 3 };
    enum : int32_t {
        // These three take calpour's own values, so a change there carries over here on the next
        // build.
        REQ_NONE = calpour::REQ_NONE,
        REQ_PURGE = calpour::REQ_PURGE,
        REQ_DISPENSE = calpour::REQ_DISPENSE
    };
    // Plain numbers, unlike the three requests above: if a calpour request took the value 3 or 4,
    // the two could not be told apart in an int32_t such as m_iRequest.
    enum : int32_t { REQ_HELD_PURGE = 3, REQ_HELD_DISPENSE = 4 };
    enum : uint32_t { TIMER_OFF = 0, TIMER_ON = 1 };
    enum : uint32_t { UNIT_SECONDS = 0, UNIT_VOLUME = 1 };

    caltimeprsubpg(myscrnman* pScreen, control* pParent, uint32_t uId, const rect& r);
    ~caltimeprsubpg() override;

    void SetMessageMode(int32_t iValve, uint32_t uTextId);
    void SetFlowMode(int32_t iValve, uint32_t uTextId, float fFlowRate);
    void SetRatioMode(int32_t iValve, uint32_t uTech, uint32_t uWaterType, float fWaterFlow, float fRatio);
    void SetValve(int32_t iValve, bool bAllowed);
    void Stop();
    // Gives the stored rate, whatever the entry m_pFlow shows at that moment.
    float GetFlowRate() const { return m_fFlowRate; }

    void Tick() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    int32_t GetState() const { return m_iState; }
    int32_t GetRequest() const { return m_iRequest; }
    int32_t GetModulePosition() const { return m_iModulePos; }
    // There is no range check: uLine must be below LINE_CNT, so 0, 1 or 2. The label belongs to
    // the sub-page, so the reference must not outlive it.
    cmnctl::txtlabel& GetLine(uint32_t uLine) { return *m_apLines[uLine]; }
    cmnctl::numedit& GetFlowEntry() { return *m_pFlow; }
    cmnctl::txtlabel& GetFlowUnit() { return *m_pFlowUnit; }
    cmnctl::radio& GetTimer() { return *m_pTimer; }
    cmnctl::numedit& GetAmount() { return *m_pAmount; }
    cmnctl::radio& GetTimerUnit() { return *m_pTimerUnit; }
    cmnctl::menubtn& GetPurge() { return *m_pPurge; }
    cmnctl::menubtn& GetDispense() { return *m_pDispense; }
    cmnctl::menubtn& GetStop() { return *m_pStop; }

private:
    static constexpr uint32_t LINE_CNT = 3;

    uint32_t OnClick(uint32_t uId);
    uint32_t OnHold(uint32_t uId);
    uint32_t OnHoldEnd(uint32_t uId);
    uint32_t OnCommit(uint32_t uId, uint32_t uHow);
    void BeginMode();
    void SetTimerUnits();
    void SetAmountRange();
    void ShowTimer();
    void CommitFlow();
    void StartRequest();
    void StartLimited(bool bDispense);
    void StartHeld(bool bDispense);
    void WatchHeld();

    myscrnman* m_pScreen;
    uint32_t m_uId;
    // What the unique_ptr members from here to m_pStop still hold is destroyed after the
    // destructor's body and before the controlstack base, in reverse order of declaration: m_pStop
    // first, m_pFlowHeader last.
    std::unique_ptr<cmnctl::txtlabel> m_pFlowHeader;
    std::unique_ptr<cmnctl::txtlabel> m_apLines[LINE_CNT];
    std::unique_ptr<cmnctl::numedit> m_pFlow;
    std::unique_ptr<cmnctl::txtlabel> m_pFlowUnit;
    std::unique_ptr<cmnctl::txtlabel> m_pTimerHeader;
    std::unique_ptr<cmnctl::radio> m_pTimer;
    std::unique_ptr<cmnctl::numedit> m_pAmount;
    std::unique_ptr<cmnctl::radio> m_pTimerUnit;
    std::unique_ptr<cmnctl::txtlabel> m_pPourHeader;
    std::unique_ptr<cmnctl::menubtn> m_pPurge;
    std::unique_ptr<cmnctl::menubtn> m_pDispense;
    std::unique_ptr<cmnctl::menubtn> m_pStop;
    int32_t m_iValve;
    int32_t m_iModulePos;
    uint8_t m_byAllowed;
    float m_fWaterFlow;
    float m_fFlowRate;
    uint8_t m_byNoFlowEntry;
    int32_t m_iState;
    int32_t m_iRequest;
};
