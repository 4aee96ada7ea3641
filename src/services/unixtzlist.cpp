/*
 * Loads a time-zone table from a file or from memory and answers typed lookups by row and column.
 * Open and FromBytes copy the data into a word buffer, and Validate checks the header and the
 * extent of the cell table before an object exists. Lookups go through Cell, which checks row,
 * column and kind; string cells hold a word index that GetString checks at each call. Texts
 * returned point into the table's own buffer and end with it.
 */
#include "services/unixtzlist.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/logger.h"
#include "runtime/wstr.h"

namespace sysman {

namespace {

enum { KIND_INT = 0, KIND_STRING = 1, KIND_FLOAT = 2 };

// The kind of each column, in column order. Cell compares it with the kind asked for, so a string
// index cannot be read as a number.
const uint8_t s_auKind[unixtzlist::TZ_COLUMN_CNT] = {
    KIND_STRING, KIND_STRING, KIND_STRING, KIND_STRING, KIND_FLOAT,  KIND_FLOAT, KIND_INT,
    KIND_STRING, KIND_INT,    KIND_STRING, KIND_INT,    KIND_STRING, KIND_INT,   KIND_STRING,
};

// Positions of the header words. The string and cell entries are themselves word indexes counted
// from the start of the file, and HDR_WORDS is the header's size.
enum { HDR_STRINGS = 0, HDR_CELLS = 1, HDR_ROWS = 2, HDR_COLS = 3, HDR_MASK = 4, HDR_WORDS = 5 };

constexpr size_t TZ_MIN_LEN = 4 * HDR_WORDS;

int32_t ReadWord(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Room for uLen bytes in whole words, the tail of the last one zero.
std::unique_ptr<wchar_t[]> WordBuffer(size_t uLen)
{
    // Rounds up: 9 bytes need 3 words. Length 0 still gets one word, so the line that zeroes the
    // last word has something to write to.
    size_t uWords = (uLen + 3) / 4;
    std::unique_ptr<wchar_t[]> pWords(new wchar_t[uWords ? uWords : 1]);
    pWords[uWords ? uWords - 1 : 0] = 0;
    return pWords;
}

// Reads up to uLen bytes; the count read (the file may have shrunk
// meanwhile), or -1 after a message.
ssize_t ReadAll(int fd, uint8_t* pOut, size_t uLen)
{
    size_t uDone = 0;
    while (uDone < uLen) {
        // A read may deliver less than asked, so the loop goes on until the buffer is full or the
        // file ends. An interrupted read is simply repeated.
        ssize_t iGot = read(fd, pOut + uDone, uLen - uDone);
        if (iGot < 0 && errno == EINTR) {
            continue;
        }
        if (iGot < 0) {
            LogPrintF(stderr, LOG_ERR, "%s: %m\n", "Reading zone information");
            return -1;
        }
        if (iGot == 0) {
            break;
        }
        uDone += static_cast<size_t>(iGot);
    }
    return static_cast<ssize_t>(uDone);
}

} // namespace

unixtzlist* unixtzlist::Open(const wchar_t* pPath)
{
    ustr sPath(pPath ? pPath : L"");
    // Without O_NONBLOCK a FIFO would hold the main loop until a writer came.
    int fd = open(sPath.Str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        LogPrintF(stderr, LOG_ERR, "%s: %m\n", "Opening zone information");
        return nullptr;
    }
    struct stat st;
    // Asks the open descriptor, not the path, so the type and size belong to the very file that is
    // read below.
    if (fstat(fd, &st) != 0) {
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        LogPrintF(stderr, LOG_ERR, "Zone information is not a regular file\n");
        return nullptr;
    }
    if (st.st_size < static_cast<off_t>(TZ_MIN_LEN)) {
        close(fd);
        return nullptr;
    }
    if (static_cast<uint64_t>(st.st_size) > TZ_FILE_MAX) {
        close(fd);
        LogPrintF(stderr, LOG_ERR, "Zone information too large\n");
        return nullptr;
    }
    size_t uLen = static_cast<size_t>(st.st_size);
    std::unique_ptr<wchar_t[]> pWords = WordBuffer(uLen);
    ssize_t iGot = ReadAll(fd, reinterpret_cast<uint8_t*>(pWords.get()), uLen);
    close(fd);
    // Also catches the -1 of a failed read, which ReadAll has already logged.
    if (iGot < static_cast<ssize_t>(TZ_MIN_LEN)) {
        return nullptr;
    }
    uLen = static_cast<size_t>(iGot);
    // A file that shrank while it was read: the bytes past its end are zero.
    memset(reinterpret_cast<uint8_t*>(pWords.get()) + uLen, 0, ((uLen + 3) & ~size_t(3)) - uLen);
    return Validate(std::move(pWords), uLen);
}

// Copies the bytes, so the caller keeps its buffer. The size limits are the same as for a file.
unixtzlist* unixtzlist::FromBytes(const uint8_t* pData, size_t uLen)
{
    if (!pData || uLen < TZ_MIN_LEN || uLen > TZ_FILE_MAX) {
        return nullptr;
    }
    std::unique_ptr<wchar_t[]> pWords = WordBuffer(uLen);
    memcpy(pWords.get(), pData, uLen);
    return Validate(std::move(pWords), uLen);
}

// Takes over the buffer, which is freed if the header is refused. The caller owns the returned
// table.
unixtzlist* unixtzlist::Validate(std::unique_ptr<wchar_t[]> pWords, size_t uLen)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pWords.get());
    int64_t i64Strings = ReadWord(p + 4 * HDR_STRINGS);
    int64_t i64Cells = ReadWord(p + 4 * HDR_CELLS);
    int64_t i64Rows = ReadWord(p + 4 * HDR_ROWS);
    int64_t i64Cols = ReadWord(p + 4 * HDR_COLS);
    uint32_t uMask = static_cast<uint32_t>(ReadWord(p + 4 * HDR_MASK));
    // Each term is below 2^31 and the product below 2^62: no overflow.
    int64_t i64Words = static_cast<int64_t>(uLen / 4);
    // Offsets may not point into the 5 header words, and the whole cell table must fit. Cells at
    // word 5 with 2 rows of 14 columns need 5 + 28 = 33 words, or 132 bytes. Bit 0 of the mask
    // must be set, so column 0 is present in any accepted table.
    if (i64Strings < HDR_WORDS || i64Cells < HDR_WORDS || i64Rows < 0 || i64Cols < 1 ||
        i64Cells + i64Cols * i64Rows > i64Words || (uMask & 1) == 0) {
        LogPrintF(stderr, LOG_ERR, "Invalid zone information\n");
        return nullptr;
    }
    unixtzlist* pTable = new unixtzlist(std::move(pWords), uLen);
    pTable->m_uStrings = static_cast<uint32_t>(i64Strings);
    pTable->m_uCells = static_cast<uint32_t>(i64Cells);
    pTable->m_uRows = static_cast<uint32_t>(i64Rows);
    pTable->m_uCols = static_cast<uint32_t>(i64Cols);
    pTable->m_uMask = uMask;
    return pTable;
}

