/*
 * Composes a button from up to five image parts (main, touch area, cursor and two decorations) and
 * arranges them by a table with one row for each state. SetLayout chooses the table and recreates
 * the touch-taking parts if needed, then forces SetState, which picks the main image and lets
 * UpdateParts show and place the rest. SetGeometry, SetPartImage and SetCursor store their values
 * first and touch the parts only in a state that has a row; hidden has none. Clicks and holds from
 * the parts come back through OnMessage and go on to the parent under the button's own id.
 */
#include "controls/flexibtn.h"

#include <algorithm>

#include "controls/scalebtn.h"
#include "images/images.h"
#include "runtime/assertfail.h"

namespace {

constexpr uint32_t DEFAULT_MAIN_ANCHOR = 4;
constexpr uint8_t HALF_ALPHA = 128;

// The default rows: variant, main alpha, decoration alpha.
struct defaultrow {
    uint32_t uVariant;
    uint8_t byMainAlpha;
    uint8_t byDecAlpha;
};
// MakeDefault indexes these rows by state, so their order has to match the state numbers.
const defaultrow DEFAULT_ROWS[FLEXI_STATE_COUNT] = {
    {flexistate::GFX, 255, 255},                  // ready
    {flexistate::GFX, HALF_ALPHA, HALF_ALPHA},    // notready
    {flexistate::PRESSGFX, 255, 255},             // active
    {flexistate::GFX, 255, 255},                  // inactive
    {flexistate::OUTGFX, 255, 255},               // soldout
    {flexistate::OUTGFX, HALF_ALPHA, HALF_ALPHA}, // soldoutnotready
    {flexistate::OUTGFX, 255, HALF_ALPHA},        // soldoutinactive
};
const int32_t DEFAULT_Z[FLEXILOC_COUNT] = {0, 0, 10, -1, -2};
const uint32_t DEFAULT_ANCHOR[FLEXILOC_COUNT] = {0, 4, 2, 4, 4};

flexilayout MakeDefault()
{
    // Zeroing leaves the touch, cursor and decoration image sets at 0, which means no such image.
    flexilayout l = {};
    for (uint32_t s = 0; s < FLEXI_STATE_COUNT; s++) {
        l.aState[s].uVariant = DEFAULT_ROWS[s].uVariant;
        for (uint32_t p = 0; p < FLEXILOC_COUNT; p++) {
            flexiplace& pl = l.aState[s].aPlace[p];
            pl = flexiplace{0, 0, DEFAULT_Z[p], 1.0f, 255, 0, DEFAULT_ANCHOR[p]};
        }
        // The row's alphas go to the main image and the decorations only; cursor and touch area
        // keep 255.
        l.aState[s].aPlace[FLEXILOCMAIN].byAlpha = DEFAULT_ROWS[s].byMainAlpha;
        l.aState[s].aPlace[FLEXILOCDEC1].byAlpha = DEFAULT_ROWS[s].byDecAlpha;
        l.aState[s].aPlace[FLEXILOCDEC2].byAlpha = DEFAULT_ROWS[s].byDecAlpha;
    }
    return l;
}

std::unique_ptr<scaleimg> MakeMain(control* pButton, uint32_t uTouchMode)
{
    // With touch the main part is itself a button; without it a plain image is enough.
    if (uTouchMode >= FLEXI_NO_TOUCH)
        return std::make_unique<scaleimg>(pButton, true);
    return std::make_unique<scalebtn>(pButton, uTouchMode, FLEXI_TOUCH_PART_ID, true);
}

bool IsPressable(uint32_t uState)
{
    // The same test decides which states pass clicks on and which state changes end a hold.
    return uState == FLEXI_READY || uState == FLEXI_ACTIVE || uState == FLEXI_INACTIVE;
}

} // namespace

const flexilayout& flexibtn::DefaultTable()
{
    // Built on the first call and kept until the program ends, so buttons can hold a pointer to
    // it.
    static const flexilayout s_default = MakeDefault();
    return s_default;
}

