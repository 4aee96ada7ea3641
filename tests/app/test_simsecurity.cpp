// The security and time pages on the simulated screen, by touch alone:
// level 6 gives level 1 a new passcode (typed twice on the masked fields),
// saves, and level 1 logs in with it; the time page names the zone of the
// fake system manager's table and opens the list of its zones.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "mainproc.h"
#include "simrun.h"

namespace {

constexpr unsigned SHOWN_BOUND_MS = 40000;
constexpr useconds_t TAP_GAP_US = 250000;
const char* const NEW_CODE = "2468";

// Portrait points, y downwards.
struct spot {
    const char* szX;
    const char* szY;
};
const spot SECURITY_ROW = {"220", "650"};
const spot TIME_ROW = {"220", "380"};
const spot USER_LIST = {"377", "157"};
const spot USER_LEVEL1 = {"377", "77"}; // its option in the open list
const spot CHANGE_PASSCODE = {"240", "378"};
const spot TRAIL_MENU = {"127", "988"};
const spot SAVE = {"622", "915"};
const spot DISCARD = {"145", "915"};
const spot CHANGE_ZONE = {"643", "339"};
const spot KEY_ENTER = {"662", "846"};
// The keypad's digits, 0 to 9.
const spot DIGITS[10] = {{"392", "901"}, {"338", "793"}, {"446", "793"}, {"554", "793"}, {"338", "685"},
                         {"446", "685"}, {"554", "685"}, {"338", "577"}, {"446", "577"}, {"554", "577"}};

constexpr uint32_t MENU_BACKDROP = 0xB0B0B0u;
constexpr uint32_t BLACK = 0x000000u;
constexpr uint32_t SELECTED = 0xFFFFC0u;
constexpr uint32_t FACE = 0xD4D4D4u;
constexpr uint32_t FIELD_EDITING = 0xFFFFFFu;
// The separator under the current access, the Allow login switch's
// "Enabled", the first passcode field and its first mask, the zone label.
constexpr uint32_t SEPARATOR_X = 384;
constexpr uint32_t SEPARATOR_Y0 = 118;
constexpr uint32_t SEPARATOR_Y1 = 134;
constexpr uint32_t LOGIN_ON_X = 590;
constexpr uint32_t LOGIN_ON_Y = 248;
constexpr uint32_t FIELD_X = 250;
constexpr uint32_t FIELD_Y = 150;
constexpr uint32_t FIRST_MASK_Y = 150;
constexpr uint32_t FIRST_MASK_X0 = 75;
constexpr uint32_t FIRST_MASK_X1 = 79;
constexpr uint32_t SECOND_FIELD_Y = 290;
constexpr uint32_t ZONE_X0 = 90;
constexpr uint32_t ZONE_X1 = 400;
constexpr uint32_t ZONE_Y0 = 328;
constexpr uint32_t ZONE_Y1 = 350;
constexpr uint32_t CHANGE_X = 700;
constexpr uint32_t CHANGE_Y = 325;
constexpr uint32_t DARK = 0x606060u;
constexpr uint32_t LIST_HEADER_X = 384;
constexpr uint32_t LIST_HEADER_Y = 145;
constexpr uint32_t MENU_PROBE_X = 384;
constexpr uint32_t MENU_PROBE_Y = 730;
constexpr uint32_t POPUP_TOP_X = 320;
constexpr uint32_t POPUP_TOP_Y = 10;
constexpr uint32_t MENU_SECURITY_X = 120;
constexpr uint32_t MENU_SECURITY_Y = 630;
constexpr uint32_t MENU_DISCARD_X = 80;
constexpr uint32_t MENU_DISCARD_Y = 890;

class runsecurity : public simrun
{
protected:
    void SetUp() override
    {
        // Taps need the program's pace; the pages' own tests cover the
        // sanitizer build in process.
        if (TEST_ADDRESS_SANITIZER)
            GTEST_SKIP() << "too slow a program for the gestures' timing";
    }
    // Taps a frame or more apart, as a finger gives them.
    void Tap(const spot& at)
    {
        Touch({"tap", at.szX, at.szY});
        usleep(TAP_GAP_US);
    }
    void Type(const char* szCode)
    {
        for (const char* p = szCode; *p != 0; ++p)
            Tap(DIGITS[*p - '0']);
        Tap(KEY_ENTER);
    }
    // A capture for which fnShown holds, within the bound.
    template <typename F> bool Screen(rgbpicture& pic, const char* szName, F fnShown)
    {
        return WaitFor([&] { return Capture(pic, szName) && fnShown(pic); }, SHOWN_BOUND_MS);
    }
    // The backdrop, and the faces of the Security row and of Discard.
    static bool Menu(const rgbpicture& pic)
    {
        return NearColour(pic.At(MENU_PROBE_X, MENU_PROBE_Y), MENU_BACKDROP) &&
               NearColour(pic.At(MENU_SECURITY_X, MENU_SECURITY_Y), FACE) &&
               NearColour(pic.At(MENU_DISCARD_X, MENU_DISCARD_Y), FACE);
    }
    static bool DarkIn(const rgbpicture& pic, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
    {
        for (uint32_t y = y0; y <= y1; ++y)
            for (uint32_t x = x0; x <= x1; ++x)
                if (NearColour(pic.At(x, y), BLACK))
                    return true;
        return false;
    }
    static bool SecurityPage(const rgbpicture& pic)
    {
        return DarkIn(pic, SEPARATOR_X, SEPARATOR_X, SEPARATOR_Y0, SEPARATOR_Y1);
    }
    void LogIn(const char* szUser, const std::vector<std::string>& vsBefore = {})
    {
        Touch({"login", szUser}, vsBefore);
    }
};

TEST_F(runsecurity, NewPasscodeForLevel1AndTheZoneOnTheTimePage)
{
    Start(false);
    if (HasFatalFailure() || IsSkipped())
        return;
    rgbpicture pic;
    ASSERT_TRUE(MainScreen(pic, "idle.png")) << Log("kelvromain");
    LogIn("level6");
    ASSERT_TRUE(SecurityEvent("login", "as Level 6")) << Log("fakedatalog");
    ASSERT_TRUE(Screen(pic, "menu.png", Menu));

    Tap(SECURITY_ROW);
    ASSERT_TRUE(Screen(pic, "security.png", SecurityPage)) << Log("kelvromain");
    Tap(USER_LIST);
    // The list opens over the title, its first option (Lock) at the top.
    ASSERT_TRUE(Screen(pic, "security_users.png",
                       [](const rgbpicture& p) { return NearColour(p.At(POPUP_TOP_X, POPUP_TOP_Y), FACE); }));
    Tap(USER_LEVEL1);
    rgbpicture level1;
    ASSERT_TRUE(Screen(level1, "security_level1.png",
                       [](const rgbpicture& p) { return NearColour(p.At(LOGIN_ON_X, LOGIN_ON_Y), SELECTED); }));

    Tap(CHANGE_PASSCODE);
    rgbpicture field;
    ASSERT_TRUE(Screen(field, "passcode.png",
                       [](const rgbpicture& p) { return NearColour(p.At(FIELD_X, FIELD_Y), FIELD_EDITING); }));
    EXPECT_FALSE(DarkIn(field, FIRST_MASK_X0, FIRST_MASK_X1, FIRST_MASK_Y, FIRST_MASK_Y));
    Tap(DIGITS[NEW_CODE[0] - '0']);
    rgbpicture masked;
    ASSERT_TRUE(Screen(masked, "passcode_masked.png", [](const rgbpicture& p) {
        return DarkIn(p, FIRST_MASK_X0, FIRST_MASK_X1, FIRST_MASK_Y, FIRST_MASK_Y);
    }));
    for (const char* p = NEW_CODE + 1; *p != 0; ++p)
        Tap(DIGITS[*p - '0']);
    Tap(KEY_ENTER);
    rgbpicture second;
    ASSERT_TRUE(Screen(second, "passcode_second.png",
                       [](const rgbpicture& p) { return NearColour(p.At(FIELD_X, SECOND_FIELD_Y), FIELD_EDITING); }));
    Type(NEW_CODE);
    ASSERT_TRUE(SecurityEvent("chgpwd", "of level1")) << Log("fakedatalog");
    ASSERT_TRUE(Screen(pic, "security_after.png", SecurityPage));
    // The code itself reaches no log.
    EXPECT_EQ(Log("fakedatalog").find(NEW_CODE), std::string::npos);
    EXPECT_EQ(Log("kelvromain").find(NEW_CODE), std::string::npos);

    Tap(TRAIL_MENU);
    ASSERT_TRUE(Screen(pic, "menu_back.png", Menu));
    Tap(SAVE);
    ASSERT_TRUE(SecurityEvent("logout", "save")) << Log("fakedatalog");
    ASSERT_TRUE(MainScreen(pic, "saved.png"));

    const std::string sCodes = m_dir.File("newcodes");
    m_dir.Write("newcodes", std::string("level1 ") + NEW_CODE + "\n");
    LogIn("level1", {"--codes", sCodes});
    ASSERT_TRUE(SecurityEvent("login", "as Level 1")) << Log("fakedatalog");
    ASSERT_TRUE(Screen(pic, "menu_level1.png", Menu));
    Tap(DISCARD);
    ASSERT_TRUE(SecurityEvent("logout", "discard")) << Log("fakedatalog");
    ASSERT_TRUE(MainScreen(pic, "discarded.png"));

    LogIn("level6");
    ASSERT_TRUE(SecurityEvent("login", "as Level 6", 2)) << Log("fakedatalog");
    ASSERT_TRUE(Screen(pic, "menu_again.png", Menu));
    Tap(TIME_ROW);
    rgbpicture time;
    ASSERT_TRUE(Screen(time, "time.png", [](const rgbpicture& p) {
        return DarkIn(p, ZONE_X0, ZONE_X1, ZONE_Y0, ZONE_Y1) && NearColour(p.At(CHANGE_X, CHANGE_Y), FACE);
    })) << Log("fakesysman");
    // The zones of that table, by region.
    Tap(CHANGE_ZONE);
    rgbpicture zones;
    ASSERT_TRUE(Screen(zones, "timezone.png",
                       [](const rgbpicture& p) { return NearColour(p.At(LIST_HEADER_X, LIST_HEADER_Y), DARK); }));
}

} // namespace
