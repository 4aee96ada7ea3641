// The splitting and classifying of what the service sends, fed directly.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appsvc/dlogframer.h"
#include "testutil.h"

using namespace std::string_literals;

namespace {

// What the framer made of a stream, as text: M root, R (a reply), X (not
// well-formed).
class recorder : public dlogframer::sink
{
public:
    // The document is opened only for a message, the one class whose root name is recorded; it is
    // freed on return in every case.
    void OnDocument(dlogframer::docclass eClass, std::unique_ptr<xpathdoc> pDoc) override
    {
        switch (eClass) {
        case dlogframer::DOC_MALFORMED: m_vs.push_back("X"); break;
        case dlogframer::DOC_REPLY: m_vs.push_back("R"); break;
        case dlogframer::DOC_MESSAGE: {
            xpathstr sName;
            pDoc->GetTextA(xpathstr("name(/*)"), sName);
            m_vs.push_back(std::string("M ") + sName.Str());
            break;
        }
        }
    }
    std::vector<std::string> m_vs;
};

void Feed(dlogframer& framer, const std::string& s, recorder& rec)
{
    // The length goes along, so NULs inside the string reach the framer as ends of documents.
    framer.Feed(reinterpret_cast<const uint8_t*>(s.data()), s.size(), rec);
}

} // namespace

TEST(DlogFramer, ATwoDocumentStreamSplitAtEveryByteGivesTheSameDocuments)
{
    logcapture log(true);
    // The 61 counts both NULs, 45 bytes for the first document and 16 for the second; without it
    // the string would stop at the first NUL.
    const std::string sStream("<?xml version=\"1.0\"?><one a=\"1\">t&amp;</one>\0<two><x/></two>\0", 61);
    const std::vector<std::string> vsWanted = {"M one", "M two"};
    // One framer serves all 62 splits, so each round must end with nothing held over. At 0 and at
    // 61 one of the two feeds is empty.
    dlogframer framer;
    for (size_t uAt = 0; uAt <= sStream.size(); ++uAt) {
        recorder rec;
        Feed(framer, sStream.substr(0, uAt), rec);
        Feed(framer, sStream.substr(uAt), rec);
        EXPECT_EQ(rec.m_vs, vsWanted) << "split at " << uAt;
    }
}

TEST(DlogFramer, ClassifiesEachKind)
{
    logcapture log(true);
    struct framecase {
        std::string sStream;
        std::vector<std::string> vsWanted;
    };
    // A NUL ends a document wherever it stands, so one inside an element leaves two broken halves.
    // A reply is known by its root name, whatever it holds. The byte E9 is a letter in ISO-8859-1
    // but broken UTF-8, while C3 A9 passes under the same declaration.
    const framecase CASES[] = {
        {"\0\0"s, {"X", "X"}},
        {"<ack/>\0<nak/>\0"s, {"R", "R"}},
        {"<ack>text</ack>\0"s, {"R"}},
        {"<a>\0</a>\0"s, {"X", "X"}},
        {"<a/><b/>\0"s, {"X"}},
        {"<bad>\xC3\x28</bad>\0"s, {"X"}},
        {"plain\0"s, {"X"}},
        {"<!DOCTYPE a []><a/>\0"s, {"X"}},
        // UTF-8 whatever a document declares.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>\0"s, {"X"}},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>\0"s, {"M a"}},
        {"<dloginfo/>\0"s, {"M dloginfo"}},
    };
    for (const framecase& c : CASES) {
        dlogframer framer;
        recorder rec;
        Feed(framer, c.sStream, rec);
        EXPECT_EQ(rec.m_vs, c.vsWanted) << c.sStream;
    }
}

TEST(DlogFramer, ResetDropsTheDocumentBegun)
{
    logcapture log(true);
    dlogframer framer;
    recorder rec;
    Feed(framer, "<half>abc", rec);
    // Without this the next feed would complete one malformed text, and X would be recorded
    // instead of the new root.
    framer.Reset();
    Feed(framer, "<whole/>\0"s, rec);
    EXPECT_EQ(rec.m_vs, std::vector<std::string>{"M whole"});
}

TEST(DlogFramer, ADocumentPastTheCapIsDroppedToItsEnd)
{
    logcapture log(true);
    dlogframer framer;
    recorder rec;
    const std::string sChunk(4096, 'x');
    Feed(framer, "<big>", rec);
    // The loop includes the quotient itself, so it feeds one chunk more than the cap divides into.
    for (uint32_t u = 0; u <= DLOGFRAMER_DOC_MAX / sChunk.size(); ++u) {
        Feed(framer, sChunk, rec);
    }
    // Passing the cap reports nothing yet; the X comes with the NUL that ends the document.
    EXPECT_TRUE(rec.m_vs.empty());
    Feed(framer, "</big>\0<next/>\0"s, rec);
    EXPECT_EQ(rec.m_vs, (std::vector<std::string>{"X", "M next"}));
    EXPECT_EQ(framer.GetOversizeCount(), 1u);
    // Exactly at the cap still parses.
    recorder rec2;
    // The 7 is the length of the two tags, 3 and 4. The NUL added below does not count towards the
    // cap.
    std::string sFull = "<f>" + std::string(DLOGFRAMER_DOC_MAX - 7, 'y') + "</f>";
    ASSERT_EQ(sFull.size(), DLOGFRAMER_DOC_MAX);
    Feed(framer, sFull + std::string(1, '\0'), rec2);
    EXPECT_EQ(rec2.m_vs, std::vector<std::string>{"M f"});
}
