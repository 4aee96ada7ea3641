/*
 * Runs a colour picker whose current colour can be changed by picking on two drawn areas, moving
 * three channel bars or typing into three number fields. Gestures and control notices arrive
 * through OnEvent, and each path ends in SetColour, which writes the result back to the bars, the
 * fields and the new-colour swatch. Hue, saturation and value are kept beside the RGB colour,
 * because RGB alone cannot restore them for greys and black. The request is module state:
 * SetRequest has to fill it before the page is shown, OnShown loads it, and OnTrail delivers the
 * result.
 */
#include "service/colorpg.h"

#include <algorithm>

#include "cmnctl/palette.h"
#include "dispense/lighting.h"
#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "service/menutemplate.h"
#include "winman/gestureman.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 198;
// The channel number indexes CHANNELS, the labels, bars and edits, and is also the offset from
// COLORPG_RED_BAR and COLORPG_RED_EDIT, so the order red, green, blue must agree in all of them.
constexpr uint32_t CHANNEL_CNT = 3;
enum : uint32_t { CHANNEL_RED = 0, CHANNEL_GREEN = 1, CHANNEL_BLUE = 2 };

// Positions 0 to 255.
constexpr uint32_t BAR_TOTAL = 287;
// The highest position is the total less the visible part: 287 - 32 = 255.
constexpr uint32_t BAR_VISIBLE = 32;
constexpr float LEVEL_MAX = 255.0f;
constexpr int32_t LABEL_MARGIN = 10;
constexpr uint32_t LABEL_VALIGN = 0x30;

// The layout of one channel: its label, its bar and, 10 pixels below the bar's end (190 + 438 =
// 628), its number field at 638.
struct channelrec {
    uint32_t uTextId;
    rect rcLabel;
    rect rcBar;
    rect rcEdit;
};
const channelrec CHANNELS[CHANNEL_CNT] = {
    {195, {927, 190, 35, 448}, {876, 190, 49, 438}, {875, 638, 51, 60}},
    {196, {821, 190, 35, 448}, {770, 190, 49, 438}, {769, 638, 51, 60}},
    {197, {715, 190, 35, 448}, {664, 190, 49, 438}, {663, 638, 51, 60}},
};

constexpr rect OLD_RECT = {856, 70, 100, 100};
constexpr rect NEW_RECT = {723, 70, 100, 100};
constexpr rect RESET_RECT = {664, 70, 49, 100};
// Less the 20-pixel margin on both sides, 552 leaves 512 pixels, which is two for each of the 256
// levels; MARK_STEP and the marker origins depend on this size.
constexpr rect FIELD_RECT = {91, 70, 552, 552};
constexpr rect VALUE_RECT = {91, 628, 552, 50};
constexpr uint32_t RESET_ICON[2] = {IMGCAT_FIXED, 23};
constexpr uint32_t MARK_SHAPE = 7;
constexpr uint32_t MARK_BORDER = 8;
constexpr uint32_t ARROW_IMAGE = 24;
constexpr argb MARK_COLOUR_A = PALETTE_FACE;
constexpr argb MARK_COLOUR_B = PALETTE_BACKDROP;
constexpr argb ARROW_COLOUR = PALETTE_LINE;
constexpr int32_t ARROW_X = 824;
constexpr int32_t ARROW_Y = 106;

// A marker's corner for a level: two pixels a step from the field's
// margin, less half the marker.
constexpr int32_t MARK_X0 = 83;
// The field's first usable pixel is at 91 + 20 = 111 across and 70 + 20 = 90 down, so 83 and 62
// both allow 28 pixels for half a marker. Moving FIELD_RECT or VALUE_RECT means changing these
// constants too.
constexpr int32_t MARK_HUE_Y0 = 62;
constexpr int32_t MARK_STEP = 2;
constexpr int32_t VALUE_MARK_Y = 625;

// Picks run to 256 steps over the field, so the last pixel gives 255.
constexpr int32_t PICK_STEPS = 256;
// Hue and saturation travel in one notice value: hue 64 with saturation 128 is sent as 64 << 8 |
// 128 = 16512, and OnClick splits it again with the same shift and mask.
constexpr uint32_t HUE_SHIFT = 8;
constexpr uint32_t BYTE_MASK = 0xFF;

