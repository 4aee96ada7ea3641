/*
 * Offers the time zones of a table by region, sorts them, and sends the chosen zone's name to the
 * system service. Refill takes the table from the time page's state and rebuilds the regions;
 * FillZones then builds the sorted row list of the chosen region, which the list control reads
 * back through Cell. The view lives in a file-wide struct, so list positions have to be mapped
 * through vZones before the table is read. Accept saves the local time and sends the request;
 * OnZoneSet finishes the job when the answer arrives, and finds the page through s_pPage.
 */
#include "service/chgtzpg.h"

#include <algorithm>

#include "cmnctl/direction.h"
#include "pages/myscrnman.h"
#include "pages/ssman.h"
#include "runtime/wallclock.h"
#include "service/menutemplate.h"
#include "service/timepg.h"
#include "services/ntpmon.h"
#include "services/sysmanclient.h"
#include "text/uiphrases.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 298;
constexpr uint32_t TEXT_REGION = 297;
constexpr uint32_t TEXT_ACCEPT = 223;
constexpr uint32_t TEXT_ABBREV = 292;
const wchar_t* const OTHER_REGION = L"Other";
const wchar_t* const LOS_ANGELES = L"America/Los_Angeles";
// West of this, the Los Angeles row's column 5 is a longitude.
constexpr float LONGITUDE_WEST = -100.0f;
constexpr uint32_t HEADER_TEXTS[CHGTZ_COLUMN_CNT] = {296, 300, 293, 295, 299};
// The first two entries are fillers: CellText answers columns 0 and 1 before it reads this table.
constexpr uint32_t OFFSET_COLUMNS[CHGTZ_COLUMN_CNT] = {0, 0, tzcells::COL_OFFSET, tzcells::COL_WINTER,
                                                       tzcells::COL_SUMMER};
constexpr int32_t VALUE_COLUMN_WIDTH = 100;
// Four value columns of 100 plus one pixel each take 404, so an area 800 long leaves 396 for the
// name.
constexpr int32_t NAME_COLUMN_LESS = 4 * (VALUE_COLUMN_WIDTH + 1);
constexpr uint32_t LABEL_TEXTSTYLE = 4;
constexpr int32_t REGION_CELLS = 5;
constexpr int32_t GAP_THIRDS = 3;

struct tzview {
    bool bUseLongitude = true;
    // Shared ownership keeps the table alive while vZones and iCurrentRow refer to its rows, even
    // after the time page has moved to another one.
    std::shared_ptr<sysman::protocoltzlist> pTable;
    // Table rows of the chosen region in display order: list row 0 shows table row vZones[0].
    std::vector<uint32_t> vZones;
    wstr sCurrentRegion;
    // A row of the table, not of the list; -1 when the current zone is not in the table.
    int32_t iCurrentRow = -1;
    std::vector<wstr> vRegions;
    wstr sChosen;
};
tzview s_view;
chgtzpg* s_pPage = nullptr;

wstr RegionOf(sysman::protocoltzlist& table, uint32_t uRow)
{
    wstr s;
    // Rows without a region are gathered under one made-up name, so they can still be picked.
    return tzcells::Text(table, uRow, tzcells::COL_REGION, s) ? s : wstr(OTHER_REGION);
}

// -1, 0 or 1; a missing value sorts after a present one.
template <typename T> int CompareKey(bool bHasA, const T& a, bool bHasB, const T& b)
{
    if (bHasA && bHasB)
        return a < b ? -1 : (b < a ? 1 : 0);
    if (bHasA != bHasB)
        return bHasA ? -1 : 1;
    // Two missing values count as equal, which hands the decision to the next key.
    return 0;
}

int CompareInt(sysman::protocoltzlist& table, uint32_t uCol, uint32_t uA, uint32_t uB)
{
    int32_t iA = 0, iB = 0;
    const bool bA = tzcells::Int(table, uA, uCol, iA);
    const bool bB = tzcells::Int(table, uB, uCol, iB);
    return CompareKey(bA, iA, bB, iB);
}

int32_t Along(uint32_t uDir, const rect& r)
{
    return (uDir & cmnctl::DIR_VERTICAL) ? r.h : r.w;
}

int32_t Across(uint32_t uDir, const rect& r)
{
    return (uDir & cmnctl::DIR_VERTICAL) ? r.w : r.h;
}

} // namespace

