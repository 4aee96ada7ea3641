/*
 * Shows the model's valves through a scrolling window of tiles and acts on them according to the
 * selected task. Tile and drop area numbers are relative to m_uFirstLine, so Refresh works them
 * out again after a scroll, and clicks and drops add the same offset to get back to a valve index.
 * OnTask switches between two layouts, one with movable pucks and one with fixed markers in their
 * place. A drop is not stored at once: OnDrop leaves one pending assignment, and a later Tick
 * writes it to the settings.
 */
#include "service/configpg.h"

#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "dispctllib/ctl.h"
#include "gfx/bmpfonts.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "runtime/assertfail.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 3;
// Indexed by configtask; the same texts name the radio's choices and the buttons on the tiles.
constexpr uint32_t TEXT_TASKS[CONFIGTASK_CNT] = {41, 126, 138};
// Index 1 is the choice for the ice mode being set, as OnShow and OnIceMode map it.
constexpr uint32_t TEXT_ICE_MODES[] = {47, 46};

constexpr uint32_t ALIGN_CENTRE = 1;
constexpr uint32_t VANCHOR_TOP = 0x10;
constexpr uint32_t VANCHOR_MIDDLE = 0x20;
constexpr uint32_t VANCHOR_BOTTOM = 0x30;
constexpr int32_t HEADING_MARGIN = 5;
constexpr int32_t TASK_MARGIN = 10;
constexpr int32_t PUCK_LABEL_MARGIN = 5;

const svcbuild::labelrec TASK_HEADING = {{790, 0, 184, 50}, 40, nullptr, 0};
const svcbuild::labelrec RATIO_HEADING = {{135, 70, 25, 150}, 45, nullptr, ALIGN_CENTRE};
const svcbuild::labelrec DRAG_HINT = {{160, 309, 25, 150}, 53, &bmpfont33, ALIGN_CENTRE};
const svcbuild::labelrec SODA_HEADING = {{235, 230, 25, 150}, 140, nullptr, ALIGN_CENTRE};
const svcbuild::labelrec WATER_HEADING = {{235, 390, 25, 150}, 139, nullptr, ALIGN_CENTRE};
constexpr rect TASKS_RECT = {70, 0, 720, 50};
constexpr rect SCROLL_RECT = {169, 718, 785, 50};
// Begins 150 later than SCROLL_RECT but ends at the same 954, which frees the low end for the
// pucks and their labels.
constexpr rect SCROLL_RECT_WATER = {319, 718, 635, 50};
constexpr int32_t ICE_X = 85;
constexpr int32_t ICE_Y = 70;
constexpr uint32_t LINES_VISIBLE = 3;

// The Water Btns task lays the lines closer, with room for the pucks.
constexpr int32_t LINE_STEP_WATER = 215;
// Puck drop areas and snap points follow that layout.
constexpr int32_t AREA_X = 716;
constexpr int32_t AREA_Y = 37;
constexpr int32_t AREA_W = 215;
constexpr int32_t AREA_H = 160;
constexpr int32_t SNAP_X = 774;
constexpr int32_t SNAP_Y = 64;
// The marker on a tile of the wider layout.
constexpr int32_t MARKER_X = 774;
constexpr int32_t MARKER_Y = 64;
constexpr int32_t PUCK_HOME_X = 182;
constexpr int32_t PUCK_HOME_Y = 330;
constexpr int32_t PUCK_STEP_Y = 160;
constexpr int32_t PUCK_SIZE = 56;
constexpr int32_t PUCK_Z = 100;
// Puts a puck of size 56 wholly off the screen, from -100 to -44.
constexpr int32_t PARK = -100;
// Area numbers: 0 is home, a tile's area is its index plus 1, and -1 is no area.
constexpr int32_t AREA_HOME = 0;
constexpr int32_t AREA_NONE = -1;
constexpr rect PUCK_LABEL_RECT = {185, 230, 50, 150};

// The puck's layers, from the fixed images.
constexpr uint32_t IMG_PUCK = 7;
constexpr uint32_t IMG_PUCK_BORDER = 8;
constexpr uint32_t IMG_PUCK_FACE = 19;
constexpr int32_t PUCK_FACE_OFFSET = 5;
constexpr uint32_t IMG_PUCK_KIND[CFG_WATER_BTN_CNT] = {33, 34};
constexpr argb PUCK_TEXT = PALETTE_TEXT;
constexpr argb MARKER_TEXT = PALETTE_TEXT_LIGHT;

