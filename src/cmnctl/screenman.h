// The screen manager: owns one screen of the user interface. It keeps the
// screen's style block and layout direction, docks panels (title and trail
// bars, keypads) at the sides of the screen in order and lays the visible
// ones out side by side, leaving the work rectangle for the pages. It also
// owns the keyboard side of editing: the active edit, the choice of the one
// keypad that serves the current request best, key routing to the active
// edit, and the extra labelled keys that pages and edits ask for.
//
// Every change ends in one relayout request. A change made while a layout
// or an activation runs (from a panel's Measure, a notice handler or the
// notify callback) never nests: it makes the running operation repeat.
#pragma once

#include <cstdint>
#include <vector>

#include "cmnctl/screenstyle.h"
#include "winman/control.h"

namespace cmnctl {

class screenman;

// The side of the screen a panel is docked at, in the manager's direction.
enum panelside : uint32_t {
    PANELSIDE_SECONDARY_START = 0, // top in direction 0
    PANELSIDE_SECONDARY_END = 1,   // bottom
    PANELSIDE_PRIMARY_START = 2,   // left
    PANELSIDE_PRIMARY_END = 3,     // right
    PANELSIDE_COUNT = 4,
};

// Keypad capabilities, one bit each.
typedef uint32_t keymode;
constexpr keymode KEYMODE_DIGITS = 0x1;
constexpr keymode KEYMODE_LETTERS = 0x2;
constexpr keymode KEYMODE_SEPARATOR = 0x4; // the keypad's own separator character
constexpr keymode KEYMODE_SEP_POINT = 0x20;
constexpr keymode KEYMODE_SEP_COMMA = 0x40;
constexpr keymode KEYMODE_MINUS = 0x80;
constexpr keymode KEYMODE_SEP_COLON = 0x2000;
// What edit fields ask for.
constexpr keymode KEYMODE_UNSIGNED = KEYMODE_DIGITS | KEYMODE_SEPARATOR;
constexpr keymode KEYMODE_SIGNED = KEYMODE_UNSIGNED | KEYMODE_MINUS;
constexpr keymode KEYMODE_DATE = KEYMODE_DIGITS | KEYMODE_MINUS;
constexpr keymode KEYMODE_TIME = KEYMODE_DIGITS | KEYMODE_SEP_COLON;
constexpr uint32_t KEYMODE_BIT_CNT = 32;

// Score weight and number of keys of each keymode bit.
uint32_t KeyModeWeight(uint32_t uBit);
uint32_t KeyModeKeys(uint32_t uBit);
// The score of an extra key a keypad can show.
constexpr uint32_t EXTRAKEY_WEIGHT = 5;

// Key commands sent to the active edit.
enum keycommand : uint32_t {
    KEYCMD_ENTER = 0,
    KEYCMD_CLEAR = 1,
    KEYCMD_BACKSPACE = 2,
};
// The first argument of a key notice.
constexpr uint32_t KEYNOTICE_CHAR = 0;
constexpr uint32_t KEYNOTICE_COMMAND = 1;

// A labelled extra key requested from the keypad.
struct extrakey {
    uint32_t uTextId; // phrase table
    control* pTarget; // null: the active edit
    uint32_t uId;     // reported back on a press
    uint8_t byEnabled;
};

// Called after a layout that changed the work rectangle (CTLN_WORK_RECT).
typedef void (*screennotify)(void* pContext, uint32_t uCode, uint32_t uA, uint32_t uB);

// A strip docked at one side of a screen manager.
class panel : public controlstack
{
public:
    // No parent, an empty rectangle.
    explicit panel(uint32_t uId);
    // A docked panel removes itself from its screen manager.
    ~panel() override;

    // While docked, goes through the screen manager's ShowPanel.
    void SetVisible(bool bVisible) override;
    // Thickness the panel needs on the side along a strip of iLength; with
    // bProbe nothing may change.
    virtual int32_t Measure(uint32_t uSide, int32_t iLength, bool bProbe);
    virtual void OnScreenManChanged(screenman* pOld, screenman* pNew);

    screenman* GetScreenMan() const { return m_pScreenMan; }
    uint32_t GetId() const { return m_uId; }

private:
    friend class screenman;
    screenman* m_pScreenMan;
    uint32_t m_uId;
};

class keypad : public panel
{
public:
    keypad(uint32_t uId, keymode uSupported, uint32_t uMaxExtraKeys);

    // In: the request; out: the keymode and extra-key count this keypad
    // gives for it. Adds the keys of requested supported bits to
    // uMatched, those of unrequested supported bits to uUnmatched.
    virtual void CountKeys(keymode& uMode, uint32_t& uExtraCnt, uint32_t& uMatched, uint32_t& uUnmatched);
    // As Measure, for a request.
    virtual int32_t MeasureKeys(uint32_t uSide, int32_t iLength, bool bProbe, keymode uMode, uint32_t uExtraCnt);
    // Key labels and states from the screen manager's key mask and extra keys.
    virtual void UpdateKeys();
    virtual void OnActiveEditChanged();

    keymode GetSupported() const { return m_uSupported; }
    uint32_t GetMaxExtraKeys() const { return m_uMaxExtra; }

private:
    keymode m_uSupported;
    uint32_t m_uMaxExtra;
};

class screenman
{
public:
    // Layout passes one relayout request may run before it gives up.
    static constexpr uint32_t RELAYOUT_MAX_PASSES = 8;

    screenman(const screenstyle& style, uint32_t uDirection);
    virtual ~screenman();
    screenman(const screenman&) = delete;
    screenman& operator=(const screenman&) = delete;

