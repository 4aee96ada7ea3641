/*
 * Turns folder ids and wide names into checked UTF-8 paths, and does file work: tests, copies,
 * removals, the USB mount and folder listing. Path requests meet in BuildSysPath, which picks a
 * row of FOLDERS, passes it through hostenv::Path and appends each name once it has been checked.
 * Copies and tree removals start a child process and wait for it, so they block the caller. The
 * stick's state sits in one shared object that UsbInit must fill before UsbPoll can mount
 * anything.
 */
#include "storage/filesys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <new>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/hostenv.h"
#include "runtime/logger.h"

namespace {

struct sysfolder {
    const char* szInstall;
    const char* szUsb; // below "/usb"
};

// Indexed directly by the id, so the rows must stay in the order of syspath. SYSPATH_EXE closes
// the range because it has no folder; an id for a new folder goes before it, together with a row
// at the same position. Row 11 shows why there are two columns: its folder is /var/kelvro, but on
// the stick /usb/images.
const sysfolder FOLDERS[SYSPATH_EXE] = {
    {"/usr/kelvro", ""},
    {"/usr/kelvro/images", "/images"},
    {"/var/kelvro/images/brands", "/images/brands"},
    {"/usr/kelvro/custom", "/custom"},
    {"/var/kelvro/ss", "/images/ss"},
    {"/var/kelvro", ""},
    {"/usr/kelvro/images/flags", "/images/flags"},
    {"/var/kelvro/images/flavors", "/images/flavors"},
    {"/var/kelvro/brands", "/brands"},
    {"/var/kelvro/flavors", "/flavors"},
    {"/etc/kelvro", ""},
    {"/var/kelvro", "/images"},
    {"/sources", ""},
};

constexpr uint32_t EXE_PATH_MAX = 255;

struct usbstate {
    bool bMounted = false;
    wstr sPartition;
};

usbstate& Usb()
{
    static usbstate s_usb;
    return s_usb;
}

// Asks the kernel once and keeps the answer, a failure included: after a failed first try each
// later call returns false at once and leaves sPath as it was.
bool ReadExePath(astr& sPath)
{
    static bool s_bRead = false;
    static char s_acPath[EXE_PATH_MAX + 1];
    static bool s_bOk = false;
    if (!s_bRead) {
        s_bRead = true;
        // One byte more than kept: a longer path would come back cut short.
        ssize_t iLen = readlink("/proc/self/exe", s_acPath, sizeof(s_acPath));
        // readlink writes no terminating zero and gives no sign of cutting. A result of 255 bytes
        // is complete; 256 fills the buffer and may be cut, so it counts as a failure.
        if (iLen > 0 && iLen <= static_cast<ssize_t>(EXE_PATH_MAX)) {
            s_acPath[iLen] = 0;
            s_bOk = true;
        }
    }
    if (!s_bOk) {
        return false;
    }
    sPath = s_acPath;
    return true;
}

// Not absolute and no component "." or ".."; an empty name only adds a "/"
// after the folder. For wide names and for their UTF-8 bytes alike.
template <typename C> bool HasNoDotComponent(const C* pszName)
{
    if (!pszName || pszName[0] == C('/')) {
        return false;
    }
    // Walks the parts between slashes. "a/../b" gives "a", then ".." with length 2, and is refused
    // there; "..a" has length 3 and passes.
    for (const C* p = pszName; *p;) {
        const C* pEnd = p;
        while (*pEnd && *pEnd != C('/')) {
            ++pEnd;
        }
        size_t uLen = static_cast<size_t>(pEnd - p);
        if ((uLen == 1 && p[0] == C('.')) || (uLen == 2 && p[0] == C('.') && p[1] == C('.'))) {
            return false;
        }
        p = *pEnd ? pEnd + 1 : pEnd;
    }
    return true;
}

// The path as UTF-8 bytes; false when the id or a name is refused.
bool BuildSysPath(ustr& sPath, int iId, const wchar_t* pszName1, const wchar_t* pszName2, bool bUsb)
{
    if (iId < 0 || iId >= SYSPATH_COUNT) {
        return false;
    }
    if (iId == SYSPATH_EXE) {
        astr sExe;
        if (!ReadExePath(sExe)) {
            return false;
        }
        sPath = sExe.Str();
        return true;
    }
    // Null means that no name was given and is skipped here, because IsSafeRelativeName would
    // refuse it.
    if ((pszName1 && !IsSafeRelativeName(pszName1)) || (pszName2 && !IsSafeRelativeName(pszName2))) {
        return false;
    }
    const sysfolder& folder = FOLDERS[iId];
    if (bUsb) {
        sPath = hostenv::Path((astr("/usb") + folder.szUsb).Str()).Str();
    } else {
        sPath = hostenv::Path(folder.szInstall).Str();
    }
    for (const wchar_t* pszName : {pszName1, pszName2}) {
        if (pszName) {
            // What reaches the file system is the encoded name: check that too.
            ustr sName(pszName);
            if (!HasNoDotComponent(sName.Str())) {
                Log(LOG_ERR, "Refused file name \"%s\"", sName.Str());
                return false;
            }
            sPath += "/";
            sPath += sName;
        }
    }
    return true;
}

bool StatPath(const char* szPath, struct stat& st)
{
    return szPath && stat(szPath, &st) == 0;
}

int RealMount(const char* szSource, const char* szTarget, const char* szType, unsigned long ulFlags, const void* pData)
{
    return mount(szSource, szTarget, szType, ulFlags, pData);
}

int RealUmount(const char* szTarget)
{
    return umount(szTarget);
}

// Undoes the octal escapes ("\040") of a mount-table field.
astr MtabField(const char* pStart, const char* pEnd)
{
    astr sField;
    // Decoding does not lengthen a field, as four characters become one, so its raw length plus a
    // terminator is room enough.
    char* pOut = sField.GetBuffer(static_cast<uint32_t>(pEnd - pStart) + 1);
    uint32_t uLen = 0;
    for (const char* p = pStart; p < pEnd; ++p) {
        // A first digit of at most 3 keeps the value within one byte: "\040" is 0 * 64 + 4 * 8 + 0
        // = 32, a space. A backslash without three fitting digits is copied as it stands.
        if (*p == '\\' && pEnd - p >= 4 && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' &&
            p[3] <= '7') {
            pOut[uLen++] = static_cast<char>(((p[1] - '0') << 6) | ((p[2] - '0') << 3) | (p[3] - '0'));
            p += 3;
        } else {
            pOut[uLen++] = *p;
        }
    }
    sField.ReleaseBuffer(uLen);
    return sField;
}

} // namespace

