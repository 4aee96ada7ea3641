/*
 * Checks an XPath layer over libxml2 by changing documents through it and reading the result back,
 * either with a second expression or from the written bytes. Small helpers parse text, fetch a
 * value, count nodes, serialise a document and list a folder, and the tests combine them. Queries
 * and edits come first, then saving, where the tests look at the target file and also at what else
 * lies in its folder, and last loading and diagnostics. Tests about messages capture standard
 * output and error separately, because the stream a line goes to is part of what is checked. Each
 * test builds its own documents and folder, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "storage/xpathdoc.h"
#include "testutil.h"

namespace {

// The layer's factory calls hand back raw pointers that the caller owns, and these aliases take
// them over at once. The tests declare a context after the document it points into, so it is
// destroyed first.
typedef std::unique_ptr<xpathdoc> docptr;
typedef std::unique_ptr<xpathcontext> ctxptr;
typedef std::unique_ptr<xpathitt> ittptr;

// Text that does not parse comes back as an empty pointer, so tests assert on the result before
// they dereference it.
docptr Parse(const std::string& sXml)
{
    return docptr(xpathdoc::LoadMemory(sXml.data(), sXml.size()));
}

// An absent node and an empty one both come back as "", so a caller that must tell them apart
// passes pbFound: /settings/missing gives false, /settings/empty gives true.
std::string Text(xpathcontext& ctx, const char* szExpr, bool* pbFound = nullptr)
{
    xpathstr sOut;
    bool bFound = ctx.GetTextA(szExpr, sOut);
    if (pbFound) {
        *pbFound = bFound;
    }
    return sOut.Str();
}

// Writes the document to an unnamed temporary file and reads it back, so two states of a document
// can be compared byte for byte. It also checks that the count SaveStream returns equals the
// number of bytes that arrived.
std::string Serialize(xpathdoc& doc)
{
    FILE* pFile = tmpfile();
    EXPECT_NE(pFile, nullptr);
    int32_t iWritten = doc.SaveStream(pFile);
    EXPECT_GT(iWritten, 0);
    std::string sOut;
    // C requires a positioning call between writing and reading on one stream; this one also
    // brings the reading back to the first byte.
    rewind(pFile);
    char acBuf[4096];
    size_t uRead;
    while ((uRead = fread(acBuf, 1, sizeof(acBuf), pFile)) > 0) {
        sOut.append(acBuf, uRead);
    }
    fclose(pFile);
    EXPECT_EQ(static_cast<size_t>(iWritten), sOut.size()); // the count of bytes written
    return sOut;
}

// Gives -1 when Select returns no iterator at all, as for an expression that is not a node set. An
// expression that is valid but matches nothing gives 0, so the two cases stay distinct.
int Count(xpathcontext& ctx, const char* szExpr)
{
    ittptr pIt(ctx.Select(szExpr));
    return pIt ? pIt->GetCount() : -1;
}

// The names come in the order readdir gives them, which is not sorted. Callers therefore compare
// with a list of one name or test each name for membership. A folder that cannot be opened looks
// the same as an empty one.
std::vector<std::string> FolderEntries(const std::string& sDir)
{
    std::vector<std::string> vs;
    DIR* pDir = opendir(sDir.c_str());
    if (!pDir) {
        return vs;
    }
    while (dirent* pEnt = readdir(pDir)) {
        std::string s = pEnt->d_name;
        if (s != "." && s != "..") {
            vs.push_back(s);
        }
    }
    closedir(pDir);
    return vs;
}

// The text declares no encoding, so XML takes it as UTF-8, and the two bytes C3 A9 are the single
// character U+00E9.
const char* SETTINGS =
    "<?xml version=\"1.0\"?>\n"
    "<settings version=\"3\">\n"
    "  <empty/>\n"
    "  <name>caf\xC3\xA9</name>\n"
    "  <items><item id=\"1\">one</item><item id=\"2\">two</item><item id=\"3\">three</item></items>\n"
    "  <x/>\n"
    "</settings>\n";

} // namespace

// Found does not simply mean that the expression evaluated. An empty element counts as found,
// while a count of 0 and an empty string literal count as not found; a count of 3 is found and
// reads as "3".
TEST(XPathDoc, ReadsPresentAndAbsentValues)
{
    docptr pDoc = Parse(SETTINGS);
    ASSERT_TRUE(pDoc);
    struct readcase {
        const char* szExpr;
        bool bFound;
        const char* szText;
    } aCases[] = {
        {"/settings/missing", false, ""},        {"/settings/empty", true, ""},
        {"count(/settings/b)", false, ""},       {"count(/settings/items/item)", true, "3"},
        {"/settings/@version", true, "3"},       {"/settings/items/item[@id='2']", true, "two"},
        {"/settings/name", true, "caf\xC3\xA9"}, {"''", false, ""},
    };
    for (const readcase& rc : aCases) {
        // Starts at the opposite of the expected answer, so the check below can only pass if the
        // read really set the flag.
        bool bFound = !rc.bFound;
        EXPECT_EQ(Text(*pDoc, rc.szExpr, &bFound), rc.szText) << rc.szExpr;
        EXPECT_EQ(bFound, rc.bFound) << rc.szExpr;
    }
    wstr sWide(L"junk");
    EXPECT_TRUE(pDoc->GetText("/settings/name", sWide));
    EXPECT_TRUE(sWide == L"caf\u00E9");
    EXPECT_FALSE(pDoc->GetText("/settings/missing", sWide));
    EXPECT_TRUE(sWide.IsEmpty());
}

// Five calls fail here, and the expected output has exactly five lines in call order. The text "1)
// or (1" closes a bracket it never opened, so it only compiles when set inside a pair of brackets,
// where it becomes (1) or (1), a boolean. That is why it gets a message of its own, "expr2 type",
// and not "expr fail".
TEST(XPathDoc, BadExpressionsPrintOneLineEach)
{
    docptr pDoc = Parse(SETTINGS);
    ASSERT_TRUE(pDoc);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    wstr sOut;
    EXPECT_FALSE(pDoc->GetText("/settings/[", sOut));
    // a boolean test that passes, then a value that is no string
    EXPECT_FALSE(pDoc->GetText("1) or (1", sOut));
    EXPECT_FALSE(pDoc->SetValue("count(/settings)", "1"));
    EXPECT_EQ(pDoc->Select("1 + 1"), nullptr);
    EXPECT_FALSE(pDoc->Delete("string(/settings)"));
    std::string sErr = testing::internal::GetCapturedStderr();
    std::string sOutText = testing::internal::GetCapturedStdout();
    // the layer's lines on standard output, the library's own on standard error
    EXPECT_EQ(sOutText, "expr fail\nexpr2 type\nexpr type\nexpr type\nexpr type\n");
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(sErr.rfind("xml error: XPath:", 0), 0u) << sErr;
    EXPECT_EQ(sErr.find("expr "), std::string::npos) << sErr;
}

// The same expression text runs against different documents and contexts, and the first document
// is asked again at the end. An answer or node remembered from an earlier evaluation would show up
// as the wrong digit.
TEST(XPathDoc, ARepeatedExpressionKeepsItsMeaning)
{
    std::unique_ptr<xpathdoc> pOne(xpathdoc::LoadMemory("<r><v>1</v></r>", 15));
    std::unique_ptr<xpathdoc> pTwo(xpathdoc::LoadMemory("<r><v>2</v><s><v>3</v></s></r>", 31));
    ASSERT_TRUE(pOne && pTwo);
    std::unique_ptr<xpathcontext> pSub(pTwo->SelectOne("/r/s"));
    ASSERT_TRUE(pSub);
    const std::pair<xpathcontext*, const wchar_t*> CASES[] = {
        {pOne.get(), L"1"}, {pTwo.get(), L"2"}, {pSub.get(), L"3"}, {pOne.get(), L"1"}};
    for (const auto& test : CASES) {
        wstr sText;
        // Both expressions are relative. A document's own context is the document node above the
        // root, so it needs "r/v", while the context on s reaches its child with "v" alone.
        EXPECT_TRUE(test.first->GetText(test.first == pSub.get() ? "v" : "r/v", sText));
        EXPECT_TRUE(sText == test.second) << ustr(test.second).Str();
    }
    // An expression that does not compile is reported every time.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    wstr sText;
    EXPECT_FALSE(pOne->GetText("/r/[", sText));
    EXPECT_FALSE(pOne->GetText("/r/[", sText));
    testing::internal::GetCapturedStdout();
    std::string sErr = testing::internal::GetCapturedStderr();
    // One line for each of the two calls: the second failure must not be silent because the first
    // was already reported.
    EXPECT_EQ(std::count(sErr.begin(), sErr.end(), '\n'), 2) << sErr;
}

// Missing steps of a path are made on the way, and an index is met by adding siblings until that
// many exist. Creation is limited to plain child and attribute steps; the next test lists what is
// refused.
TEST(XPathDoc, SetValueCreatesSimplePaths)
{
    docptr pDoc(xpathdoc::Create("settings"));
    ASSERT_TRUE(pDoc);
    // On a document with only its root this makes one a and three b elements, and the value goes
    // into the third alone; the first two stay empty.
    EXPECT_TRUE(pDoc->SetValue("/settings/a/b[3]", "third"));
    EXPECT_EQ(Count(*pDoc, "/settings/a"), 1);
    EXPECT_EQ(Count(*pDoc, "/settings/a/b"), 3);
    EXPECT_EQ(Text(*pDoc, "/settings/a/b[3]"), "third");
    EXPECT_EQ(Text(*pDoc, "/settings/a/b[1]"), "");

    EXPECT_TRUE(pDoc->SetValue("/settings/@version", "2"));
    EXPECT_EQ(Text(*pDoc, "/settings/@version"), "2");

    EXPECT_TRUE(pDoc->SetValue("/settings/x", ""));
    // One x exists from the call before, so index 2 adds just one more, and the attribute belongs
    // to that second x and not to the first.
    EXPECT_TRUE(pDoc->SetValue("/settings/x[2]/@y", "why"));
    EXPECT_EQ(Count(*pDoc, "/settings/x"), 2);
    EXPECT_EQ(Text(*pDoc, "/settings/x[2]/@y"), "why");
    EXPECT_EQ(Count(*pDoc, "/settings/x[1]/@y"), 0);

    // an index of more than one digit
    EXPECT_TRUE(pDoc->SetValue("/settings/m/n[12]", "twelve"));
    EXPECT_EQ(Count(*pDoc, "/settings/m/n"), 12);
    EXPECT_EQ(Text(*pDoc, "/settings/m/n[12]"), "twelve");
    // Twelve n elements are there already, so eight are added to reach 20. A reader of the index
    // that took only its first digit would stop at a wrong count here.
    EXPECT_TRUE(pDoc->SetValue("/settings/m/n[20]", "twenty"));
    EXPECT_EQ(Count(*pDoc, "/settings/m/n"), 20);
    EXPECT_EQ(Text(*pDoc, "/settings/m/n[20]"), "twenty");
    // SelectOne creates elements by the same rule as SetValue: p and ten q elements are made, and
    // the context returned stands on the tenth.
    ctxptr pTenth(pDoc->SelectOne("/settings/p/q[10]"));
    ASSERT_TRUE(pTenth);
    EXPECT_EQ(Count(*pDoc, "/settings/p/q"), 10);
    // All ten q elements are empty, so their text could not tell them apart; the node addresses
    // are compared instead. The temporary iterator lives until the end of the statement, long
    // enough for its node to be read.
    EXPECT_EQ(pTenth->GetNode(), ittptr(pDoc->Select("/settings/p/q[10]"))->GetNode());

    // axis steps
    EXPECT_TRUE(pDoc->SetValue("/settings/child::c/attribute::d", "dee"));
    EXPECT_EQ(Text(*pDoc, "/settings/c/@d"), "dee");

    // a processing instruction takes the value as its content
    docptr pPi = Parse("<r><?pi old?></r>");
    ASSERT_TRUE(pPi);
    // The node already exists, so nothing is created: its target name pi stays, which the query by
    // that name confirms, and only the content changes.
    EXPECT_TRUE(pPi->SetValue("/r/processing-instruction()", "new"));
    EXPECT_EQ(Text(*pPi, "/r/processing-instruction('pi')"), "new");

    // an existing value is replaced, not added to
    EXPECT_TRUE(pDoc->SetValue("/settings/a/b[3]", "new"));
    EXPECT_EQ(Text(*pDoc, "/settings/a/b[3]"), "new");
    EXPECT_EQ(Count(*pDoc, "/settings/a/b"), 3);

    // relative to a context inside the document
    ctxptr pA(pDoc->SelectOne("/settings/a"));
    ASSERT_TRUE(pA);
    // Without a leading slash the path starts at the context node a, and both missing elements are
    // made beneath it.
    EXPECT_TRUE(pA->SetValue("deep/er", "v"));
    EXPECT_EQ(Text(*pDoc, "/settings/a/deep/er"), "v");
}

TEST(XPathDoc, SetValueRefusesWhatItCannotMake)
{
    docptr pDoc = Parse(SETTINGS);
    ASSERT_TRUE(pDoc);
    // Taken before the first refused call and compared as a whole afterwards. A path that fails at
    // a late step must not leave its early steps behind, such as a "new" element from
    // /settings/new/item[@id='9'].
    std::string sBefore = Serialize(*pDoc);
    testing::internal::CaptureStdout();
    const char* apszRefused[] = {
        "/settings/@a[2]",               // attribute with an index above 1
        "/settings/items/item[@id='9']", // non-numeric predicate
        "/settings/new/item[@id='9']",   // ... and nothing made on the way
        "/other",                        // a second root element
        "/other/deeper/path",
        "/settings/a[0]",
        "/settings/a[1][2]",
        "/settings/a[4294967297]", // an index beyond 32 bits, not wrapped to 1
        "/settings/none/*",
        "(/settings/a | /settings/b)",
        "/settings/p:q",
        "/settings/following::z",
        "/settings/none/.",
        "/settings/bad name",
        "/settings/",
        "",
    };
    for (const char* szExpr : apszRefused) {
        EXPECT_FALSE(pDoc->SetValue(szExpr, "v")) << szExpr;
    }
    std::string sOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(sOut.find("second root element"), std::string::npos);
    EXPECT_EQ(Serialize(*pDoc), sBefore);
    // The serialised text has to match as well, but this states the rule directly: a document has
    // one root element, whatever paths were tried.
    EXPECT_EQ(Count(*pDoc, "/*"), 1);
}

// Values are plain text and not markup. The sample already holds "&amp;", so a layer that parsed
// or unescaped its input would return a different string than it was given.
TEST(XPathDoc, ValuesAreStoredAsLiteralText)
{
    docptr pDoc(xpathdoc::Create("settings"));
    ASSERT_TRUE(pDoc);
    const char* szValue = "<b>&amp; \"x\" & 'y' ]]>";
    EXPECT_TRUE(pDoc->SetValue("/settings/v", szValue));
    EXPECT_TRUE(pDoc->SetValue("/settings/@a", szValue));
    EXPECT_EQ(Text(*pDoc, "/settings/v"), szValue);
    EXPECT_EQ(Text(*pDoc, "/settings/@a"), szValue);
    std::string sXml = Serialize(*pDoc);
    // The "&" of the literal "&amp;" is escaped once more, so the file holds "&amp;amp;", and a
    // parser reading it gets "&amp;" back.
    EXPECT_NE(sXml.find("&lt;b&gt;&amp;amp;"), std::string::npos) << sXml;
    docptr pBack = Parse(sXml);
    ASSERT_TRUE(pBack);
    EXPECT_EQ(Text(*pBack, "/settings/v"), szValue);
    EXPECT_EQ(Text(*pBack, "/settings/@a"), szValue);
}

// A context stands on an element, so SelectOne gives null for attributes and text nodes even where
// they exist. A missing element is created, and a second call returns that same node without
// adding another.
TEST(XPathDoc, SelectOneFindsOrCreatesElements)
{
    docptr pDoc = Parse(SETTINGS);
    ASSERT_TRUE(pDoc);
    ctxptr pLight(pDoc->SelectOne("/settings/lighting"));
    ASSERT_TRUE(pLight);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pLight->GetNode()->name)), "lighting");
    EXPECT_EQ(Count(*pDoc, "/settings/lighting"), 1);
    ctxptr pAgain(pDoc->SelectOne("/settings/lighting"));
    ASSERT_TRUE(pAgain);
    EXPECT_EQ(pAgain->GetNode(), pLight->GetNode());

    EXPECT_EQ(pDoc->SelectOne("/settings/@version"), nullptr);
    EXPECT_EQ(pDoc->SelectOne("/settings/name/text()"), nullptr);
    EXPECT_EQ(pDoc->SelectOne("/settings/@missing"), nullptr); // attributes are not made
    EXPECT_EQ(Count(*pDoc, "/settings/@missing"), 0);
    testing::internal::CaptureStdout();
    // The document already has a root, so creating this element would make a second one, and the
    // call has to fail.
    EXPECT_EQ(pDoc->SelectOne("/elsewhere"), nullptr);
    testing::internal::GetCapturedStdout();
}

// An iterator is itself a context, so expressions such as "@id" and "." are evaluated against its
// current node. The walk relies on those evaluations leaving that position alone.
TEST(XPathDoc, IteratesANodeSet)
{
    docptr pDoc = Parse(SETTINGS);
    ASSERT_TRUE(pDoc);
    ittptr pIt(pDoc->Select("/settings/items/item"));
    ASSERT_TRUE(pIt);
    EXPECT_EQ(pIt->GetCount(), 3);
    std::vector<std::string> vs;
    for (; pIt->IsValid(); pIt->Next()) {
        vs.push_back(Text(*pIt, "@id") + "=" + Text(*pIt, "."));
        // evaluations keep the iterator's node
        EXPECT_EQ(Text(*pIt, "."), Text(*pIt, "string(.)"));
    }
    EXPECT_EQ(vs, (std::vector<std::string>{"1=one", "2=two", "3=three"}));
    // The loop ended past the last node; First brings the same set back to its start without a new
    // query.
    pIt->First();
    EXPECT_TRUE(pIt->IsValid());
    EXPECT_EQ(Text(*pIt, "@id"), "1");
    // A clone is a context fixed to the node that was current when it was made. Moving the
    // iterator on to item 2 leaves the clone at item 1.
    ctxptr pClone(pIt->Clone());
    pIt->Next();
    EXPECT_EQ(Text(*pClone, "@id"), "1");
    EXPECT_EQ(Text(*pIt, "@id"), "2");

    // A query without matches still returns an iterator, so null is kept for expressions that fail
    // or give no node set. With no current node there is nothing to clone, and Clone gives null.
    ittptr pEmpty(pDoc->Select("/settings/none"));
    ASSERT_TRUE(pEmpty);
    EXPECT_EQ(pEmpty->GetCount(), 0);
    EXPECT_FALSE(pEmpty->IsValid());
    EXPECT_EQ(pEmpty->Clone(), nullptr);
}

// Delete returns true when the expression gives a node set, even an empty one, so its result does
// not tell whether anything was removed. The counts afterwards do that.
TEST(XPathDoc, DeletesNodes)
{
    docptr pDoc = Parse(SETTINGS);
    ASSERT_TRUE(pDoc);
    EXPECT_TRUE(pDoc->Delete("/settings/items/item[@id='2']"));
    EXPECT_EQ(Count(*pDoc, "/settings/items/item"), 2);
    EXPECT_TRUE(pDoc->Delete("/settings/nothing"));
    // nested nodes in one set: descendants are freed before their ancestors
    EXPECT_TRUE(pDoc->Delete("/settings/items | /settings/items/item | /settings/items/item/text() | //@id"));
    EXPECT_EQ(Count(*pDoc, "/settings/items"), 0);
    EXPECT_TRUE(pDoc->Delete("/settings/@version"));
    EXPECT_EQ(Count(*pDoc, "/settings/@version"), 0);
    // the document node itself is never freed
    EXPECT_TRUE(pDoc->Delete("/"));
    EXPECT_EQ(Count(*pDoc, "/settings"), 1);

    ctxptr pName(pDoc->SelectOne("/settings/name"));
    ASSERT_TRUE(pName);
    pName->DeleteNode();
    // The context's own node has just been removed, so the context is dropped and the check goes
    // through the document instead.
    pName.reset();
    EXPECT_EQ(Count(*pDoc, "/settings/name"), 0);
}

// A context holds a pointer into the tree, which would outlive its node when a deletion takes that
// node or one of its ancestors. In those cases GetNode must turn null; when only a sibling or an
// attribute goes, the context must stay usable.
TEST(XPathDoc, DeletingTheContextNodeOrAnAncestorLeavesNoDanglingNode)
{
    struct deletecase {
        const char* szExpr;
        bool bContextGone;
        int iItemsLeft;
    };
    const deletecase aCases[] = {
        {".", true, 2},
        {"..", true, 0},
        {"/settings", true, 0},
        {"ancestor-or-self::node()", true, 0},
        {". | ../item[3] | @id", true, 1},
        {"../item[3]", false, 2},
        {"@id", false, 3},
    };
    for (const deletecase& c : aCases) {
        SCOPED_TRACE(c.szExpr);
        // Each case deletes from the tree, so it starts from a fresh parse with three items and
        // the context on the second. For example ". | ../item[3] | @id" removes items 2 and 3 and
        // leaves 1.
        docptr pDoc = Parse(SETTINGS);
        ASSERT_TRUE(pDoc);
        ctxptr pItem(pDoc->SelectOne("/settings/items/item[2]"));
        ASSERT_TRUE(pItem);
        EXPECT_TRUE(pItem->Delete(c.szExpr));
        EXPECT_EQ(pItem->GetNode() == nullptr, c.bContextGone);
        if (!c.bContextGone) {
            EXPECT_EQ(Text(*pItem, "."), "two");
        }
        // Count gives -1 when a query returns no iterator; the clamp lets that count as no items
        // left in the cases that remove the root element.
        EXPECT_EQ(std::max(Count(*pDoc, "/settings/items/item"), 0), c.iItemsLeft);
    }
}

TEST(XPathDoc, AddsChildrenAndAttributes)
{
    docptr pDoc(xpathdoc::Create("root"));
    ASSERT_TRUE(pDoc);
    ctxptr pRoot(pDoc->SelectOne("/root"));
    ASSERT_TRUE(pRoot);
    EXPECT_TRUE(pRoot->AddTextChild("t", "a&b"));
    // Empty text adds the element without any child node, which the count of /root/e/node() below
    // confirms.
    EXPECT_TRUE(pRoot->AddTextChild("e", ""));
    ctxptr pChild(pRoot->AddChild("c", "text"));
    ASSERT_TRUE(pChild);
    EXPECT_TRUE(pChild->SetAttribute("k", "v1"));
    // Setting a name that is already there replaces its value; an element cannot carry two
    // attributes of the same name.
    EXPECT_TRUE(pChild->SetAttribute("k", "v2"));
    // Neither an empty string nor one with a space is a valid XML name, so no element may be made
    // from them.
    EXPECT_FALSE(pRoot->AddTextChild("", "x"));
    EXPECT_FALSE(pRoot->AddTextChild("a b", "x"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(pDoc->AddTextChild("second", "root"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Text(*pDoc, "/root/t"), "a&b");
    EXPECT_EQ(Count(*pDoc, "/root/e/node()"), 0);
    EXPECT_EQ(Text(*pDoc, "/root/c"), "text");
    EXPECT_EQ(Text(*pDoc, "/root/c/@k"), "v2");
    EXPECT_EQ(Count(*pDoc, "/*"), 1);

    // Builds a second, separately owned context on a raw node. It shares that node with pChild and
    // so sees the attribute set through it.
    ctxptr pAt(xpathdoc::GetContext(pChild->GetNode()));
    ASSERT_TRUE(pAt);
    EXPECT_EQ(Text(*pAt, "@k"), "v2");
    EXPECT_EQ(xpathdoc::GetContext(nullptr), nullptr);
}

// XPath 1.0 has no escape inside a string literal, so the quote has to be chosen by the text:
// double quotes by default, single quotes if the text holds double ones. With both kinds, concat
// joins pieces split at each apostrophe, so a'b"c becomes 'a', "'" and 'b"c'. Apostrophes at the
// ends leave empty pieces.
TEST(XPathDoc, LiteralsEvaluateBackToTheirText)
{
    struct literalcase {
        const char* szText;
        const char* szLiteral;
    } aCases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"a'b\"c", "concat('a',\"'\",'b\"c')"},
        {"'\"'", "concat('',\"'\",'\"',\"'\",'')"},
    };
    docptr pDoc(xpathdoc::Create("r"));
    ASSERT_TRUE(pDoc);
    for (const literalcase& lc : aCases) {
        ustr sLit = XPathLiteralA(lc.szText);
        EXPECT_STREQ(sLit.Str(), lc.szLiteral);
        xpathstr sBack;
        // The return value is left unchecked because an empty result counts as not found, which is
        // what the case with empty text gives.
        pDoc->GetTextA(ustr("string(") + sLit.Str() + ")", sBack);
        EXPECT_STREQ(sBack.Str(), lc.szText);
        wstr sWide = XPathLiteral(wstr::FromUtf8(lc.szText).Str());
        EXPECT_TRUE(sWide == wstr::FromUtf8(lc.szLiteral)) << lc.szText;
    }
    // a predicate built with a literal finds the element
    docptr pItems = Parse("<r><i id=\"a'b&quot;c\">hit</i></r>");
    ASSERT_TRUE(pItems);
    // The parser turns &quot; into a plain double quote, so the attribute's value is a'b"c, with
    // both kinds of quote, and the predicate only works in the concat form.
    EXPECT_EQ(Text(*pItems, (std::string("/r/i[@id=") + XPathLiteralA("a'b\"c").Str() + "]").c_str()), "hit");
}

TEST(XPathDoc, SaveAndReloadRoundTrip)
{
    tempdir dir;
    docptr pDoc(xpathdoc::Create("settings"));
    ASSERT_TRUE(pDoc);
    ASSERT_TRUE(pDoc->SetValue("/settings/a/b", "value \xE2\x82\xAC"));
    std::string sPath = dir.File("s.xml");
    ASSERT_TRUE(pDoc->Save(sPath.c_str()));
    std::string sSaved = ReadFileBytes(sPath);
    EXPECT_EQ(sSaved.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u) << sSaved;
    EXPECT_NE(sSaved.find("\n  <a>\n    <b>"), std::string::npos) << sSaved; // indented

    // a second save replaces the file; nothing is left beside it
    ASSERT_TRUE(pDoc->SetValue("/settings/a/b", "second"));
    ASSERT_TRUE(pDoc->SaveW(wstr::FromUtf8(sPath.c_str())));
    // The listing shows that the second save replaced the file and left no temporary beside it.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"s.xml"});

    docptr pBack(xpathdoc::Load(sPath.c_str()));
    ASSERT_TRUE(pBack);
    EXPECT_EQ(Text(*pBack, "/settings/a/b"), "second");
    docptr pBackW(xpathdoc::LoadW(wstr::FromUtf8(sPath.c_str())));
    ASSERT_TRUE(pBackW);
    // Loading the file and serialising it again gives the same bytes, so the indentation does not
    // grow with each round and both ways of writing agree.
    EXPECT_EQ(Serialize(*pBackW), ReadFileBytes(sPath));

    // a non-ASCII path
    std::string sWide = dir.File("caf\xC3\xA9.xml");
    ASSERT_TRUE(pDoc->SaveW(wstr::FromUtf8(sWide.c_str())));
    docptr pWide(xpathdoc::LoadW(wstr::FromUtf8(sWide.c_str())));
    ASSERT_TRUE(pWide);
    EXPECT_EQ(Text(*pWide, "/settings/a/b"), "second");
}

// Moving a finished temporary onto the link's own name would turn the link into a regular file and
// leave the target with its old content. The save has to follow the link first and replace what it
// points to.
TEST(XPathDoc, SaveThroughALinkReplacesItsTarget)
{
    tempdir dir;
    std::string sTarget = dir.Write("data/s.xml", "<old/>");
    std::string sLink = dir.File("s.xml");
    ASSERT_EQ(symlink(sTarget.c_str(), sLink.c_str()), 0);
    docptr pDoc(xpathdoc::Create("new"));
    ASSERT_TRUE(pDoc);
    ASSERT_TRUE(pDoc->Save(sLink.c_str()));
    struct stat st;
    // lstat describes the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(lstat(sLink.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(ReadFileBytes(sTarget).find("<new/>"), std::string::npos);
}

// Here the link leads to something other than a regular file, or to nothing. The save must fail
// without replacing the link, changing the kind of its target, creating a missing target or
// leaving a temporary next to either.
TEST(XPathDoc, SaveThroughALinkRefusesAnythingButARegularFile)
{
    struct linkcase {
        const char* szName;
        std::function<std::string(const tempdir&)> fnMake; // the link's target
        mode_t uType;                                      // 0: none there
    };
    const linkcase aCases[] = {
        {"a FIFO",
         [](const tempdir& d) {
             std::string s = d.File("pipe");
             // ASSERT macros return without a value, so they cannot stand in a function that
             // returns a string; the softer EXPECT is used.
             EXPECT_EQ(mkfifo(s.c_str(), 0600), 0);
             return s;
         },
         S_IFIFO},
        {"a folder", [](const tempdir& d) { return d.MakeDir("folder"); }, S_IFDIR},
        {"nothing", [](const tempdir& d) { return d.File("gone.xml"); }, 0},
        // Root makes its own node beside the link, so that a faulty save
        // could never replace the system's; others cannot replace /dev/null.
        {"a character device",
         [](const tempdir& d) {
             std::string s = d.File("null");
             if (geteuid() != 0) {
                 return std::string("/dev/null");
             }
             // Without the right to make nodes (a container) the case is left out.
             return mknod(s.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 ? s : std::string();
         },
         S_IFCHR},
    };
    for (const linkcase& c : aCases) {
        SCOPED_TRACE(c.szName);
        tempdir dir;
        std::string sTarget = c.fnMake(dir);
        // An empty path means that the target could not be made here, and the case is passed over
        // without failing.
        if (sTarget.empty()) {
            continue;
        }
        std::string sLink = dir.File("settings.xml");
        ASSERT_EQ(symlink(sTarget.c_str(), sLink.c_str()), 0);
        docptr pDoc(xpathdoc::Create("new"));
        ASSERT_TRUE(pDoc);
        logcapture log;
        // Opening a FIFO for writing normally blocks until a reader comes, so a save that opened
        // the target before looking at its type would hang here.
        EXPECT_FALSE(pDoc->Save(sLink.c_str()));
        EXPECT_TRUE(log.Contains("Refused to save " + sLink));
        struct stat st;
        ASSERT_EQ(lstat(sLink.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        if (c.uType) {
            ASSERT_EQ(lstat(sTarget.c_str(), &st), 0);
            // The mask drops the permission bits, so only the kind of file is compared.
            EXPECT_EQ(st.st_mode & S_IFMT, c.uType);
        } else {
            EXPECT_FALSE(FileExists(sTarget));
        }
        EXPECT_FALSE(FileExists(sTarget + ".tmp"));
        EXPECT_FALSE(FileExists(sLink + ".tmp"));
    }
}

// The API speaks UTF-8 while the file keeps its declared encoding. The byte E9 is read as C3 A9,
// and on saving both the old text and the newly set attribute go back to E9.
TEST(XPathDoc, SaveKeepsTheFileEncoding)
{
    tempdir dir;
    std::string sPath = dir.Write("l.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>caf\xE9</r>\n");
    docptr pDoc(xpathdoc::Load(sPath.c_str()));
    ASSERT_TRUE(pDoc);
    EXPECT_EQ(Text(*pDoc, "/r"), "caf\xC3\xA9");
    ASSERT_TRUE(pDoc->SetValue("/r/@n", "\xC3\xA9"));
    ASSERT_TRUE(pDoc->Save(sPath.c_str()));
    std::string sSaved = ReadFileBytes(sPath);
    EXPECT_NE(sSaved.find("encoding=\"ISO-8859-1\""), std::string::npos) << sSaved;
    EXPECT_NE(sSaved.find("<r n=\"\xE9\">caf\xE9</r>"), std::string::npos) << sSaved;
}

TEST(XPathDoc, FailedSaveLeavesTheOldFile)
{
    tempdir dir;
    std::string sPath = dir.Write("keep.xml", "<old/>\n");
    docptr pDoc(xpathdoc::Create("new"));
    ASSERT_TRUE(pDoc);
    testing::internal::CaptureStdout();
    // a folder that does not exist, a "folder" that is a file
    EXPECT_FALSE(pDoc->Save(dir.File("missing/s.xml").c_str()));
    EXPECT_FALSE(pDoc->SaveW(wstr::FromUtf8(dir.File("keep.xml/s.xml").c_str())));
    EXPECT_FALSE(pDoc->Save(""));
    // the write itself fails (no encoder): the old file stays, no temporary is left
    xmlDocPtr pRaw = pDoc->GetDoc();
    // The document owns this string and frees it through libxml2, so it has to come from that
    // library's allocator and not be a literal.
    pRaw->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("x-no-such-encoding"));
    EXPECT_FALSE(pDoc->Save(sPath.c_str()));
    std::string sOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(sOut.find("cannot save"), std::string::npos) << sOut;
    EXPECT_EQ(ReadFileBytes(sPath), "<old/>\n");
    // One entry, keep.xml, shows that no failed save left a temporary or created the missing
    // folder.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"keep.xml"});
}

// A child process saves over and over until it is killed at a varying moment. Whatever the moment,
// the file under the real name must be complete, because new content is only to appear there once
// it is fully written. At most one temporary may remain, under one fixed name, so that leftovers
// cannot pile up.
TEST(XPathDoc, KilledSavesLeaveAtMostOneTemporary)
{
    tempdir dir;
    const std::string sPath = dir.File("settings.xml");
    docptr pDoc(xpathdoc::Create("settings"));
    ASSERT_TRUE(pDoc);
    // Large enough that a save takes a while and the kill often lands inside one.
    ctxptr pRoot(pDoc->SelectOne("/settings"));
    ASSERT_TRUE(pRoot);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(pRoot->AddTextChild("item", "a value of some length"));
    }
    // A complete file must exist before the first kill, which may come before the child has
    // finished any save of its own.
    ASSERT_TRUE(pDoc->Save(sPath.c_str()));
    const std::set<std::string> setAllowed = {"settings.xml", "settings.xml.tmp"};
    constexpr int KILLS = 30;
    for (int iKill = 0; iKill < KILLS; ++iKill) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child has its own copy of the document from the fork and must not return into
            // the test runner, so the loop ends only with the signal.
            for (;;) {
                pDoc->Save(sPath.c_str());
            }
        }
        // The wait differs from round to round to hit different stages of a save: 2000
        // microseconds in round 0, 3700 in round 1, 10500 in round 5, then 3200 in round 6, where
        // the remainder wraps. It stays below 11000.
        usleep(static_cast<useconds_t>(2000 + (iKill * 1700) % 9000));
        kill(pid, SIGKILL);
        int iStatus = 0;
        // Waiting makes sure that the child is gone before the folder is examined, and leaves no
        // zombie behind.
        ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
        std::vector<std::string> vEntries = FolderEntries(dir.Path());
        for (const std::string& sEntry : vEntries) {
            EXPECT_EQ(setAllowed.count(sEntry), 1u) << sEntry;
        }
        ASSERT_LE(vEntries.size(), 2u);
        docptr pSaved(xpathdoc::Load(sPath.c_str()));
        ASSERT_TRUE(pSaved);
        // A truncated file would fail to load, and the full count shows that no items are missing.
        EXPECT_EQ(Count(*pSaved, "/settings/item"), 3000);
    }
    // An undisturbed save has to cope with a leftover from the last kill and clear it away.
    EXPECT_TRUE(pDoc->Save(sPath.c_str()));
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"settings.xml"});
}

// The temporary name is predictable, so something may already lie there. Writing into it as it
// stands would keep the tail of a longer file, overwrite other.txt through the link, or block on
// the FIFO. The save must put a file of its own in that place.
TEST(XPathDoc, SaveReplacesWhateverLiesAtTheTemporaryName)
{
    tempdir dir;
    docptr pDoc(xpathdoc::Create("new"));
    ASSERT_TRUE(pDoc);
    const std::string sOther = dir.Write("other.txt", "keep");
    const std::string sPath = dir.Write("s.xml", "<old/>\n");
    const std::string sTemp = sPath + ".tmp";
    struct leftover {
        const char* szKind;
        // The function returns nothing so that ASSERT can be used inside it; a failure there
        // leaves only the lambda, not the test.
        std::function<void()> fnMake;
    };
    const leftover aCases[] = {
        {"a longer file", [&] { dir.Write("s.xml.tmp", std::string(100000, 'x')); }},
        {"a link", [&] { ASSERT_EQ(symlink(sOther.c_str(), sTemp.c_str()), 0); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(sTemp.c_str(), 0600), 0); }},
    };
    for (const leftover& c : aCases) {
        SCOPED_TRACE(c.szKind);
        c.fnMake();
        EXPECT_TRUE(pDoc->Save(sPath.c_str()));
        EXPECT_EQ(ReadFileBytes(sPath), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<new/>\n");
        EXPECT_EQ(ReadFileBytes(sOther), "keep");
        // The next case depends on this too, since symlink and mkfifo fail if the name is still
        // taken.
        EXPECT_FALSE(FileExists(sTemp));
    }
}

TEST(XPathDoc, BrokenOrMissingFilesGiveNone)
{
    tempdir dir;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(xpathdoc::Load(dir.File("absent.xml").c_str()), nullptr);
    EXPECT_EQ(xpathdoc::LoadW(wstr::FromUtf8(dir.File("absent.xml").c_str())), nullptr);
    std::string sBroken = dir.Write("broken.xml", "<a>\n<b></a>\n");
    EXPECT_EQ(xpathdoc::Load(sBroken.c_str()), nullptr);
    EXPECT_EQ(xpathdoc::LoadW(wstr::FromUtf8(sBroken.c_str())), nullptr);
    std::string sEmpty = dir.Write("empty.xml", "");
    EXPECT_EQ(xpathdoc::Load(sEmpty.c_str()), nullptr);
    EXPECT_EQ(xpathdoc::LoadMemory("<a>", 3), nullptr);
    EXPECT_EQ(xpathdoc::Attach(nullptr), nullptr);
    std::string sErr = testing::internal::GetCapturedStderr();
    std::string sOut = testing::internal::GetCapturedStdout();
    // Loading problems are reported on standard error only, unlike the "expr" lines, which go to
    // standard output.
    EXPECT_EQ(sOut, "");
    EXPECT_NE(sErr.find("xml error: " + sBroken + ":2: "), std::string::npos) << sErr;
    // no context lines with carets
    EXPECT_EQ(sErr.find('^'), std::string::npos) << sErr;

    // one line for a broken document, though libxml2 finds two faults in it
    testing::internal::CaptureStderr();
    EXPECT_EQ(xpathdoc::Load(sBroken.c_str()), nullptr);
    std::string sOne = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sOne, "xml error: " + sBroken + ":2: Opening and ending tag mismatch: b line 2 and a\n");
}

TEST(XPathDoc, ADroppingLogHookTakesTheDiagnostics)
{
    logcapture log(true);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(xpathdoc::LoadMemory("<a>\n<b></a>\n", 12), nullptr);
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory("<a/>", 4));
    ASSERT_TRUE(pDoc);
    EXPECT_EQ(pDoc->Select(xpathstr("string(a)")), nullptr);
    std::string sOut = testing::internal::GetCapturedStdout();
    std::string sErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sOut + sErr, "");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "xml error: line 2: Opening and ending tag mismatch: b line 2 and a", "expr type"}));
}

// Loading starts at the stream's current position. "junk" takes 4 bytes and the document 8, so a
// budget of 8 ends at offset 12, just before the garbage.
TEST(XPathDoc, StreamLoadStopsAtTheBudget)
{
    tempdir dir;
    std::string sPath = dir.Write("two.bin", "junk<r>1</r>trailing garbage");
    FILE* pFile = fopen(sPath.c_str(), "rb");
    ASSERT_NE(pFile, nullptr);
    ASSERT_EQ(fseek(pFile, 4, SEEK_SET), 0);
    docptr pDoc(xpathdoc::LoadStream(pFile, 8));
    ASSERT_TRUE(pDoc);
    EXPECT_EQ(Text(*pDoc, "/r"), "1");
    EXPECT_EQ(ftell(pFile), 12); // the stream stays open, nothing read past the budget
    testing::internal::CaptureStdout();
    ASSERT_EQ(fseek(pFile, 4, SEEK_SET), 0);
    // A budget of 100 takes in the trailing text as well, and content after the root element makes
    // the document malformed.
    EXPECT_EQ(xpathdoc::LoadStream(pFile, 100), nullptr);
    testing::internal::GetCapturedStdout();
    fclose(pFile);
}

// An entity that points to a local file must not bring that file's text into the document. The
// load still succeeds, and both the value and the serialised form are searched, since the text
// could turn up in either.
TEST(XPathDoc, NoExternalEntitiesOrNetwork)
{
    tempdir dir;
    std::string sSecret = dir.Write("secret.txt", "TOP-SECRET");
    std::string sXml = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" + sSecret +
                       "\">]>\n<r><v>&ext;</v></r>\n";
    testing::internal::CaptureStdout();
    docptr pDoc = Parse(sXml);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(pDoc);
    EXPECT_EQ(Text(*pDoc, "/r/v").find("TOP-SECRET"), std::string::npos);
    EXPECT_EQ(Serialize(*pDoc).find("TOP-SECRET"), std::string::npos);
    // an external DTD is not fetched; the document still loads
    docptr pDtd = Parse("<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/r.dtd\"><r>ok</r>");
    ASSERT_TRUE(pDtd);
    EXPECT_EQ(Text(*pDtd, "/r"), "ok");
}
