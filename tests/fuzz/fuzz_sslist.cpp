// Reads arbitrary text as the screensaver manager reads a playlist file
// (its directive lines) and checks what the result must be: times within
// the day and a slides folder that stays below the screensaver folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "fuzzquiet.h"
#include "pages/ssman.h"

namespace {

void Check(bool bHolds)
{
    if (!bHolds) {
        abort();
    }
}

bool HasDotSegment(const wchar_t* pszRel)
{
    const wchar_t* pSeg = pszRel;
    for (const wchar_t* p = pszRel;; ++p) {
        if (*p == L'/' || *p == 0) {
            size_t uLen = static_cast<size_t>(p - pSeg);
            if ((uLen == 1 && pSeg[0] == L'.') || (uLen == 2 && pSeg[0] == L'.' && pSeg[1] == L'.')) {
                return true;
            }
            if (*p == 0) {
                return false;
            }
            pSeg = p + 1;
        }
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
    Check(pszSlides[0] != L'/' && wcschr(pszSlides, L'\\') == nullptr && !HasDotSegment(pszSlides));
    return 0;
}
