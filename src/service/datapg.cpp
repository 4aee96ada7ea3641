/*
 * Copies settings, users, pictures and folders between the USB stick and the install folders,
 * driven by two tables that give a row its paths, its right and its action. A press merely records
 * a pending row number; Tick shows the wait message on one call and runs the copy on the next,
 * since the copy blocks the screen. CopyRow then chains the source check, the action before an
 * export, the swap and the action after an import, and puts the outcome on the row's label. Layout
 * resets the page: it hides the results and reads the stick, the sources and the user's rights
 * afresh.
 */
#include "service/datapg.h"

#include <sys/stat.h>
#include <unistd.h>

#include "appsvc/secureuser.h"
#include "cmnctl/palette.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "images/images.h"
#include "pages/dlgmsgbox.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "pages/ssman.h"
#include "runtime/logger.h"
#include "service/menutemplate.h"
#include "service/swupdatelistpg.h"
#include "service/swupdatepg.h"
#include "storage/fileswap.h"
#include "storage/filesys.h"
#include "storage/xpathdoc.h"
#include "text/uiphrases.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 199;
constexpr uint32_t TEXT_IMPORT = 11;
constexpr uint32_t TEXT_EXPORT = 142;
constexpr uint32_t TEXT_IMPORT_WAIT = 111;
constexpr uint32_t TEXT_EXPORT_WAIT = 144;
constexpr uint32_t TEXT_IMPORTED = 106;
constexpr uint32_t TEXT_EXPORTED = 143;
constexpr uint32_t TEXT_SECURITY_QUESTION = 229;
constexpr uint32_t TEXT_BACKGROUND_QUESTION = 247;
// Result code n > 0 reads as text 106 + n.
constexpr uint32_t TEXT_ERROR_BASE = 106;

// The portrait page lies turned in the frame: x falls as the reader goes down and y runs along a
// line. So 55 is the header's height and 300 its length.
constexpr rect IMPORT_HEADER_RECT = {899, 70, 55, 300};
constexpr rect EXPORT_HEADER_RECT = {899, 398, 55, 300};
constexpr int32_t HEADER_MARGIN_ACROSS = 12;
constexpr int32_t RESULT_MARGIN_ALONG = 3;
constexpr uint32_t ALIGN_CENTRED = 1;
constexpr uint32_t VALIGN_HEADER = 48;
constexpr uint32_t VALIGN_MIDDLE = 32;

// Rows down each column from the top of the portrait screen.
constexpr int32_t ROW_FIRST_X = 809;
// Row k starts at x = 809 - 90 * k, so the seventh import row (k = 6) lies at 269. With a row
// width of 80 this leaves 10 pixels between rows.
constexpr int32_t ROW_STEP = 90;
constexpr int32_t ROW_WIDTH = 80;
constexpr int32_t ROW_HEIGHT = 300;
// Indexed by bExport: imports stand at 70, exports at 398. ICON_Y is indexed the same way.
constexpr int32_t COLUMN_Y[2] = {70, 398};
constexpr int32_t ICON_FIRST_X = 849;
constexpr int32_t ICON_Y[2] = {35, 733};
constexpr uint32_t ICON_ANCHOR = 4;
constexpr float ICON_SCALE = 1.0f;
constexpr uint32_t ICON_PRESENT = 14;
constexpr uint32_t ICON_ABSENT = 15;
// The two update files that tell the list page from the update page.
constexpr uint32_t UPDATE_FILES_FOR_LIST = 2;

// What the operator settings' reload and the brand and flavour reloads redraw.
constexpr uint32_t RELOAD_SETTINGS_MASK = 0x7FD1;
const wchar_t* const SETTINGS_ROOT = L"settings";

// Called after a successful swap, so Load reads the file just imported; the images follow because
// they are to be redrawn under the new settings.
uint32_t ReloadSettings(datapg&)
{
    vCfgSetting.Load();
    images::Reload(RELOAD_SETTINGS_MASK);
    return DATA_OK;
}

// With the custom background on, the new picture replaces the named image at once. With it off the
// user is asked first, and the answer comes later through OnAnswer; the import counts as done
// either way.
uint32_t UseBackground(datapg& pg)
{
    if (vCfgSetting.IsCustomBackground()) {
        images::AddNamed(IMGCAT_CUSTOM, CFG_CUSTOM_BG_ENTRY, L"");
        images::Replace(IMGCAT_CUSTOM, CFG_CUSTOM_BG_ENTRY, SYSPATH_VARIMAGES, L"background.png", 0, IMGTYPE_BY_EXT);
        images::Reload(IMGCAT_CUSTOM);
    } else if (vCfgSetting.HasCustomBackground()) {
        pg.AskCustomBackground();
    }
    return DATA_OK;
}