void flexibtn::DefaultLayout(flexilayout* pDest)
{
    *pDest = DefaultTable();
}

flexibtn::flexibtn(control* pParent, uint32_t uTouchMode, uint32_t uId)
    : control(pParent, false), m_byHeld(0), m_byCursor(0), m_byGrayReady(0),
      m_uTouchMode(uTouchMode), m_auVarSet{0, 0, 0}, m_auVarIdx{0, 0, 0}, m_iX(0), m_iY(0), m_iZ(0), m_fScale(1.0f),
      m_byAlpha(SCALEIMG_OPAQUE), m_uAnchor(DEFAULT_MAIN_ANCHOR), m_pLayout(&DefaultTable()), m_uState(FLEXI_HIDDEN),
      m_uId(uId)
{
    // The touch part stays null here, as the default table has no touch image; SetLayout creates
    // it on demand.
    m_vpCtls[FLEXILOCMAIN] = MakeMain(this, uTouchMode);
    ASSERT(m_vpCtls[FLEXILOCMAIN]);
    for (uint32_t i = FLEXILOCCURSOR; i < FLEXILOC_COUNT; i++) {
        m_vpCtls[i] = std::make_unique<scaleimg>(this, true);
        ASSERT(m_vpCtls[i]);
    }
    control::SetPos(m_iX, m_iY);
    control::SetZ(m_iZ);
    // Applies the default images and, through the forced hidden state, makes the new parts
    // invisible.
    SetLayout(nullptr);
}

flexibtn::~flexibtn()
{
    // The parts go while m_gray still exists, since the main part may be showing that surface.
    for (std::unique_ptr<scaleimg>& pPart : m_vpCtls)
        pPart.reset();
}

argb flexibtn::GrayPixel(argb c)
{
    const uint32_t uA = c >> 24;
    const uint32_t uR = (c >> 16) & 0xFF;
    const uint32_t uG = (c >> 8) & 0xFF;
    const uint32_t uB = c & 0xFF;
    // The weights add up to 256, so a shift by 9 gives half the brightness, and a quarter of the
    // alpha lifts it again. Opaque white becomes 127 + 63 = 190 and opaque black 63, so the sum
    // fits a byte without a clamp.
    const uint32_t uGrey = ((77 * uR + 150 * uG + 29 * uB) >> 9) + (uA >> 2);
    return (uA << 24) | (uGrey << 16) | (uGrey << 8) | uGrey;
}

void flexibtn::MakeGray(const gfxdc& src, gfxdc& dst)
{
    const rect& rSrc = src.GetBounds();
    if (dst.GetBounds().x != rSrc.x || dst.GetBounds().y != rSrc.y || dst.GetWidth() != rSrc.w ||
        dst.GetHeight() != rSrc.h)
        dst.Resize(rSrc.w, rSrc.h);
    // The smaller size bounds the loop, so it stays inside both surfaces whatever size the
    // destination has.
    const int32_t iW = std::min(rSrc.w, dst.GetWidth());
    const int32_t iH = std::min(rSrc.h, dst.GetHeight());
    const rect& rDst = dst.GetBounds();
    for (int32_t y = 0; y < iH; y++)
        for (int32_t x = 0; x < iW; x++)
            dst.SetPixel(rDst.x + x, rDst.y + y, GrayPixel(src.GetPixel(rSrc.x + x, rSrc.y + y)));
}

void flexibtn::ShowGray()
{
    // The grey copy is made pixel by pixel, so it is built only when first shown and kept until
    // the GFX image changes or is reloaded.
    if (!m_byGrayReady) {
        MakeGray(images::GetImage(m_auVarSet[flexistate::GFX], m_auVarIdx[flexistate::GFX]), m_gray);
        m_byGrayReady = 1;
    }
    m_vpCtls[FLEXILOCMAIN]->SetSurface(&m_gray);
}

