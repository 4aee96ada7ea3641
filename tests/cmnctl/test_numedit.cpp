/*
 * Runs the number field together with the screen manager, the docked keypad and a parent that
 * records notices. Keys go through the manager to the active field, which gathers them as text;
 * Enter or losing the active role turns the text into a value within the range and shows it
 * formatted. The tests compare text, value and commit notices, then cover the blinking caret on a
 * test clock, the drawn pixels, proxies that mirror a field, and a locale with a decimal comma.
 * The field must go before the manager, parent and keypad it talks to, even from its destructor.
 */
#include <cfloat>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmnctl/direction.h"
#include "cmnctl/editbase.h"
#include "cmnctl/menubtn.h"
#include "cmnctl/numedit.h"
#include "cmnctl/numpad.h"
#include "cmnctl/screenman.h"
#include "testutil.h"
#include "text/uiphrases.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

constexpr argb BACKGROUND = 0xFF000080u;
constexpr uint32_t FIELD_ID = 77;

// An upright screen with the keypad docked at the bottom and a number
// field in a recording parent.
class NumEdit : public uitest
{
protected:
    // The keypad's numbers are the phrases for Backspace, Enter and Clear, in that order.
    NumEdit()
        : m_screen(1024, 768, BACKGROUND), m_man(g_AppScreenStyle, 0), m_parent(&m_screen.Root(), {0, 0, 1024, 768}),
          m_pad(31, 29, 30)
    {
        // The phrases are attached before the keypad is docked, because docking builds the keys
        // and their labels come from this table.
        g_UiPhrases.AttachStatic(g_aUiPhraseRows);
        m_man.SetRoot(&m_screen.Root());
        m_man.AddKeypad(&m_pad, PANELSIDE_SECONDARY_END, 1);
        m_pField.reset(new numedit(&m_man, 0, &m_parent, FIELD_ID));
        m_pField->SetPos(100, 100);
    }
    ~NumEdit() override
    {
        // An active field commits to its parent and hides the keypad as it is destroyed, so it
        // goes while both are still there. The keypad is undocked next, before the members are
        // destroyed.
        m_pField.reset();
        m_man.RemovePanel(&m_pad);
    }
    // Keys by the screen manager's routing: digits and signs as they stand,
    // C Clear, B Backspace, E Enter.
    void Type(const char* szKeys)
    {
        for (const char* p = szKeys; *p != 0; ++p) {
            if (*p == 'C')
                m_man.SendKeyCommand(KEYCMD_CLEAR);
            else if (*p == 'B')
                m_man.SendKeyCommand(KEYCMD_BACKSPACE);
            else if (*p == 'E')
                m_man.SendKeyCommand(KEYCMD_ENTER);
            else
                m_man.SendKeyChar(uint32_t(*p));
        }
    }
    // The caret after uMs more of the clock and a frame.
    bool CaretAfter(unsigned uMs)
    {
        // Time moves just by what a test adds, which lets the blink be checked to the millisecond.
        m_clock.Advance(uMs);
        m_screen.Render();
        return m_pField->CaretShown();
    }
    std::string Text() const
    {
        std::string s;
        // Cutting each character to a char loses nothing here, as the text is made of digits, a
        // sign and a point.
        for (const wchar_t* p = m_pField->GetText().Str(); *p != 0; ++p)
            s += char(*p);
        return s;
    }

    uiscreen m_screen;
    screenman m_man;
    noticestack m_parent;
    numpad m_pad;
    // Held by pointer so that a test can destroy the field while the manager and the parent live
    // on.
    std::unique_ptr<numedit> m_pField;
};

} // namespace

TEST_F(NumEdit, ANewFieldIsTwoCellsAndShowsItsFormattedValue)
{
    // Two cells of 50 make the width of 100; the position is the one the fixture set.
    EXPECT_EQ(m_pField->GetRect(), (rect{100, 100, 100, 50}));
    EXPECT_EQ(Text(), "0.0");
    EXPECT_EQ(m_pField->GetState(), uint32_t(EDIT_IDLE));
    numedit turned(&m_man, DIR_SERVICE, nullptr, 1);
    EXPECT_EQ(turned.GetRect(), (rect{0, 0, 50, 100}));
}