uint32_t RescanScreensaver(datapg&)
{
    ssman::ScanDirectory();
    return DATA_OK;
}

// The database is emptied before the load so that brands missing from the new folder do not stay
// behind. The valves are refreshed once it is filled again. ReloadFlavors keeps the same order.
uint32_t ReloadBrands(datapg&)
{
    vBrandDb.Clear();
    LoadBrands();
    vCfgSetting.RefreshValves();
    images::Reload(IMGCAT_BRAND_MENU);
    return DATA_OK;
}

uint32_t ReloadFlavors(datapg&)
{
    vFlavorDb.Clear();
    LoadFlavors();
    vCfgSetting.RefreshValves();
    images::Reload(IMGCAT_FLAVOR_MENU);
    return DATA_OK;
}

// Runs before the export copies settings.xml, so that the file holds the settings now in memory. A
// failure here keeps CopyRow from copying the old file.
uint32_t SaveSettings(datapg&)
{
    return vCfgSetting.Save() ? DATA_OK : DATA_ERR_COPY_FILE;
}

uint32_t SaveUsers(datapg&)
{
    return secureuser::Save() ? DATA_OK : DATA_ERR_COPY_FILE;
}

// Decides whether the background row is shown at all; LayColumn asks again on each layout.
bool BackgroundAvailable()
{
    return vCfgSetting.HasCustomBackground();
}

// Well-formed, within the size cap, with the settings root: only such a
// file may replace the settings.
bool IsSettingsFile(const char* szPath)
{
    struct stat st;
    // The size is checked before the document is loaded, so an oversized file is refused without
    // being parsed. The cap is 4 << 20 = 4194304 bytes, and a file of exactly that size still
    // passes.
    if (stat(szPath, &st) != 0 || static_cast<uint64_t>(st.st_size) > DATA_SETTINGS_MAX_BYTES) {
        Log(LOG_ERR, "Settings import: no file or larger than %llu bytes\n",
            static_cast<unsigned long long>(DATA_SETTINGS_MAX_BYTES));
        return false;
    }
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::Load(szPath));
    // A failed load leaves pDoc null, which makes pRoot null too, so the test below covers both
    // cases.
    std::unique_ptr<xpathitt> pRoot(pDoc ? pDoc->Select(xpathstr("/*")) : nullptr);
    wstr sName;
    if (!pRoot || pRoot->GetCount() != 1 || !pRoot->GetText(xpathstr("name()"), sName) || !(sName == SETTINGS_ROOT)) {
        Log(LOG_ERR, "Settings import: not a well-formed settings document\n");
        return false;
    }
    return true;
}

// Owns the path that NewSysPath returns. The pointer from Str() lives as long as this object; a
// temporary inside a call's arguments lasts until the end of that full expression, which is enough
// for IsDir and IsFile. bUsb chooses between the stick and the install folder for the same
// location id.
struct pathbuf {
    pathbuf(uint32_t uLocation, const wchar_t* pszName, bool bUsb)
        : p(NewSysPath(int(uLocation), pszName, nullptr, bUsb))
    {}
    const char* Str() const { return p.get(); }
    std::unique_ptr<char[]> p;
};

// An outcome that is neither done nor a failed copy is reported as a failure to remove the folder.
uint32_t DirResult(fileswap::swapresult r)
{
    switch (r) {
    case fileswap::SWAP_DONE: return DATA_OK;
    case fileswap::SWAP_COPY_FAILED: return DATA_ERR_COPY_DIR;
    default: return DATA_ERR_REMOVE_DIR;
    }
}

// SWAP_REJECTED is kept apart from the copy errors so that a file refused by the check, such as a
// bad settings.xml, gets its own text.
uint32_t FileResult(fileswap::swapresult r)
{
    switch (r) {
    case fileswap::SWAP_DONE: return DATA_OK;
    case fileswap::SWAP_REJECTED: return DATA_ERR_INVALID;
    default: return DATA_ERR_COPY_FILE;
    }
}

} // namespace

