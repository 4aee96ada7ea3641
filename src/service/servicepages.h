// The service menu's pages in the page manager's table: the main menu and
// every service page, each made by its own maker. Installed before
// pages::Init.
#pragma once

#include <cstdint>
#include <memory>

#include "pages/pagetable.h"

namespace servicepages {

// Hands the page table the makers of the service pages.
void Install();
// The table's own placeholders again.
void Remove();
// Whether the slot is a page of the service menu.
bool IsServiceSlot(uint32_t uSlot);

} // namespace servicepages
