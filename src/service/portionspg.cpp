/*
 * Edits the portions of the cup sizes on one page, with a panel for each size and a numeric field
 * for each step. Load fills a panel's fields from vCfgSetting. A commit goes through OnCommit,
 * which stores the value, shows what the settings kept and may move the editing on to the next
 * step. A panel that is finished or disabled bubbles CTLN_PORTION_DONE up to the page, which
 * deselects it and selects the next enabled one.
 */
#include "service/portionspg.h"

#include "cmnctl/palette.h"
#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "service/menutemplate.h"
#include "text/uiphrases.h"
#include "winman/gestureman.h"

// Both factors are 1, so Load and OnCommit convert the settle time like a volume and get the
// stored number unchanged.
const cfgunit PORTION_SETTLE_UNIT = {27, 27, 1.0f, 1.0f, 0}; // "s"

namespace {

constexpr uint32_t TEXT_TITLE = 2;
constexpr uint32_t TEXT_DISABLE = 32;

// Panel k: small and medium in the first band, large and extra large in the second.
constexpr int32_t PANEL_X = 954 - 175;
constexpr int32_t PANEL_STEP_X = 175;
constexpr int32_t PANEL_Y[2] = {29, 384};
// Field n, in the panel.
constexpr int32_t FIELD_X = 114;
// Step 0 is rightmost at x 114, then come 62 and 10. Adding half of FIELD_W, 25, gives the 139, 87
// and 35 of STEP_CENTRE_X, which must move along with these.
constexpr int32_t FIELD_STEP_X = 52;
constexpr int32_t FIELD_Y = 214;
constexpr int32_t FIELD_W = 50;
constexpr int32_t FIELD_H = 95;
constexpr float SETTLE_SHOWN_MAX = 60;
constexpr uint32_t SETTLE_DECIMALS = 1;
// The field centres, above them the steps' pictures and below them the units.
constexpr int32_t STEP_CENTRE_X[PORTION_STEP_CNT] = {139, 87, 35};
constexpr int32_t STEP_IMAGE_Y = 194;
constexpr uint32_t STEP_IMAGE[PORTION_STEP_CNT] = {4, 5, 6};
constexpr int32_t UNIT_Y = 312;
constexpr int32_t UNIT_H = 36;
// The size's picture and, while the size is disabled, a faded picture under a cross.
constexpr uint32_t SIZE_IMAGE_FIRST = 28;
constexpr int32_t SIZE_CENTRE = 87;
constexpr uint32_t DISABLED_ALPHA = 64;
// Midway between 37 and 137 is 87, so the cross shares the picture's centre, SIZE_CENTRE.
constexpr int32_t CROSS_FIRST = 37;
constexpr int32_t CROSS_LAST = 137;
constexpr textflags UNIT_TEXT = BMPFONT_DRAW_C | BMPFONT_ROT_CW | BMPFONT_VALIGN_CENTRE;

void BlitCentred(gfxdc* pDC, const gfxdc& img, int32_t x, int32_t y, uint32_t uAlpha)
{
    if (img.GetWidth() == 0 || img.GetHeight() == 0)
        return;
    rect rSrc = img.GetBounds();
    rect rDst = {x - img.GetWidth() / 2, y - img.GetHeight() / 2, img.GetWidth(), img.GetHeight()};
    pDC->Blit(BLENDMODE_OVER, img, rSrc, rDst, uAlpha);
}

} // namespace

// ---- portionpgsub ----