mountfunc g_pfnMount = RealMount;
readdirfunc g_pfnReadDir = readdir;
umountfunc g_pfnUmount = RealUmount;

bool IsSafeRelativeName(const wchar_t* pszName)
{
    bool bSafe = HasNoDotComponent(pszName);
    // bSafe is tested before *p, so a null name, already refused by HasNoDotComponent, is not
    // dereferenced.
    for (const wchar_t* p = pszName; bSafe && *p; ++p) {
        // A value that is no character would encode as something else.
        bSafe = IsScalarValue(static_cast<uint32_t>(*p));
    }
    if (!bSafe) {
        Log(LOG_ERR, "Refused file name \"%s\"", pszName ? ustr(pszName).Str() : "");
    }
    return bSafe;
}

bool IsPlainFileName(const wchar_t* pszName)
{
    if (pszName && (pszName[0] == 0 || wcschr(pszName, L'/'))) {
        Log(LOG_ERR, "Refused file name \"%s\"", ustr(pszName).Str());
        return false;
    }
    return IsSafeRelativeName(pszName);
}

const char* GetSysPath(int iId, const wchar_t* pszName1, const wchar_t* pszName2, bool bUsb)
{
    static ustr s_sPath;
    if (!BuildSysPath(s_sPath, iId, pszName1, pszName2, bUsb)) {
        return nullptr;
    }
    return s_sPath.Str();
}

char* NewSysPath(int iId, const wchar_t* pszName1, const wchar_t* pszName2, bool bUsb)
{
    ustr sPath;
    if (!BuildSysPath(sPath, iId, pszName1, pszName2, bUsb)) {
        return nullptr;
    }
    char* pCopy = new (std::nothrow) char[sPath.GetLength() + 1];
    if (pCopy) {
        memcpy(pCopy, sPath.Str(), sPath.GetLength() + 1);
    }
    return pCopy;
}

