/*
 * The controls are built once, then the page is driven by messages and Tick. Each time it is
 * shown, the rows, flags and access label are set again from the settings and the current user. A
 * click on a row pushes a page on g_menuTemplate, and a click on a flag switches the language at
 * once. Save and Discard only record a request in m_uExit, which Tick carries out over two frames,
 * ending in Leave.
 */
#include "service/menupg.h"

#include <algorithm>

#include "appsvc/datalog.h"
#include "appsvc/secureuser.h"
#include "config/cfglocale.h"
#include "config/cfgsetting.h"
#include "gfx/bmpfonts.h"
#include "images/images.h"
#include "linux/linuxsyscfg.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "runtime/strutil.h"
#include "runtime/version.h"
#include "service/menulinks.h"
#include "service/menutemplate.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_MENU = 12;
constexpr uint32_t TEXT_VERSION = 14;
constexpr uint32_t TEXT_SAVE = 17;
constexpr uint32_t TEXT_DISCARD = 155;
constexpr uint32_t TEXT_ACCESS = 202;

constexpr rect SAVE_RECT = {71, 548, 75, 150};
constexpr rect DISCARD_RECT = {71, 70, 75, 150};
constexpr rect VERSION_RECT = {109, 220, 20, 328};
constexpr rect ACCESS_RECT = {89, 220, 20, 328};
constexpr uint32_t LABEL_CENTRED = 1;

// Rows fill each column from the top of the portrait screen down.
constexpr int32_t ROW_FIRST_X = 874;
// Going down the portrait screen means a falling x: slot n sits at 874 - 90 * n, so the seventh
// row of a column is at 334.
constexpr int32_t ROW_STEP = 90;
constexpr int32_t ROW_WIDTH = 80;
constexpr int32_t ROW_HEIGHT = 300;
constexpr int32_t COLUMN_Y[2] = {70, 398};
constexpr rect ROW_PARKED = {-400, -400, ROW_WIDTH, ROW_HEIGHT};
// Ids below this are row indices; Save, Discard and the flags have ids above it, so OnClick can
// tell them apart by range.
constexpr uint32_t ROW_ID_END = 100;

// One column up to this many flags, else two; each column spread over the
// span around the middle of the screen.
constexpr uint32_t FLAG_ONE_COLUMN_MAX = 8;
// Distance between the first and last flag centre of a full column, so the centres run from about
// 96 to 672.
constexpr int32_t FLAG_SPAN = 576;
constexpr int32_t FLAG_MIDDLE_Y = 384;
constexpr int32_t FLAG_X_ALONE = 215;
constexpr int32_t FLAG_X_FIRST = 244;
constexpr int32_t FLAG_X_SECOND = FLAG_X_FIRST - 58;
constexpr int32_t FLAG_Z = 2;

// A language change reloads the menu pictures; leaving reloads what the
// service pages may have changed.
constexpr uint32_t RELOAD_ON_LANGUAGE = IMGCAT_BRAND_MENU | IMGCAT_FLAVOR_MENU;
constexpr uint32_t RELOAD_ON_LEAVE = 0x7FD1;
// Only the fixed images follow the language at once.
constexpr bool LOCALE_SHORT_RELOAD = true;

const wchar_t* const DATALOG_MODE_NAME = L"menu";

bool CrewAllowed()
{
    return vCfgSetting.IsCrewAllowed();
}

bool SysmanHasTime()
{
    return SysCfgHasFeature(SYSCFG_SYSMAN, L"time");
}

bool HasFlavorSlots()
{
    return vCfgSetting.GetFlavorSlotCount() != 0;
}

// A row with this test is hidden for every user but keeps its index, so the ids of the rows after
// it do not shift.
bool Never()
{
    return false;
}

// With nobody logged in there is no permission at all.
bool UserMay(uint32_t uPermission)
{
    const secureuser* pUser = secureuser::GetCurrent();
    return pUser != nullptr && pUser->HasPermission(uPermission);
}

void LogLogout(const wchar_t* pszHow)
{
    datalog::LogEvent(wstr(L"security"), wstr(L"logout"), wstr(pszHow));
}

} // namespace

