/*
 * Builds a docked keypad from one table, g_aKeys, and turns clicks on it into key presses for the
 * screen manager. Docking creates one button for each table row; MeasureKeys reports the strip's
 * thickness and, unless it only probes, places the keys and lets UpdateKeys set their states and
 * labels from the manager's current request. A key's table index is also its button id, so
 * OnMessage gets from a click straight back to the row. The separator that UpdateKeys settles on
 * is the one OnMessage later sends.
 */
#include "cmnctl/numpad.h"

#include <algorithm>

#include "cmnctl/direction.h"
#include "cmnctl/menubtn.h"
#include "gfx/bmpfonts.h"

using namespace cmnctl;

namespace {

enum keykind : uint32_t {
    KEY_CHAR = 0,
    KEY_COMMAND = 1,
    KEY_EXTRA = 2,
};

// Overlaps any request with one of the lower 31 bits set, so command keys are enabled by such a
// request and disabled by an empty one.
constexpr keymode KEYMASK_ANY = 0x7FFFFFFF;

// One row for each key. uValue is a character, a command or an extra key's index, depending on
// uKind; uText picks an entry of m_auTextId and is read for command keys alone.
struct keydef {
    uint32_t uKind;
    uint32_t uValue;
    keymode uMask;
    uint32_t uText;
    const wchar_t* pszLabel;
    uint32_t uColumn;
    uint32_t uRow;
    uint8_t byWide;
    uint8_t byTall;
    uint8_t byLarge;
    uint8_t byTurned;
};

// The order fixes each key's id and its slot in m_apKeys, so moving a row also changes what GetKey
// returns for a number. Clear covers rows 0 and 1 of column 4, Enter rows 2 and 3, and the 0 key
// columns 1 and 2.
const keydef g_aKeys[NUMPAD_KEY_CNT] = {
    {KEY_COMMAND, KEYCMD_CLEAR, KEYMASK_ANY, NUMPAD_TEXT_CLEAR, nullptr, 4, 0, 0, 1, 0, 1},
    {KEY_CHAR, '-', KEYMODE_MINUS, 0, L"-", 0, 3, 0, 0, 1, 0},
    {KEY_CHAR, '0', KEYMODE_DIGITS, 0, L"0", 1, 3, 1, 0, 1, 0},
    {KEY_CHAR, '1', KEYMODE_DIGITS, 0, L"1", 1, 2, 0, 0, 1, 0},
    {KEY_CHAR, '2', KEYMODE_DIGITS, 0, L"2", 2, 2, 0, 0, 1, 0},
    {KEY_CHAR, '3', KEYMODE_DIGITS, 0, L"3", 3, 2, 0, 0, 1, 0},
    {KEY_CHAR, '4', KEYMODE_DIGITS, 0, L"4", 1, 1, 0, 0, 1, 0},
    {KEY_CHAR, '5', KEYMODE_DIGITS, 0, L"5", 2, 1, 0, 0, 1, 0},
    {KEY_CHAR, '6', KEYMODE_DIGITS, 0, L"6", 3, 1, 0, 0, 1, 0},
    {KEY_CHAR, '7', KEYMODE_DIGITS, 0, L"7", 1, 0, 0, 0, 1, 0},
    {KEY_CHAR, '8', KEYMODE_DIGITS, 0, L"8", 2, 0, 0, 0, 1, 0},
    {KEY_CHAR, '9', KEYMODE_DIGITS, 0, L"9", 3, 0, 0, 0, 1, 0},
    {KEY_CHAR, '.', KEYMODE_SEPARATOR, 0, L".", 3, 3, 0, 0, 1, 0},
    {KEY_COMMAND, KEYCMD_BACKSPACE, KEYMASK_ANY, NUMPAD_TEXT_BACKSPACE, nullptr, 0, 0, 0, 0, 0, 0},
    {KEY_COMMAND, KEYCMD_ENTER, KEYMASK_ANY, NUMPAD_TEXT_ENTER, nullptr, 4, 2, 0, 1, 0, 1},
    {KEY_EXTRA, 0, 0, 0, nullptr, 0, 1, 0, 0, 0, 0},
    {KEY_EXTRA, 1, 0, 0, nullptr, 0, 2, 0, 0, 0, 0},
};

constexpr keymode SEPARATOR_BITS = KEYMODE_SEPARATOR | KEYMODE_SEP_POINT | KEYMODE_SEP_COMMA | KEYMODE_SEP_COLON;
constexpr uint32_t NUMPAD_OWN_SEPARATOR = '.';

// Geometry: keys of 107 pixels, the strip 429 plus three gaps thick.
constexpr int32_t KEY_SIZE = 107;
constexpr int32_t STRIP_BASE = 429;
// Four grid columns take 4 * 107 = 428 pixels plus the gaps, which leaves 479 - 428 = 51 free at
// the strip's end, as much as column 0 leaves at its start.
constexpr int32_t GRID_FROM_END = 479;
constexpr int32_t COLUMN0_FROM_START = 51;
constexpr int32_t KEY_ROW_CNT = 4;
constexpr int32_t GAP_CNT = 3;

int32_t Thickness(int32_t g)
{
    return STRIP_BASE + GAP_CNT * g;
}

} // namespace

