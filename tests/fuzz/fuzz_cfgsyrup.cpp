// Brand and flavour documents from arbitrary bytes. The first byte picks
// the database (bit 0) and the built-in flag (bit 1), the second gives the
// number of archive entries whose types follow, one byte each; the rest is
// the XML document. Every entry, name, rule and category is then read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "config/cfgsyrup.h"
#include "fuzzquiet.h"
#include "storage/filesys.h"
#include "storage/xpathdoc.h"

namespace {

uint32_t Walk(cfgsyrupdb& db)
{
    uint32_t uSum = 0;
    for (uint32_t u = 0; u < db.GetCount(); ++u) {
        int32_t i = static_cast<int32_t>(u);
        uSum += db.GetName(i).GetLength() + db.GetId(i).GetLength() + db.GetGroup(i).GetLength();
        uSum += static_cast<uint32_t>(db.GetRatio(i, 0) > db.GetRatio(i, 1));
        for (uint32_t k = 0; k <= db.GetFlavComboCount(i); ++k) {
            uSum += db.GetFlavComboId(i, k).GetLength();
        }
    }
    uint32_t uCats = db.GetCategoryCount();
    for (uint32_t c = 0; c < uCats; ++c) {
        const cfgsyrupcat& cat = db.GetCategory(c);
        for (int32_t iItem : cat.viList) {
            uSum += db.GetName(iItem).GetLength();
        }
        uSum += db.GetCategoryName(c).GetLength();
    }
    return uSum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    QuietLog();
    if (uSize < 2) {
        return 0;
    }
    bool bFlavor = pData[0] & 1;
    bool bBuiltin = (pData[0] & 2) != 0;
    size_t uTypes = pData[1];
    if (uSize < 2 + uTypes) {
        return 0;
    }
    std::vector<uint8_t> vuTypes(pData + 2, pData + 2 + uTypes);
    for (uint8_t& u : vuTypes) {
        u %= 3;
    }
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory(pData + 2 + uTypes, uSize - 2 - uTypes));
    if (!pDoc) {
        return 0;
    }
    cfgsyrupdb& db = bFlavor ? static_cast<cfgsyrupdb&>(vFlavorDb) : static_cast<cfgsyrupdb&>(vBrandDb);
    db.Clear();
    // Twice: the second load meets the entries of the first.
    db.LoadDoc(*pDoc, SYSPATH_BRANDS, L"fuzz.brand", bBuiltin, vuTypes);
    db.LoadDoc(*pDoc, SYSPATH_BRANDS, L"fuzz.brand", false, vuTypes);
    return Walk(db) == 0xFFFFFFFFu ? 0 : 0;
}
