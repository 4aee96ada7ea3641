/*
 * Exercises the global vCfgSetting against a fixed machine model with nine valves and small brand
 * and flavor databases. The CfgSetting fixture loads model, brands and flavors in SetUp; each test
 * then writes a settings.xml, loads it, and compares three places that must agree: the accessors,
 * the XML document held in memory and the controller's modules. Setters are followed by a save and
 * a reload where the file matters. Page events are recorded by the environment, and three other
 * hooks add to s_vCalls, so the order of notifications can be checked. The start-up tests run in
 * forked children, because they also free the global configuration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "config/cfglocale.h"
#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "config/cfgstartup.h"
#include "config/cfgsyrup.h"
#include "dispctllib/ctl.h"
#include "imgtestenv.h"
#include "services/appsink.h"
#include "storage/xpathdoc.h"
#include "testutil.h"

namespace {

// Model valve indexes of the fixture's machine model.
enum : uint32_t { W1 = 0, W2 = 1, B1 = 2, B2 = 3, B3 = 4, F1 = 5, F2 = 6, B4 = 7, W3 = 8, VALVE_CNT = 9 };
// Brand database indexes: two built-in slots, then the fixture's brands.
enum : int32_t { COLA = 2, LEMON = 3 };
// Flavor database indexes. In contrast to the brands, no built-in slots come first, so the
// fixture's first flavor has index 0.
enum : int32_t { CHERRY = 0, VANILLA = 1 };

std::string Fixture(const std::string& sName)
{
    return ReadFileBytes(std::string(KELVRO_TEST_DATA) + "/settings/" + sName);
}

// Wraps a fragment into a complete document. An empty body gives a file that loads, with every
// setting at its default.
std::string SettingsXml(const std::string& sBody)
{
    return "<?xml version=\"1.0\"?>\n<settings>" + sBody + "</settings>\n";
}

// At namespace scope because the hooks are plain function pointers and cannot reach the test
// object. It is emptied by SetUp and by each Reload.
std::vector<uint32_t> s_vCalls;
// The calls recorded beside the page events: the data log's configuration
// report, the main-page selection and the screensaver's rescan.
constexpr uint32_t CALL_LOGCONFIG = 100;
constexpr uint32_t CALL_SHOWMAINPAGE = 1000;
constexpr uint32_t CALL_SSRESCAN = 1001;

void OnLogConfig()
{
    s_vCalls.push_back(CALL_LOGCONFIG);
}

// Only the configuration report is hooked; the other two entries stay null.
const appsink::dataloghooks CONFIG_HOOKS = {OnLogConfig, nullptr, nullptr};

// Takes the place of the environment's main-page hook. The page number is dropped, since only the
// position among the calls matters.
void OnShowMainPage(uint32_t)
{
    s_vCalls.push_back(CALL_SHOWMAINPAGE);
}

const appsink::screensaverhooks SCREENSAVER_HOOKS = {[] { s_vCalls.push_back(CALL_SSRESCAN); }};

// The environment's event recorder, with the main-page selection among the calls.
const appsink::pagehooks& CallHooks()
{
    // Built once, as a copy of the environment's table with one entry replaced. Being static, it
    // keeps its address for as long as the hooks point to it.
    static appsink::pagehooks s_hooks = [] {
        appsink::pagehooks hooks = imgtestenv::PageHooks();
        hooks.pfnShowMainPage = OnShowMainPage;
        return hooks;
    }();
    return s_hooks;
}

// Holds one board root per test, while the configuration objects are global and live on from test
// to test. SetUp must therefore bring the model and both databases back to the fixture's state,
// and TearDown must take the hooks out again.
class CfgSetting : public testing::Test
{
protected:
    // The order matters: hooks first, then the files, then the model, and last the databases.
    // Settings refer to valves, brands and flavors by name, so all three have to be present before
    // a test loads its settings.
    void SetUp() override
    {
        appsink::SetDatalogHooks(&CONFIG_HOOKS);
        appsink::SetPageHooks(&CallHooks());
        appsink::SetScreensaverHooks(&SCREENSAVER_HOOKS);
        s_vCalls.clear();
        Dir().Write("etc/kelvro/conf.xml", Fixture("conf.xml"));
        Dir().Write("var/kelvro/brands/brands.xml", Fixture("brands.xml"));
        Dir().Write("var/kelvro/flavors/flavors.xml", Fixture("flavors.xml"));
        // Keeps whatever the loads print out of the test output.
        stdoutcapture out;
        ASSERT_TRUE(vCfgModel.Load());
        // Ties the fixture to the valve enumeration above; with another count the indexes used in
        // the tests would mean other valves.
        ASSERT_EQ(vCfgModel.GetValveCount(), uint32_t(VALVE_CNT));
        // The databases may still hold entries from the previous test, and the index constants are
        // right only when loading starts from empty ones.
        vBrandDb.Clear();
        vFlavorDb.Clear();
        LoadBrands();
        LoadFlavors();
        // Confirms that the brand and flavor constants fit the fixture files before any test
        // relies on them.
        ASSERT_EQ(vBrandDb.FindById(wstr(L"cola")), COLA);
        ASSERT_EQ(vFlavorDb.FindById(wstr(L"cherry")), CHERRY);
    }
    // Page hooks go back to the environment's own table and not to null, which is the state that
    // SetUp found.
    void TearDown() override
    {
        appsink::SetDatalogHooks(nullptr);
        appsink::SetScreensaverHooks(nullptr);
        appsink::SetPageHooks(&imgtestenv::PageHooks());
    }

    const tempdir& Dir() const { return m_env.Dir(); }
    std::string SettingsPath() const { return Dir().File("var/kelvro/settings.xml"); }

    // Replaces settings.xml and loads it; changes made in memory and not saved before are lost.
    bool Load(const std::string& sXml)
    {
        Dir().Write("var/kelvro/settings.xml", sXml);
        return Reload();
    }
    // Loads whatever is on disk now. Events and calls are emptied first, so that a test sees only
    // what this load caused.
    bool Reload()
    {
        m_env.ClearEvents();
        s_vCalls.clear();
        return vCfgSetting.Load();
    }

    // Text of the first node of an absolute expression; "<absent>" when none.
    static std::string Text(const std::string& sExpr)
    {
        // Fetched on each call, because a load replaces the document and a kept pointer would
        // refer to the old one.
        xpathdoc* pDoc = vCfgSetting.GetDocument();
        wstr sText;
        // Separates a missing node from an empty one. Many settings are flags whose empty element
        // means "on", so "" and "<absent>" are opposite results.
        if (!pDoc || !pDoc->GetText(xpathstr(sExpr.c_str()), sText)) {
            return "<absent>";
        }
        return ustr(sText).Str();
    }
    // Gives -1 when the selection yields no iterator. A document must be loaded, as it is used
    // here without the null test that Text makes.
    static int32_t Count(const std::string& sExpr)
    {
        std::unique_ptr<xpathitt> pItt(vCfgSetting.GetDocument()->Select(xpathstr(sExpr.c_str())));
        return pItt ? pItt->GetCount() : -1;
    }
    static std::string Serialized()
    {
        char* pBuf = nullptr;
        size_t uLen = 0;
        // The buffer and its length are valid only once the stream is flushed or closed, so fclose
        // has to come before the string is built. The buffer then belongs to the caller and is
        // released with free.
        FILE* pStream = open_memstream(&pBuf, &uLen);
        vCfgSetting.GetDocument()->SaveStream(pStream);
        fclose(pStream);
        std::string s(pBuf, uLen);
        free(pBuf);
        return s;
    }
    // Codes in the order in which the events were posted since the last clearing; the other
    // contents of the events are left out.
    std::vector<uint32_t> EventCodes() const
    {
        std::vector<uint32_t> v;
        for (const postedevent& e : m_env.Events()) {
            v.push_back(e.uCode);
        }
        return v;
    }
    // Gives a reference into the global settings object, so edits through it are real edits of the
    // configuration.
    static cfgvalve& Valve(uint32_t u) { return vCfgSetting.GetValve(u); }

    imgtestenv m_env;
};

// One value after loading the fixture: what the accessors give and what
// the document holds afterwards.
struct loadcase {
    // Names the rule in a failure message, as the accessor itself does not show there.
    const char* szWhat;
    // Returns double so that flags, enumerations, levels and amounts fit one table. The integers
    // used here are small enough to be held exactly.
    std::function<double()> fnValue;
    double dExpected;
};

struct doccase {
    const char* szExpr;
    // An empty string stands for a node that exists without text.
    const char* szExpected; // "<absent>" when the node must be gone
};

} // namespace

// Loads a file that breaks nearly every range once. Accessors, document and notifications are then
// checked separately, because a value that is corrected in memory is not in every case corrected
// in the document.
TEST_F(CfgSetting, LoadsTheFixtureWithEveryRangeRule)
{
    ASSERT_TRUE(Load(Fixture("settings.xml")));
    cfgsetting& s = vCfgSetting;
    // The reference stays usable for the lambdas below, since the light is part of the settings
    // object.
    cfglight& ribbon = s.GetRibbonIdleLight(LIGHT_RIBBON, UI_IDLE);
    // Out-of-range input is treated in two ways. Some values are held to the bound: settle 45
    // becomes 30, topoff 12000 becomes 9999 and a short brand timeout becomes 1000. Others fall
    // back to the default: a screensaver delay above its bound gives 60000, and nozzle idle 150
    // gives 100. Times of day are seconds since midnight, so 06:30 is 6 * 3600 + 30 * 60 = 23400.
    const loadcase CASES[] = {
        {"volume unit", [&] { return s.GetVolumeUnit(); }, UNIT_US},
        {"12-hour clock", [&] { return s.GetUse12Hour(); }, 1},
        {"main layout", [&] { return s.GetMainUI(); }, 0},
        {"unknown ratio mode is no ice", [&] { return s.GetIceMode(); }, 0},
        {"self service", [&] { return s.IsCrewMode(); }, 0},
        {"nutrition hidden", [&] { return s.IsNutritionOn(); }, 0},
        {"screensaver off", [&] { return s.IsScreensaverOn(); }, 0},
        {"auto sleep on", [&] { return s.IsAutoSleepOn(); }, 1},
        {"brand timeout on", [&] { return s.IsBrandTimeoutOn(); }, 1},
        {"dispense timeout off", [&] { return s.IsDispenseTimeoutOn(); }, 0},
        {"screen idle 0 is 2", [&] { return s.GetLightLevel(LIGHT_SCREEN, UI_IDLE); }, 2},
        {"dispense 250 held to 100", [&] { return s.GetLightLevel(LIGHT_SCREEN, UI_DISPENSE); }, 100},
        {"nozzle idle 150 is 100", [&] { return s.GetLightLevel(LIGHT_NOZZLE, UI_IDLE); }, 100},
        {"nozzle dispense follows idle", [&] { return s.GetLightLevel(LIGHT_NOZZLE, UI_DISPENSE); }, 100},
        {"missing ribbon idle", [&] { return s.GetLightLevel(LIGHT_RIBBON, UI_IDLE); }, 100},
        {"missing ribbon dispense", [&] { return s.GetLightLevel(LIGHT_RIBBON, UI_DISPENSE); }, 100},
        {"negative idle is 100", [&] { return s.GetLightLevel(LIGHT_ACCSCREEN, UI_IDLE); }, 100},
        {"dispense as written", [&] { return s.GetLightLevel(LIGHT_ACCSCREEN, UI_DISPENSE); }, 40},
        {"brightness 101", [&] { return ribbon.GetBrightness(); }, 100},
        {"speed", [&] { return ribbon.GetSpeed(); }, 55},
        {"sequence", [&] { return ribbon.GetType(); }, cfglight::TYPE_SEQUENCE},
        {"active 0 is 1", [&] { return ribbon.GetActive(); }, 1},
        {"first sequence only", [&] { return ribbon.GetColorCount(); }, 3},
        {"#F00", [&] { return ribbon.GetColor(0).GetValue(); }, 0xFF0000},
        {"#00ff00", [&] { return ribbon.GetColor(1).GetValue(); }, 0x00FF00},
        {"invalid colour is black", [&] { return ribbon.GetColor(2).GetValue(); }, 0},
        {"past the end is black", [&] { return ribbon.GetColor(7).GetValue(); }, 0},
        {"ss above the bound", [&] { return s.GetScreensaverDelay(); }, 60000},
        {"the setters' bound survives", [&] { return s.GetAutoSleepDelay(); }, 86400000},
        {"brandto below the bound", [&] { return s.GetBrandTimeout(); }, 1000},
        {"negative dispenseto", [&] { return s.GetDispenseTimeout(); }, 30000},
        {"pour -3", [&] { return s.GetPortion(0)[PORTION_POUR]; }, 0},
        {"settle 45", [&] { return s.GetPortion(0)[PORTION_SETTLE]; }, 30},
        {"topoff 12000", [&] { return s.GetPortion(0)[PORTION_TOPOFF]; }, 9999},
        {"m pour", [&] { return s.GetPortion(1)[PORTION_POUR]; }, 300.5},
        {"m settle missing", [&] { return s.GetPortion(1)[PORTION_SETTLE]; }, 0},
        {"l missing", [&] { return s.GetPortion(2)[PORTION_POUR]; }, 493},
        {"l enabled", [&] { return s.IsSizeEnabled(2); }, 1},
        {"unparsable pour", [&] { return s.GetPortion(3)[PORTION_POUR]; }, 730},
        {"empty settle", [&] { return s.GetPortion(3)[PORTION_SETTLE]; }, 0},
        {"nan topoff", [&] { return s.GetPortion(3)[PORTION_TOPOFF]; }, 0},
        {"x disabled", [&] { return s.IsSizeEnabled(3); }, 0},
        {"so1 older form", [&] { return double(s.GetSOTargets(0)); }, double(s.GetSOTargetBit(B1))},
        {"so2", [&] { return double(s.GetSOTargets(1)); }, double(1 | s.GetSOTargetBit(F1))},
        {"so3 unknown valve", [&] { return double(s.GetSOTargets(2)); }, 0},
        {"tick out of range", [&] { return s.GetPriceTick(); }, 10},
        {"unit", [&] { return s.GetDrinkPriceUnit(); }, 2.5},
        {"global price", [&] { return double(s.GetDrinkGlobalPrice().GetScaled(2)); }, 125},
        {"negative fee", [&] { return double(s.GetTransactionFee().GetScaled(2)); }, 0},
        {"portion price", [&] { return double(s.GetPortionPrice(0).GetScaled(2)); }, 50},
        {"unparsable portion price", [&] { return double(s.GetPortionPrice(1).GetScaled(2)); }, 0},
        {"custom dayparts", [&] { return s.IsCustomDayparts(); }, 1},
        {"dayparts with a file", [&] { return s.GetDaypartCount(); }, 2},
        {"from", [&] { return s.GetDaypart(0).uFrom; }, 6 * 3600 + 30 * 60},
        {"to", [&] { return s.GetDaypart(0).uTo; }, 11 * 3600},
        {"active", [&] { return s.GetDaypart(0).bActive; }, 1},
        {"missing times", [&] { return s.GetDaypart(1).uFrom + s.GetDaypart(1).uTo + s.GetDaypart(1).bActive; }, 0},
        {"soda button", [&] { return s.GetWaterBtnConfig(WATERBTN_SODA); }, W1},
        {"a brand valve is no water button", [&] { return s.GetWaterBtnConfig(WATERBTN_WATER); }, -1},
    };
    // The lambdas are evaluated here and not when the table is built, so all of them see the state
    // after the load.
    for (const loadcase& c : CASES) {
        EXPECT_DOUBLE_EQ(c.fnValue(), c.dExpected) << c.szWhat;
    }
    EXPECT_EQ(s.GetDaypart(1).sFile, wstr(L"night.xml"));

    // Shows which corrections reach the document. Screen idle reads as 2 but stays "0" in the
    // file, and pour reads as 0 but stays "-3", while the idle level of the nozzle is rewritten as
    // 100. The valve list is brought into line with the model: "ghost" and the second W1 go, and
    // there is one entry for each of the nine valves. Elements unknown to the settings, such as
    // uispecific, are kept.
    const doccase DOC[] = {
        {"/settings/modes/ratio", "no ice"},
        {"/settings/modes/interface", "self"},
        {"/settings/lighting/screen/idle", "0"},
        {"/settings/lighting/nozzle/idle", "100"},
        {"/settings/lighting/ribbon/idle", "100"},
        {"/settings/lighting/accscreen/idle", "100"},
        {"/settings/portions/s/pour", "-3"},
        {"/settings/portions/m/settle", ""},
        {"/settings/portions/m/topoff", ""},
        {"/settings/portions/l/pour", "493"},
        {"/settings/portions/l/settle", "0"},
        {"/settings/portions/l/topoff", "0"},
        {"/settings/portions/x/pour", "730"},
        {"/settings/so/so1/text()", "<absent>"},
        {"/settings/so/so1/valve", "B1"},
        {"/settings/so/so3/valve", "<absent>"},
        {"/settings/so/so3", ""},
        {"/settings/so/so10", ""},
        {"/settings/pricing/portions/s", "0.50"},
        {"/settings/pricing/portions/m", "<absent>"},
        {"/settings/waterbtns/water", ""},
        {"/settings/uispecific/keep", "as it is"},
        {"count(/settings/valves/valve)", "9"},
        {"/settings/valves/valve[physical='ghost']", "<absent>"},
        {"count(/settings/valves/valve[physical='W1'])", "1"},
        {"/settings/valves/valve[physical='W1']/type", "water"},
        {"/settings/valves/valve[physical='W2']/managerso", "auto"},
        {"/settings/valves/valve[physical='W3']/physical", "W3"},
    };
    for (const doccase& c : DOC) {
        EXPECT_EQ(Text(c.szExpr), c.szExpected) << c.szExpr;
    }
    // Entries without a name cannot be matched to a model valve and must have been removed.
    EXPECT_EQ(Count("/settings/valves/valve[not(physical)]"), 0);

    // The units event first; the valves' event; the main page and the data log at the end.
    std::vector<uint32_t> vCodes = EventCodes();
    // Needed before front and back, which are undefined on an empty vector.
    ASSERT_FALSE(vCodes.empty());
    EXPECT_EQ(vCodes.front(), PAGEEVENT_UNITS_CHANGED);
    EXPECT_EQ(vCodes.back(), PAGEEVENT_VALVES_CHANGED);
    // The configuration report comes last, when the settings are complete.
    std::vector<uint32_t> vCalls = {CALL_SSRESCAN, CALL_SHOWMAINPAGE, CALL_LOGCONFIG};
    EXPECT_EQ(s_vCalls, vCalls);
}

// Checks each valve's record after the merge of three sources: the settings file, the defaults of
// the model, and the values of the brand or flavor it carries.
TEST_F(CfgSetting, PerValveRecords)
{
    ASSERT_TRUE(Load(Fixture("settings.xml")));
    // Expected record of one valve. A syrup of -1 means that no brand or flavor is assigned; such
    // rows show the ratio 5.
    struct valvecase {
        uint32_t uValve;
        uint32_t uFunction;
        uint32_t uTech;
        int32_t iSyrup;
        float fRatio;
        uint32_t uWater;
        float fCal0;
        uint32_t uSOManager;
    };
    const valvecase CASES[] = {
        {W1, cfgvalve::WATER, cfgvalve::FCV, -1, 5.0f, cfgvalve::MIDCARB, 36.97f, cfgvalve::SO_AUTO},
        {W2, cfgvalve::WATER, cfgvalve::FCV, -1, 5.0f, cfgvalve::NCARB, 36.97f, cfgvalve::SO_AUTO},
        // ratio 50 held to the model's 12; premix, which needs no water valve, stays
        {B1, cfgvalve::BRAND, cfgvalve::FCV, COLA, 12.0f, cfgvalve::PREMIX, 36.97f, cfgvalve::SO_OUT},
        // the brand's ratio 40 held to 12; the brand's still water
        {B2, cfgvalve::BRAND, cfgvalve::LVV, LEMON, 12.0f, cfgvalve::NCARB, 0.074f, cfgvalve::SO_AUTO},
        // the mount refuses LVV: the model's default configuration
        {B3, cfgvalve::BRAND, cfgvalve::FCV, COLA, 5.5f, cfgvalve::MIDCARB, 36.97f, cfgvalve::SO_AUTO},
        // ratio 0.5 is no ratio: the flavour's own
        {F1, cfgvalve::FLAVOR, cfgvalve::FCV, CHERRY, 20.0f, 0, 1.84f, cfgvalve::SO_AUTO},
        {F2, cfgvalve::FLAVOR, cfgvalve::FCV, -1, 5.0f, 0, 1.84f, cfgvalve::SO_AUTO},
        // LCV brands draw their water from the LVV row
        {B4, cfgvalve::BRAND, cfgvalve::LCV, COLA, 5.5f, cfgvalve::NCARB, 0, cfgvalve::SO_READY},
        {W3, cfgvalve::WATER, cfgvalve::LVV, -1, 5.0f, cfgvalve::NCARB, 358.0f, cfgvalve::SO_AUTO},
    };
    // Compares the record first and then the controller's module, so a failure tells whether the
    // value or its transfer is wrong.
    for (const valvecase& c : CASES) {
        SCOPED_TRACE(c.uValve);
        const cfgvalve& v = Valve(c.uValve);
        EXPECT_EQ(v.GetIndex(), int32_t(c.uValve));
        EXPECT_EQ(v.GetFunction(), c.uFunction);
        EXPECT_EQ(v.GetTech(), c.uTech);
        EXPECT_EQ(v.GetSyrup(), c.iSyrup);
        EXPECT_FLOAT_EQ(v.GetRatio(), c.fRatio);
        EXPECT_EQ(v.GetWaterType(), c.uWater);
        EXPECT_FLOAT_EQ(v.GetCalibration(0), c.fCal0);
        EXPECT_EQ(v.GetSoldOutManager(), c.uSOManager);
        // What the controller drives is what the record says.
        ctlmodule module = ctl::GetModule(c.uValve);
        EXPECT_FLOAT_EQ(module.afCal[0], c.fCal0);
        // The controller addresses solenoids by the model's logical number, not by the valve
        // index.
        EXPECT_EQ(module.nSolA, vCfgModel.GetValve(c.uValve).iLogical);
    }
    // The module type follows function and tech together: LVV gives VOLSM for a brand and VOLWM
    // for water, while LCV and FCV map to types of their own. Only VOLSM is checked for a second
    // solenoid here, number 5 on B2.
    EXPECT_EQ(ctl::GetModule(B2).nType, MODTYPE::VOLSM);
    EXPECT_EQ(ctl::GetModule(B2).nSolB, 5);
    EXPECT_EQ(ctl::GetModule(W3).nType, MODTYPE::VOLWM);
    EXPECT_EQ(ctl::GetModule(B4).nType, MODTYPE::LCV);
    EXPECT_EQ(ctl::GetModule(F1).nType, MODTYPE::FCV);

    EXPECT_TRUE(Valve(B1).HasFlowMeter());
    EXPECT_FALSE(Valve(B3).HasFlowMeter());
    EXPECT_TRUE(Valve(B2).IsXCarb());
    EXPECT_FALSE(Valve(B4).IsXCarb());
    // A single bad calibration does not discard the others: B2 lost its first value and took the
    // default 0.074, but its second one is kept.
    EXPECT_FLOAT_EQ(Valve(B2).GetCalibration(1), 7.5f);
    EXPECT_TRUE(Valve(B1).IsFlavorAllowed(F1));
    EXPECT_FALSE(Valve(B1).IsFlavorAllowed(F2));

    // The document side of the same rules. B1 runs with 12 although its element still says 50,
    // whereas a ratio too low to be one, as on F1, is removed. B3's type and tech go because its
    // mount refuses them, so the model's default decides again.
    const doccase DOC[] = {
        // a calibration of another configuration goes
        {"/settings/valves/valve[physical='B1']/calibration", "<absent>"},
        {"/settings/valves/valve[physical='B1']/ratio", "50"},
        {"/settings/valves/valve[physical='B2']/calibration/value", "<absent>"},
        {"/settings/valves/valve[physical='B2']/calibration/value2", "7.5"},
        {"/settings/valves/valve[physical='B3']/type", "<absent>"},
        {"/settings/valves/valve[physical='B3']/tech", "<absent>"},
        {"/settings/valves/valve[physical='F1']/ratio", "<absent>"},
        {"/settings/valves/valve[physical='F1']/brand", "<absent>"},
        {"/settings/valves/valve[physical='F2']/flavor", ""},
        {"/settings/valves/valve[physical='B2']/water", "<absent>"},
    };
    for (const doccase& c : DOC) {
        EXPECT_EQ(Text(c.szExpr), c.szExpected) << c.szExpr;
    }
}

// A settings file that cannot be used is no error for the caller: Load returns true and goes on
// from the defaults, unlike the model's load, which fails.
TEST_F(CfgSetting, MissingOrMalformedFilesStartFromDefaults)
{
    // The last entry is well-formed XML with the wrong root element, which counts as unusable too.
    // The cast gives the list a single element type.
    for (const char* szContent : {static_cast<const char*>(nullptr), "<settings><modes>", "<other/>"}) {
        SCOPED_TRACE(szContent ? szContent : "missing");
        // Removes the previous round's file, so that the null entry really means a missing one.
        unlink(SettingsPath().c_str());
        if (szContent) {
            Dir().Write("var/kelvro/settings.xml", szContent);
        }
        logcapture log;
        ASSERT_TRUE(Reload());
        EXPECT_TRUE(log.Contains("Could not open settings.xml"));
        EXPECT_EQ(vCfgSetting.GetScreensaverDelay(), 60000u);
        EXPECT_TRUE(vCfgSetting.IsCrewMode());
        EXPECT_TRUE(vCfgSetting.IsNutritionOn());
        // The defaults are written into the new document as well, so a later save produces a full
        // file.
        EXPECT_EQ(Text("/settings/modes/interface"), "crew");
        EXPECT_EQ(Text("/settings/portions/s/pour"), "248");
        EXPECT_EQ(Text("/settings/portions/x/pour"), "730");
        // One entry per model valve is created even when the file had none.
        EXPECT_EQ(Count("/settings/valves/valve"), int32_t(VALVE_CNT));
        // Model defaults: brands without a brand, so no buttons.
        EXPECT_EQ(Valve(B1).GetFunction(), cfgvalve::BRAND);
        EXPECT_EQ(vCfgSetting.GetBrandButtonCount(), 0u);
    }
}

// Valve and light objects outlive a load, but the nodes they write to do not. Each of them has to
// be tied to the new document, including those for which the new file has no entry.
TEST_F(CfgSetting, ReloadDropsEveryReferenceIntoTheOldDocument)
{
    ASSERT_TRUE(Load(Fixture("settings.xml")));
    // Taken before the second load on purpose and used again after it.
    cfglight& ribbon = vCfgSetting.GetRibbonIdleLight(LIGHT_RIBBON, UI_IDLE);
    ASSERT_TRUE(Load(SettingsXml("<valves><valve><physical>B1</physical><ratio>7</ratio></valve></valves>")));
    // Setters write into the new document (the sanitizers and Valgrind see
    // any write into the freed one).
    Valve(B1).SetRatio(8);
    // W2 is not in the new file. The setter still finds a place to write, because the load adds an
    // entry for each model valve.
    Valve(W2).SetSoldOutManager(cfgvalve::SO_OUT);
    ribbon.SetSpeed(33);
    // Reading through the current document shows that the writes arrived there and not just in
    // memory.
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/ratio"), "8");
    EXPECT_EQ(Text("/settings/valves/valve[physical='W2']/managerso"), "out");
    EXPECT_EQ(Text("/settings/lighting/rgbribbon/idle/speed"), "33");
    EXPECT_FLOAT_EQ(Valve(B1).GetRatio(), 8);
}

// Edits many kinds of settings and checks that a save and a reload change neither the values nor
// the bytes of the document.
TEST_F(CfgSetting, EditSaveReloadGivesTheEditedDocument)
{
    ASSERT_TRUE(Load(Fixture("settings.xml")));
    cfgsetting& s = vCfgSetting;
    s.SetIceMode(true);
    s.SetPortionStep(1, PORTION_SETTLE, 4.25f);
    s.SetSizeEnabled(3, true);
    s.SetScreensaverDelay(86400000);
    s.SetLightLevel(LIGHT_NOZZLE, UI_DISPENSE, 35);
    // Input 4 gets two targets, the valve B2 and the target -1, which has a bit and an element of
    // its own beside the valves.
    s.SetSOTarget(4, int32_t(B2), true);
    s.SetSOTarget(4, -1, true);
    s.SetDaypart(wstr(L"evening.xml"), true, 18 * 3600, 22 * 3600 + 15);
    s.GetRibbonIdleLight(LIGHT_RIBBON, UI_IDLE).SetActive(2);
    s.GetRibbonIdleLight(LIGHT_RIBBON, UI_IDLE).SetColor(1, rgbcolor(0x123456));
    s.SetVolumeUnit(UNIT_METRIC);
    s.SetWaterBtnConfig(WATERBTN_WATER, int32_t(W2));
    Valve(B1).SetRatio(3.25f);
    Valve(B1).SetSoldOutManager(cfgvalve::SO_READY);
    ASSERT_TRUE(Valve(B2).SetCalibration(0, 0.08f));
    Valve(B4).SetXCarb(true);
    Valve(B2).SetWaterType(cfgvalve::PREMIX);

    // Taken before saving, so the file can be compared with the document exactly as it was edited.
    std::string sEdited = Serialized();
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(ReadFileBytes(SettingsPath()), sEdited);
    // The temporary file used for saving must be gone once the save has succeeded.
    EXPECT_FALSE(FileExists(SettingsPath() + ".tmp"));
    ASSERT_TRUE(Reload());
    // Loading corrects documents, so equal bytes prove that it finds nothing left to correct in
    // one that was edited through the setters.
    EXPECT_EQ(Serialized(), sEdited);

    EXPECT_TRUE(s.GetIceMode());
    EXPECT_FLOAT_EQ(s.GetPortion(1)[PORTION_SETTLE], 4.25f);
    EXPECT_TRUE(s.IsSizeEnabled(3));
    EXPECT_EQ(s.GetScreensaverDelay(), 86400000u);
    EXPECT_EQ(s.GetLightLevel(LIGHT_NOZZLE, UI_DISPENSE), 35u);
    // Bit 0 is the target -1, and a valve's bit lies one above its index: B2 has index 3, hence
    // bit 4 with the value 16, and the sum is 17.
    EXPECT_EQ(s.GetSOTargets(4), 1 | cfgsetting::GetSOTargetBit(B2));
    bool bActive = false;
    uint32_t uFrom = 0, uTo = 0;
    ASSERT_TRUE(s.FindDaypart(wstr(L"evening.xml"), bActive, uFrom, uTo));
    EXPECT_EQ(uTo, 22u * 3600 + 15);
    EXPECT_EQ(s.GetRibbonIdleLight(LIGHT_RIBBON, UI_IDLE).GetColor(1).GetValue(), 0x123456u);
    // Water buttons are numbered without gaps. The soda button is set to W1 and takes number 0, so
    // the still-water button becomes number 1.
    EXPECT_EQ(s.GetWaterButtonValve(1), int32_t(W2));
    EXPECT_FLOAT_EQ(Valve(B1).GetRatio(), 3.25f);
    EXPECT_EQ(Valve(B1).GetSoldOutManager(), cfgvalve::SO_READY);
    EXPECT_FLOAT_EQ(Valve(B2).GetCalibration(0), 0.08f);
    EXPECT_TRUE(Valve(B4).IsXCarb());
    EXPECT_EQ(Valve(B2).GetWaterType(), cfgvalve::PREMIX);
}

// Provokes the failure at the last step of the save, when the target is to be replaced. The edits
// must stay in memory, so that a later save can still store them.
TEST_F(CfgSetting, AFailedSaveIsReportedAndKeepsTheDocument)
{
    ASSERT_TRUE(Load(Fixture("settings.xml")));
    vCfgSetting.SetIceMode(true);
    std::string sEdited = Serialized();
    // Nothing can be renamed over a folder that holds a file.
    ASSERT_EQ(unlink(SettingsPath().c_str()), 0);
    // Writing a file below this path turns settings.xml into a folder that is not empty, which a
    // rename cannot replace.
    Dir().Write("var/kelvro/settings.xml/keep", "x");
    // Drops the calls that the load and the edit above have recorded, leaving those of the save
    // alone.
    s_vCalls.clear();
    logcapture log;
    stdoutcapture out;
    EXPECT_FALSE(vCfgSetting.Save());
    EXPECT_TRUE(log.Contains("Could not save settings.xml"));
    EXPECT_EQ(ReadFileBytes(SettingsPath() + "/keep"), "x");
    EXPECT_EQ(Serialized(), sEdited);
    // The configuration is reported to the data log even though the file could not be written,
    // since the settings in memory are in force anyway.
    EXPECT_EQ(s_vCalls, std::vector<uint32_t>{CALL_LOGCONFIG});
    // No temporary file is left behind.
    std::unique_ptr<DIR, int (*)(DIR*)> pDir(opendir(Dir().File("var/kelvro").c_str()), closedir);
    ASSERT_TRUE(pDir);
    // Scans the whole folder and not one fixed name, so the check holds whatever the temporary
    // file is called.
    for (dirent* pEnt = readdir(pDir.get()); pEnt; pEnt = readdir(pDir.get())) {
        EXPECT_EQ(std::string(pEnt->d_name).find(".tmp"), std::string::npos) << pEnt->d_name;
    }
}

// A setter may store only what the loader accepts unchanged. Otherwise a value would differ after
// the next start, which is why each one is read both before and after a reload.
TEST_F(CfgSetting, TimingSettersAndLoaderAgree)
{
    struct timingcase {
        // Member pointers let one loop run the same steps over several pairs of setter and getter.
        void (cfgsetting::*pfnSet)(uint32_t);
        uint32_t (cfgsetting::*pfnGet)() const;
        uint32_t uSet;
        uint32_t uStored;
    };
    // Times are in milliseconds. 500 is raised to the lower bound 1000, 0 to 10000, and 90000000
    // is cut to 86400000, which is 24 hours. The bound itself and 12345 in the middle pass
    // unchanged.
    const timingcase CASES[] = {
        {&cfgsetting::SetBrandTimeout, &cfgsetting::GetBrandTimeout, 500, 1000},
        {&cfgsetting::SetScreensaverDelay, &cfgsetting::GetScreensaverDelay, 0, 10000},
        {&cfgsetting::SetDispenseTimeout, &cfgsetting::GetDispenseTimeout, 90000000, 86400000},
        {&cfgsetting::SetAutoSleepDelay, &cfgsetting::GetAutoSleepDelay, 86400000, 86400000},
        {&cfgsetting::SetAutoSleepDelay, &cfgsetting::GetAutoSleepDelay, 12345, 12345},
    };
    for (const timingcase& c : CASES) {
        // Starts each case from defaults, so that a value left by the previous case cannot pass
        // for the stored one.
        ASSERT_TRUE(Load(SettingsXml("")));
        (vCfgSetting.*c.pfnSet)(c.uSet);
        EXPECT_EQ((vCfgSetting.*c.pfnGet)(), c.uStored) << c.uSet;
        ASSERT_TRUE(vCfgSetting.Save());
        ASSERT_TRUE(Reload());
        EXPECT_EQ((vCfgSetting.*c.pfnGet)(), c.uStored) << "after reload " << c.uSet;
    }
}

// Applies the range rules through the setters. Here the document takes the corrected value as
// well: a settle of 45 is written as "30".
TEST_F(CfgSetting, PortionAndLightSetters)
{
    ASSERT_TRUE(Load(SettingsXml("")));
    vCfgSetting.SetPortionStep(0, PORTION_SETTLE, 45);
    EXPECT_FLOAT_EQ(vCfgSetting.GetPortion(0)[PORTION_SETTLE], 30);
    EXPECT_EQ(Text("/settings/portions/s/settle"), "30");
    vCfgSetting.SetPortionStep(2, PORTION_POUR, -1);
    EXPECT_FLOAT_EQ(vCfgSetting.GetPortion(2)[PORTION_POUR], 0);
    // A NaN compares false with any bound, so plain clamping could let it through; the setter has
    // to turn it into 0.
    vCfgSetting.SetPortionStep(2, PORTION_TOPOFF, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(vCfgSetting.GetPortion(2)[PORTION_TOPOFF], 0);
    vCfgSetting.SetSizeEnabled(1, false);
    // The element is a flag that counts by its presence: an empty one disables the size, and
    // enabling removes it.
    EXPECT_EQ(Text("/settings/portions/m/disabled"), "");
    vCfgSetting.SetSizeEnabled(1, true);
    EXPECT_EQ(Text("/settings/portions/m/disabled"), "<absent>");

    // What the setters store is what a reload gives.
    struct lightcase {
        uint32_t uLight;
        uint32_t uState;
        uint32_t uSet;
        uint32_t uStored;
    };
    // The lower bound depends on light and state. The idle screen is held at 2 or more, but the
    // same screen may go to 0 while dispensing, and so may the idle nozzle.
    const lightcase LIGHTS[] = {
        {LIGHT_SCREEN, UI_DISPENSE, 250, 100}, {LIGHT_SCREEN, UI_IDLE, 0, 2},    {LIGHT_SCREEN, UI_DISPENSE, 0, 0},
        {LIGHT_NOZZLE, UI_IDLE, 0, 0},         {LIGHT_ACCSCREEN, UI_IDLE, 1, 1},
    };
    for (const lightcase& c : LIGHTS) {
        vCfgSetting.SetLightLevel(c.uLight, c.uState, c.uSet);
        EXPECT_EQ(vCfgSetting.GetLightLevel(c.uLight, c.uState), c.uStored) << c.uLight << " " << c.uSet;
    }
    ASSERT_TRUE(vCfgSetting.Save());
    ASSERT_TRUE(Reload());
    for (const lightcase& c : LIGHTS) {
        // The row with 250 is left out because a later row sets the same light and state to 0;
        // after the reload, 0 is the value to be found, not 100.
        if (c.uSet != 250) {
            EXPECT_EQ(vCfgSetting.GetLightLevel(c.uLight, c.uState), c.uStored) << "reloaded " << c.uLight;
        }
    }
}

// Covers the mapping between target numbers and bits, and the adding and removing of targets in
// memory and in the document.
TEST_F(CfgSetting, SoldOutTargets)
{
    ASSERT_TRUE(Load(SettingsXml("")));
    cfgsetting& s = vCfgSetting;
    // The target -1 has bit 0 and valve n has bit n + 1, so valve 0 gives 2. A number below -1 has
    // no bit and gives 0. GetSOTargetId is the inverse: bit 5 belongs to valve 4.
    EXPECT_EQ(cfgsetting::GetSOTargetBit(-1), 1u);
    EXPECT_EQ(cfgsetting::GetSOTargetBit(0), 2u);
    EXPECT_EQ(cfgsetting::GetSOTargetBit(-2), 0u);
    EXPECT_EQ(cfgsetting::GetSOTargetId(0), -1);
    EXPECT_EQ(cfgsetting::GetSOTargetId(5), 4);
    // Nine valves and the one additional target give ten.
    EXPECT_EQ(s.GetSOTargetCount(), uint32_t(VALVE_CNT) + 1);

    s.SetSOTarget(0, 4, true);
    // Repeats the call to show that a target already set gets no second element.
    s.SetSOTarget(0, 4, true);
    EXPECT_EQ(Count("/settings/so/so1/valve"), 1);
    EXPECT_EQ(Text("/settings/so/so1/valve"), "B3");
    EXPECT_TRUE(s.IsSOTarget(0, 4));
    s.SetSOTarget(0, -1, true);
    // The target -1 is no valve and has no name to store, so it is written as an empty co2
    // element.
    EXPECT_EQ(Text("/settings/so/so1/co2"), "");
    s.SetSOTarget(0, int32_t(VALVE_CNT), true); // no such valve
    // Valve 4 has bit 5, so the mask is 1 | 32 = 33; the call with a valve index past the model
    // has added nothing.
    EXPECT_EQ(s.GetSOTargets(0), 1 | cfgsetting::GetSOTargetBit(4));
    s.SetSOTarget(0, 4, false);
    EXPECT_EQ(Count("/settings/so/so1/valve"), 0);
    EXPECT_EQ(s.GetSOTargets(0), 1u);

    s.SetSOTarget(9, 1, true);
    s.ClearSOTargets();
    // Clearing empties the inputs but keeps their elements, one for each of the SO_COUNT inputs.
    EXPECT_EQ(Count("/settings/so/*"), int32_t(SO_COUNT));
    EXPECT_EQ(Count("/settings/so/*/*"), 0);
    EXPECT_EQ(s.GetSOTargets(9), 0u);
    EXPECT_EQ(cfgsetting::GetSOExtraTargetId(0), -1);
}

