/*
 * Measures a valve with a test pour and turns the volume the user enters into a new calibration
 * value. Setup gives the sub-page a pourer and a value description; Start runs the pourer, Tick
 * polls it to its end, and a good result opens the volume entry. Committing a volume has the
 * pourer compute the new value, and Set makes it current and tells the parent. The descriptions
 * supply decimals, unit and the ranges that pick an icon. The pourers at the end differ in what
 * they run and count, and those that count store the count in Poll, so Compute must come after it.
 */
#include "service/calmeasprsubpg.h"

#include <algorithm>
#include <cmath>

#include "cmnctl/palette.h"
#include "config/cfgsetting.h"
#include "dispctllib/ctl.h"
#include "dispense/dispense.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "runtime/strutil.h"
#include "service/svcbuild.h"
#include "text/uiphrases.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_VALUE_UNIT = 88;
constexpr uint32_t TEXT_INSTRUCTION = 91;
constexpr uint32_t TEXT_START = 92;
constexpr uint32_t TEXT_SET = 93;
constexpr uint32_t TEXT_CURRENT = 94;
constexpr uint32_t TEXT_VOLUME = 95;
constexpr uint32_t TEXT_LEGEND = 96;
constexpr uint32_t TEXT_NO_WATER_FLOW = 101;
constexpr uint32_t TEXT_NO_FLOW = 15;

constexpr uint32_t IMG_SHORT_STROKE = 10;
constexpr uint32_t IMG_NORMAL = 11;
constexpr uint32_t IMG_UNEXPECTED = 12;

constexpr float OZ_PER_ML = 0.033814024f;
constexpr float STROKE_DIVISOR = 80.0f;
constexpr float SIX_SECONDS = 6.0f;
constexpr uint8_t FM_NIBBLE = 1;
constexpr uint8_t FM_GATE[1] = {1};

// The frame's extent along the primary axis, as the calibration page places it.
constexpr int32_t W = 648;
// The volume entry holds this many digits whatever its unit.
constexpr float VOLUME_DIGITS_MAX = 99999.0f;

// Rectangles {along, across, length along, length across} in the sub-page's frame.
constexpr rect INSTRUCTION_RECT = {0, 5, W, 90};
constexpr rect START_RECT = {0, 95, 300, 80};
constexpr rect ERROR_RECT = {310, 95, W - 310, 80};
constexpr rect CURRENT_TITLE_RECT = {0, 200, W - 200, 60};
constexpr rect CURRENT_RECT = {W - 200, 205, 180, 50};
constexpr rect VOLUME_TITLE_RECT = {0, 280, W - 325, 60};
constexpr rect VOLUME_RECT = {W - 325, 285, 95, 50};
constexpr rect VOLUME_UNIT_RECT = {W - 230, 285, 30, 50};
constexpr rect NEW_RECT = {W - 200, 285, 180, 50};
constexpr rect SET_RECT = {W - 150, 335, 150, 50};
constexpr rect LEGEND_TITLE_RECT = {0, 360, W - 150, 25};
constexpr int32_t ICON_ALONG = W - 10;
constexpr int32_t CURRENT_ICON_ACROSS = 230;
constexpr int32_t NEW_ICON_ACROSS = 310;
constexpr int32_t LEGEND_ALONG = 30;
constexpr int32_t LEGEND_ICON_ALONG = 18;
constexpr int32_t LEGEND_FIRST_ACROSS = 385;
constexpr int32_t LEGEND_STEP = 25;
// Icons are anchored by their centre, so this is about half of LEGEND_STEP: row 1 covers 410 to
// 435 and its icon sits at 422.
constexpr int32_t LEGEND_ICON_OFFSET = 12;
// Icons shrink to fit a legend row; smaller ones keep their size.
constexpr int32_t ICON_MAX = 22;

