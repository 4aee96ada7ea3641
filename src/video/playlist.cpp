/*
 * Turns playlist text, from a file or from memory, into a capped list of paths under one folder.
 * LoadFile pulls its lines through linereader, while LoadText cuts them out of the caller's
 * buffer. Both pass a line to TakeLine, which strips and filters it, and from there to
 * AcceptEntry, which stores or refuses it. Over-long lines go to SkipLongLine instead and are
 * logged once, after reading stops. Both loaders clear the old list first, and a refused entry
 * doesn't end the load.
 */
#include "video/playlist.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "video/plainfile.h"

namespace {

const char UTF8_BOM[] = "\xEF\xBB\xBF";
constexpr size_t UTF8_BOM_LEN = 3;

// True when a segment (between slashes) is "." or "..".
bool IsDotSegment(const char* pSeg, size_t uLen)
{
    return (uLen == 1 && pSeg[0] == '.') || (uLen == 2 && pSeg[0] == '.' && pSeg[1] == '.');
}

// Lines of a file, each kept up to the longest a playlist takes; the rest
// of an over-long line is read past in blocks, never held.
class linereader
{
public:
    // Borrows the stream: LoadFile closes it after the last Next.
    explicit linereader(FILE* pFile) : m_pFile(pFile), m_vcBlock(BLOCK_BYTES) {}

    // The next line without its line feed; false at the end of the file.
    bool Next(bool& bTooLong)
    {
        m_vcLine.clear();
        bTooLong = false;
        bool bAny = false;
        for (;;) {
            if (m_uPos == m_uEnd) {
                m_uPos = 0;
                m_uEnd = fread(m_vcBlock.data(), 1, m_vcBlock.size(), m_pFile);
                if (m_uEnd == 0) {
                    break;
                }
            }
            // Set once a byte is there, so an empty line still counts as a line, while a final
            // line feed adds no extra one.
            bAny = true;
            const char* pStart = m_vcBlock.data() + m_uPos;
            const void* pNl = memchr(pStart, '\n', m_uEnd - m_uPos);
            size_t uTake = pNl ? static_cast<size_t>(static_cast<const char*>(pNl) - pStart) : m_uEnd - m_uPos;
            // With 4000 bytes held and 200 more to come, 4200 exceeds 4096, so only 96 are added.
            // A cut line thus holds exactly 4096 bytes, more than the log prefix needs.
            if (!bTooLong && m_vcLine.size() + uTake > PLAYLIST_LINE_MAX) {
                bTooLong = true;
                uTake = PLAYLIST_LINE_MAX - m_vcLine.size();
                m_vcLine.insert(m_vcLine.end(), pStart, pStart + uTake);
            } else if (!bTooLong) {
                m_vcLine.insert(m_vcLine.end(), pStart, pStart + uTake);
            }
            if (pNl) {
                // Computed from pNl because uTake may have been cut above.
                m_uPos = static_cast<size_t>(static_cast<const char*>(pNl) - m_vcBlock.data()) + 1;
                break;
            }
            m_uPos = m_uEnd;
        }
        if (bAny) {
            ++m_uLineNo;
        }
        return bAny;
    }
    const std::vector<char>& Line() const { return m_vcLine; }
    size_t LineNo() const { return m_uLineNo; }

private:
    static constexpr size_t BLOCK_BYTES = 64 * 1024;
    FILE* m_pFile;
    std::vector<char> m_vcBlock;
    // Unread bytes run from m_uPos up to m_uEnd; equal values force a read, as at the start.
    size_t m_uPos = 0;
    size_t m_uEnd = 0;
    std::vector<char> m_vcLine;
    size_t m_uLineNo = 0;
};

} // namespace

playlistopenfunc g_pfnPlaylistOpen = OpenPlaylistFile;

FILE* OpenPlaylistFile(const char* szPath)
{
    int fd = OpenPlainFile(szPath);
    if (fd < 0) {
        return nullptr;
    }
    FILE* pFile = fdopen(fd, "r");
    if (!pFile) {
        // A failed fdopen leaves the descriptor with the caller.
        close(fd);
    }
    return pFile;
}

void playlist::Clear()
{
    m_vsEntry.clear();
    m_sFolder = "";
    m_uLongLines = 0;
    m_uFirstLongLine = 0;
    m_vcLongPrefix.clear();
}

const ustr& playlist::GetEntry(uint32_t uIdx) const
{
    ASSERT(uIdx < m_vsEntry.size());
    return m_vsEntry[uIdx];
}

ustr playlist::FolderOf(const char* szPath)
{
    const char* pSlash = strrchr(szPath, '/');
    if (!pSlash) {
        return ustr();
    }
    // The + 1 keeps the slash: "a/b/list" gives "a/b/".
    return ustr(szPath, static_cast<uint32_t>(pSlash - szPath + 1));
}

