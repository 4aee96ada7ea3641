// What the data-logging service sends, split at its NULs and classified:
// the input is fed whole to one framer and in two pieces (split where its
// first byte says) to another, and both must make the same documents of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "appsvc/dlogframer.h"
#include "fuzzquiet.h"

namespace {

class recorder : public dlogframer::sink
{
public:
    void OnDocument(dlogframer::docclass eClass, std::unique_ptr<xpathdoc> pDoc) override
    {
        if ((eClass == dlogframer::DOC_MESSAGE) != (pDoc != nullptr)) {
            abort();
        }
        m_vClasses.push_back(eClass);
        if (pDoc) {
            xpathstr sName;
            pDoc->GetTextA(xpathstr("name(/*)"), sName);
            m_vsRoots.push_back(sName.Str());
        }
    }
    std::vector<int> m_vClasses;
    std::vector<std::string> m_vsRoots;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    QuietLog();
    // Reused as the transport reuses its own; each input starts afresh.
    static dlogframer s_whole;
    static dlogframer s_split;
    s_whole.Reset();
    s_split.Reset();
    recorder whole;
    recorder split;
    s_whole.Feed(pData, uSize, whole);
    size_t uAt = uSize ? pData[0] % (uSize + 1) : 0;
    s_split.Feed(pData, uAt, split);
    s_split.Feed(pData + uAt, uSize - uAt, split);
    if (whole.m_vClasses != split.m_vClasses || whole.m_vsRoots != split.m_vsRoots) {
        abort();
    }
    return 0;
}