TEST_F(NumEdit, ATapActivatesTheFieldAndBubblesTheNotices)
{
    m_screen.Render();
    uifinger finger(m_screen, m_clock);
    finger.Tap(150, 125);
    EXPECT_EQ(m_man.GetActiveEdit(), m_pField.get());
    EXPECT_TRUE(m_pField->IsEditing());
    EXPECT_TRUE(m_pad.IsVisible());
    EXPECT_EQ(m_man.GetEditKeyMode(), KEYMODE_UNSIGNED);
    // The order counts: the field asks to be shown, then begins editing, and the click comes last.
    ASSERT_EQ(m_parent.m_book.Codes(), (std::vector<uint32_t>{CTLN_SHOW_ME, CTLN_EDIT_BEGIN, CTLN_CLICK}));
    for (const noticerec& n : m_parent.m_book.vNotices)
        EXPECT_EQ(n.pSender, m_pField.get());
    EXPECT_EQ(m_parent.m_book.vNotices[1].uA, FIELD_ID);
    EXPECT_EQ(m_parent.m_book.vNotices[2].uA, FIELD_ID);

    // A tap on the keypad's 7 goes into the field.
    m_parent.m_book.Clear();
    m_screen.Render();
    // Digit d has key index d + 2, after Clear and minus, so 7 is key 9.
    control* pKey = m_pad.GetKey(9);
    rect rKey;
    // GetRect is relative to the keypad, so the key's own area is taken from (0, 0) and mapped to
    // the screen.
    rect rLocal = {0, 0, pKey->GetRect().w, pKey->GetRect().h};
    control::LocalToScreenRect(&rKey, pKey, &rLocal);
    Type("C");
    finger.Tap(rKey.x + 50, rKey.y + 50);
    EXPECT_EQ(Text(), "7");
    EXPECT_TRUE(m_pField->IsPending());

    // Another active edit ends this one: committed, CTLN_EDIT_COMMIT with b = 1.
    m_man.SetActiveEdit(nullptr);
    EXPECT_EQ(m_pField->GetState(), uint32_t(EDIT_IDLE));
    const noticerec* pCommit = m_parent.m_book.Last(CTLN_EDIT_COMMIT);
    ASSERT_NE(pCommit, nullptr);
    EXPECT_EQ(pCommit->uA, FIELD_ID);
    EXPECT_EQ(pCommit->uB, 1u);
    // Typed text stays as it is, here "7", until the commit formats it with the field's one
    // decimal.
    EXPECT_EQ(Text(), "7.0");
    EXPECT_FLOAT_EQ(m_pField->GetValue(), 7.0f);
}

