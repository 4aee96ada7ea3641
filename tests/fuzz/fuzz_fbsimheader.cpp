// Headers of simulated frame-buffer files: the first 8 bytes give the file
// size, the rest is the header. A header that passes must describe rows
// that lie inside the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fbsim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 8)
        return 0;
    uint64_t ullFileSize = 0;
    std::memcpy(&ullFileSize, pData, 8);
    fbsim::header hdr;
    if (!fbsim::ParseHeader(pData + 8, uSize - 8, ullFileSize, hdr))
        return 0;
    uint64_t ullLine = hdr.Get(fbsim::HW_LINE_LENGTH);
    uint64_t ullShownEnd =
        fbsim::HEADER_BYTES + (uint64_t(hdr.Get(fbsim::HW_YOFFSET)) + hdr.Get(fbsim::HW_YRES)) * ullLine;
    if (ullShownEnd > ullFileSize || uint64_t(hdr.Get(fbsim::HW_XRES)) * (hdr.Get(fbsim::HW_DEPTH) / 8) > ullLine)
        abort();
    return 0;
}