// Covers the two kinds of list in the settings, ribbon colors and dayparts, with their rules for
// growing, gaps and removal.
TEST_F(CfgSetting, RibbonColoursAndDayparts)
{
    ASSERT_TRUE(Load(SettingsXml("<lighting><rgbribbon><idle><sequence><color>#FFFFFF</color><active>2</active>"
                                 "</sequence></idle></rgbribbon></lighting>")));
    cfglight& ribbon = vCfgSetting.GetRibbonIdleLight(LIGHT_RIBBON, UI_IDLE);
    ASSERT_EQ(ribbon.GetColorCount(), 1u);
    ribbon.SetColor(3, rgbcolor(0xFF)); // beyond the active count
    EXPECT_EQ(ribbon.GetColorCount(), 1u);
    // Index 2 equals the active count and is still taken, while 3 above was ignored. The list
    // grows from one color to three, and the gap at index 1 is filled with black. XPath counts
    // from 1, so index 1 is color[2] in the document.
    ribbon.SetColor(2, rgbcolor(0xABCDEF));
    EXPECT_EQ(ribbon.GetColorCount(), 3u);
    EXPECT_EQ(ribbon.GetColor(1).GetValue(), 0u);
    EXPECT_EQ(Text("/settings/lighting/rgbribbon/idle/sequence/color[2]"), "#000000");
    EXPECT_EQ(Text("/settings/lighting/rgbribbon/idle/sequence/color[3]"), "#ABCDEF");
    // The setter ignores 0 and the count stays 2. The loader treats a written 0 differently and
    // makes it 1.
    ribbon.SetActive(0);
    EXPECT_EQ(ribbon.GetActive(), 2u);
    ribbon.SetActive(1000000);
    EXPECT_EQ(ribbon.GetActive(), cfglight::MAX_COLORS);

    // Without an ssdayparts element a daypart lives in memory only.
    vCfgSetting.SetDaypart(wstr(L"a'b\".xml"), true, 60, 120);
    // The name holds both kinds of quote, so no XPath 1.0 string literal can contain it; the entry
    // must still be kept in memory.
    EXPECT_EQ(vCfgSetting.GetDaypartCount(), 1u);
    EXPECT_EQ(Count("//daypart"), 0);

    ASSERT_TRUE(Load(SettingsXml("<ssdayparts><daypart><file>a.xml</file><from>1</from></daypart></ssdayparts>")));
    // Updates the entry that the file already has. 7261 seconds are 2 * 3600 + 60 + 1, written as
    // 02:01:01.
    vCfgSetting.SetDaypart(wstr(L"a.xml"), true, 3600, 7261);
    // Times wrap at midnight: 86400 + 59 leaves 59 seconds. The apostrophe in the name also tests
    // the search for a name that cannot stand between single quotes.
    vCfgSetting.SetDaypart(wstr(L"it's.xml"), false, 0, 86400 + 59);
    EXPECT_EQ(Text("/settings/ssdayparts/daypart[file='a.xml']/to"), "02:01:01");
    EXPECT_EQ(Text("/settings/ssdayparts/daypart[file='a.xml']/active"), "");
    // Addressed by position, because the apostrophe in its name would end the quoted string in the
    // expression.
    EXPECT_EQ(Text("/settings/ssdayparts/daypart[2]/to"), "00:00:59");
    // The results start with values other than the expected ones, so a search that succeeds
    // without filling them in would be noticed.
    bool bActive = true;
    uint32_t uFrom = 1, uTo = 0;
    ASSERT_TRUE(vCfgSetting.FindDaypart(wstr(L"it's.xml"), bActive, uFrom, uTo));
    EXPECT_EQ(uTo, 59u);
    EXPECT_FALSE(bActive);
    EXPECT_EQ(Text("/settings/ssdayparts/daypart[2]/active"), "<absent>");
    // Deletion must find the name with the apostrophe as well, and must remove the entry from
    // memory and document alike.
    vCfgSetting.DeleteDaypart(wstr(L"it's.xml"));
    EXPECT_EQ(Count("/settings/ssdayparts/daypart"), 1);
    EXPECT_EQ(vCfgSetting.GetDaypartCount(), 1u);
    vCfgSetting.ClearDayparts();
    EXPECT_EQ(Count("/settings/ssdayparts/daypart"), 0);
    EXPECT_EQ(vCfgSetting.GetDaypartCount(), 0u);
}

