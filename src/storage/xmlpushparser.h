// Documents that arrive in pieces, one after another (a stream of them on a
// socket): one libxml2 push parser, reused for every document, with the
// layer's parse options. Its errors are counted; only the first of the
// parser's life is logged, so a peer that sends garbage cannot fill the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "storage/xpathdoc.h"

class xmlpushparser
{
public:
    // Throws std::bad_alloc when libxml2 cannot make the parser.
    xmlpushparser();
    ~xmlpushparser();
    xmlpushparser(const xmlpushparser&) = delete;
    xmlpushparser& operator=(const xmlpushparser&) = delete;

    // Bytes of the current document.
    void Feed(const char* pData, size_t uLen);
    // Ends the current document and readies the parser for the next: the
    // document when it was well-formed and has no DTD (sRoot the root
    // element's name), else null.
    std::unique_ptr<xpathdoc> Finish(ustr& sRoot);
    // Drops whatever the current document has grown into.
    void Reset();

    // libxml2 errors reported while parsing.
    uint32_t GetErrorCount() const { return m_uErrors; }

private:
    static void OnError(void* pCtx, xmlErrorPtr pError);
    void Prepare();

    xmlParserCtxtPtr m_pCtxt = nullptr;
    uint32_t m_uErrors = 0;
};