portionpgsub::portionpgsub(myscrnman* pScreen, control* pParent, uint32_t uSize)
    : control(pParent, true), m_pScreen(pScreen), m_uSize(uSize), m_bySelected(0), m_byDisabled(0), m_apUnits()
{
    const uint32_t uDir = pScreen->GetDirection();
    // The step number is the field's control id and comes back as uA in OnMessage.
    for (uint32_t u = 0; u < PORTION_STEP_CNT; ++u)
        m_apFields[u].reset(new cmnctl::numedit(pScreen, uDir, this, u));

    // The low bit of uSize picks the column and uSize / 2 the band: size 3 sits at x 779 - 175 =
    // 604, y 384. PANEL_Y has two entries, so uSize must stay below 4.
    SetRect(rect{PANEL_X - PANEL_STEP_X * int32_t(uSize & 1), PANEL_Y[uSize / 2], WIDTH, HEIGHT});
    for (uint32_t u = 0; u < PORTION_STEP_CNT; ++u)
        m_apFields[u]->SetRect(rect{FIELD_X - FIELD_STEP_X * int32_t(u), FIELD_Y, FIELD_W, FIELD_H});
    m_apFields[PORTION_SETTLE]->SetRange(0, SETTLE_SHOWN_MAX);
    m_apFields[PORTION_SETTLE]->SetDecimals(SETTLE_DECIMALS);
    // Set before Load, which reads the unit of every step but fills in only those of the volumes.
    m_apUnits[PORTION_SETTLE] = &PORTION_SETTLE_UNIT;

    Load();
}

portionpgsub::~portionpgsub()
{
    // A field that is being edited commits while its neighbours still exist.
    m_pScreen->EndEditIn(this);
    m_pScreen->RemoveExtraKeys(this, true);
}

bool portionpgsub::IsNone(uint32_t uStep, float fStored)
{
    // Compares the stored amount, not the shown one. The limit itself still counts as a value: a
    // pour of 0.5 is one, 0.49 is none.
    return fStored < (uStep == PORTION_SETTLE ? SETTLE_NONE : AMOUNT_NONE);
}

void portionpgsub::Load()
{
    m_byDisabled = vCfgSetting.IsSizeEnabled(m_uSize) ? 0 : 1;
    const float* pfStored = vCfgSetting.GetPortion(m_uSize);
    const cfgunit& volume = CFG_UNIT_VOL[vCfgSetting.GetVolumeUnit()];
    // The first step that is none disables those after it: with a settle time of 0 the top-off
    // field is disabled, yet still shows its stored amount.
    bool bEarlierNone = false;
    for (uint32_t u = 0; u < PORTION_STEP_CNT; ++u) {
        cmnctl::numedit& field = *m_apFields[u];
        if (u != PORTION_SETTLE) {
            m_apUnits[u] = &volume;
            // The field works in the shown unit, so the limit in millilitres is scaled like the
            // value.
            field.SetRange(0, cfgsetting::PORTION_MAX * volume.fFromMl);
            field.SetDecimals(volume.uExtraDecimals + 1);
        }
        field.SetValue(pfStored[u] * m_apUnits[u]->fFromMl);
        field.SetDisabled(m_byDisabled || bEarlierNone);
        bEarlierNone = bEarlierNone || IsNone(u, pfStored[u]);
    }
    Invalidate();
}

void portionpgsub::EnableByThresholds()
{
    const float* pfStored = vCfgSetting.GetPortion(m_uSize);
    // Reads the stored amounts, so a new value must be in the settings before this runs. The pour
    // field is left to Enable, Disable and Load.
    const bool bPour = !m_byDisabled && !IsNone(PORTION_POUR, pfStored[PORTION_POUR]);
    m_apFields[PORTION_SETTLE]->SetDisabled(!bPour);
    m_apFields[PORTION_TOPOFF]->SetDisabled(!bPour || IsNone(PORTION_SETTLE, pfStored[PORTION_SETTLE]));
}

void portionpgsub::Select()
{
    if (m_bySelected)
        return;
    // The parent's subtree includes this panel too; OnMessage drops the message there because the
    // panel is its own sender.
    control::Broadcast(GetParent(), BCAST_SUBTREE, this, CTLN_PORTION_DESELECT, 0, 0);
    m_bySelected = 1;
    Invalidate();
    m_pScreen->AddExtraKey(this, DISABLE_KEY_ID, TEXT_DISABLE, true);
    // A click in a field may have started its editing already, which then stays there. Otherwise
    // editing starts at the pour.
    for (const auto& pField : m_apFields)
        if (pField->IsEditing())
            return;
    m_pScreen->SetActiveEdit(m_apFields[PORTION_POUR].get());
}

void portionpgsub::Deselect()
{
    if (!m_bySelected)
        return;
    m_bySelected = 0;
    Invalidate();
    m_pScreen->RemoveExtraKeys(this, false);
}

