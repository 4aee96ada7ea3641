/*
 * Lets an operator switch crew service, nutrition information, the custom background, the volume
 * unit and the clock format from rows of a tree page. The constructor makes the radios once;
 * Item() then places a row on request and first selects the option that vCfgSetting holds, so the
 * settings stay the only lasting state. A click travels through OnEvent() to OnChoice(), which
 * writes the option straight to vCfgSetting without a separate save step. Leaving the page passes
 * through OnTrail(), which reloads the custom images before the base class handles the event.
 */
#include "service/systempg.h"

#include <iterator>

#include "cmnctl/direction.h"
#include "config/cfgsetting.h"
#include "gfx/bmpfonts.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "service/svcbuild.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 179;

// These numbers tie a row of ROWS to its case in Item(). They are neither positions nor control
// ids: the background is item 5 yet stands before the unit, item 4, and clicks carry the SYSTEM_
// ids instead.
enum systemitem : uint32_t {
    ITEM_UI = 1,
    ITEM_CREW = 2,
    ITEM_NUTRITION = 3,
    ITEM_UNIT = 4,
    ITEM_BACKGROUND = 5,
    ITEM_CLOCK = 8,
};

const cmnctl::hieritem ROWS[] = {
    {1, ITEM_UI, 48},          {1, ITEM_CREW, 249}, {1, ITEM_NUTRITION, 180},
    {1, ITEM_BACKGROUND, 246}, {1, ITEM_UNIT, 188}, {1, ITEM_CLOCK, 309},
};

// The index is the radio's option, and option 1 must stay the "on" one, since OnChoice() reads any
// non-zero option as on.
const uint32_t ON_OFF_TEXTS[] = {150, 151};
// Option 1 is the 12-hour clock, matching SetUse12Hour(bOn).
const uint32_t CLOCK_TEXTS[] = {313, 312};
constexpr uint32_t TEXT_NUT_NOTE = 181;
constexpr uint32_t UNIT_CNT = 2;

// The note is a band above the nutrition radio, reaching a little back
// towards the row's label.
constexpr int32_t NOTE_MARGIN = 5;
constexpr uint32_t NOTE_HALIGN = 0;
constexpr uint32_t NOTE_VALIGN = 48;
constexpr int32_t NOTE_DEPTH = 23;
constexpr int32_t NOTE_BACK = 6;
constexpr int32_t NOTE_GAP = 2;
// The background's radio waits further off than the others.
constexpr cmnctl::point BACKGROUND_PARK = {0, -500};

} // namespace

systempg::systempg(myscrnman* pScreen) : treelayout(pScreen, TEXT_TITLE, uint32_t(std::size(ROWS)), ROWS)
{
    const uint32_t uDir = pScreen->GetDirection();
    control* pGroup = &GetGroup();
    m_pUI.reset(new cmnctl::radio(pScreen, uDir, pGroup, SYSTEM_UI_ID));
    m_pCrew.reset(new cmnctl::radio(pScreen, uDir, pGroup, SYSTEM_CREW_ID));
    m_pNutNote.reset(new cmnctl::txtlabel(pScreen, uDir, pGroup));
    m_pNutrition.reset(new cmnctl::radio(pScreen, uDir, pGroup, SYSTEM_NUTRITION_ID));
    m_pUnit.reset(new cmnctl::radio(pScreen, uDir, pGroup, SYSTEM_UNIT_ID));
    m_pClock.reset(new cmnctl::radio(pScreen, uDir, pGroup, SYSTEM_CLOCK_ID));
    m_pBackground.reset(new cmnctl::radio(pScreen, uDir, pGroup, SYSTEM_BACKGROUND_ID));

    m_pUI->SetOptionCount(1);
    svcbuild::SetRadioTexts(*m_pCrew, ON_OFF_TEXTS);
    m_pNutNote->SetTextId(TEXT_NUT_NOTE);
    m_pNutNote->SetFont(&bmpfont43);
    m_pNutNote->SetMarginAcross(NOTE_MARGIN);
    m_pNutNote->SetAlign(NOTE_HALIGN, NOTE_VALIGN);
    svcbuild::SetRadioTexts(*m_pNutrition, ON_OFF_TEXTS);
    // A name's position is the unit's value: OnChoice() stores the option number as the volume
    // unit and Item() selects by it.
    const uint32_t auUnits[UNIT_CNT] = {cfgsetting::GetVolumeUnitName(0), cfgsetting::GetVolumeUnitName(1)};
    svcbuild::SetRadioTexts(*m_pUnit, auUnits);
    svcbuild::SetRadioTexts(*m_pClock, CLOCK_TEXTS);
    svcbuild::SetRadioTexts(*m_pBackground, ON_OFF_TEXTS);
}

systempg::~systempg()
{
    // The controls go in the reverse order of their creation, and before the base class, whose
    // group is their parent.
    m_pBackground.reset();
    m_pClock.reset();
    m_pUnit.reset();
    m_pNutrition.reset();
    m_pNutNote.reset();
    m_pCrew.reset();
    m_pUI.reset();
}

