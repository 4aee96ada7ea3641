/*
 * Lays out the lighting rows and turns the notices of their controls into changed settings and
 * light states. The base class is given ROWS, and Item() places the controls of one row and loads
 * them from the settings. Loading a slider sends the same position notice as a user's move, so the
 * value travels up through lightingadj::OnMessage and OnEvent into OnSlider, which stores it
 * again. Which ribbon rows appear depends on the ribbon kind that OnShown reads and on the type of
 * the idle program. OnShown also opens a gate for slider notices, which OnTrail closes when the
 * user leaves by the trail.
 */
#include "service/lightingpg.h"

#include <algorithm>
#include <iterator>

#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "config/cfglight.h"
#include "config/cfgsetting.h"
#include "dispense/lighting.h"
#include "linux/linuxsyscfg.h"
#include "pages/myscrnman.h"
#include "runtime/assertfail.h"
#include "service/colorpg.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 0;
constexpr uint32_t TEXT_NONE = 159;

// These ids are separate from the lightrow ids of the header: the screen row is item 1 here, but
// its slider is row 0.
enum lightitem : uint32_t {
    ITEM_HEADING = 0,
    ITEM_SCREEN = 1,
    ITEM_NOZZLE_IDLE = 2,
    ITEM_NOZZLE_DISPENSE = 3,
    ITEM_PROGRAM = 4,
    ITEM_SPEED = 5,
    ITEM_BRIGHTNESS = 6,
    ITEM_COLORS = 7,
    ITEM_ACCESSIBILITY = 8,
};

// The middle value is what Item() switches on. Headings and ITEM_ACCESSIBILITY have no case there,
// so they get HIER_NO_ROW and no control.
const cmnctl::hieritem ROWS[] = {
    {0, ITEM_HEADING, 18},     {1, ITEM_SCREEN, TEXT_NONE},  {1, ITEM_ACCESSIBILITY, 264},
    {0, ITEM_HEADING, 19},     {1, ITEM_NOZZLE_IDLE, 20},    {1, ITEM_NOZZLE_DISPENSE, 21},
    {0, ITEM_HEADING, 156},    {1, ITEM_PROGRAM, TEXT_NONE}, {1, ITEM_SPEED, 189},
    {1, ITEM_BRIGHTNESS, 191}, {1, ITEM_COLORS, 190},
};

// Slider i serves row id SLIDER_ROWS[i].
constexpr uint32_t SLIDER_ROWS[LIGHTING_SLIDER_CNT] = {LIGHTROW_SCREEN, LIGHTROW_NOZZLE_IDLE, LIGHTROW_NOZZLE_DISPENSE,
                                                       LIGHTROW_SPEED, LIGHTROW_BRIGHTNESS};
// The order must match the lightprogram values, because OnProgramChosen and Item() use the
// option's index as such a value.
const uint32_t PROGRAM_TEXTS[] = {192, 193, 194};

// Positions 0 to 100.
constexpr uint32_t BAR_TOTAL = 110;
// The last position is the total less the visible part, 110 - 10 = 100, so a position can be used
// directly as a percentage.
constexpr uint32_t BAR_VISIBLE = 10;
constexpr uint32_t BAR_ID = 1;
constexpr uint32_t LABEL_AT_END = 2;
constexpr int32_t SLIDER_DEPTH = 50;

// Opaque greys from black to white in steps of about a quarter: 0, 63, 127, 191 and 255 in each
// channel.
constexpr argb PATCH_GREYS[LIGHTING_PATCH_CNT] = {0xFF000000u, 0xFF3F3F3Fu, 0xFF7F7F7Fu, 0xFFBFBFBFu, 0xFFFFFFFFu};
constexpr int32_t STRIP_GAP = 25;
constexpr int32_t STRIP_DEPTH = 75;

constexpr int32_t COLOR_BTN_LENGTH = 150;
constexpr int32_t COLOR_BTN_DEPTH = 100;
constexpr int32_t COLOR_BTN_GAP = 20;
constexpr int32_t SWATCH_INSET = 20;
constexpr uint32_t TWO_COLORS = 2;

