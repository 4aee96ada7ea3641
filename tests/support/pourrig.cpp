/*
 * Writes a machine model, brand and flavour lists and operator settings as XML, loads them into
 * the global configuration objects and collects the page events and pour records that follow. The
 * small builders in the unnamed namespace each return one piece of XML, and the constructor writes
 * the files and loads the model before the settings. UseModel and UseRigValves later swap only the
 * model file and load again. The collected lists are file-level and outlive a rig, so each
 * constructor starts by emptying them. The GPIO helpers stand apart and need only a folder.
 */
#include "pourrig.h"

#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "linux/gpio.h"
#include "services/appsink.h"

namespace {

std::vector<rigevent> s_vEvents;
std::vector<rigdispense> s_vRecords;

void OnEvent(uint32_t uPage, uint32_t uCode, int32_t iA, int32_t iB)
{
    s_vEvents.push_back(rigevent{uPage, uCode, iA, iB});
}

// The arrays arrive as bare pointers, so their contents are copied here; each must hold
// DATALOG_MODULE_CNT entries.
void OnDispense(const wstr& sType, uint32_t uSize, uint32_t uPourTime, const int32_t* piModule, const uint32_t* puTime,
                const float* pfVolume, const uint8_t* pbVolumeFromTime, uint32_t uFlags)
{
    rigdispense record;
    record.sType = sType;
    record.uSize = uSize;
    record.uPourTime = uPourTime;
    record.uFlags = uFlags;
    for (uint32_t u = 0; u < DATALOG_MODULE_CNT; ++u) {
        record.aiModule[u] = piModule[u];
        record.auTime[u] = puTime[u];
        record.afVolume[u] = pfVolume[u];
        record.abVolumeFromTime[u] = pbVolumeFromTime[u];
    }
    s_vRecords.push_back(record);
}

const appsink::pagehooks RECORDING_HOOKS = {OnEvent, nullptr, nullptr};
const appsink::dataloghooks DISPENSE_HOOKS = {nullptr, nullptr, OnDispense};

// A negative iLogical2 means no second output, while 0 is a valid number and is written. sConfig
// goes in as raw XML.
std::string Valve(const std::string& sName, int iLogical, const std::string& sConfig, int iLogical2 = -1)
{
    std::string s = "<valve><physical>" + sName + "</physical><logical>" + std::to_string(iLogical) + "</logical>";
    if (iLogical2 >= 0) {
        s += "<logical2>" + std::to_string(iLogical2) + "</logical2>";
    }
    return s + sConfig + "</valve>";
}

// The order here has to match the RIG_ indexes in the header. Logical numbers run ahead of them
// after B2, which takes both 4 and 5: B3 has index 5 but logical 6, F1 to F7 have logical 7 to 13,
// and B4 has index 13 but logical 14.
std::string RigValves()
{
    std::string s;
    s += Valve("W1", 0, "<type>soda</type><calibration>40</calibration>");
    s += Valve("W2", 1, "<type>water</type><water>ncarb</water><calibration>30</calibration>");
    s += Valve("W3", 2, "<type>water</type><tech>LVV</tech><water>ncarb</water><calibration>358</calibration>");
    s += Valve("B1", 3, "<type>brand</type><calibration>36.97</calibration>");
    s += Valve("B2", 4, "<type>brand</type><tech>LVV</tech><calibration>0.074</calibration>", 5);
    s += Valve("B3", 6, "<type>brand</type><calibration>36.97</calibration>");
    for (uint32_t u = 0; u < RIG_FLAVOR_CNT; ++u) {
        s += Valve("F" + std::to_string(u + 1), 7 + static_cast<int>(u),
                   "<type>flavor</type><calibration>1.84</calibration>");
    }
    s += Valve("B4", 14, "<type>brand</type><tech>LCV</tech>");
    return s;
}

std::string ModelDoc(const std::string& sValves, const std::string& sMounts)
{
    return "<?xml version=\"1.0\"?><machine><attributes><name>Rig</name><valvectlcount>1</valvectlcount>"
           "<flavratio><max>30</max></flavratio></attributes>" +
           sMounts + "<valves>" + sValves + "</valves></machine>";
}

std::string SettingsValve(const std::string& sName, const std::string& sBody)
{
    return "<valve><physical>" + sName + "</physical>" + sBody + "</valve>";
}

// Physical names must match those in RigValves. sExtra lands after the valves element, still
// inside the root, so it has to be whole elements.
std::string SettingsXml(const std::string& sExtra)
{
    std::string s = "<?xml version=\"1.0\"?><settings><waterbtns><soda>W1</soda><water>W3</water></waterbtns><valves>";
    s += SettingsValve("B1", "<brand>cola</brand><water>carb</water><ratio>5</ratio>");
    s += SettingsValve("B2", "<brand>cola</brand><water>ncarb</water><ratio>4</ratio>");
    s += SettingsValve("B3", "<brand>lemon</brand><water>ncarb</water><ratio>6</ratio>");
    for (uint32_t u = 0; u < RIG_FLAVOR_CNT; ++u) {
        s += SettingsValve("F" + std::to_string(u + 1),
                           "<flavor>f" + std::to_string(u + 1) + "</flavor><ratio>10</ratio>");
    }
    s += SettingsValve("B4", "<brand>cola</brand><water>ncarb</water>");
    return s + "</valves>" + sExtra + "</settings>";
}

std::string BrandsXml()
{
    return "<?xml version=\"1.0\"?><brandlist>"
           "<brand><id>cola</id><ratio>5</ratio><gfx>cola.png</gfx></brand>"
           "<brand><id>lemon</id><ratio>6</ratio><gfx>lemon.png</gfx></brand></brandlist>";
}

std::string FlavorsXml()
{
    std::string s = "<?xml version=\"1.0\"?><flavorlist>";
    for (uint32_t u = 0; u < RIG_FLAVOR_CNT; ++u) {
        std::string sId = "f" + std::to_string(u + 1);
        s += "<flavor><id>" + sId + "</id><ratio>10</ratio><gfx>" + sId + ".png</gfx></flavor>";
    }
    return s + "</flavorlist>";
}

} // namespace

