// The conditioning page (PAGE_CONDITION): before a volumetric valve is
// calibrated, air is driven out by opening it twelve times for 6 s with
// 2 s closed between, alone or with every volumetric module of the machine
// in passes of up to four; a bar and the remaining time show the progress.
// Skipping or the end continues to the calibration page for the same valve.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/menubtn.h"
#include "cmnctl/txtlabel.h"
#include "dispctllib/ctl.h"
#include "winman/control.h"
#include "winman/simplecontrols.h"

class myscrnman;

constexpr uint32_t COND_OPENINGS = 12;
constexpr uint32_t COND_OPEN_MS = 6000;
constexpr uint32_t COND_CLOSED_MS = 2000;
constexpr uint32_t COND_OPENING_MS = COND_OPEN_MS + COND_CLOSED_MS;
constexpr uint32_t COND_PASS_MS = COND_OPENINGS * COND_OPENING_MS;
// Modules opened together in one pass.
constexpr uint32_t COND_PASS_MODULES = 4;
constexpr int32_t COND_BAR_MAX = 500;

class conditionpg : public controlstack
{
public:
    enum : uint32_t { ID_CONDITION = 1, ID_CONDITION_ALL = 2, ID_SKIP_STOP = 3 };
    enum : int32_t {
        STATE_IDLE = 0,
        STATE_START_ONE = 1,
        STATE_START_ALL = 2,
        STATE_STOPPING = 3,
        STATE_NEXT_PASS = 4,
        STATE_OPEN = 5,
        STATE_CLOSED = 6,
        STATE_DONE = 7,
    };

    explicit conditionpg(myscrnman* pScreen);
    ~conditionpg() override;

    void Tick() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    // The bar's length for a remaining and a total time, 1 to COND_BAR_MAX.
    static int32_t BarLength(uint32_t uRemainingMs, uint32_t uTotalMs);

    int32_t GetState() const { return m_iState; }
    uint32_t GetPassMask() const { return m_uPassMask; }
    uint32_t GetLastMask() const { return m_uLastMask; }
    uint32_t GetTotalMs() const { return m_uTotalMs; }
    const int32_t* GetModules() const { return m_aiModules; }
    cmnctl::menubtn& GetCondition() { return *m_pCondition; }
    cmnctl::menubtn& GetConditionAll() { return *m_pConditionAll; }
    cmnctl::menubtn& GetSkipStop() { return *m_pSkipStop; }
    cmnctl::txtlabel& GetRemaining() { return *m_pRemaining; }
    controlfill& GetBar() { return *m_pBar; }
    controlfill& GetTrack() { return *m_pTrack; }

private:
    uint32_t OnShown();
    uint32_t OnClick(uint32_t uId);
    uint32_t OnTrail(uint32_t uLevel);
    void ToIdle();
    void ShowRunning(cmnctl::menubtn& chosen, cmnctl::menubtn& other);
    void StartOne();
    void StartAll();
    void NextPass();
    void WhileOpen();
    void WhileClosed();
    void Display(int64_t iRemainingMs);
    void ToCalibration();

    myscrnman* m_pScreen;
    std::unique_ptr<cmnctl::txtlabel> m_pInstruction;
    std::unique_ptr<cmnctl::menubtn> m_pCondition;
    std::unique_ptr<cmnctl::menubtn> m_pConditionAll;
    std::unique_ptr<cmnctl::menubtn> m_pSkipStop;
    std::unique_ptr<controlfill> m_pTrack;
    std::unique_ptr<controlfill> m_pBar;
    std::unique_ptr<cmnctl::txtlabel> m_pRemaining;
    int32_t m_iValve;
    int32_t m_iState;
    uint32_t m_uPassMask;
    uint32_t m_uLastMask;
    int32_t m_aiModules[CTL_MODLIST_CNT];
    uint32_t m_uTotalMs;
    int32_t m_iPassesLeft;
    int32_t m_iOpeningsLeft;
    uint32_t m_uStamp;
};