// The template's blanks take the digits from the right.
constexpr wchar_t LEVEL_TEMPLATE[] = L"   %";
// Must equal the number of blanks before the percent sign, since LevelText counts its insert
// position back from here.
constexpr size_t LEVEL_DIGITS = 3;

// Returns a reference, so the setters called through it change the configured program itself and
// not a copy.
cfglight& Program()
{
    return vCfgSetting.GetRibbonIdleLight(LIGHT_RIBBON, UI_IDLE);
}

// One colour and two colours are both sequences; only the program's active count tells them apart.
bool IsSequence(const cfglight& program)
{
    return program.GetType() == cfglight::TYPE_SEQUENCE;
}

} // namespace

// ---- lightingadj ----

lightingadj::lightingadj(cmnctl::screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uRow)
    : control(pParent, false), m_uDirection(uDirection), m_uRow(uRow)
{
    m_pBar.reset(new cmnctl::scrollbar(pScreen, uDirection, this, BAR_ID));
    m_pLabel.reset(new cmnctl::txtlabel(pScreen, uDirection, this));

    m_pBar->SetRange(BAR_TOTAL, BAR_VISIBLE);
    m_pLabel->SetHAlign(LABEL_AT_END);
    // Gives the label a text before the first notice; from then on OnMessage keeps it in step with
    // the bar.
    m_pLabel->SetText(LevelText(0));
}

// Both children were given this object as parent, so they go while it still exists.
lightingadj::~lightingadj()
{
    m_pLabel.reset();
    m_pBar.reset();
}

// Overwrites the blanks from the right: 7 gives "  7%", 42 is put in at index 3 - 2 = 1 and gives
// " 42%", and 100 fills all three. Of a longer number only the last three digits are kept, so the
// text is four characters long in each case.
wstr lightingadj::LevelText(uint32_t uLevel)
{
    std::wstring s(LEVEL_TEMPLATE);
    const std::wstring sDigits = std::to_wstring(uLevel);
    const size_t uCount = std::min(sDigits.size(), LEVEL_DIGITS);
    s.replace(LEVEL_DIGITS - uCount, uCount, sDigits.substr(sDigits.size() - uCount));
    return wstr(s.c_str());
}

// Works along the control's direction instead of x and y, so the same code serves upright and
// turned screens: the length is the height when the direction is vertical, otherwise the width.
void lightingadj::SetRect(const rect& r)
{
    control::SetRect(r);
    // The children are placed in this control's own coordinates, so the origin is 0, 0 and not
    // r.x, r.y.
    const rect rLocal = {0, 0, r.w, r.h};
    const int32_t iLength = (m_uDirection & cmnctl::DIR_VERTICAL) ? r.h : r.w;
    const int32_t iDepth = (m_uDirection & cmnctl::DIR_VERTICAL) ? r.w : r.h;
    // The label keeps its 75 and the bar takes the rest up to 550: a length of 500 gives a bar of
    // 425, a length of 700 one of 550 with the label right behind it. Below 75 the bar shrinks to
    // 0 and not to a negative length.
    const int32_t iBar = std::max(0, std::min(iLength - LABEL_LENGTH, BAR_LENGTH_MAX));
    cmnctl::point ptStart;
    cmnctl::RectAnchorPoint(ptStart, m_uDirection, rLocal, cmnctl::ANCHOR_TL);
    cmnctl::SetRectAtAnchor(m_uDirection, m_pBar.get(), ptStart, iBar, iDepth, cmnctl::ANCHOR_TL);
    cmnctl::point ptLabel;
    cmnctl::OffsetPoint(ptLabel, ptStart, m_uDirection, iBar, 0);
    cmnctl::SetRectAtAnchor(m_uDirection, m_pLabel.get(), ptLabel, LABEL_LENGTH, iDepth, cmnctl::ANCHOR_TL);
}

// Handles the bar's four notices and returns 1 for them; other codes get 0 and are not passed on
// from here. A grab or release leaves the label as it is, as no new level comes with it.
uint32_t lightingadj::OnMessage(control*, uint32_t uCode, uint32_t, uint32_t uB)
{
    switch (uCode) {
    case CTLN_SCROLL_POS:
    case CTLN_SCROLL_DRAG: m_pLabel->SetText(LevelText(uB)); break;
    case CTLN_SCROLL_GRAB:
    case CTLN_SCROLL_RELEASE: break;
    default: return 0;
    }
    // The row id replaces the bar's own id, which is the same in all the sliders, so the page can
    // tell which one moved.
    control::Broadcast(GetParent(), BCAST_BUBBLE, this, uCode, m_uRow, uB);
    return 1;
}

