/*
 * Pins each listed notification code to a literal written by hand and checks that no two of them
 * share a value. A macro builds the table rows, each with a code's spelling, the value the header
 * gives it and the expected number. One loop compares the two numbers and puts each value in a map
 * that exposes duplicates. The event sources get the comparison only.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "winman/notice.h"

namespace {

struct namedcode {
    const char* szName;
    uint32_t uValue;
    uint32_t uGolden;
};

// The # operator keeps the spelling of the argument even where the name is itself a macro, while
// the second use yields its value. CODE(CTLN_CLICK, 10) becomes {"CTLN_CLICK", CTLN_CLICK, 10}.
#define CODE(name, golden)                                                                                             \
    {                                                                                                                  \
#name, name, golden                                                                                            \
    }

} // namespace

// Pages and controls built apart agree on these numbers: none may move, and
// no two names may mean one code.
TEST(Notice, EveryNameKeepsItsOwnNumber)
{
    const namedcode CODES[] = {
        CODE(CTLN_IMAGES_RELOADED, 1),
        CODE(CTLN_LANGUAGE, 2),
        CODE(CTLN_VALVES_CHANGED, 3),
        CODE(CTLN_UNITS_CHANGED, 4),
        CODE(CTLN_CLICK, 10),
        CODE(CTLN_HOLD, 11),
        CODE(CTLN_HOLD_END, 12),
        CODE(CTLN_PAGE_SHOWN, 20),
        CODE(CTLN_PAGES_STARTED, 21),
        CODE(CTLN_SERVICE_LEFT, 22),
        CODE(CTLN_MAIN_SELECTED, 23),
        CODE(CTLN_SCROLL_POS, 30),
        CODE(CTLN_SCROLL_GRAB, 31),
        CODE(CTLN_SCROLL_DRAG, 32),
        CODE(CTLN_SCROLL_RELEASE, 33),
        CODE(CTLN_TRAIL_LEVEL, 40),
        CODE(CTLN_TRAIL_CANCEL, 41),
        CODE(CTLN_TEXT_CHANGED, 50),
        CODE(CTLN_EDIT_COMMIT, 60),
        CODE(CTLN_EDIT_BEGIN, 61),
        CODE(EDITN_SOURCE_MOVED, 62),
        CODE(EDITN_SOURCE_DETACHED, 63),
        CODE(EDITN_SOURCE_ATTACHED, 64),
        CODE(CTLN_KEY, 65),
        CODE(CTLN_EDIT_ACTIVE, 66),
        CODE(CTLN_EDIT_INACTIVE, 67),
        CODE(CTLN_WORK_RECT, 68),
        CODE(DRAGN_START, 70),
        CODE(DRAGN_MOVE, 71),
        CODE(DRAGN_DROP, 72),
        CODE(DRAGN_SNAPPED, 73),
        CODE(CTLN_LOGIN_OK, 80),
        CODE(CTLN_LOGIN_FAIL, 81),
        CODE(CTLN_SOLDOUT, 90),
        CODE(CTLN_POUR_END, 100),
        CODE(CTLN_POPUP_OPEN, 110),
        CODE(CTLN_POPUP_CLOSE, 111),
        CODE(CTLN_SCROLLED, 120),
        CODE(CTLN_SHOW_ME, 121),
        CODE(CTLN_VIEW_CHANGED, 122),
        CODE(CTLN_PORTION_DONE, 140),
        CODE(CTLN_PORTION_DESELECT, 141),
        CODE(CTLN_MSGBOX_ANSWER, 150),
        CODE(CTLN_USB_ATTACHED, 170),
    };
    std::map<uint32_t, const char*> named;
    for (const namedcode& c : CODES) {
        EXPECT_EQ(c.uValue, c.uGolden) << c.szName;
        // When the key is already there, emplace leaves the old entry alone and returns an
        // iterator to it, so the message below can name both codes that collide.
        auto seen = named.emplace(c.uValue, c.szName);
        EXPECT_TRUE(seen.second) << c.szName << " shares its number with " << seen.first->second;
    }
    // The event source is a separate argument with numbers of its own.
    const namedcode SOURCES[] = {CODE(PAGESRC_MANAGER, 0), CODE(PAGESRC_STACK, 1)};
    // These values stay out of the map above: PAGESRC_STACK is 1, as is CTLN_IMAGES_RELOADED, and
    // would be reported as a duplicate.
    for (const namedcode& c : SOURCES)
        EXPECT_EQ(c.uValue, c.uGolden) << c.szName;
}