TEST_F(NumEdit, KeySequencesGiveTextAndValue)
{
    struct keycase {
        float fMin;
        float fMax;
        uint32_t uDecimals;
        // May hold an Enter in the middle: C7E3 turns 7 into "7.0", then adds the 3 to that text
        // and gives "7.03".
        const char* szKeys;
        const char* szTyped; // text before Enter
        // The value after Enter, brought into the range but not rounded to the decimals: 1.2345
        // stays 1.2345 although "1.2" is shown.
        float fValue;
        const char* szShown; // text after Enter
    };
    // A maximum of 9999 allows four integer digits, so the 5 of 12345 is dropped, while typed
    // decimals are not limited. A second point, or a minus after a digit, is ignored. Empty text
    // counts as 0 and is then moved into the range, which gives 5 for 5 to 10 and -1 for -10 to
    // -1. Clear leaves a minus in a range that is wholly negative; once Backspace removes it, a
    // typed 3 is too large and becomes -1.
    const keycase aCases[] = {
        {0, 9999, 1, "C12345", "1234", 1234.0f, "1234.0"},
        {0, 9999, 1, "C1.2345", "1.2345", 1.2345f, "1.2"},
        {0, 9999, 1, "C5-", "5", 5.0f, "5.0"},
        {0, 9999, 1, "C1.2.3", "1.23", 1.23f, "1.2"},
        {0, 9999, 1, "C123B", "12", 12.0f, "12.0"},
        {0, 9999, 1, "CBBB", "", 0.0f, "0.0"},
        {0, 100, 0, "C999", "999", 100.0f, "100"},
        {5, 10, 1, "C", "", 5.0f, "5.0"},
        {-10, -1, 1, "C5", "-5", -5.0f, "-5.0"},
        {-10, -1, 1, "C", "-", -1.0f, "-1.0"},
        {-10, -1, 1, "CB3", "3", -1.0f, "-1.0"},
        // One integer digit: a leading minus is no digit.
        {-9, 9, 1, "C-5", "-5", -5.0f, "-5.0"},
        {-9, 9, 1, "C-55", "-5", -5.0f, "-5.0"},
        {-500, 500, 2, "C-499.999", "-499.999", -499.999f, "-500.00"},
        // Enter keeps the field active with its formatted text.
        {0, 9999, 1, "C7E3", "7.03", 7.03f, "7.0"},
    };
    for (const keycase& c : aCases) {
        m_pField->SetRange(c.fMin, c.fMax);
        m_pField->SetDecimals(c.uDecimals);
        m_man.SetActiveEdit(m_pField.get());
        ASSERT_TRUE(m_pField->IsEditing());
        // Activating the field sends notices too; they are dropped so that the commit found below
        // belongs to this case.
        m_parent.m_book.Clear();
        Type(c.szKeys);
        EXPECT_EQ(Text(), c.szTyped) << c.szKeys;
        Type("E");
        EXPECT_FLOAT_EQ(m_pField->GetValue(), c.fValue) << c.szKeys;
        EXPECT_EQ(Text(), c.szShown) << c.szKeys;
        // Enter commits and keeps the field active.
        EXPECT_TRUE(m_pField->IsEditing()) << c.szKeys;
        const noticerec* pCommit = m_parent.m_book.Last(CTLN_EDIT_COMMIT);
        ASSERT_NE(pCommit, nullptr) << c.szKeys;
        // 0 marks a commit by Enter, 1 a commit by leaving the field.
        EXPECT_EQ(pCommit->uB, 0u);
        // The next case sets its range on an idle field and starts from a fresh activation.
        m_man.SetActiveEdit(nullptr);
    }
}

TEST_F(NumEdit, LeavingWithoutTypingRestoresTheFormattedValue)
{
    m_pField->SetValue(42.5f);
    m_pField->BeginEdit();
    // Beginning to edit empties the text but not the value. Leaving untouched therefore brings
    // 42.5 back, whereas Clear followed by Enter commits an empty text as 0.
    EXPECT_EQ(Text(), "");
    EXPECT_TRUE(m_pField->IsEditing());
    m_man.SetActiveEdit(nullptr);
    EXPECT_EQ(Text(), "42.5");
    EXPECT_FLOAT_EQ(m_pField->GetValue(), 42.5f);
}

TEST_F(NumEdit, RangesDigitsAndKeypadRequests)
{
    // A minimum above the maximum is not taken; the range reads 0 to 9999 afterwards.
    m_pField->SetRange(5, 1);
    EXPECT_FLOAT_EQ(m_pField->GetMin(), 0.0f);
    EXPECT_FLOAT_EQ(m_pField->GetMax(), 9999.0f);
    EXPECT_EQ(m_pField->GetIntDigits(), 4u);
    struct rangecase {
        float fMin;
        float fMax;
        uint32_t uDigits;
        keymode uMode;
    };
    // Digits are counted on the bound with the larger magnitude, without its fraction or sign: 9.5
    // needs 1, 10 needs 2, and -100 to 5 needs 3. A negative minimum asks for the signed keypad.
    const rangecase aCases[] = {
        {0, 0.5f, 1, KEYMODE_UNSIGNED}, {0, 9.5f, 1, KEYMODE_UNSIGNED}, {0, 10, 2, KEYMODE_UNSIGNED},
        {-10, -1, 2, KEYMODE_SIGNED},   {-100, 5, 3, KEYMODE_SIGNED},   {0, 99999, 5, KEYMODE_UNSIGNED},
    };
    for (const rangecase& c : aCases) {
        m_pField->SetRange(c.fMin, c.fMax);
        EXPECT_EQ(m_pField->GetIntDigits(), c.uDigits) << c.fMax;
        keymode uMode = 0;
        // Starts at a value that is not expected back, so the call has to write it.
        uint32_t uExtra = 9;
        m_pField->GetKeypadRequest(uMode, uExtra);
        EXPECT_EQ(uMode, c.uMode);
        EXPECT_EQ(uExtra, 0u);
    }
    m_pField->SetRange(-10, -1);
    m_man.SetActiveEdit(m_pField.get());
    EXPECT_EQ(m_man.GetEditKeyMode(), keymode(133));
    EXPECT_TRUE(m_pad.GetKey(1)->IsVisible());
}

