#include "config/cfgstartup.h"

#include <libxml/parser.h>
#include <syslog.h>

#include "config/cfglocale.h"
#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "runtime/logger.h"

bool LoadConfiguration()
{
    xmlInitParser();
    if (!vCfgModel.Load()) {
        Log(LOG_CRIT, "Error reading model configuration\n");
        xmlCleanupParser();
        return false;
    }
    if (!g_cfgLocale.Load()) {
        g_cfgLocale.Reset();
    }
    // The built-in water brand comes first; the settings resolve their
    // brand and flavour ids against both databases.
    LoadBrands();
    LoadFlavors();
    if (!vCfgSetting.Load()) {
        Log(LOG_CRIT, "Error initializing settings\n");
        xmlCleanupParser();
        return false;
    }
    return true;
}

void FreeConfiguration()
{
    xmlCleanupParser();
}