void portionpgsub::Enable()
{
    vCfgSetting.SetSizeEnabled(m_uSize, true);
    // Cleared before EnableByThresholds, which would otherwise keep settle and top-off disabled.
    m_byDisabled = 0;
    m_apFields[PORTION_POUR]->SetDisabled(false);
    EnableByThresholds();
    Invalidate();
}

void portionpgsub::Disable()
{
    vCfgSetting.SetSizeEnabled(m_uSize, false);
    // First, so that the commits of the fields as they stop editing enable nothing.
    m_byDisabled = 1;
    for (const auto& pField : m_apFields)
        pField->SetDisabled(true);
    Invalidate();
    // Last, when IsDisabled already answers true, so that the page's search for the next panel
    // passes this one over.
    Done(0);
}

void portionpgsub::Done(uint32_t uHow)
{
    control::Broadcast(this, BCAST_BUBBLE, this, CTLN_PORTION_DONE, m_uSize, uHow);
}

uint32_t portionpgsub::OnCommit(uint32_t uStep, uint32_t uHow)
{
    cmnctl::numedit& field = *m_apFields[uStep];
    const cfgunit& unit = *m_apUnits[uStep];
    // An amount below the limit becomes a plain 0 before it is stored: a pour that converts to 0.4
    // ml is kept as 0.
    if (IsNone(uStep, field.GetValue() * unit.fToMl))
        field.SetValue(0);
    vCfgSetting.SetPortionStep(m_uSize, uStep, field.GetValue() * unit.fToMl);
    // The settings clamp: the field shows what they kept.
    const float fStored = vCfgSetting.GetPortion(m_uSize)[uStep];
    field.SetValue(fStored * unit.fFromMl);
    // Must precede the move below: the next field may have been disabled until this value was
    // stored.
    EnableByThresholds();
    const bool bNone = IsNone(uStep, fStored);
    // With another uHow the value is stored but editing does not move on. The same goes for
    // commits set off while Disable turns the fields off.
    if (uHow != 0 || m_byDisabled)
        return 1;
    // A step that is none ends the panel early, since the steps after it have just been disabled.
    // Top-off ends it too, which keeps uStep + 1 within the fields.
    if (uStep == PORTION_TOPOFF || bNone)
        Done(uHow);
    else
        m_pScreen->SetActiveEdit(m_apFields[uStep + 1].get());
    return 1;
}

uint32_t portionpgsub::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (pSender == this)
        return 0;
    switch (uCode) {
    case CTLN_EDIT_COMMIT: return uA < PORTION_STEP_CNT ? OnCommit(uA, uB) : 0;
    case CTLN_PORTION_DESELECT: Deselect(); return 0;
    case CTLN_CLICK:
        // The key and the fields are told apart by uA alone, so DISABLE_KEY_ID must not equal a
        // step number.
        if (uA == DISABLE_KEY_ID)
            Disable();
        else if (uA < PORTION_STEP_CNT)
            Select();
        else
            return 0;
        return 1;
    default: return 0;
    }
}

uint32_t portionpgsub::HandleGesture(gestureevent* pEvent)
{
    if (pEvent->uType == GESTURE_PRESS) {
        pEvent->uFlags |= GESTURE_WANT_TAP;
        return 1;
    }
    if (pEvent->uType != GESTURE_TAP)
        return 1;
    if (m_byDisabled)
        Enable();
    // Selected again even when it was.
    Deselect();
    // Select returns at once on a selected panel, hence the Deselect before it. Together they add
    // the key afresh and, if no field is being edited, start the pour.
    Select();
    return 1;
}

