// One valve of the machine model as a tile of the valve configuration and
// maintenance pages: a task button, a dark background with the valve's
// picture, its brand, flavour or water name, its physical name on a strip
// coloured by its function, its ratio and water and, on the maintenance
// page, the state of its solenoids.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/menubtn.h"
#include "cmnctl/txtlabel.h"
#include "winman/simplecontrols.h"

class myscrnman;

// Tiles are laid out in lines of four, twelve at a time.
constexpr uint32_t VALVETILE_PER_LINE = 4;
constexpr uint32_t VALVETILE_CNT = 12;
constexpr int32_t VALVETILE_FIRST_X = 699;
constexpr int32_t VALVETILE_FIRST_Y = 70;
constexpr int32_t VALVETILE_STEP_Y = 160;
constexpr int32_t VALVETILE_LINE_STEP = 265;

struct valvetile {
    std::unique_ptr<cmnctl::menubtn> pButton;
    std::unique_ptr<controlfill> pBack;
    std::unique_ptr<controlsprite> pPicture;
    std::unique_ptr<cmnctl::txtlabel> pName;
    std::unique_ptr<cmnctl::txtlabel> pStrip;
    std::unique_ptr<cmnctl::txtlabel> pStatus; // maintenance only
    std::unique_ptr<cmnctl::txtlabel> pRatio;
    std::unique_ptr<cmnctl::txtlabel> pWater;

    // The tile's origin for a line step.
    static int32_t OriginX(uint32_t uTile, int32_t iLineStep);
    static int32_t OriginY(uint32_t uTile);

    void Create(myscrnman* pScreen, controlstack* pParent, uint32_t uId, bool bStatus);
    void Place(int32_t x, int32_t y);
    // Shows model valve n as its settings have it.
    void Fill(uint32_t uValve);
    // Every part invisible, the button in the hidden state.
    void Hide();
    // Everything but the button, whose state says whether it shows.
    void ShowParts(bool bShow);
};
