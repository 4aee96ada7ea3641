// Writes simple pictures for the simulator's root folder: each NAME below
// FOLDER becomes a framed, filled box whose colour follows its name, so the
// images of one button share a colour and its states tell apart
// ("_a" pressed: lighter, "_o" sold out: grey). ".png" names are PNG files,
// ".tga" names uncompressed 32-bit TGA files ("_n", a nutrition picture,
// keeps the colour). A shape given before names applies to those after it:
// box (the default), disc (round, transparent outside) or ring (only a
// light band at the edge, as a decoration around a round button).
//   simimages FOLDER [--size WxH] [--shape box|disc|ring] NAME...
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr uint32_t DEFAULT_SIZE = 96;
constexpr uint32_t MAX_SIZE = 1024;
constexpr uint32_t BORDER = 4;
constexpr size_t TGA_HEADER_SIZE = 18;
constexpr uint8_t TGA_TRUE_COLOUR = 2;
constexpr uint8_t TGA_TOP_LEFT_8_ALPHA = 0x28;

struct rgba {
    uint8_t r, g, b, a;
};

enum shape { SHAPE_BOX, SHAPE_DISC, SHAPE_RING };
// The ring's band, as a share of the radius.
constexpr double RING_INNER = 0.86;

bool EndsWith(const std::string& s, const char* szEnd)
{
    size_t uLen = std::strlen(szEnd);
    return s.size() >= uLen && s.compare(s.size() - uLen, uLen, szEnd) == 0;
}

// The name without folder, extension and state suffix.
std::string Stem(const std::string& sName)
{
    std::string s = sName.substr(sName.rfind('/') == std::string::npos ? 0 : sName.rfind('/') + 1);
    s = s.substr(0, s.rfind('.'));
    if (EndsWith(s, "_a") || EndsWith(s, "_o") || EndsWith(s, "_n")) {
        s.resize(s.size() - 2);
    }
    return s;
}

rgba Colour(const std::string& sName)
{
    uint32_t uHash = 2166136261u;
    for (unsigned char c : Stem(sName)) {
        uHash = (uHash ^ c) * 16777619u;
    }
    rgba c = {uint8_t(64 + (uHash & 0x7F)), uint8_t(64 + ((uHash >> 8) & 0x7F)), uint8_t(64 + ((uHash >> 16) & 0x7F)),
              255};
    std::string sBase = sName.substr(0, sName.rfind('.'));
    if (EndsWith(sBase, "_a")) {
        c = {uint8_t(c.r + 60), uint8_t(c.g + 60), uint8_t(c.b + 60), 255};
    } else if (EndsWith(sBase, "_o")) {
        uint8_t uGrey = uint8_t((c.r + c.g + c.b) / 3);
        c = {uGrey, uGrey, uGrey, 255};
    }
    return c;
}

// Where a pixel lies in the ellipse the picture holds: 0 at the centre, 1 on the edge.
double Radius(uint32_t x, uint32_t y, uint32_t uW, uint32_t uH)
{
    const double dX = (x + 0.5 - uW / 2.0) / (uW / 2.0);
    const double dY = (y + 0.5 - uH / 2.0) / (uH / 2.0);
    return dX * dX + dY * dY;
}

std::vector<rgba> Picture(const std::string& sName, uint32_t uW, uint32_t uH, shape eShape)
{
    rgba cFill = Colour(sName);
    rgba cFrame = {240, 240, 240, 255};
    const rgba cClear = {0, 0, 0, 0};
    const double dBorder = 1.0 - 2.0 * BORDER / double(uW < uH ? uW : uH);
    std::vector<rgba> v(size_t(uW) * uH);
    for (uint32_t y = 0; y < uH; ++y) {
        for (uint32_t x = 0; x < uW; ++x) {
            rgba& c = v[size_t(y) * uW + x];
            const double dR = Radius(x, y, uW, uH);
            if (eShape == SHAPE_RING) {
                c = dR <= 1.0 && dR >= RING_INNER * RING_INNER ? cFrame : cClear;
                continue;
            }
            bool bFrame = eShape == SHAPE_DISC ? dR >= dBorder * dBorder
                                               : x < BORDER || y < BORDER || x >= uW - BORDER || y >= uH - BORDER;
            // A diagonal shows which way up the picture is.
            bool bMark = x * uH / uW == y && x < uW / 2;
            c = bFrame || bMark ? cFrame : cFill;
            if (eShape == SHAPE_DISC && dR > 1.0)
                c = cClear;
        }
    }
    return v;
}