numpad g_NumPad(31, 29, 30);

// The parameters come in another order than m_auTextId, which must follow numpadtext: clear,
// backspace, enter. Buttons wait until a screen manager is there.
numpad::numpad(uint32_t uBackspaceId, uint32_t uEnterId, uint32_t uClearId)
    : keypad(0, NUMPAD_SUPPORTED, NUMPAD_MAX_EXTRA), m_auTextId{uClearId, uBackspaceId, uEnterId}, m_byKeysBuilt(0),
      m_uOwnSeparator(NUMPAD_OWN_SEPARATOR), m_uSeparator(NUMPAD_OWN_SEPARATOR)
{}

numpad::~numpad()
{
    DeleteKeys();
}

void numpad::DeleteKeys()
{
    for (std::unique_ptr<menubtn>& pKey : m_apKeys)
        pKey.reset();
}

// The buttons belong to one screen manager, so every change deletes them and a new manager gets a
// fresh set. While undocked, m_byKeysBuilt makes MeasureKeys and UpdateKeys return early.
void numpad::OnScreenManChanged(screenman* /*pOld*/, screenman* pNew)
{
    DeleteKeys();
    if (pNew == nullptr) {
        m_byKeysBuilt = 0;
        return;
    }
    const uint32_t uDir = pNew->GetDirection();
    for (uint32_t i = 0; i < NUMPAD_KEY_CNT; ++i) {
        const keydef& def = g_aKeys[i];
        // A turned label runs along the key's long side.
        const uint32_t uKeyDir = def.byTurned ? (uDir ^ DIR_VERTICAL) : uDir;
        m_apKeys[i].reset(new menubtn(pNew, uKeyDir, this, i));
        m_apKeys[i]->SetFont(def.byLarge ? &bmpfont95 : &bmpfont61);
    }
    m_byKeysBuilt = 1;
}

// Limits the extra keys to two and adds to the caller's counters without resetting them. Among
// several requested separators the pad's own comes first, then point, comma and colon, the same
// order as in UpdateKeys.
void numpad::CountKeys(keymode& uMode, uint32_t& uExtraCnt, uint32_t& uMatched, uint32_t& uUnmatched)
{
    const keymode m = uMode;
    uExtraCnt = std::min(uExtraCnt, NUMPAD_MAX_EXTRA);
    keymode uSep = KEYMODE_SEPARATOR;
    if (m & KEYMODE_SEPARATOR)
        uSep = KEYMODE_SEPARATOR;
    else if (m & KEYMODE_SEP_POINT)
        uSep = KEYMODE_SEP_POINT;
    else if (m & KEYMODE_SEP_COMMA)
        uSep = KEYMODE_SEP_COMMA;
    else if (m & KEYMODE_SEP_COLON)
        uSep = KEYMODE_SEP_COLON;
    uMode = (m & ~(KEYMODE_SEPARATOR | KEYMODE_SEP_POINT | KEYMODE_SEP_COMMA)) | uSep;

    // The table's separator key knows only KEYMODE_SEPARATOR, so a request for another separator
    // must gain that bit to count as served.
    const keymode uServed = (m & SEPARATOR_BITS) != 0 ? (m | KEYMODE_SEPARATOR) : m;
    for (const keydef& def : g_aKeys) {
        if (def.uKind != KEY_CHAR || (def.uMask & (m | KEYMODE_UNSIGNED)) == 0)
            continue;
        if (def.uMask & uServed)
            ++uMatched;
        else
            ++uUnmatched;
    }
}

