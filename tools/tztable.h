// Builds time-zone table files for the fake system-manager service and the
// tests: the header, the cell table, then the strings, all 32-bit LE words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tztable {

// One cell: a text for string columns, else a raw word.
struct tzcell {
    // Chooses which member Build uses: when set, uWord is ignored and the cell gets the position
    // of sText instead.
    bool bText;
    std::wstring sText;
    uint32_t uWord;
};

// The text is copied into a std::wstring, so pText must not be null. The 0 is a placeholder that
// Build replaces.
inline tzcell Text(const wchar_t* pText)
{
    return tzcell{true, pText, 0};
}
inline tzcell Word(uint32_t uWord)
{
    return tzcell{false, L"", uWord};
}
// Keeps the float's bit pattern instead of converting its value: 1.0f becomes 0x3F800000, not 1.
inline tzcell Float(float fValue)
{
    uint32_t uWord;
    memcpy(&uWord, &fValue, 4);
    return Word(uWord);
}

// Rows of uCols cells each; uMask the present columns.
inline std::vector<uint32_t> Build(uint32_t uCols, uint32_t uMask, const std::vector<std::vector<tzcell>>& vvRows)
{
    // Length of the header in words, and so also the index of the first cell; it must match the
    // initialiser of vuWords below.
    const uint32_t uCells = 5;
    uint32_t uStrings = uCells + uCols * static_cast<uint32_t>(vvRows.size());
    std::vector<uint32_t> vuWords = {uStrings, uCells, static_cast<uint32_t>(vvRows.size()), uCols, uMask};
    // Reserves the zeroed cell table before any string is appended, so the strings start exactly
    // at uStrings. Cells that a short row lacks stay 0.
    vuWords.resize(uStrings, 0);
    for (size_t uRow = 0; uRow < vvRows.size(); ++uRow) {
        // Cells beyond uCols are dropped.
        for (uint32_t uCol = 0; uCol < uCols && uCol < vvRows[uRow].size(); ++uCol) {
            const tzcell& cell = vvRows[uRow][uCol];
            uint32_t uWord = cell.uWord;
            if (cell.bText) {
                // A text cell holds a word index from the start of the whole table, not a byte
                // offset. In Sample the strings start at 5 + 8 * 3 = 29; the first name takes 19
                // characters and a zero, so the next text is at 49.
                uWord = static_cast<uint32_t>(vuWords.size());
                for (wchar_t c : cell.sText) {
                    vuWords.push_back(static_cast<uint32_t>(c));
                }
                // An empty text still gets this terminator, and so an index of its own.
                vuWords.push_back(0);
            }
            // uMask is only stored in the header; cells of columns it leaves out are written all
            // the same.
            vuWords[uCells + uCols * uRow + uCol] = uWord;
        }
    }
    return vuWords;
}

// A small table of three zones: name, region, -, display name, -, hours as
// a float, offset in seconds, abbreviation.
inline std::vector<uint32_t> Sample()
{
    // Bits 2 and 4 stay clear for the two unused columns, which the rows still fill with Word(0)
    // to keep later cells in place.
    const uint32_t uMask = 1u << 0 | 1u << 1 | 1u << 3 | 1u << 5 | 1u << 6 | 1u << 7;
    return Build(8, uMask,
                 {
                     {Text(L"America/Los_Angeles"), Text(L"Americas"), Word(0), Text(L"Pacific Time"), Word(0),
                      Float(-8.0f), Word(static_cast<uint32_t>(-28800)), Text(L"PST")},
                     {Text(L"Europe/Berlin"), Text(L"Europe"), Word(0), Text(L"Central European Time"), Word(0),
                      Float(1.0f), Word(3600), Text(L"CET")},
                     {Text(L"UTC"), Text(L"Other"), Word(0), Text(L"Coordinated Universal Time"), Word(0), Float(0.0f),
                      Word(0), Text(L"UTC")},
                 });
}

// The columns of a full row: zone name, region, -, display name, -,
// longitude, offset now, abbreviation, winter offset, -, summer offset.
constexpr uint32_t WORLD_COLUMNS = 11;
constexpr uint32_t WORLD_MASK = 1u << 0 | 1u << 1 | 1u << 3 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 10;