TEST_F(NumEdit, FormattingNeverCutsOrOverflows)
{
    // Rounding adds a digit the width did not count.
    m_pField->SetRange(-9999.96f, 0);
    m_pField->SetValue(-9999.96f);
    EXPECT_EQ(Text(), "-10000.0");
    m_pField->SetZeroPadded(true);
    EXPECT_EQ(Text(), "-10000.0");
    // The padding follows the range, two digits for 99, and the minus is not one of them.
    m_pField->SetRange(-99, 99);
    m_pField->SetValue(5);
    EXPECT_EQ(Text(), "05.0");
    m_pField->SetValue(-5);
    EXPECT_EQ(Text(), "-05.0");
    m_pField->SetDecimals(0);
    EXPECT_EQ(Text(), "-05");
    // The widest float with the most decimals still fits.
    m_pField->SetRange(-FLT_MAX, FLT_MAX);
    m_pField->SetDecimals(50);
    // A request beyond the limit is cut to it, not refused.
    EXPECT_EQ(m_pField->GetDecimals(), NUMEDIT_MAX_DECIMALS);
    m_pField->SetValue(-FLT_MAX);
    // FLT_MAX is about 3.4e38, which has 39 integer digits; the sign and the point add one each.
    EXPECT_EQ(Text().size(), 1u + 39u + 1u + NUMEDIT_MAX_DECIMALS);
    EXPECT_EQ(Text()[0], '-');
    m_pField->SetZeroPadded(false);
    m_pField->SetValue(FLT_MAX);
    EXPECT_EQ(Text().size(), 39u + 1u + NUMEDIT_MAX_DECIMALS);
}

TEST_F(NumEdit, CaretBlinksOnTheClockAndShowsAtOnceOnAKey)
{
    m_man.SetActiveEdit(m_pField.get());
    EXPECT_TRUE(m_pField->CaretShown());
    // The caret changes at exactly 700 ms: still shown at 699, gone one millisecond later.
    EXPECT_TRUE(CaretAfter(699));
    EXPECT_FALSE(CaretAfter(1));
    EXPECT_TRUE(CaretAfter(700));
    EXPECT_FALSE(CaretAfter(700));
    // An accepted key shows it and starts the phase again.
    m_clock.Advance(300);
    Type("C1");
    EXPECT_TRUE(m_pField->CaretShown());
    EXPECT_TRUE(CaretAfter(699));
    EXPECT_FALSE(CaretAfter(1));
    // Idle fields do not blink.
    m_man.SetActiveEdit(nullptr);
    EXPECT_FALSE(CaretAfter(700));
}

TEST_F(NumEdit, ADisabledFieldEndsEditingAtOnce)
{
    m_man.SetActiveEdit(m_pField.get());
    ASSERT_TRUE(m_pad.IsVisible());
    m_pField->SetDisabled(true);
    // Disabling goes through the manager: the field gives up the active role, which also hides the
    // keypad.
    EXPECT_EQ(m_man.GetActiveEdit(), nullptr);
    EXPECT_FALSE(m_pad.IsVisible());
    EXPECT_EQ(m_pField->GetState(), uint32_t(EDIT_DISABLED));
    // Made active again, it refuses.
    m_man.SetActiveEdit(m_pField.get());
    EXPECT_EQ(m_man.GetActiveEdit(), nullptr);
    EXPECT_FALSE(m_pad.IsVisible());
    EXPECT_FALSE(m_pField->IsEditing());
    // The point lies on the field, so the refusal comes from its state.
    EXPECT_EQ(SendGesture(m_pField.get(), GESTURE_PRESS, 110, 110), 0u);
    m_pField->SetDisabled(false);
    EXPECT_EQ(m_pField->GetState(), uint32_t(EDIT_IDLE));
}

