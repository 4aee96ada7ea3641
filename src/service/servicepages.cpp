#include "service/servicepages.h"

#include "service/colorpg.h"
#include "service/datalogpg.h"
#include "service/lightingpg.h"
#include "service/menupg.h"
#include "service/menutemplate.h"
#include "service/systempg.h"
#include "service/versionpg.h"
#include "winman/notice.h"

namespace {

std::unique_ptr<page> MakeStub(const pagecontext&)
{
    return std::make_unique<pagedefault>(std::make_unique<servicestub>());
}

std::unique_ptr<page> MakeMenu(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<menupg>(ctx.pScreen0));
}

std::unique_ptr<page> MakeColor(const pagecontext& ctx)
{
    return std::make_unique<colorpg>(ctx.pScreen0);
}

std::unique_ptr<page> MakeLighting(const pagecontext& ctx)
{
    return std::make_unique<lightingpg>(ctx.pScreen0);
}

std::unique_ptr<page> MakeSystem(const pagecontext& ctx)
{
    return std::make_unique<systempg>(ctx.pScreen0);
}

std::unique_ptr<page> MakeVersion(const pagecontext& ctx)
{
    return std::make_unique<versionpg>(ctx.pScreen0);
}

std::unique_ptr<page> MakeDatalog(const pagecontext& ctx)
{
    return std::make_unique<datalogpg>(ctx.pScreen0);
}

struct serviceslot {
    uint32_t uSlot;
    slotmaker pfnMake;
};

// The payment page has no control on any screen and keeps its entry.
const serviceslot SERVICE_SLOTS[] = {
    {PAGE_MENU, MakeMenu},       {PAGE_LIGHTING, MakeLighting}, {PAGE_SOLDOUT, MakeStub},  {PAGE_PORTIONS, MakeStub},
    {PAGE_CONFIG, MakeStub},     {PAGE_VCONF, MakeStub},        {PAGE_CAL, MakeStub},      {PAGE_CALLCV, MakeStub},
    {PAGE_CONDITION, MakeStub},  {PAGE_VTYPE, MakeStub},        {PAGE_SERVICE, MakeStub},  {PAGE_TIME, MakeStub},
    {PAGE_SWUPDATE, MakeStub},   {PAGE_SYSTEM, MakeSystem},     {PAGE_MATRIX, MakeStub},   {PAGE_COLOR, MakeColor},
    {PAGE_DATA, MakeStub},       {PAGE_SECURITY, MakeStub},     {PAGE_CHGPWD, MakeStub},   {PAGE_DATALOG, MakeDatalog},
    {PAGE_VERSION, MakeVersion}, {PAGE_SWUPDATELIST, MakeStub}, {PAGE_SOMATRIX, MakeStub}, {PAGE_CHGTZ, MakeStub},
    {PAGE_DAYPARTS, MakeStub},
};

} // namespace

servicestub::servicestub() : controlstack(nullptr, false, PagesScreenRect()) {}

uint32_t servicestub::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t)
{
    if (uCode != CTLN_TRAIL_LEVEL)
        return 0;
    g_menuTemplate.PopTo(uA);
    return 1;
}

namespace servicepages {

void Install()
{
    for (const serviceslot& slot : SERVICE_SLOTS)
        pagetable::SetSlotMaker(slot.uSlot, slot.pfnMake);
}

void Remove()
{
    for (const serviceslot& slot : SERVICE_SLOTS)
        pagetable::SetSlotMaker(slot.uSlot, nullptr);
}

bool IsServiceSlot(uint32_t uSlot)
{
    for (const serviceslot& slot : SERVICE_SLOTS)
        if (slot.uSlot == uSlot)
            return true;
    return false;
}

} // namespace servicepages
