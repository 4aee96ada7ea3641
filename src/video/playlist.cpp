#include "video/playlist.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/assertfail.h"
#include "video/plainfile.h"

namespace {

const char UTF8_BOM[] = "\xEF\xBB\xBF";
constexpr size_t UTF8_BOM_LEN = 3;

// True when a segment (between slashes) is "." or "..".
bool IsDotSegment(const char* pSeg, size_t uLen)
{
    return (uLen == 1 && pSeg[0] == '.') || (uLen == 2 && pSeg[0] == '.' && pSeg[1] == '.');
}

} // namespace

void playlist::Clear()
{
    m_vsEntry.clear();
    m_sFolder = "";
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
    return ustr(szPath, static_cast<uint32_t>(pSlash - szPath + 1));
}

bool playlist::LoadFile(const char* szPath)
{
    Clear();
    int fd = OpenPlainFile(szPath);
    if (fd < 0) {
        return false;
    }
    FILE* pFile = fdopen(fd, "r");
    if (!pFile) {
        close(fd);
        return false;
    }
    m_sFolder = FolderOf(szPath);
    // Lines are read whole, however long: a long line never turns into
    // several entries.
    char* pLine = nullptr;
    size_t uCap = 0;
    bool bFirst = true;
    ssize_t iLen;
    while ((iLen = getline(&pLine, &uCap, pFile)) >= 0) {
        size_t uLen = static_cast<size_t>(iLen);
        if (uLen > 0 && pLine[uLen - 1] == '\n') {
            --uLen;
        }
        if (!TakeLine(pLine, uLen, bFirst)) {
            break;
        }
        bFirst = false;
    }
    free(pLine);
    fclose(pFile);
    return true;
}

void playlist::LoadText(const char* szFolder, const char* pText, size_t uLen)
{
    Clear();
    m_sFolder = szFolder;
    size_t uPos = 0;
    bool bFirst = true;
    while (uPos < uLen) {
        const void* pNl = memchr(pText + uPos, '\n', uLen - uPos);
        size_t uEnd = pNl ? static_cast<size_t>(static_cast<const char*>(pNl) - pText) : uLen;
        if (!TakeLine(pText + uPos, uEnd - uPos, bFirst)) {
            return;
        }
        bFirst = false;
        uPos = uEnd + 1;
    }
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
    std::vector<char> vcEntry(pLine, pLine + uLen);
    AcceptEntry(vcEntry.data(), uLen);
    return m_vsEntry.size() < PLAYLIST_ENTRY_CNT;
}

bool playlist::AcceptEntry(char* pEntry, size_t uLen)
{
    // A 0 byte would cut the path short where the checks below no longer
    // see it ("a/..<0>x" would become "a/..").
    if (memchr(pEntry, 0, uLen)) {
        fprintf(stderr, "Playlist entry with a 0 byte refused\n");
        return false;
    }
    for (size_t uIdx = 0; uIdx < uLen; ++uIdx) {
        if (pEntry[uIdx] == '\\') {
            pEntry[uIdx] = '/';
        }
    }
    bool bRefused = pEntry[0] == '/';
    size_t uSeg = 0;
    for (size_t uIdx = 0; !bRefused && uIdx <= uLen; ++uIdx) {
        if (uIdx == uLen || pEntry[uIdx] == '/') {
            bRefused = IsDotSegment(pEntry + uSeg, uIdx - uSeg);
            uSeg = uIdx + 1;
        }
    }
    if (bRefused) {
        fprintf(stderr, "Playlist entry outside the playlist's folder refused: %.*s\n", static_cast<int>(uLen), pEntry);
        return false;
    }
    ustr sPath(m_sFolder);
    sPath += ustr(pEntry, static_cast<uint32_t>(uLen));
    m_vsEntry.push_back(sPath);
    return true;
}
