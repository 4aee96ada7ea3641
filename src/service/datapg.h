// The data management page (PAGE_DATA): settings, users, the background,
// screensaver files, brands and flavours from the USB stick, settings and
// users to it, a row each; folders and files are swapped in whole, and a
// settings file is checked before it replaces anything.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/menubtn.h"
#include "cmnctl/txtlabel.h"
#include "controls/scaleimg.h"
#include "winman/control.h"

class myscrnman;
class page;
class datapg;

constexpr uint32_t DATA_IMPORT_CNT = 7;
constexpr uint32_t DATA_EXPORT_CNT = 2;
constexpr uint32_t DATA_IMPORT_ID = 100;
constexpr uint32_t DATA_EXPORT_ID = 300;
// Pending row: 0 none, 1 + i import row i, 200 + i export row i.
constexpr uint32_t DATA_PENDING_NONE = 0;
constexpr uint32_t DATA_PENDING_IMPORT = 1;
constexpr uint32_t DATA_PENDING_EXPORT = 200;
// The message box cookie of the question whether to switch the custom background on.
constexpr uint32_t DATA_BACKGROUND_COOKIE = 500;
// The import rows with a meaning of their own.
constexpr uint32_t DATA_ROW_SETTINGS = 0;
constexpr uint32_t DATA_ROW_SECURITY = 1;
constexpr uint32_t DATA_ROW_BACKGROUND = 2;
constexpr uint32_t DATA_ROW_SOFTWARE = 6;
// A settings file larger than this is no settings file.
constexpr uint64_t DATA_SETTINGS_MAX_BYTES = 4u << 20;

// Result codes of a row, shown on its label.
enum dataresult : uint32_t {
    DATA_OK = 0,
    DATA_ERR_REMOVE_DIR = 1,
    DATA_ERR_COPY_DIR = 2,
    DATA_ERR_COPY_FILE = 3,
    DATA_ERR_INVALID = 4,
};

// One row: a folder and/or a file of an install folder (path ids), its
// caption, the permission it needs, the action after an import or before
// an export (0 or a result code) and whether it is shown (null: always).
struct datarow {
    uint32_t uDirLocation;
    bool bHasDir;
    bool bHasFile;
    uint32_t uFileLocation;
    const wchar_t* pszFileName;
    uint32_t uCaption;
    uint32_t uRight;
    uint32_t (*pfnAction)(datapg& page);
    bool (*pfnShown)();
};
extern const datarow DATA_IMPORT_ROWS[DATA_IMPORT_CNT];
extern const datarow DATA_EXPORT_ROWS[DATA_EXPORT_CNT];

class datapg : public controlstack
{
public:
    datapg(myscrnman* pScreen, page* pSwUpdate);
    ~datapg() override;

    void Tick() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    void Layout();
    bool IsSourcePresent(uint32_t uRow, bool bExport) const;
    void CopyRow(uint32_t uRow, bool bExport);
    // The question after a background import while the custom background is off.
    void AskCustomBackground();
    // The text id and colours of a result code: text, label face.
    static uint32_t ResultText(uint32_t uResult, bool bExport);

    uint32_t GetPending() const { return m_uPending; }
    cmnctl::menubtn& GetButton(uint32_t uRow, bool bExport) { return *Row(uRow, bExport).pButton; }
    scaleimg& GetIcon(uint32_t uRow, bool bExport) { return *Row(uRow, bExport).pIcon; }
    cmnctl::txtlabel& GetResult(uint32_t uRow, bool bExport) { return *Row(uRow, bExport).pResult; }

private:
    // The three controls of a row.
    struct rowtile {
        std::unique_ptr<cmnctl::menubtn> pButton;
        std::unique_ptr<scaleimg> pIcon;
        std::unique_ptr<cmnctl::txtlabel> pResult;
    };

    uint32_t OnShown();
    uint32_t OnClick(uint32_t uId);
    uint32_t OnAnswer(uint32_t uCookie, uint32_t uButton);
    void OnImportPressed(uint32_t uRow);
    void OpenSoftwareUpdate();
    bool UserMay(uint32_t uRight) const;
    rowtile& Row(uint32_t uRow, bool bExport) { return bExport ? m_aExport[uRow] : m_aImport[uRow]; }
    const datarow& Record(uint32_t uRow, bool bExport) const;
    // Lays out one column; k counts its shown rows.
    void LayColumn(bool bExport);
    void ShowWait(uint32_t uRow, bool bExport);
    void ShowResult(uint32_t uRow, bool bExport, uint32_t uResult);
    // The copy steps: a result code.
    uint32_t ImportSecurity();
    uint32_t CopyFolder(const datarow& row, bool bExport);
    uint32_t CopyOneFile(const datarow& row, bool bExport);

    page* m_pSwUpdate;
    std::unique_ptr<cmnctl::txtlabel> m_pImportHeader;
    std::unique_ptr<cmnctl::txtlabel> m_pExportHeader;
    rowtile m_aImport[DATA_IMPORT_CNT];
    rowtile m_aExport[DATA_EXPORT_CNT];
    bool m_bUsb;
    uint32_t m_uPending;
    bool m_bStarted;
};
