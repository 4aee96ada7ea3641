// Byte sources of the TGA decoder: a block of memory, or an open file read
// through a 32-byte buffer so that a file is never read whole.
#pragma once

#include <cstdint>
#include <cstdio>

class tgadataaccess
{
public:
    virtual ~tgadataaccess() = default;
    // True when exactly uCount bytes were copied.
    virtual bool Read(void* pBuf, uint32_t uCount) = 0;
    // True when the absolute position is valid (the end itself is).
    virtual bool Seek(uint32_t uPos) = 0;
};

class TGAMemAccess : public tgadataaccess
{
public:
    TGAMemAccess(const uint8_t* pBase, uint32_t uSize) : m_pBase(pBase), m_uSize(uSize) {}

    bool Read(void* pBuf, uint32_t uCount) override;
    bool Seek(uint32_t uPos) override;

private:
    const uint8_t* m_pBase;
    uint32_t m_uSize;
    uint32_t m_uPos = 0;
};

// Reads the file from its current start; the caller keeps the file open
// while the access lives and closes it afterwards.
class TGABufferedAccess : public tgadataaccess
{
public:
    static const uint32_t BUFFER_SIZE = 32;

    // Starts at offset 0 with the file's first block already read.
    explicit TGABufferedAccess(FILE* pFile);

    bool Read(void* pBuf, uint32_t uCount) override;
    bool Seek(uint32_t uPos) override;

private:
    // Reads the block at the file offset; false on a read error.
    bool Fill(uint32_t uOffset);
    bool SeekFill(uint32_t uBlock);

    uint8_t m_abBuf[BUFFER_SIZE];
    uint32_t m_uBufBytes = 0;
    uint32_t m_uBufOffset = 0;
    uint32_t m_uBufPos = 0;
    FILE* m_pFile;
};
