/*
 * Runs the image loader against real files, archives and FIFOs in a test environment and checks
 * the pixels, the printed "Loading ..." line and the return value together. ImgLoad covers direct
 * loads, ImgResource adds an archive whose entry 0 names its resources, and ImgBackground makes a
 * worker block on a FIFO so that a request can be observed while it is pending. Background
 * requests are completed by polling: a test calls RequestImage, then PollLoad until bDone is set.
 * The last two tests work as a pair, the first starting a copy of this program with an archive
 * appended and the second running inside that copy.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "config/cfglocale.h"
#include "gfx/gfxdc_vivante.h"
#include "images/imgload.h"
#include "imgtestenv.h"
#include "pngbuild.h"
#include "storage/filesys.h"
#include "storage/resarc.h"
#include "testutil.h"

namespace {

// Straight colours of a 300 x 100 test pattern, every pixel its own.
uint32_t Pattern(uint32_t x, uint32_t y)
{
    // Blue carries the parts of x and y above 255. Without it x = 43 and x = 299 would give the
    // same colour; with it (299, 99) is 0xFF2B6310 and (43, 99) is 0xFF2B6300.
    return 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x >> 8) * 16 + (y >> 8));
}

std::vector<uint8_t> PatternPng(uint32_t uWidth, uint32_t uHeight)
{
    std::vector<uint32_t> vPixels;
    for (uint32_t y = 0; y < uHeight; ++y) {
        for (uint32_t x = 0; x < uWidth; ++x) {
            // Rows are appended top to bottom, so pixel (x, y) lies at index y * uWidth + x.
            vPixels.push_back(Pattern(x, y));
        }
    }
    return WritePng(uWidth, uHeight, vPixels);
}

std::vector<uint8_t> PatternTga(uint16_t uWidth, uint16_t uHeight)
{
    tgabuild b(TgaHeader(2, uWidth, uHeight, 24, 0x20));
    for (uint32_t y = 0; y < uHeight; ++y) {
        for (uint32_t x = 0; x < uWidth; ++x) {
            // The pattern is opaque in every pixel, so 24 bits per pixel lose nothing and the
            // loaded image can be compared with Pattern exactly.
            b.Put24(Pattern(x, y));
        }
    }
    return b.Bytes();
}

imgsource File(uint8_t uLocation, const wchar_t* pszName)
{
    imgsource s;
    s.sName = pszName;
    s.uLocation = uLocation;
    return s;
}

class ImgLoad : public testing::Test
{
protected:
    bool Load(gfxdc& target, const imgsource& source, const wchar_t* pszLang = nullptr)
    {
        return images::LoadFromSource(target, source, pszLang, images::MainLoadContext());
    }
    // The loader's diagnostics of one load.
    std::string LoadSaying(gfxdc& target, const imgsource& source, bool& bOk)
    {
        // The capture has to exist before the load starts, or the "Loading" line would go to the
        // real output. The success flag goes out through bOk because the return value is the text.
        stdoutcapture out;
        bOk = Load(target, source);
        return out.Take();
    }

    imgtestenv m_env;
};

TEST_F(ImgLoad, PngIsTurnedAQuarterTurnClockwise)
{
    m_env.Write(std::string(IMG_DIR_IMAGES) + "/wide.png", PatternPng(300, 100));
    gfxdc img;
    ASSERT_TRUE(Load(img, File(1, L"wide.png")));
    ASSERT_EQ(img.GetWidth(), 100);
    ASSERT_EQ(img.GetHeight(), 300);
    // The left column of the image becomes the top row, read from the bottom up.
    int iWrong = 0;
    for (int32_t y = 0; y < 300; ++y) {
        for (int32_t x = 0; x < 100; ++x) {
            // Target (x, y) comes from source (y, 99 - x): target (10, 200), for example, must
            // hold source pixel (200, 89).
            if (img.GetPixel(x, y) != Pattern(y, 99 - x)) {
                // Mismatches are counted, so a wrong turn reports one failure instead of up to
                // 30000.
                ++iWrong;
            }
        }
    }
    EXPECT_EQ(iWrong, 0);
    EXPECT_EQ(img.GetPixel(99, 0), Pattern(0, 0));
    EXPECT_EQ(img.GetPixel(0, 0), Pattern(0, 99));
}

TEST_F(ImgLoad, TgaKeepsItsOrientation)
{
    m_env.Write(std::string(IMG_DIR_IMAGES) + "/wide.tga", PatternTga(300, 100));
    gfxdc img;
    ASSERT_TRUE(Load(img, File(1, L"wide.tga")));
    ASSERT_EQ(img.GetWidth(), 300);
    ASSERT_EQ(img.GetHeight(), 100);
    int iWrong = 0;
    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 0; x < 300; ++x) {
            if (img.GetPixel(x, y) != Pattern(x, y)) {
                ++iWrong;
            }
        }
    }
    EXPECT_EQ(iWrong, 0);
}

TEST_F(ImgLoad, TranslucentPngIsPremultiplied)
{
    // The 2 x 1 image is turned into 1 x 2, so its second pixel is looked up at (0, 1). White at
    // alpha 0x80 is stored as 255 * 128 / 255 = 128 in each channel, and the transparent white
    // loses its colour altogether.
    m_env.Write(std::string(IMG_DIR_IMAGES) + "/glass.png", WritePng(2, 1, {0x80FFFFFF, 0x00FFFFFF}));
    gfxdc img;
    ASSERT_TRUE(Load(img, File(1, L"glass.png")));
    EXPECT_EQ(img.GetPixel(0, 0), 0x80808080u);
    EXPECT_EQ(img.GetPixel(0, 1), 0x00000000u);
}

// szLast is compared as a suffix only, because a successful load ends with a duration that differs
// from run to run.
struct diagcase {
    const char* szFile; // written below the images folder, or null
    std::vector<uint8_t> vBytes;
    const wchar_t* pszName; // the source name
    bool bOk;
    const char* szLast; // what the diagnostics end with
};

TEST_F(ImgLoad, PlainFilesByExtension)
{
    const std::string sDir = std::string(IMG_DIR_IMAGES) + "/";
    // The type comes from the name, in either case of letters: pic.bmp and noext hold valid PNG
    // bytes and are still refused. The size limit counts pixels, not sides, so 768 x 1024 passes
    // like 1024 x 768 (786432 pixels), while 1025 x 768 (787200) does not.
    const diagcase aCases[] = {
        {"CAPS.PNG", WriteFlatPng(3, 2, 0xFF102030), L"CAPS.PNG", true, "ms\n"},
        {"Mixed.Tga", FlatTga(3, 2, 0xFF102030), L"Mixed.Tga", true, "ms\n"},
        {"pic.bmp", WriteFlatPng(3, 2, 0xFF102030), L"pic.bmp", false, "Invalid type\n"},
        {"noext", WriteFlatPng(3, 2, 0xFF102030), L"noext", false, "Invalid type\n"},
        {nullptr, {}, L"missing.png", false, "Cannot open\n"},
        {"screen.png", WriteFlatPng(1024, 768, 0xFF000000), L"screen.png", true, "ms\n"},
        {"upright.png", WriteFlatPng(768, 1024, 0xFF000000), L"upright.png", true, "ms\n"},
        {"toowide.png", WriteFlatPng(1025, 768, 0xFF000000), L"toowide.png", false, "Size error\n"},
        {"toowide.tga",
         tgabuild([] {
             // No pixel is put behind this header. Getting "Size error" and not "Error reading"
             // therefore shows that the dimensions are checked before the pixel data is missed.
             tgaheader h;
             h.uWidth = 1025;
             h.uHeight = 768;
             return h;
         }())
             .Bytes(),
         L"toowide.tga", false, "Size error\n"},
        {"cut.tga",
         [] {
             std::vector<uint8_t> v = FlatTga(4, 4, 0xFF000000);
             v.resize(40);
             return v;
         }(),
         L"cut.tga", false, "Error reading\n"},
        {"garbage.png", {'x', 'y', 'z'}, L"garbage.png", false, "Error reading\n"},
    };
    for (const diagcase& c : aCases) {
        SCOPED_TRACE(c.szFile ? c.szFile : "missing");
        if (c.szFile) {
            m_env.Write(sDir + c.szFile, c.vBytes);
        }
        // The target starts four pixels wide with a known colour, so that a failed load which
        // touched it would show up below.
        gfxdc img(4);
        bool bOk = false;
        std::string sSaid = LoadSaying(img, File(1, c.pszName), bOk);
        EXPECT_EQ(bOk, c.bOk);
        std::string sPath = m_env.Dir().File(sDir) + ustr(c.pszName).Str();
        // With a start position of 0, rfind can match only at the very beginning, which makes this
        // a prefix test.
        EXPECT_EQ(sSaid.rfind("Loading " + sPath + ": ", 0), 0u) << sSaid;
        EXPECT_GE(sSaid.size(), strlen(c.szLast));
        EXPECT_EQ(sSaid.substr(sSaid.size() - strlen(c.szLast)), c.szLast);
        if (!c.bOk) {
            // A failed load leaves the target as it was.
            EXPECT_EQ(img.GetWidth(), 4);
            EXPECT_EQ(img.GetPixel(1, 1), 0xFFFF00FFu);
        }
    }
}

TEST_F(ImgLoad, FifoAtTheNameIsRefusedAtOnce)
{
    images::CreateSets(1);
    std::string sFifo = m_env.Dir().MakeDir(IMG_DIR_BRANDS) + "/pipe.tga";
    // Opening a FIFO for reading normally blocks until a writer appears. Nobody writes to this
    // one, so a loader that simply opened it would hang the test here.
    ASSERT_EQ(mkfifo(sFifo.c_str(), 0600), 0);
    images::SetSourceFile(IMGCAT_BRAND_GFX, 0, 0, L"pipe.tga");
    logcapture log;
    gfxdc img(4);
    bool bOk = true;
    EXPECT_EQ(LoadSaying(img, File(2, L"pipe.tga"), bOk), "Loading " + sFifo + ": Cannot open\n");
    EXPECT_FALSE(bOk);
    // The printed line only says that the file cannot be opened; the actual reason goes to the
    // log.
    EXPECT_TRUE(log.Contains("not a regular file"));

    // In the background the request gets the placeholder.
    gfxdc target(4);
    imgrequest r;
    r.pTarget = &target;
    // A nonzero result means that the request was taken. That the file is unusable comes out only
    // when the request completes.
    ASSERT_NE(images::RequestImage(IMGCAT_BRAND_GFX, 0, r), 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            images::PollLoad();
            return r.bDone != 0;
        },
        2000));
    // The placeholder is an empty image: the target that was 4 pixels wide now has width 0. This
    // differs from a direct load, which leaves its target alone on failure.
    EXPECT_EQ(target.GetWidth(), 0);
    images::Shutdown();
}

TEST_F(ImgLoad, HugeFileIsRefusedBeforeReading)
{
    std::string sPath = m_env.Write(std::string(IMG_DIR_IMAGES) + "/huge.png", WriteFlatPng(2, 2, 0xFF000000));
    // Extends the small PNG to 2 GiB. Its beginning is still a valid 2 x 2 image, so the refusal
    // can only come from the length of the file. The LL suffix matters, as 2 << 30 does not fit a
    // 32-bit int.
    ASSERT_EQ(truncate(sPath.c_str(), 2LL << 30), 0);
    logcapture log;
    gfxdc img(4);
    bool bOk = true;
    EXPECT_EQ(LoadSaying(img, File(1, L"huge.png"), bOk), "Loading " + sPath + ": Size error\n");
    EXPECT_FALSE(bOk);
    EXPECT_TRUE(log.Contains("Refused image " + sPath));
    EXPECT_EQ(img.GetWidth(), 4);
}

TEST_F(ImgLoad, LanguageCodeIsASubFolder)
{
    m_env.Write(std::string(IMG_DIR_IMAGES) + "/de/soda.png", WriteFlatPng(2, 2, 0xFF00FF00));
    gfxdc img;
    EXPECT_TRUE(Load(img, File(1, L"soda.png"), L"de"));
    EXPECT_EQ(img.GetPixel(0, 0), 0xFF00FF00u);
    // Nothing was written below fr, and a German picture must not stand in for it.
    EXPECT_FALSE(Load(img, File(1, L"soda.png"), L"fr"));
}

TEST_F(ImgLoad, UnsafeNamesAndLocationsAreRefused)
{
    m_env.Write(std::string(IMG_DIR_IMAGES) + "/inner.png", WriteFlatPng(2, 2, 0xFF00FF00));
    gfxdc img;
    EXPECT_FALSE(Load(img, File(2, L"../../../../usr/kelvro/images/inner.png")));
    EXPECT_FALSE(Load(img, File(2, L"/etc/passwd.png")));
    // inner.png does exist in the images folder, where location 1 finds its files, so this refusal
    // is due to the location number and not to a missing file.
    EXPECT_FALSE(Load(img, File(14, L"inner.png")));
    EXPECT_EQ(img.GetWidth(), 0);
}

// A package archive of images, read as numbered entries.
TEST_F(ImgLoad, ArchiveEntriesNeedTheirType)
{
    std::string sPath = m_env.Dir().File(std::string(IMG_DIR_BRANDS) + "/pack.arc");
    m_env.Write(std::string(IMG_DIR_BRANDS) + "/pack.arc", {});
    // fopen creates no folders, so the path has to exist by now. Mode "wb" then replaces the empty
    // file written just before.
    FILE* pOut = fopen(sPath.c_str(), "wb");
    ASSERT_NE(pOut, nullptr);
    resarcwriter w;
    w.Init(pOut);
    // The count is announced first, and exactly three Add calls follow before Finish. Entries are
    // numbered in the order they are added: 0 the index, 1 the PNG, 2 the TGA.
    ASSERT_TRUE(w.BeginIndexed(3));
    std::vector<uint8_t> vPng = WriteFlatPng(2, 3, 0xFF0000FF);
    std::vector<uint8_t> vTga = FlatTga(2, 3, 0xFFFF0000);
    // Entry 0 is no XML here. Loads by entry number succeed all the same, so they do not depend on
    // a readable index.
    ASSERT_TRUE(w.Add("index", 5));
    ASSERT_TRUE(w.Add(vPng.data(), static_cast<uint32_t>(vPng.size())));
    ASSERT_TRUE(w.Add(vTga.data(), static_cast<uint32_t>(vTga.size())));
    ASSERT_TRUE(w.Finish());
    // Closing flushes the buffered bytes; the loader opens the file by its path and would
    // otherwise see an incomplete archive.
    fclose(pOut);

    imgsource s = File(2, L"pack.arc");
    s.uEntry = 1;
    s.uType = IMGTYPE_PNG;
    gfxdc img;
    ASSERT_TRUE(Load(img, s));
    EXPECT_EQ(img.GetWidth(), 3); // turned
    EXPECT_EQ(img.GetPixel(0, 0), 0xFF0000FFu);
    s.uEntry = 2;
    s.uType = IMGTYPE_TGA;
    ASSERT_TRUE(Load(img, s));
    // The TGA has the same 2 x 3 size as the PNG but is not turned, so the width tells the two
    // entries apart.
    EXPECT_EQ(img.GetWidth(), 2);
    EXPECT_EQ(img.GetPixel(1, 2), 0xFFFF0000u);

    bool bOk = true;
    // Entry 2 was loaded a moment ago with its type given. Only the type changes here, so the
    // failure comes from having no usable extension to fall back on.
    s.uType = IMGTYPE_BY_EXT;
    EXPECT_EQ(LoadSaying(img, s, bOk), "Loading " + sPath + "/2: Invalid type\n");
    EXPECT_FALSE(bOk);
    s.uType = IMGTYPE_TGA;
    // The archive ends at entry 2, so entry 7 does not exist.
    s.uEntry = 7;
    EXPECT_EQ(LoadSaying(img, s, bOk), "Loading " + sPath + "/7: Cannot open\n");
    EXPECT_FALSE(bOk);
}

// The named resources of an archive whose entry 0 lists them.
class ImgResource : public ImgLoad
{
protected:
    void SetUp() override
    {
        m_sArchive = m_env.Dir().File("program.arc");
        // A resource is looked up as language, slash, name. With a null language the part before
        // the slash is empty, which is why some names here begin with "/". The entries cover a PNG
        // and a TGA under the same name in two languages, two types that are not image types, a
        // resource without idx and a name with both kinds of quotes.
        WriteArchive(m_sArchive, "<archive><resources>"
                                 "<resource name=\"Default/menu/up.png\" idx=\"1\" type=\"image/png\"/>"
                                 "<resource name=\"de/menu/up.png\" idx=\"2\" type=\"image/tga\"/>"
                                 "<resource name=\"/flag.tga\" idx=\"2\" type=\"application/octet-stream\"/>"
                                 "<resource name=\"/odd.bin\" idx=\"2\" type=\"text/plain\"/>"
                                 "<resource name=\"/noidx.png\" type=\"image/png\"/>"
                                 "<resource name=\"/it's &quot;quoted&quot;.png\" idx=\"1\" type=\"image/png\"/>"
                                 "</resources></archive>");
    }

    // Entry 1 a 4 x 2 PNG, entry 2 a 5 x 1 TGA, behind the index.
    void WriteArchive(const std::string& sPath, const std::string& sIndex)
    {
        // An ASSERT that fails leaves only this function, which has to return void for that; the
        // calling test goes on.
        FILE* pOut = fopen(sPath.c_str(), "wb");
        ASSERT_NE(pOut, nullptr);
        // The two images differ in shape so that the loaded width names the entry: the PNG is
        // turned and comes out 2 wide, the TGA stays 5 wide.
        std::vector<uint8_t> vPng = WriteFlatPng(4, 2, 0xFF00FF00);
        std::vector<uint8_t> vTga = FlatTga(5, 1, 0xFF0000FF);
        resarcwriter w;
        w.Init(pOut);
        ASSERT_TRUE(w.BeginIndexed(3));
        ASSERT_TRUE(w.Add(sIndex.data(), static_cast<uint32_t>(sIndex.size())));
        ASSERT_TRUE(w.Add(vPng.data(), static_cast<uint32_t>(vPng.size())));
        ASSERT_TRUE(w.Add(vTga.data(), static_cast<uint32_t>(vTga.size())));
        ASSERT_TRUE(w.Finish());
        fclose(pOut);
    }

    // Hides the inherited Load, so the tests of this class go through the resource index of
    // m_sArchive instead of an imgsource.
    std::string Load(gfxdc& img, const wchar_t* pszLang, const wchar_t* pszName, bool& bOk)
    {
        stdoutcapture out;
        bOk = images::LoadResource(img, m_sArchive.c_str(), pszLang, pszName, images::MainLoadContext());
        return out.Take();
    }

    std::string m_sArchive;
};

TEST_F(ImgResource, FoundByLanguageAndName)
{
    gfxdc img;
    bool bOk = false;
    std::string sSaid = Load(img, L"Default", L"menu/up.png", bOk);
    EXPECT_TRUE(bOk);
    // Only the start of the line is compared, since the duration follows "Done".
    EXPECT_EQ(sSaid.rfind("Loading " + m_sArchive + "/Default/menu/up.png: Done ", 0), 0u) << sSaid;
    EXPECT_EQ(img.GetWidth(), 2);
    EXPECT_EQ(img.GetHeight(), 4);

    Load(img, L"de", L"menu/up.png", bOk);
    EXPECT_TRUE(bOk);
    EXPECT_EQ(img.GetWidth(), 5);

    // The index spells the quotes as &quot; while the caller passes them plainly, so the names
    // match only after the XML is decoded.
    Load(img, nullptr, L"it's \"quoted\".png", bOk);
    EXPECT_TRUE(bOk);
}

// A held index serves the lookups of the archive it came from and gives way
// to another archive's index.
TEST_F(ImgResource, HeldIndexFollowsTheArchive)
{
    std::string sOther = m_env.Dir().File("other.arc");
    WriteArchive(sOther, "<archive><resources>"
                         "<resource name=\"Default/menu/up.png\" idx=\"2\" type=\"image/tga\"/>"
                         "</resources></archive>");
    std::string sBroken = m_env.Dir().File("broken.arc");
    // The XML breaks off inside an attribute, so this archive has images but no index that can be
    // parsed.
    WriteArchive(sBroken, "<archive><resources><resource name=");
    // Holding is a global setting that would carry over into later tests. Only EXPECT checks stand
    // between here and the call that turns it off, so a failed check still gets there.
    images::HoldResourceIndex(true);
    // The same name leads to entry 1 in one archive and to entry 2 in the other. If the first
    // index were wrongly used for other.arc, its PNG would load with width 2 instead of the 5
    // expected. The broken archive comes twice in a row and is followed by a good one, so neither
    // an older index nor the failure itself may stick.
    const struct {
        const std::string* pArchive;
        int32_t iWidth; // 0: nothing loads
    } CASES[] = {{&m_sArchive, 2}, {&m_sArchive, 2}, {&sOther, 5},    {&m_sArchive, 2},
                 {&sBroken, 0},    {&sBroken, 0},    {&m_sArchive, 2}};
    for (const auto& tc : CASES) {
        gfxdc img;
        stdoutcapture out;
        EXPECT_EQ(
            images::LoadResource(img, tc.pArchive->c_str(), L"Default", L"menu/up.png", images::MainLoadContext()),
            tc.iWidth != 0)
            << *tc.pArchive;
        if (tc.iWidth != 0) {
            EXPECT_EQ(img.GetWidth(), tc.iWidth) << *tc.pArchive;
        }
    }
    images::HoldResourceIndex(false);
}

TEST_F(ImgResource, UnknownTypeFallsBackToTheExtension)
{
    gfxdc img;
    bool bOk = false;
    std::string sSaid = Load(img, nullptr, L"flag.tga", bOk);
    EXPECT_TRUE(bOk);
    // The unknown type is reported but does not end the load: the .tga extension decides, and
    // entry 2 is loaded.
    EXPECT_NE(sSaid.find("Archive contains invalid type\n"), std::string::npos) << sSaid;
    EXPECT_EQ(img.GetWidth(), 5);

    // Neither text/plain nor .bin names an image type, so the fallback fails too.
    sSaid = Load(img, nullptr, L"odd.bin", bOk);
    EXPECT_FALSE(bOk);
    EXPECT_EQ(sSaid.substr(sSaid.size() - 13), "Invalid type\n");
}

TEST_F(ImgResource, MissingResourcesCannotBeOpened)
{
    gfxdc img;
    bool bOk = true;
    // The first name is not in the index at all; the second is listed but has no idx. Both must
    // end in the same message.
    for (const wchar_t* pszName : {L"menu/dn.png", L"noidx.png"}) {
        std::string sSaid = Load(img, nullptr, pszName, bOk);
        EXPECT_FALSE(bOk);
        EXPECT_EQ(sSaid.substr(sSaid.size() - 12), "Cannot open\n");
    }
    stdoutcapture out;
    EXPECT_FALSE(images::LoadResource(img, m_env.Dir().File("none.arc").c_str(), L"Default", L"menu/up.png",
                                      images::MainLoadContext()));
}

// A blocking open, so that the worker waits on the FIFO.
FILE* OpenWaiting(const char* szPath)
{
    // Opening a FIFO with fopen returns only once a writer has opened the other end, which is what
    // keeps the worker busy.
    return fopen(szPath, "rbe");
}

// The worker blocks on a FIFO until the test writes the image into it.
class ImgBackground : public ImgLoad
{
protected:
    ImgBackground()
    {
        // Has to be in place before the first request, because the worker opens its file through
        // this pointer.
        g_pfnOpenImage = OpenWaiting;
        images::CreateSets(1);
        m_sFifo = m_env.Dir().MakeDir(IMG_DIR_BRANDS) + "/slow.tga";
        // EXPECT is used because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(mkfifo(m_sFifo.c_str(), 0600), 0);
        m_env.Write(std::string(IMG_DIR_BRANDS) + "/quick.tga", FlatTga(3, 3, 0xFF00FF00));
        // The tests pick their case by index: 0 blocks until Release, 1 loads at once, 2 fails.
        images::SetSourceFile(IMGCAT_BRAND_GFX, 0, 0, L"slow.tga");
        images::SetSourceFile(IMGCAT_BRAND_GFX, 0, 1, L"quick.tga");
        images::SetSourceFile(IMGCAT_BRAND_GFX, 0, 2, L"missing.tga");
    }
    ~ImgBackground() override
    {
        // A worker still waiting on the FIFO gets an empty file.
        if (images::IsLoading()) {
            Release({});
        }
        // Shutdown waits for the worker, so it would never return if the FIFO had not been fed
        // before.
        images::Shutdown();
        // Restored only after Shutdown, when no worker can still be about to open a file through
        // the pointer.
        g_pfnOpenImage = OpenRegularFile;
    }

    // Feeds the FIFO once; the worker's read then completes.
    void Release(const std::vector<uint8_t>& vBytes)
    {
        // With the worker gone, a second blocking open for writing would find no reader and wait
        // forever. The flag also lets the destructor call this after a test has already done so.
        if (m_bReleased) {
            return;
        }
        m_bReleased = true;
        // While no reader has the FIFO open, a non-blocking open for writing fails at once instead
        // of waiting.
        int fd = open(m_sFifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
            // No reader yet: wait for the worker to open its end.
            fd = open(m_sFifo.c_str(), O_WRONLY);
        }
        ASSERT_GE(fd, 0);
        // The images used here are far smaller than a pipe's buffer, so a single write takes all
        // of the bytes.
        ASSERT_EQ(write(fd, vBytes.data(), vBytes.size()), static_cast<ssize_t>(vBytes.size()));
        // Closing the only writing end gives the worker its end of file.
        close(fd);
    }

    bool WaitDone(imgrequest& request)
    {
        return WaitFor(
            [&] {
                // Completion is delivered by PollLoad on the calling thread, so waiting without
                // polling would never see bDone change.
                images::PollLoad();
                return request.bDone != 0;
            },
            10000);
    }

    std::string m_sFifo;
    bool m_bReleased = false;
};

TEST_F(ImgBackground, OneRequestAtATime)
{
    gfxdc first;
    gfxdc second(4);
    imgrequest r1;
    r1.pTarget = &first;
    imgrequest r2;
    r2.pTarget = &second;
    ASSERT_NE(images::RequestImage(IMGCAT_BRAND_GFX, 0, r1), 0);
    EXPECT_TRUE(images::IsLoading());
    // Entry 0 is still blocked on the FIFO, so this request is turned away with 0. Its request and
    // target stay untouched and are used again below.
    EXPECT_EQ(images::RequestImage(IMGCAT_BRAND_GFX, 1, r2), 0);
    EXPECT_EQ(r2.bDone, 0);
    EXPECT_EQ(second.GetWidth(), 4);
    // Polling while the worker is still reading must neither block nor complete the request.
    images::PollLoad();
    EXPECT_EQ(r1.bDone, 0);

    {
        // The worker's loads print nothing.
        stdoutcapture out;
        Release(FlatTga(7, 2, 0xFFFF0000));
        ASSERT_TRUE(WaitDone(r1));
        EXPECT_EQ(out.Take(), "");
    }
    EXPECT_EQ(first.GetWidth(), 7);
    EXPECT_EQ(first.GetPixel(6, 1), 0xFFFF0000u);
    EXPECT_FALSE(images::IsLoading());

    ASSERT_NE(images::RequestImage(IMGCAT_BRAND_GFX, 1, r2), 0);
    ASSERT_TRUE(WaitDone(r2));
    EXPECT_EQ(second.GetWidth(), 3);
}

TEST_F(ImgBackground, FailuresDeliverThePlaceholder)
{
    gfxdc target(4);
    imgrequest r;
    r.pTarget = &target;
    ASSERT_NE(images::RequestImage(IMGCAT_BRAND_GFX, 2, r), 0);
    ASSERT_TRUE(WaitDone(r));
    EXPECT_EQ(target.GetWidth(), 0);

    // An entry without any source completes at once.
    gfxdc other(4);
    imgrequest r2;
    r2.pTarget = &other;
    // Unlike the missing file above, this needs no worker: the placeholder is in the target when
    // the call returns, without any PollLoad.
    EXPECT_EQ(images::RequestImage(IMGCAT_BRAND_GFX, 9, r2), 1);
    EXPECT_EQ(r2.bDone, 1);
    EXPECT_EQ(other.GetWidth(), 0);
}

TEST_F(ImgBackground, CancelledRequestIsNotWritten)
{
    // Both objects live on the heap so that they can be destroyed while the load is still running.
    std::unique_ptr<gfxdc> pTarget(new gfxdc(4));
    std::unique_ptr<imgrequest> pRequest(new imgrequest);
    pRequest->pTarget = pTarget.get();
    ASSERT_NE(images::RequestImage(IMGCAT_BRAND_GFX, 0, *pRequest), 0);
    // Must come before the objects are freed, since the pending job refers to both of them until
    // then.
    images::CancelRequest(*pRequest);
    pRequest.reset();
    pTarget.reset();
    Release(FlatTga(2, 2, 0xFF0000FF));
    // Cancelling detaches the request, but the worker still has its file to finish. Polling goes
    // on until that job has been cleared away, which is when a stray write would happen.
    ASSERT_TRUE(WaitFor(
        [] {
            images::PollLoad();
            return !images::IsLoading();
        },
        10000));
}

TEST_F(ImgBackground, ShutdownWaitsForTheWorker)
{
    gfxdc target;
    imgrequest r;
    r.pTarget = &target;
    ASSERT_NE(images::RequestImage(IMGCAT_BRAND_GFX, 0, r), 0);
    // Shutdown blocks this thread, so another one has to feed the FIFO. The 50 ms delay makes it
    // likely that Shutdown is already waiting by then; the result is the same if it is not.
    std::thread feeder([this] {
        usleep(50000);
        Release(FlatTga(2, 2, 0xFF0000FF));
    });
    images::Shutdown();
    EXPECT_FALSE(images::IsLoading());
    // The feeder uses the fixture and must have ended before the fixture is destroyed.
    feeder.join();
    // The request was dropped with the job, never written.
    EXPECT_EQ(r.bDone, 0);
}

TEST_F(ImgBackground, MenuIconFromTheBrandGraphicIsScaled)
{
    gfxdc icon;
    imgrequest r;
    r.pTarget = &icon;
    // No source is set for this menu entry. The image is made from brand graphic 1, the green 3 x
    // 3 quick.tga, enlarged to the menu size.
    ASSERT_NE(images::RequestImage(IMGCAT_BRAND_MENU, 1, r), 0);
    ASSERT_TRUE(WaitDone(r));
    EXPECT_EQ(icon.GetWidth(), IMG_MENU_SIZE);
    EXPECT_EQ(icon.GetHeight(), IMG_MENU_SIZE);
    EXPECT_EQ(icon.GetPixel(50, 50), 0xFF00FF00u);
}

// A copy of this test program with an archive behind it runs the check
// below: the fixed images 0 to 27 are resources of the program's own file.
const char* const PROGRAM_CHILD_ENV = "KELVRO_IMG_PROGRAM_CHILD";

TEST(ImgProgramArchive, FixedImagesComeFromTheProgramFile)
{
    tempdir dir;
    std::string sCopy = dir.File("kelvromain");
    // On Linux this link leads to the running executable, whatever its path or the current folder.
    FILE* pSelf = fopen("/proc/self/exe", "rb");
    FILE* pOut = fopen(sCopy.c_str(), "wb");
    ASSERT_NE(pSelf, nullptr);
    ASSERT_NE(pOut, nullptr);
    fseeko(pSelf, 0, SEEK_END);
    uint64_t u64Size = static_cast<uint64_t>(ftello(pSelf));
    std::string sIndex = "<archive><resources>"
                         "<resource name=\"de/menu/up.png\" idx=\"1\" type=\"image/png\"/>"
                         "<resource name=\"Default/menu/up.png\" idx=\"2\" type=\"image/png\"/>"
                         "<resource name=\"Default/menu/dn.png\" idx=\"2\" type=\"image/png\"/>"
                         "</resources></archive>";
    std::vector<uint8_t> vGreen = WriteFlatPng(3, 2, 0xFF00FF00);
    std::vector<uint8_t> vRed = WriteFlatPng(3, 2, 0xFFFF0000);
    resarcwriter w;
    w.Init(pOut);
    // The program comes first in the copy and the archive behind it, so the system still finds an
    // ordinary executable at the start of the file.
    ASSERT_TRUE(w.CopyImage(pSelf, 0, u64Size));
    ASSERT_TRUE(w.BeginIndexed(3));
    ASSERT_TRUE(w.Add(sIndex.data(), static_cast<uint32_t>(sIndex.size())));
    ASSERT_TRUE(w.Add(vGreen.data(), static_cast<uint32_t>(vGreen.size())));
    ASSERT_TRUE(w.Add(vRed.data(), static_cast<uint32_t>(vRed.size())));
    ASSERT_TRUE(w.Finish());
    // Linux refuses to execute a file that is still open for writing, so the copy must be closed
    // before the child starts.
    fclose(pOut);
    fclose(pSelf);
    // fopen creates files without execute permission.
    ASSERT_EQ(chmod(sCopy.c_str(), 0700), 0);

    childproc child;
    // The filter limits the child to the one test below, and the environment variable keeps that
    // test from skipping itself.
    ASSERT_TRUE(child.Start(OwnProgramArgv(sCopy, {"--gtest_filter=ImgProgramChild.*"}),
                            {std::string(PROGRAM_CHILD_ENV) + "=1"}));
    std::string sLine;
    std::string sSaid;
    while (child.ReadLine(sLine, 60000)) {
        sSaid += sLine + "\n";
    }
    EXPECT_EQ(child.Wait(60000), 0) << sSaid;
    // A skipped test also ends with exit code 0. This line proves that the child's check really
    // ran and passed.
    EXPECT_NE(sSaid.find("[  PASSED  ] 1 test"), std::string::npos) << sSaid;
}

TEST(ImgProgramChild, LoadsFixedResourcesByLanguage)
{
    // In an ordinary run the program has no archive behind it, so the fixed images could not be
    // found.
    if (!getenv(PROGRAM_CHILD_ENV)) {
        GTEST_SKIP() << "runs inside a program copy with an archive";
    }
    imgtestenv env;
    env.Write(std::string(IMG_DIR_FLAGS) + "/de.tga", FlatTga(1, 1, 0xFFFFFFFF));
    env.Dir().Write("usr/kelvro/locale.xml", "<locales><locale><id>de</id><lang>de</lang></locale></locales>");
    ASSERT_TRUE(g_cfgLocale.Load());
    images::EndBatch();
    // German where the archive has it, else the Default resource.
    EXPECT_EQ(images::GetImage(IMGCAT_FIXED, 0).GetPixel(0, 0), 0xFF00FF00u);
    // The 3 x 2 PNG is turned, hence the width of 2.
    EXPECT_EQ(images::GetImage(IMGCAT_FIXED, 0).GetWidth(), 2);
    EXPECT_EQ(images::GetImage(IMGCAT_FIXED, 1).GetPixel(0, 0), 0xFFFF0000u);
    // The archive holds resources for the fixed images 0 and 1 only; one that is missing yields an
    // empty image.
    EXPECT_EQ(images::GetImage(IMGCAT_FIXED, 2).GetWidth(), 0);
    // After this switch image 0 turns from green to red, so the picture loaded for the earlier
    // language must not be kept.
    g_cfgLocale.SetLocale(0, true);
    EXPECT_EQ(images::GetImage(IMGCAT_FIXED, 0).GetPixel(0, 0), 0xFFFF0000u);
}

} // namespace