const wstr& GetSysPathW(int iId, const wchar_t* pszName1, const wchar_t* pszName2, bool bUsb)
{
    static wstr s_sPath;
    ustr sPath;
    if (BuildSysPath(sPath, iId, pszName1, pszName2, bUsb)) {
        s_sPath = wstr::FromUtf8(sPath.Str());
    } else {
        s_sPath = L"";
    }
    return s_sPath;
}

const wstr& GetExePath()
{
    static wstr s_sExe;
    static bool s_bDone = false;
    if (!s_bDone) {
        // Set before the attempt, so a failed read is not repeated and the text stays empty for
        // the rest of the run.
        s_bDone = true;
        astr sExe;
        if (ReadExePath(sExe)) {
            s_sExe = wstr::FromUtf8(sExe.Str());
        }
    }
    return s_sExe;
}

// Whatever exists and is no folder counts, devices included; UsbPoll relies on that to see the
// stick's partition node. Links are followed.
bool IsFile(const char* szPath)
{
    struct stat st;
    return StatPath(szPath, st) && !S_ISDIR(st.st_mode);
}

bool IsDir(const char* szPath)
{
    struct stat st;
    return StatPath(szPath, st) && S_ISDIR(st.st_mode);
}

bool RunProgram(const char* const* ppArgv)
{
    pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        execv(ppArgv[0], const_cast<char* const*>(ppArgv));
        // Reached when exec failed. _exit leaves the parent's buffered stdio output, copied by
        // fork, unwritten, and status 1 makes the parent report failure.
        _exit(1);
    }
    int iStatus = 0;
    pid_t pidDone;
    // A signal can interrupt the wait. Without the retry the child's status would be lost and the
    // child would stay a zombie.
    do {
        pidDone = waitpid(pid, &iStatus, 0);
    } while (pidDone < 0 && errno == EINTR);
    if (pidDone != pid) {
        return false;
    }
    return WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
}

runprogramfunc g_pfnRunProgram = RunProgram;

bool CopyFile(const char* szDest, const char* szSrc)
{
    const char* const apArgv[] = {"/bin/cp", szSrc, szDest, nullptr};
    return g_pfnRunProgram(apArgv);
}

// cp treats an existing destination folder differently: the source then lands inside it under its
// own last name. For szDest itself to become the copy, it must not exist beforehand.
bool CopyTree(const char* szDest, const char* szSrc)
{
    const char* const apArgv[] = {"/bin/cp", "-r", "-f", szSrc, szDest, nullptr};
    return g_pfnRunProgram(apArgv);
}

bool DeleteFile(const char* szPath)
{
    return szPath && unlink(szPath) == 0;
}

// With -f a path that does not exist is a success, unlike in DeleteFile, where unlink fails.
bool DeleteTree(const char* szPath)
{
    const char* const apArgv[] = {"/bin/rm", "-rf", szPath, nullptr};
    return g_pfnRunProgram(apArgv);
}

void UsbInit(const wstr& sPartition)
{
    Usb().bMounted = false;
    Usb().sPartition = sPartition;
}

// Acts on changes: "not mounted, present" mounts and "mounted, absent" unmounts, while the other
// two combinations make no mount call. A mount that failed is tried again once the device has gone
// and come back.
void UsbPoll()
{
    usbstate& usb = Usb();
    ustr sDevice(usb.sPartition);
    bool bPresent = !usb.sPartition.IsEmpty() && IsFile(sDevice.Str());
    if (usb.bMounted) {
        if (!bPresent) {
            usb.bMounted = false;
            g_pfnUmount(hostenv::Path("/usb").Str());
        }
    } else if (bPresent) {
        // The flag stays set until the device goes, whatever the mount says.
        usb.bMounted = true;
        g_pfnMount(sDevice.Str(), hostenv::Path("/usb").Str(), "vfat", 0, nullptr);
    }
}

void UsbUnmount()
{
    if (Usb().bMounted) {
        Usb().bMounted = false;
        g_pfnUmount(hostenv::Path("/usb").Str());
    }
}

