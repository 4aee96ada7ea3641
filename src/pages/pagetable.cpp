/*
 * Maps a slot number to the code that builds its page. Make looks first for a maker that a higher
 * layer registered through SetSlotMaker, and falls back to the fixed table, where a slot without a
 * page of its own gets a black placeholder. SetMaker can replace Make as a whole. Both kinds of
 * override are plain file-wide state, read at the moment a page is built, so a change has no
 * effect on pages that already exist.
 */
#include "pages/pagetable.h"

#include <iterator>

#include "pages/myscrnman.h"
#include "pages/noadapg.h"
#include "pages/offpg.h"
#include "pages/sleeppg.h"
#include "pages/sspg.h"
#include "pages/xmlmainpg.h"
#include "runtime/assertfail.h"
#include "winman/simplecontrols.h"

namespace {

// Null stands for Make; GetMaker does the translation.
pagemaker s_pfnMaker = nullptr;

// A page not built yet shows black, so the first frame replaces the boot
// splash as a real page would.
class placeholderstack : public controlstack
{
public:
    placeholderstack() : controlstack(nullptr, false, PagesScreenRect()), m_fill(this) {}

private:
    // As a member, the fill is destroyed before the base stack it was given as parent.
    controlfill m_fill;
};

std::unique_ptr<page> Placeholder(const pagecontext&)
{
    return std::make_unique<pagedefault>(std::make_unique<placeholderstack>());
}

std::unique_ptr<page> MainPage(const pagecontext& ctx)
{
    return std::make_unique<xmlmainpg>(ctx.pScreen0, MAINPG_GFX_BASE, MAINPG_FILE);
}

// The payment page has no control on any screen.
std::unique_ptr<page> NoControl(const pagecontext&)
{
    return std::make_unique<pagedefault>(nullptr);
}

std::unique_ptr<page> Locked(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<offpg>(ctx.pScreen0));
}

std::unique_ptr<page> Screensaver(const pagecontext&)
{
    return std::make_unique<pagedefault>(std::make_unique<sspg>());
}

std::unique_ptr<page> Sleep(const pagecontext&)
{
    return std::make_unique<pagedefault>(std::make_unique<sleeppg>());
}

// The slot is stored although it equals the row's index, so that Make can check the order of the
// table.
struct pageentry {
    uint32_t uSlot;
    std::unique_ptr<page> (*pfnMake)(const pagecontext& ctx);
};

// In slot order.
const pageentry PAGE_ENTRIES[] = {
    {PAGE_OFF, Locked},
    {PAGE_MENU, Placeholder},
    {PAGE_LIGHTING, Placeholder},
    {PAGE_SOLDOUT, Placeholder},
    {PAGE_PORTIONS, Placeholder},
    {PAGE_CONFIG, Placeholder},
    {PAGE_VCONF, Placeholder},
    {PAGE_CAL, Placeholder},
    {PAGE_CALLCV, Placeholder},
    {PAGE_CONDITION, Placeholder},
    {PAGE_VTYPE, Placeholder},
    {PAGE_SERVICE, Placeholder},
    {PAGE_TIME, Placeholder},
    {PAGE_SWUPDATE, Placeholder},
    {PAGE_SYSTEM, Placeholder},
    {PAGE_MATRIX, Placeholder},
    {PAGE_COLOR, Placeholder},
    {PAGE_DATA, Placeholder},
    {PAGE_SECURITY, Placeholder},
    {PAGE_CHGPWD, Placeholder},
    {PAGE_PAYMENT, NoControl},
    {PAGE_DATALOG, Placeholder},
    {PAGE_VERSION, Placeholder},
    {PAGE_SWUPDATELIST, Placeholder},
    {PAGE_SOMATRIX, Placeholder},
    {PAGE_CHGTZ, Placeholder},
    {PAGE_DAYPARTS, Placeholder},
    {PAGE_MAIN, MainPage},
    {PAGESLOT_SCREENSAVER, Screensaver},
    {PAGESLOT_SLEEP, Sleep},
};

// One override for each row of the table, indexed like it; null means the row's own maker applies.
slotmaker s_apfnSlotMakers[std::size(PAGE_ENTRIES)] = {};

} // namespace

namespace pagetable {

std::unique_ptr<page> Make(uint32_t uSlot, const pagecontext& ctx)
{
    ASSERT(uSlot<std::size(PAGE_ENTRIES));
    // Rows are found by position, so an id added to the enum without a row at the same place would
    // build the wrong page; this catches it.
    ASSERT(PAGE_ENTRIES[uSlot].uSlot==uSlot);
    if (s_apfnSlotMakers[uSlot] != nullptr)
        return s_apfnSlotMakers[uSlot](ctx);
    return PAGE_ENTRIES[uSlot].pfnMake(ctx);
}

// Has to run before the slot is built. Null removes the override, and Make then uses the table row
// again.
void SetSlotMaker(uint32_t uSlot, slotmaker pfnMake)
{
    ASSERT(uSlot<std::size(PAGE_ENTRIES));
    s_apfnSlotMakers[uSlot] = pfnMake;
}

std::unique_ptr<controlstack> MakeBlank()
{
    return std::make_unique<noadapg>();
}

void SetMaker(pagemaker pfnMaker)
{
    s_pfnMaker = pfnMaker;
}

// Never returns null, so the caller can call the result directly.
pagemaker GetMaker()
{
    return s_pfnMaker != nullptr ? s_pfnMaker : Make;
}

} // namespace pagetable
