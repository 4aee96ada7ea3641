// Users of the security file and the product's security settings from
// arbitrary XML, read the way loading and a stick's import read them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "appsvc/securedefaults.h"
#include "appsvc/securefile.h"
#include "appsvc/securetable.h"
#include "fuzzquiet.h"
#include "storage/xpathdoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    QuietLog();
    QuietStdout();
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory(pData, uSize));
    if (!pDoc) {
        return 0;
    }
    securedefaults defaults;
    defaults.Read(*pDoc);
    securerecord aRecords[SECUREUSER_COUNT];
    for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
        const securerecord rec = securefile::ReadUser(pDoc.get(), u, defaults.auHash[u]);
        aRecords[u].uHash = rec.uHash;
        aRecords[u].uWord = SecureCombine(rec.uWord, SECURE_USERS[u]);
    }
    // What was read writes back.
    std::unique_ptr<xpathdoc> pOut(securefile::Build(aRecords));
    return pOut ? 0 : 0;
}