// Arguments follow the column order. Offsets are in seconds, and negative ones are stored as two's
// complement: -18000 becomes 0xFFFFB9B0.
inline std::vector<tzcell> Zone(const wchar_t* pName, const wchar_t* pRegion, const wchar_t* pDisplay, float fLongitude,
                                int32_t iNow, const wchar_t* pAbbrev, int32_t iWinter, int32_t iSummer)
{
    return {Text(pName),
            Text(pRegion),
            Word(0),
            Text(pDisplay),
            Word(0),
            Float(fLongitude),
            Word(static_cast<uint32_t>(iNow)),
            Text(pAbbrev),
            Word(static_cast<uint32_t>(iWinter)),
            Word(0),
            Word(static_cast<uint32_t>(iSummer))};
}

// The simulator's table: fourteen zones in four regions, in no order.
inline std::vector<uint32_t> World()
{
    // Fourteen rows of eleven cells put the first string at word 5 + 11 * 14 = 159.
    return Build(
        WORLD_COLUMNS, WORLD_MASK,
        {
            Zone(L"Europe/Berlin", L"Europe", L"Central European Time", 13.4f, 3600, L"CET", 3600, 7200),
            Zone(L"America/New_York", L"Americas", L"Eastern Time", -74.0f, -18000, L"EST", -18000, -14400),
            Zone(L"Asia/Tokyo", L"Asia", L"Japan Time", 139.7f, 32400, L"JST", 32400, 32400),
            Zone(L"America/Los_Angeles", L"Americas", L"Pacific Time", -118.2f, -28800, L"PST", -28800, -25200),
            Zone(L"Europe/London", L"Europe", L"British Time", -0.1f, 0, L"GMT", 0, 3600),
            Zone(L"Asia/Kolkata", L"Asia", L"India Time", 88.4f, 19800, L"IST", 19800, 19800),
            Zone(L"America/Denver", L"Americas", L"Mountain Time", -105.0f, -25200, L"MST", -25200, -21600),
            Zone(L"Australia/Sydney", L"Australia", L"Eastern Australia Time", 151.2f, 36000, L"AEST", 36000, 39600),
            Zone(L"America/St_Johns", L"Americas", L"Newfoundland Time", -52.7f, -12600, L"NST", -12600, -9000),
            Zone(L"Asia/Kathmandu", L"Asia", L"Nepal Time", 85.3f, 20700, L"+0545", 20700, 20700),
            Zone(L"America/Chicago", L"Americas", L"Central Time", -87.6f, -21600, L"CST", -21600, -18000),
            Zone(L"Europe/Helsinki", L"Europe", L"Eastern European Time", 24.9f, 7200, L"EET", 7200, 10800),
            Zone(L"America/Sao_Paulo", L"Americas", L"Brasilia Time", -46.6f, -10800, L"-03", -10800, -10800),
            Zone(L"Australia/Perth", L"Australia", L"Western Australia Time", 115.9f, 28800, L"AWST", 28800, 28800),
        });
}

inline bool Write(const std::string& sPath, const std::vector<uint32_t>& vuWords)
{
    // Opening empties an existing file, so a later failure can leave a partial one behind.
    FILE* pFile = fopen(sPath.c_str(), "wbe");
    if (!pFile) {
        return false;
    }
    bool bOk = true;
    for (uint32_t uWord : vuWords) {
        // Shifts fix the byte order whatever the host's: 29 is written as 1D 00 00 00.
        uint8_t ac[4] = {static_cast<uint8_t>(uWord), static_cast<uint8_t>(uWord >> 8),
                         static_cast<uint8_t>(uWord >> 16), static_cast<uint8_t>(uWord >> 24)};
        bOk = bOk && fwrite(ac, 1, 4, pFile) == 4;
    }
    // fclose comes first so that the file is closed even after a failed write; its result also
    // reports errors in flushing buffered data.
    return fclose(pFile) == 0 && bOk;
}

} // namespace tztable
