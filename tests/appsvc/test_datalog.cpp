// The data-logging client's documents (golden, after canonicalising) and
// its send queue, against a listener in the test process, on the pour rig's
// machine model and settings.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "appsvc/datalog.h"
#include "appsvc/datalogconn.h"
#include "config/cfgsetting.h"
#include "config/cfgvalve.h"
#include "dispense/so.h"
#include "dlogpeer.h"
#include "fakeclock.h"
#include "pourrig.h"
#include "securerig.h"
#include "storage/xmldump.h"

namespace {

// SO1 watches the soda water and the CO2 supply, SO2 the cola brand.
const char* const SO_SETTINGS = "<so><so1><valve>W1</valve><co2/></so1><so2><valve>B1</valve></so2></so>";

// One document as the queue hook saw it, kept as text because the comparison needs its canonical
// form and not the document object.
struct queued {
    std::string sCanonical;
    uint32_t uPriority;
};
// Outlives each test, so SetUp empties it, and tests that queue several rounds clear it between
// them.
std::vector<queued> s_vQueued;

// Runs when the client queues a document, so the document tests can check content and priority
// without any connection.
void OnQueued(xpathdoc& doc, uint32_t uPriority)
{
    xmldump canon;
    canon.DumpCanonical(doc);
    s_vQueued.push_back({std::string(canon.Text(), canon.Length()), uPriority});
}

// Both ends are included: Events(4, 12) gives the nine names event4 to event12. They match the
// types LogNumbered logs and Drain reports.
std::vector<std::string> Events(int iFirst, int iLast)
{
    std::vector<std::string> vs;
    for (int i = iFirst; i <= iLast; ++i) {
        vs.push_back("event" + std::to_string(i));
    }
    return vs;
}

class DataLog : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Everything below reads the rig's machine model and settings, so a rig that failed to
        // load ends the test here.
        ASSERT_TRUE(m_rig.IsLoaded());
        so::Init();
        so::Recompute();
        s_vQueued.clear();
        datalog::SetQueueHook(OnQueued);
    }

    // The number goes into the event's type, since that is the part Drain reads back to tell which
    // events arrived and in what order.
    static void LogNumbered(int iFirst, int iLast)
    {
        for (int i = iFirst; i <= iLast; ++i) {
            datalog::LogEvent(wstr(L"test"), wstr((L"event" + std::to_wstring(i)).c_str()), wstr());
        }
    }

    // One turn of the program's loop with the clock standing still: the transport, then the
    // client, then the peer collecting what has reached its socket. Callers that wait for timed
    // work advance the clock themselves.
    void Pass()
    {
        DataLogPoll();
        datalog::Poll();
        m_peer.Read();
    }
    // After a status tick, so that the status sent first is the present one
    // (the client's record outlives each test).
    void Connect()
    {
        m_clock.Advance(DATALOG_STATUS_MS);
        datalog::Poll();
        DataLogPoll();
        // Accept does not wait, so the connection must already be pending after the single
        // DataLogPoll above.
        ASSERT_TRUE(m_peer.Accept());
    }
    // Passes (the clock moving on) until nothing more arrives; what the
    // peer has received since the last call, events by their type.
    std::vector<std::string> Drain()
    {
        // Sixty turns of 10 ms are 600 ms of fake time, which has to cover a status tick for a
        // changed status to show up in the result.
        for (int i = 0; i < 60; ++i) {
            m_clock.Advance(10);
            Pass();
        }
        std::vector<std::string> vs;
        for (const std::string& sDoc : m_peer.Documents()) {
            std::string sRoot = RootsOf({sDoc})[0];
            if (sRoot == "event") {
                size_t uAt = sDoc.find("<type>");
                // The 6 is the length of "<type>": the substring starts right behind the tag and
                // ends before "</type>", so an event of type event4 is reported as "event4" and
                // not as "event".
                sRoot = sDoc.substr(uAt + 6, sDoc.find("</type>") - uAt - 6);
            }
            vs.push_back(sRoot);
        }
        // Drops the documents just reported and any unfinished piece after the last NUL, so the
        // next call starts from nothing.
        m_peer.ClearReceived();
        return vs;
    }
    // The status documents received since the last call, canonical.
    std::vector<std::string> Statuses()
    {
        for (int i = 0; i < 60; ++i) {
            m_clock.Advance(10);
            Pass();
        }
        std::vector<std::string> vs;
        for (const std::string& sDoc : m_peer.Documents()) {
            // Other documents, such as a configuration queued before the connection, are passed
            // over here and then cleared with the rest. A test counting statuses need not drain
            // them first.
            if (RootsOf({sDoc})[0] == "dispstatus") {
                vs.push_back(Canonical(sDoc));
            }
        }
        m_peer.ClearReceived();
        return vs;
    }
    void Reconnect()
    {
        m_peer.CloseClient();
        // Gives the client turns in which to notice the closed socket before Connect expects a new
        // connection from it.
        for (int i = 0; i < 5; ++i) {
            Pass();
        }
        Connect();
    }

    // The order of these members matters. The environment sets the socket suffix before the peer
    // listens under it, and on the way out the peer closes first, then the client shuts down while
    // the rig and the clock still exist.
    fakeclock m_clock;
    pourrig m_rig{SO_SETTINGS};
    dlogfixture m_env;
    dlogpeer m_peer;
};

} // namespace

