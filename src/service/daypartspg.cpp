/*
 * Lists the screensaver's playlists, edits the chosen one's active state and its start and end
 * times, and plays it in a preview box. The playlists belong to ssman: the page keeps little more
 * than the selected index, writes an edit straight through and invalidates the list, which fetches
 * its cells again by callback. A negative index stands for the default list, which can be
 * previewed but not edited. OnShown starts the preview and OnTrail ends it, while OnIdle changes
 * the slide in between.
 */
#include "service/daypartspg.h"

#include <initializer_list>
#include <utility>

#include "cmnctl/direction.h"
#include "config/cfgsetting.h"
#include "config/clocktext.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "pages/ssman.h"
#include "pages/videostate.h"
#include "runtime/thread.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"
#include "text/uiphrases.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 112;
constexpr uint32_t TEXT_FROM = 294;
constexpr uint32_t TEXT_TO = 302;
constexpr uint32_t TEXT_YES = 306;
constexpr uint32_t TEXT_NO = 305;
constexpr uint32_t TEXT_DISABLED = 150;
constexpr uint32_t TEXT_ENABLED = 151;
// Ordered by option index: option 1 has to stay the custom mode, since MODE_CUSTOM and the
// non-zero test in OnClick rely on it.
constexpr uint32_t MODE_TEXTS[] = {308, 307}; // Default, Custom
constexpr uint32_t HEADER_TEXTS[] = {301, 291, 303, 304};

constexpr uint32_t COLUMN_CNT = 4;
// Columns 1 to 3; column 0 takes the rest.
constexpr int32_t COLUMN_WIDTHS[COLUMN_CNT] = {0, 110, 100, 100};
constexpr uint32_t MODE_CUSTOM = 1;

// Lengths across the portrait screen's lines, in pixels.
constexpr int32_t MODE_HEIGHT = 60;
constexpr int32_t LIST_HEIGHT = 260;
constexpr int32_t LINE_HEIGHT = 50;
constexpr int32_t SELECTOR_WIDTH = 250;
constexpr int32_t TIME_LABEL_WIDTH = 80;
constexpr int32_t TIME_FIELD_WIDTH = 200;
// The preview keeps the screen's proportions.
constexpr int32_t SCREEN_W = 1024;
constexpr int32_t SCREEN_H = 768;

// Alpha is zero as well, so this is a transparent colour and not black.
constexpr argb HOLE = 0;
constexpr uint16_t FILL_COPY = 0;

} // namespace

// The stack is created first because the other controls take it, or the box inside it, as their
// parent. The box starts out empty and gets its size from Layout, which therefore has to come
// last.
daypartspg::daypartspg(myscrnman* pScreen)
    : m_pScreen(pScreen), m_iSelected(DAYPARTS_DEFAULT_LIST), m_uSlideTime(NowMs()), m_bPreload(false)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pStack.reset(new pagestack(this, DAYPARTS_STACK_INDEX, pScreen->GetScreenRect()));
    controlstack* pStack = m_pStack.get();
    m_pMode.reset(new cmnctl::radio(pScreen, uDir, pStack, DAYPARTS_MODE_ID));
    m_pList.reset(new cmnctl::listctl(pScreen, uDir, pStack, DAYPARTS_LIST_ID));
    m_pName.reset(new cmnctl::txtlabel(pScreen, uDir, pStack));
    m_pEnabled.reset(new cmnctl::dropradio(pScreen, uDir, pStack, DAYPARTS_ENABLED_ID));
    m_pFromLabel.reset(new cmnctl::txtlabel(pScreen, uDir, pStack));
    m_pFrom.reset(new timeedit(pScreen, uDir, pStack, DAYPARTS_FROM_ID));
    m_pToLabel.reset(new cmnctl::txtlabel(pScreen, uDir, pStack));
    m_pTo.reset(new timeedit(pScreen, uDir, pStack, DAYPARTS_TO_ID));
    m_pBox.reset(new controlstack(pStack, false, rect{0, 0, 0, 0}));
    m_pTap.reset(new clicknet(m_pBox.get(), DAYPARTS_PREVIEW_ID));
    m_pHole.reset(new controlfill(m_pBox.get()));
    m_pSlide.reset(new scaleimg(m_pBox.get(), true));

    svcbuild::SetRadioTexts(*m_pMode, MODE_TEXTS);
    m_pMode->SetAutoSize(true);
    m_pList->SetColumnCount(COLUMN_CNT);
    m_pList->SetHeader(true);
    // The callback is a static function, so the page itself goes along as the context.
    m_pList->SetCellCallback(CellThunk, this);
    m_pFromLabel->SetTextId(TEXT_FROM);
    m_pToLabel->SetTextId(TEXT_TO);
    m_pTap->SetMode(CLICKNET_TAP);
    m_pHole->SetColor(HOLE, FILL_COPY);

    Layout();
}