unixtzlist::unixtzlist(std::unique_ptr<wchar_t[]> pWords, size_t uLen) : m_pWords(std::move(pWords)), m_uWords(uLen / 4)
{}

// Does no range check: callers must keep the index below m_uWords.
uint32_t unixtzlist::Word(uint64_t u64Idx) const
{
    return static_cast<uint32_t>(ReadWord(reinterpret_cast<const uint8_t*>(m_pWords.get()) + 4 * u64Idx));
}

uint32_t unixtzlist::GetRowCount()
{
    return m_uRows;
}

bool unixtzlist::HasColumn(uint32_t uCol)
{
    // The limit comes first because shifting a 32-bit value by 32 or more is undefined.
    return uCol < 32 && (m_uMask >> uCol & 1) != 0;
}

// Rows are m_uCols words apart, whatever number of columns this code knows. With cells at word 5
// and 14 columns, row 1, column 2 is word 5 + 14 + 2 = 21. Columns beyond the known kinds are
// refused.
bool unixtzlist::Cell(uint32_t uRow, uint32_t uCol, uint32_t uKind, uint32_t& uWord)
{
    if (uRow >= m_uRows || uCol >= m_uCols || !HasColumn(uCol) || uCol >= TZ_COLUMN_CNT || s_auKind[uCol] != uKind) {
        return false;
    }
    // Inside the file: the whole cell table was checked against its size.
    uWord = Word(m_uCells + static_cast<uint64_t>(m_uCols) * uRow + uCol);
    return true;
}

bool unixtzlist::GetString(uint32_t uRow, uint32_t uCol, const wchar_t*& pText)
{
    uint32_t uIdx;
    if (!Cell(uRow, uCol, KIND_STRING, uIdx)) {
        return false;
    }
    // The index comes from the file and was not checked on loading: it must lie in the string area
    // and inside the buffer.
    if (uIdx < m_uStrings || uIdx >= m_uWords) {
        return false;
    }
    // A text counts only if a zero word follows before the end of the buffer, so callers can rely
    // on its terminator.
    for (uint64_t u64 = uIdx; u64 < m_uWords; ++u64) {
        if (Word(u64) == 0) {
            pText = m_pWords.get() + uIdx;
            return true;
        }
    }
    return false;
}

// Gives the raw 32 bits of a float cell without converting them.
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
    // Restores the sign: a cell of 0xFFFFFFFF reads as -1.
    iValue = static_cast<int32_t>(uWord);
    return true;
}

} // namespace sysman