// The order is fixed: the DATA_ROW_ constants, the button ids and the pending numbers all count by
// position here. Security has no action because ImportSecurity does its work, and a press on the
// software row opens a page and copies nothing.
const datarow DATA_IMPORT_ROWS[DATA_IMPORT_CNT] = {
    {0, false, true, SYSPATH_VAR, L"settings.xml", 141, SECPERM_TECH, ReloadSettings, nullptr},
    {0, false, true, SYSPATH_VAR, L"security.xml", 228, SECPERM_CFGBOTH, nullptr, nullptr},
    {0, false, true, SYSPATH_VARIMAGES, L"background.png", 6, SECPERM_TECH, UseBackground, BackgroundAvailable},
    {SYSPATH_SCREENSAVER, true, false, 0, nullptr, 5, SECPERM_SS, RescanScreensaver, nullptr},
    {SYSPATH_BRANDS, true, false, 0, nullptr, 7, SECPERM_TECH, ReloadBrands, nullptr},
    {SYSPATH_FLAVORS, true, false, 0, nullptr, 8, SECPERM_TECH, ReloadFlavors, nullptr},
    {0, false, true, SYSPATH_VAR, SWUPDATE_DEFAULT_FILE, 9, SECPERM_TECH, nullptr, nullptr},
};

// Here the action runs before the copy, where an import row's action runs after it.
const datarow DATA_EXPORT_ROWS[DATA_EXPORT_CNT] = {
    {0, false, true, SYSPATH_VAR, L"settings.xml", 141, SECPERM_TECH, SaveSettings, nullptr},
    {0, false, true, SYSPATH_VAR, L"security.xml", 228, SECPERM_CFGBOTH, SaveUsers, nullptr},
};

// Creates the controls and their fixed texts; the rows get their places and states from Layout
// when the page is shown. A button's id is its column's base plus the row, so import row 2 is 102
// and export row 1 is 301.
datapg::datapg(myscrnman* pScreen, page* pSwUpdate)
    : controlstack(nullptr, false, pScreen->GetScreenRect()), m_pSwUpdate(pSwUpdate), m_bUsb(false),
      m_uPending(DATA_PENDING_NONE), m_bStarted(false)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pImportHeader.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pExportHeader.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    for (bool bExport : {false, true}) {
        const uint32_t uCount = bExport ? DATA_EXPORT_CNT : DATA_IMPORT_CNT;
        for (uint32_t u = 0; u < uCount; ++u) {
            rowtile& tile = Row(u, bExport);
            tile.pButton.reset(
                new cmnctl::menubtn(pScreen, uDir, this, (bExport ? DATA_EXPORT_ID : DATA_IMPORT_ID) + u));
            tile.pIcon.reset(new scaleimg(this, true));
            tile.pResult.reset(new cmnctl::txtlabel(pScreen, uDir, this));
        }
    }

    const std::pair<cmnctl::txtlabel*, rect> HEADERS[] = {{m_pImportHeader.get(), IMPORT_HEADER_RECT},
                                                          {m_pExportHeader.get(), EXPORT_HEADER_RECT}};
    for (const auto& [pHeader, r] : HEADERS) {
        pHeader->SetRect(r);
        pHeader->SetMarginAcross(HEADER_MARGIN_ACROSS);
        pHeader->SetWrap(false);
        pHeader->SetAlign(ALIGN_CENTRED, VALIGN_HEADER);
    }
    m_pImportHeader->SetTextId(TEXT_IMPORT);
    m_pExportHeader->SetTextId(TEXT_EXPORT);
    for (bool bExport : {false, true}) {
        const uint32_t uCount = bExport ? DATA_EXPORT_CNT : DATA_IMPORT_CNT;
        for (uint32_t u = 0; u < uCount; ++u) {
            rowtile& tile = Row(u, bExport);
            tile.pButton->SetTextId(Record(u, bExport).uCaption);
            tile.pResult->SetMarginAlong(RESULT_MARGIN_ALONG);
            tile.pResult->SetAlign(ALIGN_CENTRED, VALIGN_MIDDLE);
            // The label will lie on the same rectangle as its button, so it stays hidden until
            // ShowWait swaps the two.
            tile.pResult->SetVisible(false);
        }
    }
}

datapg::~datapg() = default;

const datarow& datapg::Record(uint32_t uRow, bool bExport) const
{
    return bExport ? DATA_EXPORT_ROWS[uRow] : DATA_IMPORT_ROWS[uRow];
}

// With nobody logged in the answer is no, which leaves the rows disabled.
bool datapg::UserMay(uint32_t uRight) const
{
    const secureuser* pUser = secureuser::GetCurrent();
    return pUser != nullptr && pUser->HasPermission(uRight);
}

