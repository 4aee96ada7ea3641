// The time-zone page (PAGE_CHGTZ): the zones of the system manager's table
// by region, the current one selected; "Accept" asks the service for the
// chosen zone and keeps the local wall-clock time when the clock is not
// synchronised. Reached only from the time page, whose table it shows.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "cmnctl/dropradio.h"
#include "cmnctl/listctl.h"
#include "cmnctl/menubtn.h"
#include "cmnctl/txtlabel.h"
#include "pages/pages.h"
#include "runtime/wstr.h"
#include "services/unixtzlist.h"

class myscrnman;

constexpr uint32_t CHGTZ_COLUMN_CNT = 5;

class chgtzpg : public page
{
public:
    enum : uint32_t {
        REGION_ID = 1,
        LIST_ID = 2,
        ACCEPT_ID = 3,
    };

    explicit chgtzpg(myscrnman* pScreen);
    ~chgtzpg() override;

    controlstack* GetControl(uint32_t uScreen) override;
    void OnIdle(uint32_t uStack) override;
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    // A strict weak ordering of the table's rows: longitude (when used),
    // offset now, winter and summer offset, display name; at each key a row
    // without the value goes after the rows with it; the row number last.
    static bool ZoneBefore(sysman::protocoltzlist& table, bool bUseLongitude, uint32_t uA, uint32_t uB);
    // The module state, for tests.
    static const std::vector<uint32_t>& GetZones();
    static const std::vector<wstr>& GetRegions();
    static const wstr& GetChosenRegion();
    static int32_t GetCurrentRow();
    static bool GetUseLongitude();

    cmnctl::txtlabel& GetLabel() { return *m_pLabel; }
    cmnctl::dropradio& GetRegion() { return *m_pRegion; }
    cmnctl::listctl& GetList() { return *m_pList; }
    cmnctl::menubtn& GetAccept() { return *m_pAccept; }
    // The text of a cell as the list shows it (row -1: the header).
    wstr CellText(int32_t iRow, uint32_t uCol);

private:
    uint32_t OnShown();
    uint32_t OnClick(uint32_t uId, uint32_t uValue);
    void OnRegionChosen(uint32_t uOption);
    void OnAccept();
    void Layout();
    // The table again: regions, the chosen one's zones, list and selection.
    void Refill();
    void FillZones();
    void FollowSelection();
    static void Cell(void* pContext, int32_t iRow, uint32_t uCol, cmnctl::listcell* pCell);
    static void OnZoneSet(void* pUser, uint8_t uCode);

    myscrnman* m_pScreen;
    std::unique_ptr<pagestack> m_pStack;
    std::unique_ptr<cmnctl::txtlabel> m_pLabel;
    std::unique_ptr<cmnctl::dropradio> m_pRegion;
    std::unique_ptr<cmnctl::listctl> m_pList;
    std::unique_ptr<cmnctl::menubtn> m_pAccept;
    struct tm m_tmSaved;
    wstr m_sCell;
};
