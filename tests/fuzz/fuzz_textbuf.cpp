// Text files of any content: the reader must never fail on what it opened,
// never keep a 0 character, and never produce more characters than bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "runtime/textbuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static std::string s_sPath;
    if (s_sPath.empty()) {
        const char* szTmp = getenv("TMPDIR");
        s_sPath = std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/kelvro-fuzz-textbuf-" + std::to_string(getpid());
    }
    if (uSize == 0) {
        return 0;
    }
    int iMode = pData[0] % 6; // 5 stands for any other value
    FILE* pFile = fopen(s_sPath.c_str(), "wb");
    if (!pFile) {
        return 0;
    }
    fwrite(pData + 1, 1, uSize - 1, pFile);
    fclose(pFile);

    textbuf Buf;
    if (!Buf.Append(L"x")) {
        abort();
    }
    if (!Buf.ReadFile(s_sPath.c_str(), iMode)) {
        abort();
    }
    const wchar_t* pText = Buf.GetText();
    if (Buf.GetLength() > uSize || pText[Buf.GetLength()] != 0) {
        abort();
    }
    for (uint32_t u = 0; u < Buf.GetLength(); ++u) {
        if (pText[u] == 0 || static_cast<uint32_t>(pText[u]) > 0x10FFFF) {
            abort();
        }
    }
    unlink(s_sPath.c_str());
    return 0;
}
