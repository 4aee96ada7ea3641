// The sold-out page (PAGE_SOLDOUT, 3), the "Override" view: every valve of
// the machine as a tile, twelve at a time, each with a drop-down choosing
// how its sold-out state is decided: "Auto" (by the sensors), "Ready"
// (never) or "Out" (always). A choice counts from the next recomputation
// of the sold-out state. The "Sold Out Sensors" tab, for users with the
// tech permission, leads to the sensor page.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/dropradio.h"
#include "cmnctl/menubtn.h"
#include "cmnctl/scrollbar.h"
#include "cmnctl/txtlabel.h"
#include "controls/scaleimg.h"
#include "winman/control.h"
#include "winman/simplecontrols.h"

class myscrnman;

constexpr uint32_t SOLDOUT_TILE_CNT = 12;
constexpr uint32_t SOLDOUT_LINE_TILES = 4; // one line of tiles, a column on the screen
constexpr uint32_t SOLDOUT_LINES_SHOWN = SOLDOUT_TILE_CNT / SOLDOUT_LINE_TILES;

enum soldoutpgid : uint32_t {
    SOLDOUTPG_BAR_ID = 400,
    SOLDOUTPG_OVERRIDE_ID = 401,
    SOLDOUTPG_SENSORS_ID = 402,
};

// One valve: its picture on a grey ground, its name and its mode.
struct soldouttile {
    std::unique_ptr<scaleimg> pPicture;
    std::unique_ptr<controlfill> pBack;
    std::unique_ptr<cmnctl::txtlabel> pName;
    std::unique_ptr<cmnctl::dropradio> pMode;

    // Name, picture and mode of model valve n; every part shown.
    void Fill(uint32_t uValve);
    void Hide();
};

class soldoutpg : public controlstack
{
public:
    explicit soldoutpg(myscrnman* pScreen);
    ~soldoutpg() override;

    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    soldouttile& GetTile(uint32_t uTile) { return m_aTiles[uTile]; }
    cmnctl::menubtn& GetOverrideTab() { return *m_pOverride; }
    cmnctl::menubtn& GetSensorsTab() { return *m_pSensors; }
    cmnctl::scrollbar& GetBar() { return *m_pBar; }
    uint32_t GetFirstLine() const { return m_uFirstLine; }

private:
    uint32_t OnShown();
    uint32_t OnClick(uint32_t uId, uint32_t uB);
    void Refresh();

    uint32_t m_uFirstLine;
    std::unique_ptr<cmnctl::txtlabel> m_pHeading;
    std::unique_ptr<cmnctl::menubtn> m_pOverride;
    std::unique_ptr<cmnctl::menubtn> m_pSensors;
    std::unique_ptr<cmnctl::scrollbar> m_pBar;
    soldouttile m_aTiles[SOLDOUT_TILE_CNT];
};
