// The table of known time zones that the system-manager service hands out
// as a file, read into memory of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The file's texts are UTF-32 LE words, handed out in place.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && sizeof(wchar_t) == 4,
              "the time-zone table needs little-endian UTF-32 wchar_t");

namespace sysman {

// The table of known time zones that the client hands out.
class protocoltzlist
{
public:
    virtual ~protocoltzlist() = default;
    virtual uint32_t GetRowCount() = 0;
    virtual bool HasColumn(uint32_t uCol) = 0;
    virtual bool GetString(uint32_t uRow, uint32_t uCol, const wchar_t*& pText) = 0;
    virtual bool GetValue(uint32_t uRow, uint32_t uCol, uint32_t& uValue) = 0;
    virtual bool GetInt(uint32_t uRow, uint32_t uCol, int32_t& iValue) = 0;
};

// The time-zone table file. All words 32-bit LE:
//   0 first word of the string area, 1 first word of the cell table,
//   2 row count R, 3 column count C, 4 mask of present columns,
//   cell (r, c) at word [1] + C r + c; string cells hold a word index.
// The file belongs to another process, which may rewrite or truncate it at
// any time: it is copied once, and only the copy and the header values
// checked in it are used.
class unixtzlist : public protocoltzlist
{
public:
    static constexpr uint32_t TZ_COLUMN_CNT = 14;
    // Larger files are refused: a table of every zone is a few hundred KB.
    static constexpr size_t TZ_FILE_MAX = 16u << 20;

    // A new table, or null (after a message on standard error). Anything
    // but a regular file is refused without waiting for it.
    static unixtzlist* Open(const wchar_t* pPath);
    // A new table from the bytes of a table file (copied), or null.
    static unixtzlist* FromBytes(const uint8_t* pData, size_t uLen);
    ~unixtzlist() override = default;
    unixtzlist(const unixtzlist&) = delete;
    unixtzlist& operator=(const unixtzlist&) = delete;

    uint32_t GetRowCount() override;
    bool HasColumn(uint32_t uCol) override;
    bool GetString(uint32_t uRow, uint32_t uCol, const wchar_t*& pText) override;
    bool GetValue(uint32_t uRow, uint32_t uCol, uint32_t& uValue) override;
    bool GetInt(uint32_t uRow, uint32_t uCol, int32_t& iValue) override;

private:
    // pWords holds uLen bytes (rounded up to whole words, zero-filled).
    static unixtzlist* Validate(std::unique_ptr<wchar_t[]> pWords, size_t uLen);
    unixtzlist(std::unique_ptr<wchar_t[]> pWords, size_t uLen);
    // The cell word of (row, column) when it may be read with that kind.
    bool Cell(uint32_t uRow, uint32_t uCol, uint32_t uKind, uint32_t& uWord);
    uint32_t Word(uint64_t u64Idx) const;

    std::unique_ptr<wchar_t[]> m_pWords; // the file's bytes; its texts are read in place
    uint64_t m_uWords;                   // whole words in the file
    uint32_t m_uStrings = 0;
    uint32_t m_uCells = 0;
    uint32_t m_uRows = 0;
    uint32_t m_uCols = 0;
    uint32_t m_uMask = 0;
};

} // namespace sysman
