/*
 * Shows and sets the clock, names the time zone and edits four delays on one tree page. OnShown()
 * finds out what the system supports and asks the system manager for the zone table and zone name;
 * the answers arrive in static callbacks, which reach the page through s_pPage and meet in
 * RefreshZoneLabel(). OnIdle() keeps the date and time fields on the running clock until the user
 * touches them, after which OnSet() sends the edited time. Delays are stored in milliseconds and
 * shown as a number with a unit, so StoreDelay() and ShowDelay() convert in each direction.
 * OnTrail() writes back changed delays and drops the zone data, which lives outside the page.
 */
#include "service/timepg.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "cmnctl/screenman.h"
#include "config/cfgsetting.h"
#include "linux/linuxsyscfg.h"
#include "pages/myscrnman.h"
#include "runtime/logger.h"
#include "runtime/wallclock.h"
#include "service/menutemplate.h"
#include "services/ntpmon.h"
#include "services/pageid.h"
#include "services/sysmanclient.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 145;
constexpr uint32_t TEXT_SET = 286;
constexpr uint32_t TEXT_CHANGE = 285;
constexpr uint32_t TEXT_ZONE_WITH_ABBREV = 290;
constexpr uint32_t TEXT_ZONE = 287;
constexpr uint32_t TEXT_NOTE_UNSYNCED = 289;
constexpr uint32_t TEXT_NOTE_SYNCED = 288;
constexpr uint32_t ENABLE_TEXTS[] = {150, 151};
constexpr uint32_t UNIT_TEXTS[] = {152, 153, 154};

enum : uint32_t {
    ITEM_HEADING = 0,
    ITEM_DELAY_FIRST = 1,
    ITEM_ZONE = 5,
    ITEM_CLOCK = 6,
};

const cmnctl::hieritem ROWS[] = {
    {0, ITEM_HEADING, 283},
    {1, ITEM_CLOCK, 282},
    {1, ITEM_ZONE, 284},
    {0, ITEM_HEADING, 146},
    {1, 1, 147},
    {1, 2, 148},
    {1, 3, 149},
    {1, 4, 182},
};

// Each delay's switch and value in the operator settings.
struct delayrec {
    bool (cfgsetting::*pfnIsOn)() const;
    void (cfgsetting::*pfnSetOn)(bool);
    uint32_t (cfgsetting::*pfnGet)() const;
    void (cfgsetting::*pfnSet)(uint32_t);
};
// The order is fixed by use: entry 0 belongs to row item 1 (ITEM_DELAY_FIRST), and the same index
// is added to ENABLE_ID, VALUE_ID and UNIT_ID for the tile's controls.
const delayrec DELAYS[TIME_DELAY_CNT] = {
    {&cfgsetting::IsBrandTimeoutOn, &cfgsetting::SetBrandTimeoutOn, &cfgsetting::GetBrandTimeout,
     &cfgsetting::SetBrandTimeout},
    {&cfgsetting::IsScreensaverOn, &cfgsetting::SetScreensaverOn, &cfgsetting::GetScreensaverDelay,
     &cfgsetting::SetScreensaverDelay},
    {&cfgsetting::IsAutoSleepOn, &cfgsetting::SetAutoSleepOn, &cfgsetting::GetAutoSleepDelay,
     &cfgsetting::SetAutoSleepDelay},
    {&cfgsetting::IsDispenseTimeoutOn, &cfgsetting::SetDispenseTimeoutOn, &cfgsetting::GetDispenseTimeout,
     &cfgsetting::SetDispenseTimeout},
};

constexpr float DELAY_VALUE_MAX = 9999.0f;
// The integer twin of DELAY_VALUE_MAX. DelayFromMs() moves to a coarser unit above it so that the
// number fits the field.
constexpr uint32_t DELAY_SHOWN_MAX = 9999;
constexpr double DELAY_MS_MAX = 4294967295.0;
// Indexed by the unit's number, in the order of UNIT_TEXTS: seconds, minutes, hours.
constexpr uint32_t MS_PER_UNIT[] = {1000u, 60000u, 3600000u};
// A coarser unit is taken when it shows the value within this share.
constexpr double UNIT_CLOSE = 0.01;
constexpr int32_t DELAY_ROW = 51;
constexpr int32_t UNIT_GAP = 2;
constexpr int32_t OFFSET_LIMIT_S = 86400;
constexpr int32_t SECONDS_PER_HOUR = 3600;
constexpr int32_t TIME_GAP = 1;
// In half cells: 5 make the time field two and a half cells long, and the 12-hour form gets 7, or
// three and a half.
constexpr int32_t TIME_HALF_CELLS = 5;
constexpr int32_t TIME_HALF_CELLS_12H = 7;
constexpr int32_t BUTTON_CELLS = 3;
constexpr int32_t TM_YEAR_BASE = 1900;