// Pucks and markers share these layers and differ only in the two colours passed in. uButton
// indexes IMG_PUCK_KIND, so it must be below CFG_WATER_BTN_CNT.
void SetLayers(token& tok, uint32_t uButton, argb cFirst, argb cText)
{
    tok.SetLayer0(IMGCAT_FIXED, IMG_PUCK);
    tok.SetLayer1(IMGCAT_FIXED, IMG_PUCK_BORDER);
    tok.SetLayer2(IMGCAT_FIXED, IMG_PUCK_KIND[uButton]);
    tok.SetLayer3(IMGCAT_FIXED, IMG_PUCK_FACE, PUCK_FACE_OFFSET, PUCK_FACE_OFFSET);
    tok.SetColourA(cFirst);
    tok.SetColourB(PALETTE_BACKDROP);
    tok.SetTextColour(cText);
}

void MakeHeading(cmnctl::txtlabel& label, const svcbuild::labelrec& rec, uint32_t uVAnchor)
{
    svcbuild::ApplyLabel(label, rec);
    label.SetVAlign(uVAnchor);
    label.SetMarginAcross(HEADING_MARGIN);
}

wstr PhysicalName(int32_t iValve)
{
    return iValve >= 0 ? vCfgModel.GetValve(uint32_t(iValve)).sPhysical : wstr();
}

} // namespace

configpg::configpg(myscrnman* pScreen)
    : controlstack(nullptr, false, pScreen->GetScreenRect()), m_uFirstLine(0), m_uTask(CONFIGTASK_CONFIGURE),
      m_bPending(false), m_iCountdown(0), m_uPendingButton(WATERBTN_SODA), m_iPendingValve(-1)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pTaskHeading.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pTasks.reset(new cmnctl::radio(pScreen, uDir ^ cmnctl::DIR_VERTICAL, this, CONFIG_TASK_ID));
    m_pScroll.reset(new cmnctl::scrollbar(pScreen, uDir, this, CONFIG_SCROLL_ID));
    m_pRatioHeading.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pIceMode.reset(new cmnctl::dropradio(pScreen, uDir, this, CONFIG_ICE_ID));
    m_pDragHint.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pSodaHeading.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pWaterHeading.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    for (uint32_t u = 0; u < VALVETILE_CNT; ++u)
        m_aTiles[u].Create(pScreen, this, u, false);
    for (uint32_t b = 0; b < CFG_WATER_BTN_CNT; ++b) {
        configpuck& puck = m_aPucks[b];
        puck.pDrag.reset(new drag(this, CONFIG_PUCK_ID + b));
        // The token is a child of the drag, so it moves along with it, and its rectangle starts at
        // 0, 0.
        puck.pToken.reset(new token(puck.pDrag.get()));
        puck.pMarker.reset(new token(this));
        puck.pLabel.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    }

    svcbuild::ApplyLabel(*m_pTaskHeading, TASK_HEADING);
    m_pTaskHeading->SetRotation(0);
    m_pTaskHeading->SetVAlign(VANCHOR_MIDDLE);
    m_pTaskHeading->SetMarginAlong(TASK_MARGIN);
    svcbuild::SetRadioTexts(*m_pTasks, TEXT_TASKS);
    m_pTasks->SetAutoSize(true);
    m_pTasks->SetFramed(false);
    m_pTasks->SetShowArrows(true);
    m_pTasks->SetRect(TASKS_RECT);
    m_pScroll->SetRect(SCROLL_RECT);
    MakeHeading(*m_pRatioHeading, RATIO_HEADING, VANCHOR_BOTTOM);
    m_pIceMode->SetOptionCount(uint32_t(std::size(TEXT_ICE_MODES)));
    for (uint32_t u = 0; u < std::size(TEXT_ICE_MODES); ++u)
        m_pIceMode->SetButtonTextId(u, TEXT_ICE_MODES[u]);
    m_pIceMode->SetPos(ICE_X, ICE_Y);
    MakeHeading(*m_pDragHint, DRAG_HINT, VANCHOR_TOP);
    MakeHeading(*m_pSodaHeading, SODA_HEADING, VANCHOR_BOTTOM);
    MakeHeading(*m_pWaterHeading, WATER_HEADING, VANCHOR_BOTTOM);
    for (uint32_t b = 0; b < CFG_WATER_BTN_CNT; ++b) {
        configpuck& puck = m_aPucks[b];
        const int32_t iHomeY = PUCK_HOME_Y + PUCK_STEP_Y * int32_t(b);
        puck.pDrag->SetRect(rect{PUCK_HOME_X, iHomeY, PUCK_SIZE, PUCK_SIZE});
        puck.pDrag->SetZ(PUCK_Z);
        puck.pDrag->SetMode(DRAG_MODE_DEFAULT0);
        // Home takes no drop: it has no width.
        puck.pDrag->SetBox(AREA_HOME, rect{PUCK_HOME_X, iHomeY, 0, PUCK_SIZE}, PUCK_HOME_X, iHomeY);
        puck.pToken->SetRect(rect{0, 0, PUCK_SIZE, PUCK_SIZE});
        SetLayers(*puck.pToken, b, PALETTE_FACE, PUCK_TEXT);
        SetLayers(*puck.pMarker, b, PALETTE_DARK, MARKER_TEXT);
        puck.pMarker->SetRect(rect{PARK, PARK, PUCK_SIZE, PUCK_SIZE});
        puck.pMarker->SetZ(PUCK_Z);
        puck.pLabel->SetRect(rect{PUCK_LABEL_RECT.x, PUCK_LABEL_RECT.y + PUCK_STEP_Y * int32_t(b), PUCK_LABEL_RECT.w,
                                  PUCK_LABEL_RECT.h});
        puck.pLabel->SetColour(PALETTE_TEXT_LIGHT);
        puck.pLabel->SetBackColour(PALETTE_DARK);
        puck.pLabel->SetVAlign(VANCHOR_MIDDLE);
        puck.pLabel->SetMarginAlong(PUCK_LABEL_MARGIN);
        puck.pLabel->SetVisible(false);
    }

    LayTiles(VALVETILE_LINE_STEP);
    m_pTasks->Select(CONFIGTASK_CONFIGURE);
}

