#include "storage/fileswap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "runtime/logger.h"
#include "storage/filesys.h"

namespace fileswap {

namespace {

// Only a left-over old folder with no target says a swap was cut short
// between its two renames: it is the one to keep.
void RestoreCutShort(const std::string& sDest, const std::string& sOld)
{
    if (!IsDir(sDest.c_str()) && !IsFile(sDest.c_str()) && IsDir(sOld.c_str())) {
        if (rename(sOld.c_str(), sDest.c_str()) != 0)
            Log(LOG_ERR, "Could not restore %s: %s\n", sDest.c_str(), strerror(errno));
    }
}

bool ClearSiblings(const std::string& sDest, const std::string& sNew, const std::string& sOld)
{
    RestoreCutShort(sDest, sOld);
    for (const std::string* ps : {&sNew, &sOld}) {
        if ((IsDir(ps->c_str()) || IsFile(ps->c_str())) && !DeleteTree(ps->c_str())) {
            Log(LOG_ERR, "Could not remove %s\n", ps->c_str());
            return false;
        }
    }
    return true;
}

void Discard(const std::string& sPath)
{
    if (!DeleteTree(sPath.c_str()))
        Log(LOG_ERR, "Could not remove %s\n", sPath.c_str());
}

// The new folder in, the old one out to sNew, in one step where the file
// system can; otherwise through the old name, restored on the next swap if
// a crash comes between.
bool ExchangeIn(const std::string& sDest, const std::string& sNew, const std::string& sOld)
{
    if (!IsDir(sDest.c_str()) && !IsFile(sDest.c_str()))
        return rename(sNew.c_str(), sDest.c_str()) == 0;
    if (renameat2(AT_FDCWD, sNew.c_str(), AT_FDCWD, sDest.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (rename(sDest.c_str(), sOld.c_str()) != 0)
        return false;
    if (rename(sNew.c_str(), sDest.c_str()) != 0) {
        rename(sOld.c_str(), sDest.c_str());
        return false;
    }
    return rename(sOld.c_str(), sNew.c_str()) == 0;
}

} // namespace

swapresult SwapInTree(const char* szDest, const char* szSrc)
{
    const std::string sDest(szDest);
    const std::string sNew = sDest + SWAP_SUFFIX;
    const std::string sOld = sDest + SWAP_OLD_SUFFIX;
    if (!ClearSiblings(sDest, sNew, sOld))
        return SWAP_CLEAR_FAILED;
    if (!CopyTree(sNew.c_str(), szSrc)) {
        Log(LOG_ERR, "Could not copy %s\n", szSrc);
        Discard(sNew);
        return SWAP_COPY_FAILED;
    }
    // On the disk before its name changes, so a power cut cannot swap in a torn copy.
    sync();
    if (!ExchangeIn(sDest, sNew, sOld)) {
        Log(LOG_ERR, "Could not move %s in: %s\n", sDest.c_str(), strerror(errno));
        Discard(sNew);
        return SWAP_MOVE_FAILED;
    }
    // The old folder now has the sibling's name; left behind, the next swap clears it.
    Discard(sNew);
    return SWAP_DONE;
}

swapresult SwapInFile(const char* szDest, const char* szSrc, pfncheck pfnCheck)
{
    const std::string sDest(szDest);
    const std::string sNew = sDest + SWAP_SUFFIX;
    const std::string sOld = sDest + SWAP_OLD_SUFFIX;
    if (!ClearSiblings(sDest, sNew, sOld))
        return SWAP_CLEAR_FAILED;
    if (!CopyFile(sNew.c_str(), szSrc)) {
        Log(LOG_ERR, "Could not copy %s\n", szSrc);
        Discard(sNew);
        return SWAP_COPY_FAILED;
    }
    if (pfnCheck != nullptr && !pfnCheck(sNew.c_str())) {
        Log(LOG_ERR, "Refused %s\n", szSrc);
        Discard(sNew);
        return SWAP_REJECTED;
    }
    sync();
    if (rename(sNew.c_str(), sDest.c_str()) != 0) {
        Log(LOG_ERR, "Could not move %s in: %s\n", sDest.c_str(), strerror(errno));
        Discard(sNew);
        return SWAP_MOVE_FAILED;
    }
    return SWAP_DONE;
}

} // namespace fileswap