// The index of an entry is also its button's id, and the order within a column is the order on
// screen. The column must be 0 or 1, as it indexes two-element arrays in PlaceRows.
const menurow MENU_ROWS[MENU_ROW_CNT] = {
    {1, PAGE_SYSTEM, 179, SECPERM_TECH, nullptr},    {0, PAGE_LIGHTING, 0, SECPERM_LIGHT, nullptr},
    {0, PAGE_SOLDOUT, 1, SECPERM_SO, nullptr},       {0, PAGE_PORTIONS, 2, SECPERM_SIZES, CrewAllowed},
    {0, PAGE_TIME, 145, SECPERM_TIME, nullptr},      {0, PAGE_DAYPARTS, 112, SECPERM_SS, SysmanHasTime},
    {1, PAGE_CONFIG, 3, SECPERM_TECH, nullptr},      {1, PAGE_MATRIX, 183, SECPERM_TECH, HasFlavorSlots},
    {1, PAGE_SERVICE, 137, SECPERM_TECH, nullptr},   {1, PAGE_PAYMENT, 251, SECPERM_PAYMENT, Never},
    {1, PAGE_DATA, 199, SECPERM_LOGIN, nullptr},     {0, PAGE_DATALOG, 262, SECPERM_LOGIN, menulinks::DataLogConnected},
    {0, PAGE_SECURITY, 215, SECPERM_LOGIN, nullptr}, {1, PAGE_VERSION, 274, SECPERM_LOGIN, nullptr},
};

menupg::menupg(myscrnman* pScreen)
    : controlstack(nullptr, false, pScreen->GetScreenRect()), m_pScreen(pScreen), m_uExit(MENUEXIT_NONE),
      m_bArmed(false)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pSave.reset(new cmnctl::menubtn(pScreen, uDir, this, MENU_SAVE_ID));
    m_pDiscard.reset(new cmnctl::menubtn(pScreen, uDir, this, MENU_DISCARD_ID));
    m_pVersion.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pAccess.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    for (uint32_t u = 0; u < MENU_ROW_CNT; ++u)
        m_apRows[u].reset(new cmnctl::menubtn(pScreen, uDir, this, u));
    // Flag 0 is made too, though it is never placed, so that index and locale number stay equal.
    for (uint32_t u = 0; u < MENU_FLAG_CNT; ++u)
        m_apFlags[u].reset(new flagbtn(this, FLAGBTN_TAP_AND_HOLD, MENU_FLAG_ID + u, nullptr));

    m_pSave->SetTextId(TEXT_SAVE);
    m_pSave->SetRect(SAVE_RECT);
    m_pDiscard->SetTextId(TEXT_DISCARD);
    m_pDiscard->SetRect(DISCARD_RECT);
    for (cmnctl::txtlabel* pLabel : {m_pVersion.get(), m_pAccess.get()}) {
        pLabel->SetFont(&bmpfont43);
        pLabel->SetHAlign(LABEL_CENTRED);
    }
    m_pVersion->SetRect(VERSION_RECT);
    m_pVersion->SetTextId(TEXT_VERSION);
    m_pVersion->SetParam(0,
                         strutil::VersionToWStr(GetVersionMajor(), GetVersionMinor(), GetVersionBuild(), true) + L" ");
    m_pAccess->SetRect(ACCESS_RECT);
    m_pAccess->SetTextId(TEXT_ACCESS);
    for (uint32_t u = 0; u < MENU_ROW_CNT; ++u) {
        m_apRows[u]->SetTextId(MENU_ROWS[u].uCaption);
        m_apRows[u]->SetFont(&bmpfont61);
    }
    for (uint32_t u = 0; u < MENU_FLAG_CNT; ++u) {
        m_apFlags[u]->SetImage(IMGCAT_FLAGS, u);
        m_apFlags[u]->SetZ(FLAG_Z);
    }

    // Only the positions are set here; the flag states follow in OnShown.
    PlaceFlags();
}

menupg::~menupg() = default;

uint32_t menupg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t)
{
    switch (uCode) {
    case CTLN_PAGE_SHOWN: return OnShown();
    case CTLN_IMAGES_RELOADED: return OnImagesReloaded(uA);
    case CTLN_CLICK: return OnClick(uA);
    // At the main menu the depth is 0, so PopTo ignores any level sent here.
    case CTLN_TRAIL_LEVEL: g_menuTemplate.PopTo(uA); return 1;
    default: return 0;
    }
}