configpg::~configpg() = default;

uint32_t configpg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    switch (uCode) {
    case CTLN_PAGE_SHOWN: OnShow(); return 1;
    case CTLN_CLICK:
    case CTLN_HOLD:
    // Hold notices go in with the id ~0, which matches no control, so they are taken as handled
    // without any effect.
    case CTLN_HOLD_END: return OnClick(uCode == CTLN_CLICK ? uA : ~0u, uB);
    case CTLN_SCROLL_POS: return uA == CONFIG_SCROLL_ID ? OnScroll(uB) : 0;
    // The subtraction is unsigned, so one comparison checks both ends: 401 gives puck 1, while 399
    // wraps to 4294967295 and is ignored. The scroll bar has the id 400 as well; only the notice
    // code tells it from the first puck.
    case DRAGN_SNAPPED: return uA - CONFIG_PUCK_ID < CFG_WATER_BTN_CNT ? OnDrop(uA - CONFIG_PUCK_ID, int32_t(uB)) : 0;
    case CTLN_TRAIL_LEVEL: return OnTrail(uA);
    default: return 0;
    }
}

uint32_t configpg::OnClick(uint32_t uId, uint32_t uB)
{
    if (uId == CONFIG_TASK_ID)
        OnTask(uB);
    else if (uId == CONFIG_ICE_ID)
        OnIceMode(uB);
    else if (uId < VALVETILE_CNT)
        OnValveButton(uId);
    return 1;
}

uint32_t configpg::OnScroll(uint32_t uPos)
{
    m_uFirstLine = uPos;
    Refresh();
    return 1;
}

uint32_t configpg::OnTrail(uint32_t uLevel)
{
    for (uint32_t uSlot = 0; uSlot < CTL_NUM_SLOTS; ++uSlot)
        ctl::StopDispense(uSlot);
    g_menuTemplate.PopTo(uLevel);
    return 1;
}

void configpg::OnShow()
{
    g_menuTemplate.SetTitle(TEXT_TITLE);
    // Rounds up to whole lines: with four tiles a line, 13 valves would make (13 + 3) / 4 = 4
    // lines, more than the 3 visible, so the scroll bar would show.
    const uint32_t uLines = (vCfgModel.GetValveCount() + VALVETILE_PER_LINE - 1) / VALVETILE_PER_LINE;
    m_pScroll->SetRange(uLines, LINES_VISIBLE);
    m_pScroll->SetVisible(uLines > LINES_VISIBLE);
    // Read back after SetRange, since a new range may move the position, and Refresh needs the one
    // that holds now.
    m_uFirstLine = m_pScroll->GetPos();
    Refresh();
    m_pIceMode->Select(vCfgSetting.GetIceMode() ? 1 : 0);
    OnTask(m_pTasks->GetSelected());
}