// The one request; the guard stops the controls' own notices from making
// a colour current again while one is being made current.
struct colorrequest {
    rgbcolor start;
    colorchosenfunc pfnDone = nullptr;
    uint32_t uContext = 0;
    uint8_t byPreview = 0;
    uint8_t byGuard = 0;
};
// Shared by the static functions and the page, so a caller can place a request without holding a
// page object. SetRequest leaves the guard as it is.
colorrequest s_request;

int32_t Clamp(int32_t i, int32_t iLow, int32_t iHigh)
{
    return std::min(std::max(i, iLow), iHigh);
}

// The part of the area being redrawn that lies in rArea (both in the
// control's coordinates), one rectangle at a time.
template <typename Fn> void ForEachClipRect(gfxdc* pDC, const rect& rArea, Fn fn)
{
    rectrgn rgn = pDC->GetClip();
    // The clip is held in the surface's coordinates, so the area is moved by the origin before
    // intersecting, and each resulting rectangle is moved back before fn sees it.
    rgn.IntersectRect({rArea.x + pDC->GetOriginX(), rArea.y + pDC->GetOriginY(), rArea.w, rArea.h});
    rectrgnitt itt(rgn);
    rect r;
    while (itt.Next(r)) {
        r.x -= pDC->GetOriginX();
        r.y -= pDC->GetOriginY();
        if (r.w > 0 && r.h > 0)
            fn(r);
    }
}

// The press is taken inside the rectangle; the hold and the drag after it
// report the point, clamped into the area, as a column and a row offset.
uint32_t PickGesture(control& ctl, gestureevent* pEvent, bool bRows, uint32_t uId)
{
    int32_t x = 0;
    int32_t y = 0;
    // The point is converted to the parent's coordinates, the same ones GetRect uses, so the two
    // can be compared directly.
    const bool bPoint = control::GestureToLocal(ctl.GetParent(), pEvent, &x, &y);
    const rect& r = ctl.GetRect();
    switch (pEvent->uType) {
    case GESTURE_PRESS:
        // The visibility test matters because the pickers are hidden during an edit and must not
        // take presses then. The right and bottom edges are exclusive; a press in the margin is
        // accepted, and later clamped to the nearest level.
        if (!bPoint || !ctl.IsVisible() || x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h)
            return 0;
        pEvent->uFlags |= GESTURE_WANT_HOLD;
        return 1;
    case GESTURE_HOLD:
    case GESTURE_DRAG: {
        // Without a usable point the gesture stays taken but sends nothing, so the last colour
        // picked stands.
        if (!bPoint)
            return 1;
        const int32_t iW = r.w - 2 * COLORPG_MARGIN;
        const int32_t iH = bRows ? r.h - 2 * COLORPG_MARGIN : r.h;
        if (iW <= 0 || iH <= 0)
            return 1;
        const int32_t iCol = Clamp(x - r.x - COLORPG_MARGIN, 0, iW - 1);
        // Multiplying before dividing keeps the integer result from collapsing to 0. With 512
        // usable pixels, column 300 gives 300 * 256 / 512 = 150, and a drag past the right edge is
        // clamped to column 511 and gives 255.
        uint32_t uB = uint32_t(iCol * PICK_STEPS / iW);
        if (bRows) {
            const int32_t iRow = Clamp(y - r.y - COLORPG_MARGIN, 0, iH - 1);
            uB |= uint32_t(iRow * PICK_STEPS / iH) << HUE_SHIFT;
        }
        // The notice bubbles up from the parent stack under this control's id and reaches the page
        // as a CTLN_CLICK in OnClick.
        control::Broadcast(ctl.GetParent(), BCAST_BUBBLE, &ctl, CTLN_CLICK, uId, uB);
        return 1;
    }
    default: return 1;
    }
}

} // namespace

// ---- colorpgpicker ----

colorpgpicker::colorpgpicker(control* pParent, uint32_t uId) : control(pParent, true), m_uId(uId) {}

