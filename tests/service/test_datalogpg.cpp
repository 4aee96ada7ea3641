// The data-logging page on the service-page rig against the fake service
// through the real client: the status text for each kind of document, the
// diagnostic flag in the dispenser's next status document, a status that
// came while the page was hidden, and a language change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appsvc/datalog.h"
#include "appsvc/datalogconn.h"
#include "appsvc/dloginfo.h"
#include "appsvc/secureuser.h"
#include "config/cfglocale.h"
#include "config/cfgsetting.h"
#include "pages/myscrnman.h"
#include "service/datalogpg.h"
#include "service/menutemplate.h"
#include "svcrig.h"
#include "winman/notice.h"

namespace {

constexpr unsigned PEER_MS = 10000;
constexpr uint32_t POLL_STEP_MS = 50;

// Three loggers: "a" active without items, "b" never active, "c" active
// with sections that end several at once.
const char* const INFO = "<dloginfo><software><datalog><version>3.1.4</version></datalog></software><loggers>"
                         "<logger><id>a</id><name>Sales</name></logger>"
                         "<logger><id>b</id><name>Spare</name></logger>"
                         "<logger><id>c</id><name><text><trans lang=\"en\" def=\"1\">Pumps</trans>"
                         "<trans lang=\"fr\">Pompes</trans></text></name></logger>"
                         "</loggers></dloginfo>";

const char* const LOGGER_C = "<logger active=\"1\" id=\"c\"><section><heading>Line</heading><section>"
                             "<heading>Pump</heading><info><name>Rate</name><pvalue>7</pvalue></info></section>"
                             "</section><info><name>Runs</name><pvalue>12</pvalue></info></logger>";

struct statuscase {
    const char* szName;
    std::string sStatus;
    const char* szText;
};

const statuscase STATUS_CASES[] = {
    {"empty", "<dlogstatus/>", ""},
    {"global without items", "<dlogstatus><logger active=\"1\"/></dlogstatus>", ""},
    {"section without heading",
     "<dlogstatus><logger active=\"1\"><section><info><name>Link</name><pvalue>up</pvalue></info></section>"
     "<info><name>Queue</name><pvalue>0</pvalue></info></logger></dlogstatus>",
     "    Link: up\nQueue: 0\n\n"},
    {"inactive loggers",
     "<dlogstatus><logger id=\"a\"/><logger id=\"b\"><info><name>X</name></info></logger></dlogstatus>", ""},
    {"active logger without items", "<dlogstatus><logger active=\"1\" id=\"a\"/></dlogstatus>", "Sales\n\n"},
    {"sections ending together",
     std::string("<dlogstatus><logger active=\"1\"><section><heading>Service</heading><section><heading>Disk</heading>"
                 "<info><name>Free</name><pvalue>80%</pvalue></info></section></section></logger>") +
         LOGGER_C + "</dlogstatus>",
     "Service\n    Disk\n        Free: 80%\n\nPumps\n    Line\n        Pump\n            Rate: 7\n    Runs: 12\n\n"},
};

class DatalogPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_DATALOG}; }

    // A test that ends on the page leaves the client's flag as the page set
    // it, and the service's information outlives a connection.
    void TearDown() override
    {
        datalog::SetDiagnostic(false);
        datalog::ForgetService();
        svcrig::TearDown();
    }

    datalogpg& Page() { return *static_cast<datalogpg*>(Slot(PAGE_DATALOG)); }

    void Open()
    {
        if (secureuser::GetCurrentIndex() < SECUREUSER_LEVEL1) {
            ASSERT_TRUE(LogIn(SECUREUSER_LEVEL1));
        }
        ShowPage(PAGE_MENU);
        Screen0().ShowFrame(true);
        g_menuTemplate.Push(PAGE_DATALOG);
        Frame(2);
        ASSERT_EQ(CurrentSlot(), uint32_t(PAGE_DATALOG));
    }

    void LeaveByTrail()
    {
        TapCentre(*g_menuTemplate.GetBottomPanel()->GetButton(0));
        Frame();
    }

    std::string Status() { return ustr(Page().GetStatus().GetText()).Str(); }

    // The service sends the document; the client has it once it acked it.
    void Send(const std::string& sName, const std::string& sXml)
    {
        const std::string sPath = Dir().Write(sName, sXml);
        ASSERT_TRUE(m_datalog.WriteStdin("send " + sPath + "\n"));
        ASSERT_NE(ServiceLine({"RECV ack"}), "");
    }

    // The next line of the service holding the part, time running on the
    // fake clock so that the client rebuilds its status.
    std::string NextLine(const std::string& sPart)
    {
        std::string sLine;
        const bool bFound = WaitFor(
            [&] {
                m_clock.Advance(POLL_STEP_MS);
                DataLogPoll();
                datalog::Poll();
                while (m_datalog.ReadLine(sLine, 1))
                    if (sLine.find(sPart) != std::string::npos)
                        return true;
                return false;
            },
            PEER_MS);
        return bFound ? sLine : std::string();
    }
};

