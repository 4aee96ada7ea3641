// The software update page (PAGE_SWUPDATE): the stick's package as the
// system manager describes it, "Start Update" when nothing stands in the
// way, then the installation's status line and progress bar.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/menubtn.h"
#include "cmnctl/txtlabel.h"
#include "runtime/wstr.h"
#include "winman/control.h"
#include "winman/simplecontrols.h"

class myscrnman;

constexpr uint32_t SWUPDATE_LINE_CNT = 20;
constexpr uint32_t SWUPDATE_START_ID = 100;
constexpr const wchar_t* SWUPDATE_DEFAULT_FILE = L"kelvro.update";
// Status bits of a progress report.
constexpr uint16_t SWUPDATE_COMPLETE_BIT = 0x4000;
constexpr uint16_t SWUPDATE_FAILED_BIT = 0x8000;
// Progress is in per mille; the bar is this long at 1000 and never shorter than 1.
constexpr int32_t SWUPDATE_BAR_MAX = 500;

class swupdatepg : public controlstack
{
public:
    explicit swupdatepg(myscrnman* pScreen);
    ~swupdatepg() override;

    // Ignored once an installation has started: the file name is fixed then.
    void SetFile(const wstr& sName);
    void Tick() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    // The system manager's answers, with this page as the context.
    static void OnInfo(void* pPage, uint8_t uCode, uint32_t uMask, uint32_t uFlags, const wchar_t* pszName,
                       uint32_t uIncompatible);
    static void OnStarted(void* pPage, uint8_t uCode, uint32_t uResult);
    static void OnProgress(void* pPage, uint32_t uValue, uint16_t uStatus, const wchar_t* pszText, uint16_t uProgress);
    static int32_t BarLength(uint16_t uProgress);

    const wstr& GetFile() const { return m_sFile; }
    bool IsInstalling() const { return m_bInstalling; }
    bool IsStarted() const { return m_bStarted; }
    cmnctl::menubtn& GetStart() { return *m_pStart; }
    cmnctl::txtlabel& GetFileLine() { return *m_pFileLine; }
    cmnctl::txtlabel& GetStatus() { return *m_pStatus; }
    cmnctl::txtlabel& GetLine(uint32_t uIdx) { return *m_apLines[uIdx]; }
    controlfill& GetFrame() { return *m_pFrame; }
    controlfill& GetBar() { return *m_pBar; }

private:
    uint32_t OnShown();
    uint32_t OnTrail(uint32_t uLevel);
    uint32_t OnClick(uint32_t uId);
    void ShowInfo(uint8_t uCode, uint32_t uMask, uint32_t uFlags, const wchar_t* pszName, uint32_t uIncompatible);
    void ShowStarted(uint8_t uCode);
    void ShowProgress(uint16_t uStatus, const wchar_t* pszText, uint16_t uProgress);
    // The next information line with the text id, for its {1} to be set;
    // null once all are used.
    cmnctl::txtlabel* AddLine(uint32_t uTextId, argb cColour);
    // One line a component bit set in the mask, as the column names them.
    void AddComponents(uint32_t uMask, bool bIncompatible);
    void SetBar(int32_t iLength);
    wstr UsbPath() const;

    std::unique_ptr<cmnctl::txtlabel> m_pFileLine;
    std::unique_ptr<cmnctl::menubtn> m_pStart;
    std::unique_ptr<cmnctl::txtlabel> m_pWarning;
    std::unique_ptr<cmnctl::txtlabel> m_pStatus;
    std::unique_ptr<controlfill> m_pFrame;
    std::unique_ptr<controlfill> m_pBar;
    std::unique_ptr<cmnctl::txtlabel> m_apLines[SWUPDATE_LINE_CNT];
    wstr m_sFile;
    uint32_t m_uLines;
    bool m_bInstalling;
    bool m_bStarted;
};