colorpgpicker::~colorpgpicker() = default;

// Colours each pixel from its distance to the field's margin, not to the redrawn rectangle, so a
// partial redraw matches what is already on the screen. Row 256 of 512, for instance, has hue 256
// * 255 / 512 = 127 however the clip is cut.
void colorpgpicker::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    const int32_t iW = GetRect().w - 2 * COLORPG_MARGIN;
    const int32_t iH = GetRect().h - 2 * COLORPG_MARGIN;
    if (iW <= 0 || iH <= 0)
        return;
    ForEachClipRect(pDC, {COLORPG_MARGIN, COLORPG_MARGIN, iW, iH}, [&](const rect& r) {
        for (int32_t py = r.y; py < r.y + r.h; ++py) {
            const uint8_t uHue = uint8_t((py - COLORPG_MARGIN) * 255 / iH);
            for (int32_t px = r.x; px < r.x + r.w; ++px) {
                const uint8_t uSat = uint8_t((px - COLORPG_MARGIN) * 255 / iW);
                pDC->SetForeColor(colorpg::DisplayColour(rgbcolor::FromHSV(uHue, uSat, 255)), BLENDMODE_OVER);
                pDC->BlendPixel(px, py);
            }
        }
    });
}

uint32_t colorpgpicker::HandleGesture(gestureevent* pEvent)
{
    return PickGesture(*this, pEvent, true, m_uId);
}

// ---- colorpgval ----

colorpgval::colorpgval(control* pParent, uint32_t uId) : control(pParent, true), m_uId(uId) {}

colorpgval::~colorpgval() = default;

// Each column is a single grey, so one vertical line per column is enough. The line's last row is
// r.y + r.h - 1, which keeps it inside the clip rectangle.
void colorpgval::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    const int32_t iW = GetRect().w - 2 * COLORPG_MARGIN;
    if (iW <= 0)
        return;
    ForEachClipRect(pDC, {COLORPG_MARGIN, 0, iW, GetRect().h}, [&](const rect& r) {
        for (int32_t px = r.x; px < r.x + r.w; ++px) {
            const uint8_t uLevel = uint8_t((px - COLORPG_MARGIN) * 255 / iW);
            pDC->SetForeColor(colorpg::DisplayColour(rgbcolor::FromRGB(uLevel, uLevel, uLevel)), BLENDMODE_COPY);
            pDC->DrawLine(px, r.y, px, r.y + r.h - 1);
        }
    });
}

uint32_t colorpgval::HandleGesture(gestureevent* pEvent)
{
    // Without rows the notice carries the level alone, and the height of the point does not
    // matter.
    return PickGesture(*this, pEvent, false, m_uId);
}

// ---- colorpg ----