// Runs on the way back from a service page as well, so rows follow any setting or permission
// changed there.
uint32_t menupg::OnShown()
{
    g_menuTemplate.SetTitle(TEXT_MENU);
    m_pScreen->ShowFrame(true);
    menulinks::VideoOff();
    menulinks::DataLogMode(datalog::MODE_SPECIAL, wstr(DATALOG_MODE_NAME));
    // Leave lifts this hold; opening a service page from here does not.
    menulinks::DataLogHold(true);

    PlaceRows();
    // Clears the selected look that Tick gave the button used for the last exit.
    m_pSave->SetState(cmnctl::MENUBTN_NORMAL);
    m_pDiscard->SetState(cmnctl::MENUBTN_NORMAL);
    ShowAccess();
    m_uExit = MENUEXIT_NONE;
    SetFlagStates();
    return 1;
}

uint32_t menupg::OnImagesReloaded(uint32_t uMask)
{
    if (uMask & IMGCAT_FLAGS) {
        PlaceFlags();
        SetFlagStates();
    }
    return 1;
}

uint32_t menupg::OnClick(uint32_t uId)
{
    // Once an exit is requested, clicks are swallowed until it is done, so a second tap cannot
    // turn Save into Discard or open a page between the two frames.
    if (m_uExit != MENUEXIT_NONE)
        return 1;
    m_bArmed = false;
    if (uId < ROW_ID_END) {
        // The permission is tested again on the click, not just when the button was drawn. Ids
        // from 14 to 99 belong to no row and do nothing.
        if (uId < MENU_ROW_CNT && UserMay(MENU_ROWS[uId].uPermission))
            g_menuTemplate.Push(MENU_ROWS[uId].uPage);
    } else if (uId == MENU_SAVE_ID) {
        m_uExit = MENUEXIT_SAVE;
    } else if (uId == MENU_DISCARD_ID) {
        m_uExit = MENUEXIT_DISCARD;
    } else if (uId >= MENU_FLAG_ID && uId < MENU_FLAG_ID + MENU_FLAG_CNT) {
        SelectLocale(uId - MENU_FLAG_ID);
    }
    return 1;
}

// A hidden row takes no slot, so those below it move up. Without the portions row, the time row
// goes from slot 3 (x = 604) to slot 2 (x = 694).
void menupg::PlaceRows()
{
    int32_t aiPlaced[2] = {0, 0};
    for (uint32_t u = 0; u < MENU_ROW_CNT; ++u) {
        const menurow& row = MENU_ROWS[u];
        cmnctl::menubtn& btn = *m_apRows[u];
        if (row.pfnShown != nullptr && !row.pfnShown()) {
            btn.SetState(cmnctl::MENUBTN_HIDDEN);
            btn.SetRect(ROW_PARKED);
            continue;
        }
        const int32_t iSlot = aiPlaced[row.uColumn]++;
        btn.SetRect(rect{ROW_FIRST_X - ROW_STEP * iSlot, COLUMN_Y[row.uColumn], ROW_WIDTH, ROW_HEIGHT});
        // A missing permission only disables the row; it keeps its slot, so the layout is the same
        // for every user.
        btn.SetState(UserMay(row.uPermission) ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_DISABLED);
    }
}

// Spreads flags evenly and centres each column on y = 384. With 12 locales there are n = 11 flags:
// two columns, k = 6, step 576 / 5 = 115. Flags 1 to 6 start at y = 384 - 287 = 97, and flags 7 to
// 11 at 384 - 230 = 154. Entry 0 of the array is not written.
uint32_t menupg::LayFlags(uint32_t uLocaleCount, cmnctl::point aptCentre[MENU_FLAG_CNT])
{
    // Locale 0 has no flag, and there are buttons for 19 more.
    const uint32_t n = std::min(uLocaleCount > 0 ? uLocaleCount - 1 : 0, MENU_FLAG_CNT - 1);
    if (n == 0)
        return 0;
    const uint32_t uColumns = n <= FLAG_ONE_COLUMN_MAX ? 1 : 2;
    // Rounded up, so an odd flag goes to the first column.
    const uint32_t k = (n + uColumns - 1) / uColumns;
    // A lone flag has no gap to divide by and sits exactly in the middle.
    const int32_t s = k > 1 ? FLAG_SPAN / static_cast<int32_t>(k - 1) : 0;
    for (uint32_t uCol = 0; uCol < uColumns; ++uCol) {
        const uint32_t uFirst = 1 + uCol * k;
        // The last column takes what is left, which may be one fewer than k.
        const uint32_t uCount = std::min(k, n + 1 - uFirst);
        const int32_t x = uColumns == 1 ? FLAG_X_ALONE : (uCol == 0 ? FLAG_X_FIRST : FLAG_X_SECOND);
        int32_t y = FLAG_MIDDLE_Y - s * static_cast<int32_t>(uCount - 1) / 2;
        for (uint32_t u = 0; u < uCount; ++u, y += s)
            aptCentre[uFirst + u] = cmnctl::point{x, y};
    }
    return n;
}