// The normal band is the typical value plus and minus 10 percent: 358.0 gives 322.2 to 393.8. The
// catch-all row must stay last, because CalFindRange returns the first match.
constexpr calrange WATERMETER_RANGES[] = {
    {322.2f, 393.8f, 358.0f, 100, IMGCAT_FIXED, IMG_NORMAL, 0},
    {0, 0, 0, 99, IMGCAT_FIXED, IMG_UNEXPECTED, 1},
};
// Two bands of 10 percent either side of 0.074 and 0.037, with a gap between them: 0.05 fits
// neither and falls to the catch-all.
constexpr calrange STROKE_RANGES[] = {
    {0.0666f, 0.0814f, 0.074f, 97, IMGCAT_FIXED, IMG_NORMAL, 0},
    {0.0333f, 0.0407f, 0.037f, 98, IMGCAT_FIXED, IMG_SHORT_STROKE, 0},
    {0, 0, 0, 99, IMGCAT_FIXED, IMG_UNEXPECTED, 1},
};

// Reads the setting at each call. The label, decimals and range of the volume entry are set in
// Setup, so Setup has to run again after a change of unit for them to match the conversion.
const cfgunit& VolumeUnit()
{
    return CFG_UNIT_VOL[vCfgSetting.GetVolumeUnit()];
}

bool SlotBusy(uint32_t uSlot)
{
    return ctl::GetSlotState(uSlot) != 0;
}

} // namespace

// The count must equal the length of the table beside it, since CalFindRange and ShowLegend index
// the table by it. Rows beyond CALMEAS_LEGEND_CNT would still match values but get no legend line.
const calvaluedesc CALDESC_WATERMETER = {1, 90, 2, WATERMETER_RANGES};
const calvaluedesc CALDESC_STROKE = {4, 89, 3, STROKE_RANGES};
// With no ranges, values are shown without an icon and the legend stays hidden.
const calvaluedesc CALDESC_FLOWMETER = {2, 279, 0, nullptr};

// Both ends of a band belong to it, and the first match wins. Null comes back when nothing
// matches, which needs a table that is empty or has no catch-all; SetIcon takes null as no icon.
const calrange* CalFindRange(const calvaluedesc& desc, float fValue)
{
    for (uint32_t u = 0; u < desc.uEntryCount; ++u) {
        const calrange& range = desc.pEntries[u];
        if (range.byCatchAll != 0 || (range.fLow <= fValue && fValue <= range.fHigh))
            return &range;
    }
    return nullptr;
}

