#include "service/servicepages.h"

#include "service/configpg.h"
#include "service/menupg.h"
#include "service/menutemplate.h"
#include "service/servicepg.h"
#include "service/vconfpg.h"
#include "service/vtypepg.h"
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

std::unique_ptr<page> MakeValveConfig(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<configpg>(ctx.pScreen0));
}

std::unique_ptr<page> MakeMaintenance(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<servicepg>(ctx.pScreen0));
}

std::unique_ptr<page> MakeSingleValve(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<vconfpg>(ctx.pScreen0));
}

std::unique_ptr<page> MakeValveType(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<vtypepg>(ctx.pScreen0));
}

struct serviceslot {
    uint32_t uSlot;
    slotmaker pfnMake;
};

// The payment page has no control on any screen and keeps its entry.
const serviceslot SERVICE_SLOTS[] = {
    {PAGE_MENU, MakeMenu},         {PAGE_LIGHTING, MakeStub},       {PAGE_SOLDOUT, MakeStub},
    {PAGE_PORTIONS, MakeStub},     {PAGE_CONFIG, MakeValveConfig},  {PAGE_VCONF, MakeSingleValve},
    {PAGE_CAL, MakeStub},          {PAGE_CALLCV, MakeStub},         {PAGE_CONDITION, MakeStub},
    {PAGE_VTYPE, MakeValveType},   {PAGE_SERVICE, MakeMaintenance}, {PAGE_TIME, MakeStub},
    {PAGE_SWUPDATE, MakeStub},     {PAGE_SYSTEM, MakeStub},         {PAGE_MATRIX, MakeStub},
    {PAGE_COLOR, MakeStub},        {PAGE_DATA, MakeStub},           {PAGE_SECURITY, MakeStub},
    {PAGE_CHGPWD, MakeStub},       {PAGE_DATALOG, MakeStub},        {PAGE_VERSION, MakeStub},
    {PAGE_SWUPDATELIST, MakeStub}, {PAGE_SOMATRIX, MakeStub},       {PAGE_CHGTZ, MakeStub},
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
