// The valve configuration page (PAGE_CONFIG): the model's valves as tiles,
// twelve at a time, with three tasks: Configure opens the single-valve page
// of a brand or flavour valve, Valve Type the valve-type page of any valve,
// and Water Btns drags the customer screen's soda and water buttons onto
// water valves. It also holds the dispenser's ice mode for the ratios.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/dropradio.h"
#include "cmnctl/radio.h"
#include "cmnctl/scrollbar.h"
#include "cmnctl/txtlabel.h"
#include "config/cfgsetting.h"
#include "controls/drag.h"
#include "controls/token.h"
#include "service/valvetile.h"
#include "winman/control.h"

class myscrnman;

constexpr uint32_t CONFIG_TASK_ID = 100;
constexpr uint32_t CONFIG_ICE_ID = 101;
constexpr uint32_t CONFIG_SCROLL_ID = 400;
constexpr uint32_t CONFIG_PUCK_ID = 400;
enum configtask : uint32_t { CONFIGTASK_CONFIGURE = 0, CONFIGTASK_TYPE = 1, CONFIGTASK_WATER = 2, CONFIGTASK_CNT = 3 };

// A water button's puck, its marker on the tiles and the valve it names.
struct configpuck {
    std::unique_ptr<drag> pDrag;
    std::unique_ptr<token> pToken;
    std::unique_ptr<token> pMarker;
    std::unique_ptr<cmnctl::txtlabel> pLabel;
};

class configpg : public controlstack
{
public:
    explicit configpg(myscrnman* pScreen);
    ~configpg() override;

    void Tick() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    virtual void OnShow();
    virtual void OnValveButton(uint32_t uTile);
    virtual void OnTask(uint32_t uTask);
    virtual void OnIceMode(uint32_t uChoice);

    const valvetile& GetTile(uint32_t uTile) const { return m_aTiles[uTile]; }
    const configpuck& GetPuck(uint32_t uButton) const { return m_aPucks[uButton]; }
    cmnctl::radio& GetTasks() { return *m_pTasks; }
    cmnctl::scrollbar& GetScroll() { return *m_pScroll; }
    cmnctl::dropradio& GetIceMode() { return *m_pIceMode; }
    cmnctl::txtlabel& GetDragHint() { return *m_pDragHint; }
    uint32_t GetFirstLine() const { return m_uFirstLine; }
    bool IsWritePending() const { return m_bPending; }

private:
    uint32_t OnClick(uint32_t uId, uint32_t uB);
    uint32_t OnScroll(uint32_t uPos);
    uint32_t OnDrop(uint32_t uButton, int32_t iArea);
    uint32_t OnTrail(uint32_t uLevel);
    void Refresh();
    void LayTiles(int32_t iLineStep);
    void SetDropArea(uint32_t uTile, bool bWater);
    void UpdateButtons();
    bool MayConfigure(uint32_t uValve) const;
    void PlacePuck(uint32_t uButton, int32_t iValve);
    void PlacePuckAt(uint32_t uButton, int32_t iArea);
    void ShowPuckName(uint32_t uButton, int32_t iValve);
    void WritePending();

    std::unique_ptr<cmnctl::txtlabel> m_pTaskHeading;
    std::unique_ptr<cmnctl::radio> m_pTasks;
    std::unique_ptr<cmnctl::scrollbar> m_pScroll;
    std::unique_ptr<cmnctl::txtlabel> m_pRatioHeading;
    std::unique_ptr<cmnctl::dropradio> m_pIceMode;
    std::unique_ptr<cmnctl::txtlabel> m_pDragHint;
    std::unique_ptr<cmnctl::txtlabel> m_pSodaHeading;
    std::unique_ptr<cmnctl::txtlabel> m_pWaterHeading;
    valvetile m_aTiles[VALVETILE_CNT];
    configpuck m_aPucks[CFG_WATER_BTN_CNT];
    uint32_t m_uFirstLine;
    uint32_t m_uTask;
    bool m_bPending;
    int32_t m_iCountdown;
    uint32_t m_uPendingButton;
    int32_t m_iPendingValve;
};
