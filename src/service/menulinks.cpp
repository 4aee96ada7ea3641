/*
 * Each call is forwarded through one table pointer that is never null, because SetHooks replaces
 * null with the built-in table. Entries are called without a test, so a custom table must fill in
 * all four.
 */
#include "service/menulinks.h"

#include "appsvc/datalog.h"

namespace {

void NoVideo() {}

const menulinks::hooks DEFAULT_HOOKS = {datalog::IsConnected, datalog::SetMode, datalog::HoldStatus, NoVideo};

const menulinks::hooks* s_pHooks = &DEFAULT_HOOKS;

} // namespace

namespace menulinks {

void SetHooks(const hooks* pHooks)
{
    s_pHooks = pHooks != nullptr ? pHooks : &DEFAULT_HOOKS;
}

bool DataLogConnected()
{
    return s_pHooks->pfnDataLogConnected();
}

void DataLogMode(uint32_t uType, const wstr& sName)
{
    s_pHooks->pfnDataLogMode(uType, sName);
}

void DataLogHold(bool bHold)
{
    s_pHooks->pfnDataLogHold(bHold);
}

void VideoOff()
{
    s_pHooks->pfnVideoOff();
}

} // namespace menulinks
