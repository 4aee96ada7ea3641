// The service menu's entry page (PAGE_MENU): the fourteen service areas in
// two columns, enabled by the user's permissions and hidden where the
// dispenser lacks the feature; the language flags; the version and access
// labels; and the two exits, which save or discard every change made in
// the service pages, log the user out and return to the customer screen.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/direction.h"
#include "cmnctl/menubtn.h"
#include "cmnctl/txtlabel.h"
#include "controls/flagbtn.h"
#include "winman/control.h"

class myscrnman;

constexpr uint32_t MENU_ROW_CNT = 14;
// Flag button i stands for locale i; locale 0 has none.
constexpr uint32_t MENU_FLAG_CNT = 20;
constexpr uint32_t MENU_FLAG_ID = 500;
constexpr uint32_t MENU_SAVE_ID = 200;
constexpr uint32_t MENU_DISCARD_ID = 201;

enum menuexit : uint32_t {
    MENUEXIT_NONE = 0,
    MENUEXIT_SAVE = 101,
    MENUEXIT_DISCARD = 102,
};

// One service area: its column, page, caption, the permission that
// enables it and when it is shown at all (null: always).
struct menurow {
    uint32_t uColumn;
    uint32_t uPage;
    uint32_t uCaption;
    uint32_t uPermission;
    bool (*pfnShown)();
};
extern const menurow MENU_ROWS[MENU_ROW_CNT];

class menupg : public controlstack
{
public:
    explicit menupg(myscrnman* pScreen);
    ~menupg() override;

    void Tick() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    // The centres of flags 1 to n for a locale count; n.
    static uint32_t LayFlags(uint32_t uLocaleCount, cmnctl::point aptCentre[MENU_FLAG_CNT]);

    cmnctl::menubtn& GetRowButton(uint32_t uRow) { return *m_apRows[uRow]; }
    cmnctl::menubtn& GetSave() { return *m_pSave; }
    cmnctl::menubtn& GetDiscard() { return *m_pDiscard; }
    cmnctl::txtlabel& GetVersion() { return *m_pVersion; }
    cmnctl::txtlabel& GetAccess() { return *m_pAccess; }
    flagbtn& GetFlag(uint32_t uIdx) { return *m_apFlags[uIdx]; }
    uint32_t GetExitRequest() const { return m_uExit; }

private:
    uint32_t OnShown();
    uint32_t OnImagesReloaded(uint32_t uMask);
    uint32_t OnClick(uint32_t uId);
    void PlaceRows();
    void PlaceFlags();
    void SetFlagStates();
    void SelectLocale(uint32_t uLocale);
    void ShowAccess();
    // The exit's second frame: commit or revert, log out, back to the customer.
    void Leave();

    myscrnman* m_pScreen;
    std::unique_ptr<cmnctl::menubtn> m_pSave;
    std::unique_ptr<cmnctl::menubtn> m_pDiscard;
    std::unique_ptr<cmnctl::txtlabel> m_pVersion;
    std::unique_ptr<cmnctl::txtlabel> m_pAccess;
    std::unique_ptr<cmnctl::menubtn> m_apRows[MENU_ROW_CNT];
    std::unique_ptr<flagbtn> m_apFlags[MENU_FLAG_CNT];
    uint32_t m_uExit;
    bool m_bArmed;
};
