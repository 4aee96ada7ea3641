/*
 * Checks the on-screen keypad: which keys a key mode asks for, where they lie once docked, and
 * what a tap on them sends. The fixture docks it under a manager turned on its side, with a
 * recording control as the active edit whose key mode brings the keypad up. A tap goes through hit
 * testing to a key and on to the active edit as a character, a command or an extra key's click.
 * Docking builds the keys and undocking deletes them, so a key pointer is good only while the
 * keypad stays docked.
 */
#include <memory>
#include <vector>

#include "cmnctl/direction.h"
#include "cmnctl/menubtn.h"
#include "cmnctl/numpad.h"
#include "cmnctl/screenman.h"
#include "text/uiphrases.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

// Phrase numbers, not texts; the labels are looked up in the table the fixture attaches.
constexpr uint32_t TEXT_BACKSPACE = 31;
constexpr uint32_t TEXT_ENTER = 29;
constexpr uint32_t TEXT_CLEAR = 30;

// Key indices.
constexpr uint32_t K_CLEAR = 0, K_MINUS = 1, K_0 = 2, K_1 = 3, K_7 = 9, K_8 = 10, K_9 = 11, K_SEP = 12,
                   K_BACKSPACE = 13, K_ENTER = 14, K_EXTRA0 = 15, K_EXTRA1 = 16;

// The service screen turned on its side, the keypad docked at the bottom
// side, a recording control as the active edit.
class NumPad : public uitest
{
protected:
    NumPad() : m_screen(1024, 768), m_man(g_AppScreenStyle, DIR_SERVICE), m_edit(&m_screen.Root(), {600, 0, 50, 50})
    {
        g_UiPhrases.AttachStatic(g_aUiPhraseRows);
        m_man.SetRoot(&m_screen.Root());
        m_pPad.reset(new numpad(TEXT_BACKSPACE, TEXT_ENTER, TEXT_CLEAR));
        m_man.AddKeypad(m_pPad.get(), PANELSIDE_SECONDARY_END, 1);
    }
    // The keypad goes first, while the manager it is docked in still exists.
    ~NumPad() override { m_pPad.reset(); }

    void Edit(keymode uMode)
    {
        // The mode is set after the control has become the active edit, because it is that edit's
        // mode. Clearing the book last drops whatever activation sent, leaving just the notices of
        // the keys.
        m_man.SetActiveEdit(&m_edit);
        m_man.SetEditKeyMode(uMode);
        m_edit.m_book.Clear();
    }
    // Needs a docked keypad, as GetKey gives null while no keys are built.
    menubtn& Key(uint32_t i) { return *m_pPad->GetKey(i); }
    // Taps the middle of a key on the screen.
    void TapKey(uint32_t i)
    {
        rect r;
        // A key's rectangle is relative to the keypad, so its own area is mapped to the screen
        // before the middle is taken.
        rect rLocal = {0, 0, Key(i).GetRect().w, Key(i).GetRect().h};
        control::LocalToScreenRect(&r, &Key(i), &rLocal);
        m_screen.Render();
        uifinger finger(m_screen, m_clock);
        finger.Tap(r.x + r.w / 2, r.y + r.h / 2);
    }

    uiscreen m_screen;
    screenman m_man;
    noticectl m_edit;
    std::unique_ptr<numpad> m_pPad;
};

} // namespace

TEST(NumPadGlobal, TheOneKeypadStartsUndockedWithoutKeys)
{
    EXPECT_EQ(g_NumPad.GetSupported(), NUMPAD_SUPPORTED);
    EXPECT_EQ(g_NumPad.GetMaxExtraKeys(), 2u);
    EXPECT_EQ(g_NumPad.GetId(), 0u);
    EXPECT_FALSE(g_NumPad.KeysBuilt());
    EXPECT_EQ(g_NumPad.GetKey(0), nullptr);
    // Undocked, it asks for no room, even on the side where the docked keypad takes 432.
    EXPECT_EQ(g_NumPad.MeasureKeys(PANELSIDE_SECONDARY_END, 768, true, KEYMODE_UNSIGNED, 0), 0);
}

