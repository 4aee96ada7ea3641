// The machine model and the operator settings from arbitrary bytes: the
// input is conf.xml and settings.xml with a line "--settings--" between
// them (without one, all of it is the settings over a small built-in
// model). The settings are loaded, edited, and loaded again from what
// they became, as a reload does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "fuzzquiet.h"
#include "storage/xpathdoc.h"

namespace {

const char SEPARATOR[] = "\n--settings--\n";
const char BUILTIN_CONF[] =
    "<machine><mounts><mount id='m'><accept><type>water</type></accept><accept><type>brand</type>"
    "<flowmeter/></accept><accept><type>flavor</type></accept></mount></mounts><valves>"
    "<valve><physical>W</physical><logical>1</logical><mount>m</mount><type>water</type></valve>"
    "<valve><physical>B</physical><logical>2</logical><flowmeter>0</flowmeter><mount>m</mount>"
    "<type>brand</type></valve>"
    "<valve><physical>F</physical><logical>3</logical><mount>m</mount><type>flavor</type></valve>"
    "</valves></machine>";

void Edit()
{
    cfgsetting& s = vCfgSetting;
    uint32_t uCount = vCfgModel.GetValveCount();
    for (uint32_t u = 0; u < uCount; ++u) {
        cfgvalve& valve = s.GetValve(u);
        valve.SetCalibration(0, 2.5f);
        valve.SetFlavorAllowed((u + 1) % uCount, true);
        valve.ApplyFlavorRules();
        s.SetSOTarget(u % SO_COUNT, static_cast<int32_t>(u), true);
    }
    s.SetDaypart(wstr(L"x'\".xml"), true, 10, 20);
    s.GetRibbonIdleLight(LIGHT_RIBBON, UI_IDLE).SetColor(1, rgbcolor(0x102030));
    s.SetPortionStep(1, PORTION_TOPOFF, 12.5f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    QuietLog();
    std::string sInput(reinterpret_cast<const char*>(pData), uSize);
    size_t uAt = sInput.find(SEPARATOR);
    std::string sConf = uAt == std::string::npos ? std::string(BUILTIN_CONF) : sInput.substr(0, uAt);
    std::string sSettings = uAt == std::string::npos ? sInput : sInput.substr(uAt + strlen(SEPARATOR));

    std::unique_ptr<xpathdoc> pConf(xpathdoc::LoadMemory(sConf.data(), sConf.size()));
    if (!pConf || !vCfgModel.LoadDoc(*pConf)) {
        return 0;
    }
    if (!vCfgSetting.LoadDocument(xpathdoc::LoadMemory(sSettings.data(), sSettings.size()))) {
        return 0;
    }
    Edit();
    char* pBuf = nullptr;
    size_t uLen = 0;
    FILE* pStream = open_memstream(&pBuf, &uLen);
    if (pStream) {
        vCfgSetting.GetDocument()->SaveStream(pStream);
        fclose(pStream);
        vCfgSetting.LoadDocument(xpathdoc::LoadMemory(pBuf, uLen));
        free(pBuf);
    }
    return 0;
}
