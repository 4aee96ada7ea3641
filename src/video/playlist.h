// The video service's playlist: the video entries of a playlist file. The
// same file carries the screensaver's directive lines (":..."), which are
// skipped here. Entries are relative to the file's folder and kept as
// UTF-8 paths with that folder in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/wstr.h"

constexpr uint32_t PLAYLIST_ENTRY_CNT = 100;

class playlist
{
public:
    void Clear();
    uint32_t GetCount() const { return static_cast<uint32_t>(m_vsEntry.size()); }
    // uIdx below GetCount.
    const ustr& GetEntry(uint32_t uIdx) const;

    // Replaces the entries with those of the file; false (empty list) when
    // it cannot be opened or is not a plain file.
    bool LoadFile(const char* szPath);
    // The same rules over a text in memory, entries under szFolder (which
    // ends in "/" or is empty).
    void LoadText(const char* szFolder, const char* pText, size_t uLen);

    // The folder part of a path: up to and including the last "/", else "".
    static ustr FolderOf(const char* szPath);

private:
    // One line without its line feed; false once the list is full.
    bool TakeLine(const char* pLine, size_t uLen, bool bFirst);
    bool AcceptEntry(char* pEntry, size_t uLen);

    ustr m_sFolder;
    std::vector<ustr> m_vsEntry;
};