TEST(NumPadCount, CountKeysServesEveryRequestedBit)
{
    struct countcase {
        keymode uIn;
        uint32_t uExtraIn;
        keymode uOut;
        uint32_t uExtraOut;
        uint32_t uMatched;
        uint32_t uUnmatched;
    };
    // Mode and extra count go in and come out. Three extra keys are cut to the two supported, and
    // 0x80 on top of 5 (133) adds one match to the 11. A mode of 0 comes back as 4 and 0x80 as
    // 0x84, with 11 keys counted as unmatched.
    const countcase aCases[] = {
        {5, 0, 5, 0, 11, 0},       {133, 1, 133, 1, 12, 0},   {8193, 0, 8193, 0, 11, 0}, {0x21, 3, 0x21, 2, 11, 0},
        {0x41, 0, 0x41, 0, 11, 0}, {0x20, 0, 0x20, 0, 1, 10}, {0, 0, 4, 0, 0, 11},       {0x80, 0, 0x84, 0, 1, 11},
    };
    for (const countcase& c : aCases) {
        numpad pad(TEXT_BACKSPACE, TEXT_ENTER, TEXT_CLEAR);
        keymode uMode = c.uIn;
        uint32_t uExtra = c.uExtraIn, uMatched = 0, uUnmatched = 0;
        pad.CountKeys(uMode, uExtra, uMatched, uUnmatched);
        EXPECT_EQ(uMode, c.uOut) << c.uIn;
        EXPECT_EQ(uExtra, c.uExtraOut) << c.uIn;
        EXPECT_EQ(uMatched, c.uMatched) << c.uIn;
        EXPECT_EQ(uUnmatched, c.uUnmatched) << c.uIn;
    }
}

TEST_F(NumPad, DockedKeysLieWhereTheGridPutsThem)
{
    ASSERT_TRUE(m_pPad->KeysBuilt());
    // Shown only when a request chooses it.
    EXPECT_FALSE(m_pPad->IsVisible());
    // Four columns of 108 make 432. The two primary sides give 0: the keypad does not offer itself
    // there.
    EXPECT_EQ(m_pPad->MeasureKeys(PANELSIDE_SECONDARY_END, 768, true, KEYMODE_UNSIGNED, 0), 432);
    EXPECT_EQ(m_pPad->MeasureKeys(PANELSIDE_PRIMARY_START, 768, true, KEYMODE_UNSIGNED, 0), 0);
    EXPECT_EQ(m_pPad->MeasureKeys(PANELSIDE_PRIMARY_END, 768, true, KEYMODE_UNSIGNED, 0), 0);
    Edit(KEYMODE_UNSIGNED);
    ASSERT_TRUE(m_pPad->IsVisible());
    // Bottom in the turned frame is the screen's left edge.
    EXPECT_EQ(m_pPad->GetRect(), (rect{0, 0, 432, 768}));
    struct keycase {
        uint32_t uKey;
        rect r;
    };
    // The grid step is 108 and a key is 107, leaving a gap of one pixel; a double key is 107 + 1 +
    // 107 = 215. Because the frame is turned, 7, 8 and 9 share x = 324 and advance in y, and the
    // rows below them move towards x = 0.
    const keycase aCases[] = {
        {K_BACKSPACE, {324, 51, 107, 215}}, {K_7, {324, 285, 107, 107}},     {K_8, {324, 393, 107, 107}},
        {K_9, {324, 501, 107, 107}},        {K_CLEAR, {216, 609, 215, 107}}, {K_1 + 3, {216, 285, 107, 107}}, // '4'
        {K_1, {108, 285, 107, 107}},        {K_0, {0, 285, 107, 215}},       {K_SEP, {0, 501, 107, 107}},
        {K_ENTER, {0, 609, 215, 107}},
    };
    for (const keycase& c : aCases)
        EXPECT_EQ(Key(c.uKey).GetRect(), c.r) << "key " << c.uKey;
    EXPECT_TRUE(Key(K_BACKSPACE).IsVisible());
    EXPECT_FALSE(Key(K_MINUS).IsVisible());
    EXPECT_FALSE(Key(K_EXTRA0).IsVisible());
    EXPECT_FALSE(Key(K_EXTRA1).IsVisible());
    for (uint32_t i : {K_0, K_1, K_7, K_SEP, K_CLEAR, K_BACKSPACE, K_ENTER})
        EXPECT_EQ(Key(i).GetState(), uint32_t(MENUBTN_NORMAL)) << i;
    EXPECT_EQ(m_pPad->GetSeparator(), uint32_t('.'));
    EXPECT_TRUE(Key(K_SEP).GetText() == wstr(L"."));
    EXPECT_TRUE(Key(K_7).GetText() == wstr(L"7"));
    EXPECT_TRUE(Key(K_ENTER).GetText() == wstr(L"Enter"));
    EXPECT_TRUE(Key(K_CLEAR).GetText() == wstr(L"Clear"));
    EXPECT_TRUE(Key(K_BACKSPACE).GetText() == wstr(L"Backspace"));
    // The work rectangle is what the keypad leaves.
    EXPECT_EQ(m_man.GetWorkRect(), (rect{432, 0, 592, 768}));
}

