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
    bool bText;
    std::wstring sText;
    uint32_t uWord;
};

inline tzcell Text(const wchar_t* pText)
{
    return tzcell{true, pText, 0};
}
inline tzcell Word(uint32_t uWord)
{
    return tzcell{false, L"", uWord};
}
inline tzcell Float(float fValue)
{
    uint32_t uWord;
    memcpy(&uWord, &fValue, 4);
    return Word(uWord);
}

// Rows of uCols cells each; uMask the present columns.
inline std::vector<uint32_t> Build(uint32_t uCols, uint32_t uMask, const std::vector<std::vector<tzcell>>& vvRows)
{
    const uint32_t uCells = 5;
    uint32_t uStrings = uCells + uCols * static_cast<uint32_t>(vvRows.size());
    std::vector<uint32_t> vuWords = {uStrings, uCells, static_cast<uint32_t>(vvRows.size()), uCols, uMask};
    vuWords.resize(uStrings, 0);
    for (size_t uRow = 0; uRow < vvRows.size(); ++uRow) {
        for (uint32_t uCol = 0; uCol < uCols && uCol < vvRows[uRow].size(); ++uCol) {
            const tzcell& cell = vvRows[uRow][uCol];
            uint32_t uWord = cell.uWord;
            if (cell.bText) {
                uWord = static_cast<uint32_t>(vuWords.size());
                for (wchar_t c : cell.sText) {
                    vuWords.push_back(static_cast<uint32_t>(c));
                }
                vuWords.push_back(0);
            }
            vuWords[uCells + uCols * uRow + uCol] = uWord;
        }
    }
    return vuWords;
}

// A small table of three zones: name, region, -, display name, -, hours as
// a float, offset in seconds, abbreviation.
inline std::vector<uint32_t> Sample()
{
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

inline bool Write(const std::string& sPath, const std::vector<uint32_t>& vuWords)
{
    FILE* pFile = fopen(sPath.c_str(), "wbe");
    if (!pFile) {
        return false;
    }
    bool bOk = true;
    for (uint32_t uWord : vuWords) {
        uint8_t ac[4] = {static_cast<uint8_t>(uWord), static_cast<uint8_t>(uWord >> 8),
                         static_cast<uint8_t>(uWord >> 16), static_cast<uint8_t>(uWord >> 24)};
        bOk = bOk && fwrite(ac, 1, 4, pFile) == 4;
    }
    return fclose(pFile) == 0 && bOk;
}

} // namespace tztable