// The page that receives the system manager's answers, null while there is none. The callbacks use
// it instead of their context pointer, because an answer can arrive after the page has gone.
timepg* s_pPage = nullptr;

// "Along" is the direction in which a row runs, so on a vertical layout the cell's height takes
// the place of its width.
int32_t CellAlong(const cmnctl::screenstyle& st, uint32_t uDir)
{
    return (uDir & cmnctl::DIR_VERTICAL) ? st.iCellHeight : st.iCellWidth;
}

int32_t CellAcross(const cmnctl::screenstyle& st, uint32_t uDir)
{
    return (uDir & cmnctl::DIR_VERTICAL) ? st.iCellWidth : st.iCellHeight;
}

int32_t Along(uint32_t uDir, const control& ctl)
{
    return (uDir & cmnctl::DIR_VERTICAL) ? ctl.GetRect().h : ctl.GetRect().w;
}

// Changes only the size; the control's position is carried over from its present rectangle.
void Size(uint32_t uDir, control& ctl, int32_t iAlong, int32_t iAcross)
{
    rect r;
    cmnctl::SizeRect(r, uDir, iAlong, iAcross);
    r.x = ctl.GetRect().x;
    r.y = ctl.GetRect().y;
    ctl.SetRect(r);
}

// The point iAlong past the control's far end.
cmnctl::point After(uint32_t uDir, const control& ctl, const cmnctl::point& pt, int32_t iAlong)
{
    cmnctl::point ptOut;
    cmnctl::OffsetPoint(ptOut, pt, uDir, Along(uDir, ctl) + iAlong, 0);
    return ptOut;
}

// The top right anchor puts the control's far edge at the end of the row, whatever its length.
void PlaceAtEnd(uint32_t uDir, control& ctl, const cmnctl::point& pt, int32_t iAvail)
{
    cmnctl::point ptEnd;
    cmnctl::OffsetPoint(ptEnd, pt, uDir, iAvail, 0);
    ctl.SetVisible(true);
    cmnctl::PlaceControl(uDir, &ctl, ptEnd, cmnctl::ANCHOR_TR);
}

bool HasFeature(int iRecord, const wchar_t* pszFeature)
{
    return SysCfgHasFeature(iRecord, pszFeature);
}

} // namespace

// One state for the whole program, made on first use. It outlives the page, so OnTrail() has to
// empty it.
timezonestate& TimeZoneState()
{
    static timezonestate s_state;
    return s_state;
}