// Drop areas are set before the pucks are placed, because PlacePuckAt selects an area by its
// number. Tiles past the last valve are hidden and lose their area, so no puck can be assigned
// there.
void configpg::Refresh()
{
    const uint32_t uCount = vCfgModel.GetValveCount();
    for (uint32_t u = 0; u < VALVETILE_CNT; ++u) {
        const uint32_t n = VALVETILE_PER_LINE * m_uFirstLine + u;
        if (n < uCount) {
            m_aTiles[u].Fill(n);
            SetDropArea(u, vCfgSetting.GetValve(n).GetFunction() == cfgvalve::WATER);
        } else {
            m_aTiles[u].Hide();
            SetDropArea(u, false);
        }
    }
    for (uint32_t b = 0; b < CFG_WATER_BTN_CNT; ++b)
        PlacePuck(b, vCfgSetting.GetWaterBtnConfig(b));
    UpdateButtons();
}

void configpg::LayTiles(int32_t iLineStep)
{
    for (uint32_t u = 0; u < VALVETILE_CNT; ++u)
        m_aTiles[u].Place(valvetile::OriginX(u, iLineStep), valvetile::OriginY(u));
}

void configpg::SetDropArea(uint32_t uTile, bool bWater)
{
    const int32_t r = int32_t(uTile / VALVETILE_PER_LINE);
    const int32_t c = int32_t(uTile % VALVETILE_PER_LINE);
    for (configpuck& puck : m_aPucks) {
        if (bWater)
            puck.pDrag->SetBox(int32_t(uTile) + 1,
                               rect{AREA_X - AREA_W * r, AREA_Y + VALVETILE_STEP_Y * c, AREA_W, AREA_H},
                               SNAP_X - AREA_W * r, SNAP_Y + VALVETILE_STEP_Y * c);
        else
            puck.pDrag->ClearBox(int32_t(uTile) + 1);
    }
}

// A flavour valve always qualifies; a brand valve needs at least one water type for its own
// technology.
bool configpg::MayConfigure(uint32_t uValve) const
{
    const cfgvalve& valve = vCfgSetting.GetValve(uValve);
    return valve.GetFunction() == cfgvalve::FLAVOR ||
           (valve.GetFunction() == cfgvalve::BRAND && vCfgSetting.GetWaterTypeCount(valve.GetTech()) > 0);
}

void configpg::UpdateButtons()
{
    const uint32_t uCount = vCfgModel.GetValveCount();
    for (uint32_t u = 0; u < VALVETILE_CNT; ++u) {
        const uint32_t n = VALVETILE_PER_LINE * m_uFirstLine + u;
        if (n >= uCount)
            continue;
        // Disabled is the starting value, so the water task, which the condition below does not
        // name, leaves the buttons of all filled tiles disabled.
        uint32_t uState = cmnctl::MENUBTN_DISABLED;
        if (m_uTask == CONFIGTASK_TYPE || (m_uTask == CONFIGTASK_CONFIGURE && MayConfigure(n)))
            uState = cmnctl::MENUBTN_NORMAL;
        m_aTiles[u].pButton->SetState(uState);
    }
}

void configpg::OnTask(uint32_t uTask)
{
    if (uTask >= CONFIGTASK_CNT)
        return;
    const bool bWater = uTask == CONFIGTASK_WATER;
    m_pDragHint->SetVisible(bWater);
    m_pSodaHeading->SetVisible(bWater);
    m_pWaterHeading->SetVisible(bWater);
    LayTiles(bWater ? LINE_STEP_WATER : VALVETILE_LINE_STEP);
    // Has to follow LayTiles, which lays the tiles out anew.
    if (bWater)
        for (valvetile& tile : m_aTiles)
            tile.pButton->SetPos(PARK, PARK);
    m_pScroll->SetRect(bWater ? SCROLL_RECT_WATER : SCROLL_RECT);
    for (configpuck& puck : m_aPucks) {
        puck.pDrag->SetVisible(bWater);
        puck.pLabel->SetVisible(bWater);
        puck.pMarker->SetVisible(!bWater);
    }
    m_uTask = uTask;
    for (valvetile& tile : m_aTiles)
        tile.pButton->SetTextId(TEXT_TASKS[uTask]);
    // Each puck is placed again in the area it already has, which brings its marker into line with
    // it.
    for (uint32_t b = 0; b < CFG_WATER_BTN_CNT; ++b)
        PlacePuckAt(b, m_aPucks[b].pDrag->GetSelected());
    UpdateButtons();
}

