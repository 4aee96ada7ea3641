// Resource archives: a table of indexed entries and, from version 2, a keyed
// directory of small blobs found by a 4-byte key. An archive is a file of its
// own or appended to a program file (ELF or PE); the program image in front
// is then entry kind 0. All numbers are little-endian.
//
//   B + 0        version (1 or 2)
//   B + 4        indexed entry count N
//   B + 8        N entries: offset (relative to B), size
//   D0 = B + 8 (N + 1), version 2 only:
//   D0 + 0       magic 0xB14A9278
//   D0 + 4       keyed count K (16 bits), D0 + 6 block size S (16 bits)
//   D0 + 8       K entries: key (4 bytes), offset from D0 (16), size (16)
//
// Every offset and size read from the file is checked against the file's
// real size in 64-bit arithmetic before anything is read or allocated.
#pragma once

#include <cstdint>
#include <cstdio>

enum resarckind {
    RESARC_PROGRAM = 0,
    RESARC_INDEXED = 1,
    RESARC_KEYED = 2,
};

const uint32_t RESARC_MAGIC = 0xB14A9278u;
const uint32_t RESARC_KEYED_MAX = 8191;

// An open archive over a file the caller opened and keeps open while the
// object lives; nothing is cached, every access seeks and reads. One thread
// at a time: every access moves the file position.
class resarc
{
public:
    // Null (with a log line) when the file holds no valid archive.
    static resarc* Open(FILE* pFile);

    uint32_t GetCount(int iKind) const;
    // Absolute file offset and size of an entry.
    bool GetEntry(int iKind, uint32_t uIndex, uint64_t& u64Offset, uint64_t& u64Size) const;
    // A new[]-allocated copy of the entry (the caller delete[]s it); false
    // and no buffer when the entry is missing, larger than uMax or unreadable.
    bool ReadEntry(int iKind, uint32_t uIndex, unsigned char*& pBuf, uint32_t& uSize, uint32_t uMax) const;
    // Index of the first keyed entry with the key, or -1.
    int32_t FindKey(const unsigned char acKey[4], uint64_t& u64Offset, uint32_t& uSize) const;
    bool GetKey(uint32_t uIndex, unsigned char acKey[4]) const;

    uint32_t GetVersion() const { return m_uVersion; }
    uint64_t GetBase() const { return m_u64Base; }

private:
    resarc() = default;

    uint32_t m_uVersion = 0;
    uint64_t m_u64Base = 0;
    uint64_t m_u64Table = 0;
    uint32_t m_uCount = 0;
    uint64_t m_u64Dir = 0;
    uint64_t m_u64KeyTable = 0;
    uint32_t m_uKeyCount = 0;
    FILE* m_pFile = nullptr;
};

// Where a program image ends (0 when the file is no program this reader
// knows, or its headers cannot be read): 32-bit PE/PE32+, 32-bit and 64-bit
// little-endian ELF.
uint64_t ResArcProgramEnd(FILE* pFile);

// Copies count bytes from the input's position to the output's position.
bool CopyStreamBytes(FILE* pOut, FILE* pIn, uint64_t u64Count);

// Writes an archive: Init; optionally CopyImage; optionally BeginIndexed;
// optionally BeginKeyed with AddKeyed calls; Add calls; Finish. The layout is
// image, header, indexed table, keyed directory with its data, indexed data.
class resarcwriter
{
public:
    void Init(FILE* pOut);
    bool CopyImage(FILE* pSrc, uint64_t u64Offset, uint64_t u64Size);
    bool BeginIndexed(uint32_t uCapacity);
    bool BeginKeyed(uint32_t uCapacity);
    bool AddKeyed(const unsigned char acKey[4], const void* pData, uint32_t uSize);
    bool AddKeyedFromFile(const unsigned char acKey[4], FILE* pSrc, uint64_t u64Offset, uint32_t uSize);
    bool Add(const void* pData, uint32_t uSize);
    bool AddFromFile(FILE* pSrc, uint64_t u64Offset, uint32_t uSize);
    bool Finish();

private:
    bool CanAddKeyed(uint32_t uSize) const;
    bool CanAdd(uint32_t uSize) const;
    // The first indexed entry (or Finish) closes the keyed block.
    void EndKeyedBlock();
    void PutKeyedEntry(const unsigned char acKey[4], uint32_t uSize);
    bool PutIndexedEntry(uint32_t uSize);
    bool WriteAt(uint64_t u64Pos, const void* pData, size_t uSize);
    bool Seek(uint64_t u64Pos);

    int m_iState = 0;
    uint64_t m_u64Pos = 0;
    uint64_t m_u64Base = 0;
    uint64_t m_u64Table = 0;
    uint32_t m_uAdded = 0;
    uint32_t m_uCapacity = 0;
    uint64_t m_u64Dir = 0;
    uint64_t m_u64KeyTable = 0;
    uint32_t m_uKeyAdded = 0;
    uint32_t m_uKeyCapacity = 0;
    uint64_t m_u64KeyEnd = 0;
    FILE* m_pOut = nullptr;
    bool m_bFailed = false;
};