TEST_F(NumPad, MinusAndExtraKeysShareColumnZero)
{
    m_man.AddExtraKey(nullptr, 9, TEXT_ENTER, false);
    Edit(133);
    EXPECT_TRUE(Key(K_MINUS).IsVisible());
    EXPECT_TRUE(Key(K_EXTRA0).IsVisible());
    EXPECT_FALSE(Key(K_EXTRA1).IsVisible());
    // Offsets 0, 162 and 324 across.
    EXPECT_EQ(Key(K_BACKSPACE).GetRect(), (rect{324, 51, 107, 215}));
    // Three keys share the span evenly, so the middle one starts at 324 / 2 = 162.
    EXPECT_EQ(Key(K_EXTRA0).GetRect(), (rect{162, 51, 107, 215}));
    EXPECT_EQ(Key(K_MINUS).GetRect(), (rect{0, 51, 107, 215}));
    EXPECT_EQ(Key(K_MINUS).GetState(), uint32_t(MENUBTN_NORMAL));
    // Its record's enabled flag is clear.
    EXPECT_EQ(Key(K_EXTRA0).GetState(), uint32_t(MENUBTN_DISABLED));
    EXPECT_TRUE(Key(K_EXTRA0).GetText() == wstr(L"Enter"));
    // The same null owner and id 9 as in AddExtraKey find the record, and the shown key changes
    // without a new request.
    m_man.SetExtraKeyEnabled(nullptr, 9, true);
    EXPECT_EQ(Key(K_EXTRA0).GetState(), uint32_t(MENUBTN_NORMAL));
}

TEST_F(NumPad, TimeModeShowsAColonSeparator)
{
    Edit(8193);
    EXPECT_EQ(m_pPad->GetSeparator(), uint32_t(':'));
    EXPECT_TRUE(Key(K_SEP).GetText() == wstr(L":"));
    EXPECT_EQ(Key(K_SEP).GetState(), uint32_t(MENUBTN_NORMAL));
    EXPECT_FALSE(Key(K_MINUS).IsVisible());
    TapKey(K_SEP);
    const noticerec* pKey = m_edit.m_book.Last(CTLN_KEY);
    ASSERT_NE(pKey, nullptr);
    EXPECT_EQ(pKey->uA, KEYNOTICE_CHAR);
    // The key sends the separator it shows, not a fixed point.
    EXPECT_EQ(pKey->uB, uint32_t(':'));
}

TEST_F(NumPad, APageKeyModeWithoutAnEditDisablesEveryKey)
{
    // No edit is active here, so the keys are shown but have nobody to send to.
    m_man.SetKeyMode(KEYMODE_UNSIGNED);
    ASSERT_TRUE(m_pPad->IsVisible());
    for (uint32_t i = 0; i < NUMPAD_KEY_CNT; ++i) {
        // Keys the mode does not use stay hidden, and their state is not checked.
        if (Key(i).IsVisible()) {
            EXPECT_EQ(Key(i).GetState(), uint32_t(MENUBTN_DISABLED)) << i;
        }
    }
    EXPECT_TRUE(Key(K_BACKSPACE).IsVisible());
    TapKey(K_7);
    EXPECT_EQ(m_edit.m_book.Count(CTLN_KEY), 0);
}