daypartspg::~daypartspg() = default;

controlstack* daypartspg::GetControl(uint32_t uScreen)
{
    return uScreen == PAGES_SCREEN ? m_pStack.get() : nullptr;
}

void daypartspg::CellThunk(void* pContext, int32_t iRow, uint32_t uCol, cmnctl::listcell* pCell)
{
    daypartspg* pPage = static_cast<daypartspg*>(pContext);
    // The cell receives a bare pointer, so the text is kept in a member that outlives this call.
    // It holds until the next cell is asked for, which overwrites it.
    pPage->m_sCell = pPage->CellText(iRow, uCol);
    pCell->uKind = pPage->m_sCell.IsEmpty() ? cmnctl::LISTCELL_NONE : cmnctl::LISTCELL_TEXT;
    pCell->uAlign = cmnctl::POS_START;
    pCell->pContent = pPage->m_sCell.Str();
}

// Negative rows are the header, row 0 is the default list with just a name, and row n is playlist
// n - 1, so row 3 shows playlist 2. A row past the last playlist gives an empty text, which
// CellThunk marks as a cell without content.
wstr daypartspg::CellText(int32_t iRow, uint32_t uCol) const
{
    if (uCol >= COLUMN_CNT)
        return wstr();
    if (iRow < 0)
        return g_UiPhrases.GetString(HEADER_TEXTS[uCol]);
    if (iRow == 0)
        return uCol == 0 ? wstr(ssman::GetDefaultListName()) : wstr();
    const uint32_t uIdx = uint32_t(iRow - 1);
    if (uIdx >= ssman::GetPlaylistCount())
        return wstr();
    switch (uCol) {
    case 0: return ssman::GetPlaylistName(uIdx);
    case 1: return g_UiPhrases.GetString(ssman::IsPlaylistActive(uIdx) ? TEXT_YES : TEXT_NO);
    case 2: return strutil::ClockToWStr(ssman::GetPlaylistStart(uIdx), false);
    default: return strutil::ClockToWStr(ssman::GetPlaylistEnd(uIdx), false);
    }
}

uint32_t daypartspg::OnEvent(uint32_t uSource, control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uSource == PAGESRC_MANAGER)
        return uCode == CTLN_PAGE_SHOWN ? OnShown() : 0;
    if (uSource != DAYPARTS_STACK_INDEX)
        return 0;
    switch (uCode) {
    case CTLN_CLICK: return OnClick(uA, uB);
    case CTLN_TRAIL_LEVEL: return OnTrail(uA);
    case CTLN_EDIT_COMMIT: return OnCommit(uA, uB);
    case CTLN_EDIT_BEGIN: return OnEditBegin();
    // An opening popup ends the edit but returns 0, as for an event that is not handled here.
    case CTLN_POPUP_OPEN: EndEditing(); return 0;
    default: return 0;
    }
}

uint32_t daypartspg::OnShown()
{
    g_menuTemplate.SetTitle(TEXT_TITLE);
    Layout();
    m_pMode->Select(ssman::IsCustomEnabled() ? MODE_CUSTOM : 0);
    // One row more than there are playlists, for the default list on top.
    m_pList->SetCount(ssman::GetPlaylistCount() + 1);
    m_pList->SetSelected(0);
    Select(DAYPARTS_DEFAULT_LIST);
    rect rBox = m_pBox->GetRect();
    // The box's rectangle is relative to the stack, while the preview is given screen coordinates.
    // Layout has to run before this, as it sizes the box.
    control::LocalToScreenRect(&rBox, m_pStack.get(), &rBox);
    ssman::SetPreviewRect(rBox, m_pScreen->GetDirection());
    Select(DAYPARTS_DEFAULT_LIST);
    ShowPreviewParts(true);
    // Started explicitly because Select does so only when the index changes, and the default list
    // may have been selected already.
    ssman::StartPreview(DAYPARTS_DEFAULT_LIST);
    ssman::SetVideoStateA();
    const bool b12Hour = vCfgSetting.Use12Hour();
    m_pFrom->Set12Hour(b12Hour);
    m_pTo->Set12Hour(b12Hour);
    return 1;
}