void flexibtn::PlacePart(uint32_t uLoc, uint32_t uAnchor)
{
    scaleimg* pPart = m_vpCtls[uLoc].get();
    if (pPart == nullptr)
        return;
    // Needs a state with a row, so callers have to rule out hidden first.
    const flexiplace& pl = m_pLayout->aState[m_uState].aPlace[uLoc];
    // Adding 0.5 before the cut rounds to the nearest pixel: offset 5 at scale 1.5 gives 7.5 and
    // lands on 8. The anchor is a parameter because the main part uses the button's own anchor,
    // not the row's.
    pPart->SetAnchored(uAnchor, int32_t(0.5f + m_fScale * float(pl.iX)), int32_t(0.5f + m_fScale * float(pl.iY)),
                       m_fScale * pl.fScale);
    pPart->SetZ(pl.iZ);
    // The two alphas multiply: 128 in the row and 128 on the button give 64.
    pPart->SetAlpha(uint8_t(uint32_t(pl.byAlpha) * m_byAlpha / 255));
}

// Visibility and placement of every part for the current state's row.
void flexibtn::UpdateParts(bool bMainPresent)
{
    const flexistaterow& row = m_pLayout->aState[m_uState];
    const bool bMainHidden = row.aPlace[FLEXILOCMAIN].byHidden != 0;
    for (uint32_t p = 0; p < FLEXILOC_COUNT; p++) {
        scaleimg* pPart = m_vpCtls[p].get();
        if (pPart == nullptr)
            continue;
        const flexiplace& pl = row.aPlace[p];
        switch (p) {
        case FLEXILOCMAIN:
            // Needs both a row that shows the main part and an image for the row's variant.
            pPart->SetVisible(!bMainHidden && bMainPresent);
            if (pPart->IsVisible())
                PlacePart(p, m_uAnchor);
            break;
        case FLEXILOCTOUCH:
            // The touch area follows the main part's hidden flag, not its own, and stays active
            // even when the main image is absent.
            pPart->SetVisible(!bMainHidden);
            if (pPart->IsVisible())
                PlacePart(p, pl.uAnchor);
            break;
        case FLEXILOCCURSOR:
            pPart->SetVisible(m_byCursor && m_pLayout->auCursor[0] != 0 && !pl.byHidden);
            // Placed even while invisible, because SetCursor later switches only the visibility.
            PlacePart(p, pl.uAnchor);
            break;
        default:
            // Image set 0 means the layout has no such decoration.
            pPart->SetVisible(!pl.byHidden && m_pLayout->auDecSet[p - FLEXILOCDEC1] != 0);
            if (pPart->IsVisible())
                PlacePart(p, pl.uAnchor);
            break;
        }
    }
}

void flexibtn::UpdateAlphas()
{
    const flexistaterow& row = m_pLayout->aState[m_uState];
    for (uint32_t p = 0; p < FLEXILOC_COUNT; p++)
        if (m_vpCtls[p])
            m_vpCtls[p]->SetAlpha(uint8_t(uint32_t(row.aPlace[p].byAlpha) * m_byAlpha / 255));
}

void flexibtn::SetGeometry(int32_t x, int32_t y, int32_t iZ, float fScale, uint8_t byAlpha, uint32_t uAnchor)
{
    control::SetPos(x, y);
    control::SetZ(iZ);
    // The comparisons have to come before the new values are stored, or no change would be seen.
    const bool bScale = fScale != m_fScale;
    const bool bAlpha = byAlpha != m_byAlpha;
    const bool bAnchor = uAnchor != m_uAnchor;
    // Stored first: the parts are placed with the new values.
    m_iX = x;
    m_iY = y;
    m_iZ = iZ;
    m_fScale = fScale;
    m_byAlpha = byAlpha;
    m_uAnchor = uAnchor;
    // While hidden the values are only kept; the next SetState to a visible state places the parts
    // with them.
    if (m_uState >= FLEXI_STATE_COUNT)
        return;
    // A new scale affects size and offset of all parts. PlacePart also applies alpha and anchor,
    // so nothing is left to do after it.
    if (bScale) {
        for (uint32_t p = 0; p < FLEXILOC_COUNT; p++)
            PlacePart(p, p == FLEXILOCMAIN ? m_uAnchor : m_pLayout->aState[m_uState].aPlace[p].uAnchor);
        return;
    }
    if (bAlpha)
        UpdateAlphas();
    if (bAnchor)
        PlacePart(FLEXILOCMAIN, m_uAnchor);
}