// Returns 0 without built keys or on a side other than the two secondary ones. A probe moves no
// key; with a spacing of 10 the result is 459.
int32_t numpad::MeasureKeys(uint32_t uSide, int32_t iLength, bool bProbe, keymode uMode, uint32_t uExtraCnt)
{
    screenman* pMan = GetScreenMan();
    if (!m_byKeysBuilt || pMan == nullptr)
        return 0;
    if (uSide != PANELSIDE_SECONDARY_START && uSide != PANELSIDE_SECONDARY_END)
        return 0;
    if (!bProbe) {
        LayoutKeys(uSide, iLength, uMode, uExtraCnt);
        // LayoutKeys leaves each key it shows in the normal state, so the disabled ones must be
        // worked out again after it.
        UpdateKeys();
    }
    return Thickness(pMan->GetStyle().iSpacing);
}

// Places column 0 from the strip's start and the grid from its end. They stay apart while iLength
// is at least 744 + 4 * g, as column 0 ends at 265 + g and the grid begins 479 + 3 * g before the
// end.
void numpad::LayoutKeys(uint32_t uSide, int32_t iLength, keymode uMode, uint32_t uExtraCnt)
{
    const uint32_t uDir = GetScreenMan()->GetDirection();
    const int32_t g = GetScreenMan()->GetStyle().iSpacing;
    const int32_t P = KEY_SIZE + g;
    const int32_t iLong = 2 * KEY_SIZE + g;
    // The strip as thick as the panel, so that the keys lie inside it
    // whichever way the secondary axis runs.
    rect R;
    SizeRect(R, uDir, iLength, Thickness(g));
    point G, H;
    RectAnchorPoint(G, uDir, R, ANCHOR_TR);
    OffsetPoint(G, G, uDir, -(GRID_FROM_END + GAP_CNT * g), 0);
    RectAnchorPoint(H, uDir, R, ANCHOR_TL);
    OffsetPoint(H, H, uDir, COLUMN0_FROM_START, 0);
    // The strip is one pixel thicker than its rows and gaps; on this side that pixel goes before
    // the keys, so row 3 ends flush with the strip.
    if (uSide == PANELSIDE_SECONDARY_END) {
        OffsetPoint(G, G, uDir, 0, 1);
        OffsetPoint(H, H, uDir, 0, 1);
    }

    // Column 0: Backspace always, the others when asked for.
    const uint32_t uExtra = std::min(uExtraCnt, NUMPAD_MAX_EXTRA);
    bool abShown[NUMPAD_KEY_CNT] = {};
    // Indexed by row, because the table lists minus, in row 3, before Backspace, in row 0.
    int32_t aiOrder[KEY_ROW_CNT] = {-1, -1, -1, -1};
    int32_t n = 0;
    for (uint32_t i = 0; i < NUMPAD_KEY_CNT; ++i) {
        const keydef& def = g_aKeys[i];
        if (def.uColumn != 0)
            continue;
        bool bShow = false;
        if (def.uKind == KEY_COMMAND)
            bShow = true;
        else if (def.uKind == KEY_CHAR)
            bShow = (uMode & KEYMODE_MINUS) != 0;
        else
            bShow = def.uValue < uExtra;
        abShown[i] = bShow;
        if (bShow)
            aiOrder[def.uRow] = int32_t(i);
    }
    for (int32_t iRow = 0; iRow < KEY_ROW_CNT; ++iRow)
        if (aiOrder[iRow] >= 0)
            ++n;
    int32_t k = 0;
    for (int32_t iRow = 0; iRow < KEY_ROW_CNT; ++iRow) {
        if (aiOrder[iRow] < 0)
            continue;
        // Spreads the shown keys evenly over four rows' height. With g = 10, P is 117: two keys
        // start at 0 and 351, three at 0, 175 and 351. The test avoids a division by zero when
        // Backspace stands alone.
        const int32_t iOff = n > 1 ? k * 3 * P / (n - 1) : 0;
        point pt;
        OffsetPoint(pt, H, uDir, 0, iOff);
        rect r;
        PlaceSize(r, uDir, pt, ANCHOR_TL, iLong, KEY_SIZE);
        menubtn& key = *m_apKeys[aiOrder[iRow]];
        key.SetRect(r);
        key.SetState(MENUBTN_NORMAL);
        ++k;
    }
    for (uint32_t i = 0; i < NUMPAD_KEY_CNT; ++i) {
        const keydef& def = g_aKeys[i];
        menubtn& key = *m_apKeys[i];
        if (def.uColumn == 0) {
            if (!abShown[i])
                key.SetState(MENUBTN_HIDDEN);
            continue;
        }
        point pt;
        OffsetPoint(pt, G, uDir, int32_t(def.uColumn - 1) * P, int32_t(def.uRow) * P);
        rect r;
        PlaceSize(r, uDir, pt, ANCHOR_TL, def.byWide ? iLong : KEY_SIZE, def.byTall ? iLong : KEY_SIZE);
        key.SetRect(r);
        key.SetState(MENUBTN_NORMAL);
    }
}