// Covers settings that depend on something outside the file: the interface restriction and the
// availability of a custom background.
TEST_F(CfgSetting, ModesAndRestrictions)
{
    ASSERT_TRUE(Load(SettingsXml("")));
    cfgsetting& s = vCfgSetting;
    // The restriction acts at once. It switches from the default crew mode to self service and
    // writes that into the document.
    s.SetInterfaceRestriction(RESTRICT_SELF);
    EXPECT_FALSE(s.IsCrewMode());
    EXPECT_EQ(Text("/settings/modes/interface"), "self");
    s.SetCrewMode(true);
    EXPECT_FALSE(s.IsCrewMode());
    // The restriction holds over a reload too.
    ASSERT_TRUE(Reload());
    // Nothing was saved, so the file on disk is still empty and would give crew mode; the
    // restriction, which is kept in memory, has to win over it.
    EXPECT_FALSE(s.IsCrewMode());
    // Lifting the restriction makes the setter effective again.
    s.SetInterfaceRestriction(RESTRICT_NONE);
    s.SetCrewMode(true);
    EXPECT_TRUE(s.IsCrewMode());

    s.SetCustomBackground(true); // no custom background in the layout
    EXPECT_FALSE(s.IsCustomBackground());
    s.SetCustomBackgroundAvailable(true);
    s.SetCustomBackground(true);
    EXPECT_EQ(Text("/settings/modes/custbg"), "");
    // Withdrawing the background switches the setting off and removes its element, so no stale
    // choice remains in the document.
    s.SetCustomBackgroundAvailable(false);
    EXPECT_FALSE(s.IsCustomBackground());
    EXPECT_EQ(Text("/settings/modes/custbg"), "<absent>");

    m_env.ClearEvents();
    s.SetUse12Hour(true);
    s.SetVolumeUnit(UNIT_US);
    s.SetVolumeUnit(UNIT_US);
    // The three setter calls above must give exactly two events, as an event marks a change and
    // not each call.
    EXPECT_EQ(EventCodes(), (std::vector<uint32_t>{PAGEEVENT_UNITS_CHANGED, PAGEEVENT_UNITS_CHANGED}));
    EXPECT_EQ(cfgsetting::GetVolumeUnitName(UNIT_US), 187u);
    EXPECT_EQ(Text("/settings/formats/time/use12hour"), "");
}

