// The maintenance page (PAGE_SERVICE): the model's valves as tiles, twelve
// at a time, to purge (up to four at once, one a controller slot), to pour
// their drink while held, or to open the calibration page of their
// technology; and the controller's solenoid test with a status per tile.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/menubtn.h"
#include "cmnctl/radio.h"
#include "cmnctl/scrollbar.h"
#include "cmnctl/txtlabel.h"
#include "dispctllib/ctl.h"
#include "service/valvetile.h"
#include "winman/control.h"

class myscrnman;

constexpr uint32_t SERVICE_TASK_ID = 100;
constexpr uint32_t SERVICE_TEST_ID = 101;
constexpr uint32_t SERVICE_SCROLL_ID = 400;
enum servicetask : uint32_t {
    SERVICETASK_PURGE = 0,
    SERVICETASK_DISPENSE = 1,
    SERVICETASK_CALIBRATE = 2,
    SERVICETASK_CNT = 3
};

class servicepg : public controlstack
{
public:
    explicit servicepg(myscrnman* pScreen);
    ~servicepg() override;

    void Tick() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    virtual void OnShow();
    virtual void OnValveButton(uint32_t uCode, uint32_t uTile);
    virtual void OnTask(uint32_t uCode, uint32_t uOption);
    virtual void OnTestSolenoids();

    const valvetile& GetTile(uint32_t uTile) const { return m_aTiles[uTile]; }
    cmnctl::radio& GetTasks() { return *m_pTasks; }
    cmnctl::scrollbar& GetScroll() { return *m_pScroll; }
    cmnctl::menubtn& GetTestButton() { return *m_pTest; }
    int32_t GetSlotValve(uint32_t uSlot) const { return m_aiSlotValve[uSlot]; }
    uint32_t GetTask() const { return m_uTask; }

private:
    uint32_t OnTrail(uint32_t uLevel);
    void FillTiles();
    void ShowTile(uint32_t uTile, uint32_t uValve);
    void UpdateButtons();
    void ApplyTask();
    void Purge(uint32_t uValve);
    void Calibrate(uint32_t uValve);
    void ShowStatus(uint32_t uTile, uint32_t uValve);
    bool IsPouring(uint32_t uValve) const;
    bool HasFreeSlot() const;
    bool HasPours() const;
    uint32_t ShownCount() const;

    std::unique_ptr<cmnctl::radio> m_pTasks;
    std::unique_ptr<cmnctl::txtlabel> m_pTaskLabel;
    std::unique_ptr<cmnctl::scrollbar> m_pScroll;
    std::unique_ptr<cmnctl::menubtn> m_pTest;
    valvetile m_aTiles[VALVETILE_CNT];
    uint32_t m_uTask;
    uint32_t m_uFirstColumn;
    bool m_bProbing;
    int32_t m_aiSlotValve[CTL_NUM_SLOTS];
    int32_t m_iHeldValve;
};