// ---- lightingpg ----

lightingpg::lightingpg(myscrnman* pScreen)
    : treelayout(pScreen, TEXT_TITLE, uint32_t(std::size(ROWS)), ROWS), m_byRgb(0), m_byMono(0), m_byShown(0)
{
    const uint32_t uDir = pScreen->GetDirection();
    control* pGroup = &GetGroup();
    for (uint32_t u = 0; u < LIGHTING_SLIDER_CNT; ++u)
        m_apSliders[u].reset(new lightingadj(pScreen, uDir, pGroup, SLIDER_ROWS[u]));
    for (auto& pPatch : m_apPatches)
        pPatch.reset(new controlfill(pGroup));
    m_pProgram.reset(new cmnctl::radio(pScreen, uDir, pGroup, LIGHTING_PROGRAM_ID));
    for (uint32_t u = 0; u < LIGHTING_COLOR_CNT; ++u) {
        m_apColorBtns[u].reset(new cmnctl::menubtn(pScreen, uDir, pGroup, LIGHTING_COLOR_ID + u));
        // The swatch is a child of its button, not of the group, which is why ShowColors places it
        // relative to the button.
        m_apSwatches[u].reset(new borderrect(m_apColorBtns[u].get()));
    }

    for (uint32_t u = 0; u < LIGHTING_PATCH_CNT; ++u) {
        m_apPatches[u]->SetColor(PATCH_GREYS[u], BLENDMODE_COPY);
        // The patches start hidden; ShowStrip makes them visible when the screen row is laid out.
        cmnctl::HideInRow(m_apPatches[u].get());
    }
    svcbuild::SetRadioTexts(*m_pProgram, PROGRAM_TEXTS);
    for (auto& pSwatch : m_apSwatches)
        pSwatch->SetBorder(PALETTE_LINE);
}

// The swatches go before the buttons that are their parents, and everything goes before the base
// class, whose group is the parent of the rest.
lightingpg::~lightingpg()
{
    for (auto& p : m_apSwatches)
        p.reset();
    for (auto& p : m_apColorBtns)
        p.reset();
    m_pProgram.reset();
    for (auto& p : m_apPatches)
        p.reset();
    for (auto& p : m_apSliders)
        p.reset();
}

// The row ids have a gap, so they can't index the array: id 4 (speed) is slider 3 and id 5
// (brightness) is slider 4. The id must be one of SLIDER_ROWS; 3, for instance, is not and fails
// the assertion.
lightingadj& lightingpg::GetSlider(uint32_t uRow)
{
    const uint32_t* pEnd = SLIDER_ROWS + LIGHTING_SLIDER_CNT;
    const uint32_t* pAt = std::find(SLIDER_ROWS, pEnd, uRow);
    ASSERT(pAt!=pEnd);
    return *m_apSliders[pAt - SLIDER_ROWS];
}

uint32_t lightingpg::OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uSource == PAGESRC_MANAGER && uCode == CTLN_PAGE_SHOWN)
        return OnShown(pSender, uA, uB);
    if (uSource == PAGESRC_STACK) {
        switch (uCode) {
        case CTLN_CLICK: return OnClick(uA, uB);
        case CTLN_SCROLL_POS:
        case CTLN_SCROLL_DRAG: return OnSlider(uCode, uA, uB);
        case CTLN_SCROLL_GRAB: return OnSliderHeld(uA);
        case CTLN_SCROLL_RELEASE: return OnSliderReleased();
        case CTLN_TRAIL_LEVEL: return OnTrail(pSender, uA);
        default: break;
        }
    }
    // Notices not taken above, page-shown aside, go on to the base class; OnShown and OnTrail call
    // it themselves once they have set their flags.
    return treelayout::OnEvent(uSource, pSender, uCode, uA, uB);
}