// Covers the numbering of buttons, which skips unusable valves, and the selection of a water
// source for a brand. Buttons and slots count from 0 and are not valve indexes.
TEST_F(CfgSetting, ButtonMapsAndWaterChoicesOfASmallDispenser)
{
    ASSERT_TRUE(Load(Fixture("settings.xml")));
    cfgsetting& s = vCfgSetting;
    EXPECT_EQ(s.GetBrandButtonCount(), 4u);
    EXPECT_EQ(s.GetBrandButtonValve(0), int32_t(B1));
    EXPECT_EQ(s.GetBrandButtonValve(3), int32_t(B4));
    // Both the first number past the end and one far beyond it give -1.
    EXPECT_EQ(s.GetBrandButtonValve(4), -1);
    EXPECT_EQ(s.GetBrandButtonValve(99), -1);
    // There are two flavor valves, but F2 has no flavor assigned and so gets no slot.
    EXPECT_EQ(s.GetFlavorSlotCount(), 1u);
    EXPECT_EQ(s.GetFlavorSlotValve(0), int32_t(F1));
    EXPECT_EQ(s.GetWaterButtonCount(), 1u);
    EXPECT_TRUE(s.IsSodaWaterButton(0));
    EXPECT_FALSE(s.IsSodaWaterButton(1));
    // The arguments are a button and a slot, not valves. Button 0 is B1 and slot 0 is F1; slot 1
    // does not exist and is refused.
    EXPECT_TRUE(s.IsBrandFlavorAllowed(0, 0));
    EXPECT_FALSE(s.IsBrandFlavorAllowed(1, 0));
    EXPECT_FALSE(s.IsBrandFlavorAllowed(0, 1));
    EXPECT_FALSE(s.IsWaterFlavorAllowed(0, 0));

    // Only the still-water button set: it is water button 0.
    s.SetWaterBtnConfig(WATERBTN_SODA, -1);
    s.SetWaterBtnConfig(WATERBTN_WATER, int32_t(W2));
    EXPECT_EQ(s.GetWaterButtonCount(), 1u);
    EXPECT_EQ(s.GetWaterButtonValve(0), int32_t(W2));
    EXPECT_FALSE(s.IsSodaWaterButton(0));
    // Clearing a button leaves its element in place without text.
    EXPECT_EQ(Text("/settings/waterbtns/soda"), "");
    EXPECT_EQ(Text("/settings/waterbtns/water"), "W2");

    // FCV row: still (W2) and midcarb (W1); LVV row: still (W3).
    uint32_t auTypes[3] = {};
    // The types come in ascending order of carbonation, still before midcarb, whatever the order
    // of the valves that supply them.
    EXPECT_EQ(s.GetBrandWaterTypes(B1, auTypes), 2u);
    EXPECT_EQ(auTypes[0], cfgvalve::NCARB);
    EXPECT_EQ(auTypes[1], cfgvalve::MIDCARB);
    // B4 is an LCV brand, and LCV brands use the water of the LVV row. W3 is the only water valve
    // there, so the count for LCV is 1 as well.
    EXPECT_EQ(s.GetBrandWaterValve(B4, cfgvalve::NCARB), int32_t(W3));
    EXPECT_EQ(s.GetWaterTypeCount(cfgvalve::LCV), 1u);
    EXPECT_EQ(s.GetWaterTypeCount(cfgvalve::TECH_NONE), 0u);
    struct choosecase {
        uint32_t uValve;
        uint32_t uWanted;
        uint32_t uResult;
        uint32_t uPosition;
    };
    // When the wanted type is not served, one that is served is taken. B1 has still and midcarb,
    // so a wish for carbonated gives midcarb at position 1; B2 and B4 have only still water and
    // get it for any wish.
    const choosecase CHOOSE[] = {
        {B1, cfgvalve::NCARB, cfgvalve::NCARB, 0},    {B1, cfgvalve::CARB, cfgvalve::MIDCARB, 1},
        {B1, cfgvalve::PREMIX, cfgvalve::MIDCARB, 1}, {B2, cfgvalve::MIDCARB, cfgvalve::NCARB, 0},
        {B4, cfgvalve::CARB, cfgvalve::NCARB, 0},
    };
    for (const choosecase& c : CHOOSE) {
        // Starts with a number that cannot be a position, so a result that was not filled in shows
        // up.
        uint32_t uPos = 99;
        EXPECT_EQ(s.ChooseWaterType(c.uValve, c.uWanted, &uPos), c.uResult) << c.uValve << " " << c.uWanted;
        EXPECT_EQ(uPos, c.uPosition);
    }
    struct findcase {
        uint32_t uWater;
        uint32_t uTech;
        int32_t iValve;
    };
    // An exact match of type and tech comes first. Without one, FCV and LVV fall back to the last
    // water valve of the same tech, so carbonated on FCV gives W2. LCV has no water valve of its
    // own, takes the type from another tech, and gives -1 when no valve serves that type.
    const findcase FIND[] = {
        {cfgvalve::MIDCARB, cfgvalve::FCV, W1}, {cfgvalve::NCARB, cfgvalve::FCV, W2},
        {cfgvalve::CARB, cfgvalve::FCV, W2},    // last of the technology
        {cfgvalve::CARB, cfgvalve::LVV, W3},    // LVV: same technology only
        {cfgvalve::MIDCARB, cfgvalve::LCV, W1}, // other technology, same water
        {cfgvalve::CARB, cfgvalve::LCV, -1},
    };
    for (const findcase& c : FIND) {
        EXPECT_EQ(s.FindWaterValve(c.uWater, c.uTech), c.iValve) << c.uWater << " " << c.uTech;
    }
}

