#include "storage/xmlpushparser.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <new>
#include <string>

#include "runtime/logger.h"

namespace {

// Every document of the stream is UTF-8, whatever it declares. Naming the
// encoding to the parser would attach the library's UTF-8 handler to its
// input, which xmlCleanupParser frees under a parser that outlives it.
const int STREAM_OPTIONS = XML_PARSE_IGNORE_ENC;

// The parser whose errors libxml2 reports right now (errors only arrive
// inside Feed and Finish, on the calling thread).
thread_local xmlpushparser* t_pActive = nullptr;

class activescope
{
public:
    explicit activescope(xmlpushparser* pParser) : m_pSaved(t_pActive) { t_pActive = pParser; }
    ~activescope() { t_pActive = m_pSaved; }
    activescope(const activescope&) = delete;
    activescope& operator=(const activescope&) = delete;

private:
    xmlpushparser* m_pSaved;
};

std::string OneLine(const char* szMessage)
{
    std::string s = szMessage ? szMessage : "unknown error";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    for (char& c : s) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return s;
}

} // namespace

xmlpushparser::xmlpushparser()
{
    XmlInstallErrorHandler();
    m_pCtxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
    if (!m_pCtxt) {
        throw std::bad_alloc();
    }
    Prepare();
}

xmlpushparser::~xmlpushparser()
{
    if (m_pCtxt->myDoc) {
        xmlFreeDoc(m_pCtxt->myDoc);
        m_pCtxt->myDoc = nullptr;
    }
    xmlFreeParserCtxt(m_pCtxt);
}

void xmlpushparser::OnError(void*, xmlErrorPtr pError)
{
    xmlpushparser* pParser = t_pActive;
    if (!pParser || !pError) {
        return;
    }
    if (pParser->m_uErrors == 0) {
        Log(LOG_WARNING, "xml error: line %d: %s (further errors are counted)", pError->line,
            OneLine(pError->message).c_str());
    }
    if (pParser->m_uErrors < UINT32_MAX) {
        ++pParser->m_uErrors;
    }
}

// The error route and the options, again after every reset.
void xmlpushparser::Prepare()
{
    m_pCtxt->sax->serror = OnError;
    xmlCtxtUseOptions(m_pCtxt, XmlParseOptions() | STREAM_OPTIONS);
}

void xmlpushparser::Feed(const char* pData, size_t uLen)
{
    activescope scope(this);
    // libxml2 takes an int count: a long run goes in pieces.
    constexpr size_t CHUNK_MAX = 1u << 30;
    while (uLen > 0) {
        size_t uChunk = uLen < CHUNK_MAX ? uLen : CHUNK_MAX;
        xmlParseChunk(m_pCtxt, pData, static_cast<int>(uChunk), 0);
        pData += uChunk;
        uLen -= uChunk;
    }
}

std::unique_ptr<xpathdoc> xmlpushparser::Finish(ustr& sRoot)
{
    sRoot = ustr();
    {
        activescope scope(this);
        xmlParseChunk(m_pCtxt, nullptr, 0, 1);
    }
    xmlDocPtr pDoc = m_pCtxt->myDoc;
    bool bWellFormed = m_pCtxt->wellFormed != 0;
    m_pCtxt->myDoc = nullptr;
    if (pDoc && !bWellFormed) {
        xmlFreeDoc(pDoc);
        pDoc = nullptr;
    }
    Reset();
    // A peer's document has no use for a DTD; its entities are refused
    // rather than left for a reader to expand.
    if (pDoc && (pDoc->intSubset || pDoc->extSubset)) {
        if (m_uErrors == 0) {
            Log(LOG_WARNING, "xml error: a document with a DTD is refused (further errors are counted)");
        }
        if (m_uErrors < UINT32_MAX) {
            ++m_uErrors;
        }
        xmlFreeDoc(pDoc);
        return nullptr;
    }
    xmlNodePtr pRoot = pDoc ? xmlDocGetRootElement(pDoc) : nullptr;
    if (!pRoot) {
        if (pDoc) {
            xmlFreeDoc(pDoc);
        }
        return nullptr;
    }
    sRoot = ustr(reinterpret_cast<const char*>(pRoot->name));
    return std::unique_ptr<xpathdoc>(xpathdoc::Attach(pDoc));
}

void xmlpushparser::Reset()
{
    // Also frees a document the parser was still building.
    xmlCtxtResetPush(m_pCtxt, nullptr, 0, nullptr, nullptr);
    Prepare();
}