// What uA and uB hold depends on the code: a click brings the button's id in uA, the trail a
// level, a message box answer the cookie in uA and the button in uB.
uint32_t datapg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    switch (uCode) {
    case CTLN_PAGE_SHOWN: return OnShown();
    case CTLN_CLICK: return OnClick(uA);
    case CTLN_TRAIL_LEVEL: g_menuTemplate.PopTo(uA); return 1;
    case CTLN_MSGBOX_ANSWER: return OnAnswer(uA, uB);
    default: return 0;
    }
}

uint32_t datapg::OnShown()
{
    g_menuTemplate.SetTitle(TEXT_TITLE);
    m_bUsb = false;
    // A row still pending from an earlier visit is dropped, so that coming back does not start its
    // copy.
    m_uPending = DATA_PENDING_NONE;
    Layout();
    return 1;
}

uint32_t datapg::OnClick(uint32_t uId)
{
    // One row at a time: while a copy waits for Tick, further presses are swallowed.
    if (m_uPending != DATA_PENDING_NONE)
        return 1;
    m_bStarted = false;
    if (uId >= DATA_EXPORT_ID && uId < DATA_EXPORT_ID + DATA_EXPORT_CNT) {
        const uint32_t uRow = uId - DATA_EXPORT_ID;
        // Right and source are checked again, because the button's state dates from the last
        // layout and the user or the files may have changed since.
        if (UserMay(DATA_EXPORT_ROWS[uRow].uRight) && IsSourcePresent(uRow, true))
            m_uPending = DATA_PENDING_EXPORT + uRow;
    } else if (uId >= DATA_IMPORT_ID && uId < DATA_IMPORT_ID + DATA_IMPORT_CNT) {
        OnImportPressed(uId - DATA_IMPORT_ID);
    }
    return 1;
}

void datapg::OnImportPressed(uint32_t uRow)
{
    if (!UserMay(DATA_IMPORT_ROWS[uRow].uRight) || !IsSourcePresent(uRow, false))
        return;
    // Software opens a page of its own, and security waits for the user's consent, with the button
    // id as the cookie that leads OnAnswer back to the row. The other rows become pending at once.
    if (uRow == DATA_ROW_SOFTWARE)
        OpenSoftwareUpdate();
    else if (uRow == DATA_ROW_SECURITY)
        ShowMessageBox(this, DATA_IMPORT_ID + uRow, MSGBOX_CANCEL_CONTINUE,
                       g_UiPhrases.GetString(TEXT_SECURITY_QUESTION));
    else
        m_uPending = DATA_PENDING_IMPORT + uRow;
}

// Looks for two files at most, since it matters only whether there is one or more. With none
// found, no page is opened.
void datapg::OpenSoftwareUpdate()
{
    updatefileitt itt;
    wstr sName;
    wstr sFirst;
    uint32_t uCount = 0;
    while (uCount < UPDATE_FILES_FOR_LIST && FindUpdateFile(itt, sName)) {
        // The count is compared before it is raised, so this keeps the name of the first file for
        // the case that no second one turns up.
        if (uCount++ == 0)
            sFirst = sName;
    }
    if (uCount >= UPDATE_FILES_FOR_LIST) {
        g_menuTemplate.Push(PAGE_SWUPDATELIST);
    } else if (uCount == 1) {
        // Without an update page, or with one whose control is of another type, the cast gives
        // null and the page is opened with no file set.
        if (swupdatepg* pUpdate =
                m_pSwUpdate ? dynamic_cast<swupdatepg*>(m_pSwUpdate->GetControl(PAGES_SCREEN)) : nullptr)
            pUpdate->SetFile(sFirst);
        g_menuTemplate.Push(PAGE_SWUPDATE);
    }
}

uint32_t datapg::OnAnswer(uint32_t uCookie, uint32_t uButton)
{
    if (uButton != MSGBOX_RIGHT)
        return 1;
    if (uCookie >= DATA_IMPORT_ID && uCookie < DATA_IMPORT_ID + DATA_IMPORT_CNT) {
        // Security, cookie 101, becomes 1 + 101 - 100 = 2, the pending number of row 1. m_bStarted
        // is still false from the click that opened the box, so the wait message comes first here
        // too.
        m_uPending = DATA_PENDING_IMPORT + uCookie - DATA_IMPORT_ID;
    } else if (uCookie == DATA_BACKGROUND_COOKIE) {
        // The picture was already swapped in by the import; what remains is to switch it on and
        // reload it.
        vCfgSetting.SetCustomBackground(true);
        images::Reload(IMGCAT_CUSTOM);
    }
    return 1;
}