// Tries sets of served water types that the fixture does not offer. W3 is an LVV valve and does
// not affect B1, so the two FCV water valves alone make up the set.
TEST_F(CfgSetting, ChooseWaterTypeOverServedSets)
{
    // Water valves W1, W2, W3 configured per row; B1 reads the FCV row.
    struct setcase {
        const char* szW1;
        const char* szW2;
        uint32_t uWanted;
        uint32_t uResult;
    };
    // Without still water, a wish for it gives midcarb and not carbonated, the nearer of the two.
    // A wish for midcarb with still and carbonated served goes up to carbonated.
    const setcase CASES[] = {
        {"carb", "midcarb", cfgvalve::NCARB, cfgvalve::MIDCARB},
        {"ncarb", "carb", cfgvalve::MIDCARB, cfgvalve::CARB},
        {"ncarb", "ncarb", cfgvalve::CARB, cfgvalve::NCARB},
    };
    for (const setcase& c : CASES) {
        std::string sXml = std::string("<valves><valve><physical>W1</physical><water>") + c.szW1 +
                           "</water></valve><valve><physical>W2</physical><water>" + c.szW2 +
                           "</water></valve></valves>";
        ASSERT_TRUE(Load(SettingsXml(sXml)));
        // The position is optional, and null leaves it out.
        EXPECT_EQ(vCfgSetting.ChooseWaterType(B1, c.uWanted, nullptr), c.uResult) << c.szW1 << " " << c.szW2;
    }
    // Nothing served: carbonated at position 0.
    ASSERT_TRUE(Load(SettingsXml("<valves><valve><physical>W1</physical><type>none</type></valve>"
                                 "<valve><physical>W2</physical><type>none</type></valve></valves>")));
    // Set to something other than 0, to prove that the position is written even when no water type
    // is served.
    uint32_t uPos = 7;
    EXPECT_EQ(vCfgSetting.ChooseWaterType(B1, cfgvalve::NCARB, &uPos), cfgvalve::CARB);
    EXPECT_EQ(uPos, 0u);
    // A brand without a compatible water valve shows no brand.
    EXPECT_EQ(Valve(B1).GetSyrup(), -1);
    // Both FCV water valves are switched off, and the remaining LVV one does not suit an FCV
    // brand.
    EXPECT_FALSE(Valve(B1).HasCompatibleWater());
}

