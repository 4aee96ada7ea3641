// The service menu's pages in the page manager's table: the main menu, and
// for every service page not built yet a placeholder that answers the
// trail, so the way back from it works. Installed before pages::Init.
#pragma once

#include <cstdint>
#include <memory>

#include "pages/pagetable.h"

// An empty service page: a wrapped stack that answers the trail.
class servicestub : public controlstack
{
public:
    servicestub();
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
};

namespace servicepages {

// Hands the page table the makers of the service pages.
void Install();
// The table's own placeholders again.
void Remove();
// Whether the slot is a page of the service menu.
bool IsServiceSlot(uint32_t uSlot);

} // namespace servicepages
