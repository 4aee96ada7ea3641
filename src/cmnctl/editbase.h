// The edit field: its text in a framed box, the editing states, the
// blinking caret and the notices. Tapped, it becomes the screen manager's
// active edit and asks it for a keypad; the keypad's keys arrive as
// notices. Concrete fields say which keys they need and how text and value
// go into each other.
#pragma once

#include <cstdint>

#include "cmnctl/editmirrorable.h"
#include "cmnctl/screenman.h"
#include "gfx/gfxblend.h"
#include "runtime/wstr.h"

namespace cmnctl {

enum editstate : uint32_t {
    EDIT_DISABLED = 0,
    EDIT_IDLE = 1,
    EDIT_EDITING = 2,
};

constexpr uint32_t EDIT_CARET_MS = 700;

class editbase : public editmirrorable
{
public:
    editbase(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId);
    ~editbase() override;

    void DrawEdit(gfxdc* pDC, const rect* prOwner, control* pOwner, screenman* pScreen, uint32_t uDirection) override;
    uint32_t HandleEditGesture(gestureevent* pEvent, control* pOwner, const rect* prOwnerScreen, screenman* pScreen,
                               uint32_t uDirection) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    void Tick() override;

    virtual void BeginEdit();
    virtual void GetKeypadRequest(keymode& uMode, uint32_t& uExtraCnt) = 0;
    virtual void UpdateText() = 0;
    virtual void CommitText() = 0;
    virtual void RequestKeypad() = 0;
    // The size the field gives itself when built, at (0, 0): 2 cells along
    // its direction and 1 across, or a kind's own.
    virtual void GetExtent(rect* prOut) const;

    void SetDisabled(bool bDisabled);
    void SetLeftAligned(bool bLeft);
    bool IsEditing() const { return m_uState == EDIT_EDITING; }
    void RestartCaret();
    void Refresh() { RepaintAll(); }

    const wstr& GetText() const { return m_sText; }
    uint32_t GetId() const { return m_uId; }
    uint32_t GetState() const { return m_uState; }
    bool CaretShown() const { return m_byCaret != 0; }

protected:
    // A concrete field's destructor calls this while its own operations
    // still exist, so that an active field commits before it goes.
    void EndOwnEdit();
    // A size of iHalfCells half cells along the direction and one cell
    // across, each in the cells of its screen axis.
    void HalfCellExtent(rect* prOut, int32_t iHalfCells) const;
    void Notify(uint32_t uCode, uint32_t uA, uint32_t uB);
    // An accepted key: the caret shows at once.
    void KeyAccepted();

    wstr m_sText;

private:
    uint32_t m_uId;
    uint32_t m_uState;
    uint32_t m_uCaretTime;
    uint8_t m_byCaret;
    uint8_t m_byLeft;
};

} // namespace cmnctl