// The ribbon kind is read again each time: the board description may have
// been replaced.
uint32_t lightingpg::OnShown(control* pSender, uint32_t uA, uint32_t uB)
{
    // The flags are set before the base class gets the notice, so that rows laid out while it
    // handles it already see the current ribbon kind and their sliders' notices are let through.
    m_byShown = 1;
    m_byRgb = SysCfgHasFeature(SYSCFG_PLATFORM, L"RGBRibbon") ? 1 : 0;
    // RGB wins if both features are present, so the two flags are never set together.
    m_byMono = !m_byRgb && SysCfgHasFeature(SYSCFG_PLATFORM, L"MonoRibbon") ? 1 : 0;
    return treelayout::OnEvent(PAGESRC_MANAGER, pSender, CTLN_PAGE_SHOWN, uA, uB);
}

// The colour buttons have consecutive ids, so id 7 becomes colour 7 - 6 = 1. Clicks from other ids
// are claimed too, without effect.
uint32_t lightingpg::OnClick(uint32_t uId, uint32_t uB)
{
    if (uId == LIGHTING_PROGRAM_ID)
        return OnProgramChosen(uB);
    if (uId >= LIGHTING_COLOR_ID && uId < LIGHTING_COLOR_ID + LIGHTING_COLOR_CNT)
        return OnColorButton(uId - LIGHTING_COLOR_ID);
    return 1;
}

// Picking the spectrum leaves the active count alone; the other two options share the sequence
// type and set it to 1 or 2.
uint32_t lightingpg::OnProgramChosen(uint32_t uOption)
{
    if (!m_byRgb)
        return 1;
    cfglight& program = Program();
    if (uOption == LIGHTPROGRAM_SPECTRUM) {
        program.SetType(cfglight::TYPE_SPECTRUM);
    } else {
        program.SetType(cfglight::TYPE_SEQUENCE);
        program.SetActive(uOption == LIGHTPROGRAM_TWO_COLORS ? TWO_COLORS : 1);
    }
    // The choice decides which of the speed, brightness and colour rows exist, so the rows have to
    // be laid out again.
    Refresh();
    return 1;
}

// The colour's index goes along as the context and comes back in OnColorChosen. The request is
// made before the push, so it is in place when the picker opens.
uint32_t lightingpg::OnColorButton(uint32_t uIdx)
{
    colorpg::SetRequest(Program().GetColor(uIdx), OnColorChosen, uIdx, true);
    g_menuTemplate.Push(PAGE_COLOR);
    return 1;
}

// A static callback without a page object: it reaches the program through the settings and the
// colour by the context alone.
void lightingpg::OnColorChosen(rgbcolor color, uint32_t uContext)
{
    Program().SetColor(uContext, color);
    lighting::SetState(LIGHTSTATE_IDLE);
}

// Runs for user moves and also when ShowSlider loads a level. While the gate is closed it claims
// the notice but stores nothing.
uint32_t lightingpg::OnSlider(uint32_t uCode, uint32_t uRow, uint32_t uLevel)
{
    if (!m_byShown)
        return 1;
    switch (uRow) {
    case LIGHTROW_SCREEN:
        // One slider serves both states of the screen, so both levels are written; Item() reads
        // back the idle one.
        vCfgSetting.SetLightLevel(LIGHT_SCREEN, UI_IDLE, uLevel);
        vCfgSetting.SetLightLevel(LIGHT_SCREEN, UI_DISPENSE, uLevel);
        lighting::SetState(LIGHTSTATE_IDLE);
        break;
    case LIGHTROW_NOZZLE_IDLE:
        vCfgSetting.SetLightLevel(LIGHT_NOZZLE, UI_IDLE, uLevel);
        lighting::SetState(LIGHTSTATE_IDLE);
        break;
    case LIGHTROW_NOZZLE_DISPENSE:
        vCfgSetting.SetLightLevel(LIGHT_NOZZLE, UI_DISPENSE, uLevel);
        // Only a drag may switch to the dispensing light. A plain position notice also comes from
        // loading the slider, and would otherwise light the nozzle for dispensing just by laying
        // out the page.
        if (uCode == CTLN_SCROLL_DRAG)
            lighting::SetState(LIGHTSTATE_DISPENSE);
        break;
    case LIGHTROW_SPEED:
        if (m_byRgb)
            Program().SetSpeed(uLevel);
        break;
    case LIGHTROW_BRIGHTNESS:
        // A mono ribbon has its brightness among the light levels, an RGB ribbon in its idle
        // program; Item() reads from the same two places.
        if (m_byMono) {
            vCfgSetting.SetLightLevel(LIGHT_RIBBON, UI_IDLE, uLevel);
            lighting::SetState(LIGHTSTATE_IDLE);
        } else if (m_byRgb) {
            Program().SetBrightness(uLevel);
        }
        break;
    default: break;
    }
    return 1;
}