namespace tzcells {

// An empty cell counts as a missing one. On failure sOut keeps its value, which lets DisplayName()
// try one column after the other with the same string.
bool Text(sysman::protocoltzlist& table, uint32_t uRow, uint32_t uCol, wstr& sOut)
{
    const wchar_t* pText = nullptr;
    if (!table.GetString(uRow, uCol, pText) || pText == nullptr || pText[0] == 0)
        return false;
    sOut = wstr(pText);
    return true;
}

bool Int(sysman::protocoltzlist& table, uint32_t uRow, uint32_t uCol, int32_t& iOut)
{
    return table.GetInt(uRow, uCol, iOut);
}

bool Float(sysman::protocoltzlist& table, uint32_t uRow, uint32_t uCol, float& fOut)
{
    uint32_t uWord = 0;
    if (!table.GetValue(uRow, uCol, uWord))
        return false;
    float f;
    static_assert(sizeof(f) == sizeof(uWord), "a float cell is one word");
    // The cell is the float's bit pattern in an integer word; copying the bytes reinterprets it
    // without breaking the aliasing rules.
    memcpy(&f, &uWord, sizeof(f));
    // NaN is treated as no value, so callers need not test for it.
    if (std::isnan(f))
        return false;
    fOut = f;
    return true;
}

wstr DisplayName(sysman::protocoltzlist& table, uint32_t uRow)
{
    wstr s;
    if (Text(table, uRow, COL_DISPLAY, s) || Text(table, uRow, COL_NAME, s))
        return s;
    return wstr();
}

// Refuses an abbreviation that is only a signed number, as it would repeat the offset shown beside
// it: "+03" is refused, "CET" is taken. A sign with nothing after it is refused as well.
bool Abbreviation(sysman::protocoltzlist& table, uint32_t uRow, wstr& sOut)
{
    wstr s;
    if (!Text(table, uRow, COL_ABBREV, s))
        return false;
    const wchar_t* p = s.Str();
    if (*p == L'+' || *p == L'-') {
        const wchar_t* pDigits = p + 1;
        while (*pDigits >= L'0' && *pDigits <= L'9')
            ++pDigits;
        if (*pDigits == 0)
            return false;
    }
    sOut = s;
    return true;
}

// Whole hours are printed without decimals, other offsets as decimal hours, not as hours and
// minutes: 7200 gives "UTC+2", 19800 gives "UTC+5.50" and 0 gives "UTC+0".
wstr OffsetText(int32_t iSeconds)
{
    char ac[32];
    if (iSeconds % SECONDS_PER_HOUR == 0)
        snprintf(ac, sizeof(ac), "UTC%+d", int(iSeconds / SECONDS_PER_HOUR));
    else
        snprintf(ac, sizeof(ac), "UTC%+.2f", double(float(iSeconds) / float(SECONDS_PER_HOUR)));
    return wstr::FromUtf8(ac);
}

} // namespace tzcells

uint32_t DelayToMs(float fValue, uint32_t uUnit)
{
    // Adding 0.5 rounds to the nearest millisecond. An unknown unit counts as seconds.
    const double dMs = double(fValue) * double(MS_PER_UNIT[uUnit < 3 ? uUnit : 0]) + 0.5;
    // Written as a negated comparison so that NaN ends here too, along with negative values.
    if (!(dMs > 0.0))
        return 0;
    // The cap must come before the cast, since converting a double that is out of range is
    // undefined. It can be reached from the page: 9999 hours would be 35,996,400,000 ms and
    // becomes 4,294,967,295, which is shown as 1193 hours.
    if (dMs >= DELAY_MS_MAX)
        return UINT32_MAX;
    return uint32_t(dMs);
}

// Picks the coarsest unit that stays within one percent of the delay, or is needed to keep the
// number at 9999 or less. 5,400,000 ms is 90 minutes; rounded to 2 hours it would be a third off,
// so it shows as 90 minutes, while 3,600,000 ms shows as 1 hour. Zero shows as 0 seconds.
delayvalue DelayFromMs(uint32_t uMs)
{
    // 64 bits keep the added 500 from overflowing near the top of the range.
    const uint64_t s = (uint64_t(uMs) + 500) / 1000;
    const uint64_t m = (s + 30) / 60;
    const uint64_t h = (s + 1800) / 3600;
    // A non-zero h means at least 1800 seconds and so at least 30 minutes, which keeps the
    // division from meeting a zero m.
    if (h != 0 && (m > DELAY_SHOWN_MAX || std::fabs(double(h * 60) / double(m) - 1.0) < UNIT_CLOSE))
        return delayvalue{uMs / MS_PER_UNIT[DELAY_HOURS], DELAY_HOURS};
    if (m != 0 && (s > DELAY_SHOWN_MAX || std::fabs(double(m * 60) / double(s) - 1.0) < UNIT_CLOSE))
        return delayvalue{uMs / MS_PER_UNIT[DELAY_MINUTES], DELAY_MINUTES};
    return delayvalue{uMs / MS_PER_UNIT[DELAY_SECONDS], DELAY_SECONDS};
}