bool chgtzpg::ZoneBefore(sysman::protocoltzlist& table, bool bUseLongitude, uint32_t uA, uint32_t uB)
{
    // The first key that differs decides: longitude if used, then offset, winter, summer and
    // display name. With longitudes -118 and -74 the row at -118 comes first, and a row without
    // one follows both.
    int iOrder = 0;
    if (bUseLongitude) {
        float fA = 0.0f, fB = 0.0f;
        const bool bA = tzcells::Float(table, uA, tzcells::COL_LONGITUDE, fA);
        const bool bB = tzcells::Float(table, uB, tzcells::COL_LONGITUDE, fB);
        iOrder = CompareKey(bA, fA, bB, fB);
    }
    for (uint32_t uCol : {uint32_t(tzcells::COL_OFFSET), uint32_t(tzcells::COL_WINTER), uint32_t(tzcells::COL_SUMMER)})
        if (iOrder == 0)
            iOrder = CompareInt(table, uCol, uA, uB);
    if (iOrder == 0) {
        wstr sA, sB;
        const bool bA = tzcells::Text(table, uA, tzcells::COL_DISPLAY, sA);
        const bool bB = tzcells::Text(table, uB, tzcells::COL_DISPLAY, sB);
        iOrder = CompareKey(bA, sA, bB, sB);
    }
    // The row number settles full ties, so the order is definite and a row never sorts before
    // itself, as std::sort requires.
    return iOrder != 0 ? iOrder < 0 : uA < uB;
}

const std::vector<uint32_t>& chgtzpg::GetZones()
{
    return s_view.vZones;
}

const std::vector<wstr>& chgtzpg::GetRegions()
{
    return s_view.vRegions;
}

const wstr& chgtzpg::GetChosenRegion()
{
    return s_view.sChosen;
}

int32_t chgtzpg::GetCurrentRow()
{
    return s_view.iCurrentRow;
}

bool chgtzpg::GetUseLongitude()
{
    return s_view.bUseLongitude;
}

chgtzpg::chgtzpg(myscrnman* pScreen) : m_pScreen(pScreen), m_tmSaved{}
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pStack.reset(new pagestack(this, PAGESRC_STACK, pScreen->GetScreenRect()));
    m_pLabel.reset(new cmnctl::txtlabel(pScreen, uDir, m_pStack.get()));
    m_pRegion.reset(new cmnctl::dropradio(pScreen, uDir, m_pStack.get(), REGION_ID));
    m_pList.reset(new cmnctl::listctl(pScreen, uDir, m_pStack.get(), LIST_ID));
    m_pAccept.reset(new cmnctl::menubtn(pScreen, uDir, m_pStack.get(), ACCEPT_ID));

    const cmnctl::screenstyle& st = pScreen->GetStyle();
    const cmnctl::textstyle& ts = st.aText[LABEL_TEXTSTYLE];
    m_pLabel->SetTextId(TEXT_REGION);
    if (ts.pFont != nullptr)
        m_pLabel->SetFont(ts.pFont);
    m_pLabel->SetMarginAlong(ts.iInset);
    m_pLabel->SetMarginAcross(ts.iInsetAcross);
    rect rSize;
    // Five cells long and one cell thick, with the cell's height and width swapped in a vertical
    // direction.
    cmnctl::SizeRect(rSize, uDir, REGION_CELLS * (uDir & cmnctl::DIR_VERTICAL ? st.iCellHeight : st.iCellWidth),
                     uDir & cmnctl::DIR_VERTICAL ? st.iCellWidth : st.iCellHeight);
    m_pRegion->SetSize(rSize.w, rSize.h);
    // What the list control calls rows are this page's columns; Layout sets their widths through
    // SetRow.
    m_pList->SetRowCount(CHGTZ_COLUMN_CNT);
    m_pList->SetHeader(true);
    m_pList->SetCellCallback(Cell, this);
    m_pAccept->SetTextId(TEXT_ACCEPT);

    // OnZoneSet is static and ignores its context, so it reaches the page through this pointer.
    s_pPage = this;
}

chgtzpg::~chgtzpg()
{
    // An answer that arrives after the page is gone finds null and returns.
    s_pPage = nullptr;
}

controlstack* chgtzpg::GetControl(uint32_t uScreen)
{
    return uScreen == PAGES_SCREEN ? m_pStack.get() : nullptr;
}

uint32_t chgtzpg::OnEvent(uint32_t uSource, control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uSource == PAGESRC_MANAGER)
        return uCode == CTLN_PAGE_SHOWN ? OnShown() : 0;
    switch (uCode) {
    case CTLN_CLICK: return OnClick(uA, uB);
    case CTLN_TRAIL_CANCEL: g_menuTemplate.Back(); return 1;
    case CTLN_TRAIL_LEVEL: g_menuTemplate.PopTo(uA); return 1;
    default: return 0;
    }
}