colorpg::colorpg(myscrnman* pScreen) : m_pScreen(pScreen), m_uHue(0), m_uSat(0), m_uVal(0), m_bEditing(0)
{
    const uint32_t uDir = pScreen->GetDirection();
    // The stack comes first because every control below is constructed with it as parent;
    // PAGESRC_STACK is the source by which OnEvent recognises their notices.
    m_pStack.reset(new pagestack(this, PAGESRC_STACK, pScreen->GetScreenRect()));
    controlstack* pStack = m_pStack.get();
    for (auto& pLabel : m_apLabels)
        pLabel.reset(new cmnctl::txtlabel(pScreen, uDir, pStack));
    for (uint32_t u = 0; u < CHANNEL_CNT; ++u)
        m_apBars[u].reset(new cmnctl::scrollbar(pScreen, uDir, pStack, COLORPG_RED_BAR + u));
    for (uint32_t u = 0; u < CHANNEL_CNT; ++u)
        m_apEdits[u].reset(new cmnctl::numedit(pScreen, uDir, pStack, COLORPG_RED_EDIT + u));
    m_pOld.reset(new borderrect(pStack));
    m_pNew.reset(new borderrect(pStack));
    m_pReset.reset(new cmnctl::menubtn(pScreen, uDir, pStack, COLORPG_RESET));
    m_pField.reset(new colorpgpicker(pStack, COLORPG_FIELD));
    m_pValue.reset(new colorpgval(pStack, COLORPG_VALUE));
    m_pFieldMark.reset(new token(pStack));
    m_pValueMark.reset(new token(pStack));
    m_pArrow.reset(new token(pStack));

    for (uint32_t u = 0; u < CHANNEL_CNT; ++u) {
        const channelrec& rec = CHANNELS[u];
        cmnctl::txtlabel& label = *m_apLabels[u];
        label.SetRect(rec.rcLabel);
        label.SetTextId(rec.uTextId);
        label.SetFont(&bmpfont61);
        label.SetMarginAcross(LABEL_MARGIN);
        label.SetVAlign(LABEL_VALIGN);
        m_apBars[u]->SetRect(rec.rcBar);
        m_apBars[u]->SetRange(BAR_TOTAL, BAR_VISIBLE);
        m_apEdits[u]->SetRect(rec.rcEdit);
        m_apEdits[u]->SetRange(0.0f, LEVEL_MAX);
        m_apEdits[u]->SetDecimals(0);
    }
    m_pOld->SetRect(OLD_RECT);
    m_pOld->SetBorder(PALETTE_LINE);
    m_pNew->SetRect(NEW_RECT);
    m_pNew->SetBorder(PALETTE_LINE);
    m_pReset->SetRect(RESET_RECT);
    m_pReset->SetIcon(RESET_ICON);
    m_pField->SetRect(FIELD_RECT);
    m_pValue->SetRect(VALUE_RECT);
    for (token* pMark : {m_pFieldMark.get(), m_pValueMark.get()}) {
        pMark->SetLayer0(IMGCAT_FIXED, MARK_SHAPE);
        pMark->SetLayer1(IMGCAT_FIXED, MARK_BORDER);
        pMark->SetColourA(MARK_COLOUR_A);
        pMark->SetColourB(MARK_COLOUR_B);
    }
    m_pArrow->SetLayer0(IMGCAT_FIXED, ARROW_IMAGE);
    m_pArrow->SetColourA(ARROW_COLOUR);
    m_pArrow->SetPos(ARROW_X, ARROW_Y);

    // Hue, saturation and value are still 0 here, so the markers start at the origin of their
    // areas until OnShown loads the request.
    PlaceMarkers();
}

colorpg::~colorpg()
{
    // Children before the stack they are registered with.
    m_pArrow.reset();
    m_pValueMark.reset();
    m_pFieldMark.reset();
    m_pValue.reset();
    m_pField.reset();
    m_pReset.reset();
    m_pNew.reset();
    m_pOld.reset();
    for (auto& p : m_apEdits)
        p.reset();
    for (auto& p : m_apBars)
        p.reset();
    for (auto& p : m_apLabels)
        p.reset();
    m_pStack.reset();
}

// Replaces any request still pending without calling its callback. The start colour reaches the
// controls at the next OnShown, but DisplayColour follows the new preview flag at once.
void colorpg::SetRequest(rgbcolor start, colorchosenfunc pfnDone, uint32_t uContext, bool bPreview)
{
    s_request.start = start;
    s_request.pfnDone = pfnDone;
    s_request.uContext = uContext;
    s_request.byPreview = bPreview ? 1 : 0;
}

argb colorpg::DisplayColour(rgbcolor color)
{
    if (s_request.byPreview)
        return rgbcolor::Level(color);
    return ALPHA_OPAQUE << 24 | color.GetValue();
}

controlstack* colorpg::GetControl(uint32_t uScreen)
{
    return uScreen == PAGES_SCREEN ? m_pStack.get() : nullptr;
}

// The manager's notices matter only when the page is shown; those from the stack go to
// OnControlNotice. A return of 0 marks an event this page does not handle.
uint32_t colorpg::OnEvent(uint32_t uSource, control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uSource == PAGESRC_MANAGER)
        return uCode == CTLN_PAGE_SHOWN ? OnShown() : 0;
    if (uSource != PAGESRC_STACK)
        return 0;
    return OnControlNotice(uCode, uA, uB);
}