void datapg::AskCustomBackground()
{
    ShowMessageBox(this, DATA_BACKGROUND_COOKIE, MSGBOX_NO_YES, g_UiPhrases.GetString(TEXT_BACKGROUND_QUESTION));
}

void datapg::Tick()
{
    // Plugging or pulling the stick lays out the page again, which also takes away results still
    // on show.
    if (IsUsbMounted() != m_bUsb)
        Layout();
    if (m_uPending != DATA_PENDING_NONE) {
        // Import numbers run from 1 to 7 and so stay below 200. A pending 201 means export row 1,
        // a pending 2 import row 1.
        const bool bExport = m_uPending >= DATA_PENDING_EXPORT;
        const uint32_t uRow = m_uPending - (bExport ? DATA_PENDING_EXPORT : DATA_PENDING_IMPORT);
        if (!m_bStarted) {
            // The wait message is drawn this frame; the copy runs in the next.
            m_bStarted = true;
            ShowWait(uRow, bExport);
        } else {
            // Cleared before the copy, so that the row runs once and presses count again
            // afterwards.
            m_uPending = DATA_PENDING_NONE;
            CopyRow(uRow, bExport);
        }
    }
    controlstack::Tick();
}

void datapg::Layout()
{
    // Stored before the columns are laid, because LayColumn picks the icons by it and Tick
    // compares against it.
    m_bUsb = IsUsbMounted();
    LayColumn(true);
    LayColumn(false);
}

void datapg::LayColumn(bool bExport)
{
    const uint32_t uCount = bExport ? DATA_EXPORT_CNT : DATA_IMPORT_CNT;
    int32_t k = 0;
    for (uint32_t u = 0; u < uCount; ++u) {
        const datarow& row = Record(u, bExport);
        rowtile& tile = Row(u, bExport);
        tile.pResult->SetVisible(false);
        // A hidden row does not raise k, so the rows after it close up: without the background,
        // row 3 gets k = 2 and x = 629.
        if (row.pfnShown != nullptr && !row.pfnShown()) {
            tile.pButton->SetState(cmnctl::MENUBTN_HIDDEN);
            tile.pIcon->SetVisible(false);
            continue;
        }
        const rect r = {ROW_FIRST_X - ROW_STEP * k, COLUMN_Y[bExport], ROW_WIDTH, ROW_HEIGHT};
        tile.pButton->SetRect(r);
        tile.pResult->SetRect(r);
        // An export's source is on the machine, yet its icon also needs the stick, as there would
        // be nowhere to copy to.
        tile.pIcon->SetImage(IMGCAT_FIXED, m_bUsb && IsSourcePresent(u, bExport) ? ICON_PRESENT : ICON_ABSENT);
        // The icon's x of 849 is the row's 809 plus half its width of 80, which puts the anchor on
        // the row's middle line.
        tile.pIcon->SetAnchored(ICON_ANCHOR, ICON_FIRST_X - ROW_STEP * k, ICON_Y[bExport], ICON_SCALE);
        tile.pIcon->SetVisible(true);
        // This also brings back a button that ShowWait had hidden.
        tile.pButton->SetState(UserMay(row.uRight) ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_DISABLED);
        ++k;
    }
}

bool datapg::IsSourcePresent(uint32_t uRow, bool bExport) const
{
    // The software row goes by what FindUpdateFile reports; the file name in its table entry plays
    // no part.
    if (!bExport && uRow == DATA_ROW_SOFTWARE) {
        updatefileitt itt;
        wstr sName;
        return FindUpdateFile(itt, sName);
    }
    const datarow& row = Record(uRow, bExport);
    // An import reads from the stick, an export from the install folder. A row with both a folder
    // and a file needs both.
    const bool bUsb = !bExport;
    if (row.bHasDir && !IsDir(pathbuf(row.uDirLocation, nullptr, bUsb).Str()))
        return false;
    if (row.bHasFile && !IsFile(pathbuf(row.uFileLocation, row.pszFileName, bUsb).Str()))
        return false;
    return true;
}