// Asks the system's table instead of the flag in usbstate, which is set even when the mount call
// failed.
bool IsUsbMounted()
{
    FILE* pFile = fopen(hostenv::Path("/etc/mtab").Str(), "re");
    if (!pFile) {
        return false;
    }
    astr sTarget = hostenv::Path("/usb");
    bool bFound = false;
    char acLine[1024];
    while (!bFound && fgets(acLine, sizeof(acLine), pFile)) {
        // device, mount point, type, ...: the second field is the mount point
        const char* p = acLine;
        while (*p && *p != ' ' && *p != '\t') {
            ++p;
        }
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        const char* pEnd = p;
        while (*pEnd && *pEnd != ' ' && *pEnd != '\t' && *pEnd != '\n') {
            ++pEnd;
        }
        // For "/dev/sda1 /usb vfat rw 0 0" the second field is "/usb", compared whole with the
        // target. A line without a second field gives pEnd == p and is no match.
        bFound = pEnd > p && MtabField(p, pEnd) == sTarget;
    }
    fclose(pFile);
    return bFound;
}

namespace {

constexpr size_t DIR_PATH_MAX = 255;

class DirItt : public filesysdiritt
{
public:
    DirItt(DIR* pDir, const char* szPath, size_t uLen) : m_pDir(pDir)
    {
        memcpy(m_acPath, szPath, uLen);
        m_acPath[uLen] = 0;
        m_uPathLen = uLen;
    }
    ~DirItt() override { closedir(m_pDir); }

    // Takes the type from the directory entry when the file system gives one and asks stat
    // otherwise. Entries "." and ".." are passed on like others. After the end it keeps returning
    // false without reading again.
    bool Next(wstr& sName, bool& bIsDir) override
    {
        while (m_bMore) {
            struct dirent* pEntry = g_pfnReadDir(m_pDir);
            if (!pEntry) {
                m_bMore = false;
                break;
            }
            sName = wstr::FromUtf8(pEntry->d_name);
            if (pEntry->d_type != DT_UNKNOWN) {
                bIsDir = pEntry->d_type == DT_DIR;
                return true;
            }
            size_t uNameLen = strlen(pEntry->d_name);
            // The joined path must fit the 256-byte buffer with its zero: in a folder path of 200
            // bytes a name of 54 bytes fits, one of 55 is passed over.
            if (m_uPathLen + 1 + uNameLen > DIR_PATH_MAX) {
                continue;
            }
            char acEntry[DIR_PATH_MAX + 1];
            memcpy(acEntry, m_acPath, m_uPathLen);
            acEntry[m_uPathLen] = '/';
            memcpy(acEntry + m_uPathLen + 1, pEntry->d_name, uNameLen + 1);
            struct stat st;
            if (stat(acEntry, &st) == 0) {
                bIsDir = S_ISDIR(st.st_mode);
                return true;
            }
        }
        return false;
    }

private:
    DIR* m_pDir;
    char m_acPath[DIR_PATH_MAX + 1];
    size_t m_uPathLen = 0;
    bool m_bMore = true;
};

} // namespace

filesysdiritt* filesysdiritt::Open(const char* szPath)
{
    if (!szPath) {
        return nullptr;
    }
    size_t uLen = strlen(szPath);
    if (uLen > DIR_PATH_MAX) {
        return nullptr;
    }
    DIR* pDir = opendir(szPath);
    if (!pDir) {
        return nullptr;
    }
    // Entry paths are built without a double "/".
    size_t uKeep = uLen;
    while (uKeep > 0 && szPath[uKeep - 1] == '/') {
        --uKeep;
    }
    // On success the iterator takes over pDir and closes it in its destructor; without an iterator
    // the handle has to be closed here.
    DirItt* pItt = new (std::nothrow) DirItt(pDir, szPath, uKeep);
    if (!pItt) {
        closedir(pDir);
    }
    return pItt;
}

// Opens first and then examines the open descriptor, so the file tested is the one read, even if
// another takes its place at the path in between.
FILE* OpenRegularFile(const char* szPath)
{
    if (!szPath) {
        errno = EINVAL;
        return nullptr;
    }
    int fd = open(szPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        Log(LOG_ERR, "Refused %s: not a regular file", szPath);
        // Set last because close and Log may change errno.
        errno = EINVAL;
        return nullptr;
    }
    // Reads of a regular file never wait; the flag only guarded the open.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* pFile = fdopen(fd, "rb");
    if (!pFile) {
        close(fd);
    }
    return pFile;
}