uint32_t colorpg::OnControlNotice(uint32_t uCode, uint32_t uA, uint32_t uB)
{
    switch (uCode) {
    case CTLN_CLICK: return OnClick(uA, uB);
    case CTLN_SCROLL_POS:
    case CTLN_SCROLL_DRAG: return OnScroll(uA, uB);
    case CTLN_SCROLL_GRAB: return OnGrab();
    case CTLN_TRAIL_LEVEL: return OnTrail(uA);
    case CTLN_EDIT_COMMIT: return OnCommit(uA, uB);
    case CTLN_EDIT_BEGIN: EditingOn(); return 1;
    default: return 0;
    }
}

// Sets up the page afresh on each showing. The old swatch is filled here only, so it keeps the
// starting colour for comparison while SetColour changes the new one. Clearing the edit state and
// showing the pickers undoes whatever an edit left open had hidden.
uint32_t colorpg::OnShown()
{
    g_menuTemplate.SetTitle(TEXT_TITLE);
    m_pOld->SetFill(DisplayColour(s_request.start));
    SetColour(s_request.start, false);
    m_bEditing = 0;
    ShowPickers(true);
    // The field and the bar follow the preview flag of this request.
    m_pField->Invalidate();
    m_pValue->Invalidate();
    return 1;
}

uint32_t colorpg::OnClick(uint32_t uId, uint32_t uB)
{
    switch (uId) {
    case COLORPG_FIELD:
        // The packed value is taken apart here: 16512 gives hue 64 and saturation 128. The value
        // component stays as it was, so picking on the field while the value is 0 moves the marker
        // but the colour remains black.
        m_uHue = uint8_t((uB >> HUE_SHIFT) & BYTE_MASK);
        m_uSat = uint8_t(uB & BYTE_MASK);
        PlaceMarkers();
        SetColour(rgbcolor::FromHSV(m_uHue, m_uSat, m_uVal), true);
        break;
    case COLORPG_VALUE:
        m_uVal = uint8_t(uB & BYTE_MASK);
        // The markers are placed here because SetColour, told that the colour comes from a picker,
        // leaves them and the stored components alone.
        PlaceMarkers();
        SetColour(rgbcolor::FromHSV(m_uHue, m_uSat, m_uVal), true);
        break;
    // Reset goes through the RGB path, so the hue, saturation and value are worked out anew from
    // the starting colour.
    case COLORPG_RESET: SetColour(s_request.start, false); break;
    default: break;
    }
    return 1;
}

// Moving a bar first ends any edit in progress, then replaces that bar's channel in the current
// colour. When SetColour itself moves the bar, its guard makes both steps do nothing.
uint32_t colorpg::OnScroll(uint32_t uId, uint32_t uPos)
{
    OnGrab();
    if (uId >= COLORPG_RED_BAR && uId <= COLORPG_BLUE_BAR)
        SetColour(WithChannel(uId - COLORPG_RED_BAR, uPos), false);
    return 1;
}

// The bars' notices while the page moves them itself (a commit inside
// SetActiveEdit) must not end the edit that is being started.
uint32_t colorpg::OnGrab()
{
    if (m_bEditing && !s_request.byGuard)
        EditingOff();
    return 1;
}

uint32_t colorpg::OnTrail(uint32_t uLevel)
{
    // The preview is stopped before the callback runs, and whether or not this request had asked
    // for one.
    lighting::StopPreview();
    const colorchosenfunc pfnDone = s_request.pfnDone;
    // The callback is cleared before it is called, so leaving again cannot call it twice, and a
    // new request made inside it is not wiped afterwards.
    s_request.pfnDone = nullptr;
    if (pfnDone != nullptr)
        pfnDone(m_clrCur, s_request.uContext);
    g_menuTemplate.PopTo(uLevel);
    return 1;
}

