// The time and delays page (PAGE_TIME): date, time and time zone, which
// belong to the operating system and change through the system-manager
// service, and the four idle and pour delays of the operator settings. It
// fetches the service's zone table and the current zone's name for itself
// and for the time-zone page, which shares them.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/dropradio.h"
#include "cmnctl/menubtn.h"
#include "cmnctl/numedit.h"
#include "cmnctl/txtlabel.h"
#include "controls/dateedit.h"
#include "controls/timeedit.h"
#include "runtime/wstr.h"
#include "service/treelayout.h"
#include "services/unixtzlist.h"

// What the time page fetched, read by the time-zone page too. The table is
// shared: a page showing it keeps it while the time page takes a new one.
struct timezonestate {
    std::shared_ptr<sysman::protocoltzlist> pTable;
    wstr sZone; // empty until the service has named it
    bool bWanted = false;
};
timezonestate& TimeZoneState();

// Reading the zone table's cells.
namespace tzcells {

enum tzcolumn : uint32_t {
    COL_NAME = 0,
    COL_REGION = 1,
    COL_DISPLAY = 3,
    COL_LONGITUDE = 5,
    COL_OFFSET = 6,
    COL_ABBREV = 7,
    COL_WINTER = 8,
    COL_SUMMER = 10,
};

// A present text cell; an empty text counts as absent.
bool Text(sysman::protocoltzlist& table, uint32_t uRow, uint32_t uCol, wstr& sOut);
bool Int(sysman::protocoltzlist& table, uint32_t uRow, uint32_t uCol, int32_t& iOut);
// A float cell; NaN counts as absent.
bool Float(sysman::protocoltzlist& table, uint32_t uRow, uint32_t uCol, float& fOut);
// The display name, else the zone name.
wstr DisplayName(sysman::protocoltzlist& table, uint32_t uRow);
// An abbreviation worth showing: present and not just a sign and digits.
bool Abbreviation(sysman::protocoltzlist& table, uint32_t uRow, wstr& sOut);
// "UTC+1", "UTC-5", "UTC+5.50".
wstr OffsetText(int32_t iSeconds);

} // namespace tzcells

constexpr uint32_t TIME_DELAY_CNT = 4;

// A delay as the page shows it: a whole number and its unit.
enum delayunit : uint32_t {
    DELAY_SECONDS = 0,
    DELAY_MINUTES = 1,
    DELAY_HOURS = 2,
};
struct delayvalue {
    uint32_t uValue;
    uint32_t uUnit;
};
// Saturating at 0 and the largest 32-bit value.
uint32_t DelayToMs(float fValue, uint32_t uUnit);
delayvalue DelayFromMs(uint32_t uMs);

class timepg : public treelayout
{
public:
    enum : uint32_t {
        ENABLE_ID = 100,
        VALUE_ID = 200,
        UNIT_ID = 300,
        CHANGE_ID = 400,
        DATE_ID = 401,
        TIME_ID = 402,
        SET_ID = 407,
    };

    // One delay's controls.
    struct delaytile {
        std::unique_ptr<cmnctl::dropradio> pEnable;
        std::unique_ptr<cmnctl::numedit> pValue;
        std::unique_ptr<cmnctl::dropradio> pUnit;
        delayvalue shown;
    };

    explicit timepg(myscrnman* pScreen);
    ~timepg() override;

    void OnIdle(uint32_t uStack) override;
    int32_t Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail) override;
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    cmnctl::txtlabel& GetNote() { return *m_pNote; }
    dateedit& GetDate() { return *m_pDate; }
    timeedit& GetTime() { return *m_pTime; }
    cmnctl::menubtn& GetSet() { return *m_pSet; }
    cmnctl::txtlabel& GetZone() { return *m_pZone; }
    cmnctl::menubtn& GetChange() { return *m_pChange; }
    delaytile& GetDelay(uint32_t uIdx) { return m_aDelays[uIdx]; }
    bool IsEdited() const { return m_bEdited; }

private:
    uint32_t OnShown();
    uint32_t OnClick(uint32_t uId, uint32_t uValue);
    uint32_t OnCommit(uint32_t uId, uint32_t uHow);
    uint32_t OnTrail(uint32_t uSource, control* pSender, uint32_t uLevel);
    void OnEnableChosen(uint32_t uIdx, bool bOn);
    void OnSet();
    void RequestZones();
    void RefreshZoneLabel();
    // The field's value in its unit, stored, read back and shown again.
    void StoreDelay(uint32_t uIdx);
    void ShowDelay(uint32_t uIdx);
    void EndValueEditing();
    int32_t LayoutDelay(uint32_t uDir, uint32_t uIdx, const cmnctl::point& pt);
    int32_t LayoutZone(uint32_t uDir, const cmnctl::point& pt, int32_t iAvail);
    int32_t LayoutClock(uint32_t uDir, const cmnctl::point& pt, int32_t iAvail);

    static void OnTable(void* pUser, uint8_t uCode, sysman::protocoltzlist* pTable);
    static void OnZoneName(void* pUser, uint8_t uCode, const wchar_t* pZone);
    static void OnClockSet(void* pUser, uint8_t uCode);

    std::unique_ptr<cmnctl::txtlabel> m_pNote;
    std::unique_ptr<dateedit> m_pDate;
    std::unique_ptr<timeedit> m_pTime;
    std::unique_ptr<cmnctl::menubtn> m_pSet;
    std::unique_ptr<cmnctl::txtlabel> m_pZone;
    std::unique_ptr<cmnctl::menubtn> m_pChange;
    delaytile m_aDelays[TIME_DELAY_CNT];
    bool m_bSynced;
    bool m_bNtp;
    bool m_bSettable;
    bool m_bZones;
    bool m_bEdited;
};
