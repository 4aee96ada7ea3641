// The table of known time zones that the system-manager service hands out
// as a file, read through a read-only mapping.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The time-zone table file, mapped read-only. All words 32-bit LE:
//   0 first word of the string area, 1 first word of the cell table,
//   2 row count R, 3 column count C, 4 mask of present columns,
//   cell (r, c) at word [1] + C r + c; string cells hold a word index.
class unixtzlist : public protocoltzlist
{
public:
    static constexpr uint32_t TZ_COLUMN_CNT = 14;

    // A new table, or null (after a message on standard error).
    static unixtzlist* Open(const wchar_t* pPath);
    ~unixtzlist() override;
    unixtzlist(const unixtzlist&) = delete;
    unixtzlist& operator=(const unixtzlist&) = delete;

    uint32_t GetRowCount() override;
    bool HasColumn(uint32_t uCol) override;
    bool GetString(uint32_t uRow, uint32_t uCol, const wchar_t*& pText) override;
    bool GetValue(uint32_t uRow, uint32_t uCol, uint32_t& uValue) override;
    bool GetInt(uint32_t uRow, uint32_t uCol, int32_t& iValue) override;

private:
    unixtzlist(void* pMap, size_t uLen);
    // The cell word of (row, column) when it may be read with that kind.
    bool Cell(uint32_t uRow, uint32_t uCol, uint32_t uKind, uint32_t& uWord);
    uint32_t Word(uint64_t u64Idx) const;

    void* m_pMap;
    size_t m_uLen;     // bytes
    uint64_t m_uWords; // whole words in the file
};

} // namespace sysman
