// The data-logging service's documents from arbitrary bytes: the parts
// between NUL bytes are documents in the order received (so one input can
// carry a dictionary and a status). Each goes to the client; then every
// logger's name and status and the service's own status are walked and
// shown, and the last part's root is translated as a localisable text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "appsvc/dloginfo.h"
#include "fuzzquiet.h"
#include "storage/xpathdoc.h"

namespace {

// Bounds a walk: every item is shown, as the status page would.
void Show(dlogitt itt)
{
    for (uint32_t u = 0; itt.IsValid() && u < 10000; ++u, itt.Next()) {
        itt.GetKind();
        itt.GetTitle();
        itt.GetValue();
        itt.GetId();
        itt.GetRawValue();
    }
}

std::unique_ptr<xpathdoc> Parse(const uint8_t* pData, size_t uSize)
{
    return std::unique_ptr<xpathdoc>(xpathdoc::LoadMemory(pData, uSize));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    QuietLog();
    QuietStdout();
    const uint8_t* pPart = pData;
    const uint8_t* pEnd = pData + uSize;
    for (;;) {
        const uint8_t* pNul = static_cast<const uint8_t*>(memchr(pPart, 0, static_cast<size_t>(pEnd - pPart)));
        const uint8_t* pPartEnd = pNul ? pNul : pEnd;
        datalog::OnMessage(Parse(pPart, static_cast<size_t>(pPartEnd - pPart)));
        if (!pNul) {
            break;
        }
        pPart = pNul + 1;
    }

    datalog::GetVersion();
    datalog::IsStatusNew();
    for (uint32_t u = 0; u <= datalog::GetLoggerCount(); ++u) {
        datalog::GetLoggerId(u);
        datalog::GetLoggerName(u);
        datalog::IsLoggerActive(u);
        Show(datalog::GetLoggerInfo(u));
    }
    dlogitt itt = datalog::GetGlobalInfo();
    // A walk outlives a new status.
    datalog::OnMessage(Parse(pPart, static_cast<size_t>(pEnd - pPart)));
    Show(itt);
    Show(datalog::GetGlobalInfo());

    std::unique_ptr<xpathdoc> pDoc = Parse(pPart, static_cast<size_t>(pEnd - pPart));
    if (pDoc) {
        std::unique_ptr<xpathitt> pRoot(pDoc->Select("/*"));
        if (pRoot && pRoot->IsValid()) {
            datalog::Translate(pRoot->GetNode());
            datalog::GetChildText(pRoot->GetNode(), "name");
        }
    }
    datalog::ForgetService();
    return 0;
}
