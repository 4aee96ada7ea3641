// Raw event records from the touch device, mapped through a calibration
// from the input. The first bytes give the rotation (one byte), the four
// ranges (two bytes each, little-endian) and where the records are cut
// between two reads (one byte); the rest is what the device hands out.
#include <cstddef>
#include <cstdint>

#include "fuzzquiet.h"
#include "linux/linuxtouch.h"

namespace {

constexpr size_t HEAD_LEN = 10;

int32_t Range(const uint8_t* p)
{
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    QuietLog();
    if (uSize < HEAD_LEN) {
        return 0;
    }
    linuxtouch touch;
    touch.SetScreenSize(1024, 768);
    touch.Open(wstr(L""), static_cast<int8_t>(pData[0]), Range(pData + 1), Range(pData + 3), Range(pData + 5),
               Range(pData + 7));
    const unsigned char* pRecords = pData + HEAD_LEN;
    size_t uLen = uSize - HEAD_LEN;
    size_t uCut = pData[9] < uLen ? pData[9] : uLen;
    touch.TakeBytes(pRecords, uCut);
    int32_t iX = 0;
    int32_t iY = 0;
    touch.GetState(iX, iY);
    touch.TakeBytes(pRecords + uCut, uLen - uCut);
    touch.GetState(iX, iY);
    return 0;
}
