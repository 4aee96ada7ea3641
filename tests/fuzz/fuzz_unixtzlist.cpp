// Time-zone table files of any content, in memory: validation and every
// accessor stay inside the copy, and every text handed out ends inside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "runtime/wstr.h"
#include "services/unixtzlist.h"

using sysman::unixtzlist;

namespace {

void Check(bool bHolds)
{
    if (!bHolds) {
        abort();
    }
}

// Validation writes a line to standard error for most inputs; keep the run quiet.
unixtzlist* ParseQuietly(const uint8_t* pData, size_t uSize)
{
    static int s_fdNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    fflush(stderr);
    int fdErr = dup(2);
    if (s_fdNull >= 0 && fdErr >= 0) {
        dup2(s_fdNull, 2);
    }
    unixtzlist* pTable = unixtzlist::FromBytes(pData, uSize);
    fflush(stderr);
    if (fdErr >= 0) {
        dup2(fdErr, 2);
        close(fdErr);
    }
    return pTable;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::unique_ptr<unixtzlist> pTable(ParseQuietly(pData, uSize));
    if (!pTable) {
        return 0;
    }
    Check(uSize >= 20);
    uint32_t uRows = pTable->GetRowCount();
    uint32_t uRowsTried = uRows < 64 ? uRows + 1 : 64;
    for (uint32_t uRow = 0; uRow < uRowsTried; ++uRow) {
        for (uint32_t uCol = 0; uCol < 34; ++uCol) {
            const wchar_t* pText = nullptr;
            if (pTable->GetString(uRow, uCol, pText)) {
                Check(wcslen(pText) * 4 < uSize); // the terminator is in the file
            }
            uint32_t uValue;
            int32_t iValue;
            bool bValue = pTable->GetValue(uRow, uCol, uValue);
            bool bInt = pTable->GetInt(uRow, uCol, iValue);
            Check(!(bValue && bInt)); // one kind per column
            Check(uRow < uRows || !(bValue || bInt || pText));
        }
    }
    return 0;
}
