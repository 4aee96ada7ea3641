/*
 * Reads and writes an archive that starts a file or follows an executable in it. At its base stand
 * a version and a count, then an offset and size per indexed entry; version 2 puts a keyed
 * directory with 16-bit offsets after that table. Open finds the base through ResArcProgramEnd and
 * checks the tables against the file length; later calls read single records anew. The writer
 * reserves the tables, appends data and fills in records as it goes, with m_iState enforcing the
 * order image, indexed table, keyed table, keyed data, indexed data, Finish.
 */
#include "storage/resarc.h"

#include <cstring>
#include <limits>
#include <new>

#include "runtime/logger.h"

namespace {

const uint32_t PE_SECTION_SIZE = 40;
const uint32_t PE_DEBUG_ENTRY_SIZE = 28;
const uint32_t ELF_SHT_NOBITS = 8;
const size_t COPY_PIECE = 4096;

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters:
// 0x34 0x12 gives 0x1234.
uint16_t Get16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Get64(const unsigned char* p)
{
    return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

void Put16(unsigned char* p, uint32_t u)
{
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
}

void Put32(unsigned char* p, uint32_t u)
{
    Put16(p, u & 0xFFFF);
    Put16(p + 2, u >> 16);
}

// off_t is signed, so a larger position would turn negative in the cast.
bool SeekTo(FILE* pFile, uint64_t u64Pos)
{
    if (u64Pos > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    return fseeko(pFile, static_cast<off_t>(u64Pos), SEEK_SET) == 0;
}

// A short read is a failure. The stream is left just behind the bytes read, which Open uses to go
// on with the keyed records.
bool ReadAt(FILE* pFile, uint64_t u64Pos, void* pBuf, size_t uLen)
{
    return SeekTo(pFile, u64Pos) && fread(pBuf, 1, uLen, pFile) == uLen;
}

// The real length of the file; false when it cannot be found.
bool FileLength(FILE* pFile, uint64_t& u64Len)
{
    // Leaves the stream at the end of the file; Finish depends on that to append its padding.
    if (fseeko(pFile, 0, SEEK_END) != 0) {
        return false;
    }
    off_t iLen = ftello(pFile);
    if (iLen < 0) {
        return false;
    }
    u64Len = static_cast<uint64_t>(iLen);
    return true;
}

// a + b, failing instead of wrapping
bool Add64(uint64_t a, uint64_t b, uint64_t& u64Sum)
{
    return !__builtin_add_overflow(a, b, &u64Sum);
}

// Where the image of a PE program ends: the furthest section data or debug data.
bool PeImageEnd(FILE* pFile, uint64_t& u64End)
{
    unsigned char ac[PE_SECTION_SIZE];
    if (!ReadAt(pFile, 60, ac, 4)) {
        return false;
    }
    uint64_t u64Pe = Get32(ac);
    if (!ReadAt(pFile, u64Pe, ac, 4) || Get32(ac) != 0x00004550u) {
        return false;
    }
    uint64_t u64Coff = u64Pe + 4;
    if (!ReadAt(pFile, u64Coff, ac, 20)) {
        return false;
    }
    uint32_t uSections = Get16(ac + 2);
    uint32_t uOptSize = Get16(ac + 16);
    if (uOptSize < 96) {
        return false;
    }
    uint64_t u64Opt = u64Coff + 20;
    if (!ReadAt(pFile, u64Opt, ac, 2)) {
        return false;
    }
    uint32_t uMagic = Get16(ac);
    if (uMagic != 0x10B && uMagic != 0x20B) {
        return false;
    }
    bool bPe32 = uMagic == 0x10B;
    // The 64-bit header has wider fields, so the number of data directories stands at 108 instead
    // of 92, and the directories start at 112 instead of 96.
    if (!ReadAt(pFile, u64Opt + (bPe32 ? 92 : 108), ac, 4)) {
        return false;
    }
    uint64_t u64DebugAddr = 0;
    uint64_t u64DebugCount = 0;
    // Debug data is directory 6 and exists when the count is at least 7. With 8 bytes each it
    // starts at 96 + 6 * 8 = 144, or 112 + 48 = 160.
    if (Get32(ac) > 6) {
        if (!ReadAt(pFile, u64Opt + (bPe32 ? 144 : 160), ac, 8)) {
            return false;
        }
        u64DebugAddr = Get32(ac);
        u64DebugCount = Get32(ac + 4) / PE_DEBUG_ENTRY_SIZE;
    }
    uint64_t u64Table = u64Opt + uOptSize;
    uint64_t u64Max = 0;
    bool bPlaced = false;
    uint64_t u64DebugFile = 0;
    for (uint32_t u = 0; u < uSections; ++u) {
        if (!ReadAt(pFile, u64Table + static_cast<uint64_t>(u) * PE_SECTION_SIZE, ac, PE_SECTION_SIZE)) {
            return false;
        }
        uint64_t u64Virtual = Get32(ac + 12);
        uint64_t u64RawSize = Get32(ac + 16);
        uint64_t u64RawPtr = Get32(ac + 20);
        if (u64RawPtr + u64RawSize > u64Max) {
            u64Max = u64RawPtr + u64RawSize;
        }
        // Turns the directory's memory address into a file position through the first section
        // whose file data covers it. Address 0x3040 in a section at 0x3000 with data at 0x1A00
        // gives 0x1A40.
        if (!bPlaced && u64DebugCount > 0 && u64Virtual <= u64DebugAddr && u64Virtual + u64RawSize > u64DebugAddr) {
            u64DebugFile = u64DebugAddr - u64Virtual + u64RawPtr;
            bPlaced = true;
        }
    }
    if (bPlaced) {
        // Debug data may lie behind the last section, and an archive starts after it, so each
        // entry can push the end further out.
        for (uint64_t u = 0; u < u64DebugCount; ++u) {
            if (!ReadAt(pFile, u64DebugFile + u * PE_DEBUG_ENTRY_SIZE, ac, PE_DEBUG_ENTRY_SIZE)) {
                return false;
            }
            uint64_t u64DataEnd = static_cast<uint64_t>(Get32(ac + 24)) + Get32(ac + 16);
            if (u64DataEnd > u64Max) {
                u64Max = u64DataEnd;
            }
        }
    }
    u64End = u64Max;
    return true;
}

// Where the image of a little-endian ELF program ends: the section-header
// table or the furthest section with file data, whichever is further.
bool ElfImageEnd(FILE* pFile, bool b64, uint64_t& u64End)
{
    unsigned char ac[64];
    if (!ReadAt(pFile, 0, ac, b64 ? 64 : 52)) {
        return false;
    }
    uint64_t u64Table = b64 ? Get64(ac + 40) : Get32(ac + 32);
    uint64_t u64EntSize = Get16(ac + (b64 ? 58 : 46));
    uint64_t u64Count = Get16(ac + (b64 ? 60 : 48));
    uint64_t u64Max;
    // Count and entry size are 16 bits each, so their product fits; the 64-bit table position
    // comes from the file and can overflow the sum. Once this has passed, the record positions in
    // the loop cannot wrap either.
    if (!Add64(u64Table, u64Count * u64EntSize, u64Max)) {
        return false;
    }
    size_t uHeader = b64 ? 64 : 40;
    for (uint64_t u = 0; u < u64Count; ++u) {
        if (!ReadAt(pFile, u64Table + u * u64EntSize, ac, uHeader)) {
            return false;
        }
        // Such a section (.bss for example) states a size but takes no bytes in the file; counting
        // it would put the end too far.
        if (Get32(ac + 4) == ELF_SHT_NOBITS) {
            continue;
        }
        uint64_t u64SecEnd;
        bool bOk =
            b64 ? Add64(Get64(ac + 24), Get64(ac + 32), u64SecEnd) : Add64(Get32(ac + 16), Get32(ac + 20), u64SecEnd);
        if (!bOk) {
            return false;
        }
        if (u64SecEnd > u64Max) {
            u64Max = u64SecEnd;
        }
    }
    u64End = u64Max;
    return true;
}

typedef unsigned long long ull;

} // namespace

// Returns 0 both for a file that is no known program and for one whose headers cannot be followed;
// Open then looks for the archive at the start of the file.
uint64_t ResArcProgramEnd(FILE* pFile)
{
    unsigned char ac[6] = {};
    if (!SeekTo(pFile, 0) || fread(ac, 1, sizeof(ac), pFile) < 2) {
        return 0;
    }
    uint64_t u64End = 0;
    if (ac[0] == 0x4D && ac[1] == 0x5A) {
        if (!PeImageEnd(pFile, u64End)) {
            u64End = 0;
        }
    } else if (ac[0] == 0x7F && ac[1] == 'E' && ac[2] == 'L' && ac[3] == 'F' && ac[5] == 1 &&
               (ac[4] == 1 || ac[4] == 2)) {
        // the board's programs are 32-bit; host programs carrying resources are 64-bit
        if (!ElfImageEnd(pFile, ac[4] == 2, u64End)) {
            u64End = 0;
        }
    }
    return u64End;
}

// pFile is stored as a pointer, so it must stay open while entries are read through the object.
// Offsets and sizes in the tables are checked here, and a failed check gives null instead of a
// partly usable archive.
resarc* resarc::Open(FILE* pFile)
{
    if (!pFile) {
        return nullptr;
    }
    uint64_t u64Len;
    if (!FileLength(pFile, u64Len)) {
        Log(LOG_ERR, "resource archive: cannot find the file size");
        return nullptr;
    }
    uint64_t u64Base = ResArcProgramEnd(pFile);
    const char* szWhere = u64Base ? " behind the program" : "";
    unsigned char ac[8];
    // The first comparison keeps u64Len - u64Base from wrapping. 16 bytes is the least that Finish
    // leaves behind the base.
    if (u64Base > u64Len || u64Len - u64Base < 16 || !ReadAt(pFile, u64Base, ac, 8)) {
        Log(LOG_ERR, "resource archive: no archive%s: %llu bytes at %llu is too short", szWhere,
            static_cast<ull>(u64Base <= u64Len ? u64Len - u64Base : 0), static_cast<ull>(u64Base));
        return nullptr;
    }
    uint32_t uVersion = Get32(ac);
    uint32_t uCount = Get32(ac + 4);
    if (uVersion != 1 && uVersion != 2) {
        Log(LOG_ERR, "resource archive: no archive%s: version %#x at %llu", szWhere, uVersion,
            static_cast<ull>(u64Base));
        return nullptr;
    }
    // The header and each record take 8 bytes: with base 1000 and 3 entries the table ends, and a
    // keyed directory starts, at 1000 + 8 * 4 = 1032.
    uint64_t u64Dir = u64Base + 8 * (static_cast<uint64_t>(uCount) + 1);
    if (u64Dir > u64Len) {
        Log(LOG_ERR, "resource archive: truncated: table of %u entries passes the end of the file (%llu bytes)", uCount,
            static_cast<ull>(u64Len));
        return nullptr;
    }
    if (!SeekTo(pFile, u64Base + 8)) {
        return nullptr;
    }
    for (uint32_t u = 0; u < uCount; ++u) {
        if (fread(ac, 1, 8, pFile) != 8) {
            Log(LOG_ERR, "resource archive: cannot read entry %u", u);
            return nullptr;
        }
        // Offsets count from the base, not from the start of the file. u64Base makes the sum 64
        // bits wide, so two large 32-bit fields cannot wrap past the check.
        uint64_t u64End = u64Base + Get32(ac) + Get32(ac + 4);
        if (u64End > u64Len) {
            Log(LOG_ERR,
                "resource archive: corrupt: entry %u (offset %u, size %u) passes the end of the file (%llu bytes)", u,
                Get32(ac), Get32(ac + 4), static_cast<ull>(u64Len));
            return nullptr;
        }
    }
    resarc* pArc = new resarc;
    pArc->m_uVersion = uVersion;
    pArc->m_u64Base = u64Base;
    pArc->m_u64Table = u64Base + 8;
    pArc->m_uCount = uCount;
    pArc->m_u64Dir = u64Base;
    pArc->m_u64KeyTable = u64Base;
    pArc->m_uKeyCount = 0;
    pArc->m_pFile = pFile;
    if (uVersion == 1) {
        return pArc;
    }

    const char* szFault = nullptr;
    uint32_t uKeys = 0;
    uint32_t uBlock = 0;
    if (u64Len - u64Dir < 8 || !ReadAt(pFile, u64Dir, ac, 8)) {
        szFault = "truncated: no room for the keyed directory";
    } else if (Get32(ac) != RESARC_MAGIC) {
        szFault = "corrupt: bad keyed directory magic";
    } else {
        uKeys = Get16(ac + 4);
        uBlock = Get16(ac + 6);
        if (uKeys > RESARC_KEYED_MAX) {
            szFault = "corrupt: too many keyed entries";
        } else if (uBlock < 8 * (uKeys + 1)) {
            // The block includes its own 8-byte head: 3 keys need at least 8 * 4 = 32 bytes.
            szFault = "corrupt: keyed block smaller than its table";
        } else if (u64Dir + uBlock > u64Len) {
            szFault = "truncated: keyed block passes the end of the file";
        }
    }
    for (uint32_t u = 0; !szFault && u < uKeys; ++u) {
        if (fread(ac, 1, 8, pFile) != 8) {
            szFault = "cannot read a keyed entry";
        } else if (static_cast<uint32_t>(Get16(ac + 4)) + Get16(ac + 6) > uBlock) {
            szFault = "corrupt: keyed entry passes the end of its block";
        }
    }
    if (szFault) {
        Log(LOG_ERR, "resource archive: %s (keys %u, block %u, file %llu bytes)", szFault, uKeys, uBlock,
            static_cast<ull>(u64Len));
        delete pArc;
        return nullptr;
    }
    pArc->m_u64Dir = u64Dir;
    pArc->m_u64KeyTable = u64Dir + 8;
    pArc->m_uKeyCount = uKeys;
    return pArc;
}

uint32_t resarc::GetCount(int iKind) const
{
    switch (iKind) {
    case RESARC_PROGRAM: return m_u64Base != 0 ? 1 : 0;
    case RESARC_INDEXED: return m_uCount;
    case RESARC_KEYED: return m_uKeyCount;
    default: return 0;
    }
}

// Reads the record from the file on each call and makes its offset absolute. The program entry
// ignores uIndex and spans byte 0 up to the base.
bool resarc::GetEntry(int iKind, uint32_t uIndex, uint64_t& u64Offset, uint64_t& u64Size) const
{
    unsigned char ac[8];
    switch (iKind) {
    case RESARC_PROGRAM:
        if (m_u64Base == 0) {
            return false;
        }
        u64Offset = 0;
        u64Size = m_u64Base;
        return true;
    case RESARC_INDEXED:
        if (uIndex >= m_uCount || !ReadAt(m_pFile, m_u64Table + 8 * static_cast<uint64_t>(uIndex), ac, 8)) {
            return false;
        }
        u64Offset = m_u64Base + Get32(ac);
        u64Size = Get32(ac + 4);
        return true;
    case RESARC_KEYED:
        if (uIndex >= m_uKeyCount || !ReadAt(m_pFile, m_u64KeyTable + 8 * static_cast<uint64_t>(uIndex) + 4, ac, 4)) {
            return false;
        }
        u64Offset = m_u64Dir + Get16(ac);
        u64Size = Get16(ac + 2);
        return true;
    default: return false;
    }
}

// On success the caller owns pBuf and frees it with delete[]; on failure it is null and uSize 0.
// An empty entry succeeds with a 1-byte buffer, so null does not stand for empty.
bool resarc::ReadEntry(int iKind, uint32_t uIndex, unsigned char*& pBuf, uint32_t& uSize, uint32_t uMax) const
{
    pBuf = nullptr;
    uSize = 0;
    uint64_t u64Offset;
    uint64_t u64Size;
    uint64_t u64Len;
    if (!GetEntry(iKind, uIndex, u64Offset, u64Size) || u64Size > uMax) {
        return false;
    }
    // the file may have changed since it was opened
    if (!FileLength(m_pFile, u64Len) || u64Offset > u64Len || u64Size > u64Len - u64Offset) {
        Log(LOG_ERR, "resource archive: entry %u passes the end of the file", uIndex);
        return false;
    }
    unsigned char* pData = new unsigned char[u64Size ? u64Size : 1];
    if (u64Size && !ReadAt(m_pFile, u64Offset, pData, static_cast<size_t>(u64Size))) {
        delete[] pData;
        return false;
    }
    pBuf = pData;
    uSize = static_cast<uint32_t>(u64Size);
    return true;
}

// Scans the keys in order: the first of equal keys wins. -1 stands for a missing key and for a
// failed read alike, with the outputs left unchanged.
int32_t resarc::FindKey(const unsigned char acKey[4], uint64_t& u64Offset, uint32_t& uSize) const
{
    if (m_uKeyCount == 0 || !SeekTo(m_pFile, m_u64KeyTable)) {
        return -1;
    }
    unsigned char ac[8];
    for (uint32_t u = 0; u < m_uKeyCount; ++u) {
        if (fread(ac, 1, 8, m_pFile) != 8) {
            return -1;
        }
        if (memcmp(ac, acKey, 4) == 0) {
            u64Offset = m_u64Dir + Get16(ac + 4);
            uSize = Get16(ac + 6);
            return static_cast<int32_t>(u);
        }
    }
    return -1;
}

bool resarc::GetKey(uint32_t uIndex, unsigned char acKey[4]) const
{
    return uIndex < m_uKeyCount && ReadAt(m_pFile, m_u64KeyTable + 8 * static_cast<uint64_t>(uIndex), acKey, 4);
}

// Works from the current position of both streams, which the callers set first. After a failure
// part of the data may already be written.
bool CopyStreamBytes(FILE* pOut, FILE* pIn, uint64_t u64Count)
{
    unsigned char ac[COPY_PIECE];
    while (u64Count > 0) {
        size_t uPiece = u64Count < COPY_PIECE ? static_cast<size_t>(u64Count) : COPY_PIECE;
        if (fread(ac, 1, uPiece, pIn) != uPiece || fwrite(ac, 1, uPiece, pOut) != uPiece) {
            return false;
        }
        u64Count -= uPiece;
    }
    return true;
}

// ---- resarcwriter ----

void resarcwriter::Init(FILE* pOut)
{
    *this = resarcwriter();
    m_pOut = pOut;
}

bool resarcwriter::Seek(uint64_t u64Pos)
{
    return m_pOut && SeekTo(m_pOut, u64Pos);
}

bool resarcwriter::WriteAt(uint64_t u64Pos, const void* pData, size_t uSize)
{
    return Seek(u64Pos) && fwrite(pData, 1, uSize, m_pOut) == uSize;
}

// The program image must come first, at position 0; its size becomes the base from which the
// archive's offsets count.
bool resarcwriter::CopyImage(FILE* pSrc, uint64_t u64Offset, uint64_t u64Size)
{
    if (m_iState != 0 || !pSrc || !SeekTo(pSrc, u64Offset) || !Seek(0) || !CopyStreamBytes(m_pOut, pSrc, u64Size)) {
        return false;
    }
    m_u64Base = u64Size;
    m_u64Pos = u64Size;
    m_iState = 1;
    return true;
}

bool resarcwriter::BeginIndexed(uint32_t uCapacity)
{
    if (m_iState != 0 && m_iState != 1) {
        return false;
    }
    m_u64Table = m_u64Base + 8;
    m_uCapacity = uCapacity;
    // Reserves header and records now, for the records are written one by one later: capacity 3
    // moves the data position on by 8 * 4 = 32.
    m_u64Pos += 8 * (static_cast<uint64_t>(uCapacity) + 1);
    m_iState = 2;
    return true;
}

// Refused once indexed data has begun, because the reader expects the directory directly behind
// the indexed table. By the 16-bit limit alone, 8190 keys give 8 * 8191 = 65528 and fit; 8191 give
// 65536 and do not.
bool resarcwriter::BeginKeyed(uint32_t uCapacity)
{
    // The block size is a 16-bit field: a larger table could never be read back.
    if (m_iState > 2 || 8 * (static_cast<uint64_t>(uCapacity) + 1) > 0xFFFF || uCapacity > RESARC_KEYED_MAX) {
        return false;
    }
    if (m_iState < 2) {
        m_u64Table = m_u64Base + 8;
        m_u64Pos += 8;
    }
    m_u64Dir = m_u64Pos;
    m_u64KeyTable = m_u64Dir + 8;
    m_uKeyCapacity = uCapacity;
    m_u64Pos = m_u64Dir + 8 * (static_cast<uint64_t>(uCapacity) + 1);
    m_iState = 3;
    return true;
}

bool resarcwriter::CanAddKeyed(uint32_t uSize) const
{
    return m_iState == 3 && m_uKeyAdded < m_uKeyCapacity && m_u64Pos - m_u64Dir + uSize <= 0xFFFF;
}

// Runs after the data is written and before m_u64Pos moves, as the record takes the data's start
// from it.
void resarcwriter::PutKeyedEntry(const unsigned char acKey[4], uint32_t uSize)
{
    unsigned char ac[8];
    memcpy(ac, acKey, 4);
    Put16(ac + 4, static_cast<uint32_t>(m_u64Pos - m_u64Dir));
    Put16(ac + 6, uSize);
    if (!WriteAt(m_u64KeyTable + 8 * static_cast<uint64_t>(m_uKeyAdded), ac, 8)) {
        m_bFailed = true;
    }
    ++m_uKeyAdded;
    m_u64Pos += uSize;
}

bool resarcwriter::AddKeyed(const unsigned char acKey[4], const void* pData, uint32_t uSize)
{
    // The position moves in PutKeyedEntry, so data from a failed write is not recorded and the
    // next entry overwrites it.
    if (!CanAddKeyed(uSize) || (uSize && !WriteAt(m_u64Pos, pData, uSize))) {
        return false;
    }
    PutKeyedEntry(acKey, uSize);
    return !m_bFailed;
}

bool resarcwriter::AddKeyedFromFile(const unsigned char acKey[4], FILE* pSrc, uint64_t u64Offset, uint32_t uSize)
{
    if (!CanAddKeyed(uSize) || !pSrc || !SeekTo(pSrc, u64Offset) || !Seek(m_u64Pos) ||
        !CopyStreamBytes(m_pOut, pSrc, uSize)) {
        return false;
    }
    PutKeyedEntry(acKey, uSize);
    return !m_bFailed;
}

bool resarcwriter::CanAdd(uint32_t uSize) const
{
    // Offsets are 32-bit and count from the base, so the size of the program in front does not use
    // up the range.
    return m_iState >= 2 && m_iState <= 4 && m_uAdded < m_uCapacity && m_u64Pos - m_u64Base <= UINT32_MAX &&
           m_u64Pos - m_u64Base + uSize <= (static_cast<uint64_t>(1) << 32);
}

// Fixes the end of the keyed block at the first indexed entry or at Finish. Later calls change
// nothing, and CanAddKeyed refuses from then on, because indexed data now follows.
void resarcwriter::EndKeyedBlock()
{
    if (m_iState != 4) {
        m_u64KeyEnd = m_u64Pos;
        m_iState = 4;
    }
}

bool resarcwriter::PutIndexedEntry(uint32_t uSize)
{
    unsigned char ac[8];
    // With base 1000, capacity 2 and no keyed directory the data starts at 1024: a first entry of
    // 10 bytes gets offset 24, the next one offset 34.
    Put32(ac, static_cast<uint32_t>(m_u64Pos - m_u64Base));
    Put32(ac + 4, uSize);
    // The entry counts as added either way; a lost record fails the Finish.
    if (!WriteAt(m_u64Table + 8 * static_cast<uint64_t>(m_uAdded), ac, 8)) {
        m_bFailed = true;
    }
    ++m_uAdded;
    m_u64Pos += uSize;
    return !m_bFailed;
}

bool resarcwriter::Add(const void* pData, uint32_t uSize)
{
    if (!CanAdd(uSize)) {
        return false;
    }
    EndKeyedBlock();
    if (uSize && !WriteAt(m_u64Pos, pData, uSize)) {
        return false;
    }
    return PutIndexedEntry(uSize);
}

bool resarcwriter::AddFromFile(FILE* pSrc, uint64_t u64Offset, uint32_t uSize)
{
    if (!pSrc || !CanAdd(uSize)) {
        return false;
    }
    EndKeyedBlock();
    if (!SeekTo(pSrc, u64Offset) || !Seek(m_u64Pos) || !CopyStreamBytes(m_pOut, pSrc, uSize)) {
        return false;
    }
    return PutIndexedEntry(uSize);
}

bool resarcwriter::Finish()
{
    if (m_iState > 4 || !m_pOut) {
        return false;
    }
    if (m_iState < 2) {
        m_u64Table = m_u64Base + 8;
        m_u64Pos += 8;
    }
    EndKeyedBlock();
    unsigned char ac[8];
    uint32_t uVersion = 1;
    // A directory lies at least 8 bytes behind the base, so 0 means that there is none.
    if (m_u64Dir != 0) {
        Put32(ac, RESARC_MAGIC);
        // The keys written are counted, not those reserved; unused table room stays inside the
        // block, as the offsets count from its start.
        Put16(ac + 4, m_uKeyAdded);
        Put16(ac + 6, static_cast<uint32_t>(m_u64KeyEnd - m_u64Dir));
        if (!WriteAt(m_u64Dir, ac, 8)) {
            return false;
        }
        uVersion = 2;
    }
    Put32(ac, uVersion);
    // The count is the capacity, so the loop below gives each unused slot a record of size 0 at
    // the end of the data, which passes the bounds check in Open.
    Put32(ac + 4, m_uCapacity);
    if (!WriteAt(m_u64Base, ac, 8)) {
        return false;
    }
    if (m_u64Pos - m_u64Base > UINT32_MAX) {
        return false;
    }
    Put32(ac, static_cast<uint32_t>(m_u64Pos - m_u64Base));
    Put32(ac + 4, 0);
    for (uint32_t u = m_uAdded; u < m_uCapacity; ++u) {
        if (!WriteAt(m_u64Table + 8 * static_cast<uint64_t>(u), ac, 8)) {
            return false;
        }
    }
    // Reserved room that was never written (an unused keyed table, an empty
    // archive) is filled with zeros: the reader checks every block against
    // the file length and wants at least 16 bytes.
    uint64_t u64Want = m_u64Pos > m_u64Base + 16 ? m_u64Pos : m_u64Base + 16;
    uint64_t u64Len;
    if (fflush(m_pOut) != 0 || !FileLength(m_pOut, u64Len)) {
        return false;
    }
    static const unsigned char s_acZero[64] = {};
    while (u64Len < u64Want) {
        size_t uPiece = u64Want - u64Len < sizeof(s_acZero) ? static_cast<size_t>(u64Want - u64Len) : sizeof(s_acZero);
        if (fwrite(s_acZero, 1, uPiece, m_pOut) != uPiece) {
            return false;
        }
        u64Len += uPiece;
    }
    // A record lost earlier in either Put method shows up here at the latest, and the archive is
    // not reported as complete.
    if (fflush(m_pOut) != 0 || m_bFailed) {
        return false;
    }
    m_iState = 5;
    return true;
}
