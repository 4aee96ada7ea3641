// The lighting page (PAGE_LIGHTING): sliders for the screen backlight, the
// nozzle light when idle and when dispensing, and the ribbon's idle program
// (spectrum, one colour or two, its speed, brightness and colours, chosen
// on the colour picker). Every change is applied to the lights at once.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/menubtn.h"
#include "cmnctl/radio.h"
#include "cmnctl/scrollbar.h"
#include "cmnctl/txtlabel.h"
#include "config/rgbcolor.h"
#include "controls/borderrect.h"
#include "service/treelayout.h"
#include "winman/simplecontrols.h"

// The sliders' row ids, which their notices carry up as a.
enum lightrow : uint32_t {
    LIGHTROW_SCREEN = 0,
    LIGHTROW_NOZZLE_IDLE = 1,
    LIGHTROW_NOZZLE_DISPENSE = 2,
    LIGHTROW_SPEED = 4,
    LIGHTROW_BRIGHTNESS = 5,
};
constexpr uint32_t LIGHTING_SLIDER_CNT = 5;
constexpr uint32_t LIGHTING_PATCH_CNT = 5;
constexpr uint32_t LIGHTING_COLOR_CNT = 2;
constexpr uint32_t LIGHTING_PROGRAM_ID = 3;
constexpr uint32_t LIGHTING_COLOR_ID = 6; // and 7
enum lightprogram : uint32_t {
    LIGHTPROGRAM_SPECTRUM = 0,
    LIGHTPROGRAM_ONE_COLOR = 1,
    LIGHTPROGRAM_TWO_COLORS = 2,
};

// A level slider: a scroll bar over 0 to 100 and its "  n%" beside it.
// The bar's notices go on up with a = the row id and b = the level.
class lightingadj : public control
{
public:
    static constexpr int32_t LABEL_LENGTH = 75;
    static constexpr int32_t BAR_LENGTH_MAX = 550;

    lightingadj(cmnctl::screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uRow);
    ~lightingadj() override;

    void SetRect(const rect& r) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    // Sends CTLN_SCROLL_POS like any move of the bar.
    void SetLevel(uint32_t uLevel) { m_pBar->SetPos(uLevel); }
    cmnctl::scrollbar& GetBar() { return *m_pBar; }
    cmnctl::txtlabel& GetLabel() { return *m_pLabel; }
    // "   %" with the level right-aligned in the blanks.
    static wstr LevelText(uint32_t uLevel);

private:
    uint32_t m_uDirection;
    std::unique_ptr<cmnctl::scrollbar> m_pBar;
    std::unique_ptr<cmnctl::txtlabel> m_pLabel;
    uint32_t m_uRow;
};

class lightingpg : public treelayout
{
public:
    explicit lightingpg(myscrnman* pScreen);
    ~lightingpg() override;

    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    int32_t Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail) override;
    // The colour picker's answer: colour n of the ribbon's idle program.
    static void OnColorChosen(rgbcolor color, uint32_t uContext);

    lightingadj& GetSlider(uint32_t uRow);
    cmnctl::radio& GetProgram() { return *m_pProgram; }
    cmnctl::menubtn& GetColorButton(uint32_t uIdx) { return *m_apColorBtns[uIdx]; }
    borderrect& GetSwatch(uint32_t uIdx) { return *m_apSwatches[uIdx]; }
    controlfill& GetPatch(uint32_t uIdx) { return *m_apPatches[uIdx]; }
    bool HasRgbRibbon() const { return m_byRgb != 0; }
    bool HasMonoRibbon() const { return m_byMono != 0; }

private:
    uint32_t OnShown(control* pSender, uint32_t uA, uint32_t uB);
    uint32_t OnProgramChosen(uint32_t uOption);
    uint32_t OnColorButton(uint32_t uIdx);
    uint32_t OnClick(uint32_t uId, uint32_t uB);
    uint32_t OnSlider(uint32_t uCode, uint32_t uRow, uint32_t uLevel);
    uint32_t OnSliderHeld(uint32_t uRow);
    uint32_t OnSliderReleased();
    uint32_t OnTrail(control* pSender, uint32_t uLevel);
    int32_t ShowSlider(uint32_t uDirection, uint32_t uRow, uint32_t uLevel, const cmnctl::point& pt, int32_t iAvail);
    int32_t ShowStrip(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail);
    int32_t ShowColors(uint32_t uDirection, const cmnctl::point& pt);
    void HideColors();

    std::unique_ptr<lightingadj> m_apSliders[LIGHTING_SLIDER_CNT];
    std::unique_ptr<controlfill> m_apPatches[LIGHTING_PATCH_CNT];
    std::unique_ptr<cmnctl::radio> m_pProgram;
    std::unique_ptr<cmnctl::menubtn> m_apColorBtns[LIGHTING_COLOR_CNT];
    std::unique_ptr<borderrect> m_apSwatches[LIGHTING_COLOR_CNT];
    uint8_t m_byRgb;
    uint8_t m_byMono;
    uint8_t m_byShown;
};
