/*
 * Cuts a byte stream at its NULs and passes each finished piece to a sink together with its class.
 * Feed hands every stretch to FeedPart, which fills the parser, and calls EndDocument at a NUL.
 * The parser, the byte count and the dropping flag carry a half-received document from one Feed to
 * the next.
 */
#include "appsvc/dlogframer.h"

#include <cstring>

#include "runtime/logger.h"

namespace {

// Sticks at the maximum, so a count never wraps back to 0.
void CountUp(uint32_t& uCount)
{
    if (uCount < UINT32_MAX) {
        ++uCount;
    }
}

bool IsReply(const ustr& sRoot)
{
    return strcmp(sRoot.Str(), "ack") == 0 || strcmp(sRoot.Str(), "nak") == 0;
}

} // namespace

void dlogframer::Feed(const uint8_t* pData, size_t uLen, sink& out)
{
    const uint8_t* pEnd = pData + uLen;
    while (pData < pEnd) {
        const uint8_t* pNul = static_cast<const uint8_t*>(memchr(pData, 0, static_cast<size_t>(pEnd - pData)));
        const uint8_t* pStop = pNul ? pNul : pEnd;
        FeedPart(pData, static_cast<size_t>(pStop - pData));
        if (!pNul) {
            return;
        }
        EndDocument(out);
        pData = pNul + 1;
    }
}

void dlogframer::FeedPart(const uint8_t* pData, size_t uLen)
{
    if (m_bDropping || uLen == 0) {
        return;
    }
    // m_uDocBytes never passes the limit, so the subtraction cannot wrap: after 262000 bytes, 144
    // more fit and 145 do not.
    if (uLen > DLOGFRAMER_DOC_MAX - m_uDocBytes) {
        // Nothing of it is kept: the parser lets go of what it holds now.
        if (m_uOversize == 0) {
            Log(LOG_WARNING, "Data log: a document from the service passed %u bytes; dropped up to its end",
                DLOGFRAMER_DOC_MAX);
        }
        CountUp(m_uOversize);
        m_parser.Reset();
        m_bDropping = true;
        return;
    }
    m_uDocBytes += uLen;
    m_parser.Feed(reinterpret_cast<const char*>(pData), uLen);
}

void dlogframer::EndDocument(sink& out)
{
    std::unique_ptr<xpathdoc> pDoc;
    ustr sRoot;
    if (!m_bDropping) {
        // A dropped document skips Finish and so ends as malformed through the null pDoc.
        pDoc = m_parser.Finish(sRoot);
    }
    m_bDropping = false;
    m_uDocBytes = 0;
    if (!pDoc) {
        CountUp(m_uMalformed);
        out.OnDocument(DOC_MALFORMED, nullptr);
    } else if (IsReply(sRoot)) {
        out.OnDocument(DOC_REPLY, nullptr);
    } else {
        out.OnDocument(DOC_MESSAGE, std::move(pDoc));
    }
}

void dlogframer::Reset()
{
    m_parser.Reset();
    m_bDropping = false;
    m_uDocBytes = 0;
}