// Follows edits of a valve into everything derived from it: the controller's module, the button
// map, the water-source table and the document.
TEST_F(CfgSetting, ValveSetters)
{
    ASSERT_TRUE(Load(Fixture("settings.xml")));
    cfgvalve& b3 = Valve(B3);
    // The mount of B3 does not accept LVV. A refused configuration must leave the valve as it was.
    EXPECT_FALSE(b3.SetConfig(cfgvalve::BRAND, cfgvalve::LVV));
    EXPECT_EQ(b3.GetTech(), cfgvalve::FCV);
    m_env.ClearEvents();
    // Function NONE switches the valve off. It is stored as the text "none", since a missing
    // element would mean the model's default at the next load.
    EXPECT_TRUE(b3.SetConfig(cfgvalve::NONE, cfgvalve::TECH_NONE));
    EXPECT_EQ(b3.GetFunction(), cfgvalve::NONE);
    EXPECT_EQ(ctl::GetModule(B3).nType, MODTYPE::NONE);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B3']/type"), "none");
    // B3 was one of four brand buttons, so the map has to be rebuilt by the change itself.
    EXPECT_EQ(vCfgSetting.GetBrandButtonCount(), 3u);
    EXPECT_FALSE(EventCodes().empty());

    // A water valve's type moves it in the water-source table.
    Valve(W2).SetWaterType(cfgvalve::CARB);
    EXPECT_EQ(vCfgSetting.GetWaterSource(cfgvalve::FCV, cfgvalve::CARB), int32_t(W2));
    // The old place in the table must be cleared too, or a brand would still be offered still
    // water from a valve that now carries carbonated.
    EXPECT_EQ(vCfgSetting.GetWaterSource(cfgvalve::FCV, cfgvalve::NCARB), -1);
    // Premix is not a type a water valve can supply, so the call is ignored.
    Valve(W2).SetWaterType(cfgvalve::PREMIX);
    EXPECT_EQ(Valve(W2).GetWaterType(), cfgvalve::CARB);

    // Setters hold the ratio to the bounds of the model, which differ by function: a brand is cut
    // to 12 here, and a flavor is raised to 2.
    Valve(B1).SetRatio(50);
    EXPECT_FLOAT_EQ(Valve(B1).GetRatio(), 12);
    Valve(F1).SetRatio(1);
    EXPECT_FLOAT_EQ(Valve(F1).GetRatio(), 2);
    // Returns to the brand's own ratio. The element is removed and not filled with 5.5, so the
    // brand decides again at the next load.
    Valve(B1).ResetRatio();
    EXPECT_FLOAT_EQ(Valve(B1).GetRatio(), 5.5f);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/ratio"), "<absent>");
    vCfgSetting.SetIceMode(true);
    Valve(B1).ResetRatio();
    // The brand has a second ratio for the other ice mode: the same call now gives 6 where it gave
    // 5.5 before.
    EXPECT_FLOAT_EQ(Valve(B1).GetRatio(), 6);

    Valve(B1).SetSyrup(LEMON);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/brand"), "lemon");
    // A new brand brings its own values. Its ratio of 40 is held to 12, and its extra carbonation
    // flag is taken over.
    EXPECT_FLOAT_EQ(Valve(B1).GetRatio(), 12);
    EXPECT_TRUE(Valve(B1).IsXCarb());
    Valve(B1).SetSyrup(-1);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/brand"), "");
    // A brand valve without a brand has no button, so the following valves move up and button 0 is
    // now B2.
    EXPECT_EQ(vCfgSetting.GetBrandButtonValve(0), int32_t(B2));
}