uint32_t daypartspg::OnClick(uint32_t uId, uint32_t uB)
{
    switch (uId) {
    case DAYPARTS_MODE_ID: return OnModeChosen(uB != 0);
    // List row 0 becomes -1, the default list, and row 1 becomes playlist 0.
    case DAYPARTS_LIST_ID: Select(int32_t(uB) - 1); return 1;
    case DAYPARTS_ENABLED_ID: return OnEnabledChosen(uB != 0);
    case DAYPARTS_PREVIEW_ID: video::RequestNext(); return 1;
    default: return 0;
    }
}

uint32_t daypartspg::OnModeChosen(bool bCustom)
{
    EndEditing();
    ssman::SetCustomEnabled(bCustom);
    m_pList->Invalidate();
    // Selecting the same index leaves the preview running but refreshes the controls, whose
    // options and locks depend on the mode.
    Select(m_iSelected);
    return 1;
}

uint32_t daypartspg::OnEnabledChosen(bool bActive)
{
    // The default list has no active state to store.
    if (HasPlaylist()) {
        ssman::SetPlaylistActive(uint32_t(m_iSelected), bActive);
        m_pList->Invalidate();
    }
    return 1;
}

uint32_t daypartspg::OnTrail(uint32_t uLevel)
{
    // The edit ends while the page is still in place; then the video is switched off and the
    // preview closed before the menu leaves the page.
    EndEditing();
    ssman::SetVideoOff();
    ssman::EndPreview();
    g_menuTemplate.PopTo(uLevel);
    return 1;
}

uint32_t daypartspg::OnCommit(uint32_t uId, uint32_t uB)
{
    constexpr uint32_t COMMIT_ENTER = 0;
    // An edit that ends without Enter brings back the preview that OnEditBegin hid. After Enter it
    // is not shown here, because editing moves on from the start to the end time or is closed
    // below.
    if (uB != COMMIT_ENTER)
        ShowPreviewParts(true);
    if (uId == DAYPARTS_FROM_ID) {
        // The time is stored whether or not Enter ended the edit.
        if (HasPlaylist()) {
            ssman::SetPlaylistStart(uint32_t(m_iSelected), m_pFrom->GetSeconds());
            m_pList->Invalidate();
        }
        if (uB == COMMIT_ENTER)
            m_pScreen->SetActiveEdit(m_pTo.get());
    } else if (uId == DAYPARTS_TO_ID) {
        if (HasPlaylist()) {
            ssman::SetPlaylistEnd(uint32_t(m_iSelected), m_pTo->GetSeconds());
            m_pList->Invalidate();
        }
        if (uB == COMMIT_ENTER)
            m_pScreen->EndEditIn(m_pTo.get());
    }
    return 1;
}

uint32_t daypartspg::OnEditBegin()
{
    // The keypad may cover the box; the video and the slide wait for the edit's end.
    ShowPreviewParts(false);
    return 0;
}

// Guards the casts of m_iSelected to an unsigned index: the default list is negative and fails the
// first test.
bool daypartspg::HasPlaylist() const
{
    return m_iSelected >= 0 && uint32_t(m_iSelected) < ssman::GetPlaylistCount();
}

void daypartspg::EndEditing()
{
    // Both time fields lie in this stack, so naming the stack covers either of them.
    m_pScreen->EndEditIn(m_pStack.get());
}

void daypartspg::Select(int32_t iIdx)
{
    // Must come before m_iSelected changes: OnCommit stores a time under the selected index, so a
    // late commit would land in the newly chosen playlist.
    EndEditing();
    // Choosing the row already selected does not restart its preview or change the slide.
    if (iIdx != m_iSelected) {
        ssman::StartPreview(iIdx);
        m_iSelected = iIdx;
        NextSlide();
    }
    m_iSelected = iIdx;
    ShowSelection();
}

