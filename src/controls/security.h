// The passcode pad: people log in, lock and unlock the dispenser and
// identify themselves again on it. Each typed character shows only as a
// mark in one of four boxes; the code goes to the security service alone,
// is never shown or logged, and is wiped as soon as the pad is done with
// it. A page opens the pad with the modes a correct code may act in and
// gets CTLN_LOGIN_OK after a success, CTLN_LOGIN_FAIL after a cancel or a
// failure.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/txtlabel.h"
#include "controls/fillrgn.h"
#include "winman/control.h"

namespace cmnctl {
class menubtn;
class screenman;
} // namespace cmnctl
class token;

// What a matching code may do.
enum securitymode : uint32_t {
    SECMODE_NORM = 1,
    SECMODE_SIMPLE = 2,
    SECMODE_SLEEP = 4,
    SECMODE_WAKE = 8,
    SECMODE_RELOG = 16,
    SECMODE_OVERRIDE = 32, // the service challenge is shown
};

constexpr uint32_t SECURITY_KEY_CNT = 13;
constexpr uint32_t SECURITY_CODE_LEN = 4;
constexpr uint32_t SECURITY_FAIL_MS = 3000;
constexpr uint32_t SECURITY_COLOURSET_CNT = 2;
// The mark of a typed character in the fixed images.
constexpr uint32_t SECURITY_MARK_IMAGE = 13;

class security : public controlstack
{
public:
    security(cmnctl::screenman* pScreen, control* pParent);
    ~security() override;

    void Open(uint32_t uModes);
    void Close();
    void SetColourSet(uint32_t uSet);

    void Tick() override;
    uint32_t HandleGesture(gestureevent* pEvent) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    uint32_t GetModes() const { return m_uModes; }
    bool IsFailing() const { return m_byFailing != 0; }
    const rect& GetPadRect() const { return m_rPad; }
    int32_t GetExtentPrimary() const { return m_iExtentP; }
    int32_t GetExtentSecondary() const { return m_iExtentS; }
    // Characters typed so far (never their values).
    uint32_t GetCodeLength() const;
    cmnctl::menubtn* GetKey(uint32_t uIdx) const { return m_apKeys[uIdx].get(); }
    cmnctl::txtlabel* GetBox(uint32_t uIdx) const { return m_apBoxes[uIdx].get(); }
    token* GetMark(uint32_t uIdx) const { return m_apMarks[uIdx].get(); }
    const cmnctl::txtlabel& GetTitle() const { return m_title; }
    const fillrgn& GetFill() const { return m_fill; }

private:
    void Enter();
    uint32_t TryModes(bool bCheckOnly);
    void ShowDigits();
    void Layout(bool bTitle);
    void FitRows(int32_t L);
    void FitColumns(int32_t L);
    void ApplyColours(uint32_t uSet);
    void SetKeyStates(uint32_t uState);
    // Entered and saved codes overwritten.
    void Wipe();
    void Finish(uint32_t uNotice);
    wstr CodeText() const;

    cmnctl::screenman* m_pScreen;
    cmnctl::txtlabel m_title;
    fillrgn m_fill;
    std::unique_ptr<cmnctl::menubtn> m_apKeys[SECURITY_KEY_CNT];
    std::unique_ptr<cmnctl::txtlabel> m_apBoxes[SECURITY_CODE_LEN];
    std::unique_ptr<token> m_apMarks[SECURITY_CODE_LEN];
    rect m_rPad;
    wchar_t m_awcCode[SECURITY_CODE_LEN + 1];
    wchar_t m_awcSaved[SECURITY_CODE_LEN + 1];
    uint32_t m_uModes;
    int32_t m_iExtentP;
    int32_t m_iExtentS;
    argb m_aacColours[SECURITY_COLOURSET_CNT][3];
    uint8_t m_byFailing;
    uint32_t m_uFailTime;

    // Layout lengths along the primary (p) and secondary (s) axes.
    int32_t m_g, m_iTmin, m_ms, m_mp, m_cs, m_cp;
    int32_t m_Ks, m_Bs, m_Gs, m_Ts, m_Ms, m_Kp, m_Mp;
};