uint32_t systempg::OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uSource == PAGESRC_STACK) {
        switch (uCode) {
        case CTLN_CLICK: return OnChoice(uA, uB);
        case CTLN_HOLD:
        // Holds are answered here and do not reach treelayout.
        case CTLN_HOLD_END: return 1;
        case CTLN_TRAIL_LEVEL: return OnTrail(pSender, uA);
        default: break;
        }
    }
    return treelayout::OnEvent(uSource, pSender, uCode, uA, uB);
}

// The setters store the same value again when the selected button is
// chosen again; they repaint nothing then.
uint32_t systempg::OnChoice(uint32_t uId, uint32_t uOption)
{
    const bool bOn = uOption != 0;
    switch (uId) {
    case SYSTEM_NUTRITION_ID: vCfgSetting.SetNutritionOn(bOn); break;
    case SYSTEM_CREW_ID: vCfgSetting.SetCrewMode(bOn); break;
    case SYSTEM_UI_ID:
        vCfgSetting.SetMainUI(uOption);
        // Of all the choices only this one asks for a new layout; the others leave the rows as
        // they stand.
        Refresh();
        break;
    case SYSTEM_UNIT_ID: vCfgSetting.SetVolumeUnit(uOption); break;
    case SYSTEM_BACKGROUND_ID: vCfgSetting.SetCustomBackground(bOn); break;
    case SYSTEM_CLOCK_ID: vCfgSetting.SetUse12Hour(bOn); break;
    default: break;
    }
    return 1;
}

// Also when nothing changed: the main screen then shows the background
// the settings name.
uint32_t systempg::OnTrail(control* pSender, uint32_t uLevel)
{
    images::Reload(IMGCAT_CUSTOM);
    return treelayout::OnEvent(PAGESRC_STACK, pSender, CTLN_TRAIL_LEVEL, uLevel, 0);
}

int32_t systempg::Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail)
{
    const cmnctl::point pt = {x, y};
    switch (uItem) {
    case ITEM_UI: return cmnctl::HideInRow(m_pUI.get());
    case ITEM_CREW:
        // Selecting on each layout brings the radio back in line with the setting, even if that
        // was changed elsewhere.
        m_pCrew->Select(vCfgSetting.IsCrewMode() ? 1 : 0);
        return cmnctl::AnswerRow(uDirection, m_pCrew.get(), pt,
                                 vCfgSetting.IsCrewAllowed() && vCfgSetting.IsSelfAllowed());
    case ITEM_NUTRITION:
        m_pNutrition->Select(vCfgSetting.IsNutritionOn() ? 1 : 0);
        return ShowNutrition(uDirection, pt, iAvail);
    case ITEM_UNIT:
        m_pUnit->Select(vCfgSetting.GetVolumeUnit());
        return cmnctl::ShowInRow(uDirection, m_pUnit.get(), pt);
    case ITEM_BACKGROUND:
        m_pBackground->Select(vCfgSetting.IsCustomBackground() ? 1 : 0);
        // Without a custom background there is nothing to switch, so the radio is parked out of
        // the way; the stored choice itself is kept.
        if (!vCfgSetting.HasCustomBackground())
            return cmnctl::HideInRow(m_pBackground.get(), BACKGROUND_PARK);
        return cmnctl::ShowInRow(uDirection, m_pBackground.get(), pt);
    case ITEM_CLOCK:
        m_pClock->Select(vCfgSetting.GetUse12Hour() ? 1 : 0);
        return cmnctl::AnswerRow(uDirection, m_pClock.get(), pt, cfgsetting::Is12HourAllowed());
    default: return cmnctl::HIER_NO_ROW;
    }
}

// Stacks the note and the radio in one row. Across the row the note starts 6 before pt and is 23
// deep, so it ends at 17; with the gap of 2 the radio starts at 19.
int32_t systempg::ShowNutrition(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail)
{
    cmnctl::point ptNote;
    cmnctl::OffsetPoint(ptNote, pt, uDirection, 0, -NOTE_BACK);
    cmnctl::SetRectAtAnchor(uDirection, m_pNutNote.get(), ptNote, iAvail, NOTE_DEPTH, cmnctl::ANCHOR_TL);
    m_pNutNote->SetVisible(true);
    cmnctl::point ptCorner;
    cmnctl::RectAnchorPoint(ptCorner, uDirection, m_pNutNote->GetRect(), cmnctl::ANCHOR_BL);
    cmnctl::point ptRadio;
    cmnctl::OffsetPoint(ptRadio, ptCorner, uDirection, 0, NOTE_GAP);
    m_pNutrition->SetVisible(true);
    cmnctl::PlaceControl(uDirection, m_pNutrition.get(), ptRadio, cmnctl::ANCHOR_TL);
    // The length is taken from the row's own point, not from ptRadio, so that the note's share is
    // counted too.
    return cmnctl::RowLength(uDirection, m_pNutrition.get(), pt);
}
