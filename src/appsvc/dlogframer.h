// What the data-logging service sends: XML documents, each ended by a NUL
// byte. The framer splits the stream at every NUL, parses the pieces in
// between with one reused push parser and classifies each finished
// document: not well-formed (an empty one included), one of the service's
// own replies ("<ack/>", "<nak/>"), or a message for the client. A document
// that grows past DLOGFRAMER_DOC_MAX bytes is not parsed further: its bytes
// are dropped up to the next NUL and it counts as not well-formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "storage/xmlpushparser.h"
#include "storage/xpathdoc.h"

constexpr uint32_t DLOGFRAMER_DOC_MAX = 256 * 1024;

class dlogframer
{
public:
    enum docclass : uint8_t { DOC_MALFORMED, DOC_REPLY, DOC_MESSAGE };

    // Receives each finished document, in stream order; only a message
    // comes with its document.
    class sink
    {
    public:
        virtual void OnDocument(docclass eClass, std::unique_ptr<xpathdoc> pDoc) = 0;

    protected:
        ~sink() = default;
    };

    // Throws std::bad_alloc when no parser can be made.
    dlogframer() = default;
    dlogframer(const dlogframer&) = delete;
    dlogframer& operator=(const dlogframer&) = delete;

    void Feed(const uint8_t* pData, size_t uLen, sink& out);
    // Forgets a partly received document: the next byte starts a new one.
    void Reset();

    uint32_t GetMalformedCount() const { return m_uMalformed; }
    uint32_t GetOversizeCount() const { return m_uOversize; }
    uint32_t GetParserErrorCount() const { return m_parser.GetErrorCount(); }

private:
    void FeedPart(const uint8_t* pData, size_t uLen);
    void EndDocument(sink& out);

    xmlpushparser m_parser;
    size_t m_uDocBytes = 0; // of the current document so far
    bool m_bDropping = false;
    uint32_t m_uMalformed = 0;
    uint32_t m_uOversize = 0;
};