timepg::timepg(myscrnman* pScreen)
    : treelayout(pScreen, TEXT_TITLE, uint32_t(std::size(ROWS)), ROWS), m_bSynced(false), m_bNtp(false),
      m_bSettable(false), m_bZones(false), m_bEdited(false)
{
    const uint32_t uDir = pScreen->GetDirection();
    control* pGroup = &GetGroup();
    m_pNote.reset(new cmnctl::txtlabel(pScreen, uDir, pGroup));
    m_pDate.reset(new dateedit(pScreen, uDir, pGroup, DATE_ID));
    m_pTime.reset(new timeedit(pScreen, uDir, pGroup, TIME_ID));
    m_pSet.reset(new cmnctl::menubtn(pScreen, uDir, pGroup, SET_ID));
    m_pZone.reset(new cmnctl::txtlabel(pScreen, uDir, pGroup));
    m_pChange.reset(new cmnctl::menubtn(pScreen, uDir, pGroup, CHANGE_ID));
    for (uint32_t u = 0; u < TIME_DELAY_CNT; ++u) {
        delaytile& tile = m_aDelays[u];
        tile.pEnable.reset(new cmnctl::dropradio(pScreen, uDir, pGroup, ENABLE_ID + u));
        tile.pValue.reset(new cmnctl::numedit(pScreen, uDir, pGroup, VALUE_ID + u));
        tile.pUnit.reset(new cmnctl::dropradio(pScreen, uDir, pGroup, UNIT_ID + u));
        tile.shown = delayvalue{0, DELAY_SECONDS};
    }

    const cmnctl::screenstyle& st = pScreen->GetStyle();
    m_pNote->SetWrap(true);
    m_pTime->SetShowSeconds(true);
    m_pSet->SetTextId(TEXT_SET);
    Size(uDir, *m_pSet, BUTTON_CELLS * CellAlong(st, uDir), CellAcross(st, uDir));
    m_pChange->SetTextId(TEXT_CHANGE);
    Size(uDir, *m_pChange, BUTTON_CELLS * CellAlong(st, uDir), CellAcross(st, uDir));
    for (delaytile& tile : m_aDelays) {
        tile.pEnable->SetOptionCount(uint32_t(std::size(ENABLE_TEXTS)));
        for (uint32_t u = 0; u < std::size(ENABLE_TEXTS); ++u)
            tile.pEnable->SetButtonTextId(u, ENABLE_TEXTS[u]);
        tile.pValue->SetRange(0.0f, DELAY_VALUE_MAX);
        tile.pValue->SetDecimals(0);
        Size(uDir, *tile.pValue, 3 * CellAlong(st, uDir) / 2, CellAcross(st, uDir));
        tile.pUnit->SetOptionCount(uint32_t(std::size(UNIT_TEXTS)));
        for (uint32_t u = 0; u < std::size(UNIT_TEXTS); ++u)
            tile.pUnit->SetButtonTextId(u, UNIT_TEXTS[u]);
    }

    // Set last, when every control that the callbacks touch exists.
    s_pPage = this;
}

timepg::~timepg()
{
    // From here on a late answer finds no page and is dropped.
    s_pPage = nullptr;
}

uint32_t timepg::OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    // The manager's events go on to the base class even after OnShown() has run.
    if (uSource == PAGESRC_MANAGER) {
        if (uCode == CTLN_PAGE_SHOWN)
            OnShown();
        return treelayout::OnEvent(uSource, pSender, uCode, uA, uB);
    }
    switch (uCode) {
    case CTLN_CLICK: return OnClick(uA, uB);
    case CTLN_EDIT_COMMIT: return OnCommit(uA, uB);
    // A popup and an open value field do not stay active together.
    case CTLN_POPUP_OPEN: EndValueEditing(); return 1;
    case CTLN_TRAIL_LEVEL: return OnTrail(uSource, pSender, uA);
    default: return treelayout::OnEvent(uSource, pSender, uCode, uA, uB);
    }
}

// Takes a fresh reading of the system's abilities each time the page appears. Zones need both the
// zone files and a settable clock; time synchronisation counts as present if its daemon is
// installed or a server answers.
uint32_t timepg::OnShown()
{
    m_bSettable = HasFeature(SYSCFG_SYSMAN, L"time");
    m_bZones = HasFeature(SYSCFG_OSIMG, L"zoneinfo") && m_bSettable;
    m_bNtp = HasFeature(SYSCFG_OSIMG, L"ntpd") || ntpmon::IsServerAnswering() != 0;
    m_bSynced = ntpmon::IsSynchronised() != 0;
    m_bEdited = false;
    m_pTime->Set12Hour(vCfgSetting.Use12Hour());
    m_pSet->SetState(cmnctl::MENUBTN_DISABLED);
    for (uint32_t u = 0; u < TIME_DELAY_CNT; ++u)
        ShowDelay(u);
    if (m_bZones) {
        // Must be set before an answer comes in, because OnTable() and OnZoneName() discard
        // answers nobody wants.
        TimeZoneState().bWanted = true;
        RequestZones();
    }
    return 1;
}