// Markup characters in the details are escaped in the text while quotes stay as they are, and
// empty details still give an element instead of being left out.
TEST_F(DataLog, EventDocuments)
{
    datalog::LogEvent(wstr(L"security"), wstr(L"login"), wstr(L"as <&\"x\""));
    datalog::LogEvent(wstr(L"security"), wstr(L"loginfail"), wstr());
    ASSERT_EQ(s_vQueued.size(), 2u);
    EXPECT_EQ(s_vQueued[0].sCanonical, "<event><subsystem>security</subsystem><type>login</type>"
                                       "<details>as &lt;&amp;\"x\"</details></event>");
    EXPECT_EQ(s_vQueued[1].sCanonical,
              "<event><subsystem>security</subsystem><type>loginfail</type><details></details></event>");
    EXPECT_EQ(s_vQueued[0].uPriority, datalog::PRIORITY_EVENT);
}

// The three arrays run in parallel by slot, and a module of -1 leaves its slot out. In the first
// case slots 3 to 5 are empty, so the time 4000 never appears, while slot 6 reports module 12 with
// 7000. Volumes are rounded to three decimals: 0.0005 becomes 0.001 and 1234.5678 becomes
// 1234.568.
TEST_F(DataLog, DispenseDocuments)
{
    struct dispensecase {
        int32_t aiModule[DATALOG_MODULE_CNT];
        // A 1 marks that slot's volume with from="time"; slot 0 of the first case has 0 and its
        // volume carries no attribute.
        uint8_t abFromTime[DATALOG_MODULE_CNT];
        // With 0 each time is marked from="pourtime"; with 1, as in the second case, the times
        // stand without it.
        uint32_t uFlags;
        const char* szModules;
    };
    const dispensecase CASES[] = {
        {{RIG_SODA, RIG_COLA, RIG_FLAVOR0, -1, -1, -1, RIG_FLAVOR0 + 6},
         {0, 1, 1, 1, 1, 1, 1},
         0,
         "<module><index>0</index><role>water</role><time from=\"pourtime\">1000</time><volume>0.001</volume></module>"
         "<module><index>3</index><role>brand</role><time from=\"pourtime\">2000</time>"
         "<volume from=\"time\">1234.568</volume></module>"
         "<module><index>6</index><role>additive</role><time from=\"pourtime\">3000</time>"
         "<volume from=\"time\">3.000</volume></module>"
         "<module><index>12</index><role>additive</role><time from=\"pourtime\">7000</time>"
         "<volume from=\"time\">7.000</volume></module>"},
        {{-1, RIG_LEMON, -1, -1, -1, -1, -1},
         {1, 0, 1, 1, 1, 1, 1},
         1,
         "<module><index>5</index><role>brand</role><time>2000</time><volume>1234.568</volume></module>"},
    };
    const uint32_t auTime[DATALOG_MODULE_CNT] = {1000, 2000, 3000, 4000, 5000, 6000, 7000};
    const float afVolume[DATALOG_MODULE_CNT] = {0.0005f, 1234.5678f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    for (const dispensecase& c : CASES) {
        s_vQueued.clear();
        // Through the hook the pour manager calls.
        appsink::LogDispense(wstr(L"normal"), 2, 3500, c.aiModule, auTime, afVolume, c.abFromTime, c.uFlags);
        ASSERT_EQ(s_vQueued.size(), 1u);
        EXPECT_EQ(s_vQueued[0].sCanonical,
                  std::string("<dispense><type>normal</type><size>2</size><pourtime>3500</pourtime><modules>") +
                      c.szModules + "</modules></dispense>");
        EXPECT_EQ(s_vQueued[0].uPriority, datalog::PRIORITY_DISPENSE);
    }
}

TEST_F(DataLog, ConfigurationDocument)
{
    // A still water, a flavour without its flavour, one valve of no function.
    vCfgSetting.GetValve(RIG_LVV_WATER).SetConfig(cfgvalve::NONE, cfgvalve::TECH_NONE);
    vCfgSetting.GetValve(RIG_FLAVOR0 + 6).SetSyrup(-1);
    appsink::LogConfig();
    ASSERT_EQ(s_vQueued.size(), 1u);
    std::string sModules, sSoldOut;
    // The LVV and LCV brands have no brand: their settings name no water they can use.
    const char* const FLUIDS[RIG_VALVE_CNT] = {"carb", "noncarb", "",   "cola", "",   "lemon", "f1",
                                               "f2",   "f3",      "f4", "f5",   "f6", "",      ""};
    for (uint32_t u = 0; u < RIG_VALVE_CNT; ++u) {
        // Without a function the valve appears in neither list, and the modules after it keep
        // their own index instead of moving up.
        if (u == RIG_LVV_WATER) {
            continue;
        }
        const char* szRole =
            u <= RIG_LVV_WATER ? "water" : (u >= RIG_FLAVOR0 && u < RIG_LCV_COLA ? "additive" : "brand");
        const char* szTech = u == RIG_LVV_COLA ? "LVV" : (u == RIG_LCV_COLA ? "LCV" : "FCV");
        // A module without a fluid is still listed, only without the fluid element; the flavour
        // valve that lost its syrup above is such a one.
        std::string sFluid = *FLUIDS[u] ? std::string("<fluid>") + FLUIDS[u] + "</fluid>" : "";
        sModules += "<module><index>" + std::to_string(u) + "</index><role>" + szRole + "</role><tech>" + szTech +
                    "</tech>" + sFluid + "</module>";
        // Only these two valves are named in SO_SETTINGS, so only they report a hardware input.
        // The CO2 entry in the expected text comes from the same settings.
        bool bInput = u == RIG_SODA || u == RIG_COLA;
        sSoldOut += "<module><index>" + std::to_string(u) + "</index>" + (bInput ? "<hardware>true</hardware>" : "") +
                    "<software>true</software></module>";
    }
    // The version text is also given in parts, as numbers without leading zeros: v1.38.004 yields
    // 1, 38 and 4.
    EXPECT_EQ(s_vQueued[0].sCanonical,
              "<dispconf><software><ui><id>KvR</id><version>v1.38.004</version><vermajor>1</vermajor>"
              "<verminor>38</verminor><verbuild>4</verbuild></ui><platform><model>Rig</model></platform></software>"
              "<lockout><software>true</software></lockout><modules>" +
                  sModules + "</modules><soldout><co2><hardware>true</hardware></co2>" + sSoldOut +
                  "</soldout></dispconf>");
    EXPECT_EQ(s_vQueued[0].uPriority, datalog::PRIORITY_CONFIG);
}

// With nothing to list, the module and sold-out elements are still written, but empty, and the CO2
// entry disappears with its input. The status that follows shows the mode before any SetMode call:
// special, named boot.
TEST_F(DataLog, ConfigurationWithoutCo2InputOrValves)
{
    vCfgSetting.ClearSOTargets();
    so::Recompute();
    for (uint32_t u = 0; u < RIG_VALVE_CNT; ++u) {
        vCfgSetting.GetValve(u).SetConfig(cfgvalve::NONE, cfgvalve::TECH_NONE);
    }
    appsink::LogConfig();
    ASSERT_EQ(s_vQueued.size(), 1u);
    EXPECT_NE(s_vQueued[0].sCanonical.find("<modules></modules><soldout></soldout></dispconf>"), std::string::npos);
    Connect();
    std::vector<std::string> vs = Statuses();
    ASSERT_EQ(vs.size(), 1u);
    EXPECT_EQ(vs[0],
              "<dispstatus><modetype>special</modetype><modename>boot</modename><dlogdiagnostic>0</dlogdiagnostic>"
              "<lockout><software>unlocked</software></lockout><soldout></soldout></dispstatus>");
}

TEST_F(DataLog, StatusDocument)
{
    // Only four modules: soda (input, automatic), cola (input, forced out),
    // lemon (no input, automatic: nominal), one flavour (ready).
    for (uint32_t u = 0; u < RIG_VALVE_CNT; ++u) {
        if (u != RIG_SODA && u != RIG_COLA && u != RIG_LEMON && u != RIG_FLAVOR0 + 2) {
            vCfgSetting.GetValve(u).SetConfig(cfgvalve::NONE, cfgvalve::TECH_NONE);
        }
    }
    vCfgSetting.GetValve(RIG_COLA).SetSoldOutManager(cfgvalve::SO_OUT);
    vCfgSetting.GetValve(RIG_FLAVOR0 + 2).SetSoldOutManager(cfgvalve::SO_READY);
    appsink::LogConfig();
    // 7 is a type the client has no name for: the type is sent empty while the mode's name still
    // goes out.
    datalog::SetMode(7, wstr(L"odd"));
    datalog::SetDiagnostic(true);
    Connect();
    std::vector<std::string> vs = Statuses();
    ASSERT_EQ(vs.size(), 1u);
    EXPECT_EQ(vs[0], "<dispstatus><modetype></modetype><modename>odd</modename><dlogdiagnostic>1</dlogdiagnostic>"
                     "<lockout><software>unlocked</software></lockout><soldout><co2><hardware>nominal</hardware></co2>"
                     "<module><index>0</index><software>auto</software><hardware>nominal</hardware></module>"
                     "<module><index>3</index><software>out</software><hardware>nominal</hardware></module>"
                     "<module><index>5</index><software>nominal</software></module>"
                     "<module><index>8</index><software>nominal</software></module></soldout></dispstatus>");
}

// Each Statuses call spans many turns, so a count of 0 shows that neither the passing of time nor
// setting the same mode again sends anything. Each real change gives exactly one document.
TEST_F(DataLog, StatusOnlyWhenSomethingInItChanged)
{
    Connect();
    EXPECT_EQ(Statuses().size(), 1u);
    // Nothing changed: no traffic.
    EXPECT_EQ(Statuses().size(), 0u);
    datalog::SetMode(datalog::MODE_SPECIAL, wstr(L"boot"));
    EXPECT_EQ(Statuses().size(), 0u);
    // The same name with another type is a change.
    datalog::SetMode(datalog::MODE_NORMAL, wstr(L"boot"));
    EXPECT_EQ(Statuses().size(), 1u);
    // A module removed alone changes the status too.
    vCfgSetting.GetValve(RIG_LEMON).SetConfig(cfgvalve::NONE, cfgvalve::TECH_NONE);
    std::vector<std::string> vs = Statuses();
    ASSERT_EQ(vs.size(), 1u);
    EXPECT_EQ(vs[0].find("<index>5</index>"), std::string::npos);
}

TEST_F(DataLog, HoldFreezesSoldOutButNotTheMode)
{
    appsink::LogConfig();
    Connect();
    ASSERT_EQ(Statuses().size(), 1u);
    // While held, the lemon's change is not sent by itself, and the status that the mode change
    // triggers still carries the lemon's old value. Releasing the hold is enough to send the new
    // one, with no further change.
    datalog::HoldStatus(true);
    vCfgSetting.GetValve(RIG_LEMON).SetSoldOutManager(cfgvalve::SO_OUT);
    EXPECT_EQ(Statuses().size(), 0u);
    datalog::SetMode(datalog::MODE_SPECIAL, wstr(L"menu"));
    std::vector<std::string> vs = Statuses();
    ASSERT_EQ(vs.size(), 1u);
    EXPECT_NE(vs[0].find("<modename>menu</modename>"), std::string::npos);
    EXPECT_NE(vs[0].find("<index>5</index><software>nominal</software>"), std::string::npos);
    datalog::HoldStatus(false);
    vs = Statuses();
    ASSERT_EQ(vs.size(), 1u);
    EXPECT_NE(vs[0].find("<index>5</index><software>out</software>"), std::string::npos);
}

// Each case queues documents in its own state of connection, then the arrivals are compared in
// order. The cases show a queue of nine places: of twelve events, 4 to 12 survive, and with a
// configuration ahead of them it takes one place, leaving 5 to 12.
TEST_F(DataLog, SendQueue)
{
    struct queuecase {
        const char* szName;
        std::function<void(DataLog&)> fnRun;
        std::vector<std::string> vsSent;
    };
    auto Concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const queuecase CASES[] = {
        {"twelve events while disconnected keep the nine newest", [](DataLog&) { LogNumbered(1, 12); },
         Concat(Events(4, 12), {"dispstatus"})},
        {"a configuration then twelve events keep it and the eight newest",
         [](DataLog&) {
             appsink::LogConfig();
             LogNumbered(1, 12);
         },
         Concat(Concat({"dispconf"}, Events(5, 12)), {"dispstatus"})},
        {"two configurations are both sent, in order",
         [](DataLog&) {
             appsink::LogConfig();
             LogNumbered(1, 1);
             appsink::LogConfig();
         },
         {"dispconf", "event1", "dispconf", "dispstatus"}},
        {"the status only when nothing else waits",
         [](DataLog& t) {
             // Draining first takes the connection's own status out of the way. It has not changed
             // since, so only the two events are expected.
             t.Connect();
             t.Drain();
             LogNumbered(1, 2);
         },
         Events(1, 2)},
        {"the configuration first after every reconnection",
         [](DataLog& t) {
             appsink::LogConfig();
             t.Connect();
             t.Drain();
             // No turn runs between logging and closing the peer, so the events are still waiting
             // when the connection goes. They must arrive after the configuration, which is sent
             // again although the first connection already had it.
             LogNumbered(1, 3);
             t.Reconnect();
         },
         Concat(Concat({"dispconf"}, Events(1, 3)), {"dispstatus"})},
    };
    for (const queuecase& c : CASES) {
        SCOPED_TRACE(c.szName);
        // Client, transport and peer all start afresh, so that no queued document or open
        // connection from the previous case reaches this one.
        datalog::Shutdown();
        datalog::Init();
        DataLogClose();
        DataLogInit();
        m_peer.CloseClient();
        c.fnRun(*this);
        // The first three cases only fill the queue and are connected here; the others have
        // connected themselves, and a second Connect would find no client waiting.
        if (!m_peer.HasClient()) {
            Connect();
        }
        EXPECT_EQ(Drain(), c.vsSent);
    }
}

// Locking and unlocking go through the user's code alone, with no call to the logging client, so
// the client has to find the change itself when it next builds a status.
TEST_F(DataLog, TheLockoutFollowsTheCurrentUser)
{
    securerig security(m_rig.Dir());
    security.Start();
    Connect();
    std::vector<std::string> vs = Statuses();
    ASSERT_EQ(vs.size(), 1u);
    EXPECT_NE(vs[0].find("<lockout><software>unlocked</software></lockout>"), std::string::npos);
    ASSERT_TRUE(secureuser::Lock(TEST_DEFAULT_CODES[SECUREUSER_LOCK], false));
    vs = Statuses();
    ASSERT_EQ(vs.size(), 1u);
    EXPECT_NE(vs[0].find("<lockout><software>locked</software></lockout>"), std::string::npos);
    // Held, the lockout stays as it was.
    datalog::HoldStatus(true);
    ASSERT_TRUE(secureuser::Unlock(TEST_DEFAULT_CODES[SECUREUSER_LOCK], false));
    // Unlocking differs from the last status sent, which said locked, yet nothing may go out until
    // the hold ends.
    EXPECT_EQ(Statuses().size(), 0u);
    datalog::HoldStatus(false);
    vs = Statuses();
    ASSERT_EQ(vs.size(), 1u);
    EXPECT_NE(vs[0].find("<lockout><software>unlocked</software></lockout>"), std::string::npos);
}
