// What the page manager builds at its start: every page of the table, the
// screensaver and sleep pages, and the blank page. A page that is not built
// yet is a placeholder, an empty wrapped stack of the screen's size; the
// layers above the page manager hand down the makers of their own pages.
#pragma once

#include <cstdint>
#include <memory>

#include "pages/pages.h"

// Slots beyond the table's ids.
enum pageslot : uint32_t {
    PAGESLOT_SCREENSAVER = PAGE_COUNT,
    PAGESLOT_SLEEP = PAGE_COUNT + 1,
};

// What a page is built with.
struct pagecontext {
    myscrnman* pScreen0;
    myscrnman* pScreen1;
    page* pSwUpdate; // given to the data and update-list pages; null while it is made
};

// Builds the page of a table id (PAGE_MAIN: main page 0) or an idle slot.
typedef std::unique_ptr<page> (*pagemaker)(uint32_t uSlot, const pagecontext& ctx);
// Builds the page of one slot.
typedef std::unique_ptr<page> (*slotmaker)(const pagecontext& ctx);

namespace pagetable {

std::unique_ptr<page> Make(uint32_t uSlot, const pagecontext& ctx);
// A layer above the page manager builds the page of a slot (its own page
// module, handed down at start-up before pages::Init); null gives the slot
// its placeholder back.
void SetSlotMaker(uint32_t uSlot, slotmaker pfnMake);
// A plain stack, never shown.
std::unique_ptr<controlstack> MakeBlank();

// The maker pages::Init uses; null restores Make. For tests.
void SetMaker(pagemaker pfnMaker);
pagemaker GetMaker();

} // namespace pagetable