    virtual rect GetWorkRect() const;
    // The work rectangle the panels would leave with the keypad for this
    // request shown; nothing is moved or cached.
    virtual rect GetWorkRectFor(keymode uMode, uint32_t uExtraCnt);
    // The page's own keypad request.
    virtual void SetKeyMode(keymode uMode);
    // The active edit's request; ignored without an active edit.
    virtual void SetEditKeyMode(keymode uMode);
    // Moves the panel stack under the root.
    virtual void SetRoot(controlstack* pRoot);
    virtual rect GetScreenRect() const;
    virtual void OnWorkRectChanged();
    // The best docked keypad for the request, or null.
    virtual keypad* ChooseKeypad(keymode uMode, uint32_t uExtraCnt);

    const screenstyle& GetStyle() const { return m_style; }
    uint32_t GetDirection() const { return m_uDirection; }
    controlstack& GetPanelStack() { return m_stack; }
    void SetNotify(screennotify pfnNotify, void* pContext);

    // Docking. A null panel is a programming error.
    void AddPanel(panel* vpPanel, uint32_t uSide, uint32_t uOrder);
    void AddKeypad(keypad* vpPanel, uint32_t uSide, uint32_t uOrder);
    void RemovePanel(panel* pPanel);
    void ShowPanel(panel* pPanel, bool bVisible);
    // The panel is measured again at the next layout.
    void InvalidatePanel(panel* pPanel);
    void SetSideOrder(bool bFlag);
    void RequestRelayout();
    // One layout pass without the repeat (a request made meanwhile stays
    // pending for the next layout).
    void RelayoutOnce();

    // Editing.
    void SetActiveEdit(control* pEdit);
    void SetActiveEditUnmarked(control* pEdit);
    void EndEditIn(control* pCtl);
    control* GetActiveEdit() const { return m_pActiveEdit; }
    bool IsEditActiveIn(const control* pCtl) const;
    void UpdateKeypad();
    void SetKeyMask(keymode uMask);
    keymode GetKeyMask() const { return m_uKeyMask; }
    keymode GetPageKeyMode() const { return m_uPageMode; }
    keymode GetEditKeyMode() const { return m_uEditMode; }
    keypad* GetChosenKeypad() const { return m_pChosen; }

    // Extra keys, in request order.
    void AddExtraKey(control* pTarget, uint32_t uId, uint32_t uTextId, bool bEnabled);
    void RemoveExtraKey(control* pTarget, uint32_t uId);
    void RemoveExtraKeys(control* pTarget, bool bNoUpdate);
    void SetExtraKeyText(control* pTarget, uint32_t uId, uint32_t uTextId);
    void SetExtraKeyEnabled(control* pTarget, uint32_t uId, bool bEnabled);
    uint32_t GetExtraKeyCount() const { return uint32_t(m_vExtraKeys.size()); }
    // Null for an index out of range.
    const extrakey* GetExtraKey(uint32_t uIdx) const;

    // Key routing.
    void SendKeyChar(uint32_t uChar);
    void SendKeyCommand(uint32_t uCommand);
    void PressExtraKey(uint32_t uIdx);

    // Layout passes cut short since start-up (a panel that keeps asking).
    static uint32_t GetRelayoutOverruns();

private:
    friend class panel;

    struct panelrec {
        panel* pPanel;
        uint8_t byKeypad;
        uint8_t byNeedsMeasure;
        uint8_t byKeysStale;
        uint32_t uSide;
        uint32_t uOrder;
        // Measure cache.
        int32_t iMeasuredLen;
        int32_t iThickness;
        uint32_t uMeasuredExtra;
        keymode uMeasuredMode;
    };

    int32_t FindRecord(const panel* pPanel) const;
    void Dock(panel* pPanel, uint32_t uSide, uint32_t uOrder, bool bKeypad);
    // Detaches and erases the record; the panel is told when bAnnounce.
    void Undock(int32_t iIdx, bool bAnnounce);
    // One pass that stores, places and notifies.
    void RunPass();
    // One pass; the probe form only measures, for the candidate keypad.
    rect LayoutPass(bool bProbe, const keypad* pCandidate, keymode uMode, uint32_t uExtraCnt);
    // The thickness of record iIdx on a strip; may call into the panel.
    int32_t Thickness(int32_t iIdx, uint32_t uSide, int32_t iLen, bool bProbe, keymode uMode, uint32_t uExtraCnt);
    void ShowChosenKeypad();
    void UpdateAllKeypadKeys();
    // The active edit stops being active (its notice included).
    void Deactivate(control* pOld);
    void Activate(control* pEdit);
    void FinishActivation(control* pOld);
    bool RemoveExtraKeysWhere(control* pTarget, bool bById, uint32_t uId);
    bool SideAlongWidth(uint32_t uSide) const;

    screenstyle m_style;
    uint32_t m_uDirection;
    controlstack m_stack;
    screennotify m_pfnNotify;
    void* m_pNotifyContext;
    control* m_pActiveEdit;
    std::vector<panelrec> m_vRecords;
    int32_t m_iRelayoutGuard;
    uint8_t m_byPending;
    uint8_t m_bySideOrder;
    rect m_rWork;
    std::vector<extrakey> m_vExtraKeys;
    keypad* m_pChosen;
    keymode m_uPageMode;
    keymode m_uEditMode;
    keymode m_uKeyMask;
    int32_t m_iActivationDepth;
};

} // namespace cmnctl
