// The video service's playlist: the video entries of a playlist file. The
// same file carries the screensaver's directive lines (":..."), which are
// skipped here. Entries are relative to the file's folder and kept as
// UTF-8 paths with that folder in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "runtime/wstr.h"

constexpr uint32_t PLAYLIST_ENTRY_CNT = 100;
// Longest line taken, without its line feed: nothing longer names a file.
constexpr size_t PLAYLIST_LINE_MAX = 4096;
// How much of an entry a log line shows.
constexpr int PLAYLIST_LOG_PREFIX = 120;

// Opens a playlist for reading: null unless it is a plain file. Requests
// name any path; the default opens without blocking (a FIFO must not hang
// the loop) and checks the file's kind. Fuzzing swaps it for memory.
typedef FILE* (*playlistopenfunc)(const char* szPath);
FILE* OpenPlaylistFile(const char* szPath);
extern playlistopenfunc g_pfnPlaylistOpen;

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

    // Printable length of an entry in a log line ("%.*s").
    static int LogLen(size_t uLen);

private:
    // One line without its line feed; false once the list is full.
    bool TakeLine(const char* pLine, size_t uLen, bool bFirst);
    // An over-long line, of which pStart holds at least the log prefix.
    void SkipLongLine(const char* pStart, size_t uLine);
    void LogLongLines() const;
    bool AcceptEntry(char* pEntry, size_t uLen);

    ustr m_sFolder;
    std::vector<ustr> m_vsEntry;
    uint32_t m_uLongLines = 0;
    size_t m_uFirstLongLine = 0; // 1-based
    std::vector<char> m_vcLongPrefix;
};