void portionpgsub::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    rect rAll = {0, 0, GetRect().w, GetRect().h};
    pDC->SetFillColor(m_bySelected ? PALETTE_FACE_SELECTED : PALETTE_FACE, BLENDMODE_COPY);
    pDC->gfxdc_vivante::FillRect(rAll);
    pDC->SetForeColor(PALETTE_TEXT, BLENDMODE_OVER);
    for (uint32_t u = 0; u < PORTION_STEP_CNT; ++u) {
        rect rText;
        bmpfont::DrawText(rText, pDC, STEP_CENTRE_X[u], UNIT_Y + UNIT_H / 2, UNIT_TEXT,
                          g_UiPhrases.GetText(m_apUnits[u]->uShortText), bmpfont43);
        BlitCentred(pDC, images::GetImage(IMGCAT_FIXED, STEP_IMAGE[u]), STEP_CENTRE_X[u], STEP_IMAGE_Y, ALPHA_OPAQUE);
    }
    BlitCentred(pDC, images::GetImage(IMGCAT_FIXED, SIZE_IMAGE_FIRST + m_uSize), SIZE_CENTRE, SIZE_CENTRE,
                m_byDisabled ? DISABLED_ALPHA : ALPHA_OPAQUE);
    if (m_byDisabled)
        DrawCross(pDC);
}

// Three lines a stroke, one pixel apart.
void portionpgsub::DrawCross(gfxdc* pDC)
{
    pDC->SetForeColor(PALETTE_DISABLED_CROSS, BLENDMODE_OVER);
    for (int32_t d = -1; d <= 1; ++d) {
        // The shift is along x only: d = -1 runs from (36, 37) to (136, 137).
        pDC->DrawLine(CROSS_FIRST + d, CROSS_FIRST, CROSS_LAST + d, CROSS_LAST);
        pDC->DrawLine(CROSS_FIRST + d, CROSS_LAST, CROSS_LAST + d, CROSS_FIRST);
    }
}

// ---- portionspg ----

portionspg::portionspg(myscrnman* pScreen) : controlstack(nullptr, false, pScreen->GetScreenRect()), m_pScreen(pScreen)
{
    // A panel's index is its size; OnPanelDone relies on this when it takes uA as an index.
    for (uint32_t u = 0; u < CFG_SIZE_CNT; ++u)
        m_apPanels[u].reset(new portionpgsub(pScreen, this, u));
}

portionspg::~portionspg() = default;

uint32_t portionspg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t)
{
    switch (uCode) {
    case CTLN_PAGE_SHOWN: return OnShown();
    case CTLN_PORTION_DONE: return OnPanelDone(uA);
    case CTLN_TRAIL_LEVEL: return OnTrail(uA);
    default: return 0;
    }
}

uint32_t portionspg::OnShown()
{
    g_menuTemplate.SetTitle(TEXT_TITLE);
    portionpgsub* pFirst = nullptr;
    for (const auto& pPanel : m_apPanels) {
        pPanel->Load();
        if (pFirst == nullptr && !pPanel->IsDisabled())
            pFirst = pPanel.get();
    }
    // With every size disabled pFirst stays null, so all panels are deselected and none is
    // selected. A first panel that was already selected keeps its state.
    for (const auto& pPanel : m_apPanels)
        if (pPanel.get() != pFirst)
            control::Broadcast(pPanel.get(), BCAST_TARGET, this, CTLN_PORTION_DESELECT, 0, 0);
    if (pFirst != nullptr)
        pFirst->Select();
    return 1;
}

uint32_t portionspg::OnPanelDone(uint32_t uSize)
{
    if (uSize >= CFG_SIZE_CNT)
        return 1;
    // Deselected first, because the search below can come back to this same panel, and Select does
    // nothing on a selected one.
    control::Broadcast(m_apPanels[uSize].get(), BCAST_TARGET, this, CTLN_PORTION_DESELECT, 0, 0);
    // Wraps round and tries the finished panel last: after size 3 come 0, 1, 2 and then 3 again.
    // If no size is enabled, nothing is selected.
    for (uint32_t u = 1; u <= CFG_SIZE_CNT; ++u) {
        portionpgsub& next = *m_apPanels[(uSize + u) % CFG_SIZE_CNT];
        if (!next.IsDisabled()) {
            next.Select();
            break;
        }
    }
    return 1;
}

uint32_t portionspg::OnTrail(uint32_t uLevel)
{
    g_menuTemplate.PopTo(uLevel);
    DeselectAll();
    return 1;
}

void portionspg::DeselectAll()
{
    for (const auto& pPanel : m_apPanels)
        control::Broadcast(pPanel.get(), BCAST_TARGET, this, CTLN_PORTION_DESELECT, 0, 0);
}
