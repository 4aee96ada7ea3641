#include "unixtzlist.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wstr.h"

namespace sysman {

namespace {

enum { KIND_INT = 0, KIND_STRING = 1, KIND_FLOAT = 2 };

const uint8_t s_auKind[unixtzlist::TZ_COLUMN_CNT] = {
    KIND_STRING, KIND_STRING, KIND_STRING, KIND_STRING, KIND_FLOAT, KIND_FLOAT, KIND_INT,
    KIND_STRING, KIND_INT, KIND_STRING, KIND_INT, KIND_STRING, KIND_INT, KIND_STRING,
};

enum { HDR_STRINGS = 0, HDR_CELLS = 1, HDR_ROWS = 2, HDR_COLS = 3, HDR_MASK = 4, HDR_WORDS = 5 };

int32_t ReadWord(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

unixtzlist* unixtzlist::Open(const wchar_t* pPath)
{
    ustr sPath(pPath ? pPath : L"");
    int fd = open(sPath.Str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror("Opening zone information");
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 4 * HDR_WORDS ||
        static_cast<uint64_t>(st.st_size) > SIZE_MAX) {
        close(fd);
        return nullptr;
    }
    size_t uLen = static_cast<size_t>(st.st_size);
    void* pMap = mmap(nullptr, uLen, PROT_READ, MAP_SHARED, fd, 0);
    int iErr = errno; // the message names the mapping's error, not close's
    close(fd);
    if (pMap == MAP_FAILED) {
        errno = iErr;
        perror("Mapping zone information");
        return nullptr;
    }
    const uint8_t* p = static_cast<const uint8_t*>(pMap);
    int64_t i64Strings = ReadWord(p + 4 * HDR_STRINGS);
    int64_t i64Cells = ReadWord(p + 4 * HDR_CELLS);
    int64_t i64Rows = ReadWord(p + 4 * HDR_ROWS);
    int64_t i64Cols = ReadWord(p + 4 * HDR_COLS);
    uint32_t uMask = static_cast<uint32_t>(ReadWord(p + 4 * HDR_MASK));
    // Each term is below 2^31 and the product below 2^62: no overflow.
    int64_t i64Words = static_cast<int64_t>(uLen / 4);
    if (i64Strings < HDR_WORDS || i64Cells < HDR_WORDS || i64Rows < 0 || i64Cols < 1 ||
        i64Cells + i64Cols * i64Rows > i64Words || (uMask & 1) == 0) {
        munmap(pMap, uLen);
        fputs("Invalid zone information\n", stderr);
        return nullptr;
    }
    return new unixtzlist(pMap, uLen);
}

unixtzlist::unixtzlist(void* pMap, size_t uLen) : m_pMap(pMap), m_uLen(uLen), m_uWords(uLen / 4) {}

unixtzlist::~unixtzlist() { munmap(m_pMap, m_uLen); }

uint32_t unixtzlist::Word(uint64_t u64Idx) const
{
    return static_cast<uint32_t>(ReadWord(static_cast<const uint8_t*>(m_pMap) + 4 * u64Idx));
}

uint32_t unixtzlist::GetRowCount() { return Word(HDR_ROWS); }

bool unixtzlist::HasColumn(uint32_t uCol) { return uCol < 32 && (Word(HDR_MASK) >> uCol & 1) != 0; }

bool unixtzlist::Cell(uint32_t uRow, uint32_t uCol, uint32_t uKind, uint32_t& uWord)
{
    uint32_t uCols = Word(HDR_COLS);
    if (uRow >= Word(HDR_ROWS) || uCol >= uCols || !HasColumn(uCol) || uCol >= TZ_COLUMN_CNT ||
        s_auKind[uCol] != uKind) {
        return false;
    }
    // Inside the file: Open checked the whole cell table against its size.
    uWord = Word(Word(HDR_CELLS) + static_cast<uint64_t>(uCols) * uRow + uCol);
    return true;
}

bool unixtzlist::GetString(uint32_t uRow, uint32_t uCol, const wchar_t*& pText)
{
    uint32_t uIdx;
    if (!Cell(uRow, uCol, KIND_STRING, uIdx)) {
        return false;
    }
    if (uIdx < Word(HDR_STRINGS) || uIdx >= m_uWords) {
        return false;
    }
    for (uint64_t u64 = uIdx; u64 < m_uWords; ++u64) {
        if (Word(u64) == 0) {
            // The mapping is page-aligned, so every word is aligned.
            pText = reinterpret_cast<const wchar_t*>(static_cast<const uint8_t*>(m_pMap) + 4 * static_cast<uint64_t>(uIdx));
            return true;
        }
    }
    return false;
}

bool unixtzlist::GetValue(uint32_t uRow, uint32_t uCol, uint32_t& uValue)
{
    return Cell(uRow, uCol, KIND_FLOAT, uValue);
}

bool unixtzlist::GetInt(uint32_t uRow, uint32_t uCol, int32_t& iValue)
{
    uint32_t uWord;
    if (!Cell(uRow, uCol, KIND_INT, uWord)) {
        return false;
    }
    iValue = static_cast<int32_t>(uWord);
    return true;
}

} // namespace sysman