void flexibtn::SetPartImage(uint32_t iVer, uint32_t uSet, uint32_t uIdx)
{
    ASSERT(iVer<flexistate::GRAY);
    if (m_auVarSet[iVer] == uSet && m_auVarIdx[iVer] == uIdx)
        return;
    const uint32_t uOldSet = m_auVarSet[iVer];
    m_auVarSet[iVer] = uSet;
    m_auVarIdx[iVer] = uIdx;
    // The grey copy is derived from the GFX image and is now out of date.
    if (iVer == flexistate::GFX)
        m_byGrayReady = 0;
    if (m_uState >= FLEXI_STATE_COUNT)
        return;
    const flexistaterow& row = m_pLayout->aState[m_uState];
    scaleimg* pMain = m_vpCtls[FLEXILOCMAIN].get();
    // The main part is touched only if the current row shows this variant, directly or as its grey
    // copy; otherwise the stored numbers wait for SetState.
    if (row.uVariant == iVer)
        pMain->SetImage(uSet, uIdx);
    else if (row.uVariant == flexistate::GRAY && iVer == flexistate::GFX)
        ShowGray();
    else
        return;
    if (row.aPlace[FLEXILOCMAIN].byHidden)
        return;
    // Visibility changes only when an image appears or disappears. One that appears must also be
    // placed, since UpdateParts skips a main part that is not visible.
    if (uOldSet != 0 && uSet == 0) {
        pMain->SetVisible(false);
    } else if (uOldSet == 0 && uSet != 0) {
        pMain->SetVisible(true);
        PlacePart(FLEXILOCMAIN, m_uAnchor);
    }
}

void flexibtn::Notify(uint32_t uCode)
{
    control::Broadcast(GetParent(), BCAST_BUBBLE, this, uCode, m_uId, 0);
}

void flexibtn::SetState(uint32_t uState, bool bForce)
{
    // Any number past the last state counts as hidden, which keeps the row index in range.
    if (uState > FLEXI_HIDDEN)
        uState = FLEXI_HIDDEN;
    if (!bForce && uState == m_uState)
        return;
    // The parent hears the end of the hold while m_uState is still the old state. Moving between
    // ready, active and inactive lets the hold go on.
    if (m_byHeld && !IsPressable(uState)) {
        m_byHeld = 0;
        Notify(CTLN_HOLD_END);
    }
    // Hidden has no row in the table, so it has to leave before the lookup below.
    if (uState == FLEXI_HIDDEN) {
        for (std::unique_ptr<scaleimg>& pPart : m_vpCtls)
            if (pPart)
                pPart->SetVisible(false);
        Invalidate();
        m_uState = uState;
        return;
    }
    // Stored before UpdateParts, which finds its row through m_uState.
    m_uState = uState;
    const uint32_t uVariant = m_pLayout->aState[uState].uVariant;
    bool bPresent;
    if (uVariant < flexistate::GRAY) {
        m_vpCtls[FLEXILOCMAIN]->SetImage(m_auVarSet[uVariant], m_auVarIdx[uVariant]);
        bPresent = m_auVarSet[uVariant] != 0;
    } else {
        ShowGray();
        // The grey variant has no image numbers of its own, so the GFX set tells whether there is
        // anything to show.
        bPresent = m_auVarSet[flexistate::GFX] != 0;
    }
    UpdateParts(bPresent);
    Invalidate();
}

