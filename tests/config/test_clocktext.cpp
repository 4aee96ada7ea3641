/*
 * Checks that a count of seconds becomes the right clock text for a language and a 12-hour or
 * 24-hour setting. Both settings live in globals, so a scoped object installs them before the
 * conversion and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include "config/cfgsetting.h"
#include "config/clocktext.h"
#include "pourrig.h"
#include "text/uiphrases.h"

using namespace strutil;

namespace {

// Selects a compiled-in language for the test's time, and the clock format.
class clockformat
{
public:
    clockformat(uint32_t uLang, bool b12Hour)
    {
        g_UiPhrases.AttachStatic(g_aUiPhraseRows);
        g_UiPhrases.SelectLanguage(uLang);
        vCfgSetting.SetUse12Hour(b12Hour);
    }
    ~clockformat()
    {
        vCfgSetting.SetUse12Hour(false);
        g_UiPhrases.Reset();
    }

private:
    // As a member it is built before the constructor body touches the globals and destroyed after
    // the destructor body has reset them.
    pourrig m_rig;
};

constexpr uint32_t LANG_ENGLISH = 1;
constexpr uint32_t LANG_FRENCH = 4; // no 12-hour clock
constexpr uint32_t LANG_KOREAN = 5;

} // namespace

TEST(clocktext, ClockTexts)
{
    struct clockcase {
        uint32_t uLang;
        bool b12Hour;
        uint32_t uSeconds;
        bool bWithSeconds;
        const wchar_t* pExpected;
    };
    // Whole days drop out: 86400 + 3723 leaves 3723 s, or 1:02:03. 0xFFFFFFFF leaves 23295 s after
    // 49710 days, which is 06:28:15.
    const clockcase CASES[] = {
        {LANG_ENGLISH, true, 0, false, L"12:00AM"},
        {LANG_ENGLISH, true, 46800, false, L"1:00PM"},
        {LANG_ENGLISH, true, 43200, false, L"12:00PM"},
        {LANG_ENGLISH, true, 43199, true, L"11:59:59AM"},
        {LANG_ENGLISH, true, 86399, true, L"11:59:59PM"},
        {LANG_ENGLISH, true, 86400 + 3723, true, L"1:02:03AM"},
        {LANG_ENGLISH, false, 46800, false, L"13:00"},
        {LANG_ENGLISH, false, 86399, true, L"23:59:59"},
        {LANG_ENGLISH, false, 86400, true, L"00:00:00"},
        {LANG_ENGLISH, false, 3723, true, L"01:02:03"},
        {LANG_ENGLISH, false, 0xFFFFFFFFu, true, L"06:28:15"},
        {LANG_KOREAN, true, 36000, false, L"10:00\uC624\uC804"},
        // the language does not offer the 12-hour clock
        {LANG_FRENCH, true, 46800, false, L"13:00"},
    };
    for (const clockcase& test : CASES) {
        SCOPED_TRACE(test.uSeconds);
        // Lives for one pass of the loop, so no language or format carries over into the next
        // case.
        clockformat format(test.uLang, test.b12Hour);
        EXPECT_STREQ(ClockToWStr(test.uSeconds, test.bWithSeconds).Str(), test.pExpected);
    }
}