calmeasprsubpg::calmeasprsubpg(myscrnman* pScreen, control* pParent, uint32_t uId, const rect& r)
    : controlstack(pParent, false, r), m_pScreen(pScreen), m_uId(uId), m_fCurrent(1.0f), m_fNew(1.0f), m_byRunning(0),
      m_pPourer(nullptr), m_pDesc(nullptr)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pInstruction.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pStart.reset(new cmnctl::menubtn(pScreen, uDir, this, ID_START));
    m_pError.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pCurrentTitle.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pCurrent.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pCurrentIcon.reset(new scaleimg(this, true));
    m_pVolumeTitle.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pVolume.reset(new cmnctl::numedit(pScreen, uDir, this, ID_VOLUME));
    m_pVolumeUnit.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pNew.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pNewIcon.reset(new scaleimg(this, true));
    m_pSet.reset(new cmnctl::menubtn(pScreen, uDir, this, ID_SET));
    m_pLegendTitle.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    for (uint32_t u = 0; u < CALMEAS_LEGEND_CNT; ++u) {
        m_apLegend[u].reset(new cmnctl::txtlabel(pScreen, uDir, this));
        m_apLegendIcon[u].reset(new scaleimg(this, true));
    }

    // Rows pair by index with apLabels below. A text id of 0 marks a label filled later: the error
    // by PourEnded, the volume unit by Setup.
    const svcbuild::labelrec LABELS[] = {
        {INSTRUCTION_RECT, TEXT_INSTRUCTION, nullptr, 0}, {ERROR_RECT, 0, nullptr, 0},
        {CURRENT_TITLE_RECT, TEXT_CURRENT, nullptr, 0},   {CURRENT_RECT, TEXT_VALUE_UNIT, nullptr, 0},
        {VOLUME_TITLE_RECT, TEXT_VOLUME, nullptr, 0},     {VOLUME_UNIT_RECT, 0, nullptr, 0},
        {NEW_RECT, TEXT_VALUE_UNIT, nullptr, 0},          {LEGEND_TITLE_RECT, TEXT_LEGEND, nullptr, 0},
    };
    cmnctl::txtlabel* const apLabels[] = {m_pInstruction.get(), m_pError.get(),       m_pCurrentTitle.get(),
                                          m_pCurrent.get(),     m_pVolumeTitle.get(), m_pVolumeUnit.get(),
                                          m_pNew.get(),         m_pLegendTitle.get()};
    for (size_t u = 0; u < sizeof(LABELS) / sizeof(LABELS[0]); ++u) {
        apLabels[u]->SetTextId(LABELS[u].uTextId);
        svcbuild::PlaceInFrame(uDir, *apLabels[u], LABELS[u].rc);
    }
    m_pInstruction->SetWrap(true);
    // The instruction takes the two button captions as parameters, from the same text ids as the
    // buttons, so the wording cannot drift apart.
    m_pInstruction->SetParamId(0, TEXT_START);
    m_pInstruction->SetParamId(1, TEXT_SET);
    m_pError->SetWrap(true);
    m_pError->SetColour(PALETTE_ERROR);
    m_pError->SetBackColour(PALETTE_ERROR_BACK);
    m_pStart->SetTextId(TEXT_START);
    svcbuild::PlaceInFrame(uDir, *m_pStart, START_RECT);
    m_pSet->SetTextId(TEXT_SET);
    svcbuild::PlaceInFrame(uDir, *m_pSet, SET_RECT);
    svcbuild::PlaceInFrame(uDir, *m_pVolume, VOLUME_RECT);
    // Only the legend texts are placed here; SetIcon places the icons, because their scale depends
    // on the image.
    for (uint32_t u = 0; u < CALMEAS_LEGEND_CNT; ++u) {
        const int32_t iAcross = LEGEND_FIRST_ACROSS + LEGEND_STEP * int32_t(u);
        svcbuild::PlaceInFrame(uDir, *m_apLegend[u], rect{LEGEND_ALONG, iAcross, W - LEGEND_ALONG, LEGEND_STEP});
    }

    // Must come last, since it touches the controls made above. With no pourer, Start has no
    // effect until the owner calls Setup again with one.
    Setup(nullptr, &CALDESC_FLOWMETER, m_fCurrent);
}

calmeasprsubpg::~calmeasprsubpg() = default;

// pPourer may be null, but pDesc is used unchecked and kept, so it must be valid and outlive its
// use here. m_pDesc is set first because ShowLegend and SetCurrentValue read it. A pour still
// running is not stopped here; Cancel does that.
void calmeasprsubpg::Setup(pourer* pPourer, const calvaluedesc* pDesc, float fValue)
{
    m_pPourer = pPourer;
    m_pDesc = pDesc;
    m_byRunning = 0;
    const cfgunit& unit = VolumeUnit();
    // The upper limit shrinks as decimals grow, to keep five digits: one extra decimal gives two
    // in all and a maximum of 99999 / 100 = 999.99.
    const uint32_t uDecimals = unit.uExtraDecimals + 1;
    m_pVolumeUnit->SetTextId(unit.uShortText);
    m_pVolume->SetDecimals(uDecimals);
    m_pVolume->SetRange(0, VOLUME_DIGITS_MAX / std::pow(10.0f, float(uDecimals)));
    m_pStart->SetState(cmnctl::MENUBTN_NORMAL);
    m_pError->SetVisible(false);
    HideEntry();
    m_pCurrent->SetParamId(1, pDesc->uUnitTextId);
    m_pNew->SetParamId(1, pDesc->uUnitTextId);
    ShowLegend();
    SetCurrentValue(fValue);
}

// Dropping the pourer turns Start and polling off until the next Setup. Stop can be called with no
// pour running, as the pourers below then return without touching the controller.
void calmeasprsubpg::Cancel()
{
    if (m_pPourer != nullptr)
        m_pPourer->Stop();
    m_pPourer = nullptr;
    m_byRunning = 0;
    m_pStart->SetState(cmnctl::MENUBTN_NORMAL);
}