// The dispensing levels show while their slider is held.
uint32_t lightingpg::OnSliderHeld(uint32_t uRow)
{
    if (uRow == LIGHTROW_NOZZLE_DISPENSE)
        lighting::SetState(LIGHTSTATE_DISPENSE);
    return 1;
}

// Needs no row id: going back to idle ends the dispensing light, and for the other sliders it asks
// for the idle state again.
uint32_t lightingpg::OnSliderReleased()
{
    lighting::SetState(LIGHTSTATE_IDLE);
    return 1;
}

uint32_t lightingpg::OnTrail(control* pSender, uint32_t uLevel)
{
    // Closed before the base class acts on the trail, so slider notices that arrive during or
    // after the change of page don't reach the settings. OnShown opens it again.
    m_byShown = 0;
    return treelayout::OnEvent(PAGESRC_STACK, pSender, CTLN_TRAIL_LEVEL, uLevel, 0);
}

// Shows or hides one row's controls and returns its length. Without a ribbon none of the four
// ribbon rows shows; a mono ribbon has brightness only. An RGB ribbon has the program choice, and
// with it speed and brightness for the spectrum, one colour button for one colour, or speed and
// both buttons for two colours.
int32_t lightingpg::Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail)
{
    const cmnctl::point pt = {x, y};
    const cfglight& program = Program();
    const bool bSequence = IsSequence(program);
    switch (uItem) {
    case ITEM_SCREEN:
        // The slider's own length is dropped, because the strip below it is measured from the same
        // start and reaches further.
        ShowSlider(uDirection, LIGHTROW_SCREEN, vCfgSetting.GetLightLevel(LIGHT_SCREEN, UI_IDLE), pt, iAvail);
        return ShowStrip(uDirection, pt, iAvail);
    case ITEM_NOZZLE_IDLE:
        return ShowSlider(uDirection, LIGHTROW_NOZZLE_IDLE, vCfgSetting.GetLightLevel(LIGHT_NOZZLE, UI_IDLE), pt,
                          iAvail);
    case ITEM_NOZZLE_DISPENSE:
        return ShowSlider(uDirection, LIGHTROW_NOZZLE_DISPENSE, vCfgSetting.GetLightLevel(LIGHT_NOZZLE, UI_DISPENSE),
                          pt, iAvail);
    case ITEM_PROGRAM:
        if (!m_byRgb)
            return cmnctl::HideInRow(m_pProgram.get());
        // A sequence with an active count below 2 counts as one colour, the same limit that the
        // speed row and ShowColors use.
        m_pProgram->Select(!bSequence                         ? LIGHTPROGRAM_SPECTRUM
                           : program.GetActive() < TWO_COLORS ? LIGHTPROGRAM_ONE_COLOR
                                                              : LIGHTPROGRAM_TWO_COLORS);
        return cmnctl::ShowInRow(uDirection, m_pProgram.get(), pt);
    case ITEM_SPEED:
        if (!m_byRgb || (bSequence && program.GetActive() < TWO_COLORS))
            return cmnctl::HideInRow(&GetSlider(LIGHTROW_SPEED));
        return ShowSlider(uDirection, LIGHTROW_SPEED, program.GetSpeed(), pt, iAvail);
    case ITEM_BRIGHTNESS:
        if (m_byMono)
            return ShowSlider(uDirection, LIGHTROW_BRIGHTNESS, vCfgSetting.GetLightLevel(LIGHT_RIBBON, UI_IDLE), pt,
                              iAvail);
        if (m_byRgb && !bSequence)
            return ShowSlider(uDirection, LIGHTROW_BRIGHTNESS, program.GetBrightness(), pt, iAvail);
        return cmnctl::HideInRow(&GetSlider(LIGHTROW_BRIGHTNESS));
    case ITEM_COLORS:
        if (m_byRgb && bSequence)
            return ShowColors(uDirection, pt);
        // HideColors returns no length, so the row is reported as absent here.
        HideColors();
        return cmnctl::HIER_NO_ROW;
    default: return cmnctl::HIER_NO_ROW;
    }
}