void daypartspg::ShowSelection()
{
    const bool bPlaylist = HasPlaylist();
    if (m_iSelected < 0)
        m_pName->SetText(wstr(ssman::GetDefaultListName()));
    // These five controls make sense for a playlist only; for the default list the name alone
    // remains.
    for (control* pCtl : std::initializer_list<control*>{m_pEnabled.get(), m_pFromLabel.get(), m_pFrom.get(),
                                                         m_pToLabel.get(), m_pTo.get()})
        pCtl->SetVisible(bPlaylist);
    if (!bPlaylist)
        return;
    const uint32_t uIdx = uint32_t(m_iSelected);
    const bool bActive = ssman::IsPlaylistActive(uIdx);
    m_pName->SetText(ssman::GetPlaylistName(uIdx));
    m_pFrom->SetSeconds(ssman::GetPlaylistStart(uIdx));
    m_pTo->SetSeconds(ssman::GetPlaylistEnd(uIdx));
    const bool bCustom = ssman::IsCustomEnabled();
    // In custom mode the selector offers both states, with index 1 as enabled to match the test in
    // OnClick. Otherwise it holds a single entry naming the present state, and the time fields are
    // disabled.
    if (bCustom) {
        m_pEnabled->SetOptionCount(2);
        m_pEnabled->SetButtonTextId(0, TEXT_DISABLED);
        m_pEnabled->SetButtonTextId(1, TEXT_ENABLED);
        m_pEnabled->Select(bActive ? 1 : 0);
    } else {
        m_pEnabled->SetOptionCount(1);
        m_pEnabled->SetButtonTextId(0, bActive ? TEXT_ENABLED : TEXT_DISABLED);
        m_pEnabled->Select(0);
    }
    m_pFrom->SetDisabled(!bCustom);
    m_pTo->SetDisabled(!bCustom);
}

void daypartspg::ShowPreviewParts(bool bShow)
{
    m_pHole->SetVisible(bShow);
    m_pSlide->SetVisible(bShow);
}

void daypartspg::OnIdle(uint32_t)
{
    // NextSlide leaves the loading to the next idle call, so the change of slide itself does not
    // wait for it.
    if (m_bPreload) {
        images::LoadWallpaper();
        m_bPreload = false;
    }
    if (ElapsedMs(m_uSlideTime) >= DAYPARTS_SLIDE_MS)
        NextSlide();
}

void daypartspg::NextSlide()
{
    images::GetWallpaper();
    m_bPreload = true;
    // The timer restarts here, so a slide brought on by a new selection also stays for its full
    // time.
    m_uSlideTime = NowMs();
    const gfxdc& image = images::GetImage(IMGCAT_WALLPAPER, 0);
    const rect rBox = m_pBox->GetRect();
    // The picture shrinks by the ratio of box to screen, so one of 1024 by 768 fills the box. In a
    // box of 512 by 384 a picture of 800 by 600 becomes 400 by 300 and is centred at 56, 42.
    // Multiplying before dividing keeps the whole-number arithmetic from losing the ratio.
    const int32_t iW = int32_t(image.GetWidth()) * rBox.w / SCREEN_W;
    const int32_t iH = int32_t(image.GetHeight()) * rBox.h / SCREEN_H;
    m_pSlide->SetSurface(&image);
    m_pSlide->SetRect(rect{(rBox.w - iW) / 2, (rBox.h - iH) / 2, iW, iH});
}