TEST_F(DatalogPage, NothingReceivedShowsAnEmptyVersionAndNoStatus)
{
    datalog::ForgetService();
    Open();
    EXPECT_EQ(std::string(ustr(Page().GetVersion().GetText()).Str()), "Data logging module ");
    EXPECT_EQ(Status(), "");
    EXPECT_TRUE(Page().GetVersion().IsVisible());
}

TEST_F(DatalogPage, StatusTextForEachDocument)
{
    ASSERT_TRUE(StartDatalog());
    Send("info.xml", INFO);
    Open();
    EXPECT_EQ(std::string(ustr(Page().GetVersion().GetText()).Str()), "Data logging module 3.1.4");
    uint32_t uDoc = 0;
    for (const statuscase& c : STATUS_CASES) {
        Send("status" + std::to_string(uDoc++) + ".xml", c.sStatus);
        // The next frame rebuilds the text and lays the list out.
        Frame();
        EXPECT_EQ(Status(), c.szText) << c.szName;
    }
    // The label is as deep as its lines (across the buffer on these screens).
    EXPECT_GT(Page().GetStatus().GetRect().w, 8 * 20);
}

TEST_F(DatalogPage, DiagnosticFlagWhileShownInTheNextStatusDocument)
{
    ASSERT_TRUE(StartDatalog());
    Open();
    EXPECT_NE(NextLine("<dlogdiagnostic>1</dlogdiagnostic>"), "");
    LeaveByTrail();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_MENU));
    EXPECT_NE(NextLine("<dlogdiagnostic>0</dlogdiagnostic>"), "");
}

TEST_F(DatalogPage, StatusThatCameWhileHiddenShowsOnTheNextOpening)
{
    ASSERT_TRUE(StartDatalog());
    Send("info.xml", INFO);
    Open();
    LeaveByTrail();
    Send("status.xml", "<dlogstatus><logger active=\"1\" id=\"a\"/></dlogstatus>");
    Frame();
    Open();
    EXPECT_EQ(Status(), "Sales\n\n");
}

TEST_F(DatalogPage, LanguageChangeRebuildsTheText)
{
    m_env.Write(std::string(IMG_DIR_FLAGS) + "/us.tga", FlatTga(30, 20, 0xFFFFFFFF));
    m_env.Write(std::string(IMG_DIR_FLAGS) + "/fr.tga", FlatTga(30, 20, 0xFFFFFFFF));
    Dir().Write("usr/kelvro/locale.xml", "<?xml version=\"1.0\"?>\n<locales><locale><id>us</id><lang>en</lang></locale>"
                                         "<locale><id>fr</id><lang>fr</lang></locale></locales>\n");
    ASSERT_TRUE(g_cfgLocale.Load());
    vCfgSetting.SetLocale(1, false);
    ASSERT_TRUE(StartDatalog());
    Send("info.xml", INFO);
    Send("status.xml", std::string("<dlogstatus>") + LOGGER_C + "</dlogstatus>");
    Open();
    EXPECT_EQ(Status().rfind("Pumps\n", 0), 0u) << Status();
    vCfgSetting.SetLocale(2, false);
    Frame();
    EXPECT_EQ(Status().rfind("Pompes\n", 0), 0u) << Status();
}

} // namespace
