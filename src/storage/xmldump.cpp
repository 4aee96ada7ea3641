/*
 * Serialises a document with libxml2 and holds the buffer the library allocated, which goes back
 * through xmlFree when it is replaced or released.
 */
#include "storage/xmldump.h"

#include <libxml/c14n.h>
#include <libxml/globals.h>
#include <libxml/tree.h>

void xmldump::libraryfree::operator()(uint8_t* p) const
{
    xmlFree(p);
}

bool xmldump::Take(uint8_t* pText, int iLen)
{
    m_pText.reset(pText);
    // A buffer with no text in it is freed here, so IsHeld() is true just when there is something
    // to read.
    if (!pText || iLen <= 0) {
        Release();
        return false;
    }
    m_uLen = static_cast<uint32_t>(iLen);
    return true;
}

bool xmldump::Dump(const xpathdoc& doc)
{
    Release();
    XmlInstallErrorHandler();
    xmlChar* pText = nullptr;
    int iLen = 0;
    xmlDocDumpFormatMemoryEnc(doc.GetDoc(), &pText, &iLen, "UTF-8", 0);
    return Take(pText, iLen);
}

bool xmldump::DumpCanonical(const xpathdoc& doc)
{
    Release();
    XmlInstallErrorHandler();
    xmlChar* pText = nullptr;
    int iLen = xmlC14NDocDumpMemory(doc.GetDoc(), nullptr, XML_C14N_1_0, nullptr, 0, &pText);
    return Take(pText, iLen);
}
