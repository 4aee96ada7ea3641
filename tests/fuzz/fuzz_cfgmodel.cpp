// The machine model from arbitrary bytes: parsed in memory and read as
// conf.xml, every valve and accepted configuration looked at.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "config/cfgmodel.h"
#include "fuzzquiet.h"
#include "storage/xpathdoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    QuietLog();
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory(pData, uSize));
    if (!pDoc) {
        return 0;
    }
    static cfgmodel s_model;
    s_model.LoadDoc(*pDoc);
    uint32_t uSum = 0;
    for (uint32_t u = 0; u < s_model.GetValveCount(); ++u) {
        const cfgmodelvalve& mv = s_model.GetValve(u);
        for (const cfgaccept& accept : mv.aAccept) {
            if (accept.uFunction == cfgvalve::NONE) {
                break;
            }
            uSum += accept.uTech;
        }
        uSum += static_cast<uint32_t>(s_model.FindValve(mv.sPhysical));
    }
    return uSum == 0xFFFFFFFFu ? 0 : 0;
}