void datapg::ShowWait(uint32_t uRow, bool bExport)
{
    rowtile& tile = Row(uRow, bExport);
    tile.pResult->SetVisible(true);
    tile.pButton->SetState(cmnctl::MENUBTN_HIDDEN);
    tile.pIcon->SetVisible(false);
    // The row's caption fills parameter 0 of the wait text, so one text serves all rows.
    tile.pResult->SetParamId(0, Record(uRow, bExport).uCaption);
    tile.pResult->SetTextId(bExport ? TEXT_EXPORT_WAIT : TEXT_IMPORT_WAIT);
    tile.pResult->SetBackColour(PALETTE_WAIT);
    tile.pResult->SetColour(PALETTE_TEXT);
}

// Errors 1 to 4 become texts 107 to 110. Success is handled first because 106 + 0 would give the
// import text for an export too. A code above 4 has no text and returns 0, which ShowResult turns
// into an empty label in the error colour.
uint32_t datapg::ResultText(uint32_t uResult, bool bExport)
{
    if (uResult == DATA_OK)
        return bExport ? TEXT_EXPORTED : TEXT_IMPORTED;
    if (uResult <= DATA_ERR_INVALID)
        return TEXT_ERROR_BASE + uResult;
    return 0;
}

// Does not make the label visible: that was done by ShowWait, and the result stays until the next
// layout.
void datapg::ShowResult(uint32_t uRow, bool bExport, uint32_t uResult)
{
    cmnctl::txtlabel& label = *Row(uRow, bExport).pResult;
    const uint32_t uText = ResultText(uResult, bExport);
    if (uText != 0)
        label.SetTextId(uText);
    else
        label.SetText(wstr());
    label.SetBackColour(uResult == DATA_OK ? PALETTE_OK : PALETTE_ERROR);
    label.SetColour(uResult == DATA_OK ? PALETTE_TEXT : PALETTE_TEXT_LIGHT);
}

void datapg::CopyRow(uint32_t uRow, bool bExport)
{
    // The stick may have been pulled between the press and this call.
    if (!IsSourcePresent(uRow, bExport)) {
        // Nothing to copy: the row comes back as it was.
        Layout();
        return;
    }
    const datarow& row = Record(uRow, bExport);
    uint32_t uResult = DATA_OK;
    if (bExport && row.pfnAction != nullptr)
        uResult = row.pfnAction(*this);
    // Users are not swapped in as a file: secureuser reads them from the stick itself.
    if (!bExport && uRow == DATA_ROW_SECURITY) {
        uResult = ImportSecurity();
    } else if (uResult == DATA_OK) {
        if (row.bHasDir)
            uResult = CopyFolder(row, bExport);
        // The file is copied only if the folder, where there is one, went through; the first error
        // is the one shown.
        if (uResult == DATA_OK && row.bHasFile)
            uResult = CopyOneFile(row, bExport);
        // Only what really changed is reloaded: a failed swap left the old in place.
        if (!bExport && uResult == DATA_OK && row.pfnAction != nullptr)
            uResult = row.pfnAction(*this);
    }
    ShowResult(uRow, bExport, uResult);
    // Has the system write out its cached file data, which matters when the stick is pulled soon
    // after an export.
    sync();
}

uint32_t datapg::ImportSecurity()
{
    const pathbuf src(SYSPATH_VAR, L"security.xml", true);
    uint32_t uResult = secureuser::Import(src.Str());
    // The imported users must also be saved to last; if that fails, the row shows a copy error
    // although the import itself went well.
    if (uResult == SECURE_IMPORT_DONE && !secureuser::Save())
        uResult = DATA_ERR_COPY_FILE;
    return uResult;
}

// Both paths use the same location id; bExport puts the target on the stick and the source on the
// machine, and an import turns this round.
uint32_t datapg::CopyFolder(const datarow& row, bool bExport)
{
    const pathbuf dest(row.uDirLocation, nullptr, bExport);
    const pathbuf src(row.uDirLocation, nullptr, !bExport);
    return DirResult(fileswap::SwapInTree(dest.Str(), src.Str()));
}

uint32_t datapg::CopyOneFile(const datarow& row, bool bExport)
{
    const pathbuf dest(row.uFileLocation, row.pszFileName, bExport);
    const pathbuf src(row.uFileLocation, row.pszFileName, !bExport);
    // The row is recognised by its address, so callers must pass the table entry itself, as Record
    // does; a copy of it would skip the check. Exports are not checked.
    const bool bSettings = !bExport && &row == &DATA_IMPORT_ROWS[DATA_ROW_SETTINGS];
    return FileResult(fileswap::SwapInFile(dest.Str(), src.Str(), bSettings ? IsSettingsFile : nullptr));
}
