// The locale list ("locale.xml") from arbitrary bytes: load it, then ask
// every locale for its languages and make each one current in turn.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "config/cfglocale.h"
#include "fuzzquiet.h"
#include "storage/xpathdoc.h"
#include "text/uiphrases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    QuietLog();
    g_cfgLocale.LoadDocument(std::unique_ptr<xpathdoc>(xpathdoc::LoadMemory(pData, uSize)));
    uint32_t uCount = g_cfgLocale.GetLocaleCount();
    for (uint32_t u = 0; u <= uCount; ++u) {
        g_cfgLocale.GetLanguages(u < uCount ? u : 0);
        g_cfgLocale.MatchLanguage(u < uCount ? u : 0, g_UiPhrases);
        g_cfgLocale.SetLocale(u, (u & 1) != 0);
    }
    g_cfgLocale.Reset();
    return 0;
}