// Clears the label and locks "Change" until both answers are in. The old table and name are
// dropped only when the matching request returns true.
void timepg::RequestZones()
{
    timezonestate& state = TimeZoneState();
    m_pZone->SetText(wstr());
    m_pChange->SetState(cmnctl::MENUBTN_DISABLED);
    if (sysmanclient::GetTimeZoneList(OnTable, this, 0, 0))
        state.pTable.reset();
    if (sysmanclient::GetTimeZone(OnZoneName, this))
        state.sZone = wstr();
}

void timepg::OnTable(void*, uint8_t uCode, sysman::protocoltzlist* pTable)
{
    // Ownership is taken before any test, so a table that is turned away below is still freed.
    std::unique_ptr<sysman::protocoltzlist> pOwned(pTable);
    timezonestate& state = TimeZoneState();
    if (s_pPage == nullptr || !state.bWanted || uCode != sysman::SYSMAN_DONE || !pOwned)
        return;
    state.pTable = std::move(pOwned);
    // The two answers may come in either order; each one calls this, and the second fills in the
    // label.
    s_pPage->RefreshZoneLabel();
}

void timepg::OnZoneName(void*, uint8_t uCode, const wchar_t* pZone)
{
    timezonestate& state = TimeZoneState();
    if (s_pPage == nullptr || !state.bWanted || uCode != sysman::SYSMAN_DONE)
        return;
    state.sZone = wstr(pZone);
    s_pPage->RefreshZoneLabel();
}

// The result code is not looked at. Clearing m_bEdited lets OnIdle() fill the fields from the
// clock again, so they show the time it really has, and the zone label is built anew.
void timepg::OnClockSet(void*, uint8_t)
{
    if (s_pPage == nullptr)
        return;
    s_pPage->m_pSet->SetState(cmnctl::MENUBTN_DISABLED);
    s_pPage->m_bEdited = false;
    if (s_pPage->m_bZones)
        s_pPage->RequestZones();
}

void timepg::RefreshZoneLabel()
{
    timezonestate& state = TimeZoneState();
    // Returns quietly until both the table and the name are there.
    if (!state.pTable || state.sZone.IsEmpty())
        return;
    // Enabled before the search, so a zone missing from the table can still be changed.
    m_pChange->SetState(cmnctl::MENUBTN_NORMAL);
    sysman::protocoltzlist& table = *state.pTable;
    const uint32_t uRows = table.GetRowCount();
    uint32_t uRow = 0;
    wstr sName;
    // The name is compared only when the cell was read, as sName would otherwise still hold an
    // earlier row's text.
    while (uRow < uRows && !(tzcells::Text(table, uRow, tzcells::COL_NAME, sName) && sName == state.sZone))
        ++uRow;
    if (uRow == uRows) {
        m_pZone->SetText(wstr());
        return;
    }
    const wstr sDisplay = tzcells::DisplayName(table, uRow);
    int32_t iOffset = 0;
    // A missing offset, or one beyond a day either way, leaves the display name alone on the
    // label. Exactly 86400 is still accepted.
    if (!tzcells::Int(table, uRow, tzcells::COL_OFFSET, iOffset) || iOffset < -OFFSET_LIMIT_S ||
        iOffset > OFFSET_LIMIT_S) {
        m_pZone->SetText(sDisplay);
        return;
    }
    wstr sAbbrev;
    const bool bAbbrev = tzcells::Abbreviation(table, uRow, sAbbrev);
    m_pZone->SetTextId(bAbbrev ? TEXT_ZONE_WITH_ABBREV : TEXT_ZONE);
    m_pZone->SetParam(0, sDisplay);
    m_pZone->SetParam(1, tzcells::OffsetText(iOffset));
    m_pZone->SetParam(2, bAbbrev ? sAbbrev : wstr());
}

