// The message box: a text above one or two buttons over the dimmed screen,
// opened as the page manager's modal dialog. A pressed button closes the
// box first and then tells the owner alone (CTLN_MSGBOX_ANSWER, a = the
// cookie, b = the button), so the owner may open it again from its handler.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/wstr.h"
#include "winman/control.h"

class controlfill;
namespace cmnctl {
class menubtn;
class screenman;
class txtlabel;
} // namespace cmnctl

// Only the low three bits count; 0 and 4 to 7 give one Continue button.
enum msgboxtype : uint32_t {
    MSGBOX_CONTINUE = 0,
    MSGBOX_CANCEL_CONTINUE = 1,
    MSGBOX_CANCEL_ACCEPT = 2,
    MSGBOX_NO_YES = 3,
    MSGBOX_TYPE_MASK = 7,
};

// The answers' button ids.
enum msgboxbutton : uint32_t {
    MSGBOX_LEFT = 0,
    MSGBOX_RIGHT = 1,
};

class dlgmsgbox : public controlstack
{
public:
    explicit dlgmsgbox(cmnctl::screenman* pScreen);
    ~dlgmsgbox() override;

    // Places text and buttons for the type, centred on the screen.
    void Layout(control* pOwner, uint32_t uCookie, uint32_t uType, const wstr& sText);
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    control* GetOwner() const { return m_pOwner; }
    uint32_t GetCookie() const { return m_uCookie; }
    const controlfill& GetDimmer() const { return *m_pDimmer; }
    const controlfill& GetBackground() const { return *m_pBackground; }
    const cmnctl::txtlabel& GetTextLabel() const { return *m_pText; }
    cmnctl::menubtn& GetButton(uint32_t uId) const { return uId == MSGBOX_LEFT ? *m_pLeft : *m_pRight; }
    // Along the text lines: margin, button length; across: margin, button thickness.
    int32_t GetMarginAlong() const { return m_iMarginAlong; }
    int32_t GetMarginAcross() const { return m_iMarginAcross; }
    int32_t GetButtonLength() const { return m_iButtonLength; }
    int32_t GetButtonThickness() const { return m_iButtonThickness; }
    int32_t GetTextWidth() const { return m_iTextWidth; }

private:
    void PlaceButtons(uint32_t uType, const rect& rRow);

    cmnctl::screenman* m_pScreen;
    std::unique_ptr<controlfill> m_pDimmer;
    std::unique_ptr<controlfill> m_pBackground;
    std::unique_ptr<cmnctl::txtlabel> m_pText;
    std::unique_ptr<cmnctl::menubtn> m_pLeft;
    std::unique_ptr<cmnctl::menubtn> m_pRight;
    control* m_pOwner;
    uint32_t m_uCookie;
    int32_t m_iMarginAlong;
    int32_t m_iMarginAcross;
    int32_t m_iButtonLength;
    int32_t m_iButtonThickness;
    int32_t m_iTextWidth;
};

// The one box, on the page manager's dialog screen manager.
void CreateMessageBox();
void DestroyMessageBox();
dlgmsgbox* GetMessageBox();
// False while a dialog is open (nothing changes then).
bool ShowMessageBox(control* pOwner, uint32_t uCookie, uint32_t uType, const wstr& sText);