int32_t lightingpg::ShowSlider(uint32_t uDirection, uint32_t uRow, uint32_t uLevel, const cmnctl::point& pt,
                               int32_t iAvail)
{
    lightingadj& slider = GetSlider(uRow);
    cmnctl::SetRectAtAnchor(uDirection, &slider, pt, iAvail, SLIDER_DEPTH, cmnctl::ANCHOR_TL);
    // Sends a position notice that ends in OnSlider and is stored, so uLevel must be the value now
    // in the settings.
    slider.SetLevel(uLevel);
    return cmnctl::ShowInRow(uDirection, &slider, pt);
}

// Five grey patches under the screen slider, to judge the brightness by.
int32_t lightingpg::ShowStrip(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail)
{
    // Whole pixels only: 627 gives patches of 125 at 0, 125, 250, 375 and 500, and the last 2
    // pixels stay free.
    const int32_t iPatch = iAvail / int32_t(LIGHTING_PATCH_CNT);
    for (uint32_t u = 0; u < LIGHTING_PATCH_CNT; ++u) {
        cmnctl::point ptPatch;
        cmnctl::OffsetPoint(ptPatch, pt, uDirection, iPatch * int32_t(u), SLIDER_DEPTH + STRIP_GAP);
        cmnctl::SetRectAtAnchor(uDirection, m_apPatches[u].get(), ptPatch, iPatch, STRIP_DEPTH, cmnctl::ANCHOR_TL);
        m_apPatches[u]->SetVisible(true);
    }
    // All patches have the same depth and offset, so the first one stands for the strip. It starts
    // 50 + 25 = 75 into the row and ends at 150.
    return cmnctl::RowLength(uDirection, m_apPatches[0].get(), pt);
}

int32_t lightingpg::ShowColors(uint32_t uDirection, const cmnctl::point& pt)
{
    const cfglight& program = Program();
    // At least one button is shown, so iLength is replaced in the first pass.
    const uint32_t uShown = program.GetActive() < TWO_COLORS ? 1 : LIGHTING_COLOR_CNT;
    int32_t iLength = cmnctl::HIER_NO_ROW;
    for (uint32_t u = 0; u < LIGHTING_COLOR_CNT; ++u) {
        cmnctl::menubtn& btn = *m_apColorBtns[u];
        borderrect& swatch = *m_apSwatches[u];
        if (u >= uShown) {
            cmnctl::HideInRow(&btn);
            swatch.SetVisible(false);
            continue;
        }
        cmnctl::point ptBtn;
        // The second button starts at 150 + 20 = 170 along the row.
        cmnctl::OffsetPoint(ptBtn, pt, uDirection, int32_t(u) * (COLOR_BTN_LENGTH + COLOR_BTN_GAP), 0);
        cmnctl::SetRectAtAnchor(uDirection, &btn, ptBtn, COLOR_BTN_LENGTH, COLOR_BTN_DEPTH, cmnctl::ANCHOR_TL);
        iLength = cmnctl::ShowInRow(uDirection, &btn, ptBtn);
        // The swatch lies in the button's own coordinates.
        const rect& rBtn = btn.GetRect();
        // Taken from the button's actual rectangle, as its length and depth swap between width and
        // height with the direction. An upright 150 by 100 button leaves 110 by 60.
        swatch.SetRect({SWATCH_INSET, SWATCH_INSET, rBtn.w - 2 * SWATCH_INSET, rBtn.h - 2 * SWATCH_INSET});
        swatch.SetFill(rgbcolor::Level(program.GetColor(u)));
        swatch.SetVisible(true);
    }
    return iLength;
}

void lightingpg::HideColors()
{
    for (uint32_t u = 0; u < LIGHTING_COLOR_CNT; ++u) {
        cmnctl::HideInRow(m_apColorBtns[u].get());
        m_apSwatches[u]->SetVisible(false);
    }
}