void timepg::OnIdle(uint32_t uStack)
{
    if (uStack != PAGESRC_STACK)
        return;
    // Once edited, the fields belong to the user; the running clock would overwrite the entry.
    if (!m_bEdited) {
        struct tm tmNow = {};
        if (wallclock::ToLocal(wallclock::Now(), tmNow)) {
            m_pDate->SetYear(tmNow.tm_year + TM_YEAR_BASE);
            m_pDate->SetMonth(tmNow.tm_mon + 1);
            m_pDate->SetDay(tmNow.tm_mday);
            // The time field counts seconds since midnight: 14:05:09 becomes 50,400 + 300 + 9 =
            // 50,709.
            m_pTime->SetSeconds(uint32_t(tmNow.tm_hour * 3600 + tmNow.tm_min * 60 + tmNow.tm_sec));
        }
    }
    // Synchronisation gained while the page is open drops a pending edit, and the new layout takes
    // the state from m_bSynced. It is noticed once, since the flag goes back only through
    // OnShown().
    if (!m_bSynced && ntpmon::IsSynchronised()) {
        m_bEdited = false;
        m_bSynced = true;
        Refresh();
    }
}

uint32_t timepg::OnClick(uint32_t uId, uint32_t uValue)
{
    // The delay controls are recognised by id ranges of TIME_DELAY_CNT each, and the distance from
    // the base is the index into m_aDelays and DELAYS.
    if (uId >= ENABLE_ID && uId < ENABLE_ID + TIME_DELAY_CNT) {
        OnEnableChosen(uId - ENABLE_ID, uValue != 0);
    } else if (uId >= VALUE_ID && uId < VALUE_ID + TIME_DELAY_CNT) {
        // Tapping a value field only starts its editing.
    } else if (uId >= UNIT_ID && uId < UNIT_ID + TIME_DELAY_CNT) {
        // The number stays and takes the new unit: 90 seconds switched to minutes is stored as 90
        // minutes.
        StoreDelay(uId - UNIT_ID);
    } else if (uId == CHANGE_ID) {
        // The zone page is opened only with both the table and the current name at hand.
        if (!TimeZoneState().sZone.IsEmpty() && TimeZoneState().pTable)
            g_menuTemplate.Push(PAGE_CHGTZ);
    } else if (uId == DATE_ID || uId == TIME_ID) {
        // Touching either field is enough to stop OnIdle() from refreshing them, even if no value
        // changes.
        m_bEdited = true;
        m_pSet->SetState(cmnctl::MENUBTN_NORMAL);
    } else if (uId == SET_ID) {
        OnSet();
    } else {
        EndValueEditing();
    }
    return 1;
}

void timepg::OnEnableChosen(uint32_t uIdx, bool bOn)
{
    (vCfgSetting.*DELAYS[uIdx].pfnSetOn)(bOn);
    // The value and unit fields appear or vanish with the switch, which takes a new layout.
    Refresh();
}

// A time the board's 32-bit clock cannot hold, or one mktime cannot make,
// is not sent; "Set" stays for another try.
void timepg::OnSet()
{
    // Editing ends before the fields are read below.
    GetScreen()->SetActiveEditUnmarked(nullptr);
    if (!m_bEdited)
        return;
    const uint32_t uSeconds = m_pTime->GetSeconds();
    struct tm tmSet = {};
    tmSet.tm_year = m_pDate->GetYear() - TM_YEAR_BASE;
    tmSet.tm_mon = m_pDate->GetMonth() - 1;
    tmSet.tm_mday = m_pDate->GetDay();
    tmSet.tm_hour = int(uSeconds / 3600);
    tmSet.tm_min = int(uSeconds / 60 % 60);
    tmSet.tm_sec = int(uSeconds % 60);
    // A negative value leaves it to the conversion to find out whether daylight saving applies on
    // that date.
    tmSet.tm_isdst = -1;
    const time_t t = wallclock::FromLocal(tmSet);
    // The conversion reports failure as -1, so the one real second with that value, just before
    // 1970 UTC, is refused too. The upper limit falls in January 2038.
    if (t == time_t(-1) || int64_t(t) > INT32_MAX || int64_t(t) < INT32_MIN) {
        Log(LOG_WARNING, "Clock not set: the date and time cannot be converted\n");
        return;
    }
    // The selected state marks a request on its way. LayoutClock() leaves it alone, and
    // OnClockSet() ends it.
    if (sysmanclient::SetClock(int64_t(t), OnClockSet, this))
        m_pSet->SetState(cmnctl::MENUBTN_SELECTED);
}

