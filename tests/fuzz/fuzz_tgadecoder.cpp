// TGA files from outside: whatever the bytes, the decoder writes only inside
// its target, and the memory and buffered-file byte sources agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "images/tgadecoder.h"

namespace {

// Keeps every input fast; the loader's own limit is larger.
const uint64_t FUZZ_MAX_PIXELS = 1u << 16;

bool DecodeInto(tgadataaccess& access, uint32_t uWidth, uint32_t uHeight, std::vector<uint32_t>& vPixels)
{
    // A target one pixel smaller each way than the image: the rest is dropped.
    tgatarget target;
    target.iWidth = uWidth > 0 ? static_cast<int32_t>(uWidth) - 1 : 0;
    target.iHeight = static_cast<int32_t>(uHeight);
    target.iStride = target.iWidth;
    vPixels.assign(static_cast<size_t>(target.iWidth) * target.iHeight, 0x12345678u);
    target.pPixels = vPixels.data();
    tgadecoder dec;
    uint32_t uW = 0;
    uint32_t uH = 0;
    bool bOk = tga::Decode(dec, target, access, &uW, &uH);
    if (bOk && (uW != uWidth || uH != uHeight)) {
        __builtin_trap();
    }
    return bOk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize == 0 || uSize > UINT32_MAX) {
        return 0;
    }
    TGAMemAccess mem(pData, static_cast<uint32_t>(uSize));
    tgadecoder dec;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    if (!tga::ReadSize(dec, mem, uWidth, uHeight) || static_cast<uint64_t>(uWidth) * uHeight > FUZZ_MAX_PIXELS) {
        return 0;
    }
    std::vector<uint32_t> vMem;
    bool bMemOk = DecodeInto(mem, uWidth, uHeight, vMem);

    FILE* pFile = fmemopen(const_cast<uint8_t*>(pData), uSize, "rb");
    if (!pFile) {
        return 0;
    }
    std::vector<uint32_t> vFile;
    bool bFileOk;
    {
        TGABufferedAccess file(pFile);
        bFileOk = DecodeInto(file, uWidth, uHeight, vFile);
    }
    fclose(pFile);
    if (bMemOk != bFileOk || vMem != vFile) {
        __builtin_trap();
    }
    return 0;
}