uint32_t chgtzpg::OnShown()
{
    const timezonestate& state = TimeZoneState();
    // Both the current zone and a table are needed; without either the page goes straight back.
    if (state.sZone.IsEmpty() || !state.pTable) {
        g_menuTemplate.Back();
        return 1;
    }
    g_menuTemplate.SetTitle(TEXT_TITLE);
    g_menuTemplate.ShowCancelOnly();
    Layout();
    Refill();
    return 1;
}

// The time page took a new table while this one is shown.
void chgtzpg::OnIdle(uint32_t uStack)
{
    // Comparing pointers is enough: the view still owns the old table, so a new one cannot have
    // the same address.
    if (uStack == PAGESRC_STACK && TimeZoneState().pTable != s_view.pTable)
        Refill();
}

void chgtzpg::Refill()
{
    s_view.pTable = TimeZoneState().pTable;
    // The current region and row are reset first, because a new table may lack the current zone
    // and old values would point at the wrong row.
    s_view.sCurrentRegion = wstr();
    s_view.iCurrentRow = -1;
    s_view.vRegions.clear();
    if (s_view.pTable) {
        sysman::protocoltzlist& table = *s_view.pTable;
        const wstr& sZone = TimeZoneState().sZone;
        const uint32_t uRows = table.GetRowCount();
        for (uint32_t u = 0; u < uRows; ++u) {
            const wstr sRegion = RegionOf(table, u);
            // A region is added at its first appearance; the sort after the loop puts the names in
            // order.
            if (std::find(s_view.vRegions.begin(), s_view.vRegions.end(), sRegion) == s_view.vRegions.end())
                s_view.vRegions.push_back(sRegion);
            wstr sName;
            const bool bNamed = tzcells::Text(table, u, tzcells::COL_NAME, sName);
            if (bNamed && sName == sZone) {
                s_view.sCurrentRegion = sRegion;
                s_view.iCurrentRow = int32_t(u);
            }
            if (bNamed && sName == wstr(LOS_ANGELES)) {
                float fLongitude = 0.0f;
                // A longitude of -118 is not above -100, so the column is used for sorting; a
                // value such as 5 switches it off. A missing value leaves it on, and without a Los
                // Angeles row the previous setting stays.
                s_view.bUseLongitude =
                    !tzcells::Float(table, u, tzcells::COL_LONGITUDE, fLongitude) || !(fLongitude > LONGITUDE_WEST);
            }
        }
    }
    std::sort(s_view.vRegions.begin(), s_view.vRegions.end());
    auto itCurrent = std::find(s_view.vRegions.begin(), s_view.vRegions.end(), s_view.sCurrentRegion);
    // The current zone's region wins, otherwise the first in order. A refill while the page is
    // shown therefore replaces a region the user had picked.
    if (itCurrent != s_view.vRegions.end())
        s_view.sChosen = s_view.sCurrentRegion;
    else if (!s_view.vRegions.empty())
        s_view.sChosen = s_view.vRegions.front();

    const uint32_t uRegions = uint32_t(s_view.vRegions.size());
    // With no regions one blank option remains, so that Select(0) below still has a button to
    // refer to.
    m_pRegion->SetOptionCount(uRegions > 0 ? uRegions : 1);
    if (uRegions == 0)
        m_pRegion->SetButtonText(0, wstr());
    for (uint32_t u = 0; u < uRegions; ++u)
        m_pRegion->SetButtonText(u, s_view.vRegions[u]);
    auto itChosen = std::find(s_view.vRegions.begin(), s_view.vRegions.end(), s_view.sChosen);
    m_pRegion->Select(itChosen != s_view.vRegions.end() ? uint32_t(itChosen - s_view.vRegions.begin()) : 0);
    FillZones();
}

void chgtzpg::FillZones()
{
    s_view.vZones.clear();
    if (s_view.pTable) {
        sysman::protocoltzlist& table = *s_view.pTable;
        const uint32_t uRows = table.GetRowCount();
        for (uint32_t u = 0; u < uRows; ++u)
            if (RegionOf(table, u) == s_view.sChosen)
                s_view.vZones.push_back(u);
        const bool bLongitude = s_view.bUseLongitude;
        std::sort(s_view.vZones.begin(), s_view.vZones.end(),
                  [&](uint32_t uA, uint32_t uB) { return ZoneBefore(table, bLongitude, uA, uB); });
    }
    m_pList->SetCount(uint32_t(s_view.vZones.size()));
    m_pList->SetSelected(-1);
    // The cast turns -1 into 4294967295; the test for iCurrentRow >= 0 keeps that from ever
    // counting as a match.
    auto it = std::find(s_view.vZones.begin(), s_view.vZones.end(), uint32_t(s_view.iCurrentRow));
    // In a region without the current zone nothing is selected, and Accept stays disabled until a
    // row is chosen.
    if (s_view.iCurrentRow >= 0 && it != s_view.vZones.end())
        m_pList->SetSelected(int32_t(it - s_view.vZones.begin()));
    FollowSelection();
}

