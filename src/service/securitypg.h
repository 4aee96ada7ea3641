// The security page (PAGE_SECURITY): who is logged in and with which menu
// gesture, a re-login on the page's own pad, and for each user the current
// user may configure its login, simple gesture, permissions and passcode.
// Every change goes through the security module's rules; a refused switch
// simply returns to the user's actual state. Changes stay in memory until
// the main menu saves them.
#pragma once

#include <cstdint>
#include <memory>

#include "appsvc/secureuser.h"
#include "cmnctl/dropradio.h"
#include "cmnctl/menubtn.h"
#include "cmnctl/radio.h"
#include "cmnctl/txtlabel.h"
#include "controls/security.h"
#include "service/treelayout.h"
#include "winman/simplecontrols.h"

constexpr uint32_t SECURITY_PERM_ROW_CNT = 11;

// One permission row: its caption, the bit, and whether it shows only for
// a user holding login and only when some bit of rows 1 to 10 may change.
struct securitypermrow {
    uint32_t uCaption;
    uint32_t uBit;
    bool bNeedsLogin;
    bool bNeedsRows;
};
extern const securitypermrow SECURITY_PERM_ROWS[SECURITY_PERM_ROW_CNT];

class securitypg : public treelayout
{
public:
    enum : uint32_t {
        LOGIN_ID = 1,
        USERS_ID = 2,
        CHANGE_PWD_ID = 3,
        SIMPLE_ID = 4,
        PERM_ID = 100,
    };
    // The message box asking for a passcode.
    static constexpr uint32_t PASSCODE_COOKIE = 1;

    // A caption with, at the row's end, a switch or a read-only state.
    struct permtile {
        std::unique_ptr<cmnctl::txtlabel> pCaption;
        std::unique_ptr<cmnctl::txtlabel> pValue;
        std::unique_ptr<cmnctl::radio> pSwitch;

        // Shown at the row's point; the switch when bEditable. The extent.
        int32_t Fill(uint32_t uDir, const cmnctl::point& pt, int32_t iAvail, bool bOn, bool bEditable);
        void Hide();
    };

    explicit securitypg(myscrnman* pScreen);
    ~securitypg() override;

    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    int32_t Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail) override;

    void BuildUserList();
    void SelectUser();
    int32_t LayoutItem(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail);
    int32_t LayoutPermissionRow(uint32_t uDirection, uint32_t uRow, int32_t x, int32_t y, int32_t iAvail);
    void OnPermissionChanged(uint32_t uRow, bool bOn);

    uint32_t GetSelectedUser() const { return m_uSelected; }
    uint32_t GetListedCount() const { return m_uListed; }
    uint32_t GetListed(uint32_t uPos) const { return m_auListed[uPos]; }
    bool GetRowsFlag() const { return m_bRows; }
    security& GetPad() { return *m_pPad; }
    cmnctl::txtlabel& GetAccess() { return *m_pAccess; }
    cmnctl::txtlabel& GetGesture() { return *m_pGesture; }
    cmnctl::menubtn& GetLogin() { return *m_pLogin; }
    controlfill& GetSeparator() { return *m_pSeparator; }
    cmnctl::txtlabel& GetConfigure() { return *m_pConfigure; }
    cmnctl::dropradio& GetUsers() { return *m_pUsers; }
    cmnctl::menubtn& GetChangePasscode() { return *m_pChangePwd; }
    cmnctl::txtlabel& GetSimpleCaption() { return *m_pSimpleCaption; }
    cmnctl::radio& GetSimple() { return *m_pSimple; }
    permtile& GetPermTile(uint32_t uRow) { return m_aPerms[uRow]; }

private:
    uint32_t OnShown();
    uint32_t OnTrail(uint32_t uSource, control* pSender, uint32_t uLevel);
    uint32_t OnLoggedIn(uint32_t uSource, control* pSender);
    uint32_t OnMessageBox(uint32_t uCookie, uint32_t uButton);
    uint32_t OnControl(uint32_t uId, uint32_t uValue);
    void OnUserChosen();
    void OnSimpleChanged(bool bSimple);
    void OpenPasscodePage();
    // A user left without login loses its passcode and permissions.
    void ClearIfNoLogin(uint32_t uUser);
    void RelabelUsers();
    int32_t LayoutAccess(uint32_t uDir, const cmnctl::point& pt, int32_t iAvail);
    int32_t LayoutSeparator(uint32_t uDir, const cmnctl::point& pt, int32_t iAvail);
    int32_t LayoutUserList(uint32_t uDir, const cmnctl::point& pt);
    int32_t LayoutSimple(uint32_t uDir, const cmnctl::point& pt, int32_t iAvail);
    secureuser* Selected() const;

    std::unique_ptr<security> m_pPad;
    std::unique_ptr<cmnctl::txtlabel> m_pAccess;
    std::unique_ptr<cmnctl::txtlabel> m_pGesture;
    std::unique_ptr<cmnctl::menubtn> m_pLogin;
    std::unique_ptr<controlfill> m_pSeparator;
    std::unique_ptr<cmnctl::txtlabel> m_pConfigure;
    std::unique_ptr<cmnctl::dropradio> m_pUsers;
    std::unique_ptr<cmnctl::menubtn> m_pChangePwd;
    std::unique_ptr<cmnctl::txtlabel> m_pSimpleCaption;
    std::unique_ptr<cmnctl::radio> m_pSimple;
    permtile m_aPerms[SECURITY_PERM_ROW_CNT];

    uint32_t m_uSelected;
    uint32_t m_auListed[SECUREUSER_COUNT];
    uint32_t m_uListed;
    uint32_t m_uBuiltFor;
    bool m_bHasList;
    bool m_bRows;
};