bool playlist::LoadFile(const char* szPath)
{
    Clear();
    FILE* pFile = g_pfnPlaylistOpen(szPath);
    if (!pFile) {
        return false;
    }
    m_sFolder = FolderOf(szPath);
    linereader reader(pFile);
    bool bFirst = true;
    bool bTooLong = false;
    while (reader.Next(bTooLong)) {
        const std::vector<char>& vcLine = reader.Line();
        if (bTooLong) {
            SkipLongLine(vcLine.data(), reader.LineNo());
        } else if (!TakeLine(vcLine.data(), vcLine.size(), bFirst)) {
            break;
        }
        bFirst = false;
    }
    fclose(pFile);
    LogLongLines();
    return true;
}

void playlist::LoadText(const char* szFolder, const char* pText, size_t uLen)
{
    Clear();
    m_sFolder = szFolder;
    size_t uPos = 0;
    bool bFirst = true;
    size_t uLineNo = 0;
    while (uPos < uLen) {
        const void* pNl = memchr(pText + uPos, '\n', uLen - uPos);
        size_t uEnd = pNl ? static_cast<size_t>(static_cast<const char*>(pNl) - pText) : uLen;
        ++uLineNo;
        if (uEnd - uPos > PLAYLIST_LINE_MAX) {
            SkipLongLine(pText + uPos, uLineNo);
        } else if (!TakeLine(pText + uPos, uEnd - uPos, bFirst)) {
            break;
        }
        bFirst = false;
        // Without a line feed uEnd is uLen, so this steps past the end and stops the loop.
        uPos = uEnd + 1;
    }
    LogLongLines();
}

int playlist::LogLen(size_t uLen)
{
    return static_cast<int>(uLen < static_cast<size_t>(PLAYLIST_LOG_PREFIX) ? uLen : PLAYLIST_LOG_PREFIX);
}

void playlist::SkipLongLine(const char* pStart, size_t uLine)
{
    if (m_uLongLines++ == 0) {
        m_uFirstLongLine = uLine;
        // Copied, since linereader reuses its buffer for the next line. Reading the full prefix is
        // in bounds because only lines above PLAYLIST_LINE_MAX get here.
        m_vcLongPrefix.assign(pStart, pStart + PLAYLIST_LOG_PREFIX);
    }
}

void playlist::LogLongLines() const
{
    if (m_uLongLines == 0) {
        return;
    }
    // The precision bounds the read, as the prefix has no terminating 0.
    fprintf(stderr, "Playlist: %u over-long line(s) skipped, the first (line %zu) begins %.*s\n", m_uLongLines,
            m_uFirstLongLine, static_cast<int>(m_vcLongPrefix.size()), m_vcLongPrefix.data());
}

bool playlist::TakeLine(const char* pLine, size_t uLen, bool bFirst)
{
    if (bFirst && uLen >= UTF8_BOM_LEN && memcmp(pLine, UTF8_BOM, UTF8_BOM_LEN) == 0) {
        pLine += UTF8_BOM_LEN;
        uLen -= UTF8_BOM_LEN;
    }
    if (uLen > 0 && pLine[uLen - 1] == '\r') {
        --uLen;
    }
    if (uLen == 0 || pLine[0] == '\r' || pLine[0] == ':') {
        return true;
    }
    // AcceptEntry rewrites its argument in place, so it gets a copy of the const input.
    std::vector<char> vcEntry(pLine, pLine + uLen);
    AcceptEntry(vcEntry.data(), uLen);
    // Turns false as the 100th entry is stored; refused lines don't count.
    return m_vsEntry.size() < PLAYLIST_ENTRY_CNT;
}

// Reads pEntry[0] unchecked, so uLen must be above 0; TakeLine drops empty lines.
bool playlist::AcceptEntry(char* pEntry, size_t uLen)
{
    // A 0 byte would cut the path short where the checks below no longer
    // see it ("a/..<0>x" would become "a/..").
    if (memchr(pEntry, 0, uLen)) {
        Log(LOG_WARNING, "Playlist entry with a 0 byte refused");
        return false;
    }
    // Must precede the folder checks, so that "a\..\b" is tested as "a/../b".
    for (size_t uIdx = 0; uIdx < uLen; ++uIdx) {
        if (pEntry[uIdx] == '\\') {
            pEntry[uIdx] = '/';
        }
    }
    bool bRefused = pEntry[0] == '/';
    size_t uSeg = 0;
    // Runs to uLen inclusive to test the last segment too: in "a/.." index 1 closes "a", and index
    // 4 closes "..", which is refused. A name like "..a" passes.
    for (size_t uIdx = 0; !bRefused && uIdx <= uLen; ++uIdx) {
        if (uIdx == uLen || pEntry[uIdx] == '/') {
            bRefused = IsDotSegment(pEntry + uSeg, uIdx - uSeg);
            uSeg = uIdx + 1;
        }
    }
    if (bRefused) {
        Log(LOG_WARNING, "Playlist entry outside the playlist's folder refused: %.*s", LogLen(uLen), pEntry);
        return false;
    }
    ustr sPath(m_sFolder);
    sPath += ustr(pEntry, static_cast<uint32_t>(uLen));
    m_vsEntry.push_back(sPath);
    return true;
}
