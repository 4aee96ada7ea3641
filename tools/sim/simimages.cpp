// Writes the simulator's sample pictures: each NAME below FOLDER becomes a
// framed, filled shape whose colour follows its name, so the images of one
// button share a colour and its states tell apart ("_a" pressed: lighter,
// "_o" sold out: grey, with "Sold out" under its label; "_n", a nutrition
// picture, keeps the colour). NAME=LABEL writes the label across the middle
// in the program's own bitmap fonts, the largest that fits. Pictures are
// drawn as the customer sees them, in portrait, upright. ".png" names are
// PNG files, ".tga" names uncompressed 32-bit TGA files. A size or shape
// given before names applies to those after it: box (the default), disc
// (round, transparent outside), ring (only a light band at the edge, as a
// decoration around a round button), frame (a box's edge only, a focus
// mark around a button) or gradient (a backdrop, dark at the bottom).
//   simimages FOLDER [--size WxH] [--shape SHAPE] NAME[=LABEL]...
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "gfx/bmpfont.h"
#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_sw.h"
#include "runtime/wstr.h"

namespace {

constexpr uint32_t DEFAULT_SIZE = 96;
constexpr uint32_t MAX_SIZE = 1024;
constexpr uint32_t BORDER = 4;
constexpr size_t TGA_HEADER_SIZE = 18;
constexpr uint8_t TGA_TRUE_COLOUR = 2;
constexpr uint8_t TGA_TOP_LEFT_8_ALPHA = 0x28;
// The label keeps to the middle of the picture, this share of its height,
// and clear of the edge by this share of its width (a disc's edge curves).
constexpr double LABEL_BAND = 0.4;
constexpr double LABEL_MARGIN = 0.12;
// Fill luminance from which the label is dark rather than white.
constexpr uint32_t LIGHT_FILL = 150;
// The backdrop's colour at its top and bottom, as shares of the name's colour.
constexpr double GRADIENT_TOP = 0.45;
constexpr double GRADIENT_BOTTOM = 0.08;
const char* const SOLD_OUT = "Sold out";

struct rgba {
    uint8_t r, g, b, a;
};
const rgba FRAME = {240, 240, 240, 255};
const rgba CLEAR = {0, 0, 0, 0};
const rgba LABEL_LIGHT = {255, 255, 255, 255};
const rgba LABEL_DARK = {24, 24, 24, 255};

enum shape { SHAPE_BOX, SHAPE_DISC, SHAPE_RING, SHAPE_FRAME, SHAPE_GRADIENT };
const char* const SHAPE_NAMES[] = {"box", "disc", "ring", "frame", "gradient"};
// The ring's band, as a share of the radius.
constexpr double RING_INNER = 0.86;

// The fonts a label may take, largest first.
const bmpfont* const LABEL_FONTS[] = {&bmpfont95, &bmpfont71, &bmpfont61, &bmpfont43, &bmpfont33};

struct picture {
    uint32_t uW = 0;
    uint32_t uH = 0;
    std::vector<rgba> v;
    rgba& At(uint32_t x, uint32_t y) { return v[size_t(y) * uW + x]; }
};

bool EndsWith(const std::string& s, const char* szEnd)
{
    size_t uLen = std::strlen(szEnd);
    return s.size() >= uLen && s.compare(s.size() - uLen, uLen, szEnd) == 0;
}

// The name without folder and extension.
std::string Base(const std::string& sName)
{
    const size_t uSlash = sName.rfind('/');
    std::string s = sName.substr(uSlash == std::string::npos ? 0 : uSlash + 1);
    return s.substr(0, s.rfind('.'));
}

// The name without folder, extension and state suffix.
std::string Stem(const std::string& sName)
{
    std::string s = Base(sName);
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
    const std::string sBase = Base(sName);
    if (EndsWith(sBase, "_a")) {
        c = {uint8_t(c.r + 60), uint8_t(c.g + 60), uint8_t(c.b + 60), 255};
    } else if (EndsWith(sBase, "_o")) {
        uint8_t uGrey = uint8_t((c.r + c.g + c.b) / 3);
        c = {uGrey, uGrey, uGrey, 255};
    }
    return c;
}

rgba Scaled(rgba c, double d)
{
    return {uint8_t(c.r * d), uint8_t(c.g * d), uint8_t(c.b * d), 255};
}

// Where a pixel lies in the ellipse the picture holds: 0 at the centre, 1 on the edge.
double Radius(uint32_t x, uint32_t y, uint32_t uW, uint32_t uH)
{
    const double dX = (x + 0.5 - uW / 2.0) / (uW / 2.0);
    const double dY = (y + 0.5 - uH / 2.0) / (uH / 2.0);
    return dX * dX + dY * dY;
}

rgba ShapePixel(shape eShape, rgba cFill, uint32_t x, uint32_t y, uint32_t uW, uint32_t uH)
{
    const bool bEdge = x < BORDER || y < BORDER || x >= uW - BORDER || y >= uH - BORDER;
    const double dR = Radius(x, y, uW, uH);
    const double dBorder = 1.0 - 2.0 * BORDER / double(uW < uH ? uW : uH);
    switch (eShape) {
    case SHAPE_DISC: return dR > 1.0 ? CLEAR : (dR >= dBorder * dBorder ? FRAME : cFill);
    case SHAPE_RING: return dR <= 1.0 && dR >= RING_INNER * RING_INNER ? FRAME : CLEAR;
    case SHAPE_FRAME: return bEdge ? FRAME : CLEAR;
    case SHAPE_GRADIENT: {
        const double t = (y + 0.5) / uH;
        return Scaled(cFill, GRADIENT_TOP + t * (GRADIENT_BOTTOM - GRADIENT_TOP));
    }
    case SHAPE_BOX: break;
    }
    return bEdge ? FRAME : cFill;
}

picture Shape(const std::string& sName, uint32_t uW, uint32_t uH, shape eShape)
{
    picture pic{uW, uH, std::vector<rgba>(size_t(uW) * uH)};
    const rgba cFill = Colour(sName);
    for (uint32_t y = 0; y < uH; ++y) {
        for (uint32_t x = 0; x < uW; ++x) {
            pic.At(x, y) = ShapePixel(eShape, cFill, x, y, uW, uH);
        }
    }
    return pic;
}

constexpr textflags LABEL_FLAGS = BMPFONT_DRAW_C | BMPFONT_VALIGN_CENTRE | BMPFONT_WRAP | BMPFONT_JUSTIFY_WIDTH;

// The largest font in which the label, wrapped at the width, stays inside
// the band; none when even the smallest does not.
const bmpfont* FitFont(const wstr& sLabel, int32_t iWidth, int32_t iBand)
{
    for (const bmpfont* pFont : LABEL_FONTS) {
        rect r;
        bmpfont::DrawTextEx(r, nullptr, 0, 0, iWidth, LABEL_FLAGS, sLabel.Str(), *pFont, 0);
        if (r.w <= iWidth && r.h <= iBand) {
            return pFont;
        }
    }
    return nullptr;
}

uint8_t Mix(uint8_t uFrom, uint8_t uTo, uint32_t uAlpha)
{
    return uint8_t((uFrom * (255 - uAlpha) + uTo * uAlpha + 127) / 255);
}

// Draws the label centred on the picture's fill: rendered white on clear
// into a canvas of the picture's size, whose alpha then mixes the label's
// colour into every opaque pixel.
bool DrawLabel(picture& pic, const wstr& sLabel, rgba cFill)
{
    if (pic.uW > uint32_t(BMPFONT_MASK_WIDTH) || pic.uH > uint32_t(BMPFONT_MASK_HEIGHT)) {
        return false;
    }
    const int32_t iW = int32_t(pic.uW);
    const int32_t iH = int32_t(pic.uH);
    const int32_t iMargin = int32_t(iW * LABEL_MARGIN);
    const bmpfont* pFont = FitFont(sLabel, iW - 2 * iMargin, int32_t(iH * LABEL_BAND));
    if (!pFont) {
        return false;
    }
    gfxdc_sw dc(iW, iH);
    dc.SetFillColor(ARGB_ZERO, BLENDMODE_COPY);
    dc.FillRect({0, 0, iW, iH});
    dc.SetForeColor(0xFFFFFFFFu, BLENDMODE_OVER);
    rect r;
    bmpfont::DrawTextEx(r, &dc, iMargin, iH / 2, iW - 2 * iMargin, LABEL_FLAGS, sLabel.Str(), *pFont, 0);
    const uint32_t uLuma = (cFill.r * 299u + cFill.g * 587u + cFill.b * 114u) / 1000u;
    const rgba cText = uLuma >= LIGHT_FILL ? LABEL_DARK : LABEL_LIGHT;
    for (uint32_t y = 0; y < pic.uH; ++y) {
        for (uint32_t x = 0; x < pic.uW; ++x) {
            rgba& c = pic.At(x, y);
            const uint32_t uCover = dc.GetPixel(int32_t(x), int32_t(y)) >> 24;
            if (c.a == 255 && uCover) {
                c = {Mix(c.r, cText.r, uCover), Mix(c.g, cText.g, uCover), Mix(c.b, cText.b, uCover), 255};
            }
        }
    }
    return true;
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

bool WritePng(const std::string& sPath, const picture& pic)
{
    png_image img;
    std::memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    img.width = pic.uW;
    img.height = pic.uH;
    img.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&img, sPath.c_str(), 0, pic.v.data(), 0, nullptr) != 0;
}

bool WriteTga(const std::string& sPath, const picture& pic)
{
    uint8_t acHeader[TGA_HEADER_SIZE] = {};
    acHeader[2] = TGA_TRUE_COLOUR;
    acHeader[12] = uint8_t(pic.uW & 0xFF);
    acHeader[13] = uint8_t(pic.uW >> 8);
    acHeader[14] = uint8_t(pic.uH & 0xFF);
    acHeader[15] = uint8_t(pic.uH >> 8);
    acHeader[16] = 32;
    acHeader[17] = TGA_TOP_LEFT_8_ALPHA;
    FILE* pFile = std::fopen(sPath.c_str(), "wb");
    if (!pFile) {
        return false;
    }
    bool bOk = std::fwrite(acHeader, 1, sizeof(acHeader), pFile) == sizeof(acHeader);
    for (const rgba& c : pic.v) {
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

bool ParseShape(const char* sz, shape& eShape)
{
    for (size_t u = 0; u < std::size(SHAPE_NAMES); ++u) {
        if (std::strcmp(sz, SHAPE_NAMES[u]) == 0) {
            eShape = shape(u);
            return true;
        }
    }
    return false;
}

// One NAME[=LABEL] argument written below the folder.
bool WritePicture(const std::string& sFolder, const std::string& sArg, uint32_t uW, uint32_t uH, shape eShape)
{
    const size_t uEq = sArg.find('=');
    const std::string sName = sArg.substr(0, uEq);
    std::string sLabel = uEq == std::string::npos ? "" : sArg.substr(uEq + 1);
    // Names stay below the folder.
    if (sName.empty() || sName[0] == '/' || sName.find("..") != std::string::npos) {
        std::fprintf(stderr, "simimages: refused name %s\n", sName.c_str());
        return false;
    }
    picture pic = Shape(sName, uW, uH, eShape);
    if (!sLabel.empty() && EndsWith(Base(sName), "_o")) {
        sLabel = sLabel + "\n" + SOLD_OUT;
    }
    if (!sLabel.empty() && !DrawLabel(pic, wstr::FromUtf8(sLabel.c_str()), Colour(sName))) {
        std::fprintf(stderr, "simimages: label \"%s\" does not fit %s\n", sLabel.c_str(), sName.c_str());
        return false;
    }
    const std::string sPath = sFolder + "/" + sName;
    if (!MakeFolders(sPath) || !(EndsWith(sName, ".tga") ? WriteTga(sPath, pic) : WritePng(sPath, pic))) {
        std::fprintf(stderr, "simimages: cannot write %s\n", sPath.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    if (iArgc < 3) {
        std::fprintf(stderr, "usage: simimages FOLDER [--size WxH] [--shape box|disc|ring|frame|gradient] "
                             "NAME[=LABEL]...\n");
        return 2;
    }
    const std::string sFolder = ppArgv[1];
    uint32_t uW = DEFAULT_SIZE;
    uint32_t uH = DEFAULT_SIZE;
    int iStatus = 0;
    shape eShape = SHAPE_BOX;
    for (int i = 2; i < iArgc; ++i) {
        const std::string sArg = ppArgv[i];
        if (sArg == "--size" && i + 1 < iArgc) {
            if (!ParseSize(ppArgv[++i], uW, uH)) {
                std::fprintf(stderr, "simimages: bad size %s\n", ppArgv[i]);
                return 2;
            }
        } else if (sArg == "--shape" && i + 1 < iArgc) {
            if (!ParseShape(ppArgv[++i], eShape)) {
                std::fprintf(stderr, "simimages: bad shape %s\n", ppArgv[i]);
                return 2;
            }
        } else if (!WritePicture(sFolder, sArg, uW, uH, eShape)) {
            iStatus = 1;
        }
    }
    return iStatus;
}