// A false from Poll means the pour is over. PourEnded clears m_byRunning, so it runs once per
// pour.
void calmeasprsubpg::Tick()
{
    if (m_byRunning != 0 && m_pPourer != nullptr && !m_pPourer->Poll())
        PourEnded();
    controlstack::Tick();
}

uint32_t calmeasprsubpg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t)
{
    switch (uCode) {
    case CTLN_CLICK: return OnClick(uA);
    case CTLN_EDIT_COMMIT: return OnVolumeCommitted(uA);
    default: return 0;
    }
}

uint32_t calmeasprsubpg::OnClick(uint32_t uId)
{
    switch (uId) {
    case ID_START: return OnStart();
    case ID_SET: return OnSet();
    default: return 0;
    }
}

// A press during a pour, or with no pourer, is taken as handled and changes nothing.
uint32_t calmeasprsubpg::OnStart()
{
    if (m_byRunning != 0 || m_pPourer == nullptr)
        return 1;
    m_byRunning = 1;
    m_pStart->SetState(cmnctl::MENUBTN_DISABLED);
    m_pPourer->Start();
    m_pError->SetVisible(false);
    // Closes the entry of the previous pour, so that its volume cannot be combined with the count
    // of the new one.
    HideEntry();
    return 1;
}

uint32_t calmeasprsubpg::OnSet()
{
    // The new value becomes current before the parent is told. The message carries this sub-page's
    // own id, so to the parent the whole sub-page acts like a single edit field; storing the value
    // is not done here.
    SetCurrentValue(m_fNew);
    HideEntry();
    control::Broadcast(GetParent(), BCAST_BUBBLE, this, CTLN_EDIT_COMMIT, m_uId, 0);
    return 1;
}

uint32_t calmeasprsubpg::OnVolumeCommitted(uint32_t uId)
{
    if (uId != ID_VOLUME)
        return 0;
    m_pScreen->EndEditIn(m_pVolume.get());
    // The entry is in the display unit, while the pourers' Compute expects millilitres.
    const float fMl = m_pVolume->GetValue() * VolumeUnit().fToMl;
    // The negated test also catches NaN. It keeps zero away from the pourers that divide by the
    // volume, and takes back a value and Set button left from an earlier commit.
    if (!(fMl > 0) || m_pPourer == nullptr) {
        m_pNew->SetVisible(false);
        m_pNewIcon->SetVisible(false);
        m_pSet->SetState(cmnctl::MENUBTN_HIDDEN);
        return 1;
    }
    // A proposal so far: m_fCurrent does not change until OnSet.
    m_fNew = m_pPourer->Compute(fMl);
    ShowValue(*m_pNew, *m_pNewIcon, NEW_ICON_ACROSS, m_fNew);
    m_pNew->SetVisible(true);
    m_pSet->SetState(cmnctl::MENUBTN_NORMAL);
    return 1;
}

void calmeasprsubpg::PourEnded()
{
    m_byRunning = 0;
    m_pStart->SetState(cmnctl::MENUBTN_NORMAL);
    wstr sError;
    // True means the pour failed and sError holds the text. The entry then stays hidden, and the
    // user can only start again.
    if (m_pPourer->CheckResult(sError)) {
        m_pError->SetText(sError);
        m_pError->SetVisible(true);
        return;
    }
    m_pVolumeTitle->SetVisible(true);
    m_pVolumeUnit->SetVisible(true);
    m_pVolume->SetVisible(true);
    m_pVolume->SetDisabled(false);
    // Committing this zero unchanged offers no new value, because OnVolumeCommitted requires more
    // than zero.
    m_pVolume->SetValue(0);
    m_pVolume->BeginEdit();
}

void calmeasprsubpg::SetCurrentValue(float fValue)
{
    ShowValue(*m_pCurrent, *m_pCurrentIcon, CURRENT_ICON_ACROSS, fValue);
    m_fCurrent = fValue;
}