// Works along and across the text lines, not in x and y, so that the same steps serve whichever
// direction the screen has. pt walks down the page, moved on by a line's height and a gap after
// each line is placed.
void daypartspg::Layout()
{
    const uint32_t uDir = m_pScreen->GetDirection();
    const rect rFull = m_pScreen->GetWorkRect();
    const rect rWork = {rFull.x + DAYPARTS_GAP, rFull.y + DAYPARTS_GAP, rFull.w - 2 * DAYPARTS_GAP,
                        rFull.h - 2 * DAYPARTS_GAP};
    cmnctl::point pt;
    cmnctl::point ptEnd;
    cmnctl::RectAnchorPoint(pt, uDir, rWork, cmnctl::ANCHOR_TL);
    cmnctl::RectAnchorPoint(ptEnd, uDir, rWork, cmnctl::ANCHOR_BR);
    const int32_t iWidth = cmnctl::DistPrimary(ptEnd, uDir, pt);
    // Captures pt by reference, so a control lands on the line where pt stands at the time of the
    // call.
    auto Line = [&](control* pCtl, int32_t iAlong, int32_t iLength, int32_t iAcross) {
        cmnctl::point ptAt;
        cmnctl::OffsetPoint(ptAt, pt, uDir, iAlong, 0);
        cmnctl::SetRectAtAnchor(uDir, pCtl, ptAt, iLength, iAcross, cmnctl::ANCHOR_TL);
    };
    Line(m_pMode.get(), 0, iWidth, MODE_HEIGHT);
    cmnctl::OffsetPoint(pt, pt, uDir, 0, MODE_HEIGHT + DAYPARTS_GAP);
    Line(m_pList.get(), 0, iWidth, LIST_HEIGHT);
    cmnctl::OffsetPoint(pt, pt, uDir, 0, LIST_HEIGHT + DAYPARTS_GAP);
    // Name and selector share a line: the name stops one gap before the selector, which is flush
    // with the far end.
    Line(m_pName.get(), 0, iWidth - SELECTOR_WIDTH - DAYPARTS_GAP, LINE_HEIGHT);
    Line(m_pEnabled.get(), iWidth - SELECTOR_WIDTH, SELECTOR_WIDTH, LINE_HEIGHT);
    cmnctl::OffsetPoint(pt, pt, uDir, 0, LINE_HEIGHT + DAYPARTS_GAP);
    int32_t iAlong = 0;
    for (const auto& [pCtl, iLength] : {std::pair<control*, int32_t>{m_pFromLabel.get(), TIME_LABEL_WIDTH},
                                        {m_pFrom.get(), TIME_FIELD_WIDTH},
                                        {m_pToLabel.get(), TIME_LABEL_WIDTH},
                                        {m_pTo.get(), TIME_FIELD_WIDTH}}) {
        Line(pCtl, iAlong, iLength, LINE_HEIGHT);
        // The next control starts one gap after this one, so the start field stands at 80 plus the
        // gap.
        iAlong += iLength + DAYPARTS_GAP;
    }
    cmnctl::OffsetPoint(pt, pt, uDir, 0, LINE_HEIGHT + DAYPARTS_GAP);
    // Each column takes its spacing too, and room stays for the row bar.
    const cmnctl::screenstyle& style = m_pScreen->GetStyle();
    const int32_t iRowBar = style.iSpacing + style.iCellWidth;
    // Column 0 gets the width less 310 for the other three columns, four spacings and the row bar.
    m_pList->SetColumn(0,
                       iWidth - COLUMN_WIDTHS[1] - COLUMN_WIDTHS[2] - COLUMN_WIDTHS[3] -
                           int32_t(COLUMN_CNT) * style.iSpacing - iRowBar,
                       nullptr);
    for (uint32_t u = 1; u < COLUMN_CNT; ++u)
        m_pList->SetColumn(u, COLUMN_WIDTHS[u], nullptr);

    // The box: what is left, in the screen's proportions, centred along the line.
    const int32_t iLeft = cmnctl::DistSecondary(ptEnd, uDir, pt);
    // All the remaining height is tried first: 400 across gives 400 * 768 / 1024 = 300 along. If
    // that is wider than the line, the width rules instead, so a line of 240 gives a box 320
    // across.
    int32_t iAcross = iLeft;
    int32_t iLength = iAcross * SCREEN_H / SCREEN_W;
    if (iLength > iWidth) {
        iLength = iWidth;
        iAcross = iLength * SCREEN_W / SCREEN_H;
    }
    Line(m_pBox.get(), (iWidth - iLength) / 2, iLength, iAcross);
    // The box's children use coordinates relative to it, hence the origin at 0, 0. The box must
    // have its rectangle by now, as its size is read back here.
    const rect rInside = {0, 0, m_pBox->GetRect().w, m_pBox->GetRect().h};
    m_pTap->SetRect(rInside);
    m_pHole->SetRect(rInside);
}
