/*
 * Flattens surfaces into rows of pixels, compares them with expected ones and moves pictures to
 * and from PNG files through libpng's simplified API. SurfacePixels supplies the pixels for both
 * the comparison and the plain export, and both write through WritePixelsPng. A comparison touches
 * the disk only when pixels differ. The two readers stand apart from this path and fill plain byte
 * arrays.
 */
#include "surfacepng.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

void FillSurface(gfxdc_sw& Dc, argb c)
{
    for (int32_t y = 0; y < Dc.GetHeight(); ++y)
        for (int32_t x = 0; x < Dc.GetWidth(); ++x)
            Dc.SetPixel(x, y, c);
}

std::vector<argb> SurfacePixels(const gfxdc_sw& Dc)
{
    std::vector<argb> v;
    // Coordinates start at the corner of the bounds, which need not be (0, 0); entry 0 is the
    // pixel at that corner.
    const rect& r = Dc.GetBounds();
    for (int32_t y = r.y; y < r.y + r.h; ++y)
        for (int32_t x = r.x; x < r.x + r.w; ++x)
            v.push_back(Dc.GetPixel(x, y));
    return v;
}

bool ReadRgbPng(const std::string& sPath, rgbpicture& img)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, sPath.c_str()))
        return false;
    // The format must be set after the header is read, which fills in the file's own, and before
    // PNG_IMAGE_SIZE, which depends on it: 10 x 4 pixels in RGB take 120 bytes.
    png.format = PNG_FORMAT_RGB;
    img.uWidth = png.width;
    img.uHeight = png.height;
    img.vbRgb.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, img.vbRgb.data(), 0, nullptr) != 0;
}

bool ReadAlphaPng(const std::string& sPath, alphapicture& img)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, sPath.c_str()))
        return false;
    png.format = PNG_FORMAT_RGBA;
    // Decoding goes to a local buffer, so img stays unchanged when reading fails. A file without
    // alpha comes out as 255 throughout.
    std::vector<uint8_t> vbRgba(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, vbRgba.data(), 0, nullptr) == 0)
        return false;
    img.uWidth = png.width;
    img.uHeight = png.height;
    img.vbAlpha.resize(size_t(png.width) * png.height);
    for (size_t u = 0; u < img.vbAlpha.size(); ++u)
        img.vbAlpha[u] = vbRgba[u * 4 + 3];
    return true;
}

// vPix must hold iWidth * iHeight entries, row by row, because libpng takes the buffer's length
// from the picture's size.
static bool WritePixelsPng(const std::vector<argb>& vPix, int32_t iWidth, int32_t iHeight, const std::string& sPath)
{
    if (iWidth <= 0 || iHeight <= 0)
        return false;
    png_image Img{};
    Img.version = PNG_IMAGE_VERSION;
    Img.width = static_cast<png_uint_32>(iWidth);
    Img.height = static_cast<png_uint_32>(iHeight);
    Img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> vbyRow;
    vbyRow.reserve(vPix.size() * 4);
    for (argb c : vPix) {
        const uint32_t uA = c >> 24;
        const uint32_t auCh[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
        // With alpha 128 a channel of 64 becomes (64 * 255 + 64) / 128 = 128; adding half the
        // alpha rounds to nearest. At alpha 0 there is nothing to divide by, so the channel is
        // kept as it is.
        for (uint32_t uCh : auCh) {
            // Undo the premultiplication; a channel above its alpha saturates.
            uint32_t uV = uA ? (uCh * 255 + uA / 2) / uA : uCh;
            vbyRow.push_back(static_cast<uint8_t>(uV > 255 ? 255 : uV));
        }
        vbyRow.push_back(static_cast<uint8_t>(uA));
    }
    // The second 0 is the row stride and means tightly packed rows.
    const int iOk = png_image_write_to_file(&Img, sPath.c_str(), 0, vbyRow.data(), 0, nullptr);
    png_image_free(&Img);
    return iOk != 0;
}

bool WriteSurfacePng(const gfxdc_sw& Dc, const std::string& sPath)
{
    return WritePixelsPng(SurfacePixels(Dc), Dc.GetWidth(), Dc.GetHeight(), sPath);
}

static std::string FailureFolder()
{
    const char* szDir = getenv("KELVRO_GFX_FAILURES");
    std::string sDir = szDir && *szDir ? szDir : "gfx-failures";
    // mkdir makes only the last folder of a path, so a missing parent sends the pictures to the
    // working folder.
    if (mkdir(sDir.c_str(), 0777) != 0 && errno != EEXIST)
        return ".";
    return sDir;
}

static std::string TestName()
{
    const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string s = pInfo ? std::string(pInfo->test_suite_name()) + "." + pInfo->name() : "gfx";
    // Names of parameterized tests contain slashes, which would read as folders: Suite/Case.Name/0
    // becomes Suite_Case.Name_0.
    for (char& ch : s)
        if (ch == '/')
            ch = '_';
    return s;
}

::testing::AssertionResult SurfaceMatches(const gfxdc_sw& Dc, const std::vector<argb>& vExpected,
                                          const std::string& sTag)
{
    const std::vector<argb> vActual = SurfacePixels(Dc);
    // Beyond this check one index is valid in both vectors, and the expected pixels fit the
    // surface's width and height when written as a picture.
    if (vActual.size() != vExpected.size())
        return ::testing::AssertionFailure()
               << "surface has " << vActual.size() << " pixels, expected " << vExpected.size();
    std::ostringstream Msg;
    size_t uDiffs = 0;
    const int32_t iWidth = Dc.GetWidth();
    for (size_t u = 0; u < vActual.size(); ++u) {
        if (vActual[u] == vExpected[u])
            continue;
        // Only the first eight differences are spelled out, but all are counted for the message.
        // At width 10, index 23 is reported as (3, 2), counted from the corner of the bounds.
        if (uDiffs < 8) {
            char acLine[96];
            snprintf(acLine, sizeof(acLine), "\n  (%d, %d): %08X, expected %08X",
                     static_cast<int>(u % static_cast<size_t>(iWidth)),
                     static_cast<int>(u / static_cast<size_t>(iWidth)), vActual[u], vExpected[u]);
            Msg << acLine;
        }
        ++uDiffs;
    }
    if (uDiffs == 0)
        return ::testing::AssertionSuccess();
    // A second failing comparison in the same test overwrites these pictures unless its sTag
    // differs.
    const std::string sBase = FailureFolder() + "/" + TestName() + sTag;
    WritePixelsPng(vActual, iWidth, Dc.GetHeight(), sBase + "_actual.png");
    WritePixelsPng(vExpected, iWidth, Dc.GetHeight(), sBase + "_expected.png");
    return ::testing::AssertionFailure() << uDiffs << " pixels differ" << Msg.str() << "\n  pictures: " << sBase
                                         << "_actual.png, " << sBase << "_expected.png";
}