bool MakeFolders(const std::string& sPath)
{
    for (size_t u = 1; u < sPath.size(); ++u) {
        if (sPath[u] == '/') {
            std::string sDir = sPath.substr(0, u);
            if (mkdir(sDir.c_str(), 0755) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

bool WritePng(const std::string& sPath, const std::vector<rgba>& v, uint32_t uW, uint32_t uH)
{
    png_image img;
    std::memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    img.width = uW;
    img.height = uH;
    img.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&img, sPath.c_str(), 0, v.data(), 0, nullptr) != 0;
}

bool WriteTga(const std::string& sPath, const std::vector<rgba>& v, uint32_t uW, uint32_t uH)
{
    uint8_t acHeader[TGA_HEADER_SIZE] = {};
    acHeader[2] = TGA_TRUE_COLOUR;
    acHeader[12] = uint8_t(uW & 0xFF);
    acHeader[13] = uint8_t(uW >> 8);
    acHeader[14] = uint8_t(uH & 0xFF);
    acHeader[15] = uint8_t(uH >> 8);
    acHeader[16] = 32;
    acHeader[17] = TGA_TOP_LEFT_8_ALPHA;
    FILE* pFile = std::fopen(sPath.c_str(), "wb");
    if (!pFile) {
        return false;
    }
    bool bOk = std::fwrite(acHeader, 1, sizeof(acHeader), pFile) == sizeof(acHeader);
    for (const rgba& c : v) {
        const uint8_t acPixel[4] = {c.b, c.g, c.r, c.a};
        bOk = bOk && std::fwrite(acPixel, 1, 4, pFile) == 4;
    }
    return std::fclose(pFile) == 0 && bOk;
}

bool ParseSize(const char* sz, uint32_t& uW, uint32_t& uH)
{
    char* pEnd = nullptr;
    unsigned long ulW = std::strtoul(sz, &pEnd, 10);
    if (pEnd == sz || *pEnd != 'x') {
        return false;
    }
    const char* szH = pEnd + 1;
    unsigned long ulH = std::strtoul(szH, &pEnd, 10);
    if (pEnd == szH || *pEnd != '\0' || ulW < 2 * BORDER + 1 || ulH < 2 * BORDER + 1 || ulW > MAX_SIZE ||
        ulH > MAX_SIZE) {
        return false;
    }
    uW = uint32_t(ulW);
    uH = uint32_t(ulH);
    return true;
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    if (iArgc < 3) {
        std::fprintf(stderr, "usage: simimages FOLDER [--size WxH] [--shape box|disc|ring] NAME...\n");
        return 2;
    }
    std::string sFolder = ppArgv[1];
    uint32_t uW = DEFAULT_SIZE;
    uint32_t uH = DEFAULT_SIZE;
    int iStatus = 0;
    shape eShape = SHAPE_BOX;
    for (int i = 2; i < iArgc; ++i) {
        std::string sName = ppArgv[i];
        if (sName == "--size" && i + 1 < iArgc) {
            if (!ParseSize(ppArgv[++i], uW, uH)) {
                std::fprintf(stderr, "simimages: bad size %s\n", ppArgv[i]);
                return 2;
            }
            continue;
        }
        if (sName == "--shape" && i + 1 < iArgc) {
            const std::string sShape = ppArgv[++i];
            if (sShape != "box" && sShape != "disc" && sShape != "ring") {
                std::fprintf(stderr, "simimages: bad shape %s\n", sShape.c_str());
                return 2;
            }
            eShape = sShape == "disc" ? SHAPE_DISC : (sShape == "ring" ? SHAPE_RING : SHAPE_BOX);
            continue;
        }
        // Names stay below the folder.
        if (sName.empty() || sName[0] == '/' || sName.find("..") != std::string::npos) {
            std::fprintf(stderr, "simimages: refused name %s\n", sName.c_str());
            iStatus = 1;
            continue;
        }
        std::string sPath = sFolder + "/" + sName;
        std::vector<rgba> v = Picture(sName, uW, uH, eShape);
        bool bOk =
            MakeFolders(sPath) && (EndsWith(sName, ".tga") ? WriteTga(sPath, v, uW, uH) : WritePng(sPath, v, uW, uH));
        if (!bOk) {
            std::fprintf(stderr, "simimages: cannot write %s\n", sPath.c_str());
            iStatus = 1;
        }
    }
    return iStatus;
}