TEST_F(NumEdit, FrameInsideAndCaretPixels)
{
    struct pixelcase {
        int iState; // 0 disabled, 1 idle, 2 editing
        argb cFrame;
        argb cInside;
    };
    const pixelcase aCases[] = {
        {0, 0xFFB0B0B0u, 0xFF808080u},
        {1, 0xFFB0B0B0u, 0xFFD4D4D4u},
        {2, 0xFF000000u, 0xFFFFFFFFu},
    };
    for (const pixelcase& c : aCases) {
        // Also undoes the disabling of the first case for the two that follow.
        m_pField->SetDisabled(c.iState == 0);
        if (c.iState == 2)
            m_man.SetActiveEdit(m_pField.get());
        m_screen.Render();
        const gfxdc& dc = m_screen.Surface().DC();
        EXPECT_TRUE(AreaIs(dc, {100, 100, 100, 1}, c.cFrame)) << c.iState;
        EXPECT_TRUE(AreaIs(dc, {100, 149, 100, 1}, c.cFrame));
        EXPECT_TRUE(AreaIs(dc, {100, 100, 1, 50}, c.cFrame));
        EXPECT_TRUE(AreaIs(dc, {199, 100, 1, 50}, c.cFrame));
        // The text is right-aligned, so this upper left area holds nothing but the inside colour.
        EXPECT_TRUE(AreaIs(dc, {101, 101, 40, 10}, c.cInside)) << c.iState;
        EXPECT_TRUE(PixelIs(dc, 200, 100, BACKGROUND));
        // Black text, right-aligned before the caret's room.
        const rect rInk = DrawnBounds(dc, c.cInside, {101, 101, 98, 48});
        // (the font's advance leaves a column after the last glyph)
        if (c.iState == 2)
            EXPECT_EQ(rInk.x + rInk.w, 198);
        else
            EXPECT_NEAR(rInk.x + rInk.w, 195, 1) << c.iState;
        m_man.SetActiveEdit(nullptr);
    }
    // The caret: 2 wide, the caret height tall, centred, a pixel after the text.
    m_man.SetActiveEdit(m_pField.get());
    m_screen.Render();
    const gfxdc& dc = m_screen.Surface().DC();
    // A height of 21 centred in 50 gives rows 115 to 135, hence the blank pixels at 114 and 136.
    // Columns 196 and 197 leave one free before the frame at 199.
    EXPECT_TRUE(AreaIs(dc, {196, 115, 2, 21}, 0xFF000000u));
    EXPECT_TRUE(PixelIs(dc, 196, 114, 0xFFFFFFFFu));
    EXPECT_TRUE(PixelIs(dc, 196, 136, 0xFFFFFFFFu));
    EXPECT_TRUE(AreaIs(dc, {195, 101, 1, 48}, 0xFFFFFFFFu));
    m_clock.Advance(700);
    m_screen.Render(3);
    EXPECT_TRUE(AreaIs(m_screen.Surface().DC(), {196, 115, 2, 21}, 0xFFFFFFFFu));
}

TEST_F(NumEdit, ADestroyedActiveFieldCommitsFirst)
{
    m_man.SetActiveEdit(m_pField.get());
    Type("C12");
    m_parent.m_book.Clear();
    m_pField.reset();
    EXPECT_EQ(m_man.GetActiveEdit(), nullptr);
    const noticerec* pCommit = m_parent.m_book.Last(CTLN_EDIT_COMMIT);
    // The notice was sent during destruction, so its sender no longer exists; only the plain
    // numbers may be read.
    ASSERT_NE(pCommit, nullptr);
    EXPECT_EQ(pCommit->uB, 1u);
    EXPECT_FALSE(m_pad.IsVisible());
}