// The along and across values give the icon's centre. An image over ICON_MAX is scaled by its
// longer side, so 44 pixels give 22 / 44 = 0.5; smaller ones, or a missing image, keep scale 1.
void calmeasprsubpg::SetIcon(scaleimg& icon, const calrange* pRange, int32_t iAlong, int32_t iAcross)
{
    icon.SetVisible(pRange != nullptr);
    if (pRange == nullptr)
        return;
    icon.SetImage(pRange->uImageSet, pRange->uImageIdx);
    float fScale = 1.0f;
    if (const gfxdc* pImage = icon.GetImage()) {
        const int32_t iSize = std::max(pImage->GetWidth(), pImage->GetHeight());
        if (iSize > ICON_MAX)
            fScale = float(ICON_MAX) / float(iSize);
    }
    const cmnctl::point pt = svcbuild::FramePoint(m_pScreen->GetDirection(), *this, iAlong, iAcross);
    icon.SetAnchored(cmnctl::ANCHOR_C, pt.x, pt.y, fScale);
}

// Changes just the number, parameter 0; the unit in parameter 1 comes from Setup. The icon's
// visibility follows from the range, but the label's is left to the caller.
void calmeasprsubpg::ShowValue(cmnctl::txtlabel& label, scaleimg& icon, int32_t iAcross, float fValue)
{
    SetIcon(icon, CalFindRange(*m_pDesc, fValue), ICON_ALONG, iAcross);
    label.SetParam(0, strutil::FloatToWStr(int(m_pDesc->uDecimals), fValue));
}

void calmeasprsubpg::HideEntry()
{
    // Editing ends before the field is disabled and hidden, so no open edit is left on a field the
    // user cannot see.
    m_pScreen->EndEditIn(m_pVolume.get());
    m_pVolumeTitle->SetVisible(false);
    m_pVolume->SetDisabled(true);
    m_pVolume->SetVisible(false);
    m_pVolumeUnit->SetVisible(false);
    m_pNew->SetVisible(false);
    m_pNewIcon->SetVisible(false);
    m_pSet->SetState(cmnctl::MENUBTN_HIDDEN);
}

void calmeasprsubpg::ShowLegend()
{
    m_pLegendTitle->SetVisible(m_pDesc->uEntryCount != 0);
    for (uint32_t u = 0; u < CALMEAS_LEGEND_CNT; ++u) {
        const bool bShown = u < m_pDesc->uEntryCount;
        m_apLegend[u]->SetVisible(bShown);
        m_apLegendIcon[u]->SetVisible(bShown);
        // Skipping here also keeps pEntries from being read when the description has no table.
        if (!bShown)
            continue;
        const calrange& range = m_pDesc->pEntries[u];
        m_apLegend[u]->SetTextId(range.uTextId);
        m_apLegend[u]->SetParam(0, strutil::FloatToWStr(int(m_pDesc->uDecimals), range.fTypical));
        SetIcon(*m_apLegendIcon[u], &range, LEGEND_ICON_ALONG,
                LEGEND_FIRST_ACROSS + LEGEND_STEP * int32_t(u) + LEGEND_ICON_OFFSET);
    }
}

