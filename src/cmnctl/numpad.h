// The numeric keypad: digits like a calculator, a separator that follows
// the request (point, comma or colon), minus, Enter, Clear and Backspace,
// and up to two extra keys asked for by pages or edit fields. It docks on
// a screen manager, which shows it while an edit field or a page wants
// keys, and hands its key presses to the active edit.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/screenman.h"

namespace cmnctl {
class menubtn;
}

constexpr uint32_t NUMPAD_KEY_CNT = 17;
constexpr uint32_t NUMPAD_MAX_EXTRA = 2;
constexpr cmnctl::keymode NUMPAD_SUPPORTED = 0x20E5;

enum numpadtext : uint32_t {
    NUMPAD_TEXT_CLEAR = 0,
    NUMPAD_TEXT_BACKSPACE = 1,
    NUMPAD_TEXT_ENTER = 2,
    NUMPAD_TEXT_CNT = 3,
};

class numpad : public cmnctl::keypad
{
public:
    numpad(uint32_t uBackspaceId, uint32_t uEnterId, uint32_t uClearId);
    ~numpad() override;

    void OnScreenManChanged(cmnctl::screenman* pOld, cmnctl::screenman* pNew) override;
    void CountKeys(cmnctl::keymode& uMode, uint32_t& uExtraCnt, uint32_t& uMatched, uint32_t& uUnmatched) override;
    int32_t MeasureKeys(uint32_t uSide, int32_t iLength, bool bProbe, cmnctl::keymode uMode,
                        uint32_t uExtraCnt) override;
    void UpdateKeys() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    // Null while undocked.
    cmnctl::menubtn* GetKey(uint32_t uIdx) const { return uIdx < NUMPAD_KEY_CNT ? m_apKeys[uIdx].get() : nullptr; }
    bool KeysBuilt() const { return m_byKeysBuilt != 0; }
    uint32_t GetSeparator() const { return m_uSeparator; }

private:
    void DeleteKeys();
    void LayoutKeys(uint32_t uSide, int32_t iLength, cmnctl::keymode uMode, uint32_t uExtraCnt);

    std::unique_ptr<cmnctl::menubtn> m_apKeys[NUMPAD_KEY_CNT];
    uint32_t m_auTextId[NUMPAD_TEXT_CNT];
    uint8_t m_byKeysBuilt;
    uint32_t m_uOwnSeparator;
    uint32_t m_uSeparator;
};

// The program's one keypad.
extern numpad g_NumPad;
