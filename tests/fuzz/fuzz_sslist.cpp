// Reads arbitrary text as the screensaver manager reads a playlist file
// (its directive lines) and checks what the result must be: times within
// the day and a slides folder that stays below the screensaver folder
// (relative, without "." or ".." segments, and no backslash left).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "fuzzquiet.h"
#include "pages/ssman.h"
#include "storage/filesys.h"

namespace {

void Check(bool bHolds)
{
    if (!bHolds) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    QuietLog();
    if (uSize == 0) {
        return 0;
    }
    FILE* pFile = fmemopen(const_cast<uint8_t*>(pData), uSize, "r");
    if (!pFile) {
        return 0;
    }
    ssdaypart dp;
    dp.uEnd = ssman::DAYPART_END_DEFAULT;
    wstr sSlides;
    ssman::ReadListLines(pFile, dp, sSlides);
    fclose(pFile);
    Check(dp.uStart < ssman::DAY_SECONDS && dp.uEnd < ssman::DAY_SECONDS);
    const wchar_t* pszSlides = sSlides.Str();
    Check(wcschr(pszSlides, L'\\') == nullptr && (pszSlides[0] == 0 || IsSafeRelativeName(pszSlides)));
    return 0;
}