namespace calpgclasses {

// These shared objects all pour through POUR_SLOT, so one pour has to end before another starts.
vvsmpourer g_strokePourer;
vvwmpourer g_waterMeterPourer;
fcvfmpourer g_flowMeterPourer;

// Makes two doses: the first starts here, and m_bySecondDose tells Poll to start the other. A
// negative module means there is no valve to run.
void vvsmpourer::Start()
{
    if (m_iModule < 0)
        return;
    m_bySecondDose = 1;
    ctl::StartCalDispense(POUR_SLOT, m_iModule, 0, 0, 0);
    m_byRunning = 1;
}

void vvsmpourer::Stop()
{
    if (m_byRunning == 0)
        return;
    // Cleared before the stop; otherwise Poll would find the slot idle and start the second dose.
    // m_byRunning stays set until Poll sees the idle slot.
    m_bySecondDose = 0;
    ctl::StopDispense(POUR_SLOT);
}

// When the first dose ends it starts the second and still returns true, so the caller sees one
// long pour. False follows once the slot is idle again with no dose left.
bool vvsmpourer::Poll()
{
    if (m_byRunning == 0)
        return false;
    if (SlotBusy(POUR_SLOT))
        return true;
    if (m_bySecondDose != 0) {
        m_bySecondDose = 0;
        ctl::StartCalDispense(POUR_SLOT, m_iModule, 0, 0, 0);
        return true;
    }
    m_byRunning = 0;
    return false;
}

bool vvsmpourer::CheckResult(wstr&)
{
    return false;
}

// Example: 175 ml is about 5.92 fl oz, and divided by 80 gives 0.074, the typical value of the
// normal stroke range.
float vvsmpourer::Compute(float fMl)
{
    return fMl * OZ_PER_ML / STROKE_DIVISOR;
}

void sixsecpourer::Start()
{
    if (m_iModule < 0)
        return;
    ctl::StartCalDispense(POUR_SLOT, m_iModule, 0, SIX_SECONDS, 0);
    m_byRunning = 1;
}

void sixsecpourer::Stop()
{
    if (m_byRunning != 0)
        ctl::StopDispense(POUR_SLOT);
}

bool sixsecpourer::Poll()
{
    if (m_byRunning == 0)
        return false;
    if (SlotBusy(POUR_SLOT))
        return true;
    m_byRunning = 0;
    // Copied once the slot is idle, so CheckResult and Compute work on a final count that later
    // use of the slot does not change.
    m_fCount = ctl::GetDispensed(POUR_SLOT);
    return false;
}

bool sixsecpourer::CheckResult(wstr&)
{
    return false;
}

// A count equal to the minimum passes. Failing here keeps the volume entry closed, so Compute is
// not reached with too few counts.
bool vvwmpourer::CheckResult(wstr& sError)
{
    if (!(m_fCount < CALMEAS_MIN_COUNTS))
        return false;
    sError = wstr(g_UiPhrases.GetText(TEXT_NO_WATER_FLOW));
    return true;
}

// Counts per fluid ounce: 2100 counts over 175 ml (5.92 fl oz) give about 355, inside the normal
// range. The caller ensures that fMl is above zero.
float vvwmpourer::Compute(float fMl)
{
    return m_fCount / (fMl * OZ_PER_ML);
}

// Needs both a valve and a flow meter. The monitor is armed before the valve starts, so that
// counting covers the pour from its beginning.
void fcvfmpourer::Start()
{
    if (m_iModule < 0 || m_iFlowMeter < 0)
        return;
    ctl::ArmFMMonitor(POUR_SLOT, m_iFlowMeter, POUR_FM_SLOT, 0, FM_NIBBLE, sizeof(FM_GATE), FM_GATE);
    ctl::StartCalDispense(POUR_SLOT, m_iModule, 0, SIX_SECONDS, 0);
    m_byRunning = 1;
}

// The pour holds two slots, one for the valve and one for the monitor, and both have to be
// stopped.
void fcvfmpourer::Stop()
{
    if (m_byRunning == 0)
        return;
    ctl::StopDispense(POUR_SLOT);
    ctl::StopDispense(POUR_FM_SLOT);
}

bool fcvfmpourer::Poll()
{
    if (m_byRunning == 0)
        return false;
    // Waits for the monitor's slot rather than the valve's, because the count is read from there.
    if (SlotBusy(POUR_FM_SLOT))
        return true;
    m_byRunning = 0;
    m_fCount = ctl::GetDispensed(POUR_FM_SLOT);
    return false;
}

bool fcvfmpourer::CheckResult(wstr& sError)
{
    if (!(m_fCount < CALMEAS_MIN_COUNTS))
        return false;
    sError = wstr(g_UiPhrases.GetText(TEXT_NO_FLOW));
    return true;
}

// Counts per millilitre, without the ounce conversion of the water meter: 1200 counts over 300 ml
// give 4.0.
float fcvfmpourer::Compute(float fMl)
{
    return m_fCount / fMl;
}

} // namespace calpgclasses