// Takes a typed level into the colour. A uHow of 0 is treated as Enter, which moves on from red to
// green to blue and closes the edit after blue; other values store the level and leave the edit
// state alone.
uint32_t colorpg::OnCommit(uint32_t uId, uint32_t uHow)
{
    const bool bEnter = uHow == 0;
    if (uId < COLORPG_RED_EDIT || uId > COLORPG_BLUE_EDIT) {
        if (bEnter)
            EditingOff();
        return 1;
    }
    const uint32_t uChannel = uId - COLORPG_RED_EDIT;
    // The clamp comes before the conversion because turning a negative float into an unsigned
    // integer is undefined. The fraction is dropped, so 12.7 becomes 12.
    const float fValue = std::min(std::max(m_apEdits[uChannel]->GetValue(), 0.0f), LEVEL_MAX);
    SetColour(WithChannel(uChannel, uint32_t(fValue)), false);
    if (!bEnter)
        return 1;
    if (uChannel + 1 < CHANNEL_CNT) {
        m_pScreen->SetActiveEdit(m_apEdits[uChannel + 1].get());
        EditingOn();
    } else {
        EditingOff();
    }
    return 1;
}

// Builds the result from the current colour without changing it. Levels above 255 are capped,
// since the cast to a byte would otherwise wrap 256 round to 0. The channel must be below 3, which
// the callers ensure by checking the control id.
rgbcolor colorpg::WithChannel(uint32_t uChannel, uint32_t uLevel) const
{
    uint8_t auLevel[CHANNEL_CNT] = {m_clrCur.Red(), m_clrCur.Green(), m_clrCur.Blue()};
    auLevel[uChannel] = uint8_t(std::min<uint32_t>(uLevel, BYTE_MASK));
    return rgbcolor::FromRGB(auLevel[CHANNEL_RED], auLevel[CHANNEL_GREEN], auLevel[CHANNEL_BLUE]);
}

// Makes a colour current and brings the controls into line with it. Setting a bar or field may
// send a notice that leads back here; the guard drops that inner call, which would otherwise mix
// one new channel with the old colour, as m_clrCur is updated only after the controls.
void colorpg::SetColour(rgbcolor color, bool bFromField)
{
    if (s_request.byGuard)
        return;
    s_request.byGuard = 1;
    const uint8_t auLevel[CHANNEL_CNT] = {color.Red(), color.Green(), color.Blue()};
    for (uint32_t u = 0; u < CHANNEL_CNT; ++u) {
        m_apBars[u]->SetPos(auLevel[u]);
        m_apEdits[u]->SetValue(float(auLevel[u]));
    }
    // A colour picked keeps its hue where saturation or value make it moot.
    if (!bFromField) {
        m_uHue = rgbcolor::Hue(color);
        m_uSat = rgbcolor::Saturation(color);
        m_uVal = rgbcolor::Value(color);
        PlaceMarkers();
    }
    m_pNew->SetFill(DisplayColour(color));
    m_clrCur = color;
    if (s_request.byPreview)
        lighting::StartPreview(color);
    s_request.byGuard = 0;
}

void colorpg::PlaceMarkers()
{
    // At two pixels a level, saturation 255 puts the marker's corner at 83 + 2 * 255 = 593, and
    // hue 0 puts it at 62.
    m_pFieldMark->SetPos(MARK_X0 + MARK_STEP * m_uSat, MARK_HUE_Y0 + MARK_STEP * m_uHue);
    m_pValueMark->SetPos(MARK_X0 + MARK_STEP * m_uVal, VALUE_MARK_Y);
}

void colorpg::EditingOn()
{
    m_bEditing = 1;
    ShowPickers(false);
}

// Takes the active edit away from the screen as well as clearing the page's own flag; the pickers
// return once both are done.
void colorpg::EditingOff()
{
    m_pScreen->SetActiveEditUnmarked(nullptr);
    m_bEditing = 0;
    ShowPickers(true);
}

void colorpg::ShowPickers(bool bShow)
{
    // The casts give the four different pointer types one common type, which the braced list
    // needs. The swatches, bars, number fields and reset button are not in the list and stay
    // visible during an edit.
    for (control* pCtl : {static_cast<control*>(m_pField.get()), static_cast<control*>(m_pValue.get()),
                          static_cast<control*>(m_pFieldMark.get()), static_cast<control*>(m_pValueMark.get())})
        pCtl->SetVisible(bShow);
}