// A commit with uHow 0 leads the user from the date to the time and then out of editing; another
// value leaves the active field as it is. Delay values are stored in either case.
uint32_t timepg::OnCommit(uint32_t uId, uint32_t uHow)
{
    if (uId == DATE_ID) {
        if (uHow == 0)
            GetScreen()->SetActiveEdit(m_pTime.get());
    } else if (uId == TIME_ID) {
        if (uHow == 0)
            GetScreen()->SetActiveEdit(nullptr);
    } else if (uId >= VALUE_ID && uId < VALUE_ID + TIME_DELAY_CNT) {
        StoreDelay(uId - VALUE_ID);
        EndValueEditing();
    }
    return 1;
}

// A shown value is truncated (119,999 ms shows as 1 minute): only a delay
// whose fields differ from what was shown is written back.
uint32_t timepg::OnTrail(uint32_t uSource, control* pSender, uint32_t uLevel)
{
    for (uint32_t u = 0; u < TIME_DELAY_CNT; ++u) {
        const delaytile& tile = m_aDelays[u];
        // Storing an untouched field would turn those 119,999 ms into 60,000.
        if (uint32_t(tile.pValue->GetValue()) != tile.shown.uValue || tile.pUnit->GetSelected() != tile.shown.uUnit)
            StoreDelay(u);
    }
    timezonestate& state = TimeZoneState();
    // Answers still on their way are now discarded instead of refilling the state emptied here.
    state.bWanted = false;
    state.pTable.reset();
    state.sZone = wstr();
    return treelayout::OnEvent(uSource, pSender, CTLN_TRAIL_LEVEL, uLevel, 0);
}

// Reads the setting back after writing it, so the fields take the best unit (120 seconds turns
// into 2 minutes) and tile.shown matches them; OnTrail() then finds nothing left to store.
void timepg::StoreDelay(uint32_t uIdx)
{
    const delaytile& tile = m_aDelays[uIdx];
    (vCfgSetting.*DELAYS[uIdx].pfnSet)(DelayToMs(tile.pValue->GetValue(), tile.pUnit->GetSelected()));
    ShowDelay(uIdx);
}

void timepg::ShowDelay(uint32_t uIdx)
{
    delaytile& tile = m_aDelays[uIdx];
    // Remembered as the reference by which OnTrail() recognises a change.
    tile.shown = DelayFromMs((vCfgSetting.*DELAYS[uIdx].pfnGet)());
    tile.pValue->SetValue(float(tile.shown.uValue));
    tile.pUnit->Select(tile.shown.uUnit);
}

void timepg::EndValueEditing()
{
    for (delaytile& tile : m_aDelays)
        GetScreen()->EndEditIn(tile.pValue.get());
}

int32_t timepg::Item(uint32_t uDir, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail)
{
    const cmnctl::point pt = {x, y};
    if (uItem >= ITEM_DELAY_FIRST && uItem < ITEM_DELAY_FIRST + TIME_DELAY_CNT)
        return LayoutDelay(uDir, uItem - ITEM_DELAY_FIRST, pt);
    if (uItem == ITEM_ZONE)
        return LayoutZone(uDir, pt, iAvail);
    if (uItem == ITEM_CLOCK)
        return LayoutClock(uDir, pt, iAvail);
    // Headings end up here, as they have no control of their own.
    return cmnctl::HIER_NO_ROW;
}

// Lays out switch, value and unit one after the other, each placed from the end of the one before.
int32_t timepg::LayoutDelay(uint32_t uDir, uint32_t uIdx, const cmnctl::point& pt)
{
    delaytile& tile = m_aDelays[uIdx];
    const bool bOn = (vCfgSetting.*DELAYS[uIdx].pfnIsOn)();
    const int32_t iHalfCell = CellAlong(GetScreen()->GetStyle(), uDir) / 2;
    cmnctl::ShowInRow(uDir, tile.pEnable.get(), pt);
    tile.pEnable->Select(bOn ? 1 : 0);
    const cmnctl::point ptValue = After(uDir, *tile.pEnable, pt, iHalfCell);
    // The value field is placed even while hidden.
    cmnctl::PlaceControl(uDir, tile.pValue.get(), ptValue, cmnctl::ANCHOR_TL);
    tile.pValue->SetVisible(bOn);
    tile.pValue->SetDisabled(!bOn);
    if (bOn)
        cmnctl::ShowInRow(uDir, tile.pUnit.get(), After(uDir, *tile.pValue, ptValue, UNIT_GAP));
    else
        cmnctl::HideInRow(tile.pUnit.get());
    // The depth is the same with the delay on or off, so switching it does not move the rows
    // below.
    return DELAY_ROW;
}