TEST_F(NumEdit, AProxyShowsAndOperatesItsSource)
{
    // The proxy gets a parent of its own, which keeps its notices apart from those of the field.
    noticestack holder(&m_screen.Root(), {0, 0, 1024, 768});
    auto pProxy = std::make_unique<editproxy>(&m_man, 0, &holder);
    pProxy->SetRect({400, 100, 100, 50});
    pProxy->SetSource(m_pField.get());
    EXPECT_EQ(m_pField->GetMirrorCount(), 1u);
    EXPECT_EQ(holder.m_book.Count(EDITN_SOURCE_ATTACHED), 1);
    m_pField->SetValue(3);
    m_screen.Render();
    const gfxdc& dc = m_screen.Surface().DC();
    // Field and proxy have the same size and differ by 300 in x, so each pixel must equal its
    // partner.
    for (int32_t y = 100; y < 150; ++y) {
        for (int32_t x = 0; x < 100; ++x)
            ASSERT_EQ(dc.GetPixel(100 + x, y), dc.GetPixel(400 + x, y)) << x << "," << y;
    }
    // A tap on the proxy activates the field.
    uifinger finger(m_screen, m_clock);
    finger.Tap(450, 125);
    EXPECT_EQ(m_man.GetActiveEdit(), m_pField.get());
    m_pField->SetRect({100, 100, 120, 50});
    EXPECT_EQ(holder.m_book.Count(EDITN_SOURCE_MOVED), 1);
    // An unchanged rectangle tells nobody.
    m_pField->SetRect({100, 100, 120, 50});
    EXPECT_EQ(holder.m_book.Count(EDITN_SOURCE_MOVED), 1);
    // A proxy destroyed first leaves its source's list.
    {
        editproxy second(&m_man, 0, &holder);
        second.SetSource(m_pField.get());
        EXPECT_EQ(m_pField->GetMirrorCount(), 2u);
    }
    EXPECT_EQ(m_pField->GetMirrorCount(), 1u);
    // Moved to another source, it leaves the first.
    numedit other(&m_man, 0, &m_parent, 5);
    pProxy->SetSource(&other);
    EXPECT_EQ(m_pField->GetMirrorCount(), 0u);
    EXPECT_EQ(other.GetMirrorCount(), 1u);
    pProxy->SetSource(m_pField.get());
    EXPECT_EQ(other.GetMirrorCount(), 0u);
    // The field goes first: the proxy is left without a source.
    const int iDetached = holder.m_book.Count(EDITN_SOURCE_DETACHED);
    m_pField.reset();
    EXPECT_EQ(pProxy->GetSource(), nullptr);
    EXPECT_EQ(holder.m_book.Count(EDITN_SOURCE_DETACHED), iDetached + 1);
    EXPECT_EQ(SendGesture(pProxy.get(), GESTURE_PRESS, 410, 110), 0u);
}

TEST_F(NumEdit, LeftAlignedTextStartsAfterTheFrameWhenItFits)
{
    m_pField->SetValue(12);
    m_pField->SetLeftAligned(true);
    m_screen.Render();
    const gfxdc& dc = m_screen.Surface().DC();
    const rect rInk = DrawnBounds(dc, 0xFFD4D4D4u, {101, 101, 98, 48});
    // Spacing 1 plus the edit style's inset 2, give or take the glyph's bearing.
    EXPECT_NEAR(rInk.x, 103, 2);
    // A text too long for the rule goes back to the right.
    m_pField->SetRange(0, 9999999);
    m_pField->SetDecimals(3);
    m_pField->SetValue(8888888);
    m_screen.Render();
    const rect rLong = DrawnBounds(dc, 0xFFD4D4D4u, {101, 101, 98, 48});
    EXPECT_NEAR(rLong.x + rLong.w, 195, 1);
}

TEST_F(NumEdit, NumbersUseThePointWhateverTheLocaleSays)
{
    // A locale whose decimal separator is a comma, made for the test.
    tempdir dir;
    childproc make;
    // Building the locale in a temporary directory spares the test from depending on which ones
    // are installed.
    ASSERT_TRUE(make.Start({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", dir.File("de_DE.UTF-8")}));
    const int iStatus = make.Wait(60000);
    // LOCPATH must be set before setlocale, which looks there for the compiled locale.
    setenv("LOCPATH", dir.Path().c_str(), 1);
    const char* pszSet = iStatus == 0 ? std::setlocale(LC_NUMERIC, "de_DE.UTF-8") : nullptr;
    if (pszSet == nullptr) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "no comma locale could be made";
    }
    ASSERT_EQ(*std::localeconv()->decimal_point, ',');
    m_pField->SetValue(1.5f);
    // Results are kept in locals while the comma is in force; they are compared after the C locale
    // is back.
    const std::string sShown = Text();
    m_man.SetActiveEdit(m_pField.get());
    Type("C2.25E");
    const float fTyped = m_pField->GetValue();
    const std::string sTyped = Text();
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(sShown, "1.5");
    EXPECT_FLOAT_EQ(fTyped, 2.25f);
    // 2.25 lies exactly between 2.2 and 2.3 and rounds to the even digit, while the value keeps
    // 2.25.
    EXPECT_EQ(sTyped, "2.2");
}
