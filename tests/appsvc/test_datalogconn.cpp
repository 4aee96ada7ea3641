// The transport against a listener in the test process: connecting, the
// golden bytes on the wire, replies and their order, bounded reads, and
// what a lost connection leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appsvc/datalog.h"
#include "appsvc/datalogconn.h"
#include "appsvc/dlogframer.h"
#include "config/cfgstartup.h"
#include "dlogpeer.h"
#include "storage/xmldump.h"
#include "storage/xpathdoc.h"
#include "testutil.h"

using namespace std::string_literals;

namespace {

// The length of 7 counts the closing NUL, so the constants match the bytes on the wire and their
// size() tells how many to wait for.
const std::string ACK("<ack/>", 7);
const std::string NAK("<nak/>", 7);
constexpr int PASSES_TO_DRAIN = 50;

// The receive hook is a plain function without context, so it leaves its findings here; SetUp
// empties the list for each test.
std::vector<std::string> s_vsRoots;

void OnReceived(xpathdoc& doc)
{
    xpathstr sName;
    doc.GetTextA(xpathstr("name(/*)"), sName);
    s_vsRoots.push_back(sName.Str());
}

std::string Repeat(const std::string& s, size_t uTimes)
{
    std::string sAll;
    for (size_t u = 0; u < uTimes; ++u) {
        sAll += s;
    }
    return sAll;
}

std::unique_ptr<xpathdoc> EventDoc(const std::string& sDetails)
{
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::Create(xpathstr("event")));
    pDoc->SetValue(xpathstr("/event/details"), xpathstr(sDetails.c_str()));
    return pDoc;
}

class DataLogConn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_vsRoots.clear();
        DataLogSetReceiveHook(OnReceived);
    }

    // Connected and accepted.
    void Connect()
    {
        // The client's pass connects while the peer is only listening, and Accept then takes the
        // waiting connection. A failed ASSERT ends this helper only; the calling test goes on.
        ASSERT_TRUE(m_peer.IsListening());
        DataLogPoll();
        ASSERT_TRUE(datalog::IsConnected());
        ASSERT_TRUE(m_peer.Accept());
    }
    static void Passes(int iCount)
    {
        for (int i = 0; i < iCount; ++i) {
            DataLogPoll();
        }
    }
    // A document too long for the peer's small buffer, under way: its
    // bytes as they go out.
    std::string StartLongDocument()
    {
        // Shrunk before anything is sent, so that the 300000 characters stay unfinished until the
        // peer reads. The document is also dumped separately to learn its exact bytes, the final
        // NUL included.
        m_peer.ShrinkReceiveBuffer();
        auto pDoc = EventDoc(std::string(300000, 'd'));
        xmldump dump;
        EXPECT_TRUE(dump.Dump(*pDoc));
        EXPECT_TRUE(DataLogSend(*pDoc));
        Passes(5);
        return std::string(dump.Text(), dump.SizeWithNul());
    }
    // The peer closes; the client notices, and connects again on the next pass.
    bool CloseAndReconnect()
    {
        m_peer.CloseClient();
        // Polling stops on the first pass that finds the connection gone, so the single pass after
        // it is the one that must connect. The caller still has to accept the new connection.
        bool bLost = WaitFor(
            [] {
                DataLogPoll();
                return !datalog::IsConnected();
            },
            5000);
        DataLogPoll();
        return bLost && datalog::IsConnected();
    }
    // Passes until the peer has read uBytes (or a bound passes).
    void DrainTo(size_t uBytes)
    {
        // Client and peer take turns, because a long document moves on only while the peer empties
        // its buffer. The outcome of the wait is ignored, so missing bytes show up in the caller's
        // own comparison.
        WaitFor(
            [&] {
                DataLogPoll();
                m_peer.Read();
                return m_peer.Received().size() >= uBytes;
            },
            5000);
    }

    // Built before m_peer and destroyed after it, so the environment is in place for the peer's
    // whole life.
    dlogfixture m_env;
    dlogpeer m_peer;
};

} // namespace

TEST_F(DataLogConn, TriesEveryPassWhileAbsentAndConnectsOnTheFirstPassAfter)
{
    m_peer.StopListening();
    auto pDoc = EventDoc("x");
    for (int i = 0; i < 20; ++i) {
        DataLogPoll();
        EXPECT_FALSE(DataLogSend(*pDoc));
    }
    EXPECT_FALSE(datalog::IsConnected());
    dlogpeer peer;
    ASSERT_TRUE(peer.IsListening());
    // One pass must be enough: twenty failed attempts leave no waiting time behind.
    DataLogPoll();
    EXPECT_TRUE(datalog::IsConnected());
    EXPECT_TRUE(peer.Accept());
}

