// Reads arbitrary text as a playlist and checks what every entry must be:
// under the playlist's folder, without backslashes or "." and ".."
// segments, at most the list's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzzquiet.h"
#include "video/playlist.h"

namespace {

const char FOLDER[] = "/ss/";
constexpr size_t FOLDER_LEN = sizeof(FOLDER) - 1;

void Check(bool bHolds)
{
    if (!bHolds) {
        abort();
    }
}

bool HasDotSegment(const char* szRel)
{
    const char* pSeg = szRel;
    for (const char* p = szRel;; ++p) {
        if (*p == '/' || *p == 0) {
            size_t uLen = static_cast<size_t>(p - pSeg);
            if ((uLen == 1 && pSeg[0] == '.') || (uLen == 2 && pSeg[0] == '.' && pSeg[1] == '.')) {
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
    playlist list;
    list.LoadText(FOLDER, reinterpret_cast<const char*>(pData), uSize);
    Check(list.GetCount() <= PLAYLIST_ENTRY_CNT);
    for (uint32_t uIdx = 0; uIdx < list.GetCount(); ++uIdx) {
        const char* szEntry = list.GetEntry(uIdx).Str();
        Check(strncmp(szEntry, FOLDER, FOLDER_LEN) == 0);
        const char* szRel = szEntry + FOLDER_LEN;
        Check(szRel[0] != 0 && szRel[0] != '/' && szRel[0] != ':');
        Check(strchr(szRel, '\\') == nullptr);
        Check(!HasDotSegment(szRel));
    }
    return 0;
}