// A calibration drives the controller directly, so a refused value must change none of the three
// places: the record, the module and the document.
TEST_F(CfgSetting, CalibrationsReachTheControllerOnlyWhenValid)
{
    ASSERT_TRUE(Load(Fixture("settings.xml")));
    cfgvalve& b1 = Valve(B1);
    // Values no calibration may take on any valve: NaN, the infinities, and numbers too small for
    // normal float precision, of either sign.
    const float NEVER[] = {std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
    // One FCV and one LCV valve, as the two differ in whether the first calibration may be 0.
    for (uint32_t uValve : {B1, B4}) {
        for (float f : NEVER) {
            for (uint32_t u = 0; u < CFG_CAL_CNT; ++u) {
                EXPECT_FALSE(Valve(uValve).SetCalibration(u, f)) << uValve << " " << u << " " << f;
            }
        }
    }
    // Only what the loader refuses: a non-positive first calibration of an FCV valve.
    EXPECT_FALSE(b1.SetCalibration(0, 0.0f));
    EXPECT_FALSE(b1.SetCalibration(0, -1.0f));
    // Still the default after both refusals, in the record as well as in the controller, and no
    // calibration element was created.
    EXPECT_FLOAT_EQ(b1.GetCalibration(0), 36.97f);
    EXPECT_FLOAT_EQ(ctl::GetModule(B1).afCal[0], 36.97f);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/calibration"), "<absent>");
    // Values that look doubtful but are valid: 0 and negative numbers at the second and third
    // position, and 0 at the first position of an LCV valve.
    const struct {
        uint32_t uValve;
        uint32_t uIdx;
        float fValue;
        const char* szPath;
        const char* szText;
    } aTaken[] = {
        {B1, 1, 0.0f, "/settings/valves/valve[physical='B1']/calibration/value2", "0"},
        {B1, 2, -1.0f, "/settings/valves/valve[physical='B1']/calibration/value3", "-1"},
        {B4, 0, 0.0f, "/settings/valves/valve[physical='B4']/calibration/value", "0"},
        {B4, 1, -0.5f, "/settings/valves/valve[physical='B4']/calibration/value2", "-0.5"},
        {B4, 2, 0.0f, "/settings/valves/valve[physical='B4']/calibration/value3", "0"},
    };
    for (const auto& c : aTaken) {
        SCOPED_TRACE(c.szPath);
        // Away from the value first, so that the store is never a no-op.
        ASSERT_TRUE(Valve(c.uValve).SetCalibration(c.uIdx, 0.5f));
        // All values here are exact in binary, so plain equality is used for the record and the
        // module.
        EXPECT_TRUE(Valve(c.uValve).SetCalibration(c.uIdx, c.fValue));
        EXPECT_EQ(Valve(c.uValve).GetCalibration(c.uIdx), c.fValue);
        EXPECT_EQ(ctl::GetModule(c.uValve).afCal[c.uIdx], c.fValue);
        EXPECT_EQ(Text(c.szPath), c.szText);
    }
    EXPECT_FLOAT_EQ(b1.GetCalibration(0), 36.97f);

    EXPECT_TRUE(b1.SetCalibration(2, 4.5f));
    EXPECT_FLOAT_EQ(ctl::GetModule(B1).afCal[2], 4.5f);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/calibration/value3"), "4.5");
    // The configuration is stored beside the numbers. The loader uses it to tell whether a
    // calibration belongs to the valve's present function and tech.
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/calibration/type"), "brand");
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/calibration/tech"), "FCV");

    // The flow meter's calibration is only stored.
    EXPECT_FALSE(b1.SetFMCalibration(0.01f));
    // 2.5 lies above the limit of 0.1 and is taken, while 0.01 is not.
    EXPECT_TRUE(b1.SetFMCalibration(2.5f));
    EXPECT_FLOAT_EQ(b1.GetFMCalibration(), 2.5f);
    // The controller's third value is still the 4.5 set before, so the flow meter's number has not
    // been passed on in its place.
    EXPECT_FLOAT_EQ(ctl::GetModule(B1).afCal[2], 4.5f);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/calibration/flowmeter"), "2.5");
    EXPECT_FALSE(Valve(B3).SetFMCalibration(2.5f)); // no flow meter

    // A calibration written for LVV is dropped when the valve becomes FCV.
    ASSERT_TRUE(Load(SettingsXml("<valves><valve><physical>B2</physical><type>brand</type><tech>FCV</tech>"
                                 "<calibration><type>brand</type><tech>LVV</tech><value>0.5</value></calibration>"
                                 "</valve></valves>")));
    // The stored 0.5 would be a valid number for FCV too, but it was measured for LVV; the default
    // 36.97 is used instead.
    EXPECT_FLOAT_EQ(Valve(B2).GetCalibration(0), 36.97f);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B2']/calibration"), "<absent>");
}

// Covers the list of flavor valves that a brand or water valve may use, first edited by hand and
// then derived from the brand's own list of flavors.
TEST_F(CfgSetting, FlavourPermissions)
{
    ASSERT_TRUE(Load(Fixture("settings.xml")));
    cfgvalve& b1 = Valve(B1);
    b1.SetFlavorAllowed(F2, true);
    // The setter stores any valve it is given, even a water valve. Only the rules applied further
    // down drop W3 from the list.
    b1.SetFlavorAllowed(W3, true);
    EXPECT_EQ(Count("/settings/valves/valve[physical='B1']/flavorvalves/physical"), 4);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/flavorvalves/physical[4]"), "W3");
    b1.SetFlavorAllowed(F2, false);
    EXPECT_EQ(Count("/settings/valves/valve[physical='B1']/flavorvalves/physical"), 3);
    // The removed name must be gone itself; the count alone could also fall by losing another one.
    EXPECT_EQ(Count("/settings/valves/valve[physical='B1']/flavorvalves/physical[.='F2']"), 0);

    // Cola allows only cherry; flavour valves F1 (cherry) and F2 (vanilla).
    Valve(F2).SetSyrup(VANILLA);
    // Rebuilds the list from what the flavor valves carry now: F1 with cherry stays, while F2 with
    // vanilla and W3 go.
    b1.ApplyFlavorRules();
    Valve(W1).ApplyFlavorRules();
    EXPECT_TRUE(b1.IsFlavorAllowed(F1));
    EXPECT_FALSE(b1.IsFlavorAllowed(F2));
    // A water valve has no brand to restrict it, so both flavor valves are allowed there.
    EXPECT_TRUE(Valve(W1).IsFlavorAllowed(F2));
    // The allowed flavours stay in the file as in memory.
    EXPECT_EQ(Count("/settings/valves/valve[physical='B1']/flavorvalves/physical"), 1);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/flavorvalves/physical"), "F1");
    // Applying the rules again must change nothing, neither emptying the list nor adding a second
    // F1.
    b1.ApplyFlavorRules();
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/flavorvalves/physical"), "F1");
    ASSERT_TRUE(vCfgSetting.Save());
    ASSERT_TRUE(Reload());
    EXPECT_TRUE(Valve(B1).IsFlavorAllowed(F1));
    EXPECT_TRUE(Valve(W1).IsFlavorAllowed(F1));
    EXPECT_TRUE(Valve(W1).IsFlavorAllowed(F2));

    // A new flavour on F1 is re-applied on every water and brand valve.
    Valve(F1).SetSyrup(VANILLA);
    // No call to ApplyFlavorRules is made here: setting the flavor on F1 has to do it for the
    // other valves. Cola does not allow vanilla, so B1 loses F1.
    EXPECT_FALSE(Valve(B1).IsFlavorAllowed(F1));
    EXPECT_TRUE(Valve(B2).IsFlavorAllowed(F1)); // lemon has no list
    EXPECT_TRUE(Valve(W2).IsFlavorAllowed(F1));
}

namespace {

// Runs fn in a forked child and gives its exit code; the XML library's
// global clean-up there cannot reach the other tests.
int RunInChild(const std::function<int()>& fn)
{
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    // Failed expectations in the child would not reach the parent's test result, so the function
    // reports through its exit code. _exit leaves at once, without exit handlers or the
    // destructors of globals.
    if (pid == 0) {
        _exit(fn());
    }
    int iStatus = 0;
    // A signal can interrupt the wait, which then returns -1; it is repeated until the child's
    // status is there.
    while (waitpid(pid, &iStatus, 0) < 0) {
    }
    // A child killed by a signal gives 128 plus the signal number, for example 139 for signal 11,
    // which cannot be mistaken for the small codes used by the tests.
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
}

} // namespace

// Runs the complete start-up in a child. Each exit code names the stage that failed: 1 the load
// itself, 2 the locales, 3 brands and flavors, 4 the controller and the final report.
TEST_F(CfgSetting, StartUpLoadsEverythingInOrder)
{
    // The stored locale is one of locale.xml: the locales come before the settings.
    std::string sSettings = Fixture("settings.xml");
    // Replacing zero characters is an insertion. The fixture has to contain the units element, as
    // the position is used without a test.
    sSettings.replace(sSettings.find("<units>"), 0, "<locale>fr</locale>");
    Dir().Write("var/kelvro/settings.xml", sSettings);
    // Gives each of the two locales an image under its id in the flags folder.
    for (const char* sz : {"us", "fr"}) {
        m_env.Write(std::string(IMG_DIR_FLAGS) + "/" + sz + ".tga", FlatTga(3, 2, 0xFFFFFFFF));
    }
    Dir().Write("usr/kelvro/locale.xml", "<?xml version=\"1.0\"?>\n<locales><locale><id>us</id><lang>en</lang></locale>"
                                         "<locale><id>fr</id><lang>fr</lang></locale></locales>\n");
    // SetUp has filled the databases already. Emptying them shows that the start-up loads them
    // itself, and before the settings that refer to them.
    vBrandDb.Clear();
    vFlavorDb.Clear();
    int iResult = RunInChild([] {
        s_vCalls.clear();
        logcapture log;
        stdoutcapture out;
        if (!LoadConfiguration()) {
            return 1;
        }
        // The built-in locale takes index 0, so the two from the file make three in all and "fr"
        // has index 2.
        if (g_cfgLocale.GetLocaleCount() != 3 || g_cfgLocale.GetCurLocale() != 2 || vCfgSetting.GetLocale() != 2) {
            return 2;
        }
        // Brands and flavours resolved while the settings loaded.
        if (vCfgSetting.GetBrandButtonCount() != 4 || vCfgSetting.GetValve(B1).GetSyrup() != COLA ||
            vCfgSetting.GetValve(F1).GetSyrup() != CHERRY || vBrandDb.GetId(0) != wstr(L"builtin-water")) {
            return 3;
        }
        // The configuration report must be the last call, when the valves are already set up in
        // the controller.
        if (s_vCalls.empty() || s_vCalls.back() != CALL_LOGCONFIG || ctl::GetModule(B2).nType != MODTYPE::VOLSM) {
            return 4;
        }
        // Releases the global configuration and is the reason for the child process: the tests
        // that follow still need theirs.
        FreeConfiguration();
        return 0;
    });
    EXPECT_EQ(iResult, 0);
}

// The two files differ in weight: without conf.xml the start-up fails, without settings.xml it
// goes on.
TEST_F(CfgSetting, StartUpFailurePaths)
{
    // Without conf.xml nothing else is read.
    unlink(Dir().File("etc/kelvro/conf.xml").c_str());
    int iResult = RunInChild([] {
        s_vCalls.clear();
        logcapture log;
        stdoutcapture out;
        bool bOk = LoadConfiguration();
        if (bOk) {
            return 1;
        }
        // Besides the message, the silence counts: no mention of locale.xml and no recorded call
        // show that the start-up stopped right after the model.
        if (!log.Contains("Error reading model configuration") || log.Contains("locale.xml") || !s_vCalls.empty()) {
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(iResult, 0);

    // Without settings.xml start-up goes on from the defaults.
    Dir().Write("etc/kelvro/conf.xml", Fixture("conf.xml"));
    iResult = RunInChild([] {
        logcapture log;
        if (!LoadConfiguration()) {
            return 1;
        }
        // The default screensaver delay shows that the settings were really set up and not merely
        // skipped.
        return log.Contains("Could not open settings.xml") && vCfgSetting.GetScreensaverDelay() == 60000 ? 0 : 2;
    });
    EXPECT_EQ(iResult, 0);
}

// Covers how the stored locale id is resolved, and how the choice in the settings relates to the
// locale actually in use.
TEST_F(CfgSetting, StoredLocale)
{
    for (const char* sz : {"us", "fr"}) {
        m_env.Write(std::string(IMG_DIR_FLAGS) + "/" + sz + ".tga", FlatTga(3, 2, 0xFFFFFFFF));
    }
    Dir().Write("usr/kelvro/locale.xml", "<?xml version=\"1.0\"?>\n<locales><locale><id>us</id><lang>en</lang></locale>"
                                         "<locale><id>fr</id><lang>fr</lang></locale></locales>\n");
    {
        // Limits the capture to this load, so later output is not swallowed.
        stdoutcapture out;
        ASSERT_TRUE(g_cfgLocale.Load());
    }
    ASSERT_EQ(g_cfgLocale.GetLocaleCount(), 3u);
    // uLocale is the choice held by the settings and uCurrent the locale in use. They differ when
    // no usable choice is stored: the settings then hold 0, while the first locale of the file,
    // index 1, is used.
    struct localecase {
        const char* szStored;
        uint32_t uLocale;
        uint32_t uCurrent;
    };
    const localecase CASES[] = {
        {"<locale>fr</locale>", 2, 2},
        {"<locale>xx</locale>", 0, 1}, // unknown: the first of the file
        {"<locale></locale>", 0, 1},   // the built-in locale's id
        {"", 0, 1},
    };
    for (const localecase& c : CASES) {
        ASSERT_TRUE(Load(SettingsXml(c.szStored)));
        EXPECT_EQ(vCfgSetting.GetLocale(), c.uLocale) << c.szStored;
        EXPECT_EQ(g_cfgLocale.GetCurLocale(), c.uCurrent) << c.szStored;
    }
    vCfgSetting.SetLocale(2, true);
    // The document stores the id and not the index, so the choice does not depend on the order of
    // locale.xml.
    EXPECT_EQ(Text("/settings/locale"), "fr");
    EXPECT_EQ(g_cfgLocale.GetCurLocale(), 2u);
    vCfgSetting.SetLocale(0, false);
    // Locale 0 means no choice. Its element is removed, and the locale in use returns to the first
    // of the file.
    EXPECT_EQ(Text("/settings/locale"), "<absent>");
    EXPECT_EQ(vCfgSetting.GetLocale(), 0u);
    EXPECT_EQ(g_cfgLocale.GetCurLocale(), 1u);
}

// Covers how price modes and amounts are read for a valve, and then the bounds the setters apply
// to prices of the valve and the dispenser.
TEST_F(CfgSetting, PricesOfTheValvesAndTheDispenser)
{
    struct pricecase {
        const char* szXml;
        uint32_t uDrinkMode;
        int64_t i64Cents;
        uint32_t uPortionMode;
    };
    // A price counts only in independent mode: 1.50 gives 150 cents there and 0 when the mode is
    // free. Negative prices become 0. Mode names match by exact case, so "Free" falls back to
    // global, and so does "independent" for portions, which is no portion mode.
    const pricecase CASES[] = {
        {"<drinkpricemode>independent</drinkpricemode><drinkprice>1.50</drinkprice>", cfgvalve::PRICE_INDEPENDENT, 150,
         cfgvalve::PRICE_GLOBAL},
        {"<drinkpricemode>independent</drinkpricemode><drinkprice>-1</drinkprice>", cfgvalve::PRICE_INDEPENDENT, 0,
         cfgvalve::PRICE_GLOBAL},
        {"<drinkpricemode>free</drinkpricemode><drinkprice>1.50</drinkprice><portionpricemode>free</portionpricemode>",
         cfgvalve::PRICE_FREE, 0, cfgvalve::PRICE_FREE},
        {"<drinkpricemode>Free</drinkpricemode><portionpricemode>independent</portionpricemode>",
         cfgvalve::PRICE_GLOBAL, 0, cfgvalve::PRICE_GLOBAL},
    };
    for (const pricecase& c : CASES) {
        ASSERT_TRUE(
            Load(SettingsXml(std::string("<valves><valve><physical>B1</physical>") + c.szXml + "</valve></valves>")));
        EXPECT_EQ(Valve(B1).GetDrinkPriceMode(), c.uDrinkMode) << c.szXml;
        // Scaled by two decimal places, the price is a whole number of cents and can be compared
        // exactly.
        EXPECT_EQ(Valve(B1).GetDrinkPrice().GetScaled(2), c.i64Cents) << c.szXml;
        EXPECT_EQ(Valve(B1).GetPortionPriceMode(), c.uPortionMode) << c.szXml;
    }
    price p;
    ASSERT_TRUE(price::Parse(p, L"2.25"));
    Valve(B1).SetDrinkPrice(p);
    Valve(B1).SetDrinkPriceMode(cfgvalve::PRICE_INDEPENDENT);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/drinkprice"), "2.25");
    // A free drink has no price, so the amount is removed from the document with the change of
    // mode.
    Valve(B1).SetDrinkPriceMode(cfgvalve::PRICE_FREE);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/drinkprice"), "<absent>");
    // A number that is no mode selects global, which is expressed by leaving the element out.
    Valve(B1).SetDrinkPriceMode(7);
    EXPECT_EQ(Valve(B1).GetDrinkPriceMode(), cfgvalve::PRICE_GLOBAL);
    EXPECT_EQ(Text("/settings/valves/valve[physical='B1']/drinkpricemode"), "<absent>");
    EXPECT_EQ(cfgvalve::GetZeroPrice().GetScaled(2), 0);

    vCfgSetting.SetPriceTick(0.1f);
    // Held to bounds like the other settings: 0.1 is raised to 0.5 and, below, a unit of 5000 is
    // cut to 3000.
    EXPECT_FLOAT_EQ(vCfgSetting.GetPriceTick(), 0.5f);
    vCfgSetting.SetDrinkPriceUnit(5000);
    EXPECT_FLOAT_EQ(vCfgSetting.GetDrinkPriceUnit(), 3000);
    vCfgSetting.SetPortionPrice(3, p);
    vCfgSetting.SetTransactionFee(p);
    price Negative;
    // Parsing accepts a negative amount, so it is the setters that have to turn it into zero.
    ASSERT_TRUE(price::Parse(Negative, L"-0.5"));
    vCfgSetting.SetDrinkGlobalPrice(Negative);
    EXPECT_EQ(vCfgSetting.GetDrinkGlobalPrice(), price());
    Valve(B1).SetDrinkPrice(Negative);
    EXPECT_EQ(Valve(B1).GetDrinkPrice(), price());
    ASSERT_TRUE(vCfgSetting.Save());
    ASSERT_TRUE(Reload());
    // The corrected values must survive the file unchanged, as with the timings.
    EXPECT_FLOAT_EQ(vCfgSetting.GetPriceTick(), 0.5f);
    EXPECT_FLOAT_EQ(vCfgSetting.GetDrinkPriceUnit(), 3000);
    EXPECT_EQ(vCfgSetting.GetPortionPrice(3), p);
    EXPECT_EQ(vCfgSetting.GetTransactionFee(), p);
}

// In the older form the valve's name is the text of the input element itself. The first input
// holds both forms at once, which must end as a single valve child and no text.
TEST_F(CfgSetting, OlderSoldOutFormGetsOneValveChild)
{
    ASSERT_TRUE(Load(SettingsXml("<so><so1>B2<valve>B2</valve></so1><so2>nobody</so2></so>")));
    EXPECT_EQ(vCfgSetting.GetSOTargets(0), cfgsetting::GetSOTargetBit(B2));
    EXPECT_EQ(Count("/settings/so/so1/valve"), 1);
    EXPECT_EQ(Count("/settings/so/so1/text()"), 0);
    // A name of no valve: the input is emptied.
    EXPECT_EQ(vCfgSetting.GetSOTargets(1), 0u);
    // node() counts text and elements alike, so 0 means that the unknown name is gone along with
    // everything else.
    EXPECT_EQ(Count("/settings/so/so2/node()"), 0);
}

// Runs without the fixture and without loading anything, since the checks on the indexes come
// before any use of the settings.
TEST(CfgSettingDeathTest, LightIndicesAreInvariants)
{
    const struct {
        // Wrapped in a function so that the call runs inside the child process of the death test
        // and not while the table is built.
        std::function<void()> fnCall;
        const char* szLogged;
    } aCases[] = {
        {[] { vCfgSetting.GetLightLevel(LIGHT_COUNT, UI_IDLE); }, "iLight<LIGHT_COUNT"},
        {[] { vCfgSetting.GetLightLevel(LIGHT_SCREEN, 2); }, "iState<2"},
        {[] { vCfgSetting.SetLightLevel(LIGHT_COUNT, UI_IDLE, 50); }, "iLight<LIGHT_COUNT"},
        {[] { vCfgSetting.SetLightLevel(LIGHT_SCREEN, 2, 50); }, "iState<2"},
        {[] { vCfgSetting.GetRibbonIdleLight(LIGHT_NOZZLE, UI_IDLE); }, "iLight==LIGHT_RIBBON"},
        {[] { vCfgSetting.GetRibbonIdleLight(LIGHT_RIBBON, UI_DISPENSE); }, "iState==UI_IDLE"},
    };
    for (const auto& c : aCases) {
        // The pattern fixes the module name and the failed condition but leaves the line number
        // open, so edits to that source do not break the test.
        EXPECT_EXIT(c.fnCall(), testing::ExitedWithCode(255),
                    std::string("config/cfgsetting:[0-9]+ Assertion failure ") + c.szLogged + "\n");
    }
}