void numpad::UpdateKeys()
{
    screenman* pMan = GetScreenMan();
    if (!m_byKeysBuilt || pMan == nullptr)
        return;
    keymode k = pMan->GetKeyMask();
    if (k & KEYMODE_SEPARATOR) {
        m_uSeparator = m_uOwnSeparator;
    } else if (k & (KEYMODE_SEP_POINT | KEYMODE_SEP_COMMA | KEYMODE_SEP_COLON)) {
        m_uSeparator = (k & KEYMODE_SEP_POINT) ? '.' : (k & KEYMODE_SEP_COMMA) ? ',' : ':';
        // Only the local mask gains the bit that enables the separator key; which character was
        // requested is kept in m_uSeparator.
        k |= KEYMODE_SEPARATOR;
    } else {
        m_uSeparator = m_uOwnSeparator;
    }
    const uint32_t uExtraCnt = pMan->GetExtraKeyCount();
    for (uint32_t i = 0; i < NUMPAD_KEY_CNT; ++i) {
        const keydef& def = g_aKeys[i];
        menubtn& key = *m_apKeys[i];
        // A key that LayoutKeys hid must stay hidden, yet its label is still brought up to date
        // below.
        if (key.IsVisible()) {
            bool bEnabled;
            if (def.uKind == KEY_EXTRA) {
                const extrakey* pRec = pMan->GetExtraKey(def.uValue);
                bEnabled = def.uValue < uExtraCnt && pRec != nullptr && pRec->byEnabled != 0;
            } else {
                bEnabled = def.uMask == 0 || (def.uMask & k) != 0;
            }
            key.SetState(bEnabled ? MENUBTN_NORMAL : MENUBTN_DISABLED);
        }
        switch (def.uKind) {
        case KEY_EXTRA: {
            const extrakey* pRec = pMan->GetExtraKey(def.uValue);
            if (pRec != nullptr)
                key.SetTextId(pRec->uTextId);
            else
                key.SetText(wstr());
            break;
        }
        case KEY_COMMAND: key.SetTextId(m_auTextId[def.uText]); break;
        default: {
            if (def.uMask == KEYMODE_SEPARATOR) {
                const wchar_t acSep[2] = {static_cast<wchar_t>(m_uSeparator), 0};
                key.SetText(wstr(acSep));
            } else {
                key.SetText(wstr(def.pszLabel));
            }
            break;
        }
        }
    }
}

// Returns 1 for every click, even one that does nothing, and 0 for any other code. uA is the id
// given to the button when it was built.
uint32_t numpad::OnMessage(control* /*pSender*/, uint32_t uCode, uint32_t uA, uint32_t /*uB*/)
{
    if (uCode != CTLN_CLICK)
        return 0;
    screenman* pMan = GetScreenMan();
    if (uA >= NUMPAD_KEY_CNT || pMan == nullptr || !m_apKeys[uA])
        return 1;
    // A disabled or hidden key reaches nothing.
    if (m_apKeys[uA]->GetState() != MENUBTN_NORMAL)
        return 1;
    const keydef& def = g_aKeys[uA];
    switch (def.uKind) {
    // The separator key sends the character its label shows, not the '.' of its table row.
    case KEY_CHAR: pMan->SendKeyChar(def.uMask == KEYMODE_SEPARATOR ? m_uSeparator : def.uValue); break;
    case KEY_COMMAND: pMan->SendKeyCommand(def.uValue); break;
    default: pMan->PressExtraKey(def.uValue); break;
    }
    return 1;
}