TEST_F(DataLogConn, EachDocumentIsOneDeclaredUtf8TextWithOneNul)
{
    Connect();
    auto pDoc = EventDoc("<&\xC3\xA9");
    ASSERT_TRUE(DataLogSend(*pDoc));
    // One document at a time: the next waits until this one is written.
    EXPECT_FALSE(DataLogSend(*pDoc));
    // Freed before the bytes are drained, so what goes out cannot depend on the caller's document.
    pDoc.reset();
    const std::string sGolden = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<event><details>&lt;&amp;\xC3\xA9</details></event>\n") +
                                std::string(1, '\0');
    DrainTo(sGolden.size());
    EXPECT_EQ(m_peer.Received(), sGolden);
    auto pNext = EventDoc("next");
    EXPECT_TRUE(DataLogSend(*pNext));
}

TEST_F(DataLogConn, AnswersEveryDocumentButTheServicesOwnReplies)
{
    Connect();
    // A message, an ack, an empty document, a nak, one not well-formed.
    ASSERT_TRUE(m_peer.Write("<a>1</a>\0<ack/>\0\0<nak/>\0<b>\0"s));
    // Split at its NULs the stream gives a, ack, an empty text, nak and b. Three of the five want
    // an answer, 21 bytes in all; the extra passes would bring out a fourth.
    DrainTo(3 * ACK.size());
    Passes(5);
    m_peer.Read();
    EXPECT_EQ(m_peer.Received(), ACK + NAK + NAK);
    EXPECT_EQ(s_vsRoots, std::vector<std::string>{"a"});
}

TEST_F(DataLogConn, ServiceErrorsAreLoggedOnce)
{
    logcapture log;
    Connect();
    // An unclosed element, a stray end tag and a byte that UTF-8 never uses, five times over:
    // fifteen naks, but a single log line.
    ASSERT_TRUE(m_peer.Write(Repeat("<x>\0</y>\0\xFF\0"s, 5)));
    DrainTo(15 * NAK.size());
    EXPECT_EQ(m_peer.Received(), Repeat(NAK, 15));
    size_t uLines = 0;
    for (const std::string& sLine : log.Lines()) {
        uLines += sLine.find("xml error") != std::string::npos;
    }
    EXPECT_EQ(uLines, 1u);
}

TEST_F(DataLogConn, DocumentsWithADtdAreRefused)
{
    logcapture log(true);
    Connect();
    tempdir dir;
    std::string sSecret = dir.Write("secret.txt", "secret");
    // The first and third documents point at a file, the second nests entities that multiply. The
    // fourth uses only the built-in amp entity and has no DTD, so it alone is accepted.
    const std::string DOCS[] = {
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + sSecret + "\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY x \"xx\"><!ENTITY y \"&x;&x;&x;&x;\">]><a>&y;&y;&y;</a>",
        "<!DOCTYPE b SYSTEM \"file://" + sSecret + "\"><b/>",
        "<?xml version=\"1.0\"?><c>&amp;</c>",
    };
    for (const std::string& sDoc : DOCS) {
        ASSERT_TRUE(m_peer.Write(sDoc + "\0"s));
    }
    DrainTo(4 * ACK.size());
    EXPECT_EQ(m_peer.Received(), NAK + NAK + NAK + ACK);
    EXPECT_EQ(s_vsRoots, std::vector<std::string>{"c"});
}

TEST_F(DataLogConn, RepliesGoBeforeADocumentNotYetStarted)
{
    Connect();
    auto pDoc = EventDoc("later");
    // This only hands the document over; writing waits for a pass, so both messages are in the
    // socket before its first byte leaves.
    ASSERT_TRUE(DataLogSend(*pDoc));
    ASSERT_TRUE(m_peer.Write("<m/>\0<m/>\0"s));
    xmldump dump;
    ASSERT_TRUE(dump.Dump(*pDoc));
    std::string sDocBytes(dump.Text(), dump.SizeWithNul());
    // Read and written in the same pass: the replies first.
    DrainTo(2 * ACK.size() + sDocBytes.size());
    EXPECT_EQ(m_peer.Received(), ACK + ACK + sDocBytes);
}

TEST_F(DataLogConn, RepliesWaitForTheDocumentBeingWritten)
{
    Connect();
    // The document cannot finish while nobody reads.
    std::string sDocBytes = StartLongDocument();
    // An ack written now would land in the middle of the document's text, so both have to wait for
    // its NUL.
    ASSERT_TRUE(m_peer.Write("<m/>\0<m/>\0"s));
    Passes(5);
    DrainTo(sDocBytes.size() + 2 * ACK.size());
    EXPECT_EQ(m_peer.Received().size(), sDocBytes.size() + 2 * ACK.size());
    EXPECT_TRUE(m_peer.Received() == sDocBytes + ACK + ACK);
}