// Flags above n keep their old position; SetFlagStates hides those without a locale.
void menupg::PlaceFlags()
{
    cmnctl::point aptCentre[MENU_FLAG_CNT] = {};
    const uint32_t n = LayFlags(g_cfgLocale.GetLocaleCount(), aptCentre);
    for (uint32_t u = 1; u <= n; ++u)
        m_apFlags[u]->SetCentre(aptCentre[u].x, aptCentre[u].y);
}

// The current locale is flagged, the other available ones are normal and the rest hidden. While
// locale 0 is current, no flag is marked.
void menupg::SetFlagStates()
{
    const uint32_t uCount = g_cfgLocale.GetLocaleCount();
    const uint32_t uCurrent = g_cfgLocale.GetCurLocale();
    for (uint32_t u = 1; u < MENU_FLAG_CNT; ++u) {
        uint32_t uState = FLAGBTN_HIDDEN;
        if (u == uCurrent)
            uState = FLAGBTN_FLAGGED;
        else if (u < uCount)
            uState = FLAGBTN_NORMAL;
        m_apFlags[u]->SetState(uState);
    }
}

// There are always 20 flag ids but perhaps fewer locales, so a number outside the current list is
// ignored.
void menupg::SelectLocale(uint32_t uLocale)
{
    if (uLocale == 0 || uLocale >= g_cfgLocale.GetLocaleCount())
        return;
    // The locale changes before the reload, so the menu pictures are fetched for the new language.
    vCfgSetting.SetLocale(uLocale, LOCALE_SHORT_RELOAD);
    images::Reload(RELOAD_ON_LANGUAGE);
    SetFlagStates();
    ShowAccess();
}

// With nobody logged in the name is left empty.
void menupg::ShowAccess()
{
    const secureuser* pUser = secureuser::GetCurrent();
    m_pAccess->SetParam(0, pUser != nullptr ? pUser->GetDisplayName() : wstr());
}

// The first tick after a click draws the button as selected, and the second does the slow work, so
// the user sees the tap answered before the screen stalls.
void menupg::Tick()
{
    if (m_uExit != MENUEXIT_NONE) {
        if (!m_bArmed) {
            // Drawn selected this frame; the work is done in the next.
            m_bArmed = true;
            (m_uExit == MENUEXIT_SAVE ? m_pSave : m_pDiscard)->SetState(cmnctl::MENUBTN_SELECTED);
        } else {
            // Leave reads m_uExit to choose between saving and discarding, so the request is
            // cleared only afterwards.
            if (m_uExit == MENUEXIT_SAVE || m_uExit == MENUEXIT_DISCARD)
                Leave();
            m_uExit = MENUEXIT_NONE;
            m_bArmed = false;
        }
    }
    controlstack::Tick();
}

// The settings and the users are saved or reloaded as a pair, before the logout, so both files of
// changes share one outcome.
void menupg::Leave()
{
    menulinks::DataLogHold(false);
    if (m_uExit == MENUEXIT_SAVE) {
        // Both log their own failure; the user is told nothing here.
        vCfgSetting.Save();
        secureuser::Save();
    } else {
        vCfgSetting.Load();
        secureuser::Reload();
    }
    // Comes after the save or load, so the pictures match the settings that were kept.
    images::Reload(RELOAD_ON_LEAVE);
    secureuser::Logout();
    LogLogout(m_uExit == MENUEXIT_SAVE ? L"save" : L"discard");
    pages::PostEvent(pages::PAGE_ALL, CTLN_SERVICE_LEFT, 0, 0);
    m_pScreen->ShowFrame(false);
    pages::ShowPage(PAGE_MAIN);
}
