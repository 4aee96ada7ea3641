// A brand package from arbitrary bytes: the archive, its index document
// (entry 0) with the types of the other entries, and the brands it lists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "config/cfgsyrup.h"
#include "fuzzquiet.h"
#include "storage/arccache.h"
#include "storage/filesys.h"
#include "storage/resarc.h"
#include "storage/xpathdoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    QuietLog();
    if (uSize == 0) {
        return 0;
    }
    FILE* pFile = fmemopen(const_cast<uint8_t*>(pData), uSize, "rb");
    if (!pFile) {
        return 0;
    }
    std::unique_ptr<resarc> pArc(resarc::Open(pFile));
    unsigned char* pBuf = nullptr;
    uint32_t uLen = 0;
    if (pArc && pArc->ReadEntry(RESARC_INDEXED, 0, pBuf, uLen, ARCCACHE_MAX_ENTRY)) {
        std::unique_ptr<unsigned char[]> pOwned(pBuf);
        std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory(pOwned.get(), uLen));
        if (pDoc) {
            std::vector<uint8_t> vuTypes = cfgsyrupdb::ReadResourceTypes(*pDoc, pArc->GetCount(RESARC_INDEXED));
            vBrandDb.Clear();
            vBrandDb.LoadDoc(*pDoc, SYSPATH_BRANDS, L"fuzz.brand", false, vuTypes);
        }
    }
    pArc.reset();
    fclose(pFile);
    return 0;
}
