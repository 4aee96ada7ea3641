/*
 * Drives the date, time and fixed-point number fields through a screenman with a docked keypad,
 * and compares the text they show with the value they hold. Most tests make the field active, send
 * keys with Type and then read both Text and the getters, since a half-typed text already counts
 * as a value. Keys go to whichever field the manager has active, so BeginEdit or SetActiveEdit has
 * to come before Type. BeginEdit starts from an empty text, while SetActiveEdit keeps the shown
 * one until a key arrives. Commits are counted in the notice book of the parent, which lives as
 * long as the fixture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cmnctl/direction.h"
#include "cmnctl/numpad.h"
#include "cmnctl/screenman.h"
#include "controls/dateedit.h"
#include "controls/numfixededit.h"
#include "controls/timeedit.h"
#include "text/uiphrases.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

constexpr uint32_t FIELD_ID = 41;

// Casts each wide character to a char, so the result is right only for ASCII. That is enough for
// the digits, separators and AM/PM suffixes compared here.
std::string Narrow(const wstr& s)
{
    std::string sOut;
    for (const wchar_t* p = s.Str(); *p != 0; ++p) {
        sOut += char(*p);
    }
    return sOut;
}

// A screen with the numeric keypad docked and the field in a recording parent.
template <typename T> class FieldTest : public uitest
{
protected:
    // The initialisers depend on the member order: m_parent takes the root of m_screen, so the
    // screen has to be declared, and so built, before it.
    FieldTest()
        : m_screen(1024, 768, 0xFF000080u), m_man(g_AppScreenStyle, 0), m_parent(&m_screen.Root(), {0, 0, 1024, 768}),
          m_pad(31, 29, 30)
    {
        // The phrases come first because the 12-hour time field takes its AM and PM suffixes from
        // them.
        g_UiPhrases.AttachStatic(g_aUiPhraseRows);
        m_man.SetRoot(&m_screen.Root());
        m_man.AddKeypad(&m_pad, PANELSIDE_SECONDARY_END, 1);
        m_pField.reset(new T(&m_man, 0, &m_parent, FIELD_ID));
    }
    ~FieldTest() override
    {
        // The teardown order matters. The manager lets go of the field while the field still
        // exists, then the field is destroyed. The keypad is taken out by hand because m_pad is
        // declared after m_man and is destroyed before it, which would leave the manager listing a
        // dead panel.
        m_man.SetActiveEdit(nullptr);
        m_pField.reset();
        m_man.RemovePanel(&m_pad);
        g_UiPhrases.Reset();
    }
    // Keys as the keypad sends them: C Clear, B Backspace, E Enter.
    void Type(const char* szKeys)
    {
        // C, B and E are taken as commands and can't be typed as characters. Everything else,
        // including the dash, colon and point, goes out as its character code.
        for (const char* p = szKeys; *p != 0; ++p) {
            if (*p == 'C') {
                m_man.SendKeyCommand(KEYCMD_CLEAR);
            } else if (*p == 'B') {
                m_man.SendKeyCommand(KEYCMD_BACKSPACE);
            } else if (*p == 'E') {
                m_man.SendKeyCommand(KEYCMD_ENTER);
            } else {
                m_man.SendKeyChar(uint32_t(*p));
            }
        }
    }
    std::string Text() const { return Narrow(m_pField->GetText()); }

    uiscreen m_screen;
    screenman m_man;
    noticestack m_parent;
    numpad m_pad;
    std::unique_ptr<T> m_pField;
};

using DateEdit = FieldTest<dateedit>;
using TimeEdit = FieldTest<timeedit>;
using NumFixedEdit = FieldTest<numfixededit>;

} // namespace

TEST(DateRules, LeapYearsAndMonthLengths)
{
    // Covers each branch of the Gregorian rule: 2024 divides by 4, 1900 and 2100 divide by 100 but
    // not 400, and 2000 divides by 400. Year 0 counts as leap, which matters because it is the
    // year of a new field.
    struct leapcase {
        int32_t iYear;
        bool bLeap;
    } aCases[] = {{0, true},     {4, true},    {1900, false}, {2000, true},
                  {2023, false}, {2024, true}, {2100, false}, {9999, false}};
    for (const leapcase& c : aCases) {
        EXPECT_EQ(dateedit::IsLeapYear(c.iYear), c.bLeap) << c.iYear;
        EXPECT_EQ(dateedit::DaysInMonth(c.iYear, 2), c.bLeap ? 29 : 28) << c.iYear;
    }
    EXPECT_EQ(dateedit::DaysInMonth(2023, 4), 30);
    EXPECT_EQ(dateedit::DaysInMonth(2023, 12), 31);
}

TEST(DateTimeFields, OwnSizeIsTheExtentWhateverTheRectangle)
{
    constexpr argb BLACK = 0xFF000000u;
    // Serves for the height as well as the width of the expected rectangles, so the rows take
    // cells to be as high as they are wide.
    const int32_t C = g_AppScreenStyle.iCellWidth;
    struct fieldcase {
        const char* szWhat;
        uint32_t uDirection;
        bool bTime;
        rect rWant;
    };
    // DIR_SERVICE swaps width and height. The time field is two and a half cells long, and the
    // product is taken before the halving: a cell of 81 gives 405 / 2 = 202, where halving first
    // would give 200.
    const fieldcase CASES[] = {
        {"date", 0, false, {0, 0, dateedit::DATE_CELLS * C, C}},
        {"turned date", DIR_SERVICE, false, {0, 0, C, dateedit::DATE_CELLS * C}},
        {"time", 0, true, {0, 0, 5 * C / 2, C}},
        {"turned time", DIR_SERVICE, true, {0, 0, C, 5 * C / 2}},
    };
    for (const fieldcase& c : CASES) {
        uiscreen screen(400, 400, BLACK);
        std::unique_ptr<editbase> pField;
        if (c.bTime)
            pField = std::make_unique<timeedit>(nullptr, c.uDirection, &screen.Root(), FIELD_ID);
        else
            pField = std::make_unique<dateedit>(nullptr, c.uDirection, &screen.Root(), FIELD_ID);
        EXPECT_EQ(pField->GetRect(), c.rWant) << c.szWhat;
        // A rectangle far larger than the field, to show that GetExtent reports the field's own
        // size and does not follow the rectangle it was given.
        pField->SetRect({10, 10, 300, 300});
        rect rExtent;
        pField->GetExtent(&rExtent);
        EXPECT_EQ(rExtent, c.rWant) << c.szWhat;
        // Sized to its extent, the field draws exactly that rectangle.
        pField->SetRect({10, 10, rExtent.w, rExtent.h});
        screen.Render();
        EXPECT_EQ(DrawnBounds(screen.Surface().DC(), BLACK), (rect{10, 10, rExtent.w, rExtent.h})) << c.szWhat;
    }
}

TEST_F(DateEdit, NewFieldAndSetters)
{
    EXPECT_EQ(Text(), "0000-01-01");
    EXPECT_EQ(m_pField->GetRect().w, 3 * g_AppScreenStyle.iCellWidth);
    EXPECT_EQ(m_pField->GetRect().h, g_AppScreenStyle.iCellHeight);
    keymode uMode = 0;
    // Starts at a value other than the expected 0, so the check below proves that the call wrote
    // it.
    uint32_t uExtra = 9;
    m_pField->GetKeypadRequest(uMode, uExtra);
    EXPECT_EQ(uMode, 129u);
    EXPECT_EQ(uExtra, 0u);

    // Each setter leaves a valid date behind. The 29 is accepted because year and month already
    // say February 2024.
    m_pField->SetYear(2024);
    m_pField->SetMonth(2);
    m_pField->SetDay(29);
    EXPECT_EQ(Text(), "2024-02-29");
    m_pField->SetYear(2023); // no 29 February
    EXPECT_EQ(m_pField->GetDay(), 28);
    EXPECT_EQ(Text(), "2023-02-28");
    // Years are held to 0..9999 by clamping, not by refusing the call.
    m_pField->SetYear(-5);
    EXPECT_EQ(m_pField->GetYear(), 0);
    m_pField->SetYear(12000);
    EXPECT_EQ(m_pField->GetYear(), 9999);
    m_pField->SetMonth(13);
    EXPECT_EQ(m_pField->GetMonth(), 12);
    // The month is December here, so 40 is cut to 31. SetMonth(0) then gives January, which also
    // has 31 days, so the 31 still stands when April cuts it to 30.
    m_pField->SetDay(40);
    EXPECT_EQ(m_pField->GetDay(), 31);
    m_pField->SetMonth(0);
    EXPECT_EQ(m_pField->GetMonth(), 1);
    m_pField->SetMonth(4); // 31 April is no date
    EXPECT_EQ(m_pField->GetDay(), 30);
    EXPECT_EQ(Text(), "9999-04-30");
}

TEST_F(DateEdit, KeySequences)
{
    // A full part gets its dash by itself, and a month or day out of range is pulled to the
    // nearest valid one: 15 becomes 12 and 00 becomes 01. A typed dash closes a short part and
    // pads it, or on an empty text takes over the preset year. Backspace on a dash removes the
    // digit before it too, so "2024-" becomes "202" and the year reads 202. Parts not typed keep
    // the preset: 1900 over 2024-2-29 gives 28 February 1900.
    struct keycase {
        const char* szPreset; // year, month, day set before, or null
        const char* szKeys;
        const char* szText;
        int32_t iYear, iMonth, iDay;
    } aCases[] = {
        {nullptr, "2024", "2024-", 2024, 1, 1},
        {nullptr, "202402", "2024-02-", 2024, 2, 1},
        {nullptr, "20240231", "2024-02-29", 2024, 2, 29},
        {nullptr, "202415", "2024-12-", 2024, 12, 1},
        {nullptr, "202400", "2024-01-", 2024, 1, 1},
        {nullptr, "2023023", "2023-02-3", 2023, 2, 3},
        {nullptr, "202402295", "2024-02-29", 2024, 2, 29}, // the 11th key is ignored
        {nullptr, "19", "19", 19, 1, 1},
        {"1999", "-", "1999-", 1999, 1, 1},
        {nullptr, "20241-", "2024-01-", 2024, 1, 1},
        {nullptr, "2024-", "2024-", 2024, 1, 1}, // a dash where one stands: ignored
        {nullptr, "2024B", "202", 202, 1, 1},
        {nullptr, "20241B", "2024-", 2024, 1, 1},
        {nullptr, "202412B", "2024-1", 2024, 1, 1},
        {nullptr, "2024123B", "2024-12-", 2024, 12, 1},
        {nullptr, "20241231B", "2024-12-3", 2024, 12, 3},
        {nullptr, "20241231C", "", 0, 1, 1},
        {nullptr, "B", "", 0, 1, 1},
        {"2024-1-31", "202402E", "2024-02-29", 2024, 2, 29}, // the day is clamped, never 31 February
        {"2024-2-29", "0000021E", "0000-02-01", 0, 2, 1},    // year 0 is a leap year
        {"2024-2-29", "1900E", "1900-02-28", 1900, 2, 28},
    };
    for (const keycase& c : aCases) {
        // These defaults stand for whatever sscanf doesn't fill: "1999" sets only the year, and a
        // null preset gives the date of a new field. Either way the previous row's value is
        // overwritten.
        int iY = 0, iM = 1, iD = 1;
        if (c.szPreset != nullptr) {
            std::sscanf(c.szPreset, "%d-%d-%d", &iY, &iM, &iD);
        }
        // The day goes last so that it is clamped against the new month. Setting 31 while February
        // still stood would leave 28 or 29.
        m_pField->SetYear(iY);
        m_pField->SetMonth(iM);
        m_pField->SetDay(iD);
        m_pField->BeginEdit();
        Type(c.szKeys);
        EXPECT_EQ(Text(), c.szText) << c.szKeys;
        EXPECT_EQ(m_pField->GetYear(), c.iYear) << c.szKeys;
        EXPECT_EQ(m_pField->GetMonth(), c.iMonth) << c.szKeys;
        EXPECT_EQ(m_pField->GetDay(), c.iDay) << c.szKeys;
        // One field serves all rows, so the edit is closed before the next preset is set.
        m_man.SetActiveEdit(nullptr);
    }
}

TEST_F(DateEdit, EnterCommitsAndReportsOnce)
{
    m_pField->BeginEdit();
    // Seven digits leave the day as a single 1, which Enter pads to 01. Committing does not end
    // the edit: the field is still editing afterwards.
    Type("2024031E");
    EXPECT_EQ(Text(), "2024-03-01");
    ASSERT_EQ(m_parent.m_book.Count(CTLN_EDIT_COMMIT), 1);
    EXPECT_EQ(m_parent.m_book.Last(CTLN_EDIT_COMMIT)->uA, FIELD_ID);
    EXPECT_TRUE(m_pField->IsEditing());
}

TEST_F(TimeEdit, DisplayOfTheValue)
{
    EXPECT_EQ(Text(), "00:00");
    EXPECT_EQ(m_pField->GetRect().w, 5 * g_AppScreenStyle.iCellWidth / 2);
    // The value wraps at one day: 86400 + 61 shows as 00:01, with the odd second not displayed. In
    // the 12-hour form hour 0 and hour 12 both show as 12, so 3599 is 12:59AM and 43200 is
    // 12:00PM.
    struct showcase {
        bool b12;
        bool bSeconds;
        uint32_t uSeconds;
        const char* szText;
    } aCases[] = {
        {false, false, 0, "00:00"},
        {false, false, 43200, "12:00"},
        {false, true, 86399, "23:59:59"},
        {false, false, 86400 + 61, "00:01"},
        {true, false, 0, "12:00AM"},
        {true, false, 43200, "12:00PM"},
        {true, false, 13 * 3600 + 60, "01:01PM"},
        {true, true, 86399, "11:59:59PM"},
        {true, false, 3599, "12:59AM"},
    };
    for (const showcase& c : aCases) {
        m_pField->Set12Hour(c.b12);
        m_pField->SetShowSeconds(c.bSeconds);
        m_pField->SetSeconds(c.uSeconds);
        EXPECT_EQ(Text(), c.szText) << c.uSeconds;
        // IsPM depends on the form as well as the value: at 43200 it is false in the 24-hour form.
        EXPECT_EQ(m_pField->IsPM(), c.b12 && c.uSeconds % 86400 >= 43200) << c.uSeconds;
    }
}

TEST_F(TimeEdit, KeySequences)
{
    // Parts out of range wrap instead of being clamped as in the date field: hour 25 becomes 1,
    // minute 75 becomes 15, second 99 becomes 39, and in the 12-hour form 13 becomes 1. A typed
    // hour 00 is rewritten as 12 there and counts as 0. Backspace on a colon takes the digit
    // before it as well, so "12:" becomes "1".
    struct keycase {
        bool b12;
        bool bSeconds;
        const char* szKeys;
        const char* szText;
        uint32_t uSeconds; // after the keys
    } aCases[] = {
        {false, false, "25", "01:", 3600},
        {false, false, "1275", "12:15", 12 * 3600 + 15 * 60},
        {false, false, "7:", "07:", 7 * 3600},
        {false, false, "7:3", "07:3", 7 * 3600 + 3 * 60}, // one minute digit counts as units
        {false, false, "123", "12:3", 12 * 3600 + 3 * 60},
        {false, false, "12345", "12:34", 12 * 3600 + 34 * 60}, // the fifth digit is ignored
        {false, false, "1:", "01:", 3600},
        {false, false, "12:", "12:", 12 * 3600}, // a colon where one stands: ignored
        {false, false, "1234B", "12:3", 12 * 3600 + 3 * 60},
        {false, false, "12B", "1", 3600},
        {false, false, "1234C", "", 0},
        {false, true, "123456", "12:34:56", 12 * 3600 + 34 * 60 + 56},
        {false, true, "12345", "12:34:5", 12 * 3600 + 34 * 60 + 5},
        {false, true, "123:", "12:03:", 12 * 3600 + 3 * 60},
        {false, true, "1234B", "12:3", 12 * 3600 + 3 * 60},
        {false, true, "123499", "12:34:39", 12 * 3600 + 34 * 60 + 39},
        {true, false, "3:", "03:", 3 * 3600},
        {true, false, "0:", "12:", 0},
        {true, false, "13", "01:", 3600},
        {true, false, "00", "12:", 0},
        {true, false, "1230", "12:30", 30 * 60},
    };
    for (const keycase& c : aCases) {
        m_pField->Set12Hour(c.b12);
        m_pField->SetShowSeconds(c.bSeconds);
        // Untyped parts then read as 0, and the 12-hour rows start in the AM half, which is why
        // 1230 gives 30 * 60 and not half past noon.
        m_pField->SetSeconds(0);
        m_pField->BeginEdit();
        Type(c.szKeys);
        EXPECT_EQ(Text(), c.szText) << c.szKeys;
        EXPECT_EQ(m_pField->GetSeconds(), c.uSeconds) << c.szKeys;
        m_man.SetActiveEdit(nullptr);
    }
}

TEST_F(TimeEdit, BackspaceDropsTheSuffixAndKeepsTheHalfOfTheDay)
{
    m_pField->Set12Hour(true);
    m_pField->SetSeconds(13 * 3600);
    EXPECT_EQ(Text(), "01:00PM");
    m_man.SetActiveEdit(m_pField.get()); // the text stays until a key
    // One Backspace removes the whole suffix, not just its last letter. The PM half lives on in
    // the value, so Enter brings back 13 * 3600 and the suffix.
    Type("B");
    EXPECT_EQ(Text(), "01:00");
    Type("E");
    EXPECT_EQ(m_pField->GetSeconds(), 13u * 3600u);
    EXPECT_EQ(Text(), "01:00PM");

    m_pField->SetShowSeconds(true);
    EXPECT_EQ(Text(), "01:00:00PM");
    Type("B");
    EXPECT_EQ(Text(), "01:00:00");
    Type("B");
    EXPECT_EQ(Text(), "01:00:0");
    // The first Backspace takes the last seconds digit and leaves "01:00:"; the second takes that
    // colon together with the digit before it.
    Type("BB");
    EXPECT_EQ(Text(), "01:0");
}

TEST_F(TimeEdit, AmAndPmKeysThroughTheKeypad)
{
    m_pField->Set12Hour(true);
    m_pField->SetSeconds(3600);
    keymode uMode = 0;
    uint32_t uExtra = 0;
    m_pField->GetKeypadRequest(uMode, uExtra);
    EXPECT_EQ(uMode, 8193u);
    EXPECT_EQ(uExtra, 2u);
    m_pField->BeginEdit();
    ASSERT_EQ(m_man.GetExtraKeyCount(), 2u);
    EXPECT_EQ(m_man.GetExtraKey(0)->uId, timeedit::TIME_KEY_AM);
    EXPECT_EQ(m_man.GetExtraKey(0)->uTextId, PHRASE_ID_AM);
    EXPECT_EQ(m_man.GetExtraKey(1)->uId, timeedit::TIME_KEY_PM);
    EXPECT_EQ(m_man.GetExtraKey(1)->uTextId, PHRASE_ID_PM);
    // The key names no target of its own, yet the presses below reach the field being edited.
    EXPECT_EQ(m_man.GetExtraKey(1)->pTarget, nullptr);

    // 0530 is 19800 seconds, and the PM key adds 43200, giving 63000. The key also closes the text
    // with its suffix, so a second suffix key has no effect until Backspace removes the first.
    Type("0530");
    m_man.PressExtraKey(1); // PM
    EXPECT_EQ(m_pField->GetSeconds(), 5u * 3600u + 30u * 60u + 43200u);
    EXPECT_EQ(Text(), "05:30PM");
    m_man.PressExtraKey(0); // the text carries its suffix: ignored
    EXPECT_EQ(Text(), "05:30PM");
    Type("B");
    m_man.PressExtraKey(0);
    EXPECT_EQ(m_pField->GetSeconds(), 5u * 3600u + 30u * 60u);
    EXPECT_EQ(Text(), "05:30AM");

    // In the 24-hour form the keys do nothing.
    m_pField->Set12Hour(false);
    // Sends the key's click straight to the field, so the check does not depend on the manager
    // still listing the key.
    control::Broadcast(m_pField.get(), BCAST_TARGET, nullptr, CTLN_CLICK, timeedit::TIME_KEY_PM, 0);
    EXPECT_EQ(m_pField->GetSeconds(), 5u * 3600u + 30u * 60u);
}

// The AM and PM keys belong to the 12-hour field: the next field to edit,
// or none, starts from a keypad without them.
TEST_F(TimeEdit, AmAndPmKeysLeaveWithTheField)
{
    m_pField->Set12Hour(true);
    timeedit next24(&m_man, 0, &m_parent, FIELD_ID + 1);
    numfixededit nextNumber(&m_man, 0, &m_parent, FIELD_ID + 2);
    // Covers a successor of the same class in its 24-hour form and one of another class. The casts
    // give the list one element type.
    for (editbase* pNext : {static_cast<editbase*>(&next24), static_cast<editbase*>(&nextNumber)}) {
        m_pField->BeginEdit();
        ASSERT_EQ(m_man.GetExtraKeyCount(), 2u);
        pNext->BeginEdit();
        EXPECT_EQ(m_man.GetExtraKeyCount(), 0u) << pNext->GetId();
    }
    m_pField->BeginEdit();
    m_man.SetActiveEdit(nullptr);
    EXPECT_EQ(m_man.GetExtraKeyCount(), 0u);
}

TEST_F(TimeEdit, NoonStaysNoonWithAnEmptyPmText)
{
    // Without a suffix the text "12:00" can't tell noon from midnight, so the half of the day has
    // to come from the value.
    g_UiPhrases.Reset(); // no AM or PM texts at all
    m_pField->Set12Hour(true);
    m_pField->SetSeconds(43200);
    EXPECT_EQ(Text(), "12:00");
    EXPECT_TRUE(m_pField->IsPM());
    m_man.SetActiveEdit(m_pField.get());
    // Removes and retypes the last minute digit, then commits. The second round types the whole
    // time afresh; both must give 43200 and not 0.
    Type("B0E");
    EXPECT_EQ(m_pField->GetSeconds(), 43200u);
    m_pField->BeginEdit();
    Type("1200E");
    EXPECT_EQ(m_pField->GetSeconds(), 43200u);
    EXPECT_EQ(m_parent.m_book.Count(CTLN_EDIT_COMMIT), 2);
}

TEST_F(NumFixedEdit, FormatsTheValueWithItsDecimals)
{
    EXPECT_EQ(Text(), "0");
    keymode uMode = 0;
    uint32_t uExtra = 9;
    m_pField->GetKeypadRequest(uMode, uExtra);
    EXPECT_EQ(uMode, 5u);
    EXPECT_EQ(uExtra, 0u);
    m_pField->SetRange(-100000, 100000);
    m_pField->GetKeypadRequest(uMode, uExtra);
    EXPECT_EQ(uMode, 133u);
    // The first argument is the number of decimals shown, the second the number implied in the
    // integer. So -250 means -0.250 and shows as -0.25.
    m_pField->SetDecimals(2, 3); // 1234 carries 1.234
    m_pField->SetValue(1234);
    EXPECT_EQ(Text(), "1.23");
    m_pField->SetValue(-250);
    EXPECT_EQ(Text(), "-0.25");
    m_pField->SetValue(200000); // clamped
    EXPECT_EQ(m_pField->GetValue(), 100000);
    EXPECT_EQ(Text(), "100.00");
}

TEST_F(NumFixedEdit, KeysAndCommit)
{
    // Values count hundredths, so "12.5" reads as 1250. "7.125" would be 712.5 and rounds to 713.
    // "123456" stays as typed while its value is clamped to 99999. The limits also apply to a text
    // without digits: the lone minus in the range -9999..-100 reads as -100.
    struct keycase {
        int64_t i64Min, i64Max;
        const char* szKeys;
        const char* szText; // before the value is read
        int64_t i64Value;   // with 2 implied decimals
    } aCases[] = {
        {0, 99999, "12.5", "12.5", 1250},
        {0, 99999, "1.2.3", "1.23", 123}, // one point only
        {-9999, 9999, "-5", "-5", -500},
        {-9999, 9999, "5-", "5", 500},         // a minus only on an empty text
        {0, 99999, "123456", "123456", 99999}, // digits always appended; the value clamped
        {0, 99999, "12B", "1", 100},
        {0, 99999, "B", "", 0},
        {0, 99999, "12C", "", 0},
        {-9999, -100, "C", "-", -100},     // a negative range clears to a minus
        {0, 99999, "7.125", "7.125", 713}, // decimals past the implied ones are rounded
        {100, 99999, "", "", 100},
    };
    for (const keycase& c : aCases) {
        // Range and decimals come before the value because SetValue clamps to the range: in the
        // last row the 0 becomes 100.
        m_pField->SetRange(c.i64Min, c.i64Max);
        m_pField->SetDecimals(2, 2);
        m_pField->SetValue(0);
        m_pField->BeginEdit();
        Type(c.szKeys);
        EXPECT_EQ(Text(), c.szText) << c.szKeys;
        EXPECT_EQ(m_pField->GetValue(), c.i64Value) << c.szKeys;
        m_man.SetActiveEdit(nullptr);
    }
    // Drops what the rows left in the book, so the count below belongs to this one Enter.
    m_parent.m_book.Clear();
    m_pField->SetRange(0, 99999);
    m_pField->BeginEdit();
    Type("3.5E");
    // Enter reformats the typed 3.5 with both decimals.
    EXPECT_EQ(Text(), "3.50");
    EXPECT_FALSE(m_pField->IsPending());
    ASSERT_EQ(m_parent.m_book.Count(CTLN_EDIT_COMMIT), 1);
    EXPECT_EQ(m_parent.m_book.Last(CTLN_EDIT_COMMIT)->uA, FIELD_ID);
    EXPECT_EQ(m_pField->GetValue(), 350);
}
