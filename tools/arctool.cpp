// Packs, lists and extracts resource archives.
//
//   arctool pack [-p PROGRAM] [-k KEY=FILE]... ARCHIVE INPUT...
//       Indexed entries from the files and folders given (a folder's regular
//       files, recursively, in path order); keyed entries from -k (KEY is
//       exactly 4 bytes); with -p the archive goes behind a copy of PROGRAM.
//       Prints "INDEX<TAB>NAME" for every indexed entry.
//   arctool list ARCHIVE
//       Prints "archive version V base B indexed N keyed K", then one line per
//       entry: "indexed I offset O size S" and "keyed KEY offset O size S".
//   arctool extract ARCHIVE FOLDER [INDEX]...
//       Writes indexed entries as FOLDER/NNNN and keyed ones as FOLDER/key-KEY
//       (KEY in hex unless it is letters and digits); only the given indexes
//       when there are any.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "storage/resarc.h"

namespace {

// Turns a command line into one run over the archive reader or writer and returns the exit code: 0
// when done, 1 when an operation failed, 2 when the command line is malformed. Packing flattens
// its inputs into a packinput vector, whose order fixes the index numbers, then tells the writer
// the entry counts and streams the files into a temporary that replaces the target at the end.
// Listing and extracting share openarchive, which ties the reader to the FILE it works on. Fail
// words its message from errno, so cleanup that could change errno must save it first.
struct packinput {
    std::string sPath;
    std::string sName;
    uint64_t u64Size;
};

int Usage()
{
    fprintf(stderr, "usage: arctool pack [-p PROGRAM] [-k KEY=FILE]... ARCHIVE INPUT...\n"
                    "       arctool list ARCHIVE\n"
                    "       arctool extract ARCHIVE FOLDER [INDEX]...\n");
    return 2;
}

// Reads errno as it stands at the call, so nothing that may change it should run between the
// failure and this. A zero errno prints "failed". The result is the exit code, so callers can
// return it directly.
int Fail(const char* szWhat, const std::string& sPath)
{
    fprintf(stderr, "arctool: %s %s: %s\n", szWhat, sPath.c_str(), errno ? strerror(errno) : "failed");
    return 1;
}

// Walks depth first and appends to the list shared by all inputs. An empty sName marks a folder
// given on the command line, whose own name stays out: for input "res", the file "res/a/b" is
// named "a/b". After a false return vInputs still holds what was found before.
bool Collect(const std::string& sPath, const std::string& sName, std::vector<packinput>& vInputs)
{
    struct stat st;
    // stat follows symbolic links, so a link is packed as what it points to and a dangling one
    // ends the run.
    if (stat(sPath.c_str(), &st) != 0) {
        Fail("cannot read", sPath);
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        vInputs.push_back({sPath, sName, static_cast<uint64_t>(st.st_size)});
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        return true; // devices, sockets: nothing to pack
    }
    DIR* pDir = opendir(sPath.c_str());
    if (!pDir) {
        Fail("cannot read", sPath);
        return false;
    }
    std::vector<std::string> vsNames;
    while (dirent* pEnt = readdir(pDir)) {
        if (strcmp(pEnt->d_name, ".") != 0 && strcmp(pEnt->d_name, "..") != 0) {
            vsNames.push_back(pEnt->d_name);
        }
    }
    // Closed before recursing, so a deep tree never holds more than one directory open.
    closedir(pDir);
    // readdir promises no order; sorting keeps the index numbers the same from run to run. The
    // comparison is bytewise, so "a10" comes before "a2".
    std::sort(vsNames.begin(), vsNames.end());
    for (const std::string& s : vsNames) {
        if (!Collect(sPath + "/" + s, sName.empty() ? s : sName + "/" + s, vInputs)) {
            return false;
        }
    }
    return true;
}

std::string BaseName(const std::string& sPath)
{
    size_t uSlash = sPath.find_last_of('/');
    return uSlash == std::string::npos ? sPath : sPath.substr(uSlash + 1);
}

int Pack(int iArgc, char** ppArgv)
{
    std::string sProgram;
    std::vector<std::pair<std::string, std::string>> vKeyed;
    int i = 0;
    // Each option takes one value, so a round consumes two arguments. The first argument without a
    // leading dash ends the options and is the archive name.
    for (; i < iArgc && ppArgv[i][0] == '-'; ++i) {
        if (i + 1 >= iArgc) {
            return Usage();
        }
        std::string sOpt = ppArgv[i];
        std::string sValue = ppArgv[++i];
        if (sOpt == "-p") {
            sProgram = sValue;
        } else if (sOpt == "-k" && sValue.size() > 5 && sValue[4] == '=') {
            // The '=' has to be the fifth byte with at least one byte of path after it: "ABCD=f"
            // is the shortest value accepted.
            vKeyed.push_back({sValue.substr(0, 4), sValue.substr(5)});
        } else {
            return Usage();
        }
    }
    // Only the archive name is required; without inputs the indexed table is begun with a count of
    // zero.
    if (iArgc - i < 1) {
        return Usage();
    }
    std::string sArchive = ppArgv[i++];
    std::vector<packinput> vInputs;
    for (; i < iArgc; ++i) {
        std::string sIn = ppArgv[i];
        struct stat st;
        // A failed stat counts as "not a folder"; Collect then meets the same error and reports
        // it.
        bool bDir = stat(sIn.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!Collect(sIn, bDir ? "" : BaseName(sIn), vInputs)) {
            return 1;
        }
    }
    // Checked before any output exists, because the writer takes entry sizes as 32 bits. Files
    // from -k are not in this list; fnAddFile checks them when it opens them.
    for (const packinput& in : vInputs) {
        if (in.u64Size > UINT32_MAX) {
            // No call has failed here, so errno is set by hand to give Fail a reason to print.
            errno = EFBIG;
            return Fail("too large:", in.sPath);
        }
    }

    // Written beside the target and renamed over it when complete.
    // One fixed temporary: an interrupted run leaves at most this file, reused next time.
    std::string sTemp = sArchive + ".tmp";
    FILE* pOut = fopen(sTemp.c_str(), "w+be");
    if (!pOut) {
        return Fail("cannot write", sTemp);
    }
    resarcwriter w;
    w.Init(pOut);
    bool bOk = true;
    std::string sFailed;
    // Adds one file as a keyed entry, or as an indexed one when szKey is null. The size comes from
    // the open descriptor and not from Collect, so a file that changed since then is measured
    // again. sFailed lets the final message name the input instead of the archive.
    auto fnAddFile = [&](const std::string& sPath, const char* szKey) {
        FILE* pIn = fopen(sPath.c_str(), "rbe");
        if (!pIn) {
            sFailed = sPath;
            return false;
        }
        struct stat st;
        bool bAdded = fstat(fileno(pIn), &st) == 0 && st.st_size <= static_cast<off_t>(UINT32_MAX);
        uint32_t uSize = bAdded ? static_cast<uint32_t>(st.st_size) : 0;
        if (bAdded) {
            bAdded = szKey ? w.AddKeyedFromFile(reinterpret_cast<const unsigned char*>(szKey), pIn, 0, uSize)
                           : w.AddFromFile(pIn, 0, uSize);
        }
        fclose(pIn);
        if (!bAdded) {
            sFailed = sPath;
        }
        return bAdded;
    };
    // The copy has to come before the first table is begun; that is what puts the archive behind
    // the program.
    if (!sProgram.empty()) {
        FILE* pProgram = fopen(sProgram.c_str(), "rbe");
        struct stat st;
        bOk = pProgram && fstat(fileno(pProgram), &st) == 0 &&
              w.CopyImage(pProgram, 0, static_cast<uint64_t>(st.st_size));
        if (pProgram) {
            fclose(pProgram);
        }
        if (!bOk) {
            sFailed = sProgram;
        }
    }
    // Both tables are begun with their final counts before any data goes in. The loops below then
    // add exactly that many entries, keyed ones first.
    bOk = bOk && w.BeginIndexed(static_cast<uint32_t>(vInputs.size()));
    if (bOk && !vKeyed.empty()) {
        bOk = w.BeginKeyed(static_cast<uint32_t>(vKeyed.size()));
    }
    for (size_t u = 0; bOk && u < vKeyed.size(); ++u) {
        bOk = fnAddFile(vKeyed[u].second, vKeyed[u].first.c_str());
    }
    for (size_t u = 0; bOk && u < vInputs.size(); ++u) {
        bOk = fnAddFile(vInputs[u].sPath, nullptr);
    }
    bOk = bOk && w.Finish();
    // fclose stands first in the condition so that it runs after a failure too. Its result counts
    // because buffered bytes may only meet a full disk here.
    bOk = fclose(pOut) == 0 && bOk;
    if (!bOk || rename(sTemp.c_str(), sArchive.c_str()) != 0) {
        // unlink may overwrite errno, which Fail still needs.
        int iErr = errno;
        unlink(sTemp.c_str());
        errno = iErr;
        return Fail("cannot pack", sFailed.empty() ? sArchive : sFailed);
    }
    // Printed only once the archive is in place. The position in vInputs is the index, since the
    // entries were added in this order.
    for (size_t u = 0; u < vInputs.size(); ++u) {
        printf("%zu\t%s\n", u, vInputs[u].sName.c_str());
    }
    return 0;
}

// The key as it appears in names: letters and digits as they are, else hex.
std::string KeyText(const unsigned char acKey[4])
{
    bool bPlain = true;
    for (int i = 0; i < 4; ++i) {
        bPlain = bPlain && ((acKey[i] >= '0' && acKey[i] <= '9') || (acKey[i] >= 'A' && acKey[i] <= 'Z') ||
                            (acKey[i] >= 'a' && acKey[i] <= 'z'));
    }
    if (bPlain) {
        return std::string(reinterpret_cast<const char*>(acKey), 4);
    }
    char acHex[16];
    // For example, the bytes 'A', 'B', 1, '-' give "x4142012d". That is nine characters against
    // four for a plain key, so the two forms cannot collide.
    snprintf(acHex, sizeof(acHex), "x%02x%02x%02x%02x", acKey[0], acKey[1], acKey[2], acKey[3]);
    return acHex;
}

// Owns the FILE and the reader opened on it. The destructor resets pArc by hand because members
// are destroyed only after its body, when the file would already be closed.
struct openarchive {
    FILE* pFile = nullptr;
    std::unique_ptr<resarc> pArc;
    ~openarchive()
    {
        pArc.reset();
        if (pFile) {
            fclose(pFile);
        }
    }
    // Call once per object, as pFile is overwritten without being closed. When the file opens but
    // holds no archive, it stays open until the destructor runs.
    bool Open(const std::string& sPath)
    {
        pFile = fopen(sPath.c_str(), "rbe");
        if (pFile) {
            pArc.reset(resarc::Open(pFile));
        }
        return pArc != nullptr;
    }
};

int List(const std::string& sArchive)
{
    openarchive oa;
    if (!oa.Open(sArchive)) {
        return Fail("no archive in", sArchive);
    }
    resarc& arc = *oa.pArc;
    printf("archive version %u base %llu indexed %u keyed %u\n", arc.GetVersion(),
           static_cast<unsigned long long>(arc.GetBase()), arc.GetCount(RESARC_INDEXED), arc.GetCount(RESARC_KEYED));
    uint64_t u64Off;
    uint64_t u64Size;
    for (uint32_t u = 0; u < arc.GetCount(RESARC_INDEXED); ++u) {
        if (!arc.GetEntry(RESARC_INDEXED, u, u64Off, u64Size)) {
            return Fail("cannot read", sArchive);
        }
        printf("indexed %u offset %llu size %llu\n", u, static_cast<unsigned long long>(u64Off),
               static_cast<unsigned long long>(u64Size));
    }
    for (uint32_t u = 0; u < arc.GetCount(RESARC_KEYED); ++u) {
        unsigned char acKey[4];
        if (!arc.GetKey(u, acKey) || !arc.GetEntry(RESARC_KEYED, u, u64Off, u64Size)) {
            return Fail("cannot read", sArchive);
        }
        printf("keyed %s offset %llu size %llu\n", KeyText(acKey).c_str(), static_cast<unsigned long long>(u64Off),
               static_cast<unsigned long long>(u64Size));
    }
    return 0;
}

// The entry is read whole before the output is opened, so a failed read creates no file. The
// buffer belongs to this function afterwards and is freed with delete[].
bool WriteEntry(resarc& arc, int iKind, uint32_t uIdx, const std::string& sPath)
{
    unsigned char* pBuf = nullptr;
    uint32_t uSize = 0;
    if (!arc.ReadEntry(iKind, uIdx, pBuf, uSize, UINT32_MAX)) {
        return false;
    }
    FILE* pOut = fopen(sPath.c_str(), "wbe");
    bool bOk = pOut && fwrite(pBuf, 1, uSize, pOut) == uSize;
    // Closes the file even after a short write, and counts a failed close as a failed write.
    bOk = pOut && fclose(pOut) == 0 && bOk;
    delete[] pBuf;
    return bOk;
}

int Extract(const std::string& sArchive, const std::string& sFolder, int iArgc, char** ppArgv)
{
    openarchive oa;
    if (!oa.Open(sArchive)) {
        return Fail("no archive in", sArchive);
    }
    resarc& arc = *oa.pArc;
    // An existing folder is reused. Only the last part of the path is created, so its parent must
    // exist.
    if (mkdir(sFolder.c_str(), 0777) != 0 && errno != EEXIST) {
        return Fail("cannot make", sFolder);
    }
    std::vector<uint32_t> vIndexes;
    for (int i = 0; i < iArgc; ++i) {
        char* pEnd = nullptr;
        // strtoul sets errno on overflow but never clears it, so an old value would look like a
        // bad number.
        errno = 0;
        unsigned long ulIdx = strtoul(ppArgv[i], &pEnd, 10);
        // "" fails on its first character, "12x" on the rest at pEnd, and "-1" wraps to a huge
        // number that fails the range check. All indexes are checked before the first entry is
        // written.
        if (errno || !*ppArgv[i] || *pEnd || ulIdx >= arc.GetCount(RESARC_INDEXED)) {
            fprintf(stderr, "arctool: no entry %s\n", ppArgv[i]);
            return 1;
        }
        vIndexes.push_back(static_cast<uint32_t>(ulIdx));
    }
    // Noted before the list is filled, since afterwards it no longer shows whether indexes were
    // given. Keyed entries are written only in this case.
    bool bAll = vIndexes.empty();
    if (bAll) {
        for (uint32_t u = 0; u < arc.GetCount(RESARC_INDEXED); ++u) {
            vIndexes.push_back(u);
        }
    }
    for (uint32_t u : vIndexes) {
        char acName[16];
        // Four digits is a minimum: 7 becomes "0007" and 12345 stays "12345".
        snprintf(acName, sizeof(acName), "%04u", u);
        if (!WriteEntry(arc, RESARC_INDEXED, u, sFolder + "/" + acName)) {
            return Fail("cannot extract", sFolder + "/" + acName);
        }
    }
    for (uint32_t u = 0; bAll && u < arc.GetCount(RESARC_KEYED); ++u) {
        unsigned char acKey[4];
        std::string sPath = sFolder + "/key-";
        if (!arc.GetKey(u, acKey) || !WriteEntry(arc, RESARC_KEYED, u, sPath + KeyText(acKey))) {
            return Fail("cannot extract", sPath);
        }
    }
    return 0;
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    if (iArgc < 3) {
        return Usage();
    }
    std::string sCmd = ppArgv[1];
    if (sCmd == "pack") {
        return Pack(iArgc - 2, ppArgv + 2);
    }
    if (sCmd == "list" && iArgc == 3) {
        return List(ppArgv[2]);
    }
    if (sCmd == "extract" && iArgc >= 4) {
        return Extract(ppArgv[2], ppArgv[3], iArgc - 4, ppArgv + 4);
    }
    return Usage();
}
