// The codes of control notices and page events. They share one space: the
// page manager gives each page event to the page, then broadcasts it into
// the page's control tree as a notice with the same code and arguments. The
// window manager carries notices (control::Broadcast) but neither sends nor
// reads any. Events that layers below it post keep their one definition in
// services/appsink.h, where those layers see them.
#pragma once

#include <cstdint>

#include "services/appsink.h"

// a and b are 0 unless said; a is the sender's id for the notices of
// controls (clicks, holds, scroll bars, edits, drags, scrollers).
enum ctlnotice : uint32_t {
    CTLN_IMAGES_RELOADED = PAGEEVENT_IMAGES_RELOADED, // a = category mask
    CTLN_LANGUAGE = PAGEEVENT_LANGUAGE_CHANGED,       // read texts again
    CTLN_VALVES_CHANGED = PAGEEVENT_VALVES_CHANGED,
    CTLN_UNITS_CHANGED = PAGEEVENT_UNITS_CHANGED,
    CTLN_CLICK = 10, // b = the option or row chosen, if any
    CTLN_HOLD = 11,
    CTLN_HOLD_END = 12,
    CTLN_PAGE_SHOWN = 20, // to the page just put on the screen
    CTLN_PAGES_STARTED = 21,
    CTLN_SERVICE_LEFT = 22,
    CTLN_MAIN_SELECTED = 23,
    CTLN_SCROLL_POS = 30, // b = position
    CTLN_SCROLL_GRAB = 31,
    CTLN_SCROLL_DRAG = 32,    // b = position
    CTLN_SCROLL_RELEASE = 33, // a CTLN_SCROLL_POS follows
    CTLN_TRAIL_LEVEL = 40,    // a = the trail level chosen
    CTLN_TRAIL_CANCEL = 41,
    CTLN_TEXT_CHANGED = 50, // a = 0 from a plain text control
    CTLN_EDIT_COMMIT = 60,  // b = 0 Enter, 1 no longer the active edit
    CTLN_EDIT_BEGIN = 61,
    EDITN_SOURCE_MOVED = 62, // to a proxy, about the field it shows
    EDITN_SOURCE_DETACHED = 63,
    EDITN_SOURCE_ATTACHED = 64,
    CTLN_KEY = 65,         // a = 0 character, 1 command; b = the key
    CTLN_EDIT_ACTIVE = 66, // to the edit alone
    CTLN_EDIT_INACTIVE = 67,
    CTLN_WORK_RECT = 68, // the screen manager's work rectangle
    DRAGN_START = 70,    // the hold; b = the box hit, -1 none
    DRAGN_MOVE = 71,     // each move; b = the box hit
    DRAGN_DROP = 72,     // release, before snapping; b = the box hit
    DRAGN_SNAPPED = 73,  // after snapping; b = the box selected
    CTLN_LOGIN_OK = 80,
    CTLN_LOGIN_FAIL = 81, // failed, or the pad closed without a code
    CTLN_SOLDOUT = PAGEEVENT_SOLDOUT_CHANGED,
    CTLN_POUR_END = PAGEEVENT_POUR_ENDED, // a = the reason
    CTLN_POPUP_OPEN = 110,
    CTLN_POPUP_CLOSE = 111,
    CTLN_SCROLLED = 120,         // b = position
    CTLN_SHOW_ME = 121,          // bring the sender into view; a = 0
    CTLN_VIEW_CHANGED = 122,     // a scroller's visible rectangle
    CTLN_PORTION_DONE = 140,     // a = size index, up from a portion panel
    CTLN_PORTION_DESELECT = 141, // to every portion panel
    CTLN_MSGBOX_ANSWER = 150,    // a = owner cookie, b = 0 left, 1 right
    CTLN_USB_ATTACHED = PAGEEVENT_USB_ATTACHED,
};

// Where a page's event function says an event came from: the page manager,
// or the index of the page's own stack that a notice came through. A page
// with one stack gives it PAGESRC_STACK; further stacks count on from it.
enum pagesource : uint32_t {
    PAGESRC_MANAGER = 0,
    PAGESRC_STACK = 1,
};
