// Install folders by id, their counterparts on the USB stick, the stick's
// mount at "/usb", file tests, copies and removals through /bin/cp and
// /bin/rm, and a folder iterator.
#pragma once

#include <cstdio>

#include <cstdint>
#include <dirent.h>

#include "runtime/wstr.h"

enum syspath {
    SYSPATH_INSTALL = 0,      // "/usr/kelvro"
    SYSPATH_IMAGES = 1,       // "/usr/kelvro/images"
    SYSPATH_BRANDIMAGES = 2,  // "/var/kelvro/images/brands"
    SYSPATH_CUSTOM = 3,       // "/usr/kelvro/custom"
    SYSPATH_SCREENSAVER = 4,  // "/var/kelvro/ss"
    SYSPATH_VAR = 5,          // "/var/kelvro"
    SYSPATH_FLAGS = 6,        // "/usr/kelvro/images/flags"
    SYSPATH_FLAVORIMAGES = 7, // "/var/kelvro/images/flavors"
    SYSPATH_BRANDS = 8,       // "/var/kelvro/brands"
    SYSPATH_FLAVORS = 9,      // "/var/kelvro/flavors"
    SYSPATH_ETC = 10,         // "/etc/kelvro"
    SYSPATH_VARIMAGES = 11,   // "/var/kelvro", on the stick "/usb/images"
    SYSPATH_SOURCES = 12,     // "/sources"
    SYSPATH_EXE = 13,         // the running program's own file
    SYSPATH_COUNT = 14
};

// Folder of the id, then "/" and each given name, as UTF-8 in a shared
// buffer valid until the next call. Null for an id above 13, for a name that
// is absolute or holds a "." or ".." component (logged), or when the
// program's own path cannot be read (id 13, which ignores the names).
const char* GetSysPath(int iId, const wchar_t* pszName1 = nullptr, const wchar_t* pszName2 = nullptr,
                       bool bUsb = false);
// The same in a new[] buffer the caller delete[]s (for worker threads).
char* NewSysPath(int iId, const wchar_t* pszName1 = nullptr, const wchar_t* pszName2 = nullptr, bool bUsb = false);
// The same as a shared wide text; empty where GetSysPath gives null.
const wstr& GetSysPathW(int iId, const wchar_t* pszName1 = nullptr, const wchar_t* pszName2 = nullptr,
                        bool bUsb = false);
// Opens an existing regular file for reading, close-on-exec, without ever
// blocking in the open: a FIFO, device or folder at the path is refused
// (logged, errno EINVAL). Null on failure.
FILE* OpenRegularFile(const char* szPath);

// The program's own file, read once from "/proc/self/exe".
const wstr& GetExePath();

// A name that may stand below a folder: not absolute, and no component "."
// or "..". Refusals are logged.
bool IsSafeRelativeName(const wchar_t* pszName);
// A plain file name: as above, not empty and without any "/".
bool IsPlainFileName(const wchar_t* pszName);

bool IsFile(const char* szPath);
bool IsDir(const char* szPath);
// "/bin/cp" source destination; true on exit status 0.
bool CopyFile(const char* szDest, const char* szSrc);
// "/bin/cp" "-r" "-f" source destination.
bool CopyTree(const char* szDest, const char* szSrc);
bool DeleteFile(const char* szPath);
// "/bin/rm" "-rf" path.
bool DeleteTree(const char* szPath);
// Runs argv[0] with the argument vector (null-terminated) as a child process
// and waits for it; true when it exits with status 0.
bool RunProgram(const char* const* ppArgv);
// The runner the copies and removals above go through, swappable so tests
// can make a child fail half-way; RunProgram by default.
typedef bool (*runprogramfunc)(const char* const* ppArgv);
extern runprogramfunc g_pfnRunProgram;

// The mount calls, swappable so tests can see them (this PC has no vfat).
typedef int (*mountfunc)(const char* szSource, const char* szTarget, const char* szType, unsigned long ulFlags,
                         const void* pData);
typedef int (*umountfunc)(const char* szTarget);
extern mountfunc g_pfnMount;
extern umountfunc g_pfnUmount;

// Clears the mounted flag and keeps the stick's partition device (the
// board's "usbpart"; empty: no stick is ever mounted).
void UsbInit(const wstr& sPartition);
// Mounts the stick's partition at "/usb" when it appears, unmounts when it goes.
void UsbPoll();
void UsbUnmount();
// True when the mount table "/etc/mtab" lists a file system at "/usb".
bool IsUsbMounted();

// The folder-entry read, swappable so tests can see file systems that give
// no entry types (DT_UNKNOWN), which this PC's do not.
typedef struct dirent* (*readdirfunc)(DIR* pDir);
extern readdirfunc g_pfnReadDir;

class filesysdiritt
{
public:
    virtual ~filesysdiritt() = default;
    // The next entry's name and whether it is a folder; false at the end.
    virtual bool Next(wstr& sName, bool& bIsDir) = 0;

    // A new iterator over the folder, or null (path of 256 bytes or more,
    // or the folder cannot be opened). The caller deletes it.
    static filesysdiritt* Open(const char* szPath);
};
