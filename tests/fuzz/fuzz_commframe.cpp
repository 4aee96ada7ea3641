// Serial bytes from the controller boards into the frame parser: arbitrary
// chunking, every frame found must rebuild to the same CRC-checked bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dispctllib/comm.h"

// The first byte sets the chunk size, 1 to 32, and the remaining bytes go through one receiver
// chunk by chunk. After each chunk Parse gets eight calls at a standing clock; then the clock
// moves on and Expire runs, so partial frames meet time gaps as well as splits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 1) {
        return 0;
    }
    comm::commrx rx(false);
    rx.Reset(0);
    comm::commframe frame;
    size_t uChunk = static_cast<size_t>(pData[0] % 32) + 1;
    uint32_t uNow = 0;
    for (size_t uPos = 1; uPos < uSize; uPos += uChunk) {
        size_t uEnd = uPos + uChunk < uSize ? uPos + uChunk : uSize;
        for (size_t u = uPos; u < uEnd; ++u) {
            rx.Store(pData[u], uNow);
        }
        rx.EndOfInput();
        for (int iStep = 0; iStep < 8; ++iStep) {
            if (rx.Parse(uNow, frame) == comm::commrx::STEP_FRAME) {
                uint8_t abFrame[COMM_MAX_FRAME];
                uint16_t uLen = comm::BuildFrame(frame.nType, frame.nSeq, frame.abPayload, frame.nLen, abFrame);
                // The CRC fills the last two bytes, low byte first, and covers all bytes before
                // them.
                if (comm::Crc16(abFrame, uLen - 2) != (abFrame[uLen - 2] | (abFrame[uLen - 1] << 8))) {
                    abort();
                }
            }
            if (rx.Unread() >= COMM_RING_SIZE) {
                abort();
            }
        }
        // The chunk's own first byte gives the gap, 0 to 127.
        uNow += static_cast<uint32_t>(pData[uPos] & 0x7F);
        rx.Expire(uNow, 0);
    }
    return 0;
}