void chgtzpg::FollowSelection()
{
    m_pAccept->SetState(m_pList->GetSelected() >= 0 ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_DISABLED);
}

uint32_t chgtzpg::OnClick(uint32_t uId, uint32_t uValue)
{
    switch (uId) {
    case LIST_ID: FollowSelection(); break;
    case REGION_ID: OnRegionChosen(uValue); break;
    case ACCEPT_ID: OnAccept(); break;
    default: break;
    }
    return 1;
}

void chgtzpg::OnRegionChosen(uint32_t uOption)
{
    // This also catches the blank option shown for an empty table, whose index 0 is not below a
    // size of 0.
    if (uOption >= s_view.vRegions.size())
        return;
    s_view.sChosen = s_view.vRegions[uOption];
    FillZones();
}

// The name goes back to the service exactly as it came.
void chgtzpg::OnAccept()
{
    const int32_t iSel = m_pList->GetSelected();
    // The selection is a list position, so it is checked against vZones before it is translated
    // into a table row.
    if (iSel < 0 || size_t(iSel) >= s_view.vZones.size() || !s_view.pTable)
        return;
    wstr sName;
    if (!tzcells::Text(*s_view.pTable, s_view.vZones[size_t(iSel)], tzcells::COL_NAME, sName))
        return;
    // The local time is taken before the request goes out, while the old zone still applies; if it
    // cannot be read, no request is sent.
    if (!wallclock::ToLocal(wallclock::Now(), m_tmSaved))
        return;
    // Disabled while the request is under way, so it cannot be sent twice. If the request is not
    // taken, the button stays usable.
    if (sysmanclient::SetTimeZone(sName.Str(), OnZoneSet, this))
        m_pAccept->SetState(cmnctl::MENUBTN_DISABLED);
}

// The saved wall-clock time, read again in the new zone; its daylight
// saving is the new zone's to decide.
void chgtzpg::OnZoneSet(void*, uint8_t uCode)
{
    if (s_pPage == nullptr)
        return;
    if (uCode != sysman::SYSMAN_DONE) {
        // The zone was not changed: the page stays open and Accept follows the selection again for
        // another try.
        s_pPage->FollowSelection();
        return;
    }
    ssman::Reschedule();
    // A clock synchronised by network time is already right, and the new zone just shows it
    // differently. Otherwise the displayed time is kept: 14:00 at UTC-5 is 19:00 UTC, and after a
    // move to UTC-8 the clock is set to 22:00 UTC so that it still reads 14:00.
    if (!ntpmon::IsSynchronised()) {
        // This must precede FromLocal, which would otherwise convert the saved time by the old
        // zone's rules.
        wallclock::ReloadZone();
        struct tm tmLocal = s_pPage->m_tmSaved;
        tmLocal.tm_isdst = -1;
        const time_t t = wallclock::FromLocal(tmLocal);
        // A local time that cannot be converted leaves the clock alone; the zone change stands.
        if (t != time_t(-1))
            sysmanclient::SetClock(int64_t(t), nullptr, nullptr);
    }
    g_menuTemplate.Back();
}

