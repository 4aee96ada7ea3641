// The ids of the page manager's table of pages. They live here, below the
// page manager, because lower layers (the passcode pad) name the page they
// switch to through appsink::ShowPage, and the settings select a main
// layout by its index.
#pragma once

#include <cstdint>

enum pageid : uint32_t {
    PAGE_OFF = 0,
    PAGE_MENU = 1,
    PAGE_LIGHTING = 2,
    PAGE_SOLDOUT = 3,
    PAGE_PORTIONS = 4,
    PAGE_CONFIG = 5,
    PAGE_VCONF = 6,
    PAGE_CAL = 7,
    PAGE_CALLCV = 8,
    PAGE_CONDITION = 9,
    PAGE_VTYPE = 10,
    PAGE_SERVICE = 11,
    PAGE_TIME = 12,
    PAGE_SWUPDATE = 13,
    PAGE_SYSTEM = 14,
    PAGE_MATRIX = 15,
    PAGE_COLOR = 16,
    PAGE_DATA = 17,
    PAGE_SECURITY = 18,
    PAGE_CHGPWD = 19,
    PAGE_PAYMENT = 20,
    PAGE_DATALOG = 21,
    PAGE_VERSION = 22,
    PAGE_SWUPDATELIST = 23,
    PAGE_SOMATRIX = 24,
    PAGE_CHGTZ = 25,
    PAGE_DAYPARTS = 26,
    PAGE_MAIN = 27,
    PAGE_COUNT = 28,
};

// Main layouts the settings may select (the page under PAGE_MAIN).
constexpr uint32_t PAGES_MAIN_COUNT = 1;