// Does not rely on the button's state: the index and MayConfigure are tested again. SetShared
// comes before Push so that the pushed page finds the valve index when it is shown.
void configpg::OnValveButton(uint32_t uTile)
{
    const uint32_t n = VALVETILE_PER_LINE * m_uFirstLine + uTile;
    if (n >= vCfgModel.GetValveCount())
        return;
    if (m_uTask == CONFIGTASK_CONFIGURE && MayConfigure(n)) {
        pages::SetShared(int32_t(n));
        g_menuTemplate.Push(PAGE_VCONF);
    } else if (m_uTask == CONFIGTASK_TYPE) {
        pages::SetShared(int32_t(n));
        g_menuTemplate.Push(PAGE_VTYPE);
    }
}

void configpg::OnIceMode(uint32_t uChoice)
{
    // Choosing the mode already stored changes nothing. Without this test, a notice from the
    // Select in OnShow would reset every valve's ratio each time the page is shown.
    if ((uChoice != 0) == vCfgSetting.GetIceMode())
        return;
    vCfgSetting.SetIceMode(uChoice != 0);
    // Each valve's own ratio goes, so its syrup's ratio for the mode applies.
    for (uint32_t u = 0; u < vCfgModel.GetValveCount(); ++u)
        vCfgSetting.GetValve(u).ResetRatio();
    Refresh();
}

void configpg::ShowPuckName(uint32_t uButton, int32_t iValve)
{
    m_aPucks[uButton].pLabel->SetText(PhysicalName(iValve));
}

void configpg::PlacePuck(uint32_t uButton, int32_t iValve)
{
    // The label names the valve even while its tile is scrolled out of view.
    ShowPuckName(uButton, iValve);
    if (iValve < 0) {
        PlacePuckAt(uButton, AREA_HOME);
        return;
    }
    const int32_t t = iValve - int32_t(VALVETILE_PER_LINE * m_uFirstLine);
    PlacePuckAt(uButton, t >= 0 && t < int32_t(VALVETILE_CNT) ? t + 1 : AREA_NONE);
}

void configpg::PlacePuckAt(uint32_t uWat, int32_t iArea)
{
    ASSERT(uWat<2);
    configpuck& puck = m_aPucks[uWat];
    if (iArea == AREA_NONE) {
        puck.pDrag->Select(AREA_NONE, false);
        puck.pDrag->SetPos(PARK, PARK);
        puck.pMarker->SetPos(PARK, PARK);
        return;
    }
    puck.pDrag->Select(iArea, true);
    if (iArea == AREA_HOME) {
        puck.pMarker->SetPos(PARK, PARK);
        return;
    }
    const uint32_t t = uint32_t(iArea - 1);
    // Markers use the wider line step because they are visible only outside the water task, where
    // the tiles are laid that way. The puck takes its place from the drop area instead.
    puck.pMarker->SetPos(MARKER_X - VALVETILE_LINE_STEP * int32_t(t / VALVETILE_PER_LINE),
                         MARKER_Y + VALVETILE_STEP_Y * int32_t(t % VALVETILE_PER_LINE));
}

uint32_t configpg::OnDrop(uint32_t uWat, int32_t iArea)
{
    // The range matters below, where 1 - uWat picks the other puck; that works only with exactly
    // two.
    ASSERT(uWat<2);
    int32_t iValve = -1;
    if (iArea > 0 && m_aPucks[1 - uWat].pDrag->GetSelected() != iArea)
        iValve = int32_t(VALVETILE_PER_LINE * m_uFirstLine) + iArea - 1;
    // One assignment waits at a time: a newer drop replaces it.
    m_bPending = true;
    m_iCountdown = 1;
    m_uPendingButton = uWat;
    m_iPendingValve = iValve;
    ShowPuckName(uWat, iValve);
    if (iValve < 0)
        PlacePuckAt(uWat, AREA_HOME);
    return 1;
}

void configpg::Tick()
{
    controlstack::Tick();
    WritePending();
}

// With a countdown of 1, the first call after a drop takes it to 0 and returns, and the second
// writes. A valve of -1 is written like any other, which clears the button's assignment.
void configpg::WritePending()
{
    if (!m_bPending)
        return;
    if (m_iCountdown > 0) {
        --m_iCountdown;
        return;
    }
    m_bPending = false;
    vCfgSetting.SetWaterBtnConfig(m_uPendingButton, m_iPendingValve);
}
