/*
 * Serves reads and absolute seeks from a memory block or from an open file behind a small window.
 * For a file, m_uBufOffset is where the window starts, m_uBufBytes how much of it is filled and
 * m_uBufPos the next byte to hand out. Seek moves just m_uBufPos when the target lies in the
 * window and loads another block otherwise; Read loads the following block when the window runs
 * out.
 */
#include "images/tgadataaccess.h"

#include <cstring>

bool TGAMemAccess::Read(void* pBuf, uint32_t uCount)
{
    // Summed in 64 bits, since a large uCount could wrap a 32-bit sum past the check.
    if (static_cast<uint64_t>(m_uPos) + uCount > m_uSize) {
        return false;
    }
    if (uCount) {
        memcpy(pBuf, m_pBase + m_uPos, uCount);
    }
    m_uPos += uCount;
    return true;
}

bool TGAMemAccess::Seek(uint32_t uPos)
{
    if (uPos > m_uSize) {
        return false;
    }
    m_uPos = uPos;
    return true;
}

TGABufferedAccess::TGABufferedAccess(FILE* pFile) : m_pFile(pFile)
{
    Fill(0);
}

// fread goes on from the stream position, so the caller must have it at uOffset already.
bool TGABufferedAccess::Fill(uint32_t uOffset)
{
    m_uBufOffset = uOffset;
    m_uBufPos = 0;
    m_uBufBytes = 0;
    size_t uGot = fread(m_abBuf, 1, BUFFER_SIZE, m_pFile);
    m_uBufBytes = static_cast<uint32_t>(uGot);
    return !ferror(m_pFile);
}

bool TGABufferedAccess::Read(void* pBuf, uint32_t uCount)
{
    uint8_t* pOut = static_cast<uint8_t*>(pBuf);
    // Most reads are one pixel inside the block.
    if (uCount <= m_uBufBytes - m_uBufPos) {
        memcpy(pOut, m_abBuf + m_uBufPos, uCount);
        m_uBufPos += uCount;
        return true;
    }
    while (uCount > 0) {
        if (m_uBufPos >= m_uBufBytes) {
            // The file stands right behind the buffered block.
            if (m_uBufBytes < BUFFER_SIZE || !Fill(m_uBufOffset + m_uBufBytes) || m_uBufBytes == 0) {
                return false;
            }
        }
        uint32_t uTake = m_uBufBytes - m_uBufPos;
        if (uTake > uCount) {
            uTake = uCount;
        }
        memcpy(pOut, m_abBuf + m_uBufPos, uTake);
        m_uBufPos += uTake;
        pOut += uTake;
        uCount -= uTake;
    }
    return true;
}

bool TGABufferedAccess::Seek(uint32_t uPos)
{
    if (uPos >= m_uBufOffset && uPos - m_uBufOffset <= m_uBufBytes) {
        m_uBufPos = uPos - m_uBufOffset;
        return true;
    }
    uint32_t uBlock = uPos - uPos % BUFFER_SIZE;
    if (!SeekFill(uBlock)) {
        return false;
    }
    if (m_uBufBytes == 0 && uBlock > 0) {
        // Nothing at the block: the position is valid only when the file
        // ends exactly there, which the block before tells.
        uBlock -= BUFFER_SIZE;
        if (!SeekFill(uBlock)) {
            return false;
        }
    }
    // In a 64-byte file Seek(64) falls back to block 32 with 32 bytes, and 64 - 32 passes;
    // Seek(65) gives 33 and fails.
    if (uPos - uBlock > m_uBufBytes) {
        return false;
    }
    m_uBufPos = uPos - uBlock;
    return true;
}

bool TGABufferedAccess::SeekFill(uint32_t uBlock)
{
    if (fseeko(m_pFile, static_cast<off_t>(uBlock), SEEK_SET) != 0) {
        m_uBufBytes = 0;
        m_uBufPos = 0;
        return false;
    }
    // An error flag left by an earlier read would make Fill report failure.
    clearerr(m_pFile);
    return Fill(uBlock);
}