TEST_F(DataLogConn, SeventyDocumentsBeforeTheOutputDrainsGet63Replies)
{
    Connect();
    std::string sDocBytes = StartLongDocument();
    ASSERT_TRUE(m_peer.Write(Repeat("<m/>\0"s, 70)));
    Passes(5);
    // The limit is on waiting replies, not on documents: all seventy reach the hook, and seven
    // acks are dropped.
    EXPECT_EQ(s_vsRoots.size(), 70u);
    DrainTo(sDocBytes.size() + 63 * ACK.size());
    Passes(PASSES_TO_DRAIN);
    m_peer.Read();
    EXPECT_TRUE(m_peer.Received() == sDocBytes + Repeat(ACK, 63));
}

TEST_F(DataLogConn, ReadsAreBoundedPerPass)
{
    Connect();
    const std::string sDoc("<m/>\0"s);
    ASSERT_TRUE(m_peer.Write(Repeat(sDoc, 20000)));
    DataLogPoll();
    // The most bytes one pass may read, divided by the 5 bytes of a document, with one added for
    // rounding.
    size_t uMax = DATALOGCONN_READS_PER_PASS * DATALOGCONN_READ_MAX / sDoc.size() + 1;
    EXPECT_GT(s_vsRoots.size(), 0u);
    EXPECT_LE(s_vsRoots.size(), uMax);
}

TEST_F(DataLogConn, AnOversizedDocumentIsCutAndAnsweredNak)
{
    logcapture log;
    Connect();
    std::string sBig = "<big>" + std::string(DLOGFRAMER_DOC_MAX, 'x') + "</big>";
    ASSERT_TRUE(m_peer.Write(sBig.substr(0, 100000)));
    Passes(PASSES_TO_DRAIN);
    size_t uAt = 100000;
    while (uAt < sBig.size()) {
        // Sent in pieces with passes between, because the client empties the socket only when
        // polled; substr cuts the last piece to what is left.
        ASSERT_TRUE(m_peer.Write(sBig.substr(uAt, 50000)));
        uAt += 50000;
        Passes(PASSES_TO_DRAIN);
    }
    // The first NUL ends the cut document, which gets one nak for all its pieces; the document
    // after it is read normally.
    ASSERT_TRUE(m_peer.Write("\0<small/>\0"s));
    DrainTo(2 * ACK.size());
    EXPECT_EQ(m_peer.Received(), NAK + ACK);
    EXPECT_EQ(s_vsRoots, std::vector<std::string>{"small"});
    EXPECT_TRUE(log.Contains("passed 262144 bytes"));
}

TEST_F(DataLogConn, ALostConnectionDropsTheDocumentInFlightAndTheReplies)
{
    Connect();
    StartLongDocument();
    ASSERT_TRUE(m_peer.Write("<m/>\0"s));
    Passes(5);
    ASSERT_TRUE(CloseAndReconnect());
    ASSERT_TRUE(m_peer.Accept());
    auto pNew = EventDoc("new");
    // Taken only because the document in flight was dropped: while one is being written,
    // DataLogSend returns false.
    ASSERT_TRUE(DataLogSend(*pNew));
    std::string sGolden = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<event><details>new</details></event>\n") +
                          std::string(1, '\0');
    DrainTo(sGolden.size());
    Passes(5);
    m_peer.Read();
    EXPECT_EQ(m_peer.Received(), sGolden);
}

TEST_F(DataLogConn, ALostConnectionDropsTheHalfReceivedDocument)
{
    Connect();
    ASSERT_TRUE(m_peer.Write("<half>abc"));
    Passes(5);
    ASSERT_TRUE(CloseAndReconnect());
    ASSERT_TRUE(m_peer.Accept());
    // Had the half document survived, the two would join into one malformed text and be answered
    // nak.
    ASSERT_TRUE(m_peer.Write("<whole>w</whole>\0"s));
    DrainTo(ACK.size());
    EXPECT_EQ(m_peer.Received(), ACK);
    EXPECT_EQ(s_vsRoots, std::vector<std::string>{"whole"});
}

// The program's tear-down frees the XML library's globals (with the
// configuration) before the transport closes: a document half received
// then, whatever it declares, must not leave the parser pointing at them.
TEST_F(DataLogConn, ClosesAfterTheXmlLibraryIsCleanedUp)
{
    Connect();
    ASSERT_TRUE(m_peer.Write("<a/>\0<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><half>"s));
    DrainTo(ACK.size());
    // The statement runs in a child process, so freeing the library's globals does not reach later
    // tests, and a crash shows as an exit other than code 0.
    EXPECT_EXIT(
        {
            FreeConfiguration();
            DataLogClose();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