void chgtzpg::Layout()
{
    const uint32_t uDir = m_pScreen->GetDirection();
    const cmnctl::screenstyle& st = m_pScreen->GetStyle();
    // c1 is the cell size along the reading direction and c2 the one across it, so the rest of the
    // layout works in either orientation.
    const int32_t c1 = (uDir & cmnctl::DIR_VERTICAL) ? st.iCellHeight : st.iCellWidth;
    const int32_t c2 = (uDir & cmnctl::DIR_VERTICAL) ? st.iCellWidth : st.iCellHeight;
    rect rArea;
    // A negative growth shrinks the work area by one cell at its start, and the next call does the
    // same at its end.
    cmnctl::GrowPrimary(rArea, uDir, m_pScreen->GetWorkRect(), cmnctl::POS_START, -c1);
    cmnctl::GrowPrimary(rArea, uDir, rArea, cmnctl::POS_END, -c1);
    cmnctl::point ptStart;
    cmnctl::RectAnchorPoint(ptStart, uDir, rArea, cmnctl::ANCHOR_TL);

    // Measured across the whole line, as a label gives its extent.
    cmnctl::SetRectAtAnchor(uDir, m_pLabel.get(), ptStart, Along(uDir, rArea), 0, cmnctl::ANCHOR_TL);
    rect rLabel;
    m_pLabel->GetExtent(&rLabel);
    cmnctl::SetRectAtAnchor(uDir, m_pLabel.get(), ptStart, Along(uDir, rLabel), Across(uDir, rLabel),
                            cmnctl::ANCHOR_TL);
    const rect& rDrop = m_pRegion->GetRect();
    // One line needs room along and a drop button at least as thick as the label: in an area of
    // 700, a label of 300 and a button of 350 take 650 and fit. Otherwise the button goes below
    // the label.
    const bool bOneLine =
        Along(uDir, rLabel) + Along(uDir, rDrop) <= Along(uDir, rArea) && Across(uDir, rDrop) >= Across(uDir, rLabel);
    cmnctl::point ptDrop;
    if (bOneLine)
        cmnctl::OffsetPoint(ptDrop, ptStart, uDir, Along(uDir, rLabel), 0);
    else
        cmnctl::OffsetPoint(ptDrop, ptStart, uDir, 0, Across(uDir, rLabel));
    cmnctl::PlaceControl(uDir, m_pRegion.get(), ptDrop, cmnctl::ANCHOR_TL);
    const int32_t iLines = bOneLine ? Across(uDir, rDrop) : Across(uDir, rLabel) + Across(uDir, rDrop);

    cmnctl::point ptAccept;
    cmnctl::RectAnchorPoint(ptAccept, uDir, rArea, cmnctl::ANCHOR_BC);
    cmnctl::PlaceControl(uDir, m_pAccept.get(), ptAccept, cmnctl::ANCHOR_BC);
    const int32_t iGap = c2 / GAP_THIRDS;
    // The list gets what is left: 600 across, less lines of 60, two gaps of 20 and a button of 60,
    // gives 440. In a small area the result can be negative, so it is held at 0 below.
    const int32_t iListAcross = Across(uDir, rArea) - iLines - 2 * iGap - Across(uDir, m_pAccept->GetRect());
    cmnctl::point ptList;
    cmnctl::OffsetPoint(ptList, ptStart, uDir, 0, iLines + iGap);
    cmnctl::SetRectAtAnchor(uDir, m_pList.get(), ptList, Along(uDir, rArea), std::max(iListAcross, 0),
                            cmnctl::ANCHOR_TL);
    m_pList->SetRow(0, Along(uDir, rArea) - NAME_COLUMN_LESS, nullptr);
    for (uint32_t u = 1; u < CHGTZ_COLUMN_CNT; ++u)
        m_pList->SetRow(u, VALUE_COLUMN_WIDTH, nullptr);
}

wstr chgtzpg::CellText(int32_t iRow, uint32_t uCol)
{
    if (uCol >= CHGTZ_COLUMN_CNT)
        return wstr();
    // The list asks for its header with a negative row.
    if (iRow < 0)
        return g_UiPhrases.GetString(HEADER_TEXTS[uCol]);
    // A row outside the current zones, or a view without a table, yields a blank cell.
    if (size_t(iRow) >= s_view.vZones.size() || !s_view.pTable)
        return wstr();
    sysman::protocoltzlist& table = *s_view.pTable;
    const uint32_t uRow = s_view.vZones[size_t(iRow)];
    if (uCol == 0)
        return tzcells::DisplayName(table, uRow);
    if (uCol == 1) {
        wstr sAbbrev;
        return tzcells::Abbreviation(table, uRow, sAbbrev) ? g_UiPhrases.Format(TEXT_ABBREV, L"", L"", sAbbrev.Str())
                                                           : wstr();
    }
    int32_t iOffset = 0;
    // A missing offset is shown blank, which keeps it apart from a real offset of zero.
    return tzcells::Int(table, uRow, OFFSET_COLUMNS[uCol], iOffset) ? tzcells::OffsetText(iOffset) : wstr();
}

void chgtzpg::Cell(void* pContext, int32_t iRow, uint32_t uCol, cmnctl::listcell* pCell)
{
    chgtzpg* pPage = static_cast<chgtzpg*>(pContext);
    // pContent points into this member, since a local string would be gone on return. The next
    // call overwrites it, so the text is good for one cell at a time.
    pPage->m_sCell = pPage->CellText(iRow, uCol);
    pCell->uKind = cmnctl::LISTCELL_TEXT;
    pCell->uAlign = cmnctl::POS_START;
    pCell->pContent = pPage->m_sCell.Str();
}