void flexibtn::SetLayout(const flexilayout* pLayout)
{
    // The layout is kept by pointer, not copied, so it must outlive its use by this button; null
    // selects the default table.
    const flexilayout* pNew = pLayout != nullptr ? pLayout : &DefaultTable();
    if (m_uTouchMode < FLEXI_NO_TOUCH) {
        const bool bOldTouch = m_vpCtls[FLEXILOCTOUCH] != nullptr;
        // With a touch image a separate part takes the touches and the main part becomes a plain
        // image; without one the main part takes them itself. Parts are recreated only when this
        // changes.
        const bool bNewTouch = pNew->auTouch[0] != 0;
        if (bOldTouch && !bNewTouch) {
            m_vpCtls[FLEXILOCTOUCH].reset();
            m_vpCtls[FLEXILOCMAIN].reset();
            m_vpCtls[FLEXILOCMAIN] = std::make_unique<scalebtn>(this, m_uTouchMode, FLEXI_TOUCH_PART_ID, true);
            ASSERT(m_vpCtls[FLEXILOCMAIN]);
        } else if (!bOldTouch && bNewTouch) {
            m_vpCtls[FLEXILOCTOUCH].reset();
            m_vpCtls[FLEXILOCMAIN].reset();
            m_vpCtls[FLEXILOCMAIN] = std::make_unique<scaleimg>(this, true);
            ASSERT(m_vpCtls[FLEXILOCMAIN]);
            // An invisible touch area in the touch image's shape.
            m_vpCtls[FLEXILOCTOUCH] = std::make_unique<scalebtn>(this, m_uTouchMode, FLEXI_TOUCH_PART_ID, false);
            ASSERT(m_vpCtls[FLEXILOCTOUCH]);
        }
        // The touch image may differ between two layouts that both have one, so it is set even
        // when the part was kept.
        if (bNewTouch)
            m_vpCtls[FLEXILOCTOUCH]->SetImage(pNew->auTouch[0], pNew->auTouch[1]);
    }
    if (pNew->auCursor[0] != 0)
        m_vpCtls[FLEXILOCCURSOR]->SetImage(pNew->auCursor[0], pNew->auCursor[1]);
    for (uint32_t d = 0; d < FLEXIDEC_CNT; d++)
        m_vpCtls[FLEXILOCDEC1 + d]->SetImage(pNew->auDecSet[d], pNew->auDecIdx[d]);
    // Switched before the forced SetState, which then applies the new rows although the state
    // number is the same.
    m_pLayout = pNew;
    SetState(m_uState, true);
}

void flexibtn::SetCursor(bool bOn)
{
    const uint8_t byOn = bOn ? 1 : 0;
    if (byOn == m_byCursor)
        return;
    m_byCursor = byOn;
    // While hidden only the flag is kept; UpdateParts reads it when the button is shown again.
    if (m_uState >= FLEXI_STATE_COUNT)
        return;
    m_vpCtls[FLEXILOCCURSOR]->SetVisible(m_byCursor && m_pLayout->auCursor[0] != 0 &&
                                         !m_pLayout->aState[m_uState].aPlace[FLEXILOCCURSOR].byHidden);
}

bool flexibtn::PassesTouch() const
{
    return IsPressable(m_uState);
}

uint32_t flexibtn::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t)
{
    switch (uCode) {
    case CTLN_IMAGES_RELOADED:
        // uA is a mask of the reloaded sets. The grey copy is rebuilt at once only when it is on
        // show, otherwise at its next use.
        if (uA & m_auVarSet[flexistate::GFX]) {
            m_byGrayReady = 0;
            if (m_uState < FLEXI_STATE_COUNT && m_pLayout->aState[m_uState].uVariant == flexistate::GRAY)
                ShowGray();
        }
        return 1;
    case CTLN_CLICK:
    case CTLN_HOLD:
    case CTLN_HOLD_END:
        // Notices are swallowed in states that cannot be pressed. A late CTLN_HOLD_END is
        // therefore not reported twice, as SetState has already sent it.
        if (!PassesTouch())
            return 1;
        if (uCode == CTLN_HOLD)
            m_byHeld = 1;
        else if (uCode == CTLN_HOLD_END)
            m_byHeld = 0;
        // m_byHeld is updated first, so a parent that changes the state in response meets the
        // right hold status.
        Notify(uCode);
        return 1;
    default: return 0;
    }
}
