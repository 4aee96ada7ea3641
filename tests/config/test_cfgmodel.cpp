/*
 * Checks how conf.xml becomes a cfgmodel: the accepts, solenoids and defaults of each valve, the
 * ratio bounds and the delays. Most tests write XML into a board root of their own through
 * modelroot, load it, and compare the resulting model with a table of expected values. Log capture
 * starts before the load whose messages are of interest, since errors in single values are logged
 * while the load itself still succeeds. Delays are read back twice, from the model and from the
 * controller, because a load has to pass them on. The death test uses the global vCfgModel and
 * needs no file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "boardroot.h"
#include "config/cfgmodel.h"
#include "dispctllib/ctl.h"
#include "storage/xpathdoc.h"
#include "testutil.h"

namespace {

// The literal "/conf/" is joined to KELVRO_TEST_DATA at run time, so the macro has to be something
// a std::string can be built from.
std::string ReadFixture(const std::string& sName)
{
    return ReadFileBytes(std::string(KELVRO_TEST_DATA) + "/conf/" + sName);
}

// A loaded model from conf.xml text in a fresh board root.
struct modelroot {
    // Declared before the model so that it is built first and destroyed last; the model reads its
    // file from this root.
    boardroot board;
    cfgmodel model;
    // Writes the file anew on each call, so a second Load on the same root is a reload of the same
    // model object with other content.
    bool Load(const std::string& sXml)
    {
        board.Dir().Write("etc/kelvro/conf.xml", sXml);
        return model.Load();
    }
};

// One body of an accept element with the state expected after reading it. The fields are compared
// for refused bodies too, so a refusal still has defined contents.
struct acceptcase {
    const char* szXml;
    bool bValid;
    uint32_t uFunction;
    uint32_t uTech;
    uint32_t uWater;
    float afCal[CFG_CAL_CNT];
    float fFMCal;
    bool bFlowMeter;
    const char* szLog; // a line the read logs, or null
};

// Replacement works per value: the LVV brand's first calibration of -1 becomes 0.074, while the
// flavor row turns only its first 0 into 1.84 and keeps 0 and 7.25 behind it. A flow meter
// calibration of 0.05 falls back to 100, but 0.1 is kept. Names match by exact case for type and
// tech, so "Brand" and "fcv" are refused. A refused body keeps what was read before the failure,
// as in the "fcv" row, which still reports BRAND, and its calibrations stay 0.
const acceptcase ACCEPT_CASES[] = {
    // no tech means FCV; "soda" without water is carbonated water
    {"<type>soda</type>", true, cfgvalve::WATER, cfgvalve::FCV, cfgvalve::CARB, {36.97f, 0, 0}, 100, false, nullptr},
    {"<type>soda</type><water>midcarb</water>",
     true,
     cfgvalve::WATER,
     cfgvalve::FCV,
     cfgvalve::MIDCARB,
     {36.97f, 0, 0},
     100,
     false,
     nullptr},
    {"<type>water</type><water>Carb</water>",
     true,
     cfgvalve::WATER,
     cfgvalve::FCV,
     cfgvalve::NCARB,
     {36.97f, 0, 0},
     100,
     false,
     nullptr},
    {"<type>water</type><tech>LVV</tech>",
     true,
     cfgvalve::WATER,
     cfgvalve::LVV,
     cfgvalve::NCARB,
     {358.0f, 0, 0},
     100,
     false,
     nullptr},
    {"<type>brand</type><tech>LVV</tech><calibration>-1</calibration>",
     true,
     cfgvalve::BRAND,
     cfgvalve::LVV,
     0,
     {0.074f, 0, 0},
     100,
     false,
     nullptr},
    {"<type>flavor</type><calibration>0</calibration><calibration2>0</calibration2><calibration3>7.25</calibration3>",
     true,
     cfgvalve::FLAVOR,
     cfgvalve::FCV,
     0,
     {1.84f, 0, 7.25f},
     100,
     false,
     nullptr},
    {"<type>brand</type><calibration>nan</calibration><fmcalibration>0.05</fmcalibration><flowmeter/>",
     true,
     cfgvalve::BRAND,
     cfgvalve::FCV,
     0,
     {36.97f, 0, 0},
     100,
     true,
     nullptr},
    {"<type>brand</type><fmcalibration>0.1</fmcalibration>",
     true,
     cfgvalve::BRAND,
     cfgvalve::FCV,
     0,
     {36.97f, 0, 0},
     0.1f,
     false,
     nullptr},
    {"<type>flavor</type><tech>LCV</tech><calibration>3</calibration>",
     true,
     cfgvalve::FLAVOR,
     cfgvalve::LCV,
     0,
     {3, 0, 0},
     100,
     false,
     nullptr},
    // water is never LCV
    {"<type>water</type><tech>LCV</tech>", false, cfgvalve::WATER, cfgvalve::LCV, 0, {0, 0, 0}, 100, false, nullptr},
    {"<type>none</type>", false, cfgvalve::NONE, cfgvalve::FCV, 0, {0, 0, 0}, 100, false, nullptr},
    {"<type>Brand</type>",
     false,
     cfgvalve::NONE,
     cfgvalve::FCV,
     0,
     {0, 0, 0},
     100,
     false,
     "E: Unknown valve type Brand"},
    {"<tech>FCV</tech>", false, cfgvalve::NONE, cfgvalve::FCV, 0, {0, 0, 0}, 100, false, "E: Unknown valve type "},
    {"<type>brand</type><tech/>",
     false,
     cfgvalve::BRAND,
     cfgvalve::TECH_NONE,
     0,
     {0, 0, 0},
     100,
     false,
     "E: Unknown valve tech "},
    {"<type>brand</type><tech>fcv</tech>",
     false,
     cfgvalve::BRAND,
     cfgvalve::TECH_NONE,
     0,
     {0, 0, 0},
     100,
     false,
     "E: Unknown valve tech fcv"},
};

} // namespace

// Runs the table against cfgaccept::Read alone, without a model or a board root, so the solenoid
// and mount rules of a valve play no part here.
TEST(cfgaccept, ReadsOneConfiguration)
{
    for (const acceptcase& test : ACCEPT_CASES) {
        SCOPED_TRACE(test.szXml);
        std::string sXml = std::string("<accept>") + test.szXml + "</accept>";
        // The document has to outlive the context selected from it, which is why it is held in
        // this scope and declared first.
        std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory(sXml.data(), sXml.size()));
        ASSERT_TRUE(pDoc);
        std::unique_ptr<xpathcontext> pCtx(pDoc->SelectOne(xpathstr("/accept")));
        ASSERT_TRUE(pCtx);
        // Starts after parsing, so the captured lines come from the read alone.
        logcapture log;
        cfgaccept accept;
        EXPECT_EQ(cfgaccept::Read(accept, *pCtx), test.bValid);
        EXPECT_EQ(accept.uFunction, test.uFunction);
        EXPECT_EQ(accept.uTech, test.uTech);
        EXPECT_EQ(accept.uWater, test.uWater);
        for (uint32_t u = 0; u < CFG_CAL_CNT; ++u) {
            EXPECT_FLOAT_EQ(accept.afCal[u], test.afCal[u]) << "calibration " << u;
        }
        EXPECT_FLOAT_EQ(accept.fFMCal, test.fFMCal);
        EXPECT_EQ(accept.bFlowMeter, test.bFlowMeter);
        // A null szLog demands complete silence, not just a missing expectation. Water with LCV
        // and type "none" are refused this way: the return value is false, yet nothing is logged.
        if (test.szLog) {
            EXPECT_TRUE(log.Contains(test.szLog));
        } else {
            EXPECT_TRUE(log.Lines().empty());
        }
    }
}

// Walks one larger fixture through the whole valve reading: names, solenoids, flow meters, accepts
// taken from mounts, and the default configuration of each valve.
TEST(cfgmodel, MountsAcceptsAndDefaults)
{
    modelroot root;
    logcapture log;
    ASSERT_TRUE(root.Load(ReadFixture("mounts.xml")));
    const cfgmodel& model = root.model;

    EXPECT_EQ(model.GetName(), L"Tower \u00DC8");
    EXPECT_TRUE(log.Contains("Model is \"Tower \xC3\x9C"
                             "8\""));
    EXPECT_EQ(model.GetValveCtlCount(), 2u);
    // Has to stop the test on a mismatch, since the table below is indexed up to 7.
    ASSERT_EQ(model.GetValveCount(), 8u);

    struct expect {
        const wchar_t* szName;
        int32_t iLogical, iLogical2, iFlowMeter;
        uint32_t uDefFunction, uDefTech;
        // Pairs of function and tech, in the order in which the valve holds them; the comparison
        // is sensitive to that order.
        std::vector<std::pair<uint32_t, uint32_t>> vAccepts;
    };
    using cv = cfgvalve;
    // What remains for a valve with a single solenoid. The LVV brand accept, present in the B2
    // row, is missing here because B2 has solenoids 2 and 3.
    const std::vector<std::pair<uint32_t, uint32_t>> STD_WIRED_ONCE = {
        {cv::WATER, cv::FCV}, {cv::BRAND, cv::FCV}, {cv::FLAVOR, cv::FCV}};
    // A -1 in a solenoid or flow meter column means none, which is also the result of a refused
    // number such as solenoid 300. Flow meter 0 of B1 is therefore a real index.
    const expect EXPECTED[] = {
        {L"B1", 1, -1, 0, cv::BRAND, cv::FCV, STD_WIRED_ONCE},
        // both solenoids: the LVV brand accept stays
        {L"B2",
         2,
         3,
         -1,
         cv::BRAND,
         cv::LVV,
         {{cv::WATER, cv::FCV}, {cv::BRAND, cv::FCV}, {cv::BRAND, cv::LVV}, {cv::FLAVOR, cv::FCV}}},
        // no mount: exactly its own configuration
        {L"W1", 4, -1, -1, cv::WATER, cv::FCV, {{cv::WATER, cv::FCV}}},
        // its own LVV flavour needs the second solenoid: no default
        {L"F1", 5, -1, -1, cv::NONE, cv::TECH_NONE, STD_WIRED_ONCE},
        {L"", -1, -1, -1, cv::NONE, cv::TECH_NONE, {}},
        // a quote in the mount id selects only the mount of that exact id
        {L"Q", 6, -1, -1, cv::NONE, cv::TECH_NONE, {{cv::FLAVOR, cv::LCV}}},
        {L"Z", 7, -1, -1, cv::NONE, cv::TECH_NONE, {}},
        {L"M", 8, -1, -1, cv::NONE, cv::TECH_NONE, {}},
    };
    for (uint32_t u = 0; u < 8; ++u) {
        const expect& want = EXPECTED[u];
        const cfgmodelvalve& mv = model.GetValve(u);
        SCOPED_TRACE(u);
        EXPECT_EQ(mv.sPhysical, want.szName);
        EXPECT_EQ(mv.iLogical, want.iLogical);
        EXPECT_EQ(mv.iLogical2, want.iLogical2);
        EXPECT_EQ(mv.iFlowMeter, want.iFlowMeter);
        EXPECT_EQ(mv.uDefFunction, want.uDefFunction);
        EXPECT_EQ(mv.uDefTech, want.uDefTech);
        std::vector<std::pair<uint32_t, uint32_t>> vGot;
        // An entry with function NONE ends the accepts in the table, so anything behind it does
        // not count.
        for (const cfgaccept& accept : mv.aAccept) {
            if (accept.uFunction == cv::NONE) {
                break;
            }
            vGot.emplace_back(accept.uFunction, accept.uTech);
        }
        EXPECT_EQ(vGot, want.vAccepts);
    }

    // the first of a duplicate stays, defaults replace what is invalid
    const cfgaccept* pBrand = model.GetValve(0).FindAccept(cv::BRAND, cv::FCV);
    // Stops the test before the pointer is used; FindAccept gives null when the valve does not
    // take the pair.
    ASSERT_TRUE(pBrand);
    EXPECT_FLOAT_EQ(pBrand->afCal[0], 41.5f);
    EXPECT_TRUE(pBrand->bFlowMeter);
    const cfgaccept* pWater = model.GetValve(0).FindAccept(cv::WATER, cv::FCV);
    ASSERT_TRUE(pWater);
    EXPECT_EQ(pWater->uWater, cv::CARB);
    EXPECT_FLOAT_EQ(pWater->afCal[0], 36.97f);
    const cfgaccept* pFlavor = model.GetValve(0).FindAccept(cv::FLAVOR, cv::FCV);
    ASSERT_TRUE(pFlavor);
    EXPECT_FLOAT_EQ(pFlavor->afCal[0], 1.84f);
    EXPECT_FLOAT_EQ(pFlavor->afCal[1], 0);
    EXPECT_FLOAT_EQ(pFlavor->afCal[2], 2.5f);
    EXPECT_FLOAT_EQ(pFlavor->fFMCal, 100);
    // B1 has one solenoid, so its LVV brand accept must be gone from the lookup as well as from
    // the list.
    EXPECT_EQ(model.GetValve(0).FindAccept(cv::BRAND, cv::LVV), nullptr);

    // The result is the index in the model and the comparison is by exact case, so "w1" gives -1.
    // An empty name finds the nameless valve at index 4, which means that callers cannot take ""
    // for "not found".
    EXPECT_EQ(model.FindValve(wstr(L"W1")), 2);
    EXPECT_EQ(model.FindValve(wstr(L"")), 4);
    EXPECT_EQ(model.FindValve(wstr(L"w1")), -1);

    // The load succeeded above although the fixture holds all these errors: each one costs the
    // value or accept concerned and leaves a line in the log.
    EXPECT_TRUE(log.Contains("E: Valve has no name"));
    EXPECT_TRUE(log.Contains("E: Invalid logical solenoid 300"));
    EXPECT_TRUE(log.Contains("E: Invalid flowmeter index -2"));
    EXPECT_TRUE(log.Contains("E: Unknown valve type bogus"));
    EXPECT_TRUE(log.Contains("E: Unknown valve tech XYZ"));
}

// Follows values that are out of range through the load, up to what the controller holds
// afterwards.
TEST(cfgmodel, RatioBoundsAndDelaysReachTheController)
{
    modelroot root;
    ASSERT_TRUE(root.Load(ReadFixture("mounts.xml")));
    // min 0.5 rises to 1; a max below the min becomes the min; 250 is cut to 100
    EXPECT_FLOAT_EQ(root.model.GetRatioMin(), 1);
    EXPECT_FLOAT_EQ(root.model.GetRatioMax(), 1);
    EXPECT_FLOAT_EQ(root.model.GetFlavRatioMin(), 3.5f);
    EXPECT_FLOAT_EQ(root.model.GetFlavRatioMax(), 100);

    // a negative delay keeps its default; 70000 is cut to 16 bits
    const uint16_t EXPECTED[CFG_DELAY_CNT] = {12, 0, 50, 0, 4464, 0, 0, 0, 0, 0, 0, 9};
    // 70000 keeps its low 16 bits: 70000 - 65536 = 4464. The model must report the cut value as
    // well, so that it and the controller do not drift apart.
    for (uint32_t u = 0; u < CFG_DELAY_CNT; ++u) {
        EXPECT_EQ(root.model.GetDelay(u), EXPECTED[u]) << cfgmodel::DELAY_NAMES[u];
        EXPECT_EQ(ctl::GetDelay(u), EXPECTED[u]) << cfgmodel::DELAY_NAMES[u];
    }
}

// A root element without content is a valid model. It has no valves, but bounds and delays must
// still be set.
TEST(cfgmodel, EmptyModelGetsEveryDefault)
{
    modelroot root;
    ASSERT_TRUE(root.Load("<machine/>"));
    EXPECT_EQ(root.model.GetValveCount(), 0u);
    EXPECT_EQ(root.model.GetValveCtlCount(), 0u);
    EXPECT_FLOAT_EQ(root.model.GetRatioMin(), 2);
    EXPECT_FLOAT_EQ(root.model.GetRatioMax(), 12);
    EXPECT_FLOAT_EQ(root.model.GetFlavRatioMin(), 2);
    EXPECT_FLOAT_EQ(root.model.GetFlavRatioMax(), 30);
    for (uint32_t u = 0; u < CFG_DELAY_CNT; ++u) {
        // The controller is reached without any model object, so an empty model has to write the
        // defaults there too and cannot leave the delays of an earlier load in place.
        EXPECT_EQ(ctl::GetDelay(u), cfgmodel::DEFAULT_DELAYS[u]);
    }
}

// Excess valves are dropped without failing the load, and it is the first ones in document order
// that stay.
TEST(cfgmodel, OnlyThirtyTwoValvesAreRead)
{
    std::string sXml = "<machine><valves>";
    // Names run from V0 to V32, so V31 is the last one that fits and V32 the first that must not
    // be found.
    for (int i = 0; i < 33; ++i) {
        sXml += "<valve><physical>V" + std::to_string(i) + "</physical><logical>" + std::to_string(i) +
                "</logical><type>brand</type></valve>";
    }
    sXml += "</valves></machine>";
    modelroot root;
    ASSERT_TRUE(root.Load(sXml));
    EXPECT_EQ(root.model.GetValveCount(), 32u);
    EXPECT_EQ(root.model.FindValve(wstr(L"V31")), 31);
    EXPECT_EQ(root.model.FindValve(wstr(L"V32")), -1);
}

// The table is reused from load to load, so entries behind the new count have to be reset, not
// just left out of the count.
TEST(cfgmodel, ReloadForgetsTheOldValves)
{
    modelroot root;
    ASSERT_TRUE(root.Load(ReadFixture("mounts.xml")));
    ASSERT_TRUE(root.Load("<machine><valves><valve><physical>A</physical></valve></valves></machine>"));
    EXPECT_EQ(root.model.GetValveCount(), 1u);
    // Index 1 lies beyond the count of 1 but within the table, and reading it is allowed; it must
    // give the values of an empty entry.
    EXPECT_EQ(root.model.GetValve(1).sPhysical, L"");
    EXPECT_EQ(root.model.GetValve(1).iLogical, -1);
    // The new valve has neither mount nor type, so its first accept already is the end mark.
    EXPECT_EQ(root.model.GetValve(0).aAccept[0].uFunction, cfgvalve::NONE);
}

// Unlike an error in a single value, a document that cannot be parsed makes the load return false
// and leaves no valves.
TEST(cfgmodel, MissingOrBrokenFileFails)
{
    // The cast gives the list one element type; a bare nullptr beside string literals would leave
    // the type of the list undeducible.
    for (const char* szXml : {static_cast<const char*>(nullptr), "<machine><valves>", ""}) {
        SCOPED_TRACE(szXml ? szXml : "(missing)");
        // A new root in each round, so that the round for the missing file finds no conf.xml and
        // no round sees the valves of another.
        modelroot root;
        // The message is looked for on standard output, not in the log, hence this capture in
        // place of logcapture.
        stdoutcapture out;
        bool bLoaded = szXml ? root.Load(szXml) : root.model.Load();
        EXPECT_FALSE(bLoaded);
        EXPECT_NE(out.Take().find("Could not open conf.xml\n"), std::string::npos);
        EXPECT_EQ(root.model.GetValveCount(), 0u);
    }
}

// The class is 2 only for LVV brands and flavors, the same configurations that need both solenoids
// in the valve tables; LVV water stays at 1. No function gives 0, whatever the tech.
TEST(cfgmodel, ModClassAndCalibrationRules)
{
    using cv = cfgvalve;
    EXPECT_EQ(cfgmodel::GetModClass(cv::NONE, cv::LVV), 0u);
    EXPECT_EQ(cfgmodel::GetModClass(cv::BRAND, cv::LVV), 2u);
    EXPECT_EQ(cfgmodel::GetModClass(cv::FLAVOR, cv::LVV), 2u);
    EXPECT_EQ(cfgmodel::GetModClass(cv::WATER, cv::LVV), 1u);
    EXPECT_EQ(cfgmodel::GetModClass(cv::BRAND, cv::FCV), 1u);
    // Zero is refused for the first calibration of FCV, but is valid for LCV and for the second
    // calibration. The flow meter limit includes its bound: 0.1 passes and 0.09 does not.
    EXPECT_FALSE(cfgmodel::IsCalibrationValid(0, cv::BRAND, cv::FCV, 0));
    EXPECT_FALSE(cfgmodel::IsCalibrationValid(0, cv::BRAND, cv::LVV, NAN));
    EXPECT_TRUE(cfgmodel::IsCalibrationValid(0, cv::BRAND, cv::LCV, 0));
    EXPECT_TRUE(cfgmodel::IsCalibrationValid(1, cv::BRAND, cv::FCV, 0));
    EXPECT_FALSE(cfgmodel::IsFMCalibrationValid(cv::BRAND, cv::FCV, 0.09f));
    EXPECT_TRUE(cfgmodel::IsFMCalibrationValid(cv::BRAND, cv::FCV, 0.1f));
}

// The index checks end the process with exit code 255, so each statement runs in a child of its
// own. The DeathTest suffix makes the framework run this suite ahead of the others.
TEST(cfgmodelDeathTest, ValveIndexIsAnInvariant)
{
    // MAX_VALVES is the first index outside the table. The check does not depend on how many
    // valves are loaded.
    EXPECT_EXIT(vCfgModel.GetValve(MAX_VALVES), testing::ExitedWithCode(255), "Assertion failure uIdx<MAX_VALVES");
    EXPECT_EXIT(cfgmodel::IsCalibrationValid(CFG_CAL_CNT, 0, 0, 1), testing::ExitedWithCode(255),
                "Assertion failure uIdx<CFG_CAL_CNT");
}

namespace {

typedef std::vector<std::pair<uint32_t, uint32_t>> pairlist;

// Gives the accepts as pairs of function and tech up to the end mark, so that a whole list is
// compared in one step and its order counts.
pairlist Accepts(const cfgmodelvalve& mv)
{
    pairlist vGot;
    for (const cfgaccept& accept : mv.aAccept) {
        if (accept.uFunction == cfgvalve::NONE) {
            break;
        }
        vGot.emplace_back(accept.uFunction, accept.uTech);
    }
    return vGot;
}

// Expected state of one valve; rows are matched to model valves by position, not by name.
struct valvecase {
    const wchar_t* szName;
    int32_t iLogical, iLogical2;
    uint32_t uDefFunction, uDefTech;
    pairlist vAccepts;
};

} // namespace

// Valves "one" and "two" show the solenoid rule side by side: "two" has both solenoids and holds
// four accepts, while "one" is left with LVV water and FCV brand. A second solenoid alone, as on
// "second", gives no accepts at all. A second solenoid of 256 is refused and logged, and the valve
// keeps its first.
TEST(cfgmodel, ValveTablesOfSmallModels)
{
    using cv = cfgvalve;
    const struct {
        const char* szFile;
        std::vector<valvecase> vValves;
        std::vector<const char*> vsLog;
    } CASES[] = {
        {"second-solenoid.xml",
         {
             {L"one", 1, -1, cv::NONE, cv::TECH_NONE, {{cv::WATER, cv::LVV}, {cv::BRAND, cv::FCV}}},
             {L"two",
              2,
              3,
              cv::FLAVOR,
              cv::LVV,
              {{cv::BRAND, cv::LVV}, {cv::FLAVOR, cv::LVV}, {cv::WATER, cv::LVV}, {cv::BRAND, cv::FCV}}},
             {L"second", -1, 4, cv::NONE, cv::TECH_NONE, {}},
             {L"bare", 5, -1, cv::NONE, cv::TECH_NONE, {}},
             {L"bad2", 6, -1, cv::NONE, cv::TECH_NONE, {}},
         },
         {"E: Invalid second logical solenoid 256"}},
        // water is never LCV, not even as "soda"
        {"water-lcv.xml",
         {
             {L"mounted", 1, -1, cv::NONE, cv::TECH_NONE, {{cv::FLAVOR, cv::LCV}, {cv::WATER, cv::FCV}}},
             {L"own", 2, -1, cv::NONE, cv::TECH_NONE, {}},
         },
         {}},
    };
    for (const auto& test : CASES) {
        SCOPED_TRACE(test.szFile);
        modelroot root;
        logcapture log;
        ASSERT_TRUE(root.Load(ReadFixture(test.szFile)));
        // The sizes must agree before the loop, which uses one index for both the table and the
        // model.
        ASSERT_EQ(root.model.GetValveCount(), test.vValves.size());
        for (uint32_t u = 0; u < test.vValves.size(); ++u) {
            const valvecase& want = test.vValves[u];
            const cfgmodelvalve& mv = root.model.GetValve(u);
            SCOPED_TRACE(u);
            EXPECT_EQ(mv.sPhysical, want.szName);
            EXPECT_EQ(mv.iLogical, want.iLogical);
            EXPECT_EQ(mv.iLogical2, want.iLogical2);
            EXPECT_EQ(mv.uDefFunction, want.uDefFunction);
            EXPECT_EQ(mv.uDefTech, want.uDefTech);
            EXPECT_EQ(Accepts(mv), want.vAccepts);
        }
        for (const char* szLine : test.vsLog) {
            EXPECT_TRUE(log.Contains(szLine)) << szLine;
        }
    }
}

// Covers the defaults for each pair of function and tech. A 0 in the first calibration is replaced
// for FCV and LVV only, so the LCV flavor keeps 0, and the written 2.5 and 0.25 of the LCV brand
// come through unchanged.
TEST(cfgmodel, ZeroCalibrationsTakeTheirDefaults)
{
    using cv = cfgvalve;
    modelroot root;
    ASSERT_TRUE(root.Load(ReadFixture("zero-calibration.xml")));
    ASSERT_EQ(root.model.GetValveCount(), 1u);
    const cfgmodelvalve& mv = root.model.GetValve(0);
    const struct {
        uint32_t uFunction, uTech;
        float afCal[CFG_CAL_CNT];
        float fFMCal;
    } EXPECTED[] = {
        {cv::WATER, cv::FCV, {36.97f, 0, 0}, 100},
        {cv::BRAND, cv::FCV, {36.97f, 0, 0}, 100},
        {cv::FLAVOR, cv::FCV, {1.84f, 0, 0}, 100},
        {cv::WATER, cv::LVV, {358.0f, 0, 0}, 100},
        {cv::BRAND, cv::LVV, {0.074f, 0, 0}, 100},
        {cv::FLAVOR, cv::LVV, {0.074f, 0, 0}, 100},
        // other technologies have no default: 0 stays 0
        {cv::FLAVOR, cv::LCV, {0, 0, 0}, 100},
        {cv::BRAND, cv::LCV, {2.5f, 0.25f, 0}, 0.1f},
    };
    // Comparing the number of accepts first makes an extra one fail the test; the lookups below
    // would not notice it.
    ASSERT_EQ(Accepts(mv).size(), sizeof(EXPECTED) / sizeof(EXPECTED[0]));
    for (const auto& want : EXPECTED) {
        SCOPED_TRACE(testing::Message() << want.uFunction << "/" << want.uTech);
        const cfgaccept* pAccept = mv.FindAccept(want.uFunction, want.uTech);
        ASSERT_TRUE(pAccept);
        for (uint32_t u = 0; u < CFG_CAL_CNT; ++u) {
            EXPECT_FLOAT_EQ(pAccept->afCal[u], want.afCal[u]) << "calibration " << u;
        }
        EXPECT_FLOAT_EQ(pAccept->fFMCal, want.fFMCal);
    }
    EXPECT_EQ(mv.uDefFunction, cv::BRAND);
    EXPECT_EQ(mv.uDefTech, cv::LCV);
}

// A number beyond 32 bits is clamped before it is cut, and the largest 32-bit value, signed or
// not, ends in sixteen one bits. It therefore arrives as 65535, while 70000 arrives as 4464.
TEST(cfgmodel, OutOfRangeDelays)
{
    modelroot root;
    ASSERT_TRUE(root.Load(ReadFixture("delays.xml")));
    // Negative values keep their defaults; others are the leading number
    // (32-bit, clamped) cut to the controller's 16 bits.
    const uint16_t EXPECTED[CFG_DELAY_CNT] = {0, 65535, 0, 4464, 0, 25, 65535, 0, 0, 3, 7, 0};
    for (uint32_t u = 0; u < CFG_DELAY_CNT; ++u) {
        EXPECT_EQ(root.model.GetDelay(u), EXPECTED[u]) << cfgmodel::DELAY_NAMES[u];
        EXPECT_EQ(ctl::GetDelay(u), EXPECTED[u]) << cfgmodel::DELAY_NAMES[u];
    }
}

// Both limits are put into the range 1 to 100 first, and then the maximum is raised to the
// minimum. For 200 and 50 that gives 100 for the minimum and then 100 for the maximum.
TEST(cfgmodel, RatioBoundsAreClamped)
{
    // An absent element and an unusable one differ. A missing minimum gives the default 2, but
    // "abc" counts as too small and gives 1; likewise "nan" as maximum ends at the minimum and not
    // at 12. The exponent form 1e3 is read as 1000 and cut to 100.
    const struct {
        const char* szAttributes;
        float fMin, fMax, fFlavMin, fFlavMax;
    } CASES[] = {
        // inverted bounds: the maximum rises to the minimum
        {"<ratio><min>8</min><max>3</max></ratio><flavratio><min>200</min><max>50</max></flavratio>", 8, 8, 100, 100},
        {"<ratio><min>abc</min><max>nan</max></ratio><flavratio><min>1e3</min><max/></flavratio>", 1, 1, 100, 100},
        {"<ratio><max>20.5</max></ratio><flavratio><min>0.5</min></flavratio>", 2, 20.5f, 1, 30},
        {"<ratio><min>3.25</min></ratio><flavratio><max>-inf</max></flavratio>", 3.25f, 12, 2, 2},
    };
    for (const auto& test : CASES) {
        SCOPED_TRACE(test.szAttributes);
        modelroot root;
        ASSERT_TRUE(root.Load(std::string("<machine><attributes>") + test.szAttributes + "</attributes></machine>"));
        EXPECT_FLOAT_EQ(root.model.GetRatioMin(), test.fMin);
        EXPECT_FLOAT_EQ(root.model.GetRatioMax(), test.fMax);
        EXPECT_FLOAT_EQ(root.model.GetFlavRatioMin(), test.fFlavMin);
        EXPECT_FLOAT_EQ(root.model.GetFlavRatioMax(), test.fFlavMax);
    }
}