TEST_F(NumPad, ClicksReachTheActiveEditAsKeysAndExtraKeyClicks)
{
    m_man.AddExtraKey(nullptr, 4, TEXT_CLEAR, true);
    Edit(133);
    struct clickcase {
        uint32_t uKey;
        uint32_t uCode;
        uint32_t uA;
        uint32_t uB;
    };
    const clickcase aCases[] = {
        {K_7, CTLN_KEY, KEYNOTICE_CHAR, '7'},
        {K_0, CTLN_KEY, KEYNOTICE_CHAR, '0'},
        {K_MINUS, CTLN_KEY, KEYNOTICE_CHAR, '-'},
        {K_SEP, CTLN_KEY, KEYNOTICE_CHAR, '.'},
        {K_CLEAR, CTLN_KEY, KEYNOTICE_COMMAND, KEYCMD_CLEAR},
        {K_BACKSPACE, CTLN_KEY, KEYNOTICE_COMMAND, KEYCMD_BACKSPACE},
        {K_ENTER, CTLN_KEY, KEYNOTICE_COMMAND, KEYCMD_ENTER},
        {K_EXTRA0, CTLN_CLICK, 4, 0},
    };
    for (const clickcase& c : aCases) {
        // Emptied for each key, so that a tap giving two notices or none is caught below.
        m_edit.m_book.Clear();
        TapKey(c.uKey);
        ASSERT_EQ(m_edit.m_book.vNotices.size(), 1u) << "key " << c.uKey;
        const noticerec& n = m_edit.m_book.vNotices[0];
        EXPECT_EQ(n.uCode, c.uCode) << "key " << c.uKey;
        EXPECT_EQ(n.uA, c.uA) << "key " << c.uKey;
        EXPECT_EQ(n.uB, c.uB) << "key " << c.uKey;
    }
    // Ids above 16 and clicks while undocked do nothing.
    m_edit.m_book.Clear();
    // The click is answered with 1 although it reaches nobody, while a notice other than a click
    // gets 0.
    EXPECT_EQ(control::Broadcast(m_pPad.get(), BCAST_TARGET, nullptr, CTLN_CLICK, 17, 0), 1u);
    EXPECT_EQ(control::Broadcast(m_pPad.get(), BCAST_TARGET, nullptr, CTLN_HOLD, 1, 0), 0u);
    EXPECT_TRUE(m_edit.m_book.vNotices.empty());
}

TEST_F(NumPad, DisabledKeysReachNothing)
{
    m_man.AddExtraKey(nullptr, 4, TEXT_CLEAR, false);
    // Minus only: the digits are disabled.
    Edit(KEYMODE_MINUS);
    // The keys must be visible and disabled, so that the taps below land on them and are turned
    // down there.
    ASSERT_EQ(Key(K_7).GetState(), uint32_t(MENUBTN_DISABLED));
    ASSERT_TRUE(Key(K_EXTRA0).IsVisible());
    ASSERT_EQ(Key(K_EXTRA0).GetState(), uint32_t(MENUBTN_DISABLED));
    TapKey(K_7);
    TapKey(K_EXTRA0);
    EXPECT_TRUE(m_edit.m_book.vNotices.empty());
    TapKey(K_MINUS);
    EXPECT_EQ(m_edit.m_book.Count(CTLN_KEY), 1);
}

TEST_F(NumPad, KeysRebuiltOrAnEditDeletedWhileAFingerIsDownLeaveNoTarget)
{
    Edit(KEYMODE_UNSIGNED);
    m_screen.Render();
    // Copied, because the key itself is deleted below. The keypad starts at (0, 0), so the key's
    // rectangle also holds on the screen.
    const rect r7 = Key(K_7).GetRect();
    {
        uifinger finger(m_screen, m_clock);
        finger.Down(r7.x + 50, r7.y + 50);
        // Re-docked: every key is deleted and made anew.
        m_man.RemovePanel(m_pPad.get());
        EXPECT_FALSE(m_pPad->KeysBuilt());
        EXPECT_EQ(m_pPad->GetKey(K_7), nullptr);
        m_man.AddKeypad(m_pPad.get(), PANELSIDE_SECONDARY_END, 1);
        ASSERT_TRUE(m_pPad->KeysBuilt());
        // The finger still rests where the old 7 was. Neither that deleted key nor the new 7 in
        // its place may take the release as a click.
        finger.Wait(50);
        finger.Up();
    }
    EXPECT_EQ(m_edit.m_book.Count(CTLN_KEY), 0);
    {
        // A separate control under the finger, deleted in mid-touch; the wait and the release must
        // then pass without touching it.
        auto pEdit = std::make_unique<noticectl>(&m_screen.Root(), rect{700, 100, 100, 100});
        m_screen.Render();
        uifinger finger(m_screen, m_clock);
        finger.Down(750, 150);
        pEdit.reset();
        finger.Wait(50);
        finger.Up();
    }
    // The new keys work.
    m_man.SetActiveEdit(nullptr);
    Edit(KEYMODE_UNSIGNED);
    TapKey(K_8);
    EXPECT_EQ(m_edit.m_book.Count(CTLN_KEY), 1);
}
