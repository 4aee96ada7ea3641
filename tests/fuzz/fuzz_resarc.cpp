// Resource archives from outside: whatever the bytes, opening and reading
// stays inside the data and every buffer handed out is the entry's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "storage/resarc.h"

// Opens the input as a stream in memory and compares what the archive reports and reads with the
// raw bytes, for up to 64 entries of each of three kinds. It then looks up the first entry's key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize == 0) {
        return 0;
    }
    // Casting away const is harmless because the stream is opened for reading only.
    FILE* pFile = fmemopen(const_cast<uint8_t*>(pData), uSize, "rb");
    if (!pFile) {
        return 0;
    }
    resarc* pArc = resarc::Open(pFile);
    if (pArc) {
        for (int iKind = 0; iKind < 3; ++iKind) {
            uint32_t uCount = pArc->GetCount(iKind);
            for (uint32_t u = 0; u < uCount && u < 64; ++u) {
                uint64_t u64Off = 0;
                uint64_t u64Size = 0;
                // Subtracting avoids a sum that could wrap: in 100 bytes, offset 90 allows size 10
                // but not 11.
                if (pArc->GetEntry(iKind, u, u64Off, u64Size) && (u64Off > uSize || u64Size > uSize - u64Off)) {
                    __builtin_trap();
                }
                unsigned char* pBuf = nullptr;
                uint32_t uGot = 0;
                if (pArc->ReadEntry(iKind, u, pBuf, uGot, 1 << 20)) {
                    if (uGot != u64Size || memcmp(pBuf, pData + u64Off, uGot) != 0) {
                        __builtin_trap();
                    }
                    // After a successful read the buffer belongs to the caller.
                    delete[] pBuf;
                }
            }
        }
        unsigned char acKey[4] = {};
        if (pArc->GetKey(0, acKey)) {
            uint64_t u64Off = 0;
            uint32_t uLen = 0;
            // The first entry's key must find index 0, even if later entries repeat it.
            if (pArc->FindKey(acKey, u64Off, uLen) != 0) {
                __builtin_trap();
            }
        }
        delete pArc;
    }
    fclose(pFile);
    return 0;
}
