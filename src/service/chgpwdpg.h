// The passcode-change page (PAGE_CHGPWD): the new passcode of the user in
// the page argument, typed twice into masked fields. It is accepted when
// both entries match, are four characters long and no other user has it;
// the hash stays in memory until the service menu saves. What was typed is
// drawn only as masks, never logged, and wiped when the page is left.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/editmirrorable.h"
#include "cmnctl/menubtn.h"
#include "cmnctl/txtlabel.h"
#include "controls/scaleimg.h"
#include "pages/pages.h"
#include "runtime/wstr.h"

class myscrnman;
class secureuser;

constexpr uint32_t CHGPWD_CODE_LEN = 4;
// The mask of one typed character in the fixed images.
constexpr uint32_t CHGPWD_MASK_IMAGE = 13;

// A field of the keypad that shows each typed character as a black mask.
class chgpwdpgedit : public cmnctl::editmirrorable
{
public:
    enum : uint32_t {
        STATE_DISABLED = 0,
        STATE_ENABLED = 1,
        STATE_EDITING = 2,
    };
    static constexpr int32_t FIELD_WIDTH = 80;
    static constexpr int32_t FIELD_HEIGHT = 250;

    chgpwdpgedit(cmnctl::screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId);
    ~chgpwdpgedit() override;

    void Tick() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    void DrawEdit(gfxdc* pDC, const rect* prOwner, control* pOwner, cmnctl::screenman* pScreen,
                  uint32_t uDirection) override;
    uint32_t HandleEditGesture(gestureevent* pEvent, control* pOwner, const rect* prOwnerScreen,
                               cmnctl::screenman* pScreen, uint32_t uDirection) override;

    wstr GetText() const { return m_sText; }
    void SetMaxLength(uint32_t uMax);
    void SetDisabled(bool bDisabled);
    // Empty, and the screen manager's active edit.
    void BeginEdit();
    // The typed text emptied, nothing else changed.
    void Clear();

    uint32_t GetState() const { return m_uState; }
    bool CaretShown() const { return m_bCaret; }
    uint32_t GetId() const { return m_uId; }

private:
    uint32_t OnKey(uint32_t uKind, uint32_t uKey);
    void Changed();
    void Notify(uint32_t uCode, uint32_t uA, uint32_t uB);
    void EndOwnEdit();
    // The masks and the caret along the field, black.
    void DrawMasks(gfxdc* pDC, const rect& rField, uint32_t uDirection);

    wstr m_sText;
    uint32_t m_uId;
    uint32_t m_uMax;
    uint32_t m_uState;
    bool m_bCaret;
    uint32_t m_uCaretTime;
};

class chgpwdpg : public page
{
public:
    enum : uint32_t {
        FIRST_ID = 1,
        SECOND_ID = 2,
        CANCEL_ID = 3,
    };

    explicit chgpwdpg(myscrnman* pScreen);
    ~chgpwdpg() override;

    controlstack* GetControl(uint32_t uScreen) override;
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    chgpwdpgedit& GetFirst() { return *m_pFirst; }
    chgpwdpgedit& GetSecond() { return *m_pSecond; }
    cmnctl::txtlabel& GetFirstPrompt() { return *m_pFirstPrompt; }
    cmnctl::txtlabel& GetSecondPrompt() { return *m_pSecondPrompt; }
    cmnctl::txtlabel& GetResult() { return *m_pResult; }
    scaleimg& GetResultImage() { return *m_pResultImage; }
    cmnctl::menubtn& GetCancel() { return *m_pCancel; }

private:
    uint32_t OnShown();
    uint32_t OnEnter(uint32_t uField);
    uint32_t OnClick(uint32_t uId);
    uint32_t OnTrail(uint32_t uLevel);
    // The target user when it is one the current user may give a passcode.
    secureuser* Target() const;
    void ClearEntries();
    // Back one level with nothing typed left behind.
    void Leave();

    myscrnman* m_pScreen;
    std::unique_ptr<pagestack> m_pStack;
    std::unique_ptr<cmnctl::txtlabel> m_pFirstPrompt;
    std::unique_ptr<cmnctl::txtlabel> m_pSecondPrompt;
    std::unique_ptr<chgpwdpgedit> m_pFirst;
    std::unique_ptr<chgpwdpgedit> m_pSecond;
    std::unique_ptr<scaleimg> m_pResultImage;
    std::unique_ptr<cmnctl::txtlabel> m_pResult;
    std::unique_ptr<cmnctl::menubtn> m_pCancel;
};