pourrig::pourrig(const std::string& sSettingsExtra)
{
    ClearSeen();
    appsink::SetPageHooks(&RECORDING_HOOKS);
    appsink::SetDatalogHooks(&DISPENSE_HOOKS);
    m_board.Load("");
    m_board.Dir().Write("etc/kelvro/conf.xml", ModelDoc(RigValves(), ""));
    m_board.Dir().Write("var/kelvro/brands/brands.xml", BrandsXml());
    m_board.Dir().Write("var/kelvro/flavors/flavors.xml", FlavorsXml());
    m_board.Dir().Write("var/kelvro/settings.xml", SettingsXml(sSettingsExtra));
    // Returning here leaves m_bLoaded false, which is how a test learns of the failure through
    // IsLoaded. The object still counts as constructed, so the destructor takes the hooks off.
    if (!vCfgModel.Load()) {
        return;
    }
    // The databases are global and may still hold entries from an earlier test.
    vBrandDb.Clear();
    vFlavorDb.Clear();
    LoadBrands();
    LoadFlavors();
    m_bLoaded = vCfgSetting.Load() && vCfgModel.GetValveCount() == RIG_VALVE_CNT;
    // Drops whatever loading itself posted, so a test starts with empty lists.
    ClearSeen();
}

pourrig::~pourrig()
{
    appsink::SetPageHooks(nullptr);
    appsink::SetDatalogHooks(nullptr);
}

std::string pourrig::ModelValve(const std::string& sName, int iLogical, const std::string& sConfig, int iLogical2)
{
    return Valve(sName, iLogical, sConfig, iLogical2);
}

bool pourrig::UseModel(const std::string& sValves, const std::string& sMounts, bool bSettings)
{
    m_board.Dir().Write("etc/kelvro/conf.xml", ModelDoc(sValves, sMounts));
    return vCfgModel.Load() && (!bSettings || vCfgSetting.Load());
}

// Cuts the rig's XML after the uCount-th closing tag, which is 8 characters long. For 2 the text
// ends after W2; for 0 it is empty. For 15 the search runs out, all 14 valves are written and the
// count check returns false.
bool pourrig::UseRigValves(uint32_t uCount)
{
    std::string sValves = RigValves();
    size_t uAt = 0;
    for (uint32_t u = 0; u < uCount && uAt != std::string::npos; ++u) {
        uAt = sValves.find("</valve>", uAt);
        uAt = uAt == std::string::npos ? uAt : uAt + 8;
    }
    return UseModel(sValves.substr(0, uAt), "", true) && vCfgModel.GetValveCount() == uCount;
}

std::string GpioLinesIn(const tempdir& dir)
{
    std::string sBody = "<gpiolist>";
    dir.Write("sys/export", "");
    dir.Write("sys/unexport", "");
    for (int i = 0; i < GPIO_OUTPUT_CNT; ++i) {
        std::string sName = i == 0 ? "LCDEn" : "SO" + std::to_string(i);
        std::string sDir = dir.Write("gpio/" + sName + "/direction", "");
        // A sensor that has its supply holds its line high.
        std::string sValue = dir.Write("gpio/" + sName + "/value", "1");
        sBody += "<gpio><name>" + sName + "</name><exportid>" + std::to_string(40 + i) + "</exportid><export>" +
                 dir.File("sys/export") + "</export><unexport>" + dir.File("sys/unexport") + "</unexport><direction>" +
                 sDir + "</direction><value>" + sValue + "</value></gpio>";
    }
    return sBody + "</gpiolist>";
}

// Inputs count from zero but the files from one, so input 0 is SO1. A sold-out sensor reads 0.
void SetSensorIn(const tempdir& dir, uint32_t uInput, bool bSoldOut)
{
    dir.Write("gpio/SO" + std::to_string(uInput + 1) + "/value", bSoldOut ? "0" : "1");
}

std::vector<rigevent> pourrig::Events(uint32_t uCode)
{
    std::vector<rigevent> v;
    for (const rigevent& e : s_vEvents) {
        if (e.uCode == uCode) {
            v.push_back(e);
        }
    }
    return v;
}

// A reference to the live list, unlike the copy Events returns: the next pour record or ClearSeen
// can invalidate its elements.
const std::vector<rigdispense>& pourrig::Records()
{
    return s_vRecords;
}

void pourrig::ClearSeen()
{
    s_vEvents.clear();
    s_vRecords.clear();
}
