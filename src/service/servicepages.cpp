#include "service/servicepages.h"

#include "service/callcvpg.h"
#include "service/calpg.h"
#include "service/chgpwdpg.h"
#include "service/chgtzpg.h"
#include "service/colorpg.h"
#include "service/conditionpg.h"
#include "service/configpg.h"
#include "service/datalogpg.h"
#include "service/datapg.h"
#include "service/daypartspg.h"
#include "service/lightingpg.h"
#include "service/matrixpg.h"
#include "service/menupg.h"
#include "service/portionspg.h"
#include "service/securitypg.h"
#include "service/servicepg.h"
#include "service/soldoutpg.h"
#include "service/somatrixpg.h"
#include "service/swupdatelistpg.h"
#include "service/swupdatepg.h"
#include "service/systempg.h"
#include "service/timepg.h"
#include "service/vconfpg.h"
#include "service/versionpg.h"
#include "service/vtypepg.h"

namespace {

std::unique_ptr<page> MakeMenu(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<menupg>(ctx.pScreen0));
}

std::unique_ptr<page> MakeChgPwd(const pagecontext& ctx)
{
    return std::make_unique<chgpwdpg>(ctx.pScreen0);
}

std::unique_ptr<page> MakeSecurity(const pagecontext& ctx)
{
    return std::make_unique<securitypg>(ctx.pScreen0);
}

std::unique_ptr<page> MakeTime(const pagecontext& ctx)
{
    return std::make_unique<timepg>(ctx.pScreen0);
}

std::unique_ptr<page> MakeChgTz(const pagecontext& ctx)
{
    return std::make_unique<chgtzpg>(ctx.pScreen0);
}

std::unique_ptr<page> MakeMatrix(const pagecontext& ctx)
{
    return std::make_unique<matrixpg>(ctx.pScreen0);
}

std::unique_ptr<page> MakeValveConfig(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<configpg>(ctx.pScreen0));
}

std::unique_ptr<page> MakeValveType(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<vtypepg>(ctx.pScreen0));
}

std::unique_ptr<page> MakeCal(const pagecontext& ctx)
{
    return std::make_unique<calpg>(ctx.pScreen0);
}

std::unique_ptr<page> MakeColor(const pagecontext& ctx)
{
    return std::make_unique<colorpg>(ctx.pScreen0);
}

std::unique_ptr<page> MakeSwUpdate(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<swupdatepg>(ctx.pScreen0));
}

std::unique_ptr<page> MakeSwUpdateList(const pagecontext& ctx)
{
    return std::make_unique<swupdatelistpg>(ctx.pScreen0, ctx.pSwUpdate);
}

std::unique_ptr<page> MakeSoldOut(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<soldoutpg>(ctx.pScreen0));
}

std::unique_ptr<page> MakeSoMatrix(const pagecontext& ctx)
{
    return std::make_unique<somatrixpg>(ctx.pScreen0);
}

std::unique_ptr<page> MakeMaintenance(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<servicepg>(ctx.pScreen0));
}

std::unique_ptr<page> MakeCalLcv(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<callcvpg>(ctx.pScreen0));
}

std::unique_ptr<page> MakeCondition(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<conditionpg>(ctx.pScreen0));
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

std::unique_ptr<page> MakeData(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<datapg>(ctx.pScreen0, ctx.pSwUpdate));
}

std::unique_ptr<page> MakeDayparts(const pagecontext& ctx)
{
    return std::make_unique<daypartspg>(ctx.pScreen0);
}

std::unique_ptr<page> MakePortions(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<portionspg>(ctx.pScreen0));
}

std::unique_ptr<page> MakeSingleValve(const pagecontext& ctx)
{
    return std::make_unique<pagedefault>(std::make_unique<vconfpg>(ctx.pScreen0));
}

struct serviceslot {
    uint32_t uSlot;
    slotmaker pfnMake;
};

// The payment page has no control on any screen and keeps its entry.
// clang-format off
const serviceslot SERVICE_SLOTS[] = {
    {PAGE_MENU, MakeMenu},
    {PAGE_LIGHTING, MakeLighting},
    {PAGE_SOLDOUT, MakeSoldOut},
    {PAGE_PORTIONS, MakePortions},
    {PAGE_CONFIG, MakeValveConfig},
    {PAGE_VCONF, MakeSingleValve},
    {PAGE_CAL, MakeCal},
    {PAGE_CALLCV, MakeCalLcv},
    {PAGE_CONDITION, MakeCondition},
    {PAGE_VTYPE, MakeValveType},
    {PAGE_SERVICE, MakeMaintenance},
    {PAGE_TIME, MakeTime},
    {PAGE_SWUPDATE, MakeSwUpdate},
    {PAGE_SYSTEM, MakeSystem},
    {PAGE_MATRIX, MakeMatrix},
    {PAGE_COLOR, MakeColor},
    {PAGE_DATA, MakeData},
    {PAGE_SECURITY, MakeSecurity},
    {PAGE_CHGPWD, MakeChgPwd},
    {PAGE_DATALOG, MakeDatalog},
    {PAGE_VERSION, MakeVersion},
    {PAGE_SWUPDATELIST, MakeSwUpdateList},
    {PAGE_SOMATRIX, MakeSoMatrix},
    {PAGE_CHGTZ, MakeChgTz},
    {PAGE_DAYPARTS, MakeDayparts},
};
// clang-format on

} // namespace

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
