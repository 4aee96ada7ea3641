/*
 * Checks the path table, the file and folder helpers, the directory iterator and the USB stick
 * handling. Path tests switch KELVRO_ROOT through rootenv and compare each id with a table of
 * expected folders. Iterator and mount tests replace function pointers such as g_pfnReadDir and
 * g_pfnMount and must put the real ones back before the next test. UsbWatch plays device arrival
 * and removal with plain files under a temporary board root, while one test makes a real mount
 * where the machine permits it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "boardroot.h"
#include "runtime/hostenv.h"
#include "storage/arccache.h"
#include "storage/filesys.h"
#include "storage/xpathdoc.h"
#include "testutil.h"

namespace {

// One expected row: the folder for an id on the device and its counterpart on the stick. Different
// ids may share one side; 5 and 11 both give /var/kelvro but differ on the stick.
struct sysfolder {
    int iId;
    const char* szInstall;
    const char* szUsb;
};

const sysfolder FOLDERS[] = {
    {0, "/usr/kelvro", "/usb"},
    {1, "/usr/kelvro/images", "/usb/images"},
    {2, "/var/kelvro/images/brands", "/usb/images/brands"},
    {3, "/usr/kelvro/custom", "/usb/custom"},
    {4, "/var/kelvro/ss", "/usb/images/ss"},
    {5, "/var/kelvro", "/usb"},
    {6, "/usr/kelvro/images/flags", "/usb/images/flags"},
    {7, "/var/kelvro/images/flavors", "/usb/images/flavors"},
    {8, "/var/kelvro/brands", "/usb/brands"},
    {9, "/var/kelvro/flavors", "/usb/flavors"},
    {10, "/etc/kelvro", "/usb"},
    {11, "/var/kelvro", "/usb/images"},
    {12, "/sources", "/usb"},
};

// Sets or clears KELVRO_ROOT for the life of the object.
class rootenv
{
public:
    // The variable is changed first and Reload called after it, so that hostenv takes up the new
    // value.
    explicit rootenv(const char* szRoot)
    {
        if (szRoot) {
            setenv("KELVRO_ROOT", szRoot, 1);
        } else {
            unsetenv("KELVRO_ROOT");
        }
        hostenv::Reload();
    }
    // Leaves the variable unset, whatever it was before the object.
    ~rootenv()
    {
        unsetenv("KELVRO_ROOT");
        hostenv::Reload();
    }
};

// Building a std::string from a null pointer is undefined, so null becomes a text that matches no
// expected path.
std::string OrEmpty(const char* szText)
{
    return szText ? szText : "(null)";
}

std::string ExePath()
{
    char acPath[512];
    // readlink writes no terminator, so the string is built from the returned length; a failure
    // gives an empty string.
    ssize_t iLen = readlink("/proc/self/exe", acPath, sizeof(acPath) - 1);
    return iLen > 0 ? std::string(acPath, static_cast<size_t>(iLen)) : std::string();
}

} // namespace

TEST(SysPath, EveryIdWithAndWithoutRoot)
{
    // The cast gives both list elements the same type, which the loop needs. The second root
    // contains a space, so a path split at blanks would fail.
    for (const char* szRoot : {static_cast<const char*>(nullptr), "/tmp/kelvro root"}) {
        rootenv env(szRoot);
        std::string sRoot = szRoot ? szRoot : "";
        for (const sysfolder& folder : FOLDERS) {
            SCOPED_TRACE("id " + std::to_string(folder.iId) + " root " + sRoot);
            EXPECT_EQ(OrEmpty(GetSysPath(folder.iId)), sRoot + folder.szInstall);
            EXPECT_EQ(OrEmpty(GetSysPath(folder.iId, nullptr, nullptr, true)), sRoot + folder.szUsb);
            EXPECT_EQ(OrEmpty(GetSysPath(folder.iId, L"A", L"B")), sRoot + folder.szInstall + "/A/B");
            EXPECT_EQ(OrEmpty(GetSysPath(folder.iId, L"A", nullptr, true)), sRoot + folder.szUsb + "/A");
            // The caller owns this result and frees it with delete[], unlike the plain pointer
            // from GetSysPath.
            std::unique_ptr<char[]> pNew(NewSysPath(folder.iId, L"x.xml"));
            EXPECT_EQ(OrEmpty(pNew.get()), sRoot + folder.szInstall + "/x.xml");
            EXPECT_TRUE(GetSysPathW(folder.iId, L"A") == wstr::FromUtf8((sRoot + folder.szInstall + "/A").c_str()));
        }
        // The program's own file is the same on both sides and never under the root.
        EXPECT_EQ(OrEmpty(GetSysPath(SYSPATH_EXE, L"ignored")), ExePath());
        EXPECT_EQ(OrEmpty(GetSysPath(SYSPATH_EXE, nullptr, nullptr, true)), ExePath());
        EXPECT_TRUE(GetExePath() == wstr::FromUtf8(ExePath().c_str()));
    }
}

TEST(SysPath, IdOutOfRange)
{
    EXPECT_EQ(GetSysPath(14, L"A"), nullptr);
    EXPECT_EQ(GetSysPath(-1), nullptr);
    EXPECT_EQ(NewSysPath(14), nullptr);
    // The wide variant has no null to return, so an id out of range shows as an empty string.
    EXPECT_TRUE(GetSysPathW(14).IsEmpty());
}

TEST(SysPath, NamesStayUtf8)
{
    rootenv env(nullptr);
    // U+00E9 and U+4E2D: the 8-bit truncation would turn them into other bytes.
    EXPECT_EQ(OrEmpty(GetSysPath(SYSPATH_BRANDS, L"caf\u00e9", L"\u4e2d.png")),
              "/var/kelvro/brands/caf\xc3\xa9/\xe4\xb8\xad.png");
    EXPECT_TRUE(GetSysPathW(SYSPATH_BRANDS, L"\u4e2d") == L"/var/kelvro/brands/\u4e2d");
    // U+012F would become "/" (0x2F) if only the low byte were kept.
    EXPECT_EQ(OrEmpty(GetSysPath(SYSPATH_VAR, L"a\u012fb")), "/var/kelvro/a\xc4\xaf"
                                                             "b");
}

TEST(SysPath, UnsafeNamesRefused)
{
    rootenv env(nullptr);
    // A name is refused when it starts with a slash or when one of its parts is exactly . or ..
    // between slashes. Dots inside a longer part, as in a..b or ..x, are plain characters.
    struct namecase {
        const wchar_t* pszName;
        bool bSafe;
    };
    const namecase CASES[] = {
        {L"../etc/passwd", false},
        {L"..", false},
        {L".", false},
        {L"a/../b", false},
        {L"a/..", false},
        {L"/etc/passwd", false},
        {L"/", false},
        {L"a/./b", false},
        {L"", true},
        {L"settings.xml", true},
        {L"..x", true},
        {L".hidden", true},
        {L"slides/img.png", true},
        {L"a..b", true},
        // values that are no character: refused, whatever they would encode as
        {L".\x110000.", false},
        {L"a/.\xD800./b", false},
        {L"\xDFFF", false},
        {L"x\x7FFFFFFF", false},
        {L"\uFFFD.png", true},
    };
    for (const namecase& test : CASES) {
        SCOPED_TRACE(ustr(test.pszName).Str());
        logcapture log;
        // Both name positions are tried, because a check on the first alone would let the second
        // climb out of the folder.
        EXPECT_EQ(GetSysPath(SYSPATH_VAR, test.pszName) != nullptr, test.bSafe);
        EXPECT_EQ(GetSysPath(SYSPATH_VAR, L"ok", test.pszName) != nullptr, test.bSafe);
        EXPECT_EQ(GetSysPathW(SYSPATH_VAR, test.pszName).IsEmpty(), !test.bSafe);
        // A refusal must be logged and an accepted name must not be; the fresh logcapture keeps
        // the cases apart.
        EXPECT_EQ(log.Contains("Refused file name"), !test.bSafe);
    }
    // An empty name still counts as a name, so the slash before it stays.
    EXPECT_EQ(OrEmpty(GetSysPath(SYSPATH_VAR, L"")), "/var/kelvro/");
    // If the value between the dots were dropped in encoding, the name would turn into .. and lead
    // one folder up.
    EXPECT_EQ(GetSysPath(SYSPATH_BRANDS, L".\x110000.", L"x.png"), nullptr);
    // Built as an array because a string literal cannot hold a negative value.
    const wchar_t aNegative[] = {L'.', static_cast<wchar_t>(-1), L'.', 0};
    EXPECT_EQ(GetSysPath(SYSPATH_BRANDS, aNegative, L"x.png"), nullptr);
    // This test is stricter than the path functions: one part only, and not empty.
    EXPECT_FALSE(IsPlainFileName(L"slides/img.png"));
    EXPECT_FALSE(IsPlainFileName(L""));
    EXPECT_TRUE(IsPlainFileName(L"img.png"));
}

TEST(FileSys, FileAndDirTests)
{
    tempdir dir;
    std::string sFile = dir.Write("f.txt", "x");
    EXPECT_TRUE(IsFile(sFile.c_str()));
    EXPECT_FALSE(IsDir(sFile.c_str()));
    EXPECT_TRUE(IsDir(dir.Path().c_str()));
    EXPECT_FALSE(IsFile(dir.Path().c_str()));
    EXPECT_FALSE(IsFile(dir.File("missing").c_str()));
    EXPECT_FALSE(IsDir(dir.File("missing").c_str()));
    EXPECT_TRUE(DeleteFile(sFile.c_str()));
    // The second delete finds nothing and must say so, in contrast to DeleteTree, which accepts a
    // missing path.
    EXPECT_FALSE(DeleteFile(sFile.c_str()));
}

TEST(FileSys, CopyAndRemoveTree)
{
    tempdir dir;
    dir.Write("src/a.txt", "alpha");
    dir.Write("src/sub/b.txt", "beta");
    dir.Write("src/sub/deeper/c \"q\" $x.txt", "gamma");
    std::string sSrc = dir.File("src");
    std::string sDst = dir.File("dst");

    // The destination comes first, here and in CopyFile.
    EXPECT_TRUE(CopyTree(sDst.c_str(), sSrc.c_str()));
    EXPECT_EQ(ReadFileBytes(dir.File("dst/a.txt")), "alpha");
    EXPECT_EQ(ReadFileBytes(dir.File("dst/sub/b.txt")), "beta");
    // No shell: quotes and "$" in a name are just characters.
    EXPECT_EQ(ReadFileBytes(dir.File("dst/sub/deeper/c \"q\" $x.txt")), "gamma");

    EXPECT_TRUE(CopyFile(dir.File("copy.txt").c_str(), dir.File("src/a.txt").c_str()));
    EXPECT_EQ(ReadFileBytes(dir.File("copy.txt")), "alpha");
    EXPECT_FALSE(CopyFile(dir.File("x.txt").c_str(), dir.File("missing.txt").c_str()));

    EXPECT_TRUE(DeleteTree(sDst.c_str()));
    EXPECT_FALSE(IsDir(sDst.c_str()));
    EXPECT_TRUE(IsDir(sSrc.c_str()));
    // rm -rf of a missing path succeeds, as the tool does.
    EXPECT_TRUE(DeleteTree(sDst.c_str()));
}

// Only an exit status of 0 counts as success. A program that cannot be started and one ended by a
// signal must both give false; the shell kills itself through $$, its own process id.
TEST(FileSys, RunProgramStatus)
{
    const char* const apTrue[] = {"/bin/true", nullptr};
    const char* const apFalse[] = {"/bin/false", nullptr};
    const char* const apMissing[] = {"/nonexistent/program", nullptr};
    const char* const apSignal[] = {"/bin/sh", "-c", "kill -9 $$", nullptr};
    EXPECT_TRUE(RunProgram(apTrue));
    EXPECT_FALSE(RunProgram(apFalse));
    EXPECT_FALSE(RunProgram(apMissing));
    EXPECT_FALSE(RunProgram(apSignal));
}

TEST(FileSys, DirIterator)
{
    tempdir dir;
    dir.Write("d/one.txt", "1");
    dir.Write("d/sub/two.txt", "2");
    dir.Write("d/caf\xc3\xa9.txt", "3");
    // The folder is opened with and without a closing slash, since both spellings must list the
    // same entries.
    for (const std::string& sPath : {dir.File("d"), dir.File("d") + "/"}) {
        std::unique_ptr<filesysdiritt> pItt(filesysdiritt::Open(sPath.c_str()));
        ASSERT_TRUE(pItt);
        std::set<std::string> setSeen;
        wstr sName;
        bool bIsDir = false;
        while (pItt->Next(sName, bIsDir)) {
            setSeen.insert(std::string(ustr(sName).Str()) + (bIsDir ? "/" : ""));
        }
        // A further call after the end must keep giving false and not start over.
        EXPECT_FALSE(pItt->Next(sName, bIsDir));
        // The entries . and .. are handed out as well, so callers have to skip them. The set is
        // used because readdir promises no order.
        EXPECT_EQ(setSeen, (std::set<std::string>{"./", "../", "one.txt", "sub/", "caf\xc3\xa9.txt"}));
    }
    EXPECT_EQ(filesysdiritt::Open(dir.File("missing").c_str()), nullptr);
}

namespace {

// Makes the folder and every folder above it.
void MakeFolders(const std::string& sPath)
{
    // The search starts at 1 to pass over the root slash. Results of mkdir are ignored, since the
    // upper folders mostly exist already; the callers check the final folder.
    for (size_t uSlash = sPath.find('/', 1); uSlash != std::string::npos; uSlash = sPath.find('/', uSlash + 1)) {
        mkdir(sPath.substr(0, uSlash).c_str(), 0700);
    }
    mkdir(sPath.c_str(), 0700);
}

// The real entries, with the type withheld as some file systems do.
struct dirent* ReadDirWithoutTypes(DIR* pDir)
{
    struct dirent* pEntry = readdir(pDir);
    // The end of the folder comes as null and must pass through untouched.
    if (pEntry) {
        pEntry->d_type = DT_UNKNOWN;
    }
    return pEntry;
}

std::set<std::string> Listing(const std::string& sPath)
{
    std::set<std::string> setSeen;
    std::unique_ptr<filesysdiritt> pItt(filesysdiritt::Open(sPath.c_str()));
    if (!pItt) {
        // Marks a refused open, so it cannot be mistaken for a folder without entries.
        setSeen.insert("<none>");
        return setSeen;
    }
    wstr sName;
    bool bIsDir = false;
    while (pItt->Next(sName, bIsDir)) {
        setSeen.insert(std::string(ustr(sName).Str()) + (bIsDir ? "/" : ""));
    }
    return setSeen;
}

} // namespace

TEST(FileSys, DirIteratorPathLimit)
{
    tempdir dir;
    // Both folders exist: only the length refuses the longer one.
    std::string s255 = dir.Path() + "/" + std::string(255 - dir.Path().size() - 1, 'q');
    // With a temporary path of 15 bytes the filler is 255 - 15 - 1 = 239 letters. One more letter
    // makes 256 bytes, the first length refused; the two folders are siblings.
    std::string s256 = s255 + "r";
    MakeFolders(s255);
    MakeFolders(s256);
    ASSERT_TRUE(IsDir(s255.c_str()));
    ASSERT_TRUE(IsDir(s256.c_str()));
    EXPECT_EQ(Listing(s255), (std::set<std::string>{"./", "../"}));
    EXPECT_EQ(Listing(s256), (std::set<std::string>{"<none>"}));
}

TEST(FileSys, DirIteratorWithoutEntryTypes)
{
    tempdir dir;
    dir.Write("d/one.txt", "1");
    dir.Write("d/sub/two.txt", "2");
    // The link has a name but no target, so asking the file system for its type fails.
    ASSERT_EQ(symlink("nowhere", dir.File("d/dangling").c_str()), 0);
    // Restores the real readdir at the end of the test, also when an assertion ends it early.
    struct typesgone {
        typesgone() { g_pfnReadDir = ReadDirWithoutTypes; }
        ~typesgone() { g_pfnReadDir = readdir; }
    } withoutTypes;
    // The type comes from the entry's own path, built with one "/".
    for (const std::string& sPath : {dir.File("d"), dir.File("d") + "/", dir.File("d") + "//"}) {
        SCOPED_TRACE(sPath);
        // A link to nothing cannot be looked at and is passed over.
        EXPECT_EQ(Listing(sPath), (std::set<std::string>{"./", "../", "one.txt", "sub/"}));
    }
    // An entry whose path would pass 255 bytes is passed over; one of exactly
    // 255 bytes is listed.
    std::string sFolder = dir.Path() + "/" + std::string(240 - dir.Path().size() - 1, 'f');
    MakeFolders(sFolder);
    // The folder path has 240 bytes, so this name gets 255 - 240 - 1 = 14 letters and the full
    // path is exactly 255. The same name with an x makes 256.
    std::string sFits(255 - sFolder.size() - 1, 'n');
    // Write takes a path relative to the temporary folder, so that prefix and its slash are cut
    // off first.
    dir.Write(sFolder.substr(dir.Path().size() + 1) + "/" + sFits, "");
    dir.Write(sFolder.substr(dir.Path().size() + 1) + "/" + sFits + "x", "");
    EXPECT_EQ(Listing(sFolder), (std::set<std::string>{"./", "../", sFits}));
}

namespace {

// One recorded call of either fake. For umount the source and type stay empty and only the target
// counts.
struct mountcall {
    std::string sOp;
    std::string sSource;
    std::string sTarget;
    std::string sType;
    unsigned long ulFlags;
    bool bNoData;
};

// The list lives as long as the program and is shared by the plain functions used as hooks, so
// SetUp has to empty it.
std::vector<mountcall>& Calls()
{
    static std::vector<mountcall> s_vCalls;
    return s_vCalls;
}

int FakeMount(const char* szSource, const char* szTarget, const char* szType, unsigned long ulFlags, const void* pData)
{
    Calls().push_back({"mount", szSource, szTarget, szType, ulFlags, pData == nullptr});
    return -1; // the result is not looked at
}

int FakeUmount(const char* szTarget)
{
    Calls().push_back({"umount", "", szTarget, "", 0, true});
    return 0;
}

// Puts recording fakes in place of mount and umount, so the watch logic runs without root rights
// or a real device. A plain file under dev plays the partition.
class UsbWatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Calls().clear();
        g_pfnMount = FakeMount;
        g_pfnUmount = FakeUmount;
    }
    void TearDown() override
    {
        // Runs while the fakes are still in place: a mount left over by a test is dropped there
        // and never reaches the real umount.
        UsbUnmount();
        g_pfnMount = m_pfnMount;
        g_pfnUmount = m_pfnUmount;
    }
    void LoadWithPartition(const std::string& sDevice)
    {
        m_board.Load("<settings/>");
        UsbInit(wstr(sDevice.c_str()));
    }

    boardroot m_board;
    // These initialisers run when the fixture is built, before SetUp changes the hooks, so they
    // keep the real functions.
    mountfunc m_pfnMount = g_pfnMount;
    umountfunc m_pfnUmount = g_pfnUmount;
};

} // namespace

TEST_F(UsbWatch, MountsAndUnmountsAsTheDeviceComesAndGoes)
{
    std::string sDevice = m_board.Dir().File("dev/sda1");
    std::string sUsb = m_board.Dir().File("usb");
    LoadWithPartition(sDevice);

    // The device file does not exist yet, so a poll has nothing to mount.
    UsbPoll();
    EXPECT_TRUE(Calls().empty());

    m_board.Dir().Write("dev/sda1", "");
    UsbPoll();
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].sOp, "mount");
    EXPECT_EQ(Calls()[0].sSource, sDevice);
    EXPECT_EQ(Calls()[0].sTarget, sUsb);
    EXPECT_EQ(Calls()[0].sType, "vfat");
    EXPECT_EQ(Calls()[0].ulFlags, 0u);
    EXPECT_TRUE(Calls()[0].bNoData);

    // A failed mount still counts as mounted until the device goes.
    UsbPoll();
    UsbPoll();
    EXPECT_EQ(Calls().size(), 1u);

    // Removing the file plays pulling the stick. The next poll unmounts once, and the poll after
    // it must not unmount again.
    unlink(sDevice.c_str());
    UsbPoll();
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].sOp, "umount");
    EXPECT_EQ(Calls()[1].sTarget, sUsb);
    UsbPoll();
    EXPECT_EQ(Calls().size(), 2u);

    // A folder under the device's name is not a device.
    m_board.Dir().MakeDir("dev/sda1");
    UsbPoll();
    EXPECT_EQ(Calls().size(), 2u);
}

// A device file is present all the time, so the absence of calls comes from the empty setting
// alone.
TEST_F(UsbWatch, EmptyPartitionSettingNeverMounts)
{
    m_board.Dir().Write("dev/sda1", "");
    LoadWithPartition("");
    UsbPoll();
    UsbPoll();
    EXPECT_TRUE(Calls().empty());
}

TEST_F(UsbWatch, UnmountOnlyWhenMounted)
{
    m_board.Dir().Write("dev/sdb1", "");
    LoadWithPartition(m_board.Dir().File("dev/sdb1"));
    // Nothing has been mounted yet, so this must make no call. Later one mount and two unmount
    // requests give two calls in all, not three.
    UsbUnmount();
    EXPECT_TRUE(Calls().empty());
    UsbPoll();
    UsbUnmount();
    UsbUnmount();
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].sOp, "umount");
}

TEST_F(UsbWatch, MountTableLookup)
{
    std::string sUsb = m_board.Dir().File("usb");
    EXPECT_FALSE(IsUsbMounted()); // no mount table at all
    struct mtabcase {
        std::string sText;
        bool bMounted;
    };
    std::string sEscaped = sUsb;
    // A mount table writes a blank in a path as \040, so the expected target must too. The
    // replacement holds no blank, so the search moves on and ends.
    for (size_t u = 0; (u = sEscaped.find(' ', u)) != std::string::npos;) {
        sEscaped.replace(u, 1, "\\040");
    }
    // The second field has to equal the stick's folder: a mount on the images folder below it does
    // not count. A line that ends after that field is still accepted.
    const mtabcase CASES[] = {
        {"proc /proc proc rw 0 0\n", false},
        {"proc /proc proc rw 0 0\n/dev/sda1 " + sEscaped + " vfat rw 0 0\n", true},
        {"/dev/sda1 " + sEscaped + "/images vfat rw 0 0\n", false},
        {"/dev/sda1 " + sEscaped + "\n", true},
        {"", false},
    };
    for (const mtabcase& test : CASES) {
        SCOPED_TRACE(test.sText);
        // The table is rewritten for each case, so IsUsbMounted has to read it anew and not keep
        // an earlier answer.
        m_board.Dir().Write("etc/mtab", test.sText);
        EXPECT_EQ(IsUsbMounted(), test.bMounted);
    }
}

namespace {

bool KernelHasVfat()
{
    std::string sList = ReadFileBytes("/proc/filesystems");
    // The tab and the line end around the name make sure that the whole name matches and not a
    // part of a longer one.
    return sList.find("\tvfat\n") != std::string::npos;
}

} // namespace

// The real mount of a FAT image through a loop device, where this machine allows it.
TEST(UsbRealMount, LoopAttachedFatImage)
{
    // Mounting needs root, so without it or without vfat the test is skipped and not failed.
    if (geteuid() != 0 || !KernelHasVfat()) {
        GTEST_SKIP() << "needs root and a kernel with vfat (see /proc/filesystems); the mount calls are checked "
                        "through the seam instead";
    }
    tempdir dir;
    std::string sImage = dir.File("stick.img");
    const char* const apDd[] = {"/usr/bin/truncate", "-s", "8M", sImage.c_str(), nullptr};
    ASSERT_TRUE(RunProgram(apDd));
    const char* const apMkfs[] = {"/usr/sbin/mkfs.vfat", sImage.c_str(), nullptr};
    if (!RunProgram(apMkfs)) {
        GTEST_SKIP() << "mkfs.vfat (dosfstools) is not installed";
    }
    childproc losetup;
    // losetup picks a free loop device and prints its name, which then serves as the partition.
    ASSERT_TRUE(losetup.Start({"/usr/sbin/losetup", "-f", "--show", sImage}));
    std::string sLoop;
    ASSERT_TRUE(losetup.ReadLine(sLoop, 10000));
    ASSERT_EQ(losetup.Wait(10000), 0);

    boardroot board;
    board.Dir().MakeDir("usb");
    board.Load("<settings/>");
    UsbInit(wstr(sLoop.c_str()));
    UsbPoll();
    // The etc/mtab under the board root is a plain file, so the kernel's current table is copied
    // in after the mount.
    board.Dir().Write("etc/mtab", ReadFileBytes("/proc/self/mounts"));
    EXPECT_TRUE(IsUsbMounted());
    std::string sFile = board.Dir().File("usb/hello.txt");
    // Written while the image is mounted, so the file lies in the image. After the unmount the
    // bare folder shows again and the file must be gone from it.
    board.Dir().Write("usb/hello.txt", "hi");
    UsbUnmount();
    EXPECT_FALSE(IsFile(sFile.c_str()));
    // The loop device can be released only after the file system on it is unmounted.
    const char* const apDetach[] = {"/usr/sbin/losetup", "-d", sLoop.c_str(), nullptr};
    EXPECT_TRUE(RunProgram(apDetach));
}

// Whatever stands at a name, the open returns at once: only a regular file
// opens. A FIFO without a writer would otherwise hold the caller for ever.
TEST(FileSys, OnlyRegularFilesOpenAndNothingBlocks)
{
    tempdir dir;
    std::string sFile = dir.Write("plain.xml", "<a/>");
    std::string sFifo = dir.File("fifo.xml");
    ASSERT_EQ(mkfifo(sFifo.c_str(), 0600), 0);
    std::string sFolder = dir.MakeDir("folder.xml");
    alarm(10); // a blocking open ends the test program instead of hanging it
    const struct {
        std::string sPath;
        bool bOpens;
    } CASES[] = {{sFile, true}, {sFifo, false}, {sFolder, false}, {"/dev/null", false}, {dir.File("missing"), false}};
    for (const auto& test : CASES) {
        SCOPED_TRACE(test.sPath);
        FILE* pFile = OpenRegularFile(test.sPath.c_str());
        EXPECT_EQ(pFile != nullptr, test.bOpens);
        if (pFile) {
            char acText[8] = {};
            // Eight bytes are asked for and the file has four. The zeroed buffer supplies the
            // terminator for the text comparison.
            EXPECT_EQ(fread(acText, 1, sizeof(acText), pFile), 4u);
            EXPECT_STREQ(acText, "<a/>");
            fclose(pFile);
        }
    }
    // The XML layer and the archive cache open through it.
    EXPECT_EQ(std::unique_ptr<xpathdoc>(xpathdoc::Load(sFifo.c_str())), nullptr);
    EXPECT_EQ(std::unique_ptr<xpathdoc>(xpathdoc::Load(sFolder.c_str())), nullptr);
    uint32_t uCount = 0;
    arccache cache;
    cache.Init();
    EXPECT_FALSE(cache.GetEntryCount(sFifo.c_str(), uCount));
    cache.CloseAll();
    // Cancels the timer, which would otherwise end the program during a later test.
    alarm(0);
}
