/*
 * Feeds parsed XML straight into datalog::OnMessage, with no connection, and checks what the
 * datalog functions then return. A dloginfo document brings the version, the dictionary and the
 * loggers; a dlogstatus document brings the current readings, which are walked with dlogitt. Both
 * are kept outside the fixture, so SetUp loads the locales and then sends INFO, and TearDown
 * forgets it all for the next test. Phrases are looked up by number in the languages of the
 * current locale, which is why many expected texts are German until a test changes the locale.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appsvc/dloginfo.h"
#include "config/cfglocale.h"
#include "imgtestenv.h"
#include "storage/xpathdoc.h"
#include "testutil.h"

namespace {

// The numbers follow the order of the locales in the file that SetUp writes, starting at 1.
const uint32_t LOCALE_DE = 1; // de, then fr
const uint32_t LOCALE_US = 2; // en
const uint32_t LOCALE_FR = 3; // fr

// Phrases 0 to 4; the loggers "flow", one whose id holds both quotes, one without a name.
const char INFO[] =
    "<dloginfo>"
    "<software><datalog><version>2.1.0</version></datalog></software>"
    "<dictionary>"
    "<phrase><trans lang=\"en\" def=\"true\">Water</trans></phrase>"
    "<phrase><trans lang=\"en\" def=\"true\">Cleaning</trans><trans lang=\"de\">Reinigung</trans></phrase>"
    "<phrase><trans lang=\"xx\" def=\"false\">Never</trans></phrase>"
    "<phrase><trans lang=\"en\" def=\"true\">Level {1} of {2}</trans>"
    "<trans lang=\"de\">Stufe {1} von {2}</trans></phrase>"
    "<phrase><trans def=\"true\">[{1}]</trans></phrase>"
    "</dictionary>"
    "<dictionary><phrase><trans lang=\"fr\">Ignored</trans></phrase></dictionary>"
    "<loggers>"
    "<logger><id>flow</id><name><phrase>1</phrase></name></logger>"
    "<logger><id>a'b\"c</id><name>Plain <b>name</b></name></logger>"
    "<logger><id>x\" or @id or \"</id></logger>"
    "</loggers>"
    "</dloginfo>";

std::unique_ptr<xpathdoc> Parse(const std::string& sXml)
{
    return std::unique_ptr<xpathdoc>(xpathdoc::LoadMemory(sXml.data(), sXml.size()));
}

// Ownership passes to OnMessage. A failed ASSERT leaves only this function, and the test goes on
// with the state it had before.
void Send(const std::string& sXml)
{
    std::unique_ptr<xpathdoc> pDoc = Parse(sXml);
    ASSERT_TRUE(pDoc) << sXml;
    datalog::OnMessage(std::move(pDoc));
}

std::string U8(const wstr& sText)
{
    // The result is built before the temporary ustr goes away, so nothing points into it
    // afterwards.
    return ustr(sText).Str();
}

xmlNodePtr RootOf(xpathdoc& doc)
{
    std::unique_ptr<xpathitt> pItt(doc.Select("/*"));
    // The node belongs to doc, not to the iterator that found it, so it may be used only while doc
    // lives.
    return pItt && pItt->IsValid() ? pItt->GetNode() : nullptr;
}

std::string TranslateXml(const std::string& sXml)
{
    std::unique_ptr<xpathdoc> pDoc = Parse(sXml);
    // An empty string is also a proper result, so a text that does not parse has to be reported
    // here.
    EXPECT_TRUE(pDoc) << sXml;
    return pDoc ? U8(datalog::Translate(RootOf(*pDoc))) : "";
}

// Each item as "kind title|value|id|raw".
std::vector<std::string> Walk(dlogitt itt)
{
    std::vector<std::string> vItems;
    // Kind 0 is an info, 1 the start of a section and 2 its end. The limit of 100 stops a walk
    // that would not end. The iterator came by value, so the caller's own does not move.
    for (uint32_t u = 0; itt.IsValid() && u < 100; ++u, itt.Next()) {
        vItems.push_back(std::to_string(itt.GetKind()) + " " + U8(itt.GetTitle()) + "|" + U8(itt.GetValue()) + "|" +
                         U8(itt.GetId()) + "|" + U8(itt.GetRawValue()));
    }
    return vItems;
}

std::string Status(const std::string& sLoggers)
{
    return "<dlogstatus>" + sLoggers + "</dlogstatus>";
}

class DlogInfo : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* sz : {"de", "us", "fr"}) {
            m_env.Write(std::string(IMG_DIR_FLAGS) + "/" + sz + ".tga", FlatTga(3, 2, 0xFFFFFFFF));
        }
        m_env.Dir().Write("usr/kelvro/locale.xml", "<locales>"
                                                   "<locale><id>de</id><lang>de</lang><lang>fr</lang></locale>"
                                                   "<locale><id>us</id><lang>en</lang></locale>"
                                                   "<locale><id>fr</id><lang>fr</lang></locale>"
                                                   "</locales>");
        stdoutcapture out;
        // The locale file has to be written before this, and INFO is sent after it, with German
        // already the preferred language.
        ASSERT_TRUE(g_cfgLocale.Load());
        ASSERT_EQ(g_cfgLocale.GetCurLocale(), LOCALE_DE);
        Send(INFO);
    }
    void TearDown() override { datalog::ForgetService(); }

    void SetLocale(uint32_t uLocale)
    {
        stdoutcapture out;
        // The locale changes first, so that UpdateLanguage works with the new one.
        g_cfgLocale.SetLocale(uLocale, true);
        datalog::UpdateLanguage();
    }

    imgtestenv m_env;
};

TEST_F(DlogInfo, VersionAndLoggers)
{
    EXPECT_EQ(U8(datalog::GetVersion()), "2.1.0");
    ASSERT_EQ(datalog::GetLoggerCount(), 3u);
    EXPECT_EQ(U8(datalog::GetLoggerId(0)), "flow");
    EXPECT_EQ(U8(datalog::GetLoggerId(1)), "a'b\"c");
    // Index 3 is one past the last logger and gives an empty text.
    EXPECT_EQ(U8(datalog::GetLoggerId(3)), "");
    EXPECT_EQ(U8(datalog::GetLoggerName(0)), "Reinigung");
    // The name holds a nested element, whose text is joined to the text around it.
    EXPECT_EQ(U8(datalog::GetLoggerName(1)), "Plain name");
    EXPECT_EQ(U8(datalog::GetLoggerName(2)), "");
    EXPECT_EQ(U8(datalog::GetLoggerName(3)), "");

    // Missing parts read as empty; another root changes nothing.
    Send("<other><version>9</version></other>");
    datalog::OnMessage(nullptr);
    EXPECT_EQ(U8(datalog::GetVersion()), "2.1.0");
    // An empty dloginfo still replaces the old one whole: version, loggers and dictionary all go,
    // so phrase 1 has no text left below.
    Send("<dloginfo/>");
    EXPECT_EQ(U8(datalog::GetVersion()), "");
    EXPECT_EQ(datalog::GetLoggerCount(), 0u);
    EXPECT_EQ(TranslateXml("<x><phrase>1</phrase></x>"), "");
}

TEST_F(DlogInfo, DictionaryFollowsTheLocale)
{
    // Phrase 1 has German; phrase 0 falls back to its English default.
    EXPECT_EQ(TranslateXml("<x><phrase>1</phrase></x>"), "Reinigung");
    EXPECT_EQ(TranslateXml("<x><phrase>0</phrase></x>"), "Water");
    SetLocale(LOCALE_US);
    EXPECT_EQ(TranslateXml("<x><phrase>1</phrase></x>"), "Cleaning");
    // This logger's name was sent as a phrase number, so it changes with the locale and needs no
    // new dloginfo.
    EXPECT_EQ(U8(datalog::GetLoggerName(0)), "Cleaning");
    // No language of the locale known: the default texts.
    SetLocale(LOCALE_FR);
    EXPECT_EQ(TranslateXml("<x><phrase>1</phrase></x>"), "Cleaning");
    SetLocale(LOCALE_DE);
    EXPECT_EQ(U8(datalog::GetLoggerName(0)), "Reinigung");
}

TEST_F(DlogInfo, LocalisableTexts)
{
    // In a text element the locale's order of languages decides, not the order in the document:
    // German wins over the French before it. Between two of the same language the first wins. With
    // no language matching, an entry with a def attribute is taken, even where it says false; with
    // none of those the result is empty. A phrase or text child replaces the plain text around it,
    // and the first such child counts.
    struct {
        const char* szXml;
        const char* szShown; // with the locale preferring de, then fr
    } aCases[] = {
        {"<x><text><trans lang=\"fr\">Bonjour</trans><trans lang=\"de\">Hallo</trans></text></x>", "Hallo"},
        {"<x><text><trans lang=\"de\">Erst</trans><trans lang=\"de\">Zweit</trans></text></x>", "Erst"},
        {"<x><text><trans lang=\"xx\" def=\"false\">Vorgabe</trans></text></x>", "Vorgabe"},
        {"<x><text><trans def=\"\">A</trans><trans lang=\"fr\">Fr</trans><trans def=\"1\">B</trans></text></x>", "Fr"},
        {"<x><text><trans lang=\"xx\">Nein</trans></text></x>", ""},
        {"<x>plain <b>bold</b></x>", "plain bold"},
        {"<x><b/><phrase>1</phrase><text><trans lang=\"de\">T</trans></text></x>", "Reinigung"},
        // The dictionary takes only "true" as a default.
        {"<x><phrase>2</phrase></x>", ""},
        {"<x><phrase>abc</phrase></x>", "Water"},
        {"<x><phrase>5</phrase></x>", ""},
        {"<x><phrase>4294967296</phrase></x>", ""},
        {"<x><phrase> 3 <arg1><phrase>1</phrase></arg1><arg2>9</arg2></phrase></x>", "Stufe Reinigung von 9"},
        {"<x><phrase>3<arg2><text><trans lang=\"fr\">deux</trans></text></arg2></phrase></x>", "Stufe  von deux"},
        // Arguments are put in as they are, never expanded again.
        {"<x><phrase>4<arg1>{1}</arg1></phrase></x>", "[{1}]"},
    };
    // Phrase numbers are read leniently but not wrapped: abc counts as 0 and gives Water, spaces
    // around 3 do no harm, while 4294967296, which is 0 in 32 bits, gives nothing. Phrase 5 is
    // also empty, as the second dictionary in INFO adds no phrases. An argument that is not given
    // leaves a gap, hence the two spaces in the French row.
    for (const auto& c : aCases) {
        EXPECT_EQ(TranslateXml(c.szXml), c.szShown) << c.szXml;
    }
    EXPECT_EQ(U8(datalog::Translate(nullptr)), "");
}

// Phrase 4 "[{1}]" nested n deep around "x".
std::string Nested(uint32_t uDepth)
{
    // A depth of 2 puts one phrase into the argument of another around x, which translates to
    // [[x]].
    std::string sXml = "<x>";
    for (uint32_t u = 0; u < uDepth; ++u) {
        sXml += "<phrase>4<arg1>";
    }
    sXml += "x";
    for (uint32_t u = 0; u < uDepth; ++u) {
        sXml += "</arg1></phrase>";
    }
    return sXml + "</x>";
}

TEST_F(DlogInfo, NestingIsBounded)
{
    // At the limit all the brackets are still written but the innermost text is lost, because the
    // text takes a level of its own. One phrase fewer and the x survives; a hundred deep gives the
    // same result as the limit.
    const std::string sCapped = std::string(DLOG_NESTING_COUNT, '[') + std::string(DLOG_NESTING_COUNT, ']');
    EXPECT_EQ(TranslateXml(Nested(3)), "[[[x]]]");
    EXPECT_EQ(TranslateXml(Nested(DLOG_NESTING_COUNT - 1)),
              std::string(DLOG_NESTING_COUNT - 1, '[') + "x" + std::string(DLOG_NESTING_COUNT - 1, ']'));
    EXPECT_EQ(TranslateXml(Nested(DLOG_NESTING_COUNT)), sCapped);
    EXPECT_EQ(TranslateXml(Nested(100)), sCapped);

    // Deeper than the parser takes: made in memory.
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::Create("x"));
    std::unique_ptr<xpathcontext> pAt(xpathdoc::GetContext(RootOf(*pDoc)));
    for (uint32_t u = 0; u < 1000; ++u) {
        std::unique_ptr<xpathcontext> pPhrase(pAt->AddChild("phrase", "4"));
        ASSERT_TRUE(pPhrase);
        // Each round goes two elements down, a phrase and its argument, and only the last argument
        // gets the x. The contexts are just positions: replacing one leaves its node in the
        // document.
        pAt.reset(pPhrase->AddChild("arg1", u == 999 ? "x" : ""));
        ASSERT_TRUE(pAt);
    }
    EXPECT_EQ(U8(datalog::Translate(RootOf(*pDoc))), sCapped);
}

// The first logger has an id and is found through GetLoggerInfo; the second has none and is the
// one that GetGlobalInfo walks.
const char WALKED[] = "<logger id=\"flow\"><info><id>f</id></info></logger>"
                      "<logger active=\"yes\">"
                      "<section><heading><phrase>1</phrase></heading>"
                      "<section><heading>Inner</heading>"
                      "<info><id>temp</id><name>Temperature</name>"
                      "<pvalue><phrase>3<arg1>4</arg1><arg2>5</arg2></phrase></pvalue><value>4.5</value></info>"
                      "</section></section>"
                      "<info><id>up</id><name>Uptime</name><pvalue>3 h</pvalue><value>10800</value></info>"
                      "<note>skipped</note>"
                      "<section><heading>Empty</heading></section>"
                      "<section/>"
                      "</logger>";

TEST_F(DlogInfo, WalkYieldsSectionsInfosAndEnds)
{
    EXPECT_FALSE(datalog::GetGlobalInfo().IsValid());
    EXPECT_FALSE(dlogitt().IsValid());
    Send(Status(WALKED));
    // Each section yields a start and an end, so the two ends in a row close Inner and then the
    // section around it. The note element is passed over, and a section without heading or content
    // still gives its pair. The value comes translated from pvalue, the raw value from the value
    // element.
    std::vector<std::string> vExpected = {
        "1 Reinigung|||", "1 Inner|||", "0 Temperature|Stufe 4 von 5|temp|4.5",
        "2 |||",          "2 |||",      "0 Uptime|3 h|up|10800",
        "1 Empty|||",     "2 |||",      "1 |||",
        "2 |||",
    };
    EXPECT_EQ(Walk(datalog::GetGlobalInfo()), vExpected);
    // Parts that an info does not have read as empty; here only the id is set.
    EXPECT_EQ(Walk(datalog::GetLoggerInfo(0)), std::vector<std::string>({"0 ||f|"}));

    // Copies walk on their own.
    dlogitt itt = datalog::GetGlobalInfo();
    dlogitt copy = itt;
    itt.Next();
    EXPECT_EQ(U8(copy.GetTitle()), "Reinigung");
    EXPECT_EQ(U8(itt.GetTitle()), "Inner");

    // A logger with nothing to walk.
    Send(Status("<logger active=\"\"><heading>none</heading></logger>"));
    EXPECT_FALSE(datalog::GetGlobalInfo().IsValid());
}

TEST_F(DlogInfo, WalkOutlivesANewStatus)
{
    Send(Status(WALKED));
    dlogitt itt = datalog::GetGlobalInfo();
    itt.Next();
    Send(Status("<logger active=\"1\"><info><name>New</name></info></logger>"));
    std::vector<std::string> vRest = Walk(itt);
    // The full walk has ten items and one was stepped past, so nine remain, all from the old
    // status. The iterator therefore does not depend on the status that OnMessage has since
    // replaced.
    ASSERT_EQ(vRest.size(), 9u);
    EXPECT_EQ(vRest[0], "1 Inner|||");
    EXPECT_EQ(vRest[4], "0 Uptime|3 h|up|10800");
    EXPECT_EQ(Walk(datalog::GetGlobalInfo()), std::vector<std::string>({"0 New|||"}));
}

TEST_F(DlogInfo, LoggerIdsAreLiterals)
{
    EXPECT_FALSE(datalog::IsLoggerActive(0));
    EXPECT_FALSE(datalog::GetLoggerInfo(0).IsValid());
    // The second id holds both kinds of quote and so fits in no XPath 1.0 string literal, yet it
    // has to match. The third logger of INFO has an id that, pasted into a query, would match any
    // logger with an id; it has to match none here.
    Send(Status("<logger id=\"flow\"><info><name>F</name></info></logger>"
                "<logger id=\"a'b&quot;c\" active=\"\"><info><name>Quoted</name></info></logger>"
                "<logger id=\"other\" active=\"1\"/>"));
    EXPECT_FALSE(datalog::IsLoggerActive(0));
    // An empty active attribute counts: it is its presence that makes a logger active, and logger
    // 0 has none.
    EXPECT_TRUE(datalog::IsLoggerActive(1));
    EXPECT_FALSE(datalog::IsLoggerActive(2));
    EXPECT_FALSE(datalog::IsLoggerActive(3));
    EXPECT_EQ(Walk(datalog::GetLoggerInfo(0)), std::vector<std::string>({"0 F|||"}));
    EXPECT_EQ(Walk(datalog::GetLoggerInfo(1)), std::vector<std::string>({"0 Quoted|||"}));
    EXPECT_FALSE(datalog::GetLoggerInfo(2).IsValid());
    EXPECT_FALSE(datalog::GetLoggerInfo(3).IsValid());
    // Each logger in this status has an id, so there is no global one to walk.
    EXPECT_FALSE(datalog::GetGlobalInfo().IsValid());
}

TEST_F(DlogInfo, StatusNewReportsEachArrivalOnce)
{
    EXPECT_FALSE(datalog::IsStatusNew());
    Send(Status("<logger active=\"\"><info><name>A</name></info></logger>"));
    Send(Status("<logger active=\"\"><info><name>B</name></info></logger>"));
    // Two arrivals before the first question are reported as one, and the walk shows the later.
    EXPECT_TRUE(datalog::IsStatusNew());
    EXPECT_EQ(Walk(datalog::GetGlobalInfo()), std::vector<std::string>({"0 B|||"}));
    EXPECT_FALSE(datalog::IsStatusNew());

    // One arriving while a page reads is reported again.
    Send(Status("<logger active=\"\"><info><name>C</name></info></logger>"));
    EXPECT_TRUE(datalog::IsStatusNew());
    Send(Status("<logger active=\"\"><info><name>D</name></info></logger>"));
    // Asking does not clear the report; fetching the readings does, and only for what the last
    // question had seen. C was reported before D arrived, so this fetch settles C and leaves D
    // new. The fetch counts even though no logger matches.
    datalog::GetLoggerInfo(0);
    EXPECT_TRUE(datalog::IsStatusNew());
    EXPECT_TRUE(datalog::IsStatusNew());
    datalog::GetLoggerInfo(0);
    EXPECT_FALSE(datalog::IsStatusNew());

    // The service information leaves the status alone.
    Send(INFO);
    EXPECT_FALSE(datalog::IsStatusNew());
    EXPECT_EQ(Walk(datalog::GetGlobalInfo()), std::vector<std::string>({"0 D|||"}));
}

std::string Languages(uint32_t uCount)
{
    // The version is the number of languages, so a test can tell from GetVersion whether this
    // document was taken.
    std::string sXml = "<dloginfo><software><datalog><version>" + std::to_string(uCount) +
                       "</version></datalog></software><dictionary><phrase>";
    for (uint32_t u = 0; u < uCount; ++u) {
        // Each code twice: only the first counts.
        sXml += "<trans lang=\"l" + std::to_string(u) + "\">t</trans><trans lang=\"l" + std::to_string(u) + "\"/>";
    }
    return sXml + "</phrase></dictionary></dloginfo>";
}

std::string Repeated(const char* szVersion, const char* szParent, const std::string& sItem, uint32_t uCount)
{
    // The version names the document, which shows afterwards whether it replaced the one before.
    std::string sXml = std::string("<dloginfo><software><datalog><version>") + szVersion +
                       "</version></datalog></software><" + szParent + ">";
    for (uint32_t u = 0; u < uCount; ++u) {
        sXml += sItem;
    }
    return sXml + "</" + szParent + "></dloginfo>";
}

TEST_F(DlogInfo, OversizedInformationIsRefusedWhole)
{
    // For languages, phrases and loggers alike, one over the limit is refused and exactly the
    // limit is accepted. The repeated codes in Languages must not count twice, or the accepted
    // case would fail.
    struct {
        std::string sXml;
        const char* szVersion; // after it: the refused ones keep "2.1.0"
    } aCases[] = {
        {Languages(DLOG_LANGUAGE_COUNT + 1), "2.1.0"},
        {Repeated("p", "dictionary", "<phrase><trans def=\"true\">p</trans></phrase>", DLOG_PHRASE_COUNT + 1), "2.1.0"},
        {Repeated("g", "loggers", "<logger><id>g</id></logger>", DLOG_LOGGER_COUNT + 1), "2.1.0"},
        {Languages(DLOG_LANGUAGE_COUNT), "64"},
        {Repeated("p", "dictionary", "<phrase><trans def=\"true\">p</trans></phrase>", DLOG_PHRASE_COUNT), "p"},
        {Repeated("g", "loggers", "<logger><id>g</id></logger>", DLOG_LOGGER_COUNT), "g"},
    };
    logcapture log;
    for (const auto& c : aCases) {
        // Each case starts again from INFO, so a refusal is measured against known contents and
        // not against the case before.
        datalog::ForgetService();
        Send(INFO);
        Send(c.sXml);
        EXPECT_EQ(U8(datalog::GetVersion()), c.szVersion);
        if (std::string(c.szVersion) == "2.1.0") {
            // A refusal must not leave a mixture: loggers and dictionary stay as INFO set them,
            // along with the version.
            EXPECT_EQ(datalog::GetLoggerCount(), 3u);
            EXPECT_EQ(U8(datalog::GetLoggerName(0)), "Reinigung");
        }
    }
    EXPECT_TRUE(log.Contains("too many languages"));
    EXPECT_TRUE(log.Contains("too many phrases"));
    // The last case brought loggers and no dictionary, so the phrase is empty here; the full
    // dictionary sent next has it.
    EXPECT_EQ(TranslateXml("<x><phrase>4095</phrase></x>"), "");
    Send(Repeated("p", "dictionary", "<phrase><trans def=\"true\">p</trans></phrase>", DLOG_PHRASE_COUNT));
    EXPECT_EQ(TranslateXml("<x><phrase>4095</phrase></x>"), "p");

    // A peer that keeps sending them fills no log.
    log.Clear();
    const std::string sRefused = Languages(DLOG_LANGUAGE_COUNT + 1);
    for (uint32_t u = 0; u < 100; ++u) {
        Send(sRefused);
    }
    // A hundred refusals may add at most eight lines. The version is still that of the last
    // document accepted.
    EXPECT_LE(log.Lines().size(), 8u);
    EXPECT_EQ(U8(datalog::GetVersion()), "p");
}

} // namespace
