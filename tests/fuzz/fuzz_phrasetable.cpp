// Placeholder replacement over arbitrary texts (the data-log dictionary's
// texts and arguments come from a peer). Input: one size byte, then the text
// and four arguments separated by NUL bytes, each UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "text/phrasetable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 1) {
        return 0;
    }
    uint32_t uBufSize = pData[0];
    std::string sRest(reinterpret_cast<const char*>(pData + 1), uSize - 1);
    wstr asParts[1 + PHRASE_ARG_COUNT];
    size_t uPos = 0;
    for (wstr& sPart : asParts) {
        if (uPos > sRest.size()) {
            break;
        }
        size_t uEnd = sRest.find('\0', uPos);
        if (uEnd == std::string::npos) {
            uEnd = sRest.size();
        }
        sPart = wstr::FromUtf8(sRest.substr(uPos, uEnd - uPos).c_str());
        uPos = uEnd + 1;
    }

    std::vector<phraselang> vLangs(2);
    vLangs[0].vsTexts = {asParts[0]};
    vLangs[1].vsTexts = {wstr()};
    phrasetable table;
    table.AttachDynamic(&vLangs);
    table.SelectLanguage(1);

    wstr sFull = table.Format(0, asParts[1].Str(), asParts[2].Str(), asParts[3].Str(), asParts[4].Str());
    std::vector<wchar_t> vBuf(uBufSize + 1, L'#');
    const wchar_t* pOut = table.FormatBuf(vBuf.data(), uBufSize, 0, asParts[1].Str(), asParts[2].Str(),
                                          asParts[3].Str(), asParts[4].Str());
    if (uBufSize == 0) {
        if (pOut[0] != 0 || vBuf[0] != L'#') {
            abort();
        }
        return 0;
    }
    // The buffer holds a prefix of the full result, cut at size - 1, and nothing beyond.
    uint32_t uLen = wstr::Length(pOut);
    uint32_t uWant = sFull.GetLength() < uBufSize - 1 ? sFull.GetLength() : uBufSize - 1;
    if (pOut != vBuf.data() || uLen != uWant || vBuf[uBufSize] != L'#' || std::wmemcmp(pOut, sFull.Str(), uLen) != 0) {
        abort();
    }
    return 0;
}