int32_t timepg::LayoutZone(uint32_t uDir, const cmnctl::point& pt, int32_t iAvail)
{
    if (!m_bZones) {
        cmnctl::HideInRow(m_pZone.get());
        return cmnctl::HideInRow(m_pChange.get());
    }
    const cmnctl::screenstyle& st = GetScreen()->GetStyle();
    m_pZone->SetVisible(true);
    // The label gives up exactly the length of the "Change" button, which then fits at the end of
    // the row.
    cmnctl::SetRectAtAnchor(uDir, m_pZone.get(), pt, iAvail - BUTTON_CELLS * CellAlong(st, uDir), CellAcross(st, uDir),
                            cmnctl::ANCHOR_TL);
    PlaceAtEnd(uDir, *m_pChange, pt, iAvail);
    return CellAcross(st, uDir);
}

// Without a settable clock the row is empty. With time synchronisation a note comes first: once
// synchronised, the fields below it are locked and "Set" is hidden; until then the note is in the
// error colour and the fields stay open. Without synchronisation the fields stand alone and open.
int32_t timepg::LayoutClock(uint32_t uDir, const cmnctl::point& pt, int32_t iAvail)
{
    if (!m_bSettable) {
        for (control* pCtl : {static_cast<control*>(m_pDate.get()), static_cast<control*>(m_pTime.get()),
                              static_cast<control*>(m_pSet.get()), static_cast<control*>(m_pNote.get())})
            cmnctl::HideInRow(pCtl);
        return cmnctl::HIER_NO_ROW;
    }
    const cmnctl::screenstyle& st = GetScreen()->GetStyle();
    cmnctl::point ptFields = pt;
    int32_t iNote = 0;
    bool bFieldsOn = true;
    if (m_bNtp) {
        m_pNote->SetTextId(m_bSynced ? TEXT_NOTE_SYNCED : TEXT_NOTE_UNSYNCED);
        m_pNote->SetColour(m_bSynced ? PALETTE_TEXT : PALETTE_ERROR);
        iNote = cmnctl::ShowLabelInRow(uDir, m_pNote.get(), pt, iAvail);
        // The fields move across by the note's depth; without a note they start at pt.
        cmnctl::OffsetPoint(ptFields, pt, uDir, 0, iNote);
        bFieldsOn = !m_bSynced;
    } else {
        cmnctl::HideInRow(m_pNote.get());
    }
    m_pDate->SetDisabled(!bFieldsOn);
    m_pTime->SetDisabled(!bFieldsOn);
    cmnctl::ShowInRow(uDir, m_pDate.get(), ptFields);
    const int32_t iHalfCell = CellAlong(st, uDir) / 2;
    // Sized on each layout, since the 12-hour form needs the longer field. This must come before
    // the field is placed.
    Size(uDir, *m_pTime, (vCfgSetting.Use12Hour() ? TIME_HALF_CELLS_12H : TIME_HALF_CELLS) * iHalfCell,
         CellAcross(st, uDir));
    cmnctl::ShowInRow(uDir, m_pTime.get(), After(uDir, *m_pDate, ptFields, iHalfCell + TIME_GAP));
    if (bFieldsOn) {
        PlaceAtEnd(uDir, *m_pSet, ptFields, iAvail);
        // A request on its way keeps "Set" shown selected.
        if (m_pSet->GetState() != cmnctl::MENUBTN_SELECTED)
            m_pSet->SetState(m_bEdited ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_DISABLED);
    } else {
        cmnctl::HideInRow(m_pSet.get());
    }
    // The note's depth is 0 when there is none, which leaves a single cell.
    return iNote + CellAcross(st, uDir);
}
