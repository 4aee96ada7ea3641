// The page rig: the two screen managers, the image test root (phrases,
// images, locales), a fake clock and the page manager built with recording
// stand-in pages. A page of the kind page has its own stack and logs every
// event with its source; a wrapped page is a stack that logs its Message.
// A test scripts a page's reaction through the rig's hook.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "fakeclock.h"
#include "imgtestenv.h"
#include "pages/pages.h"
#include "pages/pagetable.h"

// Logged as the code of a stand-in page's per-frame step.
constexpr uint32_t PAGECALL_IDLE = 0xFFFFFFFFu;

// One event or notice a stand-in page heard.
struct pagecall {
    uint32_t uSlot; // page id or PAGESLOT_*
    uint32_t uSource;
    control* pSender;
    uint32_t uCode;
    uint32_t uA;
    uint32_t uB;
};

// The slots the Part builds on page, not wrapped.
bool IsPageKind(uint32_t uSlot);

class pagerig : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Every call heard since the last Clear, in order.
    static std::vector<pagecall>& Calls();
    // The slots that heard the code, in order (a page may appear twice).
    static std::vector<uint32_t> Receivers(uint32_t uCode);
    static void Clear() { Calls().clear(); }
    // Runs after each call is logged.
    static std::function<void(const pagecall&)>& OnCall();
    // Runs when the stand-in of a slot has been made, before it is stored.
    static std::function<void(uint32_t uSlot)>& OnMake();
    // The stand-in of a slot (a page or a wrapper).
    static page* Slot(uint32_t uSlot);
    // The page whose tree the window manager shows.
    static uint32_t RootedSlot();

    imgtestenv m_env;
    fakeclock m_clock;
};
