// The way into the service menu on the simulated screen, by touch alone:
// the corner hold opens the simple passcode pad and level 3 logs in, the
// loop and flick open the normal pad for level 6, the watchdog rests while
// a service user is in, and Save and Exit writes the settings and the
// users, logs out and brings the main screen back. A hardware key through
// the simulator's GPIO files shows the key cursor.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "mainproc.h"
#include "simrun.h"

namespace {

constexpr unsigned SHOWN_BOUND_MS = 40000;
constexpr unsigned TOOL_BOUND_MS = 20000;
// Portrait points, y downwards: the corner cell of the hold, the menu's
// two exits, a point of the menu's backdrop and the frame's rounded corner.
const char* const CORNER_X = "758";
const char* const CORNER_Y = "98";
const char* const DISCARD_X = "145";
const char* const SAVE_X = "622";
const char* const EXIT_Y = "915";
constexpr uint32_t BACKDROP_X = 384;
constexpr uint32_t BACKDROP_Y = 730;
constexpr uint32_t MENU_BACKDROP = 0xB0B0B0u;
// A key of the passcode pad (5), where the main screen shows its backdrop.
constexpr uint32_t PADKEY_X = 330;
constexpr uint32_t PADKEY_Y = 516;
// Around the first brand, where the key cursor shows first, and the pour
// button, far from it; the cursor hides after 8 s without keys.
constexpr uint32_t CURSOR_AREA[4] = {28, 108, 300, 380};
constexpr uint32_t POUR_AREA[4] = {330, 820, 440, 930};
constexpr uint32_t CURSOR_MARK_PIXELS = 100;
constexpr unsigned CURSOR_SHOWN_MS = 7000;
// The watchdog's log notes each second without a keep-alive.
const char* const NO_KEEPALIVE = "no keep-alive for";

class runservice : public simrun
{
protected:
    size_t Count(const char* szLog, const std::string& sText) const { return LinesWith(Log(szLog), sText).size(); }
    bool Menu(rgbpicture& screen, const char* szName)
    {
        return WaitFor(
            [&] { return Capture(screen, szName) && NearColour(screen.At(BACKDROP_X, BACKDROP_Y), MENU_BACKDROP); },
            SHOWN_BOUND_MS);
    }
    // Pixels of an area (x0, y0, x1, y1) that differ between two captures.
    static uint32_t Changed(const rgbpicture& a, const rgbpicture& b, const uint32_t auArea[4])
    {
        uint32_t n = 0;
        for (uint32_t y = auArea[1]; y < auArea[3]; y++)
            for (uint32_t x = auArea[0]; x < auArea[2]; x++)
                n += NearColour(a.At(x, y), b.At(x, y)) ? 0 : 1;
        return n;
    }
    ino_t Inode(const std::string& sRel) const
    {
        struct stat st = {};
        return stat(m_dir.File(sRel).c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

} // namespace

TEST_F(runservice, TouchesLogInToTheMenuAndSaveAndExitBringsTheMainScreenBack)
{
    // The gestures' moves come 10 ms apart and the taps last 80 ms: a
    // program that takes a quarter of a second a pass under the sanitizers
    // and the parallel load sees too few of them. The page's own tests run
    // the same gestures in process there.
    if (TEST_ADDRESS_SANITIZER)
        GTEST_SKIP() << "too slow a program for the gestures' timing";
    Start(false);
    if (HasFatalFailure() || IsSkipped())
        return;
    rgbpicture idle;
    ASSERT_TRUE(MainScreen(idle, "idle.png")) << Log("kelvromain");
    EXPECT_FALSE(NearColour(idle.At(BACKDROP_X, BACKDROP_Y), MENU_BACKDROP));

    // Five seconds in the corner: the simple pad (its keys over the backdrop).
    Touch({"hold", CORNER_X, CORNER_Y, "5300"});
    ASSERT_TRUE(SecurityEvent("keypad", "SIMPLE SLEEP")) << Log("fakedatalog");
    rgbpicture pad;
    ASSERT_TRUE(WaitFor(
        [&] { return Capture(pad, "simplepad.png") && pad.At(PADKEY_X, PADKEY_Y) != idle.At(PADKEY_X, PADKEY_Y); },
        SHOWN_BOUND_MS));
    Touch({"login", "level3", "open"});
    ASSERT_TRUE(SecurityEvent("login", "as Level 3")) << Log("fakedatalog");
    rgbpicture menu3;
    ASSERT_TRUE(Menu(menu3, "menu3.png"));
    Touch({"tap", DISCARD_X, EXIT_Y});
    ASSERT_TRUE(SecurityEvent("logout", "")) << Log("fakedatalog");
    rgbpicture back;
    ASSERT_TRUE(MainScreen(back, "discarded.png"));
    // Leaving without saving wrote no users.
    EXPECT_EQ(Inode("root/var/kelvro/security.xml"), 0u);

    // The loop and flick: the normal pad, level 6 and the menu in its frame.
    Touch({"login", "level6"});
    ASSERT_TRUE(SecurityEvent("keypad", "NORM")) << Log("fakedatalog");
    ASSERT_TRUE(SecurityEvent("login", "as Level 6")) << Log("fakedatalog");
    rgbpicture menu6;
    ASSERT_TRUE(Menu(menu6, "menu6.png"));
    EXPECT_EQ(menu6.At(0, 0) & 0xFFFFFFu, 0u);
    // The watchdog got its "V" at each login and then nothing.
    ASSERT_TRUE(WaitFor(
        [&] {
            return Count("watchdog", " V") == 2 && Count("watchdog", NO_KEEPALIVE) >= 1 &&
                   Log("watchdog").rfind(NO_KEEPALIVE) > Log("watchdog").rfind(" V");
        },
        SHOWN_BOUND_MS))
        << Log("watchdog");

    const ino_t uSettings = Inode("root/var/kelvro/settings.xml");
    ASSERT_NE(uSettings, 0u);
    Touch({"tap", SAVE_X, EXIT_Y});
    ASSERT_TRUE(SecurityEvent("logout", "", 2)) << Log("fakedatalog");
    // Both files written anew (a new file renamed over the old one).
    EXPECT_TRUE(WaitFor(
        [&] {
            return Inode("root/var/kelvro/security.xml") != 0 && Inode("root/var/kelvro/settings.xml") != uSettings;
        },
        SHOWN_BOUND_MS));
    rgbpicture saved;
    ASSERT_TRUE(MainScreen(saved, "saved.png"));
    // The keep-alives run again: no more quiet seconds.
    const size_t uQuiet = Count("watchdog", NO_KEEPALIVE);
    EXPECT_FALSE(WaitFor([&] { return Count("watchdog", NO_KEEPALIVE) > uQuiet + 1; }, 3000)) << Log("watchdog");
}

TEST_F(runservice, AKeyPressThroughTheGpioFilesShowsTheCursor)
{
    // A sanitizer build's program under the parallel load takes about a
    // quarter of a second a pass and can miss a short press; the cursor's
    // own tests press the keys in process there.
    if (TEST_ADDRESS_SANITIZER)
        GTEST_SKIP() << "too slow a program for the key's press";
    Start(false);
    if (HasFatalFailure() || IsSkipped())
        return;
    rgbpicture idle;
    ASSERT_TRUE(MainScreen(idle, "idle.png")) << Log("kelvromain");
    ASSERT_EQ(RunToExit({ToolPath("simkey"), m_dir.File("root/var/system.xml"), "2", "tap"}, TOOL_BOUND_MS), 0);
    rgbpicture keyed;
    EXPECT_TRUE(
        WaitFor([&] { return Capture(keyed, "cursor.png") && Changed(idle, keyed, CURSOR_AREA) > CURSOR_MARK_PIXELS; },
                CURSOR_SHOWN_MS))
        << Log("kelvromain");
    EXPECT_EQ(Changed(idle, keyed, POUR_AREA), 0u);
    EXPECT_FALSE(LinesWith(Log("kelvromain"), "key down 2").empty());
}
