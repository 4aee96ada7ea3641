// XML documents from outside, loaded through the layer from memory and from
// a stream, then read, edited and saved.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "storage/xpathdoc.h"

namespace {

void Exercise(xpathdoc& doc)
{
    xpathstr sText;
    doc.GetTextA("/*", sText);
    doc.GetTextA("/*/@*", sText);
    xpathitt* pIt = doc.Select("//*");
    if (pIt) {
        // Stopping after 50 nodes keeps inputs with very many elements fast.
        for (int i = 0; pIt->IsValid() && i < 50; pIt->Next(), ++i) {
            wstr sWide;
            pIt->GetText("@id", sWide);
            pIt->GetText(".", sWide);
        }
        delete pIt;
    }
    // The value holds & and <, which cannot stand as they are in XML text, so the save below has
    // to deal with them.
    doc.SetValue("/*/fuzz/a[2]/@b", "x&<y");
    xpathcontext* pCtx = doc.SelectOne("/*/fuzz/new");
    if (pCtx) {
        pCtx->AddTextChild("t", "v");
        delete pCtx;
    }
    doc.Delete("//comment()");
    FILE* pNull = fopen("/dev/null", "wb");
    if (pNull) {
        doc.SaveStream(pNull);
        fclose(pNull);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    xpathdoc* pDoc = xpathdoc::LoadMemory(pData, uSize);
    if (pDoc) {
        Exercise(*pDoc);
        delete pDoc;
    }
    if (uSize > 0) {
        FILE* pStream = fmemopen(const_cast<uint8_t*>(pData), uSize, "rb");
        if (pStream) {
            // The second argument is about half the input, 6 for 10 bytes, and never 0; from 3
            // bytes up it is smaller than the input. A null result is fine, since delete ignores
            // it.
            delete xpathdoc::LoadStream(pStream, uSize / 2 + 1);
            fclose(pStream);
        }
    }
    return 0;
}
